/*
 * Checks the window, strided and complex vector routines against values worked out by hand or from
 * the formula. Outputs with gaps are filled beforehand, so a write outside the requested elements
 * shows up too.
 */
#include "platform/Vdsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace vtl::vdsp;

TEST(VdspVector, HannWindowFlags)
{
    struct Case {
        int flags;
        double w;
        long written;
    };
    // An odd length pins the rounding of the half window: 5 of 9 samples, indices 0 to 4, so the
    // middle one is included.
    constexpr long n = 9;
    for (const Case c : {Case{HannDenorm, 0.5, n}, Case{HannNorm, 0.8165, n}, Case{HannDenorm | HalfWindow, 0.5, 5},
                         Case{HannNorm | HalfWindow, 0.8165, 5}}) {
        // The window is never negative, so -7 marks a sample that was not written.
        std::vector<float> w(n, -7.0f);
        hannWindow(w.data(), n, c.flags);
        for (long i = 0; i < n; ++i) {
            // The cosine divides by n, not n - 1, so the window is periodic: its last sample, at i
            // = 8, equals the one at i = 1 and not the zero at i = 0.
            if (i < c.written)
                EXPECT_NEAR(w[size_t(i)], c.w * (1.0 - std::cos(2.0 * M_PI * double(i) / n)), 1e-6) << c.flags;
            else
                EXPECT_EQ(w[size_t(i)], -7.0f) << "flags " << c.flags << " wrote past the half window";
        }
    }
}

TEST(VdspVector, StridedArithmetic)
{
    const std::vector<float> a{1, 2, 3, 4, 5, 6};
    const std::vector<float> b{2, -1, 0.5f, 4, 3, 0};
    float r = 0;
    dotpr(a.data(), 2, b.data(), 1, &r, 3); // 1*2 + 3*-1 + 5*0.5
    EXPECT_FLOAT_EQ(r, 1.5f);
    svesq(a.data(), 1, &r, 6);
    EXPECT_FLOAT_EQ(r, 91.0f);

    std::vector<float> c(6, 9.0f);
    const float s = -2.0f;
    // Only the destination has stride 2, so the 9s between the products must survive.
    vsmul(a.data(), 1, &s, c.data(), 2, 3);
    EXPECT_EQ(c, (std::vector<float>{-2, 9, -4, 9, -6, 9}));
    vclr(c.data(), 1, 4);
    EXPECT_EQ(c, (std::vector<float>{0, 0, 0, 0, -6, 9}));
}

TEST(VdspVector, ComplexMultiplyAddAndConversions)
{
    std::vector<float> ar{1, 2}, ai{1, -1}, br{3, 0}, bi{-2, 1}, cr{1, 1}, ci{0, 5}, dr(2), di(2);
    zvma({ar.data(), ai.data()}, 1, {br.data(), bi.data()}, 1, {cr.data(), ci.data()}, 1, {dr.data(), di.data()}, 1, 2);
    // (1+i)(3-2i) + 1 = 6+i ; (2-i)(i) + (1+5i) = 2+7i
    EXPECT_FLOAT_EQ(dr[0], 6);
    EXPECT_FLOAT_EQ(di[0], 1);
    EXPECT_FLOAT_EQ(dr[1], 2);
    EXPECT_FLOAT_EQ(di[1], 7);

    // Interleaved stride counts floats: stride 4 takes every other complex value.
    const std::vector<float> inter{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<float> re(2), im(2);
    ctoz(reinterpret_cast<const Complex*>(inter.data()), 4, {re.data(), im.data()}, 1, 2);
    EXPECT_EQ(re, (std::vector<float>{1, 5}));
    EXPECT_EQ(im, (std::vector<float>{2, 6}));
    std::vector<float> back(8, 0.0f);
    // Stride 4 writes floats 0, 1, 4 and 5 and leaves the others at their initial zero.
    ztoc({re.data(), im.data()}, 1, reinterpret_cast<Complex*>(back.data()), 4, 2);
    EXPECT_EQ(back, (std::vector<float>{1, 2, 0, 0, 5, 6, 0, 0}));
}

} // namespace
