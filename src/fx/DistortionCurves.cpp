/*
 * Turns drawn points into a 1,025-entry transfer table and fills the wavetables and harmonic bars
 * that go with it. bakeCurve cleans and sorts the points in a stack array, then lets a Walker
 * evaluate them at rising t; with too few points it copies a prebuilt default curve instead. The
 * default curves and both wavetables are function-local statics, so the first caller pays for the
 * build and later callers only read the finished data.
 */
#include "fx/DistortionCurves.h"

#include "core/DrawnCurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vtl::fx::dist {

namespace {

// Each half is divided by its own end value, so t = 1 gives exactly 1 and, when asymmetric, t = -1
// gives -0.7. The slopes on either side of 0 are about 2.07 and 2.11, so the two halves join
// almost smoothly.
double defaultCurve(double t, bool symmetric)
{
    if (symmetric || t >= 0.0)
        return std::tanh(2.0 * t) / std::tanh(2.0);
    return 0.7 * std::tanh(3.0 * t) / std::tanh(3.0);
}

// The default curves, asymmetric [0] and symmetric [1]: built once, on first
// use (an instance's construction), so that a patch change on the audio
// thread copies them instead of evaluating 1,025 hyperbolic tangents.
const std::array<std::array<float, kCurveSize>, 2>& defaultCurves()
{
    static const auto tables = [] {
        std::array<std::array<float, kCurveSize>, 2> t{};
        for (size_t s = 0; s < t.size(); ++s)
            for (int i = 0; i < kCurveSize; ++i)
                t[s][size_t(i)] = float(defaultCurve(2.0 * i / double(kCurveSize - 1) - 1.0, s == 1));
        return t;
    }();
    return tables;
}

// Walks the curve through the sorted points at rising t: flat beyond the
// ends, each segment bent exponentially by its first point's bend.
class Walker {
public:
    // Keeps the pointer without copying, so the points must outlive the walker. They must be
    // sorted by x and number at least two.
    Walker(const CurvePoint* points, int count) : p(points), n(count) {}

    double at(double t)
    {
        if (t <= p[0].x)
            return p[0].y;
        if (t >= p[n - 1].x)
            return p[n - 1].y;
        // The segment index only moves forward, which is why t must not fall between calls.
        // Stopping at n - 2 keeps p[s + 1] valid. Two points with the same x form a step: the
        // zero-width segment between them is passed as soon as t exceeds that x.
        while (s < n - 2 && t > p[s + 1].x) {
            ++s;
            bendScale = 0.0;
        }
        // The floor on the width keeps the division finite for points that nearly coincide.
        double u = (t - p[s].x) / std::max(double(p[s + 1].x) - double(p[s].x), 1e-6);
        const double bend = p[s].bend;
        // Near zero the bend formula tends to 0 / 0, so such segments stay straight. Otherwise u
        // still runs from 0 to 1 but sags or bulges: halfway along, bend 1 gives about 0.08 and
        // bend -1 about 0.92.
        if (std::abs(bend) >= 1e-4) {
            if (bendScale == 0.0)
                bendScale = 1.0 / (std::exp(5.0 * bend) - 1.0);
            u = (std::exp(5.0 * bend * u) - 1.0) * bendScale;
        }
        return p[s].y + (double(p[s + 1].y) - double(p[s].y)) * u;
    }

private:
    const CurvePoint* p;
    int n;
    int s = 0;
    double bendScale = 0.0; // 1 / (e^(5 bend) - 1) of segment s, 0 until needed
};

// A stock wavetable: odd false gives the formant table, true the odd-harmonic one.
std::vector<float> buildTable(bool odd)
{
    std::vector<float> table(size_t(kTableSize), 0.0f);
    for (int f = 0; f < kFrames; ++f) {
        float* out = table.data() + size_t(f) * size_t(kFrameSize);
        for (int j = 0; j < kFrameSize; ++j) {
            const double phi = 2.0 * std::numbers::pi * double(j) / double(kFrameSize);
            double sum = 0.0;
            if (!odd) {
                // From frame 0 to 15 the harmonics decay more slowly while the bump moves from
                // harmonic 3 to 12. Frame 0 has no bump (amount 0); in the last frame harmonic 12
                // is weighted 3.5 times.
                const double m = double(f) / 15.0;
                const double e = 0.6 + 6.0 * m, c = 3.0 + 9.0 * m, amount = 2.5 * m;
                for (int k = 1; k <= 24; ++k) {
                    const double bump = 1.0 + amount * std::exp(-0.5 * ((k - c) / 1.5) * ((k - c) / 1.5));
                    sum += std::exp((1.0 - k) / e) * bump / k * std::sin(k * phi);
                }
            } else {
                const float b = float(f) / 15.0f;
                const double e = 1.0 + 10.0 * double(b);
                for (int h = 1; h <= 31; h += 2) {
                    const float hb = float(h) * b;
                    // The phase offset grows with both frame and harmonic, changing the wave's
                    // shape without changing the harmonic levels.
                    sum += std::exp(-(h - 1.0) / e) / h * std::sin(h * phi + 0.7 * double(hb));
                }
            }
            out[j] = float(sum);
        }
        float peak = 1e-6f;
        for (int j = 0; j < kFrameSize; ++j)
            peak = std::max(peak, std::abs(out[j]));
        for (int j = 0; j < kFrameSize; ++j)
            out[j] /= peak;
    }
    return table;
}

} // namespace

void bakeCurve(const float* points, int count, bool symmetric, float* out) noexcept
{
    std::array<CurvePoint, kMaxCurvePoints> p;
    int n = 0;
    // A null pointer skips the loop and so ends in the default curve. The limit counts accepted
    // points, so skipped ones use up no slots.
    for (int i = 0; points != nullptr && i < count && n < kMaxCurvePoints; ++i) {
        const float x = points[3 * i], y = points[3 * i + 1], bend = points[3 * i + 2];
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(bend))
            continue;
        const CurvePoint q{std::clamp(x, -1.0f, 1.0f), std::clamp(y, -1.5f, 1.5f), std::clamp(bend, -1.0f, 1.0f)};
        if (symmetric && q.x < 0.0f)
            continue;
        int at = n;
        // The strict comparison keeps points of equal x in their given order, which decides the
        // direction of a step.
        while (at > 0 && p[size_t(at - 1)].x > q.x) {
            p[size_t(at)] = p[size_t(at - 1)];
            --at;
        }
        p[size_t(at)] = q;
        ++n;
    }
    constexpr int kMid = kCurveSize / 2; // t = 0; entry kMid + j and kMid - j sit at t and -t
    if (n < 2) {
        const auto& curve = defaultCurves()[symmetric ? 1 : 0];
        std::copy(curve.begin(), curve.end(), out);
        return;
    }
    Walker walk(p.data(), n);
    // The symmetric walk starts at entry 512, where t = 0; the negative half is then copied from
    // it with the sign flipped.
    for (int i = symmetric ? kMid : 0; i < kCurveSize; ++i)
        out[i] = float(walk.at(2.0 * i / double(kCurveSize - 1) - 1.0));
    if (symmetric)
        for (int j = 1; j <= kMid; ++j)
            out[kMid - j] = -out[kMid + j];
}

const float* stockTable()
{
    static const std::vector<float> table = buildTable(false);
    return table.data();
}

const float* stockTable2()
{
    static const std::vector<float> table = buildTable(true);
    return table.data();
}

void defaultBars(int character, float* a, float* b) noexcept
{
    // The cases below write only some harmonics, so both sets are cleared first.
    std::fill_n(a, kBars, 0.0f);
    std::fill_n(b, kBars, 0.0f);
    a[0] = b[0] = 1.0f;
    // Harmonic h lives at index h - 1.
    auto at = [](float* bars, int h) -> float& { return bars[h - 1]; };
    switch (character) {
    case 0:
        at(a, 2) = 0.5f, at(a, 3) = 0.25f;
        at(b, 2) = 0.2f, at(b, 3) = 0.5f;
        break;
    case 1:
        for (int h = 3; h <= 15; h += 2)
            at(a, h) = 0.6f / float(h);
        at(b, 2) = 0.6f, at(b, 4) = 0.3f;
        break;
    case 2:
    case 3:
        // Character 2 takes the odd harmonics and 3 the even ones. Set b fades more slowly: at
        // harmonic 16, a holds 0.0625 and b 0.125.
        for (int h = character == 2 ? 3 : 2; h <= 16; h += 2) {
            if (h > 15 && character == 2)
                break;
            at(a, h) = 1.0f / float(h);
            at(b, h) = 0.5f / std::sqrt(float(h));
        }
        break;
    case 4:
        for (int h = 2; h <= 16; ++h) {
            at(a, h) = 1.0f / float(h);
            // Set b has the magnitudes of a with the even harmonics negated.
            at(b, h) = (h % 2 == 0 ? -1.0f : 1.0f) / float(h);
        }
        break;
    case 5:
        for (int h = 3; h <= 15; h += 3)
            at(a, h) = 0.8f / std::sqrt(float(h));
        for (int h = 2; h <= 14; h += 3)
            at(b, h) = 0.5f;
        break;
    case 6:
        for (int h = 2; h <= 10; ++h) {
            at(a, h) = 0.7f / float(h);
            at(b, h) = 0.4f;
        }
        break;
    default:
        for (int h = 9; h <= 16; ++h)
            at(a, h) = 0.35f;
        for (int h = 3; h <= 10; ++h)
            at(b, h) = 0.4f;
        break;
    }
}

} // namespace vtl::fx::dist
