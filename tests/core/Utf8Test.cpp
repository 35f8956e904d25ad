/*
 * Checks UTF-8 validation and repair against decoders that work independently of them. A small
 * decoder written here is first held to a table of named cases, then compared with
 * isWellFormedUtf8 over every string of up to three bytes and a selection of four-byte ones.
 * Repair is checked in both modes, Surrogates and All, first by a table and then on seeded random
 * strings that a Python script mends too. The strings travel to the script through a temporary
 * file and come back through a pipe in the same order, so results are matched by position.
 */
#include "core/Utf8.h"

#include "common/BuildPaths.h"
#include "common/Python.h"
#include "core/Rng.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vtl::test {
namespace {

// Well-formedness by decoding: a lead byte's pattern gives the length, the
// continuation bytes the code point, and the code point must need that
// length, lie outside the surrogates and within U+10FFFF.
bool referenceWellFormed(const uint8_t* p, size_t n)
{
    // The step is at the end of the body, since it depends on the length found there.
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
        // A sequence cut off by the end is refused before its missing bytes are read. As i < n,
        // the subtraction cannot wrap.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends
            // as 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        // Indexed by length, the smallest code point that needs that many bytes. E0 80 AF decodes
        // to 0x2F, below 0x800, so it is refused.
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
    // The string with a NUL is given its length, because construction from a plain literal would
    // stop at the NUL.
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
        // The reference is held to the same table, so that the exhaustive comparison below rests
        // on a checked decoder.
        EXPECT_EQ(referenceWellFormed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.ok);
    }
}

TEST(Utf8, EveryStringOfUpToThreeBytesAgreesWithDecoding)
{
    uint8_t s[4];
    // Differences are counted rather than expected one by one, which keeps a systematic error from
    // printing millions of failures.
    int disagreements = 0;
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        s[0] = uint8_t(v >> 16);
        s[1] = uint8_t(v >> 8);
        s[2] = uint8_t(v);
        // Each string of one or two bytes once, as the prefix of the first
        // three-byte string that starts with it.
        const size_t shortest = (v & 0xFFFF) == 0 ? 1 : (v & 0xFF) == 0 ? 2 : 3;
        // For v = 0xC30000 this tests C3, C3 00 and C3 00 00; for 0xC3A900 only the two- and
        // three-byte strings; for 0xC3A941 only the full three bytes.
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
    // The counter was not reset, so a failure in the shorter strings shows up here again.
    EXPECT_EQ(disagreements, 0);
}

// Folds the return value into the text, so one table column can hold either the mended string or a
// refusal; whatever repairUtf8 left in out is then ignored. Callers that need the flag itself pass
// `repaired`.
std::string mended(const std::string& s, Utf8Repair what, bool* repaired = nullptr)
{
    std::string out;
    const bool ok = repairUtf8(s.data(), s.size(), what, out);
    if (repaired != nullptr)
        *repaired = ok;
    return ok ? out : std::string("(refused)");
}

TEST(Utf8, RepairJoinsSurrogatePairsAndReplacesWhatIsIllFormed)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        std::string surrogates; // mended with Utf8Repair::Surrogates ("(refused)": false)
        std::string all;        // with Utf8Repair::All
    };
    // ED A0 BC is D83C and ED BE B9 is DFB9; together they give 0x10000 + (0x3C << 10) + 0x3B9 =
    // 0x1F3B9, written F0 9F 8E B9. A lone surrogate becomes one U+FFFD for its three bytes, and
    // so does the cut-off E2 82, a valid beginning; in E0 80 AF no two bytes can begin a
    // character, so each byte gets its own. The literal before "b" is split because b is a hex
    // digit and would extend the escape.
    const Case cases[] = {
        {"well-formed text stays", "Keys \xF0\x9F\x8E\xB9 \xC3\xA9", "Keys \xF0\x9F\x8E\xB9 \xC3\xA9",
         "Keys \xF0\x9F\x8E\xB9 \xC3\xA9"},
        {"a pair as two three-byte sequences", "Keys \xED\xA0\xBC\xED\xBE\xB9", "Keys \xF0\x9F\x8E\xB9",
         "Keys \xF0\x9F\x8E\xB9"},
        {"the first pair", "\xED\xA0\x80\xED\xB0\x80", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"the last pair", "\xED\xAF\xBF\xED\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a lone high surrogate",
         "a\xED\xA0\xBC"
         "b",
         "a" + fffd + "b", "a" + fffd + "b"},
        {"a lone low surrogate", "a\xED\xBE\xB9", "a" + fffd, "a" + fffd},
        {"low before high", "\xED\xBE\xB9\xED\xA0\xBC", fffd + fffd, fffd + fffd},
        {"two highs, then a low", "\xED\xA0\xBC\xED\xA0\xBC\xED\xBE\xB9", fffd + "\xF0\x9F\x8E\xB9",
         fffd + "\xF0\x9F\x8E\xB9"},
        {"a high cut off before its low", "\xED\xA0\xBC\xED\xBE", "(refused)", fffd + fffd + fffd},
        {"slash in two bytes", "/\xC0\xAF", "(refused)", "/" + fffd + fffd},
        {"slash in three bytes", "\xE0\x80\xAF", "(refused)", fffd + fffd + fffd},
        {"cut-off euro sign", "\xE2\x82", "(refused)", fffd},
        {"euro sign with an ASCII byte inside", "\xE2\x41\xAC", "(refused)", fffd + "A" + fffd},
        {"Latin-1 e acute", "caf\xE9", "(refused)", "caf" + fffd},
        {"U+110000", "\xF4\x90\x80\x80", "(refused)", fffd + fffd + fffd + fffd},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mended(c.bytes, Utf8Repair::Surrogates), c.surrogates);
        EXPECT_EQ(mended(c.bytes, Utf8Repair::All), c.all);
        // Guards the table itself: a repair in mode All must leave well-formed text.
        EXPECT_TRUE(wellFormed(c.all));
    }
}

// Seeded strings of the bytes where sequences begin and end, whole surrogates
// among them, mended as a script mends them with Python's own UTF-8 decoder.
TEST(Utf8, RepairAgreesWithPythonsDecoder)
{
    const uint8_t bytes[] = {0x41, 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xAF, 0xB0, 0xBF, 0xC0, 0xC1,
                             0xC2, 0xDF, 0xE0, 0xE2, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const char* surrogates[] = {"\xED\xA0\x80", "\xED\xAF\xBF", "\xED\xA0\xBC",
                                "\xED\xB0\x80", "\xED\xBE\xB9", "\xED\xBF\xBF"};
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    Rng rng(7);
    std::vector<std::string> inputs;
    for (int k = 0; k < 20000; ++k) {
        std::string s;
        const int parts = 1 + int(rng.below(10));
        for (int i = 0; i < parts; ++i) {
            // About a third of the parts are whole surrogates, so that pairs, reversed pairs and
            // lone halves turn up often among the stray bytes.
            if (rng.below(3) == 0)
                s += surrogates[rng.below(std::size(surrogates))];
            else
                s += char(bytes[rng.below(std::size(bytes))]);
        }
        inputs.push_back(s);
    }

    // mkstemp writes the chosen name over the X's, so this has to be a writable array; afterwards
    // it holds the real path.
    char path[] = "/tmp/vtl-utf8-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* file = fdopen(fd, "w");
    ASSERT_NE(file, nullptr);
    // One line of hex digits per string, since the strings contain NUL and other bytes that plain
    // text would not carry reliably.
    for (const std::string& s : inputs) {
        for (const char c : s)
            std::fprintf(file, "%02x", unsigned(uint8_t(c)));
        std::fprintf(file, "\n");
    }
    // Closing flushes the buffered lines, so the script finds the whole input when it starts.
    std::fclose(file);
    const std::string command =
        std::string(pythonProgram()) + " " + paths::testDataDir() + "/utf8_repair_reference.py " + path;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::pair<std::string, bool>> reference;
    // Ten parts of at most three bytes make 30 bytes. Replacing a stray byte by U+FFFD also gives
    // three, so a mended string needs at most 60 digits.
    char hex[512];
    int onlySurrogates = 0;
    while (std::fscanf(pipe, "%511s %d", hex, &onlySurrogates) == 2) {
        std::string s;
        // Two digits make one byte; a field that begins with '-' gives the empty string.
        for (size_t i = 0; hex[i] != '-' && hex[i] != 0 && hex[i + 1] != 0; i += 2)
            s += char(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16));
        reference.emplace_back(s, onlySurrogates != 0);
    }
    // pclose waits for the script to end, so the input file is removed only after it has been
    // read.
    pclose(pipe);
    unlink(path);
    // The loop below indexes reference by the input's position, so a script that failed or stopped
    // early must end the test here.
    ASSERT_EQ(reference.size(), inputs.size());

    int disagreements = 0, refusalsDiffer = 0, mendedBySurrogates = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
        bool repaired = false;
        const std::string surrogatesOnly = mended(inputs[k], Utf8Repair::Surrogates, &repaired);
        const std::string all = mended(inputs[k], Utf8Repair::All);
        disagreements += all != reference[k].first;
        refusalsDiffer += repaired != reference[k].second;
        if (repaired) {
            ++mendedBySurrogates;
            // When the Surrogates mode accepts a string, nothing else in it was ill-formed, so
            // both modes must produce the same text.
            disagreements += surrogatesOnly != reference[k].first;
        }
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(refusalsDiffer, 0);
    EXPECT_GT(mendedBySurrogates, 1000) << "the strings hardly test the surrogate repair";
}

} // namespace
} // namespace vtl::test
