/*
 * Exercises the oscillator stage around an engine: blend slots, output cleaning, sub oscillator,
 * level and pan, unison changes, meter and second warp. OscRig stands in for the voice: a test
 * edits its frame, starts a note and renders, and the oscillator turns the frame and blend sources
 * into engine arguments and then processes what the engine returns. Scripted engines record their
 * inputs or give known outputs, so results can be compared with closed formulas. Oscillator state
 * carries over between render calls on the same rig, and several tests rely on that to look at
 * glides, phases and feedback.
 */
#include "osc/Oscillator.h"
#include "TestEngines.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "osc/ShaperPill.h"
#include "osc/Unison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using vtl::osc::BlendInputs;
using vtl::osc::FrameParams;
using vtl::osc::Oscillator;
using vtl::osc::test::ScriptEngine;
using vtl::osc::test::SineEngine;

namespace {

using vtl::test::kNaN;
using vtl::test::kRate;
constexpr float kInf = std::numeric_limits<float>::infinity();
using vtl::test::kTwoPi;

using Sources = std::array<std::vector<float>, 4>;

struct Rendered {
    std::vector<float> l, r, sub, mono;
};

// The test's own small engine host: prepares, starts a note and renders n
// samples in chunks of 32, each blend slot reading its full-length source.
struct OscRig {
    Oscillator osc;
    FrameParams frame;

    // The frame is filled with level 1 and this tuning so that an engine's output reaches left and
    // right unscaled and a cycle is a whole number of samples.
    OscRig()
    {
        osc.prepare(kRate);
        frame.level = 1.0f;
        frame.tuning = 480.0f; // pitch 69 plays 480 Hz: 100 samples a cycle
    }

    // Starts without legato, which clears the feedback, sub phase and gain state. The frame is
    // read at this moment, so a test sets unison and level beforehand.
    void start(vtl::osc::Engine* e, uint32_t seed = 1) { osc.noteOn(e, frame, seed, false, nullptr, nullptr); }

    // Each call reads the sources from their first sample again while the oscillator keeps its
    // state. A source that is not empty needs at least n samples; an empty one becomes a null
    // pointer, meaning no signal.
    Rendered render(vtl::osc::Engine* e, int n, const Sources& src = {})
    {
        Rendered out{std::vector<float>(size_t(n)), std::vector<float>(size_t(n)), std::vector<float>(size_t(n)),
                     std::vector<float>(size_t(n))};
        for (int at = 0; at < n; at += Oscillator::kChunk) {
            BlendInputs in;
            for (int s = 0; s < 4; ++s)
                in.source[s] = src[size_t(s)].empty() ? nullptr : src[size_t(s)].data() + at;
            // The whole remainder is passed as the count; the oscillator itself stops after one
            // chunk, which is why the loop advances by kChunk.
            osc.render(e, frame, in, nullptr, nullptr, out.l.data() + at, out.r.data() + at, out.sub.data() + at,
                       out.mono.data() + at, n - at);
        }
        return out;
    }

    void slot(int s, int mode, float amount, int source = 0)
    {
        frame.blendMode[s] = mode;
        frame.blendAmount[s] = amount;
        frame.blendSource[s] = source;
    }
};

std::vector<float> constant(int n, float v)
{
    return std::vector<float>(size_t(n), v);
}

std::vector<float> sine(int n, double hz)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = float(std::sin(kTwoPi * hz * i / kRate));
    return x;
}

// The values are the positions in the blend mode parameter's choice list, so the order here must
// follow that list.
enum { Off, Fm, FmExp, FmClamp, Pd, Am, Rm, Warp };
// The position of "Self" in the blend source choices.
constexpr int kSelf = 9;

} // namespace

TEST(OscillatorTest, RendersAtMostOneChunkPerCall)
{
    OscRig rig;
    ScriptEngine e;
    rig.start(&e);
    // The fill value -7 shows writes beyond the chunk: of the 40 samples asked for, the last 8
    // must stay as they were.
    std::vector<float> l(40, -7.0f), r(40, -7.0f), sub(40, -7.0f), mono(40, -7.0f);
    rig.osc.render(&e, rig.frame, {}, nullptr, nullptr, l.data(), r.data(), sub.data(), mono.data(), 40);
    EXPECT_EQ(e.calls, 1);
    EXPECT_EQ(e.lastCount, 32);
    for (int i = 0; i < 40; ++i) {
        const float expectL = i < 32 ? 1.0f : -7.0f;
        EXPECT_NEAR(l[size_t(i)], expectL, 1e-6) << i;
        EXPECT_NEAR(mono[size_t(i)], expectL, 1e-6) << i;
        EXPECT_EQ(sub[size_t(i)], i < 32 ? 0.0f : -7.0f) << i;
    }
}

TEST(OscillatorTest, WithoutEngineOutputsSilenceAndKeepsState)
{
    OscRig rig;
    rig.frame.sub = 1.0f;
    // Marks two pieces of state with values that a running sub oscillator or a falling meter would
    // change. The sub level is up, so an advance of its phase would show.
    rig.osc.meter = 0.3f;
    rig.osc.subPhase = 0.25;
    const Rendered out = rig.render(nullptr, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(out.l[size_t(i)], 0.0f);
        EXPECT_EQ(out.r[size_t(i)], 0.0f);
        EXPECT_EQ(out.sub[size_t(i)], 0.0f);
        EXPECT_EQ(out.mono[size_t(i)], 0.0f);
    }
    EXPECT_EQ(rig.osc.meter, 0.3f);
    EXPECT_EQ(rig.osc.subPhase, 0.25);
}

// Blend slots feeding the engine's per-sample inputs, against the formulas.
TEST(OscillatorTest, BlendSlotsFeedFrequencyPhaseAndWarpInputs)
{
    struct Slot {
        int mode;
        float amount;
        float x; // constant source value
        int source = 0;
    };
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        float fm, pm, warp;
        bool hasFm, hasPm, hasWarp;
    };
    // The linear FM factor is 1 + 4 a x summed over the slots, and exponential FM multiplies it by
    // 2^(4 a x). For "FM then FM Exp" that is (1 + 4 * 0.25 * 0.5) * 2^(4 * 0.25 * 1) = 1.5 * 2 =
    // 3, though the slots stand in the other order. In the capped case 1 + 4 * 20 = 81 is held at
    // 64, and the exponential floor holds 2^-12 at 1/1024. PD offsets the phase by 0.5 a x cycles,
    // and Warp adds a x.
    const Case cases[] = {
        {"FM through zero", {{Fm, 0.5f, -1.0f}}, -1.0f, 0.0f, 0.0f, true, false, false},
        {"FM Clamp", {{FmClamp, 0.5f, -1.0f}}, 0.0f, 0.0f, 0.0f, true, false, false},
        {"FM Exp x16", {{FmExp, 1.0f, 1.0f}}, 16.0f, 0.0f, 0.0f, true, false, false},
        {"FM Exp capped", {{FmExp, 1.0f, 3.0f}}, 64.0f, 0.0f, 0.0f, true, false, false},
        {"FM Exp floor", {{FmExp, 1.0f, -3.0f}}, 1.0f / 1024.0f, 0.0f, 0.0f, true, false, false},
        {"two FM slots add", {{Fm, 0.25f, 0.5f}, {Fm, 0.25f, 0.5f}}, 2.0f, 0.0f, 0.0f, true, false, false},
        {"FM then FM Exp", {{FmExp, 0.25f, 1.0f}, {Fm, 0.25f, 0.5f}}, 3.0f, 0.0f, 0.0f, true, false, false},
        {"clamp before exp", {{FmClamp, 1.0f, -1.0f}, {FmExp, 0.25f, 1.0f}}, 0.0f, 0.0f, 0.0f, true, false, false},
        {"linear FM capped", {{Fm, 1.0f, 20.0f}}, 64.0f, 0.0f, 0.0f, true, false, false},
        {"PD", {{Pd, 0.5f, 0.4f}}, 1.0f, 0.1f, 0.0f, false, true, false},
        {"Warp", {{Warp, 0.5f, 0.4f}}, 1.0f, 0.0f, 0.2f, false, false, true},
        {"amount above 1 acts as 1", {{Warp, 3.0f, 0.4f}}, 1.0f, 0.0f, 0.4f, false, false, true},
        {"all at once",
         {{Fm, 0.25f, 1.0f}, {Pd, 1.0f, -0.5f}, {Warp, 1.0f, 0.5f}, {FmExp, 0.25f, -1.0f}},
         1.0f,
         -0.25f,
         0.5f,
         true,
         true,
         true},
        {"Self gives no signal to FM", {{Fm, 1.0f, 1.0f, kSelf}}, 1.0f, 0.0f, 0.0f, false, false, false},
        {"Off", {{Off, 1.0f, 1.0f}}, 1.0f, 0.0f, 0.0f, false, false, false},
        {"amount 0", {{Fm, 0.0f, 1.0f}}, 1.0f, 0.0f, 0.0f, false, false, false},
        {"AM and RM leave the inputs alone",
         {{Am, 1.0f, 1.0f}, {Rm, 1.0f, 1.0f}},
         1.0f,
         0.0f,
         0.0f,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OscRig rig;
        ScriptEngine e;
        Sources src;
        for (size_t s = 0; s < c.slots.size(); ++s) {
            rig.slot(int(s), c.slots[s].mode, c.slots[s].amount, c.slots[s].source);
            // The voice passes no signal for Self.
            if (c.slots[s].source != kSelf)
                src[s] = constant(64, c.slots[s].x);
        }
        rig.start(&e);
        rig.render(&e, 64, src);
        // The 64 samples take two chunks, so the inputs are also checked across the border between
        // them.
        EXPECT_EQ(e.calls, 2);
        // Whether an input is present matters apart from its value: "all at once" ends at factor 1
        // and still has an FM input. An input that is absent reads as its neutral value, 1 for
        // frequency and 0 for phase and warp.
        EXPECT_EQ(e.hadFm, c.hasFm);
        EXPECT_EQ(e.hadPm, c.hasPm);
        EXPECT_EQ(e.hadWarp, c.hasWarp);
        for (int i = 0; i < 64; ++i) {
            // The tolerance scales with factors above 1, since float error at 64 is larger than at
            // 1.
            EXPECT_NEAR(e.fm[i], c.fm, 1e-6f * std::max(1.0f, std::abs(c.fm))) << i;
            EXPECT_NEAR(e.pm[i], c.pm, 1e-7f) << i;
            EXPECT_NEAR(e.warp[i], c.warp, 1e-7f) << i;
        }
    }
}

// FM of a sine carrier by a sine modulator, and PD by a sine, against the
// directly integrated phase.
TEST(OscillatorTest, FrequencyAndPhaseModulationOfASineBySine)
{
    constexpr int n = 960;
    const std::vector<float> mod = sine(n, 130.0);
    for (const int mode : {Fm, Pd}) {
        SCOPED_TRACE(mode);
        OscRig rig;
        SineEngine e;
        e.prepare(kRate, 32, 16);
        // At this amount the frequency factor swings between -0.2 and 2.2, so the FM case also
        // runs the phase backwards for a moment.
        const float a = 0.3f;
        rig.slot(0, mode, a);
        rig.start(&e);
        const Rendered out = rig.render(&e, n, {mod});

        const double f = 480.0;
        double phase = 0.0;
        for (int i = 0; i < n; ++i) {
            const double x = mod[size_t(i)];
            // FM is judged by the accumulated phase, PD by a phase that advances steadily with the
            // modulator added on top.
            const double expect =
                mode == Fm ? std::sin(kTwoPi * phase) : std::sin(kTwoPi * (f * i / kRate + 0.5 * a * x));
            ASSERT_NEAR(out.mono[size_t(i)], expect, 2e-4) << i;
            ASSERT_NEAR(out.l[size_t(i)], expect, 2e-4) << i;
            // The phase moves on after the comparison, so the modulator at sample i changes the
            // output from sample i + 1. Advancing first would shift the expected FM wave by one
            // sample.
            phase += (1.0 + 4.0 * a * x) * f / kRate;
        }
    }
}

TEST(OscillatorTest, AmAndRmMultiplyTheOutput)
{
    constexpr int n = 256;
    struct Case {
        int mode;
        float amount;
        bool silentSource;
    };
    // Over a silent source AM at full amount halves and RM silences.
    const Case cases[] = {{Am, 1.0f, true}, {Rm, 1.0f, true}, {Am, 0.6f, false}, {Rm, 0.6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.amount);
        const std::vector<float> mod = c.silentSource ? constant(n, 0.0f) : sine(n, 75.0);
        OscRig rig;
        SineEngine e;
        e.prepare(kRate, 32, 16);
        // The third slot is used so that its source must come from the matching place in the
        // source array; the other slots receive no signal.
        rig.slot(2, c.mode, c.amount);
        rig.start(&e);
        Sources src;
        src[2] = mod;
        const Rendered out = rig.render(&e, n, src);
        for (int i = 0; i < n; ++i) {
            const double carrier = std::sin(kTwoPi * 480.0 * i / kRate);
            const double x = mod[size_t(i)];
            const double a = c.amount;
            // AM maps the source from -1..1 to 0..1 before mixing it with the dry signal, and RM
            // uses it as it is. With amount 0.6 and source -1 AM leaves a gain of 0.4, while RM
            // gives -0.2 and inverts the carrier.
            const double g = c.mode == Am ? a * (0.5 * x + 0.5) + 1.0 - a : a * x + 1.0 - a;
            ASSERT_NEAR(out.mono[size_t(i)], carrier * g, 1e-5) << i;
            ASSERT_NEAR(out.r[size_t(i)], carrier * g, 1e-5) << i;
        }
    }
}

TEST(OscillatorTest, SelfPhaseDistortionFeedsBackThePreviousSample)
{
    OscRig rig;
    ScriptEngine e;
    // Outputs beyond +-2 are limited before they are fed back.
    const float script[] = {0.3f, 5.0f, -0.8f, -9.0f, 1.1f};
    // Both channels get the same value, so mono equals the script and the feedback can be
    // predicted from it.
    for (int k = 0; k < 5; ++k)
        e.scriptL[k] = e.scriptR[k] = script[k];
    e.scriptLength = 5;
    rig.slot(1, Pd, 0.5f, kSelf);
    rig.slot(3, Pd, 0.25f, kSelf); // amounts of Self slots add: s = 0.75
    rig.start(&e);
    rig.render(&e, 64);

    // A sample needs the output of the one before it, so the oscillator cannot hand the engine a
    // whole chunk while a Self slot is active.
    EXPECT_EQ(e.calls, 64); // one engine call per sample
    EXPECT_EQ(e.lastCount, 1);
    EXPECT_TRUE(e.hadPm);
    EXPECT_FALSE(e.hadFm);
    EXPECT_EQ(e.pm[0], 0.0f); // the note start cleared the feedback
    for (int i = 1; i < 64; ++i) {
        // The script repeats after five samples. At i = 32, the first sample of the second chunk,
        // the previous value is script[1] = 5, held at 2, and the offset is 0.5 * 0.75 * 2 = 0.75.
        const float prev = std::clamp(script[(i - 1) % 5], -2.0f, 2.0f);
        EXPECT_NEAR(e.pm[i], 0.5f * 0.75f * prev, 1e-7f) << i; // across the chunk border too
    }
}

// A non-finite engine sample comes out as 0 on left, right and mono.
TEST(OscillatorTest, NonFiniteEngineOutputBecomesZero)
{
    for (const float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        OscRig rig;
        ScriptEngine e;
        // A steady 0.5 surrounds the bad values, so any change at a neighbouring sample or on the
        // other channel would show.
        for (int k = 0; k < 8; ++k)
            e.scriptL[k] = e.scriptR[k] = 0.5f;
        e.scriptL[2] = bad; // left only
        e.scriptR[4] = bad; // right only
        e.scriptL[6] = e.scriptR[6] = bad;
        e.scriptLength = 8;
        rig.frame.sub = 0.5f;
        rig.start(&e);
        const Rendered out = rig.render(&e, 32);
        for (int i = 0; i < 32; ++i) {
            EXPECT_TRUE(std::isfinite(out.l[size_t(i)]) && std::isfinite(out.r[size_t(i)])
                        && std::isfinite(out.mono[size_t(i)]) && std::isfinite(out.sub[size_t(i)]))
                << i;
        }
        EXPECT_EQ(out.l[2], 0.0f);
        EXPECT_NEAR(out.r[2], 0.5f, 1e-6);
        // Each channel is cleaned before mono is taken as their average: (0 + 0.5) / 2 = 0.25.
        // Averaging first would carry the bad value into mono and lose the good channel.
        EXPECT_NEAR(out.mono[2], 0.25f, 1e-6);
        EXPECT_EQ(out.r[4], 0.0f);
        EXPECT_NEAR(out.mono[4], 0.25f, 1e-6);
        EXPECT_EQ(out.l[6], 0.0f);
        EXPECT_EQ(out.r[6], 0.0f);
        EXPECT_EQ(out.mono[6], 0.0f);
        // The meter follows the peak from chunk to chunk, so a non-finite value taken in once
        // would stay there.
        EXPECT_TRUE(std::isfinite(rig.osc.meter));
    }
}

// With self phase distortion, one NaN from the engine must not latch into the
// feedback and silence the rest of the note.
TEST(OscillatorTest, OneNanDoesNotSilenceSelfPhaseDistortion)
{
    OscRig rig;
    SineEngine e;
    e.prepare(kRate, 32, 16);
    e.nanAt = 40; // inside the second chunk
    rig.slot(0, Pd, 0.5f, kSelf);
    rig.start(&e);
    const Rendered out = rig.render(&e, 320);

    EXPECT_EQ(out.mono[40], 0.0f);
    EXPECT_TRUE(std::isfinite(rig.osc.feedback));
    // Sample 40 lies in chunk 1, so the checks begin with the chunk after it. A chunk covers about
    // a third of the 100-sample cycle, which is why the limit sits far below full level.
    for (int chunk = 2; chunk < 10; ++chunk) {
        float peak = 0.0f;
        for (int i = chunk * 32; i < chunk * 32 + 32; ++i) {
            ASSERT_TRUE(std::isfinite(out.l[size_t(i)]));
            peak = std::max(peak, std::abs(out.mono[size_t(i)]));
        }
        EXPECT_GT(peak, 0.2f) << "chunk " << chunk;
    }
}

TEST(OscillatorTest, NoteStartHandsTheFrameToTheEngine)
{
    OscRig rig;
    ScriptEngine e;
    rig.frame.pitch = 61.5f;
    rig.frame.velocity = 0.7f;
    // The frame gives the phase in degrees, and the engine receives cycles: 90 / 360 = 0.25.
    rig.frame.phase = 90.0f;
    rig.frame.rand = 0.2f;
    rig.frame.uniVoices = 5;
    rig.osc.noteOn(&e, rig.frame, 1234u, true, nullptr, nullptr);
    EXPECT_EQ(e.noteOns, 1);
    EXPECT_FLOAT_EQ(e.lastStart.note, 61.5f);
    EXPECT_FLOAT_EQ(e.lastStart.velocity, 0.7f);
    EXPECT_FLOAT_EQ(e.lastStart.phase, 0.25f);
    EXPECT_FLOAT_EQ(e.lastStart.phaseRand, 0.2f);
    EXPECT_EQ(e.lastStart.seed, 1234u);
    EXPECT_EQ(e.lastStart.copyCount, 5);
    EXPECT_TRUE(e.lastStart.legato);
    // The unison copies must be laid out before the engine's noteOn, because the arguments passed
    // with it already carry them.
    EXPECT_EQ(e.noteOnCopyCount, 5);

    rig.osc.noteOff(&e);
    // A release without an engine is accepted, and the count below stays at 1.
    rig.osc.noteOff(nullptr);
    EXPECT_EQ(e.noteOffs, 1);

    // Without an engine the copies are still laid out and the note state cleared.
    Oscillator o;
    o.prepare(kRate);
    // These values differ from the cleared state, so the checks after noteOn can tell a reset from
    // a default.
    o.subPhase = 0.5;
    o.feedback = 1.0f;
    o.gainSet = true;
    FrameParams f;
    f.uniVoices = 3;
    o.noteOn(nullptr, f, 7u, false, nullptr, nullptr);
    EXPECT_EQ(o.copyCount, 3);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.subPhase, 0.0);
    EXPECT_EQ(o.feedback, 0.0f);
    EXPECT_FALSE(o.gainSet);

    // Legato keeps the running state.
    o.subPhase = 0.5;
    o.noteOn(nullptr, f, 8u, true, nullptr, nullptr);
    EXPECT_EQ(o.subPhase, 0.5);
}

TEST(OscillatorTest, ArgumentsFollowTheFrame)
{
    OscRig rig;
    // Twelve semitones above pitch 69 doubles the tuning: 440 becomes 880 Hz.
    rig.frame.pitch = 81.0f;
    rig.frame.tuning = 440.0f;
    rig.frame.low = 0.5f;
    rig.frame.high = 0.0f;
    rig.frame.knobs[17] = 0.9f;
    rig.frame.modes[5] = 3;
    rig.frame.pressure = 0.4f;
    rig.frame.quality = 2;
    const vtl::osc::RenderArgs a = rig.osc.makeArgs(rig.frame, nullptr, nullptr);
    EXPECT_NEAR(a.frequency, 880.0f, 1e-3f);
    EXPECT_EQ(a.sampleRate, kRate);
    EXPECT_FLOAT_EQ(a.lowCut, 16.0f);
    EXPECT_FLOAT_EQ(a.highCut, 1.0f);
    EXPECT_EQ(a.knobs[17], 0.9f);
    EXPECT_EQ(a.modes[5], 3);
    EXPECT_EQ(a.expression, 0.4f);
    EXPECT_EQ(a.quality, 2);
    // makeArgs leaves the per-sample inputs null. A caller wanting modulation has to attach its
    // buffers afterwards.
    EXPECT_EQ(a.fmRatio, nullptr);
    EXPECT_EQ(a.pmOffset, nullptr);
    EXPECT_EQ(a.warpOffset, nullptr);
}

// The PolyBLEP square and saw equal the naive waveforms wherever the phase is
// more than one increment from an edge, and carry no DC.
TEST(OscillatorTest, SubOscillatorShapes)
{
    constexpr int n = 48000;
    struct Case {
        int shape;
        const char* name;
        double (*naive)(double);
        bool corrected;
    };
    // Shape 7 is outside the table and must play a sine. The last field marks the shapes with
    // jumps, whose samples near an edge are smoothed and so differ from the naive formula.
    const Case cases[] = {
        {0, "sine", [](double p) { return std::sin(kTwoPi * p); }, false},
        {1, "triangle", [](double p) { return 4.0 * std::abs(p - 0.5) - 1.0; }, false},
        {2, "square", [](double p) { return p < 0.5 ? 1.0 : -1.0; }, true},
        {3, "saw", [](double p) { return 2.0 * p - 1.0; }, true},
        {7, "unknown plays sine", [](double p) { return std::sin(kTwoPi * p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OscRig rig;
        ScriptEngine e;
        rig.frame.tuning = 1661.0f; // increment 1661 / 2 / 48000 ~ 0.0173 cycles
        rig.frame.sub = 0.8f;
        rig.frame.subOct = 1;
        rig.frame.subShape = c.shape;
        rig.start(&e);
        const Rendered out = rig.render(&e, n);

        // subOct 1 plays an octave below the note, hence the division by 2.
        const double d = 1661.0 / 2.0 / kRate;
        double p = 0.0, sum = 0.0;
        int compared = 0;
        for (int i = 0; i < n; ++i) {
            // Dividing by the sub level gives back the bare waveform.
            const float v = out.sub[size_t(i)] / 0.8f;
            sum += v;
            // The distance to the nearest edge, at phase 0, 1 or 0.5. The saw has no jump at 0.5,
            // but leaving out those samples too lets one test serve both shapes.
            const double edge = std::min({p, 1.0 - p, std::abs(p - 0.5)});
            if (!c.corrected || edge > d + 1e-6) {
                ASSERT_NEAR(v, c.naive(p), 1e-4) << i;
                ++compared;
            }
            p += d;
            if (p >= 1.0)
                p -= 1.0;
        }
        // Guards against a comparison that skips nearly everything. The excluded zones span four
        // increments, about 7 % of the cycle.
        EXPECT_GT(compared, n / 2);
        EXPECT_NEAR(sum / n, 0.0, 2e-3); // no DC
    }
}

TEST(OscillatorTest, SubOscillatorRateDriveAndOctave)
{
    // The sub oscillator needs a non-null engine to run, so one engine serves all the cases.
    ScriptEngine e;
    // The increment is held at 0.45 cycles per sample; subOct 0 acts as 1, 5 as 3.
    struct Case {
        float tuning;
        int oct;
        double step;
    };
    // Tuning 48000 an octave down would be 0.5 cycles per sample and is held at 0.45. With 960 the
    // sub plays 480 Hz one octave down, a step of 0.01, and 120 Hz three octaves down, a step of
    // 0.0025.
    const Case cases[] = {
        {48000.0f, 1, 0.45}, {960.0f, 0, 0.01}, {960.0f, 1, 0.01}, {960.0f, 5, 0.0025}, {960.0f, 3, 0.0025}};
    for (const Case& c : cases) {
        OscRig rig;
        rig.frame.tuning = c.tuning;
        rig.frame.sub = 1.0f;
        rig.frame.subOct = c.oct;
        rig.start(&e);
        rig.render(&e, 32);
        // The phase wraps into one cycle: 32 * 0.45 = 14.4 leaves 0.4.
        EXPECT_NEAR(rig.osc.subPhase, std::fmod(32.0 * c.step, 1.0), 1e-9) << c.tuning << " " << c.oct;
    }

    // Drive: tanh(G v) / tanh(G) with G = 1 + 8 D; sub level 0 leaves the phase.
    OscRig rig;
    // Drive 0.25 gives G = 3. Dividing by tanh(G) keeps the peak at 1, so the level of 0.5 still
    // sets the loudness.
    rig.frame.sub = 0.5f;
    rig.frame.subDrive = 0.25f;
    rig.start(&e);
    const Rendered out = rig.render(&e, 32);
    for (int i = 0; i < 32; ++i) {
        const double v = std::sin(kTwoPi * 240.0 * i / kRate);
        EXPECT_NEAR(out.sub[size_t(i)], 0.5 * std::tanh(3.0 * v) / std::tanh(3.0), 1e-5) << i;
    }
    rig.frame.sub = 0.0f;
    // The phase is kept as it stands, so raising the level again continues the wave from the same
    // point.
    const double held = rig.osc.subPhase;
    const Rendered silent = rig.render(&e, 32);
    EXPECT_EQ(rig.osc.subPhase, held);
    for (float v : silent.sub)
        EXPECT_EQ(v, 0.0f);
}

TEST(OscillatorTest, LevelAndPanGlide)
{
    OscRig rig;
    ScriptEngine e; // constant output 1
    rig.frame.level = 0.5f;
    rig.start(&e);
    // The first chunk after a note start is at the target gain.
    Rendered out = rig.render(&e, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_NEAR(out.l[size_t(i)], 0.5f, 1e-6) << i;
        EXPECT_NEAR(out.r[size_t(i)], 0.5f, 1e-6) << i;
    }
    // A level change glides linearly over 32 samples.
    rig.frame.level = 1.0f;
    out = rig.render(&e, 64);
    for (int i = 0; i < 64; ++i) {
        // The first sample has already moved by 1/32 and the last one of the chunk lands on the
        // target: 0.515625 at i = 0 and 1 at i = 31.
        const double expect = i < 32 ? 0.5 + 0.5 * (i + 1) / 32.0 : 1.0;
        EXPECT_NEAR(out.l[size_t(i)], expect, 1e-6) << i;
    }
    // A change in the middle of a glide starts from where the glide stands.
    rig.frame.level = 0.0f;
    rig.render(&e, 16); // first half of a chunk: glide at 16/32
    rig.frame.level = 1.0f;
    out = rig.render(&e, 1);
    // Sixteen of the 32 steps from 1 to 0 have passed, so the gain stands at 0.5 and the next
    // sample is 0.5 + 0.5 / 32 = 0.515625. Restarting from either end would cause a jump.
    const double from = 1.0 + (0.0 - 1.0) * 16.0 / 32.0;
    EXPECT_NEAR(out.l[0], from + (1.0 - from) / 32.0, 1e-6);

    // Pan and level limits.
    struct Case {
        float level, pan, l, r;
    };
    // The pan law keeps the total power: the centre has gains 1 and 1, a hard side sqrt(2) and 0,
    // and the squares add up to 2 in both cases. A pan of -3 acts as -1, and a negative level acts
    // as 0 instead of inverting the signal.
    const Case cases[] = {{1.0f, -1.0f, std::numbers::sqrt2_v<float>, 0.0f},
                          {1.0f, 1.0f, 0.0f, std::numbers::sqrt2_v<float>},
                          {1.0f, -3.0f, std::numbers::sqrt2_v<float>, 0.0f},
                          {0.8f, 0.0f, 0.8f, 0.8f},
                          {-1.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        OscRig r;
        r.frame.level = c.level;
        r.frame.pan = c.pan;
        r.start(&e);
        const Rendered o = r.render(&e, 32);
        EXPECT_NEAR(o.l[31], c.l, 1e-6) << c.level << " " << c.pan;
        EXPECT_NEAR(o.r[31], c.r, 1e-6) << c.level << " " << c.pan;
        EXPECT_NEAR(o.mono[31], 1.0f, 1e-6); // mono is taken before level and pan
    }
}

// An engine whose output is the sum of its copies' gains: what the unison
// layout hands it, sample by sample.
class GainSumEngine : public vtl::osc::Engine {
public:
    vtl::osc::EngineType type() const override { return vtl::osc::EngineType::Wavetable; }
    void prepare(double, int, int) override {}
    void reset() override {}
    void noteOn(const vtl::osc::NoteStart&, const vtl::osc::RenderArgs&) override {}
    void render(const vtl::osc::RenderArgs& args, float* left, float* right, int count) override
    {
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < args.copyCount; ++c) {
            l += args.copies[c].gainL;
            r += args.copies[c].gainR;
        }
        // The sum is held for the whole call, so any change of gain within a chunk shows up as a
        // step between engine calls.
        std::fill_n(left, count, l);
        std::fill_n(right, count, r);
    }
    float displayPosition() const override { return 0.0f; }
};

// The copy count changed while a note sounds (3 to 1, 1 to 4) moves every
// copy's gains from the old layout to the new one over 5 ms, in steps of
// at most one piece of 8 samples' share; a note started on the new count
// starts on its layout at once.
TEST(OscillatorTest, ACopyCountChangeUnderANoteGlides)
{
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{3, 1}, Case{1, 4}}) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " copies");
        // Computes the settled left gain for a copy count straight from the layout function, with
        // the same detune, width and seed 1 as the rig, so the expectation does not depend on the
        // glide.
        const auto sumOf = [](int voices) {
            FrameParams f;
            f.uniVoices = voices;
            f.uniDetune = 0.5f;
            f.uniWidth = 0.8f;
            vtl::osc::UnisonCopy copies[vtl::osc::kMaxUnison];
            const int n = vtl::osc::unisonLayout(f, 1, copies);
            float sum = 0.0f;
            for (int i = 0; i < n; ++i)
                sum += copies[i].gainL;
            return sum;
        };
        OscRig rig;
        rig.frame.uniDetune = 0.5f;
        rig.frame.uniWidth = 0.8f;
        rig.frame.uniVoices = c.from;
        GainSumEngine e;
        rig.start(&e);
        // The last of 64 samples is read as the level from which the glide must depart.
        const float before = rig.render(&e, 64).l[63];
        EXPECT_FLOAT_EQ(before, sumOf(c.from));
        rig.frame.uniVoices = c.to;
        const Rendered out = rig.render(&e, 480);
        // 5 ms are 240 samples at 48 kHz, so 480 samples hold the glide and an equal stretch after
        // it.
        const int glide = int(kRate * Oscillator::kCountGlideSeconds);
        // Starts with the step from the old note's last sample to the first new one, where an
        // abrupt switch would show up.
        float largest = std::abs(out.l[0] - before);
        for (int i = 1; i < 480; ++i)
            largest = std::max(largest, std::abs(out.l[size_t(i)] - out.l[size_t(i - 1)]));
        const float change = std::abs(sumOf(c.to) - before);
        // With 30 pieces of 8 samples, one step may take at most 1/30 of the change. The factor
        // 1.001 leaves room for float rounding.
        EXPECT_LE(largest, change * 8.0f / float(glide) * 1.001f);
        // Half way through, a good part of the change must have happened; this rules out a glide
        // that waits and then moves late.
        EXPECT_GT(std::abs(out.l[size_t(glide / 2)] - before), 0.3f * change);
        EXPECT_FLOAT_EQ(out.l[size_t(glide)], sumOf(c.to));

        // A new oscillator with the same frame has no earlier layout to depart from, so its very
        // first sample must be on target.
        OscRig fresh;
        fresh.frame = rig.frame;
        fresh.start(&e);
        EXPECT_FLOAT_EQ(fresh.render(&e, 1).l[0], sumOf(c.to));
    }
}

TEST(OscillatorTest, MeterFollowsThePeak)
{
    OscRig rig;
    ScriptEngine e;
    e.constant = 0.8f;
    rig.start(&e);
    rig.render(&e, 32);
    EXPECT_NEAR(rig.osc.meter, 0.4f, 1e-6); // rises by half the distance
    // Silence after a loud chunk isolates the fall: 0.4 * 0.98 = 0.392.
    e.constant = 0.0f;
    rig.render(&e, 32);
    EXPECT_NEAR(rig.osc.meter, 0.4f * 0.98f, 1e-6); // falls by 2 %
}

// Warp 2 through the shaper and its DC blocker, for engines that leave warp 2
// to the oscillator.
TEST(OscillatorTest, Warp2ShapesAndBlocksDc)
{
    constexpr int n = 4800;
    const std::vector<float> x = sine(n, 100.0);
    struct Case {
        int mode;
        float amount;
        int shaperMode; // 0: untouched
    };
    // Warp modes and shaper modes are numbered differently: warp mode 9 uses shaper 5, while 2 and
    // 3 keep their numbers. Mode 0, a negative mode and amount 0 must leave the signal untouched,
    // without even the DC blocker.
    const Case cases[] = {{2, 0.7f, 2}, {9, 0.5f, 5}, {3, 0.4f, 3}, {0, 1.0f, 0}, {4, 0.0f, 0}, {-2, 1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.amount);
        std::vector<float> l = x, r = x;
        // The blocker's last input and output for the two channels. They must outlive the
        // individual calls; clearing them per chunk would break the filter at the borders.
        float dcIn[2] = {0, 0}, dcOut[2] = {0, 0};
        for (int at = 0; at < n; at += 32)
            vtl::osc::applyWarp2(c.mode, c.amount, kRate, dcIn, dcOut, l.data() + at, r.data() + at, 32);
        // The blocker computes y[n] = x[n] - x[n-1] + coef * y[n-1]. Here coef is about 0.99869,
        // which puts the cutoff near 10 Hz, well below the 100 Hz test tone.
        const double coef = 1.0 - 20.0 * std::numbers::pi / kRate;
        double in = 0.0, prev = 0.0, sum = 0.0;
        for (int i = 0; i < n; ++i) {
            double expect = x[size_t(i)];
            if (c.shaperMode != 0) {
                const double y = vtl::osc::shaperPill(c.shaperMode, x[size_t(i)], c.amount);
                // The filter takes the shaped value y, not the original sample, so in must hold
                // the previous shaper output.
                expect = y - in + coef * prev;
                in = y;
                prev = expect;
            }
            ASSERT_NEAR(l[size_t(i)], expect, 1e-4) << i;
            ASSERT_EQ(l[size_t(i)], r[size_t(i)]) << i;
            // The blocker needs time to settle, about 760 samples per factor of e. Averaging
            // starts after 2400 samples and spans five whole cycles of the tone, so the tone
            // itself adds nothing to the mean.
            if (i >= n / 2)
                sum += l[size_t(i)];
        }
        EXPECT_NEAR(sum / (n / 2), 0.0, 0.02); // Rectify's offset is blocked
    }

    // A non-finite sample leaves the blocker's state finite.
    float dcIn[2] = {0, 0}, dcOut[2] = {0, 0};
    // Finite samples follow the bad ones on the left, so a state that had taken in NaN or infinity
    // would spoil the last sample too.
    float l[4] = {0.5f, kNaN, kInf, 0.5f}, r[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    vtl::osc::applyWarp2(4, 0.5f, kRate, dcIn, dcOut, l, r, 4);
    EXPECT_TRUE(std::isfinite(dcIn[0]) && std::isfinite(dcOut[0]));
    EXPECT_TRUE(std::isfinite(l[3]));
}

TEST(OscillatorTest, EnginesThatApplyWarp2ThemselvesAreLeftAlone)
{
    OscRig rig;
    ScriptEngine e;
    e.constant = 0.3f;
    rig.frame.engine = 0; // Wavetable
    // A full second warp is asked for, so the constant 0.3 would change visibly if the oscillator
    // applied it on top of the engine.
    rig.frame.warp2Mode = 5;
    rig.frame.warp2 = 1.0f;
    rig.start(&e);
    const Rendered out = rig.render(&e, 32);
    for (float v : out.mono)
        EXPECT_NEAR(v, 0.3f, 1e-6);
}

TEST(OscillatorTest, RenderNeverAllocates)
{
    OscRig rig;
    SineEngine e;
    e.prepare(kRate, 32, 16);
    // The frame turns on as many paths as possible at once: 16 copies, a driven sub, the second
    // warp and four kinds of blend slot, one of them Self with its sample by sample rendering.
    rig.frame.uniVoices = 16;
    rig.frame.sub = 0.5f;
    rig.frame.subShape = 3;
    rig.frame.subDrive = 0.3f;
    rig.frame.warp2Mode = 3;
    rig.frame.warp2 = 0.5f;
    rig.slot(0, Fm, 0.2f);
    rig.slot(1, FmExp, 0.2f);
    rig.slot(2, Pd, 0.3f, kSelf);
    rig.slot(3, Rm, 0.5f);
    const std::vector<float> mod = sine(32, 200.0);
    std::vector<float> l(32), r(32), sub(32), mono(32);
    BlendInputs in;
    // Slot 2 reads Self, so its source pointer stays null.
    in.source[0] = in.source[1] = in.source[3] = mod.data();
    rig.start(&e);

    // Counting starts here, after the buffers exist. The loop calls the oscillator directly
    // because the rig's own render creates vectors.
    vtl::test::AllocationScope scope;
    for (int k = 0; k < 100; ++k) {
        // The level cycles through 0, 0.3 and 0.6, so a gain glide is running in the measured
        // chunks.
        rig.frame.level = (k % 3) * 0.3f;
        rig.osc.render(&e, rig.frame, in, nullptr, nullptr, l.data(), r.data(), sub.data(), mono.data(), 32);
    }
    // Starting and releasing a note lie inside the counted region too, since they must be as free
    // of allocation as rendering.
    rig.osc.noteOn(&e, rig.frame, 99u, false, nullptr, nullptr);
    rig.osc.noteOff(&e);
    EXPECT_EQ(scope.count(), 0u);
}
