#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vtl::test {
namespace {

// Well-formedness by decoding: a lead byte's pattern gives the length, the
// continuation bytes the code point, and the code point must need that
// length, lie outside the surrogates and within U+10FFFF.
bool referenceWellFormed(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        size_t length = 0;
        uint32_t cp = 0;
        if ((b & 0x80) == 0) {
            length = 1;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (length > 1 && cp < least[length])
            return false; // overlong
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

bool wellFormed(const std::string& s)
{
    return isWellFormedUtf8(s.data(), s.size());
}

TEST(Utf8, NamedFormsAreJudgedAsTheStandardSays)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with a NUL", std::string("a\0b", 3), true},
        {"e acute", "\xC3\xA9", true},
        {"euro sign", "\xE2\x82\xAC", true},
        {"smallest three-byte form", "\xE0\xA0\x80", true},
        {"smallest four-byte form", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"slash in two bytes", "\xC0\xAF", false},
        {"slash in three bytes", "\xE0\x80\xAF", false},
        {"slash in four bytes", "\xF0\x80\x80\xAF", false},
        {"NUL in two bytes", "\xC0\x80", false},
        {"U+7FF in three bytes", "\xE0\x9F\xBF", false},
        {"first surrogate", "\xED\xA0\x80", false},
        {"last surrogate", "\xED\xBF\xBF", false},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"stray continuation byte", "a\x80", false},
        {"cut-off euro sign", "\xE2\x82", false},
        {"FF", "\xFF", false},
        {"euro sign with an ASCII byte inside", "\xE2\x41\xAC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wellFormed(c.bytes), c.ok);
        EXPECT_EQ(referenceWellFormed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.ok);
    }
}

TEST(Utf8, EveryStringOfUpToThreeBytesAgreesWithDecoding)
{
    uint8_t s[4];
    int disagreements = 0;
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        s[0] = uint8_t(v >> 16);
        s[1] = uint8_t(v >> 8);
        s[2] = uint8_t(v);
        // Each string of one or two bytes once, as the prefix of the first
        // three-byte string that starts with it.
        const size_t shortest = (v & 0xFFFF) == 0 ? 1 : (v & 0xFF) == 0 ? 2 : 3;
        for (size_t n = shortest; n <= 3; ++n)
            disagreements += isWellFormedUtf8(reinterpret_cast<const char*>(s), n) != referenceWellFormed(s, n);
    }
    EXPECT_EQ(disagreements, 0);
    // Four-byte strings: every first and second byte, each continuation
    // range's ends and an ASCII byte after them.
    for (uint32_t v = 0; v < (1u << 16); ++v)
        for (const uint8_t third : {0x80, 0xBF, 0x41})
            for (const uint8_t fourth : {0x80, 0xBF, 0x41}) {
                const uint8_t four[4] = {uint8_t(v >> 8), uint8_t(v), third, fourth};
                disagreements +=
                    isWellFormedUtf8(reinterpret_cast<const char*>(four), 4) != referenceWellFormed(four, 4);
            }
    EXPECT_EQ(disagreements, 0);
}

} // namespace
} // namespace vtl::test
