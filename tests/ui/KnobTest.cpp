/*
 * Checks a knob's geometry, its label and polarity, and what it paints for its value, its
 * modulation and its text. Most painting tests set a value in the model, render the knob and read
 * single pixels on the arc, whose position follows from the knob's own angle function. The
 * modulation test adds a route and writes the engine's live value by hand, then calls the timer
 * callback so that the knob picks it up. Knobs placed on the editor's canvas are taken off again
 * before the test ends.
 */
#include "ui/controls/Knob.h"

#include "engine/SynthEngine.h"
#include "ui/CardFixture.h"
#include "ui/Pixels.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vtl::test {
namespace {

// Helpers for reading a rendered knob. Their coordinates fit an 86-wide knob of diameter 46 and
// have to change together with that size.
class KnobTest : public CardFixture {
protected:
    // The pixel on the arc circle of an 86-wide knob with d = 46 at the
    // angle of normalised value v: centre (43, 26), radius 20.6.
    static juce::Point<int> onArc(float v)
    {
        // Angles run clockwise from the top, so x uses the sine and y the negative cosine. Value 0
        // is at 216 degrees and gives pixel (30, 42), at the lower left.
        const float a = ui::Knob::angleOf(v);
        return {int(std::floor(43.0 + 20.6 * std::sin(a))), int(std::floor(26.0 - 20.6 * std::cos(a)))};
    }
    // Mostly covered by a stroke of `role` (edge pixels of a stroke are partly transparent).
    static bool stroked(juce::Colour pixel, juce::Colour role)
    {
        // Alpha is tested first and then raised to full, so that near() judges the colour alone.
        return pixel.getAlpha() > 0xa0 && near(pixel.withAlpha(juce::uint8(0xff)), role, 8);
    }
    static juce::Colour at(const juce::Image& image, juce::Point<int> p) { return image.getPixelAt(p.x, p.y); }

    // Opaque pixels of the value text in a band around the knob's centre.
    static int textPixels(const juce::Image& image)
    {
        // The farthest corner of this band is about 15 pixels from the centre, well inside the
        // arc's radius of 20.6, so the arc is not counted as text.
        int n = 0;
        for (int y = 20; y <= 32; ++y)
            for (int x = 29; x <= 57; ++x)
                n += image.getPixelAt(x, y).getAlpha() > 0x60 ? 1 : 0;
        return n;
    }
};

TEST_F(KnobTest, Geometry)
{
    const struct {
        int w, h;
        const char* label;
        float knobSize;
        float d;
        juce::Rectangle<float> highlight;
        juce::Rectangle<int> typing;
    } cases[] = {
        {86, 98, "Cut", 0, 46, {16.5f, -0.5f, 53, 53}, {5, 14, 76, 24}},
        {86, 98, "", 0, 46, {16.5f, -0.5f, 53, 53}, {5, 14, 76, 24}},
        {40, 40, "", 0, 32, {0.5f, -0.5f, 39, 39}, {0, 7, 40, 24}},
        {30, 100, "Cut", 0, 22, {0.5f, -0.5f, 29, 29}, {0, 2, 30, 24}},
        {120, 120, "Cut", 70, 70, {21.5f, -0.5f, 77, 77}, {18, 26, 84, 24}},
        {20, 10, "", 0, 4, {4.5f, -0.5f, 11, 11}, {0, 0, 20, 10}},
    };
    // The highlight is d + 7 wide, centred across the knob. For d = 46 that is 53, starting at 43
    // - 26.5 = 16.5. The typing box is 24 high around the knob's centre, so it starts at 26 - 12 =
    // 14, and it is cut to the component when that is smaller, as in the 20 x 10 case.
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h) + " '" + c.label + "'");
        ui::Knob knob(context(), -1, c.label);
        knob.knobSize = c.knobSize;
        knob.setSize(c.w, c.h);
        EXPECT_FLOAT_EQ(knob.diameter(), c.d);
        EXPECT_EQ(knob.highlightBounds(), c.highlight);
        EXPECT_EQ(knob.typingBounds(), c.typing);
    }
    // The arc starts at 1.2 pi and sweeps 1.6 pi. Values outside 0 to 1 are clamped, so -0.5 gives
    // the start and 2 gives the end.
    EXPECT_FLOAT_EQ(ui::Knob::angleOf(0.0f), 3.7699115f);
    EXPECT_FLOAT_EQ(ui::Knob::angleOf(-0.5f), 3.7699115f);
    EXPECT_FLOAT_EQ(ui::Knob::angleOf(2.0f), 3.7699115f + 5.0265474f);
}

TEST_F(KnobTest, ConstructionTakesNameAndPolarityFromTheSpec)
{
    // An empty label takes the parameter's name, while the label given to the second knob is kept.
    const ui::Knob pan(context(), index("oscA_pan"), "");
    EXPECT_TRUE(pan.bipolar);
    EXPECT_EQ(pan.label, "Osc A Pan");
    EXPECT_TRUE(pan.followKnobDrag);
    const ui::Knob swing(context(), index("arp1_swing"), "Groove");
    EXPECT_FALSE(swing.bipolar);
    EXPECT_EQ(swing.label, "Groove");
}

TEST_F(KnobTest, ValueArcRunsFromItsBaseToTheValue)
{
    const auto& t = ui::theme();
    const struct {
        const char* label;
        const char* id;
        float value;      // plain
        float pointer;    // normalised
        float arcAt;      // a point inside the arc, -1 for none
        float clearAt[2]; // points with only the track
    } cases[] = {
        {"bipolar at its centre", "oscA_pan", 0.0f, 0.5f, -1.0f, {0.45f, 0.55f}},
        {"bipolar right", "oscA_pan", 0.8f, 0.9f, 0.7f, {0.3f, 0.45f}},
        {"bipolar left", "oscA_pan", -0.6f, 0.2f, 0.4f, {0.6f, 0.1f}},
        {"unipolar at its minimum", "arp1_swing", 0.0f, 0.0f, -1.0f, {0.1f, 0.3f}},
        {"unipolar", "arp1_swing", 60.0f, 0.6f, 0.3f, {0.7f, 0.9f}},
    };
    // A bipolar arc starts at 0.5 and a unipolar one at 0. Pan 0.8 is 0.9 normalised, so its arc
    // covers 0.7 but leaves 0.3 and 0.45 with the bare track.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model().applyValue(index(c.id), c.value);
        ui::Knob knob(context(), index(c.id), "Label");
        knob.showValue = false;
        knob.setSize(86, 98);
        const auto image = render(knob);
        // The pointer must match the ink exactly, while arc pixels may be partly transparent and
        // are judged by stroked().
        EXPECT_EQ(at(image, onArc(c.pointer)), t.ink); // the pointer
        if (c.arcAt >= 0.0f) {
            EXPECT_TRUE(stroked(at(image, onArc(c.arcAt)), t.ink));
        }
        for (float v : c.clearAt)
            EXPECT_LT(at(image, onArc(v)).getAlpha(), 0x60) << v;
    }
}

TEST_F(KnobTest, ReachRingAndLiveDot)
{
    const auto& t = ui::theme();
    const int pan = index("oscA_pan");
    model().applyValue(pan, 0.0f);
    ui::Knob knob(context(), pan, "Pan");
    knob.showValue = false;
    place(knob, {300, 400, 86, 98});
    // The bare track is measured before any route exists, as the base against which the ring is
    // compared.
    const auto bare = at(render(knob), onArc(0.65f));
    EXPECT_LT(bare.getAlpha(), 0x60);

    ModRoute route;
    route.src = ModSrc(32);
    route.dst = "oscA_pan";
    route.amount = 0.3f;
    const int r = model().addRoute(route);
    // The index is used below to reach into routeValue, so the test stops here if the route was
    // not added.
    ASSERT_GE(r, 0);
    ASSERT_TRUE(knob.isModulated());
    auto image = render(knob);
    const auto ring = at(image, onArc(0.65f)); // reach 0.5 .. 0.8, under the track
    // The ring must be clearly stronger than the track alone, yet remain translucent and so
    // distinct from a value arc.
    EXPECT_GT(ring.getAlpha(), bare.getAlpha() + 0x30);
    EXPECT_LT(ring.getAlpha(), 0xa0);
    EXPECT_LT(at(image, onArc(0.9f)).getAlpha(), 0x60);

    auto& live = editor().processor().engine().live();
    live.routeValue[size_t(r)].store(0.0015f);
    // Called directly, so the knob reads the new live value at once and the test does not wait for
    // a timer.
    knob.timerCallback();
    EXPECT_NEAR(knob.liveNorm(), 0.5015f, 1e-5f);
    EXPECT_EQ(at(render(knob), onArc(0.5f)), t.ink); // the pointer, no dot over it

    // A larger offset moves the live value to 0.5 + 0.2 = 0.7, far enough from the pointer for the
    // accent dot to appear.
    live.routeValue[size_t(r)].store(0.2f);
    knob.timerCallback();
    image = render(knob);
    EXPECT_EQ(at(image, onArc(0.7f)), t.accent);
    EXPECT_EQ(at(image, onArc(0.5f)), t.ink);
    live.routeValue[size_t(r)].store(0.0f);
    editor().canvas().removeChildComponent(&knob);
}

TEST_F(KnobTest, ValueTextHidesWhileTurningWhenTheSettingIsOff)
{
    const int swing = index("arp1_swing");
    model().applyValue(swing, 50.0f);
    ui::Knob knob(context(), swing, "Swing");
    place(knob, {300, 400, 86, 98});
    // Shows that the text is visible at rest, so a count of 0 later means that it was hidden.
    EXPECT_GT(textPixels(render(knob)), 0);

    for (bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        settings().valuesWhileTurning = setting;
        // Pressing at the knob's centre is enough to start a drag. The mouse is released at the
        // same point, so no movement changes the value.
        press(knob, {43, 26});
        ASSERT_TRUE(knob.isDragging());
        EXPECT_EQ(textPixels(render(knob)) > 0, setting);
        release(knob, {43, 26});
        EXPECT_FALSE(knob.isDragging());
        // The setting matters only during the drag: after the release the text must be back in
        // both cases.
        EXPECT_GT(textPixels(render(knob)), 0);
    }
    editor().canvas().removeChildComponent(&knob);
}

} // namespace
} // namespace vtl::test
