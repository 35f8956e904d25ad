/*
 * Builds the LFO card, lays it out and ties its controls to the patch. Pills and knobs are bound
 * straight to parameters, while the slots, the chain and the drawn points live in the patch
 * record, read through lfoData() and changed through the model's editPatch(). The edit lambdas
 * capture plain values rather than the card. The embedded LfoEditor asks the card for points() and
 * valueAt() and hands new point lists back to setPoints(). modelChanged() brings the labels and
 * the rate knob in line with the patch; it needs the pills and the rate knob to exist, so the
 * constructor calls it last.
 */
#include "ui/cards/LfoCard.h"

#include "core/Numeric.h"
#include "core/Rng.h"
#include "flow/CardSlots.h"
#include "flow/ShapeTools.h"
#include "mod/LfoLibrary.h"
#include "patch/ParamRegistry.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/CardHost.h"
#include "ui/cards/LaterInEditor.h"
#include "ui/cards/ShapeMenus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::ui::cards {

namespace {

using P = mod::LfoParamIndex;

// Fixed seeds keep the pictures of the stepped and random shapes identical from one repaint to the
// next.
constexpr uint64_t kHoldSeed = 0xED27E4AEFAA79923ull;
constexpr uint64_t kRandSeed = 0x541290CAC91411ECull;

// Output n (1-based) of the display generator started at `state`.
float drawNumber(uint64_t state, int n)
{
    auto rng = Rng::withState(state);
    float v = 0.0f;
    // Replays the sequence from its start on each call, so the cost grows with n and no generator
    // state is kept between paints; n below 1 gives 0.
    for (int i = 0; i < n; ++i)
        v = rng.uniform();
    return v;
}

struct PillSpec {
    const char* label;
    int param;
    int value;
    const char* tip;
};

// The order must match LfoCard::PillId, because the constructor fills pills[i] from row i and
// later code indexes by the enum. Rows that share a parameter (Mode, Dir) carry the choice 0 to 2
// they stand for; -1 marks a row that has its parameter to itself.
const std::array<PillSpec, LfoCard::kPills> kPillSpecs{{
    {"Free", P::Mode, 0, "The LFO runs on its own clock and never restarts; notes join it wherever it is"},
    {"Retrig", P::Mode, 1, "The LFO restarts from the top on every note"},
    {"Env", P::Mode, 2, "Plays the shape once per note and stops, like an envelope you can draw"},
    {"Loop", P::Loop, -1, "With Env: plays the start once, then cycles from the loopback point while the key is held"},
    {"Mono", P::Mono, -1, "One shared LFO for every note, so chords move together"},
    {"Host", P::Host, -1, "While the song plays, a tempo-locked Free LFO locks its phase to the bar position"},
    {"Reseed", P::Reseed, -1, "Chaos and random shapes start fresh on every note"},
    {"Fwd", P::Dir, 0, "Plays the shape left to right"},
    {"Rev", P::Dir, 1, "Plays the shape backwards"},
    {"Ping", P::Dir, 2, "Bounces end to end, forward then backward"},
    {"Trip", P::Trip, -1, "Synced rates in triplet time: three in the space of two"},
    {"Dot", P::Dot, -1, "Synced rates one and a half times longer"},
    {"BPM", P::Sync, -1, "Tempo-locked note lengths (BPM) or free speed (Hz); right-click for the global clock"},
    {"Uni", P::Uni, -1, "One-sided: the LFO only pushes up from the knob's setting"},
}};

// x and width of each pill; the first seven form the upper row.
constexpr std::array<std::array<int, 2>, LfoCard::kPills> kPillPlaces{{
    {22, 62},
    {90, 70},
    {166, 56},
    {240, 62},
    {308, 66},
    {380, 62},
    {448, 74},
    {22, 56},
    {84, 56},
    {146, 58},
    {222, 58},
    {286, 52},
    {356, 70},
    {432, 52},
}};

struct KnobSpec {
    const char* label;
    int param;
    const char* tip;
};

// The rate knob is not in this table because its parameter changes with Sync; see modelChanged().
// The order here sets the left-to-right order, starting at the second knob position in resized().
const std::array<KnobSpec, 5> kKnobSpecs{{
    {"Rise", P::Rise, "Fades the LFO in after each note starts, 0 to 2 s"},
    {"Delay", P::Delay, "Waits before the LFO starts after each note, 0 to 2 s"},
    {"Smooth", P::Smooth, "Glides the output to round off hard edges"},
    {"Phase", P::Phase, "Where in its cycle the LFO starts, 0 to 360 degrees"},
    {"Swing", P::Swing, "Pushes every other beat late for a shuffled movement"},
}};

std::vector<juce::String> chipLabels()
{
    std::vector<juce::String> labels;
    for (int i = 1; i <= kNumLfos; ++i)
        labels.push_back(juce::String(i));
    return labels;
}

// The bytes are UTF-8 for "G" and a middle dot, so they go through fromUTF8 rather than the plain
// char constructor, which expects ASCII. Converted once and shared.
const juce::String& globalMark()
{
    static const juce::String mark = juce::String::fromUTF8("G\xc2\xb7");
    return mark;
}

} // namespace

float lfoDisplayValue(int shape, const std::vector<mod::LfoPoint>& points, float x)
{
    // NaN passes every range comparison below and would end in a float-to-int conversion with no
    // defined result, so it is answered first with the middle value.
    if (std::isnan(x))
        return 0.5f;
    if (shape >= 0 && shape <= int(mod::LfoShape::Square))
        return mod::lfoStockValue(mod::LfoShape(shape), x);
    if (shape == int(mod::LfoShape::Custom)) {
        // Points beyond the pattern's capacity are left out of the evaluation.
        const int n = int(std::min(points.size(), size_t(mod::LfoPattern::kMaxPoints)));
        return mod::lfoPointsEval(points.data(), n, x);
    }
    // Two sines stand in for the attractors; the amplitudes 0.35 and 0.1 around 0.5 keep the value
    // between 0.05 and 0.95.
    if (shape == int(mod::LfoShape::Lorenz) || shape == int(mod::LfoShape::Rossler))
        return 0.5f + 0.35f * std::sin(17.0f * x) * std::cos(5.3f * x) + 0.1f * std::sin(41.0f * x);
    // Random displays: seeded, the same on every paint. Phases outside the
    // cycle are held at its ends so the walk never runs long.
    if (x < 0.0f)
        return 0.5f;
    x = std::min(x, 1.0f);
    // Eight segments joined by cosine easing. At x = 0.3, 8x is 2.4, so r = 2 and t = 0.4: the
    // value lies about 35% of the way from output 3 to output 4. At x = 1, t is 0 and the result
    // is output 9.
    if (shape == int(mod::LfoShape::Rand)) {
        const int r = int(std::floor(8.0f * x));
        const float a = drawNumber(kRandSeed, r + 1);
        const float b = drawNumber(kRandSeed, r + 2);
        const float t = 8.0f * x - float(r);
        return a + (b - a) * (0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t));
    }
    const int f = shape == int(mod::LfoShape::SampleHold) ? 8 : 16;
    // The cap keeps x = 1 on the last step instead of opening another. With 8 steps, x = 0.3 gives
    // k = 2 and output 3; x = 1 gives k = 7 and output 8.
    const int k = std::min(int(std::floor(x * float(f))), f - 1);
    return drawNumber(kHoldSeed, k + 1);
}

// The index is clamped for the base class and again for `lfo`, which later indexes the patch
// unchecked. `lfo` is declared before `params`, so it is already set when the parameter indices
// are looked up from it. The editor receives the card while it is still under construction, which
// works because its constructor only stores the reference.
LfoCard::LfoCard(UiContext& ctx, int lfoIndex)
    : CardContent(ctx, CardKind::Lfo, std::clamp(lfoIndex, 0, kNumLfos - 1), 0),
      lfo(std::clamp(lfoIndex, 0, kNumLfos - 1)),
      params(mod::lfoParamIndex(vtl::params(), lfo)),
      dragEdit(ctx),
      editor(*this),
      lfoChips(chipLabels()),
      chainRow(false)
{
    nextSeed = &oddSeed;
    editor.setComponentID("screen");
    // Added before the brush chip, so the chip lies in front where the two overlap and receives
    // its own clicks.
    addAndMakeVisible(editor);

    brushChip.text = [this] { return brushName(); };
    brushChip.tip = "The brush: what a click or drag draws";
    brushChip.justification = juce::Justification::centredLeft;
    brushChip.caret = true;
    brushChip.onClick = [this](juce::Component&) { showBrushMenu(); };
    addAndMakeVisible(brushChip);

    for (int i = 1; i <= kNumLfos; ++i)
        lfoChips.tips.push_back("Shows LFO " + juce::String(i) + " on the card");
    lfoChips.isOn = [this](int i) { return i == lfo; };
    lfoChips.onPick = [this](int i) {
        // Deferred so the switch runs after this click handler has returned. The posted lambda
        // holds only the index and uses the context it is given, so it does not depend on this
        // card.
        laterInEditor(context, [i](UiContext& c) { CardHost::of(c).open(CardKind::Lfo, i, 0); });
    };
    lfoChips.chipWidth = 54.2f;
    lfoChips.gap = 6.0f;
    addAndMakeVisible(lfoChips);

    for (size_t i = 0; i < pills.size(); ++i) {
        const auto& spec = kPillSpecs[i];
        auto pill = std::make_unique<Pill>(context, spec.label, params[spec.param], spec.value);
        pill->tip = spec.tip;
        pill->textSize = 14.0f;
        addAndMakeVisible(*pill);
        pills[i] = std::move(pill);
    }
    pills[Loop]->onClick = [this] { loopClicked(); };
    // The global clock has no control of its own on the card; its choices hang under the BPM
    // pill's menu.
    pills[Bpm]->menuExtras.addBottom = [this](juce::PopupMenu& menu) {
        addChoiceRows(context, menu, params[P::GlobalClock], "Global clock", {});
    };

    rateKnob = std::make_unique<Knob>(context, params[P::Rate], "Rate");
    rateKnob->tip = "How fast the LFO moves, in hertz or note lengths; double-click resets";
    addAndMakeVisible(*rateKnob);
    for (size_t i = 0; i < knobs.size(); ++i) {
        knobs[i] = std::make_unique<Knob>(context, params[kKnobSpecs[i].param], kKnobSpecs[i].label);
        knobs[i]->tip = kKnobSpecs[i].tip;
        addAndMakeVisible(*knobs[i]);
    }

    // The row gets slot and chain through callbacks at the time it asks, so they always come from
    // the current patch.
    chainRow.currentSlot = [this] { return currentSlot(); };
    chainRow.chain = [this] { return lfoData().chain; };
    chainRow.playingStep = [] { return -1; };
    chainRow.onPickSlot = [this](int j) {
        if (context.model != nullptr)
            context.model->selectLfoSlot(lfo, j);
    };
    chainRow.onAppend = [this] {
        // The slot is read before the edit and captured by value, so the chain gets the slot that
        // was current at the click.
        const int slot = currentSlot();
        chainEdit("Chain +", [slot](std::vector<int>& chain) { flow::chainAppend(chain, slot); });
    };
    chainRow.onSetStep = [this](int step, int v) {
        chainEdit("Chain step", [step, v](std::vector<int>& chain) { flow::chainSet(chain, step, v); });
    };
    chainRow.onRemoveStep = [this](int step) {
        chainEdit("Chain step", [step](std::vector<int>& chain) { flow::chainRemove(chain, step); });
    };
    addAndMakeVisible(chainRow);

    // First sync: picks the rate knob's parameter, writes the BPM label and dims Loop where
    // needed.
    modelChanged();
}

juce::String LfoCard::title() const
{
    return "LFO " + juce::String(lfo + 1);
}

// Without a model everything reads as 0, which means Mode 0, Sync off and so on.
float LfoCard::paramValue(int which) const
{
    return context.model != nullptr ? context.model->value(params[which]) : 0.0f;
}

const mod::LfoPatchData& LfoCard::lfoData() const
{
    // Lives for the whole program, so the returned reference is valid without a model too. With a
    // model the reference points into the patch itself; copy what must outlast an edit, as
    // chainEdit() does.
    static const mod::LfoPatchData empty;
    if (context.model == nullptr)
        return empty;
    return context.model->patch()->lfo[size_t(lfo)];
}

int LfoCard::currentSlot() const
{
    return std::clamp(lfoData().current, 0, mod::LfoPatchData::kSlots - 1);
}

// Static, so edit lambdas can use it with a captured index and no card. Both indices are clamped:
// a stored `current` outside the slots selects the nearest valid one.
mod::LfoPattern& LfoCard::slotIn(PatchData& d, int l)
{
    auto& data = d.lfo[size_t(std::clamp(l, 0, kNumLfos - 1))];
    return data.slots[size_t(std::clamp(data.current, 0, mod::LfoPatchData::kSlots - 1))];
}

const mod::LfoPattern& LfoCard::currentPattern() const
{
    return lfoData().slots[size_t(currentSlot())];
}

// Two levels: a parameter other than Custom names the shape directly, while Custom defers to the
// slot, whose own code may again be a stock shape. Parameters are floats, hence the rounding.
int LfoCard::resolvedShape() const
{
    const int s = int(std::lround(paramValue(P::Shape)));
    return s == int(mod::LfoShape::Custom) ? currentPattern().shape : s;
}

float LfoCard::valueAt(float x) const
{
    return lfoDisplayValue(resolvedShape(), currentPattern().points, x);
}

// Stock shapes are returned as point lists, so a drag on one starts from the curve on screen.
// Shapes with neither a stock list nor drawn points, such as the random ones, give whatever points
// the slot holds; LfoEditor::mouseDown() replaces a list shorter than two.
std::vector<mod::LfoPoint> LfoCard::points() const
{
    int s = int(std::lround(paramValue(P::Shape)));
    if (s == int(mod::LfoShape::Custom)) {
        const auto& slot = currentPattern();
        if (slot.shape == int(mod::LfoShape::Custom))
            return slot.points;
        s = slot.shape;
    }
    if (s >= 0 && s <= int(mod::LfoShape::Square))
        return mod::lfoStockPoints(mod::LfoShape(s));
    return currentPattern().points;
}

void LfoCard::setPoints(const std::vector<mod::LfoPoint>& pts, const juce::String& name)
{
    if (context.model == nullptr)
        return;
    auto& model = *context.model;
    const int l = lfo;
    // Takes copies of the index and the points. Clearing the name matters because presetName()
    // prefers it, and a redrawn slot would otherwise still show the name of the shape it was
    // loaded from.
    const auto write = [l, pts](PatchData& d) {
        auto& slot = slotIn(d, l);
        slot.shape = int(mod::LfoShape::Custom);
        slot.points = pts;
        slot.name.clear();
    };
    // The slot's points only show while the parameter is Custom, so the first edit of a stock
    // shape must switch the parameter as well.
    const bool custom = std::lround(paramValue(P::Shape)) == int(mod::LfoShape::Custom);
    // Inside a drag, each mouse move writes without an undo step and marks the drag as changed;
    // the editor's mouseUp() closes it.
    if (dragEdit.active) {
        model.editPatch(name, write, false);
        dragEdit.changed = true;
        if (!custom)
            model.setValue(params[P::Shape], float(mod::LfoShape::Custom), false, {});
        return;
    }
    // Groups the point edit and the parameter change so that one undo reverts both.
    model.beginGroup(name);
    model.editPatch(name, write, true);
    if (!custom)
        model.setValue(params[P::Shape], float(mod::LfoShape::Custom), true, {});
    model.endGroup();
}

juce::String LfoCard::brushName() const
{
    return flow::brushName(flow::Brush(std::clamp(brush, 0, kBrushes - 1)));
}

// The slot's stored name wins. Without one, a name is derived from a copy of the pattern carrying
// the resolved shape, since the slot's own code may differ from the parameter.
juce::String LfoCard::presetName() const
{
    const auto& pattern = currentPattern();
    if (!pattern.name.empty())
        return juce::String::fromUTF8(pattern.name.c_str());
    auto copy = pattern;
    copy.shape = resolvedShape();
    return juce::String::fromUTF8(mod::lfoEarnedName(copy).c_str());
}

void LfoCard::tick()
{
    // Keeps the playhead moving; nothing else on the card is redrawn here.
    editor.repaint();
}

void LfoCard::modelChanged()
{
    const bool synced = paramValue(P::Sync) > 0.5f;
    const int rateParam = params[synced ? P::Div : P::Rate];
    // Rebinds only when Sync has switched the knob between Div and Rate. An open gesture is ended
    // first, while the attachment still belongs to the old parameter.
    if (rateKnob->paramIndex() != rateParam) {
        if (auto* a = rateKnob->attachment())
            a->endGesture();
        rateKnob->bind(rateParam);
    }

    // Clock 0 shows the LFO's own unit. With 1 or 2 the marked label names the global unit, and
    // any other value shows the mark with the LFO's own unit.
    const int clock = int(std::lround(paramValue(P::GlobalClock)));
    const juce::String unit = synced ? "BPM" : "Hz";
    juce::String bpm;
    switch (clock) {
    case 0: bpm = unit; break;
    case 1: bpm = globalMark() + "BPM"; break;
    case 2: bpm = globalMark() + "Hz"; break;
    default: bpm = globalMark() + unit; break;
    }
    pills[Bpm]->label = bpm;
    pills[Bpm]->repaint();

    // Mode 2 is Env, the only mode in which Loop is shown at full strength. The pill is dimmed,
    // not disabled, and still takes clicks.
    const bool envMode = std::lround(paramValue(P::Mode)) == 2;
    pills[Loop]->setAlpha(envMode ? 1.0f : 0.4f);

    editor.repaint();
    repaint();
    if (onModelChanged)
        onModelChanged();
}

void LfoCard::paint(juce::Graphics& g)
{
    // Hairline between the knobs, which end at y = 512, and the chain row, which starts at 556.
    g.setColour(theme().inkAlt.withAlpha(juce::uint8(0x1f)));
    g.fillRect(22, 532, 596, 1);
}

void LfoCard::resized()
{
    // Fixed coordinates for the 640 by 664 natural size. The brush chip sits inside the editor's
    // bounds, in the strip below the plot: the plot ends at card y = 224 and the chip starts at
    // 234.
    editor.setBounds(22, 14, 596, 254);
    brushChip.setBounds(32, 234, 150, 30);
    lfoChips.chipWidth = 54.2f;
    lfoChips.setBounds(22, 282, 596, 30);
    for (size_t i = 0; i < pills.size(); ++i)
        pills[i]->setBounds(kPillPlaces[i][0], i < 7 ? 326 : 368, kPillPlaces[i][1], 32);
    constexpr std::array<int, 6> knobX{36, 135, 234, 334, 433, 532};
    rateKnob->setBounds(knobX[0], 418, 72, 94);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds(knobX[i + 1], 418, 72, 94);
    chainRow.setBounds(12, 556, 616, 96);
}

void LfoCard::showBrushMenu()
{
    showMenu(context, brushMenu(), brushChip);
}

juce::PopupMenu LfoCard::brushMenu()
{
    juce::PopupMenu menu;
    const int current = std::clamp(brush, 0, kBrushes - 1);
    for (int b = 0; b < kBrushes; ++b) {
        menu.addItem(flow::brushName(flow::Brush(b)), true, b == current,
                     [safe = juce::Component::SafePointer<LfoCard>(this), b] {
                         if (auto* card = safe.getComponent()) {
                             card->brush = b;
                             card->editor.repaint();
                             card->brushChip.repaint();
                         }
                     });
    }
    return menu;
}

void LfoCard::loopClicked()
{
    // Gives a slot a starting loopback point at half the cycle when Loop is on and none is set. A
    // negative loopback means unset; an existing point is left where it is.
    if (context.model == nullptr || paramValue(P::Loop) < 0.5f || currentPattern().loopback >= 0.0f)
        return;
    const int l = lfo;
    context.model->editPatch(
        "Loopback point", [l](PatchData& d) { slotIn(d, l).loopback = 0.5f; }, true);
}

void LfoCard::chainEdit(const juce::String& name, const std::function<void(std::vector<int>&)>& edit)
{
    if (context.model == nullptr)
        return;
    // Refused edits leave no undo step.
    auto chain = lfoData().chain;
    edit(chain);
    if (chain == lfoData().chain)
        return;
    const int l = lfo;
    context.model->editPatch(
        name, [l, chain](PatchData& d) { d.lfo[size_t(l)].chain = chain; }, true);
}

std::unique_ptr<CardContent> makeLfoCard(UiContext& context, int index)
{
    return std::make_unique<LfoCard>(context, index);
}

} // namespace vtl::ui::cards
