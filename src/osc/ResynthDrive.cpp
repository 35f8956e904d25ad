/*
 * Distorts and degrades a stereo block in place: drive on the left channel, then on the right,
 * then crush on both. Each channel has its own filter, DC blocker and delay ring, while the ring's
 * write index and the Moire sweep are shared and must advance once per block, not once per
 * channel. prepare has to come first, since the filter coefficients are zero until then.
 */
#include "osc/ResynthDrive.h"

#include "core/Numeric.h"
#include "osc/SampleTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::osc::rs {

namespace {

constexpr int kRing = 1024;

// sin(2 pi cycles) from the shared table, linear between entries.
float tableSine(const float* table, double cycles)
{
    if (!std::isfinite(cycles))
        return 0.0f;
    // A tiny negative input can round up to a full cycle, giving x = 4096; the clamp below then
    // reads entries 4095 and 4096, so the table needs one entry past the cycle.
    const double x = (cycles - std::floor(cycles)) * 4096.0;
    const int i = std::min(int(x), 4095);
    const float f = float(x - double(i));
    return table[i] + f * (table[i + 1] - table[i]);
}

} // namespace

void DriveCrush::prepare(double sampleRate)
{
    rate_ = sampleRate;
    // One-pole low-pass coefficient for a corner frequency: at 48000 Hz about 0.178 for 1500 Hz
    // and 0.111 for 900 Hz.
    k1500_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * 1500.0 / sampleRate));
    k900_ = float(1.0 - std::exp(-2.0 * std::numbers::pi * 900.0 / sampleRate));
    (void)smp::sampleSineTable();
    clear();
}

void DriveCrush::clear()
{
    lp_[0] = lp_[1] = 0.0f;
    dcOut_[0] = dcOut_[1] = dcIn_[0] = dcIn_[1] = 0.0f;
    moirePhase_ = 0.0;
    noteStart();
}

// The tone filter, DC blocker and Moire sweep run on across notes; clear resets those too.
void DriveCrush::noteStart()
{
    ring_[0].fill(0.0f);
    ring_[1].fill(0.0f);
    write_ = 0;
    // At 1 the first step already crosses the threshold, so the note's first sample is taken
    // instead of the zero in held_.
    holdPhase_ = 1.0;
    held_[0] = held_[1] = 0.0f;
}

void DriveCrush::process(float* left, float* right, int n, float drive, int mode, float crushAmount)
{
    if (n <= 0)
        return;
    mode = std::clamp(mode, 0, kNumModes - 1);
    if (drive > 0.001f) {
        // Both channels read the same stretch of the Moire sweep.
        const int start = write_;
        const double phase = moirePhase_;
        driveChannel(left, n, 0, drive, mode);
        write_ = start;
        moirePhase_ = phase;
        driveChannel(right, n, 1, drive, mode);
    }
    if (crushAmount > 0.001f)
        crush(left, right, n, crushAmount);
}

void DriveCrush::driveChannel(float* x, int n, int ch, float d, int mode)
{
    // At d = 0.5 the gain is 7, the makeup about 0.50 and the mix already 1. Below d = 0.2 the mix
    // fades the effect in, so a small amount does not jump to a fully processed signal.
    const float g = 1.0f + 24.0f * d * d;
    const float makeup = 1.0f / (1.0f + 0.35f * std::log2(g));
    const float mix = std::min(5.0f * d, 1.0f);
    const float* sine = smp::sampleSineTable();
    float lp = lp_[ch], o = dcOut_[ch], prev = dcIn_[ch];
    float* ring = ring_[ch].data();
    // The tap never reaches past the ring, whatever the rate.
    const double reachMax = double(kRing - 2);
    const double extra = ch == 1 ? 0.0007 * rate_ : 0.0;
    for (int i = 0; i < n; ++i) {
        const float in = x[i];
        float y = 0.0f;
        switch (mode) {
        case Saturate: y = std::tanh(g * in); break;
        case Bloom:
            lp += k1500_ * (in - lp);
            y = std::tanh(g * (in + 2.0f * d * (in - lp)));
            break;
        case Glint: {
            const float v = std::tanh(g * in + 0.3f * g * in * in);
            lp += k1500_ * (v - lp);
            y = v + 1.5f * d * (v - lp);
            break;
        }
        case Moire: {
            ring[write_] = in;
            const double sweep = 0.5 + 0.5 * double(tableSine(sine, moirePhase_));
            // At 48000 Hz the left tap sweeps from 19.2 to 144 samples behind the input; the right
            // lies 33.6 further back, which widens the stereo image.
            const double delay = std::min(rate_ * (0.0004 + 0.0026 * sweep) + extra, reachMax);
            double at = double(write_) - delay;
            if (at < 0.0)
                at += kRing;
            const int i0 = int(at);
            const float f = float(at - double(i0));
            const float a = ring[i0 & (kRing - 1)], b = ring[(i0 + 1) & (kRing - 1)];
            const float tap = a + f * (b - a);
            y = std::tanh(0.6f * g * (in + tap));
            write_ = (write_ + 1) & (kRing - 1);
            moirePhase_ += 0.31 / rate_;
            moirePhase_ -= std::floor(moirePhase_);
            break;
        }
        case Foldback: {
            const float t = std::clamp(g * in, -64.0f, 64.0f);
            y = tableSine(sine, double(t) * 0.25); // sin(pi t / 2)
            break;
        }
        default: { // Ember
            lp += k900_ * (in - lp);
            const float ge = g * lp;
            y = std::tanh(ge + 0.25f * ge * ge) + 0.15f * std::tanh(g * (in - lp));
            break;
        }
        }
        const float v = makeup * y;
        // The squared terms in Glint and Ember create an offset, which this high-pass removes from
        // the driven signal before it is mixed with the input.
        o = 0.9995f * o + v - prev;
        prev = v;
        x[i] = in + mix * (o - in);
    }
    lp_[ch] = flushTiny(lp);
    dcOut_[ch] = flushTiny(o);
    dcIn_[ch] = prev;
}

void DriveCrush::crush(float* left, float* right, int n, float c)
{
    // At c = 1 there are 4 steps per unit of level and a new value every 41 samples; at c = 0.5
    // about 362 steps and every 11 samples.
    const float levels = std::exp2(15.0f - 13.0f * c);
    const double step = 1.0 / (1.0 + 40.0 * double(c) * double(c));
    auto quantise = [levels](float v) { return std::round(levels * std::clamp(v, -4.0f, 4.0f)) / levels; };
    for (int i = 0; i < n; ++i) {
        holdPhase_ += step;
        if (holdPhase_ >= 1.0) {
            held_[0] = quantise(left[i]);
            held_[1] = quantise(right[i]);
            // Keeping the fraction holds the average rate when the hold length is not a whole
            // number of samples.
            holdPhase_ -= std::floor(holdPhase_);
        }
        left[i] = held_[0];
        right[i] = held_[1];
    }
}

} // namespace vtl::osc::rs
