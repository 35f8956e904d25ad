/*
 * Renders an oscillator voice by additive synthesis through tables: partials taken from a
 * wavetable's harmonic analysis are shaped by twelve knobs, turned into a stereo pair of
 * 2048-point tables by inverse FFT, and read by the unison copies. render cuts the block into
 * pieces of at most 32 samples; when a table period begins, rebuild makes a new pair in the slot
 * not in use, and renderPiece cross-fades to it while reading. Slow motion such as drift, orbit
 * and beating advances once per rebuild, so it reaches the sound through the cross-fades. prepare
 * sets the rate and period that the rest relies on, and noteOn restarts phases and motion unless
 * the note is legato.
 */
#include "osc/HarmonicEngine.h"

#include "content/WavetableData.h"
#include "content/WtFft.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "osc/PhaseRise.h"
#include "osc/WavetableDesc.h"
#include "osc/WtBuiltin.h"
#include "osc/WtCubicLanes.h"
#include "osc/WtSinc.h"
#include "osc/WtSpectralFrames.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace vtl::osc {

namespace {

constexpr int kHarmonicPartials = WavetableData::kNumHarmonics; // 512
constexpr int kTable = wt::kFrameSize;                          // 2048
constexpr int kHalf = kTable / 2;                               // 1024
constexpr float kMaxFreq = 100000.0f;

// The range 0 to 100 with 50 as default is what readKnobs undoes with (v - 50) / 50, so the centre
// gives exactly 0 and the neutral branches in rebuild apply.
KnobDesc centred(const char* name, const char* tip)
{
    return KnobDesc{
        .name = name, .tip = tip, .min = 0.0f, .max = 100.0f, .def = 50.0f, .skew = 1.0f, .unit = "", .bipolar = true};
}

// The 32-bit integer hash of the per-partial constants, and a uniform value
// in [0, 1) from its top 24 bits.
uint32_t hash32(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

float hashUniform(uint32_t v)
{
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and rounding
    // cannot lift it to 1.
    return float(hash32(v) >> 8) * (1.0f / 16777216.0f);
}

double finiteFrac(double x)
{
    const double f = x - std::floor(x);
    // The upper test also catches a tiny negative x, where x - floor(x) rounds up to exactly 1.
    return f >= 0.0 && f < 1.0 ? f : 0.0; // non-finite: 0
}

// A table with frames and a complete harmonic analysis; otherwise the
// built-in sine.
const WavetableData& sourceOf(const RenderArgs& args)
{
    if (args.content != nullptr && args.content->wavetable != nullptr) {
        const WavetableData& t = *args.content->wavetable;
        // A negative frame count becomes 0 before the cast, since as a size_t it would turn into a
        // huge number.
        const size_t need = size_t(std::max(t.frameCount, 0)) * kHarmonicPartials;
        if (t.frameCount >= 1 && t.harmonicAmp.size() >= need && t.harmonicPhase.size() >= need)
            return t;
    }
    return *wt::builtinSine();
}

// The knob values as the engine uses them.
struct HarmonicKnobs {
    // Percent knobs arrive here as 0 to 1, the two centred ones as -1 to 1, and partials as a
    // plain count that may have a fraction.
    float hue = 0.0f;
    float partials = 512.0f;
    float lean = 0.0f; // -1..1
    float fan = 0.0f;
    float grit = 0.0f;
    float braid = 0.0f;
    float carve = 0.0f;
    float churn = 0.0f;
    float root = 0.0f;
    float shine = 0.0f;
    float wilt = 0.0f; // -1..1
    float forge = 0.0f;
};

// Holds two slots of tables so that one can be rebuilt while the other still supplies the start of
// the fade. Random motion comes from one seeded generator, so the order of draws is part of the
// sound.
class HarmonicEngine final : public Engine {
public:
    HarmonicEngine() { makeConstants(); }

    EngineType type() const override { return EngineType::Harmonic; }

    void prepare(double rate, int, int) override
    {
        (void)harmonicDesc();
        (void)wt::fftSetup();
        (void)wt::builtinSine();
        (void)wt::sincKernels();
        // The function-local static behind harmonicDesc() is built by the call above, so the first
        // render does not have to build it.
        sampleRate = rate;
        period = 256;
        // Doubles the table period until it lasts at least 4 ms: 48 kHz needs 192 samples and
        // stays at 256, 96 kHz needs 384 and gets 512. The result remains a multiple of kPiece,
        // which render needs to meet the start of a period at the start of a piece.
        while (0.004 * rate > double(period))
            period *= 2;
        // Per-sample factor of a one-pole smoother with a 5 ms time constant, used for the drive
        // at the end of renderPiece.
        driveCoef = float(std::exp(-1.0 / (0.005 * rate)));
        reset();
    }

    void reset() override
    {
        // With valid off the next render builds at once and fills both slots, so nothing fades in
        // from earlier tables.
        valid = false;
        counter = 0;
        std::fill(std::begin(copyPhase), std::end(copyPhase), 0.0);
        copyCount = 1;
    }

    // A legato start keeps the phases, tables, motion and drive running and takes over just the
    // knobs and the copy count.
    void noteOn(const NoteStart& start, const RenderArgs& args) override
    {
        readKnobs(args);
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        if (!start.legato) {
            rng.seed(start.seed);
            const bool given = args.copies != nullptr && args.copyCount > 0;
            // Phases set by the caller's layout are used as they are; otherwise a copy gets the
            // start phase plus its own random share. Slots past n are filled too, so every entry
            // is a valid phase.
            for (int i = 0; i < kMaxUnison; ++i)
                copyPhase[i] = given && i < n
                    ? finiteFrac(layout[i].phase)
                    : finiteFrac(double(start.phase) + double(start.phaseRand * rng.uniform()));
            // Seeding again makes the per-partial values independent of how many phase draws were
            // made above. moveOn continues this same stream, so adding, removing or reordering a
            // draw from here on changes the later drift of a given seed.
            rng.seed(uint32_t(start.seed * 40503u + 11u));
            for (int k = 0; k < kHarmonicPartials; ++k) {
                driftPhase[k] = 0.0f;
                driftValue[k] = rng.bipolar();
                orbitPhase[k] = kTwoPiF * rng.uniform();
                twinPhase[k] = kTwoPiF * rng.uniform();
            }
            churnSign = rng.uniform() < 0.5f ? -1.0f : 1.0f;
            (void)rng.next();
            shinePhase = 0.0f;
            valid = false;
            counter = 0;
            elapsed = 0.0;
            // Starting at the target avoids a 5 ms glide from the drive of the previous note.
            drive = driveTarget = knobs.forge;
        }
        copyCount = n;
    }

    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        readKnobs(args);
        int n = 1;
        const UnisonCopy* layout = wt::copiesOf(args, n);
        // Copies added since the last call start from the layout's phase; those already running
        // keep theirs, so a change of count does not disturb them.
        for (int i = copyCount; i < n; ++i)
            copyPhase[i] = finiteFrac(layout[i].phase);
        copyCount = n;
        driveTarget = knobs.forge;
        const float f = clampPositive(args.frequency, kMaxFreq);

        double step[kMaxUnison];
        // Cycles of the note per sample, before frequency modulation.
        for (int c = 0; c < n; ++c)
            step[c] = double(f) * double(layout[c].ratio) / sampleRate;

        for (int done = 0; done < count;) {
            // Pieces end on multiples of 32 of the running counter, whatever the block size. With
            // counter 40 and count 100 the lengths are 24, 32, 32 and 12.
            const int toGrid = kPiece - int(counter % kPiece);
            const int length = std::min(toGrid, count - done);
            // The period is a multiple of 32 and pieces stop on that grid, so the counter cannot
            // step over a period's first sample.
            if (!valid || counter % uint64_t(period) == 0)
                rebuild(args, layout, n, done, length, f);
            renderPiece(args, layout, step, n, done, length, left + done, right + done);
            counter += uint64_t(length);
            done += length;
        }
    }

    float displayPosition() const override { return float(finiteFrac(copyPhase[0])); }

private:
    void makeConstants()
    {
        // Hashing the partial number gives the same constants in every instance and note: pan
        // offsets from -1 to 1, orbits of 0.04 to 0.24 Hz and twin rates of 0.6 to 2.4 Hz.
        for (int k = 0; k < kHarmonicPartials; ++k) {
            const uint32_t m = uint32_t(k + 1);
            panOffset[k] = 2.0f * hashUniform(m * 0x9E3779B1u) - 1.0f;
            orbitRate[k] = 0.04f + 0.2f * hashUniform(m * 40503u + 7u);
            twinRate[k] = 0.6f + 1.8f * hashUniform(m * 9176u + 3u);
        }
    }

    // Normalised knobs to the values the engine uses; a missing or
    // non-finite knob reads as 0.
    void readKnobs(const RenderArgs& args)
    {
        const EngineDesc& desc = harmonicDesc();
        const auto plain = [&](int i) {
            // finiteOr has to come before the clamp, because std::clamp lets a NaN through.
            const float v = args.knobs != nullptr ? finiteOr(args.knobs[i], 0.0f) : 0.0f;
            return desc.knobs[size_t(i)].toPlain(std::clamp(v, 0.0f, 1.0f));
        };
        // The indices follow the order in which harmonicDesc fills its knobs; moving one there
        // means moving it here.
        knobs.hue = 0.01f * plain(0);
        knobs.partials = plain(1);
        knobs.lean = (plain(2) - 50.0f) / 50.0f;
        knobs.fan = 0.01f * plain(3);
        knobs.grit = 0.01f * plain(4);
        knobs.braid = 0.01f * plain(5);
        knobs.carve = 0.01f * plain(6);
        knobs.churn = 0.01f * plain(7);
        knobs.root = 0.01f * plain(8);
        knobs.shine = 0.01f * plain(9);
        knobs.wilt = (plain(10) - 50.0f) / 50.0f;
        knobs.forge = 0.01f * plain(11);
    }

    // Highest harmonic the coming piece [start, start + length) may play
    // below Nyquist, 0..512.
    int highestHarmonic(const RenderArgs& args, const UnisonCopy* layout, int n, int start, int length, float f) const
    {
        float fmPeak = 1.0f;
        if (args.fmRatio != nullptr) {
            fmPeak = 0.0f;
            for (int i = start; i < start + length; ++i)
                fmPeak = std::max(fmPeak, std::abs(args.fmRatio[i])); // NaN entries are skipped
        }
        float ratioPeak = 0.0f;
        for (int c = 0; c < n; ++c)
            ratioPeak = std::max(ratioPeak, std::abs(layout[c].ratio));
        // The floor of 0.001 keeps the reach above zero when the modulation is 0 throughout the
        // piece.
        const double reach = double(std::max(fmPeak, 0.001f)) * double(f) * double(ratioPeak);
        // A zero or NaN reach sets no limit, so the full set is allowed.
        if (!(reach > 0.0))
            return kHarmonicPartials;
        // The factor 0.9999 keeps a partial off Nyquist itself: at 48 kHz and 100 Hz the quotient
        // is 239.976, so 239 is the highest and 240, at exactly 24 kHz, is dropped. A reach above
        // Nyquist gives 0, and the table comes out silent.
        return int(std::min(std::floor(0.9999 * 0.5 * sampleRate / reach), double(kHarmonicPartials)));
    }

    // The source's spectrum at the current frame position into magnitude
    // and phase, for partials below top.
    void interpolateSpectrum(const WavetableData& src, int top)
    {
        const int frames = std::max(src.frameCount, 1);
        const double t = elapsed;
        double x = knobs.hue;
        // Churn moves the position around Hue by at most half its value, at 0.05 to 0.4 Hz. Both
        // sines are 0 at the start of a note, so it begins at Hue, and the ratio 1.618 makes their
        // sum slow to repeat.
        if (knobs.churn > 0.0f) {
            const double c = knobs.churn;
            const double nu = 0.05 + 0.35 * c;
            const double tau = 2.0 * std::numbers::pi * nu * t;
            // Positions outside 0 to 1 are mirrored back rather than clamped or wrapped, so the
            // motion has no jump: -0.2 becomes 0.2, and 1.2 becomes 0.8 below.
            x = std::abs(knobs.hue + 0.5 * c * churnSign * (0.6 * std::sin(tau) + 0.4 * std::sin(1.618 * tau)));
            x -= 2.0 * std::floor(x / 2.0);
            if (x > 1.0)
                x = 2.0 - x;
        }
        // With 5 frames and x = 0.6 the position is 2.4: frames 2 and 3 with weight 0.4 on the
        // second. At x = 1, or with a single frame, the weight is 0 and b stays on the last frame.
        const double pos = std::clamp(x, 0.0, 1.0) * double(frames - 1);
        const int a = int(std::floor(pos));
        const int b = std::min(a + 1, frames - 1);
        const float w = float(pos - a);
        const float* magA = src.harmonicAmp.data() + size_t(a) * kHarmonicPartials;
        const float* phA = src.harmonicPhase.data() + size_t(a) * kHarmonicPartials;
        const float* magB = src.harmonicAmp.data() + size_t(b) * kHarmonicPartials;
        const float* phB = src.harmonicPhase.data() + size_t(b) * kHarmonicPartials;
        if (w == 0.0f) {
            std::copy(magA, magA + top, magnitude);
            std::copy(phA, phA + top, phase);
            return;
        }
        for (int k = 0; k < top; ++k) {
            // Blending as complex numbers equals blending the two waveforms, so partials of
            // opposite phase cancel as they would in the time domain.
            const std::complex<float> z = (1.0f - w) * std::polar(magA[k], phA[k]) + w * std::polar(magB[k], phB[k]);
            magnitude[k] = std::abs(z);
            phase[k] = std::arg(z);
        }
    }

    // Adds amplitude amp at angle theta to bin n of both channels, as
    // amp sin(2 pi n j / 2048 + theta) in the tables.
    void place(int n, std::complex<float> z, float gL, float gR)
    {
        if (n < 1 || n > kHalf)
            return;
        // A sine at angle theta has the bin value -i * 1024 * z, so amplitude 1 at angle 0 gives
        // re 0 and im -1024.
        const float re = float(kHalf) * z.imag(), im = -float(kHalf) * z.real();
        // Adds instead of assigning, because the Shine copy of partial m shares a bin with partial
        // 2m.
        specLRe[n] += gL * re;
        specLIm[n] += gL * im;
        specRRe[n] += gR * re;
        specRIm[n] += gR * im;
    }

    // A new table pair from the spectrum at the current frame, shaped by the
    // knobs; then the partials' motion moves on by one period.
    void rebuild(const RenderArgs& args, const UnisonCopy* layout, int n, int start, int length, float f)
    {
        const int H = highestHarmonic(args, layout, n, start, length, f);
        const WavetableData& src = sourceOf(args);
        // At least one partial is loaded even when H is 0, since the ghost test below reads
        // magnitude[0].
        interpolateSpectrum(src, std::max(H, 1));

        // Weights and the level that keeps the power of the partials up to H.
        const int N = std::clamp(int(std::floor(knobs.partials)), 1, kHarmonicPartials);
        // s1 is the source's power up to H and s2 the power after Partials and Lean. Their root
        // ratio levels the loudness: 32 equal partials cut to 8 give sqrt(32 / 8) = 2. The limits
        // of 1/8 and 8 bound the correction, and a nearly empty spectrum gets 1 instead of a
        // division by zero.
        double s1 = 0.0, s2 = 0.0;
        float peak = 0.0f;
        std::fill(std::begin(weight), std::end(weight), 0.0f);
        for (int k = 0; k < H; ++k) {
            const int m = k + 1;
            // At full Lean a partial is weighted by m to the power 1.2 or -1.2, about 7 dB per
            // octave up or down.
            weight[k] = m > N ? 0.0f : (knobs.lean == 0.0f ? 1.0f : std::pow(float(m), 1.2f * knobs.lean));
            const float a = weight[k] * magnitude[k];
            s1 += double(magnitude[k]) * magnitude[k];
            s2 += double(a) * a;
            peak = std::max(peak, a);
        }
        const float g = s2 <= 1e-20 ? 1.0f : float(std::clamp(std::sqrt(s1 / s2), 0.125, 8.0));
        // Twins go to partials with at least a quarter of the loudest weighted amplitude.
        const float twinFloor = 0.25f * peak;

        std::fill(std::begin(specLRe), std::end(specLRe), 0.0f);
        std::fill(std::begin(specLIm), std::end(specLIm), 0.0f);
        std::fill(std::begin(specRRe), std::end(specRRe), 0.0f);
        std::fill(std::begin(specRIm), std::end(specRIm), 0.0f);
        // Past half Root the table holds two cycles of the note: partials move to even bins, which
        // leaves bin 1 for a tone an octave below. octaveStep then halves the read speed so that
        // the pitch stays the same.
        const int shift = knobs.root > 0.5f ? 1 : 0;
        const float t = float(elapsed);
        // Swings between 0.1 and 1 at 0.23 Hz, so the Shine copy does not vanish entirely.
        const float breath = 0.55f + 0.45f * std::sin(1.4451327f * t);
        const float carve = knobs.carve, wilt = knobs.wilt;
        for (int k = 0; k < H; ++k) {
            const float a = weight[k] * magnitude[k];
            // Written as a negated comparison so that a NaN amplitude is skipped as well as a
            // silent one.
            if (!(g * a > 1e-9f))
                continue;
            const int m = k + 1;
            float sigma = 1.0f;
            if (carve != 0.0f) {
                // Up to half Carve the slope steepens to m^-0.9. Past that, it blends into a bell
                // over log frequency with peak 2, which moves up and narrows: at 0.75 it is
                // centred on partial 17 with a width of 1.75 octaves, at 1 on partial 32 with 1
                // octave.
                sigma = std::pow(float(m), -0.9f * std::min(2.0f * carve, 1.0f));
                if (carve > 0.5f) {
                    const float e = 2.0f * carve - 1.0f;
                    const float d = std::log2(float(m) / (30.0f * e + 2.0f)) / (2.5f - 1.5f * e);
                    sigma += e * (2.0f * std::exp(-0.5f * d * d) - sigma);
                }
            }
            // The first partial is pulled back towards gain 1, completely from Root 0.5 upwards,
            // and takes no Wilt; this also keeps sqrt(k) below from being 0. Positive Wilt brings
            // higher partials in later, with a time constant of 0.7 s for k = 4 at full setting,
            // while negative Wilt fades them sooner the higher they are.
            if (k == 0)
                sigma += std::min(2.0f * knobs.root, 1.0f) * (1.0f - sigma);
            else if (wilt > 0.0f)
                sigma *= 1.0f - std::exp(-t / (std::sqrt(float(k)) * wilt * 0.35f));
            else if (wilt < 0.0f)
                sigma *= std::exp(3.0f * wilt * std::pow(float(k), 0.7f) * t);

            float gL = 1.0f, gR = 1.0f;
            if (knobs.fan != 0.0f) {
                // Orbit and offset can add up to 1.15, hence the limits below. The first partial
                // gets 0.3 of the spread so that the bass stays near the centre.
                float p = knobs.fan * (0.35f * std::sin(orbitPhase[k]) + 0.8f * panOffset[k]);
                if (k == 0)
                    p *= 0.3f;
                p = std::min(p, 1.0f);
                // Equal-power panning: gL squared plus gR squared is 2, and both are 1 at p = 0,
                // which matches the unpanned case.
                const float angle = p < -1.0f ? 0.0f : (p + 1.0f) * kPiF / 4.0f;
                gL = std::numbers::sqrt2_v<float> * std::cos(angle);
                gR = std::numbers::sqrt2_v<float> * std::sin(angle);
            }

            const float amp = g * a * sigma;
            const float theta = phase[k] + driftPhase[k];
            std::complex<float> z = std::polar(amp, theta);
            // Adding a copy whose angle turns slowly sounds like a second, slightly detuned sine.
            // At full Braid the partial's level beats between 0.1 and 1.9 times its own.
            if (knobs.braid > 0.0f && a >= twinFloor)
                z *= 1.0f + 0.9f * knobs.braid * std::polar(1.0f, twinPhase[k]);
            place(m << shift, z, gL, gR);
            // The limit 2m <= H keeps the octave copy below Nyquist, and with the root shift its
            // bin is at most 1024.
            if (knobs.shine > 0.0f && 2 * m <= H)
                place(m << (shift + 1), std::polar(amp * breath * knobs.shine * 0.5f, theta + shinePhase), gL, gR);
        }
        if (knobs.root > 0.5f && magnitude[0] > 0.0f) {
            // Fades in from 0 at Root 0.5 to 0.6 of the first partial at Root 1; 0.75 gives 0.3.
            // It uses the level before Carve and stays centred whatever Fan does.
            const float ghost = g * weight[0] * magnitude[0] * 2.0f * (knobs.root - 0.5f) * 0.6f;
            place(1, std::polar(ghost, phase[0]), 1.0f, 1.0f);
        }

        bool high = false;
        // Bins up to 256 have eight or more table points per cycle, enough for the cubic read;
        // content in bins 257 to 1023 makes readSlot use the sinc.
        for (int b = kHalf - 1; b >= 257 && !high; --b)
            high = specLRe[b] != 0.0f || specLIm[b] != 0.0f || specRRe[b] != 0.0f || specRIm[b] != 0.0f;

        // While tables are valid the new pair goes into the other slot, because the current one is
        // still needed as the start of the fade.
        const int slot = valid ? 1 - current : current;
        wt::frameInverse(specLRe, specLIm, leftTable[slot]);
        if (knobs.fan == 0.0f) // every partial at gains 1 and 1: the right spectrum is the left one
            std::copy(std::begin(leftTable[slot]), std::end(leftTable[slot]), rightTable[slot]);
        else
            wt::frameInverse(specRRe, specRIm, rightTable[slot]);
        highContent[slot] = high;
        octave[slot] = 1 << shift;
        octaveStep[slot] = shift != 0 ? 0.5 : 1.0;
        // With no earlier table to fade from, both slots get the same content, so the old slot
        // holds usable data too.
        if (!valid) {
            const int other = 1 - slot;
            std::copy(std::begin(leftTable[slot]), std::end(leftTable[slot]), leftTable[other]);
            std::copy(std::begin(rightTable[slot]), std::end(rightTable[slot]), rightTable[other]);
            highContent[other] = high;
            octave[other] = octave[slot];
            octaveStep[other] = octaveStep[slot];
            xfade = 1.0f;
        } else {
            // The fade takes exactly one period, so it is complete when the next rebuild
            // overwrites the older slot.
            xfade = 0.0f;
            xfadeStep = 1.0f / float(period);
        }
        current = slot;
        valid = true;
        // Comes last so that the first table of a note uses the starting phases and elapsed time
        // 0.
        moveOn();
    }

    // The motion of one table period: drift walk (while Grit is up), orbit,
    // twin and shine phases, elapsed time.
    void moveOn()
    {
        const float dt = float(double(period) / sampleRate);
        const float grit = knobs.grit;
        const float twinSpeed = dt * kTwoPiF * (knobs.braid + 0.4f);
        for (int k = 0; k < kHarmonicPartials; ++k) {
            // With Grit at 0 the drift phases hold where they are, and no random numbers are
            // drawn.
            if (grit > 0.0f) {
                driftValue[k] = std::clamp(0.97f * driftValue[k] + 0.25f * rng.bipolar(), -1.0f, 1.0f);
                // Higher partials drift faster: at full Grit up to 0.23 Hz for the first and about
                // 15.6 Hz for the 512th.
                float p = driftPhase[k] + dt * (0.2f + 0.03f * float(k + 1)) * grit * kTwoPiF * driftValue[k];
                // Drift can run either way, so it is wrapped with floor. The phases below only
                // move forward, by far less than a turn per period, so one subtraction is enough
                // for them.
                p -= kTwoPiF * std::floor(p / kTwoPiF);
                driftPhase[k] = p;
            }
            orbitPhase[k] += dt * kTwoPiF * orbitRate[k];
            if (orbitPhase[k] > kTwoPiF)
                orbitPhase[k] -= kTwoPiF;
            twinPhase[k] += twinSpeed * twinRate[k];
            if (twinPhase[k] > kTwoPiF)
                twinPhase[k] -= kTwoPiF;
        }
        shinePhase += dt * 2.1991148f;
        if (shinePhase > kTwoPiF)
            shinePhase -= kTwoPiF;
        elapsed += double(period) / sampleRate;
    }

    // Must divide the starting period of 256 and be a multiple of 4, since the cubic read writes
    // whole groups of four into buffers of this size.
    static constexpr int kPiece = 32;

    // Sinc taps of a run of read positions, kept tap by tap (w[j][i]) so
    // that the reads below run over the samples.
    struct TapRun {
        int base[kPiece];
        float w[8][kPiece];
    };

    void tapsOf(const double* q, int length, double octaveStepOf, TapRun& t) const
    {
        int kernel[kPiece];
        float e[kPiece];
        for (int i = 0; i < length; ++i) {
            // q counts cycles of the note; the octave step turns it into passes of the table, so
            // 1.5 in a two-cycle table is 0.75 of the way through.
            const wt::SincPosition at = wt::sincPosition(float(q[i] * octaveStepOf));
            t.base[i] = at.b;
            kernel[i] = at.p;
            e[i] = at.e;
        }
        const wt::SincKernelTable& k = *kernels;
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < length; ++i) {
                // Interpolates between neighbouring kernel rows, so the table needs a row after
                // the highest p that sincPosition returns.
                const float k0 = k[size_t(kernel[i])][size_t(j)], k1 = k[size_t(kernel[i] + 1)][size_t(j)];
                t.w[j][i] = k0 + e[i] * (k1 - k0);
            }
    }

    // The run's reads of one table, summed tap by tap as SincTaps::read sums.
    static void readTaps(const float* table, const TapRun& t, int length, float* out)
    {
        for (int i = 0; i < length; ++i)
            out[i] = 0.0f;
        // The eight taps run from base - 3 to base + 4; the mask wraps both ends, so index -3
        // reads entry 2045.
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < length; ++i)
                out[i] += table[(t.base[i] - 3 + j) & (kTable - 1)] * t.w[j][i];
    }

    // Both channels of a slot at the positions q (cycles of the note): sinc
    // reads for a table with high content (taps given, or made here when
    // null), cubic otherwise.
    void readSlot(int slot, const double* q, int length, const TapRun* taps, TapRun& scratch, float* l, float* r) const
    {
        if (highContent[slot]) {
            if (taps == nullptr) {
                tapsOf(q, length, octaveStep[slot], scratch);
                taps = &scratch;
            }
            readTaps(leftTable[slot], *taps, length, l);
            readTaps(rightTable[slot], *taps, length, r);
        } else {
            // wt::readCubic four samples at a time (l and r hold kPiece): q
            // in [0, 2) puts a frame position in [0, 4096), so its index
            // needs only the mask and its fraction no wrap.
            using Doubles4 = double __attribute__((vector_size(32)));
            for (int g = 0; g < length; g += 4) {
                Doubles4 x = {}; // past the end: position 0
                for (int j = 0; j < 4 && g + j < length; ++j)
                    x[j] = q[g + j];
                x = x * octaveStep[slot] * double(kTable);
                // Conversion truncates, which equals floor here because positions are not
                // negative.
                const LaneBits at = __builtin_convertvector(x, LaneBits);
                const Lanes t = __builtin_convertvector(x - __builtin_convertvector(at, Doubles4), Lanes);
                const auto read = [&](const float* table, float* out) {
                    Lanes v[4];
                    wt::neighbours4([table](int) { return table; }, at, v);
                    // Turns four neighbours per sample into four samples per neighbour, the layout
                    // the lane-wise interpolation takes.
                    transpose(v);
                    const Lanes y = wt::catmullRom(v[0], v[1], v[2], v[3], t);
                    std::memcpy(out + g, &y, sizeof y);
                };
                read(leftTable[slot], l);
                read(rightTable[slot], r);
            }
        }
    }

    // A piece of at most 32 samples into left and right: every copy read at
    // its phases, cross-faded from the previous tables while the cross-fade
    // runs, summed with its gains; then the drive.
    void renderPiece(const RenderArgs& args, const UnisonCopy* layout, const double* step, int n, int start, int length,
                     float* left, float* right)
    {
        // The fade is advanced once here, before the loop over copies, so that all copies use the
        // same position at a given sample.
        float mix[kPiece]; // cross-fade position at each sample
        for (int i = 0; i < length; ++i) {
            mix[i] = xfade;
            if (xfade < 1.0f)
                xfade = std::min(xfade + xfadeStep, 1.0f);
        }
        // The fade only rises within a piece, so its first value tells whether the old tables are
        // needed at all.
        const bool fading = length > 0 && mix[0] < 1.0f;
        const int now = current, old = 1 - current;
        // Taps depend on the position times the octave step, so one set serves both slots only if
        // both use sinc reads and the same octave.
        const bool shareTaps = highContent[now] && highContent[old] && octave[now] == octave[old];
        const float* fm = args.fmRatio != nullptr ? args.fmRatio + start : nullptr;
        const float* pm = args.pmOffset != nullptr ? args.pmOffset + start : nullptr;

        const float rise = wt::risingPeak(fm, length);

        float sumL[kPiece], sumR[kPiece];
        for (int i = 0; i < length; ++i)
            sumL[i] = sumR[i] = 0.0f;
        for (int c = 0; c < n; ++c) {
            double q[kPiece];
            double p = copyPhase[c];
            // Bounds the phase at the end of the piece in advance, with a small margin for
            // rounding. For 32 samples, rise 1 and step 0.01 the growth is 0.32, so a phase of 7.6
            // qualifies and one of 7.7 does not.
            if (pm == nullptr && rise >= 0.0f && step[c] >= 0.0
                && p + 1.0001 * double(length) * double(rise) * step[c] < 7.999) {
                // Rising within [0, 8) (see risingPeak): no wrap, and the
                // read positions, p + 0 == p (p is never -0), need no checks.
                for (int i = 0; i < length; ++i) {
                    q[i] = p;
                    p += (fm != nullptr ? double(fm[i]) : 1.0) * step[c];
                }
                for (int i = 0; i < length; ++i)
                    q[i] -= 2.0 * double(int(q[i] * 0.5)); // floor for x >= 0
            } else {
                for (int i = 0; i < length; ++i) {
                    // The phase offset shifts the read position but is not added to p, so it
                    // leaves no lasting change in the copy's phase.
                    double x = (pm != nullptr ? double(pm[i]) : 0.0) + p;
                    if (x >= 0.0 && x < 8.0) {
                        x -= 2.0 * double(int(x * 0.5)); // floor for x >= 0
                    } else {
                        // Brings negative positions into range too: -0.25 becomes 1.75. What still
                        // fails the test, such as a NaN, reads from 0.
                        x -= 2.0 * std::floor(x * 0.5);
                        if (!(x >= 0.0 && x < 2.0))
                            x = 0.0;
                    }
                    q[i] = x;
                    p += (fm != nullptr ? double(fm[i]) : 1.0) * step[c];
                    if (!(p >= 0.0 && p < 8.0)) {
                        // Wrapping by 8, a whole number of two-cycle tables, leaves the read
                        // position unchanged in either octave setting.
                        p -= 8.0 * std::floor(p / 8.0);
                        if (!(p >= 0.0 && p < 8.0))
                            p = 0.0;
                    }
                }
            }
            copyPhase[c] = p;

            TapRun taps, scratch;
            float l[kPiece], r[kPiece];
            const TapRun* shared = nullptr;
            if (fading && shareTaps) {
                tapsOf(q, length, octaveStep[now], taps);
                shared = &taps;
            }
            readSlot(now, q, length, shared, scratch, l, r);
            if (fading) {
                float oldL[kPiece], oldR[kPiece];
                readSlot(old, q, length, shared, scratch, oldL, oldR);
                // From the sample where the fade reaches 1, the new table's values stand as they
                // are.
                for (int i = 0; i < length; ++i)
                    if (mix[i] < 1.0f) {
                        l[i] = oldL[i] + mix[i] * (l[i] - oldL[i]);
                        r[i] = oldR[i] + mix[i] * (r[i] - oldR[i]);
                    }
            }
            const float gainL = layout[c].gainL, gainR = layout[c].gainR;
            for (int i = 0; i < length; ++i) {
                sumL[i] += gainL * l[i];
                sumR[i] += gainR * r[i];
            }
        }

        for (int i = 0; i < length; ++i) {
            // Moves towards the knob's value sample by sample, so a change of Forge does not
            // click.
            drive = driveTarget + driveCoef * (drive - driveTarget);
            float vl = sumL[i], vr = sumR[i];
            if (drive > 0.0001f) {
                // At drive 0.1 the gain k is 1.24 and the mix 0.5; from 0.2 upwards the mix is
                // fully shaped. Dividing by tanh(k) keeps an input of 1 at 1, and a mix that grows
                // from 0 lets the shaper enter without a step.
                const float k = 24.0f * drive * drive + 1.0f;
                const float amount = std::min(5.0f * drive, 1.0f);
                const float norm = 1.0f / std::tanh(k);
                vl += amount * (std::tanh(k * vl) * norm - vl);
                vr += amount * (std::tanh(k * vr) * norm - vr);
            }
            // A non-finite sample becomes silence here, so it does not leave the engine.
            left[i] = std::isfinite(vl) ? vl : 0.0f;
            right[i] = std::isfinite(vr) ? vr : 0.0f;
        }
    }

    double sampleRate = 48000.0;
    int32_t period = 256;

    // Indexed by slot, then by table point; current names the newer slot, and 1 - current the one
    // being faded out.
    float leftTable[2][kTable] = {};
    float rightTable[2][kTable] = {};
    int32_t current = 0;
    float xfade = 1.0f;
    float xfadeStep = 1.0f / 256.0f;
    bool valid = false;
    bool highContent[2] = {};
    int32_t octave[2] = {1, 1};
    double octaveStep[2] = {1.0, 1.0}; // 1 / octave
    const wt::SincKernelTable* kernels = &wt::sincKernels();
    // One entry for each bin from 0 to 1024; place leaves bin 0 alone, so the tables carry no DC.
    float specLRe[kHalf + 1] = {};
    float specLIm[kHalf + 1] = {};
    float specRRe[kHalf + 1] = {};
    float specRIm[kHalf + 1] = {};

    float magnitude[kHarmonicPartials] = {};
    float phase[kHarmonicPartials] = {};
    float weight[kHarmonicPartials] = {};
    float driftPhase[kHarmonicPartials] = {};
    float driftValue[kHarmonicPartials] = {};
    float panOffset[kHarmonicPartials] = {};
    float orbitPhase[kHarmonicPartials] = {};
    float orbitRate[kHarmonicPartials] = {}; // Hz
    float twinPhase[kHarmonicPartials] = {};
    float twinRate[kHarmonicPartials] = {}; // Hz

    double copyPhase[kMaxUnison] = {}; // cycles in [0, 8)
    int32_t copyCount = 1;
    // Samples rendered since the last reset or non-legato note; it sets both the piece grid and
    // the rebuild times.
    uint64_t counter = 0;
    double elapsed = 0.0; // seconds of table motion since the note started
    float churnSign = 1.0f;
    float shinePhase = 0.0f; // radians
    Rng rng{0};
    float drive = 0.0f;
    float driveTarget = 0.0f;
    float driveCoef = 0.0f;
    HarmonicKnobs knobs;
};

} // namespace

// Built once by the lambda on the first call and shared by all engines afterwards. The position of
// a knob in the array is its identity for readKnobs.
const EngineDesc& harmonicDesc()
{
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Harmonic;
        d.name = "Harmonic"; // as the registry names it; this file needs no registry
        d.sections = {"Voice", "Sculpt"};
        d.knobs[0] = percentKnob("Hue", "Which frame of the source table the partials are built from");
        // The minimum of 8 means that the knob alone cannot reduce the sound to fewer than eight
        // partials; the limit from highestHarmonic still can.
        d.knobs[1] = KnobDesc{.name = "Partials",
                              .tip = "How many partials build the sound, 8 to 512; loudness stays level",
                              .min = 8.0f,
                              .max = 512.0f,
                              .def = 512.0f,
                              .skew = 0.3154649f,
                              .unit = ""};
        d.knobs[2] = centred("Lean", "Tilts the partials: left dark and soft, right glassy; centre flat");
        d.knobs[3] = percentKnob("Fan", "Spreads the partials across the stereo field and lets them orbit");
        d.knobs[4] = percentKnob("Grit", "Each partial drifts a little, like analogue gear");
        d.knobs[5] = percentKnob("Braid", "Detuned twins on the loudest partials: thicker beating");
        d.knobs[6] = percentKnob("Carve", "Tilts the spectrum around a sliding pivot; past halfway a megaphone band");
        d.knobs[7] = percentKnob("Churn", "Each note drifts through the table on its own, starting from Hue");
        d.knobs[8] = percentKnob("Root", "Shields the root from the sculpt; past halfway a ghost an octave below");
        d.knobs[9] = percentKnob("Shine", "A shimmering octave-up copy that slowly breathes");
        d.knobs[10] = centred("Wilt", "Time arrow: left the highs fade like a pluck, right they swell in");
        d.knobs[11] = percentKnob("Forge", "Analogue-style drive on the whole oscillator");
        d.warp2Inside = false;
        d.content = SourceContent::Wavetable;
        d.cpuWeight = 2.5f;
        d.voice = VoiceHooks{};
        return d;
    }();
    return desc;
}

// The engine comes back unprepared: prepare has to run before rendering so that the rate, period
// and drive smoothing fit the device.
std::unique_ptr<Engine> makeHarmonicEngine()
{
    return std::make_unique<HarmonicEngine>();
}

} // namespace vtl::osc
