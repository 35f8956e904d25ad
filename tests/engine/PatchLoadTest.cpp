#include "EngineRig.h"
#include "HighPassStep.h"

#include "core/Rng.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

// What reaches the effects of a patch when another patch replaces it while
// audio plays (the effect build's programs): instances of the kinds both
// share play on, one that changes kind or leaves fades instead of stepping,
// and an instance never runs the settings of another kind.
namespace vtl::test {
namespace {

constexpr int kBlock = 256;

PatchFile program(const std::string& name)
{
    for (const FactoryPreset& p : factoryPresets())
        if (p.fx && p.name == name)
            return p.build();
    ADD_FAILURE() << name;
    return {};
}

// Bursts of 30 ms of noise every 300 ms, peak 0.25.
void bursts(std::vector<float>& left, std::vector<float>& right, int frames, uint64_t seed)
{
    Rng rng(seed);
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i)
        if (i % 14400 < 1440) {
            left[size_t(i)] = 0.25f * rng.bipolar();
            right[size_t(i)] = 0.25f * rng.bipolar();
        }
}

// An effect-build engine playing `file` over `left`/`right` from `from` on.
struct Player {
    EngineRig rig{true, {}, kBlock};

    Player(const PatchFile& file, const std::vector<float>& left, const std::vector<float>& right, size_t from)
    {
        use(file);
        rig.inL.assign(left.begin() + std::ptrdiff_t(from), left.end());
        rig.inR.assign(right.begin() + std::ptrdiff_t(from), right.end());
    }
    void use(const PatchFile& file)
    {
        rig.patch = file.patch;
        rig.values = file.values;
        rig.build();
    }
    std::vector<float> play(int frames)
    {
        const size_t at = rig.outL.size();
        rig.runBlocks(frames, kBlock);
        std::vector<float> out(rig.outL.begin() + std::ptrdiff_t(at), rig.outL.end());
        out.insert(out.end(), rig.outR.begin() + std::ptrdiff_t(at), rig.outR.end());
        return out;
    }
};

// A held triad with a short hit every 100 ms over the first second: the
// delays and reverbs ring with the hits while the triad goes on.
void triadAndHits(std::vector<float>& left, std::vector<float>& right, int frames, uint64_t seed)
{
    Rng rng(seed);
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        float v = 0.0f;
        for (const double hz : {261.63, 329.63, 392.0})
            v += 0.08f * float(std::sin(2.0 * std::numbers::pi * hz * t));
        const float hit = i < 48000 ? 0.3f * std::exp(-float(i % 4800) / 144.0f) : 0.0f;
        left[size_t(i)] = v + hit * rng.bipolar();
        right[size_t(i)] = v + hit * rng.bipolar();
    }
}

// The largest magnitude of the 5 kHz high-passed left and right outputs
// (`out` holds left then right, `frames` each) over [from, to).
double highPeak(const std::vector<float>& out, size_t frames, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t side = 0; side < 2; ++side) {
        const std::vector<float> x(out.begin() + std::ptrdiff_t(side * frames),
                                   out.begin() + std::ptrdiff_t((side + 1) * frames));
        const std::vector<double> y = highPassed(x, 5000.0, 48000.0);
        for (size_t i = from; i < to && i < y.size(); ++i)
            peak = std::max(peak, std::abs(y[i]));
    }
    return peak;
}

// A program loaded onto itself while it rings plays on exactly as if it had
// not been loaded; "Grain Haze" after "Space Echo" keeps the plate's
// instance (both have a Reverb in slot 2) and gives slot 1 a new one.
TEST(PatchLoad, ALoadKeepsTheInstancesOfTheKindsItShares)
{
    constexpr int before = 43920, after = 24000; // the load halfway through a burst
    std::vector<float> left, right;
    bursts(left, right, before + after, 3);
    const PatchFile echo = program("Space Echo");

    Player steady(echo, left, right, 0);
    steady.play(before);
    const std::vector<float> want = steady.play(after);

    Player again(echo, left, right, 0);
    again.play(before);
    const auto instances = again.rig.snapshot->effects;
    again.use(echo);
    EXPECT_EQ(again.rig.snapshot->effects, instances);
    EXPECT_EQ(again.play(after), want);

    again.use(program("Grain Haze"));
    EXPECT_EQ(again.rig.snapshot->effects[1], instances[1]);
    EXPECT_NE(again.rig.snapshot->effects[0], instances[0]);
    ASSERT_TRUE(again.rig.snapshot->effects[0]);
}

// Where a load changes a slot's kind, fills an empty slot or empties one
// while the input sounds, the output moves on without a step: the 5 kHz
// high-passed output of the 8 ms after the load stays within 6 dB of the
// 55 ms before, and no output sample is exactly 0 in the 20 ms after it.
TEST(PatchLoad, ASlotThatChangesKindOrEmptiesFadesWithoutAStep)
{
    constexpr int before = 62400, after = 9600; // the load 300 ms after the last hit
    const std::pair<const char*, const char*> loads[] = {
        {"Space Echo", "Cassette Dream"},  // two kinds change, slot 3 fills
        {"Space Echo", "Glass Cathedral"}, // slot 1 changes, slot 2 empties
        {"Cassette Dream", "Space Echo"},  // slot 3 empties
        {"Grain Haze", "Grit Bus"},        {"Phase Drift", "Wide Lift"},
        {"Glass Cathedral", "Init FX"}, // every slot empties
    };
    std::vector<float> left, right;
    triadAndHits(left, right, before + after, 9);
    for (const auto& [from, to] : loads)
        for (const int block : {64, 256, 1024}) {
            SCOPED_TRACE(std::string(from) + " -> " + to + ", blocks of " + std::to_string(block));
            Player p(program(from), left, right, 0);
            p.rig.runBlocks(before, block);
            p.use(program(to));
            p.rig.runBlocks(after, block);
            std::vector<float> out = p.rig.outL;
            out.insert(out.end(), p.rig.outR.begin(), p.rig.outR.end());
            const size_t frames = p.rig.outL.size(), at = size_t(before);
            EXPECT_LE(highPeak(out, frames, at, at + 384), 2.0 * highPeak(out, frames, at - 2640, at));
            int zeros = 0;
            for (size_t i = at; i < at + 960; ++i)
                zeros += int(p.rig.outL[i] == 0.0f) + int(p.rig.outR[i] == 0.0f);
            EXPECT_EQ(zeros, 0);
        }
}

// While the host's values already name other kinds for the running slots
// (the host set a new program's values before its snapshot came), the patch
// keeps playing on its snapshot's own values: "Space Echo" given the values
// of "Glass Cathedral" and its output gain plays on as if nothing had
// changed. The host's values of the patch's own kinds still reach it.
TEST(PatchLoad, AnotherPatchsValuesDoNotReachIt)
{
    constexpr int before = 24000, after = 24000;
    std::vector<float> left, right;
    bursts(left, right, before + after, 5);
    const PatchFile echo = program("Space Echo");
    const PatchFile cathedral = program("Glass Cathedral");
    const int gain = params().at("master_gain");

    Player steady(echo, left, right, 0);
    steady.play(before);
    const std::vector<float> want = steady.play(after);

    Player foreign(echo, left, right, 0);
    foreign.play(before);
    for (int i = params().at("fx01_kind"); i <= params().at("fx02_p12"); ++i)
        foreign.rig.values[size_t(i)] = cathedral.values[size_t(i)];
    foreign.rig.values[size_t(gain)] = 6.0f;
    ASSERT_NE(foreign.rig.values[size_t(params().at("fx01_kind"))], echo.values[size_t(params().at("fx01_kind"))]);
    EXPECT_EQ(foreign.play(after), want);

    for (const char* id : {"fx01_p2", "master_gain"}) {
        SCOPED_TRACE(id);
        Player turned(echo, left, right, 0);
        turned.play(before);
        const int i = params().at(id);
        turned.rig.values[size_t(i)] = i == gain ? -6.0f : (echo.values[size_t(i)] > 0.5f ? 0.1f : 0.9f);
        EXPECT_NE(turned.play(after), want);
    }
}

} // namespace
} // namespace vtl::test
