// The text of saved states: presets named the way common JSON writers escape
// non-ASCII text reopen with their names, a block the earlier build wrote
// reopens mended, and a block the processor refuses leaves the instance as it
// was and tells the caller.
#include "HostSideFixture.h"
#include "common/DamagedPatchText.h"

#include "patch/PatchFile.h"
#include "plugin/SavedState.h"

#include <juce_events/juce_events.h>

#include <string>
#include <thread>

namespace vtl::test {
namespace {

using plugin::VantileProcessor;

// The bytes of a block around `xml` as the framework's wrapper lays it out.
juce::MemoryBlock wrap(const std::string& xml)
{
    const uint32_t n = uint32_t(xml.size());
    std::string bytes = "VC2!";
    for (int i = 0; i < 4; ++i)
        bytes += char((n >> (8 * i)) & 0xFF);
    bytes += xml;
    bytes += '\0';
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

std::string xmlOf(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

juce::String utf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), int(s.size()));
}

class StateTextTest : public ProcessorHostSideTest {
protected:
    // Gives `p` the block on this thread (the message thread) or on a host
    // thread of its own; true when the processor refused it.
    static bool give(VantileProcessor& p, const juce::MemoryBlock& block, bool hostThread)
    {
        bool refused = false;
        auto call = [&] {
            const VantileProcessor::HostStateCall stateCall;
            p.setStateInformation(block.getData(), int(block.getSize()));
            refused = stateCall.refused();
        };
        if (hostThread)
            std::thread(call).join();
        else
            call();
        return refused;
    }
};

// A user preset file whose name and macro name are written with \u escapes,
// as Python's json.dump writes every non-ASCII character (a character beyond
// U+FFFF as a UTF-16 pair), loads from the browser, saves, and reopens in a
// new instance of either build with its name, macro name and values, and
// the reopened instance saves the same block.
TEST_F(StateTextTest, PresetsNamedWithEscapesReopenAsSaved)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        const char* written; // inside the JSON string
        std::string name;    // as it reads
    };
    const Case cases[] = {
        {"an escaped surrogate pair", "Keys \\ud83c\\udfb9", "Keys \xF0\x9F\x8E\xB9"},
        {"a lone escaped surrogate", "Keys \\ud83c", "Keys " + fffd},
        {"a raw four-byte character", "Keys \xF0\x9F\x8E\xB9", "Keys \xF0\x9F\x8E\xB9"},
        {"an escaped e acute", "Caf\\u00e9", "Caf\xC3\xA9"},
    };
    for (const bool effect : {false, true}) {
        const juce::File dir = plugin::PresetLibrary::userFolder(effect);
        ASSERT_TRUE(dir.createDirectory().wasOk());
        for (size_t k = 0; k < std::size(cases); ++k) {
            PatchFile f;
            f.name = "@NAME@";
            f.values = params().defaults();
            f.values[size_t(index("master_gain"))] = -17.0f;
            f.patch = PatchData::makeDefault(effect);
            f.patch.macroNames[1] = "@NAME@";
            std::string text;
            f.toJson(params()).write(text);
            for (size_t at = text.find("@NAME@"); at != std::string::npos; at = text.find("@NAME@"))
                text.replace(at, 6, cases[k].written);
            ASSERT_TRUE(dir.getChildFile("Case " + juce::String(int(k)) + ".vantile").replaceWithText(text));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(effect ? "effect build" : "instrument build");
            SCOPED_TRACE(c.what);
            VantileProcessor& saved = make(effect);
            const int row = saved.library().indexOf(utf8(c.name));
            ASSERT_GE(row, 0);
            ASSERT_TRUE(saved.loadPreset(row));
            juce::MemoryBlock block;
            saved.getStateInformation(block);

            VantileProcessor& reopened = make(effect);
            EXPECT_FALSE(give(reopened, block, false));
            EXPECT_EQ(reopened.model().name(), utf8(c.name));
            EXPECT_EQ(reopened.model().patch()->macroNames[1], c.name);
            EXPECT_FLOAT_EQ(reopened.model().value(index("master_gain")), -17.0f);
            EXPECT_EQ(reopened.getCurrentProgram(), row);
            juce::MemoryBlock again;
            reopened.getStateInformation(again);
            EXPECT_TRUE(again == block);
        }
    }
}

// A block as the earlier build saved such a preset (each escaped surrogate
// held as its own three-byte sequence), crafted byte by byte, reopens in
// either build, on the message thread or a host thread, with its name
// mended; saved again it is well-formed and reopens the same.
TEST_F(StateTextTest, StatesTheEarlierBuildSavedReopenMended)
{
    const std::string json =
        "{\"format\":\"vantile-patch\",\"meta\":{\"author\":\"\",\"category\":\"\",\"comment\":\"\","
        "\"name\":\"Keys \xED\xA0\xBC\xED\xBE\xB9\"},\"params\":{\"master_gain\":-17},"
        "\"patch\":{\"macroNames\":[\"\",\"Keys \xED\xA0\xBC\xED\xBE\xB9\"]},\"version\":1}";
    for (const bool effect : {false, true})
        for (const bool hostThread : {false, true}) {
            SCOPED_TRACE(effect ? "effect build" : "instrument build");
            SCOPED_TRACE(hostThread ? "host thread" : "message thread");
            const juce::MemoryBlock earlier =
                wrap(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VantileState version=\"1\" fx=\"")
                     + (effect ? "1" : "0")
                     + "\" preset=\"-1\"><PARAMS><PARAM id=\"master_gain\" value=\"-17.0\"/></PARAMS><Patch><![CDATA["
                     + json + "]]></Patch></VantileState>");
            VantileProcessor& p = prepared(effect);
            EXPECT_FALSE(give(p, earlier, hostThread));
            ASSERT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting(); }));
            const std::string name = "Keys \xF0\x9F\x8E\xB9";
            EXPECT_EQ(p.model().name(), utf8(name));
            EXPECT_EQ(p.model().patch()->macroNames[1], name);
            EXPECT_FLOAT_EQ(hostValue(p, "master_gain"), -17.0f);

            juce::MemoryBlock saved;
            p.getStateInformation(saved);
            const std::string xml = xmlOf(saved);
            EXPECT_NE(xml.find(name), std::string::npos);
            VantileProcessor& q = make(effect);
            EXPECT_FALSE(give(q, saved, false));
            EXPECT_EQ(q.model().name(), utf8(name));
        }
}

// Blocks the processor refuses, on the message thread and on a host thread:
// the caller hears of it, and the instance keeps its patch, name and host
// values, also once the message thread has run. Among them are blocks whose
// patch text is there but reads as no patch file (their values would reach
// the host parameters with the default patch), and a block whose patch reads
// but is too large to save.
TEST_F(StateTextTest, RefusedBlocksKeepThePatchAndTellTheCaller)
{
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect build" : "instrument build");
        PatchFile other;
        other.name = "Other";
        other.values = params().defaults();
        other.values[size_t(index("master_gain"))] = -5.0f;
        other.patch = PatchData::makeDefault(effect);
        juce::MemoryBlock good;
        plugin::writeState(other.values, other.patch, other.name, -1, {}, effect, params(), good);
        const std::string goodXml = xmlOf(good);
        std::string overlong = goodXml;
        overlong.replace(overlong.find("Other"), 5, "Oth\xC0\xAF");
        std::string newer = goodXml;
        newer.replace(newer.find("version=\"1\""), 11, "version=\"2\"");

        // A macro name that leaves the block within the reader's limit but
        // leaves less than the room a saved state keeps for its values.
        const size_t plain = goodXml.size();
        PatchData huge = other.patch;
        huge.macroNames[0] = std::string(plugin::kMaxStateXmlBytes - plain - plugin::stateRoom(params()) / 2, 'a');
        huge.resolve(params());
        ASSERT_FALSE(plugin::stateFits(huge, other.name, effect, params()));
        juce::MemoryBlock tooLarge;
        plugin::writeState(other.values, huge, other.name, -1, {}, effect, params(), tooLarge);
        plugin::SavedState read;
        ASSERT_EQ(plugin::readState(tooLarge.getData(), int(tooLarge.getSize()), params(), effect, read),
                  plugin::StateStatus::Ok);

        struct Case {
            const char* what;
            juce::MemoryBlock block;
        };
        const Case cases[] = {
            {"an overlong form in the patch text", wrap(overlong)},
            {"a newer version", wrap(newer)},
            {"not a state", juce::MemoryBlock("junk", 4)},
            {"a patch too large to save", tooLarge},
        };
        std::string json;
        other.toJson(params()).write(json);
        const std::vector<DamagedPatch> damaged = damagedPatches(json);

        auto keep = [&](VantileProcessor& p) {
            PatchFile kept = other;
            kept.name = "Kept";
            kept.values[size_t(index("master_gain"))] = -9.0f;
            kept.patch.macroNames[1] = "Mine";
            ASSERT_TRUE(p.model().loadFile(kept, "Load", false));
        };
        auto expectKept = [&](VantileProcessor& p) {
            EXPECT_EQ(p.model().name(), "Kept");
            EXPECT_EQ(p.model().patch()->macroNames[1], "Mine");
            EXPECT_FLOAT_EQ(hostValue(p, "master_gain"), -9.0f);
            EXPECT_FLOAT_EQ(p.model().value(index("master_gain")), -9.0f);
            EXPECT_EQ(stateName(p), "Kept");
        };
        auto expectGoodTaken = [&](VantileProcessor& p, bool hostThread) {
            EXPECT_FALSE(give(p, good, hostThread));
            ASSERT_TRUE(pumpUntil([&] { return p.model().name() == "Other"; }));
            EXPECT_FLOAT_EQ(hostValue(p, "master_gain"), -5.0f);
        };
        for (const bool hostThread : {false, true}) {
            SCOPED_TRACE(hostThread ? "host thread" : "message thread");
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                VantileProcessor& p = prepared(effect);
                keep(p);
                EXPECT_TRUE(give(p, c.block, hostThread));
                pumpUntil([] { return false; }, 100);
                expectKept(p);
                expectGoodTaken(p, hostThread);
            }
            // The patch-text forms one after another on one instance.
            VantileProcessor& p = prepared(effect);
            keep(p);
            for (const DamagedPatch& d : damaged) {
                SCOPED_TRACE("patch text: " + d.what);
                EXPECT_TRUE(give(p, wrap(withPatch(goodXml, d.element)), hostThread));
                expectKept(p);
            }
            pumpUntil([] { return false; }, 100);
            expectKept(p);
            expectGoodTaken(p, hostThread);
        }
    }
}

} // namespace
} // namespace vtl::test
