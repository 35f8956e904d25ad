/*
 * Advances a low-frequency oscillator one control step at a time and returns a value from 0 to 1.
 * advance() applies a pending note start, adds the step to the cycle count, turns the count into a
 * phase and a chain entry, reads the shape there, then smooths and scales the result. The helpers
 * share state through the Lfo object, so their order matters: placing writes the phase that the
 * shape step reads. The random shapes depend only on seed, cycle number and phase, while the two
 * attractors carry integrated state from step to step.
 */
#include "mod/Lfo.h"

#include "core/HostTime.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "mod/LfoCurves.h"
#include "mod/LfoTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vtl::mod {

namespace {

constexpr int kLorenz = int(LfoShape::Lorenz);
constexpr int kRossler = int(LfoShape::Rossler);

float tableValue(const std::array<float, LfoTables::kTableSize>& t, float x) noexcept
{
    const float xs = clampSafe(x, 0.0f, 1.0f) * float(LfoTables::kTableSize - 1);
    const int i = std::min(int(xs), LfoTables::kTableSize - 2);
    return t[size_t(i)] + (t[size_t(i) + 1] - t[size_t(i)]) * (xs - float(i));
}

bool sourceActive(int s) noexcept
{
    return s >= 0 && s <= Lfo::kMaxSource;
}

// A Custom slot whose points follow their modulation sources.
float movedPointsValue(const LfoTables& tables, int slot, const float* sourceValues, float x) noexcept
{
    const int count = std::clamp(tables.pointCounts[size_t(slot)], 0, LfoTables::kMaxPoints);
    const auto& baked = tables.points[size_t(slot)];
    LfoPoint moved[LfoTables::kMaxPoints];
    for (int i = 0; i < count; ++i) {
        LfoPoint p = baked[size_t(i)];
        if (sourceActive(p.ySource))
            p.y = clampSafe(p.y + p.yAmount * sourceValues[p.ySource], 0.0f, 1.0f);
        // Only interior points move sideways, so the curve keeps its ends. The limits are the
        // neighbours' unmoved positions: a point between neighbours baked at 0.2 and 0.8 stays
        // within that range.
        if (i > 0 && i + 1 < count && sourceActive(p.xSource)) {
            const float lo = baked[size_t(i) - 1].x;
            const float hi = baked[size_t(i) + 1].x;
            p.x = clampSafe(p.x + p.xAmount * sourceValues[p.xSource], lo, hi);
        }
        // Two neighbours can each respect their own limits and still cross. Raising x to the
        // previous moved point keeps the list ascending, which lfoPointsEval relies on.
        if (i > 0)
            p.x = std::max(p.x, moved[i - 1].x);
        moved[i] = p;
    }
    return lfoPointsEval(moved, count, x);
}

// The path is a flat list of x, y pairs, of which only y is read. It is closed, so the last point
// leads back to the first. With 32 points, x = 0.5 gives u = 16 and the y of point 16.
float pathValue(const std::vector<float>& path, float x) noexcept
{
    if (path.size() < 2)
        return 0.5f;
    const int m = int(path.size() / 2);
    const double u = (double(x) - std::floor(double(x))) * m;
    const int i = std::clamp(int(u), 0, m - 1);
    const int i2 = (i + 1) % m;
    const float yi = path[size_t(i) * 2 + 1];
    const float yj = path[size_t(i2) * 2 + 1];
    return clampSafe(float(yi + (yj - yi) * (u - i)), 0.0f, 1.0f);
}

// The cycle number and the chain entry the phase falls in.
struct CyclePlace {
    int64_t cycle = 0;
    int chainIndex = 0;
};

// Free mode keeps its cycle count and runs on through a note start, while the other modes restart
// at cycle 0. The elapsed time restarts in every mode, so the delay and rise fade begin again even
// in Free.
void startNote(Lfo& lfo, const LfoParams& p, LfoMode mode) noexcept
{
    lfo.elapsed = 0.0;
    lfo.notePending = false;
    lfo.released = false;
    lfo.finished = false;
    if (mode != LfoMode::Free) {
        lfo.cycles = 0.0;
        lfo.fresh = true;
        lfo.seed = p.reseed ? lfo.noteSeed : lfo.baseSeed;
        // No shape has the number -1, so the next attractor reading starts again from the seed
        // chosen here.
        lfo.chaosShape = -1;
    } else if (p.reseed) {
        lfo.seed = lfo.noteSeed;
        lfo.chaosShape = -1;
    }
}

// Cycles per second, at most a quarter of the sample rate; 0 when not positive.
double cycleRate(const LfoParams& p, double tempo, double sampleRate) noexcept
{
    double rate = p.sync ? p.cyclesPerQuarter * tempo / 60.0 : double(p.rate);
    rate = std::min(rate, sampleRate / 4.0);
    if (!(rate > 0.0))
        rate = 0.0;
    return rate;
}

// The part of this step's span `dt` that lies after the delay.
double movingSpan(const LfoParams& p, LfoMode mode, double elapsed, double dt) noexcept
{
    double dm = dt;
    if (mode != LfoMode::Free && p.delay > 0.0f) {
        // `elapsed` already includes this step. With a delay of 0.100 s, an elapsed time of 0.102
        // s and a step of 0.005 s, only the last 0.002 s move the phase.
        const double t = elapsed - p.delay;
        dm = t < 0.0 ? 0.0 : std::min(dt, t);
    }
    return dm;
}

void accumulateCycles(Lfo& lfo, const LfoParams& p, LfoMode mode, const HostTime& host, double tempo, int64_t offset,
                      int n, double rate, double dm) noexcept
{
    const bool hostLock = p.sync && p.host && mode == LfoMode::Free && host.playing;
    if (hostLock) {
        const double hostRate =
            host.sampleRate > 0.0 && std::isfinite(host.sampleRate) ? host.sampleRate : lfo.sampleRate;
        const double samplesPerQuarter = hostRate * 60.0 / tempo;
        // Computed from the song position instead of accumulated, so the phase follows when the
        // host jumps or loops. offset + n is the end of this step. Position 8 at 0.25 cycles per
        // quarter gives 2 cycles plus the step's share.
        lfo.cycles = p.cyclesPerQuarter * (host.position + double(offset + n) / samplesPerQuarter);
    } else if (mode == LfoMode::Env) {
        if (!lfo.finished)
            lfo.cycles += dm * rate;
    } else {
        lfo.cycles += dm * rate;
        // Wrapping keeps the count small, so its fraction stays precise. 1680 divides by 2 and by
        // chain lengths 1 to 8, so neither the swing pair nor the chain entry jumps at the wrap.
        if (lfo.cycles >= Lfo::kWrapCycles)
            lfo.cycles -= Lfo::kWrapCycles * std::floor(lfo.cycles / Lfo::kWrapCycles);
    }
    if (!std::isfinite(lfo.cycles) || std::abs(lfo.cycles) > 1e15)
        lfo.cycles = 0.0;
}

// Free and Retrig: the phase within the cycle (swing stretches even cycles) and the chain entry.
CyclePlace placeInLoop(Lfo& lfo, const LfoParams& p, const LfoTables& tables) noexcept
{
    const double cycles = lfo.cycles;
    const double s = clampSafe(double(p.swing), 0.0, 1.0);
    CyclePlace place;
    double q = 0.0;
    if (s > 0.0) {
        // Swing splits each pair of cycles unevenly, but the pair still lasts 2. At s = 1 the
        // first takes 4/3 and the second 2/3, so a count of 5 is still in cycle 4, at q = 1 /
        // (4/3) = 0.75.
        const double base = 2.0 * std::floor(cycles / 2.0);
        const double g = cycles - base;
        const double w = 1.0 + s / 3.0;
        if (g < w) {
            place.cycle = int64_t(base);
            q = g / w;
        } else {
            place.cycle = int64_t(base) + 1;
            q = (g - w) / (2.0 - w);
        }
    } else {
        const double f = std::floor(cycles);
        place.cycle = int64_t(f);
        q = cycles - f;
    }
    lfo.phase = q + finiteOr(double(p.phase), 0.0);
    lfo.phase -= std::floor(lfo.phase);
    // Subtracting the floor of a tiny negative sum can round up to exactly 1, which belongs to the
    // next cycle.
    if (lfo.phase >= 1.0)
        lfo.phase = 0.0;
    const int m = std::clamp(tables.chainLength, 1, LfoTables::kMaxChain);
    place.chainIndex = int(place.cycle % m);
    if (place.chainIndex < 0)
        place.chainIndex += m;
    return place;
}

// Env: one pass, looping back to the first slot's loop point while held when `loop` is set.
CyclePlace placeInEnvelope(Lfo& lfo, const LfoParams& p, const LfoTables& tables) noexcept
{
    const int first = std::clamp(tables.chain[0], 0, LfoTables::kSlots - 1);
    double loopPoint = tables.loopbacks[size_t(first)];
    if (!(loopPoint >= 0.0 && loopPoint < 1.0))
        loopPoint = 0.5;
    if (lfo.cycles >= 1.0) {
        if (p.loop && !lfo.released) {
            // Carries the overshoot over so that the loop length does not drift: a count of 1.05
            // with a loop point of 0.5 becomes 0.55.
            lfo.cycles = loopPoint + std::fmod(lfo.cycles - 1.0, 1.0 - loopPoint);
        } else {
            lfo.cycles = 1.0;
            lfo.finished = true;
        }
    }
    lfo.phase = std::min(lfo.cycles + finiteOr(double(p.phase), 0.0), 1.0);
    return {};
}

float readingPosition(const LfoParams& p, LfoMode mode, float ph, int64_t k) noexcept
{
    float x = ph;
    switch (LfoDirection(std::clamp(p.direction, 0, 2))) {
    case LfoDirection::Fwd: break;
    case LfoDirection::Rev: x = 1.0f - ph; break;
    case LfoDirection::Ping:
        // An envelope has a single pass, so it goes there and back within it: phase 0.25 reads
        // 0.5, phase 0.5 reads 1 and phase 1 reads 0. The loop modes reverse on odd cycles
        // instead.
        if (mode == LfoMode::Env)
            x = 1.0f - std::abs(2.0f * ph - 1.0f);
        else if (k % 2 != 0)
            x = 1.0f - ph;
        break;
    }
    return x;
}

// The value of slot j at x; the "Shape" parameter overrides the current slot's stock shape.
// `chaosSpan` is the attractor time this step moves through, in cycles.
float shapeValue(Lfo& lfo, const LfoParams& p, const LfoTables& tables, int j, float x, int64_t k,
                 const float* sourceValues, double chaosSpan) noexcept
{
    const int own = tables.shapes[size_t(j)];
    int h = own;
    if (p.shape >= 0 && p.shape <= int(LfoShape::Square) && j == tables.current)
        h = p.shape;

    float v = 0.5f;
    // The baked table serves only when it holds the wanted curve: the slot's own stock shape, or
    // drawn points that no modulation source moves. An overriding stock shape that differs is
    // computed directly.
    if ((h <= int(LfoShape::Square) && h == own)
        || (h == int(LfoShape::Custom) && (sourceValues == nullptr || !tables.modulated[size_t(j)]))) {
        v = tableValue(tables.tables[size_t(j)], x);
    } else if (h >= 0 && h <= int(LfoShape::Square)) {
        v = lfoStockValue(LfoShape(h), x);
    } else if (h == int(LfoShape::SampleHold)) {
        v = Lfo::hash(lfo.seed, k);
    } else if (h == int(LfoShape::Rand)) {
        // The next cycle's level is known in advance because the hash needs only the cycle number.
        // The cosine leaves `a` at phase 0 and reaches `b` at phase 1. It reads the phase, not x,
        // so the direction setting has no effect here.
        const float a = Lfo::hash(lfo.seed, k);
        const float b = Lfo::hash(lfo.seed, k + 1);
        v = a + (b - a) * float(0.5 - 0.5 * std::cos(std::numbers::pi * lfo.phase));
    } else if (h == int(LfoShape::Custom)) {
        v = movedPointsValue(tables, j, sourceValues, x);
    } else if (h == int(LfoShape::Path)) {
        v = pathValue(tables.paths[size_t(j)], x);
    } else if (h == kLorenz || h == kRossler) {
        if (h != lfo.chaosShape) {
            // Must be set before resetChaos, which reads it to choose the starting region and the
            // equations.
            lfo.chaosShape = h;
            lfo.resetChaos(lfo.seed);
        }
        if (!lfo.finished)
            lfo.stepChaos(h, chaosSpan * (h == kRossler ? 6.0 : 0.75));
        v = lfo.chaosValue(h);
    }
    return v;
}

float smoothValue(Lfo& lfo, const LfoParams& p, float v, double rate, double dt) noexcept
{
    const double a = clampSafe(double(p.smooth), 0.0, 1.0);
    if (!lfo.fresh && a > 0.0) {
        // The time constant grows with the square of the setting, up to a quarter of a cycle. At 2
        // cycles per second, a = 1 gives 0.125 s and a = 0.5 gives 0.031 s. The floor on the rate
        // prevents a division by zero.
        const double tau = std::clamp(a * a * 0.25 / std::max(rate, 0.01), 1e-5, 2.0);
        v = float(v + (double(lfo.smoothed) - v) * std::exp(-dt / tau));
        if (std::abs(v) < 1e-20f)
            v = 0.0f;
    }
    lfo.smoothed = v;
    lfo.fresh = false;
    return v;
}

// Delay and rise fade, depth, polarity.
float shapedOutput(const LfoParams& p, double elapsed, float v) noexcept
{
    double fade = 1.0;
    if (elapsed < p.delay)
        fade = 0.0;
    else if (p.rise > 0.0f)
        fade = std::min((elapsed - p.delay) / p.rise, 1.0);
    const double amount = fade * clampSafe(double(p.depth), -1.0, 1.0);
    // Unipolar output starts from 0.5: at full depth v = 0 gives 0.5 and v = 1 gives 1. Bipolar
    // output swings around 0.5, and a negative depth turns either one over.
    const double out =
        p.unipolar ? 0.5 + amount * 0.5 * clampSafe(double(v), 0.0, 1.0) : 0.5 + amount * (double(v) - 0.5);
    return clampSafe(float(out), 0.0f, 1.0f);
}

} // namespace

void Lfo::prepare(double rate) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    phase = 0.0;
    elapsed = 1e9;
    output = 0.5f;
    smoothed = 0.5f;
    cycles = 0.0;
    chaosX = chaosY = chaosZ = 0.0;
    seed = baseSeed;
    noteSeed = 1;
    released = false;
    finished = false;
    fresh = true;
    notePending = false;
    chaosShape = -1;
}

void Lfo::setBaseSeed(uint32_t s) noexcept
{
    baseSeed = s == 0 ? 1 : s;
    seed = baseSeed;
}

// Only records the start, so that advance() can apply it with the mode and reseed setting of its
// step. Of several notes before one step, the last seed counts.
void Lfo::noteOn(uint32_t s) noexcept
{
    notePending = true;
    noteSeed = s == 0 ? 1 : s;
}

void Lfo::noteOff() noexcept
{
    released = true;
}

void Lfo::joinPhase(const Lfo& other) noexcept
{
    cycles = other.cycles;
    phase = other.phase;
    chaosX = other.chaosX;
    chaosY = other.chaosY;
    chaosZ = other.chaosZ;
    // Has to travel with the attractor position, or shapeValue would see a changed shape and reset
    // the attractor.
    chaosShape = other.chaosShape;
    seed = other.seed;
    smoothed = other.smoothed;
}

float Lfo::hash(uint32_t s, int64_t k) noexcept
{
    uint64_t z = (uint64_t(s) << 32) ^ uint64_t(k);
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Keeps the top 24 bits, which a float holds exactly, so the result can be 0 but stays below
    // 1.
    return float(z >> 40) * (1.0f / 16777216.0f);
}

float Lfo::advance(const LfoParams& p, const LfoTables& tables, int n, const HostTime& host, int64_t offset,
                   const float* sourceValues) noexcept
{
    if (n < 1)
        return output;
    const LfoMode mode = LfoMode(std::clamp(p.mode, 0, 2));
    if (notePending)
        startNote(*this, p, mode);

    const double tempo = std::max(finiteOr(host.tempo, 120.0), 1.0);
    const double dt = n / sampleRate;
    const double rate = cycleRate(p, tempo, sampleRate);
    // Advanced first, because the delay test and the fade both refer to the end of the step.
    elapsed += dt;
    const double dm = movingSpan(p, mode, elapsed, dt);

    accumulateCycles(*this, p, mode, host, tempo, offset, n, rate, dm);
    const CyclePlace place = mode != LfoMode::Env ? placeInLoop(*this, p, tables) : placeInEnvelope(*this, p, tables);
    const int j = std::clamp(tables.chain[size_t(place.chainIndex)], 0, LfoTables::kSlots - 1);
    const float x = readingPosition(p, mode, float(phase), place.cycle);
    float v = shapeValue(*this, p, tables, j, x, place.cycle, sourceValues, rate * dm);
    v = smoothValue(*this, p, v, rate, dt);
    output = shapedOutput(p, elapsed, v);
    return output;
}

void Lfo::resetChaos(uint32_t s) noexcept
{
    Rng rng(s);
    const double r1 = rng.bipolar();
    const double r2 = rng.bipolar();
    const double r3 = rng.bipolar();
    if (chaosShape == kRossler) {
        chaosX = 1.0 + 3.0 * r1;
        chaosY = 3.0 * r2;
        chaosZ = 0.02;
    } else {
        chaosX = 1.0 + 5.0 * r1;
        chaosY = 1.0 + 5.0 * r2;
        chaosZ = 20.0 + 5.0 * r3;
    }
    // Runs 400 steps of 0.01, or 4 time units, so that the random start can settle towards the
    // attractor before its first reading.
    for (int i = 0; i < 400; ++i)
        stepChaos(chaosShape, 0.01);
}

void Lfo::stepChaos(int shape, double span) noexcept
{
    if (!(span >= 0.0) || !std::isfinite(span))
        return;
    const bool rossler = shape == kRossler;
    auto deriv = [rossler](double x, double y, double z, double& dx, double& dy, double& dz) {
        if (rossler) {
            dx = -y - z;
            dy = x + 0.2 * y;
            dz = 0.2 + z * (x - 5.7);
        } else {
            dx = 10.0 * (y - x);
            dy = x * (28.0 - z) - y;
            dz = x * y - (8.0 / 3.0) * z;
        }
    };
    // Midpoint integration in sub-steps no longer than 0.004. A span of 0.01 gives ceil(2.5) = 3
    // sub-steps of about 0.0033, and a span of 0 gives one that changes nothing.
    const double N = std::max(1.0, std::ceil(span / 0.004));
    const double H = span / N;
    double x = chaosX, y = chaosY, z = chaosZ;
    for (int64_t i = 0; i < int64_t(N); ++i) {
        double dx, dy, dz;
        deriv(x, y, z, dx, dy, dz);
        const double mx = x + 0.5 * H * dx, my = y + 0.5 * H * dy, mz = z + 0.5 * H * dz;
        deriv(mx, my, mz, dx, dy, dz);
        x += H * dx;
        y += H * dy;
        z += H * dz;
    }
    if (!std::isfinite(x + y + z) || std::abs(x) > 1000.0 || std::abs(y) > 1000.0 || std::abs(z) > 1000.0) {
        x = 1.0;
        y = 1.0;
        z = rossler ? 0.02 : 20.0;
    }
    chaosX = x;
    chaosY = y;
    chaosZ = z;
}

float Lfo::chaosValue(int shape) const noexcept
{
    if (shape == kRossler)
        return clampSafe(float((chaosX + 10.0) / 22.0), 0.0f, 1.0f);
    return clampSafe(float((chaosX + 21.0) / 42.0), 0.0f, 1.0f);
}

} // namespace vtl::mod
