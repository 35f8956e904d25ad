// The built "Vantile FX" VST3 as a host loads a user preset: the component's
// state, then the same state to the edit controller, then the controller's
// own. A host may hold a lock inside those calls that its restartComponent
// takes again, so no restart request may arrive inside them, and the host
// reads the load's outcome from the controller when they return. A host may
// also tear an instance down right after a load, holding a lock its handler
// takes: no request may come from a thread of the plug-in's then, and
// letting go of the handler never waits for one.
#include "common/AudioFixtures.h"
#include "common/BuildPaths.h"
#include "common/DamagedPatchText.h"
#include "common/WaitUntil.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"

#include "Vst3Fixture.h"
#include "Vst3ParamChanges.h"
#include "Vst3Playback.h"
#include "Vst3States.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace vtl::vst3host;

// Choose "Glass Cathedral", turn Output down, save the preset, choose "Space
// Echo", load the preset: the component, then the controller with the
// component's state, then the controller's own state, each on the host's
// thread as a user preset load makes them.
TEST_F(PluginHostVst3, NoRestartRequestArrivesInsideAStateCall)
{
    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    const Vst::ParamID output = plugin.findParameter(0, "Output");
    ASSERT_NE(program, Vst::kNoParamId);
    ASSERT_NE(output, Vst::kNoParamId);
    const double glass = programValue(controller, program, "Glass Cathedral");
    const double echo = programValue(controller, program, "Space Echo");
    ASSERT_GE(glass, 0.0);
    ASSERT_GE(echo, 0.0);

    controller.setParamNormalized(program, glass);
    const double turnedDown = 0.25;
    controller.setParamNormalized(output, turnedDown);
    const std::vector<char> preset = componentState(plugin);
    const std::vector<char> presetController = controllerState(plugin);
    controller.setParamNormalized(program, echo);
    ASSERT_NE(componentState(plugin), preset);

    handler.clear();
    Stream forComponent(preset), forController(preset), ownState(presetController);
    EXPECT_EQ(handler.during(InCall::ComponentSetState, [&] { return plugin.component().setState(&forComponent); }),
              kResultTrue);
    handler.during(InCall::ControllerSetComponentState, [&] {
        const tresult result = controller.setComponentState(&forController);
        // What the host compares with its copy right after the sync.
        EXPECT_NEAR(controller.getParamNormalized(output), turnedDown, 1e-6);
        EXPECT_NEAR(controller.getParamNormalized(program), glass, 1e-6);
        return result;
    });
    handler.during(InCall::ControllerSetState, [&] { return controller.setState(&ownState); });

    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a late request would arrive now
    for (const RecordingHandler::Restart& r : handler.restarts()) {
        EXPECT_EQ(int(r.during), int(InCall::None)) << "restart " << r.flags << " inside host call " << int(r.during);
        EXPECT_TRUE(r.hostThread) << "restart " << r.flags << " from a thread of the plug-in's";
    }
    EXPECT_NEAR(controller.getParamNormalized(output), turnedDown, 1e-6);
    EXPECT_NEAR(controller.getParamNormalized(program), glass, 1e-6);
    EXPECT_EQ(componentState(plugin), preset);
}

// A host sets a value in the block after a state call or a program choice
// made on its own thread, as a user turns a knob right after choosing a
// preset. The framework reports the call's values at the end of that block,
// and the host takes what is reported into its copy: whatever else the block
// reports, the value the host set is the last word on that parameter.
TEST_F(PluginHostVst3, AValueSetAfterACallIsReportedAsSet)
{
    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    ASSERT_NE(program, Vst::kNoParamId);
    const double glass = programValue(controller, program, "Glass Cathedral");
    const double echo = programValue(controller, program, "Space Echo");
    ASSERT_GE(glass, 0.0);
    ASSERT_GE(echo, 0.0);
    // A parameter the two programs set differently, so that choosing one
    // changes it: the controller's values once each program's state is loaded.
    controller.setParamNormalized(program, glass);
    const std::vector<char> glassState = componentState(plugin);
    controller.setParamNormalized(program, echo);
    const std::vector<char> echoState = componentState(plugin);
    auto valuesOf = [&](const std::vector<char>& state) {
        Stream forComponent(state), forController(state);
        plugin.component().setState(&forComponent);
        controller.setComponentState(&forController);
        std::vector<std::pair<Vst::ParamID, double>> values;
        for (int32 i = 0; i < controller.getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            if (controller.getParameterInfo(i, info) == kResultOk && info.id != program)
                values.emplace_back(info.id, controller.getParamNormalized(info.id));
        }
        return values;
    };
    const auto glassValues = valuesOf(glassState), echoValues = valuesOf(echoState);
    Vst::ParamID knob = Vst::kNoParamId;
    for (size_t i = 0; i < glassValues.size() && i < echoValues.size(); ++i)
        if (std::abs(glassValues[i].second - echoValues[i].second) > 0.01) {
            knob = glassValues[i].first;
            break;
        }
    ASSERT_NE(knob, Vst::kNoParamId);

    Vst::IAudioProcessor* processor = plugin.startProcessing(256);
    ASSERT_NE(processor, nullptr);
    StereoBlocks blocks(256, 48000.0, Vst::kRealtime);
    ParamChanges in, out;
    auto play = [&](int count) {
        for (int b = 0; b < count; ++b) {
            out.clear();
            blocks.data.inputParameterChanges = &in;
            blocks.data.outputParameterChanges = &out;
            processor->process(blocks.data);
            in.clear();
        }
    };
    for (const bool state : {true, false}) {
        SCOPED_TRACE(state ? "state call" : "program choice");
        play(4);
        std::thread([&] {
            if (state) {
                Stream forComponent(glassState), forController(glassState);
                plugin.component().setState(&forComponent);
                controller.setComponentState(&forController);
            } else {
                controller.setParamNormalized(program, glass);
            }
        }).join();
        const double set = 0.123;
        int32 index = 0;
        in.addParameterData(knob, index)->addPoint(0, set, index);
        play(1);
        std::optional<double> reported;
        out.forEachLast([&](Vst::ParamID id, double value) {
            if (id == knob)
                reported = value;
        });
        ASSERT_TRUE(reported.has_value()) << "the call's values are reported in the block after it";
        EXPECT_NEAR(*reported, set, 1e-6);
        controller.setParamNormalized(program, echo);
        play(4);
    }
    plugin.stopProcessing();
}

// A host's handler whose restartComponent takes the lock the host holds
// while it tears the instance down; it records the thread of each request
// and whether teardown had begun.
class TeardownHandler final : public HostHandler {
public:
    tresult PLUGIN_API restartComponent(int32) override
    {
        foreign_ += std::this_thread::get_id() != hostThread_ ? 1 : 0;
        afterTeardown_ += tearingDown_ ? 1 : 0;
        // Given up after a while, so that a hang shows as a failure.
        if (!lock.try_lock_for(std::chrono::seconds(20))) {
            ++stuck_;
            return kResultFalse;
        }
        lock.unlock();
        return kResultOk;
    }

    std::timed_mutex lock; // the host's, held across teardown
    std::thread::id hostThread_ = std::this_thread::get_id();
    std::atomic<bool> tearingDown_{false};
    std::atomic<int> foreign_{0}, afterTeardown_{0}, stuck_{0};
};

// During playback a state naming a large user file is loaded, and the
// instance is torn down 0 to 30 ms later with the host's lock held: teardown
// returns, and no restart request came from a thread the host never called
// from, or after teardown began.
TEST(PluginHostVst3Teardown, TearingDownRightAfterALoadWhilePlayingReturns)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const juce::File sample = folder.getFile().getChildFile("long.wav");
    const std::string wav = vtl::test::wideWav(2, 16, 1, 48000 * 60);
    ASSERT_TRUE(sample.replaceWithData(wav.data(), wav.size()));
    Module module{juce::File(vtl::paths::vst3Bundle()).getFullPathName().toStdString()};
    ASSERT_NE(module.factory(), nullptr);
    for (const int delayMs : {0, 5, 10, 15, 20, 30}) {
        SCOPED_TRACE(delayMs);
        TeardownHandler handler;
        auto plugin = std::make_unique<Plugin>(module, handler);
        ASSERT_TRUE(plugin->ready());
        Vst::IEditController& controller = plugin->controller();
        const Vst::ParamID program = plugin->findParameter(Vst::ParameterInfo::kIsProgramChange);
        controller.setParamNormalized(program, programValue(controller, program, "Glass Cathedral"));
        const std::vector<char> state = namingSample(componentState(*plugin), sample);
        ASSERT_FALSE(state.empty());
        controller.setParamNormalized(program, programValue(controller, program, "Space Echo"));

        Vst::IAudioProcessor* processor = plugin->startProcessing(256);
        ASSERT_NE(processor, nullptr);
        {
            Playback audio(256, *processor);
            audio.waitBlocks(4);
            Stream forComponent(state), forController(state);
            plugin->component().setState(&forComponent);
            controller.setComponentState(&forController);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            audio.stop();
        }
        std::atomic<bool> done{false};
        std::thread teardown([&] {
            const std::lock_guard<std::timed_mutex> held(handler.lock);
            handler.tearingDown_ = true;
            plugin->stopProcessing();
            plugin.reset();
            done = true;
        });
        EXPECT_TRUE(vtl::test::waitUntil([&] { return done.load(); }, 60)) << "teardown did not return";
        teardown.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a late request would arrive now
        EXPECT_EQ(handler.stuck_.load(), 0);
        EXPECT_EQ(handler.foreign_.load(), 0) << "restart requests from a thread the host never called from";
        EXPECT_EQ(handler.afterTeardown_.load(), 0) << "restart requests after teardown began";
    }
}

// A block the plug-in refuses, as it arrives from a damaged project (its
// text ill-formed, its patch text there but no patch file, or no state at
// all): the component's setState answers kResultFalse and its state stays
// as it was; the block it saved is taken again with success.
TEST_F(PluginHostVst3, RefusedStateIsReportedAndChangesNothing)
{
    const Vst::ParamID output = plugin.findParameter(0, "Output");
    ASSERT_NE(output, Vst::kNoParamId);
    plugin.controller().setParamNormalized(output, 0.25);
    const std::vector<char> saved = componentState(plugin);

    // The same length with an overlong form in the patch text, which the
    // plug-in refuses to read; and bytes that are no state at all.
    std::vector<char> overlong = saved;
    const std::string key = "\"name\"";
    const auto at = std::search(overlong.begin(), overlong.end(), key.begin(), key.end());
    ASSERT_NE(at, overlong.end());
    at[1] = char(0xC0);
    at[2] = char(0xAF);
    const std::string junkText = "not a state";
    for (const std::vector<char>& bytes : {overlong, std::vector<char>(junkText.begin(), junkText.end())}) {
        Stream stream(bytes);
        EXPECT_EQ(plugin.component().setState(&stream), kResultFalse);
        EXPECT_EQ(componentState(plugin), saved);
    }

    // With a program chosen, blocks whose patch text is there but reads as
    // no patch file, each followed by the framework's own data as the saved
    // state is: taken, they would give the default patch.
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    ASSERT_NE(program, Vst::kNoParamId);
    const double glass = programValue(plugin.controller(), program, "Glass Cathedral");
    ASSERT_GE(glass, 0.0);
    plugin.controller().setParamNormalized(program, glass);
    const std::vector<char> chosen = componentState(plugin);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= uint32_t(uint8_t(chosen[size_t(4 + i)])) << (8 * i);
    ASSERT_LT(size_t(n) + 9, chosen.size());
    const std::string xml(chosen.begin() + 8, chosen.begin() + 8 + n);
    vtl::PatchFile other = vtl::PresetBuilder(true).build();
    other.name = "Other";
    for (const vtl::test::DamagedPatch& d : vtl::test::damagedPatches(other.toJson(vtl::params()).toString())) {
        SCOPED_TRACE("patch text: " + d.what);
        const std::string damaged = vtl::test::withPatch(xml, d.element);
        ASSERT_NE(damaged, xml);
        std::vector<char> bytes(chosen.begin(), chosen.begin() + 4);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((damaged.size() >> (8 * i)) & 0xFF));
        bytes.insert(bytes.end(), damaged.begin(), damaged.end());
        bytes.insert(bytes.end(), chosen.begin() + 8 + n, chosen.end());
        Stream stream(bytes);
        EXPECT_EQ(plugin.component().setState(&stream), kResultFalse);
        EXPECT_EQ(componentState(plugin), chosen);
    }
    Stream again(saved);
    EXPECT_EQ(plugin.component().setState(&again), kResultTrue);
    EXPECT_EQ(componentState(plugin), saved);
}

} // namespace
