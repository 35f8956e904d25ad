#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui {

// Shows a pop-up menu asynchronously at `target` with the editor's look;
// `done` receives the chosen item id (0 when dismissed) while the editor lives.
void showMenu(UiContext& context, const juce::PopupMenu& menu, juce::Component& target,
              std::function<void(int)> done = {});

// The popup click: the right button, or the left one with Ctrl held.
bool isPopupClick(const juce::ModifierKeys& mods);

} // namespace vtl::ui
