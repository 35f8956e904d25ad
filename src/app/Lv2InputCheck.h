#pragma once

// The LV2 control input, checked before anything walks it. The LV2 helpers
// and the framework's wrapper step from event to event and from property to
// property by the sizes the input states, in 32-bit arithmetic and without
// looking at where the sequence ends: a property claiming 0xFFFFFFF0 bytes
// wraps the step to 0 and the walk never ends, and an object or a property
// cut by the end of the sequence is read past it.
#include <lv2/atom/atom.h>

#include <cstddef>
#include <cstdint>

namespace vtl::app {

// The atom types whose insides the plug-in's readers look into.
struct Lv2AtomTypes {
    uint32_t sequence = 0;
    uint32_t object = 0;
    uint32_t blank = 0;
    uint32_t urid = 0;
};

// The input as the readers may walk it: `in` itself when every event, and
// every property of every object event, lies within the sequence's stated
// size (a URID value holding its 4 bytes); otherwise a copy in `buffer`
// (`capacity` bytes, 8-byte aligned, at least sizeof(LV2_Atom_Sequence)) of
// the events that do, in order, as many as fit. An input of another type or
// too short for its header gives an empty sequence; a null one gives null.
// Reads only within the stated size, never allocates: any thread.
const LV2_Atom_Sequence* checkedInput(const LV2_Atom_Sequence* in, const Lv2AtomTypes& types, void* buffer,
                                      size_t capacity);

} // namespace vtl::app
