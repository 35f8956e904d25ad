/*
 * Checks readInterp, which reads an array of samples at a fractional position, against answers
 * found some other way. One group of tests samples a known function at whole frames and then asks
 * the same function for the value between them. The others compare reads near or beyond the ends
 * with reads of padded data, of the edge sample or of position 0.
 */
#include "osc/SampleRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace sample_read_test {

using namespace vtl::osc::smp;

namespace {

// Evaluates f in double and rounds only the stored sample, so a test can call the same f for an
// unrounded reference.
std::vector<float> samples(int n, double (*f)(double))
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(f(double(i)));
    return v;
}

double line(double i)
{
    return 0.25 * i - 3.0;
}
double parabola(double i)
{
    return 0.02 * (i - 20.0) * (i - 20.0) - 1.5;
}
double sineAt(double i)
{
    return std::sin(2.0 * std::numbers::pi * 0.05 * i);
}

} // namespace

TEST(SampleReadTest, EmptyDataReadsZero)
{
    // The buffer holds ones, so a read that ignored the count would return something other than
    // the expected zero.
    const std::vector<float> one(32, 1.0f); // read as shorter data
    for (int type : {0, 1, 2, 3, 7})
        for (int count : {0, -3}) {
            EXPECT_EQ(readInterp(one.data(), count, 0.5, type), 0.0f) << type;
            EXPECT_EQ(readInterp(nullptr, count, 0.5, type), 0.0f) << type;
        }
}

// Each kind reproduces the signal it is exact for, between the edges.
TEST(SampleReadTest, InterpolatorsReproduceTheirSignals)
{
    struct Case {
        const char* name;
        int type;
        double (*f)(double);
        double tolerance;
    };
    const Case cases[] = {
        {"Lo-Fi holds a step", kLoFi, nullptr, 0.0},
        {"Linear: a line", kLinear, line, 2e-6},
        {"Cubic: a parabola", kCubic, parabola, 2e-5},
        {"unknown types read Cubic", 9, parabola, 2e-5},
        {"Sinc: a sine at 0.05 of the rate", kSinc, sineAt, 1e-3},
    };
    // A null f marks the stepped case: its data is the line, but the expected value is taken at
    // floor(x). At x = 8.1234 that is line(8) = -1. Multiples of 0.25 this small are exact in
    // float, which permits a tolerance of zero.
    for (const Case& c : cases) {
        const std::vector<float> data = samples(64, c.f != nullptr ? c.f : line);
        // Positions stay at least eight frames from both ends, so edge handling does not disturb
        // the comparison.
        for (double x = 8.0; x < 55.0; x += 0.1234) {
            const double want = c.f != nullptr ? c.f(x) : line(std::floor(x));
            ASSERT_NEAR(readInterp(data.data(), 64, x, c.type), want, c.tolerance) << c.name << " at " << x;
        }
    }
}

// Near the ends every tap outside the data reads the edge sample: the same as
// reading data padded with copies of its edges.
TEST(SampleReadTest, TapsOutsideTheDataReadTheEdges)
{
    const int n = 24, pad = 20;
    std::vector<float> data(n), padded(n + 2 * pad);
    for (int i = 0; i < n; ++i)
        data[size_t(i)] = float(std::sin(0.7 * i) + 0.1 * i);
    for (int i = 0; i < n + 2 * pad; ++i)
        padded[size_t(i)] = data[size_t(std::clamp(i - pad, 0, n - 1))];
    for (int type : {0, 1, 2, 3})
        for (double x = -30.0; x < n + 30.0; x += 0.37) {
            // Data frame 0 sits at padded index 20, hence the added pad. Clamping first keeps the
            // reference inside the padded array: x = -30 becomes -20 and reads index 0.
            const float want =
                readInterp(padded.data(), n + 2 * pad, std::clamp(x, -double(pad), n + pad - 1.0) + pad, type);
            ASSERT_NEAR(readInterp(data.data(), n, x, type), want, 1e-6f) << type << " at " << x;
        }
    // One frame: every read is that frame.
    const std::vector<float> only(32, 0.5f); // read as one frame
    for (int type : {0, 1, 2, 3})
        EXPECT_NEAR(readInterp(only.data(), 1, 0.7, type), 0.5f, 1e-6f) << type;
}

TEST(SampleReadTest, NonFinitePositionsReadFrameZero)
{
    const std::vector<float> data = samples(40, sineAt);
    // Plus infinity is not treated as a very large position: it reads like position 0, while 1e300
    // below reads the last frame.
    for (int type : {0, 1, 2, 3})
        for (double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()})
            EXPECT_EQ(readInterp(data.data(), 40, x, type), readInterp(data.data(), 40, 0.0, type)) << type;
    // Huge finite positions read the edge.
    EXPECT_EQ(readInterp(data.data(), 40, 1e300, kLinear), data[39]);
    EXPECT_EQ(readInterp(data.data(), 40, -1e300, kCubic), data[0]);
}

} // namespace sample_read_test
