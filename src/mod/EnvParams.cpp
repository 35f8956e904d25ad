/*
 * Builds the parameter group of each envelope and translates between the flat value vector and
 * EnvParams. The path runs from addEnvParams, which registers the groups in a table, through
 * envParamIndex, which finds where one envelope's ids landed, to envParamsFromValues, which reads
 * the vector at those positions. Registration has to come first, because resolving looks the ids
 * up in the table. The editing helpers write to the same kind of vector through the same indices,
 * and a negative index means that the parameter is absent and is skipped.
 */
#include "mod/EnvParams.h"

#include "core/Numeric.h"
#include "core/ParamGroup.h"
#include "core/Params.h"
#include "mod/EnvTriggers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vtl::mod {

namespace {

// Both skews are ln 0.5 divided by the log of the target's share of the range: 1/10 here,
// 0.499/9.999 for the short one. A changed range limit needs a new skew to keep the same middle.
constexpr float kLongSkew = 0.30102998f; // 1 s at mid travel over 0..10 s
constexpr float kShortSkew = 0.2312314f; // 0.5 s at mid travel over 0.001..10 s

// The 13 parameters of envelope i (0-based), in registration order. The
// first five envelopes are host visible.
ParamGroup<EnvParamIndex> makeEnvGroup(int i)
{
    const ParamFlags flags{.hostVisible = i < 5, .perVoice = true};
    // The skew belongs to the minimum: times that may be 0 take the long one, times starting at 1
    // ms the short one.
    const auto time = [&](float min, float def, float skew) { return floatSpec(min, 10.0f, def, "s", skew, flags); };
    const auto curve = floatSpec(-1.0f, 1.0f, 0.0f, "", 1.0f, flags);
    const auto slot = [](int k) { return paramSlot<&EnvParamIndex::idx>(k); };
    using X = EnvParamIndex;
    // Ids and labels count from 1, so i = 0 yields "env1_" and "Env 1 ".
    return {"env" + std::to_string(i + 1) + "_",
            "Env " + std::to_string(i + 1) + " ",
            {
                {"delay", "Delay", slot(X::Delay), time(0.0f, 0.0f, kLongSkew)},
                {"attack", "Attack", slot(X::Attack), time(0.001f, 0.005f, kShortSkew)},
                {"hold", "Hold", slot(X::Hold), time(0.0f, 0.0f, kLongSkew)},
                {"decay", "Decay", slot(X::Decay), time(0.001f, 0.2f, kShortSkew)},
                {"sustain", "Sustain", slot(X::Sustain), floatSpec(0.0f, 1.0f, 0.7f, "%", 1.0f, flags)},
                {"release", "Release", slot(X::Release), time(0.001f, 0.3f, kShortSkew)},
                {"aCurve", "Attack Curve", slot(X::ACurve), curve},
                {"dCurve", "Decay Curve", slot(X::DCurve), curve},
                {"rCurve", "Release Curve", slot(X::RCurve), curve},
                {"loop", "Loop", slot(X::Loop), boolSpec(false, flags)},
                {"delayOn", "Delay Stage", slot(X::DelayOn), boolSpec(false, flags)},
                {"holdOn", "Hold Stage", slot(X::HoldOn), boolSpec(false, flags)},
                {"trigger", "Trigger", slot(X::Trigger),
                 choiceSpec({"Transient", "MIDI", "Beat", "Bar"}, int(EnvTrigger::MIDI), flags)},
            }};
}

// Tests only for the -1 of an absent id; the vector must still be as long as the table that the
// index was resolved from.
bool hasEnvSlot(int index)
{
    return index >= 0;
}

// Switching on writes 0.1 s over whatever time was there, so a stage whose default time is 0 gets
// a real length; switching off zeroes the time as well.
void setStage(float* values, int flagIndex, int timeIndex, bool on)
{
    if (hasEnvSlot(flagIndex))
        values[flagIndex] = on ? 1.0f : 0.0f;
    if (hasEnvSlot(timeIndex))
        values[timeIndex] = on ? 0.1f : 0.0f;
}

} // namespace


const ParamGroup<EnvParamIndex>& envParamGroup(int i)
{
    return paramGroupOf<kNumEnvelopes, makeEnvGroup>(i);
}

EnvParamIndex envParamIndex(const ParamTable& t, int i)
{
    // The group lookup clamps its argument, so without this test i = 32 would return the indices
    // of envelope 31.
    if (i < 0 || i >= kNumEnvelopes)
        return {};
    return envParamGroup(i).resolve(t);
}

EnvParams envParamsFromValues(const float* values, const EnvParamIndex& x) noexcept
{
    EnvParams p;
    envParamsFromValues(values, x, p);
    return p;
}

void envParamsFromValues(const float* values, const EnvParamIndex& x, EnvParams& p) noexcept
{
    // Starting from defaults gives absent slots a defined value and keeps nothing from an earlier
    // use of p.
    p = EnvParams{};
    // The Delay slot stands for the whole envelope: without it the defaults are returned.
    if (!hasEnvSlot(x[EnvParamIndex::Delay]) || values == nullptr)
        return;
    auto val = [&](int k, float fallback) { return hasEnvSlot(x[k]) ? values[x[k]] : fallback; };
    p.delay = val(EnvParamIndex::Delay, p.delay);
    p.attack = val(EnvParamIndex::Attack, p.attack);
    p.hold = val(EnvParamIndex::Hold, p.hold);
    p.decay = val(EnvParamIndex::Decay, p.decay);
    // Sustain is the one value limited here; times and curves pass through as stored, and Envelope
    // sanitizes them where it uses them.
    p.sustain = clampSafe(val(EnvParamIndex::Sustain, p.sustain), 0.0f, 1.0f);
    p.release = val(EnvParamIndex::Release, p.release);
    p.aCurve = val(EnvParamIndex::ACurve, p.aCurve);
    p.dCurve = val(EnvParamIndex::DCurve, p.dCurve);
    p.rCurve = val(EnvParamIndex::RCurve, p.rCurve);
    // Switches are stored as floats and count as on from 0.5 upwards.
    auto flag = [&](int k, bool fallback) { return hasEnvSlot(x[k]) ? values[x[k]] >= 0.5f : fallback; };
    p.loop = flag(EnvParamIndex::Loop, p.loop);
    p.delayOn = flag(EnvParamIndex::DelayOn, p.delayOn);
    p.holdOn = flag(EnvParamIndex::HoldOn, p.holdOn);
}

void envResetShape(const ParamTable& t, float* values, const EnvParamIndex& x)
{
    // Trigger is the last entry, so stopping before it resets the shape and the stage switches but
    // keeps the chosen trigger.
    for (int k = 0; k < EnvParamIndex::Trigger; ++k) {
        const int i = x[k];
        if (hasEnvSlot(i) && i < t.size())
            values[i] = t.specs[size_t(i)].def;
    }
}

void envSetDelayStage(float* values, const EnvParamIndex& x, bool on)
{
    if (hasEnvSlot(x[EnvParamIndex::Delay]))
        setStage(values, x[EnvParamIndex::DelayOn], x[EnvParamIndex::Delay], on);
}

void envSetHoldStage(float* values, const EnvParamIndex& x, bool on)
{
    if (hasEnvSlot(x[EnvParamIndex::Delay]))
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
    // A count of another type leaves the default of 5; numbers are held to the valid range, so 2
    // becomes 5 and 40 becomes 32.
    if (c.isNumber() || c.isBool())
        d.count = roundClamp(c.num, 5, kNumEnvelopes);
    return d;
}

} // namespace vtl::mod

namespace vtl {

int addEnvParams(ParamTable& t)
{
    int last = -1;
    for (int i = 0; i < mod::kNumEnvelopes; ++i)
        last = mod::envParamGroup(i).add(t);
    return last;
}

} // namespace vtl
