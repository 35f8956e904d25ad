/*
 * Covers the kit button's mouse gestures and painting, and the kit heading's drawing. The gesture
 * tests show a window, let a driver send presses, moves and releases, and count the callbacks that
 * result. The paint tests need no window: they set the button's public state, paint it onto a
 * transparent image and measure the pixels. Small helpers find runs of inked columns, pick the
 * most opaque pixel and compare colours with a tolerance, so the checks depend on position and
 * colour rather than on stored pictures.
 */
#include "ui/Menus.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"
#include "ui/Tips.h"
#include "ui/UiHarness.h"
#include "ui/kit/Button.h"
#include "ui/kit/Heading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vtl::test {
namespace {

using ui::kit::Glyph;

// A kit button that remembers whether a press set `pressed`.
class ProbeButton : public ui::kit::Button {
public:
    using Button::Button;
    // The base handler runs first, so the copy holds its result. The copy is needed because
    // `pressed` is false again once the whole gesture has ended, which is when the test can look.
    void mouseDown(const juce::MouseEvent& e) override
    {
        Button::mouseDown(e);
        pressedOnDown = pressed;
    }
    bool pressedOnDown = false;
};

// A window holding a panel that holds the button under test.
class KitButtonGestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setSize(300, 120);
        host.addAndMakeVisible(panel);
        panel.setBounds(20, 20, 200, 80);
        ASSERT_TRUE(UiDriver::show(host));
    }

    // Replaces the previous button, so each case starts with default state and no callbacks.
    // Destroying the old one also takes it out of the panel, and any reference from an earlier
    // call is then invalid.
    ProbeButton& fresh()
    {
        button = std::make_unique<ProbeButton>(Glyph::Play, "Play", "Starts");
        panel.addAndMakeVisible(*button);
        button->setBounds(10, 10, 100, 40);
        return *button;
    }

    // Members are destroyed in reverse order: driver, button, panel, host. Each child therefore
    // goes before the component that holds it; keep this order when adding members.
    juce::Component host, panel;
    std::unique_ptr<ProbeButton> button;
    UiDriver ui;
};

TEST_F(KitButtonGestures, PressDragAndReleaseDecideTheClick)
{
    using P = juce::Point<float>;
    // The centre of the 100 x 40 button, so that sideways moves of up to 30 px in the table still
    // end inside it.
    const P c(50.0f, 20.0f);
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    constexpr int left = juce::ModifierKeys::leftButtonModifier;
    constexpr int right = juce::ModifierKeys::rightButtonModifier;
    // Travel decides the outcome: 2 px is still a click, 5 and 6 px give neither click nor drag,
    // and 7 px starts a drag. The diagonal step (5, 5) measures about 7.07 px, so distance counts
    // and not the larger axis. In the edge cases the button ends at x = 100, which puts 98.5
    // inside and 101.5 outside.
    const struct {
        const char* label;
        bool withDrag, withPopup, panelDisabled;
        std::vector<P> path; // press at the first point, release at the last
        int holdMs;
        juce::ModifierKeys mods;
        int mouseButton;
        bool pressed; // a press sets `pressed`
        int clicks, drags, popups;
    } cases[] = {
        {"plain click", false, false, false, {c}, 20, {}, left, true, 1, 0, 0},
        {"a 2 px wobble still clicks", true, false, false, {c, c + P(2, 0)}, 20, {}, left, true, 1, 0, 0},
        {"5 px is reported as a drag", true, false, false, {c, c + P(5, 0)}, 20, {}, left, true, 0, 0, 0},
        {"6 px is below the drag threshold", true, false, false, {c, c + P(6, 0)}, 20, {}, left, true, 0, 0, 0},
        {"7 px starts a drag", true, false, false, {c, c + P(7, 0)}, 20, {}, left, true, 0, 1, 0},
        {"7 px on a diagonal starts a drag", true, false, false, {c, c + P(5, 5)}, 20, {}, left, true, 0, 1, 0},
        {"one drag per press",
         true,
         false,
         false,
         {c, c + P(9, 0), c + P(20, 0), c + P(30, 2)},
         40,
         {},
         left,
         true,
         0,
         1,
         0},
        {"no drag without onDrag", false, false, false, {c, c + P(20, 0)}, 20, {}, left, true, 0, 0, 0},
        {"a long hold is reported as a drag", false, false, false, {c}, 400, {}, left, true, 0, 0, 0},
        {"right click", false, false, false, {c}, 20, {}, right, false, 0, 0, 0},
        {"right click with onPopup", true, true, false, {c}, 20, {}, right, false, 0, 0, 1},
        {"ctrl click", false, false, false, {c}, 20, ctrl, left, false, 0, 0, 0},
        {"ctrl click with onPopup", false, true, false, {c}, 20, ctrl, left, false, 0, 0, 1},
        {"disabled parent", false, false, true, {c}, 20, {}, left, true, 0, 0, 0},
        {"release 1.5 px inside the edge",
         false,
         false,
         false,
         {P(96.5f, 20), P(98.5f, 20)},
         20,
         {},
         left,
         true,
         1,
         0,
         0},
        {"release 1.5 px outside the edge",
         false,
         false,
         false,
         {P(98.5f, 20), P(101.5f, 20)},
         20,
         {},
         left,
         true,
         0,
         0,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        auto& b = fresh();
        int clicks = 0, drags = 0, popups = 0;
        // Both start at the value the checks below reject, so they pass only if onDrag has filled
        // them in.
        bool pressedInDrag = true, draggingInDrag = false;
        b.onClick = [&] { ++clicks; };
        if (k.withDrag)
            b.onDrag = [&](const juce::MouseEvent&) {
                ++drags;
                pressedInDrag = b.pressed;
                draggingInDrag = b.dragging;
            };
        if (k.withPopup)
            b.onPopup = [&](const juce::MouseEvent& e) {
                ++popups;
                EXPECT_TRUE(ui::isPopupClick(e.mods));
            };
        // Set on every pass, so the one disabled case does not leak into the next. Only the panel
        // is disabled: a component counts as disabled when its parent is, so the press still sets
        // `pressed` but no click follows.
        panel.setEnabled(!k.panelDisabled);

        ui.gesture(b, k.path, k.holdMs, k.mods, k.mouseButton);

        EXPECT_EQ(b.pressedOnDown, k.pressed);
        EXPECT_EQ(clicks, k.clicks);
        EXPECT_EQ(drags, k.drags);
        EXPECT_EQ(popups, k.popups);
        // Holds for every row, whether the gesture ended as a click, a drag, a popup or nothing.
        EXPECT_FALSE(b.pressed);
        if (drags > 0) {
            // The press is already over when onDrag runs: `pressed` has been cleared and
            // `dragging` set before the callback.
            EXPECT_FALSE(pressedInDrag);
            EXPECT_TRUE(draggingInDrag);
        }
    }
    panel.setEnabled(true);
}

TEST_F(KitButtonGestures, DoubleClickKeepsBothClicksAndHoverFollowsThePointer)
{
    auto& b = fresh();
    int clicks = 0, doubles = 0;
    b.onClick = [&] { ++clicks; };
    b.onDoubleClick = [&] { ++doubles; };
    ui.doubleClick(b, {50, 20});
    // The double click comes on top of the two single clicks and does not replace either, so a
    // handler for onClick runs twice here.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(doubles, 1);

    // The panel covers x 20 to 220 and y 20 to 100 of the host, so this point is off both panel
    // and button. The double click left the pointer on the button, and it has to leave before
    // entering can be tested.
    ui.move(host, {280, 110});
    EXPECT_FALSE(b.hovered);
    ui.move(b, {30, 20});
    EXPECT_TRUE(b.hovered);
    ui.move(host, {280, 110});
    EXPECT_FALSE(b.hovered);
}

TEST(KitButton, TipAndCursorComeFromTheConstructor)
{
    ui::kit::Button withTip(Glyph::Heart, "", "Favourite");
    EXPECT_EQ(withTip.getProperties()[ui::kTipId].toString(), "Favourite");
    EXPECT_EQ(withTip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    const ui::kit::Button noTip(Glyph::Heart, "Love", "");
    EXPECT_FALSE(noTip.getProperties().contains(ui::kTipId));
}

// What a painted component looks like on a transparent ground.
juce::Image paintAlone(juce::Component& c)
{
    // The image is cleared and takes the component's size, so the caller must set a size first.
    // With nothing behind it, a pixel's alpha is exactly what the component painted.
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    // The second argument leaves out the component's own alpha level, so only painted alpha is
    // measured.
    c.paintEntireComponent(g, true);
    return image;
}

// Inked columns of an image, as runs [start, end) left to right.
std::vector<juce::Range<int>> inkRuns(const juce::Image& image, int minAlpha)
{
    std::vector<juce::Range<int>> runs;
    int start = -1;
    // Runs one column past the image. That column never counts as inked, so it closes a run
    // touching the right edge: with ink in columns 3 and 4 of a 5 px image, x = 5 adds [3, 5).
    for (int x = 0; x <= image.getWidth(); ++x) {
        bool inked = false;
        for (int y = 0; x < image.getWidth() && y < image.getHeight() && !inked; ++y)
            inked = image.getPixelAt(x, y).getAlpha() >= minAlpha;
        if (inked && start < 0)
            start = x;
        if (!inked && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    return runs;
}

// The most opaque pixel in a column range.
juce::Colour strongest(const juce::Image& image, juce::Range<int> columns)
{
    // An empty range or one without ink returns this transparent black, and among equally opaque
    // pixels the first one found wins.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

// The tolerance covers premultiplied storage. At alpha 0x2E, which is 46, one stored step equals
// 255 / 46, about 5.5 colour levels, so rounding by half a step shifts a channel by nearly 3.
void expectColour(juce::Colour got, juce::Colour rgb, int alpha)
{
    EXPECT_NEAR(got.getAlpha(), alpha, 1);
    EXPECT_NEAR(got.getRed(), rgb.getRed(), 3);
    EXPECT_NEAR(got.getGreen(), rgb.getGreen(), 3);
    EXPECT_NEAR(got.getBlue(), rgb.getBlue(), 3);
}

TEST(KitButton, GlyphAndLabelColoursFollowStateAndTint)
{
    const auto& t = ui::theme();
    const juce::Colour red(0xFFFF0000);
    // The tint colours only the glyph; the label stays ink, or accentStrong when on. Without a
    // tint, given as {}, the glyph takes the label's colour and alpha. Disabling fades a tinted
    // glyph to 0x66 but the label to 0x59, and `dimmed` fades the label alone.
    const struct {
        const char* label;
        juce::Colour tint;
        bool disabled, parentDisabled, dimmed, on;
        juce::Colour glyphRgb;
        int glyphAlpha;
        juce::Colour labelRgb;
        int labelAlpha;
    } cases[] = {
        {"enabled", red, false, false, false, false, red, 0xFF, t.ink, 0xFF},
        {"disabled", red, true, false, false, false, red, 0x66, t.ink, 0x59},
        {"parent disabled", red, false, true, false, false, red, 0x66, t.ink, 0x59},
        {"dimmed keeps the tint", red, false, false, true, false, red, 0xFF, t.ink, 0x59},
        {"on", red, false, false, false, true, red, 0xFF, t.accentStrong, 0xFF},
        {"on without tint", {}, false, false, false, true, t.accentStrong, 0xFF, t.accentStrong, 0xFF},
        {"disabled without tint", {}, true, false, false, false, t.ink, 0x59, t.ink, 0x59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The parent is neither sized nor painted. It is here so that disabling it reaches the
        // button.
        juce::Component parent;
        ui::kit::Button b(Glyph::Stop, "HIM", "");
        parent.addAndMakeVisible(b);
        b.setBounds(0, 0, 200, 50);
        b.fontSize = 30.0f;
        b.tint = c.tint;
        b.dimmed = c.dimmed;
        b.on = c.on;
        b.setEnabled(!c.disabled);
        parent.setEnabled(!c.parentDisabled);

        const auto image = paintAlone(b);
        const auto runs = inkRuns(image, 1);
        // At least one run for the glyph and one for the letters; otherwise runs[1] below would
        // not exist.
        ASSERT_GE(runs.size(), 2u);
        // The glyph first, then the label after the gap.
        expectColour(strongest(image, runs.front()), c.glyphRgb, c.glyphAlpha);
        expectColour(strongest(image, {runs[1].getStart(), runs.back().getEnd()}), c.labelRgb, c.labelAlpha);
    }
}

TEST(KitButton, FrameFillFollowsPressHoverAndOn)
{
    const auto wash = ui::theme().accentWash;
    // When framed, a press outranks on: 0xFF and not 0xCC. Hover alone gives 0x59 and is ignored
    // when disabled. Without a frame, hover paints no fill and a press gives 0x99.
    const struct {
        const char* label;
        bool framed, on, pressed, hovered, disabled;
        int alpha; // of accentWash inside the frame, 0 for none
    } cases[] = {
        {"framed idle", true, false, false, false, false, 0},
        {"framed hovered", true, false, false, true, false, 0x59},
        {"framed hovered but disabled", true, false, false, true, true, 0},
        {"framed pressed", true, false, true, false, false, 0xFF},
        {"framed on", true, true, false, false, false, 0xCC},
        {"framed on and pressed", true, true, true, false, false, 0xFF},
        {"plain hovered", false, false, false, true, false, 0},
        {"plain pressed", false, false, true, false, false, 0x99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // No glyph and no text, so nothing but the frame's own fill can reach the sampled pixel.
        ui::kit::Button b(Glyph::None, "", "");
        b.setSize(120, 40);
        b.framed = c.framed;
        b.on = c.on;
        b.pressed = c.pressed;
        b.hovered = c.hovered;
        b.setEnabled(!c.disabled);
        const auto image = paintAlone(b);
        // Inside the frame, clear of its outline and corners.
        const auto inside = image.getPixelAt(60, 6);
        if (c.alpha == 0)
            EXPECT_EQ(inside.getAlpha(), 0);
        else
            expectColour(inside, wash, c.alpha);
    }
}

TEST(KitButton, GlyphSizeAndCentring)
{
    // A 200 x 100 button: w = 198, h = 98, content centred on (100, 50). The Stop
    // glyph fills 0.45 of its square.
    const struct {
        const char* label;
        juce::String text;
        bool framed;
        float glyphSize;
        float side; // of the glyph square
    } cases[] = {
        {"plain", "", false, 0.0f, 98 * 0.7f},
        {"framed", "", true, 0.0f, 98 * 0.42f},
        {"fixed size", "", true, 30.0f, 30.0f},
        {"with a label", "Go", false, 0.0f, 15 * 1.1f},
        {"with a label, fixed size", "Go", false, 24.0f, 24.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui::kit::Button b(Glyph::Stop, c.text, "");
        b.setSize(200, 100);
        b.framed = c.framed;
        b.glyphSize = c.glyphSize;
        // Pure red marks the glyph, since the label ignores the tint; the two can then be told
        // apart by colour.
        b.tint = juce::Colour(0xFFFF0000);
        const auto image = paintAlone(b);
        // The glyph: the red pixels; the label: the rest.
        juce::Image glyphOnly(juce::Image::ARGB, 200, 100, true), labelOnly(juce::Image::ARGB, 200, 100, true);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                // getPixelAt undoes the premultiplication, so soft glyph edges still read as red.
                // Empty pixels land in labelOnly, where they are transparent and change nothing.
                const auto p = image.getPixelAt(x, y);
                (p.getRed() > 0xF0 && p.getGreen() < 0x10 ? glyphOnly : labelOnly).setPixelAt(x, y, p);
            }
        const auto glyph = inkBounds(glyphOnly, 0x7f).toFloat();
        // For the plain button the side is 98 * 0.7 = 68.6, so the ink should be about 30.9 px
        // wide; with a label it is 16.5 and 7.4. The bounds are whole pixels, hence a tolerance of
        // about one.
        EXPECT_NEAR(glyph.getWidth(), 0.45f * c.side, 1.01f);
        EXPECT_NEAR(glyph.getHeight(), 0.45f * c.side, 1.01f);
        EXPECT_NEAR(glyph.getCentreY(), 50.0f, 1.01f);
        if (c.text.isEmpty()) {
            EXPECT_NEAR(glyph.getCentreX(), 100.0f, 1.01f);
            continue;
        }
        // Square, 8 px gap, label: the group is centred across the button.
        const float squareLeft = glyph.getCentreX() - c.side / 2.0f;
        // squareLeft is worked back from the glyph's centre because the ink does not reach the
        // square's edges. It leaves 0.275 of the side free on each side, or 6.6 px for a side of
        // 24.
        const auto label = inkBounds(labelOnly, 0x7f).toFloat();
        // The gap itself is 8 px. The range allows for rounding to whole pixels and for the blank
        // margin before the first letter.
        EXPECT_GE(label.getX() - (squareLeft + c.side), 7.0f);
        EXPECT_LE(label.getX() - (squareLeft + c.side), 11.0f);
        EXPECT_NEAR((squareLeft + label.getRight()) / 2.0f, 100.0f, 2.5f);
    }
}

TEST(KitButton, TextOnlyLabelSqueezesToEightyFivePercentAtMost)
{
    // A label whose first letter stands apart, so its width shows the scale.
    const juce::String text = "M  M  M  M  M  M";
    const float fontSize = 30.0f;
    // The unsqueezed width, from which every `room` below is derived.
    const float natural = ui::uiFont(fontSize, false).getStringWidthFloat(text);
    // Paints the text with `room` pixels for it and returns the width of the first M, which
    // shrinks in proportion to the horizontal scale. The double spaces keep the letters in
    // separate runs. `lines` receives 1 or 2.
    auto letterWidth = [&](float room, int* lines) {
        ui::kit::Button b(Glyph::None, text, "");
        b.fontSize = fontSize;
        b.setSize(static_cast<int>(std::round(room)) + 10, 60); // 5 + 5 px around the text
        const auto image = paintAlone(b);
        const auto runs = inkRuns(image, 0x80);
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one. The empty case is handled at the return.
        EXPECT_FALSE(runs.empty());
        // Rows with ink: one line of capitals is shorter than the font size.
        int top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0x80) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        *lines = bottom - top + 1 <= fontSize ? 1 : 2;
        return runs.empty() ? 0.0f : static_cast<float>(runs.front().getLength());
    };
    int lines = 0;
    // With 40 px to spare nothing is squeezed, so this is the reference for scale 1.
    const float full = letterWidth(natural + 40.0f, &lines);
    EXPECT_EQ(lines, 1);
    // Down to 0.86 the scale follows the room. At 0.7 and 0.4 it stops at 0.85, and the text must
    // still not move to a second line.
    const struct {
        float room; // of the natural width
        float scale;
    } cases[] = {{1.0f, 1.0f}, {0.92f, 0.92f}, {0.86f, 0.86f}, {0.7f, 0.85f}, {0.4f, 0.85f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        // The extra pixel keeps rounding of the button's width from taking away room and causing a
        // squeeze where none is expected.
        EXPECT_NEAR(letterWidth(natural * c.room + 1.0f, &lines), full * c.scale, 1.5f);
        EXPECT_EQ(lines, 1);
    }
}

TEST(KitHeading, CapitalsOnTheBottomLeftAndAHairlineFivePixelsBelow)
{
    const auto& t = ui::theme();
    const juce::Rectangle<float> area(10, 10, 200, 20);
    auto draw = [&](const juce::String& text, juce::Rectangle<float> a) {
        juce::Image image(juce::Image::ARGB, 240, 60, true);
        juce::Graphics g(image);
        ui::kit::heading(g, a, text, 14.0f);
        return image;
    };
    // Both spellings must give identical pixels, which shows that heading() makes the capitals
    // itself.
    const auto mixed = draw("Filter envelope", area);
    const auto upper = draw("FILTER ENVELOPE", area);
    // One flag for all 14,400 pixels, so a mismatch reports a single failure.
    bool same = true;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x)
            same = same && mixed.getPixelAt(x, y) == upper.getPixelAt(x, y);
    EXPECT_TRUE(same);

    // The hairline: row 35 from x 10 to 209, nothing around it.
    for (int x = 10; x < 210; ++x)
        expectColour(mixed.getPixelAt(x, 35), t.inkAlt, 0x2E);
    EXPECT_EQ(mixed.getPixelAt(9, 35).getAlpha(), 0);
    EXPECT_EQ(mixed.getPixelAt(210, 35).getAlpha(), 0);
    // The area ends at y = 30, so rows 30 to 34 are the gap. Checking 34 and 36 also proves that
    // the line is one sharp row and not spread over two.
    for (int y : {30, 31, 32, 33, 34, 36})
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(mixed.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;

    // The text: in ink at 0x8C, from the area's left edge, its capitals
    // ending near the area's bottom.
    int left = 240, bottom = -1, most = 0;
    // Stops at row 30 so that the hairline is not taken for text.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 240; ++x)
            if (const auto a = mixed.getPixelAt(x, y).getAlpha(); a > 0) {
                left = std::min(left, x);
                bottom = std::max(bottom, y);
                most = std::max(most, static_cast<int>(a));
            }
    // The slack allows for the blank margin before the letter F.
    EXPECT_NEAR(left, 10, 2);
    EXPECT_GE(bottom, 24);
    EXPECT_EQ(most, 0x8C);

    // Too long for the area: shortened, never past its right edge.
    const auto narrow = draw("Filter envelope", {10, 10, 60, 20});
    // The right edge is at 10 + 60 = 70, and scanning from 71 leaves one column for a soft edge.
    // The hairline is again outside these rows.
    for (int y = 0; y < 30; ++y)
        for (int x = 71; x < 240; ++x)
            ASSERT_EQ(narrow.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

} // namespace
} // namespace vtl::test
