/*
 * Checks the context menu of parameter controls: which items it holds, what choosing them does to
 * the patch, and how the route rows embedded in it edit modulation. Most tests build or record a
 * menu without a window and call its item actions directly; one removes the hook and opens real
 * menu windows. The actions work on the editor's patch model, so the results are read there as
 * values, routes and undo names. The modulator clipboard and the table of card hosts are reached
 * through free functions, so the fixture clears them around each test.
 */
#include "plugin/VantileProcessor.h"
#include "ui/ControlFixture.h"
#include "ui/Theme.h"
#include "ui/cards/CardHost.h"
#include "ui/controls/ModItems.h"
#include "ui/controls/RouteRows.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vtl::test {
namespace {

using plugin::VantileEditor;
using Texts = std::vector<std::string>;

// Spelled in UTF-8 bytes, as it is compared with the menu texts, which the helpers deliver as
// std::string.
const std::string kEdit = "Edit value\xe2\x80\xa6";

// A control whose presses do not drag its value (a switch-like pill).
class ClickControl : public ShownControl {
public:
    using ShownControl::ShownControl;
    // With false, the control's menu has no typing entry of its own; its owner can still add one
    // through menuExtras.editValue.
    bool dragsValue() const override { return false; }
};

// Records what the route rows ask the card host for.
class RecordingHost : public ui::NullHost {
public:
    // The card kind is stored as an int, so a test can compare the whole request with one tuple.
    void open(ui::CardKind kind, int index, int subIndex) override { opened.emplace_back(int(kind), index, subIndex); }
    std::vector<std::tuple<int, int, int>> opened;
};

// Holds the editor for one test and cleans up what outlives it: open menus, the clipboard and the
// card host registered for it.
class ParamMenus : public ControlFixture {
protected:
    void SetUp() override
    {
        editor_ = &open(false);
        ui::modulatorClipboard().clear();
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // Dismissed menus leave over the message loop, so the windows are waited for before the
        // editor goes away.
        pumpUntil([&] { return shownMenus().empty(); });
        // Runs after each test, so an undo group left open by a forgotten release shows up here
        // even if the test itself did not look.
        EXPECT_EQ(model().groupDepth(), 0);
        // The table is keyed by the editor's address. A leftover entry could be found by a later
        // editor that gets the same address.
        ui::hosts().erase(editor_);
        ui::modulatorClipboard().clear();
    }

    VantileEditor& editor() { return *editor_; }
    plugin::PatchModel& model() { return editor_->processor().model(); }
    ui::UiContext& ctx() { return editor_->context(); }
    static int glide() { return index("voice_glide"); }
    static int other() { return index("voice_porta"); }

    // This overload hides the two-argument one of the base class, hence the qualified call.
    void setRoutes(std::vector<ModRoute> routes) { ControlFixture::setRoutes(model(), std::move(routes)); }
    // Two routes to Glide (LFO 1, Env 2) around one to another parameter.
    void twoRoutes()
    {
        // The cable flag and the curve differ from their defaults, so the copy test can show which
        // of them survives a paste.
        auto cabled = route(ModSrc(1), glide(), -0.4f);
        cabled.cable = true;
        cabled.curve = 0.3f;
        // The routes to Glide sit at 0 and 2. The second row of its menu therefore edits route 2,
        // which exposes code that mixes up row positions and route indices.
        setRoutes({route(ModSrc::Lfo1, glide(), 0.5f, true), route(ModSrc::Velocity, other(), 0.1f), cabled});
    }

    // The menu windows inside the editor, in the order they were added.
    std::vector<juce::Component*> shownMenus()
    {
        // Menus are recognised by exclusion: what is visible in the editor and is neither the
        // canvas, the resize corner nor a parameter control. A new kind of direct child has to be
        // excluded here, or it counts as a menu.
        std::vector<juce::Component*> out;
        for (auto* c : editor_->getChildren())
            if (c != &editor_->canvas() && dynamic_cast<juce::ResizableCornerComponent*>(c) == nullptr
                && dynamic_cast<ui::ParamControl*>(c) == nullptr && c->isVisible())
                out.push_back(c);
        return out;
    }

    static std::vector<ui::RouteRow*> rows(const juce::PopupMenu& menu)
    {
        // The pointers belong to the menu's items. Keep the menu alive while using them. Sub-menus
        // are not searched.
        std::vector<ui::RouteRow*> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (auto* row = dynamic_cast<ui::RouteRow*>(it.getItem().customComponent.get()))
                out.push_back(row);
        return out;
    }

    // The sub-menu of the item with that text.
    static juce::PopupMenu sub(const juce::PopupMenu& menu, const juce::String& text)
    {
        // Gives a copy, or an empty menu when the item is missing or has no sub-menu, so that the
        // comparison in the test fails instead of the lookup crashing.
        const auto* i = item(menu, text);
        return i != nullptr && i->subMenu != nullptr ? *i->subMenu : juce::PopupMenu();
    }

    juce::Point<float> centreOf(juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); }

    // The amount bar of a row at its ideal size: 84 wide label area, the
    // track 26 further in, half of its 78 pixels on either side of x = 149.
    static float amountX(float value) { return 149.0f + value * 39.0f; }

private:
    // Not owned; set anew in SetUp().
    VantileEditor* editor_ = nullptr;
};

// Takes the conditions away one at a time and compares the complete list of items after each
// change.
TEST_F(ParamMenus, ItemsComeInOrderAndOnlyWhenTheyApply)
{
    twoRoutes();
    // The link brings in "Remove MIDI link" and the filled clipboard below brings in "Paste
    // modulators".
    model().addMidiLink(7, glide());
    ui::modulatorClipboard() = {route(ModSrc::Key, other(), 0.2f)};
    ui::ParamMenuExtras extras;
    extras.addTop = [](juce::PopupMenu& m) { m.addItem("Top", [] {}); };
    extras.addBottom = [](juce::PopupMenu& m) { m.addItem("Bottom", [] {}); };
    extras.editValue = [] {};
    // In these lists "---" is a separator, ">" marks a sub-menu, "#" a heading and brackets a
    // route row. The Velocity route is missing because it leads to another parameter.
    EXPECT_EQ(texts(ui::buildParamMenu(ctx(), glide(), extras)),
              (Texts{"Top", "---", "Modulate>", "#Modulators", "[LFO 1]", "[Env 2]", "Remove all modulators",
                     "Copy modulators", "Paste modulators", "---", kEdit, "Reset to default", "Remove MIDI link",
                     "MIDI Learn", "---", "Bottom"}));

    extras.modulation = false;
    extras.addTop = nullptr;
    extras.addBottom = nullptr;
    // Turning modulation off takes its separator away too, so the menu does not start with a line.
    EXPECT_EQ(texts(ui::buildParamMenu(ctx(), glide(), extras)),
              (Texts{kEdit, "Reset to default", "Remove MIDI link", "MIDI Learn"}));
    extras.modulation = true;
    extras.editValue = nullptr;
    EXPECT_EQ(texts(ui::buildParamMenu(ctx(), other(), extras)),
              (Texts{"Modulate>", "#Modulators", "[Velocity]", "Remove all modulators", "Copy modulators",
                     "Paste modulators", "---", "Reset to default", "MIDI Learn"}));
    ui::modulatorClipboard().clear();
    setRoutes({});
    EXPECT_EQ(texts(ui::buildParamMenu(ctx(), other(), extras)),
              (Texts{"Modulate>", "---", "Reset to default", "MIDI Learn"}));
    // An index of -1, as an unbound control has, gives an empty menu.
    EXPECT_EQ(texts(ui::buildParamMenu(ctx(), -1, extras)), Texts{});
}

TEST_F(ParamMenus, PopupClickOpensTheControlsMenuWithItsOwnEditValue)
{
    twoRoutes();
    auto& knob = control(editor(), glide());
    auto& pill = control<ClickControl>(editor(), glide(), {300, 200, 80, 30});
    model().applyValue(glide(), 0.3f);
    ui::modulatorClipboard() = {route(ModSrc::Key, other(), 0.2f)};

    click(knob, centreOf(knob), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    // The hook of the fixture collects the requested menus in this list, and the tests use its
    // length to tell whether one more was asked for.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].target, &knob);
    EXPECT_NEAR(model().value(glide()), 0.3f, 1.0e-6f); // no drag either
    // A copy, so the menu can still be used after further ones have been recorded.
    const auto knobMenu = menus[0].menu;
    EXPECT_EQ(texts(knobMenu).front(), "Modulate>");
    ASSERT_TRUE(choose(knobMenu, kEdit));
    ASSERT_NE(knob.typer(), nullptr);
    knob.closeTyper();

    // A control that does not drag offers typing only when its owner asks.
    click(pill, centreOf(pill), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(item(menus[1].menu, kEdit), nullptr);
    int edits = 0;
    pill.menuExtras.editValue = [&] { ++edits; };
    pill.modulatable = false;
    pill.showMenu();
    ASSERT_EQ(menus.size(), 3u);
    // Glide still has two routes, but modulatable = false hides the whole section.
    EXPECT_EQ(texts(menus[2].menu), (Texts{kEdit, "Reset to default", "MIDI Learn"}));
    ASSERT_TRUE(choose(menus[2].menu, kEdit));
    EXPECT_EQ(edits, 1);

    // The right button opens it as well; an unbound control opens none.
    mouse(knob, centreOf(knob), true, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    mouse(knob, centreOf(knob), false);
    // Press and release of the right button together ask for one menu, not two.
    EXPECT_EQ(menus.size(), 4u);
    knob.bind(-1);
    click(knob, centreOf(knob), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(menus.size(), 4u);

    // The menu of a deleted control does nothing when typing is chosen.
    knob.bind(glide());
    knob.showMenu();
    ASSERT_EQ(menus.size(), 5u);
    // The recorded menu outlives its control here. The typing action has to notice that the
    // control is gone rather than use a stale pointer.
    remove(knob);
    ASSERT_TRUE(choose(menus[4].menu, kEdit));
    // A field opened by mistake would be expected among the editor's children, so none of them may
    // be a TextEditor.
    for (auto* c : editor().getChildren())
        EXPECT_EQ(dynamic_cast<juce::TextEditor*>(c), nullptr);
}

TEST_F(ParamMenus, ResetLearnAndLinkActionsAreNamedSteps)
{
    // Made unbound first, so that defaultValue is in place when bind() runs.
    auto& knob = control(editor(), -1);
    knob.defaultValue = 0.9f;
    knob.bind(glide());
    model().applyValue(glide(), 0.3f);
    model().clearHistory();
    knob.showMenu();
    ASSERT_EQ(menus.size(), 1u);
    const auto menu = menus[0].menu;
    EXPECT_EQ(item(menu, "Remove MIDI link"), nullptr);
    ASSERT_TRUE(choose(menu, "Reset to default"));
    // The menu resets to the default in the parameter's spec, not to the 0.9 given to the control.
    // A double click on the control does use the control's own default.
    EXPECT_EQ(model().value(glide()), params().specs[size_t(glide())].def);
    EXPECT_EQ(model().undoName(), "Reset Glide");
    model().undo();
    EXPECT_NEAR(model().value(glide()), 0.3f, 1.0e-6f);

    auto& processor = editor().processor();
    // -1 means that no parameter is waiting for a controller. It is set first, so that the index
    // found afterwards must come from the menu action.
    processor.learnParam().store(-1);
    ASSERT_TRUE(choose(menu, "MIDI Learn"));
    EXPECT_EQ(processor.learnParam().load(), glide());
    editor().strip().setMessage({});
    EXPECT_EQ(editor().strip().text(), "MIDI Learn: move a controller to link it to Glide");
    processor.learnParam().store(-1);

    model().addMidiLink(12, glide());
    // A second link to another parameter shows that the removal is limited to the menu's own
    // parameter.
    model().addMidiLink(13, other());
    knob.showMenu();
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_TRUE(choose(menus[1].menu, "Remove MIDI link"));
    ASSERT_EQ(model().patch()->midiMap.size(), 1u);
    // The map names its parameters by id, so the comparison uses the id and not the index.
    EXPECT_EQ(model().patch()->midiMap[0].param, params().specs[size_t(other())].id);
    EXPECT_EQ(model().undoName(), "Remove MIDI link");
}

// Fills menus from a table of cases and checks rows and tick, then chooses rows and checks the
// value and the name of the undo step.
TEST_F(ParamMenus, ChoiceRowsTickTheCurrentOptionAndSetItAsOneStep)
{
    const int wide = index("voice_tuning"); // a float parameter without option names
    const int choice = findParam([](const ParamSpec& s) { return s.hostVisible && s.choices.size() >= 4; });
    ASSERT_GE(choice, 0);
    const auto& options = params().specs[size_t(choice)].choices;
    model().applyValue(wide, 415.0f);
    const struct {
        const char* label;
        int param;
        float value;
        const char* header;
        std::vector<std::string> choices;
        Texts expected;
        // Counted from 0 without the heading. A value of 2.6 rounds to 3 and ticks "d"; a value of
        // 5 with two rows ticks nothing.
        int ticked; // -1: none
    } cases[] = {
        {"given choices, rounded value", -2, 2.6f, "Mode", {"a", "b", "c", "d"}, {"#Mode", "a", "b", "c", "d"}, 3},
        {"value past the rows", -2, 5.0f, "", {"a", "b"}, {"a", "b"}, -1},
        {"float without choices", wide, 0.0f, "Header", {}, {}, -1},
        {"negative index", -1, 0.0f, "Header", {"a"}, {}, -1},
        {"registry options", choice, 2.0f, "", {}, Texts(options.begin(), options.end()), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // -2: a float parameter of 0 to 100 holding the value itself.
        const int param = c.param == -2 ? index("deck_feedback") : c.param;
        // Leaves out the index -1, and also the tuning parameter, which keeps the 415 set above
        // instead of the 0 in its table entry.
        if (param >= 0 && c.param != wide)
            model().applyValue(param, c.value);
        juce::PopupMenu menu;
        ui::addChoiceRows(ctx(), menu, param, c.header, c.choices);
        EXPECT_EQ(texts(menu), c.expected);
        int ticked = -1, row = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSectionHeader) {
                // Headings are skipped before counting, so row matches the value that choosing the
                // row would set.
                if (it.getItem().isTicked)
                    ticked = row;
                ++row;
            }
        EXPECT_EQ(ticked, c.ticked);
    }
    model().clearHistory();
    juce::PopupMenu menu;
    ui::addChoiceRows(ctx(), menu, choice, "Wave", {});
    ASSERT_TRUE(choose(menu, juce::String(options[1])));
    EXPECT_EQ(model().value(choice), 1.0f);
    // The heading doubles as the name of the undo step. Without one, as in the next menu, the
    // parameter's own name is used.
    EXPECT_EQ(model().undoName(), "Wave");
    juce::PopupMenu unnamed;
    ui::addChoiceRows(ctx(), unnamed, choice, {}, {});
    ASSERT_TRUE(choose(unnamed, juce::String(options[3])));
    EXPECT_EQ(model().undoName(), juce::String(params().specs[size_t(choice)].name));
    model().undo();
    model().undo();
    // Two choices need two undos, and the value is then the 2 that the last table case applied
    // before the history was cleared.
    EXPECT_EQ(model().value(choice), 2.0f);
}

TEST_F(ParamMenus, SourceBrowserOffersFiveEnvelopesAndEveryOtherSource)
{
    // Renames the second macro, so the browser has to take its labels from the patch and not from
    // a fixed list.
    model().editPatch(
        "names", [](PatchData& p) { p.macroNames[1] = "Grit"; }, false);
    ModSrc picked = ModSrc::None;
    const auto browser = ui::sourceBrowserMenu(ctx(), [&](ModSrc s) { picked = s; });
    EXPECT_EQ(texts(browser),
              (Texts{"#Modulate with", "Envelopes>", "LFOs>", "Macros>", "Note>", "Followers>", "Controllers>"}));
    const struct {
        const char* name;
        Texts items;
    } groups[] = {
        {"Envelopes", {"Env 1", "Env 2", "Env 3", "Env 4", "Env 5"}},
        {"LFOs", {"LFO 1", "LFO 2", "LFO 3", "LFO 4", "LFO 5", "LFO 6", "LFO 7", "LFO 8", "LFO 9", "LFO 10"}},
        {"Macros", {"Macro 1", "Grit", "Macro 3", "Macro 4", "Macro 5", "Macro 6", "Macro 7", "Macro 8", "Macro 9"}},
        {"Note", {"Velocity", "Key", "Random", "Alt"}},
        {"Followers",
         {"Osc A", "Osc B", "Osc C", "Osc D", "Osc E", "Osc F", "Osc G", "Osc H", "Noise", "Noise 2", "Filter 1",
          "Filter 2"}},
        {"Controllers", {"Mod Wheel", "Aftertouch", "Pressure", "Slide", "Pitch Bend"}},
    };
    for (const auto& g : groups)
        EXPECT_EQ(texts(sub(browser, g.name)), g.items) << g.name;
    ASSERT_TRUE(choose(sub(browser, "Macros"), "Grit"));
    // The renamed entry must still pick the second macro: the label changes, the source does not.
    EXPECT_EQ(picked, ModSrc(49));

    // Through the parameter menu a pick adds one route of amount 0.25.
    setRoutes({});
    model().clearHistory();
    const auto menu = ui::buildParamMenu(ctx(), glide(), {});
    const auto modulate = sub(menu, "Modulate");
    // The picks are made in this order, so LFO 3 becomes route 0 and Env 2 route 1.
    ASSERT_TRUE(choose(sub(modulate, "LFOs"), "LFO 3"));
    ASSERT_TRUE(choose(sub(modulate, "Envelopes"), "Env 2"));
    ASSERT_EQ(model().patch()->routes.size(), 2u);
    const auto lfo = model().patch()->routes[0];
    EXPECT_EQ(lfo.src, ModSrc(34));
    EXPECT_EQ(lfo.dstIndex, glide());
    EXPECT_EQ(lfo.dst, "voice_glide");
    EXPECT_EQ(lfo.amount, 0.25f);
    // A new LFO route swings both ways, while the envelope route checked below goes one way.
    EXPECT_TRUE(lfo.bipolar);
    EXPECT_EQ(lfo.curve, 0.0f);
    EXPECT_EQ(lfo.output, 1.0f);
    EXPECT_EQ(lfo.aux, ModSrc::None);
    EXPECT_FALSE(lfo.bypass || lfo.cable);
    EXPECT_FALSE(model().patch()->routes[1].bipolar);
    EXPECT_EQ(model().undoName(), "Add modulation");
    model().undo();
    model().undo();
    EXPECT_FALSE(model().canUndo());
    // Brings back the LFO 3 route alone, with Env 2 still waiting to be redone.
    model().redo();
    // An existing source adds and records nothing.
    ASSERT_TRUE(choose(sub(modulate, "LFOs"), "LFO 3"));
    EXPECT_EQ(model().patch()->routes.size(), 1u);
    // A recorded step would have discarded the redo history. That redo is still possible shows
    // that the repeated pick left the history alone.
    EXPECT_TRUE(model().canRedo());
}

TEST_F(ParamMenus, CopiedModulatorsPasteAsOneStepWithoutCables)
{
    twoRoutes();
    // A copy of the list, kept for comparison after the edits below.
    const auto before = model().patch()->routes;
    EXPECT_EQ(item(ui::buildParamMenu(ctx(), other(), {}), "Paste modulators"), nullptr);
    ASSERT_TRUE(choose(ui::buildParamMenu(ctx(), glide(), {}), "Copy modulators"));
    EXPECT_EQ(model().patch()->routes, before);
    // Two of the three routes: the one to the other parameter is not copied.
    ASSERT_EQ(ui::modulatorClipboard().size(), 2u);

    const int target = index("deck_ms");
    model().clearHistory();
    ASSERT_TRUE(choose(ui::buildParamMenu(ctx(), target, {}), "Paste modulators"));
    // Fetches the list from the current patch on each call, so the checks do not rely on a
    // reference taken before an edit.
    const auto routes = [this]() -> const std::vector<ModRoute>& { return model().patch()->routes; };
    ASSERT_EQ(routes().size(), 5u);
    for (const size_t k : {0u, 1u}) {
        // The pasted routes follow the three old ones, at 3 and 4, and stem from 0 and 2. Target
        // index and id are rewritten and the cable flag is cleared, but the curve of 0.3 has to
        // come along.
        auto expected = before[k == 0 ? 0 : 2];
        expected.dstIndex = target;
        expected.dst = "deck_ms";
        expected.cable = false;
        EXPECT_EQ(routes()[3 + k], expected);
    }
    model().undo();
    // One undo takes back both pasted routes.
    EXPECT_EQ(model().patch()->routes, before);
    EXPECT_FALSE(model().canUndo());

    // Pasting onto the parameter it came from duplicates its routes.
    ASSERT_TRUE(choose(ui::buildParamMenu(ctx(), glide(), {}), "Paste modulators"));
    // Two original and two pasted routes. Pasting does not look for duplicates, unlike adding a
    // source from the browser.
    EXPECT_EQ(rows(ui::buildParamMenu(ctx(), glide(), {})).size(), 4u);

    ASSERT_TRUE(choose(ui::buildParamMenu(ctx(), glide(), {}), "Remove all modulators"));
    ASSERT_EQ(model().patch()->routes.size(), 1u);
    EXPECT_EQ(model().patch()->routes[0].dstIndex, other());
    EXPECT_EQ(model().undoName(), "Remove all modulators");
}

// Calls the row's mouse handlers directly, without a window. Amount, curve, Edit and Remove are
// told apart by the x position of the press.
TEST_F(ParamMenus, RouteRowsEditTheirRouteThroughTheirOwnHandlers)
{
    twoRoutes();
    auto* host = new RecordingHost;
    // The table takes ownership through reset(); the plain pointer is good for reading until
    // TearDown() erases the entry.
    ui::hosts()[&editor()].reset(host);
    const auto menu = ui::buildParamMenu(ctx(), glide(), {});
    auto found = rows(menu);
    ASSERT_EQ(found.size(), 2u);
    // The second row, which stands for route 2 because route 1 leads elsewhere.
    auto& row = *found[1];
    EXPECT_EQ(row.route(), 2);
    int w = 0, h = 0;
    row.getIdealSize(w, h);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 32);
    // The x positions in this test hold for a row of the ideal width of 360.
    row.setSize(w, h);
    const auto routes = [this]() -> const std::vector<ModRoute>& { return model().patch()->routes; };

    // A press sets the value under the pointer as one step; near 0 it snaps.
    const struct {
        float x;
        // The track has 39 pixels per unit: 0.5 lies at 149 + 19.5 = 168.5. Amounts of 0.015 and
        // -0.019 are close enough to 0 to snap. The last press is half a pixel inside the left end
        // and gives about -0.987, so the ends do not snap.
        float amount;
    } presses[] = {{amountX(0.5f), 0.5f},
                   {amountX(-0.25f), -0.25f},
                   {amountX(0.015f), 0.0f},
                   {amountX(-0.019f), 0.0f},
                   {amountX(-1.0f) + 0.5f, -1.0f + 0.5f / 39.0f}};
    for (const auto& p : presses) {
        model().clearHistory();
        row.mouseDown(eventAt(row, {p.x, 16.0f}));
        // The group stays open from press to release, which is what joins a press and its drags
        // into one step.
        EXPECT_EQ(model().groupDepth(), 1);
        row.mouseUp(eventAt(row, {p.x, 16.0f}));
        EXPECT_EQ(model().groupDepth(), 0);
        EXPECT_NEAR(routes()[2].amount, p.amount, 1.0e-5f);
        if (p.amount == 0.0f) {
            // The tolerance above would let a tiny remainder through, but snapping must give
            // exactly 0.
            EXPECT_EQ(routes()[2].amount, 0.0f);
        }
        EXPECT_EQ(model().undoName(), "Edit modulation");
        model().undo();
        EXPECT_FALSE(model().canUndo());
        model().redo();
    }

    // A drag over the curve bar is one step.
    const float curve = routes()[2].curve;
    model().clearHistory();
    // The curve bar begins at 196, its track 26 further in, and half the track is 29 pixels, so
    // the centre lies at 251.
    const float curveCentre = 196.0f + 26.0f + 29.0f;
    row.mouseDown(eventAt(row, {curveCentre + 10.0f, 16.0f}));
    row.mouseDrag(eventAt(row, {curveCentre + 20.0f, 16.0f}));
    row.mouseDrag(eventAt(row, {curveCentre - 14.5f, 16.0f}));
    row.mouseUp(eventAt(row, {curveCentre - 14.5f, 16.0f}));
    // 14.5 pixels left of the centre, divided by 29, gives -0.5. The earlier positions of the drag
    // leave no steps of their own.
    EXPECT_NEAR(routes()[2].curve, -0.5f, 1.0e-5f);
    model().undo();
    EXPECT_EQ(routes()[2].curve, curve);
    EXPECT_FALSE(model().canUndo());

    // Dragged past the end of the bar the value stops at the end.
    row.mouseDown(eventAt(row, {amountX(0.9f), 16.0f}));
    row.mouseDrag(eventAt(row, {500.0f, 16.0f}));
    row.mouseUp(eventAt(row, {500.0f, 16.0f}));
    // x = 500 lies outside the row altogether; the drag goes on but the amount is held at 1.
    EXPECT_EQ(routes()[2].amount, 1.0f);

    // A press elsewhere does nothing.
    row.mouseDown(eventAt(row, {20.0f, 16.0f}));
    EXPECT_EQ(model().groupDepth(), 0);
    EXPECT_EQ(row.dragMode(), 0);

    // Edit asks the card host for the route's curve card and records nothing.
    model().clearHistory();
    row.mouseDown(eventAt(row, {321.0f, 16.0f}));
    ASSERT_EQ(host->opened.size(), 1u);
    // The middle number is the route's index in the patch, 2, and not the position of the row in
    // the menu.
    EXPECT_EQ(host->opened[0], std::make_tuple(7, 2, 0));
    EXPECT_FALSE(model().canUndo());

    // Remove takes the route out as one step.
    row.mouseDown(eventAt(row, {342.0f, 16.0f}));
    ASSERT_EQ(routes().size(), 2u);
    EXPECT_EQ(model().undoName(), "Remove modulation");
    // The row's route is gone now: its presses change nothing.
    row.mouseDown(eventAt(row, {amountX(0.5f), 16.0f}));
    // The row still refers to index 2, but only 0 and 1 are left. It has to check the index before
    // it opens a group or writes.
    row.mouseUp(eventAt(row, {amountX(0.5f), 16.0f}));
    EXPECT_EQ(model().undoName(), "Remove modulation");
    EXPECT_EQ(model().groupDepth(), 0);
}

TEST_F(ParamMenus, RouteRowDrawsItsThumbAtTheAmount)
{
    twoRoutes();
    const auto menu = ui::buildParamMenu(ctx(), glide(), {});
    auto& row = *rows(menu)[0];
    row.setSize(360, 32);
    // Allows 12 levels per channel for smoothing at the edges. The channels are widened to int
    // before the subtraction, so a negative difference does not wrap.
    const auto close = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) < 12 && std::abs(a.getGreen() - b.getGreen()) < 12
            && std::abs(a.getBlue() - b.getBlue()) < 12 && a.getAlpha() > 0xf0;
    };
    for (const float amount : {0.5f, -0.75f}) {
        auto r = model().patch()->routes[0];
        r.amount = amount;
        // The route changes after the row was built, so the row has to read the amount when it
        // paints.
        model().setRoute(0, r);
        const auto image = row.createComponentSnapshot(row.getLocalBounds(), true, 1.0f);
        const auto ink = ui::theme().ink;
        EXPECT_TRUE(close(image.getPixelAt(juce::roundToInt(amountX(amount)), 16), ink)) << amount;
        // The mirrored position must look different. Otherwise a thumb drawn with the wrong sign,
        // or ink along the whole track, could pass.
        EXPECT_FALSE(close(image.getPixelAt(juce::roundToInt(amountX(-amount)), 16), ink)) << amount;
    }
}

TEST_F(ParamMenus, ShownMenusAreWideWithRowsOf26AndRowsSurviveDismissal)
{
    twoRoutes();
    ui::modulatorClipboard() = {route(ModSrc::Key, other(), 0.2f)};
    auto& knob = control(editor(), glide(), {200, 300, 80, 80});
    // An empty hook lets showMenu() open real windows instead of having them recorded.
    ui::setMenuHook({});

    // The parameter menu, its "Modulate" sub-menu opened from the keyboard.
    click(knob, centreOf(knob), juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE(pumpUntil([&] { return shownMenus().size() == 1; }));
    auto* window = shownMenus()[0];
    EXPECT_GE(window->getWidth(), 180);
    int plain = 0, rowsShown = 0;
    for (auto* child : window->getChildren()) {
        // Plain items are children without children of their own; the height test leaves out thin
        // ones such as separators. A route row sits one level deeper, inside its item.
        if (child->getNumChildComponents() == 0 && child->getHeight() > 12) {
            EXPECT_EQ(child->getHeight(), 26);
            ++plain;
        }
        for (auto* grandChild : child->getChildren())
            if (auto* row = dynamic_cast<ui::RouteRow*>(grandChild)) {
                EXPECT_EQ(row->getHeight(), 32);
                ++rowsShown;
            }
    }
    EXPECT_EQ(plain, 7); // Modulate, the three commands, Edit value, Reset, MIDI Learn
    EXPECT_EQ(rowsShown, 2);
    // Down selects the first item, "Modulate", and right opens its sub-menu, which appears as a
    // second window.
    window->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    window->keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
    ASSERT_TRUE(pumpUntil([&] { return shownMenus().size() == 2; }));
    EXPECT_TRUE(saveShot(editor(), "controls", "param-menu").existsAsFile());

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return shownMenus().empty(); }));

    // A bar held while the menu goes away leaves no group open.
    for (const bool removeInstead : {false, true}) {
        SCOPED_TRACE(removeInstead);
        auto menu = ui::buildParamMenu(ctx(), glide(), {});
        // Becomes null when the row is deleted, which is how the wait at the end of the loop sees
        // that the menu has released it.
        juce::Component::SafePointer<ui::RouteRow> row(rows(menu)[0]);
        ui::showMenu(ctx(), menu, knob);
        // Drops this copy's hold on the row. Kept, it would keep the row alive after the window is
        // gone, and the wait below would run out.
        menu = {};
        // The layout rectangles used next are meaningful only once the row has been given its
        // size.
        ASSERT_TRUE(pumpUntil([&] { return shownMenus().size() == 1 && row != nullptr && row->getWidth() > 0; }));
        if (removeInstead) {
            const auto count = model().patch()->routes.size();
            // Nothing dismisses the menu in this branch: pressing Remove has to close it by
            // itself.
            row->mouseDown(eventAt(*row, row->layout().remove.getCentre()));
            EXPECT_EQ(model().patch()->routes.size(), count - 1);
        } else {
            row->mouseDown(eventAt(*row, row->layout().amount.getCentre()));
            EXPECT_EQ(model().groupDepth(), 1);
            // No release follows the press, so the group it opened must be closed when the row
            // goes away.
            juce::PopupMenu::dismissAllActiveMenus();
        }
        ASSERT_TRUE(pumpUntil([&] { return row == nullptr && shownMenus().empty(); }));
        EXPECT_EQ(model().groupDepth(), 0);
    }
    // The next edit is a step of its own.
    model().setValue(other(), 0.7f, true, "");
    // In a group left open by the row this edit would have no step of its own. As it has one,
    // undoing it brings up the removal from the loop.
    EXPECT_EQ(model().undoName(), "Portamento");
    model().undo();
    EXPECT_EQ(model().undoName(), "Remove modulation");
}

TEST_F(ParamMenus, TypedEntryFieldSitsOverTheControl)
{
    auto& knob = control(editor(), glide(), {200, 300, 80, 80});
    model().applyValue(glide(), 0.42f);
    knob.beginTyping();
    auto* typer = knob.typer();
    ASSERT_NE(typer, nullptr);
    EXPECT_TRUE(typer->isShowing());
    // The field is inset by 2 pixels on each side, so a control of 80 by 80 gives 76 by 76.
    EXPECT_EQ(typer->getBounds(), juce::Rectangle<int>(2, 2, 76, 76));
    EXPECT_EQ(typer->getText(), "42%");
    EXPECT_TRUE(saveShot(editor(), "controls", "typed-entry").existsAsFile());
    knob.setSize(60, 20);
    // The open field follows its control: 60 by 20 less the inset leaves 56 by 16.
    EXPECT_EQ(typer->getBounds(), juce::Rectangle<int>(2, 2, 56, 16));
}

} // namespace
} // namespace vtl::test
