#pragma once

#include "flow/DiceSettings.h"

namespace vtl::ui::cards {

// The dice settings of the process, shared by every editor; the editor
// restores them from and saves them to the application settings.
flow::DiceSettings& diceSettings();

} // namespace vtl::ui::cards
