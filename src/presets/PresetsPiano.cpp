/*
 * Turns a variant number and draws from a.rng into complete synth presets. A recipe sets up its
 * sources first, then filter, envelopes and effects, then the macros, and last the description and
 * gain. Where the variant is used, it fixes the broad choice of instrument or character, and the
 * draws fill in the rest. The helpers write styles, and at times extra nouns, straight into the
 * caller's Meta and hand back the description text, so a recipe sets its base nouns before calling
 * them. Macros follow the effects because they need the slot numbers returned when effects are
 * added.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <array>
#include <string>

// Brass, Wind, Textural Key, Piano and Glitched Piano. No statement makes more
// than one draw: the order of draws keeps the dry and the live run of a preset
// in step, and the order in which arguments are evaluated is unspecified.
namespace vtl::presets {

namespace {

using osc::EngineType;

// ", with " + phrase, or nothing for an empty phrase.
// Acoustic, Wavetable 30 + 6k (Ladder Saw of flavour k) behind it.
void modelledSection(Designer& d, Rng& r, int variant, Meta& m, std::string& text)
{
    // Even variants land here, so the shift drops the parity bit that recipeBrass has already used
    // and lets all five horns be reached. Variant 0 gives 55, variant 2 gives 56, variant 8 gives
    // 54, and variant 10 starts again at 55. The variant must not be negative, or the remainder
    // would turn into a huge index.
    static constexpr std::array<int, 5> kHorns = {55, 56, 57, 58, 54};
    d.osc(0, EngineType::Acoustic, kHorns[size_t((variant >> 1) % 5)], 0.55f);
    const float dynamics = pick(r, 50.0f, 85.0f);
    d.knob(0, 1, dynamics);
    const float vibratoDepth = pick(r, 5.0f, 15.0f);
    d.knob(0, 4, vibratoDepth);
    // Tables sit in groups of six from 30 on, one group for each value of k: k = 2 gives table 42.
    const int k = int(r.below(7));
    d.osc(1, EngineType::Wavetable, 30 + 6 * k, 0.3f).unison(1, 3, 0.12f, 0.6f, 0, 0.5f);
    // Osc A stays out of filter 1 and Osc B goes through it in full, so the filter swell that
    // recipeBrass adds later shapes the synth brass and not the modelled horns.
    d.send(0, 0.0f, 0.0f).send(1, 1.0f, 0.0f);
    text = "A modelled brass section with a synth brass behind it, swelling with the filter";
    m.styles = {"Organic", "Bright"};
}

// Ladder Saw or Saw Stack in unison over a plain saw.
void synthBrass(Designer& d, Rng& r, Meta& m, std::string& text)
{
    // j chooses the table inside the group of six that k picks, so k = 2 gives table 42 or 46. j
    // is drawn before k; swapping the two lines would change the preset that a given random
    // sequence yields.
    const int j = oneOf(r, std::array<int, 2>{0, 4});
    const int k = int(r.below(7));
    d.osc(0, EngineType::Wavetable, 30 + 6 * k + j, 0.5f);
    const int voices = pickInt(r, 3, 6);
    d.unison(0, voices, 0.15f, 0.7f, 0, 0.5f);
    d.osc(1, EngineType::Wavetable, 2, 0.3f);
    // 0, 7 or -12 semitones puts the plain saw level with the main one, a fifth above it or an
    // octave below.
    const int semis = oneOf(r, std::array<int, 3>{0, 7, -12});
    d.tune(1, 0, semis, 6.0f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    text = "Synth brass: detuned saws with the classic slow filter swell";
    m.styles = {"Warm", "Bright"};
    // Adds to the nouns recipeBrass has already assigned; were that assignment to move after this
    // call, these three would be lost.
    m.nouns.insert(m.nouns.end(), {"Stab", "Horns", "Eighties"});
}

// Osc A and its textures for sub-variant s of Textural Key; returns the text.
std::string texturalSource(Designer& d, Rng& r, int s, Meta& m)
{
    // The cases use different numbers of draws, so everything recipeTexturalKey draws afterwards
    // depends on s. That keeps two runs in step as long as both get the same variant.
    switch (s) {
    case 0: {
        d.osc(0, EngineType::Acoustic, oneOf(r, std::array<int, 4>{3, 5, 7, 9}), 0.6f);
        d.knob(0, 2, -40.0f).knob(0, 1, 35.0f);
        const int type = oneOf(r, std::array<int, 4>{8, 9, 4, 7});
        const float level = pick(r, 15.0f, 30.0f);
        d.noise(type, level, 0.0f, 0.0f);
        addTape(d, r, 0.6f, 63);
        m.styles = {"Warm", "Dirty"};
        return "A soft, dark key in a bed of record crackle and warped tape";
    }
    case 1: {
        d.osc(0, EngineType::Acoustic, oneOf(r, std::array<int, 3>{0, 2, 5}), 0.55f);
        d.osc(1, EngineType::Granular, smp::in(r, 1180, 120), 0.35f);
        d.knob(1, 2, 18.0f).knob(1, 3, 140.0f).knob(1, 4, 50.0f).knob(1, 6, 1.0f).knob(1, 9, 30.0f);
        d.knob(1, 8, 12.0f).send(1, 0.0f, 0.0f);
        m.styles = {"Evolving", "Glassy"};
        return "A piano shadowed by grains of itself, an octave up and scattered";
    }
    case 2: {
        d.osc(0, EngineType::Resynth, smp::in(r, 1180, 120), 1.0f);
        // Each value is drawn just before the knob or mode it feeds. Moving one of these pairs
        // hands every later setting a different number from the sequence.
        const float k12 = pick(r, 20.0f, 50.0f);
        d.knob(0, 12, k12);
        const float k3 = pick(r, 5.0f, 25.0f);
        d.knob(0, 3, k3);
        d.mode(0, 1, oneOf(r, std::array<int, 3>{0, 1, 3}));
        const float k10 = pick(r, 5.0f, 25.0f);
        d.knob(0, 10, k10);
        const float k5 = pick(r, 25.0f, 45.0f);
        d.knob(0, 5, k5);
        d.mode(0, 3, oneOf(r, std::array<int, 3>{0, 1, 5}));
        const int type = oneOf(r, std::array<int, 4>{4, 7, 34, 35});
        const float level = pick(r, 10.0f, 20.0f);
        d.noise(type, level, 0.0f, 0.0f);
        m.styles = {"Dirty", "Glassy"};
        return "A key rebuilt from its partials with some of them sieved away: brittle and flickering";
    }
    case 3: {
        d.osc(0, EngineType::Modal, 0, 0.6f);
        d.mode(0, 1, oneOf(r, std::array<int, 2>{0, 6}));
        const float k4 = pick(r, 30.0f, 70.0f);
        d.knob(0, 4, k4);
        const float k8 = pick(r, 20.0f, 60.0f);
        d.knob(0, 8, k8);
        const float k10 = pick(r, 30.0f, 70.0f);
        d.knob(0, 10, k10).knob(0, 3, 60.0f);
        d.osc(1, EngineType::Wavetable, wt::inCategory(r, 462, 500), 0.25f).tune(1, 1, 0, 0.0f);
        m.styles = {"Organic", "Dirty"};
        return "A worn modal key, slightly out of tune and buzzing, with a textured table ringing above";
    }
    case 4:
        d.osc(0, EngineType::Sample, smp::in(r, 400, 140), 0.6f);
        d.mode(0, 1, 2).knob(0, 13, 10.0f); // played in reverse from a little way in
        d.osc(1, EngineType::Sample, smp::in(r, 400, 140), 0.4f);
        m.styles = {"Evolving", "Warm"};
        return "An electric piano played backwards into its forwards self";
    case 5: {
        d.osc(0, EngineType::Acoustic, oneOf(r, std::array<int, 4>{61, 63, 59, 65}), 0.6f);
        const int type = oneOf(r, std::array<int, 5>{18, 21, 26, 30, 49});
        const float level = pick(r, 15.0f, 30.0f);
        d.noise(type, level, 0.0f, 0.0f);
        // The slot returned by fx is kept because the knob call below has to address this very
        // card.
        const int grains = d.fx(fx::Kind::Granular, oneOf(r, std::array<int, 3>{0, 3, 4}), 63, false);
        d.fxKnob(grains, 4, pick(r, 30.0f, 50.0f));
        m.styles = {"Organic", "Evolving"};
        return "A small tuned instrument outside in the rain, its tail broken into grains";
    }
    // For variants of zero and up this is s = 6, the last value the remainder by 7 can give.
    default:
        d.osc(0, EngineType::Acoustic, oneOf(r, std::array<int, 3>{7, 10, 65}), 0.6f);
        d.shaper(oneOf(r, std::array<int, 5>{2, 6, 23, 12, 4}));
        m.styles = {"Evolving", "Wide"};
        return "A tine key warped in time by a Shaper card: stretched, scrubbed and wobbling";
    }
}

// A modelled piano, plain, felted or prepared by the variant; glitched runs it
// through a Glitch card.
void piano(Designer& d, RecipeArgs& a, bool glitched)
{
    static constexpr std::array<int, 6> kPianos = {0, 1, 2, 3, 5, 4};
    Rng& r = a.rng;
    Meta& m = *a.meta;
    m.nouns = {"Grand",        "Recital",       "Concert",     "Nocturne", "Etude",      "Prelude", "Felt",  "Hammer",
               "Conservatory", "Practice Room", "Living Room", "Lid",      "Soundboard", "Pedal",   "Damper"};

    // The variant is read as two digits: the remainder by 6 picks the piano here, and the quotient
    // picks the character below. Variant 8 gives index 2 and character 1, a felted piano; the 18
    // combinations repeat from variant 18 on.
    d.osc(0, EngineType::Acoustic, kPianos[size_t(a.variant % 6)], 0.65f);
    const float dynamics = pick(r, 40.0f, 70.0f);
    d.knob(0, 1, dynamics);
    const float rate = pick(r, 60.0f, 90.0f);
    d.knob(0, 11, rate);

    std::string text;
    const int character = (a.variant / 6) % 3;
    if (character == 0) {
        text = "A modelled piano, plain and dynamic";
        m.styles = {"Clean", "Organic"};
    } else if (character == 1) {
        // Knob 1 was already given its drawn dynamics above, and the fixed 25 replaces it, so this
        // has to come later. The draw is still made for every character, which leaves the sequence
        // up to this point the same for all three.
        d.knob(0, 2, -70.0f).knob(0, 1, 25.0f);
        d.noise(oneOf(r, std::array<int, 2>{1, 4}), 6.0f, 0.0f, 0.0f);
        text = "A felted piano: dark, close and soft, with a breath of room noise";
        m.styles = {"Warm", "Dark"};
        m.nouns.insert(m.nouns.end(), {"Felt", "Hush", "Cotton"});
    } else {
        d.osc(1, EngineType::Modal, 0, 0.3f).mode(1, 1, 0);
        d.knob(1, 7, pick(r, 20.0f, 50.0f)).knob(1, 3, 50.0f).knob(1, 10, 40.0f);
        text = "A piano doubled by a modelled hammered string stretched out of tune: prepared and uneasy";
        m.styles = {"Metallic", "Organic"};
        m.nouns.insert(m.nouns.end(), {"Preparation", "Bolt", "Screw"});
    }

    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f).filter(1, "Gentle LP", 8000.0f, 0.0f, 0.0f);
    // Sustain is at full, so this envelope does not fall while a key is held; only the release,
    // the single drawn value, shapes the end of the note.
    d.env(1, 0.001f, 3.0f, 1.0f, pick(r, 0.4f, 0.9f), 0.0f, 0.0f, 0.0f);
    d.lfo(3, 0, 0.3f, 1.0f, 0);

    // Replaces the text, styles and nouns chosen above but leaves the character's sound settings
    // in place. It must therefore follow the character branches, and the description is stored
    // only at the end.
    if (glitched) {
        d.glitch(oneOf(r, std::array<int, 6>{1, 3, 8, 13, 17, 21}), 45.0f, -1.0f);
        text = "A grand piano run through a Glitch card that repeats, reverses and crushes whole beats";
        m.styles = {"Dirty", "Evolving"};
        m.nouns = {"Skipping Record", "Fault Line", "Stutter", "Short Circuit"};
    }

    // A felted piano gets the EQ without spending a draw on chance, because the test stops at the
    // first condition. Turning the two conditions round would add a draw for that character and
    // shift all that follow.
    if (character == 1 || chance(r, 0.3f)) {
        const float x = pick(r, 0.0f, 3.0f);
        const float y = pick(r, -6.0f, 2.0f);
        addEq(d, x, y);
    }
    const float spaceAmount = pick(r, 0.35f, 0.7f);
    const int space = addSpace(d, r, a.style, spaceAmount, 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    macroSpace(d, 2, space, -1, "Space");
    macroMulti(d, 3, "Dynamics", 0.5f, {{"oscA_k1", 0.4f}}, true);
    macroMulti(d, 4, "Body", 0.5f, {{"oscA_k3", 0.4f}}, true);
    macroRelease(d, 5, 0.3f);
    // The target belongs to the Glitch card, which is added only when glitched is set.
    if (glitched)
        macroMulti(d, 6, "Glitch", 0.5f, {{"glitch1_chance", 0.5f}}, true);

    m.description = text;
    d.gain(0.0f);
}

} // namespace

void recipeBrass(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& m = *a.meta;
    m.nouns = {"Fanfare",   "Brigade",    "Herald", "Parade", "Section",
               "Bandstand", "Procession", "Bugle",  "Salute", "March"};
    // The lowest bit chooses between the two kinds of brass; the modelled section uses the
    // remaining bits to choose its horn.
    const bool modelled = (a.variant & 1) == 0;
    std::string text;
    if (modelled)
        modelledSection(d, r, a.variant, m, text);
    else
        synthBrass(d, r, m, text);

    static constexpr std::array<const char*, 3> kFilters = {"Ladder LP · 24", "Two-Pole LP", "Sallen-Key LP"};
    const char* type = oneOf(r, kFilters);
    // The brightness of the style scales the drawn cutoff: at 0 the factor is 0.7 and at 1 it is
    // 1.3, so a draw of 500 becomes 350 or 650.
    const float cut = pick(r, 400.0f, 900.0f) * (0.7f + 0.6f * a.style.bright);
    const float res = pick(r, 0.1f, 0.25f);
    d.filter(1, type, cut, res, 0.0f).filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f);

    const float attack2 = pick(r, 0.05f, 0.2f);
    const float decay2 = pick(r, 0.4f, 1.0f);
    const float sustain2 = pick(r, 0.4f, 0.7f);
    d.env(2, attack2, decay2, sustain2, 0.4f, 0.0f, 0.0f, 0.0f);
    filterEnv(d, 1, 2, pick(r, 0.2f, 0.3f));
    velocityTo(d, "f1_cut", 0.12f);

    if (chance(r, 0.4f)) {
        const float amount = pick(r, 0.04f, 0.1f);
        // The blend is told which oscillator to work with: Osc B for the modelled section, Osc A
        // for the synth brass. An empty phrase leaves the description as it is, and no later draw
        // hangs on that test.
        const std::string phrase = addBlend(d, r, modelled ? 1 : 0, false, amount);
        if (!phrase.empty())
            text.append(", ").append(phrase);
    }

    const float attack1 = pick(r, 0.02f, 0.08f);
    const float release1 = pick(r, 0.2f, 0.4f);
    d.env(1, attack1, 0.8f, 0.85f, release1, 0.0f, 0.0f, 0.0f);
    vibrato(d, 1, 3, 15.0f, 5.0f, true, 0.4f);

    const int chorus = addChorus(d, r, 20.0f, 63);
    const float spaceAmount = pick(r, 0.4f, 0.6f);
    const int space = addSpace(d, r, a.style, spaceAmount, 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    // Lengthens both attacks together, so the filter opening driven by envelope 2 slows along with
    // envelope 1.
    macroMulti(d, 2, "Swell", 0.0f, {{"env2_attack", 0.4f}, {"env1_attack", 0.3f}}, false);
    macroSpace(d, 3, space, -1, "Space");
    // The parameter name is built from the slot addChorus returned, so the macro still finds the
    // chorus if effects are added before it.
    macroMulti(d, 4, "Ensemble", 0.5f, {{d.fxId(chorus, 4), 0.4f}}, true);

    m.description = text;
    d.gain(0.0f);
}

// Does not look at the variant: what differs from one wind preset to the next comes from the draws
// and the style.
void recipeWind(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& m = *a.meta;
    m.nouns = {"Breath", "Reed", "Meadow Flute", "Shepherd", "Hillside"};
    d.osc(0, EngineType::Acoustic, oneOf(r, std::array<int, 5>{46, 45, 48, 40, 49}), 0.6f);
    d.knob(0, 4, 12.0f).knob(0, 5, 30.0f);
    d.noise(oneOf(r, std::array<int, 3>{1, 6, 55}), 12.0f, 100.0f, 0.0f);
    // Only the noise passes the band-pass.
    d.filter(1, "SVF BP", 2500.0f, 0.2f, 0.0f).filterSends(1, false, true).send(0, 0.0f, 0.0f);
    d.env(1, 0.03f, 0.5f, 0.9f, 0.3f, 0.0f, 0.0f, 0.0f);
    const int space = addSpace(d, r, a.style, 0.5f, 63, false);

    macroMulti(d, 1, "Breath", 0.5f, {{"noise1_level", 0.4f}}, true);
    // Turns the oscillator's own knob 4, set to 12 above, where recipeBrass calls vibrato with LFO
    // 3 instead.
    macroMulti(d, 2, "Vibrato", 0.3f, {{"oscA_k4", 0.5f}}, false);
    macroSpace(d, 3, space, -1, "Space");
    macroMulti(d, 4, "Dynamics", 0.5f, {{"oscA_k1", 0.4f}}, true);

    m.styles = {"Organic", "Warm"};
    m.description = "A modelled woodwind with its breath noise doubled through a soft band-pass";
    d.gain(0.0f);
}

void recipeTexturalKey(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& m = *a.meta;
    m.nouns = {"Memory",  "Postcard", "Polaroid", "Attic",     "Cassette",    "Dust",
               "Haze",    "Dream",    "Lullaby",  "Music Box", "Snow Globe",  "Daydream",
               "Reverie", "Souvenir", "Heirloom", "Locket",    "Rain Window", "Old Film"};
    // Since 3 and 7 share no factor, seven variants in a row reach all seven cases, and neighbours
    // land far apart: variants 0 to 6 give 0, 3, 6, 2, 5, 1, 4.
    const int s = (3 * a.variant) % 7;
    std::string text = texturalSource(d, r, s, m);

    d.send(0, 0.6f, 0.0f).send(1, 0.6f, 0.0f);
    d.filter(1, "Gentle LP", pick(r, 2000.0f, 6000.0f), 0.05f, 0.0f);
    // The chance is drawn only for these three cases, so the test on s has to stay in front.
    if ((s == 3 || s == 4 || s == 6) && chance(r, 0.5f)) {
        const Layer layer = oneOf(r, std::array<Layer, 2>{Layer::FieldGrains, Layer::AdditiveShine});
        const float level = pick(r, 0.12f, 0.22f);
        appendLayer(text, addLayer(d, r, layer, level));
    }
    d.env(1, 0.002f, 2.0f, 1.0f, pick(r, 0.6f, 1.5f), 0.0f, 0.0f, 0.0f);
    d.lfo(3, 6, pick(r, 0.2f, 0.6f), 1.0f, 0);
    // LFO 3 moves the pitch of Osc A alone by a small amount, and the Wow macro below scales that
    // movement through the LFO's depth.
    d.route(lfoSrc(3), "oscA_cent", 0.03f, true);

    // -1 stands for no delay, the same value the other recipes hand to macroSpace, so the macro
    // call below needs no branch.
    int delay = -1;
    if (chance(r, 0.6f)) {
        const float mix = pick(r, 15.0f, 30.0f);
        delay = addDelay(d, r, mix, true, -1, false);
    }
    const float spaceAmount = pick(r, 0.6f, 0.9f);
    const int space = addSpace(d, r, a.style, spaceAmount, 63, false);

    macroTone(d, 1, 1, 0.3f, "Tone");
    macroSpace(d, 2, space, delay, "Space");
    macroMulti(d, 3, "Wow", 0.3f, {{"lfo3_depth", 0.5f}}, false);
    // Two targets, because the texture sits in the noise for cases 0, 2 and 5 and in Osc B for
    // cases 1, 3 and 4.
    macroMulti(d, 4, "Texture", 0.5f, {{"noise1_level", 0.4f}, {"oscB_level", 0.3f}}, true);
    macroRelease(d, 5, 0.3f);

    m.description = text;
    d.gain(0.0f);
}

void recipePiano(Designer& d, RecipeArgs& a)
{
    piano(d, a, false);
}

// Given the same variant and random sequence, this makes the same draws as recipePiano up to the
// Glitch card. The card's own draw then shifts the later ones, so EQ and space can differ.
void recipeGlitchedPiano(Designer& d, RecipeArgs& a)
{
    piano(d, a, true);
}

} // namespace vtl::presets
