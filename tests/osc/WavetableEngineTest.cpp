/*
 * Plays notes through the wavetable engine and checks the sound against computed references: a
 * closed-form sine, filter gains, alias energy, pitch, level bounds and allocation counts. A test
 * fills the public fields of a WtPlayer, calls start() and then render(), and the fields may
 * change between renders while the note goes on. The helpers measure rendered samples, and most
 * measurements leave out the start of the note so that the DC blocker's transient has faded. One
 * test skips the player and checks directly how raw knobs and modes turn into wavetable settings.
 */
#include "osc/WavetableEngine.h"
#include "EnginePlayer.h"
#include "WtTestTables.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "content/WavetableData.h"
#include "core/Rng.h"
#include "factory/FactoryWavetables.h"
#include "osc/WavetableDesc.h"
#include "platform/Vdsp.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

using namespace vtl::osc;

namespace {

using vtl::test::kPi;

// A player with a wavetable engine already in it, so that a test only sets knobs, modes, copies
// and args. Without a table the engine plays its built-in sine. What is written to these fields
// after start() reaches the sounding note at the next render, which the settings and bounds tests
// rely on.
struct WtPlayer : vtl::osc::test::EnginePlayer {
    explicit WtPlayer(double rate = 48000.0, std::shared_ptr<const vtl::WavetableData> table = nullptr)
        : EnginePlayer(makeWavetableEngine(), rate, std::move(table))
    {
    }
};

// The one-pole DC blocker's gain and phase at w (radians per sample).
std::complex<double> dcBlocker(double w, double rate)
{
    // The pole lies at exp(-2 pi 4 / rate), the 4 Hz corner. At 48 kHz that is about 0.99948, a
    // time constant of about 1910 samples.
    const double R = std::exp(-8.0 * kPi / rate);
    // z1 is a delay of one sample at frequency w. At w = 0 the numerator below becomes 0, so a
    // constant offset is removed completely.
    const std::complex<double> z1 = std::polar(1.0, -w);
    return (1.0 - z1) / (1.0 - R * z1);
}

// Share of the energy away from the harmonics of hz below Nyquist: aliases.
// A Blackman-Harris window keeps the harmonics' leakage below -90 dB beyond
// four bins.
double aliasShare(const std::vector<float>& x, double hz, double rate)
{
    // Only the last 8192 samples are measured, so x must hold at least that many: the index
    // x.size() - n + i is unsigned and would wrap on a shorter signal.
    constexpr int log2n = 13, n = 1 << log2n;
    std::vector<float> w(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        w[size_t(i)] =
            float(x[x.size() - n + size_t(i)]
                  * (0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t)));
    }
    // The real FFT works on n/2 packed pairs: ctoz sends even samples to re and odd ones to im,
    // and the transform leaves bins 0 to n/2 - 1 in place. Its scale factor does not matter,
    // because only a ratio of energies is returned.
    std::vector<float> re(n / 2), im(n / 2);
    vtl::vdsp::FftSetup setup = vtl::vdsp::createFftSetup(log2n);
    vtl::vdsp::ctoz(reinterpret_cast<const vtl::vdsp::Complex*>(w.data()), 2, {re.data(), im.data()}, 1, n / 2);
    vtl::vdsp::fftZrip(setup, {re.data(), im.data()}, log2n, vtl::vdsp::FftDirection::Forward);
    vtl::vdsp::destroyFftSetup(setup);
    std::vector<bool> harmonic(n / 2, false);
    // The window spreads an offset over the lowest bins, so these count as wanted and not as
    // aliases.
    for (int b = 0; b <= 6; ++b)
        harmonic[size_t(b)] = true;
    // Marks 14 bins around each harmonic, at least six on either side of its exact position. For
    // 440 Hz at 48 kHz the first centre is 75.09, which marks bins 69 to 82. hz must be above 0,
    // or the loop never reaches its end.
    for (int k = 1; k * hz < rate / 2; ++k) {
        const double centre = k * hz * n / rate;
        for (int b = int(centre) - 6; b <= int(centre) + 7; ++b)
            if (b >= 0 && b < n / 2)
                harmonic[size_t(b)] = true;
    }
    // Bin 0 is left out since the packed format keeps the DC value in re[0] and the Nyquist value
    // in im[0], which are not one complex bin.
    double all = 0.0, alias = 0.0;
    for (int b = 1; b < n / 2; ++b) {
        const double e = double(re[size_t(b)]) * re[size_t(b)] + double(im[size_t(b)]) * im[size_t(b)];
        all += e;
        if (!harmonic[size_t(b)])
            alias += e;
    }
    // Silence gives 0/0, a NaN, which fails the caller's EXPECT_LT instead of passing as a signal
    // without aliases.
    return alias / all;
}

// Rising zero crossings with linear interpolation: the mean period.
double pitchOf(const float* x, int n, double rate)
{
    // -1 marks that no crossing was seen yet; a real crossing time is never negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // The straight line between the two samples gives the fraction: -0.25 followed by 0.75
            // crosses 0.25 of a sample after i - 1. The strict test on the first sample keeps the
            // divisor from being 0.
            const double t = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // N crossings enclose N - 1 periods. Every rising crossing counts as a new period, so the wave
    // must rise through zero just once per cycle. With fewer than two crossings there is no period
    // and the result is 0.
    return crossings > 1 ? rate * double(crossings - 1) / (last - first) : 0.0;
}

} // namespace

// Wavetable, and kinds outside the table, which fall back to it.
TEST(WavetableEngineTest, WavetableAndOutOfRangeKindsPlayWavetable)
{
    for (int kind : {0, kNumEngineTypes + 1, -1}) {
        const std::unique_ptr<Engine> e = makeEngine(EngineType(kind));
        ASSERT_NE(e, nullptr) << kind;
        EXPECT_EQ(e->type(), EngineType::Wavetable) << kind;
        EXPECT_FALSE(e->finished());
    }
    EXPECT_TRUE(engineDesc(EngineType::Wavetable).warp2Inside);
}

// Knobs and modes at 0: the table read at the note, with the copy's gain,
// through the 4 Hz DC blocker and then the low and high cut.
TEST(WavetableEngineTest, PlainNoteIsTheTableThroughDcBlockerAndCut)
{
    constexpr double rate = 48000.0, hz = 440.0;
    WtPlayer p(rate); // no content: the built-in sine
    p.start();
    std::vector<float> right;
    const std::vector<float> left = p.render(24000, &right);
    // The step is rounded to float because that rounding adds up over the render. 24000 samples at
    // 440 Hz are exactly 220 cycles, but the float step is slightly too small, so the phase
    // compared at the end lies near 0.99999 and not at 0.
    const double step = double(float(hz / rate));
    const std::complex<double> h = dcBlocker(2.0 * kPi * hz / rate, rate);
    const double amp = 0.7071 * 0.49497473 * std::abs(h);
    // By sample 20000 the DC blocker's transient has decayed to about 3e-5 of its start, below the
    // tolerance of 1e-4.
    for (int i = 20000; i < 24000; ++i) {
        const double want = amp * std::sin(2.0 * kPi * step * i + std::arg(h));
        ASSERT_NEAR(left[size_t(i)], want, 1e-4) << i;
        ASSERT_EQ(left[size_t(i)], right[size_t(i)]);
    }
    EXPECT_NEAR(p.engine->displayPosition(), std::fmod(24000.0 * step, 1.0), 1e-5);

    // A low cut at harmonic 2 and a high cut at harmonic 1: the eighth-order
    // Butterworth gains at the note (-48.2 dB an octave below, -3 dB at).
    auto rms = [](const std::vector<float>& x) {
        // The last 9600 samples hold 88 whole cycles of 440 Hz, so the phase at which the window
        // starts does not change the result.
        double s = 0.0;
        for (size_t i = x.size() - 9600; i < x.size(); ++i)
            s += double(x[i]) * x[i];
        return std::sqrt(s / 9600.0);
    };
    const double plain = rms(left);
    // An eighth-order Butterworth has the power gain 1 / (1 + r^16). The low cut an octave above
    // the note gives r = 2 and -48.16 dB; the high cut at the note gives r = 1 and -3.01 dB.
    // Dividing by the plain level cancels the DC blocker and the copy's gain.
    for (auto [low, high, wantDb] : {std::tuple{2.0f, 0.0f, -48.16}, std::tuple{0.0f, 1.0f, -3.01}}) {
        WtPlayer cut(rate);
        cut.args.lowCut = low;
        cut.args.highCut = high;
        cut.start();
        EXPECT_NEAR(20.0 * std::log10(rms(cut.render(24000)) / plain), wantDb, 0.1) << low << " " << high;
    }
}

TEST(WavetableEngineTest, KnobsAndModesBecomeSettings)
{
    const EngineDesc& desc = wavetableDesc();
    RenderArgs a;
    // One value inside the range, then ones that must be limited: 2 becomes 1, -1 becomes 0 and
    // NaN becomes 0.
    float knobs[kNumEngineKnobs] = {0.25f, 0.5f, 2.0f, -1.0f, std::nanf("")};
    // Each mode is limited to its own list: 99 ends at the last warp mode, -3 at 0, 7 at the last
    // fold shape and 5 at 1.
    int32_t modes[kNumEngineModes] = {99, -3, 7, 5};
    float curveA[65] = {}, curveB[65] = {};
    EngineContent content;
    content.warpCurve = curveA;
    content.warp2Curve = curveB;
    a.knobs = knobs;
    a.modes = modes;
    a.warp2Mode = 60;
    a.warp2 = std::nanf("");
    a.content = &content;
    wt::WtSettings s = wt::wavetableSettings(desc, a, 0, 0, true);
    EXPECT_FLOAT_EQ(s.position, 0.25f);
    EXPECT_FLOAT_EQ(s.warpAmount, 0.5f);
    EXPECT_FLOAT_EQ(s.spectralAmount, 1.0f);
    EXPECT_FLOAT_EQ(s.foldAmount, 0.0f);
    EXPECT_FLOAT_EQ(s.feedback, 0.0f);
    EXPECT_EQ(s.warpMode, 46);    // "Exciter"
    EXPECT_EQ(s.spectralMode, 0); // "None"
    EXPECT_EQ(s.foldShape, 2);
    EXPECT_EQ(s.frameMode, 1); // every value from 1 up is "Stepped"
    EXPECT_EQ(s.warp2Mode, 46);
    EXPECT_EQ(s.warp2Amount, 0.0f);
    // The settings carry the caller's pointers and not copies of the points, so the curves must
    // outlive the settings.
    EXPECT_EQ(s.warpCurve, curveA);
    EXPECT_EQ(s.warp2Curve, curveB);

    // The FM engine's placement: knobs from slot 12, no feedback knob.
    EngineDesc fm;
    wt::fillWavetableSet(fm, 12, 0, false);
    float fmKnobs[kNumEngineKnobs] = {};
    fmKnobs[12] = 0.75f;
    // Slot 16 is where a feedback knob would follow the other four. It is set to 1 to show that a
    // set placed without feedback ignores it.
    fmKnobs[16] = 1.0f;
    a.knobs = fmKnobs;
    a.warp2 = 0.4f;
    s = wt::wavetableSettings(fm, a, 12, 0, false);
    EXPECT_FLOAT_EQ(s.position, 0.75f);
    EXPECT_EQ(s.feedback, 0.0f);
    EXPECT_FLOAT_EQ(s.warp2Amount, 0.4f);

    // Missing arrays read as zeros.
    RenderArgs none;
    s = wt::wavetableSettings(desc, none, 0, 0, true);
    EXPECT_EQ(s.position, 0.0f);
    EXPECT_EQ(s.warpMode, 0);
    EXPECT_EQ(s.frameMode, 0);
    EXPECT_EQ(s.warpCurve, nullptr);
}

// Each knob, mode and warp-2 input that makes the settings, changed during a
// note, changes what the note plays from then on: a player changed after 256
// samples against its twin left alone.
TEST(WavetableEngineTest, SettingsFollowTheirInputsDuringANote)
{
    using Change = void (*)(WtPlayer&);
    // The before step prepares both players so that the change can be heard. A warp at amount 0
    // leaves the wave unchanged, for example, so the warp mode case first raises the amount to
    // 0.4.
    struct Case {
        const char* name;
        Change before; // both players
        Change after;  // the changed one
    };
    const Case cases[] = {
        {"position", [](WtPlayer&) {}, [](WtPlayer& p) { p.knobs[0] = 1.0f; }},
        {"warp amount", [](WtPlayer& p) { p.modes[0] = 12; }, [](WtPlayer& p) { p.knobs[1] = 0.4f; }},
        {"warp mode", [](WtPlayer& p) { p.knobs[1] = 0.4f; }, [](WtPlayer& p) { p.modes[0] = 12; }},
        {"spectral amount", [](WtPlayer& p) { p.modes[1] = 1; }, [](WtPlayer& p) { p.knobs[2] = 0.5f; }},
        {"fold", [](WtPlayer&) {}, [](WtPlayer& p) { p.knobs[3] = 0.5f; }},
        {"fold shape", [](WtPlayer& p) { p.knobs[3] = 0.5f; }, [](WtPlayer& p) { p.modes[2] = 1; }},
        {"feedback", [](WtPlayer&) {}, [](WtPlayer& p) { p.knobs[4] = 0.5f; }},
        {"frame mode", [](WtPlayer& p) { p.knobs[0] = 0.37f; }, [](WtPlayer& p) { p.modes[3] = 1; }},
        {"warp 2 mode", [](WtPlayer& p) { p.args.warp2 = 0.4f; }, [](WtPlayer& p) { p.args.warp2Mode = 12; }},
        {"warp 2 amount", [](WtPlayer& p) { p.args.warp2Mode = 12; }, [](WtPlayer& p) { p.args.warp2 = 0.4f; }},
    };
    // Three frames: a saw, a square, a sine.
    const auto table = vtl::osc::test::tableOf(
        {vtl::osc::test::sawFrame(), vtl::osc::test::additiveFrame(255, [](int k) { return k % 2 ? 0.4 / k : 0.0; }),
         vtl::osc::test::additiveFrame(1, [](int) { return 0.5; })});
    for (const Case& c : cases) {
        WtPlayer changed(48000.0, table), same(48000.0, table);
        for (WtPlayer* p : {&changed, &same}) {
            c.before(*p);
            p->start();
            p->render(256);
        }
        c.after(changed);
        // The twin had the same preparation and the same first 256 samples, so a difference can
        // only come from the change. One differing sample is enough, as whole vectors are
        // compared.
        EXPECT_NE(changed.render(4800), same.render(4800)) << c.name;
    }
}

// A saw table played across the keyboard keeps its aliases below -80 dB,
// where a naive read of the full table aliases loudly.
TEST(WavetableEngineTest, SawStaysBandLimitedAcrossTheKeyboard)
{
    constexpr double rate = 48000.0;
    const auto saw = vtl::osc::test::tableOf({vtl::osc::test::sawFrame()});
    double worst = 0.0;
    for (int note = 28; note <= 124; note += 8) {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        WtPlayer p(rate, saw);
        p.args.frequency = float(hz);
        p.start();
        // Twice the length that aliasShare reads, so the first half of the note stays out of the
        // measurement.
        const std::vector<float> out = p.render(16384);
        const double engine = aliasShare(out, hz, rate);
        worst = std::max(worst, engine);
        // A share of energy, so 1e-8 is -80 dB.
        EXPECT_LT(engine, 1e-8) << "note " << note;

        // The naive read: the full table, linear interpolation, same phases.
        std::vector<float> naive(out.size());
        const float* full = saw->levels[0].data();
        const double step = double(float(hz / rate));
        for (size_t i = 0; i < naive.size(); ++i) {
            const double x = std::fmod(step * double(i), 1.0) * 2048.0;
            const int k = int(x);
            const float t = float(x - k);
            // The mask wraps index 2048 to 0, so the last interval runs back to the first sample
            // of the cycle.
            naive[i] = full[k & 2047] + t * (full[(k + 1) & 2047] - full[k & 2047]);
        }
        const double bad = aliasShare(naive, hz, rate);
        // At note 52 the harmonics lie about 28 bins apart, so the 14-bin bands leave half of the
        // spectrum to show aliases. At note 36 they lie about 11 bins apart and the bands join up,
        // leaving nothing to compare.
        if (note >= 52) {
            EXPECT_GT(bad, 1e3 * engine) << "note " << note;
        }
    }
    RecordProperty("worst_alias_db", std::to_string(10.0 * std::log10(worst)));
}

// Random knobs, modes and modulation at several rates: the output is finite
// and bounded. A non-finite frequency plays silence.
TEST(WavetableEngineTest, BoundsAtSeveralRates)
{
    const auto saw = vtl::osc::test::tableOf({vtl::osc::test::sawFrame(), vtl::osc::test::sawFrame()});
    std::vector<float> curve(65);
    for (int i = 0; i <= 64; ++i)
        curve[size_t(i)] = float(i % 7) / 6.0f;
    vtl::Rng rng(3);
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        WtPlayer p(rate, saw);
        p.content.warpCurve = curve.data();
        p.content.warp2Curve = curve.data();
        for (int k = 0; k < 16; ++k)
            p.copies.push_back(UnisonCopy{0.5f + rng.uniform() * 3.0f, 0.25f, 0.25f, rng.uniform()});
        std::vector<float> fm(32), pm(32), warp(32);
        for (int note = 0; note < 12; ++note) {
            // Runs from -0.1 to 1.1, so values just outside the knob range occur too.
            for (int i = 0; i < 5; ++i)
                p.knobs[i] = rng.uniform() * 1.2f - 0.1f;
            p.modes[0] = int(rng.below(47));
            p.modes[1] = int(rng.below(9));
            p.modes[2] = int(rng.below(3));
            p.modes[3] = int(rng.below(2));
            p.args.warp2Mode = int(rng.below(47));
            p.args.warp2 = rng.uniform();
            // Spread evenly in pitch from 20 Hz to 20 kHz, which at the 22050 Hz rate goes beyond
            // Nyquist.
            p.args.frequency = float(20.0 * std::pow(1000.0, rng.uniform()));
            p.args.quality = int(rng.below(3));
            p.start(uint32_t(note));
            for (int block = 0; block < 40; ++block) {
                for (int i = 0; i < 32; ++i) {
                    fm[size_t(i)] = 1.0f + rng.bipolar();
                    pm[size_t(i)] = rng.bipolar() * 3.0f;
                    warp[size_t(i)] = rng.bipolar();
                }
                // The cycles of 3, 2 and 5 blocks share no factor, so all eight combinations of
                // present and absent modulation come up within 30 blocks. The buffers hold 32
                // values, one for each sample rendered.
                p.args.fmRatio = block % 3 ? fm.data() : nullptr;
                p.args.pmOffset = block % 2 ? pm.data() : nullptr;
                p.args.warpOffset = block % 5 ? warp.data() : nullptr;
                std::vector<float> right;
                const std::vector<float> left = p.render(32, &right);
                for (int i = 0; i < 32; ++i) {
                    ASSERT_TRUE(std::isfinite(left[size_t(i)]) && std::isfinite(right[size_t(i)])) << rate;
                    ASSERT_LT(std::abs(left[size_t(i)]), 40.0f) << rate;
                }
            }
        }
    }

    WtPlayer silent;
    silent.args.frequency = std::nanf("");
    silent.start();
    for (float v : silent.render(2000))
        ASSERT_NEAR(v, 0.0f, 1e-6f);
    // There is no new start() here: the negative frequency arrives in the middle of the running
    // note.
    silent.args.frequency = -5.0f;
    for (float v : silent.render(64))
        ASSERT_NEAR(v, 0.0f, 1e-6f);
}

// Notes, parameter moves, spectral motion, oversampling and every warp and
// spectral mode render without a single allocation.
TEST(WavetableEngineTest, RenderingNeverAllocates)
{
    const auto table = vtl::makeFactoryWavetable(0);
    WtPlayer p(48000.0, table);
    for (int k = 0; k < 16; ++k)
        p.copies.push_back(UnisonCopy{1.0f + 0.002f * float(k), 0.2f, 0.2f, 0.05f * float(k)});
    p.modes[1] = 1;
    p.knobs[2] = 0.4f;
    std::vector<float> fm(32, 1.1f), warp(32, 0.2f), l(32), r(32);
    p.args.lowCut = 1.5f;
    p.args.highCut = 20.0f;

    // Tables, copies and buffers are made before this line, because the scope counts from here on.
    // Anything added below must not allocate, or the test blames the engine for it.
    vtl::test::AllocationScope scope;
    p.start();
    for (int block = 0; block < 400; ++block) {
        p.knobs[0] = 0.5f + 0.5f * std::sin(0.05f * float(block)); // spectral motion
        p.knobs[3] = block > 100 && block < 200 ? 0.3f : 0.0f;     // fold: oversampling on and off
        p.knobs[4] = block > 250 && block < 300 ? 0.2f : 0.0f;
        p.modes[0] = block % 47;
        // 50 blocks for each of the spectral modes 1 to 8, which takes exactly the 400 blocks. A
        // shorter loop would leave out the last ones.
        p.modes[1] = 1 + block / 50 % 8;
        p.knobs[1] = 0.6f;
        // 7 and 47 share no factor, so warp 2 also visits all 47 modes, but in a different order
        // from warp 1, which varies the pairs.
        p.args.warp2Mode = (block * 7) % 47;
        p.args.warp2 = 0.3f;
        p.args.fmRatio = block % 2 ? fm.data() : nullptr;
        p.args.warpOffset = block % 3 ? warp.data() : nullptr;
        p.args.frequency = 100.0f + float(block);
        // The engine is called directly since the player's render() returns a new vector, which
        // would itself be counted.
        p.engine->render(p.args, l.data(), r.data(), 32);
        if (block % 90 == 0)
            p.start(uint32_t(block), block % 180 == 0);
    }
    p.engine->reset();
    p.engine->render(p.args, l.data(), r.data(), 32);
    EXPECT_EQ(scope.count(), 0u);
}

// A rendered note of the default table (factory wavetable 0) written as a WAV
// file (a temporary one, removed afterwards), read back and measured: it
// sounds at the note.
TEST(WavetableEngineTest, DefaultTableNoteHasItsPitch)
{
    constexpr double rate = 48000.0;
    constexpr int n = 48000;
    WtPlayer p(rate, vtl::makeFactoryWavetable(0));
    p.args.frequency = 440.0f;
    p.start();
    std::vector<float> right;
    std::vector<float> left = p.render(n, &right);

    // Declared before the reader and so destroyed after it: the file is closed by the time it is
    // deleted.
    const juce::TemporaryFile temp(".wav");
    const juce::File file = temp.getFile();
    {
        auto stream = file.createOutputStream();
        ASSERT_NE(stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        // Released only once the writer is known to exist. Had its creation failed, the assertion
        // above would have returned with the stream still owned here and freed. The writer
        // finishes and closes the file at the end of this block, before it is read back.
        stream.release(); // the writer owns it now
        const float* channels[2] = {left.data(), right.data()};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 2, n));
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, rate);
    ASSERT_EQ(reader->lengthInSamples, n);
    juce::AudioBuffer<float> back(2, n);
    ASSERT_TRUE(reader->read(&back, 0, n, 0, true, true));

    // Leaves out the first 0.1 s, where the DC blocker is still settling and could shift the
    // crossings.
    const double hz = pitchOf(back.getReadPointer(0) + 4800, n - 4800, rate);
    const double cents = 1200.0 * std::log2(hz / 440.0);
    RecordProperty("measured_hz", std::to_string(hz));
    // Half a cent is about 0.13 Hz at 440 Hz. If no pitch was found, hz is 0 and the logarithm is
    // minus infinity, which fails here as well.
    EXPECT_LT(std::abs(cents), 0.5) << hz << " Hz";
    EXPECT_GT(back.getMagnitude(0, 4800, n - 4800), 0.2f);
}
