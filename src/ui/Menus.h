#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui {

// Shows a pop-up menu asynchronously at `target` with the editor's look, at
// least 180 wide with rows 26 high, inside the editor when `target` sits on
// the editor's window, as a window of its own otherwise (a popped-out card);
// `done` receives the chosen item id (0 when dismissed) while the editor
// lives. Items with actions run them when chosen.
void showMenu(UiContext& context, const juce::PopupMenu& menu, juce::Component& target,
              std::function<void(int)> done = {});

// The parent component of a menu at `target`: the editor while `target` sits
// on the editor's window, none otherwise.
juce::Component* menuParent(const UiContext& context, juce::Component& target);

// Takes the place of showing: while a hook is set, every menu of showMenu
// goes to it, with its target, and none is shown. Returns the previous hook.
using MenuHook = std::function<void(const juce::PopupMenu& menu, juce::Component& target)>;
MenuHook setMenuHook(MenuHook hook);

// The popup click: the right button, or the left one with Ctrl held.
bool isPopupClick(const juce::ModifierKeys& mods);

} // namespace vtl::ui
