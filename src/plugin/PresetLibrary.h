#pragma once

#include "core/Json.h"
#include "patch/PatchFile.h"
#include "presets/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vtl::plugin {

// The presets one processor offers: the factory presets of its build, then
// the user's preset files below the user folder of that build. Rows are
// addressed by index until the next rescan and by key across rescans.
//
// Message thread only, except snapshot(), which any thread may call.
class PresetLibrary {
public:
    // One row.
    struct Entry {
        juce::String name;
        juce::String pack;
        juce::String author;
        juce::String category;
        juce::String comment;
        bool factory = false;
        int32_t factoryIndex = -1; // into `factory`; -1 for user rows
        juce::File file;           // user rows only
        juce::String type;
        juce::StringArray tags; // no exact duplicates; also the row's style words
        juce::String folder;    // levels between pack and file, joined with "/"
        bool artist = false;
        bool fromFactory = false; // a user file that records a factory origin
        int64_t size = 0;
    };

    // The published rows, never changed after publication.
    struct Index {
        bool fx = false;
        std::vector<FactoryPreset> factory;
        std::vector<Entry> entries;
        int32_t factoryCount = 0;
    };

    // What the save sheet leaves for the next save.
    struct SaveOptions {
        juce::String pack;
        juce::String folder;
        juce::String author;
        juce::String type;
        juce::String comment;
        juce::StringArray tags;
        bool fromFactory = false;
    };

    struct Pack {
        juce::String name;
        juce::String author;
        bool factory = false;
        bool artist = false;
        int32_t count = 0;
    };

    // One record of the recently-deleted area.
    struct Deleted {
        juce::String name;
        juce::String kind; // "preset" or "pack"
        juce::String original;
        juce::String stored;
        int64_t time = 0; // milliseconds since 1970
    };

    // Every file or archive entry an import meets is counted exactly once:
    // imported, otherBuild, damaged or skipped.
    struct ImportResult {
        int32_t row = -1; // first preset written, after the rescan
        int32_t imported = 0;
        int32_t otherBuild = 0;
        int32_t damaged = 0; // not presets, unreadable, too large, with an unusable path or not writable
        int32_t skipped =
            0; // no preset files by name (folders, other files, archive metadata), links out of the folder
        juce::String pack;
    };

    // Limits of what the library and import read, so that a hostile file,
    // archive or folder can neither exhaust memory nor run for long (a
    // preset at the limit reads in well under a second).
    static constexpr int64_t kMaxPresetBytes = 4 << 20;    // one preset file or entry
    static constexpr int64_t kMaxImportBytes = 256 << 20;  // all presets of one import
    static constexpr int64_t kMaxArchiveBytes = 256 << 20; // the archive file itself
    static constexpr int32_t kMaxImportItems = 10000;      // presets read by one import
    static constexpr int kMaxImportLevels = 16;            // path levels of one imported preset, its file included

    using Catalogue = std::function<std::vector<FactoryPreset>()>;

    // `catalogue` gives the factory presets of both builds at every rescan.
    explicit PresetLibrary(bool fx, Catalogue catalogue = &factoryPresets);

    // Scan, rows and keys ---------------------------------------------------

    void rescan();
    std::shared_ptr<const Index> snapshot() const;

    // A user preset's file that moved (a rename, a move to another pack or
    // folder, its pack renamed), given before the library is rescanned.
    struct Move {
        juce::String oldKey;
        juce::File from;
        juce::File to;
    };
    // After user presets' files moved: the last written file follows its
    // file, the library is rescanned, and each preset's favourite, backups
    // and onKeyMoved follow it to its new key.
    void followMoves(const std::vector<Move>& moves);

    // Told at the end of every rescan, and of every key a moved preset left
    // for its new one (message thread). The owner keeps its current preset
    // with them.
    std::function<void()> onRescan;
    std::function<void(const juce::String& oldKey, const juce::String& newKey)> onKeyMoved;

    // The user's music folder / "Vantile" or "Vantile FX" / "Presets".
    static juce::File userFolder(bool fx);
    // The user folder for "User", an empty name or one that has no legal
    // characters left; else an existing child folder of the user folder named
    // exactly as the pack (a plain name), else the user folder / legalName(pack, 30).
    juce::File packFolder(const juce::String& pack) const;
    // packFolder / the folder levels (cleanFolder) / legalName(name, 40) + ".vantile".
    juce::File fileFor(const juce::String& pack, const juce::String& folder, const juce::String& name) const;
    // Folder text made safe for a path below a pack: "/" or "\" separate
    // levels, each level a legal name; empty, "." and ".." levels are dropped.
    static juce::String cleanFolder(const juce::String& folder);

    static juce::String keyOf(const Entry& e);
    // The user row written last of that name, else the first row of that name, else -1.
    int indexOf(const juce::String& name) const;
    bool isUserRow(int row) const { return row >= factoryCount && row < int(entries.size()); }

    // True when the file is a regular file of at most kMaxPresetBytes whose
    // text parses as a JSON object.
    static bool parseFile(const juce::File& file, Json& out);
    static bool readFile(const juce::File& file, bool fx, PatchFile& out);
    // The patch of a row (a user file, or a factory preset built on demand).
    static bool buildEntry(const std::vector<FactoryPreset>& factory, const Entry& e, bool fx, PatchFile& out);

    juce::StringArray userPacks() const;
    juce::StringArray foldersOf(const juce::String& pack) const;
    std::vector<Pack> packs() const;
    juce::StringArray allTypes() const;
    juce::StringArray allStyles() const;

    // Trim, the framework's legal-file-name rule, the first n characters, trim.
    static juce::String legalName(const juce::String& text, int n);

    // Backups, favourites and recently deleted -------------------------------

    // Sets "meta"."name" of a preset file, keeping everything else; nothing
    // happens when the file does not parse.
    static void setMetaName(const juce::File& file, const juce::String& name);
    // Writes the JSON text with CR LF line ends through a ".tmp" sibling.
    static bool writeJson(const Json& json, const juce::File& file);
    // The trimmed, non-empty tags, in order.
    static Json tagsJson(const juce::StringArray& tags);
    // The non-empty strings of meta's "tags" array in order, each once (first
    // kept); other elements ignored; empty when "tags" is missing or no array.
    static juce::StringArray tagsOf(const Json& meta);
    // `file` when free, else the first free sibling base + " " + n (+ extension), n = 2..9999.
    // With `next`, numbers below *next are not tried and *next becomes the
    // number after the one given, so a run of names asking for the same file
    // tries each number once.
    static juce::File besideFree(const juce::File& file, bool keepExtension, int* next = nullptr);

    static juce::File backupDirFor(const Entry& e);
    static juce::File backupDirForKey(const juce::String& key);
    // The backups kept under oldKey go to newKey's folder; where that holds
    // backups already, under free names beside them.
    static void moveBackups(const juce::String& oldKey, const juce::String& newKey);
    // Copies a user preset into its backup folder under a time-stamp name.
    void backUp(const Entry& e) const;
    std::vector<juce::File> backupsOf(int row) const;
    // Before a save overwrites the row's file: with the setting keepOldVersions
    // a numbered " vN" sibling copy, else a backup. Returns the copy made, if any.
    juce::File preserveBeforeOverwrite(const Entry& e) const;

    bool isFavourite(int row) const;
    void setFavourite(int row, bool on);
    void retargetFavourite(const juce::String& oldKey, const juce::String& newKey);

    static juce::File trashFolder();
    static juce::File indexFile();
    static juce::var readIndex();
    static bool writeIndex(const juce::var& records);
    // Moves a file or folder inside this build's user folder into the area and records it.
    juce::Result toTrash(const juce::File& file, const juce::String& name, const juce::String& kind);
    juce::Result deleteUser(int row);
    std::vector<Deleted> recentlyDeleted() const;

    // Import and export -------------------------------------------------------

    // Brings a ".vantile" file, a folder or a ".vantilepack" / ".zip" archive
    // into the user folder. Never overwrites a file; every file written lies
    // inside the user folder; links that lead out of a folder are not followed.
    ImportResult importFile(const juce::File& source);
    // The message for an import: "Imported 2 presets into Deep", then each
    // count of what was left out that is not 0.
    static juce::String importNotice(const ImportResult& r);
    // Writes the chosen user rows (own presets only) into a zip archive below
    // one pack folder, through a ".tmp" sibling.
    juce::Result exportPresets(const std::vector<int>& rows, const juce::String& packName, const juce::File& zipFile,
                               int* count) const;

    // State ------------------------------------------------------------------

    const bool fx;
    std::vector<FactoryPreset> factory;
    std::vector<Entry> entries; // factory rows first
    int32_t factoryCount = 0;
    SaveOptions saveOptions;
    bool saveOptionsPending = false;
    juce::String lastWritten; // full path of the user preset written last

private:
    Catalogue catalogue_;
    mutable std::mutex indexMutex_; // guards index_ only
    std::shared_ptr<const Index> index_;

    JUCE_DECLARE_NON_COPYABLE(PresetLibrary)
};

} // namespace vtl::plugin
