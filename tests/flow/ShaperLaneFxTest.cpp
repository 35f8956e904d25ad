/*
 * Runs shaper lanes over short synthetic signals and compares the sound, or the state the shaper
 * exposes, with values worked out in the test. A test sets lane parameters on a ShaperRig, fills
 * two channel buffers and lets run() overwrite them, so an input needed later is copied first.
 * Many comparisons start well into the buffer, because a lane fades in and its smoothing has to
 * settle. References taken from state() stay live and show new values after further runs. Small
 * helpers reduce a channel to one number: a lag, a frequency or a gain.
 */
#include "ShaperRig.h"
#include "common/BuildPaths.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "common/TestSignals.h"
#include "core/Rng.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"

#include <gtest/gtest.h>

#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace vtl::flow {
namespace {

using test::oneLane;
using test::ShaperRig;

using vtl::test::kRate;

using vtl::test::rms;

// --- FILT -----------------------------------------------------------------

// The FILT lane against its own FilterUnit given the lane's parameters, once
// the lane's fade has settled.
TEST(ShaperFilt, MatchesAFilterUnitGivenTheLaneParameters)
{
    // Lane types 0, 150 and 500 are all expected to land on this ladder, while type 3 goes through
    // as filter type 3. The cutoff follows 20 x 1000^shape, so shape 0 gives 20 Hz, 0.5 about 632
    // Hz and 1 gives 20 kHz.
    const int ladder = filter::findType("Ladder LP \xC2\xB7 24");
    ASSERT_GE(ladder, 1);
    const struct {
        float shape;
        int type; // lane "type"
        int filterType;
        float cutoff;
    } cases[] = {
        {0.5f, 0, ladder, 20.0f * std::pow(1000.0f, 0.5f)},
        {1.0f, 0, ladder, 20000.0f},
        {0.0f, 0, ladder, 20.0f},
        {0.5f, 500, ladder, 20.0f * std::pow(1000.0f, 0.5f)},
        {0.5f, 150, ladder, 20.0f * std::pow(1000.0f, 0.5f)},
        {0.7f, 3, 3, 20.0f * std::pow(1000.0f, 0.7f)},
    };
    for (const auto& c : cases) {
        ShaperRig rig = oneLane(LaneKind::Filt, c.shape);
        rig.lane(0, Shaper::Type) = float(c.type);
        rig.lane(0, Shaper::K1) = 60.0f;
        rig.lane(0, Shaper::K2) = 40.0f;
        rig.lane(0, Shaper::K3) = 20.0f;
        rig.lane(0, Shaper::M1) = 2.0f;
        rig.lane(0, Shaper::M2) = 4.0f;
        std::vector<float> l, r;
        test::sine(l, r, 24000, 180.0, kRate, 0.4f);
        // Noise on the right only makes the channels differ, so a lane that swapped them or shared
        // filter state between them would not match.
        Rng noise(5);
        for (float& x : r)
            x += 0.2f * noise.bipolar();
        const std::vector<float> inL = l, inR = r;
        rig.run(l, r);

        filter::FilterUnit unit;
        // The reference runs in blocks of 32, the length of the lane's control tick. 24000 is 750
        // such blocks, so the loop below has no partial block to handle.
        unit.prepare(kRate, 32);
        filter::Params p;
        p.type = c.filterType;
        p.cutoffHz = c.cutoff;
        p.res = 0.6f * 0.95f;
        p.drive = 0.4f;
        p.spread = 0.2f;
        p.poles = 3;
        p.postDrive = 0.2f;
        p.driveType = 4;
        p.mix = 1.0f;
        p.noteHz = 261.63f;
        p.oversample = 1;
        std::vector<float> refL = inL, refR = inR;
        for (size_t at = 0; at < refL.size(); at += 32)
            unit.process(p, refL.data() + at, refR.data() + at, 32);
        for (size_t i = 12000; i < l.size(); ++i) {
            ASSERT_NEAR(l[i], refL[i], 1e-6f) << c.type << " " << c.shape << " " << i;
            ASSERT_NEAR(r[i], refR[i], 1e-6f) << c.type << " " << c.shape << " " << i;
        }
    }
}

TEST(ShaperFilt, RiseStartsThePunchThatDecaysPerTick)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Filt);
    rig.lane(0, Shaper::K4) = 100.0f;
    rig.lane(0, Shaper::Rate) = 2.0f;
    // Low for half a cycle, then high: the rise crosses 0.05 once.
    rig.draw(0, {0.0f, 0.2f, 0.0f, 0.5f, 0.2f, 0.0f, 0.5f, 0.9f, 0.0f, 1.0f, 0.9f, 0.0f});
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    // The buffer ends 64 samples past the step at 12000, which gives the lane two ticks to notice
    // the rise.
    std::vector<float> l(12000 + 64, 0.1f), r(12000 + 64, 0.1f);
    rig.run(l, r);
    // A reference, so st follows the later run; the starting punch has to be copied out before
    // that.
    const FiltState& st = rig.shaper->state().filt;
    // Smoothing 0.15 ms: the control value is high by the second tick after
    // the step at 12000 (ticks at 12000, 12032, 12064 ...).
    EXPECT_GT(st.punch, 0.9f);
    // The fall over one 32-sample tick with a 30 ms time constant: exp(-32 / 1440) is about 0.978,
    // which makes about 0.80 over ten ticks.
    const float decay = std::exp(-32.0f / (0.03f * 48000.0f));
    const float start = st.punch;
    // Ten ticks end at sample 12384, still inside the high half of the cycle, so no new rise
    // restarts the punch.
    std::vector<float> more(32 * 10, 0.1f), more2(32 * 10, 0.1f);
    rig.run(more, more2);
    EXPECT_NEAR(st.punch, start * std::pow(decay, 10.0f), 1e-5f);
    // Punch is still above 0.9 x 0.80 = 0.72 here, so 0.9 + 0.72 x 0.4 is about 1.19 and the cap
    // of 1 sets the expected position.
    EXPECT_NEAR(st.position, std::min(0.9f + st.punch * 0.4f, 1.0f), 1e-5f);
}

// --- PAN ------------------------------------------------------------------

TEST(ShaperPan, LawsGiveUnityAtTheCentreAndPowerHardRight)
{
    for (int law : {0, 1}) {
        ShaperRig rig = oneLane(LaneKind::Pan, 0.5f);
        rig.lane(0, Shaper::M1) = float(law);
        rig.lane(0, Shaper::K1) = 50.0f; // width 1
        std::vector<float> l, r;
        test::sine(l, r, 4800, 300.0, kRate);
        // A different signal on the right makes any leak between the channels visible; with equal
        // channels a crossfeed could go unnoticed.
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = 0.3f * std::cos(0.02f * float(i));
        const std::vector<float> inL = l, inR = r;
        rig.run(l, r);
        // Checked from the first sample: at the centre the processed signal equals the input, so
        // the lane's fade-in must not show either.
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_NEAR(l[i], inL[i], 1e-5f) << law << " " << i;
            ASSERT_NEAR(r[i], inR[i], 1e-5f) << law << " " << i;
        }
    }
    ShaperRig right = oneLane(LaneKind::Pan, 1.0f);
    right.lane(0, Shaper::M1) = 0.0f;
    std::vector<float> l, r;
    test::sine(l, r, 9600, 440.0, kRate);
    const std::vector<float> in = l;
    right.run(l, r);
    // From when the lane's fade has landed on 1.
    for (size_t i = 4800; i < l.size(); ++i) {
        ASSERT_NEAR(l[i], 0.0f, 1e-6f) << i;
        ASSERT_NEAR(r[i], in[i], 1e-5f) << i;
    }
}

// The lag (0..max) at which b best matches a delayed copy of a.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int max, size_t from)
{
    // Tries each lag and keeps the one with the largest sum of products. The strict comparison
    // means the smallest lag wins a tie.
    int best = 0;
    double top = -1e30;
    for (int d = 0; d <= max; ++d) {
        double s = 0.0;
        // from must be at least max, otherwise i - d wraps below zero and reads outside a. b must
        // be at least as long as a.
        for (size_t i = from; i < a.size(); ++i)
            s += double(a[i - size_t(d)]) * b[i];
        if (s > top) {
            top = s;
            best = d;
        }
    }
    return best;
}

TEST(ShaperPan, HaasDelaysTheFarChannel)
{
    // Pan 0.5 (shape 1 at depth 0.5) with Haas 100: the left channel lags
    // by 48000 x 0.005 x 0.5 = 120 samples.
    ShaperRig rig = oneLane(LaneKind::Pan, 1.0f);
    rig.lane(0, Shaper::Depth) = 50.0f;
    rig.lane(0, Shaper::K3) = 100.0f;
    rig.lane(0, Shaper::M1) = 1.0f;
    std::vector<float> l(9600), r(9600);
    // White noise matches itself at one lag only; a sine would match again at every period and
    // leave the answer ambiguous.
    Rng noise(11);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = noise.bipolar();
    rig.run(l, r);
    // The right channel is the early one, so it goes in as a: l[i] lines up with r[i - 120].
    EXPECT_EQ(bestLag(r, l, 300, 1000), 120);
}

TEST(ShaperPan, BassStaysCentredAndWidthZeroIsMono)
{
    ShaperRig rig = oneLane(LaneKind::Pan, 1.0f);
    rig.lane(0, Shaper::K2) = 100.0f;
    std::vector<float> l, r;
    test::sine(l, r, 48000, 40.0, kRate);
    rig.run(l, r);
    // The lane is panned hard right, yet with K2 at 100 a 40 Hz tone must keep at least nine
    // tenths of the right channel's level on the left.
    EXPECT_GT(rms(l, 24000, 48000) / rms(r, 24000, 48000), 0.9f);

    ShaperRig mono = oneLane(LaneKind::Pan, 0.8f);
    mono.lane(0, Shaper::M1) = 2.0f;
    // Different inputs and an off-centre shape of 0.8 would normally leave two different channels;
    // width 0 has to make them equal.
    mono.lane(0, Shaper::K1) = 0.0f;
    test::sine(l, r, 9600, 300.0, kRate);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = 0.3f * std::cos(0.02f * float(i));
    mono.run(l, r);
    for (size_t i = 4800; i < l.size(); ++i)
        ASSERT_NEAR(l[i], r[i], 1e-6f) << i;
}

// --- REP ------------------------------------------------------------------

TEST(ShaperRep, SlicesAreAtLeast16Samples)
{
    ShaperRig rig = oneLane(LaneKind::Rep, 1.0f);
    rig.lane(0, Shaper::Grid) = 8.0f; // 1/32
    // At this tempo a quarter is 48000 x 60 / 100000 = 28.8 samples, so 1/32 is 3.6 and the floor
    // of 16 takes over.
    rig.time.tempo = 100000.0;        // a grid step of under 4 samples
    std::vector<float> l(2000, 0.5f), r(2000, 0.5f);
    rig.run(l, r);
    EXPECT_EQ(rig.shaper->state().rep.slice, 16);
}

// Zero-crossing frequency of x over [from, to).
double frequency(const std::vector<float>& x, size_t from, size_t to)
{
    // Times the upward crossings from the first to the last and divides the whole periods between
    // them by that span, which averages out the error of a single crossing.
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Linear interpolation between the two samples: -0.1 followed by 0.3 crosses 0.25 of a
            // sample after i - 1. The divisor can't be zero, since the first value is below zero
            // and the second is not.
            const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    // count crossings enclose count - 1 periods. With fewer than two there is no period to
    // measure, and the result is 0.
    return count < 2 ? 0.0 : kRate * double(count - 1) / (last - first);
}

TEST(ShaperRep, EachRepeatRisesInPitchUpToTheEighth)
{
    ShaperRig rig = oneLane(LaneKind::Rep, 1.0f);
    rig.lane(0, Shaper::Grid) = 2.0f;                 // 1/4: a 24000-sample slice
    rig.lane(0, Shaper::K1) = 0.0f;                   // shortest seam
    rig.lane(0, Shaper::K3) = 50.0f + 100.0f / 12.0f; // one semitone a repeat
    std::vector<float> l, r;
    test::sine(l, r, 24000 * 12, 200.0, kRate);
    rig.run(l, r);
    // The first 24000 samples are the slice passing at its own pitch; repeat 1 starts after them.
    size_t at = 24000;
    for (int n = 1; n <= 10; ++n) {
        // The rise stops at eight semitones: repeat 1 runs at 1.059 times the speed, repeats 8, 9
        // and 10 all at 1.587.
        const double ratio = std::exp2(double(std::min(n, 8)) / 12.0);
        // A slice read faster ends sooner, so repeat 1 lasts about 22650 samples and repeat 8
        // about 15120. Fixed steps of 24000 would soon measure across a seam.
        const size_t length = size_t(24000.0 / ratio);
        // 200 samples are left off at both ends to keep the seams out of the measurement.
        const double f = frequency(l, at + 200, at + length - 200);
        EXPECT_NEAR(f / 200.0, ratio, 2e-3) << n;
        at += length;
        if (at + 24000 > l.size())
            break;
    }
}

TEST(ShaperRep, ReverseAndDecay)
{
    ShaperRig rig = oneLane(LaneKind::Rep, 1.0f);
    rig.lane(0, Shaper::Grid) = 4.0f; // 1/8: 12000 samples
    rig.lane(0, Shaper::M1) = 1.0f;
    rig.lane(0, Shaper::K2) = 50.0f;
    std::vector<float> l(12000 * 4), r(12000 * 4);
    // The ramp restarts with every slice, so a sample's value tells its position in the slice and
    // thus the order it is read in.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = float(i % 12000) / 12000.0f;
    rig.run(l, r);
    // Repeat n reads the slice backwards at (1 - 0.5)^n.
    for (int n = 1; n <= 3; ++n) {
        const size_t start = size_t(n) * 12000;
        // Stays 2000 samples away from both ends of the slice, where the seam and the jump of the
        // ramp would disturb the value.
        for (size_t k = 2000; k < 10000; k += 500) {
            // For n = 2 and k = 2000 this is 0.25 x 9999 / 12000, about 0.208.
            const float expected = std::pow(0.5f, float(n)) * float(11999 - k) / 12000.0f;
            ASSERT_NEAR(l[start + k], expected, 2e-3f) << n << " " << k;
        }
    }
}

TEST(ShaperRep, GateClosesWithin1_5msAndTheRepeatEnds)
{
    ShaperRig rig;
    rig.use(0, LaneKind::Rep);
    rig.lane(0, Shaper::Rate) = 2.0f;
    rig.draw(0, {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    rig.shaper->debugSetClock(0, rig.samplesPerQuarter());
    // Stops exactly where the shape drops, so the repeat is still active when the state is first
    // checked.
    std::vector<float> l(12000), r(12000);
    rig.run(l, r);
    const RepState& st = rig.shaper->state().rep;
    EXPECT_TRUE(st.active);
    // The shape falls at 12000; with 0.15 ms smoothing the amount is at or
    // below 0.5 from a few samples on.
    std::vector<float> gate;
    // One sample per run, so that the gate can be read after every sample; a longer block would
    // show only its last value.
    for (int i = 0; i < 2000; ++i) {
        float a = 0.0f, b = 0.0f;
        rig.run(&a, &b, 1, 1);
        gate.push_back(st.gate);
    }
    // One-pole coefficient for 1.5 ms, or 72 samples: about 0.0138, so the gate loses some 1.4 % a
    // sample.
    const double c = 1.0 - std::exp(-1.0 / (0.0015 * kRate));
    // Skips the first 20 samples, where the smoothed amount may still be above 0.5, and stops
    // before a gate of exactly 0, which no longer follows the ratio.
    for (size_t i = 20; i + 1 < gate.size() && gate[i + 1] > 0.0f; ++i)
        ASSERT_NEAR(gate[i + 1], gate[i] * (1.0 - c), 1e-6) << i;
    EXPECT_FALSE(st.active);
    EXPECT_LT(gate.back(), 1e-4f);
}

// --- DRIVE ----------------------------------------------------------------

TEST(ShaperDrive, CurvesMatchTheFixture)
{
    std::ifstream file(std::string(vtl::paths::testDataDir()) + "/shape_drive.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int checked = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A row holds type, x, a, k and the expected y, separated by white space.
        std::istringstream in(line);
        int type = 0;
        double x = 0, a = 0, k = 0, y = 0;
        in >> type >> x >> a >> k >> y;
        // Fresh for every row, so a curve that keeps state gives the same result whatever rows
        // came before.
        float state = 0.0f;
        EXPECT_NEAR(shapeDrive(type, float(x), float(a), float(k), state), y, 2e-5) << line;
        ++checked;
    }
    // Without the count, a fixture that is empty or cut short would pass with few or no
    // comparisons.
    EXPECT_EQ(checked, 24 * 16);
}

TEST(ShaperDrive, OverflowAboveTheTableAndSlewPerChannel)
{
    // Each call chain keeps its own state, so type 150 and type 22 see the same history and must
    // agree exactly.
    float s1 = 0.0f, s2 = 0.0f;
    for (float x : {-1.3f, 0.4f, 2.2f})
        EXPECT_EQ(shapeDrive(150, x, 3.0f, 0.2f, s1), shapeDrive(22, x, 3.0f, 0.2f, s2));

    // Slew Clip on a square: the two channels' states run apart.
    ShaperRig rig = oneLane(LaneKind::Drive, 1.0f);
    rig.lane(0, Shaper::Type) = 8.0f;
    std::vector<float> l(960), r(960);
    for (size_t i = 0; i < l.size(); ++i) {
        // A square wave that flips every 48 samples: its jumps give the slew limiter something to
        // hold back.
        l[i] = (i / 48) % 2 ? 0.5f : -0.5f;
        r[i] = 0.0f;
    }
    rig.run(l, r);
    const DriveState& st = rig.shaper->state().drive;
    EXPECT_NE(st.slew[0], 0.0f);
    EXPECT_EQ(st.slew[1], 0.0f); // the right input is silent

    ShaperRig zero = oneLane(LaneKind::Drive, 1.0f);
    zero.lane(0, Shaper::Depth) = 0.0f;
    std::vector<float> a, b;
    test::sine(a, b, 4800, 300.0, kRate);
    const std::vector<float> in = a;
    zero.run(a, b);
    // Exact equality from the first sample: at depth 0 the input must come through bit for bit,
    // not just nearly.
    EXPECT_EQ(a, in);
}

// --- PHASE ----------------------------------------------------------------

// Steady-state gain of the left channel for a sine at hz.
float gainAt(ShaperRig& rig, double hz)
{
    std::vector<float> l, r;
    test::sine(l, r, 24000, hz, kRate);
    std::vector<float> in = l;
    // The same rig measures several tones in turn; the reset keeps the tail of the last tone out
    // of this one.
    rig.shaper->reset();
    rig.run(l, r);
    return rms(l, 12000, 24000) / rms(in, 12000, 24000);
}

TEST(ShaperPhase, ResponseOfTheAllPassChain)
{
    // Type 77 is expected to act like type 0 with its four stages. Type 4 gets full feedback
    // although the expected curve has no feedback term, so it matches only if that type ignores
    // K1.
    const struct {
        int type;
        int stages;
        float feedback; // k1 x 100
    } cases[] = {{0, 4, 0.0f}, {1, 8, 0.0f}, {2, 12, 0.0f}, {4, 2, 100.0f}, {77, 4, 0.0f}};
    for (const auto& c : cases) {
        ShaperRig rig = oneLane(LaneKind::Phase, 0.5f);
        rig.lane(0, Shaper::Type) = float(c.type);
        rig.lane(0, Shaper::K1) = c.feedback;
        rig.lane(0, Shaper::K4) = 50.0f;
        // Shape 0.5 is the geometric middle of a sweep from 60 to 1000 Hz: 60 x sqrt(16.67) is
        // about 245 Hz.
        const double f = 60.0 * std::pow(16.666666, 0.5);
        const double t = std::tan(std::numbers::pi * f / kRate);
        const double b = (t - 1.0) / (t + 1.0);
        for (double hz : {100.0, 250.0, 700.0, 3000.0}) {
            const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
            const std::complex<double> a = (z1 - b) / (1.0 - b * z1);
            // A stage has gain 1 and only turns the phase. Averaged with the dry signal, the chain
            // gives 0 where its turn reaches 180 degrees and 1 where the two line up.
            const double expected = std::abs(1.0 + std::pow(a, c.stages)) / 2.0;
            EXPECT_NEAR(gainAt(rig, hz), expected, 5e-3) << c.type << " " << hz;
        }
    }
}

TEST(ShaperPhase, FlangerDelayAndBarberSweep)
{
    ShaperRig rig = oneLane(LaneKind::Phase, 0.5f);
    rig.lane(0, Shaper::Type) = 3.0f;
    rig.lane(0, Shaper::K1) = 0.0f;
    rig.lane(0, Shaper::K3) = 0.0f;
    std::vector<float> l(6000, 0.0f), r(6000, 0.0f);
    // Placed late so the lane has settled, and kept small so that tanh is practically linear and
    // takes almost nothing off the echo.
    l[5000] = r[5000] = 0.01f;
    rig.run(l, r);
    // Half the impulse now, half of it (through tanh) 7.7 x 0.5 + 0.3 ms later.
    EXPECT_NEAR(l[5000], 0.005f, 1e-7f);
    // 4.15 ms, or 199.2 samples. The peak falls on a whole sample, hence the tolerance of one.
    const double delay = (7.7 * 0.5 + 0.3) * 48.0;
    size_t peak = 5001;
    for (size_t i = 5001; i < l.size(); ++i)
        if (std::abs(l[i]) > std::abs(l[peak]))
            peak = i;
    EXPECT_LE(std::abs(double(peak) - (5000.0 + delay)), 1.0);

    ShaperRig barber = oneLane(LaneKind::Phase, 0.8f);
    barber.lane(0, Shaper::Type) = 5.0f;
    std::vector<float> a(32 * 1000, 0.1f), b(32 * 1000, 0.1f);
    barber.run(a, b);
    const double step = (32.0 / kRate) * (1.5 * (0.5 + 0.3) + 0.05);
    // The sweep position is kept as a fraction of a cycle. One tick adds 1.25 x 32 / 48000, so
    // 1000 ticks reach about 0.833.
    const double expected = 1000.0 * step - std::floor(1000.0 * step);
    EXPECT_NEAR(barber.shaper->state().phase.barber, expected, 1e-6);
}

// --- CRUSH ----------------------------------------------------------------

TEST(ShaperCrush, AmountZeroPassesAndSampleHoldMinusInverts)
{
    for (int type : {0, 6, 9}) {
        ShaperRig rig = oneLane(LaneKind::Crush, 1.0f);
        rig.lane(0, Shaper::Depth) = 0.0f;
        rig.lane(0, Shaper::Type) = float(type);
        std::vector<float> l, r;
        test::sine(l, r, 4800, 300.0, kRate);
        const std::vector<float> in = l;
        rig.run(l, r);
        EXPECT_EQ(l, in) << type;
    }
    ShaperRig inv = oneLane(LaneKind::Crush, 1.0f);
    inv.lane(0, Shaper::Type) = 5.0f;
    inv.lane(0, Shaper::K2) = 0.0f; // hold every sample
    std::vector<float> l, r;
    test::sine(l, r, 9600, 300.0, kRate);
    const std::vector<float> in = l;
    inv.run(l, r);
    for (size_t i = 4800; i < l.size(); ++i)
        ASSERT_NEAR(l[i], -in[i], 1e-6f) << i;
}

TEST(ShaperCrush, HoldRunsAndQuantisationStep)
{
    ShaperRig rate = oneLane(LaneKind::Crush, 1.0f);
    rate.lane(0, Shaper::Type) = 2.0f;
    rate.lane(0, Shaper::K2) = 100.0f; // runs of 48
    std::vector<float> l(9600), r(9600);
    // The ramp climbs about 1e-4 a sample, a hundred times the 1e-6 limit used below, so held and
    // new values can't be confused.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = float(i) / 9600.0f;
    rate.run(l, r);
    std::vector<int> runs;
    int run = 1;
    for (size_t i = 2400; i < l.size(); ++i) {
        if (std::abs(l[i] - l[i - 1]) < 1e-6f) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
    }
    ASSERT_GT(runs.size(), 10u);
    // Run 0 is left out because counting began somewhere inside it. The run still open at the end
    // is never stored.
    for (size_t k = 1; k < runs.size(); ++k)
        ASSERT_NEAR(runs[k], 48, 1) << k;

    ShaperRig bits = oneLane(LaneKind::Crush, 1.0f);
    bits.lane(0, Shaper::Type) = 1.0f;
    bits.lane(0, Shaper::K1) = 75.0f; // 15 - 9 = 6 bits
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = -0.9f + 1.8f * float(i) / 9600.0f;
    bits.run(l, r);
    const float step = std::exp2(-6.0f);
    for (size_t i = 2400; i < l.size(); ++i) {
        const float k = l[i] / step;
        ASSERT_NEAR(k, std::round(k), 1e-3f) << i;
        // Rounds to the nearest level rather than down: with a step of 1/64 an input of 0.1 is 6.4
        // steps and comes out as 6/64 = 0.09375.
        ASSERT_NEAR(l[i], std::round((-0.9f + 1.8f * float(i) / 9600.0f) / step) * step, 1e-6f) << i;
    }
}

TEST(ShaperCrush, RadioIgnoresToneAndDrawsItsNoise)
{
    std::vector<float> outs[2];
    for (int t = 0; t < 2; ++t) {
        ShaperRig rig = oneLane(LaneKind::Crush, 1.0f);
        rig.lane(0, Shaper::Type) = 6.0f;
        rig.lane(0, Shaper::K3) = t == 0 ? 0.0f : 100.0f;
        std::vector<float> l, r;
        test::sine(l, r, 4800, 1000.0, kRate);
        rig.run(l, r);
        outs[t] = l;
        // Two draws a sample, from the fixed seed.
        Rng ref = Rng::withState(CrushState::kSeed);
        // Advances a second generator by 9600 draws. Equal states afterwards prove the number of
        // draws, which the sound alone would not show.
        for (int i = 0; i < 2 * 4800; ++i)
            (void)ref.uniform();
        EXPECT_EQ(rig.shaper->state().crush.noise.state(), ref.state());
    }
    EXPECT_EQ(outs[0], outs[1]);

    // The noise must follow the signal: silence in has to give exact zeros out.
    ShaperRig quiet = oneLane(LaneKind::Crush, 1.0f);
    quiet.lane(0, Shaper::Type) = 6.0f;
    std::vector<float> z(4800, 0.0f), z2(4800, 0.0f);
    quiet.run(z, z2);
    for (float x : z)
        ASSERT_EQ(x, 0.0f);
}

// --- every kind ------------------------------------------------------------

TEST(ShaperLaneFx, RepFillsItsWholeMemoryAtTheLongestSlice)
{
    ShaperRig rig(44100.0);
    rig.use(0, LaneKind::Rep);
    rig.draw(0, test::flat(1.0f));
    rig.lane(0, Shaper::Grid) = 0.0f; // 1/2
    rig.time.tempo = 1.0;             // far longer than the memory
    // 20000 samples more than the memory holds, so the run covers both the filling of the slice
    // and the start of its repeat.
    const size_t frames = rig.shaper->state().mem->repeatLeft.size() + 20000;
    std::vector<float> l(frames), r(frames);
    for (size_t i = 0; i < frames; ++i)
        l[i] = r[i] = std::sin(0.01f * float(i));
    rig.run(l, r, 512);
    // At tempo 1 half a note would be 5,292,000 samples, so the slice is capped at four samples
    // less than the memory.
    EXPECT_EQ(rig.shaper->state().rep.slice, int32_t(rig.shaper->state().mem->repeatLeft.size()) - 4);
    // The input never exceeds 1, so a larger or non-finite value would point to a read outside the
    // recorded slice.
    for (float x : l)
        ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0f);
}

TEST(ShaperLaneFx, KernelsNeitherAllocateNorLock)
{
    const LaneKind kinds[] = {LaneKind::Filt,   LaneKind::Pan,   LaneKind::Rep,   LaneKind::Drive,
                              LaneKind::Phase,  LaneKind::Crush, LaneKind::Verb,  LaneKind::Delay,
                              LaneKind::Chorus, LaneKind::Width, LaneKind::Multi, LaneKind::Tape,
                              LaneKind::Grain,  LaneKind::Shift, LaneKind::Noise, LaneKind::Flange};
    // Two rigs of eight lanes cover the list. The number of kinds has to stay a multiple of eight,
    // or the inner loop reads past the array.
    for (size_t first = 0; first < std::size(kinds); first += 8) {
        ShaperRig rig;
        for (int i = 0; i < 8; ++i) {
            rig.use(i, kinds[first + size_t(i)]);
            rig.lane(i, Shaper::Type) = float(i % 3 + 2);
        }
        std::vector<float> l, r;
        test::sine(l, r, 9600, 300.0, kRate);
        // Opened only after the rig and the signals exist, so their own allocations don't count.
        test::AllocationScope scope;
        rig.run(l, r, 64);
        rig.run(l, r, 32);
        // 100 is no multiple of the 32-sample tick, so blocks here begin and end in the middle of
        // ticks.
        rig.run(l, r, 100);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }
}

} // namespace
} // namespace vtl::flow
