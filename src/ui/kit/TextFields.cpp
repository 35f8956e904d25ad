/*
 * Styles text editors from the theme and wraps one in a rounded search box with an icon. The box
 * listens to its editor and passes changes, Escape and Return on to optional callbacks. Colours
 * are copied into the editor when it is styled, so a theme change needs another call to restyle.
 */
#include "ui/kit/TextFields.h"

#include "ui/Theme.h"
#include "ui/kit/Glyphs.h"

#include <algorithm>

namespace vtl::ui::kit {
namespace {

} // namespace

void styleEditor(juce::TextEditor& editor, float size, bool filled)
{
    const auto& t = theme();
    const juce::Colour none = juce::Colours::transparentBlack;
    editor.setColour(juce::TextEditor::backgroundColourId, filled ? t.shade : none);
    editor.setColour(juce::TextEditor::textColourId, t.ink);
    editor.setColour(juce::TextEditor::highlightColourId, t.accentWash);
    editor.setColour(juce::TextEditor::highlightedTextColourId, t.accentStrong);
    editor.setColour(juce::TextEditor::outlineColourId, filled ? t.accent.withAlpha(juce::uint8(0x4c)) : none);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, filled ? t.accent : none);
    editor.setColour(juce::CaretComponent::caretColourId, t.accentStrong);
    // After the colours: the text already there also takes the text colour.
    editor.applyFontToAllText(uiFont(size, false), true);
    // Text and colour are set together, so the present placeholder is passed back to renew its
    // colour.
    editor.setTextToShowWhenEmpty(editor.getTextToShowWhenEmpty(), secondaryInk());
}

SearchBox::SearchBox(const juce::String& placeholder)
{
    addAndMakeVisible(editor);
    // Must come before restyle, which reads the placeholder back from the editor.
    editor.setTextToShowWhenEmpty(placeholder, secondaryInk());
    editor.addListener(this);
    editor.setSelectAllWhenFocused(false);
    editor.setEscapeAndReturnKeysConsumed(true);
    editor.setIndents(2, 0);
    restyle();
}

SearchBox::~SearchBox()
{
    editor.removeListener(this);
}

void SearchBox::restyle()
{
    styleEditor(editor, 16.0f, false);
    editor.setTextToShowWhenEmpty(editor.getTextToShowWhenEmpty(), secondaryInk());
}

void SearchBox::resized()
{
    const int W = getWidth(), H = getHeight();
    const int fieldHeight = std::min(H, 30) - 4;
    // From a width of 52 the second term is 0: a box 200 by 40 puts the field at x 40, y 7, 148
    // wide and 26 high, with 12 pixels free on the right.
    const int left = 40 + (std::max(W - 40, 12) - (W - 40)) / 2;
    editor.setBounds(left, (H - fieldHeight) / 2, W - 52, fieldHeight);
}

void SearchBox::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = std::max(float(getWidth()) - 2.0f, 0.0f);
    const float h = std::max(float(getHeight()) - 2.0f, 0.0f);
    const juce::Rectangle<float> frame(1.0f, 1.0f, w, h);
    g.setColour(t.shade);
    g.fillRoundedRectangle(frame, h / 2.0f);
    // `true` includes child components, as it is the editor inside that takes the typing focus.
    g.setColour(hasKeyboardFocus(true) ? t.accent : t.accent.withAlpha(juce::uint8(0x4c)));
    g.drawRoundedRectangle(frame, h / 2.0f, 1.2f);
    drawGlyph(g, Glyph::Search, {13.0f, h / 2.0f + 1.0f - 9.0f, 18.0f, 18.0f}, secondaryInk(), 1.7f);
}

void SearchBox::focusOfChildComponentChanged(FocusChangeType)
{
    // The outline colour depends on the editor's focus, so the box must redraw when that moves.
    repaint();
}

void SearchBox::textEditorTextChanged(juce::TextEditor&)
{
    if (onChange)
        onChange(editor.getText());
}

void SearchBox::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    // Escape clears a filled field first; only on an empty one does it reach onEscape.
    if (editor.getText().isEmpty()) {
        if (onEscape)
            onEscape();
        return;
    }
    // `false` suppresses the editor's own change message, so onChange is called by hand, once.
    editor.setText({}, false);
    if (onChange)
        onChange({});
}

void SearchBox::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (onReturn)
        onReturn();
}

} // namespace vtl::ui::kit
