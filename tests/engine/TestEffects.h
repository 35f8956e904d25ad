#pragma once

#include "core/HostTime.h"
#include "fx/Effect.h"
#include "fx/FxInstanceData.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vtl::test {

// Effects for hosting tests. Each records its calls into fixed arrays (no
// allocation on the audio path).
class TestEffect : public fx::Effect {
public:
    static constexpr int kMaxCalls = 4096;

    explicit TestEffect(fx::Kind k = fx::Kind::Utility) : kind_(k) {}

    fx::Kind kind() const override { return kind_; }
    void prepare(double, int) override {}
    void reset() override { ++resets; }
    void startIntoSound() override { ++startsIntoSound; }
    int latencySamples() const override { return latency; }
    void setInstanceData(const fx::FxInstanceData* d, fx::EffectHost* h) override
    {
        data = d;
        host = h;
        ++instanceCalls;
    }
    void process(const fx::Params& p, float* left, float* right, int count, const HostTime& time) override
    {
        if (calls < kMaxCalls) {
            counts[size_t(calls)] = count;
            positions[size_t(calls)] = time.position;
            knob0[size_t(calls)] = p.knobs != nullptr ? p.knobs[0] : std::numeric_limits<float>::quiet_NaN();
            menu2[size_t(calls)] = p.menu2;
        }
        ++calls;
        last = p;
        run(left, right, count);
    }

    // What the effect does to the audio; nothing by default.
    virtual void run(float*, float*, int) {}

    fx::Kind kind_;
    int latency = 0;
    int resets = 0;
    int startsIntoSound = 0;
    int instanceCalls = 0;
    const fx::FxInstanceData* data = nullptr;
    fx::EffectHost* host = nullptr;
    int calls = 0;
    fx::Params last;
    std::array<int, kMaxCalls> counts{};
    std::array<double, kMaxCalls> positions{};
    std::array<float, kMaxCalls> knob0{};
    std::array<int, kMaxCalls> menu2{};
};

// Delays its input by `latency` samples and reports that latency.
class DelayEffect : public TestEffect {
public:
    explicit DelayEffect(int samples) { latency = samples; }
    void reset() override
    {
        TestEffect::reset();
        line = {};
    }
    void run(float* left, float* right, int count) override
    {
        for (int i = 0; i < count; ++i) {
            line[pos] = {left[i], right[i]};
            const auto& old = line[(pos + kLength - size_t(latency)) % kLength];
            left[i] = old[0];
            right[i] = old[1];
            pos = (pos + 1) % kLength;
        }
    }
    static constexpr size_t kLength = 8192;
    std::array<std::array<float, 2>, kLength> line{};
    size_t pos = 0;
};

// Writes NaN on the left and infinity on the right.
class NanEffect : public TestEffect {
public:
    void run(float* left, float* right, int count) override
    {
        std::fill_n(left, count, std::numeric_limits<float>::quiet_NaN());
        std::fill_n(right, count, std::numeric_limits<float>::infinity());
    }
};

// Multiplies by a fixed gain.
class GainEffect : public TestEffect {
public:
    explicit GainEffect(float g) : gain(g) {}
    void run(float* left, float* right, int count) override
    {
        for (int i = 0; i < count; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    float gain;
};

// Like the band splitter: runs the slots each band lists through its host,
// on a copy of the input per band, and sums the bands. Does not skip itself.
class SplitterEffect : public TestEffect {
public:
    SplitterEffect() : TestEffect(fx::Kind::Splitter) {}
    void run(float* left, float* right, int count) override
    {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        std::array<float, 32> sumL{}, sumR{};
        const int n = std::min(count, 32);
        if (data != nullptr && host != nullptr)
            for (const auto& band : data->bands) {
                std::array<float, 32> bl{}, br{};
                std::copy_n(left, n, bl.begin());
                std::copy_n(right, n, br.begin());
                for (int slot : band)
                    host->processInstance(slot, bl.data(), br.data(), n);
                for (int i = 0; i < n; ++i) {
                    sumL[size_t(i)] += bl[size_t(i)];
                    sumR[size_t(i)] += br[size_t(i)];
                }
            }
        std::copy_n(sumL.begin(), n, left);
        std::copy_n(sumR.begin(), n, right);
        --depth;
    }
    int depth = 0;
    int maxDepth = 0;
};

} // namespace vtl::test
