#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;
using test::kIn;
constexpr int kQuarter = 24000; // 120 BPM at 48 kHz
constexpr int kClick = 100;     // clicks sit this far after each quarter

float peekFloat(const std::atomic<float>& a)
{
    return a.load(std::memory_order_relaxed);
}

graph::Step glitchStep(int inst, int bus, std::vector<int32_t> inputs)
{
    graph::Step s;
    s.kind = graph::NodeKind::Glitch;
    s.inst = inst;
    s.bus = bus;
    s.inputs = std::move(inputs);
    return s;
}

// Clicks on every quarter through a Repeat glitch on the host grid, as a
// graph step (in both builds) and as a post step on the master mix.
TEST(GlitchEngine, ClicksRepeatOnFiredStepsAndTheEngineHoldsTwoSeconds)
{
    struct Case {
        bool effectBuild, post;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        const bool post = c.post;
        SCOPED_TRACE(testing::Message() << (c.effectBuild ? "effect build, " : "instrument build, ")
                                        << (post ? "post step" : "graph step"));
        const int inst = post ? 1 : 0;
        const std::string p = "glitch" + std::to_string(inst + 1) + "_";
        EngineRig rig(c.effectBuild);
        rig.engine->setSleepAllowed(true);
        rig.set(p + "on", 1.0f);
        rig.set(p + "clock", 1.0f); // Sync
        rig.set(p + "chance", 99.0f);
        rig.set(p + "chaos", 100.0f); // every allowed step fires
        rig.set(p + "quant", 0.0f);   // on quarters only
        rig.build();
        if (post) {
            rig.graph({}, {kIn});
            rig.snapshot->graph.postSteps.push_back(glitchStep(inst, -1, {}));
        } else {
            rig.graph({glitchStep(inst, 18, {kIn})}, {18});
        }
        EXPECT_EQ(rig.engine->holdSamples(), 48000); // adopted with the next block

        const int quarters = 4;
        rig.inL.assign(size_t(quarters * kQuarter), 0.0f);
        for (int q = 0; q < quarters; ++q)
            rig.inL[size_t(q * kQuarter + kClick)] = 0.8f;
        rig.inR = rig.inL;
        rig.time.playing = true;
        rig.runBlocks(quarters * kQuarter);
        EXPECT_EQ(rig.engine->holdSamples(), post ? 48000 : 96000); // only graph steps lengthen it

        for (int q = 0; q < quarters; ++q) {
            SCOPED_TRACE(q);
            std::vector<int> peaks;
            for (int i = 0; i < kQuarter; ++i)
                if (std::abs(rig.outL[size_t(q * kQuarter + i)]) > 0.4f)
                    peaks.push_back(i);
            // The click, then one repeat per pass of the same length.
            ASSERT_GE(peaks.size(), 4u);
            EXPECT_EQ(peaks[0], kClick);
            const int pass = peaks[1] - peaks[0];
            EXPECT_GE(pass, 375);
            EXPECT_LE(pass, 1500);
            for (size_t k = 1; k < peaks.size(); ++k)
                EXPECT_NEAR(peaks[k] - peaks[k - 1], pass, 1) << k;
            EXPECT_LT(peaks.back(), 6000 + 4 * pass);
        }
        const auto& live = rig.engine->live();
        EXPECT_GE(peekFloat(live.glitchState[4][size_t(inst)]), 4.0f); // fire count
        EXPECT_EQ(peekFloat(live.glitchState[2][size_t(inst)]), 8.0f); // loop length

        // Silence from the last repeat on: awake for the hold, then asleep.
        int frames = 0;
        for (size_t i = rig.outL.size(); i > 0 && std::abs(rig.outL[i - 1]) <= 1e-5f; --i)
            ++frames;
        ASSERT_GT(frames, 0);
        ASSERT_LT(frames, kQuarter);
        while (!rig.engine->isSleeping() && frames < 10 * 48000) {
            rig.run(512);
            frames += 512;
        }
        const int hold = post ? 48000 : 96000;
        EXPECT_GE(frames, hold);
        EXPECT_LT(frames, hold + 1024);

        // Cutting all sound resets the glitch modules (no fires after it).
        rig.set(p + "chance", 0.0f);
        rig.set(p + "chaos", 0.0f);
        EXPECT_GE(peekFloat(live.glitchState[4][size_t(inst)]), 4.0f);
        rig.engine->requestStopFade();
        rig.inL.assign(rig.inL.size() + 8192, 0.2f);
        rig.inR = rig.inL;
        rig.runBlocks(4096);
        EXPECT_EQ(peekFloat(live.glitchState[4][size_t(inst)]), 0.0f);
    }
}

} // namespace
} // namespace vtl
