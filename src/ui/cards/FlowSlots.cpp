/*
 * Fills a chain row's callbacks so that its reads pull fresh state from the patch and its gestures
 * become undoable edits. Each lambda keeps its own copy of the FlowRef, so the caller's reference
 * may end with the call, but the UiContext behind it must outlive the row.
 */
#include "ui/cards/FlowSlots.h"

#include "flow/CardSlots.h"
#include "patch/PatchData.h"
#include "plugin/PatchModel.h"

#include <algorithm>

namespace vtl::ui::cards {

void connectSlots(SlotChainRow& row, const FlowRef& ref, std::function<int()> liveSlot, int maxChain)
{
    row.currentSlot = [ref] {
        int current = 0;
        if (ref.context != nullptr && ref.context->model != nullptr)
            flow::withRecord(ref.card, ref.recordIn(*ref.context->model->patch()),
                             [&](const auto& d) { current = d.current; });
        return current;
    };
    row.chain = [ref] { return ref.chain(); };
    // A slot used twice resolves to its first place: with chain 2, 0, 2 and slot 2 playing the
    // result is 0. A slot that is not in the chain gives -1.
    row.playingStep = [ref, liveSlot = std::move(liveSlot)] {
        const int playing = liveSlot ? liveSlot() : -1;
        const auto chain = ref.chain();
        const auto at = std::find(chain.begin(), chain.end(), playing);
        return at == chain.end() ? -1 : int(at - chain.begin());
    };
    row.onPickSlot = [ref](int n) {
        ref.editPatch(
            juce::String(flow::cardName(ref.card)) + " slot " + juce::String(n + 1),
            [&](PatchData&, flow::CardRecord data, float* values) { flow::switchSlot(ref.card, data, values, n); });
    };
    // The length is tested inside the edit, on the record being changed. With maxChain 4, a chain
    // of four entries stays as it is.
    row.onAppend = [ref, maxChain] {
        ref.editPatch("Chain +", [&](PatchData&, flow::CardRecord data, float*) {
            flow::withRecord(ref.card, data, [&](auto& d) {
                if (int(d.chain.size()) < maxChain)
                    flow::chainAppend(d.chain, d.current);
            });
        });
    };
    row.onSetStep = [ref](int i, int s) {
        ref.editPatch("Chain step", [&](PatchData&, flow::CardRecord data, float*) {
            flow::withRecord(ref.card, data, [&](auto& d) { flow::chainSet(d.chain, i, s); });
        });
    };
    row.onRemoveStep = [ref](int i) {
        ref.editPatch("Chain step", [&](PatchData&, flow::CardRecord data, float*) {
            flow::withRecord(ref.card, data, [&](auto& d) { flow::chainRemove(d.chain, i); });
        });
    };
}

} // namespace vtl::ui::cards
