/*
 * Checks a styled text editor and a search box by drawing them into images and by sending keys to
 * a live one. The drawing tests need no focus: they set a size, render, then compare pixels and
 * bounds with the theme's colours and with fixed numbers. The key test uses a fixture whose
 * callbacks record changes, escapes and returns. Because focus and notifications can arrive later
 * through the message loop, that test waits for each result before it sends the next key or reads
 * the counters.
 */
#include "plugin/ProcessorFixture.h"
#include "ui/PaintProbe.h"
#include "ui/UiHarness.h"
#include "ui/kit/TextFields.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {
namespace {

using ui::kit::SearchBox;

TEST(KitFields, StyleEditorColoursFontAndPlaceholder)
{
    const auto& t = ui::theme();
    const juce::Colour none = juce::Colours::transparentBlack;
    const struct {
        int id;
        juce::Colour filled, plain;
    } colours[] = {
        {juce::TextEditor::backgroundColourId, t.shade, none},
        {juce::TextEditor::textColourId, t.ink, t.ink},
        {juce::TextEditor::highlightColourId, t.accentWash, t.accentWash},
        {juce::TextEditor::highlightedTextColourId, t.accentStrong, t.accentStrong},
        {juce::TextEditor::outlineColourId, t.accent.withAlpha(juce::uint8(0x4c)), none},
        {juce::TextEditor::focusedOutlineColourId, t.accent, none},
        {juce::CaretComponent::caretColourId, t.accentStrong, t.accentStrong},
    };
    // Each mode gets a new editor, so no colour set for the filled look can carry over into the
    // plain one.
    for (const bool filled : {true, false}) {
        SCOPED_TRACE(filled ? "filled" : "plain");
        juce::TextEditor editor;
        editor.setSize(300, 40);
        editor.setText("Hello", false); // in the look's text colour, before styling
        editor.setTextToShowWhenEmpty("Find", juce::Colours::red);
        ui::kit::styleEditor(editor, 24, filled);
        for (const auto& c : colours)
            EXPECT_EQ(editor.findColour(c.id).getARGB(), (filled ? c.filled : c.plain).getARGB()) << c.id;
        EXPECT_EQ(editor.getTextToShowWhenEmpty(), "Find");
        EXPECT_FLOAT_EQ(editor.getFont().getHeight(), 24);

        // The text already there takes the new font and colour.
        const juce::Colour background = filled ? t.shade : t.base;
        // The plain editor has a transparent background, so its pixels mean something only over a
        // known ground. The backdrop supplies that, which is why t.base is the expected colour
        // there. It does not own the editor.
        Backdrop backdrop;
        backdrop.setSize(editor.getWidth(), editor.getHeight());
        backdrop.addAndMakeVisible(editor);
        auto image = render(backdrop);
        // The bounds shrink by 2 so that the outline is not counted as text. Both columns are
        // inclusive, hence the + 1 when the width is worked out below.
        const auto [first, last] = inkColumns(image, editor.getLocalBounds().reduced(2), awayFrom(background, 0x60));
        EXPECT_NEAR(last + 1 - first, ui::uiFont(24, false).getStringWidthFloat("Hello"), 4);
        // Letter edges are blended with the background, so the pixel farthest from it is taken as
        // the true text colour.
        expectRgbNear(farthest(image, {4, 4, 60, 32}, background), t.ink);

        // The placeholder, shown while empty, in ink at alpha 0x8C.
        editor.clear();
        image = render(backdrop);
        expectRgbNear(farthest(image, {4, 4, 60, 32}, background),
                      background.overlaidWith(t.ink.withAlpha(juce::uint8(0x8c))));
        // Column 200 lies well to the right of the short placeholder, so plain background must
        // show there.
        expectRgbNear(image.getPixelAt(200, 20), background);
    }
}

// The expected fields follow from a left margin of 40, a right margin of 12 and a height of min(h,
// 30) - 4, centred vertically. For 300 x 31 that gives 300 - 52 = 248 wide, 26 high and y = 5 / 2
// = 2. For 300 x 3 the height would be -1, which puts y at 4 / 2 = 2 before the height is clamped
// to 0.
TEST(KitFields, SearchFieldLayout)
{
    const struct {
        int width, height;
        juce::Rectangle<int> field; // widths below 0 are clamped by the framework
    } cases[] = {
        {300, 40, {40, 7, 248, 26}}, // height capped at 30 - 4
        {300, 29, {40, 2, 248, 25}}, {300, 31, {40, 2, 248, 26}}, {53, 30, {40, 2, 1, 26}},
        {52, 30, {40, 2, 0, 26}},    {45, 30, {43, 2, 0, 26}}, // moved right by (12 - 5) / 2
        {41, 30, {45, 2, 0, 26}},    {30, 24, {51, 2, 0, 20}},    {300, 3, {40, 2, 248, 0}},
    };
    for (const auto& c : cases) {
        SearchBox box("Search presets");
        box.setSize(c.width, c.height);
        EXPECT_EQ(box.editor.getBounds(), c.field) << c.width << " x " << c.height;
    }
}

TEST(KitFields, SearchBoxPaintsItsFieldAndPlaceholder)
{
    const auto& t = ui::theme();
    SearchBox box("Search presets");
    box.setSize(320, 40);
    const auto image = render(box);
    // The shade pill, the magnifier and the placeholder, both in ink at 0x8C.
    expectRgbNear(image.getPixelAt(300, 20), t.shade);
    // The colour check above says nothing about opacity, so alpha is tested separately: the pill
    // must cover whatever lies behind it.
    EXPECT_EQ(image.getPixelAt(300, 20).getAlpha(), 0xff);
    const auto dimInk = t.shade.overlaidWith(t.ink.withAlpha(juce::uint8(0x8c)));
    expectRgbNear(farthest(image, {13, 10, 18, 18}, t.shade), dimInk);
    const auto [first, last] = inkColumns(image, {4, 4, 40, 32}, awayFrom(t.shade, 0x40));
    // Both columns are inclusive, so the middle of the ink is (first + last + 1) / 2. The square
    // starts at 13 and is 18 wide, which puts its centre at 22.
    EXPECT_NEAR((first + last + 1) / 2.0f, 13 + 9, 2); // the magnifier's square
    expectRgbNear(farthest(image, box.editor.getBounds().withWidth(120), t.shade), dimInk);
    // Outside the pill's rounded corner nothing is drawn.
    EXPECT_EQ(image.getPixelAt(1, 1).getAlpha(), 0);
    EXPECT_EQ(box.editor.getTextToShowWhenEmpty(), "Search presets");
    // Restyling sets the editor's look again and must not lose the placeholder text on the way.
    box.restyle();
    EXPECT_EQ(box.editor.getTextToShowWhenEmpty(), "Search presets");
}

// Records what the search box reports. The callbacks capture this and write to the members below,
// so a test reads the counters instead of installing handlers of its own.
class KitSearch : public ::testing::Test {
protected:
    KitSearch()
    {
        box.setSize(320, 40);
        box.onChange = [this](const juce::String& s) { changes.push_back(s); };
        box.onEscape = [this] { ++escapes; };
        box.onReturn = [this] { ++returns; };
    }

    static bool press(SearchBox& b, const juce::KeyPress& k) { return UiDriver::key(b, k); }

    SearchBox box{"Search presets"};
    std::vector<juce::String> changes;
    int escapes = 0, returns = 0;
};

TEST_F(KitSearch, EscapeClearsThenLeavesAndReturnReports)
{
    // The box has to be on screen before its editor can take keyboard focus, and the focus may
    // arrive only after messages have been handled.
    ASSERT_TRUE(UiDriver::show(box));
    box.editor.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return box.editor.hasKeyboardFocus(false); }));
    const auto& t = ui::theme();
    // Focused: the outline in full accent (its outer part covers the top row).
    const auto edge = render(box).getPixelAt(160, 0);
    expectRgbNear(edge, t.accent);
    EXPECT_GT(edge.getAlpha(), 0x40);

    for (const char c : {'p', 'a', 'd'})
        EXPECT_TRUE(press(box, juce::KeyPress(c, {}, juce::juce_wchar(c))));
    // Waiting for the last entry to be "pad" works whether the three letters are reported one by
    // one or together.
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty() && changes.back() == "pad"; }));
    // Emptied here so that the comparison with a single empty string further down counts nothing
    // from the typing.
    changes.clear();

    EXPECT_TRUE(press(box, juce::KeyPress(juce::KeyPress::returnKey)));
    ASSERT_TRUE(pumpUntil([&] { return returns == 1; }));
    EXPECT_EQ(box.editor.getText(), "pad");

    // Escape with text: cleared, one change with the empty text, no escape.
    EXPECT_TRUE(press(box, juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(box.editor.getText(), "");
    // A second Escape: reported after anything the first one queued.
    EXPECT_TRUE(press(box, juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(pumpUntil([&] { return escapes == 1; }));
    // Checked only after the second Escape has been reported, so a late or repeated change from
    // the first one would show up as an extra entry.
    EXPECT_EQ(changes, std::vector<juce::String>{""});
    EXPECT_EQ(returns, 1);

    // Unfocused: the outline dims to accent at 0x4C.
    box.editor.giveAwayKeyboardFocus();
    // The limit 0x40 separates the two states: the same pixel had to be above it with focus and
    // must be below it, yet still visible, without.
    const auto dim = render(box).getPixelAt(160, 0);
    EXPECT_GT(dim.getAlpha(), 0);
    EXPECT_LT(dim.getAlpha(), 0x40);
}

TEST(KitFields, Gallery)
{
    Backdrop panel;
    // The margins are 16 on the outside and 8 between the boxes: 16 + 36 + 8 = 60 for the second
    // box, and 60 + 36 + 16 = 112 for the panel.
    panel.setSize(360, 112);
    SearchBox empty("Search presets"), filled("Search presets");
    filled.editor.setText("warm pad", false);
    empty.setBounds(16, 16, 328, 36);
    filled.setBounds(16, 60, 328, 36);
    panel.addAndMakeVisible(empty);
    panel.addAndMakeVisible(filled);
    EXPECT_TRUE(saveShot(panel, "kit", "search-box").existsAsFile());
}

} // namespace
} // namespace vtl::test
