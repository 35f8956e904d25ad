/*
 * A stereo chorus built from swept reads of two delay lines. On chunk boundaries control()
 * combines the knobs with a type row of kType and a character row of kVoice into ramps, rates and
 * gains. run() then makes one pass for everything that does not depend on the feedback, reads the
 * delay taps in groups where it can, runs the feedback loop sample by sample and finishes with
 * width and mix. The state between chunks is the lines, the ramps, the phases and the last wet
 * pair, fbL and fbR, which feeds the next sample.
 */
#include "fx/Chorus.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"
#include "fx/SyncNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vtl::fx {

using b::knob;

namespace chorus {

// kByType leaves the choice to the type's own motion; control() resolves it, so shape() receives
// one of the other three.
enum Motion { kByType = 0, kTriangle = 1, kSine = 2, kSoft = 3 };

// One chorus family.
struct TypeProfile {
    int voices; // taps per side
    int motion; // the sweep shape of menu 2's "Type"
    // The sweep before the depth knob's curve and the character's multiplier.
    float depthMs;
    // The colour filter's cutoff with the colour at its middle; the knob moves it up to 2.5
    // octaves either way.
    float colorHz;
    float hissLevel;
    bool monoInput;      // both lines take the mono sum
    bool weightedVoices; // taps panned by fixed weights
    bool widthWobble;    // the width swings at 0.07 Hz
    bool ensembleMotion; // a faster sine joins each tap's sweep
    bool pitchMode;      // pitch-shift taps replace the swept taps
};

// Written as sums in the kVoice rows: 0x81 is kAntiPhase with kFixedRate, and 0x91 adds kHiss.
enum Flag : unsigned {
    // Moves the right sweep by half a cycle, or, for types with a mono input, makes the right wet
    // signal the negative of the left.
    kAntiPhase = 0x01,
    // Both sides sweep together and the phase knob has no effect.
    kLocked = 0x02,
    // Honoured for the pedal type only, where it mutes the dry signal.
    kVibrato = 0x04,
    kWetFlip = 0x08,
    kHiss = 0x10,
    kPumped = 0x20,
    kRandom = 0x40,
    kFixedRate = 0x80,
};

// How one character rescales and colours its type.
struct Voice {
    // The Mul fields scale and the Add fields offset the type or knob value, so a row of ones and
    // zeros changes nothing.
    float rateMul, depthMul, timeMul;
    float feedbackAdd, detuneAdd, flutterAdd, driftAdd, colorAdd;
    float widthMul;
    int voices; // 0: the type's
    unsigned flags;
    float fixedRate; // Hz, with kFixedRate
};

enum Type { kVintage, kJune, kPedal, kTrio, kEnsemble, kMicro, kWow, kDark };

// Rows follow enum Type, the blocks of eight in kVoice and the name lists in ChorusDesc(); reorder
// them together.
constexpr TypeProfile kType[8] = {
    {1, kSine, 3.0f, 16000.0f, 0.0f, false, false, true, false, false},
    {1, kTriangle, 2.6f, 9000.0f, 0.3f, true, false, false, false, false},
    {1, kTriangle, 3.5f, 11000.0f, 0.1f, true, false, false, false, false},
    {3, kSine, 3.0f, 15000.0f, 0.0f, false, true, false, false, false},
    {3, kSine, 2.2f, 12000.0f, 0.1f, false, false, false, true, false},
    {1, kSine, 0.0f, 20000.0f, 0.0f, false, false, false, false, true},
    {1, kSine, 6.0f, 7000.0f, 0.6f, true, false, false, false, false},
    {2, kTriangle, 5.0f, 4500.0f, 0.8f, false, false, false, false, false},
};

// Indexed type * 8 + character.
constexpr Voice kVoice[64] = {
    // Vintage
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0.4f, 1.2f, 1.2f, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {2.5f, 0.7f, 0.9f, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {1, 1.8f, 1.3f, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1.8f, 0, 0x01, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0.6f, 0, 0x02, 0},
    {1, 1.1f, 1.1f, 0.1f, 6, 0, 0, 0, 1, 2, 0, 0},
    {1, 1, 1, 0, 0, 0, 0.1f, -0.2f, 1, 0, 0x10, 0},
    // June
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0x81, 0.513f},
    {1, 1.25f, 1, 0, 0, 0, 0, 0, 1, 0, 0x81, 0.863f},
    {1, 0.35f, 1, 0, 0, 0, 0, 0, 1, 0, 0x81, 9.75f},
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0x01, 0},
    {1, 1, 1.1f, 0, 0, 0.1f, 0.25f, -0.3f, 1, 0, 0x91, 0.55f},
    {1, 1, 1, 0, 0, 0, 0, 0.3f, 1, 0, 0x81, 0.513f},
    {1, 1.1f, 1, 0, 0, 0, 0, 0, 1.7f, 0, 0x81, 0.7f},
    {1, 1.8f, 1.3f, 0, 0, 0, 0, 0, 1, 0, 0x81, 0.6f},
    // Pedal
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {1.6f, 1.2f, 0.8f, 0, 0, 0, 0, 0, 1, 0, 0x04, 0},
    {1, 1, 1, 0.1f, 0, 0, 0, -0.2f, 1, 0, 0x10, 0},
    {0.4f, 1.2f, 1.2f, 0, 0, 0, 0, -0.1f, 1, 0, 0, 0},
    {3, 0.6f, 0.9f, 0, 0, 0, 0, -0.1f, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0x08, 0},
    {1, 1, 1.2f, 0, 0, 0, 0, -0.35f, 1, 0, 0, 0},
    {1, 0.7f, 0.6f, 0, 0, 0, 0, 0.3f, 1, 0, 0, 0},
    // Trio
    {1, 1.1f, 1, 0, 0, 0, 0, 0, 1, 0, 0x80, 0.45f},
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0.7f, 0.5f, 0.8f, 0, 4, 0, 0, 0.1f, 1.2f, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1.6f, 2, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 0.4f, 0, 0, 0},
    {0.5f, 1.8f, 1.5f, 0.15f, 0, 0, 0.1f, -0.2f, 1, 0, 0, 0},
    {1.3f, 1.1f, 1, 0, 3, 0, 0, 0.1f, 1.3f, 0, 0, 0},
    {1.6f, 0.6f, 0.7f, 0, 6, 0, 0, 0.35f, 1.1f, 0, 0, 0},
    // Ensemble
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {1.2f, 0.8f, 0.9f, 0, 3, 0, 0, 0.1f, 1, 0, 0, 0},
    {0.8f, 1.3f, 1.2f, 0, 5, 0, 0.1f, -0.05f, 1.1f, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0.2f, 0, 1, 0, 0x40, 0},
    {0.8f, 1.1f, 1.2f, 0, 0, 0, 0, -0.4f, 1, 0, 0, 0},
    {1.4f, 0.7f, 0.8f, 0, 0, 0.1f, 0, 0.2f, 0.9f, 0, 0, 0},
    {0.3f, 1.5f, 1.3f, 0, 0, 0, 0.1f, 0, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1.8f, 0, 0x01, 0},
    // Micro
    {1, 0, 1, 0, 9, 0, 0, 0, 1, 0, 0, 0},
    {1, 0, 1.3f, 0, 15, 0, 0, 0, 1, 0, 0, 0},
    {1, 0, 1, 0, 9, 0, 0.5f, 0, 1, 0, 0, 0},
    {1, 0, 1, 0, 9, 0, 0, 0, 0.3f, 0, 0, 0},
    {1, 0, 1, 0, 12, 0, 0, 0, 1.2f, 2, 0, 0},
    {1, 0, 1, 0, 8, 0.25f, 0.1f, -0.15f, 1, 0, 0, 0},
    {1, 0.25f, 1.2f, 0, 10, 0, 0, 0, 1.1f, 0, 0, 0},
    {1, 0, 0.8f, 0, 4, 0, 0, 0, 0.8f, 0, 0, 0},
    // Wow
    {1, 1, 1, 0, 0, 0.3f, 0.1f, -0.1f, 0.6f, 0, 0x10, 0},
    {1, 1, 1, 0, 0, 0.05f, 0, 0, 0.5f, 0, 0x90, 0.556f},
    {1, 0.8f, 1, 0, 0, 0.05f, 0, 0, 0.5f, 0, 0x90, 0.75f},
    {2.2f, 1.2f, 0.8f, 0, 0, 0.5f, 0.1f, -0.4f, 0.3f, 0, 0x10, 0},
    {0.6f, 0.4f, 1, 0, 0, 0.1f, 0, 0.3f, 0.6f, 0, 0, 0},
    {0.7f, 1.8f, 1.2f, 0, 0, 0.6f, 0.6f, -0.3f, 0.6f, 0, 0x50, 0},
    {0.4f, 2, 1.5f, 0, 0, 0, 0.2f, -0.6f, 0.8f, 0, 0, 0},
    {0.5f, 0.6f, 1, 0, 0, 0.05f, 0.3f, 0, 0.8f, 0, 0x40, 0},
    // Dark
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0x10, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1.1f, 3, 0x10, 0},
    {0.8f, 1.2f, 1.2f, 0, 0, 0, 0.1f, -0.4f, 1, 0, 0x10, 0},
    {1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0x30, 0},
    {1, 1, 1, 0, 0, 0.05f, 0, -0.2f, 1, 0, 0x10, 0},
    {1.2f, 1.1f, 0.9f, 0.05f, 0, 0.15f, 0.2f, -0.3f, 0.9f, 0, 0x10, 0},
    {0.8f, 0.8f, 2.2f, 0, 0, 0, 0, 0, 1.8f, 0, 0x11, 0},
    {1, 1, 1, 0.45f, 0, 0, 0, -0.1f, 1, 0, 0x10, 0},
};

// Tap weights of the weighted types, taps 1..3: left, then right.
constexpr float kTrioPan[2][3] = {{1.0f, 0.7071f, 0.0f}, {0.0f, 0.7071f, 1.0f}};
constexpr float kMaxFeedback = 0.92f; // the loop's gain at most, feedback times the wet path's


inline float shape(int motion, double p) noexcept
{
    if (motion == kSine)
        return float(sinCycles(p));
    const float t = triangle(p);
    // The soft curve rounds the triangle's corners but keeps its ends: 0.5 becomes 0.6875, while 1
    // stays 1.
    return motion == kSoft ? t * (1.5f - 0.5f * t * t) : t;
}

// A detuning line: two taps sliding through a window at the pitch ratio,
// crossfaded so each is silent while it jumps back.
struct PitchLine {
    DelayLine line;
    // The first tap's place in the window, 0 .. 1; the second runs half a window apart.
    double phase = 0.0;
    float window = 0.0f;

    float tap(float t) const noexcept
    {
        // Linear interpolation between two past samples: t = 2.25 takes 0.75 of ago(3) and 0.25 of
        // ago(4).
        const int i = int(t);
        const float f = t - float(i);
        return line.ago(i + 1) * (1.0f - f) + line.ago(i + 2) * f;
    }
    float process(float x, float ratio) noexcept
    {
        line.write(x);
        // Changing the delay changes the pitch: at a ratio of 2 the delay shrinks by one sample
        // per sample, so the read runs at double speed. frac brings the phase back into the window
        // when it leaves at either end.
        phase = frac(phase + (1.0 - double(ratio)) / double(window));
        const float top = float(line.mask - 3);
        const float t1 = std::clamp(float(phase * double(window) + 2.0), 0.0f, top);
        const float t2 = std::clamp(float(frac(phase + 0.5) * double(window) + 2.0), 0.0f, top);
        // h is 0 where the first tap jumps and 1 at half the window, where the second one does.
        // The smoothed g therefore mutes each tap at its jump, and the two weights add up to 1.
        const float h = 1.0f - std::abs(2.0f * float(phase) - 1.0f);
        const float g = h * h * (3.0f - 2.0f * h);
        return g * tap(t1) + (1.0f - g) * tap(t2);
    }
};

class Chorus final : public FxBase {
public:
    Chorus() { (void)ChorusDesc(); }

    Kind kind() const override { return Kind::Chorus; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void control(const Params& params, const HostTime& time);
    // The knob's plain value, worked out again only when its smoothed value moves.
    float plain(int knob) noexcept
    {
        const KnobDesc& d = ChorusDesc().knobs[size_t(knob)];
        return plainOf[size_t(knob)].get(smoother.smoothed[size_t(knob)], [&d](float v) { return d.toPlain(v); });
    }
    float loopGain() const noexcept;
    // The read positions of voice j, the left side's at phase `base` (lane 0)
    // and the right side's at `baseRight` (lane 1).
    Lanes tapPosition(int j, double base, double baseRight, float time, float depth, float offset,
                      float rnd) const noexcept;

    KnobSmoother smoother;
    std::array<Memo<float>, kNumKnobs> plainOf;
    // The control path's costly pure functions, by their arguments.
    Memo<std::array<float, 4>> ratiosOf;
    Memo<float> colourOf, colourCoefOf;
    DelayLine lineA, lineB;
    PitchLine pitch[4];
    Crossover split[2];
    bool lowKeep = false;
    // The colour's two one-pole stages, the channels in lanes 0 and 1.
    Lanes colourState[2] = {};
    float pumpEnv = 0.0f, pumpAttack = 0.0f, pumpRelease = 0.0f;
    float hissEnv = 0.0f, hissAttack = 0.0f, hissRelease = 0.0f;
    Wander drift, flutter, random;
    Rng hissRng;
    Ramp dryGain, wetGain, feedback, baseTime, depth, width;
    float fbL = 0.0f, fbR = 0.0f;
    double lfoPhase = 0.0, lfoStep = 0.0, wobblePhase = 0.0;

    int type = kVintage;
    int voices = 1;
    float voiceNorm = 1.0f;
    unsigned flags = 0;
    int motion = kSine;
    double rightOffset = 0.0;
    float flutterAmount = 0.0f, driftAmount = 0.0f;
    float detuneMix = 0.0f, detuneNorm = 1.0f;
    // Refilled by control() from ratiosOf; the pitch lines use them in the order that run() picks.
    float ratio[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // +c, -c, +2c, -2c cents
    float colourCoef = 1.0f, grit = 0.0f, hissAmount = 0.0f;
};

void Chorus::prepareFx()
{
    (void)ChorusDesc();
    // A 20 ms time constant when a tick stands for 32 samples.
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.02f));
    smoother.primed = false;
    // This memo's function depends on the sample rate but is looked up by cutoff alone, so a new
    // rate must drop the stored value. The other memos depend on their argument only.
    colourCoefOf.forget();
    // The longest base delay comes from the last timeMul of 2.2: 40 ms * 2.2 * 1.13 for the second
    // voice, about 99 ms. The sweep and the wobbles fit in the rest of the 200 ms.
    lineA.allocate(int(0.2f * sampleRate) + 4);
    lineB.allocate(int(0.2f * sampleRate) + 4);
    const int window = int(0.04f * sampleRate);
    for (PitchLine& p : pitch) {
        // process() divides by the window, so it must not be 0.
        p.window = float(std::max(window, 1));
        p.line.allocate(2 * window + 12);
    }
    pumpAttack = timeCoef(sampleRate, 0.005f);
    pumpRelease = timeCoef(sampleRate, 0.15f);
    hissAttack = timeCoef(sampleRate, 0.002f);
    hissRelease = timeCoef(sampleRate, 0.12f);
}

// Returns to silence and to fixed starting points for the phases and random sources. The ramps and
// the smoother are unprimed, so the next run() does not start from values of the old sound.
void Chorus::resetFx()
{
    smoother.primed = false;
    lineA.clear();
    lineB.clear();
    for (PitchLine& p : pitch) {
        p.line.clear();
        p.phase = 0.0;
    }
    // Clears only the filters' memories. Their coefficients come from control().
    for (Crossover& c : split)
        for (b::BiquadF* s : {&c.low1, &c.low2, &c.high1, &c.high2})
            s->s1 = s->s2 = 0.0f;
    colourState[0] = colourState[1] = Lanes{};
    pumpEnv = hissEnv = 0.0f;
    fbL = fbR = 0.0f;
    lfoPhase = wobblePhase = 0.0;
    for (Ramp* r : {&dryGain, &wetGain, &feedback, &baseTime, &depth, &width})
        r->unprime();
    drift.reset(3);
    flutter.reset(9);
    random.reset(17);
    hissRng.seed(3);
}

void Chorus::control(const Params& params, const HostTime& time)
{
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 7);
    const TypeProfile& tp = kType[type];
    // Both indexes are clamped, so the row stays within the 64 entries whatever the parameters
    // hold.
    const Voice& v = kVoice[type * 8 + std::clamp(int(params.menu1), 0, 7)];
    flags = v.flags;

    // Sync wins over a fixed rate, and a fixed rate over the knob in Hz. With a fixed rate the
    // knob is a trim: 0.513 Hz is exact at the centre and runs from half to one and a half times
    // that.
    double rate;
    if (params.pill1)
        rate = syncRateHz(k[0], time.numerator, time.tempo);
    else if (flags & kFixedRate)
        rate = double(v.fixedRate) * (double(k[0]) + 0.5);
    else
        rate = double(plain(0) * v.rateMul);
    lfoStep = rate / double(sampleRate);

    const int m = std::clamp(int(params.menu2), 0, 3);
    motion = m == kByType ? tp.motion : m;
    // The tables go up to 3 voices. kTrioPan and the pos and taps arrays in run() are sized for
    // that, so a larger entry needs them widened too.
    voices = v.voices > 0 ? v.voices : tp.voices;
    // Scales by power, not by amplitude: three voices are each taken at 0.577.
    voiceNorm = 1.0f / std::sqrt(float(voices));

    const float ms = 0.001f * sampleRate;
    baseTime.setTarget(plain(4) * v.timeMul * ms);
    // Squared for fine control at the low end: 0.4 with the first type's 3 ms gives 0.16 * 2.2 *
    // 3, about 1.06 ms.
    depth.setTarget(k[1] * k[1] * 2.2f * tp.depthMs * v.depthMul * ms);
    const bool vibrato = type == kPedal && (flags & kVibrato);
    // Dry and wet are both full at a mix of 0.5, and past it only the dry falls: 0.75 gives dry
    // 0.5 and wet 1.
    dryGain.setTarget(vibrato ? 0.0f : std::min(2.0f * (1.0f - k[3]), 1.0f));
    wetGain.setTarget(vibrato ? 1.0f : std::min(2.0f * k[3], 1.0f));
    // 1 leaves the stereo image as it is, which is the knob's centre with a widthMul of 1. The
    // wide pill turns that 1 into 3.2.
    float w = std::clamp(2.0f * k[6] * v.widthMul, 0.0f, 3.0f);
    if (params.pill2)
        w = w * 2.2f + 1.0f;
    width.setTarget(w);

    // The phase knob covers half a cycle, 0 to 180 degrees. Types with a mono input get their
    // antiphase from the sign flip in run() instead, so the half cycle is not added for them.
    rightOffset = 0.5 * double(k[11]) + ((flags & kAntiPhase) && !tp.monoInput ? 0.5 : 0.0);
    flutterAmount = std::clamp(k[7] + v.flutterAdd, 0.0f, 1.0f);
    driftAmount = std::clamp(k[8] + v.driftAdd, 0.0f, 1.0f);

    const float cents = plain(5) + v.detuneAdd;
    const auto& ratios = ratiosOf.get(cents, [](float c) {
        return std::array<float, 4>{std::exp2(c / 1200.0f), std::exp2(-c / 1200.0f), std::exp2(2.0f * c / 1200.0f),
                                    std::exp2(-2.0f * c / 1200.0f)};
    });
    std::copy(ratios.begin(), ratios.end(), ratio);
    // The detuned copy fades in over the first 10 cents up to 0.8. Types in pitch mode shift the
    // taps themselves and need no copy.
    detuneMix = tp.pitchMode ? 0.0f : 0.8f * std::clamp(cents / 10.0f, 0.0f, 1.0f);
    // Keeps the power level when the copy joins: at 0.8 the sum is scaled by about 0.78.
    detuneNorm = 1.0f / std::sqrt(1.0f + detuneMix * detuneMix);

    const float c = std::clamp(k[9] + v.colorAdd, 0.0f, 1.0f);
    // Five octaves over the knob around the type's colour: 0 gives 0.18 times the cutoff and 1
    // gives 5.7 times, held below half the sample rate.
    const float cutoff = std::min(tp.colorHz * colourOf.get(c, [](float x) { return std::exp2((x - 0.5f) * 5.0f); }),
                                  0.45f * sampleRate);
    colourCoef = colourCoefOf.get(
        cutoff, [this](float hz) { return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / sampleRate); });
    // Grit appears only below the middle of the colour range: 0.2 gives 0.18 and 0 gives the most,
    // 0.3.
    grit = 0.6f * std::max(0.5f - c, 0.0f);
    hissAmount = (flags & kHiss) ? 0.002f * (1.2f - c) * tp.hissLevel : 0.0f;
    // Where the knob's range would take the loop past kMaxFeedback it is
    // scaled onto the stable range, so the loop grows over the whole travel.
    const float top = 0.85f + v.feedbackAdd;
    // loopGain() reads type, voices, voiceNorm, the detune gains and grit, so this must come after
    // they are set. With a gain of 1.414 and top = 0.85 the scale is about 0.765: full feedback
    // becomes 0.65, and 0.65 * 1.414 is 0.92 again.
    const float scale = std::min(kMaxFeedback / loopGain() / top, 1.0f);
    feedback.setTarget(std::max(k[2] * 0.85f + v.feedbackAdd, 0.0f) * scale);

    const float f = plain(10);
    // The knob's lowest stretch, up to 20.5 Hz, counts as off; run() then sends the whole signal
    // through the chorus.
    lowKeep = f > 20.5f;
    if (lowKeep)
        for (Crossover& x : split)
            x.setButterworth(double(f), double(sampleRate), std::numbers::sqrt2);
}

// The largest small-signal gain of the wet path that feeds back: taps adding
// in phase, the detune tap adding in phase, the grit's slope at zero (the
// colour stages and the pitch taps' crossfade stay at or below 1). The
// feedback's range is scaled so the loop's gain stays at most kMaxFeedback,
// and every loop dies away once the input stops.
float Chorus::loopGain() const noexcept
{
    const TypeProfile& tp = kType[type];
    float wet = 1.0f;
    if (tp.pitchMode) {
        // Two pitched taps of up to 1 each, times the 0.7 that run() applies.
        wet = voices >= 2 ? 1.4f : 1.0f;
    } else {
        for (int side = 0; side < 2; ++side) {
            float sum = 0.0f;
            for (int j = 0; j < voices; ++j)
                sum += tp.weightedVoices ? kTrioPan[side][j] : 1.0f;
            // The louder side decides. For the panned type with two voices the left sums to 1.7071
            // * 0.7071, about 1.21, and the right to 0.5.
            wet = std::max(wet, voiceNorm * sum);
        }
        wet *= (1.0f + detuneMix) * detuneNorm;
    }
    // The floor of 1 means that a quiet wet path never earns extra feedback.
    return std::max(wet * (1.0f + grit), 1.0f);
}

Lanes Chorus::tapPosition(int j, double base, double baseRight, float time, float dep, float offset,
                          float rnd) const noexcept
{
    const TypeProfile& tp = kType[type];
    // Spreads the voices evenly over the cycle: three voices sit at 0, 1/3 and 2/3.
    const double spacing = double(j) / double(voices);
    const DoublePair p = {frac(base + spacing), frac(baseRight + spacing)};
    Lanes h;
    if (motion == kSine) {
        const DoublePair s = sinCycles(p);
        h = Lanes{float(s[0]), float(s[1]), 0.0f, 0.0f};
    } else {
        h = Lanes{shape(motion, p[0]), shape(motion, p[1]), 0.0f, 0.0f};
    }
    if (tp.ensembleMotion) {
        const DoublePair s = sinCycles(9.7 * p + double(j) / 3.0);
        // The weights add up to 1, so the extra sine does not make the sweep any deeper.
        h = 0.7f * h + 0.3f * Lanes{float(s[0]), float(s[1]), 0.0f, 0.0f};
    }
    // Even and odd voices take the random part with opposite signs, so they wander apart.
    if (flags & kRandom)
        h = 0.5f * h + ((j & 1) == 0 ? rnd : -rnd);
    // The base time is the shortest point of the sweep, not its middle. For the first voice, time
    // 336 and dep 50 move between 336 and 386 samples. Each further voice sits 13 % later, and the
    // clamp leaves room for the cubic read's neighbours.
    return clampLanes(time * (1.0f + 0.13f * float(j)) + dep * 0.5f * (h + 1.0f) + offset, 1.0f, float(lineA.mask - 3));
}

void Chorus::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // The values from control() hold for a whole chunk. The arrays below have room for kChunk
    // samples plus 4, so n must not be larger than kChunk.
    if (sampleCount % kChunk == 0)
        control(params, time);
    constexpr int kPad = kChunk + 4;
    const TypeProfile& tp = kType[type];
    const float ms15 = 0.0015f * sampleRate;
    const float top = float(lineA.mask - 3);
    // The line each voice's right side reads.
    const DelayLine& rightLine = tp.monoInput && !tp.pitchMode ? lineA : lineB;
    // Pitch mode reads one position per side and derives its further voices from those two.
    const int reads = tp.pitchMode ? 1 : voices;

    // Everything the input and the sweeps decide, sample by sample: the bands,
    // the ramps, the followers, each voice's read positions, the hiss and the
    // wobbled width.
    float low[2][kPad] = {}, high[2][kPad], fbs[kPad], ws[kPad] = {}, drys[kPad], wets[kPad], hissAdd[2][kPad];
    float pos[3][2][kPad] = {};
    double wobbles[kPad + 1];
    for (int i = 0; i < n; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        high[0][i] = inL;
        high[1][i] = inR;
        if (lowKeep) {
            split[0].split(inL, low[0][i], high[0][i]);
            split[1].split(inR, low[1][i], high[1][i]);
        }
        // Each ramp advances once per sample here, whether or not its value is used, so the glides
        // keep their timing.
        fbs[i] = feedback.advance();
        const float t = baseTime.advance();
        const float dep = depth.advance();
        const float w = width.advance();
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= std::floor(lfoPhase);

        float pump = 1.0f;
        // Scales the sweep by the input level: full depth from an envelope of 0.25, and none in
        // silence.
        if (flags & kPumped) {
            follow(pumpEnv, 0.5f * (inL + inR), pumpAttack, pumpRelease);
            pump = std::min(4.0f * pumpEnv, 1.0f);
        }
        // Flutter and drift are in units of 1.5 ms. Their generators move only while the amount is
        // above 0.
        float fl = 0.0f, dr = 0.0f, rnd = 0.0f;
        if (flutterAmount > 0.0f)
            fl = flutterAmount
                * (0.6f * float(sinCycles(13.7 * lfoPhase)) + 0.4f * flutter.advance(11.0 / double(sampleRate)));
        if (driftAmount > 0.0f)
            dr = 2.5f * driftAmount * drift.advance(0.4 / double(sampleRate));
        if (flags & kRandom)
            rnd = 0.8f * random.advance(1.5 * lfoStep);

        if (tp.pitchMode) {
            const float s = float(sinCycles(lfoPhase));
            // The sides get opposite sweeps and opposite drift, and the right a base delay 1.37
            // times longer, so the two reads differ even before they are pitched.
            pos[0][0][i] = std::clamp(t + dep / 2.0f * (1.0f + s) + (fl + dr) * ms15, 1.0f, top);
            pos[0][1][i] = std::clamp(1.37f * t + dep / 2.0f * (1.0f - s) + (fl - dr) * ms15, 1.0f, top);
        } else {
            const float offset = (fl + dr) * ms15;
            const double psi = (flags & kLocked) ? lfoPhase : lfoPhase + rightOffset;
            for (int j = 0; j < voices; ++j) {
                const Lanes d = tapPosition(j, lfoPhase, psi, t, dep * pump, offset, rnd);
                pos[j][0][i] = d[0];
                pos[j][1][i] = d[1];
            }
        }
        // The hiss follows the signal: full from an envelope of 0.1 and gone in silence. hissAdd
        // stays unset otherwise, so the loop below must test the same condition.
        if (hissAmount > 0.0f) {
            follow(hissEnv, 0.5f * (high[0][i] + high[1][i]), hissAttack, hissRelease);
            const float level = hissAmount * std::min(10.0f * hissEnv, 1.0f);
            hissAdd[0][i] = level * hissRng.bipolar();
            hissAdd[1][i] = level * hissRng.bipolar();
        }
        if (tp.widthWobble) {
            // A full swing takes about 14 seconds.
            wobblePhase += 0.07 / double(sampleRate);
            if (wobblePhase >= 1.0)
                wobblePhase -= 1.0;
            wobbles[i] = wobblePhase;
        }
        ws[i] = w;
        drys[i] = dryGain.advance();
        wets[i] = wetGain.advance();
    }

    // The width's slow swing, two samples at a time.
    if (tp.widthWobble) {
        // For an odd n the last pair reads one entry too far; this copy gives it a defined phase.
        wobbles[n] = wobbles[n - 1];
        for (int i = 0; i < n; i += 2) {
            const DoublePair s = sinCycles(DoublePair{wobbles[i], wobbles[i + 1]});
            // The width moves between half and all of its set value.
            ws[i] *= 0.75f + 0.25f * float(s[0]);
            ws[i + 1] *= 0.75f + 0.25f * float(s[1]);
        }
    }

    // Each sample reads after its own write: when every position is beyond the
    // chunk, no read sees the chunk's writes and DelayLine::cubic's arithmetic
    // runs on four samples per lane vector ahead of the loop.
    bool ahead = true;
    // For n = 32 each position must be at least 33. A single shorter one sends the whole chunk to
    // the per-sample reads.
    for (int j = 0; j < reads; ++j)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ahead = ahead && pos[j][ch][i] >= float(n + 1);
    float taps[3][2][kPad];
    if (ahead) {
        const int m = lineA.mask;
        for (int j = 0; j < reads; ++j)
            for (int ch = 0; ch < 2; ++ch) {
                const DelayLine& line = ch == 0 ? lineA : rightLine;
                const float* buffer = line.buffer.data();
                // The slot from which sample i's read counts back. The lines have not been written
                // yet, so writePos still stands at the chunk's start.
                const int w = line.writePos + 1;
                // The last group may run up to three samples past n. The padding takes those
                // results and nobody reads them.
                for (int i = 0; i < n; i += 4) {
                    Lanes p;
                    std::memcpy(&p, pos[j][ch] + i, sizeof(Lanes));
                    // Truncation equals floor here because the positions are positive, so t lies
                    // in 0 .. 1.
                    const LaneBits k = __builtin_convertvector(p, LaneBits);
                    const Lanes t = p - __builtin_convertvector(k, Lanes);
                    Lanes s[4];
                    for (int d = 0; d < 4; ++d)
                        s[d] = Lanes{buffer[size_t((w + i - k[0] - d) & m)], buffer[size_t((w + i + 1 - k[1] - d) & m)],
                                     buffer[size_t((w + i + 2 - k[2] - d) & m)],
                                     buffer[size_t((w + i + 3 - k[3] - d) & m)]};
                    // Cubic interpolation between s[1] and s[2]: t = 0 gives exactly s[1]. It must
                    // stay equal to the per-sample read, or the sound would change with the path
                    // taken.
                    const Lanes r = s[1]
                        + t
                            * (0.5f * (s[2] - s[0])
                               + t
                                   * (s[0] - 2.5f * s[1] + 2.0f * s[2] - 0.5f * s[3]
                                      + t * (0.5f * (s[3] - s[0]) + 1.5f * (s[1] - s[2]))));
                    std::memcpy(taps[j][ch] + i, &r, sizeof(Lanes));
                }
            }
    }

    // The loop through the lines, sample by sample.
    const float g2 = 2.0f * grit + 1.0f;
    // Working copies of the filter state; they go back to colourState after the loop, so an early
    // exit would lose them.
    Lanes colour1 = colourState[0], colour2 = colourState[1];
    float out[2][kPad];
    for (int i = 0; i < n; ++i) {
        const float hL = high[0][i], hR = high[1][i];
        const float fb = fbs[i];
        if (tp.monoInput) {
            // The feedback is the wet pair of the sample before, bent by tanhP so that the lines
            // take in a bounded amount. With a mono input only the left one returns, and both
            // lines store the same signal.
            const float x = flush(0.5f * (hL + hR) + fb * tanhP(fbL));
            lineA.write(x);
            lineB.write(x);
        } else {
            const Lanes x = flushBelow(Lanes{hL, hR, 0.0f, 0.0f} + fb * tanhP(Lanes{fbL, fbR, 0.0f, 0.0f}), 1e-20f);
            lineA.write(x[0]);
            lineB.write(x[1]);
        }
        // Called after the writes above. In the per-sample case that order matters, as a short
        // position may reach the sample just stored.
        auto tap = [&](int j) {
            return ahead ? Lanes{taps[j][0][i], taps[j][1][i], 0.0f, 0.0f}
                         : cubicPair(lineA, rightLine, Lanes{pos[j][0][i], pos[j][1][i], 0.0f, 0.0f});
        };

        float wetL, wetR;
        if (tp.pitchMode) {
            const Lanes ab = tap(0);
            const float a = ab[0];
            const float b = ab[1];
            // The left goes up and the right down. With a second voice each side also takes the
            // other side's read at twice the detune: -2c on the left, +2c on the right.
            wetL = pitch[0].process(a, ratio[0]);
            wetR = pitch[1].process(b, ratio[1]);
            if (voices >= 2) {
                wetL = 0.7f * (wetL + pitch[2].process(b, ratio[3]));
                wetR = 0.7f * (wetR + pitch[3].process(a, ratio[2]));
            }
        } else {
            Lanes sum = {};
            for (int j = 0; j < voices; ++j)
                sum += tp.weightedVoices ? Lanes{kTrioPan[0][j], kTrioPan[1][j], 0.0f, 0.0f} * tap(j) : tap(j);
            const Lanes both = voiceNorm * sum;
            wetL = both[0];
            // The right as the exact negative of the left: the wet signal then has no mid part and
            // cancels when the output is summed to mono.
            wetR = tp.monoInput && (flags & kAntiPhase) ? -wetL : both[1];
            if (detuneMix > 0.0f) {
                // The pitch lines are fed only while the detune is on; the normalised copy lies up
                // on the left and down on the right.
                wetL = detuneNorm * (wetL + detuneMix * pitch[0].process(wetL, ratio[0]));
                wetR = detuneNorm * (wetR + detuneMix * pitch[1].process(wetR, ratio[1]));
            }
        }

        colour1 = flushBelow(colour1 + colourCoef * (Lanes{wetL, wetR, 0.0f, 0.0f} - colour1), 1e-20f);
        // A second pass with the same coefficient makes the slope twice as steep as one stage.
        colour2 = flushBelow(colour2 + colourCoef * (colour1 - colour2), 1e-20f);
        Lanes wet = colour2;
        // The slope at zero is 1 + grit, the figure loopGain() counts on; a change here must be
        // carried over there. With grit 0.3 the output levels off at 1.3 / 1.6, about 0.81.
        if (grit > 0.0f)
            wet = (1.0f + grit) * tanhP(g2 * wet) / g2;
        wetL = wet[0];
        wetR = wet[1];
        if (hissAmount > 0.0f) {
            wetL += hissAdd[0][i];
            wetR += hissAdd[1][i];
        }
        // Taken after the hiss but before the flip, so the flip changes how wet and dry combine
        // and leaves the loop as it is.
        fbL = wetL;
        fbR = wetR;
        if (flags & kWetFlip) {
            wetL = -wetL;
            wetR = -wetR;
        }
        out[0][i] = wetL;
        out[1][i] = wetR;
    }
    colourState[0] = colour1;
    colourState[1] = colour2;

    for (int i = 0; i < n; ++i) {
        const float wetL = out[0][i], wetR = out[1][i];
        const float mid = (wetL + wetR) / 2.0f;
        // Only the difference between the sides is scaled: 0 gives mono and 1 leaves both as they
        // were.
        const float side = (wetL - wetR) / 2.0f * ws[i];
        // The lows below the split are added at full level, outside the mix and the width.
        left[i] = low[0][i] + high[0][i] * drys[i] + (mid + side) * wets[i];
        right[i] = low[1][i] + high[1][i] * drys[i] + (mid - side) * wets[i];
    }
}

} // namespace chorus

const KindDesc& ChorusDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Chorus;
        const char* const types[8] = {"Vintage", "June", "Pedal", "Trio", "Ensemble", "Micro", "Wow", "Dark"};
        // One row per type and eight names per row, in the order of the kVoice rows that they
        // label.
        const std::vector<std::string> characters[8] = {
            {"Classic", "Slow", "Fast", "Deep", "Wide 106", "Locked", "Thick", "Hiss"},
            {"I", "II", "I Plus II", "Manual", "Aged", "Clean", "Wide 106", "Deep"},
            {"Chorus", "Vibrato", "Grit", "Slow Amp", "Fast Amp", "Wet Flip", "Warm", "Thin"},
            {"Preset", "Manual", "Enhance", "Sides", "Centre", "Syrup", "Rack 86", "Glassy"},
            {"String Ens", "Synth Ens", "Choir", "Random", "Dark Wine", "Brass", "Slow Tide", "Phase Wide"},
            {"Studio I", "Studio II", "Wander", "Dual Mono", "Layers", "Tape Head", "Chorale", "Subtle"},
            {"Cassette", "Vinyl 33", "Vinyl 45", "Dictaphone", "Pro Reel", "Dying Deck", "Underwater", "Breeze"},
            {"Standard", "Double", "Murk", "Pumped", "Hissy", "Cheap", "Slap Wide", "Regen Box"},
        };
        for (int t = 0; t < 8; ++t)
            d.types.push_back(TypeDesc{types[t], "", characters[t]});
        KnobDesc* k = d.knobs.data();
        // The index is the contract with control(), which reads the smoothed values by these
        // numbers.
        k[0] = knob("Rate", "How fast the chorus moves. Slow = gentle shimmer, fast = vibrato.", "Hz", 0.02f, 20, 0.6f,
                    0.229905f);
        k[1] = knob("Depth", "How far it moves. Above about 60 it gets extreme.", "", 0, 100, 40);
        k[2] = knob("Fdbk", "Feeds the chorus back into itself. Up = more resonant and metallic.", "", 0, 100, 0);
        k[3] = knob("Mix", "Dry against chorus. 50 is the classic blend.", "%", 0, 100, 50);
        k[4] = knob("Time", "The base delay. Short = tight and shimmery, long = slow and seasick.", "ms", 0.5f, 40, 7,
                    0.384122f);
        k[5] = knob("Detune", "A small pitch shift, 0 to 50 cents, left up and right down.", "ct", 0, 50, 0);
        k[6] = knob("Width", "Stereo width of the chorus.", "", 0, 100, 50);
        k[7] = knob("Flutter", "A fast second wobble on top.", "", 0, 100, 0);
        k[8] = knob("Drift", "A slow random wander, like old analog gear.", "", 0, 100, 0);
        k[9] = knob("Colour", "Down = darker with analog-chip grit, up = brighter and cleaner.", "", 0, 100, 50, 1.0f,
                    true);
        k[10] = knob("Low Keep", "Lows below this point skip the chorus.", "Hz", 20, 1000, 20, 0.343139f);
        k[11] = knob("Phase", "How far the right side's sweep is offset from the left.", "deg", 0, 180, 90);
        // The first pill makes control() derive the rate from the tempo; the second widens the
        // stereo image.
        d.pillNames = {"Sync", "Wide", ""};
        d.menuNames = {"Character", "Motion"};
        d.menu2Options = {"Type", "Triangle", "Sine", "Soft"};
        d.hasBack = true;
        d.sync = SyncInfo{.pill = 0, .invertedRate = true};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Chorus};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* ChorusVariant(int /*type*/)
{
    // No type renames a knob, so there is no record to hand out.
    return nullptr;
}

std::unique_ptr<Effect> makeChorus()
{
    return std::make_unique<chorus::Chorus>();
}

} // namespace vtl::fx
