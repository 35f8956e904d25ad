// vtl_bench_lv2_peer: renders one LV2 plug-in for the peer cost bench.
//
//   vtl_bench_lv2_peer BUNDLE URI NOTES NOISE.f32|- SECONDS
//
// Instantiates the plug-in at 48 kHz, holds NOTES notes from the first block
// (the same notes as the bench's Vantile scenarios) or feeds the noise file
// (raw 32-bit floats, the left channel then the right) on the first two audio
// inputs, runs SECONDS in 512-frame blocks and prints
// "rtf <audio seconds per second in run> rms <output level>", or "skip <why>"
// when the plug-in is missing or needs what this host does not offer.
#include "host/Lv2Host.h"

#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs scheduled work at once on the calling thread and hands the responses
// back after the run, as a host without a worker thread does.
struct SyncWorker {
    LV2_Handle handle = nullptr;
    const LV2_Worker_Interface* iface = nullptr;
    std::vector<std::vector<uint8_t>> responses;
    LV2_Worker_Schedule schedule{this, scheduleWork};

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<SyncWorker*>(h);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->responses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<SyncWorker*>(h);
        if (self->iface == nullptr || self->iface->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self->iface->work(self->handle, respond, self, size, data);
    }
    void afterRun()
    {
        if (iface == nullptr)
            return;
        for (const auto& r : responses)
            if (iface->work_response != nullptr)
                iface->work_response(handle, uint32_t(r.size()), r.data());
        responses.clear();
        if (iface->end_run != nullptr)
            iface->end_run(handle);
    }
};

int skip(const std::string& why)
{
    std::printf("skip %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: vtl_bench_lv2_peer BUNDLE URI NOTES NOISE.f32|- SECONDS\n");
        return 1;
    }
    const std::string folder = argv[1], uri = argv[2], noisePath = argv[4];
    const int notes = std::clamp(std::atoi(argv[3]), 0, 64);
    const double seconds = std::clamp(std::atof(argv[5]), 0.01, 3600.0);
    const int total = int(std::lround(seconds * vtl::lv2host::kRate));

    std::vector<float> noise;
    if (noisePath != "-") {
        std::ifstream file(noisePath, std::ios::binary | std::ios::ate);
        const auto bytes = file ? size_t(file.tellg()) : 0;
        noise.resize(bytes / sizeof(float));
        file.seekg(0);
        if (!file.read(reinterpret_cast<char*>(noise.data()), std::streamsize(noise.size() * sizeof(float)))
            || noise.size() < size_t(2 * total))
            return skip("cannot read the noise file " + noisePath);
    }
    const size_t noiseFrames = noise.size() / 2;

    std::ifstream manifest(folder + "/manifest.ttl");
    if (!manifest)
        return skip("not installed (" + folder + ")");
    vtl::lv2host::Host host(kBlock, 1 << 15);
    vtl::lv2host::Bundle bundle(folder, uri.c_str());
    if (bundle.plugin == nullptr)
        return skip("no plug-in " + uri + " in " + folder);
    SyncWorker worker;
    LV2_Feature workerFeature{LV2_WORKER__schedule, &worker.schedule};
    host.addFeature(&workerFeature);
    LilvNodes* required = lilv_plugin_get_required_features(bundle.plugin);
    std::string missing;
    LILV_FOREACH(nodes, it, required)
    {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, it));
        bool known = false;
        for (const LV2_Feature* f : host.features)
            known = known || (f != nullptr && std::strcmp(f->URI, feature) == 0);
        if (!known)
            missing = feature;
    }
    lilv_nodes_free(required);
    if (!missing.empty())
        return skip("needs the feature " + missing);

    vtl::lv2host::Ports ports;
    LilvInstance* instance = vtl::lv2host::instantiate(bundle.world, bundle.plugin, host, ports);
    if (instance == nullptr)
        return skip("does not instantiate");
    worker.handle = lilv_instance_get_handle(instance);
    worker.iface =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

    vtl::lv2host::Sequence sequence(host, ports);
    lilv_instance_activate(instance);
    double spent = 0.0, sum = 0.0;
    for (int start = 0; start < total; start += kBlock) {
        const int n = std::min(kBlock, total - start);
        sequence.begin();
        for (int i = 0; start == 0 && i < notes; ++i) {
            const uint8_t on[3] = {0x90, uint8_t(36 + (i * 7) % 48 + i / 7), 100};
            sequence.midi(0, on, 3);
        }
        sequence.end();
        for (size_t k = 0; k < ports.audioIns.size(); ++k) {
            float* in = ports.audio[ports.audioIns[k]].data();
            if (!noise.empty() && k < 2)
                std::memcpy(in, noise.data() + k * noiseFrames + size_t(start), size_t(n) * sizeof(float));
            else
                std::fill(in, in + n, 0.0f);
        }
        const double before = now();
        lilv_instance_run(instance, uint32_t(n));
        worker.afterRun();
        spent += now() - before;
        for (size_t k = 0; k < std::min<size_t>(2, ports.audioOuts.size()); ++k)
            for (int i = 0; i < n; ++i) {
                const double x = ports.audio[ports.audioOuts[k]][size_t(i)];
                sum += x * x;
            }
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    const double rms = std::sqrt(sum / std::max(1.0, 2.0 * double(total)));
    std::printf("rtf %.3f rms %.6g\n", spent > 0.0 ? double(total) / vtl::lv2host::kRate / spent : 0.0, rms);
    return 0;
}
