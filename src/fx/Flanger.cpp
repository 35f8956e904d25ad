/*
 * Mixes a stereo signal with copies of itself read from two short, modulated delay lines with
 * feedback. Once per control chunk, control turns the smoothed knobs and the chosen voice into
 * ramp targets and settings. The run method then works in stages over arrays: band split, sweep,
 * read positions, feedback loop, mix. Where every read lands before the samples being written,
 * reads and writes are done in groups of four around the loop; otherwise each sample reads and
 * then writes. StepGenerator and endlessTaps supply the stepped and endless sweeps. The lines must
 * be allocated by prepareFx before run reads them.
 */
#include "fx/Flanger.h"

#include "core/FastExpLog.h"
#include "core/HostTime.h"
#include "core/Numeric.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"
#include "fx/SyncNotes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <utility>

namespace vtl::fx {

using b::knob;

namespace flanger {

// The same order as the types in FlangerDesc and the blocks of eight rows in kVoice.
enum Type { kJet = 0, kBbd = 1, kEndless = 2, kEnvelope = 3, kStep = 4 };
// The same order as menu2Options in FlangerDesc.
enum Route { kNormal = 0, kCross = 1, kMonoSum = 2, kWide = 3 };

// Bits of Voice::flags. The table writes them as plain numbers: 0x88 is kInvertFollower together
// with kSquare.
enum Flag : unsigned {
    kFall = 0x1,
    kHelix = 0x2,
    kFastRight = 0x4,
    kInvertFollower = 0x8,
    kSnap = 0x10,
    kSwell = 0x20,
    kHold = 0x40,
    kSquare = 0x80,
    kOpposite = 0x100,
    kSquash = 0x200,
    kSwap = 0x400,
};

// How one character scales and switches its type.
struct Voice {
    // Mul fields scale a setting and Add fields shift it. The result is clamped in control, except
    // for the rate.
    float rateMul, depthMul, manualMul;
    float feedbackAdd, dampingAdd, driveAdd;
    float widthMul, spreadAdd;
    unsigned flags;
    // Picks the case in StepGenerator::advance, and at 7 also the long glide set up in control.
    int stepPattern;
};

// Indexed type * 8 + character.
constexpr Voice kVoice[40] = {
    // Jet
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {1.3f, 0.7f, 0.7f, 0.05f, 0.1f, 0, 0.9f, 0, 0, 0},
    {0.6f, 1.5f, 1.3f, 0.1f, 0, 0, 1, 0, 0, 0},
    {1, 1, 1.2f, -0.35f, 0.1f, 0, 1, 0, 0, 0},
    {1, 1, 0.8f, 0.3f, 0, 0.5f, 1, 0, 0, 0},
    {0.5f, 1.2f, 1.8f, 0.1f, 0.2f, 0, 1, 0, 0, 0},
    {1.2f, 0.8f, 0.4f, 0.05f, -0.1f, 0, 1, 0, 0, 0},
    {1, 1, 1, 0.1f, 0, 0, 1.4f, 0.5f, 0x100, 0},
    // BBD
    {1, 1, 1, 0, 0.3f, 0.1f, 1, 0, 0, 0},
    {0.8f, 1.2f, 1.1f, 0.1f, 0.2f, 0.05f, 1.2f, 0.25f, 0, 0},
    {1, 1, 1.2f, 0, 0.6f, 0.1f, 1, 0, 0, 0},
    {1, 1, 1, 0.05f, 0.3f, 0.2f, 1, 0, 0x200, 0},
    {1, 1, 1, 0.1f, 0.3f, 0.1f, 1.3f, 0.4f, 0x400, 0},
    {1.2f, 0.8f, 0.5f, 0, 0.2f, 0.1f, 1, 0, 0, 0},
    {0.7f, 1.2f, 2, 0, 0.4f, 0.1f, 1, 0, 0, 0},
    {1, 1, 1, 0.2f, 0.3f, 0.7f, 1, 0, 0, 0},
    // Endless
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x1, 0},
    {1, 1.5f, 1.2f, 0.1f, 0, 0, 1, 0, 0, 0},
    {1, 1.5f, 1.2f, 0.1f, 0, 0, 1, 0, 0x1, 0},
    {1, 1, 1, 0, 0, 0, 1.3f, 0, 0x2, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x4, 0},
    {0.7f, 1, 1, -0.15f, 0.2f, 0, 1, 0, 0, 0},
    {1.2f, 0.5f, 0.7f, 0.05f, 0, 0, 1, 0, 0, 0},
    // Envelope
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x8, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x10, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x20, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x88, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0x40, 0},
    {1, 1, 1, 0, 0, 0, 1.4f, 0.5f, 0x100, 0},
    {1, 1.6f, 1.2f, 0.1f, 0, 0, 1, 0, 0, 0},
    // Step
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 1},
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 2},
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 3},
    {2, 1, 1, 0, 0, 0, 1, 0, 0, 4},
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 5},
    {1, 1.5f, 1, 0, 0, 0, 1.3f, 0.5f, 0, 6},
    {1, 1, 1, 0, 0, 0, 1, 0, 0, 7},
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Zeros in p[0..3], past a run's last sample up to its last group of four.
inline void zeroFour(float* p) noexcept
{
    // Groups of four can reach three samples past n. The kPad arrays keep four spare slots, so
    // this write fits even at n = kChunk.
    const Lanes zero = {};
    __builtin_memcpy(p, &zero, sizeof zero);
}

// flushBelow(v, 1e-20f) for lanes 0 and 1 carrying the channels (2 and 3
// zero). The test is a branch, rarely taken: the value does not wait for a
// mask.
inline Lanes flushTested(Lanes v) noexcept
{
    using Words = int64_t __attribute__((vector_size(16)));
    // With the sign bit cleared, the bits of floats order as integers the way their magnitudes do,
    // so an integer compare finds the tiny ones.
    const LaneBits tiny = (reinterpret_cast<LaneBits>(v) & 0x7fffffff) < std::bit_cast<int32_t>(1e-20f);
    // Word 0 spans lanes 0 and 1. Word 1 has to stay out of the test: its zero lanes always count
    // as tiny and would take the branch on every sample.
    if (__builtin_expect(reinterpret_cast<Words>(tiny)[0] != 0, 0))
        return flushBelow(v, 1e-20f);
    return v;
}

// What the lines' outputs y0, y1 feed back by the route and the swap, in r0, r1;
// floats or lanes of samples alike.
template <typename T>
inline void routeBack(int route, bool swap, T y0, T y1, T& r0, T& r1) noexcept
{
    // Swap is applied after the route, so kCross with swap is straight again, and for kMonoSum
    // swap changes nothing.
    switch (route) {
    case kCross: r0 = y1, r1 = y0; break;
    case kMonoSum: r0 = r1 = (y0 + y1) / 2.0f; break;
    case kWide: r0 = y0, r1 = -y1; break;
    default: r0 = y0, r1 = y1; break;
    }
    if (swap)
        std::swap(r0, r1);
}

// The LFO's waveform at phase p: triangle, sine and ramp blended by shape 0..1.
inline float morph(double p, float shape) noexcept
{
    // Shape 0.5 is the pure sine, and each half of the range is its own blend: 0.25 is halfway
    // from triangle to sine, 0.75 halfway from sine to ramp.
    const float q = float(p);
    const float tri = triangle(p);
    if (shape == 0.0f)
        return tri; // tri + (sine - tri) * 0, without the sine
    const float sine = float(sinCycles(p));
    if (shape < 0.5f)
        return tri + (sine - tri) * 2.0f * shape;
    const float ramp = 2.0f * q - 1.0f;
    return sine + (ramp - sine) * 2.0f * (shape - 0.5f);
}

class Flanger final : public FxBase {
public:
    // Asking for the description here builds its static tables, with their allocations, before
    // processing reads them through plain().
    Flanger()
    {
        (void)FlangerDesc();
        for (Wander& w : drift) {
            w.rng.seed(11);
            w.phase = 1.0;
        }
    }

    Kind kind() const override { return Kind::Flanger; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void control(const Params& params, const HostTime& time);
    // The knob's plain value, worked out again only when its smoothed value moves.
    float plain(int knob) noexcept
    {
        const KnobDesc& d = FlangerDesc().knobs[size_t(knob)];
        return plainOf[size_t(knob)].get(smoother.smoothed[size_t(knob)], [&d](float v) { return d.toPlain(v); });
    }
    // The line's sample `ms` behind the current input.
    float read(const DelayLine& line, float ms) const noexcept
    {
        // The cubic at position p returns the sample p + 1 back, hence the minus one: 2 ms at 48
        // kHz is 96 samples, position 95. The upper limit keeps the oldest of the four neighbours,
        // three slots further back, inside the ring.
        return line.cubic(std::clamp(ms * sampleRate / 1000.0f - 1.0f, 1.0f, float(line.mask - 3)));
    }

    KnobSmoother smoother;
    std::array<Memo<float>, kNumKnobs> plainOf;
    // The control path's costly pure functions, by their arguments.
    Memo<float> dampingOf, dampCoefOf;
    Memo<float, double> glideOf;
    DelayLine line[2];
    Crossover split[2];
    bool lowCut = false;
    Ramp dryGain, wetGain, feedback, manual, depth, width;
    double lfoPhase = 0.0, lfoStep = 0.0;
    flanger::StepGenerator steps;
    // 0.5 maps to a sweep of 0, so the Step type starts from the manual delay.
    float glided[2] = {0.5f, 0.5f};
    float glideCoef = 1.0f;
    Rng hissRng{29};
    Wander drift[2];
    float envLevel = 0.0f, envAttack = 0.0f, envRelease = 0.0f;
    float compLevel = 0.0f, compAttack = 0.0f, compRelease = 0.0f;
    // Per channel in lanes 0 and 1: the damping one-pole and the DC blocker
    // (pole 0.995) on its output, input and output memories.
    Lanes damp = {}, dcIn = {}, dcOut = {};
    float dampCoef = 1.0f;

    int type = kJet;
    int route = kNormal;
    unsigned flags = 0;
    int stepPattern = 0;
    float shape = 0.0f, spread = 0.0f, drive = 0.0f, bounce = 0.0f;
};

void Flanger::prepareFx()
{
    (void)FlangerDesc();
    // A 20 ms time constant, counted in ticks of 32 samples.
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.02f));
    // These two functions read sampleRate, which is not part of their memo key, so a value kept
    // from another rate would be wrong. The dampingOf memo depends on its argument alone and can
    // stay.
    dampCoefOf.forget();
    glideOf.forget();
    // 120 ms leaves headroom: the longest manual delay of 25 ms, swept up by the full 1.5 octaves,
    // is 70.7 ms before any drift.
    for (DelayLine& l : line)
        l.allocate(int(sampleRate * 0.12f) + 4);
    envAttack = timeCoef(sampleRate, 0.002f);
    envRelease = timeCoef(sampleRate, 0.12f);
    compAttack = timeCoef(sampleRate, 0.002f);
    compRelease = timeCoef(sampleRate, 0.15f);
}

void Flanger::resetFx()
{
    smoother.primed = false;
    for (DelayLine& l : line)
        l.clear();
    for (Crossover& c : split)
        for (b::BiquadF* s : {&c.low1, &c.low2, &c.high1, &c.high2})
            s->s1 = s->s2 = 0.0f;
    damp = dcIn = dcOut = Lanes{};
    envLevel = compLevel = 0.0f;
    for (Ramp* r : {&dryGain, &wetGain, &feedback, &manual, &depth, &width})
        r->unprime();
    lfoPhase = 0.0;
    steps.reset();
    glided[0] = glided[1] = 0.5f;
    // Fixed seeds make the noise repeat after every reset; the two drifts get different seeds so
    // that the channels wander apart.
    hissRng.seed(29);
    drift[0].reset(31);
    drift[1].reset(32);
}

void Flanger::control(const Params& params, const HostTime& time)
{
    // Comes first because everything below reads the smoothed values: k holds them as 0..1,
    // plain() converts them to the knob's own units.
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 4);
    // Envelope is type 3, so its character 4 is row 3 * 8 + 4 = 28. The clamps keep the index
    // inside the 40 rows.
    const Voice& v = kVoice[type * 8 + std::clamp(int(params.menu1), 0, 7)];
    flags = v.flags;
    stepPattern = v.stepPattern;

    // In sync the note sets the rate alone and the voice's rateMul is not applied.
    const double rate = params.pill1 ? syncRateHz(k[0], time.numerator, time.tempo) : double(plain(0) * v.rateMul);
    lfoStep = rate / double(sampleRate);

    if (type == kEnvelope) {
        // With both bits set, kSnap wins over kSwell.
        const float attack = (flags & kSnap) ? 0.0005f : (flags & kSwell) ? 0.15f : 0.008f;
        envAttack = timeCoef(sampleRate, attack);
        envRelease = timeCoef(sampleRate, flanger::envelopeReleaseMs(rate, flags & kHold) / 1000.0f);
    }
    // A step lasts one LFO cycle, so pattern 7 glides with a time constant of a quarter step: at 2
    // Hz a step is 0.5 s and the glide 0.125 s. The other patterns take 2 ms, enough to round off
    // the jump.
    const double glideSeconds = stepPattern == 7 ? 0.25 / std::max(rate, 0.05) : 0.002;
    glideCoef =
        glideOf.get(glideSeconds, [this](double s) { return float(1.0 - std::exp(-1.0 / (double(sampleRate) * s))); });

    manual.setTarget(std::clamp(plain(4) * v.manualMul, 0.1f, 25.0f));
    depth.setTarget(std::clamp(k[1] * v.depthMul, 0.0f, 1.0f));
    // The knob's centre is zero feedback. At 70 it gives 0.4, and a voice that adds 0.3 makes it
    // 0.7. The limit holds the feedback gain below 1 in either sign, and inverting after the clamp
    // keeps that limit.
    const float fb = std::clamp(v.feedbackAdd + (k[2] - 0.5f) * 2.0f, -0.97f, 0.97f);
    feedback.setTarget(params.pill2 ? -fb : fb);
    // Both gains are 1 at the centre and only one falls on either side: a mix of 75 gives dry 0.5
    // and wet 1.
    dryGain.setTarget(std::min((1.0f - k[3]) * 2.0f, 1.0f));
    wetGain.setTarget(std::min(k[3] * 2.0f, 1.0f));
    // The knob's 62.5 percent is a width of 1, which leaves the stereo image unchanged in the mix.
    width.setTarget(std::clamp(k[6] / 0.625f * v.widthMul, 0.0f, 3.0f));
    spread = std::clamp(k[5] + v.spreadAdd, 0.0f, 1.0f);

    // The cutoff runs exponentially from 22 kHz at 0 to 1.5 kHz at 1; a value of 0.1 gives about
    // 16.8 kHz. BBD then takes 45 percent of it.
    const float d = std::clamp(k[7] + v.dampingAdd, 0.0f, 1.0f);
    float cutoff = 1500.0f * dampingOf.get(d, [](float x) { return std::pow(14.666667f, 1.0f - x); });
    if (type == kBbd)
        cutoff *= 0.45f;
    // At low sample rates the open end of the range would pass the usable band; at 44.1 kHz the
    // limit is 19845 Hz.
    cutoff = std::min(cutoff, 0.45f * sampleRate);
    dampCoef = dampCoefOf.get(
        cutoff, [this](float hz) { return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / sampleRate); });

    shape = k[8];
    bounce = k[9];
    drive = std::clamp(k[10] + v.driveAdd, 0.0f, 1.0f);
    route = std::clamp(int(params.menu2), 0, 3);

    const float f = plain(11);
    // The knob's minimum of 20 Hz means off. The margin lets a smoothed value that is still
    // settling onto 20 count as off too.
    lowCut = f > 20.5f;
    if (lowCut)
        for (Crossover& x : split)
            x.setButterworth(double(f), double(sampleRate), double(std::sqrt(2.0f)));
}

void Flanger::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // Settings change only where a run begins on a multiple of kChunk, so a run must not reach
    // past the next multiple or it would step over a control tick.
    if (sampleCount % kChunk == 0)
        control(params, time);
    // The stage arrays below have this size, so n may not exceed kChunk.
    constexpr int kPad = kChunk + 4;
    const double driftStep = 3.0 / double(sampleRate);
    // Both lines are allocated to the same length, so one limit serves the two.
    const float top = float(line[0].mask - 3);
    const bool swept = type == kJet || type == kBbd;
    const bool endless = type == kEndless;
    // In cycles: full spread is half a cycle, and kOpposite adds another half. A spread of 0.5
    // with the flag gives 0.75.
    const double rightShift = 0.5 * double(spread) + ((flags & kOpposite) ? 0.5 : 0.0);

    // Everything the input and the sweep decide, sample by sample: the bands,
    // the ramps, the followers, the sweep (as the manual delay in ms and its
    // octaves) or the Endless taps, the bucket hiss.
    // Past n, up to the last group of four, the sweep's inputs are zeros.
    float low[2][kPad], high[2][kPad], fbs[kPad], ws[kPad], drys[kPad], wets[kPad];
    float mans[kPad], deps[kPad], octaves[2][kPad], hissAdd[2][kPad];
    for (float* p : {mans, deps, octaves[0], octaves[1]})
        zeroFour(p + n);
    flanger::EndlessTaps taps[2][kPad];
    feedback.fill(fbs, n);
    manual.fill(mans, n);
    depth.fill(deps, n);
    width.fill(ws, n);
    dryGain.fill(drys, n);
    wetGain.fill(wets, n);
    // Only the high band enters the lines and the dry/wet gains; the low band is added back at
    // full level in the mix. Without the split the whole input counts as high, and low is left
    // unfilled.
    if (lowCut) {
        for (int i = 0; i < n; ++i) {
            split[0].split(left[i], low[0][i], high[0][i]);
            split[1].split(right[i], low[1][i], high[1][i]);
        }
    } else {
        std::copy(left, left + n, high[0]);
        std::copy(right, right + n, high[1]);
    }

    // A triangle sweep alike on both sides with nothing added: the phases,
    // then the triangle and the octaves four samples at a time.
    const bool sameSides = swept && type != kBbd && !(bounce > 0.0f) && shape == 0.0f && rightShift == 0.0;
    if (sameSides) {
        double phases[kPad];
        // A zero phase gives a zero triangle in the unused lanes of the last group.
        for (int i = n; i < n + 4; ++i)
            phases[i] = 0.0;
        double phase = lfoPhase;
        for (int i = 0; i < n; ++i) {
            // The phase advances before it is used, as in the general loop, so moving from one
            // path to the other keeps the sweep continuous.
            phase += lfoStep;
            if (phase >= 1.0)
                phase -= std::floor(phase);
            phases[i] = phase;
        }
        lfoPhase = phase;
        for (int i = 0; i < n; i += 4) {
            const Lanes q = {float(phases[i]), float(phases[i + 1]), float(phases[i + 2]), float(phases[i + 3])};
            const Lanes tri = pick(q < 0.25f, 4.0f * q, pick(q < 0.75f, 2.0f - 4.0f * q, 4.0f * q - 4.0f));
            // The sweep's peak shortens the delay. At q = 0.25 the triangle is 1, so a depth of
            // 0.6 gives -0.9 octaves and a 2 ms manual delay becomes about 1.07 ms.
            const Lanes o = 0.0f - 1.5f * loadLanes(deps + i) * tri;
            std::memcpy(octaves[0] + i, &o, sizeof o);
        }
    }
    for (int i = 0; i < n && !sameSides; ++i) {
        const float man = mans[i];
        const float dep = deps[i];
        float hiss = 0.0f;
        if (type == kBbd) {
            // The hiss follows the input's level and is full from a level of 0.05 up; a level of
            // 0.01 gives a fifth of it, and silence lets it fade.
            follow(compLevel, 0.5f * (high[0][i] + high[1][i]), compAttack, compRelease);
            hiss = std::min(20.0f * compLevel, 1.0f);
        }
        // Runs for every type, including Envelope and Step, which do not read the phase.
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= std::floor(lfoPhase);

        float m[2] = {0.0f, 0.0f};
        if (swept) {
            m[0] = morph(lfoPhase, shape);
            // The right sweep's phase often equals the left's: the same bits give the same value.
            const double rightPhase = rightShift == 0.0 ? lfoPhase : frac(lfoPhase + rightShift);
            m[1] = std::bit_cast<uint64_t>(rightPhase) == std::bit_cast<uint64_t>(lfoPhase) ? m[0]
                                                                                            : morph(rightPhase, shape);
        } else if (type == kEnvelope) {
            // A level of 0.25 already gives the full sweep. With inversion and squaring both on, a
            // level of 0.1 becomes 0.4, then 0.6, then 0.36, and the sweep is -0.28. Squaring
            // before inverting would give another curve, so the order matters.
            follow(envLevel, 0.5f * (high[0][i] + high[1][i]), envAttack, envRelease);
            float v = std::clamp(4.0f * envLevel, 0.0f, 1.0f);
            if (flags & kInvertFollower)
                v = 1.0f - v;
            if (flags & kSquare)
                v = v * v;
            m[0] = 2.0f * v - 1.0f;
            m[1] = (flags & kOpposite) ? 1.0f - 2.0f * v : m[0];
        } else if (type == kStep) {
            steps.advance(lfoStep, stepPattern);
            const float target = (flags & kOpposite) ? 1.0f - steps.value : steps.value;
            // One-pole glides toward the step's value, so the read position slides rather than
            // jumps.
            glided[0] += glideCoef * (steps.value - glided[0]);
            glided[1] += glideCoef * (target - glided[1]);
            m[0] = 2.0f * glided[0] - 1.0f;
            // Spread scales the right sweep: 0 leaves it alike, 0.5 holds it at the centre, 1
            // mirrors it.
            m[1] = (2.0f * glided[1] - 1.0f) * (1.0f - 2.0f * spread);
        }

        float offset[2] = {0.0f, 0.0f};
        // Drift is added in octaves, so the wobble stays in proportion to the delay.
        if (bounce > 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                offset[ch] = bounce * drift[ch].advance(driftStep) * 0.4f;
        if (endless) {
            for (int ch = 0; ch < 2; ++ch)
                taps[ch][i] = flanger::endlessTaps(lfoPhase, ch == 1, flags, spread, dep, man, offset[ch]);
        } else {
            octaves[0][i] = offset[0] - 1.5f * dep * m[0];
            octaves[1][i] = offset[1] - 1.5f * dep * m[1];
        }
        if (type == kBbd) {
            // Both numbers are drawn for every BBD sample, even when the hiss is zero, so the
            // noise sequence does not depend on the level.
            const float n0 = hissRng.bipolar();
            const float n1 = hissRng.bipolar();
            hissAdd[0][i] = n0 * 1.5e-5f * hiss;
            hissAdd[1][i] = n1 * 1.5e-5f * hiss;
        }
    }

    // The manual delay times 2^octaves in ms to read positions, four samples
    // at a time; the chunk's reads come before its writes when every position
    // is at least the chunk long.
    float pos[2][kPad];
    // Endless has two delays per channel, which the single position array cannot hold, so it
    // always takes the sample-by-sample path.
    bool ahead = !endless;
    if (!endless) {
        // With k the whole part of its position, sample i reads no slot newer than w + i - k. For
        // k >= n and i <= n - 1 that is at most w - 1, so no read needs a write from this run. A
        // run of 32 samples therefore needs delays of at least 33 samples, about 0.69 ms at 48
        // kHz.
        const float least = float(n);
        LaneBits far = {-1, -1, -1, -1};
        for (int ch = 0; ch < (sameSides ? 1 : 2); ++ch)
            for (int i = 0; i < n; i += 4) {
                const Lanes ms = loadLanes(mans + i) * exp2Lanes(loadLanes(octaves[ch] + i));
                const Lanes p = clampLanes(ms * sampleRate / 1000.0f - 1.0f, 1.0f, top);
                std::memcpy(pos[ch] + i, &p, sizeof(Lanes));
                // In the last group the padded lanes come out at position 1 and would fail the
                // test, so only its real samples are checked.
                if (i + 4 <= n)
                    far &= p >= least;
                else
                    for (int j = i; j < n; ++j)
                        ahead = ahead && p[j - i] >= least;
            }
        ahead = ahead && (far[0] & far[1] & far[2] & far[3]) != 0;
        if (sameSides)
            std::copy(pos[0], pos[0] + kPad, pos[1]);
    }
    float reads[2][kPad];
    if (ahead) {
        // DelayLine::cubic at each sample's own position, four samples in
        // lanes: each sample's four neighbours in one span, turned to columns.
        // Four samples of one whole delay read seven slots in a row: then
        // each column is one load.
        const uint32_t m = uint32_t(line[0].mask);
        for (int ch = 0; ch < 2; ++ch) {
            const uint32_t w = uint32_t(line[ch].writePos);
            const float* ring = line[ch].buffer.data();
            for (int i = 0; i < n; i += 4) {
                const Lanes p = loadLanes(pos[ch] + i);
                const LaneBits k = __builtin_convertvector(p, LaneBits);
                const Lanes t = p - __builtin_convertvector(k, Lanes);
                // Unsigned arithmetic may wrap below zero here; masking still gives the right slot
                // because the ring's length is a power of two.
                const uint32_t first = (w + uint32_t(i) - uint32_t(k[0]) - 3u) & m;
                const LaneBits same = k == __builtin_shufflevector(k, k, 0, 0, 0, 0);
                Lanes s[4];
                // The second condition makes sure that the last of the seven slots, first + 6,
                // lies before the ring's end, as plain loads do not wrap.
                if ((same[1] & same[2] & same[3]) != 0 && first + 6 <= m) {
                    for (int d = 0; d < 4; ++d)
                        s[d] = loadLanes(ring + first + d);
                } else {
                    for (int j = 0; j < 4; ++j)
                        s[j] = ringSpan(line[ch], (w + uint32_t(i + j) - uint32_t(k[j]) - 3u) & m);
                    transpose(s);
                }
                // s[d]: ago(k + 3 - d)
                const Lanes s0 = s[3], s1 = s[2], s2 = s[1], s3 = s[0];
                // A Catmull-Rom cubic between s1 and s2: at t = 0 it returns s1, at t = 1 it
                // returns s2.
                const Lanes r = s1
                    + t
                        * (0.5f * (s2 - s0)
                           + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
                std::memcpy(reads[ch] + i, &r, sizeof(Lanes));
            }
        }
    }

    // The loop through the lines, sample by sample; the settings in locals,
    // which the lines' writes cannot touch. With the reads ahead, the loop
    // keeps the lines' outputs and the writes follow it, four samples at a time.
    // The damping one-pole takes its input in one multiply and one add
    // (damp wet + keep state, keep = 1 - damp); the DC blocker, which decays
    // slowly, is flushed once a control chunk.
    const float driveNow = drive, driveGain = 1.0f + 6.0f * drive, dampNow = dampCoef, keepNow = 1.0f - dampCoef;
    const bool bbd = type == kBbd, squash = (flags & kSquash) != 0, swap = (flags & kSwap) != 0;
    const int routeNow = route;
    Lanes dampState = damp, dcX = dcIn, dcY = dcOut;
    float damped[2][kPad], outs[2][kPad];
    // Lean: the reads ahead and no hiss, drive or squash, so no test a sample.
    auto through = [&](auto leanness) {
        constexpr bool lean = decltype(leanness)::value;
        for (int i = 0; i < n; ++i) {
            Lanes wet = {};
            // When the reads were not done ahead, a delay can reach samples written earlier in
            // this same run, so reading, processing and writing have to alternate sample by
            // sample.
            if (lean || ahead) {
                wet = Lanes{reads[0][i], reads[1][i], 0.0f, 0.0f};
            } else if (endless) {
                for (int ch = 0; ch < 2; ++ch) {
                    const flanger::EndlessTaps& t = taps[ch][i];
                    wet[ch] = t.weightA * read(line[ch], t.delayA) + t.weightB * read(line[ch], t.delayB);
                }
            } else {
                wet = cubicPair(line[0], line[1], Lanes{pos[0][i], pos[1][i], 0.0f, 0.0f});
            }
            if (!lean && bbd)
                wet += Lanes{hissAdd[0][i], hissAdd[1][i], 0.0f, 0.0f};

            dampState = flushTested(dampNow * wet + keepNow * dampState);
            Lanes x = dampState;
            // The boost ahead of the curve is divided out after it, so the output's ceiling falls
            // as drive rises: drive 0.5 gives a gain of 4.
            if (!lean && driveNow > 0.0f)
                x = tanhP(driveGain * x) / driveGain;
            if (!lean && squash)
                x = 0.5f * tanhP(2.0f * x);
            // Only the difference from the previous input enters, so a constant offset dies away
            // instead of building up through the feedback.
            const Lanes y = (x - dcX) + 0.995f * dcY;
            dcX = x;
            dcY = y;
            if (lean || ahead) {
                outs[0][i] = y[0];
                outs[1][i] = y[1];
            } else {
                float r[2];
                flanger::routeBack(routeNow, swap, y[0], y[1], r[0], r[1]);
                // The input is added outside tanhP, so only the feedback is bounded by the curve.
                // Tiny results are written as 0, which keeps denormals from circulating in the
                // lines.
                const Lanes back = flushBelow(
                    Lanes{high[0][i], high[1][i], 0.0f, 0.0f} + fbs[i] * tanhP(Lanes{r[0], r[1], 0.0f, 0.0f}), 1e-20f);
                line[0].write(back[0]);
                line[1].write(back[1]);
            }
            // The output takes the damped signal from before drive, squash and the DC blocker.
            // Those three are heard only through what the lines feed back.
            damped[0][i] = dampState[0];
            damped[1][i] = dampState[1];
        }
    };
    // The template argument removes the per-sample tests from the common case; both versions
    // compute the same samples for these settings.
    if (ahead && !bbd && !(driveNow > 0.0f) && !squash)
        through(std::true_type{});
    else
        through(std::false_type{});
    damp = dampState;
    // At the control chunk's end only: the same samples for any host block.
    const bool chunkEnd = (sampleCount + uint64_t(n)) % kChunk == 0;
    dcIn = chunkEnd ? flushBelow(dcX, 1e-20f) : dcX;
    dcOut = chunkEnd ? flushBelow(dcY, 1e-20f) : dcY;
    if (ahead) {
        // The groups below read up to three slots past n, which the loop and the band split left
        // unset.
        for (float* p : {outs[0], outs[1], high[0], high[1], fbs})
            zeroFour(p + n);
        float backs[2][kPad];
        for (int i = 0; i < n; i += 4) {
            Lanes r[2];
            flanger::routeBack(routeNow, swap, loadLanes(outs[0] + i), loadLanes(outs[1] + i), r[0], r[1]);
            const Lanes g = loadLanes(fbs + i);
            for (int ch = 0; ch < 2; ++ch) {
                const Lanes back = flushBelow(loadLanes(high[ch] + i) + g * tanhP(r[ch]), 1e-20f);
                std::memcpy(backs[ch] + i, &back, sizeof back);
            }
        }
        // Only now may the ring change, since the reads above relied on its old content; writeSpan
        // takes just the n real samples and leaves out the padding.
        for (DelayLine& l : line)
            l.writeSpan(backs[&l - line], n);
    }

    // The mix, four samples at a time, then the rest.
    const auto mix = [&](auto d0, auto d1, auto w, auto dry, auto wet, auto h0, auto h1, auto l0, auto l1, auto& outL,
                         auto& outR) {
        // At w = 1, mid + side is the left sample again and mid - side the right. At w = 0 both
        // outputs get the mono sum, and above 1 the difference is exaggerated.
        const auto mid = (d0 + d1) / 2.0f;
        const auto side = w * (d0 - d1) / 2.0f;
        outL = l0 + dry * h0 + wet * (mid + side);
        outR = l1 + dry * h1 + wet * (mid - side);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const Lanes zero = {};
        Lanes outL, outR;
        mix(loadLanes(damped[0] + i), loadLanes(damped[1] + i), loadLanes(ws + i), loadLanes(drys + i),
            loadLanes(wets + i), loadLanes(high[0] + i), loadLanes(high[1] + i), lowCut ? loadLanes(low[0] + i) : zero,
            lowCut ? loadLanes(low[1] + i) : zero, outL, outR);
        std::memcpy(left + i, &outL, sizeof outL);
        std::memcpy(right + i, &outR, sizeof outR);
    }
    // The last one to three samples go through the same formula as plain floats, so nothing is
    // written past n in the host's buffers.
    for (; i < n; ++i)
        mix(damped[0][i], damped[1][i], ws[i], drys[i], wets[i], high[0][i], high[1][i], lowCut ? low[0][i] : 0.0f,
            lowCut ? low[1][i] : 0.0f, left[i], right[i]);
}

} // namespace flanger

namespace flanger {

// The release is the time constant of one LFO radian: 0.25 Hz gives 637 ms, and six times that,
// 3820 ms, with hold. The floor of 0.05 Hz prevents a division by zero, and 4 seconds is the
// ceiling.
float envelopeReleaseMs(double rateHz, bool hold) noexcept
{
    const double ms = 1000.0 / (std::max(rateHz, 0.05) * flanger::kTwoPi) * (hold ? 6.0 : 1.0);
    return float(std::min(ms, 4000.0));
}

void StepGenerator::reset() noexcept
{
    // No clock at or above zero has index -1, so the next advance begins a step at once.
    lastIndex = -1;
    count = 0;
    value = 0.5f;
    drunk = 0.5f;
    rng.seed(13);
}

bool StepGenerator::advance(double increment, int pattern) noexcept
{
    // The clock counts in cycles, and a new value is made only when its whole part changes;
    // between steps the value is held and the call returns false.
    clock += increment;
    const auto index = int64_t(std::floor(clock));
    if (index == lastIndex)
        return false;
    lastIndex = index;
    ++count;
    switch (pattern) {
    // The count is already raised, so after a reset the stair starts at 1/7, reaches 1 at count 7
    // and drops to 0 at count 8.
    case 1: value = float(count % 8) / 7.0f; break;
    case 2: value = 1.0f - float(count % 8) / 7.0f; break;
    // A triangle of period 14: v runs 0..7, and 8..13 fold back to 6..1. After a reset the first
    // count gives 11, folded to 3, so the walk begins at 3/7 going down.
    case 3: {
        int64_t v = (count + 10) % 14;
        if (v >= 8)
            v = 14 - v;
        value = float(v) / 7.0f;
        break;
    }
    // Odd counts keep the old value, so each one lasts two steps. The Step voice using this
    // pattern has a rateMul of 2, which off sync gives the same pace as pattern 0.
    case 4:
        if (count % 2 == 0)
            value = rng.uniform();
        break;
    // A random walk: each step moves from the last position, and the clamp stops it at the ends of
    // the range.
    case 5:
        drunk = std::clamp(drunk + rng.bipolar() * 0.25f, 0.0f, 1.0f);
        value = drunk;
        break;
    // The first number picks the low band from 0 or the high band from 0.8, the second a place
    // within that band's 0.2.
    case 6: {
        const float u1 = rng.uniform();
        const float u2 = rng.uniform();
        value = 0.2f * u2 + (u1 >= 0.5f ? 0.8f : 0.0f);
        break;
    }
    // Patterns 0 and 7 both land here; 7 differs only in the glide that control gives it.
    default: value = rng.uniform(); break;
    }
    return true;
}

// Two taps run half a cycle apart, each sweeping one way and fading out where it jumps back, so
// the pair sounds like a sweep without end. The weights are sin squared of half-cycle phases and
// always sum to 1: at phase 0 the left channel's tap A has weight 0 and tap B has 1, at 0.25 both
// have 0.5.
EndlessTaps endlessTaps(double phase, bool right, unsigned flags, float spread, float depth, float manualMs,
                        float driftOctaves) noexcept
{
    // When phase wraps from 1 to 0, this falls from 0.5 to 0. The taps are half a cycle apart, so
    // that jump only exchanges A and B and their sum stays continuous.
    const double base = right && (flags & flanger::kFastRight) ? frac(1.5 * phase) : phase;
    const double offset = right ? 0.25 * double(spread) : 0.0;
    const bool falls = (flags & flanger::kFall) || (right && (flags & flanger::kHelix));
    // The range in octaves never drops below 0.9, so the sweep keeps moving at zero depth. At
    // depth 0.6 it is 1.8, which is 0.9 either side of the manual delay.
    const float range = 3.0f * std::max(depth, 0.3f);
    auto tap = [&](double p, float& delay, float& weight) {
        // Falling lets the delay grow over the cycle, rising lets it shrink.
        const float sweep = falls ? float(p) : 1.0f - float(p);
        delay = manualMs * std::exp2(driftOctaves + (sweep - 0.5f) * range);
        const float s = float(sinCycles(0.5 * p));
        weight = s * s;
    };
    EndlessTaps t{};
    tap(frac(base + offset), t.delayA, t.weightA);
    tap(frac(base + 0.5 + offset), t.delayB, t.weightB);
    return t;
}

} // namespace flanger

const KindDesc& FlangerDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Flanger;
        const char* const types[5] = {"Jet", "BBD", "Endless", "Envelope", "Step"};
        // Each row follows its type's eight voices in kVoice; moving a name without its row would
        // give it another voice's sound.
        const std::vector<std::string> characters[5] = {
            {"Silver", "Compact", "Deep Sweep", "Hollow", "Screamer", "Drop", "Thin Air", "Twin Jet"},
            {"Classic BBD", "Deluxe", "Dark Bucket", "Squash", "Matrix", "Short Bucket", "Long Bucket", "Grind"},
            {"Rise", "Fall", "Rise Deep", "Fall Deep", "Double Helix", "Stacked Rise", "Soft Rise", "Tight Rise"},
            {"Up", "Down", "Snap", "Slow Swell", "Duck Zero", "Hold", "Wide Touch", "Deep Touch"},
            {"Random", "Stair Up", "Stair Down", "Pendulum", "Ratchet", "Drunk", "Wide Steps", "Glide"},
        };
        for (int t = 0; t < 5; ++t)
            d.types.push_back(TypeDesc{types[t], "", characters[t]});
        // These positions are the literal indexes control uses for k[] and plain(), so a knob
        // cannot move without changing them there.
        KnobDesc* k = d.knobs.data();
        k[0] = knob("Rate", "How fast the flanger sweeps. Slow = a jet, very fast = a growling buzz.", "Hz", 0.01f, 20,
                    0.25f, 0.19675668f);
        k[1] = knob("Depth", "How far the sweep travels.", "", 0, 100, 60);
        k[2] = knob("Fdbk", "Feedback, centred: 50 = none, above = bright ringing jet, below = hollow.", "", 0, 100, 70,
                    1.0f, true);
        k[3] = knob("Mix", "Dry against flanged. 50 gives the deepest whoosh.", "%", 0, 100, 50);
        k[4] = knob("Manual", "The delay the sweep centres on, 0.1 to 20 ms.", "ms", 0.1f, 20, 2, 0.29509869f);
        k[5] = knob("Spread", "Offsets the left and right sweeps.", "", 0, 100, 0);
        k[6] = knob("Width", "Stereo width of the flanged sound. 62.5 = normal.", "", 0, 100, 62.5f);
        k[7] = knob("Damping", "Darkens the delay and each pass.", "", 0, 100, 10);
        k[8] = knob("Shape", "The sweep's waveform, from triangle through sine to ramp.", "", 0, 100, 0);
        k[9] = knob("Bounce", "Analog wobble and drift in the sweep.", "", 0, 100, 0);
        k[10] = knob("Drive", "Saturation inside the feedback.", "", 0, 100, 0);
        k[11] = knob("Low Cut", "Keeps lows out of the flanger.", "Hz", 20, 1000, 20, 0.34313908f);
        // Read in control as pill1 and pill2.
        d.pillNames = {"Sync", "Invert", ""};
        d.menuNames = {"Character", "Route"};
        // Read in control as menu2 and turned into a Route by position.
        d.menu2Options = {"Normal", "Cross", "Mono Sum", "Wide"};
        d.hasBack = true;
        // The pill index refers to "Sync" in pillNames.
        d.sync = SyncInfo{.pill = 0, .invertedRate = true};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Flanger};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* FlangerVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeFlanger()
{
    return std::make_unique<flanger::Flanger>();
}

} // namespace vtl::fx
