#include "osc/ModeBank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc {

namespace {

// Modes run in groups of this many lanes, so that the compiler keeps a group's
// recursions side by side in vector registers.
constexpr int kLanes = 8;

} // namespace

void ModeBank::allocate(int n)
{
    capacity = std::max(n, 0);
    const size_t size = size_t(capacity);
    for (std::vector<float>* v : {&ratio, &decay, &gain, &re, &im, &rotCos, &rotSin, &inGainA, &inGainB, &active})
        v->assign(size, 0.0f);
    count = 0;
    lastFreq = -1.0f;
    lastDecayScale = -1.0f;
}

void ModeBank::clear()
{
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
}

void ModeBank::setMode(int i, float modeRatio, float decaySeconds, float modeGain)
{
    if (i < 0 || i >= capacity)
        return;
    ratio[size_t(i)] = modeRatio;
    decay[size_t(i)] = std::clamp(decaySeconds, 0.002f, 10000.0f);
    gain[size_t(i)] = modeGain;
    count = std::max(count, i + 1);
    lastFreq = -1.0f;
}

void ModeBank::update(double sampleRate, float baseFreq, bool force)
{
    if (!force && baseFreq == lastFreq && decayScale == lastDecayScale && sampleRate == lastRate)
        return;
    lastRate = sampleRate;
    lastFreq = baseFreq;
    lastDecayScale = decayScale;
    const double scale = std::max(double(decayScale), 0.0001);
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        const double f = double(baseFreq) * double(ratio[m]);
        if (f > 0.0 && f < 0.48 * sampleRate) {
            const double t = std::min(double(decay[m]) * scale, 10000.0);
            const double r = std::exp(-6.907755 / (sampleRate * t));
            const double w = 2.0 * std::numbers::pi * f / sampleRate;
            active[m] = 1.0f;
            rotCos[m] = float(r * std::cos(w));
            rotSin[m] = float(r * std::sin(w));
            inGainA[m] = float(1.0 - r);
            inGainB[m] = float(std::sqrt(std::max(1.0 - r * r, 0.0)));
        } else {
            // Not finite, at or below 0 Hz, or too close to Nyquist: silent.
            active[m] = rotCos[m] = rotSin[m] = inGainA[m] = inGainB[m] = 0.0f;
            re[m] = im[m] = 0.0f;
        }
    }
}

void ModeBank::process(const float* inA, const float* inB, float* out, int n, const float* inC)
{
    if (n <= 0 || count <= 0)
        return;
    const bool driven = inA != nullptr || inB != nullptr || inC != nullptr;

    // The modes that run: active ones, and while free ringing only those with state.
    int index[kLanes];
    int lanes = 0;
    auto runGroup = [&] {
        float c[kLanes] = {}, s[kLanes] = {}, a[kLanes] = {}, b[kLanes] = {}, g[kLanes] = {};
        float x[kLanes] = {}, y[kLanes] = {};
        for (int l = 0; l < lanes; ++l) {
            const size_t m = size_t(index[l]);
            c[l] = rotCos[m], s[l] = rotSin[m], a[l] = inGainA[m], b[l] = inGainB[m], g[l] = gain[m];
            x[l] = re[m], y[l] = im[m];
        }
        const float one = inC != nullptr ? 1.0f : 0.0f; // padded lanes have c = s = 0 and stay silent anyway
        for (int k = 0; k < n; ++k) {
            const float xa = inA != nullptr ? inA[k] : 0.0f;
            const float xb = inB != nullptr ? inB[k] : 0.0f;
            const float xc = inC != nullptr ? inC[k] : 0.0f;
            float o[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                const float e = a[l] * xa + b[l] * xb + one * xc;
                const float ni = s[l] * x[l] + c[l] * y[l];
                const float nr = c[l] * x[l] - s[l] * y[l] + e;
                x[l] = nr;
                y[l] = ni;
                o[l] = g[l] * ni;
            }
            out[k] += ((o[0] + o[1]) + (o[2] + o[3])) + ((o[4] + o[5]) + (o[6] + o[7]));
        }
        for (int l = 0; l < lanes; ++l) {
            const size_t m = size_t(index[l]);
            re[m] = x[l], im[m] = y[l];
        }
        lanes = 0;
    };
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        if (active[m] == 0.0f || (!driven && re[m] == 0.0f && im[m] == 0.0f))
            continue;
        index[lanes++] = i;
        if (lanes == kLanes)
            runGroup();
    }
    if (lanes > 0)
        runGroup();
}

float ModeBank::energy() const
{
    float e = 0.0f;
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        e += (re[m] * re[m] + im[m] * im[m]) * gain[m] * gain[m];
    }
    return e;
}

void ModeBank::flush()
{
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        if (std::abs(re[m]) + std::abs(im[m]) < 1e-15f)
            re[m] = im[m] = 0.0f;
    }
}

} // namespace vtl::osc
