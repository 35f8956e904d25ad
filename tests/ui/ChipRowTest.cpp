/*
 * Tests the chip row twice over: alone, for its geometry, hit areas and painting, and inside an
 * editor, for clicks and hover tips. Expected positions come from the centred layout, where chipX
 * gives a chip's left edge and chipAt maps a point back to a chip or to -1. In the editor a
 * hovered chip's tip goes to the message strip, but not while its card is popped out into a
 * window.
 */
#include "ui/controls/ChipRow.h"
#include "ui/cards/Card.h"

#include "ui/EditorFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

TEST(ChipRowLayout, ChipsAreCentredAndShareTheGaps)
{
    ui::ChipRow row({"1", "2", "3"});
    row.setSize(200, 24);
    // 3 x 24 + 2 x 6 = 84 wide, centred in 200.
    EXPECT_FLOAT_EQ(row.chipX(0), 58.0f);
    EXPECT_FLOAT_EQ(row.chipX(1), 88.0f);
    EXPECT_FLOAT_EQ(row.chipX(2), 118.0f);
    // A chip's area reaches half a gap, 3 px, past both its sides, with the left limit included
    // and the right one not: chip 0 takes 55 <= x < 85. Points above or below the row hit nothing.
    const struct {
        float x, y;
        int chip;
    } hits[] = {
        {54.9f, 10, -1}, {55.0f, 10, 0},  {84.0f, 10, 0},   {85.0f, 10, 1},      {114.9f, 10, 1},
        {115.0f, 10, 2}, {144.9f, 10, 2}, {145.0f, 10, -1}, {100.0f, -0.1f, -1}, {100.0f, 24.0f, -1},
    };
    for (const auto& h : hits)
        EXPECT_EQ(row.chipAt({h.x, h.y}), h.chip) << h.x << ", " << h.y;

    // Changing the sizes needs no new layout call, as chipX and chipAt follow at once. The chips
    // now start at 30, 80 and 130.
    row.chipWidth = 40.0f;
    row.gap = 10.0f;
    EXPECT_FLOAT_EQ(row.chipX(0), (200.0f - 140.0f) / 2.0f);
    EXPECT_EQ(row.chipAt({row.chipX(1) - 5.0f, 5}), 1);
    // The gap before chip 1 is split at x 75, so 74.9 still belongs to chip 0.
    EXPECT_EQ(row.chipAt({row.chipX(1) - 5.1f, 5}), 0);
}

TEST(ChipRowLayout, OnStatesColourTheChips)
{
    ui::ChipRow row({"A", "+", "C"});
    row.setSize(200, 24);
    row.on = {false, true, false};
    const auto& t = ui::theme();
    auto image = render(row);
    // A lit box is filled with the wash inside its outline, an unlit one is not.
    EXPECT_TRUE(near(image.getPixelAt(int(row.chipX(1)) + 3, 3), t.accentWash));
    EXPECT_EQ(image.getPixelAt(int(row.chipX(0)) + 3, 3).getAlpha(), 0);
    // The plus of the lit chip crosses its centre in ink.
    EXPECT_TRUE(near(image.getPixelAt(int(row.chipX(1)) + 12, 12), t.ink, 40));

    // `isOn` wins over `on`.
    row.isOn = [](int i) { return i == 0; };
    image = render(row);
    EXPECT_TRUE(near(image.getPixelAt(int(row.chipX(0)) + 3, 3), t.accentWash));
    EXPECT_FALSE(near(image.getPixelAt(int(row.chipX(1)) + 3, 3), t.accentWash));

    // Tabs: only the lit one is underlined in the accent.
    row.style = 1;
    image = render(row);
    // isOn is still set, so chip 0 is the lit one. Row 23 is the lowest of the 24 pixel rows.
    EXPECT_TRUE(near(image.getPixelAt(int(row.chipX(0)) + 5, 23), t.accent, 8));
    EXPECT_EQ(image.getPixelAt(int(row.chipX(2)) + 5, 23).getAlpha(), 0);
}

// A suite of its own, because googletest allows one fixture class per suite and the layout tests
// use none.
class ChipRowEditor : public EditorFixture {};

TEST_F(ChipRowEditor, ClicksPickAndTipsFollowTheHoveredChip)
{
    auto& editor = open(false);
    ui::ChipRow row({"1", "2", "3"});
    // Two tips for three chips: chip 1 has an empty one and chip 2 none, and both must clear the
    // strip.
    row.tips = {"First", ""};
    std::vector<int> picked, context;
    row.onPick = [&](int i) { picked.push_back(i); };
    row.onContext = [&](int i) { context.push_back(i); };
    editor.canvas().addAndMakeVisible(row);
    row.setBounds(300, 400, 200, 24);

    ui.click(row, {70, 12});
    ui.click(row, {100, 12});
    ui.click(row, {20, 12}); // left of every chip
    // With Ctrl held, the click goes to onContext and not to onPick.
    ui.click(row, {130, 12}, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(picked, std::vector<int>({0, 1}));
    EXPECT_EQ(context, std::vector<int>({2}));

    auto& strip = editor.strip();
    ui.move(row, {70, 12});
    EXPECT_EQ(row.hover, 0);
    EXPECT_EQ(strip.message(), "First");
    ui.move(row, {100, 12}); // an empty tip
    EXPECT_EQ(strip.message(), "");
    // Brings "First" back, so that the empty message afterwards proves the strip was cleared
    // again.
    ui.move(row, {70, 12});
    ui.move(row, {130, 12}); // no tip at all
    EXPECT_EQ(row.hover, 2);
    EXPECT_EQ(strip.message(), "");
    ui.move(editor.canvas(), {100, 700});
    EXPECT_EQ(row.hover, -1);
    editor.canvas().removeChildComponent(&row);
}

TEST_F(ChipRowEditor, NoTipInAPoppedOutCard)
{
    auto& editor = open(false);
    ui::Card card(editor.context(), "Chips");
    auto row = std::make_unique<ui::ChipRow>(std::vector<juce::String>{"1", "2"});
    // The pointer is moved into the card below, but the row itself stays where it is, so this
    // reference remains valid.
    auto& chips = *row;
    chips.tips = {"First", "Second"};
    card.body = std::move(row);
    card.addAndMakeVisible(*card.body);
    editor.canvas().addAndMakeVisible(card);
    card.setBounds(100, 200, 224, 100); // the body is 200 wide

    // Two chips take 54 px of the 200, so chip 0 starts at 73 and has its centre at 85.
    ui.move(chips, {85, 12});
    EXPECT_EQ(editor.strip().message(), "First");
    card.popOut();
    // The mouse moves need a window on screen, so the test waits until the row is showing in it.
    ASSERT_TRUE(pumpUntil([&] { return chips.isShowing(); }));
    // A marker text: any tip that reached the strip would overwrite it.
    editor.strip().setMessage("Before");
    ui.move(chips, {chips.chipX(0) + 12, 12}); // the window is wider than the card was
    ui.move(chips, {chips.chipX(1) + 12, 12});
    EXPECT_EQ(chips.hover, 1);
    EXPECT_EQ(chips.tipText(), "Second");
    EXPECT_EQ(editor.strip().message(), "Before");
    // Puts the body back into the card before the card leaves the canvas and is destroyed.
    card.dock();
    editor.canvas().removeChildComponent(&card);
}

} // namespace
} // namespace vtl::test
