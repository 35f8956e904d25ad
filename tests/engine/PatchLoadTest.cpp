#include "EngineRig.h"

#include "core/Rng.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// What reaches the effects of a patch when another patch replaces it while
// audio plays: a load starts over (the effect build's programs over bursts
// of noise, the delays and reverbs ringing between them), and an instance
// never runs the settings of another kind.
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

// "Space Echo" (a delay into a plate in slot 2) replaced by "Grain Haze"
// (grains into a hall, also in slot 2) at -6 dB: the load sounds exactly as
// an engine that plays "Grain Haze" from the switch on. Rebuilt the same
// way without starting over (an edit), the plate's tail and the output gain
// glide carry over instead.
TEST(PatchLoad, ALoadStartsOverWhereAnEditCarriesOn)
{
    constexpr int before = 43920, after = 24000; // the switch halfway through a burst
    std::vector<float> left, right;
    bursts(left, right, before + after, 3);
    PatchFile haze = program("Grain Haze");
    haze.values[size_t(params().at("master_gain"))] = -6.0f;

    Player fresh(haze, left, right, before);
    const std::vector<float> want = fresh.play(after);

    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "load" : "edit");
        Player p(program("Space Echo"), left, right, 0);
        p.play(before);
        if (load)
            p.rig.pool.startOver();
        p.use(haze);
        const std::vector<float> got = p.play(after);
        if (load)
            EXPECT_EQ(got, want);
        else
            EXPECT_NE(got, want);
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
