// Backups, favourites and the recently-deleted area of the preset library.
#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"

#include <algorithm>

namespace vtl::plugin {

namespace {

// 64 * 2^20 = 67,108,864 bytes, the limit handed to both reads of the trash index.
constexpr int64_t kMaxIndexBytes = 64 << 20;

} // namespace

// Changes the name stored inside the preset, not the file name. A file that does not parse is left
// as it is.
void PresetLibrary::setMetaName(const juce::File& file, const juce::String& name)
{
    Json json;
    if (!parseFile(file, json))
        return;
    // The whole "meta" object is taken out, changed and put back, so that its other members
    // survive the rewrite.
    Json meta = json.get("meta");
    meta["name"] = name.toStdString();
    json["meta"] = std::move(meta);
    writeJson(json, file);
}

bool PresetLibrary::writeJson(const Json& json, const juce::File& file)
{
    return writeFileReplacing(file, withCrlf(json.toString()));
}

// Trims each tag and drops blank ones: " Pad " and "  " give an array holding just "Pad". Repeated
// tags are kept, and an empty list gives an empty array.
Json PresetLibrary::tagsJson(const juce::StringArray& tags)
{
    Json out = Json::array();
    for (const juce::String& t : tags)
        if (t.trim().isNotEmpty())
            out.push(t.trim().toStdString());
    return out;
}

// Returns the file itself while its name is free, else the first free numbered name:
// "Lead.vantile" becomes "Lead 2.vantile", or "Lead.vantile 2" without keepExtension. `next`
// carries the number to try from one call to the next, so a batch need not probe from 2 each time.
// When no number is free the taken file comes back, so callers test exists() before they write.
juce::File PresetLibrary::besideFree(const juce::File& file, bool keepExtension, int* next)
{
    if (!file.exists())
        return file;
    const juce::String base = keepExtension ? file.getFileNameWithoutExtension() : file.getFileName();
    const juce::String ext = keepExtension ? file.getFileExtension() : juce::String();
    const juce::File dir = file.getParentDirectory();
    constexpr int kLast = 9999;
    for (int n = next != nullptr ? std::max(*next, 2) : 2; n <= kLast; ++n) {
        const juce::File candidate = childOf(dir, base + " " + juce::String(n) + ext);
        if (!candidate.exists()) {
            if (next != nullptr)
                *next = n + 1;
            return candidate;
        }
    }
    // 10000 lies past the last number, so a later call with the same counter skips the search.
    if (next != nullptr)
        *next = kLast + 1;
    return file;
}

juce::File PresetLibrary::backupDirFor(const Entry& e)
{
    return backupDirForKey(keyOf(e));
}

// Slashes become underscores, which gives one flat folder per key: "Bass/Deep" is kept under
// "Bass_Deep".
juce::File PresetLibrary::backupDirForKey(const juce::String& key)
{
    const juce::String name = juce::File::createLegalFileName(key.replaceCharacter('/', '_'));
    return childOf(childOf(AppSettings::supportFolder(), "Backups"), isPlainName(name) ? name : "_");
}

void PresetLibrary::moveBackups(const juce::String& oldKey, const juce::String& newKey)
{
    const juce::File from = backupDirForKey(oldKey), to = backupDirForKey(newKey);
    // Folders whose names are not the key's own ("_") are shared: left alone.
    if (from == to || !from.isDirectory() || from.getFileName() == "_" || to.getFileName() == "_")
        return;
    if (!to.exists()) {
        // With nothing at the new place, one move of the folder takes along everything in it.
        from.moveFileTo(to);
        return;
    }
    if (!to.isDirectory())
        return;
    for (const juce::File& f : from.findChildFiles(juce::File::findFiles, false, "*.vantile")) {
        // Both folders may hold a backup of the same name; the one that moves gets a number
        // instead of replacing the other.
        const juce::File target = besideFree(childOf(to, f.getFileName()), true);
        if (!target.exists())
            f.moveFileTo(target);
    }
    // Files of other types, subfolders and backups that did not move may remain, so the old folder
    // goes only once it is empty.
    if (from.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0)
        from.deleteFile();
}

// Brings all that is stored by path or key in line after files moved. The new keys are read from
// the entries, so the rescan has to come before the loop, and each move must bring its old key
// along, taken before the files moved.
void PresetLibrary::followMoves(const std::vector<Move>& moves)
{
    for (const Move& m : moves)
        if (lastWritten.equalsIgnoreCase(m.from.getFullPathName()))
            lastWritten = m.to.getFullPathName();
    rescan();
    for (const Move& m : moves) {
        juce::String newKey;
        for (int i = factoryCount; i < int(entries.size()) && newKey.isEmpty(); ++i)
            if (entries[size_t(i)].file == m.to)
                newKey = keyOf(entries[size_t(i)]);
        // A file that is not among the user entries has no new key, and an unchanged key needs no
        // update.
        if (newKey.isEmpty() || newKey == m.oldKey)
            continue;
        retargetFavourite(m.oldKey, newKey);
        moveBackups(m.oldKey, newKey);
        // Called last, so that the receiver finds favourites and backups already handled for the
        // new key.
        if (onKeyMoved)
            onKeyMoved(m.oldKey, newKey);
    }
}

void PresetLibrary::backUp(const Entry& e) const
{
    if (!isRegularFile(e.file))
        return;
    const juce::File folder = backupDirFor(e);
    if (!folder.createDirectory().wasOk())
        return;
    // Fixed-width fields from year down to second make the text order of stamps from different
    // seconds their time order, which backupsOf() sorts by. A second backup within the same second
    // gets " 2" from besideFree().
    const juce::String name = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H%M%S") + ".vantile";
    const juce::File target = besideFree(childOf(folder, name), true);
    if (!target.exists())
        copyFileReplacing(e.file, target);
}

std::vector<juce::File> PresetLibrary::backupsOf(int row) const
{
    std::vector<juce::File> out;
    if (!isUserRow(row))
        return out;
    for (const juce::File& f :
         backupDirFor(entries[size_t(row)]).findChildFiles(juce::File::findFiles, false, "*.vantile"))
        out.push_back(f);
    // Byte order of the names, descending: newest time stamp first.
    std::sort(out.begin(), out.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFileName().toStdString() > b.getFileName().toStdString();
    });
    return out;
}

// With keepOldVersions off, the old content goes to the backup folder and the result is empty.
// With it on, a numbered copy is put beside the preset and returned: if "Lead v2" and "Lead v3"
// exist, the copy is "Lead v4". An empty result also stands for a failed copy.
juce::File PresetLibrary::preserveBeforeOverwrite(const Entry& e) const
{
    if (!isRegularFile(e.file))
        return {};
    if (!AppSettings::get().keepOldVersions) {
        backUp(e);
        return {};
    }
    const juce::String stem = e.file.getFileNameWithoutExtension();
    const juce::File dir = e.file.getParentDirectory();
    int n = 2;
    while (n < 999 && childOf(dir, stem + " v" + juce::String(n) + ".vantile").exists())
        ++n;
    const juce::File copy = childOf(dir, stem + " v" + juce::String(n) + ".vantile");
    if (!copyFileReplacing(e.file, copy))
        return {};
    // The copied content still carries the old preset's name, so it is set to match the new file
    // name.
    setMetaName(copy, stem + " v" + juce::String(n));
    return copy;
}

// Works for factory and user rows alike; a row out of range is no favourite. Keys are compared
// with case.
bool PresetLibrary::isFavourite(int row) const
{
    return row >= 0 && row < int(entries.size())
        && AppSettings::get().favourites.contains(keyOf(entries[size_t(row)]), false);
}

void PresetLibrary::setFavourite(int row, bool on)
{
    if (row < 0 || row >= int(entries.size()))
        return;
    AppSettings& settings = AppSettings::get();
    const juce::String key = keyOf(entries[size_t(row)]);
    if (on)
        settings.favourites.addIfNotAlreadyThere(key, false);
    else
        settings.favourites.removeString(key, false);
    settings.save();
}

// Handles a single key or a whole folder, whose key ends in a slash: from "Bass/" to "Pads/",
// "Bass/Deep" becomes "Pads/Deep", while "Bassline/Deep" stays because the slash is part of the
// match.
void PresetLibrary::retargetFavourite(const juce::String& oldKey, const juce::String& newKey)
{
    AppSettings& settings = AppSettings::get();
    bool changed = false;
    for (juce::String& f : settings.favourites) {
        juce::String next = f;
        if (f == oldKey)
            next = newKey;
        else if (oldKey.endsWithChar('/') && f.startsWith(oldKey))
            next = newKey + f.substring(oldKey.length());
        if (next != f) {
            f = next;
            changed = true;
        }
    }
    if (changed)
        settings.save();
}

juce::File PresetLibrary::trashFolder()
{
    return childOf(AppSettings::supportFolder(), "Recently Deleted");
}

juce::File PresetLibrary::indexFile()
{
    return childOf(trashFolder(), "index.json");
}

// Gives a list in every case, empty when the index cannot be read or holds something else;
// recentlyDeleted() dereferences the array on the strength of this.
juce::var PresetLibrary::readIndex()
{
    std::string text;
    if (!readFileBytes(indexFile(), kMaxIndexBytes, text))
        return juce::Array<juce::var>();
    juce::var parsed = parseFrameworkJson(text);
    return parsed.isArray() ? parsed : juce::var(juce::Array<juce::var>());
}

bool PresetLibrary::writeIndex(const juce::var& records)
{
    if (!trashFolder().createDirectory().wasOk())
        return false;
    return writeFileReplacing(indexFile(), withCrlf(juce::JSON::toString(records, false).toStdString()));
}

// Moves the item into a new folder of its own, so that it keeps its file name and two deleted
// items of the same name do not collide, then appends a record to the index.
juce::Result PresetLibrary::toTrash(const juce::File& file, const juce::String& name, const juce::String& kind)
{
    juce::File folder;
    do
        folder = childOf(trashFolder(), juce::Uuid().toString());
    while (folder.exists());
    const juce::File target = childOf(folder, file.getFileName());
    // Only items of this build's user folder: nothing else would ever be listed again.
    if (!file.exists() || !liesWithin(file, userFolder(fx)) || !folder.createDirectory().wasOk()
        || !file.moveFileTo(target)) {
        // The tests above run from left to right: the folder is created only for an existing item
        // inside the user folder, and is removed again if the move fails.
        folder.deleteRecursively();
        return juce::Result::fail("Could not delete " + name);
    }

    // An index that does not read as a list is kept aside rather than replaced.
    juce::var records = juce::Array<juce::var>();
    if (indexFile().exists()) {
        std::string text;
        juce::var parsed;
        if (readFileBytes(indexFile(), kMaxIndexBytes, text))
            parsed = parseFrameworkJson(text);
        if (parsed.isArray())
            records = parsed;
        else
            indexFile().copyFileTo(besideFree(childOf(trashFolder(), "index broken.json"), true));
    }
    // Reference counted: the var made from it below takes ownership.
    auto* record = new juce::DynamicObject();
    record->setProperty("name", name);
    record->setProperty("kind", kind);
    record->setProperty("original", file.getFullPathName());
    record->setProperty("stored", target.getFullPathName());
    record->setProperty("time", juce::Time::currentTimeMillis());
    records.append(juce::var(record));
    writeIndex(records);
    return juce::Result::ok();
}

juce::Result PresetLibrary::deleteUser(int row)
{
    if (!isUserRow(row))
        return juce::Result::fail("Factory presets cannot be deleted");
    const Entry e = entries[size_t(row)];
    juce::Result r = toTrash(e.file, e.name, "preset");
    // Rescanned only after a successful move; on failure the list stays as it was.
    if (r.wasOk())
        rescan();
    return r;
}

// Lists the records whose stored item still exists in the trash and whose original place lies in
// this build's user folder. Other records are skipped, but stay in the index.
std::vector<PresetLibrary::Deleted> PresetLibrary::recentlyDeleted() const
{
    std::vector<Deleted> out;
    const juce::var records = readIndex();
    const juce::File user = userFolder(fx);
    const juce::File trash = trashFolder();
    for (const juce::var& r : *records.getArray()) {
        if (r.getDynamicObject() == nullptr)
            continue;
        Deleted d;
        d.name = r["name"].toString();
        d.kind = r["kind"].toString();
        d.original = r["original"].toString();
        d.stored = r["stored"].toString();
        // A record without a time reads as 0 and sorts last.
        d.time = juce::int64(r["time"]);
        // Only absolute paths: juce::File would read anything else relative to nothing.
        if (!juce::File::isAbsolutePath(d.stored) || !juce::File::isAbsolutePath(d.original)
            || d.stored.startsWithChar('~') || d.original.startsWithChar('~'))
            continue;
        const juce::File stored(d.stored);
        if (stored.exists() && liesWithin(stored, trash) && liesWithin(juce::File(d.original), user))
            out.push_back(std::move(d));
    }
    // Newest first; records with equal times keep their order in the index.
    std::stable_sort(out.begin(), out.end(), [](const Deleted& a, const Deleted& b) { return a.time > b.time; });
    return out;
}

} // namespace vtl::plugin
