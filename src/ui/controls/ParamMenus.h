#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace vtl::ui {

// What the owner of a parameter control adds to its context menu.
struct ParamMenuExtras {
    std::function<void(juce::PopupMenu&)> addTop;    // items above everything else
    std::function<void(juce::PopupMenu&)> addBottom; // items after everything else
    bool modulation = true;                          // offer the modulation items
    std::function<void()> editValue;                 // the action of "Edit value…"
};

// Adds the options of a choice parameter as rows under `header` (skipped
// when empty), the current option ticked; choosing a row sets it as one
// undo step named after the header, else the parameter. Empty `choices`
// means the registry's option names; nothing is added without any.
void addChoiceRows(UiContext& context, juce::PopupMenu& menu, int param, const juce::String& header,
                   const std::vector<std::string>& choices);

// The context menu of a parameter: the owner's top items, the modulation
// items, "Edit value…", "Reset to default", "Remove MIDI link" (only with a
// link), "MIDI Learn", the owner's bottom items. Actions hold the context and
// the index by value, so they stay harmless after the control is gone.
juce::PopupMenu buildParamMenu(UiContext& context, int param, const ParamMenuExtras& extras);

} // namespace vtl::ui
