/*
 * Checks how the stored records of the Arp, Glitch and Shaper cards are read from JSON and written
 * back. Each section tests the defaults and their exact text, then tables of odd input with the
 * value each one must turn into, and last a round trip of random records through text. Reading
 * never rejects a record: numbers are clamped, wrong types fall back and long lists are cut. The
 * random records stay inside those limits, because a value that reading corrects would not come
 * back equal.
 */
#include "core/Rng.h"
#include "flow/ArpData.h"
#include "flow/GlitchData.h"
#include "flow/ShaperData.h"

#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using vtl::Json;
using vtl::Rng;
using vtl::flow::ArpData;
using vtl::flow::ArpPattern;
using vtl::flow::ArpStep;
using vtl::flow::GlitchData;
using vtl::flow::GlitchSlot;
using vtl::flow::ShaperData;
using vtl::flow::ShaperLane;
using vtl::flow::ShaperSlot;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using vtl::test::parseJson;

// {"key": value} for values that text cannot carry.
Json with(const char* key, Json value)
{
    Json o = Json::object();
    o[key] = std::move(value);
    return o;
}

// "[n, n, ...]" with `count` numbers.
std::string numbers(int count, const char* n)
{
    // The element is any JSON text, so this also builds lists of steps, slots and lanes that are
    // longer than the reader accepts.
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += std::string(i ? "," : "") + n;
    return s + "]";
}

// The order is that of the stored step array and of the ArpStep members; the expected lists below
// rely on it.
std::vector<float> stepValues(const ArpStep& s)
{
    return {s.pitch, s.gate, s.vel, s.oct, s.roll, s.chance, s.wave, s.on ? 1.0f : 0.0f};
}

// The records compare floats exactly, so the text must carry enough digits to bring back the same
// float.
template <typename Data>
Data throughText(const Data& d)
{
    return Data::fromJson(parseJson(d.toJson().toString()));
}

float randomIn(Rng& rng, float lo, float hi)
{
    return lo + (hi - lo) * rng.uniform();
}

std::vector<float> randomList(Rng& rng, size_t count)
{
    std::vector<float> v(count);
    for (float& f : v)
        f = randomIn(rng, -1e4f, 1e4f);
    return v;
}

// Makes 1 to 8 entries from 0 to 11, a chain that reading leaves alone. An empty one would come
// back holding the current slot and break the comparison.
std::vector<int32_t> randomChain(Rng& rng)
{
    std::vector<int32_t> chain(1 + rng.below(8));
    for (int32_t& c : chain)
        c = int32_t(rng.below(12));
    return chain;
}

} // namespace

// ---- Arp -------------------------------------------------------------------

TEST(ArpDataTest, DefaultsAndDefaultWrite)
{
    // A default step is all zeros, which differs from a step read from an empty array: that one
    // has chance 1 and is on.
    EXPECT_EQ(stepValues(ArpStep{}), std::vector<float>(8, 0.0f));
    for (const char* text : {"{}", "null", "[1]", R"({"slots":7,"chain":"x"})"})
        EXPECT_EQ(ArpData::fromJson(parseJson(text)), ArpData()) << text;
    const ArpData d;
    EXPECT_EQ(d.current, 0);
    EXPECT_EQ(d.chain, std::vector<int32_t>{0});
    std::string slots;
    for (int i = 0; i < 12; ++i)
        slots += std::string(i ? "," : "") + R"({"name":"","steps":[]})";
    // Keys are written in alphabetical order, and a pattern without knobs has no knobs key at all.
    EXPECT_EQ(d.toJson().toString(), R"({"chain":[0],"current":0,"slots":[)" + slots + "]}");

    const ArpPattern& def = vtl::flow::defaultArpPattern();
    ASSERT_EQ(def.steps.size(), 16u);
    for (const ArpStep& s : def.steps)
        EXPECT_EQ(stepValues(s), (std::vector<float>{0, 0.5f, 0.8f, 0, 0, 1, 0, 1}));
    EXPECT_TRUE(def.name.empty());
    EXPECT_TRUE(def.knobs.empty());
}

// An index is rounded, with halves going up, and clamped to 0..11: 2.5 gives 3 and 15 gives 11. A
// missing or empty chain becomes the current slot alone, and a long one keeps its first 8 entries.
// An entry of the wrong type turns into 0 rather than being dropped, so later entries keep their
// places.
TEST(ArpDataTest, CurrentAndChain)
{
    struct Case {
        Json j;
        int current;
        std::vector<int32_t> chain;
    };
    const Case cases[] = {
        {parseJson(R"({"current":15})"), 11, {11}},
        {parseJson(R"({"current":-3})"), 0, {0}},
        {parseJson(R"({"current":2.5})"), 3, {3}},
        {parseJson(R"({"current":-2.5})"), 0, {0}},
        {parseJson(R"({"current":"x"})"), 0, {0}},
        {parseJson(R"({"current":true})"), 1, {1}},
        {with("current", kNaN), 0, {0}},
        {with("current", kInf), 0, {0}},
        {parseJson(R"({"chain":[3,20,-1,"a"]})"), 0, {3, 11, 0, 0}},
        {parseJson(R"({"current":6,"chain":[]})"), 6, {6}},
        {parseJson(R"({"current":6})"), 6, {6}},
        {parseJson(R"({"chain":[1,2,3,4,5,6,7,8,9,10]})"), 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {with("chain", parseJson("[1e300,-1e300]")), 0, {11, 0}},
    };
    for (const Case& c : cases) {
        const ArpData d = ArpData::fromJson(c.j);
        EXPECT_EQ(d.current, c.current) << c.j.toString();
        EXPECT_EQ(d.chain, c.chain) << c.j.toString();
    }
}

// Each field has its own range and fallback. In the first case 9 is cut to pitch 3, -5 to octave
// -1 and 7 to roll 4. A missing chance or switch reads as 1, so a short step still plays, and a
// step that isn't an array is treated like an empty one.
TEST(ArpDataTest, StepsAreReadFieldByField)
{
    // Infinity in the velocity place must give 0, the fallback, and not the upper limit 1.
    Json nanStep = Json::array();
    for (double v : {kNaN, kNaN, kInf, -kInf, kNaN, kNaN, kNaN, kNaN})
        nanStep.push(v);
    struct Case {
        Json step;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {parseJson("[9,-1,2,-5,7,2,3,0]"), {3, 0, 1, -1, 4, 1, 1, 0}},
        {parseJson("[1.5]"), {1.5f, 0, 0, 0, 0, 1, 0, 1}},
        {parseJson("[-0.5,0.25,0.75,0.5,2,0.3,0.6,1]"), {-0.5f, 0.25f, 0.75f, 0.5f, 2, 0.3f, 0.6f, 1}},
        {parseJson(R"("step")"), {0, 0, 0, 0, 0, 1, 0, 1}},
        {parseJson("{}"), {0, 0, 0, 0, 0, 1, 0, 1}},
        {parseJson(R"(["a",true,true,"b",null,false,[],1])"), {0, 1, 1, 0, 0, 0, 0, 1}},
        {parseJson("[0,0,0,0,0,0,0,false]"), {0, 0, 0, 0, 0, 0, 0, 0}},
        {parseJson("[0,0,0,0,0,0,0,2]"), {0, 0, 0, 0, 0, 0, 0, 1}},
        {parseJson(R"([0,0,0,0,0,0,0,"off"])"), {0, 0, 0, 0, 0, 0, 0, 1}},
        // Non-finite numbers take the fallback of a missing field.
        {nanStep, {0, 0, 0, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        Json pattern = Json::object();
        pattern["steps"].push(c.step);
        const ArpPattern p = ArpPattern::fromJson(pattern);
        ASSERT_EQ(p.steps.size(), 1u) << c.step.toString();
        EXPECT_EQ(stepValues(p.steps[0]), c.expected) << c.step.toString();
    }
}

TEST(ArpDataTest, PatternLimitsNameAndKnobs)
{
    // 70 steps are cut to 64, the longest pattern.
    ArpPattern p = ArpPattern::fromJson(parseJson(R"({"steps":)" + numbers(70, "[0.5]") + "}"));
    ASSERT_EQ(p.steps.size(), 64u);
    EXPECT_EQ(p.steps[63].pitch, 0.5f);

    p = ArpPattern::fromJson(parseJson(R"({"name":"Run","knobs":[1,"a",true,-250.5]})"));
    EXPECT_EQ(p.name, "Run");
    // Knob values aren't clamped here: -250.5 stays. A wrong type becomes 0 in its place, so the
    // later knobs keep their index.
    EXPECT_EQ(p.knobs, (std::vector<float>{1, 0, 1, -250.5f}));
    EXPECT_TRUE(p.steps.empty());

    p = ArpPattern::fromJson(parseJson(R"({"name":5,"knobs":{"a":1},"steps":{"a":[1]}})"));
    EXPECT_EQ(p, ArpPattern());

    // 14 slot objects fill the twelve slots; three leave the rest empty.
    const ArpData many = ArpData::fromJson(parseJson(R"({"slots":)" + numbers(14, R"({"name":"s"})") + "}"));
    for (const ArpPattern& s : many.slots)
        EXPECT_EQ(s.name, "s");
    const ArpData few = ArpData::fromJson(parseJson(R"({"slots":[{"name":"a"},7,{"name":"c"}]})"));
    EXPECT_EQ(few.slots[0].name, "a");
    // The 7 isn't a slot object, but it still takes up slot 1; the third entry must not move
    // forward.
    EXPECT_EQ(few.slots[1], ArpPattern());
    EXPECT_EQ(few.slots[2].name, "c");
    for (size_t i = 3; i < 12; ++i)
        EXPECT_EQ(few.slots[i], ArpPattern()) << i;
}

// An empty knob list means that nothing was stored, so no key is written for it. The second step
// shows the order of the fields in the array.
TEST(ArpDataTest, PatternWriteKeepsKnobsOnlyWhenStored)
{
    ArpPattern p;
    p.name = "A";
    p.steps.resize(2);
    p.steps[1] = {-3.0f, 1.0f, 0.5f, 1.0f, 4.0f, 0.25f, 0.125f, true};
    EXPECT_EQ(p.toJson().toString(), R"({"name":"A","steps":[[0,0,0,0,0,0,0,0],[-3,1,0.5,1,4,0.25,0.125,1]]})");
    p.knobs = {0.5f, 100.0f};
    EXPECT_EQ(p.toJson().get("knobs").toString(), "[0.5,100]");
}

TEST(ArpDataTest, FillEmptySlotsLeavesStoredSteps)
{
    ArpData d;
    // Three all-zero steps count as stored: a slot is empty by its number of steps, not by their
    // values.
    d.slots[4].steps.resize(3);
    vtl::flow::fillEmptySlots(d);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(d.slots[i].steps, i == 4 ? std::vector<ArpStep>(3) : vtl::flow::defaultArpPattern().steps) << i;
}

TEST(ArpDataTest, RandomRecordsSurviveText)
{
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        Rng rng(seed);
        ArpData d;
        for (ArpPattern& p : d.slots) {
            // Lengths from 0 to 64 cover both the empty pattern and the longest one.
            p.steps.resize(rng.below(65));
            // A braced list is evaluated from left to right, so a seed gives the same record with
            // any compiler.
            for (ArpStep& s : p.steps)
                s = {randomIn(rng, -3, 3), rng.uniform(), rng.uniform(), randomIn(rng, -1, 1),
                     randomIn(rng, 0, 4),  rng.uniform(), rng.uniform(), rng.below(2) == 1};
            // The quotes in the name make the writer escape them and the reader undo it.
            p.name = rng.below(2) ? "Pattern \"" + std::to_string(rng.below(100)) + "\"" : "";
            p.knobs = randomList(rng, rng.below(2) ? 39 : rng.below(5));
        }
        d.current = int32_t(rng.below(12));
        d.chain = randomChain(rng);
        EXPECT_EQ(throughText(d), d) << seed;
    }
}

// ---- Glitch ----------------------------------------------------------------

TEST(GlitchDataTest, DefaultsAndDefaultWrite)
{
    for (const char* text : {"{}", "null", R"({"slots":1,"chain":{}})"})
        EXPECT_EQ(GlitchData::fromJson(parseJson(text)), GlitchData()) << text;
    const GlitchData d;
    // The seed starts at 1, not 0, and a missing or mistyped seed falls back to that value.
    EXPECT_EQ(d.seed, 1u);
    std::string slots;
    for (int i = 0; i < 12; ++i)
        slots += std::string(i ? "," : "") + R"({"fx":[false,false,false,false,false,false,false,false]})";
    EXPECT_EQ(d.toJson().toString(), R"({"chain":[0],"current":0,"seed":1,"slots":[)" + slots + "]}");
}

// Slot numbers follow the rules of the Arp card, but the seed has its own: it is cut, not rounded
// (7.9 gives 7), and limited to 32 bits, so 1e12 gives 4294967295. Booleans count as 1 and 0,
// while a string, even "9", gives the default 1. NaN gives 0 and infinity the upper limit, unlike
// the index, where both give 0.
TEST(GlitchDataTest, CurrentChainAndSeed)
{
    struct Case {
        Json j;
        int current;
        std::vector<int32_t> chain;
        uint32_t seed;
    };
    const Case cases[] = {
        {parseJson(R"({"current":11.5})"), 11, {11}, 1},
        {parseJson(R"({"current":-3})"), 0, {0}, 1},
        {parseJson(R"({"current":2.5})"), 3, {3}, 1},
        {parseJson(R"({"current":"x"})"), 0, {0}, 1},
        {parseJson(R"({"chain":[3,15,-2,"a",2.5]})"), 0, {3, 11, 0, 0, 3}, 1},
        {parseJson(R"({"chain":[1,2,3,4,5,6,7,8,9,10]})"), 0, {1, 2, 3, 4, 5, 6, 7, 8}, 1},
        {parseJson(R"({"current":4,"chain":[]})"), 4, {4}, 1},
        {parseJson(R"({"seed":-5})"), 0, {0}, 0},
        {parseJson(R"({"seed":7.9})"), 0, {0}, 7},
        {parseJson(R"({"seed":1e12})"), 0, {0}, 4294967295u},
        {parseJson(R"({"seed":4294967295})"), 0, {0}, 4294967295u},
        {parseJson(R"({"seed":true})"), 0, {0}, 1},
        {parseJson(R"({"seed":false})"), 0, {0}, 0},
        {parseJson(R"({"seed":"9"})"), 0, {0}, 1},
        {with("seed", kNaN), 0, {0}, 0},
        {with("seed", kInf), 0, {0}, 4294967295u},
    };
    for (const Case& c : cases) {
        const GlitchData d = GlitchData::fromJson(c.j);
        EXPECT_EQ(d.current, c.current) << c.j.toString();
        EXPECT_EQ(d.chain, c.chain) << c.j.toString();
        EXPECT_EQ(d.seed, c.seed) << c.j.toString();
    }
}

TEST(GlitchDataTest, SlotReading)
{
    GlitchSlot s = GlitchSlot::fromJson(parseJson(R"({"fx":[true,0,2,"x"],"knobs":[1,true,"a"],"extra":[0.5,null]})"));
    // Numbers other than 0 switch an effect on; a string doesn't, and effects missing from a short
    // list stay off.
    EXPECT_EQ(s.fx, (std::array<bool, 8>{true, false, true, false, false, false, false, false}));
    EXPECT_EQ(s.knobs, (std::vector<float>{1, 1, 0}));
    EXPECT_EQ(s.extra, (std::vector<float>{0.5f, 0}));
    s = GlitchSlot::fromJson(parseJson(R"({"fx":{"0":true},"knobs":5})"));
    EXPECT_EQ(s, GlitchSlot());
    Json nan = Json::object();
    nan["fx"].push(kNaN);
    nan["knobs"].push(kInf);
    nan["extra"].push(kNaN);
    s = GlitchSlot::fromJson(nan);
    // A plain C++ conversion of NaN to bool gives true, so reading has to treat it apart.
    EXPECT_FALSE(s.fx[0]);
    EXPECT_EQ(s.knobs, std::vector<float>{0});
    EXPECT_EQ(s.extra, std::vector<float>{0});

    const GlitchData few = GlitchData::fromJson(parseJson(R"({"slots":[{"fx":[1]},{},{"fx":[0,1]}]})"));
    EXPECT_TRUE(few.slots[0].fx[0]);
    EXPECT_TRUE(few.slots[2].fx[1]);
    // An empty object, as in slot 1, keeps its place in the list, and slots beyond the stored ones
    // stay at their defaults.
    for (size_t i = 3; i < 12; ++i)
        EXPECT_EQ(few.slots[i], GlitchSlot()) << i;
    const GlitchData many = GlitchData::fromJson(parseJson(R"({"slots":)" + numbers(14, R"({"fx":[0,0,0,1]})") + "}"));
    for (const GlitchSlot& slot : many.slots)
        EXPECT_TRUE(slot.fx[3]);
}

TEST(GlitchDataTest, RandomRecordsSurviveText)
{
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        Rng rng(seed);
        GlitchData d;
        for (GlitchSlot& s : d.slots) {
            for (bool& b : s.fx)
                b = rng.below(2);
            s.extra = randomList(rng, rng.below(4));
            // Mixes a long knob list with short and empty ones, as an empty list leaves its key
            // out of the text.
            s.knobs = randomList(rng, rng.below(2) ? 83 : rng.below(4));
        }
        d.current = int32_t(rng.below(12));
        d.chain = randomChain(rng);
        // Uses all 32 bits, so large seeds must get through the text without losing digits.
        d.seed = uint32_t(rng.next());
        EXPECT_EQ(throughText(d), d) << seed;
    }
}

// ---- Shaper ----------------------------------------------------------------

TEST(ShaperDataTest, DefaultsAndDefaultWrite)
{
    for (const char* text : {"{}", "null", R"({"slots":"x"})"})
        EXPECT_EQ(ShaperData::fromJson(parseJson(text)), ShaperData()) << text;
    const Json j = ShaperData().toJson();
    ASSERT_EQ(j.get("slots").size(), 12u);
    // Slots without stored knobs write no knobs key, but their eight lanes are written even when
    // empty.
    for (const Json& slot : j.get("slots").items()) {
        EXPECT_FALSE(slot.has("knobs"));
        ASSERT_EQ(slot.get("lanes").size(), 8u);
        for (const Json& lane : slot.get("lanes").items())
            EXPECT_EQ(lane.toString(), R"({"on":false,"points":[],"shape":""})");
    }
    EXPECT_EQ(j.get("chain").toString(), "[0]");
    EXPECT_EQ(j.get("current").toString(), "0");
}

// Points are stored as flat groups of three numbers. An unfinished group at the end is dropped, so
// 10 numbers keep 9 and 2 keep none, and at most 2048 groups are read, which is 6144 numbers.
TEST(ShaperDataTest, LaneReading)
{
    struct Case {
        Json j;
        size_t floats;
    };
    const Case cases[] = {
        {parseJson(R"({"points":)" + numbers(10, "0.5") + "}"), 9},
        {parseJson(R"({"points":)" + numbers(7000, "0.5") + "}"), 6144},
        {parseJson(R"({"points":[1,2]})"), 0},
        {parseJson(R"({"points":{"a":1}})"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaperLane::fromJson(c.j).points.size(), c.floats);

    const ShaperLane l =
        ShaperLane::fromJson(parseJson(R"({"points":[1e999,true,"a",-1e999,0.25,1e300],"on":2,"shape":"Sine"})"));
    // 1e999 is too large for a double and 1e300 for a float; both read as 0 instead of infinity.
    // Six numbers make two whole groups, so none is dropped and each result can be seen.
    EXPECT_EQ(l.points, (std::vector<float>{0, 1, 0, 0, 0.25f, 0}));
    EXPECT_TRUE(l.on);
    EXPECT_EQ(l.shape, "Sine");
    // A lane needs true or a number other than 0 to be on. A string leaves it off, whereas a
    // string in the switch of an Arp step leaves that step on.
    for (const char* on : {R"({"on":0})", R"({"on":"yes"})", R"({"on":null})"})
        EXPECT_FALSE(ShaperLane::fromJson(parseJson(on)).on) << on;
    EXPECT_TRUE(ShaperLane::fromJson(parseJson(R"({"on":true})")).on);
    EXPECT_TRUE(ShaperLane::fromJson(parseJson(R"({"shape":7})")).shape.empty());
}

TEST(ShaperDataTest, SlotAndDataReading)
{
    // A slot without a lanes key gets the default lanes, and its knobs are read all the same.
    EXPECT_EQ(ShaperSlot::fromJson(parseJson(R"({"knobs":[1]})")).lanes, ShaperSlot().lanes);
    // Ten lanes are offered for eight places; the two extra ones are ignored.
    const ShaperSlot s =
        ShaperSlot::fromJson(parseJson(R"({"lanes":)" + numbers(10, R"({"on":true})") + R"(,"knobs":[1,"a",true]})"));
    for (const ShaperLane& l : s.lanes)
        EXPECT_TRUE(l.on);
    EXPECT_EQ(s.knobs, (std::vector<float>{1, 0, 1}));

    struct Case {
        const char* text;
        int current;
        std::vector<int32_t> chain;
    };
    // The same index rules as on the other cards: 11.6 is held at 11, 3.5 rounds up to 4, and
    // repeated chain entries are kept, not merged.
    const Case cases[] = {
        {R"({"current":11.6})", 11, {11}},
        {R"({"current":-2})", 0, {0}},
        {R"({"current":3.5})", 4, {4}},
        {R"({"current":"3"})", 0, {0}},
        {R"({"chain":[3,3,3,3,3,3,3,3,3,3]})", 0, {3, 3, 3, 3, 3, 3, 3, 3}},
        {R"({"current":5,"chain":[]})", 5, {5}},
        {R"({"chain":[14,-1]})", 0, {11, 0}},
    };
    for (const Case& c : cases) {
        const ShaperData d = ShaperData::fromJson(parseJson(c.text));
        EXPECT_EQ(d.current, c.current) << c.text;
        EXPECT_EQ(d.chain, c.chain) << c.text;
    }
}

TEST(ShaperDataTest, RandomRecordsSurviveText)
{
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Rng rng(seed);
        ShaperData d;
        for (ShaperSlot& s : d.slots) {
            for (ShaperLane& l : s.lanes) {
                // About one lane in eight gets the full 2048 groups, so the upper limit is tested
                // as well as short and empty lanes.
                const size_t n = rng.below(8) == 0 ? 2048 : rng.below(20);
                // The length must be a multiple of three, or reading would drop the rest and the
                // records would differ.
                l.points = randomList(rng, 3 * n);
                l.on = rng.below(2);
                l.shape = rng.below(2) ? "Custom" : "";
            }
            s.knobs = randomList(rng, rng.below(2) ? 162 : rng.below(4));
        }
        d.current = int32_t(rng.below(12));
        d.chain = randomChain(rng);
        EXPECT_EQ(throughText(d), d) << seed;
    }
}
