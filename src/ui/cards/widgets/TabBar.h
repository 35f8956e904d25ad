#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vtl::ui::cards {

// A centred row of 140 px text tabs; the current one is bold and underlined.
// Acts on press.
class TabBar : public juce::Component {
public:
    explicit TabBar(std::vector<juce::String> tabNames);

    // The tab under x, -1 for none.
    int tabAt(float x) const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    std::vector<juce::String> names;
    int current = 0;
    std::function<void(int)> onChange;

    static constexpr float kTabWidth = 140.0f;

private:
    float left() const { return (float(getWidth()) - float(names.size()) * kTabWidth) / 2.0f; }
};

} // namespace vtl::ui::cards
