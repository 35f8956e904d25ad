#pragma once

#include "ui/UiContext.h"

#include <vector>

namespace vtl::ui::cards {

// The 2048-sample cycle a wavetable oscillator (0..7) shows now: the frame
// its first knob picks from the patch's resolved wavetable. False, leaving
// `out` alone, for another engine or a table without frames. Resolves content
// synchronously: call it from menu actions, never from paint.
bool oscCurrentCycle(UiContext& context, int osc, std::vector<float>& out);

} // namespace vtl::ui::cards
