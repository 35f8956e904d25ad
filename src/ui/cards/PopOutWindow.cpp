/*
 * Passes a press of the close button to onClose; the window doesn't hide or delete itself, and
 * without a callback nothing happens.
 */
#include "ui/cards/PopOutWindow.h"

namespace vtl::ui {

PopOutWindow::PopOutWindow(const juce::String& title, juce::Colour background)
    : juce::DocumentWindow(title, background, minimiseButton | closeButton, true)
{
    setUsingNativeTitleBar(true);
    setResizable(true, false);
}

void PopOutWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

} // namespace vtl::ui
