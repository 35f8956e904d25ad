#pragma once

#include <cstddef>

namespace vtl {

// True when the `size` bytes are well-formed UTF-8 (RFC 3629): no stray
// continuation byte, no cut-off sequence, no overlong form (C0 AF is not
// "/"), no UTF-16 surrogate and nothing above U+10FFFF. A NUL byte counts as
// a character like any other; every byte is looked at.
bool isWellFormedUtf8(const char* data, size_t size);

} // namespace vtl
