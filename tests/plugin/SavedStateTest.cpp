/*
 * Checks the plugin's saved state in both directions: blocks from writeState are read back and
 * compared, and blocks built by hand are given to readState for their status and result. A block
 * is the magic "VC2!", a four-byte little-endian length, the XML text and a zero byte; the XML
 * holds host parameters under "PARAMS" and the patch as JSON under "Patch". The helpers frame XML
 * text and pick parameters from the registry by their properties, so the tests hold no fixed
 * parameter indexes. Most tests expect one exact status, which ties each kind of damage to the
 * check that has to catch it.
 */
#include "plugin/SavedState.h"
#include "common/BuildPaths.h"
#include "common/DamagedPatchText.h"

#include "core/Rng.h"
#include "core/Utf8.h"
#include "patch/ParamRegistry.h"
#include "plugin/PresetLibrary.h"

#include "PresetTestUtil.h"
#include "TestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using vtl::ParamTable;
using vtl::PatchData;
using vtl::plugin::PresetLibrary;
using vtl::plugin::readState;
using vtl::plugin::SavedState;
using vtl::plugin::StateStatus;
using vtl::plugin::writeState;

// Low byte first, so 0x01020304 becomes 04 03 02 01. The result has four bytes whatever the value,
// since the character list keeps zero bytes.
std::string le32(uint32_t n)
{
    return {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char((n >> 24) & 0xFF)};
}

// A block around `xml` as the framework's wrapper lays it out.
std::string block(const std::string& xml)
{
    // The length counts the XML alone, so a whole block is the text plus 9 bytes: 4 of magic, 4 of
    // length and the final zero. The zero is added as a counted string because a "\0" literal
    // would append nothing.
    return "VC2!" + le32(uint32_t(xml.size())) + xml + std::string(1, '\0');
}

// Shortest text that reads back as the same double.
juce::String num(double v)
{
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars writes no terminator, hence the explicit length below.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return juce::String(buf, size_t(r.ptr - buf));
}

// The size is passed along with the pointer because the block has zero bytes in its length field
// and at its end, where a plain C string would stop.
std::string bytesOf(const juce::MemoryBlock& b)
{
    return {static_cast<const char*>(b.getData()), b.getSize()};
}

// Reads as the instrument build unless told otherwise, against the real registry.
StateStatus read(const std::string& bytes, SavedState& out, bool effectBuild = false)
{
    return readState(bytes.data(), int(bytes.size()), vtl::params(), effectBuild, out);
}

// Host-visible continuous parameters with a real range, in registry order.
std::vector<int> continuousHostParams()
{
    std::vector<int> out;
    const ParamTable& table = vtl::params();
    for (int i = 0; i < table.size(); ++i) {
        const vtl::ParamSpec& s = table.specs[size_t(i)];
        // Stepped parameters and choices are left out because a fraction of their range may not be
        // a value they can hold, and min < max makes different fractions give different values.
        if (s.hostVisible && s.step == 0.0f && s.min < s.max && s.choices.empty())
            out.push_back(i);
    }
    return out;
}

// A parameter the host does not see, with a real range so that two fractions differ. Gives -1 when
// there is none, which callers must check before they index with it.
int firstHiddenParam()
{
    const ParamTable& table = vtl::params();
    for (int i = 0; i < table.size(); ++i)
        if (!table.specs[size_t(i)].hostVisible && table.specs[size_t(i)].min < table.specs[size_t(i)].max)
            return i;
    return -1;
}

// Linear between the limits: a fraction of 0.5 in a range of -1 to 1 gives 0. Fractions within 0
// to 1 stay in range, so a value made here is not changed by clamping.
float at(int i, float fraction)
{
    const vtl::ParamSpec& s = vtl::params().specs[size_t(i)];
    return s.min + fraction * (s.max - s.min);
}

// A patch away from the defaults: odd values, a route and a MIDI link.
struct Fixture {
    std::vector<float> values = vtl::params().defaults();
    PatchData patch = PatchData::makeDefault(false);

    Fixture()
    {
        const std::vector<int> host = continuousHostParams();
        // Each parameter gets its own fraction, so values swapped between two parameters would
        // show. The limit of 60 keeps them in range: the last fraction is 0.318 + 0.59 = 0.908,
        // while 70 parameters would pass 1.
        for (size_t k = 0; k < host.size() && k < 60; ++k)
            values[size_t(host[k])] = at(host[k], 0.3183099f + 0.01f * float(k));
        // "PARAMS" carries host-visible parameters only, so this value can survive a round trip
        // only through the patch JSON.
        const int hidden = firstHiddenParam();
        if (hidden >= 0)
            values[size_t(hidden)] = at(hidden, 0.7071068f);
        vtl::ModRoute r;
        r.src = vtl::ModSrc::Lfo1;
        r.dst = "master_gain";
        r.amount = 0.4f;
        patch.routes.push_back(r);
        vtl::MidiLink link;
        link.cc = 21;
        link.param = "master_gain";
        link.min = 0.25f;
        patch.midiMap.push_back(link);
        // Comes after the route and the link are added, so that both are in the patch when it is
        // resolved against the table.
        patch.resolve(vtl::params());
    }
};

TEST(SavedState, RoundTripsByteForByte)
{
    const ParamTable& table = vtl::params();
    // Without a hidden parameter the fixture would skip that value silently, and the round trip
    // would no longer cover it.
    ASSERT_GE(firstHiddenParam(), 0) << "the registry has no hidden parameter";
    const Fixture f;
    juce::MemoryBlock first;
    writeState(f.values, f.patch, "Bright Pad", 3, "user:Mine/Bright Pad", false, table, first);

    SavedState s;
    ASSERT_EQ(readState(first.getData(), int(first.getSize()), table, false, s), StateStatus::Ok);
    EXPECT_EQ(s.version, 1);
    EXPECT_FALSE(s.fx);
    EXPECT_TRUE(s.hasPreset);
    EXPECT_EQ(s.preset, 3);
    EXPECT_EQ(s.presetKey, "user:Mine/Bright Pad");
    EXPECT_TRUE(s.hasParams);
    EXPECT_TRUE(s.patchRead);
    EXPECT_EQ(s.file.name, "Bright Pad");
    EXPECT_EQ(s.file.values, f.values);
    EXPECT_EQ(s.file.patch.routes, f.patch.routes);
    EXPECT_EQ(s.file.patch.midiMap, f.patch.midiMap);

    // Writing the read state again covers what is not compared field by field above, such as the
    // graph and the oscillators: anything lost or altered in reading changes the second block.
    juce::MemoryBlock second;
    writeState(s.file.values, s.file.patch, s.file.name, s.preset, s.presetKey, s.fx, table, second);
    EXPECT_TRUE(first == second) << "a state written from a read state differs";
}

// Python's readers parse the header, the XML and the patch JSON.
TEST(SavedState, IndependentReaderParsesLayout)
{
    vtl::test::TestHome home;
    const ParamTable& table = vtl::params();
    const Fixture f;
    juce::MemoryBlock b;
    // The name has quotes and angle brackets, so it must be escaped for JSON and still come
    // through the XML whole. The fixture's patch is an instrument patch; the fx attribute of "1"
    // expected below comes from the argument, not from the patch.
    writeState(f.values, f.patch, "Dub \"Room\" <1>", -1, "factory:Vantile FX Factory/Dub", true, table, b);
    const juce::File file = home.root().getChildFile("state.bin");
    ASSERT_TRUE(file.replaceWithData(b.getData(), b.getSize()));

    juce::String out;
    int code = 0;
    ASSERT_TRUE(vtl::test::runPython("read_state.py", {file.getFullPathName()}, out, code))
        << "python3 is needed to read the state back";
    ASSERT_EQ(code, 0) << out;
    const juce::var doc = juce::JSON::parse(out);

    EXPECT_EQ(doc["magic"].toString(), "VC2!");
    // The 9 bytes outside the text are the magic, the length field and the zero byte.
    EXPECT_EQ(juce::int64(doc["length"]), juce::int64(b.getSize()) - 9);
    EXPECT_TRUE(bool(doc["zeroEnd"]));
    EXPECT_EQ(int(doc["lines"]), 1);
    EXPECT_EQ(doc["head"].toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantileState");
    EXPECT_EQ(doc["root"].toString(), "VantileState");
    const juce::Array<juce::var>* attributes = doc["attributes"].getArray();
    ASSERT_NE(attributes, nullptr);
    // Names and values alternate, so attribute i is at 2 * i and its value at 2 * i + 1. Comparing
    // by position pins the order of the attributes as well as their content.
    const juce::StringArray expected{"version", "1",  "fx",        "1",
                                     "preset",  "-1", "presetKey", "factory:Vantile FX Factory/Dub"};
    ASSERT_EQ(attributes->size() * 2, expected.size());
    for (int i = 0; i < attributes->size(); ++i) {
        EXPECT_EQ((*attributes)[i][0].toString(), expected[2 * i]);
        EXPECT_EQ((*attributes)[i][1].toString(), expected[2 * i + 1]);
    }
    EXPECT_EQ(juce::JSON::toString(doc["children"], true), "[\"PARAMS\", \"Patch\"]");

    const juce::Array<juce::var>* params = doc["params"].getArray();
    ASSERT_NE(params, nullptr);
    // k walks the written entries while i walks the registry, moving on only at host-visible
    // parameters. This checks the order too, and the final comparison of k with the size catches
    // surplus entries, such as one for a hidden parameter.
    int k = 0;
    for (int i = 0; i < table.size(); ++i) {
        if (!table.specs[size_t(i)].hostVisible)
            continue;
        ASSERT_LT(k, params->size());
        EXPECT_EQ((*params)[k][0].toString(), juce::String(table.specs[size_t(i)].id));
        // The framework's JSON reader may miss a double by an ulp: compare as float.
        EXPECT_EQ(float(double((*params)[k][1])), f.values[size_t(i)]) << table.specs[size_t(i)].id;
        ++k;
    }
    EXPECT_EQ(k, params->size());

    const juce::var patch = doc["patch"];
    EXPECT_EQ(patch["format"].toString(), "vantile-patch");
    EXPECT_EQ(patch["meta"]["name"].toString(), "Dub \"Room\" <1>");
    EXPECT_EQ(patch["meta"]["author"].toString(), "");
    // The loop above found no entry for hidden parameters in "PARAMS", so the patch JSON has to
    // hold this value.
    const int hidden = firstHiddenParam();
    ASSERT_GE(hidden, 0);
    EXPECT_EQ(float(double(patch["params"][juce::Identifier(table.specs[size_t(hidden)].id)])),
              f.values[size_t(hidden)]);
    EXPECT_EQ(patch["patch"]["routes"].size(), 1);
    EXPECT_EQ(patch["patch"]["midiMap"].size(), 1);
}

// Hostile and damaged blocks: each gives its own result and leaves the
// reader's output alone, so the caller keeps its patch.
TEST(SavedState, RefusesDamagedAndHostileBlocks)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    juce::MemoryBlock valid;
    writeState(vtl::params().defaults(), PatchData::makeDefault(false), "A", 0, {}, false, vtl::params(), valid);
    const std::string good = bytesOf(valid);

    // The true length is the block's size less 9, so this claims one byte too many. In a block of
    // 1000 bytes the text would be 992 long and its zero byte would sit at index 1000, just past
    // the end.
    std::string pastEnd = good;
    pastEnd.replace(4, 4, le32(uint32_t(good.size() - 8)));
    // The largest length is -1 as a signed 32-bit number, and adding the 9 frame bytes in 32 bits
    // wraps it to 8. A bounds check done in either way would let it through.
    std::string hugeLength = good;
    hugeLength.replace(4, 4, le32(0xFFFFFFFFu));
    std::string noZero = good;
    noZero.back() = '>';
    // One byte of text over the limit, with a matching length field and a zero byte at the end, so
    // the size limit is the only thing in the frame to refuse. The 2 extra bytes are that one and
    // the zero.
    std::string tooLarge(8 + size_t(vtl::plugin::kMaxStateXmlBytes) + 2, ' ');
    tooLarge.replace(0, 8, "VC2!" + le32(vtl::plugin::kMaxStateXmlBytes + 1));
    tooLarge.back() = '\0';

    // The elements are left open, yet TooComplex is expected and not NotXml: the nesting has to be
    // refused before a parser finds the missing end tags, or recurses 100000 levels deep.
    std::string deep = head + "<VantileState>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Well-formed and only two levels deep, so the number of elements alone is what refuses it.
    std::string wide = head + "<VantileState>";
    for (int i = 0; i < 70000; ++i)
        wide += "<a/>";
    wide += "</VantileState>";
    // A single element, which limits on depth and on element count would both let pass.
    std::string attrs = head + "<VantileState";
    for (int i = 0; i < 300000; ++i)
        attrs += " a=\"1\"";
    attrs += "/>";

    struct Case {
        std::string name;
        std::string bytes;
        StateStatus expected;
    };
    // Strings with a zero byte inside carry an explicit length, or they would be cut there: the
    // text with a NUL is 14 + 1 + 15 = 30 bytes. A length of 0 makes a complete frame of 9 bytes,
    // so it fails later, as XML. Version 10^20 is beyond any 64-bit integer and must still count
    // as newer, not wrap round to a small number.
    std::vector<Case> cases = {
        {"empty", "", StateStatus::TooShort},
        {"header only", std::string("VC2!\0\0\0\0", 8), StateStatus::TooShort},
        {"wrong magic", "VC3!" + good.substr(4), StateStatus::WrongMagic},
        {"length past the end", pastEnd, StateStatus::LengthPastEnd},
        {"length 2^32 - 1", hugeLength, StateStatus::LengthPastEnd},
        {"no zero byte", noZero, StateStatus::NoZeroByte},
        {"text above the limit", tooLarge, StateStatus::TooLarge},
        {"NUL in the text", block(head + std::string("<VantileState>\0</VantileState>", 30)), StateStatus::NotText},
        {"invalid UTF-8", block(head + "<VantileState a=\"\xff\"/>"), StateStatus::NotText},
        {"recursive entity",
         block("<?xml version=\"1.0\"?><!DOCTYPE VantileState [<!ENTITY a \"&a;&a;\">]>"
               "<VantileState>&a;</VantileState>"),
         StateStatus::Doctype},
        {"100000 levels deep", block(deep), StateStatus::TooComplex},
        {"70000 elements", block(wide), StateStatus::TooComplex},
        {"300000 attributes", block(attrs), StateStatus::TooComplex},
        {"length 0", block(""), StateStatus::NotXml},
        {"not XML", block("VantileState"), StateStatus::NotXml},
        {"wrong root", block(head + "<Other version=\"1\"/>"), StateStatus::WrongRoot},
        {"version 2", block(head + "<VantileState version=\"2\"/>"), StateStatus::NewerVersion},
        {"version 2.5", block(head + "<VantileState version=\"2.5\"/>"), StateStatus::NewerVersion},
        {"version 10^20", block(head + "<VantileState version=\"100000000000000000000\"/>"), StateStatus::NewerVersion},
        {"version 1", block(head + "<VantileState version=\"1\"/>"), StateStatus::Ok},
        {"no version", block(head + "<VantileState/>"), StateStatus::Ok},
        {"lower-case root", block(head + "<vantilestate/>"), StateStatus::Ok},
        {"bytes after the zero byte", good + "tail", StateStatus::Ok},
    };
    // Patch text that is there but reads as no patch file refuses the block.
    vtl::PatchFile file;
    // The same content as the valid block, so the damaged text is the only difference. Below, the
    // XML is cut out of its frame (from byte 8, 9 bytes shorter), given the damaged patch element
    // and framed again by block(), which makes the length fit the new text.
    file.name = "A";
    file.values = vtl::params().defaults();
    file.patch = PatchData::makeDefault(false);
    std::string json;
    file.toJson(vtl::params()).write(json);
    for (const vtl::test::DamagedPatch& d : vtl::test::damagedPatches(json))
        cases.push_back({"patch text: " + d.what,
                         block(vtl::test::withPatch(good.substr(8, good.size() - 9), d.element)),
                         StateStatus::PatchUnreadable});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedState out;
        // A marker that shows whether a refused read has written to its output.
        out.file.name = "untouched";
        const StateStatus got = read(c.bytes, out);
        EXPECT_EQ(got, c.expected) << vtl::plugin::stateStatusText(got);
        // An accepted block replaces the name, so the marker is checked for refusals only.
        if (c.expected != StateStatus::Ok) {
            EXPECT_EQ(out.file.name, "untouched");
        }
    }

    SavedState out;
    // A negative size must not turn into a huge unsigned one, and a null pointer must be refused
    // even when the size given would be enough.
    EXPECT_EQ(readState(good.data(), -5, vtl::params(), false, out), StateStatus::TooShort);
    EXPECT_EQ(readState(nullptr, 100, vtl::params(), false, out), StateStatus::TooShort);
}

// Seeded random damage to a valid block or to its text (flipped, dropped and
// inserted bytes, cut ends, rewritten lengths) never crashes the reader, and a block it
// accepts always yields a whole value vector.
TEST(SavedState, RandomDamageIsHandled)
{
    // A table of two parameters, one of them hidden, so an accepted block must give exactly two
    // values, wherever the damage fell.
    ParamTable table;
    table.addFloat("a", "A", 0.0f, 1.0f, 0.5f, "", 1.0f);
    table.addFloat("b", "B", -1.0f, 1.0f, 0.0f, "", 1.0f, {.hostVisible = false});
    PatchData patch = PatchData::makeDefault(false);
    vtl::MidiLink link;
    link.cc = 3;
    link.param = "a";
    patch.midiMap.push_back(link);
    juce::MemoryBlock valid;
    writeState({0.25f, 0.75f}, patch, "Fuzz", 1, "user:User/Fuzz", false, table, valid);
    const std::string good = bytesOf(valid);

    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    vtl::Rng rng(20240611);
    int accepted = 0;
    const std::string text = good.substr(8, good.size() - 9);
    for (int round = 0; round < 3000; ++round) {
        // Half the rounds damage the text inside an intact frame.
        const bool inner = round % 2 == 0;
        std::string b = inner ? text : good;
        const int edits = 1 + int(rng.below(4));
        // An edit can leave nothing behind, for example a cut at position 0. The loop stops then,
        // because there is no position left to draw or byte to change.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            // Drawn anew for each edit, since the one before may have changed the length.
            const size_t at = size_t(rng.below(b.size()));
            switch (rng.below(5)) {
            case 0: b[at] = char(rng.below(256)); break;
            case 1: b.erase(at, 1 + size_t(rng.below(8))); break;
            // The literal has 11 markup characters and an explicit zero byte, so the indexes 0 to
            // 11 are all inside it and the last one inserts a NUL.
            case 2: b.insert(at, 1, "<>\"&;/=!?[]\0"[rng.below(12)]); break;
            case 3: b.resize(at); break;
            case 4:
                // Bytes 4 to 7 are the length field of a whole block. In a round on the bare text
                // they are ordinary markup, and a shorter string has no such range to replace.
                if (b.size() >= 8)
                    b.replace(4, 4, le32(uint32_t(rng.next())));
                break;
            }
        }
        // The frame is built after the damage, so its length and zero byte are right and the
        // damaged text gets past the frame checks to the later ones.
        if (inner)
            b = block(b);
        SavedState s;
        if (readState(b.data(), int(b.size()), table, rng.below(2) == 1, s) == StateStatus::Ok) {
            // The count is checked after the loop: if no block were accepted, the assertions on
            // the values would not have run at all.
            ++accepted;
            ASSERT_EQ(s.file.values.size(), 2u);
            for (float v : s.file.values)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
    EXPECT_GT(accepted, 0);
}

// "PARAMS" values win over the patch JSON; unreadable, non-finite and missing
// ones give the default, duplicates the first, unknown and hidden ids nothing.
TEST(SavedState, ParamsValuesAreCleanedPerParameter)
{
    const ParamTable& table = vtl::params();
    const std::vector<int> host = continuousHostParams();
    const int hidden = firstHiddenParam();
    ASSERT_GE(host.size(), 8u);
    ASSERT_GE(hidden, 0);

    // Each source of a value has its own mark: the JSON holds 0.25 of every range, "PARAMS" mostly
    // 0.5, and a parameter with neither shows its default. The values expected below thus tell
    // where each came from.
    vtl::PatchFile json;
    json.name = "Json";
    json.values = table.defaults();
    for (int i : host)
        json.values[size_t(i)] = at(i, 0.25f);
    json.values[size_t(hidden)] = at(hidden, 0.25f);
    json.patch = PatchData::makeDefault(false);
    std::string patchText;
    json.toJson(table).write(patchText);
    // "&" is replaced first; in the other order the "&" of a fresh "&lt;" would be escaped again
    // and the text would read back as "&lt;".
    const juce::String patchXml =
        juce::String("<Patch>") + juce::String(patchText).replace("&", "&amp;").replace("<", "&lt;") + "</Patch>";

    auto id = [&](int i) { return juce::String(table.specs[size_t(i)].id); };
    auto param = [&](int i, const juce::String& value) {
        return "<PARAM id=\"" + id(i) + "\" value=\"" + value + "\"/>";
    };
    // Every host parameter but host[0..7] at 0.5 of its range.
    juce::String params;
    for (size_t k = 8; k < host.size(); ++k)
        params += param(host[k], num(at(host[k], 0.5f)));
    // 1e30 is a finite number, so it is clamped to the maximum and not replaced by the default as
    // "nan", "-inf" and "abc" are. The parameter listed twice has 0.75 and then 0.1 of its range,
    // and the one after it has an entry without a value.
    params += param(host[0], "nan") + param(host[1], "-inf") + param(host[2], "abc") + param(host[3], "1e30")
        + param(host[4], num(at(host[4], 0.75f))) + param(host[4], num(at(host[4], 0.1f))) + "<PARAM id=\""
        + id(host[5]) + "\"/>" + "<PARAM id=\"no_such_param\" value=\"3\"/>" + param(hidden, num(at(hidden, 0.9f)));
    // host[6] and host[7] have no entry.

    const std::string xml = ("<?xml version=\"1.0\"?> <VantileState version=\"1\"><PARAMS>" + params + "</PARAMS>"
                             + patchXml + "</VantileState>")
                                .toStdString();
    SavedState s;
    ASSERT_EQ(read(block(xml), s), StateStatus::Ok);
    ASSERT_TRUE(s.patchRead);
    EXPECT_EQ(s.file.name, "Json");
    auto def = [&](int i) { return table.specs[size_t(i)].def; };
    // The two parameters without an entry expect their defaults, not the JSON's 0.25: once
    // "PARAMS" is there, the JSON no longer speaks for host parameters. The hidden one is the
    // reverse and keeps the JSON's 0.25 over the 0.9 in "PARAMS".
    const std::pair<int, float> expected[] = {
        {host[0], def(host[0])},       {host[1], def(host[1])},
        {host[2], def(host[2])},       {host[3], table.specs[size_t(host[3])].max},
        {host[4], at(host[4], 0.75f)}, {host[5], def(host[5])},
        {host[6], def(host[6])},       {host[7], def(host[7])},
        {host[8], at(host[8], 0.5f)},  {hidden, at(hidden, 0.25f)},
    };
    for (const auto& [i, v] : expected)
        EXPECT_EQ(s.file.values[size_t(i)], v) << id(i);
    for (float v : s.file.values)
        ASSERT_TRUE(std::isfinite(v));

    // Without "PARAMS" the patch JSON's values stand.
    SavedState bare;
    // This block has neither an XML declaration nor a version, and both may be absent.
    ASSERT_EQ(read(block("<VantileState>" + patchXml.toStdString() + "</VantileState>"), bare), StateStatus::Ok);
    EXPECT_FALSE(bare.hasParams);
    EXPECT_EQ(bare.file.values, json.values);
}

// A missing "Patch", or one without text, gives the build's default patch
// with an empty name, and still the "PARAMS" values.
TEST(SavedState, MissingPatchGivesBuildDefault)
{
    const ParamTable& table = vtl::params();
    const int gain = table.at("master_gain");
    const float v = at(gain, 0.6f);
    const std::string params = "<PARAMS><PARAM id=\"master_gain\" value=\"" + num(v).toStdString() + "\"/></PARAMS>";
    for (const bool fx : {false, true}) {
        // Four ways to have no patch text: no element, an empty one, one with only white space,
        // and an empty one marked as base64. All must read as Ok with patchRead false, unlike
        // damaged text, which refuses the block.
        for (const std::string& patch : {std::string(), std::string("<Patch/>"), std::string("<Patch>\r\n </Patch>"),
                                         std::string("<Patch encoding=\"base64\"></Patch>")}) {
            SCOPED_TRACE(patch);
            SavedState s;
            ASSERT_EQ(read(block("<VantileState>" + params + patch + "</VantileState>"), s, fx), StateStatus::Ok);
            EXPECT_FALSE(s.patchRead);
            EXPECT_EQ(s.file.name, "");
            // Compared as JSON, against the default of the build that reads: the block itself does
            // not say which build wrote it.
            EXPECT_EQ(s.file.patch.toJson(), PatchData::makeDefault(fx).toJson());
            EXPECT_EQ(s.file.values[size_t(gain)], v);
        }
    }
}

// A state of the instrument build loads into the effect build: the patch is
// read as an effect patch, which gives it the audio input it lacks.
TEST(SavedState, InstrumentStateReadsInEffectBuild)
{
    using vtl::graph::NodeKind;
    const ParamTable& table = vtl::params();
    const Fixture f;
    // find gives 0 for a node that is not there. If the instrument patch already had an audio
    // input, the check for it below would prove nothing.
    ASSERT_EQ(f.patch.graph.find(NodeKind::Source, vtl::graph::AudioIn), 0u);
    juce::MemoryBlock b;
    writeState(f.values, f.patch, "Keys", 2, "factory:Vantile Factory/Keys", false, table, b);

    SavedState s;
    ASSERT_EQ(read(bytesOf(b), s, true), StateStatus::Ok);
    // Still the build that wrote the state, although the effect build is reading it.
    EXPECT_FALSE(s.fx);
    EXPECT_TRUE(s.patchRead);
    EXPECT_EQ(s.file.values, f.values);
    EXPECT_EQ(s.file.patch.routes, f.patch.routes);
    const vtl::graph::Graph& g = s.file.patch.graph;
    const uint32_t in = g.find(NodeKind::Source, vtl::graph::AudioIn);
    ASSERT_NE(in, 0u);
    // The added input must also be wired to the output; a node on its own would pass no sound.
    EXPECT_TRUE(g.hasCable(in, g.find(NodeKind::Out, 0), vtl::graph::CableKind::Audio));
    EXPECT_NE(g.find(NodeKind::MidiIn, 0), 0u);
}

// A bare processor with a parameter tree of two float parameters.
struct TreeProcessor : juce::AudioProcessor {
    // Built from a static function because the tree is initialised while the processor is still
    // being constructed.
    juce::AudioProcessorValueTreeState tree{*this, nullptr, "PARAMS", layout()};

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID("cut", 1), "Cut",
                                                          juce::NormalisableRange<float>(20.0f, 20000.0f), 1000.0f));
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID("res", 1), "Res",
                                                          juce::NormalisableRange<float>(0.0f, 1.0f), 0.2f));
        return l;
    }
    // The base class leaves these pure virtual, so they must exist for the type to be created; the
    // test itself uses only the tree.
    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Installing paramsTree into a parameter tree gives finite values, and the
// default to a parameter the values leave out.
TEST(SavedState, ParamsTreeInstallsIntoParameterTree)
{
    // The hidden parameter sits between the other two, so a value's index is not its child's index
    // in the tree: "res" is value 2. Code that mixed up the two would give a wrong result here.
    ParamTable table;
    table.addFloat("cut", "Cut", 20.0f, 20000.0f, 1000.0f, "Hz", 0.3f);
    table.addFloat("hidden", "Hidden", 0.0f, 1.0f, 0.5f, "", 1.0f, {.hostVisible = false});
    table.addFloat("res", "Res", 0.0f, 1.0f, 0.2f, "", 1.0f);

    // The parameter tree relies on JUCE's message thread facilities, so they are set up before the
    // processor and, declared first, are torn down after it.
    juce::ScopedJuceInitialiser_GUI juce;
    TreeProcessor p;
    // Moves "res" off its default of 0.2 first; otherwise finding 0.2 at the end would not show
    // that replaceState had reset it.
    p.tree.getParameter("res")->setValueNotifyingHost(0.9f);
    const juce::ValueTree tree =
        vtl::plugin::paramsTree({440.0f, 0.1f, std::numeric_limits<float>::quiet_NaN()}, table);
    // Three values go in, but the hidden parameter gets no child.
    EXPECT_EQ(tree.getNumChildren(), 2);
    p.tree.replaceState(tree);
    // The raw value is in the parameter's own units, not 0 to 1, so it compares directly with the
    // 440 given.
    EXPECT_FLOAT_EQ(p.tree.getRawParameterValue("cut")->load(), 440.0f);
    EXPECT_FLOAT_EQ(p.tree.getRawParameterValue("res")->load(), 0.2f);
}

// The library row a state stands for: by key when it has one, else by index
// and name, else by name.
TEST(SavedState, RowFromKeyIndexOrName)
{
    vtl::test::TestHome home;
    // Two presets share the name "Lead" in different categories, so the name alone cannot tell
    // rows 1 and 2 apart, while a key or an index can.
    PresetLibrary lib(false, [] {
        return std::vector<vtl::FactoryPreset>{vtl::test::factoryPreset("Amber", "Keys", "A"),
                                               vtl::test::factoryPreset("Lead", "Keys", "A"),
                                               vtl::test::factoryPreset("Lead", "Synths", "A")};
    });
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 3u);
    const int lead = lib.indexOf("Lead");
    ASSERT_GE(lead, 0);

    struct Case {
        const char* key;
        int preset; // -2: no "preset" attribute
        const char* name;
        int expected;
    };
    // A key decides alone: the deleted one gives -1 even though index 0 and "Amber" agree on a
    // row. Without a key the index counts only if that row has the name, so index 0 with "Lead"
    // falls back to the search by name, as does 17, which is past the end.
    const Case cases[] = {
        {"factory:Synths/Lead", -2, "Other", 2},
        {"factory:Keys/Deleted", 0, "Amber", -1},
        {"", 2, "Lead", 2},
        {"", 0, "Lead", lead},
        {"", 17, "Lead", lead},
        {"", -2, "Amber", 0},
        {"", 0, "", -1},
        {"", -2, "Nothing", -1},
        {"", -1, "Lead", -1}, // saved from a patch of no row, whatever its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.preset) + " / " + c.name);
        SavedState s;
        s.presetKey = c.key;
        s.hasPreset = c.preset != -2;
        s.preset = c.preset;
        s.file.name = c.name;
        EXPECT_EQ(vtl::plugin::stateRow(s, lib), c.expected);
    }
}

} // namespace

// Markup found by fuzzing: processing instructions inside the document made
// the XML parser search ahead at every level for over a minute. The reader
// refuses them before parsing, at once.
TEST(SavedState, RefusesProcessingInstructionsInsideTheDocument)
{
    juce::MemoryBlock slow;
    ASSERT_TRUE(juce::File(juce::String(vtl::paths::testDataDir()) + "/state-slow-markup.bin").loadFileAsData(slow));
    SavedState out;
    EXPECT_NE(readState(slow.getData(), int(slow.getSize()), vtl::params(), true, out), StateStatus::Ok);

    // Well-formed XML that is refused all the same, because of the instruction inside the root
    // element. The declaration at the start also begins with "<?" and has to stay allowed.
    const std::string xml = "<?xml version=\"1.0\"?><VantileState version=\"1\"><?x y?></VantileState>";
    // The frame starts with a zero length that the loop below fills in, low byte first: a size of
    // 300 is stored as 2C 01 00 00.
    std::string block = "VC2!" + std::string(4, '\0') + xml + std::string(1, '\0');
    const uint32_t size = uint32_t(xml.size());
    for (int b = 0; b < 4; ++b)
        block[size_t(4 + b)] = char((size >> (8 * b)) & 0xFF);
    EXPECT_EQ(readState(block.data(), int(block.size()), vtl::params(), false, out), StateStatus::NotXml);
}

// Patch text in base64 reads whether or not it is wrapped in lines, as common
// tools write base64 (76 characters a line, CRLF or LF, or with spaces);
// text in an overlong UTF-8 form (C0 AF would read as "/") refuses the
// block, in base64 or as character data.
TEST(SavedState, Base64WrappedInLinesReadsAndOverlongFormsAreRefused)
{
    PatchData patch = PatchData::makeDefault(false);
    // The path puts slashes into the JSON, one of which is later swapped for an overlong form.
    patch.osc[0].path = "/samples/kick.wav";
    vtl::PatchFile file;
    file.name = "Wrapped";
    file.values = vtl::params().defaults();
    file.patch = patch;
    std::string json;
    file.toJson(vtl::params()).write(json);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantileState version=\"1\">";
    auto base64Block = [&](const std::string& text, const std::string& lineEnd) {
        juce::MemoryOutputStream encoded;
        juce::Base64::convertToBase64(encoded, text.data(), text.size());
        const std::string plain = encoded.toString().toStdString();
        std::string wrapped;
        // The line end goes before each piece and once more after the last, so the text also
        // begins and ends with white space. An empty line end joins the pieces back into plain
        // base64.
        for (size_t i = 0; i < plain.size(); i += 76)
            wrapped += lineEnd + plain.substr(i, 76);
        return block(head + "<Patch encoding=\"base64\">" + wrapped + lineEnd + "</Patch></VantileState>");
    };
    for (const char* lineEnd : {"", "\r\n", "\n", " ", "\t\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineEnd)));
        SavedState out;
        ASSERT_EQ(read(base64Block(json, lineEnd), out), StateStatus::Ok);
        EXPECT_TRUE(out.patchRead);
        EXPECT_EQ(out.file.name, "Wrapped");
        EXPECT_EQ(out.file.patch.osc[0].path, "/samples/kick.wav");
    }

    // "/samples/kick.wav" with each "/" after the first in an overlong form.
    struct Form {
        const char* name;
        std::string bytes;
    };
    // Each form carries the same six low bits: AF without its continuation mark is 2F, the code of
    // "/", and the bytes before it add only zeros. A lenient decoder would read all three as a
    // slash.
    const Form forms[] = {
        {"two bytes", "\xC0\xAF"}, {"three bytes", "\xE0\x80\xAF"}, {"four bytes", "\xF0\x80\x80\xAF"}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::string bad = json;
        const size_t at = bad.find("/samples/kick.wav");
        ASSERT_NE(at, std::string::npos);
        // "/samples" is 8 characters long, so this is the second slash of the path.
        bad.replace(at + 8, 1, f.bytes);
        SavedState out;
        // The same bytes are caught at different stages. In base64 the XML is plain ASCII and
        // passes the text check, so they appear only once the patch is decoded; as character data
        // they are in the XML itself and fail that check.
        EXPECT_EQ(read(base64Block(bad, "\n"), out), StateStatus::PatchUnreadable);
        EXPECT_EQ(read(block(head + "<Patch><![CDATA[" + bad + "]]></Patch></VantileState>"), out),
                  StateStatus::NotText);
    }
}

// A block as the earlier build wrote it, crafted byte by byte: its JSON
// reader held each escaped UTF-16 surrogate as its own three-byte sequence,
// and its writer saved them so. The name "Keys \ud83c\udfb9" and a macro
// named by a lone "\ud83c" read mended, as character data and in base64;
// the rest of the block reads as it did.
TEST(SavedState, SurrogatesAsAnEarlierBuildSavedThemReadMended)
{
    // ED A0 BC encodes D83C and ED BE B9 encodes DFB9. Joined as a pair they give 0x10000 + 0x3C *
    // 0x400 + 0x3B9 = 0x1F3B9, which in UTF-8 is the F0 9F 8E B9 expected below.
    const std::string json =
        "{\"format\":\"vantile-patch\",\"meta\":{\"author\":\"\",\"category\":\"\",\"comment\":\"\","
        "\"name\":\"Keys \xED\xA0\xBC\xED\xBE\xB9\"},\"params\":{\"master_gain\":-17},"
        "\"patch\":{\"macroNames\":[\"\",\"Tone \xED\xA0\xBC\"]},\"version\":1}";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantileState version=\"1\" fx=\"0\" "
                             "preset=\"-1\"><PARAMS><PARAM id=\"master_gain\" value=\"-17.0\"/></PARAMS>";
    juce::MemoryOutputStream encoded;
    juce::Base64::convertToBase64(encoded, json.data(), json.size());
    const std::string blocks[] = {
        block(head + "<Patch><![CDATA[" + json + "]]></Patch></VantileState>"),
        block(head + "<Patch encoding=\"base64\">" + encoded.toString().toStdString() + "</Patch></VantileState>"),
    };
    for (const std::string& bytes : blocks) {
        SavedState out;
        ASSERT_EQ(read(bytes, out), StateStatus::Ok);
        EXPECT_TRUE(out.patchRead);
        EXPECT_EQ(out.file.name, "Keys \xF0\x9F\x8E\xB9");
        // The lone surrogate has no partner to join, so its three bytes become a single U+FFFD.
        EXPECT_EQ(out.file.patch.macroNames[1], "Tone \xEF\xBF\xBD");
        EXPECT_FLOAT_EQ(out.file.values[size_t(vtl::params().at("master_gain"))], -17.0f);
    }
}

// Whatever bytes the patch's text holds, the block written reads back: a
// pair of three-byte surrogates as their character, any other ill-formed
// sequence as U+FFFD, well-formed text as it is.
TEST(SavedState, WrittenTextIsAlwaysWellFormed)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string held;
        std::string read;
    };
    // The overlong slash gives two U+FFFD because C0 cannot begin a sequence and AF is then a
    // stray byte, while E2 82 is a valid beginning cut short and gives one. The slash's literal is
    // split before "b", since "b" is a hex digit and would be taken into the escape.
    const Case cases[] = {
        {"a raw four-byte character", "Keys \xF0\x9F\x8E\xB9", "Keys \xF0\x9F\x8E\xB9"},
        {"a pair of three-byte surrogates", "Keys \xED\xA0\xBC\xED\xBE\xB9", "Keys \xF0\x9F\x8E\xB9"},
        {"a lone surrogate", "Keys \xED\xA0\xBC", "Keys " + fffd},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "a" + fffd + fffd + "b"},
        {"Latin-1", "caf\xE9", "caf" + fffd},
        {"a cut-off sequence", "end \xE2\x82", "end " + fffd},
    };
    for (const bool effect : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            PatchData patch = PatchData::makeDefault(effect);
            patch.macroNames[2] = c.held;
            juce::MemoryBlock written;
            // The same bytes go in as the patch's name and as a macro name, so both places are
            // checked for mending.
            writeState(vtl::params().defaults(), patch, c.held, -1, {}, effect, vtl::params(), written);
            const std::string bytes = bytesOf(written);
            // Only the XML is checked, from byte 8 and without the final zero; the binary length
            // field before it need not be valid UTF-8.
            EXPECT_TRUE(vtl::isWellFormedUtf8(bytes.data() + 8, bytes.size() - 9));
            SavedState out;
            ASSERT_EQ(read(bytes, out, effect), StateStatus::Ok);
            EXPECT_TRUE(out.patchRead);
            EXPECT_EQ(out.file.name, c.read);
            EXPECT_EQ(out.file.patch.macroNames[2], c.read);
        }
}
