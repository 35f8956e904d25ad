// Editors closed while something of theirs is still open. These tests also
// run in the AddressSanitizer program (asan_ui in CTest).
#include "ui/EditorFixture.h"
#include "ui/Tips.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/QuickMenu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vtl::test {
namespace {

using plugin::VantileEditor;

// Counts the host gestures of one parameter that are open.
struct OpenGestures : juce::AudioProcessorParameter::Listener {
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { open += starting ? 1 : -1; }
    int open = 0;
};

// Ticks at the editor's own rate: a few ticks give every timer of a closed
// editor its chance to fire.
struct Ticks : juce::Timer {
    Ticks() { startTimerHz(10); }
    ~Ticks() override { stopTimer(); }
    void timerCallback() override { ++count; }
    int count = 0;
};

class EditorLifetime : public EditorFixture {
protected:
    static juce::Component* menu()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        return modal->getNumModalComponents() > 0 ? modal->getModalComponent(0) : nullptr;
    }

    // Opens a header control's menu with a click and waits until it shows.
    void openMenu(juce::Component& control, juce::Point<float> at)
    {
        ui.click(control, at);
        ASSERT_TRUE(pumpUntil([] { return menu() != nullptr; }));
    }

    // Types keys into the open menu (it lives inside the editor's window).
    static void typeIntoMenu(std::initializer_list<int> keys)
    {
        ASSERT_NE(menu(), nullptr);
        for (const int key : keys)
            UiDriver::key(*menu(), juce::KeyPress(key));
    }

    // Runs the message loop until no menu is left and a few editor periods passed.
    static void settle()
    {
        EXPECT_TRUE(pumpUntil([] { return menu() == nullptr; }));
        Ticks ticks;
        pumpUntil([&] { return ticks.count >= 3; });
    }
};

TEST_F(EditorLifetime, SaveMenuChoiceActsOnlyWhileTheEditorLives)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& save = editor.button("Save menu");
    const auto centre = save.getLocalBounds().toFloat().getCentre();

    // The control: the keys reach the menu and "Init preset" (the fourth item) acts.
    const auto down = juce::KeyPress::downKey, enter = juce::KeyPress::returnKey;
    openMenu(save, centre);
    typeIntoMenu({down, down, down, down, enter});
    EXPECT_TRUE(pumpUntil([&] { return model.undoName() == "Init preset"; }));
    settle();

    model.setValue(index("master_gain"), 0.3f, true, "Gain");
    // The menu lives inside the editor, so it goes with it: nothing is left
    // to choose from, and its dismissal reaches no closed editor.
    openMenu(save, centre);
    close(editor);
    settle();
    EXPECT_EQ(menu(), nullptr);
    EXPECT_EQ(model.undoName(), "Gain");
}

// The action of the quick menu's first preset item (in a pack's submenu).
std::function<void()> firstPresetAction(const juce::PopupMenu& menu, const plugin::PresetLibrary& library)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
        const auto& item = it.getItem();
        if (item.isEnabled && item.action && library.indexOf(item.text) >= 0)
            return item.action;
    }
    return {};
}

// A shown menu outlives its editor until its next timer round; a preset
// chosen in that moment must not reach the closed editor.
TEST_F(EditorLifetime, QuickMenuChoiceActsOnlyWhileTheEditorLives)
{
    auto& editor = open(false);
    auto& processor = editor.processor();
    const auto live = firstPresetAction(ui::presetQuickMenu(editor.context()), processor.library());
    ASSERT_TRUE(live);
    processor.forgetPreset();
    live();
    EXPECT_GE(processor.currentProgram.load(), 0);

    const auto orphaned = firstPresetAction(ui::presetQuickMenu(editor.context()), processor.library());
    ASSERT_TRUE(orphaned);
    close(editor);
    processor.forgetPreset();
    orphaned();
    EXPECT_EQ(processor.currentProgram.load(), -1);
}

// Closes an editor of each build with one thing left open, lets every late
// callback run, then checks that the processor is whole: no host gesture or
// undo group open, its model edits and undoes without the closed editor
// listening, and a new editor of it works.
TEST_F(EditorLifetime, ClosingWithThingsOpenLeavesTheProcessorWhole)
{
    const int gain = index("master_gain");
    juce::Component tipped;
    tipped.getProperties().set(ui::kTipId, "Alpha");
    const struct {
        const char* label;
        std::function<void(VantileEditor&)> leaveOpen;
    } cases[] = {
        {"nothing", [](VantileEditor&) {}},
        {"a gesture inside an undo group",
         [&](VantileEditor& e) {
             auto& model = e.processor().model();
             model.beginGesture(gain);
             model.beginGroup("Drag");
             model.beginGroup("Nested");
             model.setValue(gain, 0.2f, true, "");
         }},
        {"the Presets overlay with its save sheet focused",
         [](VantileEditor& e) {
             e.showOverlay(plugin::kOverlayPresets);
             e.handleSaveMenu(2);
             auto* browser = dynamic_cast<ui::presetui::PresetBrowser*>(e.overlayContent(plugin::kOverlayPresets));
             ASSERT_TRUE(browser != nullptr && browser->sheet() != nullptr);
             for (auto* child : browser->sheet()->getChildren())
                 if (auto* field = dynamic_cast<juce::TextEditor*>(child))
                     field->grabKeyboardFocus();
             UiDriver::key(e, juce::KeyPress('x', {}, 'x'));
         }},
        {"the recently deleted sheet", [](VantileEditor& e) { e.handleSaveMenu(6); }},
        {"a hover tip and a pending note",
         [&](VantileEditor& e) {
             e.canvas().addAndMakeVisible(tipped);
             tipped.setBounds(100, 300, 100, 100);
             ui.move(tipped, {50, 50});
             ASSERT_EQ(e.strip().message(), "Alpha");
             e.strip().showNote("Saved", 60.0);
         }},
        {"the save menu",
         [this](VantileEditor& e) {
             auto& save = e.button("Save menu");
             openMenu(save, save.getLocalBounds().toFloat().getCentre());
         }},
    };
    for (const bool effect : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (effect ? " (effect build)" : ""));
            auto& processor = make(effect);
            auto& model = processor.model();
            auto* host = model.hostParams()[size_t(gain)];
            ASSERT_NE(host, nullptr);
            OpenGestures log;
            host->addListener(&log);

            auto editor = std::make_unique<VantileEditor>(processor);
            ASSERT_TRUE(UiDriver::show(*editor));
            c.leaveOpen(*editor);
            editor.reset();
            juce::PopupMenu::dismissAllActiveMenus();
            settle();
            EXPECT_EQ(log.open, 0);
            EXPECT_EQ(model.groupDepth(), 0);

            // Edits reach the model's listeners; none of them is the closed editor.
            const float before = model.value(gain);
            model.setValue(gain, before > 0.5f ? 0.1f : 0.9f, true, "");
            model.undo();
            EXPECT_FLOAT_EQ(model.value(gain), before);

            auto reopened = std::make_unique<VantileEditor>(processor);
            ASSERT_TRUE(UiDriver::show(*reopened));
            model.setValue(gain, before > 0.5f ? 0.1f : 0.9f, true, "");
            auto& undo = reopened->button("Undo");
            ui.click(undo, undo.getLocalBounds().toFloat().getCentre());
            EXPECT_FLOAT_EQ(model.value(gain), before);
            reopened.reset();
            host->removeListener(&log);
        }
}

} // namespace
} // namespace vtl::test
