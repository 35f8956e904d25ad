#include "FilterTestUtil.h"

#include <gtest/gtest.h>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

// Types whose output is not a linear, time-invariant function of a small
// input: the display draws a stand-in response for them, the shimmer comb's
// echo delay is modulated, and "French LP" moves its cutoff with the level.
bool notLinear(const TypeDef& def)
{
    if ((def.algo == 6 && def.variant == 14) || (def.algo == 1 && def.variant == 6))
        return true;
    switch (def.algo) {
    case 11: // frequency shift
    case 14: // ring modulation
    case 15: // bit-crush
    case 17: // grain mask
    case 18: // sample-and-hold
    case 20: // radio
        return true;
    default: return false;
    }
}

} // namespace

// For every linear type, the magnitude measured on a sum of small sines
// matches the display response within 0.5 dB (or 0.005 where the response is
// below -46 dB).
TEST(FilterResponse, RenderedMagnitudeMatchesTheDisplay)
{
    const double rate = 48000.0;
    const double freqs[] = {80.0, 450.0, 1300.0, 5100.0, 14000.0};
    const double amp = 0.003;
    const int settle = int(rate * 0.5), len = 16384;
    std::vector<float> tones(size_t(settle + len), 0.0f);
    for (double hz : freqs) {
        const std::vector<float> one = sine(hz, rate, settle + len, amp);
        for (size_t i = 0; i < tones.size(); ++i)
            tones[i] += one[i];
    }
    for (int type = 1; type < numTypes(); ++type) {
        const TypeDef& def = typeDef(type);
        if (notLinear(def))
            continue;
        for (float res : {0.0f, 0.2f})
            for (float cutoff : {300.0f, 1500.0f}) {
                const Params p = paramsFor(def.name, cutoff, res);
                FilterUnit unit;
                unit.prepare(rate, 512);
                std::vector<float> l = tones, r = tones;
                render(unit, p, l, r);
                for (double hz : freqs) {
                    const double drawn = FilterUnit::magnitudeAt(p, float(hz), rate);
                    const double heard = toneAmplitude(l, size_t(settle), hz, rate) / amp;
                    const std::string what = std::string(def.name) + " res " + std::to_string(res) + " cut "
                        + std::to_string(cutoff) + " at " + std::to_string(hz);
                    if (drawn > 0.005)
                        EXPECT_NEAR(dB(heard), dB(drawn), 0.5) << what;
                    else
                        EXPECT_NEAR(heard, drawn, 0.005) << what;
                }
            }
    }
}

// The frame's own stages run for every type but "None": post drive always,
// and pre- or post-saturation for the drive modes 0, 2 and 4.
TEST(FilterResponse, FrameStagesRunForEveryType)
{
    const double rate = 48000.0;
    for (int type = 0; type < numTypes(); ++type) {
        const TypeDef& def = typeDef(type);
        Params plain = paramsFor(def.name, 2000.0f, 0.2f);
        Params post = plain;
        post.postDrive = 1.0f;
        post.driveType = int(PostDrive::Hard);
        Params driven = plain;
        driven.drive = 1.0f;
        const auto run = [rate](const Params& p) {
            FilterUnit unit;
            unit.prepare(rate, 512);
            std::vector<float> l = sine(500.0, rate, 4800, 0.5), r = l;
            render(unit, p, l, r);
            return l;
        };
        const std::vector<float> a = run(plain), b = run(post), c = run(driven);
        double postDiff = 0, driveDiff = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            postDiff += std::abs(b[i] - a[i]);
            driveDiff += std::abs(c[i] - a[i]);
        }
        if (type == 0) {
            EXPECT_EQ(postDiff, 0.0);
            EXPECT_EQ(driveDiff, 0.0);
            continue;
        }
        EXPECT_GT(postDiff, 1.0) << def.name;
        if (def.driveMode == 0 || def.driveMode == 2 || def.driveMode == 4) {
            EXPECT_GT(driveDiff, 1.0) << def.name;
        }
    }
}
