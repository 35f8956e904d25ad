#include "plugin/SavedState.h"

#include "core/Params.h"
#include "core/Utf8.h"
#include "patch/ParamRegistry.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedStateNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vtl::plugin {

using namespace state_names;

namespace {

// The values to store: one per registered parameter, finite.
std::vector<float> storedValues(const std::vector<float>& values, const ParamTable& table)
{
    std::vector<float> out = table.defaults();
    for (size_t i = 0; i < out.size() && i < values.size(); ++i)
        if (std::isfinite(values[i]))
            out[i] = values[i];
    return out;
}

// The patch element's parts around its text, as CDATA sections or in base64.
std::string base64Attribute()
{
    return std::string(" ") + kEncoding.toString().toStdString() + "=\"" + kBase64 + "\"";
}

size_t base64Bytes(size_t bytes)
{
    return 4 * ((bytes + 2) / 3);
}

// How many character data ends ("]]>") a text holds.
size_t characterDataEnds(const std::string& text)
{
    size_t ends = 0;
    for (size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", at + 3))
        ++ends;
    return ends;
}

// Whether a patch text of `bytes` holding `ends` character data ends goes in
// base64: each "]]>" would end a CDATA section and is split across two at a
// cost of 12 bytes, so a text of little else grows up to five times, where
// base64 grows it by a third.
bool patchInBase64(size_t bytes, size_t ends)
{
    return base64Bytes(bytes) + base64Attribute().size() < bytes + 12 * (ends + 1);
}

// The bytes appendPatch writes for such a text.
size_t patchElementBytes(const std::string& tag, size_t bytes, size_t ends)
{
    const size_t tags = 2 * tag.size() + 5; // "<tag>" and "</tag>"
    if (patchInBase64(bytes, ends))
        return tags + base64Attribute().size() + base64Bytes(bytes);
    return tags + 12 * (ends + 1) + bytes; // "<![CDATA[" and "]]>" per section
}

// The patch element with the text as one or more CDATA sections, or in
// base64 when that is shorter.
void appendPatch(std::string& out, const std::string& tag, const std::string& text)
{
    if (patchInBase64(text.size(), characterDataEnds(text))) {
        out.append("<").append(tag).append(base64Attribute()).append(">");
        juce::MemoryOutputStream encoded(base64Bytes(text.size()));
        juce::Base64::convertToBase64(encoded, text.data(), text.size());
        out.append(static_cast<const char*>(encoded.getData()), encoded.getDataSize());
        out.append("</").append(tag).append(">");
        return;
    }
    out.append("<").append(tag).append("><![CDATA[");
    size_t from = 0;
    for (size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", at + 3)) {
        out.append(text, from, at + 2 - from);
        out += "]]><![CDATA[";
        from = at + 2;
    }
    out.append(text, from, std::string::npos);
    out.append("]]></").append(tag).append(">");
}

// The block's text up to its "Patch" element: the root with its attributes
// and "PARAMS" holding `values` (stored values, one per registered parameter).
std::string stateHead(const std::vector<float>& values, int presetIndex, const juce::String& presetKey,
                      bool effectBuild, const ParamTable& table)
{
    juce::XmlElement root(kRoot);
    root.setAttribute("version", kStateVersion);
    root.setAttribute("fx", effectBuild ? 1 : 0);
    root.setAttribute("preset", presetIndex);
    if (presetKey.isNotEmpty())
        root.setAttribute("presetKey", presetKey);

    // Children are added at the front, last first: appending walks the list.
    juce::XmlElement* params = root.createNewChildElement(kParams);
    for (size_t i = table.specs.size(); i-- > 0;) {
        if (!table.specs[i].hostVisible)
            continue;
        auto* p = new juce::XmlElement(kParam);
        p->setAttribute(kId, juce::String::fromUTF8(table.specs[i].id.data(), int(table.specs[i].id.size())));
        p->setAttribute(kValue, double(values[i]));
        params->prependChildElement(p);
    }
    root.createNewChildElement(kPatch);
    juce::MemoryOutputStream xml;
    root.writeTo(xml, juce::XmlElement::TextFormat().singleLine());
    std::string head = xml.toString().toStdString();
    std::string emptyTail;
    emptyTail.append("<").append(kPatch.toString().toStdString()).append("/></").append(kRoot.toString().toStdString());
    emptyTail.append(">");
    jassert(head.ends_with(emptyTail));
    head.resize(head.size() - emptyTail.size());
    return head;
}

// The patch file's JSON text, mended where it is not UTF-8 (a patch read
// from bytes rather than escapes may hold anything; the reader would refuse
// the block).
std::string patchText(const PatchFile& file, const ParamTable& table)
{
    std::string json;
    file.toJson(table).write(json);
    if (!isWellFormedUtf8(json.data(), json.size())) {
        std::string mended;
        repairUtf8(json.data(), json.size(), Utf8Repair::All, mended);
        json.swap(mended);
    }
    return json;
}

std::string rootEnd()
{
    return "</" + kRoot.toString().toStdString() + ">";
}

// The "Patch" element and the end of the root. The patch goes in as
// character data rather than escaped text: escaping would turn every quote
// of the JSON into six bytes, and a patch that loads could then save a block
// too large to restore.
std::string stateTail(const PatchFile& file, const ParamTable& table)
{
    const std::string json = patchText(file, table);
    std::string tail;
    tail.reserve(json.size() + json.size() / 3 + 64);
    appendPatch(tail, kPatch.toString().toStdString(), json);
    tail.append(rootEnd());
    return tail;
}

// What the text up to the patch takes, and what the default values add to
// the patch text, in any block of this table and build.
struct FixedBytes {
    size_t head = 0;
    size_t values = 0;
};

FixedBytes fixedBytes(bool effectBuild, const ParamTable& table)
{
    FixedBytes fixed;
    fixed.head = stateHead(table.defaults(), -1, {}, effectBuild, table).size();
    // The values sit between the patch's other members in the JSON text and
    // hold neither "]]>" nor anything the mending touches: they add the same
    // bytes to every patch text.
    PatchFile file;
    file.patch = PatchData::makeDefault(effectBuild);
    const size_t without = patchText(file, table).size();
    file.values = table.defaults();
    fixed.values = patchText(file, table).size() - without;
    return fixed;
}

} // namespace

void writeState(const std::vector<float>& values, const PatchData& patch, const std::string& name, int presetIndex,
                const juce::String& presetKey, bool effectBuild, const ParamTable& table, juce::MemoryBlock& dest)
{
    PatchFile file;
    file.name = name;
    file.values = storedValues(values, table);
    file.patch = patch;
    const std::string head = stateHead(file.values, presetIndex, presetKey, effectBuild, table);
    const std::string tail = stateTail(file, table);

    const uint32_t n = uint32_t(head.size() + tail.size());
    dest.setSize(kStateHeaderBytes + n + 1);
    auto* out = static_cast<uint8_t*>(dest.getData());
    std::memcpy(out, kStateMagic, 4);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(n >> (8 * i));
    std::memcpy(out + kStateHeaderBytes, head.data(), head.size());
    std::memcpy(out + kStateHeaderBytes + head.size(), tail.data(), tail.size());
    out[kStateHeaderBytes + n] = 0;
}

bool stateFits(const PatchData& patch, const std::string& name, bool effectBuild, const ParamTable& table)
{
    static const FixedBytes registry[2] = {fixedBytes(false, params()), fixedBytes(true, params())};
    const FixedBytes fixed = &table == &params() ? registry[effectBuild ? 1 : 0] : fixedBytes(effectBuild, table);
    // The patch text is measured without the values, whose text is the
    // costly part to build and the same for every patch.
    PatchFile file;
    file.name = name;
    file.patch = patch;
    const std::string text = patchText(file, table);
    const size_t tail =
        patchElementBytes(kPatch.toString().toStdString(), text.size() + fixed.values, characterDataEnds(text))
        + rootEnd().size();
    return fixed.head + tail + stateRoom(table) <= kMaxStateXmlBytes;
}

uint32_t stateRoom(const ParamTable& table)
{
    constexpr uint32_t kValueRoom = 2 * 24; // at most "-1.2345678901234567e-05" as attribute and as JSON
    return kStateKeyRoom + kValueRoom * uint32_t(table.size());
}

juce::ValueTree paramsTree(const std::vector<float>& values, const ParamTable& table)
{
    const std::vector<float> stored = storedValues(values, table);
    juce::ValueTree tree(kParams);
    for (size_t i = 0; i < table.specs.size(); ++i) {
        if (!table.specs[i].hostVisible)
            continue;
        juce::ValueTree p(kParam);
        p.setProperty(kId, juce::String::fromUTF8(table.specs[i].id.data(), int(table.specs[i].id.size())), nullptr);
        p.setProperty(kValue, double(stored[i]), nullptr);
        tree.appendChild(p, nullptr);
    }
    return tree;
}

namespace {

// The row of stateRow among `entries`; `rowOfName` finds a row by its name.
template <typename RowOfName>
int rowOfState(const SavedState& state, const std::vector<PresetLibrary::Entry>& entries, RowOfName&& rowOfName)
{
    const int rows = int(entries.size());
    if (state.presetKey.isNotEmpty()) {
        for (int i = 0; i < rows; ++i)
            if (PresetLibrary::keyOf(entries[size_t(i)]) == state.presetKey)
                return i;
        return -1;
    }
    // A block that names no row was saved from a patch of no row: so it stays.
    if (state.hasPreset && state.preset < 0)
        return -1;
    const juce::String name = juce::String::fromUTF8(state.file.name.data(), int(state.file.name.size()));
    if (state.hasPreset && state.preset < rows && entries[size_t(state.preset)].name == name)
        return state.preset;
    return name.isEmpty() ? -1 : rowOfName(name);
}

} // namespace

int stateRow(const SavedState& state, const PresetLibrary& library)
{
    return rowOfState(state, library.entries, [&](const juce::String& name) { return library.indexOf(name); });
}

int stateRow(const SavedState& state, const PresetLibrary::Index& rows)
{
    return rowOfState(state, rows.entries, [&](const juce::String& name) {
        for (int i = 0; i < int(rows.entries.size()); ++i)
            if (rows.entries[size_t(i)].name == name)
                return i;
        return -1;
    });
}

} // namespace vtl::plugin
