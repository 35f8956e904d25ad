/*
 * Edits the metadata kept in preset files and words the texts that go with it. Both writers follow
 * one path: parse the file, take out its "meta" object, change it, put it back and write the whole
 * JSON. They differ in how the library catches up: writeMeta updates the one entry itself, while
 * renameWord leaves the entries alone and ends with a rescan. wordUses reads no files and counts
 * from the entries in memory.
 */
#include "ui/presets/PresetMeta.h"

#include <algorithm>

namespace vtl::ui::presetui {
namespace {

using plugin::PresetLibrary;

std::string utf8(const juce::String& s)
{
    return s.toStdString();
}

// The style words of `meta` with `from` replaced by `to` in place, each once;
// false when `from` is not among them.
bool renamedTags(const Json& meta, const juce::String& from, const juce::String& to, juce::StringArray& out)
{
    const juce::StringArray words = PresetLibrary::tagsOf(meta);
    if (!words.contains(from))
        return false;
    out.clear();
    // Each word is mapped before the duplicate test, so the new word merges with one already
    // there: renaming Dark to Warm turns {Dark, Bright, Warm} into {Warm, Bright}.
    for (const juce::String& w : words)
        out.addIfNotAlreadyThere(w == from ? to : w, false);
    return true;
}

} // namespace

juce::String typedWord(const juce::String& text)
{
    return text.trim().substring(0, 20);
}

juce::String writeMeta(PresetLibrary::Entry& entry, const MetaEdit& edit)
{
    Json json;
    if (!PresetLibrary::parseFile(entry.file, json))
        return "Could not read " + entry.file.getFileName();
    Json meta = json.get("meta");
    if (!meta.isObject())
        meta = Json::object();
    // Cut once, up front, so that the file and the entry receive the same shortened text.
    const juce::String author = edit.author.substring(0, 30);
    const juce::String type = edit.type.substring(0, 20);
    meta["author"] = utf8(author);
    meta["category"] = utf8(type);
    meta["comment"] = utf8(edit.description);
    meta["tags"] = PresetLibrary::tagsJson(edit.styles);
    json["meta"] = meta;
    if (!PresetLibrary::writeJson(json, entry.file))
        return "Could not write " + entry.file.getFullPathName();
    entry.author = author;
    entry.type = type;
    entry.category = type;
    entry.comment = edit.description;
    // Read back from the JSON just written, so the entry holds the tags in the form tagsOf gives.
    entry.tags = PresetLibrary::tagsOf(meta);
    entry.size = std::max<int64_t>(0, entry.file.getSize());
    return {};
}

juce::String renameWord(PresetLibrary& library, const juce::String& from, const juce::String& to, bool styles)
{
    const juce::String word = typedWord(to);
    if (word.isEmpty())
        return "A word needs letters";
    juce::String failed;
    // User entries follow the factory ones, so starting at factoryCount leaves factory files
    // untouched.
    for (int i = library.factoryCount; i < int(library.entries.size()); ++i) {
        const juce::File file = library.entries[size_t(i)].file;
        Json json;
        if (!PresetLibrary::parseFile(file, json))
            continue;
        Json meta = json.get("meta");
        if (!meta.isObject())
            continue;
        if (styles) {
            juce::StringArray words;
            if (!renamedTags(meta, from, word, words))
                continue;
            meta["tags"] = PresetLibrary::tagsJson(words);
        } else {
            const Json& category = meta.get("category");
            // The bytes are decoded as UTF-8, the reverse of utf8(), so that accented words
            // compare equal.
            if (!category.isString() || juce::String::fromUTF8(category.s().data(), int(category.s().size())) != from)
                continue;
            meta["category"] = utf8(word);
        }
        json["meta"] = meta;
        if (!PresetLibrary::writeJson(json, file) && failed.isEmpty())
            failed = "Could not write " + file.getFullPathName();
    }
    // Needed after a failed write too, since other files may already hold the new word.
    library.rescan();
    return failed;
}

int wordUses(const PresetLibrary& library, const juce::String& word, bool styles)
{
    int uses = 0;
    for (int i = library.factoryCount; i < int(library.entries.size()); ++i) {
        const auto& e = library.entries[size_t(i)];
        if (styles ? e.tags.contains(word) : e.type == word)
            ++uses;
    }
    return uses;
}

juce::String sizeText(int64_t bytes)
{
    if (bytes < 1024)
        return juce::String(bytes) + " bytes";
    // For example, 1536 bytes gives 1536 / 1024 = "1.5 KB".
    if (bytes < 1048576)
        return juce::String(double(bytes) / 1024.0, 1) + " KB";
    return juce::String(double(bytes) / 1048576.0, 1) + " MB";
}

} // namespace vtl::ui::presetui
