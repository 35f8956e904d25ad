#pragma once

#include "content/WtFft.h"
#include "core/Lanes.h"

#include <cstdint>
#include <cstring>

namespace vtl::osc::wt {

// The samples k - 1 .. k + 2 (cyclic) of a frame, in that order: one load
// unless the four wrap around the frame's end.
inline Lanes neighbours(const float* frame, int k)
{
    constexpr int mask = kFrameSize - 1;
    k &= mask;
    Lanes q;
    if (__builtin_expect(unsigned(k - 1) <= unsigned(kFrameSize - 4), 1)) {
        std::memcpy(&q, frame + k - 1, sizeof q);
    } else {
        q[0] = frame[(k - 1) & mask];
        q[1] = frame[k];
        q[2] = frame[(k + 1) & mask];
        q[3] = frame[(k + 2) & mask];
    }
    return q;
}

// neighbours of four reads, read j at k[j] (any int) of frame(j), as rows
// of q: one range check for the four, then one load each unless one of them
// wraps around its frame's end.
template <class Frame>
inline void neighbours4(const Frame& frame, LaneBits k, Lanes (&q)[4])
{
    k &= kFrameSize - 1;
    // A sign bit here: samples k - 1 .. k + 2 wrap around the frame's end.
    if (!anyLane(((k - 1) | (kFrameSize - 3 - k)) < 0)) {
        // As unsigned: the offsets need no sign extension.
        using Words = uint32_t __attribute__((vector_size(16)));
        const Words u = reinterpret_cast<Words>(k);
        for (int j = 0; j < 4; ++j)
            std::memcpy(&q[j], frame(j) + u[j] - 1, sizeof q[j]);
    } else {
        for (int j = 0; j < 4; ++j)
            q[j] = neighbours(frame(j), k[j]);
    }
}

// Catmull-Rom between x0 and x1 at u, four reads side by side.
inline Lanes catmullRom(Lanes xm1, Lanes x0, Lanes x1, Lanes x2, Lanes u)
{
    return x0
        + u
        * (0.5f * (x1 - xm1)
           + u * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 + u * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
}

} // namespace vtl::osc::wt
