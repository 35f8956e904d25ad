/*
 * Draws glyphs into small transparent images and judges them by their alpha, since any pixel that
 * is not clear must come from the drawing. The tests cover where the ink may lie, what unknown ids
 * do, which glyphs look the same, how thickness acts and which way each shape points. They share a
 * helper that renders one glyph in red, and pass its image on to helpers that total the alpha or
 * compare two pictures.
 */
#include "ui/Pixels.h"
#include "ui/UiHarness.h"
#include "ui/kit/Glyphs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtl::test {
namespace {

using ui::kit::Glyph;

const juce::Colour kRed(0xFFFF0000);

// Turns a plain number into a glyph so that tests can loop over ids and also pass ones outside the
// valid range.
Glyph glyphAt(int id)
{
    return static_cast<Glyph>(id);
}

// A glyph drawn into `area` of a transparent image of size w × h.
juce::Image renderGlyph(Glyph glyph, juce::Rectangle<float> area, int w, int h, float thickness = 1.8f)
{
    // The last argument clears the image, so every pixel starts at alpha 0 and what is left
    // afterwards is ink.
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    ui::kit::drawGlyph(g, glyph, area, kRed, thickness);
    return image;
}

// The sum of all alpha values: how much ink a picture holds.
double inkAmount(const juce::Image& image)
{
    // Partly covered edge pixels add their share, so a stroke that widens by less than a whole
    // pixel still raises the sum.
    double sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt(x, y).getAlpha();
    return sum;
}

// An exact comparison with no tolerance. The loops run over the size of a, so both images should
// have the same size.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(KitGlyphs, EveryGlyphStaysInTheCentredSquareOfTheShorterSide)
{
    // The image is larger than the area, so drawing outside the area shows.
    const struct {
        const char* label;
        juce::Rectangle<float> area;
        juce::Rectangle<int> square;
    } cases[] = {
        {"wide 40 x 20", {10, 20, 40, 20}, {20, 20, 20, 20}},
        {"tall 20 x 40", {20, 10, 20, 40}, {20, 20, 20, 20}},
        {"square 60", {0, 0, 60, 60}, {0, 0, 60, 60}},
    };
    // Starts at 1 because id 0 draws nothing and would fail the check for an empty box. In the
    // wide case the shorter side is 20, so the square begins at x = 10 + (40 - 20) / 2 = 20.
    for (const auto& c : cases)
        for (int id = 1; id < ui::kit::kGlyphCount; ++id) {
            SCOPED_TRACE(juce::String(c.label) + ", glyph " + juce::String(id));
            // A threshold of 0 counts even the faintest edge pixel, so a glyph may not bleed out
            // of its square by a fraction of a pixel.
            const auto box = inkBounds(renderGlyph(glyphAt(id), c.area, 60, 60), 0);
            ASSERT_FALSE(box.isEmpty());
            EXPECT_TRUE(c.square.contains(box)) << box.toString() << " outside " << c.square.toString();
            // The smallest icon, Dot, spans 0.3 of the square.
            EXPECT_GE(std::max(box.getWidth(), box.getHeight()), 0.28 * c.square.getWidth()) << box.toString();
        }
}

TEST(KitGlyphs, NothingForUnknownIdsButTheColourStaysSet)
{
    // Id 1 is the valid one among these: the colour must stay set after a real drawing as well as
    // after an ignored id.
    for (const int id : {0, 30, -1, 1000, 1}) {
        SCOPED_TRACE(id);
        juce::Image image(juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g(image);
            // White is set first, so a red fill afterwards can only come from the colour that
            // drawGlyph set.
            g.setColour(juce::Colours::white);
            ui::kit::drawGlyph(g, glyphAt(id), {0, 0, 40, 20}, kRed, 1.8f);
            // Tests against kGlyphCount and not a fixed list, so an id that becomes valid when
            // glyphs are added is no longer expected to be blank.
            if (id <= 0 || id >= ui::kit::kGlyphCount) {
                EXPECT_EQ(inkBounds(image, 0), juce::Rectangle<int>());
            }
            g.fillRect(0, 0, 2, 2); // in whatever colour drawGlyph left set
        }
        // The glyph's square covers x from 10 to 29 in this 40 x 20 area, so the corner pixel
        // holds the fill alone and no part of the glyph.
        EXPECT_EQ(image.getPixelAt(0, 0), kRed);
    }
}

TEST(KitGlyphs, AliasesDrawTheSamePicture)
{
    const struct {
        Glyph a, b;
        // Proves that the comparison can fail at all: without it, a drawing that ignored the id
        // would pass.
        Glyph different; // a glyph that must not look the same
    } pairs[] = {
        {Glyph::Import, Glyph::Download, Glyph::Export},
        {Glyph::Collapsed, Glyph::ChevronRight, Glyph::ChevronLeft},
    };
    const juce::Rectangle<float> area(0, 0, 40, 20);
    for (const auto& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.a));
        const auto a = renderGlyph(p.a, area, 40, 20);
        // Two blank images would also be equal, so the picture must hold some ink first.
        EXPECT_FALSE(inkBounds(a, 0).isEmpty());
        EXPECT_TRUE(samePixels(a, renderGlyph(p.b, area, 40, 20)));
        EXPECT_FALSE(samePixels(a, renderGlyph(p.different, area, 40, 20)));
    }
}

TEST(KitGlyphs, ThicknessWidensStrokesAndBarsButNotFilledShapes)
{
    const juce::Rectangle<float> area(0, 0, 48, 48);
    const struct {
        Glyph glyph;
        bool grows;
    } cases[] = {
        {Glyph::Menu, true},  {Glyph::Close, true},      {Glyph::Record, false}, {Glyph::Dot, false},
        {Glyph::Play, false}, {Glyph::Pause, false},     {Glyph::Stop, false},   {Glyph::HeartFilled, false},
        {Glyph::Dice, true},  {Glyph::Headphones, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.glyph));
        const auto thin = renderGlyph(c.glyph, area, 48, 48, 1.0f);
        const auto thick = renderGlyph(c.glyph, area, 48, 48, 4.0f);
        // The factor of 1.15 asks for clearly more ink, beyond what edge blending could add.
        // Shapes that ignore the thickness must match pixel for pixel.
        if (c.grows)
            EXPECT_GT(inkAmount(thick), 1.15 * inkAmount(thin));
        else
            EXPECT_TRUE(samePixels(thin, thick));
    }

    // Menu bars are exactly as high as the thickness, 0.32 r apart.
    const auto menu = renderGlyph(Glyph::Menu, {0, 0, 100, 100}, 100, 100, 4.0f);
    // In a square of 100, r is 50 and the bars lie 16 apart, centred on y = 34, 50 and 66. With 2
    // on each side of a centre, the ink runs from 32 up to 68, a height of 36.
    const auto box = inkBounds(menu, 0);
    EXPECT_EQ(box, juce::Rectangle<int>(25, 34 - 2, 50, 32 + 4));
    // The middle bar fills rows 48 to 51 completely, so rows 47 and 52 must be clear, with no
    // blended edge.
    EXPECT_EQ(menu.getPixelAt(50, 50 - 3).getAlpha(), 0);
    EXPECT_EQ(menu.getPixelAt(50, 50 - 2).getAlpha(), 0xFF);
    EXPECT_EQ(menu.getPixelAt(50, 50 + 1).getAlpha(), 0xFF);
    EXPECT_EQ(menu.getPixelAt(50, 50 + 2).getAlpha(), 0);
}

// Probes chosen points of each glyph for ink or for its absence. Pairs of points catch a flipped
// or wrongly sized shape: ChevronLeft has ink at x = -0.26 and none at 0.26. Dot spans 0.3 of the
// square, which is a radius of 0.3 in these units, so 0.25 is inside and 0.4 outside.
TEST(KitGlyphs, ShapesFaceTheWayTheirNamesSay)
{
    // Points in units of half the square's side from its centre, y down: ink
    // expected there (around the point) or none nearby.
    const struct {
        Glyph glyph;
        float x, y;
        bool ink;
    } probes[] = {
        {Glyph::Close, 0.4f, 0.4f, true},         {Glyph::Close, 0.0f, 0.4f, false},
        {Glyph::Search, 0.62f, 0.62f, true},      {Glyph::Search, -0.62f, 0.62f, false},
        {Glyph::Heart, 0.0f, 0.0f, false},        {Glyph::HeartFilled, 0.0f, 0.0f, true},
        {Glyph::HeartFilled, 0.0f, 0.66f, true},  {Glyph::HeartFilled, 0.0f, -0.6f, false},
        {Glyph::Dice, 0.354f, -0.354f, true},     {Glyph::Dice, 0.354f, 0.0f, false},
        {Glyph::Dice, 0.0f, 0.0f, true},          {Glyph::Dice, 0.68f, 0.0f, true},
        {Glyph::Folder, -0.45f, -0.52f, true},    {Glyph::Folder, 0.45f, -0.52f, false},
        {Glyph::Download, 0.0f, 0.22f, true},     {Glyph::Download, -0.32f, -0.32f, false},
        {Glyph::Export, -0.32f, -0.3f, true},     {Glyph::Export, -0.32f, -0.1f, false},
        {Glyph::Headphones, 0.0f, -0.6f, true},   {Glyph::Headphones, 0.0f, 0.84f, false},
        {Glyph::Headphones, -0.7f, 0.5f, true},   {Glyph::Lock, 0.0f, -0.8f, true},
        {Glyph::Lock, 0.325f, -0.25f, true},      {Glyph::Unlock, 0.605f, -0.25f, false},
        {Glyph::Unlock, 0.28f, -0.8f, true},      {Glyph::Plus, 0.0f, 0.4f, true},
        {Glyph::Minus, 0.0f, 0.4f, false},        {Glyph::ChevronLeft, -0.26f, 0.0f, true},
        {Glyph::ChevronLeft, 0.26f, 0.0f, false}, {Glyph::ChevronRight, 0.26f, 0.0f, true},
        {Glyph::ChevronDown, 0.0f, 0.26f, true},  {Glyph::ChevronDown, 0.0f, -0.26f, false},
        {Glyph::Record, 0.0f, 0.45f, true},       {Glyph::Record, 0.42f, 0.42f, false},
        {Glyph::Play, 0.45f, 0.0f, true},         {Glyph::Play, -0.45f, 0.0f, false},
        {Glyph::Pause, -0.28f, 0.0f, true},       {Glyph::Pause, 0.0f, 0.0f, false},
        {Glyph::Stop, 0.42f, 0.42f, true},        {Glyph::Restore, -0.62f, -0.5f, true},
        {Glyph::Restore, 0.05f, -0.34f, true},    {Glyph::Restore, 0.05f, 0.54f, false},
        {Glyph::Trash, 0.0f, -0.65f, true},       {Glyph::Trash, 0.0f, 0.65f, true},
        {Glyph::Dot, 0.0f, 0.25f, true},          {Glyph::Dot, 0.0f, 0.4f, false},
        {Glyph::Menu, 0.0f, -0.32f, true},        {Glyph::Menu, 0.0f, -0.16f, false},
        {Glyph::Refresh, -0.55f, 0.0f, true},     {Glyph::Refresh, 0.0f, 0.0f, false},
        {Glyph::Wave, -0.467f, -0.45f, true},     {Glyph::Wave, -0.467f, 0.45f, false},
        {Glyph::Wave, 0.467f, -0.45f, true},      {Glyph::Speaker, 0.5f, 0.0f, true},
        {Glyph::Speaker, -0.6f, 0.0f, true},      {Glyph::Speaker, -0.45f, 0.0f, false},
    };
    constexpr int kSide = 100;
    for (const auto& p : probes) {
        SCOPED_TRACE(juce::String(static_cast<int>(p.glyph)) + " at " + juce::String(p.x) + ", " + juce::String(p.y));
        // With a side of 100, one unit is 50 pixels. A thickness of 2 keeps strokes thin, so
        // points between them stay clear.
        const auto image = renderGlyph(p.glyph, {0, 0, kSide, kSide}, kSide, kSide, 2.0f);
        // Maps a unit coordinate to the pixel that contains it: 0.354 gives 67.7 and so column 67,
        // while -0.354 gives 32.3 and so column 32.
        const int px = static_cast<int>(std::floor(50.0f + p.x * 50.0f));
        const int py = static_cast<int>(std::floor(50.0f + p.y * 50.0f));
        int most = 0;
        // Takes the strongest of the nine pixels around the point. Expected ink may therefore be
        // one pixel off, while a clear point needs all nine to be empty. The probes stay far
        // enough from the border for this block to lie inside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                most = std::max(most, static_cast<int>(image.getPixelAt(px + dx, py + dy).getAlpha()));
        if (p.ink)
            EXPECT_GT(most, 0x80);
        else
            EXPECT_EQ(most, 0);
    }
}

} // namespace
} // namespace vtl::test
