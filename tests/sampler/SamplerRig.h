#pragma once

#include "content/SampleData.h"
#include "core/EventList.h"
#include "core/HostTime.h"
#include "core/Params.h"
#include "patch/ParamRegistry.h"
#include "sampler/ChopData.h"
#include "sampler/Sampler.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vtl::test {

// A sample whose frame i holds value(i); stereo samples hold -value(i) on the right.
inline std::shared_ptr<const SampleData> makeSample(int frames, const std::function<float(int)>& value,
                                                    double rate = 48000.0, bool stereo = false)
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = rate;
    s->numFrames = frames;
    s->numChannels = stereo ? 2 : 1;
    s->left.resize(size_t(frames));
    for (int i = 0; i < frames; ++i)
        s->left[size_t(i)] = value(i);
    if (stereo)
        for (int i = 0; i < frames; ++i)
            s->right.push_back(-s->left[size_t(i)]);
    return s;
}

// Value = frame / frames: an output value times the frame count is the position read.
inline std::shared_ptr<const SampleData> indexSample(int frames, double rate = 48000.0)
{
    return makeSample(
        frames, [frames](int i) { return float(double(i) / double(frames)); }, rate);
}

inline std::shared_ptr<const SampleData> constantSample(int frames, float value = 1.0f)
{
    return makeSample(frames, [value](int) { return value; });
}

// One sampler driven call by call. Events carry absolute frame numbers and
// are rebased into the call that holds them; output is appended per layer.
class SamplerRig {
public:
    static constexpr double kRate = 48000.0;

    explicit SamplerRig(double rate = kRate) : values(params().defaults())
    {
        sampler.prepare(rate, 4096, params());
        // Plain reads: no declick and no attack unless a test asks for them.
        for (int l = 0; l < 4; ++l) {
            layer(l, "fade", 0.0f);
            data.layers[size_t(l)].whole.attack = 0.0f;
        }
    }

    void set(const std::string& id, float v) { values[size_t(params().at(id))] = v; }
    void layer(int l, const std::string& suffix, float v)
    {
        set(std::string("chop") + char('A' + l) + "_" + suffix, v);
    }

    void event(NoteEvent::Kind kind, int note, float value, int64_t at, int16_t noteId = -1)
    {
        NoteEvent e;
        e.kind = kind;
        e.note = uint8_t(note);
        e.value = value;
        e.noteId = noteId;
        pending.push_back({e, at});
    }
    void noteOn(int note, float velocity = 1.0f) { event(NoteEvent::NoteOn, note, velocity, now); }
    void noteOff(int note) { event(NoteEvent::NoteOff, note, 0.0f, now); }
    void pedal(bool down) { event(NoteEvent::Sustain, 60, down ? 1.0f : 0.0f, now); }
    void allNotesOff() { event(NoteEvent::AllNotesOff, 60, 0.0f, now); }

    // Renders n frames in calls of at most `call` frames.
    void render(int n, int call = 512)
    {
        // Hosts deliver events in time order (a stable insertion sort, which
        // does not allocate).
        for (size_t i = 1; i < pending.size(); ++i)
            for (size_t j = i; j > 0 && pending[j - 1].at > pending[j].at; --j)
                std::swap(pending[j - 1], pending[j]);
        for (int done = 0; done < n;) {
            const int m = std::min(call, n - done);
            EventList list;
            for (const Pending& p : pending)
                if (p.at >= now && p.at < now + m) {
                    NoteEvent e = p.event;
                    e.sampleOffset = int32_t(p.at - now);
                    list.push(e);
                }
            std::array<float*, 4> l{};
            std::array<float*, 4> r{};
            for (int k = 0; k < 4; ++k) {
                outL[size_t(k)].resize(size_t(now + m));
                outR[size_t(k)].resize(size_t(now + m));
                l[size_t(k)] = outL[size_t(k)].data() + now;
                r[size_t(k)] = outR[size_t(k)].data() + now;
            }
            HostTime time;
            time.tempo = hostTempo;
            sampler.setHostTime(time);
            sampler.process(values.data(), data, samples.data(), list, l.data(), r.data(), m);
            now += m;
            done += m;
        }
        std::erase_if(pending, [this](const Pending& p) { return p.at < now; });
    }

    // Layer l's left output at absolute frame i.
    float at(int l, int64_t i) const { return outL[size_t(l)][size_t(i)]; }
    // The layers whose left output is not silent in frames from..to-1.
    unsigned sounding(int64_t from, int64_t to) const
    {
        unsigned mask = 0;
        for (int l = 0; l < 4; ++l)
            for (int64_t i = from; i < to; ++i)
                if (outL[size_t(l)][size_t(i)] != 0.0f)
                    mask |= 1u << l;
        return mask;
    }
    // The last frame of layer l with output, -1 for none.
    int64_t lastSounding(int l) const
    {
        for (int64_t i = int64_t(outL[size_t(l)].size()) - 1; i >= 0; --i)
            if (outL[size_t(l)][size_t(i)] != 0.0f)
                return i;
        return -1;
    }

    struct Pending {
        NoteEvent event;
        int64_t at;
    };

    chop::Sampler sampler;
    std::vector<float> values;
    chop::ChopData data;
    std::array<std::shared_ptr<const SampleData>, 4> samples;
    std::vector<Pending> pending;
    std::array<std::vector<float>, 4> outL, outR;
    double hostTempo = 120.0;
    int64_t now = 0;
};

} // namespace vtl::test
