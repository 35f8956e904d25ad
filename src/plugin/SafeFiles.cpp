/*
 * Bounded file reading, replacement through a sibling file, path containment checks and guarded
 * JSON parsing. Both writers finish a ".tmp" sibling before moving it over the target, so two
 * writes to one target must not overlap: they would share that sibling. The parser checks encoding
 * and nesting on the raw bytes first, then lets the framework parse, then mends the strings of the
 * result in place. Failures come back as false or a void value, and no state is kept between
 * calls.
 */
#include "plugin/SafeFiles.h"

#include "core/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vtl::plugin {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const juce::File& f)
{
    return fs::path(f.getFullPathName().toStdString());
}

juce::File tmpFor(const juce::File& target)
{
    return juce::File(target.getFullPathName() + ".tmp");
}

// The framework's JSON reader gives each escaped UTF-16 unit a character of
// its own, so an escaped pair reads as two three-byte surrogates. Every
// string value is mended as the patch reader reads such text: a pair joined
// into its character, a lone surrogate U+FFFD.
void joinSurrogates(juce::var& v)
{
    if (v.isString()) {
        const juce::String s = v.toString();
        const char* bytes = s.toRawUTF8();
        const size_t size = s.getNumBytesAsUTF8();
        std::string joined;
        // Only a string that is not well-formed is rebuilt; the others keep their value untouched.
        if (!isWellFormedUtf8(bytes, size) && repairUtf8(bytes, size, Utf8Repair::Surrogates, joined))
            v = juce::String::fromUTF8(joined.data(), int(joined.size()));
    } else if (juce::Array<juce::var>* items = v.getArray()) {
        for (juce::var& item : *items)
            joinSurrogates(item);
    } else if (juce::DynamicObject* object = v.getDynamicObject()) {
        juce::NamedValueSet& members = object->getProperties();
        for (int i = 0; i < members.size(); ++i)
            joinSurrogates(*members.getVarPointerAt(i));
    }
}

} // namespace

bool isRegularFile(const juce::File& file)
{
    std::error_code ec;
    // With the error_code form a failed status query sets ec instead of throwing, and counts as
    // not regular.
    return fs::is_regular_file(fs::status(pathOf(file), ec)) && !ec;
}

bool readFileBytes(const juce::File& file, int64_t maxBytes, std::string& out)
{
    out.clear();
    if (!isRegularFile(file) || file.getSize() > maxBytes)
        return false;
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    out.reserve(size_t(std::max<int64_t>(0, file.getSize())));
    // Read at most one byte past the limit, in case the file grew since its size was taken.
    char buffer[65536];
    while (!in.isExhausted()) {
        const int n = in.read(buffer, int(sizeof buffer));
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
        if (int64_t(out.size()) > maxBytes) {
            out.clear();
            return false;
        }
    }
    // A read error can leave the loop just as the end of the file does; only the stream's status
    // tells a cut-off read from a whole one.
    if (in.getStatus().failed()) {
        out.clear();
        return false;
    }
    return true;
}

std::string withCrlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The "\n" of a pair is consumed with its "\r", so text already in CR LF comes out
            // unchanged, while "\r\r\n" counts as two line ends.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

bool writeFileReplacing(const juce::File& target, const std::string& bytes)
{
    if (!target.getParentDirectory().createDirectory().wasOk() || target.isDirectory())
        return false;
    const juce::File tmp = tmpFor(target);
    // FileOutputStream appends to an existing file, so a leftover sibling has to go first.
    // deleteFile also succeeds when nothing is there, but would remove an empty folder, hence the
    // folder test before it.
    if (tmp.isDirectory() || !tmp.deleteFile())
        return false;
    {
        // The enclosing block closes the stream before the replace below; Windows does not rename
        // a file that is still open for writing.
        juce::FileOutputStream out(tmp);
        if (out.failedToOpen())
            return false;
        const bool written = out.write(bytes.data(), bytes.size());
        // Output is buffered, so a full disk may show only here; the status is therefore read
        // after the flush.
        out.flush();
        if (!written || out.getStatus().failed()) {
            tmp.deleteFile();
            return false;
        }
    }
    return tmp.replaceFileIn(target);
}

bool copyFileReplacing(const juce::File& source, const juce::File& target)
{
    if (!isRegularFile(source) || target.isDirectory() || !target.getParentDirectory().createDirectory().wasOk())
        return false;
    const juce::File tmp = tmpFor(target);
    // copyFileTo deletes whatever stands at its destination, an empty folder included, so a folder
    // of that name is refused beforehand.
    if (tmp.isDirectory())
        return false;
    if (!source.copyFileTo(tmp)) {
        tmp.deleteFile();
        return false;
    }
    return tmp.replaceFileIn(target);
}

bool isPlainName(const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsChar('/') && !name.containsChar('\\')
        && !name.containsChar(0);
}

juce::String withoutControls(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool bidi =
            c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (!control && !bidi)
            out += c;
    }
    return out;
}

juce::File childOf(const juce::File& dir, const juce::String& name)
{
    // jassert checks in debug builds only, so callers must have tested the name already.
    jassert(isPlainName(name));
    return juce::File(dir.getFullPathName() + juce::File::getSeparatorString() + name);
}

bool liesWithin(const juce::File& file, const juce::File& root, bool orSame)
{
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(pathOf(file), ec);
    if (ec)
        return false;
    const fs::path r = fs::weakly_canonical(pathOf(root), ec);
    if (ec)
        return false;
    // Compare level by level; a trailing separator gives an empty last level.
    auto levels = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const fs::path& level : p)
            if (!level.empty())
                out.push_back(level);
        return out;
    };
    const auto fl = levels(f);
    const auto rl = levels(r);
    // This also keeps std::equal below from running past the end of fl. With root "/a/b", "/a/bc"
    // fails on its second level, "/a/b/c" passes, and "/a/b" itself passes only with orSame.
    if (fl.size() < rl.size() || (fl.size() == rl.size() && !orSame))
        return false;
    return std::equal(rl.begin(), rl.end(), fl.begin());
}

juce::var parseFrameworkJson(const std::string& utf8, int maxDepth)
{
    size_t start = 0;
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    const char* text = utf8.data() + start;
    const size_t size = utf8.size() - start;
    if (!isWellFormedUtf8(text, size))
        return {};
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the escaped character keeps \" from ending the string; brackets inside
            // strings do not count as nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 256, the 257th bracket open at once refuses the text.
            if (++depth > maxDepth)
                return {};
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    juce::var parsed = juce::JSON::parse(juce::String::fromUTF8(text, int(size)));
    // This recursion is bounded too, since the depth was limited before parsing.
    joinSurrogates(parsed);
    return parsed;
}

} // namespace vtl::plugin
