/*
 * Plays a compiled audio graph, one sub-block at a time. follow() decides whether the engine's
 * newest snapshot is adopted or has to wait; run() then takes the steps in their stored order,
 * each mixing its input buses into its own bus and processing that in place, and ends with the
 * master mix and its post steps. While a snapshot waits, values_ points to a private copy, so the
 * old graph keeps its old parameters. Bus latencies must be computed for the current graph before
 * run(), because mixInputs() aligns its inputs by them.
 */
#include "engine/GraphRunner.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "engine/EngineIds.h"
#include "engine/PatchSnapshot.h"
#include "fx/FxRegistry.h"
#include "patch/PatchData.h"
#include "sampler/TapeDeck.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtl {

namespace {

// Wraps a line position with a bitwise and, which needs kEdgeLength to be a power of two: -1 &
// 8191 is 8191.
constexpr int kEdgeMask = GraphRunner::kEdgeLength - 1;
// Samples that are not finite become 0 (a select the compiler vectorises).
void clean(float* x, int n) noexcept
{
    // A NaN fails the comparison too, so it takes the same branch as an infinity.
    for (int i = 0; i < n; ++i)
        x[i] = std::abs(x[i]) <= std::numeric_limits<float>::max() ? x[i] : 0.0f;
}

} // namespace

void GraphRunner::prepare(double sampleRate)
{
    (void)edges_.allocate(2 * size_t(kEdges) * kEdgeLength);
    // No real delay is -1, so delayEdge() zeroes a line the first time it uses it.
    edgeDelay_.fill(-1);
    edgePos_.fill(0);
    busStoreL_.assign(size_t(kBuses) * kGrid, 0.0f);
    busStoreR_.assign(size_t(kBuses) * kGrid, 0.0f);
    sideStore_.assign(size_t(4 * kBuses) * kGrid, 0.0f);
    sided_.fill(false);
    // An empty range: markWritten() takes the minimum and maximum, so the first mark replaces both
    // ends.
    writtenFirst_ = kBuses;
    writtenEnd_ = 0;
    for (int b = 0; b < kBuses; ++b) {
        // These pointers lead into the stores, which must not be resized without setting them
        // again.
        busL_[size_t(b)] = busStoreL_.data() + kGrid * b;
        busR_[size_t(b)] = busStoreR_.data() + kGrid * b;
    }
    for (flow::Glitch& g : glitches_)
        g.prepare(sampleRate, 4096, false);
    for (flow::Shaper& s : shapers_)
        s.prepare(sampleRate, 4096, false);
    fades_.prepare(sampleRate);
    // At 48000 Hz this is 96 frames. The minimum of 1 matters because riseInput() divides by it.
    inputRiseFrames_ = std::max(1, int(sampleRate * kInputRiseSeconds));
    // Sized here so that follow() can copy into it without allocating on the audio thread.
    waiting_.assign(in_.module.size(), 0.0f);
    values_ = &in_.module;
}

void GraphRunner::reset() noexcept
{
    for (flow::Glitch& g : glitches_) {
        g.useMemory(nullptr);
        g.restart();
    }
    for (flow::Shaper& s : shapers_) {
        s.useMemory(nullptr);
        s.reset();
    }
    ranType_.fill(kNotRun);
    fades_.clear();
    inputRise_ = -1;
    graph_ = nullptr;
    graphSequence_ = 0;
    values_ = &in_.module;
    keptBy_ = nullptr;
}

bool GraphRunner::follow(const PatchSnapshot* next, bool sounding, int toGrid, bool hold, bool voicesLeave) noexcept
{
    // The sequence is compared as well as the address, since a new snapshot can be allocated where
    // a freed one lay.
    if (next == graph_ && (next == nullptr || next->sequence == graphSequence_)) {
        // The engine may return to the running snapshot during a wait. keptBy_ can keep its old
        // value, as runEffect() heeds it only while values_ points to waiting_.
        values_ = &in_.module;
        return false;
    }
    // Just after a cut only the input can sound, which the effects start into.
    const bool heard = cutSinceRun_ ? cutInputSounded_ : sounding;
    const bool both = next != nullptr && graph_ != nullptr;
    // With `hold` set, holdBack() is not called at all. `voicesLeave` is tested only afterwards,
    // so slots can fade out while the leaving voices still sound.
    const bool fadesWait =
        both && (hold || fades_.holdBack(*graph_, *next, restarts(*next), sounding && !cutSinceRun_));
    if (fadesWait || (both && voicesLeave)) {
        // The module values move on to the new snapshot's at the next
        // control step: the graph keeps those it ran with.
        if (values_ != &waiting_) {
            // Copied only on entering the wait. A copy in a later sub-block would pick up module
            // values that have already moved on to the new snapshot.
            std::copy_n(in_.module.begin(), std::min(in_.module.size(), waiting_.size()), waiting_.begin());
            values_ = &waiting_;
        }
        // Waiting for the leaving voices alone, the instances `next` keeps
        // take its values at once, as if it had been taken.
        keptBy_ = fadesWait ? nullptr : next;
        return false;
    }
    // Must come before values_ changes: adopt() reads the old values for the instances that fade
    // out.
    adopt(next, heard, toGrid);
    values_ = &in_.module;
    keptBy_ = nullptr;
    return true;
}

uint64_t GraphRunner::inUseFrom() const noexcept
{
    const uint64_t own = graph_ != nullptr ? graphSequence_ : 0;
    const uint64_t fades = fades_.inUseFrom();
    // The smaller of the two numbers that are not 0: own 7 and fades 5 give 5, own 7 and fades 0
    // give 7, and no graph leaves the fades' number.
    return own == 0 || (fades != 0 && fades < own) ? fades : own;
}

void GraphRunner::adopt(const PatchSnapshot* snapshot, bool sounding, int toGrid) noexcept
{
    const PatchSnapshot* previous = graph_;
    graph_ = snapshot;
    graphSequence_ = snapshot != nullptr ? snapshot->sequence : 0;
    instanceSent_.fill(false);
    // Delay lines belong to edges by their order in the graph, so under a new graph a line could
    // hold another edge's sound. This makes each one start from zeros.
    edgeDelay_.fill(-1);
    // A slot that keeps its very instance also keeps the type it last ran with, which restarts()
    // compares later; the others count as not run.
    for (int s = 0; s < kNumFxSlots; ++s)
        if (snapshot == nullptr || previous == nullptr || snapshot->effects[size_t(s)] != previous->effects[size_t(s)])
            ranType_[size_t(s)] = kNotRun;
    for (int k = 0; k < kNumShapers; ++k)
        shapers_[size_t(k)].useMemory(snapshot != nullptr ? snapshot->shaperMemory[size_t(k)].get() : nullptr);
    for (int k = 0; k < kNumGlitches; ++k)
        glitches_[size_t(k)].useMemory(snapshot != nullptr ? snapshot->glitchMemory[size_t(k)].get() : nullptr);
    if (snapshot == nullptr) {
        fades_.clear();
        return;
    }
    // The values are still those the earlier instances last ran with.
    const uint64_t ghosts = fades_.adopt(previous, *snapshot, sounding, toGrid);
    // Each set bit is a slot whose earlier instance still plays in a fade. Its parameters are read
    // for the previous snapshot's kind, as the slot may now hold another one.
    for (int s = 0; s < kNumFxSlots; ++s)
        if ((ghosts >> s) & 1u)
            fades_.setGhostParams(s, slotParams(s, previous->effects[size_t(s)]->kind(), values()));
    computeLatencies();
    const graph::CompiledGraph& g = snapshot->graph;
    shaperNoteMask_ = 0;
    // Collects the shapers as bits, so steps for shapers 0 and 2 give 5. Bypassed steps count as
    // well.
    for (const auto* list : {&g.steps, &g.postSteps})
        for (const graph::Step& s : *list)
            if (s.kind == graph::NodeKind::Shaper && s.inst >= 0 && s.inst <= 3)
                shaperNoteMask_ |= uint8_t(1u << s.inst);
}

void GraphRunner::cut(bool inputSounds) noexcept
{
    if (graph_ != nullptr)
        for (const auto& effect : graph_->effects)
            if (effect) {
                effect->reset();
                if (inputSounds)
                    effect->startIntoSound();
            }
    // Rise position 0 begins at silence; -1 leaves the input at full level.
    inputRise_ = inputSounds ? 0 : -1;
    cutInputSounded_ = inputSounds;
    for (flow::Glitch& g : glitches_)
        g.reset();
    for (flow::Shaper& s : shapers_)
        s.reset();
    edgeDelay_.fill(-1);
    ranType_.fill(kNotRun);
    fades_.clear();
    // Stays set until the next run(). Until then follow() goes by whether the input sounded at the
    // cut, since what was heard before it has been silenced.
    cutSinceRun_ = true;
}

// Relies on the steps being ordered so that a bus is computed before it is read. A bus that no
// step fills, such as a source, keeps latency 0.
void GraphRunner::computeLatencies() noexcept
{
    latency_.fill(0);
    if (graph_ == nullptr)
        return;
    const PatchSnapshot& snap = *graph_;
    for (const graph::Step& step : snap.graph.steps) {
        if (step.bus < 0 || step.bus >= kBuses)
            continue;
        int l = 0;
        for (int32_t in : step.inputs)
            if (in >= 0 && in < kBuses)
                l = std::max(l, latency_[size_t(in)]);
        // An effect adds its own delay to that of its slowest input: inputs at 0 and 100 with a
        // 64-sample effect give 164. A bypassed effect adds nothing, as run() leaves its bus the
        // plain mix.
        if (step.kind == graph::NodeKind::Effect && !step.bypass && step.inst >= 0 && step.inst < kNumFxSlots
            && snap.effects[size_t(step.inst)])
            l += std::clamp(snap.effects[size_t(step.inst)]->latencySamples(), 0, kMaxLatency);
        // The cap keeps each difference between two buses within an edge line: a delay of 8191
        // reads the oldest of its 8192 samples, while 8192 would wrap round to the one just
        // written.
        latency_[size_t(step.bus)] = std::min(l, kMaxLatency);
    }
}

void GraphRunner::clearBuses() noexcept
{
    if (writtenFirst_ >= writtenEnd_)
        return;
    // The buses lie kGrid apart in one store: the written range in one pass a side.
    const size_t at = size_t(writtenFirst_) * kGrid;
    // Marks merge into one range, so marking buses 17 and 20 clears the four buses 17 to 20,
    // including those between.
    const size_t floats = size_t(writtenEnd_ - writtenFirst_) * kGrid;
    std::fill_n(busStoreL_.data() + at, floats, 0.0f);
    std::fill_n(busStoreR_.data() + at, floats, 0.0f);
    writtenFirst_ = kBuses;
    writtenEnd_ = 0;
}

// Needs a graph, as graph_ is read without a test, and n no larger than kGrid, the room of each
// bus and of the master buffers.
void GraphRunner::run(int n, const float* inLeft, const float* inRight) noexcept
{
    const graph::CompiledGraph& g = graph_->graph;
    if (inLeft != nullptr) {
        std::copy_n(inLeft, n, busL_[kInputBus]);
        std::copy_n(inRight != nullptr ? inRight : inLeft, n, busR_[kInputBus]);
        markWritten(kInputBus, kInputBus + 1);
        if (inputRise_ >= 0)
            riseInput(n);
    }

    // Numbers the edges through all steps and on into the master mix, so that each finds its own
    // delay line again in the next run.
    int edge = 0;
    sided_.fill(false);
    cutSinceRun_ = false;
    for (const graph::Step& step : g.steps) {
        if (step.bus < 0 || step.bus >= kBuses)
            continue;
        float* left = busL_[size_t(step.bus)];
        float* right = busR_[size_t(step.bus)];
        const bool effect = step.kind == graph::NodeKind::Effect && !step.bypass;
        const bool fading = effect && step.inst >= 0 && step.inst < kNumFxSlots && fades_.active(step.inst);
        const SlotFades::Sides sides = sidesOf(step.bus);
        mixInputs(step.inputs.data(), step.inputs.size(), left, right, n, edge, fading ? &sides : nullptr);
        // The deck runs even when bypassed: it keeps recording and playing.
        if (step.kind == graph::NodeKind::Deck)
            in_.deck.process(values().data(), left, right, left, right, n, in_.time);
        else if (step.bypass)
            continue; // the plain mix
        else if (effect)
            runEffect(step.inst, left, right, n, fading ? &sides : nullptr);
        else if (step.kind == graph::NodeKind::Glitch)
            runGlitch(step.inst, left, right, n);
        else if (step.kind == graph::NodeKind::Shaper)
            runShaper(step.inst, left, right, n);
        // Set only once the slot has run, so that later steps read this bus's four sides instead
        // of the single mix. Steps that do not fade leave it false, since their sides hold nothing
        // current.
        sided_[size_t(step.bus)] = fading;
    }

    mixInputs(g.masterInputs.data(), g.masterInputs.size(), masterL_.data(), masterR_.data(), n, edge);
    // Post steps: glitch modules and shapers on the master mix.
    for (const graph::Step& step : g.postSteps) {
        if (step.bypass)
            continue;
        if (step.kind == graph::NodeKind::Glitch)
            runGlitch(step.inst, masterL_.data(), masterR_.data(), n);
        else if (step.kind == graph::NodeKind::Shaper)
            runShaper(step.inst, masterL_.data(), masterR_.data(), n);
    }
    // Advanced once, after all steps, so the slots of one run share the same fade position.
    fades_.advance(n);
}

void GraphRunner::riseInput(int n) noexcept
{
    for (int i = 0; i < n && inputRise_ >= 0; ++i) {
        // With 96 frames the gain is 0 at the first, 0.5 at frame 48 and 95/96 at the last, after
        // which the position becomes -1. It carries over between calls, so the rise may span
        // several sub-blocks.
        const float g = float(inputRise_) / float(inputRiseFrames_);
        busL_[kInputBus][i] *= g;
        busR_[kInputBus][i] *= g;
        inputRise_ = inputRise_ + 1 < inputRiseFrames_ ? inputRise_ + 1 : -1;
    }
}

SlotFades::Sides GraphRunner::sidesOf(int bus) noexcept
{
    // Each bus owns four blocks in a row, so bus 2 starts at 8 * kGrid.
    float* at = sideStore_.data() + size_t(4 * bus) * kGrid;
    return {at, at + kGrid, at + 2 * kGrid, at + 3 * kGrid};
}

void GraphRunner::mixInputs(const int32_t* buses, size_t count, float* left, float* right, int n, int& edge,
                            const SlotFades::Sides* sides) noexcept
{
    bool started = false;
    int slowest = 0;
    for (size_t i = 0; i < count; ++i)
        if (buses[i] >= 0 && buses[i] < kBuses)
            slowest = std::max(slowest, latency_[size_t(buses[i])]);
    for (size_t i = 0; i < count; ++i) {
        const int b = buses[i];
        if (b < 0 || b >= kBuses)
            continue;
        const float* l = busL_[size_t(b)];
        const float* r = busR_[size_t(b)];
        // Holds the faster buses back to the slowest: latencies 0 and 64 give delays 64 and 0.
        // Past the last of the kEdges lines, or without their memory, an edge is mixed undelayed.
        const int d = slowest - latency_[size_t(b)];
        if (d > 0 && edge < kEdges && edges_.size() > 0) {
            delayEdge(edge, d, l, r, n);
            l = delayL_.data();
            r = delayR_.data();
        }
        // The sum starts at 0, as 0 + x (which is +0 for x = -0).
        const bool first = !started;
        started = true;
        for (int j = 0; j < n; ++j) {
            left[j] = (first ? 0.0f : left[j]) + l[j];
            right[j] = (first ? 0.0f : right[j]) + r[j];
        }
        if (sides != nullptr) {
            // The edge lines store only the combined left and right, so a delayed edge has no
            // separate sides to offer.
            const bool own = d <= 0 && sided_[size_t(b)];
            const SlotFades::Sides in = sidesOf(b);
            const float* from[4] = {own ? in.oldLeft : l, own ? in.oldRight : r, own ? in.newLeft : l,
                                    own ? in.newRight : r};
            float* to[4] = {sides->oldLeft, sides->oldRight, sides->newLeft, sides->newRight};
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < n; ++j)
                    to[k][j] = (first ? 0.0f : to[k][j]) + from[k][j];
        }
        // Counts undelayed edges too; otherwise an edge that gains or loses its delay would shift
        // all later ones onto other lines.
        ++edge;
    }
    // Without a valid input nothing above has written the buffers, which would still hold an
    // earlier block.
    if (!started) {
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        if (sides != nullptr)
            for (float* to : {sides->oldLeft, sides->oldRight, sides->newLeft, sides->newRight})
                std::fill_n(to, n, 0.0f);
    }
}

void GraphRunner::delayEdge(int edge, int delay, const float* left, const float* right, int n) noexcept
{
    float* lineL = edges_.data() + size_t(edge) * kEdgeLength;
    // The right lines follow all the left ones: edge 3 has its left line at 3 * 8192 and its right
    // at 67 * 8192.
    float* lineR = lineL + size_t(kEdges) * kEdgeLength;
    // A new delay starts from an empty line, so the first `delay` frames come out silent instead
    // of replaying sound at the wrong distance.
    if (edgeDelay_[size_t(edge)] != delay) {
        std::fill_n(lineL, kEdgeLength, 0.0f);
        std::fill_n(lineR, kEdgeLength, 0.0f);
        edgeDelay_[size_t(edge)] = delay;
        edgePos_[size_t(edge)] = 0;
    }
    int pos = edgePos_[size_t(edge)];
    for (int i = 0; i < n; ++i) {
        lineL[pos] = left[i];
        lineR[pos] = right[i];
        // With pos 10 and delay 64, -54 wraps to 8138. The result goes to buffers that all edges
        // share, so the caller must add it before delaying the next edge.
        const int read = (pos - delay) & kEdgeMask;
        delayL_[size_t(i)] = lineL[read];
        delayR_[size_t(i)] = lineR[read];
        pos = (pos + 1) & kEdgeMask;
    }
    edgePos_[size_t(edge)] = pos;
}

fx::Params GraphRunner::slotParams(int slot, fx::Kind kind, const std::vector<float>& from) const noexcept
{
    const auto value = [&from](int32_t index, float fallback) { return valueAt(from, index, fallback); };
    const FxSlotIndex& f = in_.ids.fx[size_t(slot)];
    fx::Params p;
    // The lower limit lies one above kNotRun, so no type can be mistaken for a slot that has not
    // run.
    p.type = truncClamp(value(f.type, 0.0f), -1000000, 1000000);
    p.menu1 = truncClamp(value(f.menu1, 0.0f), -1000000, 1000000);
    p.menu2 = truncClamp(value(f.menu2, 0.0f), -1000000, 1000000);
    p.pill1 = value(f.pill[0], 0.0f) > 0.5f;
    p.pill2 = value(f.pill[1], 0.0f) > 0.5f;
    p.pill3 = value(f.pill[2], 0.0f) > 0.5f;
    // Points into `from` at 12 values in a row, so the parameters must not outlive that list or a
    // resize of it.
    p.knobs = f.knob[0] >= 0 && size_t(f.knob[0]) + 12 <= from.size() ? from.data() + f.knob[0] : nullptr;
    p.on = value(f.on, 1.0f) >= 0.5f;
    // An override wins even below the floor. Without one, a menu value of 1 under a floor of 2
    // becomes 2.
    if (fx::graphRules(int(kind)).qualityMenu)
        p.menu2 = fxQualityOverride_ >= 0 ? fxQualityOverride_ : std::max(p.menu2, minFxQuality_);
    return p;
}

uint64_t GraphRunner::restarts(const PatchSnapshot& next) const noexcept
{
    uint64_t mask = 0;
    for (int s = 0; s < kNumFxSlots; ++s) {
        const fx::Effect* effect = graph_->effects[size_t(s)].get();
        const int32_t type = in_.ids.fx[size_t(s)].type;
        // Only an instance that both snapshots share and that has already run can be restarted by
        // a type change.
        if (effect == nullptr || effect != next.effects[size_t(s)].get() || ranType_[size_t(s)] == kNotRun || type < 0
            || size_t(type) >= next.values.size())
            continue;
        if (effect->typeChangeSteps(ranType_[size_t(s)], truncClamp(next.values[size_t(type)], -1000000, 1000000)))
            mask |= uint64_t(1) << s;
    }
    return mask;
}

void GraphRunner::runEffect(int slot, float* left, float* right, int n) noexcept
{
    runEffect(slot, left, right, n, nullptr);
}

void GraphRunner::runEffect(int slot, float* left, float* right, int n, const SlotFades::Sides* sides) noexcept
{
    const PatchSnapshot* snapshot = graph_;
    if (slot < 0 || slot >= kNumFxSlots || snapshot == nullptr || !snapshot->effects[size_t(slot)])
        return;
    // A Splitter band naming its own slot, or two Splitters naming each
    // other, must not recurse: a slot already running is left alone.
    if (fxRunning_[size_t(slot)] || n < 1 || left == nullptr || right == nullptr)
        return;
    const FxSlotIndex& f = in_.ids.fx[size_t(slot)];
    if (f.knob[0] < 0 || size_t(f.knob[0]) + 12 > values().size())
        return;

    fx::Effect& effect = *snapshot->effects[size_t(slot)];
    // An instance the awaited snapshot keeps plays with that snapshot's values.
    const bool kept = values_ == &waiting_ && keptBy_ != nullptr && keptBy_->effects[size_t(slot)].get() == &effect;
    const fx::Params p = slotParams(slot, effect.kind(), kept ? in_.module : values());

    // Nested Splitters each listing the next many times multiply their calls
    // per level: the calls nested under one rack-chain call are capped at
    // four bands of 48 entries per 32 frames, with one chunk to spare.
    if (fxDepth_ == 0) {
        fxNestedCalls_ = 0;
        // For n = 64 this allows 192 * (2 + 1) = 576 nested calls; a call beyond that returns with
        // its buffers untouched.
        fxNestedLimit_ = kNestedCallsPerChunk * ((n + 31) / 32 + 1);
    } else if (++fxNestedCalls_ > fxNestedLimit_) {
        return;
    }

    // Sent once for each adopted snapshot, just before the slot's first run under it.
    if (!instanceSent_[size_t(slot)]) {
        instanceSent_[size_t(slot)] = true;
        const fx::FxInstanceData* data = snapshot->patch ? &snapshot->patch->fx[size_t(slot)] : nullptr;
        effect.setInstanceData(data, &in_.host);
    }
    // No return may be added between here and the reset below, or the slot would stay marked as
    // running and be skipped from then on.
    fxRunning_[size_t(slot)] = true;
    ranType_[size_t(slot)] = p.type;
    ++fxDepth_;
    if (fades_.active(slot))
        fades_.run(slot, effect, p, left, right, n, in_.time, sides);
    else
        effect.process(p, left, right, n, in_.time);
    --fxDepth_;
    fxRunning_[size_t(slot)] = false;
    // A single NaN would otherwise spread through later mixes and stay in the edge lines.
    clean(left, n);
    clean(right, n);
}

} // namespace vtl
