/*
 * Pins the numeric codes of modulation sources, the shape of drawn curves, and how routes are
 * stored as JSON and read back. Codes and written keys are compared literally, since saved data
 * depends on them. Reading is tolerant: bad input is replaced by defaults, clamped or reordered,
 * not reported as an error. The two helpers build a JSON value from text and a curve from raw
 * points, which the cases then evaluate, bake or convert.
 */
#include "core/ModRoute.h"
#include "core/DrawnCurve.h"
#include "core/ModSrc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using vtl::CurvePoint;
using vtl::DrawnCurve;
using vtl::Json;
using vtl::ModRoute;
using vtl::ModSrc;

namespace {

Json parsed(const std::string& text)
{
    // The check is not fatal, so after bad text the test continues with a null value. Texts
    // holding nan and inf pass it too, because the parser accepts them as numbers.
    bool ok = false;
    Json j = Json::parse(text, &ok);
    EXPECT_TRUE(ok) << text;
    return j;
}

DrawnCurve curveOf(std::initializer_list<CurvePoint> pts)
{
    DrawnCurve c;
    // Points are stored exactly as given, without sorting or clamping. That lets cases build
    // curves which fromJson would have repaired.
    c.points = pts;
    return c;
}

} // namespace

TEST(ModSrcTest, NamesAndFlags)
{
    struct Case {
        int code;
        const char* name;
        bool perVoice;
        bool bipolar;
    };
    // The table takes the ends of the code blocks and the codes just outside them, such as 41 and
    // 42 around the last LFO. Codes in gaps must read as "None" with both flags off.
    const Case cases[] = {
        {-1, "None", false, false},       {0, "Env 1", true, false},     {31, "Env 32", true, false},
        {32, "LFO 1", true, true},        {41, "LFO 10", true, true},    {42, "None", false, false},
        {45, "None", false, false},       {48, "Macro 1", false, false}, {56, "Macro 9", false, false},
        {57, "None", false, false},       {64, "Velocity", true, false}, {65, "Key", true, false},
        {66, "Random", true, false},      {67, "Alt", true, false},      {68, "None", false, false},
        {80, "Osc A", true, false},       {83, "Osc D", true, false},    {87, "Osc H", true, false},
        {88, "Noise", true, false},       {89, "Noise 2", true, false},  {90, "Filter 1", true, false},
        {91, "Filter 2", true, false},    {92, "None", false, false},    {96, "Mod Wheel", false, false},
        {97, "Aftertouch", false, false}, {98, "Pressure", true, false}, {99, "Slide", true, false},
        {100, "Pitch Bend", false, true}, {101, "None", false, false},   {-32768, "None", false, false},
    };
    for (const Case& c : cases) {
        const ModSrc s = ModSrc(c.code);
        EXPECT_EQ(vtl::modSrcName(s), c.name) << c.code;
        EXPECT_EQ(vtl::modSrcIsPerVoice(s), c.perVoice) << c.code;
        EXPECT_EQ(vtl::modSrcDefaultBipolar(s), c.bipolar) << c.code;
    }
}

TEST(ModSrcTest, AllSourcesAreExactlyTheNamedCodes)
{
    const std::vector<ModSrc> all = vtl::allModSources();
    // The blocks add up to 72: 32 envelopes, 10 LFOs, 9 macros, 4 codes from 64, 12 from 80 and 5
    // from 96. A new source changes this count.
    ASSERT_EQ(all.size(), 72u);
    // Strictly rising codes also rule out duplicates, which the set built below would hide.
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(int(all[i - 1]), int(all[i]));
    EXPECT_EQ(all.front(), ModSrc::Env1);
    EXPECT_EQ(all.back(), ModSrc::PitchBend);

    std::set<int> listed;
    for (ModSrc s : all)
        listed.insert(int(s));
    // Compares in both directions: a listed code without a name fails, and so does a named code
    // missing from the list. The range runs past both ends of the list.
    for (int code = -5; code <= 130; ++code)
        EXPECT_EQ(listed.count(code) == 1, vtl::modSrcName(ModSrc(code)) != "None") << code;
}

TEST(DrawnCurveTest, EvalFollowsTheSegmentFormula)
{
    // A curve without points is the identity, with its input clamped to 0..1.
    const DrawnCurve empty;
    EXPECT_EQ(empty.eval(-0.2f), 0.0f);
    EXPECT_EQ(empty.eval(1.7f), 1.0f);
    EXPECT_EQ(empty.eval(0.3f), 0.3f);

    // A point's bend shapes the segment to its right: the position t within it is raised to the
    // power 2^(-3 * bend). Bend 0.5 gives an exponent of about 0.354, and 0.25 raised to that is
    // 0.6125.
    const DrawnCurve raised = curveOf({{0, 0, 0.5f}, {1, 1, 0}});
    EXPECT_NEAR(raised.eval(0.25f), std::pow(0.25, 1.0 / std::pow(2.0, 1.5)), 1e-6);
    EXPECT_NEAR(raised.eval(0.25f), 0.6125, 1e-4);

    const DrawnCurve lowered = curveOf({{0.2f, 1, -1}, {0.6f, -1, 0}});
    EXPECT_EQ(lowered.eval(0.0f), 1.0f);  // before the first point
    EXPECT_EQ(lowered.eval(0.9f), -1.0f); // after the last point
    // 0.4 lies halfway between 0.2 and 0.6, and bend -1 gives exponent 8, so the result is 1 - 2 *
    // 0.5^8, or about 0.992.
    EXPECT_NEAR(lowered.eval(0.4f), 1.0 - 2.0 * std::pow(0.5, 8.0), 1e-6);

    // Two points with the same x form a jump. Exactly at 0.5 the earlier point's y counts, and
    // just beyond it the later one's.
    const DrawnCurve step = curveOf({{0, 0, 0}, {0.5f, 0.2f, 0}, {0.5f, 0.8f, 0}, {1, 1, 0}});
    EXPECT_FLOAT_EQ(step.eval(0.5f), 0.2f);
    EXPECT_NEAR(step.eval(0.5001f), 0.8f, 1e-3);
    EXPECT_NEAR(step.eval(0.75f), 0.9f, 1e-6);

    const DrawnCurve single = curveOf({{0.3f, 0.7f, 0.4f}});
    for (float x : {-1.0f, 0.0f, 0.3f, 0.9f, 2.0f})
        EXPECT_EQ(single.eval(x), 0.7f);

    // Unordered points never break the lookup: the last point's y is returned.
    const DrawnCurve unordered = curveOf({{0.0f, 0.1f, 0}, {0.8f, 0.5f, 0}, {0.4f, 0.9f, 0}});
    EXPECT_EQ(unordered.eval(0.6f), 0.9f);
}

TEST(DrawnCurveTest, BakeSamplesSixtyFivePoints)
{
    // One extra element behind the table reveals a bake that writes too far.
    float table[DrawnCurve::kTableSize + 1];
    table[DrawnCurve::kTableSize] = 123.0f; // guard

    DrawnCurve().bake(table);
    // Entry k samples x = k/64, so 65 entries are needed to include both 0 and 1.
    for (int k = 0; k < DrawnCurve::kTableSize; ++k)
        EXPECT_FLOAT_EQ(table[k], float(k) / 64.0f);
    EXPECT_EQ(table[64], 1.0f);
    EXPECT_EQ(table[65], 123.0f);

    const DrawnCurve bent = curveOf({{0, 0.2f, -0.5f}, {1, 0.6f, 0}});
    bent.bake(table);
    for (int k = 0; k <= 64; ++k) {
        // Bend -0.5 gives the exponent 2^1.5, and y runs from 0.2 to 0.6, hence the offset 0.2 and
        // the span 0.4.
        const double t = std::pow(k / 64.0, std::pow(2.0, 1.5));
        EXPECT_NEAR(table[k], 0.2 + 0.4 * t, 1e-6) << k;
    }
    EXPECT_EQ(table[65], 123.0f);
}

TEST(DrawnCurveTest, JsonReadingRepairsPoints)
{
    // Builds 40 valid points with rising x, so that only the limit of 32 points can shorten the
    // result.
    std::string forty = "[";
    for (int i = 0; i < 40; ++i) {
        forty += i ? ",[" : "[";
        forty += std::to_string(i / 40.0);
        forty += ",1,0]";
    }
    forty += "]";
    EXPECT_EQ(DrawnCurve::fromJson(parsed(forty)).points.size(), 32u);

    // x is clamped first and then raised to the repaired x of the point before it, which keeps the
    // points ordered for eval. Bad items are repaired, not dropped, so the number of points stays
    // the same.
    const DrawnCurve c = DrawnCurve::fromJson(
        parsed("[[0.5,1,3],[0.25,2,-3],\"junk\",[2,-7],[-1,0,0.5],[nan,inf,-inf],[true,1e300,0]]"));
    const std::vector<CurvePoint> expected = {
        {0.5f, 1, 1},  // bend clamped
        {0.5f, 2, -1}, // x raised to its predecessor
        {0.5f, 0, 0},  // a non-array item reads as zeros, then is raised
        {1, -7, 0},    // x clamped, y not, bend missing
        {1, 0, 0.5f},  // x clamped to 0, then raised
        {1, 0, 0},     // non-finite numbers read as defaults
        {1, 0, 0},     // y beyond float range reads as default
    };
    EXPECT_EQ(c.points, expected);

    EXPECT_TRUE(DrawnCurve::fromJson(parsed("{\"a\":1}")).points.empty());
    EXPECT_TRUE(DrawnCurve::fromJson(Json()).points.empty());

    // These values are exact binary fractions, so the text restores them without rounding and the
    // curves can be compared for equality.
    const DrawnCurve orig = curveOf({{0, 0.25f, 0.5f}, {0.5f, -2, -0.125f}, {1, 1, 0}});
    EXPECT_EQ(orig.toJson().toString(), "[[0,0.25,0.5],[0.5,-2,-0.125],[1,1,0]]");
    EXPECT_EQ(DrawnCurve::fromJson(parsed(orig.toJson().toString())), orig);
}

TEST(ModRouteTest, DefaultRouteWritesOnlyTheAlwaysKeys)
{
    EXPECT_EQ(ModRoute().toJson().toString(), "{\"amount\":0,\"bipolar\":false,\"dst\":\"\",\"output\":1,\"src\":-1}");

    ModRoute r;
    r.src = ModSrc::Lfo1;
    r.dst = "voice_glide";
    r.aux = ModSrc::ModWheel;
    r.bypass = true;
    r.cable = true;
    r.curve = -0.5f;
    r.drawn = curveOf({{0, 1, 0}});
    // Setting aux brings auxCurve and auxInvert along even at their defaults. bipolar is written
    // even when false: a missing key reads as the source's own default, which is true for LFO 1.
    EXPECT_EQ(r.toJson().toString(),
              "{\"amount\":0,\"aux\":96,\"auxCurve\":0,\"auxInvert\":false,\"bipolar\":false,\"bypass\":true,"
              "\"cable\":true,\"curve\":-0.5,\"drawn\":[[0,1,0]],\"dst\":\"voice_glide\",\"output\":1,\"src\":32}");
}

TEST(ModRouteTest, FullRouteRoundTrips)
{
    // Each field gets a value other than its default, so a key lost in writing or reading shows up
    // in the comparison.
    ModRoute r;
    r.src = ModSrc(83);
    r.dstIndex = 12;
    r.dst = "macro3";
    r.amount = -0.75f;
    r.curve = 0.25f;
    r.drawn = curveOf({{0, 0, 0.5f}, {1, 1, 0}});
    r.bipolar = true;
    r.aux = ModSrc(44); // a code in a gap passes unchanged
    r.auxInvert = true;
    r.auxCurve = -0.125f;
    r.output = 0.5f;
    r.bypass = true;
    r.cable = true;

    const ModRoute back = ModRoute::fromJson(parsed(r.toJson().toString()));
    EXPECT_EQ(back.dstIndex, -1); // not stored
    ModRoute expected = r;
    expected.dstIndex = -1;
    EXPECT_EQ(back, expected);
}

TEST(ModRouteTest, ReadingFallsBackAndClamps)
{
    struct Case {
        const char* text;
        int src;
        bool bipolar;
        float amount;
        float output;
        int aux;
    };
    // Codes round to the nearest integer, halves away from zero: 44.5 gives 45, a gap code that is
    // kept. Codes outside -1..100 become -1 and are not clamped to the nearest source. A missing
    // bipolar follows the source. Amount is limited to -1..1 and output to 0..1, and non-finite
    // values give their defaults 0 and 1.
    const Case cases[] = {
        {"{\"src\":32}", 32, true, 0, 1, -1},
        {"{\"src\":32,\"bipolar\":false}", 32, false, 0, 1, -1},
        {"{\"src\":100}", 100, true, 0, 1, -1},
        {"{\"src\":5,\"bipolar\":2}", 5, true, 0, 1, -1},
        {"{\"src\":101}", -1, false, 0, 1, -1},
        {"{\"src\":-3}", -1, false, 0, 1, -1},
        {"{\"src\":44.5}", 45, false, 0, 1, -1},
        {"{\"src\":-0.4}", 0, false, 0, 1, -1},
        {"{\"src\":true}", 1, false, 0, 1, -1},
        {"{\"src\":\"5\"}", -1, false, 0, 1, -1},
        {"{\"src\":1e300,\"aux\":-1e300}", -1, false, 0, 1, -1},
        {"{\"src\":nan,\"aux\":inf}", -1, false, 0, 1, -1},
        {"{\"output\":2,\"amount\":-4}", -1, false, -1, 1, -1},
        {"{\"output\":-1,\"amount\":0.5}", -1, false, 0.5f, 0, -1},
        {"{\"output\":nan,\"amount\":inf}", -1, false, 0, 1, -1},
        {"{\"aux\":99.5}", -1, false, 0, 1, 100},
        {"[1,2]", -1, false, 0, 1, -1},
    };
    for (const Case& c : cases) {
        const ModRoute r = ModRoute::fromJson(parsed(c.text));
        SCOPED_TRACE(c.text);
        EXPECT_EQ(int(r.src), c.src);
        EXPECT_EQ(r.bipolar, c.bipolar);
        EXPECT_EQ(r.amount, c.amount);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(int(r.aux), c.aux);
    }

    // Values of the wrong kind fall back, so "yes" does not switch bypass on, while non-zero
    // numbers count as true. An auxCurve of 1e300 clamps to 1, unlike a drawn point's y, which
    // falls back to 0 at that size.
    const ModRoute r = ModRoute::fromJson(parsed(
        "{\"dst\":7,\"curve\":-9,\"auxCurve\":1e300,\"auxInvert\":0.5,\"bypass\":\"yes\",\"cable\":1,\"drawn\":5}"));
    EXPECT_EQ(r.dst, "");
    EXPECT_EQ(r.curve, -1.0f);
    EXPECT_EQ(r.auxCurve, 1.0f);
    EXPECT_TRUE(r.auxInvert);
    EXPECT_FALSE(r.bypass);
    EXPECT_TRUE(r.cable);
    EXPECT_TRUE(r.drawn.points.empty());
    EXPECT_EQ(r.dstIndex, -1);
}
