// Listing the presets of SoundFonts of about 3.1 MB: hostile ones of 65,534
// presets whose 16-bit indices make zones multiply, refused for the work they
// ask, and a plain one of 128 presets over samples, against the reference
// sine timed in the same run (1 s of it at 48 kHz).
#include "ReferenceSine.h"
#include "content/Sf2Writer.h"

#include "content/SoundFont.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace vtl::sf2::test;

constexpr int kPresets = 65534;

// One preset zone a preset, naming instrument p % instruments; each
// instrument has `zones` zones over the one sample.
std::vector<uint8_t> shared(int zones, int instruments)
{
    Writer w;
    w.words.assign(64, 1000);
    w.headers = {{"s", 0, 32, 0, 0}};
    for (int i = 0; i < instruments; ++i)
        w.instruments.push_back(std::vector<std::vector<Gen>>(size_t(zones), std::vector<Gen>{{53, 0}}));
    for (int p = 0; p < kPresets; ++p)
        w.presets.push_back({"", {{{41, uint16_t(p % instruments)}}}});
    return w.bytes();
}

// Every other preset spans the same `zones` preset zones, each naming one
// instrument of `zones` zones, with sample data up to 3.1 MB.
std::vector<uint8_t> overlapping(int zones)
{
    Writer w;
    w.headers = {{"s", 0, 32, 0, 0}};
    w.instruments.push_back(std::vector<std::vector<Gen>>(size_t(zones), std::vector<Gen>{{53, 0}}));
    w.presets.push_back({"Zones", std::vector<std::vector<Gen>>(size_t(zones), std::vector<Gen>{{41, 0}})});
    for (int p = 1; p < kPresets; ++p)
        w.presets.push_back({"", {}});
    w.words.assign((3100000 - std::min<size_t>(w.bytes().size(), 3100000)) / 2, 1000);
    std::vector<uint8_t> data = w.bytes();
    const uint8_t id[4] = {'p', 'h', 'd', 'r'};
    const size_t first = size_t(std::search(data.begin(), data.end(), id, id + 4) - data.begin()) + 8;
    for (int p = 0; p < kPresets; ++p) {
        const uint16_t bag = p % 2 == 0 ? 0 : uint16_t(zones);
        data[first + size_t(p) * 38 + 24] = uint8_t(bag & 0xFF);
        data[first + size_t(p) * 38 + 25] = uint8_t(bag >> 8);
    }
    return data;
}

// 128 presets of 16 zones each over 16 samples, with sample data up to 3.1 MB.
std::vector<uint8_t> plain()
{
    Writer w;
    for (uint32_t s = 0; s < 16; ++s)
        w.headers.push_back({"s", s * 1000, s * 1000 + 900, s * 1000 + 100, s * 1000 + 800});
    for (int i = 0; i < 128; ++i) {
        std::vector<std::vector<Gen>> zones;
        for (int z = 0; z < 16; ++z)
            zones.push_back({range(z * 8, z * 8 + 7, 43), {53, uint16_t(z)}});
        w.instruments.push_back(zones);
        w.presets.push_back({"P", {{{41, uint16_t(i)}}}});
    }
    w.words.assign(16000, 1000);
    w.words.resize(w.words.size() + (3100000 - std::min<size_t>(w.bytes().size(), 3100000)) / 2, 1000);
    return w.bytes();
}

void referenceSine(benchmark::State& state)
{
    std::vector<float> out(48000);
    vtl::bench::ReferenceSine sine;
    for (auto _ : state) {
        sine.run(out.data(), int(out.size()), 48000.0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(referenceSine)->Unit(benchmark::kMillisecond);

void list(benchmark::State& state, const std::vector<uint8_t>& data)
{
    size_t listed = 0;
    for (auto _ : state) {
        std::string error;
        listed = vtl::sf2::listPresets(data, &error).size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["presets"] = double(listed);
    state.counters["MB"] = double(data.size()) / 1e6;
}

// All presets name one instrument of 11,000 zones (3.1 MB), or take turns
// among instruments of fewer zones.
void listShared(benchmark::State& state)
{
    const std::vector<uint8_t> data = shared(int(state.range(0)), int(state.range(1)));
    list(state, data);
}
BENCHMARK(listShared)->Args({11000, 1})->Args({5000, 2})->Args({500, 20})->Unit(benchmark::kMillisecond);

void listOverlapping(benchmark::State& state)
{
    const std::vector<uint8_t> data = overlapping(int(state.range(0)));
    list(state, data);
}
BENCHMARK(listOverlapping)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

void listPlain(benchmark::State& state)
{
    const std::vector<uint8_t> data = plain();
    list(state, data);
}
BENCHMARK(listPlain)->Unit(benchmark::kMillisecond);

} // namespace
