/*
 * Plays struck, plucked, bowed or blown bodies as banks of decaying resonant modes, one bank per
 * unison copy. noteOn draws the note's random offsets, works out the mode ratios, gains and
 * decays, and kicks the modes directly. render then cuts its block at 32-sample control
 * boundaries: a control update refreshes pitch, gains, damping and the silence count, and a piece
 * mixes exciters and an optional strike sample into the banks, followed by halo, rattle, snare and
 * body filters. prepare has to come first, because it allocates the banks and sets the
 * rate-dependent coefficients.
 */
#include "osc/ModalEngine.h"

#include "content/SampleData.h"
#include "core/BlockWork.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/Biquad.h"
#include "osc/ModalTables.h"
#include "osc/ModeBank.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vtl::osc {

namespace modalengine {

using enum modal::Knob;
// The selector in mode slot 3 holds these values plus one, because its item 0 is "Auto".
enum Exciter { Strike = 0, Pluck = 1, Bow = 2, Blow = 3 };
enum Playback { OneShot = 0, Forward = 1, Reverse = 2, PingPong = 3, Tailed = 4 };

// The stack buffers in renderPiece have this length, so no piece may be longer.
constexpr int kControlBlock = 32; // control block and largest piece
constexpr int kHaloModes = 8;
// The left bank uses set A and the right bank set B. The small differences widen the halo: on a
// 200 Hz note the first pair rings at about 400.8 and 399.0 Hz.
constexpr float kHaloRatioA[kHaloModes] = {2.0040474f, 3.007895f,  1.5048598f, 4.015394f,
                                           0.5022288f, 1.3415635f, 2.5141919f, 6.037721f};
constexpr float kHaloRatioB[kHaloModes] = {1.9948082f,  2.9898798f, 1.4937747f, 3.980294f,
                                           0.49714893f, 1.3261542f, 2.481871f,  5.951847f};

KnobDesc percentKnobWithDefault(const char* name, float def, const char* tip)
{
    return KnobDesc{.name = name, .tip = tip, .min = 0.0f, .max = 100.0f, .def = def, .skew = 1.0f, .unit = "%"};
}

// The knob values 0..1 (NaN as 0); without knobs, the description's defaults.
struct ModalKnobs {
    float v[kNumEngineKnobs] = {};

    explicit ModalKnobs(const RenderArgs& args)
    {
        if (args.knobs == nullptr) {
            // Mirrors the defaults in modalDesc, where 50 percent is 0.5 here, so both must change
            // together. The remaining knobs default to 0 and keep their initial value.
            v[Hard] = 0.5f, v[Pos] = 0.3f, v[Decay] = 0.5f, v[Material] = 0.5f, v[Body] = 0.3f;
            return;
        }
        for (int i = 0; i < kNumEngineKnobs; ++i)
            v[i] = clampSafe(args.knobs[i], 0.0f, 1.0f);
    }
    float operator[](modal::Knob k) const { return v[k]; }
};

int modeValue(const RenderArgs& args, int slot)
{
    return args.modes != nullptr ? int(args.modes[slot]) : 0;
}

// Unison copy j of the arguments, with its ratio limited to 0.01..16; the
// plain copy (ratio 1, gains 1) where the arguments have none.
UnisonCopy copyAt(const RenderArgs& args, int j)
{
    // The number of copies is fixed at noteOn while each render brings its own arguments, so j can
    // lie beyond the copies given now.
    if (args.copies == nullptr || j >= args.copyCount)
        return UnisonCopy{1.0f, 1.0f, 1.0f, 0.0f};
    UnisonCopy c = args.copies[j];
    c.ratio = clampSafe(c.ratio, 0.01f, 16.0f);
    return c;
}

// Frames a sample can be read from: 0 when it cannot play.
int playableFrames(const SampleData* s)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (s == nullptr || !(s->sampleRate > 0.0) || !std::isfinite(s->sampleRate))
        return 0;
    // The frame count is held to the length of the left buffer, so a larger numFrames cannot cause
    // reads past its end.
    return std::min(s->numFrames, int(std::min(s->left.size(), size_t(INT32_MAX))));
}

// Linear interpolation in a 4096-step cycle, with phase counted in cycles: 1.25 wraps to 0.25 and
// reads at 1024. The table needs an entry at index 4096, the right neighbour of the last step. The
// limit on i covers a tiny negative phase whose wrapped value rounds up to 1.
float sineWrapped(const float* table, float phase)
{
    const float x = (phase - std::floor(phase)) * 4096.0f;
    const int i = std::min(int(x), 4095);
    return table[i] + (x - float(i)) * (table[i + 1] - table[i]);
}

// One voice of the engine. Family, form, copy count and the random offsets are fixed by noteOn;
// knobs and the other selectors are read again from the arguments at each render.
class ModalEngine final : public Engine {
public:
    EngineType type() const override { return EngineType::Modal; }

    // Does the allocating work ahead of playing. Banks beyond maxCopies get no modes, which is why
    // noteOn limits its copy count to the same number. The calls with discarded results make sure
    // that whatever is built on first use, such as the description, exists before render.
    void prepare(double sampleRate, int, int maxCopyCount) override
    {
        rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
        maxCopies = std::clamp(maxCopyCount, 1, kMaxUnison);
        for (int j = 0; j < kMaxUnison; ++j)
            banks[size_t(j)].allocate(j < maxCopies ? modal::kMaxModes : 0);
        haloA.allocate(kHaloModes);
        haloB.allocate(kHaloModes);
        (void)sineTable();
        (void)modal::jitter();
        (void)modalDesc();
        // These are the shares of the distance kept per sample, with time constants of 40 ms up
        // and 60 ms down. At 48 kHz the attack factor is exp(-1/1920), about 0.9995.
        attackFactor = float(std::exp(-1.0 / (0.04 * rate)));
        releaseFactor = float(std::exp(-1.0 / (0.06 * rate)));
        rattleCoef = onePole(1500.0);
        snareCoef = onePole(3000.0);
        // Unlike the two envelope factors above, this is the share moved per sample, with a 30 ms
        // time constant.
        snareFall = float(1.0 - std::exp(-1.0 / (0.03 * rate)));
        reset();
    }

    void reset() override
    {
        clearSound();
        live = false;
        finishedFlag = true;
        gate = released = false;
        samplePos = 0.0;
        sampleDir = 1.0;
    }

    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        // A legato note on a sounding voice is not struck again: the modes ring on and the next
        // control update picks up the new frequency.
        if (start.legato && live) {
            gate = true;
            return;
        }
        // All random values of the note come from this one sequence, so an equal seed repeats
        // them. An extra draw inserted anywhere shifts those after it.
        rng.seed(uint32_t(start.seed * 0x9E3779B1u + 17u));
        velocity = clampSafe(start.velocity, 0.0f, 1.0f);
        gate = live = true;
        released = finishedFlag = false;
        elapsed = 0.0;
        ctrlPos = silentBlocks = 0;
        excEnv = sawPhase = snareEnv = 0.0f;

        family = std::clamp(modeValue(args, 0), 0, modal::kNumFamilies - 1);
        form = std::clamp(modeValue(args, 1), 0, modal::kNumForms - 1);

        const ModalKnobs k(args);
        // Squaring keeps the low end of the knob subtle. At Age 0.5 the factor is 0.25, so a draw
        // of 1 shifts the pitch by 7.5 cents and a mode by 0.6 percent. Mode 0 stays undetuned, so
        // the copies keep a common fundamental.
        const float age2 = k[Age] * k[Age];
        pitchOffset = rng.bipolar() * 30.0f * age2;
        detune[0] = 1.0f;
        for (int i = 1; i < modal::kMaxModes; ++i)
            detune[size_t(i)] = 1.0f + 0.025f * age2 * rng.bipolar();
        // Starting phases, in cycles, of the Bloom wobble, so the modes do not swell in step.
        for (float& s : shimmer)
            s = rng.uniform();

        copies = args.copyCount <= 0 ? 1 : std::min(maxCopies, int(args.copyCount));
        // Fewer modes per copy as copies are added keep the load in bounds: at most 96 modes for
        // two copies, 128 for four and 160 for eight.
        modesPerCopy = copies < 3 ? 48 : copies < 5 ? 32 : copies < 9 ? 20 : 12;

        cfgFamily = -1;
        // Needs pitchOffset drawn above, and has to precede configure, whose hardness roll-off
        // depends on the frequency.
        baseFreq = pitchedBase(args);
        configure(args, k);

        const int exc = exciterOf(args);
        // Bowed and blown notes get a weaker initial kick because their sound is meant to come
        // from the sustained drive. Velocity 0.5 gives about 0.44, or 0.15 for Bow and Blow.
        const float strike = std::pow(velocity, 1.2f) * (exc == Bow || exc == Blow ? 0.35f : 1.0f);
        for (int j = 0; j < copies; ++j) {
            ModeBank& b = banks[size_t(j)];
            b.clear();
            b.decayScale = 1.0f;
            b.update(rate, copyAt(args, j).ratio * baseFreq, true);
            if (args.work != nullptr)
                ++args.work->modeUpdates;
            // The strike is added to the mode states instead of being fed in as a signal, so it
            // needs no exciter samples. It has to follow clear, which would wipe it.
            for (int m = 0; m < b.count; ++m)
                b.re[size_t(m)] += strike * b.active[size_t(m)];
        }
        haloA.clear();
        haloB.clear();

        const SampleData* s = args.content != nullptr ? args.content->sample.get() : nullptr;
        const int frames = playableFrames(s);
        // A single frame has nothing to interpolate or move through, so playback needs at least
        // two.
        samplePlaying = frames > 1;
        if (samplePlaying) {
            const bool reverse = modeValue(args, 2) == Reverse;
            sampleDir = reverse ? -1.0 : 1.0;
            samplePos = reverse ? double(frames - 1) : 0.0;
        }
    }

    // Only closes the gate. The modes keep ringing, and the next control update marks the note as
    // released.
    void noteOff() override { gate = false; }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        if (count <= 0)
            return;
        if (!live) {
            std::fill(left, left + count, 0.0f);
            std::fill(right, right + count, 0.0f);
            return;
        }
        // The arguments can close the gate but not open it; opening is left to noteOn.
        if (!args.gate)
            gate = false;
        const ModalKnobs k(args);
        for (int done = 0; done < count;) {
            // Pieces end at control boundaries whatever the block size. With ctrlPos 20 and count
            // 50 they are 12, 32 and 6 samples long, and the next call starts at ctrlPos 6.
            const int m = std::min(kControlBlock - ctrlPos, count - done);
            if (ctrlPos == 0)
                controlUpdate(args, k, done, m);
            renderPiece(args, k, left + done, right + done, m);
            elapsed += double(m) / rate;
            ctrlPos = ctrlPos + m >= kControlBlock ? 0 : ctrlPos + m;
            done += m;
        }
    }

    bool finished() const override { return finishedFlag; }

    float displayPosition() const override
    {
        return std::clamp(float(elapsed / std::max(double(decaySeconds), 0.05)), 0.0f, 1.0f);
    }

private:
    // Share of the distance a one-pole low-pass moves per sample: 1500 Hz at 48 kHz gives about
    // 0.178.
    float onePole(double hz) const { return float(1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate)); }

    const modal::Form& formOf() const { return modal::formAt(family, form); }

    int exciterOf(const RenderArgs& args) const
    {
        // "Auto" becomes -1 and takes the family's own exciter, as does a value out of range; 3
        // becomes 2, Bow.
        const int sel = modeValue(args, 3) - 1;
        return sel >= 0 && sel <= 3 ? sel : modal::familyAt(family).exciter;
    }

    // The note's frequency (at least 1 Hz; NaN as 1) with the Age offset.
    float pitchedBase(const RenderArgs& args) const
    {
        const float f = args.frequency > 1.0f ? args.frequency : 1.0f;
        return f * std::exp2(pitchOffset / 1200.0f);
    }

    // The form shifts the knob by half its offset, and the limits keep the result usable as an
    // exponent in configure.
    float hardnessOf(const ModalKnobs& k) const { return std::clamp(k[Hard] + 0.5f * formOf().hardOffset, 0.0f, 1.0f); }
    // Strike point as a fraction of the length, from 0.03 to 0.5, the middle. The default knob
    // value 0.3 gives 0.171.
    float positionOf(const ModalKnobs& k) const { return 0.03f + 0.47f * k[Pos]; }

    // The modes of every copy bank and the body filters.
    void configure(const RenderArgs& args, const ModalKnobs& k)
    {
        const modal::Form& f = formOf();
        const float stretch = k[Stretch];
        float ratios[modal::kMaxModes];
        const int n = modalModeRatios(family, form, stretch, ratios, modesPerCopy);
        const float decay = k[Decay], material = k[Material];
        // Exponential knob: 0 gives 0.03 s, 0.5 about 1.34 s and 1 gives 60 s.
        decaySeconds = 0.03f * std::pow(2000.0f, decay);
        const float hard = hardnessOf(k), pos = positionOf(k);
        const float h015 = std::pow(0.015f, hard);
        const bool pluck = exciterOf(args) == Pluck;

        float amp[modal::kMaxModes];
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) {
            const float h = float(i + 1);
            const float r = ratios[i] * detune[size_t(i)];
            ratios[i] = r;
            // Models up to 3 follow the standing waves of a string: struck in the middle, at 0.5,
            // harmonic 2 gives sin(pi), so it almost vanishes. Other models keep at least 0.35, so
            // the position colours them without emptying any mode.
            const float p = f.model <= 3
                ? std::abs(std::sin(std::numbers::pi_v<float> * h * pos))
                : 0.35f + 0.65f * std::abs(std::sin(1.37f * std::numbers::pi_v<float> * h * pos + 0.3f));
            // A soft strike loses its upper modes. The gain is halved where c reaches 1, at about
            // 111 Hz for hardness 0 and about 7400 Hz for hardness 1.
            const float c = 0.0045f * h015 * 2.0f * r * baseFreq;
            float a = (0.08f + 0.92f * p) / (1.0f + c * c) * modal::baseAmp(f.model, i, r);
            if (pluck && i >= 1)
                a /= std::sqrt(h);
            amp[i] = a;
            sum += a * a;
        }
        // Scales the gains so that their squares add up to 0.25, which keeps the level similar
        // whatever the number or balance of modes. An empty or silent set gets 0 instead of a
        // division by zero.
        const float norm = sum > 0.0f ? 0.5f / std::sqrt(sum) : 0.0f;
        // Dull materials damp high modes faster. Material 0.5 gives 0.525, so a mode at ratio 3
        // decays in 1/2.05 of decaySeconds; at Material 1 all modes decay equally. Ratios below 1
        // are treated as 1 and do not ring longer.
        const float dull = 2.1f * (1.0f - material) * (1.0f - material);
        for (int i = 0; i < n; ++i)
            modeGain[size_t(i)] = norm * amp[i];
        for (int j = 0; j < copies; ++j) {
            ModeBank& b = banks[size_t(j)];
            b.count = 0;
            for (int i = 0; i < n; ++i)
                b.setMode(i, ratios[i], decaySeconds / (1.0f + dull * std::max(ratios[i] - 1.0f, 0.0f)),
                          modeGain[size_t(i)]);
            // Zeroes the entries past the new mode count, which an earlier, larger set may have
            // left filled.
            std::fill(b.active.begin() + std::min(n, b.capacity), b.active.end(), 0.0f);
        }
        modeCount = n;

        const modal::Family& fam = modal::familyAt(family);
        for (int i = 0; i < 3; ++i) {
            // The right filters sit 9 percent higher, 218 Hz against 200 Hz, so that even a mono
            // signal leaves the body in stereo.
            const float hz = fam.bodyHz[i] / f.bodyScale;
            bodyL[i].setBandpass(rate, hz, 2.2f);
            bodyR[i].setBandpass(rate, 1.09f * hz, 2.2f);
        }
        // Remembers what the modes were built from. Hardness and position are stored as derived
        // values, in the form configChanged compares.
        cfgFamily = family, cfgForm = form;
        cfgStretch = stretch, cfgMaterial = material, cfgDecay = decay, cfgHard = hard, cfgPos = pos;
    }

    bool configChanged(const ModalKnobs& k) const
    {
        // The negated comparison counts NaN as moved, and the tolerance spares a rebuild for tiny
        // knob jitter.
        auto moved = [](float a, float b) { return !(std::abs(a - b) <= 0.0001f); };
        return family != cfgFamily || form != cfgForm || moved(k[Stretch], cfgStretch)
            || moved(k[Material], cfgMaterial) || moved(k[Decay], cfgDecay) || moved(hardnessOf(k), cfgHard)
            || moved(positionOf(k), cfgPos);
    }

    // Runs at the start of each control block, before its first piece. Order matters: the modes
    // are rebuilt first, then gains and damping are set, and only then is each bank updated to the
    // new pitch.
    void controlUpdate(const RenderArgs& args, const ModalKnobs& k, int offset, int m)
    {
        const modal::Form& f = formOf();
        baseFreq = pitchedBase(args);
        // Pitch bend at the start of the note, in semitones with a 120 ms time constant. A glide
        // of 12 starts an octave up and is about 4.4 semitones up after 0.12 s.
        if (f.glide > 0.0f)
            baseFreq *= std::exp2(f.glide * float(std::exp(-elapsed / 0.12)) / 12.0f);
        if (configChanged(k))
            configure(args, k);

        const float bloom = k[Bloom];
        // Families with dampers ring for about 0.25 s after release: a decay of 2 s gets the scale
        // 0.125, and decays already shorter than 0.25 s are left alone. released is set further
        // down, so the damping starts one control update after the gate is seen closed.
        const float scale = released && modal::familyAt(family).damped != 0
            ? std::min(0.25f / std::max(decaySeconds, 0.01f), 1.0f)
            : 1.0f;
        const float* sine = sineTable();
        for (int j = 0; j < copies; ++j) {
            ModeBank& b = banks[size_t(j)];
            if (modeCount > 0) {
                for (int i = 0; i < modeCount; ++i) {
                    const size_t s = size_t(i);
                    // Each mode wobbles by up to 60 percent at full Bloom and at its own rate: 0.7
                    // Hz for mode 0, 1.4 Hz for mode 2. It starts from modeGain each time, so the
                    // wobble does not accumulate.
                    b.gain[s] = bloom > 0.0f ? modeGain[s]
                            * (1.0f
                               + 0.6f * bloom
                                   * sineWrapped(sine, shimmer[s] + float(elapsed) * (0.7f + 0.35f * float(i))))
                                             : modeGain[s];
                }
            }
            b.decayScale = scale;
        }
        if (!gate && !released)
            released = true;

        float pitch = 1.0f;
        // The modes are retuned only here, so the per-sample ratios are averaged over the piece
        // that follows.
        if (args.fmRatio != nullptr) {
            float sum = 0.0f;
            for (int i = 0; i < m; ++i)
                sum += args.fmRatio[offset + i];
            pitch = clampSafe(sum / float(m), 0.0f, 16.0f); // NaN as 0: silence
        }
        for (int j = 0; j < copies; ++j) {
            ModeBank& b = banks[size_t(j)];
            if (b.update(rate, pitch * copyAt(args, j).ratio * baseFreq, false) && args.work != nullptr)
                ++args.work->modeUpdates;
            b.flush();
        }
        for (int bank = 0; bank < 2; ++bank) {
            ModeBank& h = bank == 0 ? haloA : haloB;
            // The halo modes do not depend on family or knobs, so they are filled in only while
            // the bank is empty; pitch is applied by update.
            if (h.count == 0)
                for (int i = 0; i < kHaloModes; ++i)
                    h.setMode(i, (bank == 0 ? kHaloRatioA : kHaloRatioB)[i], 4.0f, 1.0f / std::sqrt(float(i + 1)));
            if (h.update(rate, pitch * baseFreq, false) && args.work != nullptr)
                ++args.work->modeUpdates;
            h.flush();
        }

        float energy = haloA.energy() + haloB.energy();
        for (int j = 0; j < copies; ++j)
            energy += banks[size_t(j)].energy();
        // An open gate with Breath up keeps the voice alive even before the drive has built up any
        // energy. Otherwise exciter, modes, halo and sample must all be quiet; nine such blocks
        // are 6 ms at 48 kHz.
        if (gate && args.knobs != nullptr && k[Breath] > 0.001f) {
            silentBlocks = 0;
        } else if (excEnv <= 0.0001f && energy < 1e-10f && !samplePlaying && elapsed > 0.01) {
            if (silentBlocks > 7)
                finishedFlag = true; // the ninth silent block in a row
            ++silentBlocks;
        } else {
            silentBlocks = 0;
        }
    }

    // Renders up to 32 samples with the settings of the last control update. Signal path: exciters
    // and sample into the copy banks, their sum into the halo, then rattle, snare, direct sample
    // and body, and finally the output limits.
    void renderPiece(const RenderArgs& args, const ModalKnobs& k, float* left, float* right, int m)
    {
        const modal::Form& f = formOf();
        const int exc = exciterOf(args);
        const float breath = k[Breath], bloom = k[Bloom], halo = k[Halo], age = k[Age], body = k[Body];

        // Exciters: a band-limited sawtooth and filtered noise, shaped by the
        // breath envelope, plus the bloom swell.
        float sawIn[kControlBlock], noiseIn[kControlBlock];
        // Share of the sawtooth against the noise in the breath drive. Models above 3 are driven
        // by noise alone.
        const float w = f.model > 3 ? 0.0f : exc == Bow ? 0.6f : exc == Blow ? 0.3f : 0.4f;
        // Falls to 0 once the gate closes, so the envelope fades the drive out instead of cutting
        // it.
        const float target = gate ? std::pow(breath, 1.3f) * (0.4f + 0.6f * velocity) * 1.5f : 0.0f;
        const float noiseCoef = onePole(exc == Bow ? 3500.0 : 6000.0);
        // Cycles per sample. The cap keeps the step below one cycle, so a single subtraction is
        // enough to wrap the phase.
        const float step = std::min(float(double(baseFreq) / rate), 0.45f);
        const float q = std::min(f.breathNoise + 0.3f, 1.0f);
        const float tau = 0.6f * bloom + 0.08f;
        // The swell bump x e^(1 - x), x = time / tau, stepped through the piece.
        const double dx = 1.0 / (rate * double(tau));
        double x = elapsed / double(tau);
        // Holds e^(1 - x), advanced by one multiplication per sample instead of an exponential.
        // Starting again from elapsed in each piece keeps rounding errors from building up. The
        // swell peaks at twice Bloom when x is 1.
        double bump = bloom > 0.0f ? std::exp(1.0 - x) : 0.0;
        const double bumpStep = std::exp(-dx);
        bool excActive = false;
        for (int i = 0; i < m; ++i) {
            float swell = 0.0f;
            if (bloom > 0.0f) {
                swell = float(2.0 * double(bloom) * x * bump);
                x += dx;
                bump *= bumpStep;
            }
            excEnv += (1.0f - (target > excEnv ? attackFactor : releaseFactor)) * (target - excEnv);
            sawPhase += step;
            if (sawPhase >= 1.0f)
                sawPhase -= 1.0f;
            float saw = 2.0f * sawPhase - 1.0f;
            // Rounds off the jump of the sawtooth over one sample on either side (polyBLEP), which
            // reduces aliasing. At the wrap itself both branches bring the value to 0, midway
            // between 1 and -1.
            if (sawPhase < step) {
                const float t = sawPhase / step;
                saw -= 2.0f * t - t * t - 1.0f;
            } else if (sawPhase > 1.0f - step) {
                const float t = (sawPhase - 1.0f) / step;
                saw -= t * t + 2.0f * t + 1.0f;
            }
            noiseState += noiseCoef * (1.7320508f * rng.bipolar() - noiseState);
            sawIn[i] = w * excEnv * saw;
            noiseIn[i] = (1.0f - w) * excEnv * q * noiseState * 1.5f + noiseState * swell;
            // One audible sample is enough to feed the whole piece; otherwise the banks get null
            // inputs and just ring.
            excActive = excActive || excEnv > 1e-6f || swell > 1e-6f;
        }

        float sampleIn[kControlBlock] = {}, direct[kControlBlock] = {};
        // Taken before runSample, which may clear samplePlaying partway through. The samples it
        // wrote before that still have to reach the modes.
        const bool sampleAtStart = samplePlaying;
        if (samplePlaying)
            runSample(args, k, sampleIn, direct, m);

        // The copies' modes, summed with their gains.
        float sumL[kControlBlock] = {}, sumR[kControlBlock] = {};
        for (int j = 0; j < copies; ++j) {
            float buf[kControlBlock] = {};
            banks[size_t(j)].process(excActive ? sawIn : nullptr, excActive ? noiseIn : nullptr, buf, m,
                                     sampleAtStart ? sampleIn : nullptr);
            const UnisonCopy c = copyAt(args, j);
            for (int i = 0; i < m; ++i) {
                sumL[i] += c.gainL * buf[i];
                sumR[i] += c.gainR * buf[i];
            }
        }

        float haloL[kControlBlock] = {}, haloR[kControlBlock] = {};
        // With the knob at 0 the input is zero, and the banks run on until their energy is gone,
        // so no old ringing waits for the knob to be turned up again.
        if (halo > 0.0f || haloA.energy() > 1e-12f) {
            float in[kControlBlock];
            for (int i = 0; i < m; ++i)
                in[i] = halo * 0.5f * (sumL[i] + sumR[i]);
            haloA.process(in, nullptr, haloL, m, nullptr);
            haloB.process(in, nullptr, haloR, m, nullptr);
        }

        // Rattle amount from wear and from the form's own buzz. More of it also lowers the
        // threshold, from 0.12 down to 0.036.
        const float beta = std::min(age * age + f.buzz, 1.0f);
        const float theta = 0.12f * (1.0f - 0.7f * beta);
        const bool snare = f.model == 14 && f.buzz > 0.5f;
        for (int i = 0; i < m; ++i) {
            float y = sumL[i], z = sumR[i];
            if (beta > 0.0f) {
                const float x = 0.5f * (y + z);
                // Only what exceeds the threshold rattles: at full amount a level of 0.1 gives 6 x
                // 0.064, or 0.384. Subtracting the low-passed copy leaves just the bright part to
                // be added.
                const float c = 6.0f * (x - std::clamp(x, -theta, theta));
                rattleState += rattleCoef * (c - rattleState);
                y += beta * (c - rattleState);
                z += beta * (c - rattleState);
            }
            if (snare) {
                const float a = std::abs(0.5f * (y + z));
                // The snare noise follows the level of the drum: it closes half the gap per sample
                // going up and falls slowly.
                snareEnv += (a > snareEnv ? 0.5f : snareFall) * (a - snareEnv);
                const float v = rng.bipolar();
                snareState += snareCoef * (v - snareState);
                y += snareEnv * (v - snareState) * 1.6f;
                z += snareEnv * (v - snareState) * 1.6f;
            }
            y += 1.5f * halo * haloL[i] + direct[i];
            z += 1.5f * halo * haloR[i] + direct[i];
            if (body > 0.0f) {
                // All three band-passes hear the signal from before the body stage, as y is
                // replaced only once the sum is complete. At full Body the dry share is 0.55.
                y = y * (1.0f - 0.45f * body)
                    + 1.2f * body * (bodyL[0].process(y) + bodyL[1].process(y) + bodyL[2].process(y));
                z = z * (1.0f - 0.45f * body)
                    + 1.2f * body * (bodyR[0].process(z) + bodyR[1].process(z) + bodyR[2].process(z));
            }
            if (!std::isfinite(y) || !std::isfinite(z)) {
                // Clear everything and go on from silence: the rest of the
                // piece was computed from the broken state.
                clearSound();
                finishedFlag = true;
                for (int r = i; r < m; ++r)
                    sumL[r] = sumR[r] = haloL[r] = haloR[r] = direct[r] = 0.0f;
                y = z = 0.0f;
            }
            left[i] = std::clamp(y, -4.0f, 4.0f);
            right[i] = std::clamp(z, -4.0f, 4.0f);
        }
        // Clears tiny filter states once per piece, to keep silent tails out of the slow denormal
        // range.
        for (Biquad* side : {bodyL, bodyR})
            for (int s = 0; s < 3; ++s) {
                if (std::abs(side[s].s1) < 1e-20f)
                    side[s].s1 = 0.0f;
                if (std::abs(side[s].s2) < 1e-20f)
                    side[s].s2 = 0.0f;
            }
    }

    // The strike sample of the current arguments into the modes (and, in
    // "Tailed", straight to the output). Stops when the sample is gone or the
    // position leaves it.
    void runSample(const RenderArgs& args, const ModalKnobs& k, float* sampleIn, float* direct, int m)
    {
        // Content and playback mode are looked up for each piece, so a sample that has been
        // removed or shortened mid-note ends playback instead of being read out of range.
        const SampleData* s = args.content != nullptr ? args.content->sample.get() : nullptr;
        const int frames = playableFrames(s);
        if (frames < 1) {
            samplePlaying = false;
            return;
        }
        const int mode = std::clamp(modeValue(args, 2), 0, 4);
        // Hardness opens a one-pole low-pass: at 1 the sample passes unfiltered, at 0 only 15
        // percent of each change gets through per sample.
        const float smooth = 0.15f + 0.85f * k[Hard];
        const bool stereo = s->numChannels >= 2 && s->right.size() >= size_t(frames);
        const float* l = s->left.data();
        const float* r = stereo ? s->right.data() : l;
        // Frames per output sample: a 44.1 kHz sample at 48 kHz advances by 0.91875, which keeps
        // its original pitch whatever note is played.
        const double step = s->sampleRate / rate;
        const double last = double(frames - 1);
        for (int i = 0; i < m && samplePlaying; ++i) {
            if (!(samplePos >= 0.0 && samplePos <= last)) { // past the end, or not finite
                samplePlaying = false;
                break;
            }
            const double fl = std::floor(samplePos);
            const int i0 = std::clamp(int(fl), 0, frames - 1);
            // At the last frame both neighbours are the same one, so interpolation does not read
            // past the end.
            const int i1 = std::min(i0 + 1, frames - 1);
            const float t = float(samplePos - fl);
            const float a = l[i0] + t * (l[i1] - l[i0]);
            const float b = r[i0] + t * (r[i1] - r[i0]);
            const float mono = 0.5f * (a + b);
            sampleSmooth += smooth * (mono - sampleSmooth);
            // Even the lightest velocity keeps 0.3 of the level feeding the modes, while the
            // direct path of Tailed scales all the way to 0.
            sampleIn[i] = (0.3f + 0.7f * velocity) * sampleSmooth * 0.25f;
            if (mode == Tailed)
                direct[i] = velocity * mono * 0.8f;
            samplePos += sampleDir * step;
            // Looping depends on the gate: after release, Forward and PingPong run on to the end
            // they are heading for and stop there.
            if (sampleDir > 0.0 && samplePos >= last) {
                if (mode == Forward && gate) {
                    samplePos = 0.0;
                } else if (mode == PingPong && gate) {
                    samplePos = last;
                    sampleDir = -1.0;
                } else {
                    samplePlaying = false;
                }
            } else if (sampleDir < 0.0 && samplePos <= 0.0) {
                if (mode == PingPong && gate) {
                    samplePos = 0.0;
                    sampleDir = 1.0;
                } else {
                    samplePlaying = false;
                }
            }
        }
    }

    // Silences every resonator, filter and exciter state and the counters.
    void clearSound()
    {
        // Leaves the note's settings, live and finishedFlag alone, so callers set those
        // themselves. With elapsed back at 0, the glide and Bloom swell start over if rendering
        // goes on.
        for (ModeBank& b : banks)
            b.clear();
        haloA.clear();
        haloB.clear();
        for (Biquad* side : {bodyL, bodyR})
            for (int s = 0; s < 3; ++s)
                side[s].s1 = side[s].s2 = 0.0f;
        excEnv = 0.0f;
        elapsed = 0.0;
        ctrlPos = silentBlocks = 0;
        samplePlaying = false;
        sampleSmooth = 0.0f;
        rattleState = snareState = noiseState = snareEnv = 0.0f;
    }

    double rate = 48000.0;
    double elapsed = 0.0;
    // copies stays within 1..maxCopies from noteOn on, since only those banks have modes
    // allocated.
    int maxCopies = 1, copies = 1, modesPerCopy = modal::kMaxModes, modeCount = 0;
    int ctrlPos = 0, silentBlocks = 0;
    int family = 0, form = 0;
    // What the current modes were built from; -1 matches no family or form.
    int cfgFamily = -1, cfgForm = -1;
    float cfgStretch = 0.0f, cfgMaterial = 0.0f, cfgDecay = 0.0f, cfgHard = 0.0f, cfgPos = 0.0f;
    float velocity = 0.8f, baseFreq = 261.63f, decaySeconds = 1.0f, pitchOffset = 0.0f;
    float excEnv = 0.0f, sawPhase = 0.0f, sampleSmooth = 0.0f, snareEnv = 0.0f;
    // gate is the held key, released latches once a control update sees it closed, live turns on
    // at the first noteOn and off at reset, and finishedFlag reports that the sound has died away
    // while render still works.
    bool gate = false, released = false, live = false, finishedFlag = true;
    bool samplePlaying = false;
    // Position in source frames, fractional between them; the direction is 1 or -1.
    double samplePos = 0.0, sampleDir = 1.0;
    // detune and shimmer are drawn per note; modeGain is the gain before the Bloom wobble.
    std::array<float, modal::kMaxModes> detune{}, shimmer{}, modeGain{};
    std::array<ModeBank, kMaxUnison> banks;
    ModeBank haloA, haloB;
    Biquad bodyL[3], bodyR[3];
    float rattleCoef = 0.0f, rattleState = 0.0f, snareCoef = 0.0f, snareState = 0.0f, snareFall = 0.0f;
    float noiseState = 0.0f;
    float attackFactor = 0.0f, releaseFactor = 0.0f;
    Rng rng;
};

} // namespace modalengine

const EngineDesc& modalDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Modal;
        d.name = "Modal";
        d.sections = {"Play", "Body"};
        // Defaults here are in percent and have a second copy in ModalKnobs, used when the
        // arguments carry no knobs.
        d.knobs[modal::Hard] = modalengine::percentKnobWithDefault(
            "Hard", 50, "How hard the body is struck: soft felt (left) to a hard stick or pick (right)");
        d.knobs[modal::Pos] = modalengine::percentKnobWithDefault(
            "Pos", 30, "Where it is struck, plucked or bowed, from the edge to the middle");
        d.knobs[modal::Decay] = modalengine::percentKnobWithDefault(
            "Decay", 50, "How long it rings: tight and short (left) to almost endless (right)");
        d.knobs[modal::Material] = modalengine::percentKnobWithDefault(
            "Material", 50, "What it is made of: dull wood or felt (left) to ringing glass or metal (right)");
        d.knobs[modal::Breath] = modalengine::percentKnobWithDefault(
            "Breath", 0,
            "Keeps driving the body like a bow or breath: struck (left) to a bowed or blown sustain (right)");
        d.knobs[modal::Stretch] = modalengine::percentKnobWithDefault(
            "Stretch", 0, "Pulls the overtones out of tune: pure, a stiff piano string, then bell or gong");
        d.knobs[modal::Bloom] = modalengine::percentKnobWithDefault(
            "Bloom", 0, "Life after the strike: dead (left) to blooming open and shimmering (right)");
        d.knobs[modal::Halo] =
            modalengine::percentKnobWithDefault("Halo", 0, "Sympathetic ringing, like the other strings humming along");
        d.knobs[modal::Age] = modalengine::percentKnobWithDefault(
            "Age", 0, "The instrument's condition: pristine (left) to worn, out of tune and buzzy (right)");
        d.knobs[modal::Body] = modalengine::percentKnobWithDefault(
            "Body", 30, "The resonant body: a raw string (left) to a full body in wide stereo (right)");

        std::vector<std::string> families;
        for (int i = 0; i < modal::kNumFamilies; ++i)
            families.emplace_back(modalFamilyName(i));
        std::vector<std::string> playback;
        for (int i = 0; i < 5; ++i)
            playback.emplace_back(modalStrikeModeName(i));
        // The engine reads the selectors by slot number: 0 family, 1 form, 2 playback, 3 exciter.
        // Reordering slots or items changes what noteOn, exciterOf and runSample select.
        d.modes[0] = ModeDesc{.name = "Family", .items = std::move(families), .def = 0, .knob = -1};
        d.modes[1] =
            ModeDesc{.name = "Form", .items = {"Form 1", "Form 2", "Form 3", "Form 4", "Form 5"}, .def = 0, .knob = -1};
        d.modes[2] = ModeDesc{.name = "Strike playback", .items = std::move(playback), .def = 0, .knob = -1};
        d.modes[3] = ModeDesc{
            .name = "Exciter", .items = {"Auto", "Strike", "Pluck", "Bow", "Blow"}, .def = 0, .knob = modal::Breath};
        d.warp2Inside = false;
        d.content = SourceContent::Strike;
        d.cpuWeight = 2.0f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

// The new engine is silent and has no modes allocated until prepare has run, which must come
// before the first noteOn.
std::unique_ptr<Engine> makeModalEngine()
{
    return std::make_unique<modalengine::ModalEngine>();
}

} // namespace vtl::osc
