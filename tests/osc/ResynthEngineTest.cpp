#include "osc/ResynthEngine.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "content/ResynthData.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace resynth_engine_test {

using namespace vtl::osc;
using vtl::ResynthData;

namespace {

using vtl::test::kPi;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

using namespace vtl::osc::rs;

// An analysis of `frames` x `partials` whose cells come from fill(frame,
// slot, ratio, amp); no noise unless given.
std::shared_ptr<const ResynthData>
makeData(int frames, int partials, const std::function<void(int, int, float&, float&)>& fill, float noiseLevel = 0.0f)
{
    auto d = std::make_shared<ResynthData>();
    d->frames = frames;
    d->partials = partials;
    d->freqs.resize(size_t(frames * partials));
    d->amps.resize(size_t(frames * partials));
    for (int f = 0; f < frames; ++f)
        for (int j = 0; j < partials; ++j)
            fill(f, j, d->freqs[size_t(f * partials + j)], d->amps[size_t(f * partials + j)]);
    d->noise.assign(size_t(frames * ResynthData::kNoiseBands), noiseLevel);
    return d;
}

// One engine with its arguments; renders in the oscillator's 32-sample calls.
struct ResynthPlayer {
    std::unique_ptr<Engine> engine = makeResynthEngine();
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    std::vector<UnisonCopy> copies;
    bool hasFm = false; // a constant frequency multiplier
    float fm = 1.0f;

    explicit ResynthPlayer(double rate = 48000.0, float hz = 375.0f, std::shared_ptr<const ResynthData> data = nullptr)
    {
        content.resynth = std::move(data);
        engine->prepare(rate, 512, 16);
        const EngineDesc& desc = resynthDesc();
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = desc.knobs[size_t(i)].toNorm(desc.knobs[size_t(i)].def);
        args.sampleRate = rate;
        args.frequency = hz;
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
    }

    void set(int knob, float plain) { knobs[knob] = resynthDesc().knobs[size_t(knob)].toNorm(plain); }

    void start(uint32_t seed = 1)
    {
        args.copies = copies.empty() ? nullptr : copies.data();
        args.copyCount = int(copies.size());
        NoteStart n;
        n.seed = seed;
        n.copyCount = std::max(1, int(copies.size()));
        engine->noteOn(n, args);
    }

    std::vector<float> render(int n, std::vector<float>* right = nullptr)
    {
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        std::vector<float> fmBuf;
        if (hasFm) {
            fmBuf.assign(32, fm);
            args.fmRatio = fmBuf.data();
        }
        for (int at = 0; at < n; at += 32)
            engine->render(args, l.data() + at, r.data() + at, std::min(32, n - at));
        args.fmRatio = nullptr;
        if (right != nullptr)
            *right = r;
        return l;
    }
};

// Amplitude of the sine at `hz` in x (a whole number of its periods long).
double amplitudeAt(const std::vector<float>& x, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += double(x[i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
    return 2.0 * std::abs(sum) / double(x.size());
}

std::vector<float> tail(const std::vector<float>& x, size_t n)
{
    return std::vector<float>(x.end() - std::ptrdiff_t(n), x.end());
}

double saw(int k)
{
    return 0.5 / k;
}

TEST(ResynthEngineTest, DescriptionAndRegistryRow)
{
    const EngineDesc& d = resynthDesc();
    EXPECT_EQ(&d, &engineDesc(EngineType::Resynth));
    EXPECT_EQ(d.type, EngineType::Resynth);
    EXPECT_EQ(d.name, "Resynth");
    EXPECT_FALSE(d.warp2Inside);
    EXPECT_TRUE(d.knobs[5].name.empty());
    EXPECT_TRUE(d.knobs[7].bipolar);
    EXPECT_TRUE(d.knobs[8].bipolar);
    EXPECT_EQ(d.knobs[0].toPlain(d.knobs[0].toNorm(100.0f)), 100.0f);
    EXPECT_EQ(d.modes[1].items.size(), 9u);
    EXPECT_EQ(makeEngine(EngineType::Resynth)->type(), EngineType::Resynth);
    EXPECT_TRUE(makeResynthEngine()->finished()); // not started
}

// Without data: the built-in saw, faded out between 0.4 and 0.45 of the rate.
TEST(ResynthEngineTest, WithoutDataPlaysTheBandLimitedSaw)
{
    constexpr double rate = 48000.0, hz = 375.0; // 128 samples per period
    ResynthPlayer p(rate, float(hz));
    p.start();
    std::vector<float> right;
    const std::vector<float> all = p.render(16384, &right);
    const std::vector<float> x = tail(all, 8192);
    EXPECT_EQ(all, right);
    for (int k = 1; k < 64; ++k) {
        const double f = k * hz;
        double want = saw(k) * 0.7071;
        if (f > 0.45 * rate)
            want = 0.0;
        else if (f > 0.4 * rate)
            want *= (0.45 * rate - f) / (0.05 * rate);
        EXPECT_NEAR(amplitudeAt(x, f, rate), want, 2e-5 + 1e-4 * want) << k;
    }
    EXPECT_FALSE(p.engine->finished());
    EXPECT_EQ(p.engine->displayPosition(), 0.0f);
}

TEST(ResynthEngineTest, ShapeSineGathersTheSawIntoOneSine)
{
    constexpr double rate = 48000.0, hz = 375.0;
    ResynthPlayer p(rate, float(hz));
    p.set(Shape, 100.0f);
    p.modes[1] = 0; // Sine
    p.start();
    const std::vector<float> x = tail(p.render(16384), 8192);
    double energy = 0.0;
    for (int k = 1; k <= 64; ++k)
        energy += saw(k) * saw(k);
    EXPECT_NEAR(amplitudeAt(x, hz, rate), std::sqrt(energy) * 0.7071, 1e-4);
    for (int k = 2; k < 64; ++k)
        EXPECT_LT(amplitudeAt(x, k * hz, rate), 1e-5) << k;
}

// A test-made analysis with one resonance around harmonic 8: Formant +12
// moves the resonance to harmonic 16 and leaves every partial on its harmonic.
TEST(ResynthEngineTest, FormantMovesTheEnvelopeNotThePartials)
{
    constexpr double rate = 48000.0, hz = 187.5; // 256 samples per period
    auto resonance = [](int k) {
        const double o = std::log2(k / 8.0);
        return float(0.005 + 0.2 * std::exp(-o * o / (2.0 * 0.2 * 0.2)));
    };
    const auto data = makeData(1, 40, [&](int, int j, float& r, float& a) {
        r = float(j + 1);
        a = resonance(j + 1);
    });
    auto loudest = [&](float semitones, double* offHarmonic) {
        ResynthPlayer p(rate, float(hz), data);
        p.set(Formant, semitones);
        p.start();
        const std::vector<float> x = tail(p.render(16384), 8192);
        int best = 0;
        double bestAmp = 0.0, harmonics = 0.0, total = 0.0;
        for (int k = 1; k <= 40; ++k) {
            const double a = amplitudeAt(x, k * hz, rate);
            harmonics += a * a / 2.0;
            if (a > bestAmp) {
                bestAmp = a;
                best = k;
            }
        }
        for (float v : x)
            total += double(v) * v / double(x.size());
        *offHarmonic = (total - harmonics) / total;
        return best;
    };
    double off = 0.0;
    EXPECT_EQ(loudest(0.0f, &off), 8);
    EXPECT_LT(off, 1e-6);
    EXPECT_EQ(loudest(12.0f, &off), 16);
    EXPECT_LT(off, 1e-6);
    EXPECT_EQ(loudest(-12.0f, &off), 4);
}

// Periods rendered until the engine reports it finished (limit when never).
int periodsUntilDone(ResynthPlayer& p, int limit)
{
    for (int i = 0; i < limit; ++i) {
        if (p.engine->finished())
            return i;
        p.render(32);
    }
    return p.engine->finished() ? limit : -1;
}

std::shared_ptr<const ResynthData> rampData(int frames)
{
    return makeData(frames, 4, [](int, int j, float& r, float& a) {
        r = float(j + 1);
        a = 0.1f;
    });
}

TEST(ResynthEngineTest, PositionHoldsEndsOrRuns)
{
    { // Scan 0 and Stretch 100 % hold the position; the note sustains.
        for (int knob : {Scan, Stretch}) {
            ResynthPlayer p(48000.0, 375.0f, rampData(20));
            p.set(knob, knob == Scan ? 0.0f : 100.0f);
            p.start();
            EXPECT_EQ(periodsUntilDone(p, 2000), -1) << knob;
            EXPECT_EQ(p.engine->displayPosition(), 0.0f);
        }
    }
    { // Natural speed: 20 frames of 256 samples at 48 kHz end after 19 x 8 periods.
        ResynthPlayer p(48000.0, 375.0f, rampData(20));
        p.start();
        const int periods = periodsUntilDone(p, 2000);
        EXPECT_GE(periods, 19 * 8);
        EXPECT_LE(periods, 19 * 8 + 4);
        EXPECT_EQ(p.engine->displayPosition(), 1.0f);
    }
    { // Start 100 %: ended at once, done after three silent periods.
        ResynthPlayer p(48000.0, 375.0f, rampData(20));
        p.set(Start, 100.0f);
        p.start();
        p.render(64);
        EXPECT_FALSE(p.engine->finished());
        const std::vector<float> x = p.render(32);
        EXPECT_TRUE(p.engine->finished());
        EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
    }
    { // A one-frame analysis never advances.
        ResynthPlayer p(48000.0, 375.0f, rampData(1));
        p.start();
        EXPECT_EQ(periodsUntilDone(p, 20000), -1);
        EXPECT_EQ(p.engine->displayPosition(), 0.0f);
    }
}

// Release does nothing, a legato start continues the note, reset silences.
TEST(ResynthEngineTest, ReleaseLegatoAndReset)
{
    auto run = [](int event) {
        ResynthPlayer p(48000.0, 330.0f, rampData(40));
        p.set(Melt, 30.0f);
        p.start(5);
        std::vector<float> x = p.render(2000);
        if (event == 1)
            p.engine->noteOff();
        if (event == 2) {
            NoteStart n;
            n.seed = 99;
            n.legato = true;
            p.engine->noteOn(n, p.args);
        }
        const std::vector<float> y = p.render(4000);
        x.insert(x.end(), y.begin(), y.end());
        return x;
    };
    const std::vector<float> plain = run(0);
    EXPECT_EQ(run(1), plain);
    EXPECT_EQ(run(2), plain);

    ResynthPlayer p(48000.0, 330.0f, rampData(40));
    p.start();
    p.render(1000);
    p.engine->reset();
    EXPECT_TRUE(p.engine->finished());
    const std::vector<float> x = p.render(1000);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; }));
    // A new seed gives new start phases; the same seed the same note.
    p.start(5);
    const std::vector<float> again = p.render(2000);
    EXPECT_FALSE(p.engine->finished());
    ResynthPlayer q(48000.0, 330.0f, rampData(40));
    q.start(5);
    EXPECT_EQ(q.render(2000), again);
    ResynthPlayer other(48000.0, 330.0f, rampData(40));
    other.start(6);
    EXPECT_NE(other.render(2000), again);
}

TEST(ResynthEngineTest, QualityKeepsTheStrongestAndStepsElevenFrames)
{
    constexpr double rate = 48000.0, hz = 187.5;
    { // round(0.06 x 64) = 4 harmonics of the saw.
        ResynthPlayer p(rate, float(hz));
        p.set(Quality, 0.0f);
        p.start();
        const std::vector<float> x = tail(p.render(16384), 8192);
        for (int k = 1; k <= 8; ++k)
            EXPECT_NEAR(amplitudeAt(x, k * hz, rate), k <= 4 ? saw(k) * 0.7071 : 0.0, 1e-4) << k;
    }
    // Only every eleventh frame sounds: at Quality 0 the note never falls
    // silent before its end, at Quality 100 % it mostly is.
    const auto sparse = makeData(60, 1, [](int f, int, float& r, float& a) {
        r = 1.0f;
        a = f % 11 == 0 ? 0.2f : 0.0f;
    });
    for (float quality : {0.0f, 100.0f}) {
        ResynthPlayer p(rate, 1500.0f, sparse);
        p.set(Quality, quality);
        p.start();
        int silent = 0, periods = 0;
        p.render(64);
        while (!p.engine->finished() && p.engine->displayPosition() < 0.95f) {
            const std::vector<float> x = p.render(32);
            const float peak = std::abs(
                *std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
            silent += peak < 1e-3f;
            ++periods;
        }
        EXPECT_GT(periods, 400);
        if (quality == 0.0f)
            EXPECT_EQ(silent, 0);
        else
            EXPECT_GT(silent, periods / 2);
    }
}

TEST(ResynthEngineTest, SieveSparseAndCloakKeepTheirShare)
{
    constexpr double rate = 48000.0, hz = 187.5;
    struct Case {
        int mode;
        int from, to; // harmonics left sounding
    };
    const Case cases[] = {{1, 1, 1}, {2, 62, 64}}; // Sparse, Cloak at 100 %: 61 strongest go
    for (const Case& c : cases) {
        ResynthPlayer p(rate, float(hz));
        p.set(Sieve, 100.0f);
        p.modes[0] = c.mode;
        p.start();
        const std::vector<float> x = tail(p.render(16384), 8192);
        for (int k = 1; k <= 64; ++k) {
            const double want = k >= c.from && k <= c.to ? saw(k) * 0.7071 : 0.0;
            EXPECT_NEAR(amplitudeAt(x, k * hz, rate), want, 1e-5) << c.mode << " " << k;
        }
    }
}

// The saw through each harmonic rule at full or partial strength: which
// harmonics stay, at what share of their level.
TEST(ResynthEngineTest, SieveAndTiltRulesOnTheSaw)
{
    constexpr double rate = 48000.0, hz = 187.5;
    struct Case {
        int mode; // -1: Tilt instead of a sieve
        float amount;
        std::function<double(int)> share; // of harmonic k's saw level
    };
    const Case cases[] = {
        {0, 100.0f, [](int k) { return k == 1 ? 0.5 : 0.0; }},            // Floor at 0 dB: the peak half through
        {4, 100.0f, [](int k) { return k % 4 == 1 ? 1.0 : 0.0; }},        // Rake: only 1 mod 4
        {4, 100.0f / 3.0f, [](int k) { return k % 4 == 0 ? 0.0 : 1.0; }}, // Rake: multiples of 4 go first
        {5, 50.0f, [](int k) { return k % 2 == 1 ? 1.0 : 0.0; }},         // Parity: odd only
        {5, 100.0f, [](int k) { return k % 2 == 0 ? 1.0 : 0.0; }},        // Parity: even only
        {5, 75.0f, [](int k) { return 0.5; }},                            // Parity: both at half
        {-1, 100.0f, [](int k) { return k * hz / 1000.0; }},              // Tilt +100 %: level x f / 1 kHz
    };
    for (const Case& c : cases) {
        ResynthPlayer p(rate, float(hz));
        if (c.mode < 0) {
            p.set(Tilt, c.amount);
        } else {
            p.set(Sieve, c.amount);
            p.modes[0] = c.mode;
        }
        p.start();
        const std::vector<float> x = tail(p.render(16384), 8192);
        for (int k = 1; k <= 40; ++k)
            EXPECT_NEAR(amplitudeAt(x, k * hz, rate), saw(k) * c.share(k) * 0.7071, 2e-5)
                << c.mode << " " << c.amount << " " << k;
    }
}

// Tilt -100 % would raise the low harmonics far above the saw's energy: the
// limit holds the sum of squares at twice the frame's own.
TEST(ResynthEngineTest, EnergyLimitHoldsReshapingToTwiceTheFrame)
{
    constexpr double rate = 48000.0, hz = 187.5;
    ResynthPlayer p(rate, float(hz));
    p.set(Tilt, -100.0f);
    p.start();
    const std::vector<float> x = tail(p.render(16384), 8192);
    double got = 0.0, saws = 0.0, tilted = 0.0;
    for (int k = 1; k <= 64; ++k) {
        const double a = amplitudeAt(x, k * hz, rate) / 0.7071;
        got += a * a;
        saws += saw(k) * saw(k);
        tilted += std::pow(saw(k) * 1000.0 / (k * hz), 2.0);
    }
    ASSERT_GT(tilted, 2.0 * saws);
    EXPECT_NEAR(got, 2.0 * saws, 1e-3 * saws);
    // The shape is the tilt's: harmonic 2 at a quarter of harmonic 1.
    EXPECT_NEAR(amplitudeAt(x, 2 * hz, rate) / amplitudeAt(x, hz, rate), 0.25, 1e-4);
}

// Flicker at 100 %: every re-roll closes a gate, about 7 times a second per
// partial, so the saw dies away within a second or two.
TEST(ResynthEngineTest, FlickerClosesGatesAtItsRate)
{
    constexpr double rate = 48000.0, hz = 187.5;
    ResynthPlayer p(rate, float(hz));
    p.set(Sieve, 100.0f);
    p.modes[0] = 3;
    p.start();
    const std::vector<float> x = p.render(3 * 48000);
    auto rms = [&](int from) {
        double e = 0.0;
        for (int i = from; i < from + 4800; ++i)
            e += double(x[size_t(i)]) * x[size_t(i)];
        return std::sqrt(e / 4800.0);
    };
    double energy = 0.0;
    for (int k = 1; k <= 64; ++k)
        energy += saw(k) * saw(k) * 0.5;
    const double full = 0.7071 * std::sqrt(energy);
    EXPECT_NEAR(rms(0), full, 0.1 * full);
    // After t seconds a gate is still open with probability exp(-7 t).
    EXPECT_LT(rms(48000 - 2400), 0.25 * full);
    EXPECT_EQ(rms(3 * 48000 - 4800), 0.0);
}

// Melt starts every note from silence and glides by one pole per period.
TEST(ResynthEngineTest, MeltFadesTheNoteIn)
{
    constexpr double rate = 48000.0, hz = 375.0;
    ResynthPlayer p(rate, float(hz));
    p.set(Melt, 100.0f);
    p.start();
    const std::vector<float> x = p.render(48000 + 4800);
    const double c = 1.0 - std::exp((-32.0 / rate) / 3.0);
    for (int at : {4800, 24000, 48000}) {
        const std::vector<float> window(x.begin() + at, x.begin() + at + 4800);
        // The level in the window's middle period, as the glide gives it.
        const double level = 1.0 - std::pow(1.0 - c, (at + 2400) / 32.0);
        EXPECT_NEAR(amplitudeAt(window, hz, rate), 0.5 * 0.7071 * level, 0.01 * 0.5 * 0.7071 * level) << at;
    }
}

// One noise band alone: a band of noise around its centre (moved by the note
// against the root) at the band's level, times the copy gain.
TEST(ResynthEngineTest, NoiseBandsPlayTheirLevelAroundTheirCentre)
{
    constexpr double rate = 48000.0;
    constexpr int n = 96000;
    for (int band : {4, 10, 16})
        for (double transpose : {1.0, 2.0}) {
            auto d = std::make_shared<ResynthData>();
            d->frames = 1;
            d->partials = 1;
            d->freqs = {1.0f};
            d->amps = {0.0f};
            d->noise.assign(ResynthData::kNoiseBands, 0.0f);
            d->noise[size_t(band)] = 0.1f;
            d->root = 220.0f;
            ResynthPlayer p(rate, float(220.0 * transpose), d);
            p.start();
            const std::vector<float> x = p.render(n);
            double power = 0.0;
            for (float v : x)
                power += double(v) * v / n;
            EXPECT_NEAR(std::sqrt(power), 0.1 * 0.7071, 0.1 * 0.1 * 0.7071) << band << " " << transpose;

            const double centre =
                transpose * std::sqrt(40.0 * std::pow(500.0, band / 24.0) * 40.0 * std::pow(500.0, (band + 1) / 24.0));
            double inside = 0.0, all = 0.0;
            for (double f = 20.0; f < 20000.0; f *= std::pow(2.0, 1.0 / 24.0)) {
                const std::vector<float> part(x.begin(), x.begin() + 24000);
                const double a = amplitudeAt(part, f, rate);
                all += a * a;
                if (f > centre / 1.5 && f < centre * 1.5)
                    inside += a * a;
            }
            EXPECT_GT(inside / all, 0.7) << band << " " << transpose;
        }
}

// Drive: the symmetric curves add odd harmonics only, the squared terms of
// Glint and Ember even ones too; Crush holds values on a grid of 2^(15 - 13 c) steps.
TEST(ResynthEngineTest, DriveShapesAndCrushQuantises)
{
    constexpr double rate = 48000.0, hz = 375.0;
    const auto sine = makeData(1, 1, [](int, int, float& r, float& a) {
        r = 1.0f;
        a = 0.5f;
    });
    for (int mode = 0; mode < 6; ++mode) {
        ResynthPlayer p(rate, float(hz), sine);
        p.set(Drive, 60.0f);
        p.modes[2] = mode;
        p.start();
        const std::vector<float> x = tail(p.render(48000), 9600);
        const double h1 = amplitudeAt(x, hz, rate), h2 = amplitudeAt(x, 2 * hz, rate),
                     h3 = amplitudeAt(x, 3 * hz, rate);
        EXPECT_GT(h1, 0.1) << mode;
        EXPECT_GT(h3, 0.1 * h1) << mode;
        if (mode == 0 || mode == 1 || mode == 4) { // Saturate, Bloom, Foldback
            EXPECT_LT(h2, 1e-6 * h1) << mode;
        } else if (mode == 2 || mode == 5) { // Glint, Ember
            EXPECT_GT(h2, 1e-3 * h1) << mode;
        }
    }

    { // At 384 kHz the Moire tap's reach would pass its ring: it stops at the ring's end.
        ResynthPlayer m(384000.0, float(hz), sine);
        m.set(Drive, 100.0f);
        m.modes[2] = 3;
        m.start();
        const std::vector<float> y = m.render(38400);
        EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v) && std::abs(v) < 2.0f; }));
        EXPECT_GT(amplitudeAt(tail(y, 19200), hz, 384000.0), 0.1);
    }

    ResynthPlayer p(rate, float(hz), sine);
    p.set(Crush, 100.0f); // 4 levels per unit, a new value every 41 samples
    p.start();
    const std::vector<float> x = p.render(4100);
    int changes = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(x[i] * 4.0f, std::round(x[i] * 4.0f)) << i;
        changes += i > 0 && x[i] != x[i - 1];
    }
    EXPECT_GT(changes, 50);
    EXPECT_LE(changes, 101);
}

TEST(ResynthEngineTest, AliasingCopiesAndFmAreLimited)
{
    constexpr double rate = 48000.0;
    const auto one = makeData(1, 1, [](int, int, float& r, float& a) {
        r = 1.0f;
        a = 0.5f;
    });
    { // At 20 kHz copy 0 (ratio 1) fades to 2/3; copy 1 (ratio 1.1, 22 kHz) is silent.
        ResynthPlayer p(rate, 20000.0f, one);
        p.copies = {{1.0f, 0.5f, 0.5f, 0.0f}, {1.1f, 0.5f, 0.5f, 0.0f}};
        p.start();
        const std::vector<float> x = tail(p.render(19200), 4800);
        EXPECT_NEAR(amplitudeAt(x, 20000.0, rate), 0.5 * 0.5 * (21600.0 - 20000.0) / 2400.0, 1e-4);
        EXPECT_LT(amplitudeAt(x, 22000.0, rate), 1e-5);
    }
    { // FM beyond 16 plays as 16; a NaN multiplier as 1.
        auto run = [&](float fm) {
            ResynthPlayer p(rate, 100.0f, one);
            p.hasFm = true;
            p.fm = fm;
            p.start();
            return p.render(9600);
        };
        EXPECT_EQ(run(100.0f), run(16.0f));
        const std::vector<float> nan = run(kNan);
        ResynthPlayer plain(rate, 100.0f, one);
        plain.start();
        const std::vector<float> one = plain.render(9600);
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_NEAR(nan[i], one[i], 1e-5) << i;
        const std::vector<float> x = tail(run(16.0f), 4800);
        EXPECT_NEAR(amplitudeAt(x, 1600.0, rate), 0.5 * 0.7071, 1e-4);
    }
    { // An analysis of 200 partials plays its first 128.
        const auto wide = makeData(1, 200, [](int, int j, float& r, float& a) {
            r = float(j + 1);
            a = 0.01f;
        });
        constexpr double hz = 75.0; // 640 samples per period
        ResynthPlayer p(rate, float(hz), wide);
        p.start();
        const std::vector<float> x = tail(p.render(16000), 9600);
        for (int k : {1, 64, 128})
            EXPECT_NEAR(amplitudeAt(x, k * hz, rate), 0.01 * 0.7071, 1e-5) << k;
        for (int k : {129, 150, 200})
            EXPECT_LT(amplitudeAt(x, k * hz, rate), 1e-6) << k;
    }
}

// Every mode at several rates with knobs at 0, 1, random and NaN: the
// output stays finite (and bounded), with noise bands playing.
TEST(ResynthEngineTest, OutputStaysFiniteEverywhere)
{
    const auto data = makeData(
        40, 96,
        [](int f, int j, float& r, float& a) {
            r = float(j + 1) * (1.0f + 0.001f * float(f));
            a = j % 7 == 0 ? 0.0f : 0.3f / float(j + 1);
        },
        0.02f);
    vtl::Rng rng(9);
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int fill = 0; fill < 4; ++fill)
            for (int m = 0; m < 9; ++m) {
                ResynthPlayer p(rate, 220.0f, data);
                p.copies = {{1.0f, 0.5f, 0.5f, 0.0f}, {1.01f, 0.4f, 0.6f, 0.3f}};
                for (float& k : p.knobs)
                    k = fill == 0 ? 0.0f : fill == 1 ? 1.0f : fill == 2 ? rng.uniform() : kNan;
                p.modes[0] = m % 6;
                p.modes[1] = m;
                p.modes[2] = m % 6;
                p.start(uint32_t(m));
                const std::vector<float> x = p.render(3000);
                for (float v : x)
                    ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 100.0f) << rate << " " << fill << " " << m;
            }
}

TEST(ResynthEngineTest, NoteStartAndRenderNeitherAllocateNorLock)
{
    const auto data = makeData(
        30, 96,
        [](int, int j, float& r, float& a) {
            r = float(j + 1);
            a = 0.2f / float(j + 1);
        },
        0.05f);
    ResynthPlayer p(48000.0, 220.0f, data);
    p.copies.assign(16, UnisonCopy{1.0f, 0.2f, 0.2f, 0.0f});
    p.set(Sieve, 50.0f);
    p.set(Shape, 50.0f);
    p.set(Drive, 50.0f);
    p.set(Crush, 30.0f);
    p.set(Melt, 40.0f);
    p.set(Formant, 5.0f);
    p.set(Quality, 40.0f);
    p.modes[0] = 3;
    p.modes[2] = 3;
    float l[512], r[512];
    p.args.copies = p.copies.data();
    p.args.copyCount = 16;
    vtl::test::AllocationScope scope;
    p.start();
    for (int i = 0; i < 20; ++i)
        p.engine->render(p.args, l, r, i % 2 == 0 ? 512 : 77);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace

} // namespace resynth_engine_test
