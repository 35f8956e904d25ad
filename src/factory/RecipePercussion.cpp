/*
 * Renders one-shot percussion and bass notes by drawing a recipe's settings from a seeded
 * generator and filling a buffer sample by sample. recipePercussion picks one of three builders by
 * category, and each sizes a buffer, synthesises into its left channel, may colour the result with
 * drive, reverb, tape or quantising, and hands it over through finishPercussion. The order of
 * draws from rng is part of the sound: adding, removing or moving one changes what later draws
 * produce. Per-sample noise comes from child generators, so the number of draws taken from rng
 * does not depend on buffer length.
 */
#include "core/Numeric.h"
#include "factory/RecipeBlocks.h"
#include "factory/RecipeKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vtl::content {

namespace {


// exp(-i / (tau rate)) in single precision.
inline float decayAt(int i, double tau, double rate)
{
    // Falls to 1/e, about 0.37, after tau * rate samples: tau 0.06 at 48000 Hz gets there at i =
    // 2880.
    return std::exp(-float(i) / float(tau * rate));
}

float onePoleCoef(double fc, double rate)
{
    // Step size for filters of the form y += c * (x - y). With fc 2000 at 48000 Hz the exponent is
    // -0.262 and c comes to about 0.23.
    return float(1.0 - std::exp(-kTwoPiD * fc / rate));
}

SvfCoefs svfAt(float F, float damping, double rate)
{
    return SvfCoefs::make(svfTan(F, rate), damping);
}

// Resonator of decay time tau seconds, input gain `gain` (1 - r).
Resonator resonatorAt(float f, double tau, float gain, double rate)
{
    return Resonator::make(f, tau * rate, gain, rate);
}

// Takes off one cycle at most, so it keeps p in 0..1 only when each step is below one cycle and
// the wrap follows every advance.
void wrapPhase(double& p)
{
    if (p >= 1.0)
        p -= 1.0;
}

void driveChannels(kit::Buf& buf, float d, float c)
{
    // Dividing by the curve's value at d maps an input of 1 back to 1 when c is 0, so more drive
    // changes the shape and not the peak. d must not make softClip(d) zero; the callers here start
    // from 1.1 or higher. The c * x * x term pushes both half-waves the same way, which makes the
    // clipping lopsided.
    const float norm = softClip(d);
    kit::eachChannel(buf, [&](std::vector<float>& ch) {
        for (float& x : ch)
            x = softClip(d * x + c * x * x) / norm;
    });
}

// Root, marker 0, fade-out, hand over; no loop.
void finishPercussion(kit::Buf& buf, RecipeOut& out, float root, double fade)
{
    out.markers = {0};
    kit::finish(buf, out, root, fade);
}

// The six square oscillators of the hats and the cymbal.
void metalHat(kit::Buf& buf, Rng& rng, Rng& z, int subtype, double rate)
{
    const float D = subtype == 3 ? rangeDraw(rng, 0.03f, 0.08f)
        : subtype == 4           ? rangeDraw(rng, 0.25f, 0.6f)
                                 : rangeDraw(rng, 0.9f, 1.8f);
    // Five decay times bring the envelope below 1 percent. The cap takes over once D exceeds 0.49:
    // 0.05 + 5 * 0.49 = 2.5 seconds.
    kit::blank(buf, rate, std::min(0.05 + 5.0 * double(D), 2.5), false);
    // One factor scales all six oscillators, so their ratios stay fixed while the overall pitch
    // varies.
    const float h = rangeDraw(rng, 0.9f, 1.4f);
    const float F = rangeDraw(rng, 7000.0f, 10000.0f);
    const float freqs[6] = {800.0f, 540.0f, 522.7f, 369.6f, 304.4f, 205.3f};
    std::array<double, 6> phase{};
    std::array<double, 6> inc{};
    for (size_t k = 0; k < 6; ++k)
        inc[k] = double(freqs[k] * h) / rate;
    const SvfCoefs band = svfAt(F, 0.8333333f, rate);
    // The corner is held under half the sample rate: at 8000 Hz it becomes 3600 instead of 6000.
    const SvfCoefs high = svfAt(float(std::min(6000.0, 0.45 * rate)), 1.4285715f, rate);
    Svf f1, f2;
    const float m = subtype == 9 ? 0.5f : 0.2f;
    for (int i = 0; i < buf.length; ++i) {
        float sum = 0.0f;
        for (size_t k = 0; k < 6; ++k) {
            phase[k] += inc[k];
            wrapPhase(phase[k]);
            sum += phase[k] < 0.5 ? 1.0f : -1.0f;
        }
        const float x = sum / 6.0f + m * z.bipolar();
        f1.tick(band, x);
        // The second filter is fed the first one's band-pass output, and its high-pass value is
        // then worked out from the same input, so f1 has to be ticked before f2.
        f2.tick(high, f1.bp);
        buf.left[size_t(i)] = 2.0f * f2.hp(high, f1.bp) * decayAt(i, D, rate);
    }
}

// Smooths a unit square's jump over one sample step on either side of phase 0, which reduces
// aliasing. Takes q in 0..1 and the phase step dt. With dt 0.01, q = 0.995 gives +0.25 and q =
// 0.005 gives -0.25, so a rising edge passes through -0.75 and +0.75 instead of leaping from -1 to
// 1. A dt of 0 matches neither branch, so nothing is divided by zero.
double polyBlepCorr(double q, double dt)
{
    if (q < dt) {
        const double w = q / dt;
        return 2.0 * w - w * w - 1.0;
    }
    if (q > 1.0 - dt) {
        const double w = (q - 1.0) / dt;
        return (w + 1.0) * (w + 1.0);
    }
    return 0.0;
}

// Returns the square's value at the current phase and then advances p. The falling edge sits at p
// = 0.5, so the phase is shifted by half a cycle to bring that edge to 0, and its correction is
// subtracted because the jump goes downwards.
double blepSquare(double& p, double dt)
{
    double half = p + 0.5;
    half -= std::floor(half);
    const double v = (p < 0.5 ? 1.0 : -1.0) + polyBlepCorr(p, dt) - polyBlepCorr(half, dt);
    p += dt;
    wrapPhase(p);
    return v;
}

// Each case sizes buf itself and fills only the left channel; the colouring and hand-over after
// the switch are shared. Subtypes without a case of their own, 8 among them, get the clave.
void drumMachine(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    Rng z = rng.child();
    kit::Buf buf;
    switch (subtype) {
    case 0: { // Kick
        const float T = rangeDraw(rng, 0.5f, 1.1f);
        const float f0 = rangeDraw(rng, 42.0f, 62.0f);
        const float f1 = rangeDraw(rng, 140.0f, 360.0f);
        const float tp = rangeDraw(rng, 0.015f, 0.06f);
        const float ta = rangeDraw(rng, 0.15f, 0.55f);
        const float q = rangeDraw(rng, 0.1f, 0.5f);
        kit::blank(buf, rate, T, false);
        const float c = onePoleCoef(std::min(0.45 * rate, 2000.0), rate);
        // The noise click lasts 4 ms, 176 samples at 44100 Hz, and its linear ramp down to zero
        // lets it end without a step.
        const int L = int(0.004 * rate);
        float y = 0.0f;
        double p = 0.0;
        for (int i = 0; i < buf.length; ++i) {
            // The pitch drops from f1 towards f0: with 250 and 50 Hz it is near 124 Hz after tp
            // seconds. Phase is accumulated from the momentary frequency, so the sweep causes no
            // phase jumps.
            const float f = f0 + (f1 - f0) * decayAt(i, tp, rate);
            float v = tableSin(p) * decayAt(i, ta, rate);
            p += double(f) / rate;
            wrapPhase(p);
            if (i < L) {
                y += c * (z.bipolar() - y);
                v += q * y * (1.0f - float(i) / float(0.004 * rate));
            }
            buf.left[size_t(i)] = v;
        }
        break;
    }
    case 1: { // Snare
        const float f1 = rangeDraw(rng, 160.0f, 220.0f);
        const float f2 = rangeDraw(rng, 300.0f, 360.0f);
        const float w = rangeDraw(rng, 0.4f, 0.8f);
        const float tn = rangeDraw(rng, 0.08f, 0.25f);
        const float F = rangeDraw(rng, 3000.0f, 7000.0f);
        kit::blank(buf, rate, 0.6, false);
        const SvfCoefs k = svfAt(F, 1.25f, rate);
        Svf svf;
        // These phases are not wrapped and reach a couple of hundred cycles by the end of the
        // buffer, so tableSin has to accept values above 1. The clave relies on the same.
        double p1 = 0.0, p2 = 0.0;
        for (int i = 0; i < buf.length; ++i) {
            const float tone = (0.6f * tableSin(p1) + 0.4f * tableSin(p2)) * decayAt(i, 0.06, rate);
            p1 += double(f1) / rate;
            p2 += double(f2) / rate;
            const float x = z.bipolar();
            svf.tick(k, x);
            const float noise = (svf.hp(k, x) + 0.5f * svf.bp) * w * decayAt(i, tn, rate);
            buf.left[size_t(i)] = noise + (1.0f - w) * tone;
        }
        break;
    }
    case 2: { // Clap
        const float F = rangeDraw(rng, 900.0f, 1600.0f);
        const int B = 3 + int(rng.next() % 2);
        const float d = rangeDraw(rng, 0.007f, 0.013f);
        const float tt = rangeDraw(rng, 0.1f, 0.25f);
        kit::blank(buf, rate, 0.7, false);
        const SvfCoefs k = svfAt(F, 0.7142857f, rate);
        Svf svf;
        const float fr = float(rate);
        for (int i = 0; i < buf.length; ++i) {
            const float t = float(i) / fr;
            float e;
            // The envelope restarts every d seconds for B bursts with a 3 ms decay, then a longer
            // tail begins. With d = 0.01 and B = 3 the bursts start at 0, 10 and 20 ms and the
            // tail at 30 ms.
            if (t < d * float(B))
                e = std::exp(-float(int(fr * std::fmod(t, d))) / float(0.003 * rate));
            else
                e = std::exp(-float(int(fr * (t - d * float(B)))) / float(double(tt) * rate));
            svf.tick(k, z.bipolar());
            buf.left[size_t(i)] = 1.5f * e * svf.bp;
        }
        kit::reverb(buf, 0.3f, 0.5f, 0.12f);
        break;
    }
    case 3:
    case 4:
    case 9: metalHat(buf, rng, z, subtype, rate); break;
    case 5: { // Tom
        const float f = rangeDraw(rng, 80.0f, 220.0f);
        const float a = rangeDraw(rng, 1.3f, 1.8f);
        const float ta = rangeDraw(rng, 0.2f, 0.5f);
        kit::blank(buf, rate, 0.9, false);
        double p = 0.0;
        for (int i = 0; i < buf.length; ++i) {
            // The pitch starts at a * f and settles on f with a 60 ms time constant.
            const float fp = f + (f * a - f) * decayAt(i, 0.06, rate);
            float v = tableSin(p);
            p += double(fp) / rate;
            wrapPhase(p);
            v += 0.08f * z.bipolar() * decayAt(i, 0.02, rate);
            buf.left[size_t(i)] = v * decayAt(i, ta, rate);
        }
        break;
    }
    case 6: { // Rim
        const float f1 = rangeDraw(rng, 1600.0f, 1900.0f);
        const float f2 = rangeDraw(rng, 420.0f, 520.0f);
        kit::blank(buf, rate, 0.25, false);
        Resonator r1 = resonatorAt(f1, 0.025, 30.0f, rate);
        Resonator r2 = resonatorAt(f2, 0.03, 20.0f, rate);
        for (int i = 0; i < buf.length; ++i) {
            // Eight samples of noise excite the resonators; after that the input is zero and only
            // their ringing is heard.
            const float x = i <= 7 ? z.bipolar() : 0.0f;
            buf.left[size_t(i)] = r1.tick(x) + r2.tick(x);
        }
        break;
    }
    case 7: { // Cowbell
        // A step below half a cycle keeps the two correction zones in polyBlepCorr from
        // overlapping.
        const double dt1 = std::clamp(double(rangeDraw(rng, 530.0f, 560.0f)) / rate, 0.0, 0.49);
        const double dt2 = std::clamp(double(rangeDraw(rng, 790.0f, 820.0f)) / rate, 0.0, 0.49);
        const float F = rangeDraw(rng, 700.0f, 1000.0f);
        const float tc = rangeDraw(rng, 0.12f, 0.25f);
        kit::blank(buf, rate, 0.6, false);
        const SvfCoefs k = svfAt(F, 0.5f, rate);
        Svf svf;
        double p1 = 0.0, p2 = 0.0;
        for (int i = 0; i < buf.length; ++i) {
            const float x = float(blepSquare(p1, dt1) + blepSquare(p2, dt2));
            svf.tick(k, x);
            // The weights add up to 1, so the level starts full, loses its sharp part within about
            // 15 ms and lets the rest ring for tc.
            buf.left[size_t(i)] = svf.bp * (0.6f * decayAt(i, 0.015, rate) + 0.4f * decayAt(i, tc, rate));
        }
        break;
    }
    default: { // Clave
        const float f = rangeDraw(rng, 2200.0f, 2800.0f);
        const float tc = rangeDraw(rng, 0.025f, 0.05f);
        kit::blank(buf, rate, 0.25, false);
        double p = 0.0;
        for (int i = 0; i < buf.length; ++i) {
            buf.left[size_t(i)] = tableSin(p) * decayAt(i, tc, rate);
            p += double(f) / rate;
        }
        break;
    }
    }

    // One draw selects the treatment: 20 percent drive, 10 percent quantising, 15 percent tape,
    // and the remaining 55 percent stay dry. The drive branch reuses u, which is below 0.2 there,
    // so its amount runs from 1.5 to 2.0.
    const float u = rng.uniform();
    if (u < 0.2f) {
        driveChannels(buf, 1.5f + 2.5f * u, 0.1f);
    } else if (u < 0.3f) {
        // Gives 5 to 9 bits, hence 32 to 512 as the level argument, and a hold of 1 to 4.
        const int bits = 5 + int(rng.next() % 5);
        const int hold = 1 + int(rng.next() % 4);
        kit::eachChannel(buf, [&](std::vector<float>& ch) { quantise(ch, float(1 << bits), hold); });
    } else if (u < 0.45f) {
        // Drawn in separate statements because C++ does not fix the order in which function
        // arguments are evaluated.
        const float v = rng.uniform();
        const uint64_t seed = rng.next();
        kit::tape(buf, 0.2f, 0.2f + 0.4f * v, 0.05f, seed);
    }
    finishPercussion(buf, out, 60.0f, 0.01);
}

// Body of modal voice and band-passed snare noise, the rimshot's click on top.
void snareBody(kit::Buf& buf, Rng& rng, Rng& z, bool rimshot)
{
    // buf must already be sized, since its rate and length are read here and modal adds to what it
    // holds. That is also why the loops below use += and not plain assignment.
    const double rate = buf.rate;
    const float f = rangeDraw(rng, 170.0f, 230.0f);
    modal(buf, rng, f, {1.0f, 1.59f, 2.14f, 2.65f}, 0.12f, 150.0f, rimshot ? 1.4f : 0.5f);
    const float F = rangeDraw(rng, 3500.0f, 6000.0f);
    const float w = rangeDraw(rng, 0.4f, 0.8f);
    const float tn = rangeDraw(rng, 0.12f, 0.25f);
    const SvfCoefs k = svfAt(F, 1.1111112f, rate);
    Svf svf;
    for (int i = 0; i < buf.length; ++i) {
        const float x = z.bipolar();
        svf.tick(k, x);
        buf.left[size_t(i)] += (svf.bp + 0.5f * svf.hp(k, x)) * w * decayAt(i, tn, rate);
    }
    if (rimshot) {
        const float fr = rangeDraw(rng, 900.0f, 1300.0f);
        Resonator r = resonatorAt(fr, 0.02, 40.0f, rate);
        // A pulse six samples long sets the resonator ringing on top of the drum.
        for (int i = 0; i < buf.length; ++i)
            buf.left[size_t(i)] += r.tick(i < 6 ? 1.0f : 0.0f);
    }
}

// Ranges of a drum's drawn frequency, decay and bend, drawn in that order.
struct DrumRanges {
    float fLo, fHi, decayLo, decayHi, bendLo, bendHi;
};

void struckDrum(kit::Buf& buf, Rng& rng, const DrumRanges& r, const std::vector<float>& ratios, float noise)
{
    // The three draws come before modal, which takes further draws from the same generator.
    const float f = rangeDraw(rng, r.fLo, r.fHi);
    const float decay = rangeDraw(rng, r.decayLo, r.decayHi);
    const float bend = rangeDraw(rng, r.bendLo, r.bendHi);
    modal(buf, rng, f, ratios, decay, bend, noise);
}

void drums(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    Rng z = rng.child();
    kit::Buf buf;
    const double lengths[12] = {0.9, 0.8, 1.1, 0.3, 3.0, 3.0, 0.35, 0.8, 0.8, 0.7, 0.3, 0.7};
    // One draw decides both length and decay, so this subtype sizes its buffer and adds its sound
    // here, and its case in the switch has nothing left to do.
    if (subtype == 3) {
        const bool open = rng.uniform() < 0.4f;
        kit::blank(buf, rate, open ? 0.9 : 0.3, false);
        cluster(buf, rng, 18, 3000.0f, 14000.0f, open ? 0.35f : 0.05f, 0.5f, 7000.0f);
    } else {
        // The clamp keeps the index inside the table for odd subtypes: -1 takes the first length
        // and 20 the last, while both fall to the default case below.
        kit::blank(buf, rate, lengths[std::clamp(subtype, 0, 11)], false);
    }
    const float fr = float(rate);
    switch (subtype) {
    case 0: struckDrum(buf, rng, {48.0f, 66.0f, 0.18f, 0.4f, 300.0f, 700.0f}, {1.0f, 1.59f, 2.14f, 2.3f}, 0.6f); break;
    case 1: snareBody(buf, rng, z, false); break;
    case 2: struckDrum(buf, rng, {85.0f, 190.0f, 0.3f, 0.6f, 100.0f, 300.0f}, {1.0f, 1.59f, 2.14f}, 0.4f); break;
    case 3: break;
    case 4: {
        const float decay = rangeDraw(rng, 1.5f, 2.5f);
        cluster(buf, rng, 30, 400.0f, 9000.0f, decay, 0.15f, 5000.0f);
        const float f = rangeDraw(rng, 2500.0f, 3500.0f);
        modal(buf, rng, f, {1.0f}, 0.6f, 0.0f, 0.0f);
        break;
    }
    case 5: {
        const float decay = rangeDraw(rng, 1.2f, 2.2f);
        cluster(buf, rng, 36, 300.0f, 12000.0f, decay, 0.6f, 2500.0f);
        break;
    }
    case 6: {
        const float F = rangeDraw(rng, 5000.0f, 8000.0f);
        const float t2 = rangeDraw(rng, 0.08f, 0.14f);
        const SvfCoefs k = svfAt(F, 1.0f, rate);
        Svf svf;
        for (int i = 0; i < buf.length; ++i) {
            const float t = float(i) / fr;
            // Two strokes, each a linear rise times a 50 ms decay. The first rises over 12 ms; the
            // second is added from t2 on, at 0.7 of the level with a 10 ms rise.
            float e = std::min(t / 0.012f, 1.0f) * std::exp(-t / 0.05f);
            if (t > t2)
                e += 0.7f * std::min((t - t2) / 0.01f, 1.0f) * std::exp(-(t - t2) / 0.05f);
            svf.tick(k, z.bipolar());
            buf.left[size_t(i)] = e * svf.bp;
        }
        break;
    }
    case 7:
        cluster(buf, rng, 24, 5000.0f, 12500.0f, 0.25f, 0.4f, 6000.0f);
        modal(buf, rng, 350.0f, {1.0f, 1.6f}, 0.05f, 0.0f, 0.3f);
        break;
    case 8: snareBody(buf, rng, z, true); break;
    case 9: struckDrum(buf, rng, {190.0f, 340.0f, 0.12f, 0.3f, 40.0f, 120.0f}, {1.0f, 1.5f, 1.98f}, 0.9f); break;
    case 10: {
        const float f = rangeDraw(rng, 650.0f, 1100.0f);
        modal(buf, rng, f, {1.0f, 2.47f, 3.9f}, 0.05f, 0.0f, 0.3f);
        break;
    }
    default: { // Brush
        const float F = rangeDraw(rng, 2500.0f, 5000.0f);
        const SvfCoefs k = svfAt(F, 1.4285715f, rate);
        Svf svf;
        for (int i = 0; i < buf.length; ++i) {
            const float t = float(i) / fr;
            svf.tick(k, z.bipolar());
            buf.left[size_t(i)] = std::min(t / 0.04f, 1.0f) * 0.6f * svf.bp * std::exp(-t / 0.18f);
        }
        modal(buf, rng, 200.0f, {1.0f, 1.59f}, 0.08f, 0.0f, 0.1f);
        break;
    }
    }

    // Reverb and tape are decided by separate draws, so a sound may get both, and tape then also
    // acts on the reverb's tail.
    if (rng.uniform() < 0.5f) {
        const float u1 = rng.uniform();
        const float u2 = rng.uniform();
        kit::reverb(buf, 0.15f + 0.3f * u1, 0.5f, 0.08f + 0.12f * u2);
    }
    if (rng.uniform() < 0.2f) {
        const float u1 = rng.uniform();
        const uint64_t seed = rng.next();
        kit::tape(buf, 0.1f, 0.2f + 0.4f * u1, 0.05f, seed);
    }
    finishPercussion(buf, out, 60.0f, 0.02);
}

// Subtype 1 is long, 2 is driven hard, 3 slides down into the note and 4 gets a noise punch; other
// values yield the plain version.
void bass808(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    const int note = 24 + int(rng.next() % 18);
    // Equal temperament from 440 Hz at note 69: note 33 lies three octaves below and gives 55 Hz.
    // The draw covers notes 24 to 41, and the note is passed on as the root at the end.
    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const float T = subtype == 1 ? rangeDraw(rng, 2.5f, 3.5f) : rangeDraw(rng, 1.2f, 2.2f);
    kit::Buf buf;
    kit::blank(buf, rate, T, false);
    const float td = subtype == 1 ? 0.45f * T : subtype == 4 ? rangeDraw(rng, 0.25f, 0.5f) : rangeDraw(rng, 0.5f, 1.0f);
    const float a = rangeDraw(rng, 1.0f, 3.0f);
    const float tp = rangeDraw(rng, 0.02f, 0.05f);
    const float slide = subtype == 3 ? rangeDraw(rng, 5.0f, 12.0f) : 0.0f;
    const float tg = rangeDraw(rng, 0.15f, 0.4f);
    Rng z = rng.child();
    const float fr = float(rate);
    const int punch = subtype == 4 ? int(0.003 * rate) : 0;
    double p = 0.0;
    for (int i = 0; i < buf.length; ++i) {
        const float t = float(i) / fr;
        // The attack starts at (1 + a) times the note, up to two octaves above it, and drops back
        // with time constant tp.
        double fp = f * double(1.0f + a * std::exp(-t / tp));
        if (slide > 0.0f)
            fp *= std::pow(2.0, double((slide / 12.0f) * std::max(0.0f, 1.0f - t / tg)));
        p += fp / rate;
        wrapPhase(p);
        float v = tableSin(p) * std::exp(-t / td);
        if (i < punch)
            v += 0.5f * z.bipolar();
        buf.left[size_t(i)] = v;
    }
    const bool drive = subtype == 2;
    const float d = drive ? rangeDraw(rng, 3.0f, 8.0f) : rangeDraw(rng, 1.1f, 1.8f);
    const float c = drive ? 0.3f * rng.uniform() : 0.0f;
    driveChannels(buf, d, c);
    finishPercussion(buf, out, float(note), 0.05);
}

} // namespace

// Adds decaying sine partials and a 5 ms noise click to whatever the sized buffer already holds.
// The bend is in cents and fades over about 40 ms: 600 starts the pitch at 1.41 times its final
// value. Each ratio costs one draw from rng for its starting phase, so changing the number of
// ratios shifts the later draws.
void modal(kit::Buf& buf, Rng& rng, float frequency, const std::vector<float>& ratios, float decay, float bend,
           float noise)
{
    struct M {
        double phase;
        float freq;
        float amp;
        float factor;
    };
    const double rate = buf.rate;
    std::vector<M> partials;
    partials.reserve(ratios.size());
    for (size_t k = 0; k < ratios.size(); ++k) {
        M m;
        m.phase = rng.uniform();
        m.freq = frequency * ratios[k];
        m.amp = 0.5f / float(k + 1);
        // Higher partials die sooner: a decay of 0.3 gives 0.3, 0.2 and 0.15 seconds for the first
        // three. The per-sample factor replaces an exponential per partial in the loop.
        m.factor = float(std::exp(-1.0 / (double(decay / (1.0f + 0.5f * float(k))) * rate)));
        partials.push_back(m);
    }
    Rng child = rng.child();
    const double fc = std::min(2000.0 + 4000.0 * double(rng.uniform()), 0.45 * rate);
    const float c = onePoleCoef(fc, rate);
    const int clickLen = int(0.005 * rate);
    float y = 0.0f;
    for (int i = 0; i < buf.length; ++i) {
        const float m = std::exp2((bend / 1200.0f) * decayAt(i, 0.04, rate));
        float sum = 0.0f;
        for (M& p : partials) {
            sum += p.amp * tableSin(p.phase);
            p.phase += double(m * p.freq) / rate;
            wrapPhase(p.phase);
            p.amp *= p.factor;
        }
        if (i < clickLen) {
            y += c * (child.bipolar() - y);
            sum += noise * y * (1.0f - float(i) / float(0.005 * rate));
        }
        buf.left[size_t(i)] += sum;
    }
}

// Adds a cloud of inharmonic partials with high-passed noise over it to the sized buffer. Partial
// pitches are fixed, so their phase steps are worked out once.
void cluster(kit::Buf& buf, Rng& rng, int count, float low, float high, float decay, float noise, float cutoff)
{
    struct M {
        double phase;
        float inc;
        float amp;
        float factor;
    };
    const double rate = buf.rate;
    // A negative count becomes zero before the cast, which would otherwise turn it into a huge
    // size. The noise is still rendered then.
    const int n = std::max(count, 0);
    std::vector<M> partials(static_cast<size_t>(n));
    for (M& m : partials) {
        // Spreads the frequencies evenly by musical interval, not by hertz: between 3000 and 14000
        // Hz the middle draw lands near 6480 Hz. low must be above zero.
        const float f = low * std::pow(high / low, rng.uniform());
        m.phase = rng.uniform();
        // Dividing by the root of the count keeps the summed level roughly steady for partials
        // with unrelated phases; 36 partials are each scaled by 1/6.
        m.amp = (0.3f + 0.7f * rng.uniform()) / std::sqrt(float(std::max(n, 1)));
        m.factor = float(std::exp(-1.0 / (double(decay * (0.5f + 0.8f * rng.uniform())) * rate)));
        m.inc = float(double(f) / rate);
    }
    Rng child = rng.child();
    const SvfCoefs k = svfAt(cutoff, 1.4285715f, rate);
    Svf svf;
    float level = noise;
    // The noise fades with 0.6 of the nominal decay, so it generally leaves before the longer
    // partials.
    const float fall = float(std::exp(-1.0 / (0.6 * double(decay) * rate)));
    for (int i = 0; i < buf.length; ++i) {
        float sum = 0.0f;
        for (M& p : partials) {
            sum += p.amp * tableSin(p.phase);
            p.phase += double(p.inc);
            wrapPhase(p.phase);
            p.amp *= p.factor;
        }
        const float x = child.bipolar();
        svf.tick(k, x);
        sum += level * svf.hp(k, x);
        level *= fall;
        buf.left[size_t(i)] += sum;
    }
}

namespace kit {

// Categories other than 12 and 4 all end up as a bass note; none is rejected.
void recipePercussion(int category, int subtype, Rng& rng, double rate, RecipeOut& out)
{
    if (category == 12)
        drums(subtype, rng, rate, out);
    else if (category == 4)
        drumMachine(subtype, rng, rate, out);
    else
        bass808(subtype, rng, rate, out);
}

} // namespace kit

} // namespace vtl::content
