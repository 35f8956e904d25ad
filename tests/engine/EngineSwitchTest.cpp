#include "EngineRig.h"
#include "HighPassStep.h"

#include "engine/SnapshotExchange.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;
using Seqs = std::vector<uint64_t>;

constexpr int kVoices = 24;
constexpr int kSwitchAt = 12288; // 0.256 s: the chord is in its sustain
constexpr int kAfter = 12288;
constexpr int kAround = 4800; // 0.1 s
constexpr double kHighPass = 5000.0;
constexpr double kRiseDb = 4.5;
constexpr double kQuietest = 0.1;

double db(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-12));
}

double peakOf(const std::vector<double>& y, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to && i < y.size(); ++i)
        p = std::max(p, std::abs(y[i]));
    return p;
}

struct Switch {
    int from, to; // engine kinds of oscillator A
    int unison;   // copies per voice (the restart budget counts copies)
};

struct Played {
    std::vector<float> out; // left output
    // The quietest 32-sample oscillator output of any voice in the blocks
    // of the 0.1 s before the switch, and in those of the 0.1 s after it.
    double quietestBefore = 1e9, quietestAround = 1e9;
};

double quietestVoice(const SynthEngine& engine)
{
    double q = 1e9;
    for (int i = 0; i < SynthEngine::kVoices; ++i)
        if (const Voice* v = engine.voice(i); v != nullptr && v->active) {
            double sum = 0.0;
            for (const float x : v->oscMono[0])
                sum += double(x) * double(x);
            q = std::min(q, std::sqrt(sum / double(Voice::kChunk)));
        }
    return q;
}

// 24 held notes on the real engines, oscillator A switched from one kind to
// another at kSwitchAt, rendered in blocks of `block` frames. The unison
// copies start at random phases: copies started in phase would sum to a
// level the chord only has at its own start.
Played playSwitch(Switch s, int block)
{
    EngineRig rig(false, InstancePool::Factories{}, block);
    rig.set("voice_count", float(kVoices));
    rig.set(oscPrefix(0) + "engine", float(s.from));
    rig.set(oscPrefix(0) + "uniVoices", float(s.unison));
    rig.set(oscPrefix(0) + "rand", 1.0f);
    rig.build();
    for (int k = 0; k < kVoices; ++k)
        rig.note(36 + 2 * k, 0.8f, 0);
    Played p;
    for (int at = 0; at < kSwitchAt + kAfter; at += block) {
        if (at == kSwitchAt) {
            EXPECT_EQ(rig.engine->activeVoiceCount(), kVoices);
            rig.set(oscPrefix(0) + "engine", float(s.to));
            rig.build();
        }
        rig.run(block);
        if (at >= kSwitchAt - kAround && at < kSwitchAt)
            p.quietestBefore = std::min(p.quietestBefore, quietestVoice(*rig.engine));
        else if (at >= kSwitchAt && at < kSwitchAt + kAround)
            p.quietestAround = std::min(p.quietestAround, quietestVoice(*rig.engine));
    }
    EXPECT_EQ(rig.engine->activeVoiceCount(), kVoices);
    p.out = std::move(rig.outL);
    return p;
}

// Around the switch the 5 kHz high-passed output stays within a few dB of
// the chord's own level (the louder of the old and the new engine's steady
// chord), and every voice goes on sounding while its new engine waits to
// start: no voice's oscillator output falls towards silence.
TEST(EngineSwitchTest, SwitchUnderAHeldChordNeitherClicksNorGoesSilent)
{
    const Switch switches[] = {{3, 0, 1}, {0, 3, 3}, {3, 5, 1}, {5, 3, 4}, {0, 5, 1}};
    for (const Switch& s : switches)
        for (const int block : {64, 512}) {
            const std::string name = std::to_string(s.from) + "_to_" + std::to_string(s.to) + "_unison_"
                + std::to_string(s.unison) + "_block_" + std::to_string(block);
            SCOPED_TRACE(name);
            const Played p = playSwitch(s, block);
            ASSERT_EQ(p.out.size(), size_t(kSwitchAt + kAfter));
            const std::vector<double> high = test::highPassed(p.out, kHighPass, EngineRig::kRate);
            const size_t at = kSwitchAt;
            const double before = peakOf(high, at - kAround, at);
            const double after = peakOf(high, at + kAfter - kAround, at + kAfter);
            const double around = peakOf(high, at, at + kAround);
            const double own = std::max(before, after);
            ASSERT_GT(own, 0.0);
            EXPECT_LE(db(around), db(own) + kRiseDb) << "own " << db(own) << " dBFS";

            ASSERT_GT(p.quietestBefore, 1e-3);
            EXPECT_GE(p.quietestAround, kQuietest * p.quietestBefore) << "before " << p.quietestBefore;

            RecordProperty("highpass_rise_db_" + name, std::to_string(db(around) - db(own)));
            RecordProperty("quietest_ratio_" + name, std::to_string(p.quietestAround / p.quietestBefore));
        }
}

// The engine driven as the processor drives it: snapshots of the rig's
// patch and values published to an exchange, and each block's snapshot
// taken from it after the engine said which it still plays from.
struct ExchangeDriver {
    ExchangeDriver(EngineRig& rig, int frames) : rig(rig), frames(frames), l(size_t(frames)), r(size_t(frames))
    {
        publish();
    }

    void publish() { x.publish(buildSnapshot(rig.patch, rig.values, false, rig.pool, rig.content)); }

    void block()
    {
        SynthEngine& e = *rig.engine;
        x.keepFrom(e.snapshotsInUseFrom());
        e.process(x.acquire(), rig.values.data(), rig.events, nullptr, nullptr, l.data(), r.data(), frames, rig.time);
        rig.events.clear();
        x.collect();
    }

    bool anyVoiceHolds() const
    {
        for (int i = 0; i < SynthEngine::kVoices; ++i)
            if (rig.engine->voice(i)->holdsEarlierEngines())
                return true;
        return false;
    }

    EngineRig& rig;
    int frames;
    SnapshotExchange x;
    std::vector<float> l, r;
};

// Driven as the processor drives it, from the snapshot exchange, the engine
// keeps the snapshot it played before a switch while any voice still sounds
// an engine of it (waiting for its restart or fading out), and lets it go
// once none does.
TEST(EngineSwitchTest, TheSnapshotBeforeASwitchLivesWhileVoicesSoundItsEngines)
{
    constexpr int kBlock = 64;
    EngineRig rig(false, InstancePool::Factories{}, kBlock);
    rig.set("voice_count", float(kVoices));
    ExchangeDriver d(rig, kBlock);
    SnapshotExchange& x = d.x;
    SynthEngine& e = *rig.engine;
    for (int k = 0; k < kVoices; ++k)
        rig.note(36 + 2 * k, 0.8f, 0);
    for (int b = 0; b < 100; ++b)
        d.block();
    ASSERT_EQ(x.retainedSequences(), Seqs{1});

    rig.set(oscPrefix(0) + "engine", 3.0f);
    d.publish();
    int holding = 0;
    bool wasHeld = true;
    for (int b = 0; b < 100; ++b) {
        d.block();
        const bool held = d.anyVoiceHolds();
        if (held) {
            ++holding;
            EXPECT_EQ(e.snapshotsInUseFrom(), 1u) << b;
            EXPECT_EQ(x.retainedSequences(), (Seqs{1, 2})) << b;
        } else {
            EXPECT_EQ(e.snapshotsInUseFrom(), 2u) << b;
            // The exchange hears of it before the next acquire.
            if (!wasHeld) {
                EXPECT_EQ(x.retainedSequences(), Seqs{2}) << b;
            }
        }
        wasHeld = held;
    }
    // 4 restarts a block in blocks 0 to 5, each fading over 4 ms (192
    // samples): the last fades end in block 7.
    EXPECT_EQ(holding, 7);
    EXPECT_EQ(x.retainedSequences(), Seqs{2});
    EXPECT_EQ(e.activeVoiceCount(), kVoices);
}

// Held notes while a host keeps changing what a snapshot holds (an
// oscillator's engine, source or switch, a noise type), a snapshot every two
// blocks: the exchange keeps only the few snapshots whose engines voices
// still sound, however many were published, and once the edits stop, or the
// notes end, the current one alone. An oscillator switched off is not
// rendered, so an engine it kept waiting for its restart was never let go.
TEST(EngineSwitchTest, EditsUnderHeldNotesKeepOnlyTheSnapshotsVoicesSound)
{
    using Edit = std::pair<std::string, float>;
    struct Case {
        const char* name;
        int voices, unison;
        std::vector<Edit> first; // before the series
        std::string param;       // the series: param set to value(i) at edit i
        float (*value)(int);
    };
    const std::string a = oscPrefix(0);
    const auto alternate = [](int i) { return float(i % 2 == 0 ? 3 : 0); };
    const auto cycle = [](int i) { return float(i % 3 == 0 ? 3 : i % 3 == 1 ? 5 : 0); };
    const auto toggle = [](int i) { return float(i % 2); };
    const auto count = [](int i) { return float(1 + i % 7); };
    const Case cases[] = {
        {"A off, then its engine switched again and again", 8, 1, {{a + "on", 0.0f}}, a + "engine", alternate},
        {"A off, its engine switched, then its source",
         8,
         1,
         {{a + "on", 0.0f}, {a + "engine", 3.0f}},
         a + "source",
         count},
        {"A off, its engine switched, then a noise type",
         8,
         1,
         {{a + "on", 0.0f}, {a + "engine", 3.0f}},
         "noise1_type",
         count},
        {"A switched off while voices wait for their restarts, then B on and off",
         kVoices,
         4,
         {{a + "engine", 3.0f}, {a + "on", 0.0f}},
         oscPrefix(1) + "on",
         toggle},
        {"A on, restarts outlasting the edits", kVoices, 4, {}, a + "engine", cycle},
    };
    constexpr int kEdits = 60, kEvery = 2, kBlock = 512, kFew = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig(false, test::scriptEngines(), kBlock);
        rig.set("voice_count", float(c.voices));
        rig.set(a + "uniVoices", float(c.unison));
        ExchangeDriver d(rig, kBlock);
        for (int k = 0; k < c.voices; ++k)
            rig.note(36 + 2 * k, 0.8f, 0);
        for (int b = 0; b < 20; ++b)
            d.block();
        const auto edit = [&](const std::string& param, float v) {
            rig.set(param, v);
            d.publish();
            for (int b = 0; b < kEvery; ++b)
                d.block();
        };
        for (const Edit& e : c.first)
            edit(e.first, e.second);
        size_t most = 0;
        for (int i = 0; i < kEdits; ++i) {
            edit(c.param, c.value(i));
            most = std::max(most, d.x.retainedCount());
        }
        EXPECT_LE(most, size_t(kFew));
        RecordProperty(std::string("most_kept ") + c.name, std::to_string(most));
        ASSERT_EQ(rig.engine->activeVoiceCount(), c.voices);

        // Edits stop: the restarts end the holds. Notes released while
        // switches keep coming: the voices end, and so do their holds.
        uint64_t last = d.x.current()->sequence;
        for (int b = 0; b < 20; ++b)
            d.block();
        EXPECT_FALSE(d.anyVoiceHolds());
        EXPECT_EQ(d.x.retainedSequences(), Seqs{last});
        for (int k = 0; k < c.voices; ++k)
            rig.note(36 + 2 * k, 0.0f, 0, false);
        for (int i = 0; i < kEdits && rig.engine->activeVoiceCount() > 0; ++i)
            edit(a + "engine", cycle(i));
        EXPECT_EQ(rig.engine->activeVoiceCount(), 0);
        last = d.x.current()->sequence;
        d.block();
        EXPECT_EQ(d.x.retainedSequences(), Seqs{last});
    }
}

} // namespace
} // namespace vtl
