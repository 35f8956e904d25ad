/*
 * Forwards to the rollDice overload that also takes parameters, supplying params() for them.
 */
#include "core/patch/DiceRoll.h"

#include "core/patch/ParamRegistry.h"

namespace vtl::flow {

DiceResult rollDice(const DiceSettings& settings, std::vector<float>& values, Rng& rng)
{
    return rollDice(settings, params(), values, rng);
}

} // namespace vtl::flow
