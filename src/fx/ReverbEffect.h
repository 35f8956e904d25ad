#pragma once

// The Reverb's shared internals: the class, the ring reads and filters its
// families share, and the tables more than one file reads.
#include "core/Lanes.h"
#include "core/Rng.h"
#include "fx/Convolver.h"
#include "fx/Delay.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"
#include "fx/Ramp.h"
#include "fx/Reverb.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace vtl::fx {

namespace reverb {

constexpr int kSpring = 3;

enum Type { kHall = 0, kRoom = 1, kPlate = 2, kDigital = 4, kVintage = 5, kConvolution = 8 };

// Network line and allpass lengths in ms at size scale 1.
constexpr float kLineMs[16] = {23.1f, 26.7f, 29.3f, 31.9f, 35.3f, 38.9f, 41.3f, 44.7f,
                               49.1f, 53.3f, 57.7f, 62.9f, 67.1f, 72.7f, 79.3f, 87.1f};
constexpr float kApMs[16] = {2.3f, 3.1f, 3.7f, 4.3f, 4.9f, 5.3f, 5.9f, 6.7f,
                             2.9f, 3.4f, 4.1f, 4.6f, 5.1f, 5.6f, 6.2f, 7.1f};

// How a character revoices its type.
struct Voice {
    float sizeMul, decayMul, dampMul, tiltAdd, earlyDiffMul, lateDiffMul, erLevel, modDepthMul, modRateMul, highCutHz,
        grit, shimmerSemis1, shimmerSemis2, shimmerAmount, gate;
    int modMode; // -1: menu 2 decides
    float minAttackMs;
};

// The voice of a type's character (0..7); Spring and Convolution get the default.
const Voice& voiceOf(int type, int character);

// A slowly gliding random value between seeded draws.
struct RandomSource {
    Rng rng;
    float from = 0.0f;
    float to = 0.0f;
    double phase = 0.0;

    float advance(double increment) noexcept
    {
        phase += increment;
        if (phase >= 1.0) {
            phase -= std::floor(phase);
            from = to;
            to = rng.bipolar();
        }
        return from + (to - from) * float(0.5 - 0.5 * std::cos(std::numbers::pi * phase));
    }
};

// Ring reads. `linear` counts from the most recent sample (0 returns it);
// `before` is a cubic read at delay d from the sample about to be written.
inline float linear(const DelayLine& line, float x) noexcept
{
    x = std::clamp(x, 0.0f, float(line.mask - 2));
    const int i = int(x);
    const float t = x - float(i);
    const float a = line.ago(i + 1);
    return a + (line.ago(i + 2) - a) * t;
}

// The Catmull-Rom read of DelayLine::cubic per lane, s0 the newest sample.
inline Lanes cubicLanes(Lanes s0, Lanes s1, Lanes s2, Lanes s3, Lanes t) noexcept
{
    return s1
        + t
        * (0.5f * (s2 - s0) + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (0.5f * (s3 - s0) + 1.5f * (s1 - s2))));
}

// `linear(line, x)` for the samples 0 .. n - 1 of a call already written
// from slot `start` on, four samples to a vector.
inline void linearAhead(const DelayLine& line, float x, int n, uint32_t start, Lanes* v) noexcept
{
    x = std::clamp(x, 0.0f, float(line.mask - 2));
    const int i = int(x);
    const float t = x - float(i);
    const auto m = uint32_t(line.mask);
    for (int j = 0; j < n; j += 4) {
        const uint32_t newer = (start + uint32_t(j - i)) & m;
        const Lanes a = ringSpan(line, newer), b = ringSpan(line, (newer - 1u) & m);
        v[j / 4] = a + (b - a) * t;
    }
}

inline float before(const DelayLine& line, float d) noexcept
{
    if (!(d >= 1.0f))
        return line.ago(1);
    return line.cubic(std::clamp(d - 1.0f, 1.0f, float(line.mask - 2)));
}

// Whether `before(line, d)` for each sample of a call of n takes only
// samples written before the call: a cubic read at least n back.
inline bool readsAhead(const DelayLine& line, float d, int n) noexcept
{
    return d >= 1.0f && std::clamp(d - 1.0f, 1.0f, float(line.mask - 2)) >= float(n);
}

// `before(line, d)` for the samples 0 .. n - 1 of a call whose writes start
// at the ring's present slot, four samples to a vector; readsAhead holds.
inline void readAhead(const DelayLine& line, float d, int n, Lanes* v) noexcept
{
    const float p = std::clamp(d - 1.0f, 1.0f, float(line.mask - 2));
    const int k = int(p);
    const Lanes t = Lanes{} + (p - float(k));
    const auto m = uint32_t(line.mask);
    const auto start = uint32_t(line.writePos) - uint32_t(k);
    const float* ring = line.buffer.data();
    const uint32_t first = start & m;
    if (first >= 3 && first + uint32_t((n + 3) / 4 * 4) - 1 <= m) {
        // No read of the call wraps: straight loads.
        for (int j = 0; j < n; j += 4) {
            const float* at = ring + first + j;
            v[j / 4] = cubicLanes(loadLanes(at), loadLanes(at - 1), loadLanes(at - 2), loadLanes(at - 3), t);
        }
        return;
    }
    for (int j = 0; j < n; j += 4) {
        // Sample j + l reads ago(k + c) at slot start + j + l - c.
        const uint32_t at = (start + uint32_t(j)) & m;
        Lanes s0, s1, s2, s3;
        if (at >= 3 && at + 3 <= m) {
            std::memcpy(&s0, ring + at, sizeof s0);
            std::memcpy(&s1, ring + at - 1, sizeof s1);
            std::memcpy(&s2, ring + at - 2, sizeof s2);
            std::memcpy(&s3, ring + at - 3, sizeof s3);
        } else {
            s0 = ringSpan(line, at);
            s1 = ringSpan(line, (at - 1u) & m);
            s2 = ringSpan(line, (at - 2u) & m);
            s3 = ringSpan(line, (at - 3u) & m);
        }
        v[j / 4] = cubicLanes(s0, s1, s2, s3, t);
    }
}

inline void writeCall(DelayLine& line, const Lanes* u, int n) noexcept
{
    if (line.writePos + n <= line.mask + 1) {
        std::memcpy(line.buffer.data() + line.writePos, u, size_t(n) * sizeof(float));
        line.writePos = (line.writePos + n) & line.mask;
        return;
    }
    for (int j = 0; j < n; ++j)
        line.write(u[j / 4][j % 4]);
}

// Schroeder allpass: v = read(d), u = x + g v written, out v - g u.
inline float allpass(DelayLine& line, float x, float d, float g) noexcept
{
    const float v = before(line, d);
    const float u = flush(x + g * v);
    line.write(u);
    return v - g * u;
}

inline float quantise(float x, float q) noexcept
{
    return std::round(x * q) / q;
}

// Clears a ring that took at most `writes` writes since it was last zeroed
// with its write slot at 0: only those slots can hold anything.
inline void clearWritten(DelayLine& line, uint64_t writes) noexcept
{
    std::fill_n(line.buffer.begin(), std::min(writes, uint64_t(line.buffer.size())), 0.0f);
    line.writePos = 0;
}

// A spring's ring and shake; its filter states are lanes of SpringLanes.
struct Spring {
    DelayLine ring;
    static constexpr uint64_t kShakeSeed = 0xc33d8239391d6fa8ull;
    RandomSource shake{Rng::withState(kShakeSeed), 0.0f, 0.0f, 1.0};

    void clearState(uint64_t writes) noexcept
    {
        shake = {Rng::withState(kShakeSeed), 0.0f, 0.0f, 1.0};
        clearWritten(ring, writes);
    }
};

// The springs' filter states, one lane per spring (six of eight used): the
// sixteen dispersion allpasses, the transition filter and the damping. An
// allpass's input is the one before's output, so the chain keeps one history
// per signal: row 0 the first allpass's input, row j + 1 allpass j's output,
// one (h1) and two (h2) samples back.
struct SpringLanes {
    static constexpr int kLanes = 8;
    alignas(16) float h1[17][kLanes] = {}, h2[17][kLanes] = {};
    alignas(16) float s1[kLanes] = {}, s2[kLanes] = {}, z[kLanes] = {};
};

struct PitchLine {
    DelayLine ring;
    int window = 1;
};

// The pitch lines' read phases, their steps per sample and the low-pass
// states, one lane per line.
struct PitchLanes {
    alignas(16) double phase[8] = {}, step[8] = {};
    alignas(16) float lp[8] = {};
};

struct OutputFilters {
    b::BiquadF highCut, lowCut;
    float tilt = 0.0f;
};

// A cut's coefficients: b0 (also b2), b1, a1 and a2.
struct CutDesign {
    float b0, b1, a1, a2;
};

// Second-order low- or high-pass of quality 0.6 into both channels' sections,
// designed again only when the frequency moves (`design` serves one kind of
// cut at one rate).
void setCut(OutputFilters (&filters)[2], b::BiquadF OutputFilters::*section, bool high, float freq, float rate,
            Memo<CutDesign>& design);

// The network lines' loop gains and damping coefficients.
struct LineGains {
    float gain[16], damp[16];
};

// The Reverb: an input stage (drive, pre-delay, attack), early reflections
// and diffusers, then one of four families (feedback network, plate, springs,
// convolution) and the output filters, gate and ducker. Its state is open to
// the families' files.
class Reverb final : public FxBase {
public:
    Reverb() { (void)ReverbDesc(); }

    Kind kind() const override { return Kind::Reverb; }

    void setInstanceData(const FxInstanceData* data, EffectHost*) override
    {
        userIr = data != nullptr ? data->runtimeIr.get() : nullptr;
    }

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;
    bool holdsTail(const Params& params) const override
    {
        return std::clamp(int(params.type), 0, 8) != kConvolution && params.pill2;
    }
    float memorySeconds(const Params& params) const override
    {
        float s = (preDelay.value + attack.value) / sampleRate + 0.1f;
        if (std::clamp(int(params.type), 0, 8) == kConvolution)
            s += float(conv.effectiveLength()) / sampleRate;
        return s;
    }

private:
    // The control step, once per 32 samples; it hands the family's own
    // values to the family's control below.
    void control(const Params& params);
    void clearTypeState() noexcept;
    // The all-pass diffusers' delays for a size factor.
    void setDiffuserDelays(float s) noexcept;
    // One input sample into the pre-delay (after the input gain and the
    // springs' drive); returns its level.
    float input(float inL, float inR) noexcept;
    // `input` for a call's n samples, their levels into `level`.
    void inputCall(const float* left, const float* right, float* level, int n) noexcept;
    // The early taps' slots and fractions at pre-delay p (left 0..11, right
    // 12..23), and their sums for the sample just written.
    void placeEarly(float p, int (&at)[24], float (&t)[24]) const noexcept;
    void early(float p, float& eL, float& eR) const noexcept;
    // `early` for n samples written from the slots startL and startR on.
    void earlyBlock(float p, int n, uint32_t startL, uint32_t startR, float* eL, float* eR) const noexcept;
    // Whether a call of n samples may go into the pre-delay before its early
    // taps are read: the pre-delay held and every read clear of its writes.
    bool earlyAhead(const float* p, const float* a, int n) const noexcept;
    // One sample already in the pre-delay to one wet sample before `output`:
    // the pre-delay read at p with attack a, the early taps' sums through
    // their diffusers, the diffusers, the type's family.
    void wetSample(float p, float a, float eL, float eR, float& outL, float& outR) noexcept;
    // The call's samples after the control step and the network's reads.
    void samples(float* left, float* right, int n) noexcept;
    // The call's wet samples through `output`, then mixed into left and right.
    void finish(float* left, float* right, const float* level, float* wetL, float* wetR, int n) noexcept;
    // The type's family of one sample after the diffusers.
    void family(float iL, float iR, float dL, float dR, float erL, float erR, float& outL, float& outR) noexcept;
    // Whether the pre-delay reads (attack a below 1 throughout) and every
    // diffuser's read of a call of n samples lie at least n back.
    bool frontAhead(const float* a, int n) const noexcept;
    // wetSample's steps up to the family for a call of n samples whose input
    // is in the pre-delay from startL and startR on and whose early taps'
    // sums are eL and eR, four samples to a vector.
    void frontCall(float p, int n, uint32_t startL, uint32_t startR, const float* eL, const float* eR, Lanes* iL,
                   Lanes* iR, Lanes* erL, Lanes* erR, Lanes* dL, Lanes* dR) noexcept;
    // The output stage over a call's wet samples, in place: the Vintage's
    // grit, the cuts and tilt, the gate and the ducker (input levels `level`).
    void output(float* outL, float* outR, const float* level, int n) noexcept;

    // Spring (ReverbSpring.cpp).
    void controlSpring(const Params& params, int character);
    void springs(float iL, float iR, float& outL, float& outR) noexcept;
    // Plate and Digital (ReverbPlate.cpp).
    void controlPlate(const Voice& V, float Z, float rts, float rth) noexcept;
    // With plateAhead set the output taps wait for `plateTaps`: outL and outR
    // then hold the early reflections' part alone.
    void plate(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept;
    // Whether the input diffusers' reads of a call of n samples all lie
    // before it.
    bool plateInputAhead(int n) const noexcept;
    // `plate`'s band limit and input diffusers for a call of n samples whose
    // diffusers' and early reflections' outputs are given: the tank's inputs
    // into x.
    void plateInput(int n, const Lanes* dL, const Lanes* dR, const Lanes* erL, const Lanes* erR, float* x) noexcept;
    // `plate` after its input diffusers, with the tank's eight reads (allpass
    // 1, delay 1, allpass 2, delay 2 of each half) made ahead or null.
    void plateTank(float x, float erL, float erR, float& outL, float& outR, const float* reads = nullptr) noexcept;
    // plateTank for a call of n samples.
    void plateTanks(int n, const float* x, const Lanes* erL, const Lanes* erR, float* outL, float* outR) noexcept;
    // The ring of output tap k (0..6) of a side (0 left, 1 right): the first
    // four on the tank's half 1 - side, the rest on half `side`.
    const DelayLine& tapRing(int side, int k) const noexcept;
    // Whether the output taps of a call of n samples may be read after all
    // its samples are written: no tap's slots are written again within it.
    bool plateTapsAhead(int n) const noexcept;
    // The output taps of the call just run added to outL and outR.
    void plateTaps(int n, float* outL, float* outR) const noexcept;
    // Hall, Room, Vintage, Basin and Shimmer (ReverbNetwork.cpp).
    void controlNetwork(const Voice& V, float Z, float rts, float rth) noexcept;
    void network(float nL, float nR, float erL, float erR, float& outL, float& outR) noexcept;
    // `network` for a call of n samples whose reads were made ahead and whose
    // rings do not wrap (netAhead, netStraight), from the diffusers' outputs
    // and the early reflections, four samples to a vector.
    void networkBlock(int n, const Lanes* dL, const Lanes* dR, const Lanes* erL, const Lanes* erR, float* outL,
                      float* outR) noexcept;
    // Before a call of n samples of `network`: its ramps' values, and its
    // rings' reads where all of them come before the call.
    void networkCall(int n) noexcept;
    // After the call: the ring inputs `network` held back.
    void networkWrites(int n) noexcept;
    // The pitch-shifted feedback of both (ReverbShimmer.cpp): line i shifts
    // by ratio2 where voice2On and i >= 4, else by ratio1, at the phase steps
    // the control step sets through setShimmerSteps for lines 0 .. lines - 1.
    float shimmer(int line, float y) noexcept;
    // `shimmer` of lines 4g .. 4g + 3 in the lanes of y, bit for bit.
    Lanes shimmerFour(int g, Lanes y) noexcept;
    void setShimmerSteps(int lines) noexcept;
    // Convolution (ReverbConvolution.cpp).
    void controlConvolution(const Params& params, int character);
    void scheduleConvolution(const Params& params, int character);
    void convolution(float iL, float iR, float dL, float dR, float& outL, float& outR) noexcept;
    // The knob's plain value for the type, worked out again only when its
    // smoothed value moves (plainOf is forgotten when the type changes).
    float plain(int knob) noexcept
    {
        return plainOf[size_t(knob)].get(smoother.smoothed[size_t(knob)], [this, knob](float x) {
            const KindVariant* v = ReverbVariant(type);
            const KnobDesc* d = v != nullptr ? v->knobs[size_t(knob)] : nullptr;
            return (d != nullptr ? *d : ReverbDesc().knobs[size_t(knob)]).toPlain(x);
        });
    }

    KnobSmoother smoother;
    std::array<Memo<float>, kNumKnobs> plainOf;
    double sizeCoef = 0.0;
    int prevType = -1;
    int type = kHall;
    bool primed = false;
    Ramp dryGain, wetGain, preDelay, attack, sizeRamp, inputGain;
    float sizeSmooth = 1.0f;

    double lfoPhase[16] = {};
    RandomSource modRandom[16];
    Ramp modOffset[16];

    // Per-call values.
    float lineGain[16] = {}, lineDamp[16] = {}, apLength[16] = {}, lineLength[16] = {};
    float lateDiff = 0.0f, earlyDiff = 0.0f, erLevel = 0.0f, erScale = 1.0f;
    float diffuserDelay[2][4] = {};
    float modDepth = 0.0f;
    float shimmerAmount = 0.0f, shimmerDry = 1.0f, ratio1 = 2.0f, ratio2 = 1.0f;
    float lowGain = 1.0f, highGain = 1.0f;
    float grit = 0.0f, gate = 0.0f;
    int gateHold = 0;
    float plateScale = 1.0f, plateDecay = 0.0f, plateDamp = 0.0f, plateDd1 = 0.0f, plateDd2 = 0.0f, bandwidth = 1.0f;
    // Spring values.
    float springTime = 1.0f, springFeedback = 0.0f, dispersion = 0.2f, springDamp = 1.0f, drive = 1.0f,
          shakeAmount = 0.0f, springWidth = 0.5f, lofi = 0.0f;
    float svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f;
    float springScale = 1.0f, lofiStep = 1.0f;
    int springCount = 1;
    // Convolution values.
    float inputBlend = 0.0f, outputBlend = 0.0f;

    bool highCutOn = false, lowCutOn = false, freezeOn = false, duckOn = false, modOn = false, voice2On = false;

    OutputFilters filters[2];
    Memo<CutDesign> highCutDesign, lowCutDesign;
    // The lines' gains by size, worked out for gainsRts and gainsRth.
    Memo<LineGains> lineGains;
    float gainsRts = 0.0f, gainsRth = 0.0f;
    float tiltCoef = 0.0f, shimmerCoef = 0.0f;
    float duckEnv = 0.0f, duckGain = 1.0f, gateEnv = 0.0f, gateGain = 1.0f;
    int gateCounter = 0;
    float duckAttack = 0.0f, duckRelease = 0.0f, gateAttack = 0.0f, gateRelease = 0.0f;
    double gritPhase = 0.0;
    float heldL = 0.0f, heldR = 0.0f;
    Rng rattle;
    float lastLevel = 0.0f; // input level of the current sample

    const SampleData* userIr = nullptr;

    // Samples run since the rings were last zeroed: all of them, and those
    // of the type (cleared again when the type changes); whether the
    // convolver was used since it was last cleared.
    uint64_t sinceClear = 0, sinceTypeClear = 0;
    bool convUsed = false;

    // Buffers.
    DelayLine preL, preR;
    DelayLine diffuser[2][4];
    DelayLine erDiffuser[2];
    DelayLine convDiffuser[4];
    // The sixteen feedback lines (rings 0..15) and their allpasses (16..31):
    // power-of-two rings in one block, each written once per sample, so one
    // count places every ring's write slot.
    platform::ZeroedBlock netStore;
    int netStart[32] = {}, netMask[32] = {};
    float netTop[32] = {}; // the highest cubic read position, mask - 2
    uint64_t netCount = 0; // writes since the last clear
    float lineDampState[16] = {};
    // The call's size and line delays per sample, and its reads (rings
    // 0..31 per sample) when `netAhead`; netAt counts the call's samples.
    float netZ[kChunk] = {};
    float netDelay[16][kChunk] = {};
    alignas(16) float netRead[kChunk][32] = {};
    alignas(16) float netWrite[kChunk][32] = {};
    bool netAhead = false;
    int netAt = 0;
    // Each ring's write slot at the call's start; netStraight when no ring
    // wraps within the call.
    float* netSlot[32] = {};
    bool netStraight = false;
    PitchLine pitch[8];
    PitchLanes pitchLanes;
    DelayLine plateIn[4];
    DelayLine plateAp1[2], plateDelay1[2], plateAp2[2], plateDelay2[2];
    float plateBw = 0.0f, plateZ[2] = {}, plateOut[2] = {};
    bool plateAhead = false;
    Spring spring[6];
    SpringLanes springLanes;
    SpringLanes springParked; // the states of the springs switched off
    DelayLine chorus[2];
    DelayLine decorrelate;
    Convolver conv;
};

} // namespace reverb

} // namespace vtl::fx
