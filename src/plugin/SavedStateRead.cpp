// The reader of the saved state block; it needs only the core framework
// module, so it also builds into the fuzz target.
#include "plugin/SavedState.h"

#include "core/Numeric.h"
#include "core/Params.h"
#include "core/Utf8.h"
#include "plugin/SavedStateNames.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vtl::plugin {

using namespace state_names;

namespace {

bool startsWith(const char* text, size_t n, size_t at, const char* prefix)
{
    const size_t k = std::strlen(prefix);
    return at + k <= n && std::memcmp(text + at, prefix, k) == 0;
}

// Position of `needle` at or after `from`, or n.
size_t find(const char* text, size_t n, size_t from, const char* needle)
{
    const std::string_view hay(text, n);
    const size_t at = hay.find(needle, std::min(from, n));
    return at == std::string_view::npos ? n : at;
}

// Counts nesting, elements and attributes the way the framework's parser will
// meet them, before it runs: it recurses once per nesting level, and it
// expands entities of a document type declaration recursively without limit.
// Malformed markup is left for the parser to refuse.
StateStatus scanMarkup(const char* text, size_t n)
{
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    size_t i = 0;
    while (i < n) {
        const void* lt = std::memchr(text + i, '<', n - i);
        if (lt == nullptr)
            break;
        i = size_t(static_cast<const char*>(lt) - text);
        size_t end = n;
        if (startsWith(text, n, i, "<!--")) {
            end = find(text, n, i + 4, "-->") + 3;
        } else if (startsWith(text, n, i, "<![CDATA[")) {
            end = find(text, n, i + 9, "]]>") + 3;
        } else if (startsWith(text, n, i, "<!")) {
            return StateStatus::Doctype;
        } else if (startsWith(text, n, i, "<?")) {
            // Processing instructions only in the prolog: the framework's parser
            // searches ahead for "?>" again at every level, so hostile ones
            // inside the document can keep it busy for minutes.
            if (elements > 0)
                return StateStatus::NotXml;
            end = find(text, n, i + 2, "?>") + 2;
        } else if (startsWith(text, n, i, "</")) {
            depth = std::max(depth - 1, 0);
            end = find(text, n, i + 2, ">") + 1;
        } else {
            if (++elements > kMaxStateXmlElements)
                return StateStatus::TooComplex;
            char quote = 0;
            char last = 0; // last character outside quotes before '>'
            size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                    continue;
                }
                if (c == '>')
                    break;
                if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '=' && ++attributes > kMaxStateXmlAttributes)
                    return StateStatus::TooComplex;
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    last = c;
            }
            if (j < n && last != '/' && ++depth > kMaxStateXmlDepth)
                return StateStatus::TooComplex;
            end = j + 1;
        }
        if (end > n)
            break;
        i = end;
    }
    return StateStatus::Ok;
}

// Whether the `size` bytes read as UTF-8 text. Earlier builds held each
// escaped UTF-16 surrogate of a patch's text as its own three-byte sequence
// and saved it so; such text reads mended into `mended` (pairs joined into
// their character, any other surrogate U+FFFD), which stays empty for text
// that needs no mending. Any other ill-formed sequence, overlong forms
// included, does not read.
bool textReads(const char* text, size_t size, std::string& mended)
{
    mended.clear();
    return isWellFormedUtf8(text, size) || repairUtf8(text, size, Utf8Repair::Surrogates, mended);
}

// The text of base64 `encoded` (wrapped in lines, as common tools write
// base64, or not) when it decodes to text as the block's own: no NUL byte,
// UTF-8 as textReads takes it.
bool decodedText(const juce::String& encoded, std::string& text)
{
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, encoded.removeCharacters(" \t\r\n\f\v")))
        return false;
    const auto* data = static_cast<const char*>(decoded.getData());
    const size_t size = decoded.getDataSize();
    std::string mended;
    if (std::memchr(data, 0, size) != nullptr || !textReads(data, size, mended))
        return false;
    text = mended.empty() ? std::string(data, size) : std::move(mended);
    return true;
}

// The leading integer of an attribute as the framework reads integers
// (white space, a sign, digits; 0 without digits), saturated to int.
int leadingInt(const juce::String& text)
{
    const std::string s = text.trimStart().toStdString();
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT_MAX) + 1);
    v = negative ? -v : v;
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The whole (trimmed) text as a number; false for anything else.
bool parseNumber(const juce::String& text, double& out)
{
    const std::string s = text.trim().toStdString();
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && ptr == end;
}

juce::XmlElement* firstChildIgnoringCase(const juce::XmlElement& parent, const juce::Identifier& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(tag.toString()))
            return child;
    return nullptr;
}

} // namespace

const char* stateStatusText(StateStatus status)
{
    switch (status) {
    case StateStatus::Ok: return "ok";
    case StateStatus::TooShort: return "too short";
    case StateStatus::WrongMagic: return "not a state block";
    case StateStatus::LengthPastEnd: return "length runs past the block";
    case StateStatus::NoZeroByte: return "no zero byte after the text";
    case StateStatus::TooLarge: return "text too large";
    case StateStatus::NotText: return "not UTF-8 text";
    case StateStatus::Doctype: return "document type declaration";
    case StateStatus::TooComplex: return "markup too deep or too large";
    case StateStatus::NotXml: return "not XML";
    case StateStatus::WrongRoot: return "wrong root element";
    case StateStatus::NewerVersion: return "newer version";
    case StateStatus::PatchUnreadable: return "patch text unreadable";
    }
    return "unknown";
}

StateStatus readState(const void* data, int size, const ParamTable& table, bool effectBuild, SavedState& out)
{
    if (data == nullptr || size < int(kStateHeaderBytes) + 1)
        return StateStatus::TooShort;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, kStateMagic, 4) != 0)
        return StateStatus::WrongMagic;
    const uint32_t n =
        uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    if (uint64_t(n) > uint64_t(size) - kStateHeaderBytes - 1)
        return StateStatus::LengthPastEnd;
    if (n > kMaxStateXmlBytes)
        return StateStatus::TooLarge;
    if (bytes[kStateHeaderBytes + n] != 0)
        return StateStatus::NoZeroByte;

    const char* text = reinterpret_cast<const char*>(bytes + kStateHeaderBytes);
    size_t length = n;
    std::string mended;
    if (std::memchr(text, 0, length) != nullptr || !textReads(text, length, mended))
        return StateStatus::NotText;
    if (!mended.empty()) {
        text = mended.data();
        length = mended.size();
    }
    if (const StateStatus scan = scanMarkup(text, length); scan != StateStatus::Ok)
        return scan;

    const std::unique_ptr<juce::XmlElement> root =
        length == 0 ? nullptr : juce::parseXML(juce::String::fromUTF8(text, int(length)));
    std::string().swap(mended);
    if (root == nullptr)
        return StateStatus::NotXml;
    if (!root->getTagName().equalsIgnoreCase(kRoot.toString()))
        return StateStatus::WrongRoot;

    SavedState s;
    if (root->hasAttribute("version"))
        s.version = leadingInt(root->getStringAttribute("version"));
    if (s.version > kStateVersion)
        return StateStatus::NewerVersion;
    s.fx = leadingInt(root->getStringAttribute("fx")) != 0;
    s.hasPreset = root->hasAttribute("preset");
    if (s.hasPreset)
        s.preset = leadingInt(root->getStringAttribute("preset"));
    s.presetKey = root->getStringAttribute("presetKey");

    if (juce::XmlElement* patch = firstChildIgnoringCase(*root, kPatch)) {
        // The text leaves the XML tree before it is parsed, so that no two
        // copies of it outlive the parse. Text that is there but does not
        // read as a patch file refuses the block; none gives the default.
        std::string text;
        bool present = false, decoded = true;
        {
            const juce::String sub = patch->getAllSubText();
            present = sub.containsNonWhitespaceChars();
            if (present && patch->getStringAttribute(kEncoding).equalsIgnoreCase(kBase64))
                decoded = decodedText(sub, text);
            else if (present)
                text = sub.toStdString();
        }
        root->removeChildElement(patch, true);
        if (!decoded)
            return StateStatus::PatchUnreadable;
        if (present) {
            bool ok = false;
            const Json json = Json::parse(text, &ok);
            std::string().swap(text);
            if (!ok || !PatchFile::fromJson(json, table, effectBuild, s.file))
                return StateStatus::PatchUnreadable;
            s.patchRead = true;
        }
    }
    if (!s.patchRead) {
        s.file = PatchFile();
        s.file.values = table.defaults();
        s.file.patch = PatchData::makeDefault(effectBuild);
        s.file.patch.resolve(table);
    }

    if (const juce::XmlElement* params = firstChildIgnoringCase(*root, kParams)) {
        s.hasParams = true;
        std::vector<bool> seen(table.specs.size(), false);
        for (const juce::XmlElement* p : params->getChildWithTagNameIterator(kParam.toString())) {
            const int i = table.find(p->getStringAttribute(kId).toStdString());
            if (i < 0 || !table.specs[size_t(i)].hostVisible || seen[size_t(i)])
                continue;
            seen[size_t(i)] = true;
            const ParamSpec& spec = table.specs[size_t(i)];
            double v = 0.0;
            const bool valid =
                p->hasAttribute(kValue) && parseNumber(p->getStringAttribute(kValue), v) && std::isfinite(v);
            s.file.values[size_t(i)] = valid ? float(clampUnordered(v, double(spec.min), double(spec.max))) : spec.def;
        }
        for (size_t i = 0; i < seen.size(); ++i)
            if (table.specs[i].hostVisible && !seen[i])
                s.file.values[i] = table.specs[i].def;
    }

    out = std::move(s);
    return StateStatus::Ok;
}

} // namespace vtl::plugin
