#pragma once

// The order in which both plug-in formats list the host parameters is frozen.
// Some hosts store automation by parameter index (Ardour keeps a VST3 lane as
// "parameter-N", N the parameter's position in the list), so a reorder
// re-targets saved automation to another parameter; once a session from
// before a reorder put its "Output" automation on "LFO 10 Smooth". What a
// host saves by id does not move: the values (the state and Ardour's VST3
// "Port" entries, by VST3 id), automation kept by VST3 id (the hash of the
// parameter id) and LV2 automation (by URI, "<plug-in URI>:<id>").
// The first kFrozenCount entries must keep the ids below, position for
// position; new host parameters are appended after them (registered last,
// with an id outside the leading groups of hostParameterOrder), never
// inserted. This order brought the effect slots into the first 512 and kept
// the macros and "Output" at 0 to 9, as the order before it had them.
//
// When this digest changes, the order changed: restore it. Only when
// parameters were appended do kFrozenCount and the digest move on, to the
// values the failing test prints.
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::hostorder {

constexpr size_t kFrozenCount = 1764;
constexpr uint64_t kFrozenDigest = 0x8fcf20b1ba6054f0ull;

// FNV-1a over "index:id\n" of the first `count` ids.
inline uint64_t digest(const std::vector<std::string>& ids, size_t count)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](const std::string& text) {
        for (const unsigned char c : text) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    };
    for (size_t i = 0; i < count && i < ids.size(); ++i)
        add(std::to_string(i) + ":" + ids[i] + "\n");
    return h;
}

} // namespace vtl::hostorder
