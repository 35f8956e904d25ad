/*
 * Turns one arpeggiator step into scheduled notes with their end times. fireStep() finds the slot
 * and step, chooses live or stored knob values, picks a held note, then works out pitch, octave,
 * velocity, gate and roll before queuing the sub-notes through schedule(). Its random decisions
 * share one generator state, so adding, removing or reordering a draw changes what follows; the
 * chance table uses separately seeded generators. Walk position, chain position, step counter and
 * slide flag carry over between steps.
 */
#include "core/BendCurve.h"
#include "core/Numeric.h"
#include "core/Rng.h"
#include "flow/Arp.h"

#include <algorithm>
#include <cmath>

namespace vtl::flow {

namespace {

// A percent knob as 0..1.
float unitFromPercent(float percent) noexcept
{
    return std::clamp(percent / 100.0f, 0.0f, 1.0f);
}

// Bends x in 0..1 with a curve knob: 50 leaves it, above bends up, below down.
float shape(float x, float curveKnob) noexcept
{
    const float c = std::clamp((curveKnob - 50.0f) / 50.0f, -1.0f, 1.0f);
    if (c == 0.0f)
        return x;
    if (x <= 0.0f)
        return 0.0f;
    return std::pow(x, bendExponentRecip(c));
}

int64_t roundSamples(double v) noexcept
{
    // The bound comes before the cast because converting a double outside the int64_t range is
    // undefined.
    return int64_t(clampSafe(std::round(v), -1.0e15, 1.0e15));
}

int64_t truncSamples(double v) noexcept
{
    return int64_t(clampSafe(std::trunc(v), -1.0e15, 1.0e15));
}

const ArpPattern& patternOf(const ArpData& data, int slot) noexcept
{
    const ArpPattern& p = data.slots[size_t(slot)];
    return p.steps.empty() ? defaultArpPattern() : p;
}

int slotOf(const ArpData& data, int chainPos) noexcept
{
    const int n = int(data.chain.size());
    const int slot = n == 0 ? data.current : data.chain[size_t(chainPos % n)];
    return std::clamp(slot, 0, kCardSlots - 1);
}

// Knob p of the values as 0..1.
float arpKnob(const float* v, int p) noexcept
{
    return unitFromPercent(v[p]);
}

} // namespace

int32_t Arp::driftSeed(int loopCount, int tableSeed) noexcept
{
    // Unsigned arithmetic wraps by definition where signed would overflow. Loop 1 with table seed
    // 2 gives 104729 + 15838 + 3 = 120570.
    const uint32_t s = uint32_t(loopCount) * 104729u + uint32_t(tableSeed) * 7919u + 3u;
    return int32_t(s);
}

uint64_t Arp::drawRaw() noexcept
{
    Rng rng = Rng::withState(rngState_);
    const uint64_t x = rng.next();
    rngState_ = rng.state();
    return x;
}

float Arp::draw() noexcept
{
    // Keeps the top 24 bits, which a float holds exactly, so the result lies in 0..1 and never
    // rounds up to 1.
    return float(drawRaw() >> 40) * (1.0f / 16777216.0f);
}

void Arp::fireStep(const float* values, const ArpData& data, int64_t now, int64_t stepLen) noexcept
{
    // Runs once per fired step, even a silent one, because it advances the step counter.
    const StepPlace place = nextStepPlace(values, data);
    std::array<float, kParams> stored{};
    const float* v = stepKnobs(values, data, place.slot, stored);
    currentSlot_ = place.slot;
    currentStep_ = place.stepIndex;
    refreshChanceTable(v);

    const ArpStep& step = place.pattern->steps.empty() ? ArpStep{} : place.pattern->steps[size_t(place.stepIndex)];
    // Steps with an odd index start late by up to half a step: swing 50 with a 6000-sample step
    // delays them by 1500 samples.
    const int64_t delay =
        (place.stepIndex % 2 == 1) ? roundSamples(double(arpKnob(v, Swing)) * 0.5 * double(stepLen)) : 0;
    const int64_t stepStart = now + delay;
    // Comes before the rest check, so silent steps also update the wave and use up one draw.
    waveValue_ = stepWave(v, step);
    if (!step.on || heldCount_ == 0) {
        slideNext_ = false;
        return;
    }

    const std::array<Held, kMaxHeld> order = heldInOrder(v);
    // Must precede the lookup: it brings arpPos_ into 0..total-1, and the modulo below relies on
    // at least one held note. With three held notes, position 4 picks index 1, one octave up.
    walk(v);
    const Held& chosen = order[size_t(arpPos_ % heldCount_)];
    const int base = chosen.note + 12 * (arpPos_ / heldCount_);
    const int target = pitchTarget(v, step, base);
    int note = target + 12 * octaveShift(v, step, place.stepIndex);

    // Chance and mix.
    if (!(chanceTable_[size_t(place.stepIndex % 64)]
          < 1.0f + arpKnob(v, ChanceAmount) * (step.chance - 1.0f) + v[ChanceBias] / 100.0f)) {
        // Reached when the table entry is not below the threshold. With amount 100, step chance
        // 0.25 and bias 0 the threshold is 0.25, so an entry of 0.4 rests. The walk has already
        // moved on by then.
        slideNext_ = false;
        return;
    }
    const float mix = arpKnob(v, Mix);
    if (mix <= 0.001f) {
        slideNext_ = false;
        return;
    }
    while (note > 127)
        note -= 12;
    while (note < 0)
        note += 12;

    StepNote played;
    played.note = note;
    played.channel = chosen.channel;
    played.velocity = stepVelocity(v, step, chosen.velocity, mix);
    played.gate = stepGate(v, step);
    // Tie and slide are drawn separately before being combined, so the generator advances twice
    // whatever the first result.
    const bool tie = arpKnob(v, GateSlide) > draw();
    const bool slide = arpKnob(v, PitchSlide) > draw();
    played.held = slide || tie;
    played.count = rollCount(v, step);
    // Reads the slide flag left by the previous step, so it has to come before slideNext_ is
    // overwritten below.
    played.glide = slideNext_ && lastNote_ >= 0;
    played.glideMs = played.glide ? std::max(arpKnob(v, Glide) * 600.0f, 40.0f) : arpKnob(v, Glide) * 600.0f;
    slideNext_ = slide;
    scheduleSubNotes(v, played, stepStart, stepLen);
    lastNote_ = note;
}

Arp::StepPlace Arp::nextStepPlace(const float* live, const ArpData& data) noexcept
{
    StepPlace place;
    place.slot = slotOf(data, chainPos_);
    place.pattern = &patternOf(data, place.slot);
    int len = std::max(int(place.pattern->steps.size()), 1);
    // A cycle ends when the running counter reaches a multiple of the playing pattern's length.
    // loopCount_ goes up before the drift, which gives each cycle its own drift seed.
    if (stepCounter_ >= 1 && stepCounter_ % len == 0) {
        ++loopCount_;
        chainPos_ = (chainPos_ + 1) % std::max(int(data.chain.size()), 1);
        place.slot = slotOf(data, chainPos_);
        place.pattern = &patternOf(data, place.slot);
        len = std::max(int(place.pattern->steps.size()), 1);
        driftChanceTable(live);
    }
    place.stepIndex = int(stepCounter_ % len);
    ++stepCounter_;
    return place;
}

void Arp::driftChanceTable(const float* live) noexcept
{
    const float d = unitFromPercent(live[ChanceDrift]);
    if (d > 0.0f) {
        // Both numbers are drawn for every entry, replaced or not, so the drift amount never
        // shifts the sequence. At 25 percent, about a quarter of the entries take a new value.
        Rng drift(uint64_t(int64_t(driftSeed(loopCount_, tableSeed_))));
        for (float& entry : chanceTable_) {
            const float a = drift.uniform();
            const float b = drift.uniform();
            if (a < d)
                entry = b;
        }
    }
}

// A chained slot with stored knobs plays them, with the live on and mix.
const float* Arp::stepKnobs(const float* live, const ArpData& data, int slot,
                            std::array<float, kParams>& stored) noexcept
{
    const std::vector<float>& knobs = data.slots[size_t(slot)].knobs;
    // Stored knobs apply only to a slot other than the current one, and only when the list has
    // exactly kParams values. The pointer returned at the end refers to the caller's array, which
    // must outlive its use.
    if (slot == data.current || int(knobs.size()) != kParams)
        return live;
    for (int i = 0; i < kParams; ++i) {
        const float x = knobs[size_t(i)];
        stored[size_t(i)] = std::isfinite(x) ? std::clamp(x, -1.0e6f, 1.0e6f) : 0.0f;
    }
    stored[On] = live[On];
    stored[Mix] = live[Mix];
    return stored.data();
}

void Arp::refreshChanceTable(const float* v) noexcept
{
    // The table is rebuilt only when the seed changes, so drifted entries last from step to step.
    // tableSeed_ starts at -1, outside 0..16, which forces a build on the first step.
    const int seed = truncClamp(v[ChanceSeed], 0, 16);
    if (seed != tableSeed_) {
        Rng table(uint64_t(int64_t(seed * 7919 + 1)));
        for (float& entry : chanceTable_)
            entry = table.uniform();
        tableSeed_ = seed;
    }
}

// The wave value, drawn every step.
float Arp::stepWave(const float* v, const ArpStep& step) noexcept
{
    const float w = shape(clampSafe(step.wave, 0.0f, 1.0f), v[WaveCurve]);
    const float depth = arpKnob(v, WaveDepth);
    const float spread = arpKnob(v, WaveRandom) * 0.25f;
    const float u = draw();
    return std::clamp(arpKnob(v, Timbre) * (depth * (2.0f * w - 1.0f) + spread * (2.0f * u - 1.0f)), -1.0f, 1.0f);
}

std::array<Arp::Held, Arp::kMaxHeld> Arp::heldInOrder(const float* v) const noexcept
{
    std::array<Held, kMaxHeld> order{};
    // Sorting works on a copy, so held_ keeps its own order; entries from heldCount_ on are blank.
    std::copy_n(held_.begin(), heldCount_, order.begin());
    if (v[Sorted] > 0.5f)
        std::sort(order.begin(), order.begin() + heldCount_,
                  [](const Held& a, const Held& b) { return a.note < b.note; });
    else
        std::sort(order.begin(), order.begin() + heldCount_,
                  [](const Held& a, const Held& b) { return a.order < b.order; });
    return order;
}

// Moves the walk position over the held notes times the octaves.
void Arp::walk(const float* v) noexcept
{
    const int octaves = truncClamp(v[Octaves], 1, 4);
    const int total = heldCount_ * octaves;
    const float dirValue = v[Direction];
    const int dir = dirValue < 0.0f ? 0 : truncClamp(dirValue, 0, 3);
    if (dir == 0) {
        arpPos_ = (arpPos_ + 1 + total) % total;
    } else if (dir == 1) {
        arpPos_ = arpPos_ < 0 ? total - 1 : (arpPos_ - 1 + total) % total;
    } else if (dir == 2) {
        if (total == 1) {
            arpPos_ = 0;
        } else if (arpPos_ < 0) {
            arpPos_ = 0;
            arpDir_ = 1;
        } else {
            // Turning at the ends plays them once: three positions go 0, 1, 2, 1, 0. If keys were
            // released, arpPos_ may exceed the new total; moving up from 5 with a total of 3 turns
            // back to 4 and is clamped to 2.
            int next = arpPos_ + arpDir_;
            if (next >= total || next < 0) {
                arpDir_ = -arpDir_;
                next = arpPos_ + arpDir_;
            }
            arpPos_ = std::clamp(next, 0, total - 1);
        }
    } else {
        arpPos_ = int(drawRaw() % uint64_t(total));
    }
    arpPos_ = std::clamp(arpPos_, 0, total - 1);
}

// The step's pitch offset from `base`, quantised to the held notes' pitch classes by chance.
int Arp::pitchTarget(const float* v, const ArpStep& step, int base) noexcept
{
    float x = std::clamp((clampSafe(step.pitch / 3.0f, -1.0f, 1.0f) + 1.0f) / 2.0f, 0.0f, 1.0f);
    x = shape(x, v[PitchCurve]);
    // At full range the offset spans 24 semitones either way: a step pitch of 1.5 with a neutral
    // curve gives x = 0.75 and an offset of 12.
    const int offset = int(std::round((2.0f * x - 1.0f) * 3.0f * 8.0f * arpKnob(v, PitchRange)));
    const int target = base + offset;
    // An unmoved note is neither quantised nor costs a draw.
    if (offset == 0)
        return target;
    const float u = draw();
    return arpKnob(v, PitchQuant) > u ? nearestHeldPitch(target) : target;
}

int Arp::nearestHeldPitch(int target) const noexcept
{
    const int b = (target / 12) * 12;
    int best = 1000;
    int result = target;
    // Tries each held pitch class in the octaves around the target. For target 61 with C and E
    // held, 60 is 1 away and 64 is 3 away, so 60 wins; on a tie the earlier entry in held_ stays.
    for (int i = 0; i < heldCount_; ++i) {
        const int pc = held_[size_t(i)].note % 12;
        for (int j = -6; j <= 6; ++j) {
            const int candidate = b + pc + 12 * j;
            const int dist = std::abs(candidate - target);
            if (candidate >= 0 && candidate <= 127 && dist < best) {
                result = candidate;
                best = dist;
            }
        }
    }
    return result;
}

int Arp::octaveShift(const float* v, const ArpStep& step, int stepIndex) noexcept
{
    const int r = truncClamp(v[OctRange], 0, 4);
    int oct = truncClamp(v[OctBias], -4, 4) + r * int(std::round(clampSafe(step.oct, -1.0f, 1.0f)));
    if (arpKnob(v, OctRandom) > draw()) {
        // With m = 2 the remainder is 0..4, so the shift is -2..2; a range of 0 still allows one
        // octave either way.
        const int m = std::max(r, 1);
        oct += int(drawRaw() % uint64_t(2 * m + 1)) - m;
    }
    if (stepIndex % 2 == 1)
        oct += int(std::round(2.0f * arpKnob(v, OctSpread)));
    return std::clamp(oct, -4, 4);
}

// From the held note's velocity toward the step's, with random spread, floor and mix.
float Arp::stepVelocity(const float* v, const ArpStep& step, float heldVelocity, float mix) noexcept
{
    const float h = heldVelocity;
    // Blends by the range knob: held 0.5, shaped step value 1.0 and range 50 give 0.75.
    float vel = h + arpKnob(v, VelRange) * (shape(clampSafe(step.vel, 0.0f, 1.0f), v[VelCurve]) - h);
    vel += arpKnob(v, VelRandom) * 0.3f * (2.0f * draw() - 1.0f);
    const float floorVel = std::max(arpKnob(v, VelFloor), 0.01f);
    vel = clampSafe(vel, floorVel, 1.0f);
    return std::max(std::min(2.0f * mix, 1.0f) * vel, 0.005f);
}

// The gate as a fraction of the step.
float Arp::stepGate(const float* v, const ArpStep& step) noexcept
{
    // A gate length of 50 leaves the shaped gate as it is and 100 doubles it.
    float g = shape(clampSafe(step.gate, 0.0f, 1.0f), v[GateCurve]) * v[GateLength] / 50.0f;
    g *= 1.0f + arpKnob(v, GateRandom) * 0.5f * (2.0f * draw() - 1.0f);
    return clampSafe(g, 0.02f, 1.0f);
}

// How many sub-notes the step plays: the programmed roll by chance, else the random roll.
int Arp::rollCount(const float* v, const ArpStep& step) noexcept
{
    int count = 1;
    const int programmed = int(std::round(clampSafe(step.roll, -8.0f, 8.0f)));
    bool rolled = false;
    if (programmed >= 2) {
        if (arpKnob(v, RollAmount) > draw()) {
            count = std::min(programmed, 4);
            rolled = true;
        }
    }
    // The draw stands first in the condition, so the generator advances even when RollCount is
    // below 1.
    if (!rolled) {
        if (arpKnob(v, Roll) > draw() && v[RollCount] >= 1.0f)
            count = truncClamp(v[RollCount], 1, 4);
    }
    return count;
}

// Sub-note timing and scheduling.
void Arp::scheduleSubNotes(const float* v, const StepNote& s, int64_t stepStart, int64_t stepLen) noexcept
{
    const int count = s.count;
    const double cc = arpKnob(v, RollCurve);
    // The curve is fixed at 0 and 1, so the sub-notes always divide the whole step. With two
    // sub-notes, a full curve and 6000 samples, the second moves from 3000 to 4500.
    const auto pos = [&](int i) {
        const double t = double(i) / double(count);
        const double curve = t + cc * ((1.0 - (1.0 - t) * (1.0 - t)) - t);
        return roundSamples(double(stepLen) * curve);
    };
    // Capped at 0.9 so that a roll leaves a gap before the next sub-note where the spacing allows
    // it.
    const double gShort = std::min(double(s.gate), 0.9);
    const float decay = 1.0f - 0.7f * arpKnob(v, RollDecay);
    for (int i = 0; i < count; ++i) {
        const int64_t start = stepStart + pos(i);
        int64_t off = 0;
        // A single held or full-gate note ends 2 ms and one sample past the step, 97 samples at
        // 48000 Hz, so it overlaps a note starting at the step's end. Sub-notes of a roll ignore
        // the hold.
        if (count == 1) {
            if (s.gate >= 0.999f || s.held)
                off = stepStart + stepLen + truncSamples(0.002 * sampleRate_) + 1;
            else
                off = stepStart + std::max<int64_t>(1, roundSamples(double(stepLen) * double(s.gate)));
        } else {
            off = start + std::max<int64_t>(1, truncSamples(gShort * double(pos(i + 1) - pos(i))));
        }
        NoteEvent e;
        e.kind = NoteEvent::NoteOn;
        e.channel = s.channel;
        e.note = uint8_t(s.note);
        // Each repeat is scaled by decay once more: at full roll decay the factors are 1, 0.3 and
        // 0.09.
        e.value =
            i == 0 ? std::min(s.velocity, 1.0f) : std::clamp(s.velocity * std::pow(decay, float(i)), 0.005f, 1.0f);
        e.sampleOffset = 0;
        e.noteId = newId();
        // The absolute start time travels beside the event, whose offset is left at 0. The shared
        // id ties the info to its note, and only the first sub-note glides.
        schedule(start, off, e, NoteInfo{e.noteId, i == 0 && s.glide, s.glideMs, waveValue_});
    }
}

} // namespace vtl::flow
