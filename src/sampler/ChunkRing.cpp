/*
 * Stores a stereo stream as interleaved frames in fixed-size chunks reached through a table of
 * atomic pointers, leaving out long silences and keeping them as gap records. service() puts
 * chunks into the table ahead of the writer; write() fills them and publishes its position last;
 * copyLast() walks back from there through the gaps to turn source time into stored frames.
 * Positions count up without wrapping, and a chunk's slot is its number modulo slots_. Clearing is
 * a handshake on clearState_: requestClear() moves it from 0 to 1, service() to 2 while it frees,
 * then back to 0.
 */
#include "sampler/ChunkRing.h"


#include <algorithm>
#include <cmath>

namespace vtl::deck {

namespace {

// Gives the offset in a chunk because kChunkFrames is a power of two: position 262150 is frame 6
// of chunk 1.
constexpr int64_t kChunkMask = ChunkRing::kChunkFrames - 1;
constexpr size_t kChunkFloats = size_t(ChunkRing::kChunkFrames) * 2;

bool silentFrame(float l, float r, float level) noexcept
{
    // A NaN fails both comparisons, so such a frame counts as loud and is stored.
    return std::abs(l) <= level && std::abs(r) <= level;
}

// The end of the run of silent frames of `x` from `i` on (n when it lasts).
int silentUntil(const float* x, int i, int n) noexcept
{
    // A missing side never ends the run, which leaves the other side to decide.
    if (x == nullptr)
        return n;
    while (i < n && std::abs(x[i]) <= ChunkRing::kSilence)
        ++i;
    return i;
}

void interleave(const float* left, const float* right, float* frames, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

// The last frame of n above the silence level on either side, or -1.
int lastLoudFrame(const float* left, const float* right, int n) noexcept
{
    for (int i = n - 1; i >= 0; --i)
        if (!silentFrame(left[i], right[i], ChunkRing::kSilence))
            return i;
    return -1;
}

} // namespace

ChunkRing::~ChunkRing()
{
    freeAll();
}

void ChunkRing::resetWriteSide() noexcept
{
    writePos_ = 0;
    // Starts past the hold, so silence before the first loud frame is skipped rather than stored.
    silentRun_ = hold_ + 1;
    pendingGap_ = 0;
    published_.store(0, std::memory_order_release);
    trailingGap_.store(0, std::memory_order_relaxed);
    lastLoud_.store(-1, std::memory_order_relaxed);
    // With the count at 0 the old records are out of reach, so gaps_ itself needs no clearing.
    gapCount_.store(0, std::memory_order_release);
}

void ChunkRing::freeAll()
{
    // The pointers go before the memory they point at. An adopted chunk has no block in storage_,
    // so it is merely unlinked and stays with its owner.
    for (int32_t i = 0; i < slots_; ++i)
        table_[size_t(i)].store(nullptr, std::memory_order_release);
    for (platform::ZeroedBlock& chunk : storage_)
        chunk.release();
    allocated_.store(0, std::memory_order_release);
}

void ChunkRing::prepare(double sampleRate, double seconds, double holdSeconds, bool firstChunk)
{
    freeAll();
    clearState_.store(0, std::memory_order_release);
    resetWriteSide();

    rate_ = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const double s = std::isfinite(seconds) ? std::max(seconds, 0.1) : 0.1;
    capacity_ = std::max<int64_t>(1, std::llround(rate_ * s));
    // Rounded up, plus one slot because a window of capacity_ frames can begin and end inside a
    // chunk. At 48 kHz, 60 s is 2880000 frames: 11 chunks, so 12 slots.
    slots_ = int32_t((capacity_ + kChunkFrames - 1) / kChunkFrames + 1);
    table_ = std::make_unique<std::atomic<float*>[]>(size_t(slots_));
    for (int32_t i = 0; i < slots_; ++i)
        table_[size_t(i)].store(nullptr, std::memory_order_relaxed);
    storage_.clear();
    storage_.resize(size_t(slots_));

    const double h = std::isfinite(holdSeconds) ? std::max(holdSeconds, 0.0) : 0.0;
    hold_ = std::llround(h * rate_);
    // Repeated because silentRun_ is derived from hold_, which has just changed.
    resetWriteSide();
    enabledAtService_ = true;
    if (firstChunk)
        allocateSlot(0);
}

// True only when a new chunk went into the table. Once the ring has gone round, the slot is still
// filled and its memory is simply written over.
bool ChunkRing::allocateSlot(int64_t chunk)
{
    const size_t slot = size_t(chunk % slots_);
    if (table_[slot].load(std::memory_order_seq_cst) != nullptr)
        return false;
    // Zeroed and resident here, so the writer never meets a page fault.
    platform::ZeroedBlock fresh;
    if (!fresh.allocate(kChunkFloats))
        return false;
    // The writer may have adopted a chunk for the slot meanwhile.
    float* empty = nullptr;
    if (!table_[slot].compare_exchange_strong(empty, fresh.data(), std::memory_order_acq_rel))
        return false;
    // The table already holds the data pointer, so moving a block must leave its memory at the
    // same address.
    storage_[slot] = std::move(fresh);
    allocated_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool ChunkRing::adopt(float* chunk) noexcept
{
    if (chunk == nullptr || slots_ <= 0 || writePos_ >= kChunkFrames)
        return false;
    // As in write(): once the state is 0 only this thread changes it, so no
    // clear can free the table under the adoption.
    int state = clearState_.load(std::memory_order_acquire);
    // State 1 is a clear not yet begun, and adopting withdraws it. If the exchange fails,
    // service() has just moved to 2.
    if (state == 2 || (state == 1 && !clearState_.compare_exchange_strong(state, 0, std::memory_order_acq_rel)))
        return false;
    float* empty = nullptr;
    if (!table_[0].compare_exchange_strong(empty, chunk, std::memory_order_acq_rel))
        return false;
    // Counted although storage_ has no block for it, since service() clears only when the count is
    // at least 1.
    allocated_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool ChunkRing::holds(const float* chunk) const noexcept
{
    if (chunk == nullptr)
        return false;
    for (int32_t i = 0; i < slots_; ++i)
        if (table_[size_t(i)].load(std::memory_order_acquire) == chunk)
            return true;
    return false;
}

int ChunkRing::write(const float* left, const float* right, int n) noexcept
{
    if (n < 1 || slots_ <= 0)
        return 0;
    const int state = clearState_.load(std::memory_order_acquire);
    if (state == 2)
        return 0;
    // Audio arriving again cancels a requested clear. If service() wins the race, the block is
    // given up, as the table is about to be emptied.
    if (state == 1) {
        int expected = 1;
        if (!clearState_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return 0;
    }

    int begun = 0;
    int64_t loadedChunk = -1;
    float* chunk = nullptr;
    int64_t loud = -1;
    // Looks the chunk up once per chunk and call, so one found missing stays missing for the rest
    // of this call. A chunk counts as begun when its first frame is about to be stored.
    auto loadChunk = [&] {
        const int64_t c = writePos_ >> kChunkShift;
        if (c != loadedChunk) {
            chunk = table_[size_t(c % slots_)].load(std::memory_order_acquire);
            loadedChunk = c;
            if (chunk != nullptr && (writePos_ & kChunkMask) == 0)
                ++begun;
        }
    };
    for (int i = 0; i < n; ++i) {
        // A run that stays in one chunk and cannot reach the hold, so no
        // frame of it is skipped: one interleaving copy (or one count of
        // dropped frames when the chunk is missing), then the silence count
        // from its last loud frame.
        const int64_t run = std::min<int64_t>(n - i, kChunkFrames - (writePos_ & kChunkMask));
        // With a hold of 24000 and 23000 silent frames so far, a run of 512 passes (23512). From
        // 23800 it does not: the frame path stores 200 more silent frames, then skips the rest.
        if (left != nullptr && right != nullptr && silentRun_ + run <= hold_) {
            const int len = int(run);
            const int last = lastLoudFrame(left + i, right + i, len);
            // The silence after the last loud frame: with len 256 and last 99, that is 156. With
            // no loud frame the earlier run goes on.
            silentRun_ = last >= 0 ? len - 1 - last : silentRun_ + len;
            loadChunk();
            if (chunk == nullptr) {
                // Dropped frames also join the gap, so copyLast() still counts their source time.
                pendingGap_ += len;
                dropped_.fetch_add(len, std::memory_order_relaxed);
            } else {
                // Must come before writePos_ moves, as the record names the first frame stored
                // after the gap.
                recordGap();
                interleave(left + i, right + i, chunk + size_t(writePos_ & kChunkMask) * 2, len);
                if (last >= 0)
                    loud = writePos_ + last;
                writePos_ += len;
            }
            // The loop's own ++i adds the last one.
            i += len - 1;
            continue;
        }
        const float l = left != nullptr ? left[i] : 0.0f;
        const float r = right != nullptr ? right[i] : l;
        const bool silent = silentFrame(l, r, kSilence);
        if (silent) {
            if (silentRun_ >= hold_) {
                // Skipping: pass over the whole silent run at once.
                int end = silentUntil(left, i, n);
                // The right side is searched only up to the left's end, so the result is where
                // either side first turns loud.
                end = right != nullptr ? std::min(end, silentUntil(right, i, end)) : end;
                silentRun_ += end - i;
                pendingGap_ += end - i;
                i = end - 1;
                continue;
            }
            ++silentRun_;
        } else {
            silentRun_ = 0;
        }
        loadChunk();
        if (chunk == nullptr) {
            ++pendingGap_;
            dropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        recordGap();
        float* frame = chunk + size_t(writePos_ & kChunkMask) * 2;
        frame[0] = l;
        frame[1] = r;
        if (!silent)
            loud = writePos_;
        ++writePos_;
    }
    if (loud >= 0)
        lastLoud_.store(loud, std::memory_order_relaxed);
    trailingGap_.store(pendingGap_, std::memory_order_relaxed);
    // Stored last, with release: a reader that acquires this position also sees the frames,
    // lastLoud_ and trailingGap_ written before it.
    published_.store(writePos_, std::memory_order_release);
    return begun;
}

void ChunkRing::recordGap() noexcept
{
    if (pendingGap_ <= 0)
        return;
    const int64_t g = gapCount_.load(std::memory_order_relaxed);
    const size_t at = size_t(g % kGapRecords) * 2;
    gaps_[at].store(writePos_, std::memory_order_relaxed);
    gaps_[at + 1].store(pendingGap_, std::memory_order_relaxed);
    // Raised after the pair is in place, so a reader that acquires the count finds the record
    // complete.
    gapCount_.store(g + 1, std::memory_order_release);
    pendingGap_ = 0;
}

void ChunkRing::requestClear() noexcept
{
    if (slots_ <= 0)
        return;
    // Confirms the switch-off the audio thread has seen. A request from before service() raised
    // the generation carries an older number and clears nothing.
    clearAck_.store(clearGeneration_.load(std::memory_order_acquire), std::memory_order_release);
    int expected = 0;
    // Only 0 becomes 1, so a clear in progress is left alone.
    clearState_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}

int ChunkRing::service(bool enabled)
{
    if (slots_ <= 0)
        return 0;
    if (enabled) {
        enabledAtService_ = true;
        const int64_t p = published_.load(std::memory_order_acquire);
        const int64_t c = p >> kChunkShift;
        int made = allocateSlot(c) ? 1 : 0;
        // The next chunk is made once this one is half full, which at 48 kHz leaves 131072 frames,
        // about 2.7 s, before it is needed.
        if ((p & kChunkMask) >= kChunkFrames / 2)
            made += allocateSlot(c + 1) ? 1 : 0;
        return made;
    }
    // Runs once per switch-off: going from generation 3 to 4 makes an acknowledgement of 3 too old
    // until requestClear() is called again.
    if (enabledAtService_) {
        enabledAtService_ = false;
        clearGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (clearAck_.load(std::memory_order_acquire) != clearGeneration_.load(std::memory_order_acquire))
        return 0;
    if (allocated_.load(std::memory_order_acquire) < 1)
        return 0;
    int expected = 1;
    // State 2 keeps write() and adopt() out while the table is emptied; it may return to 0 only
    // after the write side is reset.
    if (!clearState_.compare_exchange_strong(expected, 2, std::memory_order_acq_rel))
        return 0;
    const int32_t freed = allocated_.load(std::memory_order_acquire);
    freeAll();
    resetWriteSide();
    clearState_.store(0, std::memory_order_release);
    return -freed;
}

void ChunkRing::release()
{
    freeAll();
    clearState_.store(0, std::memory_order_release);
    resetWriteSide();
}

// `i` counts from the first gap since the last reset, modulo the array, so only the newest
// kGapRecords numbers still find their own record.
ChunkRing::Gap ChunkRing::gap(int64_t i) const noexcept
{
    const size_t at = size_t(i % kGapRecords) * 2;
    return {gaps_[at].load(std::memory_order_relaxed), gaps_[at + 1].load(std::memory_order_relaxed)};
}

const float* ChunkRing::chunkAt(int64_t position) const noexcept
{
    return table_[size_t((position >> kChunkShift) % slots_)].load(std::memory_order_acquire);
}

int64_t ChunkRing::copyLast(double seconds, std::vector<float>& left, std::vector<float>& right) const
{
    left.clear();
    right.clear();
    if (slots_ <= 0 || std::isnan(seconds))
        return 0;
    const int64_t e = published_.load(std::memory_order_acquire);
    const int64_t f = std::max<int64_t>(0, e - capacity_);
    // Clamped so that an absurd request cannot overflow.
    const double source = std::min(std::max(seconds, 0.0) * rate_, 9.0e18);
    // The silence since the last stored frame uses up part of the request: 10 s asked with 3 s
    // trailing leaves 7 s to find.
    int64_t w = std::llround(source) - trailingGap_.load(std::memory_order_relaxed);
    if (w < 1 || e <= f)
        return 0;

    // Map source time onto stored frames through the gaps, newest first.
    const int64_t g = gapCount_.load(std::memory_order_acquire);
    int64_t q = e;
    int64_t start = -1;
    // With e = 1000 and a gap of 300 before frame 600, w = 900 takes 400 frames, then 300 of gap,
    // and the last 200 give start 400. w = 500 ends inside the gap, so start is 600.
    for (int64_t k = g - 1; k >= std::max<int64_t>(0, g - kGapRecords); --k) {
        const Gap rec = gap(k);
        // A position beyond q means the writer has reused the record meanwhile; one before f lies
        // outside the window. Either way the remainder is counted in plain frames.
        if (rec.position > q || rec.position < f)
            break;
        const int64_t t = std::min(w, q - rec.position);
        w -= t;
        if (w < 1) {
            start = q - t;
            break;
        }
        q = rec.position;
        w -= rec.length;
        if (w <= 0) {
            start = rec.position;
            break;
        }
    }
    if (start < 0)
        start = q - w;
    start = std::max(start, f);

    // Leading near-silence is not part of the copy.
    while (start < e) {
        const float* chunk = chunkAt(start);
        if (chunk == nullptr) {
            // Jumps to the next chunk's first frame: from 300000 to 524288.
            start = ((start >> kChunkShift) + 1) << kChunkShift;
            continue;
        }
        const float* frame = chunk + size_t(start & kChunkMask) * 2;
        if (!silentFrame(frame[0], frame[1], kTrim))
            break;
        ++start;
    }
    if (start >= e)
        return 0;

    left.reserve(size_t(e - start));
    right.reserve(size_t(e - start));
    for (int64_t p = start; p < e;) {
        const int64_t chunkEnd = std::min(e, ((p >> kChunkShift) + 1) << kChunkShift);
        // A missing chunk is passed over without filler, so the result can be shorter than e -
        // start.
        if (const float* chunk = chunkAt(p))
            for (int64_t i = p; i < chunkEnd; ++i) {
                const float* frame = chunk + size_t(i & kChunkMask) * 2;
                left.push_back(frame[0]);
                right.push_back(frame[1]);
            }
        p = chunkEnd;
    }
    return int64_t(left.size());
}

int64_t ChunkRing::bytesAllocated() const noexcept
{
    // Adopted chunks count too. Four chunks in a ring of 12 slots give 8388608 + 288 bytes.
    return int64_t(allocated_.load(std::memory_order_acquire)) * int64_t(kChunkFloats * sizeof(float))
        + int64_t(slots_) * 24;
}

} // namespace vtl::deck
