/*
 * Feeds synthetic samples to analyseForResynth and checks the frames it returns. Sums of sines
 * test the tracked partials, white noise tests the noise bands, and odd rates, empty input and a
 * short second channel test the edges. Results lie frame after frame in flat arrays, so slot j of
 * frame f is at f * partials + j, with frequencies stored as ratios to the root. Steady-state
 * checks first use fullFrame to leave out frames whose windows touch the ends of the signal.
 */
#include "content/ResynthAnalysis.h"

#include "common/TestConstants.h"
#include "content/SampleData.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace vtl {
namespace {

using vtl::test::kTwoPi;
// Slots per frame, used as the row length when indexing freqs and amps; the first test asserts
// that the analysis agrees.
constexpr int kSlots = 96;

struct Tone {
    double hz;
    double amp;
};

// A mono sample of summed sines, silent outside [from, to).
SampleData toneSample(double rate, int frames, const std::vector<Tone>& tones, float rootNote = 69.0f, int from = 0,
                      int to = -1)
{
    SampleData s;
    s.name = "tones";
    s.sampleRate = rate;
    s.numFrames = frames;
    s.rootNote = rootNote;
    s.left.assign(size_t(frames), 0.0f);
    // A negative `to` means up to the end, and both limits are clamped to the buffer. The phase
    // runs from sample 0, not from `from`, so moving the onset does not shift the sine.
    for (int i = std::max(from, 0); i < (to < 0 ? frames : std::min(to, frames)); ++i) {
        double v = 0.0;
        for (const Tone& t : tones)
            v += t.amp * std::sin(kTwoPi * t.hz * double(i) / rate);
        s.left[size_t(i)] = float(v);
    }
    return s;
}

// Frames whose window, and the previous frame's, lie wholly inside the first
// `length` samples (the phase advance then sees a steady signal).
bool fullFrame(const ResynthData& d, int f, int length)
{
    // The window reaches 4 hops either side of its centre at f * hop. With hop 256 and length
    // 48000, frames 5 to 183 qualify: (5 - 1) * 256 - 1024 = 0, and 183 * 256 + 1024 = 47872.
    const int half = 4 * d.hop;
    return (f - 1) * d.hop - half >= 0 && f * d.hop + half <= length;
}

// Slots of frame f in rising order, judged by amplitude alone: a silent slot can still hold a
// frequency.
std::vector<int> soundingSlots(const ResynthData& d, int f)
{
    std::vector<int> s;
    for (int j = 0; j < d.partials; ++j)
        if (d.amps[size_t(f * d.partials + j)] > 0.0f)
            s.push_back(j);
    return s;
}

TEST(ResynthAnalysisTest, SineIsOneSlotWithItsRatioAndAmplitude)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    const auto d = analyseForResynth(toneSample(rate, length, {{1000.0, 0.5}}));
    ASSERT_EQ(d->partials, kSlots);
    EXPECT_NEAR(d->root, 440.0f, 1e-3f);
    EXPECT_EQ(d->name, "tones");
    int checked = 0;
    for (int f = 0; f < d->frames; ++f) {
        if (!fullFrame(*d, f, length))
            continue;
        const std::vector<int> slots = soundingSlots(*d, f);
        ASSERT_EQ(slots.size(), 1u) << f;
        const size_t at = size_t(f * kSlots + slots[0]);
        // Root note 69 is 440 Hz, so a 1000 Hz sine reads as about 2.2727.
        EXPECT_NEAR(d->freqs[at], 1000.0 / 440.0, 1e-3) << f;
        EXPECT_NEAR(d->amps[at], 0.5, 0.01) << f;
        ++checked;
    }
    // Frames 5 to 183 make 179 checks; the bound catches an analysis that returns too few frames.
    EXPECT_GT(checked, 150);
}

TEST(ResynthAnalysisTest, FftSizeFollowsTheRate)
{
    struct Case {
        double rate;
        int hop;
    };
    // The hop follows the rate, and zero, negative and NaN rates must be treated as 48000, hence
    // their hop of 256.
    const Case cases[] = {{32000.0, 128},   {44100.0, 256}, {48000.0, 256}, {96000.0, 512},
                          {192000.0, 1024}, {0.0, 256},     {-5.0, 256},    {std::nan(""), 256}};
    for (const Case& c : cases) {
        const double rate = std::isfinite(c.rate) && c.rate > 0.0 ? c.rate : 48000.0;
        const auto d = analyseForResynth(toneSample(c.rate, 3000, {{1000.0, 0.5}}));
        EXPECT_EQ(d->hop, c.hop) << c.rate;
        EXPECT_EQ(d->sampleRate, rate) << c.rate;
        // Integer division: 3000 samples at hop 256 give 11 + 1 = 12 frames.
        EXPECT_EQ(d->frames, 3000 / c.hop + 1) << c.rate;
        EXPECT_EQ(d->freqs.size(), size_t(d->frames) * kSlots);
        EXPECT_EQ(d->amps.size(), size_t(d->frames) * kSlots);
        EXPECT_EQ(d->noise.size(), size_t(d->frames) * ResynthData::kNoiseBands);
    }

    // Empty and silent samples: every frame holds nothing.
    SampleData empty;
    // Even with no samples there is one frame with a full row of slots, so readers need no special
    // case for empty arrays.
    const auto e = analyseForResynth(empty);
    EXPECT_EQ(e->frames, 1);
    EXPECT_EQ(e->amps.size(), size_t(kSlots));
    const auto silent = analyseForResynth(toneSample(48000.0, 1000, {}));
    EXPECT_EQ(silent->frames, 1000 / 256 + 1);
    for (const auto* d : {e.get(), silent.get()}) {
        EXPECT_TRUE(std::all_of(d->amps.begin(), d->amps.end(), [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::all_of(d->noise.begin(), d->noise.end(), [](float v) { return v == 0.0f; }));
    }
}

TEST(ResynthAnalysisTest, StereoMixesOnlyWhenTheSecondChannelCoversTheLength)
{
    constexpr double rate = 48000.0;
    constexpr int length = 12000;
    const SampleData left = toneSample(rate, length, {{1000.0, 0.5}});
    const SampleData right = toneSample(rate, length, {{3000.0, 0.5}});
    SampleData stereo = left;
    stereo.numChannels = 2;
    stereo.right = right.left;
    // One sample short is enough for the second channel to be ignored, and the result must then
    // equal the mono one exactly.
    stereo.right.resize(length - 1);

    const auto alone = analyseForResynth(left);
    const auto shortRight = analyseForResynth(stereo);
    EXPECT_EQ(shortRight->amps, alone->amps);
    EXPECT_EQ(shortRight->freqs, alone->freqs);

    stereo.right = right.left;
    const auto mixed = analyseForResynth(stereo);
    const int f = 20;
    const std::vector<int> slots = soundingSlots(*mixed, f);
    ASSERT_EQ(slots.size(), 2u);
    // Mixing averages the channels, so a sine present in only one of them drops from 0.5 to 0.25.
    for (int j : slots)
        EXPECT_NEAR(mixed->amps[size_t(f * kSlots + j)], 0.25, 0.005);
}

TEST(ResynthAnalysisTest, PartialsFadeInAndOutAtTheirOwnPitch)
{
    constexpr double rate = 48000.0;
    constexpr int hop = 256;
    // Starts at the centre of frame 10's window, stops 40 frames later.
    const int from = 10 * hop, to = from + 40 * hop;
    const auto d = analyseForResynth(toneSample(rate, 30000, {{1500.0, 0.3}}, 69.0f, from, to));
    int first = -1;
    for (int f = 0; f < d->frames && first < 0; ++f)
        if (!soundingSlots(*d, f).empty())
            first = f;
    ASSERT_GE(first, 6); // the window reaches the onset 4 frames early
    ASSERT_LE(first, 10);
    const std::vector<int> born = soundingSlots(*d, first);
    ASSERT_FALSE(born.empty());
    for (int slot : born) {
        // The frame before a birth already holds the new frequency at amplitude 0, so between the
        // two frames only the level changes. The assertion on `first` keeps this index in range.
        const size_t before = size_t((first - 1) * kSlots + slot);
        EXPECT_EQ(d->freqs[before], d->freqs[size_t(first * kSlots + slot)]);
        EXPECT_EQ(d->amps[before], 0.0f);
        EXPECT_GT(d->freqs[before], 0.0f);
    }

    // After the stop every slot is silent and keeps its last frequency.
    int last = -1;
    for (int f = 0; f < d->frames; ++f)
        if (!soundingSlots(*d, f).empty())
            last = f;
    ASSERT_GT(last, 40);
    ASSERT_LT(last, d->frames - 5);
    // Frame 30 spans samples 6656 to 8704, well inside the tone's 2560 to 12800, so exactly one
    // slot sounds.
    const int mid = 30;
    const std::vector<int> steady = soundingSlots(*d, mid);
    ASSERT_EQ(steady.size(), 1u);
    EXPECT_NEAR(d->freqs[size_t(mid * kSlots + steady[0])], 1500.0 / 440.0, 1e-3);
    for (int j = 0; j < kSlots; ++j) {
        // Compared exactly and for all slots, including those that never sounded: a silent slot's
        // frequency must not drift.
        const float held = d->freqs[size_t(last * kSlots + j)];
        for (int f = last + 1; f < d->frames; ++f) {
            ASSERT_EQ(d->amps[size_t(f * kSlots + j)], 0.0f);
            ASSERT_EQ(d->freqs[size_t(f * kSlots + j)], held) << f << " " << j;
        }
    }
    EXPECT_NEAR(d->freqs[size_t((d->frames - 1) * kSlots + steady[0])], 1500.0 / 440.0, 0.01);
}

TEST(ResynthAnalysisTest, TheLoudestNinetySixOfAHundredSinesGetSlots)
{
    constexpr double rate = 48000.0, binHz = rate / 2048.0;
    constexpr int length = 24000;
    std::vector<Tone> tones;
    // Graded levels in shuffled order: the 96 loudest within a factor 2 of
    // each other (none steals from another), the 4 weakest far below them
    // (any loud one that lost out to them while the window filled steals).
    for (int i = 0; i < 100; ++i) {
        // 37 and 100 share no factor, so each grade from 0 to 99 occurs once.
        const int grade = (i * 37) % 100;
        // Grades 0 to 3 give 0.0005 to 0.00065, the rest 0.00208 to 0.00398.
        const double amp = grade < 4 ? 0.0005 * (1.0 + 0.1 * grade) : 0.002 * (1.0 + 0.01 * grade);
        // Tones lie 9 bins apart, so neighbouring peaks stay separate. The quarter bin puts them
        // off the bin centres, and the highest, at bin 911.25, is still below bin 1024.
        tones.push_back({(20.0 + 9.0 * i + 0.25) * binHz, amp});
    }
    std::vector<double> loudest;
    for (const Tone& t : tones)
        if (t.amp >= 0.002)
            loudest.push_back(t.hz / 440.0);
    ASSERT_EQ(loudest.size(), 96u);
    std::sort(loudest.begin(), loudest.end());

    const auto d = analyseForResynth(toneSample(rate, length, tones));
    for (int f = 0; f < d->frames; ++f) {
        if (!fullFrame(*d, f, length))
            continue;
        std::vector<double> got;
        for (int j : soundingSlots(*d, f))
            got.push_back(d->freqs[size_t(f * kSlots + j)]);
        ASSERT_EQ(got.size(), 96u) << f;
        // Slot order carries no meaning here, so both lists are sorted before they are compared.
        std::sort(got.begin(), got.end());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], loudest[i], 1e-3 * loudest[i]) << f << " " << i;
    }
}

TEST(ResynthAnalysisTest, WhiteNoiseBandsReadTheirShareOfThePower)
{
    constexpr double rate = 48000.0, sigma = 0.1;
    constexpr int n = 2048, length = 480000;
    SampleData s;
    s.sampleRate = rate;
    s.numFrames = length;
    s.left.resize(length);
    Rng rng(11);
    const float a = float(sigma * std::sqrt(3.0)); // uniform in [-a, a): RMS sigma
    for (float& v : s.left)
        v = a * rng.bipolar();
    const auto d = analyseForResynth(s);
    const double binHz = rate / n;
    int checked = 0;
    for (int b = 0; b < ResynthData::kNoiseBands; ++b) {
        // 24 bands of equal ratio span 40 Hz to 20000 Hz; a band holds bins lo to hi - 1. Band 11
        // runs from bin 30 to 38, which is 9 bins.
        const int lo = int(std::ceil(40.0 * std::pow(500.0, b / 24.0) / binHz));
        const int hi = std::min(int(std::ceil(40.0 * std::pow(500.0, (b + 1) / 24.0) / binHz)), n / 2);
        // Bands of fewer than 8 bins are left out; band 10, with 7, is the last of them.
        if (hi - lo < 8)
            continue;
        double sum = 0.0;
        int frames = 0;
        // Skips 8 frames at each end, where windows run past the signal, and averages the rest
        // because single noise frames scatter widely.
        for (int f = 8; f < d->frames - 8; ++f, ++frames)
            sum += d->noise[size_t(f * ResynthData::kNoiseBands + b)];
        // White noise spreads its power evenly over the n / 2 bins, so the RMS goes with the root
        // of the share: 9 of 1024 bins give 0.1 * 3 / 32 = 0.009375.
        const double want = sigma * std::sqrt(double(hi - lo) / (n / 2));
        EXPECT_NEAR(sum / frames, want, 0.2 * want) << b;
        ++checked;
    }
    EXPECT_EQ(checked, 13); // bands 11..23
}

TEST(ResynthAnalysisTest, ConcurrentAnalysesMatchASingleOne)
{
    // Sines plus noise, so that partials and noise bands both have content to compare.
    SampleData s = toneSample(44100.0, 44100, {{220.0, 0.3}, {661.0, 0.1}, {1250.0, 0.05}});
    Rng rng(3);
    for (float& v : s.left)
        v += 0.01f * rng.bipolar();
    const auto alone = analyseForResynth(s);
    std::shared_ptr<const ResynthData> a, b;
    std::thread ta([&] { a = analyseForResynth(s); });
    std::thread tb([&] { b = analyseForResynth(s); });
    ta.join();
    tb.join();
    // Read only after both joins. The vectors must be equal bit for bit, so state shared between
    // runs would show up as a difference.
    for (const auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(d->frames, alone->frames);
        EXPECT_EQ(d->freqs, alone->freqs);
        EXPECT_EQ(d->amps, alone->amps);
        EXPECT_EQ(d->noise, alone->noise);
    }
}

} // namespace
} // namespace vtl
