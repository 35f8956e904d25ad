#include "osc/WtDecimator.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using vtl::osc::wt::Decimator4;

namespace {

using vtl::test::kPi;

// Magnitude of the five left sections at hz, for a filter running at fs.
double response(const Decimator4& d, double hz, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / fs);
    std::complex<double> h = 1.0;
    for (int k = 0; k < 5; ++k) {
        const Decimator4::Section& s = d.sections[k];
        h *= (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z1 * z1)
            / (1.0 + double(s.a1) * z1 + double(s.a2) * z1 * z1);
    }
    return std::abs(h);
}

// The 10th-order Chebyshev type I low-pass with 0.25 dB ripple, from its
// defining magnitude 1 / sqrt(1 + eps^2 T10(w)^2), mapped through the bilinear
// transform and scaled to unity at DC (even order: DC sits at the ripple's
// low edge).
double chebyshev(double hz, double fc, double fs)
{
    const double eps2 = std::pow(10.0, 0.25 / 10.0) - 1.0;
    const double w = std::tan(kPi * hz / fs) / std::tan(kPi * fc / fs);
    const double t = w <= 1.0 ? std::cos(10.0 * std::acos(w)) : std::cosh(10.0 * std::acosh(w));
    return std::sqrt(1.0 + eps2) / std::sqrt(1.0 + eps2 * t * t);
}

using vtl::test::db;

// Runs a sine of hz at four times the rate through the decimator and returns
// the amplitude of the decimated output at the (possibly folded) frequency.
double measured(Decimator4 d, double hz, double rate)
{
    const double fs = 4.0 * rate;
    constexpr int settle = 8000, n = 16000;
    std::complex<double> acc = 0.0;
    const double folded = std::abs(hz - rate * std::round(hz / rate));
    for (int i = 0; i < settle + n; ++i) {
        float l4[4], r4[4];
        for (int k = 0; k < 4; ++k)
            l4[k] = r4[k] = float(std::sin(2.0 * kPi * hz * double(4 * i + k) / fs));
        float l, r;
        d.process(l4, r4, l, r);
        EXPECT_EQ(l, r);
        if (i >= settle)
            acc += double(l) * std::polar(1.0, -2.0 * kPi * folded * double(i) / rate);
    }
    return 2.0 * std::abs(acc) / n;
}

} // namespace

TEST(WtDecimatorTest, MatchesTheChebyshevDesign)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        Decimator4 d;
        d.design(rate);
        const double fs = 4.0 * rate;
        const double fc = std::min(0.41 * rate, 20000.0);
        EXPECT_NEAR(response(d, 0.0, fs), 1.0, 1e-5) << rate;
        // Pass band: within the 0.25 dB ripple (never below DC), as designed.
        for (double hz = 10.0; hz <= fc; hz += fc / 200.0) {
            const double g = db(response(d, hz, fs));
            EXPECT_GE(g, -0.01) << rate << " " << hz;
            EXPECT_LE(g, 0.26) << rate << " " << hz;
            EXPECT_NEAR(g, db(chebyshev(hz, fc, fs)), 0.02) << rate << " " << hz;
        }
        // Stop band, down to where float coefficients end.
        for (double hz = fc * 1.05; hz < 2.0 * rate; hz *= 1.05) {
            const double want = db(chebyshev(hz, fc, fs));
            if (want < -90.0)
                break;
            EXPECT_NEAR(db(response(d, hz, fs)), want, 0.5) << rate << " " << hz;
        }
        // The right channel carries the same filter.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(d.sections[k].a2, d.sections[k + 5].a2);
    }
    // At 48 kHz the base rate's Nyquist frequency is 40 dB down.
    Decimator4 d;
    d.design(48000.0);
    EXPECT_LT(db(response(d, 24000.0, 192000.0)), -40.0);
}

// Running it: a pass-band tone comes through at the designed gain, a tone above
// the base Nyquist frequency folds down attenuated, DC passes at 1.
TEST(WtDecimatorTest, DecimatesWhatItFilters)
{
    constexpr double rate = 48000.0;
    Decimator4 d;
    d.design(rate);
    EXPECT_NEAR(measured(d, 1000.0, rate), response(d, 1000.0, 4.0 * rate), 1e-3);
    EXPECT_NEAR(measured(d, 15000.0, rate), response(d, 15000.0, 4.0 * rate), 1e-3);
    const double stop = measured(d, 30000.0, rate);
    EXPECT_NEAR(stop, response(d, 30000.0, 4.0 * rate), 1e-3);
    EXPECT_LT(stop, 1e-3);

    float one[4] = {1.0f, 1.0f, 1.0f, 1.0f}, l = 0.0f, r = 0.0f;
    for (int i = 0; i < 4000; ++i)
        d.process(one, one, l, r);
    EXPECT_NEAR(l, 1.0f, 1e-5);

    // A fresh decimator passes the fourth sub-sample; clear empties the states.
    Decimator4 fresh;
    const float x4[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    fresh.process(x4, x4, l, r);
    EXPECT_EQ(l, 0.4f);
    d.clear();
    for (const auto& s : d.sections)
        EXPECT_TRUE(s.z1 == 0.0f && s.z2 == 0.0f);
}
