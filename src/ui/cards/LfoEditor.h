#pragma once

#include "mod/LfoCurves.h"
#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

namespace vtl::ui::cards {

class LfoCard;

// The drawing surface of the LFO card: one cycle of the current shape over
// the time grid, the points and bend handles, the Env loopback marker and the
// live playhead. Every press-to-release gesture writes through the card's
// setPoints inside its drag edit and ends as one undo step. Message thread.
class LfoEditor : public juce::Component, public TipClient {
public:
    enum class Gesture { none = 0, movePoint = 1, bend = 2, place = 3, draw = 4 };

    explicit LfoEditor(LfoCard& owner);

    // The plot: x 4..4+W, y 8..8+H of the editor.
    juce::Rectangle<float> plotRect() const;
    juce::Point<float> toPixels(float x, float y) const;
    // A position as (x, y) in 0..1, clamped.
    juce::Point<float> toShape(juce::Point<float> pixel) const;
    // The first segment whose bend handle lies within 7 px, -1 for none.
    int hitBend(const std::vector<mod::LfoPoint>& points, juce::Point<float> pos) const;
    // The nearest point within 9 px (the first of equal distances), -1 for none.
    int hitPoint(const std::vector<mod::LfoPoint>& points, juce::Point<float> pos) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    juce::String tipText() const override;

    LfoCard& card;
    std::set<int> selection;
    Gesture gesture = Gesture::none;
    int hitIndex = -1;
    std::vector<mod::LfoPoint> startPoints;
    juce::Point<float> downPos, lastPos;
    bool moved = false;

private:
    void noteMove(juce::Point<float> pos);
    // Whether the middle of segment i has a handle, and where.
    bool handleOf(const std::vector<mod::LfoPoint>& points, int i, juce::Point<float>& at) const;
    void paintCurve(juce::Graphics& g, int shape) const;

    bool popupPress = false;
};

} // namespace vtl::ui::cards
