#include "ShaperRig.h"

#include "common/TestConstants.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl::flow {
namespace {

using test::area;
using test::energy;
using test::oneLane;
using test::settle;
using test::ShaperRig;

using vtl::test::kPi;
using vtl::test::kRate;

// |X(hz)| of x[from, from + n) by a direct DFT with a Hann window.
double dft(const std::vector<float>& x, size_t from, size_t n, double hz, double rate = kRate)
{
    std::complex<double> s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n));
        s += w * double(x[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
    }
    return std::abs(s);
}

// --- identity at amount 0 ---------------------------------------------------------

TEST(ShaperInserts, AmountZeroReturnsTheInput)
{
    const struct {
        LaneKind kind;
        float tolerance;
    } cases[] = {{LaneKind::Multi, 1e-6f}, {LaneKind::Width, 1e-6f}, {LaneKind::Chorus, 0.0f}};
    Rng rng(5);
    for (const auto& c : cases)
        for (int type = 0; type < 6; ++type) {
            ShaperRig rig = oneLane(c.kind, 0.0f);
            rig.lane(0, Shaper::Type) = float(type);
            for (int j = 0; j < 4; ++j)
                rig.lane(0, Shaper::K1 + j) = 100.0f * rng.uniform();
            settle(rig);
            std::vector<float> l(9600), r(9600);
            for (size_t i = 0; i < l.size(); ++i) {
                l[i] = rng.bipolar();
                r[i] = 0.5f * std::sin(0.01f * float(i));
            }
            const std::vector<float> inL = l, inR = r;
            rig.run(l, r);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_NEAR(l[i], inL[i], c.tolerance) << int(c.kind) << " " << type << " " << i;
                ASSERT_NEAR(r[i], inR[i], c.tolerance) << int(c.kind) << " " << type << " " << i;
            }
        }
}

// --- CHORUS ------------------------------------------------------------------------

// An impulse comes back once per voice, each between the base delay and the
// base plus twice the sweep depth.
TEST(ShaperChorus, VoicesAndTheirDelays)
{
    const struct {
        int type;
        float voice;
        int voices;
        double baseMs, depthMs;
    } cases[] = {{0, 0.0f, 1, 8.0, 4.0}, {0, 100.0f, 4, 8.0, 4.0}, {3, 100.0f, 5, 8.0, 4.0},
                 {3, 0.0f, 2, 8.0, 4.0}, {4, 34.0f, 2, 12.0, 4.0}, {2, 67.0f, 3, 8.0, 6.0}};
    for (const auto& c : cases) {
        ShaperRig rig = oneLane(LaneKind::Chorus, 1.0f);
        rig.lane(0, Shaper::Type) = float(c.type);
        rig.lane(0, Shaper::K1) = c.type == 2 ? 0.0f : 100.0f; // 5 Hz: 0.1 cycle per 960 samples
        rig.lane(0, Shaper::K2) = 100.0f;
        rig.lane(0, Shaper::K3) = 0.0f;
        rig.lane(0, Shaper::K4) = c.voice;
        // Settle the fade and bring the LFO to 0.2 of a cycle.
        std::vector<float> l(5760), r(5760);
        rig.run(l, r);
        const size_t n = 2400;
        l.assign(n, 0.0f);
        r.assign(n, 0.0f);
        l[0] = 1.0f;
        rig.run(l, r);
        // Clusters of samples above a third of a voice's share.
        const float threshold = 0.7f / float(c.voices) / 3.0f;
        int peaks = 0;
        size_t first = n, last = 0;
        for (size_t i = 2; i < n; ++i)
            if (std::abs(l[i]) > threshold) {
                if (std::abs(l[i - 1]) <= threshold && std::abs(l[i - 2]) <= threshold)
                    ++peaks;
                first = std::min(first, i);
                last = std::max(last, i);
            }
        EXPECT_EQ(peaks, c.voices) << c.type << " " << c.voice;
        EXPECT_GE(double(first), c.baseMs * 48.0 - 1.0) << c.type << " " << c.voice;
        EXPECT_LE(double(last), (c.baseMs + 2.0 * c.depthMs) * 48.0 + 3.0) << c.type << " " << c.voice;
    }
}

// --- WIDTH -------------------------------------------------------------------------

// With the axis centred the mid passes untouched; off centre it rotates.
TEST(ShaperWidth, AxisFiftyDoesNotRotate)
{
    for (float axis : {50.0f, 100.0f}) {
        ShaperRig rig = oneLane(LaneKind::Width, 1.0f);
        rig.lane(0, Shaper::K1) = 100.0f;
        rig.lane(0, Shaper::K4) = axis;
        settle(rig);
        std::vector<float> l, r;
        test::sine(l, r, 9600, 440.0, kRate);
        const std::vector<float> in = l;
        rig.run(l, r);
        double err = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            err = std::max(err, double(std::abs((l[i] + r[i]) * 0.5f - in[i])));
        if (axis == 50.0f)
            EXPECT_LT(err, 1e-6);
        else
            EXPECT_GT(err, 0.05);
    }
}

// "Bands" adds side only above its 300 Hz one-pole split: the side of a mono
// low tone is the plain type's times the high-pass's gain.
TEST(ShaperWidth, BandsKeepsTheLowsMono)
{
    const double c = 1.0 - std::exp(-2.0 * kPi * 300.0 / kRate);
    for (double hz : {60.0, 150.0, 3000.0}) {
        double side[2];
        for (int bands = 0; bands < 2; ++bands) {
            ShaperRig rig = oneLane(LaneKind::Width, 1.0f);
            rig.lane(0, Shaper::Type) = bands ? 5.0f : 2.0f;
            rig.lane(0, Shaper::K1) = 100.0f;
            rig.lane(0, Shaper::K4) = 50.0f;
            settle(rig);
            std::vector<float> l, r;
            test::sine(l, r, 48000, hz, kRate);
            rig.run(l, r);
            std::vector<float> s(l.size());
            for (size_t i = 0; i < l.size(); ++i)
                s[i] = 0.5f * (l[i] - r[i]);
            side[bands] = energy(s, 24000, 48000);
        }
        const std::complex<double> z = std::polar(1.0, -2.0 * kPi * hz / kRate);
        const double highPass = std::abs(1.0 - c / (1.0 - (1.0 - c) * z));
        EXPECT_NEAR(std::sqrt(side[1] / side[0]), highPass, 0.05 * highPass + 0.01) << hz;
    }
}

// --- MULTI -------------------------------------------------------------------------

// A loud band is pulled down toward the target, a quiet one lifted.
TEST(ShaperMulti, LevelsBandsTowardTheLift)
{
    for (float level : {0.01f, 0.8f}) {
        ShaperRig rig = oneLane(LaneKind::Multi, 1.0f);
        rig.lane(0, Shaper::Type) = 0.0f;
        rig.lane(0, Shaper::K1) = 50.0f;
        rig.lane(0, Shaper::K2) = 50.0f; // target 0.2
        rig.lane(0, Shaper::K3) = 0.0f;
        rig.lane(0, Shaper::K4) = 100.0f;
        settle(rig);
        std::vector<float> l, r;
        test::sine(l, r, 48000, 1000.0, kRate, level);
        rig.run(l, r);
        const double out = std::sqrt(2.0 * energy(l, 24000, 48000) / 24000.0);
        if (level < 0.1f)
            EXPECT_GT(out, 2.0 * level);
        else
            EXPECT_LT(out, 0.7 * level);
    }
}

// --- TAPE --------------------------------------------------------------------------

// A slow ramp read through the tape gives its delay: 5 ms swung by the wow
// and flutter at each type's rates.
TEST(ShaperTape, WowAndFlutterRatesPerType)
{
    const double wow[5] = {0.5, 1.1, 0.35, 0.8, 1.6};
    const double flutter[5] = {7.0, 11.0, 5.0, 9.0, 14.0};
    for (int type : {0, 1, 2, 3, 4, 9}) {
        ShaperRig rig = oneLane(LaneKind::Tape, 1.0f);
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 100.0f;
        rig.lane(0, Shaper::K2) = 0.0f;
        rig.lane(0, Shaper::K3) = 0.0f;
        rig.lane(0, Shaper::K4) = 0.0f;
        settle(rig);
        const size_t n = 6 * 48000;
        const std::vector<double> samples = test::rampDelay(rig, n, -0.0007, 5e-9, false);
        // The delay in ms, one value a millisecond, once the tape has filled.
        std::vector<float> delay;
        for (size_t i = 4800; i < n; i += 48)
            delay.push_back(float(samples[i] / 48.0));
        double mean = 0.0;
        for (float d : delay)
            mean += double(d) / double(delay.size());
        EXPECT_NEAR(mean, 5.0, 0.3) << type; // part cycles of the slow wow
        for (float& d : delay)
            d -= float(mean);
        const auto peak = [&](double lo, double hi) {
            double best = 0.0, at = lo;
            for (double hz = lo; hz <= hi; hz += 0.05) {
                const double m = dft(delay, 0, delay.size(), hz, 1000.0);
                if (m > best) {
                    best = m;
                    at = hz;
                }
            }
            return at;
        };
        const int t = std::min(type, 4);
        EXPECT_NEAR(peak(0.2, 3.0), wow[t], 0.1) << type;
        EXPECT_NEAR(peak(4.0, 20.0), flutter[t], 0.1) << type;
    }
}

// The hiss follows the input's envelope: none on silence, none once the
// input has stopped and the tape has run out.
TEST(ShaperTape, HissOnlyWhileTheInputSounds)
{
    ShaperRig rig = oneLane(LaneKind::Tape, 1.0f);
    rig.lane(0, Shaper::K3) = 100.0f;
    std::vector<float> l(24000), r(24000);
    rig.run(l, r);
    EXPECT_EQ(energy(l, 0, 24000) + energy(r, 0, 24000), 0.0);
    test::sine(l, r, 48000, 200.0, kRate);
    std::fill(l.begin() + 24000, l.end(), 0.0f);
    std::fill(r.begin() + 24000, r.end(), 0.0f);
    rig.run(l, r);
    EXPECT_GT(energy(l, 0, 24000), 1.0);
    EXPECT_LT(energy(l, 36000, 48000) + energy(r, 36000, 48000), 1e-10);
}

// --- SHIFT -------------------------------------------------------------------------

// The Hilbert pair of the Shaper's shifter against its coefficients in double.
TEST(ShaperShift, HilbertPairIsInQuadrature)
{
    const auto chainPhase = [](const float* coef, double w) {
        double ph = 0.0;
        for (int s = 0; s < 4; ++s) {
            const double c = coef[s];
            const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
            ph += std::arg((c - z2) / (1.0 - c * z2));
        }
        return ph;
    };
    for (double rate : {44100.0, 48000.0})
        for (double hz : {100.0, 300.0, 1000.0, 3000.0, 10000.0}) {
            const double w = 2.0 * kPi * hz / rate;
            // Chain A one sample later.
            double expected = chainPhase(filter::Hilbert::kCoefA, w) - w - chainPhase(filter::Hilbert::kCoefB, w);
            expected = std::remainder(expected, 2.0 * kPi);
            filter::Hilbert h{};
            const size_t n = size_t(rate);
            std::complex<double> sa = 0.0, sb = 0.0;
            for (size_t i = 0; i < n; ++i) {
                float a, b;
                h.tick(float(std::sin(w * double(i))), a, b);
                if (i >= n / 2) {
                    const std::complex<double> e = std::polar(1.0, -w * double(i));
                    sa += double(a) * e;
                    sb += double(b) * e;
                }
            }
            const double measured = std::remainder(std::arg(sa / sb), 2.0 * kPi);
            EXPECT_NEAR(measured * 180.0 / kPi, expected * 180.0 / kPi, 0.1) << rate << " " << hz;
            EXPECT_NEAR(std::abs(measured) * 180.0 / kPi, 90.0, 1.0) << rate << " " << hz;
        }
}

struct Spectrum {
    std::vector<float> l, r;
};

Spectrum shifted(int type, float range, float spread, double hz = 1000.0)
{
    ShaperRig rig = oneLane(LaneKind::Shift, 1.0f);
    rig.lane(0, Shaper::Type) = float(type);
    rig.lane(0, Shaper::K1) = range;
    rig.lane(0, Shaper::K2) = 0.0f;
    rig.lane(0, Shaper::K3) = spread;
    rig.lane(0, Shaper::K4) = 0.0f;
    Spectrum s;
    test::sine(s.l, s.r, 24000, hz, kRate);
    rig.run(s.l, s.r);
    return s;
}

TEST(ShaperShift, ShiftRingAndSpiral)
{
    // "Shift" at Range 25: 1 kHz moves up by 500 Hz, the image far below.
    Spectrum s = shifted(0, 25.0f, 100.0f);
    const double up = dft(s.l, 12000, 8192, 1500.0), image = dft(s.l, 12000, 8192, 500.0),
                 left = dft(s.l, 12000, 8192, 1000.0);
    EXPECT_GT(up, 100.0 * image);
    EXPECT_GT(up, 100.0 * left);
    // Spread 100 sends the right channel the other way.
    EXPECT_GT(dft(s.r, 12000, 8192, 500.0), 100.0 * dft(s.r, 12000, 8192, 1500.0));
    // "Spiral" shifts the right channel down whatever Spread says.
    s = shifted(5, 25.0f, 0.0f);
    EXPECT_GT(dft(s.l, 12000, 8192, 1500.0), 30.0 * dft(s.l, 12000, 8192, 500.0));
    EXPECT_GT(dft(s.r, 12000, 8192, 500.0), 30.0 * dft(s.r, 12000, 8192, 1500.0));
    // "Ring" gives both sidebands alike.
    s = shifted(4, 25.0f, 0.0f);
    const double hi = dft(s.l, 12000, 8192, 1500.0), lo = dft(s.l, 12000, 8192, 500.0);
    EXPECT_NEAR(hi / lo, 1.0, 0.02);
    EXPECT_LT(dft(s.l, 12000, 8192, 1000.0), 0.01 * hi);
}

// "Freeze" feeds back 97 % whatever Feedbk says; plain "Shift" follows it.
TEST(ShaperShift, FreezeKeepsItsFeedback)
{
    std::vector<float> out[2][2];
    for (int freeze = 0; freeze < 2; ++freeze)
        for (int fb = 0; fb < 2; ++fb) {
            ShaperRig rig = oneLane(LaneKind::Shift, 1.0f);
            rig.lane(0, Shaper::Type) = freeze ? 7.0f : 0.0f;
            rig.lane(0, Shaper::K1) = 10.0f;
            rig.lane(0, Shaper::K2) = fb ? 100.0f : 0.0f;
            std::vector<float> l(9600), r(9600);
            l[0] = r[0] = 1.0f;
            rig.run(l, r);
            out[freeze][fb] = l;
        }
    EXPECT_EQ(out[1][0], out[1][1]);
    EXPECT_NE(out[0][0], out[0][1]);
    EXPECT_NE(out[1][0], out[0][0]);
    EXPECT_NE(out[1][0], out[0][1]);
}

// --- FLANGE ------------------------------------------------------------------------

// An impulse's echoes: the first at the delay, each next one the feedback
// times the last (the tone low-pass keeps the area).
TEST(ShaperFlange, DelayAndFeedbackPerRow)
{
    const struct {
        int type;
        float feedbk, centre, range, shape;
        double ms, feedback;
    } cases[] = {
        {0, 50.0f, 100.0f, 0.0f, 0.5f, 5.0, 0.0},       {4, 100.0f, 100.0f, 0.0f, 0.5f, 4.0, 0.97},
        {0, 100.0f, 100.0f, 0.0f, 0.5f, 5.0, 0.95},     {3, 0.0f, 100.0f, 0.0f, 0.5f, 6.5, -0.57},
        {5, 75.0f, 100.0f, 100.0f, 1.0f, 25.0, 0.4275}, {6, 50.0f, 0.0f, 100.0f, 0.0f, 0.1, 0.0},
    };
    for (const auto& c : cases) {
        ShaperRig rig = oneLane(LaneKind::Flange, c.shape);
        rig.lane(0, Shaper::Type) = float(c.type);
        rig.lane(0, Shaper::K1) = c.feedbk;
        rig.lane(0, Shaper::K2) = c.centre;
        rig.lane(0, Shaper::K3) = c.range;
        rig.lane(0, Shaper::K4) = 0.0f;
        settle(rig);
        const size_t n = 12000;
        std::vector<float> l(n), r(n);
        l[0] = 1.0f;
        rig.run(l, r);
        EXPECT_NEAR(l[0], 0.65f, 1e-6f) << c.type;
        // The first echo's centre of mass sits at the delay, give or take the
        // read's sample and the low-pass's lag.
        const size_t d = size_t(std::lround(c.ms * 48.0));
        const size_t half = std::max<size_t>(d / 2, 2);
        if (d >= 20) {
            double m = 0.0, w = 0.0;
            for (size_t i = d - half; i < d + half; ++i) {
                m += double(i) * l[i];
                w += l[i];
            }
            EXPECT_NEAR(m / w, double(d), 2.5) << c.type;
            for (int echo = 1; echo <= 3; ++echo) {
                const size_t at = d * size_t(echo) - half;
                EXPECT_NEAR(area(l, at, at + d), 0.65 * std::pow(c.feedback, echo - 1), 2e-3) << c.type << " " << echo;
            }
        } else {
            EXPECT_NEAR(area(l, 1, 40), 0.65, 1e-3) << c.type;
            EXPECT_EQ(energy(l, 40, n), 0.0) << c.type;
        }
        EXPECT_EQ(energy(r, 0, n), 0.0);
    }
}

TEST(ShaperFlange, BbdRowsSaturate)
{
    for (int type : {0, 8}) {
        ShaperRig rig = oneLane(LaneKind::Flange, 1.0f);
        rig.lane(0, Shaper::Type) = float(type);
        rig.lane(0, Shaper::K1) = 50.0f;
        settle(rig);
        std::vector<float> l(2400, 3.0f), r(2400, 3.0f);
        rig.run(l, r);
        // Steady input: the output is 1.3 (y + 3) / 2 with y the delayed copy.
        const float y = l[2399] / 0.65f - 3.0f;
        if (type == 8)
            EXPECT_NEAR(y, std::tanh(4.5f) / 1.5f, 1e-4f);
        else
            EXPECT_NEAR(y, 3.0f, 1e-4f);
    }
}

} // namespace
} // namespace vtl::flow
