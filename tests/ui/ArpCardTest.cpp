/*
 * Opens the arpeggiator card in the fixture's editor, works it with simulated clicks, drags and
 * moves, and reads the result back from the patch in the model. An edit goes from the card to the
 * model, which stores the steps and names an undo step, so tests check the stored values, the undo
 * name and the number of undo steps together. Playback goes the other way: tests write the live
 * slot and step that the card reads. Steps are seeded through setSteps, which empties the undo
 * history, so later counts cover only the gestures under test.
 */
#include "ui/cards/ArpCard.h"
#include "flow/ArpData.h"
#include "ui/FlowCardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <cmath>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::ArpCard;
using Steps = std::vector<flow::ArpStep>;

// Adds shortcuts for the first arpeggiator, arp[0], whose parameters start with "arp1_": patch
// indices count from 0, parameter names from 1.
class ArpCardTest : public FlowCardFixture {
protected:
    ArpCard& card(int index = 0)
    {
        auto* c = openCard<ArpCard>(CardKind::Arp, index);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Goes through model().patch() on every call. Call it, or stored(), again after an edit
    // instead of holding on to an earlier reference, so that the check reads the patch as it is
    // then.
    const flow::ArpData& data(int instance = 0) { return model().patch()->arp[size_t(instance)]; }
    const Steps& stored(int slot = 0) { return data().slots[size_t(slot)].steps; }
    // Replaces a slot's steps in the first arpeggiator and then clears the history. Without the
    // clearing, canUndo() and undoAll() could count the seeding as well as the gesture.
    void setSteps(const Steps& steps, int slot = 0)
    {
        quietly([&](PatchData& p) { p.arp[0].slots[size_t(slot)].steps = steps; });
        model().clearHistory();
    }
    static const Steps& defaults() { return flow::defaultArpPattern().steps; }
    // The centre of displayed step i on the screen.
    static juce::Point<float> at(const ArpCard& c, int i)
    {
        // The height comes from the step's pitch in whichever lane is selected. A press here in
        // the Pitch lane draws the pitch the step already has and so changes nothing; for Oct and
        // Roll clicks the x position is what picks the step.
        const auto s = c.steps();
        return {c.screen.stepX(i, int(s.size())), c.screen.dotY(s[size_t(i)].pitch)};
    }
    void setOn(bool on) { quietly("arp1_on", on ? 1.0f : 0.0f); }
};

TEST_F(ArpCardTest, EmptySlotShowsTheDefaultStepsAndTheFirstEditStoresThem)
{
    auto& c = card();
    // An empty slot is a state of its own: the card shows the default steps while the patch stores
    // none.
    ASSERT_TRUE(stored().empty());
    ASSERT_EQ(defaults().size(), 16u);
    EXPECT_EQ(c.steps(), defaults());

    c.setLane(ArpCard::Oct);
    ui.click(c.screen, at(c, 5));
    ASSERT_EQ(stored().size(), 16u);
    // The first edit must write all sixteen steps, not just the clicked one, since a stored
    // pattern takes the place of the defaults.
    for (size_t i = 0; i < 16; ++i) {
        auto expected = defaults()[i];
        if (i == 5)
            expected.oct = 1.0f;
        EXPECT_EQ(stored()[i], expected) << i;
    }
    EXPECT_EQ(model().undoName(), "Step octave");
    // Storing the defaults and changing step 5 is one undo step, and undoing it leaves the slot
    // empty again rather than filled with defaults.
    EXPECT_EQ(undoAll(), 1);
    EXPECT_TRUE(stored().empty());
}

TEST_F(ArpCardTest, LongPatternShowsAndEditsOnlyItsFirstSixteen)
{
    auto& c = card();
    Steps twenty(20, defaults()[0]);
    // Pitches run from -3 to 3 and repeat every seven steps, so a shifted window would show, and
    // the gate of 0.1 is far from the 1 painted below.
    for (size_t i = 0; i < twenty.size(); ++i) {
        twenty[i].pitch = float(int(i) % 7 - 3);
        twenty[i].gate = 0.1f;
    }
    setSteps(twenty);
    const auto shown = c.steps();
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown, Steps(twenty.begin(), twenty.begin() + 16));

    // Past the right edge: the last displayed step, not the pattern's last.
    c.setLane(ArpCard::Gate);
    // The point is also above the top of the value range, so the value is limited to 1 just as the
    // step is limited to 15.
    c.screen.paintAt({float(c.screen.getWidth()) + 80.0f, 0.0f});
    ASSERT_EQ(stored().size(), 20u);
    EXPECT_FLOAT_EQ(stored()[15].gate, 1.0f);
    // Steps 16 to 19 are not displayed but must survive the edit along with the other untouched
    // steps.
    for (size_t i = 0; i < 20; ++i) {
        if (i != 15) {
            EXPECT_FLOAT_EQ(stored()[i].gate, 0.1f) << i;
        }
    }
    EXPECT_EQ(model().undoName(), "Draw Gate");
}

TEST_F(ArpCardTest, OctAndRollClicksCycle)
{
    struct Case {
        int lane;
        float start;
        std::vector<float> after; // the field after each click
        const char* undo;
    };
    // Oct goes 0, 1, -1 and back to 0. Roll goes up to 4 and then to 1, with a stored 0 treated as
    // 1, so both 0 and 1 lead to 2. A fractional roll is rounded before it advances: 3.6 counts as
    // 4, so the next click gives 1.
    const Case cases[] = {
        {ArpCard::Oct, 0.0f, {1.0f, -1.0f, 0.0f, 1.0f}, "Step octave"},
        {ArpCard::Roll, 0.0f, {2.0f, 3.0f, 4.0f, 1.0f, 2.0f}, "Step roll"},
        {ArpCard::Roll, 1.0f, {2.0f}, "Step roll"},
        {ArpCard::Roll, 3.6f, {1.0f}, "Step roll"}, // rounds to 4
    };
    auto& c = card();
    for (const auto& k : cases) {
        Steps steps = defaults();
        (k.lane == ArpCard::Oct ? steps[3].oct : steps[3].roll) = k.start;
        setSteps(steps);
        c.setLane(k.lane);
        for (const float expected : k.after) {
            ui.click(c.screen, at(c, 3));
            // Fetched anew after every click, because the click has just changed the patch.
            const auto& s = stored()[3];
            EXPECT_FLOAT_EQ(k.lane == ArpCard::Oct ? s.oct : s.roll, expected) << k.undo << " from " << k.start;
            EXPECT_EQ(model().undoName(), k.undo);
        }
        // Clicks on the same step are not merged: four Oct clicks take four undos.
        EXPECT_EQ(undoAll(), int(k.after.size()));
    }
}

TEST_F(ArpCardTest, DoubleClickOnAPitchStepIsOneRest)
{
    auto& c = card();
    setSteps(defaults());
    c.setLane(ArpCard::Pitch);
    // The clicks land on the step's own pitch dot, so they draw no new pitch, and the rest is the
    // one change to undo.
    ui.doubleClick(c.screen, at(c, 4));
    EXPECT_FALSE(stored()[4].on);
    EXPECT_EQ(model().undoName(), "Rest");
    EXPECT_EQ(undoAll(), 1);
    EXPECT_EQ(stored(), defaults());

    // Elsewhere a double click only draws.
    c.setLane(ArpCard::Vel);
    // The pitch 0 line is the centre of the screen, which in the Vel lane means 0.5, so this draws
    // a velocity and leaves the step on.
    ui.doubleClick(c.screen, {at(c, 4).x, c.screen.dotY(0.0f)});
    EXPECT_TRUE(stored()[4].on);
    EXPECT_NE(model().undoName(), "Rest");
}

TEST_F(ArpCardTest, PaintAtTable)
{
    auto& c = card();
    // The points in the table are worked out from this size. If the layout changes, they have to
    // be worked out again.
    ASSERT_EQ(c.screen.getBounds(), juce::Rectangle<int>(10, 18, 580, 196));
    // H = 168, centre line c = 98, half range k = 78; values run from y 14 (1) to y 182 (0).
    struct Case {
        int lane;
        juce::Point<float> p;
        int step;
        float value;
    };
    // The 580 pixel width less a margin of 20 on each side leaves 540 for sixteen steps, 33.75
    // each.
    const float stepWidth = 540.0f / 16.0f;
    // Pitch snaps to whole numbers: 1.4 gives 1, 0.6 gives 1 and -1.6 gives -2. The other lanes
    // are continuous: y 56 is 42 of 168 below the top, so 1 - 42 / 168 = 0.75. Steps 7 and 8 meet
    // at x = 20 + 8 * 33.75 = 290, and the two Gate points lie just either side of it. Points off
    // the screen take the nearest step and the nearest end of the range.
    const Case cases[] = {
        {ArpCard::Pitch, {20.0f + 2.5f * stepWidth, 98.0f - 78.0f * 1.4f / 3.0f}, 2, 1.0f},
        {ArpCard::Pitch, {20.0f + 2.5f * stepWidth, 98.0f + 78.0f * 1.6f / 3.0f}, 2, -2.0f},
        {ArpCard::Pitch, {20.0f + 2.5f * stepWidth, 98.0f - 78.0f * 0.6f / 3.0f}, 2, 1.0f},
        {ArpCard::Pitch, {-40.0f, -300.0f}, 0, 3.0f},
        {ArpCard::Pitch, {900.0f, 900.0f}, 15, -3.0f},
        {ArpCard::Gate, {20.0f + 7.99f * stepWidth, 14.0f}, 7, 1.0f},
        {ArpCard::Gate, {20.0f + 8.01f * stepWidth, 182.0f}, 8, 0.0f},
        {ArpCard::Vel, {20.0f + 0.5f * stepWidth, 14.0f + 42.0f}, 0, 0.75f},
        {ArpCard::Chance, {20.0f + 11.5f * stepWidth, -50.0f}, 11, 1.0f},
        {ArpCard::Wave, {20.0f + 15.5f * stepWidth, 400.0f}, 15, 0.0f},
        {ArpCard::Wave, {-5.0f, 14.0f + 126.0f}, 0, 0.25f},
    };
    for (const auto& k : cases) {
        // Everything starts at 0.5, a value that no case paints and that pitch drawing cannot
        // produce, so a neighbour touched by mistake stands out.
        Steps steps = defaults();
        for (auto& s : steps)
            s.pitch = 0.5f, s.gate = s.vel = s.chance = s.wave = 0.5f;
        setSteps(steps);
        c.setLane(k.lane);
        c.screen.paintAt(k.p);
        for (int i = 0; i < 16; ++i) {
            const auto& s = stored()[size_t(i)];
            // Ordered by lane index so that k.lane can pick the field. The two zeros hold the
            // places of Oct and Roll, which the table does not use.
            const float fields[] = {s.pitch, s.gate, s.vel, 0.0f, 0.0f, s.chance, s.wave};
            const float expected = i == k.step ? k.value : 0.5f;
            EXPECT_NEAR(fields[k.lane], expected, 1e-5f)
                << ArpCard::kLaneNames[size_t(k.lane)] << " at " << k.p.x << "," << k.p.y << " step " << i;
        }
    }
    // Oct and Roll are clicked, not drawn.
    for (const int lane : {int(ArpCard::Oct), int(ArpCard::Roll)}) {
        // Seeding again clears the history left by the table, so canUndo() below speaks for this
        // paint alone.
        setSteps(defaults());
        c.setLane(lane);
        c.screen.paintAt({100.0f, 14.0f});
        EXPECT_EQ(stored(), defaults());
        EXPECT_FALSE(model().canUndo());
    }
}

TEST_F(ArpCardTest, DrawnLaneIsOneUndoStepAndEmptyDragsRecordNothing)
{
    auto& c = card();
    setSteps(defaults());
    c.setLane(ArpCard::Gate);
    std::vector<juce::Point<float>> path;
    // A straight line from the top, y 14, to the bottom, y 182. Step 7 is 7/15 of the way down, so
    // its gate is 1 - 7/15 = 8/15.
    for (int i = 0; i < 16; ++i)
        path.push_back({c.screen.stepX(i, 16), 14.0f + 168.0f * float(i) / 15.0f});
    ui.gesture(c.screen, path, 160);
    // Releasing the button must end both the screen's drawing and the card's open edit.
    EXPECT_FALSE(c.screen.drawing);
    EXPECT_FALSE(c.dragEdit.active);
    EXPECT_NEAR(stored()[0].gate, 1.0f, 1e-4f);
    EXPECT_NEAR(stored()[7].gate, 8.0f / 15.0f, 1e-4f);
    EXPECT_NEAR(stored()[15].gate, 0.0f, 1e-4f);
    EXPECT_EQ(model().undoName(), "Draw Gate");
    EXPECT_EQ(undoAll(), 1);
    EXPECT_EQ(stored(), defaults());

    // Along the pitch the steps already have: nothing changes, nothing is recorded.
    c.setLane(ArpCard::Pitch);
    // The drag also crosses the steps between these three, so it relies on the default pitches
    // lying along the path.
    ui.gesture(c.screen, {at(c, 0), at(c, 6), at(c, 12)}, 60);
    EXPECT_EQ(stored(), defaults());
    EXPECT_FALSE(model().canUndo());

    // Right-button and control presses do not draw.
    c.setLane(ArpCard::Gate);
    // At y 20 a drawn gate would be 1 - 6 / 168, about 0.96, so an accepted press would show in
    // the steps.
    ui.gesture(c.screen, {{40.0f, 20.0f}, {300.0f, 20.0f}}, 40, {}, juce::ModifierKeys::rightButtonModifier);
    ui.gesture(c.screen, {{40.0f, 20.0f}, {300.0f, 20.0f}}, 40, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(stored(), defaults());
    EXPECT_FALSE(model().canUndo());
    EXPECT_FALSE(c.screen.drawing);
}

TEST_F(ArpCardTest, PlayingStepRule)
{
    struct Case {
        bool on;
        int live;
        int shown;
        int playing;
    };
    // The live step is shown only while the arpeggiator is on and the step lies from 0 to shown -
    // 1; otherwise the result is -1. Step 7 of 8 is the last one accepted, and step 9 of 8 is a
    // live step beyond what is displayed.
    const Case cases[] = {
        {true, 5, 16, 5},   {true, 0, 16, 0},   {true, 15, 16, 15}, {false, 5, 16, -1},
        {true, -1, 16, -1}, {true, 16, 16, -1}, {true, 9, 8, -1},   {true, 7, 8, 7},
    };
    auto& c = card();
    for (const auto& k : cases) {
        setOn(k.on);
        live().arpStep[0].store(k.live);
        EXPECT_EQ(c.playingStep(k.shown), k.playing) << k.on << " " << k.live << " of " << k.shown;
    }
}

TEST_F(ArpCardTest, LaneKnobsFollowTheSelectedLane)
{
    auto& c = card();
    const int base = paramId("arp1_on");
    std::vector<juce::String> tips;
    for (int lane = ArpCard::kLanes - 1; lane >= 0; --lane) {
        c.setLane(lane);
        const auto prefix = "arp1_" + juce::String(ArpCard::kLaneNames[size_t(lane)]).toLowerCase();
        for (int k = 0; k < 4; ++k) {
            const auto& knob = *c.laneKnobs[size_t(k)];
            // The lane parameters must stay in one block, four to a lane in lane order, starting
            // two after arp1_on. Roll is lane 4, so its first knob is base + 2 + 16 = base + 18,
            // which is arp1_rollCount. A parameter inserted in between would shift the knobs.
            EXPECT_EQ(knob.paramIndex(), base + 2 + 4 * lane + k);
            // The label names the parameter: "Range" on arp1_pitchRange.
            EXPECT_EQ(juce::String(params().specs[size_t(knob.paramIndex())].id), prefix + knob.label);
            EXPECT_EQ(knob.tipText(), knob.tip);
            EXPECT_TRUE(knob.isVisible());
            tips.push_back(knob.tip);
        }
    }
    // Sorting puts equal tips side by side, where unique finds them, and an empty tip first. A
    // front that is not empty therefore means none of the 28 is.
    std::sort(tips.begin(), tips.end());
    EXPECT_EQ(std::unique(tips.begin(), tips.end()), tips.end());
    EXPECT_FALSE(tips.front().isEmpty());
}

TEST_F(ArpCardTest, LaneStripSelectsAndTipsOnlyOnThePatternTab)
{
    auto& c = card();
    const float laneWidth = 540.0f / 7.0f;
    // The strip starts at x 30 and its seven lanes are about 77 pixels wide. The middle of the
    // fifth is x 377, which is lane 4, Roll.
    const juce::Point<float> roll(30.0f + 4.5f * laneWidth, 320.0f);
    EXPECT_EQ(c.laneAt(roll), ArpCard::Roll);
    // One pixel left of the strip, and then a point below it: neither belongs to a lane.
    EXPECT_EQ(c.laneAt({29.0f, 320.0f}), -1);
    EXPECT_EQ(c.laneAt({100.0f, 358.0f}), -1);
    ui.move(c, roll);
    EXPECT_EQ(c.tipText(), ArpCard::kLaneTips[ArpCard::Roll]);
    EXPECT_EQ(editor().strip().message(), ArpCard::kLaneTips[ArpCard::Roll]);
    ui.move(c, {roll.x + laneWidth, roll.y});
    EXPECT_EQ(editor().strip().message(), ArpCard::kLaneTips[ArpCard::Chance]);
    ui.click(c, roll);
    EXPECT_EQ(c.lane, ArpCard::Roll);
    EXPECT_EQ(c.laneKnobs[0]->paramIndex(), paramId("arp1_rollCount"));
    // The screen's tip follows the selected lane, whereas the card's tip above followed the lane
    // under the mouse.
    EXPECT_EQ(c.screen.tipText(), ArpCard::kLaneTips[ArpCard::Roll]);

    for (const int tab : {1, 2}) {
        // Gives x 300 for tab 1 and x 440 for tab 2.
        const float tabX = 60.0f + 30.0f + 140.0f * (float(tab) + 0.5f); // the tab bar's tabs are centred
        ui.click(c, {tabX, 270.0f});
        ASSERT_EQ(c.tabs.current, tab);
        const juce::Point<float> pitch(30.0f + 0.5f * laneWidth, 320.0f);
        // The same spot picks the Pitch lane on the pattern tab. Here the strip is not in use, so
        // the lane must stay at Roll and the tip must be empty.
        ui.click(c, pitch);
        EXPECT_EQ(c.lane, ArpCard::Roll);
        ui.move(c, pitch);
        EXPECT_TRUE(c.tipText().isEmpty());
        EXPECT_FALSE(c.laneKnobs[0]->isVisible());
        EXPECT_EQ(c.steppers[0]->isVisible(), tab == 1);
        EXPECT_EQ(c.feelKnobs[0]->isVisible(), tab == 2);
    }
}

TEST_F(ArpCardTest, SlotPickAndChainAppend)
{
    auto& c = card();
    // Twelve cells share 540 pixels, 45 each, starting at x 18. The click at x 175.5 is in the
    // middle of cell 3, which the undo name counts from 1 as slot 4.
    const float cell = (576.0f - 36.0f) / 12.0f;
    ui.click(c.slots, {18.0f + 3.5f * cell, 12.0f});
    EXPECT_EQ(data().current, 3);
    EXPECT_EQ(model().undoName(), "Arp slot 4");
    ui.click(c.slots, {576.0f - 24.0f, 76.0f});
    // One click gives two entries: the picked slot already counts as the chain's first, and the
    // button adds the current slot after it.
    EXPECT_EQ(data().chain, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(model().undoName(), "Chain +");

    // The row shows where the live slot sits in the chain.
    live().arpSlot[0].store(3);
    // Slot 3 is in the chain twice, and the first place is the one shown. A live slot that is not
    // in the chain gives -1.
    EXPECT_EQ(c.slots.playingStep(), 0);
    live().arpSlot[0].store(5);
    EXPECT_EQ(c.slots.playingStep(), -1);
}

TEST_F(ArpCardTest, IndexOutsideTheInstancesEditsTheNearestOne)
{
    // There are four instances, so 9 is limited to 3 and -4 to 0.
    for (const auto& [index, instance] : {std::pair{9, 3}, std::pair{-4, 0}}) {
        auto content = ui::cards::makeArpCard(context(), index);
        auto& c = dynamic_cast<ArpCard&>(*content);
        EXPECT_EQ(c.ref.instance, instance);
        const auto id = "arp" + std::to_string(instance + 1) + "_";
        EXPECT_EQ(c.mixParam(), paramId(id + "mix"));
        EXPECT_EQ(c.title(), instance == 0 ? "Arp" : "Arp 4");
        c.editStep(2, "Edit", [](flow::ArpStep& s) { s.pitch = 2.0f; });
        EXPECT_FLOAT_EQ(model().patch()->arp[size_t(instance)].slots[0].steps[2].pitch, 2.0f);
        // 3 - instance is the instance at the opposite end, which the edit must not reach.
        EXPECT_TRUE(model().patch()->arp[size_t(3 - instance)].slots[0].steps.empty());
        // Empties the edited slot again; the second round expects instance 3, edited in the first,
        // to have no steps.
        model().undo();
    }
}

// Every tab with the arpeggiator playing step 5 of slot 2.
TEST_F(ArpCardTest, Pictures)
{
    auto& c = card();
    Steps steps = defaults();
    const float pitches[16] = {0, 2, 3, 1, 0, -1, -3, -2, 0, 1, 2, 1, 0, -1, -2, 0};
    for (size_t i = 0; i < 16; ++i) {
        steps[i].pitch = pitches[i];
        steps[i].gate = 0.2f + 0.05f * float(i);
        steps[i].vel = 0.3f + 0.04f * float(i);
        steps[i].oct = float(int(i) % 3 - 1);
        steps[i].roll = float(i % 5);
    }
    steps[9].on = false;
    // The pattern goes into slot 1, which is also made current, so the card displays these steps
    // and not those of slot 0.
    quietly([&](PatchData& p) {
        p.arp[0].slots[1].steps = steps;
        p.arp[0].current = 1;
        p.arp[0].chain = {0, 1};
    });
    setOn(true);
    live().arpSlot[0].store(1);
    live().arpStep[0].store(4);
    // The tick passes the live step on to the card, so it has to follow the stores above and come
    // before the rendering.
    c.tick();
    EXPECT_EQ(c.lastStep, 4);

    const auto& t = ui::theme();
    const auto screen = render(c.screen);
    const auto playing = at(c, 4);
    EXPECT_TRUE(
        near(screen.getPixelAt(int(playing.x), int(playing.y)), t.accent.interpolatedWith(t.accentStrong, 0.3f)));
    // The playhead: a one-pixel column at the step's whole x, above the dots.
    const int x = int(std::trunc(playing.x));
    EXPECT_TRUE(near(screen.getPixelAt(x, 10), t.accent.withAlpha(juce::uint8(0x80))));
    EXPECT_EQ(screen.getPixelAt(x + 2, 10).getAlpha(), 0);
    EXPECT_EQ(screen.getPixelAt(x - 2, 10).getAlpha(), 0);
    // The contour runs between the dots of steps 0 and 1.
    const auto mid = (at(c, 0) + at(c, 1)) / 2.0f;
    int contour = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            contour = std::max(contour, int(screen.getPixelAt(int(mid.x) + dx, int(mid.y) + dy).getAlpha()));
    EXPECT_GT(contour, 0x50);
    // The card's dot strip: the playing dot is filled, the others are rings.
    const auto whole = render(c);
    // The screen starts 10 pixels into the card, so its x positions move by 10. Row 228 lies below
    // the screen, which ends at y 214.
    const float dotX = 10.0f + playing.x;
    EXPECT_TRUE(near(whole.getPixelAt(int(dotX), 228), t.accent));
    EXPECT_FALSE(near(whole.getPixelAt(int(dotX + 540.0f / 16.0f), 228), t.accent));

    const char* names[3] = {"arp-pattern", "arp-play", "arp-motion"};
    for (int tab = 0; tab < 3; ++tab) {
        c.tabs.current = tab;
        // The tab is set directly and not by a click, so the controls have to be laid out for it
        // by hand.
        c.layoutTab();
        if (tab == 0)
            c.setLane(ArpCard::Oct);
        auto* f = frame(CardKind::Arp, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(saveShot(*f, "module-cards", names[tab]).existsAsFile());
    }
}

} // namespace
} // namespace vtl::test
