/*
 * Builds the settings for glitches, textures, sound effects, drum loops and percussion on a
 * Designer and describes each result in Meta. Glitch and sound effects first call a helper that
 * sets up the source and returns a table row with its wording; the others set up their sources
 * directly. Each recipe then sets envelopes and effects and finishes with the macros, some of
 * which take the slots returned by the effect helpers, so that order has to stay. A single random
 * source runs through each recipe, and moving a draw changes the values that later ones receive.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Sound-design recipes: Glitch, Texture, Sound Effects, Drum Loop and
// Percussion. Each is a fixed sequence of draws chosen by the variant alone.
namespace vtl::presets {

namespace {

using osc::EngineType;


// (factor × variant) mod n, never negative.
int cycle(int64_t factor, int variant, int n)
{
    // The product is taken in 64 bits so that a large variant cannot overflow int. For factor 5,
    // variant -1 and n = 6 the remainder is -5, and adding 6 gives 1.
    const int64_t r = (factor * int64_t(variant)) % n;
    return int(r < 0 ? r + n : r);
}

// An Analog table of the first kind in a random flavour; one draw.
int analogSawTable(Rng& rng)
{
    // Gives one of 30, 36, 42, 48, 54, 60 or 66, the first entry in each row of six.
    return 30 + 6 * int(rng.next() % 7);
}

// The frequency of middle C: combs tuned here follow the played key.
constexpr float kEffectMiddleC = 261.62555f;

// The opening words of the preset's description, which recipeGlitch completes, and its two style
// words.
struct GlitchSource {
    const char* start;
    const char* styles[2];
};

// Builds Glitch source s on Osc A and Osc B.
const GlitchSource& glitchSource(Designer& d, Rng& r, int s)
{
    // Rows match the switch cases below by position, so a new source needs both a row and a case.
    // Being static, the rows outlive the call, and the returned reference stays valid.
    static const std::array<GlitchSource, 6> sources = {{
        {"Vocal chops", {"Organic", "Dirty"}},
        {"A stepped digital key", {"Bright", "Dirty"}},
        {"A sampled poly chord", {"Warm", "Dirty"}},
        {"A crunchy FM tone", {"Metallic", "Dirty"}},
        {"A wide saw chord", {"Wide", "Dirty"}},
        {"A grain texture over a chaotic table", {"Evolving", "Dirty"}},
    }};
    switch (s) {
    case 0:
        d.osc(kOscA, EngineType::Sample, smp::in(r, 2080, 97), 0.6f).mode(kOscA, 1, 1);
        d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 114, 154), 0.25f);
        break;
    case 1:
        d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, 72, 114), 0.5f);
        d.knob(kOscA, 1, pick(r, 20.0f, 80.0f)).mode(kOscA, 4, 1);
        d.osc(kOscB, EngineType::Wavetable, 4, 0.3f).tune(kOscB, -1, 0, 0.0f);
        break;
    case 2:
        d.osc(kOscA, EngineType::Sample, smp::in(r, 0, 220), 0.6f).mode(kOscA, 1, 1);
        d.osc(kOscB, EngineType::Wavetable, analogSawTable(r), 0.25f).unison(kOscB, 3, 0.15f, 0.6f, 0, 0.5f);
        break;
    case 3:
        d.osc(kOscA, EngineType::Fm, 0, 0.55f);
        // The same FM ratio knob that the FM pluck sets; whole numbers keep the tone's overtones
        // on the note. This case draws three values where case 4 draws one, so the rolls in
        // recipeGlitch start from different points for each source.
        d.knob(kOscA, 2, float(oneOf(r, std::array<int, 3>{3, 5, 7})));
        d.knob(kOscA, 3, pick(r, 30.0f, 60.0f));
        d.knob(kOscA, 12, pick(r, 10.0f, 40.0f));
        d.osc(kOscB, EngineType::Wavetable, 0, 0.3f).tune(kOscB, -1, 0, 0.0f);
        break;
    case 4:
        d.osc(kOscA, EngineType::Wavetable, analogSawTable(r), 0.5f).unison(kOscA, 5, 0.2f, 0.8f, 0, 0.5f);
        d.osc(kOscB, EngineType::Wavetable, 0, 0.3f).tune(kOscB, -1, 0, 0.0f);
        break;
    default:
        d.osc(kOscA, EngineType::Granular, smp::in(r, 1590, 140), 0.6f);
        d.knob(kOscA, 2, 40.0f).knob(kOscA, 3, 60.0f).knob(kOscA, 4, 40.0f);
        d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 232, 270), 0.3f);
        break;
    }
    // There is no bounds check, so s must be 0 to 5. The caller's cycle(..., 6) keeps to that
    // range, and the default case stands for 5.
    return sources[size_t(s)];
}

// The description is used as it is, and the four nouns are copied into the Meta of the preset.
struct SoundEffect {
    const char* description;
    std::array<const char*, 4> nouns;
};

// Builds effect s: its oscillator, noise, modulation and filter 1.
const SoundEffect& soundEffect(Designer& d, Rng& r, int s)
{
    static const std::array<SoundEffect, 8> effects = {{
        {"A riser: saws and noise climbing two octaves as the filter opens", {"Riser", "Ascent", "Liftoff", "Updraft"}},
        {"A laser zap: a square falling three octaves in a blink", {"Zap", "Blaster", "Phaser Gun", "Ray"}},
        {"A siren wailing over a fifth", {"Siren", "Alarm", "Klaxon", "Wail"}},
        {"An impact: a noise blast and a sub that drops away under it", {"Impact", "Slam", "Meteor", "Crash Site"}},
        {"A noise sweep up and down through a resonant band", {"Sweep", "Whoosh", "Gust", "Fly-By"}},
        {"A chaotic FM transmission: a Lorenz LFO steering pitch and index",
         {"Transmission", "Probe", "Signal Lost", "Saucer"}},
        {"A machine room tuned to the key you hold", {"Machine", "Turbine", "Generator", "Engine Room"}},
        {"A downlifter: a cinematic table sinking two octaves as it fades",
         {"Downlifter", "Descent", "Sinkhole", "Fall"}},
    }};
    // Coarse-tune route amounts are fractions of its 128-semitone span.
    switch (s) {
    // Envelope 2 rises over its drawn attack of 2 to 3 and then holds at full level, so pitch and
    // filter stay at the top while the key is down. 0.1875 x 128 = 24 semitones, the two octaves
    // of the riser.
    case 0:
        d.osc(kOscA, EngineType::Wavetable, analogSawTable(r), 0.5f).unison(kOscA, 5, 0.3f, 0.9f, 0, 0.5f);
        d.noise(0, 40.0f, 100.0f, 0.0f);
        d.env(2, pick(r, 2.0f, 3.0f), 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(2), "oscA_coarse", 0.1875f, false).route(envSrc(2), "f1_cut", 0.4f, false);
        d.filter(1, "SVF LP", 300.0f, 0.3f, 0.0f).filterSends(1, false, true);
        break;
    case 1:
        d.osc(kOscA, EngineType::Wavetable, 4, 0.5f);
        // The pitch starts 0.28125 x 128 = 36 semitones up and drops to the played note within the
        // drawn decay. Envelope 1 is set here too, and recipeSoundFx leaves it alone for this
        // effect.
        d.env(2, 0.001f, pick(r, 0.1f, 0.3f), 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(2), "oscA_coarse", 0.28125f, false);
        d.filter(1, "SVF LP", 6000.0f, 0.2f, 0.0f);
        d.env(1, 0.001f, 0.3f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f);
        break;
    case 2: {
        d.osc(kOscA, EngineType::Wavetable, 10, 0.5f);
        const int shape = oneOf(r, std::array<int, 2>{1, 0});
        // The LFO's drawn rate sets the speed of the wail. Its route amount of 0.0546875 x 128
        // comes to 7 semitones, a fifth.
        d.lfo(2, shape, pick(r, 0.3f, 1.2f), 1.0f, 1);
        d.route(lfoSrc(2), "oscA_coarse", 0.0546875f, true);
        d.filter(1, "Two-Pole BP", 1500.0f, 0.3f, 0.0f);
        break;
    }
    case 3:
        d.noise(oneOf(r, std::array<int, 3>{2, 17, 25}), 70.0f, 100.0f, 0.0f);
        d.osc(kOscA, EngineType::Wavetable, 0, 0.6f).tune(kOscA, -2, 0, 0.0f);
        // The sub is already two octaves down; this envelope starts it 0.09375 x 128 = 12
        // semitones higher and lets it fall. It also drives the filter, so the blast darkens as
        // the pitch drops.
        d.env(2, 0.001f, 0.6f, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(2), "oscA_coarse", 0.09375f, false);
        d.filter(1, "Ladder LP · 24", 200.0f, 0.2f, 0.0f).filterSends(1, false, true);
        filterEnv(d, 1, 2, 0.4f);
        d.env(1, 0.001f, 1.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        break;
    case 4:
        d.noise(oneOf(r, std::array<int, 3>{0, 1, 13}), 100.0f, 100.0f, 0.0f);
        d.filter(1, "SVF BP", 800.0f, 0.7f, 0.0f).filterSends(1, false, true);
        d.osc(kOscA, EngineType::Wavetable, 0, 0.1f);
        // The slow LFO moves the cutoff of the band-pass, and that is the sweep. Osc A stays at a
        // level of 0.1, well under the noise.
        d.lfo(2, 1, pick(r, 0.1f, 0.3f), 1.0f, 1);
        d.route(lfoSrc(2), "f1_cut", 0.35f, true);
        break;
    case 5:
        d.osc(kOscA, EngineType::Fm, 0, 0.5f);
        // Drawn from a continuous range, so the FM ratio is rarely a whole number and the tone
        // sounds clangy. LFO 2 below moves the pitch with an amount of 0.0390625 x 128 = 5
        // semitones.
        d.knob(kOscA, 2, pick(r, 1.3f, 3.7f));
        d.knob(kOscA, 3, 60.0f).knob(kOscA, 12, 70.0f).knob(kOscA, 10, 40.0f);
        d.lfo(2, 9, pick(r, 0.5f, 2.0f), 1.0f, 0);
        d.route(lfoSrc(2), "oscA_k3", 0.3f, true).route(lfoSrc(2), "oscA_coarse", 0.0390625f, true);
        d.filter(1, "SVF LP", 5000.0f, 0.2f, 0.0f);
        break;
    case 6:
        d.noise(oneOf(r, std::array<int, 4>{37, 40, 41, 43}), 70.0f, 100.0f, 0.0f);
        d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, 154, 192), 0.35f).tune(kOscA, -1, 0, 0.0f);
        // The comb is tuned to the key, so it gives the unpitched noise the note being played.
        d.filter(1, "Comb Octave", kEffectMiddleC, 0.7f, 0.0f);
        d.filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f).filterSends(1, false, true);
        break;
    default:
        d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, 270, 308), 0.5f);
        d.unison(kOscA, 4, 0.25f, 0.8f, 0, 0.5f);
        d.env(2, 0.001f, pick(r, 1.5f, 2.5f), 0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(2), "oscA_coarse", -0.1875f, false).route(envSrc(2), "oscA_k1", 0.4f, false);
        d.filter(1, "SVF LP", 4000.0f, 0.2f, 0.0f);
        break;
    }
    // s must be 0 to 7, and the caller's cycle(1, ..., 8) ensures it. The default case builds
    // effect 7.
    return effects[size_t(s)];
}

} // namespace

void recipeGlitch(Designer& d, RecipeArgs& args)
{
    static const std::vector<std::string> nouns = {
        "Fault",  "Error",  "Stutter", "Bitstorm", "Corruption", "Overflow", "Skip",     "Fracture", "Splice",
        "Jitter", "Buffer", "Shard",   "Hiccup",   "Dropout",    "Scramble", "Checksum", "Packet",   "Fragment"};
    static const std::array<const char*, 3> filterTypes = {"SVF LP", "Ladder LP · 12", "Morph SVF"};
    static const std::array<int, 6> shaperPresets = {1, 3, 5, 14, 15, 24};
    static const std::array<int, 3> crushTypes = {20, 21, 22}; // Downsample, Bitcrush, Overflow
    static const std::array<int, 3> delayNotes = {10, 11, 13};

    Rng& r = args.rng;
    Meta& meta = *args.meta;
    meta.nouns = nouns;
    // Steps of 5 through six sources give the order 0, 5, 4, 3, 2, 1. The helper has to run before
    // the sends below, as it sets up both oscillators.
    const GlitchSource& source = glitchSource(d, r, cycle(5, args.variant, 6));
    meta.styles = {source.styles[0], source.styles[1]};
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);

    const char* filterType = oneOf(r, filterTypes);
    const float cutoff = pick(r, 2000.0f, 7000.0f);
    const float resonance = pick(r, 0.1f, 0.3f);
    d.filter(1, filterType, cutoff, resonance, 0.0f);
    const float sustain = pick(r, 0.6f, 0.9f);
    const float release = pick(r, 0.2f, 0.5f);
    d.env(1, 0.003f, 0.8f, sustain, release, 0.0f, 0.0f, 0.0f);

    // Gives card presets 1 to 23: variant 0 gives 1, variant 1 gives 8 and variant 4 gives 28 mod
    // 23 + 1 = 6. Sources repeat every 6 variants and presets every 23, so a pairing returns after
    // 138.
    d.glitch(cycle(7, args.variant, 23) + 1, pick(r, 35.0f, 65.0f), 100.0f);
    if (chance(r, 0.35f))
        d.shaper(oneOf(r, shaperPresets));
    if (chance(r, 0.3f))
        addBode(d, r, pick(r, 20.0f, 40.0f));
    // Remains -1 if no crusher is added. Macro 3 checks it and then turns up the Glitch card's own
    // crush amount instead, so the "Crush" control exists either way.
    int crush = -1;
    if (chance(r, 0.5f)) {
        const int type = oneOf(r, crushTypes);
        const float drive = pick(r, 20.0f, 50.0f);
        const float mix = pick(r, 30.0f, 60.0f);
        crush = addDrive(d, r, type, drive, mix, 63);
    }
    // Drawn in a statement of its own because the delay call already draws its note length, and
    // the order of two draws in one call is not fixed.
    const float delayMix = pick(r, 12.0f, 25.0f);
    const int delay = addDelay(d, r, delayMix, true, oneOf(r, delayNotes), false);
    const int space = addSpace(d, r, args.style, pick(r, 0.25f, 0.5f), 63, false);

    macroMulti(d, 1, "Glitch", 0.5f, {{"glitch1_chance", 0.5f}}, true);
    macroTone(d, 2, 1, 0.3f, "Tone");
    if (crush >= 0)
        macroGrit(d, 3, crush, {}, 0.0f, "Crush");
    else
        macroMulti(d, 3, "Crush", 0.0f, {{"glitch1_crshAmt", 0.5f}}, false);
    macroSpace(d, 4, space, delay, "Space");
    macroMulti(d, 5, "Chaos", 0.0f, {{"glitch1_chaos", 0.6f}}, false);

    // The first operand is made a std::string because two C strings cannot be joined with +.
    meta.description =
        std::string(source.start) + " through a Glitch card that repeats, reverses and freezes bits of what you play";
    d.gain(0.0f);
}

void recipeTexture(Designer& d, RecipeArgs& args)
{
    static const std::vector<std::string> nouns = {"Surface", "Grain",  "Weave", "Fabric", "Moss",         "Sediment",
                                                   "Rust",    "Patina", "Bark",  "Gravel", "Static Field", "Crackle"};
    // Whisper Cloud .. Shortwave, Static Crackle, Campfire, Bubbles.
    static const std::array<int, 10> noises = {50, 51, 52, 53, 54, 55, 56, 34, 32, 29};
    static const std::array<const char*, 4> combTypes = {"Comb +", "Comb Shimmer", "Comb Damp", "Formant Morph"};

    Rng& r = args.rng;
    Meta& meta = *args.meta;
    meta.nouns = nouns;
    // The variant alone picks the noise, in table order and starting over after ten; only its
    // level is random.
    d.noise(noises[size_t(cycle(1, args.variant, 10))], pick(r, 60.0f, 85.0f), 100.0f, 0.0f);

    const char* combType = oneOf(r, combTypes);
    d.filter(1, combType, kEffectMiddleC, pick(r, 0.6f, 0.85f), 0.0f);
    d.filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f).filterSends(1, false, true);

    d.osc(kOscA, EngineType::Granular, smp::in(r, 1590, 140), 0.4f);
    d.knob(kOscA, 2, pick(r, 20.0f, 60.0f));
    d.knob(kOscA, 3, pick(r, 30.0f, 150.0f));
    d.knob(kOscA, 4, 70.0f).knob(kOscA, 10, 90.0f).send(kOscA, 0.5f, 0.0f);

    // One slow LFO moves both a grain knob and the comb's resonance, so the two drift together.
    // The "Drift" macro below sets the depth of this same LFO.
    d.lfo(1, 6, pick(r, 0.1f, 0.5f), 1.0f, 0);
    d.route(lfoSrc(1), "oscA_k7", 0.4f, true).route(lfoSrc(1), "f1_res", 0.1f, true);

    const float attack = pick(r, 0.1f, 0.6f);
    const float release = pick(r, 1.0f, 2.0f);
    d.env(1, attack, 1.0f, 0.9f, release, 0.0f, 0.0f, 0.0f);

    const int space = addSpace(d, r, args.style, pick(r, 0.5f, 0.8f), 63, false);
    const int delay = chance(r, 0.5f) ? addDelay(d, r, 15.0f, true, -1, false) : -1;

    // Despite its label this moves the resonance and not the tuning: the harder the comb rings,
    // the more clearly the noise takes on the pitch of the note.
    macroMulti(d, 1, "Pitch", 0.5f, {{"f1_res", 0.3f}}, true);
    macroLfoDepth(d, 2, 1, "Drift", 0.5f);
    macroSpace(d, 3, space, delay, "Space");
    macroMulti(d, 4, "Grains", 0.5f, {{"oscA_level", 0.4f}, {"oscA_k2", 0.3f}}, true);

    meta.styles = {"Organic", "Evolving"};
    meta.description = "A found texture tuned to your notes by a resonant comb, with grains drifting through it";
    d.gain(0.0f);
}

void recipeSoundFx(Designer& d, RecipeArgs& args)
{
    static const std::array<const char*, 4> filterFxTypes = {"Phaser 8P", "Ring Mod", "Bit-Crush", "Scream LP"};

    Rng& r = args.rng;
    Meta& meta = *args.meta;
    const int s = cycle(1, args.variant, 8);
    // Must come before the envelope check below, since the zap and the impact write envelope 1
    // inside this call and a later general setting would overwrite it.
    const SoundEffect& effect = soundEffect(d, r, s);
    meta.nouns.assign(effect.nouns.begin(), effect.nouns.end());

    d.send(kOscA, 1.0f, 0.0f);
    // The zap and the impact keep their own short envelopes.
    if (s != 1 && s != 3)
        d.env(1, 0.01f, 1.0f, 1.0f, 0.8f, 0.0f, 0.0f, 0.0f);
    if (chance(r, 0.4f)) {
        const char* type = oneOf(r, filterFxTypes);
        addFilterFx(d, r, type, pick(r, 800.0f, 4000.0f), 0.3f, 50.0f);
    }
    const int delay = addDelay(d, r, 20.0f, true, -1, false);
    const int space = addSpace(d, r, args.style, 0.6f, 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    macroMulti(d, 2, "Pitch", 0.5f, {{"oscA_coarse", 0.1f}}, true);
    macroSpace(d, 3, space, delay, "Space");
    // The amounts have opposite signs because a higher LFO rate and a shorter decay both make an
    // effect faster.
    macroMulti(d, 4, "Speed", 0.5f, {{"lfo2_rate", 0.3f}, {"env2_decay", -0.3f}}, true);

    meta.styles = {"Dirty", "Wide"};
    meta.description = effect.description;
    d.gain(0.0f);
}

void recipeDrumLoop(Designer& d, RecipeArgs& args)
{
    // Drum Machine samples 680 + 10k + j are of kind j: 0 kick, 1 snare, 2 clap, 3 closed hat.
    static const std::array<int, 4> kinds = {0, 1, 3, 2};
    // Indexed by oscillator like kinds, so A to D are kick, snare, hat and clap, with the hat
    // quietest at 0.45. This relies on kOscA to kOscD being 0 to 3.
    static const std::array<float, 4> levels = {0.7f, 0.6f, 0.45f, 0.5f};

    Rng& r = args.rng;
    Meta& meta = *args.meta;
    meta.nouns = {"Breakbeat", "Groove Box", "Drum Circuit", "Loop"};
    for (int o = kOscA; o <= kOscD; ++o) {
        // Each drum draws its own group, so a loop can mix drums from four different groups. Group
        // 5 on the third oscillator gives 680 + 50 + 3 = 733, a closed hat; the highest possible
        // index is 873.
        const int group = int(r.next() % 20);
        d.osc(o, EngineType::Sample, 680 + 10 * group + kinds[size_t(o)], levels[size_t(o)]);
    }
    for (int o = kOscA; o <= kOscD; ++o)
        d.send(o, 0.0f, 0.0f);
    // Envelope 1 falls to zero, so each hit ends on its own even if the arp holds the step longer.
    d.env(1, 0.001f, 0.6f, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f);
    d.arpRobin(21, 13, 0x0f, 11);

    const int squash = addCompress(d, r, 40.0f);
    const int grit = addDrive(d, r, 1, 25.0f, 40.0f, 63);
    const int space = addSpace(d, r, args.style, 0.2f, 63, false);

    macroGrit(d, 1, grit, {}, 0.0f, "Grit");
    // The parameter id is built from the slot that addCompress returned, so the macro follows the
    // compressor if effects are added before it.
    macroMulti(d, 2, "Squash", 0.3f, {{d.fxId(squash, 1), 0.5f}}, false);
    macroSpace(d, 3, space, -1, "Space");
    macroMulti(d, 4, "Swing", 0.0f, {{"arp1_swing", 0.5f}}, false);

    meta.styles = {"Punchy", "Dirty"};
    meta.description = "A drum loop from one key: an Arp card plays the rhythm and Robin hands each hit to the next "
                       "drum (kick, snare, hat, clap)";
    d.gain(0.0f);
}

void recipePercussion(Designer& d, RecipeArgs& args)
{
    // Kettle Drum, Ember Pan, Island Pan, Gourd Balafon.
    static const std::array<int, 4> drums = {72, 70, 71, 69};

    // The variant is not read here or in recipeDrumLoop, so presets from either recipe differ only
    // through the random draws and the style.
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    meta.nouns = {"Hand Drum", "Frame Drum", "Tabla Room", "Kettle"};
    d.osc(kOscA, EngineType::Acoustic, oneOf(r, drums), 0.6f);
    d.osc(kOscB, EngineType::Modal, 0, 0.4f).mode(kOscB, 1, 8);
    d.knob(kOscB, 1, 70.0f).knob(kOscB, 3, 35.0f);
    // Both through filter 1, so that Macro 1 "Tone" shapes the drum.
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    d.filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    d.env(1, 0.001f, 1.2f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f);
    const int space = addSpace(d, r, args.style, 0.35f, 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    // Moves the level of the modelled membrane on Osc B and so sets the balance between it and the
    // acoustic drum, which keeps its level.
    macroMulti(d, 2, "Skin", 0.5f, {{"oscB_level", 0.4f}}, true);
    macroSpace(d, 3, space, -1, "Space");
    // Moves the same knob on both oscillators, a little more on the membrane, so the doubled
    // strike hardens as one sound.
    macroMulti(d, 4, "Hardness", 0.5f, {{"oscB_k1", 0.4f}, {"oscA_k1", 0.3f}}, true);

    meta.styles = {"Organic", "Punchy"};
    meta.description = "A tuned hand drum doubled by a modelled membrane: play it across the keys";
    d.gain(0.0f);
}

} // namespace vtl::presets
