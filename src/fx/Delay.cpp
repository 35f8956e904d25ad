/*
 * Runs a stereo echo of four types and eight characters. Once per chunk control() turns the
 * smoothed knobs into ramp targets, filter coefficients and modulation steps. run() then reads
 * both delay lines, colours what it read, adds that times the feedback to the input and writes the
 * sum back, so a repeat passes the colour stage again on each trip. runSteady() handles a plain
 * digital chunk in whole passes; otherwise the per-sample loop does the work on the same states.
 * prepareFx() has to size the lines before audio runs, and resetFx() returns them to silence.
 */
#include "fx/Delay.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"
#include "fx/SyncNotes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace vtl::fx {

// Rounds the length up to a power of two, so that an index wraps with `& mask`. A request for
// 386884 samples gives 524288 and a mask of 524287.
void DelayLine::allocate(int minLength)
{
    const auto length = std::bit_ceil(uint32_t(std::max(minLength, 8)));
    // Short of memory, a line of 8 keeps the effect running, mistimed.
    if (!buffer.allocate(length))
        (void)buffer.allocate(8);
    // Taken from the size really obtained, so the mask also fits the fallback line.
    mask = int(buffer.size()) - 1;
    writePos = 0;
}

void DelayLine::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

using b::knob;

namespace delay {

// These values index kTypeDrive and follow the order of the type names in DelayDesc, so a change
// has to be made in all three places.
enum Type { kDigital = 0, kTape = 1, kBbd = 2, kDiffuse = 3 };

// One colour per character (menu 1).
struct Character {
    float drive;      // added drive
    float tilt;       // tone tilt offset
    float hiCutScale; // scales the Hi Cut frequency
    float crushBits;  // 0: no crusher
    float holdRate;   // sample-and-hold rate in Hz; 0: off
    float widthAdd;
    float hiss;
    float wow; // drift amount
};

// Indexed by the Character menu: the rows have to stay in the order of the names in DelayDesc.
constexpr Character kCharacter[8] = {
    {0.0f, 0.0f, 1.0f, 0, 0, 0.0f, 0.0f, 0.0f},      // Clean
    {0.3f, -0.25f, 0.7f, 0, 0, 0.0f, 0.0f, 0.1f},    // Warm
    {0.5f, -0.3f, 0.5f, 0, 0, 0.0f, 0.3f, 0.3f},     // Vintage
    {0.1f, 0.1f, 1.1f, 0, 0, 0.2f, 0.0f, 0.0f},      // Modern
    {0.4f, -0.1f, 0.4f, 8, 12000, 0.0f, 0.2f, 0.2f}, // Lo-Fi
    {0.05f, 0.4f, 1.4f, 0, 0, 0.0f, 0.0f, 0.0f},     // Bright
    {0.1f, -0.5f, 0.35f, 0, 0, 0.0f, 0.0f, 0.0f},    // Dark
    {0.05f, 0.0f, 1.0f, 0, 0, 1.0f, 0.0f, 0.0f},     // Wide
};

// Drive factor per type.
constexpr float kTypeDrive[4] = {0.3f, 1.0f, 1.0f, 0.5f};

// The delay in use for one channel: glides (tape, bucket brigade) or
// crossfades between whole positions (digital).
struct TimeReader {
    // The read position reached by the glide, in samples. The digital branch copies toDelay into
    // it, so a switch to tape or bucket brigade glides on from there.
    float position = 0.0f;
    float fromDelay = 0.0f;
    float toDelay = 0.0f;
    // 1 means that no crossfade is running; a new one counts up from 0.
    float fade = 1.0f;
    float fadeStep = 1.0f / 1440.0f;
    // While false, the next read starts right at its target instead of gliding or fading there
    // from an old value.
    bool primed = false;

    // `offset` carries modulation and drift. It is added only at the moment of reading, so a
    // wobble cannot start a crossfade or disturb the glide.
    float read(const DelayLine& line, float target, float offset, bool glide, float glideCoef) noexcept
    {
        // The cubic uses the samples p to p + 3 back, so mask - 3 is the last position that stays
        // within the line. The lower limit of 1 keeps it off the slot at the write position, which
        // has not yet received the current sample.
        const float top = float(line.mask - 3);
        auto at = [&](float p) { return line.cubic(std::clamp(std::max(p, 1.0f), 1.0f, top)); };
        if (!primed) {
            position = fromDelay = toDelay = target;
            fade = 1.0f;
            primed = true;
        }
        if (glide) {
            // The step is held to half a sample per sample, so while the delay moves the line
            // plays between 0.5 and 1.5 times its speed. At 48 kHz the limit applies while the
            // target is more than about 2880 samples away; after that the approach is exponential.
            position += std::clamp(glideCoef * (target - position), -0.5f, 0.5f);
            return at(position + offset);
        }
        // A new target is taken up only when no fade is running, so a moving knob gives one whole
        // fade after another. Changes of up to half a sample are ignored.
        if (fade >= 1.0f && std::abs(target - toDelay) > 0.5f) {
            fromDelay = toDelay;
            toDelay = target;
            fade = 0.0f;
        }
        position = toDelay;
        if (fade < 1.0f) {
            fade = std::min(fade + fadeStep, 1.0f);
            // Smoothstep: fade 0.25 gives r = 0.156 and 0.5 gives 0.5, with zero slope at both
            // ends. The two weights add up to 1.
            const float r = fade * fade * (3.0f - 2.0f * fade);
            return (1.0f - r) * at(fromDelay + offset) + r * at(toDelay + offset);
        }
        return at(toDelay + offset);
    }
};

using Section = b::BiquadF;

// The colour stage's memory of one channel.
struct Colour {
    Section hiCut, lowCut;
    float tiltState = 0.0f;
    float hissEnv = 0.0f;
    // Used only by colour(); the lane path never runs with the sample-and-hold on, so ColourLanes
    // leaves this out.
    float holdValue = 0.0f;
    float dcIn = 0.0f;
    float dcOut = 0.0f;
};

// The bucket-brigade compander and clock filter of one channel.
struct Brigade {
    // Follows the compressed signal on its way into the line. readEnv follows the signal coming
    // out, which lets the read side undo the gain of the write side.
    float writeEnv = 0.0f;
    float readEnv = 0.0f;
    float lp1 = 0.0f;
    float lp2 = 0.0f;
};

// The colour stage's memory of both channels in lanes 0 and 1.
struct ColourLanes {
    Lanes hiS1, hiS2, lowS1, lowS2, tilt, hiss, dcIn, dcOut;

    // Only the states move into lanes; the coefficients stay in `col`. Lanes 2 and 3 start at 0
    // and are dropped by store().
    explicit ColourLanes(const Colour (&c)[2]) noexcept
        : hiS1{c[0].hiCut.s1, c[1].hiCut.s1},
          hiS2{c[0].hiCut.s2, c[1].hiCut.s2},
          lowS1{c[0].lowCut.s1, c[1].lowCut.s1},
          lowS2{c[0].lowCut.s2, c[1].lowCut.s2},
          tilt{c[0].tiltState, c[1].tiltState},
          hiss{c[0].hissEnv, c[1].hissEnv},
          dcIn{c[0].dcIn, c[1].dcIn},
          dcOut{c[0].dcOut, c[1].dcOut}
    {
    }
    // Has to run after the last colourBoth() of a block, or the next block would start from old
    // states.
    void store(Colour (&c)[2]) const noexcept
    {
        for (int ch = 0; ch < 2; ++ch) {
            c[ch].hiCut.s1 = hiS1[ch];
            c[ch].hiCut.s2 = hiS2[ch];
            c[ch].lowCut.s1 = lowS1[ch];
            c[ch].lowCut.s2 = lowS2[ch];
            c[ch].tiltState = tilt[ch];
            c[ch].hissEnv = hiss[ch];
            c[ch].dcIn = dcIn[ch];
            c[ch].dcOut = dcOut[ch];
        }
    }
};

class Delay final : public FxBase {
public:
    // The first call builds the description and allocates its strings, so that work is done before
    // control() needs it.
    Delay() { (void)DelayDesc(); }

    Kind kind() const override { return Kind::Delay; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    float memorySeconds(const Params&) const override
    {
        // The ramps hold samples, hence the division. The added 0.05 s is more than modulation and
        // drift can reach together, about 2.7 ms.
        return std::max(timeL.value, timeR.value) / sampleRate + 0.05f;
    }

private:
    void control(const Params& params, const HostTime& time);
    float colour(int channel, float x, int type) noexcept;
    // colour() of both channels in lanes 0 and 1, without the crusher and
    // the sample-and-hold; the states in `lanes` (see ColourLanes).
    [[gnu::always_inline]] Lanes colourBoth(Lanes x, int type, struct ColourLanes& lanes) noexcept;
    bool runSteady(const Params& params, float* left, float* right, int n) noexcept;
    // The knob's plain value, worked out again only when its smoothed value moves.
    float plain(int knob) noexcept
    {
        const KnobDesc& d = DelayDesc().knobs[size_t(knob)];
        return plainOf[size_t(knob)].get(smoother.smoothed[size_t(knob)], [&d](float v) { return d.toPlain(v); });
    }

    KnobSmoother smoother;
    std::array<Memo<float>, kNumKnobs> plainOf;
    DelayLine lineL, lineR;
    DelayLine diffuseL[4], diffuseR[4];
    TimeReader readerL, readerR;
    float glideCoef = 0.0f;
    Ramp dryGain, wetGain, feedback, width, timeL, timeR;
    int type = kDigital;

    // colour() works on these directly. The lane paths copy the states out and write them back
    // before run() returns.
    Colour col[2];
    bool hiCutOn = false, lowCutOn = false;
    float tiltCoef = 0.0f;
    float hissAttack = 0.0f, hissRelease = 0.0f;
    float dcCoef = 0.0f;
    float drive = 0.0f, lowGain = 1.0f, highGain = 1.0f;
    // The drive curve of the current drive: bias, input gain, its output at
    // rest and the slope there (unity gain at rest).
    float driveBias = 0.0f, driveGain = 1.0f, driveRest = 0.0f, driveNorm = 1.0f;
    float crushBits = 0.0f, holdRate = 0.0f, hissLevel = 0.0f;
    // One phase for both channels, so that they hold at the same instants: colour() advances it on
    // channel 0 and wraps it on channel 1.
    double holdPhase = 0.0;
    Rng hissRng;

    Brigade bbd[2];
    float envAttack = 0.0f, envRelease = 0.0f;
    float bbdCoef = 0.0f;
    // The control path's costly pure functions, by their arguments.
    Memo<float> feedbackOf, bbdCoefOf;
    Memo<std::pair<float, float>> mixOf;

    double lfoPhase = 0.0, lfoStep = 0.0;
    double wobblePhase = 0.0, wobbleStep = 0.0;
    float modDepth = 0.0f, driftDepth = 0.0f;
    Rng driftRng;
    // The random part of the drift moves from driftPrev to driftNext while driftPhase runs from 0
    // to 1.
    float driftPrev = 0.0f, driftNext = 0.0f;
    double driftPhase = 0.0;
    // The modulation and wobble phases one sample on, each wrapped below 1.
    void stepPhases() noexcept
    {
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        wobblePhase += wobbleStep;
        if (wobblePhase >= 1.0)
            wobblePhase -= 1.0;
    }

    float diffuseGain = 0.62f;
    float diffuseTimes[4] = {};
};

void Delay::prepareFx()
{
    (void)DelayDesc();
    // The decay of a 20 ms time constant over 32 samples: at 48 kHz exp(-32 / 960), about 0.967.
    // It has to match the number of samples between two ticks.
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.020000001f));
    smoother.primed = false;
    // The longest time is 8 s; the further 60 ms leave room for modulation, drift and the cubic's
    // neighbours.
    lineL.allocate(int(sampleRate * 8.06f) + 4);
    lineR.allocate(int(sampleRate * 8.06f) + 4);
    for (int j = 0; j < 4; ++j) {
        diffuseL[j].allocate(int(sampleRate * 0.03f) + 4);
        diffuseR[j].allocate(int(sampleRate * 0.03f) + 4);
    }
    // A digital crossfade takes 30 ms, 1440 samples at 48 kHz; the glide has a time constant of
    // 120 ms.
    readerL.fadeStep = readerR.fadeStep = 1.0f / (sampleRate * 0.03f);
    glideCoef = 1.0f - std::exp(-1.0f / (sampleRate * 0.12f));
    // The tilt splits the signal with a one-pole low-pass at 800 Hz, or just under half the sample
    // rate if that is lower.
    tiltCoef = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sampleRate, 800.0f) / sampleRate);
    envAttack = timeCoef(sampleRate, 0.005f);
    envRelease = timeCoef(sampleRate, 0.06f);
    hissAttack = timeCoef(sampleRate, 0.002f);
    hissRelease = timeCoef(sampleRate, 0.08f);
    // 62.83 is 2 pi times 10, so the DC blocker's corner lies near 10 Hz; at 48 kHz the
    // coefficient is about 0.9987.
    dcCoef = 1.0f - 62.831856f / sampleRate;
    // This memo is keyed by the delay time alone, but its function also uses the sample rate.
    // Without this, a value worked out for the old rate would live on.
    bbdCoefOf.forget();
}

void Delay::resetFx()
{
    smoother.primed = false;
    lineL.clear();
    lineR.clear();
    for (int j = 0; j < 4; ++j) {
        diffuseL[j].clear();
        diffuseR[j].clear();
    }
    // The old positions may stay: the next read overwrites them because `primed` is false, and
    // runSteady() declines until that read has happened.
    for (TimeReader* r : {&readerL, &readerR}) {
        r->primed = false;
        r->fade = 1.0f;
    }
    for (Colour& c : col) {
        c.hiCut.s1 = c.hiCut.s2 = c.lowCut.s1 = c.lowCut.s2 = 0.0f;
        c.tiltState = c.hissEnv = c.holdValue = c.dcIn = c.dcOut = 0.0f;
    }
    for (Brigade& g : bbd)
        g = Brigade{};
    holdPhase = lfoPhase = wobblePhase = driftPhase = 0.0;
    for (Ramp* r : {&dryGain, &wetGain, &feedback, &width, &timeL, &timeR}) {
        r->step = 0.0f;
        r->primed = false;
    }
    // Fixed seeds let drift and hiss take the same course after each reset. The two draws have to
    // come after the seeding, since they are the first values of the sequence.
    driftRng.seed(21);
    driftPrev = driftRng.bipolar();
    driftNext = driftRng.bipolar();
    hissRng.seed(5);
}

void Delay::control(const Params& params, const HostTime& time)
{
    // Has to come first: plain() and `k` both read the values smoothed here.
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 3);
    const Character& row = kCharacter[std::clamp(int(params.menu1), 0, 7)];

    float msL = plain(0);
    float msR = plain(5);
    if (params.pill1) {
        auto position = [](float v) { return roundClamp(18.0 * double(std::clamp(v, 0.0f, 1.0f)), 0, 18); };
        // A Sync menu entry of 1 or more names the left note itself; at 0 the Time knob picks one
        // by its position, so 0.5 gives 18 * 0.5 = 9. The right note comes from its own knob in
        // both cases.
        const int noteL =
            params.menu2 >= 1 ? std::min(int(params.menu2), kNumSyncNotes - 1) : syncNoteByLength(position(k[0]));
        const int noteR = syncNoteByLength(position(k[5]));
        // At a tempo of 120 a quarter lasts 500 ms. The lower limit of 1 prevents a division by
        // zero.
        const double msPerQuarter = 60.0 / std::max(time.tempo, 1.0) * 1000.0;
        msL = float(syncNoteQuarters(noteL, time.numerator) * msPerQuarter);
        msR = float(syncNoteQuarters(noteR, time.numerator) * msPerQuarter);
    }
    // While linked, the right time follows the left and replaces whatever was worked out above:
    // 375 ms with Spread at full gives 375 * 1.5 = 562.5 ms.
    if (!params.pill3)
        msR = msL * (1.0f + 0.5f * k[6]);
    msL = clampSafe(msL, 1.0f, 8000.0f); // a broken tempo reads as the shortest time
    msR = clampSafe(msR, 1.0f, 8000.0f);
    // The cubic interpolates between p + 1 and p + 2 samples back, so position p delays by p + 1.
    // 375 ms at 48 kHz is 18000 samples and therefore position 17999.
    timeL.setTarget(0.001f * msL * sampleRate - 1.0f);
    timeR.setTarget(0.001f * msR * sampleRate - 1.0f);

    // A knob at 0.4 gives a gain of about 0.52. Above roughly 0.91 the gain passes 1 and the
    // repeats grow until the soft limit in the colour stage holds them.
    feedback.setTarget(feedbackOf.get(k[1], [](float v) { return 1.08f * std::pow(v, 0.8f); }));
    // Equal-power mix: the squares of both gains add up to 1. At 0.3 the angle is 27 degrees,
    // giving 0.89 dry and 0.45 wet.
    const float m = std::clamp(k[3], 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
    const auto& [dry, wet] = mixOf.get(m, [](float a) { return std::pair{std::cos(a), std::sin(a)}; });
    dryGain.setTarget(dry);
    wetGain.setTarget(wet);
    // The middle of the knob gives 1, which leaves the stereo image as it is; 0 makes the echoes
    // mono. The Wide character adds 1 to this.
    width.setTarget(std::clamp(2.0f * k[7] + row.widthAdd, 0.0f, 2.5f));

    // Vintage on tape gives 0.5 * 1 + 0.25 = 0.75. Clean on the digital type gives 0, which skips
    // the drive curve altogether.
    drive = std::clamp(row.drive * kTypeDrive[type] + (type == kTape ? 0.25f : 0.0f) + (type == kBbd ? 0.15f : 0.0f),
                       0.0f, 1.0f);
    // The bias makes the curve asymmetric. Subtracting driveRest keeps silence at 0, and dividing
    // by the slope keeps quiet signals at their level, so drive alone does not raise the loop gain
    // for them.
    driveBias = 0.1f * drive;
    driveGain = 1.0f + 3.0f * drive;
    driveRest = tanhP(driveBias);
    driveNorm = driveGain * (1.0f - driveRest * driveRest);
    // The tilt only cuts: a positive e lowers the bass, a negative one the treble, by half at
    // most, so it cannot add to the loop gain. Bright with the knob in the middle has e = 0.4 and
    // a lowGain of about 0.76.
    const float e = std::clamp(row.tilt + 2.0f * (k[2] - 0.5f), -1.0f, 1.0f);
    lowGain = e > 0.0f ? std::exp2(-e) : 1.0f;
    highGain = e < 0.0f ? std::exp2(e) : 1.0f;

    // Second-order low-pass or high-pass with a Q of about 0.707. Both channels get the same
    // coefficients, which colourBoth() relies on, and the filter states are left alone so that a
    // moving cutoff does not interrupt the sound.
    auto cut = [&](float f, bool high, Section Colour::*section) {
        const double w = 2.0 * std::numbers::pi * std::min(double(f), 0.49 * sampleRate) / sampleRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / 1.414;
        const double a0 = 1.0 + alpha;
        const double b0 = high ? (1.0 + c) / 2.0 / a0 : (1.0 - c) / 2.0 / a0;
        const double b1 = high ? -(1.0 + c) / a0 : (1.0 - c) / a0;
        for (Colour& ch : col) {
            Section& s = ch.*section;
            s.b0 = s.b2 = float(b0);
            s.b1 = float(b1);
            s.a1 = float(-2.0 * c / a0);
            s.a2 = float((1.0 - alpha) / a0);
        }
    };
    // With the knob fully up at 18000 Hz the filter is off for Clean digital, but tape scales it
    // to 12600 Hz and so keeps it on.
    const float hiHz = std::min(plain(10) * row.hiCutScale * (type == kTape ? 0.7f : 1.0f), 0.45f * sampleRate);
    hiCutOn = hiHz < 17900.0f;
    if (hiCutOn)
        cut(hiHz, false, &Colour::hiCut);
    // The knob ends at 20 Hz; the small margin above it leaves the filter out when the knob is
    // fully down.
    const float lowHz = plain(11);
    lowCutOn = lowHz > 20.5f;
    if (lowCutOn)
        cut(lowHz, true, &Colour::lowCut);

    crushBits = row.crushBits;
    holdRate = row.holdRate;
    hissLevel = row.hiss + (type == kBbd ? 0.3f : 0.0f);

    // The longer of the two delays sets the filter for both channels. 0.3 s gives a cutoff of 2400
    // Hz; longer times sound darker, down to the floor of 600 Hz at about 3 s.
    const float longest = std::max(msL, msR) / 1000.0f;
    bbdCoef = bbdCoefOf.get(longest, [this](float seconds) {
        const float clock =
            std::max(std::min(2400.0f * std::pow(0.3f / std::max(seconds, 0.02f), 0.6f), 0.45f * sampleRate), 600.0f);
        return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sampleRate, clock) / sampleRate);
    });

    lfoStep = double(plain(8)) / sampleRate;
    // The knob is squared for finer control at low settings: at 48 kHz full depth swings by 96
    // samples (2 ms) and half depth by 24.
    modDepth = 0.002f * sampleRate * k[9] * k[9];
    // Tape drifts with every character, by 14.4 samples at 48 kHz when `wow` is 0. The other types
    // drift only where the character asks for it.
    driftDepth = 0.5f * sampleRate * (type == kTape ? 0.0015f * row.wow + 0.0006f : 0.0008f * row.wow);
    wobbleStep = 0.55 / sampleRate;

    diffuseGain = 0.62f;
    // Short delays get shorter diffusers: 75 ms or less scales them by 0.3, and 375 ms or more by
    // 1.5.
    const float scale = std::clamp(4.0f * longest, 0.3f, 1.5f);
    const float base[4] = {0.0047f, 0.0073f, 0.0111f, 0.0179f};
    for (int j = 0; j < 4; ++j)
        diffuseTimes[j] = base[j] * sampleRate * scale;
}

// Has to be called for channel 0 and then channel 1 on each sample, because the two share the hold
// phase and the noise sequence. The result is both heard and fed back.
float Delay::colour(int channel, float x, int t) noexcept
{
    Colour& c = col[channel];
    if (drive > 0.0f)
        x = (tanhP(driveBias + driveGain * x) - driveRest) / driveNorm;
    if (t == kTape)
        x = tanhP(1.2f * x) / 1.2f;
    if (hiCutOn)
        x = c.hiCut.process(x);
    if (lowCutOn)
        x = c.lowCut.process(x);
    c.tiltState = flush(c.tiltState + tiltCoef * (x - c.tiltState));
    // With both gains at 1 the two parts add up to x again, so a neutral tilt changes nothing.
    x = c.tiltState * lowGain + highGain * (x - c.tiltState);
    if (crushBits > 0.0f) {
        // Rounds to steps of 2^-crushBits: 8 bits give steps of 1/256.
        const float q = std::exp2(crushBits);
        x = std::round(q * x) / q;
    }
    if (holdRate > 0.0f) {
        // At 12000 Hz and a 48 kHz rate the phase grows by 0.25, so a new value is taken on every
        // fourth sample. Channel 0 leaves the phase unwrapped so that channel 1 still sees it and
        // samples at the same moment.
        if (channel == 0) {
            holdPhase += double(holdRate) / sampleRate;
            if (holdPhase >= 1.0)
                c.holdValue = x;
        } else if (holdPhase >= 1.0) {
            c.holdValue = x;
            holdPhase -= 1.0;
        }
        x = c.holdValue;
    }
    if (hissLevel > 0.0f) {
        // The noise follows the signal level and reaches full strength at an envelope of 0.05, so
        // a silent line gets no hiss.
        const float u = hissRng.uniform();
        follow(c.hissEnv, x, hissAttack, hissRelease);
        x += hissLevel * (2.0f * u - 1.0f) * 0.0003f * std::min(20.0f * c.hissEnv, 1.0f);
    }
    // Continuous at 1, where the slope drops to one half: an input of 2 comes out at about 1.38.
    // This keeps a feedback gain above 1 from growing without end.
    if (std::abs(x) > 1.0f)
        x = std::copysign(1.0f + 0.5f * tanhP(std::abs(x) - 1.0f), x);
    // Removes the offset left by the asymmetric drive, which would otherwise build up from repeat
    // to repeat.
    const float y = x - c.dcIn + dcCoef * c.dcOut;
    c.dcIn = x;
    c.dcOut = flush(y);
    return y;
}

// colour()'s soft limit above 1 on both channels' lanes (0 and 1), sign kept.
inline Lanes softLimitBoth(Lanes x) noexcept
{
    // Clearing the top bit of each float gives its size; the bit is put back on the result at the
    // end.
    const LaneBits bits = reinterpret_cast<LaneBits>(x);
    const Lanes size = reinterpret_cast<Lanes>(bits & 0x7fffffff);
    const LaneBits over = size > 1.0f;
    // Only lanes 0 and 1 carry audio, so only they decide whether the curve has to be worked out.
    if (!(over[0] | over[1]))
        return x;
    const Lanes soft = 1.0f + 0.5f * tanhP(size - 1.0f);
    const LaneBits sign = bits & std::bit_cast<int32_t>(0x80000000u);
    return pick(over, reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(soft) | sign), x);
}

// Has to keep the steps and their order the same as in colour(), since run() switches between the
// two as the character changes.
inline Lanes Delay::colourBoth(Lanes x, int t, ColourLanes& c) noexcept
{
    if (drive > 0.0f)
        x = (tanhP(driveBias + driveGain * x) - driveRest) / driveNorm;
    if (t == kTape)
        x = tanhP(1.2f * x) / 1.2f;
    // The biquad in transposed direct form II. The coefficients of channel 0 serve both lanes
    // because control() gives both channels the same ones.
    auto section = [&x](const Section& s, Lanes& s1, Lanes& s2) {
        const Lanes y = s.b0 * x + s1;
        s1 = flushBelow(s.b1 * x - s.a1 * y + s2, 1e-20f);
        s2 = flushBelow(s.b2 * x - s.a2 * y, 1e-20f);
        x = y;
    };
    if (hiCutOn)
        section(col[0].hiCut, c.hiS1, c.hiS2);
    if (lowCutOn)
        section(col[0].lowCut, c.lowS1, c.lowS2);
    c.tilt = flushBelow(c.tilt + tiltCoef * (x - c.tilt), 1e-20f);
    x = c.tilt * lowGain + highGain * (x - c.tilt);
    if (hissLevel > 0.0f) {
        // A braced list is evaluated from left to right, so the left channel draws its noise
        // first, as in colour().
        const Lanes u = {hissRng.uniform(), hissRng.uniform(), 0.0f, 0.0f};
        const Lanes a = absLanes(x);
        c.hiss =
            flushBelow(c.hiss + (a - c.hiss) * pick(a > c.hiss, Lanes{} + hissAttack, Lanes{} + hissRelease), 1e-20f);
        x += hissLevel * (2.0f * u - 1.0f) * 0.0003f * minLanes(20.0f * c.hiss, Lanes{} + 1.0f);
    }
    x = softLimitBoth(x);
    const Lanes y = x - c.dcIn + dcCoef * c.dcOut;
    c.dcIn = x;
    c.dcOut = flushBelow(y, 1e-20f);
    return y;
}

// A chunk of the Digital type with nothing but the tilt in the colour stage,
// no modulation or drift and both times settled: the per-sample loop's
// arithmetic in passes, all reads ahead of this chunk's writes, the reads
// and the output four samples at a time. Returns false, touching nothing,
// when the chunk is not such a chunk.
bool Delay::runSteady(const Params& params, float* left, float* right, int n) noexcept
{
    // Each condition rules out a step that the passes below leave out. An unprimed reader is
    // refused too, as its toDelay is not valid yet.
    if (type != kDigital || drive > 0.0f || hiCutOn || lowCutOn || crushBits > 0.0f || holdRate > 0.0f
        || hissLevel > 0.0f || modDepth != 0.0f || driftDepth > 0.0f || !readerL.primed || !readerR.primed
        || readerL.fade < 1.0f || readerR.fade < 1.0f)
        return false;
    const float top = float(lineL.mask - 3);
    // The read positions with no offset, as TimeReader::read clamps them.
    const float posL = std::clamp(std::max(readerL.toDelay + 0.0f, 1.0f), 1.0f, top);
    const float posR = std::clamp(std::max(readerR.toDelay + 0.0f, 1.0f), 1.0f, top);
    // The newest sample read for index i lies int(p) - i slots behind the write position, so p >=
    // n keeps all reads on samples written before this chunk. With a shorter delay the chunk would
    // need its own output.
    if (!(posL >= float(n) && posR >= float(n)))
        return false;
    // No crossfade may start within the chunk: the times' ramps stepped as
    // Ramp::advance does, kept once the chunk is known steady.
    float vL = timeL.value, vR = timeR.value;
    const bool held = timeL.step == 0.0f && timeR.step == 0.0f;
    for (int i = 0; i < (held ? 1 : n); ++i) { // a held ramp takes one value
        vL += timeL.step;
        vR += timeR.step;
        if (std::abs(vL - readerL.toDelay) > 0.5f || std::abs(vR - readerR.toDelay) > 0.5f)
            return false;
    }
    // The first change of state; each way to refuse the chunk lies above.
    timeL.value = vL;
    timeR.value = vR;
    // Passes of four may run up to three samples past n, hence the padding. n must not exceed
    // kChunk.
    constexpr int kPad = kChunk + 4;
    alignas(16) float fb[kPad], wd[kPad], dry[kPad], wt[kPad];
    feedback.fill(fb, n);
    width.fill(wd, n);
    dryGain.fill(dry, n);
    wetGain.fill(wt, n);
    // The phases move on although nothing uses them here, so modulation switched on later starts
    // where the per-sample loop would have it.
    for (int i = 0; i < n; ++i)
        stepPhases();
    readerL.position = readerL.toDelay;
    readerR.position = readerR.toDelay;

    // DelayLine::cubic at a fixed position for n consecutive samples.
    float wet[2][kPad];
    auto readAll = [n](const DelayLine& line, float p, float* out) {
        const int k = int(p);
        const Lanes t = Lanes{1.0f, 1.0f, 1.0f, 1.0f} * (p - float(k));
        const float* buffer = line.buffer.data();
        const int m = line.mask;
        for (int i = 0; i < n; i += 4) {
            // Lane j is sample i + j: s0 = ago(k), s3 = ago(k + 3) at its write position.
            const int first = (line.writePos + i - k - 3) & m;
            Lanes s[4] = {};
            // The four loads together cover first to first + 6. If that runs past the end of the
            // buffer, each sample is fetched with its own wrapped index instead.
            if (first + 6 <= m) {
                for (int d = 0; d < 4; ++d)
                    std::memcpy(&s[d], buffer + first + 3 - d, sizeof(Lanes));
            } else {
                for (int d = 0; d < 4; ++d)
                    for (int j = 0; j < 4; ++j)
                        s[d][j] = buffer[size_t((line.writePos + i + j - k - d) & m)];
            }
            // Catmull-Rom cubic from s[1] to s[2]; t = 0 gives exactly s[1].
            const Lanes r = s[1]
                + t
                    * (0.5f * (s[2] - s[0])
                       + t
                           * (s[0] - 2.5f * s[1] + 2.0f * s[2] - 0.5f * s[3]
                              + t * (0.5f * (s[3] - s[0]) + 1.5f * (s[1] - s[2]))));
            std::memcpy(out + i, &r, sizeof(Lanes));
        }
    };
    readAll(lineL, posL, wet[0]);
    readAll(lineR, posR, wet[1]);

    // colour() with only its tilt, soft limit and DC blocker at work, on both
    // channels as lanes.
    alignas(16) float out[2][kPad];
    Lanes tilt = {col[0].tiltState, col[1].tiltState, 0.0f, 0.0f};
    Lanes dcIn = {col[0].dcIn, col[1].dcIn, 0.0f, 0.0f};
    Lanes dcOut = {col[0].dcOut, col[1].dcOut, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i) {
        Lanes x = {wet[0][i], wet[1][i], 0.0f, 0.0f};
        tilt = flushBelow(tilt + tiltCoef * (x - tilt), 1e-20f);
        x = tilt * lowGain + highGain * (x - tilt);
        x = softLimitBoth(x);
        const Lanes y = x - dcIn + dcCoef * dcOut;
        dcIn = x;
        dcOut = flushBelow(y, 1e-20f);
        out[0][i] = y[0];
        out[1][i] = y[1];
    }
    for (int ch = 0; ch < 2; ++ch) {
        col[ch].tiltState = tilt[ch];
        col[ch].dcIn = dcIn[ch];
        col[ch].dcOut = dcOut[ch];
    }

    // The feedback into the lines and the output, four samples at a time
    // (the chunk's reads are all made); past n the lanes carry nothing kept.
    alignas(16) float inL[kPad], inR[kPad], toL[kPad], toR[kPad];
    // The copies allow loads of four without reading past the caller's n samples, and they later
    // hold the output.
    std::copy_n(left, n, inL);
    std::copy_n(right, n, inR);
    // Clears up to the next multiple of four, so 30 samples are filled up to 32 and the last pass
    // reads no unset values.
    for (float* a : {inL, inR, out[0], out[1], fb, wd, dry, wt})
        std::fill(a + n, a + (n + 3) / 4 * 4, 0.0f);
    for (int i = 0; i < n; i += 4) {
        const Lanes xL = loadLanes(inL + i), xR = loadLanes(inR + i);
        const Lanes oL = loadLanes(out[0] + i), oR = loadLanes(out[1] + i), f = loadLanes(fb + i);
        // Ping-pong sends the mono input to the left line only, and each line is fed by the other,
        // so the echoes alternate. Otherwise each side feeds itself.
        const Lanes fL = params.pill2 ? (xL + xR) / 2.0f + f * oR : xL + f * oL;
        const Lanes fR = params.pill2 ? f * oL : xR + f * oR;
        const Lanes toLv = flushBelow(fL, 1e-20f), toRv = flushBelow(fR, 1e-20f);
        std::memcpy(toL + i, &toLv, sizeof toLv);
        std::memcpy(toR + i, &toRv, sizeof toRv);
        const Lanes mid = (oL + oR) / 2.0f;
        const Lanes side = loadLanes(wd + i) * (oL - oR) / 2.0f;
        const Lanes d = loadLanes(dry + i), w = loadLanes(wt + i);
        const Lanes l = xL * d + (mid + side) * w, r = xR * d + (mid - side) * w;
        // Overwrites the copied input, which is no longer needed: xL and xR were loaded above.
        std::memcpy(inL + i, &l, sizeof l);
        std::memcpy(inR + i, &r, sizeof r);
    }
    // Only n samples go into the lines; the padded lanes are dropped.
    lineL.writeSpan(toL, n);
    lineR.writeSpan(toR, n);
    std::copy_n(inL, n, left);
    std::copy_n(inR, n, right);
    return true;
}

void Delay::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // Tested only on entry, so a block has to end at a multiple of kChunk for the next control
    // step to come on time.
    if (sampleCount % kChunk == 0)
        control(params, time);
    // Comes after control(), which sets the values it tests, and before `lanes` is loaded, because
    // it may change `col`.
    if (runSteady(params, left, right, n))
        return;
    const bool glide = type == kTape || type == kBbd;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // Both channels' colour stages in lanes unless the crusher or the
    // sample-and-hold is at work.
    const bool inLanes = crushBits <= 0.0f && holdRate <= 0.0f;
    ColourLanes lanes(col);
    // The diffusers' cubic read positions when every delay is at least one
    // sample (the lines of a pair have one length and are written in step).
    bool diffuseAhead = true;
    Lanes diffuseAt[4];
    for (int j = 0; j < 4; ++j) {
        // The right diffusers are 13 percent longer, so the two sides smear differently.
        const float dL = diffuseTimes[j], dR = diffuseTimes[j] * 1.13f;
        const float top = float(diffuseL[j].mask - 3);
        diffuseAhead = diffuseAhead && dL >= 1.0f && dR >= 1.0f;
        diffuseAt[j] = Lanes{std::clamp(dL - 1.0f, 1.0f, top), std::clamp(dR - 1.0f, 1.0f, top), 0.0f, 0.0f};
    }
    // The bucket brigades' states in lanes.
    Lanes readEnv = {bbd[0].readEnv, bbd[1].readEnv}, writeEnv = {bbd[0].writeEnv, bbd[1].writeEnv};
    Lanes lp1 = {bbd[0].lp1, bbd[1].lp1}, lp2 = {bbd[0].lp2, bbd[1].lp2};
    const Lanes attackL = Lanes{} + envAttack, releaseL = Lanes{} + envRelease, floorL = Lanes{} + 0.001f;
    // Envelope follower on the absolute value, with the attack rate while the level rises and the
    // release rate while it falls.
    auto followLanes = [&](Lanes& env, Lanes x) {
        const Lanes a = absLanes(x);
        env = flushBelow(env + (a - env) * pick(a > env, attackL, releaseL), 1e-20f);
    };
    for (int i = 0; i < n; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        const float f = feedback.advance();
        const float w = width.advance();
        const float tL = timeL.advance();
        const float tR = timeR.advance();

        stepPhases();
        const float s = modDepth != 0.0f ? float(std::sin(twoPi * lfoPhase)) : 0.0f;

        float d = 0.0f;
        // A new random value arrives 12 times a second, every 4000 samples at 48 kHz, on top of a
        // slow sine of 0.55 Hz. Both channels share the result.
        if (driftDepth > 0.0f) {
            driftPhase += 12.0 / sampleRate;
            if (driftPhase >= 1.0) {
                driftPhase -= std::floor(driftPhase);
                driftPrev = driftNext;
                driftNext = driftRng.bipolar();
            }
            // Half a cosine leads from 0 to 1 with no slope at either end, so successive random
            // values join without a corner.
            const float shape = float(0.5 - 0.5 * std::cos(std::numbers::pi * driftPhase));
            d = driftDepth * float(std::sin(twoPi * wobblePhase))
                + 0.3f * driftDepth * (driftPrev + (driftNext - driftPrev) * shape);
        }

        // The modulation has opposite signs on the two sides, while the drift moves them together.
        float wetL = readerL.read(lineL, tL, modDepth * s + d, glide, glideCoef);
        float wetR = readerR.read(lineR, tR, d - modDepth * s, glide, glideCoef);
        if (type == kBbd) {
            Lanes x = {wetL, wetR, 0.0f, 0.0f};
            followLanes(readEnv, x);
            // Undoes the compression on the write side. A steady level of 0.02 is stored at about
            // 0.1 and comes back as 0.1 * 2 * 0.1 = 0.02.
            x = x * 2.0f * maxLanes(floorL, readEnv);
            lp1 = flushBelow(lp1 + bbdCoef * (x - lp1), 1e-20f);
            lp2 = flushBelow(lp2 + bbdCoef * (lp1 - lp2), 1e-20f);
            wetL = lp2[0];
            wetR = lp2[1];
        }
        float oL, oR;
        if (inLanes) {
            const Lanes o = colourBoth(Lanes{wetL, wetR, 0.0f, 0.0f}, type, lanes);
            oL = o[0];
            oR = o[1];
        } else {
            oL = colour(0, wetL, type);
            oR = colour(1, wetR, type);
        }

        float fL, fR;
        // The same routing as in runSteady(); the two have to be changed together.
        if (params.pill2) {
            fL = (inL + inR) / 2.0f + f * oR;
            fR = f * oL;
        } else {
            fL = inL + f * oL;
            fR = inR + f * oR;
        }

        if (type == kDiffuse && diffuseAhead) {
            // Both channels' allpasses in lanes 0 and 1.
            Lanes x = {fL, fR, 0.0f, 0.0f};
            // Four allpasses in series, inside the feedback loop: the first echo is already
            // smeared and later ones more so. Each tap is read before its line is written.
            for (int j = 0; j < 4; ++j) {
                const Lanes tap = cubicPair(diffuseL[j], diffuseR[j], diffuseAt[j]);
                const Lanes v = flushBelow(x + 0.62f * tap, 1e-20f);
                diffuseL[j].write(v[0]);
                diffuseR[j].write(v[1]);
                x = tap - 0.62f * v;
            }
            fL = x[0];
            fR = x[1];
        } else if (type == kDiffuse) {
            for (int j = 0; j < 4; ++j) {
                for (int ch = 0; ch < 2; ++ch) {
                    DelayLine& line = ch == 0 ? diffuseL[j] : diffuseR[j];
                    // The same allpass for delays that may be below one sample, where the newest
                    // stored sample serves as the tap.
                    const float D = diffuseTimes[j] * (ch == 0 ? 1.0f : 1.13f);
                    const float tap =
                        D < 1.0f ? line.ago(1) : line.cubic(std::clamp(D - 1.0f, 1.0f, float(line.mask - 3)));
                    float& x = ch == 0 ? fL : fR;
                    const float v = flush(x + 0.62f * tap);
                    line.write(v);
                    x = tap - 0.62f * v;
                }
            }
        }

        if (type == kBbd) {
            // Divides by the envelope of its own earlier output, which halves the level range in
            // dB. The floor of 0.001 limits the gain to 500, and the clamp catches the overshoot
            // when a sound sets in after silence.
            Lanes c = clampLanes(Lanes{fL, fR, 0.0f, 0.0f} * 0.5f / maxLanes(floorL, writeEnv), -4.0f, 4.0f);
            followLanes(writeEnv, c);
            const Lanes hiss = {hissRng.bipolar(), hissRng.bipolar(), 0.0f, 0.0f};
            // Noise enters after the compressor, so the expander on the read side pushes it down
            // in quiet passages.
            c = clampLanes(c + hiss * 2e-5f, -4.0f, 4.0f);
            fL = c[0];
            fR = c[1];
        }

        // Written after both reads, so this sample is first heard on a later one.
        lineL.write(flush(fL));
        lineR.write(flush(fR));

        const float dry = dryGain.advance();
        const float wet = wetGain.advance();
        // Width scales only what is heard; the feedback was taken before it. With w = 1 the sums
        // below give back oL and oR.
        const float mid = (oL + oR) / 2.0f;
        const float side = w * (oL - oR) / 2.0f;
        left[i] = inL * dry + (mid + side) * wet;
        right[i] = inR * dry + (mid - side) * wet;
    }
    // Without lanes, colour() has updated `col` itself, and storing the copies from the start of
    // the block would undo that.
    if (inLanes)
        lanes.store(col);
    for (int ch = 0; ch < 2; ++ch)
        bbd[ch] = Brigade{writeEnv[ch], readEnv[ch], lp1[ch], lp2[ch]};
}

} // namespace delay

// Returns one description shared by all delays, built on the first call. The order of types,
// characters and knobs is a contract with control(), which addresses them by number.
const KindDesc& DelayDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Delay;
        const std::vector<std::string> characters = {"Clean", "Warm",   "Vintage", "Modern",
                                                     "Lo-Fi", "Bright", "Dark",    "Wide"};
        for (const char* name : {"Digital", "Tape", "BBD", "Diffuse"})
            d.types.push_back(TypeDesc{name, "", characters});
        KnobDesc* k = d.knobs.data();
        k[0] = knob("Time", "The gap between echoes, 1 ms to 8 s, or a note length with Sync on.", "ms", 1, 8000, 375,
                    0.2108992f);
        k[1] = knob("Fdbk", "Each echo is fed back in. Near the top it builds and howls.", "", 0, 100, 40);
        k[2] =
            knob("Tone", "Colours the echoes. Down = darker, up = thinner and brighter.", "", 0, 100, 50, 1.0f, true);
        k[3] = knob("Mix", "Dry against echoes. 100 = echoes only.", "%", 0, 100, 30);
        k[4] = knob("Time L", "The left echo time, the same as the front Time knob.", "ms", 1, 8000, 375, 0.2108992f);
        k[5] = knob("Time R", "The right echo time, once unlinked.", "ms", 1, 8000, 375, 0.2108992f);
        k[6] = knob("Spread", "Pushes the right side later for a stereo bounce (while linked).", "", 0, 100, 0);
        k[7] = knob("Width", "How far the echoes spread left and right.", "", 0, 100, 50);
        k[8] = knob("Mod Rate", "Speed of the wobble on the echoes.", "Hz", 0.05f, 8, 0.8f, 0.326269f);
        k[9] = knob("Mod Depth", "How much the echoes wobble in pitch.", "", 0, 100, 0);
        k[10] = knob("Hi Cut", "Each repeat loses more treble.", "Hz", 1200, 18000, 18000, 0.4663331f);
        k[11] = knob("Low Cut", "Each repeat loses more bass.", "Hz", 20, 1000, 20, 0.3431391f);
        d.pillNames = {"Sync", "Ping", ""};
        d.menuNames = {"Character", "Sync"};
        for (int note = 0; note < kNumSyncNotes; ++note)
            d.menu2Options.emplace_back(syncNoteName(note));
        d.hasBack = true;
        // The knob mask 0x31 has bits 0, 4 and 5 set: Time, Time L and Time R. The menu mask 0x11
        // leaves out bit 5, as control() applies the Sync menu's note to the left time only.
        d.sync = SyncInfo{.pill = 0, .knobMask = 0x31, .menuNoteMask = 0x11};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Delay, .longMix = true, .tameRepeats = true};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

// Returns null for all types: the delay has no variants.
const KindVariant* DelayVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeDelay()
{
    return std::make_unique<delay::Delay>();
}

} // namespace vtl::fx
