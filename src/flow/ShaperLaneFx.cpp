/*
 * Six lane effects that rewrite one stereo sub-block in place: filter, panner, slice repeater,
 * distortion, phaser and a bit and rate reducer. REP, DRIVE and CRUSH read the shape as an amount
 * that is 0 at depth 0, PAN and PHASE as a position around a centre, FILT as a level that depth
 * pulls down from 1. Slow motion in FILT and PHASE advances on c.tick. State stays in the Impl
 * between calls; PAN, REP and one PHASE type also need the delay memories bound, and CRUSH needs
 * fastBuf filled for the same sub-block.
 */
#include "core/Decibels.h"
#include "core/Numeric.h"
#include "flow/ShaperImpl.h"
#include "mod/FilterDsp.h"
#include "mod/FilterTypes.h"

#include <cmath>
#include <numbers>

// The FILT, PAN, REP, DRIVE, PHASE and CRUSH lane kernels.
namespace vtl::flow {

namespace {


// Gains for a position q from -1 (left) to 1 (right). Both laws give 1 and 1 at the centre and cap
// the near side at 1, so panning only turns the far side down: q = 0.5 leaves the left at 0.5 in
// the linear law and about 0.54 in the other.
void panGains(float q, bool linear, float& left, float& right) noexcept
{
    if (linear) {
        left = std::min(1.0f - q, 1.0f);
        right = std::min(1.0f + q, 1.0f);
    } else {
        const float a = (q + 1.0f) * kPiF / 4.0f;
        left = std::min(std::numbers::sqrt2_v<float> * std::cos(a), 1.0f);
        right = std::min(std::numbers::sqrt2_v<float> * std::sin(a), 1.0f);
    }
}

} // namespace

float shapeDrive(int type, float x, float a, float k, float& state) noexcept
{
    const float c = 1.0f + 0.15f * a;
    float y;
    switch (type) {
    case 0: y = std::tanh(c * x + 0.2f * x * x) - 0.2f * std::tanh(0.2f); break;
    case 1: y = std::tanh(x) * (1.0f - 0.05f * c) + 0.05f * c * x / (std::abs(x) + 1.0f); break;
    case 2: y = 0.9f * std::tanh(1.2f * c * x) + 0.1f * std::sin(std::clamp(x, -3.0f, 3.0f)); break;
    case 3: {
        const float s = std::clamp(1.5f * c * x, -1.0f, 1.0f);
        y = 1.5f * (s - s * s * s / 3.0f);
        break;
    }
    case 4: y = 0.6366f * std::atan(1.6f * c * x); break;
    case 5: y = c * x / (std::abs(c * x) + 1.0f); break;
    case 6: y = std::clamp(c * x, -1.0f, 1.0f); break;
    case 7: y = (x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f) * std::min(c * x * x, 1.0f); break;
    case 8: {
        // The state chases the input by at most m per sample, 0.22 at character 0, so fast, loud
        // edges become ramps. This is the only curve with memory, hence one state per channel.
        const float m = 0.2f / c + 0.02f;
        state += std::clamp(x - state, -m, m);
        y = std::tanh(state);
        break;
    }
    case 9: y = x > 0.0f ? 1.0f - std::exp(-c * x) : -0.4f * (1.0f - std::exp(c * x)); break;
    case 10: y = x > 0.0f ? std::tanh(c * x) : 0.6f * std::tanh(0.5f * c * x); break;
    case 11: y = std::tanh(c * x + 0.35f) - std::tanh(0.35f); break;
    case 12: {
        const float t = std::tanh(x);
        // Not every curve passes through zero: silence gives -0.3 here at character 0. laneDrive
        // takes such offsets out with its DC blocker, and another caller would have to do the
        // same.
        y = t + (2.0f * std::abs(t) - 0.6f - t) * (0.06f * a + 0.5f);
        break;
    }
    case 13: y = 4.0f * std::abs(fracf(0.25f * c * x + 0.25f) - 0.5f) - 1.0f; break;
    case 14: {
        const float v = 1.5f * c * x;
        // The constant is sin(-40), so the curve holds its end value on both sides once v leaves
        // -40..40.
        y = v < -40.0f ? -0.74511313f : std::sin(std::min(v, 40.0f));
        break;
    }
    case 15: {
        const float v = std::clamp(c * x, -40.0f, 40.0f);
        y = 0.6f * std::sin(v) + 0.4f * std::sin(3.0f * v);
        break;
    }
    case 16: {
        const float s = std::clamp(x, -1.5f, 1.5f);
        // The cubic peaks near 0.71 at s = 1.06 and turns back. The clamp holds it at about 0.5
        // from 1.5 on, before the cube can run away.
        y = s - 0.296f * s * s * s;
        break;
    }
    case 17: {
        const float s = std::clamp(x + 0.3f, -1.5f, 1.5f);
        // 0.292 is the value of the cubic at the 0.3 offset, which brings silence back to about 0.
        y = s - 0.296f * s * s * s - 0.292f;
        break;
    }
    case 18: {
        const float t = std::tanh(x);
        // The two polynomials in t are the Chebyshev ones of order 3 and 2, which add the third
        // and second harmonic.
        y = 0.5f * t + 0.3f * (4.0f * t * t * t - 3.0f * t) + 0.04f * c * (2.0f * t * t - 1.0f);
        break;
    }
    case 19: y = std::sin(std::tanh(x) * (kPiF / 2.0f + 0.1f * a)); break;
    case 20:
    case 21: {
        // Character sets the step size: 0 gives 256 steps per unit, 2 gives 128. Type 20 differs
        // from 21 only by the sample hold in laneDrive.
        const float q = std::exp2(8.0f - 0.5f * a);
        y = nearest(std::tanh(x) * q) / q;
        break;
    }
    default: y = 2.0f * fracf(0.5f * c * x + 0.5f) - 1.0f; break;
    }
    // The knee blends towards a plain tanh, by 60 % at most, so the chosen curve stays audible at
    // k = 1.
    return y + (std::tanh(x) - y) * 0.6f * k;
}

void laneFilt(Ctx& c, float* left, float* right, const float*) noexcept
{
    FiltState& st = c.impl->filt;
    // A tick stands for 32 samples, so the punch decays by that much at once, about 0.978 at 48
    // kHz. Doing this on every call would shorten the punch whenever sub-blocks are shorter than
    // the grid.
    if (c.tick) {
        const float a = 1.0f + (std::max(c.controlShape, c.floor) - 1.0f) * c.depth;
        // A rise of more than 0.05 since the last tick restarts the punch, which lifts the
        // position by up to 0.4 for a moment.
        if (a > st.prevPos + 0.05f)
            st.punch = 1.0f;
        st.prevPos = a;
        st.punch *= std::exp(-32.0f / (0.03f * c.sr()));
        st.position = std::clamp(a + st.punch * c.knobs[3] * 0.4f, 0.0f, 1.0f);
    }
    filter::Params p;
    p.type = c.type >= 1 && c.type < filter::numTypes() ? c.type : c.impl->defaultFilterType;
    // Equal steps of position are equal ratios of frequency: 0 is 20 Hz, 0.5 about 632 Hz, 1 is 20
    // kHz.
    p.cutoffHz = 20.0f * std::pow(1000.0f, st.position);
    p.res = c.knobs[0] * 0.95f;
    p.drive = c.knobs[1];
    p.spread = c.knobs[2];
    p.poles = std::clamp(c.mode1, 0, 3) + 1;
    p.postDrive = 0.5f * c.knobs[1];
    p.driveType = std::clamp(c.mode2, 0, 5);
    p.mix = 1.0f;
    p.noteHz = 261.63f;
    p.oversample = 1;
    c.impl->filter.process(p, left, right, c.frames);
}

void lanePan(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    PanState& st = c.impl->pan;
    StereoRing& ring = c.impl->mem->panRing;
    const float sr = c.sr();
    const float width = 2.0f * c.knobs[0];
    const float bass = c.knobs[1], haas = c.knobs[2];
    const float tilt = 2.0f * (c.knobs[3] - 0.5f);
    const float lowCoef = onePoleCoef(200.0f, sr), midCoef = onePoleCoef(1200.0f, sr);
    const bool linear = c.mode1 == 1;
    const double maxDelay = double(ring.length - 4);
    for (int i = 0; i < c.frames; ++i) {
        const float pan = std::clamp(2.0f * c.depth * (std::max(shape[i], c.floor) - 0.5f), -1.0f, 1.0f);
        const float mid = (left[i] + right[i]) * 0.5f;
        const float side = (left[i] - right[i]) * 0.5f;
        // This mode moves the width instead of the position: the side signal is scaled by 0.5 to
        // 1.5 as pan runs from -1 to 1. It leaves the ring and the band filters untouched.
        if (c.mode1 == 2) {
            const float s = side * width * (1.0f + 0.5f * pan);
            left[i] = mid + s;
            right[i] = mid - s;
            continue;
        }
        const float in[2] = {mid + side * width, mid - side * width};
        // One position per band, low to high. Bass at 1 holds the lows in the centre, and full
        // tilt halves the movement of the lows while the highs move 1.5 times as far, up to the
        // clamp.
        const float q[3] = {std::clamp(pan * (1.0f - bass) * (1.0f - 0.5f * tilt), -1.0f, 1.0f), pan,
                            std::clamp(pan * (1.0f + 0.5f * tilt), -1.0f, 1.0f)};
        float gains[3][2];
        for (int b = 0; b < 3; ++b)
            panGains(q[b], linear, gains[b][0], gains[b][1]);
        float out[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float low = onePole(st.low[ch], in[ch], lowCoef);
            const float below = onePole(st.mid[ch], in[ch], midCoef);
            // The bands are made by subtraction, so they add up to the input again when all three
            // gains are 1.
            out[ch] = low * gains[0][ch] + (below - low) * gains[1][ch] + (in[ch] - below) * gains[2][ch];
        }
        ring.write(out[0], out[1]);
        // The far channel is also delayed, by up to 5 ms: 240 samples at 48 kHz with the knob and
        // pan at full. The frame is written first, so a delay of 0 reads the present sample.
        const double h = std::clamp(double(sr) * haas * 0.005 * std::abs(pan), 0.0, maxDelay);
        if (pan > 0.0f)
            out[0] = readCubic(ring.left.data(), ring.length, ring.newest(), h);
        else if (pan < 0.0f)
            out[1] = readCubic(ring.right.data(), ring.length, ring.newest(), h);
        left[i] = out[0];
        right[i] = out[1];
    }
}

void laneRep(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    RepState& st = c.impl->rep;
    const float sr = c.sr();
    float* buf[2] = {c.impl->mem->repeatLeft.data(), c.impl->mem->repeatRight.data()};
    const int32_t capacity = int32_t(c.impl->mem->repeatLeft.size());
    // The lower limit of 16 keeps very short grids usable, and the upper one keeps recording
    // inside the repeat buffers.
    const int32_t candidate = int32_t(std::clamp(std::round(c.gridSamples), 16.0, double(std::max(capacity - 4, 16))));
    const float toneCoef = onePoleCoef(2000.0f, sr);
    const float gateCoef = 1.0f - std::exp(-1.0f / (0.0015f * sr));
    const float seamKnob = c.knobs[0], decay = c.knobs[1], pitch = c.knobs[2], tone = c.knobs[3];
    const bool reverse = c.mode1 == 1;
    for (int i = 0; i < c.frames; ++i) {
        const float a = c.amount(shape[i]);
        const bool high = a > 0.5f;
        // A new slice starts only from the idle state. Its length is latched here, so a grid
        // change during the repeats waits for the next start.
        if (high && !st.active) {
            st.active = true;
            st.repeat = 0;
            st.position = 0.0;
            st.recorded = 0;
            st.slice = candidate;
        }
        float wet[2] = {left[i], right[i]};
        if (st.active) {
            const int32_t slice = st.slice;
            // Fade length at the slice edges: at least 0.5 ms against clicks, and at most a
            // quarter of the slice from the knob.
            const double seam = std::max(0.0005 * double(sr), 0.25 * double(seamKnob) * slice);
            // The first pass plays the live input while recording it and fades only at its end,
            // since its start simply continues the dry signal. Position and recorded advance
            // together, so the slice is complete when the repeats begin.
            if (st.repeat == 0) {
                if (st.recorded < slice) {
                    buf[0][st.recorded] = left[i];
                    buf[1][st.recorded] = right[i];
                    ++st.recorded;
                }
                const float level = float(std::min((double(slice) - st.position) / seam, 1.0));
                wet[0] *= level;
                wet[1] *= level;
                st.position += 1.0;
                if (double(slice) <= st.position) {
                    st.repeat = 1;
                    st.position = 0.0;
                }
            } else {
                const int n = st.repeat;
                // Pitch moves further with each repeat: at knob 1 the rates are 1.41, 2, 2.83 and
                // then 4, where the clamp holds. 0.5 keeps the rate at 1.
                const double rate =
                    std::clamp(std::exp2((double(pitch) - 0.5) * 12.0 * double(std::min(n, 8)) / 12.0), 0.25, 4.0);
                const double read =
                    std::clamp(reverse ? double(slice - 1) - st.position : st.position, 0.0, double(slice - 1));
                const int32_t i0 = std::clamp(int32_t(read), 0, slice - 1);
                const int32_t i1 = std::min(i0 + 1, slice - 1);
                const float u = float(read - double(i0));
                // The level drops by the same factor each time (decay 0.5 gives 0.5, 0.25, 0.125)
                // and is faded at both ends of the slice, where the read position jumps.
                const float level = std::pow(1.0f - decay, float(n))
                    * float(std::max(std::min({(double(slice) - st.position) / seam, st.position / seam, 1.0}), 0.0));
                for (int ch = 0; ch < 2; ++ch) {
                    const float v = buf[ch][i0] + (buf[ch][i1] - buf[ch][i0]) * u;
                    wet[ch] = toneTilt(v, onePole(st.tone[ch], v, toneCoef), tone) * level;
                }
                // The step is the playback rate, so a slice at rate 2 lasts half as long. The
                // remainder is carried over to keep the timing exact, and the repeat count stops
                // at 64.
                st.position += rate;
                if (double(slice) <= st.position) {
                    st.position = std::fmod(st.position, double(slice));
                    st.repeat = std::min(n, 63) + 1;
                }
            }
        }
        st.gate += gateCoef * ((high ? 1.0f : 0.0f) - st.gate);
        // The slice stays alive while the gate fades out, roughly 14 ms from full. If the shape
        // rises again within that time, the old repeats go on instead of a new recording.
        if (!high && st.gate < 1e-4f)
            st.active = false;
        left[i] += (wet[0] - left[i]) * st.gate;
        right[i] += (wet[1] - right[i]) * st.gate;
    }
}

void laneDrive(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    DriveState& st = c.impl->drive;
    const float sr = c.sr();
    const float makeup = dbToGainPow((c.knobs[1] - 0.5f) * 24.0f);
    // 62.83 is 2 pi times 10, which puts the corner of the DC blocker at about 10 Hz.
    const float dcCoef = 1.0f - 62.831853f / sr;
    const float toneCoef = onePoleCoef(3000.0f, sr);
    const float character = float(c.mode1);
    for (int i = 0; i < c.frames; ++i) {
        const float g = c.amount(shape[i]);
        const float pre = dbToGainPow(36.0f * g);
        // The bias makes the curve act unevenly on the two halves of the wave. The offset it
        // causes is removed by the blocker behind the curve.
        const float bias = c.knobs[2] * 0.6f * g;
        float* io[2] = {left + i, right + i};
        float x[2] = {*io[0] * pre + bias, *io[1] * pre + bias};
        if (c.type == 20) {
            st.holdCount += 1.0f;
            // One count serves both channels, so they hold in step. At g = 0 every sample is
            // taken, at g = 1 every 21st.
            if (st.holdCount >= 1.0f + 20.0f * g) {
                st.holdCount = 0.0f;
                st.held[0] = x[0];
                st.held[1] = x[1];
            } else {
                x[0] = st.held[0];
                x[1] = st.held[1];
            }
        }
        // The effect is fully wet from g = 0.25 on; below that it fades to the dry signal, which
        // hides the filters and makeup gain at 0.
        const float wet = std::clamp(4.0f * g, 0.0f, 1.0f);
        for (int ch = 0; ch < 2; ++ch) {
            const float y = shapeDrive(c.type, x[ch], character, c.knobs[3], st.slew[ch]);
            const float blocked = flush((y - st.dcIn[ch]) + dcCoef * st.dcOut[ch]);
            st.dcIn[ch] = y;
            st.dcOut[ch] = blocked;
            const float toned = toneTilt(blocked, onePole(st.tone[ch], blocked, toneCoef), c.knobs[0]);
            const float result = makeup * toned / (1.0f + g);
            *io[ch] += (result - *io[ch]) * wet;
        }
    }
}

void lanePhase(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    PhaseState& st = c.impl->phase;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const float p = 0.5f + (std::max(c.controlShape, c.floor) - 0.5f) * c.depth;
    const float f0 = 60.0f * std::pow(16.666666f, k4);
    float f;
    if (c.type == 5) {
        // The sweep phase moves 32 samples' worth per tick, 0.05 to 1.55 cycles a second as p goes
        // from 0 to 1. It runs f from half of f0 up to 8 times f0, then starts again from below.
        if (c.tick) {
            st.barber += (32.0 / double(sr)) * (1.5 * double(p) + 0.05);
            st.barber -= std::floor(st.barber);
        }
        f = f0 * std::exp2(4.0f * float(st.barber) - 1.0f);
    } else {
        // Here p moves f three octaves either way: an eighth of f0 at 0, f0 itself at 0.5, 8 times
        // f0 at 1.
        f = f0 * std::exp2((p - 0.5f) * 6.0f);
    }
    // This type uses a modulated delay of 0.3 to 8 ms instead of the all-pass chain, with the
    // right channel up to 30 % longer.
    if (c.type == 3) {
        StereoRing& ring = c.impl->mem->phaseRing;
        const double maxDelay = double(ring.length - 4);
        const float drive = 1.0f + 3.0f * k3;
        for (int i = 0; i < c.frames; ++i) {
            const float q = 0.5f + (std::max(shape[i], c.floor) - 0.5f) * c.depth;
            const double ms = 7.7 * double(q) + 0.3;
            const double dl = std::clamp(ms * double(sr) / 1000.0, 0.0, maxDelay);
            const double dr = std::clamp(ms * (1.0 + 0.3 * double(k2)) * double(sr) / 1000.0, 0.0, maxDelay);
            // The read comes before the write because the written frame contains the feedback. The
            // tanh keeps what is stored within -1..1, however high the feedback and drive are set.
            const int32_t newest = ring.newest();
            const float yl = readCubic(ring.left.data(), ring.length, newest, dl);
            const float yr = readCubic(ring.right.data(), ring.length, newest, dr);
            ring.write(std::tanh(drive * (left[i] + 0.9f * k1 * yl)), std::tanh(drive * (right[i] + 0.9f * k1 * yr)));
            left[i] = (yl + left[i]) * 0.5f;
            right[i] = (yr + right[i]) * 0.5f;
        }
        return;
    }
    const int stages = c.type == 1 ? 8 : c.type == 2 ? 12 : c.type == 4 ? 2 : 4;
    const auto coef = [sr](float hz) {
        const float t = hz < 10.0f ? std::tan(10.0f * kPiF / sr) : std::tan(kPiF * std::min(hz, 0.45f * sr) / sr);
        return (t - 1.0f) / (t + 1.0f);
    };
    const float b[2] = {coef(f), coef(f * std::exp2(k2))};
    const float feedback = c.type == 4 ? 0.0f : 0.9f * k1;
    const float drive = 1.0f + 3.0f * k3;
    // Both channels step through the chain together, so their two serial
    // chains overlap.
    float* sl = st.stages[0];
    float* sr2 = st.stages[1];
    for (int i = 0; i < c.frames; ++i) {
        const float inL = left[i], inR = right[i];
        float xl = inL + st.feedback[0] * feedback;
        float xr = inR + st.feedback[1] * feedback;
        for (int k = 0; k < stages; ++k) {
            const float yl = sl[k] - b[0] * xl;
            const float yr = sr2[k] - b[1] * xr;
            sl[k] = flush(xl + b[0] * yl);
            sr2[k] = flush(xr + b[1] * yr);
            xl = yl;
            xr = yr;
        }
        // Dividing by the drive leaves quiet feedback at its level and limits loud feedback to 1 /
        // drive.
        st.feedback[0] = std::tanh(drive * xl) / drive;
        st.feedback[1] = std::tanh(drive * xr) / drive;
        left[i] = (xl + inL) * 0.5f;
        right[i] = (xr + inR) * 0.5f;
    }
}

void laneCrush(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    CrushState& st = c.impl->crush;
    const float sr = c.sr();
    const int type = c.type;
    const bool radio = type == 6;
    const bool rate = type == 0 || type == 2 || type == 4 || type == 5 || type == 6 || type == 7 || type >= 9;
    const bool bits = type == 0 || type == 1 || type == 3 || type == 6 || type >= 8;
    const float cut = onePoleCoef(400.0f, sr), band = onePoleCoef(3000.0f, sr), toneCoef = onePoleCoef(2500.0f, sr);
    const float* fast = c.impl->fastBuf.data();
    for (int i = 0; i < c.frames; ++i) {
        const float g = c.amount(shape[i]);
        float y[2] = {left[i], right[i]};
        if (radio) {
            // The hiss follows the input's fast envelope, reaching its full level at 1/30, so
            // silence stays silent.
            const float level = g * 0.01f * std::clamp(30.0f * fast[i], 0.0f, 1.0f);
            for (int ch = 0; ch < 2; ++ch) {
                const float high = y[ch] - onePole(st.lowCut[ch], y[ch], cut);
                y[ch] = onePole(st.tone[ch], high, band) + level * (2.0f * st.noise.uniform() - 1.0f);
            }
        }
        if (rate) {
            // The hold lasts 1 / inc samples: 1 at g = 0, 48 with both the amount and the knob at
            // 1.
            const double inc = 1.0 / (1.0 + 47.0 * double(g) * c.knobs[1]);
            st.ratePhase += inc;
            if (st.ratePhase >= 1.0) {
                st.ratePhase -= 1.0;
                st.held[0] = y[0];
            }
            const double r = st.ratePhase + 0.5 * c.knobs[3];
            const double rightPhase = r - std::floor(r);
            // The right channel takes its sample when its shifted phase wraps, seen as a drop. At
            // inc = 1 the phase stands still and never drops, so that case needs its own test to
            // keep the right side from freezing.
            if (inc >= 1.0 || rightPhase < st.prevRight)
                st.held[1] = y[1];
            st.prevRight = rightPhase;
            const float sign = type == 5 ? -1.0f : 1.0f;
            y[0] = sign * st.held[0];
            y[1] = sign * st.held[1];
        }
        const float w = std::clamp(4.0f * g, 0.0f, 1.0f);
        // Steps per unit run from 32768 down to 8 at full amount.
        const float q = std::exp2(15.0f - 12.0f * g * c.knobs[0]);
        float* io[2] = {left + i, right + i};
        for (int ch = 0; ch < 2; ++ch) {
            float v = y[ch];
            if (bits) {
                // Values driven past full scale wrap round instead of clipping: 0.8 becomes 1.12
                // and comes out near -0.88.
                if (type >= 9)
                    v = 2.0f * fracf(0.5f + 0.5f * nearest(1.4f * q * v) / q) - 1.0f;
                else if (type == 3)
                    v = std::floor(q * v) / q;
                else
                    v = nearest(q * v) / q;
            }
            // Type 6 already uses st.tone as the low-pass of its band, so the tilt must not run on
            // the same state.
            if (!radio)
                v = toneTilt(v, onePole(st.tone[ch], v, toneCoef), c.knobs[2]);
            *io[ch] += (v - *io[ch]) * w;
        }
    }
}

} // namespace vtl::flow
