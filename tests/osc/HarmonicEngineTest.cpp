#include "osc/HarmonicEngine.h"
#include "EnginePlayer.h"
#include "WtTestTables.h"
#include "common/AllocationCounter.h"
#include "content/WavetableData.h"
#include "core/Rng.h"
#include "osc/WtBuiltin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

using namespace vtl::osc;

namespace {

// Knob slots of the Harmonic description.
enum { Hue, Partials, Lean, Fan, Grit, Braid, Carve, Churn, Root, Shine, Wilt, Forge };

// A Harmonic engine with every knob at its default.
struct HarmonicPlayer : vtl::osc::test::EnginePlayer {
    explicit HarmonicPlayer(double rate = 48000.0, std::shared_ptr<const vtl::WavetableData> table = nullptr)
        : EnginePlayer(makeHarmonicEngine(), rate, std::move(table))
    {
        const EngineDesc& d = harmonicDesc();
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = d.knobs[size_t(i)].toNorm(d.knobs[size_t(i)].def);
    }
};

// A signal measured over a whole number of its periods: the amplitude of
// the sinusoid at a bin, and the energy left after the listed bins.
struct Periodic {
    const float* x;
    int n;

    double amplitude(double bin) const { return 2.0 * std::abs(vtl::osc::test::dftBin(x, n, bin)) / n; }

    // Energy outside DC and the listed bins, against the energy of `ref`.
    double residual(const std::vector<double>& bins, double ref) const
    {
        double all = 0.0;
        for (int i = 0; i < n; ++i)
            all += double(x[i]) * x[i];
        double kept = std::norm(vtl::osc::test::dftBin(x, n, 0.0)) / n;
        for (double b : bins)
            kept += 2.0 * std::norm(vtl::osc::test::dftBin(x, n, b)) / n;
        return (all - kept) / (0.5 * ref * ref * n);
    }
};

std::shared_ptr<vtl::WavetableData> sawTable()
{
    return vtl::osc::test::tableOf({vtl::osc::test::sawFrame()});
}

} // namespace

TEST(HarmonicEngineTest, Description)
{
    const EngineDesc& d = harmonicDesc();
    EXPECT_EQ(d.type, EngineType::Harmonic);
    EXPECT_EQ(d.name, "Harmonic");
    EXPECT_EQ(d.sections, (std::vector<std::string>{"Voice", "Sculpt"}));
    EXPECT_FALSE(d.warp2Inside);
    EXPECT_EQ(d.knobs[Partials].def, 512.0f);
    EXPECT_NEAR(d.knobs[Partials].toPlain(0.5f), 8.0f + 504.0f / 9.0f, 0.01f); // 0.5^(ln 9 / ln 2) = 1/9
    EXPECT_TRUE(d.knobs[Lean].bipolar && d.knobs[Wilt].bipolar);
    EXPECT_EQ(d.knobs[Forge].name, "Forge");
    EXPECT_TRUE(d.knobs[12].name.empty());
    for (const ModeDesc& m : d.modes)
        EXPECT_TRUE(m.name.empty());
}

// Default knobs on the built-in sine: one partial at the note in both
// channels, at 0.7071 (the centred copy) times the table's harmonic 1.
TEST(HarmonicEngineTest, DefaultKnobsPlayTheSine)
{
    HarmonicPlayer p;
    p.args.frequency = 480.0f; // 100 samples a cycle
    p.start();
    std::vector<float> right;
    const std::vector<float> left = p.render(24000, &right);
    const double want = 0.7071 * wt::builtinSine()->harmonicAmp[0];
    ASSERT_NEAR(want, 0.7071 * 0.49497473, 1e-5);
    for (const std::vector<float>* ch : {&left, static_cast<const std::vector<float>*>(&right)}) {
        const Periodic x{ch->data() + 4000, 20000};
        EXPECT_NEAR(x.amplitude(200.0), want, 1e-4 * want);
        EXPECT_LT(x.residual({200.0}, want), 1e-9);
    }
    EXPECT_EQ(left, right);
}

// An fm ratio scales the phase steps, a negative one runs the cycle
// backward: the sine stays clean at the note times |ratio|.
TEST(HarmonicEngineTest, FmRatioScalesAndReversesThePhase)
{
    const struct {
        float frequency, ratio;
    } cases[] = {{480.0f, 1.0f}, {960.0f, 0.5f}, {480.0f, -1.0f}, {240.0f, -2.0f}};
    const double want = 0.7071 * wt::builtinSine()->harmonicAmp[0];
    for (const auto& c : cases) {
        HarmonicPlayer p;
        p.args.frequency = c.frequency;
        std::vector<float> fm(32, c.ratio);
        p.args.fmRatio = fm.data();
        p.start();
        const std::vector<float> left = p.render(24000);
        const Periodic x{left.data() + 4000, 20000};
        EXPECT_NEAR(x.amplitude(200.0), want, 1e-4 * want) << c.ratio;
        EXPECT_LT(x.residual({200.0}, want), 1e-9) << c.ratio;
    }
}

// The tables keep the harmonics below Nyquist for the note: at 2637 Hz
// harmonics 1 to 9 at their level, at 20 kHz only the first; nothing else
// above -90 dB.
TEST(HarmonicEngineTest, TablesAreBandLimitedForTheNote)
{
    const auto saw = sawTable();
    struct Case {
        float hz;
        int n;      // samples: a whole number of periods
        int cycles; // periods in n
        int top;    // highest harmonic kept
    };
    for (const Case& c : {Case{2637.0f, 16000, 879, 9}, Case{20000.0f, 12000, 5000, 1}}) {
        HarmonicPlayer p(48000.0, saw);
        p.args.frequency = c.hz;
        p.start();
        const std::vector<float> out = p.render(1024 + c.n);
        const Periodic x{out.data() + 1024, c.n};
        std::vector<double> bins;
        for (int k = 1; k <= c.top; ++k) {
            bins.push_back(double(k * c.cycles));
            EXPECT_NEAR(x.amplitude(k * c.cycles), 0.7071 * 0.3 / k, 1e-3 * 0.3 / k) << c.hz << " " << k;
        }
        EXPECT_LT(x.residual(bins, 0.7071 * 0.3), 1e-9) << c.hz;
    }
}

// Partials 8 keeps harmonics 1 to 8 and raises them so that their power is
// the power of the source's partials up to the band limit.
TEST(HarmonicEngineTest, FewerPartialsKeepThePower)
{
    HarmonicPlayer p(48000.0, sawTable());
    p.knobs[Partials] = harmonicDesc().knobs[Partials].toNorm(8.0f);
    p.args.frequency = 40.0f; // 1200 samples a cycle; the band limit is 512
    p.start();
    const std::vector<float> out = p.render(26400);
    const Periodic x{out.data() + 2400, 24000};
    double source = 0.0;
    for (int k = 1; k <= 512; ++k)
        source += (0.3 / k) * (0.3 / k);
    double kept = 0.0;
    std::vector<double> bins;
    for (int k = 1; k <= 8; ++k) {
        const double a = x.amplitude(20.0 * k);
        kept += a * a;
        bins.push_back(20.0 * k);
    }
    EXPECT_NEAR(kept, 0.7071 * 0.7071 * source, 1e-3 * source);
    EXPECT_LT(x.residual(bins, 0.3), 1e-9);
}

// Root above halfway: the partials move to even bins read at half speed, so
// they keep their pitch; a ghost an octave below sits at 0.3 of the
// fundamental at 75 %.
TEST(HarmonicEngineTest, RootAddsAGhostAnOctaveBelow)
{
    const auto play = [](float root) {
        HarmonicPlayer p(48000.0, sawTable());
        p.knobs[Root] = root;
        p.args.frequency = 400.0f;
        p.start();
        return p.render(26400);
    };
    const std::vector<float> plain = play(0.0f), rooted = play(0.75f);
    const Periodic a{plain.data() + 2400, 24000}, b{rooted.data() + 2400, 24000};
    for (int k = 1; k <= 5; ++k)
        EXPECT_NEAR(b.amplitude(200.0 * k), a.amplitude(200.0 * k), 2e-3 * a.amplitude(200.0 * k)) << k;
    const double fundamental = b.amplitude(200.0);
    EXPECT_NEAR(b.amplitude(100.0), 0.3 * fundamental, 3e-3 * fundamental);
    EXPECT_LT(b.amplitude(300.0), 1e-4 * fundamental);
    EXPECT_LT(a.amplitude(100.0), 1e-6 * fundamental);
}

// With Grit at 0 and the moving knobs neutral, each rebuild gives the same
// tables (the output repeats with the note's period of exactly 256
// samples). Grit lets the partials drift: one seed repeats bit for bit,
// another differs.
TEST(HarmonicEngineTest, MotionComesFromGritAndTheSeed)
{
    const auto table = vtl::osc::test::tableOf(
        {vtl::osc::test::sawFrame(), vtl::osc::test::additiveFrame(40, [](int k) { return 0.2 / (k * k); })});
    const auto play = [&](float grit, uint32_t seed, std::vector<float>* right = nullptr) {
        HarmonicPlayer p(48000.0, table);
        p.knobs[Hue] = 0.5f;
        p.knobs[Grit] = grit;
        p.args.frequency = 187.5f; // a phase step of exactly 1/256
        p.start(seed);
        return p.render(6000, right);
    };
    std::vector<float> right;
    const std::vector<float> still = play(0.0f, 1, &right);
    for (size_t i = 256; i + 256 < still.size(); ++i) {
        ASSERT_EQ(still[i], still[i + 256]) << i;
        ASSERT_EQ(right[i], right[i + 256]) << i;
    }
    const std::vector<float> a = play(0.5f, 5), b = play(0.5f, 5), c = play(0.5f, 6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    size_t moved = 0;
    for (size_t i = 256; i + 256 < a.size(); ++i)
        moved += a[i] != a[i + 256] ? 1 : 0;
    EXPECT_GT(moved, 1000u);
}

// Fan spreads the partials across the channels with a constant-power law:
// per harmonic, left plus right power is what it is without Fan.
TEST(HarmonicEngineTest, FanKeepsThePower)
{
    const auto play = [](float fan, std::vector<float>& right) {
        HarmonicPlayer p(48000.0, sawTable());
        p.knobs[Fan] = fan;
        p.args.frequency = 200.0f; // 240 samples a cycle
        p.start(4);
        return p.render(7200, &right);
    };
    std::vector<float> r0, r1;
    const std::vector<float> l0 = play(0.0f, r0), l1 = play(1.0f, r1);
    const int n = 4800;
    double spread = 0.0;
    for (int k = 1; k <= 12; ++k) {
        const double bin = 20.0 * k;
        const auto power = [&](const std::vector<float>& l, const std::vector<float>& r) {
            const double a = Periodic{l.data() + 2400, n}.amplitude(bin),
                         b = Periodic{r.data() + 2400, n}.amplitude(bin);
            return a * a + b * b;
        };
        EXPECT_NEAR(power(l1, r1), power(l0, r0), 0.01 * power(l0, r0)) << k;
        const double a = Periodic{l1.data() + 2400, n}.amplitude(bin), b = Periodic{r1.data() + 2400, n}.amplitude(bin);
        spread = std::max(spread, std::abs(a - b) / (a + b));
    }
    EXPECT_GT(spread, 0.3);
}

// A legato start keeps phases, tables and motion: the output goes on as if
// the note had not been started again.
TEST(HarmonicEngineTest, LegatoKeepsPhasesTablesAndMotion)
{
    const auto table = vtl::osc::test::tableOf({vtl::osc::test::sawFrame(), vtl::osc::test::sawFrame()});
    const auto setup = [&](HarmonicPlayer& p) {
        for (int k : {Grit, Fan, Braid, Shine, Churn, Carve})
            p.knobs[k] = 0.6f;
        p.knobs[Wilt] = 0.3f;
        p.copies = {UnisonCopy{1.0f, 0.5f, 0.3f, 0.1f}, UnisonCopy{1.004f, 0.3f, 0.5f, 0.6f}};
        p.start(9);
    };
    HarmonicPlayer once(48000.0, table), twice(48000.0, table);
    setup(once);
    setup(twice);
    std::vector<float> ra, rb, rest;
    const std::vector<float> a = once.render(9600, &ra);
    std::vector<float> b = twice.render(4800, &rb);
    twice.start(77, true);
    const std::vector<float> tail = twice.render(4800, &rest);
    b.insert(b.end(), tail.begin(), tail.end());
    rb.insert(rb.end(), rest.begin(), rest.end());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ra, rb);
}

// A knob change reaches the sound at the next rebuild and has faded in one
// table period later: 256 samples up to 64 kHz, 512 above.
TEST(HarmonicEngineTest, TablePeriodFollowsTheRate)
{
    for (auto [rate, period] : {std::pair{44100.0, 256}, std::pair{48000.0, 256}, std::pair{96000.0, 512}}) {
        const auto saw = sawTable();
        const float eight = harmonicDesc().knobs[Partials].toNorm(8.0f);
        HarmonicPlayer moved(rate, saw), settled(rate, saw);
        settled.knobs[Partials] = eight;
        moved.start(2);
        settled.start(2);
        const std::vector<float> a = moved.render(64), b = settled.render(64);
        ASSERT_NE(a, b);
        moved.knobs[Partials] = eight;
        const std::vector<float> x = moved.render(4 * period), y = settled.render(4 * period);
        int lastDifferent = -1;
        for (int i = 0; i < 4 * period; ++i)
            if (x[size_t(i)] != y[size_t(i)])
                lastDifferent = 64 + i;
        EXPECT_EQ(lastDifferent, 2 * period - 1) << rate;
    }
}

// Notes (legato and not), knob moves, rebuilds with sinc reads and
// cross-fades, and resets render without an allocation or a lock.
TEST(HarmonicEngineTest, RenderingNeverAllocates)
{
    HarmonicPlayer p(48000.0, vtl::osc::test::tableOf({vtl::osc::test::sawFrame(), vtl::osc::test::sawFrame()}));
    for (int k = 0; k < 16; ++k)
        p.copies.push_back(UnisonCopy{1.0f + 0.002f * float(k), 0.2f, 0.2f, 0.05f * float(k)});
    p.args.frequency = 50.0f;
    std::vector<float> fm(32, 1.1f), l(32), r(32);
    vtl::test::AllocationScope scope;
    p.start();
    for (int block = 0; block < 300; ++block) {
        for (int k = 0; k < 12; ++k)
            p.knobs[k] = 0.5f + 0.5f * std::sin(0.03f * float(block * (k + 1)));
        p.args.fmRatio = block % 2 ? fm.data() : nullptr;
        p.engine->render(p.args, l.data(), r.data(), 32);
        if (block % 90 == 0)
            p.start(uint32_t(block), block % 180 == 0);
    }
    p.engine->reset();
    p.engine->render(p.args, l.data(), r.data(), 32);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}
