/*
 * Drives a route curve card through a real patch model and checks titles, geometry, undo steps,
 * menu settings, route tracking, readouts and pixels. Routes are written straight into the patch
 * with setRoutes, then a card is either opened through the card host or built directly on the
 * test's context. Gestures and menu items change the patch through the card, and the tests read
 * the result back with routes(). Popup menus go to a hook that stores copies, so items are run by
 * calling their actions. Tests that count undo steps must clear the history after their setup,
 * because the helper expects exactly one step.
 */
#include "ui/cards/CurveCards.h"

#include "common/AllocationCounter.h"
#include "engine/SynthEngine.h"
#include "patch/ParamRegistry.h"
#include "plugin/VantileProcessor.h"
#include "ui/CardFixture.h"
#include "ui/Menus.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/cards/CardHostImpl.h"
#include "ui/controls/ParamMenus.h"
#include "ui/controls/RouteRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

using ui::cards::CurveEditor;
using ui::cards::RouteCurveCard;

// U+2192 with a space on both sides, given as UTF-8 bytes. It goes through fromUTF8 because a
// plain juce::String literal is meant for ASCII text.
const juce::String kArrowBetween = juce::String::fromUTF8(" \xe2\x86\x92 ");

// Route curve cards on a real patch model; menus are captured, not shown.
class RouteCurveCardTest : public CardFixture {
protected:
    RouteCurveCardTest()
    {
        // The hook captures this, so it must not outlive the fixture; the destructor takes it out
        // again.
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component&) { menus.push_back(m); });
    }
    ~RouteCurveCardTest() override
    {
        // The hook goes first, so nothing can append to menus while the fixture is being torn
        // down.
        ui::setMenuHook({});
        menus.clear();
    }

    // Fills both the destination's id and its registry index, since titles depend on the two
    // together. Fields not named here keep their ModRoute defaults.
    static ModRoute route(ModSrc src, const std::string& dst, float amount = 0.5f, ModSrc aux = ModSrc::None)
    {
        ModRoute r;
        r.src = src;
        r.dst = dst;
        r.dstIndex = params().find(dst);
        r.amount = amount;
        r.aux = aux;
        return r;
    }
    void setRoutes(const std::vector<ModRoute>& list)
    {
        model().editPatch(
            "routes", [&](PatchData& p) { p.routes = list; }, false);
    }
    const std::vector<ModRoute>& routes() { return model().patch()->routes; }
    LiveState& live() { return editor().processor().engine().live(); }

    ui::Frame* frame(int index)
    {
        // A null result covers two cases: the host has no component under this key, or it has one
        // that is not a Frame.
        return dynamic_cast<ui::Frame*>(ui::CardHost::of(context()).cardComponent(ui::CardKind::RouteCurve, index, 0));
    }
    RouteCurveCard* card(int index)
    {
        auto* f = frame(index);
        if (f == nullptr)
            return nullptr;
        // The reference cast throws std::bad_cast if the frame's body is not a ScaledHolder, while
        // the outer pointer cast gives null if the content is another kind of card.
        return dynamic_cast<RouteCurveCard*>(&dynamic_cast<ui::ScaledHolder&>(*f->body).content());
    }
    RouteCurveCard* open(int index)
    {
        // The index is the host's key for the card. A card can later follow its route to another
        // index while the host still finds it under the old key.
        ui::CardHost::of(context()).open(ui::CardKind::RouteCurve, index, 0);
        return card(index);
    }

    // The shapes menu as the "Shapes" chip shows it.
    juce::PopupMenu shapesMenu(RouteCurveCard& c)
    {
        // Emptied first so that the size check counts the menus of this click alone.
        menus.clear();
        ui.click(c.shapes, c.shapes.getLocalBounds().toFloat().getCentre());
        EXPECT_EQ(menus.size(), 1u);
        // After a failed expectation an empty menu comes back, so back() is not called on an empty
        // vector.
        return menus.empty() ? juce::PopupMenu() : menus.back();
    }
    // The item at a path of texts ("Grid", "16 divisions"), or null.
    static const juce::PopupMenu::Item* find(const juce::PopupMenu& menu, std::vector<juce::String> path)
    {
        // Takes the first item whose text matches the front of the path and descends from there
        // without trying later items of the same text. The path must not be empty. The result
        // points into the menu passed in, so that menu has to stay alive while the item is used.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            if (item.text != path.front())
                continue;
            if (path.size() == 1)
                return &item;
            return item.subMenu != nullptr ? find(*item.subMenu, {path.begin() + 1, path.end()}) : nullptr;
        }
        return nullptr;
    }
    void choose(RouteCurveCard& c, std::vector<juce::String> path)
    {
        // The menu is held in a local because item points into it until the action has run. A
        // failed ASSERT here leaves this helper only, not the calling test.
        const auto menu = shapesMenu(c);
        const auto* item = find(menu, path);
        ASSERT_NE(item, nullptr) << path.back();
        ASSERT_TRUE(item->action);
        item->action();
    }

    // One undo step of that name since the history was cleared.
    void expectOneStep(const juce::String& name)
    {
        // Checks the last step's name and that no undo group is still open, then undoes once and
        // expects nothing more to undo. The history must have been empty before the gesture.
        EXPECT_EQ(model().undoName(), name);
        EXPECT_EQ(model().groupDepth(), 0);
        // A copy of the whole patch, taken before undo replaces the routes that the redo is
        // compared with.
        const auto after = *model().patch();
        model().undo();
        EXPECT_FALSE(model().canUndo());
        model().redo();
        EXPECT_EQ(model().patch()->routes, after.routes);
        // Leaves the history empty, so calls can follow one another with a single gesture between
        // them.
        model().clearHistory();
    }

    std::vector<juce::PopupMenu> menus;
};

TEST_F(RouteCurveCardTest, OpensFromTheHostAndFromARouteRowsEditButton)
{
    setRoutes({route(ModSrc::Lfo1, "f1_cut"), route(ModSrc::Macro1, "voice_porta", -0.25f)});
    auto* c = open(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(c->title(), "Macro 1" + kArrowBetween + "Portamento");
    EXPECT_EQ(frame(1)->title, c->title());
    EXPECT_EQ(c->naturalSize().width, 560);
    EXPECT_EQ(c->naturalSize().height, 600);
    // The editor keeps a margin of 14: 560 - 2 * 14 = 532 wide. It ends at y = 534, and the chips
    // start 14 below that, at 548.
    EXPECT_EQ(c->editor.getBounds(), juce::Rectangle<int>(14, 14, 532, 520));
    EXPECT_EQ(c->shapes.getBounds(), juce::Rectangle<int>(20, 548, 110, 36));
    EXPECT_EQ(c->snapChip->getBounds(), juce::Rectangle<int>(136, 548, 70, 36));

    // The edit button of the cutoff's route row moves the card to route 0.
    const auto menu = ui::buildParamMenu(context(), params().find("f1_cut"), {});
    // The row belongs to the menu's item, so menu must stay in scope while row is used.
    ui::RouteRow* row = nullptr;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (auto* r = dynamic_cast<ui::RouteRow*>(it.getItem().customComponent.get()))
            row = r;
    ASSERT_NE(row, nullptr);
    // The menu is never shown, so nothing lays the row out. It needs a size before layout() can
    // give a usable edit rectangle.
    row->setSize(360, 32);
    model().clearHistory();
    const auto at = row->layout().edit.getCentre();
    const auto t = juce::Time::getCurrentTime();
    // The row is on no window, so a single left press at the button's centre is built by hand and
    // handed to it directly.
    row->mouseDown({juce::Desktop::getInstance().getMainMouseSource(), at,
                    juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, row, row,
                    t, at, t, 1, false});
    auto* moved = card(0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->index, 0);
    EXPECT_EQ(moved->title(), "LFO 1" + kArrowBetween + "Filter 1 Cutoff");
    EXPECT_EQ(frame(0)->title, moved->title());
    EXPECT_FALSE(model().canUndo()); // opening records nothing

    // The card follows its route; opening the route now at its old index
    // shows that route.
    const auto c3 = route(ModSrc::Velocity, "f2_cut");
    // The braced list copies the routes into a new vector before the edit starts, so reading from
    // routes() while replacing it works.
    setRoutes({routes()[0], routes()[1], c3});
    ASSERT_NE(open(2), nullptr);
    // Dropping the first route moves Velocity from index 2 to 1. The next line then puts Mod Wheel
    // at index 2, the place the open card was opened for.
    setRoutes({routes()[1], routes()[2]});
    setRoutes({routes()[0], routes()[1], route(ModSrc::ModWheel, "lfo3_rate")});
    // The host still finds the card under key 2 although its route is now number 1. Opening index
    // 2 again must therefore point it at Mod Wheel and not just show it as it is.
    ASSERT_NE(card(2), nullptr);
    EXPECT_EQ(card(2)->index, 1);
    EXPECT_EQ(card(2)->title(), "Velocity" + kArrowBetween + "Filter 2 Cutoff");
    auto* last = open(2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, 2);
    EXPECT_EQ(last->title(), "Mod Wheel" + kArrowBetween + "LFO 3 Rate");
}

TEST_F(RouteCurveCardTest, EveryGestureIsOneUndoStep)
{
    setRoutes({route(ModSrc::Lfo1, "f1_cut")});
    model().clearHistory();
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    auto& ed = c->editor;
    const auto px = [&](float x, float y) { return ed.toPixel(x, y); };
    // Returns the points by value, so a result is a snapshot that later edits do not touch.
    const auto drawn = [&] { return routes()[0].drawn.points; };

    // An empty curve: the first drag stores the nine fallback points.
    EXPECT_EQ(c->readoutLine(), "amount 50%    0 pts");
    ui.drag(ed, px(0.5f, 0.5f), px(0.5f, 0.8f));
    ASSERT_EQ(drawn().size(), 9u);
    // Nine evenly spaced points lie 1/8 apart, so number 4 is the one at x = 0.5 that was dragged.
    // Number 3, at 3/8, must still be on the diagonal.
    EXPECT_NEAR(drawn()[4].y, 0.8f, 1.0e-5f);
    EXPECT_NEAR(drawn()[3].y, 0.375f, 1.0e-5f);
    EXPECT_FALSE(c->drag.active);
    EXPECT_EQ(c->readoutLine(), "amount 50%    9 pts");
    expectOneStep("Route curve");

    // A press that changes nothing records nothing.
    ui.click(ed, px(0.5f, 0.8f));
    EXPECT_FALSE(model().canUndo());

    // A click on empty space adds a point; a double click on it removes it.
    ui.click(ed, px(0.3f, 0.9f));
    // x = 0.3 falls between points 2 (0.25) and 3 (0.375), so the new point takes index 3.
    ASSERT_EQ(drawn().size(), 10u);
    EXPECT_NEAR(drawn()[3].x, 0.3f, 1.0e-5f);
    expectOneStep("Route curve");
    ui.doubleClick(ed, px(0.3f, 0.9f));
    EXPECT_EQ(drawn().size(), 9u);
    expectOneStep("Route curve");

    // Menu edits: a flip and a starting curve are one step each.
    choose(*c, {"Flip vertical"});
    // Point 4 was at 0.8, and the flip gives 1 - 0.8 = 0.2.
    EXPECT_NEAR(drawn()[4].y, 0.2f, 1.0e-5f);
    expectOneStep("Route curve");
    choose(*c, {"Starting curves", "S-curve"});
    EXPECT_EQ(drawn().size(), 17u);
    expectOneStep("Route curve");

    // Reset straightens the route, simple curve included.
    auto r = routes()[0];
    // curve is a second bend kept beside the drawn points. With both set, Reset has to clear both
    // in the same step.
    r.curve = 0.4f;
    model().setRoute(0, r);
    model().clearHistory();
    choose(*c, {"Reset"});
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(routes()[0].curve, 0.0f);
    expectOneStep("Straighten route curve");
    // A double click on empty space of the straight curve also resets.
    choose(*c, {"Starting curves", "Hard clip"});
    model().clearHistory();
    ui.doubleClick(ed, px(0.5f, 0.95f));
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(model().undoName(), "Straighten route curve");
}

TEST_F(RouteCurveCardTest, ShapesMenuSetsGridSnapAndBrush)
{
    setRoutes({route(ModSrc::Lfo1, "f1_cut")});
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    auto& ed = c->editor;

    // Kept as a local copy, since the items found below are pointers into it.
    const auto menu = shapesMenu(*c);
    std::vector<std::string> top;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        top.push_back(it.getItem().isSeparator ? "---" : it.getItem().text.toStdString());
    EXPECT_EQ(top,
              (std::vector<std::string>{"Grid", "Snap to grid", "---", "Point brush", "Free draw", "---",
                                        "Flip vertical", "Flip horizontal", "---", "Starting curves", "Reset"}));
    EXPECT_TRUE(find(menu, {"Grid", "8 divisions"})->isTicked);
    EXPECT_FALSE(find(menu, {"Grid", "16 divisions"})->isTicked);
    EXPECT_TRUE(find(menu, {"Point brush"})->isTicked);

    // Each choice opens a new menu, so the ticks checked afterwards come from the editor's current
    // state.
    choose(*c, {"Grid", "16 divisions"});
    choose(*c, {"Snap to grid"});
    choose(*c, {"Free draw"});
    EXPECT_EQ(ed.gridDivisions, 16);
    EXPECT_TRUE(ed.snap);
    EXPECT_TRUE(ed.freeDraw);
    const auto now = shapesMenu(*c);
    EXPECT_TRUE(find(now, {"Grid", "16 divisions"})->isTicked);
    EXPECT_TRUE(find(now, {"Snap to grid"})->isTicked);
    EXPECT_TRUE(find(now, {"Free draw"})->isTicked);
    EXPECT_FALSE(find(now, {"Point brush"})->isTicked);
    EXPECT_TRUE(routes()[0].drawn.points.empty()); // settings alone change no curve

    // One stroke across the plot: points on the 32-column raster, x and y
    // snapped to sixteenths first, one undo step.
    choose(*c, {"Starting curves", "Straight"});
    model().clearHistory();
    std::vector<juce::Point<float>> path;
    // 61 positions from x = 0.02 to 0.98, with y between about 0.1 and 0.9, so the stroke stays
    // inside the plot.
    for (int i = 0; i <= 60; ++i) {
        const float x = 0.02f + 0.96f * float(i) / 60.0f;
        path.push_back(ed.toPixel(x, 0.5f + 0.4f * std::sin(6.2832f * x)));
    }
    ui.gesture(ed, path, 600);
    const auto pts = routes()[0].drawn.points;
    // x from 0.02 to 0.98 snaps to 0/16 up to 16/16, which makes 17 positions. Each lands on its
    // own raster column: 1/16 of 31 is 1.94, so that point is stored at 2/31. The straight curve's
    // ends share columns 0 and 31.
    EXPECT_EQ(pts.size(), 17u);
    for (const auto& p : pts) {
        // The 32 columns span 0 to 1, so their step is 1/31, not 1/32. Stored x values are
        // therefore no exact sixteenths, but y values are.
        EXPECT_NEAR(p.x * 31.0f, std::round(p.x * 31.0f), 1.0e-4f) << p.x;
        EXPECT_NEAR(p.y * 16.0f, std::round(p.y * 16.0f), 1.0e-4f) << p.y;
    }
    expectOneStep("Route curve");
    EXPECT_TRUE(saveShot(*frame(0), "curves", "free-draw-16-snap").existsAsFile());

    // The snap chip toggles the editor's snap.
    ui.click(*c->snapChip, c->snapChip->getLocalBounds().toFloat().getCentre());
    // Snap was turned on from the menu above, so this click turns it off.
    EXPECT_FALSE(ed.snap);
    EXPECT_EQ(c->snapChip->getComponentID(), "snap");
    EXPECT_EQ(ui::tipOf(*c->snapChip), "Points snap to the grid lines while you draw");
    EXPECT_EQ(ui::tipOf(c->shapes), "Shapes: grid, flips, brushes and starting curves");
}

TEST_F(RouteCurveCardTest, FindsItsRouteAgainAfterTheListChanges)
{
    // A route is recognised by source, destination and aux source together; the variants below
    // change one of these at a time.
    const auto a = route(ModSrc::Lfo1, "f1_cut");
    const auto b = route(ModSrc::Macro1, "voice_porta");
    const auto x = route(ModSrc::Velocity, "f2_cut");
    const auto y = route(ModSrc::ModWheel, "lfo3_rate");
    auto aWithAux = a;
    aWithAux.aux = ModSrc::ModWheel;
    auto bElsewhere = b;
    bElsewhere.dst = "f2_cut";

    struct Case {
        std::string name;
        std::vector<ModRoute> before;
        int index;
        std::vector<ModRoute> after;
        int expected;
    };
    // The rules behind the table: the nearest route with the same identity wins, and a tie goes to
    // the lower index. With none left, the card keeps its position if the count is unchanged,
    // otherwise it loses its route (-1). For {a, x, a} at 2 becoming {a, a}, the candidates 0 and
    // 1 are 2 and 1 away, so 1 wins. For b at 1 becoming {b, x, b}, both are 1 away, so 0 wins.
    const Case cases[] = {
        {"a route deleted before it", {x, a, b}, 2, {a, b}, 1},
        {"A, X, A2 on A2: the nearer match", {a, x, a}, 2, {a, a}, 1},
        {"equal distance: the lower index", {x, b, y}, 1, {b, x, b}, 0},
        {"another aux source is another route", {a, b}, 0, {aWithAux, b, x}, -1},
        {"count changed and identity gone", {a, b}, 1, {a, bElsewhere, x}, -1},
        {"same count, new identity: same position", {a, b}, 1, {x, y}, 1},
        {"changed in place: followed", {a, b}, 1, {a, bElsewhere}, 1},
        {"reordered", {a, b, x}, 0, {b, x, a}, 2},
        {"all deleted", {a, b}, 1, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRoutes(c.before);
        // Built without the host, so the tracking seen here is the card's own reaction to the
        // model.
        RouteCurveCard card(context(), c.index);
        const auto title = card.title();
        setRoutes(c.after);
        EXPECT_EQ(card.index, c.expected);
        if (c.expected < 0) {
            // Without a route the card falls back to neutral answers: a generic title, no readout,
            // no live marker (-1) and a straight curve where the value equals x.
            EXPECT_EQ(card.title(), "Route curve");
            EXPECT_EQ(card.readout(), "");
            EXPECT_EQ(card.liveX(), -1.0f);
            EXPECT_EQ(card.valueAt(0.3f), 0.3f);
            // Stores write nothing and record nothing.
            model().clearHistory();
            // A copy, so the comparison would notice a write to the patch.
            const auto list = routes();
            card.editor.applyPreset("Fold");
            card.editor.onReset();
            EXPECT_EQ(routes(), list);
            EXPECT_FALSE(model().canUndo());
        } else if (c.name != "same count, new identity: same position" && c.name != "changed in place: followed") {
            // The two cases left out keep their position but show a different route, so their
            // titles have to change.
            EXPECT_EQ(card.title(), title);
        }
    }
}

TEST_F(RouteCurveCardTest, TitlesNameSourceAndDestination)
{
    // Names are indexed from 0, so entry 1 renames the second macro. The cases use it both as a
    // destination and as a source.
    model().editPatch(
        "name", [](PatchData& p) { p.macroNames[1] = "Sweep"; }, false);
    auto unbound = route(ModSrc::Lfo1, "f1_cut");
    // With a negative index the title shows the stored id instead of a registry name.
    unbound.dstIndex = -1;
    unbound.dst = "gone_param";
    auto beyond = route(ModSrc::Lfo1, "f1_cut");
    // One past the last spec. Such an index gives None, even though dst still holds a known id.
    beyond.dstIndex = int(params().specs.size());

    struct Case {
        ModRoute r;
        juce::String expected;
    };
    const Case cases[] = {
        {route(ModSrc::Lfo1, "f1_cut"), "LFO 1" + kArrowBetween + "Filter 1 Cutoff"},
        {route(ModSrc(int(ModSrc::Lfo1) + 9), "macro3"), "LFO 10" + kArrowBetween + "Macro 3"},
        {route(ModSrc::Velocity, "macro2"), "Velocity" + kArrowBetween + "Sweep"},
        {route(ModSrc::Lfo1, "voice_porta"), "LFO 1" + kArrowBetween + "Portamento"},
        {route(ModSrc::Lfo1, "env12_attack"), "LFO 1" + kArrowBetween + "Env 12 Attack"},
        {unbound, "LFO 1" + kArrowBetween + "gone_param"},
        {beyond, "LFO 1" + kArrowBetween + "None"},
        {route(ModSrc(int(ModSrc::Macro1) + 1), "f1_cut"), "Sweep" + kArrowBetween + "Filter 1 Cutoff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteCurveCard::titleFor(model(), &c.r), c.expected) << c.expected;
    EXPECT_EQ(RouteCurveCard::titleFor(model(), nullptr), "Route curve");
}

TEST_F(RouteCurveCardTest, ValueReadoutAndLivePosition)
{
    auto bent = route(ModSrc::Lfo1, "f1_cut", -0.25f);
    bent.curve = 0.5f;
    auto drawn = route(ModSrc::Lfo1, "f2_cut", 0.125f);
    drawn.drawn.points = {{0.0f, 0.1f, 0.6f}, {0.4f, 0.9f, -0.3f}, {1.0f, 0.2f, 0.0f}};
    setRoutes({bent, drawn});
    RouteCurveCard card(context(), 0);
    EXPECT_EQ(card.readout(), "amount -25%");
    EXPECT_EQ(card.readoutLine(), "amount -25%    0 pts");
    // A curve of 0.5 acts as the exponent 2^-1.5 = 0.35355339. Being below 1, it lifts the curve
    // over the diagonal: x = 0.2 gives about 0.566.
    for (const double x : {0.0, 0.01, 0.2, 0.5, 0.9, 1.0})
        EXPECT_NEAR(card.valueAt(float(x)), std::pow(x, 0.35355339), 1.0e-5) << x;
    {
        AllocationScope scope; // the editor's paint evaluates once per column
        float sum = 0.0f;
        // 501 evaluations over the full range. The sum is checked afterwards, so the results are
        // really used.
        for (int i = 0; i <= 500; ++i)
            sum += card.valueAt(float(i) / 500.0f);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_GT(sum, 0.0f);
    }
    RouteCurveCard drawnCard(context(), 1);
    // 0.125 is 12.5 percent, shown as a whole number rounded up to 13.
    EXPECT_EQ(drawnCard.readoutLine(), "amount 13%    3 pts");
    // Compared without a tolerance: the card must return exactly what the route's own curve
    // evaluates to.
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(drawnCard.valueAt(float(i) / 20.0f), drawn.drawn.eval(float(i) / 20.0f)) << i;

    auto& l = live();
    put(l.lfoValue[2], 0.7f);
    // Out of range on purpose; the marker position must be clamped to 1.
    put(l.lfoValue[3], 1.4f);
    // Stage 0 counts as idle, so the level of 0.6 set next must be ignored. Envelope 5 is at stage
    // 2 and reports its level.
    put(l.focusEnvStage[1], 0);
    put(l.focusEnvLevel[1], 0.6f);
    put(l.focusEnvStage[4], 2);
    put(l.focusEnvLevel[4], 0.45f);
    put(l.macro[3], 0.33f);
    put(l.modWheel, 0.4f);
    put(l.pressure, 0.9f);
    put(l.pitchBend, 0.25f);
    // No note in focus, so the velocity of 0.8 must stay hidden until a note is put here at the
    // end.
    put(l.focusNote, -1);
    put(l.focusVelocity, 0.8f);
    struct Case {
        ModSrc src;
        float expected;
    };
    // LFOs and envelopes are numbered from 1 here but from 0 in the live arrays: lfo(3) reads
    // lfoValue[2].
    const auto lfo = [](int n) { return ModSrc(int(ModSrc::Lfo1) + n - 1); };
    const auto env = [](int n) { return ModSrc(int(ModSrc::Env1) + n - 1); };
    // The live pressure value feeds Aftertouch; the source called Pressure reports no position
    // here.
    const Case cases[] = {
        {lfo(3), 0.7f},
        {lfo(4), 1.0f},
        {env(2), -1.0f}, // idle
        {env(5), 0.45f},
        {ModSrc(int(ModSrc::Macro1) + 3), 0.33f},
        {ModSrc::Velocity, -1.0f}, // no focus voice
        {ModSrc::ModWheel, 0.4f},
        {ModSrc::Aftertouch, 0.9f},
        {ModSrc::PitchBend, 0.25f},
        {ModSrc::Key, -1.0f},
        {ModSrc::Random, -1.0f},
        {ModSrc::Pressure, -1.0f},
    };
    for (const auto& c : cases) {
        auto r = routes()[0];
        r.src = c.src;
        // The new source breaks the route's identity, but the count is still two, so the card
        // stays at index 0 by position.
        setRoutes({r, routes()[1]}); // changed in place: the card follows
        ASSERT_EQ(card.index, 0);
        EXPECT_FLOAT_EQ(card.liveX(), c.expected) << int(c.src);
    }
    put(l.focusNote, 60);
    auto r = routes()[0];
    r.src = ModSrc::Velocity;
    setRoutes({r, routes()[1]});
    EXPECT_FLOAT_EQ(card.liveX(), 0.8f);
}

TEST_F(RouteCurveCardTest, PicturesShowTheCurveAndTheLiveMarker)
{
    const auto& t = ui::theme();
    // The expected plot background is computed from the theme's shade by dividing each channel,
    // with a stronger darkening in a dark theme.
    const float s = t.dark ? 1.55f : 1.04f;
    const auto back = juce::Colour::fromFloatRGBA(t.shade.getFloatRed() / s, t.shade.getFloatGreen() / s,
                                                  t.shade.getFloatBlue() / s, 1.0f);
    const auto curveColour = t.accent.interpolatedWith(t.accentStrong, 0.35f);
    setRoutes({route(ModSrc::Lfo1, "f1_cut")});
    auto* c = open(0);
    ASSERT_NE(c, nullptr);
    auto& ed = c->editor;
    // The pixel positions below are fixed numbers that rest on this size. A border of 18 on each
    // side leaves 532 - 36 = 496 by 520 - 36 = 484.
    ASSERT_EQ(ed.getWidth(), 532); // a plot of 496 x 484

    // Empty curve, LFO 1 at 5/16: the marker's line at x = 18 + 155.
    put(live().lfoValue[0], 0.3125f);
    ASSERT_TRUE(pumpUntil([&] { return frame(0)->isShowing(); }));
    auto image = render(ed);
    // Row 40 is near the top, away from the diagonal curve. At x = 173 the pixel shows the
    // marker's line blended over the background, at x = 300 the background alone.
    EXPECT_TRUE(near(image.getPixelAt(173, 40), back.overlaidWith(t.accent.withAlpha(juce::uint8(0x66)))));
    EXPECT_TRUE(near(image.getPixelAt(300, 40), back));
    // An empty curve gives y = x, so the marker's dot sits at 0.3125. Screen y runs downwards: 484
    // * 0.6875 = 332.75, cut to 332, plus 18 is 350.
    const int markerY = 18 + int(484.0f * (1.0f - 0.3125f));
    EXPECT_TRUE(near(image.getPixelAt(173, markerY), t.accentStrong));
    EXPECT_TRUE(saveShot(*frame(0), "curves", "empty-live").existsAsFile());
    put(live().lfoValue[0], 0.0f);
    put(live().focusEnvStage[0], 0);
    auto r = routes()[0];
    r.src = ModSrc::Env1; // idle: no marker
    setRoutes({r});
    EXPECT_TRUE(near(render(ed).getPixelAt(173, 40), back));

    // "Hard clip", then its middle segment bent: flat at 0.2 and at 0.8.
    choose(*c, {"Starting curves", "Hard clip"});
    // Starts on the segment, not on a point, so it bends the segment and adds nothing: there are
    // still four points. Moving up means a smaller y, hence the subtraction.
    ui.drag(ed, ed.toPixel(0.5f, 0.5f), ed.toPixel(0.5f, 0.5f) - juce::Point<float>(0, 36));
    ASSERT_EQ(routes()[0].drawn.points.size(), 4u);
    // A segment's bend is stored in the point at its left end, so the middle segment's bend is in
    // point 1.
    EXPECT_NEAR(routes()[0].drawn.points[1].bend, 0.4f, 1.0e-5f);
    image = render(ed);
    const int low = 18 + int(484.0f * 0.8f);  // y = 0.2: 405.2, rows 404..406 covered
    const int high = 18 + int(484.0f * 0.2f); // y = 0.8: 114.8
    // These columns lie on the flat left part, which ends at x = 18 + 148 = 166. The gap between
    // 60 and 120 leaves out the middle of that flat.
    for (const int x : {40, 60, 120, 140})
        EXPECT_TRUE(near(image.getPixelAt(x, low), curveColour)) << x;
    for (const int x : {380, 400, 480, 500})
        EXPECT_TRUE(near(image.getPixelAt(x, high), curveColour)) << x;
    // Dots on the points and the bend handles.
    EXPECT_TRUE(near(image.getPixelAt(18 + int(496 * 0.3f), low), t.inkAlt));
    EXPECT_EQ(c->readoutLine(), "amount 50%    4 pts");
    EXPECT_TRUE(saveShot(*frame(0), "curves", "drawn-bends").existsAsFile());
}

} // namespace
} // namespace vtl::test
