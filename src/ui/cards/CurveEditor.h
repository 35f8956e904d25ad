#pragma once

#include "core/DrawnCurve.h"
#include "ui/Tips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vtl::ui::cards {

// Draws a transfer curve: breakpoints ordered by input, each bending the
// segment to the next one. Knows nothing of what the curve drives: its owner
// reads, evaluates and stores the points through the callbacks below, each
// of which may be left empty. Every edit is bracketed by onBegin and onEnd;
// a drag keeps them open from press to release. Message thread only.
class CurveEditor : public juce::Component, public TipClient {
public:
    using Pt = CurvePoint; // its bend shapes the segment to the next point, -1..1
    using Points = std::vector<Pt>;

    // Inset of the plot on every side, in pixels.
    static constexpr float kInset = 18.0f;

    CurveEditor();

    std::function<Points()> points;
    std::function<float(float)> valueAt;
    std::function<void(const Points&)> store;
    std::function<void()> onBegin;
    std::function<void()> onEnd;
    std::function<void()> onReset;
    std::function<float()> liveX; // negative: no live position
    std::function<juce::String()> tip;

    float xMin = 0.0f;     // no point lies left of it; the plot left of it is shaded
    float bendSign = 1.0f; // direction of drag-to-bend and of the starting curves' bends
    int maxPoints = 32;    // the most a click or a free-draw stroke may create
    bool snap = false;
    int gridDivisions = 8;
    bool freeDraw = false;
    bool mirror = false; // draws the points reflected through (xMin, 0.5)

    // The stored points when there are at least two, else nine points on the
    // evaluated curve from xMin to 1.
    Points current() const;
    // The point within 9 px of `at`, the nearest (the earlier on a tie); -1 for none.
    int hitPoint(const Points& pts, juce::Point<float> at) const;
    // The first segment whose bend handle lies within 7 px of `at`; -1 for none.
    int hitBend(const Points& pts, juce::Point<float> at) const;
    // Replaces the curve with a named starting curve ("Straight" for unknown names).
    void applyPreset(const juce::String& name);
    // Mirrors the curve top to bottom (`vertical`) or left to right.
    void flip(bool vertical);

    // Plot geometry.
    juce::Point<float> toPixel(float x, float y) const;
    juce::Point<float> toCurve(juce::Point<float> pixel) const; // clamped to 0..1
    // A coordinate on the grid when snapping, else as it is.
    float snapped(float v) const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    juce::String tipText() const override;

private:
    enum class Mode { none, movePoint, bendSegment, emptyPress, freeDraw };

    float plotWidth() const { return std::max(float(getWidth()) - 2.0f * kInset, 0.0f); }
    float plotHeight() const { return std::max(float(getHeight()) - 2.0f * kInset, 0.0f); }
    float eval(float x) const;
    juce::Point<float> handleAt(const Points& pts, size_t segment) const;
    void openGesture();
    void closeGesture();
    void put(const Points& pts);
    void oneShot(const Points& pts);
    void drawStroke(juce::Point<float> at);

    Mode mode_ = Mode::none;
    int target_ = -1;
    Points work_;
    juce::Point<float> pressAt_;
    bool open_ = false;
    bool moved_ = false;
    // The point the latest single click added, while its double click may follow.
    std::optional<Pt> clickAdded_;
};

} // namespace vtl::ui::cards
