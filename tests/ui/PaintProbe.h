#pragma once

#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vtl::test {

// The most opaque pixel inside an area (the core of a stroke, a glyph or a letter).
inline juce::Colour densest(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); c.getAlpha() > best.getAlpha())
                best = c;
    return best;
}

// How far a colour lies from another, summed over the three channels.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
        + std::abs(a.getBlue() - b.getBlue());
}

// The pixel inside an area that differs most from an opaque `background`.
inline juce::Colour farthest(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); colourDistance(c, background) > colourDistance(best, background))
                best = c;
    return best;
}

// The first and last columns inside an area holding a pixel that `inked`
// accepts; last < first when there is none.
template <typename Inked>
std::pair<int, int> inkColumns(const juce::Image& image, juce::Rectangle<int> area, Inked&& inked)
{
    int first = area.getRight(), last = area.getX() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (inked(image.getPixelAt(x, y)))
                first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

// Accepts pixels more opaque than `alpha`, for widgets on a transparent image.
inline auto opaqueAbove(int alpha)
{
    return [alpha](juce::Colour c) { return c.getAlpha() > alpha; };
}

// Accepts pixels at least `distance` away from an opaque background.
inline auto awayFrom(juce::Colour background, int distance)
{
    return [background, distance](juce::Colour c) { return colourDistance(c, background) >= distance; };
}

// Colours read back from partly covered pixels carry rounding of a few steps.
inline void expectRgbNear(juce::Colour actual, juce::Colour expected)
{
    EXPECT_NEAR(actual.getRed(), expected.getRed(), 3);
    EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 3);
    EXPECT_NEAR(actual.getBlue(), expected.getBlue(), 3);
}

// A `base` backdrop for pictures of transparent widgets.
class Backdrop : public juce::Component {
public:
    void paint(juce::Graphics& g) override { g.fillAll(ui::theme().base); }
};

} // namespace vtl::test
