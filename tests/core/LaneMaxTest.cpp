#include "core/LaneMax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace vtl {
namespace {

// The left-to-right std::max fold laneMax stands for, bit for bit, over
// values at or above zero with NaNs and infinities among them, at every
// length around the lane width and from every start.
TEST(LaneMaxTest, EqualsTheOrderedFold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* name;
        std::vector<float> pattern; // repeated to each length
    };
    for (const Case& c :
         {Case{"rising", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}}, Case{"falling", {0.9f, 0.5f, 0.25f}},
          Case{"NaN first", {nan, 0.3f, 0.1f}}, Case{"NaN last", {0.2f, 0.7f, nan}}, Case{"only NaN", {nan}},
          Case{"infinity among NaNs", {nan, inf, 0.5f, nan}}, Case{"zeros and a denormal", {0.0f, denormal, 0.0f}}}) {
        for (int n = 0; n <= 27; ++n) {
            std::vector<float> x(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                x[size_t(i)] = c.pattern[size_t(i) % c.pattern.size()];
            for (const float start : {0.0f, 0.35f, inf}) {
                float want = start;
                for (const float v : x)
                    want = std::max(want, v);
                const float got = laneMax(n, start, [&](int i) { return x[size_t(i)]; });
                EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
                    << c.name << ", n " << n << ", start " << start;
            }
        }
    }
}

} // namespace
} // namespace vtl
