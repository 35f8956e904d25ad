#include "fx/Phaser.h"

#include "core/FastExpLog.h"
#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "core/SinPoly.h"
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

namespace vtl::fx {

using b::knob;

namespace phaser {

enum Type { kNinety = 0, kStone, kDuo, kTwelve, kKraut, kVibe, kBarber, kEnvy, kSteps };

enum Flag : unsigned {
    kInvert = 0x001,
    kVibratoMix = 0x002,
    kSeries = 0x004,
    kCounter = 0x008,
    kHalfRate = 0x010,
    kInvertSecond = 0x020,
    kFall = 0x040,
    kSink = 0x080,
    kTransient = 0x100,
};

constexpr int kMaxStages = 24;

// A type's base sound: stage count, spread, skew and default shape (1
// triangle, 2 lamp skew, 0 sine unless a skew is in force).
struct TypeRow {
    int stages;
    float spreadBase, skew;
    int shape;
};

constexpr TypeRow kType[9] = {
    {4, 0, 0, 2},        {4, 0, 0, 1}, {4, 0, 0, 0}, {12, 0.15f, 0, 1}, {6, 0.1f, 0.65f, 2},
    {4, 0.6f, 0.45f, 2}, {8, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 0},
};

// How one character scales and switches its type; skew 0 keeps the type's,
// -1 asks for a plain sine sweep; stages 0 keeps the type's.
struct Voice {
    float rateMul, depthMul, feedbackAdd, centreMul, spreadAdd, colorAdd, skew, duoRatio;
    int stages;
    unsigned flags;
    int mode;
};

// Indexed type * 8 + character.
constexpr Voice kVoice[72] = {
    // Ninety
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.3f, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.1f, 1, 0, 0, 0, 1, 2, 0, 0},
    {1, 1, 0.1f, 1, 0, 0, 0, 1, 8, 0, 0},
    {0.4f, 1.1f, 0.1f, 1, 0, 0, 0.6f, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, -1, 1, 0, 0, 0},
    {1, 1, 0.1f, 1, 0.5f, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.4f, 1, 0, 0, 0, 1, 0, 0x001, 0},
    // Stone
    {1, 1, -0.1f, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.4f, 1, 0, 0.2f, 0, 1, 0, 0, 0},
    {0.8f, 1.4f, 0.2f, 0.8f, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.5f, 1, 0, 0, 0, 1, 2, 0, 0},
    {1, 1, 0.4f, 1, 0, 0.5f, 0, 1, 0, 0, 0},
    {1, 1, 0.3f, 0.8f, 0, -0.3f, 0, 1, 0, 0, 0},
    {1, 1, 0.3f, 1, 0, 0, 0, 1, 6, 0, 0},
    {1, 1, 0.4f, 1, 0, 0, 0, 1, 0, 0x001, 0},
    // Duo
    {1, 1, 0, 1, 0, 0, 0, 1.33f, 0, 0x004, 0},
    {1, 1, 0, 1, 0, 0, 0, 0.75f, 0, 0x004, 0},
    {1, 1, 0, 1, 0, 0, 0, 1.33f, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1.618f, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0x008, 0},
    {1, 1, 0, 1, 0, 0, 0, 1.33f, 0, 0x00C, 0},
    {1, 1, 0, 1, 0, 0, 0, 1.33f, 0, 0x010, 0},
    {1, 1, 0.2f, 1, 0, 0, 0, 1.33f, 0, 0x020, 0},
    // Twelve
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 0.8f, 0, 3, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 6, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 16, 0, 0},
    {1, 1, 0.5f, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0.3f, 1, 0, 0, 0, 1, 0, 0x001, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0x002, 0},
    {3, 1, 0.3f, 1, 0, 0, 0, 1, 0, 0x001, 0},
    // Kraut
    {0.5f, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {2, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0.9f, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, -0.7f, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 12, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 4, 0, 0},
    {1, 1, 0.4f, 1, 0, 0.3f, 0, 1, 0, 0, 0},
    {1, 1, -0.1f, 1, 0, -0.3f, 0, 1, 0, 0, 0},
    // Vibe
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0x002, 0},
    {1, 1, 0, 0.8f, 0, -0.2f, -0.2f, 1, 0, 0, 0},
    {1, 1, 0, 1.2f, 0, 0.2f, 0.4f, 1, 0, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 8, 0, 0},
    {1, 1, 0, 1, -0.6f, 0, 0, 1, 0, 0, 0},
    {1, 1, 0, 1, 0.4f, 0, 0, 1, 0, 0, 0},
    {1, 1.5f, 0, 1, 0, 0, 0, 1, 0, 0x002, 0},
    // Barber
    {1, 1, 0, 1, 0, 0, 0, 1, 8, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 12, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 8, 0x040, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 12, 0x040, 0},
    {1, 1.4f, 0, 1, 0.2f, 0, 0, 1, 8, 0, 0},
    {1, 0.6f, 0, 1, 0, 0, 0, 1, 8, 0x040, 0},
    {1, 1, 0.5f, 1, 0, 0, 0, 1, 8, 0, 0},
    {1, 1.3f, 0.2f, 0.7f, 0, 0, 0, 1, 12, 0, 0},
    // Envy
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 2},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0x100, 1},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 3},
    {1, 1, 0, 1, 0, 0, 0, 1, 4, 0, 0},
    {1, 1, 0, 1, 0, 0, 0, 1, 10, 0, 0},
    {1, 1, 0.35f, 1.3f, -0.3f, 0, 0, 1, 0, 0, 1},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0x080, 0},
    // Steps
    {1, 1, 0, 1, 0, 0, 0, 1, 8, 0, 0},
    {1, 1.4f, 0, 1, 0, 0, 0, 1, 0, 0, 1},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 2},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 3},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 4},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 5},
    {1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 6},
    {2, 1, 0, 1, 0, 0, 0, 1, 0, 0, 7},
};

// Per lane lo when x is below lo, else x capped at hi; defined even when lo > hi.
inline Lanes bound(Lanes x, float lo, float hi) noexcept
{
    const Lanes low = {lo, lo, lo, lo}, high = {hi, hi, hi, hi};
    return pick(x < low, low, pick(high < x, high, x));
}

// The lamp skew's knee for a skew (0 gives 0.26).
inline double lampKnee(float skew) noexcept
{
    return skew == 0.0f ? 0.26 : std::clamp(0.5 - 0.4 * double(skew), 0.08, 0.92);
}

// sweepShape, inline for the sample loop.
inline float sweepAt(double p, int shape, float skew) noexcept
{
    switch (shape) {
    case 1: return triangle(p);
    case 3: {
        const float t = triangle(p);
        return t * (1.5f - 0.5f * t * t);
    }
    case 4: {
        const double v = lampKnee(skew);
        const double q = p < v ? 0.5 * p / v : 0.5 * (p - v) / (1.0 - v) + 0.5;
        return -float(sinCycles(q + 0.25));
    }
    case 5: return float(2.0 * p - 1.0);
    case 6: {
        const double s = std::floor(8.0 * p);
        return float(std::sin(1.3 * s + s * 2.0 * std::numbers::pi / 8.0));
    }
    default: return float(sinCycles(p));
    }
}

// sweepAt's lamp skew (shape 4) and sine (shapes 0 and 2) at four phases,
// in float lanes: the knee v (lampKnee) with rise = 0.5 / v and
// fall = 0.5 / (1 - v). Within 1.2e-6 of sweepAt.
inline Lanes sweepLanes(const double* p, int shape, float v, float rise, float fall) noexcept
{
    const Lanes q = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    if (shape != 4)
        return sinCyclesPoly(q);
    return -sinCyclesPoly(pick(q < v, q * rise, (q - v) * fall + 0.5f) + 0.25f);
}

// Lanes 0 and 1: the left and the right channel; lanes 2 and 3 stay zero.
Lanes pair(float left, float right) noexcept
{
    return Lanes{left, right, 0.0f, 0.0f};
}

// Samples in a run: FxBase cuts every call at its control chunk.
constexpr int kRun = FxBase::kChunk;

// A chain of first-order allpass stages with a coloured, saturated feedback
// path; lane 0 carries the left channel, lane 1 the right, each lane the
// arithmetic of one channel's scalar chain. The stage coefficients of a run
// are worked out ahead of the serial chain, four values per vector.
struct Chain {
    Lanes x1[kMaxStages] = {};
    Lanes y1[kMaxStages] = {};
    // The feedback path's state: a run copies it into a local, so the
    // recursion from one sample to the next stays in registers.
    struct Loop {
        Lanes feedback = {};
        Lanes lp = {};
        // The chain's output w through the colour filter and the saturation
        // into the next sample's feedback.
        void close(Lanes w, float colour, float keep, float drive) noexcept
        {
            lp = colour * w + keep * lp;
            feedback = drive > 0.0f ? tanhP((drive + 1.0f) * lp) / (drive + 1.0f) : tanhP(lp);
        }
    };
    Loop loop;
    float factor = 1.0f;
    // coef[s][2 i + ch]: stage s at sample i of the run, channel ch; with a
    // ratio of 1 every stage reads stage 0's (stride 0).
    alignas(16) float coef[kMaxStages][2 * kRun] = {};
    size_t stride = 2 * kRun;

    void clear() noexcept
    {
        std::fill(std::begin(x1), std::end(x1), Lanes{});
        std::fill(std::begin(y1), std::end(y1), Lanes{});
        loop = Loop{};
    }

    // The coefficients of `count` samples from the lowest stage's
    // frequencies f0[2 i + ch]; each stage's a `ratio` above the one before.
    void prepare(const float* f0, int count, int stages, float ratio, float sampleRate) noexcept
    {
        stride = ratio == 1.0f ? 0 : 2 * kRun;
        const int computed = ratio == 1.0f ? 1 : stages;
        for (int j = 0; j < 2 * count; j += 4) {
            Lanes f;
            std::memcpy(&f, f0 + j, sizeof f);
            f = f * factor;
            for (int s = 0; s < computed; ++s) {
                const Lanes c = phaser::allpassCoef(f, sampleRate);
                std::memcpy(&coef[s][j], &c, sizeof c);
                f *= ratio;
            }
        }
    }

    // Sample i of the run through n stages prepared for it, their input and
    // output memories in1 and out1. The recursion from one sample to the next
    // runs through the feedback, each stage and the colour filter, so each
    // takes its new input in one multiply and one add: a stage's
    // c w + (x1 - c y1), the first stage's (c g) feedback + (c x + x1 - c y1),
    // the filter's colour w + keep lp with keep = 1 - colour. The states are
    // flushed once a control chunk (settle).
    Lanes pass(Loop& state, Lanes* in1, Lanes* out1, Lanes x, float g, int i, int n, float colour, float keep,
               float drive) const noexcept
    {
        const float* at = &coef[0][2 * i];
        Lanes c = loadPair(at);
        Lanes w = (c * g) * state.feedback + (c * x + (in1[0] - c * out1[0]));
        in1[0] = x + g * state.feedback;
        out1[0] = w;
        for (int s = 1; s < n; ++s) {
            c = loadPair(at + size_t(s) * stride);
            const Lanes y = c * w + (in1[s] - c * out1[s]);
            in1[s] = w;
            out1[s] = y;
            w = y;
        }
        state.close(w, colour, keep, drive);
        return w;
    }

    // Samples [0, count) of the run through the chain alone, its output in
    // out; N stages (n when N is 0), their memories in locals for the run.
    // The chain is linear, so its output is gain * feedback + rest, both
    // from the memories and the input alone: the feedback reaches the output
    // in one multiply and one add, and the stages' new memories follow
    // beside the colour filter and the saturation.
    template <int N>
    void span(const float* left, const float* right, const float* gains, int count, int n, float colour, float keep,
              float drive, Lanes* out) noexcept
    {
        const int stages = N > 0 ? N : n;
        Lanes in1[N > 0 ? N : kMaxStages], out1[N > 0 ? N : kMaxStages];
        std::copy(x1, x1 + stages, in1);
        std::copy(y1, y1 + stages, out1);
        Loop state = loop;
        for (int i = 0; i < count; ++i) {
            const float* at = &coef[0][2 * i];
            const Lanes x = pair(left[i], right[i]);
            const float g = gains[i];
            Lanes c = loadPair(at);
            Lanes rest = c * x + (in1[0] - c * out1[0]);
            Lanes gain = c * g;
            for (int s = 1; s < stages; ++s) {
                c = loadPair(at + size_t(s) * stride);
                rest = c * rest + (in1[s] - c * out1[s]);
                gain = c * gain;
            }
            const Lanes w = gain * state.feedback + rest;
            Lanes v = x + g * state.feedback;
            for (int s = 0; s < stages; ++s) {
                c = loadPair(at + size_t(s) * stride);
                const Lanes y = c * v + (in1[s] - c * out1[s]);
                in1[s] = v;
                out1[s] = y;
                v = y;
            }
            state.close(w, colour, keep, drive);
            out[i] = w;
        }
        std::copy(in1, in1 + stages, x1);
        std::copy(out1, out1 + stages, y1);
        loop = state;
    }

    // The states below 1e-20 as 0, once a control chunk: keeps them out of
    // subnormals.
    void settle(int n) noexcept
    {
        for (int s = 0; s < n; ++s) {
            x1[s] = flushBelow(x1[s], 1e-20f);
            y1[s] = flushBelow(y1[s], 1e-20f);
        }
        loop.lp = flushBelow(loop.lp, 1e-20f);
        loop.feedback = flushBelow(loop.feedback, 1e-20f);
    }
};

class Phaser final : public FxBase {
public:
    Phaser() { (void)PhaserDesc(); }

    Kind kind() const override { return Kind::Phaser; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void control(const Params& params, const HostTime& time);
    // The knob's plain value, worked out again only when its smoothed value moves.
    float plain(int knob) noexcept
    {
        const KnobDesc& d = PhaserDesc().knobs[size_t(knob)];
        return plainOf[size_t(knob)].get(smoother.smoothed[size_t(knob)], [&d](float v) { return d.toPlain(v); });
    }
    float sweep(double phase) const noexcept { return sweepAt(phase, motion, skew); }
    float nextStep() noexcept;

    KnobSmoother smoother;
    std::array<Memo<float>, kNumKnobs> plainOf;
    Chain chainA, chainB;
    float fast = 0.0f, slow = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    Rng rng{41};
    double stepPhase = 0.0;
    int64_t lastStep = -1;
    int stepCount = 0;
    uint8_t reg = 90;
    float held = 0.5f, drunk = 0.5f;
    Ramp dryGain, wetGain, feedback;
    double phase1 = 0.0, phase2 = 0.0, increment = 0.0;
    float lagged[2] = {-1e9f, -1e9f};
    // Control values kept while their inputs' bits repeat; the stage span's
    // powers and tangent for a ratio and stage count.
    Memo<float> lagMemo, floorMemo, colourMemo, ratioMemo, attackMemo, releaseMemo;
    float spanUp = 1.0f, spanDown = 1.0f, spanTan = 1.0f;
    uint32_t spanRatio = 0;
    int spanStages = 0;
    bool spanKnown = false;
    // A run's motion: the phases (2 i + ch) and the shape at each; the
    // second chain's phase and shape for Duo.
    double phases[2 * kRun] = {}, phasesB[kRun] = {};
    float shapes[2 * kRun] = {}, shapesB[kRun] = {};
    // A run's per-sample sweep: the feedback gain, the chains' lowest-stage
    // frequencies (2 i + ch) and Barber's crossfade weights.
    float gains[kRun] = {};
    alignas(16) float lowA[2 * kRun] = {};
    alignas(16) float lowB[2 * kRun] = {};
    float weightA[2 * kRun] = {}, weightB[2 * kRun] = {};

    int type = kNinety, stages = 4, motion = 4, mode = 0;
    unsigned flags = 0;
    float lowestBase = 20.0f, depth = 0.0f, centre = 700.0f, ratio = 1.0f, stereo = 0.0f, touch = 0.0f;
    float lagCoef = 1.0f, floorHz = 20.0f, colour = 1.0f, drive = 0.0f, skew = 0.0f, duoRatio = 1.0f;
};

void Phaser::prepareFx()
{
    (void)PhaserDesc();
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.02f));
    smoother.primed = false;
    fastAttack = timeCoef(sampleRate, 0.003f);
    fastRelease = timeCoef(sampleRate, 0.12f);
    slowAttack = timeCoef(sampleRate, 0.04f);
    slowRelease = timeCoef(sampleRate, 0.3f);
    for (Memo<float>* m : {&lagMemo, &floorMemo, &colourMemo, &ratioMemo, &attackMemo, &releaseMemo})
        m->forget();
}

void Phaser::resetFx()
{
    smoother.primed = false;
    chainA.clear();
    chainB.clear();
    for (Ramp* r : {&dryGain, &wetGain, &feedback})
        r->unprime();
    fast = slow = 0.0f;
    phase1 = phase2 = stepPhase = 0.0;
    rng.seed(41);
    stepCount = 0;
    lastStep = -1;
    held = drunk = 0.5f;
    reg = 90;
    lagged[0] = lagged[1] = -1e9f;
}

void Phaser::control(const Params& params, const HostTime& time)
{
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 8);
    const TypeRow& t = kType[type];
    const Voice& v = kVoice[type * 8 + std::clamp(int(params.menu1), 0, 7)];
    const int chosenMotion = std::clamp(int(params.menu2), 0, 6);
    flags = v.flags;
    mode = v.mode;
    duoRatio = v.duoRatio;

    const double rate = params.pill1 ? syncRateHz(k[0], time.numerator, time.tempo) : double(plain(0) * v.rateMul);
    increment = rate / double(sampleRate);
    depth = 4.5f * std::clamp(k[1] * v.depthMul, 0.0f, 1.0f);
    centre = plain(4) * v.centreMul;
    stages = phaser::stageCount(k[5], v.stages > 0 ? v.stages : t.stages);
    const float sp = 0.6f * k[6] + t.spreadBase + v.spreadAdd;
    ratio = sp < 0.0f ? 1.0f : ratioMemo.get(std::min(sp, 1.0f), [](float x) { return std::exp2(1.2f * x); });
    stereo = k[7];
    touch = 2.0f * (k[8] - 0.5f);
    if (type == kEnvy && std::abs(touch) < 0.001f)
        touch = 0.0f;
    lagCoef = lagMemo.get(k[9], [this](float) { return 1.0f - std::exp(-1.0f / (plain(9) * 0.001f * sampleRate)); });
    floorHz = floorMemo.get(k[10], [this](float) { return plain(10); });
    const uint32_t spread = std::bit_cast<uint32_t>(ratio);
    if (!spanKnown || spread != spanRatio || stages != spanStages) {
        spanUp = std::pow(ratio, float(stages - 1) / 2.0f);
        spanTan = std::tan(std::numbers::pi_v<float> / (2.0f * float(stages)));
        spanDown = std::pow(ratio, -float(stages - 1) / 2.0f);
        spanRatio = spread;
        spanStages = stages;
        spanKnown = true;
    }
    lowestBase = spanUp * floorHz / spanTan;

    const float cv = std::clamp(k[11] + v.colorAdd, 0.0f, 1.0f);
    colour = colourMemo.get(cv, [this](float c) {
        const float cutoff = std::min(1500.0f * std::pow(13.333333f, 1.0f - c), 0.49f * sampleRate);
        return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * cutoff / sampleRate);
    });
    drive = 3.0f * cv;

    int defaultShape = 2;
    if (v.skew == -1.0f) {
        skew = 0.0f;
    } else {
        skew = v.skew != 0.0f ? v.skew : t.skew;
        defaultShape = t.shape == 1 ? 1 : t.shape == 2 ? 4 : (skew != 0.0f ? 4 : 2);
    }
    motion = chosenMotion == 0 ? defaultShape : chosenMotion;

    const float attack = mode == 1 ? 0.001f : mode == 2 ? 0.12f : mode == 3 ? 0.025f : 0.004f;
    const double p = 500.0 / (2.0 * std::numbers::pi * std::max(rate, 0.05));
    const float release = p < 20.0 ? 0.02f : float(std::min(p, 2000.0) * 0.001);
    fastAttack = attackMemo.get(attack, [this](float t) { return timeCoef(sampleRate, t); });
    fastRelease = releaseMemo.get(release, [this](float t) { return timeCoef(sampleRate, t); });

    const float fb = std::clamp(0.9f * k[2] + v.feedbackAdd, -0.95f, 0.95f);
    feedback.setTarget(((flags & kInvert) != 0) != params.pill2 ? -fb : fb);
    const bool vibrato = (flags & kVibratoMix) != 0;
    dryGain.setTarget(vibrato ? 1.0f - k[3] : 1.0f - 0.5f * k[3]);
    wetGain.setTarget(vibrato ? k[3] : 0.5f * k[3]);

    chainA.factor = chainB.factor = spanDown;
}

// A new held step value by the character's pattern.
float Phaser::nextStep() noexcept
{
    const int c = stepCount++;
    switch (mode) {
    case 1: {
        const float u1 = rng.uniform();
        const float u2 = rng.uniform();
        return u1 < 0.5f ? 0.15f * u2 : 0.85f + 0.15f * u2;
    }
    case 2: return float((c + 1) % 8) / 7.0f;
    case 3: return 1.0f - float((c + 1) % 8) / 7.0f;
    case 4: {
        const int k = (c + 11) % 14;
        return k < 8 ? float(k) / 7.0f : float(14 - k) / 7.0f;
    }
    case 5: reg = phaser::nextRegister(reg); return float(reg & 7) / 7.0f;
    case 6: drunk = std::clamp(drunk + 0.25f * (2.0f * rng.uniform() - 1.0f), 0.0f, 1.0f); return drunk;
    case 7: return c % 2 == 0 ? 0.15f : 0.85f;
    default: return rng.uniform();
    }
}

void Phaser::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    if (sampleCount % kChunk == 0)
        control(params, time);
    const float top = 0.35f * sampleRate;
    const double increment2 = increment * ((flags & kHalfRate) ? 0.5 : 1.0);
    const bool duo = type == kDuo;
    const bool barber = type == kBarber;
    // The motion's phases, then its shape at each: no sample waits on
    // another's shape.
    for (int i = 0; i < n; ++i) {
        gains[i] = feedback.advance();
        phase1 += increment;
        if (phase1 >= 1.0)
            phase1 -= std::floor(phase1);
        phase2 += increment2;
        if (phase2 >= 1.0)
            phase2 -= std::floor(phase2);
        phases[2 * i] = phase1;
        // frac, without its floor for the usual sum below 2.
        const double right = phase1 + 0.5 * double(stereo);
        phases[2 * i + 1] = right < 1.0 ? right : right < 2.0 ? right - 1.0 : frac(right);
        phasesB[i] = phase2;
    }
    const bool shaped = type != kEnvy && type != kSteps && !barber;
    if (shaped && (motion == 1 || motion == 3 || motion == 5 || motion == 6)) {
        for (int j = 0; j < 2 * n; ++j)
            shapes[j] = sweep(phases[j]);
    } else if (shaped) {
        const auto knee = float(lampKnee(skew));
        const float rise = 0.5f / knee, fall = 0.5f / (1.0f - knee);
        for (int j = 0; j < 2 * n; j += 4) {
            const Lanes y = sweepLanes(phases + j, motion, knee, rise, fall);
            std::memcpy(shapes + j, &y, sizeof y);
        }
    }
    const bool shapedB = duo && (flags & kCounter) == 0;
    if (shapedB) {
        for (int i = 0; i < n; ++i)
            shapesB[i] = sweep(phasesB[i]);
    }

    // The followers and the lag, sample by sample: exponents into lowA and
    // lowB. The recursions run in locals, out of the stores' way.
    // The followers are follow() less its flush, which waits on the sum:
    // they decay slowly, and are flushed once a control chunk.
    float fastNow = fast, slowNow = slow;
    float lag[2] = {lagged[0], lagged[1]};
    for (int i = 0; i < n; ++i) {
        const float e = 0.5f * (left[i] + right[i]);
        const float a = std::abs(e);
        fastNow += (a - fastNow) * (a > fastNow ? fastAttack : fastRelease);
        slowNow += (a - slowNow) * (a > slowNow ? slowAttack : slowRelease);
        const float env = (flags & kTransient) ? std::clamp(8.0f * (fastNow - slowNow), 0.0f, 1.5f)
                                               : std::clamp(3.0f * fastNow, 0.0f, 1.5f);

        float s[2];
        if (type == kEnvy) {
            s[0] = s[1] = 1.2f * depth * (env - 0.25f) * ((flags & kSink) ? -1.0f : 1.0f);
        } else if (type == kSteps) {
            stepPhase += increment;
            const auto index = int64_t(std::floor(stepPhase));
            if (index != lastStep) {
                lastStep = index;
                held = nextStep();
            }
            s[0] = depth * (2.0f * held - 1.0f) * 0.5f;
            s[1] = s[0] * (1.0f - 2.0f * stereo);
        } else {
            s[0] = 0.5f * depth * shapes[2 * i];
            s[1] = 0.5f * depth * shapes[2 * i + 1];
        }
        for (int ch = 0; ch < 2; ++ch) {
            const float target = s[ch] + 3.0f * touch * env;
            if (lag[ch] < -1e8f)
                lag[ch] = target;
            lag[ch] += lagCoef * (target - lag[ch]);
        }

        if (barber) {
            const bool fall = (flags & kFall) != 0;
            const float range = std::max(depth, 2.0f);
            for (int ch = 0; ch < 2; ++ch) {
                const double offset = ch == 0 ? 0.0 : 0.25 * double(stereo);
                const double a = frac(phases[2 * i] + offset);
                const double bb = frac(phases[2 * i] + 0.5 + offset);
                lowA[2 * i + ch] = float(fall ? 1.0 - a : a) * range;
                lowB[2 * i + ch] = float(fall ? 1.0 - bb : bb) * range;
                const float wa = float(sinCycles(0.5 * a));
                const float wb = float(sinCycles(0.5 * bb));
                weightA[2 * i + ch] = wa * wa;
                weightB[2 * i + ch] = wb * wb;
            }
        } else {
            lowA[2 * i] = lag[0];
            lowA[2 * i + 1] = lag[1];
            if (duo) {
                const bool counter = (flags & kCounter) != 0;
                const float swept = counter ? 0.0f : 0.5f * depth * shapesB[i];
                for (int ch = 0; ch < 2; ++ch)
                    lowB[2 * i + ch] = counter ? -lag[ch] : swept;
            }
        }
    }
    // Flushed at the control chunk's end only: the same samples for any host block.
    const bool chunkEnd = (sampleCount + uint64_t(n)) % kChunk == 0;
    fast = chunkEnd ? flush(fastNow) : fastNow;
    slow = chunkEnd ? flush(slowNow) : slowNow;
    lagged[0] = lag[0];
    lagged[1] = lag[1];

    // Exponents to the chains' lowest-stage frequencies, then their coefficients.
    const bool twoChains = barber || duo;
    const float scaleA = barber ? floorHz : centre;
    const float floorA = barber ? floorHz : lowestBase;
    const float scaleB = barber ? floorHz : centre * duoRatio;
    for (int j = 0; j < 2 * n; j += 4) {
        const Lanes f = bound(scaleA * exp2Lanes(loadLanes(lowA + j)), floorA, top);
        std::memcpy(lowA + j, &f, sizeof f);
    }
    chainA.prepare(lowA, n, stages, ratio, sampleRate);
    if (twoChains) {
        for (int j = 0; j < 2 * n; j += 4) {
            const Lanes f = bound(scaleB * exp2Lanes(loadLanes(lowB + j)), floorHz, top);
            std::memcpy(lowB + j, &f, sizeof f);
        }
        chainB.prepare(lowB, n, stages, ratio, sampleRate);
    }

    // The serial chains: one alone with its memories in locals, or two side by side.
    const bool series = (flags & kSeries) != 0;
    const bool invertB = (flags & kInvertSecond) != 0;
    const float keep = 1.0f - colour;
    Lanes phased[kRun];
    if (!twoChains) {
        switch (stages) {
        case 2: chainA.span<2>(left, right, gains, n, stages, colour, keep, drive, phased); break;
        case 4: chainA.span<4>(left, right, gains, n, stages, colour, keep, drive, phased); break;
        case 6: chainA.span<6>(left, right, gains, n, stages, colour, keep, drive, phased); break;
        default: chainA.span<0>(left, right, gains, n, stages, colour, keep, drive, phased); break;
        }
    } else {
        Chain::Loop loopA = chainA.loop, loopB = chainB.loop;
        for (int i = 0; i < n; ++i) {
            const float g = gains[i];
            const Lanes x = pair(left[i], right[i]);
            const Lanes ya = chainA.pass(loopA, chainA.x1, chainA.y1, x, g, i, stages, colour, keep, drive);
            if (barber) {
                const Lanes yb = chainB.pass(loopB, chainB.x1, chainB.y1, x, g, i, stages, colour, keep, drive);
                phased[i] =
                    pair(weightA[2 * i], weightA[2 * i + 1]) * ya + pair(weightB[2 * i], weightB[2 * i + 1]) * yb;
            } else {
                const Lanes yb = chainB.pass(loopB, chainB.x1, chainB.y1, series ? ya : x, invertB ? -g : g, i, stages,
                                             colour, keep, drive);
                phased[i] = series ? yb : 0.5f * (ya + yb);
            }
        }
        chainA.loop = loopA;
        chainB.loop = loopB;
        if (chunkEnd)
            chainB.settle(stages);
    }
    if (chunkEnd)
        chainA.settle(stages);
    for (int i = 0; i < n; ++i) {
        const float dry = dryGain.advance();
        const float wet = wetGain.advance();
        left[i] = left[i] * dry + phased[i][0] * wet;
        right[i] = right[i] * dry + phased[i][1] * wet;
    }
}

} // namespace phaser

namespace phaser {

float sweepShape(double p, int shape, float skew) noexcept
{
    return sweepAt(p, shape, skew);
}

int stageCount(float k, int baseStages) noexcept
{
    const float kk = std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : 0.5f;
    const auto s = int(std::round(std::exp2((kk - 0.5f) * 2.0f) * float(baseStages) * 0.5f));
    return s < 1 ? 2 : std::min(2 * s, phaser::kMaxStages);
}

uint8_t nextRegister(uint8_t r) noexcept
{
    const int bit = ((r >> 7) ^ (r >> 5) ^ (r >> 4) ^ (r >> 3)) & 1;
    return uint8_t(((r << 1) | bit) & 0xFF);
}

float allpassCoef(float f, float sampleRate) noexcept
{
    const float t = std::min(f, 0.36f * sampleRate) * std::numbers::pi_v<float> / sampleRate;
    // tan t ~ num / den; (tan - 1) / (tan + 1) with a single division.
    const float tt = t * t;
    const float num = t * (15.0f - tt);
    const float den = 15.0f - 6.0f * tt;
    return (num - den) / (num + den);
}

Lanes allpassCoef(Lanes f, float sampleRate) noexcept
{
    const float cap = 0.36f * sampleRate;
    const Lanes capped = pick(cap < f, Lanes{cap, cap, cap, cap}, f);
    const Lanes t = capped * std::numbers::pi_v<float> / sampleRate;
    const Lanes tt = t * t;
    const Lanes num = t * (15.0f - tt);
    const Lanes den = 15.0f - 6.0f * tt;
    return (num - den) / (num + den);
}

} // namespace phaser

const KindDesc& PhaserDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Phaser;
        const char* const types[9] = {"Ninety", "Stone", "Duo", "Twelve", "Kraut", "Vibe", "Barber", "Envy", "Steps"};
        const std::vector<std::string> characters[9] = {
            {"Script 74", "Block 78", "Two Stage", "Eight Stage", "Slow Lamp", "Sine Sweep", "Wide Stagger",
             "Negative"},
            {"Color Off", "Color On", "Deep Sweep", "Two Loop Stages", "Hot OTA", "Cold OTA", "Six Stage", "Inverted"},
            {"Series 1:1.33", "Series 3:4", "Parallel 1:1.33", "Parallel Golden", "Counter", "Wide Duo", "Slow B",
             "Cross Feed"},
            {"Full Range", "Hi Range", "Six Pole", "Sixteen Pole", "Resonant", "Hollow", "Aux Out", "Fast Hollow"},
            {"Slow Bulbs", "Fast Bulbs", "Hard Skew", "Reverse Skew", "Twelve Bulb", "Four Bulb", "Hot Loop",
             "Cold Loop"},
            {"Chorus Lamp", "Vibrato Lamp", "Cold Bulb", "Hot Bulb", "Eight Cap", "Even Caps", "Wide Caps",
             "Vibrato Deep"},
            {"Rise 8", "Rise 12", "Fall 8", "Fall 12", "Rise Wide", "Fall Narrow", "Sharp Notch", "Deep Rise"},
            {"Fast Grab", "Slow Swell", "Transient", "Smooth Follow", "Four Stage", "Ten Stage", "Quack", "Sink"},
            {"Random 8", "Random Wide", "Ladder Up", "Ladder Down", "Pendulum", "Register", "Drunk", "Trance Gate"},
        };
        for (int t = 0; t < 9; ++t)
            d.types.push_back(TypeDesc{types[t], "", characters[t]});
        KnobDesc* k = d.knobs.data();
        k[0] = knob("Rate", "How fast the notches sweep.", "Hz", 0.01f, 20, 0.4f, 0.196757f);
        k[1] = knob("Depth", "How far the notches travel, up to 4.5 octaves.", "", 0, 100, 60);
        k[2] = knob("Fdbk", "Feeds the phaser back into itself. Up = a sharper, more vocal sweep.", "", 0, 100, 30);
        k[3] = knob("Mix", "Dry against phased. Higher = deeper notches.", "%", 0, 100, 100);
        k[4] = knob("Center", "Where the sweep sits, 40 Hz to 9 kHz.", "Hz", 40, 9000, 700, 0.265748f);
        k[5] = knob("Stages", "How many filter steps, so how many notches.", "", 0, 100, 50);
        k[6] = knob("Spread", "How far apart the notches sit. 0 = bunched together.", "", 0, 100, 0);
        k[7] = knob("Stereo", "Offsets the left and right sweeps.", "", 0, 100, 25);
        k[8] = knob("Touch", "50 = off. Up = louder playing pushes the notches up, down = down.", "", 0, 100, 50, 1.0f,
                    true);
        k[9] = knob("Lag", "How lazily the notches follow, 4 to 200 ms.", "ms", 4, 200, 10, 0.343139f);
        k[10] = knob("Floor", "The lowest a notch can go, 20 Hz to 1 kHz.", "Hz", 20, 1000, 20, 0.343139f);
        k[11] = knob("Color", "Darkens and saturates the feedback.", "", 0, 100, 0);
        d.pillNames = {"Sync", "Invert", ""};
        d.menuNames = {"Character", "Motion"};
        d.menu2Options = {"Character", "Triangle", "Sine", "Soft Tri", "Lamp Skew", "Ramp", "Sample-Hold"};
        d.hasBack = true;
        d.sync = SyncInfo{.pill = 0, .invertedRate = true};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Phaser};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* PhaserVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makePhaser()
{
    return std::make_unique<phaser::Phaser>();
}

} // namespace vtl::fx
