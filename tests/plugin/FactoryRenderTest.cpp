#include "ProcessorFixture.h"
#include "common/TestMode.h"

#include "LoudnessMeter.h"
#include "platform/Vdsp.h"
#include "plugin/OfflineRender.h"
#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <vector>

// Every factory preset is real: it loads in its build, its content arrives,
// and a held triad (noise, for the effect build) renders finite and audible,
// under the peak ceilings; an instrument preset's big chord stays under full
// scale too.
namespace vtl::test {
namespace {

// The true peak in dBTP of stereo or mono audio by band-limited
// interpolation: each channel, with silence around it, is transformed whole,
// its spectrum extended with zeros to kOversample times the length and
// transformed back, which gives the signal's ideal reconstruction at
// kOversample points per sample.
constexpr int kOversample = 4;

double referenceTruePeakDb(const juce::AudioBuffer<float>& audio)
{
    constexpr int pad = 4096; // silence before and after, so that the ends do not wrap into each other
    const int frames = audio.getNumSamples();
    int log2n = 1;
    while ((1 << log2n) < frames + 2 * pad)
        ++log2n;
    const int log2up = log2n + 2; // kOversample = 4
    const int n = 1 << log2n, up = 1 << log2up;
    static const vdsp::FftSetup setup = vdsp::createFftSetup(21);
    if (setup == nullptr || log2up > 21)
        return 1000.0;
    const size_t bins = static_cast<size_t>(up / 2 + 1);
    std::vector<float> x(static_cast<size_t>(n)), re(bins), im(bins), y(static_cast<size_t>(up));
    double peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch) {
        std::fill(x.begin(), x.end(), 0.0f);
        std::copy(audio.getReadPointer(ch), audio.getReadPointer(ch) + frames, x.begin() + pad);
        std::fill(re.begin(), re.end(), 0.0f);
        std::fill(im.begin(), im.end(), 0.0f);
        vdsp::fftRealForward(setup, x.data(), re.data(), im.data(), log2n);
        // Bin n/2 (the old Nyquist) is shared by the positive and negative
        // frequencies of the longer signal.
        re[size_t(n / 2)] *= 0.5f;
        im[size_t(n / 2)] = 0.0f;
        vdsp::fftRealInverse(setup, re.data(), im.data(), y.data(), log2up);
        for (const float v : y)
            peak = std::max(peak, double(std::fabs(v)));
    }
    // Forward (2X) then an unscaled inverse at kOversample times the length: 2n times the signal.
    peak /= 2.0 * n;
    return peak > 0.0 ? 20.0 * std::log10(peak) : -200.0;
}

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
// The highest true peak an instrument preset may reach on its big chord (dBTP).
constexpr double kChordCeiling = 0.0;

class FactoryRenderTest : public ProcessorFixture {
protected:
    // Renders the presets i of the build with i % parts == part, each
    // through a fresh processor.
    void renderCatalogue(bool fx, int part, int parts)
    {
        plugin::VantileProcessor& p = make(fx);
        const auto index = p.library().snapshot();
        std::vector<std::string> failures;
        std::vector<double> levels, chordPeaks;
        int rendered = 0;
        // The trims of these names are given, not measured: neither their
        // loudness nor their chord's peak is checked.
        const std::set<std::string> given{"Aerial Cassette", "Aerial Sky", "Gritty Swift", "Lighthouse Skip",
                                          "Zinc Runner"};
        const double target = presets::trimTarget();
        // The big chord of every preset in the full mode; otherwise of one
        // seeded preset per type, and the loudness of the others is only
        // bounded from above (their trim may be held down by the chord).
        std::vector<int> candidates;
        for (int i = part; i < index->factoryCount; i += parts)
            candidates.push_back(i);
        const std::vector<int> chordRows = test::sweepIndices(
            candidates, 0xC40D + uint64_t(part), [&](int i) { return index->entries[size_t(i)].type.toStdString(); });
        const std::set<int> withChord(chordRows.begin(), chordRows.end());
        for (int i : candidates) {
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
            // The meter's true peak and the reference's, whichever is higher.
            const double truePeak = std::max(m.levels.truePeakDb, referenceTruePeakDb(result.audio));
            ++rendered;
            // The big chord, for the instrument build.
            double chordPeak = loudness::kSilent;
            const bool chordRendered = !fx && withChord.count(i) > 0;
            if (chordRendered) {
                bool chordLoaded = false;
                const plugin::RenderResult chord = plugin::renderPresetChord(i, chordLoaded);
                const Rendered c = measure(chord.audio);
                chordPeak = referenceTruePeakDb(chord.audio);
                if (!chordLoaded || !chord.contentReady)
                    failures.push_back(name + ": chord: content did not arrive");
                else if (!c.finite)
                    failures.push_back(name + ": chord: not finite");
                else if (chordPeak > kChordCeiling && given.count(name))
                    std::printf("given trim: %s, chord true peak %.2f dBTP\n", name.c_str(), chordPeak);
                else if (chordPeak > kChordCeiling)
                    failures.push_back(name + ": chord true peak " + std::to_string(chordPeak) + " dBTP, over "
                                       + std::to_string(kChordCeiling));
                chordPeaks.push_back(chordPeak);
            }
            std::printf("%-28s %-15s %-22s peak %7.1f dB  true %7.1f dB  rms %7.1f dB  %7.1f LUFS  chord %7.1f dBTP  "
                        "x%.1f\n",
                        name.c_str(), row.type.toRawUTF8(), row.pack.toRawUTF8(), m.peakDb, truePeak, m.rmsDb, lufs,
                        chordPeak, result.realTimeFactor);
            // No preset reaches full scale on its phrase, whatever its trim.
            if (m.finite && (m.peakDb > kPeakCeiling || truePeak > kPeakCeiling))
                failures.push_back(name + ": peak " + std::to_string(m.peakDb) + " dBFS, true peak "
                                   + std::to_string(truePeak) + " dBTP, over " + std::to_string(kPeakCeiling));
            if (!fx && m.finite && lufs > loudness::kSilent + 1.0) {
                levels.push_back(lufs);
                // The committed trim levels the preset: to the target, less
                // what the +12 dB cap leaves out; quieter only where the trim
                // was limited so that a peak (of the phrase or the chord)
                // stays under its ceiling.
                const double trim = presets::factoryTrim(name);
                const double applied = std::clamp(trim, -70.0, 12.0);
                const double expected = target - (trim - applied);
                if (applied != trim)
                    std::printf("capped: %s, trim %+.2f dB, expected %.2f LUFS\n", name.c_str(), trim, expected);
                const bool limited = lufs < expected - 0.5
                    && (truePeak > kPeakCeiling - kPeakLimitedWithin || chordPeak > kChordCeiling - kPeakLimitedWithin
                        || !chordRendered);
                if (limited)
                    std::printf("peak-limited: %s, %.2f LUFS, true peak %.2f dBTP, chord %.2f dBTP\n", name.c_str(),
                                lufs, truePeak, chordPeak);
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
        if (!chordPeaks.empty())
            std::printf(
                "chord true peak: highest %.2f dBTP, %d over %.1f\n",
                *std::max_element(chordPeaks.begin(), chordPeaks.end()),
                int(std::count_if(chordPeaks.begin(), chordPeaks.end(), [](double c) { return c > kChordCeiling; })),
                kChordCeiling);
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

// Both finer true-peak readings against the signal itself: two tones under
// a smooth swell (so that the audio is band-limited and its ends silent),
// whose value the formula gives at any instant. Each reading must match the
// formula's largest value on its own grid of points (4 per sample for the
// reference, 8 for the trim tool's meter) and never read below the samples.
TEST(LoudnessMeter, OversampledPeaksMatchTheSignalBetweenSamples)
{
    struct Case {
        double f1, a1, p1, f2, a2, p2; // Hz, amplitude, phase
    };
    const Case cases[] = {
        {12000.0, 0.9, std::numbers::pi / 4.0, 0.0, 0.0, 0.0}, // crests 45 degrees off the samples
        {1000.0, 0.5, 0.3, 5000.0, 0.4, 1.1},
        {15000.0, 0.5, 0.2, 17000.0, 0.5, 2.0}, // high tones beating
        {20000.0, 0.7, 0.77, 100.0, 0.3, 0.0},
        {440.0, 1.2, 0.0, 19000.0, 0.2, 0.5}, // over full scale
    };
    // Long enough for the trim tool's meter to work in segments, with the
    // swell's crest where two of them meet.
    const int frames = 118784;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f1 << " Hz + " << c.f2 << " Hz");
        auto at = [&](double t) {
            const double swell = std::pow(std::sin(std::numbers::pi * t / frames), 2.0);
            return swell
                * (c.a1 * std::sin(2.0 * std::numbers::pi * c.f1 / 48000.0 * t + c.p1)
                   + c.a2 * std::sin(2.0 * std::numbers::pi * c.f2 / 48000.0 * t + c.p2));
        };
        juce::AudioBuffer<float> audio(2, frames);
        double samplePeak = 0.0;
        for (int i = 0; i < frames; ++i) {
            audio.setSample(0, i, float(at(i)));
            audio.setSample(1, i, float(0.5 * at(i)));
            samplePeak = std::max(samplePeak, std::fabs(double(float(at(i)))));
        }
        auto gridPeakDb = [&](int perSample) {
            double peak = 0.0;
            for (int m = 0; m < frames * perSample; ++m)
                peak = std::max(peak, std::fabs(at(double(m) / perSample)));
            return 20.0 * std::log10(peak);
        };
        const double reference = referenceTruePeakDb(audio);
        EXPECT_NEAR(reference, gridPeakDb(4), 0.01);
        EXPECT_GE(reference, 20.0 * std::log10(samplePeak) - 1e-4);
        const double tool = loudness::oversampledPeakDb(audio.getArrayOfReadPointers(), 2, frames);
        EXPECT_NEAR(tool, gridPeakDb(8), 0.01);
        EXPECT_GE(tool, 20.0 * std::log10(samplePeak) - 1e-4);
    }
    juce::AudioBuffer<float> silence(2, frames);
    silence.clear();
    EXPECT_EQ(loudness::oversampledPeakDb(silence.getArrayOfReadPointers(), 2, frames), loudness::kSilent);
    EXPECT_EQ(loudness::oversampledPeakDb(silence.getArrayOfReadPointers(), 2, 0), loudness::kSilent);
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
