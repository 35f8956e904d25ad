#pragma once

#include "core/Counts.h"
#include "core/Rng.h"
#include "mod/NoiseColour.h"

#include <array>
#include <cstdint>
#include <string>

namespace vtl {
class ParamTable;
template <class Index>
struct ParamGroup;
struct NoiseData;
struct SampleData;

// Registers the 22 noise-layer parameters (layer 1, then layer 2).
int addNoiseParams(ParamTable& table);
} // namespace vtl

namespace vtl::noise {

constexpr int kNumLayers = kNumNoiseLayers;
constexpr int kNumLayerParams = 11;

// Offsets of a layer's parameters in its block of 11 values.
enum LayerParam : int { On, Type, Level, Scan, Pan, Width, Rate, Loop, F1, F2, Start };

// Registry indices of one layer's parameters, by LayerParam slot; -1 until resolved.
struct LayerParamIndex {
    std::array<int32_t, kNumLayerParams> idx;

    LayerParamIndex() { idx.fill(-1); }
    int operator[](int k) const { return idx[size_t(k)]; }
};

// The table of layer `layer`'s (0-based, clamped to 0..1) 11 parameters:
// registers them and resolves LayerParamIndex.
const ParamGroup<LayerParamIndex>& layerParamGroup(int layer);
// Indices of layer `layer` in the table; all -1 outside 0..1. An
// unregistered id of a valid layer aborts.
LayerParamIndex layerParamIndex(const ParamTable& table, int layer);

std::string paramSuffix(int k);
const std::array<const char*, kNumLayerParams>& noiseParamIds();
// "noise" + (layer + 1) + "_" + suffix.
std::string paramId(int layer, int k);
std::string playbackName(int i);
// Level 0..100 to gain (cubic).
float levelGain(float level) noexcept;
// Scan 0..100 to the playback speed of a recorded noise (0.1 .. 1 .. 2).
float recordingSpeed(float scan) noexcept;

// One voice's noise layer: a live colour from two generators or a recorded
// loop, with level, pan, width and an output level follower. Fixed size;
// noteOn() and render() are audio-thread safe.
class NoiseLayer {
public:
    double rate = 48000.0;
    double pos = 0.0;
    float level = 0.0f; // output level follower, read by the engine
    Rng rng{0};
    ColourGen genL, genR;
    bool restart = true;
    bool finished = false;
    bool freeSync = false;
    double freeClock = 0.0;
    bool gainsSet = false;
    // The generators take a note's seed when the live colour is first rendered.
    bool reseedPending = false;
    uint32_t pendingSeed = 0;
    float startPos = 0.0f;
    float gain[2] = {0.0f, 0.0f};
    float gainCoef = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    // Before audio runs; the block size is not used. The second form takes
    // the generators' coefficients from one prepared at the same rate.
    void prepare(double sampleRate, int blockSize) noexcept;
    void prepare(double sampleRate, const ColourGen& prepared) noexcept;
    void reset() noexcept;
    // Reseeds playback (and, with `reseed`, both generators once the live
    // colour is next rendered) for a note; `start` is the Envelope-mode start
    // position 0..1.
    void noteOn(uint32_t seed, float start, bool reseed) noexcept;
    // Renders n samples over left/right. `values` holds the layer's 11
    // parameter values; `data` is its noise content or null.
    void render(const float* values, const NoiseData* data, float* left, float* right, int n) noexcept;
    // n samples of a layer that is switched off: no output is produced and
    // playback does not move; the gains glide to zero and the level follower
    // falls as render() would have them with the layer off and silent.
    void silence(int n) noexcept;

    // Interpolated read with an equal-power crossfade into the loop start
    // over the last `xfade` frames before `loopEnd`.
    float readLoop(const SampleData& s, int channel, double position, int loopStart, int loopEnd,
                   int xfade) const noexcept;

private:
    void output(float l, float r, float targetL, float targetR, float* left, float* right, int i) noexcept;
};

} // namespace vtl::noise
