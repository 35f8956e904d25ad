#include "engine/ContentCache.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes requested from the heap by this program (all threads).
std::atomic<size_t> allocatedBytes{0};

} // namespace

// The replacements are kept out of line: inlined, GCC would pair malloc with
// operator delete, or operator new with free, and warn of a mismatch.
[[gnu::noinline]] void* operator new(size_t n)
{
    allocatedBytes.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

// The default instrument patch, or (full) one with all 48 effect slots in a
// chain from Osc A to the output and 256 routes over many destinations.
vtl::PatchData makePatch(bool full)
{
    vtl::PatchData p = vtl::PatchData::makeDefault(false);
    if (!full)
        return p;
    using vtl::graph::CableKind;
    using vtl::graph::NodeKind;
    uint32_t prev = p.graph.find(NodeKind::Source, vtl::graph::OscA);
    const uint32_t out = p.graph.find(NodeKind::Out, 0);
    for (int s = 0; s < vtl::PatchData::kFxSlots; ++s) {
        p.fx[size_t(s)].kind = s % 16;
        const uint32_t node = p.graph.addNode(NodeKind::Effect, s, float(100 * s), 400);
        p.graph.connect(prev, node, CableKind::Audio);
        prev = node;
    }
    p.graph.connect(prev, out, CableKind::Audio);

    const vtl::ParamTable& t = vtl::params();
    const auto sources = vtl::allModSources();
    for (int r = 0; r < 256; ++r) {
        vtl::ModRoute route;
        route.src = sources[size_t(r) % sources.size()];
        route.dst = t.specs[size_t((r * 37) % t.size())].id;
        route.amount = 0.25f;
        route.curve = float(r % 5) * 0.2f - 0.4f;
        if (r % 4 == 0)
            route.drawn.points = {{0.0f, 0.0f, 0.3f}, {0.5f, 0.8f, 0.0f}, {1.0f, 1.0f, 0.0f}};
        if (r % 3 == 0)
            route.aux = vtl::ModSrc::ModWheel;
        p.routes.push_back(route);
    }
    return p;
}

void buildSnapshot(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const vtl::PatchData patch = makePatch(full);
    const std::vector<float> values = vtl::params().defaults();
    vtl::InstancePool pool;
    const vtl::ContentSet content;
    vtl::buildSnapshot(patch, values, false, pool, content); // fills the pool

    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = allocatedBytes.load();
        auto s = vtl::buildSnapshot(patch, values, false, pool, content);
        bytes = allocatedBytes.load() - before;
        benchmark::DoNotOptimize(s.get());
    }
    state.SetLabel(full ? "48 effects, 256 routes" : "default patch");
    state.counters["alloc_bytes"] = double(bytes);
}

BENCHMARK(buildSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// resolve() of the default patch once all its content is cached.
void resolveWarm(benchmark::State& state)
{
    const vtl::PatchData patch = vtl::PatchData::makeDefault(false);
    const std::vector<float> values = vtl::params().defaults();
    vtl::ContentCache cache;
    cache.resolve(values, patch, 48000.0);
    for (auto _ : state) {
        auto set = cache.resolve(values, patch, 48000.0);
        benchmark::DoNotOptimize(&set);
    }
    state.counters["entries"] = double(cache.entries());
    state.counters["cache_bytes"] = double(cache.bytes());
}

BENCHMARK(resolveWarm)->Unit(benchmark::kMicrosecond);

} // namespace
