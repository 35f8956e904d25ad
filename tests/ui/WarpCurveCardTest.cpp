/*
 * Tests the warp curve card of an oscillator: drawing on it, the curve it shows, how often it
 * bakes its table, its filter pad and its painted pixels. Each test sets parameters or the patch
 * through the model, opens a card for an oscillator and stage, and then reads the card or drives
 * it with mouse gestures. Expected curve values come from reference(), which calls the
 * oscillator's own warp functions on the stored curve, so card and sound are held to the same
 * result. Where a test checks undo, it clears the history after its setup, so that only the
 * gesture under test is left in it.
 */
#include "ui/CurveCardFixture.h"

#include "osc/Engine.h"
#include "osc/WarpModes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::CurveEditor;
using ui::cards::WarpCurveCard;

// The two escaped bytes are the UTF-8 form of the multiplication sign, which is why the text goes
// through fromUTF8.
const juce::String kTimesBetween = juce::String::fromUTF8(" \xc3\x97 ");

// Finds a mode's index by its name, so the tests do not depend on the order of the modes. An
// unknown name records a failure but does not stop the test; the caller goes on with -1.
int warpMode(const std::string& name)
{
    for (int m = 0; m < osc::numWarpModes(); ++m)
        if (name == osc::warpModeInfo(m).name)
            return m;
    ADD_FAILURE() << name;
    return -1;
}

// The first engine kind without a "Warp mode" selector.
int engineWithoutWarp()
{
    for (int e = 0; e < osc::kNumEngineTypes; ++e) {
        bool warp = false;
        for (const auto& m : osc::engineDesc(osc::EngineType(e)).modes)
            warp = warp || m.name == "Warp mode";
        if (!warp)
            return e;
    }
    // Reached when every engine has the selector; the caller asserts that the result is not
    // negative before using it as an engine number.
    return -1;
}

// The oscillator's transfer at x, computed here from the stored curve.
float reference(const DrawnCurve& curve, int mode, float amount, float x)
{
    // An empty curve stands for the straight ramp i / 64, so entry 32 holds 0.5; a drawn curve
    // fills the table through its own bake.
    std::array<float, DrawnCurve::kTableSize> table;
    if (curve.points.empty())
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = float(i) / 64.0f;
    else
        curve.bake(table.data());
    // Phase modes take x as it is. Amplitude modes work on samples from -1 to 1, so x is mapped
    // there and the result back: x = 0.75 goes in as 0.5, and an output of 0.5 comes back as 0.75.
    // The clamp below keeps a mode that overshoots inside the plot.
    const float y = osc::warpIsPhaseMode(mode)
        ? osc::warpPhase(mode, x, amount, table.data())
        : (osc::warpSample(mode, 2.0f * x - 1.0f, amount, table.data(), 0.25f) + 1.0f) / 2.0f;
    return std::clamp(y, 0.0f, 1.0f);
}

class WarpCurveCardTest : public CurveCardFixture {
protected:
    WarpCurveCard* openWarp(int osc, int stage) { return open<WarpCurveCard>(CardKind::WarpCurve, osc, stage); }
    // Stage 0 is the first warp and any other stage the second. The result refers into the model's
    // patch, so a test that needs the points after a further edit copies them first.
    const DrawnCurve& stored(int osc, int stage)
    {
        const auto& o = model().patch()->osc[size_t(osc)];
        return stage == 0 ? o.warpCurve : o.warp2Curve;
    }
};

TEST_F(WarpCurveCardTest, FirstDrawingSwitchesToTheDrawModeInOneStep)
{
    struct Case {
        const char* name;
        int osc;
        int stage;
        int engine;
        std::string startMode;
        std::string modeId; // empty: no mode parameter
        std::string amountId;
        std::string endMode; // the mode after the drawing
    };
    const int plain = engineWithoutWarp();
    ASSERT_GE(plain, 0);
    // The oscillator number gives the letter in the parameter names: 2 is C, 7 is H. Phase modes
    // must end in "Draw" and amplitude modes in "Draw Amp". The fourth case uses an engine without
    // a warp selector to show that warp 2 still has its own mode there; the last has no mode
    // parameter at all, so its mode stays "None".
    const Case cases[] = {
        {"phase mode", 0, 0, 0, "Bend +", "oscA_m1", "oscA_k2", "Draw"},
        {"amplitude mode", 2, 0, 0, "Tube", "oscC_m1", "oscC_k2", "Draw Amp"},
        {"warp 2", 0, 1, 0, "Mirror", "oscA_warp2Mode", "oscA_warp2", "Draw"},
        {"warp 2 amplitude", 7, 1, plain, "Harmonics", "oscH_warp2Mode", "oscH_warp2", "Draw Amp"},
        {"no warp selector", 1, 0, plain, "None", "", "", "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::string("osc") + char('A' + c.osc) + "_";
        set(prefix + "engine", float(c.engine));
        if (!c.modeId.empty()) {
            set(c.modeId, float(warpMode(c.startMode)));
            set(c.amountId, 0.4f);
        }
        // Drops the steps the setup may have left, so that expectOneStep() below judges the drag
        // alone.
        model().clearHistory();
        auto* card = openWarp(c.osc, c.stage);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->modeParam(), c.modeId.empty() ? -1 : param(c.modeId));
        EXPECT_EQ(card->amountParam(), c.amountId.empty() ? -1 : param(c.amountId));
        EXPECT_EQ(card->mode(), warpMode(c.startMode));
        EXPECT_TRUE(card->editor.isVisible());
        EXPECT_FALSE(card->pad.isVisible());
        const juce::String stageName = c.stage == 0 ? "Warp" : "Warp 2";
        const juce::String letter = juce::String::charToString(juce::juce_wchar('A' + c.osc));
        EXPECT_EQ(card->title(), juce::String(c.startMode) + kDot + letter + kDot + stageName);
        EXPECT_EQ(card->readoutLine(), juce::String(c.modeId.empty() ? "amount 0" : "amount 40") + "    0 pts");

        // The nine fallback points lie on the mode's own curve; the drag
        // moves the middle one.
        const int m0 = card->mode();
        // Mode and amount are read before the drag because the drag changes both, while the
        // expected points follow the curve as it was before.
        const float a0 = card->amount();
        const auto before = *model().patch();
        const auto beforeValues = model().values();
        auto& ed = card->editor;
        // The press has to land on the middle point. Nothing is stored yet, so its height is that
        // of the mode's own curve at x = 0.5.
        const float y4 = reference({}, m0, a0, 0.5f);
        ui.drag(ed, ed.toPixel(0.5f, y4), ed.toPixel(0.5f, 0.9f));

        const auto pts = stored(c.osc, c.stage).points;
        ASSERT_EQ(pts.size(), 9u);
        // Nine points spaced 1/8 apart: index 4 is x = 0.5, the one dragged to 0.9, and the other
        // eight keep the height of the old mode's curve.
        for (size_t i = 0; i < pts.size(); ++i) {
            const float x = float(i) / 8.0f;
            EXPECT_NEAR(pts[i].x, x, 1.0e-6f) << i;
            EXPECT_NEAR(pts[i].y, i == 4 ? 0.9f : reference({}, m0, a0, x), 1.0e-5f) << i;
            EXPECT_EQ(pts[i].bend, 0.0f);
        }
        // 1 - stage is the oscillator's other warp stage, which the drawing must leave alone.
        EXPECT_TRUE(stored(c.osc, 1 - c.stage).points.empty());
        EXPECT_EQ(card->mode(), warpMode(c.endMode));
        if (!c.modeId.empty()) {
            // The switch to the draw mode also raises the amount from 0.4 to 1, within the same
            // undo step as the new points.
            EXPECT_FLOAT_EQ(value(param(c.amountId)), 1.0f);
            EXPECT_EQ(card->readoutLine(), "amount 100    9 pts");
            EXPECT_EQ(card->title(), juce::String(c.endMode) + kDot + letter + kDot + stageName);
            EXPECT_EQ(frame(CardKind::WarpCurve, c.osc, c.stage)->title, card->title());
        } else {
            EXPECT_EQ(model().values(), beforeValues); // nothing switched
        }
        EXPECT_FALSE(card->drag.active);
        expectOneStep("Draw curve", before, beforeValues);

        // Drawing again in the draw mode keeps the amount the user set.
        if (!c.modeId.empty()) {
            set(c.amountId, 0.3f);
            model().clearHistory();
            // Point 2 lies at x = 2/8 = 0.25. In a draw mode the handles sit at the stored points,
            // not on the curve as weakened by the amount of 0.3, so the press aims at the stored
            // height.
            ui.drag(ed, ed.toPixel(0.25f, pts[2].y), ed.toPixel(0.25f, 0.1f));
            EXPECT_NEAR(stored(c.osc, c.stage).points[2].y, 0.1f, 1.0e-5f);
            EXPECT_FLOAT_EQ(value(param(c.amountId)), 0.3f);
            EXPECT_EQ(model().undoName(), "Draw curve");
        }
        // Reset empties the curve as its own step.
        model().clearHistory();
        ed.onReset();
        EXPECT_TRUE(stored(c.osc, c.stage).points.empty());
        EXPECT_EQ(model().undoName(), "Reset warp curve");
        // The next case opens a card for another oscillator or stage and starts with none left
        // open.
        ui::CardHost::of(context()).closeAll();
    }
}

TEST_F(WarpCurveCardTest, CurveIsWhatTheOscillatorApplies)
{
    auto* card = openWarp(0, 0);
    ASSERT_NE(card, nullptr);
    DrawnCurve drawn;
    drawn.points = {{0.0f, 0.1f, 0.5f}, {0.3f, 0.8f, -0.4f}, {0.7f, 0.2f, 0.0f}, {1.0f, 0.9f, 0.0f}};
    struct Case {
        const char* mode;
        float amount;
        bool withCurve;
    };
    // The draw modes run with and without a stored curve and at several amounts; without one,
    // reference() falls back to the straight ramp.
    const Case cases[] = {
        {"None", 0.5f, false},     {"Bend +", 0.7f, false},   {"Asym +/-", 1.0f, false}, {"Tube", 0.6f, false},
        {"Sine Fold", 0.3f, true}, {"Draw", 0.0f, true},      {"Draw", 0.65f, true},     {"Draw Amp", 1.0f, true},
        {"Draw Amp", 0.5f, false}, {"Bitcrush", 0.9f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.amount));
        set("oscA_m1", float(warpMode(c.mode)));
        set("oscA_k2", c.amount);
        model().editPatch(
            "curve", [&](PatchData& d) { d.osc[0].warpCurve = c.withCurve ? drawn : DrawnCurve{}; }, false);
        for (int i = 0; i <= 32; ++i) {
            const float x = float(i) / 32.0f;
            // The comparison is exact, so reference() and the card have to do the same float
            // arithmetic; a rearranged but mathematically equal formula on either side can fail
            // here.
            EXPECT_EQ(card->valueAt(x), reference(stored(0, 0), warpMode(c.mode), c.amount, x)) << x;
        }
    }
    // A draw mode shows the stored points; any other mode none.
    model().editPatch(
        "curve", [&](PatchData& d) { d.osc[0].warpCurve = drawn; }, false);
    // The loop left the mode at "Bitcrush", so the four points just stored do not show until the
    // next line selects "Draw".
    EXPECT_EQ(card->editor.points().size(), 0u);
    set("oscA_m1", float(warpMode("Draw")));
    EXPECT_EQ(card->editor.points().size(), 4u);
}

TEST_F(WarpCurveCardTest, BakesOncePerChangeOfTheStoredCurve)
{
    set("oscA_m1", float(warpMode("Draw")));
    set("oscA_k2", 1.0f);
    model().editPatch(
        "curve",
        [](PatchData& d) {
            d.osc[0].warpCurve.points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.3f}};
        },
        false);
    auto* card = openWarp(0, 0);
    ASSERT_NE(card, nullptr);
    int bakes = 0;
    // Counts the bakes and still does the real work, so that the card keeps painting from a
    // correct table.
    card->bake = [&bakes](const DrawnCurve& c, float* out) {
        ++bakes;
        c.bake(out);
    };
    auto& ed = card->editor;
    render(ed);
    const int first = bakes;
    EXPECT_LE(first, 1); // the card may have baked before the wrapper
    render(ed);
    render(ed);
    EXPECT_EQ(bakes, first);
    set("oscA_k2", 0.5f); // the amount is no part of the table
    render(ed);
    EXPECT_EQ(bakes, first);

    // Each step of a drag stores a new curve, and the next paint shows it.
    const auto stroke = [&](float y) {
        const auto pts = stored(0, 0).points;
        std::array<float, DrawnCurve::kTableSize> table;
        // Baked directly from the stored curve, not through card->bake, so this check does not
        // raise the count.
        stored(0, 0).bake(table.data());
        const float x = 0.25f;
        const float expected = std::clamp(osc::warpPhase(warpMode("Draw"), x, 0.5f, table.data()), 0.0f, 1.0f);
        EXPECT_EQ(card->valueAt(x), expected) << y;
        return strokeAt(render(ed), ed.toPixel(x, expected));
    };
    EXPECT_TRUE(stroke(0.0f));
    // Taken after a first stroke() call, so the bake of the starting curve is already included.
    const int beforeDrag = bakes;
    // Grabs the last point, stored at (1, 0.5); the four moves then take it to 0.6, 0.7, 0.8 and
    // 0.9.
    press(ed, ed.toPixel(1.0f, 0.5f));
    for (int k = 1; k <= 4; ++k) {
        const float y = 0.5f + 0.1f * float(k);
        dragTo(ed, ed.toPixel(1.0f, y));
        ASSERT_NEAR(stored(0, 0).points[1].y, y, 1.0e-5f);
        EXPECT_TRUE(stroke(y));
        // stroke() both asks for a value and paints, yet each move may cost just one bake: the two
        // have to share the table.
        EXPECT_EQ(bakes, beforeDrag + k);
    }
    release(ed, ed.toPixel(1.0f, 0.9f));
    EXPECT_EQ(model().undoName(), "Draw curve");
    render(ed);
    EXPECT_EQ(bakes, beforeDrag + 4); // the commit stores the same curve

    // Undo goes back to the first curve, which is baked again.
    model().undo();
    render(ed);
    EXPECT_EQ(bakes, beforeDrag + 5);
    EXPECT_TRUE(stroke(0.5f));
}

TEST_F(WarpCurveCardTest, FilterFaceReadsTheCutoffAndMovesAmountAndCutAsOneStep)
{
    struct Case {
        const char* mode;
        float amount;
        const char* cutoff;
        const char* cut;
    };
    // The low-pass multiples fit 2^(9 * (1 - amount)), from 512 down to 1, and the high-pass ones
    // 2^(7 * amount - 1), from 0.5 up to 64. Amount 0.5 on the high-pass gives 2^2.5 = 5.66, shown
    // as 5.7.
    const Case cases[] = {
        {"LP Filter", 0.0f, "512", "High  100%"}, {"LP Filter", 1.0f, "1.0", "High  100%"},
        {"HP Filter", 0.0f, "0.5", "Low  0%"},    {"HP Filter", 1.0f, "64", "Low  0%"},
        {"HP Filter", 0.5f, "5.7", "Low  0%"},
    };
    // Opened before any filter mode is set; the same card has to follow each mode change in the
    // loop.
    auto* card = openWarp(1, 0);
    ASSERT_NE(card, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.amount));
        set("oscB_m1", float(warpMode(c.mode)));
        set("oscB_k2", c.amount);
        EXPECT_TRUE(card->isFilter());
        EXPECT_EQ(card->cutoffText(), "Cutoff  " + juce::String(c.cutoff) + kTimesBetween + "the note");
        EXPECT_EQ(card->cutText(), c.cut);
        // A low-pass pairs the amount with the oscillator's high cut, a high-pass with its low
        // cut.
        EXPECT_EQ(card->yParam(), param(std::string(c.mode) == "LP Filter" ? "oscB_high" : "oscB_low"));
    }

    // The pad shows while the mode is a filter.
    EXPECT_TRUE(card->pad.isVisible());
    EXPECT_FALSE(card->editor.isVisible());
    EXPECT_FALSE(card->shapes.isVisible());
    EXPECT_FALSE(card->snapChip->isVisible());
    EXPECT_EQ(card->pad.getBounds(), juce::Rectangle<int>(14, 14, 532, 520));
    EXPECT_EQ(ui::tipOf(card->pad),
              "Drag across: left-right moves the cutoff (the warp amount), up-down the oscillator's cut");

    // One drag over many positions: one step moving amount and cut.
    set("oscB_m1", float(warpMode("LP Filter")));
    set("oscB_k2", 0.5f);
    model().clearHistory();
    const auto before = *model().patch();
    const auto beforeValues = model().values();
    auto& pad = card->pad;
    // The plot is the 532 by 520 pad less a margin of 18 on each side.
    const float w = 496.0f, h = 484.0f;
    std::vector<juce::Point<float>> path;
    for (int i = 0; i <= 24; ++i)
        path.push_back({18.0f + w * (0.1f + 0.03f * float(i)), 18.0f + h * (0.2f + 0.02f * float(i))});
    // Only the end of the path decides the values: 0.75 across gives that amount, and 0.4 down
    // from the top gives a cut of 1 - 0.4 = 0.6.
    path.push_back({18.0f + w * 0.75f, 18.0f + h * 0.4f});
    ui.gesture(pad, path, 500);
    EXPECT_NEAR(card->amount(), 0.75f, 1.0e-3f);
    EXPECT_NEAR(value(param("oscB_high")), 0.6f, 1.0e-3f);
    EXPECT_FLOAT_EQ(value(param("oscB_low")), beforeValues[size_t(param("oscB_low"))]);
    EXPECT_FALSE(card->drag.active);
    expectOneStep("Warp filter", before, beforeValues);

    // Beyond the plot the values stop at the ends.
    ui.drag(pad, {18.0f + w * 0.5f, 18.0f + h * 0.5f}, {-40.0f, 600.0f});
    EXPECT_EQ(card->amount(), 0.0f);
    EXPECT_EQ(value(param("oscB_high")), 0.0f);
    EXPECT_EQ(model().undoName(), "Warp filter");

    // Choosing another mode and undoing it flips the faces back and forth.
    model().clearHistory();
    model().setValue(param("oscB_m1"), float(warpMode("Sync")), true, "Warp mode");
    EXPECT_FALSE(card->pad.isVisible());
    EXPECT_TRUE(card->editor.isVisible());
    EXPECT_TRUE(card->shapes.isVisible());
    model().undo();
    EXPECT_TRUE(card->pad.isVisible());
    EXPECT_FALSE(card->editor.isVisible());
    model().setValue(param("oscB_m1"), float(warpMode("HP Filter")), true, "Warp mode");
    EXPECT_TRUE(card->pad.isVisible());
    // Going from low-pass to high-pass keeps the pad but moves its vertical axis to the other cut.
    EXPECT_EQ(card->yParam(), param("oscB_low"));
}

TEST_F(WarpCurveCardTest, PicturesOfTheCurveAndThePad)
{
    const auto& t = ui::theme();
    set("oscA_m1", float(warpMode("Bend +")));
    set("oscA_k2", 0.6f);
    auto* card = openWarp(0, 0);
    ASSERT_NE(card, nullptr);
    auto* f = frame(CardKind::WarpCurve, 0, 0);
    // The frame has to be on screen before its pictures are taken.
    ASSERT_TRUE(pumpUntil([&] { return f->isShowing(); }));
    auto& ed = card->editor;
    auto image = render(ed);
    for (const float x : {0.1f, 0.3f, 0.6f, 0.85f})
        EXPECT_TRUE(strokeAt(image, ed.toPixel(x, reference({}, card->mode(), 0.6f, x)))) << x;
    EXPECT_TRUE(saveShot(*f, "curves", "warp-phase-mode").existsAsFile());

    card->editor.applyPreset("S-curve");
    EXPECT_EQ(card->mode(), warpMode("Draw"));
    EXPECT_EQ(stored(0, 0).points.size(), 17u);
    image = render(ed);
    // The amount is 1 here, not the 0.6 set above: applying a preset switches to the draw mode at
    // full amount, as a first drawing does.
    for (const float x : {0.2f, 0.45f, 0.7f})
        EXPECT_TRUE(strokeAt(image, ed.toPixel(x, reference(stored(0, 0), card->mode(), 1.0f, x)))) << x;
    EXPECT_TRUE(saveShot(*f, "curves", "warp-draw").existsAsFile());

    // The pad: the puck at (amount, high); harmonic 40 far above the cutoff
    // keeps a short filtered bar in its unfiltered one.
    set("oscA_m1", float(warpMode("LP Filter")));
    set("oscA_k2", 0.8f);
    set("oscA_high", 0.7f);
    ASSERT_TRUE(card->pad.isVisible());
    image = render(card->pad);
    // High 0.7 lies 0.3 down from the top, because y grows downwards: the puck's centre is at
    // about (414.8, 163.2).
    const juce::Point<float> puck(18.0f + 0.8f * 496.0f, 18.0f + 0.3f * 484.0f);
    for (const auto d : {juce::Point<float>(0, 0), juce::Point<float>(4, 3), juce::Point<float>(-4, -3)})
        EXPECT_TRUE(near(image.getPixelAt(int(puck.x + d.x), int(puck.y + d.y)), t.accentStrong));
    // Colours in painting order: the plot's shade, the faint unfiltered bar over it, and the
    // stronger filtered bar over both.
    const auto fill = ui::plotShade();
    const auto open = fill.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0x1f)));
    const auto filtered = open.overlaidWith(t.inkAlt.withAlpha(juce::uint8(0xb2)));
    // The middle of the 40th of 48 equal columns: 18 + 408.2, cut to pixel 426.
    const int x40 = int(18.0f + 39.5f * 496.0f / 48.0f);
    const int bottom = 18 + 484;
    EXPECT_TRUE(near(image.getPixelAt(x40, bottom - 150), fill)); // above both bars (133 and 24 px)
    EXPECT_TRUE(near(image.getPixelAt(x40, bottom - 60), open));
    EXPECT_TRUE(near(image.getPixelAt(x40, bottom - 10), filtered));
    // The response line crosses harmonic 40's column at its gain.
    const float r = (48.0f * float(x40 - 18) / 496.0f + 1.0f) / std::exp2(0.2f * 9.0f);
    const float gain = 1.0f / std::sqrt(r * r * r * r + 1.0f);
    EXPECT_TRUE(strokeAt(image, {float(x40), float(bottom) - 484.0f * std::pow(gain, 0.35f)}));
    EXPECT_EQ(card->cutoffText(), "Cutoff  3.5" + kTimesBetween + "the note");
    EXPECT_EQ(card->cutText(), "High  70%");
    EXPECT_TRUE(saveShot(*f, "curves", "warp-lp-filter").existsAsFile());
}

} // namespace
} // namespace vtl::test
