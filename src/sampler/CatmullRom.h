#pragma once

namespace vtl::chop {

// 4-point Catmull-Rom of p0..p3 at fraction t (t = 0 gives p1 exactly).
inline float catmullRom(float p0, float p1, float p2, float p3, float t) noexcept
{
    const float a = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = 0.5f * (p2 - p0);
    return ((a * t + b) * t + c) * t + p1;
}

} // namespace vtl::chop
