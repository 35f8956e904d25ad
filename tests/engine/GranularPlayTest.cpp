#include "EngineRig.h"

#include "content/SampleData.h"
#include "osc/GranularEngine.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vtl
