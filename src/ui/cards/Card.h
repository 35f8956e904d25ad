#pragma once

#include "ui/UiContext.h"
#include "ui/cards/PopOutWindow.h"
#include "ui/controls/IconButton.h"
#include "ui/controls/ParamControl.h"
#include "ui/controls/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vtl::ui {

// The frame around one card's content: a rounded panel with a 44-pixel
// header (title, preset pill, dry/wet readout, pop-out and close buttons)
// and the body below. Dragged by its header when movable; pops out into a
// window of its own and docks back. The card host owns it, sets the fields
// and callbacks directly, then calls resized(). Message thread only.
class Card : public juce::Component {
public:
    static constexpr int kHeaderHeight = 44;

    Card(UiContext& context, const juce::String& title);
    // Empties and destroys a pop-out window first.
    ~Card() override;

    // Creates the preset pill on the first call; shows "✦  name ▾".
    void setPresetText(const juce::String& name);
    void popOut();
    void dock();
    bool isPoppedOut() const { return window != nullptr; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::function<void()> onPresetMenu;
    std::function<void()> onClose;
    std::function<void()> onPoppedOut;
    std::function<void()> onDocked;

    UiContext& context;
    juce::String title;
    juce::String mixLabel = "Mix";
    std::unique_ptr<juce::Component> body;
    std::unique_ptr<Pill> presetPill;
    std::unique_ptr<ParamControl> mixReadout;
    IconButton closeButton{IconButton::Close, "Close"};
    IconButton popOutButton{IconButton::PopOut, "Pop out into its own window"};
    bool closable = false;
    bool poppable = false;
    bool movable = false;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    bool dragging = false;
    std::unique_ptr<PopOutWindow> window;
    juce::Component::SafePointer<juce::Component> dockParent;
    juce::Rectangle<int> dockBounds;
    juce::Rectangle<int> titleArea;
};

} // namespace vtl::ui
