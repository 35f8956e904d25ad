#pragma once

#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vtl::ui::cards {

class ShaperCard;

// The Shaper card's drawing surface: the current lane's shape over the other
// switched-on lanes, the snapping grid, the point and bend handles and the
// live playhead. The mouse edits the lane with the card's brush; a whole
// press-drag-release is one undo step through the card's drag edit. The
// bottom 36 px are a strip under the card's chips. Message thread only.
class ShaperScreen : public juce::Component, public TipClient {
public:
    enum class Gesture : int { None = 0, MovePoints = 1, Bend = 2, Box = 3, Stamp = 4, Draw = 5 };

    // The screen is a member of `card` and never outlives it.
    explicit ShaperScreen(ShaperCard& card);

    // Cells per cycle: the lane's rate over its grid at 120 BPM in 4/4,
    // rounded, 1..64. `unclamped` keeps the rounded ratio before the clamp.
    static int steps(int rate, int grid);
    static int unclampedSteps(int rate, int grid);

    // The plot: x from 2 over W, y from 4 over H.
    juce::Rectangle<float> plotRect() const;
    // Drawn position of a shape value (v = 1 at the top).
    juce::Point<float> toScreen(float u, float v) const;
    // Shape position of a mouse point, each coordinate clamped to 0..1.
    juce::Point<float> normalised(juce::Point<float> at) const;
    // The point nearest to `at` within 9 px (lower index on a tie), else -1.
    int hitPoint(const std::vector<float>& points, juce::Point<float> at) const;
    // The first segment whose middle handle lies within 7 px, else -1;
    // segments narrower than 0.02 have none.
    int hitBend(const std::vector<float>& points, juce::Point<float> at) const;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    juce::String tipText() const override;

    Gesture gesture = Gesture::None;
    int hitIndex = -1; // the pressed point (moves) or segment (bends)
    juce::Point<float> downPos;
    juce::Point<float> lastPos;
    bool moved = false; // 3 px or more from the press, for the rest of the gesture
    std::vector<float> startPoints;

private:
    // Cells per cycle of the card's current lane.
    int laneSteps() const;
    // The lane's tension as evalShape's curve (0..1).
    float curveOf(int lane) const;
    // The lane's shape, one point per pixel column.
    juce::Path curvePath(int lane) const;
    // The cells a stamp from `a` to `b` covers, as cell indices [first, end).
    std::pair<int, int> stampCells(juce::Point<float> a, juce::Point<float> b) const;
    void stamp(float from, float to, float level);
    void movePoints(juce::Point<float> at);
    void bend(juce::Point<float> at);
    void addPoint(juce::Point<float> at);
    void selectBox();
    void paintHandles(juce::Graphics& g, const std::vector<float>& points) const;
    void paintPlayhead(juce::Graphics& g) const;

    ShaperCard& card_;
};

} // namespace vtl::ui::cards
