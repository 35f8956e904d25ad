/*
 * Finds hits and tempo in a sample by way of one onset function, which has a value per 256 frames.
 * Peaks of that function, refined to exact frames on the mono mix, become slice starts in
 * detectTransients(); estimateBpm() uses the same peaks only to check that there is enough rhythm,
 * then searches the function's autocorrelation for a beat. Grid slicing needs no audio, just the
 * length. Nothing is kept between calls.
 */
#include "sampler/ChopAnalysis.h"

#include "content/SampleData.h"
#include "core/Numeric.h"
#include "sampler/ChopOnsets.h"

#include <algorithm>
#include <cmath>

namespace vtl::chop {

using namespace onsets;

namespace {

// Has to equal the hop in ChopOnsets.cpp, because onset index q is turned into frame q * 256 here
// and autocorrelation lags into seconds.
constexpr int kAnalysisHop = 256;
constexpr int kMaxGridSlices = 64;

struct Onset {
    int32_t position;
    float strength; // normalised onset-function value, 0..1
};

// RMS over h frames either side of each frame from lo to hi (inclusive),
// into env[0..hi - lo], from a running sum of squares in double precision.
void rmsEnvelope(const std::vector<float>& mono, long long h, long long lo, long long hi, std::vector<float>& env)
{
    const long long n = (long long)mono.size();
    env.resize(size_t(hi - lo + 1));
    double sum = 0.0;
    long long from = std::max(lo - h, 0LL), to = from;
    for (long long j = lo; j <= hi; ++j) {
        const long long newFrom = std::max(j - h, 0LL), newTo = std::min(j + h + 1, n);
        // Frames enter before others leave, so the window [from, to) never turns inside out and
        // each frame is added and subtracted at most once.
        for (; to < newTo; ++to)
            sum += double(mono[size_t(to)]) * double(mono[size_t(to)]);
        for (; from < newFrom; ++from)
            sum -= double(mono[size_t(from)]) * double(mono[size_t(from)]);
        // Rounding can leave the running sum slightly below 0, which sqrt would turn into NaN.
        // Dividing by the frames really in the window keeps the level right where the sample's
        // ends cut it short.
        env[size_t(j - lo)] = float(std::sqrt(std::max(sum, 0.0) / double(std::max(to - from, 1LL))));
    }
}

// Where the RMS envelope around frame c has risen a quarter of the way from
// the quiet point before the hit to its peak. env is scratch.
int32_t refinePosition(const std::vector<float>& mono, long long h, long long c, std::vector<float>& env)
{
    const long long n = (long long)mono.size();
    const long long lo = std::max(c - 512, 0LL), hi = std::min(c + 512, n - 1);
    if (hi <= lo)
        return int32_t(std::min(c, n - 1));
    rmsEnvelope(mono, h, lo, hi, env);
    const long long last = hi - lo;
    long long top = 0;
    for (long long k = 1; k <= last; ++k)
        if (env[size_t(k)] > env[size_t(top)])
            top = k;
    long long bottom = 0;
    // Ties move on to the later frame, so the rise is measured from the last quiet point before
    // the peak. An envelope of 0.1, 0.1, 0.15, 0.3, 0.5 has its bottom at index 1 and a level of
    // 0.2, which gives index 3.
    for (long long k = 1; k <= top; ++k)
        if (env[size_t(k)] <= env[size_t(bottom)])
            bottom = k;
    const float level = env[size_t(bottom)] + 0.25f * (env[size_t(top)] - env[size_t(bottom)]);
    long long p = bottom;
    while (p < top && env[size_t(p)] < level)
        ++p;
    return int32_t(lo + p);
}

// Peaks of the normalised onset function o that stand above their local
// median, at least the minimum gap apart (a stronger one replaces a close one).
std::vector<Onset> pickOnsets(const std::vector<float>& mono, std::vector<float> o, double rate, float sensitivity)
{
    std::vector<Onset> found;
    float top = 0.0f;
    for (float v : o)
        top = std::max(top, v);
    // Silence has no onsets, and the division below needs a top above 0. The function is passed by
    // value, so estimateBpm() still has its own copy unscaled afterwards.
    if (top <= 1e-9f)
        return found;
    for (float& v : o)
        v /= top;

    const float s = clampSafe(sensitivity, 0.0f, 1.0f);
    const long long h = envelopeLength(rate) / 2;
    std::vector<float> env;
    env.reserve(1025);
    const long long count = (long long)o.size();
    if (count < 3)
        return found;
    const float offset = thresholdOffset(s);
    const long long gap = minimumGap(rate, s);

    std::vector<float> scratch;
    scratch.reserve(17);
    for (long long q = 1; q <= count - 2; ++q) {
        bool peak = true;
        // Strictly above the earlier neighbours but only level with the later ones: of two equal
        // values side by side, the first counts as the peak and the second does not.
        for (long long j = std::max(q - 3, 0LL); j <= std::min(q + 3, count - 1) && peak; ++j)
            peak = j < q ? o[size_t(q)] > o[size_t(j)] : o[size_t(q)] >= o[size_t(j)];
        if (!peak)
            continue;

        scratch.assign(o.begin() + std::max(q - 8, 0LL), o.begin() + std::min(q + 8, count - 1) + 1);
        // The upper median when the count is even: at q = 1 the window has up to 10 values and the
        // sixth smallest is taken.
        const auto mid = scratch.begin() + std::ptrdiff_t(scratch.size() / 2);
        std::nth_element(scratch.begin(), mid, scratch.end());
        if (!(o[size_t(q)] >= *mid + offset))
            continue;

        const int32_t p = refinePosition(mono, h, q * kAnalysisHop, env);
        // The gap is measured between refined positions, not onset indices. Refining can move a
        // hit by up to 512 frames either way, so a hit may even land before the last one kept;
        // that counts as too close as well.
        if (found.empty() || (long long)p - found.back().position >= gap)
            found.push_back({p, o[size_t(q)]});
        else if (o[size_t(q)] > found.back().strength)
            found.back() = {p, o[size_t(q)]};
    }
    return found;
}

std::vector<Onset> findOnsets(const SampleData& sample, float sensitivity)
{
    if (sample.numFrames < kAnalysisHop || sample.left.empty())
        return {};
    const std::vector<float> mono = monoMix(sample);
    return pickOnsets(mono, onsetFunction(mono), analysisRate(sample), sensitivity);
}

// Normalised autocorrelation read between lags, 0 outside 0..maxLag.
float lagValue(const std::vector<float>& r, int maxLag, double y)
{
    const double i = std::trunc(y);
    // The value after i is read too, so a lag of exactly maxLag already gives 0. A lag of 10.25
    // reads three quarters of r[10] and one quarter of r[11].
    if (!(i >= 0.0) || i + 1.0 > double(maxLag))
        return 0.0f;
    const double f = y - i;
    return float(double(r[size_t(i)]) * (1.0 - f) + double(r[size_t(i) + 1]) * f);
}

} // namespace

std::vector<int> detectTransients(const SampleData& sample, int maxSlices, float sensitivity)
{
    std::vector<int> starts{0};
    if (sample.numFrames < 1)
        return starts;
    const double rate = analysisRate(sample);
    const int guard = startGuard(rate);
    std::vector<Onset> kept;
    for (const Onset& o : findOnsets(sample, sensitivity))
        if (o.position > guard && o.position < sample.numFrames)
            kept.push_back(o);

    const size_t n = size_t(std::max(maxSlices, 1));
    // The start at 0 uses up one slice, so only n - 1 hits fit. With maxSlices 4 and six hits, the
    // three strongest stay; equal strengths favour the earlier hit. The second sort brings back
    // time order.
    if (kept.size() >= n) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Onset& a, const Onset& b) { return a.strength > b.strength; });
        kept.resize(n - 1);
        std::sort(kept.begin(), kept.end(), [](const Onset& a, const Onset& b) { return a.position < b.position; });
    }
    for (const Onset& o : kept)
        starts.push_back(o.position);
    return starts;
}

std::vector<int> gridSlices(const SampleData& sample, int count)
{
    const int n = std::clamp(count, 1, kMaxGridSlices);
    // A negative length counts as 0, so that every start lies at or after 0.
    const long long frames = std::max(sample.numFrames, 0);
    std::vector<int> starts;
    // Multiplying before dividing spreads the remainder: 10 frames in 4 slices start at 0, 2, 5
    // and 7. With fewer frames than slices some starts repeat, which slicesFromStarts() merges.
    for (int i = 0; i < n; ++i)
        starts.push_back(int(i * frames / n));
    return starts;
}

float estimateBpm(const SampleData& sample)
{
    const double rate = analysisRate(sample);
    if (sample.numFrames < (long long)std::trunc(0.5 * rate) || sample.numFrames < kAnalysisHop || sample.left.empty())
        return 0.0f;

    const std::vector<float> mono = monoMix(sample);
    std::vector<float> o = onsetFunction(mono);
    const double guard = std::trunc(0.02 * rate);
    int hits = 0;
    for (const Onset& on : pickOnsets(mono, o, rate, 0.5f))
        hits += on.position > guard ? 1 : 0;
    if (hits < 3)
        return 0.0f;

    const int count = int(o.size());
    double mean = 0.0;
    for (float v : o)
        mean += double(v);
    // Without the mean removed, its constant part would correlate at every lag and hide the beat.
    mean /= double(std::max(count, 1));
    for (float& v : o)
        v = float(double(v) - mean);

    const int maxLag = maximumLag(rate, count);
    if (maxLag < 0)
        return 0.0f;
    std::vector<float> r(size_t(maxLag) + 1);
    for (int l = 0; l <= maxLag; ++l) {
        double sum = 0.0;
        for (int k = 0; k < count - l; ++k)
            sum += double(o[size_t(k)]) * double(o[size_t(k + l)]);
        // Longer lags have fewer pairs; the average keeps them comparable with short ones.
        r[size_t(l)] = float(sum / double(count - l));
    }
    if (!(r[0] > 1e-12f))
        return 0.0f;
    const float zero = r[0];
    for (float& v : r)
        v /= zero;

    const double hop = double(kAnalysisHop) / rate;
    // Rates a tempo by the correlation one beat apart, plus half of that at two beats and a
    // quarter at half a beat. At 48 kHz, 120 BPM reads lags 93.75, 187.5 and 46.875. Slow tempos,
    // below about 80 BPM, have their two-beat lag past maxLag and get nothing for it.
    const auto score = [&](double bpm) {
        const double x = (60.0 / bpm) / hop;
        return lagValue(r, maxLag, x) + 0.5f * lagValue(r, maxLag, 2.0 * x) + 0.25f * lagValue(r, maxLag, x / 2.0);
    };

    double best = 0.0;
    float bestScore = -1.0f;
    // Covers 70 to 179.75 BPM in quarter steps; on a tie the slower tempo stays.
    for (int i = 0; i < 440; ++i) {
        const double bpm = 70.0 + 0.25 * i;
        const float sc = score(bpm);
        if (sc > bestScore) {
            bestScore = sc;
            best = bpm;
        }
    }
    if (bestScore < 0.15f)
        return 0.0f;

    const double seconds = double(sample.numFrames) / rate;
    double beat = 0.0;
    float beatScore = -1.0f;
    // Assumes the sample is a loop of a whole number of beats. For 2 seconds, 3 beats give 90 BPM
    // and 4 give 120, while 2 beats (60) and 6 beats (180) fall outside the range.
    for (int beats : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64}) {
        const double t = beats * 60.0 / seconds;
        if (t < 70.0 || t >= 180.0)
            continue;
        const float sc = score(t);
        if (sc > beatScore) {
            beatScore = sc;
            beat = t;
        }
    }
    // A loop tempo wins with as little as 60 percent of the best score, since it fits the length
    // exactly: 4 beats in 2.1 seconds give 114.29, which the quarter-step search cannot reach.
    if (beat > 0.0 && beatScore >= 0.6f * bestScore)
        return float(std::round(beat * 100.0) / 100.0);
    return float(best);
}

} // namespace vtl::chop
