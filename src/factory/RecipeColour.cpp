/*
 * Renders four families of samples: notes through effects, noise and drone beds, long pads, and
 * sung vowels. recipeColour picks the family by category. The family draws its settings from the
 * caller's Rng, fills a Buf by its own synthesis or through kit::renderSubVoice, colours it with
 * kit effects and passes it to kit::finish with a root note. The draws form one sequence, so
 * adding, removing or moving one changes the settings drawn after it. Loops that need noise per
 * sample use a second generator seeded by a single draw, which keeps them out of that sequence.
 */
#include "factory/RecipeColour.h"

#include "factory/RecipeBlocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtl::content {

namespace {

using kit::Buf;
using kit::SubVoice;

// Equal temperament around note 69 = 440 Hz; note 57 gives 440 * 2^(-1) = 220 Hz.
float noteHz(float note)
{
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// The shaper of the fuzz pedals: an offset hard clip, then a one-pole low pass.
void fuzz(Buf& b, float drive, float c)
{
    // The filter state is local to the lambda, so a channel starts from 0 and takes nothing over
    // from the one before.
    kit::eachChannel(b, [&](std::vector<float>& ch) {
        float state = 0.0f;
        for (float& x : ch) {
            state += c * (fuzzShape(x, drive) - state);
            x = state;
        }
    });
}

void pedalboard(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    // Subtypes 1 and 7 use the tine sound and sit higher, at notes 55 to 64; the others take 40 to
    // 55.
    const float note = subtype == 1 || subtype == 7 ? 55.0f + float(rng.below(10)) : 40.0f + float(rng.below(16));
    const float f0 = noteHz(note);
    Buf b;
    switch (subtype) {
    case 0: { // Fuzz Pluck
        kit::blank(b, rate, 2.5, false);
        pluck(b, rng, f0, 0.8f, 2.5f);
        const float drive = 6.0f + 14.0f * rng.uniform();
        const float F = 2500.0f + 2500.0f * rng.uniform();
        // Turns the pole into the step size fuzz expects. The corner is held to 0.45 of the rate,
        // so at 8000 Hz nothing above 3600 Hz is asked for.
        fuzz(b, drive, 1.0f - onePolePole(std::min(double(F), 0.45 * rate), rate));
        kit::reverb(b, 0.3f, 0.5f, 0.15f);
        break;
    }
    case 1: { // Chorus Keys
        kit::blank(b, rate, 2.8, false);
        tineKeys(b, rng, f0);
        const float r = 0.5f + rng.uniform();
        const float depth = 5.0f + 4.0f * rng.uniform();
        // r and depth are drawn into locals first because C++ does not fix the order in which
        // arguments are evaluated. Drawing several values inside one call could swap them between
        // builds.
        kit::chorus(b, r, depth, 0.8f, rng.next());
        kit::echo(b, 0.25f + 0.15f * rng.uniform(), 0.35f, 0.25f, true, 0.3f);
        break;
    }
    case 2: { // Phaser Lead
        SubVoice v;
        v.note = note + 12.0f;
        v.detune = 6;
        v.cutoff = 2500;
        v.gate = 2.4f;
        v.length = 2.8f;
        v.drift = 4;
        v.vibratoDepth = 12;
        kit::renderSubVoice(v, b, rng.next(), rate);
        // 0.90000004f is 1.2f - 0.3f in single precision, so r runs from 0.3 to 1.2. The other
        // odd-looking widths follow the same pattern; rounding them by hand would change the
        // rendered bits.
        const float r = 0.3f + 0.90000004f * rng.uniform();
        const float depth = 0.6f + 0.39999998f * rng.uniform();
        const float fb = 0.3f + 0.39999998f * rng.uniform();
        kit::phaser(b, r, depth, fb);
        break;
    }
    case 3: { // Tape Echo
        kit::blank(b, rate, 3.2, false);
        // Both branches play at 2 * f0, an octave above note, which is why subtype 3 is listed
        // under octaveUp below.
        if (rng.uniform() < 0.5f)
            pluck(b, rng, 2.0f * f0, 0.6f, 1.0f);
        else
            tineKeys(b, rng, 2.0f * f0);
        const float time = 0.2f + 0.24999999f * rng.uniform();
        const float fb = 0.45f + 0.25f * rng.uniform();
        const float tone = 0.1f + 0.20000002f * rng.uniform();
        kit::echo(b, time, fb, 0.5f, false, tone);
        const float wow = 0.4f + 0.6f * rng.uniform();
        const float age = 0.2f + 0.40000004f * rng.uniform();
        kit::tape(b, wow, age, 0.2f, rng.next());
        break;
    }
    case 4: // Spring Tone
        kit::blank(b, rate, 2.8, false);
        pluck(b, rng, f0, 0.7f, 2.0f);
        kit::flanger(b, 0.1f, 0.3f, 0.5f);
        kit::reverb(b, 0.4f + 0.29999998f * rng.uniform(), 0.15f, 0.45f);
        break;
    case 5: { // Wah Pluck
        kit::blank(b, rate, 2.2, false);
        pluck(b, rng, f0, 0.85f, 1.8f);
        const float sensitivity = 2.0f + 3.0f * rng.uniform();
        // The last argument runs from 0.4 down to 0.2 as the draw goes from 0 to 1.
        kit::autoWah(b, sensitivity, 1.0f / std::max(2.5f + 2.5f * rng.uniform(), 0.3f));
        break;
    }
    case 6: { // Octave Fuzz
        kit::blank(b, rate, 2.5, false);
        pluck(b, rng, f0, 0.8f, 2.2f);
        // Folding the negative half upwards makes a symmetrical wave repeat twice per cycle, an
        // octave up. The offset pulls the result back towards zero: 0.4 and -0.4 both give 0.4,
        // and 0 gives -0.2.
        for (float& x : b.left)
            x = 1.5f * std::abs(x) - 0.2f;
        const float drive = 5.0f + 7.0f * rng.uniform();
        fuzz(b, drive, 1.0f - onePolePole(std::min(0.45 * rate, 4000.0), rate));
        break;
    }
    case 7: { // Crushed Keys
        kit::blank(b, rate, 2.6, false);
        tineKeys(b, rng, f0);
        // 16, 32, 64 or 128 steps per unit, with 2 to 6 samples held. At 16 levels an input of
        // 0.30 becomes round(4.8) / 16 = 0.3125.
        const float levels = std::exp2(float(4 + rng.below(4)));
        const int hold = 2 + int(rng.below(5));
        kit::eachChannel(b, [&](std::vector<float>& ch) { quantise(ch, levels, hold); });
        break;
    }
    case 8: { // Flanged Pad
        SubVoice v;
        v.note = note + 12.0f;
        v.unison = 3;
        v.detune = 12;
        v.width = 0.6f;
        v.cutoff = 2500;
        v.attack = 0.4f;
        v.gate = 3.2f;
        v.length = 3.6f;
        v.drift = 4;
        kit::renderSubVoice(v, b, rng.next(), rate);
        const float r = 0.1f + 0.3f * rng.uniform();
        const float depth = 3.0f + 3.0f * rng.uniform();
        const float fb = 0.4f + 0.29999998f * rng.uniform();
        kit::flanger(b, r, depth, fb);
        break;
    }
    default: { // Tremolo Pluck
        kit::blank(b, rate, 2.6, false);
        pluck(b, rng, f0, 0.75f, 2.4f);
        const float r = 4.0f + 4.0f * rng.uniform();
        const float depth = 0.5f + 0.39999998f * rng.uniform();
        const bool pan = rng.uniform() < 0.5f;
        kit::tremolo(b, r, depth, pan);
        kit::reverb(b, 0.4f, 0.4f, 0.2f);
        break;
    }
    }
    // These subtypes were synthesised twelve semitones above note, so the root passed to finish
    // has to move with them or the sample would be labelled an octave too low.
    const bool octaveUp = subtype == 2 || subtype == 3 || subtype == 8;
    const bool loops = subtype == 2 || subtype == 8;
    // Plucked and keyed sounds die away and get -1 for the loop pair; the two sustained voices, 2
    // and 8, get real values.
    kit::finish(b, out, octaveUp ? note + 12.0f : note, 0.08, loops ? 0.9 : -1.0, loops ? 2.2 : -1.0);
}

// The drone voice of "Grit" and "Drone"; draws note, detune, cutoff and LFO rate.
SubVoice droneVoice(Rng& rng, bool grit)
{
    // The four draws happen whether grit is set or not, so both drones take the same amount from
    // rng.
    SubVoice v;
    v.note = 36.0f + float(rng.below(13));
    v.detune = 10.0f + 20.0f * rng.uniform();
    v.cutoff = 200.0f + 400.0f * rng.uniform();
    v.filterLfoRate = 0.1f + 0.20000002f * rng.uniform();
    v.unison = 3;
    v.width = 0.8f;
    v.noise = grit ? 0.2f : 0.0f;
    v.filterMode = 1;
    v.resonance = 1.5f;
    v.attack = 0.3f;
    v.gate = 4;
    v.length = 4;
    v.drift = 12;
    v.filterLfoDepth = 1.5f;
    return v;
}

void textures(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    Buf b;
    kit::blank(b, rate, 4.0, true);
    // Noise comes from c, seeded with one draw. The number of noise draws grows with the sample
    // rate, and taking them from rng would make later settings, such as the Crackle pad's note,
    // depend on it.
    Rng c(rng.next());
    float root = 60.0f;
    const int L = b.length;
    switch (subtype) {
    case 0: { // Haze
        double q = rng.uniform();
        const float base = 400.0f + 1100.0f * rng.uniform();
        const double dq = double(0.1f + 0.3f * rng.uniform()) / rate;
        SvfCoefs kl, kr;
        Svf fl, fr;
        PinkFilter pl, pr;
        for (int n = 0; n < L; ++n) {
            // Coefficients are refreshed every 32 samples to save an exp2 and a tan per sample. n
            // = 0 passes the test, so the filters are set before their first tick.
            if (n % 32 == 0) {
                // The sweep spans 2^-1.2 to 2^1.2, or about 0.44 to 2.3 times base. The right
                // filter sits 10 percent higher and has its own noise, which separates the
                // channels.
                const float FL = base * std::exp2(1.2f * tableSin(q));
                kl = SvfCoefs::make(svfTan(FL, rate), 0.6666667f);
                kr = SvfCoefs::make(svfTan(FL * 1.1f, rate), 0.6666667f);
            }
            fl.tick(kl, 0.25f * pl.tick(c.bipolar()));
            b.left[size_t(n)] = fl.bp;
            fr.tick(kr, 0.25f * pr.tick(c.bipolar()));
            b.right[size_t(n)] = fr.bp;
            q += dq;
        }
        break;
    }
    case 2: { // Crackle
        const float k = onePolePole(std::min(0.45 * rate, 3000.0), rate);
        float p = 0.0f;
        for (int n = 0; n < L; ++n) {
            const float w = c.bipolar();
            // p follows the noise below about 3 kHz, so w - p is what remains above it: a thin
            // hiss under the clicks.
            p += (1.0f - k) * (w - p);
            float l = 0.03f * (w - p);
            // The chance applies per sample; at 48000 Hz it comes to about 29 clicks a second.
            if (c.uniform() < 0.0006f) {
                // Drawn on its own line to fix the order of the two draws that make up a click.
                const float b1 = c.bipolar();
                l += b1 * (0.3f + 0.59999996f * c.uniform());
            }
            b.left[size_t(n)] = l;
            const float wr = c.bipolar();
            float cr = 0.0f;
            if (c.uniform() < 0.0006f)
                cr = 0.6f * c.bipolar();
            b.right[size_t(n)] = cr + 0.5f * 0.03f * wr + 0.3f * l;
        }
        SubVoice v;
        v.note = 48.0f + float(rng.below(13));
        v.width = 0.5f;
        v.triangle = 1;
        v.cutoff = 1500;
        v.attack = 0.2f;
        v.gate = 4;
        v.length = 4;
        v.drift = 4;
        Buf pad;
        kit::renderSubVoice(v, pad, rng.next(), rate);
        // The pad is rendered into its own buffer, whose length need not equal L, so the mix stops
        // at the shorter one.
        const int n = std::min(L, pad.length);
        for (int i = 0; i < n; ++i) {
            b.left[size_t(i)] += 0.4f * pad.left[size_t(i)];
            b.right[size_t(i)] += 0.4f * pad.right[size_t(i)];
        }
        kit::tape(b, 0.6f, 0.3f, 0.3f, rng.next());
        root = v.note;
        break;
    }
    case 3: { // Shimmer Field
        struct P {
            double phase;
            float inc;
            float pan;
            double lfoPhase;
            float lfoRate;
        };
        // Note and frequency are derived from the same m and must stay in step: m = 9 gives root
        // 69 and 440 Hz, m = 0 gives root 60 and 261.6 Hz.
        const int m = int(rng.below(13));
        root = 60.0f + float(m);
        const float f0 = 440.0f * std::exp2(float(m - 9) / 12.0f);
        std::vector<P> partials;
        for (int i = 0; i < 14; ++i) {
            const float h = float(rng.below(12) + 1);
            // About three partials in ten are raised by a fifth, a ratio of 1.5.
            const float factor = rng.uniform() < 0.3f ? 1.5f : 1.0f;
            const double phase = rng.uniform();
            const float inc = float(double(f0 * factor * h) / rate);
            const float pan = rng.bipolar();
            const double lfoPhase = rng.uniform();
            const float lfoRate = 0.1f + 1.4f * rng.uniform();
            partials.push_back({phase, inc, pan, lfoPhase, lfoRate});
        }
        for (int n = 0; n < L; ++n) {
            float l = 0.0f, r = 0.0f;
            for (P& p : partials) {
                // The negative half of the slow sine is cut to zero, so a partial is silent for
                // half of its cycle and the partials come and go at their own rates.
                const float a = 0.12f * std::max(0.0f, tableSin(p.lfoPhase));
                const float o = a * tableSin(p.phase);
                p.phase += double(p.inc);
                // One subtraction is enough because inc is well below 1. The slow phase is left to
                // grow, as tableSin takes the fractional part.
                if (p.phase >= 1.0)
                    p.phase -= 1.0;
                p.lfoPhase += double(p.lfoRate) / rate;
                // Linear panning: the two weights add up to 1, so pan = 0 sends half to either
                // side and pan = -1 sends everything left.
                l += o * (1.0f - p.pan) * 0.5f;
                r += o * (1.0f + p.pan) * 0.5f;
            }
            b.left[size_t(n)] = l;
            b.right[size_t(n)] = r;
        }
        kit::reverb(b, 0.8f, 0.2f, 0.4f);
        break;
    }
    case 4: { // Metal Air
        // One bank per channel, filled left bank first. Both are driven by the same pink noise, so
        // the stereo difference comes from their separately drawn frequencies and decay times.
        Resonator banks[2][8];
        for (auto& bank : banks)
            for (Resonator& r : bank) {
                const float F = 300.0f + 5700.0f * rng.uniform();
                // Decay times of 0.3 to 1.5 seconds, converted to the sample count that
                // Resonator::make expects.
                const double T = double(0.3f + 1.2f * rng.uniform()) * rate;
                r = Resonator::make(F, T, 0.4f, rate);
            }
        PinkFilter pink;
        for (int n = 0; n < L; ++n) {
            const float x = 0.3f * 0.25f * pink.tick(c.bipolar());
            float l = 0.0f, r = 0.0f;
            for (Resonator& res : banks[0])
                l += res.tick(x);
            for (Resonator& res : banks[1])
                r += res.tick(x);
            b.left[size_t(n)] = l;
            b.right[size_t(n)] = r;
        }
        break;
    }
    case 5: { // Granules
        const int m = int(rng.below(18));
        root = 55.0f + float(m);
        const float f0 = 440.0f * std::exp2(float(m - 14) / 12.0f);
        // 64 bits wide so that t + n cannot overflow near the end of the buffer.
        int64_t t = 0;
        while (t < L) {
            const int glen = int(rate * double(0.01f + 0.049999997f * rng.uniform()));
            const int k = int(rng.below(3));
            const float factor = rng.uniform() < 0.3f ? 1.5f : 1.0f;
            const float pan = rng.bipolar();
            const float amp = 0.2f + 0.40000004f * rng.uniform();
            // All of the grain's settings are drawn before this test, so a grain of zero length
            // uses up as many draws as a sounding one.
            if (glen > 0) {
                const double inc = double(f0 * factor * float(1 << k)) / rate;
                double phi = 0.0;
                for (int n = 0; n < glen && t + n < L; ++n) {
                    // The quarter-cycle offset turns the sine into a cosine, which makes w a Hann
                    // window: 0 at the grain's start and 1 at its middle, so grains begin and end
                    // without a click.
                    const float w = 0.5f - 0.5f * tableSin(double(n) / double(glen) + 0.25);
                    const float o = amp * w * tableSin(phi);
                    phi += inc;
                    b.left[size_t(t + n)] += (1.0f - pan) * o * 0.5f;
                    b.right[size_t(t + n)] += (1.0f + pan) * o * 0.5f;
                }
            }
            // Grains last 10 to 60 ms but start 5 to 40 ms apart, so they can overlap; this is why
            // the samples above are added and not assigned.
            t += int(rate * double(0.005f + 0.035f * rng.uniform()));
        }
        kit::reverb(b, 0.6f, 0.3f, 0.3f);
        break;
    }
    case 6: { // Hiss
        double q = rng.uniform();
        const double dq = double(0.05f + 0.25f * rng.uniform()) / rate;
        SvfCoefs kl, kr;
        Svf fl, fr;
        for (int n = 0; n < L; ++n) {
            if (n % 32 == 0) {
                // The corner moves between about 1414 and 11314 Hz before svfTan applies its
                // limits. The right channel runs a fifth of a cycle ahead, so the brightness
                // shifts from side to side.
                kl = SvfCoefs::make(svfTan(4000.0f * std::exp2(1.5f * tableSin(q)), rate), 1.4285715f);
                kr = SvfCoefs::make(svfTan(4000.0f * std::exp2(1.5f * tableSin(q + 0.2)), rate), 1.4285715f);
            }
            fl.tick(kl, c.bipolar());
            b.left[size_t(n)] = 0.5f * fl.lp;
            fr.tick(kr, c.bipolar());
            b.right[size_t(n)] = 0.5f * fr.lp;
            q += dq;
        }
        break;
    }
    default: { // Grit (1), Drone (7)
        const bool grit = subtype == 1;
        const SubVoice v = droneVoice(rng, grit);
        kit::renderSubVoice(v, b, rng.next(), rate);
        root = v.note;
        if (grit) {
            // 32 to 256 levels, held for 2 to 5 samples. The rounding comes before the shaper, so
            // the saturation also acts on the steps.
            const float levels = std::exp2(float(5 + rng.below(4)));
            const int hold = 2 + int(rng.below(4));
            kit::eachChannel(b, [&](std::vector<float>& ch) {
                // The squared term has the same sign for both halves of the wave and makes the
                // drive lopsided: 0.4 enters the shaper as 1.032 and -0.4 as -0.968, which adds
                // even harmonics.
                quantise(ch, levels, hold);
                for (float& x : ch)
                    x = gritShape(0.2f * x * x + 2.5f * x);
            });
        }
        break;
    }
    }
    kit::finish(b, out, root, 0.2, 0.8, 3.6);
}

void atmos(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kVowels[2][3] = {{730, 1090, 2440}, {570, 840, 2410}};
    // Drawn for all subtypes, including those without noise of their own, so note and the settings
    // after it start from the same point in the sequence.
    Rng c(rng.next());
    const float note = subtype == 4 ? 36.0f + float(rng.below(8)) : 48.0f + float(rng.below(13));
    const float f0 = noteHz(note);
    SubVoice v;
    v.note = note;
    v.width = 0.8f;
    // Attack and drift are drawn before the switch, even for branches that do not render v. Swell
    // replaces the attack with a second draw, and the first still counts.
    v.attack = 0.6f + rng.uniform();
    v.drift = 4.0f + 6.0f * rng.uniform();
    v.release = 0.4f;
    v.gate = 4.6f;
    v.length = 5;
    Buf b;
    // Captures by reference, so a branch must finish setting v before calling it. The voice's seed
    // is drawn at the call, after the branch's own draws.
    const auto render = [&] { kit::renderSubVoice(v, b, rng.next(), rate); };
    switch (subtype) {
    case 0: // Atmos
        v.cutoff = 700.0f + 900.0f * rng.uniform();
        v.unison = 3;
        v.detune = 14;
        v.saw = 0.6f;
        v.triangle = 0.7f;
        v.noise = 0.05f;
        v.intervals = {0, 7};
        render();
        break;
    case 1: // Swell
        v.attack = 2.0f + 1.5f * rng.uniform();
        v.unison = 3;
        v.filterMode = 1;
        v.cutoff = 300;
        v.filterEnv = 3;
        v.filterAttack = 3.5f;
        v.filterSustain = 1;
        v.intervals = {0, 12};
        render();
        break;
    case 2: { // Wind
        // Targets change about every 3.3 seconds on the left and 3.7 on the right. With separate
        // seeds as well, the two sides wander independently.
        DriftWalk A(rng.next(), rate / double(0.3f));
        DriftWalk B(rng.next(), rate / double(0.27f));
        const float base = 500.0f + 700.0f * rng.uniform();
        kit::blank(b, rate, 5.0, true);
        SvfCoefs kl, kr;
        Svf fl, fr;
        PinkFilter pl, pr;
        const double fadeSpan = 0.8 * rate;
        for (int n = 0; n < b.length; ++n) {
            const float fade = float(std::min(double(n) / fadeSpan, 1.0));
            // The walk counts samples, so it has to advance on each pass even though the filter
            // reads it just once in 32.
            const float ya = A.next();
            if (n % 32 == 0)
                kl = SvfCoefs::make(svfTan(base * std::exp2(1.5f * ya), rate), 0.25f);
            fl.tick(kl, 0.25f * pl.tick(c.bipolar()));
            // The same walk drives pitch and loudness: at ya = 1 the band is 2.8 times base and at
            // full level, at ya = -1 it is 0.35 times base at level 0.2.
            b.left[size_t(n)] = (0.6f + 0.4f * ya) * fl.bp * fade;
            const float yb = B.next();
            if (n % 32 == 0)
                kr = SvfCoefs::make(svfTan(base * std::exp2(1.5f * yb), rate), 0.25f);
            fr.tick(kr, 0.25f * pr.tick(c.bipolar()));
            b.right[size_t(n)] = (0.6f + 0.4f * yb) * fr.bp * fade;
        }
        break;
    }
    case 3: { // Choir
        // One draw picks the chord: root, minor third and fifth, or root, fifth and octave. The
        // vowel is drawn later, after the voice's seed.
        v.intervals = rng.uniform() >= 0.5f ? std::vector<float>{0, 3, 7} : std::vector<float>{0, 7, 12};
        v.unison = 3;
        v.detune = 9;
        v.cutoff = 6000;
        v.vibratoRate = 4.5f;
        v.vibratoDepth = 6;
        render();
        kit::formants(b, kVowels[rng.below(2)], 80.0f);
        break;
    }
    case 4: // Dusk Drone
        v.unison = 2;
        v.detune = 5;
        v.saw = 0.7f;
        v.sine = 0.6f;
        v.intervals = {0, 7, 12};
        v.filterMode = 1;
        v.cutoff = 500;
        v.filterLfoDepth = 0.6f;
        v.filterLfoRate = 0.08f;
        render();
        kit::tape(b, 0.8f, 0.3f, 0.2f, rng.next());
        break;
    case 5: { // Space
        kit::blank(b, rate, 5.0, true);
        for (int k = 0; k < 4; ++k) {
            const float ua = rng.uniform();
            // The first strike keeps ratio 1 and skips both ratio draws. Later ones take 2, 3 or
            // 4, possibly times 1.5, so m = 1 with the factor gives 4.5.
            float ratio = 1.0f;
            if (k > 0) {
                const float m = float(rng.below(3));
                ratio = (rng.uniform() < 0.4f ? 1.5f : 1.0f) * (m + 2.0f);
            }
            // Strike k starts k times 0.4 to 0.9 seconds in: the first at 0, the last between 1.2
            // and 2.7 seconds.
            const double startAt = rate * double(0.4f + 0.49999997f * ua) * double(k);
            const float p = -0.8f + 1.6f * rng.uniform();
            if (!(startAt < double(b.length)))
                continue;
            const int start = int(startAt);
            const double incC = double(f0 * ratio) / rate;
            const double incM = double(3.5f * f0 * ratio) / rate;
            // Per-sample exponents for time constants of 1.5 s for loudness and 0.5 s for
            // modulation, so a strike loses its brightness well before it fades.
            const float d1 = float(-1.0 / (1.5 * rate));
            const float d2 = float(-1.0 / (0.5 * rate));
            double pc = 0.0, pm = 0.0;
            for (int n = start; n < b.length; ++n) {
                const float j = float(n - start);
                const float e1 = 0.25f * std::exp(j * d1);
                const float e2 = 1.2f * std::exp(j * d2);
                // tableSin takes its phase in cycles, and 0.159 is about 1 / (2 pi), so e2 acts as
                // a modulation depth in radians: 1.2 at the strike is a swing of about 0.19
                // cycles.
                const float o = e1 * tableSin(pc + double(0.159f * e2 * tableSin(pm)));
                b.left[size_t(n)] += (1.0f - p) * o * 0.5f;
                b.right[size_t(n)] += (1.0f + p) * o * 0.5f;
                pc += incC;
                pm += incM;
            }
        }
        kit::echo(b, 0.3f + 0.3f * rng.uniform(), 0.5f, 0.35f, true, 0.2f);
        break;
    }
    case 6: { // Tide
        const float P = 1.5f + rng.uniform();
        kit::blank(b, rate, 5.0, true);
        SvfCoefs k;
        Svf fl, fr;
        PinkFilter pl, pr;
        const float fr0 = float(rate);
        for (int n = 0; n < b.length; ++n) {
            // Rises from 0 to 1 at P / 2 and returns at P. The same curve opens the filter from
            // 300 to 2800 Hz and lifts the gain from 0.2 to 1.2.
            const float w = 0.5f - 0.5f * std::cos(6.2831855f * (float(n) / fr0) / P);
            if (n % 32 == 0)
                k = SvfCoefs::make(svfTan(300.0f + 2500.0f * w, rate), 1.25f);
            // Both channels share these coefficients and differ in their noise and filter state.
            fl.tick(k, 0.25f * pl.tick(c.bipolar()));
            b.left[size_t(n)] = (w + 0.2f) * fl.lp;
            fr.tick(k, 0.25f * pr.tick(c.bipolar()));
            b.right[size_t(n)] = (w + 0.2f) * fr.lp;
        }
        // A fresh voice with its own envelope; of the settings in v, just the note is carried
        // over.
        SubVoice t;
        t.note = note;
        t.width = 0.5f;
        t.sine = 1;
        t.attack = 1.0f;
        t.release = 0.3f;
        t.gate = 4.6f;
        t.length = 5;
        t.drift = 4;
        t.intervals = {0, 7};
        Buf voice;
        kit::renderSubVoice(t, voice, rng.next(), rate);
        const int n = std::min(b.length, voice.length);
        for (int i = 0; i < n; ++i) {
            b.left[size_t(i)] += 0.3f * voice.left[size_t(i)];
            b.right[size_t(i)] += 0.3f * voice.right[size_t(i)];
        }
        break;
    }
    default: // Glow
        v.unison = 2;
        v.triangle = 0.3f;
        v.sine = 1;
        v.cutoff = 8000;
        v.intervals = {0, 4, 7, 12, 19};
        render();
        break;
    }
    // Drawn first and kept in a local so that it precedes the draw inside the reverb call.
    const float size = 0.85f + 0.13f * rng.uniform();
    kit::reverb(b, size, 0.3f, 0.4f + 0.20000002f * rng.uniform());
    kit::finish(b, out, note, 0.3, 1.5, 4.4);
}

void vox(int subtype, Rng& rng, double rate, RecipeOut& out)
{
    static constexpr float kFormants[5][3] = {
        {800, 1150, 2900}, {530, 1840, 2480}, {270, 2290, 3010}, {450, 800, 2830}, {325, 700, 2530}};
    // Bandwidths in Hz for the three formants. F / width is the filter's Q: 800 / 60 = 13.3,
    // passed on as a damping of 0.075.
    static constexpr float kWidth[3] = {60, 80, 100};
    // Has to come before va is set, because a negative subtype would index kFormants before its
    // first row.
    if (subtype < 0 || subtype > 7)
        subtype = 7; // out of range: the last branch, as in every family
    const bool chop = subtype == 5;
    const bool breath = subtype == 6;
    const bool slide = subtype == 7;
    const bool high = rng.uniform() < 0.5f;
    const float note = (high ? 57.0f : 45.0f) + float(rng.below(11));
    // Higher voices get formants 17 percent higher, so 800 Hz becomes 936 Hz.
    const float scale = high ? 1.17f : 1.0f;
    const float f0 = noteHz(note);
    const float duration = chop ? 0.25f + 0.35000002f * rng.uniform() : 2.2f;
    Buf b;
    kit::blank(b, rate, double(duration), true);
    // Subtypes 0 to 4 are held vowels and name their row directly. The rest draw a row, and a
    // slide draws a second one to move towards, which may turn out to be the same.
    int va = subtype, vb = subtype;
    if (subtype >= 5) {
        va = int(rng.below(5));
        vb = slide ? int(rng.below(5)) : va;
    }
    DriftWalk jitter(rng.next(), 2.0 * rate);
    const float corner = 900.0f + 700.0f * rng.uniform();
    const float kb = onePolePole(std::min(double(corner), 0.45 * rate), rate);
    Rng noise(rng.next());
    const float depth = 8.0f + 17.0f * rng.uniform();
    const float vibRate = 4.5f + 1.5f * rng.uniform();
    // In semitones: up to 5 either way for a slide, up to 2 for a chop. The other subtypes make no
    // draw here.
    const float bend = slide ? -5.0f + 10.0f * rng.uniform() : chop ? -2.0f + 4.0f * rng.uniform() : 0.0f;
    const float level = breath ? 1.0f : 0.02f + 0.06f * rng.uniform();
    const float attack = chop ? 0.01f : 0.06f;
    const float release = chop ? 0.06f : 0.3f;

    const float fr = float(rate);
    SvfCoefs k[3];
    Svf f[3];
    double phi = 0.0, inc = 0.0, vib = 0.0;
    const double vibInc = double(vibRate) / rate;
    float lp = 0.0f;
    for (int n = 0; n < b.length; ++n) {
        const float t = float(n) / fr;
        // Progress of the glide, reaching 1 at 80 percent of the duration. Vowel and pitch both
        // follow it and then hold.
        const float g = std::min(t / (0.8f * duration), 1.0f);
        if (n % 32 == 0)
            for (int j = 0; j < 3; ++j) {
                const float F = scale * (kFormants[va][j] + g * (kFormants[vb][j] - kFormants[va][j]));
                k[j] = SvfCoefs::make(svfTan(F, rate), 1.0f / std::max(F / kWidth[j], 0.3f));
            }
        const float y = jitter.next();
        // Vibrato grows in over the first half second, the jitter adds up to 6 cents, and the bend
        // starts in full and vanishes as g reaches 1. A bend of 5 begins 500 cents up, at 1.33
        // times f0.
        if (n % 16 == 0) {
            const float cents =
                std::min(2.0f * t, 1.0f) * depth * tableSin(vib) + 6.0f * y + (1.0f - g) * 100.0f * bend;
            // Below 0.5, the correction zones on either side of the wrap cannot overlap. At 0
            // neither zone is entered, so the divisions by inc are not reached.
            inc = std::clamp(double(f0 * std::exp2(cents / 1200.0f)) / rate, 0.0, 0.49);
        }
        float source = 0.0f;
        if (breath) {
            phi += inc;
            if (phi >= 1.0)
                phi -= 1.0;
        } else {
            double blep = 0.0;
            // Smooths the sawtooth's jump over one sample on either side of the wrap to reduce
            // aliasing. At the jump blep is 1 just before and -1 just after, so 1 - 1 and -1 + 1
            // both meet at 0.
            if (phi < inc) {
                const double tau = phi / inc;
                blep = 2.0 * tau - tau * tau - 1.0;
            } else if (phi > 1.0 - inc) {
                const double tau = (phi - 1.0) / inc;
                blep = tau * tau + 2.0 * tau + 1.0;
            }
            const float x = float(2.0 * phi - 1.0 - blep);
            phi += inc;
            if (phi >= 1.0)
                phi -= 1.0;
            lp += (1.0f - kb) * (x - lp);
            source = lp;
        }
        vib += vibInc;
        // Breath has this noise as its whole source at level 1; the voiced subtypes mix in 0.02 to
        // 0.08.
        source += level * noise.bipolar();
        for (int j = 0; j < 3; ++j)
            f[j].tick(k[j], source);
        const float voice = f[0].bp + 0.55f * f[1].bp + 0.3f * f[2].bp;
        // The product of a rising and a falling ramp. Samples lie before duration, so the second
        // factor stays positive and reaches nearly 0 at the end.
        const float env = std::min(t / attack, 1.0f) * std::min((duration - t) / release, 1.0f);
        b.left[size_t(n)] = env * voice;
        b.right[size_t(n)] = env * voice;
    }
    // A consonant-like burst on about 60 percent of chops. The chance is drawn for chops alone,
    // because && stops at the first false operand.
    if (chop && rng.uniform() < 0.6f) {
        const float F = 2500.0f + 4500.0f * rng.uniform();
        const int L = int(rate * double(0.01f + 0.04f * rng.uniform()));
        if (L >= 1 && b.length > 0) {
            const SvfCoefs kc = SvfCoefs::make(svfTan(F, rate), 0.8333333f);
            Svf s;
            for (int n = 0; n < std::min(L, b.length); ++n) {
                s.tick(kc, noise.bipolar());
                // Falls linearly from 0.4 towards 0 over L samples and is added on top of the
                // vowel's onset.
                const float v = (1.0f - float(n) / float(L)) * s.bp * 0.4f;
                b.left[size_t(n)] += v;
                b.right[size_t(n)] += v;
            }
        }
    }
    const float size = 0.2f + 0.40000004f * rng.uniform();
    kit::reverb(b, size, 0.4f, 0.08f + 0.17f * rng.uniform());
    // A chop lasts at most 0.6 seconds, and a slide changes pitch for most of its length, so
    // neither is given loop values.
    const bool loops = !chop && !slide;
    kit::finish(b, out, note, 0.03, loops ? 0.7 : -1.0, loops ? 1.7 : -1.0);
}

} // namespace

// Symmetrical about zero, so a bias has to be put into y beforehand, as Grit does. y = 3 gives 3 *
// 36 / 108 = 1 before the scale.
float gritShape(float y)
{
    return 1.0015037f * softClip(y);
}

// The offset goes in before the clip and comes out after it, so silence stays at 0 while the
// limits become -1.2 and 0.8. With drive 10, an input of 0.1 clips to 0.8 and -0.1 gives -1.
float fuzzShape(float x, float drive)
{
    return std::clamp(drive * x + 0.2f, -1.0f, 1.0f) - 0.2f;
}

namespace kit {

// Any category other than 11, 10 and 5 is sung by vox. An unlisted subtype is also accepted, since
// the families end in a default branch or, in vox, map it to 7.
void recipeColour(int category, int subtype, Rng& rng, double rate, RecipeOut& out)
{
    switch (category) {
    case 11: atmos(subtype, rng, rate, out); break;
    case 10: textures(subtype, rng, rate, out); break;
    case 5: pedalboard(subtype, rng, rate, out); break;
    default: vox(subtype, rng, rate, out); break;
    }
}

} // namespace kit

} // namespace vtl::content
