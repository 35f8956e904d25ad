/*
 * Checks the real FFT routines against directly summed DFTs in double precision for 2 to 8192
 * points, then sizes out of range and heap use. A pseudo-random signal is split into even and odd
 * samples, transformed in place by fftZrip and compared within a tolerance. The unpacked routines
 * fftRealForward and fftRealInverse must then match fftZrip bit for bit. Each test creates its own
 * setup and destroys it at the end.
 */
#include "platform/Vdsp.h"

#include "common/AllocationCounter.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace {

using namespace vtl::vdsp;

// Repeatable noise: the state wraps modulo 2^32, and its top 24 bits, which a float holds exactly,
// are scaled to the range from -1 up to just below 1. The salt changes the seed, so different
// sizes and tests get different signals.
std::vector<float> testSignal(int n, int salt)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t s = 12345u + uint32_t(salt) * 7919u;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(s >> 8) / float(1 << 24) * 2.0f - 1.0f;
    }
    return x;
}

// Direct DFT in double precision.
std::vector<std::complex<double>> directDft(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            // The phase repeats every n steps, so reducing k * t first changes nothing in theory
            // and keeps the angle within one turn, where its rounding error stays small.
            const double angle = -2.0 * M_PI * double((k * t) % n) / double(n);
            sum += double(x[t]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

// Holds a real signal of n samples as n/2 complex values, the even samples in re and the odd ones
// in im. For n = 4, re gets samples 0 and 2, im gets 1 and 3. The input stride of 2 counts floats,
// not pairs.
struct Packed {
    std::vector<float> re, im;
    explicit Packed(const std::vector<float>& x) : re(x.size() / 2), im(x.size() / 2)
    {
        ctoz(reinterpret_cast<const Complex*>(x.data()), 2, split(), 1, long(x.size() / 2));
    }
    // Points into the two vectors, so a transform of the result overwrites this object's data.
    SplitComplex split() { return {re.data(), im.data()}; }
};

class FftSizes : public ::testing::TestWithParam<int> {};

TEST_P(FftSizes, ForwardIsTwiceTheDftInPackedForm)
{
    const int log2n = GetParam();
    const int n = 1 << log2n;
    // A setup for 2^13 points serves every smaller size here; the inverse tests use one of exactly
    // the tested size.
    FftSetup setup = createFftSetup(13);
    ASSERT_NE(setup, nullptr);
    const auto x = testSignal(n, log2n);
    const auto ref = directDft(x);
    Packed p(x);
    fftZrip(setup, p.split(), log2n, FftDirection::Forward);

    // The error allowance grows with n because each bin sums n samples. For 8 points it is 1e-5 *
    // 8 * 2 = 1.6e-4.
    const double tol = 1e-5 * n * std::sqrt(double(log2n) + 1.0);
    EXPECT_NEAR(p.re[0], 2.0 * ref[0].real(), tol);
    // Bins 0 and n/2 of a real signal have no imaginary part, so the real part of bin n/2 takes
    // the free slot im[0].
    EXPECT_NEAR(p.im[0], 2.0 * ref[size_t(n / 2)].real(), tol);
    for (int k = 1; k < n / 2; ++k) {
        ASSERT_NEAR(p.re[size_t(k)], 2.0 * ref[size_t(k)].real(), tol) << "bin " << k;
        ASSERT_NEAR(p.im[size_t(k)], 2.0 * ref[size_t(k)].imag(), tol) << "bin " << k;
    }

    // The same transform unpacked: bins 0..n/2 from the unpacked input, left as it is.
    std::vector<float> re(size_t(n / 2 + 1), 7.0f), im(size_t(n / 2 + 1), 7.0f);
    const std::vector<float> in = x;
    fftRealForward(setup, in.data(), re.data(), im.data(), log2n);
    EXPECT_EQ(in, x);
    // Comparing bits also tells -0 from +0, so both routines have to round alike and not merely
    // agree closely.
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    EXPECT_EQ(bits(re[0]), bits(p.re[0]));
    EXPECT_EQ(bits(re[size_t(n / 2)]), bits(p.im[0]));
    // The arrays were filled with 7, so these zeros must have been written by the transform.
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[size_t(n / 2)], 0.0f);
    for (int k = 1; k < n / 2; ++k) {
        ASSERT_EQ(bits(re[size_t(k)]), bits(p.re[size_t(k)])) << "bin " << k;
        ASSERT_EQ(bits(im[size_t(k)]), bits(p.im[size_t(k)])) << "bin " << k;
    }
    destroyFftSetup(setup);
}

// Forward scales by 2 and the inverse adds a factor n, so 8 points come back 16 times as large.
// Callers have to divide by 2n.
TEST_P(FftSizes, InverseOfPackedSpectrumGivesTwoNTimesTheSignal)
{
    const int log2n = GetParam();
    const int n = 1 << log2n;
    FftSetup setup = createFftSetup(log2n);
    const auto x = testSignal(n, 100 + log2n);
    Packed p(x);
    fftZrip(setup, p.split(), log2n, FftDirection::Forward);
    fftZrip(setup, p.split(), log2n, FftDirection::Inverse);
    std::vector<float> y(static_cast<size_t>(n));
    ztoc(p.split(), 1, reinterpret_cast<Complex*>(y.data()), 2, n / 2);
    const double tol = 1e-5 * 2.0 * n * std::sqrt(double(log2n) + 1.0);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(y[size_t(i)], 2.0 * n * x[size_t(i)], tol) << "sample " << i;
    destroyFftSetup(setup);
}

// The inverse against a direct inverse sum of an arbitrary packed spectrum.
TEST_P(FftSizes, InverseMatchesDirectSum)
{
    const int log2n = GetParam();
    const int n = 1 << log2n, m = n / 2;
    FftSetup setup = createFftSetup(log2n);
    const auto spec = testSignal(n, 200 + log2n);
    std::vector<float> re(spec.begin(), spec.begin() + m), im(spec.begin() + m, spec.end());
    std::vector<double> expect(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        // The Nyquist term alternates in sign from sample to sample. With n = 2 this line is the
        // whole sum: re[0] + im[0], then re[0] - im[0].
        double v = re[0] + ((t % 2) != 0 ? -im[0] : im[0]);
        for (int k = 1; k < m; ++k) {
            const double angle = 2.0 * M_PI * double((size_t(k) * size_t(t)) % size_t(n)) / double(n);
            // Doubled because bin n - k, the conjugate of bin k, is not stored but adds the same
            // real amount.
            v += 2.0 * (re[size_t(k)] * std::cos(angle) - im[size_t(k)] * std::sin(angle));
        }
        expect[size_t(t)] = v;
    }
    // The same spectrum unpacked: bins 0..m, Nyquist's real part from im[0].
    std::vector<float> binsRe(re), binsIm(im);
    binsRe.push_back(im[0]);
    binsIm.push_back(5.0f);
    binsIm[0] = -3.0f; // ignored, as at Nyquist
    std::vector<float> direct(static_cast<size_t>(n));
    fftRealInverse(setup, binsRe.data(), binsIm.data(), direct.data(), log2n);

    SplitComplex s{re.data(), im.data()};
    // Overwrites re and im with samples, so the expected sum and the unpacked bins have to be
    // taken before this call.
    fftZrip(setup, s, log2n, FftDirection::Inverse);
    const double tol = 2e-5 * n * std::sqrt(double(log2n) + 1.0);
    for (int t = 0; t < n; ++t) {
        // Time samples come out interleaved: sample 5 is im[2].
        const float got = (t % 2) == 0 ? re[size_t(t / 2)] : im[size_t(t / 2)];
        ASSERT_NEAR(got, expect[size_t(t)], tol) << "sample " << t;
        ASSERT_EQ(std::bit_cast<uint32_t>(direct[size_t(t)]), std::bit_cast<uint32_t>(got)) << "sample " << t;
    }
    destroyFftSetup(setup);
}

// The end of the range is excluded, so log2n runs from 1 to 13.
INSTANTIATE_TEST_SUITE_P(Pow2, FftSizes, ::testing::Range(1, 14));

TEST(VdspFft, OutOfRangeSizesAreRefusedOrIgnored)
{
    EXPECT_EQ(createFftSetup(0), nullptr);
    EXPECT_EQ(createFftSetup(25), nullptr);
    FftSetup setup = createFftSetup(4);
    std::vector<float> re(64, 1.0f), im(64, 1.0f);
    // A setup for 16 points is asked for 32; the call has to return with the data unchanged.
    fftZrip(setup, {re.data(), im.data()}, 5, FftDirection::Forward);
    fftZrip(nullptr, {re.data(), im.data()}, 3, FftDirection::Forward);
    for (float v : re)
        EXPECT_EQ(v, 1.0f);
    destroyFftSetup(setup);
    destroyFftSetup(nullptr);
}

} // namespace

namespace {

// Transforms up to 8192 points run on the audio thread: no heap allocation.
TEST(VdspFft, TransformsAllocateNothing)
{
    constexpr int maxLog2n = 13;
    FftSetup setup = createFftSetup(maxLog2n);
    std::vector<float> re(1 << (maxLog2n - 1), 0.5f), im(1 << (maxLog2n - 1), -0.25f);
    // Opened after the setup and buffers exist, so their allocations are not counted.
    vtl::test::AllocationScope scope;
    for (int log2n = 1; log2n <= maxLog2n; ++log2n) {
        fftZrip(setup, {re.data(), im.data()}, log2n, FftDirection::Forward);
        fftZrip(setup, {re.data(), im.data()}, log2n, FftDirection::Inverse);
    }
    EXPECT_EQ(scope.count(), 0u);
    destroyFftSetup(setup);
}

TEST(AllocationCounter, SeesHeapAllocations)
{
    // Volatile hides the size from the compiler.
    volatile size_t size = 16;
    vtl::test::AllocationScope scope;
    int* p = new int[size];
    void* q = std::malloc(size);
    asm volatile("" : : "r"(p), "r"(q) : "memory"); // keep both allocations
    std::free(q);
    delete[] p;
    // One count each for new[] and malloc; releasing them adds none.
    EXPECT_EQ(scope.count(), 2u);
}

} // namespace
