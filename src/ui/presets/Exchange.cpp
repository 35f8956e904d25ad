// Preset import and export of the browser, its file choosers and the list
// that previous and next walk.
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "plugin/VantileProcessor.h"
#include "ui/VantileEditor.h"
#include "ui/presets/PresetBrowser.h"

#include <unordered_map>

namespace vtl::ui::presetui {
namespace {

using Flags = juce::FileBrowserComponent::FileChooserFlags;
// Shared by the three export choosers; chooseImport() puts together its own flags for opening.
constexpr int kSaveFlags = Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting;

juce::File desktop()
{
    return juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
}

// The home folder's "Downloads", or home itself without one.
juce::File downloads()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto folder = home.getChildFile("Downloads");
    return folder.isDirectory() ? folder : home;
}

// `dir` / `name` when the name can stand as a file name, else `dir`.
juce::File startIn(const juce::File& dir, const juce::String& name)
{
    // A pack or preset name may hold characters a file name cannot, in which case the chooser just
    // opens in the folder with no name suggested.
    return plugin::isPlainName(name) ? plugin::childOf(dir, name) : dir;
}

} // namespace

void PresetBrowser::notify(const juce::String& text)
{
    if (ctx.editor != nullptr)
        ctx.editor->strip().showNote(text, 3.0);
}

// Calls `done` only when at least one file was picked and the browser still exists. The callers'
// lambdas depend on both: they capture a plain `this` and take files.getFirst() without a test.
void PresetBrowser::choose(const ChooserRequest& request, ChooserDone done)
{
    // Without a launcher the request is dropped and `done` is never called.
    if (!launchChooser)
        return;
    juce::Component::SafePointer<PresetBrowser> self(this);
    launchChooser(request, [self, done = std::move(done)](const juce::Array<juce::File>& files) {
        if (self == nullptr || files.isEmpty())
            return;
        // What is exported or imported includes the inspector's last edit.
        self->flushPendingEdit();
        done(files);
    });
}

// Stepping list ---------------------------------------------------------------

void PresetBrowser::setStepRows(std::vector<int> indices)
{
    // Keeps a key beside each row index, since a rescan can shift the indices. An index outside
    // the library gets an empty key instead of being skipped, so both lists keep the same length,
    // which is what currentStepRows() tests.
    const auto& entries = ctx.processor->library().entries;
    stepKeys.clear();
    for (const int i : indices)
        stepKeys.add(i >= 0 && i < int(entries.size()) ? plugin::PresetLibrary::keyOf(entries[size_t(i)])
                                                       : juce::String());
    stepRows = std::move(indices);
}

std::vector<int> PresetBrowser::indicesOfKeys(const juce::StringArray& keys) const
{
    // The result follows the order of `keys`, and a key that is empty or no longer in the library
    // is left out: for A, B, C with B deleted it holds the present indices of A and C. Callers
    // must not expect one index for each key.
    const auto& entries = ctx.processor->library().entries;
    std::unordered_map<juce::String, int> at;
    for (int i = int(entries.size()); --i >= 0;)
        at[plugin::PresetLibrary::keyOf(entries[size_t(i)])] = i; // the first of a key wins
    std::vector<int> out;
    for (const auto& key : keys)
        if (const auto found = at.find(key); key.isNotEmpty() && found != at.end())
            out.push_back(found->second);
    return out;
}

std::vector<int> PresetBrowser::currentStepRows() const
{
    // A list set without keys (or changed since) stands as it is, cut to the library.
    if (stepKeys.size() != int(stepRows.size())) {
        std::vector<int> out;
        for (const int i : stepRows)
            if (i >= 0 && i < int(ctx.processor->library().entries.size()))
                out.push_back(i);
        return out;
    }
    // The keys decide here, not the stored indices, so the list still names the same presets after
    // a rescan has moved them.
    return indicesOfKeys(stepKeys);
}

// Export ------------------------------------------------------------------------

void PresetBrowser::exportPreset(int index)
{
    const auto& library = ctx.processor->library();
    if (index < 0 || index >= int(library.entries.size()))
        return;
    const auto& entry = library.entries[size_t(index)];
    // Read now and captured by value, because by the time the chooser answers the index may stand
    // for another preset.
    const bool user = library.isUserRow(index);
    const juce::File source = entry.file;
    // A user preset is offered under its present file name. A factory one gets a name made from
    // its title, and the chooser's answer is then met with a refusal.
    const juce::String fileName =
        user ? source.getFileName() : plugin::PresetLibrary::legalName(entry.name, 40) + ".vantile";
    choose({"Export preset", startIn(desktop(), fileName), "*.vantile", kSaveFlags},
           [this, user, source](const juce::Array<juce::File>& files) {
               const juce::File chosen = files.getFirst();
               // Replaces whatever extension was typed, so "Bass.txt" is written as
               // "Bass.vantile".
               const juce::File target = chosen.withFileExtension(".vantile");
               juce::String error;
               if (!user)
                   error = "Factory presets cannot be exported";
               // Through a ".tmp" sibling: a failed copy leaves the replaced file whole.
               else if (!target.getParentDirectory().createDirectory().wasOk()
                        || !plugin::copyFileReplacing(source, target))
                   error = "Could not write " + target.getFullPathName();
               notify(error.isNotEmpty() ? error : "Exported " + chosen.getFileName());
           });
}

void PresetBrowser::exportSelected()
{
    // Saves the waiting edit before the selection is read. choose() flushes once more when the
    // chooser answers, which catches edits made while it was open.
    flushPendingEdit();
    auto indices = selectedLibraryIndices();
    // With nothing selected the focused preset is exported alone.
    if (indices.empty() && focusIndex >= 0)
        indices = {focusIndex};
    // Kept by key: the library may be rescanned before the chooser answers.
    const auto& entries = ctx.processor->library().entries;
    juce::StringArray keys;
    for (const int i : indices)
        if (i >= 0 && i < int(entries.size()))
            keys.add(plugin::PresetLibrary::keyOf(entries[size_t(i)]));
    const auto start =
        plugin::PresetLibrary::userFolder(ctx.processor->library().fx).getChildFile("Vantile Pack.vantilepack");
    // The keys become indices again only at the moment of writing, so presets deleted in the
    // meantime drop out. The pack takes its name from the chosen file, and `count` receives the
    // number that the note reports.
    choose({"Export presets", start, "*.vantilepack", kSaveFlags}, [this, keys](const juce::Array<juce::File>& files) {
        const juce::File chosen = files.getFirst();
        int count = 0;
        const auto result =
            ctx.processor->library().exportPresets(indicesOfKeys(keys), chosen.getFileNameWithoutExtension(),
                                                   chosen.withFileExtension(".vantilepack"), &count);
        notify(result.failed() ? result.getErrorMessage()
                               : "Exported " + juce::String(count) + " presets to " + chosen.getFileName());
    });
}

void PresetBrowser::exportPack(const juce::String& pack)
{
    choose({"Export pack", startIn(desktop(), pack + ".vantilepack"), "*.vantilepack", kSaveFlags},
           [this, pack](const juce::Array<juce::File>& files) {
               const auto& library = ctx.processor->library();
               std::vector<int> indices;
               // Gathered after the chooser has answered, so the indices are current and no keys
               // are needed. Starting at factoryCount leaves out a factory pack of the same name.
               for (int i = library.factoryCount; i < int(library.entries.size()); ++i)
                   if (library.entries[size_t(i)].pack == pack)
                       indices.push_back(i);
               int count = 0;
               const auto result =
                   library.exportPresets(indices, pack, files.getFirst().withFileExtension(".vantilepack"), &count);
               notify(result.failed() ? result.getErrorMessage()
                                      : "Exported " + pack + " (" + juce::String(count) + " presets)");
           });
}

// Import ------------------------------------------------------------------------

void PresetBrowser::chooseImport()
{
    // Folders may be picked as well as files, and several at once.
    const int flags =
        Flags::openMode | Flags::canSelectFiles | Flags::canSelectDirectories | Flags::canSelectMultipleItems;
    choose({"Import presets", downloads(), "*.vantile;*.vantilepack;*.zip", flags},
           [this](const juce::Array<juce::File>& files) {
               juce::StringArray paths;
               for (const auto& f : files)
                   paths.add(f.getFullPathName());
               importFiles(paths);
           });
}

void PresetBrowser::importFiles(const juce::StringArray& paths)
{
    // Must come before the first import, which can change the library under the inspector's
    // waiting edit.
    flushPendingEdit();
    auto& library = ctx.processor->library();
    plugin::PresetLibrary::ImportResult total;
    juce::String firstKey;
    // The counts add up over all paths, while the pack and the key come from the first import that
    // gives a usable row. With a damaged file first and one from pack "Keys" second, "Keys" is the
    // pack that gets shown. The preset is remembered by key because later imports can move its
    // row.
    for (const auto& path : paths) {
        const auto r = library.importFile(juce::File(path));
        total.imported += r.imported;
        total.otherBuild += r.otherBuild;
        total.damaged += r.damaged;
        if (firstKey.isNotEmpty() || r.row < 0)
            continue;
        total.pack = r.pack;
        if (r.row < int(library.entries.size()))
            firstKey = plugin::PresetLibrary::keyOf(library.entries[size_t(r.row)]);
    }

    // Turns the rail to where the import landed: pack "Keys" gives "upack:Keys", while loose
    // presets in "User" and an import that gave no row both give "user".
    railKey = total.pack.isNotEmpty() && total.pack != "User" ? "upack:" + total.pack : juce::String("user");
    rail->userOpen = true;
    // Has to run before rowOf() below, which needs the rows listed for the new rail choice.
    refresh(false);
    notify(plugin::PresetLibrary::importNotice(total));

    if (firstKey.isEmpty())
        return;
    // Goes from key to library index to visible row. Either step can fail, and then the notice
    // stands but nothing is selected.
    const auto found = indicesOfKeys({firstKey});
    const int row = found.empty() ? -1 : rowOf(found.front());
    if (row < 0)
        return;
    selectRow(row);
    // Only a single ".vantile" file is loaded at once; a pack or several files leave the current
    // sound playing and just select the first preset.
    if (paths.size() == 1 && total.imported == 1 && juce::File(paths[0]).hasFileExtension(".vantile"))
        loadRow(row);
}

} // namespace vtl::ui::presetui
