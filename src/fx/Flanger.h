#pragma once

#include "core/Rng.h"
#include "fx/Effect.h"
#include "fx/FxKindDesc.h"

#include <cstdint>
#include <memory>

namespace vtl::fx {

// The Flanger kind's description: types "Jet", "BBD", "Endless", "Envelope"
// and "Step" of eight characters each, pills "Sync" and "Invert", menus
// "Character" and "Route". Built once on first use.
const KindDesc& FlangerDesc();
// The Flanger has no per-type overrides: always null.
const KindVariant* FlangerVariant(int type);
// A new, unprepared Flanger. Message thread.
std::unique_ptr<Effect> makeFlanger();

namespace flanger {

// The Envelope type's release time in ms for a sweep rate in Hz, six times
// longer with `hold`, at most 4 s.
float envelopeReleaseMs(double rateHz, bool hold) noexcept;

// The Step type's sweep source: a clock counting steps at the sweep rate and
// the value of each new step by pattern (0 random, 1 stair up, 2 stair down,
// 3 pendulum, 4 ratchet, 5 drunk, 6 wide steps, 7 glide).
struct StepGenerator {
    double clock = 0.0; // runs on across resets
    int64_t lastIndex = -1;
    int64_t count = 0;
    float value = 0.5f;
    float drunk = 0.5f;
    Rng rng{13};

    // Everything but the clock; the next advance starts a new step.
    void reset() noexcept;
    // Moves the clock by `increment` steps; returns true when a step began.
    bool advance(double increment, int pattern) noexcept;
};

// The two crossfaded taps of an Endless channel: delays in ms, weights summing to 1.
struct EndlessTaps {
    float delayA, delayB, weightA, weightB;
};

// The taps at sweep phase `phase` (0..1) for the left or right channel with
// the character's flags, the Spread and Depth (0..1), the centre delay in ms
// and a drift offset in octaves.
EndlessTaps endlessTaps(double phase, bool right, unsigned flags, float spread, float depth, float manualMs,
                        float driftOctaves) noexcept;

} // namespace flanger

} // namespace vtl::fx
