#pragma once

#include "flow/Randomizer.h"

#include <vector>

namespace vtl::flow {

// rollModules on the process-wide registry. Message thread.
int rollModules(std::vector<float>& values, const std::vector<ParamRange>& ranges, Reach reach, Rng& rng);

} // namespace vtl::flow
