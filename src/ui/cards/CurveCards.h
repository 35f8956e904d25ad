#pragma once

#include "core/ModRoute.h"
#include "core/patch/PatchData.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/CurveEditor.h"
#include "ui/cards/DragEdit.h"
#include "ui/cards/widgets/ChipButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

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

} // namespace vtl::ui::cards
