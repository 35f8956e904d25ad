/*
 * Presents one warp stage of one oscillator as an editable curve, or, while an LP or HP filter
 * mode is selected, as an XY pad over a harmonic spectrum. The constructor resolves parameter
 * indices once, and modeParam(), amountParam() and yParam() then pick among them on demand. Edits
 * from the curve editor pass through store(), which may also change the stage's mode and amount,
 * and valueAt() computes the plotted line from the table cached by table(). The pad writes
 * parameters directly, and modelChanged() swaps the two views.
 */
#include "ui/cards/CurveCards.h"

#include "core/Counts.h"
#include "osc/OscParams.h"
#include "osc/WarpModes.h"
#include "patch/ParamRegistry.h"
#include "plugin/PatchModel.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace vtl::ui::cards {

namespace {

constexpr int kHarmonics = 48;

// Matches the exact name; the -1 for an absent name can never equal the clamped result of mode().
int modeNamed(const char* name)
{
    for (int m = 0; m < osc::numWarpModes(); ++m)
        if (juce::String(osc::warpModeInfo(m).name) == name)
            return m;
    return -1;
}

juce::String modeName(int m)
{
    return osc::warpModeInfo(m).name;
}

// The filter's gain at harmonic ratio r (harmonic over cutoff).
float filterGain(bool lowPass, float r)
{
    // Second-order slope: at r = 1 both types give 0.707, and at r = 2 the low pass gives 0.243
    // and the high pass 0.970.
    const float r2 = r * r;
    const float g = 1.0f / std::sqrt(r2 * r2 + 1.0f);
    return lowPass ? g : r2 * g;
}

float plotSize(int pixels)
{
    return std::max(float(pixels) - 2.0f * CurveEditor::kInset, 0.0f);
}

} // namespace

// The base gets the arguments as passed, while osc and stage keep clamped copies; any positive
// warpStage means the second stage.
WarpCurveCard::WarpCurveCard(UiContext& ctx, int oscIndex, int warpStage)
    : CurveCardBase(ctx, CardKind::WarpCurve, oscIndex, warpStage),
      bake([](const DrawnCurve& c, float* out) { c.bake(out); }),
      osc(std::clamp(oscIndex, 0, kNumOscillators - 1)),
      stage(warpStage > 0 ? 1 : 0),
      drawMode(modeNamed("Draw")),
      drawAmpMode(modeNamed("Draw Amp")),
      pad(*this)
{
    const auto& table = params();
    const std::string prefix = oscPrefix(osc);
    engineParam_ = table.find(prefix + "engine");
    for (size_t e = 0; e < warpModeParam_.size(); ++e) {
        // Each engine may place its warp controls differently, so indices are kept per engine,
        // with -1 for one that has none.
        warpModeParam_[e] = warpAmountParam_[e] = -1;
        const auto& modes = osc::engineDesc(osc::EngineType(e)).modes;
        for (size_t k = 0; k < modes.size(); ++k) {
            if (modes[k].name != "Warp mode")
                continue;
            if (warpModeParam_[e] < 0)
                warpModeParam_[e] = table.find(prefix + "m" + std::to_string(k + 1));
            // A mode without a knob leaves the amount index at -1, which amount() reads as 0.
            if (warpAmountParam_[e] < 0 && modes[k].knob >= 0)
                warpAmountParam_[e] = table.find(prefix + "k" + std::to_string(modes[k].knob + 1));
        }
    }
    warp2ModeParam_ = table.find(prefix + "warp2Mode");
    warp2AmountParam_ = table.find(prefix + "warp2");
    lowParam_ = table.find(prefix + "low");
    highParam_ = table.find(prefix + "high");

    editor.points = [this] {
        CurveEditor::Points pts;
        if (isDrawMode())
            for (const auto& p : curve().points)
                pts.push_back({p.x, p.y, p.bend});
        return pts;
    };
    editor.valueAt = [this](float x) { return valueAt(x); };
    editor.store = [this](const CurveEditor::Points& pts) { store(pts); };
    editor.onReset = [this] {
        if (context.model == nullptr)
            return;
        // Only the points are cleared, giving a straight line in table(); the mode and amount stay
        // as they are.
        context.model->editPatch(
            "Reset warp curve",
            [o = size_t(osc), s = stage](PatchData& d) { (s == 0 ? d.osc[o].warpCurve : d.osc[o].warp2Curve) = {}; },
            true);
    };
    editor.tip = [] {
        return juce::String("Draw on the curve to make the warp your own shape: the Draw and Draw Amp modes play it. "
                            "Double-click empty space resets");
    };
    addChildComponent(pad);
    pad.setComponentID("pad");
    modelChanged();
}

// The second stage has one parameter for all engines, while the first depends on the engine
// selected now, so the result should not be kept across an engine change.
int WarpCurveCard::stageParam(const std::array<int, osc::kNumEngineTypes>& warp1ByEngine, int warp2) const
{
    if (stage == 1)
        return warp2;
    if (context.model == nullptr)
        return -1;
    const float engine = context.model->value(engineParam_);
    return warp1ByEngine[size_t(std::clamp(int(std::lround(engine)), 0, osc::kNumEngineTypes - 1))];
}

int WarpCurveCard::modeParam() const
{
    return stageParam(warpModeParam_, warp2ModeParam_);
}

int WarpCurveCard::amountParam() const
{
    return stageParam(warpAmountParam_, warp2AmountParam_);
}

// Pairs the low-pass warp with the high cut; every other mode, the high pass included, gets the
// low cut.
int WarpCurveCard::yParam() const
{
    return modeName(mode()) == "LP Filter" ? highParam_ : lowParam_;
}

int WarpCurveCard::mode() const
{
    const int param = modeParam();
    if (param < 0 || context.model == nullptr)
        return 0;
    const float v = context.model->value(param);
    return std::clamp(int(std::lround(v)), 0, osc::numWarpModes() - 1);
}

float WarpCurveCard::amount() const
{
    const int param = amountParam();
    if (param < 0 || context.model == nullptr)
        return 0.0f;
    return std::clamp(context.model->value(param), 0.0f, 1.0f);
}

bool WarpCurveCard::isFilter() const
{
    const auto name = modeName(mode());
    return name == "LP Filter" || name == "HP Filter";
}

bool WarpCurveCard::isDrawMode() const
{
    const int m = mode();
    return m == drawMode || m == drawAmpMode;
}

const DrawnCurve& WarpCurveCard::curve() const
{
    static const DrawnCurve none;
    if (context.model == nullptr)
        return none;
    const auto& o = context.model->patch()->osc[size_t(osc)];
    return stage == 0 ? o.warpCurve : o.warp2Curve;
}

const float* WarpCurveCard::table()
{
    const auto& c = curve();
    // Baking is repeated only when the points differ from the copied curve, because valueAt() asks
    // for the table on every call with a model.
    if (!baked_.has_value() || baked_->points != c.points) {
        baked_ = c;
        // An empty curve means identity: entries rise evenly from 0 to exactly 1 at the last
        // index.
        if (c.points.empty())
            for (int i = 0; i < DrawnCurve::kTableSize; ++i)
                table_[size_t(i)] = float(i) / float(DrawnCurve::kTableSize - 1);
        else
            bake(c, table_.data());
    }
    return table_.data();
}

float WarpCurveCard::valueAt(float x)
{
    if (context.model == nullptr)
        return x;
    const int m = mode();
    const float a = amount();
    const float* t = table();
    // Phase modes map 0..1 directly. Sample modes work on -1..1, so x = 0.75 goes in as 0.5, and
    // an output of 0.5 is plotted at 0.75.
    const float y = osc::warpIsPhaseMode(m) ? osc::warpPhase(m, x, a, t)
                                            : (osc::warpSample(m, 2.0f * x - 1.0f, a, t, 0.25f) + 1.0f) / 2.0f;
    return std::clamp(y, 0.0f, 1.0f);
}

void WarpCurveCard::store(const CurveEditor::Points& pts)
{
    if (context.model == nullptr)
        return;
    // Both are read before any write, since storing the mode below changes what mode() returns.
    const int m = mode();
    const bool switching = !isDrawMode();
    DrawnCurve drawn;
    for (const auto& p : pts)
        drawn.points.push_back({p.x, p.y, p.bend});
    storeEdit("Draw warp curve", [o = size_t(osc), s = stage, drawn](PatchData& d) {
        (s == 0 ? d.osc[o].warpCurve : d.osc[o].warp2Curve) = drawn;
    });
    if (!switching)
        return;
    // Drawing over another mode moves the stage to a mode that plays the curve: Draw if the old
    // one was a phase mode, Draw Amp otherwise.
    const int target = osc::warpIsPhaseMode(m) ? drawMode : drawAmpMode;
    if (const int param = modeParam(); param >= 0 && target >= 0)
        storeValue(param, float(target));
    // Only a switch raises the amount to full; a stage already in a draw mode returned above and
    // keeps its own.
    if (const int param = amountParam(); param >= 0)
        storeValue(param, 1.0f);
}

juce::String WarpCurveCard::title() const
{
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    return modeName(mode()) + dot + juce::String::charToString(juce::juce_wchar('A' + osc)) + dot
        + (stage == 0 ? "Warp" : "Warp 2");
}

juce::String WarpCurveCard::readout() const
{
    return "amount " + juce::String(std::lround(amount() * 100.0f));
}

float WarpCurveCard::cutoffMultiple() const
{
    const float a = amount();
    // More amount always filters more: the low pass falls from 512 times the note to 1, the high
    // pass rises from 0.5 to 64.
    return modeName(mode()) == "LP Filter" ? std::exp2((1.0f - a) * 9.0f) : std::exp2(7.0f * a - 1.0f);
}

juce::String WarpCurveCard::cutoffText() const
{
    const float m = cutoffMultiple();
    const auto number = m < 10.0f ? juce::String(m, 1) : juce::String(std::lround(m));
    return "Cutoff  " + number + juce::String::fromUTF8(" \xc3\x97 the note");
}

juce::String WarpCurveCard::cutText() const
{
    const float v = context.model != nullptr ? context.model->value(yParam()) : 0.0f;
    return juce::String(modeName(mode()) == "LP Filter" ? "High  " : "Low  ") + juce::String(std::lround(v * 100.0f))
        + "%";
}

void WarpCurveCard::modelChanged()
{
    const bool filter = isFilter();
    pad.setVisible(filter);
    editor.setVisible(!filter);
    shapes.setVisible(!filter);
    snapChip->setVisible(!filter);
    // Needed because setVisible() does nothing when the state is unchanged, yet the amount or cut
    // may have moved.
    pad.repaint();
    CurveCardBase::modelChanged();
}

void WarpCurveCard::resized()
{
    // Runs first because the pad copies the bounds the editor has afterwards.
    CurveCardBase::resized();
    pad.setBounds(editor.getBounds());
}

void WarpCurveCard::paint(juce::Graphics& g)
{
    if (!isFilter()) {
        paintReadout(g);
        return;
    }
    g.setColour(theme().ink.withAlpha(juce::uint8(0xd9)));
    g.setFont(uiFont(15.5f, false));
    g.drawText(cutoffText(), juce::Rectangle<int>(24, 548, 260, 36), juce::Justification::centredLeft, true);
    g.drawText(cutText(), juce::Rectangle<int>(300, 548, 236, 36), juce::Justification::centredRight, true);
}

std::unique_ptr<CardContent> makeWarpCurveCard(UiContext& context, int osc, int stage)
{
    return std::make_unique<WarpCurveCard>(context, std::clamp(osc, 0, kNumOscillators - 1), stage > 0 ? 1 : 0);
}

// XY pad ------------------------------------------------------------------------

juce::String WarpCurveCard::XYPad::tipText() const
{
    return "Drag across: left-right moves the cutoff (the warp amount), up-down the oscillator's cut";
}

void WarpCurveCard::XYPad::mouseDown(const juce::MouseEvent& e)
{
    // Opens the drag before the first moveTo(), so the press itself counts as part of it;
    // mouseUp() closes it.
    card_.drag.begin();
    moveTo(e.position);
}

void WarpCurveCard::XYPad::mouseDrag(const juce::MouseEvent& e)
{
    moveTo(e.position);
}

void WarpCurveCard::XYPad::mouseUp(const juce::MouseEvent&)
{
    card_.drag.end("Warp filter");
}

void WarpCurveCard::XYPad::moveTo(juce::Point<float> at)
{
    auto* model = card_.context.model;
    if (model == nullptr)
        return;
    constexpr float inset = CurveEditor::kInset;
    const float w = plotSize(getWidth()), h = plotSize(getHeight());
    // Pointers beyond the plot pin to its edges, and a plot of zero size gives 0 instead of
    // dividing by zero.
    const auto unit = [](float v, float size) { return size > 0.0f ? std::clamp(v / size, 0.0f, 1.0f) : 0.0f; };
    if (const int param = card_.amountParam(); param >= 0)
        model->applyValue(param, unit(at.x - inset, w));
    // Screen y grows downward, so it is flipped: 50 px below the top of a 200 px plot gives 0.75.
    if (const int param = card_.yParam(); param >= 0)
        model->applyValue(param, unit(inset + h - at.y, h));
    card_.storeEdit("Warp filter", [](PatchData&) {});
    repaint();
}

void WarpCurveCard::XYPad::paint(juce::Graphics& g)
{
    const auto& t = theme();
    constexpr float inset = CurveEditor::kInset;
    const float w = plotSize(getWidth()), h = plotSize(getHeight());
    const float bottom = inset + h;
    const bool lowPass = modeName(card_.mode()) == "LP Filter";
    const float cutoff = card_.cutoffMultiple();
    const auto gain = [&](float r) { return filterGain(lowPass, r); };

    g.setColour(plotShade());
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 14.0f);

    const float column = w / float(kHarmonics);
    for (int k = 1; k <= kHarmonics; ++k) {
        const float x = inset + float(k - 1) * column + 0.2f * column;
        // Amplitude falls as 1/k, and the 0.35 power compresses it: harmonic 10 is drawn at 0.45
        // of the height instead of 0.1.
        const float open = h * std::pow(1.0f / float(k), 0.35f);
        // The gain never exceeds 1, so the filtered bar fits inside the faint unfiltered one and
        // the difference shows what is removed.
        const float filtered = h * std::pow(gain(float(k) / cutoff) / float(k), 0.35f);
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x1f)));
        g.fillRect(x, bottom - open, 0.6f * column, open);
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0xb2)));
        g.fillRect(x, bottom - filtered, 0.6f * column, filtered);
    }

    const int columns = int(w);
    if (columns > 0) {
        juce::Path response;
        for (int i = 0; i <= columns; ++i) {
            // Runs from harmonic 1 at the left edge to about 49 at the right, so harmonic k sits
            // at the left edge of the k-th bar's column.
            const float f = (float(kHarmonics) * float(i) / w + 1.0f) / cutoff;
            const juce::Point<float> p(inset + float(i), bottom - h * std::clamp(std::pow(gain(f), 0.35f), 0.0f, 1.0f));
            if (i == 0)
                response.startNewSubPath(p);
            else
                response.lineTo(p);
        }
        g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.35f));
        g.strokePath(response, juce::PathStrokeType(2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    const float v = card_.context.model != nullptr ? card_.context.model->value(card_.yParam()) : 0.0f;
    // Inverts the mapping in moveTo(), which keeps the puck under a pointer inside the plot.
    const juce::Point<float> puck(inset + card_.amount() * w, bottom - v * h);
    g.setColour(t.accent.withAlpha(juce::uint8(0x59)));
    g.fillRect(puck.x, inset, 1.0f, h);
    g.fillRect(inset, puck.y, w, 1.0f);
    g.setColour(t.accentStrong);
    g.fillEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(puck));
    g.setColour(t.accentStrong.withAlpha(juce::uint8(0x8c)));
    g.drawEllipse(juce::Rectangle<float>(25.6f, 25.6f).withCentre(puck), 1.4f);
}

} // namespace vtl::ui::cards
