/*
 * Describes the LFO parameters to the parameter table and turns a flat vector of their values into
 * the settings one LFO runs on. addLfoParams registers a group per LFO and then the shared clock
 * group; lfoParamIndex resolves those same groups to table indices, so registration has to come
 * first. lfoParamsFromValues and the behaviour-bit pair reach the value vector only through such
 * an index set, where -1 marks a missing slot. Note divisions are turned into Hz from the host's
 * tempo and time signature.
 */
#include "mod/LfoParams.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/ParamGroup.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>

namespace vtl::mod {

namespace {

struct Division {
    const char* name;
    double quarters; // cycle length; for bar divisions, the number of bars
    bool bars;
};

// The position in this table is the value of the "div" and "globalDiv" choices, so reordering
// changes what stored values mean; 7 is "1/4". Each of the kNumLfoDivisions entries needs a name
// and a positive length, because divChoices builds strings from the names and
// lfoDivCyclesPerQuarter divides by the length.
constexpr Division kDivisions[kNumLfoDivisions] = {
    {"32 bar", 32.0, true},     {"16 bar", 16.0, true},     {"8 bar", 8.0, true},        {"4 bar", 4.0, true},
    {"2 bar", 2.0, true},       {"1 bar", 1.0, true},       {"1/2", 2.0, false},         {"1/4", 1.0, false},
    {"1/8", 0.5, false},        {"1/16", 0.25, false},      {"1/32", 0.125, false},      {"1/64", 0.0625, false},
    {"1/128", 0.03125, false},  {"1/256", 0.015625, false}, {"1/4.", 1.5, false},        {"1/8.", 0.75, false},
    {"1/4T", 2.0 / 3.0, false}, {"1/8T", 1.0 / 3.0, false}, {"1/16T", 1.0 / 6.0, false},
};

// Solves ((2 - 0.01) / (40 - 0.01)) ^ skew = 0.5, so a new range or centre needs a new value.
constexpr float kRateSkew = 0.23101096f; // 2 Hz at mid travel over 0.01..40 Hz

std::vector<std::string> divChoices()
{
    std::vector<std::string> names;
    for (const Division& d : kDivisions)
        names.emplace_back(d.name);
    return names;
}

const std::vector<std::string>& shapeChoices()
{
    // The position here is the shape number. Adding a name means raising the upper bound of 10 in
    // lfoParamsFromValues and in LfoPattern::fromJson too, or the new shape is clamped to the last
    // old one.
    static const std::vector<std::string> names = {"Sine", "Tri",   "Saw",  "Saw Down", "Square", "S&H",
                                                   "Rand", "Drawn", "Path", "Lorenz",   "Rossler"};
    return names;
}

// The 19 parameters of LFO i (0-based), in registration order.
ParamGroup<LfoParamIndex> makeLfoGroup(int i)
{
    constexpr ParamFlags voice{.perVoice = true};
    const auto slot = [](int k) { return paramSlot<&LfoParamIndex::idx>(k); };
    const auto flag = [&](bool def) { return boolSpec(def, voice); };
    const auto seconds = floatSpec(0.0f, 2.0f, 0.0f, "s", 1.0f, voice);
    const auto percent = floatSpec(0.0f, 1.0f, 0.0f, "%", 1.0f, voice);
    using X = LfoParamIndex;
    // Ids and display names use the one-based number: i = 0 gives the prefix "lfo1_".
    return {"lfo" + std::to_string(i + 1) + "_",
            "LFO " + std::to_string(i + 1) + " ",
            {
                {"rate", "Rate", slot(X::Rate), floatSpec(0.01f, 40.0f, 2.0f, "Hz", kRateSkew, voice)},
                {"sync", "BPM", slot(X::Sync), flag(false)},
                {"div", "Note", slot(X::Div), choiceSpec(divChoices(), 7, voice)},
                {"shape", "Shape", slot(X::Shape), choiceSpec(shapeChoices(), 0, voice)},
                {"phase", "Phase", slot(X::Phase), floatSpec(0.0f, 360.0f, 0.0f, "deg", 1.0f, voice)},
                {"depth", "Depth", slot(X::Depth), floatSpec(-1.0f, 1.0f, 1.0f, "%", 1.0f, voice)},
                {"mode", "Mode", slot(X::Mode), choiceSpec({"Free", "Retrig", "Env"}, 0, voice)},
                {"loop", "Loop", slot(X::Loop), flag(false)},
                {"mono", "Mono", slot(X::Mono), flag(false)},
                {"host", "Host", slot(X::Host), flag(true)},
                {"reseed", "Reseed", slot(X::Reseed), flag(false)},
                {"dir", "Direction", slot(X::Dir), choiceSpec({"Fwd", "Rev", "Ping"}, 0, voice)},
                {"trip", "Trip", slot(X::Trip), flag(false)},
                {"dot", "Dot", slot(X::Dot), flag(false)},
                {"uni", "Uni", slot(X::Uni), flag(false)},
                {"rise", "Rise", slot(X::Rise), seconds},
                {"delay", "Delay", slot(X::Delay), seconds},
                {"smooth", "Smooth", slot(X::Smooth), percent},
                {"swing", "Swing", slot(X::Swing), percent},
            }};
}

// The three clock parameters all LFOs share ("lfo_globalClock", ...).
ParamGroup<LfoParamIndex> makeGlobalGroup()
{
    const auto slot = [](int k) { return paramSlot<&LfoParamIndex::idx>(k); };
    using X = LfoParamIndex;
    return {
        "lfo_",
        "LFO ",
        {
            {"globalClock", "Global Clock", slot(X::GlobalClock), choiceSpec({"Off", "Global BPM", "Global Hz"}, 0)},
            {"globalRate", "Global Rate", slot(X::GlobalRate), floatSpec(0.01f, 40.0f, 2.0f, "Hz", kRateSkew)},
            {"globalDiv", "Global Note", slot(X::GlobalDiv), choiceSpec(divChoices(), 7)},
        }};
}

// Must be checked before indexing the value vector, since a missing slot is -1 and would read in
// front of it.
bool hasLfoSlot(int index)
{
    return index >= 0;
}

} // namespace


const ParamGroup<LfoParamIndex>& lfoParamGroup(int i)
{
    return paramGroupOf<kNumLfos, makeLfoGroup>(i);
}

const ParamGroup<LfoParamIndex>& lfoGlobalParamGroup()
{
    static const ParamGroup<LfoParamIndex> group = makeGlobalGroup();
    return group;
}

LfoParamIndex lfoParamIndex(const ParamTable& t, int i)
{
    LfoParamIndex r;
    // lfoParamGroup clamps i, so without this test i = 12 would resolve to the parameters of the
    // last LFO instead of staying at -1.
    if (i >= 0 && i < kNumLfos)
        lfoParamGroup(i).resolveInto(t, r);
    lfoGlobalParamGroup().resolveInto(t, r);
    return r;
}

std::string lfoDivName(int index)
{
    return kDivisions[std::clamp(index, 0, kNumLfoDivisions - 1)].name;
}

// Works out the cycle length in quarter notes, then inverts it. A bar is numerator * 4 /
// denominator quarters: "1 bar" in 6/8 is 6 * 4 / 8 = 3 quarters, giving 1/3 cycle per quarter.
// Triplet and dotted together cancel out, as 2/3 * 1.5 = 1. Raising the signature to at least 1/1
// keeps the length above zero.
double lfoDivCyclesPerQuarter(int division, bool triplet, bool dotted, int numerator, int denominator) noexcept
{
    const Division& d = kDivisions[std::clamp(division, 0, kNumLfoDivisions - 1)];
    double q = d.quarters;
    if (d.bars)
        q *= double(std::max(numerator, 1)) * 4.0 / double(std::max(denominator, 1));
    if (triplet)
        q *= 2.0 / 3.0;
    if (dotted)
        q *= 1.5;
    return 1.0 / q;
}

LfoParams lfoParamsFromValues(const float* values, const LfoParamIndex& x, const HostTime& host) noexcept
{
    LfoParams p;
    // The Rate slot stands for the whole LFO: an index set resolved for an LFO number out of range
    // still has its clock slots, but gets the default settings here.
    if (!hasLfoSlot(x[LfoParamIndex::Rate]) || values == nullptr)
        return p;
    auto val = [&](int k, float fallback) { return hasLfoSlot(x[k]) ? values[x[k]] : fallback; };
    auto flag = [&](int k) { return hasLfoSlot(x[k]) && values[x[k]] >= 0.5f; };
    auto nearest = [&](int k, int lo, int hi, int fallback) {
        return hasLfoSlot(x[k]) ? roundClamp(values[x[k]], lo, hi) : fallback;
    };

    // The bounds are one wider than the choices 0..2 on both sides, so an out-of-range value such
    // as 7 becomes 3 and falls through to the LFO's own clock rather than turning into "Global
    // Hz".
    const int clock = nearest(LfoParamIndex::GlobalClock, -1, 3, 0);
    int division = -1;
    // The shared clock overrides the LFO's own Sync, Div and Rate. Clearing sync in this branch
    // also skips the tempo conversion below, which would overwrite the rate.
    if (clock == 2 && hasLfoSlot(x[LfoParamIndex::GlobalRate])) {
        p.rate = std::max(val(LfoParamIndex::GlobalRate, 0.0f), 0.0f);
        p.sync = false;
    } else if (clock == 1 && hasLfoSlot(x[LfoParamIndex::GlobalDiv])) {
        p.sync = true;
        division = nearest(LfoParamIndex::GlobalDiv, 0, kNumLfoDivisions - 1, 7);
    } else {
        p.sync = flag(LfoParamIndex::Sync);
        if (p.sync)
            division = nearest(LfoParamIndex::Div, 0, kNumLfoDivisions - 1, 7);
        else
            p.rate = std::max(val(LfoParamIndex::Rate, p.rate), 0.0f);
    }
    if (p.sync) {
        // Triplet and dotted come from the LFO's own switches even when the division is the global
        // one.
        p.cyclesPerQuarter = lfoDivCyclesPerQuarter(division, flag(LfoParamIndex::Trip), flag(LfoParamIndex::Dot),
                                                    host.numerator, host.denominator);
        // Quarters per minute times cycles per quarter, over 60: at 120 BPM a "1/4" division gives
        // 120 * 1 / 60 = 2 Hz.
        p.rate = float(std::max(finiteOr(host.tempo, 120.0), 1.0) * p.cyclesPerQuarter / 60.0);
    }
    // std::max lets a NaN first argument through, so a bad rate value can get this far; it becomes
    // 0 Hz.
    if (!std::isfinite(p.rate))
        p.rate = 0.0f;

    if (hasLfoSlot(x[LfoParamIndex::Phase])) {
        // Wraps degrees into 0 <= phase < 1: 360 gives 0 and -90 gives 0.75. The limit is tested
        // twice because a tiny negative turn rounds up to 1.0 in the subtraction, and a double
        // just below 1 can round to 1.0f when narrowed.
        const double turns = finiteOr(double(values[x[LfoParamIndex::Phase]]) / 360.0, 0.0);
        double ph = turns - std::floor(turns);
        if (ph >= 1.0)
            ph = 0.0;
        p.phase = float(ph);
        if (p.phase >= 1.0f)
            p.phase = 0.0f;
    }
    p.depth = clampSafe(val(LfoParamIndex::Depth, p.depth), -1.0f, 1.0f);
    p.mode = nearest(LfoParamIndex::Mode, 0, 2, p.mode);
    p.direction = nearest(LfoParamIndex::Dir, 0, 2, p.direction);
    p.rise = std::max(finiteOr(val(LfoParamIndex::Rise, p.rise), 0.0f), 0.0f);
    p.delay = std::max(finiteOr(val(LfoParamIndex::Delay, p.delay), 0.0f), 0.0f);
    p.smooth = clampSafe(val(LfoParamIndex::Smooth, p.smooth), 0.0f, 1.0f);
    p.swing = clampSafe(val(LfoParamIndex::Swing, p.swing), 0.0f, 1.0f);
    // A missing Shape slot gives -1, which is distinct from the valid shapes 0..10.
    p.shape = nearest(LfoParamIndex::Shape, 0, 10, -1);

    p.loop = flag(LfoParamIndex::Loop);
    p.mono = flag(LfoParamIndex::Mono);
    p.host = flag(LfoParamIndex::Host);
    p.reseed = flag(LfoParamIndex::Reseed);
    p.unipolar = flag(LfoParamIndex::Uni);
    return p;
}

// Layout: Mode in bits 0-1, Loop 2, Mono 3, Host 4, Reseed 5, Dir 6-7, Trip 8, Dot 9, Uni 10. Mode
// 2 with only Host on packs to 2 + 16 + 32768 = 32786. lfoApplyBehaviourBits must use the same
// positions.
int lfoBehaviourBits(const float* values, const LfoParamIndex& x)
{
    auto flag = [&](int k) { return hasLfoSlot(x[k]) && values[x[k]] >= 0.5f ? 1 : 0; };
    auto nearest = [&](int k) { return hasLfoSlot(x[k]) ? roundClamp(values[x[k]], 0, 2) : 0; };
    int bits = nearest(LfoParamIndex::Mode);
    bits |= flag(LfoParamIndex::Loop) << 2;
    bits |= flag(LfoParamIndex::Mono) << 3;
    bits |= flag(LfoParamIndex::Host) << 4;
    bits |= flag(LfoParamIndex::Reseed) << 5;
    bits |= nearest(LfoParamIndex::Dir) << 6;
    bits |= flag(LfoParamIndex::Trip) << 8;
    bits |= flag(LfoParamIndex::Dot) << 9;
    bits |= flag(LfoParamIndex::Uni) << 10;
    // The marker bit keeps a set with every switch off different from 0, which
    // lfoApplyBehaviourBits takes as nothing stored.
    return bits | (1 << 15);
}

void lfoApplyBehaviourBits(int bits, float* values, const LfoParamIndex& x)
{
    // Zero leaves the current switches untouched instead of clearing them.
    if (bits == 0 || !hasLfoSlot(x[LfoParamIndex::Mode]))
        return;
    auto put = [&](int k, int v) {
        if (hasLfoSlot(x[k]))
            values[x[k]] = float(v);
    };
    auto bit = [bits](int b) { return (bits >> b) & 1; };
    // The two-bit fields can hold 3, which is no valid choice; testing the high bit first turns it
    // into 2. Dir is handled the same way.
    put(LfoParamIndex::Mode, bit(1) ? 2 : bit(0));
    put(LfoParamIndex::Loop, bit(2));
    put(LfoParamIndex::Mono, bit(3));
    put(LfoParamIndex::Host, bit(4));
    put(LfoParamIndex::Reseed, bit(5));
    put(LfoParamIndex::Dir, bit(7) ? 2 : bit(6));
    put(LfoParamIndex::Trip, bit(8));
    put(LfoParamIndex::Dot, bit(9));
    put(LfoParamIndex::Uni, bit(10));
}

} // namespace vtl::mod

namespace vtl {

int addLfoParams(ParamTable& t)
{
    // Registration order fixes the table indices: the LFOs in sequence, then the clock group,
    // whose last index is returned.
    for (int i = 0; i < mod::kNumLfos; ++i)
        mod::lfoParamGroup(i).add(t);
    return mod::lfoGlobalParamGroup().add(t);
}

} // namespace vtl
