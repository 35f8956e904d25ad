#include "sampler/ChopData.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using vtl::Json;
using vtl::chop::ChopData;
using vtl::chop::LayerData;

namespace {

Json parse(const std::string& text)
{
    return vtl::test::parseJson(text);
}

} // namespace

TEST(ChopDataTest, DefaultsAndRepairs)
{
    for (const char* text : {"null", "3", "{}", R"({"layers":"x"})"}) {
        const ChopData d = ChopData::fromJson(parse(text));
        EXPECT_EQ(d, ChopData()) << text;
    }
    const ChopData d;
    for (const LayerData& l : d.layers) {
        EXPECT_TRUE(l.samplePath.empty());
        EXPECT_EQ(l.factoryIndex, -1);
    }
    EXPECT_EQ(d.trigger, 0);

    const ChopData two = ChopData::fromJson(parse(
        R"({"layers":[{"samplePath":"a.wav"},null,{"factoryIndex":12.5},{"factoryIndex":-1e300},{"samplePath":"e"}]})"));
    EXPECT_EQ(two.layers[0].samplePath, "a.wav");
    EXPECT_EQ(two.layers[1], LayerData());
    EXPECT_EQ(two.layers[2].factoryIndex, 13);
    EXPECT_EQ(two.layers[3].factoryIndex, INT_MIN);

    struct Case {
        const char* text;
        int want;
    };
    for (const Case& c : {Case{R"({"trigger":7})", 4},
                          {R"({"trigger":-3})", 0},
                          {R"({"trigger":2.5})", 3},
                          {R"({"trigger":true})", 1},
                          {R"({"trigger":"2"})", 0}})
        EXPECT_EQ(ChopData::fromJson(parse(c.text)).trigger, c.want) << c.text;
}

TEST(ChopDataTest, RoundTrip)
{
    ChopData d;
    d.layers[1].samplePath = "/loops/\"drums\".wav";
    d.layers[2].factoryIndex = 2176;
    d.trigger = 3;
    const Json j = d.toJson();
    EXPECT_EQ(j.get("layers").size(), 4u);
    EXPECT_EQ(ChopData::fromJson(parse(j.toString())), d);
}
