#pragma once

#include "core/Rng.h"
#include "sampler/ChopData.h"
#include "sampler/ChopParams.h"
#include "sampler/Sampler.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtl {
struct SampleData;
}

namespace vtl::chop {

// One grain of a stretching voice: a segment grain (mode 1: fade-in, hold,
// fade-out) or a Hann-windowed grain (modes 2 and 3).
struct Grain {
    bool active = false;
    bool segment = false;
    double position = 0.0; // within the voice's range, in sample frames
    double rate = 0.0;     // sample frames per output frame
    int32_t direction = 1;
    int32_t counter = 0; // output frames played
    int32_t length = 1;  // fade-in (segment) or window (windowed) length
    float amplitude = 1.0f;
    int32_t hold = 0;       // segment: frames before the fade-out
    int32_t countdown = -1; // segment: fade-out frames left, -1 before it
    int32_t fadeOut = 1;
};

// The read-only view of a layer's sample a voice plays.
struct SampleView {
    const SampleData* sample = nullptr;
    const float* left = nullptr;
    const float* right = nullptr; // equals left for a mono sample
    int32_t frames = 0;
    double rate = 48000.0; // the sample's own rate, 48000 when not usable
};

struct Voice {
    bool active = false;
    int32_t layer = 0;
    int32_t chop = -1;
    int32_t note = 60;
    int32_t channel = 0;
    int16_t noteId = -1; // -2 for an audition
    uint64_t stamp = 0;
    SampleView view;
    int32_t start = 0;
    int32_t end = 0;
    double length = 0.0;
    double baseRate = 1.0;
    float pitch = 0.0f;
    float gain = 1.0f;
    int32_t stretchMode = 0;
    double stretch = 1.0;
    bool reverse = false;
    bool pingPong = false;
    bool looping = false;
    bool ignoreOff = false;
    bool held = false;
    bool sustained = false;
    float ppRate = 1.0f;
    int32_t stage = 0; // 0 attack, 1 decay, 2 sustain, 3 release, 4 finished
    float level = 0.0f;
    float attackStep = 1.0f;
    float decayStep = 1.0f;
    float sustainLevel = 1.0f;
    float releaseFactor = 0.0f;
    double position = 0.0;
    int32_t direction = 1;
    bool finished = false;
    uint64_t played = 0;
    float declick = 0.0f;
    double crossfade = 0.0;
    int32_t kill = -1;
    int32_t killLength = 1;
    Rng rng{0};

    // Stretch modes.
    std::array<Grain, 4> grains{};
    int32_t hop = 0;
    int32_t lastSlot = -1;
    int32_t grainIndex = -1;
    double grainLength = 0.0;
};

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
};

struct Sampler::Impl {
    double sampleRate = 48000.0;
    ParamIndex index;
    std::vector<float> defaults;
    std::array<Voice, kVoices> voices{};
    uint64_t voiceCounter = 0;
    uint32_t voicesStarted = 0; // Sampler::voicesStarted()
    std::array<float, 4097> hann{};

    std::array<Smoother, kNumChopLayers> gain{};
    std::array<Smoother, kNumChopLayers> pan{};
    // Per layer: the pan the gains below belong to (NaN: none yet) and its
    // left and right gains, cos and sin of (pan + 1) pi / 4, times sqrt 2.
    float panAt[kNumChopLayers]{NAN, NAN, NAN, NAN};
    float panGain[kNumChopLayers][2]{};
    std::array<double, kNumChopLayers> vibPhase{};
    std::array<float, kNumChopLayers> vibDepth{};
    std::array<float, kNumChopLayers> vibRate{};
    float mixL[kNumChopLayers][kSegment]{};
    float mixR[kNumChopLayers][kSegment]{};
    float vib[kNumChopLayers][kSegment]{};
    std::array<uint64_t, kNumChopLayers> sampleIds{};
    std::array<SampleView, kNumChopLayers> views{};
    std::array<int32_t, kNumChopLayers> lastRandomSlice{};
    int32_t robinPosition = 0;
    std::array<int32_t, kNumChopLayers> robinOrder{};
    int32_t robinRemaining = 0;
    int32_t robinLast = -1;
    Rng rng{0};
    bool pedal = false;
    double hostTempo = 120.0;
    unsigned validMask = 0;
    bool tempoLock = false;
    float meter[kNumChopLayers][2]{}; // peak levels with decay

    std::atomic<int32_t> auditionRequest{-1};
    std::atomic<bool> robinResetRequest{false};
    std::atomic<bool> panicRequest{false};

    std::array<std::atomic<float>, kNumChopLayers> playhead{};
    std::array<std::array<std::atomic<float>, 2>, kNumChopLayers> published{};
    std::array<std::atomic<int32_t>, kNumChopLayers> layerVoices{};
    std::array<std::atomic<int32_t>, kNumChopLayers> playingChop{};
    std::atomic<int32_t> activeVoices{0};
    float meterDecay = 0.999f;

    Impl(double rate, const ParamTable& table);
    void reset() noexcept;

    float value(const float* values, int32_t index) const noexcept;
    float layerValue(const float* values, int layer, LayerParam p) const noexcept
    {
        return value(values, index.layer[layer][p]);
    }
    int32_t killLength() const noexcept;

    // Events.
    void handle(const float* values, const ChopData& data, const NoteEvent& e, int trigger) noexcept;
    unsigned chooseLayers(const float* values, const NoteEvent& e, int trigger) noexcept;
    void startLayer(const float* values, const LayerData& layer, int l, const NoteEvent& e, int chop,
                    bool audition) noexcept;
    void startVoice(int l, int32_t start, int32_t end, const ChopSlice& s, float transpose, int chop,
                    const NoteEvent& e, float startGain, bool looping, float fadeMs, float sampleTempo,
                    bool audition) noexcept;
    void release(Voice& v) noexcept;

    // Rendering (SamplerVoice.cpp, SamplerGrains.cpp).
    void renderSegment(int offset, int m, float* const* left, float* const* right) noexcept;
    void renderVoice(Voice& v, int m) noexcept;
    // The voice's sum at `pos` (folded, wrapped or zero outside the range;
    // the loop crossfade applied).
    static void readAt(const Voice& v, double pos, float& l, float& r) noexcept;
    // Steps the envelope and kill fade; false when the voice ended.
    bool stepEnvelope(Voice& v, float& amp) noexcept;
    void scheduleGrains(Voice& v, double increment) noexcept;
    void startWindowedGrain(Voice& v, double increment) noexcept;
    // Adds the voice's active grains; false when none was active.
    bool renderGrains(Voice& v, double increment, float& l, float& r) noexcept;
};

// Moves the voice's position by `speed` in its direction with its boundary
// rules: wrap when looping, reflect for ping-pong, else mark it finished.
// Returns true when it wrapped or reflected.
bool advance(Voice& v, double speed) noexcept;
// Output frames to the end of the range at `speed` (huge for a looping voice).
double remaining(const Voice& v, double speed) noexcept;

} // namespace vtl::chop
