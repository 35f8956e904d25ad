#pragma once

#include "content/SampleData.h"

#include <memory>
#include <string>

namespace vtl {

// An immutable noise record. It has no id of its own: it is told apart by the
// id of its recorded loop.
struct NoiseData {
    std::string name;
    // The entry's group name; "Colors", "Tape", "Vinyl" and "Space" mark a
    // colour that the noise layer generates live.
    std::string category;
    // The recorded loop; null for live colours.
    std::shared_ptr<const SampleData> sample;
};

} // namespace vtl
