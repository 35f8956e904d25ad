#include "core/MacroVoiceParams.h"

#include "core/Counts.h"
#include "core/ParamGroup.h"
#include "core/Params.h"

#include <string>
#include <vector>

namespace vtl {

namespace {

// Macro i (0-based): its id and name are all prefix.
ParamGroup<MacroIndex> makeMacroGroup(int i)
{
    return {"macro" + std::to_string(i + 1),
            "Macro " + std::to_string(i + 1),
            {{"", "", paramSlot<&MacroIndex::value>(), floatSpec(0.0f, 1.0f, 0.0f, "%", 1.0f)}}};
}

} // namespace

const ParamGroup<MacroIndex>& macroParamGroup(int i)
{
    return paramGroupOf<kNumMacros, makeMacroGroup>(i);
}

void addMacroParams(ParamTable& t)
{
    for (int i = 0; i < kNumMacros; ++i)
        macroParamGroup(i).add(t);
}

void addVoiceParams(ParamTable& t)
{
    const auto group = [&](VoiceGroup g) { t.beginInstance(-1, "", "", int(g)); };
    group(VoiceGroup::Voice);
    t.addChoice("voice_mode", "Voice Mode", {"Poly", "Mono", "Legato"}, 0);
    t.addInt("voice_count", "Voices", 1, 32, 8);
    t.addFloat("voice_porta", "Portamento", 0.0f, 1.0f, 0.0f, "%", 1.0f);
    t.addFloat("voice_glide", "Glide", 0.0f, 1.0f, 0.5f, "%", 1.0f);
    t.addBool("voice_always", "Porta Always", true);
    t.addBool("voice_scaled", "Porta Scaled", false);
    t.addFloat("voice_velCurve", "Velocity Curve", 0.0f, 1.0f, 0.5f, "%", 1.0f);
    t.addBool("voice_globalVel", "Global Velocity", false);

    // Skew ln 0.5 / ln(58/82) puts -12 dB at the middle of the travel.
    ParamSpec gain;
    gain.id = "master_gain";
    gain.name = "Output";
    gain.min = -70.0f;
    gain.max = 12.0f;
    gain.def = 0.0f;
    gain.skew = 2.0017173f;
    gain.unit = "dB";
    group(VoiceGroup::Output);
    t.add(std::move(gain));

    group(VoiceGroup::Voice);
    t.addInt("voice_bendRange", "Pitch Bend Range", 0, 24, 2);
    group(VoiceGroup::Mpe);
    t.addBool("mpe_on", "MPE", false);
    t.addInt("mpe_bendRange", "MPE Bend Range", 1, 96, 48);
    group(VoiceGroup::Voice);
    t.addFloat("voice_tuning", "Tuning A4", 415.0f, 466.0f, 440.0f, "Hz", 1.0f);

    // Kept in the patch only; the host never sees these.
    constexpr ParamFlags hidden{.hostVisible = false};
    t.addChoice("voice_velResponse", "Velocity Response", {"Soft", "Linear", "Hard", "Fixed"}, 1, hidden);
    t.addInt("voice_ceiling", "Voice Ceiling", 8, 1024, 96, hidden);
    std::vector<std::string> channels{"Omni"};
    for (int ch = 1; ch <= 16; ++ch)
        channels.push_back("Channel " + std::to_string(ch));
    t.addChoice("voice_midiChannel", "MIDI Channel", std::move(channels), 0, hidden);
    t.endInstance();
}

} // namespace vtl
