/*
 * Drives the arpeggiator with timed key events and compares the notes it emits with worked-out
 * sample times, pitches, velocities and lengths. Most tests go through ArpRig, which queues
 * inputs, cuts time into chunks, calls process for each chunk and stores the output with absolute
 * times for its query helpers. Parameters, patterns and transport are set on the rig before run,
 * because process receives them anew with each chunk. Expected random draws come from the
 * arp_draws.txt fixture. Where a test keeps the rig's default rate, a step lasts 6000 samples: a
 * sixteenth at 120 bpm and 48 kHz.
 */
#include "flow/Arp.h"
#include "FlowFixture.h"
#include "FlowTestUtil.h"
#include "common/AllocationCounter.h"
#include "core/Rng.h"
#include "flow/FlowParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using vtl::EventList;
using vtl::HostTime;
using vtl::NoteEvent;
using vtl::flow::Arp;
using vtl::flow::ArpData;
using vtl::flow::ArpStep;

namespace {

// Looks rates up by name, so the tests don't depend on the order of the rate list. A name that
// isn't in the list gives the list's size, one past the last valid index.
int rateIndex(const std::string& name)
{
    const auto& names = vtl::flow::noteRateNames();
    return int(std::find(names.begin(), names.end(), name) - names.begin());
}

using vtl::test::Timed;

// Feeds timed note events to one Arp chunk by chunk and collects its output
// with absolute sample times. The host position follows the frames run.
struct ArpRig {
    Arp arp;
    ArpData data;
    // Live parameter values, indexed by Arp::On, Arp::Rate and so on. A change made between two
    // runs reaches the Arp with the next chunk.
    std::array<float, Arp::kParams> v{};
    HostTime time;
    // Absolute time of the next frame to run. It carries over between calls of run; setting it
    // back to 0 makes the queued inputs due again.
    int64_t clock = 0;
    // Inputs stay in the list after they have been fed. The time window in run picks the ones that
    // are due.
    std::vector<Timed> inputs;
    std::vector<Timed> out;

    ArpRig()
    {
        // Starts from the card's default knobs and overrides only the switch and the rate, so an
        // expected value below may rest on a default that the test doesn't name.
        const auto& d = vtl::flow::flowDefaults(vtl::flow::Card::Arp);
        std::copy(d.begin(), d.end(), v.begin());
        v[Arp::On] = 1.0f;
        v[Arp::Rate] = float(rateIndex("1/16"));
        arp.prepare(48000.0);
    }

    void key(int64_t t, int note, float vel = 0.8f, int channel = 0)
    {
        NoteEvent e;
        e.kind = NoteEvent::NoteOn;
        e.note = uint8_t(note);
        e.channel = uint8_t(channel);
        e.value = vel;
        // A fixed id below 16384 marks a played note: arpOns skips it, and the mix test uses it to
        // find notes that were passed through.
        e.noteId = 7;
        inputs.push_back({t, e});
    }
    void release(int64_t t, int note, int channel = 0)
    {
        NoteEvent e;
        e.kind = NoteEvent::NoteOff;
        e.note = uint8_t(note);
        e.channel = uint8_t(channel);
        e.noteId = 7;
        inputs.push_back({t, e});
    }

    // Feeds the half-open window [clock, clock + n) in each pass, so an input on a chunk border is
    // delivered once, at offset 0 of the later chunk. The last chunk is shortened to end exactly
    // at clock + frames; a step due at that very frame belongs to the next run, which is why many
    // tests add one frame.
    void run(int64_t frames, int chunk = 512)
    {
        // Stability matters: keys queued for the same time must arrive in the order of the calls,
        // which the press order case depends on.
        std::stable_sort(inputs.begin(), inputs.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
        const int64_t end = clock + frames;
        while (clock < end) {
            const int n = int(std::min<int64_t>(chunk, end - clock));
            EventList in;
            for (const Timed& t : inputs)
                if (t.time >= clock && t.time < clock + n) {
                    NoteEvent e = t.e;
                    e.sampleOffset = int(t.time - clock);
                    in.push(e);
                }
            EventList o;
            arp.process(v.data(), data, in, o, n, time);
            for (const NoteEvent& e : o)
                out.push_back({clock + e.sampleOffset, e});
            clock += n;
            // Position counts quarter notes. At 120 bpm and 48 kHz, 24000 frames advance it by
            // 1.0.
            if (time.playing)
                time.position += double(n) * time.tempo / (60.0 * time.sampleRate);
        }
    }

    // Arp note-ons (their ids lie in the Arp's range).
    std::vector<Timed> arpOns() const
    {
        std::vector<Timed> r;
        for (const Timed& t : out)
            if (t.e.kind == NoteEvent::NoteOn && t.e.noteId >= 16384)
                r.push_back(t);
        return r;
    }
    std::vector<int64_t> onTimes() const
    {
        std::vector<int64_t> r;
        for (const Timed& t : arpOns())
            r.push_back(t.time);
        return r;
    }
    std::vector<int> onNotes() const
    {
        std::vector<int> r;
        for (const Timed& t : arpOns())
            r.push_back(t.e.note);
        return r;
    }
    // Time of the first note-off with this id, or -1 if the note hasn't ended yet.
    int64_t offTime(int16_t id) const
    {
        for (const Timed& t : out)
            if (t.e.kind == NoteEvent::NoteOff && t.e.noteId == id)
                return t.time;
        return -1;
    }
    void pattern(int slot, const std::vector<ArpStep>& steps) { data.slots[size_t(slot)].steps = steps; }
};

// A step that plays plainly. Its values have to be set here because a default step is all zeros:
// switched off and with chance 0.
ArpStep plainStep()
{
    ArpStep s;
    s.gate = 0.5f;
    s.vel = 0.8f;
    s.chance = 1.0f;
    s.on = true;
    return s;
}

// Fields 0 and 1 of a line are skipped by the tests that use it; the data starts at field 2.
std::vector<std::string> arpLine(const std::string& kind, const std::string& key)
{
    return vtl::test::fixtureLine("arp_draws.txt", kind, key);
}

// strtod also reads hexadecimal floats, which carry the exact bits, so draws can be compared with
// EXPECT_EQ instead of a tolerance.
float hexFloat(const std::string& s)
{
    return float(std::strtod(s.c_str(), nullptr));
}

// With the host stopped, the first step falls on the key itself and later steps count from there.
// No pattern is set, so the empty slot plays with a half-step gate. The triplet part starts at 100
// and uses chunks of 1000, so steps such as 4100 fall inside a chunk.
TEST(ArpClock, FreeAndTripletStepsAt120Bpm)
{
    ArpRig a;
    a.key(0, 60);
    a.run(13000);
    EXPECT_EQ(a.onTimes(), (std::vector<int64_t>{0, 6000, 12000}));
    EXPECT_EQ(a.offTime(a.arpOns()[0].e.noteId), 3000); // gate 0.5 of a step

    ArpRig t;
    t.v[Arp::Rate] = float(rateIndex("1/16T"));
    t.key(100, 60);
    t.run(13000, 1000);
    EXPECT_DOUBLE_EQ(t.arp.samplesPerStep(), 4000.0);
    EXPECT_EQ(t.onTimes(), (std::vector<int64_t>{100, 4100, 8100, 12100}));
}

// While the host plays, steps lie on multiples of 0.25 quarters. From 3.9 the next one is 4.0, and
// 0.1 quarters are 2400 samples; 4.0 and 3.75 are on the grid already, so the first note comes at
// once.
TEST(ArpClock, SyncedClockWaitsForTheHostGrid)
{
    for (const auto& [position, first] : std::vector<std::pair<double, int64_t>>{{3.9, 2400}, {4.0, 0}, {3.75, 0}}) {
        ArpRig a;
        a.time.playing = true;
        a.time.position = position;
        a.key(0, 60);
        a.run(9000, 256);
        ASSERT_FALSE(a.onTimes().empty()) << position;
        EXPECT_EQ(a.onTimes()[0], first) << position;
        EXPECT_EQ(a.onTimes()[1], first + 6000) << position;
    }
}

TEST(ArpClock, TransportStartEndsNotesAndRestartsOnTheGrid)
{
    ArpRig a;
    a.key(0, 60);
    // 7168 is 14 chunks of 512, so the transport starts on a chunk border while the second note
    // still sounds.
    a.run(7168); // step at 6000 sounds until 9000
    const int16_t sounding = a.arpOns().back().e.noteId;
    a.time.playing = true;
    a.time.position = 10.1;
    const int64_t start = a.clock;
    a.run(10240, 512);
    EXPECT_EQ(a.offTime(sounding), start); // offset 0 of the first playing chunk
    std::vector<int64_t> after;
    for (int64_t t : a.onTimes())
        if (t >= start)
            after.push_back(t);
    ASSERT_GE(after.size(), 2u);
    // The distance is 0.15 quarters of 24000 samples, which gives 3600. The free clock would have
    // stepped at 12000, so the old grid is dropped.
    EXPECT_EQ(after[0], start + 3600); // 10.1 -> 10.25 quarters
    EXPECT_EQ(after[1], start + 9600);
}

// Each case presses its keys at frame 0 and lists the walk until it has wrapped or turned. Up-down
// doesn't repeat its end notes. In the press order case the second 67 adds no entry: the cycle is
// 67, 60, 64, and then 67 again.
TEST(ArpWalk, DirectionsOctavesAndOrder)
{
    struct Case {
        const char* name;
        int direction;
        int octaves;
        bool sorted;
        std::vector<int> keys;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"up 2 octaves", 0, 2, true, {64, 60, 67}, {60, 64, 67, 72, 76, 79, 60}},
        {"down", 1, 2, true, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79}},
        {"up-down", 2, 1, true, {60, 64, 67}, {60, 64, 67, 64, 60, 64}},
        {"up-down one note", 2, 1, true, {62}, {62, 62, 62}},
        {"press order", 0, 1, false, {67, 60, 64, 67}, {67, 60, 64, 67, 60}},
    };
    for (const Case& c : cases) {
        ArpRig a;
        a.v[Arp::Direction] = float(c.direction);
        a.v[Arp::Octaves] = float(c.octaves);
        a.v[Arp::Sorted] = c.sorted ? 1.0f : 0.0f;
        for (int k : c.keys)
            a.key(0, k);
        // One frame past the last expected step: 7 notes need 6 * 6000 + 1 frames, and no eighth
        // note can slip in.
        a.run(int64_t(c.expected.size() - 1) * 6000 + 1);
        EXPECT_EQ(a.onNotes(), c.expected) << c.name;
    }
}

// The table fits 8 semitones per unit of pitch at full range: 3.0 gives 24, and 1.5 at range 50
// gives 6. Full quantise then moves the result to the nearest held key: 0.5 leads to 64, which is
// 3 from 67 and 4 from 60, so 67 wins. At 66, midway between 60 and 72, the lower key wins.
TEST(ArpPitch, OffsetsAndQuantise)
{
    struct Case {
        float pitch;
        float range;
        float quant;
        std::vector<int> keys;
        int expected;
    };
    const std::vector<Case> cases = {
        {3.0f, 100.0f, 0.0f, {60}, 84},       {1.5f, 50.0f, 0.0f, {60}, 66},
        {-3.0f, 100.0f, 0.0f, {60}, 36},      {0.25f, 100.0f, 100.0f, {60, 67}, 60},
        {0.5f, 100.0f, 100.0f, {60, 67}, 67}, {0.75f, 100.0f, 100.0f, {60, 72}, 60},
        {0.75f, 100.0f, 0.0f, {60, 72}, 66},
    };
    for (const Case& c : cases) {
        ArpRig a;
        ArpStep s = plainStep();
        s.pitch = c.pitch;
        a.pattern(0, {s});
        a.v[Arp::PitchRange] = c.range;
        a.v[Arp::PitchQuant] = c.quant;
        for (int k : c.keys)
            a.key(0, k);
        a.run(10);
        ASSERT_EQ(a.onNotes().size(), 1u);
        EXPECT_EQ(a.onNotes()[0], c.expected) << c.pitch << " " << c.range << " " << c.quant;
    }
}

TEST(ArpNotes, RollPositionsAndDecay)
{
    // Without a curve three hits split the step evenly. With the full curve the gaps between four
    // hits shrink by 750 each: 2625, 1875, 1125, and 375 left to the end of the step.
    for (const auto& [count, curve, expected] : std::vector<std::tuple<int, float, std::vector<int64_t>>>{
             {3, 0.0f, {0, 2000, 4000}}, {4, 100.0f, {0, 2625, 4500, 5625}}}) {
        ArpRig a;
        ArpStep s = plainStep();
        s.roll = float(count);
        a.pattern(0, {s});
        a.v[Arp::RollCurve] = curve;
        a.v[Arp::RollDecay] = 30.0f;
        a.key(0, 60);
        // Stops one frame before the next step, so the list holds the hits of one step only. The
        // latest note-off, at 5625 + 187, still falls inside.
        a.run(5999);
        EXPECT_EQ(a.onTimes(), expected);
        const auto ons = a.arpOns();
        ASSERT_EQ(ons.size(), expected.size());
        for (size_t i = 0; i < ons.size(); ++i) {
            // A decay of 30 scales each hit by 0.79 against the one before it: 0.8, 0.632, 0.499.
            EXPECT_NEAR(ons[i].e.value, 0.8 * std::pow(0.79, double(i)), 1e-5) << i;
            // The gate of a hit is measured against the gap to the next hit, and for the last hit
            // against the end of the step.
            const int64_t next = i + 1 < ons.size() ? expected[i + 1] : 6000;
            EXPECT_EQ(a.offTime(ons[i].e.noteId), expected[i] + (next - expected[i]) / 2) << i; // gate 0.5
        }
    }
}

TEST(ArpNotes, GateLengthOverlapAndSwing)
{
    ArpRig a;
    a.v[Arp::GateLength] = 100.0f;
    a.key(0, 60);
    a.run(12001);
    const auto ons = a.arpOns();
    ASSERT_EQ(ons.size(), 3u);
    // At full gate length a note ends 97 samples after the next one starts, so the two overlap
    // instead of leaving a gap.
    EXPECT_EQ(a.offTime(ons[0].e.noteId), 6000 + 97);

    ArpRig s;
    s.v[Arp::Swing] = 100.0f;
    s.key(0, 60);
    s.run(24001);
    // Full swing delays every second step by half a step, 6000 to 9000 and 18000 to 21000, while
    // the steps between stay on the grid.
    EXPECT_EQ(s.onTimes(), (std::vector<int64_t>{0, 9000, 12000, 21000, 24000}));
}

// A full slide makes notes overlap and glide, but the first note, and the one after a silent step,
// have nothing to glide from.
TEST(ArpNotes, SlideGlidesAndASilentStepBreaksIt)
{
    ArpRig a;
    std::vector<ArpStep> steps(8, plainStep());
    steps[3].on = false;
    a.pattern(0, steps);
    a.v[Arp::PitchSlide] = 100.0f;
    a.key(0, 60);
    a.key(0, 64);
    std::vector<Arp::NoteInfo> infos;
    for (int i = 0; i < 6; ++i) {
        a.run(6000);
        // Each run covers one step, so the last note-on belongs to it. In pass 3 no note starts
        // and the info of step 2 is read again, which is why infos[3] isn't checked.
        infos.push_back(a.arp.noteInfo(a.arpOns().back().e.noteId));
    }
    const auto ons = a.arpOns();
    ASSERT_EQ(ons.size(), 5u); // step 3 is silent
    EXPECT_FALSE(infos[0].glide);
    EXPECT_TRUE(infos[1].glide);
    EXPECT_GE(infos[1].glideMs, 40.0f);
    EXPECT_TRUE(infos[2].glide);
    EXPECT_FALSE(infos[4].glide); // the step after the silent one
    EXPECT_TRUE(infos[5].glide);
    EXPECT_EQ(a.offTime(ons[0].e.noteId), 6000 + 97);
    // Step 2 keeps its full length plus the overlap even though the step after it is silent.
    EXPECT_EQ(a.offTime(ons[2].e.noteId), 12000 + 6000 + 97);
}

// The table depends on the seed alone: 64 values, found in the fixture after the two leading
// fields. One short run with a key is enough to have it filled.
TEST(ArpChance, TableMatchesAnIndependentGenerator)
{
    for (const char* seed : {"0", "5", "16"}) {
        const auto f = arpLine("table", seed);
        ASSERT_EQ(f.size(), 66u) << seed;
        ArpRig a;
        a.v[Arp::ChanceSeed] = float(std::stoi(seed));
        a.key(0, 60);
        a.run(10);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(a.arp.chanceTable()[size_t(i)], hexFloat(f[size_t(i + 2)])) << seed << " " << i;
    }
}

// A step plays when its table entry is below its chance. The table isn't redrawn between cycles,
// so the same steps are missing in each of the three.
TEST(ArpChance, SameStepsStaySilentEveryCycle)
{
    const auto f = arpLine("table", "5");
    ASSERT_EQ(f.size(), 66u);
    ArpRig a;
    std::vector<ArpStep> steps(16, plainStep());
    for (ArpStep& s : steps)
        s.chance = 0.5f;
    a.pattern(0, steps);
    a.v[Arp::ChanceSeed] = 5.0f;
    a.key(0, 60);
    a.run(3 * 16 * 6000);
    std::vector<int64_t> expected;
    for (int cycle = 0; cycle < 3; ++cycle)
        for (int i = 0; i < 16; ++i)
            if (hexFloat(f[size_t(i + 2)]) < 0.5f)
                expected.push_back(int64_t(cycle * 16 + i) * 6000);
    EXPECT_EQ(a.onTimes(), expected);
    // Guards the test itself. The count is a multiple of three, so these limits mean that 2 to 14
    // of the 16 steps play; with all or none playing, the comparison would prove little.
    EXPECT_GT(expected.size(), 3u);
    EXPECT_LT(expected.size(), 45u);

    // A bias of -50 lets a step of chance 1 play only below 0.5.
    ArpRig b;
    b.v[Arp::ChanceSeed] = 5.0f;
    b.v[Arp::ChanceBias] = -50.0f;
    b.key(0, 60);
    b.run(16 * 6000);
    std::vector<int64_t> biased;
    for (int i = 0; i < 16; ++i)
        if (hexFloat(f[size_t(i + 2)]) < 0.5f)
            biased.push_back(int64_t(i) * 6000);
    EXPECT_EQ(b.onTimes(), biased);
}

TEST(ArpChance, DriftSeedWrapsAndRedrawsTheTable)
{
    for (const auto& [loop, table] : std::vector<std::pair<int, int>>{{1, 0}, {20506, 16}, {70000, 3}}) {
        const auto f = arpLine("drift", std::to_string(loop));
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(Arp::driftSeed(loop, table), std::stoll(f[3])) << loop;
    }
    // Full drift replaces every entry with the second draw of each pair.
    const auto f = arpLine("drift", "1");
    // The empty slot loops after 16 steps. The extra frame reaches the start of loop 1, where the
    // table is redrawn.
    ArpRig a;
    a.v[Arp::ChanceDrift] = 100.0f;
    a.key(0, 60);
    a.run(16 * 6000 + 1);
    EXPECT_EQ(a.arp.loopCount(), 1);
    // Fields 4 to 7 hold two pairs of draws, so the second draws are fields 5 and 7.
    EXPECT_EQ(a.arp.chanceTable()[0], hexFloat(f[5]));
    EXPECT_EQ(a.arp.chanceTable()[1], hexFloat(f[7]));
}

// Switched off, the Arp passes keys through, raises the velocity 0.001 to 0.005 and drops the
// release of a key that was never pressed.
TEST(ArpMix, OffPassThroughAndMixLevels)
{
    ArpRig off;
    off.v[Arp::On] = 0.0f;
    off.key(0, 60, 0.001f);
    off.release(100, 60);
    off.release(200, 61); // never passed on
    off.run(512);
    ASSERT_EQ(off.out.size(), 2u);
    EXPECT_EQ(off.out[0].e.kind, NoteEvent::NoteOn);
    EXPECT_FLOAT_EQ(off.out[0].e.value, 0.005f);
    EXPECT_EQ(off.out[1].e.kind, NoteEvent::NoteOff);
    EXPECT_EQ(off.out[1].time, 100);

    struct Case {
        float mix;
        int played; // played note-ons passed on
        float playedVel;
        float arpVel;
    };
    // The two levels cross at 50. Above it the Arp is at full level and played notes fade by 2 *
    // (1 - mix / 100): 75 gives 0.8 * 0.5 = 0.4. Below it played notes are full and the Arp fades
    // by 2 * mix / 100: 40 gives 0.8 * 0.8 = 0.64. At 100 played notes are not sent at all.
    for (const Case& c :
         std::vector<Case>{{100, 0, 0, 0.8f}, {75, 1, 0.4f, 0.8f}, {40, 1, 0.8f, 0.64f}, {25, 1, 0.8f, 0.4f}}) {
        ArpRig a;
        a.v[Arp::Mix] = c.mix;
        a.key(0, 60);
        a.run(10);
        int played = 0;
        for (const Timed& t : a.out)
            if (t.e.kind == NoteEvent::NoteOn && t.e.noteId == 7) {
                ++played;
                EXPECT_FLOAT_EQ(t.e.value, c.playedVel) << c.mix;
            }
        EXPECT_EQ(played, c.played) << c.mix;
        ASSERT_EQ(a.arpOns().size(), 1u) << c.mix;
        EXPECT_FLOAT_EQ(a.arpOns()[0].e.value, c.arpVel) << c.mix;
    }
    ArpRig silent;
    silent.v[Arp::Mix] = 0.0f;
    silent.key(0, 60);
    // At mix 0 the steps of a held key produce no note-ons, rather than note-ons of zero velocity.
    silent.run(13000);
    EXPECT_TRUE(silent.arpOns().empty());
}

// The released chord goes on at 0, 6000, 12000 and 18000. The 67 pressed at 20000 replaces it
// instead of joining it, so the step at 24000 plays 67.
TEST(ArpLatch, KeepsPlayingReplacesChordAndStops)
{
    ArpRig a;
    a.v[Arp::Latch] = 1.0f;
    a.v[Arp::GateLength] = 100.0f; // the last note still sounds when latch goes off
    a.key(0, 60);
    a.key(0, 64);
    a.release(3000, 60);
    a.release(3000, 64);
    a.key(20000, 67);
    a.release(21000, 67);
    a.run(30000);
    EXPECT_EQ(a.onNotes(), (std::vector<int>{60, 64, 60, 64, 67}));
    EXPECT_TRUE(a.arp.running());

    a.v[Arp::Latch] = 0.0f;
    const int64_t stop = a.clock;
    a.run(20000);
    EXPECT_FALSE(a.arp.running());
    EXPECT_EQ(a.arp.heldCount(), 0);
    EXPECT_EQ(a.onNotes().size(), 5u);
    // The step at 24000 would sound until 30097. Switching latch off at 30000 ends it at the first
    // frame of the next chunk, since no key is physically down.
    EXPECT_EQ(a.offTime(a.arpOns().back().e.noteId), stop);
    EXPECT_EQ(a.arp.soundingCount(), 0);
}

// The step index is the running step count modulo the length of the slot, and the chain moves on
// when that index reaches the slot's end. Slot 1 therefore enters at 16 % 12 = 4, and slot 0 comes
// back at 24 % 16 = 8.
TEST(ArpChain, SlotsOfDifferentLengths)
{
    ArpRig a;
    a.pattern(0, std::vector<ArpStep>(16, plainStep()));
    a.pattern(1, std::vector<ArpStep>(12, plainStep()));
    a.data.chain = {0, 1};
    a.key(0, 60);
    a.run(1);
    std::vector<std::pair<int, int>> seen{{a.arp.currentSlot(), a.arp.currentStep()}};
    for (int i = 1; i < 28; ++i) {
        // After the single frame above, each run covers frames 1 to 6000 of its step and so ends
        // just after the next step has begun.
        a.run(6000, 6000);
        seen.emplace_back(a.arp.currentSlot(), a.arp.currentStep());
    }
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 16; ++i)
        expected.emplace_back(0, i);
    for (int i = 4; i < 12; ++i)
        expected.emplace_back(1, i);
    for (int i = 8; i < 12; ++i)
        expected.emplace_back(0, i);
    EXPECT_EQ(seen, expected);
}

// Two rigs must sound alike: one has the values as live knobs, the other gets them from a chained
// slot while its own knobs stay at the defaults. The notes 79 and 76 show that the stored
// direction (down) and the two octaves are in force.
TEST(ArpChain, ChainedSlotPlaysItsStoredValuesButLiveOnMixRateLatch)
{
    std::array<float, Arp::kParams> stored{};
    const auto& d = vtl::flow::flowDefaults(vtl::flow::Card::Arp);
    std::copy(d.begin(), d.end(), stored.begin());
    stored[Arp::Direction] = 1.0f;
    stored[Arp::Octaves] = 2.0f;
    stored[Arp::GateLength] = 20.0f;
    stored[Arp::VelRange] = 0.0f;

    ArpRig live; // plays the stored values as its live ones
    live.v = stored;
    live.v[Arp::On] = 1.0f;
    live.v[Arp::Rate] = float(rateIndex("1/16"));

    ArpRig chained;
    std::vector<float> knobs(stored.begin(), stored.end());
    // These four differ from the live knobs on purpose. If the slot's values were used, the
    // chained rig would be off, silent, at another rate or latched, and the comparison would fail.
    knobs[Arp::On] = 0.0f;
    knobs[Arp::Mix] = 0.0f;
    knobs[Arp::Rate] = 0.0f;
    knobs[Arp::Latch] = 1.0f;
    chained.data.slots[1].knobs = knobs;
    chained.data.chain = {1};

    for (ArpRig* r : {&live, &chained}) {
        r->key(0, 60, 0.6f);
        r->key(0, 64, 0.6f);
        r->key(0, 67, 0.6f);
        r->release(8000, 60);
        r->release(8000, 64);
        r->release(8000, 67);
        r->run(30000);
    }
    EXPECT_EQ(chained.onNotes(), (std::vector<int>{79, 76}));
    EXPECT_EQ(chained.onNotes(), live.onNotes());
    ASSERT_EQ(chained.arpOns().size(), live.arpOns().size());
    for (size_t i = 0; i < live.arpOns().size(); ++i) {
        EXPECT_EQ(chained.arpOns()[i].e.value, live.arpOns()[i].e.value);
        EXPECT_EQ(chained.offTime(chained.arpOns()[i].e.noteId), live.offTime(live.arpOns()[i].e.noteId));
    }
    EXPECT_FALSE(chained.arp.running()); // latch stayed live (off)
}

// Ids run through 4096 values, 16384 to 20479, and then start over. The first id handed out is one
// above the base; the base itself comes only after the wrap.
TEST(ArpIds, WrapEvictionAndOrderAtOneFrame)
{
    Arp a;
    EXPECT_EQ(a.newId(), 16385);
    for (int i = 2; i < 4095; ++i)
        a.newId();
    EXPECT_EQ(a.newId(), 20479);
    EXPECT_EQ(a.newId(), 16384);
    EXPECT_EQ(a.newId(), 16385);

    Arp b;
    b.setIdBase(0x6000);
    // Neither reset nor prepare may change the base set before them.
    b.reset();
    b.prepare(44100.0);
    EXPECT_EQ(b.newId(), 0x6001);

    // A note-off due at the frame of the next note-on leaves first.
    Arp c;
    NoteEvent on;
    on.note = 60;
    on.value = 1.0f;
    on.noteId = 1;
    // The arguments are start frame, end frame, note-on and info. The info holds the id, the glide
    // flag, the glide time in ms and the wave value.
    c.schedule(0, 10, on, {1, false, 0.0f, 0.25f});
    on.note = 62;
    on.noteId = 2;
    c.schedule(10, 20, on, {2, true, 50.0f, 0.0f});
    EventList out;
    for (int f = 0; f <= 10; ++f)
        c.emitDue(out, f);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[1].kind, NoteEvent::NoteOff);
    EXPECT_EQ(out[1].noteId, 1);
    EXPECT_EQ(out[2].kind, NoteEvent::NoteOn);
    EXPECT_EQ(out[2].sampleOffset, 10);
    EXPECT_FLOAT_EQ(c.noteInfo(1).wave, 0.25f);
    EXPECT_TRUE(c.noteInfo(2).glide);

    // 64 further note-ons evict a record.
    for (int i = 0; i < 64; ++i) {
        on.noteId = int16_t(100 + i);
        c.schedule(11 + i, 200, on, {on.noteId, false, 0.0f, 0.0f});
    }
    for (int f = 11; f < 80; ++f)
        c.emitDue(out, f);
    // An id whose record is gone gives an empty info with id -1, not the values of the note that
    // took its place.
    const Arp::NoteInfo gone = c.noteInfo(1);
    EXPECT_EQ(gone.id, -1);
    EXPECT_FALSE(gone.glide);
    EXPECT_EQ(gone.glideMs, 0.0f);
    EXPECT_EQ(gone.wave, 0.0f);
    EXPECT_EQ(c.noteInfo(163).id, 163);
}

// 16 steps of 7 draws make 112. The count holds although the random knobs are at their defaults,
// so a draw skipped or added anywhere would shift the final state.
TEST(ArpDraws, GeneratorAdvancesByTheListedDraws)
{
    // One held note, plain steps: wave, octave, velocity, gate, tie, slide
    // and one roll draw per step.
    const auto f = arpLine("state", "112");
    ASSERT_EQ(f.size(), 3u);
    ArpRig a;
    a.key(0, 60);
    a.run(15 * 6000 + 1);
    EXPECT_EQ(a.arpOns().size(), 16u);
    EXPECT_EQ(a.arp.rngState(), std::stoull(f[2], nullptr, 16));

    // Stepping a fresh generator gives the same state.
    vtl::Rng r = vtl::Rng::withState(Arp::kRngStart);
    for (int i = 0; i < 112; ++i)
        r.next();
    EXPECT_EQ(r.state(), a.arp.rngState());

    // reset keeps the generator where it was.
    a.arp.reset();
    EXPECT_EQ(a.arp.rngState(), r.state());
}

// Restarted, an Arp that played gives the same keys the same notes again:
// times, velocities, gates and ids (reset alone goes on with the generator
// and the ids).
TEST(ArpDraws, RestartPlaysAsANewArp)
{
    ArpRig a;
    a.v[Arp::VelRandom] = 80.0f;
    a.v[Arp::GateRandom] = 80.0f;
    a.v[Arp::OctRandom] = 80.0f;
    a.key(0, 60);
    a.key(10, 64);
    a.run(15 * 6000 + 1);
    const std::vector<Timed> first = a.out;
    ASSERT_GE(a.arpOns().size(), 8u);
    // The rig keeps its inputs, so clearing the output and setting the clock back feeds the same
    // keys at the same times to the restarted Arp.
    a.arp.restart();
    a.out.clear();
    a.clock = 0;
    a.run(15 * 6000 + 1);
    ASSERT_EQ(a.out.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(a.out[i].time, first[i].time) << i;
        EXPECT_EQ(a.out[i].e.note, first[i].e.note) << i;
        EXPECT_EQ(a.out[i].e.value, first[i].e.value) << i;
        EXPECT_EQ(a.out[i].e.noteId, first[i].e.noteId) << i;
    }
}

// Each bad value fills the knobs, the host position and the knobs of slot 11, and is crossed with
// odd tempos and with chunks of 1 and 4096 frames. Only bounds are checked here, not which notes
// play.
TEST(ArpRobust, BadValuesTemposAndChunks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, inf, -inf, 1e9f, -1e9f}) {
        for (double tempo : {0.0, double(nan), 1e6}) {
            for (int chunk : {1, 4096}) {
                ArpRig a;
                a.v.fill(bad);
                a.v[Arp::On] = 1.0f;
                a.time.tempo = tempo;
                a.time.position = double(bad);
                a.data.current = 99;
                a.data.chain = {-5, 40};
                a.data.slots[11].knobs.assign(Arp::kParams, bad);
                a.key(0, 60, 0.5f);
                a.key(3, 127);
                a.key(5, 0);
                a.run(chunk == 1 ? 3000 : 40000, chunk);
                for (const Timed& t : a.out) {
                    EXPECT_LE(t.e.note, 127);
                    EXPECT_TRUE(std::isfinite(t.e.value));
                }
                EXPECT_LE(a.arp.soundingCount(), Arp::kMaxSounding);
                EXPECT_LE(a.arp.pendingCount(), Arp::kMaxPending);
                // A NaN fails both of these comparisons, so they also prove that the value is a
                // number.
                EXPECT_GE(a.arp.waveValue(), -1.0f);
                EXPECT_LE(a.arp.waveValue(), 1.0f);
            }
        }
    }
}

TEST(ArpRobust, FloodStaysBoundedAndAllOffEndsEveryNote)
{
    ArpRig a;
    a.v[Arp::Mix] = 50.0f;
    a.v[Arp::Rate] = float(rateIndex("1/256"));
    a.v[Arp::GateLength] = 100.0f;
    ArpStep s = plainStep();
    s.roll = 4.0f;
    s.gate = 1.0f;
    a.pattern(0, {s});
    // 1024 different keys, 128 notes on each of 8 channels, press at one frame. The held list must
    // fill up to kMaxHeld and ignore the rest.
    for (int i = 0; i < 1024; ++i)
        a.key(0, i % 128, 0.7f, (i / 128) % 16);
    a.run(20000, 4096);
    EXPECT_LE(a.arp.soundingCount(), Arp::kMaxSounding);
    EXPECT_LE(a.arp.pendingCount(), Arp::kMaxPending);
    EXPECT_EQ(a.arp.heldCount(), Arp::kMaxHeld);
    const int sounding = a.arp.soundingCount();
    EXPECT_GT(sounding, 0);
    EventList out;
    // allOff writes exactly one note-off per sounding note and puts the step back to -1, the value
    // for not yet started.
    a.arp.allOff(out, 5);
    EXPECT_EQ(out.size(), sounding);
    EXPECT_EQ(a.arp.soundingCount(), 0);
    EXPECT_EQ(a.arp.currentStep(), -1);
    for (const NoteEvent& e : out)
        EXPECT_EQ(e.kind, NoteEvent::NoteOff);
}

// Input and output lists are built before the scope opens, so only process and clear are measured.
// A 1/256 step is 375 samples, so each block of 512 contains a step, and the output of the last
// block can't be empty.
TEST(ArpRealtime, ProcessDoesNotAllocate)
{
    ArpRig a;
    a.v[Arp::Rate] = float(rateIndex("1/256"));
    a.v[Arp::PitchQuant] = 100.0f;
    for (int k = 0; k < 32; ++k)
        a.key(0, 40 + k);
    a.run(512);
    EventList in;
    EventList out;
    vtl::test::AllocationScope scope;
    for (int i = 0; i < 50; ++i) {
        out.clear();
        a.arp.process(a.v.data(), a.data, in, out, 512, a.time);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_GT(out.size(), 0);
}

} // namespace
