/*
 * Converts single frames to spectra and back through one shared transform setup, scaled so that
 * the two directions undo each other.
 */
#include "content/WtFft.h"

namespace vtl::osc::wt {

vdsp::FftSetup fftSetup()
{
    static const vdsp::FftSetup setup = vdsp::createFftSetup(kFrameLog2);
    return setup;
}

void frameForward(const float* frame, float* re, float* im)
{
    vdsp::fftRealForward(fftSetup(), frame, re, im, kFrameLog2);
    // The platform transform gives twice the DFT.
    for (int k = 0; k <= kFrameSize / 2; ++k) {
        re[k] = 0.5f * re[k];
        im[k] = 0.5f * im[k];
    }
}

void frameInverse(const float* re, const float* im, float* frame)
{
    vdsp::fftRealInverse(fftSetup(), re, im, frame, kFrameLog2);
    // Removes the factor of 2048 that a forward and inverse pass would otherwise leave.
    const float scale = 1.0f / float(kFrameSize);
    vdsp::vsmul(frame, 1, &scale, frame, 1, kFrameSize);
}

} // namespace vtl::osc::wt
