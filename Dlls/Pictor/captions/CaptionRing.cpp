/*
 * Passes timed texts from one thread to another through a fixed circular array under one mutex and
 * one condition variable. Append writes at write_ and Take reads at read_; equal indexes mean
 * empty, so one slot stays unused and at most 999 texts are held. Waits are timed, because the
 * stop state can change without a notification.
 */
#include "CaptionRing.h"

#include <chrono>
#include <cstring>

namespace orvex::pictor::captions {

CaptionRing::CaptionRing(std::function<bool()> stopped) : stopped_(std::move(stopped)) {}

void CaptionRing::Reset() {
    {
        std::scoped_lock guard(lock_);
        for (Entry& e : entries_) e = {};
        read_ = write_ = 0;
    }
    changed_.notify_all();
}

void CaptionRing::SetDelivery(bool on) {
    {
        std::scoped_lock guard(lock_);
        delivery_ = on;
    }
    changed_.notify_all();
}

bool CaptionRing::Delivery() const {
    std::scoped_lock guard(lock_);
    return delivery_;
}

bool CaptionRing::Append(std::int32_t timeMs, std::string_view text) {
    // Copied before locking, so the allocation does not hold up the reader.
    std::string copy(text.substr(0, kMaxText));
    {
        std::unique_lock guard(lock_);
        while (Full() && delivery_ && !(stopped_ && stopped_())) changed_.wait_for(guard, std::chrono::milliseconds(kStopPollMs));
        // Stopped or nobody reading with the ring still full: the oldest
        // text makes room, so a reader that comes later finds the newest.
        const bool dropped = Full();
        if (dropped) {
            // Clearing the slot frees the oldest text; moving read_ on gives write_ its free slot
            // again.
            entries_[read_] = {};
            read_ = (read_ + 1) % kEntries;
        }
        entries_[write_] = {timeMs, std::move(copy)};
        write_ = (write_ + 1) % kEntries;
        if (dropped) {
            guard.unlock();
            changed_.notify_all();
            return false;
        }
    }
    changed_.notify_all();
    return true;
}

std::int32_t CaptionRing::Take(char* text, std::int32_t* time) {
    std::int32_t result = 0;
    {
        std::unique_lock guard(lock_);
        while (Empty() && delivery_ && !(stopped_ && stopped_())) changed_.wait_for(guard, std::chrono::milliseconds(kStopPollMs));
        text[0] = 0;
        *time = 0;
        // Still empty after the wait means delivery is off or the side has stopped. Texts left in
        // the ring are handed out even then.
        if (Empty()) return 0;
        Entry& e = entries_[read_];
        if (e.text) {
            std::memcpy(text, e.text->c_str(), e.text->size() + 1);
            *time = e.time;
            result = 1;
        }
        e = {};
        read_ = (read_ + 1) % kEntries;
    }
    changed_.notify_all();
    return result;
}

// The empty locked scope keeps the wake-up from falling between a waiter's test of its condition
// and its sleep.
void CaptionRing::WakeAll() {
    { std::scoped_lock guard(lock_); }
    changed_.notify_all();
}

std::uint32_t CaptionRing::Unread() const {
    std::scoped_lock guard(lock_);
    // Adding kEntries first keeps the unsigned difference from wrapping: read_ 998 and write_ 3
    // give 1005 % 1000 = 5.
    return (write_ + kEntries - read_) % kEntries;
}

}  // namespace orvex::pictor::captions
