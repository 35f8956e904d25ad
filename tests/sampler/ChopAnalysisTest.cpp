/*
 * Tests the onset, slicing and tempo analysis on synthetic signals whose right answers are known
 * in advance. The low-level onset helpers are compared with exact sizes or with a slow reference
 * transform written out here. The calls built on them then run on whole samples, where hit
 * positions are matched within a tolerance and tempos against the spacing of the clicks. Bad input
 * such as NaN samples, unusable rates and empty samples is run through the same calls and must
 * give the result of a well-formed equivalent or a fixed fallback.
 */
#include "sampler/ChopAnalysis.h"
#include "sampler/ChopOnsets.h"

#include "ChopSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using vtl::SampleData;
using vtl::test::addHit;
using vtl::test::clickTrack;
using vtl::test::silentSample;
namespace chop = vtl::chop;
namespace onsets = vtl::chop::onsets;

namespace {

// Spectral flux computed from a direct DFT in double, its magnitudes doubled
// to the packed real FFT's scale.
std::vector<double> referenceFlux(const std::vector<float>& x)
{
    // One frame per 256 samples plus one, so 2600 samples give 11 frames and empty input still
    // gives 1.
    const int n = int(x.size()), count = n / 256 + 1;
    double top = 0.0;
    for (float v : x)
        top = std::max(top, double(std::abs(v)));
    // Scales the peak to 100, so the log below compresses loud and soft material alike. Silence
    // keeps a gain of 100 instead of dividing by zero.
    const double gain = top > 0.0 ? 100.0 / top : 100.0;
    std::vector<double> prev(513, 0.0), out(size_t(count), 0.0);
    std::vector<double> frame(1024);
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 1024; ++k) {
            // Frame i is centred on sample 256 * i. Frame 0 covers -512 to 511, and positions
            // outside the input read as zero.
            const int at = 256 * i - 512 + k;
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / 1024.0);
            frame[size_t(k)] = at >= 0 && at < n ? double(x[size_t(at)]) * w : 0.0;
        }
        double flux = 0.0;
        for (int b = 1; b <= 512; ++b) {
            double re = 0.0, im = 0.0;
            for (int k = 0; k < 1024; ++k) {
                // The product reaches 512 * 1023, so it is reduced to one turn in integers first,
                // which keeps the cosine and sine arguments small and exact to the step.
                const double phase = 2.0 * std::numbers::pi * double((b * k) % 1024) / 1024.0;
                re += frame[size_t(k)] * std::cos(phase);
                im -= frame[size_t(k)] * std::sin(phase);
            }
            const double l = std::log1p(gain * 2.0 * std::hypot(re, im));
            // Only bins that grow add to the flux, so a decaying sound contributes nothing.
            flux += std::max(0.0, l - prev[size_t(b)]);
            prev[size_t(b)] = l;
        }
        // Frame 0 has no predecessor and would count its whole spectrum as a rise. Its magnitudes
        // are still kept in prev, so frame 1 compares with real data.
        out[size_t(i)] = i == 0 ? 0.0 : flux;
    }
    return out;
}

// Returns the matched hits rather than the starts, in the order of the starts. A result equal to
// the hit list therefore means each hit was found once and in order. A start far from every hit
// leaves no trace here, so callers check the number of starts separately.
std::vector<int> positionsNear(const std::vector<int>& starts, const std::vector<int>& hits, int tolerance)
{
    std::vector<int> matched;
    for (int s : starts)
        for (int h : hits)
            if (std::abs(s - h) <= tolerance)
                matched.push_back(h);
    return matched;
}

} // namespace

TEST(ChopAnalysisTest, OnsetFunctionMatchesDirectDft)
{
    // Noise that steps up in level part way through.
    vtl::Rng rng(3);
    std::vector<float> x(2600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i < 1100 ? 0.1f : 0.8f) * rng.bipolar();
    const std::vector<float> got = onsets::onsetFunction(x);
    const std::vector<double> want = referenceFlux(x);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0], 0.0f);
    // The tolerance is relative to the reference value. Frame 0 is left out because it must be
    // exactly zero.
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * want[i]) << "frame " << i;
    // The step is where the flux is largest.
    const auto top = std::max_element(got.begin(), got.end()) - got.begin();
    // Half a window of slack: the peak may fall in frames 3 to 6, centred on 768 to 1536.
    EXPECT_NEAR(double(top) * 256.0, 1100.0, 512.0);

    EXPECT_EQ(onsets::onsetFunction({}), std::vector<float>{0.0f});
}

TEST(ChopAnalysisTest, DerivedSizesAt48k)
{
    const double rate = 48000.0;
    EXPECT_EQ(onsets::envelopeLength(rate), 48);
    const float sens[] = {0.0f, 0.5f, 1.0f};
    // At 48 kHz these are 80, 55 and 30 ms, so a higher sensitivity lets starts sit closer
    // together.
    const int gaps[] = {3840, 2640, 1440};
    const float offsets[] = {0.42f, 0.12f, 0.02f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(onsets::minimumGap(rate, sens[i]), gaps[i]);
        EXPECT_NEAR(onsets::thresholdOffset(sens[i]), offsets[i], 1e-6f);
    }
    EXPECT_EQ(onsets::startGuard(rate), 960);
    EXPECT_EQ(onsets::maximumLag(rate, 100000), 283);
    // The second argument caps the lag at one below itself, so 50 gives 49 where the rate alone
    // would allow 283.
    EXPECT_EQ(onsets::maximumLag(rate, 50), 49);
    EXPECT_EQ(onsets::cutRadius(rate), 480);
    EXPECT_EQ(onsets::quietWindow(rate), 120);
    // Low rates keep the floors of the envelope and energy windows.
    EXPECT_EQ(onsets::envelopeLength(1000.0), 8);
    EXPECT_EQ(onsets::quietWindow(1000.0), 4);

    // Rates that are not usable count as 48 kHz; huge ones stop at 384 kHz.
    SampleData s;
    // Infinity belongs to the unusable rates and gives 48 kHz, unlike a finite huge rate, which is
    // clamped.
    for (double bad : {0.0, -44100.0, std::nan(""), HUGE_VAL}) {
        s.sampleRate = bad;
        EXPECT_EQ(onsets::analysisRate(s), 48000.0) << bad;
    }
    s.sampleRate = 4294967295.0;
    EXPECT_EQ(onsets::analysisRate(s), 384000.0);
    s.sampleRate = 44100.0;
    EXPECT_EQ(onsets::analysisRate(s), 44100.0);
}

TEST(ChopAnalysisTest, MonoMixAveragesWhereBothChannelsHoldData)
{
    SampleData s;
    // The frame count is deliberately larger than either channel's data. The result has numFrames
    // entries, and frame 4, held by neither channel, reads as zero.
    s.numFrames = 5;
    s.numChannels = 2;
    s.left = {1.0f, 2.0f, 3.0f, 4.0f};
    s.right = {3.0f, 0.0f};
    // Frame 0 is (1 + 3) / 2 = 2. Frames 2 and 3 exist only on the left and keep their full level
    // instead of being halved.
    EXPECT_EQ(onsets::monoMix(s), (std::vector<float>{2.0f, 1.0f, 3.0f, 4.0f, 0.0f}));
    // The channel count decides: the right-hand data is still there but no longer mixed in.
    s.numChannels = 1;
    EXPECT_EQ(onsets::monoMix(s), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 0.0f}));
    s.left = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 4.0f};
    EXPECT_EQ(onsets::monoMix(s), (std::vector<float>{0.0f, 0.0f, 0.0f, 4.0f, 0.0f}));
}

TEST(ChopAnalysisTest, NonFiniteSamplesReadAsSilence)
{
    SampleData clean = clickTrack(4.0, 0.0, 0.5);
    SampleData dirty = clean;
    // An infinity left in place would become the peak, and a gain of 100 over the peak would then
    // fall to zero and hide the real hits.
    for (int i = 1000; i < 1100; ++i)
        dirty.left[size_t(i)] = i % 2 == 0 ? std::nanf("") : HUGE_VALF;
    EXPECT_EQ(chop::detectTransients(dirty, 16, 0.5f), chop::detectTransients(clean, 16, 0.5f));
    EXPECT_EQ(chop::estimateBpm(dirty), chop::estimateBpm(clean));
}

TEST(ChopAnalysisTest, SlicesFromStartsAndGrid)
{
    struct Case {
        std::vector<int> starts;
        int total;
        std::vector<std::pair<int, int>> slices;
    };
    // Starts are sorted, repeats dropped and 0 put in front when absent. A start equal to the
    // total would make an empty slice and is dropped, and a total of 0 gives no slices.
    const Case cases[] = {
        {{5, 0, 5, 10}, 20, {{0, 5}, {5, 10}, {10, 20}}},
        {{}, 20, {{0, 20}}},
        {{20, 7}, 20, {{0, 7}, {7, 20}}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const chop::ChopSlice& s : chop::slicesFromStarts(c.starts, c.total)) {
            got.emplace_back(s.start, s.end);
            // Comparing with a default slice that has only its bounds set shows that the other
            // settings are left at their defaults.
            chop::ChopSlice expected;
            expected.start = s.start;
            expected.end = s.end;
            EXPECT_EQ(s, expected);
        }
        EXPECT_EQ(got, c.slices) << "total " << c.total;
    }

    struct Grid {
        int frames, count;
        std::vector<int> starts;
    };
    // A count of 0 acts as 1. Ten frames in three parts start at 0, 3 and 6, leaving the last part
    // 4 frames long. Zero or negative lengths still give one start per part.
    const Grid grids[] = {
        {1000, 0, {0}}, {10, 3, {0, 3, 6}}, {2000000000, 2, {0, 1000000000}}, {0, 3, {0, 0, 0}}, {-10, 3, {0, 0, 0}},
    };
    for (const Grid& g : grids) {
        SampleData s;
        s.numFrames = g.frames;
        EXPECT_EQ(chop::gridSlices(s, g.count), g.starts) << g.frames << " / " << g.count;
    }
    SampleData s;
    s.numFrames = 6400;
    // A request for 100 is cut to 64 parts, and 6400 / 64 makes each 100 frames long.
    const std::vector<int> many = chop::gridSlices(s, 100);
    ASSERT_EQ(many.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(many[size_t(i)], 100 * i);
}

TEST(ChopAnalysisTest, TransientsFindTheStrongestHits)
{
    // Ten hits, three of them far louder.
    SampleData s = silentSample(48000 * 3);
    std::vector<int> hits, loud;
    for (int i = 0; i < 10; ++i) {
        // The hits are 250 ms apart, well beyond the 55 ms gap at sensitivity 0.5, and the first
        // lies past the 20 ms guard.
        const int at = 6000 + 12000 * i;
        const bool strong = i == 2 || i == 5 || i == 8;
        addHit(s, at, strong ? 0.9f : 0.05f);
        hits.push_back(at);
        if (strong)
            loud.push_back(at);
    }
    const std::vector<int> all = chop::detectTransients(s, 64, 0.5f);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(positionsNear({all.begin() + 1, all.end()}, hits, 48), hits);

    // The fixed start at 0 counts towards the limit, leaving room for three hits. The loudest win,
    // yet come back in time order: 30000, 66000, 102000.
    const std::vector<int> four = chop::detectTransients(s, 4, 0.5f);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0], 0);
    EXPECT_EQ(positionsNear({four.begin() + 1, four.end()}, loud, 48), loud);

    for (int maxSlices : {0, 1, -5})
        EXPECT_EQ(chop::detectTransients(s, maxSlices, 0.5f), std::vector<int>{0}) << maxSlices;

    // 255 samples make a single analysis frame, whose flux is always 0, so even a loud hit yields
    // no onset.
    SampleData tiny = silentSample(255);
    addHit(tiny, 100, 0.9f);
    EXPECT_EQ(chop::detectTransients(tiny, 8, 1.0f), std::vector<int>{0});
    EXPECT_EQ(chop::detectTransients(silentSample(48000), 8, 1.0f), std::vector<int>{0});
    EXPECT_EQ(chop::detectTransients(silentSample(0), 8, 1.0f), std::vector<int>{0});
}

TEST(ChopAnalysisTest, TransientGuardGapAndSensitivity)
{
    // A hit inside the first 20 ms is never a start; one just after is.
    for (const auto& [at, kept] : {std::pair{480, false}, std::pair{1440, true}}) {
        SampleData s = silentSample(48000);
        addHit(s, at, 0.9f);
        // This hit must be found in both runs, so a missing early hit can't come from detection
        // failing altogether.
        addHit(s, 24000, 0.9f);
        const std::vector<int> starts = chop::detectTransients(s, 16, 1.0f);
        EXPECT_EQ(positionsNear(starts, {at}, 48).size(), kept ? 1u : 0u) << at;
        EXPECT_EQ(positionsNear(starts, {24000}, 48).size(), 1u) << at;
    }

    // Two hits closer than the gap (3840 frames at sensitivity 0) leave the
    // stronger at its own position, whichever comes first.
    for (const bool strongFirst : {false, true}) {
        SampleData s = silentSample(48000);
        addHit(s, 20000, strongFirst ? 0.9f : 0.3f);
        addHit(s, 22000, strongFirst ? 0.3f : 0.9f);
        const std::vector<int> starts = chop::detectTransients(s, 16, 0.0f);
        ASSERT_EQ(starts.size(), 2u) << strongFirst;
        EXPECT_NEAR(starts[1], strongFirst ? 20000 : 22000, 48) << strongFirst;
    }

    // Hits 50 ms apart merge at sensitivity 0 and stay apart at 1; values
    // outside 0..1 act as the nearest end.
    SampleData s = silentSample(48000 * 2);
    // The spacing of 2400 frames lies between the gaps at the two ends, 1440 at sensitivity 1 and
    // 3840 at 0.
    for (int i = 0; i < 12; ++i)
        addHit(s, 4000 + 2400 * i, i % 3 == 0 ? 0.9f : 0.4f);
    const std::vector<int> low = chop::detectTransients(s, 64, 0.0f);
    const std::vector<int> high = chop::detectTransients(s, 64, 1.0f);
    EXPECT_LT(low.size(), high.size());
    // Twelve hits and the fixed start at 0.
    EXPECT_EQ(high.size(), 13u);
    EXPECT_EQ(chop::detectTransients(s, 64, -1.0f), low);
    EXPECT_EQ(chop::detectTransients(s, 64, 2.0f), high);
    EXPECT_EQ(chop::detectTransients(s, 64, std::nanf("")), low);
}

TEST(ChopAnalysisTest, TempoOfClickTracks)
{
    // Eight beats in 4 s: the whole-beat check gives exactly 120.
    EXPECT_FLOAT_EQ(chop::estimateBpm(clickTrack(4.0, 0.0, 0.5)), 120.0f);
    // Eight beats of 112 BPM.
    EXPECT_FLOAT_EQ(chop::estimateBpm(clickTrack(8 * 60.0 / 112.0, 0.0, 60.0 / 112.0)), 112.0f);

    // 97 BPM in a length that holds no whole number of beats of it.
    const float bpm = chop::estimateBpm(clickTrack(5.3, 0.05, 60.0 / 97.0));
    EXPECT_NEAR(bpm, 97.0f, 0.25f);
    // The estimate is a multiple of a quarter BPM. Quarters are exact in float, so plain equality
    // works.
    EXPECT_EQ(bpm * 4.0f, std::round(bpm * 4.0f));

    // Too short, too few hits, silence, nothing at all.
    EXPECT_EQ(chop::estimateBpm(clickTrack(0.49, 0.05, 0.1)), 0.0f);
    EXPECT_EQ(chop::estimateBpm(clickTrack(4.0, 0.5, 2.0)), 0.0f);
    EXPECT_EQ(chop::estimateBpm(silentSample(48000 * 2)), 0.0f);
    EXPECT_EQ(chop::estimateBpm(SampleData()), 0.0f);
}

// The beat period has to be converted with the sample's own rate: 22050 frames read at 48 kHz
// would give about 130.6 BPM.
TEST(ChopAnalysisTest, TempoAtOtherRates)
{
    // The same 120 BPM track at 44.1 kHz, with its rate in the header.
    EXPECT_FLOAT_EQ(chop::estimateBpm(clickTrack(4.0, 0.0, 0.5, 0.8f, 44100.0)), 120.0f);
}

TEST(ChopAnalysisTest, UnusableRatesActAsSafeOnes)
{
    // A header claiming 4294967295 Hz acts as 384 kHz, and a NaN or negative rate
    // as 48 kHz, in every operation; none of them runs away with the claimed rate.
    SampleData track = clickTrack(4.0, 0.0, 0.5);
    vtl::test::addHit(track, 30000, 0.4f);
    // Takes the sample by value, so each run changes the rate of its own copy. Everything goes
    // into one float list for comparison, which is exact because positions here are far below
    // 2^24.
    const auto run = [](SampleData s, double rate) {
        s.sampleRate = rate;
        std::vector<float> out;
        for (int v : chop::detectTransients(s, 16, 0.5f))
            out.push_back(float(v));
        out.push_back(chop::estimateBpm(s));
        out.push_back(float(chop::snapToQuiet(s, 30100, 1 << 30)));
        chop::LayerData layer;
        chop::addCut(layer, s, 30100);
        chop::addCut(layer, s, 70000);
        // Slice 1 begins at the first cut. Its new position lies between the neighbouring starts,
        // so the move isn't held back by them.
        chop::moveCut(layer, s, 1, 50000);
        for (const chop::ChopSlice& slice : layer.slices)
            out.push_back(float(slice.start));
        return out;
    };
    EXPECT_EQ(run(track, 4294967295.0), run(track, 384000.0));
    EXPECT_EQ(run(track, std::nan("")), run(track, 48000.0));
    EXPECT_EQ(run(track, -1.0), run(track, 48000.0));
    // At its own rate: 0, eight hits after the first 20 ms, then 120 BPM.
    EXPECT_EQ(run(track, 48000.0)[9], 120.0f);
}
