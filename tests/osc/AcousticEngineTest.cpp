/*
 * Checks how AcousticEngine turns an instrument recipe, knobs, an articulation and unison copies
 * into the state of a note. A rig is built from a model plus index and value pairs that override
 * recipe entries; a test then adjusts knobs, modes or copies and calls start with pitch, velocity
 * and seed. Most checks read the engine's fields straight after start, where the decoding has
 * already happened. Audio is rendered where the output itself is the point, such as level,
 * velocity, stereo image and repeatability.
 */
#include "osc/AcousticTestRig.h"

#include "common/TestConstants.h"
#include "osc/AcousticEngine.h"
#include "osc/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vtl::osc {
namespace {

using namespace acoustic;
using test::AcousticRig;
using test::instrument;

using vtl::test::kNaN;

TEST(AcousticEngineTest, DescriptionListsTheKnobsAndArticulations)
{
    const EngineDesc& d = engineDesc(EngineType::Acoustic);
    EXPECT_EQ(&d, &acousticDesc());
    EXPECT_EQ(d.type, EngineType::Acoustic);
    EXPECT_EQ(d.name, "Acoustic");
    EXPECT_FALSE(d.warp2Inside);
    int named = 0;
    for (const KnobDesc& k : d.knobs)
        named += k.name.empty() ? 0 : 1;
    // Knobs are addressed by position, so blank slots such as 5, 11 and 16 still count as places
    // in the list while staying out of the 14 named ones.
    EXPECT_EQ(named, 14);
    EXPECT_TRUE(d.knobs[5].name.empty() && d.knobs[11].name.empty() && d.knobs[16].name.empty());
    EXPECT_TRUE(d.knobs[knob::Tone].bipolar && d.knobs[knob::Body].bipolar && !d.knobs[knob::Human].bipolar);
    ASSERT_EQ(d.modes[0].items.size(), 14u);
    EXPECT_EQ(d.modes[0].items[13], "Hum");
    EXPECT_EQ(d.modes[0].knob, -1);
    EXPECT_EQ(makeEngine(EngineType::Acoustic)->type(), EngineType::Acoustic);
}

TEST(AcousticEngineTest, MissingOrNonFiniteKnobsReadAsTheirDefaults)
{
    AcousticRig rig(instrument(model::HammeredString, {}));
    // Without a knob array start has nothing to read, so every value below is a built-in default
    // and serves as the reference for the NaN case.
    rig.args.knobs = nullptr;
    rig.start();
    const AcousticEngine& e = rig.engine;
    EXPECT_FLOAT_EQ(e.dynamics, 0.5f);
    EXPECT_FLOAT_EQ(e.tone, 0.0f);
    EXPECT_FLOAT_EQ(e.body, 0.0f);
    EXPECT_FLOAT_EQ(e.vibratoCents, 0.0f);
    EXPECT_FLOAT_EQ(e.attackKnob, 0.5f);
    EXPECT_FLOAT_EQ(e.releaseKnob, 0.5f);
    EXPECT_FLOAT_EQ(e.sustainKnob, 0.0f);
    EXPECT_FLOAT_EQ(e.velocityAmount, 1.0f);
    EXPECT_FLOAT_EQ(e.image, 0.67f);
    EXPECT_NEAR(e.vibratoRate, 5.5002f, 1e-4f);
    EXPECT_FLOAT_EQ(e.vibratoDelay, 0.35f);
    EXPECT_FLOAT_EQ(e.startTime, 0.0f);

    // Every knob NaN decodes the same, and NaN Human starts at once.
    AcousticRig nan(instrument(model::HammeredString, {}));
    // NaN fails every comparison, so a plain clamp may let it through. Each knob has to be tested
    // for being finite before it reaches a time, gain or delay.
    std::fill(std::begin(nan.knobs), std::end(nan.knobs), kNaN);
    nan.start(60.0f, 0.8f, 77);
    const AcousticEngine& n = nan.engine;
    EXPECT_EQ(n.startDelay, 0);
    EXPECT_EQ(n.humanCents, 0.0f);
    for (auto [a, b] : {std::pair{n.dynamics, e.dynamics},
                        {n.tone, e.tone},
                        {n.image, e.image},
                        {n.vibratoRate, e.vibratoRate},
                        {n.releaseTime, e.releaseTime},
                        {n.outputGain, e.outputGain}})
        EXPECT_FLOAT_EQ(a, b);
    EXPECT_FLOAT_EQ(n.mechanicsLevel, 0.0f);
}

TEST(AcousticEngineTest, ReleaseAndSustainKnobsMapToTimes)
{
    struct Case {
        float knob;
        float recipeRelease;
        float seconds;
    };
    // The recipe's own release sits at the middle of the knob, with 0.02 s and 12 s at the ends. A
    // recipe value of 0.001 is raised to the 0.02 s floor, and knob 0 gives that floor even for a
    // recipe release of 5 s.
    for (const Case c : {Case{0.0f, 0.3f, 0.02f}, Case{0.5f, 0.3f, 0.3f}, Case{1.0f, 0.3f, 12.0f},
                         Case{0.5f, 2.5f, 2.5f}, Case{0.5f, 0.001f, 0.02f}, Case{0.0f, 5.0f, 0.02f}}) {
        AcousticRig rig(instrument(model::HammeredString, {{17, c.recipeRelease}}));
        rig.knobs[knob::Release] = c.knob;
        rig.start();
        // The tolerance scales with the expected time, so 0.02 s is held as tightly in proportion
        // as 12 s.
        EXPECT_NEAR(rig.engine.releaseTime, c.seconds, c.seconds * 1e-4f) << c.knob << " " << c.recipeRelease;
    }
    // The factor has already reached its ceiling of 1000 at 0.995, so the top of the knob stays
    // finite.
    for (auto [knob, factor] : {std::pair{0.0f, 1.0f}, {0.5f, 11.0f}, {0.995f, 1000.0f}, {1.0f, 1000.0f}}) {
        AcousticRig rig(instrument(model::HammeredString, {}));
        rig.knobs[knob::Sustain] = knob;
        rig.start();
        EXPECT_NEAR(rig.engine.sustainFactor, factor, factor * 1e-5f) << knob;
    }
}

TEST(AcousticEngineTest, LevelVelocityAndImageShapeTheOutput)
{
    AcousticRig silent(instrument(model::HammeredString, {{1, -120.0f}}));
    silent.start();
    // The peak is compared with exactly 0, so output that is merely very quiet would fail.
    EXPECT_EQ(test::peakOf(silent.render(4800), 0, 4800), 0.0f);

    // Velocity 0: every velocity plays alike.
    std::vector<float> out[2];
    for (int i = 0; i < 2; ++i) {
        AcousticRig rig(instrument(model::HammeredString, {}));
        rig.knobs[knob::Velocity] = 0.0f;
        rig.start(60.0f, i == 0 ? 0.2f : 1.0f);
        out[i] = rig.render(4800);
    }
    EXPECT_EQ(out[0], out[1]);
    // Two silent buffers would also compare equal, so this makes sure the notes really sounded.
    EXPECT_GT(test::peakOf(out[0], 0, 4800), 0.01f);

    AcousticRig mono(instrument(model::HammeredString, {}));
    mono.knobs[knob::Image] = 0.0f;
    mono.start(40.0f);
    std::vector<float> r;
    // The vector r is passed by reference and compared only after render has filled it, so the
    // order in which the arguments are evaluated does not matter.
    EXPECT_EQ(mono.render(4800, &r), r);

    // A copy heard only on the left: the image turns it into mid (1 + k) / 2
    // and (1 - k) / 2, with width k = 0.75 as designed for spread 0.4 and
    // 0.75 / 0.67 at full Image.
    for (auto [image, k] : {std::pair{0.67f, 0.75}, {1.0f, 0.75 / 0.67}, {0.0f, 0.0}}) {
        AcousticRig rig(instrument(model::Flute, {{21, 0.4f}, {14, 0.0f}}));
        rig.copies = {UnisonCopy{1.0f, 1.0f, 0.0f, 0.0f}};
        rig.knobs[knob::Image] = image;
        rig.start(60.0f);
        std::vector<float> right;
        const std::vector<float> left = rig.render(4800, &right);
        // The ratio below means little when the left sample is close to zero, hence the check
        // before dividing.
        ASSERT_GT(std::abs(left[4000]), 1e-3f);
        // For k = 0.75 the ratio is 0.25 / 1.75, about 0.143. At full Image k is about 1.119, so
        // the right side turns negative, near -0.056. At k = 0 both sides are equal.
        EXPECT_NEAR(right[4000] / left[4000], (1.0 - k) / (1.0 + k), 1e-4) << image;
    }
}

TEST(AcousticEngineTest, PrepareLimitsTheCopies)
{
    // Requests are clamped to 1 through 16, so zero or negative counts still leave one playable
    // copy.
    for (auto [asked, prepared] : {std::pair{0, 1}, {-3, 1}, {7, 7}, {40, 16}}) {
        AcousticEngine e;
        e.prepare(48000.0, 32, asked);
        EXPECT_EQ(e.maxCopies, prepared);
        EXPECT_EQ(e.copyState[size_t(prepared - 1)].bank.capacity, kMaxModes);
        // Only prepared copies get mode storage, so the first slot after them must be empty. The
        // condition keeps the index at 15 or below.
        if (prepared < 16) {
            EXPECT_EQ(e.copyState[size_t(prepared)].bank.capacity, 0);
        }
    }
}

TEST(AcousticEngineTest, HumanZeroGivesEveryNoteTheSameDraws)
{
    std::vector<float> out[2];
    float phase[2];
    for (int i = 0; i < 2; ++i) {
        // Recipe entry 22 turns on key mechanics, so their random draws are covered by the
        // comparison too.
        AcousticRig rig(instrument(model::HammeredString, {{22, 0.5f}}));
        rig.start(60.0f, 0.8f, i == 0 ? 5u : 91u);
        phase[i] = rig.engine.vibratoPhase;
        out[i] = rig.render(2400);
        EXPECT_EQ(rig.engine.startDelay, 0);
    }
    EXPECT_EQ(phase[0], phase[1]);
    EXPECT_EQ(out[0], out[1]);

    // With Human up, seeds differ in tuning, level, brightness and timing.
    float cents[2], delay[2];
    for (int i = 0; i < 2; ++i) {
        AcousticRig rig(instrument(model::HammeredString, {}));
        rig.knobs[knob::Human] = 1.0f;
        rig.start(60.0f, 0.8f, i == 0 ? 5u : 91u);
        cents[i] = rig.engine.humanCents;
        delay[i] = float(rig.engine.startDelay);
        EXPECT_LE(std::abs(cents[i]), 9.0f);
        // The delay is counted in samples: 25 ms at 48 kHz is at most 1200.
        EXPECT_LE(delay[i], 0.025f * 48000.0f);
    }
    EXPECT_NE(cents[0], cents[1]);
    EXPECT_NE(delay[0], delay[1]);
}

TEST(AcousticEngineTest, UnofferedArticulationsFallBackToTheLowestOffered)
{
    struct Case {
        float mask;
        int asked;
        int plays;
    };
    // The mask has one bit per articulation. 13 is binary 1101, so bits 0, 2 and 3 are offered and
    // Tremolo falls back to bit 0, Sustain. An empty mask also gives Sustain. A request of -4 with
    // only bit 13 set ends at Hum, and 40 with all 14 bits set is limited to the last one, also
    // Hum.
    for (const Case c : {Case{13, art::Tremolo, art::Sustain}, Case{2, art::Sustain, art::Short},
                         Case{13, art::Muted, art::Muted}, Case{0, art::Roll, art::Sustain},
                         Case{float(1 << 13), -4, art::Hum}, Case{float((1 << 14) - 1), 40, art::Hum}}) {
        AcousticRig rig(instrument(model::Voice, {{0, c.mask}}));
        rig.modes[0] = c.asked;
        rig.start();
        EXPECT_EQ(rig.engine.articulation, c.plays) << c.mask << " " << c.asked;
    }
}

TEST(AcousticEngineTest, HammeredStringsShareTheModeBudget)
{
    struct Case {
        float strings;
        int articulation;
        int copies;
        int stringsUsed;
        int perString;
    };
    // More copies leave fewer modes for each, and a copy's share is split among its strings: 24
    // modes make 3 strings of 8 or 2 strings of 12. A single string with two copies still gets no
    // more than 32. The fractional count 2.5 becomes 3 strings.
    for (const Case c :
         {Case{3, art::Soft, 16, 2, 12}, Case{3, art::Sustain, 1, 3, 32}, Case{3, art::Sustain, 4, 3, 16},
          Case{1, art::Sustain, 2, 1, 32}, Case{2.5f, art::Sustain, 7, 3, 8}}) {
        AcousticRig rig(instrument(model::HammeredString, {{0, 0x3fff}, {8, c.strings}, {9, 2.0f}}));
        rig.modes[0] = c.articulation;
        rig.copies.assign(size_t(c.copies), UnisonCopy{});
        // At 131 Hz even the 32nd harmonic lies near 4.2 kHz, so the frequency limit tested
        // further down does not interfere with these counts.
        rig.start(48.0f);
        EXPECT_EQ(rig.engine.copies, c.copies);
        EXPECT_EQ(rig.engine.modeCount, c.stringsUsed * c.perString) << c.strings << " " << c.copies;
        EXPECT_EQ(rig.engine.copyState[size_t(c.copies - 1)].bank.count, rig.engine.modeCount);
    }
    // High notes keep only modes below 0.45 * rate.
    AcousticRig high(instrument(model::HammeredString, {}));
    high.start(108.0f); // 4186 Hz
    // The limit is 21600 Hz, and 21600 / 4186 is about 5.16, so five modes remain.
    EXPECT_EQ(high.engine.modeCount, int(0.45 * 48000.0 / 4186.01));
}

TEST(AcousticEngineTest, MalletRowsAndTheDetunedDouble)
{
    struct Case {
        float variant;
        int modes; // row modes plus the double
        float secondRatio;
    };
    // A negative variant and NaN select the same row, the one with a second ratio of 3.99, so a
    // bad recipe value still gives a playable bar.
    for (const Case c : {Case{12, 6, 2.0f}, Case{-3, 4, 3.99f}, Case{5.7f, 8, 1.47f}, Case{kNaN, 4, 3.99f}}) {
        AcousticRig rig(instrument(model::Mallet, {{18, c.variant}, {9, 0.0f}}));
        rig.start();
        const ModeBank& b = rig.engine.copyState[0].bank;
        ASSERT_EQ(rig.engine.modeCount, c.modes) << c.variant;
        EXPECT_FLOAT_EQ(b.ratio[1], c.secondRatio);
        // The double is stored after the row's modes, so it is read at modeCount - 1. With entry 9
        // at 0 it lands exactly on ratio 1; the 12 used below moves it to 1.01.
        EXPECT_FLOAT_EQ(b.ratio[size_t(c.modes - 1)], 1.0f);
    }
    AcousticRig detuned(instrument(model::Mallet, {{9, 12.0f}}));
    detuned.start();
    EXPECT_FLOAT_EQ(detuned.engine.copyState[0].bank.ratio[size_t(detuned.engine.modeCount - 1)], 1.01f);
}

TEST(AcousticEngineTest, SustainedVoicesSpreadAcrossTheImage)
{
    AcousticRig one(instrument(model::ReedWind, {{8, 1.0f}, {9, 20.0f}}));
    one.start();
    const Reed& r = one.engine.reeds[0];
    EXPECT_EQ(one.engine.voices, 1);
    // A single voice ignores the detune of 20 and sits in the centre at full gain, in tune and
    // without delay.
    EXPECT_FLOAT_EQ(r.ratio, 1.0f);
    EXPECT_NEAR(r.gainL, 1.0f, 1e-6f);
    EXPECT_NEAR(r.gainR, 1.0f, 1e-6f);
    EXPECT_EQ(r.delay, 0.0f);
    EXPECT_EQ(r.gain, 1.0f);

    AcousticRig many(instrument(model::FreeReed, {{8, 9.0f}, {9, 20.0f}, {21, 1.0f}}));
    many.start();
    const AcousticEngine& e = many.engine;
    // Nine voices were asked for; six is the most the engine gives.
    ASSERT_EQ(e.voices, 6);
    // The first voice starts without delay, so the note itself is not late; the others may lag by
    // up to 30 ms, or 1440 samples.
    EXPECT_EQ(e.reeds[0].delay, 0.0f);
    EXPECT_NEAR(e.reeds[0].gainL, std::sqrt(2.0f), 1e-5f); // leftmost, full spread
    EXPECT_NEAR(e.reeds[0].gainR, 0.0f, 1e-5f);
    for (int i = 0; i < 6; ++i) {
        const float cents = 1200.0f * std::log2(e.reeds[size_t(i)].ratio);
        const float x = 2.0f * float(i) / 5.0f - 1.0f;
        // Voices are spaced evenly from -20 to +20 cents, for example -12 for the second. The
        // tolerance of 3 cents leaves room for a small random offset per voice.
        EXPECT_NEAR(cents, 20.0f * x, 3.0f) << i;
        EXPECT_LE(e.reeds[size_t(i)].delay, 0.03f * 48000.0f);
        // Each voice is scaled by 1 / sqrt(6), so the summed power of six uncorrelated voices
        // equals that of one.
        EXPECT_NEAR(e.reeds[size_t(i)].gain, 1.0f / std::sqrt(6.0f), 1e-6f);
    }
}

TEST(AcousticEngineTest, DrawbarRowZeroIsTheFirstThreeHarmonicsAnOctaveDown)
{
    AcousticRig rig(instrument(model::DrawbarOrgan, {{18, 0.0f}}));
    rig.start(69.0f);
    const AcousticEngine& e = rig.engine;
    // The table runs at half the key's pitch, so for A at 440 Hz its first three harmonics sound
    // at 220, 440 and 660 Hz.
    EXPECT_EQ(e.tableRatio, 0.5f);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(e.spectrum[size_t(k)], k < 3 ? 1.0f : 0.0f) << k;
    // The table is built for a pitch above the one played: 220 Hz raised by 60 cents and then by 3
    // percent, about 234.6 Hz.
    EXPECT_NEAR(e.table.builtFor, 0.5f * 440.0f * std::exp2(60.0f / 1200.0f) * 1.03f, 0.01f);
}

TEST(AcousticEngineTest, KeyDownMechanicsFireByTheNoisesKnob)
{
    struct Case {
        float mechanics;
        float noises;
        float start;
        bool fires;
    };
    // Each row removes one condition for the key noise: a Start knob past the beginning, no
    // mechanics in the recipe, or the Noises knob at zero.
    for (const Case c : {Case{0.5f, 0.5f, 0.1f, false}, Case{0.0f, 1.0f, 0.0f, false}, Case{0.5f, 0.0f, 0.0f, false}}) {
        AcousticRig rig(instrument(model::HammeredString, {{22, c.mechanics}}));
        rig.knobs[knob::Noises] = c.noises;
        rig.knobs[knob::Start] = c.start;
        for (uint32_t seed = 0; seed < 20; ++seed) {
            // A small Human value is needed here, because at zero every seed gives the same draws
            // and the loop would test a single case 20 times.
            rig.knobs[knob::Human] = 0.01f;
            rig.start(60.0f, 0.8f, seed);
            EXPECT_EQ(rig.engine.mechanicsLevel > 0.0f, c.fires) << seed;
        }
    }
    int fired = 0;
    for (uint32_t seed = 0; seed < 50; ++seed) {
        AcousticRig rig(instrument(model::PipeOrgan, {{22, 0.5f}, {23, -2.0f}}));
        rig.knobs[knob::Noises] = 1.0f;
        rig.knobs[knob::Human] = 0.01f;
        rig.start(60.0f, 1.0f, seed);
        fired += rig.engine.mechanicsLevel > 0.0f ? 1 : 0;
        // With velocity 1 and mechanics 0.5 the product comes to 4. Full Noises must fire for all
        // 50 seeds, since a miss would leave the level at zero.
        EXPECT_FLOAT_EQ(rig.engine.mechanicsLevel, 1.0f * 2.0f * 0.5f * 4.0f);
        EXPECT_FLOAT_EQ(rig.engine.mechanicsDecay, 0.045f);
    }
    EXPECT_EQ(fired, 50);
}

} // namespace
} // namespace vtl::osc
