#pragma once

#include <cstdint>

namespace vtl {

// Source of the ids that stamp every content record. Ids run 1, 2, 3 ... in
// order of creation across all threads; 0 is never handed out.
struct ContentId {
    // Thread-safe.
    static uint64_t next() noexcept;
};

} // namespace vtl
