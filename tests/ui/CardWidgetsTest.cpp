/*
 * Sends mouse input to single card widgets and checks the callbacks, model values, tips and pixels
 * that result. A widget is placed first, because the click points are worked out from its size
 * with the same widths and gaps the widget is expected to use. Callbacks append to local lists or
 * counters, so a click that must do nothing shows up as an unchanged record. For widgets bound to
 * a parameter, the result is read back from the model or from the text they show.
 */
#include "ui/cards/widgets/BigNumber.h"
#include "ui/cards/widgets/ChipButton.h"
#include "ui/cards/widgets/LaneTiles.h"
#include "ui/cards/widgets/MiniSlider.h"
#include "ui/cards/widgets/MonitorValue.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/cards/widgets/TabBar.h"

#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtl::test {
namespace {

using CardWidgetsTest = CardFixture;

// Goes in as the last argument of ui.click, after the keyboard modifiers, to click with the right
// button.
constexpr int kRight = juce::ModifierKeys::rightButtonModifier;

TEST_F(CardWidgetsTest, TabBarActsOnPressOfAnotherTabOnly)
{
    ui::cards::TabBar tabs({"Steps", "Groove", "Keys"});
    place(tabs, {100, 300, 700, 40});
    std::vector<int> changes;
    tabs.onChange = [&](int i) { changes.push_back(i); };
    // Three tabs of 140 px make a block of 420, centred in 700, so it starts at x 140 and ends at
    // 560.
    const float left = (700.0f - 3 * 140.0f) / 2.0f;

    press(tabs, {left + 140.0f * 2 + 5.0f, 20.0f}); // acts before the release
    EXPECT_EQ(tabs.current, 2);
    EXPECT_EQ(changes, std::vector<int>{2});
    release(tabs, {left + 140.0f * 2 + 5.0f, 20.0f});
    ui.click(tabs, {left + 140.0f * 2 + 100.0f, 20.0f}); // the current tab
    ui.click(tabs, {left - 5.0f, 20.0f});                // left of the block
    ui.click(tabs, {left + 420.0f + 1.0f, 20.0f});       // right of it
    // A click on the current tab or beside the block reports nothing, so the press on tab 2 is
    // still the only entry.
    EXPECT_EQ(changes, std::vector<int>{2});
    ui.click(tabs, {left + 1.0f, 20.0f});
    EXPECT_EQ(changes, (std::vector<int>{2, 0}));

    // The underline sits under the current tab only.
    const auto image = render(tabs);
    const auto& t = ui::theme();
    // Tab 0 is current after the last click. The samples are taken at the middle of tabs 0 and 1,
    // 7 px above the bottom; where the bar draws nothing the image stays transparent.
    EXPECT_TRUE(near(image.getPixelAt(int(left) + 70, 40 - 7), t.accent, 8));
    EXPECT_EQ(image.getPixelAt(int(left) + 140 + 70, 40 - 7).getAlpha(), 0);

    // With no tabs there is nothing to pick or draw. The callback writes to the same list, so a
    // size still at 2 proves the click was ignored.
    ui::cards::TabBar none({});
    place(none, {100, 350, 700, 40});
    none.onChange = [&](int i) { changes.push_back(i); };
    ui.click(none, {350.0f, 20.0f});
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_TRUE(inkBounds(render(none), 0).isEmpty());
}

TEST_F(CardWidgetsTest, LaneTilesActOnPressAndDotsOnlyToggle)
{
    ui::cards::LaneTiles tiles(3); // always eight lanes
    place(tiles, {100, 300, 800, 100});
    std::vector<juce::String> log;
    tiles.onClick = [&](int i) { log.push_back("click " + juce::String(i)); };
    tiles.onToggle = [&](int i) { log.push_back("toggle " + juce::String(i)); };
    tiles.onMenu = [&](int i, juce::Component& c) {
        // Records whether the callback got the strip itself as its component.
        log.push_back("menu " + juce::String(i) + (&c == &tiles ? " tiles" : ""));
    };
    // Eight tiles with seven gaps of 9 px fill the width: (800 - 63) / 8 = 92.125, so tiles repeat
    // every 101.125 px.
    const float tw = (800.0f - 9.0f * 7.0f) / 8.0f;
    const auto tile = [&](int i) { return juce::Point<float>((tw + 9.0f) * float(i) + tw / 2.0f, 30.0f); };
    const auto dot = [&](int i) { return juce::Point<float>(tw / 2.0f + (tw + 9.0f) * float(i), 66.0f + 17.0f); };

    press(tiles, tile(7));
    EXPECT_EQ(log, std::vector<juce::String>{"click 7"}); // on press
    release(tiles, tile(7));
    ui.click(tiles, dot(3));
    ui.click(tiles, dot(3), {}, kRight); // a dot toggles whatever the button
    ui.click(tiles, tile(1), {}, kRight);
    // x is 198.25 here, between tile 1's right edge at 193.25 and tile 2's left edge at 202.25.
    ui.click(tiles, {(tw + 9.0f) * 2.0f - 4.0f, 30.0f}); // the gap between tiles
    ui.click(tiles, {dot(5).x + 14.0f, dot(5).y});       // beside a dot
    EXPECT_EQ(log, (std::vector<juce::String>{"click 7", "toggle 3", "toggle 3", "menu 1 tiles"}));
    EXPECT_EQ(tiles.tileAt(tile(0)), 0);
    // Both points are 13 px from the dot's centre at y 83. The upper one hits and the lower one
    // misses, which fits a half-open range of 70 <= y < 96.
    EXPECT_EQ(tiles.dotAt({dot(0).x, 66.0f + 4.0f}), 0);
    EXPECT_EQ(tiles.dotAt({dot(0).x, 66.0f + 30.0f}), -1);

    ui.move(tiles, dot(2));
    EXPECT_EQ(tiles.tipText(), "Turns this lane on or off without showing it");
    // The callback gets the lane counted from 0, so lane 4 reads "Lane 5".
    tiles.tip = [](int i) { return "Lane " + juce::String(i + 1); };
    ui.move(tiles, tile(4));
    EXPECT_EQ(tiles.hover, 4);
    EXPECT_EQ(tiles.tipText(), "Lane 5");
}

// The width of the text drawn in lane 0's tile, inside its outline.
int labelWidth(ui::cards::LaneTiles& tiles)
{
    const auto image = render(tiles);
    // The 4 px inset leaves the outline out. Rounding outwards to whole pixels gives back less
    // than 1 px on a side.
    const auto inner = tiles.tileRect(0).reduced(4.0f).getSmallestIntegerContainer();
    return inkBounds(image.getClippedImage(inner)).getWidth();
}

TEST_F(CardWidgetsTest, LaneLabelsOfSixCharactersTakeTheSmallerFont)
{
    ui::cards::LaneTiles tiles(8);
    place(tiles, {100, 300, 800, 100});
    // Six letters in one font draw 6/5 as wide as five; in 13 against 14.5
    // only 6/5 * 13/14.5 (1.076) as wide.
    tiles.label = [](int) { return juce::String("HHHHH"); };
    const int five = labelWidth(tiles);
    tiles.label = [](int) { return juce::String("HHHHHH"); };
    const int six = labelWidth(tiles);
    // Stops the test when hardly any text was drawn, which would make the ratio below meaningless
    // or divide by zero.
    ASSERT_GT(five, 20);
    // The tolerance accepts about 1.036 to 1.116, so a label drawn in the same font as the shorter
    // one, at about 1.2, fails.
    EXPECT_NEAR(float(six) / float(five), 1.2f * 13.0f / 14.5f, 0.04f) << five << " " << six;
}

TEST_F(CardWidgetsTest, ChipButtonPassesItselfOnPress)
{
    ui::cards::ChipButton chip;
    place(chip, {100, 300, 160, 30});
    chip.text = [] { return juce::String("Sine"); };
    chip.caret = true;
    chip.tip = "Shapes";
    juce::Component* got = nullptr;
    chip.onClick = [&](juce::Component& c) { got = &c; };
    press(chip, {80.0f, 15.0f});
    // The callback has already run before the release, with the chip itself as its argument.
    EXPECT_EQ(got, &chip);
    release(chip, {80.0f, 15.0f});
    EXPECT_EQ(chip.tipText(), "Shapes");

    // The text's width is rounded up and 18 px are added for the caret's part. Font and kerning
    // must equal the chip's own, or every blockLeft check below shifts.
    const float block =
        std::ceil(ui::uiFont(15.0f, false).withExtraKerningFactor(0.06f).getStringWidthFloat("Sine")) + 18.0f;
    EXPECT_FLOAT_EQ(chip.blockLeft(), 80.0f - block / 2.0f);
    chip.justification = juce::Justification::centredLeft;
    // Left and right alignment both keep 6 px between the block and the chip's edge.
    EXPECT_FLOAT_EQ(chip.blockLeft(), 6.0f);
    chip.justification = juce::Justification::centredRight;
    EXPECT_FLOAT_EQ(chip.blockLeft(), 160.0f - block - 6.0f);
    // The caret (6 px wide, centred in its 10 px box) ends the block.
    const auto ink = inkBounds(render(chip));
    EXPECT_NEAR(float(ink.getRight()), 160.0f - 6.0f - 4.0f, 1.0f);
}

TEST_F(CardWidgetsTest, StepperClicksStopAtMaxValueButDragsReachTheRange)
{
    const int engine = index("oscA_engine"); // a choice of eight: 0..7
    ui::cards::Stepper stepper(context(), engine);
    // Limits clicks only; the parameter itself still runs up to 7.
    stepper.maxValue = 3;
    place(stepper, {100, 300, 150, 60});
    // The right end steps up, the left end steps down, and a click between them changes nothing.
    const juce::Point<float> up{140.0f, 45.0f}, down{10.0f, 45.0f}, middle{75.0f, 45.0f};

    std::vector<float> seen;
    for (int k = 0; k < 5; ++k) {
        ui.click(stepper, up);
        seen.push_back(model().value(engine));
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 3, 3}));
    ui.click(stepper, middle);
    EXPECT_EQ(model().value(engine), 3.0f);
    ui.click(stepper, down);
    EXPECT_EQ(model().value(engine), 2.0f);
    // Two clicks bring the value from 2 to 0, and the other two must leave it there.
    for (int k = 0; k < 4; ++k)
        ui.click(stepper, down);
    EXPECT_EQ(model().value(engine), 0.0f);

    // A drag of 400 px upwards ends at the parameter's top, 7, well past the click limit of 3.
    ui.gesture(stepper, {middle, middle.translated(0, -200), middle.translated(0, -400)}, 40);
    EXPECT_EQ(model().value(engine), 7.0f);
    // The up click therefore lowers the value here, from 7 to 3.
    ui.click(stepper, up); // a click clamps into the clickable range
    EXPECT_EQ(model().value(engine), 3.0f);

    // A negative maxValue lifts the click limit, so the range's own top stops the second click: 6,
    // 7, 7.
    stepper.maxValue = -1;
    model().setValue(engine, 6.0f, true, {});
    ui.click(stepper, up);
    ui.click(stepper, up);
    EXPECT_EQ(model().value(engine), 7.0f);
}

TEST_F(CardWidgetsTest, BigNumberPadsToTwoDigits)
{
    const int semi = index("oscA_semi");
    const int root = index("chopA_root");
    ui::cards::BigNumber number(context(), semi);
    place(number, {100, 300, 200, 110});
    struct Case {
        int param;
        float value;
        const char* text;
    };
    // The padding counts characters, sign included: 3 becomes "03", while "-5" already has two and
    // stays as it is.
    for (const auto& c : {Case{semi, 3.0f, "03"}, Case{semi, -5.0f, "-5"}, Case{semi, 0.0f, "00"},
                          Case{semi, -12.0f, "-12"}, Case{root, 120.0f, "120"}, Case{root, 7.0f, "07"}}) {
        number.bind(c.param);
        model().setValue(c.param, c.value, true, {});
        EXPECT_EQ(number.numberText(), c.text);
    }
    // With no parameter bound, the widget shows a padded zero.
    number.bind(-1);
    EXPECT_EQ(number.numberText(), "00");

    // Three digits draw wider than two in the same box.
    number.bind(root);
    model().setValue(root, 120.0f, true, {});
    // Only the top 86 of the 110 px are measured, so anything drawn lower down cannot affect the
    // width.
    const int three = inkBounds(render(number).getClippedImage({0, 0, 200, 86})).getWidth();
    model().setValue(root, 12.0f, true, {});
    const int two = inkBounds(render(number).getClippedImage({0, 0, 200, 86})).getWidth();
    // Asks for at least a quarter more width, which would fail if the third digit were squeezed
    // into the width of two.
    EXPECT_GT(three, two + two / 4);
}

TEST_F(CardWidgetsTest, MiniSliderThumbFollowsTheNormalisedValue)
{
    const int gain = index("master_gain");
    ui::cards::MiniSlider slider(context(), gain);
    place(slider, {100, 300, 220, 66});
    const auto& t = ui::theme();
    for (const float n : {0.0f, 0.25f, 0.8f, 1.0f}) {
        slider.attachment()->setNorm(n);
        const auto image = render(slider);
        // The norm is read back instead of using n, as the parameter may not hold exactly what was
        // set. The track runs from x 10 to 210, so 0.8 puts the thumb at 170.
        const float centre = 10.0f + 200.0f * slider.attachment()->norm();
        // The thumb is the only ink-coloured run on the row 6 px above the track's centre.
        int x0 = -1, x1 = -1;
        // Keeps the first and last matching column. The alpha test leaves out faint edge pixels
        // whose colour alone would match.
        for (int x = 0; x < 220; ++x)
            if (near(image.getPixelAt(x, 11 - 6), t.ink, 40) && image.getPixelAt(x, 5).getAlpha() > 0xc0) {
                x0 = x0 < 0 ? x : x0;
                x1 = x;
            }
        ASSERT_GE(x0, 0) << n;
        // Adding 1 turns the last column into its right edge: columns 168 to 171 have their centre
        // at (168 + 171 + 1) / 2 = 170.
        EXPECT_NEAR((float(x0) + float(x1) + 1.0f) / 2.0f, centre, 1.0f) << n;
    }
}

TEST_F(CardWidgetsTest, MonitorValueFormatsAndDoubleClicksItsOwnWay)
{
    const int semi = index("oscA_semi");
    ui::cards::MonitorValue monitor(context(), semi);
    place(monitor, {100, 300, 200, 24});
    model().setValue(semi, 4.0f, true, {});
    EXPECT_EQ(monitor.shownValue(), monitor.valueText());
    monitor.monitorFormat = [](float v) { return "x" + juce::String(int(v)); };
    // The formatter gets the parameter's plain value, 4, and not its normalised one.
    EXPECT_EQ(monitor.shownValue(), "x4");

    // Without its own action a double click is the base's (a reset here).
    settings().doubleClick = 0;
    ui.doubleClick(monitor, {100.0f, 12.0f});
    EXPECT_EQ(model().value(semi), 0.0f);
    // Moves the value away from 0 again, so that a reset by the next double click would be
    // noticed.
    model().setValue(semi, 4.0f, true, {});
    int doubles = 0;
    monitor.onDoubleClick = [&] { ++doubles; };
    ui.doubleClick(monitor, {100.0f, 12.0f});
    // The handler runs once for the whole double click and replaces the reset, so the value stays
    // at 4.
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(model().value(semi), 4.0f);
}

} // namespace
} // namespace vtl::test
