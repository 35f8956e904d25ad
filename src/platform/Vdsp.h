#pragma once

// Vector and real-FFT routines with the packing and scaling conventions of
// Apple's vDSP. On Apple they forward to Accelerate; elsewhere the FFT runs on
// FFTW (single precision).
//
// Real FFT packing (fftZrip): a real signal x[0..N) is held as N/2 complex
// values, even samples in realp and odd samples in imagp (ctoz with stride 2
// makes this from a plain float array). The forward transform leaves 2 * DFT:
// realp[0] = 2 * X[0], imagp[0] = 2 * X[N/2], and realp[k] + i * imagp[k] =
// 2 * X[k] for 0 < k < N/2. The inverse takes that packing back to the even/odd
// signal without normalising: forward then inverse gives 2N times the input.
//
// Setups are immutable once made: any number of threads may transform with one
// setup at once; a transform allocates nothing up to 8192 points (larger sizes
// use heap scratch and belong off the audio thread). Creating
// and destroying setups takes a lock; never do it on the audio thread. The same
// input always gives bit-identical output.

#include <cstddef>

namespace vtl::vdsp {

struct SplitComplex {
    float* realp;
    float* imagp;
};

struct Complex {
    float real;
    float imag;
};

struct FftSetupData;
using FftSetup = const FftSetupData*;

enum class FftDirection { Forward = 1, Inverse = -1 };

// Hann window flags.
enum : int { HannDenorm = 0, HalfWindow = 1, HannNorm = 2 };

// A setup for real transforms of 2^1 .. 2^maxLog2n points (maxLog2n 1..24);
// nullptr when the size is out of range.
FftSetup createFftSetup(int maxLog2n);
void destroyFftSetup(FftSetup setup);

// In-place real FFT of 2^log2n points on the packed split data (N/2 values
// in each array). Does nothing when log2n is outside the setup's range.
void fftZrip(FftSetup setup, const SplitComplex& data, int log2n, FftDirection direction);

// The forward real FFT of in (N floats, left as it is) into bins 0..N/2,
// re[k] + i im[k] = 2 * X[k] (im[0] and im[N/2] are 0): the bits fftZrip's
// forward gives for in packed with ctoz, unpacked. Does nothing when log2n is
// outside the setup's range.
void fftRealForward(FftSetup setup, const float* in, float* re, float* im, int log2n);

// The inverse real FFT from bins 0..N/2 of a spectrum, re[k] + i im[k] (the
// imaginary parts of bins 0 and N/2 are ignored), into out (N floats): the
// bits fftZrip's inverse and ztoc give for that spectrum packed. Does nothing
// when log2n is outside the setup's range.
void fftRealInverse(FftSetup setup, const float* re, const float* im, float* out, int log2n);

// Interleaved complex to split and back; strideC counts floats (2 for a plain
// interleaved array), strideZ counts elements of the split arrays.
void ctoz(const Complex* c, long strideC, const SplitComplex& z, long strideZ, long n);
void ztoc(const SplitComplex& z, long strideZ, Complex* c, long strideC, long n);

// c[i] = a[i] * b
void vsmul(const float* a, long strideA, const float* b, float* c, long strideC, long n);
// w[i] = W * (1 - cos(2 pi i / n)), W 0.5 (HannDenorm) or 0.8165 (HannNorm);
// with HalfWindow only the first (n + 1) / 2 values are written.
void hannWindow(float* c, long n, int flags);
// *result = sum a[i] * b[i]
void dotpr(const float* a, long strideA, const float* b, long strideB, float* result, long n);
// d[i] = a[i] * b[i] + c[i] (complex)
void zvma(const SplitComplex& a, long strideA, const SplitComplex& b, long strideB, const SplitComplex& c, long strideC,
          const SplitComplex& d, long strideD, long n);
// *result = sum a[i]^2
void svesq(const float* a, long strideA, float* result, long n);
// c[i] = 0
void vclr(float* c, long strideC, long n);

} // namespace vtl::vdsp
