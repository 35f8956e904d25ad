// Import of preset files, folders and archives, and export of user presets as a zip archive.
#include "plugin/PresetLibrary.h"

#include "core/Utf8.h"
#include "plugin/SafeFiles.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace vtl::plugin {

namespace {

enum class Fit { Fits, OtherBuild, NotPreset };

Fit classify(const std::string& text, bool fx)
{
    bool ok = false;
    const Json json = Json::parse(text, &ok);
    if (!ok || !json.isObject() || json.get("format").s() != "vantile-patch")
        return Fit::NotPreset;
    const Json& meta = json.get("meta");
    if (meta.isObject() && meta.has("fx")) {
        const Json& flag = meta.get("fx");
        const bool fileFx = (flag.isBool() || flag.isNumber()) && flag.num != 0.0;
        if (fileFx != fx)
            return Fit::OtherBuild;
    }
    return Fit::Fits;
}

// The levels of a relative path, as they stand. Empty when the path is
// unusable: with an empty, "." or ".." level, or, for a path from an
// archive, absolute ("/", "\\", a drive letter) or home-relative ("~").
juce::StringArray pathLevels(const juce::String& path, bool fromArchive)
{
    // A name that is not valid UTF-8 counts as damaged: the framework's
    // tokenizer misreads such text (found by fuzzing the importer).
    if (!isWellFormedUtf8(path.toRawUTF8(), path.getNumBytesAsUTF8()))
        return {};
    const juce::String p = path.replaceCharacter('\\', '/');
    if (p.isEmpty())
        return {};
    if (fromArchive
        && (p.startsWithChar('/') || p.startsWithChar('~')
            || (p.length() >= 2 && juce::CharacterFunctions::isLetter(p[0]) && p[1] == ':')))
        return {};
    juce::StringArray levels;
    levels.addTokens(p, "/", "");
    if (levels.size() > PresetLibrary::kMaxImportLevels)
        return {};
    for (const juce::String& level : levels)
        if (level.isEmpty() || level == "." || level == "..")
            return {};
    return levels;
}

// Each level made a legal name, the extension ".vantile" in lower case (the
// library lists "*.vantile" exactly). Empty when a level has no usable name left.
juce::StringArray legalLevels(const juce::StringArray& levels)
{
    juce::StringArray out;
    for (const juce::String& level : levels) {
        const juce::String name = juce::File::createLegalFileName(withoutControls(level)).trim();
        if (!isPlainName(name))
            return {};
        out.add(name);
    }
    if (!out.isEmpty()) {
        juce::String& last = out.getReference(out.size() - 1);
        if (last.endsWithIgnoreCase(".vantile"))
            last = last.dropLastCharacters(8) + ".vantile";
    }
    return out;
}

juce::StringArray safeLevels(const juce::String& path, bool fromArchive)
{
    return legalLevels(pathLevels(path, fromArchive));
}

// Where one import writes: a pack folder of its own, or the user folder
// itself (with free file names) when the pack name is empty or "User".
struct Destination {
    juce::File folder;
    juce::File user;

    // A free file at `levels` below the folder that lies inside the user
    // folder on canonical paths, or an empty file.
    // Where the numbering of each wanted file goes on: entries sharing a name
    // then cost one look-up each, however many there are.
    std::map<juce::String, int> nextNumber{};

    juce::File place(const juce::StringArray& levels)
    {
        if (levels.isEmpty())
            return {};
        juce::File f = folder;
        for (const juce::String& level : levels)
            f = childOf(f, level);
        f = PresetLibrary::besideFree(f, true, &nextNumber[f.getFullPathName()]);
        if (f.exists() || !liesWithin(f, user) || !liesWithin(f, folder))
            return {};
        return f;
    }
};

Destination destinationFor(const juce::File& user, const juce::String& packName, juce::String& pack)
{
    const juce::String name = PresetLibrary::legalName(withoutControls(packName), 30);
    if (name.isEmpty() || name == "User" || !isPlainName(name)) {
        pack = "User";
        return {user, user};
    }
    const juce::File folder = PresetLibrary::besideFree(childOf(user, name), false);
    pack = folder.getFileName();
    return {folder, user};
}

// Every file below `root` (hidden ones too, folders not), from the walk of
// its folders. A linked folder is entered only when its real path lies
// inside `root`, and every real folder once, so the walk never leaves the
// chosen folder and never loops; a link that leads out, to a folder or a
// file, is counted in `outside` and not followed.
juce::Array<juce::File> filesBelow(const juce::File& root, int& outside)
{
    namespace fs = std::filesystem;
    juce::Array<juce::File> files;
    std::set<fs::path> walked;
    std::vector<fs::path> folders{fs::path(root.getFullPathName().toStdString())};
    while (!folders.empty()) {
        const fs::path dir = folders.back();
        folders.pop_back();
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec || !walked.insert(real).second)
            continue;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec))
            entries.push_back(it->path());
        std::sort(entries.rbegin(), entries.rend()); // the stack then walks them in order
        for (const fs::path& entry : entries) {
            const juce::File f(juce::String(entry.string()));
            if (fs::is_symlink(fs::symlink_status(entry, ec)) && !liesWithin(f, root, true)) {
                ++outside;
                continue;
            }
            if (fs::is_directory(fs::status(entry, ec)))
                folders.push_back(entry);
            else
                files.add(f);
        }
    }
    return files;
}

// Reads at most `limit` bytes of a stream; false when it holds more or fails.
bool readBounded(juce::InputStream& in, int64_t limit, std::string& out)
{
    out.clear();
    char buffer[65536];
    for (;;) {
        const int n = in.read(buffer, int(sizeof buffer));
        if (n < 0)
            return false;
        if (n == 0)
            return in.isExhausted();
        out.append(buffer, size_t(n));
        if (int64_t(out.size()) > limit)
            return false;
    }
}

} // namespace

PresetLibrary::ImportResult PresetLibrary::importFile(const juce::File& source)
{
    ImportResult result;
    const juce::File user = userFolder(fx);
    juce::File firstWritten;
    int64_t budget = kMaxImportBytes;
    int32_t items = 0;

    // Counts one candidate text; writes it when it fits this build.
    auto take = [&](const std::string& text, Destination& dest, const juce::StringArray& levels, bool crlf) {
        switch (classify(text, fx)) {
        case Fit::OtherBuild: ++result.otherBuild; return;
        case Fit::NotPreset: ++result.damaged; return;
        case Fit::Fits: break;
        }
        // A preset that cannot be placed or written counts as damaged.
        const juce::File target = dest.folder.createDirectory().wasOk() ? dest.place(levels) : juce::File();
        if (target == juce::File() || !target.getParentDirectory().createDirectory().wasOk()
            || !writeFileReplacing(target, crlf ? withCrlf(text) : text)) {
            ++result.damaged;
            return;
        }
        ++result.imported;
        if (firstWritten == juce::File())
            firstWritten = target;
    };
    // Within the item and byte limits of one import.
    auto admit = [&](int64_t size) {
        if (items >= kMaxImportItems || size > kMaxPresetBytes || size > budget)
            return false;
        ++items;
        return true;
    };

    if (source.isDirectory()) {
        Destination dest = destinationFor(user, source.getFileName(), result.pack);
        juce::Array<juce::File> files;
        for (const juce::File& f : filesBelow(source, result.skipped)) {
            if (f.getFileName().matchesWildcard("*.vantile", !juce::File::areFileNamesCaseSensitive()))
                files.add(f);
            else
                ++result.skipped;
        }
        std::stable_sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
        });
        for (const juce::File& f : files) {
            const juce::StringArray levels = safeLevels(f.getRelativePathFrom(source), false);
            std::string text;
            if (levels.isEmpty() || !admit(f.getSize()) || !readFileBytes(f, kMaxPresetBytes, text)) {
                ++result.damaged;
                continue;
            }
            budget -= int64_t(text.size());
            take(text, dest, levels, false);
        }
    } else if (source.hasFileExtension(".vantile")) {
        std::string text;
        if (!admit(source.getSize()) || !readFileBytes(source, kMaxPresetBytes, text)) {
            ++result.damaged;
        } else {
            const Fit fit = classify(text, fx);
            if (fit == Fit::OtherBuild) {
                ++result.otherBuild;
            } else if (fit == Fit::NotPreset) {
                ++result.damaged;
            } else {
                const juce::StringArray levels = safeLevels(source.getFileName(), false);
                const juce::File target =
                    user.createDirectory().wasOk() ? Destination{user, user}.place(levels) : juce::File();
                if (target == juce::File() || !writeFileReplacing(target, text)) {
                    ++result.damaged;
                } else {
                    // A number was added to make the name free.
                    if (target.getFileName() != levels[0])
                        setMetaName(target, target.getFileNameWithoutExtension());
                    ++result.imported;
                    result.pack = "User";
                    firstWritten = target;
                }
            }
        }
    } else if (source.hasFileExtension(".vantilepack;.zip")) {
        // The framework's reader loads the whole central directory, so the archive size is capped first.
        std::unique_ptr<juce::ZipFile> zip;
        if (isRegularFile(source) && source.getSize() <= kMaxArchiveBytes)
            zip = std::make_unique<juce::ZipFile>(source);
        if (zip == nullptr || zip->getNumEntries() == 0) {
            ++result.damaged;
        } else {
            struct Candidate {
                int index;
                juce::StringArray levels;
            };
            std::vector<Candidate> candidates;
            for (int i = 0; i < zip->getNumEntries(); ++i) {
                const juce::String name = zip->getEntry(i)->filename.replaceCharacter('\\', '/');
                // Folders, other files and the metadata of one archiver are no presets.
                if (!name.endsWithIgnoreCase(".vantile") || name.startsWith("__MACOSX")) {
                    ++result.skipped;
                    continue;
                }
                Candidate c{i, pathLevels(name, true)};
                if (c.levels.isEmpty())
                    ++result.damaged;
                else
                    candidates.push_back(std::move(c));
            }
            // One first level shared by every preset names the pack.
            juce::String packName = source.getFileNameWithoutExtension();
            if (!candidates.empty()) {
                const juce::String first = candidates.front().levels[0];
                const bool shared = std::all_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                    return c.levels.size() >= 2 && c.levels[0] == first;
                });
                if (shared) {
                    packName = first;
                    for (Candidate& c : candidates)
                        c.levels.remove(0);
                }
            }
            for (Candidate& c : candidates)
                c.levels = legalLevels(c.levels);
            Destination dest = destinationFor(user, packName, result.pack);
            for (const Candidate& c : candidates) {
                std::string text;
                std::unique_ptr<juce::InputStream> in;
                if (!c.levels.isEmpty() && admit(std::max<int64_t>(0, zip->getEntry(c.index)->uncompressedSize)))
                    in.reset(zip->createStreamForEntry(c.index));
                if (in == nullptr || !readBounded(*in, std::min(kMaxPresetBytes, budget), text)) {
                    ++result.damaged;
                    continue;
                }
                budget -= int64_t(text.size());
                take(text, dest, c.levels, true);
            }
        }
    } else {
        ++result.damaged;
    }

    rescan();
    if (firstWritten != juce::File()) {
        lastWritten = firstWritten.getFullPathName();
        for (int i = factoryCount; i < int(entries.size()); ++i)
            if (entries[size_t(i)].file.getFullPathName().equalsIgnoreCase(lastWritten)) {
                result.row = i;
                break;
            }
    }
    return result;
}

juce::String PresetLibrary::importNotice(const ImportResult& r)
{
    auto count = [](int n, const char* one, const char* many) { return juce::String(n) + (n == 1 ? one : many); };
    juce::String text = "Imported " + count(r.imported, " preset", " presets");
    if (r.pack.isNotEmpty())
        text << " into " << r.pack;
    if (r.otherBuild > 0)
        text << ", " << r.otherBuild << " for the other plug-in skipped";
    if (r.damaged > 0)
        text << ", " << r.damaged << " damaged left out";
    if (r.skipped > 0)
        text << ", " << count(r.skipped, " other file skipped", " other files skipped");
    return text;
}

juce::Result PresetLibrary::exportPresets(const std::vector<int>& rows, const juce::String& packName,
                                          const juce::File& zipFile, int* count) const
{
    if (count != nullptr)
        *count = 0;
    juce::String pack = legalName(packName.isEmpty() ? juce::String("Vantile Pack") : packName, 30);
    if (!isPlainName(pack))
        pack = "Vantile Pack";

    juce::ZipFile::Builder builder;
    juce::StringArray paths;
    for (const int row : rows) {
        if (!isUserRow(row) || entries[size_t(row)].fromFactory)
            continue;
        const Entry& e = entries[size_t(row)];
        // Only regular files of preset size, added by their real path: the zip
        // builder would store a symbolic link as a link, and reading a FIFO could block.
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(e.file.getFullPathName().toStdString(), ec);
        if (ec || !std::filesystem::is_regular_file(real, ec)
            || std::filesystem::file_size(real, ec) > uint64_t(kMaxPresetBytes) || ec)
            continue;
        juce::StringArray levels{pack};
        if (e.folder.isNotEmpty())
            levels.addArray(safeLevels(e.folder, false));
        levels.addArray(safeLevels(e.file.getFileName(), false));
        const juce::String path = levels.joinIntoString("/");
        if (levels.size() < 2 || paths.contains(path, false))
            continue;
        paths.add(path);
        builder.addFile(juce::File(juce::String(real.string())), 9, path);
    }
    if (count != nullptr)
        *count = paths.size();
    if (paths.isEmpty())
        return juce::Result::fail("Nothing of yours to export");

    const juce::Result failed = juce::Result::fail("Could not write " + zipFile.getFullPathName());
    // Without zip64 an archive holds at most 65535 entries.
    if (paths.size() > 65535 || zipFile.isDirectory() || !zipFile.getParentDirectory().createDirectory().wasOk())
        return failed;
    const juce::File tmp(zipFile.getFullPathName() + ".tmp");
    if (tmp.isDirectory() || !tmp.deleteFile())
        return failed;
    bool written = false;
    {
        juce::FileOutputStream out(tmp);
        if (!out.failedToOpen()) {
            written = builder.writeToStream(out, nullptr);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }
    if (!written || !tmp.replaceFileIn(zipFile)) {
        tmp.deleteFile();
        return failed;
    }
    return juce::Result::ok();
}

} // namespace vtl::plugin
