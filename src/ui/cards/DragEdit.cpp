/*
 * Turns the unrecorded changes of a drag into one undo step: begin keeps the starting state, and
 * end rewinds to it and applies the final state again with undo on.
 */
#include "ui/cards/DragEdit.h"

#include "plugin/PatchModel.h"

#include <algorithm>

namespace vtl::ui::cards {

void DragEdit::begin()
{
    if (context.model == nullptr)
        return;
    before = *context.model->patch();
    beforeValues = context.model->values();
    active = true;
    changed = false;
}

void DragEdit::end(const juce::String& name)
{
    if (!active)
        return;
    active = false;
    // A press that changed nothing leaves no undo step.
    if (!changed || !before.has_value() || context.model == nullptr) {
        before.reset();
        return;
    }
    auto& model = *context.model;
    const PatchData after = *model.patch();
    const auto afterValues = model.values();
    const size_t n = std::min(afterValues.size(), beforeValues.size());

    // Back to mouse-down without a trace, then forward as one step.
    model.editPatch(
        name, [this](PatchData& d) { d = *before; }, false);
    // A value dragged from 0.2 to 0.5 goes back to 0.2 here, so the recorded change below starts
    // from the value at mouse-down.
    for (size_t i = 0; i < n; ++i)
        if (afterValues[i] != beforeValues[i])
            model.applyValue(int(i), beforeValues[i]);

    // The group joins the patch edit and the value changes.
    model.beginGroup(name);
    model.editPatch(
        name, [&after](PatchData& d) { d = after; }, true);
    for (size_t i = 0; i < n; ++i)
        if (afterValues[i] != beforeValues[i])
            model.setValue(int(i), afterValues[i], true, {});
    model.endGroup();
    before.reset();
}

} // namespace vtl::ui::cards
