#include "core/Json.h"

#include "core/Utf8.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <memory>

namespace vtl {

// The payload of a String, Array or Object value, with the number of values
// that share it. `shareable` turns false for good once a reference into the
// payload was handed out (the building operator[]): a copy of such a value
// then takes a payload of its own, one level deep.
struct Json::Rep {
    const Kind kind;
    std::atomic<uint32_t> refs{1};
    bool shareable = true;

    explicit Rep(Kind k) : kind(k) {}
};

namespace {

template <typename T, Json::Kind K>
struct RepOf : Json::Rep {
    static constexpr Json::Kind kKind = K;
    T value;

    RepOf() : Rep(K) {}
    explicit RepOf(T v) : Rep(K), value(std::move(v)) {}
};

using StringRep = RepOf<std::string, Json::Kind::String>;
using ArrayRep = RepOf<Json::Items, Json::Kind::Array>;
using ObjectRep = RepOf<Json::Members, Json::Kind::Object>;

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

// The UTF-16 unit of the four bytes from `pos` (strtoul in base 16: it
// stops at the first byte it cannot use).
uint32_t hexUnit(const std::string& text, size_t pos)
{
    const char hex[5] = {text[pos], text[pos + 1], text[pos + 2], text[pos + 3], 0};
    const locale_t loc = cLocale();
    return uint32_t(loc ? strtoul_l(hex, nullptr, 16, loc) : std::strtoul(hex, nullptr, 16));
}

bool isHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// strtod's syntax (a leading '+', ".5", hexadecimal, inf, nan) in the C
// locale. Plain decimal numbers take the exact and much faster from_chars,
// which gives the same correctly rounded value; everything else, and every
// number out of range, goes to strtod.
bool readNumber(const std::string& text, size_t& pos, double& out)
{
    const char* start = text.c_str() + pos;
    const char* end = text.c_str() + text.size();
    const auto [ptr, ec] = std::from_chars(start, end, out);
    if (ec == std::errc() && ptr != start && *ptr != 'x' && *ptr != 'X' && *ptr != '.') {
        pos += size_t(ptr - start);
        return true;
    }
    char* stop = nullptr;
    const locale_t loc = cLocale();
    out = loc ? strtod_l(start, &stop, loc) : std::strtod(start, &stop);
    if (stop == start)
        return false;
    pos += size_t(stop - start);
    return true;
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

template <typename R>
const decltype(R::value)* payload(const Json::Rep* rep, Json::Kind kind)
{
    if (rep == nullptr || kind != R::kKind || rep->kind != R::kKind)
        return nullptr;
    return &static_cast<const R*>(rep)->value;
}

// Item counts of the arrays of the value that starts at `from`, in the order
// of their opening brackets: one pass over the value's bytes, so that the
// reader can give every array exactly its size (no growth, no copies).
// Malformed text only makes the counts wrong, which costs the reader growth.
std::vector<uint32_t> countItems(const std::string& text, size_t from)
{
    struct Open {
        size_t count; // index into the counts; npos for an object
        uint32_t commas;
        bool any;
    };
    std::vector<uint32_t> counts;
    std::vector<Open> open;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (isSpace(c))
            continue;
        Open* top = open.empty() ? nullptr : &open.back();
        if (c == ']' || c == '}') {
            if (top == nullptr)
                break;
            if (top->count != std::string::npos)
                counts[top->count] = top->any ? top->commas + 1 : 0;
            open.pop_back();
            if (open.empty())
                break;
            continue;
        }
        if (top != nullptr) {
            if (c == ',') {
                ++top->commas;
                continue;
            }
            top->any = true;
        }
        if (c == '[' || c == '{') {
            if (open.size() > size_t(Json::kMaxDepth))
                break; // the reader refuses this depth anyway
            open.push_back({c == '[' ? counts.size() : std::string::npos, 0, false});
            if (c == '[')
                counts.push_back(0);
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (open.empty()) {
            break; // a value that is no array or object
        }
    }
    return counts;
}

} // namespace

// Reading ------------------------------------------------------------------------

// Recursive-descent reader; `depth` bounds the recursion so that hostile
// input cannot exhaust the stack of the calling thread.
struct Json::Reader {
    const std::string& text;
    size_t& pos;
    bool& ok;
    const std::vector<uint32_t> counts;
    size_t nextCount = 0;

    Reader(const std::string& t, size_t& p, bool& good) : text(t), pos(p), ok(good), counts(countItems(t, p)) {}

    Json value(int depth)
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
            return c == '[' ? array(depth) : object(depth);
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
        double v = 0.0;
        if (!readNumber(text, pos, v)) {
            ok = false;
            return {};
        }
        return Json(v);
    }

    // Reads the items up to the closing bracket into `list`; false on an error.
    bool items(int depth, Items& list)
    {
        while (ok) {
            list.push_back(value(depth + 1));
            if (!ok)
                break;
            skipSpace(text, pos);
            if (pos >= text.size()) {
                ok = false;
            } else if (text[pos] == ',') {
                ++pos;
            } else if (text[pos] == ']') {
                ++pos;
                return true;
            } else {
                ok = false;
            }
        }
        return false;
    }

    Json array(int depth)
    {
        const uint32_t count = nextCount < counts.size() ? counts[nextCount] : 0;
        ++nextCount;
        Json result = Json::array();
        if (pos < text.size() && text[pos] == ']') {
            ++pos;
            return result;
        }
        Items& list = result.ownItems();
        list.reserve(count);
        if (!items(depth, list))
            return {};
        return result;
    }

    Json object(int depth)
    {
        Json result = Json::object();
        if (pos < text.size() && text[pos] == '}') {
            ++pos;
            return result;
        }
        Members& members = result.ownMembers();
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
            Json v = value(depth + 1);
            if (!ok)
                break;
            members.insert_or_assign(std::move(key), std::move(v)); // last duplicate wins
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
};

// Life of a value ------------------------------------------------------------------

Json::Json(const char* s) : kind(Kind::String)
{
    if (s != nullptr && *s != 0)
        rep_ = new StringRep(std::string(s));
}

Json::Json(std::string s) : kind(Kind::String)
{
    if (!s.empty())
        rep_ = new StringRep(std::move(s));
}

Json::Json(const Json& other) : kind(other.kind), num(other.num)
{
    if (other.rep_ == nullptr)
        return;
    if (other.rep_->shareable) {
        other.rep_->refs.fetch_add(1, std::memory_order_relaxed);
        rep_ = other.rep_;
    } else if (const auto* s = payload<StringRep>(other.rep_, other.rep_->kind)) {
        rep_ = new StringRep(*s);
    } else if (const auto* a = payload<ArrayRep>(other.rep_, other.rep_->kind)) {
        rep_ = new ArrayRep(*a);
    } else if (const auto* o = payload<ObjectRep>(other.rep_, other.rep_->kind)) {
        rep_ = new ObjectRep(*o);
    }
}

Json::Json(Json&& other) noexcept : kind(other.kind), num(other.num), rep_(other.rep_)
{
    other.kind = Kind::Null;
    other.num = 0.0;
    other.rep_ = nullptr;
}

Json& Json::operator=(const Json& other)
{
    if (this != &other) {
        Json copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Json& Json::operator=(Json&& other) noexcept
{
    if (this != &other) {
        Rep* old = rep_;
        kind = other.kind;
        num = other.num;
        rep_ = other.rep_;
        other.kind = Kind::Null;
        other.num = 0.0;
        other.rep_ = nullptr;
        release(old); // last: `other` may have lived inside the old payload
    }
    return *this;
}

Json::~Json()
{
    release(rep_);
}

void Json::release(Rep* rep) noexcept
{
    if (rep == nullptr || rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    switch (rep->kind) {
    case Kind::String: delete static_cast<StringRep*>(rep); break;
    case Kind::Array: delete static_cast<ArrayRep*>(rep); break;
    case Kind::Object: delete static_cast<ObjectRep*>(rep); break;
    default: break;
    }
}

namespace {

// The value's payload of type R made its own: created when missing, copied
// when shared or of another kind.
template <typename R>
decltype(R::value)& own(Json::Rep*& rep, void (*release)(Json::Rep*))
{
    if (rep != nullptr && (rep->kind != R::kKind || rep->refs.load(std::memory_order_acquire) != 1)) {
        R* copy = rep->kind == R::kKind ? new R(static_cast<R*>(rep)->value) : new R();
        release(rep);
        rep = copy;
    }
    if (rep == nullptr)
        rep = new R();
    return static_cast<R*>(rep)->value;
}

} // namespace

Json::Items& Json::ownItems()
{
    return own<ArrayRep>(rep_, &Json::release);
}

Json::Members& Json::ownMembers()
{
    return own<ObjectRep>(rep_, &Json::release);
}

Json Json::fromFloats(const float* values, size_t count)
{
    Json result = array();
    if (values == nullptr || count == 0)
        return result;
    Items& items = result.ownItems();
    items.reserve(count);
    for (size_t i = 0; i < count; ++i)
        items.emplace_back(double(values[i]));
    return result;
}

// Reading accessors --------------------------------------------------------------

const Json& Json::get(const std::string& key) const
{
    if (const Members* m = payload<ObjectRep>(rep_, kind)) {
        auto it = m->find(key);
        if (it != m->end())
            return it->second;
    }
    return sharedNull();
}

const Json& Json::operator[](size_t index) const
{
    if (const Items* a = payload<ArrayRep>(rep_, kind); a != nullptr && index < a->size())
        return (*a)[index];
    return sharedNullItem();
}

const Json::Items& Json::items() const
{
    static const Items empty;
    const Items* a = payload<ArrayRep>(rep_, kind);
    return a != nullptr ? *a : empty;
}

const Json::Members& Json::members() const
{
    static const Members empty;
    const Members* m = payload<ObjectRep>(rep_, kind);
    return m != nullptr ? *m : empty;
}

const std::string& Json::s() const
{
    static const std::string empty;
    const std::string* t = payload<StringRep>(rep_, kind);
    return t != nullptr ? *t : empty;
}

bool Json::has(const std::string& key) const
{
    const Members* m = payload<ObjectRep>(rep_, kind);
    return m != nullptr && m->count(key) != 0;
}

size_t Json::size() const
{
    if (kind == Kind::Array)
        return items().size();
    if (kind == Kind::Object)
        return members().size();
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

// Building ---------------------------------------------------------------------------

Json& Json::operator[](const std::string& key)
{
    if (kind != Kind::Object)
        *this = object();
    Members& m = ownMembers();
    rep_->shareable = false; // the reference below may be written through later
    return m[key];
}

void Json::push(Json value)
{
    if (kind != Kind::Array)
        *this = array();
    ownItems().push_back(std::move(value));
}

// Text -------------------------------------------------------------------------------

Json Json::parse(const std::string& text, bool* ok)
{
    size_t pos = 0;
    bool good = true;
    Json result = Reader(text, pos, good).value(0);
    if (good) {
        skipSpace(text, pos);
        good = pos == text.size();
    }
    if (ok != nullptr)
        *ok = good;
    return good ? std::move(result) : Json();
}

Json Json::parseValue(const std::string& text, size_t& pos, bool& ok)
{
    return Reader(text, pos, ok).value(0);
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
        // Plain bytes up to the next quote or backslash go in one piece.
        size_t run = pos;
        while (run < text.size() && text[run] != '"' && text[run] != '\\')
            ++run;
        out.append(text, pos, run - pos);
        pos = run;
        if (pos >= text.size())
            break;
        const char c = text[pos++];
        if (c == '"')
            return out;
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
            uint32_t unit = hexUnit(text, pos);
            pos += 4;
            // A pair of escaped surrogates is one character; a surrogate
            // without its partner is none.
            if (isHighSurrogate(unit) && pos + 6 <= text.size() && text[pos] == '\\' && text[pos + 1] == 'u'
                && isLowSurrogate(hexUnit(text, pos + 2))) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (hexUnit(text, pos + 2) - 0xDC00);
                pos += 6;
            } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                unit = 0xFFFD;
            }
            appendUtf8(out, unit);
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
    case Kind::String: writeString(out, s()); break;
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const Json& item : items()) {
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
        for (const auto& [key, value] : members()) {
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
    case Kind::String: return s() == other.s();
    case Kind::Array: return rep_ == other.rep_ || items() == other.items();
    case Kind::Object: return rep_ == other.rep_ || members() == other.members();
    }
    return false;
}

} // namespace vtl
