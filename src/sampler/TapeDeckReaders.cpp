/*
 * Copies loops and takes out of the deck while the audio thread may be changing them. No lock is
 * taken: underCounter() waits for an even counter, picks a buffer and lets copyBuffer() or
 * takeBpm() read it, and the result counts only if the list's counter and the buffer's own are
 * unchanged afterwards. Otherwise the read is repeated, up to a fixed number of attempts.
 * copyTake() then resamples its private copy to the current speed, and takeFileName() builds a
 * name for a take without using the deck's state.
 */
#include "sampler/CatmullRom.h"
#include "sampler/TapeDeckImpl.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vtl::deck {

namespace {

constexpr int kCopyAttempts = 200;
constexpr int kBpmAttempts = 100;
constexpr size_t kMaxNameBytes = 255;
constexpr const char* kDash = " \xE2\x80\x93 "; // space, en dash, space

bool odd(int32_t v) noexcept
{
    return (v & 1) != 0;
}

// A counter's value after the copy: the release half keeps the copy's loads
// before it (an acquire fence would too, but is not modelled by the thread
// sanitizer), and a read-modify-write sees the newest value.
int32_t recheck(std::atomic<int32_t>& counter) noexcept
{
    return counter.fetch_add(0, std::memory_order_acq_rel);
}

// Path separators and control characters become '-'.
std::string cleanName(std::string s)
{
    for (char& ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F)
            ch = '-';
    }
    return s;
}

// Reads the buffer `pick()` names under `guard` until `read(buffer, seen)`
// succeeds or the attempts run out; false without a buffer or a
// consistent read.
template <class Pick, class Read>
bool underCounter(std::atomic<int32_t>& guard, int attempts, Pick&& pick, Read&& read)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int32_t seen = guard.load(std::memory_order_acquire);
        // Odd means a change is under way; yielding gives the writer time, and the wait uses up an
        // attempt.
        if (odd(seen)) {
            sched_yield();
            continue;
        }
        const int32_t b = pick();
        // No buffer is a final answer, not a conflict, so an empty deck returns without retrying.
        if (b < 0 || b >= TapeDeck::kBuffers)
            return false;
        if (read(b, seen))
            return true;
    }
    return false;
}

void clear(std::vector<float>& left, std::vector<float>& right)
{
    left.clear();
    right.clear();
}

} // namespace

bool TapeDeck::Impl::copyBuffer(int32_t b, std::atomic<int32_t>& guard, int32_t seen, std::vector<float>& left,
                                std::vector<float>& right) const
{
    // The guard covers which buffer is picked, this counter the buffer's chunk list, which
    // releaseBuffer() empties before the chunks are reused.
    const int32_t mark = bufSeq[size_t(b)].load(std::memory_order_acquire);
    if (odd(mark)) {
        sched_yield();
        return false;
    }
    const Buf& buf = bufs[size_t(b)];
    // The clamp keeps start / kChunk inside the chunk list, which has perBuffer entries.
    const int32_t n = std::clamp(buf.length.load(std::memory_order_relaxed), 0, longest);
    left.resize(size_t(n));
    right.resize(size_t(n));
    for (int32_t start = 0; start < n; start += kChunk) {
        const int32_t count = std::min(kChunk, n - start);
        const int32_t c = buf.chunks[size_t(start / kChunk)].load(std::memory_order_relaxed);
        // A missing chunk reads as silence, as in frame().
        float* p = c >= 0 && c < chunkCount ? table[size_t(c)].load(std::memory_order_acquire) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            left[size_t(start + i)] = p ? std::atomic_ref<float>(p[i]).load(std::memory_order_relaxed) : 0.0f;
            right[size_t(start + i)] = p ? std::atomic_ref<float>(p[kChunk + i]).load(std::memory_order_relaxed) : 0.0f;
        }
    }
    // Until both checks pass the vectors may hold a mixture of old and new audio, so the caller
    // has to retry or clear them.
    return recheck(bufSeq[size_t(b)]) == mark && recheck(guard) == seen;
}

int32_t TapeDeck::Impl::takeBuffer(int take) const noexcept
{
    const int32_t count = takeCount.load(std::memory_order_relaxed);
    const int32_t i = take < 0 ? count - 1 : take;
    if (i < 0 || i >= count || i >= kTakes)
        return -1;
    return takes[size_t(i)].load(std::memory_order_relaxed);
}

int TapeDeck::copyLoop(std::vector<float>& left, std::vector<float>& right) const
{
    if (impl_) {
        const Impl& d = *impl_;
        if (underCounter(
                d.loopSeq, kCopyAttempts, [&] { return d.loopBuf.load(std::memory_order_relaxed); },
                [&](int32_t b, int32_t seen) { return d.copyBuffer(b, d.loopSeq, seen, left, right); }))
            return int(left.size());
    }
    // A failed attempt may have left a partial copy in the vectors.
    clear(left, right);
    return 0;
}

int64_t TapeDeck::copyTake(int take, std::vector<float>& left, std::vector<float>& right) const
{
    clear(left, right);
    if (!impl_)
        return 0;
    const Impl& d = *impl_;
    // Copying into locals keeps the caller's vectors empty if all attempts fail.
    std::vector<float> l, r;
    const bool copied = underCounter(
        d.takeSeq, kCopyAttempts, [&] { return d.takeBuffer(take); },
        [&](int32_t b, int32_t seen) { return d.copyBuffer(b, d.takeSeq, seen, l, r); });
    if (!copied || l.empty())
        return 0;

    // At the deck's speed: reversed below 0, at least a tenth as fast.
    const float v = d.shownSpeed.load(std::memory_order_acquire);
    // The floor of 0.1 limits the result to ten times the take's length and avoids a division by
    // zero at speed 0.
    const double h = std::max(std::abs(double(v)), 0.1);
    const int64_t n = int64_t(l.size());
    // At normal speed the copy is handed over as it is, without interpolation.
    if (v > 0.0f && std::abs(h - 1.0) < 1e-9) {
        left.swap(l);
        right.swap(r);
        return n;
    }
    // 1000 frames at speed 0.5 become 2000, and at speed -2 they become 500.
    const int64_t m = int64_t(std::llround(double(n) / h));
    left.resize(size_t(m));
    right.resize(size_t(m));
    // Wraps neighbours around the ends as a loop would: -1 gives n - 1. The second addition of n
    // is needed because % keeps the sign of a negative i.
    const auto at = [n](int64_t i) { return size_t(((i % n) + n) % n); };
    for (int64_t j = 0; j < m; ++j) {
        // Reversed, reading starts at the last frame: with 1000 frames at speed -2, x runs 999,
        // 997 and so on down to 1.
        const double x = v < 0.0f ? double(n - 1) - h * double(j) : h * double(j);
        const double base = std::floor(x);
        const auto i = int64_t(base);
        const auto t = float(x - base);
        left[size_t(j)] = chop::catmullRom(l[at(i - 1)], l[at(i)], l[at(i + 1)], l[at(i + 2)], t);
        right[size_t(j)] = chop::catmullRom(r[at(i - 1)], r[at(i)], r[at(i + 1)], r[at(i + 2)], t);
    }
    return m;
}

double TapeDeck::takeBpm(int take) const
{
    if (!impl_)
        return 0.0;
    const Impl& d = *impl_;
    double bpm = 0.0;
    const auto read = [&](int32_t b, int32_t seen) {
        const int32_t mark = d.bufSeq[size_t(b)].load(std::memory_order_acquire);
        if (odd(mark)) {
            sched_yield();
            return false;
        }
        bpm = d.bufs[size_t(b)].tempo.load(std::memory_order_relaxed);
        // The tempo counts only if neither the buffer nor the take list changed during the read.
        return recheck(d.bufSeq[size_t(b)]) == mark && recheck(d.takeSeq) == seen;
    };
    return underCounter(
               d.takeSeq, kBpmAttempts, [&] { return d.takeBuffer(take); }, read)
        ? bpm
        : 0.0;
}

std::string TapeDeck::takeFileName(int session, int take, double bpm, const std::string& a, const std::string& b)
{
    char head[128];
    // Rounding to hundredths lets %g drop trailing zeros: 120.004 prints as 120 and 92.456 as
    // 92.46.
    std::snprintf(head, sizeof head, "Vantile Deck%sSession %d%sTake %d%s%g BPM%s", kDash, session, kDash, take, kDash,
                  std::round(bpm * 100.0) / 100.0, kDash);
    std::string name = head + cleanName(a) + kDash + cleanName(b);
    if (name.size() > kMaxNameBytes) {
        // Cut before a lead byte, so the name ends on a whole character.
        size_t cut = kMaxNameBytes;
        // Continuation bytes have the form 10xxxxxx. If a three-byte character fills bytes 254 to
        // 256, cut steps from 255 back to its lead byte and the name keeps 254 bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

} // namespace vtl::deck
