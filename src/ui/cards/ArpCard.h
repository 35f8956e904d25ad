#pragma once

#include "flow/ArpData.h"
#include "ui/Tips.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/DragEdit.h"
#include "ui/cards/FlowRef.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/cards/widgets/TabBar.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Pill.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vtl::ui::cards {

class ArpCard;

// The step screen of the arpeggiator card: every displayed step as a dot at
// its pitch, sized by the selected lane's value, with the contour and the
// playhead. Pressing draws the lane (one undo step per drag) or, on the Oct
// and Roll lanes, cycles the step under the pointer.
class ArpScreen : public juce::Component, public TipClient {
public:
    explicit ArpScreen(ArpCard& owner);

    // Geometry for n displayed steps at the screen's current size.
    float stepX(int i, int n) const;
    float drawHeight() const; // H
    float centreLine() const; // c
    float halfRange() const;  // k
    float dotY(float pitch) const;
    int stepAt(float x, int n) const;

    // Edits the step under p (screen coordinates) from p's height on the
    // selected lane; Oct and Roll are not drawn.
    void paintAt(juce::Point<float> p);

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    ArpCard* card;
    bool drawing = false;
};

// The arpeggiator card: the step screen, a lane strip whose four knobs follow
// the selected lane, playback and feel settings on two more tabs, and the
// instance's pattern slots and chain.
class ArpCard : public CardContent, public TipClient {
public:
    static constexpr int kLanes = 7;
    static constexpr int kShownSteps = 16;
    enum Lane : int { Pitch = 0, Gate, Vel, Oct, Roll, Chance, Wave };

    static const std::array<const char*, kLanes> kLaneNames;
    static const std::array<const char*, kLanes> kLaneTips;
    static const std::array<const char*, 4 * kLanes> kKnobNames;
    static const std::array<const char*, 4 * kLanes> kKnobTips;

    ArpCard(UiContext& context, int index);

    juce::String title() const override { return ref.cardTitle(); }
    CardSize naturalSize() const override { return {600, 600}; }
    int mixParam() const override { return ref.param(1); }
    juce::String presetName() const override;
    void showPresetMenu(juce::Component& anchor) override;
    void tick() override;

    // The current slot's steps, at most 16; 16 default steps for an empty slot.
    std::vector<flow::ArpStep> steps() const;
    // Edits step `step` of the current slot, storing the default steps first
    // when the slot has none. Inside a drag the change is applied without an
    // undo record; otherwise it is one undo step `name`.
    void editStep(int step, const juce::String& name, const std::function<void(flow::ArpStep&)>& fn);
    // Selects a lane and rebinds the four lane knobs to it.
    void setLane(int lane);
    // Shows and places the selected tab's controls.
    void layoutTab();
    // The displayed step that plays now, -1 for none.
    int playingStep(int shown) const;
    // The lane strip's lane under a point of the card, -1 outside it or off the Pattern tab.
    int laneAt(juce::Point<float> p) const;

    juce::String tipText() const override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    FlowRef ref;
    int lane = 0;
    int lastStep = -2;
    DragEdit dragEdit;
    juce::Rectangle<float> groupArea;
    ArpScreen screen;
    TabBar tabs;
    std::array<std::unique_ptr<Knob>, 4> laneKnobs;
    std::array<std::unique_ptr<Knob>, 4> feelKnobs;
    std::array<std::unique_ptr<Stepper>, 3> steppers;
    Pill latchPill;
    Pill sortedPill;
    SlotChainRow slots;
    // Where the pointer last moved over the card itself; off it when outside.
    juce::Point<float> pointer{-1.0f, -1.0f};

    // The card's strip of step dots under the screen.
    static juce::Rectangle<int> dotStrip() { return {30, 216, 540, 24}; }
};

std::unique_ptr<CardContent> makeArpCard(UiContext& context, int index);

} // namespace vtl::ui::cards
