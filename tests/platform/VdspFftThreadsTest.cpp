/*
 * Packs a fixed real signal into split-complex form and transforms it once alone, then 200 times
 * in each of two threads that share one FFT setup. Each round fills its own buffers and must match
 * the reference exactly.
 */
#include "platform/Vdsp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace vtl::vdsp;

// One setup, several threads at once: every result is bit-identical to the
// single-threaded one.
TEST(VdspFft, ConcurrentTransformsOnOneSetupAreBitIdentical)
{
    constexpr int log2n = 11, n = 1 << log2n;
    FftSetup setup = createFftSetup(log2n);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = float((i * 7919) % 1000) / 500.0f - 1.0f;
    auto pack = [&](std::vector<float>& re, std::vector<float>& im) {
        re.resize(n / 2);
        im.resize(n / 2);
        // Stride 2 counts floats: even samples go to re and odd ones to im, 1024 pairs from 2048
        // samples.
        ctoz(reinterpret_cast<const Complex*>(x.data()), 2, {re.data(), im.data()}, 1, n / 2);
    };
    std::vector<float> refRe, refIm;
    pack(refRe, refIm);
    fftZrip(setup, {refRe.data(), refIm.data()}, log2n, FftDirection::Forward);

    auto work = [&](bool* ok) {
        for (int round = 0; round < 200; ++round) {
            std::vector<float> re, im;
            pack(re, im);
            fftZrip(setup, {re.data(), im.data()}, log2n, FftDirection::Forward);
            if (re != refRe || im != refIm)
                *ok = false;
        }
    };
    // Each thread gets its own flag, read only after its join.
    bool ok1 = true, ok2 = true;
    std::thread t1(work, &ok1), t2(work, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
    destroyFftSetup(setup);
}

} // namespace
