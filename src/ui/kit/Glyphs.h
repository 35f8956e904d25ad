#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vtl::ui::kit {

// The kit's vector icons.
enum class Glyph : int {
    None = 0,
    Close,
    Search,
    Heart,
    HeartFilled,
    Dice,
    Folder,
    Download,
    Headphones,
    Lock,
    Unlock,
    Plus,
    Minus,
    ChevronLeft,
    ChevronRight,
    ChevronDown,
    Collapsed, // closed disclosure; drawn as ChevronRight
    Record,
    Play,
    Pause,
    Stop,
    Restore,
    Trash,
    Dot,
    Import, // drawn as Download
    Export,
    Menu,
    Refresh,
    Wave,
    Speaker,
};

inline constexpr int kGlyphCount = 30;

// Sets `colour` on `g` (it stays set) and draws `glyph` in the square of the
// shorter side centred in `area`; strokes use `thickness`, curved joints and
// round caps. Built from a fresh path on every call. Unknown values draw
// nothing.
void drawGlyph(juce::Graphics& g, Glyph glyph, juce::Rectangle<float> area, juce::Colour colour, float thickness);

} // namespace vtl::ui::kit
