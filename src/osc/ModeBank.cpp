/*
 * Runs a set of decaying resonators, each a two-value state (re, im) that is rotated and shrunk
 * once per sample. After allocate, setMode stores a mode's ratio, decay and gain, update turns
 * them into coefficients for a sample rate and base frequency, and process feeds the inputs in and
 * adds the sum to the output. A changed mode is not heard until update has run again. The state
 * persists between process calls, and flush zeroes what has faded out.
 */
#include "osc/ModeBank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vtl::osc {

namespace {

// Modes run four at a time in one vector register (GCC and Clang vector
// extensions); a scalar operand is broadcast to every lane.
using V4 = float __attribute__((vector_size(16)));
constexpr int kLanes = 4;
constexpr int kChunk = 32; // samples per pass over the groups

} // namespace

void ModeBank::allocate(int n)
{
    capacity = std::max(n, 0);
    const size_t size = size_t(capacity);
    for (std::vector<float>* v : {&ratio, &decay, &gain, &re, &im, &rotCos, &rotSin, &inGainA, &inGainB, &active})
        v->assign(size, 0.0f);
    decayR.assign(size, 0.0);
    // NaN equals nothing, itself included, so these cache keys force the first update to compute
    // each mode that is in range.
    decayOfR.assign(size, std::numeric_limits<float>::quiet_NaN());
    angleCos.assign(size, 0.0);
    angleSin.assign(size, 0.0);
    freqOfAngle.assign(size, std::numeric_limits<double>::quiet_NaN());
    count = 0;
    lastFreq = -1.0f;
    lastDecayScale = -1.0f;
}

void ModeBank::clear()
{
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
}

// Indices outside the capacity are ignored. The count grows to cover i, so setting only mode 5
// gives a count of 6, and unset modes below it have ratio 0, which update silences. The ringing
// state is left alone.
void ModeBank::setMode(int i, float modeRatio, float decaySeconds, float modeGain)
{
    if (i < 0 || i >= capacity)
        return;
    ratio[size_t(i)] = modeRatio;
    decay[size_t(i)] = std::clamp(decaySeconds, 0.002f, 10000.0f);
    gain[size_t(i)] = modeGain;
    count = std::max(count, i + 1);
    // Makes the next update see a changed frequency and recompute.
    lastFreq = -1.0f;
}

bool ModeBank::update(double sampleRate, float baseFreq, bool force)
{
    if (!force && baseFreq == lastFreq && decayScale == lastDecayScale && sampleRate == lastRate)
        return false;
    lastRate = sampleRate;
    lastFreq = baseFreq;
    lastDecayScale = decayScale;
    const double scale = std::max(double(decayScale), 0.0001);
    // Decay factors depend on rate and scale, angles on rate and frequency, so a change of scale
    // alone keeps the costly sines and cosines.
    if (sampleRate != keptRate || scale != keptScale) {
        std::fill(decayOfR.begin(), decayOfR.end(), std::numeric_limits<float>::quiet_NaN());
        if (sampleRate != keptRate)
            std::fill(freqOfAngle.begin(), freqOfAngle.end(), std::numeric_limits<double>::quiet_NaN());
        keptRate = sampleRate;
        keptScale = scale;
    }
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        const double f = double(baseFreq) * double(ratio[m]);
        if (f > 0.0 && f < 0.48 * sampleRate) {
            if (!(decayOfR[m] == decay[m])) {
                const double t = std::min(double(decay[m]) * scale, 10000.0);
                // The state shrinks to a thousandth after t seconds: at 48000 Hz and t = 1 the
                // factor is about 0.999856 per sample.
                decayR[m] = std::exp(-6.907755 / (sampleRate * t));
                decayOfR[m] = decay[m];
                // Longer rings get less input. The first gain suits steady input at the mode's own
                // pitch, whose build-up it limits to 1; the second holds the mean energy level for
                // noise.
                inGainA[m] = float(1.0 - decayR[m]);
                inGainB[m] = float(std::sqrt(std::max(1.0 - decayR[m] * decayR[m], 0.0)));
            }
            if (!(freqOfAngle[m] == f)) {
                const double w = 2.0 * std::numbers::pi * f / sampleRate;
                angleCos[m] = std::cos(w);
                angleSin[m] = std::sin(w);
                freqOfAngle[m] = f;
            }
            const double r = decayR[m];
            active[m] = 1.0f;
            rotCos[m] = float(r * angleCos[m]);
            rotSin[m] = float(r * angleSin[m]);
        } else {
            // Not finite, at or below 0 Hz, or too close to Nyquist: silent.
            active[m] = rotCos[m] = rotSin[m] = inGainA[m] = inGainB[m] = 0.0f;
            decayOfR[m] = std::numeric_limits<float>::quiet_NaN(); // inGainA and inGainB are zero now
            // A mode that later returns to range starts from silence, not from an old ring.
            re[m] = im[m] = 0.0f;
        }
    }
    return true;
}

void ModeBank::process(const float* inA, const float* inB, float* out, int n, const float* inC)
{
    if (n <= 0 || count <= 0)
        return;
    const bool driven = inA != nullptr || inB != nullptr || inC != nullptr;

    // The modes that run: active ones, and while free ringing only those with
    // state. Padded lanes have all coefficients 0 and are never stored.
    int index[64];
    // Takes up to 64 running modes per batch; the inner loop advances first, and each batch covers
    // the whole block.
    for (int first = 0; first < count;) {
        int used = 0;
        for (; first < count && used < 64; ++first) {
            const size_t m = size_t(first);
            if (active[m] != 0.0f && (driven || re[m] != 0.0f || im[m] != 0.0f))
                index[used++] = first;
        }
        for (int k0 = 0; k0 < n; k0 += kChunk) {
            const int len = std::min(kChunk, n - k0);
            V4 acc[kChunk] = {};
            for (int g0 = 0; g0 < used; g0 += kLanes) {
                V4 c = {}, s = {}, a = {}, b = {}, g = {}, x = {}, y = {};
                const int lanes = std::min(kLanes, used - g0);
                for (int l = 0; l < lanes; ++l) {
                    const size_t m = size_t(index[g0 + l]);
                    c[l] = rotCos[m], s[l] = rotSin[m], a[l] = inGainA[m], b[l] = inGainB[m], g[l] = gain[m];
                    x[l] = re[m], y[l] = im[m];
                }
                for (int k = 0; k < len; ++k) {
                    const float xa = inA != nullptr ? inA[k0 + k] : 0.0f;
                    const float xb = inB != nullptr ? inB[k0 + k] : 0.0f;
                    const float xc = inC != nullptr ? inC[k0 + k] : 0.0f;
                    const V4 e = a * xa + b * xb + xc;
                    // Both new values must come from the old x and y. Input enters the real part
                    // while the output reads the imaginary part, so a sample is first heard one
                    // step later.
                    const V4 ni = s * x + c * y;
                    const V4 nr = c * x - s * y + e;
                    x = nr;
                    y = ni;
                    acc[k] += g * ni;
                }
                for (int l = 0; l < lanes; ++l) {
                    const size_t m = size_t(index[g0 + l]);
                    re[m] = x[l], im[m] = y[l];
                }
            }
            if (used > 0)
                for (int k = 0; k < len; ++k)
                    out[k0 + k] += (acc[k][0] + acc[k][1]) + (acc[k][2] + acc[k][3]);
        }
    }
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

// Exact zeros matter because process skips a mode without input only when both state values equal
// 0.
void ModeBank::flush()
{
    for (int i = 0; i < count; ++i) {
        const size_t m = size_t(i);
        if (std::abs(re[m]) + std::abs(im[m]) < 1e-15f)
            re[m] = im[m] = 0.0f;
    }
}

} // namespace vtl::osc
