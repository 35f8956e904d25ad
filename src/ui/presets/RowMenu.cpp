// The row menu of the preset table and the move menu of the inspector:
// loading, hearting, renaming, moving, deleting and restoring earlier
// versions of the user's presets.
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/presets/PresetBrowser.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

using plugin::PresetLibrary;

// "2024-05-01  14:22" for the backup "2024-05-01 142233.vantile" (a " 2"
// after it changes nothing); shorter names stand as they are.
juce::String backupLabel(const juce::File& backup)
{
    const juce::String name = backup.getFileNameWithoutExtension();
    // Fifteen characters are what the cuts below need: the date at 0 to 9, a separator at 10,
    // hours at 11 and 12, minutes at 13 and 14. Seconds are dropped, so two backups from the same
    // minute get the same label.
    if (name.length() < 15)
        return name;
    return name.substring(0, 10) + "  " + name.substring(11, 13) + ":" + name.substring(13, 15);
}

} // namespace

// Adds one target per user pack, as a submenu where the pack has folders. The row, selection and
// inspector menus share it. Its items call moveSelectedTo(), which reads the selection when the
// item is clicked, not when the menu was built.
void addMoveItems(PresetBrowser& browser, juce::PopupMenu& menu)
{
    auto& library = browser.context().processor->library();
    juce::Component::SafePointer<PresetBrowser> self(&browser);
    // Gives each item a callback with its own copies of both names, because the loop variables are
    // gone by the time of a click.
    const auto moveTo = [self](const juce::String& pack, const juce::String& folder) {
        return [self, pack, folder] {
            if (self != nullptr)
                self->moveSelectedTo(pack, folder);
        };
    };
    for (const auto& pack : library.userPacks()) {
        const auto folders = library.foldersOf(pack);
        if (folders.isEmpty()) {
            menu.addItem(pack, moveTo(pack, {}));
            continue;
        }
        juce::PopupMenu sub;
        sub.addItem(pack, moveTo(pack, {}));
        sub.addSeparator();
        for (const auto& folder : folders)
            sub.addItem(folder, moveTo(pack, folder));
        menu.addSubMenu(pack, sub);
    }
    menu.addSeparator();
    menu.addItem("New pack...", [self] {
        if (self == nullptr)
            return;
        // The move has to wait for the sheet: newPackPrompt() calls back only after the folder has
        // been made.
        self->newPackPrompt([self](const juce::String& pack) {
            if (self != nullptr)
                self->moveSelectedTo(pack, {});
        });
    });
}

// Leads from a stored key back to the present index, or -1 when the preset is gone. If several
// indices are found, the first one counts.
int PresetBrowser::indexOfKey(const juce::String& key) const
{
    const auto found = indicesOfKeys({key});
    return found.empty() ? -1 : found.front();
}

// Values from 0 up are table rows; some negative ones are commands: -2 and -3 open the move menu
// at the inspector, -4 starts a rename, and -1 does nothing.
void PresetBrowser::showRowMenu(int row)
{
    if (row >= 0) {
        const int index = indexAt(row);
        if (index < 0)
            return;
        const auto selected = selectedLibraryIndices();
        // The selection menu needs at least two presets, the clicked one among them: with entries
        // 4 and 7 selected, a click on 9 gets the menu for 9 alone.
        const bool inSelection =
            selected.size() >= 2 && std::find(selected.begin(), selected.end(), index) != selected.end();
        showMenu(ctx, inSelection ? selectionMenu(selected) : presetMenu(row, index), *table);
        return;
    }
    if (row == -2 || row == -3) {
        juce::PopupMenu menu;
        addMoveItems(*this, menu);
        showMenu(ctx, menu, *inspector);
        return;
    }
    if (row == -4)
        renamePrompt();
}

// Only user presets are counted and kept: five selected with two from the factory read "Export
// (3)", and at 0 the export, move and delete items are disabled. Delete works on the keys gathered
// here, while export and move read the selection again when clicked.
juce::PopupMenu PresetBrowser::selectionMenu(const std::vector<int>& indices)
{
    const auto& library = ctx.processor->library();
    juce::StringArray keys;
    for (const int i : indices)
        if (library.isUserRow(i))
            keys.add(PresetLibrary::keyOf(library.entries[size_t(i)]));
    const int n = keys.size();
    juce::Component::SafePointer<PresetBrowser> self(this);
    juce::PopupMenu menu;
    menu.addItem("Export (" + juce::String(n) + ")", n > 0, false, [self] {
        if (self != nullptr)
            self->exportSelected();
    });
    juce::PopupMenu move;
    addMoveItems(*this, move);
    menu.addSubMenu("Move to", move, n > 0);
    menu.addItem("Delete (" + juce::String(n) + ")...", n > 0, false, [self, keys] {
        if (self != nullptr)
            self->deleteManyPrompt(keys);
    });
    menu.addSeparator();
    menu.addItem("Clear selection", [self] {
        if (self != nullptr)
            self->table->deselectAllRows();
    });
    return menu;
}

juce::PopupMenu PresetBrowser::presetMenu(int row, int index)
{
    auto& library = ctx.processor->library();
    juce::Component::SafePointer<PresetBrowser> self(this);
    juce::PopupMenu menu;
    menu.addItem("Load", [self, row] {
        // The table may have changed while the menu was open, so the row is checked again before
        // loading.
        if (self == nullptr || self->indexAt(row) < 0)
            return;
        self->loadRow(row);
        self->closeOverlay();
    });
    menu.addItem(library.isFavourite(index) ? "Remove favourite" : "Favourite", [self, row] {
        if (self != nullptr)
            self->toggleFavouriteRow(row);
    });
    // The items below act on the user's own files, so the menu of a factory preset ends here.
    if (!library.isUserRow(index))
        return menu;

    // Later actions find the preset by its key: a rescan may renumber it.
    const juce::String key = PresetLibrary::keyOf(library.entries[size_t(index)]);
    // Wraps an action so that the index is looked up at the click; nothing happens if the preset
    // or the browser is gone by then.
    const auto withIndex = [self, key](std::function<void(PresetBrowser&, int)> act) {
        return [self, key, act] {
            if (self == nullptr)
                return;
            if (const int i = self->indexOfKey(key); i >= 0)
                act(*self, i);
        };
    };
    menu.addSeparator();
    menu.addItem("Rename...", withIndex([](PresetBrowser& b, int i) {
                     // renamePrompt() works on focusIndex, so focus and inspector are set to this
                     // preset before -4 starts the rename.
                     b.focusIndex = i;
                     b.retargetInspector(i, b.table->getNumSelectedRows());
                     b.showRowMenu(-4);
                 }));
    const auto backups = library.backupsOf(index);
    juce::PopupMenu restore;
    for (const auto& backup : backups)
        restore.addItem("Saved " + backupLabel(backup), [self, key, backup] {
            if (self != nullptr)
                self->restoreBackup(key, backup);
        });
    menu.addSubMenu("Restore previous version (" + juce::String(int(backups.size())) + ")", restore, !backups.empty());
    juce::PopupMenu move;
    addMoveItems(*this, move);
    menu.addSubMenu("Move to", move);
    menu.addItem("Export...", withIndex([](PresetBrowser& b, int i) { b.exportPreset(i); }));
    menu.addSeparator();
    menu.addItem("Delete...", withIndex([](PresetBrowser& b, int i) { b.deletePrompt(i); }));
    return menu;
}

// Moves the selected user presets, or the focused one when nothing is selected, and skips factory
// ones. Each file is handled on its own: one that cannot be moved is left out of the count and the
// others go on.
void PresetBrowser::moveSelectedTo(const juce::String& pack, const juce::String& folder)
{
    flushPendingEdit();
    auto& library = ctx.processor->library();
    auto indices = selectedLibraryIndices();
    if (indices.empty() && focusIndex >= 0)
        indices = {focusIndex};
    // Keys rather than indices, since a move below may renumber the entries that are still to
    // come.
    juce::StringArray keys;
    for (const int i : indices)
        if (library.isUserRow(i))
            keys.add(PresetLibrary::keyOf(library.entries[size_t(i)]));
    if (keys.isEmpty()) {
        notify("Factory presets stay in their pack: use Save as to make your own copy");
        return;
    }

    int moved = 0;
    for (const auto& key : keys) {
        const int i = indexOfKey(key);
        if (!library.isUserRow(i))
            continue;
        const juce::File from = library.entries[size_t(i)].file;
        const juce::String stem = from.getFileNameWithoutExtension();
        juce::File target = library.fileFor(pack, folder, stem);
        // A preset already in place counts as moved. This is tested before besideFree(), which
        // looks for a free name and would find the preset's own file in the way.
        if (target == from) {
            ++moved;
            continue;
        }
        // A free name only: moving onto a file would replace it.
        target = PresetLibrary::besideFree(target, true);
        // The tests run from left to right and stop at the first failure, so the target folder
        // exists before the file is moved into it.
        if (target.exists() || !target.getParentDirectory().createDirectory().wasOk() || !from.moveFileTo(target))
            continue;
        // When the wanted name was taken, the stored name follows the new file name, or two
        // presets in one folder could show the same name.
        if (target.getFileNameWithoutExtension() != stem)
            PresetLibrary::setMetaName(target, target.getFileNameWithoutExtension());
        library.followMoves({{key, from, target}});
        ++moved;
    }
    refresh(false);
    notify("Moved " + juce::String(moved) + (moved == 1 ? " preset to " : " presets to ")
           + (pack.isEmpty() ? juce::String("User") : pack) + (folder.isNotEmpty() ? " / " + folder : juce::String()));
}

void PresetBrowser::renamePrompt()
{
    const auto& library = ctx.processor->library();
    if (!library.isUserRow(focusIndex))
        return;
    const auto& entry = library.entries[size_t(focusIndex)];
    // Copies, as submit runs later, when the entry may have another index or be gone.
    const juce::String key = PresetLibrary::keyOf(entry), oldName = entry.name;
    auto submit = [this, key, oldName](const juce::String& text) -> juce::String {
        flushPendingEdit();
        auto& lib = ctx.processor->library();
        const int i = indexOfKey(key);
        if (i < 0)
            return "Could not rename " + oldName;
        if (!lib.isUserRow(i))
            return "Factory presets cannot be renamed";
        // Two forms of the name are kept apart: the legal one goes into the file name, while the
        // trimmed text, cut to 40 characters, is stored as the preset's name.
        const juce::String name = text.trim().substring(0, 40);
        // A name of illegal characters only would be the folder's hidden ".vantile".
        const juce::String legal = PresetLibrary::legalName(name, 40);
        if (name.isEmpty() || legal.isEmpty())
            return "A preset needs a name";
        const juce::File from = lib.entries[size_t(i)].file;
        const juce::File to = plugin::childOf(from.getParentDirectory(), legal + ".vantile");
        // Equality of files ignores case only where the file system does.
        if (to != from && to.exists())
            return "There is already a preset called " + name + " here";
        // If both are the same file there is nothing to move, and only the stored name is
        // rewritten.
        if (to != from && !from.moveFileTo(to))
            return "Could not rename " + lib.entries[size_t(i)].name;
        PresetLibrary::setMetaName(to, name);
        // Worked out before followMoves(), which may change the indices, while i still belongs to
        // this preset.
        const bool current = i == ctx.processor->currentProgram.load();
        lib.followMoves({{key, from, to}});
        if (current)
            ctx.model->setName(name);
        refresh(false);
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "Rename preset", "Name", oldName, 40, "Rename", submit));
}

void PresetBrowser::deletePrompt(int index)
{
    const auto& library = ctx.processor->library();
    if (!library.isUserRow(index))
        return;
    const juce::String key = PresetLibrary::keyOf(library.entries[size_t(index)]);
    const juce::String name = library.entries[size_t(index)].name;
    auto submit = [this, key, name](const juce::String&) -> juce::String {
        flushPendingEdit();
        // The index passed to deletePrompt() may be out of date once the sheet is confirmed, so
        // the preset is found again by its key.
        const int i = indexOfKey(key);
        if (i < 0)
            return "Could not delete " + name;
        if (const auto result = ctx.processor->library().deleteUser(i); result.failed())
            return result.getErrorMessage();
        refresh(false);
        notify("Deleted " + name + " (Recently deleted brings it back)");
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "Delete " + name + "?", "It goes to Recently deleted in the + menu.",
                                            juce::String(), 0, "Delete", submit));
}

void PresetBrowser::deleteManyPrompt(const juce::StringArray& keys)
{
    auto submit = [this, keys](const juce::String&) -> juce::String {
        flushPendingEdit();
        auto& library = ctx.processor->library();
        int deleted = 0;
        for (const auto& key : keys)
            if (const int i = indexOfKey(key); library.isUserRow(i) && library.deleteUser(i).wasOk())
                ++deleted;
        refresh(false);
        notify("Deleted " + juce::String(deleted) + " presets (Recently deleted brings them back)");
        return {};
    };
    showSheet(std::make_unique<PromptSheet>(ctx, "Delete " + juce::String(keys.size()) + " presets?",
                                            "They go to Recently deleted in the + menu.", juce::String(), 0, "Delete",
                                            submit));
}

// Puts a backup in place of the preset's file, backing up the present version first so that the
// restore can itself be undone. The entry's present name is then written back, as the backup may
// hold an older one. A failure is kept in result and shown instead of the success text.
void PresetBrowser::restoreBackup(const juce::String& key, const juce::File& backup)
{
    flushPendingEdit();
    auto& library = ctx.processor->library();
    const int i = indexOfKey(key);
    juce::String result;
    if (!library.isUserRow(i) || backup.getFullPathName().isEmpty() || !plugin::isRegularFile(backup)) {
        result = "Nothing to restore";
    } else {
        // Through a copy, so that the backup stays whatever happens.
        const juce::File copy = plugin::childOf(backup.getParentDirectory(), "restoring.tmp");
        // replaceFileIn() below uses up the file it is called on, which must therefore be this
        // copy.
        if (!plugin::copyFileReplacing(backup, copy)) {
            result = "Could not read the backup";
        } else {
            const auto entry = library.entries[size_t(i)];
            library.backUp(entry);
            // An atomic replace: the preset file is whole before and after.
            if (copy.replaceFileIn(entry.file))
                PresetLibrary::setMetaName(entry.file, entry.name);
            else
                result = "Could not restore " + entry.name;
            library.rescan();
        }
    }
    refresh(true);
    notify(result.isNotEmpty() ? result
                               : juce::String("Restored an earlier version (the one it replaced is kept too)"));
}

} // namespace vtl::ui::presetui
