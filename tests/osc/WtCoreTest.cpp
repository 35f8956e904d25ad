#include "osc/WtCore.h"
#include "WtTestTables.h"
#include "common/TestConstants.h"
#include "content/WavetableData.h"
#include "core/BuildBudget.h"
#include "osc/WtBuiltin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using vtl::osc::EngineContent;
using vtl::osc::NoteStart;
using vtl::osc::RenderArgs;
using vtl::osc::UnisonCopy;
using vtl::osc::test::additiveFrame;
using vtl::osc::wt::WtCore;
using vtl::osc::wt::WtSettings;

namespace {

using vtl::test::kRate;

// Frames 0..7: sines of amplitude 0.1 .. 0.8 (peak at phase 0.25).
const std::shared_ptr<vtl::WavetableData>& sineSteps()
{
    static const auto table = [] {
        std::vector<std::vector<float>> frames;
        for (int f = 0; f < 8; ++f)
            frames.push_back(additiveFrame(1, [f](int) { return 0.1 * (f + 1); }));
        return vtl::osc::test::tableOf(frames);
    }();
    return table;
}

const std::shared_ptr<vtl::WavetableData>& bright()
{
    static const auto table = vtl::osc::test::tableOf({vtl::osc::test::sawFrame(),
                                                       additiveFrame(
                                                           200, [](int k) { return k % 2 ? 0.5 / k : 0.1 / k; }, 0.3)});
    return table;
}

// A core with its arguments, driven the way the Wavetable engine drives it.
struct WtRig {
    std::unique_ptr<WtCore> core = std::make_unique<WtCore>();
    EngineContent content;
    RenderArgs args;
    WtSettings settings;
    std::vector<UnisonCopy> copies{UnisonCopy{1.0f, 0.5f, 0.5f, 0.0f}};

    explicit WtRig(std::shared_ptr<const vtl::WavetableData> table = sineSteps(), double rate = kRate)
    {
        content.wavetable = std::move(table);
        core->prepare(rate);
        args.sampleRate = rate;
        args.frequency = 440.0f;
        args.content = &content;
        args.quality = 1;
    }

    void layout()
    {
        args.copies = copies.data();
        args.copyCount = int(copies.size());
    }

    void start(bool legato = false, float phase = 0.0f, float rand = 0.0f)
    {
        layout();
        NoteStart n;
        n.seed = 77;
        n.phase = phase;
        n.phaseRand = rand;
        n.copyCount = int(copies.size());
        n.legato = legato;
        core->noteOn(n, args, settings);
    }

    // count samples through the full path (tick or tickOs), mono sum of the copies.
    std::vector<float> render(int count, bool usePlain = false)
    {
        layout();
        core->setTargets(args, settings);
        std::vector<float> out(static_cast<size_t>(count));
        float steps[16];
        for (size_t c = 0; c < copies.size(); ++c)
            steps[c] = float(double(args.frequency) * copies[c].ratio / args.sampleRate);
        for (int done = 0; done < count;) {
            const int length = WtCore::chunkLength(core->counter, count - done);
            core->beginChunk(args, done, length, 1.0f);
            if (usePlain && core->plain()) {
                // NaN: the plain path must write every sample.
                std::vector<float> l(static_cast<size_t>(length), std::numeric_limits<float>::quiet_NaN());
                std::vector<float> r = l;
                core->renderPlain(copies.data(), steps, args.fmRatio ? args.fmRatio + done : nullptr,
                                  args.pmOffset ? args.pmOffset + done : nullptr, length, l.data(), r.data());
                for (int i = 0; i < length; ++i)
                    out[size_t(done + i)] = l[size_t(i)] + r[size_t(i)];
                core->counter += uint64_t(length);
                done += length;
                continue;
            }
            for (int i = done; i < done + length; ++i) {
                core->advance();
                const float fm = args.fmRatio ? args.fmRatio[i] : 1.0f;
                const float pm = args.pmOffset ? args.pmOffset[i] : 0.0f;
                const float wa = args.warpOffset ? args.warpOffset[i] : 0.0f;
                float l = 0.0f, r = 0.0f;
                if (core->oversampling()) {
                    float l4[4] = {}, r4[4] = {}, four[4];
                    for (size_t c = 0; c < copies.size(); ++c) {
                        core->tickOs(int(c), fm * steps[c], pm, wa, four);
                        for (int k = 0; k < 4; ++k) {
                            l4[k] += copies[c].gainL * four[k];
                            r4[k] += copies[c].gainR * four[k];
                        }
                    }
                    core->mixOs(l4, r4, l, r);
                } else {
                    for (size_t c = 0; c < copies.size(); ++c) {
                        const float v = core->tick(int(c), fm * steps[c], pm, wa);
                        l += copies[c].gainL * v;
                        r += copies[c].gainR * v;
                    }
                }
                out[size_t(i)] = l + r;
                ++core->counter;
                core->spectral.advance();
            }
            done += length;
        }
        return out;
    }
};

} // namespace

TEST(WtCoreTest, TableReadPicksFrames)
{
    WtRig rig;
    WtCore& core = *rig.core;
    core.table = sineSteps().get();
    WtCore::Copy c;
    for (int mip : {0, 5}) { // sinc and cubic reads
        c.mip = mip;
        EXPECT_NEAR(core.readTable(c, 0.25, 7.0f), 0.8f, 1e-4) << mip; // position 1: the last frame only
        EXPECT_NEAR(core.readTable(c, 0.25, 9.0f), 0.8f, 1e-4) << mip;
        EXPECT_NEAR(core.readTable(c, 0.25, -2.0f), 0.1f, 1e-4) << mip;
        EXPECT_NEAR(core.readTable(c, 0.25, 2.5f), 0.35f, 1e-4) << mip;
        EXPECT_NEAR(core.readTable(c, 1.25, 2.5f), 0.35f, 1e-4) << mip;  // whole cycles wrap
        EXPECT_NEAR(core.readTable(c, -0.75, 2.5f), 0.35f, 1e-4) << mip; // from the double phase
        EXPECT_NEAR(core.readTable(c, 0.25, std::nanf("")), 0.1f, 1e-4) << mip;
        EXPECT_TRUE(std::isfinite(core.readTable(c, 1e300, 1.0f)));
        EXPECT_TRUE(std::isfinite(core.readTable(c, std::nan(""), 1.0f)));
    }
    // "Stepped" reads whole frames, truncating.
    core.settings.frameMode = 1;
    EXPECT_NEAR(core.readTable(c, 0.25, 2.98f), 0.3f, 1e-4);
    core.settings.frameMode = 0;

    // A one-frame table ignores the position.
    core.table = vtl::osc::wt::builtinSine().get();
    EXPECT_NEAR(core.readTable(c, 0.25, 5.0f), 0.49497473f, 1e-4);
}

// Each render call plays the content's table, or the built-in sine where the
// content has none or an incomplete one, also when the tables change between
// calls and come back.
TEST(WtCoreTest, RenderCallsPlayTheContentsTable)
{
    auto incomplete = std::make_shared<vtl::WavetableData>(*bright()); // a copy: a record of its own
    incomplete->levels[4].clear();
    const vtl::WavetableData* sine = vtl::osc::wt::builtinSine().get();
    struct Step {
        std::shared_ptr<const vtl::WavetableData> given;
        const vtl::WavetableData* plays;
    };
    WtRig rig;
    for (const Step& step :
         {Step{sineSteps(), sineSteps().get()}, Step{sineSteps(), sineSteps().get()}, Step{bright(), bright().get()},
          Step{nullptr, sine}, Step{incomplete, sine}, Step{incomplete, sine}, Step{sineSteps(), sineSteps().get()}}) {
        rig.content.wavetable = step.given;
        rig.core->setTargets(rig.args, rig.settings);
        EXPECT_EQ(rig.core->table, step.plays);
    }
}

// Morphing is continuous: the read moves in proportion to the position.
TEST(WtCoreTest, FrameMorphingIsContinuous)
{
    WtRig rig(bright());
    WtCore& core = *rig.core;
    core.table = bright().get();
    for (int mip : {0, 3}) {
        WtCore::Copy c;
        c.mip = mip;
        for (double phase : {0.013, 0.26, 0.7071}) {
            float previous = core.readTable(c, phase, 0.0f);
            float steepest = 0.0f;
            for (int i = 1; i <= 1000; ++i) {
                const float v = core.readTable(c, phase, float(i) / 1000.0f);
                steepest = std::max(steepest, std::abs(v - previous));
                previous = v;
            }
            const float span = std::abs(core.readTable(c, phase, 1.0f) - core.readTable(c, phase, 0.0f));
            EXPECT_LE(steepest, span / 1000.0f + 2e-6f) << mip << " " << phase;
        }
    }

    // Through the core: a position swept by the knob changes the sound with no
    // jump larger than the wave's own steepest step.
    float steady = 0.0f;
    for (float position : {0.0f, 1.0f}) {
        WtRig still(bright());
        still.args.frequency = 220.0f;
        still.settings.position = position;
        still.start();
        const std::vector<float> a = still.render(4000);
        for (size_t i = 1; i < a.size(); ++i)
            steady = std::max(steady, std::abs(a[i] - a[i - 1]));
    }
    WtRig swept(bright());
    swept.args.frequency = 220.0f;
    swept.start();
    swept.render(1000);
    float jump = 0.0f, last = swept.render(1)[0];
    for (int block = 0; block < 60; ++block) {
        swept.settings.position = float(block % 2); // hard steps, smoothed by the core
        const std::vector<float> b = swept.render(64);
        for (float v : b) {
            jump = std::max(jump, std::abs(v - last));
            last = v;
        }
    }
    EXPECT_LT(jump, 2.0f * steady);
}

TEST(WtCoreTest, MipLevelsFollowTheFastestRead)
{
    struct Case {
        float hz, ratio, fm, warp, warpAdd;
        int warpMode, mip;
    };
    const Case cases[] = {
        {1000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 6}, // 16 harmonics of 1 kHz fit below 24 kHz
        {20.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0},   // all 1023
        {30.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 1},
        {23000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 10}, // the fundamental only
        {24000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, -1}, // at Nyquist: silent
        {12000.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0, -1},
        {12000.0f, -2.0f, 1.0f, 0.0f, 0.0f, 0, -1},
        {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0},
        {1000.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0, 7}, // the FM peak counts
        {1000.0f, 1.0f, -2.0f, 0.0f, 0.0f, 0, 7},
        {1000.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1, 10}, // Sync at full amount reads 16 times faster
        {1000.0f, 1.0f, 1.0f, 0.0f, 0.5f, 1, 9},  // warp-add alone: speed 8.5
        {1000.0f, 1.0f, 1.0f, 1.0f, 0.0f, 24, 6}, // amplitude modes read at the note
    };
    for (const Case& c : cases) {
        WtRig rig;
        rig.args.frequency = c.hz;
        rig.copies[0].ratio = c.ratio;
        rig.settings.warpMode = c.warpMode;
        rig.settings.warpAmount = c.warp;
        std::vector<float> fm(32, c.fm), add(32, c.warpAdd);
        if (c.fm != 1.0f)
            rig.args.fmRatio = fm.data();
        if (c.warpAdd != 0.0f)
            rig.args.warpOffset = add.data();
        rig.start();
        rig.core->setTargets(rig.args, rig.settings);
        rig.core->beginChunk(rig.args, 0, 32, 1.0f);
        EXPECT_EQ(rig.core->copies[0].mip, c.mip) << c.hz << " ratio " << c.ratio << " fm " << c.fm;
    }
}

// A silent copy outputs zeros while its phase still runs on.
TEST(WtCoreTest, CopiesAboveNyquistAreSilent)
{
    WtRig rig;
    rig.args.frequency = 15000.0f;
    rig.copies = {UnisonCopy{2.0f, 1.0f, 0.0f, 0.0f}};
    rig.start();
    const std::vector<float> out = rig.render(64);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    EXPECT_NEAR(rig.core->copies[0].phase, std::fmod(64.0 * 30000.0 / kRate, 8.0), 1e-4);
    const std::vector<float> plain = rig.render(64, true);
    EXPECT_TRUE(rig.core->plain());
    for (float v : plain)
        EXPECT_EQ(v, 0.0f);
}

// The plain path gives what advance and tick give, sample for sample.
TEST(WtCoreTest, PlainPathMatchesTheFullPath)
{
    struct Case {
        float hz;
        int frameMode;
        bool modulated;
        int count = 96; // per render call; 37 leaves chunks of every length modulo 4
    };
    for (const Case& c : {Case{220.0f, 0, false}, Case{25.0f, 0, true}, Case{3000.0f, 1, true}, Case{700.0f, 0, true},
                          Case{440.0f, 0, true, 37}}) {
        WtRig full(bright()), plain(bright());
        for (WtRig* rig : {&full, &plain}) {
            rig->args.frequency = c.hz;
            rig->settings.frameMode = c.frameMode;
            rig->copies.clear();
            for (int k = 0; k < 16; ++k) // two copies beyond Nyquist at 3 kHz
                rig->copies.push_back(UnisonCopy{1.0f + 0.31f * float(k % 9), 0.1f, 0.05f, 0.07f * float(k)});
            rig->start();
        }
        std::vector<float> fm(96), pm(96);
        for (int i = 0; i < 96; ++i) {
            fm[size_t(i)] = 1.0f + 0.3f * std::sin(0.2f * float(i));
            pm[size_t(i)] = -1.7f + 0.5f * std::cos(0.1f * float(i));
        }
        for (int block = 0; block < 20; ++block) {
            for (WtRig* rig : {&full, &plain}) {
                rig->settings.position = 0.05f * float(block);
                rig->args.fmRatio = c.modulated ? fm.data() : nullptr;
                rig->args.pmOffset = c.modulated ? pm.data() : nullptr;
            }
            const std::vector<float> a = full.render(c.count, false);
            const std::vector<float> b = plain.render(c.count, true);
            EXPECT_TRUE(plain.core->plain());
            for (int i = 0; i < c.count; ++i)
                ASSERT_NEAR(a[size_t(i)], b[size_t(i)], 2e-6) << c.hz << " block " << block << " sample " << i;
        }
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(full.core->copies[k].phase, plain.core->copies[k].phase, 1e-9);
        EXPECT_EQ(full.core->copies[3].y1, plain.core->copies[3].y1);
    }
}

// A lone copy steps its phase in scalar code; beside a second copy that is
// silent (above Nyquist) the same copy steps in lanes: both must give the
// same bits, at any chunk length, on a frame and between two.
TEST(WtCoreTest, OneCopyMatchesTheManyCopyPath)
{
    struct Case {
        float hz;
        float position;
        int count;
    };
    for (const Case& c :
         {Case{220.0f, 0.0f, 96}, Case{3000.0f, 1.0f, 96}, Case{150.0f, 0.0f, 37}, Case{440.0f, 0.5f, 37}}) {
        WtRig one(bright()), many(bright());
        for (WtRig* rig : {&one, &many}) {
            rig->args.frequency = c.hz;
            rig->settings.position = c.position;
            rig->copies = {UnisonCopy{1.003f, 0.6f, 0.25f, 0.37f}};
        }
        many.copies.push_back(UnisonCopy{200.0f, 0.3f, 0.2f, 0.4f});
        one.start();
        many.start();
        for (int block = 0; block < 12; ++block) {
            const std::vector<float> a = one.render(c.count, true);
            const std::vector<float> b = many.render(c.count, true);
            ASSERT_EQ(many.core->copies[1].mip, -1);
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(a[size_t(i)]), std::bit_cast<uint32_t>(b[size_t(i)]))
                    << c.hz << " block " << block << " sample " << i;
        }
        EXPECT_EQ(one.core->copies[0].phase, many.core->copies[0].phase);
        EXPECT_EQ(one.core->copies[0].y1, many.core->copies[0].y1);
        EXPECT_EQ(one.core->copies[0].y2, many.core->copies[0].y2);
    }
}

// Cubic copies of a still frame without phase modulation read their frame
// directly; a phase modulation of 0 sends the same copies through the
// per-sample path: both must give the same bits. Their phases must equal the
// full path's bit for bit, also where the frequency ratio falls below 0 or
// a copy wraps around its eight cycles within a chunk.
TEST(WtCoreTest, DirectCubicReadMatchesThePerSamplePath)
{
    struct Case {
        float hz;
        int copies;
        float position; // 0 and 1: on a frame
        int fm;         // 0: none, 1: above 0, 2: crossing 0
        int count;
    };
    for (const Case& c : {Case{220.0f, 9, 0.0f, 0, 96}, Case{440.0f, 5, 1.0f, 1, 37}, Case{3000.0f, 16, 0.0f, 2, 37},
                          Case{1500.0f, 3, 1.0f, 0, 37}, Case{880.0f, 1, 0.0f, 1, 96}, Case{2500.0f, 1, 1.0f, 2, 37},
                          Case{4000.0f, 6, 0.0f, 1, 96}}) {
        WtRig direct(bright()), perSample(bright()), full(bright());
        std::vector<float> fm(96), zeros(96, 0.0f);
        for (int i = 0; i < 96; ++i)
            fm[size_t(i)] = c.fm == 1 ? 1.0f + 0.3f * std::sin(0.2f * float(i)) : 0.4f * std::sin(0.3f * float(i));
        for (WtRig* rig : {&direct, &perSample, &full}) {
            rig->args.frequency = c.hz;
            rig->settings.position = c.position;
            rig->copies.clear();
            for (int k = 0; k < c.copies; ++k)
                rig->copies.push_back(
                    UnisonCopy{1.0f + 0.0137f * float(k), 0.3f + 0.01f * float(k), 0.2f, 0.11f * float(k)});
            rig->args.fmRatio = c.fm != 0 ? fm.data() : nullptr;
            rig->start();
        }
        perSample.args.pmOffset = zeros.data();
        for (int block = 0; block < 12; ++block) {
            const std::vector<float> a = direct.render(c.count, true);
            const std::vector<float> b = perSample.render(c.count, true);
            full.render(c.count, false);
            ASSERT_TRUE(direct.core->plain());
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(a[size_t(i)]), std::bit_cast<uint32_t>(b[size_t(i)]))
                    << c.hz << " block " << block << " sample " << i;
            for (int k = 0; k < c.copies; ++k) {
                ASSERT_GT(direct.core->copies[k].mip, 1);
                ASSERT_EQ(direct.core->copies[k].phase, full.core->copies[k].phase) << c.hz << " copy " << k;
                ASSERT_EQ(perSample.core->copies[k].phase, full.core->copies[k].phase) << c.hz << " copy " << k;
                ASSERT_EQ(direct.core->copies[k].y1, perSample.core->copies[k].y1);
                ASSERT_EQ(direct.core->copies[k].y2, perSample.core->copies[k].y2);
            }
        }
    }
}

TEST(WtCoreTest, OversamplingSwitchesWithFades)
{
    // Knobs at 0: never.
    WtRig rig;
    rig.start();
    for (int i = 0; i < 50; ++i) {
        rig.render(32);
        ASSERT_FALSE(rig.core->oversampling());
    }
    // Fold up: on, fading in over max(round(0.005 rate), 32) = 240 samples.
    rig.settings.foldAmount = 0.3f;
    rig.render(32);
    EXPECT_TRUE(rig.core->osOn);
    EXPECT_NEAR(rig.core->osFade, 32.0f / 240.0f, 1e-5);
    rig.render(224);
    EXPECT_EQ(rig.core->osFade, 1.0f);
    // Fold down: once the smoothed amount reaches 0 it fades out again.
    rig.settings.foldAmount = 0.0f;
    rig.render(4800);
    EXPECT_FALSE(rig.core->osOn);
    EXPECT_EQ(rig.core->osFade, 0.0f);
    EXPECT_FALSE(rig.core->oversampling());

    // Feedback from the first sample of a note: fully on at once.
    WtRig fb;
    fb.settings.feedback = 0.2f;
    fb.start();
    fb.render(1);
    EXPECT_TRUE(fb.core->osOn);
    EXPECT_EQ(fb.core->osFade, 1.0f);

    // A phase mode that makes overtones needs its amount; quality 0 never.
    WtRig sync;
    sync.settings.warpMode = 1;
    sync.start();
    sync.render(32);
    EXPECT_FALSE(sync.core->osOn);
    sync.settings.warpAmount = 0.5f;
    sync.render(32);
    EXPECT_TRUE(sync.core->osOn);
    WtRig low;
    low.args.quality = 0;
    low.settings.foldAmount = 1.0f;
    low.start();
    low.render(64);
    EXPECT_FALSE(low.core->oversampling());

    // At low rates the fade is at least 32 samples.
    WtRig slow(sineSteps(), 4000.0);
    EXPECT_FLOAT_EQ(slow.core->osStep, 1.0f / 32.0f);
    EXPECT_EQ(slow.core->spectralPeriod, 256);
    WtRig fast(sineSteps(), 192000.0);
    EXPECT_EQ(fast.core->spectralPeriod, 1024);
}

TEST(WtCoreTest, SpectralStageSwitchesAndRebuildsOnMotion)
{
    WtRig rig(bright());
    rig.settings.spectralMode = 1;
    rig.settings.spectralAmount = 0.001f;
    rig.start();
    rig.render(64);
    EXPECT_FALSE(rig.core->spectralOn);
    rig.settings.spectralAmount = 0.0011f;
    rig.render(64);
    EXPECT_TRUE(rig.core->spectralOn);
    EXPECT_TRUE(rig.core->spectral.ready);

    // Steady settings: no further builds.
    const int slot = rig.core->spectral.current;
    const float xfade = rig.core->spectral.xfade;
    rig.render(2048);
    EXPECT_EQ(rig.core->spectral.current, slot);
    EXPECT_EQ(rig.core->spectral.xfade, xfade);
    // Motion: rebuilt at the next period boundary, cross-faded over a period.
    rig.settings.spectralAmount = 0.5f;
    rig.render(256);
    EXPECT_NE(rig.core->spectral.current, slot);
    EXPECT_LT(rig.core->spectral.xfade, 1.0f);
    EXPECT_EQ(rig.core->spectral.lastAmount, 0.5f);

    // Mode 0 is off at any amount; off and on again starts from not ready.
    rig.settings.spectralMode = 0;
    rig.render(32);
    EXPECT_FALSE(rig.core->spectralOn);
    rig.settings.spectralMode = 2;
    rig.render(32);
    EXPECT_TRUE(rig.core->spectralOn);
    EXPECT_EQ(rig.core->spectral.cycles[rig.core->spectral.current], 8);
    EXPECT_EQ(rig.core->spectral.xfade, 1.0f);

    // "Stepped" at 0.49 on a 3-frame table: the build rounds to frame 1.
    WtRig stepped(
        vtl::osc::test::tableOf({additiveFrame(1, [](int) { return 0.1; }), additiveFrame(1, [](int) { return 0.2; }),
                                 additiveFrame(1, [](int) { return 0.3; })}));
    stepped.settings.frameMode = 1;
    stepped.settings.position = 0.49f;
    stepped.settings.spectralMode = 1;
    stepped.settings.spectralAmount = 0.2f;
    stepped.start();
    stepped.render(32);
    EXPECT_EQ(stepped.core->spectral.lastFramePos, 1.0f);
}

// A build the block's budget cannot pay for waits: the first one leaves the
// table playing (sample for sample what the core plays with the stage off) and
// then fades in over it, after which the core plays exactly what one that
// built at once plays; a due rebuild keeps the current frames until paid for.
TEST(WtCoreTest, SpectralBuildsWaitForTheBlocksBudget)
{
    const auto rigFor = [](int mode) {
        auto rig = std::make_unique<WtRig>(bright());
        rig->args.frequency = 220.0f;
        rig->settings.position = 0.4f;
        rig->settings.spectralMode = mode;
        rig->settings.spectralAmount = 0.6f;
        rig->start();
        return rig;
    };
    const auto unbounded = rigFor(4), tableOnly = rigFor(0), waiting = rigFor(4);
    vtl::BuildBudget budget;
    waiting->args.builds = &budget;

    // 96 samples with nothing in the budget.
    const std::vector<float> table96 = tableOnly->render(96);
    EXPECT_EQ(waiting->render(96), table96);
    EXPECT_FALSE(waiting->core->spectral.ready);
    EXPECT_NE(unbounded->render(96), table96); // the stage changes the sound

    // One build paid for: taken in the next chunk, faded in over a period.
    budget.left = 1;
    const int period = waiting->core->spectralPeriod;
    const std::vector<float> faded = waiting->render(2 * period);
    const std::vector<float> reference = unbounded->render(2 * period);
    const std::vector<float> table = tableOnly->render(2 * period);
    EXPECT_EQ(budget.left, 0);
    EXPECT_TRUE(waiting->core->spectral.ready);
    const auto largestStep = [](const std::vector<float>& v, int from, int to) {
        float step = 0.0f;
        for (int i = std::max(from, 1); i < to; ++i)
            step = std::max(step, std::abs(v[size_t(i)] - v[size_t(i - 1)]));
        return step;
    };
    EXPECT_LE(largestStep(faded, 0, period + 1),
              1.05f * std::max(largestStep(reference, 0, period + 1), largestStep(table, 0, period + 1)));
    for (int i = period; i < 2 * period; ++i)
        ASSERT_EQ(faded[size_t(i)], reference[size_t(i)]) << "sample " << i << " after the fade";

    // Motion while the budget is empty: the frames stay until it is refilled.
    waiting->settings.spectralAmount = unbounded->settings.spectralAmount = 0.9f;
    waiting->render(2 * period);
    EXPECT_EQ(waiting->core->spectral.lastAmount, 0.6f);
    budget.left = 1;
    waiting->render(32);
    EXPECT_EQ(waiting->core->spectral.lastAmount, 0.9f);
    EXPECT_EQ(budget.left, 0);
}

TEST(WtCoreTest, NoteStartAndLegato)
{
    WtRig rig;
    rig.copies = {UnisonCopy{1.0f, 0.5f, 0.5f, 0.25f}, UnisonCopy{1.01f, 0.5f, 0.5f, 1.75f}};
    rig.settings.feedback = 0.3f;
    rig.start();
    EXPECT_NEAR(rig.core->copies[0].phase, 0.25, 1e-9);
    EXPECT_NEAR(rig.core->copies[1].phase, 0.75, 1e-9);
    rig.render(100);
    const double phase = rig.core->copies[1].phase;
    const float y1 = rig.core->copies[1].y1;
    EXPECT_NE(y1, 0.0f);
    rig.start(true); // legato: phases, feedback memory and counter run on
    EXPECT_EQ(rig.core->copies[1].phase, phase);
    EXPECT_EQ(rig.core->copies[1].y1, y1);
    EXPECT_EQ(rig.core->counter, 100u);
    rig.start(false);
    EXPECT_EQ(rig.core->copies[1].y1, 0.0f);
    EXPECT_EQ(rig.core->counter, 0u);

    // Without a copy table: phaseStart plus a seeded random share.
    WtRig bare;
    bare.start(false, 0.3f, 0.0f);
    bare.args.copies = nullptr;
    NoteStart n;
    n.seed = 9;
    n.phase = 0.3f;
    bare.core->noteOn(n, bare.args, bare.settings);
    EXPECT_NEAR(bare.core->copies[0].phase, 0.3, 1e-7);
    EXPECT_EQ(bare.core->numCopies, 1);
    n.phaseRand = 1.0f;
    bare.core->noteOn(n, bare.args, bare.settings);
    const double first = bare.core->copies[5].phase;
    bare.core->noteOn(n, bare.args, bare.settings);
    EXPECT_EQ(bare.core->copies[5].phase, first); // seeded: the same every time
    EXPECT_NE(bare.core->copies[5].phase, bare.core->copies[6].phase);

    // Copies added during a note start at their table phase.
    WtRig grow;
    grow.start();
    grow.render(40);
    grow.copies.push_back(UnisonCopy{1.0f, 0.5f, 0.5f, 0.6f});
    grow.render(1);
    EXPECT_NEAR(grow.core->copies[1].phase, 0.6 + 440.0 / kRate, 1e-6);
}

TEST(WtCoreTest, ChunksFollowTheThirtyTwoSampleGrid)
{
    std::vector<int> lengths;
    uint64_t counter = 30;
    for (int remaining = 100; remaining > 0;) {
        const int n = WtCore::chunkLength(counter, remaining);
        lengths.push_back(n);
        counter += uint64_t(n);
        remaining -= n;
    }
    EXPECT_EQ(lengths, (std::vector<int>{2, 32, 32, 32, 2}));
}

// Every stage at once, extreme settings and modulation: finite output.
TEST(WtCoreTest, FoldFeedbackAndWarpsStayFinite)
{
    for (int shape = 0; shape < 3; ++shape) {
        WtRig rig(bright());
        rig.settings.foldShape = shape;
        rig.settings.foldAmount = 1.0f;
        rig.settings.feedback = 1.0f;
        rig.settings.warpMode = 19;
        rig.settings.warpAmount = 1.0f;
        rig.settings.warp2Mode = 14;
        rig.settings.warp2Amount = 0.5f;
        rig.settings.spectralMode = 8;
        rig.settings.spectralAmount = 1.0f;
        rig.start();
        std::vector<float> pm(512, 0.0f);
        pm[100] = std::nanf("");
        pm[200] = 1e30f;
        rig.args.pmOffset = pm.data();
        const std::vector<float> out = rig.render(512);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v)) << shape;
        EXPECT_GE(rig.core->copies[0].phase, 0.0);
        EXPECT_LT(rig.core->copies[0].phase, 8.0);
    }
}
