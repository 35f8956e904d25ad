#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vtl {

struct PatchSnapshot;

// Hands immutable snapshots to the audio thread. Writers (publish, collect,
// collectAll: the message thread, or a host thread that applies a call) are
// serialised on a mutex; one reader (audio thread: acquire) that only loads
// and stores atomics. The reader announces the snapshot it holds; a writer
// frees only snapshots that are neither current nor possibly held by the
// reader, so snapshots are never destroyed on the audio thread.
class SnapshotExchange {
public:
    SnapshotExchange();
    // Destroys every retained snapshot; only after audio has stopped.
    ~SnapshotExchange();
    SnapshotExchange(const SnapshotExchange&) = delete;
    SnapshotExchange& operator=(const SnapshotExchange&) = delete;

    // A writer. Stamps the next sequence number, retains the snapshot and
    // makes it current, then collects. Null is ignored.
    void publish(std::unique_ptr<PatchSnapshot> snapshot);

    // Audio thread: the current snapshot or null. Wait-free; never locks,
    // allocates or frees.
    const PatchSnapshot* acquire() noexcept;

    // Audio thread, before acquire: the reader still plays from snapshots of
    // this sequence number on (0: only from the one it holds), so those it
    // acquired stay retained even when it acquires a newer one; those
    // published after its last acquire and replaced before the next never
    // reach it and go. The number never goes back while snapshots after it
    // are retained.
    void keepFrom(uint64_t sequence) noexcept { keptFrom_.store(sequence); }

    // A writer: the current snapshot or null; it lives at least until the
    // next publish, so callers with other writers hold their mutex.
    const PatchSnapshot* current() const noexcept { return current_.load(std::memory_order_acquire); }

    // Message thread: frees retained snapshots that can no longer be in use;
    // returns how many.
    int collect();

    // A writer, only once the reader has let go of every snapshot (its
    // engine was reset) and while it cannot be rendering: frees all but the
    // current snapshot, announces current as the reader's and forgets what
    // the reader kept. At any other time (a host deactivating while a block
    // may still run, say) only collect() is safe.
    void collectAll();

    // Message thread: retained snapshots, oldest first (for checks and tests).
    size_t retainedCount() const;
    std::vector<uint64_t> retainedSequences() const;

private:
    friend struct SnapshotExchangeProbe; // tests place the reader's announcements

    // Frees every retained snapshot for which `drop` is true (under the mutex).
    template <typename Drop>
    int freeLocked(Drop drop);

    std::atomic<const PatchSnapshot*> current_{nullptr};
    std::atomic<uint64_t> readerSequence_{0};
    std::atomic<bool> reading_{false};
    std::atomic<const PatchSnapshot*> readerSnapshot_{nullptr};
    std::atomic<uint64_t> keptFrom_{0};
    uint64_t nextSequence_ = 1;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<PatchSnapshot>> retained_;
};

} // namespace vtl
