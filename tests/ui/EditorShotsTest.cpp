// The editor's picture set in ui-shots/editor/, with colours checked at
// points computed from the canvas layout and the strip's text measured.
#include "ui/EditorFixture.h"
#include "ui/Theme.h"

#include "engine/SynthEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::test {
namespace {

using plugin::VantileEditor;

int distance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// Whether some pixel of the area is within `tolerance` of `colour`.
bool contains(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2)
{
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance(image.getPixelAt(x, y), colour) <= tolerance)
                return true;
    return false;
}

// The pixel of the area farthest from `background` (the core of a glyph).
juce::Colour farthestFrom(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    juce::Colour best = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); distance(c, background) > distance(best, background))
                best = c;
    return best;
}

// The area of a control in the editor's pixels.
juce::Rectangle<int> areaOf(VantileEditor& editor, juce::Component& c)
{
    return editor.getLocalArea(&c, c.getLocalBounds());
}

class EditorShots : public EditorFixture {
protected:
    static juce::Image picture(VantileEditor& editor)
    {
        return editor.createComponentSnapshot(editor.getLocalBounds());
    }

    static void save(VantileEditor& editor, const juce::String& name)
    {
        EXPECT_TRUE(saveShot(editor, "editor", name).existsAsFile()) << name;
    }

    // The right end of the strip's text in the picture, in editor pixels
    // (the resize grip at its right end left out); -1 without text.
    static int stripTextRight(VantileEditor& editor, const juce::Image& image)
    {
        const auto strip = areaOf(editor, editor.strip()).getIntersection(image.getBounds());
        const auto shade = ui::theme().shade;
        const int grip = int(std::ceil(30.0f * editor.scale()));
        for (int x = strip.getRight() - grip; x-- > strip.getX();)
            for (int y = strip.getY() + 2; y < strip.getBottom(); ++y)
                if (distance(image.getPixelAt(x, y), shade) > 24)
                    return x + 1;
        return -1;
    }

    // Where the strip's text should end: 24 canvas units in, plus its width.
    static float expectedTextRight(VantileEditor& editor)
    {
        return (24.0f + ui::uiFont(15.0f, false).getStringWidthFloat(editor.strip().text())) * editor.scale();
    }
};

TEST_F(EditorShots, BothBuildsAtThreeSizes)
{
    const struct {
        int askedWidth, width, height;
    } sizes[] = {{1120, 1120, 918}, {2800, 2800, 2296}, {500, 700, 574}};
    for (const bool effect : {false, true}) {
        auto& editor = open(effect);
        for (const auto& s : sizes) {
            const auto name =
                juce::String(effect ? "effect-" : "instrument-") + juce::String(s.width) + "x" + juce::String(s.height);
            SCOPED_TRACE(name);
            editor.setBoundsConstrained({0, 0, s.askedWidth, s.askedWidth * 1148 / 1400});
            ASSERT_EQ(editor.getWidth(), s.width);
            ASSERT_EQ(editor.getHeight(), s.height);
            const auto image = picture(editor);
            save(editor, name);
            // The page background at canvas (50, 500), away from the watermark.
            const float k = editor.scale();
            EXPECT_EQ(image.getPixelAt(int(50 * k), int(500 * k)).getARGB(), 0xFF1C1B33u);
        }
        close(editor);
    }
}

// At twice the canvas size every stroke has pixels of its own colour: the
// header's colours are checked in the window as composed.
TEST_F(EditorShots, HeaderColoursInTheComposedWindow)
{
    const auto& t = ui::theme();
    settings().cpuMeter = true;
    auto& editor = open(false);
    editor.setBoundsConstrained({0, 0, 2800, 2296});
    ASSERT_FLOAT_EQ(editor.scale(), 2.0f);

    // The lit SYN tab: its 2-unit accent outline at mid height of its left edge.
    auto image = picture(editor);
    const auto tab = areaOf(editor, editor.button("SYN"));
    EXPECT_TRUE(contains(image, {tab.getX(), tab.getCentreY(), 8, 1}, t.accent));
    const auto sampler = areaOf(editor, editor.button("SAMPLER"));
    EXPECT_FALSE(contains(image, {sampler.getX(), sampler.getCentreY(), 8, 1}, t.accent));

    // Undo, disabled, draws ink at alpha 0x4c over the header; enabled, ink.
    ASSERT_FALSE(editor.button("Undo").isEnabled());
    const auto undo = areaOf(editor, editor.button("Undo"));
    EXPECT_LE(distance(farthestFrom(image, undo, t.base), t.base.overlaidWith(t.ink.withAlpha(juce::uint8(0x4c)))), 3);
    editor.processor().model().setValue(index("master_gain"), 0.3f, true, "");
    image = picture(editor);
    EXPECT_LE(distance(farthestFrom(image, undo, t.base), t.ink), 2);

    // The load meter's number: ink up to 79 %, accentStrong from 80 %.
    const struct {
        float load;
        bool strong;
    } loads[] = {{0.79f, false}, {0.80f, true}};
    for (const auto& l : loads) {
        editor.processor().engine().live().cpuAverage.store(l.load);
        editor.tick();
        image = picture(editor);
        auto meter = areaOf(editor, editor.cpuMeter());
        const auto number = meter.removeFromTop(meter.getHeight() / 2);
        EXPECT_EQ(contains(image, number, t.accentStrong), l.strong) << l.load;
        EXPECT_EQ(contains(image, number, t.ink), !l.strong) << l.load;
    }
}

TEST_F(EditorShots, PresetsOverlayAndTheStrip)
{
    auto& editor = open(false);
    editor.showOverlay(plugin::kOverlayPresets);
    save(editor, "presets");
    editor.showOverlay(plugin::kOverlayNone);

    // A note, then the capture line after 9.5 s of a quiet tone: the strip's
    // text ends where the font's measure of the line says.
    editor.strip().showNote("Saved Bright Pad", 600.0);
    ASSERT_EQ(editor.strip().text(), "Saved Bright Pad");
    auto image = picture(editor);
    save(editor, "strip-note");
    const int noteRight = stripTextRight(editor, image);
    EXPECT_NEAR(noteRight, expectedTextRight(editor), 3.0);

    editor.strip().showNote({}, 0.0);
    auto& capture = editor.processor().engine().capture();
    constexpr int rate = 48000, block = 480;
    capture.prepare(rate, 60.0);
    std::vector<float> tone(block);
    for (int done = 0; done < rate * 19 / 2; done += block) {
        for (int i = 0; i < block; ++i)
            tone[size_t(i)] = 0.1f * float(std::sin(2.0 * std::numbers::pi * 440.0 * (done + i) / rate));
        capture.push(tone.data(), tone.data(), block);
        capture.service();
    }
    ASSERT_EQ(editor.strip().text(), "Capture  0:09  drag into your DAW");
    image = picture(editor);
    save(editor, "strip-capture");
    const int captureRight = stripTextRight(editor, image);
    EXPECT_NEAR(captureRight, expectedTextRight(editor), 3.0);
    EXPECT_GT(captureRight, noteRight + 40);
}

} // namespace
} // namespace vtl::test
