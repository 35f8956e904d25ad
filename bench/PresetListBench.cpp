// The preset browser's list work on every search keystroke: filtering the
// whole library and sorting what passes, for the factory presets of the
// instrument build and 5,000 user presets.
#include "common/TestHome.h"
#include "core/Rng.h"
#include "plugin/AppSettings.h"
#include "plugin/PresetLibrary.h"
#include "ui/presets/PresetRows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace vtl;
using ui::presetui::kColumnHeart;
using ui::presetui::kColumnName;

constexpr int kUserPresets = 5000;

// A library of the real factory presets plus user rows of varied names,
// types, styles and authors, and 200 favourites; built once.
plugin::PresetLibrary& library()
{
    static test::TestHome home;
    static std::unique_ptr<plugin::PresetLibrary> lib = [] {
        auto l = std::make_unique<plugin::PresetLibrary>(false);
        l->rescan();
        const char* types[] = {"Pad", "Bass", "Lead", "Keys", "Pluck", "Texture", "Drone", "Arp"};
        const char* styles[] = {"Warm", "Dark", "Bright", "Wide", "Soft", "Gritty", "Airy", "Vintage"};
        Rng rng(7);
        for (int i = 0; i < kUserPresets; ++i) {
            plugin::PresetLibrary::Entry e;
            e.name = juce::String(types[rng.next() % 8]) + " Idea " + juce::String(int(rng.next() % 900));
            e.pack = "Pack " + juce::String(i / 250);
            e.author = "Author " + juce::String(int(rng.next() % 40));
            e.type = types[rng.next() % 8];
            e.tags = {styles[rng.next() % 8], styles[rng.next() % 8]};
            e.comment = "A sketch made on day " + juce::String(i % 365) + ".";
            e.file = juce::File("/tmp/user/Pack/" + e.name + ".vantile");
            l->entries.push_back(e);
        }
        auto& favourites = plugin::AppSettings::get().favourites;
        for (int i = 0; i < int(l->entries.size()); i += int(l->entries.size()) / 200)
            favourites.add(plugin::PresetLibrary::keyOf(l->entries[size_t(i)]));
        return l;
    }();
    return *lib;
}

// Reference: every entry's index sorted by name in natural order, the floor
// of any sorted listing.
void referenceNameSort(benchmark::State& state)
{
    const auto& lib = library();
    for (auto _ : state) {
        std::vector<int> rows(lib.entries.size());
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return lib.entries[size_t(a)].name.compareNatural(lib.entries[size_t(b)].name) < 0;
        });
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["entries"] = double(lib.entries.size());
}
BENCHMARK(referenceNameSort)->Unit(benchmark::kMillisecond);

// One search keystroke: the query as typed so far, name column ascending.
void listAfterKeystroke(benchmark::State& state)
{
    static const char* queries[] = {"", "p", "pad", "pad wa", "\"idea 1\""};
    const auto& lib = library();
    const juce::String query = queries[state.range(0)];
    size_t listed = 0;
    for (auto _ : state) {
        const auto rows = ui::presetui::listRows(lib, query, false, kColumnName, true);
        listed = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel(query.isEmpty() ? "(empty)" : query.toStdString());
    state.counters["listed"] = double(listed);
}
BENCHMARK(listAfterKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The slowest sort: the heart column, whose key asks for every favourite.
void listByHeart(benchmark::State& state)
{
    const auto& lib = library();
    for (auto _ : state) {
        const auto rows = ui::presetui::listRows(lib, {}, false, kColumnHeart, true);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(listByHeart)->Unit(benchmark::kMillisecond);

} // namespace
