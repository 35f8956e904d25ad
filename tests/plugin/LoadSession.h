#pragma once

#include "ProcessorFixture.h"

#include "engine/HighPassStep.h"
#include "engine/LiveState.h"
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vtl::test {

// The largest sample-to-sample step of either channel over [from, to).
inline double largestStep(const std::vector<float>& left, const std::vector<float>& right, int from, int to)
{
    double largest = 0.0;
    for (const std::vector<float>* x : {&left, &right})
        for (int i = std::max(from, 1); i < to && i < int(x->size()); ++i)
            largest = std::max(largest, double(std::abs((*x)[size_t(i)] - (*x)[size_t(i - 1)])));
    return largest;
}

// A processor played block by block from its first frame over an input
// (the effect build takes it) with a chord struck on the first frame, its
// output kept, and after each block the sequence of the snapshot whose
// effect graph it played at the block's end.
class LoadSession {
public:
    using Input = std::function<float(int frame, int channel)>;
    static constexpr double kRate = 48000.0;
    static constexpr int kWindow = 480; // 10 ms

    LoadSession(plugin::VantileProcessor& p, int blockFrames, Input input, std::vector<int> chord = {})
        : p_(p), block_(blockFrames), input_(std::move(input)), chord_(std::move(chord))
    {
        p_.setPlayConfigDetails(p_.getTotalNumInputChannels(), 2, kRate, block_);
        p_.setNonRealtime(true);
        p_.prepareToPlay(kRate, block_);
    }
    // The session owns the processor.
    LoadSession(std::unique_ptr<plugin::VantileProcessor> p, int blockFrames, Input input, std::vector<int> chord = {})
        : LoadSession(*p, blockFrames, std::move(input), std::move(chord))
    {
        owned_ = std::move(p);
    }

    plugin::VantileProcessor& processor() { return p_; }

    // `frames` in host blocks (the last one shorter when they do not divide).
    void play(int frames)
    {
        juce::AudioBuffer<float> buffer(2, block_);
        for (int done = 0; done < frames; done += block_) {
            const int n = std::min(block_, frames - done);
            buffer.setSize(2, n, false, false, true);
            juce::MidiBuffer midi;
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, p_.getTotalNumInputChannels() > 0 ? input_(at() + i, ch) : 0.0f);
            if (at() == 0)
                for (const int note : chord_)
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
            p_.processBlock(buffer, midi);
            for (int i = 0; i < n; ++i) {
                left.push_back(buffer.getSample(0, i));
                right.push_back(buffer.getSample(1, i));
            }
            edges.push_back(at());
            played.push_back(p_.engine().graphSequence());
        }
    }
    int at() const { return int(left.size()); }

    // The first frame of the block whose graph took the snapshot of
    // `sequence` or a later one, or -1.
    int adoptedAt(uint64_t sequence) const
    {
        for (size_t b = 0; b < played.size(); ++b)
            if (played[b] >= sequence)
                return b == 0 ? 0 : edges[b - 1];
        return -1;
    }

    // RMS of both channels over [from, to).
    double rms(int from, int to) const
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += double(left[size_t(i)]) * left[size_t(i)] + double(right[size_t(i)]) * right[size_t(i)];
        return std::sqrt(sum / double(2 * std::max(to - from, 1)));
    }
    // The loudest 10 ms RMS of windows starting every 2.5 ms in [from, to).
    double loudestWindow(int from, int to) const
    {
        double loudest = 0.0;
        for (int w = from; w + kWindow <= to && w + kWindow <= at(); w += kWindow / 4)
            loudest = std::max(loudest, rms(w, w + kWindow));
        return loudest;
    }
    // The largest sample-to-sample step of either channel over [from, to).
    double largestStep(int from, int to) const { return vtl::test::largestStep(left, right, from, to); }
    // The 5 kHz high-passed output's peak over [from, to), both channels.
    double highPeak(int from, int to) const
    {
        double peak = 0.0;
        for (const std::vector<float>* x : {&left, &right}) {
            const std::vector<double> y = highPassed(*x, 5000.0, kRate);
            for (int i = std::max(from, 0); i < to && i < int(y.size()); ++i)
                peak = std::max(peak, std::abs(y[size_t(i)]));
        }
        return peak;
    }
    // Exact zeros of both channels over [from, to).
    int zerosIn(int from, int to) const
    {
        int zeros = 0;
        for (int i = from; i < to && i < at(); ++i)
            zeros += int(left[size_t(i)] == 0.0f) + int(right[size_t(i)] == 0.0f);
        return zeros;
    }

    std::vector<float> left, right;
    std::vector<int> edges;       // the frame each block ended at
    std::vector<uint64_t> played; // the snapshot each block played

private:
    std::unique_ptr<plugin::VantileProcessor> owned_;
    plugin::VantileProcessor& p_;
    int block_;
    Input input_;
    std::vector<int> chord_;
};

} // namespace vtl::test
