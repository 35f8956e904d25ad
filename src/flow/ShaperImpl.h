#pragma once

#include "core/Rng.h"
#include "flow/LaneDesc.h"
#include "flow/Shaper.h"
#include "fx/Ramp.h"
#include "mod/FilterSpecial.h"
#include "mod/FilterUnit.h"
#include "platform/ZeroedBlock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The Shaper's hidden state, the control record handed to the lane kernels,
// the kernels' state records and the helpers they share. Internal to the
// Shaper and its tests.
namespace vtl::flow {

constexpr int kShaperGrid = 32;   // sub-blocks end on this global grid
constexpr int kShapeTable = 1025; // baked shape points at x = i / 1024

// A stereo delay memory with one write position.
struct StereoRing {
    platform::ZeroedBlock left, right;
    int32_t length = 0;
    int32_t writePos = 0;
    int32_t used = 0; // frames [0, used) written since the last clear

    void resize(int32_t n);
    // Zeroes only what was written, so clearing an idle ring costs nothing.
    void clear() noexcept;
    // Stores one frame and advances the write position.
    void write(float l, float r) noexcept
    {
        left[size_t(writePos)] = l;
        right[size_t(writePos)] = r;
        writePos = writePos + 1 >= length ? 0 : writePos + 1;
        used = std::max(used, writePos == 0 ? length : writePos);
    }
    // The index of the newest frame written.
    int32_t newest() const noexcept { return writePos == 0 ? length - 1 : writePos - 1; }
};

// A mono memory (the VERB combs and all-passes).
struct MonoRing {
    platform::ZeroedBlock data;
    int32_t writePos = 0;
};

// Catmull-Rom read of `ring` at a delay of d >= 0 samples behind index
// `newest`. Taps later than the newest frame read the newest frame, so a
// delay under two samples never reaches round to the oldest audio.
float readCubic(const float* ring, int32_t length, int32_t newest, double d) noexcept;

// One-pole low-pass coefficient 1 - exp(-2 pi min(hz, 0.45 sr) / sr).
float onePoleCoef(float hz, float sr) noexcept;

using fx::flush; // v, or 0 when its magnitude is below 1e-20

// y += c (x - y), the state snapped to 0 below 1e-20.
inline float onePole(float& y, float x, float c) noexcept
{
    y += c * (x - y);
    if (std::abs(y) < 1e-20f)
        y = 0.0f;
    return y;
}

// 1 - exp(-1 / (sr ms / 1000)): a follower reaching 63 % in `ms`.
inline float timeCoef(float sr, float ms) noexcept
{
    return 1.0f - std::exp(-1.0f / (sr * ms / 1000.0f));
}

// A cycle phase wrapped into [0, 1).
inline double wrapPhase(double phase) noexcept
{
    return phase - std::floor(phase);
}

// Tilt between y and its low-passed copy l: 0 the low-pass, 0.5 y itself,
// 1 twice the part above the low-pass.
inline float toneTilt(float y, float l, float t) noexcept
{
    return t < 0.5f ? l + (y - l) * (2.0f * t) : y + (y - l) * (2.0f * (t - 0.5f));
}

// Nearest integer, halves away from zero, and v - floor(v).
inline float nearest(float v) noexcept
{
    return std::round(v);
}
inline float fracf(float v) noexcept
{
    return v - std::floor(v);
}

// Bakes a flat (x, y, bend) list at tension t (0.5 neutral) into 1025 points.
void bakeLut(const std::vector<float>& points, float tension, float* table) noexcept;


struct LaneState {
    double freePhase = 0.0;
    double syncPos = 0.0;
    std::array<float, kShapeTable> table{};
    uint64_t tableKey = 0;
    // What the table was last checked against: the data serial (0 none),
    // slot, kind and tension. A match skips the key.
    uint64_t checkedSerial = 0;
    int32_t checkedSlot = -1;
    int32_t checkedKind = -1;
    float checkedTension = -1.0f;
    float smoothed = 0.0f;
    float lastValue = 0.0f;
    float head = 0.0f;
    float depth = 1.0f;
    float blend = 1.0f;
    float fade = 0.0f;
    float controlShape = 0.0f;
    int32_t holdOff = 0;
    bool primed = false;
};

// Kernel state, one record per kind.
struct VolState {
    float gain = 1.0f;
    float punch = 0.0f;
    int32_t hold = 0;
    bool armed = false;
};

struct TimeState {
    double readDelay = 0.0;
    double oldReadDelay = 0.0;
    double prevTarget = 0.0;
    int32_t fadeCount = 0;
    int32_t fadeLength = 1;
    bool jumpPending = false;
    float toneL = 0.0f, toneR = 0.0f;
};

struct FiltState {
    float punch = 0.0f;
    float prevPos = 1.0f;
    float position = 1.0f;
};

struct PanState {
    float low[2] = {0.0f, 0.0f};
    float mid[2] = {0.0f, 0.0f};
};

struct RepState {
    bool active = false;
    int32_t repeat = 0;
    double position = 0.0;
    int32_t recorded = 0;
    int32_t slice = 1;
    float gate = 0.0f;
    float tone[2] = {0.0f, 0.0f};
};

struct DriveState {
    float holdCount = 0.0f;
    float held[2] = {0.0f, 0.0f};
    float slew[2] = {0.0f, 0.0f};
    float dcIn[2] = {0.0f, 0.0f};
    float dcOut[2] = {0.0f, 0.0f};
    float tone[2] = {0.0f, 0.0f};
};

struct PhaseState {
    double barber = 0.0;
    float stages[2][12] = {};
    float feedback[2] = {0.0f, 0.0f};
};

struct CrushState {
    static constexpr uint64_t kSeed = 0x242dda779c276075ull;
    float tone[2] = {0.0f, 0.0f};
    float lowCut[2] = {0.0f, 0.0f};
    Rng noise = Rng::withState(kSeed);
    double ratePhase = 0.0;
    float held[2] = {0.0f, 0.0f};
    double prevRight = 0.0;
};

struct VerbState {
    float damp[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct DelayState {
    float damp[2] = {0.0f, 0.0f};
    float diffuse[2] = {0.0f, 0.0f};
    double wow = 0.0;
};

struct ChorusState {
    double phase = 0.0;
    float prev[2] = {0.0f, 0.0f};
    float dark[2] = {0.0f, 0.0f};
};

struct WidthState {
    double phase = 0.0;
    float blur[2] = {0.0f, 0.0f};
    float band[2] = {0.0f, 0.0f}; // low-passes of the delayed mid and of the side
};

struct MultiState {
    float low[2] = {0.0f, 0.0f};
    float high[2] = {0.0f, 0.0f};
    float env[2][3] = {};
};

struct TapeState {
    static constexpr uint64_t kSeed = 0xe727adaba5e49bf5ull;
    double wow = 0.0, flutter = 0.0;
    float age[2] = {0.0f, 0.0f};
    Rng noise = Rng::withState(kSeed);
};

struct Grain {
    bool active = false;
    double delay = 0.0;
    double rate = 0.0;
    int32_t age = 0;
    int32_t length = 0;
    float pan = 0.0f;
};

struct GrainState {
    static constexpr uint64_t kSeed = 0x541290cac91411ecull;
    static constexpr int kSlots = 8;
    double spawn = 0.0;
    std::array<Grain, kSlots> grains{};
    Rng noise = Rng::withState(kSeed);
};

struct ShiftState {
    double phase = 0.0, ramp = 0.0;
    filter::Hilbert pair[2]{};
    float blur[2] = {0.0f, 0.0f};
    float prev[2] = {0.0f, 0.0f};
};

struct NoiseState {
    static constexpr uint64_t kSeed = 0xe712f10031bb8358ull;
    Rng noise = Rng::withState(kSeed);
    float impulse = 0.0f;
    double scan = 0.0, hum = 0.0;
    float pink[2][7] = {};
    float brown[2] = {0.0f, 0.0f};
    float tone[2] = {0.0f, 0.0f};
    float hiss[2] = {0.0f, 0.0f};
};

struct FlangeState {
    float tone[2] = {0.0f, 0.0f};
};

// The delay memories of one Shaper, sized for one rate.
struct ShaperMemory {
    double sampleRate = 48000.0;
    StereoRing timeRing, delayRing, chorusRing, flangeRing, widthRing, phaseRing, grainRing, panRing, tapeRing,
        shiftRing;
    platform::ZeroedBlock repeatLeft, repeatRight;
    std::array<MonoRing, 4> combs;
    std::array<MonoRing, 4> allpasses;

    explicit ShaperMemory(double rate);
    // Zeroes what was written (the repeat buffers are read only where written).
    void clear() noexcept;
    size_t bytes() const noexcept;
};

struct Shaper::Impl {
    double sampleRate = 48000.0;
    int64_t sampleCount = 0;
    std::array<LaneState, kLanes> lanes;
    std::array<std::array<float, kShapeTable>, kNumLaneKinds> defaultTables{};
    std::array<std::vector<float>, kNumLaneKinds> defaultShapes;
    filter::FilterUnit filter;
    int32_t defaultFilterType = 1;

    // The delay memories in use (null: none yet, the module passes its input
    // through) and the ones this Shaper made itself, if any.
    ShaperMemory* mem = nullptr;
    std::shared_ptr<ShaperMemory> own;

    VolState vol;
    TimeState time;
    FiltState filt;
    PanState pan;
    RepState rep;
    DriveState drive;
    PhaseState phase;
    CrushState crush;
    VerbState verb;
    DelayState delay;
    ChorusState chorus;
    WidthState width;
    MultiState multi;
    TapeState tape;
    GrainState grain;
    ShiftState shift;
    NoiseState noise;
    FlangeState flange;

    // Input analysis.
    float fastEnv = 0.0f, slowEnv = 0.0f;
    bool onsetArmed = true;
    int64_t quietCount = 0;

    // Slot chain.
    int32_t chainPos = 0;
    float lastMasterPhase = 0.0f;
    bool wasPlaying = false;

    // Module mix.
    float mixLevel = 0.0f;
    bool mixPrimed = false;

    std::array<int32_t, kMaxNotes> pendingNotes{};
    int32_t pendingCount = 0;

    // Coefficients of the prepared rate.
    float fastUp = 0.0f, fastDown = 0.0f, slowUp = 0.0f, slowDown = 0.0f;
    float mixCoef = 0.0f, laneFadeCoef = 0.0f, controlCoef = 0.0f;

    // Per-call working values and sub-block scratch.
    std::array<float, kParams> values{};
    std::array<float, kShaperGrid> fastBuf{}, slowBuf{}, shapeBuf{};
    std::array<bool, kShaperGrid> onsetBuf{};
    std::array<float, kShaperGrid> dryL{}, dryR{}, laneDryL{}, laneDryR{};

    void resetKernels() noexcept;
};

// What a kernel sees of its lane for one sub-block.
struct Ctx {
    Shaper::Impl* impl = nullptr;
    int32_t frames = 0;
    double cycleSamples = 1.0;
    double gridSamples = 1.0;
    float depth = 1.0f;
    float floor = 0.0f;
    int32_t type = 0;
    std::array<float, 4> knobs{};
    int32_t mode1 = 0, mode2 = 0;
    bool tick = false;
    float controlShape = 0.0f;

    float sr() const noexcept { return float(impl->sampleRate); }
    // The lane amount depth x max(shape, floor), 0..1.
    float amount(float shape) const noexcept { return depth * std::max(shape, floor); }
    // The centred position, 0.5 at depth 0.
    float centred(float shape) const noexcept { return 0.5f + (std::max(shape, floor) - 0.5f) * depth; }
};

using LaneKernel = void (*)(Ctx&, float* left, float* right, const float* shape);

// The kernel of each lane kind, index = kind.
const std::array<LaneKernel, kNumLaneKinds>& laneKernels() noexcept;

void laneVol(Ctx&, float*, float*, const float*) noexcept;
void laneTime(Ctx&, float*, float*, const float*) noexcept;
void laneFilt(Ctx&, float*, float*, const float*) noexcept;
void lanePan(Ctx&, float*, float*, const float*) noexcept;
void laneRep(Ctx&, float*, float*, const float*) noexcept;
void laneDrive(Ctx&, float*, float*, const float*) noexcept;
void lanePhase(Ctx&, float*, float*, const float*) noexcept;
void laneCrush(Ctx&, float*, float*, const float*) noexcept;
void laneReverb(Ctx&, float*, float*, const float*) noexcept;
void laneDelay(Ctx&, float*, float*, const float*) noexcept;
void laneGrain(Ctx&, float*, float*, const float*) noexcept;
void laneNoise(Ctx&, float*, float*, const float*) noexcept;
void laneChorus(Ctx&, float*, float*, const float*) noexcept;
void laneWidth(Ctx&, float*, float*, const float*) noexcept;
void laneMulti(Ctx&, float*, float*, const float*) noexcept;
void laneTape(Ctx&, float*, float*, const float*) noexcept;
void laneShift(Ctx&, float*, float*, const float*) noexcept;
void laneFlange(Ctx&, float*, float*, const float*) noexcept;

// One sample through drive curve `type` (22 and above: the wrap) with
// character a and knee k; `state` is the channel's slew state.
float shapeDrive(int type, float x, float character, float knee, float& state) noexcept;

} // namespace vtl::flow
