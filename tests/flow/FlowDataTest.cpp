/*
 * Pins how the Robin and Randomizer records are read from JSON, written back and repaired when the
 * input is malformed. Each test feeds text through the parser to fromJson and compares the
 * resulting fields, or writes a record with toJson and reads it again. Bad input is not rejected:
 * values are converted, clamped or replaced by defaults, and the tables of cases spell out which.
 */
#include "flow/Randomizer.h"
#include "flow/RobinData.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <string>

using vtl::Json;
using vtl::flow::RandomizerData;
using vtl::flow::Reach;
using vtl::flow::RobinData;

namespace {

using vtl::test::parseJson;

} // namespace

TEST(RobinDataTest, Defaults)
{
    // An empty object, null and a list instead of an object all read as the default record.
    for (const char* text : {"{}", "null", "[1]"}) {
        const RobinData d = RobinData::fromJson(parseJson(text));
        EXPECT_EQ(d, RobinData()) << text;
    }
    const RobinData d;
    EXPECT_TRUE(d.order.empty());
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.chain, std::vector<int32_t>{0});
    // Fixes the exact text: keys in alphabetical order, and all twelve slots written even when
    // empty.
    EXPECT_EQ(d.toJson().toString(),
              R"({"chain":[0],"current":0,"order":[],"slots":[[],[],[],[],[],[],[],[],[],[],[],[]]})");
}

TEST(RobinDataTest, ReadsWithRepairs)
{
    struct Case {
        const char* text;
        int current;
        std::vector<int32_t> chain;
    };
    // Indices are rounded and held to 0..11, so 2.5 gives 3 and 11.6 stays at 11. A string counts
    // as 0 and true as 1. An absent or empty chain becomes one entry holding current, and a longer
    // one is cut to eight.
    const Case cases[] = {
        {R"({"current":11.6})", 11, {11}},
        {R"({"current":2.5})", 3, {3}},
        {R"({"current":-0.4})", 0, {0}},
        {R"({"current":-2})", 0, {0}},
        {R"({"current":"3"})", 0, {0}},
        {R"({"current":true})", 1, {1}},
        {R"({"current":5,"chain":[]})", 5, {5}},
        {R"({"chain":[14,-1]})", 0, {11, 0}},
        {R"({"chain":[3,3,3,3,3,3,3,3,3,3]})", 0, {3, 3, 3, 3, 3, 3, 3, 3}},
        {R"({"chain":[1e300,"x"]})", 0, {11, 0}},
    };
    for (const Case& c : cases) {
        const RobinData d = RobinData::fromJson(parseJson(c.text));
        EXPECT_EQ(d.current, c.current) << c.text;
        EXPECT_EQ(d.chain, c.chain) << c.text;
    }
    const RobinData d = RobinData::fromJson(parseJson(
        R"({"order":[9,-1,2.5,"A",3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3],
            "slots":[[250,-3,true,"x"],{"a":1},[],[],[],[],[],[],[],[],[],[],[7]]})"));
    EXPECT_EQ(d.order.size(), 20u);
    // Order entries are held to 0..7: 9 becomes 7, -1 becomes 0, 2.5 rounds to 3 and "A" reads as
    // 0.
    EXPECT_EQ(std::vector<int32_t>(d.order.begin(), d.order.begin() + 4), (std::vector<int32_t>{7, 0, 3, 0}));
    // Slot values are not clamped, so 250 and -3 survive.
    EXPECT_EQ(d.slots[0], (std::vector<float>{250.0f, -3.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(d.slots[1].empty());
    // The [7] in the input is the thirteenth slot, beyond the twelve kept, and must not spill into
    // the last one.
    EXPECT_TRUE(d.slots[11].empty());
}

TEST(RobinDataTest, RoundTrip)
{
    // Every index is already in range, so no repair can alter the record on the way back.
    RobinData d;
    d.order = {7, 0, 3};
    d.current = 9;
    d.chain = {1, 11, 4};
    d.slots[3] = {0.25f, 100.0f, -0.3f};
    EXPECT_EQ(RobinData::fromJson(parseJson(d.toJson().toString())), d);
}

TEST(RandomizerDataTest, ReadsWritesAndRepairs)
{
    const RandomizerData def = RandomizerData::fromJson(parseJson("{}"));
    EXPECT_TRUE(def.targets.empty());
    EXPECT_EQ(def.reach, Reach::Medium);
    EXPECT_EQ(RandomizerData().toJson().toString(), R"({"reach":1,"targets":[]})");

    const RandomizerData d =
        RandomizerData::fromJson(parseJson(R"({"targets":[3.9,-2,4294967296,1e300,"x",true,-1e300],"reach":9})"));
    // Targets drop the fraction, 3.9 giving 3, where Robin's indices round. They are held to the
    // unsigned 32-bit range, so 4294967296 becomes 4294967295.
    EXPECT_EQ(d.targets, (std::vector<uint32_t>{3, 0, 4294967295u, 4294967295u, 0, 1, 0}));
    EXPECT_EQ(d.reach, Reach::Crazy);
    struct Case {
        const char* text;
        Reach want;
    };
    // A string falls back to the default, Medium, while false converts to zero and gives Light.
    for (const Case& c : {Case{R"({"reach":-3})", Reach::Light},
                          {R"({"reach":2.5})", Reach::Wild},
                          {R"({"reach":"2"})", Reach::Medium},
                          {R"({"reach":false})", Reach::Light}})
        EXPECT_EQ(RandomizerData::fromJson(parseJson(c.text)).reach, c.want) << c.text;

    RandomizerData r;
    // The largest target would become 4294967296 if it passed through a float, so the trip must
    // keep more precision.
    r.targets = {0, 17, 4294967295u};
    r.reach = Reach::Heavy;
    EXPECT_EQ(RandomizerData::fromJson(parseJson(r.toJson().toString())), r);
}
