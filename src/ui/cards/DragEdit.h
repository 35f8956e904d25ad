#pragma once

#include "patch/PatchData.h"
#include "ui/UiContext.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vtl::ui::cards {

// Makes a whole mouse drag over drawn data one undo step. `begin` at
// mouse-down snapshots the patch; during the drag the card applies changes
// without undo and sets `changed`; `end` at mouse-up silently returns to the
// snapshot and re-applies the drag's result as one named step.
struct DragEdit {
    explicit DragEdit(UiContext& ctx) : context(ctx) {}

    void begin();
    void end(const juce::String& name);

    UiContext& context;
    bool active = false;
    bool changed = false;
    std::optional<PatchData> before;
    std::vector<float> beforeValues;
};

} // namespace vtl::ui::cards
