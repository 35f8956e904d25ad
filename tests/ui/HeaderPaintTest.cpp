/*
 * Renders header widgets into images and compares pixels with the theme's colours, covering the
 * meter's value and caption, a disabled glyph and a lit tab. Each test sizes a widget and sets its
 * state before rendering, because the image shows only that moment.
 */
#include "ui/HeaderWidgets.h"
#include "ui/PaintProbe.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::plugin {
namespace {

using test::densest;
using test::render;

TEST(HeaderPaint, MeterTextTurnsStrongAtEighty)
{
    const auto& t = ui::theme();
    CpuMeter meter;
    meter.setSize(56, 40);
    // 79 and 80 sit on either side of the colour switch, and 999 is far beyond it.
    const struct {
        int value;
        juce::Colour colour;
    } cases[] = {{79, t.ink}, {80, t.accentStrong}, {999, t.accentStrong}};
    for (const auto& c : cases) {
        meter.setValue(c.value);
        const auto top = densest(render(meter), {0, 0, 56, 22});
        EXPECT_EQ(top.getARGB(), c.colour.getARGB()) << c.value;
    }
    // "CPU" below in ink at alpha 0x8c.
    const auto label = densest(render(meter), {0, 22, 56, 18});
    EXPECT_EQ(label.getAlpha(), 0x8c);
    // Near rather than equal: premultiplied pixels lose colour precision when alpha is low.
    test::expectRgbNear(label, t.ink);
}

TEST(HeaderPaint, DisabledGlyphIsDimInk)
{
    const auto& t = ui::theme();
    HeaderButton undo("Undo", 5);
    undo.setSize(36, 36);
    undo.setEnabled(false);
    const auto dim = densest(render(undo), undo.getLocalBounds());
    EXPECT_EQ(dim.getAlpha(), 0x4c);
    test::expectRgbNear(dim, t.ink);
    undo.setEnabled(true);
    EXPECT_EQ(densest(render(undo), undo.getLocalBounds()).getARGB(), t.ink.getARGB());
}

TEST(HeaderPaint, LitTabHasAnAccentOutlineOnItsWash)
{
    const auto& t = ui::theme();
    HeaderButton tab("SYN", 0, "SYN");
    tab.setSize(82, 36);
    tab.setLit(true);
    auto image = render(tab);
    // Column 1 at half height lies on the outline's left side, while (8, 8) is inside it and shows
    // the fill.
    EXPECT_EQ(image.getPixelAt(1, 18).getARGB(), t.accent.getARGB());
    EXPECT_EQ(image.getPixelAt(8, 8).getARGB(), t.accentWash.getARGB());
    tab.setLit(false);
    image = render(tab);
    // Unlit and not hovered: a thin ink outline at alpha 0x40, no wash.
    EXPECT_LE(image.getPixelAt(1, 18).getAlpha(), 0x40);
    EXPECT_GT(image.getPixelAt(1, 18).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(8, 8).getAlpha(), 0);
}

} // namespace
} // namespace vtl::plugin
