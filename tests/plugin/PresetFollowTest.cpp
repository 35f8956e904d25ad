#include "ProcessorFixture.h"

#include "PresetTestUtil.h"

// A preset keeps what belongs to it when the library changes under it: the
// processor's current row after a rescan, and the backups after a rename or
// a move.
namespace vtl::test {
namespace {

using plugin::PresetLibrary;

class PresetFollowTest : public ProcessorFixture {
protected:
    void SetUp() override
    {
        user = PresetLibrary::userFolder(false);
        settings().keepOldVersions = false;
        for (const char* name : {"B", "D"})
            writeBytes(user.getChildFile(juce::String("Pack/") + name + ".vantile"), presetText(name));
    }

    static int rowOfKey(const PresetLibrary& library, const juce::String& key)
    {
        for (int i = 0; i < int(library.entries.size()); ++i)
            if (PresetLibrary::keyOf(library.entries[size_t(i)]) == key)
                return i;
        return -1;
    }

    // The processor's current row, checked against its saved identity.
    static int current(plugin::VantileProcessor& p)
    {
        int index = -2;
        juce::String key;
        p.presetIdentity(index, key);
        EXPECT_EQ(index, p.currentProgram.load());
        if (index >= 0) {
            EXPECT_EQ(PresetLibrary::keyOf(p.library().entries[size_t(index)]), key);
        }
        return index;
    }

    juce::File user;
};

// Rows come and go around the current preset: its row follows its key; when
// its file is gone there is no current row, and it is found again on return.
TEST_F(PresetFollowTest, TheCurrentPresetKeepsItsRowAcrossRescans)
{
    plugin::VantileProcessor& p = make(false, noFactory);
    PresetLibrary& library = p.library();
    ASSERT_TRUE(p.loadPreset(library.indexOf("D")));
    ASSERT_EQ(current(p), 1);

    writeBytes(user.getChildFile("Pack/A.vantile"), presetText("A"));
    writeBytes(user.getChildFile("Pack/C.vantile"), presetText("C"));
    library.rescan();
    ASSERT_EQ(library.entries.size(), 4u);
    EXPECT_EQ(current(p), 3);
    EXPECT_EQ(library.entries[size_t(current(p))].name, "D");

    const juce::File d = user.getChildFile("Pack/D.vantile");
    const juce::File aside = user.getParentDirectory().getChildFile("D.aside");
    ASSERT_TRUE(d.moveFileTo(aside));
    library.rescan();
    EXPECT_EQ(current(p), -1);
    ASSERT_TRUE(aside.moveFileTo(d));
    library.rescan();
    EXPECT_EQ(current(p), 3);

    // Another preset moving leaves the current one alone.
    const juce::File a = user.getChildFile("Pack/A.vantile"), z = user.getChildFile("Pack/Z.vantile");
    const juce::String aKey = PresetLibrary::keyOf(library.entries[0]);
    ASSERT_TRUE(a.moveFileTo(z));
    library.followMoves({{aKey, a, z}});
    EXPECT_EQ(library.entries[size_t(current(p))].name, "D");
}

// A rename or a move to another pack takes the preset's backups and, for the
// current preset, the processor's row and key along; backups already kept
// under the new key stay beside them.
TEST_F(PresetFollowTest, RenamesAndMovesCarryTheBackupsAndTheCurrentPreset)
{
    plugin::VantileProcessor& p = make(false, noFactory);
    PresetLibrary& library = p.library();
    ASSERT_TRUE(p.loadPreset(library.indexOf("B")));
    const PresetLibrary::Entry b = library.entries[size_t(library.indexOf("B"))];
    const juce::File oldBackups = PresetLibrary::backupDirFor(b);
    writeBytes(oldBackups.getChildFile("2020-01-01 000000.vantile"), presetText("B one"));
    writeBytes(oldBackups.getChildFile("2020-01-02 000000.vantile"), presetText("B two"));

    // Renamed in its folder.
    const juce::File renamed = user.getChildFile("Pack/Bee.vantile");
    ASSERT_TRUE(b.file.moveFileTo(renamed));
    library.followMoves({{PresetLibrary::keyOf(b), b.file, renamed}});
    const int bee = rowOfKey(library, "user:Pack/Bee");
    ASSERT_GE(bee, 0);
    EXPECT_EQ(current(p), bee);
    ASSERT_EQ(library.backupsOf(bee).size(), 2u);
    EXPECT_EQ(readBytes(library.backupsOf(bee)[1]), presetText("B one"));
    EXPECT_FALSE(oldBackups.exists());

    // Moved into another pack where backups of that key are left over from an
    // earlier preset: none is replaced, the same names get free ones.
    const juce::File moved = user.getChildFile("Other/Sub/Bee.vantile");
    const juce::File leftover = PresetLibrary::backupDirForKey("user:Other/Sub/Bee");
    writeBytes(leftover.getChildFile("2020-01-01 000000.vantile"), "earlier");
    ASSERT_TRUE(moved.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(renamed.moveFileTo(moved));
    library.followMoves({{"user:Pack/Bee", renamed, moved}});
    const int there = rowOfKey(library, "user:Other/Sub/Bee");
    ASSERT_GE(there, 0);
    EXPECT_EQ(current(p), there);
    juce::StringArray names;
    for (const juce::File& f : library.backupsOf(there))
        names.add(f.getFileName());
    EXPECT_EQ(
        names,
        juce::StringArray({"2020-01-02 000000.vantile", "2020-01-01 000000.vantile", "2020-01-01 000000 2.vantile"}));
    EXPECT_EQ(readBytes(leftover.getChildFile("2020-01-01 000000.vantile")), "earlier");
    EXPECT_FALSE(PresetLibrary::backupDirForKey("user:Pack/Bee").exists());

    // The saved state names the moved preset, and a new processor finds it.
    juce::MemoryBlock state;
    p.getStateInformation(state);
    plugin::VantileProcessor& q = make(false, noFactory);
    q.setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_EQ(current(q), there);
}

} // namespace
} // namespace vtl::test
