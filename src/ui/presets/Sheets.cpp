/*
 * Provides the modal card that dialogs are built on, a ready-made prompt with an optional text
 * field, and a small text entry that floats over another component. Sheet computes the card from
 * its own size and the requested size, and resized() passes the inner area to the virtual
 * layout(), so derived sheets place only their own controls. Every way of dismissing a sheet ends
 * in close(), which hides it and tells the owner through onClose. InlineEntry has no such owner:
 * it reports its text once and deletes itself.
 */
#include "ui/presets/Sheets.h"

#include "ui/Theme.h"
#include "ui/kit/TextFields.h"

#include <algorithm>

namespace vtl::ui::presetui {

// Sheet -----------------------------------------------------------------------

Sheet::Sheet(UiContext& context, const juce::String& sheetTitle, int width, int height)
    : closeButton(kit::Glyph::Close, {}, "Close"),
      ctx(context),
      title(sheetTitle),
      requestedWidth(width),
      requestedHeight(height)
{
    addAndMakeVisible(closeButton);
    closeButton.onClick = [this] { close(); };
    // Lets the sheet itself take focus, so that keyPressed() can receive Escape.
    setWantsKeyboardFocus(true);
}

void Sheet::close()
{
    // Only hides the sheet; removing it is up to onClose, and without a callback it simply stays
    // hidden.
    setVisible(false);
    if (onClose)
        onClose();
}

// Centres the card and keeps 20 free on each side when space is short. A 700 by 860 request in a
// 1000 by 700 sheet gives a card of 700 by 660 at (150, 20).
juce::Rectangle<int> Sheet::card() const
{
    const int cw = std::min(getWidth() - 40, requestedWidth);
    const int ch = std::min(getHeight() - 40, requestedHeight);
    return {getWidth() / 2 - cw / 2, getHeight() / 2 - ch / 2, cw, ch};
}

juce::Rectangle<int> Sheet::content() const
{
    const auto c = card();
    // The 92 is 68 above for the title plus 24 below. The 700 by 660 card at (150, 20) yields 644
    // by 568 at (178, 88). Both sizes stop at 0 when the card is too small.
    return {c.getX() + 28, c.getY() + 68, std::max(c.getWidth() - 56, 0), std::max(c.getHeight(), 92) - 92};
}

void Sheet::resized()
{
    const auto c = card();
    closeButton.setBounds(c.getRight() - 54, c.getY() + 14, 36, 36);
    layout(content());
}

void Sheet::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const auto c = card().toFloat();
    // Painted from back to front: the veil over the whole sheet, a shadow shifted downwards, the
    // card, its outline and the title.
    g.fillAll(t.base.withAlpha(juce::uint8(0xb8)));
    g.setColour(juce::Colours::black.withAlpha(juce::uint8(t.dark ? 0x59 : 0x1f)));
    g.fillRoundedRectangle(c.getX() - 2.0f, c.getY() + 4.0f, std::max(c.getWidth() + 4.0f, 0.0f),
                           std::max(c.getHeight() + 4.0f, 0.0f), 18.0f);
    g.setColour(t.shade.interpolatedWith(t.base, 0.3f));
    g.fillRoundedRectangle(c, 16.0f);
    g.setColour(t.accent.withAlpha(juce::uint8(0x59)));
    g.drawRoundedRectangle(c.getX() + 0.5f, c.getY() + 0.5f, std::max(c.getWidth() - 1.0f, 0.0f),
                           std::max(c.getHeight() - 1.0f, 0.0f), 16.0f, 1.2f);
    g.setColour(t.ink);
    g.setFont(uiFont(22.0f, false));
    const int inner = std::max(int(c.getWidth()) - 56, 0);
    // Taking off 40 ends the title 68 before the card's right edge, clear of the close button,
    // which starts 54 before it.
    g.drawText(title, int(c.getX()) + 28, int(c.getY()), std::max(inner - 40, 0), 64, juce::Justification::centredLeft,
               true);
}

bool Sheet::keyPressed(const juce::KeyPress& key)
{
    // Returning false lets other keys, and Escape with a modifier, travel on to the parent
    // components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    close();
    return true;
}

void Sheet::mouseUp(const juce::MouseEvent& e)
{
    // Only a plain click outside the card dismisses the sheet. A drag that ends out there doesn't.
    if (!e.mouseWasDraggedSinceMouseDown() && !card().contains(e.getPosition()))
        close();
}

// PromptSheet -----------------------------------------------------------------

PromptSheet::PromptSheet(UiContext& context, const juce::String& sheetTitle, const juce::String& text,
                         const juce::String& initial, int maxLength, const juce::String& buttonLabel,
                         std::function<juce::String(juce::String)> submitAction)
    : Sheet(context, sheetTitle, 520, maxLength > 0 ? 250 : 210),
      acceptButton(kit::Glyph::None, buttonLabel, {}),
      cancelButton(kit::Glyph::None, "Cancel", {}),
      message(text),
      onSubmit(std::move(submitAction))
{
    // The kit button has no accent style of its own: the accept button is
    // drawn selected to stand out.
    acceptButton.framed = true;
    acceptButton.on = true;
    cancelButton.framed = true;
    addAndMakeVisible(acceptButton);
    addAndMakeVisible(cancelButton);
    acceptButton.onClick = [this] { submit(); };
    cancelButton.onClick = [this] { close(); };
    // A limit of 0 or less makes a prompt without a field. The field is then never made visible,
    // and layout(), paint() and submit() use field.isVisible() to tell the two kinds apart.
    if (maxLength > 0) {
        addAndMakeVisible(field);
        field.setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(maxLength, {}), true);
        field.setText(initial, false);
        field.onReturnKey = [this] { submit(); };
        // A focused text editor handles Escape itself, so the sheet's keyPressed() wouldn't see
        // it.
        field.onEscapeKey = [this] { close(); };
        field.setSelectAllWhenFocused(true);
    }
    restyle();
}

void PromptSheet::restyle()
{
    kit::styleEditor(field, 17.0f, true);
    field.setJustification(juce::Justification::centredLeft);
    field.setIndents(10, 0);
}

void PromptSheet::layout(juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    field.setBounds(x, y + 26, w, 40);
    const int acceptWidth = std::min(w, 130), buttonHeight = std::min(h, 40);
    // Widths are shared out from the right: accept first, then a gap of 12, then Cancel. At a
    // width of 464, accept starts at 334 and Cancel spans 212 to 322. At 100, accept takes
    // everything and Cancel shrinks to 0 instead of going negative.
    acceptButton.setBounds(x + w - acceptWidth, y + h - buttonHeight, acceptWidth, buttonHeight);
    const int spare = w - acceptWidth;
    const int r = spare - std::min(spare, 12);
    const int cancelWidth = std::min(r, 110);
    cancelButton.setBounds(x + r - cancelWidth, y + h - buttonHeight, cancelWidth, buttonHeight);
    // Focus waits for a later message because the sheet may not be on screen yet during layout,
    // and an editor that isn't showing can't take it. The SafePointer covers a prompt deleted in
    // the meantime.
    if (field.isVisible())
        juce::MessageManager::callAsync([target = juce::Component::SafePointer<juce::TextEditor>(&field)] {
            if (target != nullptr && target->isShowing())
                target->grabKeyboardFocus();
        });
}

void PromptSheet::paint(juce::Graphics& g)
{
    Sheet::paint(g);
    const auto& t = theme();
    const auto c = content();
    const int x = c.getX(), y = c.getY(), w = c.getWidth();
    const bool withField = field.isVisible();
    if (withField) {
        label(g, {x, y, w, 20}, message);
    } else {
        g.setColour(t.ink);
        g.setFont(uiFont(16.0f, false));
        g.drawFittedText(message, {x, y, w, 48}, juce::Justification::topLeft, 2, 0.0f);
    }
    if (error.isEmpty())
        return;
    g.setColour(t.accentStrong);
    g.setFont(uiFont(14.5f, false));
    // Sits just below the field, which ends at 66, or below the two-line message, which ends at
    // 48.
    g.drawText(error, x, y + (withField ? 74 : 52), w, 22, juce::Justification::centredLeft, true);
}

void PromptSheet::submit()
{
    if (!onSubmit) {
        close();
        return;
    }
    // The callback's return value decides: empty text accepts and closes, anything else is shown
    // as the error and the prompt stays open for another try. Prompts without a field pass an
    // empty string.
    const juce::String result = onSubmit(field.isVisible() ? field.getText() : juce::String());
    if (result.isEmpty()) {
        close();
        return;
    }
    error = result;
    repaint();
}

void label(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour(theme().ink.withAlpha(juce::uint8(0x8c)));
    g.setFont(uiFont(12.5f, true).withExtraKerningFactor(0.06f));
    g.drawText(text.toUpperCase(), area, juce::Justification::bottomLeft, false);
}

void panel(juce::Graphics& g, float w, float h)
{
    const auto& t = theme();
    g.setColour(t.shade);
    // Assumes the origin is the panel's top left corner. The sizes are held at 0 or above for very
    // small panels.
    g.fillRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 14.0f);
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x2e)));
    g.drawRoundedRectangle(1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), 14.0f, 1.0f);
}

// InlineEntry -----------------------------------------------------------------

InlineEntry* InlineEntry::openOver(juce::Component& host, juce::Rectangle<int> area, int maxLength,
                                   const juce::String& initial, std::function<void(juce::String)> commit)
{
    // The host shows the entry but doesn't own it, since addAndMakeVisible() takes no ownership;
    // finish() arranges the deletion. Callers shouldn't delete the returned pointer or rely on it
    // after that.
    auto* entry = new InlineEntry();
    entry->onCommit = std::move(commit);
    entry->setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(maxLength, {}), true);
    entry->addListener(entry);
    kit::styleEditor(*entry, 14.5f, true);
    entry->setJustification(juce::Justification::centredLeft);
    entry->setIndents(8, 0);
    entry->setText(initial, false);
    host.addAndMakeVisible(entry);

    const int hw = host.getWidth(), hh = host.getHeight();
    const int width = std::max(area.getWidth(), 140);
    // Shifts the entry back inside the host. In a host 300 wide, an area at x 200 with width 180
    // moves to 120. If the host is narrower than the entry, x becomes 0 and the width is cut to
    // fit.
    const int x = area.getX() < 0 ? 0 : std::min(area.getX(), std::max(hw - width, 0));
    const int y = area.getY() < 0 ? 0 : std::min(area.getY(), std::max(hh - area.getHeight(), 0));
    entry->setBounds(x, y, std::min(hw, width), std::min(hh, area.getHeight()));
    entry->toFront(false);
    entry->selectAll();
    if (entry->isShowing())
        entry->grabKeyboardFocus();
    return entry;
}

void InlineEntry::finish(bool commit)
{
    if (finished)
        return;
    // Set before anything else happens, because hiding a focused editor moves the focus and could
    // lead back here. Later calls return at once, so the text is committed at most once.
    finished = true;
    const juce::String text = getText();
    // Text and callback are copied first, so the final call doesn't depend on the entry still
    // being alive.
    const auto callback = onCommit;
    setVisible(false);
    // Deletion is deferred because this may be running inside one of the editor's own callbacks.
    // If something else deletes the entry first, the SafePointer is null and nothing happens.
    juce::MessageManager::callAsync([self = juce::Component::SafePointer<juce::Component>(this)] {
        if (self != nullptr)
            delete self.getComponent();
    });
    if (commit && callback)
        callback(text);
}

} // namespace vtl::ui::presetui
