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

void frameInverse(const float* re, const float* im, float* frame, float* workRe, float* workIm)
{
    workRe[0] = re[0];
    workIm[0] = re[kFrameSize / 2];
    for (int k = 1; k < kFrameSize / 2; ++k) {
        workRe[k] = re[k];
        workIm[k] = im[k];
    }
    const vdsp::SplitComplex split{workRe, workIm};
    vdsp::fftZrip(fftSetup(), split, kFrameLog2, vdsp::FftDirection::Inverse);
    vdsp::ztoc(split, 1, reinterpret_cast<vdsp::Complex*>(frame), 2, kFrameSize / 2);
    const float scale = 1.0f / float(kFrameSize);
    vdsp::vsmul(frame, 1, &scale, frame, 1, kFrameSize);
}

} // namespace vtl::osc::wt
