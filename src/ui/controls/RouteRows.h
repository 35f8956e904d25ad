#pragma once

#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vtl::plugin {
class VantileEditor;
}

namespace vtl::ui {

// One modulation route of a parameter's menu: its source, an amount bar and
// a curve bar to drag, the amount in percent, a button that opens the route's
// curve card and one that removes the route. It keeps only the route's
// position and reads the route afresh each time. A press on a bar opens the
// undo group "Modulation amount" until the release, or until the row goes
// away with its menu.
class RouteRow : public juce::PopupMenu::CustomComponent {
public:
    // Menu item ids of rows: this plus the route index; rows are never chosen.
    static constexpr int kItemId = 0x5200000;

    struct Layout {
        juce::Rectangle<float> label, amount, curve, value, edit, remove;
    };
    // The parts of a row of width w and height h.
    static Layout layoutFor(float w, float h);

    RouteRow(UiContext& context, int route);
    ~RouteRow() override;

    int route() const { return route_; }
    int dragMode() const { return mode_; }
    const Layout& layout() const { return layout_; }

    void getIdealSize(int& width, int& height) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    // Whether the editor still lives and the route is in its patch.
    bool routeValid() const;

    UiContext context_;
    juce::Component::SafePointer<juce::Component> editor_;
    int route_;
    int mode_ = 0; // 0 none, 1 amount, 2 curve
    Layout layout_;
};

} // namespace vtl::ui
