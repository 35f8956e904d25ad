/*
 * Plays notes on the Granular engine and works out grain timing, read position, pitch and window
 * shape from the rendered samples. The Granular fixture owns the engine and the arrays its render
 * arguments point at: a test sets knobs, calls start, then render, which appends to left and
 * right. A ramp sample turns a grain's output into its read position, and a constant sample turns
 * it into its window. Read positions are taken in the flat part of a window, where the gain is 1,
 * and with grains short enough not to overlap. Later tests cover legato, the full grain pool, Air,
 * extreme input and allocation.
 */
#include "osc/GranularEngine.h"
#include "EngineCalls.h"
#include "common/AllocationCounter.h"
#include "content/SampleData.h"
#include "core/HostTime.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace granular_engine_test {

using namespace vtl::osc;

namespace {

using namespace vtl::osc::granular;

using vtl::osc::test::sampleOf;

// Frame i holds i: a Linear read shows where a grain reads.
std::shared_ptr<vtl::SampleData> ramp(int frames, double rate = 48000.0)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[size_t(i)] = float(i);
    return sampleOf(std::move(v), rate);
}

// With 1 in each frame the read position and pitch drop out, so the output is the sum of the
// windows of the sounding grains.
std::shared_ptr<vtl::SampleData> constantSample(int frames)
{
    return sampleOf(std::vector<float>(static_cast<size_t>(frames), 1.0f));
}

// Nine semitones below A 440, about 261.63 Hz. The ramp's slope reads as a speed of 1 because this
// note matches the sample's root.
float middleC()
{
    return float(440.0 * std::exp2(-9.0 / 12.0));
}

// One Granular engine with plain knob values, rendered in the oscillator's
// 32-sample calls. The baseline plays single grains plainly: no spray, no
// width, flat windows, no scan, Linear reads, one copy of gain 1, the note at
// the sample's root so grains read at natural speed.
struct Granular {
    std::unique_ptr<Engine> engine = makeGranularEngine();
    EngineContent content;
    RenderArgs args;
    // Normalised positions, not plain values; set() converts. args keeps raw pointers to knobs,
    // modes and content in this object, so a Granular must stay where it was built: a moved one
    // would leave args pointing at the old object. Writing knobs or modes later needs no further
    // call to reach the engine's arguments.
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    std::vector<UnisonCopy> copies{UnisonCopy{1.0f, 1.0f, 1.0f, 0.0f}};
    std::vector<float> left, right;

    explicit Granular(std::shared_ptr<const vtl::SampleData> sample, double rate = 48000.0)
    {
        const EngineDesc& d = granularDesc();
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = d.knobs[size_t(i)].toNorm(d.knobs[size_t(i)].def);
        for (int m = 0; m < kNumEngineModes; ++m)
            modes[m] = d.modes[size_t(m)].def;
        set(kScan, 0.0f);
        set(kSpray, 0.0f);
        set(kWidth, 0.0f);
        set(kShape, 0.0f);
        // Between two ramp frames a Linear read gives the exact fractional position, which the
        // position and pitch checks rely on.
        modes[3] = 1; // Linear
        content.sample = std::move(sample);
        engine->prepare(rate, 32, 16);
        args.sampleRate = rate;
        args.frequency = middleC();
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
    }

    // The knob position whose plain value is `plain`, exactly where a nearby
    // float position gives it.
    void set(int k, float plain) { knobs[k] = test::exactPosition(granularDesc().knobs[size_t(k)], plain); }

    void start(uint32_t seed = 1, bool legato = false)
    {
        // Taken again at each start because tests replace copies after construction, which can
        // move the vector's storage. Changing copies after start would leave this pointer or the
        // count stale.
        args.copies = copies.data();
        args.copyCount = int(copies.size());
        NoteStart n;
        n.seed = seed;
        n.copyCount = int(copies.size());
        n.legato = legato;
        engine->noteOn(n, args);
    }

    // Appends n rendered samples to left and right.
    void render(int n) { test::renderCalls(*engine, args, left, right, n); }
};

// Samples where a grain starts on a constant sample: next to silent there (a
// window starts at 0; a plain knob value off by a rounding step starts it a
// hair in), sounding on the next sample.
std::vector<int> grainStarts(const std::vector<float>& x)
{
    // Works only where silence separates the grains: with overlap the sum does not fall below the
    // threshold and a start goes uncounted. A 96-sample grain with 2 % fades reaches about 0.53
    // one sample in, far over 1e-4.
    std::vector<int> at;
    // Stops one short because each step also looks at the next sample, so a grain starting on the
    // last sample is not reported.
    for (size_t i = 0; i + 1 < x.size(); ++i)
        if (x[i] < 1e-4f && x[i + 1] >= 1e-4f)
            at.push_back(int(i));
    return at;
}

} // namespace

TEST(GranularEngineTest, IsKindTwoWithItsOwnDescription)
{
    const EngineDesc& d = granularDesc();
    // Compares addresses: the lookup by type must hand out the same description object, not an
    // equal copy.
    EXPECT_EQ(&engineDesc(EngineType::Granular), &d);
    EXPECT_EQ(makeEngine(EngineType::Granular)->type(), EngineType::Granular);
    EXPECT_EQ(d.name, "Granular");
    EXPECT_FALSE(d.warp2Inside);
    EXPECT_EQ(d.knobs[1].name, "Density");
    EXPECT_NEAR(d.knobs[1].toPlain(0.5f), 20.0f, 0.01f); // the skew puts 20/s at the centre
    EXPECT_NEAR(d.knobs[2].toPlain(0.5f), 60.0f, 0.01f);
    EXPECT_NEAR(d.knobs[12].toPlain(0.5f), 3.0f, 0.001f);
    EXPECT_TRUE(d.knobs[16].name.empty());
    EXPECT_EQ(d.modes[3].items.size(), 4u);
    EXPECT_STREQ(granularKeyName(-4), "Off");
    EXPECT_STREQ(granularKeyName(3), "Chord");
    EXPECT_STREQ(granularKeyName(40), "Penta");
}

TEST(GranularEngineTest, StreamsFireOnTheirClocks)
{
    // 30 grains a second at 48 kHz is one in 1600 samples. A 2 ms grain lasts 96 samples, which
    // leaves the silence grainStarts needs.
    Granular one(constantSample(4000));
    one.set(kDensity, 30.0f);
    one.set(kSize, 2.0f);
    one.start();
    one.render(5000);
    EXPECT_EQ(grainStarts(one.left), (std::vector<int>{0, 1600, 3200, 4800}));

    Granular four(constantSample(4000));
    // Each copy runs its own stream with the same 1600-sample clock, and the streams are spread
    // evenly, 1600 / 4 = 400 samples apart. Starts at 0, 400, ... 4800 make 13 within 5000
    // samples.
    four.copies.assign(4, UnisonCopy{1.0f, 1.0f, 1.0f, 0.0f});
    four.set(kDensity, 30.0f);
    four.set(kSize, 2.0f);
    four.start();
    four.render(5000);
    const std::vector<int> at = grainStarts(four.left);
    ASSERT_EQ(at.size(), 13u);
    // The offsets between streams may round by a sample, but a stream's own period may not: four
    // entries back is the same stream, exactly 1600 samples earlier.
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 400, 1) << i;
    for (size_t i = 4; i < at.size(); ++i)
        EXPECT_EQ(at[i] - at[i - 4], 1600) << i;
}

// Where the first grain starts reading, from a Linear read of the ramp 30
// samples in (grains read on across the sample's end from its start).
double firstRead(Granular& g)
{
    // One grain a second keeps the next grain out of the 960 samples rendered. The 20 ms grain
    // fades over 2 % of its length, about 19 samples, so sample 30 lies on the flat top and holds
    // the start position plus 30.
    g.set(kDensity, 1.0f);
    g.set(kSize, 20.0f);
    g.start();
    g.render(960);
    const double at = double(g.left[30]) - 30.0;
    // Undoes the wrap. A grain starting at 984 of 1000 frames reads 1014 - 1000 = 14 at sample 30;
    // 14 - 30 = -16, and adding 1000 gives 984 again.
    return at < 0.0 ? at + double(g.content.sample->numFrames) : at;
}

TEST(GranularEngineTest, RegionFromStartAndEnd)
{
    struct Case {
        const char* name;
        float start, end, position;
        double want;
    };
    // Position runs through the region in percent, and the region is never narrower than 16
    // frames. With 50/50 it spans 500 to 516, so Position 99 gives 515.84. At 100/100 it is pushed
    // back to 984 to stay inside the sample. Start 70 and End 30 become 300 to 700, and a quarter
    // of the way in is 400.
    const Case cases[] = {
        {"whole sample", 0, 100, 0, 0.0},
        {"50/50: 16 frames from the middle", 50, 50, 0, 500.0},
        {"50/50, far end of the 16", 50, 50, 99, 500.0 + 0.99 * 16.0},
        {"100/100: the last 16", 100, 100, 0, 984.0},
        {"100/100, far end", 100, 100, 50, 992.0},
        {"30 to 70", 30, 70, 50, 500.0},
        {"End below Start swaps them", 70, 30, 25, 400.0},
    };
    for (const Case& c : cases) {
        Granular g(ramp(1000));
        g.set(kStart, c.start);
        g.set(kEnd, c.end);
        g.set(kPosition, c.position);
        EXPECT_NEAR(firstRead(g), c.want, 0.02) << c.name;
    }
}

TEST(GranularEngineTest, ScanMovesThroughTheRegion)
{
    struct Case {
        const char* name;
        float scan, stretch;
        double secondGrain; // read position of the grain at sample 1600
    };
    // The second grain starts 1600 samples into the note, and the scan has moved by that time
    // multiplied by Scan and divided by Stretch, wrapped to the 1000-frame region. Scan 100 gives
    // 1600 - 1000 = 600, Scan -100 gives -1600 + 2000 = 400, Stretch 2 gives 800, and Scan 200
    // gives 3200 - 3000 = 200.
    const Case cases[] = {
        {"Scan 0 stands still", 0, 1, 0.0},
        {"Scan 100 at natural speed", 100, 1, 600.0},
        {"Scan -100 runs backwards and wraps", -100, 1, 400.0},
        {"Stretch 2 halves the scan", 100, 2, 800.0},
        {"Scan 200 wraps forwards", 200, 1, 200.0},
    };
    for (const Case& c : cases) {
        Granular g(ramp(1000));
        g.set(kScan, c.scan);
        g.set(kStretch, c.stretch);
        g.set(kDensity, 30.0f);
        g.set(kSize, 2.0f);
        g.start();
        g.render(1700);
        // The first grain starts at 0 whatever the scan, since no time has passed yet. Sample 50
        // is inside the flat top of a 96-sample grain.
        EXPECT_NEAR(g.left[50], 50.0f, 0.01f) << c.name;
        EXPECT_NEAR(double(g.left[1650]) - 50.0, c.secondGrain, 0.02) << c.name;
    }
}

// One grain of 4800 samples on a constant sample: its window, against the
// raised-cosine fades computed here.
TEST(GranularEngineTest, WindowsFadeAndLean)
{
    struct Case {
        const char* name;
        float shape, skew;
        double fade, peak;
    };
    // fade is the share of the grain taken by each fade. A peak of -1 marks a window with a flat
    // top, which has no single highest point to look for.
    const Case cases[] = {
        {"Shape 0: 2 % fades", 0, 0, 0.02, -1.0},
        {"Shape 100: a full bell", 100, 0, 0.5, 0.5},
        {"Skew 100: a swell", 100, 100, 0.5, 0.95},
        {"Skew -100: a pluck", 100, -100, 0.5, 0.05},
    };
    for (const Case& c : cases) {
        Granular g(constantSample(48000));
        g.set(kDensity, 1.0f);
        g.set(kSize, 100.0f);
        g.set(kShape, c.shape);
        g.set(kSkew, c.skew);
        g.start();
        g.render(4800);
        // The exponent that bends time so that the peak position lands on the middle of the
        // unskewed window. Skew 100 puts the peak at 0.95: e is about 13.5, and 0.95 to that power
        // is 0.5. Skew -100 puts it at 0.05, with e about 0.23.
        const double e = -std::log(2.0) / std::log(0.5 + 0.45 * c.skew / 100.0);
        for (int i = 0; i < 4800; ++i) {
            const double w = c.skew == 0.0f ? i / 4800.0 : std::pow(i / 4800.0, e);
            // Distance to the nearer end of the window, so one formula covers both fades.
            const double x = std::min(w, 1.0 - w);
            const double want = x < c.fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * x / c.fade) : 1.0;
            ASSERT_NEAR(g.left[size_t(i)], want, 2e-3) << c.name << " at " << i;
        }
        if (c.peak > 0.0) {
            // The top of a bell is nearly level, so neighbouring samples can tie or swap by
            // rounding; 0.002 allows about 10 samples of 4800.
            const auto top = std::max_element(g.left.begin(), g.left.end()) - g.left.begin();
            EXPECT_NEAR(double(top) / 4800.0, c.peak, 0.002) << c.name;
        }
    }
}

TEST(GranularEngineTest, SyncedLengthsFollowTheHostTempo)
{
    vtl::HostTime host;
    host.tempo = 120.0;
    host.sampleRate = 48000.0;

    Granular fast(constantSample(4000));
    fast.args.hostTime = &host;
    // With this mode on, the Density knob picks a note length instead of a rate. At 120 beats per
    // minute a beat is 24000 samples, and the top position gives 375 samples, a 64th of a beat.
    fast.modes[0] = 1;
    fast.knobs[kDensity] = 1.0f;
    fast.set(kSize, 2.0f);
    fast.start();
    fast.render(2000);
    EXPECT_EQ(grainStarts(fast.left), (std::vector<int>{0, 375, 750, 1125, 1500, 1875}));

    Granular bar(constantSample(4000));
    // The bottom position means one bar of the host's metre: 3 beats of 24000 samples make 72000.
    // The change is safe for the engine above because it has finished rendering, though it still
    // points at the same host.
    host.numerator = 3; // one bar of 3/4
    bar.args.hostTime = &host;
    bar.modes[0] = 1;
    bar.knobs[kDensity] = 0.0f;
    bar.set(kSize, 2.0f);
    bar.start();
    bar.render(80000);
    EXPECT_EQ(grainStarts(bar.left), (std::vector<int>{0, 72000}));

    // Without a host: 120 beats per minute, grains a bar apart; Size index 12
    // is half a whole note. The window's phase runs in float: the length is
    // good to a few samples.
    Granular longGrain(constantSample(4000));
    // No host time is set here. A bar is then 96000 samples, past the 60000 rendered, so one grain
    // sounds alone and its end can be found as a return to silence.
    longGrain.modes[0] = 1;
    longGrain.knobs[kDensity] = 0.0f;
    longGrain.modes[1] = 1;
    // Position 12 of the steps 0 to 13. Half a whole note is two beats, 48000 samples.
    longGrain.knobs[kSize] = 12.0f / 13.0f;
    longGrain.start();
    longGrain.render(60000);
    // The search skips sample 0, where the window itself starts at zero.
    const auto end = std::find(longGrain.left.begin() + 1, longGrain.left.end(), 0.0f) - longGrain.left.begin();
    EXPECT_NEAR(double(end), 48000.0, 48.0);
}

// Each grain's transposition, from the slope of its read of the ramp.
std::vector<double> grainSemitones(Granular& g, int grains)
{
    g.set(kDensity, 100.0f); // 480 samples apart
    g.set(kSize, 2.0f);      // 96 samples long
    g.set(kPosition, 50.0f);
    // Position 50 starts the grains near frame 2048 of a 4096-frame ramp. Even two octaves up a
    // grain covers about 4 * 96 = 384 frames, so it does not reach the ends, where a wrap would
    // spoil the slope.
    g.start(7);
    g.render(480 * grains);
    std::vector<double> out;
    for (int k = 0; k < grains; ++k) {
        // Samples 10 and 80 of a 96-sample grain both lie on its flat top, so their difference
        // over 70 samples is the playback speed.
        const size_t a = size_t(480 * k + 10), b = a + 70;
        const double slope = (double(g.left[b]) - double(g.left[a])) / 70.0;
        // The logarithm needs the size of the slope, and a backward read flips the sign of the
        // result. At natural speed this gives -0, which compares equal to 0, so callers must look
        // at the samples themselves to learn the direction.
        out.push_back(12.0 * std::log2(std::abs(slope)) * (slope < 0.0 ? -1.0 : 1.0));
    }
    return out;
}

TEST(GranularEngineTest, KeyQuantisesRandomPitch)
{
    Granular octaves(ramp(4096));
    octaves.set(kPitchSpray, 100.0f);
    octaves.set(kKey, 1.0f);
    // Guards against a trivial pass: zero is a multiple of 12 too, so grains left unmoved would
    // satisfy the octave check.
    int notZero = 0;
    for (const double st : grainSemitones(octaves, 40)) {
        EXPECT_NEAR(st, 12.0 * std::round(st / 12.0), 0.01) << st;
        EXPECT_LE(std::abs(st), 24.01);
        notZero += std::abs(st) > 1.0;
    }
    EXPECT_GT(notZero, 10);

    Granular free(ramp(4096));
    free.set(kPitchSpray, 100.0f);
    // Without a key the random pitch is continuous, so most grains should fall more than 0.05
    // semitones from a whole one.
    int offGrid = 0;
    for (const double st : grainSemitones(free, 40))
        offGrid += std::abs(st - std::round(st)) > 0.05;
    EXPECT_GT(offGrid, 30);

    Granular fifths(ramp(4096));
    fifths.set(kPitchSpray, 100.0f);
    fifths.set(kKey, 2.0f);
    fifths.set(kPitch, 2.0f);
    for (const double st : grainSemitones(fifths, 40)) {
        // Takes off the 2-semitone Pitch, which is added after the key has snapped the random
        // part, then folds into one octave. The 48 keeps the remainder positive: -3 becomes -3 - 2
        // + 48 = 43, which leaves 7, a fifth.
        const double inOctave = std::fmod(st - 2.0 + 48.0, 12.0);
        // A value a hair below an octave folds to almost 12 instead of 0, hence the third test.
        EXPECT_TRUE(std::abs(inOctave) < 0.01 || std::abs(inOctave - 7.0) < 0.01 || std::abs(inOctave - 12.0) < 0.01)
            << st;
    }
}

TEST(GranularEngineTest, DirChoosesTheWayGrainsPlay)
{
    Granular backwards(ramp(4096));
    backwards.set(kDir, -100.0f);
    for (const double st : grainSemitones(backwards, 10))
        EXPECT_NEAR(st, -0.0, 0.01);
    // The semitone check above passes for either direction at natural speed; a falling ramp
    // between samples 20 and 50 of the grain shows that it plays backwards.
    for (int k = 0; k < 10; ++k)
        EXPECT_LT(backwards.left[size_t(480 * k + 50)], backwards.left[size_t(480 * k + 20)]);

    Granular both(ramp(4096));
    both.set(kDir, 0.0f);
    // Called to render into both.left; the returned pitches say nothing about direction here.
    grainSemitones(both, 40);
    int down = 0;
    for (int k = 0; k < 40; ++k)
        down += both.left[size_t(480 * k + 50)] < both.left[size_t(480 * k + 20)];
    // Dir 0 lets either direction occur. The wide band around 20 of 40 leaves room for the spread
    // of a random choice.
    EXPECT_GT(down, 10);
    EXPECT_LT(down, 30);
}

TEST(GranularEngineTest, BeatsSnapsGrainsToNearOnsets)
{
    struct Case {
        const char* name;
        float position;
        std::vector<int32_t> markers;
        double want;
    };
    // At 48 kHz, 0.06 s is 2880 frames. Position 25 is frame 12000, 2000 from the marker at 10000,
    // so it snaps. Position 27 is frame 12960, 2960 away, so it stays. Markers at 11000 and 13000
    // are equally far from 12000.
    const Case cases[] = {
        {"snaps within 0.06 s", 25, {10000, 30000}, 10000.0},
        {"leaves a farther one", 27, {10000, 30000}, 12960.0},
        {"a tie takes the first", 25, {11000, 13000}, 11000.0},
        {"no markers", 25, {}, 12000.0},
    };
    for (const Case& c : cases) {
        // A new ramp for each case, because the markers are written into the shared sample.
        auto s = ramp(48000);
        s->markers = c.markers;
        Granular g(s);
        g.modes[2] = 1; // Beats
        g.set(kPosition, c.position);
        EXPECT_NEAR(firstRead(g), c.want, 0.05) << c.name;
    }
}

// In Tones a grain starts in phase with the sample played on from the note
// start: its read position minus the time since the note is a whole number
// of root periods, within half a period of the scanned position.
TEST(GranularEngineTest, TonesAlignsGrainsToTheRootPeriod)
{
    const double hz = 48000.0 / 110.0; // a period of 110 frames
    auto s = ramp(48000);
    // The note number whose pitch is hz, so the sample's root period is 110 frames. Playing at the
    // same frequency keeps the read speed at 1, so subtracting 40 below gives the start position.
    s->rootNote = float(69.0 + 12.0 * std::log2(hz / 440.0));
    Granular g(s);
    g.args.frequency = float(hz);
    g.modes[2] = 0; // Tones
    g.set(kPosition, 30.0f);
    g.set(kDensity, 30.0f);
    g.set(kSize, 2.0f);
    g.start();
    g.render(5000);
    double moved = 0.0;
    for (int spawn : {0, 1600, 3200, 4800}) {
        const double read = double(g.left[size_t(spawn + 40)]) - 40.0;
        // For the grain at 1600, the target 14400 - 1600 = 12800 is 116.4 periods; the nearest
        // whole number gives 116 * 110 = 12760, a read at 14360, 40 frames from the scanned
        // position.
        const double periods = (read - spawn) / 110.0;
        EXPECT_NEAR(periods, std::round(periods), 1e-3) << spawn;
        EXPECT_LE(std::abs(read - 14400.0), 55.0 + 1e-3) << spawn;
        moved += std::abs(read - 14400.0);
    }
    // The four grains shift by 10, 40, 20 and 30 frames, 100 in total, so the alignment must
    // really have moved them.
    EXPECT_GT(moved, 50.0);
}

TEST(GranularEngineTest, LegatoKeepsTheCloud)
{
    auto s = ramp(3000);
    Granular whole(s), legato(s), fresh(s);
    for (Granular* g : {&whole, &legato, &fresh}) {
        g->set(kScan, 100.0f);
        g->set(kSpray, 30.0f);
        g->set(kWidth, 80.0f);
        g->set(kDensity, 60.0f);
        g->start(5);
    }
    whole.render(4000);
    legato.render(1000);
    // The new seed must have no effect on a legato start: clocks, random sequence and sounding
    // grains carry on, sample for sample.
    legato.start(9, true);
    legato.render(3000);
    EXPECT_EQ(legato.left, whole.left);
    EXPECT_EQ(legato.right, whole.right);
    fresh.render(1000);
    // The same seed as before, yet the output must differ: an ordinary start begins the cloud
    // again at sample 1000 instead of carrying it on.
    fresh.start(5, false);
    fresh.render(3000);
    EXPECT_NE(fresh.left, whole.left);
}

// 200 grains a second of 500 ms on two streams want 200 at once; the pool
// holds 160 and drops the rest.
TEST(GranularEngineTest, AFullPoolDropsGrains)
{
    Granular g(constantSample(48000));
    g.copies.assign(2, UnisonCopy{1.0f, 1.0f, 1.0f, 0.0f});
    g.set(kDensity, 200.0f);
    g.set(kSize, 500.0f);
    g.start();
    g.render(48000);
    // The expected level of one grain. Its mean square is 1 - 1.25 * fade, 0.975 for 2 % fades,
    // since a raised-cosine fade averages 3/8 in power. Each stream overlaps 24000 / 240 = 100
    // grains, so the level is 1 / sqrt(97.5), about 0.101. Dividing the peak by it counts the
    // grains sounding.
    const double norm = 1.0 / std::sqrt((1.0 - 1.25 * 0.02) * 24000.0 / 240.0);
    const float top = *std::max_element(g.left.begin(), g.left.end());
    EXPECT_LE(top / norm, 160.01);
    // Somewhat under 160, because a few of the grains may be inside their fades at the loudest
    // sample.
    EXPECT_GE(top / norm, 155.0);
    for (const float v : g.left)
        ASSERT_TRUE(std::isfinite(v));
}

// Air adds the shaped part above a 2.5 kHz one-pole, computed here in double
// from the output without Air.
TEST(GranularEngineTest, AirAddsShapedHighs)
{
    auto s = ramp(4096);
    Granular dry(s), wet(s);
    for (Granular* g : {&dry, &wet}) {
        g->set(kDensity, 80.0f);
        g->set(kSpray, 50.0f);
        g->set(kWidth, 100.0f);
        g->start(3);
    }
    // Set after both notes have started, which works because args points at this array. The shared
    // seed gives both engines the same grains, so any difference comes from Air.
    wet.set(kAir, 60.0f);
    dry.render(3000);
    wet.render(3000);
    const double c = std::exp(-2.0 * std::numbers::pi * 2500.0 / 48000.0);
    double low = 0.0, moved = 0.0;
    for (size_t i = 0; i < 3000; ++i) {
        // Low-pass first, then take the remainder: h uses the state already updated with this
        // sample. The filter starts from 0 at the note, and the engine has to match from the first
        // sample on.
        low += (1.0 - c) * (dry.right[i] - low);
        const double h = dry.right[i] - low;
        const double want = dry.right[i] + 0.6 * (0.7 * std::tanh(4.0 * h) + 0.9 * h);
        // The ramp's values reach thousands, where float rounding alone exceeds a fixed 1e-3, so
        // the tolerance grows with the level.
        ASSERT_NEAR(wet.right[i], want, 1e-3 * std::max(1.0, std::abs(want))) << i;
        moved += std::abs(double(wet.right[i]) - double(dry.right[i]));
    }
    EXPECT_GT(moved, 0.0);
}

// Rates, knobs at their ends, random and not a number, modes out of range,
// no sample or one frame: the output stays finite and a seed repeats.
TEST(GranularEngineTest, BoundsAndRepeatability)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vtl::HostTime host;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int knobCase = 0; knobCase < 4; ++knobCase)
            for (int sampleCase = 0; sampleCase < 4; ++sampleCase) {
                // Stays null for case 0, a note without a sample. Case 1 has a single frame, too
                // short to play; both must give pure silence, as checked below.
                std::shared_ptr<vtl::SampleData> s;
                if (sampleCase == 1)
                    s = sampleOf({0.5f});
                else if (sampleCase == 2)
                    s = ramp(3000, 22050.0);
                else if (sampleCase == 3) {
                    s = ramp(5000, 0.0); // a broken rate
                    s->numChannels = 2;
                    s->right = s->left;
                    s->markers = {10, 2000, 4999};
                    s->rootNote = nan;
                }
                std::vector<float> out[2];
                for (int run = 0; run < 2; ++run) {
                    Granular g(s, rate);
                    // Seeded from the case alone, so both runs draw the same knobs and modes and
                    // their outputs can be compared.
                    vtl::Rng rng(uint64_t(knobCase * 31 + sampleCase));
                    for (int k = 0; k < kNumEngineKnobs; ++k)
                        g.knobs[k] = knobCase == 0 ? 0.0f : knobCase == 1 ? 1.0f : knobCase == 2 ? rng.uniform() : nan;
                    // The random case draws -3 to 5, which falls outside the lists on both sides;
                    // the not-a-number case uses 99 throughout.
                    for (int m = 0; m < kNumEngineModes; ++m)
                        g.modes[m] = knobCase == 2 ? int32_t(rng.below(9)) - 3 : knobCase == 3 ? 99 : g.modes[m];
                    g.args.hostTime = knobCase == 1 ? &host : nullptr;
                    g.args.frequency = knobCase == 3 ? nan : 880.0f;
                    g.copies.assign(3, UnisonCopy{knobCase == 3 ? nan : 1.5f, 0.5f, 0.5f, 0.0f});
                    g.start(42);
                    g.render(6000);
                    for (size_t i = 0; i < g.left.size(); ++i)
                        ASSERT_TRUE(std::isfinite(g.left[i]) && std::isfinite(g.right[i]))
                            << rate << " " << knobCase << " " << sampleCase << " at " << i;
                    if (sampleCase < 2) {
                        EXPECT_TRUE(std::all_of(g.left.begin(), g.left.end(), [](float v) { return v == 0.0f; }));
                    }
                    // The engine does not report an end by itself, even with nothing to play.
                    EXPECT_FALSE(g.engine->finished());
                    const float d = g.engine->displayPosition();
                    EXPECT_TRUE(d >= 0.0f && d <= 1.0f);
                    out[run] = g.left;
                    out[run].insert(out[run].end(), g.right.begin(), g.right.end());
                }
                // Exact equality also relies on the finite check above: a NaN would never equal
                // itself.
                EXPECT_EQ(out[0], out[1]) << rate << " " << knobCase << " " << sampleCase;
            }
}

TEST(GranularEngineTest, NoteOnAndRenderNeitherAllocateNorLock)
{
    auto s = ramp(20000);
    s->numChannels = 2;
    s->right = s->left;
    s->markers = {100, 5000};
    Granular g(s);
    // Eight streams at 150 grains a second of 300 ms ask for 8 * 45 = 360 grains, so the full
    // pool's dropping path is covered too.
    g.copies.assign(8, UnisonCopy{1.0f, 0.3f, 0.3f, 0.0f});
    g.set(kDensity, 150.0f);
    g.set(kSize, 300.0f);
    g.set(kPitchSpray, 50.0f);
    g.set(kAir, 50.0f);
    // The four renders append 16000 samples; reserving before the scope opens keeps the growth of
    // these vectors out of the count.
    g.left.reserve(40000);
    g.right.reserve(40000);
    vtl::test::AllocationScope scope;
    for (int interp = 0; interp < 4; ++interp) {
        g.modes[3] = interp;
        // Steps through the values 0, 1, 2 and 0 while the loop covers the four interpolation
        // choices. The markers above give Beats something to search.
        g.modes[2] = interp % 3;
        g.start(uint32_t(interp));
        g.render(4000);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace granular_engine_test
