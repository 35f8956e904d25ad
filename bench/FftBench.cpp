/*
 * Times a real FFT and its inverse, run in place on one split buffer, for sizes from 64 to 8192
 * points.
 */
#include "platform/Vdsp.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Real FFT forward plus inverse through the platform stand-in.
void realFftRoundTrip(benchmark::State& state)
{
    const int log2n = int(state.range(0));
    const int n = 1 << log2n;
    auto setup = vtl::vdsp::createFftSetup(log2n);
    std::vector<float> re(size_t(n / 2), 0.25f), im(size_t(n / 2), -0.5f);
    const vtl::vdsp::SplitComplex split{re.data(), im.data()};
    // The forward and inverse pair scales by 2n, so at log2n 6 this is 1/128; without it the
    // buffers, reused by each iteration, would grow until they overflow.
    const float scale = 1.0f / float(2 * n);
    for (auto _ : state) {
        vtl::vdsp::fftZrip(setup, split, log2n, vtl::vdsp::FftDirection::Forward);
        vtl::vdsp::fftZrip(setup, split, log2n, vtl::vdsp::FftDirection::Inverse);
        vtl::vdsp::vsmul(re.data(), 1, &scale, re.data(), 1, n / 2);
        vtl::vdsp::vsmul(im.data(), 1, &scale, im.data(), 1, n / 2);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    vtl::vdsp::destroyFftSetup(setup);
}

BENCHMARK(realFftRoundTrip)->DenseRange(6, 13);

} // namespace
