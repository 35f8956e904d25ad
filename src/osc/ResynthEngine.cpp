/*
 * Rebuilds a sampled sound from its analysis as a bank of sine partials plus filtered noise bands.
 * noteOn sets the play position and random phases; render then works in 32-sample periods that
 * carry over between calls. At the start of each one, period interpolates an analysis frame,
 * reshapes its levels and ratios by the knobs, and has setCopies and setBands set targets that
 * renderBank and renderNoise ramp toward. The sum goes through DriveCrush. settings_, ratio_,
 * melted_ and fresh_ link these steps, so their order inside period matters.
 */
#include "osc/ResynthEngine.h"

#include "content/ResynthData.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/ResynthDrive.h"
#include "osc/SampleTables.h"
#include "osc/WtBuiltin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace vtl::osc {

namespace {

// Control period in samples: knobs, targets and play position are updated once per period, and the
// ramps divide by it. It also sizes the buffers in renderBank, so a run must not be longer.
constexpr int kPeriod = 32;
// Oscillators per unison copy; an analysis with more partials is cut to its first 128.
constexpr int kPartials = 128;
constexpr int kBands = ResynthData::kNoiseBands;
constexpr int kEnvBins = 90;
constexpr uint64_t kDefaultSeed = 0xc0381cdf1ca94b38ull;

using namespace rs;
// Both orders must match the mode items in resynthDesc, whose index arrives in args.modes.
enum SieveMode { Floor, Sparse, Cloak, Flicker, Rake, Parity };
enum ShapeMode { Sine, Square, Saw, Triangle, Pulse, Organ, Half, Vowel, Metal };

// The knobs as plain values (percentages as fractions) and the modes.
struct Settings {
    float scan = 100.0f; // percent
    float stretch = 0.0f, sieve = 0.0f, shape = 0.0f, drive = 0.0f, quality = 1.0f, tilt = 0.0f, crush = 0.0f,
          start = 0.0f, melt = 0.0f;
    float formant = 1.0f; // frequency ratio
    int sieveMode = 0, shapeMode = 0, driveMode = 0;
};

Settings resynthSettings(const RenderArgs& args)
{
    const EngineDesc& desc = resynthDesc();
    // Missing knobs give the default directly; a non-finite value is replaced by the normalised
    // default, so it takes the same path as a real one.
    auto plain = [&](int i) {
        const KnobDesc& k = desc.knobs[size_t(i)];
        if (args.knobs == nullptr)
            return k.def;
        const float t = args.knobs[i];
        return k.toPlain(std::isfinite(t) ? t : k.toNorm(k.def));
    };
    auto percent = [&](int i) { return clampSafe(0.01f * plain(i), 0.0f, 1.0f); };
    auto mode = [&](int m) {
        const int items = int(desc.modes[size_t(m)].items.size());
        return args.modes != nullptr ? std::clamp(int(args.modes[m]), 0, items - 1) : 0;
    };
    Settings s;
    s.scan = plain(Scan);
    s.stretch = percent(Stretch);
    s.sieve = percent(Sieve);
    s.shape = percent(Shape);
    s.drive = percent(Drive);
    s.quality = percent(Quality);
    s.tilt = clampSafe(0.01f * plain(Tilt), -1.0f, 1.0f);
    s.crush = percent(Crush);
    s.start = percent(Start);
    s.melt = percent(Melt);
    const float semitones = plain(Formant);
    // Semitones to a frequency ratio: 12 gives 2, -12 gives 0.5. The fixed 0.25 equals the
    // formula's value at -24, so there is no jump at that end.
    s.formant = semitones < -24.0f ? 0.25f : std::exp2(semitones / 12.0f);
    s.sieveMode = mode(0);
    s.shapeMode = mode(1);
    s.driveMode = mode(2);
    return s;
}

// The content's analysis when it is usable, else the built-in saw.
const ResynthData& dataOf(const RenderArgs& args)
{
    if (args.content != nullptr && args.content->resynth) {
        const ResynthData& d = *args.content->resynth;
        // Negative counts become 0 before the cast, otherwise they would wrap to huge sizes. The
        // noise table is not part of this test; setBands checks it and plays without noise if it
        // is too short.
        const size_t cells = size_t(std::max(d.frames, 0)) * size_t(std::max(d.partials, 0));
        if (d.frames >= 1 && d.partials >= 1 && d.freqs.size() >= cells && d.amps.size() >= cells)
            return d;
    }
    return rs::sawAnalysis();
}

// The fractional part of a phase in cycles as a 32-bit fixed-point fraction
// (the top 12 bits index the 4096-point sine table).
uint32_t toFixed(double cycles)
{
    // The fraction can round up to 1.0, which gives 2^32. Going through int64_t makes that wrap to
    // 0, where a direct conversion to uint32_t would be undefined.
    return uint32_t(int64_t((cycles - std::floor(cycles)) * 4294967296.0));
}

// Smoothstep of x clamped to 0..1.
float smooth(float x)
{
    x = clampSafe(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// Gain of the low and high cut at a ratio (lowest and highest harmonic kept; 0 none).
float cutGain(float r, float lowCut, float highCut)
{
    // Each cut is a smooth fade from 6 % below its ratio to 6 % above it. With lowCut = 4 the gain
    // is 0 at 3.76, 0.5 at 4 and 1 at 4.24, so a moving cut does not switch partials on and off.
    float g = 1.0f;
    if (lowCut > 0.0f)
        g *= smooth((r - 0.94f * lowCut) / (0.12f * lowCut));
    if (highCut > 0.0f)
        g *= 1.0f - smooth((r - 0.94f * highCut) / (0.12f * highCut));
    return g;
}

// Centre frequencies of the noise bands: geometric means of their edges.
const std::array<float, kBands>& bandCentres()
{
    static const std::array<float, kBands> centres = [] {
        std::array<float, kBands> c{};
        // Edge b lies at 40 * 500^(b / 24) Hz, running from 40 Hz at b = 0 to 20000 Hz at b = 24.
        // The first centre is about 45.5 Hz.
        for (int b = 0; b < kBands; ++b)
            c[size_t(b)] = float(std::sqrt(40.0 * std::pow(500.0, b / 24.0) * 40.0 * std::pow(500.0, (b + 1) / 24.0)));
        return c;
    }();
    return centres;
}

// Level of a harmonic in the Shape target wave (before normalising).
float shapeLevel(int mode, double hk, float noteFreq)
{
    // hk must be a whole number of at least 1: the parity test, the drawbar index and the
    // divisions rely on it. shape rounds and clamps it before calling.
    const bool odd = std::fmod(hk, 2.0) == 1.0;
    switch (mode) {
    case Sine: return hk == 1.0 ? 1.0f : 0.0f;
    case Square: return odd ? float(1.0 / hk) : 0.0f;
    case Saw: return float(1.0 / hk);
    case Triangle: return odd ? float(1.0 / (hk * hk)) : 0.0f;
    // Spectrum of a pulse with 20 % duty, so every fifth harmonic vanishes. The constant is
    // sin(0.2 pi), which makes the fundamental 1.
    case Pulse: return float(std::abs(std::sin(0.2 * kPiD * hk)) / (0.58778524 * hk));
    case Organ: {
        static constexpr float drawbars[8] = {1.0f, 0.8f, 0.6f, 0.5f, 0.0f, 0.4f, 0.0f, 0.35f};
        return hk <= 8.0 ? drawbars[int(hk) - 1] : 0.0f;
    }
    case Half:
        // Half-wave rectified sine scaled to a fundamental of 1; harmonic 2 gets 4 / (3 pi), about
        // 0.42. The early return keeps hk = 1 away from the zero divisor.
        if (hk == 1.0)
            return 1.0f;
        return odd ? 0.0f : float(4.0 / ((hk * hk - 1.0) * kPiD));
    case Vowel: {
        // The peaks are fixed in hertz, not in harmonics, so the vowel stays put while the note
        // moves.
        const double f = double(noteFreq) * hk;
        auto peak = [f](double centre, double width) {
            const double x = (f - centre) / width;
            return 1.0 / (1.0 + x * x);
        };
        return float(3.0 * (peak(730.0, 90.0) + 0.08 + 0.6 * peak(1090.0, 110.0) + 0.35 * peak(2440.0, 160.0)) / hk);
    }
    default: return float(1.0 / std::sqrt(hk)); // Metal
    }
}

// One voice's resynthesis state. Work splits into what happens once per period (period and the
// methods it calls, which choose targets) and what happens per sample (renderBank and renderNoise,
// which follow them). Buffers are fixed-size members, so rendering works in place on them.
class ResynthEngine final : public Engine {
public:
    ResynthEngine() { clearState(); }

    EngineType type() const override { return EngineType::Resynth; }

    // The discarded calls build the shared tables now, so that the first note does not have to. An
    // unusable rate falls back to 48000 before anything is derived from it.
    void prepare(double rate, int, int) override
    {
        (void)smp::sampleSineTable();
        (void)resynthDesc();
        (void)rs::sawAnalysis();
        (void)bandCentres();
        sampleRate_ = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
        post_.prepare(sampleRate_);
        reset();
    }

    void reset() override
    {
        started_ = done_ = false;
        periodPos_ = 0;
        position_ = 0.0;
        clearState();
        post_.clear();
    }

    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        // A legato note keeps phases, levels and play position. Its new pitch arrives through
        // args.frequency at the next period.
        if (start.legato && started_)
            return;
        started_ = true;
        done_ = false;
        rng_ = Rng(uint32_t(start.seed * 0x2545f491u + 3u));
        const ResynthData& d = dataOf(args);
        // Start takes effect here and not in period, so moving the knob does not disturb a
        // sounding note. With 101 frames, 50 % begins at frame 50.
        position_ = double(resynthSettings(args).start) * double(std::max(d.frames - 1, 0));
        // Phases are drawn for all copies, whatever the current unison count. A copy that joins
        // later then has its phase, and the count does not shift the random numbers drawn
        // afterwards.
        for (Copy& c : copies_)
            for (int j = 0; j < kPartials; ++j) {
                c.phase[j] = rng_.uniform();
                c.amp[j] = c.step[j] = 0.0f;
            }
        clearState();
        // Makes the first period set levels outright instead of ramping up from zero, which would
        // soften the attack.
        fresh_ = true;
        periodPos_ = silentPeriods_ = 0;
        post_.noteStart();
    }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        if (count <= 0)
            return;
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        if (!started_)
            return;
        // periodPos_ survives the call, so period boundaries do not depend on the block size: a
        // 48-sample call runs 32 + 16, and the next one begins by finishing the remaining 16.
        for (int at = 0; at < count;) {
            if (periodPos_ == 0)
                period(args);
            const int length = std::min(kPeriod - periodPos_, count - at);
            renderBank(args, at, length, left + at, right + at);
            renderNoise(args, length, left + at, right + at);
            periodPos_ = (periodPos_ + length) % kPeriod;
            at += length;
        }
        // Runs over the whole call with the settings of the latest period, because drive and crush
        // are not split at period boundaries.
        post_.process(left, right, count, settings_.drive, settings_.driveMode, settings_.crush);
        for (int i = 0; i < count; ++i) {
            left[i] = finiteOr(left[i], 0.0f);
            right[i] = finiteOr(right[i], 0.0f);
        }
    }

    bool finished() const override { return !started_ || done_; }
    float displayPosition() const override { return display_; }

private:
    // One unison copy's oscillators.
    struct Copy {
        // In cycles, wrapped to 0..1 after each run.
        double phase[kPartials];
        float amp[kPartials];
        float step[kPartials];
        // Partial ratio times the copy's own detune ratio, relative to the note.
        float ratio[kPartials];
    };

    // One noise band: band-pass (transposed direct form II) and ramped level.
    struct Band {
        // The filter's b1 is 0 and its b2 is -b0, so neither is stored.
        float b0 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
        float level = 0.0f, step = 0.0f;
        Rng rng{kDefaultSeed};
    };

    // Silences everything that sounds or glides and opens all Flicker gates. Phases and play
    // position are left to the callers.
    void clearState()
    {
        std::fill(std::begin(melted_), std::end(melted_), 0.0f);
        std::fill(std::begin(gate_), std::end(gate_), 1.0f);
        std::fill(std::begin(meltedNoise_), std::end(meltedNoise_), 0.0f);
        for (Copy& c : copies_) {
            std::fill(std::begin(c.amp), std::end(c.amp), 0.0f);
            std::fill(std::begin(c.step), std::end(c.step), 0.0f);
        }
        for (Band& b : bands_)
            b = Band{};
        bankCount_ = 0;
    }

    // Amplitudes below the keep-th largest of the n positive ones become 0,
    // keep = round(fraction n) clamped to 1..n.
    void keepStrongest(float* a, int count, float fraction)
    {
        // Only a copy is partially sorted, because a's index ties each level to its ratio.
        int n = 0;
        for (int j = 0; j < count; ++j)
            if (a[j] > 0.0f)
                scratch_[n++] = a[j];
        if (n == 0)
            return;
        const int keep = roundClamp(double(fraction) * n, 1, n);
        std::nth_element(scratch_, scratch_ + keep - 1, scratch_ + n, std::greater<float>());
        // With 8 positive levels and fraction 0.25, keep is 2 and the threshold is the second
        // largest. Levels equal to it stay, so ties can leave more than keep.
        const float threshold = scratch_[keep - 1];
        for (int j = 0; j < count; ++j)
            if (a[j] < threshold)
                a[j] = 0.0f;
    }

    // The analysis frame at the position, reshaped; sets the copies' targets,
    // the noise bands and moves the position.
    void period(const RenderArgs& args)
    {
        const ResynthData& d = dataOf(args);
        const int count = std::min(d.partials, kPartials);
        const double sr = sampleRate_;
        noteFreq_ = clampSafe(finiteOr(args.frequency, 261.63f), 1.0f, float(sr / 2.0));
        settings_ = resynthSettings(args);
        const Settings& s = settings_;
        float* a = amp_;
        float* r = ratio_;

        // Frame interpolation; low Quality steps through the frames.
        const int frames = d.frames;
        // The content is looked up again each period and may have become shorter, so the position
        // is limited before it indexes frames.
        double p = std::min(position_, double(frames - 1));
        // At Quality 0 the position is held in steps of 11 frames; at 0.5 in steps of 3.5, so 7.2
        // reads as 7.0. At full Quality the step is 1 and the branch is skipped.
        const double hold = 1.0 + 10.0 * double(1.0f - s.quality) * double(1.0f - s.quality);
        if (hold > 1.01)
            p = hold * std::trunc(p / hold);
        const int k = int(p);
        const int k1 = std::min(k + 1, frames - 1);
        const float u = float(p - double(k));
        const bool ended = frames >= 2 && position_ >= double(frames - 1);
        const size_t row0 = size_t(k) * size_t(d.partials), row1 = size_t(k1) * size_t(d.partials);
        float framePeak = 0.0f;
        double before = 0.0;
        for (int j = 0; j < count; ++j) {
            const float a0 = d.amps[row0 + size_t(j)], a1 = d.amps[row1 + size_t(j)];
            const float f0 = d.freqs[row0 + size_t(j)], f1 = d.freqs[row1 + size_t(j)];
            float level = a0 + u * (a1 - a0);
            // A partial that is silent in one frame has no meaningful ratio there, so the ratio of
            // the other frame is used. Interpolating would make it slide in pitch while fading.
            float rr = a0 <= 0.0f ? f1 : f0;
            if (a0 > 0.0f && a1 > 0.0f)
                rr = f0 + u * (f1 - f0);
            if (!std::isfinite(level) || !std::isfinite(rr) || rr <= 0.0f) {
                level = 0.0f;
                rr = 1.0f;
            }
            if (ended || level < 0.0f)
                level = 0.0f;
            a[j] = level;
            r[j] = rr;
            framePeak = std::max(framePeak, level);
            before += double(level) * double(level);
        }
        // Slots beyond this analysis get a zero target, so anything they still hold in melted_
        // dies away.
        for (int j = count; j < kPartials; ++j) {
            a[j] = 0.0f;
            r[j] = 1.0f;
        }

        // Keeps 6 % of the partials at Quality 0 and 29.5 % at 0.5, which is 19 of 64. framePeak
        // and before were taken earlier, so they describe the frame before this thinning.
        if (s.quality < 0.999f)
            keepStrongest(a, count, 0.06f + 0.94f * s.quality * s.quality);
        if (s.sieve > 0.0f)
            sieve(a, r, count, framePeak);
        if (s.shape > 0.0f)
            shape(a, r, count);
        if (std::abs(s.formant - 1.0f) > 0.001f)
            formant(a, r, count);
        // A power law pivoting at 1000 Hz: at full right tilt a partial at 2000 Hz doubles and one
        // at 500 Hz halves. It follows shape because it needs the ratios that shape has moved.
        if (std::abs(s.tilt) > 0.001f)
            for (int j = 0; j < count; ++j)
                a[j] *= clampSafe(std::pow(r[j] * noteFreq_ / 1000.0f, s.tilt), 1.0f / 64.0f, 64.0f);

        // Reshaping may move energy around but not much more than double it.
        double after = 0.0;
        for (int j = 0; j < count; ++j)
            after += double(a[j]) * double(a[j]);
        // If the energy grew eightfold, g is 0.5 and brings it back to twice the start. A silent
        // frame gives 0 on both sides and skips the division.
        if (after > 2.0 * before) {
            const float g = float(std::sqrt(2.0 * before / after));
            for (int j = 0; j < count; ++j)
                a[j] *= g;
        }

        // Melt: a one-pole glide per period toward the reshaped amplitudes.
        const double tau = 3.0 * double(s.melt) * double(s.melt);
        const float c = tau >= 0.0001 ? float(1.0 - std::exp((-double(kPeriod) / sr) / tau)) : 1.0f;
        double meltedSum = 0.0;
        for (int j = 0; j < kPartials; ++j) {
            float m = melted_[j] + c * (a[j] - melted_[j]);
            m = std::abs(m) < 1e-20f ? 0.0f : m;
            melted_[j] = m;
            meltedSum += double(m);
        }
        // Judged on the melted levels, so a Melt tail is not taken for silence while it is still
        // fading.
        const bool silent = meltedSum < 1e-5;

        // Both need melted levels or the melt coefficient from above, and both read fresh_, which
        // is cleared at the end.
        setCopies(args, silent);
        setBands(args, d, k, k1, u, ended, c);

        // Position.
        if (frames >= 2) {
            // Fraction of natural speed. Scan 100 % with Stretch 0 gives 1; Stretch 0.5 gives 0.5
            // / 4.5, about 0.11; Stretch 1 gives 0 and freezes the position.
            const double speed =
                double(1.0f - s.stretch) * double(std::max(s.scan, 0.0f)) * 0.01 / (1.0 + 7.0 * double(s.stretch));
            const double framesPerSecond =
                d.hop > 0 && d.sampleRate > 0.0 && std::isfinite(d.sampleRate) ? d.sampleRate / d.hop : 0.0;
            // With a hop of 256 at 48000 Hz there are 187.5 frames per second, so natural speed
            // moves 0.125 frames per period at that output rate. The note's pitch plays no part in
            // this.
            position_ += speed * kPeriod * framesPerSecond / sr;
            // Written as a negation so that a NaN position also lands on the last frame.
            if (!(position_ < double(frames - 1))) {
                position_ = double(frames - 1);
                if (silent) {
                    // The third silent period at the end finishes the note. The first one still
                    // ramps the partials down to zero, so stopping there would cut them off.
                    if (silentPeriods_ > 1)
                        done_ = true;
                    ++silentPeriods_;
                }
            }
            display_ = float(std::clamp(position_ / double(frames - 1), 0.0, 1.0));
        } else {
            display_ = 0.0f;
        }
        fresh_ = false;
    }

    void sieve(float* a, const float* r, int count, float framePeak)
    {
        const float s = settings_.sieve;
        auto harmonic = [&](int j) { return std::max(std::round(double(r[j])), 1.0); };
        switch (settings_.sieveMode) {
        case Floor: {
            // The threshold rises from -90 dB to 0 dB relative to the frame's peak, -45 dB at
            // half. A 3 dB wide fade around it keeps partials from clicking in and out.
            const float peak = std::max(framePeak, 1e-12f);
            for (int j = 0; j < count; ++j)
                if (a[j] > 0.0f)
                    a[j] *= smooth((20.0f * std::log10(a[j] / peak) - (90.0f * s - 90.0f)) / 3.0f + 0.5f);
            break;
        }
        case Sparse: keepStrongest(a, count, (1.0f - s) * (1.0f - s)); break;
        case Cloak: {
            int n = 0;
            for (int j = 0; j < count; ++j)
                if (a[j] > 0.0f)
                    scratch_[n++] = a[j];
            // Removes the loudest partials instead of the weakest: 61 of 64 at full. When c is 0
            // there is no c-th largest, hence the test below.
            const int c = int(std::round(0.95 * double(s) * n));
            if (c >= 1) {
                std::nth_element(scratch_, scratch_ + c - 1, scratch_ + n, std::greater<float>());
                const float threshold = scratch_[c - 1];
                for (int j = 0; j < count; ++j)
                    if (a[j] >= threshold)
                        a[j] = 0.0f;
            }
            break;
        }
        case Flicker: {
            // A gate is redrawn about 7 times a second on average, with a chance of 0.0047 per
            // period at 48000 Hz. Between draws it keeps its state, and a redraw closes it with
            // probability s.
            const float chance = float(7.0 * kPeriod / sampleRate_);
            for (int j = 0; j < count; ++j) {
                if (rng_.uniform() < chance)
                    gate_[j] = rng_.uniform() >= s ? 1.0f : 0.0f;
                a[j] *= gate_[j];
            }
            break;
        }
        case Rake:
            for (int j = 0; j < count; ++j) {
                // Harmonics 1, 5, 9 and so on stay. The others fade out in turn, each over a third
                // of the knob: first multiples of 4, then remainder 3, then remainder 2. At s =
                // 0.5 the first group is gone, the second halved and the third untouched.
                const int m = int(std::fmod(harmonic(j), 4.0));
                if (m == 1)
                    continue;
                static constexpr float order[4] = {0.0f, 3.0f, 2.0f, 1.0f};
                const float x = 3.0f * s - order[m];
                if (x >= 0.0f)
                    a[j] *= 1.0f - std::min(x, 1.0f);
            }
            break;
        default: // Parity
            for (int j = 0; j < count; ++j) {
                const bool odd = std::fmod(harmonic(j), 2.0) == 1.0;
                // Even harmonics fade out up to the middle, leaving the odd ones; beyond it odd
                // fades out as even returns. At 0.75 both are at half, at 1 just the even ones
                // remain.
                if (s <= 0.5f)
                    a[j] *= odd ? 1.0f : 1.0f - 2.0f * s;
                else
                    a[j] *= odd ? 2.0f - 2.0f * s : 2.0f * s - 1.0f;
            }
            break;
        }
    }

    // Morph toward the target wave at the same energy, harmonics moving to
    // whole ratios.
    void shape(float* a, float* r, int count)
    {
        const float h = settings_.shape;
        const int mode = settings_.shapeMode;
        float w[kPartials];
        double sumA = 0.0, sumW = 0.0;
        for (int j = 0; j < count; ++j) {
            const double hk = std::max(std::round(double(r[j])), 1.0);
            // A silent partial gets no target, so the morph reshapes existing partials and adds
            // none.
            w[j] = a[j] > 0.0f ? shapeLevel(mode, hk, noteFreq_) : 0.0f;
            sumA += double(a[j]) * double(a[j]);
            sumW += double(w[j]) * double(w[j]);
        }
        // Scales the target wave to the frame's energy. If no sounding partial fits the wave, such
        // as Sine without a first harmonic, g is 0 and the morph leads to silence.
        const float g = sumW > 0.0 ? float(std::sqrt(sumA / sumW)) : 0.0f;
        for (int j = 0; j < count; ++j) {
            const double hk = std::max(std::round(double(r[j])), 1.0);
            // Metal stretches the harmonics: the second moves to 2^1.31, about 2.48 times the
            // note.
            const float target = mode == Metal && hk > 1.0 ? float(std::pow(hk, 1.31)) : float(hk);
            a[j] += h * (g * w[j] - a[j]);
            r[j] += h * (target - r[j]);
        }
    }

    // Envelope over 90 log-frequency bins (6 per octave from 1/8 of the
    // note), read again at the ratios divided by the formant ratio.
    void formant(float* a, const float* r, int count)
    {
        // Ratio 1/8 is bin 0, the note itself bin 18 and its octave bin 24.
        auto binOf = [](float ratio) { return 6.0f * std::log2(std::max(ratio, 1e-6f) * 8.0f); };
        float env[kEnvBins] = {};
        bool set[kEnvBins] = {};
        for (int j = 0; j < count; ++j) {
            if (!(a[j] > 0.0f))
                continue;
            const float b = std::round(binOf(r[j]));
            if (b >= 0.0f && b < float(kEnvBins)) {
                const int i = int(b);
                // Partials that share a bin leave their largest level, so the envelope follows the
                // peaks.
                env[i] = set[i] ? std::max(env[i], a[j]) : a[j];
                set[i] = true;
            }
        }
        // Fills the empty bins: flat below the first and above the last filled one, and straight
        // lines in between.
        int prev = -1;
        for (int i = 0; i < kEnvBins; ++i) {
            if (!set[i])
                continue;
            if (prev < 0)
                std::fill(env, env + i, env[i]);
            else
                for (int m = prev + 1; m < i; ++m)
                    env[m] = env[prev] + (env[i] - env[prev]) * float(m - prev) / float(i - prev);
            prev = i;
        }
        if (prev >= 0)
            std::fill(env + prev + 1, env + kEnvBins, env[prev]);
        auto envAt = [&](float pos) {
            pos = clampSafe(pos, 0.0f, float(kEnvBins - 1));
            const int i = std::min(int(pos), kEnvBins - 2);
            return env[i] + (pos - float(i)) * (env[i + 1] - env[i]);
        };
        // With a ratio of 2, the partial at 4 takes the envelope's level from 2, so peaks move up
        // an octave while pitches stay. Multiplying by the quotient of two readings keeps each
        // partial's own deviation from the envelope.
        const float fr = settings_.formant;
        for (int j = 0; j < count; ++j)
            if (a[j] > 0.0f)
                a[j] *= clampSafe(envAt(binOf(r[j] / fr)) / std::max(envAt(binOf(r[j])), 1e-9f), 0.0f, 1000.0f);
    }

    // Per copy: the melted amplitudes through the cuts and the anti-aliasing
    // fade, as targets of a ramp over the period.
    void setCopies(const RenderArgs& args, bool silent)
    {
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        copyCount_ = n;
        const float lowCut = finiteOr(args.lowCut, 0.0f), highCut = finiteOr(args.highCut, 0.0f);
        const float sr = float(sampleRate_);
        int last = 0;
        for (int c = 0; c < n; ++c) {
            const float cr = std::isfinite(layout[c].ratio) ? std::clamp(layout[c].ratio, 0.01f, 100.0f) : 1.0f;
            Copy& copy = copies_[c];
            for (int j = 0; j < kPartials; ++j) {
                // The cut uses the ratio without the copy's detune, so all copies are cut alike.
                // The alias fade below uses the real frequency: at 48000 Hz it runs from 19200 to
                // 21600 Hz, with half gain at 20400 Hz.
                float target = silent ? 0.0f : melted_[j] * cutGain(ratio_[j], lowCut, highCut);
                const float f = noteFreq_ * ratio_[j] * cr;
                if (f > 0.45f * sr)
                    target = 0.0f;
                else if (f > 0.4f * sr)
                    target *= (0.45f * sr - f) / (0.05f * sr);
                copy.ratio[j] = ratio_[j] * cr;
                if (fresh_) {
                    copy.amp[j] = target;
                    copy.step[j] = 0.0f;
                } else {
                    copy.step[j] = (target - copy.amp[j]) / float(kPeriod);
                }
                // A partial that is fading to zero still counts, otherwise renderBank would drop
                // it before its ramp has ended.
                if (copy.amp[j] != 0.0f || target != 0.0f)
                    last = std::max(last, j + 1);
            }
        }
        bankCount_ = last;
    }

    void setBands(const RenderArgs& args, const ResynthData& d, int k, int k1, float u, bool ended, float melt)
    {
        const Settings& s = settings_;
        // Without a complete noise table, or past the last frame, the levels become 0 and existing
        // noise glides out through the melt below.
        const bool hasNoise = d.noise.size() >= size_t(d.frames) * kBands && !ended;
        const float root = std::isfinite(d.root) ? std::max(d.root, 1.0f) : 1.0f;
        const float lowCut = finiteOr(args.lowCut, 0.0f), highCut = finiteOr(args.highCut, 0.0f);
        const double sr = sampleRate_;
        for (int b = 0; b < kBands; ++b) {
            const float fw = bandCentres()[size_t(b)];
            float level = 0.0f;
            if (hasNoise) {
                const float n0 = d.noise[size_t(k) * kBands + size_t(b)], n1 = d.noise[size_t(k1) * kBands + size_t(b)];
                level = finiteOr(n0 + u * (n1 - n0), 0.0f);
                // Dividing by the root turns the band's frequency into a ratio, so the cuts treat
                // noise and partials on the same scale.
                level *= cutGain(fw / root, lowCut, highCut);
                if (std::abs(s.tilt) > 0.001f)
                    level *= clampSafe(std::pow(noteFreq_ / root * fw / 1000.0f, s.tilt), 1.0f / 64.0f, 64.0f);
                if (s.quality < 0.999f)
                    level *= 0.25f + 0.75f * s.quality;
                if (s.sieveMode == Floor && s.sieve > 0.0f)
                    level *= 1.0f - s.sieve;
            }
            float m = meltedNoise_[b] + melt * (level - meltedNoise_[b]);
            m = std::abs(m) < 1e-20f ? 0.0f : m;
            meltedNoise_[b] = m;

            Band& band = bands_[b];
            // The noise follows the note and the formant: an octave above the root, a 1000 Hz band
            // sits at 2000 Hz.
            const double fb = double(noteFreq_) / root * fw * s.formant;
            float target = 0.0f;
            // Outside this range the old coefficients stay and the target is 0, so the band fades
            // out through its last filter.
            if (fb > 10.0 && fb < 0.45 * sr && m > 0.0f) {
                const double w = 2.0 * kPiD * fb / sr;
                // Band-pass with a Q of 4.3, since alpha is sin(w) / (2 Q).
                const double alpha = std::sin(w) / 8.6;
                band.b0 = float(alpha / (1.0 + alpha));
                band.a1 = float(-2.0 * std::cos(w) / (1.0 + alpha));
                band.a2 = float((1.0 - alpha) / (1.0 + alpha));
                // Divides by the level that noise uniform over -1..1 has after this filter, so the
                // output level is about m at any centre. At 4300 Hz and 48000 Hz that level is
                // about 0.148, a gain of 6.8.
                target = float(m / std::sqrt(std::max(fb * (kPiD / 3.0) / (4.3 * sr), 1e-12)));
            }
            if (fresh_) {
                // A generator per band keeps the bands' noise independent of each other; it is
                // taken once per note.
                band.rng = rng_.child();
                band.level = target;
                band.step = 0.0f;
            } else {
                band.step = (target - band.level) / float(kPeriod);
            }
        }
    }

    // The partial bank over `length` samples from `start` within the call.
    void renderBank(const RenderArgs& args, int start, int length, float* left, float* right)
    {
        float fm[kPeriod];
        double fmSum = 0.0;
        for (int i = 0; i < length; ++i) {
            const float v = args.fmRatio != nullptr ? args.fmRatio[start + i] : 1.0f;
            // Ratios below 0 are excluded so that phases only move forward, which the truncation
            // in the modulated branch relies on.
            fm[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 16.0f) : 1.0f;
            fmSum += double(fm[i]);
        }
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        // A call that begins inside a period may bring more copies than setCopies prepared; the
        // extra ones wait for the next period.
        n = std::min(n, copyCount_);
        const double base = double(noteFreq_) / sampleRate_;
        const float* table = smp::sampleSineTable();
        for (int c = 0; c < n; ++c) {
            float mono[kPeriod] = {};
            Copy& copy = copies_[c];
            for (int j = 0; j < bankCount_; ++j) {
                const double inc = base * double(copy.ratio[j]);
                double phase = copy.phase[j];
                float amp = copy.amp[j];
                const float step = copy.step[j];
                // A silent partial still advances its phase, so it returns where it would have
                // been. fmSum equals length when there is no modulation.
                if (amp == 0.0f && step == 0.0f) {
                    phase += inc * fmSum;
                } else if (args.fmRatio == nullptr) {
                    // A steady increment: the table is read at a 32-bit
                    // fixed-point copy of the phase; the double phase
                    // advances once for the run.
                    uint32_t at = toFixed(phase);
                    const uint32_t delta = toFixed(inc);
                    for (int i = 0; i < length; ++i) {
                        amp += step;
                        // The top 12 bits pick the table entry and the low 20 bits the position
                        // between entries; overflow of the 32 bits is the wrap to the next cycle.
                        const uint32_t whole = at >> 20;
                        const float frac = float(at & 0xFFFFFu) * (1.0f / 1048576.0f);
                        mono[i] += amp * (table[whole] + frac * (table[whole + 1] - table[whole]));
                        at += delta;
                    }
                    phase += inc * double(length);
                    // Snapping to zero lets the silent path above take over later. Leftover
                    // rounding does not build up, because setCopies derives the next step from the
                    // level actually reached.
                    copy.amp[j] = std::abs(amp) < 1e-9f ? 0.0f : amp;
                } else {
                    for (int i = 0; i < length; ++i) {
                        amp += step;
                        const double x = phase * 4096.0;
                        const int64_t whole = int64_t(x);
                        const float frac = float(x - double(whole));
                        // The phase may run over several cycles within the loop, so the index is
                        // masked here and the phase wrapped after it.
                        const int at = int(whole & 4095);
                        mono[i] += amp * (table[at] + frac * (table[at + 1] - table[at]));
                        phase += inc * double(fm[i]);
                    }
                    copy.amp[j] = std::abs(amp) < 1e-9f ? 0.0f : amp;
                }
                copy.phase[j] = phase - std::floor(phase);
            }
            // The gains come from this call's layout, so a change of gain need not wait for the
            // next period.
            const float gl = layout[c].gainL, gr = layout[c].gainR;
            for (int i = 0; i < length; ++i) {
                left[i] += gl * mono[i];
                right[i] += gr * mono[i];
            }
        }
    }

    void renderNoise(const RenderArgs& args, int length, float* left, float* right)
    {
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        float gl = 0.0f, gr = 0.0f;
        for (int c = 0; c < n; ++c) {
            gl += layout[c].gainL;
            gr += layout[c].gainR;
        }
        // All copies share one noise signal, so summing their gains would grow with n. Dividing by
        // sqrt(n) gives the level of n independent noises: four copies at 0.5 give 1.
        const float norm = 1.0f / std::sqrt(float(n));
        gl *= norm;
        gr *= norm;
        for (Band& band : bands_) {
            if (band.level == 0.0f && band.step == 0.0f)
                continue;
            float z1 = band.z1, z2 = band.z2, level = band.level;
            for (int i = 0; i < length; ++i) {
                const float x = band.rng.bipolar();
                const float y = band.b0 * x + z1;
                z1 = z2 - band.a1 * y;
                z2 = -band.b0 * x - band.a2 * y;
                level += band.step;
                const float v = y * level;
                left[i] += gl * v;
                right[i] += gr * v;
            }
            // Flushes the filter memory, which would otherwise decay through ever smaller numbers.
            band.z1 = std::abs(z1) < 1e-20f ? 0.0f : z1;
            band.z2 = std::abs(z2) < 1e-20f ? 0.0f : z2;
            band.level = std::abs(level) < 1e-9f ? 0.0f : level;
        }
    }

    double sampleRate_ = 48000.0;
    bool started_ = false, done_ = false, fresh_ = true;
    // periodPos_ is the sample position inside the running period, and 0 makes render call period.
    // bankCount_ is one past the last partial that sounds or ramps.
    int periodPos_ = 0, silentPeriods_ = 0, copyCount_ = 1, bankCount_ = 0;
    double position_ = 0.0;
    float display_ = 0.0f;
    float noteFreq_ = 261.63f;
    Rng rng_{kDefaultSeed};
    Settings settings_;
    // amp_ and ratio_ are rebuilt each period; melted_ and gate_ carry over from one period to the
    // next.
    float amp_[kPartials] = {}, ratio_[kPartials] = {}, melted_[kPartials] = {}, gate_[kPartials] = {};
    // Shared by keepStrongest and the Cloak sieve, so its contents last for a single selection.
    float scratch_[kPartials] = {};
    float meltedNoise_[kBands] = {};
    Copy copies_[kMaxUnison] = {};
    Band bands_[kBands];
    rs::DriveCrush post_;
};

} // namespace

// The caller must run prepare before the first note, since that sets the rate and the drive's
// filter coefficients.
std::unique_ptr<Engine> makeResynthEngine()
{
    return std::make_unique<ResynthEngine>();
}

} // namespace vtl::osc
