// The built "Vantile FX" VST3 in a host that keeps the order a widely used
// Linux host keeps around a preset load during playback: its own lock held
// around the component's setState, the controller's setComponentState and,
// when that answered success, a comparison of the controller's values with
// its copy, each difference
// queued as an input change for the next block; the same comparison on a
// values-changed restart; output changes taken into its copy; its audio
// thread skipping a block while the lock is held; optionally a thread that
// hands its copy to the controller. Two programs' states are loaded
// alternately while it plays: after every load the controller's values
// (already right after setComponentState), the component's state and the
// host's copy are the loaded state's, and they still are just before the
// next load. Loads are paced by blocks rendered, never by the clock.
#include "Vst3Fixture.h"
#include "Vst3ParamChanges.h"
#include "Vst3Playback.h"
#include "Vst3States.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vtl::vst3host;

// The host: its lock, its copy of the controller's values and the input
// changes queued for the next block; its component handler.
class OrderedHost final : public HostHandler {
public:
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock(copyMutex_);
        copy_[id] = value;
        queued_.emplace_back(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        if (std::this_thread::get_id() != hostThread_)
            ++foreignRestarts_;
        if ((flags & Vst::kParamValuesChanged) == 0)
            return kResultOk;
        if (lockOwner_.load() == std::this_thread::get_id()) {
            ++restartsInsideLoads_; // the host's lock is not recursive: it would hang here
            return kResultOk;
        }
        const std::lock_guard<std::mutex> lock(processLock_);
        compare();
        return kResultOk;
    }

    void attach(Plugin& plugin)
    {
        controller_ = &plugin.controller();
        component_ = &plugin.component();
        hostThread_ = std::this_thread::get_id();
        program_ = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
        for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            if (controller_->getParameterInfo(i, info) != kResultOk || info.id == program_
                || (info.flags & Vst::ParameterInfo::kCanAutomate) == 0 || text(info.title).rfind("MIDI CC ", 0) == 0)
                continue;
            ids_.push_back(info.id);
            copy_[info.id] = controller_->getParamNormalized(info.id);
        }
    }

    // The controller's value of every parameter the host keeps.
    std::vector<double> controllerValues() const
    {
        std::vector<double> v;
        for (Vst::ParamID id : ids_)
            v.push_back(controller_->getParamNormalized(id));
        return v;
    }
    std::vector<double> copyValues()
    {
        const std::lock_guard<std::mutex> lock(copyMutex_);
        std::vector<double> v;
        for (Vst::ParamID id : ids_)
            v.push_back(copy_[id]);
        return v;
    }

    // A preset load: under the lock, the state to the component and to the
    // controller, then the comparison. `afterSync` sees the controller's
    // values right after setComponentState.
    void load(const std::vector<char>& state, const std::function<void()>& afterSync)
    {
        const std::lock_guard<std::mutex> gui(guiMutex_);
        const std::lock_guard<std::mutex> lock(processLock_);
        lockOwner_ = std::this_thread::get_id();
        Stream forComponent(state), forController(state);
        if (component_->setState(&forComponent) != kResultTrue)
            ++refused_;
        // The host takes the controller's values only from a sync that
        // answered success.
        const bool synced = controller_->setComponentState(&forController) == kResultOk;
        afterSync();
        if (synced)
            compare();
        lockOwner_ = std::thread::id();
    }

    // The copy's current value of each parameter an output change touched
    // since the last hand-over, given to the controller, as a host's GUI
    // thread does.
    void handCopyToController()
    {
        const std::lock_guard<std::mutex> gui(guiMutex_);
        std::vector<std::pair<Vst::ParamID, double>> changed;
        {
            const std::lock_guard<std::mutex> lock(copyMutex_);
            for (const Vst::ParamID id : toController_)
                changed.emplace_back(id, copy_[id]);
            toController_.clear();
        }
        for (const auto& [id, value] : changed)
            controller_->setParamNormalized(id, value);
    }

    // Audio thread: false when the lock is held (the block is skipped).
    bool process(Vst::IAudioProcessor& processor, Vst::ProcessData& data)
    {
        const std::unique_lock<std::mutex> lock(processLock_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        input_.clear();
        output_.clear();
        {
            const std::lock_guard<std::mutex> copyLock(copyMutex_);
            for (const auto& [id, value] : queued_) {
                int32 index = 0;
                int32 point = 0;
                input_.addParameterData(id, index)->addPoint(0, value, point);
            }
            queued_.clear();
        }
        data.inputParameterChanges = &input_;
        data.outputParameterChanges = &output_;
        processor.process(data);
        const std::lock_guard<std::mutex> copyLock(copyMutex_);
        output_.forEachLast([this](Vst::ParamID id, double value) {
            copy_[id] = value;
            toController_.insert(id);
        });
        return true;
    }

    int foreignRestarts() const { return foreignRestarts_; }
    int restartsInsideLoads() const { return restartsInsideLoads_; }
    int refused() const { return refused_; }

private:
    // Under the process lock: each difference between the controller and
    // the copy goes into the copy and, as an input change, to the next block.
    void compare()
    {
        const std::lock_guard<std::mutex> lock(copyMutex_);
        for (Vst::ParamID id : ids_) {
            const double v = controller_->getParamNormalized(id);
            if (v != copy_[id]) {
                copy_[id] = v;
                queued_.emplace_back(id, v);
            }
        }
    }

    Vst::IEditController* controller_ = nullptr;
    Vst::IComponent* component_ = nullptr;
    Vst::ParamID program_ = Vst::kNoParamId;
    std::vector<Vst::ParamID> ids_;
    std::mutex processLock_, guiMutex_, copyMutex_;
    std::atomic<std::thread::id> lockOwner_{};
    std::thread::id hostThread_;
    std::map<Vst::ParamID, double> copy_;
    std::vector<std::pair<Vst::ParamID, double>> queued_;
    std::set<Vst::ParamID> toController_;
    ParamChanges input_, output_;
    std::atomic<int> foreignRestarts_{0}, restartsInsideLoads_{0}, refused_{0};
};

class VstHostOrder : public ::testing::TestWithParam<int> {};

TEST_P(VstHostOrder, APresetLoadedWhilePlayingEndsAsLoaded)
{
    const int block = GetParam();
    Module module{juce::File(vtl::paths::vst3Bundle()).getFullPathName().toStdString()};
    ASSERT_NE(module.factory(), nullptr);
    OrderedHost host;
    Plugin plugin{module, host};
    ASSERT_TRUE(plugin.ready());
    host.attach(plugin);
    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    ASSERT_NE(program, Vst::kNoParamId);

    // The two presets as their states, and the controller's values each leaves.
    std::array<std::vector<char>, 2> states;
    std::array<double, 2> programs{};
    std::array<std::vector<double>, 2> wanted;
    std::array<Held, 2> held;
    const std::array<const char*, 2> names{"Glass Cathedral", "Space Echo"};
    for (size_t k = 0; k < 2; ++k) {
        const double value = programValue(controller, program, names[k]);
        ASSERT_GE(value, 0.0) << names[k];
        programs[k] = value;
        controller.setParamNormalized(program, value);
        states[k] = componentState(plugin);
        held[k] = heldBy(states[k]);
        ASSERT_FALSE(held[k].values.empty());
    }
    for (size_t k = 0; k < 2; ++k) {
        host.load(states[k], [] {});
        wanted[k] = host.controllerValues();
    }
    int differing = 0;
    for (size_t i = 0; i < wanted[0].size(); ++i)
        differing += wanted[0][i] != wanted[1][i] ? 1 : 0;
    ASSERT_GE(differing, 10) << "the two presets should differ in many host values";

    Vst::IAudioProcessor* processor = plugin.startProcessing(block);
    ASSERT_NE(processor, nullptr);

    constexpr int kLoads = 200;
    // Blocks between loads: at least 50 ms of sound, and 8 blocks.
    const int between = std::max(8, 48000 / 20 / block);
    struct Faults {
        int afterSync = 0, afterLoad = 0, beforeNext = 0;
    } faults;
    {
        Playback playback(block, [&](Vst::ProcessData& data) { return host.process(*processor, data); });
        std::atomic<bool> handing{true};
        std::thread hander;
        playback.waitBlocks(between);
        for (int load = 0; load < kLoads; ++load) {
            // The second half with a thread handing the host's copy over.
            if (load == kLoads / 2)
                hander = std::thread([&] {
                    while (handing) {
                        host.handCopyToController();
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                });
            const size_t k = size_t(load % 2);
            bool synced = true;
            host.load(states[k], [&] {
                // The values and the program parameter, which names the state's preset.
                synced = host.controllerValues() == wanted[k] && controller.getParamNormalized(program) == programs[k];
            });
            faults.afterSync += synced ? 0 : 1;
            const bool loaded = host.controllerValues() == wanted[k] && host.copyValues() == wanted[k]
                && heldBy(componentState(plugin)) == held[k];
            faults.afterLoad += loaded ? 0 : 1;
            playback.waitBlocks(between);
            host.handCopyToController();
            playback.waitBlocks(2);
            const bool controllerKept = host.controllerValues() == wanted[k];
            const bool copyKept = host.copyValues() == wanted[k];
            const bool stateKept = heldBy(componentState(plugin)) == held[k];
            if (!(controllerKept && copyKept && stateKept))
                ADD_FAILURE() << "load " << load << " of " << names[k] << " ended with other values: controller "
                              << controllerKept << ", host copy " << copyKept << ", state " << stateKept;
            faults.beforeNext += controllerKept && copyKept && stateKept ? 0 : 1;
        }
        handing = false;
        if (hander.joinable())
            hander.join();
        playback.stop();
    }
    plugin.stopProcessing();

    EXPECT_EQ(faults.afterSync, 0)
        << "loads whose controller values or program were not the state's right after the sync";
    EXPECT_EQ(faults.afterLoad, 0) << "loads the host did not read back as loaded";
    EXPECT_EQ(faults.beforeNext, 0) << "loads that ended with values of another state";
    EXPECT_EQ(host.refused(), 0);
    EXPECT_EQ(host.restartsInsideLoads(), 0);
    EXPECT_EQ(host.foreignRestarts(), 0) << "restart requests made on a thread the host never called from";
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, VstHostOrder, ::testing::Values(64, 256, 1024));

} // namespace
