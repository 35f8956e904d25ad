#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace vtl::ui::cards {

// How near the pointer must come to a curve point to take it, in pixels.
inline constexpr float kPointReach = 9.0f;

// Index of the point whose pixel position (`positionOf(i)`) lies nearest to `at`
// and closer than `reach`; -1 when none does. Ties keep the lower index.
template <typename PositionOf>
int nearestPoint(std::size_t count, PositionOf&& positionOf, juce::Point<float> at, float reach)
{
    int best = -1;
    float nearest = reach;
    for (std::size_t i = 0; i < count; ++i) {
        const float d = positionOf(i).getDistanceFrom(at);
        if (d < nearest) {
            nearest = d;
            best = int(i);
        }
    }
    return best;
}

} // namespace vtl::ui::cards
