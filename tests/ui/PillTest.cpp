/*
 * Checks a pill control from the outside: simulated clicks, holds, drags and wheel turns go in,
 * and the parameter value, undo history, lit state and shown text are compared. What a click does
 * follows from the bound parameter and the pill value, where -1 stands for no fixed value. Pills
 * are locals placed on the editor's canvas, directly or inside a parent, and are taken off again
 * before they go out of scope. The last test needs no canvas and reads painted pixels.
 */
#include "ui/controls/Pill.h"

#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class PillTest : public CardFixture {};

// Clicks on pills that set, cycle and toggle: the value and the lit state
// after each click, each click one undo step named by the label.
TEST_F(PillTest, ClicksSetCycleAndToggle)
{
    const struct {
        const char* label;
        const char* id;
        // A value of 0 or more is what each click sets, and the pill is lit while the parameter
        // holds it, so a second click changes nothing. With -1 a click steps to the next choice
        // and wraps, as in 0, 1, 2, 0 for Reset.
        int pillValue;
        float start;
        std::vector<float> values; // after each click
        std::vector<bool> lit;     // before the first click, then after each
    } cases[] = {
        // Direction: Up, Down, Up-Dn, Random; default Up.
        {"Up-Dn", "arp1_direction", 2, 0.0f, {2.0f, 2.0f}, {false, true, true}},
        {"Up-Dn", "arp1_direction", 2, 3.0f, {2.0f}, {false, true}},
        // Reset: Free, Bar, Phrase; default Phrase, lit while it differs.
        {"Reset", "robin1_reset", -1, 0.0f, {1.0f, 2.0f, 0.0f}, {true, true, false, true}},
        {"Latch", "arp1_latch", -1, 0.0f, {1.0f, 0.0f}, {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.id) + " from " + juce::String(c.start));
        const int param = index(c.id);
        model().applyValue(param, c.start);
        // Empties the history so that the undo name checked below can come only from the clicks.
        model().clearHistory();
        ui::Pill pill(context(), c.label, param, c.pillValue);
        EXPECT_FALSE(pill.numeric);
        EXPECT_FALSE(pill.modulatable);
        place(pill, {300, 400, 90, 28});
        int clicks = 0;
        pill.onClick = [&] { ++clicks; };
        EXPECT_EQ(pill.isOn(), c.lit[0]);
        for (size_t i = 0; i < c.values.size(); ++i) {
            ui.click(pill, {45, 14});
            EXPECT_FLOAT_EQ(model().value(param), c.values[i]) << i;
            EXPECT_EQ(pill.isOn(), c.lit[i + 1]) << i;
            EXPECT_EQ(model().undoName(), juce::String(c.label));
        }
        // onClick also runs for a click that leaves the value as it was, as the second one in the
        // first row does.
        EXPECT_EQ(clicks, int(c.values.size()));
        editor().canvas().removeChildComponent(&pill);
    }
}

TEST_F(PillTest, MomentaryIsOnExactlyWhileHeld)
{
    const int param = index("arp1_latch");
    model().applyValue(param, 0.0f);
    model().clearHistory();
    ui::Pill pill(context(), "Hold", param, -1);
    pill.momentary = true;
    int clicks = 0;
    pill.onClick = [&] { ++clicks; };
    place(pill, {300, 400, 90, 28});

    press(pill, {45, 14});
    EXPECT_FLOAT_EQ(model().value(param), 1.0f);
    EXPECT_TRUE(pill.isOn());
    // onClick waits for the release, although the value already changed on the press.
    EXPECT_EQ(clicks, 0);
    release(pill, {45, 14});
    EXPECT_FLOAT_EQ(model().value(param), 0.0f);
    EXPECT_FALSE(pill.isOn());
    EXPECT_EQ(clicks, 1);

    // Two steps, both named by the label: off again, then on again.
    EXPECT_EQ(model().undoName(), "Hold");
    model().undo();
    EXPECT_FLOAT_EQ(model().value(param), 1.0f);
    model().undo();
    EXPECT_FLOAT_EQ(model().value(param), 0.0f);
    // Nothing left to undo shows that press and release made exactly two steps.
    EXPECT_FALSE(model().canUndo());
    editor().canvas().removeChildComponent(&pill);
}

TEST_F(PillTest, NumericPillDragsAndShowsItsValueOnHover)
{
    const int swing = index("arp1_swing");
    model().applyValue(swing, 0.0f);
    ui::Pill pill(context(), "Swing", swing, -1);
    EXPECT_TRUE(pill.numeric);
    EXPECT_TRUE(pill.acceptsModSource(ModSrc(32)));
    place(pill, {300, 400, 120, 28});
    EXPECT_EQ(pill.shownText(), "Swing");
    EXPECT_FALSE(pill.isOn());

    ui.move(pill, {60, 14});
    EXPECT_EQ(pill.shownText(), "Swing " + pill.valueText());
    // From y 14 to y -41 is 55 pixels, so the full span of 100 takes 220.
    ui.drag(pill, {60, 14}, {60, -41}); // a quarter of the span up
    EXPECT_NEAR(model().value(swing), 25.0f, 0.5f);
    EXPECT_TRUE(pill.isOn()); // away from its default
    ui.move(editor().canvas(), {100, 700});
    EXPECT_EQ(pill.shownText(), "Swing");
    editor().canvas().removeChildComponent(&pill);
}

// The wheel reaches the parent of every pill that does not drag; only
// numeric pills accept a modulation source.
TEST_F(PillTest, OtherPillsPassTheWheelOnAndRefuseSources)
{
    // Counts wheel events and doesn't hand them on, so the count is what the pills let through.
    struct WheelCounter : juce::Component {
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;
    place(parent, {200, 300, 300, 100});
    const int direction = index("arp1_direction");
    const int latch = index("arp1_latch");
    // One pill of each kind that doesn't drag: cycling, fixed value, toggling and without a
    // parameter.
    ui::Pill choice(context(), "Dir", direction, -1), fixed(context(), "Up", direction, 0),
        toggle(context(), "Latch", latch, -1), unbound(context(), "Menu", -1, -1);
    int expected = 0;
    for (ui::Pill* pill : {&choice, &fixed, &toggle, &unbound}) {
        SCOPED_TRACE(pill->label);
        EXPECT_FALSE(pill->acceptsModSource(ModSrc(32)));
        parent.addAndMakeVisible(*pill);
        pill->setBounds(10, 10, 90, 28);
        const float before = model().value(direction);
        wheel(*pill, {45, 14}, 0.5f);
        EXPECT_EQ(parent.wheels, ++expected);
        EXPECT_FLOAT_EQ(model().value(direction), before);
        parent.removeChildComponent(pill);
    }
    // The numeric pill uses the wheel itself: the parent's count stays put and swing rises.
    ui::Pill swing(context(), "Swing", index("arp1_swing"), -1);
    parent.addAndMakeVisible(swing);
    swing.setBounds(10, 10, 90, 28);
    wheel(swing, {45, 14}, 0.5f);
    EXPECT_EQ(parent.wheels, expected);
    EXPECT_GT(model().value(index("arp1_swing")), 0.0f);
    editor().canvas().removeChildComponent(&parent);
}

TEST_F(PillTest, LitStateColoursTheFrame)
{
    const auto& t = ui::theme();
    ui::Pill pill(context(), "Menu", -1, -1);
    pill.setSize(90, 28);
    // Nothing is painted at this point while the pill is unlit, and the image starts transparent,
    // so the lit pixel is the wash colour alone.
    EXPECT_EQ(render(pill).getPixelAt(45, 3).getAlpha(), 0);
    pill.lit = true;
    EXPECT_EQ(render(pill).getPixelAt(45, 3), t.accentWash);
}

} // namespace
} // namespace vtl::test
