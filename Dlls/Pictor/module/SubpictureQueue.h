#pragma once
// The decoded subpicture units waiting to be shown or being shown, each
// with its start and end time. The subpicture thread appends and cuts; the
// render thread looks up the entry shown at the clock and drops the ended
// ones. Entries are shared and never change once queued, so the render
// thread draws one without holding the queue's lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "SubpictureUnit.h"

namespace orvex::pictor {

inline constexpr std::int64_t kOpenEnd = std::numeric_limits<std::int64_t>::max();

class SubpictureQueue {
public:
    // Unread entries the queue holds at most; the writer waits for room.
    static constexpr std::size_t kCapacity = 9;

    struct Shown {
        std::shared_ptr<const SubpictureEntry> entry;
        std::uint64_t serial = 0;  // 0: none shown
    };

    enum class PushResult { Queued, Full, Closed };
    PushResult Push(std::shared_ptr<const SubpictureEntry> entry, std::int64_t start);
    // The newest entry ends at t at the latest.
    void CutLast(std::int64_t t);
    // Every entry ends at t at the latest.
    void EndAll(std::int64_t t);
    void Clear();
    // Empties the queue and refuses entries until Open (a stop), so an
    // entry decoded before the stop cannot slip in after it. With `keep`
    // the queued entries stay: the next play goes on with the same time
    // stamps, and an entry shown across the stop ends at its own time.
    void Close(bool keep = false);
    void Open(bool keep = false);
    // Drops entries that ended before now, oldest first, up to the first that
    // has not; true when any was dropped (the writer may have room again).
    bool Expire(std::int64_t now);
    // The newest entry with start <= now <= end.
    Shown ShownAt(std::int64_t now) const;
    // The first start or end after now of any entry (kOpenEnd: none).
    std::int64_t NextChangeAfter(std::int64_t now) const;
    std::size_t Size() const { return m_size.load(); }
    // Signalled when entries leave the queue.
    const void* RoomKey() const { return &m_size; }

private:
    struct Slot {
        std::shared_ptr<const SubpictureEntry> entry;
        std::int64_t start = 0;
        std::int64_t end = kOpenEnd;
        std::uint64_t serial = 0;
    };
    mutable std::mutex m_lock;  // leaf: guards m_slots, m_nextSerial and m_closed
    std::deque<Slot> m_slots;
    std::uint64_t m_nextSerial = 1;
    bool m_closed = false;
    std::atomic<std::size_t> m_size{0};
};

}  // namespace orvex::pictor
