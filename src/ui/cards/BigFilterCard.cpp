#include "ui/cards/BigFilterCard.h"

#include "core/Numeric.h"
#include "engine/SynthEngine.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"
#include "patch/ParamRegistry.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/Tips.h"
#include "ui/controls/ParamText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::ui::cards {

namespace {

constexpr float kWidth = BigFilterCard::kRight - BigFilterCard::kLeft;
constexpr float kHeight = BigFilterCard::kBottom - BigFilterCard::kTop;
constexpr float kLn1000 = 6.9077554f;

constexpr std::array<int, 8> kGrid{50, 100, 200, 500, 1000, 2000, 5000, 10000};

// `shade` darkened for the plot's background, alpha kept.
juce::Colour plotBackground(const Theme& t)
{
    const float k = t.dark ? 0.6451613f : 0.9615385f;
    const auto scale = [k](juce::uint8 c) { return juce::uint8(float(c) * k); };
    return juce::Colour(scale(t.shade.getRed()), scale(t.shade.getGreen()), scale(t.shade.getBlue()),
                        t.shade.getAlpha());
}

} // namespace

BigFilterCard::BigFilterCard(UiContext& ctx, int f)
    : CardContent(ctx, CardKind::BigFilter, f > 0 ? 1 : 0, 0),
      filter(f > 0 ? 1 : 0),
      paramIndex(filter::ParamIndex::resolve(params(), filter)),
      prevType(IconButton::ChevronLeft, "Previous filter type"),
      nextType(IconButton::ChevronRight, "Next filter type"),
      setup_(vdsp::createFftSetup(kFftLog2)),
      window_(size_t(kFftSize)),
      frame_(size_t(kFftSize)),
      re_(size_t(kBins)),
      im_(size_t(kBins))
{
    getProperties().set(kTipId,
                        "Drag left and right for cutoff, up and down for resonance, over a live spectrum of "
                        "what is playing");
    spectrum.fill(-120.0f);
    for (int i = 0; i < kFftSize; ++i)
        window_[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFftSize - 1)));

    prevType.onClick = [this] { stepType(-1); };
    nextType.onClick = [this] { stepType(+1); };
    addAndMakeVisible(prevType);
    addAndMakeVisible(nextType);

    cutKnob = std::make_unique<Knob>(context, paramIndex.cut, "Cut");
    resKnob = std::make_unique<Knob>(context, paramIndex.res, "Res");
    driveKnob = std::make_unique<Knob>(context, paramIndex.drive, "Drive");
    mixKnob = std::make_unique<Knob>(context, paramIndex.mix, "Mix");
    for (auto* knob : {cutKnob.get(), resKnob.get(), driveKnob.get(), mixKnob.get()})
        addAndMakeVisible(*knob);
}

BigFilterCard::~BigFilterCard()
{
    // Closed during a drag: the drag ends here so that no gesture or undo
    // group is left open.
    if (dragging)
        endDrag();
    vdsp::destroyFftSetup(setup_);
}

juce::String BigFilterCard::title() const
{
    return "Filter " + juce::String(filter + 1);
}

float BigFilterCard::freqAt(float x)
{
    const float t = (x - kLeft) / kWidth;
    if (!(t >= 0.0f))
        return 20.0f;
    return 20.0f * std::pow(1000.0f, std::min(t, 1.0f));
}

float BigFilterCard::xOf(float hz)
{
    return std::log(hz / 20.0f) * kWidth / kLn1000 + kLeft;
}

float BigFilterCard::yOf(float db)
{
    if (!(db >= -48.0f))
        return kBottom;
    return std::clamp(kTop + (24.0f - std::min(db, 24.0f)) * kHeight / 72.0f, kTop, kBottom);
}

float BigFilterCard::valueOf(int param) const
{
    return context.model != nullptr ? context.model->value(param) : 0.0f;
}

int BigFilterCard::currentType() const
{
    return roundClamp(valueOf(paramIndex.type), 0, filter::numTypes() - 1);
}

filter::Params BigFilterCard::currentParams() const
{
    const auto values = context.model != nullptr ? context.model->values() : std::vector<float>(params().size());
    return filter::makeParams(paramIndex, values.data(), 60.0f, 0.0f, 0.0f);
}

float BigFilterCard::responseDb(const filter::Params& p, int type, float hz) const
{
    const float magnitude = type != 0 ? filter::FilterUnit::magnitudeAt(p, hz, sampleRate) : 1.0f;
    return 20.0f * std::log10(magnitude + 1e-6f);
}

const std::vector<float>& BigFilterCard::responseCurve()
{
    auto values = context.model != nullptr ? context.model->values() : std::vector<float>(params().size());
    if (!curve_.empty() && values == curveValues_ && curveRate_ == sampleRate)
        return curve_;
    const auto p = filter::makeParams(paramIndex, values.data(), 60.0f, 0.0f, 0.0f);
    const int type = currentType();
    curve_.resize(size_t(kRight - kLeft) + 1);
    for (size_t i = 0; i < curve_.size(); ++i)
        curve_[i] = yOf(responseDb(p, type, freqAt(kLeft + float(i))));
    curveValues_ = std::move(values);
    curveRate_ = sampleRate;
    return curve_;
}

juce::Point<float> BigFilterCard::handleCentre() const
{
    const float cut = valueOf(paramIndex.cut);
    const float x = cut >= 20.0f ? xOf(std::min(cut, 20000.0f)) : kLeft;
    const float y = yOf(responseDb(currentParams(), currentType(), freqAt(x)));
    return {x, std::clamp(y, 62.0f, 396.0f)};
}

juce::String BigFilterCard::typeName() const
{
    const int type = currentType();
    if (type == 0)
        return "None";
    const char* name = filter::typeInfo(type).name;
    return name != nullptr ? juce::String::fromUTF8(name) : juce::String();
}

juce::String BigFilterCard::readout() const
{
    return "Cut " + formatParam(paramIndex.cut, valueOf(paramIndex.cut), true) + "    Res "
        + formatParam(paramIndex.res, valueOf(paramIndex.res), true);
}

void BigFilterCard::stepType(int direction)
{
    if (context.model == nullptr)
        return;
    const int next = filter::stepType(currentType(), direction);
    context.model->setValue(paramIndex.type, float(next), true, "Filter type");
}

void BigFilterCard::tick()
{
    if (context.processor == nullptr)
        return;
    const auto& tap = context.processor->engine().spectrum();
    const uint64_t total = tap.copyLatest(frame_.data(), kFftSize);
    if (total == lastTapCount) {
        for (float& level : spectrum)
            level -= 2.0f;
    } else {
        lastTapCount = total;
        // The tap stores whatever rate it was prepared with: keep the last
        // usable one.
        const double rate = tap.sampleRate();
        if (std::isfinite(rate) && rate > 0.0)
            sampleRate = rate;
        analyse();
    }
    repaint(juce::Rectangle<float>(kLeft, kTop, kWidth, kHeight).toNearestInt());
}

void BigFilterCard::analyse()
{
    if (setup_ == nullptr)
        return;
    for (size_t i = 0; i < frame_.size(); ++i)
        frame_[i] *= window_[i];
    const vdsp::SplitComplex split{re_.data(), im_.data()};
    vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(frame_.data()), 2, split, 1, kBins);
    vdsp::fftZrip(setup_, split, kFftLog2, vdsp::FftDirection::Forward);
    // The transform leaves twice the DFT; bin 0 is real (its imaginary slot
    // holds the Nyquist bin, not shown).
    for (int k = 0; k < kBins; ++k) {
        const float im = k == 0 ? 0.0f : im_[size_t(k)];
        const float magnitude = 0.5f * std::hypot(re_[size_t(k)], im);
        const float level = 20.0f * std::log10(magnitude * 4.0f / float(kFftSize) + 1e-7f);
        spectrum[size_t(k)] = std::max(level, spectrum[size_t(k)] - 3.0f);
    }
}

void BigFilterCard::paint(juce::Graphics& g)
{
    const auto& t = theme();
    g.setColour(plotBackground(t));
    g.fillRoundedRectangle(12.0f, 44.0f, 736.0f, 370.0f, 14.0f);

    g.setFont(uiFont(12.0f, false));
    for (const int hz : kGrid) {
        const int x = int(xOf(float(hz)));
        g.setColour(t.inkAlt.withAlpha(juce::uint8(0x0f)));
        g.fillRect(x, 54, 1, 350);
        g.setColour(t.ink.withAlpha(juce::uint8(0x8c)));
        const auto label = hz < 1000 ? juce::String(hz) : juce::String(hz / 1000) + "k";
        g.drawText(label, x - 20, 388, 40, 14, juce::Justification::centred, true);
    }
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x1a)));
    g.fillRect(22, 170, 716, 1);

    juce::Path spec;
    spec.startNewSubPath(kLeft, kBottom);
    for (int x = int(kLeft); x <= int(kRight); x += 2) {
        const int bin = roundClamp(double(freqAt(float(x))) / sampleRate * double(kFftSize), 1, kBins - 1);
        spec.lineTo(float(x), yOf(spectrum[size_t(bin)] + 6.0f));
    }
    spec.lineTo(kRight, kBottom);
    spec.closeSubPath();
    g.setColour(t.inkAlt.withAlpha(juce::uint8(0x21)));
    g.fillPath(spec);

    const auto& curve = responseCurve();
    juce::Path stroke, fill;
    stroke.startNewSubPath(kLeft, curve[0]);
    fill.startNewSubPath(kLeft, kBottom);
    fill.lineTo(kLeft, curve[0]);
    for (size_t i = 1; i < curve.size(); ++i) {
        stroke.lineTo(kLeft + float(i), curve[i]);
        fill.lineTo(kLeft + float(i), curve[i]);
    }
    fill.lineTo(kRight, kBottom);
    fill.closeSubPath();
    g.setGradientFill(juce::ColourGradient(t.accent.withAlpha(juce::uint8(0x47)), 0.0f, kTop,
                                           t.accent.withAlpha(juce::uint8(0)), 0.0f, kBottom, false));
    g.fillPath(fill);
    g.setColour(t.accent.interpolatedWith(t.accentStrong, 0.3f));
    g.strokePath(stroke, juce::PathStrokeType(2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto handle = handleCentre();
    g.setColour(t.accentStrong);
    g.fillEllipse(handle.x - 7.0f, handle.y - 7.0f, 14.0f, 14.0f);
    g.setColour(t.accentStrong.withAlpha(juce::uint8(0x8c)));
    g.drawEllipse(handle.x - 11.2f, handle.y - 11.2f, 22.4f, 22.4f, 1.4f);

    g.setColour(t.ink);
    g.setFont(uiFont(19.0f, false));
    g.drawText(typeName(), 60, 6, 360, 34, juce::Justification::centred, true);
    g.setColour(t.ink.withAlpha(juce::uint8(0xbf)));
    g.setFont(uiFont(15.5f, false));
    g.drawText(readout(), 440, 6, 296, 34, juce::Justification::centredRight, true);
}

void BigFilterCard::resized()
{
    prevType.setBounds(24, 8, 30, 30);
    nextType.setBounds(426, 8, 30, 30);
    cutKnob->setBounds(76, 422, 72, 84);
    resKnob->setBounds(254, 422, 72, 84);
    driveKnob->setBounds(434, 422, 72, 84);
    mixKnob->setBounds(612, 422, 72, 84);
}

void BigFilterCard::mouseDown(const juce::MouseEvent& e)
{
    const auto at = e.position;
    const bool inPlot = at.x >= kLeft && at.x < kRight && at.y >= kTop && at.y < kBottom;
    if (dragging)
        endDrag();
    if (!inPlot || isPopupClick(e.mods) || context.model == nullptr)
        return;
    dragging = true;
    context.model->beginGesture(paramIndex.cut);
    context.model->beginGesture(paramIndex.res);
    context.model->beginGroup("Filter curve");
    mouseDrag(e);
}

void BigFilterCard::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging || context.model == nullptr)
        return;
    context.model->setValue(paramIndex.cut, freqAt(e.position.x), true, {});
    context.model->setValue(paramIndex.res, std::clamp((kBottom - e.position.y) / kHeight, 0.0f, 1.0f), true, {});
    repaint();
}

void BigFilterCard::mouseUp(const juce::MouseEvent&)
{
    if (dragging)
        endDrag();
}

void BigFilterCard::endDrag()
{
    dragging = false;
    if (context.model == nullptr)
        return;
    context.model->endGesture(paramIndex.cut);
    context.model->endGesture(paramIndex.res);
    context.model->endGroup();
}

} // namespace vtl::ui::cards
