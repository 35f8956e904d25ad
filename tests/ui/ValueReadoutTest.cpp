#include "ui/controls/ValueReadout.h"

#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class ValueReadoutTest : public CardFixture {};

TEST_F(ValueReadoutTest, BarFillsToTheValue)
{
    const auto& t = ui::theme();
    const int swing = index("arp1_swing");
    ui::ValueReadout readout(context(), swing);
    EXPECT_FALSE(readout.inlineLayout);
    EXPECT_FLOAT_EQ(readout.textSize, 16.0f);
    readout.showBar = true;
    readout.setSize(200, 42);
    // Text area 32 high; the bar 5 high from y = 32 + (10 - 5) / 2, over its track.
    for (float value : {25.0f, 70.0f}) {
        SCOPED_TRACE(value);
        model().applyValue(swing, value);
        const auto image = render(readout);
        const int edge = int(value / 100.0f * 200.0f);
        const auto filled = image.getPixelAt(edge - 4, 37);
        EXPECT_NEAR(filled.getAlpha(), 0xcc + 0x1f * 0x33 / 0xff, 3);
        EXPECT_TRUE(near(filled.withAlpha(juce::uint8(0xff)), t.accent, 12));
        EXPECT_TRUE(near(image.getPixelAt(edge + 4, 37), t.ink.withAlpha(juce::uint8(0x1f)), 4));
        EXPECT_EQ(image.getPixelAt(100, 40).getAlpha(), 0);
    }
    // Without the bar the text takes the whole height: nothing drawn low down.
    readout.showBar = false;
    EXPECT_EQ(render(readout).getPixelAt(20, 34).getAlpha(), 0);
}

} // namespace
} // namespace vtl::test
