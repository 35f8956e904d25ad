#include "mod/LfoParams.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Params.h"

#include <algorithm>
#include <cmath>

namespace vtl::mod {

namespace {

constexpr const char* kSuffixes[LfoParamIndex::GlobalClock] = {
    "rate",   "sync", "div",  "shape", "phase", "depth", "mode",  "loop",   "mono",  "host",
    "reseed", "dir",  "trip", "dot",   "uni",   "rise",  "delay", "smooth", "swing",
};
constexpr const char* kGlobalIds[3] = {"lfo_globalClock", "lfo_globalRate", "lfo_globalDiv"};

struct Division {
    const char* name;
    double quarters; // cycle length; for bar divisions, the number of bars
    bool bars;
};

constexpr Division kDivisions[kNumLfoDivisions] = {
    {"32 bar", 32.0, true},     {"16 bar", 16.0, true},     {"8 bar", 8.0, true},        {"4 bar", 4.0, true},
    {"2 bar", 2.0, true},       {"1 bar", 1.0, true},       {"1/2", 2.0, false},         {"1/4", 1.0, false},
    {"1/8", 0.5, false},        {"1/16", 0.25, false},      {"1/32", 0.125, false},      {"1/64", 0.0625, false},
    {"1/128", 0.03125, false},  {"1/256", 0.015625, false}, {"1/4.", 1.5, false},        {"1/8.", 0.75, false},
    {"1/4T", 2.0 / 3.0, false}, {"1/8T", 1.0 / 3.0, false}, {"1/16T", 1.0 / 6.0, false},
};

constexpr float kRateSkew = 0.23101096f; // 2 Hz at mid travel over 0.01..40 Hz

std::vector<std::string> divChoices()
{
    std::vector<std::string> names;
    for (const Division& d : kDivisions)
        names.emplace_back(d.name);
    return names;
}

std::string lfoId(int i, const char* suffix)
{
    return "lfo" + std::to_string(i + 1) + "_" + suffix;
}

bool valid(int index)
{
    return index >= 0;
}

} // namespace


LfoParamIndex lfoParamIndex(const ParamTable& t, int i)
{
    LfoParamIndex r;
    for (int k = 0; k < LfoParamIndex::GlobalClock; ++k)
        r.idx[size_t(k)] = t.find(lfoId(i, kSuffixes[k]));
    for (int g = 0; g < 3; ++g)
        r.idx[size_t(LfoParamIndex::GlobalClock + g)] = t.find(kGlobalIds[g]);
    return r;
}

std::string lfoDivName(int index)
{
    return kDivisions[std::clamp(index, 0, kNumLfoDivisions - 1)].name;
}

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
    if (!valid(x[LfoParamIndex::Rate]) || values == nullptr)
        return p;
    auto val = [&](int k, float fallback) { return valid(x[k]) ? values[x[k]] : fallback; };
    auto flag = [&](int k) { return valid(x[k]) && values[x[k]] >= 0.5f; };
    auto nearest = [&](int k, int lo, int hi, int fallback) {
        return valid(x[k]) ? roundClamp(values[x[k]], lo, hi) : fallback;
    };

    const int clock = nearest(LfoParamIndex::GlobalClock, -1, 3, 0);
    int division = -1;
    if (clock == 2 && valid(x[LfoParamIndex::GlobalRate])) {
        p.rate = std::max(val(LfoParamIndex::GlobalRate, 0.0f), 0.0f);
        p.sync = false;
    } else if (clock == 1 && valid(x[LfoParamIndex::GlobalDiv])) {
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
        p.cyclesPerQuarter = lfoDivCyclesPerQuarter(division, flag(LfoParamIndex::Trip), flag(LfoParamIndex::Dot),
                                                    host.numerator, host.denominator);
        p.rate = float(std::max(finiteOr(host.tempo, 120.0), 1.0) * p.cyclesPerQuarter / 60.0);
    }
    if (!std::isfinite(p.rate))
        p.rate = 0.0f;

    if (valid(x[LfoParamIndex::Phase])) {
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
    p.shape = nearest(LfoParamIndex::Shape, 0, 10, -1);

    p.loop = flag(LfoParamIndex::Loop);
    p.mono = flag(LfoParamIndex::Mono);
    p.host = flag(LfoParamIndex::Host);
    p.reseed = flag(LfoParamIndex::Reseed);
    p.unipolar = flag(LfoParamIndex::Uni);
    return p;
}

int lfoBehaviourBits(const float* values, const LfoParamIndex& x)
{
    auto flag = [&](int k) { return valid(x[k]) && values[x[k]] >= 0.5f ? 1 : 0; };
    auto nearest = [&](int k) { return valid(x[k]) ? roundClamp(values[x[k]], 0, 2) : 0; };
    int bits = nearest(LfoParamIndex::Mode);
    bits |= flag(LfoParamIndex::Loop) << 2;
    bits |= flag(LfoParamIndex::Mono) << 3;
    bits |= flag(LfoParamIndex::Host) << 4;
    bits |= flag(LfoParamIndex::Reseed) << 5;
    bits |= nearest(LfoParamIndex::Dir) << 6;
    bits |= flag(LfoParamIndex::Trip) << 8;
    bits |= flag(LfoParamIndex::Dot) << 9;
    bits |= flag(LfoParamIndex::Uni) << 10;
    return bits | (1 << 15);
}

void lfoApplyBehaviourBits(int bits, float* values, const LfoParamIndex& x)
{
    if (bits == 0 || !valid(x[LfoParamIndex::Mode]))
        return;
    auto put = [&](int k, int v) {
        if (valid(x[k]))
            values[x[k]] = float(v);
    };
    auto bit = [bits](int b) { return (bits >> b) & 1; };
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
    using namespace mod;
    const std::vector<std::string> divs = divChoices();
    const std::vector<std::string> shapes = {"Sine", "Tri",   "Saw",  "Saw Down", "Square", "S&H",
                                             "Rand", "Drawn", "Path", "Lorenz",   "Rossler"};
    for (int i = 0; i < kNumLfos; ++i) {
        const std::string name = "LFO " + std::to_string(i + 1) + " ";
        auto id = [i](int k) { return lfoId(i, kSuffixes[k]); };
        t.addFloat(id(LfoParamIndex::Rate), name + "Rate", 0.01f, 40.0f, 2.0f, "Hz", kRateSkew, true, true);
        t.addBool(id(LfoParamIndex::Sync), name + "BPM", false, true, true);
        t.addChoice(id(LfoParamIndex::Div), name + "Note", divs, 7, true, true);
        t.addChoice(id(LfoParamIndex::Shape), name + "Shape", shapes, 0, true, true);
        t.addFloat(id(LfoParamIndex::Phase), name + "Phase", 0.0f, 360.0f, 0.0f, "deg", 1.0f, true, true);
        t.addFloat(id(LfoParamIndex::Depth), name + "Depth", -1.0f, 1.0f, 1.0f, "%", 1.0f, true, true);
        t.addChoice(id(LfoParamIndex::Mode), name + "Mode", {"Free", "Retrig", "Env"}, 0, true, true);
        t.addBool(id(LfoParamIndex::Loop), name + "Loop", false, true, true);
        t.addBool(id(LfoParamIndex::Mono), name + "Mono", false, true, true);
        t.addBool(id(LfoParamIndex::Host), name + "Host", true, true, true);
        t.addBool(id(LfoParamIndex::Reseed), name + "Reseed", false, true, true);
        t.addChoice(id(LfoParamIndex::Dir), name + "Direction", {"Fwd", "Rev", "Ping"}, 0, true, true);
        t.addBool(id(LfoParamIndex::Trip), name + "Trip", false, true, true);
        t.addBool(id(LfoParamIndex::Dot), name + "Dot", false, true, true);
        t.addBool(id(LfoParamIndex::Uni), name + "Uni", false, true, true);
        t.addFloat(id(LfoParamIndex::Rise), name + "Rise", 0.0f, 2.0f, 0.0f, "s", 1.0f, true, true);
        t.addFloat(id(LfoParamIndex::Delay), name + "Delay", 0.0f, 2.0f, 0.0f, "s", 1.0f, true, true);
        t.addFloat(id(LfoParamIndex::Smooth), name + "Smooth", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
        t.addFloat(id(LfoParamIndex::Swing), name + "Swing", 0.0f, 1.0f, 0.0f, "%", 1.0f, true, true);
    }
    t.addChoice(kGlobalIds[0], "LFO Global Clock", {"Off", "Global BPM", "Global Hz"}, 0, true, false);
    t.addFloat(kGlobalIds[1], "LFO Global Rate", 0.01f, 40.0f, 2.0f, "Hz", kRateSkew, true, false);
    return t.addChoice(kGlobalIds[2], "LFO Global Note", divs, 7, true, false);
}

} // namespace vtl
