#include "LoadSession.h"

#include "core/Rng.h"
#include "engine/PatchSnapshot.h"
#include "flow/DiceSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// A preset, program, dice roll or undo that replaces the patch while sound
// rings, through the processor as a host plays it: the effects the new patch
// shares with the old play on, and the output moves on without a step (the
// 5 kHz high-passed output of the 8 ms after the change within 6 dB of the
// 55 ms before) and without an exact zero while there is sound to play.
namespace vtl::test {
namespace {

constexpr double kHitRate = 48000.0;
constexpr int kBlockFrames = 512;
constexpr int kAfter = 384;   // 8 ms
constexpr int kBefore = 2640; // 55 ms
constexpr int kNoZeros = 960; // 20 ms

// The effect build's input: a held triad with a short hit every 100 ms over
// the first second, so the delays and reverbs ring while the triad goes on.
float triadAndHits(int frame, int channel)
{
    static const std::vector<float> noise = [] {
        Rng rng(9);
        std::vector<float> n(2 * 4800);
        for (float& v : n)
            v = rng.bipolar();
        return n;
    }();
    const double t = double(frame) / kHitRate;
    float v = 0.0f;
    for (const double hz : {261.63, 329.63, 392.0})
        v += 0.08f * float(std::sin(2.0 * std::numbers::pi * hz * t));
    if (frame < 48000)
        v += 0.3f * std::exp(-float(frame % 4800) / 144.0f) * noise[size_t(2 * (frame % 4800) + channel)];
    return v;
}

// A processor played block by block from its first frame: the effect build
// over triadAndHits, the instrument build holding a five-note chord.
class Session : public LoadSession {
public:
    explicit Session(plugin::VantileProcessor& p)
        : LoadSession(p, kBlockFrames, triadAndHits, {48, 55, 60, 64, 67}), p_(p)
    {
    }

    // The effect instances of the newest snapshot.
    std::array<const fx::Effect*, kNumFxSlots> instances() const
    {
        std::array<const fx::Effect*, kNumFxSlots> out{};
        if (const PatchSnapshot* s = p_.model().exchange().current())
            for (size_t k = 0; k < out.size(); ++k)
                out[k] = s->effects[k].get();
        return out;
    }

    // Checks the change made at frame `at` after the frames since played.
    void expectNoStep(int at, const std::string& what) const
    {
        const double after = highPeak(at, at + kAfter), before = highPeak(at - kBefore, at);
        std::printf("[ change ] %s: high-passed peak %+.1f dB over the 55 ms before, %d exact zeros\n", what.c_str(),
                    20.0 * std::log10(after / before), zerosIn(at, at + kNoZeros));
        EXPECT_LE(after, 2.0 * before) << "high-passed peak " << after << " after the change, " << before << " before";
        EXPECT_EQ(zerosIn(at, at + kNoZeros), 0);
    }

private:
    plugin::VantileProcessor& p_;
};

class LoadWhileRingingTest : public ProcessorFixture {
protected:
    static int row(plugin::VantileProcessor& p, const char* name)
    {
        const int r = p.library().indexOf(name);
        EXPECT_GE(r, 0) << name;
        return r;
    }
};

// Every effect program chosen again while it rings, and "Space Echo"
// followed by "Cassette Dream" (every slot changes kind or fills); the
// instrument's "Spiral Abyss" again and followed by "Meadow Damper" under a
// held chord.
TEST_F(LoadWhileRingingTest, ALoadMovesOnWithoutAStep)
{
    std::vector<std::pair<std::string, std::string>> effect;
    {
        plugin::VantileProcessor& p = make(true);
        for (int r = 0; r < p.library().factoryCount; ++r) {
            const std::string name = p.library().entries[size_t(r)].name.toStdString();
            effect.push_back({name, name});
        }
    }
    effect.push_back({"Space Echo", "Cassette Dream"});
    const std::vector<std::pair<std::string, std::string>> instrument = {{"Spiral Abyss", "Spiral Abyss"},
                                                                         {"Spiral Abyss", "Meadow Damper"}};
    for (const bool fx : {true, false})
        for (const auto& [from, to] : fx ? effect : instrument) {
            SCOPED_TRACE(from + " -> " + to);
            plugin::VantileProcessor& p = make(fx);
            ASSERT_TRUE(p.loadPreset(row(p, from.c_str())));
            Session s(p);
            s.play(62464); // 300 ms after the last hit
            const auto before = s.instances();
            const int at = s.at();
            ASSERT_TRUE(p.loadPreset(row(p, to.c_str())));
            if (from == to) {
                EXPECT_EQ(s.instances(), before) << "the same kinds keep their instances";
            }
            s.play(9728);
            s.expectNoStep(at, from + " -> " + to);
        }
}

// "Space Echo" chosen again after a burst keeps its tail without "cut
// tails" (the first ms after the choice within 6 dB of the last before, and
// on as without the choice), and with it fades out over 10 ms.
TEST_F(LoadWhileRingingTest, CutTailsDecidesWhetherAChosenProgramsTailRingsOn)
{
    constexpr int kAt = 49152; // 20 ms after the last hit
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut tails" : "tails ring on");
        settings().cutTails = cut;
        plugin::VantileProcessor& alone = make(true);
        ASSERT_TRUE(alone.loadPreset(row(alone, "Space Echo")));
        Session reference(alone);
        reference.play(kAt + 4096);
        plugin::VantileProcessor& p = make(true);
        ASSERT_TRUE(p.loadPreset(row(p, "Space Echo")));
        Session s(p);
        s.play(kAt);
        ASSERT_TRUE(p.loadPreset(row(p, "Space Echo")));
        s.play(4096);
        const double before = s.rms(kAt - 48, kAt);
        ASSERT_GT(before, 1e-3);
        EXPECT_NEAR(20.0 * std::log10(s.rms(kAt, kAt + 48) / before), 0.0, 6.0);
        // The output against the program played on without the choice.
        const auto share = [&](int from) {
            return s.rms(kAt + from, kAt + from + 48) / reference.rms(kAt + from, kAt + from + 48);
        };
        if (cut) {
            EXPECT_NEAR(share(216), 0.5, 0.15) << "halfway down halfway through";
            EXPECT_LT(share(432), 0.15) << "faded by the end of the 10 ms";
        } else {
            EXPECT_NEAR(share(432), 1.0, 1e-6);
            EXPECT_NEAR(share(2048), 1.0, 1e-6);
        }
    }
}

// A dice roll of the LFOs alone and its undo keep every effect instance in
// place and glide in as edits do, without a step: in the instrument the roll
// also halves a unison for the CPU cap under the held chord.
TEST_F(LoadWhileRingingTest, ADiceRollAndItsUndoKeepTheEffects)
{
    for (const bool fx : {true, false}) {
        SCOPED_TRACE(fx ? "effect build" : "instrument");
        plugin::VantileProcessor& p = make(fx);
        ASSERT_TRUE(p.loadPreset(row(p, fx ? "Space Echo" : "Spiral Abyss")));
        Session s(p);
        s.play(62464);
        const auto instances = s.instances();
        ASSERT_NE(std::count(instances.begin(), instances.end(), nullptr), kNumFxSlots);

        flow::DiceSettings lfos;
        lfos.only = 1u << int(flow::DicePart::Lfos);
        for (const bool undo : {false, true}) {
            SCOPED_TRACE(undo ? "undo" : "roll");
            const int at = s.at();
            if (undo)
                p.model().undo();
            else
                (void)p.model().rollDice(lfos, 77);
            EXPECT_EQ(s.instances(), instances);
            s.play(9728);
            s.expectNoStep(at, std::string(fx ? "Space Echo" : "Spiral Abyss") + (undo ? ", undo" : ", dice roll"));
            EXPECT_EQ(s.zerosIn(at, at + kNoZeros), 0);
        }
    }
}

} // namespace
} // namespace vtl::test
