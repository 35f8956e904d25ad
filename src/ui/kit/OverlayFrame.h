#pragma once

#include "ui/UiContext.h"
#include "ui/kit/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::kit {

// The base of a full-window overlay panel: a titled `base` surface with a
// close button in its top right corner. Concrete overlays add their content.
class OverlayFrame : public juce::Component {
public:
    OverlayFrame(UiContext& ctx, const juce::String& title);

    void paint(juce::Graphics& g) override;
    void resized() override;

    UiContext& ctx;
    juce::String title;
    Button closeButton;
    std::function<void()> onClose; // when empty, closing shows no overlay
};

} // namespace vtl::ui::kit
