#include "HostSideFixture.h"
#include "PresetTestUtil.h"
#include "patch/ParamRegistry.h"

#include "fx/FxKind.h"
#include "patch/PatchFile.h"
#include "plugin/OfflineRender.h"
#include "plugin/SafeFiles.h"
#include "plugin/SavedState.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vtl::test {
namespace {

// The whole sound travels in the state, and a restore installs it as saved,
// routes and matrix lock included, also into a live instance whose matrix is
// locked with routes of its own: the restored instance renders what the saved
// one and a fresh instance restored from the same state render, and a default
// instance renders something else. A preset loaded afterwards follows the
// restored lock.
TEST_F(ProcessorHostSideTest, StateRestoresTheSavedPatchExactly)
{
    struct Case {
        const char* name;
        bool savedLocked;
        bool live; // the state goes into an instance with a locked matrix of other routes
    };
    writePreset(true, "", "Plain");
    for (const Case c : {Case{"fresh instance", false, false}, Case{"live locked instance", false, true},
                         Case{"locked state into a live locked instance", true, true}}) {
        SCOPED_TRACE(c.name);
        plugin::VantileProcessor& saved = prepared(true);
        setHost(saved, "master_gain", -20.0f);
        saved.model().addRoute(lfoToGain());
        saved.model().editPatch(
            "Lock", [&](PatchData& d) { d.lockMatrix = c.savedLocked; }, false);
        juce::MemoryBlock state;
        saved.getStateInformation(state);

        plugin::VantileProcessor& restored = prepared(true);
        if (c.live) {
            setHost(restored, "master_gain", -3.0f);
            ModRoute other = lfoToGain();
            other.amount = -0.9f;
            restored.model().editPatch(
                "Lock",
                [&](PatchData& d) {
                    d.routes = {other};
                    d.lockMatrix = true;
                },
                false);
        }
        restored.setStateInformation(state.getData(), int(state.getSize()));
        plugin::VantileProcessor& reference = prepared(true);
        reference.setStateInformation(state.getData(), int(state.getSize()));
        plugin::VantileProcessor& fresh = prepared(true);
        EXPECT_EQ(restored.model().patch()->routes, saved.model().patch()->routes);
        EXPECT_EQ(restored.model().patch()->lockMatrix, c.savedLocked);
        EXPECT_FLOAT_EQ(restored.model().value(index("master_gain")), saved.model().value(index("master_gain")));
        EXPECT_FALSE(restored.model().canUndo());
        ASSERT_TRUE(pumpUntil([&] {
            return saved.model().contentSettled() && restored.model().contentSettled()
                && reference.model().contentSettled() && fresh.model().contentSettled();
        }));

        std::vector<float> out[4];
        plugin::VantileProcessor* ps[4] = {&saved, &restored, &reference, &fresh};
        for (int k = 0; k < 4; ++k) {
            for (int block = 0; block < 16; ++block) {
                juce::AudioBuffer<float> buffer(2, 512);
                for (int i = 0; i < 512; ++i) {
                    const float x = 0.5f * std::sin(0.05f * float(block * 512 + i));
                    buffer.setSample(0, i, x);
                    buffer.setSample(1, i, x);
                }
                juce::MidiBuffer midi;
                ps[k]->processBlock(buffer, midi);
                out[k].insert(out[k].end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
            }
        }
        EXPECT_EQ(out[1], out[2]);
        EXPECT_EQ(out[0], out[1]);
        EXPECT_NE(out[0], out[3]);

        ASSERT_TRUE(restored.loadPreset(restored.library().indexOf("Plain")));
        EXPECT_EQ(restored.model().patch()->routes.size(), c.savedLocked ? 1u : 0u);
        EXPECT_EQ(restored.model().patch()->lockMatrix, c.savedLocked);
    }
}

// A block that is not a readable state of this version keeps the current patch.
TEST_F(ProcessorHostSideTest, UnreadableStateKeepsThePatch)
{
    plugin::VantileProcessor& p = make(true);
    p.model().addRoute(lfoToGain());
    juce::MemoryBlock good = sessionState("Other");
    std::string newer(static_cast<const char*>(good.getData()), good.getSize());
    newer.replace(newer.find("version=\"1\""), 11, "version=\"2\"");
    std::string xml = "<VantileState>";
    for (int i = 0; i < 200000; ++i)
        xml += "<a>";
    const uint32_t n = uint32_t(xml.size());
    const std::string deep = "VC2!" + std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), 0}
        + xml + std::string(1, '\0');
    for (const std::string& bytes : {std::string("junk"), newer, deep, std::string("VC2!\0\0\0\0\0", 9)}) {
        p.setStateInformation(bytes.data(), int(bytes.size()));
        EXPECT_EQ(p.model().name(), "Init");
        EXPECT_EQ(p.model().patch()->routes.size(), 1u);
    }
    p.setStateInformation(nullptr, -1);
    EXPECT_EQ(p.model().name(), "Init");
    p.setStateInformation(good.getData(), int(good.getSize()));
    EXPECT_EQ(p.model().name(), "Other");
    EXPECT_TRUE(p.model().patch()->routes.empty());
}

// Calls from a thread seen rendering are applied there; the model takes them
// in on the message thread: a state before a program, and a later state
// drops an earlier program.
TEST_F(ProcessorHostSideTest, RenderThreadCallsApplyStateBeforeProgram)
{
    writePreset(true, "", "A");
    writePreset(true, "", "B");
    plugin::VantileProcessor& p = prepared(true);
    const int a = p.library().indexOf("A");
    const int b = p.library().indexOf("B");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const juce::MemoryBlock session = sessionState("Session");

    int seen = -2;
    fromRenderThread(p, [&] {
        p.setCurrentProgram(b);
        seen = p.getCurrentProgram();
    });
    EXPECT_EQ(seen, b) << "the pending program is reported at once";
    EXPECT_EQ(p.model().name(), "Init") << "the model follows on the message thread";
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == "B"; }));

    fromRenderThread(p, [&] {
        p.setStateInformation(session.getData(), int(session.getSize()));
        p.setCurrentProgram(a);
    });
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == "A"; })) << "the program loads on top of the state";

    fromRenderThread(p, [&] {
        p.setCurrentProgram(b);
        p.setStateInformation(session.getData(), int(session.getSize()));
    });
    EXPECT_EQ(p.getCurrentProgram(), -1) << "a new state drops the program; the session names none";
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == "Session"; }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(p.model().name(), "Session");
}

// A state or program a host thread gives a playing instance sounds from the
// first block rendered after the call returns, while the message thread
// dispatches nothing: the render equals that of an instance given the same
// call on the message thread, the host parameters read the new values and
// the state read back describes the new patch. The model follows once the
// message thread runs, without touching the sound; a program is one undo step.
TEST_F(ProcessorHostSideTest, HostThreadCallsSoundBeforeTheyReturn)
{
    enum class Caller { Worker, RenderThread, OfflineRenderThread };
    enum class Call { State, Program, StateThenProgram };
    struct Case {
        const char* name;
        Caller caller;
        Call call;
    };
    PatchFile delay = plugin::rackPatch(int(fx::Kind::Delay), 1);
    delay.values[size_t(index("master_gain"))] = -35.0f;
    delay.name = "Session";
    juce::MemoryBlock session;
    plugin::writeState(delay.values, delay.patch, delay.name, -1, {}, true, params(), session);
    PatchFile chorus = plugin::rackPatch(int(fx::Kind::Chorus), 2);
    chorus.values[size_t(index("master_gain"))] = -6.0f;
    chorus.name = "Ensemble";
    writePresetFile(chorus);

    const Case cases[] = {
        {"worker, state", Caller::Worker, Call::State},
        {"worker, program", Caller::Worker, Call::Program},
        {"render thread, state", Caller::RenderThread, Call::State},
        {"render thread, state then program", Caller::RenderThread, Call::StateThenProgram},
        {"offline render thread, program", Caller::OfflineRenderThread, Call::Program},
    };
    constexpr int before = 8, after = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin::VantileProcessor& p = prepared(true);
        plugin::VantileProcessor& reference = prepared(true);
        const int program = p.library().indexOf("Ensemble");
        ASSERT_GE(program, 0);
        const bool offline = c.caller == Caller::OfflineRenderThread;
        p.setNonRealtime(offline);
        reference.setNonRealtime(offline);
        const std::string newName = c.call == Call::State ? "Session" : "Ensemble";
        const float newGain = c.call == Call::State ? -35.0f : -6.0f;
        auto give = [&](plugin::VantileProcessor& q) {
            if (c.call != Call::Program)
                q.setStateInformation(session.getData(), int(session.getSize()));
            if (c.call != Call::State)
                q.setCurrentProgram(program);
        };

        std::vector<float> want, got;
        renderNoise(reference, 0, before, want);
        give(reference);
        renderNoise(reference, before, before + after, want);

        float gainRead = 0.0f;
        juce::MemoryBlock written;
        if (c.caller == Caller::Worker)
            renderNoise(p, 0, before, got);
        std::thread host([&] {
            if (c.caller != Caller::Worker)
                renderNoise(p, 0, before, got);
            give(p);
            gainRead = hostValue(p, "master_gain");
            p.getStateInformation(written);
            renderNoise(p, before, before + after, got);
        });
        host.join(); // the message thread dispatched nothing meanwhile
        EXPECT_EQ(p.model().name(), "Init") << "the model changes only on the message thread";
        EXPECT_NEAR(gainRead, newGain, 1e-4f);
        plugin::SavedState read;
        ASSERT_EQ(plugin::readState(written.getData(), int(written.getSize()), params(), true, read),
                  plugin::StateStatus::Ok);
        EXPECT_EQ(read.file.name, newName);
        EXPECT_NEAR(read.file.values[size_t(index("master_gain"))], newGain, 1e-4f);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + before * kBlock, want.begin()));
        const auto firstAfter = size_t(before * kBlock);
        EXPECT_TRUE(std::equal(got.begin() + firstAfter, got.begin() + firstAfter + kBlock, want.begin() + firstAfter))
            << "the first block after the call";
        EXPECT_TRUE(got == want);

        ASSERT_TRUE(pumpUntil([&] { return p.model().name() == juce::String(newName); }));
        EXPECT_NEAR(p.model().value(index("master_gain")), newGain, 1e-4f);
        EXPECT_EQ(p.getCurrentProgram(), c.call == Call::State ? -1 : program);
        EXPECT_EQ(p.model().canUndo(), c.call != Call::State);
        if (c.call != Call::State) {
            EXPECT_EQ(p.model().undoName(), "Load Ensemble");
        }
        ASSERT_TRUE(pumpUntil([&] { return reference.model().contentSettled() && p.model().contentSettled(); }));
        want.clear();
        got.clear();
        renderNoise(reference, before + after, before + after + 8, want);
        renderNoise(p, before + after, before + after + 8, got);
        EXPECT_TRUE(got == want) << "taking the load into the model changed the sound";

        if (c.call == Call::StateThenProgram) {
            p.model().undo();
            EXPECT_EQ(p.model().name(), "Session") << "undo goes back to the restored state";
            EXPECT_NEAR(hostValue(p, "master_gain"), -35.0f, 1e-4f);
        }
    }
}

// A thread under a real-time scheduling policy while the processor renders
// in real time only parks its calls; the timer applies them.
TEST_F(ProcessorHostSideTest, RealtimePolicyThreadParksItsCalls)
{
    plugin::VantileProcessor& p = prepared(true);
    const juce::MemoryBlock second = sessionState("Second");
    bool fifo = false;
    bool built = true;
    std::thread realtime([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        p.setStateInformation(second.getData(), int(second.getSize()));
        built = p.model().hostLoadWaiting();
    });
    realtime.join();
    if (!fifo)
        GTEST_SKIP() << "this system does not allow SCHED_FIFO threads";
    EXPECT_FALSE(built) << "a snapshot was built on the real-time thread";
    EXPECT_TRUE(pumpUntil([&] { return stateName(p) == "Second"; }));
}

// A host stand-in that holds its message thread while another of its threads
// restores a state, changes the program, reads the state back and prepares:
// no call waits for the message thread, the state read back is the restored
// one, and the model takes in what the calls made sound once that thread runs
// again.
TEST_F(ProcessorHostSideTest, HostBlockingItsMessageThreadNeverHangsTheCalls)
{
    writePreset(true, "", "B");
    plugin::VantileProcessor& p = prepared(true);
    const int b = p.library().indexOf("B");
    ASSERT_GE(b, 0);
    const juce::MemoryBlock session = sessionState("Session");
    std::atomic<bool> done{false};
    juce::MemoryBlock written;
    std::thread host([&] {
        p.setStateInformation(session.getData(), int(session.getSize()));
        p.getStateInformation(written);
        p.setCurrentProgram(b);
        p.prepareToPlay(44100.0, 256);
        done = true;
    });
    // The message thread blocks: it waits for the host thread without
    // dispatching anything, at most 30 s so that a hang fails instead of
    // stalling the suite.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (!done.load() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returned = done.load();
    EXPECT_TRUE(returned) << "a host call waited for the blocked message thread";
    if (!returned)
        pumpUntil([&] { return done.load(); }, 60000);
    host.join();
    EXPECT_EQ(p.model().name(), "Init") << "the model changed while the message thread was held";
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == "B"; }));
    // What the host thread saved is what the message thread saves once the
    // restore is taken in.
    juce::MemoryBlock adopted;
    plugin::VantileProcessor& reference = prepared(true);
    reference.setStateInformation(session.getData(), int(session.getSize()));
    reference.getStateInformation(adopted);
    EXPECT_TRUE(written == adopted);
}

// While a program change is pending, the state describes the preset it will
// load, with the current MIDI links and, under a locked matrix, the current routes.
TEST_F(ProcessorHostSideTest, StateWithPendingProgramDescribesThePreset)
{
    writePreset(true, "", "B", {link(5, "voice_glide")});
    plugin::VantileProcessor& p = prepared(true);
    const int b = p.library().indexOf("B");
    ASSERT_GE(b, 0);
    p.model().addMidiLink(21, index("master_gain"));
    p.model().addRoute(lfoToGain());
    p.model().editPatch(
        "Lock", [](PatchData& d) { d.lockMatrix = true; }, false);

    juce::MemoryBlock block;
    fromRenderThread(p, [&] {
        p.setCurrentProgram(b);
        p.getStateInformation(block);
    });
    plugin::SavedState s;
    ASSERT_EQ(plugin::readState(block.getData(), int(block.getSize()), params(), true, s), plugin::StateStatus::Ok);
    EXPECT_EQ(s.file.name, "B");
    EXPECT_EQ(s.preset, b);
    EXPECT_EQ(s.presetKey, "user:User/B");
    ASSERT_EQ(s.file.patch.midiMap.size(), 1u);
    EXPECT_EQ(s.file.patch.midiMap[0].cc, 21);
    EXPECT_EQ(s.file.patch.routes, p.model().patch()->routes);
    EXPECT_TRUE(s.file.patch.lockMatrix);
    EXPECT_EQ(p.model().name(), "Init") << "describing the preset does not load it";

    // Written twice, the same state gives the same bytes.
    juce::MemoryBlock again;
    fromRenderThread(p, [&] { p.getStateInformation(again); });
    EXPECT_TRUE(block == again);
}

// A state parked together with a program change is restored as saved before
// the program loads: the state written meanwhile describes the preset with the
// parked state's locked routes, not the live ones, and loading ends there too.
TEST_F(ProcessorHostSideTest, ParkedStateAndProgramKeepTheStatesLockedRoutes)
{
    writePreset(true, "", "B");
    plugin::VantileProcessor& p = prepared(true);
    const int b = p.library().indexOf("B");
    ASSERT_GE(b, 0);
    p.model().editPatch(
        "Lock",
        [&](PatchData& d) {
            d.routes = {lfoToGain()};
            d.lockMatrix = true;
        },
        false);

    ModRoute parkedRoute = lfoToGain();
    parkedRoute.src = ModSrc::Macro1;
    parkedRoute.dst = "voice_glide";
    PatchData parked = PatchData::makeDefault(true);
    parked.routes = {parkedRoute};
    parked.lockMatrix = true;
    parked.resolve(params());
    juce::MemoryBlock session;
    plugin::writeState(params().defaults(), parked, "Session", -1, {}, true, params(), session);

    juce::MemoryBlock block;
    fromRenderThread(p, [&] {
        p.setStateInformation(session.getData(), int(session.getSize()));
        p.setCurrentProgram(b);
        p.getStateInformation(block);
    });
    plugin::SavedState s;
    ASSERT_EQ(plugin::readState(block.getData(), int(block.getSize()), params(), true, s), plugin::StateStatus::Ok);
    EXPECT_EQ(s.file.name, "B");
    EXPECT_EQ(s.file.patch.routes, parked.routes);
    EXPECT_TRUE(s.file.patch.lockMatrix);

    ASSERT_TRUE(pumpUntil([&] { return p.model().name() == "B"; }));
    EXPECT_EQ(p.model().patch()->routes, parked.routes);
    EXPECT_TRUE(p.model().patch()->lockMatrix);
}

TEST_F(ProcessorHostSideTest, SavePresetNamesVersionsAndBackups)
{
    plugin::VantileProcessor& p = make(true);
    EXPECT_EQ(p.savePreset("  "), "A preset needs a name");

    const juce::String longName = juce::String::repeatedString("n", 45);
    EXPECT_EQ(p.savePreset(longName), "");
    const juce::String stored = longName.substring(0, 40);
    EXPECT_EQ(p.model().name(), stored);
    const int row = p.library().indexOf(stored);
    ASSERT_GE(row, 0);
    EXPECT_EQ(p.getCurrentProgram(), row);
    int identity = -2;
    juce::String key;
    p.presetIdentity(identity, key);
    EXPECT_EQ(identity, row);
    EXPECT_EQ(key, "user:User/" + stored);

    const juce::File user = plugin::PresetLibrary::userFolder(true);
    Json json;
    ASSERT_TRUE(plugin::PresetLibrary::parseFile(user.getChildFile(stored + ".vantile"), json));
    EXPECT_TRUE(json.get("meta").get("fx").flag(false));
    EXPECT_EQ(json.get("meta").get("pack").s(), "User");
    EXPECT_TRUE(json.get("meta").get("tags").isArray());

    // With old versions kept: the old file goes to the first free " vN".
    settings().keepOldVersions = true;
    setHost(p, "master_gain", -30.0f);
    ASSERT_EQ(p.savePreset("Lead"), "");
    ASSERT_TRUE(user.getChildFile("Lead v2.vantile").replaceWithText("taken"));
    setHost(p, "master_gain", -10.0f);
    ASSERT_EQ(p.savePreset("Lead"), "");
    PatchFile old;
    ASSERT_TRUE(plugin::PresetLibrary::readFile(user.getChildFile("Lead v3.vantile"), true, old));
    EXPECT_EQ(old.name, "Lead v3");
    EXPECT_FLOAT_EQ(old.values[size_t(index("master_gain"))], -30.0f);
    PatchFile now;
    ASSERT_TRUE(plugin::PresetLibrary::readFile(user.getChildFile("Lead.vantile"), true, now));
    EXPECT_FLOAT_EQ(now.values[size_t(index("master_gain"))], -10.0f);
    EXPECT_EQ(readBytes(user.getChildFile("Lead v2.vantile")), "taken");

    // Without: a backup.
    settings().keepOldVersions = false;
    ASSERT_EQ(p.savePreset("Lead"), "");
    const int lead = p.library().indexOf("Lead");
    EXPECT_EQ(p.library().backupsOf(lead).size(), 1u);
    EXPECT_FALSE(user.getChildFile("Lead v4.vantile").exists());
}

// MIDI Learn from the block to the timer; the new link drives its parameter at once.
TEST_F(ProcessorHostSideTest, MidiLearnEndToEnd)
{
    plugin::VantileProcessor& p = prepared(false);
    const int gain = index("master_gain");
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    p.learnParam().store(gain);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 0);
    p.processBlock(buffer, midi);
    ASSERT_TRUE(pumpUntil([&] { return !p.model().patch()->midiMap.empty(); }));
    const MidiLink& l = p.model().patch()->midiMap[0];
    EXPECT_EQ(l.cc, 7);
    EXPECT_EQ(l.param, "master_gain");
    EXPECT_EQ(l.index, gain);
    EXPECT_EQ(p.learnParam().load(), -1);
    EXPECT_EQ(p.model().undoName(), "MIDI Learn");

    settings().knobPickup = 1; // pick up: only an engaged link moves at once
    midi.clear();
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 0), 0);
    p.processBlock(buffer, midi);
    EXPECT_TRUE(pumpUntil([&] { return p.model().value(gain) == params().specs[size_t(gain)].min; }));
}

// A MIDI program change loads the N-th preset of the current preset's pack.
TEST_F(ProcessorHostSideTest, MidiProgramChangeStaysInThePack)
{
    writePreset(false, "Mine", "X");
    writePreset(false, "Mine", "Y");
    writePreset(false, "Other", "Z");
    plugin::VantileProcessor& p = prepared(false);
    ASSERT_TRUE(p.loadPreset(p.library().indexOf("Y")));
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, 0), 0);

    p.processBlock(buffer, midi); // the setting is off: dropped
    pumpUntil([&] { return p.pendingMidiProgram().load() < 0; });
    EXPECT_EQ(p.model().name(), "Y");

    settings().programChange = true;
    p.processBlock(buffer, midi);
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == "X"; }));

    // Without a current preset the candidates are the factory rows.
    p.currentProgram = -1;
    p.processBlock(buffer, midi);
    const juce::String first = p.library().snapshot()->entries[0].name;
    EXPECT_TRUE(pumpUntil([&] { return p.model().name() == first; }));
}

// Host automation of a slot's kind gives the slot fresh data of the new kind,
// without an undo step.
TEST_F(ProcessorHostSideTest, AutomatedEffectKindReplacesTheSlot)
{
    plugin::VantileProcessor& p = make(true);
    p.model().editPatch(
        "IR", [](PatchData& d) { d.fx[2].ir = "room.wav"; }, false);
    const int kindBefore = p.model().patch()->fx[2].kind;
    const float target = kindBefore == 5 ? 6.0f : 5.0f;
    setHost(p, "fx03_kind", target);
    ASSERT_TRUE(pumpUntil([&] { return p.model().patch()->fx[2].kind == int(target); }));
    EXPECT_EQ(p.model().patch()->fx[2].ir, "");
    EXPECT_FALSE(p.model().canUndo());
}

} // namespace
} // namespace vtl::test
