/*
 * Plays sines and noise through new equalizers and judges the result in two ways. Gains are read
 * from one DFT bin of output and input and compared with textbook filter formulas, and settings
 * that must do nothing are compared with the input sample by sample. eqCard and eqNorm build the
 * settings, and renderEq runs them in blocks and checks that processing does not allocate. Cuts
 * and user bands are not knobs: they arrive as a list of extra values, which has to be handed over
 * before the first block.
 */
#include "FxTestKit.h"

#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "fx/Equalizer.h"
#include "fx/FxInstanceData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace vtl::fx::equalizer_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;
// 500 is 15 * 32 + 20, so blocks start at changing places in the grid and the effect has to carry
// its position from one block to the next.
constexpr int kEqBlock = 500; // not a multiple of the 32-sample update grid

enum Type { kSurgical, kBritish, kAmerican, kPassive, kOpen, kDynamic, kChisel };
// The order has to match the descriptor's knobs, since these values index both that list and the
// slot's own knobs.
enum Knob { kSlant, kAir, kAmount, kMix, kLowHz, kLow, kBodyHz, kBody, kBiteHz, kBite, kReach, kShape };
enum Focus { kStereo, kMid, kSide, kLeft, kRight };

float eqNorm(int knob, float plain)
{
    return EqualizerDesc().knobs[size_t(knob)].toNorm(plain);
}

// Reads back the value the effect will see after the trip through the normalised range, so the
// formulas in the tests are fed that and not the number first asked for. It uses the ranges common
// to the kind, not those a type puts in their place.
double eqPlain(const SlotParams& s, int knob)
{
    return EqualizerDesc().knobs[size_t(knob)].toPlain(s.knobs[size_t(knob)]);
}

SlotParams eqCard(int type = kSurgical, int character = 0)
{
    SlotParams s = SlotParams::card(int(Kind::Equalizer), type);
    s.params.type = type;
    s.params.menu1 = character;
    return s;
}

using test::sine;
using test::Stereo;

Stereo eqNoise(size_t frames, uint64_t seed = 3)
{
    Stereo s;
    test::noise(s.l, s.r, frames, 0.5f, seed);
    return s;
}

// The buffers come in by value, so the caller's input stays whole for comparison. Each call starts
// from a new effect with no filter history.
Stereo renderEq(const SlotParams& s, Stereo io, const std::vector<float>* extra = nullptr)
{
    auto fx = makeEqualizer();
    fx->prepare(kRate, 4096);
    // The data lives outside the branch so that it lasts through all the process calls.
    FxInstanceData data;
    if (extra != nullptr) {
        data.extra = *extra;
        fx->setInstanceData(&data, nullptr);
    }
    // Counting starts after setup, so only process is held to making no allocations.
    vtl::test::AllocationScope scope;
    for (size_t at = 0; at < io.l.size(); at += kEqBlock) {
        const int n = int(std::min<size_t>(kEqBlock, io.l.size() - at));
        fx->process(s.params, io.l.data() + at, io.r.data() + at, n, test::fixedTime());
    }
    EXPECT_EQ(scope.count(), 0u);
    return io;
}

// One DFT bin at any frequency over the second half of a signal.
std::complex<double> bin(const std::vector<float>& x, double hz)
{
    // The sum is not scaled by its length, so it is useful only as a ratio of two bins over the
    // same window, as in gainAt. The first half is skipped to leave out the filters' settling.
    std::complex<double> sum;
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        sum += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / kRate);
    return sum;
}

// Steady gain in dB of the left channel at a frequency.
double gainAt(const SlotParams& s, double hz, double peak = 0.25, const std::vector<float>* extra = nullptr)
{
    const Stereo in = sine(hz, peak, 48000);
    const Stereo out = renderEq(s, in, extra);
    return 20.0 * std::log10(std::abs(bin(out.l, hz)) / std::abs(bin(in.l, hz)));
}

// The textbook peaking filter's magnitude in dB at a frequency.
double cookbookBellDb(double f0, double q, double gainDb, double hz)
{
    // A is the square root of the linear gain. At the centre the response is A over 1 / A, which
    // is A squared: for 6 dB A is about 1.4125 and the gain about 1.995.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / kRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double b0 = 1.0 + alpha * A, b1 = -2.0 * std::cos(w0), b2 = 1.0 - alpha * A;
    const double a0 = 1.0 + alpha / A, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha / A;
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    return 20.0 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
}

// The samples are compared with ==, so 0 and -0 count as equal and a NaN is never equal to itself.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(EqualizerTest, DescriptorAndVariants)
{
    const KindDesc& d = EqualizerDesc();
    ASSERT_EQ(d.types.size(), 7u);
    EXPECT_EQ(d.types[5].options[4], "Upward");
    EXPECT_EQ(d.pillNames[0], "Delta");
    EXPECT_TRUE(d.hasBack);
    // The skews put the Hz knobs' centres where the musician expects them.
    EXPECT_NEAR(d.knobs[kLowHz].toPlain(0.5f), 100.0f, 0.1f);
    EXPECT_NEAR(d.knobs[kBodyHz].toPlain(0.5f), 550.0f, 0.5f);
    EXPECT_NEAR(d.knobs[kBiteHz].toPlain(0.5f), 3130.0f, 2.0f);
    EXPECT_NEAR(d.knobs[kReach].toPlain(0.5f), 11000.0f, 5.0f);
    ASSERT_NE(EqualizerVariant(5), nullptr);
    EXPECT_EQ(EqualizerVariant(5)->knobs[kShape]->name, "Pivot");
    EXPECT_EQ(EqualizerVariant(6)->knobs[kShape]->name, "Sting");
    // A null knob in a variant means that the type keeps the common one.
    EXPECT_EQ(EqualizerVariant(0)->knobs[kSlant], nullptr);
    EXPECT_EQ(EqualizerVariant(7), nullptr);
    EXPECT_EQ(EqualizerVariant(-1), nullptr);
}

// A card at its defaults must skip the arithmetic that would round, as the output equals the input
// exactly. Delta gives only what the equalizer changed, which here is nothing.
TEST(EqualizerTest, FlatIsBitExactAndDeltaIsSilent)
{
    const Stereo in = eqNoise(9000);
    for (int type = 0; type < 7; ++type) {
        SlotParams s = eqCard(type);
        EXPECT_TRUE(sameBits(renderEq(s, in).l, in.l)) << type;
        s.params.pill1 = true;
        const Stereo delta = renderEq(s, in);
        for (float v : delta.l)
            ASSERT_EQ(v, 0.0f) << type;
    }
}

TEST(EqualizerTest, BodyBoostMatchesTheCookbookBell)
{
    SlotParams s = eqCard(kSurgical);
    s.knobs[kBody] = eqNorm(kBody, 6.0f);
    const double body = eqPlain(s, kBody);
    const double f0 = eqPlain(s, kBodyHz);
    // "Plain" at the centre of Pinch: Q 1.
    for (double hz : {f0, 0.5 * f0, 1.7 * f0, 5000.0})
        EXPECT_NEAR(gainAt(s, hz), cookbookBellDb(f0, 1.0, body, hz), 0.02) << hz;
    // This bound does not use the formula, so it also catches an error the formula and the filter
    // might share.
    EXPECT_NEAR(gainAt(s, f0), 6.0, 0.02);
}

// For character 0 the bell becomes a notch at -18 dB, that value included; at -17.9 it is still a
// bell of that depth. Character 4 stays a bell even at -30.
TEST(EqualizerTest, ChiselNotchesOnlyFromMinusEighteen)
{
    struct Case {
        int character;
        float bodyDb;
        bool notch;
    };
    const Case cases[] = {{0, -18.0f, true}, {0, -17.9f, false}, {4, -18.0f, false}, {4, -30.0f, false}};
    for (const Case& c : cases) {
        SlotParams s = eqCard(kChisel, c.character);
        s.knobs[kBody] = eqNorm(kBody, c.bodyDb);
        const double g = gainAt(s, eqPlain(s, kBodyHz));
        if (c.notch)
            EXPECT_LT(g, -60.0) << c.character << " " << c.bodyDb;
        else
            EXPECT_NEAR(g, eqPlain(s, kBody), 0.05) << c.character << " " << c.bodyDb;
    }
}

// Body and Bite at their lowest each want notches at one, two and three times their frequency, but
// there is a single third stage for both. Bite gets it, so three times Body is left without a
// notch.
TEST(EqualizerTest, TripleNotchSharesItsThirdStage)
{
    SlotParams s = eqCard(kChisel, 2);
    s.knobs[kBody] = 0.0f;
    s.knobs[kBite] = 0.0f;
    const double body = eqPlain(s, kBodyHz), bite = eqPlain(s, kBiteHz);
    for (double hz : {body, 2.0 * body, bite, 2.0 * bite, 3.0 * bite})
        EXPECT_LT(gainAt(s, hz), -60.0) << hz;
    EXPECT_GT(gainAt(s, 3.0 * body), -12.0);
}

// Left and Right leave the other channel out of the path, so it must be identical. Side goes
// through mid and side and back, where rounding is possible, so a small tolerance is allowed
// there.
TEST(EqualizerTest, FocusLeavesTheOtherPartAlone)
{
    SlotParams s = eqCard(kSurgical);
    s.knobs[kBody] = eqNorm(kBody, 12.0f);
    s.knobs[kSlant] = 0.8f;
    Stereo in = eqNoise(6000);
    s.params.menu2 = kLeft;
    Stereo out = renderEq(s, in);
    EXPECT_TRUE(sameBits(out.r, in.r));
    EXPECT_FALSE(sameBits(out.l, in.l));
    s.params.menu2 = kRight;
    out = renderEq(s, in);
    EXPECT_TRUE(sameBits(out.l, in.l));
    // "Side" keeps the mid: a mono input passes untouched.
    in.r = in.l;
    s.params.menu2 = kSide;
    out = renderEq(s, in);
    for (size_t i = 0; i < in.l.size(); ++i)
        ASSERT_NEAR(out.l[i], in.l[i], 1e-6f) << i;
}

// Amount scales the gain of the bands, so at 0 a boost of 12 dB is gone. The cuts do not follow
// it, and the low cut still works in full.
TEST(EqualizerTest, AmountZeroKeepsTheCuts)
{
    SlotParams s = eqCard(kSurgical);
    s.knobs[kBody] = eqNorm(kBody, 12.0f);
    s.knobs[kAmount] = 0.0f;
    EXPECT_NEAR(gainAt(s, eqPlain(s, kBodyHz)), 0.0, 1e-4);
    // Low cut on: a fourth-order Butterworth high-pass at Low Hz.
    std::vector<float> extra(26, 0.0f);
    extra[4] = 1.0f;
    const double fc = eqPlain(s, kLowHz);
    // One octave below the corner a fourth-order filter gives -10 * log10(1 + 2^8), about -24.1
    // dB.
    const double hz = fc / 2.0;
    const double butterworthDb = -10.0 * std::log10(1.0 + std::pow(fc / hz, 8.0));
    EXPECT_NEAR(gainAt(s, hz, 0.25, &extra), butterworthDb, 0.1);
}

TEST(EqualizerTest, DynamicTurnsABoostIntoACutWhenLoud)
{
    struct Case {
        int character;
        double peak;
        double expectDb;
    };
    // Pivot at its centre: threshold -25 dB, knee 12 dB.
    const Case cases[] = {{0, 0.001, 6.0}, {0, 0.9, -6.0}, {4, 0.9, 0.0}, {4, 0.001, 6.0}};
    for (const Case& c : cases) {
        SlotParams s = eqCard(kDynamic, c.character);
        s.knobs[kBody] = eqNorm(kBody, 6.0f);
        const double f0 = eqPlain(s, kBodyHz);
        EXPECT_NEAR(gainAt(s, f0, c.peak), c.expectDb, 0.1) << c.character << " " << c.peak;
    }
}

TEST(EqualizerTest, ExtraValuesAreReadSafely)
{
    SlotParams s = eqCard(kSurgical);
    const Stereo in = eqNoise(6000);
    // A user band takes five values from index 6: frequency, gain, Q, shape and whether it is on.
    auto userBand = [](float shape, float on) {
        std::vector<float> e(26, 0.0f);
        e[6] = 1000.0f;
        e[7] = 9.0f;
        e[8] = 2.0f;
        e[9] = shape;
        e[10] = on;
        return e;
    };
    // Shapes round and clamp.
    const float shapes[][2] = {{2.6f, 3.0f}, {-1.0f, 0.0f}, {7.0f, 4.0f}};
    // 2.6 rounds to 3, -1 is raised to 0 and 7 is lowered to 4. The second check makes sure the
    // band is heard at all, as two silent bands would also match.
    for (const auto& sh : shapes) {
        const std::vector<float> a = userBand(sh[0], 1.0f), b = userBand(sh[1], 1.0f);
        const Stereo outA = renderEq(s, in, &a);
        EXPECT_TRUE(sameBits(outA.l, renderEq(s, in, &b).l)) << sh[0];
        EXPECT_FALSE(sameBits(outA.l, in.l)) << sh[0];
    }
    // On at exactly 0.5 sounds; just below does not.
    const std::vector<float> half = userBand(0.0f, 0.5f), below = userBand(0.0f, 0.49f);
    EXPECT_FALSE(sameBits(renderEq(s, in, &half).l, in.l));
    EXPECT_TRUE(sameBits(renderEq(s, in, &below).l, in.l));
    // Non-finite values count as 0 and a short list leaves the rest at 0: a
    // NaN Q is the default Q, an infinite frequency the lowest one.
    std::vector<float> bad = userBand(0.0f, 1.0f);
    bad[8] = std::numeric_limits<float>::quiet_NaN();
    bad[6] = std::numeric_limits<float>::infinity();
    // Index 4 switches the low cut, so its NaN must read as off. The list compared against has
    // plain zeros in all four places.
    bad[0] = std::numeric_limits<float>::infinity();
    bad[4] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> plainQ = userBand(0.0f, 1.0f);
    plainQ[8] = 0.0f;
    plainQ[6] = 0.0f;
    EXPECT_TRUE(sameBits(renderEq(s, in, &bad).l, renderEq(s, in, &plainQ).l));
    const std::vector<float> shortList = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(sameBits(renderEq(s, in, &shortList).l, in.l));

    // Null data clears all 26 values.
    auto fx = makeEqualizer();
    fx->prepare(kRate, 4096);
    FxInstanceData data;
    data.extra = userBand(0.0f, 1.0f);
    data.extra[4] = 1.0f;
    // The band and the low cut are both on before the null arrives. Anything left of either would
    // change the output.
    fx->setInstanceData(&data, nullptr);
    fx->setInstanceData(nullptr, nullptr);
    Stereo io = in;
    fx->process(s.params, io.l.data(), io.r.data(), int(io.l.size()), test::fixedTime());
    EXPECT_TRUE(sameBits(io.l, in.l));
}

// The input is ordinary noise; it is the settings that are out of bounds, with a NaN gain for Body
// and a Focus of 99 where the values end at 4. One NaN in a filter's memory would stay there, so
// every output sample is checked.
TEST(EqualizerTest, NonFiniteInputAndKnobsStayContained)
{
    SlotParams s = eqCard(kDynamic, 7);
    s.knobs[kBody] = std::numeric_limits<float>::quiet_NaN();
    s.knobs[kLow] = 1.0f;
    s.params.menu2 = 99;
    const Stereo out = renderEq(s, eqNoise(3000));
    for (size_t i = 0; i < out.l.size(); ++i)
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
}

} // namespace
} // namespace vtl::fx::equalizer_test
