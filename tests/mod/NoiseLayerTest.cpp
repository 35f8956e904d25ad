/*
 * Drives NoiseLayer one block at a time and compares its output with values computed
 * independently. Live colours are checked against ColourGen instances started from the same seeds,
 * and recordings against a ramp whose sample value gives away the play position. The Layer fixture
 * holds the parameter values, calls prepare once and keeps the layer's state between renders, so a
 * test can change a value or start a note and watch what carries over. Notes and the free clock
 * are set directly on the inner layer before the render that should pick them up.
 */
#include "mod/NoiseLayer.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "content/NoiseData.h"
#include "patch/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace vtl::noise;
using vtl::NoiseData;
using vtl::SampleData;

namespace {

using vtl::test::kRate;

// Bundles a prepared layer with a parameter array indexed by the layer's parameter enum. The
// defaults are playback mode 0, level 50 (gain 0.125) and scan 50 (speed 1), so tests set only
// what they vary.
struct Layer {
    NoiseLayer layer;
    std::vector<float> values = std::vector<float>(kNumLayerParams, 0.0f);
    std::vector<float> left, right;

    Layer()
    {
        layer.prepare(kRate, 512);
        values[On] = 1.0f;
        values[Type] = 0.0f;
        values[Level] = 50.0f;
        values[Scan] = 50.0f;
        values[Pan] = 0.0f;
        values[Width] = 100.0f;
        values[Rate] = 0.0f;
        values[Loop] = 30.0f;
    }
    void render(int n, const NoiseData* data = nullptr)
    {
        // Prefilled with 9, far above any expected output, so a sample that render leaves
        // unwritten or merely adds to fails the comparison.
        left.assign(size_t(n), 9.0f);
        right.assign(size_t(n), 9.0f);
        layer.render(values.data(), data, left.data(), right.data(), n);
    }
};

// Live colours are compared sample by sample, which works only when the seed matches the layer's:
// 11 for the left generator and 23 for the right.
ColourGen reference(uint64_t seed)
{
    ColourGen g;
    g.prepare(kRate);
    g.reset(seed);
    return g;
}

// A mono user recording whose samples tell their own frame position.
std::shared_ptr<NoiseData> rampNoise(int frames, const char* path, int loopStart = -1, int loopEnd = -1)
{
    auto s = std::make_shared<SampleData>();
    s->path = path;
    s->category = "User";
    s->numFrames = frames;
    s->left.resize(size_t(frames));
    for (int i = 0; i < frames; ++i)
        s->left[size_t(i)] = float(i) / float(frames);
    // With -1 for both points the recording has no loop of its own. The path matters as well: a
    // non-empty one gets the Loop Fade treatment, an empty one plays as factory content.
    s->loopStart = loopStart;
    s->loopEnd = loopEnd;
    auto d = std::make_shared<NoiseData>();
    d->name = "ramp";
    d->category = "User";
    d->sample = s;
    return d;
}

// The recording is a straight line, so linear interpolation between frames gives exactly pos /
// frames, also at fractional positions such as 999.5.
float ramp(double pos, int frames)
{
    return float(pos / frames);
}

} // namespace

TEST(NoiseLayerTest, LevelPanAndWidthOfALiveColour)
{
    struct Case {
        float level, pan, width;
        float gainL, gainR;
        float u; // right = u * l + sqrt(1 - u^2) * r
    };
    // Hard panning keeps the total power of the centre: 2 * 0.125^2 = 0.03125, which is also the
    // square of 0.125 * sqrt(2).
    const float side = 0.125f * std::numbers::sqrt2_v<float>;
    const Case cases[] = {
        {50.0f, 0.0f, 0.0f, 0.125f, 0.125f, 1.0f}, {50.0f, -100.0f, 100.0f, side, 0.0f, 0.0f},
        {50.0f, 100.0f, 100.0f, 0.0f, side, 0.0f}, {100.0f, 0.0f, 200.0f, 1.0f, 1.0f, -0.6f},
        {0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Layer l;
        l.values[Level] = c.level;
        l.values[Pan] = c.pan;
        l.values[Width] = c.width;
        l.render(256);
        ColourGen gl = reference(11), gr = reference(23);
        // Weights u and v satisfy u^2 + v^2 = 1, so width changes the correlation of the sides but
        // not the power on the right. At width 200, u = -0.6 gives v = 0.8, a partly inverted copy
        // of the left. The max guards the root against a rounding error below zero.
        const float v = std::sqrt(std::max(1.0f - c.u * c.u, 0.0f));
        for (int i = 0; i < 256; ++i) {
            const float a = gl.next(0, 0.5f);
            const float b = gr.next(0, 0.5f);
            ASSERT_NEAR(l.left[size_t(i)], a * c.gainL, 1e-6f) << i;
            ASSERT_NEAR(l.right[size_t(i)], (c.u * a + v * b) * c.gainR, 1e-6f) << i;
        }
    }
}

TEST(NoiseLayerTest, SwitchingOffFadesOverTheGainSmoothing)
{
    Layer l;
    l.values[Width] = 0.0f;
    l.render(64);
    l.values[On] = 0.0f;
    l.render(4800);
    // One-pole smoothing with a 20 ms time constant. The 4800 samples rendered are five time
    // constants at 48 kHz, so the gain ends near 0.125 * e^-5, about 0.0008.
    const double coef = 1.0 - std::exp(-1.0 / (0.02 * kRate));
    ColourGen h = reference(11);
    // The layer's generator has already played 64 samples, so the reference skips as many. The
    // match afterwards also shows that noise keeps running under the fade instead of restarting or
    // freezing.
    for (int i = 0; i < 64; ++i)
        h.next(0, 0.5f);
    double gain = 0.125;
    for (int i = 0; i < 4800; ++i) {
        gain += (0.0 - gain) * coef;
        ASSERT_NEAR(l.left[size_t(i)], h.next(0, 0.5f) * gain, 1e-6) << i;
    }
    EXPECT_LT(std::abs(l.left[4799]), 1e-4f);
    EXPECT_GT(std::abs(l.left[10]), 0.0f);
}

TEST(NoiseLayerTest, LevelFollowerAndSourceChoice)
{
    Layer l;
    l.values[Type] = 1.0f;
    l.render(4800); // 100 ms of pink noise
    EXPECT_GT(l.layer.level, 0.02f);

    // A type above the menu colours without content is silent and the follower decays.
    l.values[Type] = 13.0f;
    // The zero check starts at the first sample, so losing the source cuts the sound at once,
    // while the follower gets a full second to fall.
    l.render(48000);
    for (float v : l.left)
        ASSERT_EQ(v, 0.0f);
    EXPECT_LT(l.layer.level, 1e-4f);

    // Content of a colour group plays the colour named by the type.
    NoiseData colour;
    colour.category = "Tape";
    Layer a, b;
    // Width stays at 100 and both layers use the same seeds, so the exact match shows that 4.4
    // selects colour 4 and that the content adds nothing of its own.
    a.values[Type] = 4.4f;
    b.values[Type] = 4.0f;
    a.render(300, &colour);
    b.render(300);
    EXPECT_EQ(a.left, b.left);

    // Content that is neither a colour nor a usable sample is silent.
    NoiseData empty;
    empty.category = "Weather";
    Layer c;
    c.render(100, &empty);
    for (float v : c.left)
        ASSERT_EQ(v, 0.0f);
    // Four frames are too short to count as a usable recording, even though the sample pointer is
    // set.
    auto tiny = rampNoise(4, "");
    c.render(100, tiny.get());
    for (float v : c.right)
        ASSERT_EQ(v, 0.0f);
}

TEST(NoiseLayerTest, UserRecordingLoopsWithACrossfade)
{
    const int F = 48000;
    auto noise = rampNoise(F, "/user/noise.wav");
    Layer l;
    l.values[Width] = 0.0f;
    l.values[Rate] = 2.0f; // Free: the engine hands over its sample clock
    l.layer.freeClock = 0.0;
    l.layer.freeSync = true;
    l.layer.noteOn(3, 0.0f, true);
    // One render covers more than a full loop of 44400 frames: output sample 44400 is back at
    // frame 3600.
    l.render(F, noise.get());
    // Loop Fade 30: start 3600, end 48000, crossfade 3600 frames; speed 1.
    const int start = 3600, xfade = 3600, len = F - start;
    for (int i = 0; i < F; i += 7) {
        const double pos = start + std::fmod(double(i), double(len));
        float want = ramp(pos, F);
        // The last 3600 frames fade into the material just before the loop start, read at pos -
        // len. At pos 46200, q is 0.5 and frames 46200 and 1800 both weigh 0.707. At the loop end
        // the second read arrives at frame 3600, exactly where the wrap continues, so there is no
        // jump.
        if (pos >= F - xfade) {
            const double q = (pos - (F - xfade)) / xfade;
            want = float(std::cos(q * std::numbers::pi / 2) * want
                         + std::sin(q * std::numbers::pi / 2) * ramp(pos - len, F));
        }
        ASSERT_NEAR(l.left[size_t(i)], want * 0.125f, 1e-5f) << i;
        ASSERT_EQ(l.right[size_t(i)], l.left[size_t(i)]);
    }

    // Loop Fade 0 loops hard over the whole sample.
    Layer h;
    h.values[Loop] = 0.0f;
    h.values[Rate] = 2.0f;
    h.layer.freeSync = true;
    h.layer.noteOn(3, 0.0f, true);
    h.render(F + 100, noise.get());
    EXPECT_NEAR(h.left[size_t(F - 1)], ramp(F - 1, F) * 0.125f, 1e-6f);
    EXPECT_NEAR(h.left[size_t(F + 10)], ramp(10, F) * 0.125f, 1e-6f);
}

TEST(NoiseLayerTest, EnvelopeModePlaysOnceAndFreeModeResumes)
{
    const int F = 2000;
    auto noise = rampNoise(F, "");
    Layer e;
    e.values[Rate] = 1.0f;
    e.values[Width] = 0.0f;
    e.layer.noteOn(1, 0.0f, true);
    e.render(3000, noise.get());
    // Sample F - 1, the last frame of the recording, is left unchecked between the two loops;
    // exact silence is required from F on.
    for (int i = 0; i < F - 1; ++i)
        ASSERT_NEAR(e.left[size_t(i)], ramp(i, F) * 0.125f, 1e-6f) << i;
    for (int i = F; i < 3000; ++i)
        ASSERT_EQ(e.left[size_t(i)], 0.0f) << i;
    e.render(100, noise.get());
    EXPECT_EQ(e.left[50], 0.0f); // silent until the next note
    // A start of 0.5 is scaled by F - 1, so playback begins at frame 999.5, between two frames.
    e.layer.noteOn(2, 0.5f, true);
    e.render(10, noise.get());
    EXPECT_NEAR(e.left[0], ramp(0.5 * (F - 1), F) * 0.125f, 1e-6f);

    // Free without a clock hand-over resumes where the last note left off.
    Layer f;
    f.values[Rate] = 2.0f;
    f.values[Width] = 0.0f;
    f.values[Scan] = 0.0f; // speed 0.1
    f.layer.freeSync = true;
    f.layer.freeClock = 500.0; // the engine's running count: 50 frames in at speed 0.1
    f.layer.noteOn(1, 0.0f, true);
    f.render(100, noise.get());
    EXPECT_NEAR(f.left[0], ramp(50.0, F) * 0.125f, 1e-6f);
    // No new clock is handed over here. The 100 samples at speed 0.1 moved the position by 10
    // frames, from 50 to 60; starting again from the count of 500 would give 50.
    f.layer.noteOn(2, 0.0f, true);
    f.render(10, noise.get());
    EXPECT_NEAR(f.left[0], ramp(60.0, F) * 0.125f, 1e-6f);

    // Random mode picks a start inside the loop, reproducibly per seed.
    Layer r1, r2;
    // Both layers keep the default playback mode 0, and the first noteOn argument is the seed that
    // decides the start position.
    r1.layer.noteOn(77, 0.0f, true);
    r2.layer.noteOn(77, 0.0f, true);
    r1.render(50, noise.get());
    r2.render(50, noise.get());
    EXPECT_EQ(r1.left, r2.left);
}

TEST(NoiseLayerTest, FactoryLoopsAndStereoWidth)
{
    // A factory loop (no path) plays its loop points without a crossfade.
    auto noise = rampNoise(1000, "", 100, 600);
    Layer l;
    l.values[Rate] = 2.0f;
    l.values[Width] = 0.0f;
    l.layer.freeSync = true;
    l.layer.noteOn(1, 0.0f, true);
    l.render(1200, noise.get());
    EXPECT_NEAR(l.left[0], ramp(100, 1000) * 0.125f, 1e-6f);
    // The loop end is exclusive: 500 samples cover frames 100 to 599, and sample 500 reads frame
    // 100 again.
    EXPECT_NEAR(l.left[499], ramp(599, 1000) * 0.125f, 1e-6f);
    EXPECT_NEAR(l.left[500], ramp(100, 1000) * 0.125f, 1e-6f);

    // Stereo: width 100 passes both channels, width 0 sums them.
    auto s = std::make_shared<SampleData>();
    s->numChannels = 2;
    s->numFrames = 64;
    s->left.assign(64, 0.5f);
    s->right.assign(64, -0.25f);
    NoiseData st;
    st.category = "Water";
    st.sample = s;
    Layer w;
    w.values[Level] = 100.0f;
    w.values[Rate] = 2.0f;
    w.layer.freeSync = true;
    w.render(8, &st);
    EXPECT_NEAR(w.left[3], 0.5f, 1e-6f);
    EXPECT_NEAR(w.right[3], -0.25f, 1e-6f);
    w.values[Width] = 0.0f;
    w.render(8, &st);
    // Width 0 averages the channels, (0.5 - 0.25) / 2 = 0.125. The level gain is 1 here, so this
    // is not the 0.125 of level 50.
    EXPECT_NEAR(w.left[3], 0.125f, 1e-6f);
    EXPECT_NEAR(w.right[3], 0.125f, 1e-6f);
}

TEST(NoiseLayerTest, HostileValuesStayBounded)
{
    // The loop points are inverted and the start of 5000 lies beyond the 3000 frames; the path
    // makes it a user recording.
    auto noise = rampNoise(3000, "/a.wav", 5000, 20);
    const float bad[] = {-1e9f, 1e9f, NAN, INFINITY, 0.5f};
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        for (float v : bad) {
            NoiseLayer layer;
            layer.prepare(rate, 64);
            std::vector<float> values(kNumLayerParams, v);
            // On is forced back to 1, since a bad value there could switch the layer off and hide
            // what the other parameters do.
            values[On] = 1.0f;
            std::vector<float> left(256), right(256);
            for (const NoiseData* data :
                 {static_cast<const NoiseData*>(nullptr), static_cast<const NoiseData*>(noise.get())}) {
                layer.noteOn(5, v, true);
                for (int b = 0; b < 20; ++b) {
                    // Blocks of 256 exceed the 64 given to prepare. The same layer goes from the
                    // live colour to the recording, so state left by the first source must not
                    // upset the second.
                    layer.render(values.data(), data, left.data(), right.data(), 256);
                    for (size_t i = 0; i < left.size(); ++i)
                        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]) && std::abs(left[i]) < 10.0f)
                            << v << " " << rate;
                }
            }
        }
    }
}

TEST(NoiseLayerTest, ParametersAndHelpers)
{
    EXPECT_EQ(paramId(0, 0), "noise1_on");
    EXPECT_EQ(paramId(1, 6), "noise2_rate");
    // Index 11 lies past the last suffix, \"start\" at 10, so just the layer prefix is left.
    EXPECT_EQ(paramId(0, 11), "noise1_");
    EXPECT_EQ(paramSuffix(10), "start");
    EXPECT_EQ(playbackName(1), "Envelope");
    EXPECT_EQ(playbackName(3), "");
    EXPECT_FLOAT_EQ(levelGain(50.0f), 0.125f);
    EXPECT_EQ(levelGain(150.0f), 1.0f);
    EXPECT_FLOAT_EQ(recordingSpeed(0.0f), 0.1f);
    // The lower half of the range is exponential: 25 is halfway between 0.1 and 1 in ratio, about
    // 0.316.
    EXPECT_FLOAT_EQ(recordingSpeed(25.0f), 0.1f * std::sqrt(10.0f));
    EXPECT_FLOAT_EQ(recordingSpeed(50.0f), 1.0f);
    EXPECT_FLOAT_EQ(recordingSpeed(100.0f), 2.0f);

    const vtl::ParamTable& t = vtl::params();
    const int first = t.at("noise1_on");
    // Each layer's parameters must sit in one unbroken run in enum order, with layer 2 directly
    // after layer 1. Inserting a parameter in only one place breaks this offset arithmetic.
    for (int layer = 0; layer < 2; ++layer)
        for (int k = 0; k < kNumLayerParams; ++k)
            EXPECT_EQ(t.at(paramId(layer, k)), first + layer * kNumLayerParams + k);
    for (const char* id : {"noise1_loop", "noise1_start", "noise2_loop", "noise2_start"})
        EXPECT_FALSE(t.specs[size_t(t.at(id))].hostVisible) << id;
    EXPECT_TRUE(t.specs[size_t(t.at("noise2_pan"))].hostVisible);
    EXPECT_EQ(t.specs[size_t(t.at("noise2_rate"))].name, "Noise 2 Playback");
    EXPECT_EQ(t.specs[size_t(t.at("noise1_loop"))].name, "Noise Loop Fade");
    EXPECT_EQ(t.specs[size_t(t.at("noise1_loop"))].def, 30.0f);
    EXPECT_LT(t.at("noise2_start"), t.at("env1_delay"));
}

TEST(NoiseLayerTest, RenderAndNoteOnDoNotAllocate)
{
    auto noise = rampNoise(4000, "/user.wav");
    Layer l;
    // Buffers are sized before counting begins, and the loop calls the inner layer directly
    // because the fixture's render may allocate in assign.
    l.left.resize(512);
    l.right.resize(512);
    vtl::test::AllocationScope scope;
    for (int b = 0; b < 50; ++b) {
        // The three playback modes and the two sources cycle with periods 3 and 2, so every
        // pairing comes up within six blocks.
        l.values[Rate] = float(b % 3);
        l.layer.noteOn(uint32_t(b), 0.2f, true);
        l.layer.render(l.values.data(), b % 2 ? noise.get() : nullptr, l.left.data(), l.right.data(), 512);
    }
    EXPECT_EQ(scope.count(), 0u);
}
