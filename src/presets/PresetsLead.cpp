/*
 * Builds a complete lead preset from a variant number, a pack style and a random stream.
 * designLead chooses an archetype, whose function programs the oscillators and filter 1 and
 * supplies styles and nouns; closing adds the amp envelope, effects and macros, and designLead
 * then settles the voice mode and description. A Draft carries the text and effect wishes between
 * them. Modulators keep fixed roles: envelope 1 for level, 2 for filter 1, 3 for timbre, LFO 1 for
 * vibrato and LFO 2 for archetype motion. The steps share one Rng, so adding or moving a draw
 * changes what is drawn after it.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

// Lead and Poly Lead: eleven lead archetypes over one opening, filter block
// and closing rack. Every draw is made in a fixed order, so a dry and a full
// run of one preset decide alike.
namespace vtl::presets {

namespace {

using osc::EngineType;

// What the archetype leaves for the closing steps.
struct Draft {
    // Carries no closing full stop, because closing appends clauses to it and designLead may put a
    // prefix in front before copying it to the Meta.
    std::string text; // the description so far
    // Starts as the style's drive times a draw from 0.3 to 1; an archetype may raise it to a floor
    // or halve it. At zero, closing adds no drive effect and gives Macro 3 another job.
    float drive = 0.0f;
    // Asks closing for one modulation effect. Archetypes only turn it on, so a true set by
    // designLead survives them.
    bool modFx = false;
    // Set by westCoast alone. closing reads it only when there is no drive slot, to make Macro 3 a
    // fold control.
    bool folded = false;
};

// One entry of the list: the next output modulo its length.
template <typename T, size_t N>
T choose(Rng& rng, const std::array<T, N>& list)
{
    // The last valid index is N - 1, so the list needs at least one entry; a five-entry list asks
    // for 0 to 4. Changing a list's length or order gives existing seeds other entries.
    return list[size_t(pickInt(rng, 0, int(N) - 1))];
}

void append(std::vector<std::string>& list, std::initializer_list<const char*> words)
{
    // Adds behind what is already there, so meta.nouns must hold the base list before an archetype
    // calls this.
    list.insert(list.end(), words.begin(), words.end());
}

// Filter 1 with its own envelope 2; of the style only `bright` is read.
void filterBlock(Designer& d, Rng& r, const PackStyle& style, const char* type, float cutoff, float envAmount,
                 float resonance)
{
    // Each random value gets its own statement because C++ leaves the evaluation order of function
    // arguments unspecified. Two picks inside one call could swap values between compilers and
    // change the preset.
    const float drive = pick(r, 0.0f, 0.3f);
    // Brightness scales the cutoff: with bright at 0.5 the factor is 1.1, so a drawn 1000 becomes
    // 1100.
    d.filter(1, type, (0.7f + 0.8f * style.bright) * cutoff, resonance, drive);
    const float track = pick(r, 0.1f, 0.25f);
    d.filterMore(1, 0.0f, track, 0.0f, 1.0f);
    const float attack = pick(r, 0.001f, 0.01f);
    const float decay = pick(r, 0.15f, 0.8f);
    const float sustain = pick(r, 0.1f, 0.5f);
    const float release = pick(r, 0.2f, 0.6f);
    const float decayCurve = pick(r, -0.6f, 0.0f);
    // Envelope 2 is taken by filter 1 here, which is why archetypes that also shape their timbre
    // per note use envelope 3 for it.
    d.env(2, attack, decay, sustain, release, 0.0f, decayCurve, 0.0f);
    filterEnv(d, 1, 2, envAmount);
    velocityTo(d, "f1_cut", pick(r, 0.04f, 0.12f));
}

// Bounds handed to pick, lower one first. A caller that wants a fixed value uses the other
// overload, which spends no draw on it.
struct Range {
    float lo;
    float hi;
};

// The filter block with its cutoff, envelope amount and resonance drawn first.
void filterBlock(Designer& d, RecipeArgs& a, const char* type, Range cutoff, Range envAmount, Range resonance)
{
    // These three draws come after the caller's choice of filter type, since arguments are
    // evaluated before the body runs, and before the drive, tracking and envelope draws of the
    // other overload.
    const float cut = pick(a.rng, cutoff.lo, cutoff.hi);
    const float env = pick(a.rng, envAmount.lo, envAmount.hi);
    const float res = pick(a.rng, resonance.lo, resonance.hi);
    filterBlock(d, a.rng, a.style, type, cut, env, res);
}

// Archetype 0: a wide detuned stack with a wave an octave away.
void wideStack(Designer& d, RecipeArgs& a, bool poly, Draft& draft)
{
    static constexpr std::array<const char*, 4> kFilters = {"Ladder LP · 24", "Sallen-Key LP", "SVF LP · 24",
                                                            "German LP"};
    Rng& r = a.rng;
    // A poly lead stacks fewer voices because several notes sound at once and each brings its own
    // stack: ten notes of five already make 50.
    const int voices = poly ? pickInt(r, 3, 5) : pickInt(r, 5, 9);
    const bool saw = chance(r, 0.7f);
    const int flavour = pickInt(r, 0, 6);
    // The tables are spaced six apart per flavour: flavour 2 gives 30 + 12 = 42 with saw set and
    // 46 without, and flavour 6 tops out at 70.
    d.osc(0, EngineType::Wavetable, 30 + 6 * flavour + (saw ? 0 : 4), 0.5f);
    const float detune = pick(r, 0.15f, 0.35f);
    const float width = pick(r, 0.5f, 0.9f);
    d.unison(0, voices, detune, width, 0, 0.5f);
    const bool under = chance(r, 0.5f);
    const bool square = chance(r, 0.5f);
    d.osc(1, EngineType::Wavetable, square ? 4 : 2, pick(r, 0.2f, 0.35f));
    // The same flag sets the octave here and picks the wording below, so the description agrees
    // with the tuning.
    d.tune(1, under ? -1 : 1, 0, pick(r, -6.0f, 6.0f));
    sends(d, 1.0f, 1.0f);
    filterBlock(d, a, choose(r, kFilters), {900.0f, 2200.0f}, {0.15f, 0.3f}, {0.1f, 0.35f});
    draft.text = oscWord(voices) + " detuned analog saws with a "
        + (under ? "wave an octave under them" : "wave an octave above")
        + ", through a low-pass that opens with each note";
    // Assigned rather than appended, so exactly two styles remain; designLead later tests this
    // size before it adds another.
    a.meta->styles = {"Bright", "Wide"};
    append(a.meta->nouns, {"Anthem", "Stadium", "Rush", "Euphoric", "Lift", "Rave"});
    // Overrides designLead's draw: this stack gets a modulation effect whatever the style's width.
    draft.modFx = true;
}

// Archetype 1: a hard-synced saw swept by its own envelope.
void syncedSaw(Designer& d, RecipeArgs& a, Draft& draft)
{
    static constexpr std::array<const char*, 3> kFilters = {"SVF LP", "Two-Pole LP", "Ladder LP · 12"};
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, chance(r, 0.5f) ? 2 : 27, 0.55f);
    d.mode(0, 1, 1); // Sync
    d.knob(0, 2, pick(r, 30.0f, 60.0f));
    // Envelope 3 adds to the resting value on knob 2, so a note starts with the sync pushed up and
    // falls back as the envelope decays.
    d.route(envSrc(3), "oscA_k2", pick(r, 0.25f, 0.45f), false);
    const float decay = pick(r, 0.2f, 0.9f);
    const float sustain = pick(r, 0.0f, 0.3f);
    d.env(3, 0.001f, decay, sustain, 0.3f, 0.0f, 0.0f, 0.0f);
    d.osc(1, EngineType::Wavetable, 4, 0.3f).tune(1, -1, 0, 0.0f).unison(1, 2, 0.1f, 0.4f, 0, 0.5f);
    sends(d, 1.0f, 1.0f);
    filterBlock(d, a, choose(r, kFilters), {2500.0f, 6000.0f}, {0.05f, 0.15f}, {0.05f, 0.25f});
    draft.text = "A hard-synced saw whose sync sweep follows its own envelope, over a square an octave down";
    a.meta->styles = {"Bright", "Dirty"};
    append(a.meta->nouns, {"Sync", "Tear", "Slicer", "Cutter"});
    // A floor: a style that yields 0.1 still gets 0.35, so this archetype always reaches closing
    // with a drive effect, whose first amount is then at least 20 + 17.5 = 37.5.
    draft.drive = std::max(draft.drive, 0.35f);
}

// Archetype 2: a two-modulator FM stack whose index decays.
void fmLead(Designer& d, RecipeArgs& a, Draft& draft)
{
    // Pairs the knob value with its printed form, so the description can name the ratio without
    // formatting a float.
    struct Ratio {
        float value;
        const char* text;
    };
    static constexpr std::array<Ratio, 5> kRatios = {
        {{1.0f, "1"}, {2.0f, "2"}, {3.0f, "3"}, {0.5f, "0.5"}, {4.0f, "4"}}};
    Rng& r = a.rng;
    // Kept in a variable because it is used twice, on knob 2 and in the text, where 0.5 reads as
    // "0.5:1". The ratio on knob 4 is drawn independently and is not described.
    const Ratio first = choose(r, kRatios);
    d.osc(0, EngineType::Fm, chance(r, 0.6f) ? 0 : 1, 0.55f);
    d.knob(0, 1, 0.0f).knob(0, 2, first.value); // Algo: stack
    d.knob(0, 3, pick(r, 25.0f, 55.0f));
    d.knob(0, 4, choose(r, kRatios).value);
    d.knob(0, 5, pick(r, 0.0f, 25.0f));
    d.knob(0, 6, pick(r, 5.0f, 35.0f));
    d.knob(0, 7, pick(r, 10.0f, 40.0f));
    const float decay = pick(r, 0.3f, 1.0f);
    const float sustain = pick(r, 0.2f, 0.5f);
    d.env(3, 0.001f, decay, sustain, 0.3f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k3", pick(r, 0.15f, 0.3f), false);
    d.osc(1, EngineType::Wavetable, 0, pick(r, 0.2f, 0.3f)).tune(1, -1, 0, 0.0f);
    // Osc B's send is zero, so the sine an octave down does not pass through filter 1 and is not
    // dulled when the filter closes.
    sends(d, 1.0f, 0.0f);
    // Resonance is fixed at 0.1, so the overload without ranges is called and only the cutoff and
    // envelope amount are drawn here.
    const float cutoff = pick(r, 3000.0f, 8000.0f);
    const float envAmount = pick(r, 0.05f, 0.12f);
    filterBlock(d, r, a.style, "SVF LP", cutoff, envAmount, 0.1f);
    draft.text = std::string("An FM lead at a ") + first.text
        + ":1 ratio whose brightness decays with each note, a sine underneath";
    a.meta->styles = {"Metallic", "Bright"};
    append(a.meta->nouns, {"Modulator", "Ratio", "Carrier", "Tone"});
}

// Archetype 3: a pulse with a slow width sweep and a square sub.
void pulseSweep(Designer& d, RecipeArgs& a, bool poly, Draft& draft)
{
    static constexpr std::array<const char*, 3> kFilters = {"Ladder LP · 12", "Ladder LP · 24", "French LP"};
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, chance(r, 0.5f) ? 12 : 11, 0.55f);
    d.sub(0, pick(r, 0.25f, 0.5f), 1, 2);
    d.lfo(2, 1, pick(r, 0.3f, 1.5f), 1.0f, 0);
    // LFO 2 bends the width both ways. LFO 1 is left alone because closing sets it up for vibrato.
    d.route(lfoSrc(2), "oscA_k1", pick(r, 0.25f, 0.45f), true);
    const int flavour = pickInt(r, 0, 6);
    // Offset 3 in each flavour's group of six: flavours 0, 1 and 6 give tables 33, 39 and 69.
    d.osc(1, EngineType::Wavetable, 33 + 6 * flavour, pick(r, 0.2f, 0.35f));
    d.tune(1, 0, 0, pick(r, 4.0f, 12.0f));
    sends(d, 1.0f, 1.0f);
    d.filterSends(1, true, false);
    filterBlock(d, a, choose(r, kFilters), {700.0f, 1800.0f}, {0.2f, 0.35f}, {0.2f, 0.45f});
    // Costs the mono version one extra draw. designLead leaves this archetype out of its own mono
    // choice, which would otherwise set the mode and glide a second time.
    if (!poly)
        d.mono(true, pick(r, 0.15f, 0.35f));
    draft.text = poly ? "Pulses with a slow width sweep and a square sub, chorused into a wide chord lead"
                      : "A mono legato pulse with a slow width sweep and a square sub, gliding between held notes";
    a.meta->styles = {"Warm", "Evolving"};
    append(a.meta->nouns, {"Glider", "Pulse", "Drifter", "Solo"});
}

// Archetype 4: a vocal table drifting through a formant filter.
void talking(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, wt::inCategory(r, 114, 154), 0.55f).unison(0, 3, 0.12f, 0.6f, 0, 0.5f);
    d.lfo(2, 0, pick(r, 0.15f, 0.6f), 1.0f, 0);
    d.route(lfoSrc(2), "oscA_k1", pick(r, 0.3f, 0.5f), true);
    d.osc(1, EngineType::Wavetable, 2, 0.25f).tune(1, 0, 0, -7.0f);
    sends(d, 1.0f, 1.0f);
    filterBlock(d, a, "Formant Morph", {600.0f, 1400.0f}, {0.05f, 0.12f}, {0.3f, 0.6f});
    // The LFO that moves the table position also moves the formant cutoff, so the two drift in
    // step.
    d.route(lfoSrc(2), "f1_cut", 0.08f, true);
    draft.text = "A talking lead: a vocal wavetable drifting between vowels through a formant filter";
    a.meta->styles = {"Organic", "Hollow"};
    append(a.meta->nouns, {"Voice", "Vowel", "Chant", "Mouth", "Speaker"});
    draft.modFx = true;
}

// Archetype 5: a pure wave folded harder with its envelope and velocity.
void westCoast(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, chance(r, 0.5f) ? 0 : 1, 0.55f);
    // Only the resting fold. Envelope 3 and velocity both add to the same knob below, so a hard
    // note folds most at its start.
    d.knob(0, 4, pick(r, 25.0f, 50.0f));
    d.mode(0, 3, pickInt(r, 0, 2)); // fold shape
    const float decay = pick(r, 0.3f, 1.0f);
    const float sustain = pick(r, 0.2f, 0.6f);
    d.env(3, 0.002f, decay, sustain, 0.4f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k4", pick(r, 0.2f, 0.35f), false);
    velocityTo(d, "oscA_k4", 0.15f);
    d.osc(1, EngineType::Wavetable, 0, 0.3f).tune(1, -1, 0, 0.0f);
    sends(d, 0.6f, 0.0f);
    filterBlock(d, r, a.style, "Gentle LP", pick(r, 4000.0f, 9000.0f), 0.05f, 0.05f);
    draft.text = "West-coast folding on a pure wave: play harder and it grows teeth";
    a.meta->styles = {"Glassy", "Bright"};
    append(a.meta->nouns, {"Fold", "Origami", "Crease", "Coast"});
    draft.folded = true;
    // Halving leaves zero at zero, so a style without drive still gets the Fold macro. A value of
    // 0.4 becomes 0.2, and closing's drive amounts come out as 30 and 50.
    draft.drive *= 0.5f;
}

// Archetype 6: additive partials from a harmonic table with a soft saw.
void partials(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Harmonic, wt::inCategory(r, 308, 348), 0.55f);
    d.knob(0, 2, float(pickInt(r, 24, 96)));
    d.knob(0, 3, pick(r, 45.0f, 75.0f));
    d.knob(0, 6, pick(r, 10.0f, 40.0f));
    d.knob(0, 10, pick(r, 0.0f, 35.0f));
    d.lfo(2, 0, pick(r, 0.1f, 0.4f), 1.0f, 0);
    d.route(lfoSrc(2), "oscA_k1", 0.3f, true);
    d.osc(1, EngineType::Wavetable, 2, 0.2f).tune(1, 0, 0, 5.0f);
    sends(d, 0.5f, 1.0f);
    filterBlock(d, r, a.style, "SVF LP · 24", pick(r, 2000.0f, 5000.0f), 0.12f, 0.15f);
    draft.text = "Additive partials from a harmonic table, slowly changing hue, with a soft saw for body";
    a.meta->styles = {"Glassy", "Evolving"};
    append(a.meta->nouns, {"Partial", "Spectrum", "Prism", "Choir"});
}

// Archetype 7: a resonant acid line with its own short filter envelope.
void acidLine(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, chance(r, 0.6f) ? 2 : 4, 0.6f);
    d.osc(1, EngineType::Wavetable, 2, 0.25f).tune(1, 0, 0, 9.0f);
    sends(d, 1.0f, 1.0f);
    // Written out instead of calling filterBlock: tracking, sustain and release are fixed, the
    // resonance is higher and the brightness factor differs. With base 600 and bright 0.5 the
    // factor is 1.0, so the cutoff stays 600.
    const bool acid = chance(r, 0.6f);
    const float base = pick(r, 400.0f, 900.0f);
    const float resonance = pick(r, 0.55f, 0.8f);
    const float drive = pick(r, 0.2f, 0.5f);
    d.filter(1, acid ? "Acid LP" : "Diode LP", base * (0.7f + 0.6f * a.style.bright), resonance, drive);
    d.filterMore(1, 0.0f, 0.15f, 0.0f, 1.0f);
    d.env(2, 0.001f, pick(r, 0.12f, 0.35f), 0.05f, 0.15f, 0.0f, -0.7f, 0.0f);
    filterEnv(d, 1, 2, pick(r, 0.3f, 0.45f));
    velocityTo(d, "f1_cut", 0.15f);
    // Set unconditionally because the slides need overlapping notes to share a voice. Poly Lead's
    // table has no archetype 7, so this never meets the chord settings.
    d.mono(true, pick(r, 0.12f, 0.25f));
    draft.text = "A squelching acid line: resonant ladder, short envelope, slides on overlapping notes, accents on "
                 "velocity";
    a.meta->styles = {"Dirty", "Punchy"};
    append(a.meta->nouns, {"Squelch", "Acid", "Bubble", "Slide"});
    draft.drive = std::max(draft.drive, 0.45f);
}

// Archetype 8: a bit-crushed pulse and a stepped triangle; the wheel trills.
void consoleChip(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Wavetable, chance(r, 0.5f) ? 5 : 6, 0.5f);
    d.mode(0, 1, 42); // Bitcrush
    d.knob(0, 2, pick(r, 30.0f, 70.0f));
    d.osc(1, EngineType::Wavetable, 1, 0.35f).tune(1, -1, 0, 0.0f).mode(1, 4, 1); // stepped frames
    sends(d, 1.0f, 1.0f);
    // The fixed values take no draws, and this archetype does not read the style's brightness.
    d.filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    d.env(2, 0.001f, 0.3f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f);
    filterEnv(d, 1, 2, 0.05f);
    // The route below takes the mod wheel as its second source, so the trill stays out until the
    // wheel is raised. Its depths work out as 0.09375 * 128 = 12 semitones and 0.0546875 * 128 =
    // 7.
    d.lfo(2, 4, pick(r, 10.0f, 16.0f), 1.0f, 1);
    // An octave or a fifth on the coarse tune's 128-semitone span.
    d.routeAux(lfoSrc(2), "oscA_coarse", chance(r, 0.5f) ? 0.09375f : 0.0546875f, ModSrc::ModWheel, false);
    draft.text = "A bit-crushed pulse and a stepped triangle, like an old console; the mod wheel adds a fast arpeggio "
                 "wobble";
    a.meta->styles = {"Bright", "Punchy"};
    append(a.meta->nouns, {"Cartridge", "Pixel", "Console", "Sprite", "Level"});
    d.notes.emplace_back("The mod wheel trills the pitch");
}

// Archetype 9: a digital or chaos table fed back into a screaming filter.
void screamer(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    const int low = chance(r, 0.5f) ? 72 : 232;
    const int high = chance(r, 0.5f) ? 114 : 270;
    d.osc(0, EngineType::Wavetable, wt::inCategory(r, low, high), 0.5f);
    d.knob(0, 5, pick(r, 30.0f, 60.0f));
    d.knob(0, 1, pick(r, 0.0f, 60.0f));
    d.lfo(2, 2, pick(r, 0.2f, 1.0f), 1.0f, 1);
    d.route(lfoSrc(2), "oscA_k1", 0.25f, true);
    d.send(0, 1.0f, 0.0f);
    const char* type = chance(r, 0.5f) ? "Scream LP" : "Acid Scream";
    const float cutoff = pick(r, 900.0f, 2400.0f);
    const float resonance = pick(r, 0.35f, 0.6f);
    filterBlock(d, r, a.style, type, cutoff, 0.15f, resonance);
    draft.text = "A digital table fed back on itself into a screaming filter: aggressive and alive";
    a.meta->styles = {"Dirty", "Metallic"};
    append(a.meta->nouns, {"Howl", "Scream", "Banshee", "Alarm", "Shriek"});
    d.mono(true, pick(r, 0.04f, 0.12f));
    // With at least 0.6 here, closing's drive amounts start from 20 + 30 = 50 and 40 + 30 = 70.
    draft.drive = std::max(draft.drive, 0.6f);
}

// Archetype 10: a looped mono-synth sample over an analog wavetable.
void sampledMono(Designer& d, RecipeArgs& a, Draft& draft)
{
    Rng& r = a.rng;
    d.osc(0, EngineType::Sample, smp::in(r, 220, 180), 0.55f);
    d.mode(0, 1, 1); // Forward
    d.knob(0, 5, 30.0f);
    const bool sync = chance(r, 0.5f);
    const int flavour = pickInt(r, 0, 6);
    // The table is offset 0 or 2 in its flavour's group of six: flavour 1 gives 36 or 38.
    d.osc(1, EngineType::Wavetable, 30 + 6 * flavour + (sync ? 0 : 2), 0.3f).unison(1, 3, 0.2f, 0.5f, 0, 0.5f);
    sends(d, 1.0f, 1.0f);
    filterBlock(d, r, a.style, "Ladder LP · 24", pick(r, 1500.0f, 4000.0f), 0.12f, 0.2f);
    draft.text = "A sampled mono synth looped and layered with an analog wavetable for sustain";
    a.meta->styles = {"Warm", "Organic"};
    append(a.meta->nouns, {"Tape", "Vintage", "Memory", "Relic"});
}

// Blend, layer, amp envelope, vibrato, the rack and the six macros.
void closing(Designer& d, RecipeArgs& a, bool poly, Draft& draft)
{
    static constexpr std::array<int, 7> kDriveTypes = {0, 3, 4, 5, 9, 15, 16};
    static constexpr std::array<int, 4> kDelayNotes = {10, 11, 8, 12};
    static constexpr std::array<Layer, 2> kPolyLayers = {Layer::FmBody, Layer::SubOctave};
    static constexpr std::array<Layer, 4> kLeadLayers = {Layer::FieldGrains, Layer::AdditiveShine, Layer::FmBody,
                                                         Layer::SubOctave};
    Rng& r = a.rng;
    const PackStyle& style = a.style;

    // A skipped branch draws nothing, so changing this chance also shifts the later draws of the
    // presets it flips.
    if (chance(r, 0.45f)) {
        const bool phaseBend = chance(r, 0.4f);
        const std::string text = addBlend(d, r, 0, phaseBend, pick(r, 0.05f, 0.16f));
        // The helper may return no text; the test keeps a dangling comma out of the description.
        if (!text.empty())
            draft.text += ", " + text;
    }
    if (chance(r, 0.45f)) {
        const Layer layer = poly ? choose(r, kPolyLayers) : choose(r, kLeadLayers);
        const std::string text = addLayer(d, r, layer, pick(r, 0.1f, 0.22f));
        if (!text.empty())
            draft.text += ", with " + text;
    }

    // Sustain is drawn first, unlike the order in which env takes its values. Tidying the two to
    // match would give existing seeds different envelopes.
    const float sustain = pick(r, 0.6f, 0.95f);
    const float attack = pick(r, 0.002f, 0.02f);
    const float decay = pick(r, 0.3f, 1.2f);
    const float release = pick(r, 0.12f, 0.45f);
    const float decayCurve = pick(r, -0.4f, 0.2f);
    const float releaseCurve = pick(r, -0.3f, 0.2f);
    d.env(1, attack, decay, sustain, release, 0.0f, decayCurve, releaseCurve);

    const float cents = pick(r, 15.0f, 35.0f);
    const float rate = pick(r, 4.5f, 6.0f);
    // LFO 1 sways the pitch as deep as its depth, which Macro 2 and the mod
    // wheel each raise (below): either one alone brings the vibrato in.
    vibrato(d, 1, 0xF, cents, rate, false, 0.3f);

    // Stays -1 when no drive is added, which the Macro 3 choice below tests. For a drive of 0.5
    // the two amounts are 45 and 65.
    int driveSlot = -1;
    if (draft.drive > 0.0f) {
        const int type = choose(r, kDriveTypes);
        driveSlot = addDrive(d, r, type, 20.0f + 50.0f * draft.drive, 40.0f + 50.0f * draft.drive, 7);
    }
    if (draft.modFx) {
        // The widen case takes its amount from the style while the others draw one, so the cases
        // do not use up the same number of draws.
        switch (pickInt(r, 0, 3)) {
        case 0: addChorus(d, r, pick(r, 25.0f, 45.0f), 63); break;
        case 1: addWiden(d, r, style.width, 63); break;
        case 2: addFlanger(d, r, pick(r, 20.0f, 40.0f), 63); break;
        default: addPhaser(d, r, pick(r, 30.0f, 60.0f), 63); break;
        }
    }
    // Tape 0 gives a 35 percent chance at amount 0.1, and tape 1 gives 75 percent at 0.4.
    if (chance(r, 0.35f + 0.4f * style.tape))
        addTape(d, r, 0.1f + 0.3f * style.tape, 63);

    const float delayMix = pick(r, 14.0f, 28.0f);
    const bool pingPong = chance(r, 0.6f);
    // -1 means no note value was chosen; in that case the list is not drawn from.
    const int sync = chance(r, 0.6f) ? choose(r, kDelayNotes) : -1;
    const int delaySlot = addDelay(d, r, delayMix, pingPong, sync, false);
    const int spaceSlot = addSpace(d, r, style, pick(r, 0.25f, 0.55f), 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    d.macro(2, "Vibrato", 0.0f);
    d.macroRoute(2, "lfo1_depth", 0.5f);
    d.route(ModSrc::ModWheel, "lfo1_depth", 0.5f, false);
    // With Macro 2 and the wheel both down, this zero keeps the vibrato set up above out of the
    // sound.
    d.set("lfo1_depth", 0.0f);
    d.notes.emplace_back("Macro 2 Vibrato adds vibrato without the mod wheel");
    // A drive slot wins over the fold flag, and Bite is left for presets with neither. The slot is
    // missing only when the style's own drive is zero and the archetype sets no floor.
    if (driveSlot >= 0)
        macroGrit(d, 3, driveSlot, "", 0.0f, "Grit");
    else if (draft.folded)
        macroMulti(d, 3, "Fold", 0.0f, {{"oscA_k4", 0.45f}}, false);
    else
        macroMulti(d, 3, "Bite", 0.0f, {{"f1_res", 0.35f}, {"f1_drive", 0.6f}}, false);
    macroSpace(d, 4, spaceSlot, delaySlot, "Space");
    macroMulti(d, 5, "Glide", 0.0f, {{"voice_porta", 0.6f}}, false);
    // About half the presets leave Macro 6 unset. This is the last draw closing makes itself;
    // designLead's voice draws follow it.
    if (chance(r, 0.5f))
        macroMulti(d, 6, "Width", 0.0f, {{"oscA_uniDetune", 0.25f}, {"oscA_uniWidth", 0.3f}}, false);
}

void designLead(Designer& d, RecipeArgs& a, bool poly)
{
    static constexpr std::array<int, 8> kPolyArchetypes = {0, 1, 2, 3, 4, 6, 10, 5};
    static const std::vector<std::string> kBaseNouns = {"Runner", "Signal", "Beam",  "Comet",  "Arc",    "Siren",
                                                        "Flare",  "Rocket", "Wire",  "Spark",  "Dart",   "Ribbon",
                                                        "Jet",    "Thread", "Pilot", "Lancer", "Swift",  "Tracer",
                                                        "Falcon", "Line",   "Hook",  "Needle", "Vector", "Streak"};
    static const std::vector<std::string> kChordNouns = {"Chorus",  "Crown",   "Banner", "Parade", "Chord",
                                                         "Fanfare", "Skyline", "Sweep",  "Bloom"};
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    // Negative variants become 0, which keeps the table index and the modulo result from going
    // negative.
    const int variant = std::max(a.variant, 0);
    // 7 and 11 share no factor, so variants 0 to 10 visit the eleven archetypes once each, in the
    // order 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4. The poly table cycles through eight and leaves out
    // 7, 8 and 9.
    const int archetype = poly ? kPolyArchetypes[size_t(variant % 8)] : (7 * variant) % 11;

    Draft draft;
    draft.drive = a.style.drive * pick(r, 0.3f, 1.0f);
    // The test stops early: a style wider than 0.45 spends no draw here, so width can change the
    // later draws as well as this flag.
    draft.modFx = a.style.width > 0.45f || chance(r, 0.4f);
    // Must come before the archetype call, which appends to this list.
    meta.nouns = kBaseNouns;

    switch (archetype) {
    case 0: wideStack(d, a, poly, draft); break;
    case 1: syncedSaw(d, a, draft); break;
    case 2: fmLead(d, a, draft); break;
    case 3: pulseSweep(d, a, poly, draft); break;
    case 4: talking(d, a, draft); break;
    case 5: westCoast(d, a, draft); break;
    case 6: partials(d, a, draft); break;
    case 7: acidLine(d, a, draft); break;
    case 8: consoleChip(d, a, draft); break;
    case 9: screamer(d, a, draft); break;
    default: sampledMono(d, a, draft); break;
    }
    closing(d, a, poly, draft);

    if (poly) {
        d.voices(pickInt(r, 6, 10));
        d.set("voice_mode", 0.0f);
        // Replaces the base and archetype nouns, so chord leads are named from this list alone.
        meta.nouns = kChordNouns;
        // The text continues a sentence after the prefix, so "An FM lead" turns into "Played as
        // chords: an FM lead". The cast is needed because tolower is undefined for negative char
        // values other than EOF.
        if (!draft.text.empty())
            draft.text[0] = char(std::tolower(static_cast<unsigned char>(draft.text[0])));
        draft.text = "Played as chords: " + draft.text;
        if (chance(r, 0.5f))
            meta.styles.emplace_back("Wide");
    } else if (archetype != 3 && archetype != 7 && archetype != 9 && chance(r, 0.55f)) {
        // Archetypes 3, 7 and 9 have set mono themselves. The condition rules them out before it
        // reaches the chance, so they spend no draw here.
        const bool legato = chance(r, 0.6f);
        d.mono(legato, pick(r, 0.05f, 0.2f));
    }

    // A poly lead that just gained "Wide" already has three styles and is left as it is.
    if (a.style.drive > 0.6f && meta.styles.size() <= 2)
        meta.styles.emplace_back("Dirty");
    // Copied only now, after closing and the chord prefix have finished editing the text.
    meta.description = draft.text;
    d.gain(0.0f);
}

} // namespace

void recipeLead(Designer& d, RecipeArgs& args)
{
    designLead(d, args, false);
}

void recipePolyLead(Designer& d, RecipeArgs& args)
{
    designLead(d, args, true);
}

} // namespace vtl::presets
