#pragma once

#include "core/Params.h"

namespace vtl {

// The one registry, built on first call (thread-safe) and read-only afterwards.
// Its registration order lists every parameter group, so it sits above them all.
const ParamTable& params();

} // namespace vtl
