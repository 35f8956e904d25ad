// The built "Vantile FX" VST3 plays wet programs over noise on an audio
// thread while another thread chooses programs and loads states as hosts do
// (a state load: the component's state, then the same to the controller),
// some of the states naming a large user sample file, whose load is slow.
// The host never sets the bypass parameter, so no block may equal its input:
// the playing program goes on until the new one sounds. No restart request
// may reach the host inside one of its calls. Loads are paced by blocks
// rendered, never by the clock.
#include "common/AudioFixtures.h"
#include "common/BuildPaths.h"
#include "patch/ParamRegistry.h"
#include "plugin/SavedState.h"

#include "Vst3Fixture.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vtl::vst3host;

constexpr int kBlock = 256;
constexpr int kLoads = 240;
constexpr int kBlocksBetweenLoads = 4;

// Renders stereo blocks of seeded noise until told to stop, counting the
// blocks whose output equals their input on both channels.
class AudioThread {
public:
    explicit AudioThread(Vst::IAudioProcessor& processor) : processor_(processor)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    int blocks() const { return blocks_.load(); }
    int dryBlocks() const { return dry_.load(); }
    int failedBlocks() const { return failed_.load(); }

    // Waits until `count` more blocks have been rendered.
    void waitBlocks(int count) const
    {
        const int until = blocks() + count;
        while (blocks() < until)
            std::this_thread::yield();
    }

private:
    void run()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        StereoBlocks blocks(kBlock, 48000.0, Vst::kRealtime);
        auto& in = blocks.in;
        const auto& out = blocks.out;
        blocks.context.state = Vst::ProcessContext::kPlaying;
        while (running_) {
            for (auto& channel : in)
                for (float& x : channel)
                    x = noise(random);
            if (processor_.process(blocks.data) != kResultTrue)
                ++failed_;
            bool equal = true;
            for (int c = 0; c < 2 && equal; ++c)
                for (int i = 0; i < kBlock && equal; ++i)
                    equal = std::abs(out[size_t(c)][size_t(i)] - in[size_t(c)][size_t(i)]) < 1e-6f;
            if (equal)
                ++dry_;
            blocks.context.projectTimeSamples += kBlock;
            ++blocks_;
        }
    }

    Vst::IAudioProcessor& processor_;
    std::atomic<bool> running_{true};
    std::atomic<int> blocks_{0}, dry_{0}, failed_{0};
    std::thread thread_;
};

std::vector<char> componentState(Plugin& plugin)
{
    Stream stream;
    EXPECT_EQ(plugin.component().getState(&stream), kResultOk);
    return stream.bytes();
}

// `state` with its first oscillator naming `sample` (empty when it cannot be read).
std::vector<char> namingSample(const std::vector<char>& state, const juce::File& sample)
{
    vtl::plugin::SavedState saved;
    if (vtl::plugin::readState(state.data(), int(state.size()), vtl::params(), true, saved)
        != vtl::plugin::StateStatus::Ok)
        return {};
    saved.file.patch.osc[0].path = sample.getFullPathName().toStdString();
    juce::MemoryBlock block;
    vtl::plugin::writeState(saved.file.values, saved.file.patch, saved.file.name, -1, {}, true, vtl::params(), block);
    const auto* bytes = static_cast<const char*>(block.getData());
    return std::vector<char>(bytes, bytes + block.getSize());
}

TEST_F(PluginHostVst3, ProgramsAndStatesLoadedWhilePlayingNeverSoundTheDryInput)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const juce::File sample = folder.getFile().getChildFile("long.wav");
    const std::string wav = vtl::test::wideWav(2, 16, 1, 48000 * 60);
    ASSERT_TRUE(sample.replaceWithData(wav.data(), wav.size()));

    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    const Vst::ParamID bypass = plugin.findParameter(Vst::ParameterInfo::kIsBypass);
    ASSERT_NE(program, Vst::kNoParamId);
    ASSERT_NE(bypass, Vst::kNoParamId);

    // Wet programs only: none of them passes its input through unchanged.
    std::vector<double> programs;
    for (const char* name : {"Space Echo", "Glass Cathedral", "Cassette Dream", "Grit Bus"}) {
        programs.push_back(programValue(controller, program, name));
        ASSERT_GE(programs.back(), 0.0) << name;
    }
    // The states of two of them, saved before playing, and the second again
    // naming the sample.
    std::vector<std::vector<char>> states;
    for (const double value : {programs[1], programs[3]}) {
        controller.setParamNormalized(program, value);
        states.push_back(componentState(plugin));
    }
    states.push_back(namingSample(states.back(), sample));
    ASSERT_FALSE(states.back().empty());
    controller.setParamNormalized(program, programs[0]);

    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ(plugin.component().queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
              kResultOk);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(plugin.component().setActive(true), kResultOk);
    processor->setProcessing(true);
    handler.clear();
    {
        AudioThread audio(*processor);
        audio.waitBlocks(kBlocksBetweenLoads);
        for (int load = 0; load < kLoads; ++load) {
            if (load % 3 == 2) {
                const std::vector<char>& state = states[size_t(load / 3) % states.size()];
                Stream forComponent(state), forController(state);
                handler.during(InCall::ComponentSetState, [&] { return plugin.component().setState(&forComponent); });
                handler.during(InCall::ControllerSetComponentState,
                               [&] { return controller.setComponentState(&forController); });
            } else {
                const double value = programs[size_t(load) % programs.size()];
                handler.during(InCall::ProgramChoice, [&] { return controller.setParamNormalized(program, value); });
            }
            audio.waitBlocks(kBlocksBetweenLoads);
        }
        audio.stop();
        EXPECT_EQ(audio.failedBlocks(), 0);
        EXPECT_GE(audio.blocks(), kLoads * kBlocksBetweenLoads);
        EXPECT_EQ(audio.dryBlocks(), 0) << "blocks that passed the input through, of " << audio.blocks();
    }
    processor->setProcessing(false);
    plugin.component().setActive(false);
    processor->release();

    EXPECT_EQ(controller.getParamNormalized(bypass), 0.0) << "the bypass parameter moved without the host";
    // None inside a call on the host's thread. One made on the plug-in's
    // message thread can still meet a call the host has begun but that has
    // not reached the plug-in yet: those are counted, not failed.
    int meetingACall = 0;
    for (const RecordingHandler::Restart& r : handler.restarts()) {
        EXPECT_EQ(int(r.during), int(InCall::None)) << "restart " << r.flags << " inside host call " << int(r.during);
        meetingACall += r.anyCall ? 1 : 0;
    }
    RecordProperty("restarts", int(handler.restarts().size()));
    RecordProperty("restartsMeetingACall", meetingACall);
}

} // namespace
