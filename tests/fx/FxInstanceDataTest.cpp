/*
 * Checks how FxInstanceData is rebuilt from JSON and written back. One test feeds malformed or
 * out-of-range values through read() and expects repaired fields rather than a rejection. The
 * other compares exact output text, then sends that text back through read() to confirm the round
 * trip.
 */
#include "fx/FxInstanceData.h"
#include "content/SampleData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using vtl::Json;
using vtl::fx::FxInstanceData;

namespace {

FxInstanceData read(const std::string& text)
{
    bool ok = false;
    const Json j = Json::parse(text, &ok);
    // Non-fatal, so a parse failure is reported with its text and the conversion still runs.
    EXPECT_TRUE(ok) << text;
    return FxInstanceData::fromJson(j);
}

} // namespace

TEST(FxInstanceDataTest, ReadsWithRepairs)
{
    const FxInstanceData split = read(R"({"kind": 14, "bands": [[3, 4], [], 7, [60, -2, "x", 1e300, true]]})");
    EXPECT_EQ(split.kind, 14);
    // Entries clamp to 0..47: 60 gives 47 and -2 gives 0. The non-array 7 becomes an empty list,
    // so later bands keep their index.
    EXPECT_EQ(split.bands, (std::vector<std::vector<int32_t>>{{3, 4}, {}, {}, {47, 0, 0, 47, 1}}));

    struct KindCase {
        const char* text;
        int want;
    };
    // Numbers round, then clamp to 0..15: 2.5 gives 3, while 15.5 stays at 15.
    const KindCase kinds[] = {{R"({"kind":15.5})", 15},
                              {R"({"kind":"3"})", 0},
                              {R"({"kind":true})", 1},
                              {R"({"kind":-0.5})", 0},
                              {R"({"kind":1e300})", 15},
                              {R"({"kind":2.5})", 3},
                              {"[]", 0},
                              {"null", 0}};
    for (const KindCase& c : kinds)
        EXPECT_EQ(read(c.text).kind, c.want) << c.text;

    // An object yields one zero per member, unlike the string below, which yields nothing.
    EXPECT_EQ(read(R"({"curve": {"a": 1, "b": 2}})").curve, (std::vector<float>{0.0f, 0.0f}));
    // 1e300 does not fit a float and becomes 0 instead of infinity.
    EXPECT_EQ(read(R"({"extra": [1.5, "x", false, 1e300]})").extra, (std::vector<float>{1.5f, 0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(read(R"({"curve": "abc", "ir": 5, "bands": {"0": [1]}})").curve.empty());
    EXPECT_EQ(read(R"({"ir": "Hall.wav"})").ir, "Hall.wav");
}

TEST(FxInstanceDataTest, WritesOnlyWhatIsSet)
{
    FxInstanceData d;
    d.kind = 2;
    EXPECT_EQ(d.toJson().toString(), R"({"kind":2})");

    d.bands = {{1, 2}, {}};
    d.ir = "room";
    d.curve = {0.0f, 0.3f, -1.0f};
    d.extra = {1e6f, 0.125f};
    d.runtimeIr = std::make_shared<const vtl::SampleData>();
    const std::string text = d.toJson().toString();
    // Keys come out in alphabetical order. Nine significant digits let 0.3f be read back exactly,
    // which the equality check on curve needs.
    EXPECT_EQ(text, R"({"bands":[[1,2],[]],"curve":[0,0.300000012,-1],"extra":[1000000,0.125],"ir":"room","kind":2})");

    const FxInstanceData back = read(text);
    EXPECT_EQ(back.kind, d.kind);
    EXPECT_EQ(back.bands, d.bands);
    EXPECT_EQ(back.ir, d.ir);
    EXPECT_EQ(back.curve, d.curve);
    EXPECT_EQ(back.extra, d.extra);
    EXPECT_EQ(back.runtimeIr, nullptr); // runtime references are never stored

    // A copy shares the runtime references.
    const FxInstanceData copy = d;
    EXPECT_EQ(copy.runtimeIr.get(), d.runtimeIr.get());
}
