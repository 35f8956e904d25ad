/*
 * Checks that flow cards change the patch through FlowRef and DragEdit in whole undo steps. Each
 * test builds a UiContext over the fixture's processor and model, changes a card's data record,
 * its parameter block or both, and compares full snapshots of the patch after the edit, after undo
 * and after redo. FlowRef edits record their step at once. Drag steps bypass the history, so
 * DragEdit has to turn everything between begin and end into one step afterwards.
 */
#include "ui/cards/FlowRef.h"
#include "ui/cards/DragEdit.h"

#include "flow/ArpData.h"
#include "flow/GlitchData.h"
#include "flow/RobinData.h"
#include "patch/ParamRegistry.h"
#include "plugin/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class FlowEdits : public ProcessorFixture {
protected:
    // Members are initialised in declaration order, so processor must stay declared before model,
    // which is taken from it.
    FlowEdits() : processor(make(false)), model(processor.model())
    {
        context.processor = &processor;
        context.model = &model;
        // The tests check canUndo() against an empty history, so steps left by the set-up are
        // dropped here.
        model.clearHistory();
    }

    // The whole patch, data and values, for comparisons.
    struct State {
        PatchData data;
        std::vector<float> values;
    };
    // Copies both halves by value, so a snapshot keeps its contents while the model goes on
    // changing.
    State state() const { return {*model.patch(), model.values()}; }
    void expectState(const State& s) const
    {
        // Patch data is compared as JSON text, so a difference shows up readably, but only in what
        // toJson() writes.
        EXPECT_EQ(model.patch()->toJson().toString(), s.data.toJson().toString());
        EXPECT_EQ(model.values(), s.values);
    }

    plugin::VantileProcessor& processor;
    plugin::PatchModel& model;
    ui::UiContext context;
};

// Instances count from 0 and titles from 1, with the number left out for the first: instance 3
// gives "Glitch 4".
TEST_F(FlowEdits, CardTitleNumbersLaterInstances)
{
    const struct {
        flow::Card card;
        int instance;
        const char* title;
    } cases[] = {
        {flow::Card::Arp, 0, "Arp"},         {flow::Card::Arp, 1, "Arp 2"},   {flow::Card::Glitch, 3, "Glitch 4"},
        {flow::Card::Shaper, 2, "Shaper 3"}, {flow::Card::Robin, 0, "Robin"},
    };
    // The extra parentheses in the check keep the commas of the braced initialiser from splitting
    // the macro's arguments.
    for (const auto& c : cases)
        EXPECT_EQ((ui::cards::FlowRef{&context, c.card, c.instance}.cardTitle()), juce::String(c.title));
}

// Each edit is one undo step that undo takes back completely and redo
// re-applies; host-visible (first) and stored (later) instances alike.
TEST_F(FlowEdits, EditIsOneUndoStep)
{
    const struct {
        const char* label;
        flow::Card card;
        int instance;
        bool data;
        std::vector<int> params; // positions in the block to change
    } cases[] = {
        {"data only", flow::Card::Arp, 0, true, {}},
        {"values only", flow::Card::Arp, 1, false, {1, 30}},
        {"both, stored instance", flow::Card::Glitch, 3, true, {1, 11, 40}},
        {"both, robin", flow::Card::Robin, 0, true, {1, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model.clearHistory();
        const ui::cards::FlowRef ref{&context, c.card, c.instance};
        // Index of the block's first parameter, negative when the instance has none, so it is
        // checked before it is used as an index.
        const int base = flow::flowParamBase(params(), c.card, c.instance);
        ASSERT_GE(base, 0);
        const auto before = state();
        const auto chainBefore = ref.chain();
        std::vector<float> wanted = ref.values();
        // Aims at an end of the range that differs from the default, so the write is a real
        // change. Each case uses an instance of its own, because the redo at the end leaves its
        // edit in the patch.
        for (int i : c.params) {
            const auto& spec = params().specs[size_t(base + i)];
            wanted[size_t(i)] = spec.def == spec.max ? spec.min : spec.max;
        }
        int calls = 0;
        // The callback gets the record untyped, so the cast must match the card. The values
        // pointer starts at the block, so it is indexed by position in the block and not by global
        // parameter index.
        ref.edit("Card edit", [&](void* data, float* values) {
            ++calls;
            if (c.data) {
                // Generic because the three record types are unrelated, though each has current
                // and chain.
                auto set = [](auto& record) {
                    record.current = 4;
                    record.chain = {4, 2, 7};
                };
                if (c.card == flow::Card::Arp)
                    set(*static_cast<flow::ArpData*>(data));
                else if (c.card == flow::Card::Glitch)
                    set(*static_cast<flow::GlitchData*>(data));
                else
                    set(*static_cast<flow::RobinData*>(data));
            }
            for (int i : c.params)
                values[i] = wanted[size_t(i)];
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ref.values(), wanted);
        EXPECT_EQ(ref.chain(), c.data ? std::vector<int>({4, 2, 7}) : chainBefore);
        const auto after = state();
        EXPECT_TRUE(model.canUndo());
        EXPECT_EQ(model.undoName(), "Card edit");

        // One undo must bring back data and values together; a second step left over would show in
        // canUndo().
        model.undo();
        expectState(before);
        EXPECT_FALSE(model.canUndo());
        model.redo();
        expectState(after);
        EXPECT_FALSE(model.canRedo());
    }
}

TEST_F(FlowEdits, UnregisteredInstanceChangesNothing)
{
    // No block is registered for this instance, yet values() still returns a full-length block of
    // zeros, so indexing by position stays within bounds.
    const ui::cards::FlowRef ref{&context, flow::Card::Arp, 7};
    ASSERT_LT(flow::flowParamBase(params(), flow::Card::Arp, 7), 0);
    EXPECT_EQ(ref.values(), std::vector<float>(size_t(flow::flowParamCount(flow::Card::Arp)), 0.0f));
    EXPECT_EQ(ref.value(1), 0.0f);
    const auto before = state();
    bool called = false;
    // The callback must not run at all, and no empty step may appear in the history.
    ref.edit("Card edit", [&](void*, float*) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(model.canUndo());
    expectState(before);

    // Positions outside a registered block read 0.
    const ui::cards::FlowRef arp{&context, flow::Card::Arp, 0};
    // The parameter just before the block is set to 1, so a read at -1 that strayed into the
    // neighbour would return 1 instead of 0.
    const int base = flow::flowParamBase(params(), flow::Card::Arp, 0);
    model.applyValue(base + 1, 0.5f);
    model.applyValue(base - 1, 1.0f);
    EXPECT_FLOAT_EQ(arp.value(1), 0.5f);
    EXPECT_EQ(arp.value(-1), 0.0f);
    EXPECT_EQ(arp.value(flow::flowParamCount(flow::Card::Arp)), 0.0f);
}

class DragEdits : public FlowEdits {
protected:
    // What a card does while the mouse moves: changes without undo.
    void dragStep(ui::cards::DragEdit& drag, int param, float fraction)
    {
        // The fraction runs linearly from min to max: on a range of 0 to 100, 0.37 would give 37.
        const auto& spec = params().specs[size_t(param)];
        const float value = spec.min + fraction * (spec.max - spec.min);
        // Appends the chain's own length, so each step alters the data as well as a value. The
        // false argument keeps the edit out of the history.
        model.editPatch(
            "Draw", [](PatchData& d) { d.arp[0].chain.push_back(int32_t(d.arp[0].chain.size())); }, false);
        model.setValue(param, value, false, {});
        // DragEdit is told of a change by this flag; without it, end() treats the drag as empty.
        drag.changed = true;
    }
};

TEST_F(DragEdits, UnchangedDragLeavesHistory)
{
    // Gives the history one known step, which the empty drag must neither rename nor cover with
    // another.
    model.setValue(index("master_gain"), 0.3f, true, "Earlier");
    ui::cards::DragEdit drag(context);
    drag.begin();
    EXPECT_TRUE(drag.active);
    drag.end("Draw steps");
    EXPECT_FALSE(drag.active);
    EXPECT_FALSE(drag.before.has_value());
    EXPECT_EQ(model.undoName(), "Earlier");
    // Undoing the earlier step empties the history, which proves that the drag added nothing.
    model.undo();
    EXPECT_FALSE(model.canUndo());

    // An end without a begin does nothing either.
    const auto before = state();
    // Even with the flag set, end() must do nothing, as without begin() there is no snapshot to go
    // back to.
    drag.changed = true;
    drag.end("Draw steps");
    EXPECT_FALSE(model.canUndo());
    expectState(before);
}

TEST_F(DragEdits, WholeDragIsOneNamedStep)
{
    const int base = flow::flowParamBase(params(), flow::Card::Arp, 0);
    // Three parameters with display names of their own; the step must keep
    // the drag's name although their changes inside it are unnamed.
    const int a = base + 1, b = base + 30, c = index("master_gain");
    const auto before = state();
    ui::cards::DragEdit drag(context);
    drag.begin();
    dragStep(drag, a, 0.37f);
    dragStep(drag, b, 0.75f);
    dragStep(drag, c, 0.1f);
    dragStep(drag, a, 0.55f); // the same parameter again
    // Nothing reaches the history before end(), although the patch has already changed four times.
    EXPECT_FALSE(model.canUndo());
    const auto after = state();
    drag.end("Draw steps");

    // Closing the drag records the step but must leave the patch as the last move left it. Undo
    // then goes back to the state before begin(), not to an earlier move of the same parameter.
    expectState(after);
    EXPECT_EQ(model.undoName(), "Draw steps");
    model.undo();
    expectState(before);
    EXPECT_FALSE(model.canUndo());
    model.redo();
    expectState(after);
    EXPECT_FALSE(model.canRedo());
    // History groups must be balanced again after the drag, its undo and its redo.
    EXPECT_EQ(model.groupDepth(), 0);
}

} // namespace
} // namespace vtl::test
