#include "mod/EnvParams.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "mod/EnvTriggers.h"

#include <string>

namespace vtl::mod {

namespace {

constexpr const char* kSuffixes[EnvParamIndex::Count] = {
    "delay",  "attack", "hold", "decay",   "sustain", "release", "aCurve",
    "dCurve", "rCurve", "loop", "delayOn", "holdOn",  "trigger",
};

constexpr float kLongSkew = 0.30102998f; // 1 s at mid travel over 0..10 s
constexpr float kShortSkew = 0.2312314f; // 0.5 s at mid travel over 0.001..10 s

std::string envId(int i, int k)
{
    return "env" + std::to_string(i + 1) + "_" + kSuffixes[k];
}

bool valid(int index)
{
    return index >= 0;
}

void setStage(float* values, int flagIndex, int timeIndex, bool on)
{
    if (valid(flagIndex))
        values[flagIndex] = on ? 1.0f : 0.0f;
    if (valid(timeIndex))
        values[timeIndex] = on ? 0.1f : 0.0f;
}

} // namespace


EnvParamIndex envParamIndex(const ParamTable& t, int i)
{
    EnvParamIndex r;
    for (int k = 0; k < EnvParamIndex::Count; ++k)
        r.idx[size_t(k)] = t.find(envId(i, k));
    return r;
}

EnvParams envParamsFromValues(const float* values, const EnvParamIndex& x) noexcept
{
    EnvParams p;
    if (!valid(x[EnvParamIndex::Delay]) || values == nullptr)
        return p;
    auto val = [&](int k, float fallback) { return valid(x[k]) ? values[x[k]] : fallback; };
    p.delay = val(EnvParamIndex::Delay, p.delay);
    p.attack = val(EnvParamIndex::Attack, p.attack);
    p.hold = val(EnvParamIndex::Hold, p.hold);
    p.decay = val(EnvParamIndex::Decay, p.decay);
    p.sustain = clampSafe(val(EnvParamIndex::Sustain, p.sustain), 0.0f, 1.0f);
    p.release = val(EnvParamIndex::Release, p.release);
    p.aCurve = val(EnvParamIndex::ACurve, p.aCurve);
    p.dCurve = val(EnvParamIndex::DCurve, p.dCurve);
    p.rCurve = val(EnvParamIndex::RCurve, p.rCurve);
    auto flag = [&](int k, bool fallback) { return valid(x[k]) ? values[x[k]] >= 0.5f : fallback; };
    p.loop = flag(EnvParamIndex::Loop, p.loop);
    p.delayOn = flag(EnvParamIndex::DelayOn, p.delayOn);
    p.holdOn = flag(EnvParamIndex::HoldOn, p.holdOn);
    return p;
}

void envResetShape(const ParamTable& t, float* values, const EnvParamIndex& x)
{
    for (int k = 0; k < EnvParamIndex::Trigger; ++k) {
        const int i = x[k];
        if (valid(i) && i < t.size())
            values[i] = t.specs[size_t(i)].def;
    }
}

void envSetDelayStage(float* values, const EnvParamIndex& x, bool on)
{
    if (valid(x[EnvParamIndex::Delay]))
        setStage(values, x[EnvParamIndex::DelayOn], x[EnvParamIndex::Delay], on);
}

void envSetHoldStage(float* values, const EnvParamIndex& x, bool on)
{
    if (valid(x[EnvParamIndex::Delay]))
        setStage(values, x[EnvParamIndex::HoldOn], x[EnvParamIndex::Hold], on);
}

Json EnvPatchData::toJson() const
{
    Json j = Json::object();
    j["count"] = count;
    return j;
}

EnvPatchData EnvPatchData::fromJson(const Json& j)
{
    EnvPatchData d;
    const Json& c = j.get("count");
    if (c.isNumber() || c.isBool())
        d.count = roundClamp(c.num, 5, kNumEnvelopes);
    return d;
}

} // namespace vtl::mod

namespace vtl {

int addEnvParams(ParamTable& t)
{
    using namespace mod;
    int last = -1;
    for (int i = 0; i < kNumEnvelopes; ++i) {
        const std::string name = "Env " + std::to_string(i + 1) + " ";
        const bool host = i < 5;
        auto id = [i](int k) { return envId(i, k); };
        t.addFloat(id(EnvParamIndex::Delay), name + "Delay", 0.0f, 10.0f, 0.0f, "s", kLongSkew, host, true);
        t.addFloat(id(EnvParamIndex::Attack), name + "Attack", 0.001f, 10.0f, 0.005f, "s", kShortSkew, host, true);
        t.addFloat(id(EnvParamIndex::Hold), name + "Hold", 0.0f, 10.0f, 0.0f, "s", kLongSkew, host, true);
        t.addFloat(id(EnvParamIndex::Decay), name + "Decay", 0.001f, 10.0f, 0.2f, "s", kShortSkew, host, true);
        t.addFloat(id(EnvParamIndex::Sustain), name + "Sustain", 0.0f, 1.0f, 0.7f, "%", 1.0f, host, true);
        t.addFloat(id(EnvParamIndex::Release), name + "Release", 0.001f, 10.0f, 0.3f, "s", kShortSkew, host, true);
        t.addFloat(id(EnvParamIndex::ACurve), name + "Attack Curve", -1.0f, 1.0f, 0.0f, "", 1.0f, host, true);
        t.addFloat(id(EnvParamIndex::DCurve), name + "Decay Curve", -1.0f, 1.0f, 0.0f, "", 1.0f, host, true);
        t.addFloat(id(EnvParamIndex::RCurve), name + "Release Curve", -1.0f, 1.0f, 0.0f, "", 1.0f, host, true);
        t.addBool(id(EnvParamIndex::Loop), name + "Loop", false, host, true);
        t.addBool(id(EnvParamIndex::DelayOn), name + "Delay Stage", false, host, true);
        t.addBool(id(EnvParamIndex::HoldOn), name + "Hold Stage", false, host, true);
        last = t.addChoice(id(EnvParamIndex::Trigger), name + "Trigger", {"Transient", "MIDI", "Beat", "Bar"},
                           int(EnvTrigger::MIDI), host, true);
    }
    return last;
}

} // namespace vtl
