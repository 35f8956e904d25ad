/*
 * Builds the parameter groups for the macros and the voice settings and adds them to a ParamTable.
 * Each row ties an id, a display name and a value spec to the index-struct member that receives
 * the parameter's place in the table. Registration and lookup of the voice settings walk the same
 * cached group list, so their ids are written once. A table must have had addVoiceParams run on it
 * before voiceParamIndex can resolve against it.
 */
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

namespace {

// The voice settings in registration order: five groups, since "voice_",
// "master_" and "mpe_" interleave. No group has a name prefix or an instance.
std::vector<ParamGroup<VoiceParamIndex>> makeVoiceGroups()
{
    using X = VoiceParamIndex;
    // A row holds the id without its prefix: "voice_" and "mode" make voice_mode. The kind is
    // stored as a plain int, so it is set after the braces.
    const auto group = [](const char* idPrefix, VoiceGroup kind, std::vector<ParamRow<X>> rows) {
        ParamGroup<X> g{idPrefix, "", std::move(rows)};
        g.kind = int(kind);
        return g;
    };
    // Kept in the patch only; the host never sees these.
    constexpr ParamFlags hidden{.hostVisible = false};
    // Omni takes choice 0, so choice n is MIDI channel n. That is one above NoteEvent::channel,
    // which counts from 0: choice 10 matches channel 9 there.
    std::vector<std::string> channels{"Omni"};
    for (int ch = 1; ch <= 16; ++ch)
        channels.push_back("Channel " + std::to_string(ch));

    std::vector<ParamGroup<X>> groups;
    groups.push_back(
        group("voice_", VoiceGroup::Voice,
              {
                  {"mode", "Voice Mode", paramSlot<&X::mode>(), choiceSpec({"Poly", "Mono", "Legato"}, 0)},
                  {"count", "Voices", paramSlot<&X::count>(), intSpec(1, 32, 8)},
                  {"porta", "Portamento", paramSlot<&X::porta>(), floatSpec(0.0f, 1.0f, 0.0f, "%", 1.0f)},
                  {"glide", "Glide", paramSlot<&X::glide>(), floatSpec(0.0f, 1.0f, 0.5f, "%", 1.0f)},
                  {"always", "Porta Always", paramSlot<&X::always>(), boolSpec(true)},
                  {"scaled", "Porta Scaled", paramSlot<&X::scaled>(), boolSpec(false)},
                  {"velCurve", "Velocity Curve", paramSlot<&X::velCurve>(), floatSpec(0.0f, 1.0f, 0.5f, "%", 1.0f)},
                  {"globalVel", "Global Velocity", paramSlot<&X::globalVel>(), boolSpec(false)},
              }));
    // Skew ln 0.5 / ln(58/82) puts -12 dB at the middle of the travel.
    groups.push_back(
        group("master_", VoiceGroup::Output,
              {{"gain", "Output", paramSlot<&X::masterGain>(), floatSpec(-70.0f, 12.0f, 0.0f, "dB", 2.0017173f)}}));
    groups.push_back(group("voice_", VoiceGroup::Voice,
                           {{"bendRange", "Pitch Bend Range", paramSlot<&X::bendRange>(), intSpec(0, 24, 2)}}));
    // Both bend ranges use the row id "bendRange"; the group prefix keeps the ids apart, and each
    // fills its own member.
    groups.push_back(group("mpe_", VoiceGroup::Mpe,
                           {
                               {"on", "MPE", paramSlot<&X::mpeOn>(), boolSpec(false)},
                               {"bendRange", "MPE Bend Range", paramSlot<&X::mpeBendRange>(), intSpec(1, 96, 48)},
                           }));
    // Merging these rows into an earlier "voice_" group would register them ahead of the output
    // and MPE settings. The channel names are moved out here, so nothing later may read them.
    groups.push_back(group(
        "voice_", VoiceGroup::Voice,
        {
            {"tuning", "Tuning A4", paramSlot<&X::tuning>(), floatSpec(415.0f, 466.0f, 440.0f, "Hz", 1.0f)},
            {"velResponse", "Velocity Response", paramSlot<&X::velResponse>(),
             choiceSpec({"Soft", "Linear", "Hard", "Fixed"}, 1, hidden)},
            {"ceiling", "Voice Ceiling", paramSlot<&X::ceiling>(), intSpec(8, 1024, 96, hidden)},
            {"midiChannel", "MIDI Channel", paramSlot<&X::midiChannel>(), choiceSpec(std::move(channels), 0, hidden)},
        }));
    return groups;
}

} // namespace

const std::vector<ParamGroup<VoiceParamIndex>>& voiceParamGroups()
{
    // Built on the first call, which allocates; later calls return the same object, so references
    // to it stay valid until program exit.
    static const std::vector<ParamGroup<VoiceParamIndex>> groups = makeVoiceGroups();
    return groups;
}

VoiceParamIndex voiceParamIndex(const ParamTable& table)
{
    VoiceParamIndex x;
    // Each group fills just the members its own rows name, so x is complete only after the last
    // group.
    for (const ParamGroup<VoiceParamIndex>& g : voiceParamGroups())
        g.resolveInto(table, x);
    return x;
}

// A new setting needs a row in makeVoiceGroups and a member in VoiceParamIndex; this loop and the
// lookup then pick it up unchanged.
void addVoiceParams(ParamTable& t)
{
    for (const ParamGroup<VoiceParamIndex>& g : voiceParamGroups())
        g.add(t);
}

} // namespace vtl
