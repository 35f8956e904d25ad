// Peak heap while loading large and deep patches and saved states, measured
// in this process against the budget of 30 bytes per input byte.
#include "common/AllocationCounter.h"
#include "patch/ParamRegistry.h"
#include "plugin/PresetLibrary.h"
#include "plugin/ProcessorFixture.h"
#include "plugin/SavedState.h"
#include "plugin/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vtl {
namespace {

constexpr double kBudget = 30.0;     // peak bytes per input byte
constexpr size_t kTarget = 1u << 20; // about 1 MB of text per case

// {"format": "vantile-patch", "version": 1, "patch": {<section>}} with the
// section's body repeated until the text reaches the target size.
struct Shape {
    const char* name;
    std::string open;                        // the patch section up to its first item
    std::function<std::string(size_t)> item; // item i, comma separated
    std::string close;                       // the rest of the patch section
};

std::string patchText(const Shape& s, size_t target)
{
    std::string t = R"({"format":"vantile-patch","version":1,"meta":{"name":"big"},"patch":{)" + s.open;
    for (size_t i = 0; t.size() < target; ++i) {
        if (i > 0)
            t += ',';
        t += s.item(i);
    }
    return t + s.close + "}}";
}

std::function<std::string(size_t)> repeat(std::string item)
{
    return [item](size_t) { return item; };
}

// Objects nested as deep as the reader allows, side by side.
std::string nestedObjects(size_t target)
{
    std::string one;
    for (int i = 0; i < Json::kMaxDepth - 8; ++i)
        one += "{\"k\":";
    one += "0";
    one += std::string(size_t(Json::kMaxDepth - 8), '}');
    Shape s{"nested objects", R"("ui":{"deep":[)", repeat(one), "]}"};
    return patchText(s, target);
}

std::vector<Shape> shapes()
{
    return {
        {"an array of numbers in ui", R"("ui":{"zeros":[)", repeat("0"), "]}"},
        {"an array of long numbers", R"("ui":{"values":[)", repeat("-0.123456789"), "]}"},
        {"many cables", R"("graph":{"nodes":[{"id":1,"kind":0,"inst":0}],"cables":[)",
         [](size_t i) { return "[1," + std::to_string(i + 2) + ",0]"; }, "]}"},
        {"many routes", R"("routes":[)", repeat(R"({"src":32,"dst":"oscA_level","amount":0.5,"output":1})"), "]"},
        {"a long LFO chain", R"("lfo":[{"chain":[)", repeat("3"), "]}]"},
        {"long LFO patterns", R"("lfo":[{"slots":[{"points":[)", repeat("[0.5,0.5,0]"), "]}]}]"},
        {"wide objects", R"("ui":{"wide":{)", [](size_t i) { return "\"k" + std::to_string(i) + "\":0"; }, "}}"},
        {"short strings", R"("ui":{"names":[)", repeat("\"a\""), "]}"},
    };
}

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A saved state block whose "Patch" holds the text.
std::string stateBlock(const std::string& patch)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><VantileState version="1" fx="0"><Patch>)"
        + xmlEscaped(patch) + "</Patch></VantileState>";
    std::string block = "VC2!" + std::string(4, '\0') + xml + std::string(1, '\0');
    const uint32_t n = uint32_t(xml.size());
    for (int b = 0; b < 4; ++b)
        block[size_t(4 + b)] = char((n >> (8 * b)) & 0xFF);
    return block;
}

size_t peakOf(const std::function<void()>& load)
{
    test::PeakScope scope;
    load();
    return scope.peakBytes();
}

class LoadMemoryTest : public test::ProcessorFixture {};

TEST_F(LoadMemoryTest, LargeAndDeepInputsStayWithinThirtyBytesPerInputByte)
{
    const juce::File dir = home_.root().getChildFile("big");
    ASSERT_TRUE(dir.createDirectory().wasOk());
    plugin::VantileProcessor& processor = make(false);

    std::vector<std::pair<std::string, std::string>> cases;
    for (const Shape& s : shapes())
        cases.emplace_back(s.name, patchText(s, kTarget));
    cases.emplace_back("nested objects", nestedObjects(kTarget));

    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const double size = double(text.size());

        // A preset file, read from disk into a patch.
        const juce::File file = dir.getChildFile("big.vantile");
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        PatchFile patch;
        bool read = false;
        const size_t filePeak = peakOf([&] { read = plugin::PresetLibrary::readFile(file, false, patch); });
        EXPECT_TRUE(read);
        EXPECT_LE(double(filePeak), kBudget * size) << filePeak / size << " bytes per byte";

        // The same patch in a saved state block, read, then restored into a processor.
        const std::string block = stateBlock(text);
        plugin::SavedState state;
        const size_t statePeak = peakOf([&] {
            EXPECT_EQ(plugin::readState(block.data(), int(block.size()), params(), false, state),
                      plugin::StateStatus::Ok);
        });
        EXPECT_TRUE(state.patchRead);
        EXPECT_LE(double(statePeak), kBudget * double(block.size())) << statePeak / double(block.size());
        const size_t restorePeak = peakOf([&] { processor.setStateInformation(block.data(), int(block.size())); });
        EXPECT_LE(double(restorePeak), kBudget * double(block.size())) << restorePeak / double(block.size());
        EXPECT_EQ(processor.model().name(), "big");
    }
}

// Past the size limits nothing is read, and the processor keeps its patch.
TEST_F(LoadMemoryTest, InputsPastTheLimitsAreRefusedAndKeepThePatch)
{
    plugin::VantileProcessor& processor = make(false);
    const std::string preset = patchText(shapes()[0], size_t(plugin::PresetLibrary::kMaxPresetBytes) + 1);
    const juce::File file = home_.root().getChildFile("huge.vantile");
    ASSERT_TRUE(file.replaceWithData(preset.data(), preset.size()));
    PatchFile patch;
    EXPECT_FALSE(plugin::PresetLibrary::readFile(file, false, patch));

    const std::string block = stateBlock(patchText(shapes()[0], size_t(plugin::kMaxStateXmlBytes)));
    plugin::SavedState state;
    EXPECT_EQ(plugin::readState(block.data(), int(block.size()), params(), false, state),
              plugin::StateStatus::TooLarge);
    processor.setStateInformation(block.data(), int(block.size()));
    EXPECT_EQ(processor.model().name(), "Init");
}

} // namespace
} // namespace vtl
