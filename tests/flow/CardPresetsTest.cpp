/*
 * Checks capturing a card's values and record into a FlowPreset, passing it through JSON and
 * applying it to another instance. A preset lists suffix and value pairs for what differs from the
 * defaults, plus the record as optional JSON data. Applying starts from the defaults: listed
 * values are written, the others from index 2 on are reset, and the record is read from the data,
 * or reset when there is none. Index 0 (on) and index 1 (mix) belong to the instance, so they are
 * neither captured nor overwritten.
 */
#include "flow/CardPresets.h"
#include "flow/FlowParams.h"

#include "FlowTestUtil.h"
#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vtl::Json;
using namespace vtl::flow;

namespace {

using vtl::test::parseJson;

using vtl::test::tail;

// Every value from index 2 on moved off its default, so that a lost value shows.
std::vector<float> offDefaults(Card card, float by)
{
    std::vector<float> v = flowDefaults(card);
    // The step cycles through 1 to 5 times by (k = 4 adds 5, k = 5 adds 1), so it is never zero
    // and neighbouring values move by different amounts.
    for (size_t k = 2; k < v.size(); ++k)
        v[k] += by * float(k % 5 + 1);
    return v;
}

} // namespace

TEST(CardPresetsTest, CaptureWriteReadApplyReproducesTheInstance)
{
    std::vector<float> src = flowDefaults(Card::Shaper);
    src[0] = 1.0f;
    src[1] = 70.0f;
    src[size_t(flowParamIndex(Card::Shaper, "l2_depth"))] = 12.5f;
    src[size_t(flowParamIndex(Card::Shaper, "l7_kind"))] = 14.0f;
    ShaperData srcData;
    srcData.current = 4;
    srcData.chain = {4, 1};
    srcData.slots[4].lanes[3].points = {0.0f, 0.25f, 0.0f, 1.0f, 0.75f, 0.5f};
    srcData.slots[4].lanes[3].shape = "Custom";
    srcData.slots[1].knobs = flowDefaults(Card::Shaper);

    const FlowPreset p = capturePreset(Card::Shaper, "Mine", src.data(), &srcData);
    EXPECT_EQ(p.name, "Mine");
    // On and mix were changed above too, yet they must not appear among the pairs.
    const PresetParams want = {{"l2_depth", 12.5f}, {"l7_kind", 14.0f}};
    EXPECT_EQ(p.params, want);

    // Going through text, not just the Json object, also covers number formatting and parsing.
    const FlowPreset back = FlowPreset::fromJson(parseJson(p.toJson().toString()));
    EXPECT_EQ(back.name, "Mine");

    // The target starts off its defaults, so a value that the preset omits must be actively reset
    // for the comparison to hold.
    std::vector<float> dst = offDefaults(Card::Shaper, 0.5f);
    dst[0] = 0.0f;
    dst[1] = 33.0f;
    ShaperData dstData;
    // This name does not exist in the source record, so it shows whether applying replaces the old
    // record or merges into it.
    dstData.slots[0].lanes[0].shape = "lost";
    applyPreset(Card::Shaper, back, dst.data(), &dstData);
    EXPECT_EQ(tail(dst), tail(src));
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[1], 33.0f);
    EXPECT_EQ(dstData, srcData);
}

TEST(CardPresetsTest, DefaultInstanceCapturesNothingAndApplyingResets)
{
    for (Card card : {Card::Arp, Card::Shaper, Card::Glitch, Card::Robin}) {
        std::vector<float> v = flowDefaults(card);
        v[0] = 1.0f;
        v[1] = 5.0f;
        const FlowPreset p = capturePreset(card, "Plain", v.data(), nullptr);
        EXPECT_TRUE(p.params.empty()) << cardName(card);
        EXPECT_TRUE(p.data.isNull());
        // Null data leaves the key out altogether, while an empty params object is still written.
        EXPECT_EQ(p.toJson().toString(), R"({"name":"Plain","params":{}})");

        std::vector<float> other = offDefaults(card, 1.0f);
        other[0] = 0.0f;
        other[1] = 44.0f;
        applyPreset(card, p, other.data(), nullptr);
        std::vector<float> want = flowDefaults(card);
        want[0] = 0.0f;
        want[1] = 44.0f;
        EXPECT_EQ(other, want) << cardName(card);
    }
}

TEST(CardPresetsTest, ApplySkipsOnMixUnknownAndNonFiniteButDoesNotClamp)
{
    const FlowPreset p = FlowPreset::fromJson(
        parseJson(R"({"params": {"mix": 50, "on": 0, "noSuch": 3, "swing": 1e999, "glide": 250, "octaves": -7}})"));
    // Reading keeps all six pairs, the infinite 1e999 and the unknown suffix included; the
    // filtering happens when the preset is applied.
    ASSERT_EQ(p.params.size(), 6u);
    std::vector<float> v = flowDefaults(Card::Arp);
    // Mix is set to 80 so that the preset's 50 would show if it were applied.
    v[1] = 80.0f;
    std::vector<float> want = v;
    want[size_t(flowParamIndex(Card::Arp, "glide"))] = 250.0f;
    want[size_t(flowParamIndex(Card::Arp, "octaves"))] = -7.0f;
    applyPreset(Card::Arp, p, v.data(), nullptr);
    EXPECT_EQ(v, want);

    // Of two pairs with one suffix the later wins.
    FlowPreset twice;
    twice.params = {{"swing", 10.0f}, {"swing", 20.0f}};
    applyPreset(Card::Arp, twice, v.data(), nullptr);
    EXPECT_EQ(v[size_t(flowParamIndex(Card::Arp, "swing"))], 20.0f);
    // The pair list can hold a suffix twice but a JSON object cannot, so writing it out keeps the
    // later value, 20.
    EXPECT_EQ(twice.toJson().toString(), R"({"name":"","params":{"swing":20}})");
}

TEST(CardPresetsTest, ReadsWhateverItIsGiven)
{
    struct Case {
        const char* text;
        const char* name;
        PresetParams params;
        bool hasData;
    };
    // Params that are not an object give no pairs. Inside an object, true reads as 1, while false,
    // null and strings read as 0, and the pairs come out in key order.
    const Case cases[] = {
        {R"({"name": "A", "params": [1, 2], "data": {"current": 3}})", "A", {}, true},
        {R"({"name": 5, "params": {"b": true, "a": "x", "c": false, "d": null, "e": -2.5}})",
         "",
         {{"a", 0.0f}, {"b", 1.0f}, {"c", 0.0f}, {"d", 0.0f}, {"e", -2.5f}},
         false},
        {R"([1, 2, 3])", "", {}, false},
        {R"("preset")", "", {}, false},
        {R"({"params": 3, "data": null})", "", {}, false},
    };
    // Text that is no JSON at all reads as null: an empty preset.
    for (const char* text : {"{\"name\": \"Cut", "", "\x01\x02"}) {
        // Starts as true so that the false checked below must come from the parser.
        bool ok = true;
        const FlowPreset p = FlowPreset::fromJson(Json::parse(text, &ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ(p, FlowPreset()) << text;
    }
    for (const Case& c : cases) {
        const FlowPreset p = FlowPreset::fromJson(parseJson(c.text));
        EXPECT_EQ(p.name, c.name) << c.text;
        EXPECT_EQ(p.params, c.params) << c.text;
        EXPECT_EQ(!p.data.isNull(), c.hasData) << c.text;
        EXPECT_EQ(p.toJson().has("data"), c.hasData) << c.text;
    }
}

TEST(CardPresetsTest, ApplyingWithoutDataResetsTheRecord)
{
    FlowPreset p;
    // The preset carries no data, so each record below has to end up at its defaults.
    p.params = {{"chance", 12.0f}};

    ArpData arp;
    arp.current = 5;
    arp.chain = {5, 6};
    arp.slots[2].name = "x";
    // Values may be null when just the record is to be applied.
    applyPreset(Card::Arp, p, nullptr, &arp);
    EXPECT_EQ(arp, ArpData());

    GlitchData glitch;
    glitch.seed = 99;
    glitch.current = 3;
    glitch.slots[0].fx[4] = true;
    std::vector<float> gv = flowDefaults(Card::Glitch);
    applyPreset(Card::Glitch, p, gv.data(), &glitch);
    EXPECT_EQ(glitch.seed, 1u);
    EXPECT_EQ(glitch.current, 0);
    EXPECT_EQ(glitch.chain, std::vector<int32_t>{0});
    for (const GlitchSlot& s : glitch.slots)
        EXPECT_EQ(s, GlitchSlot());
    EXPECT_EQ(gv[size_t(flowParamIndex(Card::Glitch, "chance"))], 12.0f);

    RobinData robin;
    robin.order = {3, 2};
    robin.slots[7] = {1.0f};
    applyPreset(Card::Robin, p, nullptr, &robin);
    EXPECT_EQ(robin, RobinData());

    // With data, the record is read from it; a record of another card, or a
    // card out of range, is left alone.
    ShaperData shaper;
    shaper.current = 6;
    FlowPreset withData;
    withData.data = parseJson(R"({"current": 2, "chain": [2, 3]})");
    applyPreset(Card::Shaper, withData, nullptr, &shaper);
    EXPECT_EQ(shaper.current, 2);
    EXPECT_EQ(shaper.chain, (std::vector<int32_t>{2, 3}));
    const ShaperData kept = shaper;
    // The record is a ShaperData while the card says Glitch; the mismatch must leave it untouched
    // even though the preset has no data and would otherwise reset it.
    applyPreset(Card::Glitch, p, nullptr, &shaper);
    applyPreset(Card(9), p, nullptr, &shaper);
    EXPECT_EQ(shaper, kept);
    EXPECT_TRUE(capturePreset(Card(9), "n", nullptr, &kept).data.isNull());
}
