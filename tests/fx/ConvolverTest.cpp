#include "DecayKit.h"

#include "fx/Convolver.h"
#include "fx/ReverbIrs.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::fx {
namespace {

constexpr float kConvolverRate = 48000.0f;

std::vector<float> randomSignal(int n, uint64_t seed)
{
    Rng rng(seed);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = rng.bipolar();
    return v;
}

// Runs a fresh convolver on `input` with `source` asked for before every
// 32-sample cell, as the Reverb does.
struct Output {
    std::vector<float> left, right;
};

Output convolve(Convolver& conv, const std::vector<float>& input, const IrSource& source, int firstSteps = 0)
{
    if (firstSteps > 0)
        conv.firstBuildSteps = firstSteps;
    Output r;
    r.left.resize(input.size());
    r.right.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (i % 32 == 0)
            conv.schedule(source);
        conv.process(input[i], r.left[i], r.right[i]);
    }
    return r;
}

std::unique_ptr<Convolver> preparedConvolver()
{
    auto c = std::make_unique<Convolver>();
    c->prepare(kConvolverRate);
    return c;
}

// Direct convolution in double with the effective response.
std::vector<double> direct(const std::vector<float>& input, const IrSource& s, int channel)
{
    const int length = Convolver::effectiveLength(s, kConvolverRate, int(12 * kConvolverRate));
    std::vector<double> h(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        h[size_t(n)] = Convolver::value(s, n, length, kConvolverRate, channel);
    std::vector<double> y(input.size(), 0.0);
    for (size_t i = 0; i < input.size(); ++i)
        for (size_t n = 0; n < h.size() && n <= i; ++n)
            y[i] += h[n] * input[i - n];
    return y;
}

double maxError(const std::vector<float>& got, const std::vector<double>& want)
{
    double e = 0.0;
    for (size_t i = 0; i < got.size(); ++i)
        e = std::max(e, std::abs(got[i] - want[i]));
    return e;
}

TEST(ConvolverTest, MatchesDirectConvolutionAcrossPartitionEdges)
{
    // Lengths around the direct taps, the head's end and the first tail partition.
    for (int length : {2, 127, 128, 129, 2175, 2176, 2177, 4224, 10007}) {
        const auto irL = randomSignal(length, uint64_t(length));
        const auto irR = randomSignal(length, uint64_t(length) + 1);
        const IrSource s{irL.data(), irR.data(), length, kConvolverRate, 1.0f, 0.0f, false};
        const auto input = randomSignal(length + 4500, 7);
        auto conv = preparedConvolver();
        const Output r = convolve(*conv, input, s);
        const auto wantL = direct(input, s, 0);
        const auto wantR = direct(input, s, 1);
        const double tolerance = 2e-5 * std::sqrt(double(length)) + 1e-5;
        EXPECT_LT(maxError(r.left, wantL), tolerance) << length;
        EXPECT_LT(maxError(r.right, wantR), tolerance) << length;
        EXPECT_EQ(conv->tailReady(conv->active()) > 0, length > Convolver::kTailOffset) << length;
        EXPECT_TRUE(conv->hasResponse());
    }
}

TEST(ConvolverTest, FullLengthResponseAgainstScaledImpulses)
{
    // Impulses at the head, inside the tail and at the last playable sample:
    // the output is the same impulses, scaled, with no latency.
    auto conv = preparedConvolver();
    const int maxLength = conv->maxLength();
    std::vector<float> ir(size_t(maxLength) + 1, 0.0f);
    const int taps[] = {0, 300, 2176, 100000, maxLength - 5000};
    for (int t : taps)
        ir[size_t(t)] = 1.0f;
    const IrSource s{ir.data(), nullptr, int(ir.size()), kConvolverRate, 1.0f, 0.0f, false};
    std::vector<float> input(size_t(maxLength) + 64, 0.0f);
    input[0] = 1.0f;
    const Output r = convolve(*conv, input, s);
    const int length = conv->effectiveLength();
    ASSERT_EQ(length, maxLength);
    for (size_t i = 0; i < input.size(); ++i) {
        const double want = i < size_t(length) ? Convolver::value(s, int(i), length, kConvolverRate, 0) : 0.0;
        ASSERT_NEAR(r.left[i], want, 1e-5) << i;
        ASSERT_EQ(r.left[i], r.right[i]) << i; // a mono response on both sides
    }
    EXPECT_NEAR(r.left[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r.left[100000], 1.0f, 1e-5f);
}

TEST(ConvolverTest, ShortResponsesAndEdgeSources)
{
    const auto input = randomSignal(3000, 3);
    {
        // (1, 0) gives the input itself, with no delay.
        const float ir[] = {1.0f, 0.0f};
        auto conv = preparedConvolver();
        const Output r = convolve(*conv, input, {ir, nullptr, 2, kConvolverRate, 1.0f, 0.0f, false});
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(r.left[i], input[i]) << i;
    }
    {
        // One sample has no neighbour to interpolate with: silence.
        const float ir[] = {1.0f};
        auto conv = preparedConvolver();
        const Output r = convolve(*conv, input, {ir, nullptr, 1, kConvolverRate, 1.0f, 0.0f, false});
        EXPECT_TRUE(std::all_of(r.left.begin(), r.left.end(), [](float v) { return v == 0.0f; }));
    }
    // Broken rates and absurd lengths never overflow: the length stays in 1..max.
    const float ir[] = {1.0f, 0.5f, 0.25f};
    for (float rate : {0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1e9f}) {
        const IrSource s{ir, nullptr, 3, rate, 1.0f, 0.0f, false};
        const int length = Convolver::effectiveLength(s, 192000.0f, 524288);
        EXPECT_GE(length, 1) << rate;
        EXPECT_LE(length, 524288) << rate;
    }
}

TEST(ConvolverTest, StretchFadeAndReverseShapeTheResponse)
{
    std::vector<float> src(48000);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = float(std::cos(0.001 * double(i)));
    const int n = int(src.size());
    // Stretch 0.4 plays 2.5 times faster: a 2.5 times shorter response.
    const IrSource fast{src.data(), nullptr, n, kConvolverRate, 0.4f, 0.0f, false};
    EXPECT_EQ(Convolver::effectiveLength(fast, kConvolverRate, 576000), int(n / 2.5));
    EXPECT_NEAR(Convolver::value(fast, 100, 19200, kConvolverRate, 0), std::sqrt(2.5) * std::cos(0.25), 1e-4);
    // 200 dB/s of extra decay cuts at 0.48 s, where it reaches 96 dB.
    std::vector<float> longSrc(5 * 48000, 0.5f);
    const IrSource faded{longSrc.data(), nullptr, int(longSrc.size()), kConvolverRate, 1.0f, 200.0f, false};
    EXPECT_EQ(Convolver::effectiveLength(faded, kConvolverRate, 576000), 23041);
    EXPECT_NEAR(Convolver::value(faded, 4800, 23041, kConvolverRate, 0), 0.5 * std::pow(10.0, -1.0), 1e-6);
    // Reverse plays the source backwards, its last 5 % (at most 2048) faded in.
    const IrSource rev{src.data(), nullptr, n, kConvolverRate, 1.0f, 0.0f, true};
    const int taper = std::min(n / 20 + 1, 2048);
    for (int k : {0, 1, 1000, taper - 1, taper, 30000}) {
        double want = src[size_t(n - 1 - k)];
        if (k + 1 <= taper)
            want *= double(k + 1) / taper;
        if (k == 0)
            want = 0.0; // the very first sample has no neighbour above it
        EXPECT_NEAR(Convolver::value(rev, k, n, kConvolverRate, 0), want, 1e-6) << k;
    }
}

TEST(ConvolverTest, ChangePlaysOldUntilNewIsCompleteThenCrossfades)
{
    // Two single-impulse responses with different gains and full tails.
    std::vector<float> a(20000, 0.0f), b(20000, 0.0f);
    a[0] = 1.0f;
    b[0] = -0.5f;
    a[15000] = b[15000] = 0.25f;
    const IrSource sa{a.data(), nullptr, 20000, kConvolverRate, 1.0f, 0.0f, false};
    const IrSource sb{b.data(), nullptr, 20000, kConvolverRate, 1.0f, 0.0f, false};
    auto conv = preparedConvolver();
    // A steady input: each slot's output is its step response, 1.25 for a
    // and -0.25 for b once the 15000-sample tap has been reached.
    float l = 0, r = 0;
    const int switchAt = 20000;
    int fadeStart = -1, fadeEnd = -1;
    for (int i = 0; i < 40000; ++i) {
        if (i % 32 == 0) {
            conv->schedule(i < switchAt ? sa : sb);
            if (fadeStart < 0 && conv->isCrossfading())
                fadeStart = i;
        }
        conv->process(1.0f, l, r);
        if (fadeStart >= 0 && fadeEnd < 0 && !conv->isCrossfading())
            fadeEnd = i;
        if (fadeStart < 0) {
            ASSERT_NEAR(l, i < 15000 ? 1.0f : 1.25f, 1e-4) << i;
        } else if (i >= fadeStart + 2200 && i < fadeStart + Convolver::kFadeLength) {
            // The new slot is complete once its tail has heard the fade's first blocks.
            const float t = float(i - fadeStart) / Convolver::kFadeLength;
            ASSERT_NEAR(l, 1.25f + (-0.25f - 1.25f) * t, 1e-4) << i;
        } else if (i >= fadeStart + Convolver::kFadeLength) {
            ASSERT_NEAR(l, -0.25f, 1e-4) << i;
        }
    }
    // Rebuilding 9 tail partitions at one per cell takes 10 cells after the head.
    ASSERT_GT(fadeStart, switchAt);
    EXPECT_LE(fadeStart, switchAt + 32 * 12);
    EXPECT_EQ(fadeEnd - fadeStart, Convolver::kFadeLength - 1);
    EXPECT_NE(conv->active(), 0);
}

TEST(ConvolverTest, BoundedFirstBuildEqualsAllAtOnce)
{
    // A 12 s response built a few steps per cell sounds exactly as one built
    // 64 steps per cell, from a fresh start and from a clear mid-stream.
    const int n = int(12 * kConvolverRate);
    const auto irL = randomSignal(n, 11);
    const auto irR = randomSignal(n, 12);
    const auto input = randomSignal(2 * (3 * 2048 + 512), 5);
    const size_t restart = input.size() / 2;
    for (float fade : {0.0f, 40.0f, -10.0f}) {
        const IrSource s{irL.data(), irR.data(), n, kConvolverRate, 1.0f, fade, false};
        auto run = [&](int steps) {
            auto conv = preparedConvolver();
            conv->firstBuildSteps = steps;
            Output r;
            r.left.resize(input.size());
            r.right.resize(input.size());
            for (size_t i = 0; i < input.size(); ++i) {
                if (i == restart)
                    conv->clear();
                if (i % 32 == 0)
                    conv->schedule(s);
                conv->process(input[i], r.left[i], r.right[i]);
            }
            return r;
        };
        const Output bounded = run(Convolver::kFirstBuildSteps);
        const Output reference = run(64);
        for (size_t i = 0; i < input.size(); ++i) {
            ASSERT_EQ(bounded.left[i], reference.left[i]) << i << " fade " << fade;
            ASSERT_EQ(bounded.right[i], reference.right[i]) << i << " fade " << fade;
        }
    }
}

TEST(ConvolverTest, SourceSwappedMidBuildRestartsInPlace)
{
    // The first build restarts for the new source; from the cell that builds
    // its head on, the output is the new response over the whole input.
    const int n = int(12 * kConvolverRate);
    const auto ir1 = randomSignal(n, 21);
    const auto ir2 = randomSignal(9000, 22);
    const IrSource s1{ir1.data(), nullptr, n, kConvolverRate, 1.0f, 0.0f, false};
    const IrSource s2{ir2.data(), nullptr, 9000, kConvolverRate, 1.0f, 0.0f, false};
    const auto input = randomSignal(7000, 6);
    auto conv = preparedConvolver();
    Output r;
    r.left.resize(input.size());
    r.right.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (i % 32 == 0)
            conv->schedule(i < 64 ? s1 : s2);
        conv->process(input[i], r.left[i], r.right[i]);
    }
    const auto want = direct(input, s2, 0);
    for (size_t i = 96; i < input.size(); ++i)
        ASSERT_NEAR(r.left[i], want[i], 2e-3) << i;
    EXPECT_EQ(conv->effectiveLength(), 9000);
    EXPECT_FALSE(conv->isCrossfading());
}

TEST(ConvolverTest, ClearAndPrepareAgainSoundAsAFreshOne)
{
    // After input that filled none, some or more than all of the tail's
    // partitions, a clear, a prepare at the same rate and a prepare through
    // another rate each leave a convolver that plays new input exactly as a
    // fresh one. At 8 kHz the tail has 46 partitions (a ring of 94208 samples).
    constexpr float kRate = 8000.0f;
    const int n = int(12 * kRate);
    const auto irL = randomSignal(n, 31);
    const auto irR = randomSignal(n, 32);
    const IrSource s{irL.data(), irR.data(), n, kRate, 1.0f, 0.0f, false};
    const auto second = randomSignal(4 * Convolver::kTailPart + Convolver::kTailOffset, 8);
    Convolver fresh;
    fresh.prepare(kRate);
    const Output want = convolve(fresh, second, s);
    enum Restart { kClear, kPrepare, kPrepareElsewhere };
    for (int before : {0, 5 * Convolver::kTailPart + 300, 100000})
        for (Restart restart : {kClear, kPrepare, kPrepareElsewhere}) {
            Convolver conv;
            conv.prepare(kRate);
            (void)convolve(conv, randomSignal(before, 9), s);
            if (restart == kClear)
                conv.clear();
            if (restart == kPrepareElsewhere)
                conv.prepare(48000.0f);
            if (restart != kClear)
                conv.prepare(kRate);
            const Output got = convolve(conv, second, s);
            for (size_t i = 0; i < second.size(); ++i) {
                ASSERT_EQ(got.left[i], want.left[i]) << i << " after " << before << ", restart " << int(restart);
                ASSERT_EQ(got.right[i], want.right[i]) << i << " after " << before << ", restart " << int(restart);
            }
        }
}

TEST(BuiltinIrTest, GeneratedOnceNormalisedAndShaped)
{
    const IrTable* first = builtinIr(0);
    EXPECT_EQ(first, builtinIr(0));
    EXPECT_EQ(builtinIr(-3), builtinIr(0));
    EXPECT_EQ(builtinIr(12), builtinIr(7));
    EXPECT_STREQ(builtinIrName(-3), "Hall");
    EXPECT_STREQ(builtinIrName(12), "Tunnel");
    const double lengths[] = {3.6, 1.3, 2.2, 6, 2.6, 0.8, 7, 4};
    for (int i = 0; i < 8; ++i) {
        const IrTable& t = *builtinIr(i);
        ASSERT_EQ(t.left.size(), size_t(lengths[i] * 48000)) << i;
        ASSERT_EQ(t.right.size(), t.left.size());
        EXPECT_EQ(t.sampleRate, 48000.0f);
        double energy = 0.0;
        for (size_t k = 0; k < t.left.size(); ++k)
            energy += double(t.left[k]) * t.left[k] + double(t.right[k]) * t.right[k];
        EXPECT_NEAR(energy, 2.0, 1e-3) << i;
        EXPECT_EQ(t.left.back(), 0.0f) << i;
        EXPECT_EQ(t.right.back(), 0.0f) << i;
        EXPECT_NE(t.left[t.left.size() / 3], t.right[t.left.size() / 3]) << i;
    }
    // Plate starts at once; Cave is silent through its 40 ms pre-delay.
    EXPECT_NE(builtinIr(4)->left[1], 0.0f);
    const IrTable& cave = *builtinIr(6);
    for (int k = 0; k < 1920; ++k)
        ASSERT_EQ(cave.left[size_t(k)], 0.0f) << k;
    EXPECT_NE(cave.left[1921], 0.0f);
}

TEST(BuiltinIrTest, CaveFluttersEvery140Ms)
{
    // Envelope in 2 ms windows: the pulses peak half a period into each 6720-sample period.
    const IrTable& cave = *builtinIr(6);
    const int start = 1920 + 8 * 6720;
    double inPulse = 0.0, between = 0.0;
    for (int period = 0; period < 10; ++period) {
        const int base = start + period * 6720;
        for (int k = -48; k < 48; ++k) {
            inPulse += double(cave.left[size_t(base + 3360 + k)]) * cave.left[size_t(base + 3360 + k)];
            between += double(cave.left[size_t(base + k + 96)]) * cave.left[size_t(base + k + 96)];
        }
    }
    EXPECT_GT(inPulse, 4.0 * between);
}

TEST(BuiltinIrTest, MidBandDecaysAtItsRt60)
{
    const double rt60Mid[] = {2.2, 0.8, 1.5, 4.2, 2.2, 0.45, 5, 2.6};
    for (int i = 0; i < 8; ++i) {
        const double rt = test::schroederRt60(test::bandPass(builtinIr(i)->left, 300.0, 3000.0, 48000.0), 48000.0);
        EXPECT_NEAR(rt, rt60Mid[i], 0.15 * rt60Mid[i]) << builtinIrName(i);
    }
}

} // namespace
} // namespace vtl::fx
