#pragma once

// "Patch" elements of a saved state whose text is there but reads as no
// patch file: base64 that decodes to something other than UTF-8 text or does
// not decode, JSON cut short inside a \u escape or elsewhere, and JSON that is
// no patch file of this or an earlier version. A block holding one is
// refused whole.
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vtl::test {

struct DamagedPatch {
    std::string what;
    std::string element; // "<Patch ...>...</Patch>"
};

// The forms, made from `json`, a patch file's text as the writer gives it
// (it holds `"name":"`).
inline std::vector<DamagedPatch> damagedPatches(const std::string& json)
{
    auto base64 = [](const std::string& text) {
        juce::MemoryOutputStream encoded;
        juce::Base64::convertToBase64(encoded, text.data(), text.size());
        return "<Patch encoding=\"base64\">" + encoded.toString().toStdString() + "</Patch>";
    };
    auto characters = [](const std::string& text) { return "<Patch><![CDATA[" + text + "]]></Patch>"; };
    const size_t name = json.find("\"name\":\"") + 8;
    // The text with `bytes` at the end of the name.
    auto named = [&](const std::string& bytes) {
        const size_t end = json.find('"', name);
        return json.substr(0, end) + bytes + json.substr(end);
    };
    const std::string cutEscape = named("\\ud83");
    const std::string endsInEscape = json.substr(0, name) + "Keys \\ud8";
    std::string newer = json;
    newer.replace(newer.rfind("\"version\":"), std::string::npos, "\"version\":99}");

    const std::string encoded = base64(json);
    const size_t first = encoded.find('>') + 1, last = encoded.rfind('<') - 1;
    const std::string unencoded = encoded.substr(0, first) + "!" + encoded.substr(first);
    const std::string cutBase64 = encoded.substr(0, last) + encoded.substr(last + 1);
    return {
        {"base64: an overlong form in two bytes", base64(named("\xC0\xAF"))},
        {"base64: an overlong form in three bytes", base64(named("\xE0\x80\xAF"))},
        {"base64: an overlong form in four bytes", base64(named("\xF0\x80\x80\xAF"))},
        {"base64: a NUL byte", base64(named(std::string(1, '\0')))},
        {"base64: a sequence cut short", base64(named("\xE2\x82"))},
        {"base64: a stray continuation byte", base64(named("\x80"))},
        {"base64: a byte outside its alphabet", unencoded},
        {"base64: a length that is no multiple of four", cutBase64},
        {"base64: a \\u escape cut short", base64(cutEscape)},
        {"a \\u escape cut short", characters(cutEscape)},
        {"the text ending inside a \\u escape", characters(endsInEscape)},
        {"the text cut in half", characters(json.substr(0, json.size() / 2))},
        {"JSON of another format", characters("{\"format\":\"other\",\"version\":1}")},
        {"a patch file of a newer version", characters(newer)},
    };
}

// `xml` with its "Patch" element replaced by `element`.
inline std::string withPatch(std::string xml, const std::string& element)
{
    const size_t from = xml.find("<Patch");
    const size_t to = xml.find("</Patch>", from);
    return from == std::string::npos || to == std::string::npos ? xml : xml.replace(from, to + 8 - from, element);
}

} // namespace vtl::test
