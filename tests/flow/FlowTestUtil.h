#pragma once

#include "core/NoteEvent.h"
#include "flow/FlowParams.h"

#include <cstdint>
#include <vector>

namespace vtl::test {

using flow::kCards; // the one list of the flow modules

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
