#include "FilterTestUtil.h"

#include "core/Rng.h"

#include <gtest/gtest.h>

using namespace vtl::filter;
using namespace vtl::filter::test;

namespace {

std::vector<float> noise(int n, uint64_t seed, float amp = 0.3f)
{
    vtl::Rng rng(seed);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = amp * rng.bipolar();
    return x;
}

// One call pattern: segments of (length, params) run back to back.
struct Segment {
    int length;
    Params p;
};

// Runs the segments over a copy of x (both channels get x) on a fresh unit,
// each segment split into calls of at most `call` samples.
std::vector<float> run(double rate, const std::vector<Segment>& segs, std::vector<float> x, int call = 64)
{
    FilterUnit unit;
    unit.prepare(rate, 512);
    std::vector<float> r = x;
    size_t pos = 0;
    for (const Segment& s : segs) {
        for (int done = 0; done < s.length;) {
            const int n = std::min(call, s.length - done);
            unit.process(s.p, x.data() + pos, r.data() + pos, n);
            pos += size_t(n);
            done += n;
        }
    }
    x.resize(pos);
    return x;
}

float raisedCosine(int k, int len)
{
    const float pos = std::min(float(k) / float(len), 1.0f);
    return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * pos);
}

// Expects out[from..) to be the raised-cosine blend of `faded` and `sounding`
// over len samples, then `sounding` alone.
void expectCrossfade(const std::vector<float>& out, const std::vector<float>& faded, const std::vector<float>& sounding,
                     size_t from, int len, const std::string& what)
{
    ASSERT_GE(out.size(), from + size_t(len) + 64);
    ASSERT_EQ(sounding.size(), out.size() - from);
    for (size_t i = from; i < out.size(); ++i) {
        const int k = int(i - from);
        const float s = sounding[size_t(k)];
        const float want = k < len ? faded[i] + (s - faded[i]) * raisedCosine(k, len) : s;
        ASSERT_NEAR(out[i], want, 1e-6f) << what << " sample " << i;
    }
}

std::vector<float> tailFrom(const std::vector<float>& x, size_t from)
{
    return {x.begin() + long(from), x.end()};
}

} // namespace

TEST(FilterUnit, UnpreparedUnitDoesNothing)
{
    FilterUnit unit;
    std::vector<float> l(16, 0.5f), r(16, -0.5f);
    unit.reset();
    unit.process(paramsFor("SVF LP", 100.0f), l.data(), r.data(), 16);
    EXPECT_EQ(l, std::vector<float>(16, 0.5f));
    EXPECT_EQ(r, std::vector<float>(16, -0.5f));
    EXPECT_EQ(unit.level(), 0.0f);
    EXPECT_EQ(unit.sampleRate(), 48000.0);
    unit.prepare(44100.0, 0);
    unit.process(paramsFor("SVF LP", 100.0f), l.data(), r.data(), 0);
    EXPECT_EQ(l, std::vector<float>(16, 0.5f));
    EXPECT_EQ(unit.sampleRate(), 44100.0);
}

// After prepare or reset the requested values hold from the first sample.
TEST(FilterUnit, FreshStartHasNoGlide)
{
    const double rate = 48000.0;
    const std::vector<float> x = noise(2048, 1);
    const Params p1000 = paramsFor("SVF LP", 1000.0f, 0.5f);
    const std::vector<float> fresh = run(rate, {{2048, p1000}}, x);

    FilterUnit unit;
    unit.prepare(rate, 512);
    std::vector<float> warm = noise(4096, 2), warmR = warm;
    Params p200 = paramsFor("Ladder LP · 24", 200.0f, 0.9f);
    p200.mix = 0.3f;
    unit.process(p200, warm.data(), warmR.data(), 4093);
    for (int way = 0; way < 2; ++way) {
        if (way == 0)
            unit.reset();
        else
            unit.prepare(rate, 64);
        std::vector<float> l = x, r = x;
        unit.process(p1000, l.data(), r.data(), 2048);
        EXPECT_EQ(l, fresh) << (way == 0 ? "reset" : "prepare");
        unit.process(p200, warm.data(), warmR.data(), 4093);
    }
}

// A type change at a grid point crossfades from the old type (continuing) to
// the new type (started fresh at that point) with a raised cosine of 12 ms.
TEST(FilterUnit, TypeChangeIsRaisedCosineCrossfade)
{
    const struct {
        const char* from;
        const char* to;
    } changes[] = {
        {"SVF LP", "Ladder LP · 24"}, {"Ladder HP · 24", "Multi BP+BP"}, {"None", "SVF HP"}, {"Acid LP", "Gentle BP"}};
    for (double rate : {48000.0, 44100.0}) {
        const int len = rate == 48000.0 ? 576 : 529;
        for (const auto& c : changes) {
            const std::vector<float> x = noise(3000, 3);
            // Only the type changes, so the new slot starts from settled values.
            const Params a = paramsFor(c.from, 900.0f, 0.5f);
            const Params b = paramsFor(c.to, 900.0f, 0.5f);
            Params bAtA = b;
            bAtA.type = a.type;
            // The change arrives at sample 100 and takes effect at grid point 104.
            const std::vector<float> out = run(rate, {{100, a}, {2900, b}}, x);
            const std::vector<float> old = run(rate, {{100, a}, {2900, bAtA}}, x);
            const std::vector<float> fresh = run(rate, {{2896, b}}, tailFrom(x, 104));
            for (size_t i = 0; i < 104; ++i)
                ASSERT_EQ(out[i], old[i]) << i;
            expectCrossfade(out, old, fresh, 104, len, std::string(c.from) + " to " + c.to);
        }
    }
}

// A change during a crossfade waits for the first grid point after it ends.
TEST(FilterUnit, ChangeDuringCrossfadeWaits)
{
    for (double rate : {48000.0, 44100.0}) {
        const int len = rate == 48000.0 ? 576 : 529;
        const size_t second = 104 + size_t((len + 7) / 8 * 8);
        const std::vector<float> x = noise(3000, 4);
        const Params a = paramsFor("SVF LP", 900.0f, 0.3f);
        const Params b = paramsFor("SVF BP", 900.0f, 0.3f);
        const Params c = paramsFor("Two-Pole HP", 900.0f, 0.3f);
        const std::vector<float> out = run(rate, {{100, a}, {100, b}, {2800, c}}, x);
        const std::vector<float> bFresh = run(rate, {{2896, b}}, tailFrom(x, 104));
        const std::vector<float> cFresh = run(rate, {{int(3000 - second), c}}, tailFrom(x, second));
        std::vector<float> bAligned(104, 0.0f);
        bAligned.insert(bAligned.end(), bFresh.begin(), bFresh.end());
        expectCrossfade(out, bAligned, cFresh, second, len, "second change");
    }
}

TEST(FilterUnit, OversamplingChangeCrossfadesOnlyWhenTheDecisionChanges)
{
    const std::vector<float> x = noise(3000, 5);
    Params os1 = paramsFor("SVF LP", 3000.0f, 0.6f);
    Params os2 = os1;
    os2.oversample = 2;

    // 48 kHz: "SVF LP" becomes oversampled at setting 2; a fresh slot fades in.
    {
        const std::vector<float> out = run(48000.0, {{100, os1}, {2900, os2}}, x);
        const std::vector<float> plain = run(48000.0, {{3000, os1}}, x);
        const std::vector<float> fresh = run(48000.0, {{2896, os2}}, tailFrom(x, 104));
        expectCrossfade(out, plain, fresh, 104, 576, "svf at 48k");
        EXPECT_GT(std::abs(fresh.back() - plain.back()), 1e-7f) << "the oversampled slot sounds differently";
    }
    // 96 kHz never oversamples: the setting changes nothing.
    EXPECT_EQ(run(96000.0, {{100, os1}, {2900, os2}}, x), run(96000.0, {{3000, os1}}, x));

    // "Tilt" is never oversampled: switching the setting starts no crossfade,
    // so a type change right after it takes effect at once.
    {
        Params tilt1 = paramsFor("Tilt", 3000.0f, 0.6f);
        Params tilt2 = tilt1;
        tilt2.oversample = 2;
        Params svf = os2;
        const std::vector<float> out = run(48000.0, {{100, tilt1}, {100, tilt2}, {2800, svf}}, x);
        const std::vector<float> tiltOut = run(48000.0, {{3000, tilt2}}, x);
        const std::vector<float> fresh = run(48000.0, {{2800, svf}}, tailFrom(x, 200));
        expectCrossfade(out, tiltOut, fresh, 200, 576, "after tilt");
    }
}

TEST(FilterUnit, NoneTypeAndSoftLimit)
{
    Params p = paramsFor("None", 1000.0f);
    std::vector<float> x = {0.0f, 0.5f, -1.0f, 2.0f, -2.0f, 1.999f, 3.0f, -3.0f, 10.0f, 1e30f, -1e30f};
    const std::vector<float> out = run(48000.0, {{int(x.size()), p}}, x);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], x[i]) << i;
    const float three = 2.0f + 2.0f * tanhApprox(0.5f);
    EXPECT_NEAR(out[6], three, 1e-6f);
    EXPECT_NEAR(three, 2.93, 0.01);
    EXPECT_NEAR(out[7], -three, 1e-6f);
    for (float v : out)
        EXPECT_LE(std::abs(v), 4.0f);
    EXPECT_NEAR(out[9], 4.0f, 1e-6f);
}

TEST(FilterUnit, MixZeroIsTheDryInput)
{
    const std::vector<float> x = noise(2000, 6, 1.5f);
    for (const char* type : {"Acid Scream", "SVF Peak", "Scream BP", "Multi Peak+Peak"}) {
        Params p = paramsFor(type, 400.0f, 1.0f);
        p.drive = 1.0f;
        p.postDrive = 1.0f;
        p.driveType = int(PostDrive::Fold);
        p.mix = 0.0f;
        EXPECT_EQ(run(48000.0, {{2000, p}}, x), x) << type;
    }
}

TEST(FilterUnit, CutoffAndSpreadRanges)
{
    const double rate = 48000.0;
    const std::vector<float> x = noise(1024, 7);
    Params p = paramsFor("SVF LP", 5.0f, 0.5f);
    Params q = p;
    q.cutoffHz = 20.0f;
    EXPECT_EQ(run(rate, {{1024, p}}, x), run(rate, {{1024, q}}, x));
    p.cutoffHz = 50000.0f;
    q.cutoffHz = 20000.0f;
    EXPECT_EQ(run(rate, {{1024, p}}, x), run(rate, {{1024, q}}, x));

    // Spread 1 puts the channels an octave below and above the cutoff.
    const struct {
        float cutoff, left, right;
    } cases[] = {{1000.0f, 500.0f, 2000.0f}, {20000.0f, 10000.0f, 20000.0f}, {30.0f, 20.0f, 60.0f}};
    for (const auto& c : cases) {
        FilterUnit unit;
        unit.prepare(rate, 512);
        Params s = paramsFor("SVF BP", c.cutoff, 0.5f);
        s.spread = 1.0f;
        std::vector<float> l = x, r = x;
        unit.process(s, l.data(), r.data(), 1024);
        const std::vector<float> wantL = run(rate, {{1024, paramsFor("SVF BP", c.left, 0.5f)}}, x);
        const std::vector<float> wantR = run(rate, {{1024, paramsFor("SVF BP", c.right, 0.5f)}}, x);
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(l[i], wantL[i], 1e-5f) << c.cutoff << " left " << i;
            ASSERT_NEAR(r[i], wantR[i], 1e-5f) << c.cutoff << " right " << i;
        }
    }
}

// The 8-sample grid runs across calls: any split of the calls gives the same
// output while values glide.
TEST(FilterUnit, ControlGridContinuesAcrossCalls)
{
    const double rate = 44100.0;
    const std::vector<float> x = noise(2000, 8);
    Params start = paramsFor("Ladder LP · 24", 300.0f, 0.2f);
    Params moved = paramsFor("Ladder LP · 24", 5000.0f, 0.8f);
    moved.drive = 0.6f;
    moved.mix = 0.5f;
    moved.spread = 0.4f;
    moved.postDrive = 0.5f;

    const std::vector<float> whole = run(rate, {{64, start}, {1936, moved}}, x, 2000);
    for (int call : {1, 3, 13, 500}) {
        const std::vector<float> split = run(rate, {{64, start}, {1936, moved}}, x, call);
        EXPECT_EQ(split, whole) << "calls of " << call;
    }
    // The glide really happens: the first samples after the move differ from a fresh start.
    const std::vector<float> fresh = run(rate, {{1936, moved}}, tailFrom(x, 64));
    EXPECT_GT(std::abs(whole[100] - fresh[36]), 1e-4f);
}

// Grid steps whose control points change nothing run as one call of the
// family: for every ladder and pole-mix type, plain and oversampled, with and
// without feedback, through input that blows a state up and a decay into
// silence, calls of whole grid steps give the output of calls of one step
// each. (A call's end flushes the ladder's tiny states too, so calls ending
// between grid points are left out.)
TEST(FilterUnit, SteadyRunsMatchGridStepCalls)
{
    const double rate = 48000.0;
    // Silence after the noise: the states decay through the range the grid flushes.
    std::vector<float> x = noise(2000, 21);
    std::fill(x.begin() + 1200, x.end(), 0.0f);
    std::vector<float> blown = x;
    for (int i = 0; i < 16; ++i)
        blown[size_t(700 + i)] = (i % 2 ? -3e38f : 3e38f);
    int cases = 0;
    for (int t = 1; t < numTypes(); ++t) {
        if (typeDef(t).algo != 1 && typeDef(t).algo != 2)
            continue;
        for (const float res : {0.0f, 0.7f})
            for (const int oversample : {0, 1}) {
                Params p = paramsFor(typeDef(t).name, 900.0f, res);
                p.oversample = oversample;
                p.drive = res;
                p.spread = 0.2f;
                p.mix = res > 0.0f ? 0.7f : 1.0f;
                for (const std::vector<float>* in : {&x, &blown}) {
                    const std::vector<float> stepwise = run(rate, {{2000, p}}, *in, 8);
                    for (const int call : {2000, 72, 40})
                        EXPECT_EQ(run(rate, {{2000, p}}, *in, call), stepwise)
                            << typeDef(t).name << " res " << res << " oversample " << oversample << " calls of " << call
                            << (in == &blown ? ", blown up" : "");
                    ++cases;
                }
            }
    }
    EXPECT_GT(cases, 80);
}

TEST(FilterUnit, NonFiniteInputEntersAsSilence)
{
    const double rate = 48000.0;
    std::vector<float> x = sine(440.0, rate, 4096, 0.5);
    std::vector<float> zeroed = x;
    x[500] = std::nanf("");
    x[501] = INFINITY;
    x[900] = -INFINITY;
    zeroed[500] = zeroed[501] = zeroed[900] = 0.0f;
    for (const char* type : {"SVF LP", "Ladder LP · 24", "Multi LP+HP", "None"}) {
        const Params p = paramsFor(type, 2000.0f, 0.5f);
        EXPECT_EQ(run(rate, {{4096, p}}, x), run(rate, {{4096, p}}, zeroed)) << type;
    }
}

// Input that overflows a slot's state must not silence the unit for good.
TEST(FilterUnit, RecoversFromOverflowingState)
{
    const double rate = 48000.0;
    const struct {
        const char* type;
        float cutoff;
    } cases[] = {{"SVF LP", 5000.0f}, {"SVF HP · 24", 200.0f}, {"Ladder HP · 24", 200.0f}};
    for (const auto& [type, cutoff] : cases) {
        const Params p = paramsFor(type, cutoff, 0.3f);
        std::vector<float> x = sine(1000.0, rate, 48000, 0.1);
        for (int i = 0; i < 24; ++i)
            x[size_t(100 + i)] = (i % 2 ? -3e38f : 3e38f);
        const std::vector<float> out = run(rate, {{48000, p}}, x);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 4.0f) << type;
        const double want = FilterUnit::magnitudeAt(p, 1000.0f, rate);
        EXPECT_NEAR(toneAmplitude(out, 24000, 1000.0, rate) / 0.1, want, 0.01 * want) << type;
    }
}

// The saturation stages, checked against their shapes on the family's output.
TEST(FilterUnit, PostDriveShapes)
{
    const double rate = 48000.0;
    const std::vector<float> x = noise(1024, 9, 0.8f);
    const Params clean = paramsFor("SVF BP", 1500.0f, 0.4f);
    const std::vector<float> y = run(rate, {{1024, clean}}, x);
    for (float a : {0.05f, 0.4f, 1.0f})
        for (int shape = 0; shape <= 6; ++shape) {
            Params p = clean;
            p.postDrive = a;
            p.driveType = shape;
            const std::vector<float> out = run(rate, {{1024, p}}, x);
            const float g = std::pow(10.0f, 24.0f * a / 20.0f);
            const float wet = std::min(10.0f * a, 1.0f);
            const float steps = std::exp2(15.0f - 13.0f * a);
            const float hold = 1.0f + 31.0f * a * a;
            float held = 0.0f, count = 0.0f;
            for (size_t i = 0; i < y.size(); ++i) {
                const float v = y[i], c = g * v;
                float s = v;
                switch (shape) {
                case 0: s = (tanhApprox(0.7f * c + a / 4) - tanhApprox(a / 4)) / 0.7f; break;
                case 1: s = c > 0 ? 1.2f * tanhApprox(1.6f * c) : -0.6f * tanhApprox(-2.5f * c); break;
                case 2: s = std::sin(c * std::numbers::pi_v<float> / 2); break;
                case 3: s = std::clamp(c, -1.0f, 1.0f); break;
                case 4:
                    if (++count >= hold) {
                        count -= hold;
                        held = std::round(steps * v) / steps;
                    }
                    s = held;
                    break;
                case 5: {
                    const float u = 2 * c + 0.2f * a;
                    s = (u > 0 ? 1 - std::exp(-u) : -0.8f * (1 - std::exp(u))) - (1 - std::exp(-0.2f * a));
                    break;
                }
                default: break;
                }
                ASSERT_NEAR(out[i], v + (s - v) * wet, 1e-5f) << "shape " << shape << " amount " << a << " at " << i;
            }
        }
}

TEST(FilterUnit, PreSaturationBeforeTheFamily)
{
    const double rate = 48000.0;
    const std::vector<float> x = noise(1024, 10, 0.8f);
    for (float d : {0.00005f, 0.05f, 0.5f, 1.0f}) {
        // "SVF LP" ignores drive in its family; the frame saturates its input.
        Params driven = paramsFor("SVF LP", 2500.0f, 0.3f);
        driven.drive = d;
        const float g = std::pow(10.0f, 24.0f * d / 20.0f);
        const float wet = d > 1e-4f ? std::min(10.0f * d, 1.0f) : 0.0f;
        std::vector<float> pre = x;
        for (float& v : pre)
            v = v + (tanhApprox(g * v) - v) * wet;
        const std::vector<float> want = run(rate, {{1024, paramsFor("SVF LP", 2500.0f, 0.3f)}}, pre);
        const std::vector<float> got = run(rate, {{1024, driven}}, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 1e-6f) << d << " " << i;
    }
}

TEST(FilterUnit, LevelFollowsThePeak)
{
    FilterUnit unit;
    unit.prepare(48000.0, 512);
    std::vector<float> l = sine(1000.0, 48000.0, 4800, 0.5), r(l.size(), 0.0f);
    const Params p = paramsFor("None", 1000.0f);
    unit.process(p, l.data(), r.data(), int(l.size()));
    EXPECT_NEAR(unit.level(), 0.5f, 0.01f);
    std::vector<float> quiet(2400, 0.0f), quietR = quiet;
    unit.process(p, quiet.data(), quietR.data(), 2400); // 50 ms, five time constants
    EXPECT_LT(unit.level(), 0.5f * 0.01f);
    EXPECT_GT(unit.level(), 0.0f);
}

TEST(FilterUnit, DisplayResponseRules)
{
    const double rate = 48000.0;
    for (const char* type : {"None", "Bode Shifter", "Ring Mod", "Ring Mod X2"})
        for (float hz : {0.0f, 100.0f, 5000.0f, 23000.0f})
            EXPECT_EQ(FilterUnit::magnitudeAt(paramsFor(type, 300.0f), hz, rate), 1.0f) << type;

    Params crush = paramsFor("Bit-Crush", 20000.0f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(crush, 22000.0f, rate), 1.0f, 1e-6f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(crush, 22100.0f, rate), 0.3f, 1e-6f);
    crush.mix = 0.5f;
    EXPECT_NEAR(FilterUnit::magnitudeAt(crush, 22100.0f, rate), 0.65f, 1e-6f);
    crush.cutoffHz = 10.0f; // rate 22 Hz: edge at 20 Hz
    EXPECT_NEAR(FilterUnit::magnitudeAt(crush, 19.0f, rate), 1.0f, 1e-6f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(crush, 21.0f, rate), 0.65f, 1e-6f);

    Params hold = paramsFor("Samp-Hold", 1000.0f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(hold, 0.0f, rate), 1.0f, 1e-6f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(hold, 500.0f, rate), 2.0 / std::numbers::pi, 1e-5f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(hold, 1000.0f, rate), 0.0f, 1e-6f);
    hold.type = findType("Samp-Hold −");
    EXPECT_NEAR(FilterUnit::magnitudeAt(hold, 0.0f, rate), 0.0f, 1e-6f);
    EXPECT_NEAR(FilterUnit::magnitudeAt(hold, 1000.0f, rate), 1.0f, 1e-6f);

    // Grain mask and radio show a band pass at the (radio: clamped) cutoff.
    for (float hz : {100.0f, 1000.0f, 8000.0f}) {
        Params bandPass = paramsFor("SVF BP", 1000.0f, 0.2f);
        Params grain = paramsFor("Grain Mask", 1000.0f, 0.2f);
        grain.mix = 0.5f;
        const float u = FilterUnit::magnitudeAt(bandPass, hz, rate);
        EXPECT_NEAR(FilterUnit::magnitudeAt(grain, hz, rate), std::abs(0.5f * u + 0.5f), 1e-6f);
        Params radio = paramsFor("Radio", 15000.0f, 0.2f);
        bandPass.cutoffHz = 8000.0f;
        EXPECT_NEAR(FilterUnit::magnitudeAt(radio, hz, rate), FilterUnit::magnitudeAt(bandPass, hz, rate), 1e-6f);
    }

    // The response includes the mix for the other types, and ignores the post drive.
    Params lp = paramsFor("SVF LP", 1000.0f, 0.0f);
    lp.mix = 0.5f;
    const double w = std::abs(sNorm(4000.0, 1000.0, rate));
    const cplx s(0.0, w);
    const double want = std::abs(0.5 / (s * s + 1.41421356 * s + 1.0) + 0.5);
    EXPECT_NEAR(FilterUnit::magnitudeAt(lp, 4000.0f, rate), want, 1e-4);
    lp.postDrive = 1.0f;
    EXPECT_NEAR(FilterUnit::magnitudeAt(lp, 4000.0f, rate), want, 1e-4);

    EXPECT_EQ(FilterUnit::magnitudeAt(lp, std::nanf(""), rate), 0.0f);
    EXPECT_EQ(FilterUnit::magnitudeAt(lp, 100.0f, 0.0), 0.0f);
}

TEST(FilterUnit, DelayOverrunCounter)
{
    const int before = delayOverruns();
    EXPECT_GE(before, 0);
    noteDelayOverrun();
    noteDelayOverrun();
    EXPECT_EQ(delayOverruns(), before + 2);
}
