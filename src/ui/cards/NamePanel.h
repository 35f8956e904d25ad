#pragma once

#include "ui/cards/CardContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vtl::ui::cards {

// A small titled name field laid over a card. Return accepts, Escape closes;
// either way the panel hides and deletes itself afterwards. A child of its
// card, deleted with it when the card goes first.
class NamePanel : public juce::Component, private juce::ComponentListener {
public:
    NamePanel(const juce::String& title, std::function<void(juce::String)> done, bool acceptEmpty);
    ~NamePanel() override;

    // Shows the panel on `card` and deletes it when the card is deleted.
    void attachTo(juce::Component& card);

    juce::TextEditor& editor() { return editor_; }
    const juce::String& title() const { return title_; }

    // Where a panel goes on a card of `cardSize` below an anchor at `anchor`
    // (card coordinates): centred under it, kept 8 px inside the card.
    static juce::Rectangle<int> placement(juce::Rectangle<int> cardSize, juce::Rectangle<int> anchor);

    static constexpr int kWidth = 280;
    static constexpr int kHeight = 76;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void finish(bool accepted);
    void componentBeingDeleted(juce::Component& c) override;

    juce::Component::SafePointer<juce::Component> card_;

    juce::String title_;
    std::function<void(juce::String)> done_;
    bool acceptEmpty_;
    bool finished_ = false;
    juce::TextEditor editor_;
};

// Opens a name panel over `card` below `anchor`. `done` runs at most once,
// later, with the trimmed name: only a non-empty one unless `acceptEmpty`.
void askForName(CardContent& card, juce::Component& anchor, const juce::String& title,
                std::function<void(juce::String)> done, bool acceptEmpty = false);

} // namespace vtl::ui::cards
