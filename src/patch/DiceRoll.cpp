/*
 * Forwards a roll to the overload that takes the registry, passing params().
 */
#include "patch/DiceRoll.h"

#include "patch/ParamRegistry.h"

namespace vtl::flow {

DiceResult rollDice(const DiceSettings& settings, std::vector<float>& values, Rng& rng)
{
    return rollDice(settings, params(), values, rng);
}

} // namespace vtl::flow
