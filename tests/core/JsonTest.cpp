/*
 * Feeds texts and values to the JSON class and compares results with literal text, raw bytes or
 * printf output: what parses, how numbers and strings are written, how readers, builders and
 * copies behave. Parsing reports success through a bool beside the returned value, so expectations
 * usually preset that bool to the wrong answer; a parser that left it untouched would then fail.
 * Many checks go through toString(), so a change in the writer's format can break parsing and
 * copying cases too. The locale is shared by the whole process, so the cases that set it affect
 * whatever runs alongside them.
 */
#include "core/Json.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <pthread.h>
#include <string>

using vtl::Json;

namespace {

// A failed parse still yields text here, because the null value is written as "null". Callers
// therefore have to check ok as well as the string.
std::string roundTrip(const std::string& text, bool* ok)
{
    return Json::parse(text, ok).toString();
}

// Runs `fn` on a thread with a small stack, as a host's worker thread might have.
template <typename Fn>
void runOnSmallStack(size_t stackBytes, Fn fn)
{
    pthread_attr_t attr;
    // A failed ASSERT returns from this helper only, and the calling test carries on. Results
    // filled in by fn need starting values that make the caller's later checks fail.
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create takes,
    // so fn itself travels through the void* argument.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<Fn*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
    // The join has to come before the return: the thread works on fn, which lives in this stack
    // frame, and fn may in turn refer to the caller's locals.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

TEST(JsonParseTest, AcceptedTextsAndTheirCanonicalForm)
{
    struct Case {
        const char* text;
        const char* written;
    };
    // The parser takes more than strict JSON, such as a leading plus, a bare leading point and
    // hexadecimal, and the writer normalises it. A repeated key keeps its last value, and members
    // come out sorted by key at each level, so "b" before "a" in the input is swapped.
    const Case cases[] = {
        {"  { }  ", "{}"},
        {"[ ]", "[]"},
        {"{\"k\":1,\"k\":2}", "{\"k\":2}"},
        {"[true,false,null]", "[true,false,null]"},
        {" \t\r\n[ 1 , \"a\" , {\"x\" : [ ] } ] \n", "[1,\"a\",{\"x\":[]}]"},
        {"+5", "5"},
        {".5", "0.5"},
        {"0x10", "16"},
        {"-2.5e3", "-2500"},
        {"\"\"", "\"\""},
        {"{\"b\":1,\"a\":{\"d\":2,\"c\":3}}", "{\"a\":{\"c\":3,\"d\":2},\"b\":1}"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(roundTrip(c.text, &ok), c.written) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
}

TEST(JsonParseTest, RejectedTextsGiveNullAndFalse)
{
    // These cover missing or extra separators, unfinished literals, strings and containers, an
    // escape cut off by the end of input, and anything but white space after a complete value. A
    // failure gives null, not the part read so far.
    const char* cases[] = {
        "",    "   ", "[1,2,]", "[1 2]", "{\"a\" 1}", "{1:2}",     "{\"a\":1,}", "[truefalsenull]", "truex",
        "nul", "-",   "[1]x",   "\"abc", "\"ab\\",    "\"\\u12\"", "[",          "{\"a\":",         "]",
    };
    for (const char* text : cases) {
        bool ok = true;
        const Json v = Json::parse(text, &ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(v.isNull()) << text;
    }
}

TEST(JsonParseTest, StringEscapesDecode)
{
    // The expected bytes are a std::string because one case holds a zero byte, which would end a C
    // string early.
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Some literals are split before "b" because a C++ hex escape takes every hex digit that
    // follows. For the pair d83c dfb9, 0x3C shifted left by 10 plus 0x3B9 plus 0x10000 gives
    // U+1F3B9, which is F0 9F 8E B9 in UTF-8. An unknown escape such as \q keeps the character
    // after the backslash, and raw control or non-UTF-8 bytes pass unchanged.
    const Case cases[] = {
        {"\"a\\u00e9b\"",
         "a\xC3\xA9"
         "b"},
        {"\"\\u20AC\"", "\xE2\x82\xAC"},
        {"\"\\u0041\\u0000z\"", std::string("A\0z", 3)},
        {"\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {"\"\\\"\\\\\\/\\q\"", "\"\\/q"},
        {"\"raw\x01\xFF\"", "raw\x01\xFF"},
        // UTF-16 surrogates, as writers that escape every non-ASCII character
        // write a character beyond U+FFFF: a pair is that character in four
        // bytes, any other surrogate U+FFFD.
        {"\"Keys \\ud83c\\udfb9\"", "Keys \xF0\x9F\x8E\xB9"},
        {"\"\\uD800\\uDC00\\uDBFF\\uDFFF\"", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"\"a\\ud83cb\"",
         "a\xEF\xBF\xBD"
         "b"},
        {"\"\\udfb9\\ud83c\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\"\\ud83c\\u00e9\"", "\xEF\xBF\xBD\xC3\xA9"},
        {"\"\\ud83c\\n\"", "\xEF\xBF\xBD\n"},
        {"\"\\ud83c\\ud83c\\udfb9\"", "\xEF\xBF\xBD\xF0\x9F\x8E\xB9"},
        {"\"\xF0\x9F\x8E\xB9\"", "\xF0\x9F\x8E\xB9"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const Json v = Json::parse(c.text, &ok);
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(v.s(), c.bytes) << c.text;
    }
}

TEST(JsonParseTest, PartialReadersAdvanceAndKeepFailure)
{
    const std::string text = "  [1, 2] tail";
    size_t pos = 0;
    bool ok = true;
    // Unlike parse, parseValue accepts text after the value and leaves pos just behind it: two
    // spaces and six characters of array bring pos from 0 to 8.
    const Json v = Json::parseValue(text, pos, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(text.substr(pos), " tail");

    // parseString starts on the opening quote, index 2 here, and stops behind the closing one at
    // index 9. The escaped quote in between does not end the string.
    pos = 2;
    const std::string s = "x \"ab\\\"c\" y";
    EXPECT_EQ(Json::parseString(s, pos, ok), "ab\"c");
    EXPECT_EQ(s.substr(pos), " y");

    // Once false, ok never becomes true again.
    ok = false;
    pos = 0;
    Json::parseValue("1", pos, ok);
    EXPECT_FALSE(ok);
}

TEST(JsonParseTest, NestingIsBoundedAndSafeOnSmallStacks)
{
    // Wraps a single 0 in depth containers, so depth 2 with objects gives {"a":{"a":0}}.
    auto nested = [](int depth, bool objects) {
        std::string t;
        for (int i = 0; i < depth; ++i)
            t += objects ? "{\"a\":" : "[";
        t += "0";
        for (int i = 0; i < depth; ++i)
            t += objects ? "}" : "]";
        return t;
    };
    bool okArr256 = false, okObj256 = false, okArr257 = true, okObj257 = true, okHuge = true;
    bool hugeIsNull = false;
    // Both the deepest accepted nesting and the rejected ones must fit in 256 KiB of stack.
    // Raising kMaxDepth or enlarging the parser's stack frames can crash here instead of failing
    // an expectation.
    runOnSmallStack(256 * 1024, [&] {
        Json::parse(nested(Json::kMaxDepth, false), &okArr256);
        Json::parse(nested(Json::kMaxDepth, true), &okObj256);
        Json::parse(nested(Json::kMaxDepth + 1, false), &okArr257);
        Json::parse(nested(Json::kMaxDepth + 1, true), &okObj257);
        // A parser that recursed for each of the 100000 brackets would have less than 3 bytes of
        // stack per level, so the depth limit has to stop it early.
        hugeIsNull = Json::parse(std::string(100000, '['), &okHuge).isNull();
    });
    EXPECT_TRUE(okArr256);
    EXPECT_TRUE(okObj256);
    EXPECT_FALSE(okArr257);
    EXPECT_FALSE(okObj257);
    EXPECT_FALSE(okHuge);
    EXPECT_TRUE(hugeIsNull);
}

TEST(JsonWriteTest, NumberFormat)
{
    struct Case {
        double v;
        const char* text;
    };
    // Whole numbers below 1e15 in magnitude are written with all their digits, others with nine
    // significant digits: 999999999999999 stays as it is, while 1e15 becomes 1e+15. Nine digits do
    // not restore every double, as 1/3 shows. JSON has no infinity or NaN, so those are written as
    // 0.
    const Case cases[] = {
        {3.0, "3"},
        {0.1, "0.1"},
        {1e15, "1e+15"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.333333333"},
        {999999999999999.0, "999999999999999"},
        {-123456789.0, "-123456789"},
        {2.5, "2.5"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Json(c.v).toString(), c.text) << c.v;
}

TEST(JsonWriteTest, NumbersMatchPrintfInTheCLocale)
{
    // The reference is printf itself, run in the "C" locale.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    vtl::Rng rng(42);
    char buf[64];
    for (int i = 0; i < 2000; ++i) {
        const double mag = std::pow(10.0, double(rng.below(40)) - 20.0);
        double v = rng.bipolar() * mag;
        // Flooring every third value makes sure that whole numbers, which take the other format,
        // occur often enough.
        if (i % 3 == 0)
            v = std::floor(v);
        // The choice of format repeats the writer's rule and must change along with it. Under
        // %.9g, 123456789012 would shrink to 1.23456789e+11 and lose digits.
        if (std::fabs(v) < 1e15 && v == std::floor(v))
            std::snprintf(buf, sizeof buf, "%.0f", v);
        else
            std::snprintf(buf, sizeof buf, "%.9g", v);
        ASSERT_EQ(Json(v).toString(), buf);
    }
}

TEST(JsonWriteTest, StringEscapesAndByteRoundTrip)
{
    std::string out;
    Json::writeString(out, std::string("\t\"\b\x01/\\\n\r\x7F\xC3\xA9"));
    EXPECT_EQ(out, "\"\\t\\\"\\u0008\\u0001/\\\\\\n\\r\x7F\xC3\xA9\"");

    // Strings hold plain bytes: zero and sequences that are not valid UTF-8 have to survive
    // writing and parsing.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    bool ok = false;
    const Json back = Json::parse(Json(all).toString(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.s(), all);
}

TEST(JsonWriteTest, ObjectKeysAreWrittenInByteOrder)
{
    Json o;
    // Keys compare as unsigned bytes, not as numbers or signed chars: "10" precedes "2", and the
    // key starting with 0xC3 follows "z" (0x7A).
    for (const char* k : {"b", "B", "a", "10", "2", "\xC3\xA9", "z"})
        o[k] = 1;
    EXPECT_EQ(o.toString(), "{\"10\":1,\"2\":1,\"B\":1,\"a\":1,\"b\":1,\"z\":1,\"\xC3\xA9\":1}");

    // write appends to the string it is given and does not clear it first.
    std::string out = "prefix";
    Json(true).write(out);
    EXPECT_EQ(out, "prefixtrue");
}

TEST(JsonValueTest, DocumentRoundTrip)
{
    Json doc;
    doc["name"] = "Saw \"Lead\"\n";
    doc["version"] = 1;
    doc["gain"] = -0.25;
    doc["on"] = true;
    doc["nothing"] = Json();
    Json& list = doc["list"];
    list.push(1.5);
    list.push(Json::object());
    list.push(Json::array());
    // Each non-const operator[] creates the missing member and turns a null into an object, so a
    // whole path can be built in one statement.
    doc["nested"]["deeper"]["key"] = "v";

    const std::string text = doc.toString();
    bool ok = false;
    const Json back = Json::parse(text, &ok);
    ASSERT_TRUE(ok);
    // Equality holds because the numbers used here fit in nine significant digits; a value like
    // 1/3 would come back slightly different.
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.toString(), text);
}

TEST(JsonValueTest, ReadersNeverFail)
{
    // A null pointer is allowed for ok when the caller does not need the outcome. The values are
    // const so that operator[] only reads; on a non-const value it could build members.
    const Json arr = Json::parse("[1,\"x\",true]", nullptr);
    const Json obj = Json::parse("{\"a\":1}", nullptr);
    const Json str("text");

    EXPECT_TRUE(arr.get("a").isNull());
    EXPECT_TRUE(obj.get("missing").isNull());
    EXPECT_EQ(&arr.get("a"), &obj.get("missing")); // the one shared null
    EXPECT_TRUE(arr[3].isNull());
    EXPECT_TRUE(obj[0].isNull());
    EXPECT_EQ(arr[1].s(), "x");
    EXPECT_EQ(Json(2.0).s(), "");
    // The argument is the fallback for kinds that hold no number. A bool does count as one, so
    // true reads as 1 and not as 7.
    EXPECT_EQ(str.number(7), 7);
    EXPECT_EQ(arr[2].number(7), 1);
    EXPECT_TRUE(obj.items().empty());
    EXPECT_TRUE(arr.members().empty());
    EXPECT_TRUE(obj.has("a"));
    EXPECT_FALSE(arr.has("a"));
    EXPECT_FALSE(obj.has("b"));
    EXPECT_EQ(arr.size(), 3u);
    EXPECT_EQ(obj.size(), 1u);
    EXPECT_EQ(str.size(), 0u);
}

TEST(JsonValueTest, FieldReadersRejectNonFiniteAndSaturate)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_EQ(Json(nan).finite(3), 3);
    EXPECT_EQ(Json(-inf).finite(3), 3);
    EXPECT_EQ(Json(true).finite(3), 1);
    // 1e300 is finite as a double but beyond the float range, so the fallback is returned and not
    // an infinity.
    EXPECT_EQ(Json(1e300).finiteFloat(2.0f), 2.0f);
    EXPECT_EQ(Json(0.5).finiteFloat(2.0f), 0.5f);

    struct IntCase {
        Json v;
        int expected;
    };
    // The arguments are fallback, low and high. Halves round away from zero, so 2.5 gives 3 and
    // -2.5 gives -3. A finite value out of range clamps to the nearer limit, while NaN, infinity
    // and non-numbers give the fallback 7.
    const IntCase ints[] = {
        {Json(2.5), 3}, {Json(-2.5), -3}, {Json(2.4999), 2}, {Json(1e300), 100}, {Json(-1e300), -100},
        {Json(nan), 7}, {Json(inf), 7},   {Json(true), 1},   {Json("5"), 7},     {Json(), 7},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(c.v.integer(7, -100, 100), c.expected) << c.v.toString();

    // Any non-zero number counts as true, even 0.1. NaN and strings give the fallback, so the text
    // "true" is not read as a bool.
    EXPECT_TRUE(Json(0.1).flag(false));
    EXPECT_FALSE(Json(0.0).flag(true));
    EXPECT_TRUE(Json(nan).flag(true));
    EXPECT_FALSE(Json(nan).flag(false));
    EXPECT_FALSE(Json("true").flag(false));
}

TEST(JsonValueTest, BuildersReplaceOtherKinds)
{
    Json v("text");
    // The statement matters even though its result is dropped: indexing by key discards the text
    // and adds a null member.
    v["k"];
    EXPECT_TRUE(v.isObject());
    EXPECT_EQ(v.toString(), "{\"k\":null}");
    EXPECT_TRUE(v.s().empty());

    Json o = Json::parse("{\"a\":1}", nullptr);
    o.push(5);
    EXPECT_EQ(o.toString(), "[5]");
    EXPECT_TRUE(o.members().empty());

    Json n(4.0);
    n.push(1);
    // Changing kind also resets the old number, so no stale value can be read through num.
    EXPECT_EQ(n.num, 0.0);
}

TEST(JsonValueTest, CopiesAreDeepAndMovesLeaveSourcesValid)
{
    Json a;
    a["x"].push(1);
    Json b = a;
    b["x"].push(2);
    EXPECT_EQ(a.toString(), "{\"x\":[1]}");
    EXPECT_EQ(b.toString(), "{\"x\":[1,2]}");

    Json& self = a;
    a = self;
    EXPECT_EQ(a.toString(), "{\"x\":[1]}");

    Json c = std::move(b);
    EXPECT_EQ(c.toString(), "{\"x\":[1,2]}");
    b["y"] = 1; // the moved-from value is still usable
    EXPECT_EQ(b.get("y").number(0), 1);
}

// Copies share the text, items and members until one of them changes; a
// change never shows in another copy, also not through a reference that the
// building operator[] handed out before the copy was made.
TEST(JsonValueTest, CopiesShareUntilWrittenAndStayIndependent)
{
    bool ok = false;
    const Json parsed = Json::parse(R"({"a":[1,2],"b":"text","c":{"d":1}})", &ok);
    ASSERT_TRUE(ok);
    Json copy = parsed;
    // Equal addresses show that the copy shares its storage, and that reading through get() on a
    // non-const copy does not detach it.
    EXPECT_EQ(&copy.get("a").items(), &parsed.get("a").items());
    EXPECT_EQ(&copy.get("b").s(), &parsed.get("b").s());
    copy["a"].push(3);
    copy["c"]["d"] = 2;
    copy["b"] = "other";
    EXPECT_EQ(parsed.toString(), R"({"a":[1,2],"b":"text","c":{"d":1}})");
    EXPECT_EQ(copy.toString(), R"({"a":[1,2,3],"b":"other","c":{"d":2}})");

    Json built;
    Json& inner = built["x"];
    inner["y"] = 1;
    const Json before = built;
    // inner was handed out before the copy, so its target must not be storage that before shares.
    // The write still has to reach built, which the final comparison confirms.
    inner["y"] = 2;
    inner["z"].push(true);
    Json& again = built["x"];
    const Json middle = built;
    again["y"] = 3;
    EXPECT_EQ(before.toString(), R"({"x":{"y":1}})");
    EXPECT_EQ(middle.toString(), R"({"x":{"y":2,"z":[true]}})");
    EXPECT_EQ(built.toString(), R"({"x":{"y":3,"z":[true]}})");

    // Assigning a value its own part, and to itself through a copy.
    Json nest = Json::parse(R"({"k":{"k":{"k":1}}})", &ok);
    // The source lives inside the value being replaced, so the assignment must keep hold of it
    // before releasing the old content.
    nest = nest.get("k");
    EXPECT_EQ(nest.toString(), R"({"k":{"k":1}})");
    Json alias = nest;
    nest = alias;
    EXPECT_EQ(nest, alias);
}

TEST(JsonValueTest, FromFloats)
{
    const float values[] = {0.5f, 100.0f, 0.1f};
    EXPECT_EQ(Json::fromFloats(values, 0).toString(), "[]");
    EXPECT_TRUE(Json::fromFloats(values, 0).isArray());
    EXPECT_EQ(Json::fromFloats(values, 2).toString(), "[0.5,100]");
    // Widened, not re-rounded: 0.1f keeps its float value.
    EXPECT_EQ(Json::fromFloats(values + 2, 1)[0].num, double(0.1f));
    // A null pointer gives an empty array whatever the count, and is not read.
    EXPECT_EQ(Json::fromFloats(nullptr, 3).toString(), "[]");
}

TEST(JsonLocaleTest, NumbersIgnoreACommaDecimalLocale)
{
    // The host may switch the process to a comma-decimal locale; the
    // de_DE.UTF-8 locale must be installed for this test to be meaningful.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is not installed";
    char probe[16];
    // Captures how printf writes 0.5 while the locale is switched, as proof that the switch has an
    // effect.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string probed = probe;

    bool ok = false;
    const Json v = Json::parse("[0.5,-1.25e2,+5,.5]", &ok);
    const std::string written = Json::parse("[0.5,1e20,0.333]", nullptr).toString();
    // The locale goes back before the checks run, because a failed ASSERT would leave the test at
    // once and keep the comma locale for those that follow.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(probed, "0,5"); // the locale really is in effect
    ASSERT_TRUE(ok);
    EXPECT_EQ(v[0].num, 0.5);
    EXPECT_EQ(v[1].num, -125.0);
    EXPECT_EQ(v[2].num, 5.0);
    EXPECT_EQ(v[3].num, 0.5);
    EXPECT_EQ(written, "[0.5,1e+20,0.333]");
}
