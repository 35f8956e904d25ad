/*
 * Builds the preset menus and steps to the previous or next preset. presetQuickMenu assembles
 * submenus from makePresetMenu, whose items load through loadFromMenu and leave their type section
 * behind as the step list. presetBrowserStep then walks that list, or the rows on screen while the
 * preset overlay is open, and falls back on presetStepOrder when there is neither. Ticks and steps
 * both start from currentPresetOf, which gives -1 when no entry matches the loaded state.
 */
#include "ui/presets/QuickMenu.h"

#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/VantileEditor.h"
#include "ui/presets/PresetBrowser.h"

#include <algorithm>
#include <functional>

namespace vtl::ui {
namespace {

using Entry = plugin::PresetLibrary::Entry;

// Equal type and name keep their incoming order, which is library order for both callers.
void sortByTypeThenName(const plugin::PresetLibrary& library, std::vector<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        const auto& ea = library.entries[size_t(a)];
        const auto& eb = library.entries[size_t(b)];
        if (const int c = ea.type.compareNatural(eb.type); c != 0)
            return c < 0;
        return ea.name.compareNatural(eb.name) < 0;
    });
}

void loadFromMenu(UiContext context, int index, std::vector<int> section)
{
    // Pending edits are flushed before the load, while the previous preset is still the current
    // one.
    if (auto* browser = presetBrowserOf(context))
        browser->flushPendingEdit();
    // A failed load leaves the step list and the remembered preset unchanged.
    if (!context.processor->loadPreset(index))
        return;
    if (auto* browser = presetBrowserOf(context))
        browser->setStepRows(std::move(section));
    auto& settings = plugin::AppSettings::get();
    settings.lastPreset = context.processor->library().entries[size_t(index)].name;
    settings.save();
}

// Calls pick only while the menu is being built and does not store it, so callers may capture
// locals by reference. The item callbacks run later and hold copies instead.
juce::PopupMenu makePresetMenu(UiContext& context, const std::function<bool(const Entry&)>& pick)
{
    const auto& library = context.processor->library();
    std::vector<int> indices;
    for (size_t i = 0; i < library.entries.size(); ++i)
        if (pick(library.entries[i]))
            indices.push_back(int(i));
    sortByTypeThenName(library, indices);
    juce::PopupMenu menu;
    if (indices.empty()) {
        menu.addItem("Empty", false, false, [] {});
        return menu;
    }
    const int current = currentPresetOf(context);
    // A menu can outlive its editor by a moment; a choice made then does nothing.
    juce::Component::SafePointer<plugin::VantileEditor> editor(context.editor);
    for (size_t k = 0; k < indices.size(); ++k) {
        const auto& e = library.entries[size_t(indices[k])];
        // Relies on the sort by type: a header is added where the type differs from that of the
        // item before.
        if (k == 0 || e.type != library.entries[size_t(indices[k - 1])].type)
            menu.addSectionHeader(e.type.isEmpty() ? juce::String("Other") : e.type);
        // The presets of this menu that share the item's type, in menu order. Each item carries
        // its own copy, so after a choice the steps stay within that type.
        std::vector<int> section;
        for (const int j : indices)
            if (library.entries[size_t(j)].type == e.type)
                section.push_back(j);
        menu.addItem(e.name, true, indices[k] == current, [editor, context, index = indices[k], section] {
            if (editor != nullptr)
                loadFromMenu(context, index, section);
        });
    }
    return menu;
}

} // namespace

// The stored index counts only while it is in range and its entry bears the model's name. Index 12
// in a library of 10 gives -1, and so does an entry whose name differs from the model's.
int currentPresetOf(const UiContext& context)
{
    const int index = context.processor->currentProgram.load();
    const auto& entries = context.processor->library().entries;
    if (index < 0 || index >= int(entries.size()) || entries[size_t(index)].name != context.model->name())
        return -1;
    return index;
}

std::vector<int> presetStepOrder(const plugin::PresetLibrary& library)
{
    std::vector<int> order;
    juce::StringArray done;
    for (size_t i = 0; i < library.entries.size(); ++i) {
        const auto& entry = library.entries[i];
        // The prefix keeps a factory pack and a user pack of the same name apart.
        const auto packKey = juce::String(entry.factory ? "f:" : "u:") + entry.pack;
        if (done.contains(packKey))
            continue;
        done.add(packKey);
        std::vector<int> pack;
        // Can start at i because this is the pack's first entry. Packs thus come in order of first
        // appearance: entries of packs A, B, A give both A presets, then B.
        for (size_t j = i; j < library.entries.size(); ++j)
            if (library.entries[j].pack == entry.pack && library.entries[j].factory == entry.factory)
                pack.push_back(int(j));
        sortByTypeThenName(library, pack);
        order.insert(order.end(), pack.begin(), pack.end());
    }
    return order;
}

juce::PopupMenu presetQuickMenu(UiContext& context)
{
    const auto& library = context.processor->library();
    const int current = currentPresetOf(context);
    const bool hasCurrent = current >= 0;
    const juce::String currentPack = hasCurrent ? library.entries[size_t(current)].pack : juce::String();
    juce::PopupMenu menu;

    // One copy for the whole submenu, so the settings are not fetched again for each entry.
    const auto favourites = plugin::AppSettings::get().favourites;
    menu.addSubMenu("Favourites", makePresetMenu(context, [&](const Entry& e) {
                        return favourites.contains(plugin::PresetLibrary::keyOf(e));
                    }));

    if (int(library.entries.size()) > library.factoryCount) {
        juce::PopupMenu user;
        for (const auto& pack : library.userPacks())
            user.addSubMenu(pack, makePresetMenu(context, [&](const Entry& e) { return !e.factory && e.pack == pack; }),
                            true, nullptr, pack == currentPack);
        menu.addSubMenu("User", user, true, nullptr, hasCurrent && current >= library.factoryCount);
    }
    menu.addSeparator();

    // Collected during the loop and added after it, because addSubMenu takes the menu as it
    // stands. The artist packs therefore follow the other factory packs, and the parent is ticked
    // if one of them is.
    juce::PopupMenu artists;
    bool anyArtist = false, artistTicked = false;
    for (const auto& pack : library.packs()) {
        if (!pack.factory)
            continue;
        auto sub = makePresetMenu(context, [&](const Entry& e) { return e.factory && e.pack == pack.name; });
        const bool ticked = pack.name == currentPack;
        if (pack.artist) {
            artists.addSubMenu(pack.name, sub, true, nullptr, ticked);
            anyArtist = true;
            artistTicked = artistTicked || ticked;
        } else {
            menu.addSubMenu(pack.name, sub, true, nullptr, ticked);
        }
    }
    if (anyArtist)
        menu.addSubMenu("Artist packs", artists, true, nullptr, artistTicked);
    menu.addSeparator();

    juce::Component::SafePointer<plugin::VantileEditor> editor(context.editor);
    menu.addItem("Import...", [editor, context] {
        if (editor == nullptr)
            return;
        // The overlay is opened before the browser is looked up and asked for the import.
        editor->showOverlay(plugin::kOverlayPresets);
        // The captured context is const inside the lambda, so a modifiable copy is made.
        auto c = context;
        if (auto* browser = presetBrowserOf(c))
            browser->chooseImport();
    });
    menu.addItem("Browse all", [editor] {
        if (editor != nullptr)
            editor->showOverlay(plugin::kOverlayPresets);
    });
    return menu;
}

void buildPresetQuickMenu(UiContext& context)
{
    if (context.editor == nullptr)
        return;
    showMenu(context, presetQuickMenu(context), context.editor->presetName());
}

// Returns the library index it loaded, or -1 when there is no browser, nothing to step through or
// the load fails.
int presetBrowserStep(UiContext& context, int direction)
{
    auto* browser = presetBrowserOf(context);
    if (browser == nullptr)
        return -1;
    browser->flushPendingEdit();
    const auto& library = context.processor->library();
    const bool overlayOpen = context.editor->currentOverlay() == plugin::kOverlayPresets;
    // A copy, so the list stays intact whatever the load does to the browser's own rows.
    std::vector<int> list = overlayOpen && !browser->rows.empty() ? browser->rows : browser->currentStepRows();
    if (list.empty())
        list = presetStepOrder(library);
    if (list.empty())
        return -1;
    const int current = currentPresetOf(context);
    const auto at = std::find(list.rbegin(), list.rend(), current);
    const int n = int(list.size());
    int target;
    // When the current preset is not in the list, stepping back enters at the end and stepping
    // forward at the start.
    if (at == list.rend()) {
        target = direction < 0 ? list.back() : list.front();
    } else {
        // Converts the reverse iterator to a forward position. If an index is listed twice, the
        // later one counts.
        const int position = int(list.rend() - at) - 1;
        // Adding n before the second remainder handles negative steps: from position 0 of 5 with
        // direction -1, -1 % 5 is -1, then 4, so the step wraps to the last entry.
        target = list[size_t((((position + direction) % n) + n) % n)];
    }
    // The range is checked because a step list set earlier may hold indices the library no longer
    // has.
    if (target < 0 || size_t(target) >= library.entries.size() || !context.processor->loadPreset(target))
        return -1;
    // Stored so that the next step continues through the same list, even after the overlay closes.
    browser->setStepRows(list);
    if (overlayOpen)
        if (const auto row = std::find(browser->rows.begin(), browser->rows.end(), target); row != browser->rows.end())
            browser->selectRow(int(row - browser->rows.begin()));
    return target;
}

} // namespace vtl::ui
