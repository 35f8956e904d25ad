/*
 * Lists, loads, saves and deletes the presets of a flow card and keeps the chosen name in the
 * patch. The menu joins the factory presets with the user files that parse, and picking one
 * applies its contents and its name in a single edit. Saving runs the other way: ask for a name,
 * capture the card, write the file, then record the name. Menu items and dialogue answers run
 * after the function that set them up has returned, so they hold copies and safe pointers and
 * check again that the card still exists.
 */
#include "ui/cards/FlowPresets.h"

#include "ui/Menus.h"

#include "patch/PatchData.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "ui/Menus.h"
#include "ui/VantileEditor.h"
#include "ui/cards/NamePanel.h"

#include <algorithm>
#include <memory>

namespace vtl::ui::cards {
namespace {

// Doubles as a signal: saveDialogue compares the error message with this text to decide whether to
// ask about overwriting.
const juce::String kExists = "exists";

juce::String utf8(const std::string& s)
{
    // JUCE expects plain ASCII when it builds a string straight from a char pointer, so accented
    // names need this explicit UTF-8 wrapper.
    return juce::String(juce::CharPointer_UTF8(s.c_str()));
}

std::optional<juce::File> presetFile(flow::Card card, const juce::String& name)
{
    return jsonFileFor(flowPresetFolder(card), name);
}

struct UserPreset {
    juce::File file;
    flow::FlowPreset preset;
};

// The kind's user presets, by path ignoring case; unreadable and malformed
// files are left out.
std::vector<UserPreset> userPresets(flow::Card card)
{
    std::vector<UserPreset> out;
    for (const auto& file : jsonFilesIn(flowPresetFolder(card))) {
        std::string text;
        if (!plugin::readFileBytes(file, plugin::PresetLibrary::kMaxPresetBytes, text))
            continue;
        // Drops a UTF-8 byte order mark, which is not part of the JSON text. Searching backwards
        // from position 0 tests only the start of the text.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            text.erase(0, 3);
        bool ok = false;
        const auto json = Json::parse(text, &ok);
        if (!ok)
            continue;
        auto preset = flow::FlowPreset::fromJson(json);
        // A preset without a name of its own is listed under its file name.
        if (preset.name.empty())
            preset.name = file.getFileNameWithoutExtension().toStdString();
        out.push_back({file, std::move(preset)});
    }
    return out;
}

void note(const FlowRef& ref, const juce::String& text)
{
    if (ref.context != nullptr && ref.context->editor != nullptr)
        ref.context->editor->strip().showNote(text, 3.0);
}

// After a save: failures on the strip, then the card's header follows the name.
void saved(juce::Component::SafePointer<CardContent> card, const FlowRef& ref, const juce::Result& result)
{
    // Only disk failures are shown. "empty name" and "exists" don't begin this way and stay silent
    // here.
    if (result.failed() && result.getErrorMessage().startsWith("Could not"))
        note(ref, result.getErrorMessage());
    if (auto* c = card.getComponent(); c != nullptr && c->onModelChanged)
        c->onModelChanged();
}

// Asks for a name and saves without overwriting; if the file is already there, a second question
// confirms and the save runs again with overwriting on. The card may be closed at each stage, so
// its pointer is tested before every new question.
void saveDialogue(juce::Component::SafePointer<CardContent> card, juce::Component::SafePointer<juce::Component> anchor,
                  FlowRef ref)
{
    auto* c = card.getComponent();
    if (c == nullptr)
        return;
    // The anchor can disappear while the card remains; the question then attaches to the card
    // itself.
    auto* at = anchor.getComponent() != nullptr ? anchor.getComponent() : c;
    askForName(*c, *at, "Save card preset as", [card, anchor, ref](juce::String name) {
        if (!presetFile(ref.card, name))
            return; // nothing legal to name a file after
        const auto result = saveFlowPreset(ref, name, false);
        auto* c2 = card.getComponent();
        // Success and every failure other than "exists" end here; only "exists" goes on to the
        // second question.
        if (result.getErrorMessage() != kExists || result.wasOk()) {
            saved(card, ref, result);
            return;
        }
        if (c2 == nullptr)
            return;
        auto* at2 = anchor.getComponent() != nullptr ? anchor.getComponent() : static_cast<juce::Component*>(c2);
        // The answer's text is ignored because this question only confirms; the name entered first
        // is used.
        askForName(
            *c2, *at2, "\"" + name + "\" exists. Enter overwrites it",
            [card, ref, name](juce::String) { saved(card, ref, saveFlowPreset(ref, name, true)); }, true);
    });
}

} // namespace

std::optional<juce::File> jsonFileFor(const juce::File& folder, const juce::String& name)
{
    // Different names can end up with the same file: "Bass/1" loses its slash and becomes "Bass1".
    // Saving one after the other then meets the "exists" check.
    const auto legal = juce::File::createLegalFileName(name).trim();
    if (legal.isEmpty() || !plugin::isPlainName(legal + ".json"))
        return std::nullopt;
    return plugin::childOf(folder, legal + ".json");
}

juce::Array<juce::File> jsonFilesIn(const juce::File& folder)
{
    if (!folder.isDirectory())
        return {};
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.json");
    // The folder search promises no order, so the list is sorted to keep the menu stable.
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
    });
    return files;
}

juce::File flowPresetFolder(flow::Card card)
{
    // The card presets sit beside the preset library's user folder, not inside it, with one
    // subfolder per card kind.
    const auto root = plugin::PresetLibrary::userFolder(false).getParentDirectory();
    return plugin::childOf(plugin::childOf(root, "Card Presets"), flow::cardName(card));
}

juce::String presetKey(const FlowRef& ref)
{
    const auto prefix = flow::flowPrefix(ref.card, ref.instance);
    // "arp1_" becomes "arp1". A prefix of one character or none leaves nothing to use, so the key
    // is empty.
    return prefix.size() <= 1 ? juce::String() : utf8(prefix.substr(0, prefix.size() - 1));
}

juce::String flowPresetName(const FlowRef& ref)
{
    if (ref.context == nullptr || ref.context->model == nullptr || ref.context->model->patch() == nullptr)
        return "Init";
    const auto& name = ref.context->model->patch()->ui.get("cardPreset").get(presetKey(ref).toStdString());
    // An entry that is not text counts as no name, just like an empty one.
    if (!name.isString() || name.s().empty())
        return "Init";
    return utf8(name.s());
}

void setFlowPresetName(const FlowRef& ref, const juce::String& name, bool undoable)
{
    if (ref.context == nullptr || ref.context->model == nullptr)
        return;
    const auto key = presetKey(ref).toStdString();
    const auto value = name.toStdString();
    ref.context->model->editPatch(
        "Card preset name", [&](PatchData& d) { d.ui["cardPreset"][key] = value; }, undoable);
}

void loadFlowPreset(const FlowRef& ref, const flow::FlowPreset& preset)
{
    const auto key = presetKey(ref).toStdString();
    // The name is written in the same edit as the preset's contents, so one undo takes back both.
    ref.editPatch("Load " + utf8(preset.name), [&](PatchData& d, flow::CardRecord data, float* values) {
        flow::applyPreset(ref.card, preset, values, data);
        d.ui["cardPreset"][key] = preset.name;
    });
}

// Checks the name, the folder, an existing file and the model in that order, and captures the card
// only when all of them pass. The patch records the name last, after the file is written, so a
// failed save leaves the old name in place.
juce::Result saveFlowPreset(const FlowRef& ref, const juce::String& name, bool overwrite)
{
    const auto target = presetFile(ref.card, name);
    if (!target)
        return juce::Result::fail("empty name");
    const auto folder = flowPresetFolder(ref.card);
    if (!folder.isDirectory() && folder.createDirectory().failed())
        return juce::Result::fail("Could not create " + folder.getFullPathName());
    if (target->existsAsFile() && !overwrite)
        return juce::Result::fail(kExists);
    // Worded like a disk failure so that saved shows it on the strip.
    if (ref.context == nullptr || ref.context->model == nullptr || ref.context->model->patch() == nullptr)
        return juce::Result::fail("Could not write " + target->getFullPathName());

    const auto values = ref.values();
    const auto& patch = *ref.context->model->patch();
    // The preset keeps the name as typed, even where the file name had to drop characters.
    const auto preset = flow::capturePreset(ref.card, name.toStdString(), values.data(), ref.recordIn(patch));
    if (!plugin::writeFileReplacing(*target, plugin::withCrlf(preset.toJson().toString())))
        return juce::Result::fail("Could not write " + target->getFullPathName());
    // The name is recorded without an undo step, since undo would not remove the written file.
    setFlowPresetName(ref, name, false);
    return juce::Result::ok();
}

void showFlowPresetMenu(CardContent& card, const FlowRef& ref, juce::Component& anchor)
{
    const auto current = flowPresetName(ref);
    juce::PopupMenu menu;
    menu.addSectionHeader("Factory");
    for (const auto& preset : flow::factoryPresets(ref.card)) {
        const auto name = utf8(preset.name);
        // Captures the preset by copy because the user picks an item after this function and its
        // lists are gone.
        menu.addItem(name, true, name == current, [ref, preset] { loadFlowPreset(ref, preset); });
    }
    const auto users = userPresets(ref.card);
    if (!users.empty()) {
        menu.addSectionHeader("Yours");
        for (const auto& user : users) {
            const auto name = utf8(user.preset.name);
            menu.addItem(name, true, name == current, [ref, preset = user.preset] { loadFlowPreset(ref, preset); });
        }
    }
    menu.addSeparator();
    juce::Component::SafePointer<CardContent> weakCard(&card);
    juce::Component::SafePointer<juce::Component> weakAnchor(&anchor);
    menu.addItem("Save preset...", [weakCard, weakAnchor, ref] { saveDialogue(weakCard, weakAnchor, ref); });
    // Only user files can be deleted, so the submenu appears only when there are some. Deleting a
    // file does not touch the name that a patch has recorded.
    if (!users.empty()) {
        juce::PopupMenu remove;
        for (const auto& user : users)
            remove.addItem(utf8(user.preset.name), [file = user.file] { file.deleteFile(); });
        menu.addSubMenu("Delete", remove);
    }
    ui::showMenu(card.context, menu, anchor);
}

} // namespace vtl::ui::cards
