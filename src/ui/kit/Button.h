#pragma once

#include "ui/kit/Glyphs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::kit {

// A flat button showing a glyph, a label or both. The owner sets the fields
// and callbacks directly, adds the button as a child, and toggles `glyph`,
// `label` and `on` itself (then repaints); the button never changes them.
class Button : public juce::Component {
public:
    // A non-empty `tip` becomes the button's hover tip.
    Button(Glyph glyph, const juce::String& label, const juce::String& tip);

    Glyph glyph = Glyph::None;
    juce::String label;
    bool framed = false; // rounded frame
    bool on = false;     // selected: accent colours
    bool dimmed = false; // drawn as if disabled
    bool pill = false;   // frame corners fully rounded
    float fontSize = 15.0f;
    float glyphSize = 0.0f; // 0: sized from the button
    juce::Colour tint;      // glyph colour when not transparent
    std::function<void()> onClick;
    std::function<void(const juce::MouseEvent&)> onPopup; // right button or Ctrl held
    std::function<void(const juce::MouseEvent&)> onDrag;  // once a press moves 7 pixels
    std::function<void()> onDoubleClick;

    // State of the pointer and of the current press; read-only for owners.
    bool hovered = false;
    bool pressed = false;
    bool dragging = false;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    // How far (whole pixels) a press moves before it becomes a drag.
    static constexpr int kDragThreshold = 7;
};

} // namespace vtl::ui::kit
