/*
 * Plays short effect events over a stereo signal, in place and sample by sample. For each sample
 * process() records the input in a ring history, finds the grid step, lets a new step decide by
 * random draws whether an event fires, renders the event and blends it through two smoothed gains.
 * The parameter values are first turned into a tuning, which is rebuilt at the start of a call and
 * when the slot chain moves. The history and capture buffers are either owned or lent through
 * useMemory(), and prepare() must come first, because lent memory has to match its sample rate.
 */
#include "flow/Glitch.h"

#include "core/Numeric.h"
#include "flow/FlowParams.h"
#include "flow/GlitchImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::flow {

using namespace glitch;

namespace {

// retune() clamps the loop option to 0..4, so the closing 0 does not reach the modulo in
// glitchNewStep.
constexpr int kLoopSteps[6] = {2, 4, 8, 12, 16, 0};
// Lengths in quarter notes of the quantise options "1/4" to "1/32".
constexpr double kQuantQ[4] = {1.0, 0.5, 0.25, 0.125};
constexpr int kHoldSteps[6] = {1, 2, 3, 4, 6, 8};
constexpr int kGateRates[8] = {1, 2, 3, 4, 6, 8, 12, 16};
constexpr double kMaxRate = 1.0e6; // buffers are sized for at most this rate

// The 3 ms and 20 ms one-pole coefficients: exponentials in double, made
// float before the subtraction.
void smoothing(Glitch::Impl& s) noexcept
{
    s.a20 = 1.0f - float(std::exp(-1.0 / (s.sampleRate * 0.02)));
    s.a3 = 1.0f - float(std::exp(-1.0 / (s.sampleRate * 0.003)));
}

// Each step can be undone, so different inputs give different results; an input of 0 stays 0.
uint64_t fmix64(uint64_t x) noexcept
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

int64_t roundToInt64(double v) noexcept
{
    return toInt64(std::round(v));
}

} // namespace

// Does the divisions and exponentials once so that the sample loop only reads results. It needs a
// valid sampleRate, since several results are lengths or filter coefficients in samples. From each
// effect's first row, k[0] to k[3] are its knobs.
void Glitch::Impl::retune(const float* P) noexcept
{
    GlitchTuning& t = tune;
    const double sr = sampleRate;
    t.gridQ = noteRateQuarters(truncClamp(P[Grid], 0, 18));
    t.loopSteps = kLoopSteps[truncClamp(P[Loop], 0, 4)];
    t.timeFactor = double(timeFactor(P[Time] * 0.01f, P[TimeMode] > 0.5f));
    t.bend = double(pct(P[Bend]));
    t.relEnd = P[Rel] <= 0.5f;
    t.decay = pct(P[Decay]);

    const float* k = P + FirstKnob + 7 * Repeat;
    t.repeatShrink = 1.0 - 0.5 * double(pct(k[1]));
    t.repeatFade = k[2] * 0.01f < 0.0f ? 1.0f : 1.0f - 0.5f * pct(k[2]);
    t.repeatVary = pct(k[3]);

    k = P + FirstKnob + 7 * Reverse;
    // The floor of 0.05 keeps the reversed stretch from shrinking to nothing when the knob is at
    // 0.
    t.reverseLen = std::max(double(pct(k[0])), 0.05);
    t.reverseFade = pct(k[1]);
    t.reverseSnap = pct(k[3]);

    k = P + FirstKnob + 7 * TapeStop;
    const double time = double(k[1]) * 0.01;
    t.tapeStop = time < 0.0 ? 1.0 : 1.0 - 0.75 * std::clamp(time, 0.0, 1.0);
    const double curve = double(k[0]) * 0.01;
    // The knob sets the divisor between 0.5 and 3: 0 gives an exponent of 2, 50 gives 1 / 1.75,
    // about 0.57, and 100 gives 1/3.
    t.tapeExponent = 1.0 / (curve < 0.0 ? 0.5 : 0.5 + 2.5 * std::clamp(curve, 0.0, 1.0));
    t.tapeDepth = double(pct(k[2]));
    t.tapeSpin = double(pct(k[3]));

    k = P + FirstKnob + 7 * Gate;
    t.gateChops = kGateRates[truncClamp(k[0], 0, 7)];
    t.gateEdge = 0.005 + 0.2 * double(pct(k[1]));
    t.gateNudge = double(pct(k[2]));
    t.gateAmount = pct(k[3]);

    k = P + FirstKnob + 7 * Pitch;
    const float glide = pct(k[2]);
    // The knob spans a time constant of up to 300 ms. At 0 the coefficient is 1, which covers the
    // whole distance in one sample.
    t.pitchGlide = glide * 300.0f > 0.0f ? 1.0f - float(std::exp(-1.0 / (sr * double(glide) * 300.0 * 0.001))) : 1.0f;

    k = P + FirstKnob + 7 * Crush;
    // 8 bits give 2^7 = 128 levels. Anything under 4 bits gets 8, the same as 4 bits.
    t.crushLevels = k[0] < 4.0f ? 8.0f : std::exp2(std::min(k[0], 16.0f) - 1.0f);
    // Runs from 1 at 0 down to 1/32 at 100.
    t.crushStep = 1.0 / (1.0 + 31.0 * double(pct(k[1])));
    t.crushTone = pct(k[2]);
    // The cutoff falls from 12000 Hz to 1000 Hz as the tone knob rises, so 50 means 6500 Hz. At
    // low sample rates it is held to 0.45 of the rate, below half the rate.
    const double fc = std::min(12000.0 - 11000.0 * double(t.crushTone), 0.45 * sr);
    t.crushCoef = 1.0f - float(std::exp(-2.0 * std::numbers::pi * fc / sr));
    t.crushAmount = pct(k[3]);

    k = P + FirstKnob + 7 * Freeze;
    t.freezeSpray = pct(k[1]);
    t.freezeShine = pct(k[2]);
    t.freezeMelt = pct(k[3]);

    k = P + FirstKnob + 7 * Scatter;
    // The size in milliseconds becomes samples: 40 ms at 48000 Hz is 1920. Values outside 12 to
    // 120 ms take the nearer limit.
    t.scatterGrain = sr * (k[0] < 12.0f ? 0.012 : double(std::min(k[0], 120.0f)) * 0.001);
    t.scatterRate = (2.0 + 40.0 * double(pct(k[1]))) / sr * 4.0;
    t.scatterVary = pct(k[2]);
    t.scatterWidth = pct(k[3]);

    passCached = -1;
}

// Both modes run from 0.25 to 4 with 1 in the middle. At t = 0.7 the stepped mode rounds 5.6 to
// entry 6, a factor of 2, while the smooth mode gives 2^0.8, about 1.74.
float timeFactor(float t, bool smooth) noexcept
{
    static constexpr float kSteps[9] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    t = clampSafe(t, 0.0f, 1.0f);
    if (smooth)
        return std::exp2((t - 0.5f) * 4.0f);
    return kSteps[roundClamp(double(t) * 8.0, 0, 8)];
}

GlitchMemory::GlitchMemory(double rate, int32_t historyLength, int32_t captureLength)
    : sampleRate(rate),
      historyL(size_t(historyLength), 0.0f),
      historyR(size_t(historyLength), 0.0f),
      captureL(size_t(captureLength), 0.0f),
      captureR(size_t(captureLength), 0.0f)
{
}

namespace {

// Zero, negative, infinite and NaN rates all become 48000. The upper cap also keeps the buffer
// lengths, six times the rate plus 8, within int32_t.
double preparedRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? std::min(sampleRate, kMaxRate) : 48000.0;
}

// Points the views at `memory` (or at nothing).
void bind(Glitch::Impl& s, GlitchMemory* memory) noexcept
{
    s.mem = memory;
    s.historyL = memory != nullptr ? memory->historyL.data() : nullptr;
    s.historyR = memory != nullptr ? memory->historyR.data() : nullptr;
    s.captureL = memory != nullptr ? memory->captureL.data() : nullptr;
    s.captureR = memory != nullptr ? memory->captureR.data() : nullptr;
    s.historyLength = memory != nullptr ? int32_t(memory->historyL.size()) : 8;
    s.captureLength = memory != nullptr ? int32_t(memory->captureL.size()) : 8;
}

} // namespace

std::shared_ptr<GlitchMemory> makeGlitchMemory(double sampleRate)
{
    const double sr = preparedRate(sampleRate);
    // Six seconds of history and four of capture, with 8 samples to spare: 288008 and 192008 at
    // 48000 Hz.
    return std::make_shared<GlitchMemory>(sr, int32_t(sr * 6.0) + 8, int32_t(sr * 4.0) + 8);
}

Glitch::Glitch() : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    // Eight samples are enough for valid views until prepare() brings buffers of the real size.
    s.own = std::make_shared<GlitchMemory>(s.sampleRate, 8, 8);
    bind(s, s.own.get());
    smoothing(s);
}

Glitch::~Glitch() = default;

void Glitch::prepare(double sampleRate, int /*maxBlock*/, bool ownMemory)
{
    Impl& s = *impl_;
    s.sampleRate = preparedRate(sampleRate);
    // The old buffers go first, so they and the new ones never add up.
    bind(s, nullptr);
    s.own.reset();
    if (ownMemory)
        s.own = makeGlitchMemory(s.sampleRate);
    // Without ownMemory this leaves the views empty, and process() returns at once until
    // useMemory() supplies a block.
    bind(s, s.own.get());
    smoothing(s);
    reset();
}

void Glitch::restart() noexcept
{
    reset();
    // Every other field of a run as in a new module too (the scatter
    // generator and voices, phases, the last effect); the memory, the rate
    // and its smoothing stay.
    Impl& s = *impl_;
    Impl fresh;
    fresh.sampleRate = s.sampleRate;
    // Ownership has to move into `fresh` before the assignment below replaces `s`, or the buffers
    // would be freed while the views still point at them. The block itself does not move, so s.mem
    // stays valid whether it is owned or lent.
    fresh.own = std::move(s.own);
    bind(fresh, s.mem);
    fresh.a3 = s.a3;
    fresh.a20 = s.a20;
    s = std::move(fresh);
}

// The block is borrowed and must outlive its use here. A block made for another rate is refused
// and leaves the module without memory, because the buffer lengths follow from the rate. Handing
// in the block already in use changes nothing, so a running event is not cut off.
void Glitch::useMemory(GlitchMemory* memory) noexcept
{
    Impl& s = *impl_;
    if (memory != nullptr && memory->sampleRate != s.sampleRate)
        memory = nullptr;
    if (memory == s.mem)
        return;
    bind(s, memory);
    reset();
}

bool Glitch::hasMemory() const noexcept
{
    return impl_->mem != nullptr;
}

void Glitch::reset() noexcept
{
    Impl& s = *impl_;
    // Clearing six seconds of history is costly, so it is done only when process() has run with
    // frames since the last clear. The capture buffers are left as they are; a new event starts
    // with `captured` at 0.
    if (s.mem != nullptr && s.mem->dirty) {
        std::fill_n(s.historyL, s.historyLength, 0.0f);
        std::fill_n(s.historyR, s.historyLength, 0.0f);
        s.mem->dirty = false;
    }
    s.processedFrames = s.written = 0;
    s.writeIndex = s.curIndex = 0;
    s.cur = -1;
    s.freeClock = 0.0;
    s.stepCounter = 0;
    s.chainPos = 0;
    s.holdLeft = 0;
    s.envelope = 0.0f;
    s.quietCount = 0;
    s.level = 0.0f;
    // No real step equals this marker, so the next playing sample counts as a new step, yet
    // glitchNewStep does not take it for a loop wrap that moves the chain.
    s.lastStep = kNoStep;
    s.wasPlaying = s.active = s.ending = s.released = s.dropped = s.firedLastStep = s.levelPrimed = false;
    // Starting out silent makes the first sound after a reset restart the free clock.
    s.silent = true;
    s.effect = -1;
    s.panSign = 1.0f;
    s.patternRng.setState(kPatternStart);
    for (Impl::Voice& v : s.voices)
        v.on = false;
    playingEffect = -1;
    loopStep = playingSlot = fireCount = stepCount = 0;
    droppedNow = false;
}

// Sets all the counters as if `samples` frames had gone by. With 48000 samples at 24000 per
// quarter the free clock stands at 2 quarters and the step counter at 8, counted in sixteenths
// whatever the grid.
void Glitch::debugSetClock(int64_t samples, double samplesPerQuarter) noexcept
{
    Impl& s = *impl_;
    samples = std::max<int64_t>(samples, 0);
    s.processedFrames = s.written = samples;
    s.writeIndex = int32_t(samples % s.historyLength);
    s.cur = samples - 1;
    s.curIndex = s.writeIndex > 0 ? s.writeIndex - 1 : s.historyLength - 1;
    const double spq = std::isfinite(samplesPerQuarter) ? std::max(samplesPerQuarter, 1.0) : 1.0;
    s.freeClock = double(samples) / spq;
    s.stepCounter = toInt64(s.freeClock * 4.0);
    s.lastStep = kNoStep;
    // Not silent, so that the first sound does not count as a wake and throw away the clock just
    // set.
    s.silent = false;
    s.quietCount = 0;
}

namespace {

// The host clock of one process() call.
struct GlitchClock {
    double ppq = 0.0;       // quarters at the block's first frame
    double spq = 1.0;       // samples per quarter
    double perSample = 1.0; // free clock advance in quarter notes
    bool playing = false;
};

// Where a sample falls on the step grid.
struct GlitchGridPos {
    double pos = 0.0; // in steps
    bool playing = false;
};

GlitchClock glitchClock(const HostTime& time) noexcept
{
    GlitchClock c;
    c.ppq = std::isfinite(time.position) ? std::clamp(time.position, -1e12, 1e12) : 0.0;
    const double bpm = std::isfinite(time.tempo) ? std::max(time.tempo, 1.0) : 1.0;
    // 48000 Hz at 120 bpm gives 24000 samples per quarter. std::max passes a NaN in its first
    // argument through, so the finite test has to come after it.
    double v = std::max(time.sampleRate * 60.0 / bpm, 1.0);
    if (!std::isfinite(v))
        v = 1.0;
    c.spq = v;
    c.perSample = 1.0 / v;
    c.playing = time.playing;
    return c;
}

// The values of the slot the chain plays: its stored knobs with the live on and mix, or the live values.
const float* glitchValuesInForce(const Glitch::Impl& s, const GlitchData& data, const float* live, float* stored,
                                 int& slot) noexcept
{
    const int chainCount = int(data.chain.size());
    const int chainLen = std::max(chainCount, 1);
    // The double modulo keeps the index inside the chain even if the chain has become shorter
    // since the last call: position 5 in a chain of 3 reads entry 2.
    slot = chainCount == 0 ? data.current : data.chain[size_t(((s.chainPos % chainLen) + chainLen) % chainLen)];
    slot = std::clamp(slot, 0, kCardSlots - 1);
    const std::vector<float>& knobs = data.slots[size_t(slot)].knobs;
    // The current slot is heard through the live values, and so is a slot whose stored list is not
    // a full set. The result points into one of the caller's two arrays, so both must outlive it.
    if (slot == data.current || knobs.size() != size_t(Glitch::kParams))
        return live;
    for (int k = 0; k < Glitch::kParams; ++k)
        stored[k] = finiteClamp(knobs[size_t(k)], 1.0e6f);
    stored[On] = live[On];
    stored[Mix] = live[Mix];
    return stored;
}

// Must run before the step clock: a fired event takes written - 1 as its start, which is the
// sample stored here. `written` counts on without wrapping, while writeIndex is its place in the
// ring.
inline void recordGlitchInput(Glitch::Impl& s, float dryL, float dryR) noexcept
{
    s.historyL[size_t(s.writeIndex)] = dryL;
    s.historyR[size_t(s.writeIndex)] = dryR;
    s.cur = s.written++;
    s.curIndex = s.writeIndex;
    if (++s.writeIndex >= s.historyLength)
        s.writeIndex = 0;
}

// Tracks silence; true when sound comes back after half a second of it.
inline bool watchGlitchInput(Glitch::Impl& s, float dryL, float dryR, int64_t quietLimit) noexcept
{
    bool woke = false;
    if (std::max(std::abs(dryL), std::abs(dryR)) > 0.0001f) {
        woke = s.silent;
        s.silent = false;
        s.quietCount = 0;
    } else {
        if (s.quietCount >= quietLimit)
            s.silent = true;
        ++s.quietCount;
    }
    return woke;
}

// Position in steps: the host's when synced, else the free clock, which a wake from silence restarts.
inline GlitchGridPos glitchGridPos(Glitch::Impl& s, bool sync, double gridQ, const GlitchClock& clock, int i,
                                   bool woke) noexcept
{
    if (sync)
        return {(clock.ppq + double(i) / clock.spq) / gridQ, clock.playing};
    if (woke) {
        s.lastStep = kNoStep;
        s.stepCounter = 0;
        s.chainPos = 0;
        s.freeClock = 0.0;
    }
    const double pos = s.freeClock / gridQ;
    s.freeClock += clock.perSample;
    return {pos, true};
}

// The step a position falls in, odd steps delayed by the swing.
inline int64_t swungStep(double pos, const float* P) noexcept
{
    // The tiny offset lets a position that rounding left just short of a step count as on it.
    const int64_t n = toInt64(std::floor(pos + 1e-9));
    const double swingDelay = (n % 2 != 0) ? pct(P[Swing]) * 0.5 : 0.0;
    // At full swing an odd step starts half a step late: 3.3 still belongs to step 2, and 3.5 is
    // step 3.
    return pos - double(n) + 1e-9 < swingDelay ? n - 1 : n;
}

// The seed of a step's draws: fixed by the loop position and slot when a seed is set, else the pattern generator's.
uint64_t stepDrawSeed(Glitch::Impl& s, const float* P, int loopPos, int slot) noexcept
{
    const float seedValue = P[Seed];
    // With a seed set, the same loop position and slot give the same draws on each pass, and the
    // pattern generator is not advanced.
    if (seedValue >= 1.0f) {
        const uint64_t seed = seedValue >= 9999.0f ? 9999u : uint64_t(int(seedValue));
        return fmix64((uint64_t(loopPos + 1) * 0xd1b54a32d192ed03ull) ^ (uint64_t(slot + 1) << 48)
                      ^ (seed * 0x9e3779b97f4a7c15ull));
    }
    return s.patternRng.next();
}

// The renderers' start state for a new event.
void startEventRenderers(Glitch::Impl& s, const float* P, double chaosScale) noexcept
{
    s.segPos = 0.0;
    s.passes = 0;
    s.passCached = -1;
    s.captured = 0;
    // The size knob is exponential: 100 is the whole step, 50 a quarter of it and 0 a sixteenth. A
    // step of 6000 samples at 50 repeats 1500.
    const int32_t rl = toInt32(chaosScale * std::exp2(-4.0 * (1.0 - double(pct(P[FirstKnob])))) * double(s.stepLength));
    s.repeatLength = rl < 16 ? 16 : std::min(rl, s.captureLength - 4);
    // Needed for very small capture buffers: with a length of 8 the minimum of 16 above would not
    // fit, and this brings it down to 4.
    s.repeatLength = std::clamp(s.repeatLength, 2, s.captureLength - 4);
    s.tapePos = double(s.eventStart);
    s.reverseStart = double(s.eventStart) - double(pct(P[FirstKnob + 7 * Reverse + 2])) * double(s.stepLength);
    const double gx = double(P[FirstKnob + 7 * Freeze]) * 0.001 * s.sampleRate * chaosScale;
    s.grainLength = gx < 16.0 ? 16 : std::max(std::min(toInt32(gx), s.historyLength / 2), 16);
    // One grain back from the event's start, so the first grain is already in the history.
    s.freezeBase = double(s.eventStart - s.grainLength);
    s.freezePhase = 0.0;
    s.crushPhase = 0.0;
}

// The pitch target of a new event, an octave jump by chance.
void startEventPitch(Glitch::Impl& s, const float* P, uint64_t draw) noexcept
{
    // A generator of its own, so the second draw, taken only for a jump, does not shift the draws
    // of anything else.
    Rng p(draw ^ 0x5bd1e995ull);
    float jump = 0.0f;
    if (pct(P[FirstKnob + 7 * Pitch + 1]) > p.uniform())
        jump = p.uniform() < 0.5f ? -12.0f : 12.0f;
    s.pitchTarget = std::clamp(P[FirstKnob + 7 * Pitch] + jump, -24.0f, 24.0f);
    // Without glide the pitch jumps to its target; with glide it starts from wherever the last
    // event left it.
    if (!(pct(P[FirstKnob + 7 * Pitch + 2]) > 0.0f))
        s.pitchNow = s.pitchTarget;
}

// Starts an event of one of the `count` enabled effects (or the last one when it fired by streak).
// Every fire takes the same draws, whatever the effect.
void fireGlitchEvent(Glitch::Impl& s, const float* P, Rng& g, const int* enabled, int count, bool byChance, float chaos,
                     double spq) noexcept
{
    const float u3 = g.uniform();
    const float u4 = g.uniform();
    const float u5 = g.uniform();
    const uint64_t d6 = g.next();
    const uint64_t d7 = g.next();
    const uint64_t d8 = g.next();

    // `count` must be above 0, which glitchNewStep checks before calling.
    int e = enabled[(d6 >> 33) % uint64_t(count)];
    if (!byChance && s.lastEffect >= 0)
        e = s.lastEffect;
    const float* k = P + FirstKnob + 7 * e;
    int hold = kHoldSteps[truncClamp(P[Hold], 0, 5)];
    if (chaos > 0.0f && chaos > u4)
        hold = std::max(hold / 2, 1);
    const double mainStep = spq * s.tune.gridQ;
    // A value of 0 keeps the main grid; 12 means rate 11, a sixteenth, which is 6000 samples at
    // 24000 per quarter.
    const double effStep = k[4] >= 1.0f ? spq * noteRateQuarters(std::min(int(k[4]), 19) - 1) : mainStep;

    s.active = true;
    s.ending = false;
    s.released = false;
    s.effect = s.lastEffect = e;
    s.eventStart = s.written - 1;
    s.elapsed = 0;
    s.holdLeft = hold;
    // A free trigger waits a random time of up to a quarter of the main step, so at most 1500
    // samples when that step is 6000.
    s.startDelay = k[5] > 0.5f ? toInt64(mainStep * double(u5) * 0.25) : 0;
    s.stepLength = std::max<int64_t>(toInt64(effStep), 16);
    s.eventLength = std::max<int64_t>(roundToInt64(double(hold) * double(s.stepLength)), 1);
    s.dropped = pct(P[Drop]) > u3;

    // The sign flips with each event, so the stereo amount throws events to alternate sides.
    // Centred and at 100, the first event after a reset gets a pan of -1 and the second +1. Left
    // and right themselves stand at -0.8 and 0.8.
    const float old = s.panSign;
    s.panSign = -old;
    const float base = k[6] < 0.0f ? -0.8f : k[6] >= 2.0f ? 0.8f : float(int(k[6]) - 1) * 0.8f;
    s.pan = std::clamp(base - old * pct(P[Stereo]), -1.0f, 1.0f);

    const double chaosScale = chaos > 0.0f ? 1.0 - 0.75 * double(chaos) * double(u4) : 1.0;
    startEventRenderers(s, P, chaosScale);
    startEventPitch(s, P, d7);
    s.grainRng = Rng(d8);
}

// A new grid step: moves the chain at the loop start and, with the step's draws, fires an event by chance, by
// streak, when the step lies on the quantise grid and no event holds. Returns whether one fired.
bool glitchNewStep(Glitch& owner, Glitch::Impl& s, const float* P, int slot, int64_t step, bool sync, int chainCount,
                   double spq) noexcept
{
    const double gridQ = s.tune.gridQ;
    const int loopSteps = s.tune.loopSteps;
    ++owner.stepCount;
    // Synced, the loop position follows the song position; free, it follows the number of steps
    // taken since the last restart.
    const int64_t counter = sync ? step : s.stepCounter;
    ++s.stepCounter;
    const int64_t oldLast = s.lastStep;
    s.lastStep = step;
    // The second modulo handles steps before the song start: step -3 in a loop of 8 is position 5.
    const int loopPos = int(((counter % loopSteps) + loopSteps) % loopSteps);
    // process() fetches the new slot's values at the next sample, so this step's draws and any
    // event it fires still use the present ones.
    if (oldLast != kNoStep && loopPos == 0 && chainCount >= 2)
        s.chainPos = (s.chainPos + 1) % std::max(chainCount, 1);
    owner.loopStep = loopPos;

    Rng g(stepDrawSeed(s, P, loopPos, slot));
    // Both draws are taken before it is known whether they matter, so fireGlitchEvent continues
    // from the same point of the sequence either way.
    const float u1 = g.uniform();
    const float u2 = g.uniform();

    bool canFire = true;
    if (s.active) {
        if (s.holdLeft > 0)
            --s.holdLeft;
        // An event still in its hold blocks a new one; one that is already ending may be replaced.
        canFire = s.ending;
    }
    const float chaos = pct(P[Chaos]);
    // Chaos adds up to 0.3: a chance of 30 with chaos at 50 gives 0.45.
    const float prob = std::clamp(P[Chance] * 0.01f + 0.3f * chaos, 0.0f, 1.0f);
    const double q = kQuantQ[truncClamp(P[Quant], 0, 3)];
    const double x = gridQ * double(step) / q;
    // A quantise value no longer than the grid admits each step. On a 0.25 grid with "1/4", step 4
    // gives x = 1 and passes, while step 3 gives 0.75 and does not.
    const bool aligned = q <= gridQ + 1e-9 || std::abs(x - std::round(x)) < 1e-6;
    const bool byChance = prob > u1;
    const bool fire = canFire && aligned && (byChance || (s.firedLastStep && pct(P[Streak]) > u2));

    int enabled[Glitch::kEffects];
    int count = 0;
    for (int e = 0; e < Glitch::kEffects; ++e)
        if (P[FirstSwitch + e] > 0.5f)
            enabled[count++] = e;

    if (!fire || count == 0) {
        s.firedLastStep = false;
        // While a pitch event holds, each step that fires nothing moves its target up by as much
        // as 2 semitones, until it reaches 24.
        if (s.active && s.effect == Pitch && s.holdLeft >= 1)
            s.pitchTarget = std::clamp(s.pitchTarget + 2.0f * pct(P[FirstKnob + 7 * Pitch + 3]), -24.0f, 24.0f);
        return false;
    }
    fireGlitchEvent(s, P, g, enabled, count, byChance, chaos, spq);
    ++owner.fireCount;
    s.firedLastStep = true;
    return true;
}

// Bypass (the module off and faded out), level priming, and the chain's restart at a transport start; false
// when bypassed.
bool startGlitchCall(Glitch::Impl& s, bool on, float target, int frames, bool playing) noexcept
{
    // Switching off only sets the target to 0; the bypass waits until the level has faded under
    // this limit, so the sound does not stop abruptly. Marking the level as primed makes switching
    // on again fade in from 0.
    if (!on && s.level < 0.00001f) {
        s.level = 0.0f;
        s.active = false;
        s.envelope = 0.0f;
        s.processedFrames += std::max(frames, 0);
        s.levelPrimed = true;
        return false;
    }
    if (!s.levelPrimed) {
        s.level = target;
        s.levelPrimed = true;
    }
    if (playing && !s.wasPlaying) {
        s.chainPos = 0;
        s.lastStep = kNoStep;
    }
    s.wasPlaying = playing;
    return true;
}

// The step clock at sample i: a stopped host ends the event, a new step may fire one. Returns whether an event
// renders this sample.
inline bool glitchClockSample(Glitch& owner, Glitch::Impl& s, const float* P, int slot, int chainCount,
                              const GlitchClock& clock, int i, bool woke) noexcept
{
    const bool sync = P[Clock] > 0.5f;
    const GlitchGridPos at = glitchGridPos(s, sync, s.tune.gridQ, clock, i, woke);
    const int64_t step = swungStep(at.pos, P);
    // Read before the step is handled, so an event that is only now told to end still renders this
    // sample.
    bool renderEvent = s.active;
    if (!at.playing) {
        if (s.active)
            s.ending = true;
    } else if (step != s.lastStep) {
        if (glitchNewStep(owner, s, P, slot, step, sync, chainCount, clock.spq))
            renderEvent = true;
    }
    return renderEvent;
}

// One sample of the event into out: its effect's wet signal, faded by the event's decay and placed by its pan,
// while the envelope follows the event (silence while idle or waiting for a free trigger).
inline void glitchEventSample(Glitch::Impl& s, const float* P, bool renderEvent, float a3, float rawL, float rawR,
                              float dryL, float dryR, float& outL, float& outR) noexcept
{
    const GlitchTuning& tune = s.tune;
    if (!renderEvent) {
        s.envelope += a3 * (0.0f - s.envelope);
    } else if (s.startDelay > 0) {
        // Waiting for a free trigger: the event starts at the newest sample.
        --s.startDelay;
        // The start moves along with the input during the wait, and the positions derived from it
        // must move too, or the renderers would begin on old material.
        s.eventStart = s.written - 1;
        s.tapePos = double(s.eventStart);
        s.reverseStart = double(s.eventStart) - double(pct(P[FirstKnob + 7 * Reverse + 2])) * double(s.stepLength);
        s.freezeBase = double(s.eventStart - s.grainLength);
        s.envelope += a3 * (0.0f - s.envelope);
    } else {
        const bool relEnd = tune.relEnd;
        bool keep = relEnd ? true : !s.ending;
        double speed = tune.timeFactor;
        if (tune.bend > 0.0)
            speed *= std::exp2(sinCycles(s.bendPhase) * tune.bend * 0.5 / 12.0);
        s.bendPhase = fracPart(s.bendPhase + 0.7 / s.sampleRate);
        float wetL, wetR;
        s.render(dryL, dryR, speed, keep, wetL, wetR);
        if (s.dropped)
            wetL = wetR = 0.0f;
        // At full decay the factor is about 0.08 halfway through the event and e^-5, about 0.007,
        // at its end. The fade leads back to the input rather than to silence.
        const float fall = tune.decay > 0.0f
            ? std::exp(float(s.elapsed) / float(std::max<int64_t>(s.eventLength, 1)) * (-5.0f * tune.decay))
            : 1.0f;
        // Panning only turns down the far side: at -0.8 the left gain stays 1 and the right
        // becomes 0.2.
        const float gL = std::min(1.0f - s.pan, 1.0f);
        const float gR = std::min(1.0f + s.pan, 1.0f);
        outL = rawL + (wetL * gL - rawL) * fall;
        outR = rawR + (wetR * gR - rawR) * fall;
        ++s.elapsed;

        const bool lastsPass = s.effect == Repeat || s.effect == Reverse;
        // Repeat and Reverse may go on past the end when the release is set to "End", so this
        // bounds them: with an event of 6000 samples and repeats of 1500, release comes once more
        // than 12000 have been rendered.
        if (s.ending && relEnd && s.elapsed > s.eventLength + 4 * int64_t(s.repeatLength))
            s.released = true;
        else if (!keep || (!lastsPass && s.ending && relEnd))
            s.released = true;
        s.envelope += a3 * ((s.released ? 0.0f : 1.0f) - s.envelope);
        // A released event stays active until its 3 ms fade is practically over, about 28 ms from
        // full, so it does not stop with a click.
        if (s.released && s.envelope < 0.0001f) {
            s.active = s.ending = s.released = false;
            s.envelope = 0.0f;
            for (Glitch::Impl::Voice& voice : s.voices)
                voice.on = false;
        }
    }
}

// The event by its envelope, then the module by its level; non-finite output becomes silence.
inline void mixGlitchSample(Glitch::Impl& s, float a20, float target, float rawL, float rawR, float outL, float outR,
                            float& left, float& right) noexcept
{
    const float yL = rawL + (outL - rawL) * s.envelope;
    const float yR = rawR + (outR - rawR) * s.envelope;
    s.level += a20 * (target - s.level);
    const float zL = rawL + (yL - rawL) * s.level;
    const float zR = rawR + (yR - rawR) * s.level;
    // Both channels are tested together, so one bad channel silences both for this sample.
    if (std::isfinite(zL) && std::isfinite(zR)) {
        left = std::clamp(zL, -16.0f, 16.0f);
        right = std::clamp(zR, -16.0f, 16.0f);
    } else {
        left = right = 0.0f;
    }
}

} // namespace

void Glitch::process(const float* values, const GlitchData& data, float* left, float* right, int frames,
                     const HostTime& time) noexcept
{
    Impl& s = *impl_;
    // Without buffers the audio passes through unchanged.
    if (s.mem == nullptr)
        return;
    // With no frames the loop is skipped, but the transport and level state below is still brought
    // up to date.
    if (values == nullptr || left == nullptr || right == nullptr)
        frames = 0;
    if (frames > 0)
        s.mem->dirty = true;

    float live[kParams];
    for (int k = 0; k < kParams; ++k)
        live[k] = values != nullptr ? finiteClamp(values[k], 1.0e6f) : 0.0f;
    // The mix is folded into the level's target, so on, off and mix changes all share the one 20
    // ms fade.
    const float target = live[On] > 0.5f ? std::clamp(live[Mix] * 0.01f, 0.0f, 1.0f) : 0.0f;
    const float a20 = s.a20;
    const float a3 = s.a3;

    if (!startGlitchCall(s, live[On] > 0.5f, target, frames, time.playing)) {
        playingEffect = -1;
        return;
    }

    const GlitchClock clock = glitchClock(time);
    const int chainCount = int(data.chain.size());
    const int64_t quietLimit = int64_t(s.sampleRate * 0.5);
    float stored[kParams];
    const float* P = live;
    int slot = 0;
    int valuesChainPos = -1;
    for (int i = 0; i < frames; ++i) {
        const float rawL = left[i];
        const float rawR = right[i];
        // Non-finite input is recorded as silence so it cannot poison the history.
        const float dryL = std::isfinite(rawL) ? rawL : 0.0f;
        const float dryR = std::isfinite(rawR) ? rawR : 0.0f;

        // The values cannot change within a call except through the chain, so the costly retune
        // runs on the first sample and after a chain move.
        if (i == 0 || s.chainPos != valuesChainPos) {
            valuesChainPos = s.chainPos;
            P = glitchValuesInForce(s, data, live, stored, slot);
            playingSlot = slot;
            s.retune(P);
        }
        recordGlitchInput(s, dryL, dryR);
        const bool woke = watchGlitchInput(s, dryL, dryR, quietLimit);
        // Must come before the step clock. An event of one 6000-sample step reaches its length on
        // the very sample where the next step begins, and marking it as ending here lets that step
        // fire again.
        if (s.active && !s.ending && s.elapsed >= s.eventLength)
            s.ending = true;
        loopLength = s.tune.loopSteps;

        const bool renderEvent = glitchClockSample(*this, s, P, slot, chainCount, clock, i, woke);
        float outL = rawL;
        float outR = rawR;
        glitchEventSample(s, P, renderEvent, a3, rawL, rawR, dryL, dryR, outL, outR);
        mixGlitchSample(s, a20, target, rawL, rawR, outL, outR, left[i], right[i]);
    }

    // Published once per call, so the display fields show the state after the last sample.
    playingEffect = s.active ? s.effect : -1;
    droppedNow = s.active && s.dropped;
    s.processedFrames += std::max(frames, 0);
}

} // namespace vtl::flow
