/*
 * Builds keyboard patches along two routes that share one effects rack and one macro set. synthKey
 * runs one of ten synthesised bodies, which records its text, envelope times, modulation effect
 * and macro 4 target in a SynthKeyPlan, and a common closing then applies that plan. playedKey
 * starts from a row of the instrument table and may add a second take or a quiet layer. Both call
 * keyRack before keyMacros, because the macros depend on which slots were filled. Draws come from
 * one random stream, so their order is part of the result.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace vtl::presets {

namespace {

using osc::EngineType;
using Targets = std::vector<std::pair<std::string, float>>;

// The modulation effect an instrument's rack gets.
constexpr int32_t kNoModFx = -1;
constexpr int32_t kChorusFx = 0;
constexpr int32_t kPhaserFx = 1;
constexpr int32_t kWidenFx = 2; // with a tremolo in place of the slow tone wobble

// The content number of the vibes row. recipeKey compares against it so that this instrument keeps
// its layer on variants where the others lose theirs.
constexpr int kMotorVibes = 65;

// One row of the instrument table: the sound source with its wording and rack effect. The content
// number is not the row's position; content 14, for example, sits at row 10.
struct Instrument {
    int32_t content; // modelled instrument
    const char* description;
    const char* style1;
    const char* style2;
    int32_t modFx;
    std::array<const char*, 4> nouns; // unused entries are null
};

// x modulo n, never negative.
size_t wrapIndex(int64_t x, int n)
{
    // The remainder takes the sign of x, so -3 modulo 10 is first -3 and becomes 7 once 10 is
    // added. For 13 the steps are 3, 13 and 3 again, which is why the outer modulo is needed. n
    // must be above zero.
    return size_t(((x % n) + n) % n);
}

// Both routes use these words: synthKey puts them at the front of its noun list, playedKey after
// the instrument's own nouns.
const std::array<const char*, 18>& keyWords()
{
    static constexpr std::array<const char*, 18> kKeyWords = {
        "Keys", "Chord",  "Parlor", "Lounge",   "Session", "Ivory",  "Study",  "Sketch", "Lamp",
        "Cafe", "Ballad", "Diary",  "Notebook", "Porch",   "Window", "Velvet", "Hour",   "Evening"};
    return kKeyWords;
}

// Row positions matter: recipeRhodes takes row 0, recipeClavinet rows 4 and 5, and recipeOrgan
// rows 10 and 11. A new row belongs at the end, and the 14 in recipeKey has to follow the table's
// size.
const std::array<Instrument, 14>& keyInstruments()
{
    static constexpr std::array<Instrument, 14> kKeyInstruments = {{
        {7, "A stage electric piano with tines", "Warm", "Clean", kWidenFx, {"Tines", "Stage", "Suitcase", "Lounge"}},
        {10, "A bright digital tine piano", "Glassy", "Bright", kChorusFx, {"Tines", "Digital Tine", "Ballad"}},
        {8,
         "A reed electric piano with a bark when pushed",
         "Warm",
         "Dirty",
         kPhaserFx,
         {"Reed", "Bark", "Soul", "Kitchen"}},
        {9, "A hazy reed piano", "Warm", "Organic", kChorusFx, {"Haze", "Reed", "Smoke"}},
        {11, "A funky clavier", "Punchy", "Bright", kPhaserFx, {"Clavier", "Funk", "Strut"}},
        {12, "A wired clavier", "Punchy", "Metallic", kPhaserFx, {"Clavier", "Wire", "Pluck"}},
        {13, "A quilled harpsichord", "Bright", "Organic", kNoModFx, {"Court", "Quill", "Minuet", "Galliard"}},
        {3, "A parlour upright", "Warm", "Organic", kNoModFx, {"Upright", "Parlour", "Hall Room", "Saloon Door"}},
        {4, "A honky saloon upright", "Dirty", "Organic", kNoModFx, {"Saloon", "Barroom", "Ragtime"}},
        {5, "A small upright", "Warm", "Clean", kNoModFx, {"Upright", "Study", "Bedroom"}},
        {14, "Gospel drawbars", "Warm", "Hollow", kPhaserFx, {"Drawbars", "Sunday", "Choir Loft", "Revival"}},
        {15, "Overdriven drawbars", "Dirty", "Hollow", kPhaserFx, {"Drawbars", "Rotor Room", "Roadhouse"}},
        {kMotorVibes, "Motor vibes", "Clean", "Glassy", kWidenFx, {"Vibes", "Motor", "Lounge"}},
        {6, "A glass-hammer piano", "Glassy", "Bright", kNoModFx, {"Hammer", "Glasswork", "Prism Key"}},
    }};
    return kKeyInstruments;
}

// The rack slots keyRack filled; -1 where the effect was left out.
struct KeyFx {
    int32_t reverbSlot = -1;
    // Filled by the early echo or by the later delay in keyRack, which exclude each other.
    int32_t delaySlot = -1;
    int32_t modSlot = -1; // chorus, phaser or widener
    // Stays -1 unless the style's drive is above 0.5 and a coin toss succeeds. Macro 5 then
    // controls the release instead of grit.
    int32_t driveSlot = -1;
};

// Filter 1 with its own envelope (envelope 2) and a touch of velocity.
void keyFilter(Designer& d, Rng& r, const PackStyle& style, const char* type, float cutoff, float envAmount,
               float envDecay)
{
    // First of five draws here; whatever the caller draws for its arguments is already spent by
    // this point.
    const float resonance = pick(r, 0.05f, 0.3f);
    // A bright of 0.5 leaves the caller's cutoff as it is, while 0.8 gives a factor of 1.18 and
    // turns 1000 into 1180.
    d.filter(1, type, cutoff * (0.7f + 0.6f * style.bright), resonance, 0.0f);
    d.filterMore(1, 0.0f, pick(r, 0.15f, 0.25f), 0.0f, 1.0f);
    const float sustain = pick(r, 0.1f, 0.4f);
    const float release = pick(r, 0.2f, 0.5f);
    d.env(2, 0.001f, envDecay, sustain, release, 0.0f, -0.5f, 0.0f);
    filterEnv(d, 1, 2, envAmount);
    velocityTo(d, "f1_cut", pick(r, 0.08f, 0.16f));
}

// An auto-pan: LFO k swings Osc A and Osc B to opposite sides.
void tremolo(Designer& d, Rng& r, int k, float depth)
{
    // The rate drawn here stands in playedKey. In synthKey the closing sets LFO 3 again, but the
    // draw still counts in the random stream.
    d.lfo(k, 0, pick(r, 3.5f, 6.0f), 1.0f, 0);
    d.route(lfoSrc(k), "oscA_pan", depth, true);
    d.route(lfoSrc(k), "oscB_pan", -depth, true);
}

// Adds the effects in a fixed sequence and records the slots that keyMacros needs. The tape's slot
// is not recorded, since no macro controls it.
KeyFx keyRack(Designer& d, Rng& r, const PackStyle& style, float spaceAmount, int32_t modFx)
{
    KeyFx rack;
    const bool echo = chance(r, 0.3f);
    // An echo here rules out the delay further down. So 30 percent of patches get this one, 35
    // percent (0.7 * 0.5) the later one, and 35 percent have no delay.
    if (echo) {
        const int sync = oneOf(r, {7, 8, 11});
        rack.delaySlot = addDelay(d, r, 100.0f, true, sync, true);
    }

    // kNoModFx matches none of the branches, so modSlot stays -1 and nothing is drawn in this
    // step.
    if (modFx == kWidenFx) {
        rack.modSlot = addWiden(d, r, style.width, 63);
    } else if (modFx == kPhaserFx) {
        rack.modSlot = d.fx(fx::Kind::Phaser, oneOf(r, {0, 1, 5}), 63, false);
        d.fxKnob(rack.modSlot, 1, pick(r, 0.2f, 0.8f));
        d.fxKnob(rack.modSlot, 4, 50.0f);
    } else if (modFx == kChorusFx) {
        const float mix = pick(r, 25.0f, 45.0f);
        rack.modSlot = addChorus(d, r, mix, 63);
    }

    // The style is tested first, so a drive of 0.5 or less spends no draw here. A drive of 0.8
    // gives an amount of 15 + 20 = 35.
    if (style.drive > 0.5f && chance(r, 0.5f)) {
        const int type = oneOf(r, {0, 1, 2});
        rack.driveSlot = addDrive(d, r, type, 15.0f + 25.0f * style.drive, 40.0f, 63);
    }
    // The same sum serves as both chance and amount: a tape value of 0.5 gives 0.5 for each.
    if (chance(r, 0.2f + 0.6f * style.tape))
        addTape(d, r, 0.2f + 0.6f * style.tape, 63);

    if (!echo && chance(r, 0.5f)) {
        const float mix = pick(r, 10.0f, 22.0f);
        const bool pingPong = chance(r, 0.6f);
        // A division is drawn when the chance succeeds; otherwise -1 takes its place and the
        // stream advances by one draw less.
        const int sync = chance(r, 0.6f) ? oneOf(r, {8, 11, 7}) : -1;
        rack.delaySlot = addDelay(d, r, mix, pingPong, sync, false);
    }
    rack.reverbSlot = addSpace(d, r, style, spaceAmount, 63, false);
    return rack;
}

// The six standard macros; macro 4 is the recipe's own.
void keyMacros(Designer& d, Rng& r, const KeyFx& fx, const char* name, const Targets& targets)
{
    macroTone(d, 1, 1, 0.3f, "Tone");
    macroSpace(d, 2, fx.reverbSlot, fx.delaySlot, "Space");
    // Without a modulation effect there are no effect knobs to name, so Movement raises the depth
    // of LFO 3 instead. Both routes set up and route that LFO before they get here.
    if (fx.modSlot < 0)
        macroMulti(d, 3, "Movement", 0.0f, {{"lfo3_depth", 0.5f}}, false);
    else
        macroMulti(d, 3, "Movement", 0.5f, {{d.fxId(fx.modSlot, 4), 0.45f}, {d.fxId(fx.modSlot, 2), 0.3f}}, true);
    // Starts at zero, so the patch sounds as built until the player turns it.
    macroMulti(d, 4, name, 0.0f, targets, false);
    // Follows what keyRack did: with no drive in the rack there is no slot for Grit, and the macro
    // controls the release.
    if (fx.driveSlot < 0)
        macroRelease(d, 5, 0.35f);
    else
        macroGrit(d, 5, fx.driveSlot, {}, 0.0f, "Grit");
    // Macro 6 exists on about half the patches. This chance comes after the recipe's other draws,
    // so it shifts none of them.
    if (chance(r, 0.5f))
        macroAttack(d, 6, 0.3f);
}

// What a Synth Key sub-variant leaves for the shared closing.
struct SynthKeyPlan {
    // Grows after the body has run, as layer and blend phrases are appended, so a body leaves off
    // the closing full stop.
    std::string text;
    // Changes together with macroTarget. The default pair serves bodies whose character lies in
    // the amplitude decay; those with a special knob set both.
    const char* macroName = "Decay";
    const char* macroTarget = "env1_decay";
    float release = 0.35f; // base of envelope 1's release
    int32_t modFx = kChorusFx;
    // Drawn before the body runs, and the body may replace it. The closing then picks the real
    // decay between this value and 1.2 times it.
    float decay = 0.0f; // base of envelope 1's decay
    float sustain = 0.0f;
};

void classicPoly(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    const int kind = oneOf(r, {0, 4});
    const int flavour = int(r.below(7));
    // Flavour 3 with kind 4 gives 30 + 18 + 4, table 52. Osc B draws a flavour of its own below,
    // so the two oscillators can differ.
    d.osc(0, EngineType::Wavetable, 30 + 6 * flavour + kind, 0.5f).unison(0, 3, 0.1f, 0.5f, 0, 0.5f);
    const int squareFlavour = int(r.below(7));
    d.osc(1, EngineType::Wavetable, 31 + 6 * squareFlavour, 0.35f).tune(1, oneOf(r, {0, -1}), 0, 0.0f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    const char* type = oneOf(r, {"Ladder LP · 24", "Sallen-Key LP", "Two-Pole LP"});
    const float cutoff = pick(r, 500.0f, 1200.0f);
    const float envAmount = pick(r, 0.2f, 0.35f);
    const float envDecay = pick(r, 0.25f, 0.7f);
    keyFilter(d, r, a.style, type, cutoff, envAmount, envDecay);
    p.text = "A classic poly key: saw and square with a filter that snaps on each chord";
    a.meta->styles = {"Warm", "Punchy"};
}

// The filter 1 sends are only 0.3 and 0, so the filter touches little of this sound. Its motion
// comes from envelope 3 on oscA_k5 and from the panning.
void fmTine(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Fm, 0, 0.55f).knob(0, 1, 1.0f).knob(0, 2, 1.0f);
    d.knob(0, 3, pick(r, 15.0f, 30.0f));
    d.knob(0, 4, float(oneOf(r, {14, 7, 11})));
    d.knob(0, 5, pick(r, 15.0f, 35.0f));
    d.knob(0, 7, pick(r, 30.0f, 60.0f));
    d.env(3, 0.001f, pick(r, 0.3f, 0.9f), 0.15f, 0.3f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k5", 0.25f, false);
    d.osc(1, EngineType::Wavetable, 0, 0.25f);
    d.send(0, 0.3f, 0.0f).send(1, 0.0f, 0.0f);
    keyFilter(d, r, a.style, "Gentle LP", pick(r, 3000.0f, 8000.0f), 0.05f, 0.4f);
    tremolo(d, r, 3, pick(r, 0.15f, 0.35f));
    p.text = "A digital electric piano: an FM tine that rings over a sine, panning softly side to side";
    a.meta->styles = {"Glassy", "Clean"};
    a.meta->nouns.insert(a.meta->nouns.end(), {"Tine", "Carrier", "Ballad"});
    // Replaces the shared decay and sustain with a long fall to a low level, so a held note rings
    // out rather than staying up.
    p.decay = pick(r, 1.0f, 2.0f);
    p.sustain = pick(r, 0.1f, 0.3f);
    p.release = 0.5f;
}

void sampledDigital(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Sample, smp::in(r, 540, 140), 0.6f);
    d.osc(1, EngineType::Wavetable, wt::inCategory(r, 72, 114), 0.25f).tune(1, 1, 0, 0.0f);
    d.send(0, 0.5f, 0.0f).send(1, 1.0f, 0.0f);
    keyFilter(d, r, a.style, "SVF LP", pick(r, 2000.0f, 6000.0f), 0.12f, 0.5f);
    p.text = "A sampled digital keyboard with a thin digital table an octave up for sparkle";
    a.meta->styles = {"Bright", "Glassy"};
    // On this route kWidenFx selects the widener in keyRack and nothing more; the tremolo that
    // goes with it is set up in playedKey.
    p.modFx = kWidenFx;
}

// Envelope 3 and macro 4 act on the same knob, oscA_k1, so the macro shifts the point the envelope
// works from. With no modulation effect in the rack, Movement falls to LFO 3's depth.
void wavetableScan(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, wt::inCategory(r, 72, 114), 0.5f);
    d.knob(0, 1, pick(r, 40.0f, 90.0f));
    d.mode(0, 2, oneOf(r, {1, 2, 7}));
    d.knob(0, 3, pick(r, 10.0f, 40.0f));
    d.env(3, 0.001f, pick(r, 0.2f, 0.8f), 0.0f, 0.3f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k1", -pick(r, 0.25f, 0.4f), false);
    d.osc(1, EngineType::Wavetable, 0, 0.3f).tune(1, -1, 0, 0.0f);
    d.send(0, 1.0f, 0.0f).send(1, 0.0f, 0.0f);
    keyFilter(d, r, a.style, "SVF LP · 24", pick(r, 1500.0f, 4000.0f), 0.15f, 0.4f);
    p.text = "A digital wavetable key that falls back through its frames as the note decays";
    a.meta->styles = {"Bright", "Metallic"};
    p.macroName = "Scan";
    p.macroTarget = "oscA_k1";
    p.modFx = kNoModFx;
}

void additive(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Harmonic, wt::inCategory(r, 348, 386), 0.55f);
    // Drawn as a whole number and then converted, so the knob lands on an integer from 32 to 96.
    d.knob(0, 2, float(pickInt(r, 32, 96)));
    d.knob(0, 11, pick(r, 10.0f, 30.0f));
    d.knob(0, 3, pick(r, 50.0f, 75.0f));
    d.osc(1, EngineType::Wavetable, 1, 0.25f);
    d.send(0, 0.3f, 0.0f).send(1, 1.0f, 0.0f);
    keyFilter(d, r, a.style, "Gentle LP", pick(r, 3000.0f, 7000.0f), 0.08f, 0.5f);
    p.text = "Additive partials whose highs wilt away like a struck string, with a triangle for warmth";
    a.meta->styles = {"Glassy", "Organic"};
    p.macroName = "Wilt";
    p.macroTarget = "oscA_k11";
}

// Osc A is the sample and Osc B a detuned stack from a drawn analog flavour. The plan's decay and
// sustain are replaced by lower ranges, which keeps the stab short.
void sampledPoly(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Sample, smp::in(r, 0, 220), 0.6f);
    const int flavour = int(r.below(7));
    d.osc(1, EngineType::Wavetable, 30 + 6 * flavour, 0.25f).unison(1, 3, 0.15f, 0.6f, 0, 0.5f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    keyFilter(d, r, a.style, "Ladder LP · 24", pick(r, 1500.0f, 4000.0f), 0.15f, 0.3f);
    p.text = "A sampled vintage polysynth stab, tightened by a filter envelope and a little saw";
    a.meta->styles = {"Warm", "Punchy"};
    p.decay = pick(r, 0.3f, 0.7f);
    p.sustain = pick(r, 0.1f, 0.4f);
}

// Envelope 3 has zero sustain, so oscA_k2 returns to its drawn base of 20 to 50 after the sweep.
// Macro 4 raises that same base.
void syncSweep(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, 2, 0.5f).mode(0, 1, 1);
    d.knob(0, 2, pick(r, 20.0f, 50.0f));
    d.env(3, 0.001f, pick(r, 0.1f, 0.4f), 0.0f, 0.2f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k2", pick(r, 0.3f, 0.5f), false);
    d.osc(1, EngineType::Wavetable, 4, 0.3f).tune(1, -1, 0, 0.0f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    keyFilter(d, r, a.style, "Two-Pole LP", pick(r, 1500.0f, 4000.0f), 0.12f, 0.3f);
    p.text = "A sync key: each note starts with a bright sync sweep that settles into a hollow tone";
    a.meta->styles = {"Bright", "Hollow"};
    p.macroName = "Sync";
    p.macroTarget = "oscA_k2";
    p.modFx = kPhaserFx;
}

void phaseDistortion(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    // Osc B has level zero because it is there to bend Osc A through the blend, not to be heard.
    // Raising the level would mix its own tone in.
    d.osc(1, EngineType::Wavetable, 0, 0.0f).tune(1, oneOf(r, {0, 1}), 0, 0.0f);
    d.osc(0, EngineType::Wavetable, chance(r, 0.5f) ? 0 : 1, 0.55f);
    d.blend(0, 1, 4, 1, pick(r, 0.2f, 0.45f)); // Osc B bends Osc A's read phase
    d.env(3, 0.001f, pick(r, 0.3f, 0.8f), 0.1f, 0.3f, 0.0f, 0.0f, 0.0f);
    // Adds to the blend amount while envelope 3 is high, which makes the strike bright and the
    // tail soft. The Bend macro works on the same amount.
    d.route(envSrc(3), "oscA_b1", pick(r, 0.2f, 0.35f), false);
    d.send(0, 0.5f, 0.0f);
    keyFilter(d, r, a.style, "Gentle LP", pick(r, 3000.0f, 7000.0f), 0.05f, 0.4f);
    p.text = "Phase distortion: a silent sine bends the read phase of another, bright on the strike and soft after";
    a.meta->styles = {"Clean", "Bright"};
    a.meta->nouns.insert(a.meta->nouns.end(), {"Phase", "Phase Room", "Bend"});
    p.macroName = "Bend";
    p.macroTarget = "oscA_b1";
}

// With zero sustain a held chord dies away by itself. A decay base of 0.3 becomes 0.3 to 0.36 in
// the closing, and the release base of 0.25 becomes 0.2 to 0.325.
void houseStab(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, 4, 0.45f).unison(0, 2, 0.08f, 0.4f, 0, 0.5f);
    d.osc(1, EngineType::Wavetable, 2, 0.35f).tune(1, 0, oneOf(r, {7, 12, 5}), 0.0f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    const char* type = oneOf(r, {"Two-Pole BP", "SVF BP", "Ladder LP · 12"});
    const float cutoff = pick(r, 800.0f, 2000.0f);
    const float envAmount = pick(r, 0.15f, 0.25f);
    keyFilter(d, r, a.style, type, cutoff, envAmount, 0.2f);
    p.text = "A house stab: a square and a saw a fifth apart through a band-pass that pops";
    a.meta->styles = {"Punchy", "Hollow"};
    a.meta->nouns.insert(a.meta->nouns.end(), {"Stab", "Warehouse Key", "Club"});
    p.decay = pick(r, 0.2f, 0.5f);
    p.sustain = 0.0f;
    p.release = 0.25f;
    p.modFx = kNoModFx;
}

// Osc A goes fully into filter 1 and Osc B not at all, so the filter envelope dulls the metallic
// table while the sine underneath keeps its tone.
void metallic(Designer& d, RecipeArgs& a, SynthKeyPlan& p)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, wt::inCategory(r, 154, 192), 0.45f);
    d.knob(0, 1, pick(r, 0.0f, 50.0f));
    d.osc(1, EngineType::Wavetable, 0, 0.4f);
    d.send(0, 1.0f, 0.0f).send(1, 0.0f, 0.0f);
    keyFilter(d, r, a.style, "SVF LP", pick(r, 2000.0f, 6000.0f), 0.12f, 0.6f);
    p.text = "A metallic table over a pure sine: a key with a bell in its attack";
    a.meta->styles = {"Metallic", "Glassy"};
    p.decay = pick(r, 0.8f, 1.6f);
    p.sustain = pick(r, 0.05f, 0.25f);
    p.release = 0.6f;
    p.modFx = kNoModFx;
}

// Bodies run before the shared closing, because the closing reads the plan for envelope 1, the
// rack and macro 4. Bodies that add nouns append to the list filled here, so the assign has to
// come first.
void synthKey(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns.assign(keyWords().begin(), keyWords().end());
    meta.nouns.insert(meta.nouns.end(), {"Stab", "Chip", "Circuit", "Pulse", "Console", "Grid", "Neon Room"});

    SynthKeyPlan p;
    // Sustain and decay are drawn even for bodies that replace them, so each body begins at the
    // same point in the random stream.
    p.sustain = pick(r, 0.2f, 0.6f);
    p.decay = pick(r, 0.4f, 1.2f);
    using Body = void (*)(Designer&, RecipeArgs&, SynthKeyPlan&);
    static constexpr std::array<Body, 10> kBodies = {classicPoly, fmTine,    sampledDigital,  wavetableScan, additive,
                                                     sampledPoly, syncSweep, phaseDistortion, houseStab,     metallic};
    // Variants 0, 1, 2 and 3 give bodies 0, 7, 4 and 1. Since 7 and 10 share no factor, ten
    // variants in a row reach ten different bodies; a longer table needs a new modulus here.
    kBodies[wrapIndex(7 * int64_t(a.variant), 10)](d, a, p);

    if (chance(r, 0.4f)) {
        const Layer layer = oneOf(r, {Layer::ModalStrike, Layer::AdditiveShine, Layer::FmBody});
        const std::string phrase = addLayer(d, r, layer, pick(r, 0.12f, 0.25f));
        if (!phrase.empty())
            p.text += ", with " + phrase;
    }
    if (chance(r, 0.3f)) {
        const bool phaseBend = chance(r, 0.5f);
        const float amount = pick(r, 0.05f, 0.15f);
        const std::string phrase = addBlend(d, r, 0, phaseBend, amount);
        if (!phrase.empty())
            p.text += ", " + phrase;
    }

    const float attack = pick(r, 0.001f, 0.006f);
    const float decay = pick(r, p.decay, 1.2f * p.decay);
    // The plan's release is scaled rather than replaced: the default of 0.35 ends up between 0.28
    // and 0.455.
    const float release = p.release * pick(r, 0.8f, 1.3f);
    const float decayCurve = pick(r, -0.6f, -0.1f);
    d.env(1, attack, decay, p.sustain, release, 0.0f, decayCurve, -0.2f);
    // Vibrato takes LFO 4 because LFO 3 is claimed by the slow filter movement that follows.
    vibrato(d, 4, 0x3u, 15.0f, 5.5f, true, 0.3f);
    // After the FM tine's tremolo this sets LFO 3 anew; its pan routes stay.
    d.lfo(3, 0, pick(r, 0.2f, 1.0f), 1.0f, 0);
    // When the plan asks for no modulation effect, the Movement macro controls LFO 3's depth, and
    // this route is what makes that audible.
    d.route(lfoSrc(3), "f1_cut", 0.06f, true);

    const KeyFx fx = keyRack(d, r, a.style, pick(r, 0.3f, 0.6f), p.modFx);
    keyMacros(d, r, fx, p.macroName, {{p.macroTarget, 0.3f}});
    meta.description = p.text;
    d.gain(0.0f);
}

// The first of Osc B..D not yet in use, Osc D when all are.
int freeLayerOsc(const Designer& d)
{
    // Bit o of oscMask marks oscillator o. A mask of binary 0001 gives 1 and 0011 gives 2. The
    // loop stops at 3 without testing that bit, so a full mask also gives 3 and the layer takes
    // over Osc D.
    int o = 1;
    while (o < 3 && ((d.oscMask >> o) & 1u) != 0)
        ++o;
    return o;
}

// A quiet synthesised layer under a played keyboard; its phrase.
const char* keyLayer(Designer& d, Rng& r)
{
    const int x = freeLayerOsc(d);
    const char* phrase = "";
    // Cases 0 to 2 and the default cover the four outcomes. The phrases begin with a comma because
    // playedKey appends them directly to its text.
    switch (r.below(4)) {
    case 0:
        d.osc(x, EngineType::Wavetable, 13, 0.2f).tune(x, 1, 0, 0.0f);
        phrase = ", stacked sines an octave up for shine";
        break;
    // The braces are needed: without them the jump to a later case would pass over the
    // initialisation of flavour, which C++ does not allow.
    case 1: {
        const int flavour = int(r.below(7));
        d.osc(x, EngineType::Wavetable, 30 + 6 * flavour, 0.15f).unison(x, 3, 0.15f, 0.7f, 0, 0.5f);
        phrase = ", a quiet saw stack for width";
        break;
    }
    case 2:
        d.osc(x, EngineType::Fm, 0, 0.15f).knob(x, 2, 3.0f).knob(x, 3, 20.0f);
        phrase = ", a soft FM layer for bite";
        break;
    default:
        d.osc(x, EngineType::Wavetable, wt::inCategory(r, 308, 348), 0.15f).tune(x, 1, 0, 0.0f);
        phrase = ", a harmonic table above it";
        break;
    }
    // In a layered patch the played oscillators send nothing to filter 1, so this send gives the
    // filter, its envelope and macro 1 something to work on.
    d.send(x, 1.0f, 0.0f);
    return phrase;
}

// Sets up the instrument on Osc A, perhaps a second take on Osc B, then the layer, modulation,
// rack and macros. It overwrites the nouns, styles and description in Meta, so a caller that wants
// different ones must set them afterwards.
void playedKey(Designer& d, RecipeArgs& a, const Instrument& instrument, bool layered)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns.clear();
    // Rows with three nouns leave the last entry null, and building a string from a null pointer
    // is undefined, hence the test.
    for (const char* noun : instrument.nouns)
        if (noun != nullptr)
            meta.nouns.emplace_back(noun);
    meta.nouns.insert(meta.nouns.end(), keyWords().begin(), keyWords().end());

    d.osc(0, EngineType::Acoustic, instrument.content, 0.6f);
    d.knob(0, 1, pick(r, 35.0f, 75.0f));
    // Brightness shifts the drawn range instead of scaling it: 0.5 leaves -40 to 40, and 1 moves
    // it to -20 to 60. The cutoff of filter 1 further down does not depend on brightness.
    d.knob(0, 2, pick(r, -40.0f, 40.0f) + 40.0f * (a.style.bright - 0.5f));
    d.knob(0, 5, pick(r, 10.0f, 40.0f));
    d.knob(0, 11, pick(r, 50.0f, 90.0f));
    // Without a layer nothing else would reach filter 1, its envelope and Macro 1.
    const float toFilter = layered ? 0.0f : 1.0f;
    d.send(0, toFilter, 0.0f);
    std::string text = instrument.description;

    // On a quarter of patches the same instrument is set up again on Osc B with its own knob draws
    // and a slight detune, so the alternating notes are not identical.
    if (chance(r, 0.25f)) {
        d.osc(1, EngineType::Acoustic, instrument.content, 0.6f);
        d.knob(1, 1, pick(r, 40.0f, 80.0f));
        d.knob(1, 2, pick(r, -30.0f, 30.0f));
        d.knob(1, 5, pick(r, 20.0f, 50.0f));
        d.knob(1, 11, pick(r, 50.0f, 90.0f));
        d.tune(1, 0, 0, pick(r, -4.0f, 4.0f)).send(1, toFilter, 0.0f);
        d.robin(oneOf(r, {1, 5, 13}), 0x3); // Human Touch, Two Voices, Tight Cycle
        text += ", two takes alternating note by note through Robin";
    }
    // Has to follow the Robin step, which writes to Osc B without checking whether it is free. In
    // this order the layer moves on to Osc C when a second take exists.
    if (layered)
        text += keyLayer(d, r);

    d.filter(1, "Gentle LP", pick(r, 3000.0f, 8000.0f), 0.0f, 0.0f);
    // Sustain is 1, so the decay of 2.0 changes nothing and envelope 1 mainly sets the release.
    // Any fading of a held note has to come from the instrument itself.
    d.env(1, 0.001f, 2.0f, 1.0f, pick(r, 0.3f, 0.8f), 0.0f, 0.0f, 0.0f);
    d.env(2, 0.001f, 0.5f, 0.3f, 0.4f, 0.0f, 0.0f, 0.0f);
    filterEnv(d, 1, 2, 0.1f);
    // Either branch sets up LFO 3. The tremolo pans the oscillators against each other; the other
    // branch slowly moves oscA_k2, and without a rack effect the Movement macro controls its
    // depth.
    if (instrument.modFx == kWidenFx) {
        tremolo(d, r, 3, pick(r, 0.15f, 0.3f));
    } else {
        d.lfo(3, 0, pick(r, 0.3f, 1.2f), 1.0f, 0);
        d.route(lfoSrc(3), "oscA_k2", 0.08f, true);
    }

    const KeyFx fx = keyRack(d, r, a.style, pick(r, 0.25f, 0.55f), instrument.modFx);
    keyMacros(d, r, fx, "Dynamics", {{"oscA_k1", 0.4f}});
    meta.styles = {instrument.style1, instrument.style2};
    meta.description = text;
    d.gain(0.0f);
}

} // namespace

void recipeSynthKey(Designer& d, RecipeArgs& args)
{
    synthKey(d, args);
}

void recipeKey(Designer& d, RecipeArgs& args)
{
    // Variants 0, 1, 2 and 3 give rows 0, 5, 10 and 1. As 5 and 14 share no factor, fourteen
    // variants in a row cover the whole table.
    const Instrument& instrument = keyInstruments()[wrapIndex(5 * int64_t(args.variant), 14)];
    // One variant in three is played without a layer, except on the vibes. Variant 2 lands on row
    // 10 and has none; variant 8 lands on row 12, the vibes, and keeps it.
    const bool layered = args.variant % 3 == 2 ? instrument.content == kMotorVibes : true;
    playedKey(d, args, instrument, layered);
}

void recipeRhodes(Designer& d, RecipeArgs& args)
{
    // The row is fixed, so these patches differ through the random draws alone. The styles must be
    // set after the call, because playedKey assigns its own pair.
    playedKey(d, args, keyInstruments()[0], true);
    args.meta->styles = {"Warm", "Clean", "Wide"};
}

void recipeOrgan(Designer& d, RecipeArgs& args)
{
    // Even variants take row 10 and odd ones row 11. No layer is added, so playedKey sends the
    // organ itself through filter 1.
    playedKey(d, args, keyInstruments()[size_t(10 + (args.variant & 1))], false);
}

void recipeClavinet(Designer& d, RecipeArgs& args)
{
    // Even variants take row 4 and odd ones row 5. Variant 2 alone gets a layer, so it is row 4
    // again with the keyboard kept out of filter 1.
    playedKey(d, args, keyInstruments()[size_t(4 + (args.variant & 1))], args.variant == 2);
}

} // namespace vtl::presets
