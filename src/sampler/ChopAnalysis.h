#pragma once

#include "sampler/ChopData.h"

#include <cstdint>
#include <vector>

namespace vtl {
struct SampleData;
}

// Offline slicing, tempo and cut editing for the chop sampler. Every
// function allocates and runs off the audio thread; the analyses make and
// free their own FFT setup. A sample's rate counts as 48 kHz when it is not a
// finite number above 0 and at most as 384 kHz.
namespace vtl::chop {

// Slice starts at the strongest hits: 0 first, then up to maxSlices - 1 hit
// positions in time order. Hits within the first 20 ms are never starts.
// Sensitivity 0..1 (clamped) lowers the threshold and the minimum gap.
std::vector<int> detectTransients(const SampleData& sample, int maxSlices, float sensitivity);

// count (clamped to 1..64) equal slice starts.
std::vector<int> gridSlices(const SampleData& sample, int count);

// Tempo in BPM from the autocorrelation of the onset function, preferring a
// whole number of beats over the sample's length; 0 when there is none.
float estimateBpm(const SampleData& sample);

// The quietest frame within radius of position, on a 4-frame grid from the
// window's low end; distance breaks ties.
int snapToQuiet(const SampleData& sample, int position, int radius);

// Default slices from sorted, deduplicated starts (0 added in front), each
// ending where the next begins and the last at total; empty ones are left out.
std::vector<ChopSlice> slicesFromStarts(const std::vector<int>& starts, int total);

// Cut edits of one layer; cut i is the start of slice i (1..slices - 1).
// Positions snap to the quietest point within 10 ms.
void addCut(LayerData& layer, const SampleData& sample, int position);
void moveCut(LayerData& layer, const SampleData& sample, int index, int position);
void deleteCut(LayerData& layer, int index);

// Every slice's pitch becomes -k, 0 or +k semitones (k 7 for mode 0, 10 for
// mode 1, else 12), drawn from a generator seeded with seed.
void randomizePitch(LayerData& layer, int mode, uint64_t seed);

// Playback settings back to their defaults; start, end and key stay.
void resetChop(ChopSlice& slice);

} // namespace vtl::chop
