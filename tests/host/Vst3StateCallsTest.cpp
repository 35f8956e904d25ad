// The built "Vantile FX" VST3 as a host loads a user preset: the component's
// state, then the same state to the edit controller, then the controller's
// own. A host may hold a lock inside those calls that its restartComponent
// takes again, so no restart request may arrive inside them; the ones the
// plug-in makes arrive once the call has returned (from the plug-in's
// message thread here, where the host runs no event loop).
#include "common/BuildPaths.h"
#include "common/DamagedPatchText.h"
#include "common/WaitUntil.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"

#include "Vst3Fixture.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace vtl::vst3host;

std::vector<char> componentState(Plugin& plugin)
{
    Stream stream;
    EXPECT_EQ(plugin.component().getState(&stream), kResultOk);
    return stream.bytes();
}

std::vector<char> controllerState(Plugin& plugin)
{
    Stream stream;
    plugin.controller().getState(&stream);
    return stream.bytes();
}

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
    handler.during(InCall::ControllerSetComponentState, [&] { return controller.setComponentState(&forController); });
    handler.during(InCall::ControllerSetState, [&] { return controller.setState(&ownState); });

    EXPECT_TRUE(handler.waitForRestart(Vst::kParamValuesChanged, 30.0))
        << "the values-changed restart never reached the host";
    for (const RecordingHandler::Restart& r : handler.restarts())
        EXPECT_EQ(int(r.during), int(InCall::None)) << "restart " << r.flags << " inside host call " << int(r.during);
    EXPECT_NEAR(controller.getParamNormalized(output), turnedDown, 1e-6);
    EXPECT_NEAR(controller.getParamNormalized(program), glass, 1e-6);
    EXPECT_EQ(componentState(plugin), preset);
}

// A host may free its side as soon as the controller lets go of its handler
// (the framework's own hosting frees the instance its handler points to), so
// a restart request the plug-in makes on its own thread must have returned
// by then, and none may begin after.
TEST_F(PluginHostVst3, NoRestartRequestOutlivesTheHostsHandler)
{
    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    ASSERT_NE(program, Vst::kNoParamId);
    const double glass = programValue(controller, program, "Glass Cathedral");
    const double echo = programValue(controller, program, "Space Echo");
    ASSERT_GE(glass, 0.0);
    ASSERT_GE(echo, 0.0);
    controller.setParamNormalized(program, glass);
    const std::vector<char> preset = componentState(plugin);
    controller.setParamNormalized(program, echo);

    // A state load's restart is made after the calls, on the plug-in's
    // thread, and the host takes its time over it.
    handler.setRestartTime(std::chrono::milliseconds(300));
    handler.clear();
    Stream forComponent(preset), forController(preset);
    handler.during(InCall::ComponentSetState, [&] { return plugin.component().setState(&forComponent); });
    handler.during(InCall::ControllerSetComponentState, [&] { return controller.setComponentState(&forController); });
    ASSERT_TRUE(vtl::test::waitUntil([&] { return handler.restartsInProgress() > 0; }));
    controller.setComponentHandler(nullptr);
    EXPECT_EQ(handler.restartsInProgress(), 0) << "a restart request was still in the host when its handler was let go";

    // Requests raised after the handler was let go reach nobody.
    const size_t made = handler.restarts().size();
    Stream again(preset);
    handler.during(InCall::ControllerSetComponentState, [&] { return controller.setComponentState(&again); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(handler.restarts().size(), made);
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
