#include "core/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace vtl {

namespace {

const Json& sharedNull()
{
    static const Json v;
    return v;
}

const Json& sharedNullItem()
{
    static const Json v;
    return v;
}

// Numbers are read in the C locale whatever the process locale is, so a host
// that switched to a comma-decimal locale still reads "0.5" as one half.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(const std::string& text, size_t& pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Recursive-descent reader; `depth` bounds the recursion so that hostile
// input cannot exhaust the stack of the calling thread.
Json readValue(const std::string& text, size_t& pos, bool& ok, int depth)
{
    skipSpace(text, pos);
    if (pos >= text.size()) {
        ok = false;
        return {};
    }
    const char c = text[pos];
    if (c == '"')
        return Json(Json::parseString(text, pos, ok));

    if (c == '[' || c == '{') {
        if (depth >= Json::kMaxDepth) {
            ok = false;
            return {};
        }
        ++pos;
        skipSpace(text, pos);
        if (c == '[') {
            Json result = Json::array();
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
                return result;
            }
            while (ok) {
                result.arr.push_back(readValue(text, pos, ok, depth + 1));
                if (!ok)
                    break;
                skipSpace(text, pos);
                if (pos >= text.size()) {
                    ok = false;
                } else if (text[pos] == ',') {
                    ++pos;
                } else if (text[pos] == ']') {
                    ++pos;
                    break;
                } else {
                    ok = false;
                }
            }
            return result;
        }
        Json result = Json::object();
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return result;
        }
        while (ok) {
            skipSpace(text, pos);
            if (pos >= text.size() || text[pos] != '"') {
                ok = false;
                break;
            }
            std::string key = Json::parseString(text, pos, ok);
            if (!ok)
                break;
            skipSpace(text, pos);
            if (pos >= text.size() || text[pos] != ':') {
                ok = false;
                break;
            }
            ++pos;
            Json value = readValue(text, pos, ok, depth + 1);
            if (!ok)
                break;
            result.obj.insert_or_assign(std::move(key), std::move(value)); // last duplicate wins
            skipSpace(text, pos);
            if (pos >= text.size()) {
                ok = false;
            } else if (text[pos] == '}') {
                ++pos;
                break;
            } else if (text[pos] == ',') {
                ++pos;
            } else {
                ok = false;
            }
        }
        return result;
    }

    if (text.compare(pos, 4, "true") == 0) {
        pos += 4;
        return Json(true);
    }
    if (text.compare(pos, 5, "false") == 0) {
        pos += 5;
        return Json(false);
    }
    if (text.compare(pos, 4, "null") == 0) {
        pos += 4;
        return {};
    }

    // strtod syntax (leading '+', '.5', hex, inf, nan) in the C locale.
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    const locale_t loc = cLocale();
    const double v = loc ? strtod_l(start, &end, loc) : std::strtod(start, &end);
    if (end == start) {
        ok = false;
        return {};
    }
    pos += size_t(end - start);
    return Json(v);
}

void writeNumber(std::string& out, double v)
{
    if (!std::isfinite(v)) {
        out += '0';
        return;
    }
    // to_chars with a precision formats exactly as printf does in the C
    // locale: "%.0f" for whole numbers below 1e15, else "%.9g".
    char buf[64];
    std::to_chars_result r;
    if (std::fabs(v) < 1e15 && v == std::floor(v))
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    else
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    out.append(buf, r.ptr);
}

} // namespace

Json Json::fromFloats(const float* values, size_t count)
{
    Json result = array();
    if (values == nullptr)
        return result;
    result.arr.reserve(count);
    for (size_t i = 0; i < count; ++i)
        result.arr.emplace_back(double(values[i]));
    return result;
}

const Json& Json::get(const std::string& key) const
{
    if (kind == Kind::Object) {
        auto it = obj.find(key);
        if (it != obj.end())
            return it->second;
    }
    return sharedNull();
}

const Json& Json::operator[](size_t index) const
{
    if (kind == Kind::Array && index < arr.size())
        return arr[index];
    return sharedNullItem();
}

const Json::Items& Json::items() const
{
    static const Items empty;
    return kind == Kind::Array ? arr : empty;
}

const Json::Members& Json::members() const
{
    static const Members empty;
    return kind == Kind::Object ? obj : empty;
}

const std::string& Json::s() const
{
    static const std::string empty;
    return kind == Kind::String ? str : empty;
}

bool Json::has(const std::string& key) const
{
    return kind == Kind::Object && obj.count(key) != 0;
}

size_t Json::size() const
{
    if (kind == Kind::Array)
        return arr.size();
    if (kind == Kind::Object)
        return obj.size();
    return 0;
}

double Json::number(double fallback) const
{
    return (kind == Kind::Bool || kind == Kind::Number) ? num : fallback;
}

double Json::finite(double fallback) const
{
    const double v = number(fallback);
    return std::isfinite(v) ? v : fallback;
}

float Json::finiteFloat(float fallback) const
{
    const double v = finite(fallback);
    return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? float(v) : fallback;
}

bool Json::flag(bool fallback) const
{
    if ((kind == Kind::Bool || kind == Kind::Number) && std::isfinite(num))
        return num != 0.0;
    return fallback;
}

int Json::integer(int fallback, int lo, int hi) const
{
    if (!((kind == Kind::Bool || kind == Kind::Number) && std::isfinite(num)))
        return fallback;
    double v = std::round(num);
    if (v < double(lo))
        v = double(lo);
    if (v > double(hi))
        v = double(hi);
    return int(v);
}

Json& Json::operator[](const std::string& key)
{
    if (kind != Kind::Object)
        *this = object();
    return obj[key];
}

void Json::push(Json value)
{
    if (kind != Kind::Array)
        *this = array();
    arr.push_back(std::move(value));
}

Json Json::parse(const std::string& text, bool* ok)
{
    size_t pos = 0;
    bool good = true;
    Json result = readValue(text, pos, good, 0);
    if (good) {
        skipSpace(text, pos);
        good = pos == text.size();
    }
    if (ok != nullptr)
        *ok = good;
    return good ? result : Json();
}

Json Json::parseValue(const std::string& text, size_t& pos, bool& ok)
{
    return readValue(text, pos, ok, 0);
}

std::string Json::parseString(const std::string& text, size_t& pos, bool& ok)
{
    std::string out;
    if (pos >= text.size() || text[pos] != '"') {
        ok = false;
        return out;
    }
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"')
            return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size())
            break;
        const char e = text[pos++];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (pos + 4 > text.size()) {
                ok = false; // keep reading plain bytes; the parse has failed
                break;
            }
            char hex[5] = {text[pos], text[pos + 1], text[pos + 2], text[pos + 3], 0};
            pos += 4;
            const locale_t loc = cLocale();
            appendUtf8(out, uint32_t(loc ? strtoul_l(hex, nullptr, 16, loc) : std::strtoul(hex, nullptr, 16)));
            break;
        }
        default: out += e; break;
        }
    }
    ok = false; // end of text before the closing quote
    return out;
}

void Json::write(std::string& out) const
{
    switch (kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += num != 0.0 ? "true" : "false"; break;
    case Kind::Number: writeNumber(out, num); break;
    case Kind::String: writeString(out, str); break;
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const Json& item : arr) {
            if (!first)
                out += ',';
            first = false;
            item.write(out);
        }
        out += ']';
        break;
    }
    case Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : obj) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            value.write(out);
        }
        out += '}';
        break;
    }
    }
}

std::string Json::toString() const
{
    std::string out;
    write(out);
    return out;
}

void Json::writeString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

bool Json::operator==(const Json& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::Null: return true;
    case Kind::Bool:
    case Kind::Number: return num == other.num;
    case Kind::String: return str == other.str;
    case Kind::Array: return arr == other.arr;
    case Kind::Object: return obj == other.obj;
    }
    return false;
}

} // namespace vtl
