#pragma once

#include "flow/FlowParams.h"
#include "flow/Shaper.h"
#include "flow/ShaperImpl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::test {

// One prepared Shaper with its 162 values (the registry's defaults, module
// on, every lane off), its card data and a host clock that follows the frames
// run.
struct ShaperRig {
    std::unique_ptr<flow::Shaper> shaper = std::make_unique<flow::Shaper>();
    std::array<float, flow::Shaper::kParams> v{};
    flow::ShaperData data;
    HostTime time;

    explicit ShaperRig(double rate = 48000.0)
    {
        const auto& d = flow::flowDefaults(flow::Card::Shaper);
        std::copy(d.begin(), d.end(), v.begin());
        v[flow::Shaper::On] = 1.0f;
        time.sampleRate = rate;
        shaper->prepare(rate, 4096);
    }

    float& lane(int l, int field) { return v[size_t(flow::Shaper::FirstLane + flow::Shaper::kLaneParams * l + field)]; }

    // Lane l on with `kind` and its knob and type defaults, full depth, no
    // smoothing, trigger Free.
    void use(int l, flow::LaneKind kind)
    {
        const flow::LaneDesc& d = flow::laneDesc(kind);
        for (int j = 0; j < 4; ++j)
            lane(l, flow::Shaper::K1 + j) = d.knobs[size_t(j)].defaultValue;
        lane(l, flow::Shaper::Type) = float(d.defaultType);
        lane(l, flow::Shaper::Kind) = float(int(kind));
        lane(l, flow::Shaper::LaneOn) = 1.0f;
        lane(l, flow::Shaper::Depth) = 100.0f;
        lane(l, flow::Shaper::Smooth) = 0.0f;
        lane(l, flow::Shaper::Trig) = float(flow::Shaper::Free);
    }

    void draw(int l, std::vector<float> points, int slot = 0)
    {
        data.slots[size_t(slot)].lanes[size_t(l)].points = std::move(points);
    }

    double samplesPerQuarter() const { return time.sampleRate * 60.0 / time.tempo; }

    // Runs the buffers in calls of `block` frames, advancing the host position.
    void run(float* left, float* right, size_t frames, int block = 32)
    {
        for (size_t at = 0; at < frames;) {
            const int n = int(std::min<size_t>(size_t(block), frames - at));
            shaper->process(v.data(), data, left + at, right + at, n, time);
            time.position += double(n) / samplesPerQuarter();
            at += size_t(n);
        }
    }
    void run(std::vector<float>& left, std::vector<float>& right, int block = 32)
    {
        run(left.data(), right.data(), left.size(), block);
    }
};

inline std::vector<float> flat(float y)
{
    return {0.0f, y, 0.0f, 1.0f, y, 0.0f};
}

inline std::vector<float> ramp(float from, float to)
{
    return {0.0f, from, 0.0f, 1.0f, to, 0.0f};
}

// Lane 0 of `kind` on with a flat shape at `y`.
inline ShaperRig oneLane(flow::LaneKind kind, float y, double rate = 48000.0)
{
    ShaperRig rig(rate);
    rig.use(0, kind);
    rig.draw(0, flat(y));
    return rig;
}

// Settles the lanes' fades over 0.1 s of silence.
inline void settle(ShaperRig& rig)
{
    std::vector<float> l(size_t(rig.time.sampleRate / 10.0)), r(l.size());
    rig.run(l, r);
}

// Sum and sum of squares of x over [from, to).
inline double area(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += x[i];
    return s;
}
inline double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return s;
}

// Runs a slow ramp (from `from`, rising by `slope` a sample) through the rig
// and returns, per sample, the delay at which the lanes read it back: the
// input less the wet signal, over the slope. The wet signal is the output, or
// for a send the output less the input.
inline std::vector<double> rampDelay(ShaperRig& rig, size_t frames, double from, double slope, bool send)
{
    std::vector<float> l(frames), r(frames);
    for (size_t i = 0; i < frames; ++i)
        l[i] = r[i] = float(from + slope * double(i));
    const std::vector<float> in = l;
    rig.run(l, r);
    std::vector<double> d(frames);
    for (size_t i = 0; i < frames; ++i)
        d[i] = (double(in[i]) - (double(l[i]) - (send ? double(in[i]) : 0.0))) / slope;
    return d;
}

// A sine of `frames` samples at `hz`, the same on both channels.
inline void sine(std::vector<float>& left, std::vector<float>& right, size_t frames, double hz, double rate,
                 float amplitude = 0.5f)
{
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = right[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
}

} // namespace vtl::test
