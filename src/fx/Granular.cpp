/*
 * Records the input into a stereo ring and plays it back as up to 64 overlapping windowed grains.
 * At chunk boundaries control turns the smoothed knobs, type and menus into working values; for
 * each sample run sums the active grains, records input plus feedback, moves the play point and
 * starts new grains by countdown or tempo grid. spawn copies pitch, length, shape and pan into the
 * grain, so changes to those reach new grains only, while level and freeze act on the whole sum.
 * The play point is held as a distance behind the write index.
 */
#include "fx/Granular.h"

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
#include <cstdint>
#include <limits>
#include <numbers>

namespace vtl::fx {

using b::knob;

namespace granular {

// control casts the type parameter straight to these values, so their order has to match the type
// names in GranularDesc.
enum Type { kCloud, kRise, kSwarm, kSuspend, kScatter, kRewind, kStretch, kPulverize };
enum Character { kClean, kTape, kCassette, kRadio, kWorn, kDrift };
// Doubles as the index into the smoothed values and the descriptor's knobs, so the order is that
// of p1 to p12.
enum Knob { kGrains, kSize, kDecay, kMix, kScan, kWindow, kSpray, kPitch, kDetune, kShape, kWidth, kFreeze };

// The intervals, in semitones, a key quantises grain pitches to.
struct KeyRow {
    // Intervals in use; 0 turns quantising off, and the rest of the array is zero fill.
    int count;
    std::array<int, 8> intervals;
};

// Indexed by menu 2, so the rows follow the order of menu2Options.
constexpr KeyRow kKeyIntervals[7] = {
    {0, {}},                         // Off
    {2, {0, 12}},                    // Oct
    {3, {0, 7, 12}},                 // 5th
    {4, {0, 4, 7, 12}},              // Chord
    {8, {0, 2, 4, 5, 7, 9, 11, 12}}, // Maj
    {8, {0, 2, 3, 5, 7, 8, 10, 12}}, // Min
    {6, {0, 2, 4, 7, 9, 12}},        // Penta
};

constexpr int kSlots = 64;
constexpr float kFeedbackCornerHz = 20.0f; // of the feedback's DC blocker
constexpr float kSuspendHold = 0.5f;       // Suspend's least freeze amount

// One grain: a windowed read of the recording that glides at its own speed.
struct Grain {
    bool active = false;
    double position = 0.0;  // in the ring
    double increment = 1.0; // per sample; negative plays backwards
    int length = 0;
    int age = 0;
    float gainL = 1.0f, gainR = 1.0f;
    // At 0.5 each fade takes a quarter of the grain and the middle half plays at full level.
    float shape = 0.5f; // share of the grain the two fades take
    float amplitude = 1.0f;
    double wobblePhase = 0.0, wobbleStep = 0.0;
    float wobbleDepth = 0.0f;
};

// Samples per quarter note at the host's tempo.
double beatSamples(float rate, const HostTime& time) noexcept
{
    // 120 bpm at 48 kHz gives 24000 samples; the floor of 1 bpm avoids a division by zero.
    return double(rate) * 60.0 / std::max(time.tempo, 1.0);
}

// A grid step index from a beat count: saturated to the 64-bit range, NaN as
// the lowest step, so no host position is out of range.
int64_t gridStep(double steps) noexcept
{
    // Just under 2^63, so the cast below stays within the integer's range.
    constexpr double top = 9.2e18;
    // Written as a negated comparison so that NaN, which fails every comparison, takes this branch
    // as well.
    if (!(steps > -top))
        return -std::numeric_limits<int64_t>::max();
    return steps < top ? int64_t(std::floor(steps)) : std::numeric_limits<int64_t>::max();
}

class Granular final : public FxBase {
public:
    // Builds the descriptor while the effect is constructed, because plain reads it during
    // processing.
    Granular() { (void)GranularDesc(); }

    Kind kind() const override { return Kind::Granular; }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    // A held recording goes on sounding without input. freeze is the value from the latest control
    // call.
    bool holdsTail(const Params& params) const override { return params.pill1 || freeze >= 0.999f; }
    float memorySeconds(const Params&) const override { return windowSeconds + grainSeconds + 0.1f; }

private:
    void control(const Params& params, const HostTime& time);
    void spawn() noexcept;
    // The sample of one channel after the character, advancing its state.
    float colour(int channel, float x) noexcept;
    float plain(int k) const noexcept { return GranularDesc().knobs[size_t(k)].toPlain(smoother.smoothed[size_t(k)]); }
    // Linear interpolation between two neighbouring samples. The position must not be negative,
    // since the cast truncates toward zero; the mask wraps the index past the end.
    float read(const DelayLine& ring, double position) const noexcept
    {
        const int j = int(position);
        const float f = float(position - double(j));
        const float a = ring.buffer[size_t(j & ring.mask)];
        const float v = a + (ring.buffer[size_t((j + 1) & ring.mask)] - a) * f;
        // Rounds to steps of 1/127: 0.5 becomes 64/127, about 0.504.
        return pulverize ? std::round(v * 127.0f) / 127.0f : v;
    }

    KnobSmoother smoother;

    DelayLine ringL, ringR; // the recording; writePos is the write index
    // Samples recorded since the last reset, capped at the ring's length.
    int filled = 0;
    bool recording = true;

    double distance = 0.0; // of the play point behind the write index
    bool distancePrimed = false;
    double scanRate = 0.0;
    // Least distance behind the write index at which a grain may start; control derives it from
    // grain length and speed.
    double guard = 0.0;

    int countdown = 0;
    float interval = 100.0f;
    float jitter = 0.0f;
    double division = 0.25; // quarter notes per Scatter grid step
    int64_t lastStep = -1;

    int grainLength = 1000;
    int windowLength = 48000;
    float windowSeconds = 1.0f, grainSeconds = 0.1f;
    int type = kCloud, key = 0, character = kClean;
    float spray = 0.0f, pitch = 0.0f, detune = 0.0f, shape = 0.5f, width = 0.5f;
    float normalise = 1.0f, freeze = 0.0f, decay = 0.0f;
    bool scatter = false, rewind = false, pulverize = false;

    std::array<Grain, kSlots> grains{};

    Rng rng{77};
    Wander drift;

    Ramp dryGain, wetGain;

    float tapeCoef = 0.0f, cassetteCoef = 0.0f, wornCoef = 0.0f;
    float lp[2][2] = {};
    b::BiquadF radio[2][3];
    DelayLine driftLine[2];

    // The grain output of the sample before, which is what the feedback path records.
    float previous[2] = {};
    // Overlapping grains add up in phase at DC and the lowest frequencies:
    // fed back as they are, they build a DC offset that never decays. The
    // feedback passes a DC blocker (the low-passed part taken away).
    float feedbackLow[2] = {};
    float feedbackCoef = 0.0f;
    float held[2] = {};
    double holdClock = 0.0;
};

void Granular::prepareFx()
{
    (void)GranularDesc();
    // A 20 ms time constant for steps of 32 samples: exp(-32/960), about 0.967, at 48 kHz.
    smoother.coef = std::exp(-32.0f / (sampleRate * 0.02f));
    // Twenty seconds leave room beyond the longest window, 16 s.
    ringL.allocate(int(20.0f * sampleRate));
    ringR.allocate(int(20.0f * sampleRate));
    for (DelayLine& line : driftLine)
        line.allocate(int(0.02f * sampleRate) + 4);
    // One-pole coefficient, about 0.0026 at 48 kHz.
    feedbackCoef = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * kFeedbackCornerHz / sampleRate);
}

void Granular::resetFx()
{
    smoother.primed = false;
    ringL.clear();
    ringR.clear();
    filled = 0;
    distance = 0.0;
    // The next control call places the play point again, once window and guard are known.
    distancePrimed = false;
    countdown = 0;
    lastStep = -1;
    for (Grain& g : grains)
        g.active = false;
    dryGain.unprime();
    wetGain.unprime();
    // The same seed as at construction, so the random choices repeat after each reset.
    rng.seed(77);
    drift.reset(5);
    for (auto& channel : lp)
        channel[0] = channel[1] = 0.0f;
    for (auto& channel : radio)
        for (b::BiquadF& s : channel)
            s.s1 = s.s2 = 0.0f;
    for (DelayLine& line : driftLine)
        line.clear();
    previous[0] = previous[1] = held[0] = held[1] = 0.0f;
    feedbackLow[0] = feedbackLow[1] = 0.0f;
    holdClock = 0.0;
}

void Granular::control(const Params& params, const HostTime& time)
{
    // Comes first, because everything below reads the smoothed values.
    smoother.tick(params.knobs);
    const auto& k = smoother.smoothed;
    type = std::clamp(int(params.type), 0, 7);
    character = std::clamp(int(params.menu1), 0, 5);
    key = std::clamp(int(params.menu2), 0, 6);

    // In ms. A 120 ms knob gives 42 ms grains in Swarm and 180 ms in Suspend, which is also
    // Suspend's shortest.
    float size = plain(kSize);
    if (type == kSwarm)
        size *= 0.35f;
    else if (type == kSuspend)
        size = std::max(size, 120.0f) * 1.5f;
    grainSeconds = size * 0.001f;
    // Eight samples at least, so run never divides a grain's age by zero.
    grainLength = std::max(int(size * 0.001f * sampleRate), 8);

    // Mean number of grains sounding at once, from 0.25 to 32 along a square curve; the knob's
    // middle gives about 8.2. Swarm's 1.5 times that reaches 48, still below the 64 slots.
    float density = 31.75f * k[kGrains] * k[kGrains] + 0.25f;
    if (type == kSwarm)
        density *= 1.5f;
    // Starting a grain every length/density samples yields that overlap: 5760 samples at 8.1875 is
    // one start per 703 or so.
    interval = float(grainLength) / density;
    jitter = type == kScatter || type == kStretch ? 0.0f : type == kSwarm ? 0.9f : 0.6f;
    // Only Scatter uses this. Each quarter of the knob halves the step, from one quarter note down
    // to an eighth of one; 0.6 gives 0.25.
    division = k[kGrains] < 0.25f ? 1.0 : k[kGrains] < 0.5f ? 0.5 : k[kGrains] < 0.75f ? 0.25 : 0.125;

    double seconds = double(plain(kWindow)) / 1000.0;
    if (params.pill2) {
        // Maps the knob to the same 19 positions as formatKnob, so the note shown is the note
        // used.
        const int note = syncNoteByLength(roundClamp(double(k[kWindow]) * 18.0, 0, 18));
        seconds = syncNoteQuarters(note, time.numerator) * 60.0 / std::max(time.tempo, 1.0);
    }
    // A long note at a slow tempo can exceed the limit: 16 quarters at 40 bpm would be 24 s and
    // become 16 s, which the ring can hold.
    seconds = clampSafe(seconds, 0.05, 16.0);
    windowSeconds = float(seconds);
    windowLength = int(double(sampleRate) * seconds);

    // Share of the window that a grain's start may scatter over; Suspend ranges from 0.2 to 1.2,
    // Swarm up to 1, the others up to 0.8.
    spray = k[kSpray] * (type == kSwarm || type == kSuspend ? 1.0f : 0.8f) + (type == kSuspend ? 0.2f : 0.0f);
    pitch = plain(kPitch) + (type == kRise ? 12.0f : 0.0f);
    detune = k[kDetune] + (type == kSwarm ? 0.35f : 0.0f);
    // Stays at 0.04 or more, because run divides by half of it to draw the fades.
    shape = 0.96f * k[kShape] + 0.04f;
    if (type == kSuspend)
        shape = std::max(shape, 0.8f);
    width = k[kWidth];

    // Grains read unrelated stretches of the recording, so they add in power:
    // the sum is scaled by the mean number sounding at once (Scatter's from
    // its grid) times the mean square of their window (each fade a half Hann
    // over shape / 2 of the grain: 3/8).
    const double stepSamples = beatSamples(sampleRate, time) * division;
    const float overlap = type == kScatter ? float(double(grainLength) / stepSamples) : density;
    // The flat part, 1 - shape, plus 3/8 of the fades gives 1 - 0.625 * shape. With overlap 8.1875
    // and shape 0.616 the scale is about 0.45. The floor of 1 keeps sparse grains from being
    // boosted.
    normalise = 1.0f / std::sqrt(std::max(overlap * (1.0f - 0.625f * shape), 1.0f));
    // Suspend's recording keeps a share of what it held: a steady input fills
    // it to (1 - share) / (1 + share) of its power, which its grains take back.
    if (type == kSuspend)
        normalise *= std::sqrt((1.0f + kSuspendHold) / (1.0f - kSuspendHold));

    const double s = 2.0 * (double(k[kScan]) - 0.5);
    // Samples the play point advances through the recording per output sample. 0 holds it on one
    // spot, 1 keeps pace with the recording, and Stretch creeps at 0.12 when the knob is centred.
    scanRate = type == kStretch ? 0.3 * s + 0.12 : type == kSuspend ? 0.0 : 2.0 * s;
    scatter = type == kScatter;
    rewind = type == kRewind;
    pulverize = type == kPulverize;

    // Estimates the fastest playback ratio: upward pitch, an octave for the key's highest
    // interval, and a margin for detune and wobble. The octave is included even with the key off.
    const double r = std::exp2((double(std::max(pitch, 0.0f)) + 1.2 * double(detune) + 12.0) / 12.0);
    // A grain at ratio r gains (r - 1) * length on the write index during its life, so it must
    // start at least that far back. Rewind grains begin r * length ahead of their start point and
    // need the whole amount. At pitch and detune 0, r is 2 and a 5760-sample grain gets a guard of
    // 5764.
    guard = double(grainLength) * (rewind ? r : std::max(r - 1.0, 0.0)) + 4.0;

    // Nothing happens up to 0.6; then it rises along a power curve, with 0.75 giving about 0.23
    // and 1 giving 1.
    freeze = k[kFreeze] > 0.6f ? std::pow((k[kFreeze] - 0.6f) / 0.4f, 1.5f) : 0.0f;
    if (type == kSuspend)
        freeze = std::max(freeze, kSuspendHold);
    // Holding stops the write index as well as the contents. The threshold sits slightly under 1
    // to allow for a smoothed knob just short of its end.
    recording = freeze < 0.999f && !params.pill1;
    // At most 0.92, which keeps the square root in the wet gain real and above 0.39.
    decay = 0.92f * k[kDecay];

    // Equal-power mix: halfway, sine and cosine are both about 0.707.
    const float a = std::clamp(k[kMix], 0.0f, 1.0f) * std::numbers::pi_v<float> / 2.0f;
    dryGain.setTarget(std::cos(a));
    // The feedback adds the grains' own past in power: 1 / (1 - decay^2) of
    // the input's. The wet gain takes that back out; what is fed back is not.
    wetGain.setTarget(std::sin(a) * std::sqrt(1.0f - decay * decay));

    // The corner is held below half the sample rate, so low rates still get a usable coefficient.
    auto onePole = [&](float hz) {
        return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(0.49f * sampleRate, hz) / sampleRate);
    };
    tapeCoef = onePole(9000.0f);
    cassetteCoef = onePole(7000.0f);
    wornCoef = onePole(4500.0f);
    // Second-order low-pass or high-pass, already divided by a0. Both channels get the same
    // coefficients and differ only in their state.
    auto section = [&](int index, double hz, double q, bool high) {
        const double w = 2.0 * std::numbers::pi * std::min(0.49 * sampleRate, hz) / sampleRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / q;
        const double a0 = 1.0 + alpha;
        for (auto& channel : radio) {
            b::BiquadF& x = channel[index];
            x.b0 = x.b2 = float((high ? 1.0 + c : 1.0 - c) / 2.0 / a0);
            x.b1 = float((high ? -(1.0 + c) : 1.0 - c) / a0);
            x.a1 = float(-2.0 * c / a0);
            x.a2 = float((1.0 - alpha) / a0);
        }
    };
    // Two low-passes at 3 kHz and a high-pass at 400 Hz in series leave the narrow Radio band.
    section(0, 3000.0, 1.2, false);
    section(1, 3000.0, 1.6, false);
    section(2, 400.0, 1.4, true);

    if (!distancePrimed) {
        // First pass after a reset: a quarter of the window beyond the guard, so 12000 samples
        // plus guard for a one-second window at 48 kHz.
        distance = double(windowLength) * 0.25 + guard;
        distancePrimed = true;
    }
}

float Granular::colour(int channel, float x) noexcept
{
    float* state = lp[channel];
    switch (character) {
    // Dividing by the same 1.3 takes the drive's gain back out, so quiet material keeps its level.
    case kTape: state[0] = flush(state[0] + tapeCoef * (x - state[0])); return tanhP(1.3f * state[0]) / 1.3f;
    case kCassette: {
        state[0] = flush(state[0] + cassetteCoef * (x - state[0]));
        state[1] = flush(state[1] + cassetteCoef * (state[0] - state[1]));
        const float y = state[1];
        // The noise scales with the signal, so silence stays silent.
        return tanhP(1.6f * y) / 1.6f + std::abs(y) * rng.bipolar() * 0.0004f;
    }
    case kRadio: {
        float y = x;
        for (b::BiquadF& s : radio[channel])
            y = s.process(y);
        return 0.6f * tanhP(2.0f * y);
    }
    case kWorn: {
        state[0] = flush(state[0] + wornCoef * (x - state[0]));
        // Drawn per sample: at 48 kHz about ten one-sample dips a second in each channel, down to
        // a fifth of the level.
        float y = rng.uniform() < 0.0002f ? 0.2f * state[0] : state[0];
        if (rng.uniform() < 0.0001f)
            y += std::abs(x) * rng.bipolar() * 0.05f;
        return y;
    }
    case kDrift: {
        DelayLine& line = driftLine[channel];
        // Written before the read, which then looks back from the newest sample.
        line.write(x);
        const float wander = drift.advance(0.7 / double(sampleRate));
        // Centres on 4 ms plus 2 samples, 194 at 48 kHz. The upper bound keeps both taps of the
        // interpolation inside the line.
        const float d = std::clamp(2.0f + sampleRate * 0.004f * (1.0f + wander), 0.0f, float(line.mask - 3));
        const int j = int(d);
        const float a = line.ago(j + 1);
        return a + (line.ago(j + 2) - a) * (d - float(j));
    }
    default: return x;
    }
}

void Granular::spawn() noexcept
{
    if (filled < 1)
        return;
    Grain* slot = nullptr;
    for (Grain& g : grains)
        if (!g.active) {
            slot = &g;
            break;
        }
    // With all slots busy the new grain is dropped; sounding grains are not cut short.
    if (slot == nullptr)
        return;
    const int ringLength = ringL.mask + 1;
    const double available = double(std::min(filled, ringLength));
    const float draw = rng.uniform();
    // Spray only reaches further into the past, never closer to the write index than the play
    // point itself.
    const double jittered = distance + double(windowLength) * double(spray * draw);
    // Leaves four grain lengths between a start and the oldest recorded sample.
    const double limit = available - 4.0 * double(grainLength) - 4.0;
    double start = jittered < guard ? guard : std::min(jittered, std::max(limit, guard));
    if (filled < ringLength && jittered > std::max(limit, guard)) {
        // The ring has not come round yet and holds less than the grain would
        // reach back: it starts anywhere in what was recorded beyond the
        // guard (over 50 ms or a grain's length at least, silent where
        // nothing was recorded yet). Held at the guard or the limit, grains
        // spawned one after another read the same samples at once, or the
        // same stretch, and added up in amplitude rather than power.
        const double span = std::max(available - guard, std::max(double(grainLength), 0.05 * double(sampleRate)));
        // With 24000 samples recorded, a 5760-sample grain and a guard of 5764, the span is 18236
        // and a draw of 0.5 starts 14882 back.
        start = guard + span * double(draw);
    }

    float semitones = pitch;
    const KeyRow& row = kKeyIntervals[key];
    // Pitch snaps to a whole semitone before the interval is added, so the grains stay on the
    // key's steps until detune shifts them.
    if (row.count > 0)
        semitones = std::round(pitch) + float(row.intervals[size_t(rng.next() % uint64_t(row.count))]);
    semitones += detune * 0.3f * rng.bipolar() * 0.5f;
    const double ratio = std::exp2(double(semitones) / 12.0);

    Grain& g = *slot;
    g.active = true;
    g.length = grainLength;
    g.age = 0;
    g.increment = rewind ? -ratio : ratio;
    // A rewind grain begins as far ahead of the start point as it will travel, so it plays back
    // down to that point.
    double p = double(ringL.writePos) - start + (rewind ? ratio * double(grainLength) : 0.0);
    // fmod keeps the sign of its input, so a negative result still needs one ring length added.
    p = std::fmod(p, double(ringLength));
    g.position = p < 0.0 ? p + double(ringLength) : p;
    const float pan = width * rng.bipolar();
    // Equal-power pan scaled so that a centred grain has gain 1 on both sides; a fully panned one
    // has about 1.414 and 0.
    g.gainL = 1.4142f * std::sqrt((1.0f - pan) / 2.0f);
    g.gainR = 1.4142f * std::sqrt((1.0f + pan) / 2.0f);
    g.shape = shape;
    g.amplitude = 1.0f;
    // A random starting phase keeps overlapping grains from wobbling together.
    g.wobblePhase = double(rng.uniform());
    // In cycles per sample, for a rate between 0.6 and 2 Hz.
    g.wobbleStep = 2.0 * (0.3 + 0.7 * double(rng.uniform())) / double(sampleRate);
    g.wobbleDepth = 0.012f * detune * detune;
}

void Granular::run(const Params& params, float* left, float* right, int n, const HostTime& time)
{
    // The working values stay fixed between these calls; the gain ramps bridge the steps in the
    // mix.
    if (sampleCount % kChunk == 0)
        control(params, time);
    const double ringLength = double(ringL.mask + 1);
    const double beatLength = beatSamples(sampleRate, time);
    constexpr float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < n; ++i) {
        const float xL = left[i];
        const float xR = right[i];

        float sumL = 0.0f, sumR = 0.0f;
        for (Grain& g : grains) {
            if (!g.active)
                continue;
            const float x = float(g.age) / float(g.length);
            const float w = g.shape / 2.0f;
            // Raised-cosine fades over the first and last w of the grain, with full level between
            // them.
            const float env = x < w ? 0.5f - 0.5f * std::cos(pi * x / w)
                : x > 1.0f - w      ? 0.5f - 0.5f * std::cos(pi * (1.0f - x) / w)
                                    : 1.0f;
            // Both channels read at one position, which preserves the recording's stereo image
            // before the grain's own pan.
            const float vL = read(ringL, g.position);
            const float vR = read(ringR, g.position);
            g.wobblePhase += g.wobbleStep;
            if (g.wobblePhase >= 1.0)
                g.wobblePhase -= 1.0;
            g.position += g.increment * (1.0 + double(g.wobbleDepth) * sinCycles(g.wobblePhase));
            // A forward grain leaves at the top and a rewind grain at the bottom; fmod runs only
            // when one of them does.
            if (g.position >= ringLength || g.position < 0.0) {
                g.position = std::fmod(g.position, ringLength);
                if (g.position < 0.0)
                    g.position += ringLength;
            }
            const float e = env * g.amplitude;
            sumL += g.gainL * vL * e;
            sumR += g.gainR * vR * e;
            // Retired on its last sample, so spawn can reuse the slot later in this same pass.
            if (++g.age >= g.length)
                g.active = false;
        }
        float outL = sumL * normalise;
        float outR = sumR * normalise;

        if (pulverize) {
            // Refreshes the held output 8000 times a second, every sixth sample at 48 kHz.
            // Subtracting 1 keeps the remainder, so other rates average out correctly.
            holdClock += 8000.0 / double(sampleRate);
            if (holdClock >= 1.0) {
                holdClock -= 1.0;
                held[0] = outL;
                held[1] = outR;
            }
            outL = held[0];
            outR = held[1];
        }

        if (recording) {
            const float in[2] = {xL, xR};
            DelayLine* rings[2] = {&ringL, &ringR};
            for (int ch = 0; ch < 2; ++ch) {
                feedbackLow[ch] = flush(feedbackLow[ch] + feedbackCoef * (previous[ch] - feedbackLow[ch]));
                // The character colours only the input; feedback passes through the saturating
                // curve instead, which restrains its peaks.
                const float v = colour(ch, in[ch]) + decay * tanhP(previous[ch] - feedbackLow[ch]);
                float& slot = rings[ch]->buffer[size_t(rings[ch]->writePos)];
                // The slot still holds what was written one trip round the ring ago. A freeze of
                // 0.5 keeps half of that and adds half of the new sample.
                slot = flush(freeze * slot + (1.0f - freeze) * v);
            }
            // Both rings move in step, because spawn takes the write index of the left one for
            // both.
            ringL.writePos = ringR.writePos = (ringL.writePos + 1) & ringL.mask;
            filled = std::min(filled + 1, ringL.mask + 1);
        }
        // Taken after normalising and the hold but before the wet gain, so the mix setting does
        // not change the feedback.
        previous[0] = outL;
        previous[1] = outR;

        // Recording carries the write index one sample away and the scan takes scanRate back. With
        // the knob at 0.75 the rate is 1, and the distance stays put.
        distance += (recording ? 1.0 : 0.0) - scanRate;
        // The guard can exceed a short window; the extra sample keeps the span at 1 or more for
        // fmod.
        const double hi = std::max(double(windowLength), guard + 1.0);
        const double span = hi - guard;
        // Overshoot re-enters from the opposite end, so the play point loops through the window.
        if (distance > hi)
            distance = guard + std::fmod(distance - guard, span);
        else if (distance < guard)
            distance = hi - std::fmod(guard - distance, span);

        if (scatter) {
            // Follows the host position while it plays; otherwise the effect's own sample count
            // drives the grid at the same tempo.
            const double beats =
                time.playing ? double(i) / beatLength + time.position : double(sampleCount + uint64_t(i)) / beatLength;
            // The small offset counts a beat that rounding left just under a grid line as having
            // reached it.
            const int64_t step = gridStep(beats / division + 1e-7);
            // Tests for a different step rather than a later one, so a backward jump of the
            // transport also starts a grain.
            if (step != lastStep) {
                lastStep = step;
                spawn();
            }
        } else if (--countdown <= 0) {
            const float factor = jitter > 0.0f ? 1.0f + jitter * rng.bipolar() : 1.0f;
            // A jitter of 0.6 spreads the gaps over 0.4 to 1.6 times the interval; at least one
            // sample must pass.
            countdown = std::max(int(interval * factor), 1);
            spawn();
        }

        const float dry = dryGain.advance();
        const float wet = wetGain.advance();
        left[i] = dry * xL + wet * outL;
        right[i] = dry * xR + wet * outR;
    }
}

} // namespace granular

const KindDesc& GranularDesc()
{
    // Built by the first call and then shared; a function-local static is initialised once even
    // when threads race.
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Granular;
        const std::vector<std::string> characters = {"Clean", "Tape", "Cassette", "Radio", "Worn", "Drift"};
        for (const char* name : {"Cloud", "Rise", "Swarm", "Suspend", "Scatter", "Rewind", "Stretch", "Pulverize"})
            d.types.push_back(TypeDesc{name, "", characters});
        KnobDesc* k = d.knobs.data();
        k[granular::kGrains] =
            knob("Grains", "How many grains play at once. Down = sparse stutter, up = a thick wall.", "", 0, 100, 50);
        k[granular::kSize] = knob("Size", "How long each grain is, 2 to 900 ms.", "ms", 2, 900, 120, 0.31290466f);
        k[granular::kDecay] =
            knob("Decay", "Feeds the grains back into the recording so the cloud sustains.", "", 0, 100, 20);
        k[granular::kMix] = knob("Mix", "Dry against grains. 100 = only grains.", "%", 0, 100, 50);
        k[granular::kScan] =
            knob("Scan", "How the play point moves. Centre = hold, right = toward now, left = into the past.", "", -100,
                 100, 0, 1.0f, true);
        k[granular::kWindow] = knob("Window", "How much recent sound the grains can pick from, 50 ms to 16 s.", "ms",
                                    50, 16000, 1000, 0.24573134f);
        k[granular::kSpray] = knob("Spray", "Scatters where each grain starts.", "", 0, 100, 30);
        k[granular::kPitch] =
            knob("Pitch", "Transposes the grains, up to 24 semitones either way.", "st", -24, 24, 0, 1.0f, true);
        k[granular::kDetune] = knob("Detune", "A slow tape-like wobble in the grains' pitch.", "", 0, 100, 10);
        k[granular::kShape] =
            knob("Shape", "Each grain's fade. Down = hard and choppy, up = soft and airy.", "", 0, 100, 60);
        k[granular::kWidth] = knob("Width", "Spreads the grains across the stereo field.", "", 0, 100, 50);
        k[granular::kFreeze] =
            knob("Freeze", "Blends from recording to holding. Around 75 it starts to hold; 100 holds.", "", 0, 100, 0);
        d.pillNames = {"Freeze", "Sync", ""};
        d.menuNames = {"Character", "Key"};
        d.menu2Options = {"Off", "Oct", "5th", "Chord", "Maj", "Min", "Penta"};
        d.hasBack = true;
        // Bit 5 is the Window knob, and pill 1 counts from 0, so it is the second pill, the pill2
        // that control tests.
        d.sync = SyncInfo{.pill = 1, .knobMask = 0x20};
        // Stores a null hook, which counts as set, unlike an empty optional.
        d.knobText = nullptr;
        d.card = CardStart{};
        // When the dice draws this kind, Reverb is placed instead.
        d.dice = DiceHints{.placedAs = Kind::Reverb};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

const KindVariant* GranularVariant(int /*type*/)
{
    // The types share one description; what sets them apart happens in control and run.
    return nullptr;
}

std::unique_ptr<Effect> makeGranular()
{
    return std::make_unique<granular::Granular>();
}

} // namespace vtl::fx
