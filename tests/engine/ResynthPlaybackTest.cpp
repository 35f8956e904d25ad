#include "EngineRig.h"

#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "engine/ContentCache.h"
#include "osc/OscParams.h"
#include "osc/ResynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

double dftMagnitude(const std::vector<float>& x, size_t from, size_t n, double f, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2.0 * std::numbers::pi * f * double(i) / rate;
        re += x[from + i] * std::cos(w);
        im -= x[from + i] * std::sin(w);
    }
    return std::hypot(re, im);
}

// A user file of two seconds of a 220 Hz tone (three harmonics) recorded at A3.
std::shared_ptr<const SampleData> toneFile(const std::string& path)
{
    auto s = std::make_shared<SampleData>();
    s->name = "tone";
    s->category = "User";
    s->path = path;
    s->sampleRate = 48000.0;
    s->numFrames = 96000;
    s->rootNote = 57.0f;
    s->left.resize(96000);
    for (size_t i = 0; i < s->left.size(); ++i) {
        const double t = 2.0 * std::numbers::pi * 220.0 * double(i) / 48000.0;
        s->left[i] = float(0.4 * std::sin(t) + 0.2 * std::sin(2.0 * t) + 0.1 * std::sin(3.0 * t));
    }
    return s;
}

// Oscillator A as Resynth on a user file served by a test loader, analysed
// by the system's analyser, played by the real engines: A4 sounds at 440 Hz.
TEST(ResynthPlaybackTest, UserSampleAnalysedAndPlayedAtTheNotesPitch)
{
    EngineRig rig(false, InstancePool::Factories{});
    const std::string path = "/samples/tone.wav";
    rig.patch.osc[0].path = path;
    rig.set(oscPrefix(0) + "engine", float(osc::EngineType::Resynth));
    // The engine's own knob defaults, as switching the engine in the editor sets them.
    const osc::EngineDesc& desc = osc::resynthDesc();
    for (int k = 0; k < osc::kNumEngineKnobs; ++k)
        rig.set(oscPrefix(0) + "k" + std::to_string(k + 1), desc.knobs[size_t(k)].toNorm(desc.knobs[size_t(k)].def));

    ContentCache cache;
    int reads = 0;
    cache.setUserFileLoader([&](const std::string& p) {
        ++reads;
        return p == path ? toneFile(p) : nullptr;
    });
    rig.content = cache.resolve(rig.values, rig.patch, EngineRig::kRate);
    ASSERT_TRUE(rig.content.osc[0].sample);
    ASSERT_TRUE(rig.content.osc[0].resynth);
    EXPECT_EQ(rig.content.osc[0].resynth->partials, 96);
    EXPECT_EQ(reads, 1);
    rig.build();

    rig.note(69, 1.0f, 0);
    rig.runBlocks(16384);
    double best = 0.0, bestF = 0.0;
    for (double f = 380.0; f <= 500.0; f += 0.5) {
        const double m = dftMagnitude(rig.outL, 4096, 8192, f, EngineRig::kRate);
        if (m > best) {
            best = m;
            bestF = f;
        }
    }
    EXPECT_NEAR(bestF, 440.0, 1.0);
    EXPECT_GT(best, 20.0 * dftMagnitude(rig.outL, 4096, 8192, 220.0, EngineRig::kRate)); // not the recorded pitch
    // The tone's second harmonic follows at half the fundamental's level.
    EXPECT_NEAR(dftMagnitude(rig.outL, 4096, 8192, 880.0, EngineRig::kRate) / best, 0.5, 0.05);
}

} // namespace
} // namespace vtl
