#include "osc/OscParams.h"

#include "core/Params.h"

#include <algorithm>
#include <vector>

namespace vtl {

std::string oscPrefix(int i)
{
    std::string p = "osc";
    p += char('A' + i);
    p += '_';
    return p;
}

namespace osc {

namespace {

// stem + decimal n ("b" and 2 give "b2").
std::string numbered(const char* stem, int n)
{
    std::string s(stem);
    s += std::to_string(n);
    return s;
}

} // namespace

const char* blendModeName(int m)
{
    static const char* const names[] = {"Off", "FM", "FM Exp", "FM Clamp", "PD", "AM", "RM", "Warp"};
    return (m >= 0 && m < 8) ? names[m] : "Off";
}

const char* blendSourceName(int s)
{
    static const char* const names[kNumBlendSources] = {"Osc A", "Osc B", "Osc C", "Osc D", "Osc E", "Osc F", "Osc G",
                                                        "Osc H", "Noise", "Self",  "LFO 1", "LFO 2", "LFO 3", "LFO 4",
                                                        "LFO 5", "LFO 6", "LFO 7", "LFO 8", "LFO 9", "LFO 10"};
    return (s >= 0 && s < kNumBlendSources) ? names[s] : "?";
}

const char* stackName(int s)
{
    static const char* const names[] = {"Off",       "12 (1x)",   "12 (2x)",   "12 (3x)",  "12+7 (1x)",
                                        "12+7 (2x)", "12+7 (3x)", "Center-12", "Center-24"};
    return (s >= 0 && s < 9) ? names[s] : "Off";
}

const char* subShapeName(int s)
{
    static const char* const names[] = {"Sine", "Triangle", "Square", "Saw"};
    return (s >= 0 && s < 4) ? names[s] : "Sine";
}

OscParamIds::OscParamIds()
{
    std::fill(std::begin(knobs), std::end(knobs), -1);
    std::fill(std::begin(modes), std::end(modes), -1);
}

OscParamIds OscParamIds::resolve(const ParamTable& t, int i)
{
    OscParamIds ids;
    if (i < 0 || i >= kNumOscillators)
        return ids;
    const std::string p = oscPrefix(i);
    auto find = [&](const std::string& suffix) { return int32_t(t.find(p + suffix)); };

    ids.on = find("on");
    ids.engine = find("engine");
    ids.source = find("source");
    ids.level = find("level");
    ids.pan = find("pan");
    ids.oct = find("oct");
    ids.semi = find("semi");
    ids.cent = find("cent");
    ids.coarse = find("coarse");
    ids.porta = find("porta");
    ids.glide = find("glide");
    ids.phase = find("phase");
    ids.rand = find("rand");
    ids.f1 = find("f1");
    ids.f2 = find("f2");
    ids.sub = find("sub");
    ids.subOct = find("subOct");
    ids.subShape = find("subShape");
    ids.subDrive = find("subDrive");
    ids.warp2 = find("warp2");
    ids.warp2Mode = find("warp2Mode");
    ids.low = find("low");
    ids.high = find("high");
    for (int k = 0; k < kNumBlendSlots; ++k) {
        const std::string b = numbered("b", k + 1);
        ids.blend[k] = find(b);
        ids.blendMode[k] = find(b + "Mode");
        ids.blendSource[k] = find(b + "Src");
    }
    ids.uniVoices = find("uniVoices");
    ids.uniStack = find("uniStack");
    ids.uniRange = find("uniRange");
    ids.uniDetune = find("uniDetune");
    ids.uniBlend = find("uniBlend");
    ids.uniWidth = find("uniWidth");
    ids.mute = find("mute");
    ids.solo = find("solo");
    for (int n = 0; n < kNumEngineKnobs; ++n)
        ids.knobs[n] = find(numbered("k", n + 1));
    for (int n = 0; n < kNumEngineModes; ++n)
        ids.modes[n] = find(numbered("m", n + 1));
    return ids;
}

} // namespace osc

void addOscParams(ParamTable& t)
{
    using namespace osc;
    std::vector<std::string> engines, subShapes, blendModes, blendSources, stacks;
    for (int i = 0; i < kNumEngineTypes; ++i)
        engines.emplace_back(engineName(EngineType(i)));
    for (int i = 0; i < 4; ++i)
        subShapes.emplace_back(subShapeName(i));
    for (int i = 0; i < 8; ++i)
        blendModes.emplace_back(blendModeName(i));
    for (int i = 0; i < kNumBlendSources; ++i)
        blendSources.emplace_back(blendSourceName(i));
    for (int i = 0; i < 9; ++i)
        stacks.emplace_back(stackName(i));

    // Generic knob and mode defaults follow the default engine's description.
    const EngineDesc& desc = engineDesc(EngineType::Wavetable);
    float knobDefault[kNumEngineKnobs];
    for (int n = 0; n < kNumEngineKnobs; ++n) {
        const KnobDesc& k = desc.knobs[size_t(n)];
        knobDefault[n] = k.name.empty() ? 0.0f : std::clamp(k.toNorm(k.def), 0.0f, 1.0f);
    }
    int modeDefault[kNumEngineModes];
    for (int n = 0; n < kNumEngineModes; ++n)
        modeDefault[n] = std::clamp(int(desc.modes[size_t(n)].def), 0, 63);

    for (int i = 0; i < kNumOscillators; ++i) {
        const std::string id = oscPrefix(i);
        std::string name = "Osc ";
        name += char('A' + i);
        name += ' ';
        auto addFloat = [&](const char* suffix, const char* nameSuffix, float min, float max, float def,
                            const char* unit, float skew) {
            t.addFloat(id + suffix, name + nameSuffix, min, max, def, unit, skew, true, true);
        };

        t.addBool(id + "on", name + "On", i == 0, true, false);
        t.addChoice(id + "engine", name + "Engine", engines, 0, true, false);
        t.addInt(id + "source", name + "Source", 0, 4095, 0, true, false);
        addFloat("level", "Level", 0.0f, 1.0f, 0.5f, "%", 1.0f);
        addFloat("pan", "Pan", -1.0f, 1.0f, 0.0f, "", 1.0f);
        t.addInt(id + "oct", name + "Octave", -3, 3, 0, true, true);
        t.addInt(id + "semi", name + "Semi", -12, 12, 0, true, true);
        addFloat("cent", "Cent", -100.0f, 100.0f, 0.0f, "ct", 1.0f);
        addFloat("coarse", "Coarse", -64.0f, 64.0f, 0.0f, "st", 1.0f);
        addFloat("porta", "Porta", 0.0f, 2.0f, 0.0f, "s", 0.3333333f);
        addFloat("glide", "Glide", 0.0f, 1.0f, 0.5f, "%", 1.0f);
        addFloat("phase", "Phase", 0.0f, 360.0f, 0.0f, "deg", 1.0f);
        addFloat("rand", "Rand", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        addFloat("f1", "F1 Send", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        addFloat("f2", "F2 Send", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        addFloat("sub", "Sub Level", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        t.addInt(id + "subOct", name + "Sub Octave", 1, 3, 1, true, false);
        t.addChoice(id + "subShape", name + "Sub Shape", subShapes, 0, true, false);
        addFloat("subDrive", "Sub Drive", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        addFloat("warp2", "Warp 2", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        t.addInt(id + "warp2Mode", name + "Warp 2 Mode", 0, 63, 0, true, false);
        addFloat("low", "Low", 0.0f, 1.0f, 0.0f, "%", 1.0f);
        addFloat("high", "High", 0.0f, 1.0f, 1.0f, "%", 1.0f);

        for (int k = 1; k <= kNumBlendSlots; ++k)
            t.addFloat(id + numbered("b", k), name + numbered("B", k), 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
        for (int k = 1; k <= kNumBlendSlots; ++k)
            t.addChoice(id + numbered("b", k) + "Mode", name + numbered("B", k) + " Mode", blendModes, 0, true, false);
        for (int k = 1; k <= kNumBlendSlots; ++k)
            t.addChoice(id + numbered("b", k) + "Src", name + numbered("B", k) + " Source", blendSources,
                        (i + 1) % kNumOscillators, true, false);

        t.addInt(id + "uniVoices", name + "Unison Voices", 1, kMaxUnison, 1, true, false);
        t.addChoice(id + "uniStack", name + "Unison Stack", stacks, 0, true, false);
        addFloat("uniRange", "Unison Range", 5.0f, 4800.0f, 50.0f, "ct", 0.2000602f);
        addFloat("uniDetune", "Unison Detune", 0.0f, 1.0f, 0.25f, "%", 1.0f);
        addFloat("uniBlend", "Unison Blend", 0.0f, 1.0f, 0.5f, "%", 1.0f);
        addFloat("uniWidth", "Unison Width", -1.0f, 1.0f, 0.5f, "%", 1.0f);
        t.addBool(id + "mute", name + "Mute", false, true, false);
        t.addBool(id + "solo", name + "Solo", false, true, false);

        for (int n = 0; n < kNumEngineKnobs; ++n)
            t.addFloat(id + numbered("k", n + 1), name + numbered("Knob ", n + 1), 0.0f, 1.0f, knobDefault[n], "%",
                       1.0f, true, true);
        for (int n = 0; n < kNumEngineModes; ++n)
            t.addInt(id + numbered("m", n + 1), name + numbered("Mode ", n + 1), 0, 63, modeDefault[n], true, false);
    }
}

} // namespace vtl
