/*
 * Builds the library of ready-made LFO patterns and recognises a pattern by the curve it draws.
 * Small generators turn step strings, level lists, pump settings or functions into points, and
 * custom() brings these into normal form. The list is built once on first use and then kept.
 * lfoEarnedName samples a drawn pattern at fixed positions and compares it with cached samples of
 * every entry, so the order of entries decides which name wins when two curves are alike.
 */
#include "mod/LfoLibrary.h"

#include "core/Rng.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace vtl::mod {

namespace {

constexpr int kNameSamples = 128;
constexpr float kNameTolerance = 0.002f;

using Samples = std::array<float, kNameSamples>;

float twoPi(float x) noexcept
{
    return float(2.0 * std::numbers::pi) * x;
}

// Levels from a seeded generator: a level is 0 when the first draw is below
// `silence`, else the second draw quantised to `quant` steps (0: unquantised).
std::vector<float> randomLevels(uint64_t seed, int count, float silence, int quant)
{
    Rng rng(seed);
    std::vector<float> levels;
    for (int i = 0; i < count; ++i) {
        // A silent level uses one draw and a sounding one two, so changing `silence` also shifts
        // the draws behind later levels. With quant = 8, a draw of 0.3 becomes round(2.4) / 8 =
        // 0.25.
        if (rng.uniform() < silence) {
            levels.push_back(0.0f);
            continue;
        }
        const float v = rng.uniform();
        levels.push_back(quant > 0 ? std::round(v * float(quant)) / float(quant) : v);
    }
    return levels;
}

std::vector<LfoPoint> digitalRain()
{
    std::vector<float> levels = randomLevels(53665, 16, 0.25f, 8);
    // Fades the steps in a straight line, from full level at the first to a quarter at the
    // sixteenth.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] *= 1.0f - 0.05f * float(i);
    return lfolib::steps(levels);
}

std::string randomStutterSteps()
{
    Rng rng(31250);
    std::string s;
    for (int i = 0; i < 32; ++i)
        s += rng.uniform() < 0.45f ? 'x' : '.';
    return s;
}

// Pulses that shrink towards the end of the cycle.
std::vector<LfoPoint> ratchet()
{
    std::vector<LfoPoint> pts;
    float s = 0.0f;
    float d = 0.25f;
    while (pts.size() < 120) {
        const float e = std::min(s + d, 1.0f);
        const float m = s + (e - s) * 0.5f;
        pts.insert(pts.end(), {plainPoint(s, 1.0f), plainPoint(m, 1.0f), plainPoint(m, 0.0f), plainPoint(e, 0.0f)});
        // Without the floor of 1/64, the widths 0.25, 0.175, 0.1225 and so on would add up to only
        // 0.25 / 0.3 = 0.83, and the pulses would never reach the end of the cycle.
        d = std::max(d * 0.7f, 1.0f / 64.0f);
        if (!(e < 0.999f))
            break;
        s = e;
    }
    compact(pts);
    return pts;
}

// A bouncing ball losing 40 % of its height per bounce.
std::vector<LfoPoint> bounceDecay()
{
    std::vector<LfoPoint> pts{plainPoint(0.0f, 1.0f, -0.6f)};
    float p = 0.4f;
    float h = 1.0f;
    float g = 0.4f;
    float s = 0.0f;
    for (;;) {
        // The ball lands halfway between two peaks. The gaps shrink by 0.7 from 0.4, which puts
        // the peaks at 0.4, 0.68 and 0.876 with heights 0.6, 0.36 and 0.216. The next would lie
        // past 1, so the loop ends there.
        pts.push_back(plainPoint(s + g * 0.5f, 0.0f, 0.6f));
        h *= 0.6f;
        pts.push_back(plainPoint(p, h, -0.6f));
        if (!(h > 0.02f))
            break;
        g *= 0.7f;
        if (!(p + g < 1.0f))
            break;
        s = p;
        p += g;
    }
    pts.push_back(plainPoint(1.0f, 0.0f));
    return pts;
}

std::vector<LfoPoint> reversePump()
{
    std::vector<LfoPoint> pts = lfolib::pump(4, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    // Flipping turns each jump down with a rising recovery into a fall that jumps back up at the
    // next beat.
    lfoFlipHorizontal(pts);
    return pts;
}

LfoPattern stock(LfoShape shape, std::string name)
{
    LfoPattern p;
    p.shape = int(shape);
    // Copies the cached sine points, which saves fitting the bends again.
    p.points = shape == LfoShape::Sine ? lfoSinePoints() : lfoStockPoints(shape);
    p.name = std::move(name);
    return p;
}

std::vector<LfoLibraryEntry> buildLibrary()
{
    using namespace lfolib;
    const auto& groups = lfoLibraryGroups();
    std::vector<LfoLibraryEntry> lib;
    lib.reserve(70);
    const auto add = [&lib](const std::string& group, LfoPattern pattern) {
        // The elements of a braced list are evaluated from left to right, so the name is copied
        // before the pattern is moved.
        lib.push_back({pattern.name, group, std::move(pattern)});
    };

    // The group indices here depend on the order in lfoLibraryGroups. Entry order matters too,
    // since lfoEarnedName returns the first match.
    const std::string& basic = groups[0];
    add(basic, stock(LfoShape::Sine, "Sine"));
    add(basic, stock(LfoShape::Tri, "Triangle"));
    add(basic, stock(LfoShape::Saw, "Saw Up"));
    add(basic, stock(LfoShape::SawDown, "Saw Down"));
    add(basic, stock(LfoShape::Square, "Square"));
    // Two points at x = 0.25 make the vertical edge, so the level is high for a quarter of the
    // cycle.
    add(basic, custom({plainPoint(0, 1), plainPoint(0.25f, 1), plainPoint(0.25f, 0), plainPoint(1, 0)}, "Pulse 25"));
    add(basic, custom({plainPoint(0, 1), plainPoint(0.1f, 1), plainPoint(0.1f, 0), plainPoint(1, 0)}, "Pulse 10"));
    add(basic, custom(sampled(32, [](float x) { return x < 0.5f ? std::sin(twoPi(x)) : 0.0f; }), "Half Sine"));
    add(basic, custom({plainPoint(0, 0, -0.7f), plainPoint(1, 1)}, "Exp Rise"));
    add(basic, custom({plainPoint(0, 1, 0.7f), plainPoint(1, 0)}, "Exp Fall"));
    add(basic, custom({plainPoint(0, 0, 0.7f), plainPoint(1, 1)}, "Soft Rise"));
    add(basic, custom({plainPoint(0, 1, -0.7f), plainPoint(1, 0)}, "Soft Fall"));
    add(basic,
        custom({plainPoint(0, 0, 0.5f), plainPoint(0.3f, 1), plainPoint(0.7f, 1, -0.5f), plainPoint(1, 0)}, "Plateau"));
    add(basic, custom(steps({0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}), "Stairs Up"));

    const std::string& rhythmic = groups[1];
    add(rhythmic, custom(gate("xxxx", 0.5f), "Gate 1/4"));
    add(rhythmic, custom(gate("xxxxxxxx", 0.5f), "Gate 1/8"));
    add(rhythmic, custom(gate("xxxxxxxxxxxxxxxx", 0.5f), "Gate 1/16"));
    add(rhythmic, custom(gate("x.xx.x.xx.xx.x.x", 0.75f), "Trance Gate Lift"));
    add(rhythmic, custom(gate("xx.xx.x.xx.xx.xx", 0.7f), "Trance Gate Drive"));
    add(rhythmic, custom(gate("x..x6.x.x..x6.x6", 0.8f), "Trance Gate Glide"));
    add(rhythmic, custom(gate(".x.x.x.x", 0.9f), "Offbeat 8ths"));
    add(rhythmic, custom(gate("..x...x...x...x.", 0.8f), "Offbeat 16ths"));
    add(rhythmic, custom(gate("x..x..x..x..x..x", 0.6f), "Dotted Gate"));
    // Digits are softer steps: a 5 sounds at 5/9 of full level.
    add(rhythmic, custom(gate("x..x5.x.5x..x.5.", 0.6f), "Three Against Four"));
    add(rhythmic, custom(gate("xxxxx", 0.45f), "Five Pulse"));
    add(rhythmic, custom(gate("x..x..x...x.x...", 0.7f), "Clave Three Two"));
    add(rhythmic, custom(gate("..x.x...x..x..x.", 0.7f), "Clave Two Three"));
    add(rhythmic, custom(gate("x..x..x.", 0.6f), "Tresillo"));
    add(rhythmic, custom(gate("xxxx....x.x.xxxxxxxx..x.x.x.x...", 0.6f), "Stutter Gate"));
    add(rhythmic, custom(gate("xx", 0.5f), "Half Bar Gate"));

    const std::string& breakbeat = groups[2];
    add(breakbeat, custom(gate("x.6.x..6x.6..x3.", 0.85f), "Broken Kick"));
    add(breakbeat, custom(gate("..3.x..3.3..x.3.", 0.85f), "Snare Chop"));
    add(breakbeat, custom(gate("x.4x.4x.4x.4x.4x.4x.4x.4", 0.8f), "Shuffle Chop"));
    add(breakbeat, custom(gate("x.......x.3.....", 0.9f), "Half-Time Chop"));
    add(breakbeat, custom(gate("x...x...x.x.xxxxx3x3x3x3xxxxxxxx", 0.7f), "Rolling Fill"));
    add(breakbeat, custom(gate("x2.2x2.2x2.2x22.", 0.7f), "Ghost Notes"));
    add(breakbeat, custom(gate("x.....x.....x.x.", 0.4f), "Stab Break"));
    // With a duty of 1, a step falls at the same x where the next one rises, so neighbouring x
    // steps read as one held level.
    add(breakbeat, custom(gate("xxxx.xxxxxxx.xxx", 1.0f), "Backbeat Cut"));
    add(breakbeat, custom(gate("x.x..x.x.x..x..x", 0.9f), "Skip Step"));
    add(breakbeat, custom(gate("x.xx.xx.xxxxxx6x", 0.6f), "Triplet Roll"));
    add(breakbeat, custom(gate("x.6.x.6.x.6.....", 0.85f), "Drop Fill"));
    add(breakbeat, custom(gate("x5x5.5x5x5.5x5x5x5.5x5x5.5x5x5x5", 0.75f), "Double-Time Chop"));
    add(breakbeat, custom(gate("xxxxxx......xxxx", 1.0f), "Stop Start"));
    add(breakbeat, custom(gate("x.3x.3.3x.3x3.x3x.3x.3.3x.3xx.x3", 0.65f), "Rubber Shuffle"));

    const std::string& idm = groups[3];
    add(idm, custom(steps({0.5f, 0.85f, 1.0f, 0.85f, 0.5f, 0.15f, 0.0f, 0.15f}), "Crushed Sine"));
    add(idm, custom(steps(randomLevels(20938, 32, 0.3f, 0)), "Glitch Scatter"));
    add(idm, custom({plainPoint(0, 1, -0.9f), plainPoint(0.9f, 0), plainPoint(1, 0)}, "Tape Halt"));
    add(idm,
        custom(sampled(48,
                       [](float x) {
                           // The amplitudes add up to 0.45 around 0.5, so the curve stays within
                           // 0.05 to 0.95 and is never clipped. Both sines complete whole periods,
                           // so the end of the cycle meets its start.
                           return 0.5f + 0.3f * std::sin(3.0f * twoPi(x)) + 0.15f * std::sin(7.0f * twoPi(x) + 1.0f);
                       }),
               "Cassette Wobble"));
    std::vector<float> stairDown;
    for (int k = 0; k <= 7; ++k)
        stairDown.push_back(1.0f - float(k) / 7.0f);
    add(idm, custom(steps(stairDown), "Stair Down"));
    std::vector<float> bitCount;
    // The level is the number of set bits in the step index, in quarters: step 7 has three and
    // gives 0.75, step 15 has four and gives 1.
    for (unsigned k = 0; k < 16; ++k)
        bitCount.push_back(float(std::popcount(k)) * 0.25f);
    add(idm, custom(steps(bitCount), "Bit Count"));
    add(idm, custom(gate(randomStutterSteps().c_str(), 0.55f), "Random Stutter"));
    add(idm, custom(gate("xxx.....xx......xxxx....x.......", 0.5f), "Micro Bursts"));
    add(idm, custom(ratchet(), "Ratchet"));
    add(idm, custom(steps(randomLevels(39483, 24, 0.15f, 4)), "Granular Spray"));
    add(idm, custom(bounceDecay(), "Bounce Decay"));
    // The swing narrows to nothing around 0.5 while the oscillation speeds up: the phase x * (1 +
    // 3x) has made 4 turns by x = 1.
    add(idm,
        custom(sampled(64, [](float x) { return 0.5f + 0.5f * (1.0f - x) * std::sin(twoPi(x) * (1.0f + 3.0f * x)); }),
               "Spiral In"));
    add(idm,
        custom({plainPoint(0, 0), plainPoint(0.3f, 1), plainPoint(0.3f, 0.1f), plainPoint(0.45f, 0.6f),
                plainPoint(0.45f, 0), plainPoint(0.8f, 0.9f), plainPoint(0.8f, 0.2f), plainPoint(1, 0.5f)},
               "Wonky Saw"));
    add(idm, custom(digitalRain(), "Digital Rain"));

    const std::string& sidechain = groups[4];
    add(sidechain, custom(pump(4, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f), "Pump 1/4"));
    add(sidechain, custom(pump(2, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f), "Pump 1/2"));
    add(sidechain, custom(pump(8, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f), "Pump 1/8"));
    add(sidechain, custom(pump(16, 0.8f, 0.4f, 0.0f, 0.0f, 0.0f), "Pump 1/16"));
    add(sidechain, custom(pump(4, 0.5f, 0.3f, 0.0f, 0.06f, 0.0f), "Soft Duck 1/4"));
    add(sidechain, custom(pump(8, 0.5f, 0.3f, 0.0f, 0.08f, 0.0f), "Soft Duck 1/8"));
    add(sidechain, custom(pump(4, 1.0f, 0.8f, 0.3f, 0.0f, 0.0f), "Hard Slam 1/4"));
    add(sidechain, custom(pump(2, 1.0f, 0.8f, 0.3f, 0.0f, 0.0f), "Hard Slam 1/2"));
    add(sidechain, custom(pump(3, 0.9f, 0.5f, 0.0f, 0.0f, 0.0f), "Triplet Pump"));
    add(sidechain, custom(reversePump(), "Reverse Pump"));
    add(sidechain, custom(pump(1, 0.8f, -0.3f, 0.0f, 0.0f, 0.0f), "Long Breath"));
    // A shift of 0.125 is half of a quarter-cycle beat, so the dips fall between the beats.
    add(sidechain, custom(pump(4, 1.0f, 0.5f, 0.0f, 0.0f, 0.125f), "Offbeat Pump"));
    return lib;
}

void sampleCurve(const LfoPattern& p, Samples& out) noexcept
{
    const bool drawn = p.shape == int(LfoShape::Custom);
    for (int i = 0; i < kNameSamples; ++i) {
        // Samples the middle of each of the 128 slices. Edges on a grid of 1/128 or coarser powers
        // of two are therefore never hit exactly, where the two evaluators can differ.
        const float x = (float(i) + 0.5f) / float(kNameSamples);
        out[size_t(i)] =
            drawn ? lfoPointsEval(p.points.data(), int(p.points.size()), x) : lfoStockValue(LfoShape(p.shape), x);
    }
}

// Every entry's curve at the naming positions, sampled once.
const std::vector<Samples>& libraryCurves()
{
    // lfoLibrary() is built first if needed. It must not call back into this function while doing
    // so, as that would re-enter this initialisation.
    static const std::vector<Samples> curves = [] {
        std::vector<Samples> c(lfoLibrary().size());
        for (size_t i = 0; i < c.size(); ++i)
            sampleCurve(lfoLibrary()[i].pattern, c[i]);
        return c;
    }();
    return curves;
}

const char* shapeName(int shape) noexcept
{
    // Indexed by shape number, so the order has to follow LfoShape.
    static constexpr const char* kNames[] = {"Sine", "Tri",    "Saw",  "Saw Down", "Square", "S&H",
                                             "Rand", "Custom", "Path", "Lorenz",   "Rossler"};
    return shape >= 0 && shape < int(std::size(kNames)) ? kNames[shape] : "Custom";
}

} // namespace

namespace lfolib {

// Splits the cycle into equal steps, one per character. A sounding step holds its level for `duty`
// of its width and is 0 for the rest. "x." with a duty of 0.5 compacts to (0, 1), (0.25, 1),
// (0.25, 0), (1, 0). A null or empty string gives no points.
std::vector<LfoPoint> gate(const char* stepString, float duty)
{
    std::vector<LfoPoint> pts;
    const size_t n = stepString == nullptr ? 0 : std::strlen(stepString);
    for (size_t i = 0; i < n; ++i) {
        const float x0 = float(i) / float(n);
        const float x1 = float(i + 1) / float(n);
        const char c = stepString[i];
        // 'x' is full level and '1' to '9' are ninths; any other character, '0' included, is
        // silence.
        const float level = c == 'x' ? 1.0f : (c >= '1' && c <= '9' ? float(c - '0') / 9.0f : 0.0f);
        if (level > 0.0f) {
            const float xd = x0 + duty * (x1 - x0);
            pts.insert(pts.end(),
                       {plainPoint(x0, level), plainPoint(xd, level), plainPoint(xd, 0.0f), plainPoint(x1, 0.0f)});
        } else {
            pts.insert(pts.end(), {plainPoint(x0, 0.0f), plainPoint(x1, 0.0f)});
        }
    }
    compact(pts);
    return pts;
}

// Each beat drops to 1 - depth and recovers to 1 by the next beat. `attack` and `hold` are
// fractions of a beat: with 4 beats, a hold of 0.3 stays low for 0.075 of the cycle. `shift` is a
// fraction of the whole cycle and has to stay below 1.
std::vector<LfoPoint> pump(int beats, float depth, float curve, float hold, float attack, float shift)
{
    std::vector<LfoPoint> pts;
    if (beats < 1)
        return pts;
    const float w = 1.0f / float(beats);
    const float low = 1.0f - depth;
    for (int i = 0; i < beats; ++i) {
        const float u = float(i) / float(beats);
        if (attack > 0.0f) {
            pts.push_back(plainPoint(u, 1.0f, 0.3f));
            pts.push_back(plainPoint(u + attack * w, low));
        } else {
            pts.push_back(plainPoint(u, low));
        }
        // The recovery's bend must sit on the point where it starts: the end of the hold, or the
        // low point itself when there is no hold.
        if (hold > 0.0f)
            pts.push_back(plainPoint(u + (hold + attack) * w, low, curve));
        else
            pts.back().bend = curve;
        pts.push_back(plainPoint(u + w, 1.0f));
    }
    if (!(shift > 0.0f))
        return pts;

    // Moving the curve right by `shift` brings the value at 1 - shift to x = 0, so it is read
    // before the points move and then closes both ends. With a shift of 0.125, a point at 1 lands
    // at 0.125.
    const float wrapValue = lfoPointsEval(pts.data(), int(pts.size()), 1.0f - shift);
    std::vector<LfoPoint> wrapped;
    std::vector<LfoPoint> rest;
    for (LfoPoint p : pts) {
        p.x += shift;
        if (p.x >= 1.0f) {
            p.x -= 1.0f;
            wrapped.push_back(p);
        } else {
            rest.push_back(p);
        }
    }
    // Wrapped points come from the end of the cycle but now have the smallest x, so they go first
    // to keep the list ascending.
    std::vector<LfoPoint> out{plainPoint(0.0f, wrapValue)};
    out.insert(out.end(), wrapped.begin(), wrapped.end());
    out.insert(out.end(), rest.begin(), rest.end());
    out.push_back(plainPoint(1.0f, wrapValue));
    return out;
}

std::vector<LfoPoint> steps(const std::vector<float>& levels)
{
    std::vector<LfoPoint> pts;
    const size_t n = levels.size();
    for (size_t i = 0; i < n; ++i) {
        // Each level gets a point at both ends of its step. The end of one step and the start of
        // the next share an x, which makes the jump vertical.
        pts.push_back(plainPoint(float(i) / float(n), levels[i]));
        pts.push_back(plainPoint(float(i + 1) / float(n), levels[i]));
    }
    compact(pts);
    return pts;
}

std::vector<LfoPoint> sampled(int count, const std::function<float(float)>& f)
{
    std::vector<LfoPoint> pts;
    if (count < 1)
        return pts;
    // Runs up to and including `count`, so 32 segments have 33 points and the curve reaches x = 1.
    for (int i = 0; i <= count; ++i) {
        const float x = float(i) / float(count);
        pts.push_back(plainPoint(x, std::clamp(f(x), 0.0f, 1.0f)));
    }
    return pts;
}

LfoPattern custom(std::vector<LfoPoint> points, std::string name)
{
    // Pinning also covers generators that return nothing: an empty list becomes a flat line at
    // 0.5.
    pinEnds(points);
    if (points.size() > size_t(LfoPattern::kMaxPoints))
        points.resize(size_t(LfoPattern::kMaxPoints));
    LfoPattern p;
    p.shape = int(LfoShape::Custom);
    p.points = std::move(points);
    p.name = std::move(name);
    return p;
}

} // namespace lfolib

const std::vector<std::string>& lfoLibraryGroups()
{
    static const std::vector<std::string> groups = {"Basic", "Rhythmic", "Breakbeat", "IDM", "Sidechain"};
    return groups;
}

const std::vector<LfoLibraryEntry>& lfoLibrary()
{
    static const std::vector<LfoLibraryEntry> library = buildLibrary();
    return library;
}

// Compares curves instead of points, so a differently built list that draws the same curve still
// earns the name. All 128 samples must lie within the tolerance, and the first such entry wins.
// Patterns that are not drawn simply take the name of their shape.
std::string lfoEarnedName(const LfoPattern& pattern)
{
    if (pattern.shape != int(LfoShape::Custom))
        return shapeName(pattern.shape);
    // lfoPointsEval reads an empty list as a sine, so without this test it would be named after
    // that curve.
    if (pattern.points.empty())
        return "Custom";
    Samples own;
    sampleCurve(pattern, own);
    const auto& curves = libraryCurves();
    for (size_t e = 0; e < curves.size(); ++e) {
        bool close = true;
        for (int i = 0; i < kNameSamples && close; ++i)
            close = std::abs(own[size_t(i)] - curves[e][size_t(i)]) < kNameTolerance;
        if (close)
            return lfoLibrary()[e].name;
    }
    return "Custom";
}

} // namespace vtl::mod
