/*
 * Two in-place stereo kernels that run over c.frames samples and scale their effect per sample by
 * c.amount(shape[i]). laneMulti splits each channel into three bands, pulls each band's level
 * towards a target and saturates it. laneTape records into a ring, reads back at a wobbling delay,
 * then saturates, darkens and adds hiss. Filter, envelope and phase state lives in c.impl, so
 * consecutive blocks join up; laneTape also expects m.fastBuf to hold a value for each frame.
 */
#include "core/Numeric.h"
#include "flow/ShaperImpl.h"

#include <cmath>
#include <numbers>

// The MULTI and TAPE lane kernels.
namespace vtl::flow {

void laneMulti(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    MultiState& st = c.impl->multi;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    static constexpr float kWeights[4][3] = {
        {1.0f, 1.0f, 1.0f}, {1.4f, 0.8f, 0.6f}, {0.6f, 0.9f, 1.4f}, {0.5f, 0.8f, 1.6f}};
    const float* weight = kWeights[std::clamp(c.type, 0, 3)];
    const float attack = timeCoef(sr, (1.0f - k1) * 30.0f + 1.0f);
    const float release = timeCoef(sr, (1.0f - k1) * 300.0f + 20.0f);
    const float lowCoef = onePoleCoef(200.0f, sr), highCoef = onePoleCoef(2500.0f, sr);
    const float target = 0.2f * k2 + 0.1f;
    float* io[2] = {left, right};
    for (int i = 0; i < c.frames; ++i) {
        const float g = c.amount(shape[i]);
        const float power = g * k4 * 0.8f;
        const float saturate = g * k3;
        for (int ch = 0; ch < 2; ++ch) {
            const float x = io[ch][i];
            const float low = onePole(st.low[ch], x, lowCoef);
            const float upper = onePole(st.high[ch], x, highCoef);
            // The three bands add up to x again, so with g at 0 the sum gives the input back apart
            // from rounding.
            float bands[3] = {low, upper - low, x - upper};
            float sum = 0.0f;
            for (int b = 0; b < 3; ++b) {
                float& env = st.env[ch][b];
                const float mag = std::abs(bands[b]);
                env = flush(env + (mag > env ? attack : release) * (mag - env));
                float y = bands[b];
                // Raising to the power 0 would give 1, so pow is skipped. With target 0.2, env
                // 0.8, weight 1 and power 0.8 the gain is 0.25^0.8, about 0.33; the clamp keeps it
                // between 0.25 and 4.
                if (power != 0.0f)
                    y *= std::clamp(std::pow(target / (env + 1e-4f), weight[b] * power), 0.25f, 4.0f);
                y += (0.5f * std::tanh(2.0f * y) - y) * saturate;
                sum += y;
            }
            io[ch][i] = sum;
        }
    }
}

void laneTape(Ctx& c, float* left, float* right, const float* shape) noexcept
{
    Shaper::Impl& m = *c.impl;
    TapeState& st = m.tape;
    StereoRing& ring = m.mem->tapeRing;
    const float sr = c.sr();
    const float k1 = c.knobs[0], k2 = c.knobs[1], k3 = c.knobs[2], k4 = c.knobs[3];
    static constexpr double kWow[5] = {0.5, 1.1, 0.35, 0.8, 1.6};
    static constexpr double kFlutter[5] = {7.0, 11.0, 5.0, 9.0, 14.0};
    const int type = std::clamp(c.type, 0, 4);
    const double wowStep = kWow[type] / double(sr), flutterStep = kFlutter[type] / double(sr);
    const float ageCoef = onePoleCoef(18000.0f - 15000.0f * k3, sr);
    const double shift = 0.25 * double(k4);
    const double msToSamples = double(sr) / 1000.0;
    float* io[2] = {left, right};
    for (int i = 0; i < c.frames; ++i) {
        st.wow = wrapPhase(st.wow + wowStep);
        st.flutter = wrapPhase(st.flutter + flutterStep);
        // Written before the reads, so newest() is this sample, and a dry stretch still fills the
        // tape.
        ring.write(left[i], right[i]);
        const float hiss[2] = {2.0f * st.noise.uniform() - 1.0f, 2.0f * st.noise.uniform() - 1.0f};
        const float g = c.amount(shape[i]);
        // Milliseconds of swing around the 5 ms centre: k1 = 1 and g = 1 give 3, so the read moves
        // between 2 and 8 ms.
        const double w = (2.6 * double(k1) + 0.4) * double(g);
        const double wobble[2] = {
            0.7 * sinCycles(st.wow) + 0.3 * sinCycles(st.flutter),
            0.7 * sinCycles(st.wow + shift) + 0.3 * sinCycles(st.flutter + shift),
        };
        const float d = 1.0f + 4.0f * k2 * g, makeup = 1.0f + 0.3f * k2 * g;
        const float level = g * k3 * 0.002f * std::clamp(30.0f * m.fastBuf[size_t(i)], 0.0f, 1.0f);
        // Fully wet from g = 1/6 up; at g = 0 the sample passes unchanged.
        const float mix = std::clamp(6.0f * g, 0.0f, 1.0f);
        const int32_t newest = ring.newest();
        const float* mem[2] = {ring.left.data(), ring.right.data()};
        for (int ch = 0; ch < 2; ++ch) {
            const float read = readCubic(mem[ch], ring.length, newest, (5.0 + w * wobble[ch]) * msToSamples);
            float y = std::tanh(d * read) / d * makeup;
            y += (onePole(st.age[ch], y, ageCoef) - y) * g;
            y += level * hiss[ch];
            io[ch][i] += (y - io[ch][i]) * mix;
        }
    }
}

} // namespace vtl::flow
