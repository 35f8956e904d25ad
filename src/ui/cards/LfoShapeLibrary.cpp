/*
 * Offers built-in and saved LFO shapes in a menu, loads the picked one into the card's current
 * slot and saves the slot to disk. Each load item ends in loadPattern, which writes the slot and
 * the Shape parameter in one undo group. Saving starts in askToSave, which gets a name, asks again
 * if that file exists and calls saveShape to write the JSON and then name the slot. Callbacks that
 * use the card hold a SafePointer, since the card can be deleted while a menu or name field is
 * open.
 */
#include "mod/LfoLibrary.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "ui/Menus.h"
#include "ui/cards/FlowPresets.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/NamePanel.h"
#include "ui/cards/ShapeMenus.h"

#include <algorithm>

namespace vtl::ui::cards {
namespace {

// The pattern of a user shape file under its file name; none when the file
// does not hold a JSON object.
std::optional<mod::LfoPattern> readShape(const juce::File& file)
{
    Json json;
    if (!plugin::PresetLibrary::parseFile(file, json))
        return std::nullopt;
    auto pattern = mod::LfoPattern::fromJson(json);
    // The file name wins over any name inside the JSON, so a file renamed on disk loads under its
    // new name.
    pattern.name = file.getFileNameWithoutExtension().toStdString();
    return pattern;
}

} // namespace

juce::File LfoCard::userFolder()
{
    // The folder sits beside the preset library's user folder, not inside it.
    return plugin::childOf(plugin::PresetLibrary::userFolder(false).getParentDirectory(), "LFO Shapes");
}

std::optional<juce::File> LfoCard::shapeFile(const juce::String& name)
{
    return jsonFileFor(userFolder(), name);
}

void LfoCard::showPresetMenu(juce::Component& target)
{
    showMenu(context, presetMenu(target), target);
}

juce::PopupMenu LfoCard::presetMenu(juce::Component& target)
{
    const juce::Component::SafePointer<LfoCard> safe(this);
    // Wraps a pattern in a menu action. The action owns a copy, so it doesn't depend on the locals
    // of this method, which are gone when the user picks.
    const auto load = [safe](const mod::LfoPattern& pattern) {
        return [safe, pattern] {
            if (safe != nullptr)
                safe->loadPattern(pattern);
        };
    };

    juce::PopupMenu menu;
    mod::LfoPattern init;
    init.name = "Init";
    menu.addItem("Init", load(init));
    menu.addSeparator();
    for (const auto& group : mod::lfoLibraryGroups()) {
        juce::PopupMenu sub;
        for (const auto& entry : mod::lfoLibrary())
            if (entry.group == group) {
                // The copy takes the entry's name because loadPattern puts the pattern's name into
                // both the slot and the undo text.
                auto pattern = entry.pattern;
                pattern.name = entry.name;
                sub.addItem(juce::String::fromUTF8(entry.name.c_str()), load(pattern));
            }
        menu.addSubMenu(juce::String::fromUTF8(group.c_str()), sub);
    }

    const auto files = jsonFilesIn(userFolder());
    if (!files.isEmpty()) {
        juce::PopupMenu yours, remove;
        for (const auto& file : files) {
            const auto name = file.getFileNameWithoutExtension();
            // The file is read when picked, not when the menu is built. If it has gone or no
            // longer parses by then, the slot stays as it is.
            yours.addItem(name, [safe, file] {
                if (safe == nullptr)
                    return;
                if (const auto pattern = readShape(file))
                    safe->loadPattern(*pattern);
            });
            remove.addItem(name, [file] { file.deleteFile(); });
        }
        menu.addSubMenu("Yours", yours);
        menu.addSubMenu("Delete", remove);
    }
    menu.addSeparator();
    menu.addItem("Save shape...", [safe, anchor = juce::Component::SafePointer<juce::Component>(&target)] {
        if (safe != nullptr)
            safe->askToSave(anchor);
    });
    return menu;
}

void LfoCard::loadPattern(const mod::LfoPattern& pattern)
{
    if (context.model == nullptr)
        return;
    auto& model = *context.model;
    // The inner edit names the step: the last named action of a group does.
    const juce::String name = "LFO shape " + juce::String::fromUTF8(pattern.name.c_str());
    const int l = lfo;
    model.beginGroup(name);
    // The model can refuse the edit. The Shape parameter is then left alone too, so it can't
    // disagree with the slot, and the user gets a note once the group is closed.
    const bool taken = model.editPatch(
        name,
        [l, pattern](PatchData& d) {
            auto& slot = slotIn(d, l);
            // Assigning the whole pattern would also replace bits, so the slot's own value is kept
            // across the load.
            const int bits = slot.bits;
            slot = pattern;
            slot.bits = bits;
        },
        true);
    if (taken)
        model.setValue(params[mod::LfoParamIndex::Shape], float(pattern.shape), true, {});
    model.endGroup();
    if (!taken)
        stripNote(context, "This shape is too large to keep in the project", 3.0);
}

void LfoCard::askToSave(juce::Component::SafePointer<juce::Component> anchor)
{
    auto* at = anchor != nullptr ? anchor.getComponent() : static_cast<juce::Component*>(this);
    const juce::Component::SafePointer<LfoCard> safe(this);
    askForName(*this, *at, "Save LFO shape as", [safe, anchor](juce::String name) {
        if (safe == nullptr)
            return;
        const auto file = shapeFile(name);
        if (!file)
            return; // nothing legal to name a file after
        if (!file->existsAsFile()) {
            safe->saveShape(name);
            return;
        }
        // The anchor may have gone while the first panel was open; the card then stands in for it.
        auto* again = anchor != nullptr ? anchor.getComponent() : static_cast<juce::Component*>(safe.getComponent());
        askForName(
            *safe, *again, "\"" + name + "\" exists. Enter overwrites it",
            [safe, name](juce::String) {
                // The second panel only confirms: its text is ignored and the first name is used.
                // It accepts an empty field, so a bare Enter is enough to overwrite.
                if (safe != nullptr)
                    safe->saveShape(name);
            },
            true);
    });
}

bool LfoCard::saveShape(const juce::String& name)
{
    const auto file = shapeFile(name);
    if (!file || context.model == nullptr)
        return false;
    auto pattern = currentPattern();
    pattern.shape = resolvedShape();
    pattern.name = name.toStdString();
    // The file is written before the slot is renamed, so a failed write leaves the slot with its
    // old name.
    if (!plugin::PresetLibrary::writeJson(pattern.toJson(), *file)) {
        stripNote(context, "Could not write " + file->getFullPathName(), 3.0);
        return false;
    }
    const int l = lfo;
    const auto typed = name.toStdString();
    context.model->editPatch(
        "Name shape", [l, typed](PatchData& d) { slotIn(d, l).name = typed; }, true);
    return true;
}

} // namespace vtl::ui::cards
