/*
 * Checks the behaviour that cards share: when the refresh timer runs, how model changes reach the
 * card and its header callback, and what the defaults are. A small counting subclass records ticks
 * and changes, so that each can be compared with the visibility and model calls that caused it.
 * The group box painter is tested separately, by drawing into a transparent image and reading
 * single pixels back.
 */
#include "ui/cards/CardContent.h"

#include "ui/EditorFixture.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

// Overrides only what the tests need and leaves the mix and preset members alone, so that their
// default results can be read.
class CountingContent : public ui::cards::CardContent {
public:
    explicit CountingContent(ui::UiContext& c) : CardContent(c, ui::CardKind::Arp, 2, 0) {}
    juce::String title() const override { return "Counting"; }
    ui::cards::CardSize naturalSize() const override { return {300, 200}; }
    void tick() override { ++ticks; }
    void modelChanged() override { ++changes; }
    int ticks = 0;
    int changes = 0;
};

class CardContentTest : public EditorFixture {};

TEST_F(CardContentTest, TicksExactlyWhileVisibleWithAParent)
{
    auto& editor = open(false);
    CountingContent content(editor.context());
    EXPECT_FALSE(content.isTimerRunning()); // not started by the constructor
    content.setVisible(true);
    EXPECT_FALSE(content.isTimerRunning()); // no parent

    juce::Component parent; // neither visible nor on screen: only the own flag counts
    parent.addAndMakeVisible(content);
    EXPECT_TRUE(content.isTimerRunning());
    // 33 ms between ticks is about 30 per second.
    EXPECT_EQ(content.getTimerInterval(), 33);
    ASSERT_TRUE(pumpUntil([&] { return content.ticks >= 2; }));

    content.setVisible(false);
    EXPECT_FALSE(content.isTimerRunning());
    const int hidden = content.ticks;
    // Called by hand to stand for a callback already queued when the timer stopped. It must
    // neither tick nor start the timer again.
    content.timerCallback(); // a tick already on its way while hidden
    EXPECT_EQ(content.ticks, hidden);
    EXPECT_FALSE(content.isTimerRunning());

    content.setVisible(true);
    EXPECT_TRUE(content.isTimerRunning());
    parent.removeChildComponent(&content);
    EXPECT_FALSE(content.isTimerRunning());
    // addChildComponent leaves the visible flag as it is. The flag is still set from before, so
    // gaining a parent is enough to restart the timer.
    parent.addChildComponent(content);
    EXPECT_TRUE(content.isTimerRunning());
    content.timerCallback();
    EXPECT_GT(content.ticks, hidden);
}

TEST_F(CardContentTest, ListenerRoutingAndDefaults)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    CountingContent content(editor.context());
    int headers = 0;
    content.onModelChanged = [&] { ++headers; };

    // A parameter change repaints only; patch and preset changes also refresh the header.
    model.setValue(index("master_gain"), 0.2f, true, {});
    EXPECT_EQ(content.changes, 1);
    EXPECT_EQ(headers, 0);
    model.editPatch(
        "Edit", [](PatchData& d) { d.arp[0].current = 3; }, true);
    // Only a lower bound, as a patch edit may notify more than once. The count is therefore read
    // again before the exact check on presetChanged().
    EXPECT_GE(content.changes, 2);
    EXPECT_EQ(headers, 1);
    const int changes = content.changes;
    content.presetChanged();
    EXPECT_EQ(content.changes, changes + 1);
    EXPECT_EQ(headers, 2);

    EXPECT_EQ(content.mixParam(), -1);
    EXPECT_EQ(content.mixLabel(), "Mix");
    EXPECT_EQ(content.presetName(), "");
    // Moves the same object to another index and sub-index; its kind stays as constructed.
    content.retarget(3, 1);
    EXPECT_EQ(content.index, 3);
    EXPECT_EQ(content.subIndex, 1);
    EXPECT_EQ(content.kind, ui::CardKind::Arp);
}

TEST(CardGroupBox, EmptyTitleDrawsOnlyTheOutline)
{
    const juce::Rectangle<float> area(20, 30, 160, 100);
    auto draw = [&](const juce::String& title) {
        // The image starts fully transparent, so an alpha above zero means that paintGroup drew
        // there.
        juce::Image image(juce::Image::ARGB, 200, 150, true);
        juce::Graphics g(image);
        ui::cards::paintGroup(g, area, title);
        return image;
    };
    const auto titled = draw("Pitch");
    const auto plain = draw("");
    // Left edge of the outline, halfway down: drawn in both.
    EXPECT_GT(titled.getPixelAt(20, 80).getAlpha(), 0);
    EXPECT_GT(plain.getPixelAt(20, 80).getAlpha(), 0);
    // Inside the title's label on the top edge, clear of its text: the wash.
    const int width = int(std::ceil(ui::uiFont(14.5f, false).getStringWidthFloat("Pitch") + 26.0f));
    const int labelLeft = int(area.getCentreX()) - width / 2;
    EXPECT_EQ(titled.getPixelAt(labelLeft + 3, 22), ui::theme().accentWash);
    EXPECT_EQ(titled.getPixelAt(labelLeft - 3, 22).getAlpha(), 0);
    // Row 22 is 8 pixels above the outline's top edge at 30, where only a label could paint, so
    // without a title the whole row stays empty.
    for (int x = 0; x < 200; ++x)
        EXPECT_EQ(plain.getPixelAt(x, 22).getAlpha(), 0) << x;
}

} // namespace
} // namespace vtl::test
