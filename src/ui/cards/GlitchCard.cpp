/*
 * Builds the glitch card's controls once, binds them to one instance's parameter block and shows a
 * different set for each of the three tabs. The FX tab has one set of knobs and steppers for eight
 * effects: a tile click changes selectedFx and rebindFx points the controls at that effect's
 * parameters. layoutTab decides visibility and position, and leaves the group frames and titles in
 * members that paint draws later. tick feeds the output level into the monitor's slices, while
 * modelChanged refreshes what depends on the patch. The controls must exist before rebindFx or
 * layoutTab runs, since both use them unchecked.
 */
#include "ui/cards/GlitchCard.h"

#include "core/Counts.h"
#include "core/Numeric.h"
#include "flow/GlitchImpl.h"
#include "patch/ParamRegistry.h"
#include "ui/Theme.h"
#include "ui/cards/FlowLive.h"
#include "ui/cards/FlowPresets.h"
#include "ui/cards/FlowSlots.h"
#include "ui/controls/ParamMenus.h"
#include "ui/controls/ParamText.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

namespace gp = flow::glitch;
// Each effect owns four knobs at offsets 0 to 3, then Grid, Trig and Pan at 4 to 6. Effect 2
// therefore starts at FirstKnob + 14.
constexpr int kPerFx = 7; // knobs per effect after gp::FirstKnob

// Positions count from the start of the block, and the order is the left to right order on the
// Fire tab. Time must stay first, because the constructor gives fireKnobs[0] the ratio text and
// the mode menu.
constexpr FlowControl kFireKnobs[7] = {
    {11, "Time", "How fast each glitch plays what it grabbed; right-click for Steps or Smooth"},
    {13, "Hold", "How many steps one glitch lasts"},
    {14, "Loop", "Steps before the glitch pattern repeats"},
    {15, "Decay", "Each glitch eases back to the dry sound; up = a quicker return"},
    {16, "Drop", "The odds that a fire lands as silence"},
    {17, "Streak", "The odds that a glitch repeats on the following steps too"},
    {18, "Stereo", "Each fire bounces to the other side of the stereo field"},
};

// Unlike the other tables, these positions count from the selected effect's first knob; rebindFx
// adds that base.
constexpr FlowControl kFxSteppers[3] = {
    {4, "Grid", "This effect's own step size; Main follows the card's Grid"},
    {5, "Trig", "Sync fires on the beat; Free on its own drifting clock"},
    {6, "Pan", "Puts this effect left (L), centre (C) or right (R)"},
};

constexpr FlowControl kClockSteppers[4] = {
    {19, "Grid", "The step size every glitch fires on"},
    {20, "Quant", "The timing grid a glitch punches in on"},
    {21, "Rel", "When a glitch lets go: End finishes the repeat, Now stops at once"},
    {22, "Clock", "Free runs with the transport stopped; Sync follows the song. Double-click returns to Free"},
};

constexpr FlowControl kFeelKnobs[3] = {
    {23, "Swing", "Pushes every other step late"},
    {24, "Chaos", "More fires, other effects and shorter slices, at random"},
    {25, "Bend", "A slow pitch warble on the glitches"},
};

// The Steps mode ratios, slowest first: divided below index 4, multiplied from it.
constexpr const char* kStepRatios[9] = {"4", "3", "2", "1.5", "1", "1.5", "2", "3", "4"};
// UTF-8 bytes for the division and multiplication signs. They need CharPointer_UTF8, because
// juce::String takes a plain char pointer as ASCII.
constexpr const char* kDivide = "\xc3\xb7";
constexpr const char* kTimes = "\xc3\x97";
constexpr int kLoops[5] = {2, 4, 8, 12, 16};

// In the default rounding mode ties go to the even neighbour: 94.5 gives 94 and 223.5 gives 224.
int halfEven(double v)
{
    return int(std::nearbyint(v));
}

// What follows "<short name> " inside a parameter's display name ("Glitch 2
// Rep Size" gives "Size"); empty when it is not there.
juce::String knobLabel(int param, int fx)
{
    // An unbound knob has index -1; without a spec it gets an empty label.
    const auto* spec = specAt(param);
    if (spec == nullptr)
        return {};
    const juce::String name(juce::CharPointer_UTF8(spec->name.c_str()));
    // The trailing space belongs to the key, so the label starts right at the knob's own word.
    const juce::String key = juce::String(flow::glitchFxName(fx)) + " ";
    const int at = name.indexOf(key);
    return at < 0 ? juce::String() : name.substring(at + key.length());
}

const char* clockText(int state)
{
    return state == 0 ? "Free" : state == 1 ? "Sync" : "Mixed";
}

} // namespace

// Indexed by effect number, so the order must match the effects' numbering.
const std::array<const char*, GlitchCard::kEffects> GlitchCard::kFxTips = {
    "Rep: repeats a slice, the classic stutter",
    "Rev: plays the slice backwards",
    "Tape: slows to a stop like pulling the plug",
    "Gate: chops the volume into rhythmic bursts",
    "Pit: jumps the pitch up or down",
    "Crsh: crushes the sound to lo-fi grit",
    "Frz: holds one frozen grain, a buzzing freeze",
    "Sct: scatters tiny pieces around",
};

// Four tips per effect in knob order: effect e uses entries 4e to 4e + 3, so effect 2 reads 8 to
// 11.
const std::array<const char*, 4 * GlitchCard::kEffects> GlitchCard::kFxKnobTips = {
    "How big each repeated piece is; smaller = a faster stutter",
    "Each pass shrinks the loop for an accelerating roll",
    "The repeats die away over time",
    "The start point drifts a little on every repeat",
    "How long the reverse plays",
    "The reverse dies away",
    "Reaches farther back for what it reverses",
    "The odds each pass re-locks to the fire point",
    "The shape of the slowdown, from a straight brake to a long coast",
    "When in the step the stop lands",
    "How far the tape slows",
    "Winds back up to speed after the stop",
    "How many chops in the step",
    "Hard or soft chop edges",
    "Slides the chops off the beat",
    "How deep the chops cut",
    "How far the pitch jumps, up to 12 semitones either way",
    "The odds of an extra octave leap",
    "Slides between the pitches",
    "Each repeat steps the pitch further, a riser",
    "Crunchier as it drops, 16 down to 4 bits",
    "Lowers the sample rate for aliasing",
    "Bright to dark",
    "How much crush is blended in",
    "The frozen grain, 15 to 200 ms",
    "Each pass grabs an older grain",
    "Adds an octave-up sparkle",
    "Blurs the frozen grain together",
    "Each scattered piece, 12 to 120 ms",
    "How many pieces scatter",
    "A little different every time",
    "Spreads the pieces across the stereo field",
};

juce::String timeText(float value, bool smooth)
{
    // A value that is not finite reads as the middle of the range, which is a ratio of 1 in both
    // modes.
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 100.0f) : 50.0f;
    if (!smooth) {
        // The range maps onto nine steps: 0 gives index 0, divided by 4; 25 gives index 2, divided
        // by 2; 50 gives index 4, times 1; 100 gives index 8, times 4.
        const int n = std::clamp(whole(finiteOr(v / 100.0f * 8.0f, 0.0f)), 0, 8);
        return juce::String(juce::CharPointer_UTF8(n < 4 ? kDivide : kTimes)) + kStepRatios[n];
    }
    // Two octaves either way around the middle: 0 gives 0.25, 50 gives 1 and 75 gives 2.
    const double r = std::pow(2.0, (double(v) / 50.0 - 1.0) * 2.0);
    // Ratios below 1 are shown as their reciprocal behind a division sign, so 0.25 reads as
    // divided by 4.0.
    if (r < 1.0)
        return juce::String(juce::CharPointer_UTF8(kDivide)) + juce::String(1.0 / r, 1);
    return juce::String(juce::CharPointer_UTF8(kTimes)) + juce::String(r, 1);
}

// The index is clamped before it goes into ref, so an index out of range lands on the nearest
// instance. The monitor keeps a pointer to this card and reads ref and the context through it.
GlitchCard::GlitchCard(UiContext& ctx, int idx)
    : CardContent(ctx, cardKindOf(flow::Card::Glitch), idx, 0),
      ref{&context, flow::Card::Glitch, std::clamp(idx, 0, kNumGlitches - 1)},
      monitor(*this),
      tabs({"Fire", "FX", "Motion"}),
      tiles(kEffects),
      slots(true),
      clockPill(context, "Free", -1, -1)
{
    clockPill.textSize = 15.0f;
    monitor.setComponentID("screen");
    addAndMakeVisible(monitor);

    gridValue = std::make_unique<MonitorValue>(context, ref.param(gp::Grid));
    gridValue->label = "Grid:";
    gridValue->dragSpan = 200.0f;
    gridValue->tip = "The step size glitches fire on. Drag the value";
    seedValue = std::make_unique<MonitorValue>(context, ref.param(gp::Seed));
    seedValue->label = "Seed:";
    seedValue->tip = "The dice pattern. Drag to pick; double-click for Free (every roll new)";
    seedValue->dragSpan = 4000.0f;
    seedValue->monitorFormat = [](float v) {
        return v < 0.5f ? juce::String("Free") : juce::String(whole(finiteOr(v, 0.0f)));
    };
    seedValue->onDoubleClick = [this] {
        if (context.model != nullptr)
            context.model->setValue(ref.param(gp::Seed), 0.0f, true, "Seed Free");
    };
    // Added after the monitor because both values lie within its bounds, and JUCE puts later
    // children in front.
    addAndMakeVisible(*gridValue);
    addAndMakeVisible(*seedValue);

    tabs.onChange = [this](int) { layoutTab(); };
    addAndMakeVisible(tabs);

    tiles.label = [](int i) { return juce::String(flow::glitchFxName(i)).toUpperCase(); };
    tiles.isOn = [this](int i) { return fxOn(i); };
    tiles.isSelected = [this](int i) { return tabs.current == 1 && i == selectedFx; };
    tiles.isLive = [this](int i) { return i == glitchLive(context, ref.instance).fx; };
    tiles.tip = [this](int i) {
        return juce::String(kFxTips[size_t(std::clamp(i, 0, kEffects - 1))])
            + (tabs.current == 1 ? ". Click to show its knobs" : ". Click to let it fire");
    };
    // A click on the Fire tab switches the effect and also selects it, so the FX tab opens on the
    // last tile clicked. On the FX tab it only selects. The tiles are hidden on Motion, so a tab
    // other than 1 means Fire here.
    tiles.onClick = [this](int i) {
        if (tabs.current != 1)
            setFxOn(i, !fxOn(i));
        selectedFx = std::clamp(i, 0, kEffects - 1);
        rebindFx();
    };
    tiles.onToggle = [this](int i) { setFxOn(i, !fxOn(i)); };
    addAndMakeVisible(tiles);

    chanceNumber = std::make_unique<BigNumber>(context, ref.param(gp::Chance));
    chanceNumber->label = "Chance";
    chanceNumber->dragSpan = 260.0f;
    chanceNumber->tip = "How often a glitch fires, 00 to 99 percent. Start around 30 for a lively loop";
    // addChildComponent leaves a control hidden; layoutTab shows it when its tab is current.
    addChildComponent(*chanceNumber);

    for (size_t k = 0; k < fireKnobs.size(); ++k) {
        fireKnobs[k] = std::make_unique<Knob>(context, ref.param(kFireKnobs[k].position), kFireKnobs[k].label);
        fireKnobs[k]->tip = kFireKnobs[k].tip;
        addChildComponent(*fireKnobs[k]);
    }
    auto& time = *fireKnobs[0];
    // The mode is read each time the text is made, so the same value can read as a step or as a
    // continuous ratio without a rebind.
    time.format = [this](float v) { return timeText(v, ref.value(gp::TimeMode) > 0.5f); };
    time.menuExtras.addTop = [this](juce::PopupMenu& menu) {
        addChoiceRows(context, menu, ref.param(gp::TimeMode), "Time", {});
    };

    // Created unbound and unlabelled; rebindFx at the end of the constructor gives them their
    // parameters, labels and tips.
    for (auto& knob : fxKnobs) {
        knob = std::make_unique<Knob>(context, -1, juce::String());
        addChildComponent(*knob);
    }
    for (size_t k = 0; k < fxSteppers.size(); ++k) {
        fxSteppers[k] = std::make_unique<Stepper>(context, -1);
        fxSteppers[k]->label = kFxSteppers[k].label;
        fxSteppers[k]->dragSpan = 160.0f;
        fxSteppers[k]->tip = kFxSteppers[k].tip;
        addChildComponent(*fxSteppers[k]);
    }
    for (size_t k = 0; k < clockSteppers.size(); ++k) {
        auto& s = clockSteppers[k];
        s = std::make_unique<Stepper>(context, ref.param(kClockSteppers[k].position));
        s->label = kClockSteppers[k].label;
        s->dragSpan = 160.0f;
        s->tip = kClockSteppers[k].tip;
        if (kClockSteppers[k].position == gp::Clock) {
            // Resets to Free whatever the registry's default.
            s->defaultValue = 0.0f;
            // The attachment carries a default of its own, so it is changed along with the
            // stepper's. It can be null, hence the test.
            if (auto* a = s->attachment())
                a->defaultValue = 0.0f;
        }
        addChildComponent(*s);
    }

    clockPill.onClick = [this] { toggleGlobalClock(); };
    clockPill.tip = "Free or Sync for every Glitch and every Shaper lane at once";
    addChildComponent(clockPill);

    for (size_t k = 0; k < feelKnobs.size(); ++k) {
        feelKnobs[k] = std::make_unique<Knob>(context, ref.param(kFeelKnobs[k].position), kFeelKnobs[k].label);
        feelKnobs[k]->tip = kFeelKnobs[k].tip;
        addChildComponent(*feelKnobs[k]);
    }

    // The glitch card chains four slots at most.
    connectSlots(
        slots, ref, [this] { return glitchLive(context, ref.instance).slot; }, 4);
    addAndMakeVisible(slots);

    // Runs once every control exists. rebindFx also does the first layout, and modelChanged then
    // sets the clock pill's text and light.
    rebindFx();
    modelChanged();
}

juce::String GlitchCard::presetName() const
{
    return flowPresetName(ref);
}

void GlitchCard::showPresetMenu(juce::Component& anchor)
{
    showFlowPresetMenu(*this, ref, anchor);
}

bool GlitchCard::fxOn(int fx) const
{
    return ref.value(gp::FirstSwitch + fx) > 0.5f;
}

// The effect number is checked first because FirstSwitch + fx would otherwise reach a neighbouring
// parameter of the block. An unregistered instance or a missing model leaves the switch alone.
void GlitchCard::setFxOn(int fx, bool on)
{
    if (fx < 0 || fx >= kEffects)
        return;
    const int p = ref.param(gp::FirstSwitch + fx);
    if (p < 0 || context.model == nullptr)
        return;
    context.model->setValue(p, on ? 1.0f : 0.0f, true,
                            juce::String(flow::glitchFxLongName(fx)) + (on ? " on" : " off"));
}

// For effect 2 the four knobs take offsets 14 to 17 from FirstKnob and the steppers 18 to 20.
// Controls already on their target are not bound again. An unregistered instance yields -1, which
// unbinds them in the same way they were created.
void GlitchCard::rebindFx()
{
    const int e = std::clamp(selectedFx, 0, kEffects - 1);
    const int first = gp::FirstKnob + kPerFx * e;
    for (size_t k = 0; k < fxKnobs.size(); ++k) {
        auto& knob = *fxKnobs[k];
        const int target = ref.param(first + int(k));
        if (knob.paramIndex() != target)
            knob.bind(target);
        knob.label = knobLabel(target, e);
        knob.tip = kFxKnobTips[size_t(4 * e) + k];
        knob.repaint();
    }
    for (size_t k = 0; k < fxSteppers.size(); ++k) {
        const int target = ref.param(first + kFxSteppers[k].position);
        if (fxSteppers[k]->paramIndex() != target)
            fxSteppers[k]->bind(target);
    }
    // The group title names the selected effect, so the layout has to follow each change of
    // selection.
    layoutTab();
}

int GlitchCard::loopLen() const
{
    // The parameter holds a choice index, not a length: 0 gives 2 steps, 2 gives 8 and 4 gives 16.
    // A value that is not finite counts as index 0.
    return kLoops[std::clamp(whole(finiteOr(ref.value(gp::Loop), 0.0f)), 0, 4)];
}

void GlitchCard::toggleGlobalClock()
{
    // The namespace is needed: inside the class the member of the same name hides the free
    // function.
    cards::toggleGlobalClock(context);
}

void GlitchCard::modelChanged()
{
    // Without a model the pill reads Free. It is lit for Sync and for Mixed alike.
    const int state = context.model != nullptr ? flow::globalClockState(params(), context.model->values()) : 0;
    clockPill.label = clockText(state);
    clockPill.lit = state != 0;
    clockPill.repaint();
    repaint();
    tiles.repaint();
    monitor.repaint();
}

// Keeps the loudest level while one slice goes on playing, and starts afresh when another slice
// begins. A peak of 0.5 stores 0.8; a following 0.3 would store 0.48 but does not lower it within
// the same slice. Slices outside the energy array are skipped, which also leaves lastSlice
// unchanged.
void GlitchCard::tick()
{
    const int s = glitchLive(context, ref.instance).slice;
    if (s >= 0 && s < GlitchMonitor::kMaxSlices) {
        const float level = std::clamp(outputPeak(context) * 1.6f, 0.0f, 1.0f);
        auto& e = monitor.energy[size_t(s)];
        e = s == monitor.lastSlice ? std::max(level, e) : level;
        monitor.lastSlice = s;
    }
    monitor.repaint();
    tiles.repaint();
    slots.repaint();
}

// The coordinates are fixed pixels for the card's natural size of 580 by 624.
void GlitchCard::layoutTab()
{
    const int t = tabs.current;
    chanceNumber->setVisible(t == 0);
    for (auto& k : fireKnobs)
        k->setVisible(t == 0);
    for (auto& k : fxKnobs)
        k->setVisible(t == 1);
    for (auto& s : fxSteppers)
        s->setVisible(t == 1);
    for (auto& s : clockSteppers)
        s->setVisible(t == 2);
    clockPill.setVisible(t == 2);
    for (auto& k : feelKnobs)
        k->setVisible(t == 2);
    tiles.setVisible(t != 2);
    tiles.setBounds(26, 262, 528, 94);

    // Cleared first so that no frame from the previous tab survives; the Fire tab sets none, and
    // paint skips empty areas.
    groupArea = groupArea2 = {};
    groupTitle = groupTitle2 = {};
    if (t == 0) {
        chanceNumber->setBounds(22, 370, 104, 112);
        constexpr int xs[7] = {128, 189, 249, 310, 370, 431, 491};
        for (size_t k = 0; k < fireKnobs.size(); ++k)
            fireKnobs[k]->setBounds(xs[k], 388, 61, 84);
    } else if (t == 1) {
        groupArea = {26.0f, 384.0f, 266.0f, 118.0f};
        groupTitle = flow::glitchFxLongName(selectedFx);
        groupArea2 = {302.0f, 384.0f, 252.0f, 118.0f};
        groupTitle2 = "Out";
        // Four equal columns of 64.5 inside the frame. The 72 cap does not bite at this width, so
        // the knobs come out 64 wide at x 30, 94, 159 and 224.
        const double q = (266.0 - 8.0) / 4.0;
        const double kw = std::min(q, 72.0);
        for (size_t k = 0; k < fxKnobs.size(); ++k)
            fxKnobs[k]->setBounds(halfEven(30.0 + double(k) * q + (q - kw) / 2.0), 402, halfEven(kw), 84);
        // Three columns of about 78.7, which puts the steppers at x 312, 391 and 469, each 75
        // wide.
        const double x = std::max(252.0 - 16.0, 0.0) / 3.0;
        for (size_t k = 0; k < fxSteppers.size(); ++k)
            fxSteppers[k]->setBounds(halfEven(312.0 + double(k) * x), 406, halfEven(std::max(x - 4.0, 0.0)), 70);
    } else {
        groupArea = {26.0f, 280.0f, 528.0f, 104.0f};
        groupTitle = "Clock";
        groupArea2 = {26.0f, 400.0f, 528.0f, 108.0f};
        groupTitle2 = "Feel";
        // Five columns of 101.6: the steppers take four and the clock pill the fifth, at x 450 and
        // 86 wide.
        const double v = std::max(528.0 - 20.0, 0.0) / 5.0;
        for (size_t k = 0; k < clockSteppers.size(); ++k)
            clockSteppers[k]->setBounds(halfEven(40.0 + double(k) * v), 298, halfEven(std::max(v - 8.0, 0.0)), 68);
        clockPill.setBounds(halfEven(44.0 + 4.0 * v), 326, halfEven(std::max(v - 16.0, 0.0)), 34);
        // Columns of 176 with a 72 wide knob centred in each, at x 78, 254 and 430.
        const double z = 528.0 / 3.0;
        for (size_t k = 0; k < feelKnobs.size(); ++k)
            feelKnobs[k]->setBounds(halfEven(26.0 + double(k) * z + (z - 72.0) / 2.0), 414, 72, 84);
    }
    repaint();
}

void GlitchCard::paint(juce::Graphics& g)
{
    if (groupArea.getWidth() > 0.0f && groupArea.getHeight() > 0.0f)
        paintGroup(g, groupArea, groupTitle);
    if (groupArea2.getWidth() > 0.0f && groupArea2.getHeight() > 0.0f)
        paintGroup(g, groupArea2, groupTitle2);
    if (tabs.current == 2) {
        // Places the caption over the fifth clock column: m is 508, so it starts at x 442.4, is
        // 101.6 wide and ends just above the pill. The fractions 0.8 and 0.2 must keep matching
        // the five columns of layoutTab.
        const float m = std::max(groupArea.getWidth() - 20.0f, 0.0f);
        g.setColour(theme().ink.withAlpha(juce::uint8(0xc7)));
        g.setFont(uiFont(15.0f, false));
        g.drawText(
            "Global",
            juce::Rectangle<float>(groupArea.getX() + 10.0f + 0.8f * m, groupArea.getY() + 18.0f, 0.2f * m, 24.0f),
            juce::Justification::centred, true);
    }
}

void GlitchCard::resized()
{
    monitor.setBounds(26, 22, 528, 172);
    gridValue->setBounds(48, 70, 150, 26);
    seedValue->setBounds(48, 98, 150, 26);
    tabs.setBounds(50, 206, 480, 42);
    slots.setBounds(8, 520, 564, 96);
    // The current tab's controls are placed here too, since their bounds are set nowhere else.
    layoutTab();
}

std::unique_ptr<CardContent> makeGlitchCard(UiContext& context, int index)
{
    return std::make_unique<GlitchCard>(context, index);
}

} // namespace vtl::ui::cards
