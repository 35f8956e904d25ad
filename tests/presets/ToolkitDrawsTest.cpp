/*
 * Holds the preset-building helpers to a fixed number of random draws, since one draw more or less
 * would change every later choice made from the same seed. A table pairs each call with its
 * expected count; the first test runs every row on a dry and on a live Designer and compares the
 * generator's end state with that of a twin stepped by hand. Some rows also check the return
 * value, above all where a helper has nothing to do. A second test pins the rounding of pick to
 * the last bit.
 */
#include "presets/Toolkit.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace vtl::presets {
namespace {

// The state of a fresh generator of `seed` after `steps` draws.
uint64_t stepped(uint64_t seed, int steps)
{
    Rng r(seed);
    // With `steps` at 0 the loop is skipped and the untouched start state comes back, which is
    // what the zero-draw rows compare against.
    for (int i = 0; i < steps; ++i)
        r.next();
    return r.state();
}

// A seed whose first uniform draw is below 0.6 (or not).
uint64_t seedWithFirstBelow(bool below)
{
    // Counts up without a limit and returns the lowest seed that fits. Each candidate gets a new
    // generator, so the value tested is the very first one a helper given that seed will see.
    for (uint64_t s = 1;; ++s) {
        Rng r(s);
        if ((r.uniform() < 0.6f) == below)
            return s;
    }
}

// One row of the table. `draws` counts steps of next(), and `run` may hold expectations of its
// own, which are then checked once dry and once live.
struct DrawCase {
    const char* what;
    int draws;
    std::function<void(Designer&, Rng&)> run;
    // Used by rows that name no seed. The two addSpace rows name one because their count hangs on
    // the first draw: below 0.6 the reverb type comes from the pack, 7 draws in all, otherwise
    // picking the type costs an eighth.
    uint64_t seed = 11;
};

std::vector<DrawCase> drawCases()
{
    // The lambdas below capture this by value because they are called after this function has
    // returned.
    const PackStyle style{0.4f, 0.2f, 0.1f, 0.7f, 0.3f, 0.0f, 2};
    // Empty ranges look different per helper: an upper bound under the lower one for pickInt (5,
    // 4), a count of 0 for smp::in, equal ends for wt::inCategory. Each returns its lower bound
    // without drawing, while the one-value range 3 to 3 still costs a draw.
    std::vector<DrawCase> c = {
        {"pick", 1, [](Designer&, Rng& r) { pick(r, 1.0f, 2.0f); }},
        {"pickInt", 1, [](Designer&, Rng& r) { pickInt(r, 0, 9); }},
        {"pickInt empty", 0, [](Designer&, Rng& r) { EXPECT_EQ(pickInt(r, 5, 4), 5); }},
        {"pickInt single", 1, [](Designer&, Rng& r) { EXPECT_EQ(pickInt(r, 3, 3), 3); }},
        {"chance", 1, [](Designer&, Rng& r) { chance(r, 0.5f); }},
        {"smp::in", 1, [](Designer&, Rng& r) { smp::in(r, 1000, 110); }},
        {"smp::in empty", 0, [](Designer&, Rng& r) { EXPECT_EQ(smp::in(r, 1000, 0), 1000); }},
        {"wt::inCategory", 1, [](Designer&, Rng& r) { wt::inCategory(r, 308, 348); }},
        {"wt::inCategory empty", 0, [](Designer&, Rng& r) { EXPECT_EQ(wt::inCategory(r, 40, 40), 40); }},
        {"addSpace, pack type", 7, [style](Designer& d, Rng& r) { addSpace(d, r, style, 0.5f, 63, false); },
         seedWithFirstBelow(true)},
        {"addSpace, picked type", 8, [style](Designer& d, Rng& r) { addSpace(d, r, style, 0.5f, 63, true); },
         seedWithFirstBelow(false)},
        {"addDelay free", 8, [](Designer& d, Rng& r) { addDelay(d, r, 30.0f, false, -1, false); }},
        {"addDelay free ping-pong", 8, [](Designer& d, Rng& r) { addDelay(d, r, 30.0f, true, -1, true); }},
        {"addDelay synced", 6, [](Designer& d, Rng& r) { addDelay(d, r, 30.0f, true, 4, false); }},
        {"addChorus", 4, [](Designer& d, Rng& r) { addChorus(d, r, 40.0f, 63); }},
        {"addDrive", 2, [](Designer& d, Rng& r) { addDrive(d, r, 3, 40.0f, 50.0f, 63); }},
        {"addTape", 2, [](Designer& d, Rng& r) { addTape(d, r, 0.5f, 63); }},
        {"addWiden", 1, [](Designer& d, Rng& r) { addWiden(d, r, 0.5f, 63); }},
        {"addEq", 0, [](Designer& d, Rng&) { addEq(d, 2.0f, -1.0f); }},
        {"addCompress", 6, [](Designer& d, Rng& r) { addCompress(d, r, 0.5f); }},
        {"addFlanger", 4, [](Designer& d, Rng& r) { addFlanger(d, r, 40.0f, 63); }},
        {"addPhaser", 3, [](Designer& d, Rng& r) { addPhaser(d, r, 40.0f, 63); }},
        {"addUtility", 0, [](Designer& d, Rng&) { addUtility(d, 120.0f, 100.0f); }},
        {"addMultiband", 1, [](Designer& d, Rng& r) { addMultiband(d, r, 50.0f); }},
        {"addBode", 3, [](Designer& d, Rng& r) { addBode(d, r, 30.0f); }},
        {"addFilterFx", 1, [](Designer& d, Rng& r) { addFilterFx(d, r, "SVF BP", 900.0f, 0.3f, 60.0f); }},
        {"addFilterFx unknown", 1, [](Designer& d, Rng& r) { addFilterFx(d, r, "nope", 900.0f, 0.3f, 60.0f); }},
        {"addLayer all busy", 0,
         [](Designer& d, Rng& r) {
             // Oscillators 1 to 3 are taken and 0 is free, yet no layer is placed: oscillator 0 is
             // not a candidate.
             d.osc(1, osc::EngineType::Wavetable, 0, 1).osc(2, osc::EngineType::Fm, 0, 1);
             d.osc(3, osc::EngineType::Sample, 0, 1);
             EXPECT_EQ(addLayer(d, r, Layer::FmBody, 0.5f), "");
         }},
        {"addBlend on a sample oscillator", 0,
         [](Designer& d, Rng& r) {
             // Three other oscillators are free to modulate, so the empty answer comes from the
             // engine of oscillator 0 alone.
             d.osc(0, osc::EngineType::Sample, 0, 1);
             EXPECT_EQ(addBlend(d, r, 0, true, 0.5f), "");
         }},
        {"addBlend on a granular oscillator", 0,
         [](Designer& d, Rng& r) {
             d.osc(0, osc::EngineType::Granular, 0, 1);
             EXPECT_EQ(addBlend(d, r, 0, false, 0.5f), "");
         }},
        {"addBlend on an unused oscillator", 0, [](Designer& d, Rng& r) { EXPECT_EQ(addBlend(d, r, 0, true, 1), ""); }},
        {"addBlend with no free modulator", 0,
         [](Designer& d, Rng& r) {
             // A wavetable oscillator does accept a blend, so here the refusal comes from having
             // no fourth oscillator left as modulator.
             for (int o = 0; o < 4; ++o)
                 d.osc(o, osc::EngineType::Wavetable, 0, 1);
             EXPECT_EQ(addBlend(d, r, 0, true, 0.5f), "");
         }},
        {"addBlend", 2,
         [](Designer& d, Rng& r) {
             d.osc(0, osc::EngineType::Harmonic, 0, 1);
             EXPECT_EQ(addBlend(d, r, 0, true, 0.5f), "phase-bent by a silent sine");
         }},
        {"macros and modulation", 0,
         [](Designer& d, Rng&) {
             // None of these calls receives the generator, so the zero count is certain; what the
             // row really tests is that unknownIds stays 0 over all these targets.
             macroTone(d, 1, 1, 0.5f, "Tone");
             macroSpace(d, 2, 0, 1, "Space");
             macroGrit(d, 3, 2, "f1_drive", 0.3f, "Grit");
             macroAttack(d, 4, 0.5f);
             macroRelease(d, 5, 0.5f);
             macroLfoDepth(d, 6, 2, "Wobble", 0.2f);
             macroMulti(d, 7, "Morph", 0.5f, {{"oscA_level", 0.3f}}, true);
             velocityTo(d, "f1_cut", 0.3f);
             filterEnv(d, 1, 2, 0.4f);
             vibrato(d, 3, 0xF, 20.0f, 5.0f, true, 0.2f);
         }},
    };
    // Layer(42) is none of the six layers named before it, and must still build something and take
    // four draws.
    const std::array<std::pair<Layer, int>, 7> layers = {{{Layer::FieldGrains, 4},
                                                          {Layer::AdditiveShine, 3},
                                                          {Layer::FmBody, 2},
                                                          {Layer::ModalStrike, 4},
                                                          {Layer::SubOctave, 1},
                                                          {Layer::TunedGrains, 4},
                                                          {Layer(42), 4}}};
    for (const auto& [layer, draws] : layers)
        c.push_back({"addLayer", draws, [layer](Designer& d, Rng& r) { EXPECT_NE(addLayer(d, r, layer, 0.5f), ""); }});
    return c;
}

TEST(ToolkitDraws, EveryFunctionDrawsItsCountDryAndLive)
{
    for (const DrawCase& c : drawCases()) {
        for (bool dry : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dry ? " dry" : " live"));
            // Both objects are rebuilt for each pass, so the live run starts from the same state
            // as the dry one.
            Designer d(dry);
            Rng rng(c.seed);
            c.run(d, rng);
            // Comparing states also catches a draw whose value went unused. For addDrive, the
            // generator must end where two next() calls on Rng(11) end.
            EXPECT_EQ(rng.state(), stepped(c.seed, c.draws));
            EXPECT_EQ(d.unknownIds, 0);
        }
    }
}

TEST(ToolkitDraws, PickIsOneFusedMultiplyAdd)
{
    const float a = 0.1f, b = 0.7f;
    int differing = 0;
    for (uint64_t seed = 1; seed < 4000; ++seed) {
        // Gives the same `u` that pick will draw below, because both generators start from one
        // seed.
        Rng copy(seed);
        const float u = copy.uniform();
        // The exact a + (b - a) u (exact in double here), rounded once.
        const float once = float(double(a) + double(b - a) * double(u));
        // Being volatile, the product is rounded to float and stored before the addition.
        // Otherwise the compiler could fuse the two steps, and `twice` would no longer stand for
        // two roundings.
        volatile float product = (b - a) * u;
        volatile float twice = a + product;
        Rng rng(seed);
        const float p = pick(rng, a, b);
        ASSERT_EQ(p, once) << seed;
        differing += p != twice ? 1 : 0;
    }
    EXPECT_GT(differing, 0); // cases where two roundings would differ were met
}

} // namespace
} // namespace vtl::presets
