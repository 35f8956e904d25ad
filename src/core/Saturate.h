#pragma once

#include <cstdint>

namespace vtl {

// A double from a file truncated toward zero to u32, saturating: NaN and
// negative values give 0, values of 2^32 and above give 4294967295.
inline uint32_t saturateU32(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967296.0)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

} // namespace vtl
