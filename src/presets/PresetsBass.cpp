/*
 * Turns a variant number and a random stream into one finished bass patch, with its nouns, styles
 * and description. designBass draws shared values into a Voice, maps the variant to an archetype,
 * and lets that archetype set up oscillators and filter and override parts of the Voice. Envelope
 * 1, the mono mode, the effects and the macros come afterwards, because they read the Voice and
 * the effect slots. One Rng runs through the whole build, so adding, dropping or moving a draw
 * changes what later steps receive.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The Bass recipe: twelve archetypes share an opening of common draws and a
// closing rack with six macros. Every value is drawn in a fixed order; a
// branch not taken draws nothing.
namespace vtl::presets {

namespace {

using osc::EngineType;

// Sizes both the words table and the builds table, whose rows must stay in the same order. The
// count must also share no factor with the step of five in designBass: with 15 archetypes the
// variants would reach just 0, 5 and 10.
constexpr int kArchetypes = 12;

// Values the opening draws and an archetype may override; the closing reads them.
struct Voice {
    // Above 0.15 the closing draws a drive type and scales it by this value; otherwise it uses a
    // fixed mild setting. Archetypes that need grit raise it with std::max, so a higher drawn
    // value survives.
    float drive = 0.0f;
    bool legato = false;
    // Handed over together with legato in d.mono, so both go unread when mono is false.
    float glide = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
    // Cleared by modelledPluck and, on a coin toss, by playedAcoustic; the closing then skips
    // d.mono and starts the Glide macro at zero.
    bool mono = true;
    bool subMacro = true; // macro 4 is "Sub"; the wobble makes it "Wobble"
};

// What an archetype tells the planner.
struct Words {
    // Opens the final description. Further phrases are joined on with a comma, so it carries no
    // full stop.
    const char* description;
    const char* style1;
    const char* style2;
    std::vector<std::string> nouns; // appended to the base nouns
};

// Built on the first call and shared afterwards. designBass copies the list before adding an
// archetype's nouns, so the static one keeps its contents.
const std::vector<std::string>& baseNouns()
{
    static const std::vector<std::string> nouns{"Engine",     "Hammer",       "Floor",   "Root",    "Rumble",
                                                "Anchor",     "Tread",        "Ballast", "Bedrock", "Piston",
                                                "Foundation", "Undercurrent", "Tunnel",  "Subway",  "Boiler",
                                                "Furnace",    "Basement",     "Crater",  "Trench",  "Monolith"};
    return nouns;
}

// Replaces the base nouns, rather than extending them, when designBass picks archetype 4.
const std::vector<std::string>& boomNouns()
{
    static const std::vector<std::string> nouns{"Boom",   "Thump", "Trunk",   "Rattle", "Quake", "Subwoofer",
                                                "Tremor", "Kick",  "Speaker", "Boomer", "Slab",  "Thunder"};
    return nouns;
}

// Looks up a row without a range check, so the caller must pass 0 to 11. Row n describes the
// function at place n in builds; moving one without the other would give a patch the wrong text.
const Words& words(int archetype)
{
    static const std::array<Words, kArchetypes> table{{
        {"An analog saw over a clean sine sub, the ladder snapping open on every note", "Warm", "Punchy", {}},
        {"A reese: saws beating against each other through a phaser, a sine an octave down holding the floor",
         "Dark",
         "Wide",
         {"Reese", "Tremor", "Drone"}},
        {"An FM bass whose index falls away fast: a knock, then a round tone and a sine sub",
         "Punchy",
         "Metallic",
         {"Knock", "Mallet", "Slap"}},
        {"A resonant acid bass: overlap notes to slide, play harder to accent",
         "Dirty",
         "Punchy",
         {"Squelch", "Acid", "Wobble", "Bubble"}},
        {"A long 808 with a sine reinforcing the fundamental; overlapping notes glide", "Punchy", "Dark", {}},
        {"A plucked string body with a filtered triangle an octave under it: a bass that speaks and fades",
         "Organic",
         "Punchy",
         {"Pluck", "Fret", "Gut"}},
        {"A wobble bass: the filter rides a tempo-synced LFO, retriggered on every note",
         "Dirty",
         "Evolving",
         {"Wobble", "Wub", "Lurch", "Sway"}},
        {"A played bass with a sine an octave down tucked under the fingers",
         "Organic",
         "Warm",
         {"Upright", "Walker", "Groove", "Pocket"}},
        {"A growling bass: a digital table talking through a formant filter in time with the host",
         "Dirty",
         "Hollow",
         {"Growl", "Snarl", "Beast", "Jaw"}},
        {"A folded square whose overtones flare and settle with each note, over a sine sub",
         "Bright",
         "Punchy",
         {"Fold", "Crease", "Brick"}},
        {"A sampled bass rebuilt from its partials and pulled toward a plain wave, a sine below",
         "Warm",
         "Dark",
         {"Mould", "Cast", "Clay"}},
        {"A sampled synth bass looped under an analog square for sustain", "Warm", "Organic", {}},
    }};
    return table[size_t(archetype)];
}

// An Analog wavetable of a drawn flavour: first + 6 * (output mod 7).
int bassAnalogTable(Rng& rng, int first)
{
    // With first at 30 the result is 30, 36, 42 and so on up to 66, so the position inside a group
    // of six stays the same whichever flavour is drawn.
    return first + 6 * pickInt(rng, 0, 6);
}

// Filter 1 with envelope 2 opening it; of the style only `bright` counts.
// Six draws.
void bassFilter(Designer& d, Rng& rng, const PackStyle& style, const char* type, float cutoff, float resonance,
                float envAmount, float decay)
{
    const float drive = pick(rng, 0.1f, 0.4f);
    // Brightness scales the caller's cutoff: at 0.5 a cutoff of 400 stays 400, at 0 it drops to
    // 280 and at 1 it rises to 520.
    d.filter(1, type, cutoff * (0.7f + 0.6f * style.bright), resonance, drive);
    d.filterMore(1, 0.0f, pick(rng, 0.15f, 0.25f), 0.0f, 1.0f);
    const float sustain = pick(rng, 0.0f, 0.3f);
    const float release = pick(rng, 0.1f, 0.3f);
    const float curve = pick(rng, -0.7f, -0.2f);
    // The caller fixes how long the filter takes to close, while sustain, release and curve vary
    // here. The filterEnv call then ties this envelope to the cutoff by envAmount.
    d.env(2, 0.001f, decay, sustain, release, 0.0f, curve, 0.0f);
    filterEnv(d, 1, 2, envAmount);
    velocityTo(d, "f1_cut", pick(rng, 0.05f, 0.12f));
}

// A plain envelope 2 for the archetypes whose filter does not move with it.
void steadyEnv2(Designer& d, float sustain)
{
    // Macro 5 targets env2_decay whatever the archetype, so envelope 2 gets defined times here
    // even though the callers leave it off filter 1.
    d.env(2, 0.001f, 0.3f, sustain, 0.2f, 0.0f, 0.0f, 0.0f);
}

// Passes the Voice's decay to bassFilter, so the filter and envelope 1 fall over the same time.
// The other archetypes that call bassFilter give it a fixed decay.
void analogSawOsc(Designer& d, Rng& r, const PackStyle& style, Voice& v)
{
    static const std::array<const char*, 3> types{"Ladder LP · 24", "German LP", "French LP"};
    // The offset is drawn before the flavour and then added: offset 4 with flavour 2 gives 30 + 12
    // + 4, table 46.
    const int offset = oneOf(r, std::array<int, 2>{0, 4});
    d.osc(kOscA, EngineType::Wavetable, bassAnalogTable(r, 30) + offset, 0.5f);
    d.sub(kOscA, pick(r, 0.5f, 0.8f), 1, 0);
    d.unison(kOscA, 2, 0.08f, 0.3f, 0, 0.5f).send(kOscA, 1.0f, 0.0f).filterSends(1, false, false);
    // These four draws go into named locals because C++ leaves open the order in which one call's
    // arguments are evaluated. Drawn inside the bassFilter call, they could swap values from one
    // compiler to another.
    const char* type = oneOf(r, types);
    const float cutoff = pick(r, 200.0f, 600.0f);
    const float resonance = pick(r, 0.15f, 0.4f);
    const float amount = pick(r, 0.2f, 0.35f);
    bassFilter(d, r, style, type, cutoff, resonance, amount, v.decay);
}

// The beating comes from two detunings at once: the unison pair on Osc A, and Osc B tuned a drawn
// 9 to 18 flat. Osc C sits an octave lower without detune, so the low end holds still.
void reese(Designer& d, Rng& r, const PackStyle& style, Voice& v)
{
    d.osc(kOscA, EngineType::Wavetable, 2, 0.45f);
    d.unison(kOscA, 2, pick(r, 0.15f, 0.3f), 0.4f, 0, 0.5f);
    d.osc(kOscB, EngineType::Wavetable, bassAnalogTable(r, 30), 0.45f);
    d.tune(kOscB, 0, 0, pick(r, -18.0f, -9.0f));
    d.osc(kOscC, EngineType::Wavetable, 0, 0.4f).tune(kOscC, -1, 0, 0.0f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    bassFilter(d, r, style, "Ladder LP · 24", pick(r, 300.0f, 900.0f), 0.2f, 0.1f, 0.4f);
    const int phaser = d.fx(fx::Kind::Phaser, oneOf(r, std::array<int, 3>{0, 3, 5}), 3, false);
    d.fxKnob(phaser, 1, pick(r, 0.1f, 0.4f)).fxKnob(phaser, 4, 60.0f);
    // This floor keeps the drive above the closing's threshold of 0.15, so the first strength
    // passed to addDrive is at least 20 + 50 * 0.3 = 35.
    v.drive = std::max(v.drive, 0.3f);
}

// Envelope 3 lifts oscA_k3 above its drawn base of 30 to 60 and falls to a low sustain, which
// makes the knock. Filter 1 takes little part, with an envelope amount of 0.05.
void fmBass(Designer& d, Rng& r, const PackStyle& style, Voice&)
{
    const float ratio = oneOf(r, std::array<float, 4>{1.0f, 0.5f, 2.0f, 3.0f});
    d.osc(kOscA, EngineType::Fm, 0, 0.6f).knob(kOscA, 2, ratio);
    d.knob(kOscA, 3, pick(r, 30.0f, 60.0f));
    d.knob(kOscA, 6, pick(r, 10.0f, 40.0f));
    d.knob(kOscA, 7, pick(r, 20.0f, 60.0f));
    const float decay = pick(r, 0.15f, 0.4f);
    const float sustain = pick(r, 0.1f, 0.3f);
    d.env(3, 0.001f, decay, sustain, 0.1f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k3", pick(r, 0.2f, 0.35f), false);
    d.sub(kOscA, 0.4f, 1, 0).send(kOscA, 0.5f, 0.0f);
    bassFilter(d, r, style, "SVF LP", pick(r, 1500.0f, 4000.0f), 0.1f, 0.05f, 0.3f);
}

// Sets filter 1 and envelope 2 directly instead of through bassFilter, because the resonance here
// is much higher and envelope 2 has zero sustain, which lets the cutoff fall all the way back on a
// held note. Legato and a longer glide range replace the opening's values, so overlapped notes
// slide.
void acid(Designer& d, Rng& r, const PackStyle& style, Voice& v)
{
    d.osc(kOscA, EngineType::Wavetable, chance(r, 0.5f) ? 2 : 4, 0.6f).send(kOscA, 1.0f, 0.0f);
    const char* type = chance(r, 0.6f) ? "Acid LP" : "Diode LP";
    const float cutoff = pick(r, 250.0f, 600.0f);
    const float resonance = pick(r, 0.6f, 0.82f);
    d.filter(1, type, cutoff * (0.7f + 0.6f * style.bright), resonance, 0.3f);
    d.filterMore(1, 0.0f, 0.15f, 0.0f, 1.0f);
    d.env(2, 0.001f, pick(r, 0.1f, 0.3f), 0.0f, 0.1f, 0.0f, -0.7f, 0.0f);
    filterEnv(d, 1, 2, pick(r, 0.3f, 0.45f));
    velocityTo(d, "f1_cut", 0.15f);
    v.glide = pick(r, 0.12f, 0.25f);
    v.legato = true;
    v.drive = std::max(v.drive, 0.4f);
}

// Replaces the opening's glide, decay, sustain and release with longer ranges, since the usual
// decay of 0.15 to 0.5 would cut the boom short. Filter 1 stays at a fixed cutoff, with no
// envelope or brightness scaling.
void eightOhEight(Designer& d, Rng& r, const PackStyle&, Voice& v)
{
    d.osc(kOscA, EngineType::Sample, smp::in(r, 2000, 80), 0.7f).mode(kOscA, 1, 0);
    d.osc(kOscB, EngineType::Wavetable, 0, 0.3f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    d.filter(1, "Gentle LP", 8000.0f, 0.0f, 0.0f);
    steadyEnv2(d, 0.0f);
    v.glide = pick(r, 0.1f, 0.3f);
    v.decay = pick(r, 0.8f, 1.6f);
    v.sustain = pick(r, 0.3f, 0.6f);
    v.release = pick(r, 0.2f, 0.4f);
    v.legato = false;
    v.drive = std::max(v.drive, 0.35f);
}

// Osc A sends nothing to filter 1 and Osc B sends fully, so the filter envelope shapes the
// octave-down part and leaves the string body alone.
void modelledPluck(Designer& d, Rng& r, const PackStyle& style, Voice& v)
{
    d.osc(kOscA, EngineType::Modal, 0, 1.0f).mode(kOscA, 1, 1);
    d.knob(kOscA, 1, pick(r, 50.0f, 80.0f));
    d.knob(kOscA, 3, pick(r, 30.0f, 55.0f));
    d.knob(kOscA, 4, pick(r, 20.0f, 50.0f));
    d.knob(kOscA, 11, 40.0f);
    d.osc(kOscB, EngineType::Wavetable, 1, 0.6f).tune(kOscB, -1, 0, 0.0f);
    d.send(kOscA, 0.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    bassFilter(d, r, style, "Ladder LP · 12", pick(r, 300.0f, 700.0f), 0.1f, 0.2f, 0.2f);
    // Sustain is drawn ahead of decay here, the reverse of the opening. Swapping the two lines to
    // match would change the values a given random stream yields.
    v.sustain = pick(r, 0.0f, 0.2f);
    v.decay = pick(r, 0.5f, 1.0f);
    v.release = 0.2f;
    v.mono = false;
}

// LFO 2 moves the cutoff in place of envelope 2. Clearing subMacro hands macro 4 to lfo2_depth, so
// the LFO number here and the macro's target must change together.
void wobble(Designer& d, Rng& r, const PackStyle&, Voice& v)
{
    static const std::array<const char*, 3> types{"Ladder LP · 24", "Morph SVF", "Wasp"};
    d.osc(kOscA, EngineType::Wavetable, bassAnalogTable(r, 30), 0.5f).unison(kOscA, 3, 0.15f, 0.5f, 0, 0.5f);
    d.osc(kOscB, EngineType::Wavetable, 4, 0.35f).tune(kOscB, -1, 0, 0.0f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    const char* type = oneOf(r, types);
    const float cutoff = pick(r, 150.0f, 400.0f);
    const float resonance = pick(r, 0.35f, 0.6f);
    d.filter(1, type, cutoff, resonance, 0.3f);
    const int shape = oneOf(r, std::array<int, 3>{0, 1, 3});
    const int division = oneOf(r, std::array<int, 4>{8, 9, 7, 17});
    d.lfoSync(2, shape, division, 1.0f, 1);
    d.route(lfoSrc(2), "f1_cut", pick(r, 0.25f, 0.4f), false);
    steadyEnv2(d, 0.5f);
    v.subMacro = false;
    v.drive = std::max(v.drive, 0.5f);
}

void playedAcoustic(Designer& d, Rng& r, const PackStyle&, Voice& v)
{
    // Finger Bass, Standup Bass, Walking Pizz; the finger bass twice as often.
    const int instrument = oneOf(r, std::array<int, 4>{37, 27, 28, 37});
    d.osc(kOscA, EngineType::Acoustic, instrument, 0.65f).knob(kOscA, 1, pick(r, 40.0f, 80.0f));
    d.osc(kOscB, EngineType::Wavetable, 0, 0.3f).tune(kOscB, -1, 0, 0.0f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    d.filter(1, "Gentle LP", 6000.0f, 0.0f, 0.0f);
    steadyEnv2(d, 0.5f);
    v.mono = chance(r, 0.5f);
    v.release = pick(r, 0.15f, 0.3f);
    v.legato = false;
    // At full sustain envelope 1 has nowhere to decay to, so the drawn v.decay no longer shapes a
    // held note.
    v.sustain = 1.0f;
}

// One LFO moves both the table knob and the formant cutoff, which keeps the two in step. Osc B
// sends nothing to filter 1, so the formant filter does not thin out the octave below.
void formantGrowl(Designer& d, Rng& r, const PackStyle&, Voice& v)
{
    const ModSrc lfo2 = lfoSrc(2);
    d.osc(kOscA, EngineType::Wavetable, wt::inCategory(r, 72, 114), 0.5f).knob(kOscA, 1, pick(r, 0.0f, 70.0f));
    const int shape = oneOf(r, std::array<int, 2>{0, 2});
    const int division = oneOf(r, std::array<int, 3>{7, 8, 15});
    d.lfoSync(2, shape, division, 1.0f, 1).route(lfo2, "oscA_k1", 0.3f, true);
    d.osc(kOscB, EngineType::Wavetable, 0, 0.4f).tune(kOscB, -1, 0, 0.0f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 0.0f, 0.0f);
    const char* type = chance(r, 0.5f) ? "Formant Growl" : "Formant Morph";
    const float cutoff = pick(r, 400.0f, 1000.0f);
    const float resonance = pick(r, 0.3f, 0.6f);
    d.filter(1, type, cutoff, resonance, 0.0f).route(lfo2, "f1_cut", 0.15f, true);
    steadyEnv2(d, 0.5f);
    v.drive = std::max(v.drive, 0.5f);
}

// Envelope 3 pushes oscA_k4 up from its drawn base of 10 to 30, then settles at a fifth of that
// push while the note is held.
void foldedSquare(Designer& d, Rng& r, const PackStyle& style, Voice&)
{
    d.osc(kOscA, EngineType::Wavetable, 4, 0.55f).knob(kOscA, 4, pick(r, 10.0f, 30.0f));
    d.mode(kOscA, 3, pickInt(r, 0, 2)).sub(kOscA, 0.5f, 1, 0);
    d.env(3, 0.001f, pick(r, 0.15f, 0.4f), 0.2f, 0.1f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "oscA_k4", pick(r, 0.2f, 0.35f), false);
    d.send(kOscA, 1.0f, 0.0f).filterSends(1, true, false);
    bassFilter(d, r, style, "Ladder LP · 12", pick(r, 800.0f, 2000.0f), 0.1f, 0.12f, 0.3f);
}

// The draws run left to right along the chained calls, because C++17 evaluates the object of a
// call before its arguments. If the chain is split, the sample, k4, mode and k5 must still be
// drawn in that order.
void resynthesised(Designer& d, Rng& r, const PackStyle& style, Voice&)
{
    d.osc(kOscA, EngineType::Resynth, smp::in(r, 1300, 170), 0.6f).knob(kOscA, 4, pick(r, 10.0f, 50.0f));
    d.mode(kOscA, 2, oneOf(r, std::array<int, 3>{2, 1, 4})).knob(kOscA, 5, pick(r, 10.0f, 40.0f));
    d.osc(kOscB, EngineType::Wavetable, 0, 0.35f).tune(kOscB, -1, 0, 0.0f);
    d.send(kOscA, 1.0f, 0.0f);
    bassFilter(d, r, style, "SVF LP · 24", pick(r, 600.0f, 1800.0f), 0.15f, 0.12f, 0.3f);
}

// Starts the table choice at 31 where the other archetypes start at 30, so Osc B gets 31, 37 and
// so on up to 67.
void sampledSynth(Designer& d, Rng& r, const PackStyle& style, Voice&)
{
    d.osc(kOscA, EngineType::Sample, smp::in(r, 1300, 170), 0.65f).mode(kOscA, 1, 1).knob(kOscA, 5, 30.0f);
    d.osc(kOscB, EngineType::Wavetable, bassAnalogTable(r, 31), 0.3f);
    d.send(kOscA, 1.0f, 0.0f).send(kOscB, 1.0f, 0.0f);
    bassFilter(d, r, style, "Ladder LP · 24", pick(r, 500.0f, 1400.0f), 0.2f, 0.15f, 0.3f);
}

void archetype(int s, Designer& d, Rng& r, const PackStyle& style, Voice& v)
{
    using Build = void (*)(Designer&, Rng&, const PackStyle&, Voice&);
    // An entry left out would become a null pointer and fail when called, while one too many does
    // not compile. The index is unchecked and relies on the modulo in designBass.
    static constexpr std::array<Build, kArchetypes> builds{analogSawOsc, reese,         fmBass,        acid,
                                                           eightOhEight, modelledPluck, wobble,        playedAcoustic,
                                                           formantGrowl, foldedSquare,  resynthesised, sampledSynth};
    builds[size_t(s)](d, r, style, v);
}

// Needs a non-null args.meta, which is dereferenced at once. The rack is built before the macros
// because macros 2 and 6 take effect slots as arguments.
Designer& designBass(Designer& d, RecipeArgs& args)
{
    Rng& r = args.rng;
    Meta& meta = *args.meta;
    const PackStyle& style = args.style;

    Voice v;
    // The six opening values are drawn even if the archetype replaces them, so each archetype
    // starts at the same point in the random stream. A style drive of 0.5 gives 0.2 to 0.5 here.
    v.drive = style.drive * pick(r, 0.4f, 1.0f);
    v.legato = chance(r, 0.6f);
    v.glide = pick(r, 0.05f, 0.2f);
    v.decay = pick(r, 0.15f, 0.5f);
    v.sustain = pick(r, 0.6f, 0.95f);
    v.release = pick(r, 0.06f, 0.25f);

    // The variants walk the archetypes in steps of five, so neighbours differ.
    const int s = int((5 * int64_t(args.variant) % kArchetypes + kArchetypes) % kArchetypes);
    // Variants 0, 1, 2 and 3 give archetypes 0, 5, 10 and 3. Variant -1 gives a remainder of -5,
    // which the added 12 lifts to 7.
    const Words& w = words(s);
    // The 4 is the place of eightOhEight in builds and has to follow it if the order changes.
    meta.nouns = s == 4 ? boomNouns() : baseNouns();
    meta.nouns.insert(meta.nouns.end(), w.nouns.begin(), w.nouns.end());
    meta.styles = {w.style1, w.style2};
    std::string description = w.description;
    archetype(s, d, r, style, v);

    if (chance(r, 0.35f)) {
        const float amount = pick(r, 0.04f, 0.12f);
        const std::string phrase = addBlend(d, r, kOscA, false, amount);
        if (!phrase.empty())
            description += ", " + phrase;
    }
    if (chance(r, 0.35f)) {
        const Layer layer = oneOf(r, std::array<Layer, 3>{Layer::FmBody, Layer::ModalStrike, Layer::SubOctave});
        const float level = pick(r, 0.15f, 0.3f);
        const std::string phrase = addLayer(d, r, layer, level);
        if (!phrase.empty())
            description += ", with " + phrase;
    }
    // Waits until the archetype has run, since it may have replaced the decay, sustain or release.
    d.env(1, 0.002f, v.decay, v.sustain, v.release, 0.0f, -0.3f, -0.2f);
    if (v.mono)
        d.mono(v.legato, v.glide);

    int grit = 0;
    // At 0.5 the two strengths are 20 + 25 = 45 and 50 + 20 = 70. A style drive of 0.3 scaled by
    // 0.4 gives 0.12 and takes the else branch, unless the archetype set a floor.
    if (v.drive > 0.15f) {
        const int type = oneOf(r, std::array<int, 8>{0, 1, 3, 4, 5, 9, 15, 16});
        grit = addDrive(d, r, type, 20.0f + 50.0f * v.drive, 50.0f + 40.0f * v.drive, 3);
    } else {
        grit = addDrive(d, r, 0, 10.0f, 30.0f, 3);
    }
    // The two exclude each other: 40 percent of patches get the compressor, 18 percent (0.6 * 0.3)
    // the multiband, and 42 percent neither.
    if (chance(r, 0.4f))
        addCompress(d, r, pick(r, 20.0f, 45.0f));
    else if (chance(r, 0.3f))
        addMultiband(d, r, pick(r, 25.0f, 50.0f));
    if (chance(r, 0.35f))
        addUtility(d, pick(r, 100.0f, 160.0f), 100.0f);
    // The slot is kept for the knob below and for macro 6, which gets -1 as its other slot because
    // the closing adds no delay.
    const int space = addSpace(d, r, style, pick(r, 0.05f, 0.2f), 15, false);
    d.fxKnob(space, 4, pick(r, 6.0f, 14.0f));

    macroTone(d, 1, 1, 0.3f, "Tone");
    macroGrit(d, 2, grit, "", 0.0f, "Grit");
    macroMulti(d, 3, "Glide", v.mono ? 0.3f : 0.0f, {{"voice_porta", 0.6f}}, false);
    // Some archetypes keep their low end in Osc A's sub and others in Osc B, so the Sub macro
    // moves both.
    if (v.subMacro)
        macroMulti(d, 4, "Sub", 0.5f, {{"oscA_sub", 0.5f}, {"oscB_level", 0.35f}}, true);
    else
        macroMulti(d, 4, "Wobble", 0.5f, {{"lfo2_depth", 0.5f}}, true);
    // Starts at zero and has negative amounts, so turning it up shortens both decays.
    macroMulti(d, 5, "Punch", 0.0f, {{"env1_decay", -0.25f}, {"env2_decay", -0.2f}}, false);
    macroSpace(d, 6, space, -1, "Space");

    meta.description = description;
    d.gain(0.0f);
    return d;
}

} // namespace

void recipeBass(Designer& d, RecipeArgs& args)
{
    designBass(d, args);
}

} // namespace vtl::presets
