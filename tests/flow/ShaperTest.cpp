/*
 * Drives a prepared Shaper through the rig and compares its output and its inner state with values
 * worked out by hand. The usual path is to set lane values and shapes, place the lanes' clocks
 * with debugSetClock, process some frames, then read laneHead, playingSlot or state(). Tests that
 * call process directly keep the host position where they put it, while rig.run moves it on with
 * the frames. The cases go from table baking through the on/off mix, the clocks and triggers and
 * the slot chain to call sizes, output limits, hostile values and allocation.
 */
#include "ShaperRig.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "core/Rng.h"
#include "flow/ShapeLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vtl::flow {
namespace {

using test::ShaperRig;

using vtl::test::kRate;

// Head of lane 0 after each single-frame call over `input`.
std::vector<float> heads(ShaperRig& rig, const std::vector<float>& input)
{
    // Calls of one frame make laneHead readable for each sample; a longer call would show only the
    // head of its last frame.
    std::vector<float> out;
    for (float x : input) {
        float l = x, r = x;
        rig.run(&l, &r, 1, 1);
        out.push_back(rig.shaper->laneHead(0));
    }
    return out;
}

// Indices where the head fell (a restart or a wrap).
std::vector<size_t> falls(const std::vector<float>& h)
{
    // Each index is that of the first sample after the drop, so a restart on sample 24000 is
    // listed as 24000. Equal heads do not count.
    std::vector<size_t> at;
    for (size_t i = 1; i < h.size(); ++i)
        if (h[i] < h[i - 1])
            at.push_back(i);
    return at;
}

TEST(ShaperBake, TableFollowsTheShapeAtTheTensionAsCurve)
{
    // The fixed seed draws the same shapes on each run, so a failure can be repeated.
    Rng rng(7);
    std::vector<std::vector<float>> shapes;
    for (int s = 0; s < 20; ++s) {
        std::vector<Pt> pts;
        const int n = 2 + int(rng.below(12));
        for (int i = 0; i < n; ++i)
            pts.push_back({rng.uniform(), rng.uniform(), rng.bipolar()});
        normalise(pts);
        // Segments of at most 1e-6 are where the table and evalShape part ways.
        bool narrow = false;
        // One narrow segment rejects the whole shape. Two points at the same x differ by 0 and
        // count as narrow, which keeps vertical steps out of the random set.
        for (size_t i = 1; i < pts.size(); ++i)
            narrow |= pts[i].x - pts[i - 1].x <= 1e-6f;
        if (!narrow)
            shapes.push_back(pack(pts));
    }
    for (const char* name : {"Sine", "Saw Up", "Ramp Down", "Triangle", "Stairs 4"}) {
        ShaperLane lane;
        if (makeLibraryShape(name, lane, 1))
            shapes.push_back(lane.points);
    }
    // At most 20 random and 5 library shapes can get here. The check stops the test from passing
    // on a nearly empty list, should the filter or the name lookup drop too many.
    ASSERT_GT(shapes.size(), 15u);
    std::vector<float> table(kShapeTable);
    for (const auto& points : shapes)
        for (float tension : {0.0f, 0.3f, 0.5f, 0.85f, 1.0f}) {
            bakeLut(points, tension, table.data());
            // Entry i stands for phase i / 1024, so entry 512 is the middle of the cycle.
            for (int i = 0; i < kShapeTable; ++i)
                ASSERT_NEAR(table[size_t(i)], evalShape(points, float(i) / 1024.0f, tension), 1e-6f)
                    << "point " << i << " tension " << tension;
        }
    // Shapes too short to have a segment: no points give a flat 0.5, and a single point gives its
    // own y, clamped, so 1.7 reads as 1 at entry 900 (phase 0.88).
    bakeLut({}, 0.5f, table.data());
    EXPECT_EQ(table[100], 0.5f);
    bakeLut({0.2f, 1.7f, 0.0f}, 0.5f, table.data());
    EXPECT_EQ(table[900], 1.0f);
}

TEST(ShaperBake, UnsetLaneUsesTheDefaultTableOnlyAtNeutralTension)
{
    // Nothing is drawn, so the lane falls back on the default shape of its kind, and its key stays
    // 0 as long as the tension is left alone.
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    std::vector<float> l(64, 0.1f), r(64, 0.1f);
    rig.run(l, r);
    EXPECT_EQ(rig.shaper->state().lanes[0].tableKey, 0u);

    // Tension bends the default shape as well, so the lane now needs a table of its own. The knob
    // is in percent: 60 here is the 0.6 given to evalShape below.
    rig.lane(0, Shaper::Tension) = 60.0f;
    rig.run(l, r);
    const LaneState& lane = rig.shaper->state().lanes[0];
    EXPECT_NE(lane.tableKey, 0u);
    const std::vector<float> shape = defaultShape(LaneKind::Vol);
    for (int i = 0; i < kShapeTable; i += 7)
        ASSERT_NEAR(lane.table[size_t(i)], evalShape(shape, float(i) / 1024.0f, 0.6f), 1e-6f);
}

TEST(ShaperBake, SerialSparesTheKeyUntilItChanges)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.draw(0, test::flat(0.25f));
    std::vector<float> l(32), r(32);
    // Entry 512 identifies a flat shape by its height. The last argument is the serial with which
    // the caller vouches for unchanged data.
    auto call = [&](uint64_t serial) {
        rig.shaper->process(rig.v.data(), rig.data, l.data(), r.data(), 32, rig.time, serial);
        return rig.shaper->state().lanes[0].table[512];
    };
    EXPECT_EQ(call(5), 0.25f);
    rig.draw(0, test::flat(0.75f));
    EXPECT_EQ(call(5), 0.25f); // same serial: the caller promised the same data
    EXPECT_EQ(call(6), 0.75f);
    rig.draw(0, test::flat(0.5f));
    EXPECT_EQ(call(0), 0.5f); // no serial: always checked
    // The tension has to move along with the ramp: a straight ramp from 0 to 1 also passes 0.5 at
    // entry 512 and would look like the flat shape it replaces.
    rig.lane(0, Shaper::Tension) = 40.0f;
    rig.draw(0, test::ramp(0.0f, 1.0f));
    EXPECT_NE(call(0), 0.5f);
    rig.draw(0, test::flat(0.5f));
    EXPECT_EQ(call(7), 0.5f);
    // A flat 0.5 stays 0.5 when baked at another tension, so a different value also shows that the
    // points were read again under the old serial.
    rig.lane(0, Shaper::Tension) = 30.0f;
    rig.draw(0, test::ramp(0.0f, 1.0f));
    EXPECT_NE(call(7), 0.5f); // same serial, new tension
}

TEST(ShaperMix, OffAndSettledLeavesTheBufferAndDropsNotes)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    // With a note trigger, a note kept from the time spent off would show up as a restart later.
    rig.lane(0, Shaper::Trig) = float(Shaper::Midi);
    // Off before the first call, so there is no fade-out to wait for and the buffers must come
    // back bit for bit.
    rig.v[Shaper::On] = 0.0f;
    std::vector<float> l(100), r(100);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(0.1f * float(i));
        r[i] = std::cos(0.3f * float(i));
    }
    const std::vector<float> l0 = l, r0 = r;
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    rig.shaper->noteOn(3);
    rig.shaper->process(rig.v.data(), rig.data, l.data(), r.data(), 100, rig.time);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
    // The sample count runs on while the module is off.
    EXPECT_EQ(rig.shaper->state().sampleCount, 100);
    EXPECT_EQ(rig.shaper->state().pendingCount, 0);

    // The dropped note restarts nothing once the module is on.
    rig.v[Shaper::On] = 1.0f;
    // freePhase counts in quarters and already points past the last frame: 10 frames give 10 /
    // 24000. Had the note at offset 3 survived, only 7 frames would be counted.
    std::vector<float> z(10, 0.0f), z2(10, 0.0f);
    rig.shaper->process(rig.v.data(), rig.data, z.data(), z2.data(), 10, rig.time);
    EXPECT_NEAR(rig.shaper->state().lanes[0].freePhase, 10.0 / rig.samplesPerQuarter(), 1e-12);
}

TEST(ShaperMix, FullAtFirstBlockAndGlidesIn20msLater)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.draw(0, test::flat(0.0f));
    // Started on: the lane's gain falls from 1 with the release, at full mix.
    std::vector<float> l(4800, 1.0f), r(4800, 1.0f);
    rig.run(l, r);
    // The release lasts 0.05 x 0.05 x 500 + 0.2 = 1.45 ms, about 70 samples at 48000 Hz. The
    // lane's own fade-in has a 5 ms constant, 240 samples. kRate has to match the rig's default
    // rate for these curves to fit.
    const double release = 1.0 - std::exp(-1.0 / (kRate * (0.05 * 0.05 * 500.0 + 0.2) / 1000.0));
    const double fadeIn = 1.0 - std::exp(-1.0 / (0.005 * kRate));
    double gain = 1.0, fade = 0.0;
    // Both one-poles step before the sample is compared, so sample 0 has already moved. The fade
    // blends from the dry 1 towards the gain.
    for (size_t i = 0; i < 480; ++i) {
        gain -= release * gain;
        fade += fadeIn * (1.0 - fade);
        ASSERT_NEAR(l[i], 1.0 + (gain - 1.0) * fade, 1e-5) << i;
    }
    EXPECT_LT(l[4799], 1e-6f);

    // Off until bypassed, then on again: the mix rises from 0 by the 20 ms one-pole.
    rig.v[Shaper::On] = 0.0f;
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    // Four runs are 19200 samples, or 20 time constants of the mix. The plain exponential would
    // still stand near 2e-9, so the exact 0 asserted next needs the level to snap to its end.
    for (int i = 0; i < 4; ++i)
        rig.run(l, r);
    ASSERT_EQ(rig.shaper->state().mixLevel, 0.0f);
    rig.v[Shaper::On] = 1.0f;
    std::fill(l.begin(), l.end(), 1.0f);
    std::fill(r.begin(), r.end(), 1.0f);
    rig.run(l, r, 100);
    // The lane's gain is 0 for this flat shape, so the wet part vanishes and the output is the dry
    // share alone, 1 - mix.
    double mix = 0.0;
    const double c = 1.0 - std::exp(-1.0 / (0.02 * kRate));
    for (size_t i = 0; i < l.size(); ++i) {
        mix += c * (1.0 - mix);
        ASSERT_NEAR(l[i], 1.0 - mix, 2e-5) << i;
    }
}

TEST(ShaperClock, SyncFollowsTheSongAndHoldsWhenStopped)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.lane(0, Shaper::Trig) = float(Shaper::Sync);
    rig.lane(0, Shaper::Rate) = 4.0f; // 1 bar
    rig.time.playing = true;
    // Position is in quarters: 1 of the 4 in a bar puts the head at 0.25. A single frame is run so
    // that the head belongs to exactly this position.
    rig.time.position = 1.0;
    float l = 0.0f, r = 0.0f;
    rig.shaper->process(rig.v.data(), rig.data, &l, &r, 1, rig.time);
    EXPECT_NEAR(rig.shaper->laneHead(0), 0.25f, 1e-6f);
    rig.time.playing = false;
    // Read while stopped, position 3 would put the head at 0.75; it must stay at 0.25 instead.
    rig.time.position = 3.0;
    std::vector<float> a(500), b(500);
    rig.shaper->process(rig.v.data(), rig.data, a.data(), b.data(), 500, rig.time);
    EXPECT_NEAR(rig.shaper->laneHead(0), 0.25f, 1e-6f);
}

TEST(ShaperClock, MidiRestartsAtEachNoteOffset)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.lane(0, Shaper::Trig) = float(Shaper::Midi);
    rig.lane(0, Shaper::Rate) = 0.0f; // 1/16: 6000 samples
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    std::vector<float> l(32), r(32);
    rig.shaper->process(rig.v.data(), rig.data, l.data(), r.data(), 32, rig.time);
    // The head is that of the last frame, number 31. A note at 5 leaves 31 - 5 = 26. Of 20 and 5,
    // given out of order, the later offset counts: 31 - 20 = 11. Without a note the clock runs on
    // to 32 + 31 = 63. A negative offset acts as frame 0 and gives 31.
    const struct {
        std::vector<int> notes;
        float head; // after the next 32 frames
    } cases[] = {{{5}, 26.0f / 6000.0f}, {{20, 5}, 11.0f / 6000.0f}, {{}, 63.0f / 6000.0f}, {{-4}, 31.0f / 6000.0f}};
    for (const auto& c : cases) {
        // Puts the clock back to 32 samples, so no case depends on the one before it.
        rig.shaper->debugSetClock(32, rig.samplesPerQuarter());
        for (int n : c.notes)
            rig.shaper->noteOn(n);
        rig.shaper->process(rig.v.data(), rig.data, l.data(), r.data(), 32, rig.time);
        EXPECT_NEAR(rig.shaper->laneHead(0), c.head, 1e-6f) << c.notes.size();
    }
}

TEST(ShaperClock, NonFiniteTempoCountsAsOneBpm)
{
    for (double tempo : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.2}) {
        ShaperRig rig;
        rig.use(0, LaneKind::Vol);
        rig.lane(0, Shaper::Rate) = 0.0f; // 1/16: a quarter of a quarter
        rig.time.tempo = tempo;
        // samplesPerQuarter() would be NaN or 0 for the first two tempos, so the clock is set with
        // a plain 1. For the same reason process is called directly: run would spoil the host
        // position.
        rig.shaper->debugSetClock(0, 1.0);
        std::vector<float> l(1000), r(1000);
        rig.shaper->process(rig.v.data(), rig.data, l.data(), r.data(), 1000, rig.time);
        // One quarter at 1 BPM is 48000 x 60 samples.
        EXPECT_NEAR(rig.shaper->laneHead(0), 999.0 / (48000.0 * 60.0) * 4.0, 1e-7) << tempo;
    }
}

TEST(ShaperClock, AudioTriggerFollowsSenseAndHoldsOff)
{
    for (float sense : {0.0f, 100.0f}) {
        ShaperRig rig;
        rig.use(0, LaneKind::Vol);
        rig.lane(0, Shaper::Trig) = float(Shaper::Audio);
        // This cycle is longer than a bar of 96000 samples, so the head cannot wrap within the
        // 40000 samples and each fall in it is a restart.
        rig.lane(0, Shaper::Rate) = 7.0f;
        rig.lane(0, Shaper::Sense) = sense;
        // A level of 0.1, a step to 0.3 (fast / slow rises past 1.15 but
        // never to 3), a second step 20 ms later and a third 60 ms after it.
        std::vector<float> in(40000, 0.1f);
        // The return to 0.1 from 26000 to 31000 lets the followers drop again, so that the step to
        // 1 counts as a new rise.
        for (size_t i = 24000; i < in.size(); ++i)
            in[i] = i < 25000 ? 0.3f : i < 26000 ? 0.6f : i < 31000 ? 0.1f : 1.0f;
        // Onsets would restart the lane too: start from a running clock.
        rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
        std::vector<size_t> at = falls(heads(rig, in));
        // The followers settle on the level first.
        std::erase_if(at, [](size_t i) { return i < 12000; });
        // The step to 1 is left open at this sense: a restart from 26000 on is accepted but not
        // demanded.
        if (sense == 0.0f) {
            // At ratio 3 neither step fires.
            EXPECT_TRUE(at.empty() || at[0] >= 26000u);
            continue;
        }
        // The 0.3 step fires; the 0.6 step 1000 samples later is inside the
        // 50 ms hold; the step to 1 7000 samples later fires again.
        ASSERT_EQ(at.size(), 2u);
        EXPECT_GE(at[0], 24000u);
        EXPECT_LT(at[0], 24010u);
        EXPECT_GE(at[1], 31000u);
        EXPECT_LT(at[1], 31010u);
    }
}

TEST(ShaperClock, OnsetAfterSilenceRestartsOwnClocksAndTheChain)
{
    ShaperRig rig;
    // One lane for each trigger, to tell the clocks that an onset restarts from the one that
    // follows the song.
    const int trig[4] = {Shaper::Sync, Shaper::Free, Shaper::Audio, Shaper::Midi};
    for (int i = 0; i < 4; ++i) {
        rig.use(i, LaneKind::Vol);
        rig.lane(i, Shaper::Trig) = float(trig[i]);
        rig.lane(i, Shaper::Sense) = -1.0f; // the audio trigger itself never fires here
        rig.lane(i, Shaper::Rate) = 7.0f;
    }
    rig.lane(1, Shaper::Rate) = 0.0f; // Free lane 1 is not the master: the Sync lane 0 is
    rig.data.chain = {0, 1};
    rig.time.playing = true;
    // The silence ends 20 samples past a whole number of quarters and of sixteenths. A clock that
    // merely ran on would therefore not read 10 samples after the loud block, even if it had
    // wrapped.
    std::vector<float> l(24000 + 20, 0.0f), r(24000 + 20, 0.0f);
    rig.run(l, r);
    // Force a chain position the onset could reset.
    const_cast<Shaper::Impl&>(rig.shaper->state()).chainPos = 1;
    std::vector<float> loud(10, 0.5f), loud2(10, 0.5f);
    rig.shaper->process(rig.v.data(), rig.data, loud.data(), loud2.data(), 10, rig.time);
    const auto& lanes = rig.shaper->state().lanes;
    const double step = 1.0 / rig.samplesPerQuarter();
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(lanes[size_t(i)].freePhase, 10 * step, 1e-12) << i;
    // The song stands just past one quarter here (24020 / 24000), which shows that the Sync lane
    // kept to it and did not go back to 0.
    EXPECT_GT(lanes[0].syncPos, 1.0);
    EXPECT_EQ(rig.shaper->state().chainPos, 1); // the master is Sync

    // With a Free master the chain restarts too.
    ShaperRig free;
    // The only lane that is on is the master, and it runs Free.
    free.use(0, LaneKind::Vol);
    free.data.chain = {0, 1};
    free.run(l, r);
    const_cast<Shaper::Impl&>(free.shaper->state()).chainPos = 1;
    free.shaper->process(free.v.data(), free.data, loud.data(), loud2.data(), 10, free.time);
    EXPECT_EQ(free.shaper->state().chainPos, 0);
}

TEST(ShaperClock, SwingKeepsThePhaseContinuous)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.lane(0, Shaper::Rate) = 2.0f; // 1/4: 24000 samples
    rig.lane(0, Shaper::Grid) = 6.0f; // 1/16
    rig.lane(0, Shaper::Swing) = 100.0f;
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    const std::vector<float> h = heads(rig, std::vector<float>(24000 + 100, 0.0f));
    // Swing 100: the first sixteenth of a pair takes 3/4 of it.
    EXPECT_NEAR(h[8999], 0.25f, 1e-3f);
    // The second sixteenth covers its 6000 samples of phase in the remaining 3000 of the pair, at
    // twice the normal speed. That makes 2 / 24000 the largest step; a jump at the change of speed
    // would exceed it.
    double biggest = 0.0;
    for (size_t i = 1; i < 23990; ++i)
        biggest = std::max(biggest, double(h[i] - h[i - 1]));
    EXPECT_LT(biggest, 2.0 / 24000.0 + 1e-6);
    EXPECT_EQ(falls(h).size(), 1u); // only the wrap
}

TEST(ShaperChain, MasterLaneWrapAdvancesTheSlotAtTheNextBlock)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.lane(0, Shaper::Rate) = 2.0f; // 1/4
    rig.use(1, LaneKind::Vol);
    rig.lane(1, Shaper::Rate) = 4.0f; // 1 bar: the master
    rig.use(2, LaneKind::Vol);
    rig.lane(2, Shaper::Rate) = 4.0f;
    rig.lane(2, Shaper::Phase) = 50.0f; // ties with lane 1, which wins
    rig.lane(3, Shaper::Rate) = 7.0f;   // longer, but off
    rig.lane(3, Shaper::Phase) = 30.0f;
    // The chain holds slot numbers: it alternates between slots 0 and 3, while chainPos counts its
    // entries.
    rig.data.chain = {0, 3};
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    const int bar = 96000;
    std::vector<int> slotAt;
    float l[100], r[100];
    for (int at = 0; at < 3 * bar + 1000; at += 100) {
        std::fill_n(l, 100, 0.0f);
        std::fill_n(r, 100, 0.0f);
        rig.shaper->process(rig.v.data(), rig.data, l, r, 100, rig.time);
        slotAt.push_back(rig.shaper->playingSlot);
    }
    // Lane 1 wraps at every multiple of `bar`; a wrap inside a block moves
    // the slot from the next block on. Lane 2's wraps, half a bar earlier,
    // move nothing.
    for (size_t b = 0; b < slotAt.size(); ++b) {
        const int start = int(b) * 100;
        // The block that starts at 96000 contains the wrap on its first frame and still plays slot
        // 0; the block at 96100 is the first on slot 3. The - 1 in the division accounts for this.
        const int wraps = start == 0 ? 0 : (start - 1) / bar;
        ASSERT_EQ(slotAt[b], wraps % 2 == 0 ? 0 : 3) << start;
    }

    // A chain of one entry comes back to itself: 50000 samples hold 8 wraps of 6000, and the slot
    // stays 5.
    ShaperRig one;
    one.use(0, LaneKind::Vol);
    one.lane(0, Shaper::Rate) = 0.0f;
    one.data.chain = {5};
    std::vector<float> a(50000), b(50000);
    one.run(a, b);
    EXPECT_EQ(one.shaper->playingSlot, 5);
    EXPECT_EQ(one.shaper->state().chainPos, 0);
}

TEST(ShaperBlocks, CallSizesDoNotChangeTheOutput)
{
    auto render = [](int block) {
        ShaperRig rig;
        rig.use(0, LaneKind::Vol);
        rig.lane(0, Shaper::Rate) = 0.0f;
        // Smoothing, partial depth and a moving delay all carry state from sample to sample, which
        // is where a dependence on the call size would show.
        rig.lane(0, Shaper::Smooth) = 30.0f;
        rig.use(1, LaneKind::Time);
        rig.lane(1, Shaper::Depth) = 40.0f;
        rig.lane(1, Shaper::Rate) = 1.0f;
        rig.draw(1, test::ramp(1.0f, 0.0f));
        rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
        std::vector<float> l, r;
        test::sine(l, r, 20000, 440.0, kRate);
        // Unequal channels reveal a mix-up of left and right.
        for (size_t i = 0; i < r.size(); ++i)
            r[i] *= 0.5f;
        rig.run(l, r, block);
        return std::make_pair(l, r);
    };
    const auto ref = render(32);
    for (int block : {1, 7, 100}) {
        const auto got = render(block);
        for (size_t i = 0; i < ref.first.size(); ++i) {
            ASSERT_NEAR(got.first[i], ref.first[i], 1e-6f) << block << " " << i;
            ASSERT_NEAR(got.second[i], ref.second[i], 1e-6f) << block << " " << i;
        }
    }
}

TEST(ShaperOutput, NonFiniteSilencesBothAndLevelsAreClamped)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    // At depth 0 the VOL lane changes nothing, so what is seen is the output stage alone. A
    // non-finite sample on either side silences that frame on both, here frames 0 and 3; finite
    // levels are held within +-16.
    rig.lane(0, Shaper::Depth) = 0.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float l[4] = {nan, 40.0f, -40.0f, 0.25f};
    float r[4] = {0.5f, 0.5f, 1.0f, std::numeric_limits<float>::infinity()};
    rig.shaper->process(rig.v.data(), rig.data, l, r, 4, rig.time);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(l[1], 16.0f);
    EXPECT_EQ(r[1], 0.5f);
    EXPECT_EQ(l[2], -16.0f);
    EXPECT_EQ(l[3], 0.0f);
    EXPECT_EQ(r[3], 0.0f);
    // Lanes are numbered 0 to 7; other indices read as 0.
    EXPECT_EQ(rig.shaper->laneHead(-1), 0.0f);
    EXPECT_EQ(rig.shaper->laneHead(8), 0.0f);
    EXPECT_EQ(rig.shaper->laneValue(9), 0.0f);
    EXPECT_GT(rig.shaper->laneValue(0), 0.0f);
}

TEST(ShaperRobust, HostileValuesStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, 1e9f, -1e9f}) {
        ShaperRig rig;
        Rng rng(3);
        for (int l = 0; l < 8; ++l) {
            std::vector<float> pts;
            for (int i = 0; i < 2048; ++i)
                pts.insert(pts.end(), {float(i) / 2047.0f, rng.uniform(), rng.bipolar()});
            rig.draw(l, pts);
            rig.use(l, LaneKind(l < 2 ? l : 0));
        }
        // A step of 3 shares no factor with the 20 values of a lane, so over the eight lanes each
        // field but the switch turns bad at least twice.
        for (size_t i = 2; i < rig.v.size(); i += 3)
            if (i % 20 != 3) // keep the lanes on
                rig.v[i] = bad;
        rig.time.tempo = std::numeric_limits<double>::quiet_NaN();
        rig.time.position = nan;
        rig.time.playing = true;
        std::vector<float> l, r;
        test::sine(l, r, 9600, 300.0, kRate);
        // Only the left input gets a bad sample, yet both outputs are checked through to the end,
        // so it must not linger in any lane's memory.
        l[100] = bad;
        rig.run(l.data(), r.data(), l.size(), 64);
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 16.0f) << i;
            ASSERT_TRUE(std::isfinite(r[i]) && std::abs(r[i]) <= 16.0f) << i;
        }
        for (int k = 0; k < 8; ++k) {
            EXPECT_TRUE(rig.shaper->laneHead(k) >= 0.0f && rig.shaper->laneHead(k) <= 1.0f);
            EXPECT_TRUE(rig.shaper->laneValue(k) >= 0.0f && rig.shaper->laneValue(k) <= 1.0f);
        }
    }
}

TEST(ShaperRealtime, ProcessNeitherAllocatesNorLocks)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Vol);
    rig.use(1, LaneKind::Time);
    // The changed tension and the drawn ramp make both lanes bake tables during process, so baking
    // falls under the count too.
    rig.lane(1, Shaper::Tension) = 70.0f;
    rig.draw(0, test::ramp(0.0f, 1.0f));
    rig.data.chain = {0, 2};
    std::vector<float> l, r;
    test::sine(l, r, 4096, 200.0, kRate);
    // Counting starts once the buffers, shapes and chain exist, since building those does
    // allocate. The run overload used below passes plain pointers and adds nothing itself.
    test::AllocationScope scope;
    rig.shaper->noteOn(3);
    rig.run(l, r, 512);
    rig.shaper->reset();
    rig.run(l, r, 17);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace
} // namespace vtl::flow
