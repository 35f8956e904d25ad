/*
 * Feeds synthesized signals to separateStems and checks the four stems that come back: they must
 * sum to the source, put tones and clicks in the expected stem, carry over the source's fields,
 * and give defined results for empty, silent, short, non-finite or oddly rated input. A source is
 * built in place or by the sine helper, separated, and then read through one fixed stem order, so
 * that an index means the same stem in each test. Where placement matters, energies are turned
 * into fractions of their total, which makes the limits independent of signal level. The tests
 * share no state.
 */
#include "sampler/StemSeparation.h"

#include "content/SampleData.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using vtl::SampleData;
using vtl::chop::Stems;
namespace chop = vtl::chop;

namespace {

// Fixes the index order used below: 0 drums, 1 bass, 2 melody, 3 other, the same as Stems::name.
// The pointers are borrowed, so the Stems must outlive their use.
std::array<const SampleData*, 4> all(const Stems& s)
{
    return {s.drums.get(), s.bass.get(), s.melody.get(), s.other.get()};
}

// A sine of amplitude 0.5 in the left buffer only; the right one stays empty. The frame count is
// seconds times rate, cut to an integer: 0.05 s at 48 kHz gives 2400 frames.
SampleData tone(double hz, double seconds, double rate = 48000.0)
{
    SampleData s;
    s.sampleRate = rate;
    s.numFrames = int(seconds * rate);
    for (int i = 0; i < s.numFrames; ++i)
        s.left.push_back(0.5f * float(std::sin(2.0 * std::numbers::pi * hz * i / rate)));
    return s;
}

double energy(const SampleData& s)
{
    double e = 0.0;
    // Iterating over pointers avoids copying the buffers. An empty right buffer adds nothing, so
    // mono needs no special case.
    for (const std::vector<float>* buf : {&s.left, &s.right})
        for (float v : *buf)
            e += double(v) * double(v);
    return e;
}

// Each stem's share of the summed stem energy.
std::array<double, 4> shares(const Stems& stems)
{
    std::array<double, 4> e{};
    double total = 0.0;
    // Stores each stem's energy and adds it to the total in one step. The total must not be zero,
    // or the division below gives NaN, so this is only for sources that sound.
    for (int i = 0; i < 4; ++i)
        total += e[size_t(i)] = energy(*all(stems)[size_t(i)]);
    for (double& v : e)
        v /= total;
    return e;
}

} // namespace

TEST(StemSeparationTest, StemsAddUpToTheSource)
{
    // Noise, a chord, a bass line and clicks, of a length that is no multiple of the hop.
    for (const int channels : {1, 2, 3}) {
        SampleData src;
        src.numChannels = channels;
        src.numFrames = 30001;
        vtl::Rng rng(5);
        for (int i = 0; i < src.numFrames; ++i) {
            const double t = i / 48000.0;
            // The last term is a pulse 40 frames long every 6000 frames. The one that starts at
            // frame 30000 is cut to a single frame by the end of the source.
            const float v = float(0.3 * std::sin(2.0 * std::numbers::pi * 80.0 * t)
                                  + 0.2 * std::sin(2.0 * std::numbers::pi * 660.0 * t) + (i % 6000 < 40 ? 0.8 : 0.0))
                + 0.05f * rng.bipolar();
            src.left.push_back(v);
            // The right channel is scaled and has noise of its own, so stems with swapped or
            // duplicated channels would not add up.
            src.right.push_back(channels > 1 ? 0.7f * v - 0.1f * rng.bipolar() : 0.0f);
        }
        if (channels == 1)
            src.right.clear();
        const Stems stems = chop::separateStems(src);
        // A source that claims three channels still gives stereo stems.
        const int stemChannels = channels >= 2 ? 2 : 1;
        float worst = 0.0f;
        for (const SampleData* s : all(stems)) {
            ASSERT_EQ(s->numChannels, stemChannels);
            ASSERT_EQ(s->numFrames, src.numFrames);
            ASSERT_EQ(s->left.size(), size_t(src.numFrames));
            ASSERT_EQ(s->right.size(), stemChannels == 2 ? size_t(src.numFrames) : 0u);
        }
        for (int ch = 0; ch < stemChannels; ++ch) {
            const auto& in = ch == 0 ? src.left : src.right;
            for (int i = 0; i < src.numFrames; ++i) {
                float sum = 0.0f;
                for (const SampleData* s : all(stems))
                    sum += (ch == 0 ? s->left : s->right)[size_t(i)];
                worst = std::max(worst, std::abs(sum - in[size_t(i)]));
            }
        }
        EXPECT_LT(worst, 1e-5f) << channels << " channels";
        // Every stem carries something of this mix.
        for (const SampleData* s : all(stems)) {
            float peak = 0.0f;
            for (const std::vector<float>* buf : {&s->left, &s->right})
                for (float v : *buf)
                    peak = std::max(peak, std::abs(v));
            // Exact equality holds because the peak is one of the stored magnitudes, taken over
            // both channels, not a computed estimate.
            EXPECT_EQ(s->peak, peak);
            EXPECT_GT(s->peak, 0.0f) << s->name;
        }
    }
}

TEST(StemSeparationTest, SteadyTonesAndClicksFindTheirStems)
{
    const std::array<double, 4> bass = shares(chop::separateStems(tone(60.0, 2.0)));
    EXPECT_GE(bass[1], 0.95);
    const std::array<double, 4> melody = shares(chop::separateStems(tone(1000.0, 2.0)));
    EXPECT_GE(melody[2], 0.95);

    // 225 Hz sits half way down the low band's raised cosine (weight 0.5):
    // the tone's energy splits about evenly between Bass and the stems above.
    const std::array<double, 4> middle = shares(chop::separateStems(tone(225.0, 2.0)));
    EXPECT_NEAR(middle[1], 0.5, 0.15);
    // Melody and Other are added together because how the upper part divides between them is not
    // fixed here.
    EXPECT_NEAR(middle[2] + middle[3], 0.5, 0.15);
    EXPECT_LT(middle[0], 0.05);

    SampleData click;
    click.numFrames = 48000;
    click.left.assign(48000, 0.0f);
    // A single non-zero frame has no steady pitch, so nearly all its energy must go to Drums.
    click.left[20000] = 1.0f;
    const std::array<double, 4> drums = shares(chop::separateStems(click));
    EXPECT_GE(drums[0], 0.95);

    // At 96 kHz the low band still ends at 300 Hz: 60 Hz stays bass, 1 kHz does not.
    EXPECT_GE(shares(chop::separateStems(tone(60.0, 1.0, 96000.0)))[1], 0.95);
    EXPECT_LT(shares(chop::separateStems(tone(1000.0, 1.0, 96000.0)))[1], 0.01);
}

TEST(StemSeparationTest, NamesAndCopiedFields)
{
    // Indices out of range clamp to the nearest end: -1 gives the first name, 7 the last.
    EXPECT_STREQ(Stems::name(-1), "Drums");
    EXPECT_STREQ(Stems::name(0), "Drums");
    EXPECT_STREQ(Stems::name(1), "Bass");
    EXPECT_STREQ(Stems::name(2), "Melody");
    EXPECT_STREQ(Stems::name(3), "Other");
    EXPECT_STREQ(Stems::name(7), "Other");

    SampleData src = tone(440.0, 0.1, 44100.0);
    src.name = "Loop";
    src.path = "/tmp/loop.wav";
    src.rootNote = 57.0f;
    src.loopStart = 10;
    src.loopEnd = 400;
    src.markers = {3, 99};
    const Stems stems = chop::separateStems(src);
    const char* names[] = {"Loop Drums", "Loop Bass", "Loop Melody", "Loop Other"};
    for (int i = 0; i < 4; ++i) {
        const SampleData& s = *all(stems)[size_t(i)];
        EXPECT_EQ(s.name, names[i]);
        EXPECT_EQ(s.category, "Stem");
        EXPECT_EQ(s.path, src.path);
        EXPECT_EQ(s.sampleRate, 44100.0);
        EXPECT_EQ(s.rootNote, 57.0f);
        EXPECT_EQ(s.loopStart, 10);
        EXPECT_EQ(s.loopEnd, 400);
        EXPECT_EQ(s.markers, src.markers);
        EXPECT_NE(s.id, src.id);
        // Comparing with earlier stems only covers each pair once, so all four ids must differ.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(s.id, all(stems)[size_t(j)]->id);
    }
    // With no source name the stem's name stands alone, without a leading space.
    src.name.clear();
    EXPECT_EQ(chop::separateStems(src).melody->name, "Melody");
}

TEST(StemSeparationTest, EmptyAndSilentSources)
{
    SampleData empty;
    empty.numChannels = 2;
    const Stems none = chop::separateStems(empty);
    for (const SampleData* s : all(none)) {
        EXPECT_EQ(s->numFrames, 0);
        EXPECT_EQ(s->numChannels, 2);
        // A stem without source data reports a peak of 1, while the silent source further down,
        // which does have samples, reports 0.
        EXPECT_EQ(s->peak, 1.0f);
    }
    empty.numFrames = -5;
    EXPECT_EQ(chop::separateStems(empty).bass->numFrames, 0);

    // A length with no data in channel 0 gives silent stems of that length.
    SampleData hollow;
    hollow.numFrames = 100;
    const Stems zeros = chop::separateStems(hollow);
    for (const SampleData* s : all(zeros)) {
        EXPECT_EQ(s->left, std::vector<float>(100, 0.0f));
        EXPECT_EQ(s->peak, 1.0f);
    }

    SampleData silent;
    silent.numFrames = 5000;
    silent.left.assign(5000, 0.0f);
    const Stems quiet = chop::separateStems(silent);
    for (const SampleData* s : all(quiet)) {
        EXPECT_EQ(s->numFrames, 5000);
        EXPECT_EQ(s->peak, 0.0f);
    }

    // A buffer shorter than the claimed length reads as zeros beyond it.
    SampleData shortBuffer = tone(300.0, 0.05);
    // The tone holds 2400 frames but now claims 4000. The check below must not index the source
    // past 2400, hence its conditional.
    shortBuffer.numFrames = 4000;
    const Stems stems = chop::separateStems(shortBuffer);
    for (int i = 0; i < 4000; ++i) {
        float sum = 0.0f;
        for (const SampleData* s : all(stems))
            sum += s->left[size_t(i)];
        EXPECT_NEAR(sum, i < 2400 ? shortBuffer.left[size_t(i)] : 0.0f, 1e-5f) << i;
    }
}

TEST(StemSeparationTest, UnusableRatesActAsSafeOnes)
{
    // The low band is placed by the rate: a huge claim counts as 384 kHz and NaN as 48 kHz.
    const SampleData src = tone(40.0, 0.5);
    const auto bassAt = [&](double rate) {
        SampleData s = src;
        s.sampleRate = rate;
        const Stems stems = chop::separateStems(s);
        // The stems keep the source's rate as it stands.
        EXPECT_TRUE(stems.bass->sampleRate == rate || (std::isnan(rate) && std::isnan(stems.bass->sampleRate)));
        return stems.bass->left;
    };
    EXPECT_EQ(bassAt(4294967295.0), bassAt(384000.0));
    EXPECT_EQ(bassAt(std::nan("")), bassAt(48000.0));
    // Shows that the rate matters at all; otherwise the two equalities above would prove nothing.
    // Read at 384 kHz, the 40 Hz tone counts as 320 Hz, past the low band's 300 Hz end.
    EXPECT_NE(bassAt(384000.0), bassAt(48000.0));
}

TEST(StemSeparationTest, NonFiniteSamplesStayLocal)
{
    // A NaN reaches only the frames that hold it: samples more than two
    // transform lengths away still add up to the source.
    SampleData src = tone(500.0, 1.0);
    src.left[24000] = std::nanf("");
    const Stems stems = chop::separateStems(src);
    // The nearest frames checked lie 5000 frames on either side of the NaN at 24000; the others
    // include both ends of the source.
    for (int i : {0, 10000, 19000, 29000, 47999}) {
        float sum = 0.0f;
        for (const SampleData* s : all(stems))
            sum += s->left[size_t(i)];
        EXPECT_NEAR(sum, src.left[size_t(i)], 1e-5f) << i;
    }
}
