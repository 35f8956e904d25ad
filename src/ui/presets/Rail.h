#pragma once

#include "ui/kit/Button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vtl::ui::presetui {

class PresetBrowser;

// A rail key split at its first ":" and at a "/type:" or "/folder:" suffix
// (the folder part wins when both occur). "pack:Bass/type:Keys" gives
// {"pack", "Bass", "type", "Keys"}; a key without a colon is all kind.
struct KeyParts {
    juce::String kind;
    juce::String name;
    juce::String subKind;
    juce::String subName;
};
KeyParts parseKey(const juce::String& key);

// One visible row of the rail.
struct RailRow {
    juce::String key;
    juce::String label;
    int indent = 0;
    int count = 0;
    bool heading = false;
    bool expandable = false;
    bool expanded = false;
    bool droppable = false; // dropped presets move into `pack` / `folder`
    juce::String pack;
    juce::String folder;
};

// The left column of the Presets overlay: packs, user folders, authors and
// their types with counts; a click narrows the browser to the row's key.
class Rail : public juce::Component {
public:
    static constexpr int kRowHeight = 32;

    explicit Rail(PresetBrowser& browser);

    // Recomputes the rows from the library, sizes and repaints the body.
    void rebuild();
    // Appends one row per type of the entries under `key`, in natural order.
    void addTypes(const juce::String& key, int indent);
    // Opens or closes an expandable row, then rebuilds.
    void toggleRow(int row);
    // Opens what must be open for the row of `key` to be listed; no rebuild.
    void reveal(const juce::String& key);
    // Scrolls the row of the browser's key to the middle when not fully shown.
    void scrollToPick();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The rows, drawn and hit-tested by the body; 32 pixels each.
    class Body : public juce::Component, public juce::DragAndDropTarget {
    public:
        explicit Body(Rail& rail) : rail_(rail) {}
        void paint(juce::Graphics& g) override;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        bool isInterestedInDragSource(const SourceDetails& details) override;
        void itemDragMove(const SourceDetails& details) override;
        void itemDragExit(const SourceDetails& details) override;
        void itemDropped(const SourceDetails& details) override;

    private:
        // The droppable row at a body y, or -1.
        int dropRowAt(int y) const;
        Rail& rail_;
    };

    std::vector<RailRow> railRows;
    juce::String openKey; // the one pack or author whose types or folders are listed
    bool userOpen = false;
    bool artistsOpen = false;
    bool authorsOpen = false;
    int hoverRow = -1;
    int dropRow = -1;
    // Presets dropped on a droppable row: into (pack, folder).
    std::function<void(const juce::String& pack, const juce::String& folder)> onDrop;

    Body body{*this};
    juce::Viewport viewport;
    kit::Button newPackButton;
    kit::Button importButton;
    kit::Button exportButton;

private:
    // Appends a row counted over the library.
    void addRow(RailRow row);
    PresetBrowser& browser_;
};

} // namespace vtl::ui::presetui
