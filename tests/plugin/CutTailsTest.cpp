#include "EffectCards.h"
#include "ProcessorFixture.h"

#include "core/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

// With "cut tails" on, a program chosen while the effect build's input
// sounds fades the output out over 10 ms, cuts every effect and brings the
// input back over the next 10 ms, the dynamics meeting it as they do when
// they take over a sounding input: no step, and nothing louder than the
// sound before or the program playing on.
namespace vtl::test {
namespace {

constexpr double kCutRate = 48000.0;
constexpr int kWindow = 480; // 10 ms

using Signal = std::function<float(int frame, int channel)>;

float triad(int frame, int /*channel*/)
{
    const double t = double(frame) / kCutRate;
    float v = 0.0f;
    for (const double hz : {261.63, 329.63, 392.0})
        v += 0.1f * float(std::sin(2.0 * std::numbers::pi * hz * t));
    return v;
}

float loudNoise(int frame, int channel)
{
    static const std::vector<float> noise = [] {
        Rng rng(31);
        std::vector<float> n(2 * 48000);
        for (float& v : n)
            v = 0.9f * rng.bipolar();
        return n;
    }();
    return noise[size_t(2 * (frame % 48000) + channel)];
}

float sine(int frame, int /*channel*/)
{
    return 0.5f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(frame) / kCutRate));
}

// The effect build played block by block over a signal; `choose` (when
// set) runs at the block edge at frame `at`.
std::vector<float> play(plugin::VantileProcessor& p, const Signal& signal, int block, int frames, int at = -1,
                        const std::function<void()>& choose = {})
{
    p.setPlayConfigDetails(2, 2, kCutRate, block);
    p.setNonRealtime(true);
    p.prepareToPlay(kCutRate, block);
    std::vector<float> out; // interleaved
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        if (start == at && choose)
            choose();
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, signal(start + i, ch));
        p.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back(buffer.getSample(ch, i));
    }
    return out;
}

double rms(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = 2 * from; i < 2 * to; ++i)
        sum += double(x[size_t(i)]) * x[size_t(i)];
    return std::sqrt(sum / double(2 * std::max(to - from, 1)));
}

// The loudest 10 ms RMS over [from, to), windows every 1 ms.
double loudest(const std::vector<float>& x, int from, int to)
{
    double top = 0.0;
    for (int w = from; w + kWindow <= to; w += 48)
        top = std::max(top, rms(x, w, w + kWindow));
    return top;
}

// The 5 kHz high-passed (second-order Butterworth) peak over [from, to).
double highPeak(const std::vector<float>& x, int from, int to)
{
    const double w = 2.0 * std::numbers::pi * 5000.0 / kCutRate;
    const double alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1.0 + alpha;
    const double b0 = 0.5 * (1.0 + c) / a0, b1 = -(1.0 + c) / a0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    double peak = 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int i = 0; i < to; ++i) {
            const double v = x[size_t(2 * i + ch)];
            const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            if (i >= from)
                peak = std::max(peak, std::abs(y));
        }
    }
    return peak;
}

double db(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

class CutTailsTest : public ProcessorFixture {
protected:
    CutTailsTest() { settings().cutTails = true; }

    bool choose(plugin::VantileProcessor& p, const std::string& name)
    {
        const int row = p.library().indexOf(name);
        return row >= 0 && p.loadPreset(row);
    }
};

// Every effect program chosen onto itself over a held triad ("Grit Bus" and
// "Init FX" at blocks of 64, 512 and 4,096 frames, the others at 512): the
// loudest 10 ms after the choice at most 1 dB over the loudest the program
// alone makes over the triad (its first 100 ms aside), the 5 kHz
// high-passed peak at most 6 dB over the program's own.
TEST_F(CutTailsTest, AProgramChosenAgainOverAHeldTriadReturnsWithoutAStep)
{
    std::vector<std::pair<std::string, int>> cases;
    {
        plugin::VantileProcessor& p = make(true);
        for (int r = 0; r < p.library().factoryCount; ++r) {
            const std::string name = p.library().entries[size_t(r)].name.toStdString();
            for (const int block : {64, 512, 4096})
                if (block == 512 || name == "Grit Bus" || name == "Init FX")
                    cases.push_back({name, block});
        }
    }
    for (const auto& [name, block] : cases) {
        SCOPED_TRACE(name + ", blocks of " + std::to_string(block));
        const int at = 12 * 4096, frames = at + 14400;
        plugin::VantileProcessor& alone = make(true);
        ASSERT_TRUE(choose(alone, name));
        const std::vector<float> reference = play(alone, triad, block, frames);
        plugin::VantileProcessor& p = make(true);
        ASSERT_TRUE(choose(p, name));
        const std::vector<float> out = play(p, triad, block, frames, at, [&] { ASSERT_TRUE(choose(p, name)); });
        const double over = db(loudest(out, at, frames) / loudest(reference, 4800, frames));
        const double high = db(highPeak(out, at, frames) / highPeak(reference, 4800, frames));
        std::printf("[ cut tails ] %s chosen again, blocks of %d: loudest 10 ms %+.1f dB, 5 kHz high-passed peak "
                    "%+.1f dB over the program alone\n",
                    name.c_str(), block, over, high);
        EXPECT_LE(over, 1.0);
        EXPECT_LE(high, 6.0);
    }
}

// Every dynamics card (saved as a preset) and "Grit Bus" chosen again over
// loud noise and over a sine: no 10 ms in the 300 ms after the choice more
// than 1 dB over the louder of the loudest 10 ms of the 300 ms before and
// of the steady state after.
TEST_F(CutTailsTest, ADynamicsCardChosenAgainTakesOverTheSoundingInput)
{
    const std::pair<const char*, Signal> signals[] = {{"loud noise", loudNoise}, {"sine", sine}};
    for (const EffectCard& card : dynamicsCards())
        for (const auto& [signalName, signal] : signals) {
            SCOPED_TRACE(card.name + " over " + signalName);
            plugin::VantileProcessor& p = make(true);
            ASSERT_TRUE(card.load(p));
            ASSERT_EQ(p.savePreset("Chosen card"), juce::String());
            const int row = p.library().indexOf("Chosen card");
            ASSERT_GE(row, 0);
            ASSERT_TRUE(p.loadPreset(row));
            const int at = 32 * 512, frames = at + 28800;
            const std::vector<float> out = play(p, signal, 512, frames, at, [&] { ASSERT_TRUE(p.loadPreset(row)); });
            const double before = loudest(out, at - 14400, at), steady = loudest(out, at + 14400, frames);
            const double over = db(loudest(out, at, at + 14400) / std::max(before, steady));
            std::printf("[ cut tails ] %-34s over %-10s: loudest 10 ms %+.1f dB over the louder of before and steady\n",
                        card.name.c_str(), signalName, over);
            EXPECT_LE(over, 1.0);
        }
}

} // namespace
} // namespace vtl::test
