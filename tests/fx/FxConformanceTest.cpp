#include "FxTestKit.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vtl::fx {
namespace {

using test::SlotParams;

using vtl::test::kRate;

// What a row's kind is built to do that the checks below would otherwise reject.
enum Exception : unsigned {
    kNone = 0,
    kHoldsTail = 1u << 0,    // may sound on forever without input: no exact zeros after an impulse
    kPassesBroken = 1u << 1, // hands broken input samples on as they came (the engine clears them)
    kFreeRunning = 1u << 2,  // reset spares a free-running generator or clock: no repeat after reset
};

// One kind in one setting. Kinds add their rows here as they land.
struct Row {
    const char* name;
    std::unique_ptr<Effect> (*make)();
    int kind;
    int type;                      // -1: the card's default type
    void (*settings)(SlotParams&); // on top of the card defaults; may be null
    float silentAfter;             // seconds after the impulse's chunk by which the output is exactly 0
    unsigned exceptions;
};

template <int K>
std::unique_ptr<Effect> registered()
{
    return makeEffect(Kind(K));
}

// The base under a one-second echo: the kit's stand-in for a kind with a tail.
std::unique_ptr<Effect> echo()
{
    auto fx = std::make_unique<test::CountingEffect>(test::CountingEffect::Mode::Echo);
    fx->memory = 1.0f;
    return fx;
}

void switchedOff(SlotParams& s)
{
    s.params.on = false;
}

// Every Equalizer band and the tilt turned away from flat.
void eqBands(SlotParams& s)
{
    s.knobs[0] = 0.7f;
    s.knobs[1] = 0.6f;
    s.knobs[5] = 0.7f;
    s.knobs[7] = 0.3f;
    s.knobs[9] = 0.75f;
}

// "Triple Notch": Body and Bite cut deep enough to notch, the mid only.
void eqTripleNotch(SlotParams& s)
{
    s.knobs[7] = 0.0f;
    s.knobs[9] = 0.1f;
    s.params.menu1 = 2;
    s.params.menu2 = 1;
}

// Lo-Fi echoes (crusher, sample-and-hold, hiss), ping-pong, a synced 1/8.
void loFiPingSynced(SlotParams& s)
{
    s.params.menu1 = 4;
    s.params.menu2 = 10;
    s.params.pill1 = true;
    s.params.pill2 = true;
    s.knobs[9] = 0.6f; // Mod Depth
}

// Every stage of the strip switched in.
void utilityEveryStage(SlotParams& s)
{
    s.params.menu1 = 5;
    s.params.pill2 = true;
    for (int k : {0, 2, 4, 5, 6, 7, 8, 9, 10, 11})
        s.knobs[size_t(k)] = 0.3f;
    s.knobs[1] = 0.9f; // Width above 100 %
    s.knobs[3] = 0.7f; // Mix
}

// Shake and rattle, six springs, Duck.
void springShaken(SlotParams& s)
{
    s.knobs[6] = 0.8f;
    s.params.menu2 = 5;
    s.params.pill3 = true;
}

// Freeze and Mod, "Random" character, Chaos mode.
void hallFrozen(SlotParams& s)
{
    s.params.menu1 = 1;
    s.params.menu2 = 5;
    s.params.pill1 = true;
    s.params.pill2 = true;
}

// Pumped and hissing, with flutter, drift, detune, feedback, Low Keep, synced and wide.
void chorusEverySource(SlotParams& s)
{
    s.params.menu1 = 3;
    s.params.pill1 = true;
    s.params.pill2 = true;
    for (int k : {5, 7, 8, 10})
        s.knobs[size_t(k)] = 0.6f;
    s.knobs[2] = 0.3f; // loop gain below 1 with two taps and detune
}

// Two pitch taps a side over a Low Keep split.
void chorusLayers(SlotParams& s)
{
    s.params.menu1 = 4;
    s.knobs[10] = 0.5f;
}

// Extra clipping, crossed feedback routes, drive and bounce.
void flangerDriven(SlotParams& s)
{
    s.params.menu1 = 3;
    s.params.menu2 = 1;
    s.params.pill2 = true;
    s.knobs[9] = 0.7f;
    s.knobs[10] = 0.5f;
}

// Opposite sweeps, synced, over a Low Cut split, wide feedback.
void flangerHelix(SlotParams& s)
{
    s.params.menu1 = 4;
    s.params.menu2 = 3;
    s.params.pill1 = true;
    s.knobs[5] = 0.4f;
    s.knobs[11] = 0.5f;
}

// Feedback, a Low Keep split, the last character of the type's menu and Orbit.
void widenFedBack(SlotParams& s)
{
    s.params.menu1 = s.params.type == 0 ? 6 : 7;
    s.params.menu2 = 2;
    s.params.pill1 = true;
    s.knobs[10] = 0.8f; // Feedback
    s.knobs[8] = 0.5f;  // Low Keep
}

// Crossed-polarity second chain, synced, inverted, coloured, wide and touched.
void phaserEveryControl(SlotParams& s)
{
    s.params.menu1 = 7;
    s.params.menu2 = 6;
    s.params.pill1 = true;
    s.params.pill2 = true;
    for (int k : {2, 6, 8, 11})
        s.knobs[size_t(k)] = 0.8f;
}

// Fed back through a diffused, darkened loop over a Low Keep split; synced,
// crossed, drifting and following the input, with the type's last character
// but "Ash" (its loop never falls silent).
void bodeLooped(SlotParams& s)
{
    s.params.menu1 = 6;
    s.params.menu2 = 1;
    s.params.pill1 = true;
    s.knobs[0] = 0.7f;  // Shift
    s.knobs[2] = 0.3f;  // Fdbk
    s.knobs[5] = 0.5f;  // Stereo
    s.knobs[6] = 0.2f;  // Time: 1/16T
    s.knobs[7] = 0.5f;  // Diffusion
    s.knobs[8] = 0.4f;  // Low Keep
    s.knobs[9] = 0.5f;  // Damping
    s.knobs[10] = 0.8f; // Env Shift
    s.knobs[11] = 0.5f; // Drift
}

// A character by type: each type runs with another of the loop characters.
void bodeCharacter(SlotParams& s)
{
    s.params.menu1 = s.params.type;
    s.params.menu2 = s.params.type % 6;
    s.knobs[0] = 0.65f;
    s.knobs[2] = 0.5f;
}

// Every back knob, Balance, Spread and Mix away from neutral, the steepest
// slope, the focus band muted, soloed and flipped, "Exclusive".
void splitterShaped(SlotParams& s)
{
    s.params.menu1 = 3;
    s.params.menu2 = 1;
    s.params.pill1 = true;
    s.params.pill3 = true;
    for (int k = 0; k < kNumKnobs; ++k)
        s.knobs[size_t(k)] = 0.3f + 0.05f * float(k);
}

// Cassette character, Key "Chord", a synced window.
void granularCassetteChord(SlotParams& s)
{
    s.params.menu1 = 2;
    s.params.menu2 = 3;
    s.params.pill2 = true;
}

// Worn character (dropouts and crackle), Key "Penta", Scan to the right, wide.
void granularWornPenta(SlotParams& s)
{
    s.params.menu1 = 4;
    s.params.menu2 = 6;
    s.knobs[4] = 0.8f;
    s.knobs[10] = 1.0f;
}

// Drift character, frozen by the pill, synced window, full Freeze knob.
void granularFrozenDrift(SlotParams& s)
{
    s.params.menu1 = 5;
    s.params.pill1 = true;
    s.params.pill2 = true;
    s.knobs[11] = 1.0f;
}

// Radio character on the way into the recording, a 1/32 grid.
void granularRadio(SlotParams& s)
{
    s.params.menu1 = 3;
    s.knobs[0] = 0.9f;
}

// Chewed stock, four heads, a synced 1/8 echo, Duck and full Age.
void tapeQuadEcho(SlotParams& s)
{
    s.params.menu1 = 5;
    s.params.menu2 = 3;
    s.params.pill1 = true;
    s.params.pill2 = true;
    s.knobs[4] = 0.45f;
    s.knobs[7] = 1.0f;
    s.knobs[11] = 0.6f;
}

// Hot stock, ping-pong echo at 120 ms, high Repeats, Age and Flutter.
void tapePingAged(SlotParams& s)
{
    s.params.menu1 = 6;
    s.params.menu2 = 6;
    s.params.pill1 = true;
    s.knobs[4] = 0.3f;
    s.knobs[5] = 0.8f;
    s.knobs[7] = 0.7f;
    s.knobs[8] = 0.8f;
}

// Cold stock, Swell heads without Delay (short doubling), full width.
void tapeSwellDoubling(SlotParams& s)
{
    s.params.menu1 = 7;
    s.params.menu2 = 5;
    s.knobs[10] = 1.0f;
}

// Reel with high Sculpt and Drive and a dark Timbre.
void tapeReelDark(SlotParams& s)
{
    s.knobs[0] = 0.9f;
    s.knobs[1] = 0.8f;
    s.knobs[2] = 0.1f;
}

// Reel with no Drive (the highs pass) and the talking band-pass.
void tapeReelTalking(SlotParams& s)
{
    s.knobs[1] = 0.0f;
    s.knobs[2] = 0.95f;
}

template <int Q>
void quality(SlotParams& s)
{
    s.params.menu2 = Q;
}

// Drift turned up on a driven tube at quality Standard.
void tubeDrifting(SlotParams& s)
{
    s.knobs[9] = 0.6f;  // Drift
    s.knobs[10] = 0.5f; // Drift Rate
}

// "Worn" tape, whose bias wanders with the drift generator.
void tapeWorn(SlotParams& s)
{
    s.params.menu1 = 6;
}

// The type's last character.
void lastCharacter(SlotParams& s)
{
    s.params.menu1 = 7;
}

// The Table's "Noise" character.
void tableNoise(SlotParams& s)
{
    s.params.menu1 = 6;
}

// Clean, Auto, the second crush, Smooth, Dither, Jitter, Spread and Feedback; the fifth character.
void digitalEveryControl(SlotParams& s)
{
    s.params.menu1 = 5;
    s.params.pill1 = true;
    s.params.pill2 = true;
    for (int k : {4, 5, 6, 7, 8, 9, 10, 11})
        s.knobs[size_t(k)] = 0.6f;
    s.knobs[0] = 0.8f;
}

// Every back knob at 0.7 with Auto and the family pill; the last character.
// On the clip family: Bias, Gap, Punch, Feedback, Width and Wrap.
void everyBackKnob(SlotParams& s)
{
    s.params.menu1 = 7;
    s.params.pill1 = true;
    s.params.pill2 = true;
    for (int k = 4; k < 12; ++k)
        s.knobs[size_t(k)] = 0.7f;
    s.knobs[0] = 0.9f;
}

// Sag, Snarl, Emphasis, Tone and cuts on the analog family with Slam and Auto.
void analogEveryControl(SlotParams& s)
{
    s.params.menu1 = 6;
    s.params.pill1 = true;
    s.params.pill2 = true;
    for (int k : {2, 4, 5, 6, 7, 11})
        s.knobs[size_t(k)] = 0.6f;
}

const Row kRows[] = {
    // Card defaults: each tail falls below the quiet level, then the memory
    // (pre-delay, attack, 0.1 s, the response for Convolution) plus 0.25 s.
    {"Reverb Hall", registered<0>, 0, 0, nullptr, 4.5f, kNone},
    {"Reverb Room", registered<0>, 0, 1, nullptr, 2.0f, kNone},
    {"Reverb Plate", registered<0>, 0, 2, nullptr, 3.5f, kNone},
    {"Reverb Spring", registered<0>, 0, 3, nullptr, 3.5f, kNone},
    {"Reverb Digital", registered<0>, 0, 4, nullptr, 4.5f, kNone},
    {"Reverb Vintage", registered<0>, 0, 5, nullptr, 3.0f, kNone},
    {"Reverb Basin", registered<0>, 0, 6, nullptr, 12.5f, kNone},
    {"Reverb Shimmer", registered<0>, 0, 7, nullptr, 5.0f, kNone},
    {"Reverb Convolution", registered<0>, 0, 8, nullptr, 4.7f, kNone},
    {"Reverb Spring, shaken, ducked", registered<0>, 0, 3, springShaken, 3.5f, kFreeRunning},
    {"Reverb Hall, frozen, modulated", registered<0>, 0, 0, hallFrozen, 0.0f, kHoldsTail},
    // Card defaults: echoes every 375 ms fed back at 0.52 fall below -120 dB
    // within about 8 s, then 0.375 + 0.3 s of quiet before the Delay sleeps.
    {"Delay Digital", registered<1>, 1, 0, nullptr, 10.0f, kNone},
    {"Delay Tape", registered<1>, 1, 1, nullptr, 10.0f, kNone},
    {"Delay BBD", registered<1>, 1, 2, nullptr, 10.0f, kNone},
    {"Delay Diffuse", registered<1>, 1, 3, nullptr, 10.0f, kNone},
    {"Delay Lo-Fi, ping, synced", registered<1>, 1, 2, loFiPingSynced, 10.0f, kNone},
    // Card defaults: the feedback (Decay 20) fades below the quiet level,
    // then window and grain plus 0.35 s. While the ring fills, grains of
    // every type may read back as far as the impulse.
    {"Granular Cloud", registered<3>, 3, 0, nullptr, 6.0f, kNone},
    {"Granular Rise", registered<3>, 3, 1, nullptr, 7.5f, kNone},
    {"Granular Swarm", registered<3>, 3, 2, nullptr, 16.0f, kNone},
    {"Granular Suspend", registered<3>, 3, 3, nullptr, 7.0f, kNone},
    {"Granular Scatter", registered<3>, 3, 4, nullptr, 5.5f, kNone},
    {"Granular Rewind", registered<3>, 3, 5, nullptr, 8.0f, kNone},
    {"Granular Stretch", registered<3>, 3, 6, nullptr, 8.0f, kNone},
    {"Granular Pulverize", registered<3>, 3, 7, nullptr, 2.0f, kNone},
    {"Granular Cloud Cassette, Chord, synced", registered<3>, 3, 0, granularCassetteChord, 8.0f, kNone},
    {"Granular Rewind Worn, Penta, scanning", registered<3>, 3, 5, granularWornPenta, 8.0f, kNone},
    {"Granular Stretch Drift, frozen, synced", registered<3>, 3, 6, granularFrozenDrift, 0.0f, kHoldsTail},
    {"Granular Scatter Radio, 1/32 grid", registered<3>, 3, 4, granularRadio, 7.5f, kNone},
    {"Chorus Vintage", registered<5>, 5, 0, nullptr, 1.0f, kNone},
    {"Chorus June", registered<5>, 5, 1, nullptr, 1.0f, kNone},
    {"Chorus Pedal", registered<5>, 5, 2, nullptr, 1.0f, kNone},
    {"Chorus Trio", registered<5>, 5, 3, nullptr, 1.0f, kNone},
    {"Chorus Ensemble", registered<5>, 5, 4, nullptr, 1.0f, kNone},
    {"Chorus Micro", registered<5>, 5, 5, nullptr, 1.0f, kNone},
    {"Chorus Wow", registered<5>, 5, 6, nullptr, 1.0f, kNone},
    {"Chorus Dark", registered<5>, 5, 7, nullptr, 1.0f, kNone},
    {"Chorus Dark Pumped, synced, wide, every source", registered<5>, 5, 7, chorusEverySource, 2.0f, kNone},
    {"Chorus Micro Layers, Low Keep", registered<5>, 5, 5, chorusLayers, 1.0f, kNone},
    {"Flanger Jet", registered<6>, 6, 0, nullptr, 1.0f, kNone},
    {"Flanger BBD", registered<6>, 6, 1, nullptr, 1.0f, kNone},
    {"Flanger Endless", registered<6>, 6, 2, nullptr, 1.0f, kNone},
    {"Flanger Envelope", registered<6>, 6, 3, nullptr, 1.0f, kNone},
    {"Flanger Step", registered<6>, 6, 4, nullptr, 1.0f, kFreeRunning},
    {"Flanger BBD Squash, cross, driven, bouncing", registered<6>, 6, 1, flangerDriven, 1.0f, kNone},
    {"Flanger Endless Helix, synced, low cut", registered<6>, 6, 2, flangerHelix, 1.0f, kNone},
    {"Phaser Ninety", registered<7>, 7, 0, nullptr, 1.0f, kNone},
    {"Phaser Stone", registered<7>, 7, 1, nullptr, 1.0f, kNone},
    {"Phaser Duo", registered<7>, 7, 2, nullptr, 1.0f, kNone},
    {"Phaser Twelve", registered<7>, 7, 3, nullptr, 1.0f, kNone},
    {"Phaser Kraut", registered<7>, 7, 4, nullptr, 1.0f, kNone},
    {"Phaser Vibe", registered<7>, 7, 5, nullptr, 1.0f, kNone},
    {"Phaser Barber", registered<7>, 7, 6, nullptr, 1.0f, kNone},
    {"Phaser Envy", registered<7>, 7, 7, nullptr, 1.0f, kNone},
    {"Phaser Steps", registered<7>, 7, 8, nullptr, 1.0f, kNone},
    {"Phaser Duo Cross Feed, synced, inverted, coloured, touched", registered<7>, 7, 2, phaserEveryControl, 1.0f,
     kNone},
    // Card defaults: no echo; the tape path and the gated hiss fall quiet at
    // once, then 0.05 + 0.25 s before the Tape sleeps.
    {"Tape Studio", registered<8>, 8, 0, nullptr, 0.6f, kNone},
    {"Tape Cassette", registered<8>, 8, 1, nullptr, 0.8f, kNone},
    {"Tape Reel", registered<8>, 8, 2, nullptr, 0.5f, kNone},
    {"Tape Porta", registered<8>, 8, 3, nullptr, 0.6f, kNone},
    {"Tape Wire", registered<8>, 8, 4, nullptr, 0.8f, kNone},
    {"Tape Studio Chewed, Quad echo, synced, ducked", registered<8>, 8, 0, tapeQuadEcho, 16.0f, kNone},
    {"Tape Cassette Hot, Ping echo, aged", registered<8>, 8, 1, tapePingAged, 8.0f, kNone},
    {"Tape Studio Cold, Swell doubling, wide", registered<8>, 8, 0, tapeSwellDoubling, 0.6f, kNone},
    {"Tape Reel, dark folds", registered<8>, 8, 2, tapeReelDark, 0.5f, kNone},
    {"Tape Reel, talking", registered<8>, 8, 2, tapeReelTalking, 0.5f, kNone},
    {"Equalizer Surgical", registered<9>, 9, 0, eqBands, 1.0f, kNone},
    {"Equalizer British", registered<9>, 9, 1, eqBands, 1.0f, kNone},
    {"Equalizer American", registered<9>, 9, 2, eqBands, 1.0f, kNone},
    {"Equalizer Passive", registered<9>, 9, 3, eqBands, 1.0f, kNone},
    {"Equalizer Open", registered<9>, 9, 4, eqBands, 1.0f, kNone},
    {"Equalizer Dynamic", registered<9>, 9, 5, eqBands, 1.0f, kNone},
    {"Equalizer Chisel", registered<9>, 9, 6, eqBands, 1.0f, kNone},
    {"Equalizer Chisel Triple Notch, mid", registered<9>, 9, 6, eqTripleNotch, 1.0f, kNone},
    {"Widen Throng", registered<10>, 10, 0, nullptr, 1.0f, kNone},
    {"Widen Twin", registered<10>, 10, 1, nullptr, 1.0f, kNone},
    {"Widen Steady", registered<10>, 10, 2, nullptr, 1.0f, kNone},
    {"Widen Twofold", registered<10>, 10, 3, nullptr, 1.0f, kNone},
    {"Widen Blur", registered<10>, 10, 4, nullptr, 1.0f, kNone},
    {"Widen Bands", registered<10>, 10, 5, nullptr, 1.0f, kNone},
    {"Widen Throng Sub Anchor, fed back, orbiting", registered<10>, 10, 0, widenFedBack, 3.0f, kNone},
    {"Widen Blur Opposed, fed back, orbiting", registered<10>, 10, 4, widenFedBack, 3.0f, kNone},
    {"Compress Exact", registered<11>, 11, 0, nullptr, 0.0f, kNone},
    {"Compress Bus", registered<11>, 11, 1, nullptr, 0.0f, kNone},
    {"Compress FET 76", registered<11>, 11, 2, nullptr, 0.0f, kNone},
    {"Compress Opto", registered<11>, 11, 3, nullptr, 0.0f, kNone},
    {"Compress Vari-Mu", registered<11>, 11, 4, nullptr, 0.0f, kNone},
    {"Compress Wide Knee", registered<11>, 11, 5, nullptr, 0.0f, kNone},
    {"Compress Ride", registered<11>, 11, 6, nullptr, 0.0f, kNone},
    {"Compress Limit", registered<11>, 11, 7, nullptr, 0.01f, kNone},
    {"Multiband Three Band", registered<12>, 12, 0, nullptr, 1.0f, kNone},
    {"Multiband Gentle", registered<12>, 12, 1, nullptr, 1.0f, kNone},
    {"Multiband Heavy", registered<12>, 12, 2, nullptr, 1.0f, kNone},
    {"Multiband Sheen", registered<12>, 12, 3, nullptr, 1.0f, kNone},
    {"Multiband Bass Safe", registered<12>, 12, 4, nullptr, 1.0f, kNone},
    {"Multiband Surge", registered<12>, 12, 5, nullptr, 1.0f, kNone},
    {"Multiband Two Band", registered<12>, 12, 6, nullptr, 1.0f, kNone},
    {"Multiband Stagger", registered<12>, 12, 7, nullptr, 1.0f, kNone},
    {"Bode Shift", registered<13>, 13, 0, nullptr, 1.0f, kNone},
    {"Bode Barberpole", registered<13>, 13, 1, nullptr, 1.0f, kNone},
    {"Bode Echobode", registered<13>, 13, 2, nullptr, 1.0f, kNone},
    {"Bode Detune", registered<13>, 13, 3, nullptr, 1.0f, kNone},
    {"Bode Ring", registered<13>, 13, 4, nullptr, 1.0f, kNone},
    {"Bode Spiral", registered<13>, 13, 5, nullptr, 1.0f, kNone},
    {"Bode Chorale", registered<13>, 13, 6, nullptr, 1.0f, kNone},
    {"Bode Freeze", registered<13>, 13, 7, nullptr, 4.0f, kNone},
    {"Bode Spiral, looped, synced, crossed, drifting", registered<13>, 13, 5, bodeLooped, 5.0f, kNone},
    {"Bode Freeze, looped, synced, crossed, drifting", registered<13>, 13, 7, bodeLooped, 5.0f, kNone},
    {"Bode Shift Pristine, fed back", registered<13>, 13, 0, bodeCharacter, 4.0f, kNone},
    {"Bode Barberpole Dome, crossed", registered<13>, 13, 1, bodeCharacter, 4.0f, kNone},
    {"Bode Echobode Tube, mono sum", registered<13>, 13, 2, bodeCharacter, 4.0f, kNone},
    {"Bode Detune Leaky, wide", registered<13>, 13, 3, bodeCharacter, 4.0f, kNone},
    {"Bode Ring Tape Loop, shift first", registered<13>, 13, 4, bodeCharacter, 4.0f, kFreeRunning},
    {"Bode Spiral Crush, shift last", registered<13>, 13, 5, bodeCharacter, 4.0f, kNone},
    {"Bode Chorale Iron", registered<13>, 13, 6, bodeCharacter, 4.0f, kNone},
    {"Bode Freeze Ash, crossed", registered<13>, 13, 7, bodeCharacter, 0.0f, kFreeRunning | kHoldsTail},
    {"Splitter Low / High", registered<14>, 14, 0, nullptr, 0.5f, kNone},
    {"Splitter Low / Mid / High", registered<14>, 14, 1, nullptr, 0.5f, kNone},
    {"Splitter Sub / Low / Mid / High", registered<14>, 14, 2, nullptr, 0.5f, kNone},
    {"Splitter Mid / Side", registered<14>, 14, 3, nullptr, 0.0f, kNone},
    {"Splitter Left / Right", registered<14>, 14, 4, nullptr, 0.0f, kNone},
    {"Splitter Sub / Low / Mid / High, 48 dB, shaped, muted, flipped", registered<14>, 14, 2, splitterShaped, 0.5f,
     kNone},
    {"Splitter Mid / Side, shaped, muted, flipped", registered<14>, 14, 3, splitterShaped, 0.5f, kNone},
    {"Utility Strip", registered<15>, 15, 0, nullptr, 0.0f, kNone},
    {"Utility Turn", registered<15>, 15, 1, nullptr, 0.5f, kNone},
    {"Utility Outer", registered<15>, 15, 2, nullptr, 0.0f, kNone},
    {"Utility Canopy", registered<15>, 15, 3, nullptr, 0.5f, kNone},
    {"Utility Cellar", registered<15>, 15, 4, nullptr, 0.5f, kNone},
    {"Utility Strip, every stage", registered<15>, 15, 0, utilityEveryStage, 0.5f, kNone},
    {"Utility Turn, wide", registered<15>, 15, 1, utilityEveryStage, 0.5f, kNone},
    // 1 s to fall below 1e-6, then 1.25 s of quiet before it sleeps.
    {"base echo", echo, 15, -1, nullptr, 2.5f, kNone},
    // Off: a prepared instance starts on and fades out over 20 ms; then the
    // dry input passes as it is, broken samples included.
    {"base echo, off", echo, 15, -1, switchedOff, 0.021f, kPassesBroken},
};

// The fixed rows, then every Filter type at its card defaults.
std::vector<Row> allRows()
{
    static const std::vector<std::string> filterNames = [] {
        std::vector<std::string> names;
        for (const TypeDesc& t : kindDesc(4).types)
            names.push_back("Filter " + t.name);
        return names;
    }();
    // Every Distortion type at each quality.
    constexpr int kTypes = 23;
    static const std::vector<std::string> distortionNames = [] {
        const char* qualities[4] = {"Off", "Standard", "High", "Ultra"};
        std::vector<std::string> names;
        for (int t = 0; t < kTypes; ++t)
            for (const char* q : qualities)
                names.push_back("Distortion " + kindDesc(2).types[size_t(t)].name + ", " + q);
        return names;
    }();
    void (*const qualities[4])(SlotParams&) = {quality<0>, quality<1>, quality<2>, quality<3>};
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    for (size_t t = 0; t < filterNames.size(); ++t)
        rows.push_back({filterNames[t].c_str(), registered<4>, 4, int(t), nullptr, 0.5f, kNone});
    for (int t = 0; t < kTypes; ++t)
        for (int q = 0; q < 4; ++q)
            rows.push_back(
                {distortionNames[size_t(4 * t + q)].c_str(), registered<2>, 2, t, qualities[q], 2.0f, kNone});
    // Reset spares the drift and shaper-noise generators, which these settings
    // hear; where they add noise or a wandering bias, silence in is not silence out.
    rows.push_back({"Distortion Tube, drifting", registered<2>, 2, 0, tubeDrifting, 2.0f, kFreeRunning});
    rows.push_back({"Distortion Tape Worn", registered<2>, 2, 1, tapeWorn, 2.0f, kFreeRunning});
    rows.push_back(
        {"Distortion Shaper Asym Bias Walk", registered<2>, 2, 17, lastCharacter, 2.0f, kFreeRunning | kHoldsTail});
    rows.push_back({"Distortion Table Noise", registered<2>, 2, 19, tableNoise, 2.0f, kFreeRunning | kHoldsTail});
    rows.push_back({"Distortion Downsample Shatter", registered<2>, 2, 20, lastCharacter, 2.0f, kFreeRunning});
    rows.push_back({"Distortion Downsample, every control", registered<2>, 2, 20, digitalEveryControl, 2.0f,
                    kFreeRunning | kHoldsTail});
    rows.push_back({"Distortion Bitcrush Shaped, every control", registered<2>, 2, 21, digitalEveryControl, 2.0f,
                    kFreeRunning | kHoldsTail});
    rows.push_back({"Distortion Overflow Rotate, every control", registered<2>, 2, 22, digitalEveryControl, 2.0f,
                    kFreeRunning | kHoldsTail});
    rows.push_back({"Distortion Tube Blocking, every control", registered<2>, 2, 0, analogEveryControl, 2.0f, kNone});
    rows.push_back(
        {"Distortion Stomp Box Mid Scoop, every control", registered<2>, 2, 3, analogEveryControl, 2.0f, kNone});
    rows.push_back({"Distortion Slew Clip Stereo, every control", registered<2>, 2, 8, everyBackKnob, 2.0f, kNone});
    rows.push_back({"Distortion Soft Clip Growl, every control", registered<2>, 2, 5, everyBackKnob, 2.0f, kNone});
    rows.push_back({"Distortion Rectify Over-Rect, every control", registered<2>, 2, 12, everyBackKnob, 2.0f, kNone});
    rows.push_back(
        {"Distortion West Coast Cold Solder, every control", registered<2>, 2, 15, everyBackKnob, 2.0f, kNone});
    rows.push_back({"Distortion Harmonics Beyond, every control", registered<2>, 2, 18, everyBackKnob, 2.0f, kNone});
    rows.push_back({"Distortion Shaper Squeeze, every control", registered<2>, 2, 16, everyBackKnob, 2.0f, kNone});
    return rows;
}

class FxConformanceTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { test::warmTables(); }

    std::unique_ptr<Effect> prepared() const
    {
        auto fx = GetParam().make();
        fx->prepare(kRate, 4096);
        return fx;
    }
    SlotParams slot() const
    {
        SlotParams s = SlotParams::card(GetParam().kind, GetParam().type);
        if (GetParam().settings != nullptr)
            GetParam().settings(s);
        return s;
    }
    // Plays `left`/`right` through fx in host blocks of `block` frames, in place.
    static void play(Effect& fx, const SlotParams& s, std::vector<float>& left, std::vector<float>& right, int block)
    {
        HostTime time = test::fixedTime();
        for (size_t at = 0; at < left.size(); at += size_t(block)) {
            const int n = int(std::min(left.size() - at, size_t(block)));
            fx.process(s.params, left.data() + at, right.data() + at, n, time);
            time.position += double(n) / 24000.0;
        }
    }
};

// (a) Nothing in process allocates or locks once prepared, across types,
// menus, knobs, pills and the on switch.
TEST_P(FxConformanceTest, ProcessNeverAllocatesOrLocks)
{
    auto fx = prepared();
    SlotParams s = slot();
    std::vector<float> l, r;
    test::noise(l, r, 64, 0.25f);
    const int kind = GetParam().kind;
    const int types = int(kindDesc(kind).types.size());

    vtl::test::AllocationScope scope;
    auto block = [&] {
        float bl[64], br[64];
        std::copy(l.begin(), l.end(), bl);
        std::copy(r.begin(), r.end(), br);
        fx->process(s.params, bl, br, 64, test::fixedTime());
    };
    for (int t = -1; t <= types; ++t) {
        s.params.type = t;
        block();
        block();
    }
    s = slot();
    for (int m = -1; m <= 20; ++m) {
        s.params.menu1 = m;
        s.params.menu2 = 20 - m;
        block();
    }
    s = slot();
    for (int k = 0; k < kNumKnobs; ++k)
        for (float v : {0.0f, 0.25f, 1.0f, -0.5f, 1.5f}) {
            s.knobs[size_t(k)] = v;
            block();
        }
    for (int p = 0; p < 8; ++p) {
        s.params.pill1 = p & 1;
        s.params.pill2 = p & 2;
        s.params.pill3 = p & 4;
        block();
    }
    for (bool on : {false, true, false, true}) {
        s.params.on = on;
        for (int i = 0; i < 20; ++i)
            block();
    }
    fx->reset();
    block();
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

// (b) The host's block size does not change the output.
TEST_P(FxConformanceTest, SameOutputForAnyHostBlock)
{
    const SlotParams s = slot();
    std::vector<float> l, r;
    test::noise(l, r, 8192, 0.25f);
    std::vector<float> wantL = l, wantR = r;
    play(*prepared(), s, wantL, wantR, 4096);
    for (int block : {1, 7, 32, 512}) {
        std::vector<float> gotL = l, gotR = r;
        play(*prepared(), s, gotL, gotR, block);
        EXPECT_EQ(gotL, wantL) << block;
        EXPECT_EQ(gotR, wantR) << block;
    }
}

// (c) After reset the same input gives the same output.
TEST_P(FxConformanceTest, ResetRepeatsTheOutput)
{
    if (GetParam().exceptions & kFreeRunning)
        return;
    const SlotParams s = slot();
    auto fx = prepared();
    std::vector<float> l, r;
    test::noise(l, r, 6000, 0.25f);
    std::vector<float> firstL = l, firstR = r;
    play(*fx, s, firstL, firstR, 512);
    fx->reset();
    std::vector<float> againL = l, againR = r;
    play(*fx, s, againL, againR, 512);
    EXPECT_EQ(againL, firstL);
    EXPECT_EQ(againR, firstR);
}

// (f) Prepared again, an instance that has played plays as a new one: its
// free-running generators and clocks, spared by reset, start over too. It
// played first under other settings, so that nothing gliding toward them
// stays behind.
TEST_P(FxConformanceTest, PreparedAgainPlaysAsANewInstance)
{
    const SlotParams s = slot();
    SlotParams other = s;
    for (float& k : other.knobs)
        k = 1.0f - k;
    other.params.menu1 += 1;
    other.params.pill1 = !other.params.pill1;
    auto fx = prepared();
    std::vector<float> l, r;
    test::noise(l, r, 6000, 0.25f, 7);
    play(*fx, other, l, r, 512);
    test::noise(l, r, 6000, 0.25f, 7);
    play(*fx, s, l, r, 512);
    fx->prepare(kRate, 4096);
    test::noise(l, r, 12000, 0.25f);
    std::vector<float> wantL = l, wantR = r;
    play(*prepared(), s, wantL, wantR, 512);
    play(*fx, s, l, r, 512);
    EXPECT_EQ(l, wantL);
    EXPECT_EQ(r, wantR);
}

// Clears flush-to-zero and denormals-are-zero for the scope's lifetime.
class NoFlushToZero {
public:
    NoFlushToZero()
    {
#if defined(__SSE__)
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ & ~0x8040u);
#endif
    }
    ~NoFlushToZero()
    {
#if defined(__SSE__)
        _mm_setcsr(saved_);
#endif
    }

private:
    unsigned saved_ = 0;
};

// (d) After an impulse and silence the output dies to exact zeros, and
// never holds a subnormal value on the way.
TEST_P(FxConformanceTest, ImpulseDiesToExactZerosWithoutSubnormals)
{
    const NoFlushToZero guard;
    const SlotParams s = slot();
    auto fx = prepared();
    const size_t silent = size_t(std::ceil(GetParam().silentAfter * kRate));
    std::vector<float> l(silent + 24000, 0.0f), r(l.size(), 0.0f);
    l[0] = r[0] = 1.0f;
    play(*fx, s, l, r, 512);
    size_t subnormal = 0;
    for (size_t i = 0; i < l.size(); ++i)
        subnormal += std::fpclassify(l[i]) == FP_SUBNORMAL || std::fpclassify(r[i]) == FP_SUBNORMAL;
    EXPECT_EQ(subnormal, 0u);
    if (GetParam().exceptions & kHoldsTail)
        return;
    for (size_t i = std::max(silent, size_t(32)); i < l.size(); ++i) {
        ASSERT_EQ(l[i], 0.0f) << i;
        ASSERT_EQ(r[i], 0.0f) << i;
    }
}

// (e) NaN, infinity and 1e30 in the input are gone once they have passed:
// from the next chunk on the output is that of the same input with those
// samples silent. A kind on the base lets none of them out.
TEST_P(FxConformanceTest, BrokenInputThenNormalSound)
{
    const SlotParams s = slot();
    std::vector<float> cleanL, cleanR;
    test::noise(cleanL, cleanR, 8192, 0.25f);
    std::vector<float> dirtyL = cleanL, dirtyR = cleanR;
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    const size_t at[] = {100, 101, 500, 990, 1000};
    for (size_t i = 0; i < std::size(at); ++i) {
        dirtyL[at[i]] = bad[i];
        dirtyR[at[i] + 1] = bad[i];
        cleanL[at[i]] = 0.0f;
        cleanR[at[i] + 1] = 0.0f;
    }
    auto fx = prepared();
    const bool mends = dynamic_cast<FxBase*>(fx.get()) != nullptr && !(GetParam().exceptions & kPassesBroken);
    play(*fx, s, dirtyL, dirtyR, 512);
    play(*prepared(), s, cleanL, cleanR, 512);
    for (size_t i = 0; i < dirtyL.size(); ++i) {
        if (mends) {
            ASSERT_TRUE(std::abs(dirtyL[i]) < 1e6f) << i;
            ASSERT_TRUE(std::abs(dirtyR[i]) < 1e6f) << i;
        }
        if (i >= 1024) {
            ASSERT_EQ(dirtyL[i], cleanL[i]) << i;
            ASSERT_EQ(dirtyR[i], cleanR[i]) << i;
        }
    }
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, FxConformanceTest, ::testing::ValuesIn(allRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

} // namespace
} // namespace vtl::fx
