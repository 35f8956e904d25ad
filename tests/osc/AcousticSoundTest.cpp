/*
 * Plays notes on the acoustic engine and judges the sound by measuring it: pitch from a spectral
 * peak, envelopes from block levels, tremolo from the strongest rate in a level series. Other
 * tests read engine state directly, such as filter sections, the chosen zone or the start delay.
 * At the rig's default 48000 Hz a 480-sample block lasts 10 ms, so index i of such a series stands
 * for i / 100 seconds.
 */
#include "osc/AcousticTestRig.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "osc/AcousticEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace vtl::osc {
namespace {

using namespace acoustic;
using test::AcousticRig;
using test::instrument;

using vtl::test::kRate;

// RMS of x in blocks of n samples.
std::vector<double> blockRms(const std::vector<float>& x, size_t n)
{
    std::vector<double> out;
    // Leftover samples too few for a whole block are dropped: 1000 samples with n = 480 give two
    // blocks.
    for (size_t at = 0; at + n <= x.size(); at += n) {
        double s = 0.0;
        for (size_t i = at; i < at + n; ++i)
            s += double(x[i]) * double(x[i]);
        out.push_back(std::sqrt(s / double(n)));
    }
    return out;
}

// The strongest rate between 1 and 12 Hz of a series sampled at rate hz,
// after removing its straight-line trend.
double strongestRate(std::vector<double> v, double rate)
{
    const double n = double(v.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < v.size(); ++i)
        sx += double(i), sy += v[i], sxx += double(i) * double(i), sxy += double(i) * v[i];
    // Least-squares line through the points (i, v[i]); a single point would make the denominator
    // 0. Left in, a decaying note's slope would swamp the low end of the scan.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), icpt = (sy - slope * sx) / n;
    for (size_t i = 0; i < v.size(); ++i)
        v[i] -= icpt + slope * double(i);
    double best = 0.0, bestHz = 0.0;
    // A direct scan is not tied to the bins of the series length: two seconds of data would space
    // them 0.5 Hz apart, too coarse for the callers' 0.1 Hz tolerance.
    for (double hz = 1.0; hz <= 12.0; hz += 0.05) {
        std::complex<double> s = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
            s += v[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
        if (std::abs(s) > best)
            best = std::abs(s), bestHz = hz;
    }
    return bestHz;
}

// |H| of a section at hz.
double gainAt(const Biquad& b, double hz)
{
    // z is the one-sample delay at hz. The rate is fixed at kRate, so the section must come from
    // an engine prepared at that rate.
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    return std::abs((double(b.b0) + double(b.b1) * z + double(b.b2) * z * z)
                    / (1.0 + double(b.a1) * z + double(b.a2) * z * z));
}

double centreOf(const Biquad& b)
{
    double best = 0.0, at = 0.0;
    for (double hz = 20.0; hz < 20000.0; hz += 1.0)
        if (gainAt(b, hz) > best)
            best = gainAt(b, hz), at = hz;
    return at;
}

TEST(AcousticSoundTest, PluckedStringSoundsItsPitch)
{
    AcousticRig rig(instrument(model::PluckedString, {}));
    // Note 57 is an octave below note 69 at 440 Hz, so 220 Hz.
    rig.start(57.0f);
    const std::vector<float> out = rig.render(48000);
    // The first 0.1 s is skipped to keep the pluck out of the window. 2 cents at 220 Hz is about
    // 0.25 Hz, well above the 0.02 Hz step.
    const double hz = test::peakHz(out, 4800, 32768, 215.0, 225.0, 0.02, kRate);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 2.0) << hz;
}

TEST(AcousticSoundTest, PizzicatoAndMutedPlucksDieWithinTheirCaps)
{
    struct Case {
        int model;
        int articulation;
        double seconds;
    };
    for (const Case c : {Case{model::BowedString, art::Pizzicato, 1.2}, Case{model::PluckedString, art::Muted, 0.18}}) {
        AcousticRig rig(instrument(c.model, {{0, 0x3fff}, {14, 0.0f}}));
        rig.modes[0] = c.articulation;
        rig.start(57.0f);
        EXPECT_EQ(rig.engine.family, family::Plucked);
        // The extra 0.1 s makes sure the block at the cap exists: 1.2 s is read near block 120 of
        // 130.
        const std::vector<float> out = rig.render(int(kRate * (c.seconds + 0.1)));
        const std::vector<double> rms = blockRms(out, 480);
        const double early = *std::max_element(rms.begin(), rms.begin() + 5);
        const double late = rms[size_t(c.seconds / 0.01)];
        // 1e-3 is 60 dB down. The level must also stay above 0, so a note cut to plain zeros
        // fails.
        EXPECT_LT(late, early * 1e-3) << c.model;
        EXPECT_GT(late, 0.0);
    }
}

TEST(AcousticSoundTest, VoiceHumFormantsAreTheBodyBandPasses)
{
    AcousticRig rig(instrument(model::Voice, {{0, 0x3fff}, {10, 700.0f}}));
    rig.modes[0] = art::Hum;
    rig.start();
    const double want[3] = {250.0, 1700.0, 2600.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(centreOf(rig.engine.bodyL[i]), want[i], 1.0) << i;
        EXPECT_NEAR(centreOf(rig.engine.bodyR[i]), want[i] * 1.06, 1.0) << i;
    }
    // The Body knob moves them by up to half an octave.
    rig.knobs[knob::Body] = 1.0f;
    // The knob is only an array entry until the engine renders again, so the sections are read
    // after two more 32-sample calls. Half an octave down from 250 Hz is about 176.8 Hz.
    rig.render(64);
    EXPECT_NEAR(centreOf(rig.engine.bodyL[0]), 250.0 / std::sqrt(2.0), 1.0);
}

TEST(AcousticSoundTest, TremoloPansOrTremblesAtItsRate)
{
    // Tine keys with Tremolo and no rate of their own pan at 5 Hz.
    AcousticRig tine(instrument(model::TineKeys, {{0, 0x3fff}, {19, 0.0f}}));
    tine.modes[0] = art::Tremolo;
    tine.knobs[knob::Sustain] = 0.9f;
    tine.start(60.0f);
    std::vector<float> r;
    const std::vector<float> l = tine.render(96000, &r);
    const std::vector<double> el = blockRms(l, 480), er = blockRms(r, 480);
    // The log of the left-to-right ratio cancels the decay both sides share and leaves the pan, at
    // 100 values per second.
    std::vector<double> pan;
    for (size_t i = 0; i < el.size(); ++i)
        pan.push_back(std::log(el[i] / er[i]));
    EXPECT_NEAR(strongestRate(pan, 100.0), 5.0, 0.1);

    // A hammered string with a 4 Hz tremolo trembles in the plain articulation.
    AcousticRig piano(instrument(model::HammeredString, {{19, 4.0f}}));
    piano.knobs[knob::Sustain] = 0.9f;
    piano.start(60.0f);
    // An exponential decay is a straight line in the log, which strongestRate removes, leaving the
    // tremble.
    std::vector<double> level;
    for (double v : blockRms(piano.render(96000), 480))
        level.push_back(std::log(v));
    EXPECT_NEAR(strongestRate(level, 100.0), 4.0, 0.1);
}

TEST(AcousticSoundTest, AttackKnobSwellsOrAccents)
{
    // Each call builds a fresh rig with the same seed, so dividing two renders block by block
    // leaves just the attack's gain.
    auto play = [](float attack) {
        AcousticRig rig(instrument(model::HammeredString, {{14, 0.0f}}));
        rig.knobs[knob::Sustain] = 0.9f;
        rig.knobs[knob::Attack] = attack;
        rig.start(60.0f);
        return rig.render(int(kRate * 3.2));
    };
    const std::vector<float> plain = play(0.5f), swell = play(1.0f), accent = play(0.0f);
    const std::vector<double> p = blockRms(plain, 480), s = blockRms(swell, 480), a = blockRms(accent, 480);
    for (double t : {0.75, 1.5, 2.25, 3.1}) {
        const size_t i = size_t(t / 0.01);
        // Smoothstep over 3 s, taken at the middle of the block: for t = 0.75, x is 0.2517 and the
        // gain 0.158. At 3.1 s x is held at 1.
        const double x = std::min((t + 0.005) / 3.0, 1.0);
        EXPECT_NEAR(s[i] / p[i], x * x * (3.0 - 2.0 * x), 0.01) << t;
    }
    // The accent starts at twice the level and the excess falls with a 30 ms time constant. Block
    // 3 is centred on 35 ms, giving 1 + exp(-1.167), about 1.31; by block 50 nothing is left.
    EXPECT_NEAR(std::abs(accent[2]) / std::abs(plain[2]), 2.0, 0.01);
    EXPECT_NEAR(a[3] / p[3], 1.0 + std::exp(-0.035 / 0.03), 0.02);
    EXPECT_NEAR(a[50] / p[50], 1.0, 1e-3);
}

TEST(AcousticSoundTest, InactiveEngineAndHumanDelayRenderZeros)
{
    AcousticRig idle(instrument(model::HammeredString, {}));
    std::vector<float> r;
    const std::vector<float> l = idle.render(100, &r);
    EXPECT_EQ(test::peakOf(l, 0, 100) + test::peakOf(r, 0, 100), 0.0f);

    AcousticRig rig(instrument(model::HammeredString, {}));
    rig.knobs[knob::Human] = 1.0f;
    uint32_t seed = 1;
    // The start delay depends on the seed, so seeds are tried until one waits more than 100
    // samples; the assertion below ends the test if none does.
    for (; seed < 100; ++seed) {
        rig.start(60.0f, 0.8f, seed);
        if (rig.engine.startDelay > 100)
            break;
    }
    const int delay = rig.engine.startDelay;
    ASSERT_GT(delay, 100);
    std::vector<float> lz(static_cast<size_t>(delay)), rz(static_cast<size_t>(delay));
    rig.engine.render(rig.args, lz.data(), rz.data(), delay);
    EXPECT_EQ(test::peakOf(lz, 0, lz.size()), 0.0f);
    EXPECT_EQ(rig.engine.time, 0.0);
    EXPECT_GT(test::peakOf(rig.render(64), 0, 64), 0.0f);
}

TEST(AcousticSoundTest, HeldSustainedNotesNeverFinish)
{
    AcousticRig rig(instrument(model::Flute, {{1, -120.0f}}));
    rig.start();
    rig.render(int(kRate));
    EXPECT_FALSE(rig.engine.finished());
    rig.release();
    int samples = 0;
    while (!rig.engine.finished() && samples < int(kRate)) {
        rig.render(32);
        samples += 32;
    }
    // Quiet from the start: done 0.1 s after the first control step of the release.
    EXPECT_NEAR(double(samples), 0.1 * kRate, 64.0);
}

TEST(AcousticSoundTest, KeyOffDampsStruckModes)
{
    struct Case {
        float note;
        bool natural;
    };
    // Note 90 rings on at its natural decay after key-off, while note 60 has its modes shortened
    // to the release time. The release envelope falls in both.
    for (const Case c : {Case{90.0f, true}, Case{60.0f, false}}) {
        AcousticRig rig(instrument(model::HammeredString, {}));
        rig.start(c.note);
        rig.render(4800);
        rig.release();
        rig.render(64);
        const float scale = rig.engine.copyState[0].bank.decayScale;
        if (c.natural)
            EXPECT_EQ(scale, 1.0f);
        else
            EXPECT_NEAR(scale, rig.engine.releaseTime / rig.engine.modeDecays[0], 1e-6f);
        EXPECT_LT(rig.engine.releaseEnvelope, 1.0f);
    }

    // Release 0 ends a struck note in about 20 ms.
    AcousticRig quick(instrument(model::HammeredString, {}));
    quick.knobs[knob::Release] = 0.0f;
    quick.start(60.0f);
    const float before = test::peakOf(quick.render(4800), 4000, 4800);
    quick.release();
    const std::vector<float> after = quick.render(4800);
    // Below -60 dB from 30 ms on, yet still above a tenth in the first 5 ms: a fast fade, not a
    // cut.
    EXPECT_LT(test::peakOf(after, 1440, 4800), before * 1e-3f);
    EXPECT_GT(test::peakOf(after, 0, 240), before * 0.1f);
}

// Fills the left channel only. The caller must give a root note that fits hz; a fractional root
// expresses detuning.
std::shared_ptr<SampleData> sineSample(double rate, double hz, float root, int frames)
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = rate;
    s->numFrames = frames;
    s->rootNote = root;
    s->left.resize(size_t(frames));
    for (int i = 0; i < frames; ++i)
        s->left[size_t(i)] = float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

TEST(AcousticSoundTest, SampledInstrumentsPlayTheCheapestZoneInTune)
{
    // Zone 0 is rooted at note 48 and covers keys 0..59; zone 1 at 72
    // covers 60..127; zone 2 has no sample. A zone tuned 50 cents flat
    // carries the tuning in its root note.
    auto inst = std::make_shared<OrganicsData>();
    inst->model = model::MultiSample;
    inst->params = {0, 59, 0, 127, 60, 127, 0, 127, 0, 127, 0, 127};
    // Zone 1 holds 523.25 Hz lowered by 50 cents, about 508.36 Hz at root 71.5. Note 64 is 7.5
    // semitones lower, which gives 329.63 Hz. Reading its root as key 72 instead would land 50
    // cents flat.
    inst->zoneSamples = {sineSample(44100.0, 130.81, 48.0f, 88200),
                         sineSample(44100.0, 523.25 * std::exp2(-0.5 / 12.0), 71.5f, 88200), nullptr};
    inst->zoneRootKeys = {48, 72, 64};
    inst->zoneTopVelocities = {127, 127, 127};
    AcousticRig rig(inst);
    rig.start(64.0f);
    EXPECT_EQ(rig.engine.family, family::Sampled);
    // Zone 2 also covers key 64 and its root key matches exactly, but it has no sample and has to
    // be passed over.
    EXPECT_EQ(rig.engine.zone, 1);
    const std::vector<float> out = rig.render(24000);
    const double hz = test::peakHz(out, 2400, 16384, 320.0, 340.0, 0.05, kRate);
    EXPECT_NEAR(1200.0 * std::log2(hz / 329.63), 0.0, 2.0) << hz;

    rig.start(50.0f);
    EXPECT_EQ(rig.engine.zone, 0);

    // A new instrument under the sounding note silences it.
    rig.render(4800);
    // Same zones and samples under a new id, so the silence comes from the swap and not from
    // absent content.
    auto other = std::make_shared<OrganicsData>(*inst);
    other->id = ContentId::next();
    rig.content.organics = other;
    rig.render(4800);
    EXPECT_EQ(rig.engine.zone, -1);
    EXPECT_LT(test::peakOf(rig.render(4800), 2400, 4800), 1e-4f);
}

TEST(AcousticSoundTest, NonFiniteSoundResetsAndTheNextNotePlays)
{
    // A recipe whose gain is not a number: zeros, and the note ends.
    AcousticRig rig(instrument(model::HammeredString, {{22, 1.0f}, {25, std::numeric_limits<float>::quiet_NaN()}}));
    rig.knobs[knob::Noises] = 1.0f;
    rig.start();
    std::vector<float> r;
    const std::vector<float> l = rig.render(4800, &r);
    EXPECT_EQ(test::peakOf(l, 0, l.size()) + test::peakOf(r, 0, r.size()), 0.0f);
    EXPECT_TRUE(rig.engine.finished());

    // A NaN noise centre plays at the lowest centre instead.
    rig.content.organics =
        instrument(model::PluckedString, {{22, 1.0f}, {23, std::numeric_limits<float>::quiet_NaN()}});
    rig.start();
    const std::vector<float> nanCentre = rig.render(4800);
    EXPECT_GT(test::peakOf(nanCentre, 0, 4800), 1e-3f);
    EXPECT_FALSE(rig.engine.finished());

    // The same engine carries on after the earlier notes, so a NaN left in its state would spoil
    // this one.
    rig.content.organics = instrument(model::HammeredString, {{22, 1.0f}});
    rig.start();
    const std::vector<float> clean = rig.render(4800);
    EXPECT_GT(test::peakOf(clean, 0, 4800), 1e-3f);
    for (float v : clean)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AcousticSoundTest, EveryModelAndArticulationStaysFiniteAndBounded)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int copies : {1, 3, 7, 16})
            for (int m = 0; m <= 14; ++m) {
                auto inst = instrument(
                    m,
                    {{0, 0x3fff}, {8, 3.0f}, {9, 8.0f}, {15, 0.3f}, {19, 3.0f}, {20, 0.5f}, {22, 0.4f}, {23, -3.0f}});
                // This model reads params as zones rather than as a recipe, so it gets one zone
                // over all keys with its own sample.
                if (m == model::MultiSample) {
                    auto s = std::make_shared<OrganicsData>(*inst);
                    s->params = {0, 127, 0, 127};
                    s->zoneSamples = {sineSample(rate, 300.0, 60.0f, 4000)};
                    s->zoneRootKeys = {60};
                    inst = s;
                }
                AcousticRig rig(inst, rate);
                rig.knobs[knob::Noises] = 1.0f;
                rig.copies.resize(size_t(copies));
                for (int j = 0; j < copies; ++j)
                    rig.copies[size_t(j)].ratio = 1.0f + 0.01f * float(j);
                // One rig plays all fourteen articulations in turn, so each note after the first
                // starts on an engine that has just been released.
                for (int a = 0; a < 14; ++a) {
                    rig.modes[0] = a;
                    rig.start(a % 2 == 0 ? 36.0f : 96.0f, 1.0f, uint32_t(a));
                    std::vector<float> r;
                    std::vector<float> l = rig.render(768, &r);
                    rig.release();
                    const std::vector<float> tail = rig.render(256);
                    l.insert(l.end(), tail.begin(), tail.end());
                    for (size_t i = 0; i < l.size(); ++i)
                        ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 4.0f)
                            << rate << " " << copies << " " << m << " " << a;
                }
            }
}

TEST(AcousticSoundTest, NoteOnAndRenderNeitherAllocateNorLock)
{
    for (int m = 0; m <= 13; ++m) {
        AcousticRig rig(instrument(m, {{0, 0x3fff}, {8, 3.0f}, {15, 0.3f}, {22, 0.4f}}));
        rig.copies.resize(4);
        rig.modes[0] = m % 14;
        // Buffers are allocated before the scope opens, and engine.render is called directly
        // because rig.render makes two vectors per call.
        std::vector<float> l(256), r(256);
        vtl::test::AllocationScope scope;
        rig.start(48.0f + float(m));
        for (int i = 0; i < 8; ++i)
            rig.engine.render(rig.args, l.data() + 32 * i, r.data() + 32 * i, 32);
        rig.release();
        rig.engine.render(rig.args, l.data(), r.data(), 256);
        EXPECT_EQ(scope.count(), 0u) << m;
        EXPECT_EQ(scope.locks(), 0u) << m;
    }
}

} // namespace
} // namespace vtl::osc
