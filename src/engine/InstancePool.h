#pragma once

#include "core/Counts.h"
#include "flow/Glitch.h"
#include "flow/Shaper.h"
#include "fx/Effect.h"
#include "osc/Engine.h"
#include "sampler/LayerStems.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace vtl {

// The kNumVoices (40) engines of one oscillator slot, all of one type, one per voice.
// Made by the pool and shared with snapshots; the set itself never changes
// after creation (its engines change only their audio state). Voices compare
// the serial with the one they last started to know when to restart.
struct OscEngineSet {
    static constexpr int kVoices = kNumVoices;

    osc::EngineType type = osc::EngineType::Wavetable;
    uint64_t serial = 0;                                       // process-unique, from 1 up
    std::array<std::unique_ptr<osc::Engine>, kVoices> engines; // entries may be null

    // The next serial of the process-wide counter (thread-safe).
    static uint64_t nextSerial() noexcept;
};

// Keeps one engine set per oscillator slot and one effect instance per effect
// slot, and hands the same objects to every snapshot while the slot's engine
// type or effect kind stays the same, so that edits keep tails and phases.
// Off the audio thread, under the patch model's mutex; the audio thread uses
// the instances only through snapshots.
class InstancePool {
public:
    static constexpr int kOscillators = kNumOscillators;
    static constexpr int kFxSlots = kNumFxSlots;
    static constexpr int kMaxBlock = kMaxChunk;
    static constexpr int kUnisonCopies = 16;

    // How new instances are made; the defaults are the engine and effect
    // registries.
    struct Factories {
        std::function<std::unique_ptr<osc::Engine>(osc::EngineType)> engine;
        std::function<std::unique_ptr<fx::Effect>(fx::Kind)> effect;
    };

    InstancePool();
    explicit InstancePool(Factories factories);

    // Stores the settings and prepares every existing engine and effect with
    // them (block limited to 4096); a new rate drops the module memories.
    // Only while audio is stopped.
    void prepare(double sampleRate, int blockSize);

    // Slot 0..7; the existing set when it was made for `type`, else a new
    // prepared set that replaces it in the pool.
    std::shared_ptr<OscEngineSet> engineSet(int slot, osc::EngineType type);
    // Slot 0..47; the existing instance when it was made for `kind`, else a
    // new prepared instance that replaces it in the pool.
    std::shared_ptr<fx::Effect> effect(int slot, fx::Kind kind);

    // Shaper or Glitch 0..3: the delay memories the engine's module of that
    // number runs with, made for the prepared rate when first asked for.
    std::shared_ptr<flow::ShaperMemory> shaperMemory(int inst);
    std::shared_ptr<flow::GlitchMemory> glitchMemory(int inst);

    // The layer stems' first chunks while `used` (the graph runs the
    // sampler): made when first asked for, or the ones the stems still hold;
    // otherwise the pool lets go of them and returns null.
    std::shared_ptr<chop::StemChunks> stemChunks(bool used);

    // Drops the pool's share of every set, instance and memory the newest
    // snapshot does not use (null in these arrays), so that a slot or module
    // the patch stopped playing gives its memory back once older snapshots
    // are freed; playing it again makes a fresh one.
    void keepOnly(const std::array<std::shared_ptr<OscEngineSet>, kOscillators>& sets,
                  const std::array<std::shared_ptr<fx::Effect>, kFxSlots>& effects);
    void keepOnly(const std::array<std::shared_ptr<flow::ShaperMemory>, kNumShapers>& shapers,
                  const std::array<std::shared_ptr<flow::GlitchMemory>, kNumGlitches>& glitches);

    double sampleRate() const { return sampleRate_; }
    int blockSize() const { return blockSize_; }
    int preparedBlock() const;

private:
    Factories factories_;
    double sampleRate_ = 48000.0;
    int blockSize_ = 512;
    std::array<std::shared_ptr<OscEngineSet>, kOscillators> engineSets_;
    std::array<std::shared_ptr<fx::Effect>, kFxSlots> effects_;
    std::array<fx::Kind, kFxSlots> effectKinds_{};
    std::array<std::shared_ptr<flow::ShaperMemory>, kNumShapers> shaperMemory_;
    std::array<std::shared_ptr<flow::GlitchMemory>, kNumGlitches> glitchMemory_;
    std::shared_ptr<chop::StemChunks> stemChunks_;
    std::weak_ptr<chop::StemChunks> stemChunksMade_;
};

} // namespace vtl
