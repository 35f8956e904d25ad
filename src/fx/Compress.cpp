/*
 * Compresses or limits a stereo signal, working on at most 32 samples at a time. For each chunk,
 * run refreshes the coefficients when due, detect turns the input into levels in dB, computeGain
 * turns those into a smoothed reduction and makeup per sample, and run then applies the gain, the
 * saturation, the limiter and the mix. A Frame per sample carries the results from stage to stage,
 * so the stages must run in that order. The voicing of each type and character comes from the
 * constant table kCharacter, while CompressDesc describes the same types, characters and knobs by
 * matching index.
 */
#include "fx/Compress.h"

#include "core/FastExpLog.h"
#include "core/Lanes.h"
#include "core/Numeric.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/Ramp.h"
#include "fx/SoftClip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace vtl::fx {

using b::knob;

namespace compress {

// The order is shared: these values index the rows of kCharacter and the type names and options in
// CompressDesc. Moving one means moving it in all three.
enum Type { kExact, kBus, kFet, kOpto, kVariMu, kWideKnee, kRide, kLimit };
// Index into params.knobs, bank.current and desc->knobs alike.
enum Knob { kPush, kRatio, kLift, kMix, kAttack, kRelease, kRound, kHearCut, kEdge, kCling, kTie, kBurn };
// Starts at 1 because menu2 uses 0 for "Native", which takes the character's own detectMode. The
// other values equal the menu2 positions.
enum Detect { kPeak = 1, kAverage = 2, kPatient = 3, kSpike = 4 };

constexpr float kDbPerOctave = 6.0205999f;   // 20 log10(2): dB from log2
constexpr float kOctavesPerDb = 0.16609640f; // log2(10) / 20: log2 of the gain from dB

// How one character voices its type.
struct CompressCharacter {
    // The Mul fields scale the knob's plain value and kneeAddDb is added to Round before kneeMul,
    // so kneeMul = 0 gives a hard knee wherever Round stands.
    float attackMul = 1.0f, releaseMul = 1.0f, kneeAddDb = 0.0f, kneeMul = 1.0f, ratioMul = 1.0f;
    // cutMinHz is a lower bound for Hear Cut and works even with that knob off. overRatio is read
    // for kWideKnee alone and bends the slope past a flat ceiling.
    float cutMinHz = 0.0f, burnAdd = 0.0f, burnBias = 0.0f, overRatio = 0.0f;
    int detectMode = kPeak;
    bool programRelease = false, linearRelease = false, overshootRatio = false, wobble = false, twoStage = false;
    bool noCut = false, noBoost = false;
    // Read by the Ride branch of computeGain only: the boost fades out over the 10 dB above
    // floorDb and does not exceed boostMaxDb.
    float floorDb = -60.0f, boostMaxDb = 18.0f;
};

using Row = std::array<CompressCharacter, 8>;

// Eight copies of a type's common voicing.
constexpr Row fill(CompressCharacter c)
{
    // Starting from equal copies lets buildCharacters state just the differences of a character.
    return Row{c, c, c, c, c, c, c, c};
}

// Fills the table type by type: the common voicing first, then single fields per character. A
// field set on a row replaces the common value and does not multiply it: in kFet row 6 has
// attackMul 0.4, not 0.4 * 0.05.
constexpr std::array<Row, 8> buildCharacters()
{
    std::array<Row, 8> t{};
    {
        CompressCharacter c;
        c.detectMode = kPeak;
        Row& r = t[kExact] = fill(c);
        r[1].attackMul = 1.5f, r[1].kneeAddDb = 6.0f;
        r[2].attackMul = 3.0f;
        r[3].ratioMul = 1.5f, r[3].kneeMul = 0.0f;
        r[4].releaseMul = 3.0f;
        r[5].linearRelease = true;
        r[6].detectMode = kAverage;
        r[7].releaseMul = 0.3f, r[7].wobble = true;
    }
    {
        CompressCharacter c;
        c.detectMode = kAverage, c.kneeAddDb = 3.0f;
        Row& r = t[kBus] = fill(c);
        r[0].cutMinHz = 60.0f;
        r[2].programRelease = true;
        r[3].attackMul = 10.0f;
        r[4].attackMul = 0.1f, r[4].releaseMul = 0.33f;
        r[5].releaseMul = 1.5f, r[5].burnAdd = 0.15f;
        r[6].releaseMul = 0.5f;
        r[7].kneeMul = 0.0f;
    }
    {
        CompressCharacter c;
        c.detectMode = kPeak, c.programRelease = true, c.attackMul = 0.05f, c.releaseMul = 0.6f, c.burnAdd = 0.25f;
        Row& r = t[kFet] = fill(c);
        r[1].burnAdd = 0.12f;
        r[2].kneeAddDb = 4.0f, r[2].ratioMul = 3.0f, r[2].burnAdd = 0.6f;
        // With Ratio at its default of 4 this gives 20:1, a slope of 1/20 - 1 = -0.95.
        r[3].ratioMul = 5.0f;
        r[4].kneeAddDb = 8.0f, r[4].ratioMul = 0.8f;
        r[5].burnAdd = 0.4f, r[5].burnBias = 0.4f;
        r[6].attackMul = 0.4f;
        r[7].twoStage = true;
    }
    {
        CompressCharacter c;
        c.detectMode = kPatient, c.programRelease = true, c.overshootRatio = true, c.kneeAddDb = 6.0f;
        Row& r = t[kOpto] = fill(c);
        r[1].releaseMul = 0.6f;
        r[2].releaseMul = 2.0f;
        r[3].releaseMul = 0.3f;
        r[4].kneeAddDb = 12.0f;
        r[5].attackMul = 0.6f, r[5].cutMinHz = 250.0f;
        r[6].burnAdd = 0.2f;
        r[7].cutMinHz = 150.0f;
    }
    {
        CompressCharacter c;
        c.detectMode = kAverage, c.overshootRatio = true, c.kneeAddDb = 10.0f, c.burnAdd = 0.08f, c.burnBias = 0.3f;
        Row& r = t[kVariMu] = fill(c);
        r[1].attackMul = 0.3f, r[1].releaseMul = 0.4f;
        r[2].attackMul = 2.0f, r[2].releaseMul = 3.0f;
        r[3].attackMul = 0.5f, r[3].detectMode = kPeak;
        r[4].releaseMul = 4.0f;
        r[5].burnBias = 0.0f;
        r[6].cutMinHz = 90.0f;
        r[7].kneeAddDb = 16.0f, r[7].burnAdd = 0.15f;
    }
    {
        CompressCharacter c;
        c.detectMode = kAverage, c.kneeAddDb = 18.0f;
        Row& r = t[kWideKnee] = fill(c);
        r[1].attackMul = 0.5f, r[1].releaseMul = 0.7f, r[1].kneeAddDb = 0.0f, r[1].kneeMul = 0.0f;
        // Even Ratio's minimum of 1 becomes 1000 here, over the limit of 100 in controlUpdate, so
        // the slope is pinned at -1: a flat ceiling.
        r[2].ratioMul = 1000.0f;
        r[3].ratioMul = 1000.0f, r[3].overRatio = 0.3f;
        r[4].attackMul = 3.0f, r[4].detectMode = kPatient;
        r[5].burnAdd = 0.2f;
        r[6].linearRelease = true;
        r[7].ratioMul = 1000.0f, r[7].overRatio = 1.0f;
    }
    {
        CompressCharacter c;
        c.detectMode = kPatient, c.attackMul = 4.0f, c.releaseMul = 2.0f;
        Row& r = t[kRide] = fill(c);
        r[1].floorDb = -75.0f, r[1].boostMaxDb = 24.0f;
        r[2].noCut = true;
        r[3].noBoost = true;
        r[4].attackMul = 0.5f, r[4].releaseMul = 0.5f, r[4].detectMode = kAverage;
        r[5].attackMul = 10.0f, r[5].releaseMul = 5.0f;
        r[6].cutMinHz = 400.0f;
        r[7].cutMinHz = 200.0f;
    }
    {
        CompressCharacter c;
        c.detectMode = kPeak;
        // Rows 1, 4, 5 and 7 keep the common voicing because limiterStage tells those characters
        // apart by menu1 itself.
        Row& r = t[kLimit] = fill(c);
        r[2].releaseMul = 0.1f;
        r[3].releaseMul = 3.0f;
        r[6].releaseMul = 1.5f, r[6].programRelease = true;
    }
    return t;
}

constexpr std::array<Row, 8> kCharacter = buildCharacters();

// The smallest value of the last L samples in amortised constant time: a
// monotonic queue in a ring of L + 2 slots.
struct MinQueue {
    // value and stamp run in parallel: a gain and the sample number it came in with. From head to
    // tail the stamps rise and the values rise strictly, so the head is the minimum.
    std::vector<float> value;
    std::vector<int> stamp;
    // head == tail means empty, so one slot stays free. Just before the expiry loop there can be L
    // old entries and the new one, L + 1 in all, hence L + 2 slots.
    int head = 0, tail = 0;

    int size() const noexcept { return int(value.size()); }
    // Adds q and returns the minimum of the last window pushes; now must go up by one per call.
    // With a window of 3, pushing 0.9, 0.5, 0.7, 1.0, 1.0 returns 0.9, 0.5, 0.5, 0.5, 0.7: the 0.5
    // expires on the fifth push.
    float push(float q, int now, int window) noexcept
    {
        const int cap = size();
        // An older value that is not below q can't be the minimum again, as q outlives it. Equal
        // values are dropped too, keeping the newer stamp.
        while (tail != head) {
            const int last = tail == 0 ? cap - 1 : tail - 1;
            if (value[size_t(last)] < q)
                break;
            tail = last;
        }
        value[size_t(tail)] = q;
        stamp[size_t(tail)] = now;
        tail = tail + 1 == cap ? 0 : tail + 1;
        // The entry just added has age 0, so with a window of at least 1 this stops before the
        // queue is empty.
        while (now - stamp[size_t(head)] >= window)
            head = head + 1 == cap ? 0 : head + 1;
        return value[size_t(head)];
    }
};

// A moving average of the last L gains; the sum is recounted every 4096
// samples to bound drift.
struct BoxRing {
    // Its size is the averaging length. sum has to equal the total of its values, so whoever
    // refills the ring must set sum as well, as resetFx does.
    std::vector<float> ring;
    double sum = 0.0;
    int index = 0;
    int recount = 0;

    float push(float g) noexcept
    {
        const int length = int(ring.size());
        // index points at the oldest value, which leaves the sum as g takes its place.
        sum += double(g) - double(ring[size_t(index)]);
        ring[size_t(index)] = g;
        index = index + 1 == length ? 0 : index + 1;
        if (recount == 4095) {
            sum = 0.0;
            for (const float v : ring)
                sum += double(v);
            recount = 0;
        } else {
            ++recount;
        }
        // Rounding could lift the average of a ring full of ones just above 1, which would turn
        // the limiter into a boost.
        return std::min(float(sum / double(length)), 1.0f);
    }
};

// The state is kept per channel and in dB of reduction, positive for a cut and negative for a
// boost. seenType follows params.type at each run, while the coefficients follow only at the next
// controlUpdate, so up to 31 samples may mix the new type with old coefficients.
class Compress final : public FxBase {
public:
    Compress() : desc(&CompressDesc()) {}

    Kind kind() const override { return Kind::Compress; }
    // Its gain goes on from one type to the next (a switch into or out of
    // Limit starts over warm); faded through its dry signal, which it holds
    // down, the sound would swell.
    bool typeChangeSteps(int, int) const override { return false; }
    // Atomic, so a reader on another thread gets a whole value; relaxed is enough since no other
    // data hangs on it.
    int latencySamples() const override { return latency.load(std::memory_order_relaxed); }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void controlUpdate(const Params& params);
    float plain(int k) const noexcept { return desc->knobs[size_t(k)].toPlain(bank.current[size_t(k)]); }
    // lookahead - 1 is the length of the delay lines. At 48 kHz the lookahead is 72 samples and
    // the latency 71; outside Limit nothing is delayed and it is 0.
    void publishLatency() noexcept { latency.store(seenType == kLimit ? lookahead - 1 : 0, std::memory_order_relaxed); }
    void limiterStage(const Params& params, float y[2], float dry[2]) noexcept;

    // Also the size of the per-chunk buffers, and the 32 in prepareFx's bank.coef stands for it:
    // change them together.
    static constexpr int kChunk = 32; // samples per control update
    // What the stages of one sample hand on.
    struct Frame {
        float levelDb[2], transient[2]; // the detectors'; transient unset without Edge
        float applied[2];               // the reduction applied, in dB
        float makeup;                   // the makeup gain, in dB
        bool quiet;                     // both levels under quietLevel; levelDb unset
        bool warm;                      // within the start: the gain meets its target at once
    };
    // The detectors over a chunk: levels and transient measures.
    void detect(const float* left, const float* right, int len, Frame* frame) noexcept;
    // A channel's level in dB, drawn towards the louder one by Tie.
    float linked(const Frame& f, int c) const noexcept
    {
        // With levels of -10 and -20 dB and Tie at 50 the quieter channel counts as -15 dB and the
        // louder stays at -10.
        const float loudest = std::max(f.levelDb[0], f.levelDb[1]);
        return f.levelDb[c] + (loudest - f.levelDb[c]) * tie;
    }
    // The gain computer, its attack, hold and release, and the auto makeup over a chunk.
    void computeGain(const Params& params, bool limit, float autoCoef, int len, Frame* frame) noexcept;

    const KindDesc* desc;
    b::KnobBank bank;
    // The control inputs controlUpdate last worked from: the knobs, the type,
    // the character and the detect choice.
    std::array<float, kNumKnobs> seenKnobs{};
    int seenChoices[3]{};
    bool controlsKnown = false;
    int samplesToUpdate = 0;
    // -1 until the first run; that keeps the first type from counting as a switch and lets
    // startLimitCounterAt see that nothing has played.
    int seenType = -1;
    int seenCharacter = 0;
    std::atomic<int> latency{0};

    CompressCharacter character;
    int activeDetect = kPeak;
    float thresholdDb = 0.0f, compThresholdDb = 0.0f, slope = 0.0f, kneeDb = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f, releaseStepDb = 0.0f, rmsCoef = 0.0f, holdSamples = 0.0f;
    float makeupDb = 0.0f, burn = 0.0f, edge = 0.0f, tie = 1.0f;
    float quietLevel = 0.0f; // see controlUpdate; 0 when never quiet

    b::BiquadD cutFilter[2];
    bool cutOn = false;

    // reduction is the smoothed gain state, slowStage the extra reduction of a twoStage character,
    // and load a measure from 0 to 1 of how long the attack has been working, which slows a
    // program release.
    float meanSquare[2]{}, fastEnv[2]{}, slowEnv[2]{}, reduction[2]{}, slowStage[2]{}, load[2]{};
    int holdLeft[2]{};
    float fastUp = 0.0f, fastDown = 0.0f, slowUp = 0.0f, slowDown = 0.0f;

    float autoMakeupDb = 0.0f;
    float mixNow = 1.0f, mixTarget = 1.0f, mixCoef = 0.0f;
    bool mixReady = false;

    int lookahead = 2;
    std::vector<float> delayLines[4]; // wet L, wet R, dry L, dry R
    MinQueue minQueue[2];
    BoxRing boxRing[2];
    float limitGain[2]{1.0f, 1.0f};
    // Stamps the MinQueue entries and, modulo lookahead - 1, gives the delay line position, so the
    // two may only be shifted together.
    int sampleCounter = 0;
    float limitReleaseCoef = 0.0f;

    uint64_t wobbleCount = 0;
    // A new instance starts into whatever it first hears, a loud signal too:
    // from its first sound the averages weigh the samples seen so far equally
    // until their own window is full, and the gain meets its target at once,
    // so the start is not louder than the steady state.
    bool warming = false;
    int warmCount = 0;

    friend bool fx::startLimitCounterAt(Effect& effect, int samples);
};

// Sizes the buffers and derives what depends on the sample rate alone. Clearing controlsKnown
// forces the next controlUpdate to recompute its coefficients, which also contain the sample rate.
void Compress::prepareFx()
{
    const float sr = sampleRate;
    controlsKnown = false;
    // A 20 ms glide, stepped once per control update of 32 samples rather than once per sample.
    bank.coef = std::exp(-32.0f / (0.02f * sr));
    bank.primed = false;
    mixCoef = std::exp(-1.0f / (0.02f * sr));
    // 1.5 ms, and at least 2 because the delay lines hold lookahead - 1 samples and limiterStage
    // takes a remainder by that length.
    lookahead = std::max(int(std::lround(0.0015 * double(sr))), 2);
    for (std::vector<float>& line : delayLines)
        line.assign(size_t(lookahead - 1), 0.0f);
    for (int c = 0; c < 2; ++c) {
        boxRing[c].ring.assign(size_t(lookahead), 1.0f);
        minQueue[c].stamp.assign(size_t(lookahead + 2), 0);
        minQueue[c].value.assign(size_t(lookahead + 2), 1.0f);
    }
    // Two followers for Edge: the fast one rises in 0.3 ms and falls in 8 ms, the slow one in 15
    // and 120 ms. On an onset the fast one runs ahead, and that gap is the transient measure.
    fastUp = std::exp(-1.0f / (0.0003f * sr));
    fastDown = std::exp(-1.0f / (0.008f * sr));
    slowUp = std::exp(-1.0f / (0.015f * sr));
    slowDown = std::exp(-1.0f / (0.12f * sr));
    // The lookahead may have changed while Limit is the current type.
    publishLatency();
}

// Clears the signal state but keeps the coefficients and seenType. It allocates nothing, which
// matters because run calls it in the middle of playing.
void Compress::resetFx()
{
    for (int c = 0; c < 2; ++c) {
        cutFilter[c].clear();
        meanSquare[c] = fastEnv[c] = slowEnv[c] = reduction[c] = slowStage[c] = load[c] = 0.0f;
        holdLeft[c] = 0;
        std::fill(boxRing[c].ring.begin(), boxRing[c].ring.end(), 1.0f);
        // The ring was just filled with ones, so its total is its length.
        boxRing[c].sum = double(lookahead);
        boxRing[c].index = boxRing[c].recount = 0;
        minQueue[c].head = minQueue[c].tail = 0;
        limitGain[c] = 1.0f;
    }
    autoMakeupDb = 0.0f;
    for (std::vector<float>& line : delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    sampleCounter = 0;
    wobbleCount = 0;
    warming = false;
    bank.primed = false;
    mixReady = false;
    // Makes the next sample begin with a controlUpdate instead of finishing the old chunk on stale
    // coefficients.
    samplesToUpdate = 0;
}

// Glides the knobs one step and, if a knob or choice changed, derives the coefficients the sample
// loops use. Comparing the glided values, not the targets, keeps it recomputing until a glide has
// come to rest.
void Compress::controlUpdate(const Params& params)
{
    const float sr = sampleRate;
    bank.glide();

    const int type = std::clamp(int(params.type), 0, 7);
    const int characterIndex = std::clamp(int(params.menu1), 0, 7);
    const int detectChoice = params.menu2 == 0 ? 0 : std::clamp(int(params.menu2), 1, 4);
    // Everything below follows from these alone: unchanged, it stands.
    const int choices[3] = {type, characterIndex, detectChoice};
    if (controlsKnown && std::memcmp(choices, seenChoices, sizeof choices) == 0
        && std::memcmp(bank.current.data(), seenKnobs.data(), sizeof seenKnobs) == 0)
        return;
    std::memcpy(seenChoices, choices, sizeof choices);
    seenKnobs = bank.current;
    controlsKnown = true;
    character = kCharacter[size_t(type)][size_t(characterIndex)];
    activeDetect = detectChoice == 0 ? character.detectMode : detectChoice;

    // Push 30 puts the threshold at -18 dB, Push 100 at -60 dB.
    thresholdDb = -0.6f * plain(kPush);
    // In Limit the compressor works 6 dB below the ceiling, easing peaks down before limiterStage
    // catches the rest.
    compThresholdDb = type == kLimit ? thresholdDb - 6.0f : thresholdDb;

    const float r = bank.current[kRatio];
    if (r >= 0.999f) {
        slope = -1.0f;
    } else {
        const float ratio = character.ratioMul * plain(kRatio);
        // The slope is the change in gain per dB over the threshold: a ratio of 4 gives 1/4 - 1 =
        // -0.75, so 8 dB over is cut by 6 dB. Ratios under 1, as from a ratioMul of 0.8, count as
        // 1 and give 0.
        slope = ratio >= 100.0f ? -1.0f : 1.0f / std::max(ratio, 1.0f) - 1.0f;
    }
    // The upper half of the Ratio knob takes the slope past -1, so the output falls as the input
    // rises. With overRatio 1 and the knob fully up it reaches -2: 1 dB more in gives 1 dB less
    // out.
    if (type == kWideKnee)
        slope -= character.overRatio * std::clamp(2.0f * (r - 0.5f), 0.0f, 1.0f);

    kneeDb = character.kneeMul * (character.kneeAddDb + plain(kRound));

    float attackMs = character.attackMul * plain(kAttack);
    if (activeDetect == kSpike)
        attackMs *= 0.1f;
    attackCoef = std::exp(-1.0f / (std::max(attackMs, 0.01f) * 0.001f * sr));
    const float releaseMs = std::max(character.releaseMul * plain(kRelease), 1.0f);
    releaseCoef = std::exp(-1.0f / (releaseMs * 0.001f * sr));
    // The linear release covers 60 dB in the release time: at 150 ms and 48 kHz that is 60 / 7200,
    // about 0.0083 dB per sample.
    releaseStepDb = 60.0f / (sr * releaseMs * 0.001f);
    rmsCoef = std::exp(-1.0f / ((activeDetect == kPatient ? 0.06f : 0.008f) * sr));

    holdSamples = sr * plain(kCling) * 0.001f;
    makeupDb = plain(kLift);
    // Can pass 1, since the character's share comes on top of the knob.
    burn = plain(kBurn) * 0.01f + character.burnAdd;
    edge = plain(kEdge) * 0.01f;
    tie = plain(kTie) * 0.01f;
    // Below this linear level on both channels the target reduction is exactly
    // 0, the level under the knee by a margin wider than log10's rounding:
    // detect then skips the logarithms. Not for Ride, which boosts there, nor
    // with Edge, which moves the target.
    const float quietDb = compThresholdDb - kneeDb / 2.0f - 0.02f;
    // A level has to lie below this to be quiet, so 0 turns the shortcut off. With a threshold of
    // -18 dB and a knee of 6 dB, quietDb is -21.02 dB, a level of about 0.089.
    quietLevel = type != kRide && edge == 0.0f && quietDb > -119.9f ? std::pow(10.0f, quietDb / 20.0f) : 0.0f;

    // The bottom of the knob means off, not 20 Hz, though the character's cutMinHz still applies.
    float f = bank.current[kHearCut] > 0.001f ? plain(kHearCut) : 0.0f;
    f = std::max(f, character.cutMinHz);
    if (f > 0.0f) {
        // A second-order high-pass with a Q of about 0.707, normalised by a0. The frequency is
        // held just under half the sample rate, where the design still works.
        const double w = 2.0 * std::numbers::pi * std::min(double(f), 0.4999 * double(sr)) / double(sr);
        const double alpha = std::sin(w) / 1.4142;
        const double a0 = 1.0 + alpha;
        const double cw = std::cos(w);
        const b::Coefs c{(1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0,
                         (1.0 - alpha) / a0};
        for (b::BiquadD& filter : cutFilter) {
            filter.set(c);
            if (!cutOn)
                filter.clear();
        }
    }
    // Set after the loop because the loop needs the old value: filters that were idle are cleared
    // before use, while running ones keep their state through a change of frequency.
    cutOn = f > 0.0f;
    limitReleaseCoef = releaseCoef;
}

// Holds y under the ceiling with a lookahead and delays dry equally, so that the mix in run stays
// aligned. A sample leaves L - 1 samples after it came in; each of the L gains averaged at that
// moment is a minimum over a window containing it, so the average is no higher than the gain it
// needs.
void Compress::limiterStage(const Params& params, float y[2], float dry[2]) noexcept
{
    const int menu1 = int(params.menu1);
    const float ceilingDb = thresholdDb + (menu1 >= 7 ? 0.5f : 0.0f);
    const float cv = dbToGain(ceilingDb);
    if (menu1 == 4) {
        // This character drives the signal by 1.9952624, which is 6 dB, into tanhP scaled to 1.4
        // times the ceiling, before any peak is measured.
        const float d = 1.4f * cv;
        for (int c = 0; c < 2; ++c)
            y[c] = d * tanhP(1.9952624f * y[c] / d);
    }
    const int L = lookahead;
    const float peak = std::max(std::abs(y[0]), std::abs(y[1]));
    float gain[2];
    for (int c = 0; c < 2; ++c) {
        const float a = std::abs(y[c]);
        const float p = a + (peak - a) * tie;
        // The gain that brings the linked peak down to the ceiling: a peak of 1.0 against a cv of
        // 0.5 gives 0.5. Silence takes the 1.0 branch, so there is no division by zero.
        const float q = p > cv ? cv / p : 1.0f;
        float mn = minQueue[c].push(q, sampleCounter, L);
        const float gp = limitGain[c];
        // Only a rising gain is smoothed here. A fall is taken at once and left to the box
        // average, and since the smoothed value lies between gp and mn it does not exceed the gain
        // the peak allows.
        if (mn >= gp) {
            float k = limitReleaseCoef;
            // The exponent runs from 0.5 at no reduction to nearly 1 at a deep one, so light
            // limiting lets go up to twice as slowly as heavy limiting.
            if (character.programRelease)
                k = std::pow(k, 0.5f + 0.5f * (1.0f - gp));
            mn = mn + (gp - mn) * k;
        }
        limitGain[c] = mn;
        gain[c] = boxRing[c].push(mn);
    }

    // Reading a slot before overwriting it in a ring of L - 1 gives a delay of exactly L - 1
    // samples.
    const int pos = sampleCounter % (L - 1);
    float delayed[4];
    const float now[4] = {y[0], y[1], dry[0], dry[1]};
    for (int i = 0; i < 4; ++i) {
        delayed[i] = delayLines[i][size_t(pos)];
        delayLines[i][size_t(pos)] = now[i];
    }
    // Brings the counter down long before an int would overflow. amount is a multiple of L - 1, so
    // the delay position runs on unbroken, and the stamps move by the same amount, so their ages
    // stay as they were. With L = 72, M is 5112 and 1073741824 becomes 7120.
    const bool rebase = sampleCounter > 1073741822;
    ++sampleCounter;
    if (rebase) {
        const int M = L * (L - 1);
        const int amount = M * (sampleCounter / M - 1);
        if (amount > 0) {
            sampleCounter -= amount;
            for (MinQueue& q : minQueue)
                for (int& s : q.stamp)
                    s -= amount;
        }
    }

    // Makeup comes after the limiting, so the ceiling moves with it. Auto adds the threshold back:
    // at -18 dB it gives +18 dB, for a ceiling of 0 dB before Lift.
    const float out = dbToGain(makeupDb + (params.pill1 ? -thresholdDb : 0.0f));
    for (int c = 0; c < 2; ++c) {
        float v = gain[c] * delayed[c];
        if (menu1 == 1 || menu1 == 5)
            v = cv * tanhP(v / cv);
        // Catches what rounding leaves above the ceiling.
        y[c] = std::clamp(v, -cv, cv) * out;
        dry[c] = delayed[2 + c];
    }
}

void Compress::run(const Params& params, float* left, float* right, int n, const HostTime& /*time*/)
{
    bank.setTarget(params.knobs, *desc);
    const int t = std::clamp(int(params.type), 0, 7);
    if (t != seenType) {
        // Into or out of Limit the state starts over: taking over a sounding
        // input it meets that sound at once (no burst); out of silence the
        // next onset meets the attack.
        if (seenType != -1 && ((t == kLimit) != (seenType == kLimit))) {
            // Also zeroes samplesToUpdate, so the coefficients match the new type from its first
            // sample. In limiting that matters most, as the threshold differs by 6 dB.
            resetFx();
            warming = soundBefore;
            warmCount = 0;
            // The reset cleared bank.primed after the call at the top of run, so the targets are
            // handed over again.
            bank.setTarget(params.knobs, *desc);
        }
        seenType = t;
        seenCharacter = params.menu1;
        publishLatency();
    } else if (params.menu1 != seenCharacter) {
        seenCharacter = params.menu1;
    }
    const KnobDesc& mixKnob = desc->knobs[kMix];
    mixTarget = mixKnob.toPlain(params.knobs != nullptr ? clampSafe(params.knobs[kMix], 0.0f, 1.0f) : 1.0f) / 100.0f;
    // The first block after a reset starts at the chosen mix instead of gliding from an old one.
    if (!mixReady) {
        mixNow = mixTarget;
        mixReady = true;
    }
    if (n < 1)
        return;
    // A wake from sleep is no start: its first hit keeps its attack.
    if (firstSound) {
        warming = true;
        warmCount = 0;
    }
    const float autoCoef = std::exp(-1.0f / (0.4f * sampleRate));
    const bool limit = t == kLimit;
    float* io[2] = {left, right};

    int i = 0;
    while (i < n) {
        if (samplesToUpdate <= 0) {
            controlUpdate(params);
            samplesToUpdate = kChunk;
        }
        // A chunk ends at the block's end or at the next control update, whichever comes first, so
        // updates stay 32 samples apart whatever the host's block size.
        const int len = std::min(n - i, samplesToUpdate);
        samplesToUpdate -= len;
        // Each stage over the chunk: the detectors, the gain computer with
        // its release and the auto makeup, then the gain, the limiter and the mix.
        Frame frame[kChunk];
        detect(left + i, right + i, len, frame);
        computeGain(params, limit, autoCoef, len, frame);
        // The gains of reduction and makeup, two samples to a vector; 0 at
        // -120 dB or below.
        float gains[2 * kChunk + 2];
        for (int k = 0; k < len; ++k)
            for (int c = 0; c < 2; ++c)
                gains[2 * k + c] = frame[k].makeup - frame[k].applied[c];
        // With an odd len the last vector reads two floats past the samples; this gives them a
        // defined value.
        gains[2 * len] = gains[2 * len + 1] = 0.0f;
        for (int k = 0; k < len; k += 2) {
            const Lanes db = loadLanes(gains + 2 * k);
            const Lanes g = pick(db <= -120.0f, Lanes{}, exp2Lanes(db * kOctavesPerDb));
            __builtin_memcpy(gains + 2 * k, &g, sizeof g);
        }
        // With no saturation, no limiter and the mix resting at fully wet, the output is just
        // input times gain. mixNow needs no update here as it already equals its target.
        const bool plainGain = !(burn > 0.0f) && !limit && mixNow == 1.0f && mixTarget == 1.0f;
        if (plainGain) {
            for (int k = 0; k < len; ++k) {
                left[i + k] *= gains[2 * k];
                right[i + k] *= gains[2 * k + 1];
            }
            i += len;
            continue;
        }
        for (int k = 0; k < len; ++k) {
            const Frame& f = frame[k];
            const float x[2] = {left[i + k], right[i + k]};
            const float gain[2] = {gains[2 * k], gains[2 * k + 1]};
            // Burn's ceiling is the same for both channels.
            const bool burning = burn > 0.0f && (f.applied[0] > 0.0f || f.applied[1] > 0.0f);
            const float ceiling = burning ? dbToGain(f.makeup + thresholdDb) : 0.0f;
            float y[2];
            for (int c = 0; c < 2; ++c) {
                const float R = f.applied[c];
                float out = x[c] * gain[c];
                if (burn > 0.0f && R > 0.0f) {
                    // The drive grows with the reduction: burn 0.25 at 8 dB gives 1.5. Dividing by
                    // the drive afterwards undoes the added level, and subtracting tanhP(bias)
                    // keeps zero input at zero output despite the bias.
                    const float drive = 1.0f + 0.25f * burn * R;
                    const float bias = 0.2f * character.burnBias;
                    if (ceiling > 0.0f)
                        out = (1.0f + 0.1f * burn) * ceiling * (tanhP(drive * out / ceiling + bias) - tanhP(bias))
                            / drive;
                }
                y[c] = out;
            }
            // Copied before the limiter, which replaces it with the delayed signal.
            float dry[2] = {x[0], x[1]};
            if (limit)
                limiterStage(params, y, dry);
            mixNow = mixTarget + (mixNow - mixTarget) * mixCoef;
            for (int c = 0; c < 2; ++c)
                io[c][i + k] = mixNow < 1.0f ? dry[c] + (y[c] - dry[c]) * mixNow : y[c];
        }
        i += len;
    }
}

// Fills level, transient, quiet and warm for each frame and carries the followers on to the next
// chunk. Hear Cut acts on this measuring path only, not on the sound.
void Compress::detect(const float* left, const float* right, int len, Frame* frame) noexcept
{
    const bool mean = activeDetect == kAverage || activeDetect == kPatient;
    // Both channels' followers in one vector: fast left and right, slow left and right.
    Lanes env = {fastEnv[0], fastEnv[1], slowEnv[0], slowEnv[1]};
    const Lanes up = {fastUp, fastUp, slowUp, slowUp};
    const Lanes down = {fastDown, fastDown, slowDown, slowDown};
    float levels[2 * kChunk + 2]; // left and right per sample, padded to whole vectors
    for (int k = 0; k < len; ++k) {
        const float x[2] = {left[k], right[k]};
        float a[2];
        // Within the start the k-th sample weighs 1 / k: a plain mean of the start.
        float msCoef = rmsCoef;
        Lanes envUp = up, envDown = down;
        frame[k].warm = warming;
        if (warming) {
            // The first sample gets w = 0 and replaces the state outright, the second 0.5, and so
            // on. The start ends when w reaches rmsCoef: after about 385 samples for an 8 ms
            // window at 48 kHz.
            const float w = 1.0f - 1.0f / float(++warmCount);
            warming = w < rmsCoef;
            msCoef = std::min(rmsCoef, w);
            envUp = pick(envUp < w, envUp, Lanes{} + w);
            envDown = pick(envDown < w, envDown, Lanes{} + w);
        }
        for (int c = 0; c < 2; ++c) {
            float s = x[c];
            if (cutOn)
                s = float(cutFilter[c].process(double(s)));
            a[c] = std::abs(s);
            float level = a[c];
            if (mean) {
                const float s2 = s * s;
                // One-pole average of the squares; the root below gives an RMS level. In the peak
                // modes it isn't updated.
                meanSquare[c] = s2 + (meanSquare[c] - s2) * msCoef;
                level = std::sqrt(meanSquare[c]);
            }
            levels[2 * k + c] = level;
        }
        const Lanes av = {a[0], a[1], a[0], a[1]};
        env = flushBelow(av + (env - av) * pick(av > env, envUp, envDown), 1e-20f);
        // Only Edge hears the transient measure.
        if (edge != 0.0f)
            for (int c = 0; c < 2; ++c)
                frame[k].transient[c] =
                    std::clamp(20.0f * std::log10((env[c] + 1e-6f) / (env[2 + c] + 1e-6f)) / 9.0f, 0.0f, 1.0f);
        // A type may change between control updates: Ride is never quiet.
        frame[k].quiet = seenType != kRide && levels[2 * k] < quietLevel && levels[2 * k + 1] < quietLevel;
    }
    fastEnv[0] = env[0], fastEnv[1] = env[1], slowEnv[0] = env[2], slowEnv[1] = env[3];
    // The levels in dB (floored at -120 dB), two samples to a vector; the
    // quiet samples' are computed too and not read.
    levels[2 * len] = levels[2 * len + 1] = 1.0f;
    // The floor of 1e-6 is -120 dB and keeps zero out of the logarithm.
    for (int k = 0; k < len; k += 2) {
        const Lanes v = loadLanes(levels + 2 * k);
        const Lanes db = kDbPerOctave * log2Lanes(pick(v < 1e-6f, Lanes{} + 1e-6f, v));
        frame[k].levelDb[0] = db[0], frame[k].levelDb[1] = db[1];
        if (k + 1 < len)
            frame[k + 1].levelDb[0] = db[2], frame[k + 1].levelDb[1] = db[3];
    }
}

// First finds the target reduction P of every sample, then runs the smoothing sample by sample,
// since each G depends on the one before. The results go into applied and makeup.
void Compress::computeGain(const Params& params, bool limit, float autoCoef, int len, Frame* frame) noexcept
{
    // Both channels side by side in lanes 0 and 1 (2 and 3 repeat them and
    // are not read): attack, hold and release are picked per lane rather
    // than branched on. The members read every sample are taken as locals.
    const auto both = [](const float(&v)[2]) { return Lanes{v[0], v[1], v[0], v[1]}; };
    const Lanes zero{};
    Lanes G = both(reduction);
    Lanes held = both(load);
    LaneBits hold = {holdLeft[0], holdLeft[1], holdLeft[0], holdLeft[1]};
    const LaneBits holdStart = LaneBits{} + int(holdSamples);
    const float loadStep = 1.0f / (0.5f * sampleRate);
    const bool ride = seenType == kRide, autoOn = !limit && params.pill1;
    const bool program = character.programRelease, linear = character.linearRelease;
    const float s0 = slope, knee = kneeDb, threshold = compThresholdDb, link = tie, edgeNow = edge;
    const float attack = attackCoef, release = releaseCoef, step = releaseStepDb, makeup = makeupDb;
    // The cube root of the coefficient means a time constant three times as long.
    const float slowRelease = character.twoStage ? std::cbrt(releaseCoef) : 0.0f;
    const bool wobble = character.wobble, twoStage = character.twoStage, autoMakeup = params.pill1;
    uint64_t count = wobbleCount;
    float autoDb = autoMakeupDb;
    // The target reductions first, two samples to a vector: they depend on
    // the levels alone.
    float targets[2 * kChunk + 2];
    if (ride) {
        for (int k = 0; k < len; ++k) {
            const Frame& f = frame[k];
            for (int c = 0; c < 2; ++c) {
                float& P = targets[2 * k + c];
                P = 0.0f;
                if (f.quiet)
                    continue;
                const float level = linked(f, c);
                // Ride pulls the level towards the threshold from both sides: with a slope of
                // -0.75, 8 dB above gives W = 6, a cut, and 8 dB below gives -6, a boost.
                const float d = level - thresholdDb;
                float W = -s0 * d;
                if (knee > 0.0f && std::abs(d) < knee / 2.0f)
                    W *= std::abs(d) / (knee / 2.0f);
                // Fades the boost out near the noise floor: with floorDb at -60 a level of -55 dB
                // gets half of it and -60 or less gets none.
                if (W < 0.0f)
                    W *= std::clamp((level - character.floorDb) / 10.0f, 0.0f, 1.0f);
                P = std::clamp(W, -character.boostMaxDb, 30.0f);
                if ((character.noCut && P > 0.0f) || (character.noBoost && P < 0.0f))
                    P = 0.0f;
            }
        }
    } else {
        for (int k = 0; k < len; k += 2) {
            const Frame& f = frame[k];
            // With an odd len the last sample is paired with itself, so no unfilled frame is read.
            const Frame& g = frame[std::min(k + 1, len - 1)];
            const Lanes level = {f.levelDb[0], f.levelDb[1], g.levelDb[0], g.levelDb[1]};
            const Lanes left = __builtin_shufflevector(level, level, 0, 0, 2, 2);
            const Lanes right = __builtin_shufflevector(level, level, 1, 1, 3, 3);
            const Lanes loudest = pick(left < right, right, left); // std::max(left, right)
            const Lanes o = level + (loudest - level) * link - threshold;
            Lanes s = zero + s0;
            // The slope grows with the overshoot: 35 percent of it at the threshold, all of it
            // from 11.7 dB over.
            if (character.overshootRatio)
                s = s * clampLanes(o / 18.0f + 0.35f, 0.0f, 1.0f);
            Lanes P = pick(o > 0.0f, -s * o, zero);
            if (knee > 0.0f) {
                const Lanes from = o + knee / 2.0f;
                // A parabola across the knee that meets the straight line at its upper end and 0
                // at its lower. With a knee of 6 and a slope of -0.75 a level right at the
                // threshold is cut by 0.75 * 9 / 12 = 0.56 dB.
                P = pick(2.0f * pick(o < 0.0f, -o, o) <= knee, -s * from * from / (2.0f * knee), P);
            }
            // Quiet samples' levels are unset: their targets are 0.
            const LaneBits quiet = {-int(f.quiet), -int(f.quiet), -int(g.quiet), -int(g.quiet)};
            P = pick(quiet, zero, P);
            __builtin_memcpy(targets + 2 * k, &P, sizeof P);
        }
    }
    // The same condition under which detect fills in transient. Edge also sets quietLevel to 0, so
    // every level here is a real one.
    if (edgeNow != 0.0f) {
        for (int k = 0; k < len; ++k) {
            const Frame& f = frame[k];
            const float sharpest = std::max(f.transient[0], f.transient[1]);
            for (int c = 0; c < 2; ++c) {
                const float T = link * sharpest + (1.0f - link) * f.transient[c];
                const float e = 1.0f - edgeNow * T;
                float& P = targets[2 * k + c];
                // Upwards, a full Edge on a full transient cancels the reduction. Downwards it
                // deepens it and adds up to 6 dB: at -0.5 with T = 1, P becomes 1.5 * P + 3.
                P = edgeNow > 0.0f ? P * e : P * e - 6.0f * edgeNow * T;
            }
        }
    }

    for (int k = 0; k < len; ++k) {
        Frame& f = frame[k];
        // autoDb still holds the value of the sample before; it is updated at the end of the loop.
        f.makeup = limit ? 0.0f : makeup + (autoMakeup ? autoDb : 0.0f);
        const Lanes P = {targets[2 * k], targets[2 * k + 1], targets[2 * k], targets[2 * k + 1]};
        // The three masks exclude each other, so each lane attacks, holds or releases. A target
        // equal to G does not count as attacking.
        const LaneBits attacking = P > G;
        const LaneBits holding = ~attacking & (hold >= 1);
        const LaneBits releasing = ~(attacking | holding);
        // A loaded channel releases more slowly: with held at 1 the exponent is 1/5 and the time
        // constant five times as long.
        Lanes r = zero + release;
        if (program)
            for (int c = 0; c < 2; ++c)
                if (releasing[c] != 0)
                    r[c] = std::pow(release, 1.0f / (1.0f + 4.0f * held[c]));
        const Lanes drop = G - step;
        // The linear release falls by a fixed step but stops at the target; the other approaches
        // it exponentially.
        const Lanes released = linear ? pick(P < drop, drop, P) : P + (G - P) * r;
        const float attackNow = f.warm ? 0.0f : attack;
        G = flushBelow(pick(attacking, P + (G - P) * attackNow, pick(holding, G, released)), 1e-20f);
        // A set mask is -1, so adding holding counts the hold down by one. Each attacking sample
        // reloads it, so the hold runs from the last one.
        hold = (attacking & holdStart) | (~attacking & (hold + holding));
        const Lanes raised = held + loadStep;
        // Half a second of attacking in total takes the load from 0 to its cap of 1. Holding
        // leaves it alone and, with a program release, releasing wears it down slowly.
        held = pick(attacking, pick(1.0f < raised, zero + 1.0f, raised), held);
        if (program)
            held = pick(releasing, held * 0.99997f, held);

        Lanes R = G;
        // The wobble moves the applied reduction, not the state: fed back
        // into the state every sample it compounded without bound.
        if (wobble)
            for (int c = 0; c < 2; ++c)
                if (releasing[c] != 0)
                    R[c] += 0.02f * G[c] * std::sin(2.0f * std::numbers::pi_v<float> * float(count % 2400) / 2400.0f);
        if (twoStage) {
            for (int c = 0; c < 2; ++c) {
                // The second stage follows 40 percent of the first with its own, slower release: a
                // steady G of 10 dB ends up as 14 dB applied.
                const float v = 0.4f * G[c];
                slowStage[c] = v + (slowStage[c] - v) * (v > slowStage[c] ? attackNow : slowRelease);
                R[c] = G[c] + slowStage[c];
            }
        }
        f.applied[0] = R[0], f.applied[1] = R[1];
        // Averages the state G over about 0.4 s, without the wobble or the second stage. Limit
        // leaves it out, as limiterStage derives its own makeup from the threshold.
        if (autoOn) {
            const float h = 0.5f * (G[0] + G[1]);
            autoDb = h + (autoDb - h) * autoCoef;
        }
        // Kept as an integer and reduced modulo 2400 before it becomes a float, so the wobble
        // keeps its precision however long it runs.
        ++count;
    }
    wobbleCount = count;
    autoMakeupDb = autoDb;
    for (int c = 0; c < 2; ++c) {
        reduction[c] = G[c];
        load[c] = held[c];
        holdLeft[c] = hold[c];
    }
}

} // namespace compress

// Built by the first call and shared from then on; each Compress keeps a pointer to it, which
// stays good because the object is static.
const KindDesc& CompressDesc()
{
    static const KindDesc desc = [] {
        KindDesc d;
        d.kind = Kind::Compress;
        const char* names[8] = {"Exact", "Bus", "FET 76", "Opto", "Vari-Mu", "Wide Knee", "Ride", "Limit"};
        const std::vector<std::string> options[8] = {
            {"Precise", "Soft Touch", "Loose Grip", "Blunt", "Deep Release", "Line Attack", "Poise", "Judder"},
            {"Quad Bus", "Hand Set", "Two Easy", "Ten Punchy", "Fast City", "Big Desk", "Pump Bus", "No Diode"},
            {"Blackface", "Blue Stripe", "All Buttons", "Twenty Lock", "Loose Four", "Broken Bias", "Waiting Fet",
             "Two Pass"},
            {"Cell Classic", "Fresh Cell", "Tired Cell", "Quick Cell", "Even Pools", "Crystal", "Tube Stage",
             "Bright Ears"},
            {"Studio 670", "Time One", "Time Four", "Auto Peaks", "Long Haul", "Push Pull", "Lateral", "Triode Soft"},
            {"Gentle Knee", "Hard 160", "Infinity", "Infinity Plus", "Slow Window", "Crush RMS", "Decilinear", "Anti"},
            {"Level Rider", "Deep Floor", "Only Up", "Only Down", "Fast Clamp", "Slow Iron", "Bright Bias",
             "Vocal Sit"},
            {"Clean Wall", "Soft Ceiling", "Hard Stop", "Pump Limit", "Loud War", "Clip Guard", "Springy", "Porous"},
        };
        for (int t = 0; t < 8; ++t)
            d.types.push_back(TypeDesc{names[t], "", options[t]});
        KnobDesc* k = d.knobs.data();
        // Written through the Knob values, so the order of these statements doesn't matter but
        // each name needs its enumerator.
        k[compress::kPush] =
            knob("Push", "Lowers the threshold, the level where squashing starts. Up = more squeeze, 0 = none.", "%", 0,
                 100, 30);
        k[compress::kRatio] = knob("Ratio", "How strongly loud parts are held back, from 1:1 to a hard wall.", "x", 1,
                                   100, 4, 0.19823986f);
        k[compress::kLift] =
            knob("Lift", "Makeup gain: turns the squashed sound back up, 0 to +24 dB.", "dB", 0, 24, 0);
        k[compress::kMix] = knob("Mix", "Dry against compressed. Around 50 = parallel compression.", "%", 0, 100, 100);
        k[compress::kAttack] =
            knob("Attack", "How fast it clamps down. Slow = punchy hits pass, fast = tames every peak.", "ms", 0.05f,
                 200, 10, 0.23101096f);
        k[compress::kRelease] =
            knob("Release", "How fast it lets go. Fast = pumping, slow = smooth.", "ms", 5, 3000, 150, 0.22891513f);
        k[compress::kRound] =
            knob("Round", "The knee: how gently squashing begins near the threshold. Up = gentler.", "dB", 0, 24, 6);
        k[compress::kHearCut] =
            knob("Hear Cut", "Stops the compressor reacting to lows, 20 to 500 Hz. All the way down = off.", "Hz", 20,
                 500, 20, 0.38685280f);
        k[compress::kEdge] = knob("Edge", "Centre = neutral. Up = hits punch through, down = notes swell in.", "", -100,
                                  100, 0, 1.0f, true);
        k[compress::kCling] = knob("Cling", "Holds the squeeze up to 250 ms before letting go.", "ms", 0, 250, 0);
        k[compress::kTie] =
            knob("Tie", "Stereo link. 100 = both sides squash together; 0 = each side on its own.", "%", 0, 100, 100);
        k[compress::kBurn] = knob("Burn", "Saturation that grows with the squeeze. 0 = clean.", "%", 0, 100, 0);
        // Only the first pill is named; it arrives as params.pill1 and switches the automatic
        // makeup.
        d.pillNames = {"Auto", "", ""};
        d.menuNames = {"Character", "Detect"};
        // The positions match Detect, with "Native" at 0.
        d.menu2Options = {"Native", "Peak", "Average", "Patient", "Spike"};
        d.hasBack = true;
        d.sync = SyncInfo{};
        d.knobText = nullptr;
        d.card = CardStart{};
        d.dice = DiceHints{.placedAs = Kind::Compress};
        d.graph = GraphRules{};
        return d;
    }();
    return desc;
}

// Null for each type: the types differ through kCharacter and not through their description.
const KindVariant* CompressVariant(int /*type*/)
{
    return nullptr;
}

std::unique_ptr<Effect> makeCompress()
{
    return std::make_unique<compress::Compress>();
}

// Lets a caller start the limiter's counter near the point where it is rebased. It succeeds only
// on a prepared Compress that has not run yet; a later reset puts the counter back to 0.
bool startLimitCounterAt(Effect& effect, int samples)
{
    auto* c = dynamic_cast<compress::Compress*>(&effect);
    if (c == nullptr || c->seenType != -1 || c->delayLines[0].empty() || samples < 0)
        return false;
    c->sampleCounter = samples;
    return true;
}

} // namespace vtl::fx
