#pragma once

#include "flow/CardSlots.h"
#include "flow/FlowParams.h"
#include "ui/UiContext.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace vtl {
struct PatchData;
}

namespace vtl::ui::cards {

// A control of a flow card: its parameter's position in the block, its
// label and its tip.
struct FlowControl {
    int position;
    const char* label;
    const char* tip;
};

// One flow module instance as a card sees it: its block of consecutive
// registry parameters and its record in the patch data. Message thread only.
struct FlowRef {
    UiContext* context = nullptr;
    flow::Card card = flow::Card::Arp;
    int instance = 0; // 0..3; the Robin has only 0

    // Plain value of parameter i of the block; 0 outside it or when the
    // instance is not registered.
    float value(int i) const;
    // The whole block, all zero when the instance is not registered.
    std::vector<float> values() const;
    // A copy of the instance's slot chain.
    std::vector<int> chain() const;
    // "Arp", "Glitch 4": the card's name, numbered from the second instance.
    juce::String cardTitle() const;

    // Receives the instance's record (ArpData, ShaperData, GlitchData or
    // RobinData) and the block's values to change in place.
    using EditFn = std::function<void(void* data, float* values)>;
    // Changes the record and then every changed value as one undo step named
    // `name`; does nothing for an unregistered instance.
    void edit(const juce::String& name, const EditFn& fn) const;
    // The same with the whole patch data and the instance's record in it.
    using PatchEditFn = std::function<void(PatchData& patch, flow::CardRecord data, float* values)>;
    void editPatch(const juce::String& name, const PatchEditFn& fn) const;

    // The instance's record inside patch data.
    flow::CardRecord recordIn(PatchData& patch) const;
    flow::ConstCardRecord recordIn(const PatchData& patch) const;

    // Registry index of the block's first parameter, -1 when unregistered.
    int base() const;
    // Registry index of parameter i of the block, -1 outside it or when unregistered.
    int param(int i) const;
};

// Syncs every flow module's clock, or frees them all when all are synced, as
// one undo step "Global clock".
void toggleGlobalClock(UiContext& context);

} // namespace vtl::ui::cards
