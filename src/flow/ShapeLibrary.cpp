/*
 * Builds lane shapes as point lists over x from 0 to 1 and stores them in a lane as flat floats.
 * Two tables pair each menu name with a build function: the menus are grouped from the tables, and
 * a chosen name is looked up there, built with the seed and packed. Two successive points at the
 * same x make a vertical edge, so the order of points matters. Random shapes draw from a generator
 * seeded by the caller's seed alone, so the number and order of draws are part of what a seed
 * means.
 */
#include "flow/ShapeLibrary.h"

#include "core/Numeric.h"
#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::flow {

namespace shapes {

std::vector<Pt> gatePattern(std::string_view pattern, float duty)
{
    const size_t n = pattern.size();
    if (n == 0)
        return {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    const float step = 1.0f / float(n);
    std::vector<Pt> raw{{0.0f, pattern[0] == 'x' ? 1.0f : 0.0f, 0.0f}};
    for (size_t i = 0; i < n; ++i) {
        const float x = float(i) * step;
        if (pattern[i] == 'x') {
            const float end = x + step * duty;
            raw.insert(raw.end(), {{x, 0.0f, 0.0f}, {x, 1.0f, 0.0f}, {end, 1.0f, 0.0f}, {end, 0.0f, 0.0f}});
        } else {
            raw.push_back({x, 0.0f, 0.0f});
        }
    }
    raw.push_back({1.0f, 0.0f, 0.0f});

    std::vector<Pt> pts;
    // Compares with the last kept point only, so a level that returns at the same x survives as an
    // edge.
    for (const Pt& p : raw)
        if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y)
            pts.push_back(p);
    pts.front().x = 0.0f;
    pts.back().x = 1.0f;
    return pts;
}

// A count of zero or less becomes the empty pattern, a flat line at 0.
std::vector<Pt> repeatGate(int count, float duty)
{
    return gatePattern(std::string(size_t(std::max(count, 0)), 'x'), duty);
}

std::vector<Pt> sampled(double (*f)(double), int steps)
{
    steps = std::max(steps, 1);
    std::vector<Pt> pts;
    for (int i = 0; i <= steps; ++i) {
        const double x = double(i) / double(steps);
        pts.push_back({float(x), float(clampSafe(f(x), 0.0, 1.0)), 0.0f});
    }
    return pts;
}

// Only the argument of lag is capped; the last point still sits at x = 1. With lag p * p it ends
// at about 0.000002 instead of 0.
std::vector<Pt> tapeSampler(double (*lag)(double), int steps)
{
    steps = std::max(steps, 1);
    std::vector<Pt> pts;
    for (int i = 0; i <= steps; ++i) {
        const double x = double(i) / double(steps);
        const double p = std::min(x, 0.999999);
        pts.push_back({float(x), float(clampSafe(1.0 - lag(p), 0.0, 1.0)), 0.0f});
    }
    return pts;
}

// Collects the stairs of all runs first, then holds each one until the next begins and the last
// until x = 1, so a gap between runs is filled by the stair before it. Nothing is sorted: runs
// must come in rising order of start. No usable run gives an empty list.
std::vector<Pt> stutter(const std::vector<StutterRun>& runs)
{
    struct Entry {
        float position;
        float offset;
    };
    std::vector<Entry> entries;
    for (const StutterRun& r : runs) {
        // Written as a negation so that a NaN step is skipped as well.
        if (!(r.step > 0.0f))
            continue;
        const int m = roundClamp(double(r.end - r.start) / double(r.step), 0, 4096);
        for (int i = 0; i < m; ++i)
            entries.push_back({r.start + float(i) * r.step, float(i) * r.step});
    }
    std::vector<Pt> pts;
    for (size_t j = 0; j < entries.size(); ++j) {
        const float next = j + 1 < entries.size() ? entries[j + 1].position : 1.0f;
        const float y = std::clamp(1.0f - entries[j].offset, 0.0f, 1.0f);
        pts.push_back({entries[j].position, y, 0.0f});
        pts.push_back({next, y, 0.0f});
    }
    return pts;
}

} // namespace shapes

namespace {

using namespace shapes;


// Only kind 2 draws to choose flat or bent, and only bent steps draw a bend. Reordering or adding
// a draw would change the shape that an existing seed gives.
std::vector<Pt> randomPoints(int kind, int count, uint32_t seed)
{
    Rng rng(uint32_t(seed * 0x85EBCA77u + 3u));
    const int n = std::clamp(count, 2, 64);
    std::vector<Pt> pts;
    for (int i = 0; i < n; ++i) {
        const float x = float(i) / float(n);
        const bool flat = kind == 0 || (kind == 2 && rng.uniform() < 0.5f);
        const float y = rng.uniform();
        // A plateau stops 0.0005 short of the next step, leaving a steep ramp instead of two
        // points at one x. With 16 steps the first runs from 0 to 0.062; even at 64 steps, 1/64 =
        // 0.0156 leaves ample room.
        if (flat) {
            pts.push_back({x, y, 0.0f});
            pts.push_back({float(i + 1) / float(n) - 0.0005f, y, 0.0f});
        } else {
            pts.push_back({x, y, (2.0f * rng.uniform() - 1.0f) * 0.8f});
        }
    }
    // Ends at the height it began with, so a repeated shape joins up without a jump.
    pts.push_back({1.0f, pts.front().y, 0.0f});
    normalise(pts);
    return pts;
}

std::vector<Pt> randomGate(uint32_t seed)
{
    Rng rng(uint32_t(seed * 0x9E3779B1u + 17u));
    std::string pattern(16, '.');
    for (char& c : pattern)
        c = rng.uniform() < 0.55f ? 'x' : '.';
    // Set after the loop, so the first draw is spent though its result is overwritten, and the
    // duty always uses the seventeenth draw.
    pattern[0] = 'x';
    const float duty = 0.5f + 0.4f * rng.uniform();
    return gatePattern(pattern, duty);
}

// Makes seeds 0 and 1 give the same shape for the entries that use it.
uint32_t nonZero(uint32_t seed)
{
    return seed == 0 ? 1u : seed;
}

// A build function is a plain pointer, so the lambdas in the tables cannot capture anything.
struct Entry {
    const char* group;
    const char* name;
    std::vector<Pt> (*build)(uint32_t seed);
};

// clang-format off
const Entry kGeneral[] = {
    {"Basic", "Sine", [](uint32_t) { return sampled([](double x) { return 0.5 + 0.5 * std::sin(kTwoPiD * x); }, 24); }},
    {"Basic", "Triangle", [](uint32_t) { return std::vector<Pt>{{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}}; }},
    {"Basic", "Saw", [](uint32_t) { return std::vector<Pt>{{0, 0, 0}, {1, 1, 0}}; }},
    {"Basic", "Saw down", [](uint32_t) { return std::vector<Pt>{{0, 1, 0}, {1, 0, 0}}; }},
    {"Basic", "Square", [](uint32_t) { return gatePattern("x", 0.5f); }},
    {"Basic", "Flat", [](uint32_t) { return std::vector<Pt>{{0, 1, 0}, {1, 1, 0}}; }},
    {"Gates", "Gate 1/8", [](uint32_t) { return repeatGate(8, 0.5f); }},
    {"Gates", "Gate 1/16", [](uint32_t) { return repeatGate(16, 0.5f); }},
    {"Gates", "Gate 1/32", [](uint32_t) { return repeatGate(32, 0.5f); }},
    {"Gates", "Trance 1", [](uint32_t) { return gatePattern("x.xxx.xxx.xxx.xx", 0.8f); }},
    {"Gates", "Trance 2", [](uint32_t) { return gatePattern("xx.xx.x.xx.xx.x.", 0.85f); }},
    {"Gates", "Trance 3", [](uint32_t) { return gatePattern("x..x..x.x..x..x.", 0.9f); }},
    {"Gates", "Offbeat", [](uint32_t) { return gatePattern(".x.x.x.x", 0.9f); }},
    {"Curves", "Exp up", [](uint32_t) { return std::vector<Pt>{{0, 0, -0.8f}, {1, 1, 0}}; }},
    {"Curves", "Exp down", [](uint32_t) { return std::vector<Pt>{{0, 1, -0.8f}, {1, 0, 0}}; }},
    {"Curves", "Swell", [](uint32_t) { return std::vector<Pt>{{0, 0, -0.5f}, {0.75f, 1, 0.5f}, {1, 0, 0}}; }},
    {"Curves", "Pluck", [](uint32_t) { return std::vector<Pt>{{0, 0, 0}, {0.02f, 1, -0.8f}, {1, 0, 0}}; }},
    {"Curves", "Sidechain", [](uint32_t) { return std::vector<Pt>{{0, 0, 0.6f}, {0.45f, 1, 0}, {1, 1, 0}}; }},
    {"Curves", "Bounce", [](uint32_t) {
        // The phase x * (x + 1) runs from 0 to 2 at growing speed, so the curve touches zero at
        // about x = 0.21, 0.5, 0.72 and 0.91, ever closer together, while the peaks shrink from 1
        // towards 0.4.
        return sampled([](double x) { return (1.0 - 0.6 * x) * std::abs(std::cos(kTwoPiD * x * (x + 1.0))); }, 48);
    }},
    {"Curves", "Pump 1/4", [](uint32_t) {
        return std::vector<Pt>{{0, 0, 0.6f}, {0.11f, 1, 0}, {0.25f, 0, 0.6f}, {0.36f, 1, 0}, {0.5f, 0, 0.6f},
                               {0.61f, 1, 0}, {0.75f, 0, 0.6f}, {0.86f, 1, 0}, {1, 1, 0}};
    }},
    {"Curves", "Breath", [](uint32_t) {
        return sampled([](double x) { return std::sin(std::numbers::pi * x) * std::sin(std::numbers::pi * x); }, 24);
    }},
    {"Steps", "Stairs up", [](uint32_t) { return sampled([](double x) { return std::floor(8.0 * x) / 7.0; }, 64); }},
    {"Steps", "Stairs down", [](uint32_t) {
        // At x = 1 this is 1 - 8/7, below zero; the clamp in sampled keeps the last point on the
        // bottom stair.
        return sampled([](double x) { return 1.0 - std::floor(8.0 * x) / 7.0; }, 64);
    }},
    {"Steps", "4 steps", [](uint32_t) {
        return std::vector<Pt>{{0, 1, 0}, {0.25f, 1, 0}, {0.25f, 0.66f, 0}, {0.5f, 0.66f, 0},
                               {0.5f, 0.33f, 0}, {0.75f, 0.33f, 0}, {0.75f, 0, 0}, {1, 0, 0}};
    }},
    {"Steps", "Random steps", [](uint32_t seed) { return randomPoints(0, 16, nonZero(seed)); }},
    {"Steps", "Random curve", [](uint32_t seed) { return randomPoints(1, 8, nonZero(seed)); }},
    {"Steps", "Random gate", [](uint32_t seed) { return randomGate(seed); }},
};

const Entry kTime[] = {
    {"Speed", "Unity", [](uint32_t) { return std::vector<Pt>{{0, 1, 0}, {1, 1, 0}}; }},
    {"Speed", "Half time", [](uint32_t) { return std::vector<Pt>{{0, 1, 0}, {1, 0.5f, 0}}; }},
    {"Speed", "Reverse", [](uint32_t) { return std::vector<Pt>{{0, 1, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}}; }},
    {"Stutter", "Stutter 1/8", [](uint32_t) { return stutter({{0, 1, 0.125f}}); }},
    {"Stutter", "Stutter 1/16", [](uint32_t) { return stutter({{0, 1, 0.0625f}}); }},
    {"Stutter", "Stutter 1/32", [](uint32_t) { return stutter({{0, 1, 0.03125f}}); }},
    {"Stutter", "Stutter build", [](uint32_t) {
        // Four stairs from 1 to 0.625, four from 1 to 0.8125, then eight from 1 to 0.78125:
        // sixteen stairs, 32 points.
        return stutter({{0, 0.5f, 0.125f}, {0.5f, 0.75f, 0.0625f}, {0.75f, 1, 0.03125f}});
    }},
    {"Tape", "Tape stop", [](uint32_t) { return tapeSampler([](double p) { return 0.5 * p * p; }, 32); }},
    {"Tape", "Tape start", [](uint32_t) { return tapeSampler([](double p) { return p - 0.5 * p * p; }, 32); }},
    {"Tape", "Scratch", [](uint32_t) {
        // The cosine term pulls the lag back by up to 3 / (4 * pi), about 0.24, twice over the
        // shape. Around p = 0.19 the result dips to about -0.016, which the clamp holds at 0.
        return tapeSampler([](double p) {
            return clampSafe(p - 1.5 * (1.0 - std::cos(2.0 * kTwoPiD * p)) / (2.0 * kTwoPiD), 0.0, 1.0);
        }, 64);
    }},
    {"Tape", "Rewind", [](uint32_t) { return tapeSampler([](double p) { return p * p; }, 32); }},
    {"Tape", "Half + back", [](uint32_t) {
        // Both branches give 0.25 at p = 0.5, so the curve has a kink there but no jump; its
        // height goes from 1 through 0.75 to almost 0.
        return tapeSampler([](double p) { return p <= 0.5 ? 0.5 * p : 0.25 + 1.5 * (p - 0.5); }, 32);
    }},
};
// clang-format on

template <size_t N>
std::vector<ShapeGroup> groupsOf(const Entry (&entries)[N])
{
    std::vector<ShapeGroup> groups;
    for (const Entry& e : entries) {
        // Only the latest group is compared, so entries of one group must stand together in the
        // table or the group appears twice.
        if (groups.empty() || groups.back().name != e.group)
            groups.push_back({e.group, {}});
        groups.back().shapes.push_back(e.name);
    }
    return groups;
}

// Searches the general table first; a name used in both tables would hide the time entry.
const Entry* findEntry(const std::string& name)
{
    for (const Entry& e : kGeneral)
        if (name == e.name)
            return &e;
    for (const Entry& e : kTime)
        if (name == e.name)
            return &e;
    return nullptr;
}

} // namespace

const std::vector<ShapeGroup>& shapeLibrary(bool timeLane)
{
    if (timeLane) {
        static const std::vector<ShapeGroup> time = groupsOf(kTime);
        return time;
    }
    static const std::vector<ShapeGroup> general = groupsOf(kGeneral);
    return general;
}

bool makeLibraryShape(const std::string& name, ShaperLane& lane, uint32_t seed)
{
    const Entry* e = findEntry(name);
    if (e == nullptr)
        return false;
    lane.points = pack(e->build(seed));
    lane.shape = name;
    return true;
}

void randomShape(ShaperLane& lane, int kind, int count, uint32_t seed)
{
    static const char* const names[] = {"Random flat", "Random curve", "Random both"};
    // Must precede the lookup in names, which has three entries.
    kind = std::clamp(kind, 0, 2);
    lane.points = pack(randomPoints(kind, count, seed));
    lane.shape = names[kind];
}

std::vector<float> defaultShape(LaneKind kind)
{
    switch (kind) {
    case LaneKind::Vol: return pack(gatePattern("xxxxxxxx", 0.5f));
    case LaneKind::Time: return pack({{0, 1, 0}, {1, 1, 0}});
    // With duty 1 the two gates meet at x = 0.625, where the points still go down to 0 and back up
    // at the same x.
    case LaneKind::Rep: return pack(gatePattern("....xx..", 1.0f));
    default: break;
    }
    std::vector<Pt> pts;
    // Seventeen points, both ends included: 0 at x = 0, 1 at x = 0.5, 0 again at x = 1.
    for (int i = 0; i <= 16; ++i) {
        const double x = i / 16.0;
        pts.push_back({float(x), float(clampSafe(0.5 - 0.5 * std::cos(kTwoPiD * x), 0.0, 1.0)), 0.0f});
    }
    return pack(pts);
}

} // namespace vtl::flow
