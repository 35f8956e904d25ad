// The shape menus of the LFO editor and the shaper screen, opened by popup
// clicks through the window's peer and run item by item on a real patch model.
#include "ui/ShaperFixture.h"

#include "flow/LaneDesc.h"
#include "flow/ShapeLibrary.h"
#include "mod/LfoTools.h"
#include "osc/OscParams.h"
#include "ui/VantileEditor.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/OscCycle.h"
#include "ui/cards/ShapeClipboard.h"
#include "ui/cards/ShapeMenus.h"

#include <set>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::LfoCard;
using ui::cards::ShaperCard;
using P = mod::LfoParamIndex;
using Points = std::vector<mod::LfoPoint>;

// Has no spaces around it, unlike the separator in route titles; the menu texts add their own.
const juce::String kArrow = juce::String::fromUTF8("\xe2\x86\x92");

// Adds LFO helpers to the shaper fixture. Menus opened by a click are captured in menus and the
// components they belong to in targets, and the tests then run items by their text. Patch reads go
// through data() and slot(), which look the model up anew on each call.
class ShapeMenusTest : public ShaperFixture {
protected:
    void SetUp() override
    {
        // The base comes first, so the editor and its host are set up before menus are captured.
        ShaperFixture::SetUp();
        hookMenus();
    }

    LfoCard& openLfo(int i = 0)
    {
        host().open(CardKind::Lfo, i, 0);
        auto* f = frame(CardKind::Lfo, i);
        EXPECT_NE(f, nullptr);
        auto& c = dynamic_cast<LfoCard&>(content(*f));
        pump();
        // Opening and setup are cut off here, so undo counts in a test start from zero. The
        // returned reference is good only while the host keeps this card; opening another card
        // replaces it.
        model().clearHistory();
        return c;
    }
    mod::LfoParamIndex idx(int lfo = 0) { return mod::lfoParamIndex(params(), lfo); }
    void setLfo(int which, float v) { set(idx()[which], v); }
    float lfoValue(int which) { return value(idx()[which]); }
    const mod::LfoPatchData& data(int lfo = 0) { return model().patch()->lfo[size_t(lfo)]; }
    // Follows the slot that is current in the patch, so it must be read again after an edit that
    // switches slots.
    const mod::LfoPattern& slot() { return data().slots[size_t(data().current)]; }
    // Changes LFO 1 behind the card's back. Such an edit adds no undo step, which the random shape
    // test relies on when it counts steps.
    void editLfo(const std::function<void(mod::LfoPatchData&)>& f)
    {
        model().editPatch(
            "setup", [&](PatchData& d) { f(d.lfo[0]); }, false);
    }

    // The menu a popup click at `at` of the card's editor opens.
    juce::PopupMenu lfoMenu(LfoCard& c, juce::Point<float> at = {100.0f, 100.0f})
    {
        // Dropping earlier captures makes the count below stand for this click alone.
        menus.clear();
        ui.click(c.editor, at, {}, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ(menus.size(), 1u);
        EXPECT_EQ(targets.empty() ? nullptr : targets.back(), &c.editor);
        return menus.empty() ? juce::PopupMenu() : menus.back();
    }
    juce::PopupMenu shaperMenu(ShaperCard& c)
    {
        menus.clear();
        // The middle of the curve area, converted from shape coordinates, so the click hits the
        // screen whatever its size.
        ui.click(c.screen, c.screen.toScreen(0.5f, 0.5f), {}, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ(menus.size(), 1u);
        return menus.empty() ? juce::PopupMenu() : menus.back();
    }
    static bool enabled(const juce::PopupMenu& m, const juce::String& text)
    {
        const auto* item = find(m, text);
        EXPECT_NE(item, nullptr) << text;
        // A missing item is reported as a failure and then counts as disabled, so the caller can
        // go on.
        return item != nullptr && item->isEnabled;
    }
    static bool ticked(const juce::PopupMenu& m, const juce::String& text)
    {
        const auto* item = find(m, text);
        EXPECT_NE(item, nullptr) << text;
        return item != nullptr && item->isTicked;
    }
    int undoAll()
    {
        int n = 0;
        // The limit of 100 ends the loop even if the history never empties.
        for (; model().canUndo() && n < 100; ++n)
            model().undo();
        return n;
    }
    juce::String note() { return editor().strip().note(); }

    static void expectPoints(const Points& got, const Points& want, const char* what)
    {
        // Leaves the helper on a size mismatch, before want could be read past its end.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-6f) << what << " point " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-6f) << what << " point " << i;
            EXPECT_NEAR(got[i].bend, want[i].bend, 1e-6f) << what << " point " << i;
        }
    }
};

// ---------------------------------------------------------------------------
// LFO shape menu

TEST_F(ShapeMenusTest, LfoMenuHasItsItemsInOrder)
{
    auto& c = openLfo();
    const auto menu = lfoMenu(c);
    EXPECT_EQ(titles(menu).joinIntoString("|"),
              "Grid|Snap to grid|Flip vertical|Flip horizontal|Copy shape|Paste shape|Random flat|Random "
              "curve|Random both|Brushes|Wavetable "
                  + kArrow + " LFO");
    ASSERT_NE(find(menu, "Grid"), nullptr);
    EXPECT_EQ(titles(*find(menu, "Grid")->subMenu).joinIntoString(","), "2,4,8,16,32");
    EXPECT_EQ(titles(*find(menu, "Brushes")->subMenu).joinIntoString(","),
              "Point,Line,Ramp up,Ramp down,Square,Triangle,Sine");
    EXPECT_EQ(titles(*find(menu, "Wavetable " + kArrow + " LFO")->subMenu).joinIntoString(","),
              "Oscillator A,Oscillator B,Oscillator C,Oscillator D");

    // choose looks an item up by its text alone and also reaches into submenus, as this one under
    // Brushes shows.
    choose(menu, "Triangle");
    EXPECT_EQ(c.brush, int(mod::LfoBrush::Triangle));
    EXPECT_TRUE(ticked(lfoMenu(c), "Triangle"));
    // The brush belongs to the card, not to the patch, so choosing it leaves no undo step.
    EXPECT_FALSE(model().canUndo());
}

TEST_F(ShapeMenusTest, FlipsStartFromWhatTheEditorShowsAndUndoAsOneStep)
{
    auto& c = openLfo();
    // A copy, so it still holds the old pattern when undo is checked.
    const auto before = slot();
    ASSERT_EQ(std::lround(lfoValue(P::Shape)), 0); // Sine

    choose(lfoMenu(c), "Flip vertical");
    // The slot's own points are not what a stock shape displays. The flip therefore has to start
    // from Sine's stock points, store the result as Custom and move the Shape parameter to 7.
    auto flipped = mod::lfoStockPoints(mod::LfoShape::Sine);
    mod::lfoFlipVertical(flipped);
    expectPoints(slot().points, flipped, "flipped sine");
    EXPECT_EQ(slot().shape, int(mod::LfoShape::Custom));
    EXPECT_EQ(std::lround(lfoValue(P::Shape)), 7);
    EXPECT_EQ(model().undoName(), "Flip vertical");
    // Pattern and parameter change together, so a single undo must bring both back.
    EXPECT_EQ(undoAll(), 1);
    EXPECT_EQ(slot(), before);
    EXPECT_EQ(std::lround(lfoValue(P::Shape)), 0);

    // Custom over a slot that holds Saw starts from Saw's stock points.
    editLfo([](mod::LfoPatchData& d) { d.slots[0].shape = int(mod::LfoShape::Saw); });
    setLfo(P::Shape, 7.0f);
    choose(lfoMenu(c), "Flip horizontal");
    auto mirrored = mod::lfoStockPoints(mod::LfoShape::Saw);
    mod::lfoFlipHorizontal(mirrored);
    expectPoints(slot().points, mirrored, "mirrored saw");
    EXPECT_EQ(model().undoName(), "Flip horizontal");
}

TEST_F(ShapeMenusTest, GridSetsBothDivisionsAndSnapToggles)
{
    auto& c = openLfo();
    choose(lfoMenu(c), "16");
    EXPECT_EQ(data().gridTime, 16);
    EXPECT_EQ(data().gridLevel, 16);
    EXPECT_EQ(model().undoName(), "LFO grid");
    // Opened again because ticks are set when a menu is built; the earlier menu would still show
    // the old grid.
    auto menu = lfoMenu(c);
    for (const char* n : {"2", "4", "8", "32"})
        EXPECT_FALSE(ticked(menu, n)) << n;
    EXPECT_TRUE(ticked(menu, "16"));

    const bool snap = data().snap;
    EXPECT_EQ(ticked(menu, "Snap to grid"), snap);
    choose(menu, "Snap to grid");
    EXPECT_EQ(data().snap, !snap);
    EXPECT_EQ(model().undoName(), "LFO snap");
    EXPECT_EQ(ticked(lfoMenu(c), "Snap to grid"), !snap);
    // One step for the grid and one for snap. The brush aside, these settings live in the patch,
    // so undo restores them.
    EXPECT_EQ(undoAll(), 2);
    EXPECT_EQ(data().snap, snap);
}

TEST_F(ShapeMenusTest, RandomShapesUseTheGridAndReopenTheMenu)
{
    auto& c = openLfo();
    std::vector<uint32_t> seeds;
    // Records each seed handed out so that the expected shape can be computed from the same one.
    // The start is odd and the step is 2, so the seeds stay odd.
    c.nextSeed = [&] {
        seeds.push_back(0x1234567u + 2u * uint32_t(seeds.size()));
        return seeds.back();
    };
    struct Case {
        int gridTime, gridLevel;
        const char* item;
        mod::LfoRandomKind kind;
        int steps, levels;
    };
    // The divisions become steps and levels within limits: 0 is raised to 1, and 100 time
    // divisions are cut to 64. Other values pass unchanged, even ones the Grid menu does not
    // offer, such as 12 and 7.
    const Case cases[] = {
        {0, 0, "Random flat", mod::LfoRandomKind::Flat, 1, 1},
        {100, 5, "Random curve", mod::LfoRandomKind::Curve, 64, 5},
        {16, 4, "Random both", mod::LfoRandomKind::Both, 16, 4},
        {12, 7, "Random flat", mod::LfoRandomKind::Flat, 12, 7},
    };
    auto menu = lfoMenu(c);
    int steps = 0;
    for (const auto& k : cases) {
        editLfo([&](mod::LfoPatchData& d) {
            d.gridTime = k.gridTime;
            d.gridLevel = k.gridLevel;
        });
        // Cleared before the choice, so that an empty list right after it proves the menu does not
        // reopen at once.
        menus.clear();
        // The menu was built before this round's grid was set, so the item has to read the grid
        // when it runs, not when the menu is made.
        choose(menu, k.item);
        ++steps;
        expectPoints(slot().points, mod::lfoRandomShape(k.kind, seeds.back(), k.steps, k.levels), k.item);
        EXPECT_EQ(model().undoName(), k.item);
        // The menu opens again at the editor, later.
        EXPECT_TRUE(menus.empty());
        // The reopening waits for the message loop, so messages are pumped until it happens.
        ASSERT_TRUE(pumpUntil([&] { return !menus.empty(); }));
        EXPECT_EQ(targets.back(), &c.editor);
        // The next round runs on the menu that reopened, as a user clicking several times in a row
        // would.
        menu = menus.back();
    }
    EXPECT_EQ(seeds.size(), 4u);
    // Each choice gives one step, four in total; the grid changes made by editLfo are not counted.
    EXPECT_EQ(undoAll(), steps);

    // The menus' own seeds are odd and vary.
    std::set<uint32_t> drawn;
    for (int i = 0; i < 64; ++i) {
        const uint32_t s = ui::cards::oddSeed();
        EXPECT_EQ(s & 1u, 1u);
        drawn.insert(s);
    }
    // Allows a few repeats, since random draws need not all differ.
    EXPECT_GT(drawn.size(), 60u);

    // A card closed before the reopening runs opens nothing.
    menus.clear();
    choose(menu, "Random flat");
    // Closes the card while the reopening is still waiting. The pumps that follow let it run, and
    // it must find that its card is gone.
    host().close(CardKind::Lfo, 0, 0);
    pump();
    pump();
    EXPECT_TRUE(menus.empty());
}

TEST_F(ShapeMenusTest, LoopbackItemsOnlyInEnvModeAtThePointersPlace)
{
    auto& c = openLfo();
    // Modes 0 and 1 must leave both items out altogether, not just disable them.
    for (const float mode : {0.0f, 1.0f}) {
        setLfo(P::Mode, mode);
        const auto menu = lfoMenu(c);
        EXPECT_EQ(find(menu, "Set loopback point here"), nullptr);
        EXPECT_EQ(find(menu, "Remove loopback point"), nullptr);
    }
    setLfo(P::Mode, 2.0f);
    // A negative loopback means there is none, so removal starts out disabled.
    ASSERT_LT(slot().loopback, 0.0f);

    // The menu reads the real pointer: put it where the click goes first.
    const juce::Point<float> at(float(c.editor.getWidth()) * 0.25f, float(c.editor.getHeight()) * 0.5f);
    juce::Desktop::setMousePosition(c.editor.localPointToGlobal(at).roundToInt());
    // Moving the pointer takes effect later, so this waits until it is within a pixel of the
    // target.
    ASSERT_TRUE(pumpUntil([&] { return std::abs(c.editor.getMouseXYRelative().x - at.x) <= 1.0f; }));
    auto menu = lfoMenu(c, at);
    EXPECT_FALSE(enabled(menu, "Remove loopback point"));
    choose(menu, "Set loopback point here");
    // The pointer sits on whole pixels, so the stored position may be off by up to 1.5 pixels,
    // expressed as a share of the width.
    EXPECT_NEAR(slot().loopback, 0.25f, 1.5f / float(c.editor.getWidth()));
    EXPECT_EQ(model().undoName(), "Loopback point");

    menu = lfoMenu(c, at);
    EXPECT_TRUE(enabled(menu, "Remove loopback point"));
    choose(menu, "Remove loopback point");
    EXPECT_EQ(slot().loopback, -1.0f);
    EXPECT_EQ(undoAll(), 2);
}

TEST_F(ShapeMenusTest, WavetableToLfoTracesTheCycleOrSaysWhy)
{
    auto& c = openLfo();
    // Oscillator B plays another engine: a note, no change.
    model().setValue(index(oscPrefix(1) + "engine"), 1.0f, false, {});
    // Engine 0 is the one the trace accepts. Oscillator A is set to it and switched on for the
    // second half of the test.
    model().setValue(index(oscPrefix(0) + "engine"), 0.0f, false, {});
    model().setValue(index(oscPrefix(0) + "on"), 1.0f, false, {});
    model().clearHistory();
    const auto before = slot();
    choose(lfoMenu(c), "Oscillator B");
    EXPECT_EQ(note(), "Oscillator B must be on a wavetable");
    EXPECT_EQ(slot(), before);
    EXPECT_FALSE(model().canUndo());

    std::vector<float> cycle;
    ASSERT_TRUE(ui::cards::oscCurrentCycle(context(), 0, cycle));
    // A name given beforehand lets the test see that tracing clears it along with replacing the
    // points.
    editLfo([](mod::LfoPatchData& d) { d.slots[0].name = "Named"; });
    choose(lfoMenu(c), "Oscillator A");
    // The wave is turned into 64 points, and the expected pattern comes from the same cycle the
    // card reads.
    const auto traced = mod::lfoPatternFromWave(cycle.data(), int(cycle.size()), 64);
    ASSERT_EQ(slot().points.size(), 64u);
    expectPoints(slot().points, traced.points, "traced");
    EXPECT_TRUE(slot().name.empty());
    EXPECT_EQ(model().undoName(), "Wavetable to LFO");
}

// ---------------------------------------------------------------------------
// Clipboard

TEST_F(ShapeMenusTest, CopyWritesFourDecimalsAndPasteNeedsTwoPoints)
{
    auto& c = openLfo();
    const Points two = Points{mod::plainPoint(0.0f, 0.5f, 0.0f), mod::plainPoint(1.0f, 0.25f, -0.5f)};
    editLfo([&](mod::LfoPatchData& d) {
        d.slots[0].shape = int(mod::LfoShape::Custom);
        d.slots[0].points = two;
    });
    // The slot's shape and the Shape parameter have to agree on Custom; otherwise the editor would
    // show a stock shape and copy that.
    setLfo(P::Shape, 7.0f);
    model().clearHistory();
    choose(lfoMenu(c), "Copy shape");
    EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(),
              "VantileShape: 0.0000 0.5000 0.0000 1.0000 0.2500 -0.5000");
    EXPECT_EQ(note(), "Shape copied");
    // The note stays up for about 1.5 on the strip's own clock, with half a unit of slack for a
    // slow run.
    EXPECT_NEAR(editor().strip().noteExpiry() - plugin::Strip::now(), 1.5, 0.5);
    EXPECT_FALSE(model().canUndo());

    // One triple makes a single point, one short of the two that Paste shape needs.
    juce::SystemClipboard::copyTextToClipboard("VantileShape: 0.5 0.5 0");
    EXPECT_FALSE(enabled(lfoMenu(c), "Paste shape"));
    // Seven numbers with mixed whitespace: the last, 0.5, fills no triple and is dropped, which
    // leaves exactly two points.
    juce::SystemClipboard::copyTextToClipboard("  VantileShape: 0.2 0.9 0.3\n0.7\t0.1 2 0.5  ");
    auto menu = lfoMenu(c);
    EXPECT_TRUE(enabled(menu, "Paste shape"));
    choose(menu, "Paste shape");
    // The expected triples pass through lfoPointsFromTriples as well, so changes it makes to the
    // points, such as to a bend of 2, apply to both sides.
    expectPoints(slot().points, mod::lfoPointsFromTriples({0.2f, 0.9f, 0.3f, 0.7f, 0.1f, 2.0f}), "pasted");
    EXPECT_EQ(model().undoName(), "Paste shape");
    EXPECT_TRUE(saveShot(*frame(CardKind::Lfo, 0), "menus", "lfo-after-paste").existsAsFile());
}

TEST_F(ShapeMenusTest, AShapeTravelsFromAnLfoToAShaperLaneAndBack)
{
    auto& lfo = openLfo();
    const Points drawn = Points{mod::plainPoint(0.0f, 0.1f, 0.0f), mod::plainPoint(0.3f, 0.9f, 0.4f),
                                mod::plainPoint(0.6f, 0.2f, -0.3f), mod::plainPoint(1.0f, 0.7f, 0.0f)};
    editLfo([&](mod::LfoPatchData& d) {
        d.slots[0].shape = int(mod::LfoShape::Custom);
        d.slots[0].points = drawn;
    });
    setLfo(P::Shape, 7.0f);
    choose(lfoMenu(lfo), "Copy shape");

    auto& shaper = openCard(0);
    model().clearHistory();
    choose(shaperMenu(shaper), "Paste shape");
    // A lane keeps its points as a flat list of x, y, bend. The values have one decimal, so the
    // text in between changes nothing and equality is exact.
    EXPECT_EQ(lane(0, 0).points, mod::lfoPointsToTriples(drawn));
    EXPECT_EQ(lane(0, 0).shape, "Custom");
    EXPECT_EQ(model().undoName(), "Paste shape");
    EXPECT_TRUE(saveShot(*frame(CardKind::Shaper, 0), "menus", "shaper-after-paste").existsAsFile());

    // Changed on the lane, copied there and pasted back on the LFO.
    choose(shaperMenu(shaper), "Flip vertical");
    // Copied out now, because opening the LFO replaces the shaper card before the comparison.
    const auto laneNow = lane(0, 0).points;
    choose(shaperMenu(shaper), "Copy shape");
    EXPECT_EQ(note(), "Shape copied");
    auto& again = openLfo(); // the host shows one card at a time
    choose(lfoMenu(again), "Paste shape");
    expectPoints(slot().points, mod::lfoPointsFromTriples(laneNow), "back on the LFO");
    // Point 1 started at 0.9, was flipped on the lane to 0.1 and came back with that value.
    EXPECT_NEAR(slot().points[1].y, 0.1f, 1e-4f); // four decimals
}

// ---------------------------------------------------------------------------
// Shaper screen menu

class ShaperMenuTest : public ShapeMenusTest {
protected:
    // Opens the first shaper's card and clears the history, so what opening did is left out of
    // undo counts.
    ShaperCard& shaper()
    {
        auto& c = openCard(0);
        model().clearHistory();
        return c;
    }
};

TEST_F(ShaperMenuTest, ItemsInOrderWithTheGridInTheTitle)
{
    auto& c = shaper();
    set(laneParam(0, 0, 17), 4.0f); // 1/8
    const auto menu = shaperMenu(c);
    EXPECT_EQ(titles(menu).joinIntoString("|"),
              "Grid  1/8|Snap to grid|Flip vertical|Flip horizontal|Copy shape|Paste shape|Random flat|Random "
              "curve|Random both|Wavetable "
                  + kArrow + " Shape|Remove selected|Straighten selected|Clear");
    // The title carries the current division, so the lookup text changes with the parameter.
    const auto* grid = find(menu, "Grid  1/8");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(titles(*grid->subMenu).joinIntoString(","), "1/2,1/3,1/4,1/6,1/8,1/12,1/16,1/24,1/32");
    for (juce::PopupMenu::MenuItemIterator it(*grid->subMenu); it.next();)
        EXPECT_EQ(it.getItem().isTicked, it.getItem().text == "1/8") << it.getItem().text;
    EXPECT_FALSE(enabled(menu, "Remove selected"));
    EXPECT_FALSE(enabled(menu, "Straighten selected"));

    choose(menu, "1/16");
    // The parameter is the position in the list counted from 0: 1/8 is 4, as set above, and 1/16
    // is 6.
    EXPECT_EQ(value(laneParam(0, 0, 17)), 6.0f);
    EXPECT_EQ(model().undoName(), "Grid");

    // Snap is card state: no step, and undo leaves it.
    choose(shaperMenu(c), "Snap to grid");
    EXPECT_TRUE(c.snap);
    EXPECT_TRUE(ticked(shaperMenu(c), "Snap to grid"));
    // The single step is the grid change; the snap choice added none.
    EXPECT_EQ(undoAll(), 1);
    EXPECT_TRUE(c.snap);
}

TEST_F(ShaperMenuTest, ClearFlipAndSelectedPointsEditTheLane)
{
    auto& c = shaper();
    // Lane 1 as TIME clears to unity; lane 0 (VOL) to a flat half.
    set(laneParam(0, 1, 0), float(flow::LaneKind::Time));
    set(laneParam(0, 0, 0), float(flow::LaneKind::Vol));
    struct Case {
        int lane;
        float y;
        const char* name;
    };
    for (const auto& k : {Case{0, 0.5f, "Flat"}, Case{1, 1.0f, "Unity"}}) {
        c.lane = k.lane;
        // A selection is set so that Clear has something to drop; its index could otherwise refer
        // to a point that no longer exists.
        c.selection = {0};
        choose(shaperMenu(c), "Clear");
        EXPECT_EQ(lane(0, k.lane).points, (std::vector<float>{0.0f, k.y, 0.0f, 1.0f, k.y, 0.0f})) << k.name;
        EXPECT_EQ(lane(0, k.lane).shape, k.name);
        EXPECT_TRUE(c.selection.empty());
        EXPECT_EQ(model().undoName(), "Clear shape");
    }

    // An empty lane flips its kind's default shape, in one step.
    c.lane = 0;
    setPoints(0, 0, {});
    model().clearHistory();
    choose(shaperMenu(c), "Flip vertical");
    // Repeats by hand what the menu item should do to an empty lane: take the kind's default
    // shape, then flip it.
    flow::ShaperLane expected;
    expected.points = flow::defaultShape(flow::LaneKind::Vol);
    flow::flipVertical(expected);
    EXPECT_EQ(lane(0, 0).points, expected.points);
    // Filling in the default and flipping it are one step, so a single undo leads back to the
    // empty list.
    EXPECT_EQ(undoAll(), 1);
    EXPECT_TRUE(lane(0, 0).points.empty());

    // Points 2 and 4 of six go; the lane becomes Custom.
    const std::vector<float> six = {0.0f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.5f, 0.4f,
                                    0.6f, 0.7f, 0.5f, 0.8f, 0.9f, 0.6f, 1.0f, 0.2f, 0.0f};
    setPoints(0, 0, six);
    c.selection = {2, 4};
    auto menu = shaperMenu(c);
    EXPECT_TRUE(enabled(menu, "Straighten selected"));
    choose(menu, "Straighten selected");
    auto straight = six;
    // Three floats make a point and the bend is the third, so point 2's bend is element 8 and
    // point 4's is element 14.
    straight[3 * 2 + 2] = 0.0f;
    straight[3 * 4 + 2] = 0.0f;
    EXPECT_EQ(lane(0, 0).points, straight);
    // Straightening removes no points, so the indices still hold and the selection stays. The
    // removal below uses that same selection.
    EXPECT_EQ(c.selection, (std::set<int>{2, 4}));
    EXPECT_EQ(model().undoName(), "Straighten");

    setPoints(0, 0, six);
    choose(shaperMenu(c), "Remove selected");
    // The points at x = 0.4 and x = 0.8 are gone; the others keep their order and bends.
    const std::vector<float> four = {0.0f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.6f, 0.7f, 0.5f, 1.0f, 0.2f, 0.0f};
    EXPECT_EQ(lane(0, 0).points, four);
    EXPECT_EQ(lane(0, 0).shape, "Custom");
    EXPECT_TRUE(c.selection.empty());
    EXPECT_EQ(model().undoName(), "Remove points");

    // A menu keeps to the lane it was built for.
    menu = shaperMenu(c);
    // The card now shows lane 1, but the menu was built while lane 0 was current, so Clear must
    // still act on lane 0.
    c.lane = 1;
    const auto other = lane(0, 1);
    choose(menu, "Clear");
    EXPECT_EQ(lane(0, 0).shape, "Flat");
    EXPECT_EQ(lane(0, 1).points, other.points);
    EXPECT_EQ(lane(0, 1).shape, other.shape);
}

TEST_F(ShaperMenuTest, RandomStepsComeFromRateAndGridAndTheMenuReopens)
{
    auto& c = shaper();
    uint32_t seed = 0x9E3779B1u;
    // The variable ends up holding the seed just handed out, so the expected shape below can use
    // it after the choice.
    c.nextSeed = [&] { return seed += 2u; };
    // Steps are the bars of the rate times the divisions of the grid, kept between 1 and 64. One
    // bar at 1/32 gives 32 steps, 8 bars would give 256 and are cut to 64, and one bar at 1/16
    // gives 16.
    struct Case {
        int rate, grid, steps;
    };
    // Rate 4 is 1 bar and 7 8 bars; grid 8 is 1/32 and 6 1/16.
    const Case cases[] = {{4, 8, 32}, {7, 8, 64}, {4, 6, 16}, {0, 0, 1}};
    int n = 0;
    for (const auto& k : cases) {
        set(laneParam(0, 0, 16), float(k.rate));
        set(laneParam(0, 0, 17), float(k.grid));
        // Taken before the menu runs, with the points the card shows, so both sides start from the
        // same lane.
        flow::ShaperLane expected = lane(0, 0);
        expected.points = c.points(0);
        choose(shaperMenu(c), "Random curve");
        ++n;
        flow::randomShape(expected, 1, k.steps, seed);
        EXPECT_EQ(lane(0, 0).points, expected.points) << k.steps;
        EXPECT_EQ(lane(0, 0).shape, "Random curve");
        EXPECT_EQ(model().undoName(), "Random curve");
        // Drops the menu that was just used, so the wait ends only when the reopened one arrives.
        menus.clear();
        ASSERT_TRUE(pumpUntil([&] { return !menus.empty(); }));
        EXPECT_EQ(targets.back(), &c.screen);
    }
    EXPECT_EQ(undoAll(), n);
}

TEST_F(ShaperMenuTest, WavetableToShapeTracesThirtyThreePoints)
{
    auto& c = shaper();
    model().setValue(index(oscPrefix(2) + "engine"), 2.0f, false, {});
    choose(shaperMenu(c), "Oscillator C");
    EXPECT_EQ(note(), "Oscillator C must be on a wavetable");
    EXPECT_FALSE(model().canUndo());

    model().setValue(index(oscPrefix(0) + "engine"), 0.0f, false, {});
    model().setValue(index(oscPrefix(0) + "on"), 1.0f, false, {});
    std::vector<float> cycle;
    ASSERT_TRUE(ui::cards::oscCurrentCycle(context(), 0, cycle));
    flow::ShaperLane expected = lane(0, 0);
    // The trace is applied to a lane holding its kind's default shape, matching what the card
    // starts from here.
    expected.points = flow::defaultShape(flow::LaneKind(c.laneKind(0)));
    choose(shaperMenu(c), "Oscillator A");
    flow::shapeFromWave(expected, cycle.data(), int(cycle.size()), 32);
    // 32 steps have 33 borders, both ends included, and each point takes three floats, so the lane
    // holds 99 values.
    EXPECT_EQ(lane(0, 0).points.size(), 33u * 3u);
    EXPECT_EQ(lane(0, 0).points, expected.points);
    EXPECT_EQ(lane(0, 0).shape, "Wave");
    EXPECT_EQ(model().undoName(), "Wavetable to shape");
}

// ---------------------------------------------------------------------------
// Pictures of the menus shown for real.

TEST_F(ShapeMenusTest, ScreenshotsOfTheMenus)
{
    auto& lfo = openLfo();
    // Mode 2 brings the loopback items into the picture.
    setLfo(P::Mode, 2.0f);
    auto& e = editor();
    const auto shoot = [&](const std::function<void()>& open, const juce::String& name) {
        // Without the hook the menu really opens. The previous hook is kept and put back at the
        // end, because the choices between the pictures need captured menus.
        const auto hook = ui::setMenuHook({});
        // An open menu appears as one more child of the editor, so the count before opening tells
        // when it has arrived.
        const int before = e.getNumChildComponents();
        open();
        const bool shown = pumpUntil([&] {
            const int n = e.getNumChildComponents();
            return n > before && e.getChildComponent(n - 1)->isShowing();
        });
        EXPECT_TRUE(shown) << name;
        if (shown) {
            EXPECT_TRUE(saveShot(e, "menus", name).existsAsFile());
        }
        juce::PopupMenu::dismissAllActiveMenus();
        // Waits until the menu is really gone; a leftover child would spoil the count taken for
        // the next picture.
        pumpUntil([&] { return e.getNumChildComponents() == before; });
        ui::setMenuHook(hook);
    };
    shoot([&] { lfo.showEditorMenu(lfo.editor); }, "lfo-menu");
    shoot([&] { lfo.showPresetMenu(*frame(CardKind::Lfo, 0)->presetPill); }, "lfo-library");

    // A fixed seed gives the same random shape, and so the same picture, on each run.
    lfo.nextSeed = [] { return 77u; };
    choose(lfoMenu(lfo), "Random both");
    EXPECT_TRUE(saveShot(*frame(CardKind::Lfo, 0), "menus", "lfo-after-random").existsAsFile());

    // Opening the shaper replaces the LFO card, so lfo is not used from here on.
    auto& shaper = openCard(0);
    shoot([&] { shaper.showScreenMenu(shaper.screen, {40, 40}); }, "shaper-menu");
}

} // namespace
} // namespace vtl::test
