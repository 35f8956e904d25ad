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

} // namespace

void SlotFades::prepare(double sampleRate) noexcept
{
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    fadeFrames_ = std::max(1, int(rate * double(kSeconds)));
    fadeStep_ = 1.0f / float(fadeFrames_);
    clear();
}

void SlotFades::clear() noexcept
{
    fades_.fill(Fade{});
}

bool SlotFades::holdBack(const PatchSnapshot& current, const PatchSnapshot& next, int frames, bool sounding) noexcept
{
    bool sounds = false;
    for (int s = 0; s < kSlots; ++s) {
        if (!current.effects[size_t(s)] || next.effects[size_t(s)])
            continue;
        Fade& f = fades_[size_t(s)];
        if (f.step >= 0.0f) {
            if (!sounding)
                continue;
            // Out to the dry signal over the last frames of this block, or over
            // whole blocks when they are shorter than a fade.
            const int length =
                frames >= fadeFrames_ || frames < 1 ? fadeFrames_ : frames * ((fadeFrames_ + frames - 1) / frames);
            f.ghost = nullptr;
            f.ghostSequence = 0;
            f.wait = std::max(frames - length, 0);
            f.step = -1.0f / float(length);
        }
        sounds = sounds || f.gain > 0.0f;
    }
    return sounds;
}

uint64_t SlotFades::adopt(const PatchSnapshot* previous, const PatchSnapshot& next, bool sounding) noexcept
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
        if (live == before) {
            // Faded out for a snapshot that would have dropped it, and kept after all.
            if (f.step < 0.0f) {
                f.step = fadeStep_;
                f.wait = 0;
            }
            continue;
        }
        // The earlier instance was heard whole unless a fade had taken it toward its dry signal.
        const bool beforeWhole = f.gain >= 1.0f && f.step >= 0.0f;
        f = Fade{};
        if (!sounding || previous == nullptr)
            continue;
        live->startIntoSound();
        f.gain = 0.0f;
        f.step = fadeStep_;
        // A Splitter runs other slots: as the earlier instance it would run
        // the new snapshot's bands a second time.
        if (before != nullptr && beforeWhole && before->kind() != fx::Kind::Splitter
            && live->kind() != fx::Kind::Splitter) {
            f.ghost = before;
            f.ghostSequence = previous->sequence;
            ghosts |= uint64_t(1) << s;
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
                    const HostTime& time) noexcept
{
    Fade& f = fades_[size_t(slot)];
    float* fromL = fromL_[size_t(slot)].data();
    float* fromR = fromR_[size_t(slot)].data();
    // Fully out: the dry signal, and the instance is not run.
    const bool liveHeard = f.gain > 0.0f || f.step > 0.0f || f.wait > 0;
    const double samplesPerQuarter = std::max(time.sampleRate * 60.0 / std::max(time.tempo, 1.0), 1.0);
    for (int done = 0; done < n; done += kPiece) {
        const int m = std::min(kPiece, n - done);
        float* l = left + done;
        float* r = right + done;
        HostTime t = time;
        t.position += double(done) / samplesPerQuarter;
        std::copy_n(l, m, fromL);
        std::copy_n(r, m, fromR);
        if (f.ghost != nullptr) {
            f.ghost->process(f.params, fromL, fromR, m, t);
            clean(fromL, m);
            clean(fromR, m);
        }
        if (liveHeard) {
            live.process(params, l, r, m, t);
            clean(l, m);
            clean(r, m);
        }
        for (int i = 0; i < m; ++i) {
            const int k = done + i + 1; // frames into the sub-block, this one included
            const float g = k > f.wait ? std::clamp(f.gain + f.step * float(k - f.wait), 0.0f, 1.0f) : f.gain;
            l[i] = fromL[i] + g * (l[i] - fromL[i]);
            r[i] = fromR[i] + g * (r[i] - fromR[i]);
        }
    }
}

void SlotFades::advance(int n) noexcept
{
    for (Fade& f : fades_) {
        if (!f.running())
            continue;
        if (f.wait >= n) {
            f.wait -= n;
            continue;
        }
        f.gain = std::clamp(f.gain + f.step * float(n - f.wait), 0.0f, 1.0f);
        f.wait = 0;
        if (f.step > 0.0f && f.gain >= 1.0f)
            f = Fade{};
    }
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
