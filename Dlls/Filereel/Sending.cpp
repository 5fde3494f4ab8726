// The sending thread and its step: reads of the file straight into the
// splitter's input ring, and the jumps of the scan speeds.
#include <algorithm>

#include "CriticalSection.h"
#include "File.h"
#include "FilePlayer.h"
#include "Signal.h"
#include "SplitterIds.h"

namespace filereel {
namespace {

// A wait for room in the ring looks again after this long at most, for a
// splitter that does not signal its read index.
constexpr std::uint32_t kRoomLookMs = 20;
constexpr std::int64_t kSector = 2048;

std::uint32_t chunk_for(std::int32_t speed) { return speed < 2000 ? kNormalChunk : kScanChunk; }

}  // namespace

void FilePlayer::halt_sending() {
    {
        std::scoped_lock lock(m_mutex);
        m_sending = false;
        m_sending_on = false;
        ++m_generation;
    }
    platform::signal(&m_sp.ReadIndex);  // a wait for room ends
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_in_step; });
}

void FilePlayer::resume_sending() {
    {
        std::scoped_lock lock(m_mutex);
        m_sending = true;
        m_sending_on = true;
        ++m_generation;
    }
    m_changed.notify_all();
}

void FilePlayer::thread_body() {
    for (;;) {
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_kill || (m_sending && !m_in_step); });
            if (m_kill) return;
            m_in_step = true;
            generation = m_generation;
        }
        const ResultCode r = send_step();
        {
            std::scoped_lock lock(m_mutex);
            m_in_step = false;
            // The data is all sent, unless sending was turned off and on
            // again meanwhile (a new fill).
            if (r == kEndOfData && generation == m_generation) {
                m_sending = false;
                m_sending_on = false;
            }
        }
        m_changed.notify_all();
        if (r == kRingFull) {
            const std::uint32_t chunk = chunk_for(m_speed);
            platform::wait_until(&m_sp.ReadIndex, kRoomLookMs, [&] {
                return !m_sending_on.load() || m_killing.load() || ring_room() > chunk;
            });
        }
    }
}

ResultCode FilePlayer::SendChunk() {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_in_step; });
        m_in_step = true;
    }
    const ResultCode r = send_step();
    {
        std::scoped_lock lock(m_mutex);
        m_in_step = false;
    }
    m_changed.notify_all();
    return r;
}

std::uint32_t FilePlayer::ring_room() const {
    const std::uint32_t room = (m_sp.ReadIndex.load() - m_sp.WriteIndex.load()) & SpInterface::kRingMask;
    return room == 0 ? SpInterface::kRingSize : room;
}

void FilePlayer::reset_ring_indices() {
    std::scoped_lock lock(*m_sp.Lock);
    m_sp.ReadIndex = 0;
    m_sp.WriteIndex = 0;
}

void FilePlayer::end_of_input() {
    m_sp.EndOfInput = 1;
    m_sp.DataWritten();
}

ResultCode FilePlayer::send_step() {
    if (!m_bound || !m_file) return kEndOfData;
    if (m_end_of_file) {
        m_sp.EndOfInput = 1;
        return kEndOfData;
    }
    const std::int32_t speed = m_speed;
    const std::uint32_t chunk = chunk_for(speed);
    if (chunk >= ring_room()) return kRingFull;
    const std::uint32_t w = m_sp.WriteIndex;
    const std::uint32_t want = std::min(chunk, SpInterface::kRingSize - w);
    std::uint32_t got = 0;
    while (got < want) {
        const std::int64_t r = m_file->read(m_sp.RingBase + w + got, want - got);
        if (r <= 0) break;
        got += static_cast<std::uint32_t>(r);
    }
    m_sp.WriteIndex = (w + got) & SpInterface::kRingMask;
    // A backward scan that meets the file's end (it started there) moves
    // back from it, as from a picture.
    if (speed >= 52000 && got < want) return scan_jump(kOk);
    if (speed > 1000) {
        // The splitter parses what came at once; a picture ends in a jump.
        const ResultCode verdict = m_sp.DataWritten();
        if (verdict != kOk) return scan_jump(verdict);
        if (got == want) return kOk;
    } else if (got == want) {
        m_sp.DataWritten();  // the parsing thread wakes
        return kOk;
    }
    // A short read: the first one ends the input (told once, with its
    // data), the next one ends the data.
    if (!m_short_read_seen) {
        m_short_read_seen = true;
        m_sp.EndOfInput = 1;
        m_sp.DataWritten();
        return kOk;
    }
    m_end_of_file = true;
    return kEndOfData;
}

// After a picture at scan speed: the ring starts afresh and the file moves
// on (forward) or back (backward) by the scan's step; C is half a second.
ResultCode FilePlayer::scan_jump(ResultCode verdict) {
    std::int64_t f = m_file->tell();
    reset_ring_indices();
    const std::int64_t c = m_scan_unit;
    const std::int32_t speed = m_speed;
    if (speed >= 52000) {
        std::int64_t back;
        if (verdict == sp::kScanPictureSameTime) {
            m_back_extra += c / 2;  // the same picture again: further back each time
            back = c + 2 * (c / 5) + m_back_extra;
        } else {
            m_back_extra = 0;
            back = speed == 52000 ? c + 2 * (c / 5) : speed == 54000 ? 2 * (c + c / 5) : 4 * c + 2 * (c / 5);
        }
        f = std::max<std::int64_t>(0, f - back);
        f -= f % kSector;
        if (f == 0) {
            m_end_of_file = true;
            end_of_input();
            return kEndOfData;
        }
        m_file->seek(f, platform::Seek::Begin);
        return kOk;
    }
    const std::int64_t step = speed == 2000 ? 3 * (c / 5) : speed == 4000 ? c + 3 * (c / 5) : 3 * c + 3 * (c / 5);
    f += step;
    f -= f % kSector;
    if (f >= m_size) {
        if (!m_past_end_seen) {
            m_past_end_seen = true;
            m_sp.EndOfInput = 1;
            return kOk;
        }
        m_end_of_file = true;
        end_of_input();
        return kEndOfData;
    }
    m_file->seek(f, platform::Seek::Begin);
    return kOk;
}

}  // namespace filereel
