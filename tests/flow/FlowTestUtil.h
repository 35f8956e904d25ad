#pragma once

#include "core/NoteEvent.h"
#include "flow/FlowParams.h"

#include <cstdint>
#include <vector>

namespace vtl::test {

inline constexpr flow::Card kCards[] = {flow::Card::Arp, flow::Card::Shaper, flow::Card::Glitch, flow::Card::Robin};

// A note event with the frame it happens at.
struct Timed {
    int64_t time;
    NoteEvent e;
};

// The values of a card after its first two.
inline std::vector<float> tail(const std::vector<float>& v)
{
    return {v.begin() + 2, v.end()};
}

} // namespace vtl::test
