#include "content/SampleData.h"
#include "core/Rng.h"
#include "platform/Vdsp.h"
#include "sampler/ChopAnalysis.h"
#include "sampler/StemSeparation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

// Bytes requested through operator new by this program, for the allocation
// figures of the analyses.
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<size_t> gBytes{0};
}

void* operator new(size_t n)
{
    gBytes.fetch_add(n, std::memory_order_relaxed);
    void* p = __libc_malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        std::abort();
    return p;
}

void operator delete(void* p) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr double kSeconds = 60.0;

// A minute of stereo drum loop: hits every eighth note at 124 BPM over a bass
// line, a chord and a little noise.
const vtl::SampleData& loop()
{
    static const vtl::SampleData s = [] {
        vtl::SampleData d;
        d.sampleRate = kRate;
        d.numChannels = 2;
        d.numFrames = int(kSeconds * kRate);
        vtl::Rng rng(9);
        const int step = int(kRate * 30.0 / 124.0);
        for (int i = 0; i < d.numFrames; ++i) {
            const double t = i / kRate;
            const int sinceHit = i % step;
            const double hit = std::exp(-sinceHit / (0.01 * kRate)) * rng.bipolar();
            const double tone = 0.3 * std::sin(2.0 * std::numbers::pi * 55.0 * t)
                + 0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * t)
                + 0.1 * std::sin(2.0 * std::numbers::pi * 554.4 * t);
            d.left.push_back(float(0.5 * hit + tone + 0.01 * rng.bipolar()));
            d.right.push_back(float(0.4 * hit + tone + 0.01 * rng.bipolar()));
        }
        return d;
    }();
    return s;
}

// Reference: forward and inverse packed real FFTs of `log2n` points over the
// loop's mono length at `hop`, timed once per call.
double fftPassSeconds(int log2n, int hop, int inversesPerForward)
{
    const int n = 1 << log2n;
    auto setup = vtl::vdsp::createFftSetup(log2n);
    std::vector<float> re(size_t(n / 2)), im(size_t(n / 2));
    const vtl::vdsp::SplitComplex split{re.data(), im.data()};
    const auto& x = loop().left;
    const auto t0 = Clock::now();
    for (size_t at = 0; at + size_t(n) <= x.size(); at += size_t(hop)) {
        vtl::vdsp::ctoz(reinterpret_cast<const vtl::vdsp::Complex*>(x.data() + at), 2, split, 1, n / 2);
        vtl::vdsp::fftZrip(setup, split, log2n, vtl::vdsp::FftDirection::Forward);
        for (int k = 0; k < inversesPerForward; ++k)
            vtl::vdsp::fftZrip(setup, split, log2n, vtl::vdsp::FftDirection::Inverse);
        benchmark::DoNotOptimize(re.data());
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    vtl::vdsp::destroyFftSetup(setup);
    return s;
}

// Transient slicing plus the tempo estimate on the minute of stereo; the
// ratio is to one 1024-point FFT every 256 samples of it.
void transientsAndTempo(benchmark::State& state)
{
    const vtl::SampleData& s = loop();
    double seconds = 0.0;
    size_t bytes = 0;
    float bpm = 0.0f;
    size_t starts = 0;
    for (auto _ : state) {
        const size_t before = gBytes.load();
        const auto t0 = Clock::now();
        starts = vtl::chop::detectTransients(s, 64, 0.5f).size();
        bpm = vtl::chop::estimateBpm(s);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        bytes = gBytes.load() - before;
    }
    state.counters["seconds"] = seconds;
    state.counters["bytes_allocated"] = double(bytes);
    state.counters["x_fft_pass"] = seconds / fftPassSeconds(10, 256, 0);
    state.counters["bpm"] = bpm;
    state.counters["starts"] = double(starts);
    state.SetLabel("60 s stereo at 48 kHz");
}

// Stem separation of the same minute; the ratio is to the transforms it
// needs alone (per channel one forward and four inverse 2048-point FFTs
// every 512 samples).
void stems(benchmark::State& state)
{
    const vtl::SampleData& s = loop();
    double seconds = 0.0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = gBytes.load();
        const auto t0 = Clock::now();
        const vtl::chop::Stems out = vtl::chop::separateStems(s);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        bytes = gBytes.load() - before;
        benchmark::DoNotOptimize(out.drums.get());
    }
    state.counters["seconds"] = seconds;
    state.counters["bytes_allocated"] = double(bytes);
    state.counters["x_fft_pass"] = seconds / (2.0 * fftPassSeconds(11, 512, 4));
    state.SetLabel("60 s stereo at 48 kHz");
}

BENCHMARK(transientsAndTempo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(stems)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
