#include "osc/ShaperPill.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using vtl::osc::shaperPill;

TEST(ShaperPillTest, KnownValues)
{
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        int mode;
        float x, amount, expect;
    };
    const Case cases[] = {
        // Untouched: amount 0 or less, mode 0, modes outside 1..5.
        {1, 0.3f, 0.0f, 0.3f},
        {4, 0.3f, -1.0f, 0.3f},
        {0, 0.3f, 1.0f, 0.3f},
        {6, 0.3f, 1.0f, 0.3f},
        {-1, 0.3f, 1.0f, 0.3f},
        // Sine Shaper: fully mixed from amount 0.25; at amount 1 sin(2 pi x).
        {1, 1.0f / 3.0f, 1.0f, std::sin(2.0f * pi / 3.0f)},
        {1, 0.5f, 0.125f, 0.5f + (std::sin(pi * 0.5f * 0.6875f) - 0.5f) * 0.5f},
        // Rectify.
        {2, -0.5f, 1.0f, 0.0f},
        {2, -0.5f, 0.5f, -0.25f},
        {2, 0.8f, 1.0f, 0.6f},
        // Fold with gain 8 at amount 1.
        {3, 0.0f, 1.0f, 0.0f},
        {3, 0.125f, 1.0f, 1.0f},
        {3, 0.25f, 1.0f, 0.0f},
        {3, -0.125f, 1.0f, -1.0f},
        {3, 0.5f, 1.0f, 0.0f},
        {3, 0.25f, 1.0f / 7.0f, 0.5f},
        // Drive.
        {4, 1.0f, 1.0f, 1.0f},
        {4, 0.1f, 1.0f, std::tanh(1.5f) / std::tanh(15.0f)},
        {4, 0.1f, 2.0f, std::tanh(1.5f) / std::tanh(15.0f)}, // amount above 1 acts as 1
        // Crush: q = 2^(15 (1 - a)), halves away from zero.
        {5, 0.5f, 1.0f, 1.0f},
        {5, -0.5f, 1.0f, -1.0f},
        {5, 0.49f, 1.0f, 0.0f},
        {5, 0.3f, 14.0f / 15.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(shaperPill(c.mode, c.x, c.amount), c.expect, 1e-6) << c.mode << " " << c.x << " " << c.amount;
}

// Samples within -1..1 stay within -1..1 for every mode and amount (Crush
// within its half step), and huge inputs stay finite.
TEST(ShaperPillTest, Bounds)
{
    vtl::Rng rng(11);
    for (int k = 0; k < 20000; ++k) {
        const int mode = int(rng.below(6));
        const float x = rng.bipolar();
        const float a = rng.uniform() * 1.2f;
        const float y = shaperPill(mode, x, a);
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::abs(y), (mode == 5 ? 1.5f : 1.0f) + 1e-5f) << mode << " " << x << " " << a;
    }
    for (int mode = 1; mode <= 4; ++mode)
        for (float x : {1e6f, -1e6f, 1e30f})
            EXPECT_TRUE(std::isfinite(shaperPill(mode, x, 0.5f))) << mode << " " << x;
}
