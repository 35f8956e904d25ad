/*
 * Gives overlay panels their background, title and close button. The context is held by reference
 * and must outlive the frame.
 */
#include "ui/kit/OverlayFrame.h"

#include "ui/Theme.h"
#include "ui/VantileEditor.h"

namespace vtl::ui::kit {

OverlayFrame::OverlayFrame(UiContext& context, const juce::String& titleText)
    : ctx(context), title(titleText), closeButton(Glyph::Close, {}, "Close")
{
    addAndMakeVisible(closeButton);
    closeButton.onClick = [this] {
        // A set onClose replaces the default, so it must hide the overlay itself.
        if (onClose)
            onClose();
        else if (ctx.editor != nullptr)
            ctx.editor->showOverlay(plugin::kOverlayNone);
    };
}

void OverlayFrame::paint(juce::Graphics& g)
{
    const auto& t = theme();
    g.fillAll(t.base);
    g.setColour(t.ink);
    g.setFont(uiFont(24.0f, false));
    g.drawText(title, juce::Rectangle<float>(28.0f, 14.0f, 600.0f, 40.0f), juce::Justification::centredLeft, false);
}

void OverlayFrame::resized()
{
    // 40 pixels wide with 22 left at the right edge, level with the title.
    closeButton.setBounds(getWidth() - 62, 14, 40, 40);
}

} // namespace vtl::ui::kit
