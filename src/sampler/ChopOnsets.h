#pragma once

#include <vector>

namespace vtl {
struct SampleData;
}

// The onset detector behind the chop analysis and the sizes it derives from a
// sample rate (already made safe by analysisRate).
namespace vtl::chop::onsets {

// The sample's rate, or 48 kHz when not finite and above 0; at most 384 kHz.
double analysisRate(const SampleData& sample);

// The mean of the first two channels where both hold data, else channel 0;
// frames outside a buffer, and values that are not finite, count as 0.
std::vector<float> monoMix(const SampleData& sample);

// Spectral flux of log-compressed 1024-point magnitudes (on the packed real
// FFT's scale of twice the DFT) every 256 samples; frame i is centred on
// sample 256 i and value 0 is 0. An empty input gives one value 0.
std::vector<float> onsetFunction(const std::vector<float>& mono);

// Window of the RMS envelope in frames.
int envelopeLength(double rate);
// Minimum gap between two onsets in frames.
int minimumGap(double rate, float sensitivity);
// How far above its local median an onset must stand (normalised units).
float thresholdOffset(float sensitivity);
// Onsets at or before this frame never become slice starts.
int startGuard(double rate);
// The longest autocorrelation lag of the tempo estimate, in hops.
int maximumLag(double rate, int count);
// Energy window of the quiet-point search in frames.
int quietWindow(double rate);
// Radius within which cut edits snap, in frames.
int cutRadius(double rate);

} // namespace vtl::chop::onsets
