/*
 * Edits one Shaper a lane at a time with a single set of knobs and steppers that all lanes share.
 * The constructor creates them unbound; rebind then points them at the parameters of the lane in
 * `lane`, takes names, tips and reset values from that lane's kind, and ends in layoutTab, which
 * places the current tab's controls and hides the rest. Picking another lane and each model change
 * go through rebind, while a change of tab needs only layoutTab. The group boxes set by layoutTab
 * are what paint draws.
 */
#include "ui/cards/ShaperCard.h"

#include "core/Counts.h"
#include "core/Numeric.h"
#include "engine/LiveState.h"
#include "engine/SynthEngine.h"
#include "flow/CardJson.h"
#include "flow/CardSlots.h"
#include "flow/FlowParams.h"
#include "flow/LaneDesc.h"
#include "patch/ParamRegistry.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/cards/FlowPresets.h"
#include "ui/cards/FlowSlots.h"
#include "ui/cards/ShapeMenus.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {
namespace {

// A computed layout position: nearest pixel, halves to even.
int pixel(double v)
{
    return int(std::nearbyint(v));
}

juce::Rectangle<int> pixels(double x, double y, double w, double h)
{
    // Each value is rounded on its own, so a fractional x and width can move the right edge by a
    // pixel.
    return {pixel(x), pixel(y), pixel(w), pixel(h)};
}

const juce::String kSettingTip = ": a stepped setting of this lane";

struct ControlSpec {
    // The control's position within a lane's block of parameters, which laneParam combines with
    // the lane number.
    int j;
    const char* label;
    const char* tip;
};

// The order matters: rebind treats the first entry as Depth, the first four fill the left box of
// the Shape tab and the last three its Cycle box.
const ControlSpec kShapeKnobs[] = {
    {2, "Depth", "How much of the drawn shape reaches the lane; double-click resets"},
    {3, "Smooth", "Rounds the shape's sharp edges so hard steps glide"},
    {4, "Tension", "Bends how the shape is read between points: below half sags, above half bulges"},
    {5, "Floor", "The shape never drops below this"},
    {6, "Phase", "Slides the whole shape along the cycle"},
    {7, "Swing", "Stretches the first half of each cycle and squeezes the second"},
    {8, "Blend", "This lane wet against dry"},
};

const ControlSpec kClockSteps[] = {
    {16, "Rate", "How long one cycle of the shape lasts"},
    {17, "Grid", "The snapping lines on the screen, and the Repeat lane's slice"},
    {18, "Trigger", "What restarts the shape: Sync (song position), Free, Audio hits or MIDI notes"},
};

// The double-click reset value, also for a control that is already bound.
void setReset(ParamControl& c, float value)
{
    // The value is held twice, by the control and by its attachment, which is null while the
    // control is unbound.
    c.defaultValue = value;
    if (auto* a = c.attachment())
        a->defaultValue = value;
}

// Places a control of the current tab; `shown` collects them.
void place(std::vector<juce::Component*>& shown, juce::Component& c, juce::Rectangle<int> r)
{
    c.setBounds(r);
    shown.push_back(&c);
}

// Four knobs in a group box (four lane knobs, or Depth .. Floor).
template <typename Knobs>
void placeFourKnobs(std::vector<juce::Component*>& shown, juce::Rectangle<float> box, const Knobs& knobs)
{
    // A box 330 px wide gives columns of 78.5 px with 72 px knobs centred in them; one of 290 px
    // gives 68.5 px columns and 68 px knobs. At a height of 148 px the 84 px controls start 32 px
    // below the top edge.
    const double c = std::max(double(box.getWidth()) - 16.0, 0.0) / 4.0;
    const double w = std::min(std::floor(c), 72.0);
    const double y = box.getY() + 14.0 + (std::max(double(box.getHeight()) - 28.0, 0.0) - 84.0) / 2.0;
    for (size_t i = 0; i < 4; ++i)
        place(shown, *knobs[i], pixels(box.getX() + 8.0 + double(i) * c + (c - w) / 2.0, y, w, 84.0));
}

} // namespace

ShaperCard::ShaperCard(UiContext& ctx, int instance)
    : CardContent(ctx, cardKindOf(flow::Card::Shaper), instance, 0),
      ref{&ctx, flow::Card::Shaper, std::clamp(instance, 0, kNumShapers - 1)},
      dragEdit(ctx),
      tabs(std::vector<juce::String>{"Shape", "Target", "Clock"}),
      tiles(flow::ShaperSlot::kLanes),
      screen(*this),
      clockPill(ctx, "Sync", -1, -1),
      chainRow(false)
{
    // The card opens on the first lane that is switched on; with none on, `lane` keeps its initial
    // value.
    for (int l = 0; l < flow::ShaperSlot::kLanes; ++l)
        if (laneOn(l)) {
            lane = l;
            break;
        }

    addAndMakeVisible(screen);
    brushChip.justification = juce::Justification::centredLeft;
    brushChip.tip = "The brush: what a click or drag draws";
    libraryChip.justification = juce::Justification::centred;
    libraryChip.tip = "The shape library for this lane";
    typeChip.justification = juce::Justification::centredRight;
    typeChip.tip = "The lane type: the flavour of effect this lane pushes";
    for (auto* chip : {&brushChip, &libraryChip, &typeChip}) {
        chip->caret = true;
        addAndMakeVisible(*chip);
    }
    addAndMakeVisible(tiles);
    addAndMakeVisible(tabs);

    for (size_t i = 0; i < shapeKnobs.size(); ++i) {
        // The -1 means no parameter yet; the rebind at the end of the constructor supplies it.
        shapeKnobs[i] = std::make_unique<Knob>(ctx, -1, kShapeKnobs[i].label);
        shapeKnobs[i]->tip = kShapeKnobs[i].tip;
    }
    for (auto& k : laneKnobs)
        k = std::make_unique<Knob>(ctx, -1, "K");
    settings[0] = std::make_unique<Stepper>(ctx, -1);
    settings[0]->label = "Mode";
    settings[1] = std::make_unique<Stepper>(ctx, -1);
    settings[1]->label = "Char";
    for (size_t i = 0; i < clockSteps.size(); ++i) {
        clockSteps[i] = std::make_unique<Stepper>(ctx, -1);
        clockSteps[i]->label = kClockSteps[i].label;
        clockSteps[i]->tip = kClockSteps[i].tip;
    }
    sense = std::make_unique<Knob>(ctx, -1, "Sense");
    sense->tip = "How hard a hit must be to restart an Audio lane; up = more sensitive";
    for (auto& s : settings)
        s->dragSpan = 160.0f;
    for (auto& s : clockSteps)
        s->dragSpan = 160.0f;
    clockPill.tip = "Free or Sync for every Shaper lane and every Glitch at once; reads Mixed when they differ";
    // Added hidden, since layoutTab decides what shows. This has to follow the creation of all the
    // controls, as the pointers listed are dereferenced here.
    for (auto* c : tabControls())
        addChildComponent(*c);
    addAndMakeVisible(chainRow);

    nextSeed = &oddSeed;

    brushChip.text = [this] { return juce::String(flow::brushName(brush)); };
    brushChip.onClick = [this](juce::Component& c) { showBrushMenu(c); };
    libraryChip.text = [this] { return libraryText(); };
    libraryChip.onClick = [this](juce::Component& c) { showLibraryMenu(c); };
    typeChip.text = [this] { return typeText(); };
    typeChip.onClick = [this](juce::Component& c) { showTypeMenu(c); };

    tiles.label = [this](int i) { return juce::String(flow::laneDesc(flow::LaneKind(laneKind(i))).tag); };
    tiles.isOn = [this](int i) { return laneOn(i); };
    tiles.isSelected = [this](int i) { return i == lane; };
    tiles.tip = [this](int i) {
        const auto& d = flow::laneDesc(flow::LaneKind(laneKind(i)));
        return juce::String(d.name) + ": " + d.help + " Right-click to pick another lane effect.";
    };
    tiles.onClick = [this](int i) {
        // A click on the selected tile toggles its lane. On another tile it selects that lane and
        // switches it on if it was off, so selecting does not silence a lane that is already
        // running.
        if (i == lane) {
            setLaneOn(i, !laneOn(i));
            return;
        }
        const bool wasOff = !laneOn(i);
        makeCurrent(i);
        if (wasOff)
            setLaneOn(i, true);
    };
    // Switches a lane without selecting it, so the knobs stay on the current one.
    tiles.onToggle = [this](int i) { setLaneOn(i, !laneOn(i)); };
    tiles.onMenu = [this](int i, juce::Component& c) { showLaneEffectMenu(i, c); };
    tabs.onChange = [this](int) {
        layoutTab();
        repaint();
    };
    clockPill.onClick = [this] { toggleGlobalClock(); };

    connectSlots(
        chainRow, ref,
        [this] {
            if (context.processor == nullptr)
                return -1;
            return roundClamp(peek(context.processor->engine().live().shaperState[size_t(ref.instance)]), -1, 11);
        },
        flow::kMaxChain);

    // Comes last because it binds, labels and places the controls made above.
    rebind();
}

ShaperCard::~ShaperCard() = default;

juce::String ShaperCard::title() const
{
    return ref.cardTitle();
}

int ShaperCard::mixParam() const
{
    // The mix sits one place after the start of the instance's block; -1 stands for a card without
    // such a parameter.
    return ref.base() >= 0 && flow::flowParamCount(flow::Card::Shaper) > 1 ? ref.base() + 1 : -1;
}

juce::String ShaperCard::presetName() const
{
    return flowPresetName(ref);
}

void ShaperCard::showPresetMenu(juce::Component& target)
{
    showFlowPresetMenu(*this, ref, target);
}

void ShaperCard::tick()
{
    // Only the parts that show live state are redrawn here; the knobs, tiles and boxes wait for a
    // model change.
    screen.repaint();
    chainRow.repaint();
}

void ShaperCard::modelChanged()
{
    // Needed even when the lane stays the same: its kind may have changed, and with it the names,
    // reset values and number of settings.
    rebind();
    repaint();
    screen.repaint();
    tiles.repaint();
}

int ShaperCard::laneKind(int l) const
{
    // Position 0 of a lane holds its kind as a float. Rounding and clamping make it a valid index
    // for laneDesc, which most of the card's labels depend on.
    return roundClamp(ref.value(laneParam(l, 0)), 0, flow::kNumLaneKinds - 1);
}

int ShaperCard::currentSlot() const
{
    if (context.model == nullptr)
        return 0;
    return std::clamp(int(context.model->patch()->shaper[size_t(ref.instance)].current), 0, flow::kCardSlots - 1);
}

std::vector<ShaperCard::Binding> ShaperCard::bindings() const
{
    // The one list that ties controls to lane positions. rebind and tabControls both work from it,
    // so a control left out here would be neither bound nor shown. The lane knobs take the
    // positions from 9 up, right before the two settings at 13 and 14.
    std::vector<Binding> b;
    for (size_t i = 0; i < shapeKnobs.size(); ++i)
        b.push_back({shapeKnobs[i].get(), kShapeKnobs[i].j});
    for (size_t i = 0; i < laneKnobs.size(); ++i)
        b.push_back({laneKnobs[i].get(), 9 + int(i)});
    b.push_back({settings[0].get(), 13});
    b.push_back({settings[1].get(), 14});
    for (size_t i = 0; i < clockSteps.size(); ++i)
        b.push_back({clockSteps[i].get(), kClockSteps[i].j});
    b.push_back({sense.get(), 19});
    return b;
}

std::vector<juce::Component*> ShaperCard::tabControls() const
{
    std::vector<juce::Component*> c;
    for (const auto& b : bindings())
        c.push_back(b.control);
    // Appended by hand because it acts on the clock of every lane at once and so must not be bound
    // to a single lane's parameter.
    c.push_back(const_cast<Pill*>(&clockPill));
    return c;
}

int ShaperCard::settingCount() const
{
    const auto& d = flow::laneDesc(flow::LaneKind(laneKind(lane)));
    // The second name counts only when there is a first one.
    if (d.mode1Name == nullptr)
        return 0;
    return d.mode2Name == nullptr ? 1 : 2;
}

void ShaperCard::makeCurrent(int i)
{
    lane = i;
    // Emptied with the change of lane, so that nothing selected in one lane carries over to the
    // next.
    selection.clear();
    rebind();
    repaint();
    screen.repaint();
    tiles.repaint();
}

void ShaperCard::rebind()
{
    const auto& desc = flow::laneDesc(flow::LaneKind(laneKind(lane)));

    for (const auto& b : bindings()) {
        const int index = ref.param(laneParam(lane, b.j));
        const int old = b.control->paramIndex();
        // Controls whose parameter stays the same are left alone, so a model change caused by
        // dragging a knob does not rebind that knob in the middle of the drag.
        if (index == old)
            continue;
        // Closes a gesture that may still be open on the old parameter, since the control can no
        // longer end it once it is bound elsewhere.
        if (old >= 0 && context.model != nullptr)
            context.model->endGesture(old);
        b.control->bind(index);
    }

    // Done after binding so that the attachments now in use get the values, and on every pass,
    // because a new lane kind changes the defaults while the parameter indices stay the same.
    setReset(*shapeKnobs[0], desc.defaultDepth);
    for (size_t k = 0; k < laneKnobs.size(); ++k) {
        auto& knob = *laneKnobs[k];
        const auto& d = desc.knobs[k];
        knob.label = juce::CharPointer_UTF8(d.name);
        knob.tip = juce::CharPointer_UTF8(d.tip);
        knob.bipolar = d.bipolar;
        setReset(knob, d.defaultValue);
        knob.repaint();
    }

    const std::pair<const char*, const std::vector<std::string>*> stepped[] = {{desc.mode1Name, &desc.mode1},
                                                                               {desc.mode2Name, &desc.mode2}};
    for (size_t s = 0; s < settings.size(); ++s) {
        auto& stepper = *settings[s];
        const juce::String label = stepped[s].first != nullptr ? juce::CharPointer_UTF8(stepped[s].first) : "";
        std::vector<juce::String> names;
        for (const auto& n : *stepped[s].second)
            names.emplace_back(juce::CharPointer_UTF8(n.c_str()));
        stepper.label = label;
        stepper.tip = label.isEmpty() ? juce::String() : label + kSettingTip;
        // Three names allow the values 0 to 2. The formatter keeps its own copy of the names, as
        // the local list ends with this pass of the loop, and clamps the value before looking it
        // up.
        stepper.maxValue = int(names.size()) - 1;
        if (names.empty())
            stepper.format = nullptr;
        else
            stepper.format = [names](float v) { return names[size_t(roundClamp(v, 0, int(names.size()) - 1))]; };
        stepper.repaint();
    }

    if (context.model != nullptr) {
        const int state = flow::globalClockState(params(), context.model->values());
        clockPill.label = state == 1 ? "Sync" : state == 0 ? "Free" : "Mixed";
        // Mixed is lit as well; only a state of 0, all free, leaves the pill dark.
        clockPill.lit = state != 0;
        clockPill.repaint();
    }

    typeChip.setVisible(!flow::laneTypeNames(flow::LaneKind(laneKind(lane))).empty());
    // Has to follow the labels set above: for a lane with one setting the Target tab blanks that
    // stepper's label, and the loop would otherwise write the name back beside the caption.
    layoutTab();
    brushChip.repaint();
    libraryChip.repaint();
    typeChip.repaint();
}

void ShaperCard::layoutTab()
{
    std::vector<juce::Component*> shown;
    // Cleared first, as a Target tab without settings leaves the second box empty and paint then
    // skips it.
    boxB = {};
    captionB = {};
    const auto& desc = flow::laneDesc(flow::LaneKind(laneKind(lane)));

    switch (tabs.current) {
    case TargetTab: {
        const int count = settingCount();
        // Without settings the box widens from 330 to 500 px, which takes it to x = 530, where the
        // second box would have ended.
        boxA = {30, 446, count == 0 ? 500.0f : 330.0f, 148};
        captionA = juce::CharPointer_UTF8(desc.name);
        placeFourKnobs(shown, boxA, laneKnobs);
        if (count == 0)
            break;
        boxB = {374, 446, 156, 148};
        const double x = boxB.getX(), y = boxB.getY(), w = boxB.getWidth(), h = boxB.getHeight();
        if (count == 2) {
            captionB = "Settings";
            // In the 148 px box 120 px remain for two steppers, each 58 px high, starting 15 and
            // 75 px below the top.
            const double m = std::max(h - 28.0, 0.0);
            place(shown, *settings[0],
                  pixels(x + 8.0, y + 15.0, std::max(w - 16.0, 0.0), std::max(m / 2.0 - 2.0, 0.0)));
            place(shown, *settings[1],
                  pixels(x + 8.0, y + 15.0 + m / 2.0, std::max(w - 16.0, 0.0), std::max(m - m / 2.0 - 2.0, 0.0)));
        } else {
            // The caption names the one setting.
            captionB = juce::CharPointer_UTF8(desc.mode1Name);
            // A blank label: an empty one would show the parameter's name.
            settings[0]->label = " ";
            place(shown, *settings[0],
                  pixels(x + 12.0, y + 20.0 + (std::max(h - 40.0, 0.0) - 70.0) / 2.0, std::max(w - 24.0, 0.0), 70.0));
        }
        break;
    }
    case ClockTab: {
        boxA = {30, 446, 330, 148};
        captionA = "Clock";
        boxB = {374, 446, 156, 148};
        captionB = "Trigger";
        const double ax = boxA.getX(), ay = boxA.getY(), aw = boxA.getWidth(), ah = boxA.getHeight();
        // With 330 px each column is 106 px wide and holds a 94 px stepper, at x = 42, 148 and
        // 254.
        const double c = std::max(aw - 12.0, 0.0) / 3.0;
        for (size_t i = 0; i < clockSteps.size(); ++i)
            place(shown, *clockSteps[i],
                  pixels(ax + 12.0 + double(i) * c, ay + 22.0 + (std::max(ah - 44.0, 0.0) - 70.0) / 2.0,
                         std::max(c - 12.0, 0.0), 70.0));
        const double x = boxB.getX(), y = boxB.getY(), w = boxB.getWidth(), h = boxB.getHeight();
        // Of the 120 px inside, the knob gets the upper 78 and the pill the rest, less 14 px kept
        // for the "Global" line that paint draws. The pill thus ends at y = 565 and the text
        // starts at 570.
        const double m = std::max(h - 28.0, 0.0), top = std::min(m, 78.0);
        place(shown, *sense,
              pixels(x + 8.0 + (std::max(w - 16.0, 0.0) - 72.0) / 2.0, y + 14.0 + (top - 84.0) / 2.0, 72, 84));
        place(shown, clockPill,
              pixels(x + 28.0, y + 14.0 + top + (std::max(m - top - 14.0, 0.0) - 26.0) / 2.0,
                     std::max(w - 16.0, 0.0) - 40.0, 26.0));
        break;
    }
    default: {
        boxA = {30, 446, 290, 148};
        captionA = juce::CharPointer_UTF8(desc.name);
        boxB = {334, 446, 196, 148};
        captionB = "Cycle";
        placeFourKnobs(shown, boxA, shapeKnobs);
        const double x = boxB.getX(), y = boxB.getY(), w = boxB.getWidth(), h = boxB.getHeight();
        // The three cycle knobs get columns of about 61.3 px, so they are 61 px wide rather than
        // the full 72.
        const double c = std::max(w - 12.0, 0.0) / 3.0;
        const double kw = std::min(std::floor(c), 72.0);
        for (size_t i = 0; i < 3; ++i)
            place(shown, *shapeKnobs[4 + i],
                  pixels(x + 6.0 + double(i) * c + (c - kw) / 2.0, y + 14.0 + (std::max(h - 28.0, 0.0) - 84.0) / 2.0,
                         kw, 84.0));
        break;
    }
    }
    // Only what changes state is touched: a control being dragged stays put.
    for (auto* c : tabControls())
        c->setVisible(std::find(shown.begin(), shown.end(), c) != shown.end());
}

void ShaperCard::resized()
{
    screen.setBounds(26, 22, 508, 226);
    const auto s = screen.getBounds();
    // The chips lie over the bottom 36 px of the screen, with 2 px free above and below.
    const int strip = std::min(s.getHeight(), 36);
    const int h = std::max(strip - 4, 0);
    const int y = s.getBottom() - strip + 2;
    const int third = std::max(s.getWidth() - 20, 0) / 3;
    brushChip.setBounds(s.getX() + 10, y, third, h);
    libraryChip.setBounds(s.getX() + 10 + third, y, third, h);
    // The last chip takes what the division leaves over: 488 px give 162, 162 and 164.
    typeChip.setBounds(s.getX() + 10 + 2 * third, y, std::max(s.getWidth() - 20, 0) - 2 * third, h);
    tiles.setBounds(26, 266, 508, 94);
    tabs.setBounds(26, 368, 508, 42);
    chainRow.setBounds(8, 622, 544, 96);
    // A new size has to place the tab's controls too, as their bounds are set nowhere else.
    layoutTab();
}

void ShaperCard::paint(juce::Graphics& g)
{
    paintGroup(g, boxA, captionA);
    // An empty second box means the current tab has only one group.
    if (boxB.getWidth() > 0.0f && boxB.getHeight() > 0.0f)
        paintGroup(g, boxB, captionB);
    if (tabs.current == ClockTab) {
        g.setFont(uiFont(13.0f, false));
        g.setColour(theme().ink.withAlpha(juce::uint8(0x8c)));
        g.drawText("Global", juce::Rectangle<float>(boxB.getX(), boxB.getBottom() - 24.0f, boxB.getWidth(), 18.0f),
                   juce::Justification::centred, true);
    }
}

std::unique_ptr<CardContent> makeShaperCard(UiContext& context, int instance)
{
    return std::make_unique<ShaperCard>(context, instance);
}

} // namespace vtl::ui::cards
