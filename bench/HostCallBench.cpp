// vtl_bench_HostCallBench: how long a VST3 host's program and state calls made
// during playback hold the calling thread, against the whole load.
//
//   vtl_bench_HostCallBench [--rounds N] [--mb MB]
//
// An effect instance made as the VST3 wrapper makes one plays noise in
// 256-frame blocks at 48 kHz on a thread of its own, each block started at
// its time as a host's audio callback is. A host thread makes each call: the
// choice of every factory program, the state of every factory program, and a
// large state (256 modulation routes, the first oscillator naming a user WAV
// of MB MB decoded, 190), N times each (5). A host holds a lock around such a
// call that its audio thread needs: the call's wall time is what matters.
// Printed for each: the call's median and worst time, the median time until
// its load was taken in (built, published and adopted), and the call's share
// of that whole load, timed in the same run.
#include "SparseWav.h"
#include "patch/ParamRegistry.h"
#include "platform/Clock.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedState.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Options {
    int rounds = 5;
    double mb = 190.0;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--mb")
            o.mb = std::max(1.0, std::atof(argv[++i]));
        else
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Noise through the processor, each block at its time, until stopped.
class Playing {
public:
    explicit Playing(vtl::plugin::VantileProcessor& p) : p_(p)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Playing()
    {
        running_ = false;
        thread_.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        juce::Random random(3);
        const double period = kBlock / kRate;
        double next = vtl::platform::clockSeconds();
        while (running_) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample(ch, i, 0.2f * (random.nextFloat() - 0.5f));
            p_.processBlock(buffer, midi);
            next += period;
            const double wait = next - vtl::platform::clockSeconds();
            if (wait > 0.0)
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }

    vtl::plugin::VantileProcessor& p_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

void pumpUntil(const std::function<bool()>& done, double seconds)
{
    const double end = vtl::platform::clockSeconds() + seconds;
    while (!done() && vtl::platform::clockSeconds() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

// Times `call` made on a host thread, and the whole load until taken in.
void timeCall(vtl::plugin::VantileProcessor& p, const std::string& what, int rounds,
              const std::function<void()>& before, const std::function<void()>& call)
{
    std::vector<double> calls, loads;
    for (int r = 0; r < rounds; ++r) {
        before();
        pumpUntil([&] { return !p.model().hostLoadWaiting(); }, 60.0);
        const double t0 = vtl::platform::clockSeconds();
        double t1 = t0;
        std::thread([&] {
            call();
            t1 = vtl::platform::clockSeconds();
        }).join();
        pumpUntil([&] { return !p.model().hostLoadWaiting(); }, 60.0);
        calls.push_back(t1 - t0);
        loads.push_back(vtl::platform::clockSeconds() - t0);
    }
    const double call = median(calls), load = median(loads);
    std::printf("%-28s call %7.3f ms (worst %7.3f)   whole load %8.1f ms   call / load %.4f\n", what.c_str(),
                call * 1e3, *std::max_element(calls.begin(), calls.end()) * 1e3, load * 1e3,
                load > 0.0 ? call / load : 0.0);
}

int run(const Options& o, const juce::File& folder)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<vtl::plugin::VantileProcessor>(true);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    p->setPlayConfigDetails(2, 2, kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    std::vector<juce::MemoryBlock> states;
    const int programs = p->getNumPrograms();
    for (int i = 0; i < programs; ++i) {
        p->setCurrentProgram(i);
        states.emplace_back();
        p->getStateInformation(states.back());
    }
    // The large state: the last program's patch with every route slot used,
    // its first oscillator naming the user WAV.
    const juce::File wav = folder.getChildFile("large.wav");
    if (!vtl::bench::writeSparseWav(wav, o.mb, 48000))
        return 1;
    vtl::plugin::SavedState large;
    if (vtl::plugin::readState(states.back().getData(), int(states.back().getSize()), vtl::params(), true, large)
        != vtl::plugin::StateStatus::Ok)
        return 1;
    large.file.patch.osc[0].path = wav.getFullPathName().toStdString();
    for (int r = int(large.file.patch.routes.size()); r < vtl::kNumRouteSlots; ++r) {
        vtl::ModRoute route;
        route.src = vtl::ModSrc::Lfo1;
        route.dst = "master_gain";
        route.amount = 0.001f * float(r);
        large.file.patch.routes.push_back(route);
    }
    juce::MemoryBlock largeState;
    vtl::plugin::writeState(large.file.values, large.file.patch, "Large", -1, {}, true, vtl::params(), largeState);

    std::printf("VST3 calls during playback (%d-frame blocks at %.0f Hz), %d rounds each\n", kBlock, kRate, o.rounds);
    const Playing playing(*p);
    for (int i = 0; i < programs; ++i) {
        const int other = (i + 1) % programs;
        const std::string name = p->getProgramName(i).toStdString();
        timeCall(
            *p, "program " + name, o.rounds, [&] { p->setCurrentProgram(other); }, [&] { p->setCurrentProgram(i); });
        timeCall(
            *p, "state " + name, o.rounds, [&] { p->setCurrentProgram(other); },
            [&] { p->setStateInformation(states[size_t(i)].getData(), int(states[size_t(i)].getSize())); });
    }
    timeCall(
        *p, "large state", o.rounds, [&] { p->setCurrentProgram(0); },
        [&] { p->setStateInformation(largeState.getData(), int(largeState.getSize())); });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: vtl_bench_HostCallBench [--rounds N] [--mb MB]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::createTempFile("vtl-hostcall");
    folder.createDirectory();
    // A private home: no user presets or settings of the machine's.
    setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const int rc = run(o, folder);
    folder.deleteRecursively();
    return rc;
}
