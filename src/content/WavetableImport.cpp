#include "content/WavetableImport.h"

#include "content/LateFree.h"
#include "core/PeakLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vtl {

namespace {

constexpr int kFrame = WavetableData::kFrameSize;
// Highest rate the period search honours: a crafted header rate must not make
// the search window (and its quadratic cost) unbounded.
constexpr double kMaxRate = 384000.0;

// 4-point Catmull-Rom read of x at position pos; outside samples count as 0.
float cubic(const std::vector<float>& x, double pos)
{
    const double fl = std::floor(pos);
    const int64_t i = int64_t(fl);
    const float t = float(pos - fl);
    const int64_t size = int64_t(x.size());
    auto at = [&](int64_t j) { return j >= 0 && j < size ? x[size_t(j)] : 0.0f; };
    const float y0 = at(i - 1), y1 = at(i), y2 = at(i + 1), y3 = at(i + 2);
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * t + c2) * t + c1) * t + y1;
}

// Vertex offset of the parabola through (-1, a), (0, b), (1, c), limited to +-0.5.
double parabolaOffset(double a, double b, double c)
{
    const double den = a - 2.0 * b + c;
    if (std::fabs(den) <= 1e-12)
        return 0.0;
    return std::clamp((a - c) * 0.5 / den, -0.5, 0.5);
}

// The frame limit: the frames setting rounded to 256, 512, 1024 or 2048 (a tie
// keeps the smaller), over 8.
int frameLimit(int frameSetting)
{
    static constexpr int settings[] = {256, 512, 1024, 2048};
    int best = settings[0];
    for (int s : settings)
        if (std::llabs(int64_t(s) - frameSetting) < std::llabs(int64_t(best) - frameSetting))
            best = s;
    return best / 8;
}

std::shared_ptr<WavetableData> singleFrame(const std::string& name, const std::vector<float>& mono)
{
    // The whole sample squeezed into one cycle.
    std::vector<float> frame(kFrame, 0.0f);
    const double length = double(mono.size());
    for (int n = 0; n < kFrame; ++n)
        frame[size_t(n)] = cubic(mono, length * n / kFrame);
    return WavetableData::fromFrames(name, "User", frame, 1);
}

// YIN-type period search over the loudest 40 ms of the signal; returns 0 when
// there is no pitch, -1 once `stop` stopped it.
double detectPeriod(const std::vector<float>& mono, int win, int minLag, const WorkStop& stop)
{
    const int64_t n = int64_t(mono.size());

    // Loudest region, from every fourth sample.
    const int64_t hop = std::max(1, win / 2);
    const int64_t last = n - hop - 2 * int64_t(win) - 1;
    // Regions between looks at the stop flag: about a piece of samples.
    const int64_t look = std::max<int64_t>(1, int64_t(WorkStop::kPiece) / hop);
    double bestEnergy = -1.0;
    int64_t v = 0;
    for (int64_t s = 0;; s += hop) {
        if ((s / hop) % look == 0 && stop.stopped())
            return -1.0;
        double e = 0.0;
        for (int j = 0; j < win; j += 4) {
            const double x = mono[size_t(s + j)];
            e += x * x;
        }
        if (e > bestEnergy) {
            bestEnergy = e;
            v = s;
        }
        if (s >= last)
            break;
    }

    // Difference function and its cumulative-mean normalisation, lags 1..win + 1.
    std::vector<double> d(size_t(win) + 2, 0.0), dn(size_t(win) + 2, 1.0);
    const float* x = mono.data() + v;
    for (int tau = 1; tau <= win + 1; ++tau) {
        if (tau % 8 == 0 && stop.stopped())
            return -1.0;
        double sum = 0.0;
        for (int j = 0; j < win; ++j) {
            const double diff = double(x[j]) - double(x[j + tau]);
            sum += diff * diff;
        }
        d[size_t(tau)] = sum;
    }
    double running = 0.0;
    for (int tau = 1; tau <= win + 1; ++tau) {
        running += d[size_t(tau)];
        dn[size_t(tau)] = running > 0.0 ? d[size_t(tau)] * tau / running : 1.0;
    }

    if (win < minLag)
        return 0.0;
    int period = 0;
    for (int tau = minLag; tau <= win; ++tau) {
        if (dn[size_t(tau)] < 0.15) {
            while (tau < win && dn[size_t(tau)] > dn[size_t(tau) + 1])
                ++tau;
            period = tau;
            break;
        }
    }
    if (period == 0) {
        double best = 1.0;
        for (int tau = minLag; tau <= win; ++tau)
            if (dn[size_t(tau)] < best) {
                best = dn[size_t(tau)];
                period = tau;
            }
        if (period == 0 || best > 0.35)
            return 0.0;
    }
    const size_t t = size_t(period);
    return period + parabolaOffset(d[t - 1], d[t], d[t + 1]);
}

// Refines the period from the correlation at a lag of many periods.
double refinePeriod(const std::vector<float>& mono, double period)
{
    const int64_t n = int64_t(mono.size());
    const int64_t g = std::min(n / 4, int64_t(2.0 * period) + 8);
    if (g < 8)
        return period;
    const int64_t z = int64_t(double(n - g - 8) / period);
    if (z < 2)
        return period;
    const int64_t l0 = std::llround(period * double(z));

    double corr[7] = {};
    int best = -1;
    for (int k = 0; k < 7; ++k) {
        const int64_t lag = l0 - 3 + k;
        if (lag < 1 || lag + g >= n)
            continue;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int64_t j = 0; j < g; ++j) {
            const double a = mono[size_t(j)];
            const double b = mono[size_t(j + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        corr[k] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (best < 0 || corr[k] > corr[best])
            best = k;
    }
    if (best < 0)
        return period;
    double lag = double(l0 - 3 + best);
    if (best >= 1 && best <= 5)
        lag += parabolaOffset(corr[best - 1], corr[best], corr[best + 1]);
    const double refined = lag / double(z);
    return std::fabs(refined - period) < 0.05 * period ? refined : period;
}

} // namespace

std::shared_ptr<WavetableData> wavetableFromAudio(const std::string& name, const SampleData& sample, int frameSetting,
                                                  const std::atomic<bool>* stopFlag)
{
    const WorkStop stop(WorkStep::Import, stopFlag);
    // Mono mix. A record claiming more frames than its channels hold is cut to
    // what they hold.
    const int channels = sample.numChannels >= 2 ? 2 : 1;
    const std::vector<float>* lists[2] = {&sample.left, &sample.right};
    size_t held = 0;
    for (int c = 0; c < channels; ++c)
        held = std::max(held, lists[c]->size());
    const size_t frames = std::min(size_t(std::max(sample.numFrames, 0)), held);
    // Each channel is weighted before the sum (the same result as halving
    // it), so that two loud channels cannot overflow to infinity. Made a
    // piece at a time (only what is mixed is touched), in a sample that a
    // thread of its own frees when it is large.
    const std::shared_ptr<SampleData> mix = makeLateFreedSample();
    std::vector<float>& mono = mix->left;
    mono.reserve(frames);
    const float weight = channels == 2 ? 0.5f : 1.0f;
    if (!stop.inPieces(frames, [&](size_t from, size_t to) {
            mono.resize(to, 0.0f);
            for (int c = 0; c < channels; ++c) {
                const std::vector<float>& list = *lists[c];
                const size_t count = std::min(to, list.size());
                for (size_t i = from; i < count; ++i)
                    if (std::isfinite(list[i]))
                        mono[i] += weight * list[i];
            }
        }))
        return nullptr;
    // The table is peak-normalised, so the mix may be scaled freely: brought
    // within +-1, absurd values cannot overflow the interpolation or the
    // transforms into non-finite tables.
    if (limitPeak({&mono}, 1.0, stop) < 0.0)
        return nullptr;
    const int64_t n = int64_t(frames);

    const double rate = sample.sampleRate > 0.0 ? std::min(sample.sampleRate, kMaxRate) : 48000.0;
    const int win = int(rate / 25.0);
    const int minLag = std::max(2, int(rate / 2000.0));
    const int maxFrames = frameLimit(frameSetting);

    double period = 2048.0;
    double offset = 0.0;
    bool snap = false;
    if (n < 2 * int64_t(win) + 2) {
        if (n < 2052)
            return singleFrame(name, mono);
    } else {
        const double detected = detectPeriod(mono, win, minLag, stop);
        if (detected < 0.0)
            return nullptr;
        if (detected > 1.0) {
            period = refinePeriod(mono, detected);
            if (period + 4.0 > double(n))
                return singleFrame(name, mono);
            // Start at the first rising zero crossing.
            const int64_t last = std::min(n - 1, int64_t(2.0 * period)) - 2;
            for (int64_t i = 0; i <= last; ++i)
                if (mono[size_t(i)] <= 0.0f && mono[size_t(i) + 1] > 0.0f) {
                    offset = double(i) + double(mono[size_t(i)]) / double(mono[size_t(i)] - mono[size_t(i) + 1]);
                    break;
                }
            snap = true;
        } else if (n < 2052) {
            return singleFrame(name, mono);
        }
    }

    // One period per frame, spread evenly over the whole run of periods.
    const int64_t periods = int64_t(std::floor((double(n) - 4.0 - offset) / period));
    const int count = int(std::min<int64_t>(maxFrames, std::max<int64_t>(1, periods)));
    std::vector<float> out(size_t(count) * kFrame);
    for (int l = 0; l < count; ++l) {
        if (stop.stopped())
            return nullptr;
        double q = 0.0;
        if (count >= 2 && periods >= 2)
            q = std::round(double(periods - 1) * l / double(count - 1));
        double start = offset + period * q;
        if (snap && l > 0) {
            const int64_t reach = std::max<int64_t>(1, int64_t(period / 8.0));
            const double target = start;
            const int64_t base = int64_t(std::floor(target));
            double bestDist = -1.0;
            for (int64_t j = std::max<int64_t>(1, base - reach); j <= std::min(base + reach, n - 1); ++j) {
                const float a = mono[size_t(j - 1)], b = mono[size_t(j)];
                if (!(a <= 0.0f && b > 0.0f))
                    continue;
                const double crossing = double(j - 1) + double(a) / double(a - b);
                const double dist = std::fabs(crossing - target);
                if (bestDist < 0.0 || dist < bestDist) {
                    bestDist = dist;
                    start = crossing;
                }
            }
        }
        float* frame = out.data() + size_t(l) * kFrame;
        for (int k = 0; k < kFrame; ++k)
            frame[k] = cubic(mono, start + period * k / kFrame);
    }
    return WavetableData::fromFrames(name, "User", out, count, &stop);
}

} // namespace vtl
