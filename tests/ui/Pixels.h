#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace vtl::test {

// A component painted with its children onto a transparent image of its size.
inline juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, std::max(c.getWidth(), 1), std::max(c.getHeight(), 1), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

// The bounding box of the pixels more opaque than `alpha`, empty for none.
inline juce::Rectangle<int> inkBounds(const juce::Image& image, int alpha = 0x40)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > alpha) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Colours within `tolerance` per channel, alpha included.
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

} // namespace vtl::test
