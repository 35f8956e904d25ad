#include "plugin/PresetLibrary.h"

#include "patch/ParamRegistry.h"
#include "plugin/AppSettings.h"

#include "PresetTestUtil.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vtl::plugin::PresetLibrary;
using vtl::test::presetText;
using vtl::test::writeBytes;

struct Row {
    const char* path; // below the user folder
    const char* name;
    const char* pack;
    const char* folder;
    const char* key;
};

// A user preset tree gives rows whose pack and folder come from the
// location, whose key comes from the file name and whose name may come from
// the file; broken files still get a row.
TEST(PresetLibrary, ScanGivesRowsAndKeys)
{
    vtl::test::TestHome home;
    const juce::File user = PresetLibrary::userFolder(false);
    writeBytes(user.getChildFile("Lead.vantile"), presetText("Lead"));
    writeBytes(user.getChildFile("User/Pad.vantile"), presetText("Pad"));
    writeBytes(user.getChildFile("My Pack/Bass/Dark/Sub.vantile"),
               presetText("Sub", -1,
                          R"("author": "Ann", "category": "Bass", "comment": "Low",)"
                          R"( "tags": ["Dark", "", "Dark", 3, "Warm"], "origin": "factory")"));
    writeBytes(user.getChildFile("My Pack/lead 2.vantile"), presetText("Big Lead"));
    writeBytes(user.getChildFile("My Pack/broken.vantile"), "{\"format\": ");
    writeBytes(user.getChildFile("My Pack/.hidden/h.vantile"), presetText(""));
    writeBytes(user.getChildFile("My Pack/notes.txt"), "not a preset");
    // A link back to the user folder must not make the scan loop.
    ASSERT_TRUE(user.createSymbolicLink(user.getChildFile("My Pack/loop"), true));

    PresetLibrary lib(false, vtl::test::noFactory);
    lib.rescan();
    ASSERT_EQ(lib.factoryCount, 0);

    const Row expected[] = {
        {"Lead.vantile", "Lead", "User", "", "user:User/Lead"},
        {"My Pack/.hidden/h.vantile", "h", "My Pack", ".hidden", "user:My Pack/.hidden/h"},
        {"My Pack/Bass/Dark/Sub.vantile", "Sub", "My Pack", "Bass/Dark", "user:My Pack/Bass/Dark/Sub"},
        {"My Pack/broken.vantile", "broken", "My Pack", "", "user:My Pack/broken"},
        {"My Pack/lead 2.vantile", "Big Lead", "My Pack", "", "user:My Pack/lead 2"},
        {"User/Pad.vantile", "Pad", "User", "", "user:User/Pad"},
    };
    ASSERT_EQ(lib.entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Row& r = expected[i];
        const PresetLibrary::Entry& e = lib.entries[i];
        SCOPED_TRACE(r.path);
        EXPECT_EQ(e.file, user.getChildFile(r.path));
        EXPECT_EQ(e.name, r.name);
        EXPECT_EQ(e.pack, r.pack);
        EXPECT_EQ(e.folder, r.folder);
        EXPECT_EQ(PresetLibrary::keyOf(e), r.key);
        EXPECT_FALSE(e.factory);
        EXPECT_EQ(e.factoryIndex, -1);
        EXPECT_EQ(e.size, e.file.getSize());
    }
    const PresetLibrary::Entry& sub = lib.entries[2];
    EXPECT_EQ(sub.author, "Ann");
    EXPECT_EQ(sub.type, "Bass");
    EXPECT_EQ(sub.category, "Bass");
    EXPECT_EQ(sub.comment, "Low");
    EXPECT_EQ(sub.tags, juce::StringArray({"Dark", "Warm"}));
    EXPECT_TRUE(sub.fromFactory);
    const PresetLibrary::Entry& broken = lib.entries[3];
    EXPECT_TRUE(broken.author.isEmpty() && broken.type.isEmpty() && broken.tags.isEmpty());

    EXPECT_EQ(lib.userPacks(), juce::StringArray({"User", "My Pack"}));
    EXPECT_TRUE(lib.foldersOf("User").isEmpty());
    EXPECT_EQ(lib.foldersOf("My Pack"), juce::StringArray({".hidden", "Bass", "Bass/Dark", "loop"}));

    // The published index is a copy that outlives the next scan.
    const auto index = lib.snapshot();
    user.getChildFile("Lead.vantile").deleteFile();
    lib.rescan();
    EXPECT_EQ(index->entries.size(), std::size(expected));
    EXPECT_EQ(lib.snapshot()->entries.size(), std::size(expected) - 1);
}

TEST(PresetLibrary, MissingUserFolderGivesFactoryRowsOnly)
{
    vtl::test::TestHome home;
    PresetLibrary lib(false, [] {
        return std::vector<vtl::FactoryPreset>{
            vtl::test::factoryPreset("A", "Vantile Factory", "Quenby Audio"),
            vtl::test::factoryPreset("F", "Vantile FX Factory", "Quenby Audio", true)};
    });
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(lib.factoryCount, 1);
    EXPECT_FALSE(PresetLibrary::userFolder(false).exists());
}

// Factory rows come first; keys, packs, types and lookups by name.
TEST(PresetLibrary, FactoryRowsPacksAndIndexOf)
{
    vtl::test::TestHome home;
    vtl::plugin::AppSettings::get().authorName = "Me";
    auto catalogue = [] {
        auto a = vtl::test::factoryPreset("Amber", "Pack 10", "Someone");
        a.category = "Keys";
        a.comment = "Comment wins";
        a.styles = {"Warm", "Warm", "Dark"};
        auto b = vtl::test::factoryPreset("Lead", "Pack 2", "Someone");
        auto c = vtl::test::factoryPreset("Pad", "Vantile Factory", "Quenby Audio");
        auto fx = vtl::test::factoryPreset("Dub", "Vantile FX Factory", "Quenby Audio", true);
        return std::vector<vtl::FactoryPreset>{a, b, fx, c};
    };
    const juce::File user = PresetLibrary::userFolder(false);
    writeBytes(user.getChildFile("Mine/Lead.vantile"), presetText("Lead"));
    writeBytes(user.getChildFile("Mine/Lead 2.vantile"), presetText("Lead"));

    PresetLibrary lib(false, catalogue);
    lib.rescan();
    ASSERT_EQ(lib.factoryCount, 3);
    ASSERT_EQ(lib.entries.size(), 5u);
    const PresetLibrary::Entry& amber = lib.entries[0];
    EXPECT_EQ(PresetLibrary::keyOf(amber), "factory:Pack 10/Amber");
    EXPECT_EQ(amber.type, "Keys");
    EXPECT_EQ(amber.comment, "Comment wins");
    EXPECT_EQ(amber.tags, juce::StringArray({"Warm", "Dark"}));
    EXPECT_TRUE(amber.artist);              // not a catalogue pack, author is not the house
    EXPECT_FALSE(lib.entries[2].artist);    // the house author
    EXPECT_EQ(lib.entries[1].type, "Lead"); // no category: the type

    // House packs first, then artist packs in natural order, then "User" and the user packs.
    juce::StringArray names;
    for (const auto& p : lib.packs())
        names.add(p.name + (p.factory ? "" : " (user)"));
    EXPECT_EQ(names, juce::StringArray({"Vantile Factory", "Pack 2", "Pack 10", "User (user)", "Mine (user)"}));
    EXPECT_EQ(lib.packs()[4].count, 2);
    EXPECT_EQ(lib.packs()[4].author, "Me");

    // The catalogue's types and styles, then those only the rows use.
    juce::StringArray types, styles;
    for (const std::string& t : vtl::factoryPresetTypes())
        types.add(t);
    types.add("Keys");
    for (const std::string& s : vtl::factoryPresetStyles())
        styles.add(s);
    EXPECT_EQ(lib.allTypes(), types);
    EXPECT_EQ(lib.allStyles(), styles);

    // Same name in three rows: the factory row, unless the user file was written last.
    EXPECT_EQ(lib.indexOf("Lead"), 1);
    EXPECT_EQ(lib.entries[4].file.getFileName(), "Lead.vantile");
    lib.lastWritten = user.getChildFile("Mine/Lead.vantile").getFullPathName().toUpperCase();
    EXPECT_EQ(lib.indexOf("Lead"), 4);
    EXPECT_EQ(lib.indexOf("Nothing"), -1);

    PresetLibrary fxLib(true, catalogue);
    fxLib.rescan();
    ASSERT_EQ(fxLib.factoryCount, 1);
    EXPECT_EQ(fxLib.entries[0].name, "Dub");
    EXPECT_EQ(fxLib.allTypes(), juce::StringArray({"Lead"}));
    vtl::plugin::AppSettings::get().authorName = {};
}

// Paths made from user text stay below the user folder.
TEST(PresetLibrary, PackAndFileNamesStayInsideUserFolder)
{
    vtl::test::TestHome home;
    PresetLibrary lib(false);
    const juce::File user = PresetLibrary::userFolder(false);
    EXPECT_EQ(lib.packFolder("User"), user);
    EXPECT_EQ(lib.packFolder(""), user);
    EXPECT_EQ(lib.packFolder(".."), user);
    EXPECT_EQ(lib.packFolder("://"), user);
    const juce::String forty = juce::String::repeatedString("abcd", 10);
    EXPECT_EQ(lib.packFolder(forty), user.getChildFile(forty.substring(0, 30)));
    EXPECT_EQ(lib.packFolder("~").getFullPathName(), user.getFullPathName() + "/~");
    EXPECT_EQ(lib.packFolder(" A:B? "), user.getChildFile("AB"));

    struct Case {
        const char* pack;
        const char* folder;
        const char* name;
        const char* expected; // below the user folder
    };
    const Case cases[] = {
        {"User", "", "Lead", "Lead.vantile"},
        {"My Pack", "Bass/Dark", "Sub", "My Pack/Bass/Dark/Sub.vantile"},
        {"My Pack", "../../..", "Sub", "My Pack/Sub.vantile"},
        {"My Pack", "/etc/./x", "Sub", "My Pack/etc/x/Sub.vantile"},
        {"My Pack", "a\\..\\b", "Sub", "My Pack/a/b/Sub.vantile"},
        {"My Pack", "~", "~", "My Pack/~/~.vantile"},
        {"..", "..", "..", "...vantile"},
        {"P", "", "../../evil", "P/....evil.vantile"},
        // 45 characters: the first 40 are kept.
        {"P", "", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnxxxxx",
         "P/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.vantile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const juce::File f = lib.fileFor(c.pack, c.folder, c.name);
        EXPECT_EQ(f.getRelativePathFrom(user), c.expected);
        EXPECT_TRUE(f.isAChildOf(user));
    }
}

// A pack whose folder name holds characters the legal-name rule strips is
// found by its exact folder; without such a folder the rule still applies.
TEST(PresetLibrary, PackFolderPrefersExactFolder)
{
    vtl::test::TestHome home;
    const juce::File user = PresetLibrary::userFolder(false);
    writeBytes(user.getChildFile("@/Deep/A.vantile"), presetText("A"));
    writeBytes(user.getChildFile("a:b#/B.vantile"), presetText("B"));
    writeBytes(user.getChildFile("Other/Wide/C.vantile"), presetText("C"));
    ASSERT_TRUE(user.getChildFile("User").createDirectory().wasOk());
    PresetLibrary lib(false, &vtl::test::noFactory);
    lib.rescan();

    EXPECT_EQ(lib.packFolder("@"), user.getChildFile("@"));
    EXPECT_EQ(lib.packFolder("a:b#"), user.getChildFile("a:b#"));
    EXPECT_EQ(lib.packFolder("a:b"), user.getChildFile("ab")); // no folder "a:b": the rule
    EXPECT_EQ(lib.packFolder("#"), user);                      // no folder "#", nothing legal left
    EXPECT_EQ(lib.packFolder("User"), user);                   // even with a folder named so
    EXPECT_EQ(lib.packFolder(".."), user);
    EXPECT_EQ(lib.fileFor("@", "Deep", "A").getRelativePathFrom(user), "@/Deep/A.vantile");
    EXPECT_EQ(lib.foldersOf("@"), juce::StringArray({"Deep"}));
    EXPECT_EQ(lib.foldersOf("a:b#"), juce::StringArray());

    // A plain file of that name is no pack folder.
    writeBytes(user.getChildFile("x@"), "not a folder");
    EXPECT_EQ(lib.packFolder("x@"), user.getChildFile("x"));
}

// tagsOf keeps the non-empty strings of "tags" in order, each once.
TEST(PresetLibrary, TagsOfReadsStringTags)
{
    struct Case {
        const char* meta;
        juce::StringArray expected;
    };
    const Case cases[] = {
        {R"({"tags": ["Dark", "", "Warm", "Dark", 3, null, ["x"], "dark"]})", {"Dark", "Warm", "dark"}},
        {R"({"tags": "Dark"})", {}},
        {R"({"tags": {"a": "Dark"}})", {}},
        {R"({"name": "x"})", {}},
        {R"({"tags": [" Air "]})", {" Air "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        bool ok = false;
        const vtl::Json meta = vtl::Json::parse(c.meta, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(PresetLibrary::tagsOf(meta), c.expected);
    }
}

// A FIFO named like a preset is listed but never opened (opening it would block the scan).
TEST(PresetLibrary, ScanDoesNotOpenSpecialFiles)
{
    vtl::test::TestHome home;
    const juce::File user = PresetLibrary::userFolder(false);
    ASSERT_TRUE(user.createDirectory().wasOk());
    const juce::File fifo = user.getChildFile("pipe.vantile");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    PresetLibrary lib(false, vtl::test::noFactory);
    lib.rescan();
    ASSERT_EQ(lib.entries.size(), 1u);
    EXPECT_EQ(lib.entries[0].name, "pipe");
    vtl::PatchFile out;
    EXPECT_FALSE(PresetLibrary::readFile(fifo, false, out));
}

// Reading a preset file: names fall back to the file name; anything that is
// not a preset of a supported version fails.
TEST(PresetLibrary, ReadFileAndBuildEntry)
{
    vtl::test::TestHome home;
    const juce::File dir = home.root().getChildFile("in");
    struct Case {
        const char* text;
        bool ok;
        const char* name;
    };
    const Case cases[] = {
        {R"({"format": "vantile-patch", "version": 1, "meta": {"name": "Named"}})", true, "Named"},
        {R"({"format": "vantile-patch", "version": 1, "meta": {}})", true, "file"},
        {R"({"format": "vantile-patch", "version": 2})", false, ""},
        {R"({"format": "other"})", false, ""},
        {R"([1])", false, ""},
        {R"({"format": "vantile-patch")", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const juce::File f = dir.getChildFile("file.vantile");
        writeBytes(f, c.text);
        vtl::PatchFile out;
        ASSERT_EQ(PresetLibrary::readFile(f, false, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.name, c.name);
            EXPECT_EQ(out.values.size(), size_t(vtl::params().size()));
        }
    }
    vtl::PatchFile out;
    EXPECT_FALSE(PresetLibrary::readFile(dir, false, out));
    EXPECT_FALSE(PresetLibrary::readFile(dir.getChildFile("missing.vantile"), false, out));

    // Factory rows are built by their preset, with the row's metadata filling gaps.
    std::vector<vtl::FactoryPreset> factory{vtl::test::factoryPreset("Amber", "P", "Ann"),
                                            vtl::test::factoryPreset("NoBuilder", "P", "Ann")};
    factory[0].build = [] {
        vtl::PatchFile f;
        f.values = {0.5f};
        return f;
    };
    PresetLibrary::Entry row;
    row.factory = true;
    row.factoryIndex = 0;
    row.type = "Lead";
    row.comment = "A lead.";
    ASSERT_TRUE(PresetLibrary::buildEntry(factory, row, false, out));
    EXPECT_EQ(out.name, "Amber");
    EXPECT_EQ(out.author, "Ann");
    EXPECT_EQ(out.category, "Lead");
    EXPECT_EQ(out.comment, "A lead.");
    ASSERT_EQ(out.values.size(), size_t(vtl::params().size()));
    EXPECT_EQ(out.values[0], 0.5f);
    if (out.values.size() > 1) {
        EXPECT_EQ(out.values[1], vtl::params().defaults()[1]);
    }
    row.factoryIndex = 1;
    EXPECT_FALSE(PresetLibrary::buildEntry(factory, row, false, out));
    row.factoryIndex = 7;
    EXPECT_FALSE(PresetLibrary::buildEntry(factory, row, false, out));
}

} // namespace
