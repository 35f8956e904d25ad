#pragma once

#include <array>

namespace vtl::osc::wt {

// 513 windowed-sinc kernels of 8 taps; kernel p interpolates at the fraction
// p / 512 past a sample, tap j weighting the sample at offset j - 3. Each
// kernel sums to 1.
using SincKernelTable = std::array<std::array<float, 8>, 513>;

// Built on first call (call it from prepare); read-only afterwards.
const SincKernelTable& sincKernels();

// A 2048-sample cyclic table read at position x in cycles (any real x wraps;
// a non-finite x reads position 0). Audio thread; never allocates once the
// kernels exist.
float readSinc(const float* table, float x);

// Two tables read at the same position with one kernel: a and b receive
// readSinc(tableA, x) and readSinc(tableB, x).
void readSinc2(const float* tableA, const float* tableB, float x, float& a, float& b);

} // namespace vtl::osc::wt
