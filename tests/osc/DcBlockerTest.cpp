#include "osc/DcBlocker.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtl::osc {
namespace {

// One channel of the blocker as a plain scalar recursion: the reference.
struct ScalarDcBlocker {
    float x = 0.0f, y = 0.0f;

    void process(float* s, int n, float R)
    {
        for (int i = 0; i < n; ++i) {
            const float out = s[i] - x + R * y;
            x = s[i];
            y = out;
            s[i] = out;
        }
        y = std::abs(y) < 1e-20f ? 0.0f : y;
    }
};

// The stereo blocker runs both channels side by side; each must give the
// bits two scalar blockers give, over runs of every length up to 37 (whole
// groups of four, a rest, both), a DC offset, a step and tiny values.
TEST(StereoDcBlocker, MatchesTwoScalarBlockersBitForBit)
{
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        StereoDcBlocker stereo;
        stereo.setRate(rate);
        ScalarDcBlocker l, r;
        Rng rng(7);
        int at = 0;
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n <= 37; ++n) {
                std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i, ++at) {
                    a[size_t(i)] = 0.3f + rng.uniform() - 0.5f + (at % 200 < 100 ? 0.5f : -0.5f);
                    b[size_t(i)] = round == 2 ? 1e-22f * rng.uniform() : -0.2f + 0.7f * rng.uniform();
                }
                std::vector<float> ra = a, rb = b;
                stereo.process(a.data(), b.data(), n);
                l.process(ra.data(), n, stereo.R);
                r.process(rb.data(), n, stereo.R);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(a[size_t(i)]), std::bit_cast<uint32_t>(ra[size_t(i)]))
                        << "left, run of " << n << ", sample " << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(b[size_t(i)]), std::bit_cast<uint32_t>(rb[size_t(i)]))
                        << "right, run of " << n << ", sample " << i;
                }
                ASSERT_EQ(std::bit_cast<uint32_t>(stereo.yl), std::bit_cast<uint32_t>(l.y));
                ASSERT_EQ(std::bit_cast<uint32_t>(stereo.yr), std::bit_cast<uint32_t>(r.y));
                ASSERT_EQ(std::bit_cast<uint32_t>(stereo.xl), std::bit_cast<uint32_t>(l.x));
                ASSERT_EQ(std::bit_cast<uint32_t>(stereo.xr), std::bit_cast<uint32_t>(r.x));
            }
        }
    }
}

} // namespace
} // namespace vtl::osc
