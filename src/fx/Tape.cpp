/*
 * Turns dry audio into a worn tape recording with optional multi-head echo, one sample at a time.
 * Once per chunk, control() turns knobs, menus and host tempo into ramp targets and coefficients,
 * and run() then carries each sample through drive, saturation, filters, the wobbling delay line,
 * hiss, echo heads, width and ducking. The input's mono level steers squeeze, hiss gate and duck
 * alike, while the echo's feedback state lasts from one sample to the next. Reel swaps the
 * saturator and filters for a band-split one but shares everything after it. Preparing must come
 * before running, since it sizes the delay lines.
 */
#include "fx/Tape.h"

#include "core/Decibels.h"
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

namespace tape {

// The values index kType and follow the order of the types in TapeDesc, so a new type has to be
// added at the same place in both.
enum Type { kStudio, kCassette, kReel, kPorta, kWire };
// Positions in the knob arrays of the description and the smoother. Reel reads slots 0..2 as
// Sculpt, Drive and Timbre instead.
enum Knob { kWow, kSaturate, kHiss, kMix, kTime, kRepeats, kDrive, kAge, kFlutter, kBump, kWidth, kDuck };
// The order has to match kHeads and the options of menu 2.
enum Heads { kSingle, kDual, kTriple, kQuad, kSpread, kSwell, kPing, kCascade };

// One machine.
struct Machine {
    // lowPass is a starting point: control() scales it by stock brightness and age.
    float lowPass, highPass, mid, midDb, bump; // Hz, except midDb
    // Multipliers on the knob amounts, except squeeze, the share of the level reduction that
    // applies, and dropouts, which adds to the stock's own.
    float wow, flutter, hiss, squeeze, dropouts;
};

constexpr Machine kType[5] = {
    {9000, 120, 1200, 4.0f, 100, 1.0f, 1.3f, 1.0f, 0.0f, 0.6f}, // Studio
    {13000, 30, 3000, 1.5f, 70, 0.9f, 1.0f, 1.0f, 0.4f, 0.2f},  // Cassette
    {20000, 10, 1000, 0.0f, 90, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // Reel
    {10000, 40, 2500, 1.5f, 80, 1.0f, 1.0f, 2.5f, 1.0f, 0.2f},  // Porta
    {3800, 260, 1000, 6.0f, 150, 2.5f, 1.5f, 1.3f, 0.0f, 0.4f}, // Wire
};

// One tape stock (menu 1 of Studio and Cassette).
struct Stock {
    // Most fields multiply the machine's values. bumpOffset counts 2 dB a unit and driveOffset 6
    // dB a unit, so Hot adds 3 dB of bump and 1.8 dB of drive.
    float saturation, brightness, hiss, wow, flutter, dropouts, bumpOffset, driveOffset;
};

// Rows 0, 1 and 3 also serve Reel, Porta and Wire, which have no stock menu, so reordering the
// rows changes those types too.
constexpr Stock kStock[8] = {
    {0.8f, 1.3f, 0.6f, 0.8f, 0.8f, 0.0f, 0.0f, 0.0f},   // Fresh
    {1.2f, 0.8f, 1.0f, 1.0f, 1.0f, 0.2f, 1.0f, 0.1f},   // Ferric
    {0.9f, 1.2f, 0.5f, 0.9f, 0.9f, 0.1f, -0.5f, 0.0f},  // Chrome
    {1.3f, 0.6f, 1.3f, 1.5f, 1.2f, 0.4f, 1.5f, 0.1f},   // Vintage
    {1.2f, 0.5f, 1.5f, 1.4f, 1.5f, 1.0f, 0.5f, 0.0f},   // Worn
    {1.4f, 0.45f, 1.6f, 2.2f, 2.0f, 2.0f, 0.5f, 0.0f},  // Chewed
    {1.8f, 0.85f, 1.0f, 1.0f, 1.0f, 0.2f, 1.5f, 0.3f},  // Hot
    {0.6f, 1.0f, 0.8f, 0.9f, 0.9f, 0.1f, -1.0f, -0.1f}, // Cold
};

// The playback heads of menu 2: per head a multiple of the echo time, a pan
// and a gain.
struct HeadRow {
    // Entries past count are zero and are not read.
    int count;
    std::array<float, 4> time, pan, gain;
};

constexpr HeadRow kHeads[8] = {
    {1, {1}, {0}, {1}},                                                                // Single
    {2, {1, 2}, {-0.4f, 0.4f}, {0.8f, 0.7f}},                                          // Dual
    {3, {1, 2, 3}, {-0.5f, 0.0f, 0.5f}, {0.7f, 0.6f, 0.55f}},                          // Triple
    {4, {1, 2, 3, 4}, {-0.6f, -0.2f, 0.2f, 0.6f}, {0.6f, 0.55f, 0.5f, 0.45f}},         // Quad
    {2, {1, 1.5f}, {-1.0f, 1.0f}, {0.8f, 0.8f}},                                       // Spread
    {4, {1, 1.33f, 1.67f, 2}, {-0.3f, 0.3f, -0.3f, 0.3f}, {0.3f, 0.45f, 0.6f, 0.75f}}, // Swell
    {2, {1, 2}, {-1.0f, 1.0f}, {0.9f, 0.9f}},                                          // Ping
    {4, {0.5f, 1, 1.5f, 2}, {0.2f, -0.2f, 0.4f, -0.4f}, {0.75f, 0.55f, 0.4f, 0.3f}},   // Cascade
};

using Section = b::BiquadF;

// The tape path's filters of one channel.
struct TapeFilters {
    // bump sits before the saturation, so a larger bass lift also distorts more; the other four
    // shape the saturated signal.
    Section bump, mid, highPass, lowPass1, lowPass2;
};

// Reel's band-split saturator of one channel.
struct ReelFilters {
    Crossover split;
    Section bandPass;
    float lowPass = 0.0f;
};

// The echo's feedback path of one channel.
struct Feedback {
    // lowPass minus low leaves the band the echo keeps, without the bass that would build up over
    // the repeats.
    float lowPass = 0.0f, low = 0.0f; // the 90 Hz one-pole
    // Last input and output of the DC blocker.
    float dcIn = 0.0f, dcOut = 0.0f;
    // What the next sample adds to the echo line, so the loop holds one sample of delay outside
    // the line.
    float signal = 0.0f;
};

// Coefficients of a section at f Hz; w is 2 pi / sr below 1 Hz.
double omega(double f, double sr)
{
    // The cap just below half the sample rate keeps sin(w) positive, and with it the filters
    // stable. At 48 kHz a request for 30 kHz is taken as 23520 Hz.
    return 2.0 * std::numbers::pi * (f < 1.0 ? 1.0 : std::min(f, 0.49 * sr)) / sr;
}

void setPeak(Section& s, double f, double db, double q, double sr)
{
    const double w = omega(f, sr);
    // The gain at the centre comes out as a squared, so a has to be the root of the wanted gain.
    const double a = dbToRootGainPow(db);
    const double alpha = std::sin(w) / q;
    const double a0 = 1.0 + alpha / a;
    s.b0 = float((1.0 + alpha * a) / a0);
    s.b1 = s.a1 = float(-2.0 * std::cos(w) / a0);
    s.b2 = float((1.0 - alpha * a) / a0);
    s.a2 = float((1.0 - alpha / a) / a0);
}

// A second-order low or high pass with unity gain in its pass band. As in setPeak, q is twice the
// customary Q.
void setPass(Section& s, double f, double q, bool high, double sr)
{
    const double w = omega(f, sr);
    const double c = std::cos(w);
    const double alpha = std::sin(w) / q;
    const double a0 = 1.0 + alpha;
    s.b0 = s.b2 = float((high ? 1.0 + c : 1.0 - c) / 2.0 / a0);
    s.b1 = float((high ? -(1.0 + c) : 1.0 - c) / a0);
    s.a1 = float(-2.0 * c / a0);
    s.a2 = float((1.0 - alpha) / a0);
}

class Tape final : public FxBase {
public:
    // Builds the shared description now, so plain() finds it ready during processing and does not
    // build strings there.
    Tape() { (void)TapeDesc(); }

    Kind kind() const override { return Kind::Tape; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    float memorySeconds(const Params&) const override
    {
        // Four is the largest head multiple, Quad's last: a 300 ms echo gives 1.2 s. With the echo
        // off, 50 ms still outlasts the 30 ms wow line.
        return echoSamples > 0.0f ? 4.0f * echoSamples / sampleRate : 0.05f;
    }

private:
    void control(const Params& params, const HostTime& time);
    float plain(int k) const noexcept { return TapeDesc().knobs[size_t(k)].toPlain(smoother.smoothed[size_t(k)]); }
    float onePole(float hz) const noexcept
    {
        // Coefficient for the update y += c * (x - y). At 48 kHz, 90 Hz gives about 0.0117.
        return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / sampleRate);
    }

    KnobSmoother smoother;
    DelayLine wowLine[2], echoLine[2], shortLine[2];
    TapeFilters tape[2];
    ReelFilters reel[2];
    // Both are low passes: hissHigh sets the upper edge of the noise band and hissLow the lower
    // edge, by subtraction.
    float hissHigh[2] = {}, hissLow[2] = {};
    Feedback feedback[2];
    float dcPole = 0.995f;

    float squeezeLevel = 0.0f, gateLevel = 0.0f, duckLevel = 0.0f;
    float squeezeAttack = 0.0f, squeezeRelease = 0.0f;
    // Samples left of the start: from the first sound a new instance hears,
    // for one attack time, the squeeze meets the level at once, so a start
    // into a loud signal is not louder than the steady state.
    int squeezeWarm = 0;
    float gateAttack = 0.0f, gateRelease = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;

    // Phase in cycles, 0 to 1. A step is only about 0.00001 at 48 kHz, hence double.
    double wowPhase = 0.0, wowStep = 0.5 / 48000.0;
    Wander wowDrift, flutterDrift, levelDrift;
    // dropTarget jumps down at a dropout and creeps back to 1; dropGain glides after it, so the
    // level does not click.
    float dropTarget = 1.0f, dropGain = 1.0f;
    Rng dropRng{61}, hissRng{62};

    // control() sets the targets and run() advances each of these once per sample on every path,
    // so none falls behind while its feature is idle.
    Ramp dryGain, wetGain, wowDepth, flutterDepth, saturation, hiss, driveGain, echoTime, repeats, width, duck;

    int type = kStudio;
    int heads = kSingle;
    float stockSaturation = 1.0f;
    float dropoutRate = 0.0f, levelAmount = 0.0f, squeezeAmount = 0.0f;
    float echoSamples = -1.0f; // -1 while the echo is off
    bool echoOn = false;
    // Sum of the head gains, at least 1; dividing the feedback by it keeps more heads from raising
    // the loop gain.
    float headGainSum = 1.0f;
    // Used by Reel alone. timbre runs from -1 to 1 with 0 as flat.
    float sculpt = 0.0f, drive = 0.0f, timbre = 0.0f;
    float feedbackLowCoef = 0.0f, feedbackHighCoef = 0.0f, hissHighCoef = 0.0f, hissLowCoef = 0.0f;
    float reelLowCoef = 0.0f;

    // The saturation curve of the current saturation and stock.
    struct Curve {
        // Saturation is clamped to 0..1, so -1 never matches and the first sample computes the
        // curve.
        float saturation = -1.0f, stock = -1.0f; // what k, bias, offset and norm were made for
        float k = 1.0f, bias = 0.0f, offset = 0.0f, norm = 1.0f;
    } curve;
};

void Tape::prepareFx()
{
    (void)TapeDesc();
    // The smoother moves once per 32 samples with a 20 ms time constant: at 48 kHz the factor is
    // exp(-32 / 960), about 0.967.
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.02f));
    for (int ch = 0; ch < 2; ++ch) {
        // The deepest wow is Wire at full knob: 7.5 ms of depth, which the sine alone lifts to
        // 13.5 ms, so 30 ms leaves room.
        wowLine[ch].allocate(int(0.03f * sampleRate) + 4);
        // Enough for a head at twice the longest echo of 8 s. run() holds longer multiples at the
        // end of the line.
        echoLine[ch].allocate(int(16.05f * sampleRate) + 4);
        shortLine[ch].allocate(int(0.01f * sampleRate) + 4);
    }
    squeezeAttack = timeCoef(sampleRate, 0.01f);
    squeezeRelease = timeCoef(sampleRate, 0.25f);
    duckAttack = timeCoef(sampleRate, 0.005f);
    duckRelease = timeCoef(sampleRate, 0.3f);
    gateAttack = timeCoef(sampleRate, 0.002f);
    gateRelease = timeCoef(sampleRate, 0.06f);
    // A corner of 10 Hz, since 62.83 is 2 pi times 10; at 48 kHz the pole is about 0.9987.
    dcPole = 1.0f - 62.831856f / sampleRate;
}

// Clears what holds sound or motion. Coefficients and the saturation curve stay, as they depend on
// settings alone.
void Tape::resetFx()
{
    smoother.primed = false;
    for (int ch = 0; ch < 2; ++ch) {
        wowLine[ch].clear();
        echoLine[ch].clear();
        shortLine[ch].clear();
        for (Section* s : {&tape[ch].bump, &tape[ch].mid, &tape[ch].highPass, &tape[ch].lowPass1, &tape[ch].lowPass2,
                           &reel[ch].split.low1, &reel[ch].split.low2, &reel[ch].split.high1, &reel[ch].split.high2,
                           &reel[ch].bandPass})
            s->s1 = s->s2 = 0.0f;
        reel[ch].lowPass = 0.0f;
        hissHigh[ch] = hissLow[ch] = 0.0f;
        feedback[ch] = Feedback{};
    }
    squeezeLevel = gateLevel = duckLevel = 0.0f;
    squeezeWarm = 0;
    for (Ramp* r : {&dryGain, &wetGain, &wowDepth, &flutterDepth, &saturation, &hiss, &driveGain, &echoTime, &repeats,
                    &width, &duck})
        r->unprime();
    wowPhase = 0.0;
    // Separate seeds keep the three drifts from moving together, and fixed ones make each run
    // after a reset repeat the last.
    wowDrift.reset(7);
    flutterDrift.reset(8);
    levelDrift.reset(9);
    dropRng.seed(61);
    hissRng.seed(62);
    dropTarget = dropGain = 1.0f;
    echoSamples = -1.0f;
    echoOn = false;
}

// Recomputes every setting from the smoothed knobs. Filter states are left alone, so moving a knob
// does not interrupt the sound.
void Tape::control(const Params& params, const HostTime& time)
{
    // Has to come first: k and plain() below read the values this step updates.
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 4);
    const Machine& T = kType[type];
    // Just these two types use the back knobs, the menus and the echo; the others get fixed values
    // below.
    const bool full = type == kStudio || type == kCassette;

    int stock = 0;
    float age = 0.0f, flutter = 0.3f, wowRate = 0.5f, driveDb = 2.0f, bumpDb = 2.0f;
    if (full) {
        stock = std::clamp(int(params.menu1), 0, 7);
        heads = std::clamp(int(params.menu2), 0, 7);
        age = k[kAge];
        flutter = k[kFlutter];
        driveDb = plain(kDrive);
        bumpDb = plain(kBump);
        // The knob's centre gives 1, which leaves the stereo image as it is; full gives a doubled
        // side signal.
        width.setTarget(2.0f * k[kWidth]);
        duck.setTarget(k[kDuck]);
    } else {
        stock = type == kReel ? 0 : type == kPorta ? 1 : 3;
        heads = kSingle;
        age = type == kReel ? 0.0f : type == kPorta ? 0.3f : 0.5f;
        flutter = type == kWire ? 0.5f : 0.3f;
        wowRate = type == kWire ? 0.8f : 0.5f;
        driveDb = bumpDb = type == kPorta ? 4.0f : 2.0f;
        width.setTarget(1.0f);
        duck.setTarget(0.0f);
    }
    const Stock& S = kStock[stock];

    // Reel's first three knobs carry other meanings, so reading them as wow, saturation and hiss
    // would add unwanted wobble and noise.
    if (type == kReel) {
        wowDepth.setTarget(0.0f);
        flutterDepth.setTarget(0.0f);
        saturation.setTarget(0.0f);
        hiss.setTarget(0.0f);
    } else {
        // Squaring the knob gives finer control near zero. Studio with Fresh at Wow 20: 0.04 * 4 *
        // 0.8 * 0.5 = 0.064 ms, about 3 samples at 48 kHz.
        wowDepth.setTarget(sampleRate * k[kWow] * k[kWow] * 4.0f * T.wow * S.wow * 0.001f * 0.5f);
        // A little of the Wow knob leaks in, so wow brings some flutter even with Flutter at 0.
        flutterDepth.setTarget((0.05f * k[kWow] + 0.8f * flutter * flutter) * T.flutter * S.flutter * 0.001f
                               * sampleRate * 0.5f);
        saturation.setTarget(std::clamp(k[kSaturate], 0.0f, 1.0f));
        hiss.setTarget(k[kHiss] * k[kHiss] * 0.02f * T.hiss * S.hiss);
    }
    driveGain.setTarget(dbToGain(driveDb + 6.0f * S.driveOffset));
    wowStep = double(wowRate) / double(sampleRate);

    const double sr = sampleRate;
    // Age removes up to 70 percent of the bandwidth. Studio with Fresh at Age 10: 9000 * 1.3 *
    // 0.93 = 10881 Hz.
    const double fc = std::min(double(T.lowPass) * S.brightness * (1.0 - 0.7 * double(age)), 0.45 * sr);
    for (TapeFilters& f : tape) {
        setPeak(f.bump, T.bump, double(bumpDb) + 2.0 * double(S.bumpOffset), 1.8, sr);
        setPeak(f.mid, T.mid, T.midDb, 2.4, sr);
        setPass(f.lowPass1, fc, 1.2, false, sr);
        setPass(f.lowPass2, 1.3 * fc, 1.0, false, sr);
        setPass(f.highPass, T.highPass, 1.2, true, sr);
    }

    // Chance of a dropout per sample. Studio with Worn at full Age: 4 * (0.6 + 0.3) = 3.6 a second
    // on average.
    dropoutRate = 4.0f * age * (T.dropouts + 0.3f * S.dropouts) / sampleRate;
    levelAmount = 0.25f * age;
    squeezeAmount = T.squeeze;
    stockSaturation = S.saturation;

    const bool on = full && params.pill1;
    double ms = plain(kTime);
    if (params.pill2) {
        // The knob's bottom is the shortest note. At the centre, position 9 is "1/4T", which lasts
        // 333 ms at 120 BPM.
        const int note = syncNoteByLength(roundClamp(double(k[kTime]) * 18.0, 0, 18));
        // The floor of 1 BPM avoids a division by zero when the host reports no tempo.
        ms = syncNoteQuarters(note, time.numerator) * 60.0 / std::max(time.tempo, 1.0) * 1000.0;
    }
    const double seconds = ms >= 10.0 ? std::min(ms, 8000.0) / 1000.0 : 0.01; // NaN as the shortest
    const float samples = float(sr * seconds);
    // The target follows the knob even while the echo is off, so switching it on does not sweep in
    // from an old time.
    echoTime.setTarget(samples);
    echoSamples = on ? samples : -1.0f;
    echoOn = on;

    const HeadRow& row = kHeads[heads];
    float sum = 0.0f;
    for (int h = 0; h < row.count; ++h)
        sum += row.gain[size_t(h)];
    // Quad sums to 2.1, Single to 1. The floor keeps a quieter row from being boosted in the loop.
    headGainSum = std::max(sum, 1.0f);
    // Passes 1 at about 89 percent of the knob, where the echo can sustain itself; the tanhP in
    // the loop then bounds it.
    repeats.setTarget(on ? 1.1f * std::pow(k[kRepeats], 0.8f) : 0.0f);

    // Lower than the tape's own corner, so each repeat comes back duller than the one before.
    feedbackLowCoef = onePole(std::min({0.7f * float(fc), 0.45f * sampleRate, 0.49f * sampleRate}));
    feedbackHighCoef = onePole(std::min(90.0f, 0.49f * sampleRate));
    hissHighCoef = onePole(std::min({9000.0f, 0.45f * sampleRate, 0.49f * sampleRate}));
    hissLowCoef = onePole(std::min(900.0f, 0.49f * sampleRate));

    sculpt = k[0];
    drive = k[1];
    timbre = 2.0f * (k[2] - 0.5f);
    if (type == kReel) {
        const double w = omega(2200.0, sr);
        // Twelve is twice a Q of 6: a narrow band around 2200 Hz with a gain of 1 at its centre.
        const double alpha = std::sin(w) / 12.0;
        const double a0 = 1.0 + alpha;
        for (ReelFilters& f : reel) {
            f.split.setButterworth(250.0, sr, double(std::sqrt(2.0f)));
            f.bandPass.b0 = float(alpha / a0);
            f.bandPass.b1 = 0.0f;
            f.bandPass.b2 = float(-alpha / a0);
            f.bandPass.a1 = float(-2.0 * std::cos(w) / a0);
            f.bandPass.a2 = float((1.0 - alpha) / a0);
        }
        reelLowCoef = onePole(std::min(1800.0f, 0.49f * sampleRate));
    }

    // A linear crossfade: the two gains sum to 1.
    dryGain.setTarget(1.0f - k[kMix]);
    wetGain.setTarget(k[kMix]);
}

void Tape::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // Has to run before heads and type are read below. Calls that begin inside a chunk keep the
    // settings of its start.
    if (sampleCount % kChunk == 0)
        control(params, time);
    const double rate = sampleRate;
    const HeadRow& row = kHeads[heads];
    const bool isReel = type == kReel;
    // Reel's per-call gains and normalisers.
    const float lowDrive = 1.0f + 6.0f * sculpt;
    // Divides out only part of the drive, so more Sculpt also means louder bass at low levels. At
    // 30 percent the drive is 2.8 and the divisor about 2.06.
    const float lowNorm = std::pow(lowDrive, 0.7f);
    const float highDrive = 1.0f + 10.0f * drive;
    const float highNorm = std::pow(highDrive, 0.6f);
    // A wake from sleep is no start.
    if (firstSound)
        squeezeWarm = int(0.01f * sampleRate);

    for (int i = 0; i < n; ++i) {
        // Copied first, because left and right are overwritten while the dry signal is still
        // needed for the mix.
        const float in[2] = {left[i], right[i]};
        const float wowD = wowDepth.advance();
        const float flutterD = flutterDepth.advance();
        const float sat = saturation.advance();
        const float hissLevel = hiss.advance();
        const float gainIn = driveGain.advance();
        const float echo = echoTime.advance();
        const float rep = repeats.advance();
        const float w = width.advance();
        const float duckAmount = duck.advance();

        wowPhase += wowStep;
        if (wowPhase >= 1.0)
            wowPhase -= 1.0;
        const float wowSine = float(sinCycles(wowPhase));
        const float wowWander = wowDrift.advance(0.3 / rate);
        // Flutter is tied to the wow rate: 8.65 Hz at a wow of 0.5 Hz, 13.84 Hz on Wire.
        const float flutterSine = float(sinCycles(frac(17.3 * wowPhase)));
        const float flutterWander = flutterDrift.advance(14.0 / rate);

        // The rate is tested first, so no random number is drawn without dropouts. A hit drops the
        // target to 0.25..0.75.
        if (dropoutRate > 0.0f && dropRng.uniform() < dropoutRate)
            dropTarget = 0.25f + 0.5f * dropRng.uniform();
        // Recovery takes some 5000 samples, while the gain below follows within about 100.
        dropTarget += (1.0f - dropTarget) * 0.0002f;
        dropGain += (dropTarget - dropGain) * 0.01f;

        const float level = 1.0f + levelAmount * levelDrift.advance(0.2 / rate);
        // Delay in samples. The leading 1 in each bracket offsets the swing, so the delay does not
        // have to go below zero.
        const float mod = wowD * (1.0f + 0.8f * wowSine + 0.2f * wowWander)
            + flutterD * (1.0f + 0.6f * flutterSine + 0.4f * flutterWander);

        // Taken from the dry input, so echoes and hiss cannot trigger the squeeze, the gate or the
        // duck.
        const float m = std::abs((in[0] + in[1]) / 2.0f);
        follow(squeezeLevel, m, squeezeWarm > 0 ? 1.0f : squeezeAttack, squeezeRelease);
        squeezeWarm -= squeezeWarm > 0 ? 1 : 0;
        // The reduction tops out at 35 percent, reached at a level near 0.23; Porta applies it in
        // full, Cassette 40 percent of it.
        const float squeezeGain = 1.0f - squeezeAmount * std::min(1.5f * squeezeLevel, 0.35f);
        const float g = dropGain * level * squeezeGain;

        // Skips the roots and tanhP while neither input changes. An exact comparison is enough, as
        // it looks for any change at all.
        if (sat != curve.saturation || stockSaturation != curve.stock) {
            curve.saturation = sat;
            curve.stock = stockSaturation;
            curve.k = 1.0f + 5.0f * sat * sat * stockSaturation;
            curve.bias = 0.08f * sat;
            // The bias makes the curve uneven for warmth; subtracting its value at silence keeps
            // it from adding a constant offset there.
            curve.offset = tanhP(curve.bias);
            curve.norm = std::sqrt(curve.k) * std::sqrt(std::sqrt(curve.k)); // k^0.75
        }
        const float kk = curve.k, bias = curve.bias, offset = curve.offset, norm = curve.norm;

        float out[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float x = in[ch] * gainIn;
            float y;
            if (isReel) {
                ReelFilters& f = reel[ch];
                float low, high;
                f.split.split(x, low, high);
                low = tanhP(lowDrive * low) / lowNorm;
                // At 0 the highs pass untouched. Otherwise the sine folds them: the output peaks
                // at an input of 1.67 and falls again up to the clamp at 3.
                if (drive != 0.0f)
                    high = 1.2f * std::sin(0.3f * std::numbers::pi_v<float> * std::clamp(highDrive * high, -3.0f, 3.0f))
                        / highNorm;
                y = low + high;
                if (timbre < 0.0f) {
                    f.lowPass = flush(f.lowPass + reelLowCoef * (y - f.lowPass));
                    // Fades from y to the darkened version, which replaces it fully at -1.
                    y += -timbre * (0.7f * tanhP(2.0f * f.lowPass) - y);
                } else if (timbre > 0.0f) {
                    // At full Timbre the centre of the band is raised to 3.5 times its level.
                    y += 2.5f * timbre * f.bandPass.process(y);
                }
            } else {
                TapeFilters& f = tape[ch];
                y = f.bump.process(x);
                y = (tanhP(kk * y + bias) - offset) / norm;
                y = f.lowPass2.process(f.lowPass1.process(f.highPass.process(f.mid.process(y))));
            }
            DelayLine& line = wowLine[ch];
            line.write(y);
            // The upper limit leaves room for the extra samples interpolation reads beyond d.
            const float d = std::clamp(mod, 0.0f, float(line.mask - 3));
            float read;
            // Delays under 2 samples are read by linear interpolation between two neighbours;
            // Reel's zero delay takes this path.
            if (d >= 2.0f) {
                read = line.cubic(d);
            } else {
                const int j = int(d);
                const float a = line.ago(j + 1);
                read = a + (line.ago(j + 2) - a) * (d - float(j));
            }
            out[ch] = read * g;
        }

        if (hissLevel > 0.0f) {
            follow(gateLevel, m, gateAttack, gateRelease);
            // Opens just above 0.0001 and is fully open at 0.0401, so hiss fades out with the
            // playing.
            const float gate = std::clamp((gateLevel - 0.0001f) * 25.0f, 0.0f, 1.0f);
            // Hiss rises as the squeeze pulls the level down: from 0.6 with no reduction to 1.02
            // at the full 35 percent.
            const float scale = hissLevel * gate * (0.6f + 1.2f * (1.0f - squeezeGain));
            for (int ch = 0; ch < 2; ++ch) {
                // A fresh draw per channel makes the hiss stereo.
                const float noise = hissRng.bipolar();
                hissHigh[ch] = flush(hissHigh[ch] + hissHighCoef * (noise - hissHigh[ch]));
                hissLow[ch] = flush(hissLow[ch] + hissLowCoef * (hissHigh[ch] - hissLow[ch]));
                out[ch] += (hissHigh[ch] - hissLow[ch]) * scale;
            }
        }

        // Comes before the heads are added to out, so echoes return to the line through the
        // filtered feedback alone.
        for (int ch = 0; ch < 2; ++ch) {
            echoLine[ch].write(flush(out[ch] + rep * feedback[ch].signal));
            shortLine[ch].write(out[ch]);
        }

        float head[2] = {0.0f, 0.0f};
        float feed[2] = {0.0f, 0.0f};
        if (echoOn) {
            const float top = float(echoLine[0].mask - 3);
            for (int h = 0; h < row.count; ++h) {
                // One sample is taken off because the feedback is written on the next sample. The
                // limits keep the read inside the line.
                const float d = std::min(std::max(echo * row.time[size_t(h)] - 1.0f, 1.0f), top);
                const float tapL = echoLine[0].cubic(d);
                const float tapR = echoLine[1].cubic(d);
                const float gain = row.gain[size_t(h)];
                // Each side's tap feeds the other side's line, so repeats bounce across; the row's
                // pans are not used here.
                if (heads == kPing) {
                    if (h == 0) {
                        head[0] += gain * tapL;
                        feed[1] += gain * tapL;
                    } else {
                        head[1] += gain * tapR;
                        feed[0] += gain * tapR;
                    }
                } else {
                    const float mono = (tapL + tapR) / 2.0f;
                    const float pan = row.pan[size_t(h)];
                    // Constant-power panning scaled so that a centred head gets a gain of 1 on
                    // both sides.
                    head[0] += gain * 1.414f * std::sqrt((1.0f - pan) / 2.0f) * mono;
                    head[1] += gain * 1.414f * std::sqrt((1.0f + pan) / 2.0f) * mono;
                    feed[0] += gain * tapL;
                    feed[1] += gain * tapR;
                }
            }
        } else if (row.count >= 2) {
            const float top = float(shortLine[0].mask - 3);
            for (int h = 0; h < row.count; ++h) {
                const float d = std::clamp(0.0004f * sampleRate * float(h + 1), 0.0f, top);
                const int j = int(d);
                const float f = d - float(j);
                float tap[2];
                for (int ch = 0; ch < 2; ++ch) {
                    const float a = shortLine[ch].ago(j + 1);
                    tap[ch] = a + (shortLine[ch].ago(j + 2) - a) * f;
                }
                const float v = row.gain[size_t(h)] * 0.25f * (tap[0] + tap[1]) / 2.0f;
                const float pan = row.pan[size_t(h)];
                head[0] += std::sqrt((1.0f - pan) / 2.0f) * v;
                head[1] += std::sqrt((1.0f + pan) / 2.0f) * v;
            }
        }

        for (int ch = 0; ch < 2; ++ch) {
            out[ch] += head[ch];
            Feedback& fb = feedback[ch];
            // With the echo off and the loop at rest every state stays 0.
            if (!echoOn && fb.lowPass == 0.0f && fb.low == 0.0f && fb.dcIn == 0.0f && fb.dcOut == 0.0f)
                continue;
            // After the echo is switched off feed is 0, so the states fade until flush brings them
            // to 0 and the test above skips them.
            fb.lowPass = flush(fb.lowPass + feedbackLowCoef * (feed[ch] / headGainSum - fb.lowPass));
            fb.low = flush(fb.low + feedbackHighCoef * (fb.lowPass - fb.low));
            // Near unity gain for quiet repeats, with a ceiling of about 0.77 that stops a loop
            // above unity from growing.
            const float s = tanhP(1.3f * (fb.lowPass - fb.low)) / 1.3f;
            // Needs the previous input, so dcIn may be replaced only afterwards.
            fb.dcOut = flush(s - fb.dcIn + dcPole * fb.dcOut);
            fb.dcIn = s;
            fb.signal = fb.dcOut;
        }

        const float mid = (out[0] + out[1]) / 2.0f;
        const float side = w * (out[0] - out[1]) / 2.0f;
        float l = mid + side;
        float r = mid - side;
        if (duckAmount > 0.0f) {
            follow(duckLevel, m, duckAttack, duckRelease);
            // At full Duck the wet sound falls to a tenth, reached at a level of 0.225. The dry
            // signal is not ducked.
            const float dip = 1.0f - duckAmount * std::min(4.0f * duckLevel, 0.9f);
            l *= dip;
            r *= dip;
        }
        const float dry = dryGain.advance();
        const float wet = wetGain.advance();
        left[i] = dry * in[0] + wet * l;
        right[i] = dry * in[1] + wet * r;
    }
}

// Reel's knobs 1..3, the names Reel, Porta and Wire leave empty, and the
// two records.
struct Store {
    // The records point into this object's own members, so a Store has to stay where it was built;
    // TapeVariant keeps one static instance.
    std::array<KnobDesc, 3> knobs;
    std::string empty;
    SyncInfo noSync;
    // Only Studio and Cassette follow the tempo; unsynced is every other number.
    KindVariant reelRecord, fixedRecord, unsynced;

    Store()
    {
        knobs[0] = knob("Sculpt", "Saturates the bass. Up = warm, thick lows.", "", 0, 100, 30);
        knobs[1] = knob("Drive", "Fuzz on the mids and highs. Up = more edge and fold.", "", 0, 100, 20);
        knobs[2] = knob("Timbre", "Centre = flat. Left = darker folds, right = a talking resonance.", "", 0, 100, 50,
                        1.0f, true);
        for (KindVariant* v : {&reelRecord, &fixedRecord}) {
            v->pillNames = {&empty, &empty, &empty};
            v->menuNames = {&empty, &empty};
            v->hasBack = 0;
        }
        for (KindVariant* v : {&reelRecord, &fixedRecord, &unsynced})
            v->sync = &noSync;
        // Only Reel renames its front knobs; fixedRecord is given no knobs of its own.
        for (size_t i = 0; i < knobs.size(); ++i)
            reelRecord.knobs[i] = &knobs[i];
    }
};

} // namespace tape

const KindDesc& TapeDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Tape;
        // The order has to match kStock, since menu 1's choice indexes that table.
        const std::vector<std::string> stocks = {"Fresh", "Ferric", "Chrome", "Vintage",
                                                 "Worn",  "Chewed", "Hot",    "Cold"};
        d.types = {TypeDesc{"Studio", "", stocks}, TypeDesc{"Cassette", "", stocks}, TypeDesc{"Reel", "", {}},
                   TypeDesc{"Porta", "", {}}, TypeDesc{"Wire", "", {}}};
        KnobDesc* k = d.knobs.data();
        k[tape::kWow] = knob("Wow", "Slow pitch wobble from the tape speed.", "", 0, 100, 20);
        k[tape::kSaturate] = knob("Saturate", "Tape saturation. Up = warmer and more compressed.", "", 0, 100, 40);
        k[tape::kHiss] = knob("Hiss", "Tape noise under the sound, only while it plays.", "", 0, 100, 15);
        k[tape::kMix] = knob("Mix", "Dry against tape. 100 = only the tape sound.", "%", 0, 100, 100);
        k[tape::kTime] = knob("Time", "The tape echo time, 10 ms to 8 s (note lengths with Sync).", "ms", 10, 8000, 300,
                              0.22953419f);
        k[tape::kRepeats] =
            knob("Repeats", "How many tape echoes return. Near the top it sings on its own.", "", 0, 100, 40);
        k[tape::kDrive] = knob("Drive", "How hot the sound hits the tape, up to +18 dB.", "dB", 0, 18, 3);
        k[tape::kAge] = knob("Age", "Worn tape: duller highs, dropouts and level drift.", "", 0, 100, 10);
        k[tape::kFlutter] = knob("Flutter", "Fast pitch jitter.", "", 0, 100, 15);
        k[tape::kBump] = knob("Bump", "The bass lift a tape head adds, up to +12 dB.", "dB", 0, 12, 3);
        k[tape::kWidth] = knob("Width", "Stereo width of the tape sound.", "", 0, 100, 50);
        k[tape::kDuck] = knob("Duck", "The tape sound dips while you play and comes back in the gaps.", "", 0, 100, 0);
        d.pillNames = {"Delay", "Sync", ""};
        d.menuNames = {"Character", "Heads"};
        // The order has to match kHeads.
        d.menu2Options = {"Single", "Dual", "Triple", "Quad", "Spread", "Swell", "Ping", "Cascade"};
        d.hasBack = true;
        // Pill 1 is "Sync", counted from 0, and bit 4 of the mask is the Time knob.
        d.sync = SyncInfo{.pill = 1, .knobMask = 0x10};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Tape};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

// Null means the shared description applies unchanged. A number outside the five types gets the
// record without sync.
const KindVariant* TapeVariant(int type)
{
    static const tape::Store store;
    if (type == tape::kReel)
        return &store.reelRecord;
    if (type == tape::kPorta || type == tape::kWire)
        return &store.fixedRecord;
    return type == tape::kStudio || type == tape::kCassette ? nullptr : &store.unsynced;
}

std::unique_ptr<Effect> makeTape()
{
    return std::make_unique<tape::Tape>();
}

} // namespace vtl::fx
