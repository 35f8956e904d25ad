/*
 * Turns input audio, held notes and the transport position into on/off trigger states and reports
 * how they changed. update() copies the old states, brings each trigger up to date, then compares
 * the two, so it must see every block in order for its frame counters to stay true.
 */
#include "engine/EffectTriggers.h"

#include "core/HostTime.h"
#include "core/LaneMax.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

constexpr float kQuietInput = 0.003f; // the transient trigger's release threshold

} // namespace

void EffectTriggers::prepare(double sampleRate) noexcept
{
    transient_.prepare(sampleRate);
    sampleRate_ = sampleRate;
    reset();
}

void EffectTriggers::reset() noexcept
{
    on_.fill(false);
    transientRelease_ = 0;
    beatGate_ = 0;
    barGate_ = 0;
}

EffectTriggers::Edges EffectTriggers::update(const float* inLeft, const float* inRight, int n, bool listen,
                                             bool notesHeld, const HostTime& chunk, const HostTime& sub,
                                             int offset) noexcept
{
    const std::array<bool, Count> before = on_;
    std::array<bool, Count> fired{};

    if (inLeft != nullptr && listen) {
        if (transient_.process(inLeft, inRight != nullptr ? inRight : inLeft, n) >= 0) {
            on_[Transient] = true;
            transientRelease_ = 0;
        } else if (on_[Transient]) {
            const float peak = absLaneMax(n, 0.0f, inLeft);
            // Any block that is not quiet restarts the count. At 48000 Hz the limit is 2400
            // frames, so the trigger lets go once more than that has passed in quiet.
            transientRelease_ = peak < kQuietInput ? transientRelease_ + n : 0;
            if (transientRelease_ > int64_t(sampleRate_ * 0.05))
                on_[Transient] = false;
        }
    }

    on_[Midi] = notesHeld;

    auto gate = [&](Trigger t, mod::EnvTrigger which, int64_t& counter, double length) {
        // With the transport stopped no gate opens, but one already open still counts down and
        // closes.
        const int at = sub.playing ? mod::envBeatTriggerOffset(which, chunk, offset, n) : -1;
        if (at >= 0) {
            on_[t] = true;
            counter = int64_t(length);
            fired[t] = true;
        } else if (on_[t]) {
            counter -= n;
            if (counter <= 0)
                on_[t] = false;
        }
    };
    // Frames per quarter note, with the tempo held to at least 1: 48000 Hz at 120 gives 24000, so
    // a beat gate lasts 12000 frames.
    const double spb = std::max(sub.sampleRate * 60.0 / std::max(sub.tempo, 1.0), 1.0);
    gate(Beat, mod::EnvTrigger::Beat, beatGate_, spb * 0.5);
    // The bar's length in quarter notes: 6/8 gives 6 * 4 / 8 = 3.
    const double barQuarters = double(sub.numerator) * 4.0 / double(std::max(sub.denominator, 1));
    gate(Bar, mod::EnvTrigger::Bar, barGate_, spb * barQuarters * 0.5);

    Edges edges;
    for (int t = 0; t < Count; ++t) {
        // A gate that reopens before it has closed shows no change of state, so `fired` is what
        // reports it as a new rise.
        edges.rising[size_t(t)] = (on_[size_t(t)] && !before[size_t(t)]) || fired[size_t(t)];
        edges.falling[size_t(t)] = !on_[size_t(t)] && before[size_t(t)];
    }
    return edges;
}

} // namespace vtl
