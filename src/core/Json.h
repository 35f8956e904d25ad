#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace vtl {

// A tagged JSON value with a forgiving reader interface and a compact writer.
//
// Reading never fails: absent keys, wrong kinds and indices out of range give
// shared null or empty values, so section readers simply keep their defaults.
// Object keys are kept in byte-wise sorted order, which is also the order in
// which they are written. A value is not synchronised; use one per thread.
//
// A value is 24 bytes: its kind, its number and one pointer to the text,
// items or members. That payload is shared between copies until one of them
// changes (so copying a parsed tree, or a record holding one, costs nothing)
// and a copy still behaves as a deep copy: changing one never changes the
// other. A reference handed out by the building operator[] stays private to
// its value, so writing through it later never reaches a copy.
class Json {
public:
    enum class Kind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    using Items = std::vector<Json>;
    using Members = std::map<std::string, Json>; // std::less<std::string> compares unsigned bytes

    Kind kind = Kind::Null;
    double num = 0.0; // Bool holds 1.0 or 0.0; 0 for the other kinds

    Json() = default;
    Json(bool b) : kind(Kind::Bool), num(b ? 1.0 : 0.0) {}
    Json(double v) : kind(Kind::Number), num(v) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Json(T v) : kind(Kind::Number), num(double(v)) {}
    Json(const char* s);
    Json(std::string s);
    // Any other pointer would silently become a Bool.
    template <typename T>
    Json(T*) = delete;
    // An empty value of the given kind.
    explicit Json(Kind k) : kind(k) {}

    Json(const Json& other);
    Json(Json&& other) noexcept;
    Json& operator=(const Json& other);
    Json& operator=(Json&& other) noexcept;
    ~Json();

    static Json array() { return Json(Kind::Array); }
    static Json object() { return Json(Kind::Object); }

    // An array of `count` numbers, the floats widened to double, in order.
    static Json fromFloats(const float* values, size_t count);
    // An array of every record's toJson(), in order.
    template <typename Records>
    static Json fromRecords(const Records& records)
    {
        Json a = array();
        for (const auto& r : records)
            a.push(r.toJson());
        return a;
    }

    // Reading (const, never fails).
    const Json& get(const std::string& key) const;
    const Json& operator[](size_t index) const;
    // Same lookup as the const one; keeps `j[0]` unambiguous on a mutable value.
    const Json& operator[](size_t index) { return static_cast<const Json&>(*this)[index]; }
    const Items& items() const;
    const Members& members() const;
    const std::string& s() const;
    bool has(const std::string& key) const;
    // Items of an Array, members of an Object, else 0.
    size_t size() const;

    bool isNull() const { return kind == Kind::Null; }
    bool isBool() const { return kind == Kind::Bool; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isObject() const { return kind == Kind::Object; }

    // `num` for a Bool or Number, else `fallback`.
    double number(double fallback) const;
    // As number(), but a non-finite number also gives `fallback`: the reader
    // for values from files that must never carry inf or NaN further.
    double finite(double fallback) const;
    // As finite(), for float fields: a value outside float range also gives `fallback`.
    float finiteFloat(float fallback) const;
    // A Bool or finite Number is true when not 0; anything else gives `fallback`.
    bool flag(bool fallback) const;
    // A Bool or finite Number rounded half away from zero and clamped to
    // lo..hi (in double, so huge values saturate); anything else gives `fallback`.
    int integer(int fallback, int lo, int hi) const;

    // Building. A value of another kind is first replaced by an empty Object
    // (operator[]) or Array (push), discarding what it held.
    Json& operator[](const std::string& key);
    void push(Json value);

    // Text. parse() fails (null result, *ok false) on any grammar error,
    // trailing non-whitespace, or nesting deeper than kMaxDepth.
    static constexpr int kMaxDepth = 256;
    static Json parse(const std::string& text, bool* ok);
    void write(std::string& out) const; // appends, never clears
    std::string toString() const;
    static void writeString(std::string& out, const std::string& text);
    // One value from `pos`; advances `pos`; sets `ok` false on error, never back to true.
    static Json parseValue(const std::string& text, size_t& pos, bool& ok);
    // `pos` at the opening quote; leaves it after the closing quote. A \u
    // escape gives its character in UTF-8; an escaped surrogate pair gives
    // one four-byte character, and a surrogate without its partner U+FFFD.
    // Unescaped bytes are copied as they are.
    static std::string parseString(const std::string& text, size_t& pos, bool& ok);

    bool operator==(const Json& other) const;

    // The shared payload of strings, arrays and objects (defined in Json.cpp).
    struct Rep;

private:
    struct Reader;

    static void release(Rep* rep) noexcept;
    // The payload of the value's kind, unshared and created when missing.
    Items& ownItems();
    Members& ownMembers();

    Rep* rep_ = nullptr; // text, items or members; null while empty
};

} // namespace vtl
