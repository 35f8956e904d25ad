#pragma once

#include "flow/ShapeTools.h"
#include "flow/ShaperData.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/DragEdit.h"
#include "ui/cards/FlowRef.h"
#include "ui/cards/ShaperScreen.h"
#include "ui/cards/widgets/ChipButton.h"
#include "ui/cards/widgets/LaneTiles.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/cards/widgets/TabBar.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Pill.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace vtl::ui::cards {

// The card of one Shaper instance: the lane screen with its brush, library
// and type chips, the eight lane tiles, the tabs "Shape", "Target" and
// "Clock" with the current lane's controls, and the slot-and-chain row. Only
// view state lives here (lane, brush, snap, selection, tab); every edit goes
// through the patch model. Message thread only.
class ShaperCard : public CardContent {
public:
    enum Tab : int { ShapeTab = 0, TargetTab = 1, ClockTab = 2 };

    ShaperCard(UiContext& context, int instance);
    ~ShaperCard() override;

    juce::String title() const override;
    CardSize naturalSize() const override { return {560, 730}; }
    int mixParam() const override;
    juce::String presetName() const override;
    void showPresetMenu(juce::Component& target) override;
    void tick() override;
    void modelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Binds every control to the current lane and refreshes labels, tips,
    // choices, the clock pill and the layout.
    void rebind();
    // Shows the current tab's controls in its group boxes.
    void layoutTab();
    // Switches lane i on or off as one undo step ("Volume on").
    void setLaneOn(int i, bool on);
    void showBrushMenu(juce::Component& target);
    void showLibraryMenu(juce::Component& target);
    void showTypeMenu(juce::Component& target);
    void showLaneEffectMenu(int i, juce::Component& target);
    // Sync when every Shaper lane and Glitch runs free or they differ, else
    // Free: one undo step "Global clock".
    void toggleGlobalClock();
    // The screen's shape menu for the current lane, shown at `target`.
    void showScreenMenu(juce::Component& target, juce::Point<int> position);
    // That menu as built now: grid, snap, flips, clipboard, random shapes
    // (which open the menu again at `target` and `position`), wavetable
    // tracing, the selected points and "Clear".
    juce::PopupMenu screenMenu(juce::Component& target, juce::Point<int> position);

    // The lane's (x, y, bend) numbers as the screen shows them: its kind's
    // default shape while it stores fewer than two points.
    std::vector<float> points(int lane) const;
    // Applies `edit` to the lane of the current slot (given its kind's default
    // shape first when it holds fewer than two points) as one patch edit:
    // undoable, or part of the open drag edit.
    void editLane(int lane, const juce::String& name, const std::function<void(flow::ShaperLane&)>& edit);

    // Card-relative parameter j (0..19) of lane L.
    static int laneParam(int lane, int j) { return 2 + 20 * lane + j; }
    // The lane's kind parameter, rounded and clamped to the lane kinds.
    int laneKind(int lane) const;
    bool laneOn(int lane) const { return ref.value(laneParam(lane, 1)) > 0.5f; }
    // The instance's current slot, 0..11.
    int currentSlot() const;
    juce::String libraryText() const;
    juce::String typeText() const;

    FlowRef ref;
    int lane = 0;
    flow::Brush brush = flow::Brush::Point;
    bool snap = false;
    DragEdit dragEdit;
    juce::Rectangle<float> boxA, boxB;
    juce::String captionA, captionB;
    TabBar tabs;
    LaneTiles tiles;
    ShaperScreen screen;
    std::set<int> selection;
    ChipButton brushChip, libraryChip, typeChip;
    std::array<std::unique_ptr<Knob>, 7> shapeKnobs;    // Depth .. Blend (j = 2 .. 8)
    std::array<std::unique_ptr<Knob>, 4> laneKnobs;     // k1 .. k4 (j = 9 .. 12)
    std::array<std::unique_ptr<Stepper>, 2> settings;   // m1, m2 (j = 13, 14)
    std::array<std::unique_ptr<Stepper>, 3> clockSteps; // rate, grid, trig (j = 16 .. 18)
    std::unique_ptr<Knob> sense;                        // j = 19
    Pill clockPill;
    SlotChainRow chainRow;
    // Seeds of the library's random shapes: odd 32-bit values.
    std::function<uint32_t()> nextSeed;

private:
    struct Binding {
        ParamControl* control;
        int j; // lane parameter
    };
    std::vector<Binding> bindings() const;
    // The controls of every tab, hidden.
    std::vector<juce::Component*> tabControls() const;
    // The number of stepped settings of the current lane's kind, 0..2.
    int settingCount() const;
    void makeCurrent(int i);
};

// The card of Shaper instance `instance` (clamped to 0..3).
std::unique_ptr<CardContent> makeShaperCard(UiContext& context, int instance);

} // namespace vtl::ui::cards
