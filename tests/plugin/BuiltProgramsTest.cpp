// The programs kept for a host's next choice: the latest 16 stay, one that
// cannot be built is not kept, and a choice on another preset list or other
// MIDI links is built again.
#include "plugin/BuiltPrograms.h"

#include <gtest/gtest.h>

#include <memory>

namespace vtl::test {
namespace {

using plugin::BuiltProgram;
using plugin::BuiltPrograms;
using plugin::PresetLibrary;

TEST(BuiltProgramsTest, KeepsTheLatestChoicesAndBuildsTheRestAgain)
{
    BuiltPrograms kept;
    const auto rows = std::make_shared<const PresetLibrary::Index>();
    const PatchData base;
    int builds = 0;
    const auto build = [&] {
        ++builds;
        return std::make_shared<const BuiltProgram>();
    };
    const auto choose = [&](const std::shared_ptr<const PresetLibrary::Index>& list, int row, const PatchData& on,
                            bool carriesMidiMap = false) {
        const int before = builds;
        EXPECT_NE(kept.get(list, row, carriesMidiMap, on, build), nullptr);
        return builds > before;
    };

    const int kept16 = int(BuiltPrograms::kKept);
    for (int row = 0; row < kept16; ++row)
        EXPECT_TRUE(choose(rows, row, base)) << row;
    const std::shared_ptr<const BuiltProgram> first = kept.get(rows, 0, false, base, build);
    EXPECT_EQ(builds, kept16) << "a kept program is not built again";
    EXPECT_EQ(kept.get(rows, 0, false, base, build), first);

    // Row 0 was chosen last, so row 1 is the one a new choice pushes out.
    EXPECT_TRUE(choose(rows, kept16, base));
    EXPECT_FALSE(choose(rows, 0, base));
    EXPECT_TRUE(choose(rows, 1, base));

    EXPECT_TRUE(choose(std::make_shared<const PresetLibrary::Index>(), 0, base)) << "another preset list";
    PatchData learnt;
    learnt.midiMap.push_back(MidiLink{21, -1, "master_gain"});
    EXPECT_TRUE(choose(rows, 0, learnt)) << "other MIDI links";
    // Presets that carry their own links are built whatever links the patch has.
    EXPECT_TRUE(choose(rows, 2, base, true));
    EXPECT_FALSE(choose(rows, 2, learnt, true));

    int failures = 0;
    const auto fails = [&]() -> std::shared_ptr<const BuiltProgram> {
        ++failures;
        return nullptr;
    };
    EXPECT_EQ(kept.get(rows, 99, false, base, fails), nullptr);
    EXPECT_EQ(kept.get(rows, 99, false, base, fails), nullptr);
    EXPECT_EQ(failures, 2) << "a program that cannot be built is not kept";
}

} // namespace
} // namespace vtl::test
