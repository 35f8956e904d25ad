#pragma once

#include "core/HostTime.h"
#include "flow/FlowParams.h"
#include "flow/Glitch.h"
#include "flow/GlitchImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtl::test {

// One glitch instance at 120 BPM on its own: parameter values, card data,
// an input signal and the output it made, sample for sample.
struct GlitchRig {
    static constexpr double kRate = 48000.0;
    static constexpr int kStep = 6000; // a 1/16 step at 120 BPM and 48 kHz

    flow::Glitch glitch;
    std::vector<float> values = flow::flowDefaults(flow::Card::Glitch);
    flow::GlitchData data;
    HostTime time;
    std::vector<float> inL, inR, outL, outR;
    bool advance = true;

    explicit GlitchRig(double rate = kRate)
    {
        glitch.prepare(rate, 4096);
        time.sampleRate = rate;
        values[flow::glitch::On] = 1.0f;
    }

    const flow::Glitch::Impl& state() const { return glitch.state(); }
    float& knob(int effect, int k) { return values[size_t(flow::glitch::FirstKnob + 7 * effect + k)]; }
    float& at(int param) { return values[size_t(param)]; }
    // Only `effect` switched on (-1: none).
    void only(int effect)
    {
        for (int e = 0; e < flow::Glitch::kEffects; ++e)
            values[size_t(flow::glitch::FirstSwitch + e)] = e == effect ? 1.0f : 0.0f;
    }

    // The input grows to `n` samples with f(i).
    template <typename F>
    void input(size_t n, F f)
    {
        for (size_t i = inL.size(); i < n; ++i) {
            const auto [l, r] = f(i);
            inL.push_back(l);
            inR.push_back(r);
        }
    }

    // Processes the next n input samples in calls of `block` frames (the
    // input is extended with zeros when short).
    void run(int n, int block = 32)
    {
        const size_t from = outL.size();
        if (inL.size() < from + size_t(n)) {
            inL.resize(from + size_t(n), 0.0f);
            inR.resize(from + size_t(n), 0.0f);
        }
        outL.insert(outL.end(), inL.begin() + long(from), inL.begin() + long(from + size_t(n)));
        outR.insert(outR.end(), inR.begin() + long(from), inR.begin() + long(from + size_t(n)));
        for (int done = 0; done < n;) {
            const int len = std::min(block, n - done);
            glitch.process(values.data(), data, outL.data() + from + size_t(done), outR.data() + from + size_t(done),
                           len, time);
            if (advance && time.playing)
                time.position += double(len) / (time.sampleRate * 60.0 / time.tempo);
            done += len;
        }
    }

    // Runs one frame at a time until the next fire; its sample index, or -1
    // when none comes within `limit` samples.
    long runUntilFire(int limit)
    {
        const int before = glitch.fireCount;
        for (int i = 0; i < limit; ++i) {
            run(1, 1);
            if (glitch.fireCount != before)
                return long(outL.size()) - 1;
        }
        return -1;
    }
};

// a3 of the event envelope and a20 of the module level, in double.
inline double glitchCoef(double seconds, double rate = GlitchRig::kRate)
{
    return 1.0 - std::exp(-1.0 / (rate * seconds));
}

} // namespace vtl::test
