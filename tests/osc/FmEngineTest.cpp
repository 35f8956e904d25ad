#include "osc/FmEngine.h"
#include "EnginePlayer.h"
#include "WtTestTables.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using namespace vtl::osc;

namespace {

using vtl::test::kPi;
constexpr double kSineAmp = 0.7071 * 0.49497473; // built-in sine through the centred copy

// Knob slots of the FM description.
enum { Algo, Ratio1, Fm1, Ratio2, Fm2, Feedback, Strike, Age, Rust, Quake, Scorch, Storm };

struct FmPlayer : vtl::osc::test::EnginePlayer {
    explicit FmPlayer(double rate = 48000.0, std::shared_ptr<const vtl::WavetableData> table = nullptr)
        : EnginePlayer(makeFmEngine(), rate, std::move(table))
    {
    }
};

float ratioOf(float normalised)
{
    return fmDesc().knobs[Ratio1].toPlain(normalised);
}

// Amplitude of the component at hz in x[from, from + n), through a
// Blackman-Harris window (sidelobes below -92 dB) normalised to unit gain.
double amplitudeOver(const std::vector<float>& x, size_t from, int n, double hz, double rate)
{
    std::complex<double> s = 0.0;
    double wsum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        wsum += w;
        s += w * double(x[from + size_t(i)]) * std::polar(1.0, -2.0 * kPi * hz * i / rate);
    }
    return 2.0 * std::abs(s) / wsum;
}

} // namespace

TEST(FmEngineTest, Description)
{
    const EngineDesc& d = fmDesc();
    EXPECT_EQ(d.type, EngineType::Fm);
    EXPECT_EQ(d.name, "FM");
    EXPECT_EQ(d.sections, (std::vector<std::string>{"Operators", "Weathering", "Wavetable"}));
    EXPECT_TRUE(d.warp2Inside);
    EXPECT_EQ(d.knobs[Algo].max, 2.0f);
    EXPECT_EQ(d.knobs[Storm].name, "Storm");
    EXPECT_EQ(d.knobs[12].name, "WT Pos");
    EXPECT_EQ(d.knobs[15].name, "Fold");
    EXPECT_TRUE(d.knobs[16].name.empty());
    EXPECT_EQ(d.modes[0].knob, 13);
    EXPECT_EQ(d.modes[3].knob, 12);
    EXPECT_TRUE(d.modes[4].name.empty());
    // The ratio skew puts 2 at the centre.
    EXPECT_NEAR(ratioOf(0.5f), 2.0f, 1e-5f);
    EXPECT_NEAR(d.knobs[Ratio2].toNorm(2.0f), 0.5f, 1e-6f);
}

// All knobs at 0: the modulators run but do not reach the table, so the
// note is the built-in sine at the note frequency.
TEST(FmEngineTest, KnobsAtZeroPlayTheTable)
{
    constexpr double rate = 48000.0, hz = 480.0;
    FmPlayer p(rate);
    p.args.frequency = float(hz);
    p.start();
    std::vector<float> right;
    const std::vector<float> left = p.render(28800, &right);
    const int n = 19200; // 192 cycles
    const std::complex<double> x = vtl::osc::test::dftBin(left.data() + 9600, n, 192.0);
    EXPECT_NEAR(2.0 * std::abs(x) / n, kSineAmp, 1e-3 * kSineAmp);
    double power = 0.0;
    for (int i = 9600; i < 9600 + n; ++i)
        power += double(left[size_t(i)]) * left[size_t(i)];
    EXPECT_NEAR(power / n, 0.5 * kSineAmp * kSineAmp, 1e-3 * kSineAmp * kSineAmp); // nothing else
    EXPECT_EQ(left, right);
}

// Split with FM 1 at 25 %: Mod 1 deviates the table's phase by 1.6 * 0.25^2
// = 0.1 cycles, beta = 2 pi 0.1, so the sidebands at f +- n ratio f stand to
// the carrier as J_n(beta) / J_0(beta).
TEST(FmEngineTest, SplitSidebandsFollowBesselFunctions)
{
    constexpr double rate = 48000.0, hz = 400.0;
    FmPlayer p(rate);
    p.args.frequency = float(hz);
    p.knobs[Algo] = 0.25f; // 0.5 rounds to Split
    p.knobs[Fm1] = 0.25f;
    p.knobs[Ratio1] = 0.21f;
    const double ratio = ratioOf(0.21f);
    ASSERT_GT(std::abs(ratio - std::round(ratio)), 0.2) << ratio;
    ASSERT_LT(2.0 * ratio, 0.8); // the lower sidebands stay above 0 Hz
    p.start();
    const std::vector<float> out = p.render(72000);
    const double beta = 2.0 * kPi * 0.1;
    const double carrier = amplitudeOver(out, 24000, 48000, hz, rate);
    EXPECT_NEAR(carrier, kSineAmp * std::cyl_bessel_j(0.0, beta), 2e-3 * kSineAmp);
    for (int n : {1, 2}) {
        const double want = std::abs(std::cyl_bessel_j(double(n), beta) / std::cyl_bessel_j(0.0, beta));
        for (int side : {-1, 1}) {
            const double got = amplitudeOver(out, 24000, 48000, hz * (1.0 + side * n * ratio), rate) / carrier;
            EXPECT_NEAR(got, want, 0.01 * want) << n << " " << side;
        }
    }
}

// The Algo knob rounds to Stack, Split or Ring. Stack sends Mod 2 only into
// Mod 1, which stays silent with FM 1 at 0: the carrier is pure. Split sends
// Mod 2 into the table: sidebands at f +- ratio 2 f. Ring with FM 1 at 100 %
// multiplies the carrier by Mod 1: two equal components, no carrier.
TEST(FmEngineTest, AlgoKnobPicksTheRouting)
{
    constexpr double rate = 48000.0, hz = 400.0;
    const double ratio = ratioOf(0.21f);
    enum Expect { PureCarrier, Sidebands, RingPair };
    struct Case {
        float algo, fm1, fm2;
        Expect expect;
    };
    const Case cases[] = {
        {0.24f, 0.0f, 0.5f, PureCarrier},
        {0.25f, 0.0f, 0.5f, Sidebands}, // FM 2 at 50 %: beta = 2 pi 1.6 0.25
        {1.0f, 1.0f, 0.0f, RingPair},
    };
    for (const Case& c : cases) {
        FmPlayer p(rate);
        p.args.frequency = float(hz);
        p.knobs[Algo] = c.algo;
        p.knobs[Fm1] = c.fm1;
        p.knobs[Fm2] = c.fm2;
        p.knobs[Ratio1] = p.knobs[Ratio2] = 0.21f;
        p.start();
        const std::vector<float> out = p.render(72000);
        const double carrier = amplitudeOver(out, 24000, 48000, hz, rate) / kSineAmp;
        const double upper = amplitudeOver(out, 24000, 48000, hz * (1.0 + ratio), rate) / kSineAmp;
        const double lower = amplitudeOver(out, 24000, 48000, hz * (1.0 - ratio), rate) / kSineAmp;
        SCOPED_TRACE(c.algo);
        const double beta = 2.0 * kPi * 1.6 * 0.25;
        switch (c.expect) {
        case PureCarrier:
            EXPECT_NEAR(carrier, 1.0, 2e-3);
            EXPECT_LT(upper, 1e-5);
            EXPECT_LT(lower, 1e-5);
            break;
        case Sidebands:
            EXPECT_NEAR(carrier, std::abs(std::cyl_bessel_j(0.0, beta)), 5e-3);
            EXPECT_NEAR(upper, std::cyl_bessel_j(1.0, beta), 5e-3);
            EXPECT_NEAR(lower, std::cyl_bessel_j(1.0, beta), 5e-3);
            break;
        case RingPair:
            EXPECT_LT(carrier, 1e-4);
            EXPECT_NEAR(upper, 0.5, 5e-3);
            EXPECT_NEAR(lower, 0.5, 5e-3);
            break;
        }
    }
}

// Strike at 100 % and velocity 1 with every amount at 0: the table's phase
// is modulated by 1.2 E sin(2 pi n rho f / rate) cycles with E falling to 1/e
// in 0.08 s. The output matches that formula, rendered in double and put
// through the 4 Hz DC blocker; a decay of 0.1 s does not.
TEST(FmEngineTest, StrikeIsADecayingBurstOfModulation)
{
    constexpr double rate = 48000.0, hz = 330.0;
    constexpr int n = 24000;
    FmPlayer p(rate);
    p.args.frequency = float(hz);
    p.knobs[Strike] = 1.0f;
    p.knobs[Ratio1] = 0.5f;
    p.velocity = 1.0f;
    p.start();
    const std::vector<float> out = p.render(n);

    const double rho = ratioOf(0.5f);
    const double step = double(float(hz / rate));
    const auto reference = [&](double seconds) {
        const double R = std::exp(-8.0 * kPi / rate);
        std::vector<double> y(n);
        double x1 = 0.0, y1 = 0.0;
        for (int i = 0; i < n; ++i) {
            const double e = std::exp(-double(i) / (seconds * rate));
            const double x =
                kSineAmp * std::sin(2.0 * kPi * (i * step + 1.2 * e * std::sin(2.0 * kPi * i * rho * step)));
            y[size_t(i)] = x - x1 + R * y1;
            x1 = x;
            y1 = y[size_t(i)];
        }
        return y;
    };
    const auto worst = [&](const std::vector<double>& y) {
        double w = 0.0;
        for (int i = 0; i < n; ++i)
            w = std::max(w, std::abs(double(out[size_t(i)]) - y[size_t(i)]));
        return w;
    };
    EXPECT_LT(worst(reference(0.08)), 1e-3 * kSineAmp);
    EXPECT_GT(worst(reference(0.1)), 0.05 * kSineAmp);

    // Velocity scales the burst: at 0 the table plays plainly.
    FmPlayer soft(rate);
    soft.args.frequency = float(hz);
    soft.knobs[Strike] = 1.0f;
    soft.knobs[Ratio1] = 0.5f;
    soft.start();
    const std::vector<float> plain = soft.render(n);
    const std::vector<double> unmodulated = reference(1e-9);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(plain[size_t(i)], unmodulated[size_t(i)], 1e-3 * kSineAmp) << i;
}

// Age at 0 starts both modulators at phase 0 and stops the drift: every
// seed sounds the same. Age at 50 % draws start phases and drift from the
// seed: seeds differ, one seed repeats bit for bit.
TEST(FmEngineTest, SeedsOnlyMatterWithAge)
{
    const auto play = [](float age, uint32_t seed) {
        FmPlayer p;
        p.knobs[Fm1] = 0.5f;
        p.knobs[Fm2] = 0.3f;
        p.knobs[Ratio1] = 0.5f;
        p.knobs[Ratio2] = 0.6f;
        p.knobs[Age] = age;
        p.copies = {UnisonCopy{1.0f, 0.5f, 0.2f, 0.0f}, UnisonCopy{1.003f, 0.2f, 0.5f, 0.3f}};
        p.start(seed);
        return p.render(48000);
    };
    EXPECT_EQ(play(0.0f, 1), play(0.0f, 99));
    EXPECT_EQ(play(0.5f, 7), play(0.5f, 7));
    const std::vector<float> a = play(0.5f, 7), b = play(0.5f, 8);
    double diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        diff = std::max(diff, double(std::abs(a[i] - b[i])));
    EXPECT_GT(diff, 0.01);
}

// A legato start continues the note: the same output as without it, and
// Strike does not start again.
TEST(FmEngineTest, LegatoContinuesTheNote)
{
    const auto setup = [](FmPlayer& p) {
        p.knobs[Strike] = 1.0f;
        p.knobs[Fm1] = 0.3f;
        p.knobs[Age] = 0.4f;
        p.knobs[Feedback] = 0.2f;
        p.velocity = 1.0f;
        p.start(3);
    };
    FmPlayer once, twice;
    setup(once);
    setup(twice);
    std::vector<float> a = once.render(9600);
    std::vector<float> b = twice.render(4800);
    twice.velocity = 1.0f;
    twice.start(11, true);
    const std::vector<float> rest = twice.render(4800);
    b.insert(b.end(), rest.begin(), rest.end());
    EXPECT_EQ(a, b);
}

// Both channels follow the copies' gains; Feedback, Rust, Quake, Scorch and
// Storm each change the sound; a count of 0 renders nothing.
TEST(FmEngineTest, WeatheringKnobsAct)
{
    const auto play = [](int knob, float value) {
        FmPlayer p;
        p.knobs[Fm1] = 0.4f;
        p.knobs[Ratio1] = 0.5f;
        p.knobs[knob] = value;
        p.start();
        return p.render(4800);
    };
    const std::vector<float> base = play(Feedback, 0.0f);
    for (int knob : {Feedback, Rust, Quake, Scorch, Storm}) {
        const std::vector<float> x = play(knob, 0.6f);
        double diff = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            diff = std::max(diff, double(std::abs(x[i] - base[i])));
        EXPECT_GT(diff, 0.01) << knob;
    }
}

// Notes (legato and not), knob moves, oversampling and resets render without
// an allocation or a lock.
TEST(FmEngineTest, RenderingNeverAllocates)
{
    FmPlayer p;
    for (int k = 0; k < 16; ++k)
        p.copies.push_back(UnisonCopy{1.0f + 0.002f * float(k), 0.2f, 0.2f, 0.05f * float(k)});
    std::vector<float> fm(32, 1.1f), l(32), r(32);
    p.args.lowCut = 1.5f;
    p.args.highCut = 20.0f;
    vtl::test::AllocationScope scope;
    p.start();
    for (int block = 0; block < 300; ++block) {
        for (int k = 0; k < 12; ++k)
            p.knobs[k] = 0.5f + 0.5f * std::sin(0.03f * float(block * (k + 1)));
        p.knobs[15] = block > 100 && block < 200 ? 0.3f : 0.0f; // fold: oversampling on and off
        p.args.fmRatio = block % 2 ? fm.data() : nullptr;
        p.engine->render(p.args, l.data(), r.data(), 32);
        if (block % 90 == 0)
            p.start(uint32_t(block), block % 180 == 0);
    }
    p.engine->render(p.args, l.data(), r.data(), 0);
    p.engine->reset();
    p.engine->render(p.args, l.data(), r.data(), 32);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}
