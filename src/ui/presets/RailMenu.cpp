// The rail's popup menu, the sheets that make, rename and remove user packs,
// and the export of one user pack.
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/presets/PresetBrowser.h"

namespace vtl::ui::presetui {
namespace {

using plugin::PresetLibrary;

// A pack's name made legal for its folder; empty when nothing usable is
// left ("." and ".." are no folder of their own).
juce::String packNameOf(const juce::String& text)
{
    const auto name = PresetLibrary::legalName(text, 30);
    return plugin::isPlainName(name) ? name : juce::String();
}

// The folder of an existing user pack: a direct child of the user folder,
// never the user folder itself; else none.
juce::File existingPack(const PresetLibrary& library, const juce::String& pack)
{
    // "None" is a default File, which the callers recognise by comparing with juce::File().
    const auto folder = library.packFolder(pack);
    const auto user = PresetLibrary::userFolder(library.fx);
    if (!folder.isDirectory() || folder == user || folder.getParentDirectory() != user)
        return {};
    return folder;
}

} // namespace

// A key for a whole user pack gets rename, export and remove; every other key, a folder of such a
// pack included, gets actions on the presets it covers. The actions run later, so they hold a
// SafePointer and copies of the key or pack name.
void PresetBrowser::showRailMenu(const juce::String& key)
{
    const auto& library = ctx.processor->library();
    const KeyParts parts = parseKey(key);
    juce::PopupMenu menu;
    juce::Component::SafePointer<PresetBrowser> self(this);

    if (parts.kind == "upack" && parts.subKind.isEmpty()) {
        const juce::String pack = parts.name;
        menu.addItem("Rename...", [self, pack] {
            if (self != nullptr)
                self->renamePackPrompt(pack);
        });
        menu.addItem("Export...", [self, key] {
            if (self == nullptr)
                return;
            self->railKey = key;
            self->exportRailPick();
        });
        menu.addItem("Remove pack", [self, pack] {
            if (self != nullptr)
                self->removePackPrompt(pack);
        });
    } else {
        bool any = false, anyUser = false;
        for (int i = 0; i < int(library.entries.size()); ++i)
            if (matchesRail(key, i)) {
                any = true;
                // User entries start at factoryCount; "Export..." is enabled only if the key
                // covers at least one of them.
                anyUser = anyUser || i >= library.factoryCount;
            }
        // Shows the key's rows and selects all of them; true when there are some.
        const auto selectAll = [self, key] {
            self->flushPendingEdit();
            self->railKey = key;
            self->rail->reveal(key);
            self->refresh(true);
            self->rail->scrollToPick();
            if (self->rows.empty())
                return false;
            // The range is inclusive: 12 rows run from 0 to 11. With no rows it would end at -1,
            // which the test above prevents.
            self->table->selectRangeOfRows(0, int(self->rows.size()) - 1);
            return true;
        };
        menu.addItem("Select all", any, false, [self, selectAll] {
            if (self != nullptr && selectAll())
                self->selectedRowsChanged(0);
        });
        menu.addItem("Export...", anyUser, false, [self, selectAll] {
            if (self == nullptr)
                return;
            selectAll();
            self->exportSelected();
        });
    }
    showMenu(ctx, menu, *rail);
}

// The sheet's callback returns an empty string when the rename is done, else the reason it was
// refused. The checks come before the move on disk, so a refused name leaves the folder as it was.
void PresetBrowser::renamePackPrompt(const juce::String& pack)
{
    auto submit = [this, pack](const juce::String& text) -> juce::String {
        flushPendingEdit();
        if (pack == "User")
            return "User keeps its name";
        const auto name = packNameOf(text);
        if (name.isEmpty())
            return "A pack needs a name";
        auto& library = ctx.processor->library();
        const auto from = existingPack(library, pack);
        if (from == juce::File())
            return "No pack called " + pack;
        const auto to = library.packFolder(name);
        if (to.exists())
            return "There is already a pack called " + name;
        // Where each of the pack's presets goes, so that its backups and
        // the current preset follow it.
        std::vector<plugin::PresetLibrary::Move> moves;
        for (int i = library.factoryCount; i < int(library.entries.size()); ++i) {
            const auto& e = library.entries[size_t(i)];
            // isAChildOf() accepts nested files too, and the relative path keeps their place: when
            // Bass becomes Low, "Bass/Deep/Sub.vantile" goes to "Low/Deep/Sub.vantile". The list
            // is made before the folder moves, while the entries still hold the old paths.
            if (e.file.isAChildOf(from))
                moves.push_back(
                    {plugin::PresetLibrary::keyOf(e), e.file, to.getChildFile(e.file.getRelativePathFrom(from))});
        }
        if (!from.moveFileTo(to))
            return "Could not rename " + pack;
        // The slash closes the pack's name, so that "user:Bass/" is not also the start of a key in
        // the pack "Bass 2".
        library.retargetFavourite("user:" + pack + "/", "user:" + name + "/");
        library.followMoves(moves);
        // The folder's name, which the pack's presets now carry.
        railKey = "upack:" + name;
        refresh(false);
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "Rename pack", "Pack name", pack, 30, "Rename", submit));
}

void PresetBrowser::removePackPrompt(const juce::String& pack)
{
    auto submit = [this, pack](const juce::String&) -> juce::String {
        flushPendingEdit();
        if (pack == "User")
            return "User cannot be removed";
        auto& library = ctx.processor->library();
        const auto folder = existingPack(library, pack);
        if (folder == juce::File())
            return "No pack called " + pack;
        if (const auto result = library.toTrash(folder, pack, "pack"); result.failed())
            return result.getErrorMessage();
        library.rescan();
        // The removed pack's key would match nothing, so the pick goes back to all packs.
        railKey = "all";
        refresh(false);
        notify("Removed the pack " + pack);
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "Remove " + pack + "?",
                                            "The pack and its presets go to Recently deleted.", juce::String(), 0,
                                            "Remove", submit));
}

// The callback `then` runs last, after the folder is made and the library rescanned, so it can use
// the new pack at once. A refused name never reaches it.
void PresetBrowser::newPackPrompt(const std::function<void(const juce::String&)>& then)
{
    auto submit = [this, then](const juce::String& text) -> juce::String {
        flushPendingEdit();
        const auto name = packNameOf(text);
        if (name.isEmpty())
            return "A pack needs a name";
        if (name == "User")
            return "User is already a pack";
        auto& library = ctx.processor->library();
        const auto folder = library.packFolder(name);
        // createDirectory() also succeeds on a folder that is already there, so an existing pack
        // has to be refused first.
        if (folder.exists())
            return "There is already a pack called " + name;
        if (!folder.createDirectory().wasOk())
            return "Could not make " + folder.getFullPathName();
        library.rescan();
        // Opens the user group before the refresh, so that the new, still empty pack can be seen
        // in the rail.
        rail->userOpen = true;
        refresh(true);
        notify("Made the pack " + text.trim());
        if (then)
            then(text.trim());
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "New pack", "Pack name", juce::String(), 30, "Make pack", submit));
}

// A folder key such as "upack:Bass/folder:Deep" exports the whole pack Bass, since only the pack's
// name is used. Picks that name no user pack, "all" or an author for example, open a menu that
// asks for one.
void PresetBrowser::exportRailPick()
{
    const KeyParts parts = parseKey(railKey);
    const juce::String pack = parts.kind == "upack" ? parts.name
        : railKey == "user"                         ? juce::String("User")
                                                    : juce::String();
    if (pack.isNotEmpty()) {
        exportPack(pack);
        return;
    }
    juce::PopupMenu menu;
    menu.addSectionHeader("Export which pack?");
    juce::Component::SafePointer<PresetBrowser> self(this);
    for (const auto& name : ctx.processor->library().userPacks())
        menu.addItem(name, [self, name] {
            if (self == nullptr)
                return;
            // Either form gives a pack name on the second call, which therefore exports instead of
            // opening the menu again.
            self->railKey = name == "User" ? juce::String("user") : "upack:" + name;
            self->exportRailPick();
        });
    showMenu(ctx, menu, rail->exportButton);
}

} // namespace vtl::ui::presetui
