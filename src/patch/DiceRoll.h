#pragma once

#include "flow/Dice.h"

#include <vector>

namespace vtl::flow {

// rollDice on the process-wide registry. Message thread.
DiceResult rollDice(const DiceSettings& settings, std::vector<float>& values, Rng& rng);

} // namespace vtl::flow
