#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <string>
#include <vector>

namespace vtl::test {

// A compact summary of a stereo render: per 20 ms window and channel the RMS
// level and the spectral centroid, plus each channel's peak over the whole
// length. Levels are in dBFS, floored at kFloorDb.
struct Fingerprint {
    static constexpr double kWindowSeconds = 0.02;
    static constexpr double kFloorDb = -120.0;

    double rate = 0.0;
    int window = 0; // frames per window
    std::array<double, 2> peakDb{kFloorDb, kFloorDb};
    std::vector<std::array<double, 2>> rmsDb;      // per window
    std::vector<std::array<double, 2>> centroidHz; // per window; 0 for a silent window

    int windows() const { return int(rmsDb.size()); }
};

// The fingerprint of the first two channels of `audio` (full windows only).
// The centroid is the magnitude-weighted mean frequency of the window's
// Hann-windowed spectrum.
Fingerprint fingerprintOf(const juce::AudioBuffer<float>& audio, double rate);

// Text form: a header, the peaks, then one line per window.
std::string fingerprintText(const Fingerprint& f);
// False when the text is not a complete fingerprint.
bool parseFingerprint(const std::string& text, Fingerprint& out);

// How far a render may stray from its golden fingerprint.
struct Tolerance {
    double rmsDb = 0.0;       // per window
    double centroidPct = 0.0; // per window, relative to the golden value
    double peakDb = 0.0;
    // Windows where both renders are below this level are silence; the
    // centroid is only compared where one of them is above `centroidDb`.
    double silentDb = -100.0;
    double centroidDb = -70.0;
};

// One measured difference between a render and its golden fingerprint.
struct Deviation {
    enum Measure { Rms, Centroid, Peak };
    Measure measure = Rms;
    int window = -1; // -1 for the peak
    int channel = 0;
    double value = 0.0;
    double golden = 0.0;
    double amount = 0.0;    // |difference| in the measure's unit (dB or %)
    double tolerance = 0.0; // in the same unit
};

struct Comparison {
    std::string layoutError;          // rate or window count differ: nothing else compared
    std::vector<Deviation> failures;  // beyond tolerance, in window order
    std::array<Deviation, 3> largest; // per measure, the largest deviation seen (amount -1: none compared)
};

Comparison compareFingerprints(const Fingerprint& render, const Fingerprint& golden, const Tolerance& tol);

// "RMS at window 37 (0.740 s), channel R: -23.4512 dB, golden -23.3998 dB,
// off by 0.0514 dB (tolerance 0.0200 dB)".
std::string describe(const Deviation& d, const Fingerprint& f);

} // namespace vtl::test
