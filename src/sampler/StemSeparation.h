#pragma once

#include <memory>

namespace vtl {
struct SampleData;
}

namespace vtl::chop {

// Four stems of one sample that add up to it: drums, bass, melody, other.
struct Stems {
    std::shared_ptr<const SampleData> drums;
    std::shared_ptr<const SampleData> bass;
    std::shared_ptr<const SampleData> melody;
    std::shared_ptr<const SampleData> other;

    // "Drums", "Bass", "Melody" or "Other"; the index is clamped to 0..3.
    static const char* name(int index);
};

// Splits a sample by spectral masks (time and frequency medians, a low-band
// and a tonal-peak weight) in a 2048-point STFT at hop 512. Stems are stereo
// for sources of two or more channels, else mono, of the source's length.
// Offline only: allocates and makes its own FFT setup.
Stems separateStems(const SampleData& source);

} // namespace vtl::chop
