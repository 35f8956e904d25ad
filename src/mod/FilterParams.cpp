#include "mod/FilterParams.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "mod/FilterTypes.h"

#include <cmath>
#include <string>
#include <vector>

namespace vtl {

namespace {

// ln 0.5 / ln((632.456 - 20) / 19980): the geometric middle of 20..20000 Hz
// sits at the middle of the control's travel.
constexpr float kCutSkew = 0.19889426f;

void addOneFilter(ParamTable& t, int filter)
{
    const std::string id = filter::paramPrefix(filter);
    const std::string name = "Filter " + std::to_string(filter + 1) + " ";

    std::vector<std::string> types;
    for (int i = 0; i < filter::numTypes(); ++i)
        types.emplace_back(filter::typeInfo(i).name);
    std::vector<std::string> shapes;
    for (int i = 0; i <= int(filter::PostDrive::Fuzz); ++i)
        shapes.emplace_back(filter::postDriveName(filter::PostDrive(i)));

    t.addChoice(id + "type", name + "Type", std::move(types), 0, true, false);
    t.addFloat(id + "cut", name + "Cut", 20.0f, 20000.0f, 20000.0f, "Hz", kCutSkew, true, true);
    t.addFloat(id + "res", name + "Res", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addFloat(id + "drive", name + "Drive", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addFloat(id + "env", name + "Env", -1.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addFloat(id + "spread", name + "Spread", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addChoice(id + "poles", name + "Poles", {"6 dB", "12 dB", "18 dB", "24 dB"}, 3, true, false);
    t.addFloat(id + "mix", name + "Mix", 0.0f, 1.0f, 1.0f, "%", 1.0f, true, true);
    t.addFloat(id + "postDrive", name + "Post Drive", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addChoice(id + "driveType", name + "Drive Type", std::move(shapes), 0, true, false);
    t.addFloat(id + "vel", name + "Vel", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addFloat(id + "track", name + "Track", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    t.addBool(id + "sendSub", name + "Sub Send", false, true, false);
    t.addBool(id + "sendNoise", name + "Noise Send", false, true, false);
}

} // namespace

void addFilterParams(ParamTable& table)
{
    addOneFilter(table, 0);
    addOneFilter(table, 1);
    table.addChoice("filt_routing", "Filter Routing", {"Series", "Parallel"}, 0, true, false);
}

} // namespace vtl

namespace vtl::filter {

const char* paramPrefix(int filter)
{
    return filter == 0 ? "f1_" : "f2_";
}

ParamIndex ParamIndex::resolve(const ParamTable& table, int filter)
{
    const std::string p = paramPrefix(filter);
    ParamIndex ix;
    ix.type = table.at(p + "type");
    ix.cut = table.at(p + "cut");
    ix.res = table.at(p + "res");
    ix.drive = table.at(p + "drive");
    ix.env = table.at(p + "env");
    ix.spread = table.at(p + "spread");
    ix.poles = table.at(p + "poles");
    ix.mix = table.at(p + "mix");
    ix.postDrive = table.at(p + "postDrive");
    ix.driveType = table.at(p + "driveType");
    ix.vel = table.at(p + "vel");
    ix.track = table.at(p + "track");
    ix.sendSub = table.at(p + "sendSub");
    ix.sendNoise = table.at(p + "sendNoise");
    return ix;
}

int routingParam(const ParamTable& table)
{
    return table.at("filt_routing");
}

float trackedCutoff(float cut, float track, float note, float env, float envAmount, float vel, float velAmount)
{
    const float octaves =
        vel * velAmount * 4.0f + env * envAmount * 10.0f + (note - 60.0f) * (std::max(track, 0.0f) / 0.2f) / 12.0f;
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
    p.poles = roundClamp(v(index.poles, 3.0f), 0, 3) + 1;
    p.postDrive = clampOr(v(index.postDrive, 0.0f), 0.0f, 1.0f, 0.0f);
    p.driveType = roundClamp(v(index.driveType, 0.0f), 0, 5);
    p.mix = clampOr(v(index.mix, 1.0f), 0.0f, 1.0f, 1.0f);
    p.noteHz = 440.0f * std::exp2((note - 69.0f) / 12.0f);
    p.oversample = 1;
    return p;
}

} // namespace vtl::filter
