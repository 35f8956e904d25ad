/*
 * Runs a delay, attack, hold, decay, sustain and release envelope over blocks of samples. noteOn
 * and noteOff only pick a stage and remember the level it starts from; run does the advancing,
 * with stageValues filling the output, stageValue giving the level at the end of a stretch and
 * endStage choosing what follows. Progress is kept as a 0..1 position within the current stage, so
 * a time changed between blocks rescales the part still to come. prepare must come first, as it
 * sets the rate and the sustain smoothing.
 */
#include "mod/Envelope.h"

#include "core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace vtl::mod {

namespace {

// A stage curve's exponent: positive curves rise fast and flatten, negative
// ones start slowly.
double curveExponent(float curve) noexcept
{
    // Maps -1..1 to an exponent of -7..7; a curve that is not finite becomes linear.
    return 7.0 * double(clampSafe(finiteOr(curve, 0.0f), -1.0f, 1.0f));
}

// A (nearly) 0 exponent shapes nothing.
bool curveIsLinear(double k) noexcept
{
    // Without this case the shape formula would divide by 1 - exp(0), which is 0.
    return std::abs(k) < 1e-4;
}

// Shaped progress 0..1.
double curveShape(double t, float curve) noexcept
{
    const double k = curveExponent(curve);
    if (curveIsLinear(k))
        return t;
    // Dividing by the value at t = 1 makes the curve end exactly at 1. Halfway through, curve 1
    // has reached about 0.97 and curve -1 about 0.03.
    return (1.0 - std::exp(-k * t)) / (1.0 - std::exp(-k));
}

// out[j] = value(t) for j < count at t = from + (j + 1) * inc, clamped to
// 0..1, as stageValue reads it; the curve's shape of t by curveShape.
template <class Value>
void fillStage(double from, double inc, float curve, float* out, int count, Value value) noexcept
{
    // Counting from j + 1 makes each output the value after its sample, so a stage of 4 samples
    // gives t = 0.25, 0.5, 0.75 and 1, and the last one agrees with the level that run stores.
    const auto at = [&](int j) { return std::clamp(std::min(from + (j + 1) * inc, 1.0), 0.0, 1.0); };
    const double k = curveExponent(curve);
    if (curveIsLinear(k)) {
        for (int j = 0; j < count; ++j)
            out[j] = value(at(j));
        return;
    }
    const double norm = 1.0 - std::exp(-k);
    for (int j = 0; j < count; ++j)
        out[j] = value((1.0 - std::exp(-k * at(j))) / norm);
}

// Stage length in samples, rounded half away from zero; NaN and negative
// times count as 0.
double stageLength(double rate, float seconds) noexcept
{
    const double t = seconds > 0.0f ? double(seconds) : 0.0;
    return std::round(rate * t);
}

} // namespace

void Envelope::prepare(double rate) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    // Sustain changes are smoothed with a 4 ms time constant.
    sustainPole = float(std::exp(-1.0 / (sampleRate * 0.004)));
    kill();
}

void Envelope::kill() noexcept
{
    stage = EnvStage::Idle;
    level = 0.0f;
    startLevel = 0.0f;
    position = 0.0;
}

// Starting from the current level avoids a jump when a sounding envelope is retriggered. Legato
// skips the delay only if the envelope is running; from Idle it takes the normal path.
void Envelope::noteOn(bool legato) noexcept
{
    startLevel = level;
    position = 0.0;
    stage = legato && stage != EnvStage::Idle ? EnvStage::Attack : EnvStage::Delay;
}

void Envelope::noteOff() noexcept
{
    // A second note-off must not restart a release already under way.
    if (stage == EnvStage::Idle || stage == EnvStage::Release)
        return;
    startLevel = level;
    position = 0.0;
    stage = EnvStage::Release;
}

bool Envelope::active() const noexcept
{
    if (stage == EnvStage::Idle)
        return false;
    // An envelope resting at zero sustain counts as finished although its stage is still Sustain.
    // sustainLevel is the one seen by the latest run.
    if (stage == EnvStage::Sustain && sustainLevel <= 0.0f && level < 1e-5f)
        return false;
    return true;
}

float Envelope::runFor(const EnvParams& p, int n) noexcept
{
    run(p, n, nullptr);
    return level;
}

// Attack moves from startLevel to 1, decay from 1 to the sustain level, and release from
// startLevel to 0. Delay holds startLevel, so a retriggered note keeps its old level until the
// attack.
float Envelope::stageValue(const EnvParams& p, double t) const noexcept
{
    t = std::clamp(t, 0.0, 1.0);
    switch (stage) {
    case EnvStage::Delay: return startLevel;
    case EnvStage::Attack: return float(startLevel + (1.0 - startLevel) * curveShape(t, p.aCurve));
    case EnvStage::Hold: return 1.0f;
    case EnvStage::Decay: {
        const double s = sustainLevel;
        return float(s + (1.0 - s) * (1.0 - curveShape(t, p.dCurve)));
    }
    case EnvStage::Release: return float(startLevel * (1.0 - curveShape(t, p.rCurve)));
    default: return level;
    }
}

void Envelope::stageValues(const EnvParams& p, double inc, float* out, int count) const noexcept
{
    const double start = startLevel;
    switch (stage) {
    case EnvStage::Attack:
        fillStage(position, inc, p.aCurve, out, count, [&](double c) { return float(start + (1.0 - start) * c); });
        break;
    case EnvStage::Decay: {
        const double s = sustainLevel;
        fillStage(position, inc, p.dCurve, out, count, [&](double c) { return float(s + (1.0 - s) * (1.0 - c)); });
        break;
    }
    case EnvStage::Release:
        fillStage(position, inc, p.rCurve, out, count, [&](double c) { return float(start * (1.0 - c)); });
        break;
    // The remaining stages are flat, so the position does not matter here.
    default:
        for (int j = 0; j < count; ++j)
            out[j] = stageValue(p, position);
        break;
    }
}

void Envelope::endStage(const EnvParams& p) noexcept
{
    position = 0.0;
    switch (stage) {
    case EnvStage::Delay: stage = EnvStage::Attack; break;
    case EnvStage::Attack:
        level = 1.0f;
        stage = EnvStage::Hold;
        break;
    case EnvStage::Hold:
        level = 1.0f;
        stage = EnvStage::Decay;
        break;
    case EnvStage::Decay:
        level = sustainLevel;
        // A loop returns to the attack from the sustain level and does not repeat the delay.
        if (p.loop) {
            startLevel = sustainLevel;
            stage = EnvStage::Attack;
        } else {
            stage = EnvStage::Sustain;
        }
        break;
    case EnvStage::Release:
        stage = EnvStage::Idle;
        level = 0.0f;
        startLevel = 0.0f;
        break;
    default: break;
    }
}

void Envelope::run(const EnvParams& p, int n, float* out) noexcept
{
    const float s = clampSafe(p.sustain, 0.0f, 1.0f);
    // Stored before the early return, so even an empty run updates what active() compares against.
    sustainLevel = s;
    if (n < 1)
        return;
    // Holding at exactly the sustain level: every step below returns it.
    if (holding(p, s)) {
        if (out)
            std::fill(out, out + n, s);
        return;
    }

    int i = 0;
    // Each pass either changes stage or consumes samples, and the cap bounds the work of one call.
    for (int step = 0; step < kMaxStageSteps && i < n; ++step) {
        double length = -1.0; // < 0: no timed stage in this step
        switch (stage) {
        case EnvStage::Idle:
            level = 0.0f;
            if (out)
                std::fill(out + i, out + n, 0.0f);
            return;
        case EnvStage::Delay:
            if (p.delayOn) {
                length = stageLength(sampleRate, p.delay);
            } else {
                position = 0.0;
                stage = EnvStage::Attack;
            }
            break;
        // The minimum of one sample guarantees that a loop with zero decay and hold still moves
        // forward through the block.
        case EnvStage::Attack: length = std::max(stageLength(sampleRate, p.attack), 1.0); break;
        case EnvStage::Hold:
            if (p.holdOn) {
                length = stageLength(sampleRate, p.hold);
            } else {
                position = 0.0;
                level = 1.0f;
                stage = EnvStage::Decay;
            }
            break;
        case EnvStage::Decay: length = stageLength(sampleRate, p.decay); break;
        case EnvStage::Sustain:
            // Loop switched on during sustain takes effect here, with the attack rising from the
            // current level.
            if (p.loop) {
                startLevel = level;
                position = 0.0;
                stage = EnvStage::Attack;
                break;
            } else {
                const int remaining = n - i;
                float v = level;
                if (out) {
                    // Each step is a function of v alone: once a step leaves
                    // v unchanged, the rest of the run is that value.
                    const float pole = sustainPole;
                    int k = 0;
                    for (; k < remaining; ++k) {
                        const float next = s + (v - s) * pole;
                        // The sign test keeps 0 and -0 apart, so stopping early gives the same
                        // bits as running on.
                        if (next == v && std::signbit(next) == std::signbit(v))
                            break;
                        v = next;
                        out[i + k] = v;
                    }
                    std::fill(out + i + k, out + n, v);
                } else {
                    // Without a buffer, the steps collapse into one: the distance to s shrinks by
                    // the pole raised to the sample count. The power is cached, because blocks of
                    // equal length would otherwise repeat the costly pow.
                    if (poweredCount != remaining || !(poweredPole == sustainPole)) {
                        polePower = std::pow(double(sustainPole), double(remaining));
                        poweredCount = remaining;
                        poweredPole = sustainPole;
                    }
                    v = float(s + (double(v) - s) * polePower);
                }
                if (std::abs(v) < 1e-20f)
                    v = 0.0f;
                level = v;
                return;
            }
        case EnvStage::Release: length = std::max(stageLength(sampleRate, p.release), 1.0); break;
        }
        // A skipped stage has only switched to its successor, which the next pass handles.
        if (length < 0.0)
            continue;

        // Timed stage. A zero-length delay, hold or decay ends without a sample.
        if (position >= 1.0 || length < 1.0) {
            endStage(p);
            continue;
        }
        const int remaining = n - i;
        // Samples left in the stage: length 480 at position 0.25 leaves 360. The small bias stops
        // rounding error from adding a sample, and the clamp keeps the count within the block.
        double steps = std::ceil(length * (1.0 - position) - 1e-6);
        steps = std::clamp(steps, 1.0, double(remaining));
        const int count = int(steps);
        const double inc = 1.0 / length;
        // Has to run before position moves, since stageValues reads it as the starting point.
        if (out)
            stageValues(p, inc, out + i, count);
        position = std::min(position + count * inc, 1.0);
        // Snapping absorbs the error of adding up fractions, so the stage ends on its last sample.
        if (position > 0.999999999)
            position = 1.0;
        // Must precede endStage, which changes the stage that this value is computed for.
        level = stageValue(p, position);
        i += count;
        if (position >= 1.0)
            endStage(p);
    }
    // Reached with samples left only when the step cap ends the loop; they hold the last level.
    if (out && i < n)
        std::fill(out + i, out + n, level);
}

} // namespace vtl::mod
