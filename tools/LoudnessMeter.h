#pragma once

// Integrated loudness after ITU-R BS.1770 (K-weighting, gating), in LUFS.
namespace vtl::loudness {

// Very low for silence (no block passes the gate) and for no frames.
constexpr double kSilent = -200.0;

// `channels` holds numChannels planar pointers of `frames` samples; one
// channel is taken as mono, two as left and right.
double integrated(const float* const* channels, int numChannels, int frames, double sampleRate);

} // namespace vtl::loudness
