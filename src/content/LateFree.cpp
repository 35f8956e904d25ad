/*
 * Deletes small samples on the caller's thread and hands large ones to a single detached thread
 * through a mutex-guarded queue. deleteSample picks the path by size, and makeLateFreedSample
 * builds that choice into a shared pointer's deleter. The thread frees one entry at a time with
 * the mutex released, so callers contend for the queue, not for the freeing.
 */
#include "content/LateFree.h"

#include "platform/ThisBinary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vtl {

namespace {

class LateFree {
public:
    static void free(SampleData* sample, std::shared_ptr<const void> keep)
    {
        static LateFree* const self = new LateFree(); // never destroyed: frees may come at exit
        {
            const std::lock_guard<std::mutex> lock(self->mutex_);
            self->queue_.push_back({sample, std::move(keep)});
        }
        self->wake_.notify_one();
    }

private:
    struct Item {
        SampleData* sample;
        std::shared_ptr<const void> keep;
    };

    LateFree()
    {
        platform::keepThisBinaryLoaded();
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            Item item = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            giveBackPages(item.sample->left);
            giveBackPages(item.sample->right);
            delete item.sample;
            // Reset before the relock, so that whatever deleter `keep` carries runs without the
            // mutex; one that queued another large sample would otherwise deadlock.
            item.keep.reset();
            lock.lock();
        }
    }

    // Returns the pages of `list` to the system a slice at a time, so that
    // other threads mapping or unmapping memory meanwhile (an engine freed
    // on the message thread) wait for one slice at most, never for the whole.
    static void giveBackPages(std::vector<float>& list)
    {
#if defined(__linux__)
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        // Rounded inward to whole pages, since other heap data may share the edge pages: with
        // 4096-byte pages, 0x10010 to 0x30010 becomes 0x11000 to 0x30000.
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(list.data()) + page - 1) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(list.data() + list.capacity()) & ~(page - 1);
        constexpr uintptr_t kSlice = 8u << 20;
        for (uintptr_t p = begin; p + page <= end; p += kSlice)
            madvise(reinterpret_cast<void*>(p), std::min(kSlice, end - p), MADV_DONTNEED);
#else
        (void)list;
#endif
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
};

} // namespace

void deleteSample(SampleData* sample, std::shared_ptr<const void> keep)
{
    // Capacity counts, not size, because it is the memory held; the limit equals 16,777,216 floats
    // over both channels.
    if (sample != nullptr
        && uint64_t(sample->left.capacity() + sample->right.capacity()) * sizeof(float) >= kFreeLaterBytes)
        LateFree::free(sample, std::move(keep));
    else
        delete sample;
}

std::shared_ptr<SampleData> makeLateFreedSample(SampleData sample)
{
    // The size is judged when the last reference goes, so channels filled after creation count.
    return std::shared_ptr<SampleData>(new SampleData(std::move(sample)), [](SampleData* s) { deleteSample(s); });
}

} // namespace vtl
