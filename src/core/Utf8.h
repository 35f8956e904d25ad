#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtl {

// True when the `size` bytes are well-formed UTF-8 (RFC 3629): no stray
// continuation byte, no cut-off sequence, no overlong form (C0 AF is not
// "/"), no UTF-16 surrogate and nothing above U+10FFFF. A NUL byte counts as
// a character like any other; every byte is looked at.
bool isWellFormedUtf8(const char* data, size_t size);

// Appends the code point (at most U+10FFFF) in its shortest form. Surrogates
// are written as three bytes, as they come.
void appendUtf8(std::string& out, uint32_t codePoint);

// What repairUtf8 mends.
enum class Utf8Repair {
    // Only surrogates, each in its own three-byte sequence (ED A0..BF xx), as
    // readers that decode each escaped UTF-16 unit on its own hold them; any
    // other ill-formed sequence makes the repair fail.
    Surrogates,
    // Every ill-formed sequence.
    All,
};

// Well-formed UTF-8 for the `size` bytes: a high surrogate directly followed
// by a low one becomes the four-byte form of their character, any other
// surrogate U+FFFD, and with Utf8Repair::All every other ill-formed sequence
// U+FFFD too, one for each maximal part of a sequence that could have begun
// well (as the Unicode standard recommends). Replaces `out`; false, leaving
// `out` unspecified, when Utf8Repair::Surrogates meets something else
// ill-formed.
bool repairUtf8(const char* data, size_t size, Utf8Repair what, std::string& out);

} // namespace vtl
