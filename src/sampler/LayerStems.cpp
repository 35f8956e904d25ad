#include "sampler/LayerStems.h"

#include "sampler/ChunkRing.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace vtl::chop {

struct LayerStems::Impl {
    std::array<deck::ChunkRing, kLayers> rings;
    std::atomic<bool> enabled{true};
    std::atomic<bool> pushed{false}; // since prepare, or prepared with memory ahead
    // First chunks the rings took from push(): written by push() while
    // `lending` is false, read and let go by service() while it is true.
    std::shared_ptr<StemChunks> lent;
    std::atomic<bool> lending{false};
};

std::shared_ptr<StemChunks> makeStemChunks()
{
    auto made = std::make_shared<StemChunks>();
    // Zeroed and resident here, so the writer never meets a page fault. A
    // chunk left empty is not adopted: the ring's servicing side makes one.
    for (auto& chunk : made->chunks)
        (void)chunk.allocate(size_t(deck::ChunkRing::kChunkFrames) * 2);
    return made;
}

LayerStems::LayerStems() = default;
LayerStems::~LayerStems() = default;

void LayerStems::prepare(double sampleRate, double seconds, bool ahead)
{
    // The old rings go first, so their memory and the new rings' never add up.
    const bool on = enabled() || impl_ == nullptr;
    impl_.reset();
    auto fresh = std::make_shared<Impl>();
    fresh->enabled.store(on, std::memory_order_release);
    fresh->pushed.store(ahead, std::memory_order_release);
    for (deck::ChunkRing& ring : fresh->rings)
        ring.prepare(sampleRate, seconds, kHoldSeconds, ahead);
    impl_ = std::move(fresh);
}

int LayerStems::push(const float* const* left, const float* const* right, int n) noexcept
{
    return push(left, right, n, nullptr);
}

int LayerStems::push(const float* const* left, const float* const* right, int n,
                     const std::shared_ptr<StemChunks>& first) noexcept
{
    if (impl_ == nullptr || n < 1)
        return 0;
    int begun = 0;
    if (impl_->enabled.load(std::memory_order_acquire)) {
        impl_->pushed.store(true, std::memory_order_release);
        if (first != nullptr && !impl_->lending.load(std::memory_order_acquire)) {
            bool taken = false;
            for (size_t i = 0; i < size_t(kLayers); ++i)
                taken = impl_->rings[i].adopt(first->chunks[i].data()) || taken;
            if (taken) {
                // A copy into an empty pointer: a count goes up, nothing is freed.
                impl_->lent = first;
                impl_->lending.store(true, std::memory_order_release);
            }
        }
        for (int i = 0; i < kLayers; ++i)
            begun += impl_->rings[size_t(i)].write(left != nullptr ? left[i] : nullptr,
                                                   right != nullptr ? right[i] : nullptr, n);
    } else {
        for (deck::ChunkRing& ring : impl_->rings)
            ring.requestClear();
    }
    return begun;
}

int LayerStems::service()
{
    if (impl_ == nullptr)
        return 0;
    const bool on = impl_->enabled.load(std::memory_order_seq_cst);
    if (on && !impl_->pushed.load(std::memory_order_acquire))
        return 0;
    int sum = 0;
    for (deck::ChunkRing& ring : impl_->rings)
        sum += ring.service(on);
    if (impl_->lending.load(std::memory_order_acquire)) {
        bool held = false;
        for (size_t i = 0; i < size_t(kLayers); ++i)
            held = held || impl_->rings[i].holds(impl_->lent->chunks[i].data());
        if (!held) {
            impl_->lent.reset();
            impl_->lending.store(false, std::memory_order_release);
        }
    }
    return sum;
}

void LayerStems::setEnabled(bool on) noexcept
{
    if (impl_ != nullptr)
        impl_->enabled.store(on, std::memory_order_release);
}

bool LayerStems::enabled() const noexcept
{
    return impl_ != nullptr && impl_->enabled.load(std::memory_order_acquire);
}

bool LayerStems::hasAudio(int layer) const noexcept
{
    if (impl_ == nullptr || layer < 0 || layer >= kLayers)
        return false;
    const deck::ChunkRing& ring = impl_->rings[size_t(layer)];
    const int64_t loud = ring.lastLoud();
    return loud >= 0 && loud >= ring.position() - ring.capacity();
}

int64_t LayerStems::copyLast(int layer, double seconds, std::vector<float>& left, std::vector<float>& right) const
{
    left.clear();
    right.clear();
    if (!hasAudio(layer))
        return 0;
    return impl_->rings[size_t(layer)].copyLast(seconds, left, right);
}

int64_t LayerStems::droppedFrames() const noexcept
{
    int64_t sum = 0;
    if (impl_ != nullptr)
        for (const deck::ChunkRing& ring : impl_->rings)
            sum += ring.droppedFrames();
    return sum;
}

int64_t LayerStems::bytesAllocated() const noexcept
{
    int64_t sum = 0;
    if (impl_ != nullptr)
        for (const deck::ChunkRing& ring : impl_->rings)
            sum += ring.bytesAllocated();
    return sum;
}

} // namespace vtl::chop
