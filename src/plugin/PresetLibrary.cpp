/*
 * Builds and queries the list of presets: the factory ones made from the catalogue, then the
 * user's files found below the user folder. rescan() fills the factory list and the entries anew,
 * so the list stays empty until it has run, and a row number or factory index holds only until the
 * next run. The queries rely on its order, factory rows first and user rows from factoryCount on.
 * The path methods turn pack, folder and preset names into places below the user folder, and the
 * read methods turn an entry into a patch. The working lists have no lock; just the published copy
 * behind snapshot() is guarded by the mutex.
 */
#include "plugin/PresetLibrary.h"

#include "patch/ParamRegistry.h"
#include "platform/UserFolders.h"
#include "plugin/AppSettings.h"
#include "plugin/SafeFiles.h"

#include <algorithm>

namespace vtl::plugin {

namespace {

constexpr const char* kHouseAuthor = "Quenby Audio";

juce::String str(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), int(s.size()));
}

// Keeps the order of first appearance. The comparison is case-sensitive, so "Warm" and "warm" both
// stay.
juce::StringArray uniqueStrings(const std::vector<std::string>& list)
{
    juce::StringArray out;
    for (const std::string& s : list)
        out.addIfNotAlreadyThere(str(s), false);
    return out;
}

// Compares numbers by value and ignores case, so "Pack 2" comes before "Pack 10".
bool lessNatural(const juce::String& a, const juce::String& b)
{
    return a.compareNatural(b, false) < 0;
}

void sortNatural(juce::StringArray& list)
{
    std::stable_sort(list.begin(), list.end(), lessNatural);
}

// Splits at "/", keeping empty levels.
juce::StringArray levelsOf(const juce::String& path)
{
    juce::StringArray out;
    out.addTokens(path, "/", "");
    return out;
}

} // namespace

// The index starts as an empty object rather than null, so snapshot() has something to return
// before the first rescan(). Nothing is scanned here.
PresetLibrary::PresetLibrary(bool effectBuild, Catalogue catalogue)
    : fx(effectBuild), catalogue_(std::move(catalogue)), index_(std::make_shared<Index>())
{
}

// Trims a second time because the cut can end on a space: "Deep Bass" with n = 5 gives "Deep " and
// then "Deep". The result can be empty, so callers that need a usable name have to check it.
juce::String PresetLibrary::legalName(const juce::String& text, int n)
{
    return juce::File::createLegalFileName(text.trim()).substring(0, n).trim();
}

// Each build has a folder of its own, so the files of one are not listed by the other. The path is
// only composed here; the folder may not exist yet.
juce::File PresetLibrary::userFolder(bool effectBuild)
{
    return childOf(childOf(platform::musicFolder(), effectBuild ? "Vantile FX" : "Vantile"), "Presets");
}

juce::StringArray PresetLibrary::tagsOf(const Json& meta)
{
    juce::StringArray out;
    for (const Json& t : meta.get("tags").items())
        if (t.isString() && !t.s().empty())
            out.addIfNotAlreadyThere(str(t.s()), false);
    return out;
}

juce::File PresetLibrary::packFolder(const juce::String& pack) const
{
    const juce::File user = userFolder(fx);
    // "User" stands for the user folder itself, not for a folder below it.
    if (pack.isEmpty() || pack == "User")
        return user;
    // A folder named exactly as the pack wins, so packs whose names hold
    // characters the legal-name rule strips are still found.
    if (isPlainName(pack)) {
        const juce::File exact = childOf(user, pack);
        if (exact.isDirectory())
            return exact;
    }
    // Without an exact match the name is cut to 30 characters, the same limit that imports and
    // exports put on a pack name. A name that is still unusable falls back to the user folder.
    const juce::String name = legalName(pack, 30);
    return isPlainName(name) ? childOf(user, name) : user;
}

// Splits before cleaning, since the legal-name rule would strip the separators. "Bass\Deep"
// becomes "Bass/Deep". A level without a usable name is dropped and the rest kept, so the result
// can be shorter than the input, or empty.
juce::String PresetLibrary::cleanFolder(const juce::String& folder)
{
    juce::StringArray levels;
    for (const juce::String& level : levelsOf(folder.replaceCharacter('\\', '/'))) {
        const juce::String name = legalName(level, 128);
        if (isPlainName(name))
            levels.add(name);
    }
    return levels.joinIntoString("/");
}

// Composes the path without creating folders or looking for an existing file. The name is cut to
// 40 characters before the extension is added, so the extension is never cut off.
juce::File PresetLibrary::fileFor(const juce::String& pack, const juce::String& folder, const juce::String& name) const
{
    juce::File dir = packFolder(pack);
    const juce::String clean = cleanFolder(folder);
    if (clean.isNotEmpty())
        for (const juce::String& level : levelsOf(clean))
            dir = childOf(dir, level);
    return childOf(dir, legalName(name, 40) + ".vantile");
}

// User keys are built from the file name, not the displayed name: Mine/Bass/Sub.vantile gives
// "user:Mine/Bass/Sub" even if its metadata calls it something else. Editing the name inside the
// file therefore keeps the key, while renaming or moving the file changes it.
juce::String PresetLibrary::keyOf(const Entry& e)
{
    if (e.factory)
        return "factory:" + e.pack + "/" + e.name;
    return "user:" + e.pack + "/" + (e.folder.isNotEmpty() ? e.folder + "/" : juce::String())
        + e.file.getFileNameWithoutExtension();
}

// Light check for listing: any JSON object passes, whether or not it makes a valid patch.
// readFile() does the full conversion. When the text was read but does not parse, the output has
// still been overwritten.
bool PresetLibrary::parseFile(const juce::File& file, Json& out)
{
    std::string text;
    if (!readFileBytes(file, kMaxPresetBytes, text))
        return false;
    bool ok = false;
    out = Json::parse(text, &ok);
    return ok && out.isObject();
}

bool PresetLibrary::readFile(const juce::File& file, bool effectBuild, PatchFile& out)
{
    std::string text;
    if (!readFileBytes(file, kMaxPresetBytes, text))
        return false;
    bool ok = false;
    const Json json = Json::parse(text, &ok);
    if (!ok || !PatchFile::fromJson(json, params(), effectBuild, out))
        return false;
    if (out.name.empty())
        out.name = file.getFileNameWithoutExtension().toStdString();
    return true;
}

// For a factory entry, the list passed in must come from the same rescan() as the entry, because
// factoryIndex is a position in that list. A user entry ignores the list and is read from disk on
// each call.
bool PresetLibrary::buildEntry(const std::vector<FactoryPreset>& factory, const Entry& e, bool effectBuild,
                               PatchFile& out)
{
    if (!e.factory)
        return readFile(e.file, effectBuild, out);
    if (e.factoryIndex < 0 || size_t(e.factoryIndex) >= factory.size())
        return false;
    const FactoryPreset& preset = factory[size_t(e.factoryIndex)];
    if (!preset.build)
        return false;
    // Texts set by the built patch win; the catalogue fills just the empty ones. Category and
    // comment come from the entry, where rescan() has already chosen between the catalogue's
    // alternative fields.
    out = preset.build();
    if (out.name.empty())
        out.name = preset.name;
    if (out.author.empty())
        out.author = preset.author;
    if (out.category.empty())
        out.category = e.type.toStdString();
    if (out.comment.empty())
        out.comment = e.comment.toStdString();
    const ParamTable& table = params();
    const std::vector<float> defaults = table.defaults();
    // Fits the values to the parameter table. With 12 parameters, a patch holding 10 values gets
    // the last two from the defaults, and one holding 14 is cut to 12 by the resize below.
    for (size_t i = out.values.size(); i < defaults.size(); ++i)
        out.values.push_back(defaults[i]);
    out.values.resize(size_t(table.size()));
    return true;
}

void PresetLibrary::rescan()
{
    factory.clear();
    // Presets of the other build are dropped here, so factory indexes count those kept, not
    // catalogue positions. Without a catalogue the factory part is empty.
    for (FactoryPreset& p : catalogue_ ? catalogue_() : std::vector<FactoryPreset>())
        if (p.fx == fx)
            factory.push_back(std::move(p));

    entries.clear();
    const std::vector<FactoryPack>& catalogPacks = factoryPacks();
    for (size_t i = 0; i < factory.size(); ++i) {
        const FactoryPreset& p = factory[i];
        Entry e;
        e.name = str(p.name);
        e.pack = str(p.pack);
        e.author = str(p.author);
        e.category = e.type = str(p.category.empty() ? p.type : p.category);
        e.comment = str(p.comment.empty() ? p.description : p.comment);
        e.tags = uniqueStrings(p.styles);
        e.factory = true;
        e.factoryIndex = int32_t(i);
        // A valid pack index decides directly. Otherwise the pack is looked up by name, and if
        // that fails too, an author other than the house author marks it as an artist pack.
        if (p.packIndex >= 0 && size_t(p.packIndex) < catalogPacks.size()) {
            e.artist = catalogPacks[size_t(p.packIndex)].artist;
        } else {
            const auto pack = std::find_if(catalogPacks.begin(), catalogPacks.end(),
                                           [&](const FactoryPack& k) { return k.name == p.pack; });
            e.artist = pack != catalogPacks.end() ? pack->artist : p.author != kHouseAuthor;
        }
        entries.push_back(std::move(e));
    }
    // Taken before any user file is added: this is the boundary the other methods use to tell
    // factory rows from user rows.
    factoryCount = int32_t(entries.size());

    const juce::File user = userFolder(fx);
    if (user.isDirectory()) {
        // Hidden files included; a link back to a folder above is not followed twice.
        juce::Array<juce::File> files =
            user.findChildFiles(juce::File::findFiles, true, "*.vantile", juce::File::FollowSymlinks::noCycles);
        // Paths that differ only in case are ordered by exact comparison, so the row order does
        // not depend on the order in which the file system lists them.
        std::stable_sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
            const int c = a.getFullPathName().compareIgnoreCase(b.getFullPathName());
            return c != 0 ? c < 0 : a.getFullPathName() < b.getFullPathName();
        });
        for (const juce::File& f : files) {
            // The path below the user folder gives pack and folder: Mine/Bass/Deep/Sub.vantile has
            // pack "Mine" and folder "Bass/Deep". A file lying directly in the user folder belongs
            // to "User".
            const juce::StringArray parts = levelsOf(f.getRelativePathFrom(user));
            Entry e;
            e.pack = parts.size() >= 2 ? parts[0] : juce::String("User");
            if (parts.size() >= 3) {
                juce::StringArray mid;
                for (int i = 1; i < parts.size() - 1; ++i)
                    mid.add(parts[i]);
                e.folder = mid.joinIntoString("/");
            }
            e.name = f.getFileNameWithoutExtension();
            e.file = f;
            e.size = std::max<int64_t>(0, f.getSize());
            Json json;
            // A file that cannot be read or parsed still gets a row, with its file name as the
            // name and the metadata fields left empty.
            if (parseFile(f, json)) {
                const Json& meta = json.get("meta");
                if (!meta.get("name").s().empty())
                    e.name = str(meta.get("name").s());
                e.author = str(meta.get("author").s());
                e.comment = str(meta.get("comment").s());
                e.category = e.type = str(meta.get("category").s());
                e.tags = tagsOf(meta);
                // exportPresets() leaves out rows with this mark.
                e.fromFactory = meta.get("origin").s() == "factory";
            }
            entries.push_back(std::move(e));
        }
    }

    // The copy is completed before the lock is taken, so the mutex is held just for the swap.
    // Readers keep the index they already hold, which lives until its last holder lets go.
    auto next = std::make_shared<Index>();
    next->fx = fx;
    next->factory = factory;
    next->entries = entries;
    next->factoryCount = factoryCount;
    std::shared_ptr<const Index> previous;
    {
        std::lock_guard<std::mutex> lock(indexMutex_);
        previous = std::exchange(index_, std::move(next));
    }
    previous.reset(); // outside the lock
    // Called last and without the lock, so a listener can call snapshot() and gets the new index.
    if (onRescan)
        onRescan();
}

std::shared_ptr<const PresetLibrary::Index> PresetLibrary::snapshot() const
{
    std::lock_guard<std::mutex> lock(indexMutex_);
    return index_;
}

// Prefers the file written last, so a user preset just saved under a factory preset's name is
// found instead of the factory row. Otherwise the first row with that exact name wins, and factory
// rows come first. Returns -1 when there is none.
int PresetLibrary::indexOf(const juce::String& name) const
{
    if (lastWritten.isNotEmpty())
        for (int i = factoryCount; i < int(entries.size()); ++i)
            if (entries[size_t(i)].file.getFullPathName().equalsIgnoreCase(lastWritten)
                && entries[size_t(i)].name == name)
                return i;
    for (int i = 0; i < int(entries.size()); ++i)
        if (entries[size_t(i)].name == name)
            return i;
    return -1;
}

// Reads the folders on disk rather than the entries, so a pack without presets is listed too.
// "User" goes in after the sort to stay on top.
juce::StringArray PresetLibrary::userPacks() const
{
    juce::StringArray names;
    const juce::File user = userFolder(fx);
    for (const juce::File& d : user.findChildFiles(juce::File::findDirectories, false, "*"))
        // A folder named "User" holds presets of the pack "User", listed first already.
        if (!d.isHidden() && !d.getFileName().startsWithChar('.') && d.getFileName() != "User")
            names.add(d.getFileName());
    sortNatural(names);
    names.insert(0, "User");
    return names;
}

juce::StringArray PresetLibrary::foldersOf(const juce::String& pack) const
{
    juce::StringArray out;
    // For this pack packFolder() returns the user folder, whose subfolders are packs and would be
    // listed wrongly as folders.
    if (pack == "User")
        return out;
    for (int i = factoryCount; i < int(entries.size()); ++i) {
        const Entry& e = entries[size_t(i)];
        if (e.pack == pack && e.folder.isNotEmpty())
            out.addIfNotAlreadyThere(e.folder, false);
    }
    // The entries supply nested paths such as "Bass/Deep"; the disk adds direct subfolders that
    // hold no presets yet.
    for (const juce::File& d : packFolder(pack).findChildFiles(juce::File::findDirectories, false, "*"))
        out.addIfNotAlreadyThere(d.getFileName(), false);
    sortNatural(out);
    return out;
}

std::vector<PresetLibrary::Pack> PresetLibrary::packs() const
{
    std::vector<Pack> out;
    auto countOf = [&](const juce::String& name) {
        int32_t n = 0;
        for (int i = 0; i < factoryCount; ++i)
            n += entries[size_t(i)].pack == name ? 1 : 0;
        return n;
    };
    // Names already listed, so that a pack known to both the catalogue and the entries appears
    // once.
    juce::StringArray taken;
    for (const FactoryPack& k : factoryPacks()) {
        const juce::String name = str(k.name);
        const int32_t n = countOf(name);
        if (n > 0 && !taken.contains(name, false)) {
            taken.add(name);
            out.push_back({name, str(k.author), true, k.artist, n});
        }
    }
    // Picks up packs that the catalogue's pack list does not name; author and artist mark then
    // come from the pack's first entry.
    for (int i = 0; i < factoryCount; ++i) {
        const Entry& e = entries[size_t(i)];
        if (!taken.contains(e.pack, false)) {
            taken.add(e.pack);
            out.push_back({e.pack, e.author, true, e.artist, countOf(e.pack)});
        }
    }
    // Sorted before the user packs are appended, which keeps those at the end with "User" first.
    // Artist packs follow the other factory packs.
    std::stable_sort(out.begin(), out.end(), [](const Pack& a, const Pack& b) {
        if (a.artist != b.artist)
            return !a.artist;
        return lessNatural(a.name, b.name);
    });
    const juce::String author = AppSettings::get().authorName;
    for (const juce::String& name : userPacks()) {
        int32_t n = 0;
        for (int i = factoryCount; i < int(entries.size()); ++i)
            n += entries[size_t(i)].pack == name ? 1 : 0;
        out.push_back({name, author, false, false, n});
    }
    return out;
}

// The fixed types keep their given order, and types found just in entries follow, sorted. The
// effect build has no fixed part, so its list comes wholly from the entries.
juce::StringArray PresetLibrary::allTypes() const
{
    juce::StringArray out;
    if (!fx)
        for (const std::string& t : factoryPresetTypes())
            out.add(str(t));
    juce::StringArray extra;
    for (const Entry& e : entries)
        if (e.type.isNotEmpty() && !out.contains(e.type, false))
            extra.addIfNotAlreadyThere(e.type, false);
    sortNatural(extra);
    out.addArray(extra);
    return out;
}

// Unlike allTypes(), starts with the fixed list in both builds. Tags are compared with case, so a
// user tag "warm" is listed beside a fixed "Warm".
juce::StringArray PresetLibrary::allStyles() const
{
    juce::StringArray out;
    for (const std::string& s : factoryPresetStyles())
        out.add(str(s));
    juce::StringArray extra;
    for (const Entry& e : entries)
        for (const juce::String& t : e.tags)
            if (!out.contains(t, false))
                extra.addIfNotAlreadyThere(t, false);
    sortNatural(extra);
    out.addArray(extra);
    return out;
}

} // namespace vtl::plugin
