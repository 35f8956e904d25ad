#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vtl::ui::kit {

// A wrapping row of rounded toggle chips with optional counts and an optional
// trailing "+" chip. The owner sets counts, flags, sizes and callbacks
// directly, then calls setItems or resized() to lay the chips out again.
class Chips : public juce::Component {
public:
    // Takes over the labels and on states; `selected` is fitted to the labels.
    void setItems(std::vector<juce::String> labels, std::vector<bool> on);

    // The whole-pixel height the chips need when laid out in `width`.
    int heightFor(int width) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::vector<juce::String> items;
    std::vector<bool> selected;
    std::vector<int> counts; // shown when 0 or more; may be shorter than items
    bool multiSelect = true;
    bool readOnly = false; // clicks change nothing and no "+" chip is shown
    float fontSize = 14.0f;
    float chipHeight = 28.0f;
    float gap = 8.0f;
    std::function<void(int, bool)> onToggle;
    std::function<void()> onAdd; // when set, a "+" chip follows the items
    std::function<void(int, const juce::MouseEvent&)> onContext;
    std::vector<juce::Rectangle<float>> rects; // one per item, then the "+" chip when shown

private:
    bool showsAdd() const { return onAdd && !readOnly; }
    juce::String label(size_t i) const;
    std::vector<float> chipWidths() const;
    bool isOn(size_t i) const;
    void layout();
    void layoutIfStale(); // when the owner changed the items or the "+" chip directly
};

} // namespace vtl::ui::kit
