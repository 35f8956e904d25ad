/*
 * Defines the wavetable knobs and mode selectors and turns their raw values back into core
 * settings. fillWavetableSet and wavetableSettings are two halves of one layout: both count slots
 * from k and m in the same order, so a change to one needs the same change in the other, and
 * callers must pass both the same k, m and flag. wavetableDesc applies the layout at slot 0 and
 * keeps the result for the life of the program.
 */
#include "osc/WavetableDesc.h"

#include "core/Numeric.h"
#include "osc/SpectralModes.h"
#include "osc/WarpModes.h"

#include <algorithm>
#include <cmath>

namespace vtl::osc {

namespace {

// knob is the slot of the knob the selector belongs to. Default 0 picks the first item, so the
// item order decides the default.
ModeDesc mode(const char* name, std::vector<std::string> items, int knob)
{
    return ModeDesc{.name = name, .items = std::move(items), .def = 0, .knob = knob};
}

} // namespace

KnobDesc percentKnob(const char* name, const char* tip)
{
    return KnobDesc{.name = name, .tip = tip, .min = 0.0f, .max = 100.0f, .def = 0.0f, .skew = 1.0f, .unit = "%"};
}

namespace wt {

void fillWavetableSet(EngineDesc& desc, int k, int m, bool withFeedback)
{
    auto setKnob = [&](int slot, KnobDesc knob) {
        if (slot >= 0 && slot < kNumEngineKnobs)
            desc.knobs[size_t(slot)] = std::move(knob);
    };
    auto setMode = [&](int slot, ModeDesc md) {
        if (slot >= 0 && slot < kNumEngineModes)
            desc.modes[size_t(slot)] = std::move(md);
    };

    setKnob(k, percentKnob("WT Pos", "Which frame of the table plays; sweep it to morph"));
    setKnob(k + 1, percentKnob("Warp", "Bends the wave; right-click for the warp mode"));
    setKnob(k + 2, percentKnob("Spectral", "Reshapes the overtones; right-click for the spectral mode"));
    setKnob(k + 3, percentKnob("Fold", "Wavefolding: bright, buzzy overtones; right-click for the shape"));
    if (withFeedback)
        setKnob(k + 4, percentKnob("Feedback", "Feeds the output back into the read: thick, then growl and scream"));

    // Item i has to be mode i, since wavetableSettings uses the selected index directly as the
    // mode number.
    std::vector<std::string> warpNames;
    for (int i = 0; i < numWarpModes(); ++i)
        warpNames.emplace_back(warpModeInfo(i).name);
    std::vector<std::string> spectralNames;
    for (int i = 0; i < spectral::kNumModes; ++i)
        spectralNames.emplace_back(spectral::modeName(i));

    setMode(m, mode("Warp mode", std::move(warpNames), k + 1));
    setMode(m + 1, mode("Spectral mode", std::move(spectralNames), k + 2));
    setMode(m + 2, mode("Fold shape", {"Linear", "Sine", "Triangle"}, k + 3));
    setMode(m + 3, mode("Interpolation", {"Linear", "Stepped"}, k));
}

WtSettings wavetableSettings(const EngineDesc& desc, const RenderArgs& args, int k, int m, bool withFeedback)
{
    static constexpr float zeroKnobs[kNumEngineKnobs] = {};
    static constexpr int32_t zeroModes[kNumEngineModes] = {};
    const float* knobs = args.knobs != nullptr ? args.knobs : zeroKnobs;
    const int32_t* modes = args.modes != nullptr ? args.modes : zeroModes;
    // Every wavetable knob is a percentage: the setting runs 0..1.
    auto knob = [&](int i) {
        if (i < 0 || i >= kNumEngineKnobs)
            return 0.0f;
        // A non-finite value becomes 0 before the conversion; a plain value of 25 % then gives
        // 0.25.
        const float v = knobs[i];
        return 0.01f * desc.knobs[size_t(i)].toPlain(finiteOr(v, 0.0f));
    };
    auto modeAt = [&](int i) { return i >= 0 && i < kNumEngineModes ? int(modes[i]) : 0; };

    WtSettings s;
    s.position = knob(k);
    s.warpAmount = knob(k + 1);
    s.spectralAmount = knob(k + 2);
    s.foldAmount = knob(k + 3);
    s.feedback = withFeedback ? knob(k + 4) : 0.0f;
    // Clamping keeps an index from outside the list usable: 60 becomes 46, the last warp mode.
    s.warpMode = std::clamp(modeAt(m), 0, numWarpModes() - 1);
    s.spectralMode = std::clamp(modeAt(m + 1), 0, spectral::kNumModes - 1);
    s.foldShape = std::clamp(modeAt(m + 2), 0, 2);
    s.frameMode = modeAt(m + 3) > 0 ? 1 : 0;
    s.warp2Mode = std::clamp(int(args.warp2Mode), 0, numWarpModes() - 1);
    // Already 0..1, not a percentage. std::clamp would let a NaN through, hence the finite test
    // first.
    s.warp2Amount = std::isfinite(args.warp2) ? std::clamp(args.warp2, 0.0f, 1.0f) : 0.0f;
    // With no content the curve fields keep the defaults of WtSettings.
    if (args.content != nullptr) {
        s.warpCurve = args.content->warpCurve;
        s.warp2Curve = args.content->warp2Curve;
    }
    return s;
}

} // namespace wt

const EngineDesc& wavetableDesc()
{
    // The first call builds strings and vectors and so allocates; later calls only return the
    // reference.
    static const EngineDesc desc = [] {
        EngineDesc d;
        d.type = EngineType::Wavetable;
        d.name = engineName(EngineType::Wavetable);
        d.sections = {"Wavetable"};
        wt::fillWavetableSet(d, 0, 0, true);
        d.warp2Inside = true;
        d.content = SourceContent::Wavetable;
        d.cpuWeight = 1.0f;
        d.voice = VoiceHooks{.humaniseKnob = 0};
        return d;
    }();
    return desc;
}

} // namespace vtl::osc
