/*
 * Renders a wavetable voice whose read phase is modulated by two sine oscillators per unison copy.
 * render refreshes the knob targets, then works in chunks: drift moves at control-block starts,
 * spread() tells the table core how fast the read may get, and renderSample steps the smoothers,
 * runs the modulators of each copy and sums the copies in stereo. DC removal follows per chunk,
 * the low and high cut over the whole call. noteOn has to read the knobs before it snaps the
 * smoothers and starts the copies, since start phases and strike level depend on them.
 */
#include "osc/FmEngine.h"

#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/DcBlocker.h"
#include "osc/LowHighCut.h"
#include "osc/WavetableDesc.h"
#include "osc/WtBuiltin.h"
#include "osc/WtCore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

namespace {

constexpr int kWtKnob = 12; // first knob slot of the wavetable set

KnobDesc fmKnob(const char* name, const char* tip, float min, float max, float def, const char* unit, float skew)
{
    return KnobDesc{.name = name, .tip = tip, .min = min, .max = max, .def = def, .skew = skew, .unit = unit};
}

// Within 0.25..16 the ratio 2 lies (2 - 0.25) / (16 - 0.25) = 1/9 of the way up, which is where
// the 9 comes from.
constexpr float kRatioSkew = 0.3154649f; // ln 2 / ln 9: the ratio 2 at the centre

enum Algo { Stack, Split, Ring };

// The smoothed knobs, in smoother order.
enum Smoothed { Fm1, Fm2, Fb, Ratio1, Ratio2, Age, Rust, Quake, Scorch, Storm, kNumSmoothed };

// One-pole glide: a step keeps the fraction coef of the remaining distance, so with coef between 0
// and 1 cur nears target without passing it. That makes reach() an upper bound for the coming
// steps until target changes.
struct Smoother {
    float cur = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    float step() { return cur = target + (cur - target) * coef; }
    float reach() const { return std::max(cur, target); }
};

// Modulator state of one unison copy.
struct FmCopy {
    double phase1 = 0.0; // cycles in [0, 1)
    double phase2 = 0.0;
    double quakePhase = 0.0;
    float m1Last = 0.0f; // Mod 1's last two outputs, for feedback
    float m1Prev = 0.0f;
    float drift[2] = {};
    float driftTarget[2] = {};
    int32_t hold = 0; // control blocks until the next drift target
    Rng rng{1};
};

// tanh through one exponential, within 3e-7 of the library's (absolute).
float tanhOfExp(float y)
{
    // For y = 1 this is 1 - 2 / (7.389 + 1) = 0.762. If a large y overflows the exponential to
    // infinity, the fraction becomes 0 and the result 1, not NaN.
    return 1.0f - 2.0f / (std::exp(2.0f * y) + 1.0f);
}

// x reduced into [0, 1); a non-finite x (a NaN frequency multiplier) gives 0.
double wrapCycle(double x)
{
    if (x >= 0.0 && x < 1.0)
        return x;
    x -= std::floor(x);
    // Tested again because a tiny negative x such as -1e-20 rounds to exactly 1.0 once its floor
    // is subtracted; that gives 0 too.
    return x >= 0.0 && x < 1.0 ? x : 0.0;
}

wt::WtSettings fmTableSettings(const RenderArgs& args)
{
    // The knob slot, mode slot and flag must match the fillWavetableSet call in fmDesc, or the
    // core would read other knobs than the ones described.
    return wt::wavetableSettings(fmDesc(), args, kWtKnob, 0, false);
}

class FmEngine final : public Engine {
public:
    // Gives the smoothers and decays coefficients for the default rate, so they hold usable values
    // before prepare.
    FmEngine() { prepareRateValues(); }

    EngineType type() const override { return EngineType::Fm; }

    // Touching fmDesc() here builds the static description, with its string allocations, before
    // readKnobs needs it on the audio thread.
    void prepare(double rate, int, int) override
    {
        (void)fmDesc();
        sampleRate = rate;
        core.prepare(rate);
        prepareRateValues();
        reset();
    }

    void reset() override
    {
        core.reset();
        dc.clear();
        cut.clear();
        for (FmCopy& k : copyState)
            k = FmCopy{};
        strikeEnv = 0.0f;
    }

    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        core.noteOn(start, args, fmTableSettings(args));
        readKnobs(args);
        // Snaps each smoother to the new note's knobs, so that a knob at 0 gives exactly 0 from
        // the first sample and the note does not glide in from the last one's settings.
        for (Smoother& s : smooth)
            s.cur = s.target;
        // A legato note keeps modulator phases, feedback history and drift, and does not fire
        // Strike again.
        if (start.legato)
            return;
        dc.clear();
        cut.clear();
        Rng phases(uint32_t(start.seed * 2654435761u + 17u));
        const uint32_t copySeed = start.seed * 31u;
        // Covers all copies, not just those laid out, so a copy count that grows during the note
        // finds its state ready.
        for (int j = 0; j < kMaxUnison; ++j) {
            FmCopy& k = copyState[j];
            k = FmCopy{};
            // Age scales the random start phase: at 0 both modulators start at phase 0 on every
            // note, at 0.5 the random offset is halved.
            k.phase1 = double(ageKnob * phases.uniform());
            k.phase2 = double(ageKnob * phases.uniform());
            k.rng.seed(uint64_t(copySeed) + 977u * uint64_t(j) + 5u);
            k.driftTarget[0] = k.rng.bipolar();
            k.driftTarget[1] = k.rng.bipolar();
        }
        strikeEnv = strike * clampSafe(start.velocity, 0.0f, 1.0f);
    }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        core.setTargets(args, fmTableSettings(args));
        readKnobs(args);
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        // An unusable frequency becomes 0, which stops the phases instead of feeding NaN into
        // them.
        const float freq = args.frequency > 0.0f && std::isfinite(args.frequency) ? args.frequency : 0.0f;
        const double invRate = 1.0 / sampleRate;

        for (int done = 0; done < count;) {
            const int length = wt::WtCore::chunkLength(core.counter, count - done);
            // The counter runs on between render calls, so a call that begins in the middle of a
            // control block does not move the drift a second time.
            if (core.counter % wt::WtCore::kChunk == 0)
                moveDrift(n);
            core.beginChunk(args, done, length, spread());
            // Mod 1 is heard through FM 1, Strike (depth and ring), Feedback
            // and Storm. With all of them at 0 over the chunk only its last two
            // outputs matter: the history Feedback and Storm read next.
            const bool quiet = smooth[Fm1].reach() == 0.0f && fm1Knob == 0.0f && strikeEnv == 0.0f
                && smooth[Fb].reach() == 0.0f && smooth[Storm].reach() == 0.0f;
            // With done = 32 and length = 32, samples 62 and 63 still compute Mod 1, which fills
            // m1Prev and m1Last for the next chunk.
            const int needMod1From = quiet ? done + length - 2 : done;
            for (int i = done; i < done + length; ++i)
                renderSample(args, layout, n, float(double(freq) * invRate), i, i >= needMod1From, left[i], right[i]);
            dc.process(left + done, right + done, length);
            done += length;
        }
        cut.set(args.lowCut, args.highCut, freq, float(sampleRate));
        cut.process(left, right, std::max(count, 0));
    }

    float displayPosition() const override { return core.displayPosition(); }

private:
    void prepareRateValues()
    {
        dc.setRate(sampleRate);
        // Time constant of 3 ms for the knobs: about 0.9931 per sample at 48 kHz.
        const float c = float(std::exp(-1.0 / (0.003 * sampleRate)));
        for (Smoother& s : smooth)
            s.coef = c;
        strikeDecay = float(std::exp(-1.0 / (0.08 * sampleRate)));
        // Applied once per 32 samples, hence the 32 in the exponent; the time constant is 0.35 s.
        driftSmooth = float(1.0 - std::exp(-32.0 / (0.35 * sampleRate)));
        // The mean hold of 0.6 s in control blocks: 900 at 48 kHz.
        holdBlocks = std::max(1, int(std::floor(sampleRate * 0.6 / 32.0)));
    }

    // Knob values to plain values; a missing or non-finite knob reads as 0.
    void readKnobs(const RenderArgs& args)
    {
        const EngineDesc& desc = fmDesc();
        const auto plain = [&](int i) {
            const float v = args.knobs != nullptr ? finiteOr(args.knobs[i], 0.0f) : 0.0f;
            return desc.knobs[size_t(i)].toPlain(std::clamp(v, 0.0f, 1.0f));
        };
        algo = roundClamp(plain(0), Stack, Ring);
        smooth[Ratio1].target = plain(1);
        // Kept unsmoothed as well, because the Ring depth adds the strike envelope to it directly.
        fm1Knob = 0.01f * plain(2);
        smooth[Fm1].target = fm1Knob;
        smooth[Ratio2].target = plain(3);
        smooth[Fm2].target = 0.01f * plain(4);
        smooth[Fb].target = 0.01f * plain(5);
        // Read by noteOn alone, so turning Strike during a note leaves the running envelope as it
        // is.
        strike = 0.01f * plain(6);
        ageKnob = 0.01f * plain(7);
        smooth[Age].target = ageKnob;
        smooth[Rust].target = 0.01f * plain(8);
        smooth[Quake].target = 0.01f * plain(9);
        smooth[Scorch].target = 0.01f * plain(10);
        smooth[Storm].target = 0.01f * plain(11);
    }

    // Once per 32-sample control block: new drift targets when a hold runs
    // out (held for 0.3 to 0.9 s), then each drift moves toward its target.
    void moveDrift(int n)
    {
        for (int j = 0; j < n; ++j) {
            FmCopy& k = copyState[j];
            // A new copy has hold 0, so its first control block draws targets and a hold at once.
            if (--k.hold <= 0) {
                k.driftTarget[0] = k.rng.bipolar();
                k.driftTarget[1] = k.rng.bipolar();
                // At 48 kHz this gives 0..899, plus 450 below: 450 to 1349 blocks. Each copy draws
                // its own length, so the copies do not change direction together.
                const int32_t d = holdBlocks >= 1 ? int32_t(k.rng.below(uint64_t(holdBlocks))) : 0;
                k.hold = d + holdBlocks / 2;
            }
            for (int m = 0; m < 2; ++m)
                k.drift[m] += (k.driftTarget[m] - k.drift[m]) * driftSmooth;
        }
    }

    // How far the modulation may raise the read speed over the chunk: the
    // core picks the table's band limit from it.
    float spread() const
    {
        const float fm1 = smooth[Fm1].reach(), fm2 = smooth[Fm2].reach(), ru = smooth[Rust].reach();
        const float qk = smooth[Quake].reach();
        // A sine of depth a cycles at r times the note's speed adds at most 2π·a·r to the read
        // speed. FM 1 at 0.5 gives a = 0.4, so with ratio 1 the speed reaches about 1 + 2.51. The
        // same rule gives q: depth 0.5·qk² at half speed.
        const float a = 1.6f * fm1 * fm1 + 1.2f * strikeEnv;
        const float b = 1.6f * fm2 * fm2;
        const float r1 = smooth[Ratio1].reach() * (1.0f + 0.004f * ru + 0.618f * ru * ru);
        const float r2 = smooth[Ratio2].reach();
        const float q = 0.5f * std::numbers::pi_v<float> * qk * qk;
        constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
        switch (algo) {
        // In a stack Mod 2 raises Mod 1's own speed first, so its term sits inside the bracket.
        // Ring has no term for a, because Mod 1 drives the gain there and not the phase.
        case Stack: return 1.0f + twoPi * a * (r1 + twoPi * b * r2) + q;
        case Split: return 1.0f + twoPi * (a * r1 + b * r2) + q;
        default: return 1.0f + twoPi * b * r2 + q;
        }
    }

    // Sample i of the render call into l and r (before the DC blockers).
    // Without mod1, Mod 1 is not heard at this sample and its output is not
    // computed (nor Mod 2's, when Mod 2 reaches nothing else).
    void renderSample(const RenderArgs& args, const UnisonCopy* layout, int n, float step, int i, bool mod1, float& l,
                      float& r)
    {
        core.advance();
        // Stepped once per sample, outside the copy loop, so the glide time does not depend on the
        // unison count.
        float v[kNumSmoothed];
        for (int s = 0; s < kNumSmoothed; ++s)
            v[s] = smooth[s].step();

        // Taken before the decay, so the first sample of a note gets the full strike.
        const float e = strikeEnv;
        const float ringDepth = std::clamp(fm1Knob + e, 0.0f, 1.0f);
        strikeEnv *= strikeDecay;

        const float w = 1.0f + 12.0f * v[Scorch] * v[Scorch];
        const bool saturate = w > 1.0001f;
        // tanh is recomputed only when the drive moves. Dividing by tanh(W) keeps a full-scale
        // sine at ±1 however hard it is driven.
        if (saturate && w != satDrive) {
            satDrive = w;
            satNorm = 1.0f / std::tanh(w);
        }
        const auto sat = [&](double x) { return saturate ? tanhOfExp(w * float(x)) * satNorm : float(x); };

        // Rust at 0.5 multiplies the ratio by 1 + 0.002 + 0.1545 = 1.1565, at 1 by 1.622.
        const double rho1 = double(v[Ratio1]) * (1.0 + 0.004 * v[Rust] + 0.618 * double(v[Rust]) * v[Rust]);
        const double rho2 = v[Ratio2];
        const float i1 = 1.6f * v[Fm1] * v[Fm1] + 1.2f * e;
        const float i2 = 1.6f * v[Fm2] * v[Fm2];
        // Multiplies the sum of Mod 1's last two outputs: two outputs of 1 give 0.45 cycles at
        // full Feedback, while a flip between +1 and -1 sums to 0 and does not feed itself.
        const float fb = 0.225f * v[Fb];
        const float cross = 0.5f * v[Storm];
        const float quakeDepth = 0.5f * v[Quake] * v[Quake];
        const float driftDepth = 0.012f * v[Age];

        const float fm = args.fmRatio != nullptr ? args.fmRatio[i] : 1.0f;
        const float pm = args.pmOffset != nullptr ? args.pmOffset[i] : 0.0f;
        const float wa = args.warpOffset != nullptr ? args.warpOffset[i] : 0.0f;

        const bool os = core.oversampling();
        float sumL = 0.0f, sumR = 0.0f;
        float l4[4] = {}, r4[4] = {};
        for (int j = 0; j < n; ++j) {
            FmCopy& k = copyState[j];
            // Mod 2 is heard through FM 2 or Storm. With both at 0 its sine is skipped, but phase2
            // still advances below, so it returns in the right place.
            const bool mod2 = i2 != 0.0f || cross != 0.0f;
            const float m2 = mod2 ? sat(sinCycles(k.phase2 + double(cross * k.m1Last))) : 0.0f;
            float m1 = 0.0f;
            if (mod1) {
                // Mod 2 above used Mod 1's previous output, while Mod 1 takes Mod 2's current one;
                // that one-sample delay is what makes the mutual modulation computable.
                float in1 = fb * (k.m1Last + k.m1Prev) + cross * m2;
                if (algo == Stack)
                    in1 += i2 * m2;
                m1 = sat(sinCycles(k.phase1 + double(in1)));
            }
            const float inc = step * layout[j].ratio * fm;
            k.m1Prev = k.m1Last;
            k.m1Last = m1;
            const float quake = quakeDepth != 0.0f ? quakeDepth * float(sinCycles(k.quakePhase)) : 0.0f;

            float phi, gain = 1.0f;
            if (algo == Stack) {
                phi = i1 * m1 + quake;
            } else if (algo == Split) {
                phi = i1 * m1 + i2 * m2 + quake;
            } else {
                phi = i2 * m2 + quake;
                // Depth 0 leaves the gain at 1, depth 1 makes it m1 itself; at 0.5 the gain swings
                // between 0 and 1.
                gain = 1.0f + (m1 - 1.0f) * ringDepth;
            }

            if (os) {
                // The modulators run once per output sample, and one phase offset and gain serve
                // all four table reads.
                float four[4];
                core.tickOs(j, inc, pm + phi, wa, four);
                for (int s = 0; s < 4; ++s) {
                    l4[s] += gain * four[s] * layout[j].gainL;
                    r4[s] += gain * four[s] * layout[j].gainR;
                }
            } else {
                const float y = gain * core.tick(j, inc, pm + phi, wa);
                sumL += y * layout[j].gainL;
                sumR += y * layout[j].gainR;
            }

            // Phases advance after use, so the first sample sounds the start phase. Wrapping in
            // double keeps precision through long notes.
            k.phase1 = wrapCycle(k.phase1 + double(inc) * rho1 * (1.0 + double(driftDepth * k.drift[0])));
            k.phase2 = wrapCycle(k.phase2 + double(inc) * rho2 * (1.0 + double(driftDepth * k.drift[1])));
            k.quakePhase = wrapCycle(k.quakePhase + 0.5 * double(inc));
        }
        if (os)
            core.mixOs(l4, r4, sumL, sumR);
        // Counted once per sample, not per copy: render derives its chunk lengths and drift steps
        // from it.
        ++core.counter;
        core.spectral.advance();
        l = sumL;
        r = sumR;
    }

    double sampleRate = 48000.0;
    wt::WtCore core;
    StereoDcBlocker dc;
    wt::LowHighCut cut;
    FmCopy copyState[kMaxUnison];
    Smoother smooth[kNumSmoothed];
    int32_t algo = Stack;
    float fm1Knob = 0.0f;
    float strike = 0.0f;
    float ageKnob = 0.0f;
    float strikeEnv = 0.0f;
    float strikeDecay = 0.999f;
    float driftSmooth = 0.01f;
    int32_t holdBlocks = 900;
    float satDrive = 0.0f; // the saturation drive W of satNorm = 1 / tanh(W)
    float satNorm = 1.0f;
};

} // namespace

const EngineDesc& fmDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Fm;
        d.name = engineName(EngineType::Fm);
        d.sections = {"Operators", "Weathering", "Wavetable"};
        // The slot numbers 0..11 are the ones readKnobs passes to plain(); moving a knob means
        // changing both.
        d.knobs[0] = fmKnob("Algo",
                            "Stack: Mod 2 into Mod 1 into the table. Split: both into the table. Ring: Mod 1 rings the "
                            "output",
                            0.0f, 2.0f, 0.0f, "", 1.0f);
        d.knobs[1] =
            fmKnob("Ratio 1", "Mod 1 pitch as a multiple of the note: whole numbers musical, between them bells", 0.25f,
                   16.0f, 1.0f, "x", kRatioSkew);
        d.knobs[2] = percentKnob("FM 1", "How hard Mod 1 wobbles the table's pitch");
        d.knobs[3] = fmKnob("Ratio 2", "Mod 2 pitch as a multiple of the note", 0.25f, 16.0f, 1.0f, "x", kRatioSkew);
        d.knobs[4] = percentKnob("FM 2", "How hard Mod 2 wobbles where Algo sends it");
        d.knobs[5] = percentKnob("Feedback", "Mod 1 modulates itself: sine, then saw-like buzz, then growl");
        d.knobs[6] = percentKnob("Strike", "A burst of extra FM at the start of each note, harder with velocity");
        d.knobs[7] = percentKnob("Age", "The modulators drift like old analogue gear");
        d.knobs[8] = percentKnob("Rust", "Pulls Mod 1 off the harmonic pitches: shimmer, then clang");
        d.knobs[9] = percentKnob("Quake", "Pitch wobble an octave below the note: weight, growl, fry");
        d.knobs[10] = percentKnob("Scorch", "Distortion inside the FM loop: warm, then molten");
        d.knobs[11] = percentKnob("Storm", "The two modulators wobble each other: thicker, snarl, chaos");
        wt::fillWavetableSet(d, kWtKnob, 0, false);
        d.warp2Inside = true;
        d.content = SourceContent::Wavetable;
        d.cpuWeight = 1.5f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

std::unique_ptr<Engine> makeFmEngine()
{
    return std::make_unique<FmEngine>();
}

} // namespace vtl::osc
