#pragma once

namespace vtl::osc {

namespace smp {

// 4097 floats: entry i = sin(2π·i/4096) in double, stored as float; entry
// 4096 (sin 2π, a tiny negative number) is the interpolation guard. Built
// once on first call, thread-safe; call it from prepare so audio never
// builds it.
const float* sampleSineTable();

// Windowed-sinc read kernels: 512 rows of 16 taps, row-major (8192 floats).
// Row r is the kernel for the fraction t = r/511 (row 511 is t = 1); tap j
// weights the sample floor(x) - 7 + j. Taps are a sinc cut at 0.92 of
// Nyquist under a four-term Blackman-Harris window 16 taps wide, each row
// scaled to sum to 1. Built once on first call, thread-safe.
const float* sampleSincTable();

constexpr int kSincRows = 512;
constexpr int kSincTaps = 16;

// Builds both tables if not yet built. Message thread (engines' prepare).
void warmTables();

} // namespace smp

// The same table, under the name the acoustic engines use.
const float* sineTable();

} // namespace vtl::osc
