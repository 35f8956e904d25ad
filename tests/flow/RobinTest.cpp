/*
 * Checks how Robin spreads notes over eight stations, and how it delays them and writes a record
 * per note. A test queues events at absolute times in a rig, which cuts them into chunks, runs
 * Robin in place on each event list and collects the output at absolute times again. The station
 * of a note-on is read from its tag, a mask with one bit per station, and turned into a letter, so
 * a whole rotation compares as a short text. Robin's state carries over between runs, so tests set
 * values, add events and run in steps to change things midway.
 */
#include "flow/Robin.h"
#include "FlowFixture.h"
#include "FlowTestUtil.h"
#include "common/AllocationCounter.h"
#include "core/Rng.h"
#include "flow/FlowParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using vtl::EventList;
using vtl::HostTime;
using vtl::NoteEvent;
using vtl::flow::Robin;
using vtl::flow::RobinData;

namespace {

using vtl::test::Timed;

// Builds an event without a time; the rig or the test sets its sample offset later.
NoteEvent noteEvent(NoteEvent::Kind kind, int note, float value, int channel = 0)
{
    NoteEvent e;
    e.kind = kind;
    e.note = uint8_t(note);
    e.value = value;
    e.channel = uint8_t(channel);
    return e;
}

// Feeds timed events to one Robin chunk by chunk and collects its output with
// absolute sample times. A playing host's position follows the frames run;
// its bar start is reported or left at 0.
struct RobinRig {
    Robin robin;
    RobinData data;
    // The live parameter values, indexed by Robin's parameter enum; tests change them between
    // runs.
    std::array<float, Robin::kParams> v{};
    // One record per note number, written by Robin when it distributes a note.
    std::array<Robin::Humanize, 128> records{};
    HostTime time;
    bool barStarts = true;
    double startPosition = 0.0; // quarter notes at clock 0
    // Samples run so far. Setting it back to 0 replays the stored inputs, since run doesn't remove
    // them.
    int64_t clock = 0;
    std::vector<Timed> inputs;
    std::vector<Timed> out;

    // Starts from the card's defaults but switched on, at 48 kHz, so 48 samples are one
    // millisecond in the tests below.
    RobinRig()
    {
        const auto& d = vtl::flow::flowDefaults(vtl::flow::Card::Robin);
        std::copy(d.begin(), d.end(), v.begin());
        v[Robin::On] = 1.0f;
        robin.prepare(48000.0);
    }

    void add(int64_t t, NoteEvent e) { inputs.push_back({t, e}); }
    void key(int64_t t, int note, int channel = 0) { add(t, noteEvent(NoteEvent::NoteOn, note, 0.8f, channel)); }
    void release(int64_t t, int note, int channel = 0) { add(t, noteEvent(NoteEvent::NoteOff, note, 0.0f, channel)); }
    // A short note: struck at t, released 100 samples later.
    void tap(int64_t t, int note, int64_t length = 100)
    {
        key(t, note);
        release(t + length, note);
    }
    // Only stations A..C take part.
    void threeStations()
    {
        // Switches the stations at indexes 3 to 7 off, leaving a rotation of three.
        for (int s = 3; s < 8; ++s)
            v[size_t(Robin::StationA + s)] = 0.0f;
    }

    void run(int64_t frames, int chunk = 512)
    {
        // The sort has to be stable: events added for the same sample must reach Robin in the
        // order in which they were added.
        std::stable_sort(inputs.begin(), inputs.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
        const int64_t end = clock + frames;
        while (clock < end) {
            // The last chunk is shorter when frames is not a multiple of the chunk size.
            const int n = int(std::min<int64_t>(chunk, end - clock));
            EventList list;
            // Inputs before the clock are skipped, so an event added too late is lost rather than
            // played late.
            for (const Timed& t : inputs)
                if (t.time >= clock && t.time < clock + n) {
                    NoteEvent e = t.e;
                    e.sampleOffset = int(t.time - clock);
                    list.push(e);
                }
            if (time.playing) {
                // At 48 kHz and 120 BPM a quarter note is 24000 samples, so clock 96000 gives
                // position 4, one bar of 4/4. Another tempo scales this.
                time.position = startPosition + double(clock) / 24000.0 * time.tempo / 120.0;
                // floor also suits positions before 0: -3.5 belongs to the bar that starts at -4.
                time.lastBarStart = barStarts ? std::floor(time.position / 4.0) * 4.0 : 0.0;
            }
            robin.process(v.data(), data, list, records.data(), n, time);
            // Robin changes the list in place, so what is read here is its output, including notes
            // held over from earlier chunks.
            for (const NoteEvent& e : list)
                out.push_back({clock + e.sampleOffset, e});
            clock += n;
        }
    }

    std::vector<Timed> ons() const
    {
        std::vector<Timed> r;
        // A note-on with value 0 is left out, as it doesn't start a note.
        for (const Timed& t : out)
            if (t.e.kind == NoteEvent::NoteOn && t.e.value > 0.0f)
                r.push_back(t);
        return r;
    }
    // One letter per note-on: its single station, or '*' for a wider mask.
    std::string letters() const
    {
        std::string s;
        // A tag of 0x04 has one bit set with two zeros below it, so it becomes 'C'.
        for (const Timed& t : ons())
            s += std::popcount(unsigned(t.e.tag)) == 1 ? char('A' + std::countr_zero(unsigned(t.e.tag))) : '*';
        return s;
    }
    // Gives the first match in output order, or null. The pointer goes into out, so it must not be
    // used after another run.
    const Timed* find(NoteEvent::Kind kind, int note) const
    {
        for (const Timed& t : out)
            if (t.e.kind == kind && t.e.note == note)
                return &t;
        return nullptr;
    }
};

std::vector<std::string> robinLine(const std::string& kind, const std::string& key)
{
    return vtl::test::fixtureLine("robin_draws.txt", kind, key);
}

TEST(RobinRotation, DefaultsRestartAfterSilenceAndStepOtherwise)
{
    RobinRig spaced; // each note-on 99900 samples (over 2 s) after the last release
    for (int k = 0; k < 4; ++k)
        spaced.tap(int64_t(k) * 100000, 60 + k);
    // The notes lie further apart than the default silence of 2 s, so each restarts the rotation
    // at A.
    spaced.run(400000, 4096);
    EXPECT_EQ(spaced.letters(), "AAAA");

    RobinRig quick;
    for (int k = 0; k < 9; ++k)
        quick.tap(int64_t(k) * 1000, 60 + k);
    quick.run(10000);
    // The gaps are 900 samples here, so nothing restarts and the ninth note wraps round to A.
    EXPECT_EQ(quick.letters(), "ABCDEFGHA");
    EXPECT_EQ(quick.robin.noteCount(), 9);
    EXPECT_EQ(quick.robin.rotationLength(), 8);
    EXPECT_EQ(quick.robin.station(), 0);
    EXPECT_EQ(quick.robin.nextStation(), 1);

    // A key held: later notes keep its station; once released the rotation
    // moves on.
    RobinRig held;
    held.tap(0, 50);
    // This note takes B. The two after it start while it is down and stay on B; after the releases
    // at 4000 the next note moves on to C.
    held.key(1000, 60);
    held.key(2000, 62);
    held.key(3000, 64);
    for (int n : {60, 62, 64})
        held.release(4000, n);
    held.tap(5000, 65);
    held.run(6000);
    EXPECT_EQ(held.letters(), "ABBBC");
}

TEST(RobinRotation, ResetChoicesAndAFirst)
{
    // Reset 0 with A First off lets the rotation run on through the silence. A First alone, or
    // Reset 2, brings it back to A.
    struct Row {
        float reset, aFirst;
        const char* want;
    };
    // Two notes, then over 2 s of silence, then one more.
    for (const Row& row : {Row{0, 0, "ABC"}, Row{0, 1, "ABA"}, Row{2, 0, "ABA"}, Row{2, 1, "ABA"}}) {
        RobinRig r;
        r.v[Robin::Reset] = row.reset;
        r.v[Robin::AFirst] = row.aFirst;
        r.tap(0, 60);
        r.tap(1000, 61);
        r.tap(1100 + 96000, 62); // exactly "After" (2 s) after the last release
        r.run(100000, 4096);
        EXPECT_EQ(r.letters(), row.want) << row.reset << " " << row.aFirst;
    }
    // "After" 0.5 s: a shorter silence restarts.
    RobinRig r;
    r.v[Robin::After] = 0.5f;
    r.tap(0, 60);
    r.tap(1000, 61);
    // One sample short of the 24000 that make 0.5 s, so the rotation goes on to C. The next tap
    // waits the full 24000 after the last release and restarts at A.
    r.tap(1100 + 23999, 62);
    r.tap(1100 + 23999 + 100 + 24000, 63);
    r.run(60000, 4096);
    EXPECT_EQ(r.letters(), "ABCA");
}

TEST(RobinRotation, OrderTable)
{
    // One case: a change to a fresh rig, how many notes to play, and the stations expected.
    struct Row {
        const char* name;
        std::function<void(RobinRig&)> setup;
        int notes;
        const char* want;
    };
    // Pong turns at the ends without repeating them, and a mode above the menu acts as the last
    // one, pong. The mask 0xFD clears bit 1, so B drops out and the others keep their order.
    const std::vector<Row> rows = {
        {"times 2", [](RobinRig& r) { r.v[Robin::Times] = 2.0f; }, 6, "AABBCC"},
        {"pong", [](RobinRig& r) { r.threeStations(), r.v[Robin::Mode] = 3.0f; }, 9, "ABCBABCBA"},
        {"pong beyond the menu", [](RobinRig& r) { r.threeStations(), r.v[Robin::Mode] = 9.0f; }, 5, "ABCBA"},
        {"backward", [](RobinRig& r) { r.threeStations(), r.v[Robin::Run] = 1.0f; }, 6, "CBACBA"},
        {"order all C",
         [](RobinRig& r) {
             // Eight requests for C give C one place; the remaining stations fill up in their own
             // order, CABDEFGH, before C returns.
             for (int k = 0; k < 8; ++k)
                 r.v[size_t(Robin::Order1 + k)] = 2.0f;
         },
         9, "CABDEFGHC"},
        {"order reversed, backward",
         [](RobinRig& r) {
             // The order becomes H down to A, and running it backward gives A, B, C again.
             for (int k = 0; k < 8; ++k)
                 r.v[size_t(Robin::Order1 + k)] = float(7 - k);
             r.v[Robin::Run] = 1.0f;
         },
         3, "ABC"},
        {"masked B", [](RobinRig& r) { r.robin.stationMask = 0xFD; }, 8, "ACDEFGHA"},
        {"switch off beats order",
         [](RobinRig& r) {
             // Order asks for A first, but a station that is switched off is left out of the
             // rotation whatever the order says.
             r.v[Robin::StationA] = 0.0f;
             r.v[Robin::Order1] = 0.0f;
         },
         3, "BCD"},
        {"all switches off",
         [](RobinRig& r) {
             // With no station on, the rotation falls back to a single one, the first that the
             // mask allows.
             for (int s = 0; s < 8; ++s)
                 r.v[size_t(Robin::StationA + s)] = 0.0f;
         },
         3, "AAA"},
        {"all switches off, A masked",
         [](RobinRig& r) {
             for (int s = 0; s < 8; ++s)
                 r.v[size_t(Robin::StationA + s)] = 0.0f;
             // 0xF8 allows D to H, so the fallback is D instead of A.
             r.robin.stationMask = 0xF8;
         },
         3, "DDD"},
        {"one switch on but masked",
         [](RobinRig& r) {
             for (int s = 0; s < 8; ++s)
                 r.v[size_t(Robin::StationA + s)] = s == 5 ? 1.0f : 0.0f;
             // The mask allows A and B, but F is the one switched on. When the two have nothing in
             // common the switch wins, so notes still get a station.
             r.robin.stationMask = 0x03;
         },
         2, "FF"},
    };
    for (const Row& row : rows) {
        RobinRig r;
        row.setup(r);
        // Notes are distinct and 900 samples of silence apart, so neither a repeated key nor a
        // restart can affect the order.
        for (int k = 0; k < row.notes; ++k)
            r.tap(int64_t(k) * 1000, 40 + k);
        r.run(int64_t(row.notes) * 1000);
        EXPECT_EQ(r.letters(), row.want) << row.name;
    }
}

// Restarted, a Robin in Random mode that played picks the same stations for
// the same notes again, as a new one (reset alone goes on with the generator).
TEST(RobinRotation, RestartPicksAsANewRobin)
{
    RobinRig r;
    r.v[Robin::Mode] = float(Robin::Random);
    for (int k = 0; k < 16; ++k)
        r.tap(int64_t(k) * 1000, 40 + k);
    r.run(16000);
    const std::string first = r.letters();
    RobinRig fresh;
    fresh.v = r.v;
    // Both Robins get the same events, so a difference could only come from their own state.
    fresh.inputs = r.inputs;
    fresh.run(16000);
    ASSERT_EQ(fresh.letters(), first);
    r.robin.restart();
    r.out.clear();
    // Rewinding the clock makes the stored inputs play again from the start.
    r.clock = 0;
    r.run(16000);
    EXPECT_EQ(r.letters(), first);
}

TEST(RobinRotation, ShuffleCyclesArePermutationsAndRandomCountsPicks)
{
    RobinRig r;
    r.v[Robin::Mode] = 1.0f;
    // 80 notes are ten cycles of eight; the 900-sample gaps keep silence from restarting them.
    for (int k = 0; k < 80; ++k)
        r.tap(int64_t(k) * 1000, 40 + k % 40);
    r.run(80000);
    const std::string s = r.letters();
    ASSERT_EQ(s.size(), 80u);
    EXPECT_EQ(s[0], 'A'); // "A First" after the start
    std::string shuffled;
    for (size_t c = 0; c < 10; ++c) {
        std::string cycle = s.substr(c * 8, 8);
        if (c > 0) {
            // A new cycle must not open with the station that closed the one before, or it would
            // sound twice in a row.
            EXPECT_NE(cycle.front(), s[c * 8 - 1]) << c;
        }
        // Remembers a cycle that differs from the first; without one the order would be fixed and
        // not shuffled.
        if (cycle != s.substr(0, 8))
            shuffled = cycle;
        std::sort(cycle.begin(), cycle.end());
        EXPECT_EQ(cycle, "ABCDEFGH") << c;
    }
    EXPECT_FALSE(shuffled.empty()); // the order changes between cycles
    // A cycle is counted when the next one begins. The 80th pick ends the tenth cycle but starts
    // no other, so the count is 9, and the chain has moved as often.
    EXPECT_EQ(r.robin.cycles(), 9);
    EXPECT_EQ(r.robin.chainPos(), 9);

    RobinRig random;
    random.v[Robin::Mode] = 2.0f;
    random.threeStations();
    for (int k = 0; k < 10; ++k)
        random.tap(int64_t(k) * 1000, 40 + k);
    random.run(10000);
    const std::string rs = random.letters();
    EXPECT_EQ(rs[0], 'A');
    EXPECT_EQ(rs.find_first_not_of("ABC"), std::string::npos) << rs;
    // Random picks have no natural cycle, so it is counted by the size of the rotation: the picks
    // 4, 7 and 10 each begin a new one.
    EXPECT_EQ(random.robin.cycles(), 3);                           // 10 picks over 3 stations
    EXPECT_EQ(random.robin.nextStation(), random.robin.station()); // one pick of the cycle left
}

TEST(RobinStation, MixSameKeyLegatoAndSteal)
{
    // "Mix" 0: the whole rotation's mask, and the rotation still moves.
    RobinRig mix;
    mix.threeStations();
    mix.v[Robin::Mix] = 0.0f;
    std::vector<int> stations;
    for (int k = 0; k < 4; ++k) {
        mix.tap(int64_t(k) * 1000, 60 + k);
        // Runs after each note so that the station can be read in between; the tag alone would not
        // show the rotation moving.
        mix.run(1000);
        stations.push_back(mix.robin.station());
    }
    EXPECT_EQ(stations, (std::vector<int>{0, 1, 2, 0}));
    // The three stations that take part give bits 0 to 2, so the mask is 0x07 for each note.
    for (const Timed& t : mix.ons())
        EXPECT_EQ(t.e.tag, 0x07);

    struct Row {
        const char* name;
        std::function<void(RobinRig&)> setup;
        const char* want;
    };
    // With Hold, the second 60 returns to A without moving the rotation, so 64 still gets C. The
    // last 60 comes after its hold has run out and takes the next station, E.
    const std::vector<Row> rows = {
        {"same key hold", [](RobinRig& r) { r.v[Robin::SameKey] = 0.0f; }, "ABACDE"},
        {"same key free", [](RobinRig&) {}, "ABCDEF"},
    };
    for (const Row& row : rows) {
        RobinRig r;
        row.setup(r);
        r.tap(0, 60);
        r.tap(1000, 62);
        r.tap(2000, 60); // 1900 samples after its release
        r.tap(3000, 64);
        r.tap(5000, 66);
        // The last release of 60 is at 2100, so this is 48001 samples later. The silence since the
        // release at 5100 is still under 2 s, so the rotation doesn't restart.
        r.tap(2100 + 48000 + 1, 60); // just over a second after its release
        r.run(60000);
        EXPECT_EQ(r.letters(), row.want) << row.name;
    }

    // "Same Key" "Hold" while the key is still down (a repeated note-on).
    RobinRig again;
    again.v[Robin::SameKey] = 0.0f;
    // Legato is set to New so that B can follow while the first key is down; the return to A is
    // then due to Same Key alone.
    again.v[Robin::Legato] = 1.0f;
    again.key(0, 60);
    again.key(1000, 62);
    again.key(2000, 60);
    again.run(3000);
    EXPECT_EQ(again.letters(), "ABA");

    RobinRig fresh; // "Legato" "New": held keys do not hold the station
    fresh.v[Robin::Legato] = 1.0f;
    fresh.key(0, 60);
    fresh.key(1000, 62);
    fresh.key(2000, 64);
    fresh.run(3000);
    EXPECT_EQ(fresh.letters(), "ABC");

    // With voices full, Steal 1 keeps the notes on one station, while Steal 0 lets the rotation go
    // on as usual.
    for (const auto& [steal, want] : {std::pair{1.0f, "AAA"}, std::pair{0.0f, "ABC"}}) {
        RobinRig full;
        full.robin.voicesFull = true;
        full.v[Robin::Steal] = steal;
        for (int k = 0; k < 3; ++k)
            full.tap(int64_t(k) * 1000, 60 + k);
        full.run(3000);
        EXPECT_EQ(full.letters(), std::string(want)) << steal;
    }
}

TEST(RobinDelay, WobbleDelaysNotesAndTheirReleasesAlike)
{
    RobinRig r;
    r.v[Robin::Wobble] = 100.0f;
    for (int k = 0; k < 40; ++k) {
        // The extra 3 * k moves the notes against the chunk grid. The 2000 samples between keys
        // exceed the longest delay plus length, 960 + 700, so notes don't overlap.
        r.key(int64_t(k) * 2000 + 3 * k, 40 + k);
        r.release(int64_t(k) * 2000 + 3 * k + 700, 40 + k);
    }
    // The last release is due before 80000 even with the longest delay, so the queue has to be
    // empty at the end.
    r.run(82000);
    int crossed = 0;
    int64_t lo = 1 << 30, hi = 0;
    for (int k = 0; k < 40; ++k) {
        const int64_t t = int64_t(k) * 2000 + 3 * k;
        const Timed* on = r.find(NoteEvent::NoteOn, 40 + k);
        const Timed* off = r.find(NoteEvent::NoteOff, 40 + k);
        ASSERT_NE(on, nullptr) << k;
        ASSERT_NE(off, nullptr) << k;
        const int64_t d = on->time - t;
        // The record holds the delay in seconds; rounded to samples it must match the move seen in
        // the output.
        EXPECT_EQ(d, std::llround(double(r.records[size_t(40 + k)].delay) * 48000.0)) << k;
        // The release moves by the delay of its note-on, so the note keeps its length of 700
        // samples.
        EXPECT_EQ(off->time - (t + 700), d) << k;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        // Counts notes that came out in a later chunk than they went in, which shows that the
        // queue between chunks was used.
        crossed += (t / 512) != (on->time / 512) ? 1 : 0;
    }
    EXPECT_GE(lo, 0);
    // 960 samples are 20 ms, the longest delay at full Wobble.
    EXPECT_LE(hi, 960);
    EXPECT_GT(hi, 700); // the draws spread over the range
    EXPECT_LT(lo, 250);
    EXPECT_GT(crossed, 0);
    EXPECT_EQ(r.robin.pendingCount(), 0);
}

TEST(RobinDelay, AllNotesOffDropsPendingNotesAndAFullQueueEmitsAtTheEnd)
{
    RobinRig r;
    r.v[Robin::Wobble] = 100.0f;
    r.key(400, 60); // the first draws give a delay of 229 samples: into the next chunk
    // Arrives while the note of 400 still waits for 629. The note is dropped, and this event
    // passes at its own time.
    r.add(450, noteEvent(NoteEvent::AllNotesOff, 60, 0.0f));
    r.run(2048);
    EXPECT_EQ(r.find(NoteEvent::NoteOn, 60), nullptr);
    ASSERT_NE(r.find(NoteEvent::AllNotesOff, 60), nullptr);
    EXPECT_EQ(r.find(NoteEvent::AllNotesOff, 60)->time, 450);
    EXPECT_EQ(r.robin.pendingCount(), 0);
    EXPECT_EQ(r.robin.heldCount(), 0);

    RobinRig full;
    full.v[Robin::Wobble] = 100.0f;
    // The channel goes up after 128 notes, so the 300 note-ons have distinct pairs of note and
    // channel. 511 is the last frame of the chunk.
    for (int i = 0; i < 300; ++i)
        full.key(511, i % 128, i / 128);
    full.run(512);
    EXPECT_EQ(full.robin.pendingCount(), Robin::kMaxPending);
    // What the full queue can't take comes out at once, at the end of the chunk, instead of being
    // lost.
    EXPECT_EQ(full.ons().size(), 300u - Robin::kMaxPending);
    for (const Timed& t : full.ons())
        EXPECT_EQ(t.time, 511);
    // 1024 samples are more than the longest delay, so the rest of the queue comes out and the
    // total is 300 again.
    full.run(1024);
    EXPECT_EQ(full.ons().size(), 300u);
}

TEST(RobinHumanize, RecordsFollowTheDraws)
{
    RobinRig r;
    r.v[Robin::Vary] = 50.0f;
    r.v[Robin::Drift] = 100.0f;
    r.v[Robin::Wobble] = 100.0f;
    r.v[Robin::Level] = 100.0f;
    r.v[Robin::Pan] = 100.0f;
    r.v[Robin::Glide] = 50.0f;
    r.v[Robin::Overlap] = 30.0f;
    r.v[Robin::Fade] = 40.0f;
    r.v[Robin::Retrig] = 1.0f;
    for (int k = 0; k < 10; ++k) {
        // These times matter: the second note-on below uses 7 and 1007 again to get the same draws
        // as the first two notes here.
        r.key(1000 * k + 7, 60 + k);
        r.release(1000 * k + 307, 60 + k);
    }
    r.run(12000);
    for (int k = 0; k < 10; ++k) {
        // Seven fields: after the two leading ones come the station, level, pan, delay in samples
        // and detune expected for the k-th note.
        const auto f = robinLine("note", std::to_string(k));
        ASSERT_EQ(f.size(), 7u) << k;
        const Robin::Humanize& h = r.records[size_t(60 + k)];
        const Timed* on = r.find(NoteEvent::NoteOn, 60 + k);
        ASSERT_NE(on, nullptr);
        // With Mix at its default the tag has one bit, shifted up by the station number.
        EXPECT_EQ(on->e.tag, 1u << std::stoi(f[2])) << k;
        EXPECT_NEAR(h.level, std::stod(f[3]), 1e-4) << k;
        EXPECT_NEAR(h.pan, std::stod(f[4]), 1e-5) << k;
        EXPECT_EQ(on->time - (1000 * k + 7), std::stoi(f[5])) << k;
        EXPECT_NEAR(h.detune, std::stod(f[6]), 1e-3) << k;
        EXPECT_FLOAT_EQ(h.glide, 190.0f);
        EXPECT_FLOAT_EQ(h.overlap, 0.3f);
        // Fade runs downward from 2000: at 40 it is 2000 - 1995 * 0.4 = 1202.
        EXPECT_FLOAT_EQ(h.fade, 1202.0f);
        EXPECT_TRUE(h.retrig);
    }
    // The neighbours on both sides of the played notes 60 to 69 must still hold their initial 0.
    for (int n : {59, 70})
        EXPECT_EQ(r.records[size_t(n)].level, 0.0f); // untouched

    // A second note-on of one note leaves the later note's record.
    RobinRig twice;
    twice.v = r.v;
    twice.key(7, 60);
    twice.release(307, 60);
    twice.key(1007, 60);
    twice.run(2048);
    const auto second = robinLine("note", "1");
    ASSERT_EQ(second.size(), 7u);
    EXPECT_NEAR(twice.records[60].level, std::stod(second[3]), 1e-4);

    // Glide 0 writes none; Glide far above its range stops at 340 ms.
    for (const auto& [glide, want] : {std::pair{0.0f, 0.0f}, std::pair{1000.0f, 340.0f}}) {
        RobinRig g;
        g.v[Robin::Glide] = glide;
        g.tap(0, 60);
        g.run(512);
        EXPECT_EQ(g.records[60].glide, want);
        // Fade is at its default of 50 here, giving 1002.5 whatever Glide is.
        EXPECT_EQ(g.records[60].fade, 2000.0f - 1995.0f * 0.5f);
    }
}

TEST(RobinState, OffPassesNotesAndKeepsEarlierDelays)
{
    RobinRig r;
    r.v[Robin::Wobble] = 100.0f;
    r.key(7, 60); // delayed by 229 samples
    // Covers the delayed start at 236, so the note is already sounding when Robin is switched off.
    r.run(512);
    r.v[Robin::On] = 0.0f;
    // A marker value that shows whether a record is written while Robin is off.
    for (auto& h : r.records)
        h.level = 77.0f;
    r.release(612, 60);
    r.key(700, 61);
    r.release(800, 61);
    r.run(2048);
    ASSERT_NE(r.find(NoteEvent::NoteOff, 60), nullptr);
    // The release keeps its note's delay although Robin is off by now; coming out at 612 it would
    // shorten the note.
    EXPECT_EQ(r.find(NoteEvent::NoteOff, 60)->time, 612 + 229);
    const Timed* on = r.find(NoteEvent::NoteOn, 61);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->time, 700);
    // While off, a note goes to all eight stations.
    EXPECT_EQ(on->e.tag, 0xFF);
    EXPECT_EQ(r.find(NoteEvent::NoteOff, 61)->time, 800);
    EXPECT_EQ(r.records[61].level, 77.0f);
    // Notes that pass through while Robin is off are not counted.
    EXPECT_EQ(r.robin.noteCount(), 1);

    // A note-off for a key never distributed passes, and the held count
    // stays at 0.
    RobinRig stray;
    stray.release(10, 70);
    // A second release of the same key must not take the held count below 0.
    stray.release(20, 70);
    stray.run(512);
    ASSERT_NE(stray.find(NoteEvent::NoteOff, 70), nullptr);
    EXPECT_EQ(stray.find(NoteEvent::NoteOff, 70)->time, 10);
    EXPECT_EQ(stray.robin.heldCount(), 0);
}

TEST(RobinBar, RestartsOncePerBarWithOrWithoutBarStarts)
{
    // 120 BPM, 4/4, 48 kHz: a bar is 96000 samples; 512-frame chunks, so the
    // chunk at 95744 crosses the line at 96000.
    struct Row {
        const char* name;
        std::vector<int64_t> taps;
        const char* want;
    };
    // In the third row 95800 and 96100 share a chunk: the first belongs to the old bar and gets B,
    // the second is past the line and restarts at A. The note at 96300 is in the next chunk and
    // must not restart again, so it gets B. In the last row both notes of that chunk come before
    // the line, so the restart waits for 96300.
    const std::vector<Row> rows = {
        {"one per bar", {1000, 97000, 193000, 289000, 385000, 481000, 577000, 673000}, "AAAAAAAA"},
        {"two per bar", {1000, 20000, 97000, 110000}, "ABAB"},
        {"chunk across the line", {1000, 95800, 96100, 96300}, "ABAB"},
        {"within one chunk", {1000, 95780, 95900, 96300}, "ABCA"},
    };
    for (const bool starts : {true, false})
        for (const Row& row : rows) {
            RobinRig r;
            r.v[Robin::Reset] = 1.0f;
            // With A First off, the bar line is the one thing left that can bring the rotation
            // back to A.
            r.v[Robin::AFirst] = 0.0f;
            r.time.playing = true;
            r.barStarts = starts;
            for (size_t i = 0; i < row.taps.size(); ++i)
                r.tap(row.taps[i], 60 + int(i), 50);
            r.run(row.taps.back() + 512);
            EXPECT_EQ(r.letters(), row.want) << row.name << (starts ? " with bar starts" : " without");
        }

    // A bar of count-in before position 0 counts as a bar of its own.
    for (const bool starts : {true, false}) {
        RobinRig r;
        r.v[Robin::Reset] = 1.0f;
        r.v[Robin::AFirst] = 0.0f;
        r.time.playing = true;
        r.barStarts = starts;
        // The first bar runs from -4 to 0, so 1000 and 50000 share it and give A and B. 97000 and
        // 193000 open the next two bars. Without reported bar starts the host value stays 0
        // throughout, so bars have to come from the position.
        r.startPosition = -4.0;
        for (int64_t t : {1000, 50000, 97000, 193000})
            r.tap(t, 60, 50);
        r.run(194000);
        EXPECT_EQ(r.letters(), "ABAA") << (starts ? "count-in with bar starts" : "count-in without");
    }

    // A stopped host never tests bars.
    RobinRig stopped;
    stopped.v[Robin::Reset] = 1.0f;
    stopped.v[Robin::AFirst] = 0.0f;
    for (int64_t t : {1000, 97000, 193000})
        stopped.tap(t, 60);
    stopped.run(194000);
    EXPECT_EQ(stopped.letters(), "ABC");

    // The overload without host time neither tests bars nor starts notes late.
    Robin plain;
    std::array<float, Robin::kParams> v{};
    const auto& d = vtl::flow::flowDefaults(vtl::flow::Card::Robin);
    std::copy(d.begin(), d.end(), v.begin());
    v[Robin::On] = 1.0f;
    v[Robin::Reset] = 1.0f;
    v[Robin::AFirst] = 0.0f;
    // At full Wobble a delay would show at once in the offset checked below.
    v[Robin::Wobble] = 100.0f;
    std::string got;
    for (int k = 0; k < 3; ++k) {
        EventList list;
        NoteEvent on = noteEvent(NoteEvent::NoteOn, 60 + k, 0.8f);
        on.sampleOffset = 100 * k;
        list.push(on);
        NoteEvent off = noteEvent(NoteEvent::NoteOff, 60 + k, 0.0f);
        off.sampleOffset = 100 * k + 50;
        list.push(off);
        // This overload gets no frame count and no host time. A fresh list per call lets the
        // offsets of each pair be checked alone.
        plain.process(v.data(), RobinData{}, list, nullptr);
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].sampleOffset, 100 * k);
        got += char('A' + std::countr_zero(unsigned(list[0].tag)));
    }
    EXPECT_EQ(got, "ABC");
    // Without a frame count the clock advances to just past the last event: offsets 50, 150 and
    // 250 add 51, 151 and 251.
    EXPECT_EQ(plain.clock(), 51 + 151 + 251);
}

TEST(RobinRotation, ShorterRotationAndTheSlotChain)
{
    RobinRig r;
    for (int k = 0; k < 5; ++k)
        r.tap(int64_t(k) * 1000, 60 + k);
    r.run(5000);
    EXPECT_EQ(r.robin.position(), 4);
    // Leaves four stations while the position is 4, one past the new end.
    for (int s = 4; s < 8; ++s)
        r.v[size_t(Robin::StationA + s)] = 0.0f;
    r.run(512);
    // The position is pulled back to the last place even though no note came, so the next note
    // wraps round to A.
    EXPECT_EQ(r.robin.position(), 3);
    r.tap(r.clock, 70);
    r.run(512);
    EXPECT_EQ(r.letters().back(), 'A');

    // Slot 1 plays E and F with "on" and "mix" stored off; the live values
    // (A..C, on, mix 100) are slot 0's.
    RobinRig c;
    c.threeStations();
    c.data.chain = {0, 1};
    // Copies the live values and changes the stations, On and Mix, so that what the slot plays
    // differs only there.
    std::vector<float> stored(c.v.begin(), c.v.end());
    for (int s = 0; s < 8; ++s)
        stored[size_t(Robin::StationA + s)] = (s == 4 || s == 5) ? 1.0f : 0.0f;
    stored[Robin::On] = 0.0f;
    stored[Robin::Mix] = 0.0f;
    c.data.slots[1] = stored;
    for (int k = 0; k < 7; ++k) { // one note per chunk
        c.tap(int64_t(k) * 1024, 60 + k);
        c.run(1024);
    }
    // The fourth note begins a new cycle and moves the chain, but its chunk still uses slot 0, so
    // it gets A. Slot 1 takes over from the next chunk at the second place, F. E begins the cycle
    // after that and moves the chain back to slot 0, where the second place is B.
    EXPECT_EQ(c.letters(), "ABCAFEB");
    EXPECT_EQ(c.robin.chainPos(), 2);

    // A copy of the whole rig with Robin's state; the steps below clear what the earlier run left
    // in it.
    RobinRig g = c; // restart while the chain points at slot 1
    g.robin.reset();
    g.out.clear();
    g.inputs.clear();
    g.clock = 0;
    for (int k = 0; k < 4; ++k) {
        g.tap(int64_t(k) * 1024, 60 + k);
        g.run(1024);
    }
    EXPECT_EQ(g.robin.chainPos(), 1);
    // Comes after more than 2 s of silence, so it restarts the rotation while slot 1 is in use and
    // gets E, that slot's first station. The chain goes back to its start, so the last note plays
    // B from slot 0.
    g.tap(g.clock + 200000, 70);
    g.run(201024);
    g.tap(g.clock, 71);
    g.run(1024);
    EXPECT_EQ(g.letters(), "ABCAEB");
    EXPECT_EQ(g.robin.chainPos(), 0);

    // A slot of the wrong size, or the current slot, plays the live values.
    RobinRig w;
    w.threeStations();
    w.data.chain = {1};
    w.data.slots[1] = {1.0f, 2.0f};
    std::array<float, Robin::kParams> out{};
    // Two values are not a full set, so the slot is ignored. The live pointer itself comes back
    // and the buffer isn't needed.
    EXPECT_EQ(w.robin.effective(w.v.data(), w.data, out.data()), w.v.data());
    w.data.slots[1] = stored;
    // Stored values are cleaned on the way out: NaN becomes 0, and 1e9 is cut to 1e6.
    w.data.slots[1][Robin::Vary] = std::numeric_limits<float>::quiet_NaN();
    w.data.slots[1][Robin::Drift] = 1e9f;
    const float* p = w.robin.effective(w.v.data(), w.data, out.data());
    ASSERT_EQ(p, out.data());
    // On and Mix come from the live values although the slot stores 0 for both.
    EXPECT_EQ(p[Robin::On], 1.0f);
    EXPECT_EQ(p[Robin::Mix], 100.0f);
    EXPECT_EQ(p[Robin::Vary], 0.0f);
    EXPECT_EQ(p[Robin::Drift], 1e6f);
    // The chain now points at the current slot, whose contents are the live values, so nothing is
    // copied.
    w.data.current = 1;
    EXPECT_EQ(w.robin.effective(w.v.data(), w.data, out.data()), w.v.data());
}

TEST(RobinOutput, SortedAndStableAtEqualOffsets)
{
    RobinRig r;
    r.v[Robin::Wobble] = 100.0f;
    r.key(400, 60); // due at 629, offset 117 of the next chunk
    r.run(512);
    // Later notes start undelayed, while the one already waiting keeps its due time.
    r.v[Robin::Wobble] = 0.0f;
    r.add(512 + 50, noteEvent(NoteEvent::ModWheel, 60, 0.3f));
    r.key(512 + 50, 62);
    r.add(512 + 50, noteEvent(NoteEvent::PitchBend, 60, 0.1f));
    r.key(512 + 300, 64);
    r.run(512);
    std::vector<std::pair<int64_t, int>> got;
    for (const Timed& t : r.out)
        got.push_back({t.time, t.e.kind * 1000 + t.e.note});
    // The three events at 562 keep the order in which they were added, and the waiting note falls
    // between them and the one at 812.
    const std::vector<std::pair<int64_t, int>> want = {{562, NoteEvent::ModWheel * 1000 + 60},
                                                       {562, 62},
                                                       {562, NoteEvent::PitchBend * 1000 + 60},
                                                       {629, 60},
                                                       {812, 64}};
    EXPECT_EQ(got, want);
}

TEST(RobinRealtime, ProcessNeitherAllocatesNorLocks)
{
    RobinRig r;
    r.v[Robin::Wobble] = 100.0f;
    r.v[Robin::Mode] = 1.0f;
    r.v[Robin::Drift] = 50.0f;
    r.data.chain = {0, 1};
    // The slot is filled, and the list allocated, before counting starts, so their allocations
    // aren't charged to process.
    r.data.slots[1] = std::vector<float>(r.v.begin(), r.v.end());
    auto list = std::make_unique<EventList>();
    for (int i = 0; i < 600; ++i) {
        // Each third event is a release, and the channels vary, so held notes and the delay queue
        // are both in use.
        NoteEvent e = noteEvent(i % 3 == 2 ? NoteEvent::NoteOff : NoteEvent::NoteOn, i % 128, 0.8f, i % 16);
        e.sampleOffset = i * 4096 / 600;
        list->push(e);
    }
    // Counts allocations and locks from here on; whatever needs memory has to be set up above.
    vtl::test::AllocationScope scope;
    for (int chunk = 0; chunk < 4; ++chunk) {
        // The list that comes out goes straight into the next call, so Robin also has to cope with
        // its own output. Both overloads are covered.
        r.robin.process(r.v.data(), r.data, *list, r.records.data(), 4096, r.time);
        r.robin.process(r.v.data(), r.data, *list, r.records.data());
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace
