/*
 * Checks the 16 parameters that addDeckParams() appends: first their place at the end of the full
 * registry, then their ranges, steps and defaults in a table that holds nothing else. Lookups go
 * from id to index to spec, so a moved or renamed parameter shows up here.
 */
#include "sampler/DeckParams.h"
#include "core/Params.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using vtl::ParamSpec;

TEST(DeckParamsTest, TheDeckAndTheCaptureSwitchCloseTheRegistry)
{
    const vtl::ParamTable& t = vtl::params();
    // Positions are counted back from this index: 15 deck parameters stand directly before it,
    // deck_rec first. A parameter appended after capture_on breaks the first check.
    const int capture = t.at("capture_on");
    EXPECT_EQ(capture, t.size() - 1);
    EXPECT_EQ(t.at("deck_rec"), capture - 15);
    EXPECT_EQ(vtl::firstParamWithPrefix(t, "deck_"), capture - 15);

    const std::vector<float> defs = t.defaults();
    EXPECT_EQ(defs[size_t(t.at("deck_rec"))], 0.0f);
    EXPECT_EQ(defs[size_t(t.at("deck_bars"))], 3.0f);
    EXPECT_EQ(defs[size_t(t.at("deck_ms"))], 1000.0f);
    EXPECT_EQ(defs[size_t(capture)], 1.0f);

    // Only the capture switch stays away from the host.
    EXPECT_FALSE(t.specs[size_t(capture)].hostVisible);
    for (int i = capture - 15; i < capture; ++i) {
        const ParamSpec& s = t.specs[size_t(i)];
        EXPECT_TRUE(s.id.starts_with("deck_")) << s.id;
        EXPECT_TRUE(s.name.starts_with("Deck ")) << s.name;
        EXPECT_TRUE(s.hostVisible) << s.id;
        EXPECT_FALSE(s.perVoice) << s.id;
    }

    // 1000 ms sits at the middle of the length control's travel.
    const ParamSpec& ms = t.specs[size_t(t.at("deck_ms"))];
    // At 1000 ms, (1000 - 10) / (60000 - 10) raised to the skew must give 0.5, so the skew is
    // about 0.169.
    const double skew = std::log(0.5) / std::log(990.0 / 59990.0);
    EXPECT_EQ(ms.skew, float(skew));
    EXPECT_NEAR(ms.toNorm(1000.0f), 0.5f, 1e-6f);
    EXPECT_EQ(ms.min, 10.0f);
    EXPECT_EQ(ms.max, 60000.0f);
}

TEST(DeckParamsTest, SwitchesAndChoicesHaveTheirSteps)
{
    vtl::ParamTable t;
    // The return value is the index of the last parameter added, 15 in a table that began empty.
    const int last = vtl::addDeckParams(t);
    ASSERT_EQ(t.size(), 16);
    EXPECT_EQ(last, 15);
    struct Row {
        const char* id;
        float max;
        float step;
        float def;
    };
    // Switches and lists move in steps of 1; the continuous controls carry a step of 0.
    const Row rows[] = {
        {"deck_overdub", 1.0f, 1.0f, 1.0f},     {"deck_bars", 6.0f, 1.0f, 3.0f},
        {"deck_unit", 1.0f, 1.0f, 0.0f},        {"deck_speedMode", 1.0f, 1.0f, 0.0f},
        {"deck_feedback", 100.0f, 0.0f, 85.0f}, {"deck_degrade", 100.0f, 0.0f, 30.0f},
        {"deck_speed", 3.0f, 0.0f, 1.0f},       {"deck_level", 200.0f, 0.0f, 100.0f},
        {"deck_metro", 1.0f, 1.0f, 1.0f},
    };
    for (const Row& r : rows) {
        const ParamSpec& s = t.specs[size_t(t.at(r.id))];
        EXPECT_EQ(s.max, r.max) << r.id;
        EXPECT_EQ(s.step, r.step) << r.id;
        EXPECT_EQ(s.def, r.def) << r.id;
    }
    EXPECT_EQ(t.specs[size_t(t.at("deck_speed"))].min, -3.0f);
    EXPECT_EQ(t.specs[size_t(t.at("deck_bars"))].choices.back(), "Free");
    EXPECT_EQ(t.specs[size_t(t.at("capture_on"))].name, "DAW Capture");
}
