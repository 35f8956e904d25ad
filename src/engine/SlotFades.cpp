#include "engine/SlotFades.h"

#include "core/HostTime.h"
#include "engine/PatchSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vtl {

namespace {

// Samples that are not finite become 0, as after any effect the runner runs.
void clean(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = std::abs(x[i]) <= std::numeric_limits<float>::max() ? x[i] : 0.0f;
}

float peak(const float* x, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

constexpr uint64_t bit(int slot) noexcept
{
    return uint64_t(1) << slot;
}

} // namespace

float SlotFades::Fade::share(int k) const noexcept
{
    return std::clamp(float(done + k) / float(length), 0.0f, 1.0f);
}

void SlotFades::prepare(double sampleRate) noexcept
{
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    fadeFrames_ = std::max(1, int(std::lround(rate * double(kSeconds))));
    clear();
}

void SlotFades::clear() noexcept
{
    fades_.fill(Fade{});
}

bool SlotFades::holdBack(const PatchSnapshot& current, const PatchSnapshot& next, uint64_t restarts,
                         bool sounding) noexcept
{
    uint64_t changes = 0;
    bool fills = false, leaves = false;
    for (int s = 0; s < kSlots; ++s) {
        const fx::Effect* now = current.effects[size_t(s)].get();
        const fx::Effect* then = next.effects[size_t(s)].get();
        const bool restart = (restarts & bit(s)) != 0;
        fills = fills || (now == nullptr && then != nullptr);
        if (now == nullptr || (now == then && !restart))
            continue;
        changes |= bit(s);
        // A Splitter runs other slots: as the earlier instance of a crossfade
        // it would run the new snapshot's bands a second time.
        leaves = leaves || then == nullptr || restart || now->kind() == fx::Kind::Splitter;
    }
    // Fades of one change share their course: a slot that fades after another
    // mixes both patches' sides by its own share alone.
    bool moving = false;
    for (const Fade& f : fades_)
        moving = moving || f.moving();
    if (moving)
        return std::any_of(fades_.begin(), fades_.end(), [](const Fade& f) { return f.way == Way::Out && f.moving(); })
            || changes != 0 || fills;
    if (!leaves || !sounding)
        return false;
    bool started = false;
    for (int s = 0; s < kSlots; ++s) {
        Fade& f = fades_[size_t(s)];
        if ((changes & bit(s)) == 0 || f.way == Way::Out)
            continue;
        f = Fade{};
        f.way = Way::Out;
        f.length = fadeFrames_;
        started = true;
    }
    return started;
}

uint64_t SlotFades::adopt(const PatchSnapshot* previous, const PatchSnapshot& next, bool sounding, int wait) noexcept
{
    uint64_t ghosts = 0;
    for (int s = 0; s < kSlots; ++s) {
        Fade& f = fades_[size_t(s)];
        fx::Effect* live = next.effects[size_t(s)].get();
        fx::Effect* before = previous != nullptr ? previous->effects[size_t(s)].get() : nullptr;
        if (live == nullptr) {
            f = Fade{};
            continue;
        }
        // Faded out for this snapshot: the instance comes back in from the
        // dry signal, a kept one started over (its state belongs to the
        // settings it had).
        const bool out = f.way == Way::Out;
        if (live == before && !out)
            continue;
        if (live == before)
            live->reset();
        f = Fade{};
        if (!out && (!sounding || previous == nullptr))
            continue;
        f.intoSound = sounding;
        f.way = Way::In;
        f.length = fadeFrames_;
        f.done = -std::max(wait, 0);
        if (!out && before != nullptr && before->kind() != fx::Kind::Splitter && live->kind() != fx::Kind::Splitter) {
            f.ghost = before;
            f.ghostSequence = previous->sequence;
            ghosts |= bit(s);
        }
    }
    return ghosts;
}

void SlotFades::setGhostParams(int slot, const fx::Params& params) noexcept
{
    Fade& f = fades_[size_t(slot)];
    f.params = params;
    if (params.knobs != nullptr) {
        std::copy_n(params.knobs, kKnobs, f.knobs.begin());
        f.params.knobs = f.knobs.data();
    }
}

void SlotFades::run(int slot, fx::Effect& live, const fx::Params& params, float* left, float* right, int n,
                    const HostTime& time, const Sides* sides) noexcept
{
    Fade& f = fades_[size_t(slot)];
    // Faded out: a wire, the instance not run.
    if (!f.moving())
        return;
    const double samplesPerQuarter = std::max(time.sampleRate * 60.0 / std::max(time.tempo, 1.0), 1.0);
    for (int done = 0; done < n; done += kPiece) {
        const int m = std::min(kPiece, n - done);
        float* l = left + done;
        float* r = right + done;
        HostTime t = time;
        t.position += double(done) / samplesPerQuarter;
        // What leaves and what comes in: without sides, both hear the mix.
        float* oldL = sides != nullptr ? sides->oldLeft + done : oldL_[size_t(slot)].data();
        float* oldR = sides != nullptr ? sides->oldRight + done : oldR_[size_t(slot)].data();
        float* newL = sides != nullptr ? sides->newLeft + done : l;
        float* newR = sides != nullptr ? sides->newRight + done : r;
        if (sides == nullptr) {
            std::copy_n(l, m, oldL);
            std::copy_n(r, m, oldR);
        }
        fx::Effect* oldEffect = f.way == Way::In ? f.ghost : &live;
        if (oldEffect != nullptr) {
            oldEffect->process(f.way == Way::In ? f.params : params, oldL, oldR, m, t);
            clean(oldL, m);
            clean(oldR, m);
        }
        if (f.way == Way::In && f.done >= 0) {
            // The instance that comes in meets the sound it takes over, not
            // the silence a new instance before it may start with.
            if (f.intoSound && (peak(newL, m) > fx::kSilentPeak || peak(newR, m) > fx::kSilentPeak)) {
                live.startIntoSound();
                f.intoSound = false;
            }
            live.process(params, newL, newR, m, t);
            clean(newL, m);
            clean(newR, m);
        }
        for (int i = 0; i < m; ++i) {
            const float s = f.share(done + i + 1);
            l[i] = s < 1.0f ? oldL[i] + s * (newL[i] - oldL[i]) : newL[i];
            r[i] = s < 1.0f ? oldR[i] + s * (newR[i] - oldR[i]) : newR[i];
        }
    }
}

void SlotFades::advance(int n) noexcept
{
    for (Fade& f : fades_) {
        if (!f.moving())
            continue;
        f.done = std::min(f.done + n, f.length);
        if (f.way == Way::In && f.done >= f.length)
            f = Fade{};
    }
}

int SlotFades::framesLeft() const noexcept
{
    int left = 0;
    for (const Fade& f : fades_)
        if (f.moving())
            left = std::max(left, f.length - f.done);
    return left;
}

uint64_t SlotFades::inUseFrom() const noexcept
{
    uint64_t oldest = 0;
    for (const Fade& f : fades_)
        if (f.ghost != nullptr && (oldest == 0 || f.ghostSequence < oldest))
            oldest = f.ghostSequence;
    return oldest;
}

} // namespace vtl
