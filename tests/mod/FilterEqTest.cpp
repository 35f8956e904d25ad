#include "FilterTestUtil.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Second-order prototype responses for a section tuned to S = s / scale.
cplx lp2(cplx s, double k)
{
    return 1.0 / (s * s + k * s + 1.0);
}
cplx bp2(cplx s, double k)
{
    return s / (s * s + k * s + 1.0);
}

struct EqCase {
    const char* type;
    float res;
    float drive;
    std::function<cplx(cplx s, double hz)> h; // s normalised to the cutoff
};

using vtl::test::kSqrt2;

// Analog prototypes with s normalised to the cutoff.
const EqCase kCases[] = {
    {"Tilt", 0.0f, 0.0f,
     [](cplx s, double) {
         const double lo = std::pow(10.0, 9.0 / 20.0);
         return lo / (1.0 + s) + (1.0 / lo) * s / (1.0 + s);
     }},
    {"Tilt", 1.0f, 0.0f,
     [](cplx s, double) {
         const double lo = std::pow(10.0, -9.0 / 20.0);
         return lo / (1.0 + s) + (1.0 / lo) * s / (1.0 + s);
     }},
    {"Low EQ 6", 1.0f, 0.0f, [](cplx s, double) { return std::pow(10.0, 12.0 / 20.0) / (1.0 + s) + s / (1.0 + s); }},
    {"High EQ 6", 0.0f, 0.0f,
     [](cplx s, double) { return 1.0 / (1.0 + s) + std::pow(10.0, -12.0 / 20.0) * s / (1.0 + s); }},
    // Second-order shelves: H(s) = A^2 (s^2 + sqrt2 sqrt(A) s + A) / (A s^2 + sqrt2 sqrt(A) s + 1) for the low
    // shelf (DC gain A^2, unity at high frequencies) and its mirror for the high shelf.
    {"Low EQ", 1.0f, 0.0f,
     [](cplx s, double) {
         const double a = std::pow(10.0, 12.0 / 40.0), r = std::sqrt(a);
         return a * (s * s + kSqrt2 * r * s + a) / (a * s * s + kSqrt2 * r * s + 1.0);
     }},
    {"Low EQ", 0.0f, 0.0f,
     [](cplx s, double) {
         const double a = std::pow(10.0, -12.0 / 40.0), r = std::sqrt(a);
         return a * (s * s + kSqrt2 * r * s + a) / (a * s * s + kSqrt2 * r * s + 1.0);
     }},
    {"High EQ", 1.0f, 0.0f,
     [](cplx s, double) {
         const double a = std::pow(10.0, 12.0 / 40.0), r = std::sqrt(a);
         return a * (a * s * s + kSqrt2 * r * s + 1.0) / (s * s + kSqrt2 * r * s + a);
     }},
    {"Band EQ", 1.0f, 0.0f,
     [](cplx s, double) {
         const double a = std::pow(10.0, 12.0 / 40.0), k = 1.0 / (0.5 * a);
         return 1.0 + (a * a - 1.0) * k * bp2(s, k);
     }},
    {"Band EQ", 0.0f, 1.0f,
     [](cplx s, double) {
         const double a = std::pow(10.0, -12.0 / 40.0), k = 1.0 / (10.0 * a);
         return 1.0 + (a * a - 1.0) * k * bp2(s, k);
     }},
    {"Add Bass", 1.0f, 0.0f, [](cplx s, double) { return 1.0 + lp2(s, 1.0 / 2.0); }},
};

} // namespace

// Measured responses and the display response follow the analog prototypes
// at the prewarped frequency.
TEST(FilterEq, ResponsesMatchAnalogPrototypes)
{
    const double rate = 48000.0;
    const float fc = 1000.0f;
    for (const EqCase& c : kCases)
        for (double hz : {50.0, 300.0, 1000.0, 2500.0, 8000.0}) {
            Params p = paramsFor(c.type, fc, c.res);
            p.drive = c.drive;
            const double want = std::abs(c.h(sNorm(hz, fc, rate), hz));
            const std::string what =
                std::string(c.type) + " res " + std::to_string(c.res) + " at " + std::to_string(hz);
            EXPECT_NEAR(dB(measuredGain(p, hz, rate)), dB(want), 0.1) << what;
            EXPECT_NEAR(dB(FilterUnit::magnitudeAt(p, float(hz), rate)), dB(want), 0.1) << what;
        }
}

// The named gains: Tilt +-9 dB, shelves +-12 dB, Band EQ +-12 dB at its
// centre, Air +15 dB on top and Add Bass doubling the lows.
TEST(FilterEq, NamedGains)
{
    const double rate = 48000.0;
    EXPECT_NEAR(dB(measuredGain(paramsFor("Tilt", 1000.0f, 0.0f), 40.0, rate)), 9.0, 0.1);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Tilt", 1000.0f, 0.0f), 20000.0, rate)), -9.0, 0.2);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Low EQ", 500.0f, 0.0f), 20.0, rate)), -12.0, 0.1);
    EXPECT_NEAR(dB(measuredGain(paramsFor("High EQ", 500.0f, 1.0f), 15000.0, rate)), 12.0, 0.1);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Band EQ", 1000.0f, 1.0f), 1000.0, rate)), 12.0, 0.05);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Add Bass", 1000.0f, 0.5f), 20.0, rate)), 6.02, 0.05);
    // Air: +15 dB near the top, flat below its 4 kHz floor, flat at res 0.
    EXPECT_NEAR(dB(measuredGain(paramsFor("Air", 100.0f, 1.0f), 20000.0, rate)), 15.0, 0.3);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Air", 100.0f, 1.0f), 300.0, rate)), 0.0, 0.1);
    EXPECT_NEAR(dB(measuredGain(paramsFor("Air", 100.0f, 0.0f), 10000.0, rate)), 0.0, 0.01);
}

// Res in the middle leaves the six bipolar types flat.
TEST(FilterEq, BipolarTypesAreFlatAtTheMiddle)
{
    for (const char* type : {"Tilt", "Low EQ", "High EQ", "Low EQ 6", "High EQ 6", "Band EQ"})
        for (double hz : {30.0, 1000.0, 15000.0})
            EXPECT_NEAR(measuredGain(paramsFor(type, 1000.0f, 0.5f), hz, 48000.0), 1.0, 1e-3) << type << " " << hz;
}
