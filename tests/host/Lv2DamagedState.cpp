// Restores through lilv a state that names eight damaged WAV and AIFF files
// (frames wider than any sample, a forked chunk chain) as the samples of its
// eight oscillators: the restore, which loads them on the calling thread,
// returns well within a generous bound, the instance plays on, and it is
// freed promptly. With --without-decoder the bundle is first copied without
// its decoder program, as a copy made by hand may be, so that the files are
// read inside the plug-in. --bound S sets the bound (to time an older build).
// Usage: vtl_lv2_damaged_state <bundle folder> <plug-in URI> [--without-decoder] [--bound S]
#include "Lv2Host.h"
#include "Lv2State.h"
#include "common/AudioFixtures.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PresetBuilder.h"

#include <lilv/lilv.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vtl::lv2host;
using Clock = std::chrono::steady_clock;

// Far above the goal (a second for the eight files, two and a half seen
// with eight busy processes on the same cores) and half the minute the
// decoder's time limit took before: a wait this long fails. Each file's
// refusal and its reason are checked without a clock by UserSampleTest.
double boundSeconds = 30.0;

int failures = 0;

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    failures += ok ? 0 : 1;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `f` on a thread of its own, as a host's thread: its time in seconds,
// or, when it has not returned within boundSeconds, the program ends failed
// (a call that never returns cannot be joined).
template <typename F>
double timedCall(const std::string& what, F&& f)
{
    const auto start = Clock::now();
    std::packaged_task<void()> task(std::forward<F>(f));
    std::future<void> done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::duration<double>(boundSeconds)) != std::future_status::ready) {
        check(false, what + " returns within " + std::to_string(int(boundSeconds)) + " s");
        std::fflush(stdout);
        _exit(1);
    }
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    bool withoutDecoder = false, usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--without-decoder") == 0)
            withoutDecoder = true;
        else if (std::strcmp(argv[i], "--bound") == 0 && i + 1 < argc)
            boundSeconds = std::atof(argv[++i]);
        else
            usage = true;
    }
    if (usage || !(boundSeconds > 0.0)) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI> [--without-decoder] [--bound S]\n", argv[0]);
        return 2;
    }
    const PrivateHome home("vantile-damaged");
    const std::filesystem::path root = home.path;
    std::filesystem::path bundle = argv[1];
    if (withoutDecoder) {
        const std::filesystem::path copy = root / "copy" / bundle.filename();
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
        check(std::filesystem::remove(copy / "vantile-decoder"), "the copied bundle has no decoder program");
        bundle = copy;
    }
    std::printf("bundle: %s\n", bundle.c_str());

    // The files, and a start-up patch whose oscillators are all on and name
    // them; an instance started with it gives the state.
    std::filesystem::create_directories(supportFolder());
    check(writeText(supportFolder() / "settings.json", "{\"openWith\": 1}"), "writes the plug-in settings");
    const std::vector<vtl::test::NamedFile> damaged = vtl::test::damagedHeaders();
    vtl::PresetBuilder builder(true);
    for (size_t k = 0; k < damaged.size(); ++k)
        builder.set(vtl::oscPrefix(int(k)) + "on", 1.0f);
    vtl::PatchFile patch = builder.build();
    for (size_t k = 0; k < damaged.size(); ++k) {
        const std::filesystem::path file = root / damaged[k].name;
        check(writeText(file, damaged[k].bytes), "writes " + damaged[k].name);
        patch.patch.osc[k].path = file.string();
    }
    const std::filesystem::path startup = supportFolder() / "Default FX.vantile";
    check(writeText(startup, patch.toJson(vtl::params()).toString()), "writes the start-up patch naming the files");

    Bundle lv2(bundle.string(), argv[2]);
    check(lv2.plugin != nullptr, "the bundle lists the plug-in under its URI");
    if (lv2.plugin == nullptr)
        return 1;
    Host host;
    Ports namingPorts, restoredPorts;
    LilvInstance* naming = instantiate(lv2.world, lv2.plugin, host, namingPorts);
    std::filesystem::remove(startup);
    check(naming != nullptr, "instantiates with the start-up patch");
    if (naming == nullptr)
        return 1;
    LilvState* state = saveState(lv2.plugin, naming, host);
    check(state != nullptr, "saves the state naming the files");

    LilvInstance* restored = instantiate(lv2.world, lv2.plugin, host, restoredPorts);
    check(restored != nullptr, "a second instance instantiates with the default patch");
    if (state == nullptr || restored == nullptr)
        return 1;
    lilv_instance_activate(restored);
    const double restore = timedCall(
        "the restore", [&] { lilv_state_restore(state, restored, setNoPortValue, nullptr, 0, host.features); });
    std::printf("  restore of the state naming %zu damaged files: %.3f s\n", damaged.size(), restore);
    check(restore < boundSeconds, "the restore returns in time");

    // The restored instance plays on: finite output for its input.
    bool finite = true;
    for (int block = 0; block < 8; ++block) {
        for (uint32_t idx : restoredPorts.audioIns)
            for (float& v : restoredPorts.audio[idx])
                v = 0.25f;
        Sequence events(host, restoredPorts);
        events.begin();
        events.end();
        lilv_instance_run(restored, uint32_t(host.maxBlock));
        for (uint32_t idx : restoredPorts.audioOuts)
            for (float v : restoredPorts.audio[idx])
                finite = finite && std::isfinite(v);
    }
    check(finite, "the restored instance plays on");
    lilv_instance_deactivate(restored);

    const double freeRestored = timedCall("freeing the restored instance", [&] { lilv_instance_free(restored); });
    const double freeNaming =
        timedCall("freeing the instance that named the files", [&] { lilv_instance_free(naming); });
    std::printf("  instances freed in %.1f ms and %.1f ms\n", freeRestored * 1e3, freeNaming * 1e3);
    lilv_state_free(state);

    std::printf("%s\n", failures == 0 ? "all passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
