#include "fx/FxBlocks.h"
#include "common/TestConstants.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vtl::fx {
namespace {

using vtl::test::kPi;
using vtl::test::kRate;

// The response at f of an impulse response, by a direct DFT.
std::complex<double> responseAt(const std::vector<double>& h, double f, double sr)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -2.0 * kPi * f * double(n) / sr);
    return sum;
}

double db(double v)
{
    return 20.0 * std::log10(v);
}

// Impulse response of designed coefficients, run in double direct form I.
std::vector<double> impulseResponse(const b::Coefs& c, size_t n = 16384)
{
    std::vector<double> h(n);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        h[i] = y;
    }
    return h;
}

double biquadGainDb(b::BQ shape, double f0, double q, double gain, double at)
{
    return db(std::abs(responseAt(impulseResponse(b::design(shape, f0, q, gain, kRate)), at, kRate)));
}

TEST(FxBlocksTest, DesignedShapesMeasureAsDesigned)
{
    using b::BQ;
    for (double g : {-12.0, -3.0, 6.0, 15.0})
        EXPECT_NEAR(biquadGainDb(BQ::Bell, 1000.0, 1.5, g, 1000.0), g, 0.01) << g;
    for (double f : {80.0, 1000.0, 9000.0}) {
        EXPECT_NEAR(biquadGainDb(BQ::LowPass, f, 0.7071, 0, f), -3.01, 0.02) << f;
        EXPECT_NEAR(biquadGainDb(BQ::HighPass, f, 0.7071, 0, f), -3.01, 0.02) << f;
        EXPECT_NEAR(biquadGainDb(BQ::OnePoleLowPass, f, 0, 0, f), -3.01, 0.02) << f;
        EXPECT_NEAR(biquadGainDb(BQ::OnePoleHighPass, f, 0, 0, f), -3.01, 0.02) << f;
        EXPECT_NEAR(biquadGainDb(BQ::AllPass, f, 2.0, 0, 0.37 * f), 0.0, 1e-6) << f;
        EXPECT_NEAR(biquadGainDb(BQ::OnePoleAllPass, f, 2.0, 0, 2.7 * f), 0.0, 1e-6) << f;
        EXPECT_NEAR(biquadGainDb(BQ::BandPass, f, 3.0, 0, f), 0.0, 0.01) << f;
        EXPECT_LT(biquadGainDb(BQ::Notch, f, 3.0, 0, f), -60.0) << f;
    }
    // Shelves reach their gain at the far end and leave the other end alone.
    EXPECT_NEAR(biquadGainDb(BQ::LowShelf, 200.0, 0.7071, 9.0, 10.0), 9.0, 0.05);
    EXPECT_NEAR(biquadGainDb(BQ::LowShelf, 200.0, 0.7071, 9.0, 20000.0), 0.0, 0.05);
    EXPECT_NEAR(biquadGainDb(BQ::HighShelf, 4000.0, 0.7071, -7.0, 23900.0), -7.0, 0.05);
    EXPECT_NEAR(biquadGainDb(BQ::HighShelf, 4000.0, 0.7071, -7.0, 20.0), 0.0, 0.05);

    // A 0 dB bell and unknown shapes pass; Q 0 acts as 0.025; frequencies clamp.
    const b::Coefs unity = b::design(BQ::Bell, 1000.0, 1.0, 0.0, kRate);
    EXPECT_NEAR(unity.b0, 1.0, 1e-12);
    EXPECT_NEAR(unity.b1, unity.a1, 1e-12);
    EXPECT_NEAR(unity.b2, unity.a2, 1e-12);
    const b::Coefs other = b::design(BQ(42), 1000.0, 1.0, 6.0, kRate);
    EXPECT_EQ(other.b0, 1.0);
    EXPECT_EQ(other.b1 + other.b2 + other.a1 + other.a2, 0.0);
    const b::Coefs q0 = b::design(BQ::Bell, 1000.0, 0.0, 6.0, kRate);
    const b::Coefs q025 = b::design(BQ::Bell, 1000.0, 0.025, 6.0, kRate);
    EXPECT_EQ(q0.b0, q025.b0);
    EXPECT_EQ(q0.a2, q025.a2);
    EXPECT_EQ(b::design(BQ::LowPass, 0.0, 1.0, 0, kRate).b0, b::design(BQ::LowPass, 1.0, 1.0, 0, kRate).b0);
    EXPECT_EQ(b::design(BQ::LowPass, 1e9, 1.0, 0, kRate).b0, b::design(BQ::LowPass, 0.4999 * kRate, 1.0, 0, kRate).b0);
}

// The self-designing crossover: low + high of every slope sums flat in
// magnitude (slope 0: to the input itself), and its frequency clamps.
TEST(FxBlocksTest, CrossoverSumsFlatAndClampsItsFrequency)
{
    for (int slope = 0; slope <= 3; ++slope) {
        SCOPED_TRACE(slope);
        b::Crossover x;
        x.setup(700.0f, slope, kRate);
        const size_t n = 16384;
        std::vector<double> sum(n), low(n);
        float maxDiff = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float in = i == 0 ? 1.0f : 0.0f;
            float lo = 0, hi = 0;
            x.process(in, 1, lo, hi);
            sum[i] = double(lo) + double(hi);
            low[i] = lo;
            maxDiff = std::max(maxDiff, std::abs(lo + hi - in));
        }
        if (slope == 0) {
            EXPECT_LT(maxDiff, 1e-6f);
        }
        for (double f : {30.0, 300.0, 700.0, 1500.0, 12000.0})
            EXPECT_NEAR(db(std::abs(responseAt(sum, f, kRate))), 0.0, 0.01) << f;
        // The crossover point: -3 dB per side for the first-order pair,
        // -6 dB for the Linkwitz-Riley ones.
        const double atSplit = db(std::abs(responseAt(low, 700.0, kRate)));
        EXPECT_NEAR(atSplit, slope == 0 ? -3.01 : -6.02, 0.05);
    }
    b::Crossover x;
    x.setup(5.0f, 2, kRate);
    EXPECT_EQ(x.frequency, 10.0f);
    x.setup(30000.0f, 7, kRate);
    EXPECT_EQ(x.frequency, 21600.0f);
    EXPECT_EQ(x.slope, 3);
    EXPECT_EQ(x.sections, 4);

    // Before any setup both outputs are the input.
    b::Crossover fresh;
    float lo = 0, hi = 0;
    fresh.process(0.3f, 0, lo, hi);
    EXPECT_EQ(lo, 0.3f);
    EXPECT_EQ(hi, 0.3f);
}

// Stop-band attenuation of a half-band pair, measured: the two allpass paths'
// phase difference at f (relative to the doubled rate 1) gives |H| = |1 + e^(i d)| / 2.
double halfbandDb(const std::vector<double>& c, double f)
{
    const std::complex<double> z2 = std::polar(1.0, -2.0 * 2.0 * kPi * f);
    std::complex<double> a0 = 1.0, a1 = std::polar(1.0, -2.0 * kPi * f);
    for (size_t i = 0; i < c.size(); ++i) {
        const std::complex<double> ap = (c[i] + z2) / (1.0 + c[i] * z2);
        (i % 2 == 0 ? a0 : a1) *= ap;
    }
    return db(std::abs(a0 + a1) / 2.0);
}

TEST(FxBlocksTest, HalfbandDesignsReachTheirAttenuation)
{
    const double transitions[] = {0.0215, 0.12, 0.2};
    const int counts[] = {10, 6, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(transitions[i]);
        double c[12] = {};
        ASSERT_EQ(b::hb::design(c, 12, 100.0, transitions[i]), counts[i]);
        std::vector<double> coef(c, c + counts[i]);
        for (size_t j = 1; j < coef.size(); ++j)
            EXPECT_GT(coef[j], coef[j - 1]);
        double worst = -400.0;
        for (double f = 0.25 + transitions[i] / 2 + 1e-4; f < 0.5; f += 1e-4)
            worst = std::max(worst, halfbandDb(coef, f));
        EXPECT_LT(worst, -98.0);
        EXPECT_GT(worst, -115.0);
        EXPECT_NEAR(halfbandDb(coef, 0.25 - transitions[i] / 2 - 1e-3), 0.0, 1e-4);
    }
    double c[12] = {};
    b::hb::design(c, 12, 100.0, 0.2);
    EXPECT_NEAR(c[0], 0.049551, 1e-5);
    EXPECT_NEAR(c[3], 0.767070, 1e-5);
    EXPECT_EQ(b::hb::design(c, 3, 100.0, 0.0215), 3);
    EXPECT_EQ(b::hb::design(c, 0, 100.0, 0.0215), 0);
}

// Amplitude and phase of x at f over whole periods, by correlation.
std::complex<double> tone(const std::vector<double>& x, size_t from, double f)
{
    std::complex<double> s = 0.0;
    for (size_t n = from; n < x.size(); ++n)
        s += x[n] * std::polar(1.0, -2.0 * kPi * f * double(n) / kRate);
    return s * (2.0 / double(x.size() - from));
}

TEST(FxBlocksTest, HilbertOutputsAreInQuadrature)
{
    b::Hilbert h;
    b::hb::designN(h.coef.data(), 12, std::clamp(18.0 / kRate, 1e-5, 0.05));
    for (double f : {100.0, 400.0, 1000.0, 5000.0, 11000.0, 15000.0}) {
        SCOPED_TRACE(f);
        h.clear();
        const size_t n = 48000;
        std::vector<double> a(n), q(n);
        for (size_t i = 0; i < n; ++i) {
            float first = 0, second = 0;
            h.process(float(std::sin(2.0 * kPi * f * double(i) / kRate)), first, second);
            a[i] = first;
            q[i] = second;
        }
        const std::complex<double> ta = tone(a, 24000, f), tq = tone(q, 24000, f);
        EXPECT_NEAR(std::abs(ta), 1.0, 2e-3);
        EXPECT_NEAR(std::abs(tq), 1.0, 2e-3);
        // The second lags the first by a quarter period.
        EXPECT_NEAR(std::arg(tq / ta), -kPi / 2, 0.01);
    }
}

// Upsampling then measuring the spectrum: the tone passes at unit gain and
// no image comes within 90 dB; 0 stages is the identity both ways.
TEST(FxBlocksTest, OversamplerPassesTheBandAndRejectsImages)
{
    b::Oversampler os;
    os.init();
    for (int stages = 1; stages <= 3; ++stages) {
        SCOPED_TRACE(stages);
        os.setStages(stages);
        const int factor = 1 << stages;
        const double rate = kRate * factor;
        const double f = 1500.0; // whole periods in the window below
        const size_t frames = 9600;
        std::vector<double> up;
        std::vector<double> round;
        for (size_t i = 0; i < frames; ++i) {
            float out[8];
            os.upsample(float(0.5 * std::sin(2.0 * kPi * f * double(i) / kRate)), out);
            up.insert(up.end(), out, out + factor);
        }
        const size_t from = up.size() - size_t(4800 * factor);
        std::vector<double> tail(up.begin() + long(from), up.end());
        const double n = double(tail.size());
        auto bin = [&](double hz) {
            std::complex<double> s = 0.0;
            for (size_t i = 0; i < tail.size(); ++i)
                s += tail[i] * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
            return std::abs(s) * 2.0 / n;
        };
        EXPECT_NEAR(bin(f), 0.5, 0.5 * 1e-3);
        // Images sit at k * 48 kHz +- f for the first stage, at k * 96 kHz +- f after it.
        double worst = 0.0;
        for (int k = 1; k < factor; ++k)
            for (double img : {k * kRate - f, k * kRate + f}) {
                if (img < rate / 2)
                    worst = std::max(worst, bin(img));
            }
        EXPECT_LT(db(worst / 0.5), -90.0);

        // Back down: the same tone at unit gain.
        os.setStages(stages);
        std::vector<double> back;
        for (size_t i = 0; i < frames; ++i) {
            float out[8];
            os.upsample(float(0.5 * std::sin(2.0 * kPi * f * double(i) / kRate)), out);
            back.push_back(os.downsample(out));
        }
        EXPECT_NEAR(std::abs(tone(back, 4800, f)), 0.5, 0.5 * 2e-3);
    }
    os.setStages(0);
    float out[8] = {};
    os.upsample(0.37f, out);
    EXPECT_EQ(out[0], 0.37f);
    EXPECT_EQ(os.downsample(out), 0.37f);
}

// Lanes through one OversamplerLanes match a float Oversampler each, bit for
// bit: loud noise, values around the 1e-20 flush and a silent lane, at every
// stage count, with the states carried over many calls.
TEST(FxBlocksTest, OversamplerLanesMatchTheScalarOneBitForBit)
{
    for (int stages = 0; stages <= 3; ++stages) {
        SCOPED_TRACE(stages);
        b::OversamplerLanes lanes;
        b::Oversampler single[4];
        lanes.init();
        lanes.setStages(stages);
        for (b::Oversampler& os : single) {
            os.init();
            os.setStages(stages);
        }
        uint32_t seed = 1;
        const auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed)) / 2147483648.0f;
        };
        int mismatches = 0;
        for (int i = 0; i < 4000; ++i) {
            const float in[4] = {1.5f * noise(), (i / 500) % 2 == 0 ? 3e-20f * noise() : 0.1f * noise(),
                                 i % 97 == 0 ? 1.0f : 0.0f, 0.0f};
            b::Lanes up[8], shaped[8];
            lanes.upsample(b::Lanes{in[0], in[1], in[2], in[3]}, up);
            for (int k = 0; k < (1 << stages); ++k)
                shaped[k] = up[k] * up[k] * up[k]; // a shaper between, as the Distortion has
            const b::Lanes down = lanes.downsample(shaped);
            for (int c = 0; c < 4; ++c) {
                float one[8];
                single[c].upsample(in[c], one);
                for (int k = 0; k < (1 << stages); ++k) {
                    mismatches += std::bit_cast<uint32_t>(one[k]) != std::bit_cast<uint32_t>(up[k][c]) ? 1 : 0;
                    one[k] = one[k] * one[k] * one[k];
                }
                const float y = single[c].downsample(one);
                mismatches += std::bit_cast<uint32_t>(y) != std::bit_cast<uint32_t>(down[c]) ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Two sections through processPair match two through process(), bit for
// bit: loud noise and values decaying through the 1e-30 flush, over the
// designed shapes at a low and a high corner.
TEST(FxBlocksTest, BiquadPairMatchesTwoSinglesBitForBit)
{
    int mismatches = 0;
    for (const b::BQ shape : {b::BQ::HighPass, b::BQ::LowPass, b::BQ::BandPass, b::BQ::Bell}) {
        for (const double freq : {20.0, 9000.0}) {
            const b::Coefs c = b::design(shape, freq, 0.7071, 6.0, 48000.0);
            b::BiquadD single[2], paired[2];
            for (b::BiquadD* f : {&single[0], &single[1], &paired[0], &paired[1]})
                f->set(c);
            uint32_t seed = 3;
            for (int i = 0; i < 6000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = double(int32_t(seed)) / 2147483648.0;
                // The right input stops after 1000 samples: its states decay through the flush.
                double in[2] = {noise, i < 1000 ? 1e-25 * noise : 0.0};
                const double want[2] = {single[0].process(in[0]), single[1].process(in[1])};
                b::processPair(paired[0], paired[1], in[0], in[1]);
                for (int k = 0; k < 2; ++k)
                    mismatches += std::bit_cast<uint64_t>(want[k]) != std::bit_cast<uint64_t>(in[k])
                            || std::bit_cast<uint64_t>(single[k].s1) != std::bit_cast<uint64_t>(paired[k].s1)
                            || std::bit_cast<uint64_t>(single[k].s2) != std::bit_cast<uint64_t>(paired[k].s2)
                        ? 1
                        : 0;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The runs over a stretch of samples give what the per-sample calls give,
// bit for bit: stretches of every length from 1 to the longest in turn, the
// same signals as above, at every stage count.
TEST(FxBlocksTest, OversamplerRunsMatchTheSampleBySampleCalls)
{
    constexpr int kMax = b::OversamplerLanes::kMaxRun;
    for (int stages = 0; stages <= 3; ++stages) {
        SCOPED_TRACE(stages);
        b::OversamplerLanes bySample, byRun;
        for (b::OversamplerLanes* os : {&bySample, &byRun}) {
            os->init();
            os->setStages(stages);
        }
        const int factor = 1 << stages;
        uint32_t seed = 7;
        const auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(int32_t(seed)) / 2147483648.0f;
        };
        int mismatches = 0, i = 0;
        const auto same = [](b::Lanes a, b::Lanes b) {
            return std::bit_cast<std::array<uint32_t, 4>>(a) == std::bit_cast<std::array<uint32_t, 4>>(b);
        };
        for (int round = 0; round < 3; ++round) {
            for (int n = 1; n <= kMax; ++n) {
                b::Lanes in[kMax], up[kMax][8], down[kMax];
                for (int k = 0; k < n; ++k, ++i)
                    in[k] = b::Lanes{1.5f * noise(), (i / 500) % 2 == 0 ? 3e-20f * noise() : 0.1f * noise(),
                                     i % 97 == 0 ? 1.0f : 0.0f, 0.0f};
                byRun.upsampleRun(in, up, n);
                for (int k = 0; k < n; ++k)
                    for (int j = 0; j < factor; ++j)
                        up[k][j] = up[k][j] * up[k][j] * up[k][j];
                byRun.downsampleRun(up, down, n);
                for (int k = 0; k < n; ++k) {
                    b::Lanes one[8];
                    bySample.upsample(in[k], one);
                    for (int j = 0; j < factor; ++j)
                        mismatches += same(one[j] * one[j] * one[j], up[k][j]) ? 0 : 1;
                    mismatches += same(bySample.downsample(up[k]), down[k]) ? 0 : 1;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(FxBlocksTest, SmoothersStartAtTheirTargetsThenGlide)
{
    KnobSmoother s;
    s.coef = 0.5f;
    s.tick(nullptr);
    for (float v : s.smoothed)
        EXPECT_EQ(v, 0.5f);
    float knobs[kNumKnobs] = {};
    knobs[0] = 1.0f;
    knobs[1] = 2.0f; // clamped to 1
    knobs[2] = -1.0f;
    knobs[3] = NAN; // as 0
    s.tick(knobs);
    EXPECT_EQ(s.smoothed[0], 0.75f);
    EXPECT_EQ(s.smoothed[1], 0.75f);
    EXPECT_EQ(s.smoothed[2], 0.25f);
    EXPECT_EQ(s.smoothed[3], 0.25f);
    s.primed = false;
    s.tick(knobs);
    EXPECT_EQ(s.smoothed[1], 1.0f);

    KindDesc desc;
    desc.knobs[0] = b::knob("a", "", "", 0, 100, 25);
    desc.knobs[1] = b::knob("b", "", "Hz", 20, 20000, 20000, 0.3f);
    b::KnobBank bank;
    bank.setTarget(nullptr, desc);
    EXPECT_FLOAT_EQ(bank.current[0], 0.25f);
    EXPECT_FLOAT_EQ(bank.current[1], 1.0f);
    EXPECT_EQ(bank.current[5], 0.0f); // min >= max
    bank.setTarget(knobs, desc);
    EXPECT_EQ(bank.target[1], 1.0f);
    EXPECT_EQ(bank.target[2], 0.0f);
    EXPECT_FLOAT_EQ(bank.current[0], 0.25f); // primed: the owner moves it
}

// The fixed split with Butterworth sections sums to an allpass.
TEST(FxBlocksTest, FixedCrossoverSplitsThroughItsSections)
{
    Crossover x;
    const double w = 2.0 * kPi * 500.0 / kRate;
    const double c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0), a0 = 1.0 + alpha;
    for (Crossover::Section* s : {&x.low1, &x.low2}) {
        s->b0 = s->b2 = float((1 - c) / 2 / a0), s->b1 = float((1 - c) / a0);
        s->a1 = float(-2 * c / a0), s->a2 = float((1 - alpha) / a0);
    }
    for (Crossover::Section* s : {&x.high1, &x.high2}) {
        s->b0 = s->b2 = float((1 + c) / 2 / a0), s->b1 = float(-(1 + c) / a0);
        s->a1 = float(-2 * c / a0), s->a2 = float((1 - alpha) / a0);
    }
    std::vector<double> sum(16384);
    for (size_t i = 0; i < sum.size(); ++i) {
        float lo = 0, hi = 0;
        x.split(i == 0 ? 1.0f : 0.0f, lo, hi);
        sum[i] = double(lo) + double(hi);
    }
    for (double f : {50.0, 500.0, 5000.0})
        EXPECT_NEAR(db(std::abs(responseAt(sum, f, kRate))), 0.0, 0.01) << f;
    EXPECT_EQ(x.low1.s1, 0.0f); // decayed states flushed
    EXPECT_EQ(x.high2.s2, 0.0f);
}

} // namespace
} // namespace vtl::fx
