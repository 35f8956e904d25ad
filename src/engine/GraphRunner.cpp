#include "core/Decibels.h"
#include "core/LaneMax.h"
#include "core/Numeric.h"
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "fx/FxRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtl {

namespace {

constexpr int kEdgeMask = SynthEngine::kEdgeLength - 1;
constexpr float kSnapGain = 3e-5f;
constexpr float kDenormal = 1e-20f;
constexpr float kMeterDecay = 0.995f;

// Not finite or below the denormal floor: 0. As magnitudes compared, so the
// loops around it vectorise.
inline float audible(float x) noexcept
{
    const float a = std::abs(x);
    return a >= kDenormal && a <= std::numeric_limits<float>::max() ? x : 0.0f;
}

// Samples that are not finite become 0 (a select the compiler vectorises).
void clean(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = std::abs(x[i]) <= std::numeric_limits<float>::max() ? x[i] : 0.0f;
}

} // namespace

void SynthEngine::runGraph(int n, const float* inLeft, const float* inRight, float* outLeft, float* outRight) noexcept
{
    const graph::CompiledGraph& g = snapshot_->graph;
    if (inLeft != nullptr) {
        std::copy_n(inLeft, n, busL_[kInputBus]);
        std::copy_n(inRight != nullptr ? inRight : inLeft, n, busR_[kInputBus]);
    }

    int edge = 0;
    for (const graph::Step& step : g.steps) {
        if (step.bus < 0 || step.bus >= kBuses)
            continue;
        float* left = busL_[size_t(step.bus)];
        float* right = busR_[size_t(step.bus)];
        std::fill_n(left, n, 0.0f);
        std::fill_n(right, n, 0.0f);
        mixInputs(step.inputs.data(), step.inputs.size(), left, right, n, edge);
        // The deck runs even when bypassed: it keeps recording and playing.
        if (step.kind == graph::NodeKind::Deck)
            recorders_.deck.process(module_.data(), left, right, left, right, n, subTime_);
        else if (step.bypass)
            continue; // the plain mix
        else if (step.kind == graph::NodeKind::Effect)
            runEffect(step.inst, left, right, n);
        else if (step.kind == graph::NodeKind::Glitch)
            runGlitch(step.inst, left, right, n);
        else if (step.kind == graph::NodeKind::Shaper)
            runShaper(step.inst, left, right, n);
    }

    masterL_.fill(0.0f);
    masterR_.fill(0.0f);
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

    masterStage(n, inLeft, inRight, outLeft, outRight);
}

void SynthEngine::mixInputs(const int32_t* buses, size_t count, float* left, float* right, int n, int& edge) noexcept
{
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
        const int d = slowest - latency_[size_t(b)];
        if (d > 0 && edge < kEdges) {
            delayEdge(edge, d, l, r, n);
            l = delayL_.data();
            r = delayR_.data();
        }
        for (int j = 0; j < n; ++j) {
            left[j] += l[j];
            right[j] += r[j];
        }
        ++edge;
    }
}

void SynthEngine::delayEdge(int edge, int delay, const float* left, const float* right, int n) noexcept
{
    float* lineL = edgeL_.data() + size_t(edge) * kEdgeLength;
    float* lineR = edgeR_.data() + size_t(edge) * kEdgeLength;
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
        const int read = (pos - delay) & kEdgeMask;
        delayL_[size_t(i)] = lineL[read];
        delayR_[size_t(i)] = lineR[read];
        pos = (pos + 1) & kEdgeMask;
    }
    edgePos_[size_t(edge)] = pos;
}

void SynthEngine::processInstance(int slot, float* left, float* right, int count) noexcept
{
    runEffect(slot, left, right, count);
}

void SynthEngine::runEffect(int slot, float* left, float* right, int n) noexcept
{
    if (slot < 0 || slot >= kFxSlots || snapshot_ == nullptr || !snapshot_->effects[size_t(slot)])
        return;
    // A Splitter band naming its own slot, or two Splitters naming each
    // other, must not recurse: a slot already running is left alone.
    if (fxRunning_[size_t(slot)] || n < 1 || left == nullptr || right == nullptr)
        return;
    const FxSlotIndex& f = ids_.fx[size_t(slot)];
    if (f.knob[0] < 0 || size_t(f.knob[0]) + 12 > module_.size())
        return;

    fx::Effect& effect = *snapshot_->effects[size_t(slot)];
    fx::Params p;
    p.type = truncClamp(moduleValue(f.type, 0.0f), -1000000, 1000000);
    p.menu1 = truncClamp(moduleValue(f.menu1, 0.0f), -1000000, 1000000);
    p.menu2 = truncClamp(moduleValue(f.menu2, 0.0f), -1000000, 1000000);
    p.pill1 = moduleValue(f.pill[0], 0.0f) > 0.5f;
    p.pill2 = moduleValue(f.pill[1], 0.0f) > 0.5f;
    p.pill3 = moduleValue(f.pill[2], 0.0f) > 0.5f;
    p.knobs = module_.data() + f.knob[0];
    p.on = moduleValue(f.on, 1.0f) >= 0.5f;
    if (fx::graphRules(int(effect.kind())).qualityMenu)
        p.menu2 = fxQualityOverride_ >= 0 ? fxQualityOverride_ : std::max(p.menu2, minFxQuality_);

    // Nested Splitters each listing the next many times multiply their calls
    // per level: the calls nested under one rack-chain call are capped at
    // four bands of 48 entries per 32 frames, with one chunk to spare.
    if (fxDepth_ == 0) {
        fxNestedCalls_ = 0;
        fxNestedLimit_ = kNestedCallsPerChunk * ((n + 31) / 32 + 1);
    } else if (++fxNestedCalls_ > fxNestedLimit_) {
        return;
    }

    if (!instanceSent_[size_t(slot)]) {
        instanceSent_[size_t(slot)] = true;
        const fx::FxInstanceData* data = snapshot_->patch ? &snapshot_->patch->fx[size_t(slot)] : nullptr;
        effect.setInstanceData(data, this);
    }
    fxRunning_[size_t(slot)] = true;
    ++fxDepth_;
    effect.process(p, left, right, n, subTime_);
    --fxDepth_;
    fxRunning_[size_t(slot)] = false;
    clean(left, n);
    clean(right, n);
}

void SynthEngine::glidingMaster(int n, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                bool snap, float* peak, float& mixPeak) noexcept
{
    for (int i = 0; i < n; ++i) {
        // Once a step no longer moves the float, the glide is over: land on
        // the target, or the output would stay a few ulps off it for good.
        const float next = gainTarget_ + (gain_ - gainTarget_) * gainCoef_;
        gain_ = next == gain_ ? gainTarget_ : next;
        if (snap && gain_ < kSnapGain)
            gain_ = gainTarget_ = 0.0f;
        float g = gain_;
        if (fadeCounter_ >= 0) {
            g = gain_ * float(fadeCounter_) / float(fadeLength_);
            if (fadeCounter_ > 0)
                --fadeCounter_;
        }
        mixPeak = std::max(mixPeak, std::max(std::abs(masterL_[size_t(i)]), std::abs(masterR_[size_t(i)])));
        outLeft[i] = audible(g * masterL_[size_t(i)]);
        outRight[i] = audible(g * masterR_[size_t(i)]);
        peak[0] = std::max(peak[0], std::abs(outLeft[i]));
        peak[1] = std::max(peak[1], std::abs(outRight[i]));
        if (inLeft != nullptr) {
            peak[2] = std::max(peak[2], std::abs(inLeft[i]));
            peak[3] = std::max(peak[3], std::abs(inRight != nullptr ? inRight[i] : inLeft[i]));
        }
    }
}

void SynthEngine::steadyMaster(int n, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               float* peak, float& mixPeak) noexcept
{
    const float g = gain_;
    const float* ml = masterL_.data();
    const float* mr = masterR_.data();
    for (int i = 0; i < n; ++i) {
        outLeft[i] = audible(g * ml[i]);
        outRight[i] = audible(g * mr[i]);
    }
    mixPeak = laneMax(n, mixPeak, [&](int i) { return std::max(std::abs(ml[i]), std::abs(mr[i])); });
    peak[0] = laneMax(n, peak[0], [&](int i) { return std::abs(outLeft[i]); });
    peak[1] = laneMax(n, peak[1], [&](int i) { return std::abs(outRight[i]); });
    if (inLeft != nullptr) {
        const float* right = inRight != nullptr ? inRight : inLeft;
        peak[2] = laneMax(n, peak[2], [&](int i) { return std::abs(inLeft[i]); });
        peak[3] = laneMax(n, peak[3], [&](int i) { return std::abs(right[i]); });
    }
}

void SynthEngine::masterStage(int n, const float* inLeft, const float* inRight, float* outLeft,
                              float* outRight) noexcept
{
    float target = 1.0f;
    bool snap = false;
    if (ids_.masterGain >= 0) {
        const float db = finiteOr(value(ids_.masterGain, 0.0f), 0.0f);
        if (db <= -69.9f) {
            target = 0.0f;
            snap = true;
        } else {
            target = dbToGainPow(db);
        }
    }
    // Nothing reached the gain in the last block: a jump is not heard. The
    // test is on the mix before the gain, so a gain at or near silence still
    // glides back up over a sounding mix.
    if (gainJump_ || lastMixPeak_ < 1e-5f)
        gain_ = target;
    gainTarget_ = target;
    gainJump_ = false;

    float peak[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mixPeak = 0.0f;
    if (gain_ == gainTarget_ && fadeCounter_ < 0) {
        // A settled gain and no fade: the same sums as below in plain loops
        // the compiler vectorises.
        steadyMaster(n, inLeft, inRight, outLeft, outRight, peak, mixPeak);
    } else {
        glidingMaster(n, inLeft, inRight, outLeft, outRight, snap, peak, mixPeak);
    }
    lastMixPeak_ = std::isfinite(mixPeak) ? mixPeak : 0.0f;

    if (fadeCounter_ == 0) {
        cutEverything();
        fadeCounter_ = -1;
    }

    work_.recorderChunks += uint32_t(recorders_.capture.push(outLeft, outRight, n));
    spectrum_.push(outLeft, outRight, n);

    std::atomic<float>* meters[4] = {&live_->outPeakL, &live_->outPeakR, &live_->inPeakL, &live_->inPeakR};
    for (int k = 0; k < 4; ++k) {
        const float p = std::isfinite(peak[k]) ? peak[k] : 0.0f;
        meters_[size_t(k)] = std::max(p, meters_[size_t(k)] * kMeterDecay);
        put(*meters[k], meters_[size_t(k)]);
    }
}

} // namespace vtl
