#include "LoadSession.h"

#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

// An instrument preset chosen under a held chord: the chord ends (the load's
// panic fades it over 5 ms) on the settings it sounded with, and a note
// struck from the load's block edge on plays the new preset from its start.
namespace vtl::test {
namespace {

constexpr double kNoteRate = 48000.0;
constexpr int kProbeNote = 74;

struct Take {
    std::vector<float> left, right;
};

// The instrument played block by block: a five-note chord from the first
// frame unless `chord` is off, `atEdge` run before the block that starts at
// frame `edge`, and one more note struck at frame `probe` (-1: none).
Take play(plugin::VantileProcessor& p, int block, int frames, bool chord, int edge, const std::function<void()>& atEdge,
          int probe)
{
    p.setPlayConfigDetails(0, 2, kNoteRate, block);
    p.setNonRealtime(true);
    p.prepareToPlay(kNoteRate, block);
    Take t;
    juce::AudioBuffer<float> buffer(2, block);
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        if (start == edge && atEdge)
            atEdge();
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        juce::MidiBuffer midi;
        if (chord && start == 0)
            for (const int note : {48, 55, 60, 64, 67})
                midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
        if (probe >= start && probe < start + n)
            midi.addEvent(juce::MidiMessage::noteOn(1, kProbeNote, juce::uint8(100)), probe - start);
        p.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i) {
            t.left.push_back(buffer.getSample(0, i));
            t.right.push_back(buffer.getSample(1, i));
        }
    }
    return t;
}

class NoteAfterLoadTest : public ProcessorFixture {
protected:
    // Saves the default patch with `values` (id, plain value) as a user
    // preset; returns its library row.
    static int savedPreset(plugin::VantileProcessor& p, const std::string& name,
                           const std::vector<std::pair<std::string, float>>& values)
    {
        PatchFile file = p.model().currentFile();
        file.values = params().defaults();
        file.patch = PatchData::makeDefault(false);
        for (const auto& [id, v] : values)
            file.values[size_t(params().at(id))] = v;
        EXPECT_TRUE(p.model().loadFile(file, "Load", true));
        EXPECT_EQ(p.savePreset(name), juce::String());
        return p.library().indexOf(name);
    }
};

// Two presets without effects that differ in engine, filter and envelope:
// the chord after the load is, bit for bit, the chord a panic alone ends;
// the note struck at the load's block edge and 8 ms after is, bit for bit,
// the note a fresh instance of the new preset plays from the same frame.
TEST_F(NoteAfterLoadTest, TheChordEndsOnItsSettingsAndANewNotePlaysTheNewPreset)
{
    const std::vector<std::pair<std::string, float>> a = {
        {"oscA_on", 1.0f}, {"oscA_engine", 0.0f}, {"f1_cut", 900.0f}, {"env1_attack", 0.001f}};
    const std::vector<std::pair<std::string, float>> b = {
        {"oscA_on", 1.0f}, {"oscA_engine", 3.0f}, {"f1_cut", 5000.0f}, {"env1_attack", 0.02f}};
    for (const int block : {64, 512, 4096})
        for (const int after : {0, 384}) {
            SCOPED_TRACE("blocks of " + std::to_string(block) + ", note " + std::to_string(after)
                         + " frames after the load");
            const int edge = ((24000 + block - 1) / block) * block, frames = edge + 9600;
            const auto session = [&](bool load, int probe) {
                plugin::VantileProcessor& p = make(false);
                const int rowA = savedPreset(p, "Probe A", a), rowB = savedPreset(p, "Probe B", b);
                EXPECT_TRUE(p.loadPreset(rowA));
                return play(
                    p, block, frames, true, edge,
                    [&, load, rowB] {
                        if (load)
                            EXPECT_TRUE(p.loadPreset(rowB));
                        else
                            p.engine().requestPanic();
                    },
                    probe);
            };
            const Take panicAlone = session(false, -1);
            const Take loaded = session(true, -1);
            const Take probed = session(true, edge + after);
            plugin::VantileProcessor& fresh = make(false);
            ASSERT_TRUE(fresh.loadPreset(savedPreset(fresh, "Probe B", b)));
            const Take alone = play(fresh, block, frames, false, -1, {}, edge + after);

            EXPECT_EQ(loaded.left, panicAlone.left) << "the chord ends on its own settings";
            EXPECT_EQ(loaded.right, panicAlone.right);
            // The note's own sound: with it, less without it (exact but for
            // the rounding of its sum with the fading chord).
            double peak = 0.0, error = 0.0;
            for (int i = edge; i < frames; ++i) {
                const double own = double(probed.left[size_t(i)]) - double(loaded.left[size_t(i)]);
                error = std::max(error, std::abs(own - double(alone.left[size_t(i)])));
                peak = std::max(peak, double(std::abs(alone.left[size_t(i)])));
            }
            std::printf("[ note ] blocks of %d, %d frames after the load: peak %.3f, largest difference %.2g\n", block,
                        after, peak, error);
            ASSERT_GT(peak, 0.01);
            EXPECT_LE(error, 1e-6 * peak) << "the note differs from the new preset's own";
        }
}

// Factory pairs whose effect kinds and wiring differ (a dry path to the
// output that only the new preset has, effects where the old one had none):
// the held chord's 5 ms fade plays through the old preset's effects and
// wiring, bit for bit as a panic alone ends it, and nothing after the load
// steps more than either preset's own chord.
TEST_F(NoteAfterLoadTest, TheChordEndsThroughItsOwnEffectsAndWiring)
{
    struct Pair {
        const char* from;
        const char* to;
    };
    const Pair pairs[] = {{"Level Sprinkle", "Morphing Wheel"}, {"Velour Ivory", "Northern Dust"}};
    constexpr int kFade = 240; // the load's panic fade, 5 ms
    for (const Pair& pair : pairs)
        for (const int block : {64, 512, 4096}) {
            SCOPED_TRACE(std::string(pair.from) + " -> " + pair.to + ", blocks of " + std::to_string(block));
            const int edge = ((24000 + block - 1) / block) * block, frames = edge + 4800;
            const auto session = [&](const char* first, bool load) {
                plugin::VantileProcessor& p = make(false);
                EXPECT_TRUE(p.loadPreset(p.library().indexOf(first)));
                const int row = p.library().indexOf(pair.to);
                return play(
                    p, block, frames, true, edge,
                    [&p, row, load] {
                        if (load)
                            EXPECT_TRUE(p.loadPreset(row));
                        else
                            p.engine().requestPanic();
                    },
                    -1);
            };
            const Take loaded = session(pair.from, true);
            const Take panicAlone = session(pair.from, false);
            const Take newAlone = session(pair.to, false);
            const std::vector<float> fadeL(loaded.left.begin(), loaded.left.begin() + edge + kFade);
            const std::vector<float> fadeR(loaded.right.begin(), loaded.right.begin() + edge + kFade);
            EXPECT_EQ(fadeL, std::vector<float>(panicAlone.left.begin(), panicAlone.left.begin() + edge + kFade));
            EXPECT_EQ(fadeR, std::vector<float>(panicAlone.right.begin(), panicAlone.right.begin() + edge + kFade));
            const double own = std::max(largestStep(panicAlone.left, panicAlone.right, edge - 14400, edge),
                                        largestStep(newAlone.left, newAlone.right, edge - 14400, edge));
            const double step = largestStep(loaded.left, loaded.right, edge, frames);
            std::printf("[ note ] %s -> %s, blocks of %d: largest step x%.2f the presets' own\n", pair.from, pair.to,
                        block, step / own);
            EXPECT_LE(step, 1.5 * own);
        }
}

// 1/3-octave band levels (dB) of both channels of `x` less `minus` (may be
// null) in a 1,024-frame Hann window centred on the 5 ms from `at`.
std::vector<double> bandLevels(const Take& x, const Take* minus, int at)
{
    constexpr int kSize = 1024;
    std::vector<double> power(kSize / 2, 0.0);
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float>& a = ch == 0 ? x.left : x.right;
        std::vector<std::complex<double>> v(kSize);
        for (int i = 0; i < kSize; ++i) {
            const int k = at + 120 - kSize / 2 + i;
            double s = 0.0;
            if (k >= 0 && k < int(a.size()))
                s = double(a[size_t(k)])
                    - (minus != nullptr ? double((ch == 0 ? minus->left : minus->right)[size_t(k)]) : 0.0);
            v[size_t(i)] = s * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSize));
        }
        for (int i = 1, j = 0; i < kSize; ++i) {
            int bit = kSize >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(v[size_t(i)], v[size_t(j)]);
        }
        for (int len = 2; len <= kSize; len <<= 1) {
            const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / len);
            for (int i = 0; i < kSize; i += len) {
                std::complex<double> w(1.0);
                for (int j = 0; j < len / 2; ++j, w *= turn) {
                    const std::complex<double> u = v[size_t(i + j)], t = v[size_t(i + j + len / 2)] * w;
                    v[size_t(i + j)] = u + t;
                    v[size_t(i + j + len / 2)] = u - t;
                }
            }
        }
        for (int i = 0; i < kSize / 2; ++i)
            power[size_t(i)] += std::norm(v[size_t(i)]);
    }
    std::vector<double> bands;
    for (double low = 50.0; low < 20000.0; low *= std::cbrt(2.0)) {
        double e = 1e-14;
        for (int i = 0; i < kSize / 2; ++i)
            if (const double f = i * kNoteRate / kSize; f >= low && f < low * std::cbrt(2.0))
                e += power[size_t(i)];
        bands.push_back(10.0 * std::log10(e));
    }
    return bands;
}

// How far band levels lie from a reference's: the mean difference in dB
// over the bands, each taken no lower than 60 dB under the loudest of `own`.
double distance(const std::vector<double>& own, const std::vector<double>& reference)
{
    const double floor = *std::max_element(own.begin(), own.end()) - 60.0;
    double sum = 0.0;
    for (size_t k = 0; k < own.size(); ++k)
        sum += std::abs(std::max(own[k], floor) - std::max(reference[k], floor));
    return sum / double(own.size());
}

// Factory pairs: the note's own sound (with it, less without it), struck at
// the load's block edge and 8 ms after, under the held chord, in each 5 ms
// of its first 100 ms nearer to the new preset's note played alone by a
// fresh instance than to the old preset's: from its start when struck 8 ms
// after the load; struck at the load's block edge, once the slots whose kind
// changes have crossfaded (10 ms), or, when the load drops a sounding effect,
// once the new preset's effects, adopted after the dropped one's 10 ms fade,
// have echoed past the note's first 10 ms they missed.
TEST_F(NoteAfterLoadTest, ANoteAfterAFactoryLoadSoundsTheNewPreset)
{
    struct Pair {
        const char* from;
        const char* to;
        int edgeFrom; // the first 5 ms window of a note struck at the edge that must be the new preset's
    };
    const Pair pairs[] = {{"Toasted Siren", "Thistle Flare", 10}, // drops its Reverb
                          {"Silver Lancer", "Vast Wire", 2},
                          {"Opal Lantern", "Tight Chip", 2},
                          {"Walnut Fog", "Drifting Ether", 2},
                          {"Prismatic Ballad", "Cistern Thread", 2}};
    constexpr int kWindows = 20;
    for (const Pair& pair : pairs)
        for (const int block : {512, 4096}) {
            const int edge = ((24000 + block - 1) / block) * block, frames = edge + 7200;
            const auto session = [&](const char* first, const char* then, bool chord, int probe) {
                plugin::VantileProcessor& p = make(false);
                EXPECT_TRUE(p.loadPreset(p.library().indexOf(first)));
                const int row = then != nullptr ? p.library().indexOf(then) : -1;
                return play(
                    p, block, frames, chord, edge,
                    [&p, row] {
                        if (row >= 0) {
                            EXPECT_TRUE(p.loadPreset(row));
                        }
                    },
                    probe);
            };
            const Take without = session(pair.from, pair.to, true, -1);
            for (const int after : {0, 384}) {
                SCOPED_TRACE(std::string(pair.from) + " -> " + pair.to + ", blocks of " + std::to_string(block)
                             + ", note " + std::to_string(after) + " frames after the load");
                const int probe = edge + after;
                const Take with = session(pair.from, pair.to, true, probe);
                const Take oldNote = session(pair.from, nullptr, false, probe);
                const Take newNote = session(pair.to, nullptr, false, probe);
                std::string heard;
                for (int w = 0; w < kWindows; ++w) {
                    const int at = probe + 240 * w;
                    const std::vector<double> own = bandLevels(with, &without, at);
                    heard += distance(own, bandLevels(newNote, nullptr, at))
                            < distance(own, bandLevels(oldNote, nullptr, at))
                        ? 'B'
                        : 'A';
                }
                std::printf("[ note ] %s -> %s, blocks of %d, %d frames after the load: %s\n", pair.from, pair.to,
                            block, after, heard.c_str());
                const size_t from = after == 0 ? size_t(pair.edgeFrom) : 0;
                EXPECT_EQ(heard.substr(from), std::string(kWindows - from, 'B')) << "A: nearer the old preset's note";
            }
        }
}

} // namespace
} // namespace vtl::test
