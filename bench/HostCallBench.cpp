// vtl_bench_HostCallBench: how long a VST3 host's program and state calls made
// during playback hold the calling thread, against the whole load.
//
//   vtl_bench_HostCallBench [--rounds N] [--mb MB] [--supersede S]
//
// An effect instance made as the VST3 wrapper makes one plays noise in
// 256-frame blocks at 48 kHz on a thread of its own, each block started at
// its time as a host's audio callback is. One host thread, living for the
// run as a host's user interface thread does, makes each call: the choice of
// every factory program, the state of every factory program, and a large
// state (256 modulation routes, the first oscillator naming a user WAV of MB
// MB decoded, 190), N times each (5). A host holds a lock around such a call
// that its audio thread needs: the call's wall time is what matters.
// Printed for each: the call's median and worst wall time and its median time
// on the calling thread's own clock, the median time until
// its load was taken in (built, published and adopted), and the call's share
// of that whole load, timed in the same run.
//
// With --supersede S: N times, a state naming a user WAV of S seconds (600)
// is loaded during playback and a factory program chosen 100 ms later;
// printed is the time from the program's call until its snapshot sounds
// (published), against the time the state's load alone takes to sound, and
// how often a snapshot of the state sounded after the program's call.
#include "SparseWav.h"
#include "engine/PatchSnapshot.h"
#include "patch/ParamRegistry.h"
#include "platform/Clock.h"
#include "plugin/PatchModel.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedState.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Options {
    int rounds = 5;
    double mb = 190.0;
    double supersede = 0.0; // seconds of the user WAV; 0: the call times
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
        else if (a == "--supersede")
            o.supersede = std::max(1.0, std::atof(argv[++i]));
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

// The host's own thread its calls come from, as a host's user interface
// thread lives for the session: a thread made for each call would put its
// start and its stack's first use into the call's time.
class HostThread {
public:
    HostThread() : thread_([this] { run(); }) {}
    ~HostThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Runs `job` on the host thread and returns when it has.
    void call(const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &job;
        changed_.notify_all();
        changed_.wait(lock, [this] { return job_ == nullptr; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || job_ != nullptr; });
            if (job_ == nullptr)
                return;
            lock.unlock();
            (*job_)();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    bool quit_ = false;
    std::thread thread_;
};

// The calling thread's own processor time, which a loaded machine does not
// stretch.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void pumpUntil(const std::function<bool()>& done, double seconds)
{
    const double end = vtl::platform::clockSeconds() + seconds;
    while (!done() && vtl::platform::clockSeconds() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

// Times `call` made on a host thread, and the whole load until taken in.
void timeCall(HostThread& host, vtl::plugin::VantileProcessor& p, const std::string& what, int rounds,
              const std::function<void()>& before, const std::function<void()>& call)
{
    std::vector<double> calls, cpu, loads;
    for (int r = 0; r < rounds; ++r) {
        before();
        pumpUntil([&] { return !p.model().hostLoadWaiting(); }, 60.0);
        double t0 = 0.0, t1 = 0.0, c0 = 0.0, c1 = 0.0;
        host.call([&] {
            c0 = threadSeconds();
            t0 = vtl::platform::clockSeconds();
            call();
            t1 = vtl::platform::clockSeconds();
            c1 = threadSeconds();
        });
        pumpUntil([&] { return !p.model().hostLoadWaiting(); }, 60.0);
        calls.push_back(t1 - t0);
        cpu.push_back(c1 - c0);
        loads.push_back(vtl::platform::clockSeconds() - t0);
    }
    const double held = median(calls), load = median(loads);
    std::printf("%-28s call %7.3f ms (worst %7.3f, on its thread's clock %7.3f)   whole load %8.1f ms   "
                "call / load %.4f\n",
                what.c_str(), held * 1e3, *std::max_element(calls.begin(), calls.end()) * 1e3, median(cpu) * 1e3,
                load * 1e3, load > 0.0 ? held / load : 0.0);
}

// The sequence of the newest published snapshot (0 before the first).
uint64_t newestSequence(vtl::plugin::VantileProcessor& p)
{
    const auto seqs = p.model().exchange().retainedSequences();
    return seqs.empty() ? 0 : seqs.back();
}

// A state naming a long WAV, then a program 100 ms later: how soon the
// program sounds, against the state's own load.
int supersede(HostThread& host, vtl::plugin::VantileProcessor& p, const Options& o, const juce::File& folder)
{
    const juce::File wav = folder.getChildFile("long.wav");
    // Stereo 16-bit at 48 kHz: S seconds, decoded to 8 bytes a frame.
    if (!vtl::bench::writeSparseWav(wav, o.supersede * 48000.0 * 8.0 / 1e6, 48000))
        return 1;
    juce::MemoryBlock base;
    p.getStateInformation(base);
    vtl::plugin::SavedState read;
    if (vtl::plugin::readState(base.getData(), int(base.getSize()), vtl::params(), true, read)
        != vtl::plugin::StateStatus::Ok)
        return 1;
    read.file.patch.chop.layers[0].samplePath = wav.getFullPathName().toStdString();
    juce::MemoryBlock state;
    vtl::plugin::writeState(read.file.values, read.file.patch, "Long", -1, {}, true, vtl::params(), state);
    const Playing playing(p);
    std::vector<double> heard, alone;
    int lateStates = 0;
    for (int r = 0; r < o.rounds; ++r) {
        // The state's load alone, then the same superseded by a program.
        for (const bool program : {false, true}) {
            p.setCurrentProgram(r % 2);
            pumpUntil([&] { return !p.model().hostLoadWaiting(); }, 60.0);
            // The sample is decoded anew each time: what nothing plays goes.
            for (int pass = 0; pass < 2; ++pass)
                p.model().cache().releaseIdle(vtl::platform::clockSeconds() + 1e6 * (pass + 1), 0.0);
            host.call([&] { p.setStateInformation(state.getData(), int(state.getSize())); });
            const uint64_t before = newestSequence(p);
            const double t0 = vtl::platform::clockSeconds();
            if (!program) {
                pumpUntil([&] { return newestSequence(p) > before; }, 600.0);
                alone.push_back(vtl::platform::clockSeconds() - t0);
                continue;
            }
            pumpUntil([] { return false; }, 0.1);
            // Where the state was decoded already, its load may have sounded
            // within the 100 ms: then nothing of it is abandoned.
            const uint64_t atCall = newestSequence(p);
            const bool stateSounded = atCall > before;
            const double t1 = vtl::platform::clockSeconds();
            host.call([&] { p.setCurrentProgram(2 + r % 2); });
            bool stateAfter = false; // the state published after the program's call
            pumpUntil(
                [&] {
                    const auto* now = p.model().exchange().current();
                    const bool state = !now->patch->chop.layers[0].samplePath.empty();
                    stateAfter = stateAfter || (state && now->sequence > atCall);
                    return !state && now->sequence > atCall;
                },
                600.0);
            heard.push_back(vtl::platform::clockSeconds() - t1);
            lateStates += stateAfter ? 1 : 0;
            std::printf("round %d: program heard %.1f ms after its call%s%s\n", r + 1, heard.back() * 1e3,
                        stateSounded ? " (the state's load had sounded before the call)" : "",
                        stateAfter ? " (the abandoned state sounded after the call)" : "");
        }
    }
    std::printf("a program chosen 100 ms into a state naming %.0f s of audio: heard after median %.1f ms, worst "
                "%.1f ms; the state's own load takes %.0f ms (ratio %.3f); the abandoned state sounded after the "
                "program's call in %d of %d\n",
                o.supersede, median(heard) * 1e3, *std::max_element(heard.begin(), heard.end()) * 1e3,
                median(alone) * 1e3, median(alone) > 0.0 ? median(heard) / median(alone) : 0.0, lateStates,
                int(heard.size()));
    return 0;
}

int run(const Options& o, const juce::File& folder)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<vtl::plugin::VantileProcessor>(true);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    p->setPlayConfigDetails(2, 2, kRate, kBlock);
    p->prepareToPlay(kRate, kBlock);
    HostThread host;
    if (o.supersede > 0.0)
        return supersede(host, *p, o, folder);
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
            host, *p, "program " + name, o.rounds, [&] { p->setCurrentProgram(other); },
            [&] { p->setCurrentProgram(i); });
        timeCall(
            host, *p, "state " + name, o.rounds, [&] { p->setCurrentProgram(other); },
            [&] { p->setStateInformation(states[size_t(i)].getData(), int(states[size_t(i)].getSize())); });
    }
    timeCall(
        host, *p, "large state", o.rounds, [&] { p->setCurrentProgram(0); },
        [&] { p->setStateInformation(largeState.getData(), int(largeState.getSize())); });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: vtl_bench_HostCallBench [--rounds N] [--mb MB] [--supersede S]\n");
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
