#include "core/Numeric.h"
#include "flow/ShaperImpl.h"

#include <cmath>
#include <numbers>

// The VERB, DELAY, GRAIN and NOISE lane kernels: sends that add to the bus.
namespace vtl::flow {

namespace {


} // namespace

void laneReverb(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    VerbState& st = m.verb;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const float factor = c.type == 0 ? 0.6f : c.type == 1 ? 0.9f : c.type == 2 ? 1.6f : 1.4f;
    const float scale = std::clamp((k1 + 0.5f) * factor, 0.2f, 2.9f);
    static constexpr float kCombSeconds[4] = {0.037f, 0.043f, 0.053f, 0.061f};
    int32_t delays[4];
    for (int j = 0; j < 4; ++j) {
        const int32_t len = int32_t(m.mem->combs[size_t(j)].data.size());
        delays[j] = std::min(std::max(int32_t(sr * kCombSeconds[j] * scale), 8), len - 1);
    }
    const float feedback = std::clamp(0.55f + 0.42f * k2 + (c.type == 3 ? 0.03f : 0.0f), 0.0f, 0.985f);
    const float damp = onePoleCoef(1500.0f + 12000.0f * k3, sr);
    const float gain = 0.3f + 0.5f * k4 + (c.type == 1 ? 0.1f : 0.0f);
    for (int i = 0; i < c.frames; ++i) {
        float x = c.amount(shape[i]) * (left[i] + right[i]) * 0.5f;
        for (MonoRing& ap : m.mem->allpasses) {
            float& cell = ap.data[size_t(ap.writePos)];
            const float y = cell - gain * x;
            cell = flush(x + gain * y);
            ap.writePos = ap.writePos + 1 >= int32_t(ap.data.size()) ? 0 : ap.writePos + 1;
            x = y;
        }
        float d[4];
        for (int j = 0; j < 4; ++j) {
            const MonoRing& comb = m.mem->combs[size_t(j)];
            const int32_t len = int32_t(comb.data.size());
            int32_t at = comb.writePos - delays[j];
            if (at < 0)
                at += len;
            st.damp[j] += damp * (comb.data[size_t(at)] - st.damp[j]);
            d[j] = st.damp[j];
        }
        const float h = 0.5f * feedback;
        const float in[4] = {x + h * (d[0] + d[1] + d[2] + d[3]), x + h * (d[0] - d[1] + d[2] - d[3]),
                             x + h * (d[0] + d[1] - d[2] - d[3]), x + h * (d[0] - d[1] - d[2] + d[3])};
        for (int j = 0; j < 4; ++j) {
            MonoRing& comb = m.mem->combs[size_t(j)];
            comb.data[size_t(comb.writePos)] = flush(std::clamp(in[j], -8.0f, 8.0f));
            comb.writePos = comb.writePos + 1 >= int32_t(comb.data.size()) ? 0 : comb.writePos + 1;
        }
        left[i] += 0.6f * (d[0] + d[2]);
        right[i] += 0.6f * (d[1] + d[3]);
    }
}

void laneDelay(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    DelayState& st = m.delay;
    StereoRing& ring = m.mem->delayRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    double base = double(sr) * std::pow(100.0, double(k1)) * 10.0 / 1000.0;
    base = base < 16.0 ? 16.0 : std::min(base, double(ring.length - 8));
    const float feedback = 0.9f * k2;
    const float damp = onePoleCoef(c.type == 2 ? 2500.0f : 800.0f + 14000.0f * k3, sr);
    const bool tape = c.type == 1, saturate = c.type == 1 || c.type == 2, diffuse = c.type == 3;
    const double maxDelay = double(ring.length - 4);
    for (int i = 0; i < c.frames; ++i) {
        double delay = base;
        if (tape) {
            st.wow = wrapPhase(st.wow + 0.6 / double(sr));
            delay = base * (1.0 + 0.003 * sinCycles(st.wow));
        }
        // Read before this sample is stored: one sample less behind the
        // newest, so an echo comes exactly the delay later.
        delay = std::clamp(delay - 1.0, 0.0, maxDelay);
        const int32_t newest = ring.newest();
        float yl = onePole(st.damp[0], readCubic(ring.left.data(), ring.length, newest, delay), damp);
        float yr = onePole(st.damp[1], readCubic(ring.right.data(), ring.length, newest, delay), damp);
        if (diffuse) {
            const float al = st.diffuse[0] - 0.6f * yl;
            st.diffuse[0] = flush(yl + 0.6f * al);
            const float ar = st.diffuse[1] + 0.6f * yr;
            st.diffuse[1] = flush(yr - 0.6f * ar);
            yl = al;
            yr = ar;
        } else if (saturate) {
            yl = std::tanh(yl);
            yr = std::tanh(yr);
        }
        const float a = c.amount(shape[i]);
        ring.write(std::clamp(left[i] * a + feedback * (yl + (yr - yl) * k4), -4.0f, 4.0f),
                   std::clamp(right[i] * a + feedback * (yr + (yl - yr) * k4), -4.0f, 4.0f));
        left[i] += yl;
        right[i] += yr;
    }
}

void laneGrain(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    GrainState& st = m.grain;
    StereoRing& ring = m.mem->grainRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const int type = c.type;
    const double pitch = std::exp2((double(k3) - 0.5) * 2.0);
    const float sizeFactor = type == 2 ? 0.4f : type == 3 ? 2.0f : 1.0f;
    const int32_t length = std::max(int32_t(sr * (0.28f * k1 + 0.02f) * sizeFactor), 1);
    const double density = (55.0 * double(k2) + 5.0) * (type == 2 ? 3.0 : 1.0);
    const double maxRead = std::max(double(ring.length - 8), 1.0);
    for (int i = 0; i < c.frames; ++i) {
        ring.write(left[i], right[i]);
        const float g = c.amount(shape[i]);
        st.spawn += density * double(g) / double(sr);
        if (st.spawn >= 1.0) {
            st.spawn -= 1.0;
            for (Grain& gr : st.grains) {
                if (gr.active)
                    continue;
                gr.active = true;
                gr.age = 0;
                gr.length = length;
                double rate = pitch;
                if (type == 1)
                    rate *= 1.0 + 0.5 * double(st.noise.uniform());
                if (type == 5)
                    rate = -rate;
                else if (type == 6)
                    rate *= 0.5;
                gr.rate = rate;
                const double offset =
                    type == 3 ? 0.1 * double(sr) : double(sr) * (type == 4 ? 1.5 : 0.4) * double(st.noise.uniform());
                gr.delay = std::min(double(length) * std::max(rate, 1.0) + offset, maxRead);
                gr.pan = k4 * (2.0f * st.noise.uniform() - 1.0f);
                break;
            }
        }
        float sumL = 0.0f, sumR = 0.0f;
        const int32_t newest = ring.newest();
        for (Grain& gr : st.grains) {
            if (!gr.active)
                continue;
            const float pos = float(gr.age) / float(gr.length);
            float w = std::sin(kPiF * pos);
            if (type == 7 && pos >= 0.1f)
                w *= 0.3f;
            sumL += w * readCubic(ring.left.data(), ring.length, newest, gr.delay) * std::min(1.0f - gr.pan, 1.0f);
            sumR += w * readCubic(ring.right.data(), ring.length, newest, gr.delay) * std::min(1.0f + gr.pan, 1.0f);
            gr.delay = std::clamp(gr.delay + 1.0 - gr.rate, 1.0, maxRead);
            if (++gr.age >= gr.length)
                gr.active = false;
        }
        left[i] += 0.5f * g * sumL;
        right[i] += 0.5f * g * sumR;
    }
}

void laneNoise(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    NoiseState& st = m.noise;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const int type = std::clamp(c.type, 0, 12);
    enum { White, Pink, Brown, Geiger, Hiss, Hum, Air, Crackle, Vinyl, Dusty, Open, Helium, Wind };
    const float chance = type == Geiger      ? 8e-4f
        : type == Dusty                      ? 1.2e-3f
        : (type == Crackle || type == Vinyl) ? 3e-4f
                                             : 0.0f;
    const float hissHz = type == Hiss ? 4000.0f : type == Air ? 8000.0f : 6000.0f;
    const float hissCoef = onePoleCoef(hissHz, sr);
    const float toneCoef = onePoleCoef(400.0f + 15000.0f * k1, sr);
    const double scanStep = (2.0 * double(k3) + 0.1) / double(sr), humStep = 50.0 / double(sr);
    for (int i = 0; i < c.frames; ++i) {
        const float w0 = 2.0f * st.noise.uniform() - 1.0f;
        if (chance > 0.0f && st.noise.uniform() < chance)
            st.impulse = 2.0f * st.noise.uniform() - 1.0f;
        const float white[2] = {2.0f * st.noise.uniform() - 1.0f, 2.0f * st.noise.uniform() - 1.0f};
        const float impulse = st.impulse;
        st.impulse *= 0.6f;
        st.scan = wrapPhase(st.scan + scanStep);
        st.hum = wrapPhase(st.hum + humStep);
        const float b = float(kTwoPiD * st.scan);
        const float hp = float(kTwoPiD * st.hum);
        const float gate = c.amount(shape[i]) * 0.25f * std::clamp(30.0f * m.fastBuf[size_t(i)], 0.0f, 1.0f);
        float* out[2] = {left, right};
        for (int ch = 0; ch < 2; ++ch) {
            const float x = w0 + (white[ch] - w0) * k2;
            float* p = st.pink[ch];
            p[0] = 0.99886f * p[0] + 0.0555179f * x;
            p[1] = 0.99332f * p[1] + 0.0750759f * x;
            p[2] = 0.969f * p[2] + 0.153852f * x;
            p[3] = 0.8665f * p[3] + 0.3104856f * x;
            p[4] = 0.55f * p[4] + 0.5329522f * x;
            p[5] = -0.7616f * p[5] - 0.016898f * x;
            const float pink = (p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + 0.5362f * x) * 0.11f;
            p[6] = 0.115926f * x;
            st.brown[ch] = std::clamp(st.brown[ch] + 0.02f * x, -1.0f, 1.0f) * 0.998f;
            const float brown = st.brown[ch];
            float n;
            switch (type) {
            case White: n = x; break;
            case Pink: n = pink; break;
            case Brown: n = 3.0f * brown; break;
            case Geiger: n = 2.0f * impulse; break;
            case Hiss: n = x - onePole(st.hiss[ch], x, hissCoef); break;
            case Hum: n = 0.5f * std::sin(hp) + 0.25f * std::sin(3.0f * hp) + 0.1f * pink; break;
            case Air: n = (x - onePole(st.hiss[ch], x, hissCoef)) * 0.6f; break;
            case Crackle: n = 0.3f * pink + 2.0f * impulse; break;
            case Vinyl: n = 0.5f * brown + 0.15f * pink + 1.5f * impulse; break;
            case Dusty: n = brown + 0.3f * pink + 2.5f * impulse; break;
            case Open: n = (0.6f + 0.4f * std::sin(b)) * pink; break;
            case Helium: n = (x - onePole(st.hiss[ch], x, hissCoef)) * (0.5f + 0.5f * std::sin(3.0f * b)); break;
            default: n = (0.3f + 0.7f * (0.5f + 0.5f * std::sin(b))) * pink; break;
            }
            const float s = 0.5f + 0.5f * std::sin(b + float(ch));
            n *= 1.0f - 0.6f * k3 * s;
            n = toneTilt(n, onePole(st.tone[ch], n, toneCoef), std::clamp(k1 - 0.3f * k3 * (s - 0.5f), 0.0f, 1.0f));
            if (k4 > 0.0f)
                n = std::tanh(n * (1.0f + 5.0f * k4)) / (1.0f + k4);
            out[ch][i] += gate * n;
        }
    }
}

} // namespace vtl::flow
