/*
 * Makes the wet signal of a running glitch event one frame per call: render() picks a method by
 * effect index, which works from the dry input, the history ring through read(), or the buffer
 * Repeat captures. History positions are absolute frame numbers on the scale of cur, so they need
 * no change as the ring turns. The methods keep their progress in members that several share, such
 * as segPos, passes and passCached, so these must be set up before an event's first frame. Repeat
 * and Reverse may also clear keep at a pass end.
 */
#include "core/Numeric.h"
#include "flow/GlitchImpl.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

using namespace glitch;

namespace {

// Limits the pass counter to 65536, so an event that goes on indefinitely cannot overflow it.
constexpr int32_t kMaxPasses = 65535;

// 0.5 - 0.5 cos(2 pi x): the Hann window at phase x.
double hann(double x) noexcept
{
    return 0.5 - 0.5 * sinCycles(x + 0.25);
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

void Glitch::Impl::read(double x, float& l, float& r) const noexcept
{
    // Oldest frame that may be read: with historyLength 1000 and cur 5000 it is 4004, and it is
    // not below 0 while the recording is young.
    const int64_t lo = std::max<int64_t>(cur - historyLength + 4, 0);
    const int64_t hi = std::max<int64_t>(cur, lo);
    x = clampSafe(x, double(lo), double(hi));
    const int64_t i0 = int64_t(std::floor(x));
    const float f = float(x - double(i0));
    // Counts back from the newest frame's index and wraps once: at curIndex 10, an age of 30 in a
    // 1000 frame ring gives -20, hence 980.
    int32_t a = curIndex - int32_t(std::clamp<int64_t>(cur - i0, 0, historyLength - 1));
    if (a < 0)
        a += historyLength;
    int32_t b = a;
    // The newest frame has no successor, so it is blended with itself; the next cell would hold
    // the oldest audio.
    if (i0 < cur && ++b == historyLength)
        b = 0;
    l = historyL[size_t(a)] + (historyL[size_t(b)] - historyL[size_t(a)]) * f;
    r = historyR[size_t(a)] + (historyR[size_t(b)] - historyR[size_t(a)]) * f;
}

void Glitch::Impl::render(float dryL, float dryR, double speed, bool& keep, float& wetL, float& wetR) noexcept
{
    // Freeze and Scatter add to these, so they must start at zero.
    wetL = wetR = 0.0f;
    switch (effect) {
    case Repeat: renderRepeat(dryL, dryR, speed, keep, wetL, wetR); break;
    case Reverse: renderReverse(speed, keep, wetL, wetR); break;
    case TapeStop: renderTapeStop(speed, wetL, wetR); break;
    case Gate: renderGate(dryL, dryR, speed, wetL, wetR); break;
    case Pitch: renderPitch(wetL, wetR); break;
    case Crush: renderCrush(dryL, dryR, wetL, wetR); break;
    case Freeze: renderFreeze(speed, wetL, wetR); break;
    case Scatter: renderScatter(speed, wetL, wetR); break;
    default:
        wetL = dryL;
        wetR = dryR;
        break;
    }
}

// The first pass plays and captures the input; later passes replay the capture, shrinking and fading.
void Glitch::Impl::renderRepeat(float dryL, float dryR, double speed, bool& keep, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double sr = sampleRate;
    const double fadeLen = std::max(0.0008 * sr, 0.03 * double(repeatLength));
    if (passes == 0) {
        // The capture pass plays the input and records it.
        if (captured < repeatLength && captured < captureLength) {
            captureL[size_t(captured)] = dryL;
            captureR[size_t(captured)] = dryR;
            ++captured;
        }
        // Advances by one whatever the speed, as the capture runs in step with the input.
        segPos += 1.0;
        const float g = float(std::clamp((double(repeatLength) - segPos) / fadeLen, 0.0, 1.0));
        wetL = dryL * g;
        wetR = dryR * g;
        if (segPos >= double(repeatLength)) {
            passes = 1;
            segPos = 0.0;
            repeatOffset = 0.0;
        }
        return;
    }
    if (passCached != passes) {
        // Pass 1 has exponent 0 and so full length and gain; with repeatShrink 0.5, 12000 frames
        // become 6000 in pass 2 and 3000 in pass 3.
        passLength = std::max(std::pow(t.repeatShrink, double(passes - 1)) * double(repeatLength), 16.0);
        passGain = std::pow(t.repeatFade, float(passes - 1));
        passCached = passes;
    }
    const double segLen = passLength;
    // Stops two short of repeatLength so that i + 1 stays within the captured pass.
    const double x = clampSafe(repeatOffset + segPos, 0.0, double(std::max(repeatLength - 2, 0)));
    const size_t i = size_t(x);
    const float f = float(x - double(i));
    const float vL = captureL[i] + (captureL[i + 1] - captureL[i]) * f;
    const float vR = captureR[i] + (captureR[i + 1] - captureR[i]) * f;
    const double win = std::max(std::min((segLen - segPos) / fadeLen, std::min(segPos / fadeLen, 1.0)), 0.0);
    wetL = vL * float(win) * passGain;
    wetR = vR * float(win) * passGain;
    segPos += speed;
    if (segPos >= segLen) {
        segPos = std::fmod(segPos, segLen);
        passes = std::min(passes, kMaxPasses) + 1;
        const float u = grainRng.uniform();
        // Draws up to one half give no positive value and so start at 0; with repeatVary 1 and
        // 12000 frames, u = 0.75 starts at 1500.
        repeatOffset =
            std::min(std::max(double(t.repeatVary) * 0.25 * double(repeatLength) * double(2.0f * u - 1.0f), 0.0),
                     0.5 * double(repeatLength));
        // Checked only at a pass end, so this release waits until the pass is complete.
        if (t.relEnd)
            keep = keep && !ending;
    }
}

// The history backwards from the event start, pass after pass.
void Glitch::Impl::renderReverse(double speed, bool& keep, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double sr = sampleRate;
    const double segLen = std::max(double(eventLength) * t.reverseLen, 64.0);
    if (passCached != passes) {
        passGain = std::pow(1.0f - 0.5f * t.reverseFade, float(passes));
        passCached = passes;
    }
    float vL, vR;
    read(reverseStart - segPos, vL, vR);
    const float ph = float(segPos / segLen);
    const float edge = std::min(float(double(std::min(1.0f - ph, ph)) * segLen / (0.002 * sr)), 1.0f);
    const float gain = passGain * (1.0f - 0.8f * t.reverseFade * ph) * std::max(edge, 0.0f);
    wetL = vL * gain;
    wetR = vR * gain;
    segPos += speed;
    if (segPos >= segLen) {
        segPos = 0.0;
        passes = std::min(passes, kMaxPasses) + 1;
        const float u = grainRng.uniform();
        // Unless the snap wins the draw, the next pass goes on further back where this one ended;
        // otherwise it replays the same stretch.
        if (!(t.reverseSnap > u))
            reverseStart -= segLen;
        if (t.relEnd)
            keep = keep && !ending;
    }
}

// The history read slower and slower to a stop, spinning back up near the end.
void Glitch::Impl::renderTapeStop(double speed, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double stopLen = std::max(double(eventLength) * t.tapeStop, 1.0);
    const double prog = std::min(double(elapsed) / stopLen, 1.0);
    double rate = 1.0 - t.tapeDepth * std::pow(prog, t.tapeExponent);
    // Spin-up begins here, half way through the event at tapeSpin 1, and closes the gap to full
    // rate linearly by the event's end.
    const double s = (1.0 - 0.5 * t.tapeSpin) * double(eventLength);
    if (t.tapeSpin > 0.0 && s < double(elapsed))
        rate += (1.0 - rate) * std::min((double(elapsed) - s) / std::max(double(eventLength) - s, 1.0), 1.0);
    // The rate is held at zero or above, and the position at the newest frame, which a speed above
    // 1 could otherwise overtake.
    tapePos = std::min(tapePos + std::max(rate, 0.0) * speed, double(cur));
    read(tapePos, wetL, wetR);
}

// The input chopped on and off.
void Glitch::Impl::renderGate(float dryL, float dryR, double speed, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double q = double(stepLength) / double(t.gateChops) / std::max(speed, 0.25);
    const double ph = fracPart((double(elapsed) + q * t.gateNudge * 0.5) / q);
    float g = 0.0f;
    // Open for the first half of the period, with ramps of gateEdge periods at both sides: an edge
    // of 0.1 gives 0.5 at phase 0.05.
    if (ph < 0.5)
        g = float(std::min(ph / t.gateEdge, 1.0) * std::min((0.5 - ph) / t.gateEdge, 1.0));
    g = std::clamp(g, 0.0f, 1.0f);
    const float gain = t.gateAmount * g + 1.0f - t.gateAmount;
    wetL = dryL * gain;
    wetR = dryR * gain;
}

// The input pitch-shifted by two crossfaded taps.
void Glitch::Impl::renderPitch(float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double sr = sampleRate;
    pitchNow += (pitchTarget - pitchNow) * t.pitchGlide;
    if (pitchNow != pitchRatioOf) {
        pitchRatio = std::exp2(double(pitchNow) / 12.0);
        pitchRatioOf = pitchNow;
    }
    double ratio = pitchRatio;
    if (t.bend > 0.0)
        ratio *= std::exp2(sinCycles(bendPhase) * t.bend * 0.5 / 12.0);
    const double w = 0.04 * sr;
    // The phase sets each tap's delay, so moving that delay by 1 - ratio frames makes the tap read
    // at ratio: at 2 the delay shrinks one frame per frame. A tap's phase wraps where its Hann
    // window is zero, which hides the jump.
    pitchPhase = fracPart(pitchPhase + (1.0 - ratio) / w);
    // Two taps half a window apart; their windows add up to 1.
    const double ph0 = pitchPhase;
    const double ph1 = fracPart(pitchPhase + 0.5);
    const float w0 = float(hann(ph0));
    float aL, aR, bL, bR;
    read(double(cur) - (ph0 * w + 4.0), aL, aR);
    read(double(cur) - (ph1 * w + 4.0), bL, bR);
    wetL = w0 * aL + (1.0f - w0) * bL;
    wetR = w0 * aR + (1.0f - w0) * bR;
}

// The input held at a lower rate and quantised.
void Glitch::Impl::renderCrush(float dryL, float dryR, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    crushPhase += t.crushStep;
    if (crushPhase >= 1.0) {
        // Keeping the remainder holds the average rate when a hold is not a whole number of
        // frames.
        crushPhase -= 1.0;
        crushHold = {dryL, dryR};
    }
    const float q = t.crushLevels;
    float out[2];
    const float dry[2] = {dryL, dryR};
    for (size_t c = 0; c < 2; ++c) {
        const float quant = std::round(crushHold[c] * q) / q;
        float& sm = crushSmooth[c];
        sm += (quant - sm) * t.crushCoef;
        if (std::abs(sm) < 1e-20f)
            sm = 0.0f;
        const float crushed = quant + (sm - quant) * t.crushTone;
        out[c] = dry[c] + (crushed - dry[c]) * t.crushAmount;
    }
    wetL = out[0];
    wetR = out[1];
}

// Two crossfaded grains looping at the event start; adds to wet.
void Glitch::Impl::renderFreeze(double speed, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    const double g = double(grainLength);
    const double ph = freezePhase / g;
    float w0 = 0.0f;
    for (const double o : {0.0, 0.5}) {
        const double phi = fracPart(ph + o);
        const double x = phi * g + freezeBase;
        float vL, vR;
        read(x, vL, vR);
        if (t.freezeMelt > 0.0f) {
            float mL, mR;
            read(x - 0.37 * g, mL, mR);
            vL += (mL - vL) * 0.5f * t.freezeMelt;
            vR += (mR - vR) * 0.5f * t.freezeMelt;
        }
        if (t.freezeShine > 0.0f) {
            float sL, sR;
            read(fracPart(2.0 * phi) * g + freezeBase, sL, sR);
            vL += 0.5f * t.freezeShine * sL;
            vR += 0.5f * t.freezeShine * sR;
        }
        // The second grain's window is what the first one's leaves.
        const float win = o == 0.0 ? (w0 = float(hann(phi))) : 1.0f - w0;
        wetL += win * vL;
        wetR += win * vR;
    }
    freezePhase += speed;
    if (freezePhase >= g) {
        freezePhase -= g;
        if (t.freezeSpray > 0.0f) {
            const float u = grainRng.uniform();
            // Spray moves the grain back in time, but the limit pulls it to within 0.9 of the
            // history, clear of the frames next overwritten.
            freezeBase =
                std::max(freezeBase - g * double(t.freezeSpray) * double(u), double(cur) - 0.9 * double(historyLength));
        }
    }
}

// Grains spawned from the recent history; adds to wet.
void Glitch::Impl::renderScatter(double speed, float& wetL, float& wetR) noexcept
{
    const GlitchTuning& t = tune;
    spawnPhase += t.scatterRate;
    if (spawnPhase >= 1.0) {
        spawnPhase -= 1.0;
        // Takes the first free voice; when all are busy the spawn is dropped and no random numbers
        // are drawn.
        for (Voice& v : voices) {
            if (v.on)
                continue;
            const float u1 = grainRng.uniform();
            const float u2 = grainRng.uniform();
            const float u3 = grainRng.uniform();
            const float u4 = grainRng.uniform();
            v.on = true;
            v.age = 0;
            const double x = t.scatterGrain * (1.0 + double(t.scatterVary) * double(2.0f * u1 - 1.0f) * 0.5);
            v.length = x < 16.0 ? 16 : std::min(toInt32(x), historyLength / 4);
            // Starts 0.25 to 1.75 steps plus its own length back: step 6000, length 2400 and u2
            // 0.5 give 8400 frames before cur.
            v.position = double(cur) - double(stepLength) * (0.25 + 1.5 * double(u2)) - double(v.length);
            v.pan = (2.0f * u3 - 1.0f) * t.scatterWidth;
            v.speed = speed * (1.0 + 0.1 * double(t.scatterVary) * double(2.0f * u4 - 1.0f));
            // The envelope is half a sine cycle over the grain, advanced by sin(n+1) = 2 cos(turn)
            // sin(n) - sin(n-1), so no sine is computed per frame. The start values are the sine
            // at 0 and one turn before it.
            const double turn = 0.5 / double(v.length);
            v.sinNow = 0.0;
            v.sinPrev = -sinCycles(turn);
            v.sinStep = 2.0 * sinCycles(turn + 0.25);
            break;
        }
    }
    for (Voice& v : voices) {
        if (!v.on)
            continue;
        const float env = float(v.sinNow);
        const double next = v.sinStep * v.sinNow - v.sinPrev;
        v.sinPrev = v.sinNow;
        v.sinNow = next;
        float vL, vR;
        read(v.position, vL, vR);
        // A balance rather than a power pan: at pan 0 both sides get full level, at pan 1 the left
        // is silent.
        wetL += env * std::min(1.0f - v.pan, 1.0f) * vL;
        wetR += env * std::min(1.0f + v.pan, 1.0f) * vR;
        v.position += v.speed;
        if (++v.age >= v.length)
            v.on = false;
    }
    wetL *= 0.8f;
    wetR *= 0.8f;
}

} // namespace vtl::flow
