#include "content/WtFft.h"

namespace vtl::osc::wt {

vdsp::FftSetup fftSetup()
{
    static const vdsp::FftSetup setup = vdsp::createFftSetup(kFrameLog2);
    return setup;
}

void frameForward(const float* frame, float* re, float* im, float* workRe, float* workIm)
{
    const vdsp::SplitComplex split{workRe, workIm};
    vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(frame), 2, split, 1, kFrameSize / 2);
    vdsp::fftZrip(fftSetup(), split, kFrameLog2, vdsp::FftDirection::Forward);
    // The platform transform gives twice the DFT.
    re[0] = 0.5f * workRe[0];
    im[0] = 0.0f;
    re[kFrameSize / 2] = 0.5f * workIm[0];
    im[kFrameSize / 2] = 0.0f;
    for (int k = 1; k < kFrameSize / 2; ++k) {
        re[k] = 0.5f * workRe[k];
        im[k] = 0.5f * workIm[k];
    }
}

void frameInverse(const float* re, const float* im, float* frame)
{
    vdsp::fftRealInverse(fftSetup(), re, im, frame, kFrameLog2);
    const float scale = 1.0f / float(kFrameSize);
    vdsp::vsmul(frame, 1, &scale, frame, 1, kFrameSize);
}

} // namespace vtl::osc::wt
