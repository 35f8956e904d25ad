#pragma once

#include "core/Counts.h"
#include "ui/Tips.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/FlowRef.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/cards/widgets/TabBar.h"
#include "ui/controls/Pill.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vtl::ui::cards {

class RobinCard;

// The station wheel: eight stations around a ring, a pointer to the one
// playing and a read-out of the live position. A click on a station puts it
// into the rotation or takes it out.
class RobinWheel : public juce::Component, public TipClient {
public:
    static constexpr float kRadius = 74.0f;
    static constexpr float kHitRadius = 20.0f;

    explicit RobinWheel(RobinCard& owner) : card(&owner) {}

    juce::Point<float> centre() const { return {150.0f, float(getHeight()) / 2.0f}; }
    juce::Point<float> stationCentre(int station) const;
    // The first station whose centre lies within 20 px of p, -1 for none.
    int stationAt(juce::Point<float> p) const;
    // The read-out's values: now, next, notes, in cycle, mode.
    std::array<juce::String, 5> readout() const;

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    RobinCard* card;
};

// The eight stations in a row, each a box with its letter and a dot; a click
// toggles the station.
class StationRow : public juce::Component, public TipClient {
public:
    explicit StationRow(RobinCard& owner) : card(&owner) {}

    // The cell under p, -1 outside the row.
    int cellAt(juce::Point<float> p) const;

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    RobinCard* card;
};

// One step of the rotation order: its letter between two chevrons. The left
// and right 30 % step the letter down or up (wrapping), the middle opens a
// menu of the eight oscillators. A pick swaps the letter into place.
class OrderPicker : public juce::Component, public TipClient {
public:
    OrderPicker(RobinCard& owner, int orderStep, const juce::String& text) : card(&owner), step(orderStep), label(text)
    {
    }

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    RobinCard* card;
    int step;
    juce::String label;
};

// The Robin's card: the station wheel, the Cycle, Behavior and Order tabs and
// the module's slots and chain. Always edits the one Robin instance.
class RobinCard : public CardContent {
public:
    static constexpr int kStations = kNumRobinStations;
    // Positions in the Robin's block of parameters.
    static constexpr int kOn = 0;
    static constexpr int kFirstStation = 2;
    static constexpr int kMode = 18;
    static constexpr int kFirstOrder = 25;
    // Where the order pickers start in `controls`.
    static constexpr int kFirstPicker = 16;

    struct Panel {
        juce::Rectangle<float> area;
        juce::String title;
    };

    RobinCard(UiContext& context, int index);

    juce::String title() const override { return "Robin"; }
    CardSize naturalSize() const override { return {540, 674}; }
    int mixParam() const override { return ref.param(1); }
    juce::String presetName() const override;
    void showPresetMenu(juce::Component& anchor) override;
    void tick() override;
    void modelChanged() override;

    // Shows and places the current tab's controls and sets the panels.
    void layoutTab();
    // Puts a station into the rotation or takes it out, refusing to take out
    // the last one, as one undo step "Station <letter>".
    void toggleStation(int station);
    // Whether oscillator `osc` (0..7) is switched on.
    bool oscOn(int osc) const;
    // Sets order step `step` to `letter`, giving the step that held the
    // letter the old one, as one undo step "Order"; nothing when unchanged.
    void orderPicked(int step, int letter);

    bool robinOn() const { return ref.value(kOn) > 0.5f; }
    bool stationOn(int station) const;
    // Order step `step`'s value rounded (halves away from zero), and the
    // letter (0..7) it gives.
    int orderValue(int step) const;
    int orderLetter(int step) const;
    OrderPicker& picker(int step) const;
    ParamControl& control(int k) const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    FlowRef ref;
    int64_t lastKey = -1;
    std::array<Panel, 3> panels;
    RobinWheel wheel;
    TabBar tabs;
    StationRow stations;
    Pill aFirst;
    Pill retrig;
    // Vary, Drift, Wobble, Level, Pan, After, Glide, Overlap, Fade, Mode,
    // Legato, Steal, Release, Times, Reset, Run, then the eight order pickers.
    std::array<std::unique_ptr<juce::Component>, 24> controls;
    SlotChainRow slots;
};

// The station letter "A" .. "H" (clamped).
juce::String stationLetter(int station);

std::unique_ptr<CardContent> makeRobinCard(UiContext& context, int index);

} // namespace vtl::ui::cards
