/*
 * Describes the parameters of the oscillators as tables of rows, each pairing an id stem and a
 * label with a slot in OscParamIds and a value range. makeGroup builds the table for one
 * oscillator. addOscParams registers the tables in oscillator order, and OscParamIds::resolve
 * later uses the same table to find the registry indices, so the parameters must be registered
 * before they are resolved. The name functions supply the texts of the choice parameters, with the
 * position in each list being the stored value.
 */
#include "osc/OscParams.h"

#include "core/ParamGroup.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vtl {

std::string oscPrefix(int i)
{
    std::string p = "osc";
    // Index 2 gives 'C', so the prefix becomes "oscC_".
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
    // The order has to follow the BlendMode codes that the oscillator switches on, because a
    // choice is stored as its position here.
    static const char* const names[] = {"Off", "FM", "FM Exp", "FM Clamp", "PD", "AM", "RM", "Warp"};
    return (m >= 0 && m < 8) ? names[m] : "Off";
}

const char* blendSourceName(int s)
{
    // The order follows the source codes, with Noise at kBlendNoise and Self at kBlendSelf. The
    // array takes its length from the constant, so raising kNumLfos without adding names would
    // leave null pointers at the end.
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
    // These two arrays have no initialisers in the class, so without the fills an unresolved
    // object would hold indeterminate indices instead of -1.
    std::fill(std::begin(knobs), std::end(knobs), -1);
    std::fill(std::begin(modes), std::end(modes), -1);
}

namespace {

// Collects the first N names of a name function. N has to match the length of its table, since
// larger indices would add the fallback text as extra choices.
template <size_t N>
std::vector<std::string> names(const char* (*name)(int))
{
    std::vector<std::string> out;
    for (int i = 0; i < int(N); ++i)
        out.emplace_back(name(i));
    return out;
}

// The 67 parameters of oscillator i, in registration order.
ParamGroup<OscParamIds> makeGroup(int i)
{
    // Rows are registered in the order they are added below, so inserting or moving one shifts the
    // registry index of the rows after it, and of the later oscillators too if the count changes.
    std::vector<std::string> engines;
    for (int e = 0; e < kNumEngineTypes; ++e)
        engines.emplace_back(engineName(EngineType(e)));

    // Generic knob and mode defaults follow the default engine's description.
    const EngineDesc& desc = engineDesc(EngineType::Wavetable);

    constexpr ParamFlags voice{.perVoice = true};
    // The value itself runs from 0 to 1; the percent sign is only its unit text.
    const auto percent = [&](float def) { return floatSpec(0.0f, 1.0f, def, "%", 1.0f, voice); };
    using X = OscParamIds;
    ParamGroup<OscParamIds> g{oscPrefix(i), std::string("Osc ") + char('A' + i) + ' ', {}};
    auto& rows = g.rows;
    // Oscillator A alone starts switched on. The engine names are moved into their row, so the
    // local list must not be used after this.
    rows = {
        {"on", "On", paramSlot<&X::on>(), boolSpec(i == 0)},
        {"engine", "Engine", paramSlot<&X::engine>(), choiceSpec(std::move(engines), 0)},
        {"source", "Source", paramSlot<&X::source>(), intSpec(0, 4095, 0)},
        {"level", "Level", paramSlot<&X::level>(), percent(0.5f)},
        {"pan", "Pan", paramSlot<&X::pan>(), floatSpec(-1.0f, 1.0f, 0.0f, "", 1.0f, voice)},
        {"oct", "Octave", paramSlot<&X::oct>(), intSpec(-3, 3, 0, voice)},
        {"semi", "Semi", paramSlot<&X::semi>(), intSpec(-12, 12, 0, voice)},
        {"cent", "Cent", paramSlot<&X::cent>(), floatSpec(-100.0f, 100.0f, 0.0f, "ct", 1.0f, voice)},
        {"coarse", "Coarse", paramSlot<&X::coarse>(), floatSpec(-64.0f, 64.0f, 0.0f, "st", 1.0f, voice)},
        {"porta", "Porta", paramSlot<&X::porta>(), floatSpec(0.0f, 2.0f, 0.0f, "s", 0.3333333f, voice)},
        {"glide", "Glide", paramSlot<&X::glide>(), percent(0.5f)},
        {"phase", "Phase", paramSlot<&X::phase>(), floatSpec(0.0f, 360.0f, 0.0f, "deg", 1.0f, voice)},
        {"rand", "Rand", paramSlot<&X::rand>(), percent(0.0f)},
        {"f1", "F1 Send", paramSlot<&X::f1>(), percent(0.0f)},
        {"f2", "F2 Send", paramSlot<&X::f2>(), percent(0.0f)},
        {"sub", "Sub Level", paramSlot<&X::sub>(), percent(0.0f)},
        {"subOct", "Sub Octave", paramSlot<&X::subOct>(), intSpec(1, 3, 1)},
        {"subShape", "Sub Shape", paramSlot<&X::subShape>(), choiceSpec(names<4>(subShapeName), 0)},
        {"subDrive", "Sub Drive", paramSlot<&X::subDrive>(), percent(0.0f)},
        {"warp2", "Warp 2", paramSlot<&X::warp2>(), percent(0.0f)},
        {"warp2Mode", "Warp 2 Mode", paramSlot<&X::warp2Mode>(), intSpec(0, 63, 0)},
        {"low", "Low", paramSlot<&X::low>(), percent(0.0f)},
        {"high", "High", paramSlot<&X::high>(), percent(1.0f)},
    };
    // Three separate loops keep the four amounts together, then the four modes, then the four
    // sources: b1 to b4, b1Mode to b4Mode, b1Src to b4Src.
    for (int k = 0; k < kNumBlendSlots; ++k)
        rows.push_back({numbered("b", k + 1), numbered("B", k + 1), paramSlot<&X::blend>(k), percent(0.0f)});
    for (int k = 0; k < kNumBlendSlots; ++k)
        rows.push_back({numbered("b", k + 1) + "Mode", numbered("B", k + 1) + " Mode", paramSlot<&X::blendMode>(k),
                        choiceSpec(names<8>(blendModeName), 0)});
    // The default source is the next oscillator, wrapping at the end: A listens to B, and H, with
    // i = 7, gets (7 + 1) % 8 = 0, which is A. The four slots share that default.
    for (int k = 0; k < kNumBlendSlots; ++k)
        rows.push_back({numbered("b", k + 1) + "Src", numbered("B", k + 1) + " Source", paramSlot<&X::blendSource>(k),
                        choiceSpec(names<kNumBlendSources>(blendSourceName), (i + 1) % kNumOscillators)});
    rows.insert(
        rows.end(),
        {
            {"uniVoices", "Unison Voices", paramSlot<&X::uniVoices>(), intSpec(1, kMaxUnison, 1)},
            {"uniStack", "Unison Stack", paramSlot<&X::uniStack>(), choiceSpec(names<9>(stackName), 0)},
            {"uniRange", "Unison Range", paramSlot<&X::uniRange>(),
             floatSpec(5.0f, 4800.0f, 50.0f, "ct", 0.2000602f, voice)},
            {"uniDetune", "Unison Detune", paramSlot<&X::uniDetune>(), percent(0.25f)},
            {"uniBlend", "Unison Blend", paramSlot<&X::uniBlend>(), percent(0.5f)},
            {"uniWidth", "Unison Width", paramSlot<&X::uniWidth>(), floatSpec(-1.0f, 1.0f, 0.5f, "%", 1.0f, voice)},
            {"mute", "Mute", paramSlot<&X::mute>(), boolSpec(false)},
            {"solo", "Solo", paramSlot<&X::solo>(), boolSpec(false)},
        });
    for (int n = 0; n < kNumEngineKnobs; ++n) {
        const KnobDesc& k = desc.knobs[size_t(n)];
        // A knob position that the default engine leaves unnamed starts at 0. The clamp keeps a
        // described default inside the 0..1 range of the row.
        const float def = k.name.empty() ? 0.0f : std::clamp(k.toNorm(k.def), 0.0f, 1.0f);
        rows.push_back({numbered("k", n + 1), numbered("Knob ", n + 1), paramSlot<&X::knobs>(n),
                        floatSpec(0.0f, 1.0f, def, "%", 1.0f, voice)});
    }
    // The clamp keeps the engine's default mode within the 0..63 range declared for the row.
    for (int n = 0; n < kNumEngineModes; ++n)
        rows.push_back({numbered("m", n + 1), numbered("Mode ", n + 1), paramSlot<&X::modes>(n),
                        intSpec(0, 63, std::clamp(int(desc.modes[size_t(n)].def), 0, 63))});
    return g;
}

} // namespace

const ParamGroup<OscParamIds>& oscParamGroup(int i)
{
    return paramGroupOf<kNumOscillators, makeGroup>(i);
}

OscParamIds OscParamIds::resolve(const ParamTable& t, int i)
{
    // The range test has to come before oscParamGroup, which clamps its index: without it, i = 8
    // would return the ids of oscillator H instead of -1.
    if (i < 0 || i >= kNumOscillators)
        return {};
    return oscParamGroup(i).resolve(t);
}

} // namespace osc

void addOscParams(ParamTable& t)
{
    // Ascending order is what gives oscillator i the block of indices starting at 67 i.
    for (int i = 0; i < osc::kNumOscillators; ++i)
        osc::oscParamGroup(i).add(t);
}

} // namespace vtl
