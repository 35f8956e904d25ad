#pragma once

#include "plugin/AppSettings.h"
#include "ui/Menus.h"
#include "ui/PresetBrowserFixture.h"
#include "ui/Strip.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {

// The preset browser fixture with every menu of showMenu captured instead of
// shown and every file chooser answered by the test: each launch records its
// request and answers `answer` (none for a cancel) from the message queue.
class ExchangeFixture : public PresetBrowserFixture {
protected:
    using Request = ui::presetui::PresetBrowser::ChooserRequest;

    struct Captured {
        juce::PopupMenu menu;
        juce::Component* target = nullptr;
    };

    ExchangeFixture()
    {
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component& target) { menus.push_back({m, &target}); });
    }
    ~ExchangeFixture() override
    {
        ui::setMenuHook({});
        menus.clear();
    }

    plugin::VantileEditor& openExchange(const juce::StringArray& favourites = {})
    {
        auto& editor = openBrowser(favourites);
        browser().launchChooser = [this](const Request& r, ui::presetui::PresetBrowser::ChooserDone done) {
            requests.push_back(r);
            juce::MessageManager::callAsync([done, files = answer] { done(files); });
        };
        return editor;
    }

    // Lets queued callbacks (chooser answers, deferred closes) run.
    static void drain()
    {
        for (int i = 0; i < 3; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }

    // The item reached by `path` ("User/Deep/Glass Pad 2") in a captured menu, or null.
    static const juce::PopupMenu::Item* find(const juce::PopupMenu& menu, const juce::StringArray& path)
    {
        const juce::PopupMenu* level = &menu;
        for (int k = 0; k < path.size(); ++k) {
            const juce::PopupMenu::Item* hit = nullptr;
            for (juce::PopupMenu::MenuItemIterator it(*level); it.next();)
                if (!it.getItem().isSectionHeader && !it.getItem().isSeparator && it.getItem().text == path[k])
                    hit = &it.getItem();
            if (hit == nullptr || k + 1 == path.size())
                return hit;
            if (hit->subMenu == nullptr)
                return nullptr;
            level = hit->subMenu.get();
        }
        return nullptr;
    }

    // Runs a menu item's action; false when it is missing or disabled.
    static bool choose(const juce::PopupMenu& menu, const juce::StringArray& path)
    {
        const auto* item = find(menu, path);
        if (item == nullptr || !item->isEnabled || !item->action)
            return false;
        item->action();
        drain();
        return true;
    }

    // The texts of one menu level: section headers as "[text]", separators
    // as "-", ticked items with "*", disabled ones with "~".
    static juce::StringArray texts(const juce::PopupMenu& menu)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            if (item.isSeparator)
                out.add("-");
            else if (item.isSectionHeader)
                out.add("[" + item.text + "]");
            else
                out.add(item.text + (item.isTicked ? "*" : "") + (item.isEnabled ? "" : "~"));
        }
        return out;
    }

    // Every item of a menu and its submenus as a path ("Move to/Deep/Sub"),
    // marked as `texts` does; a submenu's own item ends with "/".
    static juce::StringArray tree(const juce::PopupMenu& menu, const juce::String& prefix = {})
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            const auto& item = it.getItem();
            const juce::String text = item.isSeparator ? juce::String("-")
                : item.isSectionHeader                 ? "[" + item.text + "]"
                                       : item.text + (item.isTicked ? "*" : "") + (item.isEnabled ? "" : "~");
            if (item.subMenu == nullptr) {
                out.add(prefix + text);
                continue;
            }
            out.add(prefix + text + "/");
            out.addArray(tree(*item.subMenu, prefix + item.text + "/"));
        }
        return out;
    }

    // The favourites as settings.json on disk holds them.
    static juce::StringArray favouritesOnDisk()
    {
        const auto doc = juce::JSON::parse(plugin::AppSettings::supportFolder().getChildFile("settings.json"));
        juce::StringArray out;
        if (const auto* list = doc["favourites"].getArray())
            for (const auto& v : *list)
                out.add(v.toString());
        return out;
    }

    ui::presetui::Rail& rail() { return *browser().rail; }

    // A right click on the rail row of `key`, through the window's peer.
    void railPopup(const juce::String& key)
    {
        auto& r = rail();
        for (size_t i = 0; i < r.railRows.size(); ++i)
            if (r.railRows[i].key == key) {
                r.viewport.setViewPosition(0, int(i) * ui::presetui::Rail::kRowHeight);
                const juce::Point<float> at{60.0f, float(ui::presetui::Rail::kRowHeight * int(i) + 16)};
                ui.click(r.body, at, {}, juce::ModifierKeys::rightButtonModifier);
                return;
            }
        ADD_FAILURE() << "no rail row " << key;
    }

    void clickButton(juce::Component& b) { ui.click(b, b.getLocalBounds().toFloat().getCentre()); }

    // Types into the focused component of the editor's window.
    void type(const juce::String& text)
    {
        for (const auto c : text)
            UiDriver::key(*editor_, juce::KeyPress(int(c), {}, c));
    }

    ui::presetui::PromptSheet* prompt() { return dynamic_cast<ui::presetui::PromptSheet*>(browser().sheet()); }

    // Replaces the open prompt's text by typing, then presses its button.
    void submitPrompt(const juce::String& text)
    {
        auto* sheet = prompt();
        ASSERT_NE(sheet, nullptr);
        if (sheet->field.isVisible()) {
            const auto focused = [&] { return sheet->field.hasKeyboardFocus(false); };
            // The field takes the focus from the message queue; when the
            // editor took it back meanwhile, a click puts it there.
            if (!pumpUntil(focused, 2000))
                ui.click(sheet->field, sheet->field.getLocalBounds().toFloat().getCentre());
            ASSERT_TRUE(pumpUntil(focused));
            sheet->field.selectAll();
            UiDriver::key(*editor_, juce::KeyPress(juce::KeyPress::deleteKey));
            type(text);
        }
        clickButton(sheet->acceptButton);
        drain();
    }

    juce::String note() { return editor_->strip().note(); }

    // Shows the menu that `open` opens for real (the capture set aside),
    // saves the editor's picture as ui-shots/<view>/<name>.png, then
    // closes the menu.
    void shootMenu(const std::function<void()>& open, const juce::String& name, const juce::String& view = "exchange")
    {
        const auto hook = ui::setMenuHook({});
        const int before = editor_->getNumChildComponents();
        open();
        const bool shown = pumpUntil([&] {
            const int n = editor_->getNumChildComponents();
            return n > before && editor_->getChildComponent(n - 1)->isShowing();
        });
        EXPECT_TRUE(shown);
        if (shown) {
            auto* menu = editor_->getChildComponent(editor_->getNumChildComponents() - 1);
            EXPECT_TRUE(editor_->getLocalBounds().contains(menu->getBounds()));
            EXPECT_TRUE(saveShot(*editor_, view, name).existsAsFile());
        }
        juce::PopupMenu::dismissAllActiveMenus();
        drain();
        ui::setMenuHook(hook);
    }

    // Every file below the user preset folder.
    static juce::StringArray userTree() { return filesBelow(plugin::PresetLibrary::userFolder(false)); }

    std::vector<Captured> menus;
    std::vector<Request> requests;
    juce::Array<juce::File> answer;
};

} // namespace vtl::test
