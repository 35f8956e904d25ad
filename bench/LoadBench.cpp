// Loading patches and saved states at their size limits (goal: under one
// second on one core), each timed once per iteration.
#include "patch/ParamRegistry.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SavedState.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <string>

namespace {

using namespace vtl;

enum Body { Zeros, Cables, Routes };

// A patch file text of about `bytes`, its bulk in one place.
std::string bigPatch(Body body, size_t bytes)
{
    std::string t = R"({"format":"vantile-patch","version":1,"meta":{"name":"big"},"patch":{)";
    const char* close = "]}}}";
    switch (body) {
    case Zeros: t += R"("ui":{"zeros":[0)"; break;
    case Cables: t += R"("graph":{"nodes":[{"id":1,"kind":0,"inst":0}],"cables":[[1,2,0])"; break;
    case Routes:
        t += R"("routes":[{"src":32,"dst":"oscA_level","amount":0.5})";
        close = "]}}";
        break;
    }
    const std::string item = body == Zeros ? ",0"
        : body == Cables                   ? ",[1,2,0]"
                                           : R"(,{"src":32,"dst":"oscA_level","amount":0.5})";
    const size_t room = bytes - t.size() - 8;
    t.reserve(bytes);
    while (t.size() + item.size() < room)
        t += item;
    return t + close;
}

std::string stateFor(const std::string& patch)
{
    juce::XmlElement root("VantileState");
    root.setAttribute("version", 1);
    root.createNewChildElement("Patch")->addTextElement(juce::String::fromUTF8(patch.data(), int(patch.size())));
    const juce::String xml = root.toString(juce::XmlElement::TextFormat().singleLine());
    const std::string text = xml.toStdString();
    std::string block = "VC2!" + std::string(4, '\0') + text + std::string(1, '\0');
    for (int b = 0; b < 4; ++b)
        block[size_t(4 + b)] = char((text.size() >> (8 * b)) & 0xFF);
    return block;
}

const char* name(Body b)
{
    return b == Zeros ? "numbers in ui" : b == Cables ? "cables" : "routes";
}

// A preset file just under the preset size limit, read into a patch.
void presetAtLimit(benchmark::State& state)
{
    const Body body = Body(state.range(0));
    const juce::File file = juce::File::createTempFile(".vantile");
    const std::string text = bigPatch(body, size_t(plugin::PresetLibrary::kMaxPresetBytes) - 64);
    file.replaceWithData(text.data(), text.size());
    params();
    for (auto _ : state) {
        PatchFile patch;
        if (!plugin::PresetLibrary::readFile(file, false, patch))
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(patch);
    }
    file.deleteFile();
    state.counters["MB"] = double(text.size()) / (1 << 20);
    state.SetLabel(std::string("preset of ") + name(body) + " at the size limit (goal < 1 s)");
}

// A saved state block just under the state size limit.
void stateAtLimit(benchmark::State& state)
{
    const Body body = Body(state.range(0));
    // XML escapes each quote as six bytes: the patch text is sized so that
    // the block lands just under the limit.
    std::string block = stateFor(bigPatch(body, size_t(plugin::kMaxStateXmlBytes) - 4096));
    for (size_t shrink = 2; block.size() > size_t(plugin::kMaxStateXmlBytes); shrink *= 2)
        block = stateFor(bigPatch(body, size_t(plugin::kMaxStateXmlBytes) / shrink * (shrink - 1)));
    params();
    for (auto _ : state) {
        plugin::SavedState s;
        if (plugin::readState(block.data(), int(block.size()), params(), false, s) != plugin::StateStatus::Ok)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(s);
    }
    state.counters["MB"] = double(block.size()) / (1 << 20);
    state.SetLabel(std::string("state of ") + name(body) + " at the size limit (goal < 1 s)");
}

} // namespace

BENCHMARK(presetAtLimit)->DenseRange(Zeros, Routes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(stateAtLimit)->DenseRange(Zeros, Routes)->Iterations(1)->Unit(benchmark::kMillisecond);
