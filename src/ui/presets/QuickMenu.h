#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vtl::plugin {
class PresetLibrary;
}

namespace vtl::ui {

// The quick menu of packs and presets: favourites, user packs, factory packs
// (artist packs gathered), then "Import..." and "Browse all".
juce::PopupMenu presetQuickMenu(UiContext& context);

// Shows the quick menu under the header's preset name.
void buildPresetQuickMenu(UiContext& context);

// Loads the previous (-1) or next (+1) preset of the list the user last
// browsed, wrapping; the library index loaded, or -1 when nothing loaded.
int presetBrowserStep(UiContext& context, int direction);

// The loaded preset's library index while the patch still has its name, else -1.
int currentPresetOf(const UiContext& context);

// Every library index, packs in library order, inside a pack by type then name.
std::vector<int> presetStepOrder(const plugin::PresetLibrary& library);

} // namespace vtl::ui
