#include "core/Numeric.h"
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "mod/LfoParams.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace vtl {

void SynthEngine::processChunk(const float* hostValues, const EventList& events, const float* inLeft,
                               const float* inRight, float* outLeft, float* outRight, int m,
                               const HostTime& time) noexcept
{
    // The same host values and snapshot as when plain_ was last read give
    // the same plain values: the loop below would change nothing.
    const bool plainKept = plainFresh_ && hostValues == valuesHost_;
    if (!plainKept) {
        // Plain values: live host values for host-visible parameters (a value
        // that is not finite keeps the snapshot's), the snapshot's otherwise.
        const std::vector<float>& stored = snapshot_->values;
        const size_t shared = std::min(plain_.size(), stored.size());
        const size_t visible = std::min(shared, ids_.hostVisible.size());
        // Branch-free, with unconditional loads and an integer flag, so that the
        // compiler vectorises it: hostValues holds one value per registry parameter.
        uint32_t changed = 0;
        float* plain = plain_.data();
        size_t i = 0;
        // Values of another patch: the snapshot's own play, as without a host.
        const float* live = hostValues != nullptr && !hostValuesForeign(hostValues) ? hostValues : nullptr;
        if (live != nullptr) {
            const uint8_t* host = ids_.hostVisible.data();
            const float* s = stored.data();
            for (; i < visible; ++i) {
                const float h = live[i];
                const float k = s[i];
                const float before = plain[i];
                const bool live = (host[i] != 0) & (std::abs(h) <= std::numeric_limits<float>::max());
                const float v = live ? h : k;
                changed |= v != before ? 1u : 0u;
                plain[i] = v;
            }
        }
        for (; i < shared; ++i) {
            changed |= stored[i] != plain[i] ? 1u : 0u;
            plain[i] = stored[i];
        }
        valuesChanged_ = valuesChanged_ || changed != 0;
        plainFresh_ = true;
        valuesHost_ = hostValues;
    }

    chunkTime_ = time;
    subTime_ = time;
    // The LFO parameters read plain_ and the tempo and metre only.
    if (!plainKept || time.tempo != lfoTempo_ || time.numerator != lfoNumerator_
        || time.denominator != lfoDenominator_) {
        for (int i = 0; i < kLfos; ++i)
            lfoParams_[size_t(i)] = mod::lfoParamsFromValues(plain_.data(), ids_.lfo[size_t(i)], chunkTime_);
        lfoTempo_ = time.tempo;
        lfoNumerator_ = time.numerator;
        lfoDenominator_ = time.denominator;
    }
    runner_.computeLatencies();

    if (ids_.captureOn >= 0)
        recorders_.follow(plainValue(ids_.captureOn, 1.0f) > 0.5f);
    notes_.setChopArmed(plainValue(ids_.chopArm, 0.0f) > 0.5f);

    if (sampleCounter_ == 0) {
        std::copy(plain_.begin(), plain_.end(), control_.begin());
        std::copy(plain_.begin(), plain_.end(), module_.begin());
        moduleMoved();
        updateOscillators();
    }

    notes_.build(events, m, time);

    const double samplesPerBeat = std::max(time.sampleRate * 60.0 / std::max(time.tempo, 1.0), 1.0);
    const graph::CompiledGraph& g = snapshot_->graph;
    int next = 0; // first queued event not yet applied
    int w = 0;
    for (;;) {
        subTime_ = chunkTime_;
        subTime_.position += double(w) / samplesPerBeat;
        subBlockOffset_ = w;
        const int phase = int(sampleCounter_ % uint64_t(kGrid));
        // Before the control step moves the module values on to a new
        // snapshot's; the output gain then moves along the fades in.
        const bool voicesLeave = runner_.snapshot() != snapshot_ && leaving_.snapshot() == runner_.snapshot()
            && voices_.anyEndingOn(&leaving_.context());
        if (runner_.follow(snapshot_, output_.heard(), (kGrid - phase) % kGrid, output_.fading(), voicesLeave))
            output_.followFades(runner_.fadeFramesLeft());
        if (phase == 0)
            controlUpdate();
        const int end = std::min(w - phase + kGrid, m);
        const int len = end - w;

        runner_.clearBuses();
        if (effect_)
            fxTriggers(inLeft != nullptr ? inLeft + w : nullptr, inRight != nullptr ? inRight + w : nullptr, len);

        // Events at their offsets, voices between them.
        uint32_t written = 0; // bit b: a voice added into bus b
        for (int at = w; at < end;) {
            while (next < notes_.queued() && notes_.at(next).event.sampleOffset <= at)
                notes_.apply(next++);
            const int until = next < notes_.queued() ? std::min(end, int(notes_.at(next).event.sampleOffset)) : end;
            if (!effect_)
                for (int i = 0; i < kVoices; ++i)
                    if (Voice& v = voices_[size_t(i)]; v.active) {
                        v.render(ctx_, runner_.busLeft(), runner_.busRight(), at - w, until - at);
                        written |= v.writtenBuses;
                    }
            at = until;
        }
        // Only the buses the voices added into need clearing before the next chunk.
        if (written != 0)
            runner_.markWritten(std::countr_zero(written), 32 - std::countl_zero(written));
        if (g.samplerActive) {
            runner_.markWritten(graph::SamplerA, graph::SamplerD + 1);
            renderSampler(w, end);
            constexpr size_t kFirst = size_t(graph::SamplerA);
            work_.recorderChunks += uint32_t(recorders_.stems.push(
                runner_.busLeft() + kFirst, runner_.busRight() + kFirst, len, snapshot_->stemChunks));
        }
        shaperNoteStarts(w, end);

        const float* inL = inLeft != nullptr ? inLeft + w : nullptr;
        const float* inR = inRight != nullptr ? inRight + w : nullptr;
        runner_.run(len, inL, inR);
        masterStage(len, inL, inR, outLeft + w, outRight + w);
        sampleCounter_ += uint64_t(len);
        if (w - phase + kGrid >= m)
            break;
        w = end;
    }

    while (next < notes_.queued())
        notes_.apply(next++);
    // The outputs in one span: the capture and the spectrum take the chunks' frames in order.
    work_.recorderChunks += uint32_t(recorders_.capture.push(outLeft, outRight, m));
    output_.spectrum().push(outLeft, outRight, m);
    publishLive();
}

bool SynthEngine::hostValuesForeign(const float* hostValues) const noexcept
{
    const std::vector<float>& stored = snapshot_->values;
    const size_t visible = std::min(stored.size(), ids_.hostVisible.size());
    for (int s = 0; s < kFxSlots; ++s) {
        const int32_t k = ids_.fx[size_t(s)].kind;
        if (!snapshot_->effects[size_t(s)] || k < 0 || size_t(k) >= visible || ids_.hostVisible[size_t(k)] == 0)
            continue;
        const float host = hostValues[size_t(k)];
        if (std::abs(host) <= std::numeric_limits<float>::max()
            && truncClamp(host, -1000000, 1000000) != truncClamp(stored[size_t(k)], -1000000, 1000000))
            return true;
    }
    return false;
}

void SynthEngine::renderSampler(int w, int end) noexcept
{
    samplerEvents_.clear();
    for (const NoteEvent& e : notes_.samplerInput())
        if (e.sampleOffset >= w && e.sampleOffset < end) {
            NoteEvent rebased = e;
            rebased.sampleOffset -= w;
            samplerEvents_.push(rebased);
        }
    constexpr int kFirst = int(graph::SamplerA);
    sampler_.setHostTime(subTime_);
    const chop::ChopData& data = snapshot_->patch ? snapshot_->patch->chop : noChop_;
    sampler_.process(module_.data(), data, snapshot_->content.chop.data(), samplerEvents_, runner_.busLeft() + kFirst,
                     runner_.busRight() + kFirst, end - w);
}

void SynthEngine::shaperNoteStarts(int w, int end) noexcept
{
    if (!runner_.shapersTakeNotes())
        return;
    for (int q = 0; q < notes_.queued(); ++q) {
        const NotePath::Tagged& t = notes_.at(q);
        const NoteEvent& e = t.event;
        if (t.lane == NotePath::kHostLane || e.kind != NoteEvent::NoteOn || !(e.value > 0.0f) || e.sampleOffset < w
            || e.sampleOffset >= end)
            continue;
        runner_.shaperNoteOn(e.sampleOffset - w);
    }
}

void SynthEngine::masterStage(int n, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight) noexcept
{
    // The gain of the patch the graph plays.
    const float db = ids_.masterGain >= 0 ? finiteOr(runner_.moduleValue(ids_.masterGain, 0.0f), 0.0f) : 0.0f;
    if (output_.render(n, runner_.masterLeft(), runner_.masterRight(), inLeft, inRight, outLeft, outRight, db, *live_))
        cutEverything();
}

void SynthEngine::cutEverything() noexcept
{
    for (int i = 0; i < kVoices; ++i)
        if (!(effect_ && i == 0))
            voices_[size_t(i)].kill();
    notes_.cut();
    runner_.cut(output_.inputHeard());
    sampler_.requestPanic();
}

} // namespace vtl
