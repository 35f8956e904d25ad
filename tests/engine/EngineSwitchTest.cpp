#include "EngineRig.h"
#include "HighPassStep.h"

#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

constexpr int kVoices = 24;
constexpr int kSwitchAt = 12288; // 0.256 s: the chord is in its sustain
constexpr int kAfter = 12288;
constexpr int kWindow = 64; // RMS windows
constexpr int kAround = 4800; // 0.1 s after the switch
constexpr double kHighPass = 5000.0;

double db(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-12));
}

double peakOf(const std::vector<double>& y, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to && i < y.size(); ++i)
        p = std::max(p, std::abs(y[i]));
    return p;
}

double rmsOf(const std::vector<float>& x, size_t from, size_t n)
{
    double s = 0.0;
    for (size_t i = from; i < from + n; ++i)
        s += double(x[i]) * double(x[i]);
    return std::sqrt(s / double(n));
}

struct Switch {
    int from, to;    // engine kinds of oscillator A
    int unison;      // copies per voice (the restart budget counts copies)
    float warp;      // Warp 2 amount (a shaper: overtones up to the high-pass and beyond)
};

// 24 held notes on the real engines, oscillator A switched from one kind to
// another at kSwitchAt, rendered in blocks of `block` frames; left output.
std::vector<float> playSwitch(Switch s, int block)
{
    EngineRig rig(false, InstancePool::Factories{}, block);
    rig.set("voice_count", float(kVoices));
    rig.set(oscPrefix(0) + "engine", float(s.from));
    rig.set(oscPrefix(0) + "uniVoices", float(s.unison));
    rig.set(oscPrefix(0) + "warp2Mode", 3.0f);
    rig.set(oscPrefix(0) + "warp2", s.warp);
    rig.build();
    for (int k = 0; k < kVoices; ++k)
        rig.note(36 + 2 * k, 0.8f, 0);
    rig.runBlocks(kSwitchAt, block);
    EXPECT_EQ(rig.engine->activeVoiceCount(), kVoices);
    rig.set(oscPrefix(0) + "engine", float(s.to));
    rig.build();
    rig.runBlocks(kAfter, block);
    EXPECT_EQ(rig.engine->activeVoiceCount(), kVoices);
    return rig.outL;
}

// Around the switch the 5 kHz high-passed output stays within a few dB of
// the chord's own level (the louder of the old and the new engine's steady
// chord), and the mix never drops towards silence: no 64-frame window's RMS
// falls below half the quieter steady chord's.
TEST(EngineSwitchTest, SwitchUnderAHeldChordNeitherClicksNorGoesSilent)
{
    const Switch switches[] = {{0, 3, 1, 0.0f}, {3, 5, 3, 0.0f}, {5, 0, 1, 0.1f}, {0, 5, 4, 0.03f}};
    for (const Switch& s : switches)
        for (const int block : {64, 512}) {
            const std::string name = std::to_string(s.from) + "_to_" + std::to_string(s.to) + "_unison_"
                + std::to_string(s.unison) + "_block_" + std::to_string(block);
            SCOPED_TRACE(name);
            const std::vector<float> out = playSwitch(s, block);
            ASSERT_EQ(out.size(), size_t(kSwitchAt + kAfter));
            const std::vector<double> high = test::highPassed(out, kHighPass, EngineRig::kRate);
            const size_t at = kSwitchAt;
            const double before = peakOf(high, at - 4800, at);
            const double after = peakOf(high, at + 7488, at + kAfter);
            const double around = peakOf(high, at, at + kAround);
            const double own = std::max(before, after);
            ASSERT_GT(own, 0.0);
            EXPECT_LE(db(around), db(own) + 3.0) << "own " << db(own) << " dBFS";

            const double rmsBefore = rmsOf(out, at - 4800, 4800);
            const double rmsAfter = rmsOf(out, at + 7488, 4800);
            const double floor = 0.5 * std::min(rmsBefore, rmsAfter);
            ASSERT_GT(floor, 1e-4);
            double lowest = 1e9;
            for (size_t w = at; w + kWindow <= at + kAround; w += kWindow)
                lowest = std::min(lowest, rmsOf(out, w, kWindow));
            EXPECT_GE(lowest, floor) << "steady " << rmsBefore << " / " << rmsAfter;

            RecordProperty("highpass_rise_db_" + name, std::to_string(db(around) - db(own)));
            RecordProperty("lowest_rms_ratio_" + name, std::to_string(lowest / (2.0 * floor)));
            std::printf("%s: own %.1f dBFS (before %.1f, after %.1f), around %.1f dBFS, lowest RMS %.3f of steady\n",
                        name.c_str(), db(own), db(before), db(after), db(around), lowest / (2.0 * floor));
        }
}

} // namespace
} // namespace vtl
