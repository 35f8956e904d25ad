#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vtl::ui {

// A colour theme: seven opaque role colours. Paint code takes every colour
// from `theme()` at paint time and applies transparency at the paint site.
struct Theme {
    juce::String name;
    juce::String description;
    bool dark = true;
    juce::Colour base;         // main background
    juce::Colour shade;        // second surface, a step darker than base
    juce::Colour ink;          // main text and lines
    juce::Colour inkAlt;       // hairlines and secondary strokes
    juce::Colour accent;       // outlines and indicators
    juce::Colour accentWash;   // accent-tinted surface of low contrast
    juce::Colour accentStrong; // text and glyphs on highlighted surfaces
};

// The 30 built-in themes in table order, built once on first use (any thread).
const std::vector<Theme>& themeList();

// The theme in force: always the first built-in theme, "Night".
const Theme& theme();

// The plot surface of the cards' editors and displays: `shade` a step
// darker still (divided by 1.55 in dark themes, 1.04 in light ones).
juce::Colour plotShade();

// Secondary text and placeholders: `ink` at alpha 0x8C.
juce::Colour secondaryInk();

// The one font of the editor: the default sans-serif at `size`, bold or plain.
juce::Font uiFont(float size, bool bold);

} // namespace vtl::ui
