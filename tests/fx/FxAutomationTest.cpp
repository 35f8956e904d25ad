// Filters whose coefficients move with the controls stay stable under any
// in-range sequence of control changes: random automation of every control
// of a slot, at host blocks of any length, never drives the output above what
// the settings it visits can give when held.
#include "FxTestKit.h"

#include "common/TestConstants.h"
#include "core/Rng.h"
#include "fx/Equalizer.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vtl::fx::fx_automation_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;

enum Knob { kSlant, kAir, kAmount, kMix, kLowHz, kLow, kBodyHz, kBody, kBiteHz, kBite, kReach, kShape };

// Every control of an Equalizer slot at a random value in the range a host
// can set (type 0..127, menus 0..63: types above 6 act as "Chisel",
// characters above 7 as the eighth); gains at most `maxGainDb` either way
// and Amount at most `maxAmount` percent.
void randomEqualizer(SlotParams& s, Rng& rng, float maxGainDb, float maxAmount)
{
    const KindDesc& d = EqualizerDesc();
    s.params.type = int(rng.below(rng.below(2) == 0 ? 7 : 128));
    s.params.menu1 = int(rng.below(rng.below(2) == 0 ? 8 : 64));
    s.params.menu2 = int(rng.below(rng.below(2) == 0 ? 5 : 64));
    s.params.pill1 = rng.below(4) == 0;
    s.params.on = true;
    for (int k = 0; k < kNumKnobs; ++k)
        s.knobs[size_t(k)] = rng.uniform();
    for (int k : {kSlant, kAir, kLow, kBody, kBite}) {
        const KnobDesc& knob = d.knobs[size_t(k)];
        const float limit = std::min(maxGainDb, knob.max);
        s.knobs[size_t(k)] = knob.toNorm(limit * rng.bipolar());
    }
    s.knobs[kAmount] = d.knobs[kAmount].toNorm(maxAmount * rng.uniform());
}

struct Peaks {
    float moving = 0.0f; // under automation
    float held = 0.0f;   // the same settings, each held for a quarter second from a reset
};

float peakOf(const float* l, const float* r, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        for (float v : {l[i], r[i]})
            peak = std::isfinite(v) ? std::max(peak, std::abs(v)) : std::numeric_limits<float>::infinity();
    return peak;
}

// Plays noise (peak 0.25) through an Equalizer whose settings change at the
// start of every host block; block lengths are random up to `maxBlock`.
// Then plays each visited setting held on its own.
Peaks automate(uint64_t seed, int blocks, int maxBlock, float maxGainDb, float maxAmount,
               const std::vector<float>& extra = {})
{
    Rng rng(seed);
    FxInstanceData data;
    data.extra = extra;
    auto fx = makeEqualizer();
    fx->prepare(kRate, 4096);
    fx->setInstanceData(&data, nullptr);
    std::vector<float> l, r;
    test::noise(l, r, 4096, 0.25f, seed);
    std::vector<SlotParams> visited;
    Peaks peaks;
    HostTime time = test::fixedTime();
    std::vector<float> bl(static_cast<size_t>(maxBlock)), br(static_cast<size_t>(maxBlock));
    SlotParams s = SlotParams::card(int(Kind::Equalizer), 0);
    for (int b = 0; b < blocks; ++b) {
        randomEqualizer(s, rng, maxGainDb, maxAmount);
        if (b % 16 == 0)
            visited.push_back(s);
        const int n = 1 + int(rng.below(uint64_t(maxBlock)));
        const size_t at = rng.below(l.size() - size_t(n));
        std::copy_n(l.begin() + std::ptrdiff_t(at), n, bl.begin());
        std::copy_n(r.begin() + std::ptrdiff_t(at), n, br.begin());
        fx->process(s.params, bl.data(), br.data(), n, time);
        peaks.moving = std::max(peaks.moving, peakOf(bl.data(), br.data(), n));
    }
    for (const SlotParams& held : visited) {
        auto still = makeEqualizer();
        still->prepare(kRate, 4096);
        still->setInstanceData(&data, nullptr);
        std::vector<float> hl, hr;
        test::noise(hl, hr, size_t(kRate / 4), 0.25f, seed + 1);
        still->process(held.params, hl.data(), hr.data(), int(hl.size()), time);
        peaks.held = std::max(peaks.held, peakOf(hl.data() + 2400, hr.data() + 2400, int(hl.size()) - 2400));
    }
    return peaks;
}

// Low and high cut on (moving with Low Hz and Reach), and four user bands:
// a bell of Q 40, a high-pass, a low shelf and a low-pass.
const std::vector<float> kUserBands = {0, 0, 0, 0,   1,   1, 2000, 9, 40,   0, 1, 60, 0,
                                       0, 1, 1, 300, -12, 2, 3,    1, 9000, 0, 0, 2,  1};

// Every type, character and focus with gains of up to 12 dB: held, the
// settings keep noise of peak 0.25 below 1.5, and so must the output while
// the settings jump every block, whatever the block length (one change per
// block of up to 512 frames, of up to 64, of up to 7). Direct-form sections
// reached 2.6 to 7.9 here.
TEST(FxAutomationTest, EqualizerStaysBoundedUnderRandomAutomation)
{
    test::warmTables();
    for (const int maxBlock : {512, 64, 7}) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "max block " << maxBlock << ", seed " << seed);
            const Peaks p = automate(seed, 3000, maxBlock, 12.0f, 100.0f, kUserBands);
            EXPECT_LT(p.held, 1.5f);
            EXPECT_LT(p.moving, 1.5f);
        }
    }
}

// The section's response to held coefficients is the textbook biquad's, for
// every shape, and it passes through an impulse response computed by the
// difference equation itself.
TEST(FxAutomationTest, SectionMatchesTheDifferenceEquation)
{
    using b::BQ;
    Rng rng(5);
    for (int shape = 0; shape <= int(BQ::OnePoleAllPass); ++shape) {
        for (int trial = 0; trial < 20; ++trial) {
            const double f = 20.0 * std::pow(1000.0, rng.uniform());
            const double q = 0.1 + 20.0 * rng.uniform();
            const double gain = 48.0 * rng.bipolar();
            const b::Coefs c = b::design(BQ(shape), f, q, gain, kRate);
            b::BiquadD section;
            section.set(c);
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            double worst = 0.0, scale = 0.0;
            for (int i = 0; i < 4000; ++i) {
                const double x = i == 0 ? 1.0 : (i % 97 == 0 ? rng.bipolar() : 0.0);
                const double want = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = want;
                const double got = section.process(x);
                worst = std::max(worst, std::abs(got - want));
                scale = std::max(scale, std::abs(want));
            }
            EXPECT_LT(worst, 1e-9 * std::max(scale, 1.0)) << "shape " << shape << " f " << f << " q " << q;
        }
    }
    // A pole on or outside the unit circle is refused: the section passes its input.
    b::BiquadD unstable;
    unstable.set({1.0, 0.0, 0.0, -2.0, 1.0});
    EXPECT_EQ(unstable.process(0.5), 0.5);
    unstable.set({1.0, 0.0, 0.0, 0.0, 1.5});
    EXPECT_EQ(unstable.process(0.25), 0.25);
}

// Jumping every few samples between random stable designs (bells, shelves
// and notches, 20 Hz to 20 kHz, Q up to 100, gains of 30 dB either way)
// keeps the section's output within the largest gain any one of them has:
// the direct form I under the same jumps overflows.
TEST(FxAutomationTest, SectionStaysBoundedUnderJumpingCoefficients)
{
    using b::BQ;
    Rng rng(9);
    b::BiquadD section;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double peak = 0.0, directPeak = 0.0, heldPeak = 0.0;
    for (int jump = 0; jump < 20000; ++jump) {
        const BQ shape = BQ(rng.below(7) == 0 ? int(BQ::Notch) : int(BQ::Bell) + int(rng.below(3)));
        const double f = 20.0 * std::pow(1000.0, rng.uniform());
        const double q = 0.3 + 100.0 * rng.uniform() * rng.uniform();
        const double gain = 30.0 * rng.bipolar();
        const b::Coefs c = b::design(shape, f, q, gain, kRate);
        section.set(c);
        // The largest gain of this design at any frequency, held.
        for (int k = 0; k <= 64; ++k) {
            const std::complex<double> z = std::polar(1.0, -std::numbers::pi * double(k) / 64.0);
            const std::complex<double> h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
            heldPeak = std::max(heldPeak, std::abs(h));
        }
        const int n = 1 + int(rng.below(32));
        for (int i = 0; i < n; ++i) {
            const double x = 0.25 * rng.bipolar();
            peak = std::max(peak, std::abs(section.process(x)));
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = std::isfinite(y) ? y : 0.0;
            directPeak = std::max(directPeak, std::abs(y1));
        }
    }
    // No more than the largest gain of any one design applied to the input's peak.
    EXPECT_LT(peak, 0.25 * heldPeak) << "direct form " << directPeak;
    EXPECT_GT(directPeak, 1e6 * peak); // the jumps are hard enough to break the direct form
}

} // namespace
} // namespace vtl::fx::fx_automation_test
