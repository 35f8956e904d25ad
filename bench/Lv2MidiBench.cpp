// vtl_bench_Lv2MidiBench: what a run of dense MIDI costs the LV2 plug-in.
//
//   vtl_bench_Lv2MidiBench [--bundle DIR] [--uri URI] [--rounds N] [--large]
//
// Loads the bundle (by default this build's) in lilv and times single
// 512-frame runs whose control input is filled with 3-byte note messages, in
// the processor's own CPU time: 8 kB of them (341 events), 135 kB (the
// smallest sequence the port declares, 5,630 events) and with --large 1 MB
// (43,690 events), against an empty run, the median of N rounds each,
// interleaved. Prints each size's median and the large runs' over the 8 kB
// run's: a cost linear in the events gives about the ratio of the sizes
// (16.5 for 135 kB), a quadratic one its square.
#include "common/BuildPaths.h"
#include "host/Lv2Host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Size {
    const char* name;
    size_t bytes; // of the sequence's body
    std::vector<double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    std::string folder = vtl::paths::lv2Bundle(), uri = vtl::paths::lv2Uri();
    int rounds = 15;
    bool large = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bundle" && i + 1 < argc)
            folder = argv[++i];
        else if (arg == "--uri" && i + 1 < argc)
            uri = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::clamp(std::atoi(argv[++i]), 1, 10000);
        else if (arg == "--large")
            large = true;
        else {
            std::fprintf(stderr, "usage: %s [--bundle DIR] [--uri URI] [--rounds N] [--large]\n", argv[0]);
            return 1;
        }
    }

    vtl::lv2host::PrivateHome home("vtl-lv2-midi-bench");
    std::vector<Size> sizes = {{"empty", 0, {}}, {"8 kB", 8192, {}}, {"135 kB", 135120, {}}};
    if (large)
        sizes.push_back({"1 MB", 1 << 20, {}});
    const int32_t sequenceBytes = int32_t(sizes.back().bytes + 4096);
    vtl::lv2host::Host host(kBlock, sequenceBytes);
    vtl::lv2host::Bundle bundle(folder, uri.c_str());
    if (bundle.plugin == nullptr) {
        std::fprintf(stderr, "no plug-in %s in %s\n", uri.c_str(), folder.c_str());
        return 1;
    }
    vtl::lv2host::Ports ports;
    LilvInstance* instance = vtl::lv2host::instantiate(bundle.world, bundle.plugin, host, ports);
    if (instance == nullptr) {
        std::fprintf(stderr, "the plug-in does not instantiate\n");
        return 1;
    }
    vtl::lv2host::Sequence sequence(host, ports);
    lilv_instance_activate(instance);

    // Note on and off in turn, spread over the block; each event takes 24
    // bytes of the sequence (frame time, atom header, 3 bytes padded to 8).
    auto fill = [&](size_t bytes) {
        sequence.begin();
        const int events = int(bytes / 24);
        for (int e = 0; e < events; ++e) {
            const uint8_t note = uint8_t(36 + (e / 2) % 48);
            const uint8_t message[3] = {uint8_t(e % 2 == 0 ? 0x90 : 0x80), note, 100};
            sequence.midi(int64_t(e) * kBlock / std::max(1, events), message, 3);
        }
        sequence.end();
    };
    for (int round = -2; round < rounds; ++round) // two rounds to warm up
        for (Size& size : sizes) {
            fill(size.bytes);
            const double start = cpuSeconds();
            lilv_instance_run(instance, kBlock);
            const double spent = cpuSeconds() - start;
            if (round >= 0)
                size.seconds.push_back(spent);
        }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    std::printf("%s, median of %d runs of %d frames\n", folder.c_str(), rounds, kBlock);
    const double small = median(sizes[1].seconds);
    for (const Size& size : sizes) {
        const double m = median(size.seconds);
        std::printf("%-7s %9.3f ms", size.name, 1e3 * m);
        if (size.bytes > 8192 && small > 0.0)
            std::printf("   %.1fx the 8 kB run (sizes %.1fx)", m / small, double(size.bytes) / 8192.0);
        std::printf("\n");
    }
    return 0;
}
