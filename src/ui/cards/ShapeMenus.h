#pragma once

#include "mod/LfoCurves.h"
#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

// Pieces the LFO and shaper shape menus share. Message thread only.
namespace vtl::ui::cards {

// The next value of a per-thread generator seeded randomly on first use,
// with the lowest bit set: odd, never zero.
uint32_t oddSeed();

// A short note on the editor's status strip for `seconds`.
void stripNote(UiContext& context, const juce::String& text, double seconds);

// Puts the shape on the clipboard and notes "Shape copied".
void copyShape(UiContext& context, const std::vector<mod::LfoPoint>& points);

// Whether the clipboard holds a shape of two points or more.
bool canPasteShape();

// A submenu "<title>" of "Oscillator A" .. "Oscillator D"; choosing one calls
// `traced` with the cycle that oscillator plays, or notes that it must be on
// a wavetable and calls nothing.
void addWavetableMenu(juce::PopupMenu& menu, UiContext& context, const juce::String& title,
                      std::function<void(const std::vector<float>&)> traced);

} // namespace vtl::ui::cards
