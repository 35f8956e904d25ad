#include "ProcessorFixture.h"

#include "LoudnessMeter.h"
#include "plugin/OfflineRender.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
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
    loudness::Levels levels;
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
    r.levels =
        loudness::measure(audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples(), 48000.0);
    return r;
}

// The highest peak a factory preset may reach on the phrase (dBFS, and dBTP
// for the true peak), and how close to it a preset whose trim the peak
// limited must come.
constexpr double kPeakCeiling = -1.0;
constexpr double kPeakLimitedWithin = 0.35;

class FactoryRenderTest : public ProcessorFixture {
protected:
    // Renders the presets i of the build with i % parts == part, each
    // through a fresh processor.
    void renderCatalogue(bool fx, int part, int parts)
    {
        plugin::VantileProcessor& p = make(fx);
        const auto index = p.library().snapshot();
        std::vector<std::string> failures;
        std::vector<double> levels;
        int rendered = 0;
        // The trims of these names are given, not measured: their loudness is not checked.
        const std::set<std::string> given{"Aerial Cassette", "Aerial Sky", "Gritty Swift", "Lighthouse Skip",
                                          "Zinc Runner"};
        const double target = presets::trimTarget();
        for (int i = 0; i < index->factoryCount; ++i) {
            if (i % parts != part)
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
            const double lufs = m.levels.lufs;
            ++rendered;
            std::printf("%-28s %-15s %-22s peak %7.1f dB  true %7.1f dB  rms %7.1f dB  %7.1f LUFS  x%.1f\n",
                        name.c_str(), row.type.toRawUTF8(), row.pack.toRawUTF8(), m.peakDb, m.levels.truePeakDb,
                        m.rmsDb, lufs, result.realTimeFactor);
            if (!fx && m.finite && lufs > loudness::kSilent + 1.0) {
                levels.push_back(lufs);
                // No preset reaches full scale, whatever its trim.
                if (m.peakDb > kPeakCeiling || m.levels.truePeakDb > kPeakCeiling)
                    failures.push_back(name + ": peak " + std::to_string(m.peakDb) + " dBFS, true peak "
                                       + std::to_string(m.levels.truePeakDb) + " dBTP, over "
                                       + std::to_string(kPeakCeiling));
                // The committed trim levels the preset: to the target, less
                // what the +12 dB cap leaves out; quieter only where the trim
                // was limited so that the peak stays under the ceiling.
                const double trim = presets::factoryTrim(name);
                const double applied = std::clamp(trim, -70.0, 12.0);
                const double expected = target - (trim - applied);
                if (applied != trim)
                    std::printf("capped: %s, trim %+.2f dB, expected %.2f LUFS\n", name.c_str(), trim, expected);
                const bool limited = lufs < expected - 0.5 && m.levels.truePeakDb > kPeakCeiling - kPeakLimitedWithin;
                if (limited)
                    std::printf("peak-limited: %s, %.2f LUFS, true peak %.2f dBTP\n", name.c_str(), lufs,
                                m.levels.truePeakDb);
                if (!given.count(name) && !limited && std::fabs(lufs - expected) > 0.5)
                    failures.push_back(name + ": " + std::to_string(lufs) + " LUFS, not within 0.5 dB of "
                                       + std::to_string(expected) + (applied != trim ? " (capped trim)" : ""));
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

// Peaks: a sine at a quarter of the sample rate, sampled 45 degrees off its
// crests, has every sample at 1/sqrt(2) of its amplitude; the true peak
// finds the crest between them (3.01 dB higher).
TEST(LoudnessMeter, TruePeakFindsTheCrestBetweenSamples)
{
    const int frames = 4 * 48000;
    std::vector<float> sine(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        sine[size_t(i)] = float(0.5 * std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
    const float* channels[] = {sine.data(), sine.data()};
    const loudness::Levels l = loudness::measure(channels, 2, frames, 48000.0);
    EXPECT_NEAR(l.samplePeakDb, 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(l.truePeakDb, 20.0 * std::log10(0.5), 0.3);
    const std::vector<float> silence(size_t(frames), 0.0f);
    const float* quiet[] = {silence.data()};
    const loudness::Levels none = loudness::measure(quiet, 1, frames, 48000.0);
    EXPECT_EQ(none.lufs, loudness::kSilent);
    EXPECT_EQ(none.samplePeakDb, loudness::kSilent);
    EXPECT_EQ(none.truePeakDb, loudness::kSilent);
}

// The instrument build's presets in four parts, which CTest runs side by side.
class FactoryRenderParts : public FactoryRenderTest, public ::testing::WithParamInterface<int> {};

TEST_P(FactoryRenderParts, InstrumentPresets)
{
    renderCatalogue(false, GetParam(), 4);
}

INSTANTIATE_TEST_SUITE_P(Instrument, FactoryRenderParts, ::testing::Range(0, 4));

TEST_F(FactoryRenderTest, EffectPresets)
{
    renderCatalogue(true, 0, 1);
}

} // namespace
} // namespace vtl::test
