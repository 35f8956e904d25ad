/*
 * Builds the parameter tables of the two voice filters and their routing choice, then turns a
 * vector of registry values into the clamped settings one voice's filter runs with. The same table
 * both registers the ids and looks them up, so the two sides cannot drift apart. addFilterParams
 * has to fill the registry first; ParamIndex::resolve then gives the indices, and makeParams reads
 * the values through them for one note, envelope and velocity. Cutoff is the one setting that
 * mixes several parameters, and trackedCutoff works it out.
 */
#include "mod/FilterParams.h"

#include "core/Numeric.h"
#include "core/ParamGroup.h"
#include "core/Params.h"
#include "mod/FilterTypes.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vtl::filter {

namespace {

// ln 0.5 / ln((632.456 - 20) / 19980): the geometric middle of 20..20000 Hz
// sits at the middle of the control's travel.
constexpr float kCutSkew = 0.19889426f;

struct RoutingIndex {
    int32_t routing = -1;
};

// "filt_routing", shared by both filters: a group of one row, no prefixes.
ParamGroup<RoutingIndex> makeRoutingGroup()
{
    return {"",
            "",
            {{"filt_routing", "Filter Routing", paramSlot<&RoutingIndex::routing>(),
              choiceSpec({"Series", "Parallel"}, 0)}}};
}

const ParamGroup<RoutingIndex>& routingGroup()
{
    // Built on first use and then shared, so registering and resolving work on one table.
    static const ParamGroup<RoutingIndex> group = makeRoutingGroup();
    return group;
}

// The 14 parameters of filter `filter` (0 or 1), in registration order.
ParamGroup<ParamIndex> makeGroup(int filter)
{
    // The choice position is the type number: names are taken in typeInfo order, and makeParams
    // relies on that when it rounds the value back to a type.
    std::vector<std::string> types;
    for (int i = 0; i < numTypes(); ++i)
        types.emplace_back(typeInfo(i).name);
    std::vector<std::string> shapes;
    for (int i = 0; i <= int(PostDrive::Fuzz); ++i)
        shapes.emplace_back(postDriveName(PostDrive(i)));

    constexpr ParamFlags voice{.perVoice = true};
    // Stored as 0..1 although the unit is a percent sign. The perVoice flag goes to the continuous
    // parameters but not to the choices and switches.
    const auto percent = [&](float def) { return floatSpec(0.0f, 1.0f, def, "%", 1.0f, voice); };
    return {
        paramPrefix(filter),
        "Filter " + std::to_string(filter + 1) + " ",
        {
            {"type", "Type", paramSlot<&ParamIndex::type>(), choiceSpec(std::move(types), 0)},
            {"cut", "Cut", paramSlot<&ParamIndex::cut>(), floatSpec(20.0f, 20000.0f, 20000.0f, "Hz", kCutSkew, voice)},
            {"res", "Res", paramSlot<&ParamIndex::res>(), percent(0.0f)},
            {"drive", "Drive", paramSlot<&ParamIndex::drive>(), percent(0.0f)},
            {"env", "Env", paramSlot<&ParamIndex::env>(), floatSpec(-1.0f, 1.0f, 0.0f, "%", 1.0f, voice)},
            {"spread", "Spread", paramSlot<&ParamIndex::spread>(), percent(0.0f)},
            {"poles", "Poles", paramSlot<&ParamIndex::poles>(), choiceSpec({"6 dB", "12 dB", "18 dB", "24 dB"}, 3)},
            {"mix", "Mix", paramSlot<&ParamIndex::mix>(), percent(1.0f)},
            {"postDrive", "Post Drive", paramSlot<&ParamIndex::postDrive>(), percent(0.0f)},
            {"driveType", "Drive Type", paramSlot<&ParamIndex::driveType>(), choiceSpec(std::move(shapes), 0)},
            {"vel", "Vel", paramSlot<&ParamIndex::vel>(), percent(0.0f)},
            {"track", "Track", paramSlot<&ParamIndex::track>(), percent(0.0f)},
            {"sendSub", "Sub Send", paramSlot<&ParamIndex::sendSub>(), boolSpec(false)},
            {"sendNoise", "Noise Send", paramSlot<&ParamIndex::sendNoise>(), boolSpec(false)},
        }};
}

} // namespace

const ParamGroup<ParamIndex>& paramGroup(int filter)
{
    return paramGroupOf<kNumFilters, makeGroup>(filter == 0 ? 0 : 1);
}

} // namespace vtl::filter

namespace vtl {

void addFilterParams(ParamTable& table)
{
    for (int f = 0; f < kNumFilters; ++f)
        filter::paramGroup(f).add(table);
    filter::routingGroup().add(table);
}

} // namespace vtl

namespace vtl::filter {

const char* paramPrefix(int filter)
{
    return filter == 0 ? "f1_" : "f2_";
}

ParamIndex ParamIndex::resolve(const ParamTable& table, int filter)
{
    return paramGroup(filter).resolve(table);
}

int routingParam(const ParamTable& table)
{
    return routingGroup().resolve(table).routing;
}

float trackedCutoff(float cut, float track, float note, float env, float envAmount, float vel, float velAmount)
{
    // At track 0.2, note 72 gives 12 * 1 / 12 = 1 octave, so a 1000 Hz cutoff becomes 2000 Hz; a
    // negative track counts as 0.
    const float octaves =
        vel * velAmount * 4.0f + env * envAmount * 10.0f + (note - 60.0f) * (std::max(track, 0.0f) / 0.2f) / 12.0f;
    // The floor of 1 Hz keeps a zero or negative cut from cancelling the modulation: cut 0 lifted
    // by 10 octaves gives 1024 Hz.
    const float hz = std::max(cut, 1.0f) * std::exp2(octaves);
    return clampOr(hz, 20.0f, 20000.0f, 20000.0f);
}

Params makeParams(const ParamIndex& index, const float* values, float note, float env, float vel)
{
    // A parameter missing from the registry (index -1) reads its registered default.
    const auto v = [values](int i, float fallback) { return i >= 0 ? values[i] : fallback; };
    Params p;
    p.type = roundClamp(v(index.type, 0.0f), 0, numTypes() - 1);
    p.cutoffHz = trackedCutoff(v(index.cut, 20000.0f), v(index.track, 0.0f), note, env, v(index.env, 0.0f), vel,
                               v(index.vel, 0.0f));
    p.res = clampOr(v(index.res, 0.0f), 0.0f, 1.0f, 0.0f);
    p.drive = clampOr(v(index.drive, 0.0f), 0.0f, 1.0f, 0.0f);
    p.spread = clampOr(v(index.spread, 0.0f), 0.0f, 1.0f, 0.0f);
    // The choice 0..3 becomes 1 to 4 poles at 6 dB per octave each, so the default 3 is 24 dB.
    p.poles = roundClamp(v(index.poles, 3.0f), 0, 3) + 1;
    p.postDrive = clampOr(v(index.postDrive, 0.0f), 0.0f, 1.0f, 0.0f);
    p.driveType = roundClamp(v(index.driveType, 0.0f), 0, 5);
    p.mix = clampOr(v(index.mix, 1.0f), 0.0f, 1.0f, 1.0f);
    // Equal temperament around note 69 at 440 Hz; note 57 gives 220 Hz.
    p.noteHz = 440.0f * std::exp2((note - 69.0f) / 12.0f);
    p.oversample = 1;
    return p;
}

} // namespace vtl::filter
