// Saved projects reopened through the built "Vantile FX" VST3 as hosts
// reopen them: a state whose patch is a user preset survives the
// controller's sync, which writes the current program back into its program
// parameter; and a program the host remembers and sets before the state is
// not mixed into it, also when the host, its transport stopped, hands the
// values the processor reports back to the controller: the state comes out
// exactly as it was saved.
#include "common/BuildPaths.h"
#include "common/WaitUntil.h"
#include "core/Json.h"
#include "patch/PatchFile.h"
#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"

#include "Vst3Host.h"
#include "Vst3ParamChanges.h"
#include "Vst3Playback.h"
#include "Vst3States.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vtl::vst3host;

class PluginHostVst3Reopen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(module_.factory(), nullptr); }

    // A new instance, as a host makes one when it opens a project.
    std::unique_ptr<Plugin> open()
    {
        auto p = std::make_unique<Plugin>(module_, handler_);
        EXPECT_TRUE(p->ready());
        return p;
    }

    // The state an instance saves after choosing the program `name`, with
    // "Output" set to `output` (normalised; negative: left as the program has it).
    std::vector<char> programState(const char* name, double output = -1.0)
    {
        auto p = open();
        Vst::IEditController& controller = p->controller();
        const Vst::ParamID program = p->findParameter(Vst::ParameterInfo::kIsProgramChange);
        const double value = programValue(controller, program, name);
        EXPECT_GE(value, 0.0) << name;
        controller.setParamNormalized(program, value);
        if (output >= 0.0)
            controller.setParamNormalized(p->findParameter(0, "Output"), output);
        return componentState(*p);
    }

    // Writes `state`'s patch as the user preset `name` and returns the state
    // an instance saves once it restored that patch as the preset.
    std::vector<char> asUserPreset(const std::vector<char>& state, const std::string& name)
    {
        vtl::plugin::SavedState read;
        EXPECT_EQ(vtl::plugin::readState(state.data(), int(state.size()), vtl::params(), true, read),
                  vtl::plugin::StateStatus::Ok);
        read.file.name = name;
        std::string text;
        read.file.toJson(vtl::params()).write(text);
        const juce::File dir = vtl::plugin::PresetLibrary::userFolder(true);
        EXPECT_TRUE(dir.createDirectory().wasOk());
        EXPECT_TRUE(
            dir.getChildFile(juce::String(juce::CharPointer_UTF8(name.c_str())) + ".vantile").replaceWithText(text));
        juce::MemoryBlock block;
        vtl::plugin::writeState(read.file.values, read.file.patch, name, -1,
                                "user:User/" + juce::String(juce::CharPointer_UTF8(name.c_str())), true, vtl::params(),
                                block);
        auto p = open();
        Stream stream(bytesOf(block));
        EXPECT_EQ(p->component().setState(&stream), kResultTrue);
        return componentState(*p);
    }

    // Who renders while a project reopens.
    enum class Audio {
        None,
        Rolling,
        // The transport stopped, the processor's reported values taken into
        // the host's copy and handed back to the controller once the calls
        // have returned, as a host's editor thread does.
        StoppedReporting,
    };

    // Restores `state` as a host reopening a project does: the program it
    // remembers (none when empty) on the controller, then the state to the
    // component and to the controller. The state saved right after the
    // calls, and once the instance has played on.
    std::pair<std::vector<char>, std::vector<char>> reopen(const std::vector<char>& state, const char* remembered,
                                                           Audio mode)
    {
        auto p = open();
        Vst::IEditController& controller = p->controller();
        Vst::IAudioProcessor* processor = p->startProcessing(256);
        EXPECT_NE(processor, nullptr);
        std::mutex copyMutex;
        std::map<Vst::ParamID, double> reported;
        ParamChanges output;
        std::unique_ptr<Playback> audio;
        if (mode == Audio::Rolling) {
            audio = std::make_unique<Playback>(256, *processor);
        } else if (mode == Audio::StoppedReporting) {
            audio = std::make_unique<Playback>(
                256,
                [&](Vst::ProcessData& data) {
                    output.clear();
                    data.outputParameterChanges = &output;
                    processor->process(data);
                    const std::lock_guard<std::mutex> lock(copyMutex);
                    output.forEachLast([&](Vst::ParamID id, double value) { reported[id] = value; });
                    return true;
                },
                Playback::Heard{}, false);
        }
        if (audio != nullptr)
            audio->waitBlocks(4);
        std::pair<std::vector<char>, std::vector<char>> saved;
        std::thread([&] {
            if (remembered != nullptr) {
                const Vst::ParamID program = p->findParameter(Vst::ParameterInfo::kIsProgramChange);
                controller.setParamNormalized(program, programValue(controller, program, remembered));
            }
            Stream forComponent(state), forController(state);
            p->component().setState(&forComponent);
            controller.setComponentState(&forController);
            saved.first = componentState(*p);
        }).join();
        if (audio != nullptr) {
            // Long enough for the loads to be built, heard and taken in.
            for (int i = 0; i < 40; ++i) {
                audio->waitBlocks(4);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (mode == Audio::StoppedReporting && i == 20) {
                    const std::lock_guard<std::mutex> lock(copyMutex);
                    for (const auto& [id, value] : reported)
                        controller.setParamNormalized(id, value);
                }
            }
            audio->stop();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        saved.second = componentState(*p);
        p->stopProcessing();
        return saved;
    }

    Module module_{juce::File(vtl::paths::vst3Bundle()).getFullPathName().toStdString()};
    RecordingHandler handler_;
};

// A state whose patch is the user preset "My Pad", restored while another
// thread renders and while none does: the patch stays the user's.
TEST_F(PluginHostVst3Reopen, AUserPresetStaysTheRestoredPatch)
{
    const std::vector<char> pad = asUserPreset(programState("Glass Cathedral"), "My Pad");
    ASSERT_EQ(heldBy(pad).name, "My Pad");
    for (const Audio mode : {Audio::None, Audio::Rolling, Audio::StoppedReporting}) {
        SCOPED_TRACE(int(mode));
        const auto [atOnce, later] = reopen(pad, nullptr, mode);
        EXPECT_TRUE(atOnce == pad) << "right after the calls: " << heldBy(atOnce).name;
        EXPECT_TRUE(later == pad) << "once played on: " << heldBy(later).name;
    }
}

// A project whose state followed a program choice in the plug-in: the host
// remembers that program and sets it before the state. The state comes out
// exactly as saved, for every remembered program and the same one.
TEST_F(PluginHostVst3Reopen, AProgramTheHostRemembersIsNotMixedIntoTheState)
{
    struct Case {
        const char* name;
        std::vector<char> saved;
        const char* remembered;
    };
    const std::vector<Case> cases{
        {"a user preset named with an emoji", asUserPreset(programState("Glass Cathedral"), "Keys \xF0\x9F\x8E\xB9"),
         "Grit Bus"},
        {"Cassette Dream", programState("Cassette Dream"), "Glass Cathedral"},
        {"Glass Cathedral, Output edited", programState("Glass Cathedral", 0.3), "Space Echo"},
        {"Grain Haze", programState("Grain Haze"), "Glass Cathedral"},
        {"Grain Haze, remembered itself", programState("Grain Haze"), "Grain Haze"},
    };
    for (const Case& c : cases) {
        for (const auto& [mode, how] : {std::pair{Audio::None, ", while none renders"},
                                        std::pair{Audio::Rolling, ", while another thread renders"},
                                        std::pair{Audio::StoppedReporting, ", stopped, reported values handed back"}}) {
            SCOPED_TRACE(std::string(c.name) + how);
            const auto [atOnce, later] = reopen(c.saved, c.remembered, mode);
            EXPECT_TRUE(atOnce == c.saved) << "right after the calls: " << heldBy(atOnce).name;
            EXPECT_TRUE(later == c.saved) << "once played on: " << heldBy(later).name;
        }
    }
}

// Run alone: the plug-in reads its settings once a process, as its first
// instance is made. "Open with" the last preset, naming a user preset, opens
// that preset, and a host's sync at creation (the component's state to the
// controller) keeps it.
TEST_F(PluginHostVst3Reopen, OpeningWithTheLastPresetOpensAUserPreset)
{
    const juce::File settings = vtl::plugin::AppSettings::settingsFile();
    ASSERT_TRUE(settings.replaceWithText("{\"openWith\": 2, \"lastPreset\": \"My Pad\"}"));
    const std::vector<char> pad = asUserPreset(programState("Glass Cathedral"), "My Pad");
    auto p = open();
    const std::vector<char> opened = componentState(*p);
    Stream forController(opened);
    p->controller().setComponentState(&forController);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a late load would show now
    const std::vector<char> synced = componentState(*p);
    settings.replaceWithText("{\"openWith\": 1}");
    EXPECT_EQ(heldBy(opened).name, "My Pad");
    EXPECT_TRUE(heldBy(opened) == heldBy(pad));
    EXPECT_TRUE(synced == opened) << heldBy(synced).name;
}

} // namespace
