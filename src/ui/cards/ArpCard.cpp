/*
 * Shows and edits one arpeggiator: a step screen, a row of step dots, three tabs of controls and a
 * pattern slot bar. Controls bind to parameters through `ref`, while step edits go through
 * editStep, which rewrites the current slot's pattern in the patch. The Pattern tab has a single
 * set of four knobs that setLane rebinds to the chosen lane, and layoutTab decides which controls
 * are visible and where they sit. The live step read in tick drives the repaints during playback.
 */
#include "ui/cards/ArpCard.h"

#include "core/Counts.h"
#include "flow/Arp.h"
#include "patch/PatchData.h"
#include "ui/Theme.h"
#include "ui/cards/FlowLive.h"
#include "ui/cards/FlowPresets.h"
#include "ui/cards/FlowSlots.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

using ArpParam = flow::Arp::Param;

// The lane strip of the Pattern tab.
constexpr float kStripX = 30.0f;
// Painting and hit testing share these bounds. The 58 units of height take in the lane names (300
// to 326) and the dots under them (334 to 350).
constexpr float kStripY = 300.0f;
constexpr float kStripBottom = 358.0f;
// Seven lanes share 540 units, about 77.14 each, so the strip ends at x = 570.
constexpr float kLaneWidth = 540.0f / 7.0f;

constexpr const char* kStepperNames[3] = {"Rate", "Direction", "Octaves"};
constexpr const char* kStepperTips[3] = {
    "The step speed; 1/16 is the classic arp (a dot = dotted, T = triplet)",
    "How it walks through your held notes: Up, Down, Up-Dn or Random",
    "How many octaves the pattern climbs, 1 to 4",
};
constexpr const char* kFeelNames[4] = {"Swing", "Roll", "Timbre", "Glide"};
constexpr const char* kFeelTips[4] = {
    "Pushes every other step late for a shuffle",
    "The overall amount of fast repeats across the pattern",
    "The master amount for the Wave lane's wavetable moves",
    "Slides between notes like an acid bass line",
};

// Keeps a slot number read from the patch usable as an array index: -1 becomes 0, and anything too
// large becomes the last slot.
int clampedSlot(int current)
{
    return std::clamp(current, 0, flow::kCardSlots - 1);
}

// Gives null when there is no context, no model or no arp record, so callers must test it. They
// fetch it afresh for each use and do not store it, because it points into patch data.
const flow::ArpData* arpData(const FlowRef& ref)
{
    if (ref.context == nullptr || ref.context->model == nullptr)
        return nullptr;
    return ref.recordIn(*ref.context->model->patch()).arp;
}

} // namespace

const std::array<const char*, ArpCard::kLanes> ArpCard::kLaneNames = {"Pitch", "Gate",   "Vel", "Oct",
                                                                      "Roll",  "Chance", "Wave"};

const std::array<const char*, ArpCard::kLanes> ArpCard::kLaneTips = {
    "Pitch: which note each step plays. Drag across the steps; double-click a step for a rest",
    "Gate: how long each step holds. Drag to paint the lengths",
    "Vel: how hard each step hits. Drag to paint",
    "Oct: octave jumps per step. Click a step: down, none, up",
    "Roll: fast repeats in a step. Click a step to cycle 1 to 4",
    "Chance: how likely each step is to play. Drag to paint",
    "Wave: wavetable motion per step. Drag to paint",
};

// Four entries per lane, in the same order as the parameters that follow ArpParam::PitchRange:
// entry 4 * lane + k labels parameter PitchRange + 4 * lane + k. Reordering either side alone
// would put wrong names on the knobs.
const std::array<const char*, 4 * ArpCard::kLanes> ArpCard::kKnobNames = {
    "Range",  "Curve", "Quant",  "Slide",  // Pitch
    "Length", "Curve", "Random", "Slide",  // Gate
    "Range",  "Curve", "Random", "Floor",  // Vel
    "Range",  "Bias",  "Random", "Spread", // Oct
    "Count",  "Decay", "Curve",  "Amount", // Roll
    "Amount", "Bias",  "Seed",   "Drift",  // Chance
    "Depth",  "Curve", "Slide",  "Random", // Wave
};

// Indexed exactly like kKnobNames, so both tables must keep the same order.
const std::array<const char*, 4 * ArpCard::kLanes> ArpCard::kKnobTips = {
    "How many note rows the lane can jump across; up = wider melodies",
    "Bends the pitch shape so steps lean up or down",
    "The odds that a step snaps to a note of your chord; up = more in tune",
    "The odds that a step slides into the next note",
    "How long every step holds; down = short plucks, up = long legato",
    "Bends the gate lengths across the pattern",
    "Humanises the lengths a little on each step",
    "The odds that a step ties into the next one",
    "How much the drawn velocities count; up = bigger accents",
    "Bends the velocity shape",
    "Humanises how hard each step hits",
    "The quietest a step can be",
    "How many octaves the lane can jump, 0 to 4",
    "Leans the jumps down or up",
    "The odds of a random octave jump",
    "Zigzags alternate steps apart in octave",
    "How many repeats a rolled step splits into, 1 to 4",
    "Each roll repeat gets quieter",
    "The spacing of the repeats, even or speeding up",
    "The odds that a programmed roll plays",
    "How strongly the lane skips steps; up = more gaps",
    "Leans the odds toward playing or skipping",
    "Rerolls the random pattern; the same seed plays the same pattern",
    "The pattern mutates a little every loop",
    "How far the lane moves the wavetable per step",
    "Bends the wavetable moves",
    "Glides the wavetable between steps",
    "A little random move per step",
};

// The instance number in `ref` is clamped to the existing arps, so every parameter lookup below
// stays within a real one.
ArpCard::ArpCard(UiContext& ctx, int idx)
    : CardContent(ctx, cardKindOf(flow::Card::Arp), idx, 0),
      ref{&context, flow::Card::Arp, std::clamp(idx, 0, kNumArps - 1)},
      dragEdit(context),
      screen(*this),
      tabs({"Pattern", "Play", "Motion"}),
      latchPill(context, "Latch", -1, -1),
      sortedPill(context, "Sorted", -1, -1),
      slots(false)
{
    screen.setComponentID("screen");
    addAndMakeVisible(screen);
    tabs.onChange = [this](int) { layoutTab(); };
    addAndMakeVisible(tabs);

    // Bound to the first four lane parameters, those of Pitch, and added hidden; layoutTab makes
    // controls visible.
    for (size_t k = 0; k < laneKnobs.size(); ++k) {
        laneKnobs[k] = std::make_unique<Knob>(context, ref.param(ArpParam::PitchRange + int(k)), kKnobNames[k]);
        addChildComponent(*laneKnobs[k]);
    }
    for (size_t k = 0; k < steppers.size(); ++k) {
        steppers[k] = std::make_unique<Stepper>(context, ref.param(ArpParam::Rate + int(k)));
        steppers[k]->label = kStepperNames[k];
        steppers[k]->dragSpan = 160.0f;
        steppers[k]->tip = kStepperTips[k];
        addChildComponent(*steppers[k]);
    }
    // The pills are constructed with -1 in place of parameters and get their real ones here.
    latchPill.bind(ref.param(ArpParam::Latch));
    sortedPill.bind(ref.param(ArpParam::Sorted));
    latchPill.tip = "The arp keeps playing after you let go; press new notes to change it";
    sortedPill.tip = "Plays held notes from low to high; off = in the order you pressed them";
    addChildComponent(latchPill);
    addChildComponent(sortedPill);
    for (size_t k = 0; k < feelKnobs.size(); ++k) {
        feelKnobs[k] = std::make_unique<Knob>(context, ref.param(ArpParam::Swing + int(k)), kFeelNames[k]);
        feelKnobs[k]->tip = kFeelTips[k];
        addChildComponent(*feelKnobs[k]);
    }

    connectSlots(
        slots, ref, [this] { return arpLive(context, ref.instance).slot; }, 8);
    addAndMakeVisible(slots);

    // Comes last because it runs layoutTab, which dereferences every knob and stepper. The knobs
    // are already bound to lane 0, so this call adds their tips and the first layout.
    setLane(0);
}

juce::String ArpCard::presetName() const
{
    return flowPresetName(ref);
}

void ArpCard::showPresetMenu(juce::Component& anchor)
{
    showFlowPresetMenu(*this, ref, anchor);
}

// Returns a copy of the current slot's steps, cut to kShownSteps. The default pattern stands in
// both when there is no arp record and when the slot is empty, so the card has something to draw.
std::vector<flow::ArpStep> ArpCard::steps() const
{
    const auto* d = arpData(ref);
    const auto& all = d != nullptr ? d->slots[size_t(clampedSlot(d->current))].steps : flow::defaultArpPattern().steps;
    const auto& shown = all.empty() ? flow::defaultArpPattern().steps : all;
    const size_t n = std::min(shown.size(), size_t(kShownSteps));
    return {shown.begin(), shown.begin() + std::ptrdiff_t(n)};
}

// Applies `fn` to one step of the current slot. It does nothing without an arp record or a
// function, and a step outside the pattern never reaches `fn`.
void ArpCard::editStep(int step, const juce::String& name, const std::function<void(flow::ArpStep&)>& fn)
{
    const auto* d = arpData(ref);
    if (d == nullptr || !fn)
        return;
    const int slot = clampedSlot(d->current);
    // The edited pattern, worked out first so that an edit that changes
    // nothing touches neither the patch nor the history.
    flow::ArpPattern pattern = d->slots[size_t(slot)];
    // steps() displays the default pattern for an empty slot, so the edit starts from the same
    // steps the user sees.
    if (pattern.steps.empty())
        pattern.steps = flow::defaultArpPattern().steps;
    if (step >= 0 && step < int(pattern.steps.size()))
        fn(pattern.steps[size_t(step)]);
    if (pattern == d->slots[size_t(slot)])
        return;
    // During a drag the last argument of editPatch is false and dragEdit is marked as changed
    // instead, so single mouse moves are told apart from finished edits.
    const bool inDrag = dragEdit.active;
    context.model->editPatch(
        name,
        [&](PatchData& patch) {
            // The record is looked up again inside the patch being edited, since `d` is a
            // read-only view from before the edit.
            if (auto* a = ref.recordIn(patch).arp)
                a->slots[size_t(slot)] = pattern;
        },
        !inDrag);
    if (inDrag)
        dragEdit.changed = true;
}

// Points the four shared knobs at another lane. Lane 2 (Vel) with k = 1 gives parameter PitchRange
// + 9 and table entry 9, "Curve". Out-of-range lanes are clamped to the first or last.
void ArpCard::setLane(int newLane)
{
    lane = std::clamp(newLane, 0, kLanes - 1);
    for (size_t k = 0; k < laneKnobs.size(); ++k) {
        auto& knob = *laneKnobs[k];
        const int target = ref.param(ArpParam::PitchRange + 4 * lane + int(k));
        // A knob already on its target keeps its binding; label and tip are refreshed either way.
        if (knob.paramIndex() != target)
            knob.bind(target);
        const size_t entry = size_t(4 * lane) + k;
        knob.label = kKnobNames[entry];
        knob.tip = kKnobTips[entry];
        knob.repaint();
    }
    layoutTab();
    screen.repaint();
}

// Tab 0 is Pattern, 1 is Play and 2 is Motion. Visibility is set for every control first, then
// just the visible ones get bounds, so a control added to a tab needs an entry in both parts.
void ArpCard::layoutTab()
{
    const int t = tabs.current;
    for (auto& k : laneKnobs)
        k->setVisible(t == 0);
    for (auto& k : feelKnobs)
        k->setVisible(t == 2);
    for (auto& s : steppers)
        s->setVisible(t == 1);
    latchPill.setVisible(t == 1);
    sortedPill.setVisible(t == 1);

    if (t == 0) {
        // The Pattern tab paints the lane strip where the other two have a framed group.
        groupArea = {};
        constexpr int xs[4] = {54, 190, 324, 460};
        for (size_t k = 0; k < laneKnobs.size(); ++k)
            laneKnobs[k]->setBounds(xs[k], 368, 86, 98);
    } else {
        groupArea = {40.0f, 316.0f, 520.0f, 158.0f};
        if (t == 1) {
            // Thirds of 500 rounded to whole units: x is 58, 225 and 391. With a width of 151 the
            // gaps are 16 and 15, and the row ends at 542, as far from the group's right edge as
            // 58 is from its left.
            for (size_t k = 0; k < steppers.size(); ++k)
                steppers[k]->setBounds(int(std::lround(58.0 + double(k) * 500.0 / 3.0)), 334, 151, 66);
            latchPill.setBounds(170, 418, 120, 34);
            sortedPill.setBounds(310, 418, 120, 34);
        } else {
            // Halves round to even: 69.5 gives 70, 194.5 gives 194.
            for (size_t k = 0; k < feelKnobs.size(); ++k)
                feelKnobs[k]->setBounds(int(std::nearbyint(69.5 + 125.0 * double(k))), 342, 86, 98);
        }
    }
    repaint();
}

// Index of the dot to highlight, or -1 when the arp is off, no step is playing or the live step
// lies beyond the `shown` dots, as can happen with a pattern longer than the card displays.
int ArpCard::playingStep(int shown) const
{
    if (ref.value(ArpParam::On) < 0.5f)
        return -1;
    const int step = arpLive(context, ref.instance).step;
    return step >= 0 && step < shown ? step : -1;
}

// Lane under a point, or -1 off the strip or on another tab. The right and bottom edges are
// excluded. At x = 200, 170 / 77.14 is 2.2, so the lane is 2 (Vel). The clamp guards against
// rounding at the far right edge.
int ArpCard::laneAt(juce::Point<float> p) const
{
    if (tabs.current != 0 || p.y < kStripY || p.y >= kStripBottom || p.x < kStripX || p.x >= kStripX + 540.0f)
        return -1;
    return std::clamp(int(std::floor((p.x - kStripX) / kLaneWidth)), 0, kLanes - 1);
}

// Repaints only when the live step has moved, and then just the parts that show it, so an idle arp
// costs no drawing.
void ArpCard::tick()
{
    const int step = arpLive(context, ref.instance).step;
    if (step == lastStep)
        return;
    lastStep = step;
    screen.repaint();
    repaint(dotStrip());
    slots.repaint();
}

// Answers from the last stored mouse position. Off the strip it is empty, which lets tipOf go on
// to the property or the parent.
juce::String ArpCard::tipText() const
{
    const int at = laneAt(pointer);
    return at >= 0 ? juce::String(kLaneTips[size_t(at)]) : juce::String();
}

// The tip router reacts when the mouse enters a component, and the lanes are painted areas of one
// component, so crossing from lane to lane has to update the tip here.
void ArpCard::mouseMove(const juce::MouseEvent& e)
{
    const int before = laneAt(pointer);
    pointer = e.position;
    if (laneAt(pointer) != before)
        showTip(context, tipText());
}

void ArpCard::mouseExit(const juce::MouseEvent&)
{
    // A point outside the strip, so that tipText does not keep reporting the lane the mouse left.
    pointer = {-1.0f, -1.0f};
}

void ArpCard::mouseDown(const juce::MouseEvent& e)
{
    const int at = laneAt(e.position);
    if (at >= 0)
        setLane(at);
}

void ArpCard::paint(juce::Graphics& g)
{
    const auto& t = theme();

    // Step dots under the screen.
    const auto shown = steps();
    const int n = int(shown.size());
    const int playing = playingStep(n);
    const auto sb = screen.getBounds().toFloat();
    // The dots are inset 20 units on both sides of the screen: 580 wide leaves 540, so 8 steps sit
    // 67.5 apart with the first centre at 63.75. With no steps the loop does not run, and nothing
    // is divided by zero.
    const float span = std::max(sb.getWidth() - 40.0f, 0.0f);
    for (int i = 0; i < n; ++i) {
        const float x = sb.getX() + 20.0f + (float(i) + 0.5f) * span / float(n);
        const juce::Rectangle<float> dot(x - 8.0f, 220.0f, 16.0f, 16.0f);
        if (i == playing) {
            g.setColour(t.accent);
            g.fillEllipse(dot);
        } else {
            g.setColour(t.ink.withAlpha(juce::uint8(0x6b)));
            g.drawEllipse(dot, 1.4f);
        }
    }

    const int tab = tabs.current;
    if (tab == 0) {
        for (int i = 0; i < kLanes; ++i) {
            const bool selected = i == lane;
            const float x = kStripX + float(i) * kLaneWidth;
            g.setColour(selected ? t.ink : t.ink.withAlpha(juce::uint8(0xcc)));
            g.setFont(uiFont(16.0f, selected).withExtraKerningFactor(0.03f));
            g.drawText(kLaneNames[size_t(i)], juce::Rectangle<float>(x, kStripY, kLaneWidth, 26.0f),
                       juce::Justification::centred, true);
            const float cx = x + kLaneWidth / 2.0f;
            if (selected) {
                g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.4f));
                g.fillEllipse(cx - 8.0f, 334.0f, 16.0f, 16.0f);
            } else {
                g.setColour(t.ink.withAlpha(juce::uint8(0x6b)));
                // The stroke is centred on the outline, so 14.8 plus 1.3 gives a ring about as
                // wide as the filled 16-unit dot.
                g.drawEllipse(cx - 7.4f, 334.6f, 14.8f, 14.8f, 1.3f);
            }
        }
    } else {
        paintGroup(g, groupArea, tab == 1 ? "Playback" : "Feel");
    }
}

void ArpCard::resized()
{
    screen.setBounds(10, 18, 580, 196);
    tabs.setBounds(60, 250, 480, 42);
    slots.setBounds(12, 494, 576, 96);
    // The tab controls have fixed positions that layoutTab assigns, so a resize has to run it too.
    layoutTab();
}

std::unique_ptr<CardContent> makeArpCard(UiContext& context, int index)
{
    return std::make_unique<ArpCard>(context, index);
}

} // namespace vtl::ui::cards
