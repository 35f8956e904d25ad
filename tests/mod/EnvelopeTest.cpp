/*
 * Checks the envelope generator against an independent curve formula and hand-counted stage
 * lengths. A test fills an EnvParams, calls prepare and then noteOn, and reads the result through
 * render, which writes samples, or advance, which moves ahead and returns a level. The Envelope
 * carries its stage, level and position from call to call, so the order of calls and the block
 * lengths are part of what a test sets up. Parameters are passed anew to each run, which lets a
 * test change the sustain or release while a note sounds.
 */
#include "mod/Envelope.h"
#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using vtl::mod::Envelope;
using vtl::mod::EnvParams;
using vtl::mod::EnvStage;

namespace {

// Independent form of the stage curve: (1 - e^(-7 c t)) / (1 - e^(-7 c)).
double curve(double t, double c)
{
    // A positive c rises fast at first, a negative c slowly; both run from 0 at t = 0 to 1 at t =
    // 1. Halfway, c = 0.6 gives (1 - e^-2.1) / (1 - e^-4.2), about 0.89, and c = -0.4 about 0.20.
    const double k = 7.0 * c;
    // At c = 0 the quotient is 0 / 0, so near it the straight line it tends to is returned.
    if (std::abs(k) < 1e-4)
        return t;
    return (1.0 - std::exp(-k * t)) / (1.0 - std::exp(-k));
}

EnvParams plain()
{
    EnvParams p;
    p.delayOn = false;
    p.holdOn = false;
    return p;
}

std::vector<float> renderBlock(Envelope& e, const EnvParams& p, int n)
{
    // -1 lies outside the envelope's range of 0 to 1, so a sample that render left unwritten would
    // show up in the comparisons.
    std::vector<float> out(size_t(n), -1.0f);
    e.render(p, out.data(), n);
    return out;
}

} // namespace

TEST(EnvelopeTest, StageLengthsInSamplesFollowTheRate)
{
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        EnvParams p = plain();
        p.delayOn = true;
        p.holdOn = true;
        p.delay = 0.01f;
        p.attack = 0.02f;
        p.hold = 0.005f;
        p.decay = 0.03f;
        p.sustain = 0.5f;
        const int delayLen = int(std::lround(rate * double(p.delay)));
        const int attackLen = int(std::lround(rate * double(p.attack)));
        // The float is widened before the product, and that decides ties: 0.005f is slightly below
        // 0.005, so at 44100 Hz the product is just under 220.5 and the hold lasts 220 samples,
        // not 221.
        const int holdLen = int(std::lround(rate * double(p.hold)));
        const int decayLen = int(std::lround(rate * double(p.decay)));

        Envelope e;
        e.prepare(rate);
        e.noteOn(false);
        const int total = delayLen + attackLen + holdLen + decayLen + 10;
        const std::vector<float> out = renderBlock(e, p, total);

        EXPECT_EQ(out[size_t(delayLen - 1)], 0.0f); // last delay sample
        EXPECT_GT(out[size_t(delayLen)], 0.0f);     // first attack sample
        EXPECT_LT(out[size_t(delayLen + attackLen - 2)], 1.0f);
        EXPECT_EQ(out[size_t(delayLen + attackLen - 1)], 1.0f);           // attack ends on 1
        EXPECT_EQ(out[size_t(delayLen + attackLen + holdLen - 1)], 1.0f); // end of hold
        EXPECT_LT(out[size_t(delayLen + attackLen + holdLen)], 1.0f);     // decay starts
        const size_t decayEnd = size_t(delayLen + attackLen + holdLen + decayLen - 1);
        EXPECT_FLOAT_EQ(out[decayEnd], 0.5f);
        EXPECT_GT(out[decayEnd - 1], 0.5f);
        EXPECT_EQ(e.stage, EnvStage::Sustain);
    }
}

TEST(EnvelopeTest, StagesFollowTheCurveFormula)
{
    struct Case {
        float aCurve, dCurve, rCurve;
    };
    for (const Case c : {Case{0.0f, 0.0f, 0.0f}, Case{0.6f, -0.4f, 1.0f}, Case{-1.0f, 0.8f, -0.3f}}) {
        SCOPED_TRACE(c.aCurve);
        const double rate = 48000.0;
        const int L = 200;
        EnvParams p = plain();
        p.attack = float(L / rate);
        p.decay = float(L / rate);
        p.release = float(L / rate);
        p.sustain = 0.25f;
        p.aCurve = c.aCurve;
        p.dCurve = c.dCurve;
        p.rCurve = c.rCurve;
        Envelope e;
        e.prepare(rate);
        e.noteOn(false);
        const std::vector<float> out = renderBlock(e, p, 2 * L);
        // Sample k - 1 holds the curve at k / L, so a stage's first sample has already moved and
        // its last lands on the end value: decay sample 200 is 0.25 + 0.75 * 0 = 0.25.
        for (int k = 1; k <= L; ++k) {
            const double t = double(k) / L;
            ASSERT_NEAR(out[size_t(k - 1)], curve(t, c.aCurve), 1e-5) << "attack " << k;
            ASSERT_NEAR(out[size_t(L + k - 1)], 0.25 + 0.75 * (1.0 - curve(t, c.dCurve)), 1e-5) << "decay " << k;
        }
        // Let the level settle on the sustain, then release from it.
        e.advance(p, 48000);
        // The release scales down from the level actually reached, so the expected values use it
        // rather than the nominal 0.25.
        const float from = e.level;
        e.noteOff();
        const std::vector<float> rel = renderBlock(e, p, L + 4);
        for (int k = 1; k <= L; ++k)
            ASSERT_NEAR(rel[size_t(k - 1)], from * (1.0 - curve(double(k) / L, c.rCurve)), 1e-5) << "release " << k;
        EXPECT_EQ(rel[size_t(L)], 0.0f);
        EXPECT_FALSE(e.active());
    }
}

// Runs two envelopes in lockstep, one by advance and one by render, with and without looping. The
// attack rounds to 101 samples, not a multiple of 32, so stage changes fall inside blocks as well
// as at their ends.
TEST(EnvelopeTest, AdvanceReachesTheSameLevelsAsRender)
{
    EnvParams p;
    p.delay = 0.0013f;
    p.attack = 0.0021f;
    p.hold = 0.0007f;
    p.decay = 0.004f;
    p.sustain = 0.6f;
    p.release = 0.003f;
    p.aCurve = 0.3f;
    p.dCurve = -0.7f;
    p.rCurve = 0.5f;
    for (bool loop : {false, true}) {
        p.loop = loop;
        Envelope a, r;
        a.prepare(48000.0);
        r.prepare(48000.0);
        a.noteOn(false);
        r.noteOn(false);
        float buf[32];
        for (int block = 0; block < 60; ++block) {
            if (block == 40) {
                a.noteOff();
                r.noteOff();
            }
            if (block == 20)
                p.sustain = 0.2f; // glide while sustaining
            const float la = a.advance(p, 32);
            r.render(p, buf, 32);
            ASSERT_EQ(a.stage, r.stage) << "block " << block;
            ASSERT_NEAR(la, r.level, 2e-5f) << "block " << block;
            ASSERT_NEAR(buf[31], r.level, 1e-6f);
        }
        // p is shared by both passes, so the sustain changed at block 20 must be put back before
        // the looping run.
        p.sustain = 0.6f;
    }
}

TEST(EnvelopeTest, ZeroTimesAndRetriggerFromTheCurrentLevel)
{
    EnvParams p = plain();
    p.attack = 0.0f;
    p.decay = 0.0f;
    p.sustain = 0.4f;
    Envelope e;
    e.prepare(48000.0);
    e.noteOn(false);
    float out[4];
    e.render(p, out, 4);
    EXPECT_EQ(out[0], 1.0f);       // attack of 0 takes one sample
    EXPECT_FLOAT_EQ(out[1], 0.4f); // a decay of 0 drops to the sustain without a sample
    EXPECT_EQ(e.stage, EnvStage::Sustain);

    // Releasing from 0.4 and retriggering: the delay holds 0.4, the attack starts there.
    p.release = 1.0f;
    p.delayOn = true;
    p.delay = 0.001f; // 48 samples
    p.attack = 0.001f;
    e.advance(p, 48000); // settle on the sustain
    e.noteOff();
    e.advance(p, 1);
    const float held = e.level;
    e.noteOn(false);
    EXPECT_EQ(e.stage, EnvStage::Delay);
    std::vector<float> seq = renderBlock(e, p, 96);
    EXPECT_EQ(seq[0], held);
    EXPECT_EQ(seq[47], held);
    // Index 48 is the first attack sample after 48 of delay, one 48th of the way from held to 1:
    // from about 0.4 that is 0.4 + 0.6 / 48 = 0.4125.
    EXPECT_NEAR(seq[48], held + (1.0f - held) / 48.0f, 1e-6f);

    // Legato goes straight to the attack.
    e.noteOff();
    e.advance(p, 10);
    e.noteOn(true);
    EXPECT_EQ(e.stage, EnvStage::Attack);
    // From idle, legato still starts with the delay.
    Envelope idle;
    idle.prepare(48000.0);
    idle.noteOn(true);
    EXPECT_EQ(idle.stage, EnvStage::Delay);
}

// The release starts from the 0.3 reached after 144 of 480 attack samples, not from 1 or the
// sustain, and its whole curve is multiplied by that level.
TEST(EnvelopeTest, ReleaseDuringAttackScalesTheCurve)
{
    EnvParams p = plain();
    p.attack = 0.01f; // 480 samples, linear
    p.release = 0.001f;
    p.rCurve = 0.4f;
    Envelope e;
    e.prepare(48000.0);
    e.noteOn(false);
    e.advance(p, 144); // 0.3 of the attack
    EXPECT_NEAR(e.level, 0.3f, 1e-6f);
    e.noteOff();
    const std::vector<float> rel = renderBlock(e, p, 48);
    for (int k = 1; k <= 48; ++k)
        ASSERT_NEAR(rel[size_t(k - 1)], 0.3 * (1.0 - curve(k / 48.0, 0.4)), 1e-6);
}

TEST(EnvelopeTest, SustainGlideAndActivity)
{
    EnvParams p = plain();
    p.attack = 0.0f;
    p.decay = 0.0f;
    p.sustain = 0.7f;
    Envelope e;
    e.prepare(48000.0);
    e.noteOn(false);
    e.advance(p, 48000);
    EXPECT_NEAR(e.level, 0.7f, 1e-6f);

    // 4 ms time constant: after 192 samples the distance shrinks by e^-1.
    p.sustain = 0.2f;
    e.advance(p, 192);
    EXPECT_NEAR(e.level, 0.2f + 0.5f * std::exp(-1.0f), 1e-4f);

    // Lowering the sustain to 0 keeps it active until the glide is below 1e-5.
    p.sustain = 0.0f;
    e.advance(p, 32);
    EXPECT_TRUE(e.active());
    e.advance(p, 48000);
    EXPECT_FALSE(e.active());

    // Sustain 0: inactive as soon as the decay ends.
    Envelope z;
    z.prepare(48000.0);
    z.noteOn(false);
    p.decay = 0.001f;
    // An attack of 0 still takes one sample and the decay takes 48, so 49 samples end exactly at
    // the sustain, which is still 0 from above.
    z.advance(p, 49);
    EXPECT_EQ(z.stage, EnvStage::Sustain);
    EXPECT_FALSE(z.active());
}

// Wherever holds returns true, a run of 32 samples by advance or render must leave the state bit
// for bit as it was and write a constant level. A false answer is checked only at the last step,
// against holdsAtLast.
TEST(EnvelopeTest, HoldsOnlyWhereARunChangesNothing)
{
    struct Case {
        float sustain;
        bool loop;
        bool holdsAtLast;
    };
    const Case cases[] = {
        {0.7f, false, true}, {0.0f, false, true}, {1.0f, false, true}, {1e-30f, false, false}, {0.5f, true, false}};
    // Bits are compared because == would take 0 and -0 as equal and a NaN as different from
    // itself.
    const auto same = [](const Envelope& a, const Envelope& b) {
        return a.stage == b.stage && std::bit_cast<uint32_t>(a.level) == std::bit_cast<uint32_t>(b.level)
            && std::bit_cast<uint32_t>(a.sustainLevel) == std::bit_cast<uint32_t>(b.sustainLevel)
            && std::bit_cast<uint32_t>(a.startLevel) == std::bit_cast<uint32_t>(b.startLevel)
            && a.position == b.position;
    };
    for (const Case& c : cases) {
        EnvParams p = plain();
        p.decay = 0.01f;
        p.sustain = c.sustain;
        p.loop = c.loop;
        Envelope e;
        e.prepare(48000.0);
        e.noteOn(false);
        bool held = false;
        for (int step = 0; step < 1500; ++step) {
            held = e.holds(p);
            Envelope advanced = e;
            advanced.advance(p, 32);
            Envelope rendered = e;
            std::vector<float> out = renderBlock(rendered, p, 32);
            if (held) {
                ASSERT_TRUE(same(advanced, e)) << c.sustain << " step " << step;
                ASSERT_TRUE(same(rendered, e)) << c.sustain << " step " << step;
                for (float v : out)
                    ASSERT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(e.level));
            }
            // held describes e before this step. When it is true the step changed nothing, so the
            // e kept for the checks below still holds.
            e = advanced;
        }
        EXPECT_EQ(held, c.holdsAtLast) << c.sustain;
        if (!held)
            continue;
        // A legato note, a release and a kill must each take the envelope out of Sustain and end
        // the hold; each is tried on its own copy.
        for (int call = 0; call < 3; ++call) {
            Envelope left = e;
            if (call == 0)
                left.noteOn(true);
            else if (call == 1)
                left.noteOff();
            else
                left.kill();
            EXPECT_FALSE(left.holds(p)) << call;
            EXPECT_NE(left.stage, EnvStage::Sustain) << call;
        }
    }
}

TEST(EnvelopeTest, LoopIsBoundedTo63StageStepsPerCall)
{
    EnvParams p = plain();
    p.attack = 0.0f;
    p.decay = 1.0f / 48000.0f; // one sample
    p.sustain = 0.5f;
    p.loop = true;
    Envelope e;
    e.prepare(48000.0);
    e.noteOn(false);
    const std::vector<float> out = renderBlock(e, p, 512);
    // Step 1 leaves the switched-off delay; each cycle then takes three steps
    // (attack, hold, decay) and two samples. Twenty cycles and the next attack
    // use all 63 steps; the rest of the block holds the level reached.
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(out[size_t(2 * k)], 1.0f) << k;
        ASSERT_EQ(out[size_t(2 * k + 1)], 0.5f) << k;
    }
    // The first step and twenty cycles make 61. The attack that writes sample 40 is step 62 and
    // the switched-off hold is step 63, so the call stops in Decay before another 0.5 is written.
    for (size_t i = 40; i < out.size(); ++i)
        ASSERT_EQ(out[i], 1.0f) << i;
    EXPECT_EQ(e.stage, EnvStage::Decay);

    // With every time 0 each cycle writes only the one-sample attack.
    p.decay = 0.0f;
    e.noteOn(false);
    for (float v : renderBlock(e, p, 512))
        ASSERT_EQ(v, 1.0f);
    EXPECT_NE(e.stage, EnvStage::Sustain);
}

TEST(EnvelopeTest, PrepareEdgeCasesAndEmptyCalls)
{
    // A rate of 0 or below falls back to 48000, and the pole must then have the 192-sample time
    // constant that belongs to that rate.
    for (double bad : {0.0, -1.0}) {
        Envelope e;
        e.prepare(bad);
        EXPECT_EQ(e.sampleRate, 48000.0);
        EXPECT_FLOAT_EQ(e.sustainPole, float(std::exp(-1.0 / 192.0)));
    }
    Envelope e;
    e.prepare(48000.0);
    e.noteOn(false);
    EnvParams p;
    p.sustain = 1.7f;
    EXPECT_EQ(e.advance(p, 0), 0.0f);
    EXPECT_EQ(e.stage, EnvStage::Delay);
    EXPECT_EQ(e.position, 0.0);
    EXPECT_EQ(e.sustainLevel, 1.0f);
}

// One extreme value goes into the times, the curves and the sustain together. 1e30 seconds times
// the rate is more than an integer sample count can hold, and NaN makes ordered comparisons false,
// yet the output must stay finite and within 0 to 1.
TEST(EnvelopeTest, BoundedForHostileParameters)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const float values[] = {0.0f, -5.0f, 1e30f, inf, nan};
    for (float v : values) {
        EnvParams p;
        p.delay = p.attack = p.hold = p.decay = p.release = v;
        p.sustain = v;
        p.aCurve = p.dCurve = p.rCurve = v;
        p.loop = true;
        for (double rate : {8000.0, 48000.0, 192000.0}) {
            Envelope e;
            e.prepare(rate);
            e.noteOn(false);
            float out[64];
            for (int b = 0; b < 8; ++b) {
                e.render(p, out, 64);
                for (float o : out)
                    ASSERT_TRUE(std::isfinite(o) && o >= 0.0f && o <= 1.0f) << v;
                if (b == 4)
                    e.noteOff();
            }
            EXPECT_TRUE(std::isfinite(e.advance(p, 4096)));
        }
    }
}

TEST(EnvelopeTest, RunsWithoutAllocating)
{
    Envelope env[32];
    for (Envelope& e : env) {
        e.prepare(48000.0);
        e.noteOn(false);
    }
    EnvParams p;
    float out[32];
    // Opened after prepare and noteOn, so the count covers just the render and advance calls in
    // the loop.
    vtl::test::AllocationScope scope;
    for (int block = 0; block < 100; ++block) {
        env[0].render(p, out, 32);
        for (int i = 1; i < 32; ++i)
            env[i].advance(p, 32);
    }
    EXPECT_EQ(scope.count(), 0u);
}
