#include "LoadSession.h"

#include "presets/Catalogue.h"
#include "presets/FactoryPresets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Loads through the processor while sound plays, each against the programs
// played alone on the same input: the output does not get louder than the
// louder program, does not step, goes on sounding while the input sounds,
// and a load that waits for slots to fade out reaches the graph right after
// that fade, within the block it ends in.
namespace vtl::test {
namespace {

constexpr double kRate = LoadSession::kRate;
constexpr int kFade = 480; // 10 ms

// A held triad, -20 dBFS a note.
float triad(int frame, int)
{
    const double t = double(frame) / kRate;
    float v = 0.0f;
    for (const double hz : {261.63, 329.63, 392.0})
        v += 0.1f * float(std::sin(2.0 * std::numbers::pi * hz * t));
    return v;
}

// 100 ms of 220 Hz with 5 ms ramps, then silence while the tails ring.
float burst(int frame, int)
{
    constexpr int kLength = 4800, kRamp = 240;
    if (frame >= kLength)
        return 0.0f;
    const float ramp = float(std::min({frame, kLength - frame, kRamp})) / float(kRamp);
    return 0.5f * ramp * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(frame) / kRate));
}

float sine(int frame, int)
{
    return 0.3f * float(std::sin(2.0 * std::numbers::pi * 110.0 * double(frame) / kRate));
}

// The factory presets, then programs of the test's own: a Reverb whose type
// changes, a Chorus whose type changes on a Reverb's tail, and a Splitter
// chain ("Low / High", a Delay on the low band and a Reverb on the high band).
std::vector<FactoryPreset> catalogue()
{
    std::vector<FactoryPreset> list = factoryPresets();
    const auto add = [&](const std::string& name, std::function<PatchFile()> build) {
        FactoryPreset p;
        p.name = name;
        p.pack = "Tests";
        p.author = "Tests";
        p.type = "Test";
        p.fx = true;
        p.build = std::move(build);
        list.push_back(std::move(p));
    };
    using fx::Kind;
    for (const int type : {0, 2})
        add("Reverb " + std::to_string(type), [type] {
            return presets::buildFxChain("Reverb", "Test", {{Kind::Reverb, type, {{2, 80.0f}, {4, 50.0f}}}});
        });
    for (const int type : {0, 1})
        add("Chorus " + std::to_string(type), [type] {
            return presets::buildFxChain(
                "Chorus", "Test", {{Kind::Reverb, 0, {{2, 80.0f}, {4, 50.0f}}}, {Kind::Chorus, type, {{5, 3.0f}}}});
        });
    add("Split Chain", [] {
        PatchFile f = presets::buildFxChain("Split Chain", "Test",
                                            {{Kind::Splitter, 0, {}}, {Kind::Delay, 0, {}}, {Kind::Reverb, 2, {}}});
        f.patch.fx[0].bands = {{1}, {2}};
        return f;
    });
    return list;
}

struct Load {
    const char* name;
    std::vector<const char*> programs; // the first, then each loaded in turn
    float (*input)(int, int);
    std::vector<int> blocks;
    int at;                // the first load, in frames
    int then = 0;          // frames from one load to the next
    bool cutTails = false; // the load fades the output out first
    bool waits = false;    // the load waits for slots to fade out first
    double stepLimit = 0;  // times the programs' own largest step; 0: not checked
};

class LoadTransitionTest : public ProcessorFixture {
protected:
    // `programs[0]` played over the input, the others loaded at `at`,
    // `then` frames apart; the sequence of the last load in `last`.
    std::unique_ptr<LoadSession> render(const Load& l, int block, const std::vector<const char*>& programs, int frames,
                                        uint64_t* last = nullptr)
    {
        auto made = std::make_unique<plugin::VantileProcessor>(true, &catalogue);
        EXPECT_TRUE(made->loadPreset(made->library().indexOf(programs[0]))) << programs[0];
        auto s = std::make_unique<LoadSession>(std::move(made), block, l.input);
        for (size_t k = 1; k < programs.size(); ++k) {
            s->play(l.at + int(k - 1) * l.then - s->at());
            EXPECT_TRUE(s->processor().loadPreset(s->processor().library().indexOf(programs[k]))) << programs[k];
        }
        if (last != nullptr)
            *last = currentSequence(s->processor().model());
        s->play(frames - s->at());
        return s;
    }
};

TEST_F(LoadTransitionTest, ALoadNeitherBurstsNorStepsNorWaitsLonger)
{
    const std::vector<Load> loads = {
        // Slot 2's Compress leaves as the Distortion gives way to a Reverb.
        {"a slot leaves", {"Grit Bus", "Glass Cathedral"}, triad, {32, 512, 4096}, 48000, 0, false, true, 0.0},
        {"a Splitter leaves", {"Split Chain", "Cassette Dream"}, triad, {32, 512, 4096}, 48000, 0, false, true, 1.5},
        {"Reverb type", {"Reverb 2", "Reverb 0"}, burst, {32, 512, 4096}, 24000, 0, false, true, 1.5},
        {"Reverb type, cut tails", {"Reverb 2", "Reverb 0"}, burst, {32, 512, 4096}, 24000, 0, true, true, 1.5},
        {"Chorus type", {"Chorus 0", "Chorus 1"}, burst, {32, 512, 4096}, 24000, 0, false, true, 1.5},
        {"Chorus type, cut tails", {"Chorus 0", "Chorus 1"}, burst, {32, 512, 4096}, 24000, 0, true, true, 1.5},
    };
    constexpr int kSpan = 14400; // 300 ms
    for (const Load& l : loads)
        for (const int block : l.blocks) {
            SCOPED_TRACE(std::string(l.name) + ", blocks of " + std::to_string(block));
            settings().cutTails = l.cutTails;
            const int at = l.at, frames = at + kSpan + 4096;
            uint64_t sequence = 0;
            const auto s = render(l, block, l.programs, frames, &sequence);
            std::vector<std::unique_ptr<LoadSession>> alone;
            for (const char* program : l.programs)
                alone.push_back(render(l, block, {program}, frames));

            // The graph takes the load right after a 10 ms fade (blocks are
            // aligned to the load): in the block that fade ends in.
            const int adopted = s->adoptedAt(sequence) - at;
            EXPECT_EQ(adopted, l.waits ? kFade / block * block : 0);
            const int from = at, to = at + 3 * kFade; // the change and its fades

            // What the programs make on their own: the loudest 10 ms within
            // 0.3 s, the largest step and the 5 kHz high-passed peak over the
            // change and the 55 ms before it.
            double loudest = 0.0, own = 0.0, ownHigh = s->highPeak(from - 2640, from);
            for (const auto& a : alone) {
                loudest = std::max(loudest, a->loudestWindow(at - kSpan, at + kSpan));
                own = std::max(own, a->largestStep(from - 2640, to));
                ownHigh = std::max(ownHigh, a->highPeak(from - 2640, to));
            }
            const double louder = 20.0 * std::log10(s->loudestWindow(at, at + kSpan) / loudest);
            const double step = s->largestStep(from, to);
            const double high = s->highPeak(from, to);
            const bool sounds = l.input != burst; // else the input has ended and a tail rings
            const int zeros = s->zerosIn(from, sounds ? to : from + 240);
            std::printf("[ load ] %-22s %4d: loudest 10 ms %+.2f dB over the programs alone; step x%.2f of their own; "
                        "5 kHz high-passed %+.1f dB over their own; %d exact zeros; adopted %+d\n",
                        l.name, block, louder, step / own, 20.0 * std::log10(high / ownHigh), zeros, adopted);
            EXPECT_LE(louder, 1.0);
            if (sounds) {
                EXPECT_LE(high, 2.0 * ownHigh);
            }
            EXPECT_EQ(zeros, 0);
            if (l.stepLimit > 0.0) {
                EXPECT_LE(step, l.stepLimit * own);
            }
            // With "cut tails" the tail has ended 10 ms after the load, where the new patch comes in.
            if (l.cutTails) {
                EXPECT_LT(s->rms(at + kFade, at + 2 * kFade), 1e-6);
            }
        }
}

// "Space Echo", "Glass Cathedral" chosen over it, then "Phase Drift" while
// the first change still fades (0 to 12 ms after it), on a sine at blocks of
// 64: every step stays within twice the sine's own.
TEST_F(LoadTransitionTest, ASecondChangeWhileTheFirstFadesDoesNotClick)
{
    for (const int then : {0, 128, 256, 384, 512, 576}) {
        SCOPED_TRACE(std::to_string(then) + " frames after the first change");
        const Load l{"", {"Space Echo", "Glass Cathedral", "Phase Drift"}, sine, {64}, 24000, then};
        const int at = l.at, frames = at + 9600;
        const auto s = render(l, 64, l.programs, frames);
        // The sine's own largest step.
        double own = 0.0;
        for (int i = 1; i < frames; ++i)
            own = std::max(own, double(std::abs(sine(i, 0) - sine(i - 1, 0))));
        const double step = s->largestStep(at, frames);
        std::printf("[ twice ] second change %+4d frames after the first: step %.4f, x%.2f of the sine's own; %d exact "
                    "zeros\n",
                    then, step, step / own, s->zerosIn(at, frames));
        EXPECT_LE(step, 2.0 * own);
        EXPECT_EQ(s->zerosIn(at, frames), 0);
    }
}

} // namespace
} // namespace vtl::test
