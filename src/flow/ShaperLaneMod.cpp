#include "core/Numeric.h"
#include "flow/ShaperImpl.h"

#include <cmath>
#include <numbers>

// The CHORUS, WIDTH, FLANGE and SHIFT lane kernels: modulated delays and the
// frequency shifter.
namespace vtl::flow {

namespace {


} // namespace

void laneChorus(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    ChorusState& st = m.chorus;
    StereoRing& ring = m.mem->chorusRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const int type = c.type;
    const int voices = int(3.0f * k4 + 0.5f) + 1 + (type == 3 ? 1 : 0);
    const double rate = std::pow(100.0, double(k1)) * 0.05 * (type == 6 ? 0.3 : type == 2 ? 1.6 : 1.0);
    const double baseMs = type == 5 ? 3.0 : type == 4 ? 12.0 : 8.0;
    const double depthMs = (7.5 * double(k2) + 0.5) / 2.0 * (type == 2 ? 1.5 : 1.0);
    const double offset = type == 1 ? 0.5 : 0.25;
    const double msToSamples = double(sr) / 1000.0;
    const float dark = onePoleCoef(2500.0f, sr);
    const float feedback = 0.7f * k3;
    const float inv = 1.0f / float(voices);
    // Each voice's sine is the LFO's rotated by the voice's phase offset.
    double rotSin[2][5], rotCos[2][5];
    for (int v = 0; v < voices; ++v)
        for (int ch = 0; ch < 2; ++ch) {
            const double q = double(v) / double(voices) + (ch ? offset : 0.0);
            rotSin[ch][v] = sinCycles(q);
            rotCos[ch][v] = sinCycles(q + 0.25);
        }
    for (int i = 0; i < c.frames; ++i) {
        st.phase = wrapPhase(st.phase + rate / double(sr));
        const double sn = sinCycles(st.phase), cs = sinCycles(st.phase + 0.25);
        const int32_t newest = ring.newest();
        float avgL = 0.0f, avgR = 0.0f;
        for (int v = 0; v < voices; ++v) {
            const double dl = (baseMs + depthMs * (sn * rotCos[0][v] + cs * rotSin[0][v] + 1.0)) * msToSamples;
            const double dr = (baseMs + depthMs * (sn * rotCos[1][v] + cs * rotSin[1][v] + 1.0)) * msToSamples;
            avgL += readCubic(ring.left.data(), ring.length, newest, dl);
            avgR += readCubic(ring.right.data(), ring.length, newest, dr);
        }
        avgL *= inv;
        avgR *= inv;
        if (type == 7) {
            avgL = onePole(st.dark[0], avgL, dark);
            avgR = onePole(st.dark[1], avgR, dark);
        }
        ring.write(left[i] + st.prev[0] * feedback, right[i] + st.prev[1] * feedback);
        st.prev[0] = avgL;
        st.prev[1] = avgR;
        const float a = c.amount(shape[i]);
        left[i] += (0.7f * (avgL + left[i]) - left[i]) * a;
        right[i] += (0.7f * (avgR + right[i]) - right[i]) * a;
    }
}

void laneWidth(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    WidthState& st = m.width;
    StereoRing& ring = m.mem->widthRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const int type = c.type;
    const double base = double(sr) * (14.0 * double(k2) + 1.0) / 1000.0 * (type == 3 ? 2.5 : 1.0);
    const double step = (3.0 * double(k3) + 0.05) / double(sr);
    const float band = onePoleCoef(300.0f, sr);
    const float twin = type == 1 ? 0.8f : 0.5f;
    const double maxDelay = double(ring.length - 4);
    for (int i = 0; i < c.frames; ++i) {
        const float mid = (left[i] + right[i]) * 0.5f;
        float side = (left[i] - right[i]) * 0.5f;
        ring.write(mid, mid);
        st.phase = wrapPhase(st.phase + step);
        const double mod = type == 2 ? 1.0 : 1.0 + 0.2 * sinCycles(st.phase);
        float dm = readCubic(ring.left.data(), ring.length, ring.newest(), std::clamp(base * mod, 0.0, maxDelay));
        const float g = c.amount(shape[i]);
        if (type == 5) {
            dm -= onePole(st.band[0], dm, band);
            side -= g * onePole(st.band[1], side, band);
        } else if (type == 4) {
            const float y1 = st.blur[0] - 0.7f * dm;
            st.blur[0] = flush(dm + 0.7f * y1);
            const float y2 = st.blur[1] + 0.5f * y1;
            st.blur[1] = flush(y1 - 0.5f * y2);
            dm = y2;
        }
        const float s2 = side * (1.0f + 2.0f * g * k1) + twin * g * dm * k1;
        const float r = g * (k4 - 0.5f) * 0.5f * kPiF;
        const float cr = std::cos(r), sn = std::sin(r);
        left[i] = (mid + s2) * cr - (mid - s2) * sn;
        right[i] = (mid + s2) * sn + (mid - s2) * cr;
    }
}

void laneFlange(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    FlangeState& st = m.flange;
    StereoRing& ring = m.mem->flangeRing;
    static constexpr float kCentre[8] = {1.0f, 0.6f, 1.6f, 1.3f, 0.8f, 2.0f, 0.4f, 1.0f};
    static constexpr float kFeedback[8] = {1.0f, 0.8f, 1.0f, 0.6f, 1.05f, 0.9f, 0.7f, 0.95f};
    static constexpr float kTone[8] = {1.0f, 0.8f, 0.6f, 0.5f, 1.0f, 0.7f, 1.2f, 0.9f};
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const int type = std::clamp(c.type, 0, 15);
    const int row = type % 8;
    const bool bbd = type >= 8;
    const float feedback = std::clamp((k1 - 0.5f) * 2.0f * 0.95f * kFeedback[row], -0.97f, 0.97f);
    const float tone = onePoleCoef((bbd ? 5000.0f : 16000.0f) * kTone[row], sr);
    const float centre = (4.5f * k2 + 0.5f) * kCentre[row];
    const float spread = 1.0f + 0.5f * k4 + (row == 7 ? 0.5f : 0.0f);
    const float msToSamples = sr / 1000.0f;
    for (int i = 0; i < c.frames; ++i) {
        const float dl = std::clamp(centre * std::exp2((c.centred(shape[i]) - 0.5f) * 4.0f * k3), 0.1f, 25.0f);
        const float dr = std::clamp(dl * spread, 0.1f, 25.0f);
        const int32_t newest = ring.newest();
        float yl =
            onePole(st.tone[0], readCubic(ring.left.data(), ring.length, newest, double(dl * msToSamples)), tone);
        float yr =
            onePole(st.tone[1], readCubic(ring.right.data(), ring.length, newest, double(dr * msToSamples)), tone);
        if (bbd) {
            yl = std::tanh(1.5f * yl) / 1.5f;
            yr = std::tanh(1.5f * yr) / 1.5f;
        }
        ring.write(std::clamp(left[i] + feedback * yl, -4.0f, 4.0f), std::clamp(right[i] + feedback * yr, -4.0f, 4.0f));
        left[i] = 1.3f * (yl + left[i]) * 0.5f;
        right[i] = 1.3f * (yr + right[i]) * 0.5f;
    }
}

void laneShift(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    ShiftState& st = m.shift;
    StereoRing& ring = m.mem->shiftRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    enum { Shift, Barber, Echo, Detune, Ring, Spiral, Choir, Freeze };
    const int type = c.type;
    const float blur = onePoleCoef(18000.0f - 16000.0f * k4, sr);
    const float feedback = type == Freeze ? 0.97f : type == Spiral ? std::max(0.8f * k2, 0.5f) : 0.8f * k2;
    const float echo = 0.3f + 0.6f * k2;
    const double echoDelay = 0.12 * double(sr);
    const double spread = type == Spiral ? -1.0 : 1.0 - 2.0 * double(k3);
    const double range = (type == Detune ? 12.0 : 2000.0) * double(k1);
    for (int i = 0; i < c.frames; ++i) {
        const float g = c.amount(shape[i]);
        double shift = range * double(g);
        if (type == Barber) {
            st.ramp = wrapPhase(st.ramp + 0.25 / double(sr));
            shift *= st.ramp;
        }
        st.phase = wrapPhase(st.phase + shift / double(sr));
        const float wet = std::clamp(8.0f * g, 0.0f, 1.0f);
        const float angle[2] = {float(kTwoPiD * st.phase), float(kTwoPiD * wrapPhase(st.phase * spread))};
        float* io[2] = {left, right};
        const float* mem[2] = {ring.left.data(), ring.right.data()};
        float processed[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float in = io[ch][i];
            const float x = type == Echo ? in + echo * readCubic(mem[ch], ring.length, ring.newest(), echoDelay)
                                         : in + st.prev[ch] * feedback;
            float a, b;
            st.pair[ch].tick(x, a, b);
            float y;
            if (type == Ring) {
                y = in * std::cos(angle[0]);
            } else {
                const float t = angle[ch];
                y = a * std::cos(t) + b * std::sin(t);
                if (type == Choir)
                    y = (y + (a * std::cos(t) - b * std::sin(t)) + (a * std::cos(2.0f * t) + b * std::sin(2.0f * t)))
                        / 3.0f;
            }
            y = onePole(st.blur[ch], y, blur);
            processed[ch] = y;
            st.prev[ch] = std::clamp(y, -2.0f, 2.0f);
            io[ch][i] = in + (y - in) * wet;
        }
        if (type == Echo)
            ring.write(std::clamp(processed[0], -4.0f, 4.0f), std::clamp(processed[1], -4.0f, 4.0f));
    }
}

} // namespace vtl::flow
