/*
 * Drives the Shaper card with simulated clicks and checks three things afterwards: what the card
 * shows, what the patch model holds and which undo step was recorded. A click goes through a child
 * component into the model, and the tests read it back with value(), lane() or model().patch().
 * Popup menus are captured by a hook rather than picked from on screen, so a test that opens one
 * calls hookMenus() first and then runs an item with choose(). Layout checks use exact pixel
 * bounds, so moving a control in the card means updating the numbers here.
 */
#include "ui/ShaperFixture.h"

#include "engine/SynthEngine.h"
#include "flow/LaneDesc.h"
#include "flow/ShapeLibrary.h"
#include "mod/FilterTypes.h"
#include "plugin/VantileProcessor.h"

namespace vtl::test {
namespace {

using ui::cards::ShaperCard;

class ShaperCardTest : public ShaperFixture {
protected:
    // Clicking a tile has two meanings: on the current lane it toggles the switch, on another lane
    // it makes that lane current. The same call can therefore turn a lane off, depending on what
    // was clicked before.
    void clickTile(ShaperCard& c, int i) { ui.click(c.tiles, c.tiles.tileRect(i).getCentre()); }
    void clickTab(ShaperCard& c, int tab)
    {
        // The three tabs sit as one centred group, so half of the leftover width comes first.
        // Adding 0.5 to the tab index then hits the middle of that tab, not its edge.
        const float left = (float(c.tabs.getWidth()) - 3.0f * ui::cards::TabBar::kTabWidth) / 2.0f;
        ui.click(c.tabs, {left + ui::cards::TabBar::kTabWidth * (float(tab) + 0.5f), 15.0f});
    }
    // Parameter 1 of a lane is its on switch, stored as a float and read against 0.5.
    bool on(int l) { return value(laneParam(0, l, 1)) > 0.5f; }

    struct Item {
        juce::String text;
        bool ticked;
        bool header;
    };
    // Copies a menu's top-level rows only, unlike choose(), which also searches submenus.
    // Separators are dropped, so indices and sizes in the tests count titled rows and section
    // headers.
    static std::vector<Item> items(const juce::PopupMenu& menu)
    {
        std::vector<Item> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.push_back({it.getItem().text, it.getItem().isTicked, it.getItem().isSectionHeader});
        return out;
    }
};

TEST_F(ShaperCardTest, TheHostOpensOneCardPerInstance)
{
    const char* titles[] = {"Shaper", "Shaper 2", "Shaper 3", "Shaper 4"};
    for (int i = 0; i < 4; ++i) {
        auto& c = openCard(i);
        EXPECT_EQ(c.title(), titles[i]);
        EXPECT_EQ(c.ref.instance, i);
        EXPECT_EQ(c.mixParam(), param(i, 1));
        EXPECT_EQ(c.naturalSize().width, 560);
        EXPECT_EQ(c.naturalSize().height, 730);
        EXPECT_EQ(c.presetName(), "Init");
        EXPECT_EQ(frame(ui::CardKind::Shaper, i)->title, titles[i]);
    }
    // A new card starts on the first lane that is on.
    host().close(ui::CardKind::Shaper, 3, 0);
    set(laneParam(3, 4, 1), 1.0f);
    set(laneParam(3, 6, 1), 1.0f);
    // The card picks its lane while opening, which is why it was closed before the two switches
    // were set. Lanes 4 and 6 are both on, and the lower index wins.
    EXPECT_EQ(openCard(3).lane, 4);
}

TEST_F(ShaperCardTest, TilesSelectAndSwitchLanes)
{
    auto& c = openCard(0);
    ASSERT_EQ(c.lane, 0);
    clickTile(c, 0); // the current tile toggles
    EXPECT_TRUE(on(0));
    EXPECT_EQ(model().undoName(), "Volume on");
    clickTile(c, 0);
    EXPECT_FALSE(on(0));
    EXPECT_EQ(model().undoName(), "Volume off");

    // Gives the lane change something to clear: selected point indices belong to the old lane's
    // shape and must not carry over to the new one.
    c.selection = {1};
    clickTile(c, 2); // another, off: current and on in one click
    EXPECT_EQ(c.lane, 2);
    EXPECT_TRUE(on(2));
    EXPECT_TRUE(c.selection.empty());
    EXPECT_EQ(model().undoName(), "Filter on");
    // One undo has to take back the whole click. The name falls back to "Volume off", the step
    // before it, which shows that selecting the lane added no step of its own.
    model().undo();
    EXPECT_FALSE(on(2));
    EXPECT_EQ(model().undoName(), "Volume off");

    // Makes lane 1 current first, so that the dot click on lane 5 can be seen to leave the current
    // lane alone.
    clickTile(c, 1); // the switch only toggles
    model().clearHistory();
    ui.click(c.tiles, c.tiles.dotCentre(5));
    EXPECT_TRUE(on(5));
    EXPECT_EQ(c.lane, 1);
    EXPECT_EQ(model().undoName(), "Drive on");
    ui.click(c.tiles, c.tiles.dotCentre(5));
    EXPECT_FALSE(on(5));

    EXPECT_EQ(c.tiles.label(2), "FILT");
    EXPECT_EQ(c.tiles.tip(2),
              juce::String("Filter: ") + flow::laneDesc(flow::LaneKind::Filt).help
                  + " Right-click to pick another lane effect.");
}

TEST_F(ShaperCardTest, TheLaneEffectMenuListsEveryKindInOneOrder)
{
    auto& c = openCard(0);
    hookMenus();
    // The menu is sorted by full display name, not by the order of the LaneKind values. With the
    // header row in front these 18 names make 19 rows, so name k sits at row k + 1.
    const std::vector<juce::String> names = {"Chorus",   "Crush",     "Delay", "Drive", "Filter", "Flanger",
                                             "Granular", "Multiband", "Noise", "Pan",   "Phaser", "Repeat",
                                             "Reverb",   "Shift",     "Tape",  "Time",  "Volume", "Width"};
    for (const int l : {3, 6}) {
        ui.click(c.tiles, c.tiles.tileRect(l).getCentre(), {}, juce::ModifierKeys::rightButtonModifier);
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(targets[0], &c.tiles);
        const auto list = items(menus[0]);
        ASSERT_EQ(list.size(), 19u);
        EXPECT_TRUE(list[0].header);
        EXPECT_EQ(list[0].text, "Lane effect at position " + juce::String(l + 1));
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(list[k + 1].text, names[k]);
            // Lane l starts out with kind l, so the ticked row can be worked out from the lane
            // index. Lane 3 is only changed to Reverb after its own rows are checked, and lane 6
            // is untouched.
            EXPECT_EQ(list[k + 1].ticked, names[k] == flow::laneDesc(flow::LaneKind(l)).name) << names[k];
        }
        if (l == 3) {
            choose(menus[0], "Reverb");
            EXPECT_EQ(value(laneParam(0, 3, 0)), float(flow::LaneKind::Verb));
            EXPECT_EQ(c.lane, 3);
            EXPECT_EQ(model().undoName(), "Lane Reverb");
            EXPECT_EQ(c.tiles.label(3), "VERB");
        }
        // The hook appends to both lists, so they are emptied together; otherwise the size check
        // and index 0 would refer to the previous lane's menu on the next pass.
        menus.clear();
        targets.clear();
    }
}

TEST_F(ShaperCardTest, TheGlobalClockSyncsFreeAndMixedLanesInOneStep)
{
    auto& c = openCard(0);
    clickTab(c, ShaperCard::ClockTab);
    ASSERT_TRUE(c.clockPill.isVisible());
    // Applies the clock to a copy of the values, then sends just the values that differ through
    // set(), so the card hears of them as ordinary parameter changes.
    const auto setAll = [&](bool sync) {
        auto v = model().values();
        flow::setGlobalClock(params(), v, sync);
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != value(int(i)))
                set(int(i), v[i]);
    };
    // The state is 0 when all lanes run free, 1 when all are synced and 2 when they are mixed.
    const auto state = [&] { return flow::globalClockState(params(), model().values()); };

    setAll(true);
    EXPECT_EQ(c.clockPill.label, "Sync");
    EXPECT_TRUE(c.clockPill.lit);
    model().clearHistory();
    ui.click(c.clockPill, c.clockPill.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(c.clockPill.label, "Free");
    EXPECT_FALSE(c.clockPill.lit);
    EXPECT_EQ(model().undoName(), "Global clock");
    // History was cleared just before the click, so one undo must both restore every lane and
    // leave nothing to undo. A step per lane would fail the second check.
    model().undo();
    EXPECT_EQ(state(), 1);
    EXPECT_FALSE(model().canUndo());

    set(laneParam(2, 5, 18), 1.0f); // one lane of another instance free
    EXPECT_EQ(c.clockPill.label, "Mixed");
    EXPECT_TRUE(c.clockPill.lit);
    model().clearHistory();
    // From a mixed state the click goes to synced, not to free, and undo has to bring back the mix
    // (state 2) rather than a uniform clock.
    ui.click(c.clockPill, c.clockPill.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(model().undoName(), "Global clock");
    model().undo();
    EXPECT_EQ(state(), 2);
    EXPECT_FALSE(model().canUndo());
}

TEST_F(ShaperCardTest, LibraryChipNamesTheDefaultShapeUntilDrawn)
{
    auto& c = openCard(0);
    struct Case {
        int lane;
        const char* text;
    };
    // Lanes start as VOL, TIME, FILT, PAN, REP ...
    for (const Case k : {Case{0, "Gate 1/8"}, Case{1, "Unity"}, Case{4, "Gate"}, Case{2, "Sine"}, Case{3, "Sine"}}) {
        clickTile(c, k.lane);
        EXPECT_EQ(c.libraryChip.text(), k.text) << k.lane;
    }
    // The last case left lane 3 current, so this click edits its untouched default shape. An
    // edited shape no longer matches its library name, and the chip turns to "Custom".
    ui.click(c.screen, c.screen.toScreen(0.3f, 0.95f));
    EXPECT_EQ(c.libraryChip.text(), "Custom");

    hookMenus();
    ui.click(c.libraryChip, c.libraryChip.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ(menus.size(), 1u);
    const auto& group = flow::shapeLibrary(false).front();
    choose(menus[0], group.shapes.front());
    EXPECT_EQ(c.libraryChip.text(), juce::String(group.shapes.front()));
    EXPECT_EQ(model().undoName(), "Shape " + juce::String(group.shapes.front()));
}

TEST_F(ShaperCardTest, EachTabPlacesItsControls)
{
    auto& c = openCard(0); // a VOL lane: one stepped setting
    using R = juce::Rectangle<int>;
    // Bounds are relative to the card. The three chips below join edge to edge: 36 + 162 = 198,
    // 198 + 162 = 360 and 360 + 164 = 524. The type chip is placed even though a VOL lane hides
    // it.
    EXPECT_EQ(c.screen.getBounds(), R(26, 22, 508, 226));
    EXPECT_EQ(c.brushChip.getBounds(), R(36, 214, 162, 32));
    EXPECT_EQ(c.libraryChip.getBounds(), R(198, 214, 162, 32));
    EXPECT_EQ(c.typeChip.getBounds(), R(360, 214, 164, 32));
    EXPECT_EQ(c.tiles.getBounds(), R(26, 266, 508, 94));
    EXPECT_EQ(c.tabs.getBounds(), R(26, 368, 508, 42));
    EXPECT_EQ(c.chainRow.getBounds(), R(8, 622, 544, 96));

    struct Placed {
        juce::Component* control;
        R bounds;
    };
    // Indexed by tab number, in the same order as the screenshot names below: shape, target,
    // clock.
    const std::vector<Placed> tabs[] = {
        {{c.shapeKnobs[0].get(), {38, 478, 68, 84}},
         {c.shapeKnobs[1].get(), {107, 478, 68, 84}},
         {c.shapeKnobs[2].get(), {175, 478, 68, 84}},
         {c.shapeKnobs[3].get(), {244, 478, 68, 84}},
         {c.shapeKnobs[4].get(), {340, 478, 61, 84}},
         {c.shapeKnobs[5].get(), {402, 478, 61, 84}},
         {c.shapeKnobs[6].get(), {463, 478, 61, 84}}},
        {{c.laneKnobs[0].get(), {41, 478, 72, 84}},
         {c.laneKnobs[1].get(), {120, 478, 72, 84}},
         {c.laneKnobs[2].get(), {198, 478, 72, 84}},
         {c.laneKnobs[3].get(), {277, 478, 72, 84}},
         {c.settings[0].get(), {386, 485, 132, 70}}},
        {{c.clockSteps[0].get(), {42, 485, 94, 70}},
         {c.clockSteps[1].get(), {148, 485, 94, 70}},
         {c.clockSteps[2].get(), {254, 485, 94, 70}},
         {c.sense.get(), {416, 457, 72, 84}},
         {&c.clockPill, {402, 539, 100, 26}}},
    };
    const char* names[] = {"tab-shape", "tab-target", "tab-clock"};
    // Ends on tab 0 because the caption checks after the loop read the captions of the shape tab.
    for (int t : {1, 2, 0}) {
        clickTab(c, t);
        ASSERT_EQ(c.tabs.current, t);
        int visible = 0;
        // Counts visible children apart from the seven that all tabs share. Comparing the count
        // with the table catches a control left showing from another tab, which the per-control
        // checks would miss.
        for (auto* child : c.getChildren())
            visible += child->isVisible() && child != &c.screen && child != &c.tiles && child != &c.tabs
                && child != &c.chainRow && child != &c.brushChip && child != &c.libraryChip && child != &c.typeChip;
        EXPECT_EQ(visible, int(tabs[t].size())) << t;
        for (const auto& p : tabs[t]) {
            EXPECT_TRUE(p.control->isVisible()) << t;
            EXPECT_EQ(p.control->getBounds(), p.bounds) << t;
        }
        EXPECT_TRUE(saveShot(c, "shaper", names[t]).existsAsFile());
    }
    EXPECT_EQ(c.captionA, "Volume");
    EXPECT_EQ(c.captionB, "Cycle");

    // Lane controls follow the lane; a Depth reset goes to the kind's default.
    EXPECT_EQ(c.shapeKnobs[0]->paramIndex(), laneParam(0, 0, 2));
    EXPECT_EQ(c.clockSteps[2]->paramIndex(), laneParam(0, 0, 18));
    clickTile(c, 1);
    EXPECT_EQ(c.shapeKnobs[0]->paramIndex(), laneParam(0, 1, 2));
    EXPECT_EQ(c.sense->paramIndex(), laneParam(0, 1, 19));
    // The default is optional; value_or turns a missing one into -1, so the comparison reports it
    // instead of reading an empty optional.
    EXPECT_EQ(c.shapeKnobs[0]->defaultValue.value_or(-1.0f), flow::laneDesc(flow::LaneKind::Time).defaultDepth);
    EXPECT_EQ(c.laneKnobs[3]->label, "Tone");
    EXPECT_TRUE(c.laneKnobs[3]->bipolar);
}

TEST_F(ShaperCardTest, TargetTabFitsNoneOneOrTwoSteppedSettings)
{
    auto& c = openCard(0);
    clickTab(c, ShaperCard::TargetTab);
    using R = juce::Rectangle<int>;
    // TIME has none, VOL one ("Mode": Gain, Duck), FILT two ("Poles", "Char").
    clickTile(c, 1);
    // With no stepped settings the first box takes the full 500 pixels and the four knobs spread
    // across it. With one setting it shrinks to 330 to make room for the second box.
    EXPECT_EQ(c.boxA, juce::Rectangle<float>(30, 446, 500, 148));
    EXPECT_TRUE(c.boxB.isEmpty());
    EXPECT_FALSE(c.settings[0]->isVisible());
    EXPECT_FALSE(c.settings[1]->isVisible());
    const R wide[] = {{62, 478, 72, 84}, {184, 478, 72, 84}, {304, 478, 72, 84}, {426, 478, 72, 84}};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(c.laneKnobs[k]->getBounds(), wide[k]) << k;
    EXPECT_EQ(c.laneKnobs[0]->label, "Fade");

    clickTile(c, 0);
    EXPECT_EQ(c.boxA.getWidth(), 330.0f);
    EXPECT_EQ(c.captionB, "Mode");
    EXPECT_TRUE(c.settings[0]->isVisible());
    EXPECT_FALSE(c.settings[1]->isVisible());
    // A single setting is named by the box caption, so its own label stays blank. With two, the
    // caption becomes "Settings" and each control shows its own name.
    EXPECT_TRUE(c.settings[0]->label.trim().isEmpty());
    EXPECT_EQ(c.settings[0]->tip, "Mode: a stepped setting of this lane");
    // The maximum is the last index, not the number of names: Gain and Duck give 1, and the four
    // Poles choices further down give 3.
    EXPECT_EQ(c.settings[0]->maxValue, 1);
    EXPECT_EQ(c.settings[0]->dragSpan, 160.0f);
    set(laneParam(0, 0, 13), 1.0f);
    EXPECT_EQ(c.settings[0]->valueText(), "Duck");

    clickTile(c, 2);
    EXPECT_EQ(c.captionB, "Settings");
    // The two settings are stacked with a gap of 2 pixels: the first ends at 461 + 58 = 519 and
    // the second starts at 521.
    EXPECT_EQ(c.settings[0]->getBounds(), R(382, 461, 140, 58));
    EXPECT_EQ(c.settings[1]->getBounds(), R(382, 521, 140, 58));
    EXPECT_EQ(c.settings[0]->label, "Poles");
    EXPECT_EQ(c.settings[1]->label, "Char");
    EXPECT_EQ(c.settings[1]->tip, "Char: a stepped setting of this lane");
    EXPECT_EQ(c.settings[0]->maxValue, 3);
    EXPECT_EQ(c.settings[1]->maxValue, 5);
    set(laneParam(0, 2, 13), 3.0f);
    set(laneParam(0, 2, 14), 9.0f); // beyond the names: the last one
    EXPECT_EQ(c.settings[0]->valueText(), "24 dB");
    EXPECT_EQ(c.settings[1]->valueText(), "Fuzz");
    // A click in the right third steps up, never past the last name.
    set(laneParam(0, 2, 13), 2.0f);
    // The first click goes from 2 to 3, the last index, and the second must leave it there. The
    // control is 140 wide, so x = 134 lies well inside the right third.
    for (int k = 0; k < 2; ++k)
        ui.click(*c.settings[0], {float(c.settings[0]->getWidth()) - 6.0f, 40.0f});
    EXPECT_EQ(value(laneParam(0, 2, 13)), 3.0f);
    EXPECT_TRUE(saveShot(c, "shaper", "tab-target-two-settings").existsAsFile());
}

TEST_F(ShaperCardTest, BrushAndTypeMenus)
{
    auto& c = openCard(0);
    hookMenus();
    c.selection = {1, 2};
    ui.click(c.brushChip, c.brushChip.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ(menus.size(), 1u);
    const auto brushes = items(menus[0]);
    ASSERT_EQ(brushes.size(), 8u);
    EXPECT_EQ(brushes[0].text, "Point");
    EXPECT_TRUE(brushes[0].ticked);
    EXPECT_EQ(brushes[7].text, "Free draw");
    choose(menus[0], "Square");
    EXPECT_EQ(c.brush, flow::Brush::Square);
    // Picking a brush drops the point selection that was set before the menu opened.
    EXPECT_TRUE(c.selection.empty());
    EXPECT_EQ(c.brushChip.text(), "Square");
    EXPECT_TRUE(c.screen.tipText().startsWith("Drag across the grid cells to stamp Square."));

    // VOL has no types; FILT lists the filter families, DRIVE its own types.
    EXPECT_FALSE(c.typeChip.isVisible());
    clickTile(c, 2);
    ASSERT_TRUE(c.typeChip.isVisible());
    // The chip shows the type name with its separator replaced by a plain space, so the expected
    // text goes through the same replacement.
    EXPECT_EQ(c.typeChip.text(),
              juce::String(juce::CharPointer_UTF8(filter::typeInfo(1).name))
                  .replace(juce::String(juce::CharPointer_UTF8(" \xc2\xb7 ")), " "));
    menus.clear();
    ui.click(c.typeChip, c.typeChip.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ(menus.size(), 1u);
    const auto families = items(menus[0]);
    // Family 0 is not offered, hence one row fewer than numFamilies() and familyName(1) in the
    // first row. The types themselves sit in submenus, which items() does not enter but choose()
    // does.
    ASSERT_EQ(int(families.size()), filter::numFamilies() - 1);
    EXPECT_EQ(families[0].text, filter::familyName(1));
    const int last = filter::numTypes() - 1;
    choose(menus[0], juce::CharPointer_UTF8(filter::typeInfo(last).name));
    EXPECT_EQ(value(laneParam(0, 2, 15)), float(last));
    EXPECT_EQ(model().undoName(), "Filter type");

    clickTile(c, 5);
    const auto types = flow::laneTypeNames(flow::LaneKind::Drive);
    ASSERT_GE(types.size(), 3u);
    menus.clear();
    ui.click(c.typeChip, c.typeChip.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(items(menus[0]).size(), types.size());
    choose(menus[0], types[2]);
    // The parameter stores the index into the kind's type names, so choosing types[2] gives 2.
    EXPECT_EQ(value(laneParam(0, 5, 15)), 2.0f);
    EXPECT_EQ(model().undoName(), "Lane type");
    EXPECT_EQ(c.typeChip.text(), juce::String(types[2]));
}

TEST_F(ShaperCardTest, SlotsAndChainEditTheInstance)
{
    auto& c = openCard(1);
    // A lambda rather than a stored reference, so each check looks the data up in the model's
    // present patch after an edit.
    const auto& data = [&]() -> const flow::ShaperData& { return model().patch()->shaper[1]; };
    // Twelve slots share the row's width less 18 pixels on either side: (544 - 36) / 12 is about
    // 42.3. The click at 2.5 cells lands in the middle of slot index 2, which the undo name counts
    // from one as slot 3.
    const float cell = (float(c.chainRow.getWidth()) - 36.0f) / 12.0f;
    ui.click(c.chainRow, {18.0f + cell * 2.5f, 12.0f});
    EXPECT_EQ(data().current, 2);
    EXPECT_EQ(data().chain, (std::vector<int32_t>{2}));
    EXPECT_EQ(model().undoName(), "Shaper slot 3");
    EXPECT_EQ(c.chainRow.currentSlot(), 2);

    // The click near the right end of the lower row appends the current slot, so the chain grows
    // from {2} to {2, 2}.
    ui.click(c.chainRow, {float(c.chainRow.getWidth()) - 24.0f, 76.0f});
    EXPECT_EQ(data().chain, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(model().undoName(), "Chain +");
    // The step index counts from zero but the slot number from one: step 1 set to 5 stores slot 4
    // in the second place.
    c.chainRow.onSetStep(1, 5);
    EXPECT_EQ(data().chain, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(model().undoName(), "Chain step");
    c.chainRow.onRemoveStep(0);
    EXPECT_EQ(data().chain, (std::vector<int32_t>{4}));

    auto& live = c.context.processor->engine().live();
    // The chain is now {4}. A live state of 4 gives step 0, while 7 is not in the chain and gives
    // -1.
    put(live.shaperState[1], 4.0f);
    EXPECT_EQ(c.chainRow.playingStep(), 0);
    put(live.shaperState[1], 7.0f);
    EXPECT_EQ(c.chainRow.playingStep(), -1);
    put(live.shaperState[0], 4.0f); // another instance playing the slot
    EXPECT_EQ(c.chainRow.playingStep(), -1);

    // Lane shapes are those of the current slot.
    setPoints(1, 0, {0.0f, 0.3f, 0.0f, 1.0f, 0.3f, 0.0f});
    EXPECT_EQ(c.points(0), (std::vector<float>{0.0f, 0.3f, 0.0f, 1.0f, 0.3f, 0.0f}));
    // Slot 0 stays empty, so the points went to the current slot and not simply to the first.
    EXPECT_TRUE(model().patch()->shaper[1].slots[0].lanes[0].points.empty());
}

TEST_F(ShaperCardTest, LanesWithoutPointsReadAndEditAsTheirKindsDefault)
{
    auto& c = openCard(0);
    // A point takes three floats, so this is a single point, too few to form a shape. The card
    // then reads the lane as its kind's default.
    setPoints(0, 1, {0.0f, 0.2f, 0.0f}); // one point: unset
    EXPECT_EQ(c.points(1), flow::defaultShape(flow::LaneKind::Time));
    model().clearHistory();
    // The edit must start from the default the user sees, not from the stored single point, so the
    // expected result is the default shape flipped.
    c.editLane(1, "Flip vertical", [](flow::ShaperLane& l) { flow::flipVertical(l); });
    flow::ShaperLane want;
    want.points = flow::defaultShape(flow::LaneKind::Time);
    flow::flipVertical(want);
    EXPECT_EQ(lane(0, 1).points, want.points);
    EXPECT_EQ(model().undoName(), "Flip vertical");
    model().undo();
    // Undo restores the stored data exactly, single point included, rather than writing the
    // default into the patch.
    EXPECT_EQ(lane(0, 1).points, (std::vector<float>{0.0f, 0.2f, 0.0f}));

    // Inside an open drag edit the edit waits for the gesture's one step.
    c.dragEdit.begin();
    c.editLane(0, "Draw", [](flow::ShaperLane& l) { l.shape = "Custom"; });
    EXPECT_TRUE(c.dragEdit.changed);
    // The patch already holds the change at this point, but no undo step exists until end(). That
    // step takes the name given to end(), not the "Draw" passed to editLane().
    EXPECT_FALSE(model().canUndo());
    EXPECT_EQ(lane(0, 0).shape, "Custom");
    c.dragEdit.end("Draw shape");
    EXPECT_EQ(model().undoName(), "Draw shape");
}

} // namespace
} // namespace vtl::test
