// vtl_bench_UserFilesBench: what damaged and very long user audio files cost
// the process that loads them.
//
//   vtl_bench_UserFilesBench --damaged [--limit S]
//   vtl_bench_UserFilesBench --concurrent N
//   vtl_bench_UserFilesBench --close-spinning N [--after S]
//   vtl_bench_UserFilesBench --switch [--mb M] [--limit S]
//   vtl_bench_UserFilesBench --close-second [--mb M] [--budget-mb B] [--limit S]
//   vtl_bench_UserFilesBench --overlap N [--restores R] [--apart MS] [--mb M] [--limit S]
//   vtl_bench_UserFilesBench --close-during wavetable|resynth|ir [--runs R] [--mb M] [--limit S]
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
//
// --switch: an instrument loads a patch of six samples on oscillators A-F
// (stereo WAVs, M MB decoded each, 199.23: 190 MiB), then a patch of six
// others: the two do not fit the 2 GiB budget together, each fits alone.
// Prints how long after the second load every oscillator has its sample
// (up to S seconds, 30), timed from the load and from its first content.
//
// --close-second: with the budget lowered to B MiB (100), two instruments
// load a sample of M MB (61) each, so the second is refused; prints how long
// after the first instance closes the second one's sample sounds (up to S
// seconds).
//
// --overlap N: an effect instance restores a state naming N samples (M MB
// decoded each, 877) on R host threads (1 or 2) started MS ms apart (100);
// prints the decoders started for each file, the peak resident memory over
// the run and which samples sound once the restores settle.
//
// --close-during: an effect instance of the VST3 kind plays while a host
// thread restores a state naming one long WAV (M MB decoded, 877: ten minutes
// of stereo at 192 kHz, a chord of sawtooth tones over noise) as oscillator
// A's Wavetable or Resynth source or as a Reverb's impulse response; the
// instance's own thread loads it. A first run times the step that follows
// the decode (the import, the analysis or the preparation) up to the state
// sounding; then R runs (10) release the instance at R points spread over
// that step, once the decoded file is in, and print the release's time. The
// reference: R instances that play and load nothing, released alike once
// their start-up content is in.
//
// The samples of --switch, --close-second and --overlap are sparse WAVs (no
// disk space), and every decoder started is counted through a wrapper of the
// decoder program.
#include "ResidentMemory.h"
#include "SparseWav.h"
#include "common/AudioFixtures.h"
#include "common/DecoderStarts.h"
#include "content/SampleData.h"
#include "engine/PatchSnapshot.h"
#include "fx/FxKind.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"
#include "platform/Clock.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/SavedState.h"
#include "plugin/UserAudioBudget.h"
#include "plugin/UserSample.h"
#include "plugin/VantileProcessor.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

using vtl::bench::wavHeader;
using vtl::bench::writeSparseWav;

struct Options {
    bool damaged = false;
    int concurrent = 0;
    int closeSpinning = 0;
    bool switchPatches = false;
    bool closeSecond = false;
    int overlap = 0;
    int restores = 2;
    double apart = 100.0;
    double mb = 0.0; // 0: the mode's own
    double budgetMb = 100.0;
    double limit = 30.0;
    double after = 2.0;
    std::string closeDuring; // wavetable, resynth or ir
    int runs = 10;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--damaged" || a == "--switch" || a == "--close-second") {
            (a == "--damaged" ? o.damaged : a == "--switch" ? o.switchPatches : o.closeSecond) = true;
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
        else if (a == "--overlap")
            o.overlap = std::atoi(v);
        else if (a == "--restores")
            o.restores = std::atoi(v);
        else if (a == "--apart")
            o.apart = std::atof(v);
        else if (a == "--mb")
            o.mb = std::atof(v);
        else if (a == "--budget-mb")
            o.budgetMb = std::atof(v);
        else if (a == "--close-during")
            o.closeDuring = v;
        else if (a == "--runs")
            o.runs = std::atoi(v);
        else
            return false;
    }
    const int modes = int(o.damaged) + int(o.concurrent > 0) + int(o.closeSpinning > 0) + int(o.switchPatches)
        + int(o.closeSecond) + int(o.overlap > 0) + int(!o.closeDuring.empty());
    const bool kind =
        o.closeDuring.empty() || o.closeDuring == "wavetable" || o.closeDuring == "resynth" || o.closeDuring == "ir";
    return modes == 1 && kind && o.limit > 0.0 && o.after >= 0.0 && o.restores >= 1 && o.restores <= 2 && o.apart >= 0.0
        && o.mb >= 0.0 && o.budgetMb > 0.0 && o.runs >= 1;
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


// Whether the sounding snapshot plays `path` on oscillator `osc` (or, with
// `chop`, sampler layer `osc`).
bool sounds(vtl::plugin::VantileProcessor& p, int osc, const std::string& path, bool chop = false)
{
    const vtl::PatchSnapshot* s = p.model().exchange().current();
    if (s == nullptr)
        return false;
    const auto& sample = chop ? s->content.chop[size_t(osc)] : s->content.osc[size_t(osc)].sample;
    return sample != nullptr && sample->path == path;
}

std::unique_ptr<vtl::plugin::VantileProcessor> preparedInstance(bool effect)
{
    auto p = std::make_unique<vtl::plugin::VantileProcessor>(effect);
    p->setPlayConfigDetails(effect ? 2 : 0, 2, 48000.0, 512);
    p->prepareToPlay(48000.0, 512);
    return p;
}

// A patch of the instrument whose oscillators A.. play `paths` with the Sample engine.
vtl::PatchFile samplePatch(const std::string& name, const std::vector<std::string>& paths)
{
    const vtl::ParamTable& table = vtl::params();
    vtl::PatchFile f;
    f.name = name;
    f.values = table.defaults();
    f.patch = vtl::PatchData::makeDefault(false);
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string prefix = vtl::oscPrefix(int(k));
        f.values[size_t(table.at(prefix + "on"))] = 1.0f;
        f.values[size_t(table.at(prefix + "engine"))] = 1.0f; // Sample
        f.patch.osc[k].path = paths[k];
    }
    return f;
}

// Runs the message loop until `done` or `seconds`; the seconds it took, or
// -1 when it did not happen.
double pumpFor(const std::function<bool()>& done, double seconds)
{
    const double t0 = vtl::platform::clockSeconds();
    while (!done()) {
        if (vtl::platform::clockSeconds() - t0 > seconds)
            return -1.0;
        pump(2);
    }
    return vtl::platform::clockSeconds() - t0;
}

void printSeconds(const char* what, double s)
{
    if (s < 0.0)
        std::printf("%s: not within the limit\n", what);
    else
        std::printf("%s: %.2f s\n", what, s);
}

int switchPatches(const Options& o, const juce::File& folder)
{
    const double mb = o.mb > 0.0 ? o.mb : 199.23; // 190 MiB
    std::vector<std::string> first, second;
    for (int i = 0; i < 12; ++i) {
        const juce::File f = folder.getChildFile("take" + juce::String(i) + ".wav");
        if (!writeSparseWav(f, mb, 48000))
            return 1;
        (i < 6 ? first : second).push_back(f.getFullPathName().toStdString());
    }
    const vtl::test::DecoderStarts starts(folder);
    auto p = preparedInstance(false);
    auto all = [&](const std::vector<std::string>& paths) {
        for (size_t k = 0; k < paths.size(); ++k)
            if (!sounds(*p, int(k), paths[k]))
                return false;
        return true;
    };
    p->model().loadFile(samplePatch("First", first), "Load First", true);
    printSeconds("first patch, all six sound", pumpFor([&] { return all(first); }, o.limit));
    p->model().takeRefusedFiles();
    const double t0 = vtl::platform::clockSeconds();
    p->model().loadFile(samplePatch("Second", second), "Load Second", true);
    const double settled = pumpFor([&] { return p->model().contentSettled(); }, o.limit);
    double roomAt = -1.0;
    const double s0 = vtl::platform::clockSeconds();
    const double all2 = pumpFor(
        [&] {
            if (roomAt < 0.0 && vtl::plugin::UserAudioBudget::process().room() >= uint64_t(mb * 1e6))
                roomAt = vtl::platform::clockSeconds() - s0;
            return all(second);
        },
        o.limit);
    const double fromLoad = all2 < 0.0 ? -1.0 : vtl::platform::clockSeconds() - t0;
    printSeconds("second patch, first content in", settled);
    const auto refused = p->model().takeRefusedFiles();
    std::printf("refused meanwhile: %zu%s%s\n", refused.size(),
                refused.empty() ? "" : ", last: ", refused.empty() ? "" : refused.back().c_str());
    printSeconds("room for one more sample, after the second patch's first content", roomAt);
    printSeconds("second patch, all six sound, after its first content", all2);
    printSeconds("second patch, all six sound, after the load", fromLoad);
    int sounding = 0;
    for (size_t k = 0; k < second.size(); ++k)
        sounding += sounds(*p, int(k), second[k]) ? 1 : 0;
    int decoders = 0;
    for (const std::string& s : second)
        decoders += starts.of(s);
    std::printf("oscillators of the second patch sounding: %d of 6; decoders started for its files: %d\n", sounding,
                decoders);
    return 0;
}

int closeSecond(const Options& o, const juce::File& folder)
{
    const double mb = o.mb > 0.0 ? o.mb : 61.0;
    vtl::plugin::UserAudioBudget::process().setLimit(uint64_t(o.budgetMb * double(1 << 20)));
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        const juce::File f = folder.getChildFile("own" + juce::String(i) + ".wav");
        if (!writeSparseWav(f, mb, 48000))
            return 1;
        paths.push_back(f.getFullPathName().toStdString());
    }
    auto a = preparedInstance(false);
    auto b = preparedInstance(false);
    a->model().loadFile(samplePatch("A", {paths[0]}), "Load A", true);
    printSeconds("first instance's sample sounds", pumpFor([&] { return sounds(*a, 0, paths[0]); }, o.limit));
    b->model().loadFile(samplePatch("B", {paths[1]}), "Load B", true);
    pumpFor([&] { return b->model().contentSettled(); }, o.limit);
    const auto refused = b->model().takeRefusedFiles();
    std::printf("second instance refused: %s\n", refused.empty() ? "(nothing)" : refused.back().c_str());
    a.reset();
    printSeconds("second instance's sample sounds, after the first closed",
                 pumpFor([&] { return sounds(*b, 0, paths[1]); }, o.limit));
    std::printf("budget held at the end: %.1f MB\n",
                double(vtl::plugin::UserAudioBudget::process().held()) / double(1 << 20));
    vtl::plugin::UserAudioBudget::process().setLimit(0);
    return 0;
}

int overlap(const Options& o, const juce::File& folder)
{
    const double mb = o.mb > 0.0 ? o.mb : 877.0;
    std::vector<std::string> paths;
    for (int i = 0; i < o.overlap && i < 4; ++i) {
        const juce::File f = folder.getChildFile("long" + juce::String(i) + ".wav");
        if (!writeSparseWav(f, mb, 192000))
            return 1;
        paths.push_back(f.getFullPathName().toStdString());
    }
    const vtl::test::DecoderStarts starts(folder);
    auto p = preparedInstance(true);
    vtl::PatchData patch = vtl::PatchData::makeDefault(true);
    for (size_t j = 0; j < paths.size(); ++j)
        patch.chop.layers[j].samplePath = paths[j];
    juce::MemoryBlock state;
    vtl::plugin::writeState(vtl::params().defaults(), patch, "Long takes", -1, {}, true, vtl::params(), state);
    std::printf("resident before: %.0f MB\n", residentMegabytes());
    std::atomic<bool> done{false};
    std::atomic<double> peak{0.0};
    std::thread watcher([&] {
        while (!done) {
            peak = std::max(peak.load(), residentMegabytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const double t0 = vtl::platform::clockSeconds();
    std::vector<std::thread> threads;
    for (int r = 0; r < o.restores; ++r) {
        if (r > 0)
            pump(o.apart);
        threads.emplace_back([&] { p->setStateInformation(state.getData(), int(state.getSize())); });
    }
    auto calls = [&] {
        for (std::thread& t : threads)
            t.join();
    };
    std::thread joiner(calls);
    std::atomic<bool> returned{false};
    // The calls return on their threads while the message loop runs here.
    std::thread flag([&] {
        joiner.join();
        returned = true;
    });
    pumpFor([&] { return returned.load(); }, 600.0);
    flag.join();
    const double callsDone = vtl::platform::clockSeconds() - t0;
    pumpFor([&] { return !p->model().hostLoadWaiting() && p->model().contentSettled(); }, o.limit);
    pump(500);
    done = true;
    watcher.join();
    std::printf("%d restore(s) %.0f ms apart of a state naming %zu samples of %.0f MB: calls returned after %.2f s\n",
                o.restores, o.apart, paths.size(), mb, callsDone);
    for (size_t j = 0; j < paths.size(); ++j)
        std::printf("  file %zu: %d decoder(s) started, %s\n", j + 1, starts.of(paths[j]),
                    sounds(*p, int(j), paths[j], true) ? "sounds" : "silent");
    std::printf("resident memory: peak %.0f MB, %.0f MB at the end; budget held %.0f MB\n", peak.load(),
                residentMegabytes(), double(vtl::plugin::UserAudioBudget::process().held()) / double(1 << 20));
    return 0;
}
// A 16-bit stereo WAV at `rate` of `megabytes` MB decoded (32-bit floats):
// sawtooth tones of 110, 138.6 and 164.8 Hz over a little noise.
bool writeToneWav(const juce::File& f, double megabytes, uint32_t rate)
{
    const uint64_t frames = uint64_t(megabytes * 1e6 / 8.0);
    juce::FileOutputStream out(f);
    const std::string head = wavHeader(frames, rate);
    bool ok = out.openedOk() && out.setPosition(0) && out.truncate().wasOk() && out.write(head.data(), head.size());
    juce::Random random(7);
    const double freqs[3] = {110.0, 138.59, 164.81};
    std::vector<int16_t> chunk;
    for (uint64_t at = 0; ok && at < frames; at += chunk.size() / 2) {
        chunk.resize(size_t(std::min<uint64_t>(1 << 16, frames - at)) * 2);
        for (size_t i = 0; i < chunk.size() / 2; ++i) {
            const double t = double(at + i) / rate;
            double v = 0.0;
            for (double hz : freqs)
                v += 0.2 * (2.0 * (t * hz - std::floor(t * hz)) - 1.0);
            chunk[2 * i] = int16_t(std::lround(32767.0 * (v + 0.02 * (random.nextDouble() - 0.5))));
            chunk[2 * i + 1] = int16_t(std::lround(32767.0 * (0.9 * v + 0.02 * (random.nextDouble() - 0.5))));
        }
        ok = out.write(chunk.data(), chunk.size() * sizeof(int16_t)); // little-endian machines
    }
    if (!ok)
        std::fprintf(stderr, "vtl_bench_UserFilesBench: cannot write %s\n", f.getFullPathName().toRawUTF8());
    return ok;
}

// The state of the effect build naming `path` as `kind` says.
juce::MemoryBlock stateNamingFor(const std::string& kind, const std::string& path)
{
    const vtl::ParamTable& table = vtl::params();
    vtl::PatchFile file;
    if (kind == "ir") {
        file = vtl::plugin::rackPatch(int(vtl::fx::Kind::Reverb), 8); // the Convolution type
        for (int i = 0; i < vtl::PatchData::kFxSlots; ++i)
            if (file.patch.graph.find(vtl::graph::NodeKind::Effect, i) != 0)
                file.patch.fx[size_t(i)].ir = path;
    } else {
        file.values = table.defaults();
        file.patch = vtl::PatchData::makeDefault(true);
        const std::string prefix = vtl::oscPrefix(0);
        file.values[size_t(table.at(prefix + "on"))] = 1.0f;
        file.values[size_t(table.at(prefix + "engine"))] =
            float(kind == "wavetable" ? vtl::osc::EngineType::Wavetable : vtl::osc::EngineType::Resynth);
        file.patch.osc[0].path = path;
    }
    juce::MemoryBlock state;
    vtl::plugin::writeState(file.values, file.patch, "Long take", -1, {}, true, table, state);
    return state;
}

// Whether the instance's loader thread made the state sound (the message
// thread may have taken it in since).
// The restored state is built and taken in (a host load is declared within
// its call, so waiting alone says nothing of its sound).
bool stateSounds(vtl::plugin::VantileProcessor& p)
{
    return p.model().name() == "Long take";
}

int closeDuring(const Options& o, const juce::File& folder)
{
    const double mb = o.mb > 0.0 ? o.mb : 877.0;
    const juce::File f = folder.getChildFile("long.wav");
    const double w0 = vtl::platform::clockSeconds();
    if (!writeToneWav(f, mb, 192000))
        return 1;
    std::printf("file: %.0f MB decoded, %.0f s at 192 kHz stereo, written in %.1f s\n", mb, mb * 1e6 / 8.0 / 192000.0,
                vtl::platform::clockSeconds() - w0);
    const std::string path = f.getFullPathName().toStdString();
    const juce::MemoryBlock state = stateNamingFor(o.closeDuring, path);

    // An instance of the VST3 kind, played on a thread of its own.
    struct Played {
        std::unique_ptr<vtl::plugin::VantileProcessor> instance;
        std::atomic<bool> playing{true};
        std::atomic<int> blocks{0};
        std::thread audio;

        Played()
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
            instance = preparedInstance(true);
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
            audio = std::thread([this] {
                juce::AudioBuffer<float> buffer(2, 512);
                juce::MidiBuffer midi;
                while (playing) {
                    buffer.clear();
                    instance->processBlock(buffer, midi);
                    ++blocks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            while (blocks == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ~Played() { stop(); }
        void stop()
        {
            playing = false;
            if (audio.joinable())
                audio.join();
        }
    };
    // A host thread restores the state; true once the decoded file is in the
    // instance's cache, within the limit.
    auto loadUntilDecoded = [&](Played& played) {
        vtl::plugin::VantileProcessor& p = *played.instance;
        std::thread([&] { p.setStateInformation(state.getData(), int(state.getSize())); }).join();
        return pumpFor([&] { return p.model().cache().contains("file:" + path); }, o.limit) >= 0.0;
    };

    double step = -1.0;
    {
        Played played;
        if (!loadUntilDecoded(played)) {
            std::printf("the file was not decoded within %.0f s\n", o.limit);
            return 1;
        }
        step = pumpFor([&] { return stateSounds(*played.instance); }, 600.0);
    }
    if (step < 0.0) {
        std::printf("the %s never sounded\n", o.closeDuring.c_str());
        return 1;
    }
    std::printf("%s: from the decoded file to the state sounding, uninterrupted: %.3f s\n", o.closeDuring.c_str(),
                step);

    // The reference: instances that play and load nothing, released alike
    // once their start-up content is in.
    std::vector<double> idle;
    for (int r = 0; r < o.runs; ++r) {
        Played played;
        pumpFor([&] { return played.instance->model().contentSettled(); }, o.limit);
        played.stop();
        const double t0 = vtl::platform::clockSeconds();
        played.instance.reset();
        idle.push_back(vtl::platform::clockSeconds() - t0);
    }
    std::sort(idle.begin(), idle.end());
    std::printf("reference, an instance that loads nothing: release median %.1f ms, worst %.1f ms\n",
                idle[idle.size() / 2] * 1e3, idle.back() * 1e3);

    std::vector<double> times;
    for (int r = 0; r < o.runs; ++r) {
        Played played;
        if (!loadUntilDecoded(played)) {
            std::printf("run %d: the file was not decoded within %.0f s\n", r + 1, o.limit);
            return 1;
        }
        const double after = step * double(r) / double(o.runs);
        pump(after * 1e3);
        played.stop();
        const double t0 = vtl::platform::clockSeconds();
        played.instance.reset();
        const double t = vtl::platform::clockSeconds() - t0;
        times.push_back(t);
        std::printf("run %2d: released %.3f s after the decode: %.1f ms\n", r + 1, after, t * 1e3);
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    const auto within = std::count_if(times.begin(), times.end(), [](double t) { return t <= 0.1; });
    std::printf("%s: release median %.1f ms, worst %.1f ms; within 100 ms: %d of %d\n", o.closeDuring.c_str(),
                times[times.size() / 2] * 1e3, times.back() * 1e3, int(within), o.runs);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: vtl_bench_UserFilesBench --damaged [--limit S] | --concurrent N | "
                     "--close-spinning N [--after S] | --switch [--mb M] | --close-second [--mb M] [--budget-mb B] | "
                     "--overlap N [--restores R] [--apart MS] [--mb M] | "
                     "--close-during wavetable|resynth|ir [--runs R] [--mb M]\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder = juce::File::createTempFile("vtl-userfiles");
    folder.createDirectory();
    const int rc = o.damaged  ? damaged(o, folder)
        : o.concurrent > 0    ? concurrent(o, folder)
        : o.closeSpinning > 0 ? closeSpinning(o, folder)
        : o.switchPatches     ? switchPatches(o, folder)
        : o.closeSecond       ? closeSecond(o, folder)
        : o.overlap > 0       ? overlap(o, folder)
                              : closeDuring(o, folder);
    folder.deleteRecursively();
    return rc;
}
