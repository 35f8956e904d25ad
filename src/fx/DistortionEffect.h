#pragma once

#include "core/Rng.h"
#include "fx/DistortionCurves.h"
#include "fx/DistortionTables.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl::fx {

struct FxInstanceData;

namespace dist {

// The effective knob 2 of a type and its back knob j (0..7); type in 0..22.
const KnobDesc& frontKnobOf(int type);
const KnobDesc& backKnobOf(int type, int j);

// x / (|x|^p + 1)^(1/p): a clipper whose corner sharpens as p grows.
float powClip(float x, float p) noexcept;
// powClip(x, 3) in each lane, every lane the scalar's result bit for bit.
Lanes powClip3(Lanes x) noexcept;

// -1, 0 or 1.
inline float sign(float x) noexcept
{
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
}

constexpr float kHalfPi = 1.5707963f;

} // namespace dist

// The Distortion: filtered, emphasised and driven, shaped at up to eight
// times the rate, brought back down, cleaned of DC, de-emphasised, tilted
// and low-passed, then mixed with the aligned dry signal. Its state is open
// to the shaping families' files and to the tests.
class Distortion final : public FxBase {
public:
    // The shaping families' memories; a type change and reset restore these values.
    struct Memory {
        float snarlOut = 0.0f, blockCap = 0.0f, tapeLp = 0.0f, xfmrLp = 0.0f, splitLp = 0.0f;
        float slewState = 0.0f, ringState = 0.0f, feedbackOut = 0.0f;
        float compState = 1.0f, subFlip = 1.0f, prevIn = 0.0f;
        float ringerLp = 0.0f, gateLatch = 0.0f, diodeSlew = 0.0f, foldLp = 0.0f, stickyOut = 0.0f;
        float digitalFb = 0.0f, smoothLp = 0.0f, crushLp = 0.0f, phoneHp = 0.0f;
        float holdPhase = 0.0f, holdValue = 0.0f, peakHold = 0.0f, rateFactor = 1.0f, warblePhase = 0.0f;
        float crushPhase = 0.0f, crushHold = 0.0f, errorFb = 0.0f;
    };

    struct Chan {
        b::BiquadD lowCut, hiCut, cleanLp1, cleanLp2, cleanHp, feedbackBand;
        float dcX = 0.0f, dcY = 0.0f, dcCoef = 0.0f;
        Rng driftRng;
        float driftValue = 0.0f, driftHeld = 0.0f, driftPhase = 1.0f, driftStep = 0.0f, driftCoef = 0.0f;
        float emphLp = 0.0f, deemphLp = 0.0f, toneLp = 0.0f, sagLp = 0.0f;
        float sagEnv = 0.0f, inEnv = 0.0f, driveEnv = 0.0f, peak = 0.0f;
        float fastEnv = 0.0f, slowEnv = 0.0f;
        float dryMs = 0.0f, wetMs = 0.0f;
        Memory mem;
        float pitchLp = 0.0f, pitchPrev = 0.0f, period = 200.0f, periodCount = 0.0f, subOctave = 1.0f;
        float pitchHz = 220.0f;
        Rng noiseRng;

        // Audio state back to its initial values; generators and coefficients stay.
        void clear() noexcept;
    };

    Distortion();

    Kind kind() const override { return Kind::Distortion; }
    // Bakes the curve, the bars and the wavetable frames from the slot's data. Audio thread.
    void setInstanceData(const FxInstanceData* slotData, EffectHost* host) override;

    // The control step as `run` takes it: knob targets, then the step.
    void configure(const Params& params) noexcept;
    // One oversampled sample of a channel (0 left, 1 right) through the current type.
    float nonlin(Chan& ch, float x, int channel) noexcept;
    // The Table type's frames: the first stock table or the copied oscillator frames.
    void bakeFor(int forType) noexcept;
    void bakeOscTable() noexcept;

    float role(dist::Role r) const noexcept { return roleValues[size_t(r)]; }
    // The drawn curve at x, blurred by Smooth.
    float curveAt(float x) const noexcept;
    // The shaper family: the curve types, Harmonics and Table.
    float shaperFam(Chan& ch, float x) noexcept;

    const KindDesc* desc;
    b::KnobBank knobBank;
    std::array<Chan, 2> chans;
    b::OversamplerLanes os; // lanes: the left and right wet signals, then the left and right dry ones
    std::array<float, dist::kCurveSize> curveTable{};
    std::array<float, dist::kBars> barsA{}, barsB{};
    bool userBars = false;
    const float* tableSource = nullptr;
    const float* stockFrames2 = nullptr;
    std::vector<float> oscTable;
    static constexpr int kChunk = 32; // samples per control step
    // The control inputs the last control step designed from: the knobs,
    // then the type, character, quality and both pills.
    std::array<float, kNumKnobs> seenKnobs{};
    int32_t seenChoices[5]{};
    bool controlsKnown = false;
    int32_t samplesToUpdate = 0;
    int32_t seenType = -1;
    int32_t seenQuality = -1;
    int32_t barsCharacter = -1;
    bool smoothersReady = false;
    const FxInstanceData* data = nullptr;
    float mixNow = 0.0f, mixTarget = 0.0f, mixCoef = 0.0f;
    float gainNow = 0.0f, gainTarget = 0.0f, gainCoef = 0.0f;
    int32_t type = 0, family = 0, character = 0, quality = 0;
    float osRate = 48000.0f;
    dist::CharRow charRow{};
    float frontValue = 0.0f;
    float tone = 0.0f;
    std::array<float, dist::kNumRoles> roleValues{};
    bool autoGain = false, familyPill = false;
    float emphasisGain = 1.0f, toneGain = 1.0f, emphasisCoef = 0.0f, toneCoef = 0.0f;
    float widthGain[2] = {1.0f, 1.0f}; // the stereo drive offset per channel
    // One-pole coefficients and slew steps at the oversampled rate.
    float rateLpCoef = 0.0f, lp3400Coef = 0.0f, hp300Coef = 0.0f, charLpCoef = 0.0f, splitCoef = 0.0f;
    float lp3500Coef = 0.0f, slewStepA = 0.0f, slewStepB = 0.0f, slewCoef = 0.0f, lp6000Coef = 0.0f;
    float smoothCoef = 0.0f, feedbackLpCoef = 0.0f, cornerCoef = 0.0f;
    std::array<float, 6> cellTilt{}; // West Coast "Cold Solder": 1 + 0.13 sin(2.1 k) per cell
    float jitter = 0.0f;             // the digital clocks' jitter depth
    float msCoef = 0.0f, envAttack = 0.0f, envRelease = 0.0f, sagRelease = 0.0f, pitchCoef = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    bool lowCutOn = false, hiCutOn = false;

protected:
    void prepareFx() override;
    void resetFx() override;
    void run(const Params& params, float* left, float* right, int n, const HostTime& time) override;

private:
    void controlStep(const Params& params) noexcept;
    void designFilters() noexcept;
    // Every channel's audio state and the oversampler's back to their initial values.
    void clearChannels() noexcept;
    // The input stage's recursive state, the channels in lanes 0 and 1 (the
    // followers: in and fast, drive and sag, side by side); a chunk's samples
    // run on a copy, put back at the end.
    struct FrontState {
        Lanes emph{}, inFast{}, driveSag{}, slow{};
        Lanes driftPhase{}, driftHeld{}, driftValue{};
    };
    FrontState loadFront() const noexcept;
    void storeFront(const FrontState& s) noexcept;
    // Only the Stomp Box's sub-octave and the fold family read the pitch follower.
    bool tracksPitch() const noexcept { return type == 3 || family == dist::kFold; }
    // Both channels' path before the shaping: filters, emphasis, drive and followers.
    void front(FrontState& s, b::BiquadD& lowL, b::BiquadD& lowR, const float (&in)[2], const float (&raw)[2], float g,
               float (&out)[2]) noexcept;
    // Both channels' shaping at the oversampled rate, and the dry signals delayed alike.
    void shape(const float (&x)[2], const float (&raw)[2], float (&y)[2], float (&dry)[2]) noexcept;
    // One sample into the path: the drive smoother, the width split and both
    // channels' front(); returns the side kept out of the shaping.
    float input(FrontState& s, b::BiquadD& lowL, b::BiquadD& lowR, const float (&raw)[2], float (&x)[2]) noexcept;
    // What the Tube's chunk takes from the input stage, per sample: the
    // shaper's input, the kept side, the sag followers, and the sag gains,
    // drift and followers as lanes of left and right twice.
    struct TubeInput {
        float x[kChunk][2], kept[kChunk], sag[kChunk][2];
        Lanes gs[kChunk], drift[kChunk], driveEnv[kChunk], inEnv[kChunk];
        bool unitGain; // every sag gain is 1
    };
    // input() over a chunk of len samples.
    void inputRun(const float (*raw)[2], int len, TubeInput& to) noexcept;
    // The output stage's recursive state, the channels in lanes 0 and 1 (the
    // mean squares: dry, then wet); a chunk's samples run on a copy.
    struct BackState {
        Lanes dcX{}, dcY{}, deemph{}, tone{}, ms{};
    };
    BackState loadBack() const noexcept;
    void storeBack(const BackState& s) noexcept;
    // Both channels' path after the shaping: DC blocker, de-emphasis, sag (by
    // the followers' values at the sample), tone and high cut.
    void back(BackState& s, b::BiquadD& hiL, b::BiquadD& hiR, const float (&in)[2], const float (&sagEnv)[2],
              float (&out)[2]) noexcept;
    // One sample out: back(), the loudness match and the mix.
    void output(BackState& s, b::BiquadD& hiL, b::BiquadD& hiR, const float (&y)[2], const float (&dry)[2],
                const float (&raw)[2], float kept, const float (&sagEnv)[2], float& left, float& right) noexcept;
    // output() over a chunk of len samples.
    void outputRun(const float (*y)[2], const float (*dry)[2], const float (*raw)[2], const float* kept,
                   const float (*sagEnv)[2], float* left, float* right, int len) noexcept;

    float analog(Chan& ch, float x) noexcept;
    // The analog family's input scale by Sag at the sag follower's value.
    template <class T> // float or Lanes
    T sagGain(T sagEnv) const noexcept
    {
        return 1.0f / (1.0f + 4.0f * role(dist::kSag) * sagEnv);
    }
    // True when the Tube shapes without a memory (no Snarl, not the block-cap
    // character): its samples may then be shaped in lanes.
    bool tubeInLanes() const noexcept { return type == 0 && int(charRow.param3) != 3 && !(role(dist::kSnarl) > 0.0f); }
    // What the Tube's lanes may take as fixed over a chunk.
    struct TubeSteady {
        bool unitGain = false;  // every sag gain g is 1: x / g and f * g are x and f
        bool fixedBias = false; // Drift is 0 and the bias not: e is the bias
        Lanes e{}, c0{}, den{}; // the bias, tanhP(a e) and a max(1 - c0^2, 0.2)
        Lanes t5{};             // tanhP(0.05 e), the last character's
    };
    TubeSteady tubeSteady(bool unitGain) const noexcept;
    // analog() of the Tube on lanes that alternate left and right, the
    // channels' sag gain g, drift and followers given alike; snarlOut stays
    // to the caller.
    Lanes tubeLanes(Lanes x, Lanes g, Lanes driftValue, Lanes driveEnv, Lanes inEnv,
                    const TubeSteady& steady) const noexcept;
    // A chunk of up to kChunk samples through the Tube in lanes: the input
    // stages first, then the oversampling, shaping and output stages each
    // over the chunk.
    void runTube(float* left, float* right, int len) noexcept;
    float clip(Chan& ch, float x, int channel) noexcept;
    float feedbackBand(Chan& ch, float y) noexcept;
    float diode(Chan& ch, float x) noexcept;
    float fold(Chan& ch, float x) noexcept;

    // Shaper family.
    float lookup(float v) const noexcept;
    float shapeOnce(Chan& ch, float v, bool store) noexcept;
    float harmonics(Chan& ch, float x) noexcept;

    // Digital family.
    float digital(Chan& ch, float x, int channel) noexcept;
    float dither(Chan& ch, float size) noexcept;
    float quantise(Chan& ch, float v, float bits) noexcept;
    // Advances a hold clock; true when it took a new sample.
    bool clock(Chan& ch, int channel, float& phase, float rate, float& hold, float v) noexcept;
    float secondCrush(Chan& ch, int channel, float v) noexcept;
    float finish(Chan& ch, float v) noexcept;
};

} // namespace vtl::fx
