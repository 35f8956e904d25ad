#pragma once

namespace vtl::osc::smp {

// How readInterp reads between samples.
enum Interp : int {
    kLoFi = 0,   // the sample at or before the position
    kLinear = 1, // a straight line between two samples
    kCubic = 2,  // Catmull-Rom through four samples
    kSinc = 3,   // the 16-tap windowed-sinc kernels
};

// The value of data (count samples) at the fractional frame x; any type other
// than 0, 1 and 3 reads Cubic. Taps before frame 0 or past the end read the
// edge samples; count <= 0 gives 0; a non-finite x reads frame 0. The sinc
// table must exist (warmTables) before the audio thread reads Sinc.
float readInterp(const float* data, int count, double x, int type);

} // namespace vtl::osc::smp
