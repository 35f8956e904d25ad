#include "ui/cards/DiceSheet.h"

namespace vtl::ui::cards {

flow::DiceSettings& diceSettings()
{
    static flow::DiceSettings settings;
    return settings;
}

} // namespace vtl::ui::cards
