// The Convolution type: the built-in spaces or the user's response, through
// the zero-latency convolver, its diffusers and chorus.
#include "content/SampleData.h"
#include "fx/ReverbEffect.h"
#include "fx/ReverbIrs.h"

namespace vtl::fx::reverb {

void Reverb::controlConvolution(const Params& params, int character)
{
    const auto& k = smoother.smoothed;
    // Size factor 1 holds the diffusers at fixed delays, because knob 0 stretches the response for
    // this type.
    setDiffuserDelays(1.0f);
    scheduleConvolution(params, character);
    convUsed = true;
    // Squaring gives finer control near zero and tops out at 0.6: a knob at 0.7 blends 0.6 * 0.49
    // = 0.294.
    inputBlend = 0.6f * k[6] * k[6];
    outputBlend = 0.6f * k[7] * k[7];
}

void Reverb::scheduleConvolution(const Params& params, int character)
{
    const auto& k = smoother.smoothed;
    IrSource src;
    const SampleData* u = userIr;
    const bool userOk =
        u != nullptr && u->numFrames > 1 && !u->left.empty() && std::isfinite(u->sampleRate) && u->sampleRate > 0.0;
    if (userOk) {
        src.left = u->left.data();
        // The shorter of the declared and the stored length wins, so reads stay inside the vector.
        src.length = int(std::min(size_t(u->numFrames), u->left.size()));
        if (u->numChannels >= 2 && u->right.size() >= size_t(src.length))
            src.right = u->right.data();
        src.sampleRate = float(u->sampleRate);
    } else {
        const IrTable* t = builtinIr(character);
        src.left = t->left.data();
        src.right = t->right.data();
        src.length = int(t->left.size());
        src.sampleRate = t->sampleRate;
    }
    // Snapping to 48ths limits a smoothed knob sweep to 49 distinct stretches. Both branches below
    // meet at 1 for x = 0.5; the ends are 0.4 and 2.
    const float x = std::round(k[0] * 48.0f) / 48.0f;
    src.stretch = x < 0.5f ? 0.4f * std::pow(2.5f, 2.0f * x) : std::exp2(2.0f * (x - 0.5f));
    const float q = 2.0f * (std::round(k[1] * 48.0f) / 48.0f - 0.5f);
    // The sign tells the two halves of the knob apart: q = -1 gives 200, q = 0.5 gives -5.
    src.fade = q < 0.0f ? -200.0f * q : -10.0f * q;
    src.reverse = params.pill3;
    conv.schedule(src);
}

void Reverb::convolution(float iL, float iR, float dL, float dR, float& outL, float& outR) noexcept
{
    const float sr = sampleRate;
    const float c = 0.7071f * ((iL + inputBlend * (dL - iL)) + (iR + inputBlend * (dR - iR)));
    float cL, cR;
    conv.process(c, cL, cR);
    convUsed = true;
    // Left and right use different delay pairs, so their smears differ. The diffusers run even at
    // blend 0, which keeps their rings current for when the knob rises.
    const float fL = allpass(convDiffuser[1], allpass(convDiffuser[0], cL, 0.0037f * sr, 0.6f), 0.0023f * sr, 0.6f);
    const float fR = allpass(convDiffuser[3], allpass(convDiffuser[2], cR, 0.0041f * sr, 0.6f), 0.0029f * sr, 0.6f);
    outL = cL + outputBlend * (fL - cL);
    outR = cR + outputBlend * (fR - cR);
    if (modDepth > 0.0f) {
        const float o0 = modOffset[0].advance(), o1 = modOffset[1].advance();
        chorus[0].write(flush(outL));
        chorus[1].write(flush(outR));
        // The modulated read replaces the sample outright, with no dry part added.
        outL = chorus[0].cubic(std::clamp(o0 + 1.0f, 1.0f, float(chorus[0].mask - 2)));
        outR = chorus[1].cubic(std::clamp(o1 + 1.0f, 1.0f, float(chorus[1].mask - 2)));
    }
}

} // namespace vtl::fx::reverb
