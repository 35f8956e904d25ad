#include "EngineRig.h"

#include "common/TestConstants.h"
#include "content/SampleData.h"
#include "osc/OscParams.h"
#include "osc/SampleEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

using vtl::test::kPi;

// |DFT| of x[from, from + n) at hz under a Hann window.
double level(const std::vector<float>& x, size_t from, size_t n, double hz)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n));
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / EngineRig::kRate);
    }
    return std::abs(acc);
}

std::shared_ptr<SampleData> sineSample(double hz, double rate, float root)
{
    auto s = std::make_shared<SampleData>();
    s->sampleRate = rate;
    s->rootNote = root;
    s->numFrames = int(rate);
    s->left.resize(size_t(rate));
    for (size_t i = 0; i < s->left.size(); ++i)
        s->left[i] = 0.5f * float(std::sin(2.0 * kPi * hz * double(i) / rate));
    return s;
}

// A patch whose oscillator A is Sample with two test-made sounds: a sine at
// its root A3 (44.1 kHz) and a second sine at `ratio` times its root E4
// (48 kHz). Through the whole engine the played note E4 sounds at its pitch,
// and with Morph at 100 the second sound takes over.
std::vector<float> playMorph(float morph, double ratio)
{
    EngineRig rig(false, InstancePool::Factories{});
    const std::string a = oscPrefix(0);
    rig.set(a + "engine", float(osc::EngineType::Sample));
    const osc::EngineDesc& d = osc::sampleDesc();
    auto knob = [&](int k, float plain) { rig.set(a + "k" + std::to_string(k + 1), d.knobs[size_t(k)].toNorm(plain)); };
    for (int k = 0; k < osc::kNumEngineKnobs; ++k)
        knob(k, d.knobs[size_t(k)].def);
    for (int m = 0; m < osc::kNumEngineModes; ++m)
        rig.set(a + "m" + std::to_string(m + 1), float(d.modes[size_t(m)].def));
    knob(osc::sample::kMorph, morph);
    rig.content.osc[0].sample = sineSample(220.0, 44100.0, 57.0f);
    rig.content.osc[0].blendSample = sineSample(ratio * 440.0 * std::exp2(-5.0 / 12.0), 48000.0, 64.0f);
    rig.build();
    rig.note(64, 0.9f, 0);
    rig.runBlocks(24000);
    return rig.outL;
}

double strongestHz(const std::vector<float>& x)
{
    double best = 0.0, bestHz = 0.0;
    for (double hz = 200.0; hz < 600.0; hz += 0.25)
        if (const double m = level(x, 6000, 16000, hz); m > best) {
            best = m;
            bestHz = hz;
        }
    return bestHz;
}

TEST(SamplePlayTest, BothSoundsPlayAtTheNotesPitch)
{
    const double want = 440.0 * std::exp2((64.0 - 69.0) / 12.0);
    const std::vector<float> both = playMorph(50.0f, 1.0);
    EXPECT_NEAR(strongestHz(both), want, 0.5);
    EXPECT_GT(level(both, 6000, 16000, want), 20.0 * level(both, 6000, 16000, 220.0));
    EXPECT_NEAR(strongestHz(playMorph(100.0f, 1.5)), 1.5 * want, 0.5);
}

} // namespace
} // namespace vtl
