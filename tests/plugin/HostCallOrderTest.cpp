// Host calls take effect in the order they were made: a restore still loading
// its user files when a later call arrives is dropped; until its content is
// in, what sounds stays as it was while the host parameters read the call's
// values; and
// what is edited between a host load and the model taking it in applies on
// top of the load, heard and kept.
#include "FakeUserFiles.h"
#include "HeldDecodes.h"
#include "HostSideFixture.h"
#include "common/AudioFixtures.h"
#include "common/DecoderStarts.h"
#include "common/WaitUntil.h"

#include "content/SampleData.h"
#include "engine/PatchSnapshot.h"
#include "fx/FxKind.h"
#include "plugin/OfflineRender.h"
#include "plugin/UserSample.h"

#include <map>
#include <thread>

namespace vtl::test {
namespace {

class HostCallOrderTest : public ProcessorHostSideTest {
protected:
    // The effect build's default patch named `name` with "Output" at `gain`
    // dB, its first sample layer reading `sample` (none when empty).
    static juce::MemoryBlock stateWith(const std::string& name, float gain, const std::string& sample = {})
    {
        PatchData patch = PatchData::makeDefault(true);
        patch.chop.layers[0].samplePath = sample;
        std::vector<float> values = params().defaults();
        values[size_t(index("master_gain"))] = gain;
        juce::MemoryBlock block;
        plugin::writeState(values, patch, name, -1, {}, true, params(), block);
        return block;
    }

    // An instance whose user files are `files`.
    plugin::VantileProcessor& preparedWith(FakeUserFiles& files)
    {
        plugin::VantileProcessor& p = prepared(true);
        p.model().cache().setUserFileLoader(
            [&files](const std::string& path, const std::atomic<bool>*) { return files.load(path); });
        return p;
    }

    static std::string savedName(plugin::VantileProcessor& p, float& gain)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        plugin::SavedState read;
        if (plugin::readState(block.getData(), int(block.getSize()), params(), true, read) != plugin::StateStatus::Ok)
            return "(unreadable)";
        gain = read.file.values[size_t(index("master_gain"))];
        return read.file.name;
    }

    static constexpr const char* kSlow = "/x/slow.wav";
};

// The effect build's default patch named `name`, its sample layers reading `paths`.
juce::MemoryBlock stateNaming(const std::string& name, const std::vector<std::string>& paths)
{
    PatchData patch = PatchData::makeDefault(true);
    for (size_t j = 0; j < paths.size(); ++j)
        patch.chop.layers[j].samplePath = paths[j];
    juce::MemoryBlock block;
    plugin::writeState(params().defaults(), patch, name, -1, {}, true, params(), block);
    return block;
}

// Whether the sounding snapshot's sample layer `layer` plays `path`.
bool layerSounds(plugin::VantileProcessor& p, int layer, const std::string& path)
{
    const PatchSnapshot* s = p.model().exchange().current();
    return s != nullptr && s->content.chop[size_t(layer)] != nullptr && s->content.chop[size_t(layer)]->path == path;
}

// A worker restores a state whose sample is slow to load; while it loads, a
// later call arrives: a state or a program on the message thread, or a state
// on another host thread. The later call wins in name, model, host values,
// saved state and sound, once the worker has returned too.
TEST_F(HostCallOrderTest, ALaterCallWinsOverARestoreStillLoading)
{
    enum class Later { MessageThreadState, MessageThreadProgram, HostThreadState };
    struct Case {
        const char* name;
        Later later;
    };
    PatchFile ensemble = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    ensemble.name = "Ensemble";
    ensemble.values[size_t(index("master_gain"))] = -9.0f;
    writePresetFile(ensemble);
    const juce::MemoryBlock older = stateWith("Older", -20.0f, kSlow);
    const juce::MemoryBlock later = stateWith("Later", -6.0f);
    for (const Case& c : {Case{"a state on the message thread", Later::MessageThreadState},
                          Case{"a program on the message thread", Later::MessageThreadProgram},
                          Case{"a state on another host thread", Later::HostThreadState}}) {
        SCOPED_TRACE(c.name);
        FakeUserFiles files;
        files.hold(kSlow);
        plugin::VantileProcessor& p = preparedWith(files);
        plugin::VantileProcessor& reference = prepared(true);
        const int program = p.library().indexOf("Ensemble");
        ASSERT_GE(program, 0);
        auto giveLater = [&](plugin::VantileProcessor& q) {
            if (c.later == Later::MessageThreadProgram)
                q.setCurrentProgram(program);
            else
                q.setStateInformation(later.getData(), int(later.getSize()));
        };
        const std::string laterName = c.later == Later::MessageThreadProgram ? "Ensemble" : "Later";
        const float laterGain = c.later == Later::MessageThreadProgram ? -9.0f : -6.0f;

        std::thread worker([&] { p.setStateInformation(older.getData(), int(older.getSize())); });
        ASSERT_TRUE(files.waitFor(kSlow));
        if (c.later == Later::HostThreadState)
            std::thread(giveLater, std::ref(p)).join();
        else
            giveLater(p);
        files.release();
        worker.join();
        giveLater(reference);

        ASSERT_TRUE(
            pumpUntil([&] { return !p.model().hostLoadWaiting() && p.model().name() == juce::String(laterName); }));
        pumpUntil([] { return false; }, 200); // a late adoption would show now
        EXPECT_EQ(p.model().name(), juce::String(laterName));
        EXPECT_NEAR(p.model().value(index("master_gain")), laterGain, 1e-4f);
        EXPECT_NEAR(hostValue(p, "master_gain"), laterGain, 1e-4f);
        EXPECT_EQ(p.model().patch()->chop.layers[0].samplePath, "");
        float savedGain = 0.0f;
        EXPECT_EQ(savedName(p, savedGain), laterName);
        EXPECT_NEAR(savedGain, laterGain, 1e-4f);
        EXPECT_EQ(p.getCurrentProgram(), c.later == Later::MessageThreadProgram ? program : -1);
        expectSameSound(p, reference);
    }
}

// While a restore on a host thread loads its content, the host parameters
// already hold the restore's values, the message thread publishes nothing,
// and the instance renders as one never given the call, the sounding patch
// playing on its own values; once the content is in, it renders as one
// given it.
TEST_F(HostCallOrderTest, ARestoreStillLoadingLeavesTheSoundAsItWas)
{
    FakeUserFiles files, afterFiles;
    files.hold(kSlow);
    plugin::VantileProcessor& p = preparedWith(files);
    plugin::VantileProcessor& before = prepared(true);
    plugin::VantileProcessor& after = preparedWith(afterFiles);
    const juce::MemoryBlock state = stateWith("Quiet", -30.0f, kSlow);
    after.setStateInformation(state.getData(), int(state.getSize()));
    const float gainBefore = hostValue(p, "master_gain");

    std::thread worker([&] { p.setStateInformation(state.getData(), int(state.getSize())); });
    ASSERT_TRUE(files.waitFor(kSlow));
    pumpUntil([] { return false; }, 150); // timer rounds: host values polled, anything dirty published
    EXPECT_NE(hostValue(p, "master_gain"), gainBefore);
    EXPECT_NEAR(hostValue(p, "master_gain"), -30.0f, 1e-4f);
    std::vector<float> got, want;
    renderNoise(p, 0, 8, got);
    renderNoise(before, 0, 8, want);
    EXPECT_TRUE(got == want) << "the restore sounded before its content was in";
    files.release();
    worker.join();

    EXPECT_NEAR(hostValue(p, "master_gain"), -30.0f, 1e-4f);
    expectSameSound(p, after);
}

// A state restored on a host thread, then edits before the message thread
// takes it in: a route added in the editor and "Output" moved by the host.
// The edit sounds at once, on top of the restored patch, and both stay: in
// the model, and in the state a host thread saves before and after.
TEST_F(HostCallOrderTest, EditsBeforeTheModelTakesInAHostLoadAreHeardAndKept)
{
    plugin::VantileProcessor& p = prepared(true);
    plugin::VantileProcessor& reference = prepared(true);
    PatchFile delay = plugin::rackPatch(int(fx::Kind::Delay), 1);
    delay.name = "Session";
    juce::MemoryBlock session;
    plugin::writeState(delay.values, delay.patch, delay.name, -1, {}, true, params(), session);

    std::thread([&] { p.setStateInformation(session.getData(), int(session.getSize())); }).join();
    ASSERT_TRUE(p.model().hostLoadWaiting());
    float saved = 0.0f;
    std::string name;
    std::thread([&] {
        setHost(p, "master_gain", -14.0f);
        name = savedName(p, saved);
    }).join();
    EXPECT_EQ(name, "Session");
    EXPECT_NEAR(saved, -14.0f, 1e-4f) << "a host thread saved the restore without the host's edit";
    p.model().addRoute(lfoToGain());

    reference.setStateInformation(session.getData(), int(session.getSize()));
    setHost(reference, "master_gain", -14.0f);
    reference.model().addRoute(lfoToGain());
    expectSameSound(p, reference);

    EXPECT_EQ(p.model().name(), "Session");
    EXPECT_EQ(p.model().patch()->routes, reference.model().patch()->routes);
    juce::MemoryBlock got, want;
    std::thread([&] { p.getStateInformation(got); }).join();
    reference.getStateInformation(want);
    EXPECT_TRUE(got == want) << "the saved state lost an edit";
}

// Two host threads restore one state naming two files, the second while the
// first still decodes the first file: each file is decoded once, the later
// restore waiting for what the earlier one decodes, and both samples sound.
TEST_F(HostCallOrderTest, OverlappingRestoresOfOneStateDecodeEachFileOnce)
{
    std::vector<std::string> paths;
    for (const char* name : {"one.wav", "two.wav"}) {
        const juce::File f = home_.root().getChildFile(name);
        const std::string bytes = wideWav(1, 16, 1, 20000);
        ASSERT_TRUE(f.replaceWithData(bytes.data(), bytes.size()));
        paths.push_back(f.getFullPathName().toStdString());
    }
    const DecoderStarts starts(home_.root());
    HeldDecodes files(paths[0]);
    plugin::VantileProcessor& p = prepared(true);
    p.model().cache().setUserFileLoader(
        [&files](const std::string& path, const std::atomic<bool>* stop) { return files.load(path, stop); });
    const juce::MemoryBlock state = stateNaming("Takes", paths);

    auto restore = [&] { p.setStateInformation(state.getData(), int(state.getSize())); };
    std::thread earlier(restore);
    ASSERT_TRUE(files.waitFor([&] { return files.loads(paths[0]) == 1; }));
    std::thread later(restore);
    // The later restore waits for the first file, or (a fault) loads it again.
    EXPECT_TRUE(pumpUntil([&] { return p.model().cache().waiting() == 1 || files.loads(paths[0]) > 1; }));
    files.open();
    earlier.join();
    later.join();

    EXPECT_TRUE(pumpUntil(
        [&] { return !p.model().hostLoadWaiting() && layerSounds(p, 0, paths[0]) && layerSounds(p, 1, paths[1]); }));
    for (const std::string& path : paths) {
        EXPECT_EQ(files.loads(path), 1) << path;
        EXPECT_EQ(starts.of(path), 1) << path;
    }
}

// A restore still loading when a later call takes over stops: the file it
// waits on is given up without a decoder, the next is never asked for, and
// the later call sounds.
TEST_F(HostCallOrderTest, ARestoreThatALaterCallTakesOverStopsLoading)
{
    PatchFile ensemble = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    ensemble.name = "Ensemble";
    writePresetFile(ensemble);
    const DecoderStarts starts(home_.root());
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "a program on the message thread" : "a state on another host thread");
        const std::string first = "/x/first.wav", second = "/x/second.wav";
        HeldDecodes files(first);
        plugin::VantileProcessor& p = prepared(true);
        p.model().cache().setUserFileLoader(
            [&files](const std::string& path, const std::atomic<bool>* stop) { return files.load(path, stop); });
        const juce::MemoryBlock older = stateNaming("Older", {first, second});
        const juce::MemoryBlock later = stateWith("Later", -6.0f);

        std::thread worker([&] { p.setStateInformation(older.getData(), int(older.getSize())); });
        ASSERT_TRUE(files.waitFor([&] { return files.loads(first) == 1; }));
        if (program)
            p.setCurrentProgram(p.library().indexOf("Ensemble"));
        else
            std::thread([&] { p.setStateInformation(later.getData(), int(later.getSize())); }).join();
        const bool stopped = files.waitFor([&] { return files.stopped(first); });
        EXPECT_TRUE(stopped) << "the earlier restore went on loading";
        files.open(); // ends a load that went on
        worker.join();
        EXPECT_EQ(files.loads(second), stopped ? 0 : 1);
        EXPECT_EQ(starts.of(first), 0);
        const std::string name = program ? "Ensemble" : "Later";
        EXPECT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting() && p.model().name() == juce::String(name); }));
    }
}

} // namespace
} // namespace vtl::test
