#include "FxTestKit.h"
#include "ModDelayKit.h"

#include "common/TestConstants.h"
#include "fx/Tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <numbers>
#include <vector>

namespace vtl::fx::tape_test {
namespace {

using test::SlotParams;

using vtl::test::kRate;

enum Knob { kWow, kSaturate, kHiss, kMix, kTime, kRepeats, kDrive, kAge, kFlutter, kBump, kWidth, kDuck };
enum Type { kStudio, kCassette, kReel, kPorta, kWire };
enum Heads { kSingle, kDual, kTriple, kQuad, kSpread, kSwell, kPing, kCascade };

float tapeNorm(int knob, float plain)
{
    return TapeDesc().knobs[size_t(knob)].toNorm(plain);
}

// A steady machine: no wow, flutter, hiss or ageing, Repeats 0.
SlotParams steady(int type = kStudio)
{
    SlotParams s = SlotParams::card(int(Kind::Tape), type);
    s.knobs[kWow] = 0.0f;
    s.knobs[kFlutter] = 0.0f;
    s.knobs[kHiss] = 0.0f;
    s.knobs[kAge] = 0.0f;
    s.knobs[kRepeats] = 0.0f;
    return s;
}

// The echo on at `ms` with the given heads.
SlotParams echoCard(int heads, float ms)
{
    SlotParams s = steady();
    s.params.pill1 = true;
    s.params.menu2 = heads;
    s.knobs[kTime] = tapeNorm(kTime, ms);
    return s;
}

// Plays through a fresh Tape in 512-frame host blocks, in place.
// `intoSound`: the instance is told that it takes over a sounding input.
void playTape(const SlotParams& s, std::vector<float>& l, std::vector<float>& r,
              const HostTime& time = test::timeAt(120, 4), bool intoSound = false)
{
    auto fx = makeTape();
    fx->prepare(kRate, 512);
    if (intoSound)
        fx->startIntoSound();
    for (size_t at = 0; at < l.size(); at += 512) {
        const int n = int(std::min<size_t>(512, l.size() - at));
        fx->process(s.params, l.data() + at, r.data() + at, n, time);
    }
}

struct Impulse {
    std::vector<float> l, r;
};

// The response to a unit impulse on the chosen sides.
Impulse playImpulse(const SlotParams& s, double seconds, bool onLeft = true, bool onRight = true,
                    const HostTime& time = test::timeAt(120, 4))
{
    Impulse out{std::vector<float>(size_t(seconds * kRate), 0.0f), {}};
    out.r = out.l;
    out.l[0] = onLeft ? 1.0f : 0.0f;
    out.r[0] = onRight ? 1.0f : 0.0f;
    playTape(s, out.l, out.r, time);
    return out;
}

// Index of the largest magnitude in [from, to).
size_t peakIn(const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::abs(x[i]) > std::abs(x[best]))
            best = i;
    return best;
}

float levelIn(const std::vector<float>& x, size_t from, size_t to)
{
    return std::abs(x[peakIn(x, from, to)]);
}

TEST(TapeTest, LinesTakeTheirLengthsAtTheRate)
{
    struct Case {
        double rate;
        size_t samples; // wow + echo + short, per channel
    };
    for (const Case c : {Case{48000.0, 2048 + 1048576 + 512}, Case{96000.0, 4096 + 2097152 + 1024}}) {
        const size_t got = test::prepareBytes(*makeTape(), c.rate);
        const size_t lines = 2 * c.samples * sizeof(float);
        EXPECT_GE(got, lines) << c.rate;
        EXPECT_LT(got, lines + 16384) << c.rate;
    }
}

// An 8 s echo with Quad heads: the first two land at 8 s and 16 s, the
// third and fourth lie beyond the 1048576-sample line and read at its end.
TEST(TapeTest, LongestEchoFitsTwiceAndLaterHeadsReadAtTheLineEnd)
{
    SlotParams s = echoCard(kQuad, 8000.0f);
    const Impulse out = playImpulse(s, 22.2);
    const size_t direct = peakIn(out.l, 0, 100);
    const size_t wants[] = {384000 - 1, 768000 - 1, 1048576 - 4};
    for (size_t want : wants) {
        const size_t at = peakIn(out.l, direct + want - 2000, direct + want + 2000);
        EXPECT_NEAR(double(at), double(direct + want), 0.5) << want;
        EXPECT_GT(std::abs(out.l[at]), 0.05f) << want;
    }
    EXPECT_LT(levelIn(out.l, direct + 1048576 + 4800, out.l.size()), 1e-4f) << "a head read past the line end";
}

TEST(TapeTest, MixIsALinearBlendOfInputAndTape)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 24064, 0.3f);
    for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(type);
        SlotParams s = SlotParams::card(int(Kind::Tape), type);
        s.params.pill1 = true;
        s.params.menu2 = kDual;
        std::vector<float> dryL = inL, dryR = inR;
        s.knobs[kMix] = 0.0f;
        playTape(s, dryL, dryR);
        EXPECT_EQ(dryL, inL);
        EXPECT_EQ(dryR, inR);
        std::vector<float> wetL = inL, wetR = inR, halfL = inL, halfR = inR;
        s.knobs[kMix] = 1.0f;
        playTape(s, wetL, wetR);
        s.knobs[kMix] = 0.5f;
        playTape(s, halfL, halfR);
        for (size_t i = 0; i < inL.size(); ++i) {
            ASSERT_NEAR(wetL[i], 2.0f * halfL[i] - inL[i], 2e-5f) << i;
            ASSERT_NEAR(wetR[i], 2.0f * halfR[i] - inR[i], 2e-5f) << i;
        }
    }
}

// Delay off: "Single" adds nothing; "Dual" adds the tape sound 0.4 and
// 0.8 ms later at a quarter of the head gains, panned by the head pans,
// read between samples by linear interpolation. Computed here from the
// Single output, in double.
TEST(TapeTest, DelayOffTurnsHeadsIntoShortDoubling)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 9600, 0.3f);
    SlotParams s = SlotParams::card(int(Kind::Tape));
    std::vector<float> oneL = inL, oneR = inR;
    playTape(s, oneL, oneR);

    const Impulse single = playImpulse(s, 0.5);
    EXPECT_LT(levelIn(single.l, 2400, single.l.size()), 1e-3f) << "an echo without Delay";

    for (int heads : {kDual, kSpread, kQuad}) {
        SCOPED_TRACE(heads);
        struct Head {
            double ms, pan, gain;
        };
        const std::vector<Head> rows[] = {{},
                                          {{0.4, -0.4, 0.8}, {0.8, 0.4, 0.7}},
                                          {},
                                          {{0.4, -0.6, 0.6}, {0.8, -0.2, 0.55}, {1.2, 0.2, 0.5}, {1.6, 0.6, 0.45}},
                                          {{0.4, -1.0, 0.8}, {0.8, 1.0, 0.8}}};
        SlotParams d = s;
        d.params.menu2 = heads;
        std::vector<float> l = inL, r = inR;
        playTape(d, l, r);
        auto at = [&](double t) {
            const auto j = size_t(t);
            const double f = t - double(j);
            auto mono = [&](size_t k) { return (double(oneL[k]) + double(oneR[k])) / 2.0; };
            return mono(j) + (mono(j + 1) - mono(j)) * f;
        };
        for (size_t n = 100; n < inL.size(); ++n) {
            double addL = 0.0, addR = 0.0;
            for (const Head& h : rows[heads]) {
                const double v = h.gain * 0.25 * at(double(n) - h.ms * 48.0);
                addL += std::sqrt((1.0 - h.pan) / 2.0) * v;
                addR += std::sqrt((1.0 + h.pan) / 2.0) * v;
            }
            ASSERT_NEAR(double(l[n]) - double(oneL[n]), addL, 2e-5) << n;
            ASSERT_NEAR(double(r[n]) - double(oneR[n]), addR, 2e-5) << n;
        }
    }
}

// Where the heads of each row land after an impulse (at a multiple of the
// echo time, one sample early), and how each is panned.
TEST(TapeTest, ImpulseShowsTheHeadsAtTheirTimes)
{
    struct Case {
        int heads;
        std::vector<double> times, pans;
    };
    const Case cases[] = {
        {kSingle, {1}, {0}},
        {kDual, {1, 2}, {-0.4, 0.4}},
        {kTriple, {1, 2, 3}, {-0.5, 0, 0.5}},
        {kQuad, {1, 2, 3, 4}, {-0.6, -0.2, 0.2, 0.6}},
        {kSpread, {1, 1.5}, {-1, 1}},
        {kSwell, {1, 1.33, 1.67, 2}, {-0.3, 0.3, -0.3, 0.3}},
        {kCascade, {0.5, 1, 1.5, 2}, {0.2, -0.2, 0.4, -0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heads);
        const Impulse out = playImpulse(echoCard(c.heads, 100.0f), 0.45);
        const size_t direct = peakIn(out.l, 0, 100);
        for (size_t h = 0; h < c.times.size(); ++h) {
            const double want = double(direct) + 4800.0 * c.times[h] - 1.0;
            const size_t at = peakIn(out.l, size_t(want) - 100, size_t(want) + 100);
            const size_t atR = peakIn(out.r, size_t(want) - 100, size_t(want) + 100);
            const double pan = c.pans[h];
            if (pan < 1.0) {
                EXPECT_NEAR(double(at), want, 0.5) << h;
            }
            if (pan > -1.0) {
                EXPECT_NEAR(double(atR), want, 0.5) << h;
            }
            const double ratio = double(std::abs(out.r[size_t(std::lround(want))]))
                / std::max(1e-9, double(std::abs(out.l[size_t(std::lround(want))])));
            if (pan > -1.0 && pan < 1.0)
                EXPECT_NEAR(ratio, std::sqrt((1.0 + pan) / (1.0 - pan)), 0.02) << h;
            else if (pan <= -1.0)
                EXPECT_LT(std::abs(out.r[at]), 1e-6f) << h;
            else
                EXPECT_LT(std::abs(out.l[atR]), 1e-6f) << h;
        }
    }
}

// Ping: the first head plays only the left line on the left, the second
// only the right line on the right, and each feeds the other side. An
// impulse on the left alone echoes left at E, comes back on the right
// through the crossed loop at 3E (fed at E, read by the second head), and
// never sounds on the right at E or 2E.
TEST(TapeTest, PingAlternatesSidesAndCrossesTheFeedback)
{
    SlotParams s = echoCard(kPing, 100.0f);
    s.knobs[kRepeats] = 0.5f;
    const Impulse out = playImpulse(s, 0.45, true, false);
    const size_t direct = peakIn(out.l, 0, 100);
    auto near = [&](const std::vector<float>& x, double multiple) {
        const size_t want = direct + size_t(4800.0 * multiple) - 1;
        return levelIn(x, want - 200, want + 200);
    };
    EXPECT_GT(near(out.l, 1), 0.2f);
    EXPECT_LT(near(out.r, 1), 1e-4f);
    EXPECT_LT(near(out.r, 2), 1e-4f);
    EXPECT_GT(near(out.r, 3), 0.02f);
    EXPECT_LT(near(out.l, 3), 1e-4f);
}

// A 1 kHz burst around the loop: each echo is the last one times the
// repeats gain 1.1 * Repeats^0.8 and the loop's filters at 1 kHz (one-pole
// low-pass at 0.7 of the tape's cutoff, minus a 90 Hz one-pole, a 10 Hz DC
// blocker), computed here in double. Repeats 0 gives one echo only.
TEST(TapeTest, RepeatsSetTheLoopGain)
{
    const double f0 = 1000.0;
    auto onePole = [&](double hz) {
        const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * hz / kRate);
        return [a](std::complex<double> z) { return a / (1.0 - (1.0 - a) * z); };
    };
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f0 / kRate); // z^-1
    const double fc = 9000.0 * 1.3; // Studio's low-pass, Fresh stock, Age 0
    const auto lp = onePole(0.7 * fc)(z);
    const auto hp = lp * (1.0 - onePole(90.0)(z));
    const double pole = 1.0 - 2.0 * std::numbers::pi * 10.0 / kRate;
    const double loop = std::abs(hp * (1.0 - z) / (1.0 - pole * z));

    for (float repeats : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(repeats);
        SlotParams s = echoCard(kSingle, 100.0f);
        s.knobs[kRepeats] = repeats;
        s.knobs[kSaturate] = 0.0f;
        std::vector<float> l(4 * 4800 + 2400, 0.0f), r(l.size(), 0.0f);
        for (size_t i = 0; i < 1200; ++i)
            l[i] = r[i] = float(0.01 * std::sin(2.0 * std::numbers::pi * f0 * double(i) / kRate));
        playTape(s, l, r);
        double level[4];
        for (int e = 0; e < 4; ++e) {
            const std::vector<float> part(l.begin() + 4800 * e, l.begin() + 4800 * e + 1500);
            level[e] = test::toneLevel(part, f0);
        }
        const double gain = 1.1 * std::pow(double(repeats), 0.8) * loop;
        if (repeats == 0.0f) {
            EXPECT_LT(level[2], 1e-6 * level[1]);
        } else {
            EXPECT_NEAR(level[2] / level[1], gain, 0.01 * gain);
            EXPECT_NEAR(level[3] / level[2], gain, 0.01 * gain);
        }
    }
}

// Repeats at the top: a loop gain above 1 sustains on its own through the
// saturating feedback and stays bounded, with any heads.
TEST(TapeTest, FullRepeatsSingAndStayBounded)
{
    for (int heads : {kSingle, kQuad, kPing, kCascade}) {
        SlotParams s = echoCard(heads, 50.0f);
        s.knobs[kRepeats] = 1.0f;
        std::vector<float> l, r;
        test::noise(l, r, 24000, 0.9f);
        l.resize(48000 * 8, 0.0f);
        r.resize(l.size(), 0.0f);
        playTape(s, l, r);
        float loud = 0.0f;
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_LT(std::abs(l[i]), 3.0f) << heads << " " << i;
            ASSERT_LT(std::abs(r[i]), 3.0f) << heads << " " << i;
            if (i >= l.size() - 48000)
                loud = std::max(loud, std::abs(l[i]) + std::abs(r[i]));
        }
        // Ping's two paths each carry one head of a gain sum of 1.8: its
        // crossed loop stays below unity and dies away.
        if (heads != kPing) {
            EXPECT_GT(loud, 0.05f) << heads << ": the loop died";
        }
    }
}

// The echo time from the Sync notes: the shortest note raised to 10 ms, the
// top "4 bar" scaled by the meter and limited to 8 s.
TEST(TapeTest, SyncedTimeFollowsTheTempo)
{
    struct Case {
        float knob;
        double bpm;
        int numerator;
        double ms;
    };
    const Case cases[] = {
        {0.0f, 120, 4, 10},                                 // 1/256 = 7.8 ms
        {0.0f, 40, 4, 23.4375},                             // 1/256 at 40 BPM
        {0.5f, 120, 4, 1000.0 / 3.0}, {0.61f, 120, 4, 500}, // 1/4
        {1.0f, 120, 3, 6000},                               // 4 bars of 3
        {1.0f, 100, 4, 8000},                               // 9.6 s, limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.knob << " at " << c.bpm << " in " << c.numerator);
        SlotParams s = echoCard(kSingle, 100.0f);
        s.params.pill2 = true;
        s.knobs[kTime] = c.knob;
        const Impulse out = playImpulse(s, c.ms / 1000.0 + 0.05, true, true, test::timeAt(c.bpm, c.numerator));
        const size_t direct = peakIn(out.l, 0, 100);
        const double want = double(direct) + c.ms * 48.0 - 1.0;
        EXPECT_NEAR(double(peakIn(out.l, direct + 200, out.l.size())), want, 0.5);
    }
}

// Output that repeats with the 48-sample period of a 1 kHz input: no wow,
// flutter, drift, dropouts, hiss, echo or ducking moved it.
bool periodic(const SlotParams& s)
{
    test::Stereo in = test::sine(1000.0, 0.4, 48000);
    playTape(s, in.l, in.r);
    for (size_t i = 24000; i + 48 < in.l.size(); ++i)
        if (std::abs(in.l[i] - in.l[i + 48]) > 1e-4f || std::abs(in.r[i] - in.r[i + 48]) > 1e-4f)
            return false;
    return true;
}

TEST(TapeTest, ReelAndUnagedStudioAddNoMotion)
{
    struct Case {
        const char* name;
        int type;
        void (*set)(SlotParams&);
        bool steady;
    };
    const Case cases[] = {
        {"Reel, card", kReel, [](SlotParams&) {}, true},
        {"Reel, every other knob up, Delay", kReel,
         [](SlotParams& s) {
             s.params.pill1 = true;
             s.params.menu2 = kQuad;
             for (int k = kTime; k < kNumKnobs; ++k)
                 s.knobs[size_t(k)] = 0.9f;
         },
         true},
        {"Studio Fresh, Age 0, no wow, flutter or hiss", kStudio,
         [](SlotParams& s) { s.knobs[kWow] = s.knobs[kFlutter] = s.knobs[kHiss] = s.knobs[kAge] = 0.0f; }, true},
        {"Studio Fresh, Age 0, Duck", kStudio,
         [](SlotParams& s) {
             s.knobs[kWow] = s.knobs[kFlutter] = s.knobs[kHiss] = s.knobs[kAge] = 0.0f;
             s.knobs[kDuck] = 1.0f;
         },
         true},
        {"Studio Fresh, aged", kStudio,
         [](SlotParams& s) {
             s.knobs[kWow] = s.knobs[kFlutter] = s.knobs[kHiss] = 0.0f;
             s.knobs[kAge] = 0.5f;
         },
         false},
        {"Studio, card", kStudio, [](SlotParams&) {}, false},
        {"Porta, knobs of the fixed roles down", kPorta, [](SlotParams& s) { s.knobs[kWow] = s.knobs[kHiss] = 0.0f; },
         false},
    };
    for (const Case& c : cases) {
        SlotParams s = SlotParams::card(int(Kind::Tape), c.type);
        c.set(s);
        EXPECT_EQ(periodic(s), c.steady) << c.name;
    }
    // Reel is silent over silence: no hiss.
    SlotParams reel = SlotParams::card(int(Kind::Tape), kReel);
    reel.knobs[kHiss] = 1.0f;
    std::vector<float> l(9600, 0.0f), r(l.size(), 0.0f);
    playTape(reel, l, r);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
}

TEST(TapeTest, ReelPortaAndWireCardsShowTheirOwnControls)
{
    const int tape = int(Kind::Tape);
    EXPECT_EQ(knobDesc(tape, kReel, 0).name, "Sculpt");
    EXPECT_EQ(knobDesc(tape, kReel, 2).name, "Timbre");
    EXPECT_TRUE(knobDesc(tape, kReel, 2).flag);
    EXPECT_EQ(knobDesc(tape, kReel, 3).name, "Mix");
    EXPECT_EQ(knobDesc(tape, kPorta, 0).name, "Wow");
    for (int type : {kReel, kPorta, kWire}) {
        EXPECT_EQ(pillName(tape, type, 0), "") << type;
        EXPECT_EQ(menuName(tape, type, 1), "") << type;
        EXPECT_FALSE(hasBack(tape, type)) << type;
        EXPECT_TRUE(menuOptions(tape, type, 0).empty()) << type;
        EXPECT_EQ(menuOptions(tape, type, 1).size(), 8u) << type;
    }
    EXPECT_EQ(pillName(tape, kCassette, 0), "Delay");
    EXPECT_EQ(menuName(tape, kStudio, 1), "Heads");
    EXPECT_TRUE(hasBack(tape, kStudio));
    EXPECT_EQ(menuOptions(tape, kCassette, 0).back(), "Cold");
}

// The squeeze acts on the input's mid: the same signal in phase and in
// opposite phase gives the squeezed over the unsqueezed output, 1 minus the
// machine's squeeze amount times 0.35 once a loud tone holds the follower up.
TEST(TapeTest, PortaAndCassetteSqueezeLoudPassages)
{
    struct Case {
        int type;
        double gain;
    };
    for (const Case c : {Case{kPorta, 0.65}, Case{kCassette, 0.86}, Case{kStudio, 1.0}}) {
        SlotParams s = SlotParams::card(int(Kind::Tape), c.type);
        s.knobs[kSaturate] = 0.0f;
        s.knobs[kHiss] = 0.0f;
        test::Stereo same = test::sine(1000.0, 0.5, 24000);
        test::Stereo opposite = same;
        for (float& v : opposite.r)
            v = -v;
        playTape(s, same.l, same.r);
        playTape(s, opposite.l, opposite.r);
        for (size_t i = 12000; i < same.l.size(); ++i)
            if (std::abs(opposite.l[i]) > 0.05f) {
                ASSERT_NEAR(same.l[i] / opposite.l[i], c.gain, 1e-3) << c.type << " " << i;
            }
    }
}

// Hiss over a steady input (a constant the high-pass removes, so only hiss
// remains): Porta hisses 2.5 times Studio on the same stock, raised by its
// squeeze as 0.6 + 1.2 * (1 - squeeze gain); the gate shuts it over silence.
TEST(TapeTest, PortaHissesTwoAndAHalfTimesStudio)
{
    auto hiss = [](int type, float input) {
        SlotParams s = SlotParams::card(int(Kind::Tape), type);
        s.params.menu1 = 1; // Ferric, Porta's stock
        s.knobs[kHiss] = 0.5f;
        std::vector<float> l(96000, input), r(l.size(), input);
        playTape(s, l, r);
        double sum = 0.0;
        for (size_t i = 72000; i < l.size(); ++i)
            sum += double(l[i]) * double(l[i]);
        return std::sqrt(sum / 24000.0);
    };
    const double porta = hiss(kPorta, 0.05f), studio = hiss(kStudio, 0.05f);
    const double squeeze = 1.0 - std::min(1.5 * 0.05, 0.35);
    EXPECT_GT(studio, 1e-4);
    EXPECT_NEAR(porta / studio, 2.5 * (0.6 + 1.2 * (1.0 - squeeze)) / 0.6, 0.02);
    EXPECT_EQ(hiss(kStudio, 0.0f), 0.0);
}

// The play delay of a 1 kHz tone through the wow line, one value a cycle,
// from upward zero crossings of the output against the input's.
std::vector<double> delayTrack(const SlotParams& s, double seconds)
{
    test::Stereo in = test::sine(1000.0, 0.1, size_t(seconds * kRate));
    playTape(s, in.l, in.r);
    std::vector<double> track;
    double previous = 0.0;
    for (size_t i = 1; i < in.l.size(); ++i) {
        if (!(in.l[i - 1] < 0.0f && in.l[i] >= 0.0f))
            continue;
        const double at = double(i - 1) + double(in.l[i - 1]) / double(in.l[i - 1] - in.l[i]);
        double d = std::fmod(at, 48.0); // the input crosses at whole periods
        if (!track.empty())
            d += 48.0 * std::round((previous - d) / 48.0);
        track.push_back(d);
        previous = d;
    }
    return track;
}

// Sinusoid amplitude of a track (one value per ms) at f Hz, Hann-windowed.
double trackAmplitude(const std::vector<double>& track, double f)
{
    std::complex<double> acc;
    double wsum = 0.0;
    for (size_t i = 0; i < track.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(track.size()));
        acc += w * track[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * double(i) / 1000.0);
        wsum += w;
    }
    return 2.0 * std::abs(acc) / wsum;
}

// Wire's wow runs at 0.8 Hz with 2.5 times the Studio's depth (same stock,
// same Wow): 0.8 of sr * Wow^2 * 4 * 2.5 * 1.5 / 2000 samples; Studio's at
// 0.5 Hz with a factor 1.
TEST(TapeTest, WireWowsSlowerAndDeeperThanStudio)
{
    SlotParams wire = SlotParams::card(int(Kind::Tape), kWire);
    wire.knobs[kWow] = 0.7f;
    SlotParams studio = SlotParams::card(int(Kind::Tape), kStudio);
    studio.params.menu1 = 3; // Vintage, Wire's stock
    studio.knobs[kWow] = 0.7f;
    studio.knobs[kFlutter] = 0.0f;
    const double depth = kRate * 0.49 * 4.0 * 1.5 / 2000.0;
    const std::vector<double> w = delayTrack(wire, 10.0);
    const std::vector<double> s = delayTrack(studio, 10.0);
    EXPECT_NEAR(trackAmplitude(w, 0.8), 0.8 * 2.5 * depth, 0.1 * 2.5 * depth);
    EXPECT_LT(trackAmplitude(w, 0.5), 0.3 * depth);
    EXPECT_NEAR(trackAmplitude(s, 0.5), 0.8 * depth, 0.1 * depth);
    EXPECT_LT(trackAmplitude(s, 0.8), 0.3 * depth);
}

// The squeeze follows the level: a new Tape that takes over a loud signal
// (as when a program replaces a sounding one, and the engine tells it so) is
// no louder over its first 50 ms than once settled, for every type and
// stock, steady and with its wow, flutter, hiss and age as the card sets
// them.
TEST(TapeTest, AStartIntoALoudSignalIsNoLouderThanItsSteadyState)
{
    // Three settled seconds: Wire's narrow band lets its peaks wander by 2 dB from one 100 ms to the next.
    constexpr size_t kFrames = size_t(4.0 * kRate), kStart = size_t(0.05 * kRate), kSettled = size_t(kRate);
    test::Stereo loud;
    test::noise(loud.l, loud.r, kFrames, 0.5f, 3);
    for (int type = kStudio; type <= kWire; ++type)
        for (int stock = 0; stock < 8; ++stock)
            for (const bool moving : {false, true}) {
                SlotParams s = moving ? SlotParams::card(int(Kind::Tape), type) : steady(type);
                s.params.menu1 = stock;
                test::Stereo out = loud;
                playTape(s, out.l, out.r, test::timeAt(120, 4), true);
                EXPECT_LE(test::stereoPeak(out, 0, kStart), 1.0593f * test::stereoPeak(out, kSettled, kFrames))
                    << "type " << type << " stock " << stock << (moving ? ", as the card sets it" : ", steady");
            }
}

// Every type, stock and heads with the echo on, at several rates, with
// knobs at their ends, NaN or far outside: the output stays finite and bounded.
TEST(TapeTest, AnyRateAndWildKnobsStayBounded)
{
    std::vector<float> inL, inR;
    test::noise(inL, inR, 19200, 0.9f);
    const float wild[] = {0.0f, 1.0f, NAN, 1e9f, -1e9f, INFINITY};
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        for (int round = 0; round < 10; ++round) {
            SlotParams s = SlotParams::card(int(Kind::Tape), round % 6 - 1);
            for (int k = 0; k < kNumKnobs; ++k)
                s.knobs[size_t(k)] = wild[size_t(round + k) % std::size(wild)];
            s.params.type = round % 6 - 1;
            s.params.menu1 = round - 1;
            s.params.menu2 = 9 - round;
            s.params.pill1 = true;
            s.params.pill2 = round & 1;
            HostTime t = test::timeAt(round == 3 ? 0.0 : 120.0, round == 4 ? 0 : 4);
            EXPECT_LT(test::peakOver(*makeTape(), s.params, t, rate, inL, inR), 8.0f) << rate << " " << round;
        }
    }
}

} // namespace
} // namespace vtl::fx::tape_test
