#include "FilterTestUtil.h"

#include "core/Rng.h"
#include "mod/FilterSpecial.h"

#include <gtest/gtest.h>

#include <set>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Phase of the component at hz in x[from..), Hann-windowed, radians.
double tonePhase(const std::vector<float>& x, size_t from, double hz, double rate)
{
    const double n = double(x.size() - from);
    cplx sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i - from) / n);
        sum += w * double(x[i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
    }
    return std::arg(sum);
}

double wrapDegrees(double rad)
{
    return std::remainder(rad * 180.0 / kPi, 360.0);
}

std::vector<float> renderMono(const Params& p, const std::vector<float>& in, double rate)
{
    FilterUnit unit;
    unit.prepare(rate, 512);
    std::vector<float> l = in, r = in;
    render(unit, p, l, r);
    return l;
}

} // namespace

// The two chains differ by 90 degrees from 50 Hz to 20 kHz: from the
// section formula and measured on sines.
TEST(FilterSpecial, HilbertPairIsInQuadrature)
{
    const double rate = 48000.0;
    for (double hz = 50.0; hz <= 20000.0; hz *= 1.25) {
        const cplx z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
        const cplx z2 = z1 * z1;
        cplx a = z1, b = 1.0; // chain A is one sample later
        for (int i = 0; i < 4; ++i) {
            a *= (double(Hilbert::kCoefA[i]) - z2) / (1.0 - double(Hilbert::kCoefA[i]) * z2);
            b *= (double(Hilbert::kCoefB[i]) - z2) / (1.0 - double(Hilbert::kCoefB[i]) * z2);
        }
        EXPECT_NEAR(std::abs(wrapDegrees(std::arg(a / b))), 90.0, 1.0) << hz;

        Hilbert h{};
        const int n = int(rate * 0.2);
        std::vector<float> re(static_cast<size_t>(n), 0.0f), im = re;
        for (int i = 0; i < n; ++i)
            h.tick(float(std::sin(2.0 * kPi * hz * i / rate)), re[size_t(i)], im[size_t(i)]);
        const double measured = tonePhase(re, size_t(n / 2), hz, rate) - tonePhase(im, size_t(n / 2), hz, rate);
        EXPECT_NEAR(wrapDegrees(measured), wrapDegrees(std::arg(a / b)), 1.0) << hz;
    }
}

// The shifters move a tone by bodeShiftHz of the cutoff, up or down, with
// the mirror image at least 35 dB lower; the middle of the range does not shift.
TEST(FilterSpecial, BodeShiftsFrequency)
{
    const double rate = 48000.0;
    const std::vector<float> in = sine(5000.0, rate, 24000, 0.5);
    struct Case {
        const char* type;
        float cutoff;
        double to, mirror;
    };
    const Case cases[] = {
        {"Bode Shifter", 20000.0f, 7000.0, 3000.0},
        {"Bode Down", 20000.0f, 3000.0, 7000.0},
        {"Bode Shifter", 632.456f, 5000.0, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = renderMono(paramsFor(c.type, c.cutoff), in, rate);
        const double main = toneAmplitude(out, 12000, c.to, rate);
        EXPECT_NEAR(main, 0.5, 0.02) << c.type;
        if (c.mirror > 0.0) {
            EXPECT_LT(dB(toneAmplitude(out, 12000, c.mirror, rate)), dB(main) - 35.0) << c.type;
            EXPECT_LT(dB(toneAmplitude(out, 12000, 5000.0, rate)), dB(main) - 35.0) << c.type;
        }
    }
}

// Bit-crush quantises to 2^(3 + 12 res) levels and holds every sample from 19.5 kHz up.
TEST(FilterSpecial, BitCrushSteps)
{
    const double rate = 48000.0;
    std::vector<float> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -1.0f + 2.0f * float(i) / float(ramp.size());
    for (float res : {0.0f, 1.0f}) {
        const float levels = res == 0.0f ? 8.0f : 32768.0f;
        const std::vector<float> out = renderMono(paramsFor("Bit-Crush", 19600.0f, res), ramp, rate);
        for (size_t i = 0; i < ramp.size(); ++i)
            ASSERT_EQ(out[i], std::round(levels * ramp[i]) / levels) << res << " " << i;
    }
    // Below the top the value is held for rate / (2.205 f) samples.
    const std::vector<float> held = renderMono(paramsFor("Bit-Crush", 1000.0f, 1.0f), ramp, rate);
    int changes = 0;
    for (size_t i = 1; i < held.size(); ++i)
        changes += held[i] != held[i - 1];
    EXPECT_NEAR(changes, 4096.0 * 2205.0 / rate, 2.0);
}

// Radio: 65 output levels at most, within -0.8..0.8.
TEST(FilterSpecial, RadioLevels)
{
    vtl::Rng rng(3);
    std::vector<float> noise(48000);
    for (float& v : noise)
        v = 3.0f * rng.bipolar();
    for (float cutoff : {20.0f, 1000.0f, 20000.0f}) {
        const std::vector<float> out = renderMono(paramsFor("Radio", cutoff, 1.0f), noise, 48000.0);
        std::set<float> values(out.begin(), out.end());
        EXPECT_LE(values.size(), 65u);
        EXPECT_GT(values.size(), 10u);
        for (float v : values) {
            EXPECT_LE(std::abs(v), 0.8f);
            EXPECT_FLOAT_EQ(v * 40.0f, std::round(v * 40.0f));
        }
    }
}

// Sample-and-hold below 20 Hz holds rate / 20 samples.
TEST(FilterSpecial, SampleAndHoldPeriod)
{
    const double rate = 48000.0;
    vtl::Rng rng(4);
    std::vector<float> noise(24000);
    for (float& v : noise)
        v = 0.5f * rng.bipolar();
    const std::vector<float> out = renderMono(paramsFor("Samp-Hold", 10.0f), noise, rate);
    std::vector<size_t> edges;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] != out[i - 1])
            edges.push_back(i);
    ASSERT_GE(edges.size(), 5u);
    for (size_t i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i] - edges[i - 1], size_t(rate / 20.0));
}

// Ring modulation at res 0 is a pure product: only the sidebands remain.
TEST(FilterSpecial, RingModLeavesSidebands)
{
    const double rate = 48000.0;
    const std::vector<float> out = renderMono(paramsFor("Ring Mod", 300.0f), sine(1000.0, rate, 24000, 0.5), rate);
    EXPECT_NEAR(toneAmplitude(out, 12000, 700.0, rate), 0.25, 0.01);
    EXPECT_NEAR(toneAmplitude(out, 12000, 1300.0, rate), 0.25, 0.01);
    EXPECT_LT(toneAmplitude(out, 12000, 1000.0, rate), 1e-3);
    EXPECT_LT(toneAmplitude(out, 12000, 300.0, rate), 1e-3);
}

// Phasers at res 0 follow 0.5 |1 +- A(s)^n| with A the first-order all-pass
// prototype at the prewarped frequency.
TEST(FilterSpecial, PhasersMatchTheAllPassPrototype)
{
    const double rate = 48000.0;
    const float fc = 800.0f;
    for (int t = 0; t < numTypes(); ++t) {
        const TypeDef& def = typeDef(t);
        if (def.algo != 9)
            continue;
        const Params p = paramsFor(def.name, fc);
        for (double hz : {100.0, 400.0, 777.0, 2000.0, 9000.0}) {
            const cplx s = sNorm(hz, fc, rate);
            const cplx a = std::pow((1.0 - s) / (1.0 + s), def.poles);
            const double want = 0.5 * std::abs(def.variant == 1 ? 1.0 - a : 1.0 + a);
            EXPECT_NEAR(measuredGain(p, hz, rate), want, 2e-3) << def.name << " " << hz;
            EXPECT_NEAR(FilterUnit::magnitudeAt(p, float(hz), rate), want, 2e-3) << def.name << " " << hz;
        }
    }
}

// The diffusor is an all-pass chain: flat magnitude, energy preserved.
TEST(FilterSpecial, DiffusorKeepsTheEnergy)
{
    for (float res : {0.0f, 1.0f}) {
        const std::vector<float> h = impulseOut(paramsFor("Diffusor", 20.0f, res), 48000.0, 48000);
        double e = 0;
        for (float v : h)
            e += double(v) * v;
        EXPECT_NEAR(e, 1.0, 1e-3) << res;
        EXPECT_LT(std::abs(h[0]), 0.5f); // smeared, not passed
    }
}
