/*
 * Drives a slot chain row with simulated mouse and keyboard input and checks what reaches the
 * chain behind it. The fixture wires the row's callbacks to a small model, so a gesture travels
 * from the row through a callback into the flow module's chain functions, and the tests then read
 * the model's vector. Slots are 0-based in the model but 1-based in the typing field. A single
 * click opens typing only after a delay, so tests that expect no typing first pump the message
 * loop past that delay.
 */
#include "ui/cards/widgets/SlotChainRow.h"

#include "flow/CardSlots.h"
#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vtl::test {
namespace {

// A row wired to a chain the way a flow card wires it: through the flow
// module's chain operations.
struct ChainModel {
    // 0-based slots, so the field for the middle box shows "5" for the stored 4.
    std::vector<int32_t> chain{2, 4, 6};
    int current = 0;
    int playing = -1;
    int appends = 0;
    std::vector<int> picks;

    // The callbacks capture this model's address, so it must stay in place and outlive the row.
    // The row is handed a fresh copy of the chain on each call, so changes reach the vector only
    // through the edit callbacks.
    void wire(ui::cards::SlotChainRow& row)
    {
        row.currentSlot = [this] { return current; };
        row.chain = [this] { return std::vector<int>(chain.begin(), chain.end()); };
        row.playingStep = [this] { return playing; };
        row.onPickSlot = [this](int s) { picks.push_back(s); };
        row.onAppend = [this] {
            ++appends;
            flow::chainAppend(chain, current);
        };
        row.onSetStep = [this](int i, int v) { flow::chainSet(chain, i, v); };
        row.onRemoveStep = [this](int i) { flow::chainRemove(chain, i); };
    }
};

// Holds one row over one model. The row's size is fixed at 700 by 100, and the pixel positions in
// the tests are worked out from that, so resizing it means recomputing them.
class SlotChainRowTest : public CardFixture {
protected:
    void SetUp() override
    {
        row = std::make_unique<ui::cards::SlotChainRow>(false);
        model.wire(*row);
        place(*row, {40, 400, 700, 100});
    }
    // Resetting an already empty pointer does nothing, so a test may delete the row early.
    void TearDown() override { row.reset(); }

    // The centre of chain box j (boxes 42 apart without arrows).
    static juce::Point<float> box(int j) { return {82.0f + 42.0f * float(j) + 16.0f, 76.0f}; }
    // Lets every deferred call and timer due within `ms` run.
    static void drain(int ms)
    {
        // The timer is queued after whatever the test has just triggered. Callers pass twice the
        // click delay, so a pending single click would have fired before the flag is set.
        bool done = false;
        juce::Timer::callAfterDelay(ms, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    bool typing() const { return row->typingEditor() != nullptr; }
    // A single click on box j, then waits until typed entry opens.
    void openTyping(int j)
    {
        ui.click(*row, box(j));
        EXPECT_FALSE(typing()); // not before the double-click time has passed
        ASSERT_TRUE(pumpUntil([&] { return typing(); }));
        EXPECT_EQ(row->typingPosition(), j);
        ASSERT_TRUE(UiDriver::focus(*row->typingEditor()));
    }
    // A key the field answers through a posted message (Return, Escape).
    void finishWith(int keyCode)
    {
        UiDriver::key(*row, juce::KeyPress(keyCode));
        EXPECT_TRUE(pumpUntil([&] { return !typing(); }));
    }
    void type(const juce::String& text)
    {
        for (auto c : text)
            UiDriver::key(*row, juce::KeyPress(int(c), {}, c));
    }

    // Declared before the row so that it is destroyed after it; the row's callbacks point into it.
    ChainModel model;
    std::unique_ptr<ui::cards::SlotChainRow> row;
};

TEST_F(SlotChainRowTest, DraggingABoxStepsOneSlotPer14PixelsWithinRange)
{
    // Moving up raises the slot: -28 px is two steps, 4 to 6, and -20 px is 1.43 steps, which
    // gives one. From 9, -60 px would pass the top and stops at 11; from 2, 300 px down stops at
    // 0.
    struct Case {
        int start; // 0-based slot of box 1
        float dy;  // negative: up
        int expected;
    };
    const Case cases[] = {
        {4, -28.0f, 6}, {4, -20.0f, 5},  {4, -6.0f, 4},     {4, 14.0f, 3},
        {0, 40.0f, 0},  {9, -60.0f, 11}, {11, -200.0f, 11}, {2, 300.0f, 0},
    };
    for (const auto& c : cases) {
        // Reset for each case, with neighbours 2 and 6 that must come through the drag unchanged.
        model.chain = {2, c.start, 6};
        const auto from = box(1);
        ui.drag(*row, from, from.translated(0.0f, c.dy));
        EXPECT_EQ(model.chain, (std::vector<int32_t>{2, c.expected, 6})) << c.start << " " << c.dy;
    }
    // A drag never turns into typed entry.
    drain(2 * ui::cards::SlotChainRow::kClickDelayMs);
    EXPECT_FALSE(typing());
}

TEST_F(SlotChainRowTest, DoubleClickRemovesAndNeverTypes)
{
    // The first click of the pair must not leave a delayed typed entry behind, which the wait
    // below would reveal.
    ui.doubleClick(*row, box(1));
    EXPECT_EQ(model.chain, (std::vector<int32_t>{2, 6}));
    drain(2 * ui::cards::SlotChainRow::kClickDelayMs);
    EXPECT_FALSE(typing());
}

TEST_F(SlotChainRowTest, TypedEntryCommitsClampedOrRemoves)
{
    struct Case {
        const char* typed;
        std::vector<int32_t> expected;
    };
    // Typed numbers are 1-based: "7" stores 6. "0" and an empty field remove the step, and 13 or
    // more ends at 11, the last slot.
    const Case cases[] = {
        {"7", {2, 6, 6}}, {"0", {2, 6}}, {"", {2, 6}}, {"13", {2, 11, 6}}, {"99", {2, 11, 6}}, {"123", {2, 11, 6}},
    };
    for (const auto& c : cases) {
        model.chain = {2, 4, 6};
        openTyping(1);
        EXPECT_EQ(row->typingEditor()->getText(), "5");
        EXPECT_EQ(row->typingEditor()->getHighlightedText(), "5"); // typing replaces it
        // The old "5" is selected, so one backspace empties the field. Without it Return would
        // commit the 5 again and the step would stay.
        if (juce::String(c.typed).isEmpty())
            UiDriver::key(*row, juce::KeyPress(juce::KeyPress::backspaceKey));
        type(c.typed);
        finishWith(juce::KeyPress::returnKey);
        EXPECT_EQ(model.chain, c.expected) << c.typed;
    }
}

TEST_F(SlotChainRowTest, EscapeAndFocusLossChangeNothing)
{
    openTyping(2);
    type("9");
    finishWith(juce::KeyPress::escapeKey);
    EXPECT_EQ(model.chain, (std::vector<int32_t>{2, 4, 6}));

    juce::TextEditor elsewhere;
    place(elsewhere, {40, 520, 100, 30});
    openTyping(0);
    type("9");
    elsewhere.grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&] { return !typing(); }));
    EXPECT_EQ(model.chain, (std::vector<int32_t>{2, 4, 6}));

    // Typing another box replaces the field; the old field's focus loss,
    // delivered late as the framework posts it, does not close the new one.
    row->beginTyping(0);
    // Copied, because the second beginTyping replaces the field that owns this callback. Calling
    // the copy by hand fixes the order: the new field is open before the old one reports its loss.
    const auto lateFocusLoss = row->typingEditor()->onFocusLost;
    row->beginTyping(2);
    lateFocusLoss();
    EXPECT_TRUE(typing());
    EXPECT_EQ(row->typingPosition(), 2);
    EXPECT_EQ(model.chain, (std::vector<int32_t>{2, 4, 6}));
}

TEST_F(SlotChainRowTest, ClicksPickSlotsAndAppendEvenWhenThePlusIsHidden)
{
    // Twelve equal slots fill the width between 18 px margins, about 55.3 px each. 4.5 cells in is
    // the middle of slot 4, and 11.9 is still inside slot 11.
    const float cell = (700.0f - 36.0f) / 12.0f;
    ui.click(*row, {18.0f + cell * 4.5f, 20.0f});
    ui.click(*row, {18.0f + cell * 11.9f, 40.0f});
    ui.click(*row, {18.0f + cell * 11.9f, 50.0f}); // below the slots
    EXPECT_EQ(model.picks, (std::vector<int>{4, 11}));

    // Renders again on each call, so it reflects the chain as it is at that moment.
    const auto plusPixel = [&] { return render(*row).getPixelAt(700 - 24, 76 - 3); };
    EXPECT_GT(plusPixel().getAlpha(), 0x80);
    model.chain = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(plusPixel().getAlpha(), 0); // eight steps: no "+" drawn
    ui.click(*row, {700.0f - 24.0f, 76.0f});
    EXPECT_EQ(model.appends, 1);       // still asked
    EXPECT_EQ(model.chain.size(), 8u); // and the module refuses
    model.chain = {0};
    // 15 px left of and above the point clicked before, so the clickable zone reaches well beyond
    // the drawn sign. Appending slot 0 to {0} also shows that repeated slots are kept.
    ui.click(*row, {700.0f - 39.0f, 61.0f}); // inside the zone's corner
    EXPECT_EQ(model.chain, (std::vector<int32_t>{0, 0}));
    drain(2 * ui::cards::SlotChainRow::kClickDelayMs);
    EXPECT_FALSE(typing());
}

TEST_F(SlotChainRowTest, PlayingBoxHasTheAccentOutline)
{
    const auto& t = ui::theme();
    struct Case {
        int playing;
        int lit;
    };
    // A playing step of -1 outlines the first box, just as step 0 does.
    for (const auto& c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
        model.playing = c.playing;
        const auto image = render(*row);
        for (int j = 0; j < 3; ++j) {
            const auto edge = image.getPixelAt(82 + 42 * j, 76); // the box's left side
            EXPECT_EQ(near(edge, t.accent, 8), j == c.lit) << c.playing << " box " << j;
        }
    }
}

TEST_F(SlotChainRowTest, RowDeletedBeforeTheClickDelayIsNotTypedInto)
{
    ui.click(*row, box(1));
    // Deleted while the click's delayed call is still pending. The wait then runs past its due
    // time, when the call must not touch the row. The model is a separate object, so it can still
    // be checked.
    row.reset();
    drain(2 * ui::cards::SlotChainRow::kClickDelayMs);
    EXPECT_EQ(model.chain, (std::vector<int32_t>{2, 4, 6}));
}

TEST_F(SlotChainRowTest, WithoutCallbacksItShowsTheCurrentSlotAndIgnoresBoxes)
{
    ui::cards::SlotChainRow bare(true);
    place(bare, {40, 560, 700, 100});
    // A box is drawn here, yet hit testing reports none, so clicks at its position have nothing to
    // edit.
    EXPECT_EQ(bare.boxAt(box(0)), -1);
    ui.click(bare, {98.0f, 76.0f});
    ui.click(bare, {700.0f - 24.0f, 76.0f});
    drain(2 * ui::cards::SlotChainRow::kClickDelayMs);
    EXPECT_EQ(bare.typingEditor(), nullptr);
    // One box, for slot 1, lit as playing.
    const auto image = render(bare);
    EXPECT_TRUE(near(image.getPixelAt(82, 76), ui::theme().accent, 8));
    // The only box spans x = 82 to 114, so a second one would show up as a non-transparent pixel
    // here.
    EXPECT_EQ(image.getPixelAt(82 + 50, 76).getAlpha(), 0);
}

TEST_F(SlotChainRowTest, TipsFollowThePointer)
{
    struct Case {
        juce::Point<float> at;
        const char* starts;
    };
    // The last point lies left of the first box, which starts at x = 82, and so gets the row's
    // general tip.
    const Case cases[] = {
        {{30.0f, 10.0f}, "Pattern slot"},
        {box(2), "Chain step"},
        {{700.0f - 24.0f, 76.0f}, "Adds the current slot"},
        {{60.0f, 76.0f}, "Pattern slots and the chain"},
    };
    for (const auto& c : cases) {
        ui.move(*row, c.at);
        EXPECT_TRUE(row->tipText().startsWith(c.starts)) << row->tipText();
    }
}

} // namespace
} // namespace vtl::test
