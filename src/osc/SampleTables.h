#pragma once

namespace vtl::osc {

namespace smp {

// 4097 floats: entry i = sin(2π·i/4096) in double, stored as float; entry
// 4096 (sin 2π, a tiny negative number) is the interpolation guard. Built
// once on first call, thread-safe; call it from prepare so audio never
// builds it.
const float* sampleSineTable();

} // namespace smp

// The same table, under the name the acoustic engines use.
const float* sineTable();

} // namespace vtl::osc
