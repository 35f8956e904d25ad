/*
 * Manages the deck's sample memory and the buffers that own it. The message thread adds chunks in
 * allocateAhead(); the audio thread adopts them and moves them between its free list and the
 * buffers' chunk lists. A pass takes a mix and a dry buffer in beginPass(), and finishPass() turns
 * them into the new loop and a new take, while the previous loop goes onto the undo stack. When
 * chunks or buffers run out, reclaim() gives up the oldest history. Changes to the loop slot, take
 * list and released buffers are bracketed by two counter increments, so readers can detect them.
 */
#include "core/Params.h"
#include "sampler/TapeDeckImpl.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vtl::deck {

namespace {

constexpr int kChunkShift = 12; // 4096 frames
// Caps the pool at 4096 chunks: 240 s at 96 kHz would be 23040000 frames and is cut to 16777216.
constexpr int32_t kMaxPoolFrames = 16777216;


} // namespace

TapeDeck::Impl::Impl(double sampleRate, double seconds, const ParamTable& paramTable)
{
    rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const double s = std::isfinite(seconds) ? std::clamp(seconds, 4.0, 240.0) : 4.0;
    const double frames = std::min(std::trunc(rate * s), double(kMaxPoolFrames));
    chunkCount = std::max(8, int32_t(frames / kChunk));
    // A buffer holds at most a third of the pool, so a full-length loop plus the mix and dry of an
    // overdub use about all of it. At 48 kHz and 60 s there are 703 chunks, longest is 959829
    // frames (about 20 s) and perBuffer is 235.
    longest = int32_t(std::min(double(int64_t(chunkCount) * kChunk / 3), std::min(std::trunc(120.0 * rate), 1e9)));
    perBuffer = (longest + kChunk - 1) / kChunk;
    oneSecond = int32_t(std::min(std::ceil(rate / kChunk), double(chunkCount)));
    fourSeconds = int32_t(std::min(std::ceil(4.0 * rate / kChunk), double(chunkCount)));

    table = std::make_unique<std::atomic<float*>[]>(size_t(chunkCount));
    for (int32_t c = 0; c < chunkCount; ++c)
        table[size_t(c)].store(nullptr, std::memory_order_relaxed);
    freeChunks.assign(size_t(chunkCount), -1);
    for (Buf& b : bufs) {
        b.chunks = std::make_unique<std::atomic<int32_t>[]>(size_t(perBuffer));
        for (int32_t c = 0; c < perBuffer; ++c)
            b.chunks[size_t(c)].store(-1, std::memory_order_relaxed);
    }
    // Buffer 0 on top.
    for (int32_t b = 0; b < kBuffers; ++b)
        freeBufs[size_t(b)] = kBuffers - 1 - b;
    freeBufCount = kBuffers;
    for (auto& t : takes)
        t.store(-1, std::memory_order_relaxed);

    fallback = paramTable.defaults();
    index = findDeckParams(paramTable).idx;
}

// Message thread --------------------------------------------------------------

int TapeDeck::Impl::allocateAhead(bool armed)
{
    int32_t wanted = oneSecond;
    if (armed || busy.load(std::memory_order_acquire)) {
        const int32_t length = std::clamp(expected.load(std::memory_order_acquire), 0, longest);
        // A pass writes two buffers, mix and dry, hence twice the chunks of the expected length
        // plus two more. At 48 kHz with 192000 frames expected that is 2 * 47 + 2 = 96, against 47
        // for four seconds.
        wanted = std::max(fourSeconds, 2 * ((length + kChunk - 1) / kChunk) + 2);
    }
    const int32_t have = allocated.load(std::memory_order_relaxed);
    // Spare chunks are those allocated but not yet adopted plus those the audio thread last
    // reported free.
    const int32_t spare =
        (have - adoptedShown.load(std::memory_order_acquire)) + freeShown.load(std::memory_order_acquire);
    const int32_t k = std::min(chunkCount - have, wanted - spare);
    if (k < 1)
        return 0;
    // The k chunks in one block of pages of their own.
    platform::ZeroedBlock block;
    // On failure nothing has changed, so a later call can simply try again.
    if (!block.allocate(size_t(k) * size_t(2 * kChunk)))
        return 0;
    for (int32_t i = 0; i < k; ++i)
        table[size_t(have + i)].store(block.data() + size_t(i) * size_t(2 * kChunk), std::memory_order_release);
    storage.push_back(std::move(block));
    // Published after the pointers: adopt() reads this count with acquire and may then use each
    // table entry below it.
    allocated.store(have + k, std::memory_order_release);
    return k;
}

// Audio thread: the pool ------------------------------------------------------

void TapeDeck::Impl::adopt() noexcept
{
    const int32_t have = allocated.load(std::memory_order_acquire);
    // Chunks are numbered in the order they are allocated, so the new ones are adopted up to have
    // - 1. The list has room for all N chunks and each is in it at most once, so the push can't
    // overrun.
    while (adopted < have)
        freeChunks[size_t(freeCount++)] = adopted++;
    adoptedShown.store(adopted, std::memory_order_release);
}

// Makes sure frame f of buffer b has a chunk. Soft means the free list is empty but the pool can
// still grow, so a later try may succeed; Hard means all chunks are adopted and no history is left
// to give up.
TapeDeck::Impl::Got TapeDeck::Impl::acquire(int32_t b, int32_t f) noexcept
{
    std::atomic<int32_t>& slot = bufs[size_t(b)].chunks[size_t(f >> kChunkShift)];
    // It loops because reclaim() may release a buffer that held no chunks, which leaves the free
    // list empty.
    while (slot.load(std::memory_order_relaxed) < 0) {
        if (freeCount > 0) {
            const int32_t c = freeChunks[size_t(--freeCount)];
            float* p = table[size_t(c)].load(std::memory_order_acquire);
            // A recycled chunk still holds old audio. The zeros go through putSample() since a
            // reader may still be copying from the chunk's former buffer.
            for (int32_t i = 0; i < 2 * kChunk; ++i)
                putSample(p[i], 0.0f);
            slot.store(c, std::memory_order_relaxed);
        } else if (adopted < chunkCount) {
            return Got::Soft;
        } else if (!reclaim()) {
            return Got::Hard;
        }
    }
    return Got::Chunk;
}

float* TapeDeck::Impl::chunkOf(int32_t b, int32_t f) const noexcept
{
    const int32_t c = bufs[size_t(b)].chunks[size_t(f >> kChunkShift)].load(std::memory_order_relaxed);
    return c >= 0 ? table[size_t(c)].load(std::memory_order_acquire) : nullptr;
}

void TapeDeck::Impl::frame(int32_t b, int32_t f, float& l, float& r) const noexcept
{
    const float* p = chunkOf(b, f);
    // Frame 10000 is in chunk 2 of the list (10000 >> 12) at offset 1808; its right sample is 4096
    // floats further on.
    const int32_t at = f & (kChunk - 1);
    l = p != nullptr ? p[at] : 0.0f;
    r = p != nullptr ? p[kChunk + at] : 0.0f;
}

// Returns the buffer and its chunks to the free lists. Call it once per owned buffer, since a
// second call would list the index twice and hand one buffer to two owners. The counter is odd
// meanwhile, which makes a reader of this buffer start over.
void TapeDeck::Impl::releaseBuffer(int32_t b) noexcept
{
    Buf& buf = bufs[size_t(b)];
    bufSeq[size_t(b)].fetch_add(1, std::memory_order_acq_rel);
    for (int32_t c = 0; c < perBuffer; ++c) {
        const int32_t chunk = buf.chunks[size_t(c)].load(std::memory_order_relaxed);
        if (chunk >= 0) {
            freeChunks[size_t(freeCount++)] = chunk;
            buf.chunks[size_t(c)].store(-1, std::memory_order_relaxed);
        }
    }
    buf.length.store(0, std::memory_order_relaxed);
    bufSeq[size_t(b)].fetch_add(1, std::memory_order_release);
    freeBufs[size_t(freeBufCount++)] = b;
}

int32_t TapeDeck::Impl::popBuffer() noexcept
{
    // The loop, ten undo levels, eight takes and the pass's two buffers occupy at most 21 of the
    // 22 buffers.
    while (freeBufCount == 0)
        if (!reclaim())
            return -1;
    const int32_t b = freeBufs[size_t(--freeBufCount)];
    Buf& buf = bufs[size_t(b)];
    buf.length.store(0, std::memory_order_relaxed);
    buf.tempo.store(0.0, std::memory_order_relaxed);
    buf.beats.store(0.0, std::memory_order_relaxed);
    return b;
}

// Audio thread: passes, undo and takes ----------------------------------------

bool TapeDeck::Impl::beginPass(bool overdub, int32_t length, double beats, double start, double tempo) noexcept
{
    abortPass();
    const int32_t mix = popBuffer();
    if (mix < 0)
        return false;
    const int32_t dry = popBuffer();
    if (dry < 0) {
        // Without a dry buffer the pass can't start, so the mix goes back instead of being lost to
        // the pool.
        releaseBuffer(mix);
        return false;
    }
    pass.running = true;
    ++pass.serial;
    pass.overdub = overdub;
    pass.free = false;
    pass.position = 0;
    pass.length = length < 1 ? 1 : std::min(longest, length);
    pass.mix = mix;
    pass.dry = dry;
    pass.beats = beats;
    pass.start = start;
    pass.tempo = tempo;
    pass.offset = 0;
    if (overdub) {
        // Example with a loop of 96000 frames: a playPos of 95999.9999999 floors to 96000 after
        // the nudge and wraps to offset 0, not 95999.
        const double span = double(std::max(loopLength, 1));
        // A synced position a rounding error short of a whole frame counts
        // as that frame, so the call size cannot move the overdub.
        double at = std::fmod(std::floor(playPos + 1e-6), span);
        if (at < 0.0)
            at += span;
        pass.offset = std::clamp(int32_t(at), 0, std::max(loopLength, 1) - 1);
    }
    // Clears the filter memory so the last overdub's tail doesn't sound in this one.
    z.fill(0.0f);
    return true;
}

void TapeDeck::Impl::abortPass() noexcept
{
    if (!pass.running)
        return;
    pass.running = false;
    releaseBuffer(pass.mix);
    releaseBuffer(pass.dry);
    pass.mix = pass.dry = -1;
}

void TapeDeck::Impl::finishPass() noexcept
{
    // An overdub keeps the loop's length wherever it was stopped; a first recording is as long as
    // the frames written. With nothing recorded the pass is dropped and the old loop stays.
    const int32_t stored = pass.overdub ? loopLength : pass.position;
    if (stored <= 0) {
        abortPass();
        return;
    }
    pass.running = false;
    loopSeq.fetch_add(1, std::memory_order_acq_rel);
    Buf& mix = bufs[size_t(pass.mix)];
    mix.length.store(stored, std::memory_order_relaxed);
    mix.tempo.store(pass.tempo, std::memory_order_relaxed);
    mix.beats.store(pass.overdub ? loopBeats : pass.beats, std::memory_order_relaxed);
    const int32_t old = loopBuf.load(std::memory_order_relaxed);
    if (old >= 0) {
        // With ten levels in use the oldest is released and the rest move down, so undo[0] stays
        // the oldest.
        if (undoCount == kUndoLevels) {
            releaseBuffer(undo[0]);
            std::copy(undo.begin() + 1, undo.end(), undo.begin());
            --undoCount;
        }
        undo[size_t(undoCount++)] = old;
    }
    loopBuf.store(pass.mix, std::memory_order_relaxed);
    // Only a new recording resets length, anchor and play position; an overdub leaves them, so
    // playback runs on without a jump.
    if (!pass.overdub) {
        loopLength = stored;
        loopBeats = pass.beats;
        anchor = pass.start;
        playPos = 0.0;
    }
    loopSeq.fetch_add(1, std::memory_order_release);
    commitTake(pass.dry, stored);
    // The loop slot and the take list own the two buffers now; clearing the indices keeps the pass
    // from releasing them.
    pass.mix = pass.dry = -1;
}

void TapeDeck::Impl::commitTake(int32_t b, int32_t length) noexcept
{
    Buf& buf = bufs[size_t(b)];
    buf.length.store(length, std::memory_order_relaxed);
    buf.tempo.store(pass.tempo, std::memory_order_relaxed);
    buf.beats.store(pass.beats, std::memory_order_relaxed);
    // Has to happen before the counter is raised below: clearTake() raises takeSeq itself, and
    // nested inside it would make the count even in the middle of a change.
    if (takeCount.load(std::memory_order_relaxed) == kTakes)
        clearTake(0);
    takeSeq.fetch_add(1, std::memory_order_acq_rel);
    const int32_t count = takeCount.load(std::memory_order_relaxed);
    takes[size_t(count)].store(b, std::memory_order_relaxed);
    takeCount.store(count + 1, std::memory_order_relaxed);
    takeSeq.fetch_add(1, std::memory_order_release);
}

void TapeDeck::Impl::clearTake(int32_t i) noexcept
{
    const int32_t count = takeCount.load(std::memory_order_relaxed);
    if (i < 0 || i >= count)
        return;
    takeSeq.fetch_add(1, std::memory_order_acq_rel);
    const int32_t b = takes[size_t(i)].load(std::memory_order_relaxed);
    // Closes the gap so the list stays oldest first: clearing entry 1 of {4, 7, 9} leaves {4, 9},
    // and later takes get a lower number.
    for (int32_t k = i; k + 1 < count; ++k)
        takes[size_t(k)].store(takes[size_t(k + 1)].load(std::memory_order_relaxed), std::memory_order_relaxed);
    takes[size_t(count - 1)].store(-1, std::memory_order_relaxed);
    takeCount.store(count - 1, std::memory_order_relaxed);
    takeSeq.fetch_add(1, std::memory_order_release);
    releaseBuffer(b);
}

bool TapeDeck::Impl::reclaim() noexcept
{
    // Gives up one buffer per call, undo levels before takes. The current loop and the running
    // pass are in neither list, so they are never reclaimed.
    if (undoCount > 0) {
        const int32_t b = undo[0];
        std::copy(undo.begin() + 1, undo.end(), undo.begin());
        --undoCount;
        releaseBuffer(b);
        return true;
    }
    if (takeCount.load(std::memory_order_relaxed) > 0) {
        clearTake(0);
        return true;
    }
    return false;
}

void TapeDeck::Impl::undoLoop() noexcept
{
    abortPass();
    countIn = -1;
    // A deck's first loop pushes nothing, so undo can't go back to an empty deck. The pass and
    // count-in are cancelled even then.
    if (undoCount == 0)
        return;
    loopSeq.fetch_add(1, std::memory_order_acq_rel);
    const int32_t old = loopBuf.load(std::memory_order_relaxed);
    // The replaced loop is released, not kept, so an undo can't be redone.
    if (old >= 0)
        releaseBuffer(old);
    const int32_t b = undo[size_t(--undoCount)];
    loopBuf.store(b, std::memory_order_relaxed);
    loopLength = bufs[size_t(b)].length.load(std::memory_order_relaxed);
    loopBeats = bufs[size_t(b)].beats.load(std::memory_order_relaxed);
    loopSeq.fetch_add(1, std::memory_order_release);
    // The restored loop may be shorter than the one playing, and a position past its end would
    // index beyond its frames.
    if (playPos >= double(loopLength))
        playPos = 0.0;
}

void TapeDeck::Impl::wipe() noexcept
{
    abortPass();
    countIn = -1;
    loopSeq.fetch_add(1, std::memory_order_acq_rel);
    const int32_t old = loopBuf.load(std::memory_order_relaxed);
    if (old >= 0)
        releaseBuffer(old);
    loopBuf.store(-1, std::memory_order_relaxed);
    loopLength = 0;
    loopBeats = 0.0;
    loopSeq.fetch_add(1, std::memory_order_release);
    for (int32_t u = 0; u < undoCount; ++u)
        releaseBuffer(undo[size_t(u)]);
    undoCount = 0;
    // Clearing from the newest down leaves nothing to shift in clearTake().
    for (int32_t t = takeCount.load(std::memory_order_relaxed); t-- > 0;)
        clearTake(t);
    playing = false;
    tapeStop = false;
    gain = 0.0f;
    playPos = 0.0;
    session.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace vtl::deck
