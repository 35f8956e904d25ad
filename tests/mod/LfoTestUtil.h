/*
 * Builds curve points and compares point lists for the LFO tests; the helpers are inline so that
 * several test sources can include them.
 */
#pragma once

#include "mod/LfoCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::test {

inline mod::LfoPoint pt(float x, float y, float bend = 0.0f)
{
    mod::LfoPoint p;
    p.x = x;
    p.y = y;
    p.bend = bend;
    return p;
}

inline void expectPoints(const std::vector<mod::LfoPoint>& got, const std::vector<mod::LfoPoint>& want,
                         float tol = 1e-6f)
{
    // A size mismatch has to return here, since the loop indexes both lists by the length of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
        EXPECT_NEAR(got[i].bend, want[i].bend, tol) << i;
    }
}

// A raised cosine: 0 at x = 0, 1 at x = 0.5.
inline double raised(double x)
{
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * x);
}

} // namespace vtl::test
