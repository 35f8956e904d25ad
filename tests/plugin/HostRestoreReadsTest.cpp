// A host thread restores states while the message loop runs and reads the
// state back after each restore: the message thread's poll sees the host
// parameters move while the restore is under way, and what it describes of
// the model (still the earlier patch until it adopts the load) never replaces
// what the restore described.
#include "HostSideFixture.h"

#include "plugin/SavedState.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vtl::test {
namespace {

using plugin::VantileProcessor;

class HostRestoreReadsTest : public ProcessorHostSideTest {};

// "Space Echo" and "Cassette Dream" saved as states, restored in turn 600
// times by a host thread that reads the state back for 60 ms after each: no
// read is mixed (the name of one with the values or patch of the other, or a
// patch of neither). The verdict counts reads; how many a machine makes in
// the time does not decide it.
TEST_F(HostRestoreReadsTest, ReadsAfterHostThreadRestoresAreNeverMixed)
{
    constexpr int kRestores = 600;
    constexpr auto kReading = std::chrono::milliseconds(60);
    struct Side {
        juce::MemoryBlock block;
        std::string name;
        std::vector<float> values;
        std::string patch;
    };
    Side sides[2];
    const char* presets[2] = {"Space Echo", "Cassette Dream"};
    for (int k = 0; k < 2; ++k) {
        VantileProcessor& reference = make(true);
        ASSERT_TRUE(reference.loadPreset(reference.library().indexOf(presets[k])));
        reference.getStateInformation(sides[k].block);
        plugin::SavedState s;
        ASSERT_EQ(plugin::readState(sides[k].block.getData(), int(sides[k].block.getSize()), params(), true, s),
                  plugin::StateStatus::Ok);
        sides[k].name = s.file.name;
        sides[k].values = s.file.values;
        sides[k].patch = s.file.patch.toJson().toString();
    }
    ASSERT_NE(sides[0].values, sides[1].values);
    ASSERT_NE(sides[0].patch, sides[1].patch);

    VantileProcessor& p = prepared(true);
    std::atomic<bool> done{false};
    int reads = 0, exact = 0, mixed = 0;
    std::string firstMixed;
    std::thread host([&] {
        for (int i = 0; i < kRestores; ++i) {
            const Side& given = sides[i % 2];
            p.setStateInformation(given.block.getData(), int(given.block.getSize()));
            const auto start = std::chrono::steady_clock::now();
            do {
                juce::MemoryBlock block;
                p.getStateInformation(block);
                ++reads;
                if (block == sides[0].block || block == sides[1].block) {
                    ++exact;
                    continue;
                }
                plugin::SavedState s;
                const bool read = plugin::readState(block.getData(), int(block.getSize()), params(), true, s)
                    == plugin::StateStatus::Ok;
                auto sideOf = [&](auto field) {
                    for (int k = 0; k < 2; ++k)
                        if (field(sides[k]))
                            return k;
                    return -1;
                };
                const int name = sideOf([&](const Side& side) { return read && s.file.name == side.name; });
                const int values = sideOf([&](const Side& side) { return read && s.file.values == side.values; });
                const std::string patch = s.file.patch.toJson().toString();
                const int patchSide = sideOf([&](const Side& side) { return read && patch == side.patch; });
                if (name < 0 || values != name || patchSide != name) {
                    if (mixed++ == 0)
                        firstMixed = "after restore " + std::to_string(i) + " of \"" + given.name + "\": name \""
                            + s.file.name + "\", values of " + std::to_string(values) + ", patch of "
                            + std::to_string(patchSide);
                }
            } while (std::chrono::steady_clock::now() - start < kReading);
        }
        done = true;
    });
    // The message thread's poll runs between the timer's calls too, so that
    // it meets the restores at many more points than the timer's 30 a second.
    while (!done.load()) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        p.model().poll();
    }
    host.join();
    std::printf("%d reads after %d restores, %d the saved state byte for byte, %d mixed\n", reads, kRestores, exact,
                mixed);
    EXPECT_EQ(mixed, 0) << "first: " << firstMixed;
    ASSERT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting(); }));
    EXPECT_EQ(p.model().name(), juce::String(sides[(kRestores - 1) % 2].name));
}

} // namespace
} // namespace vtl::test
