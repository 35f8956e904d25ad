// The inspector's word rename, which rewrites every user preset holding the
// word on the message thread, over 1000 preset files of the default patch;
// against one rescan of the same library. The short mode (a test run without
// VTL_FULL=1) uses 100 files: every file is written with a sync, so the
// library's set-up and a rename took half a minute.
#include "common/TestHome.h"
#include "common/TestMode.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchFile.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "ui/presets/PresetMeta.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vtl;

// User presets in 10 packs, each of the default patch with the style words
// "Warm" and "Wide"; built once.
plugin::PresetLibrary& library()
{
    static test::TestHome home;
    static std::unique_ptr<plugin::PresetLibrary> lib = [] {
        const int files = test::fullMode() ? 1000 : 100;
        PatchFile file;
        file.values = params().defaults();
        file.patch = PatchData::makeDefault(false);
        file.category = "Pad";
        const juce::File user = plugin::PresetLibrary::userFolder(false);
        for (int i = 0; i < files; ++i) {
            file.name = "Idea " + std::to_string(i);
            Json json = file.toJson(params());
            Json tags = Json::array();
            tags.push("Warm");
            tags.push("Wide");
            json["meta"]["tags"] = tags;
            plugin::PresetLibrary::writeJson(json,
                                             user.getChildFile("Pack " + juce::String(i * 10 / files))
                                                 .getChildFile(juce::String(file.name) + ".vantile"));
        }
        auto l = std::make_unique<plugin::PresetLibrary>(false, [] { return std::vector<FactoryPreset>{}; });
        l->rescan();
        return l;
    }();
    return *lib;
}

// Reference: one rescan, which reads every file's meta.
void referenceRescan(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
        lib.rescan();
    state.counters["files"] = double(lib.entries.size());
    state.counters["KB/file"] = double(lib.entries.front().size) / 1024.0;
}
BENCHMARK(referenceRescan)->Unit(benchmark::kMillisecond);

// A rename that rewrites every file (back and forth, so every round
// finds the word), then rescans.
void renameInEveryFile(benchmark::State& state)
{
    auto& lib = library();
    bool forth = true;
    for (auto _ : state) {
        const auto result = ui::presetui::renameWord(lib, forth ? "Warm" : "Mellow", forth ? "Mellow" : "Warm", true);
        benchmark::DoNotOptimize(result.length());
        forth = !forth;
    }
    state.counters["files"] = double(lib.entries.size());
}
BENCHMARK(renameInEveryFile)->Unit(benchmark::kMillisecond);

// A rename of a word no preset holds: every file is read, none written.
void renameInNoFile(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state) {
        const auto result = ui::presetui::renameWord(lib, "Absent", "Present", true);
        benchmark::DoNotOptimize(result.length());
    }
}
BENCHMARK(renameInNoFile)->Unit(benchmark::kMillisecond);

} // namespace
