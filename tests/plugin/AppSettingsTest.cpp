/*
 * Checks how AppSettings reads its JSON file, what it keeps when the file is unfit, and what it
 * writes back. Tests put raw bytes on disk with writeSettings() and then either construct an
 * AppSettings, which loads the file, or call reload() on an existing one. Saved files are read
 * back by a second AppSettings and, in one test, by a Python script. Each test creates its
 * TestHome before it touches the settings path, and the checks of defaults need that home to start
 * without a settings file.
 */
#include "plugin/AppSettings.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vtl::plugin::AppSettings;

// Writes the bytes exactly as given, so malformed JSON and invalid UTF-8 reach the reader
// unchanged. The parent folder is created first because a new home may not have it. A failed
// ASSERT here returns only from this helper; the calling test records the failure but carries on.
void writeSettings(const std::string& bytes)
{
    const juce::File f = AppSettings::settingsFile();
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
}

// Every key is read on its own: absent or unfit keys take the default, the
// clamped ones the clamped value.
TEST(AppSettings, ReadRules)
{
    vtl::test::TestHome home;
    struct Case {
        const char* json;
        // The lambdas below take auto&, which deduces a const AppSettings here, so a check can
        // read the settings but not alter them.
        std::function<void(const AppSettings&)> check;
    };
    // Out-of-range values follow two rules. Tempo (40 to 240), dragSensitivity (0.4 to 2.5) and
    // lastPage (0 to 3) move to the nearest bound, so 1e300, too large for a float, still gives
    // 2.5. The choice knobPickup instead returns to its default: 3 gives 1, not 2, while 2.7 loses
    // its fraction and gives 2. Strings also differ by key: tempo takes the leading number of
    // "99.5 bpm" and ends at 40 for "abc", whereas openWith refuses even "2".
    const Case cases[] = {
        {R"({"standaloneTempo": 300})", [](auto& s) { EXPECT_EQ(s.standaloneTempo, 240.0); }},
        {R"({"standaloneTempo": 10})", [](auto& s) { EXPECT_EQ(s.standaloneTempo, 40.0); }},
        {R"({"standaloneTempo": "abc"})", [](auto& s) { EXPECT_EQ(s.standaloneTempo, 40.0); }},
        {R"({"standaloneTempo": "99.5 bpm"})", [](auto& s) { EXPECT_EQ(s.standaloneTempo, 99.5); }},
        {R"({"knobPickup": 3})", [](auto& s) { EXPECT_EQ(s.knobPickup, 1); }},
        {R"({"knobPickup": -1})", [](auto& s) { EXPECT_EQ(s.knobPickup, 1); }},
        {R"({"knobPickup": 2.7})", [](auto& s) { EXPECT_EQ(s.knobPickup, 2); }},
        {R"({"knobPickup": 0})", [](auto& s) { EXPECT_EQ(s.knobPickup, 0); }},
        // 2^32 + 2 must not wrap into range.
        {R"({"knobPickup": 4294967298})", [](auto& s) { EXPECT_EQ(s.knobPickup, 1); }},
        {R"({"openWith": true})", [](auto& s) { EXPECT_EQ(s.openWith, 0); }},
        {R"({"openWith": "2"})", [](auto& s) { EXPECT_EQ(s.openWith, 0); }},
        {R"({"openWith": 2})", [](auto& s) { EXPECT_EQ(s.openWith, 2); }},
        {R"({"playingQuality": 0, "bounceQuality": 2})",
         [](auto& s) {
             EXPECT_EQ(s.playingQuality, 0);
             EXPECT_EQ(s.bounceQuality, 2);
         }},
        {R"({"doubleClick": 1, "openOn": 3})",
         [](auto& s) {
             EXPECT_EQ(s.doubleClick, 1);
             EXPECT_EQ(s.openOn, 3);
         }},
        {R"({"doubleClick": 2, "openOn": 4})",
         [](auto& s) {
             // Each value is one past the highest accepted in the case above. Both fall back to 0
             // instead of being clamped to 1 and 3.
             EXPECT_EQ(s.doubleClick, 0);
             EXPECT_EQ(s.openOn, 0);
         }},
        {R"({"windowSizePercent": 90})", [](auto& s) { EXPECT_EQ(s.windowSizePercent, 100); }},
        {R"({"windowSizePercent": 190})", [](auto& s) { EXPECT_EQ(s.windowSizePercent, 190); }},
        {R"({"windowSizePercent": "125"})", [](auto& s) { EXPECT_EQ(s.windowSizePercent, 125); }},
        {R"({"screenRefresh": 30})", [](auto& s) { EXPECT_EQ(s.screenRefresh, 30); }},
        {R"({"screenRefresh": "30"})", [](auto& s) { EXPECT_EQ(s.screenRefresh, 30); }},
        {R"({"screenRefresh": 120})", [](auto& s) { EXPECT_EQ(s.screenRefresh, 60); }},
        {R"({})", [](auto& s) { EXPECT_EQ(s.screenRefresh, 60); }},
        {R"({"lastPage": -2})", [](auto& s) { EXPECT_EQ(s.lastPage, 0); }},
        {R"({"lastPage": 9})", [](auto& s) { EXPECT_EQ(s.lastPage, 3); }},
        {R"({"lastPage": true})", [](auto& s) { EXPECT_EQ(s.lastPage, 1); }},
        {R"({"dragSensitivity": 0.1})", [](auto& s) { EXPECT_FLOAT_EQ(s.dragSensitivity, 0.4f); }},
        {R"({"dragSensitivity": 5})", [](auto& s) { EXPECT_FLOAT_EQ(s.dragSensitivity, 2.5f); }},
        {R"({"dragSensitivity": 1e300})", [](auto& s) { EXPECT_FLOAT_EQ(s.dragSensitivity, 2.5f); }},
        {R"({"dragSensitivity": 1.2})", [](auto& s) { EXPECT_FLOAT_EQ(s.dragSensitivity, 1.2f); }},
        {R"({"favourites": ["a", "b", "a", 3, "A"]})",
         [](auto& s) {
             // The second "a" and the number 3 are dropped. Comparison is case-sensitive, so "A"
             // stays, and the order of first appearance is kept.
             EXPECT_EQ(s.favourites, juce::StringArray({"a", "b", "A"}));
         }},
        {R"({"roles": "not a list"})", [](auto& s) { EXPECT_TRUE(s.roles.isEmpty()); }},
        {R"({"userSoundFolders": [["x", "x"], ["y"]]})",
         [](auto& s) {
             // Duplicates are removed within each inner list, and the lists the file does not
             // supply are left empty.
             EXPECT_EQ(s.userSoundFolders[0], juce::StringArray({"x"}));
             EXPECT_EQ(s.userSoundFolders[1], juce::StringArray({"y"}));
             EXPECT_TRUE(s.userSoundFolders[2].isEmpty());
             EXPECT_TRUE(s.userSoundFolders[3].isEmpty());
         }},
        {R"({"userSoundFiles": {"0": ["x"]}})",
         [](auto& s) {
             // An object is not accepted in place of the outer array, even when its key looks like
             // an index.
             for (const auto& list : s.userSoundFiles)
                 EXPECT_TRUE(list.isEmpty());
         }},
        // Booleans: booleans, 32-bit integers and floating numbers; not wider integers or strings.
        {R"({"signEverySave": 0, "cutTails": 2.5, "cpuMeter": 1, "tooltips": "false", "animate": 4294967296})",
         [](auto& s) {
             // Numbers count as true when they are not zero, so 2.5 is true. The string "false"
             // and 2^32 are unfit and leave their members at the default, true; reading either as
             // a boolean by its text or its low 32 bits would give false.
             EXPECT_FALSE(s.signEverySave);
             EXPECT_TRUE(s.cutTails);
             EXPECT_TRUE(s.cpuMeter);
             EXPECT_TRUE(s.tooltips);
             EXPECT_TRUE(s.animate);
         }},
        {R"({"theme": 5, "authorName": "Ann", "lastPreset": "Big Lead"})",
         [](auto& s) {
             EXPECT_EQ(s.theme, "Night");
             EXPECT_EQ(s.authorName, "Ann");
             EXPECT_EQ(s.lastPreset, "Big Lead");
         }},
        {R"({"dice": {"aims": 255, "only": 33, "reach": 9, "cpu": "3"}})",
         [](auto& s) {
             EXPECT_EQ(s.dice.aims, 127u);
             // 33 is 32 + 1: the bit for 32 is dropped and bit 0 is kept, so this field is masked,
             // not clamped. The reach of 9 below is clamped to 4, and a string for cpu gives 0.
             EXPECT_EQ(s.dice.only, 1u);
             EXPECT_EQ(s.dice.reach, 4);
             EXPECT_EQ(s.dice.cpu, 0);
         }},
        {R"({"dice": {"aims": -5, "reach": 2.4, "cpu": 3.5}})",
         [](auto& s) {
             // A negative mask becomes 0 instead of keeping its low bits. The fractions here are
             // rounded, 2.4 to 2 and 3.5 to 4, unlike knobPickup, which cuts 2.7 to 2.
             EXPECT_EQ(s.dice.aims, 0u);
             EXPECT_EQ(s.dice.reach, 2);
             EXPECT_EQ(s.dice.cpu, 4);
         }},
        {R"({"dice": [1, 2]})", [](auto& s) { EXPECT_EQ(s.dice, vtl::flow::DiceSettings()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        writeSettings(c.json);
        // A new object for each case, so no value from the previous file can satisfy a check.
        AppSettings s;
        c.check(s);
    }
}

// A file that is not one JSON object changes nothing; an empty object resets everything.
TEST(AppSettings, UnreadableFileKeepsValues)
{
    vtl::test::TestHome home;
    AppSettings s;
    EXPECT_FALSE(AppSettings::settingsFile().exists());
    EXPECT_EQ(s.theme, "Night");

    // 200000 nested arrays would exhaust the stack of a parser that recursed once per level
    // without a limit; the reader has to refuse the text and return.
    const std::string deep = std::string(200000, '[') + "{}" + std::string(200000, ']');
    for (const std::string& text :
         {std::string("[1, 2]"), std::string("{\"theme\": "), std::string("null"), std::string("\xff\xfe{}"), deep}) {
        SCOPED_TRACE(text.substr(0, 20));
        // These values exist only in memory and differ from the defaults, so a reload that reset
        // anything would show. They are set again for each text so that one failure does not spill
        // into the next round.
        s.favourites = {"user:User/Lead"};
        s.lastPreset = "Lead";
        s.openWith = 2;
        writeSettings(text);
        s.reload();
        EXPECT_EQ(s.favourites, juce::StringArray({"user:User/Lead"}));
        EXPECT_EQ(s.lastPreset, "Lead");
        EXPECT_EQ(s.openWith, 2);
    }

    // A folder in place of the file.
    AppSettings::settingsFile().deleteFile();
    // The path now exists but cannot be read as a file, which must count as unreadable and not as
    // empty.
    AppSettings::settingsFile().createDirectory();
    s.reload();
    EXPECT_EQ(s.lastPreset, "Lead");
    // The folder has to go before writeSettings() can put a file at the same path.
    AppSettings::settingsFile().deleteRecursively();

    // A UTF-8 byte order mark before the object is skipped, so this is a valid empty object. All
    // keys are absent, and the values kept so far fall to their defaults.
    writeSettings("\xEF\xBB\xBF{}");
    s.reload();
    EXPECT_TRUE(s.favourites.isEmpty());
    EXPECT_TRUE(s.lastPreset.isEmpty());
    EXPECT_EQ(s.openWith, 0);
}

// Everything survives a save and a reload, and the written file, read by
// Python's JSON reader, holds every member in order with its JSON kind and
// CR LF line ends.
TEST(AppSettings, SaveWritesFileReadByPython)
{
    vtl::test::TestHome home;
    AppSettings s;
    s.authorName = "Ann \"Q\" \xc3\xa9";
    s.roles = {"producer", "sound designer"};
    s.signEverySave = false;
    // 97.25 is exact in binary, so the comparison with the value Python read needs no tolerance.
    s.standaloneTempo = 97.25;
    s.knobPickup = 2;
    s.programChange = true;
    s.screenRefresh = 30;
    s.openWith = 1;
    s.lastPreset = "Big Lead";
    s.windowSizePercent = 150;
    s.dragSensitivity = 2.0f;
    s.theme = "Day";
    s.favourites = {"user:User/Lead", "factory:Vantile Factory/Amber Pad"};
    s.userSoundFolders[3] = {"/tmp/a"};
    s.userSoundFiles[0] = {"/tmp/b.wav", "/tmp/c.wav"};
    s.captureFolder = "/tmp/cap";
    // All four values are within the limits that reading applies, so the round trip must return
    // them unchanged.
    s.dice = {0x55, 0x11, 3, 2};
    ASSERT_TRUE(s.save());

    AppSettings back;
    // Comparing the serialised forms covers each member that toVar() writes, without naming them
    // one by one.
    EXPECT_EQ(juce::JSON::toString(back.toVar()), juce::JSON::toString(s.toVar()));
    EXPECT_EQ(back.dice, s.dice);
    // save() goes through this neighbouring file, and a successful save must not leave it behind.
    EXPECT_FALSE(juce::File(AppSettings::settingsFile().getFullPathName() + ".tmp").exists());

    juce::String out;
    int code = 0;
    // The return value and the exit code are separate checks: the first covers running Python at
    // all, the second whether the script accepted the file.
    ASSERT_TRUE(vtl::test::runPython("read_settings.py", {AppSettings::settingsFile().getFullPathName()}, out, code))
        << "python3 is needed to read the settings back";
    ASSERT_EQ(code, 0) << out;
    const juce::var doc = juce::JSON::parse(out);
    EXPECT_TRUE(bool(doc["crlf"]));
    // Reading tolerates a byte order mark, but saving must not write one.
    EXPECT_FALSE(bool(doc["bom"]));

    // The comparison covers both order and count, so a key added to, removed from or moved in the
    // saved file fails until this list matches.
    const juce::StringArray order{"version",
                                  "authorName",
                                  "roles",
                                  "signEverySave",
                                  "anonymousUsage",
                                  "computerKeyboard",
                                  "standaloneTempo",
                                  "knobPickup",
                                  "presetsCarryMidiMap",
                                  "programChange",
                                  "playingQuality",
                                  "bounceQuality",
                                  "presetsChangeQuality",
                                  "sleepWhenSilent",
                                  "cutTails",
                                  "cpuMeter",
                                  "screenRefresh",
                                  "keepOldVersions",
                                  "openWith",
                                  "scanOnStart",
                                  "lastPreset",
                                  "presetFolder",
                                  "sampleFolder",
                                  "windowSizePercent",
                                  "animate",
                                  "tooltips",
                                  "hoverHelp",
                                  "valuesWhileTurning",
                                  "knobDrag",
                                  "dragSensitivity",
                                  "mouseWheel",
                                  "doubleClick",
                                  "openOn",
                                  "lastPage",
                                  "theme",
                                  "patcherBlend",
                                  "checkAutomatically",
                                  "favourites",
                                  "userSoundFolders",
                                  "userSoundFiles",
                                  "stemsFolder",
                                  "deckFolder",
                                  "captureFolder",
                                  "dice"};
    juce::StringArray keys;
    for (const juce::var& k : *doc["keys"].getArray())
        keys.add(k.toString());
    EXPECT_EQ(keys, order);

    const juce::var types = doc["types"];
    const juce::var values = doc["values"];
    EXPECT_EQ(types["version"].toString(), "int");
    EXPECT_EQ(types["standaloneTempo"].toString(), "float");
    // The value is 2.0, so this also checks that a whole number keeps its decimal point in the
    // file; written as 2, Python would call it an int.
    EXPECT_EQ(types["dragSensitivity"].toString(), "float");
    EXPECT_EQ(types["knobPickup"].toString(), "int");
    EXPECT_EQ(types["signEverySave"].toString(), "bool");
    EXPECT_EQ(types["roles"].toString(), "list");
    EXPECT_EQ(types["dice"].toString(), "dict");
    EXPECT_EQ(values["authorName"].toString(), s.authorName);
    EXPECT_EQ(double(values["standaloneTempo"]), 97.25);
    EXPECT_EQ(int(values["screenRefresh"]), 30);
    EXPECT_EQ(values["favourites"][1].toString(), "factory:Vantile Factory/Amber Pad");
    // Only the last list was filled, yet all four are written, because a list is identified by its
    // position.
    EXPECT_EQ(values["userSoundFolders"].size(), 4);
    EXPECT_EQ(values["userSoundFolders"][3][0].toString(), "/tmp/a");
    EXPECT_EQ(values["userSoundFiles"][0][1].toString(), "/tmp/c.wav");
    EXPECT_EQ(int(values["dice"]["aims"]), 0x55);
    EXPECT_EQ(int(values["dice"]["reach"]), 3);
}

// The framework's writer escapes a character beyond U+FFFF as a UTF-16 pair;
// read again, the pair is that character wherever a string stands (a value,
// an item of a list, of a list of lists), and a surrogate without its
// partner is U+FFFD.
TEST(AppSettings, EscapedPairsReadAsTheirCharacter)
{
    vtl::test::TestHome home;
    const std::string keys = "Keys \xF0\x9F\x8E\xB9";
    const juce::String name = juce::String::fromUTF8(keys.data(), int(keys.size()));
    {
        AppSettings s;
        s.lastPreset = name;
        s.favourites = {"user:User/" + name};
        s.userSoundFiles[2] = {"/tmp/" + name + ".wav"};
        ASSERT_TRUE(s.save());
    }
    const std::string written = AppSettings::settingsFile().loadFileAsString().toStdString();
    // The character is U+1F3B9. Less 0x10000 that is 0xF3B9: its upper bits, 0x3C, added to 0xD800
    // give d83c, and its low ten bits, 0x3B9, added to 0xDC00 give dfb9.
    EXPECT_NE(written.find("\"Keys \\ud83c\\udfb9\""), std::string::npos) << written;
    AppSettings back;
    EXPECT_EQ(back.lastPreset.toStdString(), keys);
    EXPECT_EQ(back.favourites, juce::StringArray({"user:User/" + name}));
    EXPECT_EQ(back.userSoundFiles[2][0].toStdString(), "/tmp/" + keys + ".wav");

    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* written;
        std::string read;
    };
    // A lone high surrogate gives one replacement character and a reversed pair gives two. When a
    // high surrogate is followed by an ordinary escape, only the surrogate is replaced and the é
    // after it survives. Hex digits may be in either case, and unescaped UTF-8 reads the same as
    // the escaped pair.
    const Case cases[] = {
        {"Keys \\uD83C\\uDFB9", keys},         {"Keys \\ud83c", "Keys " + fffd}, {"\\udfb9\\ud83c", fffd + fffd},
        {"\\ud83c\\u00e9", fffd + "\xC3\xA9"}, {"Caf\\u00e9", "Caf\xC3\xA9"},    {"Keys \xF0\x9F\x8E\xB9", keys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        writeSettings(std::string("{\"lastPreset\": \"") + c.written + "\"}");
        back.reload();
        EXPECT_EQ(back.lastPreset.toStdString(), c.read);
    }
}

// Counts notifications. The test reads calls as soon as save() returns, so it relies on listeners
// being called before then.
struct CountingListener : AppSettings::Listener {
    int calls = 0;
    void settingsChanged() override { ++calls; }
};

// A failed write keeps the old file and still tells the listeners; reload tells nobody.
TEST(AppSettings, SaveKeepsOldFileWhenWriteFails)
{
    vtl::test::TestHome home;
    AppSettings s;
    CountingListener listener;
    s.addListener(&listener);
    s.lastPreset = "First";
    ASSERT_TRUE(s.save());
    EXPECT_EQ(listener.calls, 1);
    s.reload();
    EXPECT_EQ(listener.calls, 1);

    const juce::File tmp(AppSettings::settingsFile().getFullPathName() + ".tmp");
    // A folder at the temporary path makes the write fail on any platform without touching file
    // permissions.
    ASSERT_TRUE(tmp.createDirectory());
    s.lastPreset = "Second";
    EXPECT_FALSE(s.save());
    EXPECT_EQ(listener.calls, 2);
    // A new object shows what is on disk; s itself still holds "Second" in memory.
    AppSettings back;
    EXPECT_EQ(back.lastPreset, "First");
    // The listener is declared after s and so is destroyed first; removing it keeps s from holding
    // a pointer to a dead object.
    s.removeListener(&listener);
}

} // namespace
