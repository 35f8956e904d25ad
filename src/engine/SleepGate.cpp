/*
 * Decides when the engine may stop rendering, by counting silent frames until a hold time is
 * reached. Adopting a snapshot sets that hold from its steps, and count() adds each quiet block.
 * When a block begins, wakes() gathers the reasons to run and stayAsleep() acts on its result.
 */
#include "engine/SleepGate.h"

#include "core/Counts.h"
#include "engine/PatchSnapshot.h"
#include "fx/Effect.h"

#include <algorithm>
#include <cmath>

namespace vtl {

namespace {

constexpr float kQuiet = 1e-5f; // below: silent; above: wakes the engine

// Effect kinds whose tails need the long hold: Reverb, Delay, Granular, Tape, Splitter.
constexpr uint32_t kLongTailKinds = 0x410B;

bool loud(const float* left, const float* right, int n) noexcept
{
    // A NaN fails this comparison and so does not wake the engine, whereas in silent() it counts
    // as sound and prevents sleep.
    for (int i = 0; i < n; ++i)
        if (std::abs(left[i]) > kQuiet || (right != nullptr && std::abs(right[i]) > kQuiet))
            return true;
    return false;
}

bool silent(const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (!(std::abs(left[i]) < kQuiet) || (right != nullptr && !(std::abs(right[i]) < kQuiet)))
            return false;
    return true;
}

} // namespace

void SleepGate::prepare(double sampleRate) noexcept
{
    hold_ = int64_t(sampleRate);
    silent_ = 0;
    sleeping_ = false;
}

void SleepGate::setAllowed(bool allowed) noexcept
{
    allowed_ = allowed;
    if (!allowed) {
        sleeping_ = false;
        silent_ = 0;
    }
}

void SleepGate::adopt(const PatchSnapshot& snapshot, double sampleRate) noexcept
{
    hold_ = int64_t(sampleRate);
    deckStep_ = false;
    for (const graph::Step& s : snapshot.graph.steps) {
        if (s.kind == graph::NodeKind::Glitch)
            hold_ = std::max(hold_, int64_t(2.0 * sampleRate));
        if (s.kind == graph::NodeKind::Deck)
            deckStep_ = true;
        if (s.kind == graph::NodeKind::Effect && s.inst >= 0 && s.inst < kNumFxSlots
            && snapshot.effects[size_t(s.inst)]) {
            const int kind = int(snapshot.effects[size_t(s.inst)]->kind());
            if (kind >= 0 && kind < 32 && ((kLongTailKinds >> kind) & 1u))
                hold_ = int64_t(6.0 * sampleRate);
        }
    }
}

bool SleepGate::wakes(bool wake, bool playing, const float* inLeft, const float* inRight, int n) noexcept
{
    if (playing && !playing_)
        wake = true;
    // Stored on each call, since only the change from stopped to playing wakes; a transport that
    // keeps running does not.
    playing_ = playing;
    if (n >= 1 && inLeft != nullptr && !wake)
        wake = loud(inLeft, inRight, n);
    return wake;
}

bool SleepGate::stayAsleep(bool wake) noexcept
{
    if (!sleeping_)
        return false;
    if (!wake && allowed_)
        return true;
    sleeping_ = false;
    silent_ = 0;
    return false;
}

void SleepGate::count(const float* outLeft, const float* outRight, const float* inLeft, const float* inRight,
                      int n) noexcept
{
    const bool quiet = silent(outLeft, outRight, n) && (inLeft == nullptr || silent(inLeft, inRight, n));
    silent_ = quiet ? silent_ + n : 0;
    // Whole blocks are counted: with a hold of 48000 and blocks of 512, sleep starts after the
    // 94th quiet block, at 48128 frames.
    if (silent_ >= hold_)
        sleeping_ = true;
}

} // namespace vtl
