/*
 * Provides the interpolated delay read and low-pass coefficient shared by the kernels, the table
 * from lane kind to kernel, and the gain and time lanes. A kernel rewrites one sub-block in place
 * and carries its state in the Impl from call to call. laneTime also needs the delay memories
 * bound, since it records its input there and reads it back.
 */
#include "core/Numeric.h"
#include "flow/ShaperImpl.h"

#include <cmath>
#include <numbers>

namespace vtl::flow {

float readCubic(const float* ring, int32_t length, int32_t newest, double d) noexcept
{
    // The limit of length - 4 keeps the oldest tap within one turn of the ring, so the single wrap
    // in `at` is enough.
    d = clampSafe(d, 0.0, double(length - 4));
    const double r = -d;
    const double whole = std::floor(r);
    // A delay of 2.25 gives whole = -3 and u = 0.75: three quarters of the way from the frame 3
    // back to the one 2 back.
    const float u = float(r - whole);
    const int n = int(whole);
    const auto at = [&](int rel) {
        int idx = newest + std::min(rel, 0);
        if (idx < 0)
            idx += length;
        return ring[idx];
    };
    const float s0 = at(n - 1), s1 = at(n), s2 = at(n + 1), s3 = at(n + 2);
    return s1
        + u
        * (0.5f * (s2 - s0)
           + u * ((s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3) + u * (1.5f * (s1 - s2) + 0.5f * (s3 - s0))));
}

float onePoleCoef(float hz, float sr) noexcept
{
    return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::min(hz, 0.45f * sr) / sr);
}

const std::array<LaneKernel, kNumLaneKinds>& laneKernels() noexcept
{
    // The position is the kind number. It differs from the order of the declarations in the
    // header, so a new kernel must go in at its kind's index.
    static constexpr std::array<LaneKernel, kNumLaneKinds> table = {
        laneVol,   laneTime,   laneFilt,  lanePan,   laneRep,  laneDrive, lanePhase, laneCrush, laneReverb,
        laneDelay, laneChorus, laneWidth, laneMulti, laneTape, laneGrain, laneShift, laneNoise, laneFlange,
    };
    return table;
}

void laneVol(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    VolState& st = c.impl->vol;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    // Squaring the knob gives the short times more travel (0.5 is about 50 ms), and the 0.2 ms
    // base keeps timeCoef from dividing by zero.
    const float attack = timeCoef(sr, k1 * k1 * 200.0f + 0.2f);
    const float release = timeCoef(sr, k2 * k2 * 500.0f + 0.2f);
    const float punchDecay = 1.0f - std::exp(-1.0f / (0.03f * sr));
    const int32_t holdMax = int32_t(sr * k4 * 0.25f);
    const bool duck = c.mode1 == 1;
    for (int i = 0; i < c.frames; ++i) {
        float h =
            duck ? std::max(c.floor, 1.0f - shape[i] * c.depth) : 1.0f + (std::max(shape[i], c.floor) - 1.0f) * c.depth;
        // A falling target is replaced by the present gain for up to holdMax samples. The count
        // clears only once the target is back near or above the gain, so each fall is held once.
        if (h < st.gain - 0.001f && st.hold < holdMax) {
            ++st.hold;
            h = st.gain;
        } else if (h >= st.gain - 0.001f) {
            st.hold = 0;
        }
        // The gap between 0.4 and 0.6 keeps a target hovering near the middle from firing the
        // punch repeatedly.
        if (h > 0.6f && st.armed) {
            st.punch = 1.0f;
            st.armed = false;
        } else if (h < 0.4f) {
            st.armed = true;
        }
        st.gain += (h > st.gain ? attack : release) * (h - st.gain);
        st.punch -= punchDecay * st.punch;
        const float g = st.gain * (1.0f + k3 * st.punch);
        left[i] *= g;
        right[i] *= g;
    }
}

void laneTime(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    TimeState& st = c.impl->time;
    StereoRing& ring = c.impl->mem->timeRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    const bool glide = k2 > 0.001f;
    const double glideCoef = glide ? 1.0 - std::exp(-1.0 / (double(sr) * (double(k2) * k2 * 300.0) / 1000.0)) : 1.0;
    const int32_t fadeLength = std::max(int32_t(sr * (k1 * 49.0f + 1.0f) / 1000.0f), 1);
    st.fadeLength = fadeLength;
    const double range = 1.0 + 3.0 * double(k3);
    const int32_t length = ring.length;
    const double maxDelay = double(length - 8);
    const float tone = onePoleCoef(1500.0f, sr);
    for (int i = 0; i < c.frames; ++i) {
        ring.write(left[i], right[i]);
        // Shape 1 plays the present, shape 0 at full depth lies two cycles back. With a cycle of
        // 24000 samples, shape 0.75 gives a delay of 12000.
        const double target = clampSafe(
            2.0 * c.cycleSamples * double(c.depth) * (1.0 - double(std::max(shape[i], c.floor))), 0.0, maxDelay);
        if (glide) {
            st.readDelay += std::clamp(glideCoef * (target - st.readDelay), 1.0 - range, 1.0 + range);
        } else if (st.jumpPending) {
            // A jump waits until the target has stopped leaping between samples, then crossfades
            // from the old delay to the new one.
            if (std::abs(target - st.prevTarget) <= range + 1.0) {
                st.oldReadDelay = st.readDelay;
                st.fadeCount = fadeLength;
                st.readDelay = target;
                st.jumpPending = false;
            }
        } else if (std::abs(target - st.readDelay) > 2.0 * (range + 1.0) && st.fadeCount <= 0) {
            st.jumpPending = true;
        } else {
            st.readDelay += std::clamp(target - st.readDelay, 1.0 - range, 1.0 + range);
        }
        st.readDelay = clampSafe(st.readDelay, 0.0, maxDelay);
        const int32_t newest = ring.newest();
        float yl = readCubic(ring.left.data(), length, newest, st.readDelay);
        float yr = readCubic(ring.right.data(), length, newest, st.readDelay);
        if (st.fadeCount >= 1) {
            const float ol = readCubic(ring.left.data(), length, newest, st.oldReadDelay);
            const float orr = readCubic(ring.right.data(), length, newest, st.oldReadDelay);
            // The count runs down, so g starts at 1 (all old delay) and ends near 0.
            const float g =
                0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * float(st.fadeCount) / float(st.fadeLength));
            yl += (ol - yl) * g;
            yr += (orr - yr) * g;
            --st.fadeCount;
        }
        yl = toneTilt(yl, onePole(st.toneL, yl, tone), k4);
        yr = toneTilt(yr, onePole(st.toneR, yr, tone), k4);
        st.prevTarget = target;
        left[i] = yl;
        right[i] = yr;
    }
}

} // namespace vtl::flow
