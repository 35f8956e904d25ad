#pragma once

#include "patch/Graph.h"

// Short names for the two cable kinds in graph tests.
namespace vtl::test {

inline constexpr graph::CableKind kAudio = graph::CableKind::Audio;
inline constexpr graph::CableKind kNote = graph::CableKind::Note;

} // namespace vtl::test
