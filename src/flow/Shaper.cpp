#include "flow/Shaper.h"

#include "core/BendCurve.h"
#include "core/Numeric.h"
#include "flow/FlowParams.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShaperImpl.h"
#include "mod/FilterTypes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vtl::flow {

namespace {

constexpr float kOff = 1e-5f;

// A memory length of sr x seconds (truncated, at least 0) plus extra frames.
int32_t ringLength(double sr, double seconds, int extra)
{
    return int32_t(std::max(std::trunc(sr * seconds), 0.0)) + extra;
}

// A rate not above 0 (or not finite) counts as 48 kHz.
double sanitiseRate(double sr) noexcept
{
    return sr > 0.0 && std::isfinite(sr) ? sr : 48000.0;
}

// One step of a one-pole glide; once a step no longer moves the float the
// glide lands on its target, or a fully-on lane or module would keep a few
// ulps of its dry signal for good.
float glide(float v, float target, float coef) noexcept
{
    const float next = v + coef * (target - v);
    return next == v ? target : next;
}

// floor(v) for the clock's range (|v| below 2^62, as positions are clamped
// to 1e12 quarters); without SSE4.1 std::floor is a library call.
double floorFast(double v) noexcept
{
    const double t = double(int64_t(v));
    return t > v ? t - 1.0 : t;
}

float frac01(double v) noexcept
{
    return float(v - floorFast(v));
}

// The key of a lane's source points, kind and tension.
uint64_t tableKey(const std::vector<float>& source, int kind, float tension) noexcept
{
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t key = uint64_t(source.size()) ^ (uint64_t(kind + 1) << 40) ^ 0x14650fb0739d0383ull;
    for (float f : source)
        key = (key ^ std::bit_cast<uint32_t>(f)) * kPrime;
    return ((key ^ std::bit_cast<uint32_t>(tension)) * kPrime) | 1u;
}

// What stays fixed for one lane over a whole process() call.
struct LanePlan {
    const float* v = nullptr; // the lane's 20 values
    const float* table = nullptr;
    int kind = 0;
    bool on = false;
    int trig = Shaper::Free;
    double rate = 4.0; // quarters
    double perRate = 0.25;
    double grid = 0.25;
    double swing = 0.0;
    double offset = 0.0;
    float smoothCoef = 1.0f;
    float ratio = 3.0f;
};

} // namespace

namespace {

// `n` zeroed floats in `block`; short of memory, `least` keep the lane
// running, mistimed.
void zeroedOrLeast(platform::ZeroedBlock& block, size_t n, size_t least = 4)
{
    if (!block.allocate(n))
        (void)block.allocate(least);
}

} // namespace

void StereoRing::resize(int32_t n)
{
    zeroedOrLeast(left, size_t(std::max(n, 4)));
    zeroedOrLeast(right, size_t(std::max(n, 4)));
    length = int32_t(std::min(left.size(), right.size()));
    writePos = 0;
    used = 0;
}

void StereoRing::clear() noexcept
{
    std::fill_n(left.begin(), used, 0.0f);
    std::fill_n(right.begin(), used, 0.0f);
    writePos = 0;
    used = 0;
}

void bakeLut(const std::vector<float>& points, float tension, float* table) noexcept
{
    const size_t count = points.size();
    if (count < 3) {
        std::fill_n(table, kShapeTable, 0.5f);
        return;
    }
    if (count < 6) {
        std::fill_n(table, kShapeTable, clampSafe(points[1], 0.0f, 1.0f));
        return;
    }
    const size_t n = count / 3;
    const float shift = (tension - 0.5f) * 2.0f;
    size_t j = 0;
    for (int i = 0; i < kShapeTable; ++i) {
        const float x = float(i) / 1024.0f;
        while (j + 1 < n - 1 && points[3 * (j + 1)] <= x)
            ++j;
        const float x0 = points[3 * j], y0 = points[3 * j + 1];
        const float x1 = points[3 * j + 3], y1 = points[3 * j + 4];
        float v;
        if (x >= x1) {
            v = y1;
        } else if (x1 - x0 <= 1e-6f) {
            v = y0;
        } else {
            float c = clampSafe(points[3 * j + 2] + shift, -1.0f, 1.0f);
            if (y1 < y0)
                c = -c;
            float u = clampSafe((x - x0) / (x1 - x0), 0.0f, 1.0f);
            if (c != 0.0f)
                u = u <= 0.0f ? 0.0f : std::pow(u, bendExponent(c));
            v = y0 + (y1 - y0) * u;
        }
        table[i] = clampSafe(v, 0.0f, 1.0f);
    }
}

ShaperMemory::ShaperMemory(double rate) : sampleRate(rate)
{
    const double sr = rate;
    timeRing.resize(ringLength(sr, 10.0, 8));
    delayRing.resize(ringLength(sr, 2.5, 8));
    chorusRing.resize(ringLength(sr, 0.06, 8));
    flangeRing.resize(ringLength(sr, 0.03, 8));
    widthRing.resize(ringLength(sr, 0.06, 8));
    phaseRing.resize(ringLength(sr, 0.03, 8));
    grainRing.resize(ringLength(sr, 2.0, 8));
    panRing.resize(ringLength(sr, 0.012, 8));
    tapeRing.resize(ringLength(sr, 0.05, 8));
    shiftRing.resize(ringLength(sr, 0.15, 8));
    const size_t repeat = size_t(uint32_t(sr * 4.0)) + 8;
    zeroedOrLeast(repeatLeft, repeat, 32);
    zeroedOrLeast(repeatRight, repeat, 32);
    const double combSeconds[4] = {0.037, 0.043, 0.053, 0.061};
    const double allpassSeconds[4] = {0.005, 0.007, 0.011, 0.013};
    for (size_t i = 0; i < 4; ++i) {
        zeroedOrLeast(combs[i].data, size_t(ringLength(sr, combSeconds[i] * 3.0, 4)));
        zeroedOrLeast(allpasses[i].data, size_t(ringLength(sr, allpassSeconds[i], 2)));
    }
}

void ShaperMemory::clear() noexcept
{
    for (StereoRing* r : {&timeRing, &delayRing, &chorusRing, &flangeRing, &widthRing, &phaseRing, &grainRing, &panRing,
                          &tapeRing, &shiftRing})
        r->clear();
    // The repeat buffers need no clearing: REP reads only the slice it has
    // recorded since its last trigger.
    for (MonoRing* r : {combs.data(), combs.data() + 1, combs.data() + 2, combs.data() + 3, allpasses.data(),
                        allpasses.data() + 1, allpasses.data() + 2, allpasses.data() + 3}) {
        std::fill(r->data.begin(), r->data.end(), 0.0f);
        r->writePos = 0;
    }
}

size_t ShaperMemory::bytes() const noexcept
{
    size_t n = 0;
    for (const StereoRing* r : {&timeRing, &delayRing, &chorusRing, &flangeRing, &widthRing, &phaseRing, &grainRing,
                                &panRing, &tapeRing, &shiftRing})
        n += r->left.size() + r->right.size();
    n += repeatLeft.size() + repeatRight.size();
    for (const MonoRing& r : combs)
        n += r.data.size();
    for (const MonoRing& r : allpasses)
        n += r.data.size();
    return n * sizeof(float);
}

std::shared_ptr<ShaperMemory> makeShaperMemory(double sampleRate)
{
    return std::make_shared<ShaperMemory>(sanitiseRate(sampleRate));
}

void Shaper::Impl::resetKernels() noexcept
{
    vol = {};
    time = {};
    filt = {};
    pan = {};
    rep = {};
    drive = {};
    phase = {};
    crush = {};
    verb = {};
    delay = {};
    chorus = {};
    width = {};
    multi = {};
    tape = {};
    grain = {};
    shift = {};
    noise = {};
    flange = {};
}

Shaper::Shaper() : impl_(std::make_unique<Impl>())
{
}

Shaper::~Shaper() = default;

void Shaper::prepare(double sampleRate, int /*maxBlock*/, bool ownMemory)
{
    Impl& m = *impl_;
    const double sr = sanitiseRate(sampleRate);
    m.sampleRate = sr;
    m.filter.prepare(sr, kShaperGrid);
    m.defaultFilterType = std::max(filter::findType("Ladder LP \xC2\xB7 24"), 1);

    // The old memories go first, so they and the new ones never add up.
    m.mem = nullptr;
    m.own.reset();
    if (ownMemory)
        m.own = makeShaperMemory(sr);
    m.mem = m.own.get();

    for (int k = 0; k < kNumLaneKinds; ++k) {
        m.defaultShapes[size_t(k)] = defaultShape(LaneKind(k));
        bakeLut(m.defaultShapes[size_t(k)], 0.5f, m.defaultTables[size_t(k)].data());
    }

    const auto follow = [sr](double seconds) { return float(1.0 - std::exp(-1.0 / (seconds * sr))); };
    m.fastUp = follow(0.0005);
    m.fastDown = follow(0.02);
    m.slowUp = follow(0.03);
    m.slowDown = follow(0.3);
    m.mixCoef = follow(0.02);
    m.laneFadeCoef = follow(0.005);
    m.controlCoef = float(1.0 - std::exp(-32.0 / (0.01 * sr)));
    reset();
}

void Shaper::reset() noexcept
{
    Impl& m = *impl_;
    playingSlot = 0;
    m.sampleCount = 0;
    for (LaneState& l : m.lanes) {
        l.freePhase = 0.0;
        l.syncPos = 0.0;
        l.tableKey = 0;
        l.checkedSerial = 0;
        l.smoothed = 0.0f;
        l.lastValue = 0.0f;
        l.head = 0.0f;
        l.fade = 0.0f;
        l.holdOff = 0;
        l.primed = false;
    }
    m.filter.reset();
    if (m.mem != nullptr)
        m.mem->clear();
    m.resetKernels();
    m.fastEnv = 0.0f;
    m.slowEnv = 0.0f;
    m.onsetArmed = true;
    m.quietCount = 0;
    m.chainPos = 0;
    m.lastMasterPhase = 0.0f;
    m.wasPlaying = false;
    m.mixLevel = 0.0f;
    m.mixPrimed = false;
    m.pendingCount = 0;
}

void Shaper::useMemory(ShaperMemory* memory) noexcept
{
    Impl& m = *impl_;
    if (memory != nullptr && memory->sampleRate != m.sampleRate)
        memory = nullptr;
    if (memory == m.mem)
        return;
    m.mem = memory;
    if (memory != nullptr)
        reset();
}

bool Shaper::hasMemory() const noexcept
{
    return impl_->mem != nullptr;
}

void Shaper::noteOn(int offset) noexcept
{
    Impl& m = *impl_;
    if (m.pendingCount >= kMaxNotes)
        return;
    m.pendingNotes[size_t(m.pendingCount++)] = std::max(offset, 0);
}

float Shaper::laneHead(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? impl_->lanes[size_t(lane)].head : 0.0f;
}

float Shaper::laneValue(int lane) const noexcept
{
    return lane >= 0 && lane < kLanes ? impl_->lanes[size_t(lane)].lastValue : 0.0f;
}

void Shaper::debugSetClock(int64_t samples, double samplesPerQuarter) noexcept
{
    Impl& m = *impl_;
    m.sampleCount = samples;
    const double spq = std::isfinite(samplesPerQuarter) ? std::max(samplesPerQuarter, 1.0) : 1.0;
    for (LaneState& l : m.lanes)
        l.freePhase = double(samples) / spq;
    m.onsetArmed = false;
    m.quietCount = 0;
}

namespace {

// The host clock of one process() call.
struct ShaperClock {
    double position = 0.0; // quarters at the block's first frame
    double spq = 1.0;      // samples per quarter
    double step = 1.0;     // quarters per sample
    bool playing = false;
};

// One sub-block: up to the next grid line.
struct ShaperSubBlock {
    int start = 0;
    int frames = 0;
    bool tick = false; // starts on a grid line
};

ShaperClock shaperClock(const HostTime& time) noexcept
{
    ShaperClock c;
    c.position = std::isfinite(time.position) ? std::clamp(time.position, -1e12, 1e12) : 0.0;
    const double tempo = std::isfinite(time.tempo) ? std::max(time.tempo, 1.0) : 1.0;
    const double hostRate = std::isfinite(time.sampleRate) ? time.sampleRate : 0.0;
    c.spq = std::clamp(hostRate * 60.0 / tempo, 1.0, 1e12);
    c.step = 1.0 / c.spq;
    c.playing = time.playing;
    return c;
}

// The playing slot of the chain; a chained slot with stored knobs plays its lanes' values.
int playShaperSlot(Shaper::Impl& m, const ShaperData& data, float* vals) noexcept
{
    const int chainLength = int(data.chain.size());
    const int slot = std::clamp(chainLength == 0 ? int(data.current)
                                                 : int(data.chain[size_t(m.chainPos % std::max(chainLength, 1))]),
                                0, kCardSlots - 1);
    const ShaperSlot& playing = data.slots[size_t(slot)];
    if (slot != data.current && playing.knobs.size() == size_t(Shaper::kParams))
        for (int i = Shaper::FirstLane; i < Shaper::kParams; ++i)
            vals[i] = finiteClamp(playing.knobs[size_t(i)], 1.0e6f);
    return slot;
}

// The lane's shape table: the kind's default, or the slot's points baked (again only when they changed).
const float* laneShapeTable(Shaper::Impl& m, LaneState& ls, const std::vector<float>& points, int kind, float tension,
                            int slot, uint64_t dataSerial) noexcept
{
    if (points.size() < 6 && tension == 0.5f)
        return m.defaultTables[size_t(kind)].data();
    const bool same = dataSerial != 0 && ls.checkedSerial == dataSerial && ls.checkedSlot == slot
        && ls.checkedKind == kind && ls.checkedTension == tension && ls.tableKey != 0;
    if (!same) {
        const std::vector<float>& source = points.size() < 6 ? m.defaultShapes[size_t(kind)] : points;
        const uint64_t key = tableKey(source, kind, tension);
        if (key != ls.tableKey) {
            bakeLut(source, tension, ls.table.data());
            ls.tableKey = key;
        }
        ls.checkedSerial = dataSerial;
        ls.checkedSlot = slot;
        ls.checkedKind = kind;
        ls.checkedTension = tension;
    }
    return ls.table.data();
}

// Fills the lanes' plans; returns the master lane (the fastest on lane, -1 when none is on).
int planShaperLanes(Shaper::Impl& m, std::array<LanePlan, Shaper::kLanes>& plans, float* vals,
                    const ShaperSlot& playing, int slot, uint64_t dataSerial, const HostTime& time, double spq,
                    float sr) noexcept
{
    int master = -1;
    for (int i = 0; i < Shaper::kLanes; ++i) {
        LanePlan& p = plans[size_t(i)];
        p.v = vals + Shaper::FirstLane + Shaper::kLaneParams * i;
        p.kind = truncClamp(p.v[Shaper::Kind], 0, kNumLaneKinds - 1);
        p.on = p.v[Shaper::LaneOn] > 0.5f;
        const float tension = std::clamp(p.v[Shaper::Tension] / 100.0f, 0.0f, 1.0f);
        p.table =
            laneShapeTable(m, m.lanes[size_t(i)], playing.lanes[size_t(i)].points, p.kind, tension, slot, dataSerial);
        p.trig = truncClamp(p.v[Shaper::Trig], 0, 3);
        p.rate = std::max(shaperRateQuarters(truncClamp(p.v[Shaper::Rate], 0, 7), time), 1e-6);
        p.perRate = 1.0 / p.rate;
        p.grid = std::max(shaperGridQuarters(truncClamp(p.v[Shaper::Grid], 0, 8)), 1e-6);
        p.swing = std::clamp(p.v[Shaper::Swing] / 100.0f, 0.0f, 1.0f);
        p.offset = std::clamp(p.v[Shaper::Phase] / 100.0f, 0.0f, 1.0f);
        const double s = std::clamp(p.v[Shaper::Smooth] / 100.0f, 0.0f, 1.0f);
        const double ms = 0.15 + s * s * (spq * p.grid / sr * 1000.0);
        p.smoothCoef = float(1.0 - std::exp(-1.0 / (sr * ms / 1000.0)));
        p.ratio = p.v[Shaper::Sense] < 0.0f ? 3.0f : 3.0f - 1.85f * std::min(p.v[Shaper::Sense] / 100.0f, 1.0f);
        if (p.on && (master < 0 || p.rate > plans[size_t(master)].rate))
            master = i;
    }
    return master;
}

// Input analysis (fast and slow envelopes, onsets after half a second of quiet) and the module's dry signal.
inline void analyseShaperInput(Shaper::Impl& m, const float* L, const float* R, int n) noexcept
{
    const int64_t quietLimit = int64_t(0.5 * m.sampleRate);
    for (int k = 0; k < n; ++k) {
        const float peak = std::max(std::abs(L[k]), std::abs(R[k]));
        m.fastEnv += (peak > m.fastEnv ? m.fastUp : m.fastDown) * (peak - m.fastEnv);
        m.slowEnv += (peak > m.slowEnv ? m.slowUp : m.slowDown) * (peak - m.slowEnv);
        if (!(std::abs(m.fastEnv) >= 1e-20f))
            m.fastEnv = 0.0f;
        if (!(std::abs(m.slowEnv) >= 1e-20f))
            m.slowEnv = 0.0f;
        m.fastBuf[size_t(k)] = m.fastEnv;
        m.slowBuf[size_t(k)] = m.slowEnv;
        bool onset = false;
        if (peak > 1e-4f) {
            onset = m.onsetArmed;
            m.onsetArmed = false;
            m.quietCount = 0;
        } else {
            if (m.quietCount >= quietLimit)
                m.onsetArmed = true;
            ++m.quietCount;
        }
        m.onsetBuf[size_t(k)] = onset;
        m.dryL[size_t(k)] = L[k];
        m.dryR[size_t(k)] = R[k];
    }
}

// Whether a TIME lane feeds the ring this sub-block (on, or fading out).
bool timeRingFed(const Shaper::Impl& m, const std::array<LanePlan, Shaper::kLanes>& plans) noexcept
{
    bool timeFed = false;
    for (int i = 0; i < Shaper::kLanes; ++i)
        timeFed |=
            plans[size_t(i)].kind == int(LaneKind::Time) && (plans[size_t(i)].on || m.lanes[size_t(i)].fade >= kOff);
    return timeFed;
}

// Restarts the lane's free clock on an input onset, on a note start (Midi) or on a transient, which then holds
// off for 50 ms (Audio).
inline void laneTriggers(const Shaper::Impl& m, const LanePlan& p, int k, int b, int notes, int& laneCursor,
                         int32_t& holdOff, double& freePhase) noexcept
{
    if (p.trig != Shaper::Sync && m.onsetBuf[size_t(k)])
        freePhase = 0.0;
    if (p.trig == Shaper::Midi)
        while (laneCursor < notes && b >= m.pendingNotes[size_t(laneCursor)]) {
            freePhase = 0.0;
            ++laneCursor;
        }
    if (p.trig == Shaper::Audio) {
        if (holdOff > 0) {
            --holdOff;
        } else if (m.fastBuf[size_t(k)] > 0.003f && m.fastBuf[size_t(k)] > p.ratio * m.slowBuf[size_t(k)]) {
            freePhase = 0.0;
            holdOff = int32_t(0.05 * m.sampleRate);
        }
    }
}

// Swing over pairs of grid cells: the first cell of a pair stretches, the second shrinks.
inline double swungTime(double t, const LanePlan& p) noexcept
{
    const double u = t / (2.0 * p.grid);
    const double whole = floorFast(u);
    const double f = u - whole;
    const double a = 0.5 + 0.25 * p.swing;
    const double g = f < a ? 0.5 * f / a : 0.5 + 0.5 * (f - a) / (1.0 - a);
    return 2.0 * p.grid * (whole + g);
}

// The lane's shape table at phase ph, between its 1024 steps.
inline float laneTableValue(const float* table, float ph) noexcept
{
    const float x = ph * 1024.0f;
    const int idx = std::clamp(int(x), 0, 1023);
    return table[idx] + (table[idx + 1] - table[idx]) * (x - float(idx));
}

// The master lane moves the slot chain on at each of its cycles and back to the start on an onset.
inline void followMasterLane(Shaper::Impl& m, const LanePlan& p, float ph, bool onset, int chainLength) noexcept
{
    if (m.lastMasterPhase - 0.5f > ph && chainLength >= 2)
        m.chainPos = (m.chainPos + 1) % chainLength;
    m.lastMasterPhase = ph;
    if (onset && p.trig != Shaper::Sync)
        m.chainPos = 0;
}

// The lane's shape over the sub-block into m.shapeBuf: clock, triggers, swing, table, smoothing. The master lane
// also moves the slot chain.
inline void runLaneShape(Shaper::Impl& m, const LanePlan& p, LaneState& ls, bool master, int chainLength,
                         const ShaperSubBlock& sb, const ShaperClock& clock, int cursor, int notes) noexcept
{
    const int n = sb.frames;
    int laneCursor = cursor;
    // The clock and smoother run in locals: stores into the lane's
    // record would chain every sample through memory.
    double freePhase = ls.freePhase, syncPos = ls.syncPos;
    float smoothed = ls.smoothed, ph = ls.head;
    int32_t holdOff = ls.holdOff;
    bool primed = ls.primed;
    float* shape = m.shapeBuf.data();
    for (int k = 0; k < n; ++k) {
        const int b = sb.start + k;
        laneTriggers(m, p, k, b, notes, laneCursor, holdOff, freePhase);
        double t;
        if (p.trig != Shaper::Sync) {
            t = freePhase;
            freePhase += clock.step;
        } else if (clock.playing) {
            t = clock.position + double(b) * clock.step;
            syncPos = t;
        } else {
            t = syncPos;
        }
        if (p.swing > 0.0)
            t = swungTime(t, p);
        ph = frac01(t * p.perRate + p.offset);
        const float v = laneTableValue(p.table, ph);
        if (!primed) {
            primed = true;
            smoothed = v;
        }
        smoothed += p.smoothCoef * (v - smoothed);
        shape[k] = smoothed;
        if (master)
            followMasterLane(m, p, ph, m.onsetBuf[size_t(k)], chainLength);
    }
    ls.freePhase = freePhase;
    ls.syncPos = syncPos;
    ls.smoothed = smoothed;
    ls.head = ph;
    ls.holdOff = holdOff;
    ls.primed = primed;
    ls.lastValue = m.shapeBuf[size_t(n - 1)];
}

// The lane's effect kernel on the bus, blended in by the lane's fade and blend.
inline void runLaneEffect(Shaper::Impl& m, const LanePlan& p, LaneState& ls, float* L, float* R,
                          const ShaperSubBlock& sb, double spq, LaneKernel kernel) noexcept
{
    const int n = sb.frames;
    const float depthTarget = std::clamp(p.v[Shaper::Depth] / 100.0f, 0.0f, 1.0f);
    const float blendTarget = std::clamp(p.v[Shaper::Blend] / 100.0f, 0.0f, 1.0f);
    if (ls.fade <= 0.0f) {
        ls.depth = depthTarget;
        ls.blend = blendTarget;
        ls.controlShape = m.shapeBuf[0];
    }
    if (sb.tick) {
        ls.depth += m.controlCoef * (depthTarget - ls.depth);
        ls.blend += m.controlCoef * (blendTarget - ls.blend);
        ls.controlShape = m.shapeBuf[0];
    }
    std::copy_n(L, n, m.laneDryL.data());
    std::copy_n(R, n, m.laneDryR.data());
    Ctx c;
    c.impl = &m;
    c.frames = n;
    c.cycleSamples = spq * p.rate;
    c.gridSamples = spq * p.grid;
    c.depth = ls.depth;
    c.floor = std::clamp(p.v[Shaper::Floor] / 100.0f, 0.0f, 1.0f);
    c.type = truncClamp(p.v[Shaper::Type], 0, 199);
    for (int j = 0; j < 4; ++j)
        c.knobs[size_t(j)] = std::clamp(p.v[Shaper::K1 + j] / 100.0f, 0.0f, 1.0f);
    c.mode1 = truncClamp(p.v[Shaper::M1], 0, 15);
    c.mode2 = truncClamp(p.v[Shaper::M2], 0, 15);
    c.tick = sb.tick;
    c.controlShape = ls.controlShape;
    kernel(c, L, R, m.shapeBuf.data());
    const float target = p.on ? 1.0f : 0.0f;
    for (int k = 0; k < n; ++k) {
        ls.fade = glide(ls.fade, target, m.laneFadeCoef);
        const float g = ls.fade * ls.blend;
        L[k] = m.laneDryL[size_t(k)] + (L[k] - m.laneDryL[size_t(k)]) * g;
        R[k] = m.laneDryR[size_t(k)] + (R[k] - m.laneDryR[size_t(k)]) * g;
    }
}

// Bypass (the module off and faded out), mix priming, and the chain's restart at a transport start; false when
// bypassed.
bool startShaperCall(Shaper::Impl& m, bool moduleOn, float targetMix, int frames, bool playing) noexcept
{
    if (!moduleOn && m.mixLevel < kOff) {
        m.mixLevel = 0.0f;
        m.pendingCount = 0;
        m.sampleCount += frames;
        m.mixPrimed = true;
        return false;
    }
    if (!m.mixPrimed) {
        m.mixLevel = targetMix;
        m.mixPrimed = true;
    }
    if (playing && !m.wasPlaying)
        m.chainPos = 0;
    m.wasPlaying = playing;
    return true;
}

// Every lane over the sub-block, shape first, then its effect.
inline void runShaperLanes(Shaper::Impl& m, const std::array<LanePlan, Shaper::kLanes>& plans, int master,
                           int chainLength, const ShaperSubBlock& sb, const ShaperClock& clock, int cursor, int notes,
                           float* L, float* R) noexcept
{
    const std::array<LaneKernel, kNumLaneKinds>& kernels = laneKernels();
    // An off TIME lane keeps the ring fed, once per sub-block and only
    // while no TIME lane runs its kernel: more writes would scramble the
    // ring's history.
    bool timeFed = timeRingFed(m, plans);
    for (int i = 0; i < Shaper::kLanes; ++i) {
        const LanePlan& p = plans[size_t(i)];
        LaneState& ls = m.lanes[size_t(i)];
        runLaneShape(m, p, ls, i == master, chainLength, sb, clock, cursor, notes);
        if (p.on || ls.fade >= kOff) {
            runLaneEffect(m, p, ls, L, R, sb, clock.spq, kernels[size_t(p.kind)]);
        } else {
            ls.fade = 0.0f;
            if (p.kind == int(LaneKind::Time) && !timeFed) {
                for (int k = 0; k < sb.frames; ++k)
                    m.mem->timeRing.write(L[k], R[k]);
                timeFed = true;
            }
        }
    }
}

// Module mix and output safety.
inline void mixShaperOutput(Shaper::Impl& m, float* L, float* R, int n, float targetMix) noexcept
{
    for (int k = 0; k < n; ++k) {
        m.mixLevel = glide(m.mixLevel, targetMix, m.mixCoef);
        float l = m.dryL[size_t(k)] + (L[k] - m.dryL[size_t(k)]) * m.mixLevel;
        float r = m.dryR[size_t(k)] + (R[k] - m.dryR[size_t(k)]) * m.mixLevel;
        if (!std::isfinite(l) || !std::isfinite(r))
            l = r = 0.0f;
        L[k] = std::clamp(l, -16.0f, 16.0f);
        R[k] = std::clamp(r, -16.0f, 16.0f);
    }
}

} // namespace

void Shaper::process(const float* values, const ShaperData& data, float* left, float* right, int frames,
                     const HostTime& time, uint64_t dataSerial) noexcept
{
    Impl& m = *impl_;
    if (frames <= 0 || values == nullptr || left == nullptr || right == nullptr)
        return;
    if (m.mem == nullptr) {
        m.pendingCount = 0;
        m.sampleCount += frames;
        return;
    }
    const float sr = float(m.sampleRate);

    // Working values, mix target, host clock.
    float* vals = m.values.data();
    for (int i = 0; i < kParams; ++i)
        vals[i] = finiteClamp(values[i], 1.0e6f);
    const ShaperClock clock = shaperClock(time);
    const bool moduleOn = vals[On] > 0.5f;
    const float targetMix = moduleOn ? std::clamp(vals[Mix] / 100.0f, 0.0f, 1.0f) : 0.0f;

    if (!startShaperCall(m, moduleOn, targetMix, frames, time.playing))
        return;

    const int chainLength = int(data.chain.size());
    const int slot = playShaperSlot(m, data, vals);
    playingSlot = slot;
    std::array<LanePlan, kLanes> plans;
    const int master = planShaperLanes(m, plans, vals, data.slots[size_t(slot)], slot, dataSerial, time, clock.spq, sr);

    const int notes = m.pendingCount;
    std::sort(m.pendingNotes.begin(), m.pendingNotes.begin() + notes);
    int cursor = 0;
    for (int s = 0; s < frames;) {
        const int phase = int(((m.sampleCount % kShaperGrid) + kShaperGrid) % kShaperGrid);
        const ShaperSubBlock sb{s, std::min(kShaperGrid - phase, frames - s), phase == 0};
        float* L = left + s;
        float* R = right + s;
        analyseShaperInput(m, L, R, sb.frames);

        runShaperLanes(m, plans, master, chainLength, sb, clock, cursor, notes, L, R);

        // The shared note cursor moves past this sub-block.
        while (cursor < notes && m.pendingNotes[size_t(cursor)] < s + sb.frames)
            ++cursor;
        mixShaperOutput(m, L, R, sb.frames, targetMix);
        m.sampleCount += sb.frames;
        s += sb.frames;
    }
    m.pendingCount = 0;
}

} // namespace vtl::flow
