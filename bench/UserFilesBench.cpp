// vtl_bench_UserFilesBench: what damaged and very long user audio files cost
// the process that loads them.
//
//   vtl_bench_UserFilesBench --damaged [--limit S]
//   vtl_bench_UserFilesBench --concurrent N
//   vtl_bench_UserFilesBench --close-spinning N [--after S]
//
// --damaged: the time to refuse each damaged header of the tests' set (WAV
// and AIFF frames wider than any sample, the forked chunk chain), with the
// decoder program and with none that can be started; each load runs in a
// child process given S seconds (30), so that one that never returns is
// reported as such. The reference is the load of a good 4 s stereo WAV,
// timed the same way.
//
// --concurrent N: N threads load a copy each of the padded FLAC that declares
// ten minutes of stereo at 192 kHz (1.8 MB; 922 MB decoded) at once and keep
// what they loaded until all are done; prints each load's time and result,
// the process's peak resident memory over the run and what it holds at the
// end.
//
// --close-spinning N: N instruments each start loading a copy of that FLAC as
// a sampler layer; S seconds (2) later, while their decoders run, each is
// destroyed on the message thread in turn; prints each destructor's time.
#include "ResidentMemory.h"
#include "common/AudioFixtures.h"
#include "content/SampleData.h"
#include "patch/PatchData.h"
#include "platform/Clock.h"
#include "plugin/PatchModel.h"
#include "plugin/UserSample.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    bool damaged = false;
    int concurrent = 0;
    int closeSpinning = 0;
    double limit = 30.0;
    double after = 2.0;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--damaged") {
            o.damaged = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* v = argv[++i];
        if (a == "--concurrent")
            o.concurrent = std::atoi(v);
        else if (a == "--close-spinning")
            o.closeSpinning = std::atoi(v);
        else if (a == "--limit")
            o.limit = std::atof(v);
        else if (a == "--after")
            o.after = std::atof(v);
        else
            return false;
    }
    const int modes = int(o.damaged) + int(o.concurrent > 0) + int(o.closeSpinning > 0);
    return modes == 1 && o.limit > 0.0 && o.after >= 0.0;
}

bool writeFile(const juce::File& f, const std::string& bytes)
{
    if (f.replaceWithData(bytes.data(), bytes.size()))
        return true;
    std::fprintf(stderr, "vtl_bench_UserFilesBench: cannot write %s\n", f.getFullPathName().toRawUTF8());
    return false;
}

double residentMegabytes()
{
    return vtl::bench::residentBytes() / double(1 << 20);
}

// Loads `path` in a child process, with the decoder program or without one
// that can be started; the load's seconds and its error (empty with a
// sample), or a negative time when it did not return within `limit`.
double timedLoad(const std::string& path, bool program, const juce::File& folder, double limit, std::string& error)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -2.0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        vtl::plugin::setDecoderProgram(program ? ""
                                               : folder.getChildFile("no-decoder").getFullPathName().toStdString());
        const double t0 = vtl::platform::clockSeconds();
        const vtl::plugin::UserSampleLoad r = vtl::plugin::tryLoadUserSample(path);
        const double t = vtl::platform::clockSeconds() - t0;
        char text[512];
        const int n = std::snprintf(text, sizeof text, "%.6f %s", t, r.sample != nullptr ? "" : r.error.c_str());
        const ssize_t written = write(ends[1], text, size_t(std::clamp(n, 0, int(sizeof text) - 1)));
        _exit(written > 0 ? 0 : 1);
    }
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return -2.0;
    }
    const double until = vtl::platform::clockSeconds() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (vtl::platform::clockSeconds() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(ends[0]);
            return -1.0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char text[512] = {};
    const ssize_t got = read(ends[0], text, sizeof text - 1);
    close(ends[0]);
    if (got <= 0)
        return -2.0;
    char* rest = nullptr;
    const double t = std::strtod(text, &rest);
    error = rest != nullptr && *rest == ' ' ? rest + 1 : "";
    return t;
}

int damaged(const Options& o, const juce::File& folder)
{
    std::vector<vtl::test::NamedFile> files = vtl::test::damagedHeaders();
    // The reference: 4 s of stereo, 16 bits at 44.1 kHz.
    std::string good = vtl::test::wideWav(2, 16, 1, 4 * 44100);
    files.insert(files.begin(), {"reference (4 s stereo WAV, loads)", good});
    std::printf("%-36s %22s %22s\n", "file", "decoder program", "no decoder program");
    for (size_t i = 0; i < files.size(); ++i) {
        const juce::File f = folder.getChildFile("file" + juce::String(int(i))
                                                 + (files[i].name.find(".aif") != std::string::npos ? ".aif" : ".wav"));
        if (!writeFile(f, files[i].bytes))
            return 1;
        std::string cell[2];
        std::string why;
        for (const bool program : {true, false}) {
            std::string error;
            const double t = timedLoad(f.getFullPathName().toStdString(), program, folder, o.limit, error);
            char text[64];
            if (t == -1.0)
                std::snprintf(text, sizeof text, "none in %.0f s", o.limit);
            else if (t < 0.0)
                std::snprintf(text, sizeof text, "child failed");
            else
                std::snprintf(text, sizeof text, "%.1f ms", t * 1e3);
            cell[program ? 0 : 1] = text;
            if (why.empty() && t >= 0.0)
                why = error.empty() ? "(loaded)" : error;
        }
        std::printf("%-36s %22s %22s   %s\n", files[i].name.c_str(), cell[0].c_str(), cell[1].c_str(), why.c_str());
        std::fflush(stdout);
    }
    return 0;
}

int concurrent(const Options& o, const juce::File& folder)
{
    const std::string bomb = vtl::test::paddedFlacBomb();
    std::vector<std::string> paths;
    for (int i = 0; i < o.concurrent; ++i) {
        const juce::File f = folder.getChildFile("padded" + juce::String(i) + ".flac");
        if (!writeFile(f, bomb))
            return 1;
        paths.push_back(f.getFullPathName().toStdString());
    }
    std::printf("file: %.2f MB, declares 600 s of stereo at 192 kHz\n", double(bomb.size()) / 1e6);
    std::printf("resident before: %.0f MB\n", residentMegabytes());
    std::vector<vtl::plugin::UserSampleLoad> loads(size_t(o.concurrent));
    std::vector<double> seconds(size_t(o.concurrent), 0.0);
    std::atomic<bool> done{false};
    double peak = 0.0;
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak, residentMegabytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const double t0 = vtl::platform::clockSeconds();
    std::vector<std::thread> threads;
    for (int i = 0; i < o.concurrent; ++i)
        threads.emplace_back([&, i] {
            const double start = vtl::platform::clockSeconds();
            loads[size_t(i)] = vtl::plugin::tryLoadUserSample(paths[size_t(i)]);
            seconds[size_t(i)] = vtl::platform::clockSeconds() - start;
        });
    for (std::thread& t : threads)
        t.join();
    const double wall = vtl::platform::clockSeconds() - t0;
    done = true;
    watcher.join();
    for (int i = 0; i < o.concurrent; ++i) {
        const vtl::plugin::UserSampleLoad& r = loads[size_t(i)];
        if (r.sample != nullptr)
            std::printf("load %d: %.2f s, %d frames, %.0f MB of floats\n", i + 1, seconds[size_t(i)],
                        r.sample->numFrames, double(r.sample->numFrames) * r.sample->numChannels * sizeof(float) / 1e6);
        else
            std::printf("load %d: %.2f s, refused: %s\n", i + 1, seconds[size_t(i)], r.error.c_str());
    }
    std::printf("all loads: %.2f s; resident memory: peak %.0f MB, %.0f MB held at the end\n", wall, peak,
                residentMegabytes());
    return 0;
}

void pump(double ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(std::max(1, int(ms)));
}

int closeSpinning(const Options& o, const juce::File& folder)
{
    const std::string bomb = vtl::test::paddedFlacBomb();
    std::vector<std::unique_ptr<vtl::plugin::VantileProcessor>> instances;
    for (int i = 0; i < o.closeSpinning; ++i) {
        const juce::File f = folder.getChildFile("padded" + juce::String(i) + ".flac");
        if (!writeFile(f, bomb))
            return 1;
        auto p = std::make_unique<vtl::plugin::VantileProcessor>(false);
        p->prepareToPlay(48000.0, 512);
        const std::string path = f.getFullPathName().toStdString();
        p->model().editPatch(
            "Sample", [&](vtl::PatchData& d) { d.chop.layers[0].samplePath = path; }, true);
        instances.push_back(std::move(p));
    }
    pump(o.after * 1000.0);
    double worst = 0.0, total = 0.0;
    for (size_t i = 0; i < instances.size(); ++i) {
        const double t0 = vtl::platform::clockSeconds();
        instances[i].reset();
        const double t = vtl::platform::clockSeconds() - t0;
        worst = std::max(worst, t);
        total += t;
        std::printf("destroy %zu: %.1f ms\n", i + 1, t * 1e3);
    }
    std::printf("%d instances closed %.1f s into their loads: worst %.1f ms, %.1f ms in all\n", o.closeSpinning,
                o.after, worst * 1e3, total * 1e3);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: vtl_bench_UserFilesBench --damaged [--limit S] | --concurrent N | "
                     "--close-spinning N [--after S]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::createTempFile("vtl-userfiles");
    folder.createDirectory();
    const int rc = o.damaged ? damaged(o, folder) : o.concurrent > 0 ? concurrent(o, folder) : closeSpinning(o, folder);
    folder.deleteRecursively();
    return rc;
}
