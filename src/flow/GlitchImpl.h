#pragma once

#include "core/Rng.h"
#include "flow/Glitch.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The hidden state of the glitch module, shared by the processor and the
// effect renderers (and read by tests).
namespace vtl::flow {

namespace glitch {

// Positions in the instance's parameter block.
enum Param : int {
    On = 0,
    Mix = 1,
    FirstSwitch = 2, // + effect
    Chance = 10,
    Time = 11,
    TimeMode = 12,
    Hold = 13,
    Loop = 14,
    Decay = 15,
    Drop = 16,
    Streak = 17,
    Stereo = 18,
    Grid = 19,
    Quant = 20,
    Rel = 21,
    Clock = 22,
    Swing = 23,
    Chaos = 24,
    Bend = 25,
    Seed = 26,
    FirstKnob = 27, // + 7 * effect: four knobs, then Grid, Trig and Pan
};

enum Effect : int { Repeat, Reverse, TapeStop, Gate, Pitch, Crush, Freeze, Scatter };

inline constexpr int64_t kNoStep = std::numeric_limits<int64_t>::lowest();
inline constexpr uint64_t kPatternStart = 0x18f11ca754ab8235ull;
inline constexpr uint64_t kGrainStart = 0xddbad6740b5929e2ull;
inline constexpr int kScatterVoices = 6;

// 0..1 from a percent value.
inline float pct(float x) noexcept
{
    const float v = x * 0.01f;
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A double sample count as int64 / int32, saturated (NaN gives 0).
int64_t toInt64(double v) noexcept;
int32_t toInt32(double v) noexcept;

} // namespace glitch

// What the values in force give, worked out once whenever they change.
struct GlitchTuning {
    double gridQ = 0.25; // step length in quarter notes
    int loopSteps = 8;
    double timeFactor = 1.0; // the "time" speed
    double bend = 0.0;       // warble depth 0..1
    bool relEnd = true;      // "rel" End
    float decay = 0.0f;
    // Repeat
    double repeatShrink = 1.0; // pass length factor
    float repeatFade = 1.0f;   // gain factor per pass
    float repeatVary = 0.0f;
    // Reverse
    double reverseLen = 1.0;
    float reverseFade = 0.0f;
    float reverseSnap = 0.0f;
    // Tape Stop
    double tapeStop = 1.0; // stop length as a share of the event
    double tapeExponent = 1.0;
    double tapeDepth = 1.0;
    double tapeSpin = 0.0;
    // Gate
    int gateChops = 4;
    double gateNudge = 0.0;
    double gateEdge = 0.005;
    float gateAmount = 1.0f;
    // Pitch: one-pole glide coefficient per sample
    float pitchGlide = 1.0f;
    // Crush
    float crushLevels = 128.0f;
    double crushStep = 1.0;
    float crushCoef = 1.0f;
    float crushTone = 0.0f;
    float crushAmount = 1.0f;
    // Freeze
    float freezeMelt = 0.0f;
    float freezeShine = 0.0f;
    float freezeSpray = 0.0f;
    // Scatter
    double scatterGrain = 576.0;
    double scatterRate = 0.0; // spawn phase per sample
    float scatterVary = 0.0f;
    float scatterWidth = 0.0f;
};

// The history and capture buffers of one Glitch, sized for one rate.
struct GlitchMemory {
    double sampleRate = 48000.0;
    std::vector<float> historyL, historyR, captureL, captureR;
    bool dirty = false; // processed since it was made or cleared

    GlitchMemory(double rate, int32_t historyLength, int32_t captureLength);
};

struct Glitch::Impl {
    // Buffers.
    double sampleRate = 48000.0;
    int64_t processedFrames = 0;
    // The memories in use (null: none yet, the module passes its input
    // through), the ones this Glitch made itself, and views of them.
    GlitchMemory* mem = nullptr;
    std::shared_ptr<GlitchMemory> own;
    float* historyL = nullptr;
    float* historyR = nullptr;
    int32_t historyLength = 8;
    int64_t written = 0;
    int32_t writeIndex = 0; // written mod historyLength
    int64_t cur = -1;       // newest recorded sample
    int32_t curIndex = 0;   // its place in the ring
    float a3 = 0.0f;        // 3 ms and 20 ms smoothing per sample
    float a20 = 0.0f;
    float* captureL = nullptr;
    float* captureR = nullptr;
    int32_t captureLength = 8;

    // Clock and steps.
    double freeClock = 0.0;
    int64_t lastStep = glitch::kNoStep;
    int64_t stepCounter = 0;
    bool wasPlaying = false;
    int32_t chainPos = 0;
    Rng patternRng = Rng::withState(glitch::kPatternStart);

    // The event in progress.
    bool active = false;
    bool ending = false;
    bool released = false; // latched once the event fades out
    bool dropped = false;
    int32_t effect = -1;
    int64_t eventStart = 0;
    int64_t elapsed = 0;
    int64_t eventLength = 1;
    int64_t stepLength = 1;
    int64_t startDelay = 0;
    int32_t holdLeft = 0;
    float envelope = 0.0f;
    float pan = 0.0f;
    float panSign = 1.0f;
    bool firedLastStep = false;
    int32_t lastEffect = -1;

    // Renderer state.
    double tapePos = 0.0;
    double segPos = 0.0;
    int32_t passes = 0;
    int32_t repeatLength = 1;
    int32_t captured = 0;
    double repeatOffset = 0.0;
    double reverseStart = 0.0;
    float pitchNow = 0.0f;
    float pitchTarget = 0.0f;
    double pitchPhase = 0.0;
    std::array<float, 2> crushHold{};
    double crushPhase = 0.0;
    std::array<float, 2> crushSmooth{};
    double freezeBase = 0.0;
    double freezePhase = 0.0;
    int32_t grainLength = 1;
    struct Voice {
        double position = 0.0;
        int32_t age = 0;
        int32_t length = 0;
        float pan = 0.0f;
        double speed = 0.0;
        bool on = false;
        // sin(pi age / length) by a two-term recurrence: its value now and
        // one sample before, and 2 cos(pi / length).
        double sinNow = 0.0;
        double sinPrev = 0.0;
        double sinStep = 2.0;
    };
    std::array<Voice, glitch::kScatterVoices> voices{};
    double spawnPhase = 0.0;
    // Per-pass values of Repeat and Reverse, kept until the pass count or
    // the tuning changes (-1: to be worked out).
    int32_t passCached = -1;
    double passLength = 1.0;
    float passGain = 1.0f;
    // 2^(pitchNow / 12), kept for pitchRatioOf.
    float pitchRatioOf = 0.0f;
    double pitchRatio = 1.0;
    GlitchTuning tune;
    Rng grainRng = Rng::withState(glitch::kGrainStart);
    double bendPhase = 0.0;

    // Input watch and output level.
    int64_t quietCount = 0;
    bool silent = true;
    float level = 0.0f;
    bool levelPrimed = false;

    // The history at position x (in history indices), clamped to the
    // recorded part of the ring and never ahead of `cur`.
    void read(double x, float& l, float& r) const noexcept;

    // Works out `tune` from the values in force.
    void retune(const float* P) noexcept;
    // One sample of the event's effect; may clear `keep` at a pass end.
    void render(float dryL, float dryR, double speed, bool& keep, float& wetL, float& wetR) noexcept;
    // The effects render() dispatches to (defined with it); wetL and wetR come in as 0.
    inline void renderRepeat(float dryL, float dryR, double speed, bool& keep, float& wetL, float& wetR) noexcept;
    inline void renderReverse(double speed, bool& keep, float& wetL, float& wetR) noexcept;
    inline void renderTapeStop(double speed, float& wetL, float& wetR) noexcept;
    inline void renderGate(float dryL, float dryR, double speed, float& wetL, float& wetR) noexcept;
    inline void renderPitch(float& wetL, float& wetR) noexcept;
    inline void renderCrush(float dryL, float dryR, float& wetL, float& wetR) noexcept;
    inline void renderFreeze(double speed, float& wetL, float& wetR) noexcept;
    inline void renderScatter(double speed, float& wetL, float& wetR) noexcept;
};

} // namespace vtl::flow
