#pragma once

#include "mod/FilterDsp.h"


// Delay lines carved from a slot's delay pools, and the small one-pole and
// all-pass sections the comb, phase and reverb families share.
namespace vtl::filter {

struct Slot;

void noteDelayOverrun();

// A circular line inside a channel's delay pool. Reading d back gives the
// sample written d writes ago (1 is the most recent).
struct Delay {
    float* buf;
    int size;
    int pos; // next write index

    void write(float v)
    {
        buf[pos] = v;
        if (++pos == size)
            pos = 0;
    }

    // d limited to 1..size, an outside value counted as an overrun.
    float read(int d) const
    {
        if (d < 1 || d > size) {
            noteDelayOverrun();
            d = d < 1 ? 1 : size;
        }
        const int i = pos - d;
        return buf[i < 0 ? i + size : i];
    }

    // Linear interpolation d back, d limited to 1..size - 1.
    float readLin(float d) const
    {
        const float hi = float(size - 1);
        if (!(d >= 1.0f && d <= hi)) {
            noteDelayOverrun();
            d = d >= 1.0f ? hi : 1.0f;
        }
        const int b = int(d);
        int i = pos - b;
        if (i < 0)
            i += size;
        const float x0 = buf[i];
        const float x1 = buf[i == 0 ? size - 1 : i - 1];
        return x0 + (d - float(b)) * (x1 - x0);
    }
};

// Takes the next min(wanted, remaining) samples (at least 4) of channel c's
// pool, zero-filled; a short carve counts an overrun. With fewer than 4
// samples left the line takes the pool's last 4, shared with the line
// before it, so it never reaches past the pool.
Delay carveLine(Slot& slot, int c, int wanted);

// Trapezoidal one-pole coefficient t / (1 + t) for a corner hz.
inline float onePoleCoef(double hz, double rate)
{
    const double t = prewarpTan(hz, rate);
    return float(t / (1.0 + t));
}

// Trapezoidal one-pole low pass; the high pass is x - lp.
struct OnePole {
    float c;
    float s;

    float lp(float x)
    {
        const float v = c * (x - s);
        const float y = s + v;
        s = flushTiny(y + v);
        return y;
    }
};

// First-order all-pass y = a (x - y1) + x1.
struct Allpass1 {
    float a;
    float x1, y1;

    float tick(float x)
    {
        const float y = a * (x - y1) + x1;
        x1 = x;
        y1 = flushTiny(y);
        return y;
    }
};

// Soft knee: x up to +-3, then 3 + tanh above, so the result stays within +-4.
inline float softKnee(float x)
{
    if (x > 3.0f)
        return 3.0f + tanhApprox(x - 3.0f);
    if (x < -3.0f)
        return -3.0f - tanhApprox(-3.0f - x);
    return x;
}

} // namespace vtl::filter
