/*
 * Checks how a row of chips is laid out, painted and clicked. Expected positions are computed from
 * the width of the text in the same font and compared with the rectangles the chips store after
 * layout; those rectangles then tell the paint tests where to sample and the click test where to
 * aim. Layout depends on width, items, counts, the add callback and the read-only flag, so tests
 * set these before setItems or have the chips laid out again. The last test saves a picture of
 * three typical groups.
 */
#include "ui/PaintProbe.h"
#include "ui/UiHarness.h"
#include "ui/kit/Chips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace vtl::test {
namespace {

using ui::kit::Chips;

// Measures with the UI font, so the expected widths follow the font and are not fixed numbers.
float textWidth(const juce::String& s, float size = 14.0f)
{
    return ui::uiFont(size, false).getStringWidthFloat(s);
}

TEST(KitChips, CountsShowAfterTheLabelWhenPresentAndNotNegative)
{
    const auto& t = ui::theme();
    Chips chips;
    // Set before setItems, since the count is part of the measured width. The list is shorter than
    // the items: Pad has no entry and Lead has -1, and neither shows a number.
    chips.counts = {12, -1};
    chips.setSize(600, 28);
    chips.setItems({"Bass", "Lead", "Pad"}, {});
    ASSERT_EQ(chips.rects.size(), 3u);
    // The first chip is measured with two spaces and the number.
    EXPECT_FLOAT_EQ(chips.rects[0].getWidth(), textWidth("Bass  12") + 26);
    EXPECT_FLOAT_EQ(chips.rects[1].getWidth(), textWidth("Lead") + 26);
    EXPECT_FLOAT_EQ(chips.rects[2].getWidth(), textWidth("Pad") + 26);
    EXPECT_FLOAT_EQ(chips.rects[1].getX(), chips.rects[0].getRight() + 8);
    EXPECT_EQ(chips.selected, (std::vector<bool>{false, false, false}));

    const auto image = render(chips);
    // Chip 0: the label from 13 pixels in, in ink; the count after it, dimmer.
    const auto r0 = chips.rects[0];
    // Where the number starts: half a pixel for the outline, 13 px of padding, the label, then a
    // gap of 6.
    const int countX = int(std::ceil(r0.getX() + 0.5f + 13 + textWidth("Bass") + 6));
    // This area ends at countX - 2 and the next starts at countX - 1. They must not overlap, or
    // the opaque label would hide the dimmer count from densest().
    const auto labelArea = juce::Rectangle<int>(int(r0.getX()) + 2, 3, countX - 4 - int(r0.getX()), 22);
    const auto countArea = juce::Rectangle<int>(countX - 1, 3, int(r0.getRight()) - 8 - countX + 2, 22);
    const auto label = densest(image, labelArea);
    EXPECT_EQ(label.getAlpha(), 0xff);
    expectRgbNear(label, t.ink);
    const auto count = densest(image, countArea);
    EXPECT_NEAR(count.getAlpha(), 0x8c, 2);
    expectRgbNear(count, t.ink);
    // The threshold 0x60 is below the count's 0x8c, so both texts are found, but above the 0x40 of
    // an unselected chip's outline.
    const auto [first0, last0] = inkColumns(image, labelArea.getUnion(countArea), opaqueAbove(0x60));
    EXPECT_NEAR(first0, r0.getX() + 13.5f, 2);
    EXPECT_NEAR(last0, countX + textWidth("12"), 3);
    // Chips 1 and 2: the label alone, centred.
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        const auto r = chips.rects[i];
        const auto [first, last] = inkColumns(image, r.reduced(2, 3).getSmallestIntegerContainer(), opaqueAbove(0x60));
        // Columns are inclusive, hence the + 1: ink in columns 10 to 19 is 10 wide and centred on
        // 15.
        EXPECT_NEAR((first + last + 1) / 2.0f, r.getCentreX(), 1.5f);
        EXPECT_NEAR(last + 1 - first, textWidth(chips.items[i]), 2.5f);
        EXPECT_EQ(densest(image, r.reduced(2, 3).getSmallestIntegerContainer()).getAlpha(), 0xff);
    }
}

TEST(KitChips, LayoutWrapsAndHeightForMatchesIt)
{
    Chips probe;
    const float w0 = textWidth("Bass") + 26, w1 = textWidth("Lead") + 26, w2 = textWidth("Pad") + 26,
                plus = textWidth("+") + 26;
    // The smallest whole width that holds two chips; one pixel less must wrap the second.
    const int two = int(std::ceil(w0 + 8 + w1));
    const int three = int(std::ceil(w0 + 8 + w1 + 8 + w2));
    // Heights are rows plus the gaps between them: two rows give 28 + 8 + 28 = 64, three give 100
    // and four 136. With fractional chips, 2 * 20.25 + 3 = 43.5 is rounded up to 44.
    const struct {
        const char* label;
        int width;
        bool add;
        bool readOnly;
        float chipHeight;
        float gap;
        std::vector<int> rows; // row of each laid-out chip
        int height;
    } cases[] = {
        {"one row", 1000, false, false, 28, 8, {0, 0, 0}, 28},
        {"two fit, the third wraps", two, false, false, 28, 8, {0, 0, 1}, 64},
        {"one pixel short of two", two - 1, false, false, 28, 8, {0, 1, 1}, 64},
        {"width 0: a row each", 0, false, false, 28, 8, {0, 1, 2}, 100},
        {"width 0 with the plus chip", 0, true, false, 28, 8, {0, 1, 2, 3}, 136},
        {"the plus chip wraps", three, true, false, 28, 8, {0, 0, 0, 1}, 64},
        {"read-only drops the plus chip", three, true, true, 28, 8, {0, 0, 0}, 28},
        {"rounded up to whole pixels", two, false, false, 20.25f, 3, {0, 0, 1}, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Chips chips;
        chips.chipHeight = c.chipHeight;
        chips.gap = c.gap;
        chips.readOnly = c.readOnly;
        // The plus chip exists only while onAdd is set, so this has to come before the layout.
        if (c.add)
            chips.onAdd = [] {};
        // The height of 10 is less than any layout here needs, which shows that rows depend on the
        // width alone.
        chips.setSize(c.width, 10);
        chips.setItems({"Bass", "Lead", "Pad"}, {true});
        EXPECT_EQ(chips.heightFor(c.width), c.height);
        ASSERT_EQ(chips.rects.size(), c.rows.size());
        const float widths[] = {w0, w1, w2, plus};
        // Follows the left edge expected for each chip and goes back to 0 whenever the row
        // changes.
        float x = 0;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0 && c.rows[i] != c.rows[i - 1])
                x = 0;
            const auto r = chips.rects[i];
            EXPECT_FLOAT_EQ(r.getX(), x);
            EXPECT_FLOAT_EQ(r.getY(), float(c.rows[i]) * (c.chipHeight + c.gap));
            EXPECT_FLOAT_EQ(r.getWidth(), std::min(float(c.width), widths[i])); // cut to the width
            EXPECT_FLOAT_EQ(r.getHeight(), c.chipHeight);
            x += widths[i] + c.gap;
        }
    }
    // With no chips the height is still that of one row.
    EXPECT_EQ(probe.heightFor(300), 28); // no chips
}

TEST(KitChips, ReadOnlyHidesThePlusChipAndDimsTheChips)
{
    const auto& t = ui::theme();
    Chips chips;
    chips.onAdd = [] {};
    chips.setSize(400, 28);
    chips.setItems({"Bass", "Lead"}, {false, true});
    ASSERT_EQ(chips.rects.size(), 3u);
    // Kept from the first layout, because the rectangle is gone once read-only drops the plus
    // chip.
    const auto plus = chips.rects[2].getSmallestIntegerContainer();
    const auto offChip = chips.rects[0];
    const juce::Point<int> topEdge(int(offChip.getCentreX()), 0);

    auto image = render(chips);
    // The area is reduced to leave out the chip's outline, so only the plus sign is measured.
    const auto glyph = densest(image, plus.reduced(8, 6));
    EXPECT_GT(glyph.getAlpha(), 0xc0);
    expectRgbNear(glyph, t.ink);
    EXPECT_NEAR(image.getPixelAt(topEdge.x, topEdge.y).getAlpha(), 0x40, 2);
    EXPECT_EQ(densest(image, offChip.reduced(4).getSmallestIntegerContainer()).getAlpha(), 0xff);
    // The chip that is on: wash inside, accent outline, strong text.
    const auto on = chips.rects[1];
    // Five pixels in is past the outline but before the label, which starts about 13 px in.
    expectRgbNear(image.getPixelAt(int(on.getX()) + 5, 14), t.accentWash);
    EXPECT_EQ(image.getPixelAt(int(on.getCentreX()), 0).getARGB(), t.accent.getARGB());

    // Changed after layout: the next paint finds the chip count stale and lays out again.
    chips.readOnly = true;
    image = render(chips);
    EXPECT_EQ(chips.rects.size(), 2u);
    EXPECT_EQ(densest(image, plus).getAlpha(), 0);
    EXPECT_NEAR(image.getPixelAt(topEdge.x, topEdge.y).getAlpha(), 0x24, 2);
    const auto dimText = densest(image, offChip.reduced(4).getSmallestIntegerContainer());
    EXPECT_NEAR(dimText.getAlpha(), 0x8c, 2);
    expectRgbNear(dimText, t.ink);
    // At width 0 each chip takes a row. Two rows give 64; a plus chip still counted would make it
    // 100.
    EXPECT_EQ(chips.heightFor(0), 28 + 8 + 28);
}

// What the chips reported during one gesture.
struct Calls {
    // The chip's index and its new state.
    std::vector<std::pair<int, bool>> toggles;
    std::vector<int> contexts;
    int adds = 0;
};

enum class Gesture { click, right, ctrl, drag };

TEST(KitChips, ClicksToggleAddAndOpenMenus)
{
    // One component serves every case, so the loop must set all flags, callbacks and items again
    // each time.
    Chips chips;
    chips.setSize(400, 70);
    ASSERT_TRUE(UiDriver::show(chips));
    UiDriver ui;
    // Negative, so that they cannot be mistaken for a chip's index.
    constexpr int kPlus = -1, kNowhere = -2;
    const struct {
        const char* label;
        bool multi;
        bool readOnly;
        std::vector<bool> before;
        Gesture gesture;
        int target;
        std::vector<bool> after;
        std::vector<std::pair<int, bool>> toggles;
        std::vector<int> contexts;
        int adds;
    } cases[] = {
        {"single: on turns the others off",
         false,
         false,
         {false, false, true},
         Gesture::click,
         0,
         {true, false, false},
         {{0, true}},
         {},
         0},
        {"single: a second click leaves none on",
         false,
         false,
         {true, false, false},
         Gesture::click,
         0,
         {false, false, false},
         {{0, false}},
         {},
         0},
        {"multi: chips toggle independently",
         true,
         false,
         {true, false, true},
         Gesture::click,
         1,
         {true, true, true},
         {{1, true}},
         {},
         0},
        {"multi: off again",
         true,
         false,
         {true, true, false},
         Gesture::click,
         0,
         {false, true, false},
         {{0, false}},
         {},
         0},
        {"a drag is no click", true, false, {false, false, false}, Gesture::drag, 1, {false, false, false}, {}, {}, 0},
        {"right-click opens the menu",
         true,
         false,
         {false, true, false},
         Gesture::right,
         1,
         {false, true, false},
         {},
         {1},
         0},
        {"ctrl-click opens the menu",
         false,
         false,
         {false, false, false},
         Gesture::ctrl,
         2,
         {false, false, false},
         {},
         {2},
         0},
        {"read-only ignores clicks",
         true,
         true,
         {true, false, false},
         Gesture::click,
         0,
         {true, false, false},
         {},
         {},
         0},
        {"read-only still opens menus",
         true,
         true,
         {false, false, false},
         Gesture::right,
         2,
         {false, false, false},
         {},
         {2},
         0},
        {"plus adds", true, false, {false, false, false}, Gesture::click, kPlus, {false, false, false}, {}, {}, 1},
        {"right-click on plus adds",
         true,
         false,
         {false, false, false},
         Gesture::right,
         kPlus,
         {false, false, false},
         {},
         {},
         1},
        {"read-only: nothing where plus was",
         true,
         true,
         {false, false, false},
         Gesture::click,
         kPlus,
         {false, false, false},
         {},
         {},
         0},
        {"outside every chip",
         true,
         false,
         {false, false, false},
         Gesture::click,
         kNowhere,
         {false, false, false},
         {},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Calls calls;
        chips.multiSelect = c.multi;
        // Off at first, even in read-only cases, so that the layout includes the plus chip and its
        // place can be noted. The real flag follows, and resized() lays the chips out again.
        chips.readOnly = false;
        chips.onToggle = [&](int i, bool on) { calls.toggles.emplace_back(i, on); };
        chips.onContext = [&](int i, const juce::MouseEvent&) { calls.contexts.push_back(i); };
        chips.onAdd = [&] { ++calls.adds; };
        chips.setItems({"Bass", "Lead", "Pad"}, c.before);
        ASSERT_EQ(chips.rects.size(), 4u);
        const auto plus = chips.rects[3];
        chips.readOnly = c.readOnly;
        chips.resized();
        // The kNowhere area is in the bottom right corner: inside the 400 x 70 component, so the
        // click arrives, but on no chip.
        const auto area = c.target == kPlus ? plus
            : c.target == kNowhere          ? juce::Rectangle<float>(390, 60, 4, 4)
                                            : chips.rects[size_t(c.target)];
        const auto at = area.getCentre();
        switch (c.gesture) {
        case Gesture::click: ui.click(chips, at); break;
        case Gesture::right: ui.click(chips, at, {}, juce::ModifierKeys::rightButtonModifier); break;
        case Gesture::ctrl: ui.click(chips, at, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)); break;
        // Travels 12 px across the centre and ends on the same chip, so the movement is what rules
        // out a click.
        case Gesture::drag: ui.drag(chips, at.translated(-6, 0), at.translated(6, 0)); break;
        }
        EXPECT_EQ(chips.selected, c.after);
        // In single mode, turning chip 0 on also clears chip 2, but only {0, true} is reported;
        // the chip switched off gets no call of its own.
        EXPECT_EQ(calls.toggles, c.toggles);
        EXPECT_EQ(calls.contexts, c.contexts);
        EXPECT_EQ(calls.adds, c.adds);
    }
}

TEST(KitChips, Gallery)
{
    Backdrop panel;
    panel.setSize(520, 300);
    Chips counted, wrapped, readOnly;
    counted.counts = {12, 3, 0, -1};
    counted.onAdd = [] {};
    counted.setItems({"Bass", "Lead", "Pad", "Keys"}, {false, false, true, false});
    wrapped.onAdd = [] {};
    wrapped.setItems({"Warm", "Bright", "Dark", "Evolving", "Plucky", "Wide", "Mono", "Glassy"},
                     {false, true, false, false, true, false, false, false});
    readOnly.readOnly = true;
    readOnly.onAdd = [] {};
    readOnly.counts = {4};
    readOnly.setItems({"Factory", "User"}, {true, false});
    int y = 16;
    for (Chips* c : {&counted, &wrapped, &readOnly}) {
        // 488 is the panel's 520 less a margin of 16 on both sides; 300 is narrow enough to make
        // the chips wrap. The height is asked for at that same width before the bounds are set.
        const int width = c == &wrapped ? 300 : 488;
        c->setBounds(16, y, width, c->heightFor(width));
        panel.addAndMakeVisible(*c);
        y = c->getBottom() + 24;
    }
    // One row is 28 high and two are 64, so more than 56 proves that wrapping took place.
    EXPECT_GT(wrapped.getHeight(), 28 * 2);
    EXPECT_TRUE(saveShot(panel, "kit", "chips").existsAsFile());
}

} // namespace
} // namespace vtl::test
