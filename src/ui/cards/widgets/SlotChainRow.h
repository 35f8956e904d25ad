#pragma once

#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vtl::ui::cards {

// The twelve pattern slots of a flow module above its slot chain. Clicking a
// slot picks it, "+" appends the current slot; a chain box is dragged up or
// down, typed into after a single click and removed by a double click. The
// row keeps no card data: every paint asks the callbacks.
class SlotChainRow : public juce::Component, public TipClient {
public:
    // `arrows`: boxes 50 px apart with an arrow between them, else 42 px.
    explicit SlotChainRow(bool arrows);
    ~SlotChainRow() override;

    std::function<int()> currentSlot;        // 0..11
    std::function<std::vector<int>()> chain; // 0-based slots in play order
    std::function<int()> playingStep;        // chain position played now, -1 none
    std::function<void(int)> onPickSlot;     // slot 0..11
    std::function<void()> onAppend;          // append the current slot
    std::function<void(int, int)> onSetStep; // position, 1..12 sets slot value - 1, 0 removes
    std::function<void(int)> onRemoveStep;   // position

    // The slot under a point, -1 for none.
    int slotAt(juce::Point<float> p) const;
    // The chain box under a point, -1 for none.
    int boxAt(juce::Point<float> p) const;
    bool onAppendZone(juce::Point<float> p) const;
    // Opens typed entry for chain position i.
    void beginTyping(int i);
    juce::TextEditor* typingEditor() const { return typer.get(); }
    int typingPosition() const { return typingStep; }

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    static constexpr int kClickDelayMs = 260;

private:
    int current() const;
    std::vector<int> chainNow() const;
    float pitch() const { return arrows_ ? 50.0f : 42.0f; }
    void finishTyping(bool commit);
    void placeTyper();

    bool arrows_;
    int hover = -1;
    juce::Point<float> mouse_{-1.0f, -1.0f}; // the last pointer position, for the tip
    int dragStep = -1;
    float dragStartY = 0.0f;
    int dragStartValue = 0;
    bool dragMoved = false;
    int typingStep = -1;
    std::unique_ptr<juce::TextEditor> typer;
    std::unique_ptr<juce::TextEditor> retired; // a finished editor awaiting deletion
    JUCE_DECLARE_WEAK_REFERENCEABLE(SlotChainRow)
};

} // namespace vtl::ui::cards
