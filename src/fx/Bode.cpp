/*
 * A frequency shifter set in a delay loop, with one or two loop units per channel. run() hands
 * knob targets to the bank, calls control() every 32 samples to turn smoothed knobs into
 * frequencies and coefficients, and lets piece() do the audio between those points. For each
 * sample piece() first reads both channels' loops through loopReturn(), then shifts, writes the
 * lines and mixes. prepareFx() has to come first because it allocates the lines and designs the
 * filters. BodeDesc() supplies the knob ranges that the processing reads back through plain().
 */
#include "fx/Bode.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"
#include "fx/SyncNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vtl::fx {

using b::knob;

namespace bode {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The values are compared with params.type and follow the order in which BodeDesc() pushes the
// type names, so both lists must change together.
enum Type { kShift, kBarberpole, kEchobode, kDetune, kRing, kSpiral, kChorale, kFreeze };
enum Route { kNormal, kCross, kMonoSum, kWide, kShiftFirst, kShiftLast };
enum Character { kPristine, kDome, kTube, kLeaky, kTapeLoop, kCrush, kIron, kAsh };
// These index the bank, params.knobs and BodeDesc().knobs alike; inserting one in the middle
// shifts the meaning of every later knob.
enum Knob {
    kShiftKnob,
    kDirection,
    kFeedback,
    kMix,
    kFine,
    kStereo,
    kTime,
    kDiffusion,
    kLowKeep,
    kDamping,
    kEnv,
    kDrift
};

// A Hilbert pair times a quadrature oscillator.
struct Shifter {
    b::Hilbert hilbert;
    // In cycles, kept in 0 .. 1 by advance().
    double phase = 0.0;

    void clear() noexcept
    {
        hilbert.clear();
        phase = 0.0;
    }
    // v moved by f Hz: d = 1 up, 0 down, 0.5 both sidebands.
    float shift(float v, double f, float d, double sampleRate) noexcept
    {
        float o1 = 0.0f, o2 = 0.0f;
        hilbert.process(v, o1, o2);
        const double s = sinCycles(phase);
        const double c = sinCycles(phase + 0.25);
        // The two products hold opposite sidebands. Their average is o1 * c, plain ring
        // modulation, which is why d = 0.5 gives both at once.
        const auto a = float(double(o1) * c + double(o2) * s);
        const auto bb = float(double(o1) * c - double(o2) * s);
        advance(f, sampleRate);
        return a + (bb - a) * d;
    }
    void advance(double f, double sampleRate) noexcept
    {
        phase += f / sampleRate;
        // floor also wraps downward for a negative f: 0.001 - 0.002 becomes 0.999.
        phase -= std::floor(phase);
    }
};

// One delay of the loop with its diffusion allpasses, damping and character.
struct LoopUnit {
    DelayLine line, diffuse1, diffuse2;
    float damp = 0.0f, dampPole = 0.0f;
    float tone = 0.0f, tonePole = 0.0f;
    float held = 0.0f;
    // The countdown of the "Ash" sample-and-hold. Set to 3 on a capture, it holds for the next two
    // samples and captures again on the third, so each value lasts three samples.
    int hold = 0;
    static constexpr uint32_t kSeed = 5;
    Rng rng{kSeed};

    // Leaves the pole coefficients and the generator alone; prepareFx() reseeds the latter.
    void clear() noexcept
    {
        line.clear();
        diffuse1.clear();
        diffuse2.clear();
        damp = tone = held = 0.0f;
        hold = 0;
    }
};

// A read at delay d (1 <= d) of a line: Catmull-Rom between the samples
// written d and d + 1 ago.
inline float readAt(const DelayLine& l, float d) noexcept
{
    return l.cubic(d - 1.0f);
}

inline void writeTo(DelayLine& l, float x) noexcept
{
    // The loop's writes all go through flush() here, so whatever recirculates has been flushed
    // first.
    l.write(flush(x));
}

// An allpass read at delay n samples (1 below 1, else within 2 .. size - 3).
inline float diffuse(DelayLine& l, float x, float n, float g) noexcept
{
    const float d = n < 1.0f ? 1.0f : std::clamp(n, 2.0f, float(l.mask + 1 - 3));
    const float a = readAt(l, d);
    // With g = 0 this stores x and returns a, a plain delay; loopReturn() relies on that when
    // diffusion is off.
    const float w = x + g * a;
    writeTo(l, w);
    return a - g * w;
}

class Bode final : public FxBase {
public:
    // Builds the static description while the effect is being created, so the first run() finds it
    // ready.
    Bode() { (void)BodeDesc(); }

    Kind kind() const override { return Kind::Bode; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    // Uses the smoothed feedback knob, not its target. Near the top, "Freeze" feeds its loop back
    // with a factor of 0.5 + 0.5g, which reaches 1 at full feedback, so the sound may go on
    // without input.
    bool holdsTail(const Params& params) const override
    {
        return params.type == kFreeze && bank.current[kFeedback] > 0.9f;
    }
    float memorySeconds(const Params& /*params*/) const override { return loopSeconds; }

private:
    void control(const Params& params, const HostTime& time);
    void piece(const Params& params, float* left, float* right, int n);
    float loopReturn(LoopUnit& u, float delay, float offset, int character, bool guard) noexcept;
    // The "Ash" stage of a unit whose line and filters hold only zeros.
    static void idleAsh(LoopUnit& u) noexcept
    {
        // The same countdown and one draw per sample as the kAsh case of loopReturn(), so the
        // second unit's clock and generator stay where a silent pass would have left them.
        if (u.hold-- < 2) {
            u.held = 0.0f;
            u.hold = 3;
        }
        (void)u.rng.uniform();
    }
    float plain(int k) const noexcept { return BodeDesc().knobs[size_t(k)].toPlain(bank.current[size_t(k)]); }
    void clearLoop() noexcept
    {
        for (LoopUnit& u : units)
            u.clear();
    }

    b::KnobBank bank;
    // Three per channel, starting at 3 * c. "Chorale" uses all three, "Spiral" two and the other
    // types the first.
    std::array<Shifter, 6> shifters;
    std::array<LoopUnit, 4> units; // left main, left second, right main, right second
    b::Crossover lowKeep;
    bool lowKeepOn = false;
    float env = 0.0f, envAttack = 0.0f, envRelease = 0.0f;
    Rng driftRng{31};
    // Starts at a full cycle so that the first sample already draws a drift target.
    double driftPhase = 1.0, driftStep = 0.0;
    float driftTarget = 0.0f, drift = 0.0f, driftPole = 0.0f;
    float guardLevel = 0.0f, guardPole = 0.0f;
    double wowPhase = 0.0;
    float mixTarget = 1.0f, mixLevel = 1.0f, mixPole = 0.0f;
    bool mixStarted = false;
    // Samples left until the next control(). It lives across blocks, so the control rate does not
    // depend on the block size.
    int countdown = 0;
    int storedType = -1;

    float shiftHz = 0.0f, fineHz = 0.0f, direction = 1.0f, feedback = 0.0f, stereo = 0.0f, loopSeconds = 0.12f;
    float diffusion = 0.0f, dampHz = 20000.0f, envShift = 0.0f, driftHz = 0.0f;
};

void Bode::prepareFx()
{
    const float sr = sampleRate;
    // A 20 ms time constant for a step of 32 samples, about 0.967 at 48 kHz. The 32 must match the
    // countdown in run().
    bank.coef = std::exp(-32.0f / (0.02f * sr));
    bank.primed = false;
    mixPole = std::exp(-1.0f / (0.02f * sr));
    std::array<double, 12> coef{};
    // One design serves the six shifters, which differ only in their state.
    b::hb::designN(coef.data(), 12, std::clamp(18.0 / double(sr), 0.00001, 0.05));
    for (Shifter& s : shifters) {
        s.hilbert.coef = coef;
        s.clear();
    }
    // The generators and clocks that reset spares start over, as in a new instance.
    for (LoopUnit& u : units) {
        // Two seconds cover the 1.99 s that control() allows. "Wide" can ask for 1.5 times that on
        // the right, where the clamp in piece() holds the read inside the line.
        u.line.allocate(int(2.0f * sr) + 68);
        // The diffusion delays reach 1.07 * 0.0293 s, about 31 ms, so 50 ms leaves room.
        u.diffuse1.allocate(int(0.05f * sr) + 12);
        u.diffuse2.allocate(int(0.05f * sr) + 12);
        u.rng.seed(LoopUnit::kSeed);
    }
    wowPhase = 0.0;
    lowKeepOn = false;
    storedType = -1;
    mixTarget = mixLevel = 1.0f;
    envAttack = std::exp(-1.0f / (0.01f * sr));
    envRelease = std::exp(-1.0f / (0.15f * sr));
    guardPole = std::exp(-1.0f / (0.12f * sr));
    // A new drift target 0.7 times a second, approached through the roughly 1 Hz one-pole below.
    driftStep = 0.7 / double(sr);
    driftPole = float(std::exp(-kTwoPi * std::min(0.49 * double(sr), 1.05) / double(sr)));
    driftRng.seed(31);
    drift = 0.0f;
    driftPhase = 1.0;
}

// Silences the effect and makes the next run() start with a control() and with the mix already at
// its target. The units' generators, the wow clock and storedType carry on.
void Bode::resetFx()
{
    for (Shifter& s : shifters)
        s.clear();
    clearLoop();
    lowKeep.clear();
    env = 0.0f;
    guardLevel = 0.0f;
    driftRng.seed(31);
    drift = driftTarget = 0.0f;
    driftPhase = 1.0;
    bank.primed = false;
    mixStarted = false;
    countdown = 0;
}

void Bode::control(const Params& params, const HostTime& time)
{
    bank.glide();
    const auto& c = bank.current;
    const float b = std::clamp(2.0f * c[kShiftKnob] - 1.0f, -1.0f, 1.0f);
    // The cube makes the middle of the knob fine: at 0.75, b is 0.5 and the shift 625 Hz, or 2.5
    // Hz for "Detune".
    shiftHz = (storedType == kDetune ? 20.0f : 5000.0f) * b * b * b;
    fineHz = plain(kFine);
    direction = plain(kDirection) * 0.01f;
    feedback = plain(kFeedback) * 0.01f;
    stereo = plain(kStereo) * 0.01f;
    diffusion = plain(kDiffusion) * 0.01f;
    // Exponential from 400 Hz at 0 to 20 kHz at 100; 50 lands on about 2.8 kHz.
    dampHz = 400.0f * std::pow(50.0f, plain(kDamping) * 0.01f);
    envShift = (plain(kEnv) - 50.0f) / 50.0f;
    driftHz = plain(kDrift);

    float seconds = plain(kTime) * 0.001f;
    if (params.pill1) {
        // The raw knob picks one of 19 note lengths: 0.5 * 18 gives step 9. A negative value reads
        // as step 0.
        const float k = c[kTime];
        const int s = k < 0.0f ? 0 : std::clamp(int(std::lround(std::min(k, 1.0f) * 18.0f)), 0, 18);
        const double tempo = finiteOr(time.tempo, 120.0);
        // One quarter at 120 BPM gives 0.5 s. A tempo that is not finite becomes 120, and the
        // floor of 1 keeps the division from blowing up.
        seconds = float(syncNoteQuarters(syncNoteByLength(s), time.numerator) * 60.0 / std::max(tempo, 1.0));
    }
    loopSeconds = clampSafe(seconds, 0.001f, 1.99f);

    // The bottom of the knob switches the split off. Its filters stand still meanwhile, so they
    // are cleared on the way back in; otherwise old state would ring out.
    const bool on = c[kLowKeep] > 0.001f;
    if (on) {
        if (!lowKeepOn)
            lowKeep.clear();
        lowKeep.setup(plain(kLowKeep), 2, double(sampleRate));
    }
    lowKeepOn = on;

    const float sr = sampleRate;
    // The part of the old state a one-pole keeps per sample. The cap sits below half the sample
    // rate: at 44.1 kHz it is 19845 Hz, so the damping knob's top of 20 kHz is held there.
    const auto pole = [sr](float hz) { return float(std::exp(-kTwoPi * double(std::min(hz, 0.45f * sr)) / sr)); };
    const float damping = pole(dampHz);
    const float tone = pole(6000.0f);
    for (LoopUnit& u : units) {
        u.dampPole = damping;
        u.tonePole = tone;
    }
}

void Bode::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    bank.setTarget(params.knobs, BodeDesc());
    const int type = std::clamp(int(params.type), 0, 7);
    // Types write the lines in different ways, so the old type's loop is dropped. Leaving "Spiral"
    // depends on this: idleAsh() assumes that the second units hold only zeros. The -1 spares the
    // first block after prepareFx().
    if (type != storedType && storedType != -1)
        clearLoop();
    storedType = type;

    // The mix bypasses the bank and glides per sample in piece(). Without a knob array it is fully
    // wet.
    const float m = params.knobs != nullptr ? clampSafe(params.knobs[kMix], 0.0f, 1.0f) : 1.0f;
    mixTarget = BodeDesc().knobs[kMix].toPlain(m) * 0.01f;
    if (!mixStarted) {
        mixLevel = mixTarget;
        mixStarted = true;
    }

    int done = 0;
    // Cuts the block where control() falls due. With countdown at 10 and n = 64 the pieces are 10,
    // 32 and 22, which leaves 10 for the next block.
    while (done < n) {
        if (countdown <= 0) {
            control(params, time);
            countdown = 32;
        }
        const int len = std::min(n - done, countdown);
        piece(params, left + done, right + done, len);
        countdown -= len;
        done += len;
    }
}

// The unit's line read at `delay` samples, through diffusion, damping, the
// character and the guard or clamp.
float Bode::loopReturn(LoopUnit& u, float delay, float offset, int character, bool guard) noexcept
{
    const float sr = sampleRate;
    const float y = readAt(u.line, delay);
    // offset is the channel, so the sides diffuse at different lengths: at 48 kHz about 629
    // samples on the left and 692 on the right.
    const float n1 = (1.0f + 0.1f * offset) * 0.0131f * sr;
    float z = y;
    if (diffusion != 0.0f) {
        const float y1 = diffuse(u.diffuse1, y, n1, 0.65f * diffusion);
        const float y2 = diffuse(u.diffuse2, y1, (1.0f + 0.07f * offset) * 0.0293f * sr, 0.6f * diffusion);
        // The diffused path is faded in and takes over fully from diffusion 0.125, so the first
        // turn of the knob does not jump.
        z = y + std::min(8.0f * diffusion, 1.0f) * (y2 - y);
    } else {
        // Without diffusion the allpasses only carry the signal on; the
        // second one's read is not needed.
        writeTo(u.diffuse2, diffuse(u.diffuse1, y, n1, 0.0f));
    }
    u.damp = flush(z + (u.damp - z) * u.dampPole);
    float q = u.damp;
    switch (character) {
    case kDome: q = tanhP(1.4f * q) / 1.4f * 1.08f; break;
    // 0.14888503 is tanh(0.15): it takes the offset of the bias out again, so silence does not
    // feed a constant level round the loop.
    case kTube: q = (tanhP(1.2f * q + 0.15f) - 0.14888503f) / 1.2f; break;
    case kLeaky:
        u.tone = flush(q + (u.tone - q) * u.tonePole);
        q = 0.94f * u.tone;
        break;
    case kTapeLoop: {
        const float t = tanhP(q);
        u.tone = flush(t + (u.tone - t) * u.tonePole);
        q = u.tone;
        break;
    }
    // Steps of 1/64: 0.1 becomes 6/64 = 0.09375. Anything below half a step turns to 0, so tails
    // end early.
    case kCrush: q = std::round(q * 64.0f) / 64.0f; break;
    case kIron:
        u.tone = flush(q + (u.tone - q) * u.tonePole);
        // Only the part below the tone filter's 6 kHz is saturated; the rest passes as it is.
        q = (q - u.tone) + 0.5f * tanhP(2.0f * u.tone);
        break;
    case kAsh:
        // Must stay in step with idleAsh(). The noise is added after the hold, so it changes with
        // every sample while the held value does not.
        if (u.hold-- >= 2) {
            q = u.held;
        } else {
            u.held = q;
            u.hold = 3;
        }
        q += 0.003f * (2.0f * u.rng.uniform() - 1.0f);
        break;
    default: break;
    }
    // The guard bends the return smoothly towards a limit of 1.2; without it a hard stop at 8
    // bounds a loop that builds up.
    return guard ? 1.2f * tanhP(q / 1.2f) : std::clamp(q, -8.0f, 8.0f);
}

void Bode::piece(const Params& params, float* left, float* right, int n)
{
    const double sr = double(sampleRate);
    const int type = storedType;
    const int character = std::clamp(int(params.menu1), 0, 7);
    const int route = std::clamp(int(params.menu2), 0, 5);
    const bool guard = params.pill2;
    const float g = feedback;
    // "Barberpole" gets slightly more feedback for the same knob and reaches a factor of 1 at
    // about 98 %.
    const float gBarber = std::min(1.02f * g, 1.0f);
    const float lineSize = float(units[0].line.mask + 1);

    for (int i = 0; i < n; ++i) {
        const float dry[2] = {left[i], right[i]};
        float x[2] = {dry[0], dry[1]};
        if (route == kMonoSum)
            x[0] = x[1] = 0.5f * (dry[0] + dry[1]);

        const float e = 0.5f * (std::abs(dry[0]) + std::abs(dry[1]));
        // Follows the dry input, 10 ms up and 150 ms down, before any routing changes the signal.
        env = flush(e + (env - e) * (e > env ? envAttack : envRelease));
        const float env2 = std::min(2.0f * env, 1.0f);
        const float env4 = std::min(4.0f * env, 1.0f);

        driftPhase += driftStep;
        if (driftPhase >= 1.0) {
            driftPhase -= std::floor(driftPhase);
            driftTarget = 2.0f * driftRng.uniform() - 1.0f;
        }
        drift = driftTarget + (drift - driftTarget) * driftPole;
        // The envelope's share reaches 2 kHz: with envShift 0.5 and env at 0.25, env2 is 0.5 and
        // the push is 500 Hz.
        const float F = shiftHz + fineHz + drift * driftHz + envShift * 2000.0f * env2;

        float low[2] = {0.0f, 0.0f};
        float high[2] = {x[0], x[1]};
        if (lowKeepOn)
            for (int c = 0; c < 2; ++c)
                lowKeep.process(x[c], c, low[c], high[c]);

        float T = loopSeconds;
        if (character == kTapeLoop) {
            wowPhase += 0.6 / sr;
            if (wowPhase > 1.0)
                wowPhase -= 1.0;
            // A 0.6 Hz wow of 0.3 %: a loop of 120 ms swings by 0.36 ms either way.
            T *= float(1.0 + 0.003 * sinCycles(wowPhase));
        }

        float ret[2][2];
        for (int c = 0; c < 2; ++c) {
            const float Tc = c == 1 && route == kWide ? 1.5f * T : T;
            const float delay = std::clamp(Tc * sampleRate, 2.0f, lineSize - 3.0f);
            // Both channels are read before either line is written. This keeps the sides symmetric
            // and lets the swap below hand each side the other's return.
            ret[c][0] = loopReturn(units[size_t(2 * c)], delay, float(c), character, guard);
            // Only "Spiral" writes the second line; for the other types it is
            // silent and its return unused, so only its "Ash" clock and
            // generator move on.
            LoopUnit& second = units[size_t(2 * c + 1)];
            if (type == kSpiral) {
                ret[c][1] = loopReturn(second, delay, float(c), character, guard);
            } else {
                ret[c][1] = 0.0f;
                if (character == kAsh)
                    idleAsh(second);
            }
        }
        if (route == kCross)
            std::swap(ret[0], ret[1]);

        float result[2];
        for (int c = 0; c < 2; ++c) {
            const float xc = high[c];
            const float p0 = ret[c][0];
            const float p1 = ret[c][1];
            Shifter* s = shifters.data() + 3 * c;
            DelayLine& mainLine = units[size_t(2 * c)].line;
            // At stereo 0 the right side moves with the left, at 0.5 it stands still and at 1 it
            // goes the opposite way. "Wide" then turns the sign round.
            float fc = c == 0 ? F : F * (1.0f - 2.0f * stereo);
            if (c == 1 && route == kWide)
                fc = -fc;
            float out = 0.0f;
            switch (type) {
            // Here the delayed sound is shifted and the input enters the line as it is, so an echo
            // is heard even at feedback 0.
            case kEchobode: {
                out = s[0].shift(p0, fc, direction, sr);
                writeTo(mainLine, xc + g * out);
                break;
            }
            case kRing: {
                // The carrier is a cosine; stereo moves the right side's up to a quarter cycle
                // further. The oscillator is used without the Hilbert filter, and diffusion
                // doubles as the blend towards tremolo with an audible carrier.
                const double o = c == 0 ? 0.0 : 0.25 * double(stereo);
                const auto k = float(sinCycles(s[0].phase + o + 0.25));
                s[0].advance(std::abs(double(fc)), sr);
                const float v = xc + g * p0;
                out = v * k + diffusion * (v * (0.5f * k + 0.5f) + 0.25f * k * env4 - v * k);
                writeTo(mainLine, out);
                break;
            }
            case kSpiral: {
                // Two separate loops, one climbing and one falling by the same |F|. The sign of F
                // and the direction only decide which one is louder in the output.
                const float a = s[0].shift(xc + g * p0, std::abs(F), 1.0f, sr);
                const float bb = s[1].shift(xc + g * p1, std::abs(F), 0.0f, sr);
                writeTo(mainLine, a);
                writeTo(units[size_t(2 * c + 1)].line, bb);
                float w = direction;
                if (c == 1)
                    w += (1.0f - 2.0f * w) * stereo;
                const float v = F < 0.0f ? 1.0f - w : w;
                // The two weights add up to 1.3 for any v, so the balance changes but their sum
                // does not: v = 1 gives 1 and 0.3 before the common scale.
                out = (a * (0.3f + 0.7f * v) + bb * (0.3f + 0.7f * (1.0f - v))) * 1.4142f / 1.3f;
                break;
            }
            case kChorale: {
                const float v = xc + g * p0;
                const float r1 = c == 0 ? -0.618f : 1.414f;
                const float r2 = c == 0 ? 1.618f : -0.707f;
                // Three shifts from one input at fixed ratios, different for each side, halved
                // before they go back into the loop.
                out = (s[0].shift(v, fc, direction, sr) + s[1].shift(v, r1 * fc, direction, sr)
                       + s[2].shift(v, r2 * fc, direction, sr))
                    * 0.5f;
                writeTo(mainLine, out);
                break;
            }
            case kFreeze: {
                out = s[0].shift(p0, fc, direction, sr);
                // Feedback trades input for hold: at g = 0 the input enters fully and the loop at
                // half, at g = 1 the input drops to 0.4 and the loop runs at full level, with
                // tanhP bounding what is stored.
                writeTo(mainLine, tanhP(xc * (1.0f - 0.6f * g) + (0.5f + 0.5f * g) * out));
                break;
            }
            default: {
                // "Shift First" plays the loop's return, so nothing of the shifted sound is heard
                // until one loop time has passed.
                if (route == kShiftFirst) {
                    writeTo(mainLine, s[0].shift(xc + g * p0, fc, direction, sr));
                    out = p0;
                } else if (route == kShiftLast) {
                    // The loop itself stays unshifted here, so the repeats are all moved by the
                    // same amount.
                    const float v = xc + g * p0;
                    writeTo(mainLine, v);
                    out = s[0].shift(v, fc, direction, sr);
                } else {
                    // The shift sits inside the loop, so it adds up: at +100 Hz the repeats come
                    // back at +200, +300 and so on.
                    out = s[0].shift(xc + (type == kBarberpole ? gBarber : g) * p0, fc, direction, sr);
                    writeTo(mainLine, out);
                }
                break;
            }
            }
            result[c] = out + low[c];
        }

        // A linked peak limiter. The level jumps up at once and falls over 120 ms, and one divisor
        // serves both sides: a peak of 2 halves both, which keeps the stereo balance and brings
        // the result to 1 at most.
        if (guard) {
            const float p = std::max(std::abs(result[0]), std::abs(result[1]));
            if (p > guardLevel) {
                guardLevel = p;
            } else {
                guardLevel = flush(p + (guardLevel - p) * guardPole);
            }
            if (guardLevel > 1.0f) {
                result[0] /= guardLevel;
                result[1] /= guardLevel;
            }
        }

        mixLevel = mixTarget + (mixLevel - mixTarget) * mixPole;
        // dry is the untouched input, also for "Mono Sum", so a mix of 0 gives the input back.
        left[i] = dry[0] + (result[0] - dry[0]) * mixLevel;
        right[i] = dry[1] + (result[1] - dry[1]) * mixLevel;
    }
}

// The shift knob: a cubic curve over -5..+5 kHz; below 0 reads as its bottom.
std::string shiftKnobText(int /*type*/, int knob, float x)
{
    if (knob != kShiftKnob)
        return {};
    // The same cube as in control(): 0.6 gives f = 0.2 and reads "+40 Hz", 0.52 gives "+0.32 Hz".
    const double f = x < 0.0f ? -1.0 : 2.0 * double(std::min(x, 1.0f)) - 1.0;
    const double shift = 5000.0 * f * f * f;
    const double a = std::abs(shift);
    char buf[48];
    if (a >= 1000.0)
        std::snprintf(buf, sizeof buf, "%+.2f kHz", shift / 1000.0);
    else
        std::snprintf(buf, sizeof buf, a < 10.0 ? "%+.2f Hz" : "%+.0f Hz", shift);
    return buf;
}

} // namespace bode

const KindDesc& BodeDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Bode;
        const std::vector<std::string> characters = {"Pristine",  "Dome '64", "Tube 735", "Leaky",
                                                     "Tape Loop", "Crush",    "Iron",     "Ash"};
        for (const char* name : {"Shift", "Barberpole", "Echobode", "Detune", "Ring", "Spiral", "Chorale", "Freeze"})
            d.types.push_back(TypeDesc{name, "", characters});
        KnobDesc* k = d.knobs.data();
        // control() does not use this linear range for the shift; it curves the raw knob value
        // itself, and shiftKnobText() prints the curved figure.
        k[bode::kShiftKnob] =
            knob("Shift", "How many Hz every frequency moves. Centre = none; fine near the middle, huge at the ends.",
                 "Hz", -5000, 5000, 0, 1.0f, true);
        k[bode::kDirection] = knob(
            "Direction", "100 = shift up, 0 = shift down, 50 = both ways at once (ring modulation).", "%", 0, 100, 100);
        k[bode::kFeedback] =
            knob("Fdbk", "Feeds the shifted sound back so each repeat shifts again. Up = spiralling.", "%", 0, 100, 0);
        k[bode::kMix] = knob("Mix", "Dry against shifted.", "%", 0, 100, 100);
        k[bode::kFine] = knob("Fine", "A small shift trim, a couple of Hz.", "Hz", -3, 3, 0, 1.0f, true);
        k[bode::kStereo] =
            knob("Stereo", "100 = the right side shifts the opposite way. 0 = both the same.", "%", 0, 100, 0);
        k[bode::kTime] =
            knob("Time", "The loop or echo time. Longer = slower spirals and echoes.", "ms", 1, 2000, 120, 0.266959f);
        k[bode::kDiffusion] = knob("Diffusion", "Smears the repeats inside the loop.", "%", 0, 100, 0);
        k[bode::kLowKeep] = knob("Low Keep", "Lows below this skip the shifter, up to 2 kHz. All the way down = off.",
                                 "Hz", 20, 2000, 20, 0.289065f);
        k[bode::kDamping] = knob("Damping", "Darkens the repeats. Down = darker.", "%", 0, 100, 100);
        k[bode::kEnv] = knob("Env Shift", "50 = off. Louder input pushes the shift up (above 50) or down (below).", "%",
                             0, 100, 50);
        k[bode::kDrift] = knob("Drift", "A random wander of the shift, up to 40 Hz.", "Hz", 0, 40, 0);
        d.pillNames = {"Sync", "Guard", ""};
        d.menuNames = {"Character", "Route"};
        d.menu2Options = {"Normal", "Cross", "Mono Sum", "Wide", "Shift First", "Shift Last"};
        d.hasBack = true;
        // Bit 6 is the index of kTime, the knob that control() reads as a note length while the
        // first pill is on.
        d.sync = SyncInfo{.pill = 0, .knobMask = 0x40};
        d.knobText = bode::shiftKnobText;
        d.card = CardStart{.pills = {0.0f, 1.0f, 0.0f}};
        d.dice = DiceHints{.placedAs = Kind::Bode};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* BodeVariant(int type)
{
    if (type != bode::kRing)
        return nullptr;
    // The record points into its own carrier member, so the pair must stay in place; a static
    // gives both the same lifetime.
    static const struct Ring {
        KnobDesc carrier =
            knob("Carrier", "0 = classic ring modulation, 100 = tremolo with the carrier heard.", "%", 0, 100, 0);
        KindVariant record;
        Ring() { record.knobs[bode::kDiffusion] = &carrier; }
    } ring;
    return &ring.record;
}

std::unique_ptr<Effect> makeBode()
{
    return std::make_unique<bode::Bode>();
}

} // namespace vtl::fx
