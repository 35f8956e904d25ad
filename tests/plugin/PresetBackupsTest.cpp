/*
 * Drives PresetLibrary against files in a temporary home and checks what happens to old data when
 * presets are backed up, overwritten, renamed, marked as favourites or deleted. Most tests write
 * preset files by hand, call rescan() so that entries is filled, then address presets by their row
 * in entries and compare bytes or parsed JSON on disk. Favourites and keepOldVersions live in the
 * one AppSettings object shared by the whole process, so the fixture resets them on both sides of
 * a test. Deletion is followed through the trash folder and its index, which the two builds share.
 */
#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"

#include "PresetTestUtil.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using vtl::plugin::AppSettings;
using vtl::plugin::PresetLibrary;
using vtl::test::presetText;
using vtl::test::readBytes;
using vtl::test::writeBytes;

// googletest builds a new fixture object for each test, so the folders start afresh, but
// AppSettings::get() outlives the object and has to be reset by hand.
class PresetBackups : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::get().favourites.clear();
        AppSettings::get().keepOldVersions = false;
        // Looked up here, once home has been constructed, because the folder depends on the home
        // in force at the time of the call.
        user = PresetLibrary::userFolder(false);
    }
    // Repeats the reset so that a test which leaves favourites or keepOldVersions set does not
    // change tests that run later in the same process.
    void TearDown() override
    {
        AppSettings::get().favourites.clear();
        AppSettings::get().keepOldVersions = false;
    }

    // A member, so it exists before SetUp() runs and is still there during TearDown().
    vtl::test::TestHome home;
    juce::File user;
};

// Backups are named by time stamp; a second one within the same second gets
// " 2", and the list is newest first in byte order of the names.
TEST_F(PresetBackups, BackUpAndList)
{
    writeBytes(user.getChildFile("My Pack/Lead.vantile"), presetText("Lead"));
    PresetLibrary lib(false, vtl::test::noFactory);
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 1u);
    // A reference into the vector, usable only while entries is not rebuilt; this test does not
    // rescan after this point.
    const PresetLibrary::Entry& row = lib.entries[0];
    // The folder name is the preset's place flattened into one level: "user", then "My Pack/Lead"
    // with its slash turned into an underscore. Two presets of the same name in different packs
    // therefore get different folders.
    const juce::File dir = PresetLibrary::backupDirFor(row);
    EXPECT_EQ(dir, AppSettings::supportFolder().getChildFile("Backups/userMy Pack_Lead"));

    // A later second written by hand, then two backups made now.
    writeBytes(dir.getChildFile("2999-01-01 000000.vantile"), "later");
    // Has to stay out of the listing: the expected size of 3 below counts the 2999 file and the
    // two new backups.
    writeBytes(dir.getChildFile("notes.txt"), "not a backup");
    // Both backups must fall into the same second; retry when a second boundary splits them.
    std::vector<juce::File> list;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Clears what the previous attempt made, so the size of 3 stays reachable; the
        // hand-written 2999 file is kept as the entry that must come first.
        for (const juce::File& f : lib.backupsOf(0))
            if (!f.getFileName().startsWith("2999"))
                f.deleteFile();
        lib.backUp(row);
        lib.backUp(row);
        list = lib.backupsOf(0);
        // Within one second the first backup ends in ".vantile" and the next in " 2.vantile". A
        // space (0x20) is below a dot (0x2E), so in descending byte order the " 2" file comes last
        // although it was made later. If the two fell into different seconds there is no " 2" name
        // and the loop tries again.
        if (list.size() == 3 && list[2].getFileName().endsWith(" 2.vantile"))
            break;
    }
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].getFileName(), "2999-01-01 000000.vantile");
    const juce::String first = list[1].getFileName();
    EXPECT_TRUE(std::regex_match(first.toStdString(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{6}\.vantile)"))) << first;
    // ".vantile" is 8 characters long, so dropping 8 leaves the bare time stamp, to which the
    // number is added before the extension.
    EXPECT_EQ(list[2].getFileName(), first.dropLastCharacters(8) + " 2.vantile");
    EXPECT_EQ(readBytes(list[1]), presetText("Lead"));

    // There is one entry, so -1 and 1 lie just outside the valid rows on either side; both give an
    // empty list.
    EXPECT_TRUE(lib.backupsOf(-1).empty());
    EXPECT_TRUE(lib.backupsOf(1).empty());
    // A copy of the entry pointing at a file that does not exist, which leaves the real row
    // untouched.
    PresetLibrary::Entry missing = row;
    missing.file = user.getChildFile("none.vantile");
    lib.backUp(missing); // nothing to copy, nothing reported
}

// Before an overwrite: a backup, or with keepOldVersions a numbered sibling
// holding the old content and its own name.
TEST_F(PresetBackups, PreserveBeforeOverwrite)
{
    const juce::File lead = user.getChildFile("Lead.vantile");
    writeBytes(lead, presetText("Lead", -1, R"("author": "Ann")"));
    // Occupies the first version number, so the numbered copy made further down has to move on to
    // v3.
    writeBytes(user.getChildFile("Lead v2.vantile"), presetText("Lead v2"));
    PresetLibrary lib(false, vtl::test::noFactory);
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 2u);
    // Taken by value, so it stays usable whatever happens to entries later. In byte order "Lead
    // v2.vantile" precedes "Lead.vantile" because a space is below a dot, which is why the plain
    // preset is in row 1.
    const PresetLibrary::Entry row = lib.entries[1]; // "Lead v2" sorts first
    ASSERT_EQ(row.file, lead);

    // With keepOldVersions off no sibling is made, and the empty File tells the caller so; the old
    // content goes to the backup folder instead, where one file is then found.
    EXPECT_EQ(lib.preserveBeforeOverwrite(row), juce::File());
    EXPECT_EQ(PresetLibrary::backupDirFor(row).findChildFiles(juce::File::findFiles, false).size(), 1);

    AppSettings::get().keepOldVersions = true;
    const juce::File copy = lib.preserveBeforeOverwrite(row);
    // "Lead v2" is taken, so the copy gets the next number, beside the original.
    EXPECT_EQ(copy, user.getChildFile("Lead v3.vantile"));
    vtl::Json json;
    ASSERT_TRUE(PresetLibrary::parseFile(copy, json));
    // The copy's meta name follows its new file name, while the author and format are carried over
    // from the old content.
    EXPECT_EQ(json.get("meta").get("name").s(), "Lead v3");
    EXPECT_EQ(json.get("meta").get("author").s(), "Ann");
    EXPECT_EQ(json.get("format").s(), "vantile-patch");
    // The original is copied, not moved: it still holds its old bytes, and the overwrite itself is
    // left to the caller.
    EXPECT_EQ(readBytes(lead), presetText("Lead", -1, R"("author": "Ann")"));
}

// setMetaName changes only the name; writeJson replaces through ".tmp" and
// keeps the old file when the temporary cannot be written.
TEST_F(PresetBackups, MetaNameAndJsonWrites)
{
    const juce::File f = user.getChildFile("P/a.vantile");
    writeBytes(f,
               R"({"format": "vantile-patch", "meta": {"name": "a", "tags": ["x"]},)"
               R"( "params": {"m": 1}, "patch": {"k": [1, 2]}})");
    // The file is parsed, changed and written back whole, so the checks below look at a tag, a
    // parameter and the patch array to see that the parts not being renamed survive the round
    // trip.
    PresetLibrary::setMetaName(f, "Renamed");
    vtl::Json json;
    ASSERT_TRUE(PresetLibrary::parseFile(f, json));
    EXPECT_EQ(json.get("meta").get("name").s(), "Renamed");
    EXPECT_EQ(json.get("meta").get("tags")[0].s(), "x");
    EXPECT_EQ(json.get("params").get("m").num, 1.0);
    EXPECT_EQ(json.get("patch").get("k").size(), 2u);
    // The temporary must have been moved into place, not left beside the preset.
    EXPECT_FALSE(juce::File(f.getFullPathName() + ".tmp").exists());

    const juce::File broken = user.getChildFile("P/b.vantile");
    writeBytes(broken, "{broken");
    // A file that does not parse is left byte for byte as it was, since writing it back would lose
    // what it holds.
    PresetLibrary::setMetaName(broken, "x");
    EXPECT_EQ(readBytes(broken), "{broken");

    const std::string before = readBytes(f);
    // A folder at the temporary's path blocks writing it. writeJson must then return false before
    // it touches the target, which is checked by comparing the bytes from before and after.
    ASSERT_TRUE(juce::File(f.getFullPathName() + ".tmp").createDirectory().wasOk());
    EXPECT_FALSE(PresetLibrary::writeJson(vtl::Json::object(), f));
    EXPECT_EQ(readBytes(f), before);

    const juce::File lines = user.getChildFile("P/lines.vantile");
    vtl::Json text = vtl::Json::object();
    text["comment"] = "one\ntwo";
    ASSERT_TRUE(PresetLibrary::writeJson(text, lines));
    // A line break inside a string is stored as the two characters backslash and n, so the text
    // stays on one line, and the output has no spaces between its parts.
    EXPECT_EQ(readBytes(lines), "{\"comment\":\"one\\ntwo\"}");

    // Tags are trimmed and empty ones dropped, but duplicates stay: " a ", "", "b", "a" becomes a,
    // b, a, hence size 3 with "a" at both ends.
    const vtl::Json tags = PresetLibrary::tagsJson({" a ", "", "b", "a"});
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].s(), "a");
    EXPECT_EQ(tags[2].s(), "a");
}

// besideFree returns the path itself when nothing is there, and otherwise counts up from 2 until a
// name is free. The flag decides where the number goes: before the extension when true, after the
// whole name when false.
TEST_F(PresetBackups, BesideFree)
{
    const juce::File f = user.getChildFile("Lead.vantile");
    EXPECT_EQ(PresetLibrary::besideFree(f, true), f);
    writeBytes(f, "x");
    writeBytes(user.getChildFile("Lead 2.vantile"), "x");
    // Both "Lead.vantile" and "Lead 2.vantile" exist, so 3 is the first free number. With false
    // the candidate is "Lead.vantile 2", which nothing occupies.
    EXPECT_EQ(PresetLibrary::besideFree(f, true), user.getChildFile("Lead 3.vantile"));
    EXPECT_EQ(PresetLibrary::besideFree(f, false), user.getChildFile("Lead.vantile 2"));
    const juce::File pack = user.getChildFile("My.Pack");
    ASSERT_TRUE(pack.createDirectory().wasOk());
    // Folders need false: a dot in a folder name does not start an extension, and true would split
    // "My.Pack" at it.
    EXPECT_EQ(PresetLibrary::besideFree(pack, false), user.getChildFile("My.Pack 2"));
}

// Favourites are stored as keys, not rows: "user:" and the path below the user folder without its
// extension. They therefore survive a rescan but have to be retargeted when a preset or folder
// moves.
TEST_F(PresetBackups, Favourites)
{
    writeBytes(user.getChildFile("A/x/Lead.vantile"), presetText("Lead"));
    PresetLibrary lib(false, vtl::test::noFactory);
    lib.rescan();
    ASSERT_EQ(PresetLibrary::keyOf(lib.entries[0]), "user:A/x/Lead");
    EXPECT_FALSE(lib.isFavourite(0));
    // A row beyond the end is simply not a favourite.
    EXPECT_FALSE(lib.isFavourite(5));

    lib.setFavourite(0, true);
    // Setting it a second time must not add a second key, as the one-element list below shows.
    lib.setFavourite(0, true);
    EXPECT_EQ(AppSettings::get().favourites, juce::StringArray({"user:A/x/Lead"}));
    EXPECT_TRUE(lib.isFavourite(0));
    // A new AppSettings object reads the stored settings, so finding the key in it shows that
    // setFavourite saves at once and does not just change the shared object.
    AppSettings fromFile;
    EXPECT_EQ(fromFile.favourites, juce::StringArray({"user:A/x/Lead"}));

    AppSettings::get().favourites.add("user:A");
    // With the trailing slash this moves what lies below the folder: "user:A/x/Lead" becomes
    // "user:B/x/Lead", while plain "user:A" does not match. The second call then changes that one
    // key to "user:C".
    lib.retargetFavourite("user:A/", "user:B/");
    lib.retargetFavourite("user:A", "user:C");
    EXPECT_EQ(AppSettings::get().favourites, juce::StringArray({"user:B/x/Lead", "user:C"}));
    // The file was not moved, so the row's key is still "user:A/x/Lead", which is no longer in the
    // list.
    EXPECT_FALSE(lib.isFavourite(0));

    // Duplicates can be in the list already; clearing the favourite has to remove both, not just
    // the first.
    AppSettings::get().favourites = {"user:A/x/Lead", "user:A/x/Lead"};
    lib.setFavourite(0, false);
    EXPECT_TRUE(AppSettings::get().favourites.isEmpty());
}

// Deleting moves the file into "Recently Deleted" / 32 hex digits and
// records it; each build lists only records of its own user folder whose
// stored item still lies in the area.
TEST_F(PresetBackups, DeleteAndRecentlyDeleted)
{
    // The factory callback supplies one preset, which takes row 0 and puts the user preset in row
    // 1.
    PresetLibrary lib(false, [] { return std::vector<vtl::FactoryPreset>{vtl::test::factoryPreset("F", "P", "Ann")}; });
    writeBytes(user.getChildFile("Pack/Lead.vantile"), presetText("Lead"));
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 2u);

    EXPECT_EQ(lib.deleteUser(0).getErrorMessage(), "Factory presets cannot be deleted");
    // A row out of range is refused with the same message as a factory row, and the list is left
    // alone.
    EXPECT_EQ(lib.deleteUser(9).getErrorMessage(), "Factory presets cannot be deleted");
    EXPECT_EQ(lib.entries.size(), 2u);

    const juce::int64 before = juce::Time::currentTimeMillis();
    ASSERT_TRUE(lib.deleteUser(1).wasOk());
    // deleteUser refreshes entries itself; the test does not rescan.
    EXPECT_EQ(lib.entries.size(), 1u);
    EXPECT_FALSE(user.getChildFile("Pack/Lead.vantile").exists());

    const auto listed = lib.recentlyDeleted();
    ASSERT_EQ(listed.size(), 1u);
    const PresetLibrary::Deleted& d = listed[0];
    EXPECT_EQ(d.name, "Lead");
    EXPECT_EQ(d.kind, "preset");
    EXPECT_EQ(d.original, user.getChildFile("Pack/Lead.vantile").getFullPathName());
    const juce::File stored(d.stored);
    EXPECT_EQ(stored.getFileName(), "Lead.vantile");
    const juce::String id = stored.getParentDirectory().getFileName();
    // The folder named by the id gives a deleted item a place of its own, so it can keep its file
    // name even if another "Lead.vantile" was deleted before.
    EXPECT_EQ(id.length(), 32);
    EXPECT_TRUE(id.containsOnly("0123456789abcdef"));
    EXPECT_EQ(stored.getParentDirectory().getParentDirectory(), PresetLibrary::trashFolder());
    EXPECT_EQ(readBytes(stored), presetText("Lead"));
    EXPECT_GE(d.time, before);

    // Records of the other build, outside the area, vanished or malformed are not listed;
    // the rest newest first.
    juce::var records = PresetLibrary::readIndex();
    ASSERT_EQ(records.size(), 1);
    // Builds one index record by hand. The var takes shared ownership of the DynamicObject, so it
    // is not deleted here.
    auto record = [](juce::String original, juce::String stored, juce::int64 time) {
        auto* o = new juce::DynamicObject();
        o->setProperty("name", "x");
        o->setProperty("kind", "pack");
        o->setProperty("original", original);
        o->setProperty("stored", stored);
        o->setProperty("time", time);
        return juce::var(o);
    };
    const juce::File fxUser = PresetLibrary::userFolder(true);
    const juce::File outside = home.root().getChildFile("outside.vantile");
    writeBytes(outside, "x");
    const juce::File kept = PresetLibrary::trashFolder().getChildFile("0123/Pad.vantile");
    writeBytes(kept, "x");
    const juce::String lead = user.getChildFile("P/Lead.vantile").getFullPathName();
    const juce::String gone = PresetLibrary::trashFolder().getChildFile("gone/Gone.vantile").getFullPathName();
    // One level up, two down and two up again ends beside the user folder, not in it, although the
    // text of the path starts with the user folder.
    const juce::String escaping = user.getChildFile("../Vantile/Presets/../../x").getFullPathName();
    // Points at a file that does exist in the trash, so its original place in the effect build's
    // folder is the one reason for this library to leave it out. It is also the single record the
    // effect build must list at the end.
    records.append(record(fxUser.getChildFile("P/Lead.vantile").getFullPathName(), d.stored, d.time + 5));
    records.append(record(lead, outside.getFullPathName(), d.time + 5));
    records.append(record(lead, "~/outside.vantile", d.time + 5));
    records.append(record(user.getChildFile("P/Gone.vantile").getFullPathName(), gone, d.time + 5));
    records.append(record(escaping, kept.getFullPathName(), d.time + 5));
    // The one added record this library accepts: its original is in the user folder and its stored
    // file exists. Its time, 9 ms after the real deletion, puts it first.
    records.append(record(user.getChildFile("P").getFullPathName(), kept.getFullPathName(), d.time + 9));
    records.append(juce::var(3));
    ASSERT_TRUE(PresetLibrary::writeIndex(records));
    const auto all = lib.recentlyDeleted();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, "pack");
    EXPECT_EQ(all[0].time, d.time + 9);
    EXPECT_EQ(all[1].name, "Lead");

    // The same index seen from the effect build, which lists the one record whose original lies in
    // its own user folder.
    PresetLibrary fxLib(true);
    const auto fxListed = fxLib.recentlyDeleted();
    ASSERT_EQ(fxListed.size(), 1u);
    EXPECT_EQ(fxListed[0].original, fxUser.getChildFile("P/Lead.vantile").getFullPathName());
}

// The index keeps a name beyond U+FFFF as the framework's writer escapes it,
// a UTF-16 pair; a preset so named, deleted in either build, is listed with
// its name, former place and stored file.
TEST_F(PresetBackups, DeletedPresetNamedBeyondU10000IsListed)
{
    const std::string keys = "Keys \xF0\x9F\x8E\xB9";
    const juce::String name = juce::String::fromUTF8(keys.data(), int(keys.size()));
    // Both rounds write to the same index, so in the second one it holds two records; finding one
    // listed also shows that the builds are kept apart.
    for (const bool fx : {false, true}) {
        SCOPED_TRACE(fx ? "effect build" : "instrument build");
        PresetLibrary lib(fx, [] { return std::vector<vtl::FactoryPreset>{}; });
        const juce::File file = PresetLibrary::userFolder(fx).getChildFile(name + ".vantile");
        writeBytes(file, presetText(keys));
        lib.rescan();
        const int row = lib.indexOf(name);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(lib.deleteUser(row).wasOk());
        // Checks the raw bytes for the escaped pair. The UTF-8 bytes stand for U+1F3B9; less
        // 0x10000 that is 0xF3B9, whose upper ten bits (0x3C) give d83c and lower ten bits (0x3B9)
        // give dfb9.
        EXPECT_NE(readBytes(PresetLibrary::indexFile()).find("\"Keys \\ud83c\\udfb9\""), std::string::npos);

        const auto listed = lib.recentlyDeleted();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name.toStdString(), keys);
        EXPECT_EQ(listed[0].original.toStdString(), file.getFullPathName().toStdString());
        EXPECT_EQ(readBytes(juce::File(listed[0].stored)), presetText(keys));
    }
}

// A failed move removes the half-made folder and leaves the index alone; a
// broken index is kept aside and a new one started.
TEST_F(PresetBackups, TrashFailuresKeepData)
{
    PresetLibrary lib(false);
    // The message uses the name passed in, not the file name.
    EXPECT_EQ(lib.toTrash(user.getChildFile("none.vantile"), "none", "preset").getErrorMessage(),
              "Could not delete none");
    // Nothing outside the user folder, nor the user folder itself.
    const juce::File outside = home.root().getChildFile("elsewhere.vantile");
    writeBytes(outside, "x");
    EXPECT_TRUE(lib.toTrash(outside, "x", "preset").failed());
    ASSERT_TRUE(user.createDirectory().wasOk());
    EXPECT_TRUE(lib.toTrash(user, "User", "pack").failed());
    EXPECT_TRUE(outside.existsAsFile());
    EXPECT_TRUE(user.isDirectory());
    // Three refused calls must leave neither an index nor an empty folder behind.
    EXPECT_FALSE(PresetLibrary::indexFile().exists());
    EXPECT_TRUE(PresetLibrary::trashFolder().findChildFiles(juce::File::findDirectories, false).isEmpty());

    // JSON cut off in the middle. It reads as an empty list, so a damaged index does not block
    // later deletions.
    writeBytes(PresetLibrary::indexFile(), "[{\"name\": ");
    EXPECT_EQ(PresetLibrary::readIndex().size(), 0);
    const juce::File pack = user.getChildFile("Old Pack");
    writeBytes(pack.getChildFile("a.vantile"), presetText("a"));
    // A pack is moved as one folder, so its stored path is a directory with the presets still
    // inside. Recording it is what sets the broken index aside and starts the new one.
    ASSERT_TRUE(lib.toTrash(pack, "Old Pack", "pack").wasOk());
    const juce::var records = PresetLibrary::readIndex();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]["kind"].toString(), "pack");
    EXPECT_TRUE(juce::File(records[0]["stored"].toString()).getChildFile("a.vantile").existsAsFile());
    EXPECT_EQ(readBytes(PresetLibrary::trashFolder().getChildFile("index broken.json")), "[{\"name\": ");
    // The index is written with CR LF line ends.
    EXPECT_NE(readBytes(PresetLibrary::indexFile()).find("\r\n"), std::string::npos);
}

} // namespace
