/*
 * Converts the arpeggiator's pattern data to and from JSON and supplies the pattern that stands in
 * for an empty slot. Reading runs from the card record through its slots down to single steps,
 * where each lane is clamped to its range. A step is stored as an array of eight numbers, so the
 * writer and the reader must agree on their order.
 */
#include "flow/ArpData.h"

#include "flow/CardJson.h"

#include <algorithm>

namespace vtl::flow {

namespace {

ArpPattern makeDefaultPattern()
{
    ArpStep s;
    s.gate = 0.5f;
    s.vel = 0.8f;
    s.chance = 1.0f;
    s.on = true;
    ArpPattern p;
    p.steps.assign(16, s);
    return p;
}

// Field i of a step array; a missing, mistyped or non-finite entry gives `fallback`.
float stepField(const Json& step, size_t i, float fallback, float lo, float hi)
{
    // Clamping in double before narrowing keeps a huge finite number from overflowing the float.
    return float(std::clamp(step[i].finite(fallback), double(lo), double(hi)));
}

ArpStep readStep(const Json& e)
{
    ArpStep s;
    s.pitch = stepField(e, 0, 0.0f, -3.0f, 3.0f);
    s.gate = stepField(e, 1, 0.0f, 0.0f, 1.0f);
    s.vel = stepField(e, 2, 0.0f, 0.0f, 1.0f);
    s.oct = stepField(e, 3, 0.0f, -1.0f, 1.0f);
    s.roll = stepField(e, 4, 0.0f, 0.0f, 4.0f);
    // A missing chance reads as 1 and a missing flag as on, so a short array still gives a step
    // that can play.
    s.chance = stepField(e, 5, 1.0f, 0.0f, 1.0f);
    s.wave = stepField(e, 6, 0.0f, 0.0f, 1.0f);
    s.on = e[7].flag(true);
    return s;
}

} // namespace

const ArpPattern& defaultArpPattern()
{
    static const ArpPattern pattern = makeDefaultPattern();
    return pattern;
}

void fillEmptySlots(ArpData& data)
{
    for (ArpPattern& p : data.slots)
        if (p.steps.empty())
            p.steps = defaultArpPattern().steps;
}

Json ArpPattern::toJson() const
{
    Json o = Json::object();
    o["name"] = name;
    Json all = Json::array();
    for (const ArpStep& s : steps) {
        const float v[8] = {s.pitch, s.gate, s.vel, s.oct, s.roll, s.chance, s.wave, s.on ? 1.0f : 0.0f};
        all.push(Json::fromFloats(v, 8));
    }
    o["steps"] = std::move(all);
    if (!knobs.empty())
        o["knobs"] = floatsJson(knobs);
    return o;
}

ArpPattern ArpPattern::fromJson(const Json& j)
{
    ArpPattern p;
    const Json& name = j.get("name");
    if (name.isString())
        p.name = name.s();
    const Json& steps = j.get("steps");
    if (steps.isArray()) {
        // Entries past the limit are dropped: an array of 70 gives 64 steps.
        const size_t n = std::min(steps.size(), size_t(kMaxSteps));
        p.steps.reserve(n);
        for (size_t i = 0; i < n; ++i)
            p.steps.push_back(readStep(steps[i]));
    }
    p.knobs = readFloats(j.get("knobs"));
    return p;
}

Json ArpData::toJson() const
{
    Json o = Json::object();
    writeCardSlots(o, *this);
    return o;
}

ArpData ArpData::fromJson(const Json& j)
{
    ArpData d;
    readCardSlots(j, d);
    return d;
}

} // namespace vtl::flow
