/*
 * Provides single-precision real FFTs over FFTW, in packed split-complex and plain bin layouts,
 * plus strided vector helpers. createFftSetup builds the plans for every power of two from 2
 * points to its maximum; the transforms only read that setup, so it must outlive them. Creating
 * and destroying plans takes a shared mutex, while executing them takes no lock. Forward results
 * are twice the plain DFT and the inverse does not scale, so forward then inverse returns the
 * input times 2n.
 */
#include "platform/Vdsp.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace vtl::vdsp {

// Each size has an out-of-place real-to-complex plan and its complex-to-real
// inverse. A transform copies the packed data into scratch arrays that belong to
// the call (on the stack up to kStackPoints points), runs the plan with FFTW's
// new-array execute, and packs the result back.
struct FftSetupData {
    int maxLog2n = 0;
    std::vector<fftwf_plan> forward; // forward[k]: 2^k points
    std::vector<fftwf_plan> inverse;
};

namespace {

constexpr int kStackPoints = 8192;

// FFTW's planner works on global state and is not thread-safe by default, so plans of all setups
// are made and destroyed under this one lock.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

// Transforms the n/2 pairs of `data` in place. `scratch` must hold at least 2n + 2 floats: n real
// samples, then n/2 + 1 complex bins. For n = 8 that is 8 + 10 = 18.
void transform(FftSetup setup, const SplitComplex& data, int log2n, FftDirection direction, float* scratch)
{
    const int n = 1 << log2n, m = n / 2;
    float* re = data.realp;
    float* im = data.imagp;
    float* real = scratch;                                          // n floats
    auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch + n); // m + 1 values

    if (direction == FftDirection::Forward) {
        // Even samples lie in re and odd ones in im, so they are interleaved back into time order.
        for (int i = 0; i < m; ++i) {
            real[2 * i] = re[i];
            real[2 * i + 1] = im[i];
        }
        fftwf_execute_dft_r2c(setup->forward[size_t(log2n)], real, spectrum);
        // The DC and Nyquist bins of a real signal have no imaginary part, so im[0] carries
        // Nyquist. For n = 2, samples 3 and 1 give DC 4 and Nyquist 2, stored as 8 and 4; the
        // inverse turns these into 12 and 4, the input times 4.
        re[0] = 2.0f * spectrum[0][0];
        im[0] = 2.0f * spectrum[m][0];
        for (int k = 1; k < m; ++k) {
            re[k] = 2.0f * spectrum[k][0];
            im[k] = 2.0f * spectrum[k][1];
        }
    } else {
        // The complex-to-real transform sums every bin of the Hermitian spectrum,
        // so DC and Nyquist enter once and the others twice, as the packing wants.
        spectrum[0][0] = re[0];
        spectrum[0][1] = 0.0f;
        spectrum[m][0] = im[0];
        spectrum[m][1] = 0.0f;
        for (int k = 1; k < m; ++k) {
            spectrum[k][0] = re[k];
            spectrum[k][1] = im[k];
        }
        fftwf_execute_dft_c2r(setup->inverse[size_t(log2n)], spectrum, real);
        for (int i = 0; i < m; ++i) {
            re[i] = real[2 * i];
            im[i] = real[2 * i + 1];
        }
    }
}

} // namespace

FftSetup createFftSetup(int maxLog2n)
{
    if (maxLog2n < 1 || maxLog2n > 24)
        return nullptr;

    auto* setup = new FftSetupData;
    setup->maxLog2n = maxLog2n;
    // Slot 0 stays null: plans are indexed by log2n itself, and the smallest size is 2 points.
    setup->forward.assign(size_t(maxLog2n) + 1, nullptr);
    setup->inverse.assign(size_t(maxLog2n) + 1, nullptr);

    std::lock_guard<std::mutex> lock(plannerMutex());
    for (int k = 1; k <= maxLog2n; ++k) {
        const int n = 1 << k;
        // These arrays serve the planning only; each transform later passes its own.
        float* real = fftwf_alloc_real(size_t(n));
        fftwf_complex* spectrum = fftwf_alloc_complex(size_t(n / 2 + 1));
        // Estimated, unaligned, out-of-place plans: the same bits on every run,
        // any caller's arrays, and no buffers of the plan's own while executing.
        const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT;
        setup->forward[size_t(k)] = fftwf_plan_dft_r2c_1d(n, real, spectrum, flags);
        setup->inverse[size_t(k)] = fftwf_plan_dft_c2r_1d(n, spectrum, real, flags);
        fftwf_free(real);
        fftwf_free(spectrum);
    }
    return setup;
}

// Accepts null. No transform may still be using the setup, since its plans are destroyed here.
void destroyFftSetup(FftSetup setup)
{
    if (setup == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (fftwf_plan plan : setup->forward)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
        for (fftwf_plan plan : setup->inverse)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    }
    delete setup;
}

void fftZrip(FftSetup setup, const SplitComplex& data, int log2n, FftDirection direction)
{
    // A missing setup or a size it has no plan for leaves `data` unchanged, without any report to
    // the caller.
    if (setup == nullptr || log2n < 1 || log2n > setup->maxLog2n)
        return;
    const int n = 1 << log2n;
    if (n <= kStackPoints) {
        // Room for the largest stack size: n = 8192 needs 2n + 2 = 16386 floats, and this holds
        // 16388, about 64 KB of stack.
        float scratch[2 * kStackPoints + 4];
        transform(setup, data, log2n, direction, scratch);
    } else {
        // Sizes this large are only transformed off the audio thread.
        std::vector<float> scratch(size_t(2 * n + 4));
        transform(setup, data, log2n, direction, scratch.data());
    }
}

// Unlike fftZrip, this takes samples in time order and gives Nyquist its own slot at index n/2, so
// `re` and `im` each need n/2 + 1 elements. `in` is left unchanged because the plan runs on a
// copy.
void fftRealForward(FftSetup setup, const float* in, float* re, float* im, int log2n)
{
    if (setup == nullptr || log2n < 1 || log2n > setup->maxLog2n)
        return;
    const int n = 1 << log2n, m = n / 2;
    const auto run = [&](float* scratch) {
        float* real = scratch;                                          // n floats, which the plan may overwrite
        auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch + n); // m + 1 values
        std::copy_n(in, n, real);
        fftwf_execute_dft_r2c(setup->forward[size_t(log2n)], real, spectrum);
        for (int k = 0; k <= m; ++k) {
            re[k] = 2.0f * spectrum[k][0];
            im[k] = 2.0f * spectrum[k][1];
        }
        im[0] = im[m] = 0.0f;
    };
    if (n <= kStackPoints) {
        float scratch[2 * kStackPoints + 4];
        run(scratch);
    } else {
        std::vector<float> scratch(size_t(2 * n + 4)); // off the audio thread, as fftZrip
        run(scratch.data());
    }
}

// Takes the bins as fftRealForward lays them out, ignoring im[0] and im[n/2]. The samples go
// straight to `out`, so scratch holds only the spectrum, n + 2 floats; the plan may overwrite that
// copy, but not `re` or `im`.
void fftRealInverse(FftSetup setup, const float* re, const float* im, float* out, int log2n)
{
    if (setup == nullptr || log2n < 1 || log2n > setup->maxLog2n)
        return;
    const int n = 1 << log2n, m = n / 2;
    const auto run = [&](float* scratch) {
        auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch); // m + 1 values
        spectrum[0][0] = re[0];
        spectrum[0][1] = 0.0f;
        spectrum[m][0] = re[m];
        spectrum[m][1] = 0.0f;
        for (int k = 1; k < m; ++k) {
            spectrum[k][0] = re[k];
            spectrum[k][1] = im[k];
        }
        fftwf_execute_dft_c2r(setup->inverse[size_t(log2n)], spectrum, out);
    };
    if (n <= kStackPoints) {
        float scratch[kStackPoints + 2];
        run(scratch);
    } else {
        std::vector<float> scratch(size_t(n + 2)); // off the audio thread, as fftZrip
        run(scratch.data());
    }
}

// strideC counts floats, not pairs: with a stride of 2 the pairs are adjacent, and i = 3 reads
// f[6] and f[7]. strideZ counts elements of each split array.
void ctoz(const Complex* c, long strideC, const SplitComplex& z, long strideZ, long n)
{
    const float* f = reinterpret_cast<const float*>(c);
    for (long i = 0; i < n; ++i) {
        z.realp[i * strideZ] = f[i * strideC];
        z.imagp[i * strideZ] = f[i * strideC + 1];
    }
}

// The reverse of ctoz, with strides counted the same way.
void ztoc(const SplitComplex& z, long strideZ, Complex* c, long strideC, long n)
{
    float* f = reinterpret_cast<float*>(c);
    for (long i = 0; i < n; ++i) {
        f[i * strideC] = z.realp[i * strideZ];
        f[i * strideC + 1] = z.imagp[i * strideZ];
    }
}

void vsmul(const float* a, long strideA, const float* b, float* c, long strideC, long n)
{
    // The factor is read before anything is written, so the result holds even when `c` covers `b`.
    const float s = *b;
    for (long i = 0; i < n; ++i)
        c[i * strideC] = a[i * strideA] * s;
}

// Dividing by n rather than n - 1 makes the window periodic: n = 4 without flags gives 0, 0.5, 1,
// 0.5. HalfWindow writes only the first (n + 1) / 2 values, 3 for n = 5.
void hannWindow(float* c, long n, int flags)
{
    const long length = (flags & HalfWindow) != 0 ? (n + 1) / 2 : n;
    // A weight of 0.5 gives a peak of 1; 0.8165 gives a mean square of 1.5 * 0.8165^2, about 1.
    const double w = (flags & HannNorm) != 0 ? 0.8165 : 0.5;
    for (long i = 0; i < length; ++i)
        c[i] = float(w * (1.0 - std::cos(2.0 * M_PI * double(i) / double(n))));
}

void dotpr(const float* a, long strideA, const float* b, long strideB, float* result, long n)
{
    // Summed in double so that small terms are not lost to float rounding in long sums; n = 0
    // gives 0.
    double sum = 0.0;
    for (long i = 0; i < n; ++i)
        sum += double(a[i * strideA]) * double(b[i * strideB]);
    *result = float(sum);
}

void zvma(const SplitComplex& a, long strideA, const SplitComplex& b, long strideB, const SplitComplex& c, long strideC,
          const SplitComplex& d, long strideD, long n)
{
    for (long i = 0; i < n; ++i) {
        // Computes d = a * b + c. All six inputs of a step are read before its outputs are
        // written, so `d` may be the same arrays as an input with the same stride.
        const float ar = a.realp[i * strideA], ai = a.imagp[i * strideA];
        const float br = b.realp[i * strideB], bi = b.imagp[i * strideB];
        const float cr = c.realp[i * strideC], ci = c.imagp[i * strideC];
        d.realp[i * strideD] = ar * br - ai * bi + cr;
        d.imagp[i * strideD] = ar * bi + ai * br + ci;
    }
}

void svesq(const float* a, long strideA, float* result, long n)
{
    double sum = 0.0;
    for (long i = 0; i < n; ++i)
        sum += double(a[i * strideA]) * double(a[i * strideA]);
    *result = float(sum);
}

void vclr(float* c, long strideC, long n)
{
    for (long i = 0; i < n; ++i)
        c[i * strideC] = 0.0f;
}

} // namespace vtl::vdsp
