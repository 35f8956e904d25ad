// Whatever patch the plug-in takes in, it can save and restore: a preset at
// the file size limit whose names are all quotes or all character data ends
// ("]]>"), a shape that fills the state, and a patch one byte either side of
// the state's limit, whose measure is the block as written.
#include "ProcessorFixture.h"

#include "patch/PatchFile.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedState.h"

#include <functional>
#include <string>

namespace vtl::test {
namespace {

using plugin::kMaxStateXmlBytes;
using plugin::PresetLibrary;

class StateLimitsTest : public ProcessorFixture {
protected:
    // Saves `from` and restores the block into a fresh instance of the same build.
    plugin::VantileProcessor& saveAndRestore(plugin::VantileProcessor& from, juce::MemoryBlock& block)
    {
        from.getStateInformation(block);
        EXPECT_LE(block.getSize(), size_t(kMaxStateXmlBytes) + 9);
        plugin::SavedState read;
        EXPECT_EQ(plugin::readState(block.getData(), int(block.getSize()), params(), from.isEffectBuild(), read),
                  plugin::StateStatus::Ok);
        plugin::VantileProcessor& to = make(from.isEffectBuild());
        to.setStateInformation(block.getData(), int(block.getSize()));
        return to;
    }

    // The text of a preset whose patch has `field` set to a run of copies of
    // `unit` (as a JSON string holds it), padded with 'x' so the file is
    // exactly `bytes` long.
    static std::string presetOf(const std::function<void(PatchData&, const std::string&)>& field,
                                const std::string& unit, size_t bytes)
    {
        PatchFile f;
        f.name = "Quotes";
        f.values = params().defaults();
        f.patch = PatchData::makeDefault(false);
        const std::string mark = "@@MARK@@";
        field(f.patch, mark);
        std::string text;
        f.toJson(params()).write(text);
        const size_t at = text.find(mark);
        if (at == std::string::npos || text.size() - mark.size() > bytes)
            return {};
        const size_t room = bytes - (text.size() - mark.size());
        std::string run;
        for (size_t i = 0; i + unit.size() <= room; i += unit.size())
            run += unit;
        run.append(room - run.size(), 'x');
        return text.replace(at, mark.size(), run);
    }

    // The largest length in [0, the state's limit) for which `fits` holds,
    // given that it holds for 0 and not for the limit and changes once.
    static size_t largestFitting(const std::function<bool(size_t)>& fits)
    {
        size_t low = 0, high = kMaxStateXmlBytes;
        EXPECT_TRUE(fits(low));
        EXPECT_FALSE(fits(high));
        while (high - low > 1) {
            const size_t mid = (low + high) / 2;
            (fits(mid) ? low : high) = mid;
        }
        return low;
    }
};

// A preset file at the size limit whose LFO slot name, macro name or editor
// string is nothing but quotes, or nothing but "]]>", loads, saves within the
// limit and restores whole; saved again, it gives the same block. Each quote
// costs the two bytes it costs in the file; a text of "]]>" costs at most a
// third more than the file.
TEST_F(StateLimitsTest, EscapedNamesAtThePresetLimitSaveAndRestore)
{
    struct Field {
        const char* what;
        std::function<void(PatchData&, const std::string&)> set;
        std::function<std::string(const PatchData&)> get;
    };
    struct Unit {
        const char* text;  // as in the file
        size_t blockBytes; // the most the block may take
    };
    const Unit units[] = {
        {"\\\"", size_t(PresetLibrary::kMaxPresetBytes) + (1u << 20)},
        {"]]>", size_t(PresetLibrary::kMaxPresetBytes) * 4 / 3 + (1u << 20)},
    };
    const Field fields[] = {
        {"LFO slot name", [](PatchData& d, const std::string& s) { d.lfo[3].slots[2].name = s; },
         [](const PatchData& d) { return d.lfo[3].slots[2].name; }},
        {"macro name", [](PatchData& d, const std::string& s) { d.macroNames[1] = s; },
         [](const PatchData& d) { return d.macroNames[1]; }},
        {"editor string", [](PatchData& d, const std::string& s) { d.ui["note"] = s; },
         [](const PatchData& d) { return d.ui.get("note").s(); }},
    };
    for (const Unit& u : units)
        for (const Field& c : fields) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(u.text);
            const std::string text = presetOf(c.set, u.text, size_t(PresetLibrary::kMaxPresetBytes));
            ASSERT_EQ(text.size(), size_t(PresetLibrary::kMaxPresetBytes));
            const juce::File file = home_.root().getChildFile("Quotes.vantile");
            ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
            PatchFile patch;
            ASSERT_TRUE(PresetLibrary::readFile(file, false, patch));
            const std::string want = c.get(patch.patch);
            ASSERT_GT(want.size(), size_t(PresetLibrary::kMaxPresetBytes) / 3);

            plugin::VantileProcessor& p = make(false);
            ASSERT_TRUE(p.model().loadFile(patch, "Load", true));
            juce::MemoryBlock block;
            plugin::VantileProcessor& restored = saveAndRestore(p, block);
            EXPECT_LT(block.getSize(), u.blockBytes);
            EXPECT_EQ(c.get(*restored.model().patch()), want);
            EXPECT_EQ(restored.model().name(), "Quotes");
            juce::MemoryBlock again;
            restored.getStateInformation(again);
            EXPECT_TRUE(again == block);
        }
}

// An LFO shape that fills most of the state is taken; a second one that
// would push the state past its limit is refused and changes nothing; the
// saved project restores with the first.
TEST_F(StateLimitsTest, ShapesBeyondTheStateAreRefused)
{
    plugin::VantileProcessor& p = make(false);
    mod::LfoPattern big;
    big.name = "Big";
    big.path.assign(size_t(kMaxStateXmlBytes) / 20, 0.123456f); // 12 bytes a value: 60 % of the state
    auto put = [&](int lfo) {
        return p.model().editPatch(
            "LFO shape", [&](PatchData& d) { d.lfo[size_t(lfo)].slots[0] = big; }, true);
    };
    ASSERT_TRUE(put(0));
    const auto before = p.model().patch();
    EXPECT_FALSE(put(1));
    EXPECT_EQ(p.model().patch(), before);
    EXPECT_TRUE(p.model().patch()->lfo[1].slots[0].path.empty());

    juce::MemoryBlock block;
    plugin::VantileProcessor& restored = saveAndRestore(p, block);
    EXPECT_EQ(restored.model().patch()->lfo[0].slots[0], p.model().patch()->lfo[0].slots[0]);
}

// A patch as large as the state allows loads, saves and restores; one byte
// more is refused by loadFile and leaves the patch as it was.
TEST_F(StateLimitsTest, OneByteEitherSideOfTheLimit)
{
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect build" : "instrument build");
        plugin::VantileProcessor& p = make(effect);
        auto fileWith = [&](size_t length) {
            PatchFile f;
            f.name = "Edge";
            f.values = params().defaults();
            f.patch = PatchData::makeDefault(effect);
            f.patch.macroNames[0] = std::string(length, 'a');
            return f;
        };
        auto fits = [&](size_t length) {
            PatchFile f = fileWith(length);
            f.patch.resolve(params());
            return plugin::stateFits(f.patch, f.name, effect, params());
        };
        const size_t low = largestFitting(fits);
        EXPECT_GT(low, size_t(kMaxStateXmlBytes) - (1u << 20));

        const auto before = p.model().patch();
        EXPECT_FALSE(p.model().loadFile(fileWith(low + 1), "Too large", true));
        EXPECT_EQ(p.model().patch(), before);
        ASSERT_TRUE(p.model().loadFile(fileWith(low), "Edge", true));

        juce::MemoryBlock block;
        plugin::VantileProcessor& restored = saveAndRestore(p, block);
        // Within the room kept below the limit.
        EXPECT_LE(block.getSize() - 9, size_t(kMaxStateXmlBytes));
        EXPECT_GE(block.getSize() - 9 + plugin::stateRoom(params()), size_t(kMaxStateXmlBytes));
        EXPECT_EQ(restored.model().patch()->macroNames[0].size(), low);
        // Saved again, the restored patch gives the same block.
        juce::MemoryBlock again;
        restored.getStateInformation(again);
        EXPECT_TRUE(again == block);
    }
}

// Whether a patch fits is measured as the block's own size: at the largest
// patch that fits, the block written with the default values and no preset
// identity, plus the room kept for both, is within the limit, and one byte
// more is past it. A name of plain text, one of character data ends (the
// patch goes in base64) and one of bytes that are not UTF-8 (mended).
TEST_F(StateLimitsTest, TheFitMeasureIsTheWrittenBlock)
{
    struct Fill {
        const char* what;
        std::string unit;
    };
    const Fill fills[] = {{"plain", "a"}, {"character data ends", "]]>"}, {"not UTF-8", "\xC3"}};
    for (const bool effect : {false, true})
        for (const Fill& fill : fills) {
            SCOPED_TRACE(std::string(effect ? "effect build, " : "instrument build, ") + fill.what);
            auto patchWith = [&](size_t length) {
                PatchData d = PatchData::makeDefault(effect);
                std::string run;
                while (run.size() < length)
                    run += fill.unit;
                run.resize(length);
                d.macroNames[0] = run;
                d.resolve(params());
                return d;
            };
            auto written = [&](size_t length) {
                juce::MemoryBlock block;
                plugin::writeState(params().defaults(), patchWith(length), "Edge", -1, {}, effect, params(), block);
                return block.getSize() - 9 + plugin::stateRoom(params());
            };
            auto fits = [&](size_t length) { return plugin::stateFits(patchWith(length), "Edge", effect, params()); };
            const size_t low = largestFitting(fits);
            EXPECT_LE(written(low), size_t(kMaxStateXmlBytes));
            EXPECT_GT(written(low + 1), size_t(kMaxStateXmlBytes));
        }
}

// A patch text holding the character data end "]]>" survives the round trip.
TEST_F(StateLimitsTest, CharacterDataEndInsideNames)
{
    plugin::VantileProcessor& p = make(false);
    const std::string name = "a]]>b]]]>>c<![CDATA[d&amp;\"]]";
    ASSERT_TRUE(p.model().editPatch(
        "Name", [&](PatchData& d) { d.macroNames[2] = name; }, true));
    juce::MemoryBlock block;
    plugin::VantileProcessor& restored = saveAndRestore(p, block);
    EXPECT_EQ(restored.model().patch()->macroNames[2], name);
}

} // namespace
} // namespace vtl::test
