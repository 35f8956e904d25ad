/*
 * Builds sustained presets: pads, atmospheres and strings. A recipe programs oscillators, noise
 * and filters, mostly by a design picked from the variant, then applies common steps for envelope
 * 1, effects and macros. Synth Pad goes through separate archetype functions, which return a
 * PadVoice that tells its closing steps about the chorus, macro name and layer. LFO 1 is kept for
 * the main motion because Macro 2 controls its depth, and effect slots travel in a PadFx from the
 * rack to Macro 3. One Rng is passed by reference throughout, so the order of calls is part of the
 * result.
 */
#include "osc/OscParams.h"
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <array>
#include <initializer_list>
#include <string>

// Synth Pad, Pad, Textural Pad, Atmosphere, Strings and Ensemble. Every draw
// below is part of the presets' identity: rows draw in the order written and a
// branch not taken draws nothing.
namespace vtl::presets {

namespace {

using osc::EngineType;

// Negative, so that padMacros can tell it from an oscillator index with one test and make Macro 5
// a width control.
constexpr int kNoLayer = -1;

constexpr std::array<const char*, 20> kPadNouns = {"Field",  "Haze",   "Bloom", "Cloud",  "Shore",   "Veil",   "Tide",
                                                   "Canopy", "Meadow", "Halo",  "Dawn",   "Glow",    "Mist",   "Lagoon",
                                                   "Aurora", "Harbor", "Sky",   "Valley", "Plateau", "Cascade"};

// The effect slots padRack hands to padMacros; delay is -1 without a delay.
struct PadFx {
    // The recipes fill this in before they call padMacros, since each of them adds a space effect.
    int space = -1;
    int delay = -1;
};

template <size_t N>
void setNouns(Meta& meta, const std::array<const char*, N>& nouns)
{
    // assign drops the earlier list, so this has to come before addNouns. strings calls it a
    // second time to swap in the ensemble's names.
    meta.nouns.assign(nouns.begin(), nouns.end());
}

void addNouns(Meta& meta, std::initializer_list<const char*> nouns)
{
    meta.nouns.insert(meta.nouns.end(), nouns.begin(), nouns.end());
}

void addStyles(Meta& meta, std::initializer_list<const char*> styles)
{
    // Appends, so styles already in the Meta stay in front of the new ones.
    meta.styles.insert(meta.styles.end(), styles.begin(), styles.end());
}

// LFO k in one of the pad shapes (drawn first), free-running at depth 1,
// bending `id` both ways.
void padLfo(Designer& d, Rng& r, int k, float rateLo, float rateHi, const std::string& id, float amount)
{
    static constexpr std::array<int, 3> shapes = {0, 1, 6}; // sine, triangle, drawn
    // Drawn in its own statement, so the shape comes before the rate however the compiler orders
    // the arguments of the next call.
    const int shape = oneOf(r, shapes);
    d.lfo(k, shape, pick(r, rateLo, rateHi), 1.0f, 0);
    // The LFO runs at full depth and amount sets the reach, so Macro 2 can change how far LFO 1
    // moves things without touching the route.
    d.route(lfoSrc(k), id, amount, true);
}

void padLfoTo(Designer& d, Rng& r, float rateLo, float rateHi, const std::string& id, float amount)
{
    // Slot 1 is fixed because padMacros ties Macro 2 to LFO 1. Atmosphere's second motion calls
    // padLfo with slot 2 instead.
    padLfo(d, r, 1, rateLo, rateHi, id, amount);
}

// Envelope 1 of a sustained sound; the attack and release ranges vary by type.
void padEnv(Designer& d, Rng& r, float attackLo, float attackHi, float releaseLo, float releaseHi)
{
    // Six values are drawn, one per statement, to hold their order. The decay curve is a fixed 0
    // and costs no draw.
    const float attack = pick(r, attackLo, attackHi);
    const float decay = pick(r, 0.8f, 2.5f);
    const float sustain = pick(r, 0.75f, 1.0f);
    const float release = pick(r, releaseLo, releaseHi);
    const float attackCurve = pick(r, -0.3f, 0.3f);
    const float releaseCurve = pick(r, -0.4f, 0.1f);
    d.env(1, attack, decay, sustain, release, attackCurve, 0.0f, releaseCurve);
}

// Filter 1 with its cutoff drawn before its resonance.
void filterDrawn(Designer& d, Rng& r, int n, const char* type, float cutLo, float cutHi, float res)
{
    // Only the cutoff is random: res comes fixed from the caller and drive stays at zero. n may be
    // either filter, as spectralSmear shows by using 2.
    d.filter(n, type, pick(r, cutLo, cutHi), res, 0.0f);
}

// Osc A and Osc B into filter 1 at a and b, neither into filter 2.
// Analog wavetable of the given kind in flavour 0..6 (drawn).
int padAnalogTable(Rng& r, int kind)
{
    // Each flavour is a group of six tables, so kind must stay below 6 or it lands in the next
    // group. Kind 3 in flavour 2 gives 30 + 3 + 12 = 45.
    return 30 + kind + 6 * pickInt(r, 0, 6);
}

// Modulation effect, tape, delay and space, in that order.
PadFx padRack(Designer& d, Rng& r, const PackStyle& style, float spaceAmount, bool chorus)
{
    // A true chorus flag skips both chances. Otherwise a quarter of the presets get a flanger,
    // half of the remaining 75 percent, so 37.5 percent, get widening, and the rest have no
    // modulation effect.
    if (chorus)
        addChorus(d, r, pick(r, 30.0f, 55.0f), 63);
    else if (chance(r, 0.25f))
        addFlanger(d, r, pick(r, 20.0f, 35.0f), 63);
    else if (chance(r, 0.5f))
        addWiden(d, r, 0.4f + 0.5f * style.width, 63);
    // At tape 0.5 the chance is 0.5 and the amount 0.45; at tape 0 there is still a one in four
    // chance.
    if (chance(r, 0.25f + 0.5f * style.tape))
        addTape(d, r, 0.2f + 0.5f * style.tape, 63);
    PadFx fx;
    // Without a delay, fx.delay keeps its -1 and is passed on like that to macroSpace. The mix is
    // drawn before the sync choice, where -1 means that no note value was picked.
    if (chance(r, 0.45f)) {
        static constexpr std::array<int, 3> notes = {8, 11, 7};
        const float mix = pick(r, 10.0f, 22.0f);
        const int sync = chance(r, 0.5f) ? oneOf(r, notes) : -1;
        fx.delay = addDelay(d, r, mix, true, sync, false);
    }
    // Not left to chance, so the PadFx returned from here holds a space slot whatever was drawn
    // before.
    fx.space = addSpace(d, r, style, spaceAmount, 63, false);
    return fx;
}

// Macros 1..5: tone, LFO 1 depth, space, attack or release, and width (no
// layer oscillator) or the layer oscillator's level.
void padMacros(Designer& d, Rng& r, const PadFx& fx, const std::string& name, int layer)
{
    macroTone(d, 1, 1, 0.3f, "Tone");
    macroLfoDepth(d, 2, 1, name, 0.5f);
    macroSpace(d, 3, fx.space, fx.delay, "Space");
    // The one draw padMacros makes itself: half the presets get attack control on Macro 4 and half
    // get release control.
    if (chance(r, 0.5f))
        macroAttack(d, 4, 0.35f);
    else
        macroRelease(d, 4, 0.35f);
    // Without a layer the macro starts at 0 and widens Osc A's unison. With one it starts at 0.5
    // and moves the level of the oscillator whose index was passed in.
    if (layer < 0)
        macroMulti(d, 5, "Width", 0.0f, {{"oscA_uniDetune", 0.2f}, {"oscA_uniWidth", 0.25f}}, false);
    else
        macroMulti(d, 5, "Layer", 0.5f, {{oscPrefix(layer) + "level", 0.4f}}, true);
}

// What a Synth Pad archetype hands its closing.
struct PadVoice {
    // Has no full stop at the end, as synthPad may append a layer clause and a blend clause.
    std::string description;
    // True forces a chorus in padRack; false leaves the modulation effect to chance.
    bool chorus = false;
    // Becomes the name of Macro 2. A plain pointer is enough because it is given string literals,
    // which live as long as the program.
    const char* lfoName = "Motion";
    // The oscillator whose level Macro 5 controls. An archetype that sets up no Osc B has to pass
    // kNoLayer instead.
    int layer = kOscB;
};

PadVoice analogMotion(Designer& d, Rng& r, const PackStyle& style, Meta& meta)
{
    static constexpr std::array<int, 2> kinds = {0, 4}; // Ladder Saw, Saw Stack
    static constexpr std::array<int, 3> semis = {7, 12, 0};
    static constexpr std::array<const char*, 3> filters = {"Ladder LP · 24", "Sallen-Key LP", "German LP"};
    // Drawn once and kept, because the count sets the unison here and is spelled out in the
    // description below.
    const int voices = pickInt(r, 4, 6);
    const int kind = oneOf(r, kinds);
    d.osc(kOscA, EngineType::Wavetable, padAnalogTable(r, kind), 0.5f);
    const float detune = pick(r, 0.15f, 0.3f);
    d.unison(kOscA, voices, detune, pick(r, 0.6f, 0.95f), 0, 0.5f);
    // Draws a flavour of its own, so the two oscillators can come from different groups of tables.
    d.osc(kOscB, EngineType::Wavetable, padAnalogTable(r, 3), 0.3f); // Drift Pulse
    const int semi = oneOf(r, semis);
    d.tune(kOscB, 0, semi, pick(r, -8.0f, 8.0f));
    sends(d, 1.0f, 1.0f);
    const char* type = oneOf(r, filters);
    // The only Synth Pad archetype that reads the style's brightness: a draw of 1000 becomes 700
    // at bright 0 and 1300 at bright 1.
    const float cut = pick(r, 600.0f, 1800.0f) * (0.7f + 0.6f * style.bright);
    d.filter(1, type, cut, pick(r, 0.1f, 0.3f), 0.0f);
    const float amount = pick(r, 0.06f, 0.14f);
    padLfoTo(d, r, 0.05f, 0.4f, "f1_cut", amount);
    addStyles(meta, {"Warm", "Wide"});
    return {oscWord(voices) + " analog saws and a drifting pulse under a slowly breathing low-pass", true, "Motion",
            kOscB};
}

PadVoice stringMachine(Designer& d, Rng& r, Meta& meta)
{
    d.osc(kOscA, EngineType::Wavetable, 12, 0.5f).unison(kOscA, 3, 0.18f, 0.8f, 0, 0.5f); // Width Sweep
    // The sweep goes to Osc A's width and not to the filter, and at 0.2 to 0.8 it runs faster than
    // the 0.05 to 0.4 of the slower pads.
    padLfoTo(d, r, 0.2f, 0.8f, "oscA_k1", 0.35f);
    d.osc(kOscB, EngineType::Wavetable, 2, 0.25f).tune(kOscB, 1, 0, 0.0f); // Saw
    d.unison(kOscB, 3, 0.2f, 0.7f, 0, 0.5f);
    sends(d, 1.0f, 1.0f);
    filterDrawn(d, r, 1, "Sallen-Key LP", 1500.0f, 3500.0f, 0.1f);
    addStyles(meta, {"Warm", "Organic"});
    addNouns(meta, {"Machine", "Ensemble", "Strings"});
    return {"A string-machine pad: pulses sweeping their width, a thin saw octave on top and ensemble chorus", true,
            "Sweep", kOscB};
}

PadVoice morphingTable(Designer& d, Rng& r, Meta& meta)
{
    static constexpr std::array<int, 3> lows = {270, 192, 386};
    static constexpr std::array<int, 2> highs = {308, 232};
    const int low = oneOf(r, lows);
    const int high = oneOf(r, highs);
    d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, low, high), 0.5f);
    d.unison(kOscA, 3, 0.12f, 0.7f, 0, 0.5f).knob(kOscA, 1, pick(r, 0.0f, 40.0f));
    const float amount = pick(r, 0.25f, 0.45f);
    padLfoTo(d, r, 0.05f, 0.4f, "oscA_k1", amount);
    // Envelope 2 is free here because no filter envelope is set up. It pushes the table position
    // one way while LFO 1 bends it both ways, so the frames also move on with the age of the note.
    d.env(2, pick(r, 1.0f, 3.0f), 2.0f, 0.8f, 2.0f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(2), "oscA_k1", pick(r, 0.15f, 0.3f), false);
    d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 308, 348), 0.3f).tune(kOscB, -1, 0, 0.0f);
    sends(d, 1.0f, 0.5f);
    filterDrawn(d, r, 1, "SVF LP · 24", 2000.0f, 6000.0f, 0.15f);
    addStyles(meta, {"Evolving", "Wide"});
    addNouns(meta, {"Morph", "Frames", "Journey"});
    return {"A wavetable pad that morphs through its frames as you hold it, over a harmonic table an octave down",
            false, "Morph", kOscB};
}

PadVoice fmGlass(Designer& d, Rng& r, Meta& meta)
{
    static constexpr std::array<int, 4> ratios = {2, 3, 4, 5};
    // Whole-number ratios keep the FM sidebands on harmonics of the note, so each entry in the
    // list stays in tune.
    const int ratio = oneOf(r, ratios);
    d.osc(kOscA, EngineType::Fm, 0, 0.5f).knob(kOscA, 2, float(ratio));
    d.knob(kOscA, 3, pick(r, 12.0f, 28.0f));
    d.knob(kOscA, 8, pick(r, 10.0f, 40.0f));
    d.unison(kOscA, 3, 0.1f, 0.7f, 0, 0.5f);
    padLfoTo(d, r, 0.1f, 0.5f, "oscA_k3", 0.12f);
    d.osc(kOscB, EngineType::Wavetable, 0, 0.3f).tune(kOscB, 1, 0, 0.0f);
    // Osc B has no send to filter 1, so the low-pass does not cut the upper sine, while Osc A goes
    // in at half.
    sends(d, 0.5f, 0.0f);
    filterDrawn(d, r, 1, "Gentle LP", 4000.0f, 9000.0f, 0.05f);
    addStyles(meta, {"Glassy", "Bright"});
    addNouns(meta, {"Pane", "Lattice", "Facet"});
    return {"Glassy FM partials that shimmer as the index drifts, with a sine an octave up", false, "Shimmer", kOscB};
}

PadVoice churningPartials(Designer& d, Rng& r, Meta& meta)
{
    static constexpr std::array<int, 3> lows = {308, 114, 270};
    static constexpr std::array<int, 3> highs = {348, 154, 308};
    const int low = oneOf(r, lows);
    const int high = oneOf(r, highs);
    d.osc(kOscA, EngineType::Harmonic, wt::inCategory(r, low, high), 0.55f);
    // Drawn as an integer and then cast, so the knob holds a whole number from 48 to 128.
    d.knob(kOscA, 2, float(pickInt(r, 48, 128)));
    d.knob(kOscA, 4, pick(r, 30.0f, 70.0f));
    d.knob(kOscA, 6, pick(r, 20.0f, 50.0f));
    d.knob(kOscA, 8, pick(r, 30.0f, 70.0f));
    d.knob(kOscA, 10, pick(r, 10.0f, 40.0f));
    padLfoTo(d, r, 0.05f, 0.4f, "oscA_k1", 0.2f);
    d.osc(kOscB, EngineType::Wavetable, padAnalogTable(r, 0), 0.2f).unison(kOscB, 3, 0.2f, 0.6f, 0, 0.5f);
    // The saw goes fully into the filter and the partials only at 0.4, so the low-pass acts more
    // on the saw than on the partials.
    sends(d, 0.4f, 1.0f);
    filterDrawn(d, r, 1, "SVF LP", 1500.0f, 4000.0f, 0.15f);
    addStyles(meta, {"Evolving", "Glassy"});
    addNouns(meta, {"Partials", "Weave", "Loom"});
    return {"Additive partials that churn, braid and fan out across the stereo field, softened by a saw stack", false,
            "Churn", kOscB};
}

PadVoice choir(Designer& d, Rng& r, Meta& meta)
{
    d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, 114, 154), 0.45f).unison(kOscA, 4, 0.15f, 0.8f, 0, 0.5f);
    padLfoTo(d, r, 0.05f, 0.4f, "oscA_k1", 0.3f);
    const int instrument = chance(r, 0.5f) ? 68 : 67; // Glass Choir, Low Choir
    d.osc(kOscB, EngineType::Acoustic, instrument, 0.45f).mode(kOscB, 1, 12);
    // Only the sung table is sent to the formant filter below. The modelled choir has a send of
    // zero and keeps its own vowel colour.
    sends(d, 1.0f, 0.0f);
    filterDrawn(d, r, 1, "Formant Morph", 700.0f, 1500.0f, 0.3f);
    addStyles(meta, {"Organic", "Hollow"});
    addNouns(meta, {"Choir", "Hymn", "Chorale", "Vespers"});
    return {"A choir pad: a sung vowel table through a formant filter, doubled by a modelled choir", false, "Vowels",
            kOscB};
}

PadVoice resynthWash(Designer& d, Rng& r, Meta& meta)
{
    d.osc(kOscA, EngineType::Resynth, smp::in(r, 1000, 180), 0.6f);
    d.knob(kOscA, 2, pick(r, 60.0f, 90.0f));
    d.knob(kOscA, 12, pick(r, 40.0f, 80.0f));
    d.knob(kOscA, 9, pick(r, -30.0f, 20.0f));
    // The slowest rate range among the Synth Pads, on a knob of the resynthesis engine, so the
    // filter itself stays still.
    padLfoTo(d, r, 0.02f, 0.1f, "oscA_k11", 0.2f);
    d.osc(kOscB, EngineType::Wavetable, 0, 0.25f).tune(kOscB, -1, 0, 0.0f);
    sends(d, 1.0f, 0.0f);
    filterDrawn(d, r, 1, "Gentle LP", 3000.0f, 8000.0f, 0.05f);
    addStyles(meta, {"Evolving", "Warm"});
    addNouns(meta, {"Wash", "Thaw", "Melt"});
    return {"A sampled pad rebuilt from its partials, stretched and melted into a slow wash, with a sine below", false,
            "Drift", kOscB};
}

PadVoice driftingGrains(Designer& d, Rng& r, Meta& meta)
{
    // Two draws decide the sample: first where its category starts, then a position in a span of
    // 120 from there.
    const int first = chance(r, 0.5f) ? 1000 : 1730; // Pads or Atmospheres
    d.osc(kOscA, EngineType::Granular, smp::in(r, first, 120), 0.6f);
    d.knob(kOscA, 2, pick(r, 15.0f, 35.0f));
    d.knob(kOscA, 3, pick(r, 150.0f, 350.0f));
    d.knob(kOscA, 4, pick(r, 20.0f, 50.0f));
    d.knob(kOscA, 1, pick(r, 10.0f, 40.0f));
    d.knob(kOscA, 10, 80.0f);
    padLfoTo(d, r, 0.03f, 0.15f, "oscA_k7", 0.3f);
    d.osc(kOscB, EngineType::Wavetable, padAnalogTable(r, 0), 0.25f).unison(kOscB, 4, 0.2f, 0.7f, 0, 0.5f);
    sends(d, 1.0f, 1.0f);
    filterDrawn(d, r, 1, "SVF LP · 24", 2500.0f, 7000.0f, 0.1f);
    addStyles(meta, {"Evolving", "Organic"});
    addNouns(meta, {"Grain", "Pollen", "Dust"});
    return {"Slow grains from a pad sample drifting through it, glued with a soft saw stack", false, "Drift", kOscB};
}

PadVoice spectralSmear(Designer& d, Rng& r, Meta& meta)
{
    static constexpr std::array<int, 3> kinds = {0, 1, 4};    // Ladder Saw, Ladder Square, Saw Stack
    static constexpr std::array<int, 3> spectral = {4, 7, 8}; // Smear, Spectral Phaser, Disperse
    static constexpr std::array<int, 4> airy = {10, 12, 50, 51};
    const int kind = oneOf(r, kinds);
    d.osc(kOscA, EngineType::Wavetable, padAnalogTable(r, kind), 0.5f);
    d.mode(kOscA, 2, oneOf(r, spectral));
    d.knob(kOscA, 3, pick(r, 30.0f, 60.0f));
    d.unison(kOscA, 3, 0.15f, 0.7f, 0, 0.5f);
    padLfoTo(d, r, 0.05f, 0.4f, "oscA_k3", 0.25f);
    const int noise = oneOf(r, airy);
    // The noise goes to filter 2, a band-pass, while Osc A feeds filter 1 below. With separate
    // paths the low-pass can darken the saw without dulling the air.
    d.noise(noise, pick(r, 15.0f, 30.0f), 0.0f, 100.0f);
    // Filter 2 draws its cutoff before filter 1 does; swapping the two calls would change both
    // cutoffs for the same seed.
    filterDrawn(d, r, 2, "SVF BP", 2000.0f, 6000.0f, 0.3f);
    d.send(kOscA, 1.0f, 0.0f);
    filterDrawn(d, r, 1, "Ladder LP · 12", 1200.0f, 3000.0f, 0.15f);
    addStyles(meta, {"Evolving", "Wide"});
    addNouns(meta, {"Spectrum", "Smear", "Airfield"});
    // No Osc B is set up here, so kNoLayer makes Macro 5 a width control.
    return {"A spectrally smeared saw pad with a band of airy noise floating above it", false, "Smear", kNoLayer};
}

PadVoice sampledPolysynth(Designer& d, Rng& r, Meta& meta)
{
    d.osc(kOscA, EngineType::Sample, smp::in(r, 0, 220), 0.55f).mode(kOscA, 1, 1).knob(kOscA, 5, 40.0f);
    d.osc(kOscB, EngineType::Wavetable, padAnalogTable(r, 0), 0.3f).unison(kOscB, 5, 0.22f, 0.8f, 0, 0.5f);
    // The target is the cutoff, as in analogMotion, but the amount is fixed, so only the LFO's
    // shape and rate are drawn.
    padLfoTo(d, r, 0.05f, 0.4f, "f1_cut", 0.1f);
    sends(d, 1.0f, 1.0f);
    filterDrawn(d, r, 1, "Ladder LP · 24", 1000.0f, 3000.0f, 0.2f);
    addStyles(meta, {"Warm", "Organic"});
    addNouns(meta, {"Polysynth", "Vintage", "Memory"});
    return {"A sampled vintage polysynth looped into a pad and thickened with a detuned saw stack", true, "Motion",
            kOscB};
}

PadVoice synthPadVoice(Designer& d, RecipeArgs& args, int archetype)
{
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    // default stands for archetype 9, the last of ten; recipeSynthPad keeps the number within 0 to
    // 9. Only analogMotion is given the style.
    switch (archetype) {
    case 0: return analogMotion(d, r, args.style, meta);
    case 1: return stringMachine(d, r, meta);
    case 2: return morphingTable(d, r, meta);
    case 3: return fmGlass(d, r, meta);
    case 4: return churningPartials(d, r, meta);
    case 5: return choir(d, r, meta);
    case 6: return resynthWash(d, r, meta);
    case 7: return driftingGrains(d, r, meta);
    case 8: return spectralSmear(d, r, meta);
    default: return sampledPolysynth(d, r, meta);
    }
}

void synthPad(Designer& d, RecipeArgs& args, int archetype)
{
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    // Has to come before the archetype runs, since most archetypes append nouns of their own to
    // this list.
    setNouns(meta, kPadNouns);
    PadVoice voice = synthPadVoice(d, args, archetype);

    // The layer and the blend are separate chances, so a preset can have both, with the layer's
    // clause first. Each helper may return no text, and the empty tests keep stray commas out of
    // the description.
    if (chance(r, 0.6f)) {
        static constexpr std::array<Layer, 3> layers = {Layer::FieldGrains, Layer::AdditiveShine, Layer::TunedGrains};
        const Layer layer = oneOf(r, layers);
        const std::string text = addLayer(d, r, layer, pick(r, 0.12f, 0.25f));
        if (!text.empty())
            voice.description += ", with " + text;
    }
    if (chance(r, 0.25f)) {
        const std::string text = addBlend(d, r, kOscA, true, pick(r, 0.05f, 0.15f));
        if (!text.empty())
            voice.description += ", " + text;
    }
    padEnv(d, r, 0.2f, 1.2f, 1.1f, 2.4f);
    // Runs after the archetype has chosen the type and cutoff of filter 1, so the ten designs
    // share these settings.
    d.filterMore(1, 0.0f, 0.15f, 0.05f, 1.0f);
    // Vibrato takes LFO 4 because LFO 1 already carries the archetype's motion, which Macro 2
    // controls.
    vibrato(d, 4, 15, 12.0f, 5.0f, true, 0.5f);
    // padRack has to run before padMacros, which needs the slots it returns. The space amount is
    // drawn before any of padRack's own draws.
    const PadFx fx = padRack(d, r, args.style, pick(r, 0.5f, 0.85f), voice.chorus);
    padMacros(d, r, fx, voice.lfoName, voice.layer);
    meta.description = voice.description;
    d.gain(0.0f);
}

// Vox Chops holds 97 samples (2080..2176); a pick past its end wraps back into it.
int voxChop(int index)
{
    constexpr int first = 2080;
    constexpr int count = 97;
    // Index 2179 is 99 past the start, and 99 % 97 = 2, so it becomes 2082. Indexes below 2177,
    // including those from earlier categories, come back unchanged, and no further draw is made.
    return index >= first + count ? first + (index - first) % count : index;
}

void strings(Designer& d, RecipeArgs& args, bool ensemble)
{
    static constexpr std::array<const char*, 10> nouns = {"Quartet", "Section", "Gallery", "Bowline", "Overture",
                                                          "Adagio",  "Rosin",   "Recital", "Sonata",  "Concerto"};
    static constexpr std::array<const char*, 4> ensembleNouns = {"Orchestra", "Assembly", "Tutti", "Pageant"};
    // Violin Choir, Viola Choir, Cello Choir, Contrabass Arco, Lone Violin, Lone Cello.
    static constexpr std::array<int, 6> instruments = {20, 21, 23, 24, 19, 22};
    // 0 is listed twice, which gives it two chances in four against one each for 10 and 5.
    static constexpr std::array<int, 4> articulations = {0, 0, 10, 5};
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    setNouns(meta, nouns);
    // In C++ -1 % 6 is -1, so 6 is added before the second modulo: variant -1 gives 5, the lone
    // cello, and not an index outside the array.
    const int which = ((args.variant % 6) + 6) % 6;
    d.osc(kOscA, EngineType::Acoustic, instruments[size_t(which)], 0.55f).mode(kOscA, 1, oneOf(r, articulations));
    d.knob(kOscA, 4, pick(r, 8.0f, 20.0f)).knob(kOscA, 5, 40.0f);
    d.osc(kOscB, EngineType::Wavetable, 2, 0.25f).unison(kOscB, 5, 0.2f, 0.8f, 0, 0.5f); // Saw
    // 3 is the contrabass's position in instruments, so reordering that list means changing this
    // test too.
    d.tune(kOscB, which == 3 ? -1 : 0, 0, 0.0f); // under the contrabass an octave down
    d.send(kOscB, 1.0f, 0.0f);
    filterDrawn(d, r, 1, "Sallen-Key LP", 2000.0f, 4500.0f, 0.1f);
    // Neither branch draws, so with equal seed and variant the bowed part, filter and envelope
    // come out alike in Strings and Ensemble.
    if (ensemble) {
        d.osc(kOscC, EngineType::Acoustic, 67, 0.35f).mode(kOscC, 1, 12);      // Low Choir
        d.osc(kOscD, EngineType::Acoustic, 55, 0.3f).tune(kOscD, -1, 0, 0.0f); // Forest Horn
        meta.description = "A full ensemble in one patch: bowed section, choir, horns an octave down and a synth "
                           "string glue";
        addStyles(meta, {"Organic", "Wide", "Warm"});
        // Replaces the string names set at the top instead of adding to them.
        setNouns(meta, ensembleNouns);
    } else {
        meta.description = "A bowed string section with a soft attack and a synth string underneath for width";
        addStyles(meta, {"Organic", "Warm"});
    }
    padEnv(d, r, 0.15f, 0.5f, 0.8f, 1.6f);
    addChorus(d, r, 25.0f, 2);
    // This rack has no delay, hence the -1 next to the slot handed to padMacros below.
    const int space = addSpace(d, r, args.style, 0.7f, 63, false);
    // Uses LFO 1, so the macro named Expression controls how far this movement on oscA_k2 goes.
    padLfoTo(d, r, 0.05f, 0.4f, "oscA_k2", 0.15f);
    padMacros(d, r, {space, -1}, "Expression", kOscB);
    // Adds to the value from 8 to 20 that was drawn for the same knob above, so a little of it is
    // present with the macro at zero.
    macroMulti(d, 6, "Vibrato", 0.0f, {{"oscA_k4", 0.5f}}, false);
    d.gain(0.0f);
}

} // namespace

void recipeSynthPad(Designer& d, RecipeArgs& args)
{
    // Steps of 3 through ten archetypes reach each one once: variants 0 to 9 give 0, 3, 6, 9, 2,
    // 5, 8, 1, 4, 7. Adding 10 brings negatives back into range: variant -1 gives -3, then 7.
    synthPad(d, args, ((3 * args.variant) % 10 + 10) % 10);
}

void recipePad(Designer& d, RecipeArgs& args)
{
    static constexpr std::array<int, 3> sections = {20, 21, 23}; // Violin, Viola, Cello Choir
    static constexpr std::array<int, 3> choirModes = {0, 12, 13};
    static constexpr std::array<int, 3> organs = {14, 17, 16}; // Gospel Drawbars, Chapel Positive, Cathedral Pipes
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    setNouns(meta, kPadNouns);
    // Each case sets up Osc A, Osc B and filter 1 and writes the description. The sends, LFO 1,
    // envelope 1, effects and macros come from the lines after the switch.
    switch ((args.variant % 6 + 6) % 6) {
    case 0: // warm analog
        d.osc(kOscA, EngineType::Wavetable, padAnalogTable(r, 0), 0.5f).unison(kOscA, 4, 0.18f, 0.7f, 0, 0.5f);
        // Kind 1 with its own flavour draw, so this square need not come from the same group as
        // the saw above it.
        d.osc(kOscB, EngineType::Wavetable, padAnalogTable(r, 1), 0.35f).tune(kOscB, -1, 0, 0.0f);
        filterDrawn(d, r, 1, "Ladder LP · 24", 700.0f, 1500.0f, 0.15f);
        meta.description = "A warm analog pad: a saw stack and a square an octave down under a gentle ladder";
        addStyles(meta, {"Warm"});
        break;
    case 1: // bowed section
        d.osc(kOscA, EngineType::Acoustic, oneOf(r, sections), 0.5f).mode(kOscA, 1, 0).knob(kOscA, 7, 70.0f);
        d.osc(kOscB, EngineType::Wavetable, 2, 0.3f).unison(kOscB, 5, 0.2f, 0.8f, 0, 0.5f);
        filterDrawn(d, r, 1, "Sallen-Key LP", 2000.0f, 4000.0f, 0.1f);
        meta.description = "A bowed section with a slow bow, doubled by a soft synth string";
        addStyles(meta, {"Organic", "Warm"});
        addNouns(meta, {"Section", "Bow", "Gallery"});
        break;
    // The braces are needed because C++ does not let a later case label jump past the
    // initialisation of a local in the same scope.
    case 2: {                                             // choir
        const int instrument = chance(r, 0.5f) ? 67 : 68; // Low Choir, Glass Choir
        d.osc(kOscA, EngineType::Acoustic, instrument, 0.9f).mode(kOscA, 1, oneOf(r, choirModes));
        d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 114, 154), 0.5f);
        d.unison(kOscB, 3, 0.12f, 0.7f, 0, 0.5f);
        filterDrawn(d, r, 1, "Formant · O", 600.0f, 1200.0f, 0.2f);
        d.filterMore(1, 0.0f, 0.15f, 0.0f, 0.6f);
        meta.description = "A choir of voices on a soft vowel with a sung wavetable behind it";
        addStyles(meta, {"Organic", "Hollow"});
        addNouns(meta, {"Choir", "Cantor", "Nave"});
        break;
    }
    case 3: {                                      // soft sines
        const int table = chance(r, 0.5f) ? 0 : 1; // Sine, Triangle
        d.osc(kOscA, EngineType::Wavetable, table, 0.5f).unison(kOscA, 3, 0.08f, 0.6f, 0, 0.5f);
        d.osc(kOscB, EngineType::Wavetable, 13, 0.3f).tune(kOscB, 1, 0, 0.0f); // Sine Stack
        filterDrawn(d, r, 1, "Gentle LP", 2500.0f, 6000.0f, 0.0f);
        meta.description = "A soft, round pad of sines and a gentle octave stack: under everything, in the way of "
                           "nothing";
        addStyles(meta, {"Clean", "Warm"});
        addNouns(meta, {"Pillow", "Cushion", "Blanket", "Down"});
        break;
    }
    case 4: // brassy swell
        d.osc(kOscA, EngineType::Wavetable, padAnalogTable(r, 4), 0.5f).unison(kOscA, 3, 0.15f, 0.6f, 0, 0.5f);
        // Seven semitones up is the fifth that the description names.
        d.osc(kOscB, EngineType::Wavetable, 2, 0.3f).tune(kOscB, 0, 7, 0.0f);
        // The cutoff starts low, at 500 to 1000, so that envelope 2 has room to open it. That
        // envelope's attack of 0.5 to 1.5 sets the pace of the swell.
        filterDrawn(d, r, 1, "Two-Pole LP", 500.0f, 1000.0f, 0.2f);
        d.env(2, pick(r, 0.5f, 1.5f), 2.0f, 0.6f, 1.5f, 0.0f, 0.0f, 0.0f);
        filterEnv(d, 1, 2, 0.2f);
        meta.description = "A brassy pad whose filter swells open with the note, a fifth stacked on top";
        addStyles(meta, {"Bright", "Warm"});
        addNouns(meta, {"Swell", "Brass", "Fanfare"});
        break;
    default: // organ pipes
        d.osc(kOscA, EngineType::Acoustic, oneOf(r, organs), 0.5f);
        d.osc(kOscB, EngineType::Wavetable, 0, 0.3f).tune(kOscB, -1, 0, 0.0f);
        // The cutoff is fixed, so unlike the other five cases this one spends no draw on its
        // filter.
        d.filter(1, "Gentle LP", 5000.0f, 0.0f, 0.0f);
        meta.description = "Organ pipes held into a pad, a sine below for weight";
        addStyles(meta, {"Organic", "Hollow"});
        addNouns(meta, {"Pipes", "Loft", "Bellows"});
        break;
    }
    sends(d, 1.0f, 1.0f);
    padLfoTo(d, r, 0.05f, 0.4f, "f1_cut", 0.08f);
    padEnv(d, r, 0.3f, 1.0f, 1.1f, 2.2f);
    // The space amount and the chorus flag are drawn in this order, before padRack makes draws of
    // its own. Written inside the call, their order would be up to the compiler.
    const float spaceAmount = pick(r, 0.45f, 0.75f);
    const bool chorus = chance(r, 0.6f);
    const PadFx fx = padRack(d, r, args.style, spaceAmount, chorus);
    // All six cases set up Osc B, so Macro 5 is the layer level here and never the width.
    padMacros(d, r, fx, "Motion", kOscB);
    d.gain(0.0f);
}

void recipeTexturalPad(Designer& d, RecipeArgs& args)
{
    static constexpr std::array<const char*, 20> nouns = {
        "Drift",     "Ether", "Fog",  "Undertow", "Murmur", "Static", "Lichen",    "Silt", "Ash",     "Ember Field",
        "Driftwood", "Dune",  "Reef", "Fathom",   "Mire",   "Grove",  "Rain Room", "Hush", "Whisper", "Delta"};
    // Light Rain, Drizzle, Breeze, Brook, Cave Drips, Forest Floor, Night Insects.
    static constexpr std::array<int, 7> fieldNoises = {18, 21, 23, 26, 30, 46, 49};
    // Whisper Cloud, Shimmer Grain, Glass Dust, Breath Bed, Space Wind, Space Open.
    static constexpr std::array<int, 6> breathNoises = {50, 51, 52, 55, 12, 10};
    static constexpr std::array<int, 4> roomNoises = {1, 6, 23, 47};       // Pink, Tape Air, Breeze, Tunnel Air
    static constexpr std::array<int, 4> strikes = {1470, 1180, 400, 2080}; // Bells, Keys, E-Piano, Vox Chops
    static constexpr std::array<int, 3> sieveModes = {1, 3, 4};
    static constexpr std::array<const char*, 3> combs = {"Comb +", "Comb Shimmer", "Comb Octave"};
    static constexpr std::array<int, 5> shapers = {12, 17, 21, 25, 9};
    static constexpr std::array<int, 4> sections = {23, 25, 21, 68}; // Cello Choir, Bass Swell, Viola, Glass Choir
    static constexpr std::array<int, 3> articulations = {0, 5, 10};
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    setNouns(meta, nouns);
    // Adding 7 before the second modulo keeps negative variants valid: -1 becomes 6, the section
    // over grains.
    const int archetype = (args.variant % 7 + 7) % 7;
    const char* lfoName = "Motion";
    // Changed to kOscB only by the cases that set up Osc B; for the others Macro 5 controls width.
    int layer = kNoLayer;
    switch (archetype) {
    case 0: {                                            // grain cloud
        const int first = chance(r, 0.5f) ? 1590 : 1730; // Textures or Atmospheres
        d.osc(kOscA, EngineType::Granular, smp::in(r, first, 120), 0.6f);
        d.knob(kOscA, 2, pick(r, 20.0f, 45.0f));
        d.knob(kOscA, 3, pick(r, 60.0f, 220.0f));
        d.knob(kOscA, 4, pick(r, 40.0f, 80.0f));
        d.knob(kOscA, 6, float(pickInt(r, 1, 6)));
        d.knob(kOscA, 9, pick(r, 10.0f, 40.0f));
        d.knob(kOscA, 1, pick(r, -60.0f, 60.0f));
        d.knob(kOscA, 10, 90.0f);
        padLfoTo(d, r, 0.02f, 0.1f, "oscA_k7", 0.35f);
        const int noise = oneOf(r, fieldNoises);
        // Both sends are zero, so neither filter colours the field recording under the grains.
        d.noise(noise, pick(r, 20.0f, 40.0f), 0.0f, 0.0f);
        meta.description = "A cloud of pitched grains scattered over a field recording that never quite repeats";
        addStyles(meta, {"Evolving", "Organic"});
        lfoName = "Scatter";
        break;
    }
    case 1: { // sieved strike
        const int category = oneOf(r, strikes);
        // voxChop matters only for the last category, which holds 97 samples where the draw spans
        // 100. The other three lie below its limit and pass through unchanged.
        d.osc(kOscA, EngineType::Resynth, voxChop(smp::in(r, category, 100)), 0.6f);
        d.knob(kOscA, 2, pick(r, 80.0f, 100.0f));
        d.knob(kOscA, 12, pick(r, 60.0f, 95.0f));
        d.knob(kOscA, 3, pick(r, 20.0f, 60.0f));
        d.mode(kOscA, 1, oneOf(r, sieveModes));
        padLfoTo(d, r, 0.05f, 0.3f, "oscA_k3", 0.25f);
        d.osc(kOscB, EngineType::Wavetable, 0, 0.2f).tune(kOscB, -1, 0, 0.0f);
        meta.description = "A struck sound frozen in place, its partials sieved and melted into a flickering drone";
        addStyles(meta, {"Evolving", "Glassy"});
        lfoName = "Sieve";
        layer = kOscB;
        break;
    }
    case 2: { // tuned comb
        const int noise = oneOf(r, breathNoises);
        // Sent in full to filter 1, because the comb there is what gives the noise its pitch. The
        // resonance of 0.75 to 0.92 drawn below makes it ring.
        d.noise(noise, pick(r, 50.0f, 80.0f), 100.0f, 0.0f);
        const char* comb = oneOf(r, combs);
        d.filter(1, comb, 400.0f, pick(r, 0.75f, 0.92f), 0.0f);
        d.filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f).filterSends(1, false, true);
        // Keeps the sends it starts with, as the block after the switch leaves this archetype out.
        d.osc(kOscA, EngineType::Wavetable, 0, 0.25f);
        meta.description = "Breath and grain noise tuned to the notes by a resonant comb, with a quiet sine for the "
                           "pitch";
        addStyles(meta, {"Hollow", "Organic"});
        break;
    }
    case 3: // shaped pad
        d.osc(kOscA, EngineType::Wavetable, padAnalogTable(r, 0), 0.5f).unison(kOscA, 5, 0.25f, 0.9f, 0, 0.5f);
        d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 462, 500), 0.35f).tune(kOscB, 1, 0, 0.0f);
        filterDrawn(d, r, 1, "Ladder LP · 24", 900.0f, 2500.0f, 0.2f);
        // The movement comes from this card and not from LFO 1, so the case makes one draw for the
        // card and none for an LFO.
        d.shaper(oneOf(r, shapers));
        meta.description = "A detuned pad pulsed and smeared by a Shaper card: it moves in time with the host";
        addStyles(meta, {"Evolving", "Wide"});
        lfoName = "Drift";
        layer = kOscB;
        break;
    case 4: { // bowed body
        d.osc(kOscA, EngineType::Modal, 0, 0.6f).mode(kOscA, 1, 2);
        d.knob(kOscA, 5, pick(r, 60.0f, 90.0f));
        d.knob(kOscA, 4, pick(r, 20.0f, 70.0f));
        d.knob(kOscA, 9, pick(r, 20.0f, 60.0f));
        d.knob(kOscA, 11, 70.0f).knob(kOscA, 3, 85.0f);
        // The noise type and its level are two draws, so the type goes into a local first. Inside
        // one argument list their order would be unspecified.
        const int noise = oneOf(r, roomNoises);
        d.noise(noise, pick(r, 10.0f, 25.0f), 0.0f, 0.0f);
        padLfoTo(d, r, 0.05f, 0.4f, "oscA_k2", 0.2f);
        meta.description = "A modelled bowed body kept singing by its exciter, with a little wind in the room";
        addStyles(meta, {"Organic", "Hollow"});
        lfoName = "Bow";
        break;
    }
    case 5: { // grainy partials
        d.osc(kOscA, EngineType::Harmonic, wt::inCategory(r, 462, 500), 0.95f);
        d.knob(kOscA, 2, float(pickInt(r, 32, 96)));
        d.knob(kOscA, 5, pick(r, 20.0f, 60.0f));
        d.knob(kOscA, 8, pick(r, 40.0f, 80.0f));
        d.knob(kOscA, 4, 60.0f);
        padLfoTo(d, r, 0.05f, 0.4f, "oscA_k3", 0.2f);
        const int type = pickInt(r, 0, 7);
        // Added ahead of the tape, delay and space effects below. The returned slot is what the
        // knob call needs to reach this card.
        const int slot = d.fx(fx::Kind::Granular, type, 63, false);
        d.fxKnob(slot, 4, pick(r, 25.0f, 45.0f));
        meta.description = "Grainy partials from a texture table, scattered again by a granular card";
        addStyles(meta, {"Evolving", "Dirty"});
        break;
    }
    default: // section over grains
        // Two draws in one chained expression: since C++17 the osc call is evaluated in full
        // before the arguments of mode, so the instrument is drawn before the articulation.
        // Earlier standards did not fix that order.
        d.osc(kOscA, EngineType::Acoustic, oneOf(r, sections), 0.55f).mode(kOscA, 1, oneOf(r, articulations));
        d.osc(kOscB, EngineType::Granular, smp::in(r, 1590, 140), 0.3f);
        d.knob(kOscB, 2, 25.0f).knob(kOscB, 3, 200.0f).knob(kOscB, 4, 60.0f);
        // LFO 1 moves Osc B here because the grains are the drifting part. Macro 2 still reaches
        // it, since it addresses the LFO and not the oscillator.
        padLfoTo(d, r, 0.03f, 0.1f, "oscB_k7", 0.3f);
        meta.description = "A real section swelling under a bed of grains from a crackling texture";
        addStyles(meta, {"Organic", "Dark"});
        layer = kOscB;
        break;
    }

    // The comb keeps filter 1 and Osc A's starting sends.
    if (archetype != 2) {
        // For the comb this would put a low-pass in place of the filter that makes the pitch. The
        // other cases get their final filter 1 here.
        filterDrawn(d, r, 1, "SVF LP · 24", 2500.0f, 7000.0f, 0.1f);
        d.send(kOscA, 0.9f, 0.0f);
    }
    d.send(kOscB, 0.8f, 0.0f);
    padEnv(d, r, 0.4f, 2.0f, 1.4f, 2.4f);
    // Tape 0 gives a 40 percent chance at amount 0.3, and tape 1 gives 80 percent at 0.8.
    if (chance(r, 0.4f + 0.4f * args.style.tape))
        addTape(d, r, 0.3f + 0.5f * args.style.tape, 63);
    // A shorter rack than padRack's: it adds no modulation effect, and the delay passes -1 for its
    // sync, so no note value is drawn.
    PadFx fx;
    if (chance(r, 0.5f))
        fx.delay = addDelay(d, r, pick(r, 12.0f, 25.0f), true, -1, false);
    fx.space = addSpace(d, r, args.style, pick(r, 0.65f, 0.95f), 63, false);
    padMacros(d, r, fx, lfoName, layer);
    d.gain(0.0f);
}

void recipeAtmosphere(Designer& d, RecipeArgs& args)
{
    static constexpr std::array<const char*, 12> nouns = {"Horizon", "Nebula",       "Orbit",       "Abyss",
                                                          "Cavern",  "Expanse",      "Outpost",     "Station",
                                                          "Tundra",  "Stratosphere", "Crater Lake", "Cathedral"};
    // Space Open, Space Helium, Space Wind, Gale, Storm Front, Distant Thunder, Waterfall, Empty Hall, Tunnel Air.
    static constexpr std::array<int, 9> weather = {10, 11, 12, 22, 24, 25, 28, 44, 47};
    static constexpr std::array<const char*, 3> bands = {"SVF BP", "Morph SVF", "Reverb Dark"};
    // args.variant is not read here, so presets of this type differ only through the draws and the
    // style.
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    setNouns(meta, nouns);
    const int noise = oneOf(r, weather);
    // The noise is also sent to filter 1, together with both oscillators at 0.6, so the moving
    // band colours all three sources.
    d.noise(noise, pick(r, 40.0f, 70.0f), 60.0f, 0.0f);
    d.osc(kOscA, EngineType::Granular, smp::in(r, 1730, 120), 0.5f).knob(kOscA, 2, 20.0f);
    d.knob(kOscA, 3, pick(r, 200.0f, 450.0f)).knob(kOscA, 4, 60.0f);
    d.knob(kOscA, 1, pick(r, 5.0f, 30.0f));
    d.osc(kOscB, EngineType::Wavetable, wt::inCategory(r, 270, 308), 0.3f).tune(kOscB, -1, 0, 0.0f);
    d.unison(kOscB, 3, 0.2f, 0.9f, 0, 0.5f);
    sends(d, 0.6f, 0.6f);
    d.filterSends(1, false, true);
    const char* band = oneOf(r, bands);
    const float cut = pick(r, 400.0f, 2000.0f);
    d.filter(1, band, cut, pick(r, 0.2f, 0.5f), 0.0f);
    padLfoTo(d, r, 0.02f, 0.08f, "f1_cut", 0.2f);
    // Osc B's table drifts on LFO 2, apart from the band on LFO 1. Macro 2 reaches only LFO 1, so
    // Wander changes the band's travel and leaves this drift alone.
    padLfo(d, r, 2, 0.03f, 0.1f, "oscB_k1", 0.35f);
    // The longest attack range of these recipes, so the sound takes a while to reach full level
    // after the key goes down.
    padEnv(d, r, 1.5f, 3.0f, 1.8f, 2.4f);
    // Delay and space are both added unconditionally with fixed amounts, so no chance is drawn for
    // them here and Macro 3 receives a slot for each.
    PadFx fx;
    fx.delay = addDelay(d, r, 18.0f, true, -1, false);
    fx.space = addSpace(d, r, args.style, 0.95f, 63, false);
    padMacros(d, r, fx, "Wander", kOscB);
    addStyles(meta, {"Dark", "Evolving", "Wide"});
    meta.description = "An open space: wind or weather filtered through a slowly moving band, grains and a cinematic "
                       "table drifting inside it";
    d.gain(0.0f);
}

void recipeStrings(Designer& d, RecipeArgs& args)
{
    strings(d, args, false);
}

void recipeEnsemble(Designer& d, RecipeArgs& args)
{
    strings(d, args, true);
}

} // namespace vtl::presets
