// The long steps of work on a user's file (the wavetable import, the
// resynthesis analysis, the preparation of an impulse response) end at the
// first look at their stop flag after it is set, whatever they are doing
// then, and give no result.
#include "common/LongSteps.h"
#include "content/ResynthAnalysis.h"
#include "content/SampleData.h"
#include "content/WavetableImport.h"
#include "fx/ReverbIrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace vtl {
namespace {

// 3 s of a tone, a NaN and an absurd value among them.
SampleData longTone()
{
    SampleData s = test::harmonicTone(3.0);
    s.left[1000] = std::nanf("");
    s.right[2000] = 1e30f;
    return s;
}

struct Step {
    const char* name;
    WorkStep step;
    // Runs the step; whether it gave a result.
    std::function<bool(const SampleData&, const std::atomic<bool>*)> run;
};

const Step kSteps[] = {
    {"import", WorkStep::Import,
     [](const SampleData& s, const std::atomic<bool>* stop) {
         return wavetableFromAudio("t", s, 256, stop) != nullptr;
     }},
    {"analysis", WorkStep::Analysis,
     [](const SampleData& s, const std::atomic<bool>* stop) { return analyseForResynth(s, stop) != nullptr; }},
    {"impulse response", WorkStep::ImpulseResponse,
     [](const SampleData& s, const std::atomic<bool>* stop) { return fx::normalisedIr(s, stop) != nullptr; }},
};

// Each step is stopped at looks spread over its whole run, the first and the
// last among them: it ends at that look with no result, and looks no more.
TEST(LongStepStopTest, EachStepEndsAtTheLookThatFindsItsStop)
{
    const SampleData tone = longTone();
    test::HeldStep& probe = test::HeldStep::probe();
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        probe.arm(step.step, 0); // counts only
        const std::atomic<bool> never{false};
        EXPECT_TRUE(step.run(tone, &never));
        const int looks = probe.looks();
        ASSERT_GE(looks, 8) << "the step hardly looks at its flag";

        std::vector<int> points;
        for (int at = 1; at < looks; at += std::max(1, looks / 24))
            points.push_back(at);
        points.push_back(looks);
        for (const int at : points) {
            SCOPED_TRACE(testing::Message() << "stopped at look " << at << " of " << looks);
            probe.arm(step.step, at);
            std::atomic<bool> stop{false};
            bool made = true;
            std::thread worker([&] { made = step.run(tone, &stop); });
            ASSERT_TRUE(probe.waitHeld());
            stop = true;
            worker.join();
            EXPECT_FALSE(made);
            EXPECT_EQ(probe.stopsSeen(), 1);
            EXPECT_EQ(probe.looks(), at);
        }
        // A flag set before the step starts ends it at its first look.
        probe.arm(step.step, 0);
        const std::atomic<bool> set{true};
        EXPECT_FALSE(step.run(tone, &set));
        EXPECT_EQ(probe.looks(), 1);
    }
    probe.disarm();
}

} // namespace
} // namespace vtl
