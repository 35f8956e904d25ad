/*
 * Feeds PresetLibrary single files, folders and zip archives, many of them malformed on purpose,
 * and checks what importFile and exportPresets leave on disk. Sources are put into "in" below a
 * temporary home; the tests then compare the returned counts with expectCounts, read back the
 * files in the user folder and use filesOutsideUser to see that nothing landed elsewhere. The
 * export tests go the other way: they write an archive, read it with Python or JUCE, and import
 * one back into a second, empty home.
 */
#include "plugin/PresetLibrary.h"

#include "core/Rng.h"

#include "PresetTestUtil.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

using vtl::plugin::PresetLibrary;
using vtl::test::filesBelow;
using vtl::test::presetText;
using vtl::test::readBytes;
using vtl::test::writeBytes;

using Entries = std::vector<std::pair<std::string, std::string>>; // name, content

// Builds an archive in memory, with entries in the order given and names taken as they are, so
// that tests can include duplicate names, ".." levels or absolute paths.
std::string zipBytes(const Entries& entries)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of the stream, and the true makes the stream keep its own copy
    // of the content. The fixed time keeps the bytes the same from run to run, which the seeded
    // damage test needs to be repeatable.
    for (const auto& [name, content] : entries)
        builder.addEntry(new juce::MemoryInputStream(content.data(), content.size(), true), 9,
                         juce::String::fromUTF8(name.data(), int(name.size())), juce::Time(2024, 2, 3, 4, 5));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// Returns the file it was given so that the call can be nested inside importFile; an archive
// already there is replaced.
juce::File writeZip(const juce::File& f, const Entries& entries)
{
    writeBytes(f, zipBytes(entries));
    return f;
}

// Every file of the temporary home outside the user folder, to see that import wrote nothing there.
juce::StringArray filesOutsideUser(const vtl::test::TestHome& home)
{
    juce::StringArray out;
    // filesBelow yields paths relative to the home, so the user folders are made relative too
    // before the prefixes are compared.
    const juce::String user = PresetLibrary::userFolder(false).getRelativePathFrom(home.root());
    const juce::String fxUser = PresetLibrary::userFolder(true).getRelativePathFrom(home.root());
    // The slash added to the prefix keeps a sibling folder whose name merely begins like the user
    // folder from being left out. "in/" holds the tests' own sources and is ignored.
    for (const juce::String& f : filesBelow(home.root()))
        if (!f.startsWith(user + "/") && !f.startsWith(fxUser + "/") && !f.startsWith("in/"))
            out.add(f);
    return out;
}

// Expected results, written as a braced list in this order. skipped comes last with a default of
// 0, so cases without skipped files can leave it out.
struct Counts {
    int imported, otherBuild, damaged;
    const char* pack;
    int skipped = 0;
};

// Uses EXPECT, not ASSERT, so one wrong count does not hide the others. Failures are reported from
// here, which is why the table-driven tests add a SCOPED_TRACE naming the case.
void expectCounts(const PresetLibrary::ImportResult& r, const Counts& c)
{
    EXPECT_EQ(r.imported, c.imported);
    EXPECT_EQ(r.otherBuild, c.otherBuild);
    EXPECT_EQ(r.damaged, c.damaged);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.pack, c.pack);
}

// The member order matters: home must be in place before the user folder is looked up and the
// library is built, and members are initialised in the order they are declared.
class PresetExchange : public ::testing::Test {
protected:
    vtl::test::TestHome home;
    juce::File in = home.root().getChildFile("in");
    juce::File user = PresetLibrary::userFolder(false);
    PresetLibrary lib{false, vtl::test::noFactory};
};

// Single files: a free name (and the meta name to match), the other build
// left out, anything else damaged.
TEST_F(PresetExchange, ImportSingleFiles)
{
    // A preset of the same name is already there, so the import must step aside to "Lead 2" and
    // leave this one as it is.
    writeBytes(user.getChildFile("Lead.vantile"), presetText("Lead"));
    writeBytes(in.getChildFile("Lead.vantile"), presetText("Lead"));
    auto r = lib.importFile(in.getChildFile("Lead.vantile"));
    expectCounts(r, {1, 0, 0, "User"});
    vtl::Json json;
    ASSERT_TRUE(PresetLibrary::parseFile(user.getChildFile("Lead 2.vantile"), json));
    EXPECT_EQ(json.get("meta").get("name").s(), "Lead 2");
    // The row points into the list as it stands after the import, so the test can use it without a
    // rescan of its own.
    ASSERT_GE(r.row, 0);
    EXPECT_EQ(lib.entries[size_t(r.row)].file, user.getChildFile("Lead 2.vantile"));
    EXPECT_EQ(lib.lastWritten, user.getChildFile("Lead 2.vantile").getFullPathName());
    EXPECT_EQ(readBytes(user.getChildFile("Lead.vantile")), presetText("Lead"));

    // The 1 marks the preset as one for the effect build. The instrument build counts it under
    // otherBuild and writes nothing, while the effect build imports the same file.
    writeBytes(in.getChildFile("Fx.vantile"), presetText("Fx", 1));
    expectCounts(lib.importFile(in.getChildFile("Fx.vantile")), {0, 1, 0, ""});
    PresetLibrary fxLib(true);
    expectCounts(fxLib.importFile(in.getChildFile("Fx.vantile")), {1, 0, 0, "User"});
    EXPECT_TRUE(PresetLibrary::userFolder(true).getChildFile("Fx.vantile").existsAsFile());
    // A preset without that mark is accepted by the effect build as well as by the instrument
    // build above.
    writeBytes(in.getChildFile("Plain.vantile"), presetText("Plain"));
    expectCounts(fxLib.importFile(in.getChildFile("Plain.vantile")), {1, 0, 0, "User"});

    writeBytes(in.getChildFile("notes.txt"), presetText("Notes"));
    // Chosen on its own, a file with another extension counts as damaged even though its content
    // is a valid preset. Inside a folder or an archive such a file is merely skipped.
    expectCounts(lib.importFile(in.getChildFile("notes.txt")), {0, 0, 1, ""});
    writeBytes(in.getChildFile("Bad.vantile"), "{\"format\": \"other\"}");
    const auto bad = lib.importFile(in.getChildFile("Bad.vantile"));
    expectCounts(bad, {0, 0, 1, ""});
    // With nothing imported there is no row to select, so row is -1 and the pack name is empty.
    EXPECT_EQ(bad.row, -1);
    // The extension is matched without regard to case but written in lower case; the name before
    // it keeps its capitals.
    writeBytes(in.getChildFile("UPPER.VANTILE"), presetText("Upper"));
    expectCounts(lib.importFile(in.getChildFile("UPPER.VANTILE")), {1, 0, 0, "User"});
    EXPECT_TRUE(user.getChildFile("UPPER.vantile").existsAsFile());
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// A folder becomes a pack of its name (a free one); its tree is kept.
TEST_F(PresetExchange, ImportFolder)
{
    const juce::File src = in.getChildFile("My Presets");
    writeBytes(src.getChildFile("b.vantile"), presetText("b"));
    writeBytes(src.getChildFile("Sub/a.vantile"), presetText("a"));
    writeBytes(src.getChildFile("Sub/.hidden.vantile"), presetText("h"));
    writeBytes(src.getChildFile("fx.vantile"), presetText("fx", 1));
    writeBytes(src.getChildFile("broken.vantile"), "{");
    writeBytes(src.getChildFile("readme.txt"), "x");
    // A link from the subfolder back to its own parent. Following it blindly would walk the tree
    // without end.
    ASSERT_TRUE(src.createSymbolicLink(src.getChildFile("Sub/loop"), true));
    // Opening a named pipe for reading would wait for a writer, so the import has to see that this
    // is no regular file before it opens it.
    ASSERT_EQ(mkfifo(src.getChildFile("pipe.vantile").getFullPathName().toRawUTF8(), 0600), 0);
    writeBytes(user.getChildFile("My Presets/old.vantile"), presetText("old"));

    const auto r = lib.importFile(src);
    // Three imported: b, Sub/a and Sub/.hidden, since a leading dot does not hide a preset. fx
    // belongs to the other build, and broken and pipe are the two damaged. "My Presets" already
    // exists, hence the 2.
    expectCounts(r, {3, 1, 2, "My Presets 2", 1}); // readme.txt skipped
    EXPECT_EQ(filesBelow(user.getChildFile("My Presets 2")),
              juce::StringArray({"Sub/.hidden.vantile", "Sub/a.vantile", "b.vantile"}));
    EXPECT_EQ(readBytes(user.getChildFile("My Presets 2/Sub/a.vantile")), presetText("a"));
    EXPECT_EQ(filesBelow(user.getChildFile("My Presets")), juce::StringArray({"old.vantile"}));
    ASSERT_GE(r.row, 0);
    EXPECT_EQ(lib.entries[size_t(r.row)].pack, "My Presets 2");

    // A folder named "User" goes into the user folder itself, beside what is there.
    const juce::File named = in.getChildFile("User");
    writeBytes(named.getChildFile("old.vantile"), presetText("new"));
    writeBytes(user.getChildFile("old.vantile"), presetText("old"));
    // No "User 2" is made here. The files join those already in the user folder, so the clash is
    // settled file by file: "old" stays and the new one becomes "old 2".
    expectCounts(lib.importFile(named), {1, 0, 0, "User"});
    EXPECT_EQ(readBytes(user.getChildFile("old.vantile")), presetText("old"));
    EXPECT_EQ(readBytes(user.getChildFile("old 2.vantile")), presetText("new"));
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// Archives: a shared first folder names the pack, otherwise the archive does.
TEST_F(PresetExchange, ImportArchives)
{
    // The __MACOSX entry has a different first folder but is not considered, so "Deep" still
    // counts as shared. The two dots in "x..y" are part of a file name and not a step up, so that
    // entry is imported.
    auto r = lib.importFile(writeZip(in.getChildFile("Bass.zip"),
                                     {{"Deep/a.vantile", presetText("a")},
                                      {"Deep/b.vantile", presetText("b")},
                                      {"Deep/readme.txt", "x"},
                                      {"__MACOSX/Deep/._a.vantile", "\x00\x05"},
                                      {"Deep/x..y.vantile", presetText("x")}}));
    expectCounts(r, {3, 0, 0, "Deep", 2}); // the readme and the metadata skipped
    EXPECT_EQ(filesBelow(user.getChildFile("Deep")), juce::StringArray({"a.vantile", "b.vantile", "x..y.vantile"}));
    // Entries get CR LF line ends.
    writeZip(in.getChildFile("Bass.vantilepack"),
             {{"Deep/a.vantile", "{\"format\": \"vantile-patch\",\n\"meta\": {}}\n"}});
    // The pack from the first archive is still there, so the same shared folder now gives "Deep
    // 2". The .vantilepack extension is read as a zip archive too.
    expectCounts(lib.importFile(in.getChildFile("Bass.vantilepack")), {1, 0, 0, "Deep 2"});
    EXPECT_EQ(readBytes(user.getChildFile("Deep 2/a.vantile")), "{\"format\": \"vantile-patch\",\r\n\"meta\": {}}\r\n");

    // One preset at the top level means there is no shared folder, so the pack is named after the
    // archive and "Deep" stays as a subfolder inside it. "[]" parses as JSON but is no preset, so
    // it is the damaged one.
    r = lib.importFile(writeZip(in.getChildFile("Bass.zip"),
                                {{"a.vantile", presetText("a")},
                                 {"Deep/b.vantile", presetText("b")},
                                 {"Deep/c.vantile", presetText("c", 1)},
                                 {"Deep/d.vantile", "[]"}}));
    expectCounts(r, {2, 1, 1, "Bass"});
    EXPECT_EQ(filesBelow(user.getChildFile("Bass")), juce::StringArray({"Deep/b.vantile", "a.vantile"}));

    // A pack name cut to 30 legal characters.
    const std::string longName = "My*very?long pack: a name that goes on and on";
    r = lib.importFile(writeZip(in.getChildFile("long.zip"), {{longName + "/a.vantile", presetText("a")}}));
    // Compared with legalName itself, so the rule for illegal characters is not repeated here; the
    // length of 30 is checked separately.
    EXPECT_EQ(r.pack, PresetLibrary::legalName(longName, 30));
    EXPECT_EQ(r.pack.length(), 30);
    EXPECT_TRUE(user.getChildFile(r.pack + "/a.vantile").existsAsFile());
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// Hostile archives write nothing outside the user folder, overwrite nothing
// and give counts instead of failing.
TEST_F(PresetExchange, HostileArchives)
{
    writeBytes(user.getChildFile("Lead.vantile"), presetText("mine"));
    const std::string good = presetText("ok");
    // A valid preset followed by as many spaces as the size limit. Spaces after the JSON are
    // harmless, so the size is the one thing that can make it fail.
    const std::string huge = good + std::string(size_t(PresetLibrary::kMaxPresetBytes), ' ');

    struct Case {
        const char* what;
        Entries entries;
        Counts counts;
    };
    // Bad entries are counted one by one: in "traversal" and "huge entry" the good entry beside
    // them is still imported. Where the first folders differ or make no usable pack, the expected
    // pack is the archive's name, which is also the case's label.
    const Case cases[] = {
        {"traversal",
         {{"../evil.vantile", good}, {"a/../../evil.vantile", good}, {"ok.vantile", good}},
         {1, 0, 2, "traversal"}},
        {"absolute",
         {{"/tmp/evil.vantile", good}, {"\\evil.vantile", good}, {"C:/evil.vantile", good}},
         {0, 0, 3, "absolute"}},
        {"home", {{"~/evil.vantile", good}, {"~root/evil.vantile", good}}, {0, 0, 2, "home"}},
        {"dot levels",
         {{"a/./b.vantile", good}, {"a//b.vantile", good}, {"./c.vantile", good}},
         {0, 0, 3, "dot levels"}},
        {"huge entry", {{"big.vantile", huge}, {"small.vantile", good}}, {1, 0, 1, "huge entry"}},
        // "User" as the shared folder: into the user folder itself, never over an existing file.
        {"user pack", {{"User/Lead.vantile", good}}, {1, 0, 0, "User"}},
        {"empty pack", {{"::/Lead.vantile", good}}, {1, 0, 0, "User"}},
        {"dots pack", {{"./Lead.vantile", good}, {"../Lead.vantile", good}}, {0, 0, 2, "dots pack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run against the same user folder, so their results add up: "user pack" and
        // "empty pack" both bring a Lead, which become "Lead 2" and "Lead 3" beside the untouched
        // original.
        const auto r = lib.importFile(writeZip(in.getChildFile(juce::String(c.what) + ".zip"), c.entries));
        expectCounts(r, c.counts);
        EXPECT_TRUE(filesOutsideUser(home).isEmpty()) << filesOutsideUser(home).joinIntoString(", ");
        EXPECT_EQ(readBytes(user.getChildFile("Lead.vantile")), presetText("mine"));
    }
    EXPECT_TRUE(user.getChildFile("Lead 2.vantile").existsAsFile());
    EXPECT_TRUE(user.getChildFile("Lead 3.vantile").existsAsFile());
    EXPECT_FALSE(user.getChildFile("evil.vantile").exists());

    // A header that claims a small entry does not let a large one through.
    std::string lying = zipBytes({{"big.vantile", huge}});
    // "PK\x01\x02" starts an entry's header in the archive's central directory, and the four bytes
    // at offset 24 hold its uncompressed size, lowest byte first. They are set to 16, so the
    // import has to count the bytes it really unpacks. The explicit length of 4 is needed because
    // the text contains zero bytes.
    for (size_t p = lying.find("PK\x01\x02"); p != std::string::npos; p = lying.find("PK\x01\x02", p + 4))
        lying.replace(p + 24, 4, std::string("\x10\x00\x00\x00", 4));
    writeBytes(in.getChildFile("lying.zip"), lying);
    expectCounts(lib.importFile(in.getChildFile("lying.zip")), {0, 0, 1, "lying"});

    // Not an archive, a truncated one, an empty file.
    const std::string whole = zipBytes({{"a.vantile", good}});
    writeBytes(in.getChildFile("text.zip"), "just text");
    // The end record of an archive without a comment is 22 bytes long, so cutting 30 removes it
    // and the tail of the directory before it.
    writeBytes(in.getChildFile("cut.zip"), whole.substr(0, whole.size() - 30));
    writeBytes(in.getChildFile("empty.zip"), "");
    for (const char* name : {"text.zip", "cut.zip", "empty.zip"}) {
        SCOPED_TRACE(name);
        const auto r = lib.importFile(in.getChildFile(name));
        EXPECT_EQ(r.imported, 0);
        // An archive that cannot be read counts as one damaged item, since there are no entries to
        // count.
        EXPECT_EQ(r.damaged, 1);
    }
    // A folder with an archive's name.
    ASSERT_TRUE(in.getChildFile("dir.zip").createDirectory().wasOk());
    EXPECT_EQ(lib.importFile(in.getChildFile("dir.zip")).imported, 0);
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// Every entry of an archive is counted exactly once, and the notice says
// how each was counted.
TEST_F(PresetExchange, EveryEntryIsCountedOnceAndTheNoticeSaysHow)
{
    const std::string good = presetText("ok");
    struct Case {
        const char* what;
        Entries entries;
        Counts counts;
        const char* notice;
    };
    // "Dotted names" covers names that merely contain dots: a path level is refused when it is
    // exactly "." or "..", so "..c" or "d.." before the extension pass. In "mixed" the skipped
    // three are the text file, the folder entry and the metadata, giving 1 + 1 + 2 + 3 = 7
    // entries. The notices show that parts with a zero count are left out and that one item takes
    // the singular.
    const Case cases[] = {
        {"dotted names",
         {{"a..b.vantile", good},
          {"..c.vantile", good},
          {"d...vantile", good},
          {".e.vantile", good},
          {"f..vantile", good},
          {"g.h.vantile", good}},
         {6, 0, 0, "dotted names"},
         "Imported 6 presets into dotted names"},
        {"mixed",
         {{"P/ok.vantile", good},
          {"P/fx.vantile", presetText("fx", 1)},
          {"P/bad.vantile", "{"},
          {"P/../up.vantile", good},
          {"P/notes.txt", "x"},
          {"P/Sub/", ""},
          {"__MACOSX/P/._ok.vantile", "x"}},
         {1, 1, 2, "P", 3},
         "Imported 1 preset into P, 1 for the other plug-in skipped, 2 damaged left out, 3 other files skipped"},
        {"nothing",
         {{"readme.txt", "x"}},
         {0, 0, 0, "nothing", 1},
         "Imported 0 presets into nothing, 1 other file skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = lib.importFile(writeZip(in.getChildFile(juce::String(c.what) + ".zip"), c.entries));
        expectCounts(r, c.counts);
        // Catches an entry that is counted twice or not at all, even if the single counts were
        // adjusted to match.
        EXPECT_EQ(r.imported + r.otherBuild + r.damaged + r.skipped, int(c.entries.size()));
        EXPECT_EQ(PresetLibrary::importNotice(r), c.notice);
    }
    EXPECT_EQ(
        filesBelow(user.getChildFile("dotted names")),
        juce::StringArray({"..c.vantile", ".e.vantile", "a..b.vantile", "d...vantile", "f..vantile", "g.h.vantile"}));
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// A folder import follows no link that leads out of the chosen folder and
// walks every real folder once, so a link up, a loop or a second name for a
// subfolder imports nothing twice and nothing from outside.
TEST_F(PresetExchange, FolderImportFollowsNoLinkOut)
{
    writeBytes(in.getChildFile("parent.vantile"), presetText("parent"));
    writeBytes(in.getChildFile("Other/outside.vantile"), presetText("outside"));
    const juce::File src = in.getChildFile("Pack");
    writeBytes(src.getChildFile("a.vantile"), presetText("a"));
    writeBytes(src.getChildFile("Sub/b.vantile"), presetText("b"));
    // These links cover different ways round the tree: "up" leads to the parent, "loop" back to
    // the chosen folder, "alias" to a subfolder under a second name, "out.vantile" to a file
    // outside, and "same.vantile" to a file inside.
    ASSERT_TRUE(juce::File(in.getFullPathName()).createSymbolicLink(src.getChildFile("up"), true));
    ASSERT_TRUE(src.createSymbolicLink(src.getChildFile("Sub/loop"), true));
    ASSERT_TRUE(src.getChildFile("Sub").createSymbolicLink(src.getChildFile("alias"), true));
    ASSERT_TRUE(in.getChildFile("Other/outside.vantile").createSymbolicLink(src.getChildFile("out.vantile"), true));
    ASSERT_TRUE(src.getChildFile("a.vantile").createSymbolicLink(src.getChildFile("same.vantile"), true));

    const auto r = lib.importFile(src);
    expectCounts(r, {3, 0, 0, "Pack", 2}); // "up" and "out.vantile" lead out
    // b appears once, under its real folder and not under "alias". "same.vantile" is a link to a
    // file within the folder, so it is imported as a preset of its own.
    EXPECT_EQ(filesBelow(user.getChildFile("Pack")), juce::StringArray({"Sub/b.vantile", "a.vantile", "same.vantile"}));
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// One import reads at most kMaxImportItems presets; the rest are counted, not read.
TEST_F(PresetExchange, ImportCapsItemCount)
{
    // Five more than the limit, and one further entry after them, so the total is n + 1, six above
    // the limit.
    Entries entries;
    const int n = PresetLibrary::kMaxImportItems + 5;
    for (int i = 0; i < n; ++i)
        entries.push_back({"Many/p" + std::to_string(i) + ".vantile", "{}"});
    // The one valid preset, placed beyond the limit. If it were read it would be imported, so
    // imported staying 0 shows that it was only counted, as damaged.
    entries.push_back({"Many/last.vantile", presetText("last")});
    const auto r = lib.importFile(writeZip(in.getChildFile("many.zip"), entries));
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.damaged, n + 1);
    // With nothing to write, not even the pack folder is created.
    EXPECT_FALSE(user.getChildFile("Many").exists());
}

// 3,000 entries of one name each take the next free number: numbering goes
// on where the previous entry of that name stopped, so the import stays
// linear in the entries (it took minutes when every entry counted up from 2).
TEST_F(PresetExchange, SameNamedEntriesTakeTheNextNumbers)
{
    constexpr int kCount = 3000;
    Entries entries;
    // The content carries the index, so the files show which entry got which number: copy 0 takes
    // the plain name and copy i takes number i + 1, up to copy 2999 in "Lead 3000".
    for (int i = 0; i < kCount; ++i)
        entries.push_back({"Same/Lead.vantile", presetText("copy " + std::to_string(i))});
    // A different name at the end of the run keeps its plain form; the numbering belongs to one
    // name and not to the whole archive.
    entries.push_back({"Same/Other.vantile", presetText("other")});
    const auto r = lib.importFile(writeZip(in.getChildFile("same.zip"), entries));
    expectCounts(r, {kCount + 1, 0, 0, "Same"});
    EXPECT_EQ(filesBelow(user.getChildFile("Same")).size(), kCount + 1);
    EXPECT_EQ(readBytes(user.getChildFile("Same/Lead.vantile")), presetText("copy 0"));
    // The bytes are those of the entry, unchanged. Unlike the import of a single file, a pack
    // import does not rewrite the meta name to match the number.
    EXPECT_EQ(readBytes(user.getChildFile("Same/Lead 2.vantile")), presetText("copy 1"));
    EXPECT_EQ(readBytes(user.getChildFile("Same/Lead 3000.vantile")), presetText("copy 2999"));
    EXPECT_FALSE(user.getChildFile("Same/Lead 3001.vantile").exists());

    // A number already taken is stepped over, and the run goes on after it.
    Entries many;
    for (int i = 0; i < 4; ++i)
        many.push_back({"Lead.vantile", presetText("again " + std::to_string(i))});
    writeBytes(user.getChildFile("Lead.vantile"), presetText("mine"));
    writeBytes(user.getChildFile("Lead 3.vantile"), presetText("mine"));
    // The archive is named "User" and its entries share no folder, so they go into the user
    // folder, where "Lead" and "Lead 3" are taken. The four entries get 2, 4, 5 and 6.
    const auto again = lib.importFile(writeZip(in.getChildFile("User.zip"), many));
    expectCounts(again, {4, 0, 0, "User"});
    EXPECT_EQ(readBytes(user.getChildFile("Lead 2.vantile")), presetText("again 0"));
    EXPECT_EQ(readBytes(user.getChildFile("Lead 3.vantile")), presetText("mine"));
    EXPECT_EQ(readBytes(user.getChildFile("Lead 4.vantile")), presetText("again 1"));
    EXPECT_EQ(readBytes(user.getChildFile("Lead 6.vantile")), presetText("again 3"));
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// Names of imported packs, folders and presets lose control and
// bidirectional formatting characters, and paths deeper than
// kMaxImportLevels levels count as damaged, from archives and folders alike.
TEST_F(PresetExchange, ImportedNamesAreVisibleAndShallow)
{
    const std::string good = presetText("ok");
    const std::string rlo = "\xe2\x80\xae", lri = "\xe2\x81\xa6", lrm = "\xe2\x80\x8e", c1 = "\xc2\x85";
    // Builds a path with exactly the given number of levels, the file included: deep(4) is
    // "Deep/d1/d2/x.vantile".
    auto deep = [](int levels) {
        std::string path = "Deep";
        for (int i = 1; i < levels - 1; ++i)
            path += "/d" + std::to_string(i);
        return path + "/x.vantile";
    };
    const int limit = PresetLibrary::kMaxImportLevels;
    const auto r =
        lib.importFile(writeZip(in.getChildFile("marks.zip"),
                                {{"Pa" + rlo + "ck\x01/Fo\tld" + lri + "er/na" + lrm + "me" + c1 + ".vantile", good},
                                 {"Pa" + rlo + "ck\x01/plain.vantile", good}}));
    // Both entries start with the same marked folder, which becomes plain "Pack". The tab and the
    // marks inside the folder and file names are removed rather than replaced.
    expectCounts(r, {2, 0, 0, "Pack"});
    EXPECT_EQ(filesBelow(user.getChildFile("Pack")), juce::StringArray({"Folder/name.vantile", "plain.vantile"}));

    std::string deepest = "Deep";
    for (int i = 0; i < 2000; ++i)
        deepest += "/d";
    // The limit is inclusive and counts the pack folder and the file name: deep(limit) is
    // imported, while one level more and the path of over 2,000 levels are damaged.
    const auto d = lib.importFile(writeZip(
        in.getChildFile("deep.zip"), {{deep(limit), good}, {deep(limit + 1), good}, {deepest + "/x.vantile", good}}));
    expectCounts(d, {1, 0, 2, "Deep"});
    EXPECT_EQ(filesBelow(user.getChildFile("Deep")).size(), 1);

    // A folder: the pack is the folder itself, so its files may sit one level deeper.
    juce::File src = in.getChildFile("Tree" + juce::String(juce::CharPointer_UTF8("\xe2\x80\x8f")));
    // Taking off "Deep/" leaves limit - 1 levels in the first path and limit + 1 in the second,
    // one on either side of the limit.
    writeBytes(src.getChildFile(juce::String(deep(limit)).fromFirstOccurrenceOf("/", false, false)), good);
    writeBytes(src.getChildFile(juce::String(deep(limit + 2)).fromFirstOccurrenceOf("/", false, false)), good);
    const auto f = lib.importFile(src);
    expectCounts(f, {1, 0, 1, "Tree"});
    EXPECT_TRUE(filesOutsideUser(home).isEmpty());
}

// Seeded damage to a valid archive never crashes and never writes outside the user folder.
TEST_F(PresetExchange, DamagedArchivesAreSafe)
{
    const std::string whole = zipBytes(
        {{"P/a.vantile", presetText("a")}, {"P/b.vantile", presetText("b", 0)}, {"P/c/d.vantile", presetText("d")}});
    // The fixed seed makes the same damage on each run, so a failing round can be repeated.
    vtl::Rng rng(20240611);
    const juce::File zip = in.getChildFile("damaged.zip");
    for (int round = 0; round < 200; ++round) {
        std::string bytes = whole;
        // One to eight bytes are overwritten at random places, which can hit headers, names or
        // packed data alike.
        const int flips = 1 + int(rng.below(8));
        for (int i = 0; i < flips; ++i)
            bytes[size_t(rng.below(bytes.size()))] = char(rng.next());
        // About one round in four also cuts the archive short, possibly down to nothing.
        if (rng.below(4) == 0)
            bytes.resize(size_t(rng.below(bytes.size())));
        writeBytes(zip, bytes);
        const auto r = lib.importFile(zip);
        EXPECT_GE(r.imported, 0);
        // Whatever the damage did, the archive began with three entries, so more than three
        // imports would mean that something was counted twice or made up.
        EXPECT_LE(r.imported, 3);
        ASSERT_TRUE(filesOutsideUser(home).isEmpty()) << filesOutsideUser(home).joinIntoString(", ");
        // Starts the next round with no packs, so names do not pile up from round to round.
        user.deleteRecursively();
    }
}

// Export: own user presets only, below one pack folder, deflated; read back by Python's zipfile.
TEST_F(PresetExchange, ExportReadByPython)
{
    // The fixture's library has no factory presets, so this test uses one of its own to show that
    // factory rows are left out of an export.
    PresetLibrary withFactory(
        false, [] { return std::vector<vtl::FactoryPreset>{vtl::test::factoryPreset("F", "P", "Ann")}; });
    writeBytes(user.getChildFile("Keys/Soft/Ep.vantile"), presetText("Ep"));
    writeBytes(user.getChildFile("Lead.vantile"), presetText("Lead\\nline"));
    // A user file whose origin is "factory" does not count as the user's own. Rows 0 and 1, this
    // one and the real factory preset, therefore leave nothing to export.
    writeBytes(user.getChildFile("Copied.vantile"), presetText("Copied", -1, R"("origin": "factory")"));
    writeBytes(home.root().getChildFile("elsewhere/Real.vantile"), presetText("Real"));
    const juce::File real = home.root().getChildFile("elsewhere/Real.vantile");
    // The link lies in the user folder but its target does not; the export must hold the target's
    // content and not the link.
    ASSERT_TRUE(real.createSymbolicLink(user.getChildFile("Linked.vantile"), true));
    withFactory.rescan();
    ASSERT_EQ(withFactory.entries.size(), 5u); // F, Copied, Keys/Soft/Ep, Lead, Linked

    const juce::File zip = home.root().getChildFile("out/export.zip");
    // Starts at -1 so that the 0 checked below must have been written by the failed call.
    int count = -1;
    EXPECT_EQ(withFactory.exportPresets({0, 1}, "", zip, &count).getErrorMessage(), "Nothing of yours to export");
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(zip.exists());

    // Row 3 is given twice and row 9 does not exist. The duplicate and the invalid row are
    // dropped, as are rows 0 and 1, which leaves rows 2, 3 and 4.
    ASSERT_TRUE(withFactory.exportPresets({0, 1, 2, 3, 4, 3, 9}, "", zip, &count).wasOk());
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(juce::File(zip.getFullPathName() + ".tmp").exists());

    juce::String out;
    int code = 0;
    ASSERT_TRUE(vtl::test::runPython("read_zip.py", {zip.getFullPathName()}, out, code))
        << "python3 is needed to read the archive back";
    ASSERT_EQ(code, 0) << out;
    const juce::var doc = juce::JSON::parse(out);
    EXPECT_TRUE(doc["bad"].isVoid()) << out;
    EXPECT_EQ(doc["comment"].toString(), "");
    const juce::var entries = doc["entries"];
    ASSERT_EQ(entries.size(), 3);
    // The pack folder replaces the preset's own first folder and keeps the levels below:
    // "Keys/Soft/Ep" becomes "Vantile Pack/Soft/Ep". An empty pack name gives "Vantile Pack", and
    // the entries follow the order of the rows.
    const char* names[] = {"Vantile Pack/Soft/Ep.vantile", "Vantile Pack/Lead.vantile", "Vantile Pack/Linked.vantile"};
    const std::string texts[] = {presetText("Ep"), presetText("Lead\\nline"), presetText("Real")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(entries[i]["name"].toString(), names[i]);
        EXPECT_EQ(int(entries[i]["method"]), 8); // deflate
        EXPECT_EQ(entries[i]["text"].toString().toStdString(), texts[i]);
        // The size is that of the unpacked text, not of the compressed data.
        EXPECT_EQ(int(entries[i]["size"]), int(texts[i].size()));
    }

    // A long pack name is cut to 30 legal characters; the archive imports back into that pack.
    const juce::String longName = "My*very?long pack: a name that goes on and on";
    ASSERT_TRUE(withFactory.exportPresets({2}, longName, zip, &count).wasOk());
    // From here on folder lookups go to this second home, so it must exist before the library that
    // is to use it. The fixture's user member still points into the first home, which is why the
    // last check calls userFolder again.
    vtl::test::TestHome other;
    PresetLibrary fresh(false, vtl::test::noFactory);
    const auto r = fresh.importFile(zip);
    // The pointer comes from a temporary String that lives until the end of this statement, long
    // enough for the comparison inside expectCounts.
    expectCounts(r, {1, 0, 0, PresetLibrary::legalName(longName, 30).toRawUTF8()});
    EXPECT_TRUE(PresetLibrary::userFolder(false).getChildFile(r.pack + "/Soft/Ep.vantile").existsAsFile());
}

// A failed export reports the path and keeps an archive already there.
TEST_F(PresetExchange, ExportFailureKeepsOldArchive)
{
    writeBytes(user.getChildFile("Lead.vantile"), presetText("Lead"));
    // exportPresets takes row numbers, so the list has to be filled before row 0 means anything.
    lib.rescan();
    const juce::File zip = home.root().getChildFile("out/export.zip");
    writeBytes(zip, "old archive");
    // A folder where the temporary file should go makes the write fail before the old archive is
    // replaced.
    ASSERT_TRUE(juce::File(zip.getFullPathName() + ".tmp").createDirectory().wasOk());
    int count = 0;
    EXPECT_EQ(lib.exportPresets({0}, "P", zip, &count).getErrorMessage(), "Could not write " + zip.getFullPathName());
    EXPECT_EQ(readBytes(zip), "old archive");

    // Here the target itself is a folder, so the archive cannot take its place; the same message
    // is given with this path.
    const juce::File dir = home.root().getChildFile("out/dir.zip");
    ASSERT_TRUE(dir.createDirectory().wasOk());
    EXPECT_EQ(lib.exportPresets({0}, "P", dir, &count).getErrorMessage(), "Could not write " + dir.getFullPathName());
    // A pack name with no legal character left still gives a pack folder.
    const juce::File ok = home.root().getChildFile("out/ok.zip");
    // Nothing is left of "::" once illegal characters are gone, so the default "Vantile Pack" is
    // used and the entry still has a folder above it.
    ASSERT_TRUE(lib.exportPresets({0}, "::", ok, &count).wasOk());
    juce::ZipFile read(ok);
    ASSERT_EQ(read.getNumEntries(), 1);
    EXPECT_EQ(read.getEntry(0)->filename, "Vantile Pack/Lead.vantile");
}

} // namespace
