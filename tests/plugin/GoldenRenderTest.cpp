// Golden renders: each case builds a patch in code, renders it offline
// through the processor of its build and compares the render's fingerprint
// (per-20 ms RMS and spectral centroid per channel, full-length peak) with
// the one stored in data/golden/<case>.txt. Adding a case is one row of
// cases().
//
//   tools/golden.sh --rewrite   renders every case again, rewrites the stored
//                               fingerprints and prints each case's largest change
#include "GoldenFingerprint.h"
#include "ProcessorFixture.h"
#include "common/BuildPaths.h"

#include "core/ModSrc.h"
#include "core/Rng.h"
#include "factory/ContentIndex.h"
#include "fx/FxKind.h"
#include "osc/Engine.h"
#include "osc/WarpModes.h"
#include "patch/PresetBuilder.h"
#include "plugin/OfflineRender.h"
#include "presets/Designer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vtl::test {
namespace {


// Chosen from measurement. gcc at -O0 and -O3 and clang at -O3 render these
// cases bit for bit alike; building the system with fused multiply-adds
// (-ffp-contract=fast -mfma) moves no window's RMS by more than 2e-5 dB, no
// centroid by more than 0.002 % and no peak by more than 2e-5 dB. Scaling the
// state-variable filter's coefficient by 1.001 moves its sweeps' RMS by 0.011
// to 0.021 dB, by 1.01 moves it by 0.1 to 0.2 dB; 0.1 cent more unison detune
// moves RMS by 4.7 dB.
constexpr Tolerance kTolerance{.rmsDb = 0.01, .centroidPct = 0.1, .peakDb = 0.01};

// The patch of a case. Every parameter and option named must exist and every
// value must lie in its range, so that a renamed id fails the case instead of
// quietly rendering the default. `design` places oscillators and flow modules
// as the factory presets do, on the same builder.
struct CasePatch {
    explicit CasePatch(bool effect) : design(false), builder(*design.builder)
    {
        *design.builder = PresetBuilder(effect); // the build's default patch, as a bare builder starts
    }

    CasePatch& set(const std::string& id, float value)
    {
        const int i = params().find(id);
        if (i < 0) {
            ADD_FAILURE() << "no parameter " << id;
            return *this;
        }
        const ParamSpec& spec = params().specs[size_t(i)];
        if (value < std::min(spec.min, spec.max) || value > std::max(spec.min, spec.max))
            ADD_FAILURE() << id << " = " << value << " lies outside " << spec.min << ".." << spec.max;
        builder.set(id, value);
        return *this;
    }

    // A choice parameter by the name of its option.
    CasePatch& option(const std::string& id, const std::string& name)
    {
        if (const int i = params().find(id); i >= 0) {
            const std::vector<std::string>& options = params().specs[size_t(i)].choices;
            const auto it = std::find(options.begin(), options.end(), name);
            if (it != options.end())
                return set(id, float(it - options.begin()));
        }
        ADD_FAILURE() << "no option \"" << name << "\" of " << id;
        return *this;
    }

    // An oscillator's warp mode parameter by the mode's name.
    CasePatch& warpMode(const std::string& id, const std::string& name)
    {
        for (int m = 0; m < osc::numWarpModes(); ++m)
            if (name == osc::warpModeInfo(m).name)
                return set(id, float(m));
        ADD_FAILURE() << "no warp mode \"" << name << "\"";
        return *this;
    }

    // An oscillator's source parameter by the factory wavetable's name.
    CasePatch& wavetable(const std::string& id, const std::string& name)
    {
        const std::vector<ContentEntry>& tables = contentIndex().wavetables;
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].name == name)
                return set(id, float(i));
        ADD_FAILURE() << "no factory wavetable \"" << name << "\"";
        return *this;
    }

    CasePatch& route(ModSrc src, const std::string& id, float amount, bool bipolar)
    {
        if (params().find(id) < 0)
            ADD_FAILURE() << "no route destination " << id;
        builder.route(src, id, amount, bipolar);
        return *this;
    }

    presets::Designer design;
    PresetBuilder& builder;
};

using PatchFn = std::function<void(CasePatch&)>;
using PlayFn = std::function<void(plugin::RenderRequest&)>;

struct GoldenCase {
    const char* name; // file name and test name
    bool effect;      // the effect build
    double seconds;
    PatchFn patch;
    PlayFn play;
};

ModSrc envelope(int n)
{
    return ModSrc(int(ModSrc::Env1) + n - 1);
}

// Velocity-100 notes, the k-th starting k * step seconds in, all released at `off`.
PlayFn notes(std::vector<int> keys, double off, double step = 0.0)
{
    return [keys = std::move(keys), off, step](plugin::RenderRequest& r) {
        for (size_t k = 0; k < keys.size(); ++k) {
            r.midi.addEvent(juce::MidiMessage::noteOn(1, keys[k], juce::uint8(100)), double(k) * step);
            r.midi.addEvent(juce::MidiMessage::noteOff(1, keys[k]), off);
        }
        r.midi.sort();
        r.midi.updateMatchedPairs();
    };
}

// Independent uniform noise on both input channels, `level` at most, for `seconds`.
PlayFn noise(uint64_t seed, float level, double seconds)
{
    return [=](plugin::RenderRequest& r) {
        Rng rng(seed);
        r.input.setSize(2, int(seconds * r.sampleRate));
        for (int i = 0; i < r.input.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                r.input.setSample(c, i, level * rng.bipolar());
    };
}

// A saw on Osc A through filter 1 of the given type, its cutoff swept from
// 50 Hz to about 8 kHz by a slow envelope.
PatchFn filterSweep(std::string type)
{
    return [type = std::move(type)](CasePatch& p) {
        p.wavetable("oscA_source", "Saw")
            .set("oscA_f1", 1.0f)
            .option("f1_type", type)
            .set("f1_cut", 50.0f)
            .set("f1_res", 0.5f)
            .set("env2_attack", 1.2f)
            .set("env2_sustain", 1.0f)
            .route(envelope(2), "f1_cut", 0.56f, false);
    };
}

// A morphing table with 16 detuned, spread unison copies and both warps.
void unisonWarps(CasePatch& p)
{
    p.wavetable("oscA_source", "Saw to Square")
        .set("oscA_k1", 0.3f)
        .set("oscA_uniVoices", 16.0f)
        .set("oscA_uniDetune", 0.35f)
        .set("oscA_uniWidth", 0.8f)
        .set("oscA_k2", 0.45f)
        .warpMode("oscA_m1", "Sync")
        .set("oscA_warp2", 0.5f)
        .warpMode("oscA_warp2Mode", "Sine Shaper");
}

// A saw through a ladder whose cutoff follows a triangle LFO and envelope 3.
void lfoAndEnvelopeToCutoff(CasePatch& p)
{
    p.wavetable("oscA_source", "Saw")
        .set("oscA_f1", 1.0f)
        .option("f1_type", "Ladder LP · 12")
        .set("f1_cut", 500.0f)
        .set("f1_res", 0.4f)
        .option("lfo1_shape", "Tri")
        .option("lfo1_mode", "Retrig")
        .set("lfo1_rate", 3.0f)
        .set("env3_attack", 0.08f)
        .set("env3_decay", 0.5f)
        .set("env3_sustain", 0.2f)
        .route(ModSrc::Lfo1, "f1_cut", 0.2f, true)
        .route(envelope(3), "f1_cut", 0.45f, false);
}

// FM on a saw: Split with Mod 1 at twice the note, a strike and some age.
void fmSplitStrike(CasePatch& p)
{
    p.wavetable("oscA_source", "Saw")
        .option("oscA_engine", "FM")
        .set("oscA_k1", 0.25f)  // Algo: Split
        .set("oscA_k2", 0.5f)   // Ratio 1: 2
        .set("oscA_k3", 0.4f)   // FM 1
        .set("oscA_k5", 0.2f)   // FM 2
        .set("oscA_k7", 0.6f)   // Strike
        .set("oscA_k8", 0.3f)   // Age
        .set("oscA_k11", 0.2f); // Scorch
}

// Harmonic on a morphing table: all partials, flat tilt and time arrow,
// spread, drift and shine.
void harmonicSculpt(CasePatch& p)
{
    p.wavetable("oscA_source", "Saw to Square")
        .option("oscA_engine", "Harmonic")
        .set("oscA_k1", 0.3f)  // Hue
        .set("oscA_k2", 1.0f)  // Partials: 512
        .set("oscA_k3", 0.5f)  // Lean: flat
        .set("oscA_k4", 0.6f)  // Fan
        .set("oscA_k5", 0.3f)  // Grit
        .set("oscA_k10", 0.4f) // Shine
        .set("oscA_k11", 0.5f) // Wilt: none
        .set("oscA_uniVoices", 4.0f)
        .set("oscA_uniDetune", 0.2f);
}

// Osc A alone on an engine kind at its knobs' and modes' defaults, reading
// factory content `source` (the Wavetable's table, a sample, an instrument).
PatchFn engineAt(osc::EngineType engine, int source)
{
    return [=](CasePatch& p) {
        p.design.osc(0, engine, source, 0.7f);
        if (p.design.unknownIds != 0)
            ADD_FAILURE() << "the oscillator names parameters that do not exist";
    };
}

// The effect build's default patch with one effect kind at its card defaults in the rack.
PatchFn rackAtCard(fx::Kind kind)
{
    return [=](CasePatch& p) {
        if (p.builder.addRackFx(kind, 1, false) < 0)
            ADD_FAILURE() << "no free slot";
    };
}

std::vector<int> everyOtherKey(int from, int count)
{
    std::vector<int> keys;
    for (int k = 0; k < count; ++k)
        keys.push_back(from + 2 * k);
    return keys;
}

// Resynth without a sample (its built-in saw) through Quality, Shape
// "Vowel", Formant, Tilt, Melt and the "Ember" drive, with 4 unison copies.
void resynthSculpted(CasePatch& p)
{
    p.option("oscA_engine", "Resynth")
        .set("oscA_k4", 0.5f)  // Shape
        .set("oscA_m2", 7.0f)  // Vowel
        .set("oscA_k5", 0.3f)  // Drive
        .set("oscA_m3", 5.0f)  // Ember
        .set("oscA_k7", 0.6f)  // Quality
        .set("oscA_k8", 0.6f)  // Formant +4.8 st
        .set("oscA_k9", 0.4f)  // Tilt -20 %
        .set("oscA_k12", 0.2f) // Melt
        .set("oscA_uniVoices", 4.0f);
}

const std::vector<GoldenCase>& cases()
{
    static const std::vector<GoldenCase> rows = {
        // name, effect build, seconds, patch, what plays
        {"init_chord", false, 1.6, [](CasePatch&) {}, notes({60, 64, 67}, 1.2)},
        {"wavetable_unison16_warps", false, 1.6, unisonWarps, notes({48, 55}, 1.2)},
        {"fm_split_strike", false, 1.6, fmSplitStrike, notes({48, 55}, 1.2)},
        {"harmonic_sculpt", false, 1.6, harmonicSculpt, notes({48, 55}, 1.2)},
        // One sweep per built filter family (of "Dirty & Weird" only the Scream
        // types are built); the other families pass their input through.
        {"sweep_ladder", false, 1.6, filterSweep("Ladder LP · 24"), notes({48}, 1.4)},
        {"sweep_two_pole", false, 1.6, filterSweep("Two-Pole BP"), notes({48}, 1.4)},
        {"sweep_pole_mix", false, 1.6, filterSweep("POLE HP · 12"), notes({48}, 1.4)},
        {"sweep_state_variable", false, 1.6, filterSweep("SVF LP"), notes({48}, 1.4)},
        {"sweep_multi", false, 1.6, filterSweep("Multi LP+BP"), notes({48}, 1.4)},
        {"sweep_dirty_scream", false, 1.6, filterSweep("Scream LP"), notes({48}, 1.4)},
        {"sweep_comb", false, 1.6, filterSweep("Comb +"), notes({48}, 1.4)},
        {"sweep_formant", false, 1.6, filterSweep("Formant Morph"), notes({48}, 1.4)},
        {"sweep_phaser", false, 1.6, filterSweep("Phaser 8P"), notes({48}, 1.4)},
        {"sweep_bode", false, 1.6, filterSweep("Bode Shifter"), notes({48}, 1.4)},
        {"sweep_eq", false, 1.6, filterSweep("Band EQ"), notes({48}, 1.4)},
        {"sweep_reverb", false, 1.6, filterSweep("Reverb Filter"), notes({48}, 1.4)},
        {"sweep_lofi", false, 1.6, filterSweep("Bit-Crush"), notes({48}, 1.4)},
        {"lfo_env_cutoff", false, 1.8, lfoAndEnvelopeToCutoff, notes({48, 55}, 1.4)},
        {"resynth_sculpted", false, 1.6, resynthSculpted, notes({48, 55}, 1.2)},
        // A rolled 32-note chord over 8 voices: every note from the ninth steals.
        {"chord32_stealing", false, 1.6, [](CasePatch& p) { p.set("voice_count", 8.0f); },
         notes(everyOtherKey(36, 32), 1.1, 0.02)},
        {"fx_noise_default", true, 1.0, [](CasePatch&) {}, noise(17, 0.3f, 0.8)},
        {"fx_delay_tape", true, 1.5,
         [](CasePatch& p) {
             p.builder.addRackFx(fx::Kind::Delay, 1, false);
             p.set("fx01_type", 1.0f).set("fx01_menu1", 2.0f).set("fx01_p1", 0.3f).set("fx01_p2", 0.6f);
         },
         noise(17, 0.3f, 0.8)},
        {"fx_utility_turn", true, 1.0,
         [](CasePatch& p) {
             p.builder.addRackFx(fx::Kind::Utility, 1, false);
             p.set("fx01_type", 1.0f).set("fx01_p1", 0.6f).set("fx01_p2", 0.9f).set("fx01_p7", 0.8f);
         },
         noise(17, 0.3f, 0.8)},
        // The engine kinds the cases above leave out, each at its defaults.
        {"engine_sample", false, 1.6, engineAt(osc::EngineType::Sample, 400), notes({48, 55}, 1.2)},
        {"engine_granular", false, 1.6, engineAt(osc::EngineType::Granular, 1590), notes({48, 55}, 1.2)},
        {"engine_modal", false, 1.6, engineAt(osc::EngineType::Modal, 0), notes({48, 55}, 1.2)},
        {"engine_acoustic", false, 1.6, engineAt(osc::EngineType::Acoustic, 55), notes({48, 55}, 1.2)},
        // Every effect kind at its card defaults over noise, with a tail after it stops.
        {"fx_card_reverb", true, 1.5, rackAtCard(fx::Kind::Reverb), noise(17, 0.3f, 0.8)},
        {"fx_card_delay", true, 1.5, rackAtCard(fx::Kind::Delay), noise(17, 0.3f, 0.8)},
        {"fx_card_distortion", true, 1.5, rackAtCard(fx::Kind::Distortion), noise(17, 0.3f, 0.8)},
        {"fx_card_granular", true, 1.5, rackAtCard(fx::Kind::Granular), noise(17, 0.3f, 0.8)},
        {"fx_card_filter", true, 1.5, rackAtCard(fx::Kind::Filter), noise(17, 0.3f, 0.8)},
        {"fx_card_chorus", true, 1.5, rackAtCard(fx::Kind::Chorus), noise(17, 0.3f, 0.8)},
        {"fx_card_flanger", true, 1.5, rackAtCard(fx::Kind::Flanger), noise(17, 0.3f, 0.8)},
        {"fx_card_phaser", true, 1.5, rackAtCard(fx::Kind::Phaser), noise(17, 0.3f, 0.8)},
        {"fx_card_tape", true, 1.5, rackAtCard(fx::Kind::Tape), noise(17, 0.3f, 0.8)},
        {"fx_card_equalizer", true, 1.5, rackAtCard(fx::Kind::Equalizer), noise(17, 0.3f, 0.8)},
        {"fx_card_widen", true, 1.5, rackAtCard(fx::Kind::Widen), noise(17, 0.3f, 0.8)},
        {"fx_card_compress", true, 1.5, rackAtCard(fx::Kind::Compress), noise(17, 0.3f, 0.8)},
        {"fx_card_multiband", true, 1.5, rackAtCard(fx::Kind::Multiband), noise(17, 0.3f, 0.8)},
        {"fx_card_bode", true, 1.5, rackAtCard(fx::Kind::Bode), noise(17, 0.3f, 0.8)},
        {"fx_card_splitter", true, 1.5, rackAtCard(fx::Kind::Splitter), noise(17, 0.3f, 0.8)},
        {"fx_card_utility", true, 1.5, rackAtCard(fx::Kind::Utility), noise(17, 0.3f, 0.8)},
        // The four flow modules, each on its first factory card preset as the presets place it.
        {"flow_arp", false, 1.8, [](CasePatch& p) { p.design.arp(0, 0x1, -1); }, notes({48, 52, 55}, 1.5)},
        {"flow_robin", false, 1.8,
         [](CasePatch& p) {
             p.design.osc(1, osc::EngineType::Wavetable, 0, 0.6f);
             p.design.robin(0, 0x3);
         },
         notes({48, 52, 55}, 1.5, 0.1)},
        {"flow_shaper", false, 1.8, [](CasePatch& p) { p.design.shaper(0); }, notes({48, 55}, 1.5)},
        {"flow_glitch", false, 1.8, [](CasePatch& p) { p.design.glitch(0, 99.0f, 100.0f); }, notes({48, 55}, 1.5)},
    };
    return rows;
}

bool rewriting()
{
    const char* v = std::getenv("VTL_GOLDEN_REWRITE");
    return v != nullptr && *v != 0 && *v != '0';
}

juce::File goldenDir()
{
    return juce::File(vtl::paths::testDataDir()).getChildFile("golden");
}

juce::File goldenFile(const GoldenCase& c)
{
    return goldenDir().getChildFile(juce::String(c.name) + ".txt");
}

bool readGolden(const juce::File& file, Fingerprint& out)
{
    return file.existsAsFile() && parseFingerprint(file.loadFileAsString().toStdString(), out);
}

// What a rewrite changed: per measure the largest change, and how many values
// moved beyond the tolerance.
void printChange(const GoldenCase& c, const Fingerprint& now, const juce::File& file)
{
    Fingerprint old;
    if (!readGolden(file, old)) {
        std::printf("golden %s: new\n", c.name);
        return;
    }
    if (fingerprintText(now) == file.loadFileAsString().toStdString()) {
        std::printf("golden %s: unchanged\n", c.name);
        return;
    }
    const Comparison cmp = compareFingerprints(now, old, kTolerance);
    if (!cmp.layoutError.empty()) {
        std::printf("golden %s: %s\n", c.name, cmp.layoutError.c_str());
        return;
    }
    std::printf("golden %s: %zu values beyond tolerance; largest changes:\n", c.name, cmp.failures.size());
    for (const Deviation& d : cmp.largest)
        if (d.amount >= 0.0)
            std::printf("    %s\n", describe(d, old).c_str());
}

class GoldenRenderTest : public ProcessorFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(GoldenRenderTest, MatchesItsFingerprint)
{
    const GoldenCase& c = cases()[GetParam()];
    CasePatch patch(c.effect);
    c.patch(patch);
    ASSERT_FALSE(HasFailure()) << c.name << ": the patch names what does not exist";

    plugin::VantileProcessor& processor = make(c.effect);
    PatchFile built = patch.builder.build();
    if (c.effect)
        routeInputThroughRack(built);
    processor.model().loadFile(built, c.name, false);
    plugin::RenderRequest request;
    request.sampleRate = kRate;
    request.seconds = c.seconds;
    c.play(request);
    const plugin::RenderResult result = plugin::renderOffline(processor, request);
    ASSERT_TRUE(result.contentReady) << c.name;
    const Fingerprint print = fingerprintOf(result.audio, kRate);
    // A case that renders silence proves nothing; never store one.
    ASSERT_GT(std::max(print.peakDb[0], print.peakDb[1]), -40.0) << c.name << " renders silence";

    const juce::File file = goldenFile(c);
    if (rewriting()) {
        printChange(c, print, file);
        ASSERT_TRUE(goldenDir().createDirectory());
        ASSERT_TRUE(file.replaceWithText(fingerprintText(print), false, false, "\n")) << file.getFullPathName();
        return;
    }
    Fingerprint golden;
    ASSERT_TRUE(readGolden(file, golden))
        << c.name << ": no readable fingerprint at " << file.getFullPathName() << "; run tools/golden.sh --rewrite";
    const Comparison cmp = compareFingerprints(print, golden, kTolerance);
    ASSERT_TRUE(cmp.layoutError.empty()) << c.name << ": " << cmp.layoutError;
    if (!cmp.failures.empty()) {
        constexpr size_t kShown = 6;
        std::string text = std::string(c.name) + " differs from its golden render in "
            + std::to_string(cmp.failures.size()) + " values; the largest:";
        for (const Deviation& d : cmp.largest)
            if (d.amount > d.tolerance)
                text += "\n  " + describe(d, golden);
        text += "\nthe first:";
        for (size_t i = 0; i < std::min(kShown, cmp.failures.size()); ++i)
            text += "\n  " + describe(cmp.failures[i], golden);
        ADD_FAILURE() << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRenderTest, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return cases()[info.param].name; });

// A stored fingerprint without a case is a leftover of a renamed or removed case.
TEST(GoldenRenderFiles, EveryFingerprintHasACase)
{
    for (const juce::File& f : goldenDir().findChildFiles(juce::File::findFiles, false, "*.txt")) {
        bool found = false;
        for (const GoldenCase& c : cases())
            found = found || f == goldenFile(c);
        EXPECT_TRUE(found) << f.getFileName() << " belongs to no case";
    }
}

} // namespace
} // namespace vtl::test
