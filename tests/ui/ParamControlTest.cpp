/*
 * Checks how the parameter controls turn drags, clicks, wheel notches, typed text and dropped
 * sources into parameter values, undo steps and host gestures. A test opens an editor through the
 * fixture, binds a control to a parameter index, plays input at it and reads the outcome back from
 * the patch model. Start values go in through applyValue(), and where undo is checked the history
 * is cleared after that, so that the tested edit alone is counted. The settings outlive a single
 * control, so tests that change them between cases set them again before relying on them.
 */
#include "engine/SynthEngine.h"
#include "ui/ControlFixture.h"
#include "ui/controls/ModItems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace vtl::test {
namespace {

using plugin::VantileEditor;

// Counts the host's begin and end of change gestures on one parameter.
class GestureLog : public juce::AudioProcessorParameter::Listener {
public:
    // The log registers itself here, unregisters in its destructor and does not own the parameter.
    // It has to go while the parameter still exists; as a local of a test body it is destroyed
    // before the fixture tears down.
    explicit GestureLog(juce::AudioProcessorParameter* p) : param_(p) { param_->addListener(this); }
    ~GestureLog() override { param_->removeListener(this); }
    void parameterValueChanged(int, float) override {}
    // The conditional yields one of the two counters as an lvalue, and the increment applies to
    // that one.
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0;

private:
    juce::AudioProcessorParameter* param_;
};

// The helpers give indices into the parameter list rather than ids. A negative index stands for no
// match, so check for it before using the result as a position in specs.
class ParamControls : public ControlFixture {
protected:
    // A host-visible linear 0..1 parameter without steps ("Glide").
    static int glide() { return index("voice_glide"); }
    // A host-visible integer parameter with at least eight steps.
    static int stepped()
    {
        // With skew 1 and step 1 the value grows in proportion to the norm, so the drag test can
        // work out the expected step by plain arithmetic.
        return findParam([](const ParamSpec& s) {
            return s.hostVisible && s.choices.empty() && s.step == 1.0f && s.max - s.min >= 8.0f && s.skew == 1.0f;
        });
    }
    static int choiceOf(size_t n)
    {
        return findParam([n](const ParamSpec& s) { return s.hostVisible && s.choices.size() == n; });
    }
    // The point is in the component's own coordinates, as the input helpers expect; offsets added
    // to it are pixels, with negative y pointing up.
    static juce::Point<float> centre(juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); }
};

// Sets a legal value, reads its norm, moves the parameter away and feeds the norm back through
// setNorm(). The value must return, which shows that the two conversions are inverse to each other
// for skewed and stepped ranges.
TEST_F(ParamControls, SetNormOfNormGivesLegalValuesBack)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    int skewed = 0, steppedCount = 0;
    // The key is the range itself plus host visibility, so parameters with identical ranges are
    // run once.
    std::set<std::tuple<float, float, float, float, bool>> shapes;
    const auto& specs = params().specs;
    for (int i = 0; i < int(specs.size()); ++i) {
        const auto& s = specs[size_t(i)];
        // Skips empty ranges and plain linear ones without steps, where the conversion involves
        // neither skew nor rounding.
        if (!(s.min < s.max) || (s.skew == 1.0f && s.step <= 0.0f))
            continue;
        // One parameter of each shape of range.
        if (!shapes.insert({s.min, s.max, s.skew, s.step, s.hostVisible}).second)
            continue;
        ui::ParamAttachment a(editor.context(), i);
        for (const float f : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
            float v = s.min + f * (s.max - s.min);
            // Puts the value on the step grid. The min() matters when the span is no multiple of
            // the step: for 0 to 10 in steps of 4, f = 1 gives 2.5 steps, rounded to 3, which is
            // 12 and has to come back to 10.
            if (s.step > 0.0f)
                v = std::min(s.max, s.min + std::round((v - s.min) / s.step) * s.step);
            model.applyValue(i, v);
            // The comparison uses what the model stored, not v, so that any adjustment made by the
            // model is not blamed on setNorm().
            const float legal = model.value(i);
            model.applyValue(i, s.max - legal + s.min); // elsewhere, so that setNorm must move it
            model.applyValue(i, legal);
            const float n = a.norm();
            // Parks the parameter at an end of the range that differs from the legal value.
            // Without this a setNorm() that did nothing would pass.
            model.applyValue(i, s.min == legal ? s.max : s.min);
            a.setNorm(n);
            SCOPED_TRACE(s.id);
            // A stepped value must come back exactly, since rounding to the grid absorbs small
            // errors. A continuous one may be off by a ten-thousandth of its span, which is 0.1
            // for a span of 1000.
            if (s.step > 0.0f)
                EXPECT_EQ(model.value(i), legal);
            else
                EXPECT_NEAR(model.value(i), legal, 1.0e-4f * (s.max - s.min));
        }
        (s.step > 0.0f ? steppedCount : skewed)++;
    }
    // Guards against an empty run: if the filters above skipped nearly everything, the loop would
    // pass without having tested much.
    EXPECT_GT(skewed, 5);
    EXPECT_GT(steppedCount, 5);
}

// Plays a table of drags on a continuous parameter, then sweeps a stepped one upwards and checks
// the value after each move.
TEST_F(ParamControls, VerticalAndRotaryDragsMoveByTheRightAmount)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    const int step = stepped();
    ASSERT_GE(step, 0);
    const auto& stepSpec = params().specs[size_t(step)];
    using P = juce::Point<float>;
    const struct {
        const char* label;
        int param;
        // Travel counts in proportion to 1.45 / sensitivity. At 1.45 the whole range takes 220
        // pixels; at 2.5 the same 220 pixels give 1.45 / 2.5 = 0.58.
        float sensitivity;
        // knobDrag takes effect only with this flag set. The same kind of sideways drag gives 0.5
        // with it and 0 without it, because the control then stays with vertical dragging.
        bool followKnobDrag;
        // In these cases 0 is vertical, 1 is rotary and 2 is horizontal.
        int knobDrag;
        bool shift;
        std::vector<P> path; // offsets from the control's centre
        // Overshoot is not stored up: 400 pixels up stop at 1, and coming back 22 pixels gives 1 -
        // 22 / 220 = 0.9 at once. In the rotary case a 90 degree turn gives 0.3125, so the whole
        // range takes 90 / 0.3125 = 288 degrees. Points within about 3 pixels of the centre turn
        // nothing, as tiny moves there would mean large angles.
        float expectedNorm;
    } cases[] = {
        {"220 up is the whole range", glide(), 1.45f, false, 0, false, {{0, 0}, {0, -220}}, 1.0f},
        {"shift is fine", glide(), 1.45f, false, 0, true, {{0, 0}, {0, -220}}, 0.2f},
        {"high sensitivity needs more travel", glide(), 2.5f, false, 0, false, {{0, 0}, {0, -220}}, 1.45f / 2.5f},
        {"past the top and back", glide(), 1.45f, false, 0, false, {{0, 0}, {0, -400}, {0, -378}}, 0.9f},
        {"down from zero stays at zero", glide(), 1.45f, false, 0, false, {{0, 0}, {0, 50}}, 0.0f},
        {"horizontal by the setting", glide(), 1.45f, true, 2, false, {{0, 0}, {110, 40}}, 0.5f},
        {"the setting needs a knob", glide(), 1.45f, false, 2, false, {{0, 0}, {110, 0}}, 0.0f},
        {"quarter turn clockwise", glide(), 1.45f, true, 1, false, {{30, 0}, {0, 30}}, 0.3125f},
        {"near the centre nothing turns", glide(), 1.45f, true, 1, false, {{2, 0}, {0, 3}, {-3, 0}}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto& knob = control(editor, c.param);
        knob.followKnobDrag = c.followKnobDrag;
        settings().dragSensitivity = c.sensitivity;
        settings().knobDrag = c.knobDrag;
        // Starting at the minimum makes the final norm equal to the travel of the drag.
        model.applyValue(c.param, params().specs[size_t(c.param)].min);
        std::vector<P> path;
        for (const auto& p : c.path)
            path.push_back(centre(knob) + p);
        drag(knob, path, c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys());
        EXPECT_NEAR(knob.attachment()->norm(), c.expectedNorm, 1.0e-3f);
        remove(knob);
    }

    // A stepped parameter moves by whole steps as the pointer travels.
    settings().dragSensitivity = 1.45f;
    // The last case left rotary dragging selected, and the sweep below needs vertical travel.
    settings().knobDrag = 0;
    auto& knob = control(editor, step);
    model.applyValue(step, stepSpec.min);
    // The path climbs 40 times 5.5 pixels, 220 in all. For a span of 8 steps one step takes 27.5
    // pixels, or five moves, so many moves must leave the value where it is.
    std::vector<P> path{centre(knob)};
    const int moves = 40;
    for (int k = 1; k <= moves; ++k)
        path.push_back(centre(knob) + P(0, -5.5f * k));
    // The last argument says whether the button is down. This call only places the pointer; the
    // first pass of the loop then presses at the same point.
    mouse(knob, path.front(), false);
    float last = stepSpec.min;
    for (const auto& p : path) {
        mouse(knob, p, true);
        const float v = model.value(step);
        // The value must sit exactly on the step grid after each move, not just at the end of the
        // drag.
        EXPECT_EQ(v, stepSpec.min + std::round((v - stepSpec.min) / stepSpec.step) * stepSpec.step);
        // Equality is allowed, since several moves fall within one step, but an upward drag may
        // not step back.
        EXPECT_GE(v, last);
        last = v;
    }
    mouse(knob, path.back(), false);
    // Comes to min(1, 5.5 * 40 / 220) = 1, so the expected end is the maximum. The formula still
    // holds when moves is lowered.
    const float travelled = std::min(1.0f, 5.5f * moves / 220.0f);
    EXPECT_EQ(model.value(step),
              stepSpec.min + std::round(travelled * (stepSpec.max - stepSpec.min) / stepSpec.step) * stepSpec.step);
}

// For drags, clicks and resets, one undo must restore the old value and leave the history empty.
// The host gestures are counted alongside.
TEST_F(ParamControls, EachEditIsOneNamedUndoStep)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& knob = control(editor, glide());
    GestureLog host(model.hostParams()[size_t(glide())]);

    // A drag: one step named after the parameter, one host gesture.
    model.applyValue(glide(), 0.0f);
    model.clearHistory();
    // The drag has two moves, 20 and then 110 pixels up, which must merge into one step. 110 / 220
    // gives the 0.5 expected below.
    drag(knob, {centre(knob), centre(knob) + juce::Point<float>(0, -20), centre(knob) + juce::Point<float>(0, -110)});
    EXPECT_NEAR(model.value(glide()), 0.5f, 1.0e-3f);
    EXPECT_EQ(model.undoName(), "Glide");
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    model.undo();
    EXPECT_EQ(model.value(glide()), 0.0f);
    EXPECT_FALSE(model.canUndo());

    // A press without change records nothing, but still closes its gesture.
    model.clearHistory();
    int clicks = 0;
    knob.onClick = [&] { ++clicks; };
    click(knob, centre(knob));
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(clicks, 1);
    // Compares the counters with each other instead of with a number, so a click may or may not
    // open a gesture as long as none stays open.
    EXPECT_EQ(host.begins, host.ends);

    // Double click resets to the default given before binding.
    knob.defaultValue = 0.75f;
    knob.bind(glide());
    model.applyValue(glide(), 0.1f);
    model.clearHistory();
    doubleClick(knob, centre(knob));
    EXPECT_EQ(model.value(glide()), 0.75f);
    EXPECT_EQ(model.undoName(), "Reset Glide");
    model.undo();
    EXPECT_NEAR(model.value(glide()), 0.1f, 1.0e-6f);
    // A double click holds two presses. That nothing is left to undo shows that neither of them
    // recorded a step next to the reset.
    EXPECT_FALSE(model.canUndo());

    // The label does not rename the reset.
    knob.label = "Slide";
    doubleClick(knob, centre(knob));
    // The reset goes by the parameter's name, while typed entry goes by the label, as the "Type
    // Slide" check in the next test shows.
    EXPECT_EQ(model.undoName(), "Reset Glide");

    // Rebinding in the middle of a drag ends the host gesture at once.
    const int begins = host.begins;
    mouse(knob, centre(knob), false);
    mouse(knob, centre(knob), true);
    mouse(knob, centre(knob) + juce::Point<float>(0, -30), true);
    EXPECT_EQ(host.begins, begins + 1);
    // One begin more than ends: the host gesture is still open, which is the state that bind() has
    // to clean up.
    EXPECT_EQ(host.ends, begins);
    knob.bind(stepped());
    // Checked before the button is released, so the end must come from bind() itself.
    EXPECT_EQ(host.ends, host.begins);
    const float other = model.value(stepped());
    mouse(knob, centre(knob) + juce::Point<float>(0, -100), true);
    mouse(knob, centre(knob) + juce::Point<float>(0, -100), false);
    EXPECT_EQ(model.value(stepped()), other); // the old drag does not move the new parameter
    // The undo group of the broken-off drag must be closed too; left open, it would swallow later
    // edits.
    EXPECT_EQ(model.groupDepth(), 0);
}

TEST_F(ParamControls, TypedEntryIsOneStepAndJoinsAnOpenGroup)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& knob = control(editor, glide());
    model.applyValue(glide(), 0.2f);

    // Through the field: Return commits.
    knob.doubleClickMode = 2;
    // Mode 2 makes the double click open the text field instead of resetting the value.
    doubleClick(knob, centre(knob));
    auto* typer = knob.typer();
    ASSERT_NE(typer, nullptr);
    // The field starts with the formatted value. A bare number is read in the same unit, so "64"
    // below means 64 % and gives 0.64.
    EXPECT_EQ(typer->getText(), "20%");
    EXPECT_EQ(typer->getBounds(), knob.typingBounds());
    model.clearHistory();
    typer->setText("64");
    ASSERT_TRUE(UiDriver::focus(*typer));
    UiDriver::key(*typer, juce::KeyPress(juce::KeyPress::returnKey));
    // Closing and committing are waited for on the message loop. Do not use typer after this,
    // since the control has let go of the field.
    ASSERT_TRUE(pumpUntil([&] { return knob.typer() == nullptr && model.canUndo(); }));
    EXPECT_NEAR(model.value(glide()), 0.64f, 1.0e-6f);
    EXPECT_EQ(model.undoName(), "Type Glide");
    model.undo();
    EXPECT_NEAR(model.value(glide()), 0.2f, 1.0e-6f);
    EXPECT_FALSE(model.canUndo());

    // Escape discards.
    knob.beginTyping();
    ASSERT_NE(knob.typer(), nullptr);
    knob.typer()->setText("90");
    ASSERT_TRUE(UiDriver::focus(*knob.typer()));
    UiDriver::key(*knob.typer(), juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return knob.typer() == nullptr; }));
    EXPECT_NEAR(model.value(glide()), 0.2f, 1.0e-6f);
    EXPECT_FALSE(model.canUndo());

    // Inside an open group the typed value is part of the group's step.
    const int step = stepped();
    const float before = model.value(step);
    // The group takes in a direct setValue() on one parameter and a typed value on another. The
    // typed entry must not close the group or rename it, so a single undo brings both values back.
    model.beginGroup("Outer");
    model.setValue(step, before + 1.0f, true, "");
    knob.label = "Slide";
    knob.commitTyped("30");
    model.endGroup();
    EXPECT_EQ(model.groupDepth(), 0);
    EXPECT_EQ(model.undoName(), "Outer");
    model.undo();
    EXPECT_NEAR(model.value(glide()), 0.2f, 1.0e-6f);
    EXPECT_EQ(model.value(step), before);
    EXPECT_FALSE(model.canUndo());

    // Text that reads as nothing changes and records nothing; the label names the step.
    knob.commitTyped("abc");
    EXPECT_FALSE(model.canUndo());
    knob.commitTyped("45");
    EXPECT_EQ(model.undoName(), "Type Slide");

    // A parser of the owner's replaces the built-in one; onTyped sees the value first.
    float typed = -1.0f;
    // The return value tells whether the text was understood. On false the 0 written to v must be
    // ignored: "45", which the built-in parser accepts, now changes nothing.
    knob.parse = [](const juce::String& t, float& v) {
        v = t == "half" ? 0.5f : 0.0f;
        return t == "half";
    };
    knob.onTyped = [&](float v) { typed = v; };
    knob.commitTyped("45");
    // The start value of -1 lies outside the parameter's range, so it still being there proves
    // that onTyped was not called.
    EXPECT_EQ(typed, -1.0f);
    knob.commitTyped("half");
    EXPECT_EQ(typed, 0.5f);
    EXPECT_NEAR(model.value(glide()), 0.5f, 1.0e-6f);
}

TEST_F(ParamControls, WheelNotchesAreStepsAndReachTheParentWhenOff)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    // Counts the wheel events that the control hands on to its parent. Being declared before the
    // controls, it outlives the ones added to it in the loop.
    struct Catcher : juce::Component {
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;
    parent.setBounds(300, 200, 200, 200);
    editor.addAndMakeVisible(parent);
    const int choice = choiceOf(5);
    ASSERT_GE(choice, 0);
    const struct {
        int param;
        float start;
        // One notch is 0.01 for the continuous parameter and one whole option for the choice.
        float after; // after one notch up
    } cases[] = {{glide(), 0.5f, 0.51f}, {choice, 1.0f, 2.0f}};
    for (const auto& c : cases) {
        auto knob = std::make_unique<ui::ParamControl>(editor.context(), c.param);
        knob->setBounds(20, 20, 80, 80);
        parent.addAndMakeVisible(*knob);
        model.applyValue(c.param, c.start);
        model.clearHistory();
        // Two notches up and one down, each 0.25 of wheel travel, end one notch above the start.
        wheel(*knob, centre(*knob), 0.25f);
        wheel(*knob, centre(*knob), 0.25f);
        wheel(*knob, centre(*knob), -0.25f);
        EXPECT_NEAR(model.value(c.param), c.after, 1.0e-5f);
        model.undo();
        // The first undo takes back the downward notch alone, so the value is two notches up:
        // 0.52, or option 3. Two more undos reach the start, which makes three steps for three
        // notches.
        EXPECT_NEAR(model.value(c.param), c.start + 2.0f * (c.after - c.start), 1.0e-5f);
        model.undo();
        model.undo();
        EXPECT_NEAR(model.value(c.param), c.start, 1.0e-5f);
        EXPECT_FALSE(model.canUndo());
        EXPECT_EQ(parent.wheels, 0);

        settings().mouseWheel = false;
        wheel(*knob, centre(*knob), 0.25f);
        EXPECT_EQ(parent.wheels, 1);
        EXPECT_NEAR(model.value(c.param), c.start, 1.0e-5f);
        // Both the setting and the counter must be put back, or the next parameter would start
        // with the wheel switched off.
        settings().mouseWheel = true;
        parent.wheels = 0;
    }
}

TEST_F(ParamControls, TipShowsNameValueAndTip)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    // The range has to take in 1200 Hz, so that the value is stored unchanged and reads "1.20
    // kHz".
    const int cutoff = findParam(
        [](const ParamSpec& s) { return s.hostVisible && s.unit == "Hz" && s.min <= 1200.0f && s.max >= 12000.0f; });
    ASSERT_GE(cutoff, 0);
    auto& knob = control(editor, cutoff);
    knob.label = "Cutoff";
    knob.tip = "Brightness";
    model.applyValue(cutoff, 1200.0f);
    // A plain literal given to juce::String is taken as ASCII, so text with bytes above 127 has to
    // go through CharPointer_UTF8.
    const juce::String dot = juce::CharPointer_UTF8("  \xc2\xb7  ");
    EXPECT_EQ(knob.tipText(), "Brightness"); // not hovered
    hover(knob, centre(knob));
    EXPECT_EQ(knob.tipText(), "Cutoff 1.20 kHz" + dot + "Brightness");
    EXPECT_EQ(editor.strip().message(), "Cutoff 1.20 kHz" + dot + "Brightness");

    // While dragging the value follows the setting.
    drag(knob, {centre(knob), centre(knob) + juce::Point<float>(0, -1)});
    // The expected text is built from the value the model holds after the drag, so the check does
    // not depend on how far one pixel moves it.
    EXPECT_EQ(editor.strip().message(),
              "Cutoff " + ui::formatParam(cutoff, model.value(cutoff), true) + dot + "Brightness");
    settings().valuesWhileTurning = false;
    drag(knob, {centre(knob), centre(knob) + juce::Point<float>(0, -1)});
    EXPECT_EQ(editor.strip().message(), "Brightness");

    // Without a tip the display name stands in; unbound there is only the tip.
    knob.tip = {};
    knob.label = {};
    const auto name = juce::String(params().specs[size_t(cutoff)].name);
    // The name appears twice here, once in place of the label and once in place of the tip.
    EXPECT_EQ(knob.tipText(), name + " " + ui::formatParam(cutoff, model.value(cutoff), true) + dot + name);
    knob.bind(-1);
    knob.tip = "Loose";
    EXPECT_EQ(knob.tipText(), "Loose");
}

TEST_F(ParamControls, ModulationSpanAddsTheReachOfActiveRoutes)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& knob = control(editor, glide());
    model.applyValue(glide(), 0.5f);
    auto bypassed = route(ModSrc::Lfo1, glide(), 0.4f, true);
    bypassed.bypass = true;
    auto halfOut = route(ModSrc::Env1, glide(), 0.4f);
    halfOut.output = 0.5f;
    const struct {
        const char* label;
        std::vector<ModRoute> routes;
        // From a base of 0.5 a bipolar route reaches out both ways by its amount, and a unipolar
        // one only in the direction of its sign. An output of 0.5 halves 0.4 to 0.2 and gives 0.7.
        // The clamped case adds up to 0.5 + 0.8 + 0.9 = 2.2 at the top and 0.5 - 0.9 = -0.4 at the
        // bottom, cut to 1 and 0.
        float lo, hi;
    } cases[] = {
        {"none", {}, 0.5f, 0.5f},
        {"bipolar", {route(ModSrc::Lfo1, glide(), 0.2f, true)}, 0.3f, 0.7f},
        {"negative bipolar", {route(ModSrc::Lfo1, glide(), -0.2f, true)}, 0.3f, 0.7f},
        {"unipolar", {route(ModSrc::Env1, glide(), 0.3f)}, 0.5f, 0.8f},
        {"negative unipolar", {route(ModSrc::Env1, glide(), -0.3f)}, 0.2f, 0.5f},
        {"bypassed", {bypassed}, 0.5f, 0.5f},
        {"output scales", {halfOut}, 0.5f, 0.7f},
        {"clamped", {route(ModSrc::Env1, glide(), 0.8f), route(ModSrc(33), glide(), 0.9f, true)}, 0.0f, 1.0f},
        {"other parameters", {route(ModSrc::Env1, stepped(), 0.8f)}, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        setRoutes(model, c.routes);
        const auto [lo, hi] = knob.modulationSpan();
        EXPECT_NEAR(lo, c.lo, 1.0e-5f);
        EXPECT_NEAR(hi, c.hi, 1.0e-5f);
    }
}

TEST_F(ParamControls, LiveTimerRunsOnlyWhileModulatedAndShowingAndRepaintsOnRealMoves)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& live = editor.processor().engine().live();
    auto& knob = control(editor, glide());
    model.applyValue(glide(), 0.5f);
    EXPECT_FALSE(knob.isTimerRunning());

    // Routes at positions 0 (another parameter), 255 and 256 (this one).
    std::vector<ModRoute> routes(257, route(ModSrc(1), stepped(), 0.1f));
    // With 257 routes, 255 is the last position that has a live value and 256 is the first without
    // one.
    routes[255] = route(ModSrc::Lfo1, glide(), 0.1f, true);
    routes[256] = route(ModSrc(33), glide(), 0.1f, true);
    setRoutes(model, routes);
    ASSERT_EQ(model.patch()->routes.size(), 257u);
    EXPECT_TRUE(knob.isTimerRunning());
    // -1 means that there is no live value to draw, which is so until the first timer tick.
    EXPECT_EQ(knob.liveNorm(), -1.0f);

    live.routeValue[0].store(0.3f);
    live.routeValue[255].store(0.1f);
    // Called by hand, so the result does not depend on when the real timer fires.
    knob.timerCallback();
    // 0.5 plus the 0.1 of position 255. The 0.3 at position 0 belongs to a route to another
    // parameter and must not count.
    EXPECT_NEAR(knob.liveNorm(), 0.6f, 1.0e-6f); // position 256 has no live value
    live.routeValue[255].store(0.1008f);
    knob.timerCallback();
    // A move of 0.0008 is dropped and the old value stays, while the move of 0.002 below is taken.
    EXPECT_NEAR(knob.liveNorm(), 0.6f, 1.0e-6f); // too small a move to repaint
    live.routeValue[255].store(0.102f);
    knob.timerCallback();
    EXPECT_NEAR(knob.liveNorm(), 0.602f, 1.0e-6f);
    live.routeValue[255].store(0.9f);
    knob.timerCallback();
    // 0.5 + 0.9 is held at the top of the range.
    EXPECT_EQ(knob.liveNorm(), 1.0f);

    knob.setVisible(false);
    EXPECT_FALSE(knob.isTimerRunning());
    EXPECT_EQ(knob.liveNorm(), -1.0f);
    knob.setVisible(true);
    EXPECT_TRUE(knob.isTimerRunning());
    knob.bind(-1);
    EXPECT_FALSE(knob.isTimerRunning());
    knob.bind(glide());
    EXPECT_TRUE(knob.isTimerRunning());
    setRoutes(model, {});
    EXPECT_FALSE(knob.isTimerRunning());
    live.routeValue[0].store(0.0f);
    live.routeValue[255].store(0.0f);
}

TEST_F(ParamControls, DroppedSourceAddsOneRouteAndNotesEachDrop)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    auto& knob = control(editor, glide());
    setRoutes(model, {});
    EXPECT_TRUE(knob.acceptsModSource(ModSrc::Lfo1));
    // The second drop of the same source must add neither a route nor an undo step of its own
    // kind; only the note is given again.
    knob.modSourceDropped(ModSrc::Lfo1);
    knob.modSourceDropped(ModSrc::Lfo1);
    ASSERT_EQ(model.patch()->routes.size(), 1u);
    const auto& r = model.patch()->routes[0];
    EXPECT_EQ(r.amount, 0.25f);
    EXPECT_TRUE(r.bipolar);
    EXPECT_EQ(model.undoName(), "Add modulation");
    EXPECT_TRUE(knob.isTimerRunning());
    // Emptying the message lets text() show the note that the drop left in the strip.
    editor.strip().setMessage({});
    EXPECT_EQ(editor.strip().text(), "LFO 1 modulates Glide. Right-click the knob to set the amount.");

    knob.modulatable = false;
    EXPECT_FALSE(knob.acceptsModSource(ModSrc::Lfo1));
    knob.modulatable = true;
    knob.bind(-1);
    EXPECT_FALSE(knob.acceptsModSource(ModSrc::Lfo1));
}

} // namespace
} // namespace vtl::test
