#include "ProcessorFixture.h"

#include "../common/TestMode.h"
#include "plugin/OfflineRender.h"

#include <cmath>
#include <cstdio>

// Every factory preset is real: it loads in its build, its content arrives,
// and a held triad (noise, for the effect build) renders finite and audible.
namespace vtl::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kHeld = 3.0;
constexpr double kRelease = 2.0;

struct Rendered {
    double peakDb = -200.0;
    double rmsDb = -200.0;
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
    return r;
}

class FactoryRenderTest : public ProcessorFixture {
protected:
    // Renders the presets i of the build with i % 2 == parity (all when
    // parity is -1); in the short mode every third of them.
    void renderCatalogue(bool fx, int parity)
    {
        plugin::VantileProcessor& p = make(fx);
        const auto index = p.library().snapshot();
        const int stride = fullMode() || fx ? 1 : 3;
        std::vector<std::string> failures;
        int rendered = 0;
        for (int i = 0, k = 0; i < index->factoryCount; ++i) {
            if (parity >= 0 && i % 2 != parity)
                continue;
            if (k++ % stride != 0)
                continue;
            const auto& row = index->entries[size_t(i)];
            const std::string name = row.name.toStdString();
            if (!p.loadPreset(i)) {
                failures.push_back(name + ": does not load");
                continue;
            }
            plugin::RenderRequest request;
            request.sampleRate = kRate;
            request.blockSize = 512;
            request.seconds = kHeld + kRelease;
            request.offline = true;
            if (fx) {
                request.input = plugin::whiteNoise(int(kRate * request.seconds));
            } else {
                for (const int note : {60, 64, 67}) {
                    request.midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0.0);
                    request.midi.addEvent(juce::MidiMessage::noteOff(1, note), kHeld);
                }
                request.midi.updateMatchedPairs();
            }
            const plugin::RenderResult result = plugin::renderOffline(p, request);
            const Rendered m = measure(result.audio);
            ++rendered;
            std::printf("%-28s %-15s %-22s peak %7.1f dB  rms %7.1f dB  x%.1f\n", name.c_str(), row.type.toRawUTF8(),
                        row.pack.toRawUTF8(), m.peakDb, m.rmsDb, result.realTimeFactor);
            if (!result.contentReady)
                failures.push_back(name + ": content did not arrive");
            else if (!m.finite)
                failures.push_back(name + ": not finite");
            else if (m.rmsDb < -60.0)
                failures.push_back(name + ": silent (rms " + std::to_string(m.rmsDb) + " dB)");
        }
        std::printf("%d presets rendered\n", rendered);
        for (const std::string& f : failures)
            ADD_FAILURE() << f;
        EXPECT_GT(rendered, 0);
    }
};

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
