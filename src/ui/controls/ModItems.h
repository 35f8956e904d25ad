#pragma once

#include "core/ModRoute.h"
#include "core/ModSrc.h"
#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vtl::plugin {
class PatchModel;
}

namespace vtl::ui {

// The label of a source: a macro's own name from the patch, else the source name.
juce::String modSourceLabel(const plugin::PatchModel& model, ModSrc source);

// Adds a route from `source` to a parameter ("Add modulation") unless the
// source is none, the index negative, or the source already modulates it.
void dropModSource(UiContext& context, ModSrc source, int param, float amount);

// "Modulate with" and one sub-menu per source category; choosing a source
// calls `pick`. Of the envelopes only the first five are offered.
juce::PopupMenu sourceBrowserMenu(UiContext& context, std::function<void(ModSrc)> pick);

// The modulation items of one parameter's menu: "Modulate", the route rows
// with "Remove all modulators" and "Copy modulators", and "Paste modulators"
// while the clipboard holds routes.
void addModulationItems(UiContext& context, juce::PopupMenu& menu, int param);

// The routes "Copy modulators" took, shared by every menu of the process.
std::vector<ModRoute>& modulatorClipboard();

} // namespace vtl::ui
