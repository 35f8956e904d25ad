#include "FxTestKit.h"
#include "ModDelayKit.h"

#include "common/TestConstants.h"
#include "fx/FxRegistry.h"
#include "fx/Granular.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace vtl::fx::granular_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;

enum Knob { kGrains, kSize, kDecay, kMix, kScan, kWindow, kSpray, kPitch, kDetune, kShape, kWidth, kFreeze };
enum Type { kCloud, kRise, kSwarm, kSuspend, kScatter, kRewind, kStretch, kPulverize };

float granularNorm(int knob, float plain)
{
    return GranularDesc().knobs[size_t(knob)].toNorm(plain);
}

// Grains only, placed where the play point says, at their own pitch, panned
// centre, near-rectangular and without feedback.
SlotParams plainGrains(int type, float sizeMs)
{
    SlotParams s = SlotParams::card(int(Kind::Granular), type);
    s.knobs[kMix] = 1.0f;
    s.knobs[kSpray] = 0.0f;
    s.knobs[kDetune] = 0.0f;
    s.knobs[kDecay] = 0.0f;
    s.knobs[kWidth] = 0.0f;
    s.knobs[kShape] = 0.0f;
    s.knobs[kGrains] = 0.0f;
    s.knobs[kSize] = granularNorm(kSize, sizeMs);
    return s;
}

HostTime stopped(double bpm = 120.0, int numerator = 4)
{
    HostTime t = test::timeAt(bpm, numerator);
    t.playing = false;
    return t;
}

// Plays through a fresh Granular in 512-frame host blocks, in place; a
// playing transport moves on with the blocks.
void playGranular(const SlotParams& s, std::vector<float>& l, std::vector<float>& r, HostTime time = stopped())
{
    auto fx = makeGranular();
    fx->prepare(kRate, 512);
    for (size_t at = 0; at < l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, l.size() - at));
        fx->process(s.params, l.data() + at, r.data() + at, n, time);
        if (time.playing)
            time.position += double(n) * time.tempo / 60.0 / kRate;
    }
}

// A ramp on the left (slope per sample), 1 on the right: with centred
// grains the left over the right output is the recording index read.
constexpr double kGrainSlope = 1.0 / 2097152.0;

std::vector<float> rampIn(size_t frames, std::vector<float>& right)
{
    std::vector<float> left(frames);
    right.assign(frames, 1.0f);
    for (size_t i = 0; i < frames; ++i)
        left[i] = float(double(i) * kGrainSlope);
    return left;
}

double indexRead(const std::vector<float>& l, const std::vector<float>& r, size_t n)
{
    return double(l[n]) / double(r[n]) / kGrainSlope;
}

// Runs of samples where a grain sounds (above the dry leak of Mix 100): [begin, end).
std::vector<std::pair<size_t, size_t>> grainRuns(const std::vector<float>& x, size_t from = 0)
{
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = from;
    while (i < x.size()) {
        while (i < x.size() && std::abs(x[i]) <= 1e-6f)
            ++i;
        const size_t begin = i;
        while (i < x.size() && std::abs(x[i]) > 1e-6f)
            ++i;
        if (i > begin && begin > from)
            runs.emplace_back(begin, i);
    }
    return runs;
}

TEST(GranularTest, RingsTakeTwentySecondsRoundedUpToAPowerOfTwo)
{
    struct Case {
        double rate;
        size_t ringSamples;
    };
    for (const Case c : {Case{48000.0, 1048576}, Case{44100.0, 1048576}, Case{96000.0, 2097152}}) {
        const size_t bytes = test::prepareBytes(*makeGranular(), c.rate);
        const size_t rings = 2 * c.ringSamples * sizeof(float);
        EXPECT_GE(bytes, rings) << c.rate;
        EXPECT_LT(bytes, rings + 65536) << c.rate;
    }
}

// Stretch spawns without jitter: the countdown starts at 0, so the first
// grain starts on the first sample and the next ones every interval. A grain
// spawned at s sounds from s + 2 (its window is 0 at age 0). Grains 0 gives
// one grain every four grain lengths.
TEST(GranularTest, StretchSpawnsFromTheFirstSampleEveryFourGrainLengths)
{
    const SlotParams s = plainGrains(kStretch, 20.0f); // 960 samples
    std::vector<float> r(96000, 0.5f), l(r);
    playGranular(s, l, r);
    const auto runs = grainRuns(r, 9600);
    ASSERT_GT(runs.size(), 20u);
    for (const auto& [begin, end] : runs) {
        EXPECT_EQ((begin - 2) % 3840, 0u) << begin;
        EXPECT_EQ(end - begin, 959u) << begin;
    }
}

// The mean number of grains sounding at once, from the level of grains
// reading a recorded constant: each adds 0.5 times its window (mean 0.98 at
// Shape 0, mean square 1 - 5/8 * 0.04), and the sum is scaled by
// 1 / sqrt(density * mean square).
TEST(GranularTest, GrainsAtTheTopOverlapThirtyTwoOrFortyEightInSwarm)
{
    struct Case {
        int type;
        double density;
        double lo, hi;
    };
    for (const Case c :
         {Case{kStretch, 32.0, 31.0, 33.0}, Case{kCloud, 32.0, 30.0, 34.5}, Case{kSwarm, 48.0, 44.0, 52.0}}) {
        SCOPED_TRACE(c.type);
        SlotParams s = plainGrains(c.type, 120.0f);
        s.knobs[kGrains] = 1.0f;
        std::vector<float> r(144000, 0.5f), l(r);
        playGranular(s, l, r);
        double sum = 0.0;
        for (size_t i = 96000; i < r.size(); ++i)
            sum += double(r[i]);
        const double level = sum / double(r.size() - 96000);
        const double overlap = level / (0.5 * 0.98 / std::sqrt(c.density * (1.0 - 0.625 * 0.04)));
        EXPECT_GT(overlap, c.lo);
        EXPECT_LT(overlap, c.hi);
    }
}

// How far behind the input each grain reads, against time: the play point
// stays put in the recording at Scan's centre (the delay grows one sample a
// sample), moves toward now at the right (it shrinks, the play point
// travelling at twice real time) and into the past at the left.
TEST(GranularTest, ScanMovesThePlayPointThroughTheRecording)
{
    struct Case {
        int type;
        float scan;
        double delayPerSample;
    };
    const Case cases[] = {
        {kCloud, 0.5f, 1.0}, {kCloud, 1.0f, -1.0}, {kCloud, 0.0f, 3.0}, {kStretch, 0.5f, 0.88}, {kScatter, 0.5f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " scan " << c.scan);
        SlotParams s = plainGrains(c.type, 20.0f);
        s.knobs[kScan] = c.scan;
        if (c.type == kScatter)
            s.knobs[kGrains] = 0.9f; // a grain every 1/32 note
        std::vector<float> r;
        std::vector<float> l = rampIn(240000, r);
        playGranular(s, l, r);
        // Each grain's delay at its middle, where its window is flat.
        std::vector<std::pair<double, double>> points;
        for (const auto& [begin, end] : grainRuns(r, 72000)) {
            const size_t mid = (begin + end) / 2;
            EXPECT_NEAR(indexRead(l, r, mid + 1) - indexRead(l, r, mid), 1.0, 0.02) << mid;
            points.emplace_back(double(mid), double(mid) - indexRead(l, r, mid));
            EXPECT_GE(points.back().second, 1.0) << "a grain reads ahead of the recording";
        }
        ASSERT_GT(points.size(), 20u);
        // Slopes between neighbours; the play point's wraps are the outliers.
        std::vector<double> slopes;
        for (size_t k = 1; k < points.size(); ++k)
            slopes.push_back((points[k].second - points[k - 1].second) / (points[k].first - points[k - 1].first));
        std::sort(slopes.begin(), slopes.end());
        EXPECT_NEAR(slopes[slopes.size() / 2], c.delayPerSample, 0.002);
    }
}

// Read direction and the guard: Rewind grains read backwards, grains a
// fifth, an octave or two octaves up read faster, and none passes the head.
TEST(GranularTest, RewindReadsBackwardsAndFastGrainsStayBehindTheHead)
{
    struct Case {
        int type;
        float pitch;
        double step; // recording samples read per sample
    };
    const Case cases[] = {{kRewind, 0.0f, -1.0}, {kRewind, 12.0f, -2.0}, {kCloud, 7.0f, std::exp2(7.0 / 12.0)},
                          {kCloud, 24.0f, 4.0},  {kRise, 12.0f, 4.0},    {kRewind, -12.0f, -0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " pitch " << c.pitch);
        SlotParams s = plainGrains(c.type, 20.0f);
        s.knobs[kPitch] = granularNorm(kPitch, c.pitch);
        std::vector<float> r;
        std::vector<float> l = rampIn(144000, r);
        playGranular(s, l, r);
        const auto runs = grainRuns(r, 48000);
        ASSERT_GT(runs.size(), 10u);
        for (const auto& [begin, end] : runs)
            for (size_t n = begin + 40; n + 40 < end; ++n) {
                ASSERT_NEAR(indexRead(l, r, n + 1) - indexRead(l, r, n), c.step, 0.02) << n;
                ASSERT_LE(indexRead(l, r, n), double(n) - 1.0) << n;
            }
    }
}

// Scatter's grid: 1/16 notes at 120 BPM for Grains 50 to 75 (6000
// samples), on the host's position while it plays, on the running sample
// count while it stands.
TEST(GranularTest, ScatterStartsGrainsOnTheTempoGrid)
{
    struct Case {
        float grains;
        bool playing;
        double position;
        size_t period, phase;
    };
    const Case cases[] = {
        {0.5f, false, 0.0, 6000, 0}, {0.74f, false, 7.3, 6000, 0}, {0.6f, true, 0.1, 6000, 3600},
        {0.2f, true, 0.0, 24000, 0}, {0.3f, true, 2.5, 12000, 0},  {0.8f, true, 0.05, 3000, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grains << " playing " << c.playing << " from " << c.position);
        SlotParams s = plainGrains(kScatter, 20.0f);
        s.knobs[kGrains] = c.grains;
        std::vector<float> r(144000, 0.5f), l(r);
        HostTime t = stopped();
        t.playing = c.playing;
        t.position = c.position;
        playGranular(s, l, r, t);
        const auto runs = grainRuns(r, 48000);
        ASSERT_GE(runs.size(), 4u);
        for (const auto& run : runs)
            EXPECT_EQ((run.first - 2) % c.period, c.phase) << run.first;
        EXPECT_EQ(runs.back().first - runs.front().first, (runs.size() - 1) * c.period) << "a grid step was skipped";
    }
}

// The mean frequency between the first and the last upward zero crossing
// in [from, to), the crossings placed by linear interpolation.
double crossingFrequency(const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int cycles = -1;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            last = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = last;
            ++cycles;
        }
    return cycles > 0 ? double(cycles) * kRate / (last - first) : 0.0;
}

// Key "Oct" with Pitch 0: every grain at the played pitch or an octave up,
// both chosen; with Pitch +0.4 st the key rounds it away, without a key not.
TEST(GranularTest, KeyQuantisesEachGrainsPitch)
{
    struct Case {
        int key;
        float pitch;
        std::vector<double> allowed;
    };
    const Case cases[] = {
        {1, 0.0f, {500.0, 1000.0}},
        {1, 0.4f, {500.0, 1000.0}},
        {0, 0.4f, {500.0 * std::exp2(0.4 / 12.0)}},
        {2, 0.0f, {500.0, 500.0 * std::exp2(7.0 / 12.0), 1000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " pitch " << c.pitch);
        SlotParams s = plainGrains(kCloud, 200.0f);
        s.params.menu2 = c.key;
        s.knobs[kPitch] = granularNorm(kPitch, c.pitch);
        test::Stereo in = test::sine(500.0, 0.5, 480000);
        playGranular(s, in.l, in.r);
        std::vector<int> seen(c.allowed.size(), 0);
        for (const auto& [begin, end] : grainRuns(in.l, 96000)) {
            if (end - begin < 9000)
                continue;
            const double f = crossingFrequency(in.l, begin + 500, end - 500);
            size_t nearest = 0;
            for (size_t k = 1; k < c.allowed.size(); ++k)
                if (std::abs(f - c.allowed[k]) < std::abs(f - c.allowed[nearest]))
                    nearest = k;
            EXPECT_NEAR(f, c.allowed[nearest], 1.0);
            ++seen[nearest];
        }
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_GT(seen[k], 0) << c.allowed[k] << " Hz never chosen";
    }
}

// The Freeze pill set from the start: nothing is recorded, so no grain has
// anything to play, and the effect never sleeps while it holds.
TEST(GranularTest, FreezePillFromTheStartHoldsSilence)
{
    SlotParams s = SlotParams::card(int(Kind::Granular));
    s.knobs[kMix] = 1.0f;
    s.params.pill1 = true;
    std::vector<float> l, r;
    test::noise(l, r, 96000, 0.5f);
    playGranular(s, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_LT(std::abs(l[i]), 1e-6f) << i;
        ASSERT_LT(std::abs(r[i]), 1e-6f) << i;
    }
    // The same without the pill does play grains.
    s.params.pill1 = false;
    test::noise(l, r, 96000, 0.5f);
    playGranular(s, l, r);
    EXPECT_GT(*std::max_element(l.begin() + 48000, l.end()), 0.05f);
}

// Frozen by the pill after a tone: the grains keep playing from the held
// recording through seconds of silence; the Freeze knob at 100 holds alike.
TEST(GranularTest, FrozenRecordingKeepsPlayingThroughSilence)
{
    for (bool pill : {true, false}) {
        SCOPED_TRACE(pill ? "pill" : "knob");
        SlotParams s = SlotParams::card(int(Kind::Granular));
        s.knobs[kMix] = 1.0f;
        test::Stereo in = test::sine(440.0, 0.5, 48000);
        in.l.resize(512 * 560, 0.0f);
        in.r.resize(in.l.size(), 0.0f);
        auto fx = makeGranular();
        fx->prepare(kRate, 512);
        for (size_t at = 0; at < in.l.size(); at += 512) {
            if (at >= 48000) {
                s.params.pill1 = pill;
                s.knobs[kFreeze] = pill ? 0.0f : 1.0f;
            }
            fx->process(s.params, in.l.data() + at, in.r.data() + at, 512, stopped());
        }
        const std::vector<float> last(in.l.end() - 24000, in.l.end());
        EXPECT_GT(test::toneLevel(last, 440.0), 100.0) << "the held tone died";
    }
}

// Mean and RMS of x over [from, to).
std::pair<double, double> meanAndRms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0, power = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += x[i];
        power += double(x[i]) * x[i];
    }
    const double n = double(to - from);
    return {sum / n, std::sqrt(power / n)};
}

// Overlapping grains add up in phase at DC: fed back unfiltered, the
// recording built a DC offset that grew to full scale and stayed, at any
// Decay above about a third, while the cloud itself died. Now, after half a
// second of noise with an offset, every type's cloud at Decay 80 fades with
// no DC left; at Decay 100 even a short ping sustains as a cloud, not as DC.
TEST(GranularTest, DecayFeedsBackTheCloudNotDc)
{
    for (int type = 0; type < 8; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        SlotParams s = SlotParams::card(int(Kind::Granular), type);
        s.knobs[kMix] = 1.0f;
        s.knobs[kDecay] = 0.8f;
        std::vector<float> l, r;
        test::noise(l, r, 24000, 0.4f);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] += 0.1f;
            r[i] += 0.1f;
        }
        l.resize(48000 * 12, 0.0f);
        r.resize(l.size(), 0.0f);
        playGranular(s, l, r);
        const auto [earlyMean, early] = meanAndRms(l, 24000, 72000);
        const auto [mean, late] = meanAndRms(l, l.size() - 48000, l.size());
        EXPECT_LT(std::abs(mean), 1e-3);
        EXPECT_LT(late, 0.5 * early);
    }
    SlotParams s = SlotParams::card(int(Kind::Granular), kCloud);
    s.knobs[kMix] = 1.0f;
    s.knobs[kDecay] = 1.0f;
    std::vector<float> l(48000 * 10, 0.0f), r(l.size(), 0.0f);
    for (size_t i = 0; i < 480; ++i)
        l[i] = r[i] = float(0.5 * std::sin(0.13 * double(i)));
    playGranular(s, l, r);
    const auto [earlyMean, early] = meanAndRms(l, 24000, 72000);
    const auto [mean, rms] = meanAndRms(l, l.size() - 48000, l.size());
    EXPECT_GT(rms, 0.1 * early);
    EXPECT_LT(std::abs(mean), 0.05 * rms);
}

// RMS over both channels of [from, to).
double rmsOver(const std::vector<float>& l, const std::vector<float>& r, size_t from, size_t to)
{
    double power = 0.0;
    for (size_t i = from; i < to; ++i)
        power += double(l[i]) * l[i] + double(r[i]) * r[i];
    return std::sqrt(power / double(2 * (to - from)));
}

// Grains only (Mix 100) on a held C major triad peaking near -12 dBFS, every
// type at Decay 0 to 100 with the card's other defaults, through a fresh
// effect as a slot runs it: the output's RMS is within 3 dB of the input's
// at the card's Decay 20 and never more than 6 dB above it, after the cloud
// has built up, over the first half second after the start, and in every
// quarter second from the start on (a sum scaled for fewer grains than sound
// at once, and the feedback's build-up, made Cloud, Swarm, Stretch and
// Pulverize 11-13 dB louder than their input at Decay 100; Scatter played
// 8 dB under it and Suspend 5.5 dB; after a start, grains that wanted more
// recording than there was all read one point behind the head, in phase, up
// to 17 dB over the input in the first second).
TEST(GranularTest, GrainsPlayAtTheInputsLevelAtAnyDecay)
{
    constexpr size_t kFrames = 48000 * 8, kSettled = 48000 * 3;
    constexpr size_t kFirstFrom = 12000, kFirstTo = 36000; // 0.25 to 0.75 s
    constexpr size_t kQuarter = 12000, kHop = 2400;
    std::vector<float> in(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        in[i] = float(0.25 / 3.0
                      * (std::sin(2.0 * std::numbers::pi * 261.63 * t) + std::sin(2.0 * std::numbers::pi * 329.63 * t)
                         + std::sin(2.0 * std::numbers::pi * 392.0 * t)));
    }
    const double inRms = rmsOver(in, in, kSettled, kFrames);
    for (int type = 0; type < 8; ++type)
        for (float decay : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", Decay " + std::to_string(decay));
            SlotParams s = SlotParams::card(int(Kind::Granular), type);
            s.knobs[kMix] = 1.0f;
            s.knobs[kDecay] = decay;
            std::vector<float> l = in, r = in;
            auto fx = makeEffect(Kind::Granular);
            fx->prepare(kRate, 512);
            HostTime time = test::fixedTime();
            for (size_t at = 0; at < kFrames; at += 512) {
                fx->process(s.params, l.data() + at, r.data() + at, 512, time);
                time.position += 512.0 * time.tempo / 60.0 / kRate;
            }
            const auto gainDb = [&](size_t from, size_t to) {
                return 20.0 * std::log10(rmsOver(l, r, from, to) / inRms);
            };
            const double gain = gainDb(kSettled, kFrames);
            const double first = gainDb(kFirstFrom, kFirstTo);
            double loudest = -100.0;
            size_t loudestAt = 0;
            for (size_t at = 0; at + kQuarter <= kFrames; at += kHop)
                if (const double g = gainDb(at, at + kQuarter); g > loudest) {
                    loudest = g;
                    loudestAt = at;
                }
            EXPECT_LT(gain, 6.0);
            EXPECT_LT(first, 6.0);
            EXPECT_LT(loudest, 6.0) << "in the quarter second from " << double(loudestAt) / kRate << " s";
            if (decay == 0.2f) {
                EXPECT_NEAR(gain, 0.0, 3.0);
                EXPECT_NEAR(first, 0.0, 3.0);
            }
            const std::string name = "type " + std::to_string(type) + " decay " + std::to_string(int(decay * 100.0f));
            RecordProperty(name, std::to_string(gain));
            RecordProperty(name + " first half second", std::to_string(first));
            RecordProperty(name + " loudest quarter second", std::to_string(loudest));
        }
}

// Pulverize holds its output at 8000 Hz: after the input stops (no dry
// signal) the output changes at most 8000 times a second, yet keeps moving.
TEST(GranularTest, PulverizeHoldsItsOutputAt8000Hz)
{
    for (double rate : {48000.0, 44100.0}) {
        SlotParams s = SlotParams::card(int(Kind::Granular), kPulverize);
        s.knobs[kMix] = 1.0f;
        s.knobs[kWindow] = 1.0f; // the grains keep reading the noise
        std::vector<float> l, r;
        test::noise(l, r, size_t(rate), 0.5f);
        l.resize(size_t(2 * rate), 0.0f);
        r.resize(l.size(), 0.0f);
        auto fx = makeGranular();
        fx->prepare(rate, 512);
        for (size_t at = 0; at < l.size(); at += 512) {
            const int n = int(std::min<size_t>(512, l.size() - at));
            fx->process(s.params, l.data() + at, r.data() + at, n, stopped());
        }
        int changes = 0;
        for (size_t i = size_t(rate) + 1; i < l.size(); ++i)
            changes += l[i] != l[i - 1];
        EXPECT_LE(changes, 8001) << rate;
        EXPECT_GT(changes, 7000) << rate;
    }
}

// Sync at the top of Window: 4 bars. In 3/4 at 120 BPM that is 12 quarters,
// 6 s: the play point (Scan centred) falls behind the head until the window's
// length, then wraps back to the front.
TEST(GranularTest, SyncedWindowAtTheTopIsFourBarsOfTheMeter)
{
    struct Case {
        int numerator;
        double bpm;
        double seconds;
    };
    for (const Case c : {Case{3, 120.0, 6.0}, Case{4, 160.0, 6.0}, Case{4, 120.0, 8.0}}) {
        SCOPED_TRACE(::testing::Message() << c.numerator << " at " << c.bpm);
        SlotParams s = plainGrains(kStretch, 20.0f);
        s.knobs[kScan] = granularNorm(kScan, -40.0f); // Stretch: the play point stands still
        s.params.pill2 = true;
        s.knobs[kWindow] = 1.0f;
        std::vector<float> r;
        std::vector<float> l = rampIn(size_t((2.0 * c.seconds + 1.0) * kRate), r);
        playGranular(s, l, r, stopped(c.bpm, c.numerator));
        double longest = 0.0;
        for (const auto& [begin, end] : grainRuns(r, 0)) {
            const size_t mid = (begin + end) / 2;
            longest = std::max(longest, double(mid) - indexRead(l, r, mid));
        }
        const double window = c.seconds * kRate;
        EXPECT_LE(longest, window + 1.0);
        EXPECT_GT(longest, window - 4000.0);
    }
}

// A one-pole low-pass at hz and a cookbook pass section (alpha = sin w / q)
// at f Hz, in double.
std::complex<double> onePoleAt(double hz, double f)
{
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * hz / kRate);
    return a / (1.0 - (1.0 - a) * std::polar(1.0, -2.0 * std::numbers::pi * f / kRate));
}

std::complex<double> sectionAt(double hz, double q, bool high, double f)
{
    const double w = 2.0 * std::numbers::pi * hz / kRate, c = std::cos(w), alpha = std::sin(w) / q;
    const double a0 = 1.0 + alpha;
    const double b0 = (high ? 1.0 + c : 1.0 - c) / 2.0 / a0, b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / kRate);
    return (b0 + b1 * z + b0 * z * z) / (1.0 + (-2.0 * c / a0) * z + ((1.0 - alpha) / a0) * z * z);
}

// The small-signal response of a character: one-poles (Tape 9 kHz,
// Cassette two at 7 kHz, Worn 4.5 kHz) and Radio's two 3 kHz low-passes and
// 400 Hz high-pass followed by 0.6 tanh(2y), a gain of 1.2 at low level.
std::complex<double> characterAt(int character, double f)
{
    switch (character) {
    case 1: return onePoleAt(9000.0, f);
    case 2: return onePoleAt(7000.0, f) * onePoleAt(7000.0, f);
    case 3:
        return 1.2 * sectionAt(3000.0, 1.2, false, f) * sectionAt(3000.0, 1.6, false, f)
            * sectionAt(400.0, 1.4, true, f);
    case 4: return onePoleAt(4500.0, f);
    default: return 1.0;
    }
}

// The characters colour the signal on its way into the recording. Grains
// at their own pitch and without feedback are linear in the recording, so
// each tone of a quiet chord comes out scaled by the character's response.
TEST(GranularTest, CharactersShapeTheRecording)
{
    const double tones[] = {100.0, 1000.0, 2500.0, 6000.0};
    auto render = [&](int character) {
        SlotParams s = plainGrains(kStretch, 120.0f); // grains placed without random draws
        s.knobs[kGrains] = 0.5f;
        s.knobs[kShape] = 0.6f;
        s.params.menu1 = character;
        std::vector<float> l(96000), r;
        for (size_t i = 0; i < l.size(); ++i) {
            double v = 0.0;
            for (double f : tones)
                v += 0.005 * std::sin(2.0 * std::numbers::pi * f * double(i) / kRate);
            l[i] = float(v);
        }
        r = l;
        playGranular(s, l, r);
        return std::vector<float>(l.begin() + 48000, l.end());
    };
    const std::vector<float> clean = render(0);
    for (int character = 1; character <= 4; ++character) {
        const std::vector<float> out = render(character);
        for (double f : tones) {
            const double want = std::abs(characterAt(character, f));
            EXPECT_NEAR(test::toneLevel(out, f) / test::toneLevel(clean, f), want, 0.02 * want)
                << "character " << character << " at " << f << " Hz";
        }
    }
}

TEST(GranularTest, MixZeroIsTheInputExactly)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 24000, 0.5f);
    for (int type = 0; type < 8; ++type) {
        SlotParams s = SlotParams::card(int(Kind::Granular), type);
        s.knobs[kMix] = 0.0f;
        s.params.menu1 = type % 6;
        std::vector<float> l = inL, r = inR;
        playGranular(s, l, r);
        EXPECT_EQ(l, inL) << type;
        EXPECT_EQ(r, inR) << type;
    }
}

// Every character and type with full feedback, at several rates, with knobs
// at their ends, NaN or far outside: the output stays finite and bounded.
TEST(GranularTest, AnyRateAndWildKnobsStayBounded)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 19200, 0.9f);
    const float wild[] = {0.0f, 1.0f, NAN, 1e9f, -1e9f, INFINITY};
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        for (int round = 0; round < 8; ++round) {
            SlotParams s = SlotParams::card(int(Kind::Granular), round);
            for (int k = 0; k < kNumKnobs; ++k)
                s.knobs[size_t(k)] = wild[size_t(round + k) % std::size(wild)];
            s.knobs[kDecay] = 1.0f;
            s.params.menu1 = round - 1;
            s.params.menu2 = 9 - round;
            s.params.pill2 = round & 1;
            HostTime t = stopped(round == 3 ? 0.0 : 120.0);
            t.playing = round & 2;
            t.position = round == 5 ? 1e300 : -3.0;
            EXPECT_LT(test::peakOver(*makeGranular(), s.params, t, rate, inL, inR), 8.0f) << rate << " " << round;
        }
    }
}

} // namespace
} // namespace vtl::fx::granular_test
