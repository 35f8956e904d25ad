// The heap per instance of the effect build through its LV2 bundle in lilv
// (InstanceMemory.h); no framework code in this program.
// Usage: vtl_instance_memory_lv2 <bundle folder> <plug-in URI> [--rate R] [--count N]
#include "InstanceMemory.h"

#include "../tests/host/Lv2Host.h"

#include <chrono>
#include <thread>

namespace {

using namespace vtl;
using namespace vtl::memory;

// One LV2 instance with its ports, running blocks of noise.
struct Lv2Instance {
    // The port buffers live beside the instance on the heap, so their addresses hold from make
    // until release.
    lv2host::Ports ports;
    LilvInstance* instance = nullptr;
};

// The maker keeps references to bundle and host, so both must outlive it. pagesMb stays empty, so
// measure() counts the heap alone.
Maker lv2Maker(lv2host::Bundle& bundle, lv2host::Host& host, double rate)
{
    Maker m;
    m.make = [&bundle, &host, rate]() -> void* {
        auto* inst = new Lv2Instance;
        inst->instance = lv2host::instantiate(bundle.world, bundle.plugin, host, inst->ports, rate);
        // The wrapper is returned even without an instance; release checks for the null and then
        // frees only the wrapper.
        if (inst->instance == nullptr)
            return inst;
        lilv_instance_activate(inst->instance);
        lv2host::Sequence sequence(host, inst->ports);
        uint32_t noise = 1;
        for (int block = 0; block < 48; ++block) {
            sequence.begin();
            sequence.end();
            for (uint32_t idx : inst->ports.audioIns)
                for (float& s : inst->ports.audio[idx]) {
                    // The unsigned product wraps modulo 2^32. The top 24 bits become a sample from
                    // -0.25 up to just under 0.25: 0 gives -0.25, 2^23 gives 0.
                    noise = noise * 1664525u + 1013904223u;
                    s = 0.25f * (float(noise >> 8) / float(1 << 23) - 1.0f);
                }
            lilv_instance_run(inst->instance, uint32_t(host.maxBlock));
            // The pauses give the plug-in's own threads time to work between blocks; 48 of them
            // add at least 0.48 s per instance.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return inst;
    };
    m.release = [](void* p) {
        auto* inst = static_cast<Lv2Instance*>(p);
        if (inst->instance != nullptr) {
            // Deactivation has to come before the free, and the ports go last because the instance
            // is connected to them.
            lilv_instance_deactivate(inst->instance);
            lilv_instance_free(inst->instance);
        }
        delete inst;
    };
    m.idle = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    Args args;
    // The argc test runs first, so argv[1] and argv[2] exist below; options start at index 3.
    if (argc < 3 || !args.parse(argc, argv, 3)) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI> [--rate R] [--count N]\n", argv[0]);
        return 2;
    }
    lv2host::Bundle bundle(argv[1], argv[2]);
    if (bundle.plugin == nullptr) {
        std::fprintf(stderr, "the bundle lists no plug-in under %s\n", argv[2]);
        return 1;
    }
    lv2host::Host host(512, 8192);
    host.sampleRate = float(args.rate);
    print("effect, LV2 in lilv", args.rate, args.count, measure(lv2Maker(bundle, host, args.rate), args.count));
    return 0;
}
