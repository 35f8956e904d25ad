/*
 * Builds the Robin card: a wheel at the top, three tabs of controls in the middle and a row of
 * slots below. The constructor fills one array, first with the controls from a table and then with
 * the order pickers, and layoutTab shows and places the part that belongs to the current tab.
 * Values are read through ref and written through the model, where toggleStation keeps at least
 * one station on and orderPicked swaps letters. tick follows playback, while modelChanged redraws
 * after an edit.
 */
#include "ui/cards/RobinCard.h"

#include "core/Numeric.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/cards/FlowLive.h"
#include "ui/cards/FlowPresets.h"
#include "ui/cards/FlowSlots.h"
#include "ui/cards/widgets/MiniSlider.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/controls/Knob.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

// Like the first number of each kControls row, these are positions that ref.param turns into
// parameter indices.
constexpr int kAFirst = 10;
constexpr int kRetrig = 11;

// In the order of RobinCard::controls: three mini sliders, six knobs, seven steppers.
constexpr FlowControl kControls[16] = {
    {12, "Vary", "Changes level and pan a little on every hit"},
    {13, "Drift", "A slow pitch wander per station, up to 18 cents"},
    {14, "Wobble", "Random late starts, up to 20 ms"},
    {15, "Level", "A fixed volume lean per station"},
    {16, "Pan", "A fixed left-right lean per station"},
    {17, "After", "How much silence resets the rotation, 0 to 5 s"},
    {22, "Glide", "Slides into each new station, 40 to 340 ms"},
    {23, "Overlap", "The old station keeps ringing into the next"},
    {24, "Fade", "How fast the old station's tail fades out"},
    {18, "Mode", "How it moves through the stations: Cycle, Shuffle, Random or Pong"},
    {19, "Legato", "Keep: tied notes stay on their station. New: they move on"},
    {20, "Steal", "When voices run out: Follow moves on, Stay reuses the station"},
    {21, "Release", "Hold reuses a ringing key's station; Free moves on"},
    {33, "Times", "How many notes each station plays before moving on, 1 to 4"},
    {34, "Reset", "When the rotation restarts: Free, Bar (every bar) or Phrase (after a silence)"},
    {35, "Run", "Plays the order Forward or Backward"},
};
// The two counts decide which widget a table row becomes: rows 0 to 2 are sliders, 3 to 8 knobs
// and the rest steppers. Moving a row across a border changes its widget, and its tab follows from
// the start indices below.
constexpr int kSliders = 3;
constexpr int kKnobs = 6;
// Where each tab's controls start in `controls`.
constexpr int kGlide = 6, kSteppers = 9, kTimes = 13;

constexpr const char* kPickerLabels[kNumRobinStations] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};

int px(double v)
{
    return int(std::lround(v));
}

} // namespace

juce::String stationLetter(int station)
{
    // Out-of-range stations are clamped, so -1 reads as A.
    return juce::String::charToString(juce::juce_wchar('A' + std::clamp(station, 0, RobinCard::kStations - 1)));
}

RobinCard::RobinCard(UiContext& ctx, int idx)
    : CardContent(ctx, cardKindOf(flow::Card::Robin), idx, 0),
      ref{&context, flow::Card::Robin, 0},
      wheel(*this),
      tabs({"Cycle", "Behavior", "Order"}),
      stations(*this),
      aFirst(context, "A FIRST", -1, -1),
      retrig(context, "RETRIG", -1, -1),
      slots(false)
{
    wheel.setComponentID("screen");
    addAndMakeVisible(wheel);
    // A tab change only shows and moves components; it writes nothing to the model.
    tabs.onChange = [this](int) { layoutTab(); };
    addAndMakeVisible(tabs);
    addChildComponent(stations);

    // Both switches are constructed with -1 for their parameters and are bound here.
    aFirst.bind(ref.param(kAFirst));
    retrig.bind(ref.param(kRetrig));
    aFirst.tip = "After a silence, the rotation always starts on the first station";
    retrig.tip = "Tied or legato notes restart the sound too";
    addChildComponent(aFirst);
    addChildComponent(retrig);

    // Controls are added hidden, since layoutTab decides which ones show. Their index in the array
    // matters: layoutTab finds both the tab and the place of a control by it.
    for (int k = 0; k < int(std::size(kControls)); ++k) {
        const auto& c = kControls[k];
        const int index = ref.param(c.position);
        std::unique_ptr<ParamControl> control;
        if (k < kSliders) {
            auto slider = std::make_unique<MiniSlider>(context, index);
            slider->dragDirection = 1;
            slider->dragSpan = 160.0f;
            slider->format = [](float v) { return juce::String(whole(finiteOr(v, 0.0f))); };
            control = std::move(slider);
        } else if (k < kSliders + kKnobs) {
            control = std::make_unique<Knob>(context, index, c.label);
        } else {
            auto stepper = std::make_unique<Stepper>(context, index);
            stepper->dragSpan = 160.0f;
            control = std::move(stepper);
        }
        control->label = c.label;
        control->tip = c.tip;
        addChildComponent(*control);
        controls[size_t(k)] = std::move(control);
    }
    for (int s = 0; s < kStations; ++s) {
        auto picker = std::make_unique<OrderPicker>(*this, s, kPickerLabels[s]);
        addChildComponent(*picker);
        controls[size_t(kFirstPicker + s)] = std::move(picker);
    }

    // The Robin reports no playing slot: the chain's first box stays lit.
    connectSlots(slots, ref, {}, flow::RobinData::kMaxChain);
    addAndMakeVisible(slots);

    // This must come after the array is filled, because layoutTab dereferences each entry.
    layoutTab();
}

juce::String RobinCard::presetName() const
{
    return flowPresetName(ref);
}

void RobinCard::showPresetMenu(juce::Component& anchor)
{
    showFlowPresetMenu(*this, ref, anchor);
}

bool RobinCard::stationOn(int station) const
{
    // The range check comes first, so a bad station reads as off instead of picking up a
    // neighbouring parameter.
    return station >= 0 && station < kStations && ref.value(kFirstStation + station) > 0.5f;
}

int RobinCard::orderValue(int step) const
{
    // This is the stored number without a range limit; orderLetter limits it for use as a station.
    // With eight stations a stored 9 stays 9 here and becomes 7 there.
    return whole(finiteOr(ref.value(kFirstOrder + step), 0.0f));
}

int RobinCard::orderLetter(int step) const
{
    return std::clamp(orderValue(step), 0, kStations - 1);
}

OrderPicker& RobinCard::picker(int step) const
{
    // The cast holds because the constructor puts only OrderPickers at kFirstPicker and above. The
    // clamp keeps any step inside that part.
    return static_cast<OrderPicker&>(*controls[size_t(kFirstPicker + std::clamp(step, 0, kStations - 1))]);
}

ParamControl& RobinCard::control(int k) const
{
    // The clamp stops short of the pickers, whose entries are not made from the control table.
    return static_cast<ParamControl&>(*controls[size_t(std::clamp(k, 0, kFirstPicker - 1))]);
}

bool RobinCard::oscOn(int osc) const
{
    if (osc < 0 || osc >= kStations || context.model == nullptr)
        return false;
    // The model reads 0 outside its values.
    const int index = params().find(oscPrefix(osc) + "on");
    return index >= 0 && context.model->value(index) > 0.5f;
}

void RobinCard::toggleStation(int station)
{
    if (station < 0 || station >= kStations || context.model == nullptr)
        return;
    // Turning a station on always goes through. Turning one off needs another that is on: with
    // only B lit, a click on B shows the note and changes nothing.
    const bool on = stationOn(station);
    bool othersOn = false;
    for (int s = 0; s < kStations; ++s)
        othersOn = othersOn || (s != station && stationOn(s));
    if (on && !othersOn) {
        if (context.editor != nullptr)
            context.editor->strip().showNote("The rotation can never be empty", 2.0);
        return;
    }
    context.model->setValue(ref.param(kFirstStation + station), on ? 0.0f : 1.0f, true,
                            "Station " + stationLetter(station));
}

void RobinCard::orderPicked(int step, int letter)
{
    if (step < 0 || step >= kStations || letter < 0 || letter >= kStations || context.model == nullptr)
        return;
    const int old = orderLetter(step);
    // The raw value is compared, not the clamped one. If the step stores 9 and shows the last
    // letter, picking that letter still writes a proper value.
    if (letter == orderValue(step))
        return;
    auto& model = *context.model;
    // The group makes the swap one undo step. From A B C D, picking C for the first step gives the
    // third step the old A, so the order becomes C B A D and no letter is lost or doubled.
    model.beginGroup("Order");
    for (int k = 0; k < kStations; ++k)
        if (k != step && orderValue(k) == letter)
            model.setValue(ref.param(kFirstOrder + k), float(old), true, {});
    model.setValue(ref.param(kFirstOrder + step), float(letter), true, {});
    model.endGroup();
}

void RobinCard::tick()
{
    const auto live = robinLive(context);
    // Station and note count are packed into one number, so station 2 with 5 notes gives 2005.
    // While it stays the same the wheel isn't redrawn.
    const int64_t key = int64_t(live.station) * 1000 + live.notes;
    if (key == lastKey)
        return;
    lastKey = key;
    wheel.repaint();
}

void RobinCard::modelChanged()
{
    repaint();
    wheel.repaint();
    stations.repaint();
    // A swap changes two steps at once, so the pickers are all redrawn, not just the one clicked.
    for (int s = 0; s < kStations; ++s)
        picker(s).repaint();
}

void RobinCard::layoutTab()
{
    const int t = tabs.current;
    stations.setVisible(t == 0);
    aFirst.setVisible(t == 0);
    retrig.setVisible(t == 0);
    for (int k = 0; k < int(controls.size()); ++k) {
        // Indices 0 to 5 belong to Cycle, 6 to 12 to Behavior and 13 upwards to Order, pickers
        // included.
        const int tab = k < kGlide ? 0 : k < kTimes ? 1 : 2;
        controls[size_t(k)]->setVisible(t == tab);
    }

    auto& [p1, p2, p3] = panels;
    // Each branch sets p1, but not each sets p2 and p3. Clearing them leaves no panel behind from
    // the previous tab, as paint skips an empty area.
    p2 = p3 = {};
    const auto place = [](juce::Component& c, double x, double y, double w, double h) {
        c.setBounds(px(x), px(y), px(w), px(h));
    };
    if (t == 0) {
        p1 = {{28.0f, 298.0f, 484.0f, 98.0f}, "Cycle"};
        p2 = {{28.0f, 418.0f, 230.0f, 140.0f}, "Feel"};
        p3 = {{270.0f, 418.0f, 242.0f, 140.0f}, "Humanize"};
        const auto a = p1.area.toDouble();
        place(stations, a.getX() + 10.0, a.getY() + 16.0, a.getWidth() - 20.0, a.getHeight() - 32.0);

        const auto b = p2.area.toDouble();
        const double x0 = b.getX() + 12.0, w = b.getWidth() - 24.0, y0 = b.getY() + 16.0, h = b.getHeight() - 32.0;
        // The switches take a row of at most 36 pixels, each half the inner width. With the panel
        // 140 high, h is 108 and p is 36, so the sliders start at 434 + 36 + 8 = 478.
        const double p = std::min(h, 36.0), half = std::min(w, w / 2.0);
        place(aFirst, x0 + 3.0, y0 + 2.0, half - 6.0, p - 4.0);
        place(retrig, x0 + half + 3.0, y0 + 2.0, w - half - 6.0, p - 4.0);
        for (int k = 0; k < kSliders; ++k)
            place(*controls[size_t(k)], x0 + double(k) * w / 3.0, y0 + p + std::min(h - p, 8.0), w / 3.0, 70.0);

        const auto c = p3.area.toDouble();
        // Three columns share the width inside 10 pixel margins: (242 - 20) / 3 = 74, so each 72
        // pixel knob is centred with 1 pixel on either side.
        const double col = (c.getWidth() - 20.0) / 3.0;
        for (int k = 0; k < 3; ++k)
            place(*controls[size_t(kSliders + k)], c.getX() + 10.0 + double(k) * col + (col - 72.0) / 2.0,
                  c.getY() + 18.0 + 10.0, 72.0, 84.0);
    } else if (t == 1) {
        p1 = {{28.0f, 298.0f, 484.0f, 120.0f}, "Voice"};
        p2 = {{28.0f, 436.0f, 484.0f, 120.0f}, "Timing"};
        const auto a = p1.area.toDouble();
        // Four columns of (484 - 20) / 4 = 116 hold steppers 106 wide, the first at x = 43 and the
        // second at 159.
        const double q = (a.getWidth() - 20.0) / 4.0;
        for (int k = 0; k < 4; ++k)
            place(*controls[size_t(kSteppers + k)], a.getX() + 10.0 + double(k) * q + 5.0, a.getY() + 22.0, q - 10.0,
                  70.0);
        const auto b = p2.area.toDouble();
        const double col = (b.getWidth() - 20.0) / 3.0;
        for (int k = 0; k < 3; ++k)
            place(*controls[size_t(kGlide + k)], b.getX() + 10.0 + double(k) * col + (col - 72.0) / 2.0,
                  b.getY() + 14.0 + 4.0, 72.0, 84.0);
    } else {
        p1 = {{28.0f, 298.0f, 484.0f, 150.0f}, "Rotation"};
        p2 = {{28.0f, 466.0f, 484.0f, 92.0f}, "Steps"};
        const auto a = p1.area.toDouble();
        const double q = (a.getWidth() - 20.0) / 4.0;
        // The pickers fill two rows of four. Step 5 lands in column 1 of the lower row, at x = 159
        // and y = 298 + 16 + 62 = 376.
        for (int s = 0; s < kStations; ++s)
            place(picker(s), a.getX() + 10.0 + double(s % 4) * q + 5.0, a.getY() + 16.0 + (s < 4 ? 0.0 : 62.0),
                  q - 10.0, 60.0);
        const auto b = p2.area.toDouble();
        const double col = (b.getWidth() - 20.0) / 3.0;
        for (int k = 0; k < 3; ++k)
            place(*controls[size_t(kTimes + k)], b.getX() + 10.0 + double(k) * col + 8.0, b.getY() + 14.0, col - 16.0,
                  66.0);
    }
    repaint();
}

void RobinCard::paint(juce::Graphics& g)
{
    const auto& [p1, p2, p3] = panels;
    // On the Cycle tab, lines join the upper panel to the two below. From p1's bottom at 396 a
    // stem runs down to 406, a bar crosses from x = 143 to 391, and short drops end 10 pixels
    // above the lower panels, at 408. They are drawn first, so the panels paint over them.
    if (tabs.current == 0) {
        g.setColour(theme().inkAlt.withAlpha(juce::uint8(0x33)));
        const auto middle = [](const Panel& p) { return int(p.area.getX() + p.area.getWidth() / 2.0f); };
        const int a = int(p1.area.getBottom()), b = a + 10;
        g.fillRect(middle(p1), a, 1, b - a);
        if (middle(p2) < middle(p3))
            g.fillRect(middle(p2), b, middle(p3) - middle(p2) + 1, 1);
        for (const auto* p : {&p2, &p3}) {
            const int end = int(p->area.getY()) - 10;
            if (b < end)
                g.fillRect(middle(*p), b, 1, end - b);
        }
    }
    for (const auto& p : panels)
        if (p.area.getWidth() > 0.0f && p.area.getHeight() > 0.0f)
            paintGroup(g, p.area, p.title);
}

void RobinCard::resized()
{
    // Positions are fixed and don't depend on the card's size. The panels in layoutTab fill the
    // space between the tabs, which end at 278, and the slots at 576.
    wheel.setBounds(26, 10, 488, 222);
    tabs.setBounds(30, 236, 480, 42);
    slots.setBounds(8, 576, 524, 96);
    layoutTab();
}

std::unique_ptr<CardContent> makeRobinCard(UiContext& context, int index)
{
    return std::make_unique<RobinCard>(context, index);
}

} // namespace vtl::ui::cards
