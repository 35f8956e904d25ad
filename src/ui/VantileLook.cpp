/*
 * Fills a JUCE look-and-feel with theme colours and one menu font, so stock widgets match the
 * custom-painted parts without replacing their drawing code. Widgets look these colours up by id.
 */
#include "ui/VantileLook.h"

#include "ui/Theme.h"

namespace vtl::ui {

VantileLook::VantileLook()
{
    const Theme& t = theme();
    setColour(juce::PopupMenu::backgroundColourId, t.shade);
    setColour(juce::PopupMenu::textColourId, t.ink);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, t.accentWash);
    setColour(juce::PopupMenu::highlightedTextColourId, t.accentStrong);
    // The same alpha as secondaryInk(), about 55 %; keep the two in step.
    setColour(juce::PopupMenu::headerTextColourId, t.ink.withAlpha(juce::uint8(0x8C)));
    setColour(juce::TooltipWindow::backgroundColourId, t.shade);
    setColour(juce::TooltipWindow::textColourId, t.ink);
    // Theme colours are opaque, so transparency is added here: 0x59 is about 35 %.
    setColour(juce::TooltipWindow::outlineColourId, t.accent.withAlpha(juce::uint8(0x59)));
    setColour(juce::ScrollBar::thumbColourId, t.accent.withAlpha(juce::uint8(0x80)));
    setColour(juce::TextButton::buttonColourId, t.shade);
    setColour(juce::TextButton::textColourOffId, t.ink);
    setColour(juce::Label::textColourId, t.ink);
    setColour(juce::AlertWindow::backgroundColourId, t.shade);
    setColour(juce::AlertWindow::textColourId, t.ink);
    setColour(juce::ResizableWindow::backgroundColourId, t.base);
}

juce::Font VantileLook::getPopupMenuFont()
{
    return uiFont(15.0f, false);
}

} // namespace vtl::ui
