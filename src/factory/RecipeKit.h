#pragma once

#include "core/Rng.h"

#include <cstdint>
#include <vector>

namespace vtl::content {

// The result of one rendered sample recipe. Loop points are in seconds, -1 for
// none; `right` is empty unless `stereo`.
struct RecipeOut {
    double rate = 48000.0;
    bool stereo = false;
    std::vector<float> left;
    std::vector<float> right;
    float rootNote = 60.0f;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    std::vector<int32_t> markers;
};

constexpr int kRecipeCategories = 15;

// Name and number of samples of category c (0..14); "" and 0 otherwise.
const char* recipeCategoryName(int category);
int recipeCategorySamples(int category);

// Subtypes of sample category c (0..14); 1 for any other category.
int recipeSubtypes(int category);

// The noun of a subtype, the subtype clamped into its category's range;
// "Sound" for a category outside 0..14. Static text.
const char* recipeSubtypeNoun(int category, int subtype);

// Renders one sample recipe into `out` (reset first) from a generator seeded
// with `seed`. The subtype is taken modulo the category's count. The same
// arguments give the same bits. Calls may run in parallel.
void renderRecipe(int category, int subtype, uint64_t seed, double rate, RecipeOut& out);

namespace kit {

// The recipes' working buffer. While not stereo, `right` is empty.
struct Buf {
    std::vector<float> left;
    std::vector<float> right;
    double rate = 48000.0;
    int32_t length = 0;
    bool stereo = false;
};

// Copies left into right once; afterwards the buffer is stereo.
void makeStereo(Buf& buf);

// Makes the buffer max(int(rate * seconds), 1) frames of silence.
void blank(Buf& buf, double rate, double seconds, bool stereo);

// Runs f on the left channel, and on the right one while stereo.
template <typename F>
void eachChannel(Buf& buf, F&& f)
{
    f(buf.left);
    if (buf.stereo)
        f(buf.right);
}

// Fades the last fadeSeconds of every channel to 0, then moves the buffer
// into the record with its root note and loop (seconds, -1 for none).
void finish(Buf& buf, RecipeOut& out, float root, double fadeSeconds, double loopStart = -1.0, double loopEnd = -1.0);

// One note of the subtractive synthesizer.
struct SubVoice {
    float note = 60.0f;
    std::vector<float> intervals{0.0f};
    int32_t unison = 2;
    float detune = 8.0f;
    float width = 0.0f;
    float saw = 1.0f;
    float pulse = 0.0f;
    float triangle = 0.0f;
    float sine = 0.0f;
    float pulseWidth = 0.5f;
    float pwmDepth = 0.0f;
    float pwmRate = 0.5f;
    float sub = 0.0f;
    float noise = 0.0f;
    int32_t filterMode = 0; // 0 LP 12 dB, 1 LP 24 dB, 2 BP, 3 HP
    float cutoff = 2000.0f;
    float resonance = 0.7f;
    float filterEnv = 0.0f; // octaves
    float keyTrack = 0.5f;
    float filterAttack = 0.005f;
    float filterDecay = 0.3f;
    float filterSustain = 0.0f;
    float filterRelease = 0.3f;
    float attack = 0.005f;
    float decay = 0.3f;
    float sustain = 1.0f;
    float release = 0.3f;
    float gate = 1.5f;
    float length = 2.5f;
    float drift = 0.0f; // cents
    float vibratoRate = 5.0f;
    float vibratoDepth = 0.0f; // cents
    float pitchDrop = 0.0f;    // semitones
    float pitchTime = 0.05f;
    float filterLfoDepth = 0.0f; // octaves
    float filterLfoRate = 0.3f;
};

// Replaces the buffer's contents with one rendered note.
void renderSubVoice(const SubVoice& v, Buf& buf, uint64_t seed, double rate);

// Two modulated taps; the buffer becomes stereo. Depth in ms.
void chorus(Buf& buf, float rate, float depth, float mix, uint64_t seed);
// Wow and flutter, saturation and darkening, hiss; keeps a mono buffer mono.
void tape(Buf& buf, float wow, float age, float hiss, uint64_t seed);
// Four damped combs and two all-passes per channel; the buffer becomes stereo.
void reverb(Buf& buf, float size, float damp, float mix);
// Delay of `time` seconds with a one-pole low-pass of coefficient `tone` in
// the feedback path; the buffer becomes stereo.
void echo(Buf& buf, float time, float feedback, float mix, bool pingPong, float tone);
// Six swept all-passes per channel; the buffer becomes stereo.
void phaser(Buf& buf, float rate, float depth, float feedback);
// A swept 0.5 ms + depth ms delay mixed with the input, (x + delayed) * 0.6;
// the right channel's sweep starts 0.3 cycles on. The buffer becomes stereo.
void flanger(Buf& buf, float rate, float depth, float feedback);
// Amplitude modulation by 1 - depth (0.5 + 0.5 sin); with `pan` the right
// channel moves in opposition. The buffer becomes stereo.
void tremolo(Buf& buf, float rate, float depth, bool pan);

// Three parallel band-passes at the formants F[0..2], each of damping
// 1 / max(F / width, 0.3), mixed 1, 0.6 and 0.3; every channel afresh.
void formants(Buf& buf, const float* F, float width);
// Envelope-following wah: e = max(0.9995 e, |x|), every 16th sample a band
// pass at 350 + 2500 min(sensitivity e, 1) Hz; the channel becomes 1.5 x band.
void autoWah(Buf& buf, float sensitivity, float damping);

// One two-operator FM note.
struct Fm2 {
    float ratio = 1.0f;
    float index = 0.0f;
    float indexDecay = 0.1f;
    float indexSustain = 0.0f;
    float decay = 1.0f;
    float attack = 0.002f;
    float feedback = 0.0f;
};

// Adds one FM note at `freq` Hz with peak `amp`, panned -1..1.
void renderFm(Buf& buf, float freq, const Fm2& fm, float amp, float pan);

// One decaying sine.
struct Partial {
    float freq = 0.0f;
    float amp = 0.0f;
    float decay = 1.0f; // time constant, seconds
    float pan = 0.0f;
    float attack = 0.0f;
};

// Adds the partials below 0.45 rate with an amplitude above 0; each of them
// draws its start phase from `rng`, in list order.
void additive(Buf& buf, const std::vector<Partial>& partials, Rng& rng);

// Appends one bell partial per ratio over the fundamental f0: ratio 1 takes
// two draws (decay, pan), every other ratio three (detune, decay, pan).
void addBellPartials(std::vector<Partial>& partials, float f0, Rng& rng, const std::vector<float>& ratios, float decay,
                     float rolloff);

// The colour family: 11 Atmospheres, 10 Textures, 5 Pedalboard, anything else Vox Chops.
void recipeColour(int category, int subtype, Rng& rng, double rate, RecipeOut& out);

// The percussion family: 12 Drums, 4 Drum Machine, anything else 808s.
void recipePercussion(int category, int subtype, Rng& rng, double rate, RecipeOut& out);

// The melodic family: categories 0, 1, 2, 3, 6, 7 and 8, anything else as Bells.
void recipeMelodic(int category, int subtype, Rng& rng, double rate, RecipeOut& out);

} // namespace kit

// Adds a struck modal voice to the left channel: one decaying sine per ratio
// of `frequency`, starting `bend` cents sharp, with a 5 ms noise click.
// Takes ratios.size() + 2 draws of `rng`.
void modal(kit::Buf& buf, Rng& rng, float frequency, const std::vector<float>& ratios, float decay, float bend,
           float noise);

// Adds `count` log-spread decaying sines between low and high Hz and high-passed
// noise to the left channel. Takes 4 count + 1 draws of `rng`.
void cluster(kit::Buf& buf, Rng& rng, int count, float low, float high, float decay, float noise, float cutoff);

} // namespace vtl::content
