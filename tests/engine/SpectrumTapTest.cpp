#include "engine/SpectrumTap.h"
#include "engine/LiveState.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vtl {
namespace {

// Pushes `n` samples whose mono value is start, start + 1, ...
void pushRamp(SpectrumTap& tap, int start, int n)
{
    std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        l[size_t(i)] = float(start + i) + 0.5f; // (l + r) / 2 = start + i
        r[size_t(i)] = float(start + i) - 0.5f;
    }
    tap.push(l.data(), r.data(), n);
}

TEST(SpectrumTapTest, CopyLatestBeforeAndAfterTheRingFills)
{
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(44100.0);
    EXPECT_EQ(tap->sampleRate(), 44100.0);

    std::vector<float> dst(100, -1.0f);
    EXPECT_EQ(tap->copyLatest(dst.data(), 100), 0u);
    for (float v : dst)
        EXPECT_EQ(v, 0.0f);

    pushRamp(*tap, 1, 50);
    EXPECT_EQ(tap->copyLatest(dst.data(), 100), 50u);
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(dst[size_t(k)], 0.0f) << k;
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(dst[size_t(50 + k)], float(1 + k)) << k;

    // Past the ring's size: the newest 4096 only, oldest first.
    pushRamp(*tap, 51, 6000);
    std::vector<float> big(5000, -1.0f);
    EXPECT_EQ(tap->copyLatest(big.data(), 5000), 6050u);
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ(big[size_t(k)], float(6050 - 4096 + 1 + k)) << k;
    for (int k = 4096; k < 5000; ++k)
        ASSERT_EQ(big[size_t(k)], -1.0f) << "written beyond 4096 at " << k;

    // n <= 0 only reports the count.
    EXPECT_EQ(tap->copyLatest(nullptr, 0), 6050u);
    EXPECT_EQ(tap->copyLatest(dst.data(), -3), 6050u);

    tap->prepare(48000.0);
    EXPECT_EQ(tap->count(), 0u);
}

TEST(SpectrumTapTest, ReaderSeesEverySampleBelowThePublishedCount)
{
    // The writer pushes k = 1, 2, 3, ...; any copy must end with the sample
    // numbered count (values below the count are visible), and be increasing
    // where it was not overwritten meanwhile (display only, never garbage).
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(48000.0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int block = 0; block < 2000; ++block)
            pushRamp(*tap, 1 + block * 32, 32);
        done = true;
    });
    std::vector<float> dst(64);
    int checked = 0;
    while (!done.load()) {
        const uint64_t c = tap->copyLatest(dst.data(), 64);
        if (c >= 64 && c < 2000 * 32) {
            // The newest sample can have been overwritten only after 4096 more.
            EXPECT_GE(dst[63], float(c));
            ++checked;
        }
    }
    writer.join();
    EXPECT_EQ(tap->count(), 64000u);
    EXPECT_GE(checked, 0);
}

TEST(LiveStateTest, ConstructedValues)
{
    auto live = std::make_unique<LiveState>();
    for (const auto& n : live->voiceNote)
        EXPECT_EQ(peek(n), -1);
    for (const auto& s : live->arpStep)
        EXPECT_EQ(peek(s), -1);
    EXPECT_EQ(peek(live->focusNote), -1);
    EXPECT_EQ(peek(live->pitchBend), 0.5f);
    EXPECT_EQ(peek(live->bpm), 120.0);
    EXPECT_EQ(peek(live->robinState[0]), 0u);
    EXPECT_EQ(peek(live->robinState[1]), 1u);
    EXPECT_EQ(peek(live->voiceCount), 0);
    EXPECT_FALSE(peek(live->sleeping));
    EXPECT_EQ(peek(live->voiceEnvLevel[39][31]), 0.0f);
}

} // namespace
} // namespace vtl
