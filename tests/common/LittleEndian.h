#pragma once

// Little-endian integers appended to a byte string, for the file fixtures
// tests and benchmarks write by hand.

#include <cstdint>
#include <string>

namespace vtl::test {

inline void put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

inline void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace vtl::test
