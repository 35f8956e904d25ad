/*
 * Convolves one input with a two-channel impulse response, splitting the response by time so that
 * the current sample already counts. process() runs the first taps as a dot product and feeds two
 * partitioned FFT segments, head and tail, which add finished blocks into accumulator rings read
 * one cell per sample. Two response slots share the input spectra, so a new response can be built
 * beside the playing one and then crossfaded in. schedule() advances that build in small steps,
 * and process() ends the fade and swaps the slots. prepare() must come first, since it sizes all
 * the buffers.
 */
#include "fx/Convolver.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vtl::fx {

namespace {

void zero(std::vector<float>& v) noexcept
{
    std::fill(v.begin(), v.end(), 0.0f);
}

vdsp::SplitComplex split(float* re, float* im, size_t at) noexcept
{
    return {re + at, im + at};
}

} // namespace

Convolver::Segment::~Segment()
{
    vdsp::destroyFftSetup(setup);
}

// Reallocates only when the layout changes; otherwise old response spectra stay in memory, but
// clear() sets the ready counts to 0 so they aren't played. size must be a power of two: for 64
// the transform length is 128 and bits is 7.
void Convolver::Segment::prepare(int size, int count, int firstSample)
{
    offset = firstSample;
    const int bits = std::bit_width(unsigned(2 * size)) - 1;
    if (setup == nullptr || bits != log2n) {
        vdsp::destroyFftSetup(setup);
        setup = vdsp::createFftSetup(bits);
    }
    log2n = bits;
    const auto n = size_t(size);
    const auto m = n * size_t(count);
    if (size != partSize || count != partCount || spectra.data() == nullptr) {
        // Ten spectra of M partitions: the input ring's pair, then the
        // responses'. New pages are zero, so nothing was written.
        if (!spectra.allocate(10 * m))
            count = 0; // no memory: the segment stays silent
        auto spectrum = [&](int k) { return count > 0 ? spectra.data() + size_t(k) * m : nullptr; };
        inRe = spectrum(0);
        inIm = spectrum(1);
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < 2; ++c) {
                irRe[s][c] = spectrum(2 + 4 * s + 2 * c);
                irIm[s][c] = spectrum(3 + 4 * s + 2 * c);
            }
        // The layout may have changed, so the old count must not reach clear(), which multiplies
        // it by the new partSize.
        written = 0;
    }
    partSize = size;
    partCount = count;
    inputBlock.assign(2 * n, 0.0f);
    accRe.assign(n, 0.0f);
    accIm.assign(n, 0.0f);
    outputBlock.assign(2 * n, 0.0f);
    clear();
}

// Wipes just the input partitions that were used, so a long, mostly untouched ring costs little to
// clear.
void Convolver::Segment::clear() noexcept
{
    zero(inputBlock);
    const auto cleared = size_t(written) * size_t(partSize);
    std::fill_n(inRe, cleared, 0.0f);
    std::fill_n(inIm, cleared, 0.0f);
    written = 0;
    fill = 0;
    ringPos.store(0, std::memory_order_release);
    ready[0].store(0, std::memory_order_release);
    ready[1].store(0, std::memory_order_release);
}

// Overlap-save: each transform covers the previous n samples and the n new ones. count is the
// index of sample x and must advance in step with fill, because the output position is derived
// from it.
void Convolver::Segment::push(float x, uint64_t count, std::vector<float> (&out)[2][2], int mask) noexcept
{
    const int n = partSize;
    inputBlock[size_t(n + fill)] = x;
    if (++fill < n)
        return;
    fill = 0;
    if (partCount == 0)
        return;
    const int pos = ringPos.load(std::memory_order_acquire);
    const auto bins = size_t(n);
    const vdsp::SplitComplex in = split(inRe, inIm, size_t(pos) * bins);
    vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(inputBlock.data()), 2, in, 1, n);
    vdsp::fftZrip(setup, in, log2n, vdsp::FftDirection::Forward);

    const vdsp::SplitComplex a = split(accRe.data(), accIm.data(), 0);
    const vdsp::SplitComplex a1 = split(accRe.data(), accIm.data(), 1);
    for (int s = 0; s < 2; ++s) {
        // ready is stored with release after the spectra are written, so the acquire load here
        // sees complete partitions.
        if ((mask & (1 << s)) == 0 || ready[size_t(s)].load(std::memory_order_acquire) <= 0)
            continue;
        for (int c = 0; c < 2; ++c) {
            zero(accRe);
            zero(accIm);
            for (int i = 0; i < ready[size_t(s)].load(std::memory_order_acquire); ++i) {
                // Partition i of the response meets the input block from i blocks ago. With 4
                // partitions, pos 1 and i 3, that is block 2.
                const size_t xAt = size_t((pos - i + partCount) % partCount) * bins;
                const size_t hAt = size_t(i) * bins;
                const vdsp::SplitComplex xs = split(inRe, inIm, xAt + 1);
                const vdsp::SplitComplex hs = split(irRe[s][c], irIm[s][c], hAt + 1);
                vdsp::zvma(xs, 1, hs, 1, a1, 1, a1, 1, n - 1);
                // The packed real FFT keeps DC in the real part and Nyquist in the imaginary part
                // of bin 0. Both are real values, so they are multiplied separately and left out
                // of the complex product above.
                accRe[0] += inRe[xAt] * irRe[s][c][hAt];
                accIm[0] += inIm[xAt] * irIm[s][c][hAt];
            }
            vdsp::fftZrip(setup, a, log2n, vdsp::FftDirection::Inverse);
            vdsp::ztoc(a, 1, reinterpret_cast<vdsp::Complex*>(outputBlock.data()), 2, n);
            std::vector<float>& dst = out[s][c];
            // With n 4, offset 8 and count 7, the block held samples 4 to 7 and its output starts
            // at 12. The offset must be at least n - 1, or output would land in cells already
            // read, and below kAccLength, or it would wrap onto them.
            const uint64_t start = count - uint64_t(n) + 1 + uint64_t(offset);
            // Only the second half is free of circular wrap-around, so the first half is dropped.
            for (int k = 0; k < n; ++k)
                dst[size_t((start + uint64_t(k)) % kAccLength)] += outputBlock[size_t(n + k)];
        }
    }
    written = std::min(written + 1, partCount);
    ringPos.store((pos + 1) % partCount, std::memory_order_release);
    std::copy(inputBlock.begin() + n, inputBlock.end(), inputBlock.begin());
}

void Convolver::prepare(float sampleRate)
{
    sr = sampleRate;
    // Twelve seconds, capped at 524288 samples: 22050 Hz gives 264600, while 48000 Hz would give
    // 576000 and hits the cap.
    maxLen = std::max(std::min(int(12.0f * sampleRate), 524288), 2);
    const int tailParts = std::max(1, int(std::ceil(double(maxLen - kTailOffset) / kTailPart)));
    head.prepare(kHeadPart, kHeadParts, kDirect);
    tail.prepare(kTailPart, tailParts, kTailOffset);
    for (auto& slot : headTaps)
        for (auto& taps : slot)
            taps.assign(kDirect, 0.0f);
    for (auto& slot : acc)
        for (auto& a : slot)
            a.assign(kAccLength, 0.0f);
    scratch.assign(2 * kTailPart, 0.0f);
    clear();
}

void Convolver::clear() noexcept
{
    head.clear();
    tail.clear();
    ring.fill(0.0f);
    ringPos = 0;
    for (auto& slot : acc)
        for (auto& a : slot)
            zero(a);
    for (auto& slot : headTaps)
        for (auto& taps : slot)
            zero(taps);
    sampleCount = 0;
    hasIr = building = false;
    activeSlot = 0;
    fadePos = -1;
    nextPart = -1;
    activeIr = pendingIr = buildIr = IrSource{};
}

// Computes response sample n on demand by linear interpolation, returning 0 outside the response.
// A missing right channel falls back to the left.
float Convolver::value(const IrSource& s, int n, int length, float sampleRate, int channel) noexcept
{
    const float* src = channel == 1 && s.right != nullptr ? s.right : s.left;
    if (src == nullptr || n < 0 || n >= length)
        return 0.0f;
    // Fade and taper below also use e, so a reversed response swells in instead of dying away.
    const int e = s.reverse ? length - 1 - n : n;
    const double step = double(s.sampleRate) / sampleRate / std::max(double(s.stretch), 0.05);
    const double g = step * e;
    // Written negated so that NaN is rejected too, before the cast to int.
    if (!(g < double(s.length) - 1.0))
        return 0.0f;
    const int i = int(g);
    if (i + 1 >= s.length)
        return 0.0f;
    // sqrt(step) keeps the energy about equal when the number of samples changes: a step of 2
    // halves them and scales by 1.41.
    double v = std::sqrt(step) * (src[i] + (double(src[i + 1]) - src[i]) * (g - i));
    if (s.fade != 0.0f)
        v *= std::pow(10.0, -0.05 * s.fade * e / sampleRate);
    // Linear ramp to nearly zero over the last twentieth. For length 1000 the taper is 51 samples,
    // from 51/51 at e 949 to 1/51 at e 999.
    const int taper = std::min(length / 20 + 1, 2048);
    if (length - e <= taper)
        v *= double(length - e) / taper;
    return float(v);
}

int Convolver::effectiveLength(const IrSource& s, float sampleRate, int maxLength) noexcept
{
    const double step = double(s.sampleRate) / sampleRate / std::max(double(s.stretch), 0.05);
    double length = double(s.length) / step;
    // fade is in dB per second, so the response ends once it is 96 dB down: 48 dB/s at 48000 Hz
    // gives 96001 samples.
    if (s.fade > 0.0f)
        length = std::min(length, std::floor(double(sampleRate) * 96.0 / s.fade) + 1.0);
    if (!(length >= 1.0)) // also NaN
        return 1;
    return int(std::min(length, double(maxLength)));
}

void Convolver::buildPart(Segment& seg, int slot, int part, int first) noexcept
{
    if (part >= seg.partCount)
        return;
    const int n = seg.partSize;
    // Each of the two forward transforms doubles the values and the inverse multiplies by 2n, so 2
    // * 2 * 2n = 8n is divided out here in advance.
    const float scale = 1.0f / float(8 * n);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < n; ++v)
            scratch[size_t(v)] = value(buildIr, first + v, effLength, sr, c) * scale;
        std::fill(scratch.begin() + n, scratch.begin() + 2 * n, 0.0f);
        const vdsp::SplitComplex h = split(seg.irRe[slot][c], seg.irIm[slot][c], size_t(part) * size_t(n));
        vdsp::ctoz(reinterpret_cast<const vdsp::Complex*>(scratch.data()), 2, h, 1, n);
        vdsp::fftZrip(seg.setup, h, seg.log2n, vdsp::FftDirection::Forward);
    }
}

// The head (taps and partitions) first, then one tail partition per step.
void Convolver::buildStep(int e) noexcept
{
    if (nextPart < 0) {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < kDirect; ++j)
                headTaps[e][c][size_t(j)] = value(buildIr, j, effLength, sr, c);
        for (int j = 0; j < kHeadParts; ++j)
            buildPart(head, e, j, kDirect + kHeadPart * j);
        head.ready[size_t(e)].store(kHeadParts, std::memory_order_release);
        nextPart = 0;
        return;
    }
    const int s = nextPart;
    const int first = kTailOffset + kTailPart * s;
    // Completion takes a call of its own: three tail partitions need five steps, one for the head,
    // three for the tail and this one.
    if (first >= effLength || s >= tail.partCount) {
        tail.ready[size_t(e)].store(s, std::memory_order_release);
        building = false;
        activeIr = buildIr;
        if (hasIr) {
            // The slot stays inactive until process() finishes the fade and swaps.
            fadePos = 0;
        } else {
            hasIr = true;
            activeSlot = e;
        }
        return;
    }
    buildPart(tail, e, s, first);
    nextPart = s + 1;
    // A first response plays each partition as soon as it exists.
    if (!hasIr)
        tail.ready[size_t(e)].store(nextPart, std::memory_order_release);
}

// Call repeatedly: each call does a bounded share of the build, and a request made during a fade
// is only picked up by a later call. The source samples are read across calls, so they must stay
// valid until the build ends.
void Convolver::schedule(const IrSource& source) noexcept
{
    pendingIr = source;
    if (fadePos >= 0)
        return;
    if (building) {
        // A changed source abandons the build, and the next call starts over. Without a playing
        // response, the tail partitions already heard are silenced first.
        if (!(pendingIr == buildIr)) {
            nextPart = -1;
            buildIr = pendingIr;
            building = false;
            if (!hasIr)
                tail.ready[size_t(activeSlot)].store(0, std::memory_order_release);
            return;
        }
    } else {
        if ((hasIr && pendingIr == activeIr) || pendingIr.left == nullptr || pendingIr.length < 1)
            return;
        building = true;
        nextPart = -1;
        buildIr = pendingIr;
        effLength = effectiveLength(buildIr, sr, maxLen);
        // A replacement goes into the slot that isn't playing, so its half-built state is never
        // heard.
        const int target = hasIr ? 1 - activeSlot : activeSlot;
        tail.ready[size_t(target)].store(0, std::memory_order_release);
    }
    const int e = hasIr ? 1 - activeSlot : activeSlot;
    const int steps = hasIr ? 1 : std::max(firstBuildSteps, 1);
    for (int i = 0; i < steps && building; ++i)
        buildStep(e);
}

void Convolver::process(float x, float& outL, float& outR) noexcept
{
    ringPos = (ringPos + kDirect - 1) % kDirect;
    // Each sample is stored twice, kDirect apart, so the newest kDirect samples always lie
    // contiguous from ringPos, newest first, matching the order of the taps.
    ring[size_t(ringPos)] = ring[size_t(ringPos + kDirect)] = x;
    float direct[2][2] = {};
    const bool fading = fadePos >= 0;
    const int mask = fading ? 3 : 1 << activeSlot;
    for (int s = 0; s < 2; ++s) {
        if ((mask & (1 << s)) == 0)
            continue;
        for (int c = 0; c < 2; ++c)
            vdsp::dotpr(ring.data() + ringPos, 1, headTaps[s][c].data(), 1, &direct[s][c], kDirect);
    }
    head.push(x, sampleCount, acc, mask);
    tail.push(x, sampleCount, acc, mask);
    const auto cell = size_t(sampleCount % kAccLength);
    float y[2][2];
    // Both slots are drained, even the silent one, or what is left after a fade would sound when
    // the ring comes round again.
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 2; ++c) {
            y[s][c] = direct[s][c] + acc[s][c][cell];
            acc[s][c][cell] = 0.0f;
        }
    const int a = activeSlot;
    if (!fading) {
        outL = y[a][0];
        outR = y[a][1];
    } else {
        const float t = float(fadePos) / float(kFadeLength);
        outL = y[a][0] + (y[1 - a][0] - y[a][0]) * t;
        outR = y[a][1] + (y[1 - a][1] - y[a][1]) * t;
        if (++fadePos >= kFadeLength) {
            activeSlot = 1 - a;
            fadePos = -1;
        }
    }
    ++sampleCount;
}

} // namespace vtl::fx
