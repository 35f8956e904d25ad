#pragma once

#include "ui/cards/FlowRef.h"
#include "ui/cards/widgets/SlotChainRow.h"

#include <functional>

namespace vtl::ui::cards {

// Wires a slot chain row to a flow module instance: the current slot and the
// chain come from the instance's record, the playing chain position is the
// first holding `liveSlot`'s slot; picking a slot is one step "<Card> slot n",
// appending (while the chain is shorter than `maxChain`) one step "Chain +",
// setting or removing a chain entry one step "Chain step".
void connectSlots(SlotChainRow& row, const FlowRef& ref, std::function<int()> liveSlot, int maxChain);

} // namespace vtl::ui::cards
