#include "EngineRig.h"
#include "TestEffects.h"

#include "engine/SlotFades.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Effect slots whose instance changes while sound plays: fades that end
// where they are timed to, and crossfades whose two sides each hear the
// patch they belong to.
namespace vtl {
namespace {

using test::EngineRig;

// Scales its input.
class GainEffect : public test::TestEffect {
public:
    GainEffect(fx::Kind kind, float gain) : TestEffect(kind), gain_(gain) {}
    void run(float* left, float* right, int count) override
    {
        for (int i = 0; i < count; ++i) {
            left[i] *= gain_;
            right[i] *= gain_;
        }
    }

private:
    float gain_;
};

// Passes its input and keeps the values it heard: the first, and the
// smallest and largest from the first call at a grid point on.
class Listener : public test::TestEffect {
public:
    explicit Listener(fx::Kind kind) : TestEffect(kind) {}
    void startIntoSound() override { ++startsIntoSound; }
    void run(float* left, float*, int count) override
    {
        for (int i = 0; i < count; ++i) {
            if (heard == 0)
                first = left[i];
            ++heard;
            lowest = std::min(lowest, left[i]);
            highest = std::max(highest, left[i]);
        }
    }
    int heard = 0, startsIntoSound = 0;
    float first = 0.0f, lowest = 1e9f, highest = -1e9f;
};

// A fade that takes a slot out before a snapshot that drops it, asked for
// at the start of a host block and run as the runner runs it (sub-blocks on
// the grid of 32, cut at the block edges): the instance's share is exactly
// 0 (the dry signal exactly) 480 frames after the start, and the snapshot
// goes in at the first sub-block edge from there, within the block the fade
// ends in, not a block later.
TEST(SlotFadesTest, AFadeOutEndsExactlyTenMillisecondsOn)
{
    for (const int block : {32, 100, 480, 512, 4096}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        SlotFades fades;
        fades.prepare(48000.0);
        PatchSnapshot current, next;
        auto gain = std::make_shared<GainEffect>(fx::Kind::Compress, 2.0f);
        current.effects[0] = gain;
        const fx::Params params;
        const HostTime time;
        std::vector<float> out;
        std::array<float, 32> left{}, right{};
        const auto subBlock = [&](int n) {
            left.fill(1.0f);
            right.fill(1.0f);
            if (fades.active(0))
                fades.run(0, *gain, params, left.data(), right.data(), n, time, nullptr);
            else
                gain->process(params, left.data(), right.data(), n, time);
            fades.advance(n);
            out.insert(out.end(), left.begin(), left.begin() + n);
        };
        // A block (off the grid for blocks of 100), then the change.
        for (int done = 0; done < block;) {
            const int n = std::min(32 - int(out.size() % 32), block - done);
            subBlock(n);
            done += n;
        }
        const int start = int(out.size());
        int adopted = -1;
        for (int b = 0; adopted < 0 && b < 480 / block + 2; ++b)
            for (int done = 0; done < block;) {
                if (!fades.holdBack(current, next, 0, true)) {
                    adopted = int(out.size());
                    break;
                }
                const int n = std::min(32 - int(out.size() % 32), block - done);
                subBlock(n);
                done += n;
            }
        ASSERT_GE(adopted, start + 480);
        EXPECT_LT(adopted - 32, start + 480) << "at the first sub-block edge after the fade";
        EXPECT_LT((adopted - start - 1) / block, (480 + block - 1) / block) << "within the block the fade ends in";
        EXPECT_EQ(out[size_t(start - 1)], 2.0f) << "the instance alone before its fade";
        EXPECT_LT(out[size_t(start)], 2.0f);
        EXPECT_GT(out[size_t(start + 478)], 1.0f);
        for (int i = start + 479; i < adopted; ++i)
            ASSERT_EQ(out[size_t(i)], 1.0f) << "the dry signal exactly from the fade's end, frame " << i - start;
    }
}

// The effect build over a steady input, slots 0 and 1 in a chain.
struct ChainRig : EngineRig {
    ChainRig() : EngineRig(true)
    {
        inL.assign(48000, 1.0f);
        inR.assign(48000, 1.0f);
    }
    // A snapshot with these two instances in the chain.
    void use(std::shared_ptr<fx::Effect> first, std::shared_ptr<fx::Effect> second)
    {
        build();
        graph({effectStep(0, 18, {test::kIn}), effectStep(1, 19, {18})}, {19});
        snapshot->effects[0] = std::move(first);
        snapshot->effects[1] = std::move(second);
    }
};

// "A" (x2, then a listener) replaced by "B" (x3, then another listener),
// every slot a new kind, adopted in the middle of a control step: the
// earlier listener plays on hearing only A's x2, the new one hears only B's
// x3 (its start into sound reads the sound it will play in, not the blend),
// and the new instances first run at the next control step, where the
// values become theirs.
TEST(SlotFadesTest, EachSideOfACrossfadeHearsItsOwnPatch)
{
    ChainRig rig;
    auto oldListener = std::make_shared<Listener>(fx::Kind::Reverb);
    rig.use(std::make_shared<GainEffect>(fx::Kind::Delay, 2.0f), oldListener);
    rig.runBlocks(4900, 100); // 4 frames into a control step
    auto newListener = std::make_shared<Listener>(fx::Kind::Phaser);
    auto newGain = std::make_shared<GainEffect>(fx::Kind::Chorus, 3.0f);
    rig.use(newGain, newListener);
    oldListener->lowest = 1e9f;
    oldListener->highest = -1e9f;
    rig.runBlocks(2000, 100);

    EXPECT_EQ(oldListener->lowest, 2.0f);
    EXPECT_EQ(oldListener->highest, 2.0f);
    EXPECT_EQ(newListener->lowest, 3.0f);
    EXPECT_EQ(newListener->highest, 3.0f);
    EXPECT_EQ(newListener->startsIntoSound, 1);
    ASSERT_GT(newGain->calls, 0);
    EXPECT_EQ(std::lround(newGain->positions[0] * 24000.0), 4928) << "first run at the next control step";
    // The output moves from 2 to 3 without a step and arrives there.
    double largest = 0.0;
    for (size_t i = 4901; i < rig.outL.size(); ++i)
        largest = std::max(largest, double(std::abs(rig.outL[i] - rig.outL[i - 1])));
    EXPECT_LE(largest, 1.01 / 480.0);
    EXPECT_EQ(rig.outL.back(), 3.0f);
}

// A second kind change while the first crossfade runs (a block or more
// after it) waits until that crossfade has ended, then crossfades from the
// instance the first one brought in: the output moves 2 -> 3 -> 4 and never
// back toward the dry input.
TEST(SlotFadesTest, ASecondChangeWaitsForTheFirstCrossfade)
{
    for (const int after : {64, 192, 448}) {
        SCOPED_TRACE("second change " + std::to_string(after) + " frames after the first");
        ChainRig rig;
        rig.use(std::make_shared<GainEffect>(fx::Kind::Delay, 2.0f), std::make_shared<Listener>(fx::Kind::Reverb));
        rig.runBlocks(4800, 64);
        rig.use(std::make_shared<GainEffect>(fx::Kind::Chorus, 3.0f), std::make_shared<Listener>(fx::Kind::Reverb));
        rig.runBlocks(after, 64);
        rig.use(std::make_shared<GainEffect>(fx::Kind::Flanger, 4.0f), std::make_shared<Listener>(fx::Kind::Reverb));
        int adopted = -1;
        for (int at = 4800 + after; at < 7680; at += 64) {
            rig.run(64);
            if (adopted < 0 && rig.engine->graphSequence() == rig.sequence)
                adopted = at;
        }
        // In the block that the first crossfade's 480 frames end in.
        EXPECT_EQ(adopted, 5248);
        double largest = 0.0;
        float lowest = 9.0f;
        for (size_t i = 4801; i < rig.outL.size(); ++i) {
            largest = std::max(largest, double(std::abs(rig.outL[i] - rig.outL[i - 1])));
            lowest = std::min(lowest, rig.outL[i]);
        }
        EXPECT_LE(largest, 1.01 / 480.0);
        EXPECT_GE(lowest, 2.0f);
        EXPECT_EQ(rig.outL.back(), 4.0f);
    }
}

} // namespace
} // namespace vtl
