/*
 * Plays notes through the rig and works out from the audio which slice, speed, direction, layer or
 * gain the sampler chose. Slice and pitch checks use a sample whose value grows with its frame
 * index, so an output value times the frame count is the position read. Layer and gain checks use
 * constant samples, where the output is the gain itself. Parameters go in before the note they
 * should affect, and each render moves the rig's clock on, so later frames are counted from there.
 */
#include "sampler/SamplerRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>

using vtl::NoteEvent;
using vtl::test::SamplerRig;

namespace {

// Divides evenly into the grid's 8 slices, so slice n starts at 1000 * n; the expected positions
// below rest on that.
constexpr int kF = 8000; // frames of the index-coded sample

// Expects layer l to read positions start + slope * k at frames `from` + k,
// for k in [skip, until).
void expectRamp(const SamplerRig& rig, int l, int64_t from, int skip, int until, double start, double slope,
                const std::string& what)
{
    for (int k = skip; k < until; k += 7) {
        const double pos = double(rig.at(l, from + k)) * kF;
        // A failed ASSERT leaves only this helper, so the calling test goes on with its next
        // check.
        ASSERT_NEAR(pos, start + slope * k, 0.05) << what << " frame " << k;
    }
}

} // namespace

TEST(SamplerPlaybackTest, NotesPickSlicesAndPitches)
{
    // Note 62 lies two semitones above the default root of 60, so it reads about 1.122 frames per
    // output frame and a 1000-frame slice lasts 891.
    const double tone = std::exp2(2.0 / 12.0);
    struct Case {
        std::string name;
        std::function<void(SamplerRig&)> setup;
        int note;
        double start;   // first position read (frames of the sample)
        double slope;   // positions per output frame
        int64_t length; // output frames with sound, 0 for silence
    };
    // By default keys 60 to 67 play the eight slices and the keys beside them are silent. A
    // chromatic slice number past the end means the last slice. In and out points may come in
    // either order: 30 and 10 play 10 % to 30 %, frames 800 to 2400. Equal points still play 64
    // frames, unless they sit at the sample's end, where nothing is left.
    const Case cases[] = {
        {"chop 60", [](SamplerRig&) {}, 60, 0, 1, 1000},
        {"chop 67", [](SamplerRig&) {}, 67, 7000, 1, 1000},
        {"chop 59", [](SamplerRig&) {}, 59, 0, 0, 0},
        {"chop 68", [](SamplerRig&) {}, 68, 0, 0, 0},
        {"track 62", [](SamplerRig& r) { r.layer(0, "keyMode", 1); }, 62, 2000, tone, int64_t(std::ceil(1000 / tone))},
        {"chromatic 3", [](SamplerRig& r) { r.layer(0, "keyMode", 2), r.layer(0, "chromChop", 3); }, 62, 2000, tone,
         int64_t(std::ceil(1000 / tone))},
        {"chromatic 20", [](SamplerRig& r) { r.layer(0, "keyMode", 2), r.layer(0, "chromChop", 20); }, 60, 7000, 1,
         1000},
        {"root 50", [](SamplerRig& r) { r.layer(0, "keyMode", 2), r.layer(0, "root", 48); }, 60, 0, 2, 500},
        {"stored key",
         [](SamplerRig& r) {
             // Key 72 is stored with the second slice and picks it regardless of its place in the
             // list. With no slice after it, an end of 0 means the sample's end.
             r.data.layers[0].slices = {{.start = 100, .end = 600, .attack = 0},
                                        {.start = 3000, .end = 0, .attack = 0, .key = 72}};
         },
         72, 3000, 1, kF - 3000},
        {"stored open end",
         [](SamplerRig& r) {
             // Here an end of 0 stops at the next slice's start, giving 3000 - 100 = 2900 frames.
             r.data.layers[0].slices = {{.start = 100, .end = 0, .attack = 0},
                                        {.start = 3000, .end = 0, .attack = 0, .key = 72}};
         },
         60, 100, 1, 2900},
        {"pitch mode 30/10",
         [](SamplerRig& r) { r.layer(0, "pitchMode", 0), r.layer(0, "in", 30), r.layer(0, "out", 10); }, 60, 800, 1,
         1600},
        {"pitch mode in = out",
         [](SamplerRig& r) { r.layer(0, "pitchMode", 0), r.layer(0, "in", 50), r.layer(0, "out", 50); }, 60, 4000, 1,
         64},
        {"pitch mode at the end",
         [](SamplerRig& r) { r.layer(0, "pitchMode", 0), r.layer(0, "in", 100), r.layer(0, "out", 100); }, 60, 0, 0, 0},
        {"reverse",
         [](SamplerRig& r) { r.data.layers[0].slices = {{.start = 1000, .end = 2000, .attack = 0, .reverse = true}}; },
         60, 1999, -1, 1000},
        {"ping-pong",
         [](SamplerRig& r) { r.data.layers[0].slices = {{.start = 1000, .end = 2000, .attack = 0, .pingPong = true}}; },
         60, 1000, 1, 2000},
        {"ping-pong rate 2",
         [](SamplerRig& r) {
             // Rate 2 covers the 1000 frames in 500 output frames each way, so the whole trip
             // takes 1000 instead of 2000.
             r.data.layers[0].slices = {{.start = 1000, .end = 2000, .attack = 0, .pingPong = true, .ppRate = 2}};
         },
         60, 1000, 2, 1000},
    };
    for (const Case& c : cases) {
        SamplerRig rig;
        rig.samples[0] = vtl::test::indexSample(kF);
        c.setup(rig);
        rig.noteOn(c.note);
        // Longer than the longest row, 5000 frames, so the last sounding frame is the voice's own
        // end and not the end of the render.
        rig.render(8192);
        if (c.length == 0) {
            EXPECT_EQ(rig.sounding(0, 8192), 0u) << c.name;
            continue;
        }
        // The grid's default attack is 96 frames; stored slices here have none.
        const int skip = c.name.starts_with("stored") || c.name == "reverse" || c.name.starts_with("ping") ? 1 : 100;
        // The row's name decides how it is checked: "ping" rows turn round halfway, so only their
        // first half is a rising ramp. A new row needs a fitting prefix here and in the skip
        // above.
        const int straight = int(std::min<int64_t>(c.length, c.name.starts_with("ping") ? c.length / 2 : c.length));
        expectRamp(rig, 0, 0, skip, straight - 8, c.start, c.slope, c.name);
        // A slice starting at frame 0 reads 0 on its first frame.
        EXPECT_NEAR(double(rig.lastSounding(0)), double(c.length - 1), 1.0) << c.name;
        // The way back starts at the turn, near frame 2000, and falls at the same speed.
        if (c.name.starts_with("ping"))
            expectRamp(rig, 0, c.length / 2, 1, int(c.length / 2) - 8, 2000, -c.slope, c.name + " back");
    }
}

TEST(SamplerPlaybackTest, RandomAndLayerKeyModes)
{
    SamplerRig rig;
    rig.samples[0] = vtl::test::indexSample(kF);
    rig.layer(0, "keyMode", 3);
    std::set<int> seen;
    int last = -1;
    for (int i = 0; i < 60; ++i) {
        rig.noteOn(60);
        rig.render(16);
        // Earlier slices are 1000 frames long and notes come every 16, so playingChop has to name
        // the newest voice while older ones may still sound.
        const int chop = rig.sampler.playingChop(0);
        ASSERT_GE(chop, 0);
        ASSERT_LT(chop, 8);
        EXPECT_NE(chop, last);
        last = chop;
        seen.insert(chop);
    }
    EXPECT_EQ(seen.size(), 8u);

    SamplerRig all;
    all.samples[0] = vtl::test::indexSample(kF);
    // One note starts all the slices at once, here four voices.
    all.layer(0, "keyMode", 4);
    all.layer(0, "slices", 4);
    all.noteOn(60);
    all.render(512);
    EXPECT_EQ(all.sampler.activeVoices(), 4);
    // Four slices of 2000 frames, each at gain 1/2, read at k past their starts.
    for (int k = 100; k < 500; k += 50)
        EXPECT_NEAR(all.at(0, k), 0.5 * (12000.0 + 4.0 * k) / kF, 1e-5) << k;
}

TEST(SamplerPlaybackTest, TriggerModesChooseLayers)
{
    // Bit l of the mask gives layer l a sample; the others stay empty. Playing whole samples lets
    // keys such as 40 or 127 sound, which have no slice on the grid.
    const auto rigWith = [](unsigned layers, int trigger) {
        auto rig = std::make_unique<SamplerRig>();
        for (int l = 0; l < 4; ++l) {
            if (layers & (1u << l))
                rig->samples[size_t(l)] = vtl::test::constantSample(400);
            rig->layer(l, "pitchMode", 0);
        }
        rig->set("chop_trigger", float(trigger));
        return rig;
    };
    // The layers a note starts, read from their outputs.
    const auto play = [](SamplerRig& rig, int note, float velocity = 1.0f) {
        rig.sampler.requestPanic(); // earlier notes fade out within 3 ms
        // Longer than the 144-frame panic fade, so no earlier note reaches into the frames read
        // below.
        rig.render(256);
        rig.noteOn(note, velocity);
        const int64_t from = rig.now;
        rig.render(512);
        return rig.sounding(from, from + 64);
    };

    // Layers 0, 1 and 3 hold samples, so the turn skips layer 2 and wraps from mask 8 to 1.
    auto robin = rigWith(0b1011, 1);
    for (unsigned want : {1u, 2u, 8u, 1u, 2u})
        EXPECT_EQ(play(*robin, 60), want);
    // Layer 3 would be next; the reset sends the turn back to layer 0.
    robin->sampler.requestRobinReset();
    EXPECT_EQ(play(*robin, 60), 1u);

    auto shuffled = rigWith(0b1111, 1);
    shuffled->set("chop_robinShuffle", 1);
    unsigned previous = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
        unsigned used = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned got = play(*shuffled, 60);
            ASSERT_EQ(std::popcount(got), 1);
            // A new cycle must not open with the layer that closed the one before. The initial 0
            // matches no layer, so the first cycle passes.
            if (i == 0) {
                EXPECT_NE(got, previous) << "cycle " << cycle;
            }
            used |= got;
            previous = got;
        }
        // Four notes of one layer each cover all four layers only if none repeats within the
        // cycle.
        EXPECT_EQ(used, 0b1111u) << "cycle " << cycle;
    }

    auto keys = rigWith(0b1111, 3);
    EXPECT_EQ(play(*keys, 40), 2u);
    EXPECT_EQ(play(*keys, 127), 8u);
    // Bounds given in the wrong order still mean 50 to 70, both ends included. The checks mask out
    // layer 0, since other layers may answer these keys too.
    keys->layer(0, "keyLo", 70);
    keys->layer(0, "keyHi", 50);
    EXPECT_EQ(play(*keys, 50) & 1u, 1u);
    EXPECT_EQ(play(*keys, 70) & 1u, 1u);
    EXPECT_EQ(play(*keys, 71) & 1u, 0u);
    EXPECT_EQ(play(*keys, 49) & 1u, 0u);

    auto velocity = rigWith(0b1111, 4);
    // Four equal bands put 0.5 in the third, layer 2. Full velocity must stay in the last one,
    // although 1.0 * 4 would point past it.
    EXPECT_EQ(play(*velocity, 60, 0.5f), 4u);
    EXPECT_EQ(play(*velocity, 60, 1.0f), 8u);

    auto random = rigWith(0b1111, 2);
    for (int l = 0; l < 4; ++l)
        random->layer(l, "odds", 0);
    EXPECT_EQ(play(*random, 60), 0u);
    // Odds are relative weights and not percentages: 10 against three zeros wins every time, while
    // all zeros above start nothing.
    random->layer(1, "odds", 10);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(play(*random, 60), 2u);
    random->layer(1, "odds", 50);
    random->layer(3, "odds", 50);
    unsigned both = 0;
    for (int i = 0; i < 40; ++i)
        both |= play(*random, 60);
    // Both weighted layers turn up within 40 notes, and the two at zero never do.
    EXPECT_EQ(both, 0b1010u);
}

TEST(SamplerPlaybackTest, MorphWeightsTheLayers)
{
    float w[4];
    // Layers 0 and 2 are the only stops, and layer 1 gets 0. The values fit min(1, 2 * (1 - d)),
    // with d the distance in stops: 2 * 0.75 is capped at 1, and 2 * 0.25 gives 0.5.
    vtl::chop::morphWeights(0.25f, 0b0101, w);
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    EXPECT_FLOAT_EQ(w[2], 0.5f);
    vtl::chop::morphWeights(0.75f, 0b0011, w);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    vtl::chop::morphWeights(0.0f, 0b1111, w);
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{1, 0, 0, 0}));
    vtl::chop::morphWeights(1.0f, 0b1110, w);
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0, 0, 0, 1}));
    vtl::chop::morphWeights(NAN, 0b0100, w);
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0, 0, 1, 0}));

    // "Layer" trigger: both layers start and sound by their weights; at
    // morph 0 layer C is silent but its voice runs.
    for (const float morph : {25.0f, 50.0f, 0.0f}) {
        SamplerRig rig;
        rig.samples[0] = vtl::test::constantSample(48000);
        rig.samples[2] = vtl::test::constantSample(48000);
        for (int l = 0; l < 4; ++l)
            rig.layer(l, "pitchMode", 0);
        rig.set("chop_morph", morph);
        rig.noteOn(60);
        rig.render(256);
        // The parameter is in percent and the function takes 0 to 1. Its values are checked above
        // against plain numbers, so here it can serve as the reference for the rendered gain.
        vtl::chop::morphWeights(morph / 100.0f, 0b0101, w);
        EXPECT_NEAR(rig.at(0, 200), w[0], 1e-6) << morph;
        EXPECT_NEAR(rig.at(2, 200), w[2], 1e-6) << morph;
        EXPECT_TRUE(rig.sampler.layerActive(2));
    }
}

TEST(SamplerPlaybackTest, VibratoAndSmoothing)
{
    // Vib 100 % at 5 Hz: the read slope of the index-coded sample swings one semitone each way.
    SamplerRig rig;
    const int frames = 48000;
    rig.samples[0] = vtl::test::indexSample(frames);
    rig.layer(0, "pitchMode", 0);
    rig.layer(0, "vib", 100);
    rig.noteOn(60);
    rig.render(20000);
    double lo = 10.0;
    double hi = 0.0;
    // A 5 Hz cycle lasts 9600 frames, so this range meets both extremes. Measuring over 16 frames
    // cuts the effect of float rounding on the slope to a sixteenth of that between neighbours.
    for (int k = 100; k + 16 < 19000; ++k) {
        const double slope = double(rig.at(0, k + 16) - rig.at(0, k)) * frames / 16.0;
        lo = std::min(lo, slope);
        hi = std::max(hi, slope);
    }
    EXPECT_NEAR(hi, std::exp2(1.0 / 12.0), 2e-3);
    EXPECT_NEAR(lo, std::exp2(-1.0 / 12.0), 2e-3);

    // The first block after reset jumps to the volume; a change then glides
    // as a one-pole with a 20 ms time constant.
    SamplerRig vol;
    vol.samples[0] = vtl::test::constantSample(48000 * 4);
    vol.layer(0, "pitchMode", 0);
    vol.layer(0, "vol", 50);
    vol.noteOn(60);
    vol.render(512);
    EXPECT_FLOAT_EQ(vol.at(0, 0), 0.5f);
    vol.layer(0, "vol", 100);
    vol.render(4800);
    // The share of the remaining distance kept per frame. The first frame after the change has
    // already moved one step, hence k + 1; at k = 959 one time constant has passed and the gain is
    // 1 - 0.5 / e, about 0.816.
    const double c = std::exp(-1.0 / (48000.0 * 0.02));
    for (int k : {0, 100, 959, 4000})
        EXPECT_NEAR(vol.at(0, 512 + k), 1.0 - 0.5 * std::pow(c, k + 1), 1e-4) << k;

    // Equal-power pan: hard left doubles the centre's power on the left.
    SamplerRig pan;
    pan.samples[0] = vtl::test::constantSample(4800);
    pan.layer(0, "pitchMode", 0);
    pan.layer(0, "pan", -100);
    pan.noteOn(60);
    pan.render(256);
    // The centre plays at gain 1 on each side, so twice the power is a gain of sqrt(2), above full
    // scale.
    EXPECT_NEAR(pan.at(0, 100), std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(pan.outR[0][100], 0.0, 1e-6);
}
