#pragma once
// The ring of recognised caption texts: one writer (the subpicture thread)
// appends texts with their times, one reader takes them. Both wait on the
// ring's condition variable: the writer for room while delivery is on, the
// reader for a text while delivery is on; a change of delivery, a reset, a
// take, an append and WakeAll() wake them. `stopped` (the subpicture side's
// stop state, which need not signal) is looked at again at least every
// kStopPollMs.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::pictor::captions {

class CaptionRing {
public:
    static constexpr std::uint32_t kEntries = 1000;
    static constexpr std::size_t kMaxText = 1023;  // longer texts are cut
    static constexpr int kStopPollMs = 50;

    explicit CaptionRing(std::function<bool()> stopped);
    ~CaptionRing() = default;
    CaptionRing(const CaptionRing&) = delete;
    CaptionRing& operator=(const CaptionRing&) = delete;

    // Frees every text and empties the ring.
    void Reset();
    void SetDelivery(bool on);
    bool Delivery() const;
    // Waits for room while the ring is full, delivery is on and the side is
    // not stopped; with nobody reading (delivery off, or the side stopped)
    // a full ring drops its oldest text for the new one (false then).
    bool Append(std::int32_t timeMs, std::string_view text);
    // 1 with a text (copied with its NUL into `text`, which takes kMaxText
    // + 1 bytes), 0 without (empty text, time 0). Waits while the ring is
    // empty, delivery is on and the side is not stopped.
    std::int32_t Take(char* text, std::int32_t* time);
    // Wakes every wait (the side stopped).
    void WakeAll();
    std::uint32_t Unread() const;

private:
    struct Entry {
        std::int32_t time = 0;
        std::optional<std::string> text;
    };
    bool Full() const { return (write_ + 1) % kEntries == read_; }
    bool Empty() const { return read_ == write_; }

    std::function<bool()> stopped_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::array<Entry, kEntries> entries_;
    std::uint32_t read_ = 0;   // guarded by lock_
    std::uint32_t write_ = 0;  // guarded by lock_
    bool delivery_ = false;    // guarded by lock_
};

}  // namespace orvex::pictor::captions
