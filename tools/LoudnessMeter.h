#pragma once

// Integrated loudness after ITU-R BS.1770 (K-weighting, gating), in LUFS,
// and the sample and true peaks of the same audio.
namespace vtl::loudness {

// Very low for silence (no block passes the gate) and for no frames.
constexpr double kSilent = -200.0;

// The level of a whole stretch of audio.
struct Levels {
    double lufs = kSilent;         // integrated loudness
    double samplePeakDb = kSilent; // largest |sample| in dBFS
    double truePeakDb = kSilent;   // largest inter-sample peak (4x oversampled at 48 kHz) in dBTP
};

// `channels` holds numChannels planar pointers of `frames` samples; one
// channel is taken as mono, two as left and right.
double integrated(const float* const* channels, int numChannels, int frames, double sampleRate);
// All three levels in one pass; every field kSilent when the audio cannot be read.
Levels measure(const float* const* channels, int numChannels, int frames, double sampleRate);

// The true peak in dBTP of any number of planar channels, read finer than
// measure() does: the band-limited (ideal) reconstruction of the audio, with
// silence before and after it, at 8 points per sample, so that content up
// to the Nyquist frequency counts in full. kSilent for silence or no frames.
double oversampledPeakDb(const float* const* channels, int numChannels, int frames);

} // namespace vtl::loudness
