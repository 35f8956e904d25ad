/*
 * Turns a category, subtype and seed into audio, and supplies the voices and effects for building
 * it. renderRecipe seeds one generator, clears the output and passes both to one of three builders
 * picked by category. The working buffer has a fixed life: blank sizes and zeroes it, voices fill
 * it or add to it, effects rewrite it in place, and finish fades it and moves its samples to the
 * output. Random values come from seeded generators, so the order and number of draws are part of
 * the sound.
 */
#include "factory/RecipeKit.h"

#include "factory/RecipeBlocks.h"
#include "osc/PolyBlep.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

namespace vtl::content {

namespace {

// A row's position in the table is its category number, and renderRecipe switches on those
// numbers, so rows can't be reordered on their own. subtypes must equal the count of nouns listed,
// because the unused slots of the array are null pointers.
struct Category {
    const char* name;
    int32_t samples;
    int32_t subtypes;
    const char* nouns[12];
};

// clang-format off
constexpr Category kCategories[kRecipeCategories] = {
    {"Poly Synth", 220, 10, {"Brass", "Stab", "Chord", "Strings", "Pluck", "Sweep", "Poly", "Hollow", "Keys", "Swell"}},
    {"Mono Synth", 180, 8, {"Lead", "Acid", "Sync", "Zap", "Bass Lead", "Squelch", "Whistle", "Saw Lead"}},
    {"Electric Piano", 140, 6, {"Tines", "Reed", "Tremolo Tines", "Phased Reed", "Bright Tines", "Soft Tines"}},
    {"Digital Keys", 140, 6, {"FM Keys", "Glass", "Digi Organ", "Mallet Keys", "Spectral Keys", "Chime Keys"}},
    {"Drum Machine", 200, 10, {"Kick", "Snare", "Clap", "Closed Hat", "Open Hat", "Tom", "Rim", "Cowbell", "Clave",
        "Cymbal"}},
    {"Pedalboard", 120, 10, {"Fuzz Pluck", "Chorus Keys", "Phaser Lead", "Tape Echo", "Spring Tone", "Wah Pluck",
        "Octave Fuzz", "Crushed Keys", "Flanged Pad", "Tremolo Pluck"}},
    {"Pads", 180, 8, {"Pad", "String Pad", "Choir Pad", "Glass Pad", "Warm Pad", "Sweep Pad", "Shimmer", "Drift Pad"}},
    {"Keys", 120, 7, {"Piano", "Clav", "Harpsichord", "Organ", "Toy Piano", "Celesta", "Upright"}},
    {"Bass", 170, 8, {"Sub", "Saw Bass", "FM Bass", "Reese", "Pluck Bass", "Finger Bass", "Square Bass", "Wobble"}},
    {"Bells", 120, 8, {"Bell", "Glock", "Tubular", "FM Bell", "Crystal", "Kalimba", "Gong Bell", "Chime"}},
    {"Textures", 140, 8, {"Haze", "Grit", "Crackle", "Shimmer Field", "Metal Air", "Granules", "Hiss", "Drone"}},
    {"Atmospheres", 120, 8, {"Atmos", "Swell", "Wind", "Choir", "Dusk Drone", "Space", "Tide", "Glow"}},
    {"Drums", 150, 12, {"Kick", "Snare", "Tom", "Hat", "Ride", "Crash", "Shaker", "Tambourine", "Rimshot", "Conga",
        "Woodblock", "Brush"}},
    {"808s", 80, 5, {"808", "808 Long", "808 Drive", "808 Slide", "808 Punch"}},
    {"Vox Chops", 97, 8, {"Vox Ah", "Vox Eh", "Vox Ee", "Vox Oh", "Vox Oo", "Vox Chop", "Breath Vox", "Vox Slide"}},
};
// clang-format on

bool inRange(int category)
{
    return category >= 0 && category < kRecipeCategories;
}

void resetOut(RecipeOut& out)
{
    out = RecipeOut{};
}

// An ADSR stage machine: attack, decay (toward sustain), release, done.
struct Env {
    enum State { Attack, Decay, Release, Done };
    State state = Attack;
    float value = 0.0f;
    float step = 1.0f;
    float decayFactor = 0.0f;
    float releaseFactor = 0.0f;
    float sustain = 1.0f;

    // Times are in seconds. The 4.6 makes decay and release cover about 99% of their distance in
    // the given time, since exp(-4.6) is about 0.01. The floor of one sample lets a zero attack
    // reach full level at once and keeps the divisions finite.
    Env(float attack, float decay, float sus, float release, double rate)
        : step(float(1.0 / std::max(double(attack) * rate, 1.0))),
          decayFactor(float(std::exp(-1.0 / std::max(double(decay) * rate / 4.6, 1.0)))),
          releaseFactor(float(std::exp(-1.0 / std::max(double(release) * rate / 4.6, 1.0)))),
          sustain(sus)
    {
    }

    float next(bool gateEnds)
    {
        // The gate needs to be true for one sample only. It can cut off an attack or decay, and
        // the release then falls from the value reached so far, which avoids a jump in level.
        if (gateEnds && state != Done)
            state = Release;
        switch (state) {
        case Attack:
            value += step;
            if (value >= 1.0f) {
                value = 1.0f;
                state = Decay;
            }
            break;
        case Decay: value = sustain + (value - sustain) * decayFactor; break;
        case Release:
            value *= releaseFactor;
            // A multiplied value would never quite reach zero, so the release is cut here. From
            // 1.0 that takes about 11.5 / 4.6 = 2.5 times the release time.
            if (value < 1e-5f) {
                value = 0.0f;
                state = Done;
            }
            break;
        case Done: value = 0.0f; break;
        }
        return value;
    }
};

void wrap(float& phase)
{
    // Takes off all whole cycles, so a step larger than one cycle is handled too. Negative phases
    // pass through unchanged.
    if (phase >= 1.0f)
        phase -= std::floor(phase);
}

// One oscillator of the stack in renderSubVoice. detune is in cents, base in Hz and phase and inc
// in cycles. inc stays 0 until the first control step sets it. detune and drift must remain the
// first two fields, as they are filled by position.
struct SubOsc {
    float detune = 0.0f;
    DriftWalk drift;
    float gainL = 0.0f;
    float gainR = 0.0f;
    float base = 0.0f;
    float phase = 0.0f;
    float inc = 0.0f;
};

} // namespace

const char* recipeCategoryName(int category)
{
    return inRange(category) ? kCategories[category].name : "";
}

int recipeCategorySamples(int category)
{
    return inRange(category) ? kCategories[category].samples : 0;
}

int recipeSubtypes(int category)
{
    return inRange(category) ? kCategories[category].subtypes : 1;
}

const char* recipeSubtypeNoun(int category, int subtype)
{
    if (!inRange(category))
        return "Sound";
    const Category& c = kCategories[category];
    // Clamping keeps the index on a filled slot: subtype 12 of category 0, which has 10, gives
    // slot 9, "Swell".
    return c.nouns[std::clamp(subtype, 0, c.subtypes - 1)];
}

void renderRecipe(int category, int subtype, uint64_t seed, double rate, RecipeOut& out)
{
    Rng rng(seed);
    resetOut(out);
    out.rate = rate;
    // An unknown category counts as having one subtype, so it ends up as subtype 0 of the melodic
    // builder. For a known one the remainder folds large values back: 12 of 10 becomes 2.
    const int n = recipeSubtypes(category);
    subtype %= n;
    switch (category) {
    case 5:
    case 10:
    case 11:
    case 14: kit::recipeColour(category, subtype, rng, rate, out); break;
    case 4:
    case 12:
    case 13: kit::recipePercussion(category, subtype, rng, rate, out); break;
    default: kit::recipeMelodic(category, subtype, rng, rate, out);
    }
}

namespace kit {

void makeStereo(Buf& buf)
{
    // The early return protects a right channel that already differs from the left, so effects can
    // call this freely when chained.
    if (buf.stereo)
        return;
    buf.right = buf.left;
    buf.stereo = true;
}

void blank(Buf& buf, double rate, double seconds, bool stereo)
{
    buf.rate = rate;
    buf.length = lengthFrames(rate, seconds);
    buf.stereo = stereo;
    buf.left.assign(size_t(buf.length), 0.0f);
    if (stereo)
        buf.right.assign(size_t(buf.length), 0.0f);
    else
        std::vector<float>().swap(buf.right);
}

void finish(Buf& buf, RecipeOut& out, float root, double fadeSeconds, double loopStart, double loopEnd)
{
    // The fade must run before the moves below, which take the samples out of buf. For a mono
    // buffer out.right is not touched, so it relies on the caller having cleared out.
    eachChannel(buf, [&](std::vector<float>& ch) { fadeTail(ch, buf.rate, fadeSeconds); });
    out.rate = buf.rate;
    out.stereo = buf.stereo;
    out.left = std::move(buf.left);
    if (buf.stereo)
        out.right = std::move(buf.right);
    out.rootNote = root;
    out.loopStart = loopStart;
    out.loopEnd = loopEnd;
}

// Renders a complete subtractive voice, replacing whatever buf held. Oscillators, sub and noise
// are summed, filtered and scaled by the amplitude envelope. Pitch is refreshed every 16 samples
// and the filter every 8; both happen at sample 0, so no increment or coefficient is used before
// it is set.
void renderSubVoice(const SubVoice& v, Buf& buf, uint64_t seed, double rate)
{
    blank(buf, rate, double(v.length), v.width > 0.0f);
    const int frames = buf.length;

    Rng rng(seed);
    static const std::vector<float> single{0.0f};
    const std::vector<float>& intervals = v.intervals.empty() ? single : v.intervals;
    const int N = int(intervals.size());
    // Limits the stack to 12 oscillators by cutting unison, not notes: 5 intervals with unison 4
    // give 12 / 5 = 2 each, 10 in all. More than 12 intervals still get one oscillator each.
    const int U = std::max(std::min(12 / N, int(v.unison)), 1);
    std::vector<SubOsc> oscs;
    oscs.reserve(size_t(N * U));
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < U; ++j) {
            // Spreads the unison copies evenly from -1 to 1, so three copies sit at -1, 0 and 1. A
            // single copy sits at 0, which also avoids dividing by zero.
            const float p = U > 1 ? 2.0f * float(j) / float(U - 1) - 1.0f : 0.0f;
            const float detune = p * v.detune + (2.0f * rng.uniform() - 1.0f) * 0.5f;
            const double period = rate / double(std::max(rng.uniform() + 0.4f, 0.05f));
            // Copies are fewer than 16 per note, so 16 * i + j differs for each oscillator and
            // gives each one its own drift seed.
            SubOsc o{detune, DriftWalk(31 * seed + 16 * uint64_t(i) + uint64_t(j), period)};
            const float q = p * v.width;
            // Constant-power panning: the squares of both gains add up to 1, and the centre gets
            // 0.7071 on each side. width must not exceed 1, or a square root gets a negative
            // argument.
            o.gainL = std::sqrt((1.0f - q) / 2.0f);
            o.gainR = std::sqrt((1.0f + q) / 2.0f);
            o.base = 440.0f * std::exp2((v.note + intervals[size_t(i)] - 69.0f) / 12.0f);
            o.phase = rng.uniform();
            oscs.push_back(o);
        }
    // Holds the level roughly steady as uncorrelated oscillators are added: 4 of them are scaled
    // by 0.5.
    const float g = 1.0f / std::sqrt(float(N * U));
    float lfoPhase = rng.uniform();
    float pwmPhase = rng.uniform();
    // Noise has its own generator, so its per-sample draws can't shift the draws made for the
    // oscillators.
    Rng noiseRng(seed + 99);
    // 81 is 69 + 12, which puts the sub one octave below the note: note 69 gives 220 Hz.
    const float subBase = 440.0f * std::exp2((v.note - 81.0f) / 12.0f);
    float subPhase = 0.25f;
    float subInc = std::clamp(float(subBase / rate), 0.0f, 0.49f);
    float vibPhase = 0.0f;

    Env fenv(v.filterAttack, v.filterDecay, v.filterSustain, v.filterRelease, rate);
    Env aenv(v.attack, v.decay, v.sustain, v.release, rate);
    // Key tracking pivots on note 60. With keyTrack 1, note 72 doubles the cutoff; with 0 the
    // factor is 1 for any note.
    const float k = std::exp2((v.note - 60.0f) / 12.0f * v.keyTrack);
    const double gateAt = rate * double(v.gate);
    // Range checks come before the cast, since converting an out-of-range double to int is
    // undefined. Negative or NaN gates release at sample 0, and a gate at or beyond the end never
    // triggers a release.
    const int G = gateAt >= 0.0 ? (gateAt < 2147483647.0 ? int(gateAt) : 2147483647) : 0;
    const float c = 1.0f / std::max(v.resonance, 0.3f);
    const float fr = float(rate);
    // The tiny floor avoids 0 / 0 at sample 0 when pitchTime is zero. The drop then lasts for just
    // the first 16-sample control block.
    const double dropSamples = std::max(rate * double(v.pitchTime), 1e-9);
    const float vibRamp = 0.4f * fr;
    SvfCoefs k1, k2;
    Svf fl, fr1, fl2, fr2;
    float w = 0.0f;
    float width = v.pulseWidth;

    for (int n = 0; n < frames; ++n) {
        const bool gateEnds = n == G;
        const float fe = fenv.next(gateEnds);
        const float ae = aenv.next(gateEnds);
        const bool control = n % 16 == 0;
        if (control) {
            // w is the shared pitch offset in cents, with pitchDrop given in semitones. It has to
            // be set before the oscillator loop, which reads it on the same control sample.
            // Vibrato fades in over the first 0.4 seconds.
            w = v.pitchDrop != 0.0f ? v.pitchDrop * 100.0f * float(std::exp(-double(n) / dropSamples)) : 0.0f;
            if (v.vibratoDepth != 0.0f)
                w += v.vibratoDepth * tableSin(vibPhase) * std::min(float(n) / vibRamp, 1.0f);
        }
        pwmPhase += v.pwmRate / fr;
        wrap(pwmPhase);
        if (v.pulse != 0.0f)
            width = std::clamp(v.pulseWidth + v.pwmDepth * tableSin(pwmPhase), 0.05f, 0.95f);

        float sumL = 0.0f, sumR = 0.0f;
        for (SubOsc& o : oscs) {
            // The walk advances by one step per call and its period is in samples, so it is called
            // on every sample even though the value is used only on control samples.
            const float drift = o.drift.next();
            if (control)
                o.inc = std::clamp(o.base * std::exp2((w + o.detune + drift * v.drift) / 1200.0f) / fr, 0.0f, 0.49f);
            const float ph = o.phase;
            const float d = o.inc;
            float x = 0.0f;
            if (v.saw != 0.0f)
                x += v.saw * (2.0f * ph - 1.0f - osc::polyBlep(ph, d));
            if (v.pulse != 0.0f) {
                // Phase measured from the falling edge: it wraps to 0 when ph reaches width. The
                // pulse jumps up at phase 0 and down at width, so one correction is added and the
                // other subtracted.
                float ph2 = ph + 1.0f - width;
                if (ph2 >= 1.0f)
                    ph2 -= 1.0f;
                x += v.pulse * ((ph < width ? 1.0f : -1.0f) + osc::polyBlep(ph, d) - osc::polyBlep(ph2, d));
            }
            if (v.triangle != 0.0f)
                x += v.triangle * (4.0f * std::abs(ph - 0.5f) - 1.0f);
            if (v.sine != 0.0f)
                x += v.sine * tableSin(ph);
            o.phase += o.inc;
            if (o.phase >= 1.0f)
                o.phase -= 1.0f;
            sumL += x * o.gainL;
            sumR += x * o.gainR;
        }
        sumL *= g;
        sumR *= g;
        // Sub and noise join after the stack has been scaled, so their level doesn't depend on the
        // number of oscillators. The sub follows pitch drop and vibrato but not detune or drift.
        if (v.sub > 0.0f) {
            if (control)
                subInc = std::clamp(subBase * std::exp2(w / 1200.0f) / fr, 0.0f, 0.49f);
            const float s = v.sub * tableSin(subPhase) * 0.7071f;
            sumL += s;
            sumR += s;
            subPhase += subInc;
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
        }
        if (v.noise > 0.0f) {
            const float s = v.noise * (2.0f * noiseRng.uniform() - 1.0f) * 0.7071f;
            sumL += s;
            sumR += s;
        }
        if (n % 8 == 0) {
            const float lfo = v.filterLfoDepth != 0.0f ? v.filterLfoDepth * tableSin(lfoPhase) : 0.0f;
            // Envelope and LFO act in octaves: an envelope at 0.5 with filterEnv 2 raises the
            // cutoff by one octave.
            const float fc = k * v.cutoff * std::exp2(lfo + fe * v.filterEnv);
            const float h = svfTan(fc, rate);
            k1 = SvfCoefs::make(h, c);
            k2 = SvfCoefs::make(h, 1.0f / 0.55f);
        }
        // Captures the coefficients by reference, so it picks up each refresh. Only mode 1 uses
        // s2, as a second low-pass in series. Each channel needs its own pair of states.
        auto filter = [&](Svf& s1, Svf& s2, float x) {
            s1.tick(k1, x);
            switch (v.filterMode) {
            case 1: s2.tick(k2, s1.lp); return s2.lp;
            case 2: return s1.bp;
            case 3: return s1.hp(k1, x);
            default: return s1.lp;
            }
        };
        buf.left[size_t(n)] = ae * filter(fl, fl2, sumL);
        if (buf.stereo)
            buf.right[size_t(n)] = ae * filter(fr1, fr2, sumR);
        vibPhase += v.vibratoRate / fr;
        wrap(vibPhase);
        lfoPhase += v.filterLfoRate / fr;
        wrap(lfoPhase);
    }
}

// Mixes in one modulated delay per channel, with the right sweep a quarter cycle ahead to widen
// the image. depth is in milliseconds above a 6 ms base: 4 at a rate of 48000 sweeps from 288 to
// 480 samples. The line holds about 30 ms, which bounds depth.
void chorus(Buf& buf, float rate, float depth, float mix, uint64_t seed)
{
    makeStereo(buf);
    const int S = int(0.03 * buf.rate) + 4;
    std::vector<float> lineL(size_t(S), 0.0f), lineR(size_t(S), 0.0f);
    const float dry = 1.0f - 0.5f * mix;
    Rng rng(seed);
    float phase = rng.uniform();
    const float inc = float(double(rate) / buf.rate);
    int w = 0;
    for (int n = 0; n < buf.length; ++n) {
        float& l = buf.left[size_t(n)];
        float& r = buf.right[size_t(n)];
        // Stores the input before l and r are overwritten with the mix, so the delayed sound is
        // never fed back.
        lineL[size_t(w)] = l;
        lineR[size_t(w)] = r;
        const float lfoL = tableSin(phase);
        const float lfoR = tableSin(phase + 0.25f);
        const double delayL = buf.rate * double(depth * 0.001f * (0.5f + 0.5f * lfoL) + 0.006f);
        const double delayR = buf.rate * double(depth * 0.001f * (0.5f + 0.5f * lfoR) + 0.006f);
        l = l * dry + mix * readDelay(lineL, w, delayL);
        r = r * dry + mix * readDelay(lineR, w, delayR);
        if (++w == S)
            w = 0;
        phase += inc;
        wrap(phase);
    }
}

void tape(Buf& buf, float wow, float age, float hiss, uint64_t seed)
{
    const double rate = buf.rate;
    const int D = int(0.02 * rate) + 4;
    const double fc = std::max(std::min(9000.0 - 4000.0 * double(age), 0.45 * rate), 10.0);
    const float a = float(std::exp(-2.0 * std::numbers::pi * fc / rate));
    const float drive = 1.0f + 2.0f * age;
    // Each channel starts from a copy of this walk, so both wander in pitch together and stay
    // aligned. The hiss generator is shared instead, which gives the channels different noise.
    const DriftWalk drift0(seed + 1, rate / 0.7);
    Rng hissRng(seed);
    const float flutterInc = float(6.5 / rate);
    std::vector<float> line(static_cast<size_t>(D));

    auto run = [&](std::vector<float>& ch) {
        std::fill(line.begin(), line.end(), 0.0f);
        DriftWalk drift = drift0;
        float psi = 0.0f, state = 0.0f;
        int w = 0;
        for (int n = 0; n < buf.length; ++n) {
            line[size_t(w)] = ch[size_t(n)];
            const float flutter = tableSin(psi);
            psi += flutterInc;
            wrap(psi);
            const float value = drift.next();
            const float delay = wow * 0.0004f * flutter + wow * 0.003f * value + 0.004f;
            const float y = drive * readDelay(line, w, double(delay) * rate);
            // Saturation comes before the one-pole low-pass, which then softens the added
            // harmonics. An age of 0.5 drives by 2, divides by 1.5 and sets the cutoff to 7000 Hz.
            state += (1.0f - a) * (softClip(y) / (1.0f + age) - state);
            ch[size_t(n)] = state + hiss * 0.02f * (2.0f * hissRng.uniform() - 1.0f);
            if (++w == D)
                w = 0;
        }
    };
    run(buf.left);
    if (buf.stereo)
        run(buf.right);
}

// Feeds four damped combs in parallel into two all-passes in series, separately for each channel.
// Table lengths are in units of 0.01 ms and differ by channel, so a mono source comes out wide. A
// size of 0.5 at a rate of 48000 makes the first left comb 1425 samples with feedback 0.835.
void reverb(Buf& buf, float size, float damp, float mix)
{
    static constexpr int kComb[2][4] = {{2970, 3371, 3797, 4111}, {3019, 3407, 3889, 4177}};
    static constexpr int kAp[2][2] = {{500, 173}, {531, 191}};
    makeStereo(buf);
    const float f = 0.7f + 0.27f * size;
    const float dry = 1.0f - 0.4f * mix;
    const double z = double(0.8f * size + 0.6f);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<float>& x = ch == 0 ? buf.left : buf.right;
        std::vector<float> comb[4], ap[2];
        int ci[4] = {}, ai[2] = {};
        float lp[4] = {};
        for (int k = 0; k < 4; ++k)
            comb[k].assign(size_t(std::max(int(z * buf.rate * kComb[ch][k] * 0.00001), 8)), 0.0f);
        for (int k = 0; k < 2; ++k)
            ap[k].assign(size_t(std::max(int(buf.rate * kAp[ch][k] * 0.00001), 4)), 0.0f);
        for (int n = 0; n < buf.length; ++n) {
            const float in = x[size_t(n)];
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) {
                std::vector<float>& line = comb[k];
                const float y = line[size_t(ci[k])];
                lp[k] = damp * lp[k] + (1.0f - damp) * y;
                // The low-pass sits inside the feedback path, so a larger damp makes high
                // frequencies die away sooner on each pass. The 0.25 shares the input among four
                // combs.
                line[size_t(ci[k])] = 0.25f * in + f * lp[k];
                if (++ci[k] == int(line.size()))
                    ci[k] = 0;
                s += y;
            }
            for (int k = 0; k < 2; ++k) {
                std::vector<float>& line = ap[k];
                const float v = line[size_t(ai[k])];
                const float u = s + 0.5f * v;
                line[size_t(ai[k])] = u;
                s = v - 0.5f * u;
                if (++ai[k] == int(line.size()))
                    ai[k] = 0;
            }
            x[size_t(n)] = mix * s + dry * in;
        }
    }
}

void echo(Buf& buf, float time, float feedback, float mix, bool pingPong, float tone)
{
    makeStereo(buf);
    const double want = buf.rate * double(time);
    // Clamps before the cast and keeps at least one slot, so zero, negative or NaN times become a
    // one-sample delay.
    const int L = want >= 1.0 ? (want < 1e9 ? int(want) : 1000000000) : 1;
    std::vector<float> lineL(size_t(L), 0.0f), lineR(size_t(L), 0.0f);
    float sl = 0.0f, sr = 0.0f;
    int idx = 0;
    for (int n = 0; n < buf.length; ++n) {
        float& l = buf.left[size_t(n)];
        float& r = buf.right[size_t(n)];
        // Reading a slot before writing it makes the delay exactly L samples. The unfiltered a and
        // b go to the output, while the smoothed sl and sr feed the next repeat, so tone darkens
        // the echoes step by step.
        const float a = lineL[size_t(idx)];
        const float b = lineR[size_t(idx)];
        sl += tone * (a - sl);
        sr += tone * (b - sr);
        if (pingPong) {
            // Both inputs enter on the left line, and each line feeds the other: the first repeat
            // is on the left after L samples, the next on the right after 2 * L.
            lineL[size_t(idx)] = (l + r) * 0.5f + feedback * sr;
            lineR[size_t(idx)] = feedback * sl;
        } else {
            lineL[size_t(idx)] = l + feedback * sl;
            lineR[size_t(idx)] = r + feedback * sr;
        }
        l += mix * a;
        r += mix * b;
        if (++idx == L)
            idx = 0;
    }
}

void phaser(Buf& buf, float rate, float depth, float feedback)
{
    makeStereo(buf);
    const float e = depth * 3.5f;
    const float sr = float(buf.rate);
    const float limit = 0.4f * sr;
    const float inc = rate / sr;
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<float>& x = ch == 0 ? buf.left : buf.right;
        float phase = ch == 0 ? 0.0f : 0.25f;
        float prev = 0.0f;
        float s[6] = {};
        for (int n = 0; n < buf.length; ++n) {
            // Sweeps upward from 300 Hz in octaves; depth 1 reaches about 3394 Hz. The cap at 0.4
            // of the rate keeps tan well away from its pole at half the rate.
            const float freq = std::min(300.0f * std::exp2(e * (0.5f + 0.5f * tableSin(phase))), limit);
            const float t = std::tan(3.14159265f * freq / sr);
            const float c = (t - 1.0f) / (t + 1.0f);
            float in = x[size_t(n)] + feedback * prev;
            // Six first-order all-passes share one coefficient and change phase but not level.
            // Averaging the result with the input below is what cuts the notches.
            for (float& st : s) {
                const float y = c * in + st;
                st = in - c * y;
                in = y;
            }
            prev = in;
            x[size_t(n)] = (x[size_t(n)] + in) * 0.5f;
            phase += inc;
            wrap(phase);
        }
    }
}

void formants(Buf& buf, const float* F, float width)
{
    SvfCoefs k[3];
    // width is a bandwidth in Hz, so a 700 Hz band with width 100 has a Q of 7. F must point to at
    // least three values.
    for (int i = 0; i < 3; ++i)
        k[i] = SvfCoefs::make(svfTan(F[i], buf.rate), 1.0f / std::max(F[i] / width, 0.3f));
    eachChannel(buf, [&](std::vector<float>& ch) {
        Svf s[3];
        for (float& x : ch) {
            for (int i = 0; i < 3; ++i)
                s[i].tick(k[i], x);
            x = s[0].bp + 0.6f * s[1].bp + 0.3f * s[2].bp;
        }
    });
}

void autoWah(Buf& buf, float sensitivity, float damping)
{
    eachChannel(buf, [&](std::vector<float>& ch) {
        float e = 0.0f;
        SvfCoefs k;
        Svf f;
        for (size_t n = 0; n < ch.size(); ++n) {
            // The peak follower jumps up at once and halves in about 1386 samples, 29 ms at a rate
            // of 48000. It moves the band between 350 and 2850 Hz.
            e = std::max(0.9995f * e, std::abs(ch[n]));
            if (n % 16 == 0)
                k = SvfCoefs::make(svfTan(350.0f + 2500.0f * std::min(sensitivity * e, 1.0f), buf.rate), damping);
            f.tick(k, ch[n]);
            ch[n] = 1.5f * f.bp;
        }
    });
}

// Adds a two-operator FM note to buf, so calls can be layered. E is the part of the index above
// its sustain level, and it alone decays. The modulator feeds back its own previous sample through
// prev.
void renderFm(Buf& buf, float freq, const Fm2& fm, float amp, float pan)
{
    const double r = buf.rate;
    const float u = float(std::exp(-1.0 / (double(fm.indexDecay) * r)));
    const float v = float(std::exp(-1.0 / (double(fm.decay) * r)));
    const float step = float(1.0 / std::max(double(fm.attack) * r, 1.0));
    const float gl = std::sqrt((1.0f - pan) / 2.0f);
    const float gr = std::sqrt((1.0f + pan) / 2.0f);
    const double carInc = double(freq) / r;
    const double modInc = double(freq * fm.ratio) / r;
    float E = fm.index - fm.indexSustain;
    float a = amp, ramp = 0.0f, prev = 0.0f;
    double cph = 0.0, mph = 0.0;
    for (int n = 0; n < buf.length; ++n) {
        const float mod = tableSin(float(mph) + 0.159f * prev * fm.feedback);
        const float car = tableSin(float(cph) + 0.159f * (E + fm.indexSustain) * mod);
        const float out = ramp * a * car;
        buf.left[size_t(n)] += out * gl;
        if (buf.stereo)
            buf.right[size_t(n)] += out * gr;
        prev = mod;
        cph += carInc;
        // The phases are cast to float for the table lookup, so they are wrapped to keep precision
        // over long notes.
        cph -= std::floor(cph);
        mph += modInc;
        mph -= std::floor(mph);
        a *= v;
        E *= u;
        ramp = std::min(ramp + step, 1.0f);
    }
}

// Adds decaying sines to buf, each made by rotating a unit vector by a fixed angle per sample,
// which needs no sine call in the loop.
void additive(Buf& buf, const std::vector<Partial>& partials, Rng& rng)
{
    struct Rotor {
        float re, im, c, s, amp, decay, ramp, rampStep, gl, gr;
    };
    std::vector<Rotor> rotors;
    rotors.reserve(partials.size());
    const double rate = buf.rate;
    for (const Partial& p : partials) {
        // The negated test also drops NaN values. A skipped partial takes no phase draw, so the
        // later draws depend on which partials fit the sample rate.
        if (!(p.freq > 0.0f && double(p.freq) < 0.45 * rate && p.amp > 0.0f))
            continue;
        const double theta = 2.0 * std::numbers::pi * double(rng.uniform());
        const double omega = 2.0 * std::numbers::pi * double(p.freq) / rate;
        rotors.push_back({float(std::cos(theta)), float(std::sin(theta)), float(std::cos(omega)),
                          float(std::sin(omega)), p.amp,
                          float(std::exp(-1.0 / std::max(double(p.decay) * rate, 0.001))), 0.0f,
                          float(1.0 / std::max(double(p.attack) * rate, 1.0)), std::sqrt((1.0f - p.pan) / 2.0f),
                          std::sqrt((1.0f + p.pan) / 2.0f)});
    }
    if (rotors.empty())
        return;
    for (int n = 0; n < buf.length; ++n) {
        float sl = 0.0f, sr = 0.0f;
        for (Rotor& o : rotors) {
            // Both new coordinates must be computed from the old pair, so neither is stored until
            // the two are ready.
            const float re = o.re * o.c - o.im * o.s;
            const float im = o.im * o.c + o.re * o.s;
            o.re = re;
            o.im = im;
            o.ramp = std::min(o.ramp + o.rampStep, 1.0f);
            const float x = im * o.amp * o.ramp;
            sl += x * o.gl;
            sr += x * o.gr;
            o.amp *= o.decay;
        }
        buf.left[size_t(n)] += sl;
        if (buf.stereo)
            buf.right[size_t(n)] += sr;
        // Rounding slowly changes the vector's length, and with it the volume, so it is scaled
        // back to 1 every 1024 samples.
        if (n % 1024 == 1023)
            for (Rotor& o : rotors) {
                const float m = 1.0f / std::sqrt(o.re * o.re + o.im * o.im);
                o.re *= m;
                o.im *= m;
            }
    }
}

// Appends one partial per ratio and keeps those already in the list. Level and decay fall with
// position in ratios, not with pitch: at index 2 with rolloff 1 the level is 0.3 / 3 = 0.1 and the
// decay is divided by 1.6.
void addBellPartials(std::vector<Partial>& partials, float f0, Rng& rng, const std::vector<float>& ratios, float decay,
                     float rolloff)
{
    for (size_t i = 0; i < ratios.size(); ++i) {
        const float rho = ratios[i];
        Partial p;
        p.freq = rho * f0;
        // A ratio of exactly 1 stays in tune and skips the draw; the others are shifted by up to
        // 0.3%.
        if (rho != 1.0f)
            p.freq *= rangeDraw(rng, 0.997f, 1.003f);
        p.amp = 0.3f / std::pow(float(i + 1), rolloff);
        p.decay = decay * rangeDraw(rng, 0.7f, 1.2f) / (1.0f + 0.3f * float(i));
        p.pan = rng.uniform() - 0.5f;
        p.attack = 0.0008f;
        partials.push_back(p);
    }
}

} // namespace kit

} // namespace vtl::content
