/*
 * One synthetic recipe draws from a seeded generator, feeds the draws to the Designer and the
 * toolkit helpers, and writes what many helpers return into the metadata. The first test runs it
 * dry and live from equal seeds and compares generator state, metadata and designer records, then
 * repeats the live run to compare the finished files as text. The second test takes a single live
 * design through JSON and back and builds an engine snapshot from the copy. The order of calls in
 * the recipe matters, since later calls use the slots and oscillator records left by earlier ones.
 */
#include "RecipeParity.h"

#include "engine/ContentSet.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "patch/ParamRegistry.h"
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace vtl::presets {
namespace {

// Appends a helper's returned words to the description, which expectSameDecisions compares, so a
// helper that words its result differently in a dry run fails the test.
void note(Meta& meta, const std::string& words)
{
    meta.description += words + ". ";
}

// A recipe that uses the whole toolkit and branches on its draws and on the
// designer's records, as the factory recipes do.
void everythingRecipe(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& m = *a.meta;
    m.type = "Test";
    m.styles.push_back(chance(r, 0.5f) ? "Dark" : "Bright");
    // Spreads the variants over three main engines: 0 to 5 gives each engine twice, and variant 4
    // is 4 % 3 = 1, so it plays FM.
    const int variant = a.variant % 3;
    const osc::EngineType main = variant == 0 ? osc::EngineType::Wavetable
        : variant == 1                        ? osc::EngineType::Fm
                                              : osc::EngineType::Sample;
    // Only the sample engine takes its source from smp::in; the FM variant shares the wavetable
    // pick.
    d.osc(0, main, variant == 2 ? smp::in(r, 1300, 170) : wt::inCategory(r, 30, 72), 0.8f);
    d.knob(0, 1, pick(r, 0.0f, 1.0f)).mode(0, 1, pickInt(r, 0, 3)).tune(0, 0, 0, pick(r, -5.0f, 5.0f));
    d.unison(0, pickInt(r, 1, 7), pick(r, 0.1f, 0.3f), 0.8f, 1, 0.5f).sub(0, 0.2f, -1, 0).send(0, 1.0f, 0.0f);
    d.pan(0, 0.1f).phase(0, 0.0f, 0.5f).warp2(0, 1, 0.2f).cuts(0, 0.0f, 1.0f).porta(0, 0.1f);
    if (chance(r, 0.5f))
        note(m, addLayer(d, r, Layer(pickInt(r, 0, 5)), 0.4f));
    note(m, addLayer(d, r, Layer::SubOctave, 0.3f));
    note(m, addBlend(d, r, 0, chance(r, 0.5f), 0.6f));
    note(m, addLayer(d, r, Layer::TunedGrains, 0.3f));
    d.noise(pickInt(r, 0, 12), 0.1f, 1.0f, 0.0f);
    d.filter(1, chance(r, 0.5f) ? "Ladder LP · 24" : "SVF BP", pick(r, 400.0f, 4000.0f), 0.3f, 0.1f);
    d.filterMore(1, 0.4f, 0.5f, 0.2f, 1.0f).filterSends(1, true, false).parallel(chance(r, 0.3f));
    d.env(1, 0.01f, 0.3f, 0.6f, pick(r, 0.2f, 1.0f), 0.0f, 0.0f, 0.0f).envDelay(2, 0.1f).envLoop(2, false);
    d.lfo(1, 0, 4.0f, 0.5f, 0).lfoSync(2, 1, 7, 0.3f, 1).lfoPattern(3, pickInt(r, 0, 69));
    d.lfoMore(1, 0.2f, 0.0f, 0.0f, false).mono(chance(r, 0.3f), 0.05f).voices(pickInt(r, 4, 12)).gain(-3.0f);
    // Collects the slot each effect helper returns, with a space after every number, so that the
    // list can be compared as text and searched for a skipped effect.
    std::string slots;
    const auto slot = [&](int s) { slots += std::to_string(s) + " "; };
    const int drive = addDrive(d, r, 3, pick(r, 20.0f, 60.0f), 50.0f, 63);
    slot(drive);
    slot(addChorus(d, r, 40.0f, 63));
    slot(addFlanger(d, r, 30.0f, 63));
    slot(addPhaser(d, r, 30.0f, 63));
    slot(addTape(d, r, a.style.tape, 63));
    slot(addWiden(d, r, a.style.width, 63));
    slot(addEq(d, 2.0f, -1.0f));
    slot(addCompress(d, r, 0.5f));
    slot(addUtility(d, 120.0f, 100.0f));
    slot(addMultiband(d, r, 40.0f));
    slot(addBode(d, r, 20.0f));
    slot(addFilterFx(d, r, "Comb +", 700.0f, 0.4f, 50.0f));
    // When the chance fails, neither addDelay nor its pickInt runs and -1 stands for the absent
    // slot, so both runs must take the same branch to end on the same generator state.
    const int delay = chance(r, 0.5f) ? addDelay(d, r, 20.0f, true, pickInt(r, -1, 9), true) : -1;
    slot(delay);
    const int space = addSpace(d, r, a.style, pick(r, 0.2f, 0.9f), 63, true);
    slot(space);
    note(m, "slots " + slots);
    macroTone(d, 1, 1, 0.6f, "Tone");
    // Needs both slots, so it follows addDelay and addSpace; the delay slot may be -1 here.
    macroSpace(d, 2, space, delay, "Space");
    macroGrit(d, 3, drive, "f1_drive", 0.4f, "Grit");
    macroAttack(d, 4, 0.5f);
    macroRelease(d, 5, 0.5f);
    macroLfoDepth(d, 6, 1, "Wobble", 0.0f);
    macroMulti(d, 7, "Morph", 0.5f, {{"oscA_level", 0.2f}, {"f1_res", -0.3f}}, chance(r, 0.5f));
    d.macroRoute(8, "oscA_pan", 0.5f);
    d.macro(8, "Pan", 0.5f);
    velocityTo(d, "f1_cut", 0.3f);
    filterEnv(d, 1, 2, 0.4f);
    vibrato(d, 3, d.oscMask, 15.0f, 5.5f, chance(r, 0.5f), 0.3f);
    d.routeAux(ModSrc::Lfo1, "oscA_level", 0.1f, ModSrc::ModWheel, false);
    switch (pickInt(r, 0, 3)) {
    case 0: d.arp(pickInt(r, 0, 24), 0x3, pickInt(r, -1, 8)); break;
    case 1: d.robin(pickInt(r, 0, 21), 0x5); break;
    case 2: d.arpRobin(pickInt(r, 0, 24), pickInt(r, 0, 21), 0x3, -1); break;
    default: d.shaper(pickInt(r, 0, 25)); break;
    }
    d.shaperGate("Random gate", pickInt(r, 0, 7), pick(r, 40.0f, 100.0f));
    d.glitch(pickInt(r, 0, 23), pick(r, 10.0f, 50.0f), -1.0f);
    // Puts the number of bits set in the oscillator mask into a noun, so a different mask also
    // shows in the metadata.
    m.nouns.push_back(oscWord(std::popcount(d.oscMask)) + " voices");
}

TEST(RecipeParity, DryAndLiveRunsDecideAlike)
{
    for (int variant = 0; variant < 6; ++variant) {
        SCOPED_TRACE(variant);
        const PackStyle style{0.6f, 0.3f, 0.4f, 0.55f, 0.5f, 0.0f, variant};
        const uint64_t seed = 1000 + uint64_t(variant) * 77;
        const test::RecipeRun dry = test::runRecipe(everythingRecipe, true, seed, style, variant, 6);
        const test::RecipeRun live = test::runRecipe(everythingRecipe, false, seed, style, variant, 6);
        test::expectSameDecisions(dry, live);
        // Twelve effects come before the delay and the space comes after it, giving 14 with a
        // delay and 13 without. A skipped delay shows as " -1 " in the slot list inside the
        // description.
        EXPECT_EQ(dry.designer->fxCount, 14 - (dry.meta.description.find(" -1 ") != std::string::npos ? 1 : 0));
        // A second live run builds the same patch.
        const test::RecipeRun again = test::runRecipe(everythingRecipe, false, seed, style, variant, 6);
        EXPECT_EQ(live.designer->finish(live.meta).toJson(params()).toString(),
                  again.designer->finish(again.meta).toJson(params()).toString());
    }
}

// Uses variant 1 of 3, so the patch that goes through the file has FM as its main engine.
TEST(RecipeParity, BuiltPatchSurvivesTheFileAndBuildsASnapshot)
{
    const PackStyle style{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 7};
    test::RecipeRun live = test::runRecipe(everythingRecipe, false, 4242, style, 1, 3);
    // The recipe sets no name, so one is given before finish carries it into the file; the
    // category checked below comes from the recipe's type.
    live.meta.name = "Everything";
    const PatchFile file = live.designer->finish(live.meta);
    EXPECT_EQ(file.name, "Everything");
    EXPECT_EQ(file.category, "Test");
    EXPECT_FALSE(file.patch.graph.rack.empty());

    const Json written = file.toJson(params());
    PatchFile read;
    ASSERT_TRUE(PatchFile::fromJson(written, params(), false, read));
    EXPECT_EQ(read.values, file.values);
    EXPECT_EQ(read.name, file.name);
    EXPECT_EQ(read.comment, file.comment);
    // Comparing the rewritten text also covers parts of the file that the checks above do not
    // name.
    EXPECT_EQ(read.toJson(params()).toString(), written.toString());

    InstancePool pool;
    pool.prepare(48000.0, 512);
    const auto snapshot = buildSnapshot(read.patch, read.values, false, pool, ContentSet{});
    ASSERT_NE(snapshot, nullptr);
}

} // namespace
} // namespace vtl::presets
