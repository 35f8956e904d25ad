/*
 * Synthesises two struck or plucked voices into a buffer's left channel and applies two modulation
 * effects to whole buffers in place. The voices add to what the channel already holds, so they can
 * be layered, and they leave the right channel alone. The effects first make the buffer stereo,
 * which copies left to right if it was mono, so a voice must be added before them to reach both
 * sides.
 */
#include "factory/RecipeBlocks.h"
#include "factory/RecipeColour.h"

#include <algorithm>
#include <cmath>

namespace vtl::content {

void pluck(kit::Buf& buf, Rng& rng, float freq, float bright, float decay)
{
    const double R = buf.rate;
    // Shortens the loop by about the delay of its own low-pass, which grows as bright falls: 440
    // Hz at a rate of 48000 with bright 0.5 gives 109.09 - 0.25 = 108.84 samples.
    const double D = std::max(R / double(freq) - double(0.5f * (1.0f - bright)), 2.0);
    std::vector<float> line(static_cast<size_t>(int(D) + 4));
    // Gain for one trip round the loop, so that after freq * decay trips, which take decay
    // seconds, the level is down to 0.001.
    const float g = std::pow(0.001f, 1.0f / std::max(freq * decay, 1.0f));
    const float d = 0.5f * (1.0f - bright);
    const float e = 0.4f + 0.5f * bright;
    float v = 0.0f;
    for (float& s : line) {
        v += e * (rng.bipolar() - v);
        s = v;
    }
    Resonator a = Resonator::make(95.0f + 25.0f * rng.uniform(), 0.05 * R, 0.5f, R);
    Resonator b = Resonator::make(190.0f + 50.0f * rng.uniform(), 0.04 * R, 0.4f, R);
    const int N = int(line.size());
    float m = 0.0f;
    int w = 0;
    for (int n = 0; n < buf.length; ++n) {
        const float x = readDelay(line, w, D);
        m = (1.0f - d) * x + d * m;
        line[size_t(w)] = m * g;
        if (++w == N)
            w = 0;
        const float ya = a.tick(x);
        const float yb = b.tick(x);
        buf.left[size_t(n)] += x + ya + yb;
    }
}

void tineKeys(kit::Buf& buf, Rng& rng, float freq)
{
    const double R = buf.rate;
    float I = 1.2f + 0.79999995f * rng.uniform();
    const float kI = float(std::exp(-1.0 / (0.4 * R)));
    const float ka = float(std::exp(-1.0 / (1.6 * R)));
    const double inc = double(freq) / R;
    float a = 0.6f;
    double pm = 0.0, pc = 0.0;
    for (int n = 0; n < buf.length; ++n) {
        const float mod = tableSin(pm);
        buf.left[size_t(n)] += a * tableSin(pc + double((I + 0.15f) * mod * 0.159f));
        I *= kI;
        a *= ka;
        pm += inc;
        pc += inc;
    }
}

namespace kit {

void flanger(Buf& buf, float rate, float depth, float feedback)
{
    makeStereo(buf);
    const double R = buf.rate;
    const int N = int(0.015 * R) + 4;
    const double sweep = double(depth) * 0.001;
    const double inc = double(rate) / R;
    std::vector<float> line(static_cast<size_t>(N));
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<float>& x = ch == 0 ? buf.left : buf.right;
        std::fill(line.begin(), line.end(), 0.0f);
        int w = 0;
        double q = ch == 0 ? 0.0 : 0.3;
        for (int n = 0; n < buf.length; ++n) {
            // depth is in milliseconds: 2 at a rate of 48000 sweeps from 24 to 120 samples. The
            // line holds 15 ms plus 4 samples, which bounds the usable depth.
            const double t = R * (sweep * (0.5 + 0.5 * double(tableSin(q))) + 0.0005);
            const float y = readDelay(line, w, t);
            const float in = x[size_t(n)];
            line[size_t(w)] = in + feedback * y;
            x[size_t(n)] = (in + y) * 0.6f;
            if (++w == N)
                w = 0;
            q += inc;
        }
    }
}

void tremolo(Buf& buf, float rate, float depth, bool pan)
{
    makeStereo(buf);
    const double inc = double(rate) / buf.rate;
    double q = 0.0;
    for (int n = 0; n < buf.length; ++n) {
        const float m = tableSin(q);
        buf.left[size_t(n)] *= 1.0f - depth * (0.5f + 0.5f * m);
        // With pan set the two gains move in opposite directions and sum to 2 - depth.
        buf.right[size_t(n)] *= 1.0f - depth * (pan ? 0.5f - 0.5f * m : 0.5f + 0.5f * m);
        q += inc;
    }
}

} // namespace kit

} // namespace vtl::content
