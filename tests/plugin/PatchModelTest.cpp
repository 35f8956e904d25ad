/*
 * Drives the patch model behind a processor through its message-thread work: parameter values,
 * undo history, patch edits, whole-file loads and loads from the host. Values and patch are kept
 * apart. A value change may only mark the model dirty, while a patch edit publishes a snapshot at
 * once. Undo steps arise from single calls, from gestures or from groups, and a file load is one
 * step too. The tests watch the outcome through the snapshot sequence number, through stateCopy
 * and through a log of listener calls whose order matters.
 */
#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "core/ModRoute.h"
#include "patch/PatchFile.h"

#include <functional>
#include <utility>

namespace vtl::test {
namespace {

class PatchModelTest : public ProcessorFixture {
protected:
    PatchModelTest() : processor(make(false)), model(processor.model()) {}

    // Static, so that the edit lambdas can call it without capturing the fixture. The destination
    // index stays unset, since editPatch resolves it.
    static ModRoute route(ModSrc src, const std::string& dst)
    {
        ModRoute r;
        r.src = src;
        r.dst = dst;
        r.amount = 0.5f;
        return r;
    }

    // The order matters: model is initialised from processor, and members are initialised as
    // declared. Both are references, so neither is owned here.
    plugin::VantileProcessor& processor;
    plugin::PatchModel& model;
};

TEST_F(PatchModelTest, ValueStepsAreNamedAndUndoToTheExactOldValue)
{
    const int gain = index("master_gain");
    const int ceiling = index("voice_ceiling"); // not host-visible
    const float oldGain = model.value(gain);
    const juce::String gainName(params().specs[size_t(gain)].name);

    // No name is given, so the step takes the parameter's own name from the registry.
    model.setValue(gain, 0.25f, true, "");
    EXPECT_EQ(model.undoName(), gainName);
    EXPECT_FLOAT_EQ(model.value(gain), 0.25f);
    // The value also reaches the parameter object that the host reads, not just the model's own
    // vector.
    EXPECT_FLOAT_EQ(processor.parameters().getRawParameterValue("master_gain")->load(), 0.25f);

    model.setValue(ceiling, 5000.0f, true, "Ceiling up"); // clamped by applyValue
    EXPECT_EQ(model.undoName(), "Ceiling up");
    EXPECT_FLOAT_EQ(model.value(ceiling), params().specs[size_t(ceiling)].max);

    model.undo();
    // The default comes back, not the maximum that 5000 was clamped to: the step holds the value
    // from before the change.
    EXPECT_FLOAT_EQ(model.value(ceiling), params().specs[size_t(ceiling)].def);
    EXPECT_EQ(model.redoName(), "Ceiling up");
    model.undo();
    EXPECT_FLOAT_EQ(model.value(gain), oldGain);
    model.redo();
    EXPECT_FLOAT_EQ(model.value(gain), 0.25f);

    // Not undoable: applied, nothing recorded.
    model.setValue(gain, 0.5f, false, "Quiet");
    EXPECT_FLOAT_EQ(model.value(gain), 0.5f);
    // The newest step is still the gain step that redo brought back, so the quiet change neither
    // added a step nor renamed one.
    EXPECT_EQ(model.undoName(), gainName);
}

TEST_F(PatchModelTest, GestureIsOneStepFromItsStartValue)
{
    const int gain = index("master_gain");
    const float start = model.value(gain);
    ListenerLog log(model);

    model.beginGesture(gain);
    model.beginGesture(gain); // one entry, one host gesture
    // Each value is applied as it comes, but history and its listeners wait for the end of the
    // gesture. Undo then goes straight from 0.4 to the start value, not to 0.3.
    for (float v : {0.2f, 0.3f, 0.4f})
        model.setValue(gain, v, true, "");
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(log.count("history"), 0);
    model.endGesture(gain);
    model.endGesture(gain); // no gesture left: nothing
    ASSERT_TRUE(model.canUndo());
    EXPECT_EQ(log.count("history"), 1);
    model.undo();
    EXPECT_FLOAT_EQ(model.value(gain), start);
    EXPECT_FALSE(model.canUndo());

    // A gesture that ends where it began records nothing.
    model.clearHistory();
    model.beginGesture(gain);
    model.setValue(gain, 0.9f, true, "");
    // The end value is compared with the start value, so the detour over 0.9 leaves no step that
    // would undo nothing.
    model.setValue(gain, start, true, "");
    model.endGesture(gain);
    EXPECT_FALSE(model.canUndo());

    // Indices outside the registry are ignored.
    model.beginGesture(-1);
    // size() is one past the last valid index.
    model.setValue(params().size(), 1.0f, true, "x");
    EXPECT_FALSE(model.canUndo());
}

TEST_F(PatchModelTest, GroupsJoinActionsAndTakeTheLastName)
{
    const int gain = index("master_gain");
    const int ceiling = index("voice_ceiling");
    const float oldGain = model.value(gain);
    const float oldCeiling = model.value(ceiling);
    const size_t oldRoutes = model.patch()->routes.size();

    model.beginGroup("A");
    model.beginGroup("inner");
    model.setValue(gain, 0.1f, true, "");
    // The outer group names the step; opening an inner one does not rename it.
    EXPECT_EQ(model.undoName(), "A");
    model.editPatch(
        "B", [](PatchData& p) { p.routes.push_back(route(ModSrc::Lfo1, "master_gain")); }, true);
    EXPECT_EQ(model.undoName(), "B");
    model.setValue(ceiling, 40.0f, true, "");
    // An action without a name of its own joins the group and leaves "B" in place.
    EXPECT_EQ(model.undoName(), "B");
    model.endGroup();
    model.endGroup();
    // One end more than there were begins: the depth stops at 0 instead of going negative, which
    // would upset the next group.
    model.endGroup();
    EXPECT_EQ(model.groupDepth(), 0);

    // Recorded after the group has closed, so it must be a step of its own: the first undo takes
    // back only this one.
    model.setValue(gain, 0.7f, true, "After");
    model.undo();
    EXPECT_EQ(model.undoName(), "B");
    model.undo(); // the whole group at once
    EXPECT_FLOAT_EQ(model.value(gain), oldGain);
    EXPECT_FLOAT_EQ(model.value(ceiling), oldCeiling);
    EXPECT_EQ(model.patch()->routes.size(), oldRoutes);
    EXPECT_FALSE(model.canUndo());
}

TEST_F(PatchModelTest, HistoryListenersHearEveryHistoryCall)
{
    ListenerLog log(model);
    model.undo();
    model.redo();
    model.clearHistory();
    // One call each for undo, redo and clear, although the history is empty and there is nothing
    // to step through. Listeners must not take a call as proof that something changed.
    EXPECT_EQ(log.count("history"), 3);
    EXPECT_EQ(log.count("patch"), 0);
}

TEST_F(PatchModelTest, EditPatchPublishesExactlyOneSnapshot)
{
    for (const bool undoable : {true, false}) {
        SCOPED_TRACE(undoable);
        // A new log for each round, so the counts start again from zero.
        ListenerLog log(model);
        const uint64_t before = currentSequence(model);
        model.editPatch(
            "Add modulation",
            [](PatchData& p) {
                p.routes.push_back(route(ModSrc::Lfo1, "master_gain"));
                p.routes.push_back(route(ModSrc::Lfo1, "no_such_param")); // dropped by resolve
            },
            undoable);
        EXPECT_EQ(currentSequence(model), before + 1);
        EXPECT_EQ(log.count("patch"), 1);
        ASSERT_FALSE(model.patch()->routes.empty());
        // Two routes were pushed and the last one names no parameter, so the one at the back is
        // the first of the pair, with its index filled in.
        EXPECT_EQ(model.patch()->routes.back().dst, "master_gain");
        EXPECT_EQ(model.patch()->routes.back().dstIndex, index("master_gain"));
        // Both are pointers to the same patch object, so the state copy was renewed together with
        // the snapshot.
        EXPECT_EQ(model.stateCopy()->patch, model.patch());
    }
    const uint64_t before = currentSequence(model);
    model.undo();
    EXPECT_EQ(currentSequence(model), before + 1);
}

TEST_F(PatchModelTest, OnlyRebuildAndHiddenParametersMarkTheModelDirty)
{
    struct Case {
        const char* id;
        float value;
        bool dirty;
    };
    for (const Case c : {Case{"master_gain", 0.3f, false}, Case{"oscA_engine", 2.0f, true}, Case{"oscE_on", 1.0f, true},
                         Case{"noise2_type", 1.0f, true}, Case{"voice_ceiling", 50.0f, true}}) {
        SCOPED_TRACE(c.id);
        // Publishing clears the dirty flag. Without it the flag left by one case would decide the
        // next.
        model.publish();
        ASSERT_FALSE(model.dirty());
        const uint64_t before = currentSequence(model);
        model.applyValue(index(c.id), c.value);
        EXPECT_EQ(model.dirty(), c.dirty);
        EXPECT_EQ(currentSequence(model), before); // values alone never publish at once
        // The state copy follows the value in each case, whether or not the model became dirty.
        EXPECT_NEAR(model.stateCopy()->values[size_t(index(c.id))], c.value, 1e-4);
    }
}

TEST_F(PatchModelTest, LoadFileKeepsALockedMatrixAndUndoesToTheEarlierFile)
{
    model.editPatch(
        "Lock",
        [](PatchData& p) {
            // The lock belongs to the patch already in the model. On loading it wins over the
            // file, so both these routes and the lock itself survive although the file brings
            // other routes and no lock.
            p.routes = {route(ModSrc::Lfo1, "master_gain")};
            p.lockMatrix = true;
        },
        true);
    const int gain = index("master_gain");

    PatchFile file;
    file.name = "";
    file.values = {1.0f}; // short: the rest become 0
    file.patch = PatchData::makeDefault(false);
    file.patch.routes = {route(ModSrc::Macro1, "voice_glide"), route(ModSrc::Macro1, "voice_porta")};
    file.patch.lockMatrix = false;

    ListenerLog log(model);
    model.loadFile(file, "Load Empty", true);
    EXPECT_EQ(model.name(), "Init");
    EXPECT_EQ(model.undoName(), "Load Empty");
    ASSERT_EQ(model.patch()->routes.size(), 1u);
    EXPECT_EQ(model.patch()->routes[0].dst, "master_gain");
    EXPECT_TRUE(model.patch()->lockMatrix);
    // The value missing from the file counts as 0 and is then brought into the parameter's range,
    // so a minimum above 0 would give that minimum.
    EXPECT_FLOAT_EQ(model.value(gain),
                    std::clamp(0.0f, params().specs[size_t(gain)].min, params().specs[size_t(gain)].max));
    EXPECT_FLOAT_EQ(model.value(0), std::clamp(1.0f, params().specs[0].min, params().specs[0].max));

    // Listener order: preset then patch, then one paramChanged per registry index.
    ASSERT_GE(log.calls.size(), size_t(2 + params().size()));
    const auto first = std::find(log.calls.begin(), log.calls.end(), "preset");
    ASSERT_NE(first, log.calls.end());
    EXPECT_EQ(*(first + 1), "patch");
    int paramCalls = 0;
    // Counting stops at the first call of another kind, so the total matches only if the parameter
    // calls follow without a gap.
    for (auto it = first + 2; it != log.calls.end() && it->rfind("param ", 0) == 0; ++it)
        ++paramCalls;
    EXPECT_EQ(paramCalls, params().size());

    // Undo restores the file before the load: its own routes, its name.
    model.setName("Mine");
    // The load itself left the name "Init", so renaming to "Mine" first is what makes the restored
    // name visible.
    model.undo();
    EXPECT_EQ(model.name(), "Init");
    ASSERT_EQ(model.patch()->routes.size(), 1u);
    EXPECT_TRUE(model.patch()->lockMatrix);
}

TEST_F(PatchModelTest, CurrentFileAndStateCopyDescribeThePatch)
{
    model.setName("Bright");
    model.applyValue(index("voice_ceiling"), 64.0f);
    const PatchFile f = model.currentFile();
    EXPECT_EQ(f.name, "Bright");
    EXPECT_TRUE(f.author.empty() && f.category.empty() && f.comment.empty());
    // The file carries a value for each registered parameter, hidden ones such as voice_ceiling
    // included.
    ASSERT_EQ(int(f.values.size()), params().size());
    EXPECT_FLOAT_EQ(f.values[size_t(index("voice_ceiling"))], 64.0f);

    const auto copy = model.stateCopy();
    EXPECT_EQ(copy->name, "Bright");
    EXPECT_EQ(copy->values, model.values());
    // The values are copied but the patch is shared, so a holder of the copy relies on edits
    // replacing the patch object rather than changing it in place.
    EXPECT_EQ(copy->patch.get(), model.patch().get()); // shared, not copied

    // A copy taken before a change stays as it was.
    model.applyValue(index("voice_ceiling"), 32.0f);
    EXPECT_FLOAT_EQ(copy->values[size_t(index("voice_ceiling"))], 64.0f);
    EXPECT_FLOAT_EQ(model.stateCopy()->values[size_t(index("voice_ceiling"))], 32.0f);
}

// A host load built while an earlier one is being adopted (here while its
// history is cleared, before its undo step is recorded) is adopted after it:
// the later load is what the model keeps and describes.
TEST_F(PatchModelTest, ALoadBuiltDuringAnAdoptionIsAdoptedAfterIt)
{
    const auto hostLoad = [this](const char* name, float gain, bool clearsHistory) {
        plugin::PatchModel::HostLoad load;
        // Based on the current file, so the two loads differ from it only in name and gain.
        load.file = model.currentFile();
        load.file.name = name;
        load.file.values[size_t(index("master_gain"))] = gain;
        load.undoName = juce::String("Load ") + name;
        load.clearsHistory = clearsHistory;
        // One turn number ties the steps of a load together: it is taken first, then passed to the
        // declaration and after that to the build.
        const uint64_t turn = model.takeTurn([] {});
        EXPECT_EQ(model.declareHostLoad(std::move(load), turn), plugin::PatchModel::HostLoadOutcome::Sounds);
        EXPECT_EQ(model.buildHostLoad(turn), plugin::PatchModel::HostLoadOutcome::Sounds);
    };
    struct LoadsDuringAdoption : plugin::PatchModel::Listener {
        std::function<void()> onHistory;
        void historyChanged() override
        {
            // The callback is taken out before it runs. Adopting the later load changes the
            // history too, and with the callback still in place that would start yet another load.
            if (const auto f = std::exchange(onHistory, nullptr))
                f();
        }
    } listener;
    listener.onHistory = [&] { hostLoad("Later", 0.25f, false); };
    model.addListener(&listener);
    // Clearing the history is what calls the listener in the middle of this adoption, and so
    // builds "Later" at that point.
    hostLoad("Earlier", 0.75f, true);
    // Runs until there is no load left to adopt. The listener is a local object, so it has to be
    // removed before the test returns.
    while (model.adoptHostLoad()) {
    }
    model.removeListener(&listener);
    EXPECT_EQ(model.stateCopy()->name, "Later");
    // 0.75 here would mean that the rest of the earlier adoption had overwritten the later load.
    EXPECT_FLOAT_EQ(model.value(index("master_gain")), 0.25f);
    EXPECT_FLOAT_EQ(model.stateCopy()->values[size_t(index("master_gain"))], 0.25f);
    EXPECT_EQ(model.undoName(), "Load Later");
}

} // namespace
} // namespace vtl::test
