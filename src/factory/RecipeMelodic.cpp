/*
 * Renders single notes for the melodic sample categories, from synth leads, basses and pads to
 * keyboards and bells. A family function draws its settings from the one generator it is given,
 * fills a working buffer through the subtractive voice, which replaces the contents, or by writing
 * into a blanked one, then runs effects over it in place. It ends in finish, which moves the
 * buffer into the record, so nothing may touch the buffer afterwards. The order of draws is part
 * of the result: adding, dropping or moving one shifts the draws after it and changes what a seed
 * sounds like.
 */
#include "factory/RecipeBlocks.h"
#include "factory/RecipeKit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vtl::content::kit {

namespace {

using Chord = std::vector<float>;

// Takes one draw. N comes from the array itself, so the index follows the table when entries are
// added. A value listed more than once is chosen more often, which is how the root tables favour
// certain notes.
template <size_t N>
float pick(Rng& rng, const float (&table)[N])
{
    return table[rng.below(N)];
}

// Equal temperament with note 69 at 440 Hz: note 60 gives 440 * 2^(-9/12), about 261.6 Hz, and
// note 33 gives 55 Hz. Fractional notes work as well.
float noteHz(float note)
{
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// Semitone offsets over the root. The callers index with a literal below(7), which must match the
// seven entries here: a shorter table would be read past its end, and an eighth chord would not be
// reached.
const std::vector<Chord>& synthChords()
{
    // A function-local static is built once, on first use, and the language guarantees this even
    // when several recipes render in parallel. After that it is only read.
    static const std::vector<Chord> chords = {{0, 4, 7}, {0, 3, 7},  {0, 4, 7, 11}, {0, 3, 7, 10},
                                              {0, 5, 7}, {0, 7, 14}, {0, 4, 7, 14}};
    return chords;
}

// Separate from the synth chords because it also holds a bare root and open shapes. It is indexed
// with a literal below(7) too, so its size is bound in the same way.
const std::vector<Chord>& padChords()
{
    static const std::vector<Chord> chords = {{0}, {0, 7}, {0, 4, 7}, {0, 3, 7}, {0, 7, 12}, {0, 3, 10}, {0, 5, 12}};
    return chords;
}

// Every sample becomes s(c x^2 + d x) / s(d).
void drive(Buf& b, float d, float c)
{
    // Dividing by the clipped drive brings an input of 1 back to about 1 when c is 0, so a larger
    // d changes the shape more than the peak. The c x^2 term has the same sign on both halves of
    // the wave, which makes the curve lopsided and adds even harmonics.
    const float norm = 1.0f / softClip(d);
    eachChannel(b, [&](std::vector<float>& ch) {
        for (float& x : ch)
            x = softClip(c * x * x + d * x) * norm;
    });
}

void autoPan(Buf& b, float rate, float depth)
{
    // The loop writes both channels without a check, so a mono buffer has to get its right channel
    // first.
    makeStereo(b);
    const float inc = float(double(rate) / b.rate);
    float phase = 0.0f;
    for (int n = 0; n < b.length; ++n) {
        const float v = tableSin(phase);
        b.left[size_t(n)] *= 1.0f - depth * (0.5f + 0.5f * v);
        b.right[size_t(n)] *= 1.0f - depth * (0.5f - 0.5f * v);
        phase += inc;
        if (phase >= 1.0f)
            phase -= 1.0f;
    }
}

// Adds seconds of white noise at gain a to both channels, optionally with a
// falling ramp; seeded by one draw.
void noiseBurst(Buf& b, Rng& rng, float seconds, float a, bool ramp)
{
    // The noise runs on its own generator, so the caller's generator moves on by one draw whatever
    // the burst length or sample rate.
    Rng noise(rng.next());
    const double span = b.rate * double(seconds);
    // The cap at the buffer length keeps the indices valid for a buffer shorter than the burst. At
    // 48 kHz the 0.004 s burst of the bells is 192 samples.
    const int n = std::min(int(span), b.length);
    for (int i = 0; i < n; ++i) {
        float x = a * (2.0f * noise.uniform() - 1.0f);
        // Divides by the uncut span, so the slope stays the same when the buffer ends the burst
        // early.
        if (ramp)
            x *= float(1.0 - double(i) / span);
        b.left[size_t(i)] += x;
        if (b.stereo)
            b.right[size_t(i)] += x;
    }
}

// A plucked string: a noise-filled fractional delay with a damped low-pass loop.
class PluckedString {
public:
    // The low-pass in the loop delays the wave by roughly its coefficient p = (1 - blend) / 2, so
    // p samples are taken off the line to hold the pitch. At 48 kHz, 65.4 Hz and blend 0.7 that is
    // 733.9 - 0.15 samples. The gain q per trip reaches 0.001 after `decay` seconds: 2 s at 100 Hz
    // is 200 trips, so q is about 0.966.
    PluckedString(Rng& rng, double rate, float freq, float blend, float decay, float smoothing)
        : delay_(std::max(rate / double(freq) - double((1.0f - blend) / 2.0f), 2.0)),
          line_(size_t(int(delay_) + 4)),
          p_((1.0f - blend) / 2.0f),
          q_(std::pow(0.001f, 1.0f / std::max(decay * freq, 1.0f)))
    {
        float x = 0.0f;
        // Fills every cell with one draw each, so the number of draws depends on pitch and sample
        // rate, and whatever the caller draws next depends on them too. A smoothing near 1 leaves
        // the noise almost white and the attack bright; lower values dull it.
        for (float& s : line_) {
            x += ((2.0f * rng.uniform() - 1.0f) - x) * smoothing;
            s = x;
        }
    }

    // Returns the value read before damping, then writes the filtered and scaled one back for the
    // next trip. The read must come before the write, because the write replaces the oldest cell.
    float next()
    {
        const float v = readDelay(line_, w_, delay_);
        state_ = p_ * state_ + (1.0f - p_) * v;
        line_[size_t(w_)] = q_ * state_;
        if (++w_ == int(line_.size()))
            w_ = 0;
        return v;
    }

private:
    // Members are initialised in the order of declaration, and the line's size is computed from
    // the delay, so the delay must stay declared ahead of the line.
    double delay_;
    std::vector<float> line_;
    float p_;
    float q_;
    float state_ = 0.0f;
    int w_ = 0;
};

// The subtype's case sets up one subtractive note, then chorus, tape and reverb follow, partly by
// chance. Inside a case the drawn values come in a fixed order, and moving those lines changes the
// result for a given seed.
void polySynth(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 53, 55, 57, 60, 60, 60};
    // Fields that a case leaves alone keep the defaults of SubVoice, among them a saw level of 1,
    // a unison of 2 and a sustain of 1. Changing a default therefore changes many recipes at once.
    SubVoice v;
    v.note = pick(rng, kRoots);
    v.drift = rangeDraw(rng, 2, 7);
    // Cleared by the cases whose sustain is 0, Stab and Pluck: they die away, so there is no
    // steady stretch to loop.
    bool sustaining = true;
    switch (subtype) {
    case 0: // Brass
        v.detune = rangeDraw(rng, 5, 12);
        v.cutoff = rangeDraw(rng, 380, 800);
        v.filterEnv = rangeDraw(rng, 2, 3.4f);
        v.filterAttack = rangeDraw(rng, 0.03f, 0.09f);
        v.attack = rangeDraw(rng, 0.02f, 0.06f);
        v.filterMode = 1;
        v.filterDecay = 0.4f;
        v.filterSustain = 0.45f;
        v.sustain = 0.9f;
        v.gate = 2;
        v.length = 2.6f;
        break;
    case 1: // Stab
        v.intervals = synthChords()[rng.below(7)];
        v.cutoff = rangeDraw(rng, 500, 1000);
        v.filterEnv = rangeDraw(rng, 2.5f, 4);
        v.filterDecay = rangeDraw(rng, 0.12f, 0.3f);
        v.decay = rangeDraw(rng, 0.25f, 0.5f);
        v.pulse = 0.4f;
        v.sustain = 0;
        v.gate = 0.4f;
        v.length = 1.3f;
        sustaining = false;
        break;
    case 2: // Chord
        v.intervals = synthChords()[rng.below(7)];
        v.cutoff = rangeDraw(rng, 900, 2200);
        v.detune = 7;
        v.width = 0.6f;
        v.filterEnv = 0.8f;
        v.filterDecay = 0.8f;
        v.filterSustain = 0.5f;
        v.attack = 0.01f;
        v.gate = 2.6f;
        v.length = 3;
        break;
    case 3: // Strings
        v.detune = rangeDraw(rng, 10, 18);
        v.cutoff = rangeDraw(rng, 1800, 3500);
        v.attack = rangeDraw(rng, 0.15f, 0.4f);
        v.unison = 3;
        v.width = 0.8f;
        v.release = 0.4f;
        v.gate = 3;
        v.length = 3.6f;
        break;
    case 4: // Pluck
        v.pulseWidth = rangeDraw(rng, 0.2f, 0.4f);
        v.cutoff = rangeDraw(rng, 300, 700);
        v.filterEnv = rangeDraw(rng, 3, 4.5f);
        v.filterDecay = rangeDraw(rng, 0.08f, 0.2f);
        v.decay = rangeDraw(rng, 0.4f, 0.9f);
        v.pulse = 1;
        v.unison = 1;
        v.filterMode = 1;
        v.sustain = 0;
        v.gate = 0.3f;
        v.length = 1.6f;
        sustaining = false;
        break;
    case 5: // Sweep
        v.resonance = rangeDraw(rng, 2, 3.5f);
        v.cutoff = rangeDraw(rng, 200, 400);
        v.filterEnv = rangeDraw(rng, 3, 4.5f);
        v.filterAttack = rangeDraw(rng, 0.8f, 1.6f);
        v.filterMode = 1;
        v.filterDecay = 1;
        v.filterSustain = 0.8f;
        v.gate = 3;
        v.length = 3.5f;
        break;
    case 6: // Poly
        v.pwmDepth = rangeDraw(rng, 0.15f, 0.3f);
        v.pwmRate = rangeDraw(rng, 0.3f, 1.2f);
        v.cutoff = rangeDraw(rng, 1200, 3000);
        v.pulse = 1;
        v.unison = 1;
        v.filterEnv = 1.2f;
        v.filterDecay = 0.5f;
        v.filterSustain = 0.4f;
        v.gate = 2.4f;
        v.length = 3;
        break;
    case 7: // Hollow
        v.pulseWidth = rangeDraw(rng, 0.08f, 0.15f);
        v.cutoff = rangeDraw(rng, 600, 1400);
        v.pulse = 1;
        v.triangle = 0.5f;
        v.filterMode = 2;
        v.resonance = 1.4f;
        v.gate = 2.4f;
        v.length = 3;
        break;
    case 8: // Keys
        v.cutoff = rangeDraw(rng, 400, 900);
        v.pulse = 0.5f;
        v.filterMode = 1;
        v.filterEnv = 2.5f;
        v.filterDecay = 0.6f;
        v.filterSustain = 0.3f;
        v.decay = 1.2f;
        v.sustain = 0.45f;
        v.gate = 2.2f;
        v.length = 2.8f;
        break;
    default: // Swell
        v.attack = rangeDraw(rng, 0.6f, 1.2f);
        v.cutoff = rangeDraw(rng, 600, 1400);
        v.saw = 0.5f;
        v.triangle = 0.7f;
        v.filterLfoDepth = 0.8f;
        v.filterLfoRate = 0.25f;
        v.gate = 3.2f;
        v.length = 3.8f;
        break;
    }
    Buf b;
    renderSubVoice(v, b, rng.next(), rate);
    // The short circuit means that only subtype 4 spends a draw on this choice; the other subtypes
    // get the chorus without one.
    const bool chorusOn = subtype != 4 || rng.uniform() < 0.5f;
    if (chorusOn) {
        // Each value gets its own local because C++ does not fix the order in which call arguments
        // are evaluated. With several draws inside one call, compilers could hand out different
        // values for the same seed.
        const float r = rangeDraw(rng, 0.3f, 0.9f);
        const float d = rangeDraw(rng, 2, 5);
        const float m = rangeDraw(rng, 0.4f, 0.7f);
        chorus(b, r, d, m, rng.next());
    }
    if (rng.uniform() < 0.35f) {
        const float wow = rangeDraw(rng, 0.2f, 0.8f);
        const float age = rangeDraw(rng, 0.1f, 0.5f);
        const float hiss = rangeDraw(rng, 0, 0.3f);
        tape(b, wow, age, hiss, rng.next());
    }
    if (subtype == 1 || subtype == 4) {
        const float size = rangeDraw(rng, 0.2f, 0.6f);
        reverb(b, size, 0.4f, rangeDraw(rng, 0.1f, 0.3f));
    }
    // The loop follows the gate: a gate of 2 s gives 0.9 to 1.84 s, one of 3 s gives 1.35 to 2.76
    // s. It ends before the gate does, and well before the 0.05 s fade at the end of the buffer,
    // so neither is heard inside the loop.
    if (sustaining)
        finish(b, out, v.note, 0.05, std::max(0.45 * double(v.gate), 0.5), 0.92 * double(v.gate));
    else
        finish(b, out, v.note, 0.05);
}

// Hard-synced saw with a falling slave ratio, through a fixed low-pass.
void syncLead(Buf& b, Rng& rng, double rate, float f)
{
    // The slave starts at A times the master's frequency and falls towards B times with the time
    // constant S in seconds. The ranges do not overlap, A being at least 2.5 and B at most 2, so
    // the sweep goes downwards.
    const float A = rangeDraw(rng, 2.5f, 4.5f);
    const float B = rangeDraw(rng, 1.2f, 2.0f);
    const float S = rangeDraw(rng, 0.15f, 0.6f);
    DriftWalk drift(rng.next(), rate / 0.6);
    blank(b, rate, 2.4, false);
    const SvfCoefs k = SvfCoefs::make(svfTan(6000.0f, rate), 1.0f / 0.7f);
    Svf lp;
    const float fr = float(rate);
    const double sweep = double(S) * rate;
    const float fadeIn = 0.005f * fr;
    float master = 0.0f, slave = 0.0f;
    for (int n = 0; n < b.length; ++n) {
        const float dv = drift.next();
        // The drift is scaled to 3 cents per unit and applied to the master; the slave's step is a
        // multiple of the same increment, so both wander together and the ratio is untouched.
        const float inc = f * std::exp2(3.0f * dv / 1200.0f) / fr;
        const float ratio = B + (A - B) * float(std::exp(-double(n) / sweep));
        master += inc;
        slave += ratio * inc;
        // When the master wraps, the slave restarts at the phase it would have reached since the
        // exact moment of the wrap. If the master lands on 1.004 with a ratio of 3, the slave
        // starts at 0.012. Restarting at 0 would tie the reset to whole samples and roughen the
        // pitch.
        if (master >= 1.0f) {
            master -= 1.0f;
            slave = master * ratio;
        }
        if (slave >= 1.0f)
            slave -= std::floor(slave);
        lp.tick(k, 2.0f * slave - 1.0f);
        // Ramps in over 5 ms, 240 samples at 48 kHz, because the raw saw begins at -1 and would
        // click.
        b.left[size_t(n)] = std::min(float(n) / fadeIn, 1.0f) * lp.lp;
    }
}

void monoSynth(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 55, 60, 60};
    static constexpr float kAcidRoots[] = {36, 41, 43, 48};
    static constexpr float kBassRoots[] = {36, 40, 43};
    SubVoice v;
    // Both draws are taken for every subtype. Acid and Bass Lead then draw the note again from
    // lower tables, so their first note draw has no effect beyond moving the generator on.
    v.note = pick(rng, kRoots);
    v.drift = rangeDraw(rng, 1, 4);
    bool sustaining = true;
    switch (subtype) {
    case 0: // Lead
        v.detune = rangeDraw(rng, 3, 7);
        v.cutoff = rangeDraw(rng, 700, 1600);
        v.vibratoDepth = rangeDraw(rng, 10, 25);
        v.vibratoRate = rangeDraw(rng, 4.5f, 6);
        v.filterMode = 1;
        v.filterEnv = 2;
        v.filterDecay = 0.4f;
        v.filterSustain = 0.5f;
        v.gate = 2.2f;
        v.length = 2.6f;
        break;
    case 1: // Acid
        v.note = pick(rng, kAcidRoots);
        // The saw level is 1 by default, so the pulse branch has to clear it to get a pulse alone.
        if (rng.uniform() < 0.5f) {
            v.saw = 1;
            v.pulse = 0;
        } else {
            v.saw = 0;
            v.pulse = 1;
        }
        v.resonance = rangeDraw(rng, 3.5f, 7);
        v.cutoff = rangeDraw(rng, 180, 420);
        v.filterEnv = rangeDraw(rng, 3, 5);
        v.filterDecay = rangeDraw(rng, 0.12f, 0.35f);
        if (rng.uniform() < 0.4f) {
            v.pitchDrop = rng.uniform() >= 0.5f ? 12.0f : -12.0f;
            v.pitchTime = 0.04f;
        }
        v.unison = 1;
        v.filterMode = 1;
        v.filterSustain = 0.05f;
        v.decay = 0.6f;
        v.sustain = 0.3f;
        v.gate = 0.5f;
        v.length = 1.1f;
        sustaining = false;
        break;
    // Takes nothing from the voice settings but the note; the sound is made by syncLead after the
    // switch.
    case 2: // Sync
        break;
    case 3: // Zap
        v.pitchDrop = rangeDraw(rng, 24, 40);
        v.pitchTime = rangeDraw(rng, 0.02f, 0.06f);
        v.decay = rangeDraw(rng, 0.15f, 0.4f);
        v.sine = 1;
        v.unison = 1;
        v.cutoff = 12000;
        v.filterEnv = 0;
        v.keyTrack = 0;
        v.sustain = 0;
        v.gate = 0.2f;
        v.length = 0.7f;
        sustaining = false;
        break;
    case 4: // Bass Lead
        v.note = pick(rng, kBassRoots);
        v.cutoff = rangeDraw(rng, 250, 500);
        v.unison = 1;
        v.sub = 0.6f;
        v.filterMode = 1;
        v.filterEnv = 2.5f;
        v.filterDecay = 0.35f;
        v.filterSustain = 0.3f;
        v.gate = 1.8f;
        v.length = 2.2f;
        break;
    case 5: // Squelch
        v.resonance = rangeDraw(rng, 4, 7);
        v.filterEnv = rangeDraw(rng, 3, 4.5f);
        v.pulse = 1;
        v.pulseWidth = 0.3f;
        v.unison = 1;
        v.filterMode = 2;
        v.cutoff = 300;
        v.filterDecay = 0.25f;
        v.filterSustain = 0.1f;
        v.decay = 0.5f;
        v.sustain = 0.4f;
        v.gate = 0.7f;
        v.length = 1.2f;
        sustaining = false;
        break;
    case 6: // Whistle
        v.vibratoDepth = rangeDraw(rng, 15, 35);
        v.vibratoRate = rangeDraw(rng, 5, 6.5f);
        // Raises the stored note and not just the pitch, because finish records v.note as the
        // root: a drawn 60 is both played and recorded as 72.
        v.note += 12;
        v.sine = 1;
        v.unison = 1;
        v.noise = 0.04f;
        v.cutoff = 5000;
        v.attack = 0.06f;
        v.gate = 2.2f;
        v.length = 2.6f;
        break;
    default: // Saw Lead
        v.detune = rangeDraw(rng, 10, 20);
        v.cutoff = rangeDraw(rng, 2500, 5000);
        v.unison = 3;
        v.width = 0.7f;
        v.filterEnv = 0.6f;
        v.filterDecay = 0.3f;
        v.filterSustain = 0.7f;
        v.gate = 2.2f;
        v.length = 2.6f;
        break;
    }
    Buf b;
    if (subtype == 2)
        syncLead(b, rng, rate, noteHz(v.note));
    else
        renderSubVoice(v, b, rng.next(), rate);
    if (subtype == 1 || subtype == 5)
        drive(b, rangeDraw(rng, 1.5f, 4), 0.1f);
    if (rng.uniform() < 0.4f) {
        const float time = rangeDraw(rng, 0.18f, 0.42f);
        const float fb = rangeDraw(rng, 0.2f, 0.45f);
        const float mix = rangeDraw(rng, 0.15f, 0.3f);
        const bool pingPong = rng.uniform() < 0.5f;
        echo(b, time, fb, mix, pingPong, 0.3f);
    }
    if (rng.uniform() < 0.3f) {
        const float wow = rangeDraw(rng, 0.1f, 0.5f);
        const float age = rangeDraw(rng, 0.1f, 0.6f);
        tape(b, wow, age, 0.1f, rng.next());
    }
    // A fixed one-second loop. The shortest sustaining buffer is 2.2 s, so its fade begins at 2.16
    // s, after the loop's end at 1.9 s.
    if (sustaining)
        finish(b, out, v.note, 0.04, 0.9, 1.9);
    else
        finish(b, out, v.note, 0.04);
}

// Subtypes 2, 4 and 5 write the buffer themselves inside the switch; the others only fill in the
// voice, which is rendered afterwards.
void bass(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {33, 36, 36, 38, 40, 43};
    SubVoice v;
    v.note = pick(rng, kRoots);
    v.drift = rangeDraw(rng, 1, 4);
    v.keyTrack = 0.3f;
    v.gate = 1.6f;
    v.length = 2.0f;
    const float f = noteHz(v.note);
    Buf b;
    switch (subtype) {
    case 0: // Sub
        v.sine = 1;
        v.unison = 1;
        v.cutoff = 3000;
        v.attack = 0.004f;
        break;
    case 1: // Saw Bass
        v.cutoff = rangeDraw(rng, 150, 350);
        v.filterEnv = rangeDraw(rng, 2.5f, 4);
        v.filterDecay = rangeDraw(rng, 0.15f, 0.4f);
        v.resonance = rangeDraw(rng, 0.8f, 2);
        v.unison = 1;
        v.filterMode = 1;
        v.filterSustain = 0.25f;
        break;
    case 2: { // FM Bass
        Fm2 fm;
        fm.ratio = rng.uniform() >= 0.7f ? 2.0f : 1.0f;
        fm.index = rangeDraw(rng, 2.5f, 5);
        fm.indexDecay = rangeDraw(rng, 0.08f, 0.25f);
        fm.indexSustain = rangeDraw(rng, 0.3f, 0.9f);
        fm.decay = 3;
        fm.attack = 0.002f;
        // renderFm adds to what is there, so the buffer needs its length and silence first.
        blank(b, rate, 2.0, false);
        renderFm(b, f, fm, 0.7f, 0);
        break;
    }
    case 3: // Reese
        v.detune = rangeDraw(rng, 14, 30);
        v.cutoff = rangeDraw(rng, 400, 900);
        v.unison = 3;
        v.width = 0.3f;
        v.filterMode = 1;
        break;
    case 4:
    case 5: { // Pluck Bass, Finger Bass
        const bool finger = subtype == 5;
        blank(b, rate, 2.0, false);
        // The finger variant decays sooner, and its higher smoothing value leaves the starting
        // noise brighter than the plucked one's.
        PluckedString s(rng, rate, f, finger ? 0.7f : 0.45f, finger ? 1.6f : 2.2f, finger ? 0.6f : 0.35f);
        const float inc = float(double(f) / rate);
        const double thump = 0.08 * rate;
        float phase = 0.0f;
        for (int n = 0; n < b.length; ++n) {
            float x = s.next();
            if (finger) {
                // Adds a sine at the string's own pitch that starts at 0.3 and falls by a factor
                // of e every 0.08 s, giving the attack some weight. By 0.4 s it is down to about
                // 0.002.
                x += float(std::exp(-double(n) / thump)) * tableSin(phase) * 0.3f;
                phase += inc;
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
            b.left[size_t(n)] = x;
        }
        break;
    }
    case 6: // Square Bass
        v.pulseWidth = rangeDraw(rng, 0.35f, 0.5f);
        v.cutoff = rangeDraw(rng, 300, 700);
        v.pulse = 1;
        v.unison = 1;
        v.filterMode = 1;
        v.filterEnv = 1.5f;
        v.filterDecay = 0.3f;
        v.filterSustain = 0.4f;
        break;
    default: // Wobble
        v.filterLfoDepth = rangeDraw(rng, 1.5f, 2.5f);
        // Whole rates from 2 to 6 Hz.
        v.filterLfoRate = 2.0f + float(rng.below(5));
        v.detune = 8;
        v.filterMode = 1;
        v.cutoff = 250;
        v.resonance = 2;
        break;
    }
    // Rendering here for the three finished subtypes would replace their sound and take one more
    // draw.
    if (subtype != 2 && subtype != 4 && subtype != 5)
        renderSubVoice(v, b, rng.next(), rate);
    // Sub and FM Bass are driven without spending a draw on the choice; for the others the uniform
    // draw decides, at about 30 percent.
    if (subtype == 0 || subtype == 2 || rng.uniform() < 0.3f)
        drive(b, rangeDraw(rng, 1.2f, 3), 0.05f);
    // The two string basses decay from the start and get no loop. The rest loop from 0.6 to 1.5 s,
    // inside the voice's 1.6 s gate and the 2 s buffer.
    if (subtype == 4 || subtype == 5)
        finish(b, out, v.note, 0.04);
    else
        finish(b, out, v.note, 0.04, 0.6, 1.5);
}

void pads(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 53, 57, 60, 60};
    static constexpr float kGlass[] = {1, 2, 3.01f, 4.2f, 5.43f, 6.8f};
    static constexpr float kVowels[3][3] = {{730, 1090, 2440}, {570, 840, 2410}, {300, 870, 2240}};
    SubVoice v;
    // These five draws are made for every subtype, even where a case overrides the chord or, as
    // with Glass Pad, uses nothing but the note. That keeps the draws ahead of the switch the same
    // for all pads.
    v.note = pick(rng, kRoots);
    v.attack = rangeDraw(rng, 0.4f, 1.2f);
    v.width = rangeDraw(rng, 0.5f, 0.9f);
    v.drift = rangeDraw(rng, 3, 8);
    v.intervals = padChords()[rng.below(7)];
    v.release = 0.35f;
    v.gate = 4.2f;
    v.length = 4.6f;
    switch (subtype) {
    case 0: // Pad
        v.detune = rangeDraw(rng, 8, 16);
        v.cutoff = rangeDraw(rng, 900, 2500);
        v.unison = 3;
        break;
    case 1: // String Pad
        v.detune = rangeDraw(rng, 12, 22);
        v.cutoff = rangeDraw(rng, 2000, 4000);
        v.unison = 4;
        v.intervals = {0, 7};
        break;
    case 2: // Choir Pad
        v.unison = 3;
        v.detune = 10;
        v.cutoff = 5000;
        v.intervals = {0};
        break;
    case 3: // Glass Pad
        break;
    case 4: // Warm Pad
        v.cutoff = rangeDraw(rng, 500, 1000);
        v.saw = 0.6f;
        v.triangle = 0.8f;
        v.detune = 7;
        v.filterMode = 1;
        v.sub = 0.25f;
        break;
    case 5: // Sweep Pad
        v.resonance = rangeDraw(rng, 1.5f, 3);
        v.filterLfoDepth = rangeDraw(rng, 1.5f, 2.5f);
        v.filterLfoRate = rangeDraw(rng, 0.12f, 0.35f);
        v.unison = 3;
        v.filterMode = 1;
        v.cutoff = 300;
        break;
    case 6: // Shimmer
        v.cutoff = 3000;
        v.intervals = {0, 12, 19};
        break;
    default: // Drift Pad
        v.cutoff = rangeDraw(rng, 1000, 2400);
        v.drift = rangeDraw(rng, 12, 20);
        v.pulse = 1;
        v.pwmDepth = 0.25f;
        v.pwmRate = 0.4f;
        break;
    }
    Buf b;
    // Builds twelve sines, two for each of the six ratios. One of a pair is 3 to 9 cents flat and
    // panned to -0.6, the other sharp and panned to 0.6, which gives width. With a time constant
    // of 30 s they lose only about 14 percent over the 4.6 s, so the sound still holds through the
    // loop.
    if (subtype == 3) {
        const float f = noteHz(v.note);
        blank(b, rate, 4.6, true);
        std::vector<Partial> partials;
        for (int i = 0; i < 6; ++i) {
            const float F = f * kGlass[i];
            const float amp = 0.18f / float(i + 1);
            for (const float side : {-1.0f, 1.0f}) {
                Partial p;
                p.freq = F * std::exp2(side * rangeDraw(rng, 3, 9) / 1200.0f);
                p.amp = amp;
                p.decay = 30;
                p.pan = 0.6f * side;
                p.attack = rangeDraw(rng, 0.4f, 1.2f);
                partials.push_back(p);
            }
        }
        additive(b, partials, rng);
    } else {
        renderSubVoice(v, b, rng.next(), rate);
    }
    if (subtype == 2) {
        // Picks one of three rows of formant frequencies. A width of 90 makes the bands narrow: at
        // 730 Hz the damping is 1 / (730 / 90), about 0.12. This comes before chorus and reverb so
        // that they spread the shaped sound.
        formants(b, kVowels[rng.below(3)], 90.0f);
    }
    {
        const float r = rangeDraw(rng, 0.2f, 0.6f);
        const float d = rangeDraw(rng, 3, 7);
        chorus(b, r, d, 0.5f, rng.next());
    }
    {
        const float size = rangeDraw(rng, 0.6f, 0.95f);
        reverb(b, size, 0.4f, rangeDraw(rng, 0.25f, 0.45f));
    }
    if (subtype == 7 || subtype < 0 || rng.uniform() < 0.25f) {
        const float wow = rangeDraw(rng, 0.4f, 1.0f);
        tape(b, wow, 0.2f, 0.15f, rng.next());
    }
    // The slowest attack, 1.2 s, is over before the loop starts at 1.8 s, and the 0.3 s fade
    // begins at 4.3 s, after the loop's end at 4.0 s.
    finish(b, out, v.note, 0.3, 1.8, 4.0);
}

// The reed: a biased sine through the soft clipper, its bark decaying.
void reed(Buf& b, Rng& rng, float f)
{
    // T1 is the time constant of the drive and T2 that of the level, both in seconds. T1 is the
    // shorter one, so the tone turns mellow well before it fades.
    const float T1 = rangeDraw(rng, 0.25f, 0.6f);
    float k = rangeDraw(rng, 2.5f, 4.5f);
    const float T2 = rangeDraw(rng, 1.0f, 1.8f);
    DriftWalk drift(rng.next(), 2.0 * b.rate);
    const float beta = rangeDraw(rng, 0.15f, 0.35f);
    // A per-sample factor, so that T1 * rate multiplications divide k by e: with T1 = 0.5 s at 48
    // kHz, 24000 samples take a k of 4 to about 1.47. The lower bound keeps the division away from
    // zero.
    const float bark = float(std::exp(-1.0 / std::max(double(T1) * b.rate, 0.0001)));
    const float body = float(std::exp(-1.0 / std::max(double(T2) * b.rate, 0.0001)));
    const float fr = float(b.rate);
    const float onset = 0.002f * fr;
    const float sBeta = softClip(beta);
    float amp = 0.7f, phase = 0.0f;
    for (int n = 0; n < b.length; ++n) {
        const float dv = drift.next();
        // The bias beta makes the clipper treat the two halves of the sine differently, which adds
        // even harmonics. Taking softClip(beta) off again removes the offset, so the output is 0
        // where the sine is 0.
        const float y = beta + tableSin(phase) * (1.0f + k);
        const float x = std::min(float(n) / onset, 1.0f) * amp * (softClip(y) - sBeta);
        k *= bark;
        amp *= body;
        phase += f * std::exp2(2.0f * dv / 1200.0f) / fr;
        phase -= std::floor(phase);
        // Writes both channels unconditionally, so the caller must pass a stereo buffer.
        b.left[size_t(n)] = x;
        b.right[size_t(n)] = x;
    }
}

// Subtypes 1 and 3 use the reed, the others three FM layers added into one buffer. None is looped,
// as all of them decay.
void electricPiano(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 55, 60, 60, 64};
    const float note = pick(rng, kRoots);
    const float f = noteHz(note);
    Buf b;
    blank(b, rate, 3.0, true);
    if (subtype == 1 || subtype == 3) {
        reed(b, rng, f);
    } else {
        // Scales the FM index of body and tine as well as the level of tine and octave. Subtype 4
        // gets a tine of 0.35 and subtype 5 one of 0.11, against 0.22 for the plain one.
        const float bright = subtype == 4 ? 1.6f : subtype == 5 ? 0.5f : 1.0f;
        Fm2 body, tine, octave;
        body.index = bright * rangeDraw(rng, 1.2f, 2.2f);
        body.indexDecay = rangeDraw(rng, 0.3f, 0.7f);
        body.indexSustain = 0.15f;
        body.decay = rangeDraw(rng, 1.2f, 2.2f);
        tine.ratio = rangeDraw(rng, 13.5f, 17.5f);
        tine.index = bright * rangeDraw(rng, 0.6f, 1.4f);
        tine.indexDecay = 0.015f;
        tine.decay = rangeDraw(rng, 0.05f, 0.12f);
        // The octave's index stays at its default of 0, so this layer is a plain sine an octave
        // up.
        octave.indexDecay = 0.5f;
        octave.decay = 0.6f;
        renderFm(b, f, body, 0.6f, -0.1f);
        renderFm(b, f, tine, bright * 0.22f, 0.1f);
        renderFm(b, 2.0f * f, octave, bright * 0.08f, 0.2f);
    }
    if (subtype == 2) {
        const float r = rangeDraw(rng, 3.5f, 6);
        autoPan(b, r, rangeDraw(rng, 0.4f, 0.8f));
    }
    if (subtype == 3)
        phaser(b, rangeDraw(rng, 0.3f, 0.9f), 0.8f, 0.4f);
    if (rng.uniform() < 0.5f)
        chorus(b, 0.6f, 2.5f, 0.3f, rng.next());
    if (rng.uniform() < 0.4f) {
        const float wow = rangeDraw(rng, 0.1f, 0.4f);
        const float age = rangeDraw(rng, 0.05f, 0.3f);
        tape(b, wow, age, 0.1f, rng.next());
    }
    finish(b, out, note, 0.05);
}

// Sums 28 partials of three strings each, then adds a short filtered noise for the hammer. The
// buffer must be stereo already, since the noise is written to both channels.
void piano(Buf& b, Rng& rng, float f, bool upright)
{
    const float h = upright ? 1.5f : 1.0f;
    const float r = upright ? 0.7f : 1.0f;
    const float B = h * rangeDraw(rng, 0.0002f, 0.0006f);
    std::vector<Partial> partials;
    partials.reserve(84);
    for (int k = 1; k <= 28; ++k) {
        const float kf = float(k);
        // Stiff strings have partials sharper than whole multiples. With B = 0.0004 the tenth
        // partial lies at 10 * sqrt(1.04), about 10.2 times the fundamental. The upright's factor
        // h stretches them further.
        const float F = f * kf * std::sqrt(1.0f + B * kf * kf);
        // The division by 3 shares the level among the three strings. With r = 1 the level falls
        // as k^-1.1; the upright's r = 0.7 gives k^-1.22 and also lowers every partial but the
        // first.
        const float amp = (k == 1 ? 1.0f : r) * (0.3f / std::pow(kf, (1.0f - r) * 0.4f + 1.1f)) / 3.0f;
        const float divisor = 1.0f + 0.08f * kf;
        for (int s = -1; s <= 1; ++s) {
            // Drawn for the middle string too, although that one stays exactly at F. Skipping it
            // there would shift all the draws that follow.
            const float cents = rangeDraw(rng, 0.3f, 1.5f);
            Partial p;
            p.freq = s == 0 ? F : F * std::exp2(float(s) * cents / 1200.0f);
            p.amp = amp;
            p.decay = rangeDraw(rng, 1.6f, 3.0f) / divisor;
            p.pan = 0.3f * float(s);
            p.attack = 0.001f;
            partials.push_back(p);
        }
    }
    additive(b, partials, rng);
    Rng noise(rng.next());
    const SvfCoefs k = SvfCoefs::make(svfTan(upright ? 300.0f : 500.0f, b.rate), 1.25f);
    Svf lp;
    // A 30 ms burst, 1440 samples at 48 kHz, that ramps down to zero and so ends without a click.
    const double span = 0.03 * b.rate;
    const int n = std::min(int(span), b.length);
    for (int i = 0; i < n; ++i) {
        lp.tick(k, 2.0f * noise.uniform() - 1.0f);
        const float x = float(1.0 - double(i) / span) * lp.lp * 0.25f;
        b.left[size_t(i)] += x;
        b.right[size_t(i)] += x;
    }
    if (upright)
        reverb(b, 0.3f, 0.5f, 0.15f);
}

void plucked(Buf& b, Rng& rng, float f, bool harpsichord)
{
    PluckedString one(rng, b.rate, f, harpsichord ? 0.95f : 0.85f, harpsichord ? 2.0f : 1.0f,
                      harpsichord ? 0.95f : 0.7f);
    // The octave string is filled for both instruments and takes its draws from the generator, but
    // only the harpsichord mixes it in. Building it only there would change the wah's draws for
    // the other subtype.
    PluckedString two(rng, b.rate, 2.0f * f, 0.9f, 1.5f, 0.9f);
    // The noise fill can leave a constant offset, which the string's loop carries round and loses
    // only slowly. The high-pass removes it.
    const SvfCoefs k = SvfCoefs::make(svfTan(harpsichord ? 90.0f : 180.0f, b.rate), 1.0f / 0.7f);
    Svf hp;
    for (int n = 0; n < b.length; ++n) {
        float x = one.next();
        if (harpsichord)
            x += 0.35f * two.next();
        hp.tick(k, x);
        const float y = hp.hp(k, x) * 0.6f;
        b.left[size_t(n)] = y;
        b.right[size_t(n)] = y;
    }
    if (harpsichord) {
        reverb(b, 0.4f, 0.3f, 0.2f);
    } else if (rng.uniform() < 0.5f) {
        autoWah(b, rangeDraw(rng, 1.5f, 3), 1.0f / 3.0f);
    }
}

void keys(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 55, 60, 60, 67};
    static constexpr float kDrawbars[] = {0.5f, 1, 1.5f, 2, 3, 4, 5, 6, 8};
    const float note = pick(rng, kRoots);
    const float f = noteHz(note);
    Buf b;
    blank(b, rate, subtype == 3 ? 3.0 : 3.2, true);
    std::vector<Partial> partials;
    switch (subtype) {
    case 0:
    case 6: piano(b, rng, f, subtype == 6); break;
    case 1:
    case 2: plucked(b, rng, f, subtype == 2); break;
    case 3: { // Organ
        // Each drawbar has one of nine levels, 0 to 8 eighths. A level of 0 leaves it out, except
        // for the fundamental, which is kept so that the organ has its pitch. Whatever sounds is
        // raised to at least half: 3/8 gives 0.5 * 0.12 = 0.06 and 8/8 gives 0.12.
        for (const float rho : kDrawbars) {
            const float level = float(rng.below(9)) / 8.0f;
            if (level > 0.0f || rho == 1.0f)
                partials.push_back({f * rho, std::max(level, 0.5f) * 0.12f, 100, 0, 0.004f});
        }
        additive(b, partials, rng);
        const float harmonic = rng.uniform() >= 0.5f ? 3.0f : 2.0f;
        // A percussive partial at the second or third harmonic. With its time constant of 0.25 s
        // it has dropped to about 4 percent when the loop starts at 0.8 s.
        additive(b, {{f * harmonic, 0.15f, 0.25f, 0, 0.001f}}, rng);
        autoPan(b, rangeDraw(rng, 0.8f, 6.5f), 0.35f);
        chorus(b, 5.5f, 1, 0.4f, rng.next());
        if (rng.uniform() < 0.3f)
            drive(b, 2, 0.1f);
        finish(b, out, note, 0.05, 0.8, 2.6);
        // Leaves here because the buffer has already been moved out; the shared finish below would
        // overwrite the looped record.
        return;
    }
    case 4: { // Toy Piano
        static constexpr float kRatio[] = {1, 2.76f, 5.4f, 8.93f};
        static constexpr float kAmp[] = {0.35f, 0.175f, 0.11666667f, 0.0875f};
        for (int i = 0; i < 4; ++i) {
            const float D = rangeDraw(rng, 0.4f, 0.9f);
            // Higher modes die sooner: a D of 0.9 s gives the fourth one only 0.225 s.
            partials.push_back({f * kRatio[i], kAmp[i], D / float(i + 1), 0, 0.0005f});
        }
        additive(b, partials, rng);
        reverb(b, 0.4f, 0.4f, 0.2f);
        break;
    }
    default: { // Celesta
        const float d1 = rangeDraw(rng, 1.2f, 2.0f);
        partials.push_back({f, 0.4f, d1, 0, 0.001f});
        // Detunes the upper partials by up to half a percent either way, so they are not exact
        // multiples of the fundamental.
        const float r2 = rangeDraw(rng, 0.995f, 1.005f);
        const float d2 = rangeDraw(rng, 1.2f, 2.0f);
        partials.push_back({4.0f * f * r2, 0.1f, d2 / 3.0f, 0, 0.001f});
        const float r3 = rangeDraw(rng, 0.995f, 1.005f);
        const float d3 = rangeDraw(rng, 1.2f, 2.0f);
        partials.push_back({10.0f * f * r3, 0.05714286f, d3 / 5.0f, 0, 0.001f});
        additive(b, partials, rng);
        reverb(b, 0.4f, 0.4f, 0.2f);
        break;
    }
    }
    finish(b, out, note, 0.05);
}

void digitalKeys(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {48, 60, 60, 67, 72};
    static constexpr float kHarmonics[] = {1, 2, 3, 4, 6, 8, 10, 12};
    const float note = pick(rng, kRoots);
    const float f = noteHz(note);
    Buf b;
    blank(b, rate, 2.8, true);
    Fm2 fm;
    switch (subtype) {
    case 0: { // FM Keys
        fm.ratio = rng.uniform() >= 0.5f ? 2.0f : 1.0f;
        fm.index = rangeDraw(rng, 2, 4);
        fm.indexDecay = rangeDraw(rng, 0.2f, 0.5f);
        fm.indexSustain = 0.3f;
        fm.decay = 1.4f;
        renderFm(b, f, fm, 0.6f, 0);
        Fm2 second;
        second.ratio = rng.uniform() >= 0.5f ? 4.0f : 3.0f;
        second.index = 1;
        second.indexDecay = 0.08f;
        second.decay = 0.3f;
        renderFm(b, f, second, 0.2f, 0.3f);
        break;
    }
    case 1: // Glass
        fm.ratio = rng.uniform() >= 0.5f ? 7.0f : 3.5f;
        fm.index = rangeDraw(rng, 0.6f, 1.4f);
        fm.indexDecay = 0.8f;
        fm.decay = rangeDraw(rng, 1.8f, 3);
        renderFm(b, f, fm, 0.5f, -0.2f);
        renderFm(b, 2.0f * f, fm, 0.15f, 0.3f);
        chorus(b, 0.4f, 3, 0.5f, rng.next());
        break;
    case 2: { // Digi Organ
        std::vector<Partial> partials;
        for (const float H : kHarmonics) {
            // The draw stands on the left, so it is taken for every harmonic, including 1 and 2,
            // which are kept regardless. Swapping the operands would skip it for those two and
            // shift the later draws.
            if (rng.uniform() < 0.8f || H < 3.0f) {
                const float level = float(rng.below(8) + 1) / 8.0f;
                const float pan = rangeDraw(rng, -0.4f, 0.4f);
                partials.push_back({f * H, level * 0.25f / std::sqrt(H), 60, pan, 0.01f});
            }
        }
        additive(b, partials, rng);
        if (rng.uniform() < 0.5f) {
            // Quantises to steps of 1/512, 1/1024 or 1/2048. Truncation goes towards zero: with
            // 512 steps, 0.3 becomes 153/512, about 0.2988, and anything smaller than one step
            // becomes silence.
            const float Q = std::exp2(float(9 + rng.below(3)));
            eachChannel(b, [Q](std::vector<float>& ch) {
                for (float& x : ch)
                    x = std::trunc(Q * x) / Q;
            });
        }
        autoPan(b, rangeDraw(rng, 5.5f, 6.8f), 0.25f);
        finish(b, out, note, 0.05, 0.8, 2.4);
        return;
    }
    case 3: // Mallet Keys
        fm.ratio = 4;
        fm.index = rangeDraw(rng, 2, 4);
        fm.indexDecay = 0.03f;
        fm.decay = rangeDraw(rng, 0.3f, 0.6f);
        renderFm(b, f, fm, 0.7f, 0);
        noiseBurst(b, rng, 0.01f, 0.2f, true);
        break;
    case 4: { // Spectral Keys
        // Every m-th harmonic is left out, with m from 2 to 4: 2 leaves the odd ones, 3 drops 3,
        // 6, 9 and so on. The fundamental is added ahead of the loop and is therefore always
        // there.
        const int m = 2 + int(rng.below(3));
        std::vector<Partial> partials;
        {
            const float decay = (rng.uniform() + 1.5f) / 1.12f;
            partials.push_back({f, 0.35f, decay, rangeDraw(rng, -0.6f, 0.6f), 0.004f});
        }
        for (int k = 2; k <= 24; ++k) {
            if (k % m == 0)
                continue;
            const float kf = float(k);
            // Gives 1.5 to 2.5 s, divided more for higher harmonics: the tenth gets about 0.68 to
            // 1.14 s. The 1.12 used for the fundamental is the same formula at k = 1.
            const float decay = (rng.uniform() + 1.5f) / (1.0f + 0.12f * kf);
            partials.push_back({f * kf, 0.35f / std::pow(kf, 0.8f), decay, rangeDraw(rng, -0.6f, 0.6f), 0.004f});
        }
        additive(b, partials, rng);
        break;
    }
    default: // Chime Keys
        fm.ratio = rangeDraw(rng, 1.38f, 1.44f);
        fm.index = rangeDraw(rng, 1.5f, 3);
        fm.indexDecay = 0.5f;
        fm.decay = rangeDraw(rng, 1.5f, 2.6f);
        renderFm(b, f, fm, 0.55f, 0.1f);
        reverb(b, 0.5f, 0.3f, 0.25f);
        break;
    }
    finish(b, out, note, 0.05);
}

// Most subtypes only gather partials, which are rendered together after the switch. Noise click,
// reverb and fade are shared by all of them.
void bells(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kRoots[] = {60, 67, 72, 72, 76};
    static constexpr float kGlockRoots[] = {79, 84};
    const float note = subtype == 1 ? pick(rng, kGlockRoots) : pick(rng, kRoots);
    const float f = noteHz(note);
    Buf b;
    blank(b, rate, 3.5, true);
    std::vector<Partial> partials;
    switch (subtype) {
    case 0:
        addBellPartials(partials, f, rng, {1, 0.5f, 1.183f, 1.506f, 2, 2.514f, 2.662f, 3.011f, 4.166f}, 3.0f, 0.5f);
        break;
    case 1: addBellPartials(partials, f, rng, {1, 2.76f, 5.4f, 8.93f}, 1.6f, 0.9f); break;
    case 2: addBellPartials(partials, f, rng, {1, 1.5f, 2, 2.66f, 3.4f, 4.2f}, 3.2f, 0.6f); break;
    case 3: { // FM Bell
        Fm2 fm;
        // The second draw happens only when the first one is 0.5 or more, so the number of draws
        // varies with the seed.
        fm.ratio = rng.uniform() < 0.5f ? 3.5f : rangeDraw(rng, 2.7f, 4.1f);
        fm.index = rangeDraw(rng, 2, 4);
        fm.indexDecay = rangeDraw(rng, 0.4f, 1.2f);
        fm.decay = rangeDraw(rng, 1.5f, 3);
        renderFm(b, f, fm, 0.6f, -0.2f);
        // A second, quieter copy 0.3 percent higher beats slowly against the first: at 523 Hz
        // about 1.6 times a second.
        renderFm(b, 1.003f * f, fm, 0.3f, 0.3f);
        break;
    }
    case 4: addBellPartials(partials, f, rng, {1, 2.32f, 4.25f, 6.63f, 9.38f}, 2.4f, 0.4f); break;
    case 5: addBellPartials(partials, f, rng, {1, 4.95f, 9.9f}, 1.2f, 1.2f); break;
    case 6: { // Gong Bell
        float ratios[12] = {1};
        // Each ratio builds on the one before, so the list rises steadily. The last lies between
        // about 3.5 and 60 times the fundamental, and additive drops partials at or above 0.45 of
        // the rate. All the ratios are drawn before the first decay and pan.
        for (int i = 1; i < 12; ++i)
            ratios[i] = ratios[i - 1] * rangeDraw(rng, 1.12f, 1.45f);
        for (int i = 0; i < 12; ++i) {
            const float decay = rangeDraw(rng, 2, 3.5f);
            partials.push_back(
                {f * ratios[i], 0.25f / (1.0f + 0.4f * float(i)), decay, rangeDraw(rng, -0.7f, 0.7f), 0.01f});
        }
        break;
    }
    default: addBellPartials(partials, f, rng, {1, 2.756f, 5.404f, 8.933f, 13.34f}, 2.0f, 0.5f); break;
    }
    // The FM bell has written its sound already and leaves the list empty.
    if (!partials.empty())
        additive(b, partials, rng);
    noiseBurst(b, rng, 0.004f, 0.1f, false);
    const float size = rangeDraw(rng, 0.4f, 0.8f);
    reverb(b, size, 0.3f, rangeDraw(rng, 0.15f, 0.3f));
    finish(b, out, note, 0.1);
}

} // namespace

// The subtype is passed on as it is; each family has a fallback branch for values it does not
// name. Every path ends in a single finish call, which fills the record.
void recipeMelodic(int category, int subtype, Rng& rng, double rate, RecipeOut& out)
{
    switch (category) {
    case 0: polySynth(subtype, rng, rate, out); break;
    case 1: monoSynth(subtype, rng, rate, out); break;
    case 2: electricPiano(subtype, rng, rate, out); break;
    case 3: digitalKeys(subtype, rng, rate, out); break;
    case 6: pads(subtype, rng, rate, out); break;
    case 7: keys(subtype, rng, rate, out); break;
    case 8: bass(subtype, rng, rate, out); break;
    default: bells(subtype, rng, rate, out); break;
    }
}

} // namespace vtl::content::kit
