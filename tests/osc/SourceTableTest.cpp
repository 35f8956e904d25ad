/*
 * Checks that a list of harmonic amplitudes becomes one cycle of summed sines, scaled to an RMS of
 * 0.35 whatever the amplitudes. One table object is rebuilt throughout, so each build must fully
 * replace the one before.
 */
#include "osc/SourceTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using vtl::osc::SourceTable;

namespace {

// Leaves out the last sample, which repeats the first and would otherwise count twice.
double rmsOf(const std::vector<float>& t)
{
    double s = 0.0;
    for (int i = 0; i < SourceTable::kSize; ++i)
        s += double(t[size_t(i)]) * t[size_t(i)];
    return std::sqrt(s / SourceTable::kSize);
}

} // namespace

TEST(SourceTable, HarmonicsBecomeANormalisedSumOfSines)
{
    SourceTable st;
    const float one = 1.0f;
    st.build(&one, 1, 48000.0, 100.0f); // before allocate: nothing
    EXPECT_TRUE(st.table.empty());

    st.allocate();
    ASSERT_EQ(st.table.size(), 2049u);
    st.build(&one, 1, 48000.0, 220.0f);
    EXPECT_NEAR(rmsOf(st.table), 0.35, 1e-5);
    // A sine's peak is its RMS times the root of 2, here about 0.495.
    for (int i = 0; i <= SourceTable::kSize; ++i)
        ASSERT_NEAR(st.table[size_t(i)], 0.35 * std::sqrt(2.0) * std::sin(2.0 * std::numbers::pi * i / 2048.0), 1e-5)
            << i;
    EXPECT_EQ(st.builtFor, 220.0f);

    // Five harmonics at 1 kHz and 48 kHz: 21 fit, so all five sound; at 9 kHz only two.
    const float amps[5] = {1.0f, -0.5f, 0.25f, 0.0f, 0.3f};
    for (float hz : {1000.0f, 9000.0f}) {
        st.build(amps, 5, 48000.0, hz);
        const int top = std::min(5, int(48000.0 * 0.45 / hz));
        std::vector<double> want(2048);
        double sq = 0.0;
        for (int n = 0; n < 2048; ++n) {
            for (int k = 1; k <= top; ++k)
                want[size_t(n)] += amps[k - 1] * std::sin(2.0 * std::numbers::pi * k * n / 2048.0);
            sq += want[size_t(n)] * want[size_t(n)];
        }
        // Normalises over only the harmonics that fit, so dropping some at 9 kHz leaves the level
        // unchanged.
        const double scale = 0.35 / std::sqrt(sq / 2048.0);
        for (int n = 0; n < 2048; ++n)
            ASSERT_NEAR(st.table[size_t(n)], scale * want[size_t(n)], 1e-5) << hz << " " << n;
        EXPECT_EQ(st.table[2048], st.table[0]);
    }

    // No harmonic below 0.45 * rate: silence.
    st.build(amps, 5, 48000.0, 30000.0f);
    // 21600 / 30000 truncates to 0 harmonics; the 9 kHz wave must be cleared, with no division by
    // a zero RMS.
    for (float v : st.table)
        ASSERT_EQ(v, 0.0f);
    st.build(amps, 0, 48000.0, 100.0f);
    for (float v : st.table)
        ASSERT_EQ(v, 0.0f);
}
