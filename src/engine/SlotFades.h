#pragma once

#include "core/Counts.h"
#include "fx/Effect.h"

#include <array>
#include <cstdint>

namespace vtl {

struct HostTime;
struct PatchSnapshot;

// Effect slots whose instance changes while the graph sounds are faded, not
// switched. A new snapshot is adopted at once when it only replaces and
// adds instances: one that takes the place of another crossfades from it
// (the old one playing on with the settings it last had), one that arrives
// where nothing ran fades in from the dry signal. A snapshot that drops an
// instance, replaces a Splitter or restarts a kept instance (a type change
// that would step its sound) waits instead: every slot it changes fades to
// its dry signal first (the share exactly 0 one fade after the start), and
// its instances then fade in from the dry signal, a kept one started over. A snapshot that changes
// slots while a fade runs waits until that fade has ended. Instances a
// snapshot keeps play on untouched. Audio thread, except prepare().
class SlotFades {
public:
    static constexpr int kSlots = kNumFxSlots;
    static constexpr int kKnobs = 12;
    static constexpr float kSeconds = 0.01f;

    // Besides the mix every other step hears, a fading slot's input and
    // output as what leaves and what comes in give them on their own
    // (n frames each, in place): a slot fading after another one hears the
    // old patch's sound on its old side and the new patch's on its new side.
    struct Sides {
        float* oldLeft;
        float* oldRight;
        float* newLeft;
        float* newRight;
    };

    void prepare(double sampleRate) noexcept;
    // No fade runs and no earlier instance is held.
    void clear() noexcept;

    // Before each sub-block while `next` is to replace `current`: whether
    // `next` must still wait. `restarts` has bit s set for a kept instance
    // whose type change under `next` restarts it. The fades out start at
    // once, only while `sounding`; one under way goes on regardless.
    bool holdBack(const PatchSnapshot& current, const PatchSnapshot& next, uint64_t restarts, bool sounding) noexcept;

    // `next` is adopted after `previous` (null after a reset). When the graph
    // sounded, a new instance starts into that sound and fades in: from the
    // slot's earlier instance, or from the dry signal, after `wait` frames
    // (until then the values are another kind's and it is not run). Returns
    // the slots (bit s for slot s) whose earlier instance plays on: the
    // caller hands each the parameters it last ran with through
    // setGhostParams().
    uint64_t adopt(const PatchSnapshot* previous, const PatchSnapshot& next, bool sounding, int wait) noexcept;
    void setGhostParams(int slot, const fx::Params& params) noexcept;

    // The slot runs through run(): it fades, or has faded out to its dry signal.
    bool active(int slot) const noexcept { return fades_[size_t(slot)].way != Way::None; }
    // The slot's n frames in place through its fade: `live` with `params`
    // (the slot's instance of the adopted snapshot) against the earlier
    // instance or the dry signal. `sides` (may be null: both are the mix)
    // are read and written as well. Shares move only in advance().
    void run(int slot, fx::Effect& live, const fx::Params& params, float* left, float* right, int n,
             const HostTime& time, const Sides* sides) noexcept;
    // After each sub-block of n frames.
    void advance(int n) noexcept;

    // Frames until every fade under way has ended; 0 for none.
    int framesLeft() const noexcept;

    // The sequence of the oldest snapshot whose instance a fade still plays;
    // 0 for none.
    uint64_t inUseFrom() const noexcept;

private:
    static constexpr int kPiece = 32;

    enum class Way : uint8_t {
        None,
        In,  // the live instance comes in: from the earlier instance, or from the dry signal
        Out, // the live instance goes out to the dry signal; held there once done
    };
    struct Fade {
        Way way = Way::None;
        fx::Effect* ghost = nullptr; // In: the earlier instance; null: the dry signal
        uint64_t ghostSequence = 0;  // the snapshot that holds it
        fx::Params params;           // the ghost's, knobs pointing at `knobs`
        std::array<float, kKnobs> knobs{};
        // Frames of the fade before this sub-block (below 0: frames still to
        // wait) and its length: the coming side's share after k more frames
        // is (done + k) / length within 0..1, 1 exactly at the end.
        int done = 0;
        int length = 1;
        // In: a new instance, told it starts into sound at the first piece
        // of its fade whose input sounds.
        bool intoSound = false;

        bool moving() const noexcept { return way != Way::None && done < length; }
        float share(int k) const noexcept;
    };

    std::array<Fade, kSlots> fades_{};
    // The old side of a slot run without sides. Per slot, so that a
    // Splitter's fading band inside a fading slot keeps its own.
    std::array<std::array<float, kPiece>, kSlots> oldL_{}, oldR_{};
    int fadeFrames_ = 480;
};

} // namespace vtl
