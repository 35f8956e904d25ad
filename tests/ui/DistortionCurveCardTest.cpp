/*
 * Checks a distortion curve card against the real curve baker, the patch model and rendered
 * pixels. The patch holds a curve as x, y, bend triples with x and y from -1 to 1, while the
 * editor works from 0 to 1, so editor = (stored + 1) / 2 and the centre is 0.5. The effect's type
 * name decides whether the card shows the full range or just the right half, and edits made in the
 * card land in the patch as undo steps. Setup helpers clear the history, so that later undo checks
 * see the edit under test.
 */
#include "ui/CurveCardFixture.h"

#include "common/AllocationCounter.h"
#include "fx/DistortionCurves.h"
#include "fx/FxKind.h"
#include "fx/FxRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::DistortionCurveCard;


// Looks the index up by name, so the tests don't depend on the order of the type list. An unknown
// name records a failure but doesn't stop the test, which goes on with -1.
int distortionType(const std::string& name)
{
    const auto& types = fx::kindDesc(int(fx::Kind::Distortion)).types;
    for (size_t t = 0; t < types.size(); ++t)
        if (types[t].name == name)
            return int(t);
    ADD_FAILURE() << name;
    return -1;
}

// bakeCurve's table for the triples, read at editor input x, in double.
double reference(const std::vector<float>& triples, bool symmetric, double x)
{
    // An incomplete last triple is dropped by the integer division in the point count, and an
    // empty vector gives a count of 0.
    std::vector<float> table(size_t(fx::dist::kCurveSize));
    fx::dist::bakeCurve(triples.data(), int(triples.size() / 3), symmetric, table.data());
    const double t = x * 1024.0;
    // The cap at 1023 keeps table[i + 1] inside the table at the right edge: x = 1 gives t = 1024,
    // i = 1023 and a fraction of 1, which reads entry 1024 exactly.
    const size_t i = std::min(size_t(t), size_t(1023));
    const double v = table[i] + (double(table[i + 1]) - table[i]) * (t - double(i));
    // Maps the table's -1 to 1 onto the editor's 0 to 1; values beyond that range are cut off at
    // the edge.
    return std::clamp((v + 1.0) / 2.0, 0.0, 1.0);
}

// A Distortion in effect slot 3 (index 2).
class DistortionCurveCardTest : public CurveCardFixture {
protected:
    DistortionCurveCardTest()
    {
        set("fx03_kind", float(int(fx::Kind::Distortion)));
        // Choosing the kind is itself a model change, so it is dropped from the history before a
        // test starts.
        model().clearHistory();
    }
    DistortionCurveCard* openCard() { return open<DistortionCurveCard>(CardKind::DistortionCurve, 2); }
    void setType(const std::string& name) { set("fx03_type", float(distortionType(name))); }
    const std::vector<float>& stored() { return model().patch()->fx[2].curve; }
    void store(const std::vector<float>& triples)
    {
        // Writes the patch directly, bypassing the card, so a test can plant curves the current
        // view would not produce.
        model().editPatch(
            "curve", [&](PatchData& d) { d.fx[2].curve = triples; }, false);
        model().clearHistory();
    }
    static void expectTriples(const std::vector<float>& got, const std::vector<float>& expected)
    {
        // The size check ends this helper early, which keeps the loop from indexing past the end
        // of the shorter list.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1.0e-5f) << i;
    }
};

TEST_F(DistortionCurveCardTest, TypeNameChoosesTheFullOrTheSymmetricView)
{
    auto* card = openCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->slot, 2);
    EXPECT_EQ(card->editor.bendSign, -1.0f);
    const auto& types = fx::kindDesc(int(fx::Kind::Distortion)).types;
    ASSERT_GT(types.size(), 17u);
    int full = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        const std::string name = types[t].name;
        SCOPED_TRACE(name);
        set("fx03_type", float(t));
        // These two names alone get the full range; for the others xMin = 0.5 starts the editor at
        // the curve's centre.
        const bool wide = name == "Asym" || name == "Shaper Asym";
        full += wide ? 1 : 0;
        EXPECT_EQ(card->typeName(), juce::String(name));
        EXPECT_EQ(card->symmetric(), !wide);
        EXPECT_EQ(card->editor.xMin, wide ? 0.0f : 0.5f);
        EXPECT_EQ(card->editor.mirror, !wide);
        EXPECT_EQ(card->readout(), wide ? "asymmetric" : "symmetric");
        EXPECT_EQ(card->title(), "Curve" + kDot + juce::String(name) + kDot + "FX 3");
        EXPECT_EQ(frame(CardKind::DistortionCurve, 2)->title, card->title());
        EXPECT_EQ(ui::tipOf(card->editor).contains("Symmetric: draw the right half"), !wide);
    }
    // Without this count, renaming one of the two types would go unnoticed, as the loop would
    // simply expect it to be symmetric.
    EXPECT_EQ(full, 2);
    setType("Shaper Asym");
    EXPECT_EQ(card->title(), "Curve" + kDot + "Shaper Asym" + kDot + "FX 3");

    // A type the kind does not have: "Distortion", symmetric.
    for (const float v : {float(types.size()), 100.0f}) {
        set("fx03_type", v);
        EXPECT_EQ(card->typeName(), "Distortion");
        EXPECT_TRUE(card->symmetric());
        EXPECT_EQ(card->editor.xMin, 0.5f);
        EXPECT_EQ(card->title(), "Curve" + kDot + "Distortion" + kDot + "FX 3");
    }

    // The host clamps the slot.
    auto* last = open<DistortionCurveCard>(CardKind::DistortionCurve, 90);
    ASSERT_NE(last, nullptr);
    // Slots count from 0 and titles from 1, so the clamped slot 47 reads "FX 48".
    EXPECT_EQ(last->slot, 47);
    EXPECT_TRUE(last->title().endsWith("FX 48"));
}

TEST_F(DistortionCurveCardTest, EditsStoreTriplesAsOneStepEach)
{
    setType("Shaper");
    auto* card = openCard();
    ASSERT_NE(card, nullptr);
    auto& ed = card->editor;
    // Returns copies, not references, because the edit that follows changes the live patch and
    // values.
    const auto before = [this] { return std::make_pair(*model().patch(), model().values()); };

    // An empty curve: the default transfer, no points; a drag stores the
    // nine fallback points of the right half.
    EXPECT_EQ(card->readoutLine(), "symmetric    0 pts");
    for (int i = 0; i <= 16; ++i)
        EXPECT_NEAR(card->valueAt(float(i) / 16.0f), reference({}, true, i / 16.0), 1.0e-6) << i;
    auto [patch, values] = before();
    const float y = card->valueAt(0.75f);
    ui.drag(ed, ed.toPixel(0.75f, y), ed.toPixel(0.75f, 0.95f));
    ASSERT_EQ(stored().size(), 27u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(stored()[3 * i], float(i) / 8.0f, 1.0e-5f) << i;
        EXPECT_EQ(stored()[3 * i + 2], 0.0f);
    }
    // Editor x = 0.75 is stored x = 0.5, the fifth point (4 / 8), and the drag's end at 0.95
    // becomes 2 * 0.95 - 1 = 0.9.
    EXPECT_NEAR(stored()[3 * 4 + 1], 0.9f, 1.0e-5f);
    EXPECT_EQ(card->readoutLine(), "symmetric    9 pts");
    expectOneStep("Distortion curve", patch, values);

    // Starting curves.
    std::tie(patch, values) = before();
    ed.applyPreset("Upside down");
    expectTriples(stored(), {0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.0f});
    expectOneStep("Distortion curve", patch, values);
    ed.applyPreset("Fast start"); // its first point lies left of the half
    // The symmetric view replaces the preset's start at -1 with a point at the centre whose bend
    // is 0; the same preset under "Asym" below keeps its start and the -0.7 bend.
    expectTriples(stored(), {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f});
    setType("Asym");
    ed.applyPreset("Fast start");
    expectTriples(stored(), {-1.0f, -1.0f, -0.7f, 1.0f, 1.0f, 0.0f});

    // Dragging a rising segment's handle up lowers its bend.
    setType("Shaper");
    ed.applyPreset("Straight"); // (0.5, 0.5), (1, 1)
    model().clearHistory();
    const auto handle = ed.toPixel(0.75f, card->valueAt(0.75f));
    // Pixel y grows downwards, so subtracting 36 moves the handle up. The bend belongs to the
    // point that starts the segment, hence -0.4 in the first triple.
    ui.drag(ed, handle, handle - juce::Point<float>(0.0f, 36.0f));
    expectTriples(stored(), {0.0f, 0.0f, -0.4f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(model().undoName(), "Distortion curve");

    // Left-half points stored while asymmetric stay in the patch, hidden in
    // the symmetric view; the next store there keeps only the right half.
    setType("Shaper Asym");
    store({-1.0f, -0.5f, 0.0f, -0.2f, 0.3f, 0.0f, 0.4f, 0.6f, 0.2f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(ed.points().size(), 4u);
    setType("Tube");
    // Switching the type changes the view but not the data: all four triples are still stored.
    EXPECT_EQ(stored().size(), 12u);
    const auto shown = ed.points();
    ASSERT_EQ(shown.size(), 2u);
    // Stored (0.4, 0.6) shows at ((0.4 + 1) / 2, (0.6 + 1) / 2) = (0.7, 0.8); the points at -1 and
    // -0.2 fall left of 0.5 and are hidden.
    EXPECT_NEAR(shown[0].x, 0.7f, 1.0e-6f);
    EXPECT_NEAR(shown[0].y, 0.8f, 1.0e-6f);
    EXPECT_EQ(shown[0].bend, 0.2f);
    EXPECT_EQ(card->readoutLine(), "symmetric    2 pts");
    ed.flip(true);
    // The flip negates y and bend and leaves x alone: (0.4, 0.6, 0.2) becomes (0.4, -0.6, -0.2).
    expectTriples(stored(), {0.4f, -0.6f, -0.2f, 1.0f, -1.0f, 0.0f});

    // Reset empties the curve as its own step.
    model().clearHistory();
    ed.onReset();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(model().undoName(), "Reset distortion curve");
}

// The table is keyed on the stored floats and the symmetry, not on the type, and is rebuilt when a
// read finds either changed.
TEST_F(DistortionCurveCardTest, BakesOnlyWhenCurveOrSymmetryChange)
{
    setType("Shaper");
    // The points aren't in x order: -0.6 comes last, after 1.0.
    store({0.0f, 0.0f, 0.3f, 0.5f, 0.8f, -0.5f, 1.0f, 0.9f, 0.0f, -0.6f, 0.2f, 0.0f});
    auto* card = openCard();
    ASSERT_NE(card, nullptr);
    int bakes = 0;
    // Counts the calls and still forwards to the real baker, so the values stay comparable with
    // reference().
    card->bake = [&bakes](const float* p, int n, bool sym, float* out) {
        ++bakes;
        fx::dist::bakeCurve(p, n, sym, out);
    };
    auto& ed = card->editor;

    // The card reads bakeCurve's own table.
    for (const bool asym : {false, true}) {
        setType(asym ? "Shaper Asym" : "Shaper");
        for (int i = 0; i <= 40; ++i)
            EXPECT_NEAR(card->valueAt(float(i) / 40.0f), reference(stored(), !asym, i / 40.0), 1.0e-6) << i;
    }
    setType("Shaper");
    render(ed);
    // The baseline is taken after a render, when the switch back to "Shaper" has already been
    // baked; later checks count from here.
    const int baked = bakes;
    render(ed);
    render(ed);
    EXPECT_EQ(bakes, baked);
    {
        AllocationScope scope; // unchanged curve: answered from the table
        float sum = 0.0f;
        for (int i = 0; i <= 500; ++i)
            sum += card->valueAt(float(i) / 500.0f);
        EXPECT_EQ(scope.count(), 0u);
        EXPECT_GT(sum, 0.0f);
    }
    setType("Hard Clip"); // another symmetric type: same table
    render(ed);
    EXPECT_EQ(bakes, baked);
    setType("Asym");
    render(ed);
    EXPECT_EQ(bakes, baked + 1);
    auto changed = stored();
    // Index 4 is the second point's y, which goes from 0.8 to 0.5.
    changed[4] = 0.5f;
    store(changed);
    render(ed);
    EXPECT_EQ(bakes, baked + 2);
    EXPECT_NEAR(card->valueAt(0.75f), reference(changed, false, 0.75), 1.0e-6);
    // A trailing incomplete triple is ignored, yet a change all the same.
    changed.push_back(0.1f);
    store(changed);
    EXPECT_NEAR(card->valueAt(0.3f), reference(changed, false, 0.3), 1.0e-6);
    // No render came before this, so valueAt itself baked the new table. The 13 floats make 4
    // whole triples, yet the extra one still counts as a change.
    EXPECT_EQ(bakes, baked + 3);
    EXPECT_EQ(card->readoutLine(), "asymmetric    4 pts");
}

TEST_F(DistortionCurveCardTest, PicturesShowGhostsMirroredThroughTheCentre)
{
    const auto& t = ui::theme();
    setType("Shaper");
    store({0.0f, 0.0f, 0.0f, 0.4f, 0.7f, -0.3f, 1.0f, 0.8f, 0.0f});
    auto* card = openCard();
    ASSERT_NE(card, nullptr);
    auto* f = frame(CardKind::DistortionCurve, 2);
    ASSERT_TRUE(pumpUntil([&] { return f->isShowing(); }));
    auto& ed = card->editor;

    // Each point right of the centre has a ghost at (1 - x, 1 - y): the
    // picture there is the one without ghosts under the ghost's colour.
    auto withGhosts = render(ed);
    // Switches the ghosts off by hand for a comparison picture of the same curve, then restores
    // the flag for the checks that follow.
    ed.mirror = false;
    const auto without = render(ed);
    ed.mirror = true;
    const auto ghost = t.inkAlt.withAlpha(juce::uint8(0x59));
    for (const auto& p : ed.points()) {
        // The centre point would be its own mirror image, so it is skipped. Stored (0.4, 0.7)
        // shows at (0.7, 0.85), which puts its ghost at (0.3, 0.15).
        if (p.x <= 0.5f)
            continue;
        const auto at = ed.toPixel(1.0f - p.x, 1.0f - p.y);
        const int x = int(at.x), y = int(at.y);
        EXPECT_TRUE(near(withGhosts.getPixelAt(x, y), without.getPixelAt(x, y).overlaidWith(ghost))) << p.x;
        // Half the ghost's height, 0.075 for that point, is clear of the ghost, so both pictures
        // must agree there exactly.
        const auto away = ed.toPixel(1.0f - p.x, 0.5f * (1.0f - p.y));
        EXPECT_EQ(withGhosts.getPixelAt(int(away.x), int(away.y)), without.getPixelAt(int(away.x), int(away.y)));
    }
    // The curve through the left half is the mirrored right half, shaded.
    for (const float x : {0.1f, 0.2f, 0.4f})
        EXPECT_TRUE(strokeAt(withGhosts, ed.toPixel(x, card->valueAt(x)))) << x;
    // Turning the curve half a turn about (0.5, 0.5) maps x to 1 - x and y to 1 - y, which ties
    // the value at 0.2 to the one at 0.8.
    EXPECT_NEAR(card->valueAt(0.2f), 1.0f - card->valueAt(0.8f), 1.0e-3f);
    EXPECT_TRUE(saveShot(*f, "curves", "distortion-symmetric").existsAsFile());

    // "Shaper Asym": the full range, no ghosts, no shade.
    setType("Shaper Asym");
    store({-1.0f, -0.2f, 0.0f, -0.3f, 0.4f, 0.5f, 0.2f, -0.1f, 0.0f, 1.0f, 0.9f, 0.0f});
    withGhosts = render(ed);
    EXPECT_EQ(ed.points().size(), 4u);
    // Samples on both sides of the centre, since the left half is now drawn from its own points
    // instead of mirrored.
    for (const float x : {0.05f, 0.3f, 0.55f, 0.9f})
        EXPECT_TRUE(strokeAt(withGhosts, ed.toPixel(x, card->valueAt(x)))) << x;
    EXPECT_TRUE(near(withGhosts.getPixelAt(30, 30), ui::plotShade()));
    EXPECT_TRUE(saveShot(*f, "curves", "distortion-shaper-asym").existsAsFile());
}

} // namespace
} // namespace vtl::test
