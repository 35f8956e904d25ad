#pragma once

#include "content/WavetableData.h"
#include "platform/Vdsp.h"

namespace vtl::osc::wt {

constexpr int kFrameSize = WavetableData::kFrameSize;
constexpr int kFrameLog2 = 11;
constexpr int kFrameBins = kFrameSize / 2 + 1; // DFT bins 0..1024
static_assert(1 << kFrameLog2 == kFrameSize);

// The process-wide setup for 2048-point real transforms (log2 size 11), made
// on first call and never destroyed. Any thread may transform with it at once.
// The first call allocates: call it off the audio thread before audio starts.
vdsp::FftSetup fftSetup();

// Plain DFT of one 2048-sample frame, X[k] = sum x[j] e^(-2 pi i j k / 2048):
// re and im receive bins 0..1024 (1025 values each; im[0] and im[1024] are 0).
void frameForward(const float* frame, float* re, float* im);

// The inverse of frameForward: the frame whose DFT is re/im (bins 0..1024;
// the imaginary parts of bins 0 and 1024 are ignored).
void frameInverse(const float* re, const float* im, float* frame);

} // namespace vtl::osc::wt
