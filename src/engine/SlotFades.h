#pragma once

#include "core/Counts.h"
#include "fx/Effect.h"

#include <array>
#include <cstdint>

namespace vtl {

struct HostTime;
struct PatchSnapshot;

// Effect slots whose instance changes while the graph sounds are faded, not
// switched: an instance that a new snapshot drops fades to its slot's dry
// signal before that snapshot is adopted, one that takes the place of
// another crossfades from it (the old one playing on with the settings it
// last had), and one that arrives where nothing ran fades in from the dry
// signal. Instances a snapshot keeps play on untouched. Audio thread, except
// prepare().
class SlotFades {
public:
    static constexpr int kSlots = kNumFxSlots;
    static constexpr int kKnobs = 12;
    static constexpr float kSeconds = 0.01f;

    void prepare(double sampleRate) noexcept;
    // The frames of a fade at the prepared rate.
    int fadeFrames() const noexcept { return fadeFrames_; }
    // No fade runs and no earlier instance is held.
    void clear() noexcept;

    // Before `next` replaces `current`, while the graph sounds: starts
    // fading the instances `next` drops to their dry signal, timed to end
    // with this block of `frames` (or with a later block of the same size,
    // for blocks shorter than a fade). True while one still sounds: `next`
    // then waits.
    // Fades start only while `sounding`; one under way goes on regardless.
    bool holdBack(const PatchSnapshot& current, const PatchSnapshot& next, int frames, bool sounding) noexcept;

    // `next` is adopted after `previous` (null after a reset). When the graph
    // sounded, a new instance starts into that sound and fades in: from the
    // slot's earlier instance, or from the dry signal. Returns the slots
    // (bit s for slot s) whose earlier instance plays on: the caller hands
    // each the parameters it last ran with through setGhostParams().
    uint64_t adopt(const PatchSnapshot* previous, const PatchSnapshot& next, bool sounding) noexcept;
    void setGhostParams(int slot, const fx::Params& params) noexcept;

    bool running(int slot) const noexcept { return fades_[size_t(slot)].running(); }
    // The slot's n frames in place through its fade: `live` with `params`
    // (the slot's instance of the adopted snapshot) against the earlier
    // instance or the dry signal. Gains move only in advance().
    void run(int slot, fx::Effect& live, const fx::Params& params, float* left, float* right, int n,
             const HostTime& time) noexcept;
    // After each sub-block of n frames.
    void advance(int n) noexcept;

    // The sequence of the oldest snapshot whose instance a fade still plays;
    // 0 for none.
    uint64_t inUseFrom() const noexcept;

private:
    static constexpr int kPiece = 32;

    struct Fade {
        fx::Effect* ghost = nullptr; // the earlier instance; null: the dry signal
        uint64_t ghostSequence = 0;  // the snapshot that holds it
        fx::Params params;           // the ghost's, knobs pointing at `knobs`
        std::array<float, kKnobs> knobs{};
        float gain = 1.0f; // the live instance's share at the start of the sub-block
        float step = 0.0f; // per frame: > 0 toward the live instance, < 0 toward the dry signal
        int wait = 0;      // frames before the gain starts moving

        bool running() const noexcept { return ghost != nullptr || gain < 1.0f || step != 0.0f || wait > 0; }
    };

    std::array<Fade, kSlots> fades_{};
    // Per slot, so that a Splitter's fading band inside a fading slot keeps its own.
    std::array<std::array<float, kPiece>, kSlots> fromL_{}, fromR_{};
    float fadeStep_ = 1.0f / 480.0f;
    int fadeFrames_ = 480;
};

} // namespace vtl
