#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vtl::plugin {

// The decoded user audio that the instances of one binary hold in a process:
// every user sample alive, and every load in flight at the largest size its
// file may decode to, within one budget. Each binary has its own (its
// symbols are hidden): a host that loads both the LV2 and the VST3 build
// keeps a budget for each. A load that does not fit waits while other loads
// are in flight (they may end smaller, or refused); when what is held leaves
// no room, it is refused with a message. Thread-safe; never used by the
// audio thread.
class UserAudioBudget {
public:
    // Two of the largest samples a file may decode to.
    static constexpr uint64_t kDefaultLimit = uint64_t(2) << 30;

    // One load's part of the budget, given back when it goes.
    class Share {
    public:
        Share(UserAudioBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // The load ended with a sample of `bytes` (no more than taken): the
        // share shrinks to it and no longer counts as in flight.
        void settle(uint64_t bytes);

    private:
        UserAudioBudget& budget_;
        uint64_t bytes_;
        bool inFlight_ = true;
    };

    // This binary's budget (never destroyed: samples may outlive static
    // objects at exit).
    static UserAudioBudget& process();

    // Why take gave no share.
    enum class Refusal {
        Cancelled, // `stop` was set while it waited: a later call may succeed
        NoRoom,    // no room beside the samples held now: a later call may succeed
        TooLarge,  // more than the whole budget: lasting
    };

    // A share of `bytes` for a load in flight; null with `error` and
    // `refusal` set when it is refused, or cancelled ("loading was
    // cancelled") by `stop` while it waits. The time spent waiting is added
    // to `waitedSeconds`.
    std::shared_ptr<Share> take(uint64_t bytes, const std::atomic<bool>* stop, std::string& error, Refusal& refusal,
                                double& waitedSeconds);

    // Tests and tools: another limit (0 restores the default).
    void setLimit(uint64_t bytes);
    uint64_t limit() const;
    uint64_t held() const;
    // The bytes of the limit that nothing holds now: a load refused for room
    // that needs more is refused again.
    uint64_t room() const;
    // Loads waiting for room now.
    int waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t limit_ = kDefaultLimit;
    uint64_t held_ = 0;
    int inFlight_ = 0;
    int waiting_ = 0;
};

} // namespace vtl::plugin
