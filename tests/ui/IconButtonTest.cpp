/*
 * Checks icon buttons in two ways. The paint tests set size and state directly and read pixels
 * from a rendered image. The editor test puts a button on the fixture's canvas and drives it with
 * simulated mouse input, so clicks, hover and the tip message pass through the real event path.
 */
#include "ui/controls/IconButton.h"

#include "ui/EditorFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/Tips.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using Icon = ui::IconButton::Icon;

TEST(IconButtonPaint, IconsUseTheCentredSquareOfTheShorterSide)
{
    // Text must stay the last icon, since it ends the loop; an icon added after it would go
    // untested.
    for (int i = 0; i <= int(Icon::Text); ++i) {
        SCOPED_TRACE(i);
        ui::IconButton button(Icon(i), {}, "Ab");
        button.setSize(40, 40);
        const auto square = inkBounds(render(button));
        ASSERT_FALSE(square.isEmpty());
        if (i == int(Icon::Text))
            continue; // text is fitted into the whole area, not the square
        button.setSize(100, 40);
        // The spare length is 100 - 40 = 60, and half of it, 30, goes before the square.
        EXPECT_EQ(inkBounds(render(button)), square.translated(30, 0));
        button.setSize(40, 100);
        EXPECT_EQ(inkBounds(render(button)), square.translated(0, 30));
    }
}

TEST(IconButtonPaint, DotIsARingUnlessOn)
{
    const auto& t = ui::theme();
    ui::IconButton dot(Icon::Dot);
    dot.setSize(50, 50);
    // s = 50, M = 11: disc (11, 11, 28, 28); ring inset by 1 more, 1.5 thick.
    dot.hovered = true;
    auto image = render(dot);
    EXPECT_EQ(image.getPixelAt(25, 25).getAlpha(), 0);
    EXPECT_TRUE(near(image.getPixelAt(12, 25), t.ink.withAlpha(juce::uint8(0x8c)), 40));
    // Alpha is forced to full so that only the colour is compared.
    EXPECT_FALSE(near(image.getPixelAt(12, 25).withAlpha(juce::uint8(0xff)), t.accentStrong, 10));
    dot.on = true;
    image = render(dot);
    EXPECT_EQ(image.getPixelAt(25, 25), t.accent);

    // Line icons take accentStrong when hovered or on, ink otherwise.
    ui::IconButton plus(Icon::Plus);
    plus.setSize(40, 40);
    EXPECT_EQ(render(plus).getPixelAt(20, 20), t.ink);
    plus.hovered = true;
    EXPECT_EQ(render(plus).getPixelAt(20, 20), t.accentStrong);
}

class IconButtonEditor : public EditorFixture {};

TEST_F(IconButtonEditor, ClickRunsOnlyOnAPlainRelease)
{
    auto& editor = open(false);
    ui::IconButton button(Icon::Close, "Close");
    EXPECT_EQ(ui::tipOf(button), "Close");
    EXPECT_FALSE(ui::IconButton(Icon::More).getProperties().contains(ui::kTipId));
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    editor.canvas().addAndMakeVisible(button);
    button.setBounds(300, 400, 28, 28);

    ui.click(button, {14, 14});
    EXPECT_EQ(clicks, 1);
    // Ctrl, right button and drag each end in a release over the button, yet the count must stay
    // at 1.
    ui.click(button, {14, 14}, juce::ModifierKeys::ctrlModifier);
    ui.click(button, {14, 14}, {}, juce::ModifierKeys::rightButtonModifier);
    ui.drag(button, {4, 4}, {24, 24});
    EXPECT_EQ(clicks, 1);
    ui.move(button, {14, 14});
    EXPECT_TRUE(button.hovered);
    EXPECT_EQ(editor.strip().message(), "Close");
    ui.move(editor.canvas(), {100, 700});
    EXPECT_FALSE(button.hovered);
    editor.canvas().removeChildComponent(&button);
}

} // namespace
} // namespace vtl::test
