#include "core/Rng.h"
#include "common/BuildPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

uint64_t hex64(const std::string& s)
{
    return std::strtoull(s.c_str(), nullptr, 16);
}

// Draws computed independently (tools/make_rng_fixture.py) for a few seeds,
// including one whose mixed state is 0, and for states set directly,
// including 0 and the fixed states the flow modules start from.
TEST(Rng, MatchesIndependentlyComputedDraws)
{
    std::ifstream file(std::string(vtl::paths::testDataDir()) + "/rng_draws.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int seeds = 0;
    int states = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string field;
        in >> field;
        SCOPED_TRACE(line);
        if (field == "state") {
            in >> field;
            vtl::Rng rng(12345); // whatever the generator held before
            rng.setState(hex64(field));
            for (int i = 0; i < 4; ++i) {
                in >> field;
                EXPECT_EQ(rng.next(), hex64(field));
            }
            for (int i = 0; i < 2; ++i) {
                in >> field;
                EXPECT_EQ(rng.uniform(), std::strtof(field.c_str(), nullptr));
            }
            ++states;
            continue;
        }
        vtl::Rng rng(hex64(field));
        for (int i = 0; i < 4; ++i) {
            in >> field;
            EXPECT_EQ(rng.next(), hex64(field));
        }
        for (int i = 0; i < 4; ++i) {
            in >> field;
            EXPECT_EQ(rng.uniform(), std::strtof(field.c_str(), nullptr));
        }
        for (int i = 0; i < 2; ++i) {
            in >> field;
            EXPECT_EQ(rng.below(1000), std::strtoull(field.c_str(), nullptr, 10));
        }
        in >> field;
        EXPECT_EQ(rng.child().next(), hex64(field));
        ++seeds;
    }
    EXPECT_EQ(seeds, 6);
    EXPECT_EQ(states, 6);
}

TEST(Rng, ZeroMixedStateBecomesOne)
{
    vtl::Rng rng(0x6778a64cc8dc5f0bull);
    vtl::Rng fromOne(0);
    // The state after seeding is one step from 1, never the absorbing 0.
    EXPECT_NE(rng.state(), 0u);
    uint64_t s = 1;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    EXPECT_EQ(rng.state(), s);
}

TEST(Rng, EveryDrawTakesOneStep)
{
    vtl::Rng a(7), b(7);
    a.uniform();
    a.bipolar();
    a.below(0);
    a.child();
    for (int i = 0; i < 4; ++i)
        b.next();
    EXPECT_EQ(a.state(), b.state());
}

TEST(Rng, DrawRanges)
{
    vtl::Rng rng(99);
    for (int i = 0; i < 10000; ++i) {
        const float u = rng.uniform();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        const float b = rng.bipolar();
        ASSERT_GE(b, -1.0f);
        ASSERT_LT(b, 1.0f);
        ASSERT_LT(rng.below(7), 7u);
    }
}

} // namespace

// A raw state is taken as it stands: the first output is one step from it.
TEST(Rng, WithStateStartsFromTheRawState)
{
    uint64_t x = 0x2CD3A9F07341691Cull;
    vtl::Rng rng = vtl::Rng::withState(x);
    EXPECT_EQ(rng.state(), x);
    for (int i = 0; i < 3; ++i) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        EXPECT_EQ(rng.next(), x * 0x2545F4914F6CDD1Dull);
    }
    EXPECT_EQ(vtl::Rng::withState(0).state(), 1u);
}
