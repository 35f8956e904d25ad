#include "platform/Vdsp.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace vtl::vdsp {

// The real transform of N points runs as a complex transform of M = N/2 points
// on the packed even/odd data (in place, split arrays), followed by (forward) or
// preceded by (inverse) the pairwise untangling step with twiddles W^k, W = e^(-2 pi i / N).
struct FftSetupData {
    int maxLog2n = 0;
    std::vector<fftwf_plan> plans; // plans[k]: in-place split complex DFT of 2^(k-1) points
    std::vector<float> cosTable;   // cos(2 pi j / Nmax), j < Nmax / 2
    std::vector<float> sinTable;   // sin(2 pi j / Nmax)
};

namespace {

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

FftSetup createFftSetup(int maxLog2n)
{
    if (maxLog2n < 1 || maxLog2n > 24)
        return nullptr;

    auto* setup = new FftSetupData;
    setup->maxLog2n = maxLog2n;
    const size_t nMax = size_t(1) << maxLog2n;
    setup->cosTable.resize(nMax / 2);
    setup->sinTable.resize(nMax / 2);
    for (size_t j = 0; j < nMax / 2; ++j) {
        const double angle = 2.0 * M_PI * double(j) / double(nMax);
        setup->cosTable[j] = float(std::cos(angle));
        setup->sinTable[j] = float(std::sin(angle));
    }

    std::lock_guard<std::mutex> lock(plannerMutex());
    setup->plans.assign(size_t(maxLog2n) + 1, nullptr);
    for (int k = 1; k <= maxLog2n; ++k) {
        const int m = 1 << (k - 1);
        float* re = fftwf_alloc_real(size_t(m));
        float* im = fftwf_alloc_real(size_t(m));
        fftwf_iodim dim { m, 1, 1 };
        // Estimated, unaligned plans: the same bits on every run and any caller's arrays.
        setup->plans[size_t(k)] = fftwf_plan_guru_split_dft(
            1, &dim, 0, nullptr, re, im, re, im, FFTW_ESTIMATE | FFTW_UNALIGNED);
        fftwf_free(re);
        fftwf_free(im);
    }
    return setup;
}

void destroyFftSetup(FftSetup setup)
{
    if (setup == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (fftwf_plan plan : setup->plans)
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    }
    delete setup;
}

void fftZrip(FftSetup setup, const SplitComplex& data, int log2n, FftDirection direction)
{
    if (setup == nullptr || log2n < 1 || log2n > setup->maxLog2n)
        return;

    const int m = 1 << (log2n - 1);
    const int tableStep = 1 << (setup->maxLog2n - log2n);
    const fftwf_plan plan = setup->plans[size_t(log2n)];
    float* re = data.realp;
    float* im = data.imagp;
    const float* cosT = setup->cosTable.data();
    const float* sinT = setup->sinTable.data();

    if (direction == FftDirection::Forward) {
        fftwf_execute_split_dft(plan, re, im, re, im);

        // Z[k] -> 2 X[k]: with Fe = Z[k] + conj(Z[M-k]), Fo = -i (Z[k] - conj(Z[M-k])),
        // 2 X[k] = Fe + W^k Fo and 2 X[M-k] = conj(Fe - W^k Fo).
        const float a = re[0], b = im[0];
        re[0] = 2.0f * (a + b);
        im[0] = 2.0f * (a - b);
        for (int k = 1; k <= m / 2; ++k) {
            const int j = m - k;
            const float zr = re[k], zi = im[k], yr = re[j], yi = im[j];
            const float feR = zr + yr, feI = zi - yi;
            const float dR = zr - yr, dI = zi + yi; // Z[k] - conj(Z[M-k])
            const float foR = dI, foI = -dR;        // -i * d
            const float wr = cosT[size_t(k * tableStep)], wi = -sinT[size_t(k * tableStep)];
            const float tR = wr * foR - wi * foI, tI = wr * foI + wi * foR;
            re[k] = feR + tR;
            im[k] = feI + tI;
            if (j != k) {
                re[j] = feR - tR;
                im[j] = -(feI - tI);
            }
        }
    } else {
        // 2 X packing -> 4 Z[k] = A + i B conj(W^k), A = Y[k] + conj(Y[M-k]),
        // B = Y[k] - conj(Y[M-k]); 4 Z[M-k] = conj(A - i B conj(W^k)).
        const float y0 = re[0], yM = im[0];
        re[0] = y0 + yM;
        im[0] = y0 - yM;
        for (int k = 1; k <= m / 2; ++k) {
            const int j = m - k;
            const float pr = re[k], pi = im[k], qr = re[j], qi = im[j];
            const float aR = pr + qr, aI = pi - qi;
            const float bR = pr - qr, bI = pi + qi;
            const float wr = cosT[size_t(k * tableStep)], wi = sinT[size_t(k * tableStep)]; // conj(W^k)
            const float cR = bR * wr - bI * wi, cI = bR * wi + bI * wr; // B conj(W^k)
            const float tR = -cI, tI = cR;                              // i * that
            re[k] = aR + tR;
            im[k] = aI + tI;
            if (j != k) {
                re[j] = aR - tR;
                im[j] = -(aI - tI);
            }
        }
        // Unnormalised inverse: the forward plan with real and imaginary parts swapped.
        fftwf_execute_split_dft(plan, im, re, im, re);
    }
}

void ctoz(const Complex* c, long strideC, const SplitComplex& z, long strideZ, long n)
{
    const float* f = reinterpret_cast<const float*>(c);
    for (long i = 0; i < n; ++i) {
        z.realp[i * strideZ] = f[i * strideC];
        z.imagp[i * strideZ] = f[i * strideC + 1];
    }
}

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
    const float s = *b;
    for (long i = 0; i < n; ++i)
        c[i * strideC] = a[i * strideA] * s;
}

void hannWindow(float* c, long n, int flags)
{
    const long length = (flags & HalfWindow) != 0 ? (n + 1) / 2 : n;
    const double w = (flags & HannNorm) != 0 ? 0.8165 : 0.5;
    for (long i = 0; i < length; ++i)
        c[i] = float(w * (1.0 - std::cos(2.0 * M_PI * double(i) / double(n))));
}

void dotpr(const float* a, long strideA, const float* b, long strideB, float* result, long n)
{
    double sum = 0.0;
    for (long i = 0; i < n; ++i)
        sum += double(a[i * strideA]) * double(b[i * strideB]);
    *result = float(sum);
}

void zvma(const SplitComplex& a, long strideA, const SplitComplex& b, long strideB,
          const SplitComplex& c, long strideC, const SplitComplex& d, long strideD, long n)
{
    for (long i = 0; i < n; ++i) {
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
