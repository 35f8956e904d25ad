/*
 * Exercises the sheets and the inline text entry that a preset browser puts over its content. The
 * fixture's prompt() builds a sheet, hands it to the browser and returns a reference, and the
 * tests then drive it with keys and clicks. Closing has two stages: the sheet hides at once and is
 * deleted later from the message queue, so visibility is checked first and the queue is pumped
 * before the sheet is expected to be gone. SafePointer watches for that deletion, because a plain
 * reference dangles after it.
 */
#include "ui/PresetBrowserFixture.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using ui::presetui::InlineEntry;
using ui::presetui::PromptSheet;
using ui::presetui::Sheet;

// The browser owns what prompt() shows, so the returned reference is good only until the closed
// sheet is deleted from the queue or another sheet replaces it. A maxLength of 0 makes the prompt
// a confirmation with no visible text field.
class PresetSheets : public PresetBrowserFixture {
protected:
    // Shows a prompt sheet in the browser; `submits` collects what it was given.
    PromptSheet& prompt(int maxLength, std::function<juce::String(juce::String)> submit)
    {
        auto sheet = std::make_unique<PromptSheet>(editor_->context(), "Rename", "New name", "Old", maxLength, "OK",
                                                   std::move(submit));
        // Taken before the move, which leaves the unique_ptr empty.
        auto& ref = *sheet;
        browser().showSheet(std::move(sheet));
        return ref;
    }

    // Runs the queue for 20 ms without waiting for a condition, so that posted work gets its turn
    // where a test has to show that it changes nothing.
    void drain() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }
    bool gone()
    {
        return pumpUntil([&] { return browser().sheet() == nullptr; });
    }
};

TEST(SheetGeometry, CardShrinksToTheHostAndContentFollows)
{
    // The card is centred with at least 20 clear on each side: (1400 - 520) / 2 = 440, while a
    // host 300 wide leaves 300 - 40 = 260. Odd remainders round down, as 601 - 520 = 81 gives 40.
    // The content starts 28 in from the sides and 68 below the card's top and ends 24 above its
    // bottom, so a height of 250 leaves 158. A card 92 high leaves 0, and one 80 high also gives 0
    // rather than -12.
    const struct {
        int w, h, reqW, reqH;
        juce::Rectangle<int> card, content;
    } cases[] = {
        {1400, 1034, 520, 250, {440, 392, 520, 250}, {468, 460, 464, 158}},
        {300, 132, 520, 210, {20, 20, 260, 92}, {48, 88, 204, 0}},
        {300, 120, 520, 210, {20, 20, 260, 80}, {48, 88, 204, 0}},
        {601, 301, 520, 210, {40, 45, 520, 210}, {68, 113, 464, 118}},
    };
    // There is no fixture here to start JUCE, and it has to stay up for as long as the sheets made
    // in the loop.
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& c : cases) {
        ui::UiContext context;
        Sheet sheet(context, "T", c.reqW, c.reqH);
        sheet.setSize(c.w, c.h);
        EXPECT_EQ(sheet.card(), c.card) << c.w << "x" << c.h;
        EXPECT_EQ(sheet.content(), c.content) << c.w << "x" << c.h;
    }
}

TEST_F(PresetSheets, TextSheetKeepsTypedTextOnErrorAndClosesOnSuccess)
{
    openBrowser();
    showOverlay();
    juce::StringArray given;
    // The callback captures this by reference, so changing it later changes the outcome: a
    // non-empty answer is shown as the error, an empty one closes the sheet.
    juce::String answer = "Name taken";
    auto& sheet = prompt(12, [&](juce::String text) {
        given.add(text);
        return answer;
    });
    juce::Component::SafePointer<Sheet> alive(&sheet);
    EXPECT_EQ(sheet.getParentComponent(), &editor_->canvas());
    EXPECT_EQ(sheet.getBounds(), juce::Rectangle<int>(0, 76, 1400, 1034));
    EXPECT_EQ(sheet.card().getHeight(), 250);
    ASSERT_TRUE(pumpUntil([&] { return sheet.field.hasKeyboardFocus(false); }));
    for (const char c : juce::String("Bright pad long"))
        UiDriver::key(*editor_, juce::KeyPress(c, {}, juce::juce_wchar(c)));
    EXPECT_EQ(sheet.field.getText(), "Bright pad l"); // cut at the maximum length
    // The field reports Return through the message queue.
    UiDriver::key(*editor_, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return !given.isEmpty(); }));
    EXPECT_EQ(given, juce::StringArray("Bright pad l"));
    EXPECT_EQ(sheet.error, "Name taken");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.field.getText(), "Bright pad l");
    EXPECT_TRUE(saveShot(editor_->canvas(), "rail", "text-sheet-error").existsAsFile());

    // The dimmed backdrop outside the card.
    const auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f);
    // The card begins at x 440, so this pixel shows the backdrop alone. The snapshot holds only
    // the sheet, so the backdrop's own alpha can be read from it.
    const auto backdrop = image.getPixelAt(10, 10);
    const auto base = ui::theme().base;
    EXPECT_NEAR(backdrop.getAlpha(), 0xb8, 2);
    EXPECT_NEAR(backdrop.getRed(), base.getRed(), 3);
    EXPECT_NEAR(backdrop.getGreen(), base.getGreen(), 3);
    EXPECT_NEAR(backdrop.getBlue(), base.getBlue(), 3);

    answer = {};
    sheet.acceptButton.onClick();
    EXPECT_EQ(given.size(), 2);
    // The sheet hides within the click handler but is not deleted there, since that would destroy
    // the button whose callback is still running.
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_NE(alive.getComponent(), nullptr); // destroyed from the queue, not at once
    EXPECT_TRUE(gone());
    EXPECT_EQ(alive.getComponent(), nullptr);
}

TEST_F(PresetSheets, ConfirmationPassesAnEmptyTextAndShowsItsError)
{
    openBrowser();
    showOverlay();
    juce::StringArray given;
    auto& sheet = prompt(0, [&](juce::String text) {
        given.add(text);
        return juce::String("Could not delete");
    });
    EXPECT_EQ(sheet.card().getHeight(), 210);
    EXPECT_FALSE(sheet.field.isVisible());
    sheet.submit();
    // One entry holding an empty string, not an empty array: the callback ran exactly once.
    EXPECT_EQ(given, juce::StringArray(juce::String()));
    EXPECT_TRUE(sheet.isVisible());

    // The error line is drawn in theme colour 6 starting 52 below the content top.
    const auto content = sheet.content();
    const auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f);
    const auto strong = ui::theme().accentStrong;
    // Counts pixels close to the error colour in a strip 200 wide, from row top up to but not
    // including bottom. The slack of 40 per channel also admits some of the smoothed glyph edges.
    const auto inkPixels = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = content.getX(); x < content.getX() + 200; ++x) {
                const auto p = image.getPixelAt(x, y);
                n += std::abs(int(p.getRed()) - int(strong.getRed())) < 40
                    && std::abs(int(p.getGreen()) - int(strong.getGreen())) < 40
                    && std::abs(int(p.getBlue()) - int(strong.getBlue())) < 40;
            }
        return n;
    };
    EXPECT_GT(inkPixels(content.getY() + 52, content.getY() + 74), 20);
    // No such colour just below the line, so the message takes up a single row of text.
    EXPECT_EQ(inkPixels(content.getY() + 76, content.getY() + 100), 0);
}

TEST_F(PresetSheets, CloseRules)
{
    openBrowser();
    showOverlay();
    auto& sheet = prompt(0, {});
    // Passing true also accepts focus on a child of the sheet.
    ASSERT_TRUE(pumpUntil([&] { return sheet.hasKeyboardFocus(true); }));
    const auto card = sheet.card().toFloat();
    // The card's corner is at (440, 412), which puts the outside point at (410, 382).
    const juce::Point<float> inside = card.getCentre(), outside{card.getX() - 30.0f, card.getY() - 30.0f};

    // Escape with a modifier must not close the sheet; the bare key is tried on the second sheet
    // below.
    for (const auto mods :
         {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier})
        UiDriver::key(*editor_, juce::KeyPress(juce::KeyPress::escapeKey, mods, 0));
    EXPECT_TRUE(sheet.isVisible());
    // Press and release must both land on the backdrop to dismiss the sheet, so a drag that
    // crosses the card's edge in either direction leaves it open.
    ui.gesture(sheet, {inside, outside}, 20);
    EXPECT_TRUE(sheet.isVisible());
    ui.gesture(sheet, {outside, inside}, 20);
    EXPECT_TRUE(sheet.isVisible());
    ui.click(sheet, inside);
    EXPECT_TRUE(sheet.isVisible());
    ui.click(sheet, outside);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(gone());

    auto& second = prompt(0, {});
    ASSERT_TRUE(pumpUntil([&] { return second.hasKeyboardFocus(true); }));
    UiDriver::key(*editor_, juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(gone());
}

TEST_F(PresetSheets, ReplacingAndOwnerLifetimes)
{
    openBrowser();
    showOverlay();
    juce::Component::SafePointer<Sheet> first(&prompt(0, {}));
    first->close(); // its destruction is queued
    juce::Component::SafePointer<Sheet> second(&prompt(0, {}));
    EXPECT_EQ(first.getComponent(), nullptr); // destroyed at once by the replacement
    drain();
    EXPECT_EQ(browser().sheet(), second.getComponent()); // the queued step left the new sheet alone

    // A browser without an editor hosts the sheet itself; deleting it before
    // the queued step runs leaves nothing behind.
    auto own = std::make_unique<ui::presetui::PresetBrowser>(editor_->context());
    own->setSize(900, 700);
    auto sheet = std::make_unique<PromptSheet>(editor_->context(), "T", "M", "", 0, "OK",
                                               std::function<juce::String(juce::String)>());
    juce::Component::SafePointer<PromptSheet> hosted(sheet.get());
    own->showSheet(std::move(sheet));
    EXPECT_EQ(hosted->getParentComponent(), own.get());
    EXPECT_EQ(hosted->getBounds(), own->getLocalBounds());
    hosted->submit(); // no action: closes
    own.reset();
    EXPECT_EQ(hosted.getComponent(), nullptr);
    // The step queued by submit() gets its turn with the browser and the sheet both deleted, so it
    // must not touch either.
    drain();
}

TEST_F(PresetSheets, InlineEntryPlacement)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component host;
    host.setSize(400, 200);
    // Width is raised to at least 140, then the entry is moved and finally cut to fit the 400 by
    // 200 host. An area at (350, 190) becomes 140 wide and shifts to x 400 - 140 = 260 and y 200 -
    // 30 = 170.
    const struct {
        juce::Rectangle<int> area;
        juce::Rectangle<int> placed;
    } cases[] = {
        {{10, 20, 100, 30}, {10, 20, 140, 30}},     {{10, 20, 200, 30}, {10, 20, 200, 30}},
        {{350, 190, 100, 30}, {260, 170, 140, 30}}, {{-5, -5, 100, 30}, {0, 0, 140, 30}},
        {{0, 0, 500, 300}, {0, 0, 400, 200}},
    };
    for (const auto& c : cases) {
        auto* entry = InlineEntry::openOver(host, c.area, 20, "x", {});
        EXPECT_EQ(entry->getBounds(), c.placed) << c.area.toString();
        EXPECT_EQ(entry->getParentComponent(), &host);
        // Nothing finishes the entry in this test, so it is deleted by hand, which also detaches
        // it from the host.
        delete entry;
    }
}

TEST_F(PresetSheets, InlineEntryFinishesOnce)
{
    openBrowser();
    showOverlay();
    auto& b = browser();
    // Losing focus commits real text but drops a blank one, whereas Return commits whatever is
    // there, even nothing, and keeps the surrounding spaces.
    const struct {
        juce::String text;
        bool returnKey;
        juce::StringArray commits;
    } cases[] = {
        {"   ", false, {}},
        {"Warm", false, juce::StringArray("Warm")},
        {"", true, juce::StringArray(juce::String())},
        {" Dark ", true, juce::StringArray(" Dark ")},
    };
    for (const auto& c : cases) {
        juce::StringArray commits;
        juce::Component::SafePointer<InlineEntry> entry(
            InlineEntry::openOver(b, {400, 300, 100, 30}, 20, c.text, [&](juce::String t) { commits.add(t); }));
        ASSERT_TRUE(pumpUntil([&] { return entry->hasKeyboardFocus(false); }));
        if (c.returnKey)
            UiDriver::key(*editor_, juce::KeyPress(juce::KeyPress::returnKey));
        // Focus moves away (after Return too): the entry finishes only once.
        b.table->grabKeyboardFocus();
        // The entry deletes itself once finished. That has to happen within this round, because
        // its callback refers to the round's own commits array.
        EXPECT_TRUE(pumpUntil([&] { return entry == nullptr; })) << c.text;
        // Gives a second finish, caused by Return and then the loss of focus, time to show up as
        // an extra commit.
        drain();
        EXPECT_EQ(commits, c.commits) << c.text;
    }
}

} // namespace
} // namespace vtl::test
