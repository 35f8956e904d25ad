// A VST3 host's program or state call made while another thread renders
// returns with its outcome: the host parameters, the program and the state a
// host reads right after it are the call's, and a refusal is reported, even
// while the sound is still being built beside the call. Meanwhile the
// playing patch sounds on its own values; a value the host sets after the
// call is kept; a later call stops an earlier build and wins.
#include "FakeUserFiles.h"
#include "HeldDecodes.h"
#include "HostSideFixture.h"
#include "common/WaitUntil.h"

#include "engine/PatchSnapshot.h"
#include "fx/Effect.h"
#include "fx/FxKind.h"
#include "plugin/OfflineRender.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vtl::test {
namespace {

class HostCallOutcomeTest : public ProcessorHostSideTest {
protected:
    // An effect instance as the VST3 wrapper makes it, prepared, whose
    // calls from a thread that does not render have their sound built
    // beside them: another thread has rendered a block in real time.
    plugin::VantileProcessor& playingVst3(FakeUserFiles* files = nullptr)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
        plugin::VantileProcessor& p = prepared(true);
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        if (files != nullptr)
            p.model().cache().setUserFileLoader(
                [files](const std::string& path, const std::atomic<bool>*) { return files->load(path); });
        renderers_.push_back(std::make_unique<Renderer>(p));
        return p;
    }

    // A host's audio thread that rendered a block in real time and lives on
    // (a thread that ended could leave its id to a later one), idle.
    class Renderer {
    public:
        explicit Renderer(plugin::VantileProcessor& p)
        {
            thread_ = std::thread([this, &p] {
                juce::AudioBuffer<float> buffer(2, 64);
                buffer.clear(); // silence: a block that sounded would make later loads fade in
                juce::MidiBuffer midi;
                p.processBlock(buffer, midi);
                std::unique_lock<std::mutex> lock(mutex_);
                rendered_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return done_; });
            });
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return rendered_; });
        }
        ~Renderer()
        {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool rendered_ = false, done_ = false;
        std::thread thread_;
    };
    // Destroyed before the processors.
    std::vector<std::unique_ptr<Renderer>> renderers_;

    // A state of the effect build: a Chorus in slot 1, "Output" at `gain`
    // dB, named `name`, its first sample layer reading `sample` (none when
    // empty).
    static juce::MemoryBlock chorusState(const std::string& name, float gain, const std::string& sample = {})
    {
        PatchFile f = plugin::rackPatch(int(fx::Kind::Chorus), 1);
        f.values[size_t(index("master_gain"))] = gain;
        f.patch.chop.layers[0].samplePath = sample;
        juce::MemoryBlock block;
        plugin::writeState(f.values, f.patch, name, -1, {}, true, params(), block);
        return block;
    }

    // What a host thread reads back with getStateInformation.
    static plugin::SavedState savedOnHostThread(plugin::VantileProcessor& p)
    {
        juce::MemoryBlock block;
        std::thread([&] { p.getStateInformation(block); }).join();
        plugin::SavedState read;
        EXPECT_EQ(plugin::readState(block.getData(), int(block.getSize()), params(), true, read),
                  plugin::StateStatus::Ok);
        return read;
    }

    static void onHostThread(const std::function<void()>& call) { std::thread(call).join(); }

    static constexpr const char* kSlow = "/x/slow.wav";
};

// A state naming a file whose load is held, restored while another thread
// renders: when the call returns, the host values, the program and the saved
// state are the restore's, while the instance still sounds as before, on the
// playing patch's own values (the output gain is the only change); once the
// file is in, it sounds as the restore.
TEST_F(HostCallOutcomeTest, TheStateARestoreLeavesIsTheHostsWhileItsSoundIsBuilt)
{
    FakeUserFiles files, afterFiles;
    files.hold(kSlow);
    plugin::VantileProcessor& p = playingVst3(&files);
    plugin::VantileProcessor& before = prepared(true);
    plugin::VantileProcessor& after = prepared(true);
    after.model().cache().setUserFileLoader(
        [&afterFiles](const std::string& path, const std::atomic<bool>*) { return afterFiles.load(path); });
    PatchFile quiet;
    quiet.values = params().defaults();
    quiet.values[size_t(index("master_gain"))] = -30.0f;
    quiet.patch = PatchData::makeDefault(true);
    quiet.patch.chop.layers[0].samplePath = kSlow;
    juce::MemoryBlock state;
    plugin::writeState(quiet.values, quiet.patch, "Quiet", -1, {}, true, params(), state);
    after.setStateInformation(state.getData(), int(state.getSize()));

    onHostThread([&] { p.setStateInformation(state.getData(), int(state.getSize())); });
    ASSERT_TRUE(files.waitFor(kSlow)); // the build waits for the file
    EXPECT_NEAR(hostValue(p, "master_gain"), -30.0f, 1e-4f);
    EXPECT_EQ(p.getCurrentProgram(), -1);
    const plugin::SavedState saved = savedOnHostThread(p);
    EXPECT_EQ(saved.file.name, "Quiet");
    EXPECT_NEAR(saved.file.values[size_t(index("master_gain"))], -30.0f, 1e-4f);
    EXPECT_EQ(saved.file.patch.chop.layers[0].samplePath, kSlow);

    pumpUntil([] { return false; }, 150); // timer rounds: nothing is taken in or published meanwhile
    std::vector<float> got, want;
    renderNoise(p, 0, 8, got);
    renderNoise(before, 0, 8, want);
    EXPECT_TRUE(got == want) << "the restore sounded, or drove the playing patch, before it was built";

    files.release();
    expectSameSound(p, after);
    EXPECT_EQ(p.model().name(), "Quiet");
}

// A program or a state given while another thread renders, then a value
// the host sets right after the call: once the load is built and taken in,
// the instance plays, keeps and saves the host's value.
TEST_F(HostCallOutcomeTest, AValueTheHostSetsRightAfterACallIsKept)
{
    PatchFile ensemble = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    ensemble.name = "Ensemble";
    writePresetFile(ensemble);
    struct Case {
        const char* name;
        bool program;
        bool heldFile;
    };
    for (const Case& c : {Case{"a program", true, false}, Case{"a state", false, false},
                          Case{"a state whose file is held", false, true}}) {
        SCOPED_TRACE(c.name);
        FakeUserFiles files;
        if (c.heldFile)
            files.hold(kSlow);
        plugin::VantileProcessor& p = playingVst3(&files);
        const int program = p.library().indexOf("Ensemble");
        ASSERT_GE(program, 0);
        const juce::MemoryBlock state = chorusState("Session", -12.0f, c.heldFile ? kSlow : "");
        onHostThread([&] {
            if (c.program)
                p.setCurrentProgram(program);
            else
                p.setStateInformation(state.getData(), int(state.getSize()));
            setHost(p, "macro1", 0.7f);
        });
        if (c.heldFile) {
            ASSERT_TRUE(files.waitFor(kSlow));
            files.release();
        }
        ASSERT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting(); }));
        pumpUntil([] { return false; }, 100); // timer rounds: a late adoption or poll would show now
        EXPECT_EQ(p.model().name(), c.program ? "Ensemble" : "Session");
        EXPECT_NEAR(hostValue(p, "macro1"), 0.7f, 1e-6f);
        EXPECT_NEAR(p.model().value(index("macro1")), 0.7f, 1e-6f);
        EXPECT_NEAR(savedOnHostThread(p).file.values[size_t(index("macro1"))], 0.7f, 1e-6f);
        // What sounds is the load, played with the host's value.
        const PatchSnapshot* sounding = p.model().exchange().current();
        ASSERT_NE(sounding, nullptr);
        EXPECT_TRUE(p.model().hostValuesDescribe(sounding));
        ASSERT_NE(sounding->effects[0], nullptr);
        EXPECT_EQ(sounding->effects[0]->kind(), fx::Kind::Chorus);
    }
}

// A factory program chosen again, while another thread renders, is built on
// the MIDI links and locked routes the patch holds at that call, as at its
// first choice; undo after it goes back to the patch and host values before
// it. A user preset chosen again is read from its file as it is then.
TEST_F(HostCallOutcomeTest, AProgramChosenAgainIsBuiltAsAtItsCall)
{
    PatchFile user = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    user.name = "Ensemble";
    user.values[size_t(index("master_gain"))] = -6.0f;
    writePresetFile(user);
    plugin::VantileProcessor& p = playingVst3();
    const int echo = p.library().indexOf("Space Echo"), hall = p.library().indexOf("Glass Cathedral"),
              ensemble = p.library().indexOf("Ensemble");
    ASSERT_GE(echo, 0);
    ASSERT_GE(hall, 0);
    ASSERT_GE(ensemble, 0);
    // The state a host reads right after the call; then the load is taken in.
    auto choose = [&](int row) {
        onHostThread([&] { p.setCurrentProgram(row); });
        plugin::SavedState saved = savedOnHostThread(p);
        EXPECT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting(); }));
        return saved;
    };
    const std::vector<ModRoute> echoRoutes = choose(echo).file.patch.routes;

    ModRoute other = lfoToGain();
    other.src = ModSrc::Macro1;
    other.dst = "voice_glide";
    struct Step {
        const char* name;
        std::function<void(PatchData&)> edit;
        bool programsRoutes;
    };
    const Step steps[] = {
        {"links learnt", [&](PatchData& d) { d.midiMap = {link(21, "master_gain")}; }, true},
        {"matrix locked", [&](PatchData& d) { d.routes = {lfoToGain()}, d.lockMatrix = true; }, false},
        {"other locked routes", [&](PatchData& d) { d.routes = {other}; }, false},
        {"other links",
         [&](PatchData& d) {
             d.midiMap = {link(5, "voice_glide"), link(7, "macro1")};
         },
         false},
        {"matrix unlocked", [&](PatchData& d) { d.lockMatrix = false; }, true},
        {"links cleared", [&](PatchData& d) { d.midiMap.clear(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        p.model().editPatch(step.name, step.edit, false);
        const PatchData edited = *p.model().patch();
        choose(hall);
        const plugin::SavedState saved = choose(echo);
        EXPECT_EQ(saved.file.name, "Space Echo");
        EXPECT_EQ(saved.file.patch.midiMap, edited.midiMap);
        EXPECT_EQ(saved.file.patch.routes, step.programsRoutes ? echoRoutes : edited.routes);
        EXPECT_EQ(saved.file.patch.lockMatrix, edited.lockMatrix);
        EXPECT_EQ(p.model().patch()->midiMap, edited.midiMap);
        EXPECT_EQ(p.model().patch()->routes, saved.file.patch.routes);
    }

    choose(hall);
    setHost(p, "master_gain", -17.0f);
    auto text = [&] {
        std::string t;
        p.model().patch()->toJson().write(t);
        return t;
    };
    const std::string before = text();
    choose(echo);
    ASSERT_NE(text(), before);
    p.model().undo();
    EXPECT_EQ(p.model().name(), "Glass Cathedral");
    EXPECT_EQ(text(), before);
    EXPECT_NEAR(hostValue(p, "master_gain"), -17.0f, 1e-4f);

    EXPECT_NEAR(choose(ensemble).file.values[size_t(index("master_gain"))], -6.0f, 1e-4f);
    user.values[size_t(index("master_gain"))] = -20.0f;
    writePresetFile(user);
    choose(hall);
    EXPECT_NEAR(choose(ensemble).file.values[size_t(index("master_gain"))], -20.0f, 1e-4f);
}

// A program chosen while a restore is still being built beside its call:
// the restore's build stops, the program's values are the host's from the
// call on and stay so (none of the abandoned restore reaches the host
// later), and the program sounds.
TEST_F(HostCallOutcomeTest, ALaterCallStopsAnEarlierBuildAndWins)
{
    PatchFile ensemble = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    ensemble.name = "Ensemble";
    ensemble.values[size_t(index("master_gain"))] = -9.0f;
    writePresetFile(ensemble);
    HeldDecodes files(kSlow);
    plugin::VantileProcessor& p = playingVst3();
    p.model().cache().setUserFileLoader(
        [&files](const std::string& path, const std::atomic<bool>* stop) { return files.load(path, stop); });
    const int program = p.library().indexOf("Ensemble");
    ASSERT_GE(program, 0);
    const juce::MemoryBlock state = chorusState("Abandoned", -30.0f, kSlow);

    onHostThread([&] { p.setStateInformation(state.getData(), int(state.getSize())); });
    ASSERT_TRUE(files.waitFor([&] { return files.loads(kSlow) == 1; }));
    onHostThread([&] { p.setCurrentProgram(program); });
    EXPECT_NEAR(hostValue(p, "master_gain"), -9.0f, 1e-4f);
    EXPECT_EQ(p.getCurrentProgram(), program);
    EXPECT_TRUE(files.waitFor([&] { return files.stopped(kSlow); })) << "the abandoned restore went on loading";

    bool reverted = false;
    pumpUntil([&] {
        reverted = reverted || std::abs(hostValue(p, "master_gain") + 9.0f) > 1e-4f;
        return !p.model().hostLoadWaiting() && p.model().name() == "Ensemble";
    });
    EXPECT_FALSE(reverted) << "a value of the abandoned restore reached the host";
    EXPECT_EQ(p.model().name(), "Ensemble");
    EXPECT_EQ(savedOnHostThread(p).file.name, "Ensemble");
    // The program sounds: its effect, with its gain as the host holds it.
    const PatchSnapshot* sounding = p.model().exchange().current();
    ASSERT_NE(sounding, nullptr);
    EXPECT_TRUE(p.model().hostValuesDescribe(sounding));
    ASSERT_NE(sounding->effects[0], nullptr);
    EXPECT_EQ(sounding->effects[0]->kind(), fx::Kind::Chorus);
    EXPECT_NEAR(sounding->values[size_t(index("master_gain"))], -9.0f, 1e-4f);
    EXPECT_EQ(sounding->patch->chop.layers[0].samplePath, "");
}

// A state the instance refuses, given while another thread renders, after
// the host stopped processing, and after it deactivated: the call reports
// the refusal, and what a host reads right after is the state it had.
TEST_F(HostCallOutcomeTest, ARefusedStateIsReportedAndNeverReadBack)
{
    const juce::MemoryBlock good = chorusState("Kept", -12.0f);
    juce::MemoryBlock damaged = good;
    const std::string text(static_cast<const char*>(damaged.getData()), damaged.getSize());
    const size_t at = text.find("Kept");
    ASSERT_NE(at, std::string::npos);
    static_cast<char*>(damaged.getData())[at] = char(0xC0); // an overlong form
    static_cast<char*>(damaged.getData())[at + 1] = char(0xAF);
    for (const char* when :
         {"while another thread renders", "after the host stopped processing", "after the host deactivated"}) {
        SCOPED_TRACE(when);
        plugin::VantileProcessor& p = playingVst3();
        onHostThread([&] { p.setStateInformation(good.getData(), int(good.getSize())); });
        if (std::string(when).find("stopped") != std::string::npos)
            p.reset();
        else if (std::string(when).find("deactivated") != std::string::npos)
            p.releaseResources();
        juce::MemoryBlock kept;
        std::thread([&] { p.getStateInformation(kept); }).join();
        bool refused = false;
        juce::MemoryBlock read;
        onHostThread([&] {
            const plugin::VantileProcessor::HostStateCall call;
            p.setStateInformation(damaged.getData(), int(damaged.getSize()));
            refused = call.refused();
            p.getStateInformation(read);
        });
        EXPECT_TRUE(refused);
        EXPECT_TRUE(read == kept) << "getState right after the call gave another block";
        EXPECT_NEAR(hostValue(p, "master_gain"), -12.0f, 1e-4f);
    }
}

} // namespace
} // namespace vtl::test
