/*
 * Runs a one-time name prompt on top of a card. askForName creates the panel, attaches it, places
 * it under the anchor and gives it the keyboard; Return and Escape both lead to finish, which
 * queues the deletion and then reports the name. If the card dies first, the listener callback
 * deletes the panel instead, and the queued deletion finds nothing left.
 */
#include "ui/cards/NamePanel.h"

#include "ui/Theme.h"

#include <algorithm>

namespace vtl::ui::cards {

NamePanel::NamePanel(const juce::String& title, std::function<void(juce::String)> done, bool acceptEmpty)
    : title_(title), done_(std::move(done)), acceptEmpty_(acceptEmpty)
{
    const auto& t = theme();
    editor_.setFont(uiFont(16.0f, false));
    editor_.setColour(juce::TextEditor::backgroundColourId, t.shade);
    editor_.setColour(juce::TextEditor::textColourId, t.ink);
    editor_.setColour(juce::TextEditor::outlineColourId, t.accent.withAlpha(juce::uint8(0x99)));
    editor_.setColour(juce::TextEditor::focusedOutlineColourId, t.accent);
    editor_.setTextToShowWhenEmpty("Name", t.ink.withAlpha(juce::uint8(0x8c)));
    editor_.onReturnKey = [this] { finish(true); };
    editor_.onEscapeKey = [this] { finish(false); };
    addAndMakeVisible(editor_);
}

NamePanel::~NamePanel()
{
    // The pointer is already null when the card's deletion brought us here, so the listener is
    // removed just once.
    if (auto* c = card_.getComponent())
        c->removeComponentListener(this);
}

void NamePanel::attachTo(juce::Component& card)
{
    card_ = &card;
    card.addComponentListener(this);
    card.addAndMakeVisible(this);
}

void NamePanel::componentBeingDeleted(juce::Component& c)
{
    if (&c == card_.getComponent()) {
        c.removeComponentListener(this);
        card_ = nullptr;
        // Nothing may touch a member after this. Clearing card_ first keeps the destructor away
        // from the dying card.
        delete this;
    }
}

juce::Rectangle<int> NamePanel::placement(juce::Rectangle<int> cardSize, juce::Rectangle<int> anchor)
{
    const int cx = anchor.getX() + anchor.getWidth() / 2;
    const int bottom = anchor.getBottom();
    // On a 540 pixel wide card an anchor centred at 120 asks for x = -20 and gets 8. The inner max
    // keeps the upper limit from falling below 8 on a card smaller than the panel, which
    // std::clamp doesn't allow.
    const int x = std::clamp(cx - kWidth / 2, 8, std::max(8, cardSize.getWidth() - kWidth - 8));
    const int y = std::clamp(bottom + 6, 8, std::max(8, cardSize.getHeight() - kHeight - 8));
    return {x, y, kWidth, kHeight};
}

void NamePanel::paint(juce::Graphics& g)
{
    const auto& t = theme();
    const float w = float(getWidth()), h = float(getHeight());
    g.setColour(t.shade);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);
    g.setColour(t.accent.withAlpha(juce::uint8(0x99)));
    g.drawRoundedRectangle({0.6f, 0.6f, std::max(w - 1.2f, 0.0f), std::max(h - 1.2f, 0.0f)}, 10.0f, 1.2f);
    g.setFont(uiFont(14.0f, false));
    g.setColour(t.ink.withAlpha(juce::uint8(0xcc)));
    g.drawText(
        title_,
        juce::Rectangle<float>(12.0f, 6.0f, std::max(w - 24.0f, 0.0f), std::min(std::max(h - 12.0f, 0.0f), 20.0f)),
        juce::Justification::centredLeft, true);
}

void NamePanel::resized()
{
    editor_.setBounds(12, 36, std::max(getWidth() - 24, 0), std::max(getHeight() - 48, 0));
}

void NamePanel::finish(bool accepted)
{
    // A second key press can arrive before the queued deletion runs; the flag makes it do nothing.
    if (finished_)
        return;
    finished_ = true;
    const auto text = editor_.getText().trim();
    // The finish runs inside the editor's own callback: delete the panel afterwards.
    juce::Component::SafePointer<NamePanel> self(this);
    juce::MessageManager::callAsync([self] { delete self.getComponent(); });
    // The callback moves to a local because it may delete the card, and this panel with it. The
    // call comes last for the same reason: no member is used after it.
    auto done = std::move(done_);
    setVisible(false);
    if (accepted && (acceptEmpty_ || text.isNotEmpty()) && done)
        done(text);
}

void askForName(CardContent& card, juce::Component& anchor, const juce::String& title,
                std::function<void(juce::String)> done, bool acceptEmpty)
{
    // Deletes itself after it finishes, or with the card.
    auto* panel = new NamePanel(title, std::move(done), acceptEmpty);
    panel->attachTo(card);
    const auto anchorBounds = card.getLocalArea(&anchor, anchor.getLocalBounds());
    panel->setBounds(NamePanel::placement(card.getLocalBounds(), anchorBounds));
    panel->toFront(false);
    // JUCE expects a component to be on screen before it takes the keyboard focus.
    if (panel->isShowing())
        panel->editor().grabKeyboardFocus();
}

} // namespace vtl::ui::cards
