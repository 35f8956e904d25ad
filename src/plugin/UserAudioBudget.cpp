/*
 * Counts the bytes of user audio against one limit. take adds a load's largest size to held_ and
 * hands out a Share; settle cuts the share to what the load kept, and the share's destructor gives
 * back the rest. The counters change only under mutex_, and whatever frees room or moves the limit
 * notifies changed_, so that loads waiting in take look again.
 */
#include "plugin/UserAudioBudget.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vtl::plugin {

namespace {

std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1 << 20));
    return text;
}

} // namespace

UserAudioBudget::Share::~Share()
{
    const std::lock_guard<std::mutex> lock(budget_.mutex_);
    budget_.held_ -= bytes_;
    if (inFlight_)
        --budget_.inFlight_;
    budget_.changed_.notify_all();
}

void UserAudioBudget::Share::settle(uint64_t bytes)
{
    const std::lock_guard<std::mutex> lock(budget_.mutex_);
    // A share only shrinks: taken at 800 bytes and settled at 300, it frees 500 now and the other
    // 300 in the destructor.
    const uint64_t kept = std::min(bytes, bytes_);
    budget_.held_ -= bytes_ - kept;
    bytes_ = kept;
    // Tested so that a second settle, or the destructor after one, does not count the same load
    // out twice.
    if (inFlight_)
        --budget_.inFlight_;
    inFlight_ = false;
    budget_.changed_.notify_all();
}

UserAudioBudget& UserAudioBudget::process()
{
    static UserAudioBudget* const budget = new UserAudioBudget();
    return *budget;
}

std::shared_ptr<UserAudioBudget::Share> UserAudioBudget::take(uint64_t bytes, const std::atomic<bool>* stop,
                                                              std::string& error, Refusal& refusal,
                                                              double& waitedSeconds)
{
    const double start = platform::clockSeconds();
    std::shared_ptr<Share> share;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            error = "loading was cancelled";
            refusal = Refusal::Cancelled;
            break;
        }
        if (bytes > limit_) {
            error = "the file may decode to " + megabytes(bytes) + ", more than the " + megabytes(limit_)
                + " this process keeps for user sounds";
            refusal = Refusal::TooLarge;
            break;
        }
        if (held_ + bytes <= limit_) {
            held_ += bytes;
            ++inFlight_;
            share = std::make_shared<Share>(*this, bytes);
            break;
        }
        // Only settled samples hold the room now, and they may stay for good. With 1500 of 2048 MB
        // held, a load of 600 MB waits while another is in flight and is refused here once none
        // is.
        if (inFlight_ == 0) {
            error = "the user sounds loaded already take " + megabytes(held_) + " of the " + megabytes(limit_)
                + " this process keeps for them, and the file may decode to " + megabytes(bytes);
            refusal = Refusal::NoRoom;
            break;
        }
        // Loads in flight may end smaller than their shares, or refused.
        ++waiting_;
        // Setting `stop` does not notify changed_, so the wait is kept short to look at it again.
        changed_.wait_for(lock, std::chrono::milliseconds(10));
        --waiting_;
    }
    waitedSeconds += platform::clockSeconds() - start;
    return share;
}

void UserAudioBudget::setLimit(uint64_t bytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    limit_ = bytes > 0 ? bytes : kDefaultLimit;
    changed_.notify_all();
}

uint64_t UserAudioBudget::limit() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

uint64_t UserAudioBudget::held() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

uint64_t UserAudioBudget::room() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Lowering the limit takes nothing back, so held_ may exceed it; the unsigned difference would
    // then wrap to a huge number.
    return held_ < limit_ ? limit_ - held_ : 0;
}

int UserAudioBudget::waiting() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

} // namespace vtl::plugin
