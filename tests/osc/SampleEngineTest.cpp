#include "osc/SampleEngine.h"
#include "EngineCalls.h"
#include "common/AllocationCounter.h"
#include "common/TestConstants.h"
#include "content/SampleData.h"
#include "core/BlockWork.h"
#include "core/Rng.h"
#include "osc/SampleTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace sample_engine_test {

using namespace vtl::osc;
using namespace vtl::osc::sample;

namespace {

using vtl::test::kPi;

double keyHz(double key)
{
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

using vtl::osc::test::sampleOf;

// A sine of hz for the given seconds.
std::shared_ptr<vtl::SampleData> sineSample(double hz, double seconds, double rate = 48000.0, float root = 60.0f,
                                            float amp = 0.5f)
{
    std::vector<float> v(size_t(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amp * float(std::sin(2.0 * kPi * hz * double(i) / rate));
    return sampleOf(std::move(v), rate, root);
}

// A pulse train of f0 through one two-pole resonance at fc (Q about 8).
std::shared_ptr<vtl::SampleData> voiced(double f0, double fc, double seconds, float root, double rate = 48000.0)
{
    const double w = 2.0 * kPi * fc / rate, rad = std::exp(-kPi * (fc / 8.0) / rate);
    const double a1 = 2.0 * rad * std::cos(w), a2 = -rad * rad;
    std::vector<float> v(size_t(seconds * rate));
    double y1 = 0.0, y2 = 0.0, next = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        double x = 0.0;
        if (double(i) >= next) {
            x = 1.0;
            next += rate / f0;
        }
        const double y = 0.05 * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        v[i] = float(y);
    }
    return sampleOf(std::move(v), rate, root);
}

// |DFT| of x[from, from + n) at hz under a Hann window, normalised to the
// amplitude of a sine.
double magnitude(const std::vector<float>& x, size_t from, size_t n, double hz, double rate = 48000.0)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(n));
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / rate);
    }
    return 4.0 * std::abs(acc) / double(n);
}

// The strongest frequency in lo..hi, to within 0.1 Hz.
double peakHz(const std::vector<float>& x, size_t from, size_t n, double lo, double hi)
{
    double best = 0.0, bestHz = lo;
    for (double step : {1.0, 0.1}) {
        const double a = step == 1.0 ? lo : bestHz - 1.0, b = step == 1.0 ? hi : bestHz + 1.0;
        best = 0.0;
        for (double hz = a; hz <= b; hz += step)
            if (const double m = magnitude(x, from, n, hz); m > best) {
                best = m;
                bestHz = hz;
            }
    }
    return bestHz;
}

// One Sample engine with plain knob values and one copy of gain 1, rendered
// in the oscillator's 32-sample calls; the note at the first sound's root.
struct SamplePlayer {
    std::unique_ptr<SampleEngine> engine = std::make_unique<SampleEngine>();
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    UnisonCopy copy{1.0f, 1.0f, 1.0f, 0.0f};
    std::vector<float> left, right;

    explicit SamplePlayer(std::shared_ptr<const vtl::SampleData> first, double rate = 48000.0,
                          std::shared_ptr<const vtl::SampleData> second = nullptr)
    {
        const EngineDesc& d = sampleDesc();
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = d.knobs[size_t(i)].toNorm(d.knobs[size_t(i)].def);
        for (int m = 0; m < kNumEngineModes; ++m)
            modes[m] = d.modes[size_t(m)].def;
        args.frequency = float(keyHz(first != nullptr ? first->rootNote : 60.0f));
        content.sample = std::move(first);
        content.blendSample = std::move(second);
        engine->prepare(rate, 32, 16);
        args.sampleRate = rate;
        args.knobs = knobs;
        args.modes = modes;
        args.content = &content;
        args.copies = &copy;
        args.copyCount = 1;
        args.gate = true;
    }

    // The knob position whose plain value is `plain`.
    void set(int k, float plain) { knobs[k] = test::exactPosition(sampleDesc().knobs[size_t(k)], plain); }

    void start(uint32_t seed = 1, bool legato = false)
    {
        NoteStart n;
        n.seed = seed;
        n.legato = legato;
        engine->noteOn(n, args);
    }

    void render(int n) { test::renderCalls(*engine, args, left, right, n); }

    // Renders until the engine finishes (at most limit samples); the count.
    int renderUntilFinished(int limit)
    {
        int n = 0;
        while (n < limit && !engine->finished()) {
            render(32);
            n += 32;
        }
        return n;
    }
};

} // namespace

TEST(SampleEngineTest, IsKindOneWithItsOwnDescription)
{
    const EngineDesc& d = sampleDesc();
    EXPECT_EQ(&engineDesc(EngineType::Sample), &d);
    EXPECT_EQ(makeEngine(EngineType::Sample)->type(), EngineType::Sample);
    EXPECT_EQ(d.name, "Sample");
    EXPECT_EQ(d.sections, (std::vector<std::string>{"Sample", "Blend"}));
    EXPECT_FALSE(d.warp2Inside);
    int bipolar = 0;
    for (const KnobDesc& k : d.knobs) {
        EXPECT_FALSE(k.name.empty());
        EXPECT_EQ(k.bipolar, k.min == -k.max) << k.name;
        bipolar += k.bipolar ? 1 : 0;
    }
    EXPECT_EQ(bipolar, 6);
    EXPECT_EQ(d.knobs[kFadeOut].name, "Fade Out");
    EXPECT_NEAR(d.knobs[kStretch].toPlain(0.5f), 3.0f, 1e-4f);
    for (const ModeDesc& m : d.modes)
        EXPECT_FALSE(m.name.empty());
    EXPECT_EQ(d.modes[kInterpolation].def, 2);
}

TEST(SampleEngineTest, DefaultsPlayTheWholeSampleOnceWithAShortFadeOut)
{
    SamplePlayer p(sineSample(261.63, 0.5));
    p.engine->configure(p.args);
    const SampleEngine::Layer& l = p.engine->layer(0);
    EXPECT_EQ(l.frames, 24000);
    EXPECT_EQ(l.region.start, 0.0);
    EXPECT_EQ(l.region.end, 24000.0);
    EXPECT_FALSE(l.region.looping);
    EXPECT_EQ(l.region.loopMode, kOneShot);
    EXPECT_EQ(l.region.fadeIn, 0.0);
    EXPECT_NEAR(l.region.fadeOut, 96.0, 1e-9);
    EXPECT_EQ(l.region.fadePower, 1.0f);
    EXPECT_EQ(p.engine->scanSpeed(), 1.0);
    EXPECT_EQ(p.engine->direction(), 1);
    EXPECT_TRUE(p.engine->pitchSynchronous());
    EXPECT_EQ(p.engine->formantRatio(), 1.0);
    EXPECT_EQ(p.engine->layer(1).sample, nullptr);
}

// Each row sets knobs and modes and checks the first layer's region and the
// engine's direction.
TEST(SampleEngineTest, ConfigurationTable)
{
    // A 48000-frame sample with its own loop and upward zero crossings only at
    // 10100 and 30050 (negative before, positive after each).
    std::vector<float> v(48000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (i >= 10100 && i < 20000) || i >= 30050 ? 0.25f : -0.25f;
    auto own = sampleOf(v);
    own->loopStart = 12000;
    own->loopEnd = 36000;
    auto plain = sampleOf(v);

    struct Row {
        const char* name;
        std::shared_ptr<vtl::SampleData> s;
        std::vector<std::pair<int, float>> knobs;
        std::vector<std::pair<int, int>> modes;
        double start, end, loopStart, loopEnd;
        int direction;
    };
    const Row rows[] = {
        {"start after end", plain, {{kStart, 60.0f}, {kEnd, 40.0f}}, {}, 19200, 28800, 19200, 28800, 1},
        {"start at end", plain, {{kStart, 50.0f}, {kEnd, 50.0f}}, {}, 24000, 24064, 24000, 24064, 1},
        {"start = end at the end", plain, {{kStart, 100.0f}, {kEnd, 100.0f}}, {}, 47936, 48000, 47936, 48000, 1},
        {"own loop", own, {}, {{kPlayback, kForward}}, 0, 48000, 12000, 36000, 1},
        {"no own loop: the region", plain, {{kStart, 10.0f}}, {{kPlayback, kForward}}, 4800, 48000, 4800, 48000, 1},
        {"knob loop over the own", own, {{kLoopStart, 25.0f}, {kLoopEnd, 50.0f}}, {}, 0, 48000, 12000, 24000, 1},
        {"short loop grows", plain, {{kLoopStart, 50.0f}, {kLoopEnd, 50.0f}}, {}, 0, 48000, 24000, 24032, 1},
        {"snap to crossings", plain, {{kLoopStart, 20.0f}, {kLoopEnd, 62.5f}}, {{kSnap, 1}}, 0, 48000, 10100, 30050, 1},
        {"snap finds none", plain, {{kLoopStart, 50.0f}, {kLoopEnd, 90.0f}}, {{kSnap, 1}}, 0, 48000, 24000, 43200, 1},
        {"reverse", plain, {}, {{kPlayback, kReverse}}, 0, 48000, 0, 48000, -1},
        {"reverse, scan 0", plain, {{kScan, 0.0f}}, {{kPlayback, kReverse}}, 0, 48000, 0, 48000, -1},
        {"scan backwards", plain, {{kScan, -100.0f}}, {}, 0, 48000, 0, 48000, -1},
        {"scan 0", plain, {{kScan, 0.0f}}, {}, 0, 48000, 0, 48000, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SamplePlayer p(r.s);
        for (const auto& [k, v] : r.knobs)
            p.set(k, v);
        for (const auto& [m, v] : r.modes)
            p.modes[m] = v;
        p.engine->configure(p.args);
        const vtl::osc::smp::Region& g = p.engine->layer(0).region;
        EXPECT_NEAR(g.start, r.start, 0.01);
        EXPECT_NEAR(g.end, r.end, 0.01);
        EXPECT_NEAR(g.loopStart, r.loopStart, 0.01);
        EXPECT_NEAR(g.loopEnd, r.loopEnd, 0.01);
        EXPECT_EQ(p.engine->direction(), r.direction);
    }
}

TEST(SampleEngineTest, CrossfadeAndFadesFollowTheirKnobs)
{
    SamplePlayer p(sineSample(100.0, 1.0));
    p.set(kStart, 10.0f);
    p.set(kLoopStart, 20.0f);
    p.set(kLoopEnd, 60.0f);
    p.set(kXFade, 50.0f);
    p.modes[kPlayback] = kForward;
    p.modes[kFadeCurve] = 3;
    p.engine->configure(p.args);
    const vtl::osc::smp::Region& g = p.engine->layer(0).region;
    // Loop 9600..28800: a quarter of it, taken from before the loop.
    EXPECT_NEAR(g.crossfade, 4800.0, 0.01);
    EXPECT_EQ(g.crossfadeMode, 1);
    EXPECT_NEAR(g.fadeIn, 43200.0 / 8.0, 0.01);
    EXPECT_NEAR(g.fadeOut, 43200.0 / 8.0, 0.01);
    EXPECT_EQ(g.fadePower, 2.0f);
    EXPECT_TRUE(g.looping);

    // A loop at the very start takes its crossfade from after the loop end.
    p.set(kStart, 0.0f);
    p.set(kXFade, 0.0f);
    p.set(kLoopStart, 0.0f);
    p.set(kLoopEnd, 20.0f);
    p.engine->configure(p.args);
    EXPECT_EQ(p.engine->layer(0).region.crossfadeMode, 0);
    EXPECT_NEAR(p.engine->layer(0).region.crossfade, 96.0, 1e-6);
    EXPECT_EQ(p.engine->layer(0).region.fadeIn, 0.0);
}

TEST(SampleEngineTest, ASecondSoundWithoutAFirstIsIgnored)
{
    SamplePlayer p(nullptr, 48000.0, sineSample(440.0, 0.5));
    p.content.sample = nullptr;
    p.start();
    p.render(4800);
    EXPECT_EQ(p.engine->layer(1).sample, nullptr);
    EXPECT_TRUE(p.engine->finished());
    EXPECT_TRUE(std::all_of(p.left.begin(), p.left.end(), [](float x) { return x == 0.0f; }));
}

TEST(SampleEngineTest, PitchFollowsTheNoteAndStretchKeepsIt)
{
    const double root = keyHz(60.0);
    {
        SamplePlayer p(sineSample(root, 1.0));
        p.args.frequency = float(keyHz(72.0));
        p.start();
        p.render(19200);
        EXPECT_NEAR(peakHz(p.left, 4800, 9600, 300.0, 1000.0), 2.0 * root, 0.5);
    }
    int plays[2] = {};
    for (int s = 0; s < 2; ++s) {
        SamplePlayer p(sineSample(root, 0.5));
        p.set(kStretch, s == 0 ? 1.0f : 2.0f);
        p.start();
        plays[s] = p.renderUntilFinished(200000);
        ASSERT_GT(p.left.size(), 14400u);
        EXPECT_NEAR(peakHz(p.left, 4800, 9600, 100.0, 1000.0), root, 0.5) << s;
    }
    EXPECT_NEAR(double(plays[0]), 24000.0, 600.0);
    EXPECT_NEAR(double(plays[1]) / double(plays[0]), 2.0, 0.05);
}

// Beats at Stretch 1 chains 15 ms grains with 3 ms raised-cosine overlaps at
// 12 ms hops: the output is the sample, led in by 3 ms, at the copy's gain.
TEST(SampleEngineTest, BeatsAtStretchOneIsTheSampleDelayedByTheLeadIn)
{
    std::vector<float> v(48000);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / 48000.0;
        v[i] = float(0.3 * std::sin(2.0 * kPi * 210.0 * t) + 0.2 * std::sin(2.0 * kPi * 1370.0 * t + 1.0));
    }
    SamplePlayer p(sampleOf(v));
    p.modes[kStretchMode] = kBeats;
    p.args.copies = nullptr; // 0.7071 per channel
    p.start();
    p.render(48000);
    for (int i = 144; i < 47800; ++i)
        ASSERT_NEAR(p.left[size_t(i)], 0.7071f * v[size_t(i - 144)], 1e-4f) << i;
}

// Beats over clicks 0.25 s apart: each click after the first sounds when
// the scan reaches it, Stretch x 0.25 s apart, at full level. At Stretch 16
// the scan moves less than one onset block per hop.
TEST(SampleEngineTest, BeatsLocksEachTransientToTheScan)
{
    for (const int shift : {0, 37}) {
        std::vector<float> v(48000, 0.0f);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 40; ++k)
                v[size_t(12000 * c + shift * c + k)] = 0.8f * float(std::exp(-k / 8.0)) * (k % 2 == 0 ? 1.0f : -1.0f);
        for (const float stretch : {4.0f, 16.0f}) {
            SCOPED_TRACE(::testing::Message() << "stretch " << stretch << ", shift " << shift);
            const double apart = (12000.0 + shift) * double(stretch);
            SamplePlayer p(sampleOf(v));
            p.modes[kStretchMode] = kBeats;
            p.set(kStretch, stretch);
            p.start();
            p.render(int(3.2 * apart));
            std::vector<int> hits;
            for (size_t i = 0; i < p.left.size(); ++i)
                if (std::abs(p.left[i]) > 0.4f && (hits.empty() || int(i) - hits.back() > 4800))
                    hits.push_back(int(i));

            ASSERT_EQ(hits.size(), 4u);
            for (size_t h = 1; h < hits.size(); ++h) {
                EXPECT_NEAR(double(hits[h]), apart * double(h), 48.0) << h;
                EXPECT_NEAR(std::abs(p.left[size_t(hits[h])]), 0.8f, 0.02f) << h;
            }
        }
    }
}

// A pulse train through one resonance at 1 kHz: the strongest harmonic
// shows where the resonance lies, the spacing of the harmonics the pitch.
TEST(SampleEngineTest, FormantModesMoveTheResonanceAndKeepTheFundamental)
{
    const double f0 = keyHz(31.0); // about 49 Hz
    auto strongest = [](const std::vector<float>& x, double fund) {
        double best = 0.0, at = 0.0;
        for (int k = 1; k * fund < 6000.0; ++k)
            if (const double m = magnitude(x, 9600, 38400, k * fund); m > best) {
                best = m;
                at = k * fund;
            }
        return at;
    };
    // The strongest frequency near hz lies on the harmonics of fund.
    auto onHarmonics = [](const std::vector<float>& x, double hz, double fund) {
        const double peak = peakHz(x, 9600, 38400, hz - 0.6 * fund, hz + 0.6 * fund);
        return std::abs(peak - fund * std::round(peak / fund));
    };
    auto play = [&](int mode, float semis, double note) {
        SamplePlayer p(voiced(f0, 1000.0, 1.2, 31.0f));
        p.modes[kFormantMode] = mode;
        p.set(kFormant, semis);
        p.args.frequency = float(keyHz(note));
        p.start();
        p.render(48000);
        return p.left;
    };
    const std::vector<float> normal = play(kNormal, 12.0f, 31.0);
    const double shifted = strongest(normal, f0);
    EXPECT_NEAR(std::log2(shifted / 2000.0) * 12.0, 0.0, 1.0);
    EXPECT_LT(onHarmonics(normal, shifted, f0), 0.3);
    EXPECT_EQ(play(kInverted, -12.0f, 31.0), normal);

    const std::vector<float> cross = play(kCrossFormant, 0.0f, 43.0);
    const double lowered = strongest(cross, 2.0 * f0);
    EXPECT_NEAR(std::log2(lowered / 500.0) * 12.0, 0.0, 1.0);
    EXPECT_LT(onHarmonics(cross, lowered, 2.0 * f0), 0.3);
}

// Spectral-Tilt +24: tilt 1, no formant shift; the gain is the 800 Hz
// one-pole shelf, low / W + W (x - low) with W = 12 dB.
TEST(SampleEngineTest, SpectralTiltIsTheShelf)
{
    const double rate = 48000.0, w = std::pow(10.0, 12.0 / 20.0);
    const double c = std::exp(-2.0 * kPi * 800.0 / rate);
    for (double hz : {50.0, 800.0, 12000.0}) {
        SCOPED_TRACE(hz);
        auto s = sineSample(hz, 1.0, rate, 60.0f, 0.25f);
        std::vector<float> out[2];
        for (int tilted = 0; tilted < 2; ++tilted) {
            SamplePlayer p(s);
            p.modes[kStretchMode] = kBeats;
            if (tilted == 1) {
                p.modes[kFormantMode] = kSpectralTilt;
                p.set(kFormant, 24.0f);
            }
            p.start();
            p.render(40000);
            if (tilted == 1) {
                EXPECT_EQ(p.engine->tiltAmount(), 1.0f);
                EXPECT_EQ(p.engine->formantRatio(), 1.0);
            }
            out[tilted] = p.left;
        }
        const std::complex<double> z = std::polar(1.0, -2.0 * kPi * hz / rate);
        const std::complex<double> low = (1.0 - c) / (1.0 - c * z);
        const double want = 20.0 * std::log10(std::abs(low / w + w * (1.0 - low)));
        const double got = 20.0 * std::log10(magnitude(out[1], 14400, 24000, hz) / magnitude(out[0], 14400, 24000, hz));
        EXPECT_NEAR(got, want, 0.2);
    }
}

// On a ramp (frame i holds i / frames) the output shows where the copy
// reads: Scan -100 plays from the end backwards (Beats grains of 15 ms);
// Scan 0 stays at the start and its grains (up to 90 ms long, jittered by
// up to 22.5 ms in Texture) keep sounding there.
TEST(SampleEngineTest, ScanBackwardsAndFrozen)
{
    std::vector<float> v(48000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(i) / 48000.0f;
    {
        SamplePlayer p(sampleOf(v));
        p.modes[kStretchMode] = kBeats;
        p.set(kScan, -100.0f);
        p.start();
        p.render(24000);
        EXPECT_EQ(p.engine->direction(), -1);
        for (int t : {6000, 12000, 20000})
            EXPECT_NEAR(p.left[size_t(t)], float(47999 - t) / 48000.0f, 0.02f) << t;
        EXPECT_NEAR(p.engine->copy(0, 0).position, 47999.0 - 24000.0, 0.01);
    }
    {
        SamplePlayer p(sampleOf(v));
        p.modes[kStretchMode] = kTexture;
        p.set(kScan, 0.0f);
        p.start();
        p.render(48000);
        EXPECT_EQ(p.engine->copy(0, 0).position, 0.0);
        EXPECT_FALSE(p.engine->finished());
        for (int t : {12000, 24000, 47000}) {
            EXPECT_GT(p.left[size_t(t)], 0.001f) << t;
            EXPECT_LT(p.left[size_t(t)], 0.12f) << t;
        }
    }
}

TEST(SampleEngineTest, AirAtZeroLeavesTheSignal)
{
    std::vector<float> out[2];
    for (int a = 0; a < 2; ++a) {
        SamplePlayer p(sineSample(3000.0, 0.3));
        p.set(kAir, a == 0 ? 0.0f : 50.0f);
        p.start();
        p.render(9600);
        out[a] = p.left;
    }
    SamplePlayer ref(sineSample(3000.0, 0.3));
    ref.start();
    ref.render(9600);
    EXPECT_EQ(out[0], ref.left);
    EXPECT_NE(out[1], ref.left);
}

TEST(SampleEngineTest, FinishedBeforeANoteAndAfterAOneShot)
{
    SamplePlayer p(sineSample(261.63, 0.2));
    EXPECT_TRUE(p.engine->finished());
    p.render(64);
    EXPECT_TRUE(std::all_of(p.left.begin(), p.left.end(), [](float x) { return x == 0.0f; }));
    p.start();
    EXPECT_FALSE(p.engine->finished());
    p.render(4800);
    EXPECT_NEAR(p.engine->displayPosition(), 0.5f, 0.01f);
    const int n = 4800 + p.renderUntilFinished(48000);
    EXPECT_TRUE(p.engine->finished());
    EXPECT_GE(n, 9600);
    EXPECT_LT(n, 9600 + 1200);
}

// Spray draws one number per copy from the note's generator, the first
// sound's copies first; each copy's own generator has its own seed.
TEST(SampleEngineTest, SprayStartsAndCopySeedsFollowTheNoteSeed)
{
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        SamplePlayer p(sineSample(261.63, 1.0), 48000.0, sineSample(300.0, 0.5));
        p.set(kSpray, 50.0f);
        p.set(kStart, 10.0f);
        if (direction < 0)
            p.set(kScan, -100.0f);
        constexpr uint32_t seed = 123456789u;
        p.start(seed);
        vtl::Rng draws(uint32_t(seed * 2654435761u + 17u));
        for (int li = 0; li < 2; ++li) {
            const vtl::osc::smp::Region& g = p.engine->layer(li).region;
            for (int k = 0; k < SampleEngine::kCopies; ++k) {
                const double r = 0.5 * double(draws.uniform()) * (g.end - g.start);
                const SampleEngine::CopyState& c = p.engine->copy(li, k);
                EXPECT_EQ(c.position, direction > 0 ? g.start + r : g.end - 1.0 - r) << li << " " << k;
                const vtl::Rng own(uint32_t(seed * 31u + 7919u * uint32_t(k) + (li == 1 ? 104729u : 0u)));
                EXPECT_EQ(c.rng.state(), own.state()) << li << " " << k;
                EXPECT_EQ(c.hopAccum, 1e9);
            }
        }
    }
}

TEST(SampleEngineTest, LegatoStartChangesNothing)
{
    SamplePlayer a(sineSample(261.63, 1.0)), b(sineSample(261.63, 1.0));
    a.start(5);
    b.start(5);
    a.render(4800);
    b.render(2400);
    b.start(99, true);
    b.render(2400);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.engine->copy(0, 0).position, b.engine->copy(0, 0).position);
}

// Tailed loops while the key is held; after release the copy leaves the
// loop and plays out to the region end, fading there.
TEST(SampleEngineTest, TailedLoopsWhileHeldThenPlaysOut)
{
    SamplePlayer p(sineSample(261.63, 1.0));
    p.modes[kPlayback] = kTailed;
    p.set(kLoopStart, 20.0f);
    p.set(kLoopEnd, 40.0f);
    p.start();
    p.render(96000); // two seconds: far beyond the sample while held
    EXPECT_FALSE(p.engine->finished());
    EXPECT_TRUE(p.engine->copy(0, 0).looping);
    EXPECT_GT(p.engine->copy(0, 0).position, 48000.0);
    EXPECT_GT(magnitude(p.left, 90000, 4800, 261.63), 0.2);

    p.args.gate = false;
    p.render(32);
    const SampleEngine::CopyState& c = p.engine->copy(0, 0);
    EXPECT_FALSE(c.looping);
    const double inLoop = c.position - c.offset;
    EXPECT_GE(inLoop, 9600.0);
    EXPECT_LT(inLoop, 19200.0);
    const int rest = p.renderUntilFinished(96000);
    EXPECT_TRUE(p.engine->finished());
    EXPECT_NEAR(double(rest), 48000.0 - inLoop, 1200.0);
    // The fade-out takes the last 2 ms to silence.
    EXPECT_LT(std::abs(p.left[p.left.size() - size_t(rest) + size_t(48000.0 - inLoop) - 2]), 0.02f);
}

TEST(SampleEngineTest, APitchRatioOfZeroStopsEverything)
{
    SamplePlayer p(sineSample(261.63, 1.0));
    p.start();
    p.render(4800);
    const SampleEngine::CopyState before = p.engine->copy(0, 0);
    std::vector<float> zeros(4096, 0.0f);
    p.args.fmRatio = zeros.data();
    p.render(4096);
    const SampleEngine::CopyState& after = p.engine->copy(0, 0);
    EXPECT_EQ(after.position, before.position);
    for (int g = 0; g < SampleEngine::kGrains; ++g) {
        EXPECT_EQ(after.grains[size_t(g)].phase, before.grains[size_t(g)].phase);
        EXPECT_EQ(after.grains[size_t(g)].pos, before.grains[size_t(g)].pos);
    }
    // Frozen grains: every output sample of the pause is the same.
    const float held = p.left[4800];
    for (size_t i = 4800; i < p.left.size(); ++i)
        ASSERT_EQ(p.left[i], held);
}

// Texture at Scan 100 and Stretch 1 has no jitter: two seeds play alike.
TEST(SampleEngineTest, TextureAtNaturalSpeedHasNoJitter)
{
    std::vector<float> out[2];
    vtl::Rng rng(3);
    std::vector<float> v(48000);
    for (float& x : v)
        x = 0.3f * rng.bipolar();
    for (int s = 0; s < 2; ++s) {
        SamplePlayer p(sampleOf(v));
        p.modes[kStretchMode] = kTexture;
        p.start(s == 0 ? 1 : 777);
        p.render(24000);
        out[s] = p.left;
    }
    EXPECT_EQ(out[0], out[1]);
    // At Stretch 2 the seed moves the grains.
    for (int s = 0; s < 2; ++s) {
        SamplePlayer p(sampleOf(v));
        p.modes[kStretchMode] = kTexture;
        p.set(kStretch, 2.0f);
        p.start(s == 0 ? 1 : 777);
        p.render(24000);
        out[s] = p.left;
    }
    EXPECT_NE(out[0], out[1]);
}

TEST(SampleEngineTest, FindOnsetTable)
{
    std::vector<float> v(4800, 0.0f);
    v[1000] = 0.1f;
    v[1001] = -0.5f;
    v[1002] = 0.9f;
    v[1003] = 0.2f;
    SampleEngine::Layer l;
    l.left = l.right = v.data();
    l.frames = int(v.size());
    SampleEngine::Layer silent = l;
    std::vector<float> zeros(4800, 0.0f);
    silent.left = silent.right = zeros.data();

    struct Row {
        const SampleEngine::Layer* layer;
        double from, to;
        bool found;
        double at;
    };
    const Row rows[] = {
        {&silent, 0, 4800, false, 0},
        {&l, 0, 4800, true, 1001},   // the first in the block reaching a quarter of 0.9
        {&l, 980, 1043, false, 0},   // 63 frames
        {&l, 990, 1054, true, 1001}, // 64 frames
        {&l, 1100, 4800, false, 0},
        {&l, -1e12, 1e12, true, 1001},
        {&l, std::numeric_limits<double>::quiet_NaN(), 4800, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from);
        double at = -1.0;
        EXPECT_EQ(SampleEngine::findOnset(*r.layer, r.from, r.to, at), r.found);
        if (r.found) {
            EXPECT_EQ(at, r.at);
        }
    }
}

// The search in steps finds what the whole search finds, however it is cut:
// over seeded bursts in noise, for ranges and step sizes of every kind.
TEST(SampleEngineTest, OnsetScanInStepsEqualsTheWholeSearch)
{
    vtl::Rng rng(42);
    std::vector<float> v(96000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0.01f * rng.bipolar();
    for (int b = 0; b < 12; ++b) {
        const size_t at = size_t(rng.below(95000));
        for (size_t k = 0; k < 200 && at + k < v.size(); ++k)
            v[at + k] += 0.6f * float(std::exp(-double(k) / 40.0)) * rng.bipolar();
    }
    SampleEngine::Layer l;
    l.left = l.right = v.data();
    l.frames = int(v.size());
    for (int round = 0; round < 300; ++round) {
        const double from = double(rng.below(100000)) - 2000.0 + rng.uniform();
        const double to = from + double(rng.below(60000)) - 100.0;
        const double base = round % 3 == 0 ? 0.0 : double(rng.below(5000));
        double at = -1.0;
        const bool found = SampleEngine::findOnset(l, from, to, at);
        SampleEngine::OnsetScan scan;
        SampleEngine::beginOnsetScan(l, from, to, base, scan);
        double until = base + from;
        for (int step = 0; step < 10000 && scan.open; ++step) {
            until += double(rng.below(3000));
            SampleEngine::advanceOnsetScan(l, scan, until);
            // Never past what was asked, unless it stopped at a find.
            if (scan.open) {
                ASSERT_GT(double(scan.next), until - base);
            }
        }
        SampleEngine::advanceOnsetScan(l, scan, std::numeric_limits<double>::infinity());
        ASSERT_FALSE(scan.open);
        ASSERT_EQ(scan.found >= 0.0, found) << from << " " << to;
        if (found) {
            ASSERT_EQ(scan.found, base + at);
        }
    }
}

// A Beats note over a minute of sound reads only what its first grains need
// at the start, not the second ahead of every copy.
TEST(SampleEngineTest, BeatsNoteStartReadsABoundedPart)
{
    std::vector<float> v(48000 * 60);
    vtl::Rng rng(3);
    for (float& x : v)
        x = 0.2f * rng.bipolar();
    SamplePlayer p(sampleOf(v));
    p.modes[kStretchMode] = kBeats;
    vtl::BlockWork counts;
    p.args.work = &counts;
    p.start();
    p.render(512);
    EXPECT_GE(counts.onsetSearches, 1u);
    EXPECT_LT(counts.onsetFrames, 4096u) << "frames read by the transient searches of the first block";
    p.render(48000);
    EXPECT_LT(counts.onsetFrames, 3u * 48000u) << "about one pass over what was played";
}

TEST(SampleEngineTest, SimilaritySearchFindsTheMatchingPhase)
{
    std::vector<float> v(9600);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(std::sin(2.0 * kPi * double(i) / 100.0));
    SampleEngine::Layer l;
    l.left = l.right = v.data();
    l.frames = int(v.size());
    // Reference at 1000 (phase 0); around 2030 the nearest same phase is 2000.
    EXPECT_NEAR(SampleEngine::similarStart(l, 1000.0, 2030.0, 2.0, 192), 2000.0, 1.0);
    // Unwrapped positions far past the sample are clamped, not wrapped into int.
    EXPECT_TRUE(std::isfinite(SampleEngine::similarStart(l, 3e9, 5e9, 2.0, 192)));
}

TEST(SampleEngineTest, RenderSampleBlendLengthIdAndPeak)
{
    auto a = sineSample(300.0, 1.0, 48000.0);
    auto b = sineSample(500.0, 2.0, 44100.0);
    const float knobs[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    auto out = renderSampleBlend(*a, *b, knobs, 48000.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->numFrames, 96000);
    EXPECT_EQ(out->left.size(), 96000u);
    EXPECT_EQ(out->right.size(), 96000u);
    EXPECT_EQ(out->numChannels, 2);
    EXPECT_NE(out->id, a->id);
    EXPECT_NE(out->id, b->id);
    float peak = 0.0f;
    for (size_t i = 0; i < out->left.size(); ++i)
        peak = std::max({peak, std::abs(out->left[i]), std::abs(out->right[i])});
    EXPECT_GT(peak, 0.1f);
    EXPECT_EQ(out->peak, peak);
    // Both sounds are in the blend.
    EXPECT_GT(magnitude(out->left, 9600, 9600, 300.0), 0.05);
    EXPECT_GT(magnitude(out->left, 9600, 9600, 500.0), 0.05);

    a->sampleRate = 0.0; // counts as 48 kHz
    EXPECT_EQ(renderSampleBlend(*a, *b, nullptr, 48000.0)->numFrames, 96000);
    // A 1 s file claiming 1 Hz would ask for days: capped at 600 s.
    auto tiny = sineSample(300.0, 1.0);
    tiny->sampleRate = 1.0;
    EXPECT_EQ(renderSampleBlend(*tiny, *tiny, nullptr, 8000.0)->numFrames, 600 * 8000);
}

// Rates, knob values, channel counts and sample rates from the edges: the
// output stays finite and the render ends.
TEST(SampleEngineTest, BoundsTable)
{
    vtl::Rng rng(11);
    const double claims[] = {48000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 4294967295.0};
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int knobSet = 0; knobSet < 4; ++knobSet)
            for (int channels = 1; channels <= 2; ++channels)
                for (double claim : claims) {
                    SCOPED_TRACE(::testing::Message() << rate << " " << knobSet << " " << channels << " " << claim);
                    std::vector<float> v(6000);
                    for (float& x : v)
                        x = 0.5f * rng.bipolar();
                    auto s = sampleOf(v, claim);
                    if (channels == 2) {
                        s->numChannels = 2;
                        s->right = v;
                        s->loopStart = 100;
                        s->loopEnd = 5000;
                    }
                    SamplePlayer p(s, rate, s);
                    for (int k = 0; k < kNumEngineKnobs; ++k)
                        p.knobs[k] = knobSet == 0 ? 0.0f
                            : knobSet == 1        ? 1.0f
                            : knobSet == 2        ? rng.uniform()
                                                  : std::numeric_limits<float>::quiet_NaN();
                    for (int m = 0; m < kNumEngineModes; ++m)
                        p.modes[m] = knobSet == 2 ? int(rng.below(6)) : knobSet == 3 ? -5 : 99;
                    p.start(uint32_t(knobSet));
                    p.render(4096);
                    p.args.gate = false;
                    p.render(2048);
                    for (size_t i = 0; i < p.left.size(); ++i)
                        ASSERT_TRUE(std::isfinite(p.left[i]) && std::isfinite(p.right[i])) << i;
                }
}

// A run of NaN in the first sound is a gap in the blend, not its end: once
// past it the blend plays as it does over the same sound with zeros there.
TEST(SampleEngineTest, BrokenSampleDataLeavesTheBlendPlaying)
{
    auto broken = sineSample(440.0, 1.0);
    auto zeros = sineSample(440.0, 1.0);
    for (size_t i = 4800; i < 5280; ++i) {
        broken->left[i] = std::numeric_limits<float>::quiet_NaN();
        zeros->left[i] = 0.0f;
    }
    broken->left[6000] = std::numeric_limits<float>::infinity();
    zeros->left[6000] = 0.0f;
    std::vector<float> out[2];
    for (int k = 0; k < 2; ++k) {
        SamplePlayer p(k == 0 ? broken : zeros, 48000.0, sineSample(660.0, 1.0));
        p.set(kMorph, 50.0f);
        p.start();
        p.render(24000);
        out[k] = p.left;
    }
    double diff = 0.0, power = 0.0;
    for (size_t i = 14400; i < 24000; ++i) {
        ASSERT_TRUE(std::isfinite(out[0][i])) << i;
        diff += (out[0][i] - out[1][i]) * (out[0][i] - out[1][i]);
        power += out[1][i] * out[1][i];
    }
    ASSERT_GT(power, 0.0);
    EXPECT_LT(diff, 1e-6 * power);
}

TEST(SampleEngineTest, NoteOnAndRenderDoNotAllocateOrLock)
{
    auto s = sineSample(261.63, 0.5);
    for (int stretch = 0; stretch < 3; ++stretch) {
        SamplePlayer p(s, 48000.0, sineSample(400.0, 0.5));
        p.modes[kStretchMode] = stretch;
        p.modes[kInterpolation] = 3;
        p.set(kSculpt, 50.0f);
        p.set(kSpray, 30.0f);
        std::vector<float> l(4096 + 100), r(4096 + 100);
        vtl::test::AllocationScope scope;
        p.start();
        p.engine->render(p.args, l.data(), r.data(), int(l.size()));
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_EQ(scope.locks(), 0u);
    }
}

} // namespace sample_engine_test
