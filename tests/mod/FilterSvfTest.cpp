/*
 * Compares the state-variable filter types with analytic transfer functions. Small prototype
 * functions are combined into one expected response per type, sNorm maps a frequency in Hz to
 * their normalised variable, and the magnitude is set against the display response and, in some
 * tests, against the gain of rendered audio. The expected damping formulas are written out here on
 * their own, so a change to a type's resonance law must be repeated in its table row. The last
 * test leaves the linear model and checks that a ringing filter falls fully silent.
 */
#include "FilterTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

constexpr float kSqrt2f = 1.41421356f;

// Linear (small-signal) response of a state-variable type, from the bilinear
// prototypes: with D = S^2 + kS + 1, LP = 1/D, BP = S/D, HP = S^2/D.
using Proto = std::function<cplx(cplx s, float r)>;

// At the cutoff S = j, so S^2 + 1 vanishes and the gain is 1/k: damping sqrt(2) gives 0.707, or -3
// dB, and smaller damping gives a higher peak.
cplx lp(cplx s, float k)
{
    return 1.0 / (s * s + double(k) * s + 1.0);
}
// The gain at the cutoff is 1/k here too, which is why many rows multiply by k to hold the peak at
// 1 whatever the resonance.
cplx bp(cplx s, float k)
{
    return s / (s * s + double(k) * s + 1.0);
}
cplx hp(cplx s, float k)
{
    return s * s / (s * s + double(k) * s + 1.0);
}
// The numerator is zero at S = j, so the expected gain at the cutoff is 0 for any non-zero
// damping.
cplx notch(cplx s, float k)
{
    return (s * s + 1.0) / (s * s + double(k) * s + 1.0);
}

// Damping and bell gain of a peak section lifting (6 + span r) dB.
void peak(float r, float q0, float qSlope, float span, float& k, float& bell)
{
    // Dividing the decibels by 40 makes a the square root of the linear gain, so a * a is the full
    // lift: 6 dB gives a * a of about 2.
    const float a = std::pow(10.0f, (6.0f + span * r) / 40.0f);
    k = 1.0f / ((q0 + qSlope * r) * a);
    // With bp equal to 1/k at the cutoff, 1 + bell * bp becomes 1 + (a * a - 1) = a * a, exactly
    // the wanted lift.
    bell = (a * a - 1.0f) * k;
}

// The type name is the lookup key for paramsFor and findType, so it must match the type table to
// the letter. The function takes the normalised frequency and the resonance from 0 to 1.
struct SvfCase {
    const char* type;
    Proto h;
};

// The first three rows must stay low, high and band pass, because the measured test picks them by
// position. Damping falls linearly with resonance and can pass zero: the Scream rows reach it at
// 0.8 and the Sallen-Key rows near 0.88, where the prototype no longer describes a stable filter.
// Resonances tested against the whole table must stay below that.
const SvfCase kSvfCases[] = {
    {"SVF LP", [](cplx s, float r) { return lp(s, kSqrt2f - 1.39f * r); }},
    {"SVF HP", [](cplx s, float r) { return hp(s, kSqrt2f - 1.39f * r); }},
    {"SVF BP",
     [](cplx s, float r) {
         const float k = kSqrt2f - 1.39f * r;
         return double(k) * bp(s, k);
     }},
    {"SVF LP · 24", [](cplx s, float r) { return lp(s, 1.8478f) * lp(s, 0.7654f - 0.745f * r); }},
    {"SVF HP · 24", [](cplx s, float r) { return hp(s, 1.8478f) * hp(s, 0.7654f - 0.745f * r); }},
    {"SVF BP · 24",
     [](cplx s, float r) {
         // Two identical sections in series, each scaled to a peak of 1, so squaring keeps the
         // peak at 1.
         const float k = kSqrt2f - 1.3f * r;
         return std::pow(double(k) * bp(s, k), 2);
     }},
    {"SVF Notch", [](cplx s, float r) { return notch(s, kSqrt2f - 1.2f * r); }},
    {"SVF Notch · 24", [](cplx s, float r) { return std::pow(notch(s, 2.0f - 1.2f * r), 2); }},
    {"SVF Peak",
     [](cplx s, float r) {
         float k, g;
         peak(r, 0.8f, 6.0f, 18.0f, k, g);
         return 1.0 + double(g) * bp(s, k);
     }},
    {"Morph SVF",
     [](cplx s, float r) {
         const float k = kSqrt2f - 1.3f * r;
         return 0.5 * lp(s, k) + 0.7 * double(k) * bp(s, k);
     }},
    {"Gentle LP", [](cplx s, float r) { return lp(s, 1.6f - 1.1f * r); }},
    {"Gentle Notch", [](cplx s, float r) { return notch(s, 1.6f - 1.1f * r); }},
    {"Gentle HP", [](cplx s, float r) { return hp(s, 1.6f - 1.1f * r); }},
    {"Gentle BP",
     [](cplx s, float r) {
         const float k = 1.6f - 1.1f * r;
         return double(k) * bp(s, k);
     }},
    {"Wasp",
     [](cplx s, float r) {
         const float k = 1.5f - 1.45f * r;
         return 0.6 * 2.0 * (lp(s, k) + 0.3 * bp(s, k));
     }},
    {"Grit LP", [](cplx s, float r) { return lp(s, kSqrt2f - 1.38f * r); }},
    {"Two-Pole LP", [](cplx s, float r) { return lp(s, kSqrt2f - 1.36f * r); }},
    {"Two-Pole BP",
     [](cplx s, float r) {
         const float k = kSqrt2f - 1.36f * r;
         return double(k) * bp(s, k);
     }},
    {"Two-Pole HP", [](cplx s, float r) { return hp(s, kSqrt2f - 1.36f * r); }},
    {"Sallen-Key LP", [](cplx s, float r) { return lp(s, kSqrt2f - 1.6f * r); }},
    {"Sallen-Key HP", [](cplx s, float r) { return hp(s, kSqrt2f - 1.6f * r); }},
    {"Scream LP", [](cplx s, float r) { return lp(s, 1.2f - 1.5f * r); }},
    {"Scream BP", [](cplx s, float r) { return bp(s, 1.2f - 1.5f * r); }},
};

// Rate the family runs at for the type at oversampling setting 1.
double runRate(const char* type, double rate)
{
    // The bilinear transform warps frequencies according to the rate the filter really runs at. An
    // always-oversampled type at 44100 is therefore judged at 88200, while at 96000 it stays at
    // 96000.
    return (typeDef(findType(type)).alwaysOversample && rate < 80000.0) ? 2.0 * rate : rate;
}

void expectGainNear(double got, double want, const std::string& what)
{
    // Below 1e-3 (-60 dB) the comparison is absolute, because decibels blow up tiny differences
    // and have no finite value at the zero of a notch.
    if (want > 1e-3)
        EXPECT_NEAR(dB(got), dB(want), 0.05) << what;
    else
        EXPECT_NEAR(got, want, 2e-4) << what;
}

} // namespace

// The rendered steady-state gain of the three basic outputs equals the
// analytic response and the display response, at the supported rates.
TEST(FilterSvf, MeasuredLowBandHighPassMatchAnalyticAndDisplay)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const SvfCase& c : {kSvfCases[0], kSvfCases[1], kSvfCases[2]})
            for (float cutoff : {1000.0f, 6000.0f})
                for (float res : {0.0f, 0.6f})
                    for (double ratio : {0.25, 0.5, 1.0, 2.0, 3.0}) {
                        // The highest probe is 3 * 6000 = 18000 Hz, still under half of the lowest
                        // rate, 22050 Hz.
                        const double hz = cutoff * ratio;
                        const Params p = paramsFor(c.type, cutoff, res);
                        const double want = std::abs(c.h(sNorm(hz, cutoff, rate), res));
                        const std::string what = std::string(c.type) + " rate " + std::to_string(rate) + " fc "
                            + std::to_string(cutoff) + " res " + std::to_string(res) + " at " + std::to_string(hz);
                        expectGainNear(measuredGain(p, hz, rate), want, "measured " + what);
                        expectGainNear(FilterUnit::magnitudeAt(p, float(hz), rate), want, "display " + what);
                    }
}

// Every state-variable, two-pole, scream and multi variant in its linear
// region: the display response against the prototype of its row.
TEST(FilterSvf, EveryVariantMatchesItsPrototype)
{
    // One rate on each side of the 80 kHz limit in runRate, so doubled and plain running rates are
    // both covered.
    for (double rate : {44100.0, 96000.0})
        for (const SvfCase& c : kSvfCases)
            for (float res : {0.0f, 0.25f, 0.7f}) {
                const float cutoff = 1000.0f;
                const Params p = paramsFor(c.type, cutoff, res);
                // Stops on a negative type before runRate looks up the definition by the same
                // name.
                ASSERT_GE(p.type, 0) << c.type;
                const double fr = runRate(c.type, rate);
                for (double hz : {150.0, 500.0, 900.0, 1000.0, 1200.0, 3000.0, 9000.0}) {
                    const double want = std::abs(c.h(sNorm(hz, cutoff, fr), res));
                    // magnitudeAt gets the host rate, not fr: it has to account for the type's own
                    // oversampling itself.
                    expectGainNear(FilterUnit::magnitudeAt(p, float(hz), rate), want,
                                   std::string(c.type) + " res " + std::to_string(res) + " at " + std::to_string(hz)
                                       + " rate " + std::to_string(rate));
                }
            }
}

// The row's dampings at zero resonance, 1.8478 and 0.7654, are 2 cos 22.5° and 2 cos 67.5°, the
// two pole pairs of a fourth-order Butterworth filter.
TEST(FilterSvf, Lp24AtZeroResonanceIsFourthOrderButterworth)
{
    const double rate = 48000.0;
    const float fc = 2000.0f;
    const Params p = paramsFor("SVF LP · 24", fc, 0.0f);
    for (double hz : {500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        const double w = std::abs(sNorm(hz, fc, rate));
        // Order 4 puts w to the power 2 * 4 = 8. At the cutoff w is 1, which leaves 1 / sqrt(2),
        // or -3.0103 dB.
        const double butterworth = 1.0 / std::sqrt(1.0 + std::pow(w, 8.0));
        EXPECT_NEAR(dB(measuredGain(p, hz, rate)), dB(butterworth), 0.02) << hz;
    }
    EXPECT_NEAR(dB(measuredGain(p, fc, rate)), -3.0103, 0.02);
}

TEST(FilterSvf, PeakLiftsSixToTwentyFourDecibels)
{
    const double rate = 48000.0;
    const struct {
        float res;
        // The lift is 6 + 18 * res decibels, so a resonance of one third gives 12.
        double liftDb;
    } cases[] = {{0.0f, 6.0}, {1.0f / 3.0f, 12.0}, {1.0f, 24.0}};
    for (const auto& c : cases) {
        const Params p = paramsFor("SVF Peak", 1500.0f, c.res);
        EXPECT_NEAR(dB(measuredGain(p, 1500.0, rate, 0.02)), c.liftDb, 0.03) << c.res;
        // Far from the cutoff the bell is flat.
        EXPECT_NEAR(dB(measuredGain(p, 30.0, rate, 0.02)), 0.0, 0.1) << c.res;
    }
}

// The multi pairs: section 2 at min(4 fc, 0.45 rate); notch seconds and
// peak-on-peak/notch-on-peak chain serially, the rest add in parallel, where a
// parallel peak contributes only its boost.
TEST(FilterSvf, MultiPairsFollowTheirCombinationTable)
{
    enum { LP, HP, BPN, NOTCH, PEAK };
    const struct {
        const char* type;
        int first, second;
        bool serial;
    } pairs[] = {
        {"Multi LP+HP", LP, HP, false},
        {"Multi LP+BP", LP, BPN, false},
        {"Multi LP+Notch", LP, NOTCH, true},
        {"Multi HP+BP", HP, BPN, false},
        {"Multi HP+Notch", HP, NOTCH, true},
        {"Multi BP+BP", BPN, BPN, false},
        {"Multi BP+Notch", BPN, NOTCH, true},
        {"Multi Peak+Peak", PEAK, PEAK, true},
        {"Multi Notch+Notch", NOTCH, NOTCH, true},
        {"Multi Peak+HP", PEAK, HP, false},
    };
    // Returns one section's complex response. fullBell keeps the peak's direct path, which a
    // serial chain needs to pass the signal on; in a parallel sum that path is left out and only
    // the boost remains.
    const auto section = [](int mode, cplx s, float r, bool fullBell) -> cplx {
        if (mode == PEAK) {
            float k, g;
            peak(r, 0.9f, 4.0f, 12.0f, k, g);
            return (fullBell ? 1.0 : 0.0) + double(g) * bp(s, k);
        }
        const float k = kSqrt2f - 1.3f * r;
        switch (mode) {
        case LP: return lp(s, k);
        case HP: return hp(s, k);
        case BPN: return double(k) * bp(s, k);
        default: return notch(s, k);
        }
    };
    const double rate = 48000.0;
    for (const auto& pr : pairs)
        for (float fc : {700.0f, 8000.0f})
            for (float res : {0.0f, 0.5f}) {
                const Params p = paramsFor(pr.type, fc, res);
                // 700 Hz puts the second section at 2800 Hz, while 8000 Hz would ask for 32000 and
                // is held at 21600. The probe list holds all four frequencies, so both centres are
                // hit exactly.
                const double fc2 = std::min(4.0 * fc, 0.45 * rate);
                for (double hz : {200.0, 700.0, 1400.0, 2800.0, 5000.0, 8000.0, 16000.0, 21600.0}) {
                    const cplx s1 = sNorm(hz, fc, rate), s2 = sNorm(hz, fc2, rate);
                    // Sections are multiplied or added as complex numbers and the magnitude is
                    // taken last, since parallel outputs can partly cancel through their phases.
                    const cplx h = pr.serial ? section(pr.first, s1, res, true) * section(pr.second, s2, res, true)
                                             : section(pr.first, s1, res, false) + section(pr.second, s2, res, false);
                    expectGainNear(FilterUnit::magnitudeAt(p, float(hz), rate), std::abs(h),
                                   std::string(pr.type) + " fc " + std::to_string(fc) + " at " + std::to_string(hz));
                }
            }
}

// After a loud burst, silence lets the integrators decay and snap to zero.
TEST(FilterSvf, SilenceDecaysToExactZero)
{
    for (const char* type : {"SVF LP · 24", "SVF Peak", "Multi BP+Notch", "Gentle BP", "Two-Pole LP"}) {
        FilterUnit unit;
        unit.prepare(48000.0, 512);
        Params p = paramsFor(type, 300.0f, 0.9f);
        std::vector<float> l = sine(300.0, 48000.0, 48000 * 3, 0.8);
        // Leaves a burst of 4800 samples (0.1 s) followed by 2.9 s of silence. The right channel
        // is copied afterwards, so it gets the same signal.
        std::fill(l.begin() + 4800, l.end(), 0.0f);
        std::vector<float> r = l;
        render(unit, p, l, r);
        // Looks at the last 0.1 s only and asks for exact zeros, so even a minute leftover tail
        // fails.
        for (size_t i = l.size() - 4800; i < l.size(); ++i)
            ASSERT_EQ(l[i], 0.0f) << type << " sample " << i;
    }
}
