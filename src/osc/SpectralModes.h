#pragma once

namespace vtl::osc::spectral {

// Modes 0 "None" to 8 "Disperse".
constexpr int kNumModes = 9;
// Entries of the output spectra of apply: bins 0..1024.
constexpr int kNumBins = 1025;

// Name and tip of mode m clamped to 0..8. Constant data; any thread.
const char* modeName(int m);
const char* modeTip(int m);

// Cycles of the wave a rebuilt frame holds: 8 for mode 2 (its partials fall
// between the harmonics), 1 for every other mode.
int frameCycles(int m);

// Rebuilds a spectrum in mode m at amount a (limited to 0..1) from the
// magnitudes and phases of bins 1..bins (bins limited to 1023; bins below 1
// give silence). outRe and outIm (1025 entries each) are cleared and receive
// the new spectrum; scratch needs room for 1024 floats. baseFreq (Hz) places
// the harmonics for "Vocode". Mode 0 and unknown modes copy the spectrum.
// Pure apart from the outputs; allocates nothing. cosPhase and sinPhase, when
// given, hold std::cos and std::sin of phase, for the modes that keep phases.
void apply(int m, float amount, float baseFreq, const float* mag, const float* phase, int bins, float* outRe,
           float* outIm, float* scratch, const float* cosPhase = nullptr, const float* sinPhase = nullptr);

// Whether mode m leaves every bin's phase as it is (all but "Smear" and "Disperse").
constexpr bool keepsPhases(int m)
{
    return m != 4 && m != 8;
}

// The integer hash behind "Smear" and "Random Amps": a value in [0, 1).
float hash(unsigned v);

} // namespace vtl::osc::spectral
