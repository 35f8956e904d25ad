/*
 * Widens a signal by making moving, detuned, smeared or band-split material from its mono mid and
 * blending that with the stereo input. On sample counts divisible by 32, run calls update, which
 * smooths the knobs, picks the table row for the type and character, and derives delays, pans,
 * filter settings and ramp targets. For each sample, run then sends the mid through one of four
 * paths and applies balance, tilt, width and mix to what comes back. The paths share the main
 * delay line, phases and feedback state, so prepareFx must have sized the buffers beforehand. The
 * descriptions at the end name the same types, characters and fields that the enums and the table
 * index.
 */
#include "fx/Widen.h"

#include "core/Rng.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxRegistry.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vtl::fx {

using b::knob;

namespace widen {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMaxCopies = 8;
constexpr int kMaxStages = 12;
constexpr int kMaxBands = 16;

// The values index the first dimension of kVoice, the types in WidenDesc and the entries of Store,
// so all four must keep one order.
enum Type { kThrong, kTwin, kSteady, kTwofold, kBlur, kBands };
enum Knob { kDetune, kWidth, kRate, kMix, kVoices, kSpread, kOffset, kRoam, kLowKeep, kTone, kFeedback, kBalance };
// Same order as menu2Options in WidenDesc. The first three and Gather shape the copies' pan
// positions; Swap and Side Only act on the finished wet signal in run.
enum Field { kStraight, kAlternate, kOrbit, kSwap, kSideOnly, kGather };

// Bits for Voice::flags, which kVoice writes as raw hex: 0x6, for example, is an octave down on
// the first copy and an octave up on the last.
enum Flag : unsigned {
    kLinearDetune = 0x1,
    kOctaveUpLast = 0x2,
    kOctaveDownFirst = 0x4,
    kFifthUpLast = 0x8,
    kThreePhase = 0x10,
    kGritty = 0x20,
    kDarkLines = 0x40,
    kShortStages = 0x80,
    kOpposed = 0x100,
    kRotor = 0x200,
    kGuard = 0x400,
    kTiltedBands = 0x800,
};

// One character of a type: factors and switches over the knobs.
struct Voice {
    // Factors multiply a knob's value and the Add fields shift it; lowKeepFloor is a fraction of
    // 800 Hz. In Twin rows voiceAdd fixes the number of copies by itself.
    float depthMul, rateMul, spreadMul, offsetMul, roamAdd, lowKeepFloor, toneAdd, voiceAdd;
    unsigned flags;
    // Read only for the Blur stage lengths; rows that differ just in this value smear with
    // different delay patterns.
    int seed;
};

// Indexed by type, then by the character menu, so the rows must keep the order of the option names
// in WidenDesc.
constexpr Voice kVoice[6][8] = {
    {{1, 1, 1, 1, 0, 0, 0, 0, 0, 1},
     {1, 1, 1, 1, 0, 0, 0, 0, 0x1, 1},
     {1, 0.7f, 1, 1, 0.5f, 0, 0, 0, 0, 2},
     {0.5f, 1, 0.7f, 0.8f, 0, 0, 0, 0, 0, 1},
     {1, 1, 1.4f, 1.2f, 0, 0, 0, 0, 0, 1},
     {1, 1, 1, 1, 0, 0, 0, 0, 0x2, 1},
     {1, 1, 1, 1, 0, 0.3f, 0.1f, 0, 0x4, 1},
     {1, 1, 1, 1, 0, 0, 0, -10, 0x10, 1}},
    {{1, 1, 1, 1, 0, 0, 0, -10, 0, 1},
     {1, 1, 1, 1, 0, 0, 0, -8, 0, 1},
     {1.4f, 1.3f, 1, 1, 0, 0, 0, -10, 0, 1},
     {1.8f, 1.6f, 1, 1, 0, 0, 0, -10, 0, 1},
     {1, 1, 1, 1, 0, 0, -0.1f, -10, 0, 1},
     {1, 1, 1, 1.2f, 0, 0, 0.5f, -10, 0x40, 1},
     {0.8f, 4, 1, 0.8f, 0, 0, 0, -10, 0, 1},
     {1, 1, 1.2f, 1, 0, 0, 0, -6, 0, 1}},
    {{1, 0, 1, 1, 0, 0, 0, 0, 0, 1},
     {0.6f, 0, 1, 0.3f, 0, 0, -0.1f, 0, 0, 1},
     {1.2f, 0, 1, 1, 0.15f, 0, 0, 0, 0, 2},
     {1, 0, 1, 1, 0, 0, 0, 0, 0x8, 1},
     {1, 0, 1, 1, 0, 0, 0.1f, 0, 0x4, 1},
     {1, 0, 1.3f, 5, 0, 0, 0, 0, 0, 1},
     {1, 0, 1, 1, 0, 0, -0.1f, 0, 0x20, 1},
     {1, 0, 1, 1, 0, 0, 0, 0, 0x6, 1}},
    {{1, 1, 1, 1, 0, 0, 0, -1, 0, 1},
     {1, 1, 1.3f, 2, 0.2f, 0, 0.1f, 0, 0, 2},
     {1, 1.5f, 1, 1.5f, 0.3f, 0, 0.2f, -1, 0, 3},
     {0.6f, 1, 0.8f, 0.5f, 0, 0, 0, -1, 0, 1},
     {1.5f, 1, 1.2f, 1.3f, 0.4f, 0, 0, 3, 0, 4},
     {0, 0, 1, 1, 0, 0, 0, -1, 0, 1},
     {0.3f, 1, 1, 4, 0, 0, 0.1f, -2, 0, 1},
     {2.5f, 0.3f, 1, 1.2f, 0.3f, 0, 0, -1, 0, 5}},
    {{1, 0, 1, 1, 0, 0, 0, 3, 0, 1},
     {1.2f, 0, 1, 1.5f, 0, 0, 0, 9, 0, 1},
     {0.8f, 0, 1, 1.2f, 0.2f, 0, 0.1f, 3, 0, 1},
     {1, 0, 1, 1, 0, 0.5f, 0, 3, 0, 1},
     {1, 0, 1, 1, 0, 0, 0, 3, 0x80, 1},
     {1, 0, 1, 1, 0, 0, 0, 3, 0, 2},
     {1, 0, 1, 1, 0, 0, 0, 3, 0, 3},
     {1, 0, 1, 1, 0, 0, 0, 3, 0x100, 1}},
    {{1, 0, 1, 1, 0, 0, 0, -4, 0, 1},
     {1, 0, 1, 1, 0, 0, 0, 4, 0, 1},
     {1, 0, 1, 1, 0, 0, 0, 0, 0x800, 1},
     {1, 0.4f, 1, 1, 0, 0, 0, 0, 0x200, 1},
     {1, 3, 1, 1, 0, 0, 0, 0, 0x200, 1},
     {1, 0, 1, 1, 0, 0.4f, 0, 0, 0x400, 1},
     {1, 0, 1, 1, 0, 0, 0, 8, 0, 1},
     {1.5f, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
};

// Base delays of the Throng and Steady copies, in ms.
constexpr float kCopyMs[kMaxCopies] = {7.1f, 11.3f, 5.3f, 13.7f, 9.1f, 15.9f, 6.2f, 12.4f};

// 1 - e^(-2 pi f / sr), f capped at 0.49 sr.
float onePoleCoef(float hz, float sr)
{
    // At 48 kHz, 800 Hz gives about 0.099: the filter closes a tenth of the gap to its input per
    // sample.
    return 1.0f - std::exp(-float(kTwoPi) * std::min(0.49f * sr, hz) / sr);
}

// Takes off one turn at most, so callers must pass a value from 0 to below 2. The steps here are
// small fractions of a turn.
double wrap(double phase)
{
    return phase >= 1.0 ? phase - 1.0 : phase;
}

// A pitch shifter of two crossfaded taps sweeping through a short ring.
struct ShiftLine {
    DelayLine line;
    double phase = 0.0;
    float window = 1.0f;

    float tap(float d) const noexcept
    {
        // Leaves room for the linear interpolation, which reads up to k + 2.
        d = std::clamp(d, 0.0f, float(line.mask - 3));
        const int k = int(d);
        const float f = d - float(k);
        const float a = line.ago(k + 1);
        return a + f * (line.ago(k + 2) - a);
    }
};

// Delay read d samples behind the newest sample written.
float readCopy(const DelayLine& line, float d) noexcept
{
    return line.cubic(std::clamp(d, 1.0f, float(line.mask - 3)));
}

class Widen final : public FxBase {
public:
    // Builds the static description during construction rather than at first use.
    Widen() : desc(&WidenDesc()) {}

    Kind kind() const override { return Kind::Widen; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void update(const Params& params);
    void voicePath(float mid, float& wetL, float& wetR) noexcept;
    void twinPath(float mid, float& wetL, float& wetR) noexcept;
    void blurPath(float mid, float& wetL, float& wetR) noexcept;
    void bandsPath(float mid, float& wetL, float& wetR) noexcept;
    // The knob in its own unit. It looks the descriptor up by the current type, because knob 1 has
    // a different range and meaning in each type.
    float knobPlain(int k) const { return knobDesc(int(Kind::Widen), type, k).toPlain(smoother.smoothed[size_t(k)]); }
    // The smoothed knob in its normalised 0 to 1 form.
    float k(int i) const { return smoother.smoothed[size_t(i)]; }

    const KindDesc* desc;
    KnobSmoother smoother;
    DelayLine mainLine;
    std::array<ShiftLine, kMaxCopies> shift;
    std::array<DelayLine, 2 * kMaxStages> diffuser;
    std::array<Crossover, 2> lowKeepSplit;
    std::array<Crossover, kMaxBands - 1> bandSplit;
    float feedbackLp[2] = {}, tiltLp[2] = {}, lineLp[2] = {};
    float c800 = 0.0f, c3500 = 0.0f, c5000 = 0.0f;
    std::array<Wander, kMaxCopies> wander;
    std::array<double, kMaxCopies> copyPhase{}, copyStep{};
    // Delays are in samples, ratios are playback speeds (1 = no shift), and the pan gains may be
    // negative.
    std::array<float, kMaxCopies> copyDelay{}, copyRatio{}, panLeft{}, panRight{};
    // The first twelve lengths, in samples, belong to the left chain and the rest to the right.
    std::array<float, 2 * kMaxStages> stageLength{};
    double rotorPhase = 0.0, rotorStep = 0.0, orbitPhase = 0.0, orbitStep = 0.0;
    Ramp depthRamp, widthRamp, midKeepRamp, balanceRamp, feedbackRamp, dryRamp, wetRamp;
    float feedbackState[2] = {};
    float modDepth = 0.0f, roamDepth = 0.0f, panNorm = 1.0f, lowGain = 1.0f, highGain = 1.0f, allpass = 0.5f;
    int type = 0, copies = 5, stages = 6, bands = 5, field = 0;
    unsigned flags = 0;
    bool lowKeepOn = false, mono = false, lastRetrig = false;
};

void Widen::prepareFx()
{
    const float sr = sampleRate;
    // The smoother ticks once per 32 samples, hence the 32 in the exponent; the time constant is
    // 20 ms, which at 48 kHz gives about 0.967 per tick.
    smoother.coef = std::exp(-32.0f / (0.02f * sr));
    smoother.primed = false;
    // update caps the copies' base delays at 400 ms, so 0.6 s leaves room for sweep and wander on
    // top.
    mainLine.allocate(int(0.6f * sr) + 4);
    // A 35 ms sweep in whole samples, 1680 at 48 kHz. The lower bound of 1 below keeps the
    // division by the window in voicePath defined.
    const float window = float(int(0.035f * sr));
    for (ShiftLine& s : shift) {
        s.line.allocate(2 * int(window) + 12);
        s.window = std::max(window, 1.0f);
    }
    for (DelayLine& d : diffuser)
        d.allocate(int(0.04f * sr) + 4);
    c800 = onePoleCoef(800.0f, sr);
    c3500 = onePoleCoef(3500.0f, sr);
    c5000 = onePoleCoef(5000.0f, sr);
}

void Widen::resetFx()
{
    smoother.primed = false;
    mainLine.clear();
    for (ShiftLine& s : shift) {
        s.line.clear();
        s.phase = 0.0;
    }
    for (DelayLine& d : diffuser)
        d.clear();
    // Zeroes only the filter memories; the coefficients stay in place.
    for (Crossover& c : lowKeepSplit)
        for (auto* s : {&c.low1, &c.low2, &c.high1, &c.high2})
            s->s1 = s->s2 = 0.0f;
    for (Crossover& c : bandSplit)
        for (auto* s : {&c.low1, &c.low2, &c.high1, &c.high2})
            s->s1 = s->s2 = 0.0f;
    for (int i = 0; i < 2; ++i)
        feedbackLp[i] = tiltLp[i] = lineLp[i] = feedbackState[i] = 0.0f;
    for (int j = 0; j < kMaxCopies; ++j) {
        // Starts the copies an eighth of a cycle apart so that they do not sweep together. Each
        // wander gets its own fixed seed, which makes a run repeatable after a reset.
        copyPhase[size_t(j)] = double(j) / 8.0;
        wander[size_t(j)].reset(uint64_t(3 + 7 * j));
    }
    rotorPhase = orbitPhase = 0.0;
    for (Ramp* r : {&depthRamp, &widthRamp, &midKeepRamp, &balanceRamp, &feedbackRamp, &dryRamp, &wetRamp})
        r->unprime();
    // A Retrig pill that is still on counts as newly pressed at the next update.
    lastRetrig = false;
}

void Widen::update(const Params& params)
{
    const float sr = sampleRate;
    // Must come before any use of k or knobPlain, which read the smoothed values. The type must be
    // set before knobPlain as well.
    smoother.tick(params.knobs);
    type = std::clamp(int(params.type), 0, 5);
    const Voice& row = kVoice[type][std::clamp(int(params.menu1), 0, 7)];
    flags = row.flags;
    field = std::clamp(int(params.menu2), 0, 5);

    // Acts on the moment the pill turns on, not while it is held; otherwise the phases would be
    // sent back at each update and the motion would stall.
    if (params.pill1 && !lastRetrig) {
        for (int j = 0; j < kMaxCopies; ++j)
            copyPhase[size_t(j)] = double(j) / 8.0;
        rotorPhase = orbitPhase = 0.0;
    }
    lastRetrig = params.pill1;
    mono = params.pill2;

    const float rateHz = knobPlain(kRate);
    const double rate = double(rateHz) * double(row.rateMul);
    const float voices = std::round(knobPlain(kVoices));

    // At least two copies, which keeps the divisions by n - 1 below defined.
    int n = std::clamp(int(row.voiceAdd + voices), 2, kMaxCopies);
    // Twin takes its count from the table and ignores the Voices knob: -10 gives 2, -8 gives 4 and
    // -6 gives 6, so both of its lines get the same number of copies.
    if (type == kTwin)
        n = row.voiceAdd < -10.0f ? 2 : int(std::min(row.voiceAdd, -4.0f)) + 12;
    if (flags & kThreePhase)
        n = 3;
    copies = n;

    // The centre gives 1, the bottom 0.35 and the top 2.83, before the character's own factor.
    const float offsetScale = std::exp2((k(kOffset) - 0.5f) * 3.0f) * row.offsetMul;
    float depth = k(kDetune) * row.depthMul;
    if (type == kBands)
        depth = std::clamp(depth, 0.0f, 1.5f);
    // The depth rescaled so that 1.5 is full: a knob at 100 with factor 1 gives 0.67, and
    // characters with larger factors reach further.
    const float depth01 = std::clamp(depth / 1.5f, 0.0f, 1.0f);
    depthRamp.setTarget(depth);
    const float cents = type == kThrong || type == kSteady ? knobPlain(kDetune) * row.depthMul : 0.0f;

    for (int j = 0; j < kMaxCopies; ++j) {
        const float x = n > 1 ? 2.0f * float(j) / float(n - 1) - 1.0f : 0.0f;
        // Positions run from -1 to 1, and the cubic draws the inner copies toward the centre. With
        // five copies at 25 cents, the outer ones get 25 and the ones at 0.5 about 8.3. Entries
        // past n are filled too but not played.
        const float s = (flags & kLinearDetune) ? x : x * (0.45f * x * x + 0.55f);
        float ratio = std::exp2(cents * s / 1200.0f);
        if (j == 0 && (flags & kOctaveDownFirst))
            ratio = 0.5f;
        // The special intervals replace the detune instead of adding to it. 1.4983 is seven
        // equal-tempered semitones, and it wins over the octave if both bits are set.
        if (j == n - 1 && (flags & kFifthUpLast))
            ratio = 1.4983071f;
        else if (j == n - 1 && (flags & kOctaveUpLast))
            ratio = 2.0f;
        copyRatio[size_t(j)] = ratio;
        // Gives the copies slightly different rates so they drift apart: with five copies the
        // first runs at 0.945 and the last at 1.033 times the rate.
        copyStep[size_t(j)] = rate * (1.0 + 0.11 * (double(j) - double(n) / 2.0) / double(n)) / double(sr);
        const float ms = type == kTwin ? 5.0f + 1.7f * float(j)
            : type == kTwofold         ? 10.0f + 6.0f * float(j)
                                       : kCopyMs[j];
        // The cap matters for long settings: a 40 ms Twofold copy scaled by 11.3 would ask for
        // about 453 ms and gets 400.
        copyDelay[size_t(j)] = std::min(ms * offsetScale, 400.0f) * 0.001f * sr;
    }
    // The copies' own steps differ, so the third-of-a-cycle spacing has to be set again at each
    // update.
    if (flags & kThreePhase) {
        copyPhase[1] = wrap(copyPhase[0] + 1.0 / 3.0);
        copyPhase[2] = wrap(copyPhase[0] + 2.0 / 3.0);
    }

    const float ms = 0.001f * sr;
    // Sweep depths in samples. The paths add 1 to the sweep, so the delay moves by twice this
    // amount and does not dip below its base. Twin keeps at least 0.5 ms even at zero depth.
    switch (type) {
    // Below 1 Hz the Throng sweep shrinks along with the rate.
    case kThrong: modDepth = depth01 * 0.25f * ms * float(std::min(rate, 1.0)); break;
    case kTwin: modDepth = (1.0f + 3.0f * depth01) * 0.5f * ms; break;
    case kTwofold: modDepth = depth01 * 1.6f * ms; break;
    default: modDepth = 0.0f;
    }
    if (type == kSteady)
        copyStep.fill(0.0);
    roamDepth = std::clamp(k(kRoam) + row.roamAdd, 0.0f, 1.0f) * 3.0f * ms;
    const float spread = k(kSpread) * 1.5f * row.spreadMul;

    orbitStep = double(rateHz) * 0.25 / double(sr);
    if (field == kOrbit) {
        // Moves 32 samples at once and therefore relies on update running once per 32 samples.
        orbitPhase += 32.0 * orbitStep;
        orbitPhase -= std::floor(orbitPhase);
    }

    float norm = 0.0f;
    for (int j = 0; j < n; ++j) {
        float p = 2.0f * float(j) / float(n - 1) - 1.0f;
        if (field == kOrbit)
            p = float(std::sin(kTwoPi * (double(j) / double(n) + orbitPhase)));
        else if (field == kAlternate)
            p = ((j % 2 == 0) ? -1.0f : 1.0f) * (float(j / 2) * 0.6f / float(std::max(n / 2, 1)) + 0.4f);
        else if (field == kGather)
            p *= 0.4f;
        const float pos = spread * p;
        const float c = std::clamp(pos, -1.0f, 1.0f);
        // An equal-power pan scaled so that a centred copy gets 1 on both sides and a hard-panned
        // one 1.414 on one.
        float gl = std::sqrt((1.0f - c) / 2.0f) * 1.4142f;
        float gr = std::sqrt((1.0f + c) / 2.0f) * 1.4142f;
        // Past hard pan the far side gets the copy with inverted polarity: position 1.5 gives -0.4
        // on the left and 1.414 on the right.
        if (pos > 1.0f)
            gl = -0.8f * (pos - 1.0f);
        if (pos < -1.0f)
            gr = -0.8f * (-pos - 1.0f);
        panLeft[size_t(j)] = gl;
        panRight[size_t(j)] = gr;
        // Adds the square of the copy's gain in the mono sum, so panNorm holds the level steady as
        // copies are added: four centred copies give 4 and a factor of 0.5. The floor of 0.05
        // limits the boost to about 4.5.
        norm += (gl + gr) / 2.0f * ((gl + gr) / 2.0f);
    }
    panNorm = 1.0f / std::sqrt(std::max(norm, 0.05f));

    const float w = k(kWidth);
    // Both branches meet at 1 for the middle of the knob; the upper one climbs to 4.
    widthRamp.setTarget(w <= 0.5f ? 2.0f * w : 4.0f * w * w);
    // Over the last quarter of the knob the mid falls from full level to 0.05, so little but the
    // side remains.
    midKeepRamp.setTarget(w > 0.75f ? 1.0f - 3.8f * (w - 0.75f) : 1.0f);
    balanceRamp.setTarget(std::clamp(k(kBalance), 0.0f, 1.0f));
    feedbackRamp.setTarget(0.85f * k(kFeedback));
    // The knob at the top gives -1, which doubles the lows and halves the highs; at the bottom the
    // two gains change places. A positive toneAdd darkens.
    const float z = std::clamp((0.5f - k(kTone)) * 2.0f - row.toneAdd, -1.0f, 1.0f);
    lowGain = std::exp2(-z);
    highGain = std::exp2(z);

    // A character's floor can raise the knob's value: 0.3 means at least 240 Hz. The knob resting
    // at 40 Hz stays under the 40.5 limit and turns the split off.
    const float lowKeepHz = std::max(knobPlain(kLowKeep), 800.0f * row.lowKeepFloor);
    lowKeepOn = lowKeepHz > 40.5f;
    if (lowKeepOn)
        for (Crossover& c : lowKeepSplit)
            c.setButterworth(lowKeepHz, sr, std::sqrt(2.0));

    if (type == kBlur) {
        // A character adding 3 to the default five voices gives 8 stages; one adding 9 asks for 14
        // and is held to 12.
        stages = std::clamp(int(row.voiceAdd + voices), 3, kMaxStages);
        allpass = 0.35f + 0.4f * depth01;
        // The generator starts from the same seed at each update, so the lengths change only with
        // the knobs. Both chains are drawn in full, so a new stage count does not alter the
        // lengths of the others.
        Rng rng(uint64_t(row.seed) * 977u);
        const float scale = (0.3f + 0.7f * depth01 + 0.3f * offsetScale) * ((flags & kShortStages) ? 0.15f : 1.0f) * ms;
        for (float& len : stageLength)
            len = (0.6f + 4.5f * rng.uniform()) * scale;
    }
    if (type == kBands) {
        bands = std::clamp(int(row.voiceAdd + voices), 3, kMaxBands);
        // Spaces the splits evenly in pitch from 150 Hz to 8 kHz; five bands split at about 150,
        // 565, 2125 and 8000 Hz. The minimum of three bands keeps the divisor above zero.
        for (int j = 0; j < bands - 1; ++j)
            bandSplit[size_t(j)].setButterworth(150.0 * std::pow(53.333332, double(j) / double(bands - 2)), sr,
                                                std::sqrt(2.0));
        rotorStep = rate / double(sr);
    }
    dryRamp.setTarget(1.0f - k(kMix));
    wetRamp.setTarget(k(kMix));
}

// Serves Throng, Steady and Twofold. The copies are read from one delay line, optionally
// pitch-shifted and quantised, then panned with the gains from update. Their unpanned average is
// low-passed, saturated and fed into the line on the next sample.
void Widen::voicePath(float mid, float& wetL, float& wetR) noexcept
{
    mainLine.write(flush(mid + feedbackRamp.value * feedbackState[0]));
    const double wanderStep = 0.25 / double(sampleRate);
    float sum = 0.0f, accL = 0.0f, accR = 0.0f;
    for (int j = 0; j < copies; ++j) {
        const size_t u = size_t(j);
        copyPhase[u] = wrap(copyPhase[u] + copyStep[u]);
        const float r = wander[u].advance(wanderStep);
        const float sweep = float(std::sin(kTwoPi * copyPhase[u]));
        float d = copyDelay[u] + roamDepth * (r + 1.0f);
        if (type == kThrong) {
            d += modDepth * (sweep + 1.0f);
        } else if (type == kTwofold) {
            // Borrows the wander of the copy three places on and moves it forward as well, so that
            // copy's drift depends on this call and on the loop order.
            const float w = wander[size_t((j + 3) % kMaxCopies)].advance(0.15 / double(sampleRate));
            d += modDepth * (0.4f * w + 0.6f * sweep + 1.0f);
        }
        float v = readCopy(mainLine, std::max(d, 1.0f));
        if (type == kThrong || type == kSteady) {
            ShiftLine& s = shift[u];
            s.line.write(v);
            // The tap's delay changes by 1 - ratio samples per sample, so it plays back at the
            // ratio's speed. For ratios above 1 the phase runs downward, which is why the wrap
            // uses floor rather than wrap().
            s.phase += (1.0 - double(copyRatio[u])) / double(s.window);
            s.phase -= std::floor(s.phase);
            const float ph = float(s.phase);
            const float tapA = s.tap(ph * s.window + 2.0f);
            const float tapB = s.tap(float(s.phase + 0.5 - std::floor(s.phase + 0.5)) * s.window + 2.0f);
            const float t = 1.0f - std::abs(2.0f * ph - 1.0f);
            // A smooth window that is 0 where tap A jumps between the ends of its sweep and 1
            // halfway through. Tap B runs half a sweep apart with the remaining weight, so its own
            // jump is silent too.
            const float w = t * t * (3.0f - 2.0f * t);
            const float shifted = tapA * w + tapB * (1.0f - w);
            // Near ratio 1 the taps almost stand still and would act as a fixed comb, so the plain
            // copy is blended in. The shifter takes over fully at a deviation of 1/290, about 6
            // cents.
            v += std::min(std::abs(copyRatio[u] - 1.0f) * 290.0f, 1.0f) * (shifted - v);
        }
        if (flags & kGritty)
            v = std::round(64.0f * v) / 64.0f;
        sum += v;
        accL += v * panLeft[u];
        accR += v * panRight[u];
    }
    wetL = accL * panNorm;
    wetR = accR * panNorm;
    // Dividing by the number of copies keeps the feedback strength independent of the Voices knob.
    feedbackLp[0] = flush(feedbackLp[0] + c3500 * (sum / float(copies) - feedbackLp[0]));
    feedbackState[0] = tanhP(feedbackLp[0]);
}

// Even and odd copies form two lines that sweep in opposite directions. Their sum becomes the mid
// and their difference the side, so the side cancels in L + R. The saturated mid is what feeds
// back.
void Widen::twinPath(float mid, float& wetL, float& wetR) noexcept
{
    mainLine.write(flush(mid + feedbackRamp.value * feedbackState[0]));
    const double wanderStep = 0.3 / double(sampleRate);
    float even = 0.0f, odd = 0.0f;
    for (int j = 0; j < copies; ++j) {
        const size_t u = size_t(j);
        copyPhase[u] = wrap(copyPhase[u] + copyStep[u]);
        float s = float(std::sin(kTwoPi * copyPhase[u]));
        if (j % 2 != 0)
            s = -s;
        const float r = wander[u].advance(wanderStep);
        // The wander is not offset here and may pull the delay down, hence the floor of one sample
        // in the read.
        const float d = copyDelay[u] + modDepth * (s + 1.0f) + roamDepth * r;
        (j % 2 == 0 ? even : odd) += readCopy(mainLine, std::max(d, 1.0f));
    }
    // Half of the copies are in each line, so this factor turns the sums into averages.
    even *= 2.0f / float(copies);
    odd *= 2.0f / float(copies);
    if (flags & kDarkLines) {
        lineLp[0] = flush(lineLp[0] + c5000 * (even - lineLp[0]));
        lineLp[1] = flush(lineLp[1] + c5000 * (odd - lineLp[1]));
        even = lineLp[0];
        odd = lineLp[1];
    }
    const float m = 0.7071f * (even + odd);
    const float side = (1.0f + std::min(depthRamp.value, 2.0f)) * (even - odd) / 2.0f;
    wetL = m + side;
    wetR = m - side;
    feedbackState[0] = tanhP(m);
}

// Sends the mid through two chains of allpass stages, which smear it in time with little change to
// its spectrum. The result is added as a side signal, so L + R is still twice the mid.
void Widen::blurPath(float mid, float& wetL, float& wetR) noexcept
{
    float out[2];
    for (int ch = 0; ch < 2; ++ch) {
        const float g = ch == 1 && (flags & kOpposed) ? -allpass : allpass;
        float x = mid + feedbackRamp.value * feedbackState[ch];
        for (int j = 0; j < stages; ++j) {
            DelayLine& ring = diffuser[size_t(ch * kMaxStages + j)];
            const float len = stageLength[size_t(ch * kMaxStages + j)];
            // The ring is read before this sample is written, so its newest entry is already one
            // sample old; taking 1 off gives the intended length.
            const float read = ring.cubic(std::clamp(len - 1.0f, 1.0f, float(ring.mask - 3)));
            const float w = flush(x + g * read);
            ring.write(w);
            x = read - g * w;
        }
        out[ch] = x;
        feedbackLp[ch] = flush(feedbackLp[ch] + c3500 * (x - feedbackLp[ch]));
        feedbackState[ch] = tanhP(feedbackLp[ch]);
    }
    // The 0.3 keeps some smear at zero depth, and the cap limits the side at high settings.
    const float amount = std::min(depthRamp.value + 0.3f, 1.5f);
    const float side = amount * ((flags & kOpposed) ? (out[0] - out[1]) * 0.6f : out[0] * 0.8f);
    wetL = mid + side;
    wetR = mid - side;
}

// Peels bands off the mid from low to high and gives them alternating signs in a side signal. Left
// gets a band louder where right gets it quieter, and the two cancel in the mono sum.
void Widen::bandsPath(float mid, float& wetL, float& wetR) noexcept
{
    rotorPhase = wrap(rotorPhase + rotorStep);
    float side = 0.0f;
    float rest = mid;
    for (int j = 0; j < bands; ++j) {
        float band = rest;
        if (j < bands - 1)
            bandSplit[size_t(j)].split(rest, band, rest);
        // Drops the lowest band and the top two from the side; with five bands, only 1 and 2
        // remain. The split above has to run first, because the next band is cut from what it
        // leaves.
        if ((flags & kGuard) && (j == 0 || j >= bands - 2))
            continue;
        float sign = j % 2 == 0 ? 1.0f : -1.0f;
        if (j < bands - 1) {
            // Turns the fixed signs into a slow sine with a quarter turn between neighbours. At
            // phase 0 the first four bands get 0, 1, 0 and -1. The last band keeps its plain sign.
            if (flags & kRotor)
                sign = float(std::sin(kTwoPi * rotorPhase + double(j) * std::numbers::pi / 2.0));
            if (flags & kTiltedBands)
                sign *= 0.4f + 0.6f * float(j) / float(bands);
        }
        side += sign * band;
    }
    side *= depthRamp.value;
    wetL = mid + side;
    wetR = mid - side;
}

void Widen::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    // update's orbit step and the smoother's coefficient both count on this spacing of 32 samples.
    if (sampleCount % 32 == 0)
        update(params);
    for (int i = 0; i < n; ++i) {
        for (Ramp* r : {&depthRamp, &widthRamp, &midKeepRamp, &balanceRamp, &feedbackRamp, &dryRamp, &wetRamp})
            r->advance();
        float highL = left[i], highR = right[i], lowMono = 0.0f;
        if (lowKeepOn) {
            float lowL, lowR;
            lowKeepSplit[0].split(left[i], lowL, highL);
            lowKeepSplit[1].split(right[i], lowR, highR);
            // The lows leave the widening here and return at full level in the output sum,
            // whatever the mix is. With the split off, lowMono stays 0 and the highs are the whole
            // input.
            lowMono = (lowL + lowR) / 2.0f;
        }
        const float mid = (highL + highR) / 2.0f;
        float wetL = 0.0f, wetR = 0.0f;
        switch (type) {
        case kTwin: twinPath(mid, wetL, wetR); break;
        case kBlur: blurPath(mid, wetL, wetR); break;
        case kBands: bandsPath(mid, wetL, wetR); break;
        default: voicePath(mid, wetL, wetR);
        }
        float L, R;
        if (type == kBlur || type == kBands) {
            // wetL - mid is just the added side signal, so balance scales the effect while the
            // input stays at full level.
            L = highL + balanceRamp.value * (wetL - mid);
            R = highR + balanceRamp.value * (wetR - mid);
        } else {
            // An equal-power crossfade: the default balance of 0.7 gives about 0.45 of the input
            // and 0.89 of the copies.
            const float theta = balanceRamp.value * float(std::numbers::pi / 2.0);
            L = std::cos(theta) * highL + std::sin(theta) * wetL;
            R = std::cos(theta) * highR + std::sin(theta) * wetR;
        }
        tiltLp[0] = flush(tiltLp[0] + c800 * (L - tiltLp[0]));
        tiltLp[1] = flush(tiltLp[1] + c800 * (R - tiltLp[1]));
        // Splits the signal at 800 Hz into a low part and the remainder; with both gains at 1 they
        // add up to the input again.
        L = tiltLp[0] * lowGain + (L - tiltLp[0]) * highGain;
        R = tiltLp[1] * lowGain + (R - tiltLp[1]) * highGain;

        const float midOut = (L + R) / 2.0f * midKeepRamp.value;
        // Reversing the side's sign exchanges left and right, which is all that Swap does.
        const float side = (field == kSwap ? R - L : L - R) / 2.0f * widthRamp.value;
        float outL = midOut + side;
        float outR = midOut - side;
        if (field == kSideOnly) {
            // Keeps just the side, in opposite polarity on the two channels, so the wet part
            // vanishes in a mono sum.
            const float d = (outL - outR) / 2.0f;
            outL = d;
            outR = -d;
        }
        float l = lowMono + highL * dryRamp.value + outL * wetRamp.value;
        float r = lowMono + highR * dryRamp.value + outR * wetRamp.value;
        if (mono)
            l = r = (l + r) / 2.0f;
        left[i] = l;
        right[i] = r;
    }
}

// Knob 1 of each type: its own name and meaning.
struct Store {
    std::array<KnobDesc, 6> knobs;
    std::array<KindVariant, 6> records{};

    Store()
    {
        knobs[kThrong] =
            knob("Detune", "How far the copies are pulled out of tune, up to 190 cents.", "ct", 0, 190, 25);
        knobs[kTwin] = knob("Depth", "How far the pair moves and cross-mixes. Up = wider and lusher.", "", 0, 100, 50);
        knobs[kSteady] = knob("Cents", "A fixed detune for the copies, up to 190 cents. No wobble.", "ct", 0, 190, 25);
        knobs[kTwofold] = knob("Sway", "How far the doubled copies drift in pitch.", "", 0, 100, 50);
        knobs[kBlur] = knob("Wash", "How differently left and right are smeared. No pitch change.", "", 0, 100, 50);
        knobs[kBands] = knob("Cleave", "How strongly the bands are split left and right. Mono-safe.", "", 0, 100, 50);
        for (size_t t = 0; t < records.size(); ++t)
            records[t].knobs[0] = &knobs[t];
    }
};

} // namespace widen

const KindDesc& WidenDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Widen;
        const std::vector<std::pair<const char*, std::vector<std::string>>> types = {
            {"Throng",
             {"JP Classic", "Even Fan", "Analog Drift", "Tight Fan", "Wide Fan", "Octave Bloom", "Sub Anchor",
              "Three Phase"}},
            {"Twin", {"Two Line", "Four Line", "Mode Two", "Mode Three", "No Compander", "Dark BBD", "Tremble", "Hex"}},
            {"Steady", {"Satin", "Jab", "Quaver", "Fifth Up", "Octave Down", "Wide Slap", "Gritty", "Octave Pair"}},
            {"Twofold",
             {"Lilt", "Wide Room", "Tape ADT", "Tight Inst", "Loose Crowd", "Static Pair", "Slapback", "Seasick"}},
            {"Blur", {"Smooth Six", "Deep Twelve", "Plush", "Low Anchor", "Top Only", "Seed B", "Seed C", "Opposed"}},
            {"Bands", {"Coarse", "Fine", "Tilted", "Rotor Slow", "Rotor Fast", "Guard", "Deep Grid", "Hard Split"}},
        };
        // The order of the pushed types and of their option lists is what the parameter values
        // index, in the enums and in kVoice.
        for (const auto& [name, options] : types)
            d.types.push_back(TypeDesc{name, "", options});
        KnobDesc* k = d.knobs.data();
        k[widen::kDetune] =
            knob("Detune", "How far the copies are pulled out of tune, up to 190 cents.", "ct", 0, 190, 25);
        k[widen::kWidth] =
            knob("Width", "50 = normal. Down = mono, up = wider; the top vanishes in mono.", "", 0, 100, 50);
        k[widen::kRate] = knob("Rate", "How fast the copies move, 0.08 to 14 Hz.", "Hz", 0.08f, 14, 0.5f, 0.2551423f);
        k[widen::kMix] = knob("Mix", "Dry against the widened copies.", "%", 0, 100, 100);
        k[widen::kVoices] = knob("Voices", "How many copies, 3 to 8.", "", 3, 8, 5);
        k[widen::kSpread] =
            knob("Spread", "How far the copies are panned. The top goes past hard pan.", "", 0, 100, 60);
        k[widen::kOffset] =
            knob("Offset", "Scales the copies' delay times. Down = tight, up = a slapback double.", "", 0, 100, 50);
        k[widen::kRoam] = knob("Roam", "Random wander of the copies.", "", 0, 100, 10);
        k[widen::kLowKeep] =
            knob("Low Keep", "Lows below this stay mono and centred, 40 to 800 Hz.", "Hz", 40, 800, 40, 0.3586163f);
        k[widen::kTone] = knob("Tone", "Tilts the widened sound. Up = darker, down = brighter. 50 = flat.", "", 0, 100,
                               50, 1.0f, true);
        k[widen::kFeedback] =
            knob("Feedback", "Feeds the copies back into a tail that darkens on each pass.", "", 0, 100, 0);
        k[widen::kBalance] = knob("Balance", "Centre copy against detuned copies. 100 = copies only.", "", 0, 100, 70);
        d.pillNames = {"Retrig", "Mono", ""};
        d.menuNames = {"Character", "Field"};
        d.menu2Options = {"Straight", "Alternate", "Orbit", "Swap", "Side Only", "Gather"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Widen};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* WidenVariant(int type)
{
    // Lives as long as the program, so the returned pointers stay valid and callers must not
    // delete them.
    static const widen::Store store;
    if (type < 0 || type > 5)
        return nullptr;
    return &store.records[size_t(type)];
}

std::unique_ptr<Effect> makeWiden()
{
    return std::make_unique<widen::Widen>();
}

} // namespace vtl::fx
