/*
 * Drives lane 0 of a shaper through ShaperRig with extreme settings and checks that both channels
 * stay finite and within 16 in magnitude. Audio is rendered in place: a test fills a left and a
 * right vector, hands them to run and reads the result from the same vectors. Three tests vary
 * type, knobs, rate and length under that bound. The fourth compares a shaper that was used and
 * then reset with a new one, sample for sample. Fixed seeds make the random input repeat from run
 * to run.
 */
#include "ShaperRig.h"

#include "core/Rng.h"
#include "mod/FilterTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Every lane kind under hostile settings, rates and lengths: finite, bounded
// output and (in the sanitizer build) no memory touched out of range.
namespace vtl::flow {
namespace {

using test::ShaperRig;

TEST(ShaperLaneRobust, EveryKindTypeAndKnobSetStaysBounded)
{
    const struct {
        LaneKind kind;
        int types;
    } kinds[] = {{LaneKind::Filt, filter::numTypes()},
                 {LaneKind::Pan, 1},
                 {LaneKind::Rep, 1},
                 {LaneKind::Drive, 23},
                 {LaneKind::Phase, 6},
                 {LaneKind::Crush, 10},
                 {LaneKind::Verb, 4},
                 {LaneKind::Delay, 4},
                 {LaneKind::Chorus, 8},
                 {LaneKind::Width, 6},
                 {LaneKind::Multi, 4},
                 {LaneKind::Tape, 5},
                 {LaneKind::Grain, 8},
                 {LaneKind::Shift, 8},
                 {LaneKind::Noise, 13},
                 {LaneKind::Flange, 16}};
    // One generator supplies knobs and audio for the whole sweep, so adding or reordering cases
    // changes the input of those that follow.
    Rng rng(99);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        ShaperRig rig(rate);
        for (const auto& k : kinds)
            for (int knobs = 0; knobs < 3; ++knobs) {
                std::vector<int> types;
                // Filter types are sampled at every ninth index (0, 9, 18 and so on); the other
                // kinds are tried at each index below their count.
                for (int t = 0; t < k.types; t += k.kind == LaneKind::Filt ? 9 : 1)
                    types.push_back(t);
                // 199 is far above the fixed counts in the table, the highest being 23, so an
                // out-of-range type is rendered too.
                types.push_back(199);
                for (int type : types) {
                    // The rig is shared by all cases at one rate, so the shaper is reset before
                    // each case's settings go in.
                    rig.shaper->reset();
                    rig.use(0, k.kind);
                    rig.lane(0, Shaper::Rate) = 0.0f;
                    rig.lane(0, Shaper::Type) = float(type);
                    // Set 0 puts the four knobs at 0, set 1 at 100 and set 2 at random points
                    // between. K1 + j needs K1 to K4 to be consecutive.
                    for (int j = 0; j < 4; ++j)
                        rig.lane(0, Shaper::K1 + j) = knobs == 0 ? 0.0f : knobs == 1 ? 100.0f : 100.0f * rng.uniform();
                    rig.lane(0, Shaper::M1) = float(knobs == 2 ? rng.below(16) : knobs * 15);
                    rig.lane(0, Shaper::M2) = float(knobs == 2 ? rng.below(16) : knobs * 15);
                    const size_t frames = size_t(rate / 4.0);
                    std::vector<float> l(frames), r(frames);
                    for (size_t i = 0; i < frames; ++i) {
                        // Left alternates 2500 frames of noise with 2500 of silence, so tails are
                        // exercised as well as onsets; right is a sine peaking at 3, well above
                        // full scale.
                        l[i] = rng.bipolar() * (i % 5000 < 2500 ? 1.0f : 0.0f);
                        r[i] = 3.0f * std::sin(0.01f * float(i));
                    }
                    rig.run(l, r, 64);
                    for (size_t i = 0; i < frames; ++i)
                        ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 16.0f && std::isfinite(r[i])
                                    && std::abs(r[i]) <= 16.0f)
                            << int(k.kind) << " " << type << " " << rate << " " << i;
                }
            }
    }
}

// Each kind with a memory runs past its length, every write wrapping, at
// the knobs' tops (the longest delays, the most feedback).
TEST(ShaperLaneRobust, RunsLongerThanItsMemory)
{
    const struct {
        LaneKind kind;
        double seconds;
    } kinds[] = {{LaneKind::Verb, 0.61 * 3.0}, {LaneKind::Delay, 2.5},  {LaneKind::Chorus, 0.06},
                 {LaneKind::Width, 0.06},      {LaneKind::Tape, 0.05},  {LaneKind::Grain, 2.0},
                 {LaneKind::Shift, 0.15},      {LaneKind::Flange, 0.03}};
    Rng rng(11);
    for (const auto& k : kinds) {
        ShaperRig rig(44100.0);
        rig.use(0, k.kind);
        rig.draw(0, test::ramp(0.0f, 1.0f));
        rig.lane(0, Shaper::Type) = k.kind == LaneKind::Shift ? 2.0f : 1.0f;
        for (int j = 0; j < 4; ++j)
            rig.lane(0, Shaper::K1 + j) = 100.0f;
        // The extra quarter second carries the run past the listed length: Delay gets 44100 * 2.75
        // = 121275 frames.
        const size_t frames = size_t(44100.0 * (k.seconds + 0.25));
        std::vector<float> l(frames), r(frames);
        for (size_t i = 0; i < frames; ++i) {
            l[i] = rng.bipolar();
            r[i] = i % 4410 == 0 ? 4.0f : 0.0f;
        }
        rig.run(l, r, 128);
        for (size_t i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 16.0f && std::isfinite(r[i])
                        && std::abs(r[i]) <= 16.0f)
                << int(k.kind) << " " << i;
    }
}

// A reset forgets what every memory held, whether the audio before it filled
// part of a memory or wrapped it: the reset shaper then renders exactly what
// a fresh one does. The Time lane's memory is fed while the lane is off.
TEST(ShaperLaneRobust, ResetForgetsEveryMemory)
{
    constexpr double kRate = 8000.0;
    Rng rng(5);
    // The kinds are walked as integers, which needs the enumerators to run without gaps from 0 to
    // Flange.
    for (int kind = 0; kind <= int(LaneKind::Flange); ++kind)
        for (double seconds : {0.02, 12.0})
            for (bool laneOn : {true, false}) {
                ShaperRig used(kRate), fresh(kRate);
                for (ShaperRig* rig : {&used, &fresh}) {
                    rig->use(0, LaneKind(kind));
                    rig->draw(0, test::ramp(0.0f, 1.0f));
                    rig->lane(0, Shaper::LaneOn) = laneOn ? 1.0f : 0.0f;
                    for (int j = 0; j < 4; ++j)
                        rig->lane(0, Shaper::K1 + j) = 100.0f;
                }
                // The clock belongs to the rig, not the shaper, so it is saved here and put back
                // after the reset. Otherwise the two rigs could render the probe from different
                // times and differ for that reason alone.
                const HostTime start = used.time;
                std::vector<float> l(size_t(kRate * seconds)), r(l.size());
                for (size_t i = 0; i < l.size(); ++i) {
                    l[i] = rng.bipolar();
                    r[i] = rng.bipolar();
                }
                used.run(l, r, 64);
                used.shaper->reset();
                used.time = start;

                std::vector<float> probeL(size_t(kRate * 0.5), 0.0f), probeR(probeL.size(), 0.0f);
                // Five impulses on each side, the right one 3 frames after the left so that
                // swapped channels would show.
                for (size_t i = 0; i < probeL.size(); i += 800)
                    probeL[i] = probeR[i + 3] = 1.0f;
                // The probe is copied first because run overwrites its buffers and the fresh rig
                // needs the same input.
                std::vector<float> al = probeL, ar = probeR;
                used.run(al, ar, 64);
                fresh.run(probeL, probeR, 64);
                ASSERT_EQ(al, probeL) << kind << " " << seconds << " " << laneOn;
                ASSERT_EQ(ar, probeR) << kind << " " << seconds << " " << laneOn;
            }
}

// At very low rates the memories are a few frames long: delays clamp to them.
TEST(ShaperLaneRobust, TinyRatesStayInTheirMemories)
{
    // At 1 Hz a 2.5 second memory would hold only two or three frames, so the 256 rendered frames
    // pass its end many times.
    for (double rate : {1.0, 8.0, 100.0})
        for (int kind = int(LaneKind::Verb); kind <= int(LaneKind::Flange); ++kind) {
            ShaperRig rig(rate);
            rig.use(0, LaneKind(kind));
            rig.draw(0, test::flat(1.0f));
            std::vector<float> l(256, 0.5f), r(256, -0.5f);
            rig.run(l, r, 16);
            for (size_t i = 0; i < l.size(); ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 16.0f && std::isfinite(r[i])
                            && std::abs(r[i]) <= 16.0f)
                    << kind << " " << rate << " " << i;
        }
}

} // namespace
} // namespace vtl::flow
