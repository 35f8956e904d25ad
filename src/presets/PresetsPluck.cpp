/*
 * Fills a Designer with settings for plucked and struck sounds and writes the matching names,
 * styles and description to Meta. The variant steers the choice of sound family by modular
 * arithmetic, while draws from the shared random source fill in the details. Pluck and the two arp
 * recipes share pluckVoice and pluckRack, Bell and Mallets share one builder, and the guitar has
 * its own path. Work runs from the sound source through optional layers and effects to the macros,
 * which come last because some need the slots that the effect helpers return. Adding, removing or
 * moving a draw shifts the random values that later draws receive.
 */
#include "presets/Recipes.h"
#include "presets/Toolkit.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Plucked and struck recipes: Pluck, Arp, Melodic, Bell, Mallets and Guitar.
// Draws follow the statements: a call takes at most one drawn argument, and
// pickKnobs draws in list order.
namespace vtl::presets {

namespace {

using osc::EngineType;

// Middle C in hertz, the cutoff that karplus and combPluck give filter 1. In both the filter
// itself rings at a pitch, so another value here would put the ringing out of tune with the note.
constexpr float kPluckMiddleC = 261.6256f;

// x mod n as an index 0..n-1, also for a negative x.
int wrapStep(int x, int n)
{
    // The C++ remainder takes the sign of x, so the inner result can be negative. For x = -1 and n
    // = 7 it is -1, adding 7 gives 6, and the outer remainder leaves 6. n must be above zero.
    return ((x % n) + n) % n;
}

struct KnobRange {
    int knob;
    float low;
    float high;
};

// Each knob of Osc o set to one pick from its range, in list order.
void pickKnobs(Designer& d, Rng& r, int o, std::initializer_list<KnobRange> knobs)
{
    // The random source advances from entry to entry, so swapping two entries of a list changes
    // the values both knobs get, even though their ranges stay the same.
    for (const KnobRange& k : knobs)
        d.knob(o, k.knob, pick(r, k.low, k.high));
}

const std::vector<std::string>& pluckWords()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. recipePluck copies the list into its Meta.
    static const std::vector<std::string> kPluckWords{"Drop",  "Pebble",  "Ripple",   "Twig",    "Pick",     "Flick",
                                                      "Dew",   "Rain",    "Ping",     "Tap",     "Sprinkle", "Seed",
                                                      "Spark", "Firefly", "Raindrop", "Thimble", "Marble",   "Button"};
    return kPluckWords;
}

// The rack slots of pluckRack; -1 for an effect not added.
struct PluckFx {
    // Callers test for a negative slot: pluckRack to see whether it still owes a delay,
    // recipePluck to choose between its "Body" and "Grit" macros. Zero therefore has to count as a
    // real slot.
    int32_t reverbSlot = -1;
    int32_t delaySlot = -1;
    int32_t driveSlot = -1;
    int32_t chorusSlot = -1;
};

void appendBlend(std::string& text, const std::string& phrase)
{
    // An empty phrase leaves the text as it was, so the description never ends in a stray comma.
    if (!phrase.empty())
        text += ", " + phrase;
}

// A Karplus-Strong string: a noise burst rings in the tuned filter; Osc A
// adds a faint edge to the attack.
std::string karplus(Designer& d, Rng& r, const PackStyle&)
{
    const int noiseType = oneOf(r, {0, 13, 16});
    d.noise(noiseType, 70.0f, 100.0f, 0.0f);
    const char* type = chance(r, 0.6f) ? "Karplus Bright" : "Karplus-Strong";
    // Feedback and drive are drawn into locals because C++ does not fix the order in which
    // arguments of one call are evaluated. Two draws inside the filter call could swap their
    // values between compilers.
    const float feedback = pick(r, 0.9f, 0.98f);
    const float drive = pick(r, 0.1f, 0.4f);
    d.filter(1, type, kPluckMiddleC, feedback, drive);
    d.filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f).filterSends(1, false, true);
    const float burst = pick(r, 0.01f, 0.04f);
    d.env(3, 0.001f, burst, 0.0f, 0.02f, 0.0f, 0.0f, 0.0f);
    d.route(envSrc(3), "noise1_level", 0.7f, false);
    // Envelope 3 falls to a sustain of 0, so once the burst is over this low base is all that
    // remains of the noise. Osc A gets the same treatment below: its level of 0.4 gives way to a
    // base of 0.06 under the envelope.
    d.set("noise1_level", 4.0f);
    const int table = oneOf(r, {2, 4, 9});
    d.osc(0, EngineType::Wavetable, table, 0.4f).send(0, 1.0f, 0.0f);
    d.route(envSrc(3), "oscA_level", 0.5f, false);
    d.set("oscA_level", 0.06f);
    return "A Karplus-Strong string: a burst of noise ringing in a tuned delay";
}

std::string analogPluck(Designer& d, Rng& r, const PackStyle& style)
{
    const int kind = oneOf(r, {0, 1, 4});
    const int flavour = int(r.next() % 7);
    // The tables lie in rows of six, one row for each flavour, with kind as the place in the row.
    // Flavour 2 and kind 4 give 30 + 12 + 4 = 46; the results run from 30 to 70.
    d.osc(0, EngineType::Wavetable, 30 + 6 * flavour + kind, 0.55f);
    const int voices = pickInt(r, 1, 3);
    d.unison(0, voices, 0.1f, 0.5f, 0, 0.5f);
    d.osc(1, EngineType::Wavetable, 4, 0.3f);
    const int octave = oneOf(r, {-1, 1});
    d.tune(1, octave, 0, 0.0f).send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    const char* type = oneOf<const char*>(r, {"Ladder LP · 24", "Sallen-Key LP", "Diode LP"});
    // The style moves the whole cutoff range. A bright of 0.5 gives a factor of 1 and leaves 200
    // to 600 as it is, while 1.0 gives 1.3 and a top of 780.
    const float cut = pick(r, 200.0f, 600.0f) * (0.7f + 0.6f * style.bright);
    const float res = pick(r, 0.2f, 0.5f);
    d.filter(1, type, cut, res, 0.0f);
    const float snap = pick(r, 0.1f, 0.3f);
    d.env(2, 0.001f, snap, 0.0f, 0.1f, 0.0f, -0.6f, 0.0f);
    filterEnv(d, 1, 2, pick(r, 0.3f, 0.45f));
    return "An analog pluck: the filter snaps open and closes fast";
}

std::string fmPluck(Designer& d, Rng& r, const PackStyle&)
{
    // Whole-number ratios keep the FM sidebands on multiples of the played note, so the strike is
    // bright but still in tune. The FM bell uses fractional ratios for the opposite effect.
    const int ratio = oneOf(r, {2, 3, 4, 5, 7});
    d.osc(0, EngineType::Fm, 0, 0.55f).knob(0, 2, float(ratio));
    pickKnobs(d, r, 0, {{3, 30.0f, 60.0f}, {7, 30.0f, 70.0f}});
    const float strike = pick(r, 0.08f, 0.25f);
    d.env(3, 0.001f, strike, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
    // Knob 3 keeps its drawn value as a floor, and the envelope adds to it at the strike, then
    // falls back to nothing.
    d.route(envSrc(3), "oscA_k3", 0.35f, false);
    d.send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 8000.0f, 0.0f, 0.0f);
    return "An FM pluck: a bright metallic strike that melts into a sine";
}

std::string modalPluck(Designer& d, Rng& r, const PackStyle&)
{
    d.osc(0, EngineType::Modal, 0, 0.65f).mode(0, 1, 1);
    // This draw comes before the five knob draws below, so moving it would change the knobs as
    // well as the mode.
    d.mode(0, 2, int(r.next() % 5));
    pickKnobs(d, r, 0,
              {{1, 40.0f, 90.0f}, {2, 10.0f, 50.0f}, {3, 30.0f, 60.0f}, {4, 20.0f, 80.0f}, {11, 30.0f, 80.0f}});
    d.send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    return "A modelled plucked body: pick hardness, position and material set its colour";
}

std::string folkPluck(Designer& d, Rng& r, const PackStyle&)
{
    // Pedal Harp, Lever Harp, Moon Zither, Folk Zither, Bard Lyre, Six-String Banjo.
    const int instrument = oneOf(r, {30, 31, 32, 35, 38, 33});
    d.osc(0, EngineType::Acoustic, instrument, 0.6f);
    // Drawn after the instrument and before the roll for mode 1, which is switched on in about
    // three of ten cases.
    d.knob(0, 1, pick(r, 40.0f, 80.0f));
    d.mode(0, 1, chance(r, 0.3f) ? 1 : 0);
    d.send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    return "A plucked folk instrument, played with feeling";
}

std::string sampledPluck(Designer& d, Rng& r, const PackStyle&)
{
    // Pedalboard, Poly Synth or Digital Keys.
    const int first = oneOf(r, {880, 0, 540});
    d.osc(0, EngineType::Sample, smp::in(r, first, 120), 0.6f);
    // Osc B sits an octave above the sample at under half its level (0.25 against 0.6), and both
    // pass through the same filter, so envelope 2 darkens them together.
    d.osc(1, EngineType::Wavetable, 1, 0.25f).tune(1, 1, 0, 0.0f);
    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f);
    d.filter(1, "SVF LP", pick(r, 1500.0f, 5000.0f), 0.2f, 0.0f);
    d.env(2, 0.001f, 0.2f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
    filterEnv(d, 1, 2, 0.2f);
    return "A sampled one-shot cut short into a pluck, with a triangle an octave up";
}

std::string additivePluck(Designer& d, Rng& r, const PackStyle&)
{
    d.osc(0, EngineType::Harmonic, wt::inCategory(r, 308, 348), 0.55f);
    // Drawn as an integer and then converted, so the knob lands on whole numbers only.
    d.knob(0, 2, float(pickInt(r, 32, 128)));
    d.knob(0, 11, pick(r, 0.0f, 20.0f));
    d.knob(0, 9, 30.0f).send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    return "Additive partials that wilt from the top down like a real string";
}

std::string combPluck(Designer& d, Rng& r, const PackStyle&)
{
    d.osc(0, EngineType::Wavetable, 2, 0.5f).send(0, 1.0f, 0.0f);
    const char* type = oneOf<const char*>(r, {"Comb +", "Comb Bright +", "Comb Octave"});
    d.filter(1, type, kPluckMiddleC, pick(r, 0.5f, 0.8f), 0.0f);
    d.filterMore(1, 0.0f, 0.2f, 0.0f, 1.0f);
    d.env(2, 0.001f, 0.25f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
    // The envelope lifts the comb's resonance at the strike and lets it sink back to the drawn
    // value, so the ring is strongest at the start of the note.
    d.route(envSrc(2), "f1_res", 0.15f, false);
    return "A saw through a tuned comb: a plucked, slightly hollow ping";
}

std::string grainPluck(Designer& d, Rng& r, const PackStyle&)
{
    // Keys, Bells or Electric Piano.
    const int first = oneOf(r, {1180, 1470, 400});
    d.osc(0, EngineType::Granular, smp::in(r, first, 100), 0.6f);
    pickKnobs(d, r, 0, {{2, 60.0f, 120.0f}, {3, 20.0f, 60.0f}, {4, 10.0f, 30.0f}});
    d.knob(0, 12, -60.0f).send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    return "A pluck made of short grains, each shaped like a tiny strike";
}

std::string foldedPluck(Designer& d, Rng& r, const PackStyle&)
{
    d.osc(0, EngineType::Wavetable, 1, 0.55f);
    d.knob(0, 4, pick(r, 20.0f, 40.0f));
    d.mode(0, 3, 1);
    const float strike = pick(r, 0.1f, 0.3f);
    d.env(3, 0.001f, strike, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
    // Knob 4 rests at 20 to 40 and envelope 3 pushes it up at the strike. The buzz therefore fades
    // at the drawn strike time, apart from the loudness set by envelope 1.
    d.route(envSrc(3), "oscA_k4", 0.4f, false);
    d.send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    return "A folded triangle: a buzzy strike that settles into a soft tone";
}

// Plucked sound `kind` 0..9 on Osc A (and B), filter 1 and envelope 1, its
// envelope scaled by length; sets the styles and returns the description.
std::string pluckVoice(Designer& d, Rng& r, const PackStyle& style, int kind, Meta& meta, float length)
{
    // One row for each plucked sound: its builder, its two style words and, if needed, its own
    // decay range. The builders leave envelope 1 alone because pluckVoice sets it after they
    // return.
    struct Kind {
        std::string (*build)(Designer&, Rng&, const PackStyle&);
        const char* style1;
        const char* style2;
        float decayLow; // a new decay base drawn after the rows, when the range is not empty
        float decayHigh;
    };
    // The position of a row is its kind number, and callers compute that number from the variant.
    // Reordering the rows would give existing variants different sounds.
    static constexpr Kind kinds[10] = {
        {karplus, "Organic", "Clean", 0.8f, 1.6f},      {analogPluck, "Punchy", "Warm", 0.0f, 0.0f},
        {fmPluck, "Bright", "Metallic", 0.0f, 0.0f},    {modalPluck, "Organic", "Clean", 0.8f, 1.5f},
        {folkPluck, "Organic", "Warm", 1.0f, 2.0f},     {sampledPluck, "Bright", "Organic", 0.0f, 0.0f},
        {additivePluck, "Glassy", "Clean", 0.0f, 0.0f}, {combPluck, "Hollow", "Metallic", 0.0f, 0.0f},
        {grainPluck, "Glassy", "Evolving", 0.0f, 0.0f}, {foldedPluck, "Bright", "Punchy", 0.0f, 0.0f},
    };
    // Anything outside 0..9 falls back to the last row. A negative variant gets here that way,
    // since callers use a plain %: variant -1 in recipePluck gives -3 and so foldedPluck.
    const Kind& k = kinds[kind >= 0 && kind < 10 ? kind : 9];
    // Drawn for every kind, even those that replace it below, and before the builder runs.
    // Dropping it for some rows would shift the builder's own draws.
    float decay = pick(r, 0.25f, 0.7f);
    const std::string text = k.build(d, r, style);
    meta.styles = {k.style1, k.style2};
    if (k.decayHigh > k.decayLow)
        decay = pick(r, k.decayLow, k.decayHigh);
    const float curve = pick(r, -0.7f, -0.3f);
    // Sustain is 0, so the note dies away even while the key is held. With a decay of 1.0 and the
    // arp's length of 0.7, the decay time is 0.7 and the release 0.6 x 0.7 = 0.42.
    d.env(1, 0.001f, length * decay, 0.0f, 0.6f * length * decay, 0.0f, curve, -0.4f);
    return text;
}

// The effect rack of Pluck and Arp. Without allowDelay nothing is drawn for
// a delay; with a style drive of 0.55 or less nothing is drawn for a drive.
PluckFx pluckRack(Designer& d, Rng& r, const PackStyle& style, float spaceAmount, bool allowDelay)
{
    PluckFx fx;
    // This roll decides where the delay goes, not whether there is one. If it fails, the block
    // after the tape adds a delay with a lower mix, so allowDelay leads to a delay on either path.
    if (allowDelay && chance(r, 0.35f))
        fx.delaySlot = addDelay(d, r, 100.0f, true, oneOf(r, {10, 11, 8}), true);
    if (style.drive > 0.55f && chance(r, 0.5f)) {
        const int type = oneOf(r, {0, 3, 5});
        // The amount grows with the style: a drive of 0.8 gives 20 + 24 = 44. The test above keeps
        // it over 36.5.
        fx.driveSlot = addDrive(d, r, type, 20.0f + 30.0f * style.drive, 50.0f, 63);
    }
    if (chance(r, 0.4f))
        fx.chorusSlot = addChorus(d, r, pick(r, 20.0f, 40.0f), 63);
    // The style's tape value raises both the odds and the amount. At 0.5 the chance is 0.4 and the
    // amount 0.45; at 0 a chance of 0.15 remains.
    if (chance(r, 0.15f + 0.5f * style.tape))
        addTape(d, r, 0.2f + 0.5f * style.tape, 63);
    if (allowDelay && fx.delaySlot < 0) {
        const float mix = pick(r, 15.0f, 30.0f);
        const bool pingPong = chance(r, 0.6f);
        const int sync = oneOf(r, {10, 11, 12, 8});
        fx.delaySlot = addDelay(d, r, mix, pingPong, sync, false);
    }
    fx.reverbSlot = addSpace(d, r, style, spaceAmount, 63, false);
    return fx;
}

// A low line on a ladder-filtered analog table with a sub an octave under it.
std::string lowAnalogLine(Designer& d, Rng& r, Meta& meta)
{
    const int kind = oneOf(r, {0, 1});
    const int flavour = int(r.next() % 7);
    d.osc(0, EngineType::Wavetable, 30 + 6 * flavour + kind, 0.55f);
    d.sub(0, 0.4f, 1, 0).tune(0, -1, 0, 0.0f).send(0, 1.0f, 0.0f).filterSends(1, true, false);
    const float cut = pick(r, 250.0f, 600.0f);
    const float res = pick(r, 0.3f, 0.6f);
    d.filter(1, "Ladder LP · 24", cut, res, 0.2f);
    const float snap = pick(r, 0.1f, 0.25f);
    d.env(2, 0.001f, snap, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f);
    filterEnv(d, 1, 2, 0.35f);
    // This voice bypasses pluckVoice and so sets envelope 1 itself. Its sustain of 0.3 lets held
    // steps keep sounding, where the plucks fall silent.
    d.env(1, 0.001f, 0.3f, 0.3f, 0.12f, 0.0f, 0.0f, 0.0f);
    meta.styles = {"Punchy", "Dark"};
    return "A low analog line";
}

// Arp card presets 1..24 without "Pulse Pad" (7).
int arpPreset(int variant)
{
    // Since 5 and 23 share no factor, 23 variants in a row reach 23 different presets. Variant 1
    // gives entry 5 and preset 6; variant 2 gives entry 10 and preset 12. Entries from 6 up add
    // one more, which is what skips 7.
    const int entry = wrapStep(5 * variant, 23);
    return entry < 6 ? entry + 1 : entry + 2;
}

// Builds both arp recipes. The melodic flag changes the card preset, the nouns and the
// description, while sound, effects and macros follow the same path and take the same draws.
void arp(Designer& d, RecipeArgs& a, bool melodic)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns = {"Sequence",  "Cascade",   "Ladder",    "Run",      "Spiral",   "Carousel",
                  "Clockwork", "Orbit",     "Loop",      "Pattern",  "Circuit",  "Wheel",
                  "Gears",     "Escalator", "Metronome", "Pinwheel", "Zoetrope", "Turnstile"};
    // Variants 3, 7, 11 and so on get the low line; the others walk through the plucks in steps of
    // 7. Both branches set meta.styles, which the check near the end relies on.
    std::string text = a.variant % 4 == 3 ? lowAnalogLine(d, r, meta)
                                          : pluckVoice(d, r, a.style, (7 * a.variant + 1) % 10, meta, 0.7f);
    if (chance(r, 0.4f)) {
        const auto layer = Layer(oneOf(r, {3, 1, 4}));
        const float level = pick(r, 0.12f, 0.22f);
        appendLayer(text, addLayer(d, r, layer, level));
    }
    const int preset = melodic ? 24 : arpPreset(a.variant);
    // 11 is listed twice to make it come up more often than the other rates.
    const int rate = oneOf(r, {11, 11, 8, 13, 10});
    d.arp(preset, 15, rate);
    d.flowSet(flow::Card::Arp, "octaves", float(pickInt(r, 1, 3)));
    if (chance(r, 0.3f))
        d.flowSet(flow::Card::Arp, "swing", pick(r, 10.0f, 40.0f));
    const PluckFx fx = pluckRack(d, r, a.style, pick(r, 0.3f, 0.6f), true);
    macroTone(d, 1, 1, 0.3f, "Tone");
    macroMulti(d, 2, "Gate", 0.5f, {{"arp1_gateLength", 0.4f}, {"env1_decay", 0.2f}}, true);
    macroSpace(d, 3, fx.reverbSlot, fx.delaySlot, "Space");
    macroMulti(d, 4, "Chance", 0.0f, {{"arp1_chanceAmount", -0.5f}}, false);
    macroMulti(d, 5, "Octaves", 0.0f, {{"arp1_octRandom", 0.6f}}, false);
    // A grain pluck already says "Evolving".
    if (std::find(meta.styles.begin(), meta.styles.end(), "Evolving") == meta.styles.end())
        meta.styles.push_back("Evolving");
    meta.description = text + ", driven by an Arp card pattern: hold a chord and it plays";
    // Runs last because it overwrites the nouns and description set above. The styles stay those
    // of the sound that was built.
    if (melodic) {
        meta.description = "A melodic music-box line: an Arp card answers your chord with its own phrase";
        meta.nouns = {"Music Box", "Lullaby", "Tin Carillon", "Wind-Up"};
    }
    d.gain(0.0f);
}

// Bell sub-variants.
enum class BellKind { Fm, Modal, Real, Mallet, Metallic };

// Builds one of five struck sounds, then runs a common tail of filter, envelope, effects and
// macros. Each case must set text and styles; the mallet case also replaces the nouns and the ring
// time.
void bell(Designer& d, RecipeArgs& a, bool mallets)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns = {"Chime",   "Bell", "Tower", "Steeple", "Carillon", "Gong", "Temple",
                  "Lantern", "Bowl", "Peal",  "Toll",    "Belfry",   "Halo", "Glint"};
    float ring = pick(r, 1.5f, 3.5f);
    static constexpr BellKind kinds[5] = {BellKind::Fm, BellKind::Modal, BellKind::Real, BellKind::Mallet,
                                          BellKind::Metallic};
    // Steps of 3 over five kinds visit them all: variants 0 to 4 give Fm, Mallet, Modal, Metallic
    // and Real. A plain bell recipe can thus also turn out as a mallet, with mallet nouns.
    const BellKind kind = mallets ? BellKind::Mallet : kinds[wrapStep(3 * a.variant, 5)];
    std::string text;
    switch (kind) {
    case BellKind::Fm: {
        // With these fractional ratios the sidebands do not all fall on harmonics of the note,
        // which gives the clangy bell colour.
        const float ratio = oneOf(r, {1.41f, 2.76f, 3.5f, 5.4f, 7.11f, 1.73f});
        d.osc(0, EngineType::Fm, 0, 0.55f).knob(0, 2, ratio);
        pickKnobs(d, r, 0, {{3, 25.0f, 50.0f}, {9, 0.0f, 40.0f}, {7, 20.0f, 50.0f}});
        const float clang = pick(r, 0.8f, 2.0f);
        d.env(3, 0.001f, clang, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(3), "oscA_k3", 0.25f, false);
        d.osc(1, EngineType::Wavetable, 0, 0.25f).tune(1, 1, 0, pick(r, -4.0f, 4.0f));
        text = "An FM bell at an inharmonic ratio, its clang fading to a pure tone";
        meta.styles = {"Metallic", "Glassy"};
        break;
    }
    case BellKind::Modal: {
        d.osc(0, EngineType::Modal, 0, 0.6f).mode(0, 1, oneOf(r, {7, 6}));
        d.mode(0, 2, int(r.next() % 5));
        pickKnobs(d, r, 0,
                  {{4, 60.0f, 95.0f}, {3, 60.0f, 85.0f}, {7, 20.0f, 60.0f}, {9, 20.0f, 50.0f}, {1, 50.0f, 90.0f}});
        text = "A modelled bell or bar, struck hard, its overtones stretched and humming";
        meta.styles = {"Metallic", "Organic"};
        break;
    }
    case BellKind::Real: {
        // Glocken Bars, Handbell Choir, Tower Tubes, Tuned Glasses.
        d.osc(0, EngineType::Acoustic, oneOf(r, {59, 60, 64, 73}), 0.6f);
        d.knob(0, 1, pick(r, 40.0f, 80.0f));
        d.osc(1, EngineType::Wavetable, 0, 0.2f).tune(1, 2, 0, 0.0f);
        text = "A real bell instrument with a quiet sine two octaves up";
        meta.styles = {"Glassy", "Clean"};
        break;
    }
    case BellKind::Mallet: {
        // Rosewood Marimba, Bright Xylo, Motor Vibes, Gourd Balafon.
        d.osc(0, EngineType::Acoustic, oneOf(r, {62, 66, 65, 69}), 0.6f);
        d.osc(1, EngineType::Modal, 0, 0.3f).mode(1, 1, 6).knob(1, 4, 30.0f).knob(1, 3, 40.0f);
        meta.nouns = {"Marimba", "Mallet", "Timber", "Grove", "Xylophone"};
        // Replaces the ring drawn at the top, which is still drawn first so that the draws before
        // the switch are the same for each kind.
        ring = pick(r, 0.8f, 1.6f);
        text = "A mallet instrument doubled by a modelled wooden bar";
        meta.styles = {"Organic", "Warm"};
        break;
    }
    case BellKind::Metallic: {
        d.osc(0, EngineType::Wavetable, wt::inCategory(r, 154, 192), 0.5f);
        d.knob(0, 1, pick(r, 0.0f, 80.0f));
        d.osc(1, EngineType::Wavetable, 0, 0.35f);
        d.env(3, 0.001f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        d.route(envSrc(3), "oscA_k1", pick(r, 0.2f, 0.4f), false);
        text = "A metallic wavetable that moves through its frames as the bell decays, over a sine";
        meta.styles = {"Metallic", "Evolving"};
        break;
    }
    }

    d.send(0, 1.0f, 0.0f).send(1, 1.0f, 0.0f).filter(1, "Gentle LP", 10000.0f, 0.0f, 0.0f);
    if (chance(r, 0.35f)) {
        const auto layer = Layer(oneOf(r, {1, 0}));
        const float level = pick(r, 0.1f, 0.2f);
        appendLayer(text, addLayer(d, r, layer, level));
    }
    // Release follows the ring time: a ring of 2.0 gives a release of 1.4. This has to come after
    // the switch, because the mallet case changes ring.
    d.env(1, 0.001f, ring, 0.0f, 0.7f * ring, 0.0f, -0.5f, -0.4f);
    vibrato(d, 4, 3, 8.0f, 4.0f, true, 0.3f);
    if (chance(r, 0.5f))
        addChorus(d, r, 25.0f, 63);
    // Stays -1 when the roll fails, which tells macroSpace below that there is no delay to
    // control.
    int delay = -1;
    if (chance(r, 0.5f))
        delay = addDelay(d, r, pick(r, 12.0f, 25.0f), true, -1, false);
    const int space = addSpace(d, r, a.style, pick(r, 0.45f, 0.8f), 63, false);
    macroTone(d, 1, 1, 0.25f, "Tone");
    macroMulti(d, 2, "Ring", 0.5f, {{"env1_decay", 0.3f}, {"env1_release", 0.25f}}, true);
    macroSpace(d, 3, space, delay, "Space");
    macroMulti(d, 4, "Shine", 0.0f, {{"oscB_level", 0.3f}}, false);
    meta.description = text;
    d.gain(0.0f);
}

} // namespace

void recipePluck(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns = pluckWords();
    // Steps of 3 over ten kinds reach each of them once in ten variants, in the order 0, 3, 6, 9,
    // 2, 5, 8, 1, 4, 7.
    std::string text = pluckVoice(d, r, a.style, (3 * a.variant) % 10, meta, 1.0f);
    if (chance(r, 0.4f)) {
        const auto layer = Layer(oneOf(r, {3, 1, 2}));
        const float level = pick(r, 0.12f, 0.25f);
        appendLayer(text, addLayer(d, r, layer, level));
    }
    if (chance(r, 0.25f)) {
        const bool phaseBend = chance(r, 0.5f);
        const float amount = pick(r, 0.06f, 0.18f);
        appendBlend(text, addBlend(d, r, 0, phaseBend, amount));
    }
    vibrato(d, 4, 3, 12.0f, 5.5f, true, 0.3f);
    const float spaceAmount = pick(r, 0.3f, 0.6f);
    // The roll for allowDelay is taken before the rack draws anything. The space amount has its
    // own statement above so that this call holds a single draw.
    const PluckFx fx = pluckRack(d, r, a.style, spaceAmount, chance(r, 0.7f));
    macroTone(d, 1, 1, 0.3f, "Tone");
    macroMulti(d, 2, "Decay", 0.5f, {{"env1_decay", 0.3f}, {"env1_release", 0.25f}}, true);
    macroSpace(d, 3, fx.reverbSlot, fx.delaySlot, "Space");
    // Macro 4 needs something to act on. With a drive in the rack it controls that slot; without
    // one it falls back to filter resonance and the level of Osc A.
    if (fx.driveSlot < 0)
        macroMulti(d, 4, "Body", 0.0f, {{"f1_res", 0.3f}, {"oscA_level", 0.1f}}, false);
    else
        macroGrit(d, 4, fx.driveSlot, {}, 0.0f, "Grit");
    if (chance(r, 0.6f))
        macroMulti(d, 5, "Width", 0.0f, {{"oscA_uniVoices", 0.15f}, {"oscA_uniWidth", 0.3f}}, false);
    meta.description = text;
    d.gain(0.0f);
}

void recipeArp(Designer& d, RecipeArgs& a)
{
    arp(d, a, false);
}

void recipeMelodic(Designer& d, RecipeArgs& a)
{
    arp(d, a, true);
}

void recipeBell(Designer& d, RecipeArgs& a)
{
    bell(d, a, false);
}

// With the flag set the kind is fixed, so the variant no longer matters and mallet presets differ
// through the random draws and the style alone.
void recipeMallets(Designer& d, RecipeArgs& a)
{
    bell(d, a, true);
}

void recipeGuitar(Designer& d, RecipeArgs& a)
{
    Rng& r = a.rng;
    Meta& meta = *a.meta;
    meta.nouns = {"Strum",    "Fret",  "Archtop",    "Spring Tank", "Hollowbody", "Porch",
                  "Campfire", "Twang", "Bottleneck", "Capo",        "Riff",       "Strings"};
    // Archtop Six, Gut String Guitar, Clean Single-Coil, Hollow Pair,
    // Six-String Banjo, Archtop Six, Clean Single-Coil.
    static constexpr int instruments[7] = {29, 39, 36, 34, 33, 29, 36};
    const int i = wrapStep(a.variant, 7);
    // Every fifth variant from 4 on uses mode 3. Instruments repeat every 7 variants and the mode
    // every 5, so the pairing repeats after 35.
    const int acousticMode = a.variant % 5 == 4 ? 3 : 0;
    d.osc(0, EngineType::Acoustic, instruments[i], 0.6f);
    pickKnobs(d, r, 0, {{1, 40.0f, 80.0f}, {5, 20.0f, 50.0f}});
    d.mode(0, 1, acousticMode);
    d.send(0, 1.0f, 0.0f).filter(1, "Gentle LP", 9000.0f, 0.0f, 0.0f);
    // Sustain is 1, so this envelope does not fade a held note as the pluck envelopes do; any
    // fading has to come from the instrument engine.
    d.env(1, 0.001f, 2.5f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f);
    std::string text = "A modelled guitar";
    if (chance(r, 0.5f)) {
        // The second take uses the same instrument and mode as the first, so the two differ just
        // in their knob draws and a detune of up to 5 either way.
        d.osc(1, EngineType::Acoustic, instruments[i], 0.6f);
        pickKnobs(d, r, 1, {{1, 40.0f, 80.0f}, {2, -25.0f, 25.0f}, {5, 30.0f, 60.0f}});
        d.tune(1, 0, 0, pick(r, -5.0f, 5.0f));
        d.mode(1, 1, acousticMode).send(1, 1.0f, 0.0f);
        // Human Touch, Loose Reel, Two Voices, Double Tap.
        d.robin(oneOf(r, {1, 4, 5, 9}), 3);
        text += " played as two alternating takes (Robin)";
    }
    // Clean Single-Coil and Hollow Pair always play through the amp.
    const bool amp = i == 2 || i == 3 || i == 6 || chance(r, 0.3f);
    int driveSlot = -1;
    std::string second = "Warm";
    // For instrument positions 2, 3 and 6 the || above stops early and no chance is drawn, so
    // their later draws start one step sooner than those of the other guitars.
    if (amp) {
        const int type = oneOf(r, {0, 3, 4});
        driveSlot = addDrive(d, r, type, pick(r, 20.0f, 55.0f), 100.0f, 63);
        text += " into a small amp";
        second = "Dirty";
    }
    if (chance(r, 0.6f)) {
        addChorus(d, r, pick(r, 25.0f, 45.0f), 63);
        text += ", chorused";
    }
    int delay = -1;
    if (chance(r, 0.5f))
        delay = addDelay(d, r, pick(r, 12.0f, 25.0f), false, -1, false);
    const int space = addSpace(d, r, a.style, pick(r, 0.3f, 0.6f), 63, false);
    macroTone(d, 1, 1, 0.25f, "Tone");
    macroMulti(d, 2, "Dynamics", 0.5f, {{"oscA_k1", 0.4f}}, true);
    macroSpace(d, 3, space, delay, "Space");
    if (driveSlot < 0)
        macroMulti(d, 4, "Body", 0.5f, {{"oscA_k3", 0.4f}}, true);
    else
        macroGrit(d, 4, driveSlot, {}, 0.0f, "Grit");
    macroMulti(d, 5, "Human", 0.3f, {{"oscA_k5", 0.5f}}, false);
    meta.styles = {"Organic", second};
    meta.description = text;
    d.gain(0.0f);
}

} // namespace vtl::presets
