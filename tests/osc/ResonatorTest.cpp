/*
 * Checks the mode bank, the biquad and the waveguide partly by their stored coefficients and
 * limits, partly by the sound they make. The sound tests drive an object with an impulse or a
 * sine, collect its output, and read frequency, level or decay from that with the helpers at the
 * top. A mode bank is allocated, given its modes, and then updated, which turns modes, pitch and
 * rate into the coefficients that process runs on. A waveguide is allocated and tuned before it is
 * ticked sample by sample. Several expected values are recomputed here in double precision, so the
 * tests do not lean on the code they check.
 */
#include "common/TestConstants.h"
#include "mod/FilterTestUtil.h"
#include "osc/Biquad.h"
#include "osc/ModeBank.h"
#include "osc/Waveguide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace vtl::osc;
using vtl::filter::test::sine;
using vtl::filter::test::toneAmplitude;

namespace {

using vtl::test::kPi;

// Frequency of the strongest component of x[from..) within 50 cents of hz:
// Hann-windowed DFT amplitudes on a 1-cent grid, then a 0.02-cent grid.
double peakFrequency(const std::vector<float>& x, size_t from, double hz, double rate)
{
    // The second pass spans 50 x 0.02 = 1 cent to each side of the first result, exactly one
    // coarse step, so the true peak cannot fall between the two grids. A component further than 50
    // cents away is not found: the result then only sits near the edge of the range.
    double centre = 0.0;
    for (double step : {1.0, 0.02}) {
        double best = centre, bestAmp = -1.0;
        for (int k = -50; k <= 50; ++k) {
            const double cents = centre + step * k;
            const double a = toneAmplitude(x, from, hz * std::exp2(cents / 1200.0), rate);
            // The start value of -1 lets the first amplitude win even when it is 0; equal
            // amplitudes keep the lower frequency.
            if (a > bestAmp)
                bestAmp = a, best = cents;
        }
        centre = best;
    }
    return hz * std::exp2(centre / 1200.0);
}

// Least-squares slope of ln |y| over the local maxima of |y| in [from, to).
double logEnvelopeSlope(const std::vector<float>& y, size_t from, size_t to, double rate)
{
    // Running sums of a straight-line fit of l over t. At least two maxima are needed, as with
    // fewer the final quotient is 0 / 0.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        const double a = std::abs(double(y[i]));
        // Strict on the left and loose on the right, so two equal neighbours count once: in 1, 3,
        // 3, 2 only the first 3 passes. It also means a > 0, which keeps the logarithm finite.
        if (a > std::abs(double(y[i - 1])) && a >= std::abs(double(y[i + 1]))) {
            const double t = double(i) / rate, l = std::log(a);
            sx += t, sy += l, sxx += t * t, sxy += t * l, n += 1;
        }
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The bank has room for capacity modes but count stays 0 until setMode is called.
ModeBank bankOf(int capacity)
{
    ModeBank b;
    b.allocate(capacity);
    return b;
}

} // namespace

TEST(ModeBank, OneModeRingsAtItsFrequencyAndFallsSixtyDecibelsInItsDecay)
{
    constexpr double rate = 48000.0;
    ModeBank b = bankOf(4);
    // Ratio 2 on a 220 Hz note gives the 440 Hz looked for below; 0.5 is the decay in seconds.
    b.setMode(0, 2.0f, 0.5f, 1.0f);
    b.update(rate, 220.0f, false);
    std::vector<float> in(32, 0.0f), y(24000, 0.0f);
    in[0] = 1.0f;
    b.process(nullptr, nullptr, y.data(), 32, in.data());
    // The impulse was in the first block only; with null inputs the mode rings on from its own
    // state.
    for (size_t i = 32; i < y.size(); i += 32)
        b.process(nullptr, nullptr, y.data() + i, 32, nullptr);
    EXPECT_EQ(y[0], 0.0f); // the excitation reaches the output one sample later
    EXPECT_NEAR(peakFrequency(y, 0, 440.0, rate), 440.0, 0.1);
    // Sixty decibels is a factor of 1000, so the time is ln 1000 over the fall per second: a slope
    // of -13.8155 gives 6.907755 / 13.8155 = 0.5 s.
    const double t60 = -std::log(1000.0) / logEnvelopeSlope(y, 0, y.size(), rate);
    EXPECT_NEAR(t60, 0.5, 0.005);
}

TEST(ModeBank, SetModeAndUpdateEdgeCases)
{
    constexpr double rate = 48000.0;
    ModeBank b = bankOf(4);
    // Indices outside 0 to capacity - 1 are ignored and leave count alone.
    b.setMode(-1, 1.0f, 1.0f, 1.0f);
    b.setMode(4, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(b.count, 0);
    // Count follows the highest index set, so mode 1 alone makes it 2. A decay of 0 is raised to 2
    // ms.
    b.setMode(1, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.decay[1], 0.002f);
    b.setMode(0, 1.0f, 1e9f, 1.0f);
    EXPECT_EQ(b.decay[0], 10000.0f);
    EXPECT_EQ(b.count, 2);

    // decayScale 0 acts as 0.0001; decay * scale stays within 10000 s.
    b.setMode(0, 1.0f, 2.0f, 1.0f);
    b.decayScale = 0.0f;
    b.update(rate, 100.0f, false);
    // The gain is 1 - r, r being the factor per sample that loses 60 dB in the scaled decay. Here
    // that is 2 s x 0.0001 = 0.2 ms or 9.6 samples, giving about 0.513. The 2 ms floor of setMode
    // therefore does not apply to the scaled time.
    EXPECT_FLOAT_EQ(b.inGainA[0], float(1.0 - std::exp(-6.907755 / (rate * 2.0 * 0.0001))));
    b.setMode(0, 1.0f, 10000.0f, 1.0f);
    b.decayScale = 100.0f;
    b.update(rate, 100.0f, false);
    EXPECT_FLOAT_EQ(b.inGainA[0], float(1.0 - std::exp(-6.907755 / (rate * 10000.0))));

    // Modes at 0 Hz, below it, at 0.48 * rate or not finite are silent and zeroed.
    struct Case {
        float ratio;
        bool active;
    };
    // The limit is 0.48 x 48000 = 23040 Hz. At 64 Hz, ratio 360 lands exactly on it and is silent,
    // while 359.9 gives 23033.6 Hz and sounds.
    const Case cases[] = {{0.0f, false},  {-1.0f, false}, {360.0f, false},
                          {359.9f, true}, {1e30f, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        ModeBank m = bankOf(1);
        m.setMode(0, c.ratio, 1.0f, 1.0f);
        // A nonzero start state, so that the zeros expected below must come from update.
        m.re[0] = m.im[0] = 0.5f;
        m.update(rate, 64.0f, false); // 0.48 * rate is ratio 360
        EXPECT_EQ(m.active[0], c.active ? 1.0f : 0.0f) << c.ratio;
        if (!c.active) {
            EXPECT_EQ(m.re[0], 0.0f);
            EXPECT_EQ(m.im[0], 0.0f);
            EXPECT_EQ(m.rotCos[0], 0.0f);
            float out[8] = {};
            const float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
            m.process(in, in, out, 8, in);
            for (float v : out)
                EXPECT_EQ(v, 0.0f);
        }
    }
}

// A bank moved through changes of pitch, decay scale, rate and modes holds the
// coefficients a new bank computes from the same settings, bit for bit.
TEST(ModeBank, UpdatesAfterMovesMatchAFreshBank)
{
    struct Step {
        double rate;
        float freq, scale;
        int mode; // -1: none; else mode 2 becomes (ratio, decay)
        float ratio, decay;
    };
    // Rows mostly change one or two settings at a time, so a coefficient left stale by a partial
    // update shows up. At 5000 Hz, modes 3 and 4 (44.5 and 66.5 kHz) go silent, and the next row
    // must bring them back.
    const Step steps[] = {
        {48000.0, 220.0f, 1.0f, -1, 0, 0},      {48000.0, 221.5f, 1.0f, -1, 0, 0},
        {48000.0, 221.5f, 0.3f, -1, 0, 0},      {48000.0, 219.0f, 0.3f, 2, 3.5f, 0.8f},
        {48000.0, 219.0f, 0.3f, 2, 3.5f, 0.4f}, {48000.0, 5000.0f, 0.3f, -1, 0, 0}, // modes above 0.48 * rate
        {48000.0, 219.0f, 0.3f, -1, 0, 0},      {96000.0, 219.0f, 0.3f, -1, 0, 0},
        {96000.0, 219.0f, 1.0f, -1, 0, 0},      {44100.0, 300.0f, 2.0f, 2, 1.25f, 3.0f},
    };
    const float ratios[5] = {1.0f, 2.76f, 5.4f, 8.9f, 13.3f};
    const float decays[5] = {2.0f, 1.1f, 0.6f, 0.25f, 0.1f};
    ModeBank moved = bankOf(5);
    for (int i = 0; i < 5; ++i)
        moved.setMode(i, ratios[i], decays[i], 1.0f);
    for (const Step& s : steps) {
        if (s.mode >= 0)
            moved.setMode(s.mode, s.ratio, s.decay, 1.0f);
        moved.decayScale = s.scale;
        moved.update(s.rate, s.freq, false);

        // Ratios and decays are read back from the moved bank, so the fresh one follows the
        // changes made to mode 2.
        ModeBank fresh = bankOf(5);
        for (int i = 0; i < 5; ++i)
            fresh.setMode(i, moved.ratio[size_t(i)], moved.decay[size_t(i)], 1.0f);
        fresh.decayScale = s.scale;
        fresh.update(s.rate, s.freq, false);
        for (size_t m = 0; m < 5; ++m) {
            const double f = double(s.freq) * double(fresh.ratio[m]);
            // Without this independent formula, the two banks could agree on the same wrong value.
            // Modes over the limit are skipped because their coefficients are zeroed.
            const double r = std::exp(-6.907755 / (s.rate * double(fresh.decay[m]) * double(s.scale)));
            if (f < 0.48 * s.rate) {
                EXPECT_EQ(fresh.rotCos[m], float(r * std::cos(2.0 * kPi * f / s.rate))) << s.freq << " " << m;
            }
            EXPECT_EQ(moved.active[m], fresh.active[m]) << s.freq << " " << m;
            EXPECT_EQ(moved.rotCos[m], fresh.rotCos[m]) << s.freq << " " << m;
            EXPECT_EQ(moved.rotSin[m], fresh.rotSin[m]) << s.freq << " " << m;
            EXPECT_EQ(moved.inGainA[m], fresh.inGainA[m]) << s.freq << " " << m;
            EXPECT_EQ(moved.inGainB[m], fresh.inGainB[m]) << s.freq << " " << m;
        }
    }
}

TEST(ModeBank, NothingToRunAddsNothing)
{
    // Never allocated: energy and process must cope with a bank that has no modes.
    ModeBank empty;
    EXPECT_EQ(empty.energy(), 0.0f);
    float out[16];
    std::fill(out, out + 16, 0.25f);
    const float in[16] = {1};
    empty.process(in, in, out, 16, in);

    ModeBank b = bankOf(8);
    for (int i = 0; i < 8; ++i)
        b.setMode(i, float(i + 1), 1.0f, 1.0f);
    b.update(48000.0, 200.0f, false);
    b.process(nullptr, nullptr, out, 16, nullptr); // all states zero
    // One state is now nonzero and both inputs are given, so only the length of 0 keeps the output
    // unchanged.
    b.re[0] = 1.0f;
    b.process(in, in, out, 0, in); // n = 0
    for (float v : out)
        EXPECT_EQ(v, 0.25f);
    EXPECT_EQ(b.energy(), 1.0f);
    // Small enough for flush to clear it to exactly 0.
    b.re[0] = 1e-16f;
    b.flush();
    EXPECT_EQ(b.re[0], 0.0f);
    EXPECT_EQ(b.energy(), 0.0f);
}

// Many modes run in groups; each must still be its own recursion: the sum of
// twenty driven modes equals the sum of twenty one-mode banks.
TEST(ModeBank, ModesOfOneBankActAsSeparateBanks)
{
    constexpr double rate = 44100.0;
    // Twenty is no multiple of 8 or 16, so groups of such a width would leave a remainder to
    // handle. The highest mode lies at 14.87 x 150 = 2230 Hz, so none is silenced by the frequency
    // limit.
    constexpr int kModes = 20, kN = 200;
    std::vector<float> a(kN), bIn(kN), c(kN);
    // Three unlike signals, a sine, a pulse train and a single impulse, so that swapped or dropped
    // inputs change the sum.
    for (int k = 0; k < kN; ++k) {
        a[size_t(k)] = std::sin(0.1f * float(k));
        bIn[size_t(k)] = k % 7 == 0 ? 1.0f : -0.2f;
        c[size_t(k)] = k == 3 ? 0.5f : 0.0f;
    }
    ModeBank all = bankOf(kModes);
    std::vector<double> want(kN, 0.0);
    for (int i = 0; i < kModes; ++i) {
        const float ratio = 1.0f + 0.73f * float(i), decay = 0.05f + 0.1f * float(i), g = 1.0f / float(i + 1);
        all.setMode(i, ratio, decay, g);
        ModeBank one = bankOf(1);
        one.setMode(0, ratio, decay, g);
        one.update(rate, 150.0f, false);
        std::vector<float> y(kN, 0.0f);
        one.process(a.data(), bIn.data(), y.data(), kN, c.data());
        for (int k = 0; k < kN; ++k)
            want[size_t(k)] += y[size_t(k)];
    }
    all.update(rate, 150.0f, false);
    std::vector<float> y(kN, 0.0f);
    all.process(a.data(), bIn.data(), y.data(), kN, c.data());
    // The tolerance covers rounding, since the bank adds its modes in float and the reference adds
    // them in double.
    for (int k = 0; k < kN; ++k)
        ASSERT_NEAR(y[size_t(k)], want[size_t(k)], 1e-5) << k;
}

TEST(Biquad, DesignsAreTheCookbookFormulas)
{
    enum Kind { Band, Peak, Low, High };
    struct Case {
        Kind kind;
        double rate;
        float freq, q, gainDb;
        // The values the design must use after limiting: frequency between 5 Hz and 0.45 x rate
        // (30000 becomes 21600 at 48 kHz), and Q no lower than 0.1, which also catches zero and
        // negative values.
        double designFreq, designQ;
    };
    const Case cases[] = {
        {Band, 48000, 1000, 2.2f, 0, 1000, 2.2}, {Peak, 44100, 3000, 0.7f, 6, 3000, 0.7},
        {Peak, 96000, 150, 4, -9, 150, 4},       {Low, 48000, 5000, 0.7071f, 0, 5000, 0.7071},
        {High, 48000, 80, 1, 0, 80, 1},          {Band, 48000, 2, 1, 0, 5, 1},
        {Band, 48000, 30000, 1, 0, 21600, 1},    {Low, 48000, 30000, 1, 0, 21600, 1},
        {High, 48000, 500, 0, 0, 500, 0.1},      {Peak, 48000, 500, -3, 3, 500, 0.1},
    };
    for (const Case& c : cases) {
        Biquad q;
        q.s1 = 0.25f, q.s2 = -0.5f;
        switch (c.kind) {
        case Band: q.setBandpass(c.rate, c.freq, c.q); break;
        case Peak: q.setPeak(c.rate, c.freq, c.q, c.gainDb); break;
        case Low: q.setLowpass(c.rate, c.freq, c.q); break;
        case High: q.setHighpass(c.rate, c.freq, c.q); break;
        }
        const double w = 2.0 * kPi * c.designFreq / c.rate, cw = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * c.designQ);
        double b0, b1, b2, a0, a1, a2;
        if (c.kind == Peak) {
            // The gain at the centre is (alpha x A) / (alpha / A) = A squared, hence the 40: +6 dB
            // gives A = 1.4125 and a gain of 1.995.
            const double A = std::pow(10.0, c.gainDb / 40.0);
            b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        } else {
            a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            if (c.kind == Band)
                b0 = alpha, b1 = 0, b2 = -alpha;
            else if (c.kind == Low)
                b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
            else
                b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
        }
        const double tol = 1e-6;
        // Stored coefficients are already divided by a0, so the filter needs no a0 of its own.
        EXPECT_NEAR(q.b0, b0 / a0, tol) << c.kind << " " << c.freq;
        EXPECT_NEAR(q.b1, b1 / a0, tol) << c.kind << " " << c.freq;
        EXPECT_NEAR(q.b2, b2 / a0, tol) << c.kind << " " << c.freq;
        EXPECT_NEAR(q.a1, a1 / a0, tol) << c.kind << " " << c.freq;
        EXPECT_NEAR(q.a2, a2 / a0, tol) << c.kind << " " << c.freq;
        EXPECT_EQ(q.s1, 0.25f); // designs leave the state alone
        EXPECT_EQ(q.s2, -0.5f);
    }
}

TEST(Biquad, BandPassPassesItsCentreAndPeakAddsItsGain)
{
    constexpr double rate = 48000.0;
    struct Case {
        bool peak;
        float freq, q, gainDb;
    };
    // Band-pass cases carry 0 dB because their centre must pass at unity whatever the Q.
    for (const Case& c :
         {Case{false, 1000, 2.2f, 0}, Case{false, 150, 0.5f, 0}, Case{true, 2500, 1, 6}, Case{true, 400, 3, -12}}) {
        Biquad q;
        if (c.peak)
            q.setPeak(rate, c.freq, c.q, c.gainDb);
        else
            q.setBandpass(rate, c.freq, c.q);
        std::vector<float> x = sine(c.freq, rate, 48000, 0.5);
        for (float& v : x)
            v = q.process(v);
        // Measured from half a second in, when the filter's start-up transient has died away;
        // dividing by the input amplitude of 0.5 leaves the gain.
        const double db = 20.0 * std::log10(toneAmplitude(x, 24000, c.freq, rate) / 0.5);
        EXPECT_NEAR(db, c.gainDb, 0.02) << c.freq;
    }
}

TEST(Waveguide, TunesToPitchAndDecaysInItsTime)
{
    constexpr double rate = 48000.0;
    // None of these periods is a whole number of samples. At 1760 Hz it is 27.27, and a delay
    // rounded to 27 would be about 17 cents sharp, far outside the 2 cents allowed.
    for (double hz : {110.0, 440.0, 1760.0}) {
        Waveguide g;
        g.allocate(2048);
        g.tune(rate, float(hz), 0.5f, 0.5f);
        std::vector<float> y(size_t(rate) * 2);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = g.tick(i == 0 ? 1.0f : 0.0f);
        // Skips the first 0.1 s and keeps 0.5 s. The part is copied because peakFrequency takes a
        // start but no end.
        const double f = peakFrequency(std::vector<float>(y.begin() + 4800, y.begin() + 28800), 0, hz, rate);
        EXPECT_LT(std::abs(1200.0 * std::log2(f / hz)), 2.0) << hz;

        // The fundamental's fall between two windows 0.25 s apart.
        const std::vector<float> w1(y.begin() + 9600, y.begin() + 14400), w2(y.begin() + 21600, y.begin() + 26400);
        const double drop = 20.0 * std::log10(toneAmplitude(w1, 0, hz, rate) / toneAmplitude(w2, 0, hz, rate));
        // A decay of 0.5 s loses 30 dB in 0.25 s, and 60 x 0.25 / 30 gives back 0.5. Each window
        // is 0.1 s long, a whole number of periods at all three pitches.
        EXPECT_NEAR(60.0 * 0.25 / drop, 0.5, 0.025) << hz;
    }
}

TEST(Waveguide, LimitsOfLineTuningAndOutput)
{
    Waveguide g;
    // Requests below 16 samples are raised to 16.
    g.allocate(4);
    EXPECT_EQ(g.length, 16);
    EXPECT_EQ(g.line.size(), 16u);

    Waveguide a, b;
    // Longer than the 48000 samples of a 1 Hz period, so the pitch floor is what limits these two,
    // not the line. Tuning to 0.2 Hz must act as 1 Hz.
    a.allocate(100000);
    b.allocate(100000);
    a.tune(48000.0, 0.2f, 1.0f, 0.5f);
    b.tune(48000.0, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(a.period, b.period);
    EXPECT_EQ(a.delayInt, b.delayInt);
    EXPECT_EQ(a.loopGain, b.loopGain);
    EXPECT_EQ(a.period, 48000.0f);

    Waveguide s;
    s.allocate(100);
    // A 10 Hz period would take 4800 samples, so the line of 100 holds it at 96. The huge decay
    // time would push the loop gain almost to 1, but it stops at 0.99997, so the loop still loses
    // energy.
    s.tune(48000.0, 10.0f, 1e6f, 1.0f);
    EXPECT_EQ(s.period, 96.0f);
    EXPECT_EQ(s.delayInt, 94);
    EXPECT_EQ(s.loopGain, 0.99997f);
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        // A square wave far over the output limit, so both ends of the range, -8 and 8, are
        // reached.
        const float v = s.tick(i % 50 < 25 ? 100.0f : -100.0f);
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, -8.0f);
    EXPECT_EQ(hi, 8.0f);
    // The limit holds for what is stored as well, so the feedback cannot build up beyond it.
    for (float v : s.line)
        EXPECT_LE(std::abs(v), 8.0f);
}

TEST(Waveguide, TapReadsBehindTheNewestSample)
{
    Waveguide g;
    g.allocate(16);
    g.tune(48000.0, 1000.0f, 1.0f, 1.0f);
    // Without feedback the line holds just the input ramp, which makes every tap predictable.
    g.loopGain = 0.0f;
    // Forty ticks wrap the 16-sample line more than once. The ramp ends at 4.875, below the limit
    // of 8, and its steps of 1/8 are exact in float, so the taps can be compared for equality.
    for (int i = 0; i < 40; ++i)
        g.tick(0.125f * float(i)); // the newest sample is 39/8, the one j ticks before (39 - j)/8
    EXPECT_EQ(g.tap(1.0f), 38.0f / 8);
    // Halfway between the samples 2 and 3 ticks back, 37/8 and 36/8, as linear interpolation gives
    // it.
    EXPECT_EQ(g.tap(2.5f), 36.5f / 8);
    EXPECT_EQ(g.tap(0.0f), 38.0f / 8);  // limited to 1
    EXPECT_EQ(g.tap(20.0f), 26.0f / 8); // limited to length - 3
}
