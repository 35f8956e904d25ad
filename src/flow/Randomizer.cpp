/*
 * Re-rolls parameter values, arpeggiator steps and shaper lanes by an amount set with a Reach
 * level, and stores the randomizer's own record as JSON. For parameters, moduleRanges turns an id
 * prefix into runs of indices, and rollModules walks those runs, asks roleOf what may be touched,
 * and either redraws a choice or moves a value along its travel. The random numbers all come from
 * the generator the caller passes in, so equal inputs and an equal generator state give equal
 * results. Adding, dropping or reordering a draw shifts what later items receive.
 */
#include "flow/Randomizer.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "flow/ArpData.h"
#include "flow/CardSlots.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShaperData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace vtl::flow {

namespace {

// Chance that a switch or choice is redrawn.
float choiceChangeOdds(Reach reach)
{
    static constexpr float kOdds[] = {0.03f, 0.12f, 0.3f, 0.6f, 0.9f};
    return kOdds[std::clamp(int(reach), 0, 4)];
}

// Half the widest move of a nudge (two draws, each up to this far).
float nudgeWidth(Reach reach)
{
    switch (reach) {
    case Reach::Light: return 0.03f;
    case Reach::Medium: return 0.09f;
    case Reach::Heavy: return 0.2f;
    default: return 0.5f;
    }
}

// x for Light, Medium, Heavy, `other` beyond, at most 1.
float levelOdds(Reach reach, float light, float medium, float heavy, float other)
{
    switch (reach) {
    case Reach::Light: return light;
    case Reach::Medium: return medium;
    case Reach::Heavy: return heavy;
    // The cap is for callers that pass more than 1: rollArpPattern gives 1.5, and without it a
    // field drawn at 0.4 * f would reach 0.6 instead of 0.4.
    default: return std::min(other, 1.0f);
    }
}

// Level and Feedback set a floor and a ceiling in rollContinuous; Plain has neither.
enum class Role { Skipped, Level, Feedback, Plain };

// The macros and the Robin's station order are never rolled; the rest by
// the ends of their ids. The group comes from the registration record.
Role roleOf(const ParamTable& table, int index)
{
    const ParamSpec& p = table.specs[size_t(index)];
    const ParamGroupRef& group = table.groupOf(index);
    // Matching is case-sensitive and by ending, which is why "_subOct" needs its own entry: "_oct"
    // does not match it.
    static constexpr std::string_view kSkipped[] = {"_oct",    "_semi",   "_cent",   "_coarse", "_on",    "_engine",
                                                    "_source", "_mix",    "_kind",   "_trig",   "_clock", "_mute",
                                                    "_solo",   "_subOct", "_sorted", "_latch",  "_host"};
    static constexpr std::string_view kLevels[] = {"_level", "_gain", "_volume", "_sustain"};
    const std::string& id = p.id;
    for (std::string_view end : kSkipped)
        if (id.ends_with(end))
            return Role::Skipped;
    const bool robin = group.module == ParamModule::Flow && group.kind == int(Card::Robin);
    if (group.module == ParamModule::Macro || (robin && id.find("_order") != std::string::npos))
        return Role::Skipped;
    for (std::string_view end : kLevels)
        if (id.ends_with(end))
            return Role::Level;
    std::string name = p.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Reached only when no level ending matched, so an id ending in "_level" is a Level even if
    // its display name mentions feedback.
    if (name.find("feedb") != std::string::npos || id.ends_with("_fb") || id.find("Feedb") != std::string::npos)
        return Role::Feedback;
    return Role::Plain;
}

bool isDiscrete(const ParamSpec& p)
{
    // A whole-number range without choices, such as 0..8 in steps of 1, is not discrete here: it
    // moves as a continuous value and is snapped afterwards.
    return !p.choices.empty() || (p.step == 1.0f && p.min == 0.0f && p.max == 1.0f);
}

// The skewed position of v on lo..hi; 0 for an empty range.
float positionOf(const ParamSpec& p, float v)
{
    if (!(p.max > p.min))
        return 0.0f;
    return skewPosition(clampSafe((v - p.min) / (p.max - p.min), 0.0f, 1.0f), p.skew);
}

// The new position of a continuous parameter at `pos`.
float movePosition(float pos, Reach reach, Rng& rng)
{
    if (reach == Reach::Wild)
        return rng.uniform();
    if (reach == Reach::Crazy) {
        // Crowds values towards the two ends: u is squeezed towards 0 and w picks the side. With u
        // = 0.5, e is about 0.088, so the result is either 0.088 or 0.912.
        const float u = rng.uniform();
        const float w = rng.uniform();
        const float e = 0.5f * std::pow(u, 2.5f);
        return w < 0.5f ? e : 1.0f - e;
    }
    const float u = rng.uniform();
    const float w = rng.uniform();
    // The sum of two draws favours small moves. For Medium the extremes are 0.18 either way, but
    // most moves land well inside that.
    float t = pos + nudgeWidth(reach) * ((2.0f * u - 1.0f) + (2.0f * w - 1.0f));
    if (t < 0.0f)
        t = -t;
    // Reflecting at the ends, rather than clamping, keeps values from piling up there: 0.95 moved
    // by 0.2 gives 1.15 and comes back as 0.85.
    if (t > 1.0f)
        t = 2.0f - t;
    return std::clamp(t, 0.0f, 1.0f);
}

float rollContinuous(const ParamSpec& p, Role role, float cur, Reach reach, Rng& rng)
{
    const float pos = positionOf(p, cur);
    float t = movePosition(pos, reach, rng);
    // Both limits act on the skewed position, before it is turned back into a value. The ceiling
    // also pulls down a feedback that already stood above 0.6.
    if (role == Role::Feedback)
        t = std::min(t, 0.6f);
    // `pos` is the position before the roll: a level that was at its minimum may stay low, while
    // one that was up cannot be rolled to near silence.
    if (role == Role::Level && p.max > p.min && pos > 0.0f && t < 0.3f)
        t = 0.3f;
    t = unskewPositionExpLog(std::clamp(t, 0.0f, 1.0f), p.skew);
    return snapToStep(p.min + (p.max - p.min) * t, p.min, p.step);
}

} // namespace

const char* reachName(Reach reach)
{
    static constexpr const char* kNames[] = {"Light", "Medium", "Heavy", "Wild", "Crazy"};
    return kNames[std::clamp(int(reach), 0, 4)];
}

float reachSpread(Reach reach)
{
    return levelOdds(reach, 0.06f, 0.18f, 0.4f, 1.0f);
}

Json RandomizerData::toJson() const
{
    Json o = Json::object();
    Json t = Json::array();
    for (uint32_t v : targets)
        t.push(v);
    o["targets"] = std::move(t);
    o["reach"] = int(reach);
    return o;
}

RandomizerData RandomizerData::fromJson(const Json& j)
{
    RandomizerData d;
    const Json& targets = j.get("targets");
    if (targets.isArray())
        for (const Json& v : targets.items())
            d.targets.push_back(saturateU32(v.number(0.0)));
    // The bounds 0..4 are the five Reach levels, which the cast relies on.
    d.reach = Reach(j.get("reach").integer(int(Reach::Medium), 0, 4));
    return d;
}

std::vector<ParamRange> moduleRanges(const ParamTable& table, const std::string& prefix)
{
    std::vector<ParamRange> ranges;
    for (int i = 0; i < table.size(); ++i) {
        if (!table.specs[size_t(i)].id.starts_with(prefix))
            continue;
        // Extends the last run when this index follows it directly: matches at 3, 4 and 7 give {3,
        // 2} and {7, 1}.
        if (!ranges.empty() && ranges.back().first + ranges.back().count == i)
            ++ranges.back().count;
        else
            ranges.push_back({i, 1});
    }
    return ranges;
}

int rollModules(const ParamTable& table, std::vector<float>& values, const std::vector<ParamRange>& ranges, Reach reach,
                Rng& rng)
{
    if (values.size() < table.specs.size())
        values.resize(table.specs.size(), 0.0f);
    int changed = 0;
    // The index is 64-bit so that first + count cannot overflow. A run ends at its first index
    // outside the registry.
    for (const ParamRange& r : ranges)
        for (int64_t i = r.first; i < int64_t(r.first) + r.count; ++i) {
            if (i < 0 || i >= table.size())
                break;
            const ParamSpec& p = table.specs[size_t(i)];
            const float cur = values[size_t(i)];
            const Role role = roleOf(table, int(i));
            // Skipped parameters leave before any draw, so they use up no random numbers.
            if (role == Role::Skipped)
                continue;
            float v = cur;
            if (isDiscrete(p)) {
                if (choiceChangeOdds(reach) > rng.uniform()) {
                    // n is the distance between the ends, so a menu of 0..4 draws among five
                    // values. The draw may hit the current value, which then does not count as a
                    // change.
                    const int n = std::max(roundClamp(double(p.max) - double(p.min), 0, 1 << 30), 0);
                    v = p.min + float(rng.below(uint64_t(n) + 1));
                }
            } else {
                v = rollContinuous(p, role, cur, reach, rng);
            }
            // Applies to choices that were not redrawn too: a stored value out of range is pulled
            // in, a non-finite one becomes the default, and both count as changed.
            v = std::isfinite(v) ? clampSafe(v, p.min, p.max) : p.def;
            if (v != cur) {
                values[size_t(i)] = v;
                ++changed;
            }
        }
    return changed;
}

void rollArpPattern(ArpData& data, Reach reach, Rng& rng)
{
    ArpPattern& pattern = data.slots[size_t(std::clamp(int(data.current), 0, kCardSlots - 1))];
    if (pattern.steps.empty())
        pattern.steps = defaultArpPattern().steps;
    // Each field has its own share of these odds. For Medium, pitch is redrawn with 0.27, the
    // octave with 0.108, and the on switch flips with about 0.04.
    const float f = levelOdds(reach, 0.09f, 0.27f, 0.6f, 1.5f);
    for (ArpStep& s : pattern.steps) {
        if (rng.uniform() < f)
            s.pitch = float(int(rng.below(7)) - 3);
        if (rng.uniform() < f)
            s.gate = std::clamp(0.15f + 0.8f * rng.uniform(), 0.0f, 1.0f);
        if (rng.uniform() < f)
            s.vel = std::clamp(0.4f + 0.6f * rng.uniform(), 0.0f, 1.0f);
        if (rng.uniform() < 0.4f * f)
            s.oct = float(int(rng.below(3)) - 1);
        if (rng.uniform() < 0.2f * f) {
            rng.next();
            // Takes the low two bits of the state after one step, giving 1..4: bits 10 give 3.
            s.roll = float((rng.state() & 3u) + 1u);
        }
        if (rng.uniform() < 0.3f * f)
            s.chance = std::clamp(0.4f + 0.6f * rng.uniform(), 0.0f, 1.0f);
        if (rng.uniform() < f)
            s.wave = rng.uniform();
        if (rng.uniform() < 0.15f * f)
            s.on = !s.on;
    }
    if (std::none_of(pattern.steps.begin(), pattern.steps.end(), [](const ArpStep& s) { return s.on; }))
        pattern.steps.front().on = true;
}

void rollShaperShapes(ShaperData& data, const float* values, Reach reach, Rng& rng)
{
    ShaperSlot& slot = data.slots[size_t(std::clamp(int(data.current), 0, kCardSlots - 1))];
    const float odds = levelOdds(reach, 0.12f, 0.36f, 0.8f, 2.0f);
    // The seed of a lane's shape: the low half of the state after one more step.
    auto shapeSeed = [&rng] {
        rng.next();
        // The product wraps at 32 bits. The multiplier is odd, so different low halves give
        // different seeds.
        return uint32_t(rng.state()) * 1332534557u;
    };
    for (int i = 0; i < ShaperSlot::kLanes; ++i) {
        // Written as a negated comparison so that a NaN switch counts as off. Lanes that are off
        // use no draws.
        if (values != nullptr && !(values[shaperLaneIndex(i, Shaper::LaneOn)] > 0.5f))
            continue;
        if (!(odds > rng.uniform()))
            continue;
        const int kind =
            values != nullptr ? truncClamp(values[shaperLaneIndex(i, Shaper::Kind)], 0, kNumLaneKinds - 1) : i;
        const bool timeLane = kind == int(LaneKind::Time);
        ShaperLane& lane = slot.lanes[size_t(i)];
        if (int(reach) >= int(Reach::Wild) && !timeLane) {
            // Style and size are drawn in statements of their own, so their order is fixed before
            // shapeSeed steps the generator. The size argument is 4, 8 or 16.
            const int style = int(rng.below(3));
            const int c = int(rng.below(3));
            randomShape(lane, style, 4 << c, shapeSeed());
            continue;
        }
        // Time lanes come here at every reach and have a library of their own.
        const std::vector<ShapeGroup>& library = shapeLibrary(timeLane);
        const size_t g = size_t(rng.below(library.size()));
        const size_t groupSize = g < library.size() ? library[g].shapes.size() : 0;
        const size_t m = size_t(rng.below(groupSize));
        const uint32_t seed = shapeSeed();
        // With an empty library or group the lane keeps its shape, though the draws have been
        // spent.
        if (m < groupSize)
            makeLibraryShape(library[g].shapes[m], lane, seed);
    }
}

std::string randomizerTargetsText(const std::vector<std::string>& names)
{
    if (names.empty())
        return "Not connected";
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += names[i];
    }
    return text;
}

} // namespace vtl::flow
