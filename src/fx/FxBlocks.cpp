/*
 * Supplies the sample-level arithmetic behind the effects: smoothed knobs, second-order filters,
 * band splits, a quadrature pair and polyphase oversampling. Filter design is kept apart from
 * per-sample work: setup calls compute coefficients in double, while process calls read them and
 * advance the states, so retuning a running filter leaves its memory intact. In namespace b,
 * design() yields normalised coefficients that BiquadD::set maps onto a state-variable filter. The
 * oversampler takes its coefficients from init() and its factor from setStages(), which also
 * clears its history; the run variants share that history with the single-sample calls.
 */
#include "fx/FxBlocks.h"

#include "core/Decibels.h"
#include "core/Numeric.h"
#include "fx/Ramp.h"
#include "mod/FilterHalfband.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::fx {


// Each call keeps `coef` of the remaining distance to the knob: with coef 0.9, a value at 0
// heading for 1 reads 0.1, then 0.19. An unprimed call lands on the knob at once.
void KnobSmoother::tick(const float* knobs) noexcept
{
    for (int i = 0; i < kNumKnobs; ++i) {
        const float c = knobs != nullptr ? clampSafe(knobs[i], 0.0f, 1.0f) : 0.5f;
        float& s = smoothed[size_t(i)];
        s = primed ? c + (s - c) * coef : c;
    }
    primed = true;
}

// Both paths must see every sample, since each section's states advance only when it is processed.
void Crossover::split(float x, float& low, float& high) noexcept
{
    low = low2.process(low1.process(x));
    high = high2.process(high1.process(x));
}

void Crossover::setButterworth(double freq, double sr, double root2) noexcept
{
    const double w = 2.0 * std::numbers::pi * std::min(freq, 0.49 * sr) / sr;
    const double c = std::cos(w);
    // alpha is sin(w) / (2 Q), and Q = root2 / 2 for Butterworth, which leaves sin(w) / root2.
    // Each section is 3 dB down at the split frequency, so the two in series are 6 dB down and low
    // plus high sums to a flat magnitude.
    const double alpha = std::sin(w) / root2;
    const double a0 = 1.0 + alpha;
    auto set = [&](Section& s, double b0, double b1) {
        s.b0 = s.b2 = float(b0);
        s.b1 = float(b1);
        s.a1 = float(-2.0 * c / a0);
        s.a2 = float((1.0 - alpha) / a0);
    };
    for (Section* s : {&low1, &low2})
        set(*s, (1.0 - c) / 2.0 / a0, (1.0 - c) / a0);
    for (Section* s : {&high1, &high2})
        set(*s, (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0);
}

namespace b {

// Moves only the targets, except on the first call, which also sets the current values so that
// they do not sweep up from 0. After that, current follows only through glide().
void KnobBank::setTarget(const float* knobs, const KindDesc& desc) noexcept
{
    for (int i = 0; i < kNumKnobs; ++i) {
        const KnobDesc& k = desc.knobs[size_t(i)];
        target[size_t(i)] = knobs != nullptr ? clampSafe(knobs[i], 0.0f, 1.0f) : k.toNorm(k.def);
    }
    if (!primed)
        current = target;
    primed = true;
}

Coefs design(BQ shape, double f, double q, double gain, double sr) noexcept
{
    // Keeping f below sr / 2 holds w under pi, so sin(w) stays positive and tan(w / 2) finite. The
    // upper limit is applied last and therefore wins if the two ever cross.
    f = std::min(std::max(f, 1.0), 0.4999 * sr);
    const double w = 2.0 * std::numbers::pi * f / sr;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // A is the square root of the linear gain: a bell reaches A * A at its centre, (alpha * A) /
    // (alpha / A), and a shelf reaches A * A on its plateau.
    const double A = dbToRootGainPow(gain);
    const double alpha = s / (2.0 * std::max(q, 0.025));
    const double t = std::tan(w / 2.0);
    const double sqA = 2.0 * std::sqrt(A) * alpha;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (shape) {
    case BQ::LowPass:
        b0 = (1.0 - c) / 2.0, b1 = 1.0 - c, b2 = (1.0 - c) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case BQ::HighPass:
        b0 = (1.0 + c) / 2.0, b1 = -(1.0 + c), b2 = (1.0 + c) / 2.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case BQ::BandPass:
        b0 = alpha, b1 = 0.0, b2 = -alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case BQ::Notch:
        b0 = 1.0, b1 = -2.0 * c, b2 = 1.0;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case BQ::Bell:
        b0 = 1.0 + alpha * A, b1 = -2.0 * c, b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A, a1 = -2.0 * c, a2 = 1.0 - alpha / A;
        break;
    case BQ::LowShelf:
        b0 = A * ((A + 1.0) - (A - 1.0) * c + sqA);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
        b2 = A * ((A + 1.0) - (A - 1.0) * c - sqA);
        a0 = (A + 1.0) + (A - 1.0) * c + sqA;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
        a2 = (A + 1.0) + (A - 1.0) * c - sqA;
        break;
    case BQ::HighShelf:
        b0 = A * ((A + 1.0) + (A - 1.0) * c + sqA);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
        b2 = A * ((A + 1.0) + (A - 1.0) * c - sqA);
        a0 = (A + 1.0) - (A - 1.0) * c + sqA;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
        a2 = (A + 1.0) - (A - 1.0) * c - sqA;
        break;
    case BQ::AllPass:
        // The numerator is the denominator with its coefficients in reverse order, which makes the
        // magnitude 1 at every frequency and leaves only the phase shift. The one-pole all-pass
        // below is built the same way.
        b0 = 1.0 - alpha, b1 = -2.0 * c, b2 = 1.0 + alpha;
        a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
        break;
    case BQ::OnePoleLowPass:
        // The one-pole shapes use t = tan(w / 2) and ignore q and gain. At z = 1 this gives 2t /
        // 2t = 1, so the low-pass has unit gain at DC.
        b0 = t, b1 = t, b2 = 0.0;
        a0 = t + 1.0, a1 = t - 1.0, a2 = 0.0;
        break;
    case BQ::OnePoleHighPass:
        b0 = 1.0, b1 = -1.0, b2 = 0.0;
        a0 = t + 1.0, a1 = t - 1.0, a2 = 0.0;
        break;
    case BQ::OnePoleAllPass:
        b0 = t - 1.0, b1 = t + 1.0, b2 = 0.0;
        a0 = t + 1.0, a1 = t - 1.0, a2 = 0.0;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void BiquadD::set(const Coefs& c) noexcept
{
    // The filter's high-, band- and low-pass outputs share the denominator
    // (1 + gk + g^2) + 2 (g^2 - 1) z^-1 + (1 - gk + g^2) z^-2; matching it to
    // 1 + a1 z^-1 + a2 z^-2 gives g and k, and the numerator at z = 1, z = -1
    // and its odd part give the gains of the low-, high- and band-pass outputs.
    const double atDc = 1.0 + c.a1 + c.a2;
    const double atNyquist = 1.0 - c.a1 + c.a2;
    const double damping = 1.0 - c.a2;
    // The shared denominator equals 4 g^2 at z = 1 and 4 at z = -1, so the ratio is g^2 whatever
    // the scale. For a Butterworth low-pass at sr / 4, a1 = 0 and a2 = 0.1716 give g = 1 and k =
    // 1.4142.
    const double gain = std::sqrt(atDc / atNyquist);
    const double kNew = 2.0 * damping / (atNyquist * gain);
    // The first three tests are the stability conditions of a second-order denominator. The whole
    // condition is negated so that NaN, which fails every comparison, is refused too. A refusal
    // changes only the output mix: the gains and states stay, and the integrators keep running
    // behind the passed input.
    if (!(atDc > 0.0 && atNyquist > 0.0 && damping > 0.0 && std::isfinite(gain) && gain > 0.0 && std::isfinite(kNew)
          && kNew > 0.0)) {
        m0 = 1.0, m1 = 0.0, m2 = 0.0; // a pole on or outside the unit circle
        return;
    }
    // The response at z = 1 is the DC gain and belongs to the low-pass output; the response at z =
    // -1 belongs to the high-pass output.
    const double low = (c.b0 + c.b1 + c.b2) / atDc;
    const double high = (c.b0 - c.b1 + c.b2) / atNyquist;
    const double band = 2.0 * (c.b0 - c.b2) / (atNyquist * gain);
    g = gain;
    k = kNew;
    h1 = 1.0 / (1.0 + g * (g + k));
    h2 = g * h1;
    h3 = g * h2;
    m0 = high;
    // process() never forms the high-pass output itself. It equals x - k * band - low, and
    // substituting that into the wanted mix moves -k * high into the band gain and -high into the
    // low gain.
    m1 = band - k * high;
    m2 = low - high;
}

// Redesigns both channels alike, and since the states stay it can follow a moving frequency. At
// 48000 Hz a request for 30000 is stored as 21600.
void Crossover::setup(float freq, int slopeIndex, double sr) noexcept
{
    sampleRate = sr;
    slope = std::clamp(slopeIndex, 0, 3);
    frequency = std::clamp(freq, 10.0f, float(0.45 * sr));
    const double w = 2.0 * std::numbers::pi * std::min(double(frequency), 0.4999 * sr) / sr;
    const double t = std::tan(w / 2.0);
    const double c = std::cos(w);
    const double s = std::sin(w);

    auto firstLow = [&](Section& x) { x.set({t / (t + 1.0), t / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0}); };
    auto firstHigh = [&](Section& x) { x.set({1.0 / (t + 1.0), -1.0 / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0}); };
    auto secondLow = [&](Section& x, double alpha) {
        const double a0 = 1.0 + alpha;
        x.set({(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0});
    };
    auto secondHigh = [&](Section& x, double alpha) {
        const double a0 = 1.0 + alpha;
        x.set({(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0});
    };

    sections = slope == 3 ? 4 : slope == 0 ? 1 : 2;
    for (int ch = 0; ch < 2; ++ch) {
        Section* lo = low[ch];
        Section* hi = high[ch];
        switch (slope) {
        // Only the low section is designed here, because process() derives the high output by
        // subtraction at this slope.
        case 0: firstLow(lo[0]); break;
        case 1:
            firstLow(lo[0]), firstLow(lo[1]);
            firstHigh(hi[0]), firstHigh(hi[1]);
            break;
        case 2:
            // With alpha = s / (2 Q), dividing by sqrt(2) means Q = 0.7071, the Butterworth value.
            // Two such sections in series give 24 dB per octave.
            secondLow(lo[0], s / 1.41421356), secondLow(lo[1], s / 1.41421356);
            secondHigh(hi[0], s / 1.41421356), secondHigh(hi[1], s / 1.41421356);
            break;
        default:
            for (int i = 0; i < 4; ++i) {
                // The divisors are 2 Q for Q = 0.5412 and 1.3066, the two sections of a
                // fourth-order Butterworth filter. Each occurs twice over the four sections, which
                // makes that filter squared: 48 dB per octave and 6 dB down at the split.
                const double alpha = s / (i % 2 == 0 ? 1.0823922 : 2.61312592);
                secondLow(lo[i], alpha);
                secondHigh(hi[i], alpha);
            }
            break;
        }
    }
}

void Crossover::process(float x, int channel, float& lowOut, float& highOut) noexcept
{
    const int ch = channel != 0 ? 1 : 0;
    if (slope == 0) {
        lowOut = float(low[ch][0].process(double(x)));
        // Subtracting makes the two outputs add back up to the input within float rounding.
        highOut = x - lowOut;
        return;
    }
    float lo = x;
    float hi = x;
    for (int i = 0; i < sections; ++i) {
        lo = float(low[ch][i].process(double(lo)));
        hi = float(high[ch][i].process(double(hi)));
    }
    lowOut = lo;
    // Two one-pole sections a side leave the outputs 180 degrees apart at the split frequency,
    // where a plain sum would cancel. Inverting the high side turns the sum into an all-pass.
    highOut = slope == 1 ? -hi : hi;
}

// Clears all the sections, including those the current slope leaves idle, so a later change to a
// steeper slope does not start from old states. Coefficients are kept.
void Crossover::clear() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kMaxSections; ++i) {
            low[ch][i].clear();
            high[ch][i].clear();
        }
}

namespace hb {

void designN(double* coef, int n, double transition) noexcept
{
    filter::designHalfband(coef, n, transition);
}

int design(double* coef, int maxCount, double attenuationDb, double transition) noexcept
{
    const double q = filter::halfbandNome(transition);
    const double p = std::pow(10.0, -attenuationDb / 10.0);
    const double a = p / (1.0 - p);
    // Estimates the order an elliptic half-band filter needs for this attenuation and transition.
    // It has to be odd, with one coefficient for every two orders above the first: an estimate of
    // 20 becomes 21 and gives 10 coefficients. If maxCount cuts the count, the transition is kept
    // and attenuation is lost.
    int order = int(std::ceil(std::log(a * a / 16.0) / std::log(q)));
    order |= 1;
    const int count = order > 4 ? (order - 1) / 2 : 1;
    const int n = std::min(maxCount, count);
    if (n > 0)
        designN(coef, n, transition);
    return n;
}

} // namespace hb

// Runs two chains of all-pass sections, so both outputs keep the input's magnitude and differ only
// in phase. Lane 0 takes the even coefficients and the current input, lane 1 the odd ones and the
// input one sample earlier.
void Hilbert::process(float x, float& first, float& second) noexcept
{
    double u[2] = {double(x), previousInput};
    previousInput = double(x);
    for (int lane = 0; lane < 2; ++lane) {
        double v = u[lane];
        for (int s = 0; s < kSections; ++s) {
            const double c = coef[size_t(2 * s + lane)];
            const double y = flushD(c * (v + y2[lane][s]) - x2[lane][s]);
            // The older history has to be taken over before the newer is overwritten; each section
            // reaches back two samples.
            x2[lane][s] = x1[lane][s];
            x1[lane][s] = v;
            y2[lane][s] = y1[lane][s];
            y1[lane][s] = y;
            v = y;
        }
        u[lane] = v;
    }
    first = float(u[0]);
    second = float(u[1]);
}

void Hilbert::clear() noexcept
{
    previousInput = 0.0;
    for (int lane = 0; lane < 2; ++lane)
        for (int s = 0; s < kSections; ++s)
            x1[lane][s] = x2[lane][s] = y1[lane][s] = y2[lane][s] = 0.0;
}

namespace {

inline float flushLane(float v) noexcept
{
    return flush(v);
}

inline Lanes flushLane(Lanes v) noexcept
{
    return flushBelow(v, 1e-20f); // as flush, per lane
}

} // namespace

template <class T>
void OversamplerOf<T>::init() noexcept
{
    // The stage next to the base rate gets the narrowest transition because the images begin right
    // above the signal band. Later stages receive an already band-limited stream with a wider gap,
    // so fewer coefficients suffice.
    constexpr double transitions[kMaxStages] = {0.0215, 0.12, 0.2};
    for (int i = 0; i < kMaxStages; ++i) {
        double c[12] = {};
        Stage& s = stage[size_t(i)];
        s.count = std::max(hb::design(c, 12, 100.0, transitions[i]), 0);
        for (int j = 0; j < 12; ++j)
            s.coef[size_t(j)] = float(c[j]);
    }
}

template <class T>
void OversamplerOf<T>::setStages(int m) noexcept
{
    activeStages = std::clamp(m, 0, kMaxStages);
    for (Stage& s : stage) {
        s.up = Path{};
        s.down = Path{};
        s.oddMemory = T{};
    }
}

// The chain of coefficients first, first + 2, .. of a stage over one path.
template <class T>
T OversamplerOf<T>::chain(const Stage& s, Path& p, int first, T v) noexcept
{
    // Each section is a first-order all-pass. Stepping by two lets both chains share one Path
    // without touching each other's entries: with 10 coefficients, one uses 0, 2, .. 8 and the
    // other 1, 3, .. 9.
    for (int i = first; i < s.count; i += 2) {
        const T y = s.coef[size_t(i)] * (v - p.y[size_t(i)]) + p.x[size_t(i)];
        p.x[size_t(i)] = v;
        p.y[size_t(i)] = flushLane(y);
        v = p.y[size_t(i)];
    }
    return v;
}

template <class T>
void OversamplerOf<T>::upsample(T x, T* out) noexcept
{
    T buf[kMaxFactor];
    buf[0] = x;
    int n = 1;
    for (int k = 0; k < activeStages; ++k) {
        Stage& s = stage[size_t(k)];
        for (int i = 0; i < n; ++i) {
            const T u = buf[i];
            if (s.count == 0) {
                out[2 * i] = out[2 * i + 1] = u;
            } else {
                out[2 * i] = chain(s, s.up, 0, u);
                out[2 * i + 1] = chain(s, s.up, 1, u);
            }
        }
        n *= 2;
        // The next stage reads from this copy because it expands into out: writing the pair for i
        // = 0 would already overwrite out[1], the input for i = 1.
        std::copy_n(out, n, buf);
    }
    if (activeStages == 0)
        out[0] = x;
}

template <class T>
T OversamplerOf<T>::downsample(const T* in) noexcept
{
    T buf[kMaxFactor];
    const int total = 1 << activeStages;
    std::copy_n(in, total, buf);
    int n = total;
    for (int k = activeStages - 1; k >= 0; --k) {
        Stage& s = stage[size_t(k)];
        // Halving in place works since both samples of a pair are read first and buf[i] never lies
        // beyond them.
        for (int i = 0; i < n / 2; ++i) {
            const T u0 = buf[2 * i];
            const T u1 = buf[2 * i + 1];
            if (s.count == 0) {
                buf[i] = (u0 + s.oddMemory) / 2.0f;
            } else {
                const T even = chain(s, s.down, 0, u0);
                // The odd chain runs one input sample late, the delay between the two branches of
                // the polyphase filter, so the pair's second sample waits in oddMemory for the
                // next pair.
                const T odd = chain(s, s.down, 1, s.oddMemory);
                buf[i] = (even + odd) / 2.0f;
            }
            s.oddMemory = u1;
        }
        n /= 2;
    }
    return buf[0];
}

namespace {

// One sample through a chain of N sections (coefficients coef[0], coef[2],
// ..): a section's previous input is the previous section's previous
// output, so the chain holds only its first input and its N outputs.
template <int N, class T>
T chainStep(const float* coef, T& first, T (&y)[N], T in) noexcept
{
    T lastIn = first;
    first = in;
    for (int j = 0; j < N; ++j) {
        const T old = y[j];
        // With a coefficient of 0.5 and cleared states, the inputs 1, 0, 0 give 0.5, 0.75, -0.375.
        const T out = flushLane(coef[2 * j] * (in - old) + lastIn);
        y[j] = out;
        lastIn = old;
        in = out;
    }
    return in;
}

// chain() from coefficient 0 over even[0..n) and from coefficient 1 over
// odd[0..n), both of N sections, in place: sample by sample, both chains'
// states in locals, so that successive samples and the two chains overlap
// in the pipeline. A section's stored input is the previous section's
// output (chain() keeps them equal), so only the first inputs are read.
template <int N, class T>
void chainSections(const float* coef, T* xs, T* ys, T* even, T* odd, int n) noexcept
{
    T firstEven = xs[0], firstOdd = xs[1];
    T yEven[N], yOdd[N];
    for (int j = 0; j < N; ++j) {
        yEven[j] = ys[2 * j];
        yOdd[j] = ys[2 * j + 1];
    }
    for (int k = 0; k < n; ++k) {
        even[k] = chainStep(coef, firstEven, yEven, even[k]);
        odd[k] = chainStep(coef + 1, firstOdd, yOdd, odd[k]);
    }
    xs[0] = firstEven;
    xs[1] = firstOdd;
    for (int j = 0; j < N; ++j) {
        ys[2 * j] = yEven[j];
        ys[2 * j + 1] = yOdd[j];
        // Writes the implied inputs back as well, so that chain() can carry on from these states
        // after a run.
        if (j > 0) {
            xs[2 * j] = yEven[j - 1];
            xs[2 * j + 1] = yOdd[j - 1];
        }
    }
}

} // namespace

template <class T>
void OversamplerOf<T>::chainRun(const Stage& s, Path& p, T* even, T* odd, int n) noexcept
{
    // The designs have even counts: both chains of count / 2 sections.
    // Any other count runs sample by sample through chain().
    if (s.count % 2 != 0 || s.count > 12) {
        for (int k = 0; k < n; ++k) {
            even[k] = chain(s, p, 0, even[k]);
            odd[k] = chain(s, p, 1, odd[k]);
        }
        return;
    }
    const float* c = s.coef.data();
    T* x = p.x.data();
    T* y = p.y.data();
    switch (s.count / 2) {
    case 0: return;
    case 1: chainSections<1>(c, x, y, even, odd, n); return;
    case 2: chainSections<2>(c, x, y, even, odd, n); return;
    case 3: chainSections<3>(c, x, y, even, odd, n); return;
    case 4: chainSections<4>(c, x, y, even, odd, n); return;
    case 5: chainSections<5>(c, x, y, even, odd, n); return;
    default: chainSections<6>(c, x, y, even, odd, n); return;
    }
}

template <class T>
void OversamplerOf<T>::upsampleRun(const T* in, T (*out)[kMaxFactor], int n) noexcept
{
    // The stream at each stage's rate, in time order: a stage's input is the
    // previous stage's output stream, the first stage's the input and the
    // last stage's the output (sample j of the run at out[j >> stages][j & (factor - 1)]).
    if (activeStages == 0) {
        for (int i = 0; i < n; ++i)
            out[i][0] = in[i];
        return;
    }
    T stream[kMaxRun * kMaxFactor], even[kMaxRun * kMaxFactor / 2], odd[kMaxRun * kMaxFactor / 2];
    const T* source = in;
    int m = n;
    for (int k = 0; k < activeStages; ++k) {
        Stage& s = stage[size_t(k)];
        // Both chains filter the same input in place, so each needs its own copy.
        std::copy_n(source, m, even);
        std::copy_n(source, m, odd);
        if (s.count != 0) {
            chainRun(s, s.up, even, odd, m);
        }
        if (k + 1 < activeStages) {
            for (int i = 0; i < m; ++i) {
                stream[2 * i] = even[i];
                stream[2 * i + 1] = odd[i];
            }
            source = stream;
        } else {
            const int half = (1 << activeStages) / 2; // pairs per output row
            for (int i = 0; i < m; ++i) {
                // With three stages a row holds four pairs: pair 5 goes to row 1, samples 2 and 3.
                T* row = out[i / half] + 2 * (i % half);
                row[0] = even[i];
                row[1] = odd[i];
            }
        }
        m *= 2;
    }
}

template <class T>
void OversamplerOf<T>::downsampleRun(const T (*in)[kMaxFactor], T* out, int n) noexcept
{
    const int factor = 1 << activeStages;
    if (activeStages == 0) {
        for (int i = 0; i < n; ++i)
            out[i] = in[i][0];
        return;
    }
    // The first stage reads the input rows, the last writes out; between
    // them the stream at each stage's rate, in time order.
    T stream[kMaxRun * kMaxFactor], even[kMaxRun * kMaxFactor / 2], odd[kMaxRun * kMaxFactor / 2 + 1];
    int m = n * factor;
    for (int k = activeStages - 1; k >= 0; --k) {
        Stage& s = stage[size_t(k)];
        // Pairs in: the even chain hears each pair's first, the odd chain
        // the previous pair's second.
        const int pairs = m / 2;
        if (k == activeStages - 1) {
            const int half = factor / 2;
            // Shifts the second samples by one place, which is why odd has an extra element. Pairs
            // (a, b), (c, d) give even = a, c and odd = memory, b, and d becomes the new memory.
            for (int i = 0; i < pairs; ++i) {
                const T* row = in[i / half] + 2 * (i % half);
                even[i] = row[0];
                odd[i + 1] = row[1];
            }
            odd[0] = s.oddMemory;
            s.oddMemory = odd[pairs];
        } else {
            for (int i = 0; i < pairs; ++i) {
                even[i] = stream[2 * i];
                odd[i] = i == 0 ? s.oddMemory : stream[2 * i - 1];
            }
            s.oddMemory = stream[m - 1];
        }
        if (s.count != 0) {
            chainRun(s, s.down, even, odd, pairs);
        }
        T* to = k == 0 ? out : stream;
        for (int i = 0; i < pairs; ++i)
            to[i] = (even[i] + odd[i]) / 2.0f;
        m = pairs;
    }
}

// The member templates are defined in this source file, so any further sample type needs its own
// instantiation here to link.
template class OversamplerOf<float>;
template class OversamplerOf<Lanes>;

} // namespace b

} // namespace vtl::fx
