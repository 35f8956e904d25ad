#pragma once

#include "mod/LfoParams.h"
#include "mod/LfoPattern.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/DragEdit.h"
#include "ui/cards/LfoEditor.h"
#include "ui/cards/widgets/ChipButton.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/controls/ChipRow.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Pill.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vtl::ui::cards {

// The display value 0..1 of a resolved shape at phase x: stock curves, the
// drawn points for Custom, seeded staircases for S&H (8 steps), Path and
// unknown codes (16 steps), a smoothed random walk for Rand and a stand-in
// wiggle for the attractors. Only what the editor draws; the LFO plays its own.
float lfoDisplayValue(int shape, const std::vector<mod::LfoPoint>& points, float x);

// The card of one of the ten LFOs: the shape editor with its brush chip, the
// LFO chips, the behaviour pills, six knobs and the slot and chain row.
// Message thread only.
class LfoCard : public CardContent {
public:
    enum PillId { Free, Retrig, Env, Loop, Mono, Host, Reseed, Fwd, Rev, Ping, Trip, Dot, Bpm, Uni, kPills };
    static constexpr int kBrushes = 7;

    // Closing the card during a gesture keeps the gesture's edits in the
    // patch without an undo step (the drag edit drops its snapshot).
    LfoCard(UiContext& context, int lfoIndex);

    juce::String title() const override;
    CardSize naturalSize() const override { return {640, 664}; }
    int mixParam() const override { return params[mod::LfoParamIndex::Depth]; }
    juce::String mixLabel() const override { return "Depth"; }
    juce::String presetName() const override;
    void tick() override;
    void modelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The plain value of one of the LFO's parameters (LfoParamIndex order).
    float paramValue(int which) const;
    // The shape parameter, or the current slot's own shape when that is Custom.
    int resolvedShape() const;
    // This LFO's patch record and its current slot (clamped).
    const mod::LfoPatchData& lfoData() const;
    int currentSlot() const;
    // The current slot (clamped) of LFO `lfo` in `d`, for patch edits.
    static mod::LfoPattern& slotIn(PatchData& d, int lfo);
    const mod::LfoPattern& currentPattern() const;

    // The display value of the current shape at phase x.
    float valueAt(float x) const;
    // The point list the editor shows and edits.
    std::vector<mod::LfoPoint> points() const;
    // Writes `pts` into the current slot as a Custom shape under `name`: one
    // undo step, or part of the open drag edit.
    void setPoints(const std::vector<mod::LfoPoint>& pts, const juce::String& name);
    // The shape menu of the editor's popup click, shown at `target`.
    void showEditorMenu(juce::Component& target);
    // That menu as built now: grid, snap, flips, clipboard, random shapes
    // (which open the menu again at `target`), brushes, wavetable tracing
    // and, in Env mode, the loopback point at the pointer's position.
    juce::PopupMenu editorMenu(juce::Component& target);

    // The shape library of the header's preset control, shown at `target`.
    void showPresetMenu(juce::Component& target) override;
    // "Init", the factory groups, the user's shapes with "Delete", and
    // "Save shape...".
    juce::PopupMenu presetMenu(juce::Component& target);
    // Puts the pattern into the current slot, keeping the slot's behaviour
    // bits, and selects its shape: one undo step "LFO shape " + its name.
    void loadPattern(const mod::LfoPattern& pattern);
    // Writes the current slot as the user shape `name` (the shape in force,
    // the slot's points) and names the slot after it; a failed write is
    // noted on the strip and leaves the slot's name. False when nothing was
    // written.
    bool saveShape(const juce::String& name);
    // <music>/Vantile/LFO Shapes, shared by both builds; not created here.
    static juce::File userFolder();
    // The user shape file of a name; none when the name keeps no legal
    // file-name character.
    static std::optional<juce::File> shapeFile(const juce::String& name);
    juce::String brushName() const;

    const int lfo;
    mod::LfoParamIndex params;
    int brush = 0;
    // Seeds of the random shapes: odd 32-bit values.
    std::function<uint32_t()> nextSeed;
    DragEdit dragEdit;
    LfoEditor editor;
    ChipButton brushChip;
    ChipRow lfoChips;
    std::array<std::unique_ptr<Pill>, kPills> pills;
    std::unique_ptr<Knob> rateKnob;
    std::array<std::unique_ptr<Knob>, 5> knobs; // Rise, Delay, Smooth, Phase, Swing
    SlotChainRow chainRow;

private:
    void showBrushMenu();
    juce::PopupMenu brushMenu();
    void askToSave(juce::Component::SafePointer<juce::Component> anchor);
    void loopClicked();
    void chainEdit(const juce::String& name, const std::function<void(std::vector<int>&)>& edit);
};

// The LFO card of LFO `index` (clamped to 0..9).
std::unique_ptr<CardContent> makeLfoCard(UiContext& context, int index);

} // namespace vtl::ui::cards
