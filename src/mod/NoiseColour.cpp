/*
 * Generates seventeen kinds of noise, one sample per call, from a seeded random generator.
 * Preparing for a sample rate derives the filter coefficients, the gains that level the spectral
 * colours and a matrix describing the settled filter state; a reset then draws a random starting
 * state from that matrix. Each sample starts as unit-variance white noise, passes through the
 * chosen colour's filters or impulses, and ends with a tone tilt, a trim and a clamp. Slow random
 * wander and the band-pass tuning are refreshed every 32 samples. Filter memories are shared
 * between colours, so one instance serves one stream.
 */
#include "mod/NoiseColour.h"

#include "core/Numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace vtl::noise {

namespace {

// trim is the per-colour level correction that next() applies to its output.
struct ColourInfo {
    const char* name;
    const char* tip;
    float trim;
};

// Indexed by Colour, so the entries must stay in the order of that enum.
constexpr ColourInfo kColours[kNumAllColours] = {
    {"White Noise", "Bright, even hiss across every frequency", 1.0f},
    {"Pink Noise", "Softer, rain-like hiss with more low end", 1.0f},
    {"Brown Noise", "Deep, rumbling noise like distant surf", 1.0f},
    {"Geiger", "Dry random clicks and ticks, no hiss bed", 1.02f},
    {"Tape Hiss", "The soft hiss of a tape machine", 1.08f},
    {"Tape Hum", "A low mains hum with faint hiss under it", 1.11f},
    {"Tape Air", "Breathy tape air that slowly swells", 2.32f},
    {"Tape Crackle", "Sparse pops and crackles over faint hiss", 1.29f},
    {"Clean Vinyl", "A record's soft surface noise with light crackle", 4.35f},
    {"Dirty Vinyl", "A worn record: rumble, surface noise and dense crackle", 1.7f},
    {"Space Open", "A wide, airy wash that gently sweeps", 1.13f},
    {"Space Helium", "A thin, high, resonant whistle of air", 9.56f},
    {"Space Wind", "Gusting wind through a sweeping band", 6.64f},
    {"Blue Noise", "Hiss tilted up 3 dB per octave", 1.0f},
    {"Violet Noise", "Hiss tilted up 6 dB per octave", 1.0f},
    {"Grey Noise", "Hiss shaped to sound equally loud at every pitch", 1.0f},
    {"Velvet Noise", "Sparse random impulses with a flat spectrum", 1.0f},
};

// The numbers are also the public colour indices: colourGroup() splits them by range and
// numColours() counts only up to SpaceWind.
enum Colour : int {
    White,
    Pink,
    Brown,
    Geiger,
    TapeHiss,
    TapeHum,
    TapeAir,
    TapeCrackle,
    CleanVinyl,
    DirtyVinyl,
    SpaceOpen,
    SpaceHelium,
    SpaceWind,
    Blue,
    Violet,
    Grey,
    Velvet,
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A uniform value in -1..1 has variance 1/3, so scaling it by this gives unit variance.
constexpr float kSqrt3 = 1.7320508f;
// Divided by the sample rate, these are chances per control step. With one step every 32 samples,
// 4.8 means 4.8 / 32 = 0.15 new targets per second at any sample rate.
constexpr double kWanderRates[4] = {4.8, 7.36, 19.2, 2.88};
constexpr int kControlPeriod = 32;
// Must be a power of two, because prepareWarmState() reaches it by doubling.
constexpr int kWarmup = 2048;
constexpr int kResponsePoints = 4096;

// Coefficient c for the low-pass y += c * (x - y). For 400 Hz at 48 kHz it is 1 - exp(-0.0524),
// about 0.051.
float onePole(double hz, double rate)
{
    return float(1.0 - std::exp(-kTwoPi * hz / rate));
}

// Peaking section with gain factor A; the frequency is kept below Nyquist.
void setPeak(ColourGen::Bq& bq, double rate, double hz, double alphaDiv, double A)
{
    // At the centre frequency the gain is A squared, not A: prepare() passes 0.5011872 for about
    // -12 dB and 1.9952623 for about +12 dB.
    const double w = kTwoPi * std::min(hz, 0.45 * rate) / rate;
    const double alpha = std::sin(w) / alphaDiv;
    const double norm = 1.0 + alpha / A;
    bq.b0 = float((1.0 + alpha * A) / norm);
    bq.b1 = float(-2.0 * std::cos(w) / norm);
    bq.a1 = bq.b1;
    bq.b2 = float((1.0 - alpha * A) / norm);
    bq.a2 = float((1.0 - alpha / A) / norm);
}

// |H|^2 at z1 = e^-jw.
double biquadPower(const ColourGen::Bq& bq, std::complex<double> z1)
{
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double(bq.b0) + double(bq.b1) * z1 + double(bq.b2) * z2;
    const std::complex<double> den = 1.0 + double(bq.a1) * z1 + double(bq.a2) * z2;
    return std::norm(num) / std::norm(den);
}

// Squared magnitude of 1 - coef * z^-1 on the unit circle. It serves for zeros as a factor and for
// poles as a divisor.
double onePolePower(double coef, double cosW)
{
    return 1.0 - 2.0 * coef * cosW + coef * coef;
}

// Clears tiny leftovers of a decaying filter before they become subnormal numbers, which many
// processors handle slowly.
void flush(float& v)
{
    if (std::abs(v) < 1e-20f)
        v = 0.0f;
}

} // namespace

// Blue, Violet, Grey and Velvet are left out of this count, though their indices still work in the
// name, tip and next() functions.
int numColours() noexcept
{
    return 13;
}

std::string colourName(int i)
{
    return i >= 0 && i < kNumAllColours ? kColours[i].name : "";
}

std::string colourTip(int i)
{
    return i >= 0 && i < kNumAllColours ? kColours[i].tip : "";
}

std::string colourGroup(int i)
{
    if (i < 0)
        return "";
    if (i <= 3)
        return "Colors";
    if (i <= 7)
        return "Tape";
    if (i <= 9)
        return "Vinyl";
    if (i <= 12)
        return "Space";
    return "Spectra";
}

bool isColourCategory(const std::string& s)
{
    return s == "Colors" || s == "Tape" || s == "Vinyl" || s == "Space";
}

// Band-pass with gain 1 at its centre, whatever q is. Only coefficients are written; z1 and z2
// keep their values, so control() can retune a running filter without restarting it.
void ColourGen::setBp(Bq& bq, double rate, float hz, float q) noexcept
{
    const double f = hz < 10.0f ? 10.0 : std::min(double(hz), 0.45 * rate);
    const double w = kTwoPi * f / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double norm = 1.0 + alpha;
    bq.b0 = float(alpha / norm);
    bq.b1 = 0.0f;
    bq.b2 = float(-alpha / norm);
    bq.a1 = float(-2.0 * std::cos(w) / norm);
    bq.a2 = float((1.0 - alpha) / norm);
}

void ColourGen::prepare(double sampleRate) noexcept
{
    rate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    const double rate = rate_;

    sections_ = 0;
    if (0.45 * rate > 2.0) {
        // Each section has a pole at b and a zero at b times the square root of 3, and the next
        // starts at 3b. Power thus falls to a third while frequency triples, which approximates
        // the 1/f slope of pink noise. At 48 kHz the poles sit at 2, 6, 18 Hz and so on, below
        // 21.6 kHz.
        for (double b = 2.0; b < 0.45 * rate && sections_ < kMaxSections; b *= 3.0) {
            pole_[sections_] = float(std::exp(-kTwoPi * b / rate));
            zero_[sections_] = float(std::exp(-kTwoPi * b * std::sqrt(3.0) / rate));
            ++sections_;
        }
    }
    brownCoef_ = onePole(5.0, rate);
    setPeak(greyDip_, rate, 3000.0, 1.2, 0.5011872);
    setPeak(greyBoost_, rate, 70.0, 1.0, 1.9952623);

    // Gains that give every spectral colour the mean power of unit white noise.
    double sumP = 0.0, sumInvP = 0.0, sumInvP2 = 0.0, sumB = 0.0, sumG = 0.0;
    const double c = brownCoef_;
    for (int j = 0; j < kResponsePoints; ++j) {
        // Samples the middle of each of the 4096 bands between 0 and Nyquist, so the average power
        // over them stands for the whole spectrum.
        const double w = std::numbers::pi * (j + 0.5) / kResponsePoints;
        const double cosW = std::cos(w);
        const std::complex<double> z1 = std::polar(1.0, -w);
        double P = 1.0;
        for (int i = 0; i < sections_; ++i)
            P *= onePolePower(zero_[i], cosW) / onePolePower(pole_[i], cosW);
        sumP += P;
        // blue() is the inverse of the pink filter and violet() applies that inverse twice, hence
        // 1 / P and 1 / P squared.
        sumInvP += 1.0 / P;
        sumInvP2 += 1.0 / (P * P);
        sumB += c * c / onePolePower(1.0 - c, cosW);
        sumG += biquadPower(greyDip_, z1) * biquadPower(greyBoost_, z1);
    }
    // One over the square root of the mean power: a filter with mean power 4 gets gain 0.5.
    pinkGain_ = float(std::sqrt(kResponsePoints / sumP));
    blueGain_ = float(std::sqrt(kResponsePoints / sumInvP));
    violetGain_ = float(std::sqrt(kResponsePoints / sumInvP2));
    brownGain_ = float(std::sqrt(kResponsePoints / sumB));
    greyGain_ = float(std::sqrt(kResponsePoints / sumG));

    tiltLowCoef_ = onePole(400.0, rate);
    tiltHighCoef_ = onePole(1500.0, rate);
    // Decay per sample for a time constant of 0.4 ms, which is 19.2 samples or a factor of about
    // 0.949 at 48 kHz. The crackle decay uses 1.5 ms.
    clickDecay_ = float(std::exp(-1.0 / (0.0004 * rate)));
    crackleDecay_ = float(std::exp(-1.0 / (0.0015 * rate)));
    rumbleCoef_ = onePole(45.0, rate);
    lp900_ = onePole(900.0, rate);
    lp2000_ = onePole(2000.0, rate);
    lp4000_ = onePole(4000.0, rate);
    // The 32 is the control period, since this coefficient is applied once per control step. It
    // must change together with kControlPeriod to keep the 1.5 s time constant.
    wanderCoef_ = float(1.0 - std::exp(-32.0 / (1.5 * rate)));
    // Must come after the poles, zeros and brown coefficient are set and before reset(), which
    // draws from the factor built here.
    prepareWarmState();
    reset(1);
}

// Copies the finished coefficients and warm factor, avoiding the response sums and matrix work of
// prepare(), then restarts with seed 1.
void ColourGen::prepareLike(const ColourGen& prepared) noexcept
{
    *this = prepared;
    reset(1);
}

void ColourGen::reset(uint64_t seed) noexcept
{
    // Seeding comes first because the phase, the wander targets and the warm state all draw from
    // this generator. Their order is part of what a seed produces.
    rng_.seed(seed);
    for (int i = 0; i < kMaxSections; ++i) {
        pinkMem_[i] = {};
        blueMem_[i] = {};
        blue2Mem_[i] = {};
    }
    brown_ = tiltLow_ = tiltHigh_ = 0.0f;
    click_ = clickHp_ = crackle_ = crackleLp_ = rumble_ = hissLp_ = 0.0f;
    for (Bq* bq : {&bp1_, &bp2_, &greyDip_, &greyBoost_})
        bq->z1 = bq->z2 = 0.0f;
    phase_ = draw();
    for (int k = 0; k < 4; ++k) {
        wander_[k] = 0.0f;
        wanderTarget_[k] = 2.0f * draw() - 1.0f;
    }
    controlCount_ = 0;
    // No valid colour equals -1, so the first next() sees a change and runs control() before any
    // band-pass is used.
    colour_ = -1;
    drawWarmState();
}

void ColourGen::prepareWarmState() noexcept
{
    // One step of the warm state s with unit-variance white input w is
    // s' = A s + b w: s[0] is the last input, s[1 + i] section i's output
    // (and section i + 1's last input), s[n - 1] the brown integrator.
    const int n = sections_ + 2;
    using Matrix = std::array<std::array<double, kWarmStates>, kWarmStates>;
    Matrix a{}, p{}, t{};
    std::array<double, kWarmStates> row{};
    // row carries the newest output of the chain as a combination of old states. Section i
    // subtracts zero_[i] times its last input, s[i], and adds pole_[i] times its last output, s[i
    // + 1]; the sum is then the input of the next section, so row is not cleared between passes.
    for (int i = 0; i < sections_; ++i) {
        row[size_t(i)] -= zero_[i];
        row[size_t(i + 1)] += pole_[i];
        a[size_t(i + 1)] = row;
    }
    a[size_t(n - 1)][size_t(n - 1)] = 1.0 - brownCoef_;
    std::array<double, kWarmStates> b{};
    // White input passes straight through every section with factor 1; only the brown integrator
    // scales it. Row 0 of `a` stays zero because s[0] is simply replaced by the new input.
    b.fill(1.0);
    b[size_t(n - 1)] = brownCoef_;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            p[size_t(i)][size_t(j)] = b[size_t(i)] * b[size_t(j)];

    // P after k steps from zero is the sum of A^j b b' A^j' for j < k; each
    // doubling adds A^k P A^k' to P and squares A^k.
    auto multiply = [n](const Matrix& x, const Matrix& y, bool transposeY) {
        Matrix r{};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += x[size_t(i)][size_t(k)] * (transposeY ? y[size_t(j)][size_t(k)] : y[size_t(k)][size_t(j)]);
                r[size_t(i)][size_t(j)] = sum;
            }
        return r;
    };
    // At the top of each pass `a` holds A^steps and p the covariance after `steps` samples. Eleven
    // doublings go from 1 to 2048 in place of 2048 single steps. p must be updated before `a` is
    // squared.
    for (int steps = 1; steps < kWarmup; steps *= 2) {
        t = multiply(multiply(a, p, false), a, true);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                p[size_t(i)][size_t(j)] += t[size_t(i)][size_t(j)];
        a = multiply(a, a, false);
    }

    // Cholesky factor; a direction without variance gets none.
    Matrix l{};
    for (int j = 0; j < n; ++j) {
        double d = p[size_t(j)][size_t(j)];
        for (int k = 0; k < j; ++k)
            d -= l[size_t(j)][size_t(k)] * l[size_t(j)][size_t(k)];
        // Rounding can leave d at or slightly below zero. A zero root then avoids the square root
        // of a negative number, and the column below it is set to zero without a division.
        const double root = d > 1e-12 ? std::sqrt(d) : 0.0;
        l[size_t(j)][size_t(j)] = root;
        for (int i = j + 1; i < n; ++i) {
            double v = p[size_t(i)][size_t(j)];
            for (int k = 0; k < j; ++k)
                v -= l[size_t(i)][size_t(k)] * l[size_t(j)][size_t(k)];
            l[size_t(i)][size_t(j)] = root > 0.0 ? v / root : 0.0;
        }
    }
    // Packs the lower triangle row by row: row i starts at i * (i + 1) / 2. drawWarmState() walks
    // it in the same order.
    int at = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            warmFactor_[at++] = float(l[size_t(i)][size_t(j)]);
}

void ColourGen::drawWarmState() noexcept
{
    // s = L z with z standard normal (Box-Muller pairs from the generator).
    const int n = sections_ + 2;
    // Values are made in pairs, so an odd n writes one element past the last state; the extra slot
    // holds it.
    float z[kWarmStates + 1];
    for (int i = 0; i < n; i += 2) {
        const float u1 = 1.0f - draw(); // in (0, 1]
        const float u2 = draw();
        const float r = std::sqrt(-2.0f * std::log(u1));
        const float angle = float(kTwoPi) * u2;
        z[i] = r * std::cos(angle);
        z[i + 1] = r * std::sin(angle);
    }
    float s[kWarmStates] = {};
    const float* row = warmFactor_;
    for (int i = 0; i < n; ++i) {
        float v = 0.0f;
        for (int j = 0; j <= i; ++j)
            v += row[j] * z[j];
        s[i] = v;
        row += i + 1;
    }
    // Undoes the packing of the state vector. The output of section i is also the last input of
    // section i + 1, so it is stored in both. The blue memories stay at zero.
    pinkMem_[0].x1 = s[0];
    for (int i = 0; i < sections_; ++i) {
        pinkMem_[i].y1 = s[i + 1];
        if (i + 1 < sections_)
            pinkMem_[i + 1].x1 = s[i + 1];
    }
    brown_ = s[n - 1];
}

// One pole and one zero: y = x - zero * x1 + pole * y1. y is flushed before it is stored, so the
// feedback never holds a tiny remainder.
float ColourGen::runSection(Memory& m, float x, float zeroCoef, float poleCoef) noexcept
{
    float y = x - zeroCoef * m.x1 + poleCoef * m.y1;
    m.x1 = x;
    flush(y);
    m.y1 = y;
    return y;
}

float ColourGen::pink(float x) noexcept
{
    for (int i = 0; i < sections_; ++i)
        x = runSection(pinkMem_[i], x, zero_[i], pole_[i]);
    return x;
}

float ColourGen::blue(float x) noexcept
{
    // Pole and zero trade places compared with pink(), so each section exactly inverts its
    // counterpart.
    for (int i = 0; i < sections_; ++i)
        x = runSection(blueMem_[i], x, pole_[i], zero_[i]);
    return x;
}

float ColourGen::violet(float x) noexcept
{
    x = blue(x);
    // The second pass needs its own memories, because its input differs from that of the first.
    for (int i = 0; i < sections_; ++i)
        x = runSection(blue2Mem_[i], x, pole_[i], zero_[i]);
    return x;
}

void ColourGen::control(int colour, float tone) noexcept
{
    for (int k = 0; k < 4; ++k) {
        const float u = draw();
        // A target changes only now and then, and the value glides towards it by a small fraction
        // per step. Both stay within -1..1, which bounds the sweeps below.
        if (u < kWanderRates[k] / rate_)
            wanderTarget_[k] = 2.0f * draw() - 1.0f;
        wander_[k] += wanderCoef_ * (wanderTarget_[k] - wander_[k]);
    }
    // Maps tone 0..1 to -1..1 octaves: TapeAir's centre runs from 1250 Hz through 2500 Hz at tone
    // 0.5 to 5000 Hz.
    const float t = 2.0f * (tone - 0.5f);
    switch (colour) {
    case TapeAir: setBp(bp1_, rate_, 2500.0f * std::exp2(t), 0.5f); break;
    case CleanVinyl:
    case DirtyVinyl: setBp(bp1_, rate_, 2200.0f * std::exp2(t), 0.7f); break;
    case SpaceOpen:
        setBp(bp1_, rate_, 900.0f * std::exp2(t + 1.8f * wander_[0]), 1.2f);
        setBp(bp2_, rate_, 2400.0f * std::exp2(t + 1.6f * wander_[1]), 1.2f);
        break;
    case SpaceHelium: setBp(bp1_, rate_, 4200.0f * std::exp2(t + 0.6f * wander_[0]), 18.0f); break;
    case SpaceWind: setBp(bp1_, rate_, 520.0f * std::exp2(t + 1.3f * wander_[0]), 2.5f); break;
    default: break;
    }
}

float ColourGen::next(int colour, float tone) noexcept
{
    const int c = std::clamp(colour, 0, kNumAllColours - 1);
    tone = clampSafe(tone, 0.0f, 1.0f);
    // A new colour forces a control step at once; otherwise up to 31 samples could run with the
    // band-pass tuning of the previous colour.
    if (c != colour_) {
        colour_ = c;
        controlCount_ = 0;
    }
    if (controlCount_ == 0)
        control(c, tone);
    controlCount_ = (controlCount_ + 1) % kControlPeriod;

    const float w = (2.0f * draw() - 1.0f) * kSqrt3;
    const float t = 2.0f * (tone - 0.5f);
    const float rate = float(rate_);
    float v = 0.0f;

    // A new random impulse of magnitude `mag`, negative with probability one half.
    auto signedDraw = [this](float mag) { return draw() < 0.5f ? -mag : mag; };

    switch (c) {
    case White: v = w; break;
    case Pink: v = pinkGain_ * pink(w); break;
    case Brown:
        brown_ += brownCoef_ * (w - brown_);
        v = brownGain_ * brown_;
        break;
    case Geiger: {
        float value = click_;
        // Tone sets the click rate: about 4 per second at 0, 25 at 0.5 and 141 at 1. A new click
        // replaces what is left of the last one and has a magnitude of 3 to 6.
        if (draw() < 25.0f * std::exp2(2.5f * t) / rate) {
            const float u2 = draw();
            value = signedDraw((0.5f + 0.5f * u2) * 6.0f);
        }
        click_ = value * clickDecay_;
        // Subtracting this low-passed copy makes a high-pass, which takes the slow offset out of
        // each one-sided click.
        clickHp_ += lp900_ * (value - clickHp_);
        v = value - clickHp_;
        break;
    }
    case TapeHiss:
        hissLp_ += lp4000_ * (w - hissLp_);
        v = (1.0f + 0.1f * wander_[0]) * (0.35f * w + 0.9f * (w - hissLp_));
        break;
    case TapeHum: {
        phase_ += 50.0 / rate_;
        if (phase_ >= 1.0)
            phase_ -= 1.0;
        const double theta = kTwoPi * phase_;
        const float c1 = float(std::cos(theta));
        float s[9];
        s[0] = 0.0f;
        s[1] = float(std::sin(theta));
        // Builds harmonics 2 to 8 from one sine and one cosine with sin((k + 1)a) = 2 cos(a)
        // sin(ka) - sin((k - 1)a).
        for (int k = 1; k < 8; ++k)
            s[k + 1] = 2.0f * c1 * s[k] - s[k - 1];
        // Higher harmonics are weighted by higher powers of x, so tone brightens the hum: the
        // factor x6 on the eighth is about 0.0002 at tone 0 and 0.74 at tone 1.
        const float x = 0.25f + 0.7f * tone;
        const float x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x, x6 = x5 * x;
        const float hum = 0.7f * s[1] + s[2] + 0.45f * x * s[3] + 0.35f * x2 * s[4] + 0.2f * x3 * s[5]
            + 0.15f * x4 * s[6] + 0.1f * x5 * s[7] + 0.06f * x6 * s[8];
        v = hum + 0.12f * pinkGain_ * pink(w);
        break;
    }
    case TapeAir: v = bp1_.tick(pinkGain_ * pink(w)) * (1.0f + 0.4f * wander_[3]); break;
    case TapeCrackle: {
        float pop = crackle_;
        if (draw() < 7.0f / rate) {
            const float u2 = draw();
            // Cubing makes small pops far more common than large ones: u2 = 0.5 gives 0.775, while
            // the upper limit is 3.4.
            pop = signedDraw(3.0f * u2 * u2 * u2 + 0.4f);
        }
        crackle_ = pop * crackleDecay_;
        crackleLp_ += lp2000_ * (pop - crackleLp_);
        hissLp_ += lp4000_ * (w - hissLp_);
        v = 1.4f * (pop - crackleLp_) + 0.2f * (w - hissLp_);
        break;
    }
    case CleanVinyl:
    case DirtyVinyl: {
        const bool d = c == DirtyVinyl;
        // One turn takes 1.8 s, and r makes the surface noise swell and fade once per turn.
        phase_ += 0.5555 / rate_;
        if (phase_ >= 1.0)
            phase_ -= 1.0;
        const float r = float(std::sin(kTwoPi * phase_));
        const float s = bp1_.tick(pinkGain_ * pink(w));
        const float surface = (d ? 0.9f : 0.5f) * (1.0f + (d ? 0.4f : 0.25f) * r) * s;
        float cr = crackle_;
        if (draw() < (d ? 70.0f : 14.0f) / rate) {
            const float u2 = draw();
            const float u3 = u2 * u2 * u2;
            cr = signedDraw(d ? 4.0f * u3 + 0.6f : 1.2f * u3 + 0.2f);
        }
        crackle_ = cr * crackleDecay_;
        crackleLp_ += lp2000_ * (cr - crackleLp_);
        rumble_ += rumbleCoef_ * (w - rumble_);
        v = surface + (cr - crackleLp_) + (d ? 9.0f : 2.0f) * rumble_;
        // Soft limiting keeps the dense crackle and strong rumble within -1..1 before the trim.
        if (d)
            v = std::tanh(1.4f * v);
        break;
    }
    case SpaceOpen: {
        // Drawn once and shared by both bands and the dry part, since every pink() call advances
        // the filter memories.
        const float n = pinkGain_ * pink(w);
        v = 1.3f * bp1_.tick(n) + 0.4f * n + 1.1f * bp2_.tick(n);
        break;
    }
    case SpaceHelium:
        hissLp_ += lp4000_ * (w - hissLp_);
        v = bp1_.tick(w) * (0.7f + 0.3f * wander_[2]) + 0.06f * (w - hissLp_);
        break;
    case SpaceWind: {
        const float g = 0.5f + 0.5f * wander_[1];
        // The gust gain runs from 0.4 at g = 0 to 1.6 at g = 1, so the wind never dies away
        // completely.
        v = 1.6f * (0.75f * g * g + 0.25f) * bp1_.tick(pinkGain_ * pink(w));
        break;
    }
    case Blue: v = blueGain_ * blue(w); break;
    case Violet: v = violetGain_ * violet(w); break;
    case Grey: v = greyGain_ * greyBoost_.tick(greyDip_.tick(w)); break;
    case Velvet:
        if (draw() < 2000.0f / rate) {
            // An impulse with chance p and magnitude 1 / sqrt(p) has mean power 1. At 48 kHz p is
            // about 0.042 and the magnitude about 4.9.
            const float mag = 1.0f / std::sqrt(2000.0f / rate);
            v = draw() < 0.5f ? -mag : mag;
        }
        break;
    default: break;
    }

    // Geiger and TapeHum already use tone for click rate and harmonics, so they skip the tilt.
    if (c != Geiger && c != TapeHum && std::abs(t) > 1e-4f) {
        if (t < 0.0f) {
            tiltLow_ += tiltLowCoef_ * (v - tiltLow_);
            // A crossfade from the plain signal to 1.6 times its low-passed copy: tone 0.25 gives
            // t = -0.5, an equal mix. The branch for positive t does the same with the high-passed
            // part.
            v += -t * (1.6f * tiltLow_ - v);
        } else {
            tiltHigh_ += tiltHighCoef_ * (v - tiltHigh_);
            v += t * (1.6f * (v - tiltHigh_) - v);
        }
    }
    flush(bp1_.z1);
    flush(bp1_.z2);
    flush(bp2_.z1);
    flush(bp2_.z2);
    return clampSafe(0.2f * kColours[c].trim * v, -2.5f, 2.5f);
}

} // namespace vtl::noise
