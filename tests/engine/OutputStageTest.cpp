// The output stage's stop fade and the rise after its cut, sample by sample
// over a steady mix and a sounding input: the output follows a straight line
// of one slope (the mix over the fade's length per frame) and never steps.
#include "engine/OutputStage.h"
#include "engine/LiveState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vtl {
namespace {

constexpr float kMix = 0.5f;
constexpr int kFade = 480; // 10 ms at 48 kHz

struct Stage {
    OutputStage stage;
    std::unique_ptr<LiveState> live = std::make_unique<LiveState>();
    std::vector<float> out; // left output, one entry per frame

    Stage() { stage.prepare(48000.0); }
    // One frame at 0 dB; true when a stop fade has just ended.
    bool frame()
    {
        const float mix = kMix, in = kMix;
        float l = 0.0f, r = 0.0f;
        const bool faded = stage.render(1, &mix, &mix, &in, &in, &l, &r, 0.0f, *live);
        out.push_back(l);
        return faded;
    }
    // Frames until the fade running ends (at most twice its length).
    int untilFaded()
    {
        for (int i = 1; i <= 2 * kFade; ++i)
            if (frame())
                return i;
        return -1;
    }
};

TEST(OutputStageTest, AStopFadeAskedForDuringTheRiseStartsFromTheRiseLevel)
{
    // Frames of the rise after the first cut at which the second fade is asked for.
    for (const int at : {2, 3, 100, 240, 479}) {
        SCOPED_TRACE(at);
        Stage s;
        for (int i = 0; i < 16; ++i)
            s.frame();
        s.stage.startFade();
        ASSERT_GT(s.untilFaded(), 0);
        for (int i = 0; i < at; ++i)
            s.frame();
        const float level = s.out.back();
        ASSERT_GT(level, 0.0f);
        ASSERT_LT(level, kMix);
        s.stage.startFade();
        const int frames = s.untilFaded();
        ASSERT_GT(frames, 0);
        // Down from where the rise was, at the fade's own slope: no frame
        // louder than the rise reached, and no step larger than one slope.
        EXPECT_LE(frames, at);
        float largest = 0.0f, loudest = 0.0f;
        for (size_t i = 1; i < s.out.size(); ++i)
            largest = std::max(largest, std::abs(s.out[i] - s.out[i - 1]));
        for (size_t i = s.out.size() - size_t(frames); i < s.out.size(); ++i)
            loudest = std::max(loudest, s.out[i]);
        EXPECT_LE(largest, kMix / kFade * 1.001f);
        EXPECT_LE(loudest, level);
        EXPECT_LE(s.out.back(), kMix / kFade * 1.001f);
    }
}

} // namespace
} // namespace vtl
