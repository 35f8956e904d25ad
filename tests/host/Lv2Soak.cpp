// The soak through the "Vantile FX" LV2 bundle in lilv (no framework code in
// this program): parameter changes arrive as patch:Set events, as hosts send
// automation; the plug-in's own message thread runs beside it.
// Usage: vtl_lv2_soak <bundle folder> <plug-in URI> [--blocks N] [--minutes M]
#include "Lv2Host.h"
#include "SoakPlan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace vtl;
using namespace vtl::lv2host;

// Parameter changes and MIDI gather in queues between blocks; run() turns them into one event
// sequence, feeds noise to the audio inputs and times the plug-in. The instance and ports are
// borrowed, so both must outlive this object, and activating and freeing the instance stays with
// the caller.
class Lv2Target : public soak::Target {
public:
    static constexpr size_t kSetsPerBlock = 256; // about 15 kB of the 64 kB sequence
    struct Param {
        LV2_URID urid;
        float min, max, def;
    };

    Lv2Target(LilvInstance* instance, Host& host, Ports& ports, std::vector<Param> params)
        : instance_(instance),
          ports_(ports),
          sequence_(host, ports),
          params_(std::move(params)),
          current_(params_.size())
    {
        // Starts each value at its default, scaled to 0..1: a range of -60 to 12 with default 0
        // gives 60 / 72, about 0.83. An empty range gets 0, which avoids a division by zero.
        for (size_t i = 0; i < params_.size(); ++i)
            current_[i] = params_[i].max > params_[i].min
                ? (params_[i].def - params_[i].min) / (params_[i].max - params_[i].min)
                : 0.0f;
    }

    int parameters() override { return int(params_.size()); }
    float parameter(int index) override { return current_[size_t(index)]; }
    void setParameter(int index, float normalised) override
    {
        // The value is stored at once but only the index is queued, so an index queued twice, or
        // held over to a later block, goes out with the value that is current when run() sends it.
        current_[size_t(index)] = normalised;
        sets_.push_back(size_t(index));
    }
    void midi(int offset, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        events_.push_back({offset, {status, data1, data2}});
    }

    double run(int frames) override
    {
        // An LV2 sequence must run in ascending time. The stable sort keeps events of equal offset
        // in the order they were queued, and the parameter sets, all at frame 0, go ahead of them.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Event& a, const Event& b) { return a.offset < b.offset; });
        // Changes beyond what one block's sequence holds go in the next blocks.
        sequence_.begin();
        // With 600 changes queued and none added, three runs send 256, 256 and 88.
        const size_t sent = std::min(sets_.size(), kSetsPerBlock);
        for (size_t k = 0; k < sent; ++k) {
            const Param& p = params_[sets_[k]];
            sequence_.set(0, p.urid, p.min + current_[sets_[k]] * (p.max - p.min));
        }
        for (const Event& e : events_)
            sequence_.midi(e.offset, e.bytes, (e.bytes[0] & 0xF0) == 0xC0 ? 2 : 3);
        sequence_.end();
        sets_.erase(sets_.begin(), sets_.begin() + std::ptrdiff_t(sent));
        events_.clear();

        for (uint32_t idx : ports_.audioIns)
            for (int i = 0; i < frames; ++i) {
                // The unsigned product wraps, and the state carries over between channels and
                // blocks. Dropping 8 bits leaves 24, which a float holds exactly, so the result
                // lies in -0.25 to just under 0.25; a shifted value of 2^22 gives -0.125.
                noise_ = noise_ * 1664525u + 1013904223u;
                ports_.audio[idx][size_t(i)] = 0.25f * (float(noise_ >> 8) / float(1 << 23) - 1.0f);
            }
        // Only the plug-in's run is timed, not the noise or the output scan.
        const auto t0 = std::chrono::steady_clock::now();
        lilv_instance_run(instance_, uint32_t(frames));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The first sample that is infinite or NaN ends the scan with -1, which no steady-clock
        // duration can equal.
        for (uint32_t idx : ports_.audioOuts)
            for (int i = 0; i < frames; ++i)
                if (!std::isfinite(ports_.audio[idx][size_t(i)]))
                    return -1.0;
        return s;
    }

    // The output capture; the plug-in does not report its size to a host.
    double keptSeconds() override { return 600.0; }

private:
    struct Event {
        int offset;
        uint8_t bytes[3];
    };

    LilvInstance* instance_;
    Ports& ports_;
    Sequence sequence_;
    // Must stay declared before current_, whose initialiser reads this vector's size.
    std::vector<Param> params_;
    std::vector<float> current_;
    std::vector<size_t> sets_;
    std::vector<Event> events_;
    uint32_t noise_ = 1;
};

// The plug-in's writable parameters with their ranges, from its description.
std::vector<Lv2Target::Param> writableParameters(LilvWorld* world, const LilvPlugin* plugin, Host& host)
{
    std::vector<Lv2Target::Param> out;
    LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
    LilvNode* minimum = lilv_new_uri(world, LV2_CORE__minimum);
    LilvNode* maximum = lilv_new_uri(world, LV2_CORE__maximum);
    LilvNode* deflt = lilv_new_uri(world, LV2_CORE__default);
    LilvNodes* params = lilv_plugin_get_value(plugin, writable);
    // A bound may be written as an integer or a decimal, so both node types are read; a missing or
    // other value yields the fallback. The node belongs to the caller and is freed here.
    auto number = [&](const LilvNode* subject, const LilvNode* predicate, float fallback) {
        LilvNode* n = lilv_world_get(world, subject, predicate, nullptr);
        const float v = n != nullptr && lilv_node_is_float(n) ? lilv_node_as_float(n)
            : n != nullptr && lilv_node_is_int(n)             ? float(lilv_node_as_int(n))
                                                              : fallback;
        lilv_node_free(n);
        return v;
    };
    LILV_FOREACH(nodes, i, params)
    {
        const LilvNode* p = lilv_nodes_get(params, i);
        const float lo = number(p, minimum, 0.0f);
        const float hi = number(p, maximum, 1.0f);
        // A missing default becomes the minimum and one outside the range is pulled in, so the
        // normalised start stays within 0..1. std::clamp needs lo no greater than hi.
        out.push_back({host.urid(lilv_node_as_uri(p)), lo, hi, std::clamp(number(p, deflt, lo), lo, hi)});
    }
    // The loop's nodes belong to this collection, so it is freed only after their last use.
    lilv_nodes_free(params);
    lilv_node_free(writable);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
    lilv_node_free(deflt);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    soak::Options options;
    // Set before parse(), since setting it afterwards would overwrite a parsed block count.
    options.blocks = 3000;
    if (argc < 3 || !options.parse(argc, argv, 3)) {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI> [--blocks N] [--minutes M]\n", argv[0]);
        return 2;
    }
    const Bundle bundle(argv[1], argv[2]);
    const LilvPlugin* plugin = bundle.plugin;
    if (plugin == nullptr) {
        std::printf("FAILED: the bundle lists no plug-in under %s\n", argv[2]);
        return 1;
    }

    Host host(512, 1 << 16);
    Ports ports;
    std::vector<Lv2Target::Param> params = writableParameters(bundle.world, plugin, host);
    LilvInstance* instance = instantiate(bundle.world, plugin, host, ports);
    if (instance == nullptr || params.empty()) {
        std::printf("FAILED: no instance, or no writable parameter (%zu)\n", params.size());
        return 1;
    }
    lilv_instance_activate(instance);
    soak::Report report;
    {
        // The scope ends the target, which holds the instance pointer, before the instance is
        // deactivated and freed.
        Lv2Target target(instance, host, ports, std::move(params));
        report = soak::Session(target, options).run();
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    report.print("LV2 in lilv");
    const bool ok = report.passed(options);
    std::printf("%s: the heap in use came back within %.0f MB of the start and every sample was finite\n",
                ok ? "ok" : "FAILED", options.toleranceMb);
    return ok ? 0 : 1;
}
