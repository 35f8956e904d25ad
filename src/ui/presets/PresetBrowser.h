#pragma once

#include "plugin/PatchModel.h"
#include "ui/UiContext.h"
#include "ui/kit/Button.h"
#include "ui/kit/OverlayFrame.h"
#include "ui/kit/TextFields.h"
#include "ui/presets/Inspector.h"
#include "ui/presets/PresetTable.h"
#include "ui/presets/Rail.h"
#include "ui/presets/Sheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace vtl::ui::presetui {

class PresetBrowser;

// Repaints the table whenever a preset is loaded, wherever the load began,
// so that the current-preset dot follows it.
class ModelWatch : public plugin::PatchModel::Listener {
public:
    explicit ModelWatch(PresetBrowser& browser) : browser_(browser) {}
    void presetChanged() override;

private:
    PresetBrowser& browser_;
};

// The Presets overlay's content: the search field, the random and favourites
// buttons and the preset table, the browsing state they share, and the host
// of one modal sheet. Message thread only.
class PresetBrowser : public kit::OverlayFrame,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget,
                      public juce::TableListBoxModel,
                      public juce::ComponentListener {
public:
    explicit PresetBrowser(UiContext& context);
    ~PresetBrowser() override;

    // Rebuilds `rows` from the library, the search text and the favourites
    // filter, sorted by the header's sort column. With `keepSelection` the
    // presets that stay listed stay selected (by library index) even when
    // their rows move; the focused preset survives only while listed.
    void refresh(bool keepSelection);
    // Runs a change that rescans the library (which may renumber its
    // entries), then refreshes, keeping the selection and the focus by
    // preset key. Saves the inspector's pending edit first.
    void refreshAround(const std::function<void()>& change);
    // Writes the inspector's pending edit (its notes) into the preset it
    // belongs to. Every action that changes the library calls this first,
    // while the library indices still name the presets they did.
    void flushPendingEdit();
    // The library index of every selected row, in row order.
    std::vector<int> selectedLibraryIndices() const;
    // Selects one row alone and, when it is not fully visible, scrolls it to
    // the middle of the table.
    void selectRow(int row);
    // Loads the row's preset as one undo step and remembers it for the next start.
    void loadRow(int row);
    void toggleFavouriteRow(int row);
    // The work done each time the overlay is shown.
    void opened();

    // Replaces the modal sheet (the previous one is destroyed at once); it
    // covers the page area of the editor canvas, or the browser itself
    // without a canvas, and takes the focus. A closed sheet is destroyed
    // from the message queue while it is still the current one.
    void showSheet(std::unique_ptr<Sheet> sheet);
    Sheet* sheet() const { return sheet_.get(); }

    // Whether the library entry at `index` falls under the rail key.
    bool matchesRail(const juce::String& key, int index) const;
    // Moves the selected user presets (else the focused one) into a user pack
    // ("" or "User": the user folder itself) and folder, each under a free
    // file name; a name that had to change is written into the preset.
    void moveSelectedTo(const juce::String& pack, const juce::String& folder);
    // The row menu of a table row (row >= 0); -2 and -3 the move menu of the
    // inspector's pack link and Move button, -4 the rename sheet of the
    // focused preset. Other values do nothing.
    void showRowMenu(int row);
    // Saves the inspector's pending edit, then shows (index, count) in it.
    void retargetInspector(int index, int count);

    // Pack management from the rail: the popup menu of a rail row, the
    // new-pack sheet (`then` receives the typed name once the pack exists)
    // and the export of the user pack the rail key names, else a menu asking
    // which.
    void showRailMenu(const juce::String& key);
    void newPackPrompt(const std::function<void(const juce::String&)>& then);
    void renamePackPrompt(const juce::String& pack);
    void removePackPrompt(const juce::String& pack);
    void exportRailPick();

    // Exchange with the file system. Results arrive later from the chooser
    // and are reported in the status strip.
    void exportPreset(int index); // one user preset as a ".vantile" file
    void exportSelected();        // the selected user presets as one pack file
    void chooseImport();
    void importFiles(const juce::StringArray& paths);

    // What a file chooser shows; `flags` are juce::FileBrowserComponent's.
    struct ChooserRequest {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
    };
    // Receives the chosen files; none when the chooser was cancelled.
    using ChooserDone = std::function<void(const juce::Array<juce::File>&)>;
    // Shows every chooser of the browser; by default an asynchronous
    // juce::FileChooser kept in `chooser`, replacing the previous one.
    std::function<void(const ChooserRequest&, ChooserDone)> launchChooser;
    std::unique_ptr<juce::FileChooser> chooser;

    // Sets the list previous and next walk, remembering its presets' keys so
    // that the list survives rescans.
    void setStepRows(std::vector<int> indices);
    // `stepRows` as the library now numbers its presets: those gone dropped.
    std::vector<int> currentStepRows() const;
    // The library indices of the keys still present, in order.
    std::vector<int> indicesOfKeys(const juce::StringArray& keys) const;

    UiContext& context() { return ctx; }
    // The library index the table marks as loaded, or -1: the processor's
    // current preset while its name is the patch's name.
    int currentPreset() const;
    bool dropHovered() const { return dropHover; }
    // The count line and the message of an empty list.
    juce::String countText() const;
    juce::String emptyText() const;
    const juce::Rectangle<int>& listBounds() const { return listArea; }

    // Components.
    void resized() override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;
    void componentVisibilityChanged(juce::Component& c) override;
    void visibilityChanged() override;

    // File drops.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // The table's model.
    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& e) override;
    void cellDoubleClicked(int row, int column, const juce::MouseEvent& e) override;
    void backgroundClicked(const juce::MouseEvent& e) override;
    void sortOrderChanged(int column, bool forwards) override;
    juce::String getCellTooltip(int row, int column) override;
    void selectedRowsChanged(int lastRow) override;
    void returnKeyPressed(int lastRow) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;

    std::vector<int> stepRows;      // the list previous and next walk, taken at each load from here
    juce::StringArray stepKeys;     // the preset keys of `stepRows`, in its order
    juce::StringArray houseAuthors; // the maker's own author names; rebuilt by refresh
    kit::SearchBox searchBox{"Search presets"};
    kit::Button randomButton;
    kit::Button favouritesButton;
    std::unique_ptr<Table> table;
    std::unique_ptr<Rail> rail;
    std::unique_ptr<Inspector> inspector;

    std::vector<int> rows; // library indices as the table shows them, never one twice
    juce::String query;    // the search text as the field last reported it
    juce::String railKey = "all";
    bool favouritesOnly = false;
    int focusIndex = -1; // library index of the focused preset, -1 for none
    // The random button's seed source; a per-thread framework generator
    // seeded randomly on first use.
    std::function<int()> nextSeed = &threadRandom;

private:
    // The list for the current filters; `kept` library indices become the
    // selection and `focus` the focus where they are listed.
    void rebuild(const std::vector<int>& kept, int focus);
    // The library index at a row, or -1 outside the list.
    int indexAt(int row) const;
    int rowOf(int index) const;
    // Draws one row at random, never the current preset's row while others are listed.
    void loadRandom();
    void searchReturned();
    void rememberLastPreset(int index);
    void closeOverlay();
    static int threadRandom();
    // Shows a chooser through `launchChooser`; `done` runs only while the
    // browser lives and when something was chosen.
    void choose(const ChooserRequest& request, ChooserDone done);
    // A notice in the editor's status strip for 3 seconds.
    void notify(const juce::String& text);
    void exportPack(const juce::String& pack);
    // The row menu's parts: the menus, the rename and delete sheets and the
    // restore of a backup. Each acts on the preset key taken when it opened.
    juce::PopupMenu presetMenu(int row, int index);
    juce::PopupMenu selectionMenu(const std::vector<int>& indices);
    void renamePrompt();
    void deletePrompt(int index);
    void deleteManyPrompt(const juce::StringArray& keys);
    void restoreBackup(const juce::String& key, const juce::File& backup);
    // The library index of a preset key now, or -1.
    int indexOfKey(const juce::String& key) const;

    std::unique_ptr<Sheet> sheet_;
    std::unique_ptr<HeaderLook> headerLook;
    std::unique_ptr<ModelWatch> modelWatch;
    juce::WeakReference<juce::Component> watchedParent;
    juce::Rectangle<int> listArea;
    juce::Rectangle<int> countArea;
    bool dropHover = false;
};

// Appends the "Move to" items: every user pack (with its folders as a
// submenu), then "New pack...", which moves the selection into the new pack.
void addMoveItems(PresetBrowser& browser, juce::PopupMenu& menu);

} // namespace vtl::ui::presetui

namespace vtl::ui {

// The browser of the context's editor, or null.
presetui::PresetBrowser* presetBrowserOf(UiContext& context);

} // namespace vtl::ui
