/*
 * Estimates the processor load of a patch from its parameter values and trims the patch until the
 * estimate fits a limit. rollCpuCost only reads the values; cpuLimitStep calls it again after each
 * reduction, so the loop sees the effect of the last writes. Unison is cut first, and filter drive
 * only once no playing oscillator has more than one voice left. Oscillators and effects stay on
 * throughout, so the final estimate may still lie above the limit.
 */
#include "core/Counts.h"
#include "core/Numeric.h"
#include "core/Params.h"
#include "flow/DiceWriter.h"
#include "fx/FxParams.h"
#include "osc/Engine.h"
#include "osc/OscParams.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

using dice::Writer;

float engineCost(int engine)
{
    const auto type = osc::EngineType(std::clamp(engine, 0, osc::kNumEngineTypes - 1));
    return osc::engineDesc(type).cpuWeight.value_or(1.0f);
}

float rollCpuCost(const ParamTable& table, const std::vector<float>& values)
{
    // An id counts as missing when it is unregistered or when its index lies past the end of
    // values, so a vector shorter than the registry is read within bounds.
    const auto find = [&](const std::string& id) {
        const auto it = table.index.find(id);
        return it == table.index.end() || it->second < 0 || size_t(it->second) >= values.size() ? -1 : it->second;
    };
    const auto above = [&](int i, float x) { return i >= 0 && values[size_t(i)] > x; };
    float cost = 0.01f;
    for (int i = 0; i < kNumOscillators; ++i) {
        const std::string p = oscPrefix(i);
        if (!above(find(p + "on"), 0.5f))
            continue;
        const int uni = find(p + "uniVoices");
        const int eng = find(p + "engine");
        const float voices = uni >= 0 ? std::max(values[size_t(uni)], 1.0f) : 1.0f;
        const int engine = eng >= 0 ? truncClamp(values[size_t(eng)], 0, osc::kNumEngineTypes - 1) : 0;
        // One voice of weight 1 adds 0.004 * 8 = 0.032, so four such voices on top of the 0.01
        // base give 0.138.
        cost = std::fma(voices * engineCost(engine) * 0.004f, 8.0f, cost);
    }
    for (const char* p : {"f1_", "f2_"}) {
        if (!above(find(std::string(p) + "type"), 0.5f))
            continue;
        const int drive = find(std::string(p) + "drive");
        const float d = drive >= 0 ? table.specs[size_t(drive)].toNorm(values[size_t(drive)]) : 0.0f;
        // Drive can triple the share of a filter: 0.02 at the bottom of its travel, 0.06 at the
        // top.
        cost += (1.0f + 2.0f * d) * 0.02f;
    }
    for (int s = 1; s <= 48; ++s)
        if (above(find(fxSlotPrefix(s) + "on"), 0.5f))
            cost += 0.02f;
    return cost;
}

float cpuLimit(const DiceSettings& settings)
{
    switch (settings.cpu) {
    case 0: return reachy(Reach(settings.reach)).autoCap;
    case 1: return 0.3f;
    case 2: return 0.4f;
    case 3: return 0.5f;
    default: return 0.0f;
    }
}

namespace dice {

namespace {

// Halves the largest unison above 1 of the oscillators that are on.
bool halveUnison(Writer& w)
{
    int best = -1;
    for (int i = 0; i < kNumOscillators; ++i) {
        const std::string p = oscPrefix(i);
        const int on = w.find(p + "on");
        const int uni = w.find(p + "uniVoices");
        if (on < 0 || uni < 0 || !(w.value(on) > 0.5f) || !(w.value(uni) > 1.0f))
            continue;
        // On a tie the lower-numbered oscillator is halved first.
        if (best < 0 || w.value(uni) > w.value(best))
            best = uni;
    }
    if (best < 0)
        return false;
    w.setPlain(best, std::max(std::floor(w.value(best) * 0.5f), 1.0f));
    return true;
}

// Lowers both filter drives by 30 % of their travel where there is some left.
bool lowerDrives(Writer& w)
{
    bool lowered = false;
    for (const char* id : {"f1_drive", "f2_drive"}) {
        const int i = w.find(id);
        if (i < 0)
            continue;
        const ParamSpec& s = w.spec(i);
        const float d = s.toNorm(w.value(i));
        if (!(s.min < s.max) || !(d > 0.01f))
            continue;
        w.setNorm(i, std::min(d * 0.7f, 1.0f));
        lowered = true;
    }
    return lowered;
}

} // namespace

void cpuLimitStep(Writer& w, float limit, DiceResult& result)
{
    result.cpuCap = limit;
    float cost = rollCpuCost(w.table, w.values);
    // The pass bound ends the loop even if the estimate stops falling, because both helpers report
    // a write and not a measured drop. A limit of 0 skips the loop, but the cost is still
    // recorded.
    for (int pass = 0; limit > 0.0f && cost > limit && pass < 64; ++pass) {
        if (!halveUnison(w) && !lowerDrives(w))
            break;
        result.capped = true;
        cost = rollCpuCost(w.table, w.values);
    }
    result.cpuCost = cost;
}

} // namespace dice

} // namespace vtl::flow
