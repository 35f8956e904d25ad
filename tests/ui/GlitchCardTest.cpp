/*
 * Drives a Glitch card with simulated clicks and checks the patch values it writes, the names and
 * number of its undo steps, and what its knobs, pill and monitor show. Patch set-up goes through
 * quietly(), followed by clearHistory() where undo is tested afterwards. The monitor is fed
 * through the live state instead: setLive() stores effect, slice and slice count, which its texts
 * and picture read directly, while the bar energies build up only through tick().
 */
#include "ui/cards/GlitchCard.h"
#include "flow/FlowParams.h"
#include "ui/FlowCardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <cmath>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::GlitchCard;
using ui::cards::GlitchMonitor;

// Built from code points, so the signs do not depend on the encoding the source is read in.
const juce::String kDivide = juce::String::charToString(juce::juce_wchar(0x00F7));
const juce::String kTimes = juce::String::charToString(juce::juce_wchar(0x00D7));

class GlitchCardTest : public FlowCardFixture {
protected:
    GlitchCard& card(int index = 0)
    {
        auto* c = openCard<GlitchCard>(CardKind::Glitch, index);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Looks at the first instance only, whichever card is open.
    const flow::GlitchData& data() { return model().patch()->glitch[0]; }
    float value(const std::string& id) { return model().value(paramId(id)); }
    void selectTab(GlitchCard& c, int tab)
    {
        // Tabs are 140 wide and start at x = 80, so tab 1 is clicked at 80 + 140 * 1.5 = 290. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        ui.click(c, {50.0f + 30.0f + 140.0f * (float(tab) + 0.5f), 226.0f});
        ASSERT_EQ(c.tabs.current, tab);
    }
    // Writes the first instance's column. The tests pass -1 for no effect or no slice, and 0
    // slices for no live count.
    void setLive(int fx, int slice, int slices)
    {
        auto& g = live().glitchState;
        g[0][0].store(float(fx));
        g[1][0].store(float(slice));
        g[2][0].store(float(slices));
    }
    // Every Glitch clock and Shaper lane trigger, as 1 for synced, 0 for free.
    std::vector<int> clocks()
    {
        // The two kinds of parameter run in opposite senses: a Glitch clock is synced above 0.5, a
        // Shaper trigger below it. The result follows parameter order, so two lists can be
        // compared directly.
        std::vector<int> out;
        const auto& specs = params().specs;
        for (size_t i = 0; i < specs.size(); ++i) {
            const juce::String id(specs[i].id);
            if (id.startsWith("glitch") && id.endsWith("_clock"))
                out.push_back(model().value(int(i)) > 0.5f ? 1 : 0);
            else if (id.startsWith("shaper") && id.endsWith("_trig"))
                out.push_back(model().value(int(i)) < 0.5f ? 1 : 0);
        }
        return out;
    }
};

TEST_F(GlitchCardTest, TileClicksToggleOnFireSelectOnFxAndDotsOnlyToggle)
{
    auto& c = card();
    const auto tile = [&](int i) { return c.tiles.tileRect(i).getCentre(); };
    // The gate has to start off, or the click below would switch it off instead of on.
    ASSERT_FALSE(value("glitch1_gateOn") > 0.5f);

    // On the first tab a tile click does two things: it toggles the effect and selects it.
    ui.click(c.tiles, tile(3));
    EXPECT_GT(value("glitch1_gateOn"), 0.5f);
    EXPECT_EQ(c.selectedFx, 3);
    EXPECT_EQ(model().undoName(), "Gate on");

    selectTab(c, 1);
    ui.click(c.tiles, tile(5));
    // On the second tab the same click only selects, so Crush stays off while the knobs and
    // steppers are rebound to its parameters.
    EXPECT_LT(value("glitch1_crshOn"), 0.5f);
    EXPECT_EQ(c.selectedFx, 5);
    EXPECT_EQ(c.groupTitle, "Crush");
    EXPECT_EQ(c.fxKnobs[0]->paramIndex(), paramId("glitch1_crshBits"));
    EXPECT_EQ(c.fxSteppers[2]->paramIndex(), paramId("glitch1_crshPan"));
    EXPECT_TRUE(c.tiles.isSelected(5));
    EXPECT_EQ(c.tiles.tip(5), juce::String(GlitchCard::kFxTips[5]) + ". Click to show its knobs");

    // The dot toggles without selecting, even on this tab, so tile 5 stays selected.
    ui.click(c.tiles, c.tiles.dotCentre(1));
    EXPECT_GT(value("glitch1_revOn"), 0.5f);
    EXPECT_EQ(c.selectedFx, 5);
    EXPECT_EQ(model().undoName(), "Reverse on");
    // Gate on and Reverse on make two steps; selecting an effect adds none.
    EXPECT_EQ(undoAll(), 2);
}

TEST_F(GlitchCardTest, EffectSwitchStepsAreNamedAfterTheEffect)
{
    auto& c = card();
    // The name carries the new state too, so switching on and off gives two distinct steps.
    c.setFxOn(6, true);
    EXPECT_EQ(model().undoName(), "Freeze on");
    c.setFxOn(6, false);
    EXPECT_EQ(model().undoName(), "Freeze off");
    EXPECT_EQ(undoAll(), 2);
}

TEST_F(GlitchCardTest, TimeKnobMenuChoosesTheMode)
{
    auto& c = card();
    auto& time = *c.fireKnobs[0];
    ui.click(time, {30.0f, 30.0f}, {}, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ(menus.size(), 1u);
    const auto items = texts(menus[0]);
    ASSERT_GE(items.size(), 3u);
    // Only the first three entries are compared, so the menu may grow below them.
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 3),
              (std::vector<std::string>{"#Time", "Steps*", "Smooth"}));
    EXPECT_TRUE(choose(menus[0], "Smooth"));
    EXPECT_GT(value("glitch1_timeMode"), 0.5f);
    EXPECT_EQ(model().undoName(), "Time");
    // The value itself is untouched; only its format changes, as smooth mode shows a decimal. Undo
    // brings back the short form.
    EXPECT_EQ(time.valueText(), kTimes + "1.0");
    EXPECT_EQ(undoAll(), 1);
    EXPECT_EQ(time.valueText(), kTimes + "1");
}

TEST_F(GlitchCardTest, TimeTextTable)
{
    struct Case {
        float value;
        bool smooth;
        juce::String text;
    };
    // The smooth rows fit 2 to the power of (value - 50) / 25: 75 gives 2, and 25 gives a half,
    // shown as a division by 2. Step mode snaps instead, so 56.25 and 60 both read 1.5. A value
    // below the range reads like 0, and NaN like the middle.
    const Case cases[] = {
        {50.0f, false, kTimes + "1"},    {0.0f, false, kDivide + "4"},   {100.0f, false, kTimes + "4"},
        {40.0f, false, kDivide + "1.5"}, {60.0f, false, kTimes + "1.5"}, {56.25f, false, kTimes + "1.5"},
        {0.0f, true, kDivide + "4.0"},   {75.0f, true, kTimes + "2.0"},  {100.0f, true, kTimes + "4.0"},
        {50.0f, true, kTimes + "1.0"},   {25.0f, true, kDivide + "2.0"}, {-10.0f, false, kDivide + "4"},
        {NAN, false, kTimes + "1"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ui::cards::timeText(k.value, k.smooth), k.text) << k.value << (k.smooth ? " smooth" : " steps");
}

TEST_F(GlitchCardTest, AppendingStopsAtFourChainEntries)
{
    auto& c = card();
    // Three entries are one short of the limit, so the first click must append and the second must
    // change nothing.
    quietly([](PatchData& p) { p.glitch[0].chain = {0, 1, 2}; });
    model().clearHistory();
    const juce::Point<float> plus(564.0f - 24.0f, 76.0f);
    ui.click(c.slots, plus);
    EXPECT_EQ(data().chain, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(model().undoName(), "Chain +");
    ui.click(c.slots, plus);
    EXPECT_EQ(data().chain, (std::vector<int32_t>{0, 1, 2, 0}));

    const float cell = (564.0f - 36.0f) / 12.0f;
    // A cell is 528 / 12 = 44 wide, so this hits x = 18 + 6.5 * 44 = 304, the middle of the
    // seventh cell. That is index 6 in the data and slot 7 in the step's name.
    ui.click(c.slots, {18.0f + 6.5f * cell, 12.0f});
    EXPECT_EQ(data().current, 6);
    EXPECT_EQ(model().undoName(), "Glitch slot 7");
}

TEST_F(GlitchCardTest, GlobalClockGoesMixedSyncFree)
{
    auto& c = card();
    EXPECT_EQ(c.clockPill.label, "Free");
    EXPECT_FALSE(c.clockPill.lit);
    // A single synced clock among free ones is enough for "Mixed", which lights the pill just as
    // "Sync" does.
    quietly("glitch3_clock", 1.0f);
    model().clearHistory();
    EXPECT_EQ(c.clockPill.label, "Mixed");
    EXPECT_TRUE(c.clockPill.lit);
    const auto mixed = clocks();
    // Guards the comparisons below, which would hold trivially if no parameter matched the id
    // patterns.
    ASSERT_GT(mixed.size(), 8u);

    selectTab(c, 2);
    // From a mix the first click syncs everything, and only the next one frees everything.
    ui.click(c.clockPill, {40.0f, 17.0f});
    EXPECT_EQ(clocks(), std::vector<int>(mixed.size(), 1));
    EXPECT_EQ(c.clockPill.label, "Sync");
    EXPECT_EQ(model().undoName(), "Global clock");
    ui.click(c.clockPill, {40.0f, 17.0f});
    EXPECT_EQ(clocks(), std::vector<int>(mixed.size(), 0));
    EXPECT_EQ(c.clockPill.label, "Free");
    EXPECT_FALSE(c.clockPill.lit);
    // Each click writes many parameters but is a single step. The second undo must restore the
    // exact mix, clock by clock, not a uniform setting.
    model().undo();
    EXPECT_EQ(clocks(), std::vector<int>(mixed.size(), 1));
    model().undo();
    EXPECT_EQ(clocks(), mixed);
    EXPECT_FALSE(model().canUndo());

    // A card opened while every clock is synced says so at once.
    model().redo();
    // The redo has synced every clock before this card exists, so its pill must read the state on
    // opening rather than wait for a change.
    auto& second = card(1);
    EXPECT_EQ(second.clockPill.label, "Sync");
    EXPECT_TRUE(second.clockPill.lit);
}

TEST_F(GlitchCardTest, SeedReadsFreeBelowAHalfAndDoubleClickFreesIt)
{
    auto& c = card();
    struct Case {
        float seed;
        const char* text;
    };
    // 0.49 lies just under the border and still reads Free. The loop ends on 17, which leaves the
    // double click a real seed to reset.
    for (const auto& k : {Case{0.0f, "Free"}, Case{0.49f, "Free"}, Case{1.0f, "1"}, Case{17.0f, "17"}}) {
        quietly("glitch1_seed", k.seed);
        EXPECT_EQ(c.seedValue->shownValue(), k.text) << k.seed;
    }
    model().clearHistory();
    ui.doubleClick(*c.seedValue, {100.0f, 13.0f});
    EXPECT_FLOAT_EQ(value("glitch1_seed"), 0.0f);
    EXPECT_EQ(model().undoName(), "Seed Free");
    EXPECT_EQ(undoAll(), 1);
}

TEST_F(GlitchCardTest, ClockStepperResetsToFree)
{
    auto& c = card();
    selectTab(c, 2);
    auto& clock = *c.clockSteppers[3];
    EXPECT_EQ(clock.paramIndex(), paramId("glitch1_clock"));
    ASSERT_NE(clock.attachment(), nullptr);
    // The stepper's attachment carries its own default of 0, the value a double click returns to.
    // The clock is set to 1 first so that the reset shows.
    EXPECT_EQ(clock.attachment()->defaultValue, std::optional<float>(0.0f));
    quietly("glitch1_clock", 1.0f);
    ui.doubleClick(clock, {float(clock.getWidth()) / 2.0f, float(clock.getHeight()) / 2.0f});
    EXPECT_FLOAT_EQ(value("glitch1_clock"), 0.0f);
}

TEST_F(GlitchCardTest, FxTabFollowsTheSelectedEffect)
{
    struct Case {
        int instance;
        int fx;
        const char* title;
        std::vector<juce::String> labels;
    };
    const Case cases[] = {
        {0, 2, "Tape Stop", {"Curve", "Time", "Depth", "Spin"}},
        {0, 1, "Reverse", {"Len", "Fade", "Sprd", "Snap"}},
        {1, 0, "Repeat", {"Size", "Speed", "Fade", "Vary"}},
        {3, 7, "Scatter", {"Size", "Amt", "Vary", "Width"}},
    };
    for (const auto& k : cases) {
        // Each case opens its own instance, and c.ref.param() turns a position in the block into
        // that instance's parameter index.
        auto& c = card(k.instance);
        selectTab(c, 1);
        ui.click(c.tiles, c.tiles.tileRect(k.fx).getCentre());
        EXPECT_EQ(c.groupTitle, k.title);
        EXPECT_EQ(c.groupTitle2, "Out");
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.fxKnobs[i]->label, k.labels[i]) << k.title;
            // Effect parameters start at position 27, seven to an effect, knobs first. Tape Stop,
            // effect 2, has its knobs at 27 + 14 = 41 to 44 and its first stepper at 45.
            EXPECT_EQ(c.fxKnobs[i]->paramIndex(), c.ref.param(27 + 7 * k.fx + int(i)));
            // The tips form one flat table with four entries per effect, so Tape Stop's start at
            // index 8.
            EXPECT_EQ(c.fxKnobs[i]->tip, GlitchCard::kFxKnobTips[size_t(4 * k.fx) + i]);
        }
        EXPECT_EQ(c.fxSteppers[0]->paramIndex(), c.ref.param(27 + 7 * k.fx + 4));
    }
}

TEST_F(GlitchCardTest, EnergyKeepsTheLoudestOfEachPass)
{
    auto& c = card();
    auto& m = c.monitor;
    struct Tick {
        int slice;
        float peak;
        std::array<float, 3> energy; // slices 0..2 afterwards
    };
    // The rows are one running sequence, so their order matters. The results fit 1.6 times the
    // louder channel, capped at 1: 0.25 gives 0.4 and 0.9 gives 1. A quieter tick in the same
    // slice keeps the maximum, while coming back from another slice starts afresh, as 0.125 then
    // gives 0.2.
    const Tick ticks[] = {
        {0, 0.25f, {0.4f, 0.0f, 0.0f}},  {0, 0.5f, {0.8f, 0.0f, 0.0f}},  {0, 0.1f, {0.8f, 0.0f, 0.0f}},
        {1, 0.9f, {0.8f, 1.0f, 0.0f}},   {-1, 1.0f, {0.8f, 1.0f, 0.0f}}, {1, 0.125f, {0.8f, 1.0f, 0.0f}},
        {0, 0.125f, {0.2f, 1.0f, 0.0f}}, {2, -1.0f, {0.2f, 1.0f, 0.0f}}, {16, 1.0f, {0.2f, 1.0f, 0.0f}},
    };
    for (const auto& k : ticks) {
        setLive(-1, k.slice, 8);
        live().outPeakL.store(k.peak);
        // The right channel gets half the left, so averaging the two would give 0.3 instead of 0.4
        // in the first row.
        live().outPeakR.store(k.peak / 2.0f);
        c.tick();
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(m.energy[i], k.energy[i], 1e-6f) << "slice " << k.slice << " peak " << k.peak << " bar " << i;
    }
    // Slices -1 and 16 are ignored and do not count as a change of slice. That is why slice 1
    // keeps its energy after the -1 row, and why 2 is still the last slice here.
    EXPECT_EQ(m.lastSlice, 2);
}

TEST_F(GlitchCardTest, SliceCountAndTexts)
{
    auto& c = card();
    auto& m = c.monitor;
    quietly("glitch1_on", 1.0f);
    // With a live count of 0 the bars come from the loop setting, and a slice of -1 is shown as
    // the first.
    for (const auto& [loop, bars] : {std::pair{0, 2}, {1, 4}, {2, 8}, {3, 12}, {4, 16}}) {
        quietly("glitch1_loop", float(loop));
        setLive(-1, -1, 0);
        EXPECT_EQ(m.sliceCount(), bars) << loop;
        EXPECT_EQ(m.sliceText(), "Slice 1 " + juce::String::charToString(0x00B7) + " " + juce::String(bars));
    }
    // Both live numbers are out of range: the count is held to 16, and the slice text stops at the
    // last one.
    setLive(-1, 30, 20);
    EXPECT_EQ(m.sliceCount(), 16);
    EXPECT_TRUE(m.sliceText().endsWith(" 16"));
    EXPECT_TRUE(m.sliceText().startsWith("Slice 16 "));
    // A valid live count wins over the loop setting, which still stands at 16 bars. Slice 4 is
    // shown as 5, since the text counts from 1.
    setLive(-1, 4, 6);
    EXPECT_EQ(m.sliceCount(), 6);
    EXPECT_TRUE(m.sliceText().startsWith("Slice 5 "));

    setLive(-1, 2, 8);
    EXPECT_EQ(m.fxText(), juce::String::charToString(0x2014));
    EXPECT_EQ(m.statusText(), "Waiting");
    setLive(2, 2, 8);
    EXPECT_EQ(m.fxText(), "Tape Stop");
    EXPECT_EQ(m.statusText(), "Firing");
    // The live state still names effect 2, but a module that is off must not report it.
    quietly("glitch1_on", 0.0f);
    EXPECT_EQ(m.fxText(), juce::String::charToString(0x2014));
    EXPECT_EQ(m.statusText(), "Off");
}

// The monitor's slice bars: the firing slice in Tape Stop's shape, the
// playhead over it; with the module off neither.
TEST_F(GlitchCardTest, MonitorPicturesAndShapes)
{
    auto& c = card();
    auto& m = c.monitor;
    // The pixel positions below rest on this size and would test the wrong spots if the layout
    // moved.
    ASSERT_EQ(m.getBounds(), juce::Rectangle<int>(26, 22, 528, 172));
    quietly("glitch1_on", 1.0f);
    quietly("glitch1_tapeOn", 1.0f);
    quietly("glitch1_chance", 60.0f);
    quietly("glitch1_streak", 40.0f);
    // Gives the first five bars different heights, with one tick for each slice. The live state
    // set after the loop is not ticked, so the energies stay as they are.
    for (const auto& [slice, peak] : {std::pair{0, 0.3f}, {1, 0.6f}, {2, 0.5f}, {3, 0.15f}, {4, 0.45f}}) {
        setLive(-1, slice, 8);
        live().outPeakL.store(peak);
        c.tick();
    }
    setLive(2, 2, 8);
    // setLive() does not touch this row, so it is set here to keep the picture repeatable.
    live().glitchState[3][0].store(0.0f);

    const auto& t = ui::theme();
    const auto image = render(m);
    const auto bar = m.barBounds(2, 8);
    // Width of one slice: 194 / 8 = 24.25.
    const float a = (528.0f - 334.0f) / 8.0f;
    const auto background = image.getPixelAt(215, 8); // inside the monitor, clear of texts and bars
    // Tape Stop: a triangle from the bar's top left down to beyond its bottom right.
    const auto shape = background.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0xd9)));
    // The shape's bottom edge runs 0.3 of a slice, about 7.3 pixels, past the bar. Three quarters
    // of the way down the slanted side has covered 0.75 of that reach, so a pixel at 0.7 lies just
    // inside it.
    const float reach = bar.getWidth() + 0.3f * a;
    const float y = bar.getY() + 0.75f * bar.getHeight();
    EXPECT_TRUE(near(image.getPixelAt(int(bar.getX() + 2.0f), int(y)), shape));
    EXPECT_TRUE(near(image.getPixelAt(int(bar.getX() + 0.7f * reach) - 1, int(y)), shape));
    // Past the bar's right edge near the bottom, but not at its top right.
    EXPECT_TRUE(near(image.getPixelAt(int(bar.getRight() + 0.15f * a), int(bar.getBottom()) - 3), shape));
    // The corner that tells the shapes apart: the triangle leaves it free, while a plain bar fills
    // it.
    EXPECT_TRUE(near(image.getPixelAt(int(bar.getRight()) - 1, int(bar.getY()) + 2), background));
    // Its neighbour is a plain bar.
    const auto plain = m.barBounds(4, 8);
    EXPECT_TRUE(near(image.getPixelAt(int(plain.getRight()) - 1, int(plain.getY()) + 2),
                     background.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0xc7)))));
    // The playhead over slice 3, above the bars.
    const float x = 222.0f + a * 2.5f;
    // 222 + 24.25 * 2.5 = 282.625, the middle of the slice with index 2.
    EXPECT_FLOAT_EQ(m.playheadX(2, 8), x);
    EXPECT_TRUE(near(image.getPixelAt(int(x), 23), t.accent));
    // Four pixels to the side the accent colour must be gone, so the playhead is a thin line and
    // not a filled column.
    EXPECT_FALSE(near(image.getPixelAt(int(x) + 4, 23), t.accent, 20));

    const char* names[3] = {"glitch-fire", "glitch-fx", "glitch-motion"};
    for (int tab = 0; tab < 3; ++tab) {
        selectTab(c, tab);
        // The second tab shows the selected effect's knobs, so Tape Stop is selected before its
        // picture is taken.
        if (tab == 1)
            ui.click(c.tiles, c.tiles.tileRect(2).getCentre());
        auto* f = frame(CardKind::Glitch, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(saveShot(*f, "module-cards", names[tab]).existsAsFile());
    }

    // Off: no shape, no playhead.
    quietly("glitch1_on", 0.0f);
    // The live state still has effect 2 firing in slice 2. The same corner must now be filled in
    // the plain shape, with the opacity used when the module is off.
    const auto off = render(m);
    EXPECT_TRUE(near(off.getPixelAt(int(bar.getRight()) - 1, int(bar.getY()) + 2),
                     background.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0xf2)))));
    EXPECT_FALSE(near(off.getPixelAt(int(x), 23), t.accent, 20));
    EXPECT_TRUE(saveShot(*frame(CardKind::Glitch, 0), "module-cards", "glitch-off").existsAsFile());
}

} // namespace
} // namespace vtl::test
