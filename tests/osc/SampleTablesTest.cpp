#include "osc/SampleTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

using vtl::osc::sineTable;
using vtl::osc::smp::sampleSineTable;

TEST(SampleTables, SineTableMatchesDoubleSineWithItsGuard)
{
    const float* t = sampleSineTable();
    for (int i = 0; i <= 4096; ++i)
        ASSERT_EQ(t[i], float(std::sin(2.0 * std::numbers::pi * i / 4096.0))) << i;
    EXPECT_EQ(t[1024], 1.0f);
    EXPECT_NEAR(t[4096], -2.449e-16, 1e-19);
    EXPECT_EQ(sineTable(), t); // one table, two names
}

TEST(SampleTables, FirstUseFromTwoThreadsGivesOneTable)
{
    const float* a = nullptr;
    const float* b = nullptr;
    std::thread ta([&] { a = sampleSineTable(); });
    std::thread tb([&] { b = sineTable(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, b);
}
