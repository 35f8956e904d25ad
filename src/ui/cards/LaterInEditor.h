#pragma once

#include "ui/UiContext.h"

#include <functional>

namespace vtl::ui::cards {

// Calls `fn` later on the message thread with the editor's own context, only
// while the context's editor still exists; dropped without a message manager.
void laterInEditor(UiContext& context, std::function<void(UiContext&)> fn);

} // namespace vtl::ui::cards
