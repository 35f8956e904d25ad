/*
 * Checks dice rolls from the header button and the sheet of the normal editor and from the menu of
 * the effect editor. Expected values come from rolling directly on the patch model with the same
 * settings and seed; that roll is undone, so the real one starts from the same patch. Seed source,
 * settings and menu hook are shared by the whole process, so the fixture puts in its own and
 * clears them after each test. Closing the sheet, reopening the menu and other delayed work need
 * the message loop, so tests look at the state right after the action and again after pumping.
 */
#include "ui/CardHostFixture.h"
#include "ui/Menus.h"
#include "ui/cards/DiceSheet.h"
#include "ui/cards/LaterInEditor.h"

#include <vector>

namespace vtl::test {
namespace {

using ui::CardKind;

// Dice settings, seed source and menu hook as each test sets them; restored
// afterwards.
class DiceTest : public CardHostFixture {
protected:
    void SetUp() override
    {
        CardHostFixture::SetUp();
        // Saved before the next line replaces it, because the accessor hands out the shared
        // function itself.
        savedSource_ = ui::cards::diceSeedSource();
        ui::cards::diceSeedSource() = [this] { return seed; };
    }
    // The menu hook and the seed source capture this fixture, so both must be gone before it is
    // destroyed. The settings go back to their defaults, or the next test would start with this
    // one's.
    void TearDown() override
    {
        ui::setMenuHook({});
        ui::cards::diceSeedSource() = savedSource_;
        ui::cards::diceSettings() = {};
        CardHostFixture::TearDown();
    }

    // Opens the effect editor on first use and returns the same one afterwards, so tests that
    // don't ask for it run without it.
    plugin::VantileEditor& effectEditor()
    {
        if (effect_ == nullptr)
            effect_ = &open(true);
        return *effect_;
    }
    void hookMenus()
    {
        // Keeps a copy of the menu and the address of its target, so a test can read and trigger
        // the items without a menu on screen.
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component& target) { menus.push_back({m, &target}); });
    }

    struct Shown {
        juce::PopupMenu menu;
        juce::Component* target;
    };
    // Text and tick of the items in order. Separators are left out, so an index counts real items
    // only.
    static std::vector<std::pair<juce::String, bool>> items(const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.emplace_back(it.getItem().text, it.getItem().isTicked);
        return out;
    }
    // Runs the action of the first item with that text, as a click on it would. An item without an
    // action counts as not found.
    static void choose(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                return it.getItem().action();
        ADD_FAILURE() << "no item " << text;
    }
    // The values a direct roll of `settings` with `seed` gives, and its
    // result; the roll is undone again.
    static std::pair<std::vector<float>, flow::DiceResult> direct(plugin::PatchModel& m,
                                                                  const flow::DiceSettings& settings, uint32_t s)
    {
        const auto result = m.rollDice(settings, s);
        // The values have to be read before the undo, which brings back those from before the
        // roll.
        auto values = m.values();
        m.undo();
        return {values, result};
    }
    // Runs the message loop for 100 ms, so that something which must not happen gets its chance to
    // happen before a test checks that it didn't.
    static void drain() { juce::MessageManager::getInstance()->runDispatchLoopUntil(100); }
    // Runs `act` and checks that the note it leaves in the strip holds for
    // `seconds` from the moment it was shown.
    template <typename F>
    static void expectNoteHeld(plugin::VantileEditor& e, double seconds, F&& act)
    {
        // The note appears somewhere between the two clock readings, so its expiry must lie
        // between both plus the duration: readings of 10.0 and 10.2 with 3 seconds allow 13.0 to
        // 13.2.
        const double before = plugin::Strip::now();
        act();
        const double after = plugin::Strip::now();
        EXPECT_GE(e.strip().noteExpiry(), before + seconds);
        EXPECT_LE(e.strip().noteExpiry(), after + seconds);
    }

    // Read at the moment of each roll, so a test only has to assign it beforehand.
    uint32_t seed = 42;
    std::vector<Shown> menus;

private:
    std::function<uint32_t()> savedSource_;
    plugin::VantileEditor* effect_ = nullptr;
};

TEST_F(DiceTest, HeaderRollIsOneStepWithItsNoteAndAnOddSeed)
{
    auto& m = model();
    seed = 42; // even: the roll must use 43
    const auto [values43, result43] = direct(m, {}, 43);
    const auto [values42, result42] = direct(m, {}, 42);
    // Without this, a roll that used 42 unchanged could pass the comparison with the values for
    // 43.
    ASSERT_NE(values42, values43);

    flow::DiceResult result;
    expectNoteHeld(editor(), 3.0, [&] { result = ui::cards::rollHeaderDice(context()); });
    EXPECT_EQ(result, result43);
    EXPECT_EQ(m.values(), values43);
    EXPECT_EQ(m.undoName(), "Dice");
    EXPECT_EQ(editor().strip().text(),
              "Rolled " + juce::String(flow::aimName(result.aim)) + kDot + "Medium" + kDot + "Undo takes it back");
    m.undo();
    // The direct rolls above were undone and left nothing to undo, so a second step could only
    // come from the header roll.
    EXPECT_FALSE(m.canUndo()); // one step
}

TEST_F(DiceTest, EffectBuildRollsEffectsAndLfosWithoutChangingTheSettings)
{
    auto& e = effectEditor();
    auto& m = e.processor().model();
    flow::DiceSettings fxOnly;
    // 8 + 16, the effect chain and the modulation, the same bits the effect menu rolls one at a
    // time.
    fxOnly.only = 24;
    seed = 7;
    const auto [expected, expectedResult] = direct(m, fxOnly, 7);

    flow::DiceResult result;
    expectNoteHeld(e, 3.0, [&] { result = ui::cards::rollHeaderDice(e.context()); });
    EXPECT_EQ(result, expectedResult);
    EXPECT_EQ(m.values(), expected);
    EXPECT_FALSE(result.rolledOscillators || result.rolledFilters || result.rolledEnvelopes);
    // The restriction to effects and modulation holds for that roll alone and is not written back
    // to the shared settings.
    EXPECT_EQ(ui::cards::diceSettings().only, 0u);
    EXPECT_TRUE(e.strip().text().startsWith("Rolled a new effect chain" + kDot + "Medium" + kDot));

    // Ticked parts are rolled as they stand.
    ui::cards::diceSettings().only = 1; // oscillators
    EXPECT_TRUE(ui::cards::rollHeaderDice(e.context()).rolledOscillators);
}

TEST_F(DiceTest, TonedDownRollSaysSo)
{
    auto& m = model();
    auto& settings = ui::cards::diceSettings();
    settings.reach = 4; // Crazy
    settings.cpu = 1;   // 30%
    uint32_t found = 0;
    // Tries odd seeds only: an even one would be raised to the next odd number by the real roll,
    // which would then differ from the roll found here. Zero stands for nothing found and is never
    // tried.
    for (uint32_t s = 1; s < 400 && found == 0; s += 2)
        if (direct(m, settings, s).second.capped)
            found = s;
    ASSERT_NE(found, 0u) << "no roll was toned down";
    seed = found;
    const auto result = ui::cards::rollHeaderDice(context());
    ASSERT_TRUE(result.capped);
    EXPECT_EQ(editor().strip().text(),
              "Rolled " + juce::String(flow::aimName(result.aim)) + kDot + "Crazy" + kDot + "toned down for the CPU cap"
                  + kDot + "Undo takes it back");
}

TEST_F(DiceTest, EffectMenuRollsOnePartAndReopens)
{
    auto& e = effectEditor();
    auto& m = e.processor().model();
    hookMenus();
    struct Case {
        const char* item;
        uint32_t only;
        const char* note;
    };
    const Case cases[] = {{"New effect chain", 8, "Rolled a new effect chain"},
                          {"New modulation", 16, "Rolled new modulation"}};
    for (const auto& c : cases) {
        menus.clear();
        flow::DiceSettings settings;
        settings.only = c.only;
        // Even on purpose: the roll is expected to match seed 11.
        seed = 10;
        const auto expected = direct(m, settings, 11).first;
        ui::cards::showFxDiceMenu(e.context());
        ASSERT_EQ(menus.size(), 1u);
        // Notes from the menu hold for 2 seconds, those of the header roll for 3.
        expectNoteHeld(e, 2.0, [&] { choose(menus[0].menu, c.item); });
        EXPECT_EQ(m.values(), expected) << c.item;
        EXPECT_EQ(m.undoName(), "Dice");
        EXPECT_EQ(e.strip().text(), c.note);
        EXPECT_EQ(menus.size(), 1u); // reopens only once the roll has returned
        ASSERT_TRUE(pumpUntil([&] { return menus.size() == 2; }));
        // The second menu has arrived by now; this gives a third one time to appear, so the next
        // check proves that the menu reopens just once.
        drain();
        EXPECT_EQ(menus.size(), 2u) << c.item;
        EXPECT_EQ(menus[1].target, &e.button("Dice"));
        // Takes the roll back so that the next row starts from the same patch.
        m.undo();
    }
}

TEST_F(DiceTest, EffectMenuReachIsTickedAndSetWithoutReopening)
{
    auto& e = effectEditor();
    hookMenus();
    ui::cards::showFxDiceMenu(e.context());
    ASSERT_EQ(menus.size(), 1u);
    const std::vector<std::pair<juce::String, bool>> expected = {{"New effect chain", false},
                                                                 {"New modulation", false},
                                                                 {"Light", false},
                                                                 {"Medium", true},
                                                                 {"Heavy", false},
                                                                 {"Wild", false},
                                                                 {"Crazy", false}};
    EXPECT_EQ(items(menus[0].menu), expected);

    choose(menus[0].menu, "Heavy");
    // The reach counts from Light = 0, so Heavy is 2. In the item list it comes after the two roll
    // items, at index 2 + 2 = 4.
    EXPECT_EQ(ui::cards::diceSettings().reach, 2);
    // Long enough for a reopening like the one after a roll to show up.
    drain();
    EXPECT_EQ(menus.size(), 1u);
    ui::cards::showFxDiceMenu(e.context());
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(items(menus[1].menu)[4].second);
    EXPECT_FALSE(items(menus[1].menu)[3].second);
    EXPECT_TRUE(ui::cards::rollHeaderDice(e.context()).rolledEffects);
    EXPECT_TRUE(e.strip().text().contains(kDot + "Heavy" + kDot));
}

TEST_F(DiceTest, EffectMenuAnchorIsTheLastDiceInTheHeader)
{
    auto& e = effectEditor();
    hookMenus();
    juce::Component extra("Dice");
    // Added after the real button and without being made visible, so the later child is chosen
    // even though it can't be seen.
    e.header().addChildComponent(extra);
    ui::cards::showFxDiceMenu(e.context());
    e.header().removeChildComponent(&extra);
    // With the extra component gone and the button renamed, no child is called Dice and the menu
    // falls back to the header itself. The lookup goes by name, so the button has to be fetched by
    // its new name to change it back.
    e.button("Dice").setName("Dice off");
    ui::cards::showFxDiceMenu(e.context());
    e.button("Dice off").setName("Dice");
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].target, &extra);
    EXPECT_EQ(menus[1].target, &e.header());
}

ui::cards::DiceSheetCard& sheetOf(ui::Frame& f)
{
    // A cast to a reference throws if the content is another kind of card, so a wrong card stops
    // the test here.
    return dynamic_cast<ui::cards::DiceSheetCard&>(CardHostFixture::content(f));
}

TEST_F(DiceTest, SheetPillsFollowAndSetTheSettings)
{
    editor(); // restores the stored settings
    auto& settings = ui::cards::diceSettings();
    // Set only after the editor is open, since opening it would overwrite these values. `settings`
    // refers to the shared object, so the checks further down see what the clicks change.
    settings = {};
    settings.aims = 0b10; // Pads
    host().open(CardKind::DiceSheet, 0, 0);
    auto* f = frame(CardKind::DiceSheet, 0);
    ASSERT_NE(f, nullptr);
    auto& sheet = sheetOf(*f);
    const auto lit = [](const ui::cards::ChoiceRow& row) {
        std::vector<int> on;
        for (size_t i = 0; i < row.pills.size(); ++i)
            if (row.pills[i]->lit)
                on.push_back(int(i));
        return on;
    };
    EXPECT_EQ(lit(sheet.aims), std::vector<int>{1});
    EXPECT_EQ(lit(sheet.parts), std::vector<int>{});
    EXPECT_EQ(lit(sheet.reach), std::vector<int>{1});
    EXPECT_EQ(lit(sheet.cpu), std::vector<int>{0});
    EXPECT_TRUE(sheet.roll.lit);
    EXPECT_EQ(sheet.aims.pills[6]->label, "Drums");
    EXPECT_EQ(sheet.cpu.pills[1]->label, "30%");

    const auto clickPill = [&](ui::cards::ChoiceRow& row, int i) {
        auto& p = *row.pills[size_t(i)];
        ui.click(p, p.getLocalBounds().getCentre().toFloat());
    };
    struct Case {
        ui::cards::ChoiceRow* row;
        int pill;
        std::vector<int> litAfter;
    };
    // The rows build on one another: the parts row ends with pills 0 and 3 lit because the click
    // on 3 came first. Pill i stands for bit i in aims and parts, giving 1 << 5 and 0b1001 below,
    // while reach and cpu hold the pill's index.
    const Case cases[] = {
        {&sheet.reach, 1, {1}},                                               // a radio row never clears
        {&sheet.reach, 3, {3}},                                               // it moves
        {&sheet.cpu, 0, {0}},   {&sheet.cpu, 4, {4}},   {&sheet.aims, 1, {}}, // a lit aim clears
        {&sheet.aims, 5, {5}},  {&sheet.parts, 3, {3}}, {&sheet.parts, 0, {0, 3}},
    };
    for (const auto& c : cases) {
        clickPill(*c.row, c.pill);
        EXPECT_EQ(lit(*c.row), c.litAfter) << c.row->pills[size_t(c.pill)]->label;
    }
    EXPECT_EQ(settings.reach, 3);
    EXPECT_EQ(settings.cpu, 4);
    EXPECT_EQ(settings.aims, 1u << 5);
    EXPECT_EQ(settings.only, 0b1001u);

    // Changed elsewhere: the next tick shows it.
    settings.aims = 0b1;
    settings.reach = 0;
    sheet.tick();
    EXPECT_EQ(lit(sheet.aims), std::vector<int>{0});
    EXPECT_EQ(lit(sheet.reach), std::vector<int>{0});

    // Taking 660 x 470 as the area, Roll ends at 518 + 120 = 638 and 408 + 40 = 448, which leaves
    // 22 on the right and at the bottom. Cancel ends at 506, 12 before Roll, and the parts row
    // ends at 638 too.
    EXPECT_EQ(sheet.roll.getBounds(), juce::Rectangle<int>(660 - 142, 470 - 62, 120, 40));
    EXPECT_EQ(sheet.cancel.getBounds(), juce::Rectangle<int>(660 - 142 - 132, 470 - 62, 120, 40));
    EXPECT_EQ(sheet.parts.getBounds(), juce::Rectangle<int>(122, 136, 660 - 144, 34));
}

TEST_F(DiceTest, CancelAndRollCloseOnlyAfterTheClick)
{
    auto& m = model();
    struct Case {
        bool roll;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        host().open(CardKind::DiceSheet, 0, 0);
        auto& sheet = sheetOf(*frame(CardKind::DiceSheet, 0));
        auto& pill = c.roll ? sheet.roll : sheet.cancel;
        ui.click(pill, pill.getLocalBounds().getCentre().toFloat());
        // Right after the click the sheet is still open and nothing has been rolled, for both
        // pills. Once the pump below has seen it close, `sheet` and `pill` must not be used any
        // more; the next row fetches them again.
        EXPECT_TRUE(host().isOpen(CardKind::DiceSheet, 0, 0));
        EXPECT_FALSE(m.canUndo());
        ASSERT_TRUE(pumpUntil([&] { return !host().isOpen(CardKind::DiceSheet, 0, 0); }));
        EXPECT_EQ(m.canUndo(), c.roll);
        if (c.roll) {
            EXPECT_EQ(m.undoName(), "Dice");
            EXPECT_TRUE(editor().strip().text().startsWith("Rolled "));
            m.undo();
        }
    }
}

TEST_F(DiceTest, LaterInEditorRunsLaterAndOnlyWhileTheEditorLives)
{
    int ran = 0;
    ui::cards::laterInEditor(context(), [&](ui::UiContext& c) {
        EXPECT_EQ(c.editor, &editor());
        ++ran;
    });
    // The call only queues the work; it runs when the message loop does.
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(pumpUntil([&] { return ran == 1; }));

    ui::cards::laterInEditor(context(), [&](ui::UiContext&) { ++ran; });
    // The editor goes away while the second call is still waiting. The loop then runs, and the
    // count must stay at 1.
    close(editor());
    drain();
    EXPECT_EQ(ran, 1);
}

TEST_F(DiceTest, DiceButtonClicksThroughTheWindow)
{
    auto& m = model();
    auto& dice = editor().button("Dice");
    const auto centre = dice.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier);

    ui.click(dice, centre, {}, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE(host().isOpen(CardKind::DiceSheet, 0, 0));
    // A popup click toggles: the right click opened the sheet and this one closes it, without a
    // roll in either case.
    ui.click(dice, centre, ctrl);
    EXPECT_FALSE(host().isOpen(CardKind::DiceSheet, 0, 0));
    EXPECT_FALSE(m.canUndo());

    ui.click(dice, centre);
    EXPECT_EQ(m.undoName(), "Dice");
    EXPECT_FALSE(host().isOpen(CardKind::DiceSheet, 0, 0));

    // Effect build: the menu, never a roll.
    hookMenus();
    auto& e = effectEditor();
    auto& fxDice = e.button("Dice");
    ui.click(fxDice, centre, {}, juce::ModifierKeys::rightButtonModifier);
    ui.click(fxDice, centre, ctrl);
    // One menu for each of the two popup clicks, and no undo step from either.
    EXPECT_EQ(menus.size(), 2u);
    EXPECT_FALSE(e.processor().model().canUndo());
}

TEST_F(DiceTest, Pictures)
{
    editor(); // restores the stored settings
    ui::cards::diceSettings().aims = 0b101;
    ui::cards::diceSettings().reach = 2;
    host().open(CardKind::DiceSheet, 0, 0);
    auto* f = frame(CardKind::DiceSheet, 0);
    ASSERT_NE(f, nullptr);
    const auto& sheet = sheetOf(*f);
    EXPECT_TRUE(sheet.aims.pills[0]->lit && sheet.aims.pills[2]->lit && sheet.reach.pills[2]->lit);
    EXPECT_TRUE(saveShot(editor(), "host", "dice-sheet").existsAsFile());

    auto& e = effectEditor();
    // No hook is set here, so a real menu opens and can be part of the picture.
    ui::cards::showFxDiceMenu(e.context());
    ASSERT_TRUE(pumpUntil([&] {
        // The open menu is a child of the editor. It is found as the visible child that is neither
        // the canvas nor the resize corner.
        for (auto* c : e.getChildren())
            if (c != &e.canvas() && dynamic_cast<juce::ResizableCornerComponent*>(c) == nullptr && c->isVisible())
                return true;
        return false;
    }));
    EXPECT_TRUE(saveShot(e, "host", "effect-dice-menu").existsAsFile());
    // Comes after the picture, which needs the menu open, and keeps the menu from staying up
    // beyond this test.
    juce::PopupMenu::dismissAllActiveMenus();
}

} // namespace
} // namespace vtl::test
