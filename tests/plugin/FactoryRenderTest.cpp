#include "ProcessorFixture.h"

#include "LoudnessMeter.h"
#include "plugin/OfflineRender.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

// Every factory preset is real: it loads in its build, its content arrives,
// and a held triad (noise, for the effect build) renders finite and audible.
namespace vtl::test {
namespace {

struct Rendered {
    double peakDb = -200.0;
    double rmsDb = -200.0;
    double lufs = loudness::kSilent;
    bool finite = true;
};

Rendered measure(const juce::AudioBuffer<float>& audio)
{
    Rendered r;
    double sum = 0.0, peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int n = 0; n < audio.getNumSamples(); ++n) {
            const float x = audio.getSample(ch, n);
            r.finite = r.finite && std::isfinite(x);
            sum += double(x) * x;
            peak = std::max(peak, double(std::fabs(x)));
        }
    const double rms = std::sqrt(sum / std::max(1, audio.getNumChannels() * audio.getNumSamples()));
    r.peakDb = 20.0 * std::log10(std::max(peak, 1e-10));
    r.rmsDb = 20.0 * std::log10(std::max(rms, 1e-10));
    r.lufs =
        loudness::integrated(audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples(), 48000.0);
    return r;
}

class FactoryRenderTest : public ProcessorFixture {
protected:
    // Renders the presets i of the build with i % 2 == parity (all when
    // parity is -1), each through a fresh processor.
    void renderCatalogue(bool fx, int parity)
    {
        plugin::VantileProcessor& p = make(fx);
        const auto index = p.library().snapshot();
        std::vector<std::string> failures;
        std::vector<double> levels;
        int rendered = 0;
        // The trims of these names are given, not measured.
        const std::set<std::string> given{"Aerial Cassette", "Aerial Sky", "Gritty Swift", "Lighthouse Skip",
                                          "Zinc Runner"};
        const double target = presets::trimTarget();
        for (int i = 0; i < index->factoryCount; ++i) {
            if (parity >= 0 && i % 2 != parity)
                continue;
            const auto& row = index->entries[size_t(i)];
            const std::string name = row.name.toStdString();
            bool loaded = false;
            const plugin::RenderResult result = plugin::renderPresetPhrase(fx, i, loaded);
            if (!loaded) {
                failures.push_back(name + ": does not load");
                continue;
            }
            const Rendered m = measure(result.audio);
            ++rendered;
            std::printf("%-28s %-15s %-22s peak %7.1f dB  rms %7.1f dB  %7.1f LUFS  x%.1f\n", name.c_str(),
                        row.type.toRawUTF8(), row.pack.toRawUTF8(), m.peakDb, m.rmsDb, m.lufs, result.realTimeFactor);
            if (!fx && m.finite && m.lufs > loudness::kSilent + 1.0) {
                levels.push_back(m.lufs);
                // The committed trim still levels the preset.
                const float trim = presets::factoryTrim(name);
                const bool clamped = trim > 12.0f || trim < -70.0f;
                if (i % 24 == 0 && !given.count(name) && !clamped && std::fabs(m.lufs - target) > 0.5)
                    failures.push_back(name + ": " + std::to_string(m.lufs) + " LUFS, not within 0.5 dB of "
                                       + std::to_string(target));
            }
            if (!result.contentReady)
                failures.push_back(name + ": content did not arrive");
            else if (!m.finite)
                failures.push_back(name + ": not finite");
            else if (m.rmsDb < -60.0)
                failures.push_back(name + ": silent (rms " + std::to_string(m.rmsDb) + " dB)");
        }
        std::printf("%d presets rendered\n", rendered);
        if (!levels.empty()) {
            double sum = 0.0;
            for (double l : levels)
                sum += (l - target) * (l - target);
            std::printf("loudness around %.2f LUFS: min %.2f, max %.2f, deviation %.2f dB\n", target,
                        *std::min_element(levels.begin(), levels.end()),
                        *std::max_element(levels.begin(), levels.end()), std::sqrt(sum / double(levels.size())));
        }
        for (const std::string& f : failures)
            ADD_FAILURE() << f;
        EXPECT_GT(rendered, 0);
    }
};

// The meter reads the standard's first test signal: a stereo 1 kHz sine at
// -23 dBFS per channel measures -23 LUFS.
TEST(LoudnessMeter, ReadsTheStandardSineAtMinus23)
{
    const int frames = 20 * 48000;
    std::vector<float> sine(static_cast<size_t>(frames));
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    for (int i = 0; i < frames; ++i)
        sine[size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    const float* channels[] = {sine.data(), sine.data()};
    EXPECT_NEAR(loudness::integrated(channels, 2, frames, 48000.0), -23.0, 0.1);
    const std::vector<float> silence(size_t(frames), 0.0f);
    const float* quiet[] = {silence.data(), silence.data()};
    EXPECT_EQ(loudness::integrated(quiet, 2, frames, 48000.0), loudness::kSilent);
    EXPECT_EQ(loudness::integrated(channels, 3, frames, 48000.0), loudness::kSilent);
}

TEST_F(FactoryRenderTest, InstrumentPresetsEven)
{
    renderCatalogue(false, 0);
}

TEST_F(FactoryRenderTest, InstrumentPresetsOdd)
{
    renderCatalogue(false, 1);
}

TEST_F(FactoryRenderTest, EffectPresets)
{
    renderCatalogue(true, -1);
}

} // namespace
} // namespace vtl::test
