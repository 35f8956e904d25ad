#pragma once

#include "content/WtTable.h"

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace vtl::osc::test {

// One 2048-sample cycle of sum_k amp(k) sin(2 pi k i / 2048 + phase(k)) for
// harmonics 1..top, summed in double.
template <class Amp>
std::vector<float> additiveFrame(int top, Amp amp, double phase = 0.0)
{
    std::vector<float> frame(2048);
    for (int i = 0; i < 2048; ++i) {
        double s = 0.0;
        for (int k = 1; k <= top; ++k)
            s += amp(k) * std::sin(2.0 * std::numbers::pi * k * i / 2048.0 + phase * k);
        frame[size_t(i)] = float(s);
    }
    return frame;
}

// An ideal saw (all 1023 harmonics at 1/k), scaled to peak about 0.5.
inline std::vector<float> sawFrame()
{
    return additiveFrame(1023, [](int k) { return 0.3 / k; });
}

// A table of the given frames, laid end to end, unnormalised.
inline std::shared_ptr<WavetableData> tableOf(const std::vector<std::vector<float>>& frames)
{
    std::vector<float> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return wt::buildTable("test", "test", all.data(), int(frames.size()), false);
}

// Complex DFT value of x at bin k (direct sum), x of any length.
inline std::complex<double> dftBin(const float* x, int n, double k)
{
    std::complex<double> s = 0.0;
    for (int i = 0; i < n; ++i)
        s += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    return s;
}

// `count` frames of 2048 samples of a signal that changes from frame to frame.
inline std::vector<float> movingFrames(int count)
{
    std::vector<float> x(size_t(count) * 2048);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(0.003 * double(i)) + 0.3 * std::sin(0.11 * double(i) * (1.0 + double(i / 2048))));
    return x;
}

} // namespace vtl::osc::test
