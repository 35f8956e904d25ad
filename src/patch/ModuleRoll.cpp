/*
 * Forwards to the overload that takes a table, supplying params() as that table.
 */
#include "patch/ModuleRoll.h"

#include "patch/ParamRegistry.h"

namespace vtl::flow {

int rollModules(std::vector<float>& values, const std::vector<ParamRange>& ranges, Reach reach, Rng& rng)
{
    return rollModules(params(), values, ranges, reach, rng);
}

} // namespace vtl::flow
