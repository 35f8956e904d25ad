#include "ModalTestPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// A snapshot may hand a sounding note another strike sample at any block.
// These tests also run under AddressSanitizer: every sample's vectors are
// exactly as long as its frames, and a replaced sample is freed at once, so
// any read outside the current sample is caught.

using vtl::SampleData;
using vtl::osc::test::ModalPlayer;
using vtl::osc::test::toneSample;

namespace {

bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

TEST(ModalSampleSwap, ShorterSampleMidNoteIsNotReadOutsideIt)
{
    for (int playback : {0, 1, 2, 3, 4}) {
        ModalPlayer p;
        p.modes[2] = playback;
        p.content.sample = toneSample(48000);
        p.start();
        ASSERT_TRUE(allFinite(p.render(14400))) << playback; // 0.3 s in: frame 14400, or 33599 backwards

        p.content.sample = toneSample(100); // the long sample is freed here
        ASSERT_TRUE(allFinite(p.render(4800))) << playback;

        // An empty sample, one claiming more frames than it holds, none at all.
        auto empty = std::make_shared<SampleData>();
        empty->numFrames = 5000;
        p.content.sample = empty;
        ASSERT_TRUE(allFinite(p.render(512))) << playback;
        auto liar = toneSample(300);
        liar->numFrames = 100000;
        p.content.sample = liar;
        ASSERT_TRUE(allFinite(p.render(512))) << playback;
        p.content.sample = nullptr;
        ASSERT_TRUE(allFinite(p.render(512))) << playback;

        // The exciter has stopped: released, the note dies away.
        p.content.sample = toneSample(48000);
        p.release();
        p.render(int(3.0 * 48000));
        EXPECT_TRUE(p.engine->finished()) << playback;
    }
}

TEST(ModalSampleSwap, LongerSampleKeepsPlayingAndABadRateStopsIt)
{
    ModalPlayer p;
    p.modes[2] = 1; // "Forward": loops while the key is held
    p.content.sample = toneSample(1000);
    p.start();
    ASSERT_TRUE(allFinite(p.render(4800)));
    p.content.sample = toneSample(3000);
    ASSERT_TRUE(allFinite(p.render(48000)));

    for (double rate : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto s = toneSample(3000);
        s->sampleRate = rate;
        p.content.sample = s;
        ASSERT_TRUE(allFinite(p.render(4800)));
    }
    p.content.sample = toneSample(3000); // stopped for good in this note
    p.release();
    p.render(int(3.0 * 48000));
    EXPECT_TRUE(p.engine->finished());
}

TEST(ModalSampleSwap, SampleWithoutAUsableRateNeverStarts)
{
    ModalPlayer plain;
    plain.start();
    const std::vector<float> want = plain.render(4800);
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto s = toneSample(4800);
        s->sampleRate = rate;
        ModalPlayer p;
        p.content.sample = s;
        p.start();
        EXPECT_EQ(p.render(4800), want) << rate;
    }
}
