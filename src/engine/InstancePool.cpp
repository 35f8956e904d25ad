/*
 * Holds the current engine set, effect and module memory of each slot, so that repeated requests
 * for the same type or kind get the same instance. Everything is handed out as shared pointers:
 * when the pool replaces or drops an instance, it lives on until its last holder lets go. Requests
 * prepare new instances with the rate and block size last given to prepare(), which should
 * therefore come first.
 */
#include "engine/InstancePool.h"

#include "fx/FxRegistry.h"

#include <algorithm>
#include <atomic>

namespace vtl {

uint64_t OscEngineSet::nextSerial() noexcept
{
    static std::atomic<uint64_t> counter{1};
    // Uniqueness needs only the atomic increment, so relaxed order is enough. Counting from 1
    // leaves 0 unused.
    return counter.fetch_add(1, std::memory_order_relaxed);
}

InstancePool::InstancePool() : InstancePool(Factories{})
{
}

InstancePool::InstancePool(Factories factories) : factories_(std::move(factories))
{
    // Each empty factory gets its default, so a caller can replace just one of them.
    if (!factories_.engine)
        factories_.engine = osc::makeEngine;
    if (!factories_.effect)
        factories_.effect = fx::makeEffect;
}

int InstancePool::preparedBlock() const
{
    return std::min(blockSize_, kMaxBlock);
}

void InstancePool::prepare(double sampleRate, int blockSize)
{
    // Memories of another rate are left to the snapshots that hold them
    // (modules pass their input through with them); the next snapshot
    // gets new ones.
    if (sampleRate != sampleRate_) {
        shaperMemory_ = {};
        glitchMemory_ = {};
    }
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    const int block = preparedBlock();
    // Prepared in place, so other holders of these instances are affected too.
    for (const auto& set : engineSets_)
        if (set)
            for (const auto& engine : set->engines)
                if (engine)
                    engine->prepare(sampleRate_, block, kUnisonCopies);
    for (const auto& fx : effects_)
        if (fx)
            fx->prepare(sampleRate_, block);
}

std::shared_ptr<flow::ShaperMemory> InstancePool::shaperMemory(int inst)
{
    if (inst < 0 || inst >= kNumShapers)
        return nullptr;
    auto& held = shaperMemory_[size_t(inst)];
    // Made on first request and then shared; a null result is tried again at the next call.
    if (!held)
        held = flow::makeShaperMemory(sampleRate_);
    return held;
}

std::shared_ptr<flow::GlitchMemory> InstancePool::glitchMemory(int inst)
{
    if (inst < 0 || inst >= kNumGlitches)
        return nullptr;
    auto& held = glitchMemory_[size_t(inst)];
    if (!held)
        held = flow::makeGlitchMemory(sampleRate_);
    return held;
}

std::shared_ptr<chop::StemChunks> InstancePool::stemChunks(bool used)
{
    if (!used) {
        stemChunks_.reset();
        return nullptr;
    }
    // The pool may have let go while another holder still has the chunks. The weak pointer
    // recovers those, so a second set is made only once the first is gone.
    if (!stemChunks_)
        stemChunks_ = stemChunksMade_.lock();
    if (!stemChunks_) {
        stemChunks_ = chop::makeStemChunks();
        stemChunksMade_ = stemChunks_;
    }
    return stemChunks_;
}

std::shared_ptr<OscEngineSet> InstancePool::engineSet(int slot, osc::EngineType type)
{
    if (slot < 0 || slot >= kOscillators)
        return nullptr;
    std::shared_ptr<OscEngineSet>& held = engineSets_[size_t(slot)];
    if (held && held->type == type)
        return held;

    auto set = std::make_shared<OscEngineSet>();
    set->type = type;
    set->serial = OscEngineSet::nextSerial();
    const int block = preparedBlock();
    for (auto& engine : set->engines) {
        engine = factories_.engine(type);
        // A factory may return null; that entry then stays empty.
        if (engine)
            engine->prepare(sampleRate_, block, kUnisonCopies);
    }
    held = set;
    return set;
}

std::shared_ptr<fx::Effect> InstancePool::effect(int slot, fx::Kind kind)
{
    if (slot < 0 || slot >= kFxSlots)
        return nullptr;
    std::shared_ptr<fx::Effect>& held = effects_[size_t(slot)];
    // The stored kind counts only while an instance is held, so a failed creation is retried.
    if (held && effectKinds_[size_t(slot)] == kind)
        return held;

    std::shared_ptr<fx::Effect> instance = factories_.effect(kind);
    if (instance)
        instance->prepare(sampleRate_, preparedBlock());
    held = instance;
    effectKinds_[size_t(slot)] = kind;
    return instance;
}

void InstancePool::keepOnly(const std::array<std::shared_ptr<OscEngineSet>, kOscillators>& sets,
                            const std::array<std::shared_ptr<fx::Effect>, kFxSlots>& effects)
{
    // Compares instances, not types: a null or different pointer in the argument makes the pool
    // drop its own.
    for (size_t k = 0; k < sets.size(); ++k)
        if (sets[k] != engineSets_[k])
            engineSets_[k].reset();
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i] != effects_[i])
            effects_[i].reset();
}

void InstancePool::keepOnly(const std::array<std::shared_ptr<flow::ShaperMemory>, kNumShapers>& shapers,
                            const std::array<std::shared_ptr<flow::GlitchMemory>, kNumGlitches>& glitches)
{
    // The next request for a dropped memory makes a new one.
    for (size_t k = 0; k < shapers.size(); ++k)
        if (shapers[k] != shaperMemory_[k])
            shaperMemory_[k].reset();
    for (size_t k = 0; k < glitches.size(); ++k)
        if (glitches[k] != glitchMemory_[k])
            glitchMemory_[k].reset();
}

} // namespace vtl
