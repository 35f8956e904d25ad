// vtl_bench_UserLoadBench: what loading user audio files costs the audio thread,
// and how long closing an instance takes while a file is loading.
//
//   vtl_bench_UserLoadBench [--seconds S] [--every MS] [--host-mb MB] [--notes N]
//                      [--destroy N] [--chunks N]
//
// Late blocks: the instrument's "Init" holds N notes (16) at 48 kHz in
// 512-frame blocks, rendered by processBlock on a thread of its own (real-time
// priority when the system grants it; the output says which) that starts each
// block at its time, as a host's audio callback does. Every MS milliseconds
// (300) the main thread, the message thread, points sampler layer 1 at a new
// copy of a user WAV (4 s of stereo at 44.1 kHz, 16 bits), so the content
// loader decodes one file per period through the patch path. Before the run
// the process fills MB megabytes (2048) of memory of its own, the size of a
// host's process. Prints the blocks, how many took longer than their
// duration, the median, 99th percentile and worst block wall times, and the
// loads done.
//
// Destroy time (--destroy N): N times, a processor starts loading a WAV of
// --chunks (8 million) empty metadata chunks, 64 MB; 200 ms later the
// processor is destroyed on the message thread; prints each destructor's
// wall time against the block duration.
#include "common/LittleEndian.h"
#include "patch/PatchData.h"
#include "platform/Clock.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using vtl::test::put16;
using vtl::test::put32;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Options {
    double seconds = 20.0;
    int everyMs = 300;
    int hostMb = 2048;
    int notes = 16;
    int destroy = 0;
    int chunks = 8000000;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* v = argv[++i];
        if (a == "--seconds")
            o.seconds = std::atof(v);
        else if (a == "--every")
            o.everyMs = std::atoi(v);
        else if (a == "--host-mb")
            o.hostMb = std::atoi(v);
        else if (a == "--notes")
            o.notes = std::atoi(v);
        else if (a == "--destroy")
            o.destroy = std::atoi(v);
        else if (a == "--chunks")
            o.chunks = std::atoi(v);
        else
            return false;
    }
    return o.seconds > 0.0 && o.everyMs > 0 && o.hostMb >= 0 && o.notes >= 0 && o.destroy >= 0 && o.chunks >= 0;
}

// A 16-bit stereo WAV of a seeded noise burst; `emptyChunks` empty "junk"
// chunks stand before its data.
std::string wav(int frames, int emptyChunks)
{
    std::string s = "RIFF";
    put32(s, 0);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 2);
    put32(s, 44100);
    put32(s, 44100 * 4);
    put16(s, 4);
    put16(s, 16);
    s.reserve(size_t(emptyChunks) * 8 + size_t(frames) * 4 + 64);
    for (int i = 0; i < emptyChunks; ++i) {
        s += "junk";
        put32(s, 0);
    }
    s += "data";
    put32(s, uint32_t(frames * 4));
    uint32_t r = 12345;
    for (int f = 0; f < frames * 2; ++f) {
        r = r * 1664525u + 1013904223u;
        put16(s, uint16_t(int16_t(int32_t(r >> 16) / 4)));
    }
    const uint32_t riff = uint32_t(s.size() - 8);
    for (int b = 0; b < 4; ++b)
        s[size_t(4 + b)] = char((riff >> (8 * b)) & 0xFF);
    return s;
}

void setLayerPath(vtl::plugin::VantileProcessor& p, const std::string& path)
{
    p.model().editPatch(
        "Sample", [&](vtl::PatchData& d) { d.chop.layers[0].samplePath = path; }, true);
}

void pump(double ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(std::max(1, int(ms)));
}

// Real-time priority for the calling thread, when the system grants it.
bool raisePriority()
{
    sched_param sp{};
    sp.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

int lateBlocks(const Options& o, const juce::File& folder)
{
    // The host's own memory, touched so that every page is resident.
    const size_t hostBytes = size_t(o.hostMb) << 20;
    void* host = nullptr;
    if (hostBytes > 0) {
        host = mmap(nullptr, hostBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (host == MAP_FAILED) {
            std::fprintf(stderr, "vtl_bench_UserLoadBench: cannot map %d MB\n", o.hostMb);
            return 1;
        }
        std::memset(host, 1, hostBytes);
    }

    const std::string bytes = wav(4 * 44100, 0);
    const int loads = int(o.seconds * 1000.0 / o.everyMs) + 1;
    std::vector<std::string> paths;
    for (int i = 0; i < loads; ++i) {
        const juce::File f = folder.getChildFile("user" + juce::String(i) + ".wav");
        if (!f.replaceWithData(bytes.data(), bytes.size())) {
            std::fprintf(stderr, "vtl_bench_UserLoadBench: cannot write %s\n", f.getFullPathName().toRawUTF8());
            return 1;
        }
        paths.push_back(f.getFullPathName().toStdString());
    }

    vtl::plugin::VantileProcessor p(false);
    p.setPlayConfigDetails(0, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    pump(200);

    const int blocks = int(o.seconds * kRate / kBlock);
    const double blockSeconds = kBlock / kRate;
    std::vector<double> wall(size_t(blocks), 0.0);
    std::atomic<bool> realTime{false};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        realTime = raisePriority();
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(start + std::chrono::duration<double>(b * blockSeconds));
            midi.clear();
            if (b == 0)
                for (int n = 0; n < o.notes; ++n)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 40 + n * 3, juce::uint8(100)), 0);
            buffer.clear();
            const auto t0 = Clock::now();
            p.processBlock(buffer, midi);
            wall[size_t(b)] = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        done = true;
    });

    int loaded = 0;
    auto next = std::chrono::steady_clock::now();
    while (!done) {
        if (std::chrono::steady_clock::now() >= next && loaded < loads) {
            setLayerPath(p, paths[size_t(loaded++)]);
            next += std::chrono::milliseconds(o.everyMs);
        }
        pump(2);
    }
    audio.join();
    const int settled = [&] {
        for (int i = 0; i < 500 && !p.model().contentSettled(); ++i)
            pump(10);
        return p.model().contentSettled() ? 1 : 0;
    }();
    p.releaseResources();

    int late = 0;
    for (double w : wall)
        late += w > blockSeconds ? 1 : 0;
    std::printf("priority: %s\n", realTime ? "real-time (SCHED_FIFO)" : "normal (real-time not granted)");
    std::printf("host memory: %d MB touched\n", o.hostMb);
    const bool sample = p.model().content().chop[0] != nullptr;
    std::printf("loads: %d every %d ms, last settled: %s, with its sample: %s\n", loaded, o.everyMs,
                settled ? "yes" : "no", sample ? "yes" : "no");
    std::printf("blocks: %d of %.2f ms, late: %d\n", blocks, blockSeconds * 1e3, late);
    std::printf("block wall time: median %.3f ms, p99 %.3f ms, worst %.3f ms\n", percentile(wall, 0.5) * 1e3,
                percentile(wall, 0.99) * 1e3, percentile(wall, 1.0) * 1e3);
    if (host != nullptr)
        munmap(host, hostBytes);
    return 0;
}

int destroyTimes(const Options& o, const juce::File& folder)
{
    const juce::File file = folder.getChildFile("chunks.wav");
    {
        const std::string bytes = wav(44100, o.chunks);
        if (!file.replaceWithData(bytes.data(), bytes.size())) {
            std::fprintf(stderr, "vtl_bench_UserLoadBench: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    std::printf("file: %.1f MB, %d empty chunks\n", double(file.getSize()) / 1e6, o.chunks);
    std::vector<double> times;
    for (int i = 0; i < o.destroy; ++i) {
        auto p = std::make_unique<vtl::plugin::VantileProcessor>(false);
        p->prepareToPlay(kRate, kBlock);
        pump(50);
        // A fresh name each round: the cache keeps what it refused.
        const juce::File copy = folder.getChildFile("chunks" + juce::String(i) + ".wav");
        file.copyFileTo(copy);
        setLayerPath(*p, copy.getFullPathName().toStdString());
        pump(200);
        const double t0 = vtl::platform::clockSeconds();
        p.reset();
        const double t = vtl::platform::clockSeconds() - t0;
        times.push_back(t);
        std::printf("destroy %d: %.1f ms\n", i + 1, t * 1e3);
        copy.deleteFile();
    }
    std::printf("destroy during a load: median %.1f ms, worst %.1f ms (%.0fx a block of %.2f ms)\n",
                percentile(times, 0.5) * 1e3, percentile(times, 1.0) * 1e3, percentile(times, 1.0) / (kBlock / kRate),
                kBlock / kRate * 1e3);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: vtl_bench_UserLoadBench [--seconds S] [--every MS] [--host-mb MB] [--notes N] "
                     "[--destroy N] [--chunks N]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::createTempFile("vtl-userload");
    folder.createDirectory();
    const int rc = o.destroy > 0 ? destroyTimes(o, folder) : lateBlocks(o, folder);
    folder.deleteRecursively();
    return rc;
}
