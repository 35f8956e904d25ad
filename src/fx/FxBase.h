#pragma once

#include "fx/Effect.h"

#include <array>
#include <cstdint>

namespace vtl::fx {

// The base of every effect kind. It cuts each block into chunks of at most
// 32 samples on a running grid (with the host position advanced per chunk),
// crossfades the slot's on/off switch over 20 ms, clears the kind once it has
// faded out, sleeps while input and output stay silent, and replaces broken
// samples by 0. A kind supplies prepareFx, resetFx and run.
class FxBase : public Effect {
public:
    static constexpr int kChunk = 32;

    // Stores the rate, then prepareFx and reset. Message thread.
    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(const Params& params, float* left, float* right, int count, const HostTime& time) override;
    void startIntoSound() override { intoSound = true; }
    // A kind's type chooses its processing, and most clear or move their
    // state with it.
    bool typeChangeSteps(int from, int to) const override { return from != to; }

protected:
    // Sizes buffers and designs for sampleRate; may allocate. Message thread.
    virtual void prepareFx() = 0;
    // Clears all audio state; never allocates, locks or blocks.
    virtual void resetFx() = 0;
    // Processes one chunk of 1..32 samples in place.
    virtual void run(const Params& params, float* left, float* right, int count, const HostTime& time) = 0;
    // True while the kind sounds on without input: it then never sleeps.
    virtual bool holdsTail(const Params& /*params*/) const { return false; }
    // How long the kind can still sound once its input is silent, in seconds.
    virtual float memorySeconds(const Params& /*params*/) const { return 0.0f; }

    float sampleRate = 48000.0f;
    uint64_t sampleCount = 0; // samples since reset; sampleCount % 32 is the grid position
    // True while run handles the first chunk after startIntoSound when that
    // chunk's input is not silent: a kind may start its detectors from the
    // signal it meets, as when it replaces a sounding program. Any other
    // onset, the first after prepare, reset or a sleep included, meets its
    // attack.
    bool firstSound = false;
    // The input of the chunk before this one sounded (was above the quiet
    // level): a change a kind makes now falls into sound. False after
    // prepare, reset, a sleep or the slot fully off.
    bool soundBefore = false;

private:
    void processChunk(const Params& params, float* left, float* right, int n, const HostTime& time);

    std::array<float, kChunk> fadeDryLeft{};
    std::array<float, kChunk> fadeDryRight{};
    float onGain = 1.0f;       // 0 fully off .. 1 fully on
    float onGainStep = 0.001f; // per sample: a 20 ms ramp
    int32_t quietSamples = 0;  // quiet samples in a row while on
    bool idle = false;
    bool offCleared = false; // resetFx ran after fading out
    bool intoSound = false;  // the next chunk starts into a sounding input
};

} // namespace vtl::fx
