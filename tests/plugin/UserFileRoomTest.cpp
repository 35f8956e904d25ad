// User files refused for room in the budget for decoded user sounds come
// back on their own once there is room, are asked for again when their patch
// is chosen again, and are not decoded again while the room stays short.
#include "HostSideFixture.h"
#include "common/AudioFixtures.h"
#include "common/DecoderStarts.h"

#include "content/SampleData.h"
#include "engine/PatchSnapshot.h"
#include "osc/OscParams.h"
#include "plugin/UserAudioBudget.h"

#include <memory>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

// Mono 16-bit WAVs of this many frames take this many bytes of the budget.
constexpr int kFrames = 20000;
constexpr uint64_t kFileBytes = uint64_t(kFrames) * sizeof(float);

class UserFileRoomTest : public ProcessorHostSideTest {
protected:
    UserFileRoomTest() : starts_(home_.root()) { EXPECT_EQ(budget().held(), 0u); }
    ~UserFileRoomTest() override { budget().setLimit(0); }

    static plugin::UserAudioBudget& budget() { return plugin::UserAudioBudget::process(); }

    std::string wav(const std::string& name)
    {
        const juce::File f = home_.root().getChildFile(name + ".wav");
        const std::string bytes = wideWav(1, 16, 1, kFrames);
        EXPECT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
        return f.getFullPathName().toStdString();
    }

    // A preset of the instrument whose oscillators A.. play `paths` with the
    // Sample engine.
    static void writeSamplePreset(const std::string& name, const std::vector<std::string>& paths)
    {
        const ParamTable& table = params();
        PatchFile f;
        f.name = name;
        f.values = table.defaults();
        f.patch = PatchData::makeDefault(false);
        for (size_t k = 0; k < paths.size(); ++k) {
            f.values[size_t(table.at(oscPrefix(int(k)) + "on"))] = 1.0f;
            f.values[size_t(table.at(oscPrefix(int(k)) + "engine"))] = float(osc::EngineType::Sample);
            f.patch.osc[k].path = paths[k];
        }
        std::string text;
        f.toJson(table).write(text);
        const juce::File dir = plugin::PresetLibrary::userFolder(false);
        ASSERT_TRUE(dir.createDirectory().wasOk());
        ASSERT_TRUE(dir.getChildFile(name + ".vantile").replaceWithText(text));
    }

    static void choose(plugin::VantileProcessor& p, const std::string& preset)
    {
        const int row = p.library().indexOf(juce::String(preset));
        ASSERT_GE(row, 0) << preset;
        p.setCurrentProgram(row);
    }

    // Whether the sounding snapshot plays `path` on oscillator `osc`.
    static bool sounds(plugin::VantileProcessor& p, int osc, const std::string& path)
    {
        const PatchSnapshot* s = p.model().exchange().current();
        const auto& sample = s != nullptr ? s->content.osc[size_t(osc)].sample : nullptr;
        return sample != nullptr && sample->path == path;
    }

    static bool soundAll(plugin::VantileProcessor& p, const std::vector<std::string>& paths)
    {
        for (size_t k = 0; k < paths.size(); ++k)
            if (!sounds(p, int(k), paths[k]))
                return false;
        return true;
    }

    static bool refusedForRoom(plugin::VantileProcessor& p)
    {
        for (const std::string& r : p.model().takeRefusedFiles())
            if (r.find("the user sounds loaded already take") != std::string::npos)
                return true;
        return false;
    }

    // Takes all of the budget's room, as samples held elsewhere would.
    static std::shared_ptr<plugin::UserAudioBudget::Share> fillBudget()
    {
        std::string error;
        plugin::UserAudioBudget::Refusal refusal{};
        double waited = 0.0;
        const uint64_t room = budget().room();
        auto share = budget().take(room, nullptr, error, refusal, waited);
        EXPECT_NE(share, nullptr) << error;
        if (share != nullptr)
            share->settle(room);
        return share;
    }

    DecoderStarts starts_;
};

// Two patches of six samples that fit the budget each alone, not together:
// after the switch the last samples of the second are refused while the
// first still sounds, and come once it has gone, without a user action.
TEST_F(UserFileRoomTest, ASwitchBetweenPatchesThatFitOnlyAloneEndsWithEverySample)
{
    budget().setLimit(6 * kFileBytes + kFileBytes / 2);
    std::vector<std::string> first, second;
    for (int i = 0; i < 6; ++i) {
        first.push_back(wav("first" + std::to_string(i)));
        second.push_back(wav("second" + std::to_string(i)));
    }
    writeSamplePreset("First", first);
    writeSamplePreset("Second", second);
    plugin::VantileProcessor& p = prepared(false);
    choose(p, "First");
    ASSERT_TRUE(pumpUntil([&] { return soundAll(p, first); }));
    EXPECT_FALSE(refusedForRoom(p));

    choose(p, "Second");
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    EXPECT_TRUE(refusedForRoom(p)) << "the fixture no longer fills the budget";
    EXPECT_TRUE(pumpUntil([&] { return soundAll(p, second); }));
    for (const std::string& path : second)
        EXPECT_LE(starts_.of(path), 2) << path; // refused once at most, then loaded
}

// With the budget lowered, a second instance's sample is refused while the
// first instance holds its own; it loads once the first instance closes.
TEST_F(UserFileRoomTest, ASampleRefusedForRoomLoadsOnceAnotherInstanceCloses)
{
    budget().setLimit(kFileBytes + kFileBytes / 2);
    const std::string mine = wav("mine"), theirs = wav("theirs");
    writeSamplePreset("Mine", {mine});
    writeSamplePreset("Theirs", {theirs});
    auto other = std::make_unique<plugin::VantileProcessor>(false);
    other->setPlayConfigDetails(0, 2, 48000.0, 512);
    other->prepareToPlay(48000.0, 512);
    choose(*other, "Theirs");
    ASSERT_TRUE(pumpUntil([&] { return sounds(*other, 0, theirs); }));

    plugin::VantileProcessor& p = prepared(false);
    choose(p, "Mine");
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    EXPECT_TRUE(refusedForRoom(p));
    EXPECT_FALSE(sounds(p, 0, mine));

    other.reset();
    EXPECT_TRUE(pumpUntil([&] { return sounds(p, 0, mine); }));
    EXPECT_EQ(starts_.of(mine), 2);
}

// While the room stays short, content changes (an oscillator's source under
// automation) start no decoder for the refused file; choosing its preset
// again does; room coming back loads it.
TEST_F(UserFileRoomTest, ARefusalForRoomIsTriedAgainOnRoomOrAChoiceNotOnEveryChange)
{
    budget().setLimit(kFileBytes + kFileBytes / 2);
    const std::string path = wav("pad");
    writeSamplePreset("Pad", {path});
    plugin::VantileProcessor& p = prepared(false);
    std::shared_ptr<plugin::UserAudioBudget::Share> elsewhere = fillBudget();

    choose(p, "Pad");
    ASSERT_TRUE(pumpUntil([&] { return p.model().contentSettled(); }));
    EXPECT_TRUE(refusedForRoom(p));
    EXPECT_EQ(starts_.of(path), 1);

    for (int i = 1; i <= 20; ++i) {
        const std::string before = p.model().requestedKey();
        setHost(p, "oscB_source", float(i));
        ASSERT_TRUE(pumpUntil([&] { return p.model().requestedKey() != before && p.model().contentSettled(); }));
    }
    EXPECT_EQ(starts_.of(path), 1) << "decoders started while the room stayed short";

    choose(p, "Pad");
    EXPECT_TRUE(pumpUntil([&] { return starts_.of(path) == 2 && p.model().contentSettled(); }));
    EXPECT_FALSE(sounds(p, 0, path));

    elsewhere.reset();
    EXPECT_TRUE(pumpUntil([&] { return sounds(p, 0, path); }));
    EXPECT_EQ(starts_.of(path), 3);
}

} // namespace
} // namespace vtl::test
