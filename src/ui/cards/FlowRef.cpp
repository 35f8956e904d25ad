/*
 * Gives a flow card access to its own parameters and its own record in the patch, found by card
 * kind and instance. Callers count parameters from 0 within the card, and base turns that into a
 * position in the model; a negative base means the parameters were not found. Reads fall back to
 * zeros or an empty list without a model. Edits change a working copy of the values and the patch
 * record, then go to the model as one undo group.
 */
#include "ui/cards/FlowRef.h"

#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"
#include "plugin/PatchModel.h"

#include <algorithm>

namespace vtl::ui::cards {
namespace {

// The one record a CardRecord holds, untyped.
void* untyped(flow::CardRecord r)
{
    if (r.arp != nullptr)
        return r.arp;
    if (r.shaper != nullptr)
        return r.shaper;
    if (r.glitch != nullptr)
        return r.glitch;
    return r.robin;
}

} // namespace

flow::CardRecord FlowRef::recordIn(PatchData& patch) const
{
    return patch.cardRecord(card, instance);
}

flow::ConstCardRecord FlowRef::recordIn(const PatchData& patch) const
{
    return patch.cardRecord(card, instance);
}

int FlowRef::base() const
{
    return flow::flowParamBase(params(), card, instance);
}

int FlowRef::param(int i) const
{
    const int b = base();
    // With a base of 100, parameter 3 is 103; an index outside the card gives -1.
    return b >= 0 && i >= 0 && i < flow::flowParamCount(card) ? b + i : -1;
}

float FlowRef::value(int i) const
{
    const int b = base();
    if (context == nullptr || context->model == nullptr || i < 0 || b < 0 || i >= flow::flowParamCount(card))
        return 0.0f;
    return context->model->value(b + i); // 0 outside the model's values
}

std::vector<float> FlowRef::values() const
{
    // The full length is kept even when nothing can be read, so callers may index it up to the
    // card's parameter count.
    std::vector<float> v(size_t(flow::flowParamCount(card)), 0.0f);
    if (base() >= 0)
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = value(int(i));
    return v;
}

std::vector<int> FlowRef::chain() const
{
    if (context == nullptr || context->model == nullptr)
        return {};
    std::vector<int> chain;
    // Copies the chain out of whichever record type the card has, so the result does not depend on
    // the patch staying alive.
    flow::withRecord(flow::kCards[flow::cardIndex(card)], recordIn(*context->model->patch()),
                     [&](const auto& d) { chain.assign(d.chain.begin(), d.chain.end()); });
    return chain;
}

juce::String FlowRef::cardTitle() const
{
    juce::String t(flow::cardName(card));
    // The first instance shows the bare name; instance 1 gets a 2 after it.
    if (instance >= 1)
        t << " " << (instance + 1);
    return t;
}

void FlowRef::edit(const juce::String& name, const EditFn& fn) const
{
    if (!fn)
        return;
    // The function receives an untyped pointer and must cast it to the record type of this card's
    // kind.
    editPatch(name, [&](PatchData&, flow::CardRecord r, float* v) { fn(untyped(r), v); });
}

void FlowRef::editPatch(const juce::String& name, const PatchEditFn& fn) const
{
    const int b = base();
    if (b < 0 || context == nullptr || context->model == nullptr || !fn)
        return;
    auto& model = *context->model;
    // The function may change the record directly but the values only through the working copy.
    // Comparing the two lists afterwards sends just the changed values to the model.
    const auto before = values();
    auto working = before;
    model.beginGroup(name);
    model.editPatch(
        name, [&](PatchData& d) { fn(d, recordIn(d), working.data()); }, true);
    for (size_t i = 0; i < working.size(); ++i)
        if (working[i] != before[i])
            model.setValue(b + int(i), working[i], true, {});
    model.endGroup();
}

void toggleGlobalClock(UiContext& context)
{
    if (context.model == nullptr)
        return;
    auto& model = *context.model;
    const auto before = model.values();
    auto after = before;
    // State 1 passes false and every other state passes true, so the first press on a clock that
    // is not in state 1 switches it on.
    flow::setGlobalClock(params(), after, flow::globalClockState(params(), before) != 1);
    model.beginGroup("Global clock");
    for (size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i])
            model.setValue(int(i), after[i], true, {});
    model.endGroup();
}

} // namespace vtl::ui::cards
