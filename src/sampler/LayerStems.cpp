#include "sampler/LayerStems.h"

#include "sampler/ChunkRing.h"

#include <array>
#include <atomic>

namespace vtl::chop {

struct LayerStems::Impl {
    std::array<deck::ChunkRing, kLayers> rings;
    std::atomic<bool> enabled{true};
    std::atomic<bool> pushed{false}; // since prepare, or prepared with memory ahead
};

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
    if (impl_ == nullptr || n < 1)
        return 0;
    int begun = 0;
    if (impl_->enabled.load(std::memory_order_acquire)) {
        impl_->pushed.store(true, std::memory_order_release);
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
