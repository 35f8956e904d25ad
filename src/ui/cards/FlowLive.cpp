/*
 * Copies state that the engine publishes in atomics into plain structs for the cards to draw. Each
 * struct starts with its idle values, which stay when there is no processor. Fields are loaded one
 * at a time, so a result may mix two engine updates; use it for display, not for decisions that
 * need a consistent set.
 */
#include "ui/cards/FlowLive.h"

#include "core/Numeric.h"
#include "engine/LiveState.h"
#include "engine/SynthEngine.h"
#include "plugin/VantileProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vtl::ui::cards {
namespace {

const LiveState* liveOf(const UiContext& context)
{
    return context.processor != nullptr ? &context.processor->engine().live() : nullptr;
}

size_t slotOf(int instance)
{
    return size_t(std::clamp(instance, 0, LiveState::kModules - 1));
}

// A published float as a whole number; `fallback` when it is not finite or
// lies beyond one million.
int wholeOr(const std::atomic<float>& a, int fallback)
{
    // Loaded once, so the test and the conversion see the same value. The limit also keeps the
    // conversion within the range of int.
    const float v = peek(a);
    return std::isfinite(v) && std::abs(v) <= 1.0e6f ? whole(v) : fallback;
}

} // namespace

ArpLive arpLive(const UiContext& context, int instance)
{
    ArpLive a;
    if (const auto* live = liveOf(context)) {
        a.step = peek(live->arpStep[slotOf(instance)]);
        a.slot = peek(live->arpSlot[slotOf(instance)]);
    }
    return a;
}

GlitchLive glitchLive(const UiContext& context, int instance)
{
    GlitchLive g;
    if (const auto* live = liveOf(context)) {
        const auto& s = live->glitchState;
        const size_t k = slotOf(instance);
        // Effect and slice fall back to -1 because 0 is a real index; the counts fall back to 0.
        g.fx = wholeOr(s[0][k], -1);
        g.slice = wholeOr(s[1][k], -1);
        g.slices = wholeOr(s[2][k], 0);
        g.slot = wholeOr(s[3][k], 0);
        g.fires = wholeOr(s[4][k], 0);
    }
    return g;
}

RobinLive robinLive(const UiContext& context)
{
    RobinLive r;
    if (const auto* live = liveOf(context)) {
        // Published as the bit patterns of signed 32-bit values.
        const auto at = [live](size_t i) {
            // Keeps the bits and changes only the type, so 0xFFFFFFFF reads as -1.
            return int(std::bit_cast<int32_t>(live->robinState[i].load(std::memory_order_acquire)));
        };
        r.station = at(0);
        r.next = at(1);
        r.notes = at(2);
        r.inCycle = at(3);
    }
    return r;
}

float outputPeak(const UiContext& context)
{
    const auto* live = liveOf(context);
    if (live == nullptr)
        return 0.0f;
    const float p = std::max(peek(live->outPeakL), peek(live->outPeakR));
    // Keeps NaN and infinity out of the level that callers draw.
    return std::isfinite(p) ? p : 0.0f;
}

} // namespace vtl::ui::cards
