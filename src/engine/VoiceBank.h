#pragma once

#include "core/Counts.h"
#include "engine/Voice.h"

#include <cstdint>
#include <memory>

namespace vtl {

struct BlockWork;
struct PatchSnapshot;
struct BuildBudget;

// The engine's voices, made new at each prepare, and the age stamp of their
// note starts. Audio thread, except prepare().
class VoiceBank {
public:
    static constexpr int kSize = kNumVoices;
    static constexpr float kStealFadeMs = 5.0f;

    // Message thread: makes new voices (nothing of an earlier run stays) and
    // prepares each at the rate, counting their spiky work into `work` and
    // `builds`.
    void prepare(double sampleRate, BlockWork& work, BuildBudget& builds);
    bool ready() const noexcept { return voices_ != nullptr; }

    Voice& operator[](size_t i) noexcept { return voices_[i]; }
    const Voice& operator[](size_t i) const noexcept { return voices_[i]; }
    // Voice i, or null outside the bank or before the first prepare.
    const Voice* find(int i) const noexcept { return voices_ && i >= 0 && i < kSize ? &voices_[size_t(i)] : nullptr; }

    // The stamp of the next note start: later starts are younger.
    uint64_t nextAge() noexcept { return age_++; }
    // Makes voice i active unless it is (the effect build's modulation voice).
    void keepActive(int i) noexcept;

    void killAll() noexcept;
    // Every voice's snapshotChanged; `previous` is the snapshot adopted
    // before. With `leaving` (the context `previous` played with), the
    // voices fading out end on it instead. Voices that end on an earlier
    // patch keep it.
    void snapshotChanged(const PatchSnapshot* previous, const PatchSnapshot* snapshot,
                         const VoiceContext* leaving) noexcept;
    // An active voice ends on `context`.
    bool anyEndingOn(const VoiceContext* context) const noexcept;
    // The sequence of the oldest snapshot whose engine a voice still sounds; 0: none.
    uint64_t oldestHeld() const noexcept;
    // Every sounding voice but `spared` (-1: none), released ones included,
    // fades out over the steal fade.
    void fadeAll(int spared) noexcept;
    // A free voice for a note of `cost`: active voices beyond `polyphony` or
    // the cost `ceiling` are stolen first (released before held, then the
    // oldest, then the lowest index); with all sounding, the quietest fading
    // one ends at once.
    Voice& allocate(int cost, int polyphony, int ceiling) noexcept;

    int activeCount() const noexcept;
    bool anyActive() const noexcept;
    // An active voice is fading out (a steal or fadeAll).
    bool anyFading() const noexcept;
    // The first active voice, replaced by a later active voice that is not
    // fading when the taken one fades or is older.
    const Voice* newest() const noexcept;

private:
    std::unique_ptr<Voice[]> voices_;
    double sampleRate_ = 48000.0;
    uint64_t age_ = 1;
};

} // namespace vtl
