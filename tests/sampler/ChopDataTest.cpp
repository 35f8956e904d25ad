/*
 * Tests how the chop record is read from and written to JSON. Reading never rejects a record: a
 * number outside its range goes to the nearest limit, and a value of the wrong type leaves the
 * default. The repair tests parse small JSON texts and look at single fields, while the last test
 * sends a filled record through text and back and expects an equal one.
 */
#include "sampler/ChopData.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

using vtl::Json;
using vtl::chop::ChopData;
using vtl::chop::ChopSlice;
using vtl::chop::LayerData;

namespace {

Json parse(const std::string& text)
{
    return vtl::test::parseJson(text);
}

// A record with one layer (B) read from `layer`, the text of a layer object.
ChopData withLayer(const std::string& layer)
{
    // The null in front puts the given object at index 1, so callers read layers[1].
    return ChopData::fromJson(parse(R"({"layers":[null,)" + layer + "]}"));
}

} // namespace

TEST(ChopDataTest, DefaultsAndRepairs)
{
    // A root that isn't an object, an object without layers and layers that aren't an array all
    // give the default record.
    for (const char* text : {"null", "3", "{}", R"({"layers":"x"})"}) {
        const ChopData d = ChopData::fromJson(parse(text));
        EXPECT_EQ(d, ChopData()) << text;
    }
    const ChopData d;
    for (const LayerData& l : d.layers) {
        EXPECT_TRUE(l.samplePath.empty());
        EXPECT_TRUE(l.sampleName.empty());
        EXPECT_EQ(l.factoryIndex, -1);
        EXPECT_TRUE(l.sliced);
        EXPECT_FALSE(l.loop);
        EXPECT_EQ(l.bpm, 120.0f);
        EXPECT_FALSE(l.bpmLocked);
        EXPECT_EQ(l.detectedBpm, 0.0f);
        EXPECT_EQ(l.whole, ChopSlice());
        EXPECT_TRUE(l.slices.empty());
    }
    EXPECT_EQ(d.trigger, 0);

    // Two layer objects set A and B; six use the first four; a null element
    // keeps its layer's defaults while later elements are still read.
    const ChopData two = ChopData::fromJson(parse(R"({"layers":[{"bpm":90},{"sampleName":"b"}]})"));
    EXPECT_EQ(two.layers[0].bpm, 90.0f);
    EXPECT_EQ(two.layers[1].sampleName, "b");
    EXPECT_EQ(two.layers[2], LayerData());
    EXPECT_EQ(two.layers[3], LayerData());
    const ChopData six = ChopData::fromJson(parse(
        R"({"layers":[{"samplePath":"a.wav"},null,{"factoryIndex":12.5},{"factoryIndex":-1e300},{"samplePath":"e"},{}]})"));
    // The fifth and sixth elements have no layer to go to and are ignored.
    EXPECT_EQ(six.layers[0].samplePath, "a.wav");
    EXPECT_EQ(six.layers[1], LayerData());
    // Halves round away from zero: 12.5 gives 13, where rounding to even would give 12.
    EXPECT_EQ(six.layers[2].factoryIndex, 13);
    // The clamp has to come before the conversion, since casting a double outside the range of int
    // is undefined.
    EXPECT_EQ(six.layers[3].factoryIndex, INT_MIN);

    struct Case {
        const char* text;
        int want;
    };
    // Numbers are rounded and held to 0..4, and true counts as 1. The string "2" is not read as a
    // number and leaves the default 0.
    for (const Case& c : {Case{R"({"trigger":7})", 4},
                          {R"({"trigger":-3})", 0},
                          {R"({"trigger":2.5})", 3},
                          {R"({"trigger":true})", 1},
                          {R"({"trigger":1e20})", 4},
                          {R"({"trigger":"2"})", 0}})
        EXPECT_EQ(ChopData::fromJson(parse(c.text)).trigger, c.want) << c.text;
}

TEST(ChopDataTest, FieldRepairs)
{
    // Each case reads one layer or slice field and checks the repaired value.
    struct Case {
        const char* layer;
        // A predicate per case, because each row looks at a different field and some look at
        // several.
        std::function<bool(const LayerData&)> check;
    };
    // at() throws if the slice wasn't read at all, so such a case fails instead of reading past
    // the end.
    const auto slice = [](const LayerData& l) { return l.slices.at(0); };
    // The float limits are compared exactly because a clamped value is the limit itself. For flags
    // a nonzero number counts as true, but a string such as "yes" does not. Start and end are
    // clamped separately, so an end before its start is kept.
    const Case cases[] = {
        {R"({"slices":[{"key":200}]})", [&](const LayerData& l) { return slice(l).key == 127; }},
        {R"({"slices":[{"key":-5}]})", [&](const LayerData& l) { return slice(l).key == -1; }},
        {R"({"slices":[{"key":-1e20}]})", [&](const LayerData& l) { return slice(l).key == -1; }},
        {R"({"slices":[{"stretchMode":9}]})", [&](const LayerData& l) { return slice(l).stretchMode == 3; }},
        {R"({"slices":[{"release":0}]})", [&](const LayerData& l) { return slice(l).release == 0.001f; }},
        {R"({"slices":[{"stretch":100}]})", [&](const LayerData& l) { return slice(l).stretch == 15.0f; }},
        {R"({"slices":[{"ppRate":0}]})", [&](const LayerData& l) { return slice(l).ppRate == 0.1f; }},
        {R"({"slices":[{"pitch":-40,"fine":90,"attack":-1,"decay":9,"sustain":2,"volume":3}]})",
         [&](const LayerData& l) {
             // All six values are beyond a limit in the same object, which shows that each field
             // is repaired on its own.
             const ChopSlice s = slice(l);
             return s.pitch == -12.0f && s.fine == 50.0f && s.attack == 0.0f && s.decay == 2.0f && s.sustain == 1.0f
                 && s.volume == 2.0f;
         }},
        {R"({"slices":[{"start":1e20,"end":-1e20}]})",
         [&](const LayerData& l) { return slice(l).start == INT_MAX && slice(l).end == 0; }},
        {R"({"slices":[{"start":10.5,"end":20.4}]})",
         [&](const LayerData& l) { return slice(l).start == 11 && slice(l).end == 20; }},
        {R"({"slices":[{"reverse":2,"pingPong":"yes"}]})",
         [&](const LayerData& l) { return slice(l).reverse && !slice(l).pingPong; }},
        {R"({"slices":[{"reverse":"yes"}]})", [&](const LayerData& l) { return !slice(l).reverse; }},
        {R"({"slices":[3,{"pitch":1}]})",
         [&](const LayerData& l) {
             // An element that isn't an object still takes its place as a default slice, so later
             // slices keep their index.
             return l.slices.size() == 2 && l.slices[0] == ChopSlice() && l.slices[1].pitch == 1;
         }},
        {R"({"slices":{"0":{}}})", [](const LayerData& l) { return l.slices.empty(); }},
        {R"({"whole":{"pitch":5}})", [](const LayerData& l) { return l.whole.pitch == 5.0f; }},
        {R"({"whole":7})", [](const LayerData& l) { return l.whole == ChopSlice(); }},
        {R"({"bpm":5})", [](const LayerData& l) { return l.bpm == 20.0f; }},
        {R"({"bpm":"fast"})", [](const LayerData& l) { return l.bpm == 120.0f; }},
        {R"({"bpm":1e300})", [](const LayerData& l) { return l.bpm == 999.0f; }},
        {R"({"detectedBpm":-1})", [](const LayerData& l) { return l.detectedBpm == 0.0f; }},
        {R"({"sliced":0,"loop":1,"bpmLocked":true})",
         [](const LayerData& l) { return !l.sliced && l.loop && l.bpmLocked; }},
        {R"({"samplePath":4,"sampleName":["x"]})",
         [](const LayerData& l) { return l.samplePath.empty() && l.sampleName.empty(); }},
        {R"({"factoryIndex":1e20})", [](const LayerData& l) { return l.factoryIndex == INT_MAX; }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(withLayer(c.layer).layers[1])) << c.layer;
}

TEST(ChopDataTest, RoundTrip)
{
    ChopData d;
    // The quotes in the path must be escaped on writing, or the text would not parse back.
    d.layers[1].samplePath = "/loops/\"drums\".wav";
    d.layers[1].sampleName = "Drums";
    // 97.3 has no exact float form, so the text needs enough digits to lead back to the same
    // float; the final comparison allows no error.
    d.layers[1].bpm = 97.3f;
    d.layers[1].bpmLocked = true;
    d.layers[1].detectedBpm = 96.123f;
    d.layers[1].loop = true;
    d.layers[1].sliced = false;
    d.layers[1].whole.pitch = 0.1f;
    d.layers[1].whole.stretchMode = 2;
    // Each field gets a value other than its default, so one forgotten in writing or reading
    // breaks the equality. The values also stay within the repair limits, or reading would change
    // them.
    ChopSlice s;
    s.start = 500;
    s.end = 100; // kept as written, never validated
    s.pitch = -3.7f;
    s.attack = 0.123f;
    s.release = 1.7f;
    s.stretch = 2.3f;
    s.reverse = true;
    s.key = 64;
    s.decay = 0.3f;
    s.sustain = 0.41f;
    s.fine = -13.3f;
    s.volume = 1.3f;
    s.stretchMode = 3;
    s.pingPong = true;
    s.ppRate = 0.7f;
    d.layers[1].slices = {s, ChopSlice()};
    d.layers[2].factoryIndex = 2176;
    d.trigger = 3;
    const Json j = d.toJson();
    // All four layers are written, including those still at their defaults, so a layer's index is
    // its place in the array.
    EXPECT_EQ(j.get("layers").size(), 4u);
    // An empty slice list must be written as an empty array, not as null or an object.
    EXPECT_TRUE(j.get("layers")[0].get("slices").isArray());
    EXPECT_EQ(j.get("layers")[0].get("slices").size(), 0u);
    // Goes through the actual text, so number formatting and string escaping are tested along with
    // the structure.
    EXPECT_EQ(ChopData::fromJson(parse(j.toString())), d);
}
