#pragma once

// The order in which both plug-in formats list the host parameters is frozen.
// Hosts store automation by parameter index (Ardour keeps a VST3 lane as the
// parameter's position in the list), so a reorder re-targets saved automation
// to another parameter; once a session from before a reorder put its "Output"
// automation on "LFO 10 Smooth". The first kFrozenCount entries must keep the
// ids below, position for position; new host parameters are appended after
// them (registered last, with an id outside the leading groups of
// hostParameterOrder), never inserted.
//
// When this digest changes, the order changed: restore it. Only when
// parameters were appended do kFrozenCount and the digest move on, to the
// values the failing test prints.
#include <cstdint>
#include <string>
#include <vector>

namespace vtl::hostorder {

constexpr size_t kFrozenCount = 1764;
constexpr uint64_t kFrozenDigest = 0x3af1c76088f9fcfeull;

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
