#pragma once

#include "core/DrawnCurve.h"
#include "core/ModRoute.h"
#include "osc/Engine.h"
#include "patch/PatchData.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/CurveEditor.h"
#include "ui/cards/DragEdit.h"
#include "ui/cards/widgets/ChipButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vtl::ui::cards {

// The common body of the curve cards: a curve editor, a "Shapes" chip with
// grid, brush, flips and starting curves, a "snap" chip and a one-line
// readout. A subclass wires the editor's callbacks to its stored curve and
// stores through storeEdit/storeValue, so that every gesture reaches the
// undo history as one step named stepName(). Message thread only.
class CurveCardBase : public CardContent {
public:
    CurveCardBase(UiContext& context, CardKind kind, int index, int subIndex);
    ~CurveCardBase() override;

    // The undo name of one gesture in the editor.
    virtual juce::String stepName() const { return "Draw curve"; }
    // The text painted under the editor, before the point count.
    virtual juce::String readout() const { return {}; }

    CardSize naturalSize() const override { return {560, 600}; }
    void tick() override;
    void modelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The shapes menu, built anew, and shown at `target`.
    juce::PopupMenu shapesMenu();
    void showShapesMenu(juce::Component& target);

    // A patch edit made by a store: undoable unless a gesture is open, which
    // then commits it with the gesture's other edits.
    void storeEdit(const juce::String& name, const std::function<void(PatchData&)>& edit);
    // A parameter change made by a store, by the same rule.
    void storeValue(int param, float value);

    // The readout line: readout() and the number of stored points.
    juce::String readoutLine() const;
    void paintReadout(juce::Graphics& g);

    CurveEditor editor;
    ChipButton shapes;
    std::unique_ptr<juce::Component> snapChip; // shows and toggles the editor's snap
    DragEdit drag;
};

// The response curve of one modulation route, found again by its source,
// aux source and destination when the route list changes; index -1 once the
// route is gone.
class RouteCurveCard : public CurveCardBase {
public:
    RouteCurveCard(UiContext& context, int route);

    juce::String title() const override { return titleFor(*context.model, route()); }
    // "Route curve" without a route, else its source label, an arrow and its
    // destination's name.
    static juce::String titleFor(const plugin::PatchModel& model, const ModRoute* route);
    juce::String stepName() const override { return "Route curve"; }
    juce::String readout() const override;
    void modelChanged() override;

    // The route at the card's index, null when the index is not valid.
    const ModRoute* route() const;
    // Takes the identity of the route at the index.
    void remember();
    // Finds the remembered route again after the route list changed.
    void refind();
    // The curve the engine applies at input x.
    float valueAt(float x) const;
    // The source's live value, -1 when it has none to show.
    float liveX() const;

    int rememberedSrc = -1;
    int rememberedAux = -1;
    std::string rememberedDst;
    size_t rememberedCount = 0;
};

std::unique_ptr<CardContent> makeRouteCurveCard(UiContext& context, int route);

// One oscillator's warp 1 (stage 0) or warp 2 (stage 1). In a drawn or
// curve warp mode the editor shows the transfer the oscillator applies at
// the current mode and amount, and the first drawing switches to "Draw" or
// "Draw Amp" at full amount in the same step. In "LP Filter" and "HP Filter"
// an XY pad replaces the editor: left-right the amount (the cutoff), up-down
// the oscillator's high or low cut.
class WarpCurveCard : public CurveCardBase {
public:
    // The filter face: harmonic bars under the filter's response and a puck
    // at (amount, cut). A drag is one undo step "Warp filter".
    class XYPad : public juce::Component, public TipClient {
    public:
        explicit XYPad(WarpCurveCard& card) : card_(card) {}

        juce::String tipText() const override;
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;

    private:
        void moveTo(juce::Point<float> at);

        WarpCurveCard& card_;
    };

    WarpCurveCard(UiContext& context, int osc, int stage);

    juce::String title() const override;
    juce::String readout() const override;
    void modelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Registry indices, -1 when absent: the warp mode, the warp amount and
    // the cut the pad moves ("high" in "LP Filter", else "low").
    int modeParam() const;
    int amountParam() const;
    int yParam() const;
    // The current warp mode, 0 without a mode parameter.
    int mode() const;
    // The amount, 0..1.
    float amount() const;
    bool isFilter() const;
    bool isDrawMode() const;
    // The stored warp curve of the card's stage.
    const DrawnCurve& curve() const;
    // The curve the oscillator applies at input x, 0..1.
    float valueAt(float x);
    // Stores drawn points; outside the draw modes also switches to the
    // matching one at amount 1.
    void store(const CurveEditor::Points& pts);
    // The filter's cutoff as a multiple of the note's frequency.
    float cutoffMultiple() const;
    // The two text lines under the pad.
    juce::String cutoffText() const;
    juce::String cutText() const;

    // Fills a 65-value table from a non-empty curve.
    std::function<void(const DrawnCurve&, float*)> bake;

    int osc;
    int stage;
    int drawMode = -1;
    int drawAmpMode = -1;
    XYPad pad;

private:
    // Warp 2's parameter, or warp 1's of the oscillator's current engine.
    int stageParam(const std::array<int, osc::kNumEngineTypes>& warp1ByEngine, int warp2) const;
    const float* table();

    int engineParam_ = -1;
    std::array<int, osc::kNumEngineTypes> warpModeParam_{}; // warp 1's, by engine
    std::array<int, osc::kNumEngineTypes> warpAmountParam_{};
    int warp2ModeParam_ = -1, warp2AmountParam_ = -1, lowParam_ = -1, highParam_ = -1;
    std::optional<DrawnCurve> baked_; // what table_ was baked from
    std::array<float, DrawnCurve::kTableSize> table_{};
};

// The transfer curve of a Distortion in one effect slot, input and output
// mapped from -1..1. Types named "Asym" are drawn over the whole input;
// the others are symmetric: the right half is drawn and the left mirrors it.
class DistortionCurveCard : public CurveCardBase {
public:
    DistortionCurveCard(UiContext& context, int slot);

    juce::String title() const override;
    juce::String stepName() const override { return "Distortion curve"; }
    juce::String readout() const override { return symmetric() ? "symmetric" : "asymmetric"; }
    void modelChanged() override;

    // The name of the slot's Distortion type; "Distortion" for a type the
    // kind does not have.
    juce::String typeName() const;
    bool symmetric() const;
    // The slot's stored triples (x, y, bend).
    const std::vector<float>& curve() const;
    // The transfer at editor input x, from the table baked from the curve.
    float valueAt(float x);

    // Fills the transfer table from (triples, count, symmetric).
    std::function<void(const float*, int, bool, float*)> bake;

    int slot;

private:
    int type() const;
    void follow();

    int typeParam_ = -1;
    std::vector<bool> asymType_;              // by type index
    std::optional<std::vector<float>> baked_; // what table_ was baked from
    bool bakedSymmetric_ = true;
    std::vector<float> table_;
};

std::unique_ptr<CardContent> makeWarpCurveCard(UiContext& context, int osc, int stage);
std::unique_ptr<CardContent> makeDistortionCurveCard(UiContext& context, int slot);

} // namespace vtl::ui::cards
