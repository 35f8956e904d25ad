/*
 * Checks that oscCurrentCycle copies out the one wavetable frame that an oscillator's first knob
 * selects. The tests set parameters through the model, and the function reads them back through
 * the card context. Its result is compared with a table built here or with another oscillator's
 * cycle. Where there is nothing to read, it has to return false and leave the caller's vector
 * untouched.
 */
#include "ui/cards/OscCycle.h"

#include "factory/FactoryWavetables.h"
#include "osc/OscParams.h"
#include "ui/CardFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vtl::test {
namespace {

class OscCycleTest : public CardFixture {
protected:
    void set(int osc, const std::string& suffix, float v)
    {
        model().setValue(index(oscPrefix(osc) + suffix), v, true, {});
    }
};

TEST_F(OscCycleTest, ReadsTheFrameTheFirstKnobPicks)
{
    // A factory table of several frames, built independently of the editor's cache.
    int source = 0;
    std::shared_ptr<const WavetableData> table;
    // Stops at the first source with at least eight frames, enough for the cases below to name
    // separate frames in the middle and at both ends.
    for (; source < 40; ++source)
        if ((table = makeFactoryWavetable(source))->frameCount >= 8)
            break;
    ASSERT_TRUE(table != nullptr && table->frameCount >= 8);
    const int frames = table->frameCount;

    const int osc = 2;
    set(osc, "on", 1.0f);
    set(osc, "engine", 0.0f);
    set(osc, "source", float(source));
    struct Case {
        float k;
        int frame;
    };
    const float last = float(frames - 1);
    // The knob spans frames 0 to last and rounds to the nearest. With 8 frames, last is 7: 2.49 /
    // 7 gives frame 2, 2.51 / 7 gives 3, and 0.5 lands on 3.5, which rounds up to 4.
    const Case cases[] = {
        {0.0f, 0}, {1.0f, frames - 1}, {2.49f / last, 2}, {2.51f / last, 3}, {0.5f, int(std::lround(0.5 * last))},
    };
    for (const auto& c : cases) {
        set(osc, "k1", c.k);
        // Starts with old content, which has to be replaced, not appended to.
        std::vector<float> out{1.0f, 2.0f};
        ASSERT_TRUE(ui::cards::oscCurrentCycle(context(), osc, out)) << c.k;
        // Frames lie end to end in level 0, so frame 2 starts at 2 * kFrameSize.
        const auto first = table->levels[0].begin() + std::ptrdiff_t(c.frame) * WavetableData::kFrameSize;
        EXPECT_EQ(out, std::vector<float>(first, first + WavetableData::kFrameSize)) << c.k;
    }
}

TEST_F(OscCycleTest, AnotherEngineLeavesTheOutputAlone)
{
    set(0, "on", 1.0f);
    const std::vector<float> sentinel{0.25f, -0.5f, 0.75f};
    for (const float engine : {1.0f, 3.0f, 7.0f}) {
        set(0, "engine", engine);
        auto out = sentinel;
        EXPECT_FALSE(ui::cards::oscCurrentCycle(context(), 0, out)) << engine;
        EXPECT_EQ(out, sentinel);
    }
    // Back on the wavetable engine, an oscillator index out of range reads the nearest one.
    set(0, "engine", 0.0f);
    set(7, "on", 1.0f);
    // Indices are clamped: -3 has to read like oscillator 0 and 12 like oscillator 7.
    std::vector<float> low, high, first, lastOsc;
    EXPECT_TRUE(ui::cards::oscCurrentCycle(context(), -3, low));
    EXPECT_TRUE(ui::cards::oscCurrentCycle(context(), 0, first));
    EXPECT_TRUE(ui::cards::oscCurrentCycle(context(), 12, high));
    EXPECT_TRUE(ui::cards::oscCurrentCycle(context(), 7, lastOsc));
    EXPECT_EQ(low, first);
    EXPECT_EQ(high, lastOsc);
    EXPECT_EQ(first.size(), size_t(WavetableData::kFrameSize));

    ui::UiContext empty;
    auto out = sentinel;
    EXPECT_FALSE(ui::cards::oscCurrentCycle(empty, 0, out));
    EXPECT_EQ(out, sentinel);
}

} // namespace
} // namespace vtl::test
