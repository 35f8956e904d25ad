#include "EngineRig.h"
#include "HighPassStep.h"

#include "content/SampleData.h"
#include "osc/GranularEngine.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// Magnitude of the Hann-windowed DFT of x at hz.
double dftMagnitude(const std::vector<float>& x, size_t from, size_t n, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        const double a = 2.0 * std::numbers::pi * hz * double(i) / rate;
        re += w * x[from + i] * std::cos(a);
        im -= w * x[from + i] * std::sin(a);
    }
    return std::hypot(re, im);
}

// A patch whose oscillator A is Granular, playing a 220 Hz sine recorded at
// 44.1 kHz with root A3, through the whole engine: the note's pitch is the
// strongest frequency of the output.
TEST(GranularPlayTest, PlaysTheNotesPitchFromTheSample)
{
    EngineRig rig(false, InstancePool::Factories{});
    const std::string a = oscPrefix(0);
    rig.set(a + "engine", float(osc::EngineType::Granular));
    const osc::EngineDesc& d = osc::granularDesc();
    auto knob = [&](int k, float plain) { rig.set(a + "k" + std::to_string(k + 1), d.knobs[size_t(k)].toNorm(plain)); };
    for (int k = 0; k < osc::kNumEngineKnobs; ++k)
        knob(k, d.knobs[size_t(k)].def);
    for (int m = 0; m < osc::kNumEngineModes; ++m)
        rig.set(a + "m" + std::to_string(m + 1), float(d.modes[size_t(m)].def));
    rig.set(a + "m3", 0.0f); // Tones
    knob(osc::granular::kScan, 20.0f);
    knob(osc::granular::kSpray, 0.0f);
    knob(osc::granular::kWidth, 0.0f);

    auto s = std::make_shared<SampleData>();
    s->sampleRate = 44100.0;
    s->rootNote = 57.0f;
    s->numFrames = 44100;
    s->left.resize(44100);
    for (int i = 0; i < 44100; ++i)
        s->left[size_t(i)] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 220.0 * i / 44100.0));
    rig.content.osc[0].sample = s;
    rig.build();

    rig.note(64, 0.9f, 0);
    rig.runBlocks(48000);
    const double want = 440.0 * std::exp2((64.0 - 69.0) / 12.0);
    double bestHz = 0.0;
    for (const auto& [from, to, step] : {std::tuple{200.0, 500.0, 1.0}, std::tuple{-1.0, 1.0, 0.05}}) {
        const double centre = bestHz;
        double best = 0.0;
        for (double hz = centre + from; hz < centre + to; hz += step) {
            const double m = dftMagnitude(rig.outL, 12000, 24000, hz, EngineRig::kRate);
            if (m > best) {
                best = m;
                bestHz = hz;
            }
        }
    }
    EXPECT_NEAR(bestHz, want, 0.5);
    EXPECT_GT(dftMagnitude(rig.outL, 12000, 24000, want, EngineRig::kRate),
              10.0 * dftMagnitude(rig.outL, 12000, 24000, 220.0, EngineRig::kRate));
}

// A 220 Hz sine recorded at 44.1 kHz with root A3.
std::shared_ptr<SampleData> sine220Sample()
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = 44100.0;
    s->rootNote = 57.0f;
    s->numFrames = 44100;
    s->left.resize(44100);
    for (int i = 0; i < 44100; ++i)
        s->left[size_t(i)] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 220.0 * i / 44100.0));
    return s;
}

// Oscillator A plays Granular at its default knobs and modes, but for the
// stretch mode and interpolation given, on the sine; one held note, rendered
// in blocks of `block`.
std::vector<float> playDefaults(int stretch, int interp, int block, float density)
{
    EngineRig rig(false, InstancePool::Factories{}, block);
    const std::string a = oscPrefix(0);
    rig.set(a + "engine", float(osc::EngineType::Granular));
    const osc::EngineDesc& d = osc::granularDesc();
    for (int k = 0; k < osc::kNumEngineKnobs; ++k)
        rig.set(a + "k" + std::to_string(k + 1), d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def));
    for (int m = 0; m < osc::kNumEngineModes; ++m)
        rig.set(a + "m" + std::to_string(m + 1), float(d.modes[size_t(m)].def));
    rig.set(a + "k" + std::to_string(osc::granular::kDensity + 1), d.knobs[osc::granular::kDensity].toNorm(density));
    rig.set(a + "m3", float(stretch));
    rig.set(a + "m4", float(interp));
    rig.content.osc[0].sample = sine220Sample();
    rig.build();
    rig.note(57, 0.9f, 0);
    rig.runBlocks(48000, block);
    return rig.outL;
}

// Overlapping grains (the default 30 grains of 80 ms a second) sum without a
// step where one of them ends: after a 5 kHz high-pass the largest step stays
// near that of the same cloud with grains that never overlap (10 a second),
// whatever the stretch mode, interpolation and block size. A grain skipped
// for one sample steps by a third of the output's peak or more.
TEST(GranularPlayTest, OverlappingGrainsEndWithoutAClick)
{
    constexpr size_t kSettled = 9600; // past the note's attack
    for (const int stretch : {0, 2})
        for (const int interp : {0, 1, 2, 3}) {
            const double apart = test::largestHighPassStep(playDefaults(stretch, interp, 512, 10.0f), 5000.0,
                                                           EngineRig::kRate, kSettled);
            for (const int block : {64, 512}) {
                SCOPED_TRACE("stretch " + std::to_string(stretch) + ", interp " + std::to_string(interp) + ", block "
                             + std::to_string(block));
                const std::vector<float> out = playDefaults(stretch, interp, block, 30.0f);
                const double step = test::largestHighPassStep(out, 5000.0, EngineRig::kRate, kSettled);
                const float peak = *std::max_element(out.begin() + kSettled, out.end());
                ASSERT_GT(peak, 0.05f);
                EXPECT_LE(step, 2.0 * apart + 0.02 * peak) << "apart " << apart << ", peak " << peak;
                RecordProperty("step_" + std::to_string(stretch) + "_" + std::to_string(interp) + "_"
                                   + std::to_string(block),
                               std::to_string(step / peak));
            }
        }
}

} // namespace
} // namespace vtl
