#include "core/Numeric.h"
#include "flow/GlitchImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::flow {

using namespace glitch;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kGateRates[8] = {1, 2, 3, 4, 6, 8, 12, 16};
constexpr int32_t kMaxPasses = 65535;

double frac(double x) noexcept
{
    return x - std::floor(x);
}

} // namespace

namespace glitch {

int64_t toInt64(double v) noexcept
{
    return int64_t(clampSafe(std::trunc(v), -9.0e18, 9.0e18));
}

int32_t toInt32(double v) noexcept
{
    return int32_t(clampSafe(std::trunc(v), -2147483648.0, 2147483647.0));
}

} // namespace glitch

float Glitch::Impl::readOne(const std::vector<float>& h, double x, int64_t cur) const noexcept
{
    const int64_t len = historyLength;
    const double lo = double(std::max<int64_t>(cur - len + 4, 0));
    const double hi = double(std::max<int64_t>(cur, 0));
    x = clampSafe(x, lo, std::max(lo, hi));
    const int64_t i0 = int64_t(std::floor(x));
    const float f = float(x - double(i0));
    const int64_t i1 = i0 < cur ? i0 + 1 : i0;
    const float a = h[size_t(i0 % len)];
    const float b = h[size_t(i1 % len)];
    return a + (b - a) * f;
}

void Glitch::Impl::read(double x, int64_t cur, float& l, float& r) const noexcept
{
    l = readOne(historyL, x, cur);
    r = readOne(historyR, x, cur);
}

void Glitch::Impl::render(const float* P, float dryL, float dryR, double speed, bool& keep, float& wetL,
                          float& wetR) noexcept
{
    const float* k = P + FirstKnob + 7 * std::clamp(effect, 0, kEffects - 1);
    const int64_t cur = written - 1;
    const double sr = sampleRate;
    const bool relEnd = P[Rel] <= 0.5f;
    wetL = wetR = 0.0f;

    switch (effect) {
    case Repeat: {
        const double fadeLen = std::max(0.0008 * sr, 0.03 * double(repeatLength));
        if (passes == 0) {
            if (captured < repeatLength && captured < captureLength) {
                captureL[size_t(captured)] = dryL;
                captureR[size_t(captured)] = dryR;
                ++captured;
            }
            segPos += 1.0;
            const float g = float(std::clamp((double(repeatLength) - segPos) / fadeLen, 0.0, 1.0));
            wetL = dryL * g;
            wetR = dryR * g;
            if (segPos >= double(repeatLength)) {
                passes = 1;
                segPos = 0.0;
                repeatOffset = 0.0;
            }
            break;
        }
        const double segLen =
            std::max(std::pow(1.0 - 0.5 * double(pct(k[1])), double(passes - 1)) * double(repeatLength), 16.0);
        const double x = clampSafe(repeatOffset + segPos, 0.0, double(std::max(repeatLength - 2, 0)));
        const int i = int(x);
        const float f = float(x - double(i));
        const float vL = captureL[size_t(i)] + (captureL[size_t(i) + 1] - captureL[size_t(i)]) * f;
        const float vR = captureR[size_t(i)] + (captureR[size_t(i) + 1] - captureR[size_t(i)]) * f;
        const double win = std::max(std::min((segLen - segPos) / fadeLen, std::min(segPos / fadeLen, 1.0)), 0.0);
        const float b = k[2] * 0.01f < 0.0f ? 1.0f : 1.0f - 0.5f * pct(k[2]);
        const float gain = std::pow(b, float(passes - 1));
        wetL = vL * float(win) * gain;
        wetR = vR * float(win) * gain;
        segPos += speed;
        if (segPos >= segLen) {
            segPos = std::fmod(segPos, segLen);
            passes = std::min(passes, kMaxPasses) + 1;
            const float u = grainRng.uniform();
            repeatOffset =
                std::min(std::max(double(pct(k[3])) * 0.25 * double(repeatLength) * double(2.0f * u - 1.0f), 0.0),
                         0.5 * double(repeatLength));
            if (relEnd)
                keep = keep && !ending;
        }
        break;
    }
    case Reverse: {
        const double segLen = std::max(double(eventLength) * std::max(double(pct(k[0])), 0.05), 64.0);
        float vL, vR;
        read(reverseStart - segPos, cur, vL, vR);
        const float ph = float(segPos / segLen);
        const float edge = std::min(float(double(std::min(1.0f - ph, ph)) * segLen / (0.002 * sr)), 1.0f);
        const float fade = pct(k[1]);
        const float gain =
            std::pow(1.0f - 0.5f * fade, float(passes)) * (1.0f - 0.8f * fade * ph) * std::max(edge, 0.0f);
        wetL = vL * gain;
        wetR = vR * gain;
        segPos += speed;
        if (segPos >= segLen) {
            segPos = 0.0;
            passes = std::min(passes, kMaxPasses) + 1;
            const float u = grainRng.uniform();
            if (!(pct(k[3]) > u))
                reverseStart -= segLen;
            if (relEnd)
                keep = keep && !ending;
        }
        break;
    }
    case TapeStop: {
        const double t = double(k[1]) * 0.01;
        const double stopLen =
            std::max(double(eventLength) * (t < 0.0 ? 1.0 : 1.0 - 0.75 * std::clamp(t, 0.0, 1.0)), 1.0);
        const double prog = std::min(double(elapsed) / stopLen, 1.0);
        const double c = double(k[0]) * 0.01;
        const double shape = c < 0.0 ? 0.5 : 0.5 + 2.5 * std::clamp(c, 0.0, 1.0);
        double rate = 1.0 - double(pct(k[2])) * std::pow(prog, 1.0 / shape);
        const double spin = double(pct(k[3]));
        const double s = (1.0 - 0.5 * spin) * double(eventLength);
        if (spin > 0.0 && s < double(elapsed))
            rate += (1.0 - rate) * std::min((double(elapsed) - s) / std::max(double(eventLength) - s, 1.0), 1.0);
        tapePos = std::min(tapePos + std::max(rate, 0.0) * speed, double(cur));
        read(tapePos, cur, wetL, wetR);
        break;
    }
    case Gate: {
        const int chops = kGateRates[truncClamp(k[0], 0, 7)];
        const double q = double(stepLength) / double(chops) / std::max(speed, 0.25);
        const double ph = frac((double(elapsed) + q * double(pct(k[2])) * 0.5) / q);
        float g = 0.0f;
        if (ph < 0.5) {
            const double w = 0.005 + 0.2 * double(pct(k[1]));
            g = float(std::min(ph / w, 1.0) * std::min((0.5 - ph) / w, 1.0));
        }
        g = std::clamp(g, 0.0f, 1.0f);
        const float amt = pct(k[3]);
        wetL = dryL * (amt * g + 1.0f - amt);
        wetR = dryR * (amt * g + 1.0f - amt);
        break;
    }
    case Pitch: {
        const float glide = pct(k[2]);
        const float coef =
            glide * 300.0f > 0.0f ? 1.0f - float(std::exp(-1.0 / (sr * double(glide) * 300.0 * 0.001))) : 1.0f;
        pitchNow += (pitchTarget - pitchNow) * coef;
        const double warble = std::sin(kTwoPi * bendPhase) * double(pct(P[Bend])) * 0.5 / 12.0;
        const double ratio = std::exp2(double(pitchNow) / 12.0) * std::exp2(warble);
        const double w = 0.04 * sr;
        pitchPhase = frac(pitchPhase + (1.0 - ratio) / w);
        for (const double o : {0.0, 0.5}) {
            const double ph = frac(pitchPhase + o);
            const float win = float(0.5 - 0.5 * std::cos(kTwoPi * ph));
            float vL, vR;
            read(double(cur) - (ph * w + 4.0), cur, vL, vR);
            wetL += win * vL;
            wetR += win * vR;
        }
        break;
    }
    case Crush: {
        const float q = k[0] < 4.0f ? 8.0f : std::exp2(std::min(k[0], 16.0f) - 1.0f);
        crushPhase += 1.0 / (1.0 + 31.0 * double(pct(k[1])));
        if (crushPhase >= 1.0) {
            crushPhase -= 1.0;
            crushHold = {dryL, dryR};
        }
        const float tone = pct(k[2]);
        const double fc = std::min(12000.0 - 11000.0 * double(tone), 0.45 * sr);
        const float coef = 1.0f - float(std::exp(-kTwoPi * fc / sr));
        float out[2];
        const float dry[2] = {dryL, dryR};
        for (int c = 0; c < 2; ++c) {
            const float quant = std::round(crushHold[size_t(c)] * q) / q;
            float& sm = crushSmooth[size_t(c)];
            sm += (quant - sm) * coef;
            if (std::abs(sm) < 1e-20f)
                sm = 0.0f;
            const float crushed = quant + (sm - quant) * tone;
            out[c] = dry[c] + (crushed - dry[c]) * pct(k[3]);
        }
        wetL = out[0];
        wetR = out[1];
        break;
    }
    case Freeze: {
        const double g = double(grainLength);
        const double ph = freezePhase / g;
        const float melt = pct(k[3]);
        const float shine = pct(k[2]);
        for (const double o : {0.0, 0.5}) {
            const double phi = frac(ph + o);
            const double x = phi * g + freezeBase;
            float vL, vR;
            read(x, cur, vL, vR);
            if (melt > 0.0f) {
                float mL, mR;
                read(x - 0.37 * g, cur, mL, mR);
                vL += (mL - vL) * 0.5f * melt;
                vR += (mR - vR) * 0.5f * melt;
            }
            if (shine > 0.0f) {
                float sL, sR;
                read(frac(2.0 * phi) * g + freezeBase, cur, sL, sR);
                vL += 0.5f * shine * sL;
                vR += 0.5f * shine * sR;
            }
            const float win = float(0.5 - 0.5 * std::cos(kTwoPi * phi));
            wetL += win * vL;
            wetR += win * vR;
        }
        freezePhase += speed;
        if (freezePhase >= g) {
            freezePhase -= g;
            const float spray = pct(k[1]);
            if (spray > 0.0f) {
                const float u = grainRng.uniform();
                freezeBase =
                    std::max(freezeBase - g * double(spray) * double(u), double(cur) - 0.9 * double(historyLength));
            }
        }
        break;
    }
    case Scatter: {
        const double grainLen = sr * (k[0] < 12.0f ? 0.012 : double(std::min(k[0], 120.0f)) * 0.001);
        spawnPhase += (2.0 + 40.0 * double(pct(k[1]))) / sr * 4.0;
        if (spawnPhase >= 1.0) {
            spawnPhase -= 1.0;
            for (Voice& v : voices) {
                if (v.on)
                    continue;
                const float vary = pct(k[2]);
                const float width = pct(k[3]);
                const float u1 = grainRng.uniform();
                const float u2 = grainRng.uniform();
                const float u3 = grainRng.uniform();
                const float u4 = grainRng.uniform();
                v.on = true;
                v.age = 0;
                const double x = grainLen * (1.0 + double(vary) * double(2.0f * u1 - 1.0f) * 0.5);
                v.length = x < 16.0 ? 16 : std::min(toInt32(x), historyLength / 4);
                v.position = double(cur) - double(stepLength) * (0.25 + 1.5 * double(u2)) - double(v.length);
                v.pan = (2.0f * u3 - 1.0f) * width;
                v.speed = speed * (1.0 + 0.1 * double(vary) * double(2.0f * u4 - 1.0f));
                break;
            }
        }
        for (Voice& v : voices) {
            if (!v.on)
                continue;
            const float env = float(std::sin(std::numbers::pi * double(v.age) / double(std::max(v.length, 1))));
            const float gL = std::min(1.0f - v.pan, 1.0f);
            const float gR = std::min(1.0f + v.pan, 1.0f);
            wetL += env * gL * readOne(historyL, v.position, cur);
            wetR += env * gR * readOne(historyR, v.position, cur);
            v.position += v.speed;
            if (++v.age >= v.length)
                v.on = false;
        }
        wetL *= 0.8f;
        wetR *= 0.8f;
        break;
    }
    default:
        wetL = dryL;
        wetR = dryR;
        break;
    }
}

} // namespace vtl::flow
