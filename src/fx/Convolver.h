#pragma once

#include "platform/Vdsp.h"
#include "platform/ZeroedBlock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vtl::fx {

// A response to convolve with and how to play it.
struct IrSource {
    const float* left = nullptr;
    const float* right = nullptr; // null: left serves both channels
    int length = 0;               // frames
    float sampleRate = 48000.0f;  // of the source
    float stretch = 1.0f;         // playback length factor (0.05 and up)
    float fade = 0.0f;            // extra decay in dB per second; negative lengthens
    bool reverse = false;

    bool operator==(const IrSource&) const = default;
};

// Zero-latency stereo convolution of a mono input with responses of up to
// 12 s: 128 direct taps, then 16 partitions of 128 and up to 255 of 2048
// computed by FFT. Two response slots: a new response is built into the idle
// slot a few partitions per control call, then the output crossfades to it
// over 4096 samples. Audio thread, apart from prepare.
class Convolver {
public:
    static constexpr int kDirect = 128;
    static constexpr int kHeadPart = 128;
    static constexpr int kHeadParts = 16;
    static constexpr int kTailPart = 2048;
    static constexpr int kTailOffset = kDirect + kHeadPart * kHeadParts; // 2176
    static constexpr int kFadeLength = 4096;
    static constexpr int kAccLength = 8192;
    // Build steps per control call while no response is complete: partition
    // i is then ready about 32 i + 64 samples after a clear, long before its
    // first read at 2048 (i + 1) - 1, and a block never pays for more than a
    // few partitions (the bench's worst-block rows measured 1 against 4).
    static constexpr int kFirstBuildSteps = 1;

    // One uniformly partitioned FFT convolution of N-sample partitions.
    struct Segment {
        int partSize = 0;
        int partCount = 0;
        int offset = 0;
        int log2n = 0;
        int fill = 0;
        std::atomic<int> ringPos{0};
        std::array<std::atomic<int>, 2> ready{}; // completed partitions per slot
        int written = 0;                         // input partitions written since the ring was zeroed (up to M)
        std::vector<float> inputBlock;           // 2N
        // M spectra of N bins each, in one block: the input ring's (zero
        // until written) and the responses' [slot][channel] (a partition is
        // built before `ready` lets it be read, so they are never cleared).
        platform::ZeroedBlock spectra;
        float* inRe = nullptr;
        float* inIm = nullptr;
        float* irRe[2][2] = {};
        float* irIm[2][2] = {};
        std::vector<float> accRe, accIm;
        std::vector<float> outputBlock; // 2N
        vdsp::FftSetup setup = nullptr;

        Segment() = default;
        Segment(const Segment&) = delete;
        Segment& operator=(const Segment&) = delete;
        ~Segment();

        // Sizes everything and makes the FFT setup, then clears; the same
        // size again keeps the block and the setup. Message thread.
        void prepare(int size, int count, int firstSample);
        // Zeroes the input partitions written since the last clear.
        void clear() noexcept;
        // Feeds the input sample of `count`; renders the slots in `mask`.
        void push(float x, uint64_t count, std::vector<float> (&acc)[2][2], int mask) noexcept;
    };

    // Message thread: sizes everything for the rate, then clears.
    void prepare(float sampleRate);
    void clear() noexcept;
    // Once per control call: asks for `source` and advances the build.
    void schedule(const IrSource& source) noexcept;
    // One input sample in, one stereo sample out.
    void process(float x, float& outL, float& outR) noexcept;

    int maxLength() const noexcept { return maxLen; }
    int effectiveLength() const noexcept { return effLength; }
    bool hasResponse() const noexcept { return hasIr; }
    bool isBuilding() const noexcept { return building; }
    bool isCrossfading() const noexcept { return fadePos >= 0; }
    int tailPartitions() const noexcept { return tail.partCount; }
    int tailReady(int slot) const noexcept { return tail.ready[size_t(slot & 1)].load(std::memory_order_acquire); }
    int active() const noexcept { return activeSlot; }

    // Build steps per control call before the first response completes.
    // kFirstBuildSteps; a test may compare against other budgets.
    int firstBuildSteps = kFirstBuildSteps;

    // The effective response of `source` at sample n of `length` (the
    // shape the convolver plays, before any partition scaling).
    static float value(const IrSource& source, int n, int length, float sampleRate, int channel) noexcept;
    // The played length of `source` at `sampleRate`, capped at `maxLength`.
    static int effectiveLength(const IrSource& source, float sampleRate, int maxLength) noexcept;

private:
    void buildPart(Segment& seg, int slot, int part, int first) noexcept;
    void buildStep(int slot) noexcept;

    float sr = 48000.0f;
    int maxLen = 1;
    int effLength = 1;
    int nextPart = -1;
    int activeSlot = 0;
    int fadePos = -1;
    bool hasIr = false;
    bool building = false;

    std::array<float, 2 * kDirect> ring{};
    int ringPos = 0;
    std::vector<float> headTaps[2][2]; // [slot][channel], kDirect each

    Segment head, tail;
    std::vector<float> acc[2][2]; // [slot][channel], kAccLength each
    std::vector<float> scratch;   // 2 * kTailPart

    IrSource activeIr, pendingIr, buildIr;
    uint64_t sampleCount = 0;
};

} // namespace vtl::fx
