// Process: the pump. At normal and slow speed it reads ahead into the raw
// sector ring and hands 2048-byte packs to the splitter's ring; at scan
// speed it reads a little of the item straight into the splitter's ring and
// jumps on at each of the splitter's verdicts.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "CriticalSection.h"
#include "IDiscManager.h"
#include "Presenter.h"
#include "Signal.h"
#include "SplitterIds.h"

namespace cdstage {
namespace {

// A Process call finding another operation's turn waits this long at most
// before it answers "running".
constexpr auto kTurnWait = std::chrono::milliseconds(20);
// A pump waits this long at most for room in the splitter's ring, then
// answers "running": the navigator calls again, and whoever waits for its
// lock meanwhile gets it.
constexpr std::uint32_t kRoomWaitMs = 100;
// Scan reads: bytes of the file, raw sectors of the disc, per read.
constexpr std::uint32_t kScanFileBytes = 4096;
constexpr std::uint32_t kScanDiscSectors = 4;
// Read-ahead runs at normal speed.
constexpr std::uint32_t kFileRun = 16;
constexpr std::uint32_t kDiscRun = 8;
constexpr std::uint32_t kReadAheadRoom = 15;  // free slots needed before a run

}  // namespace

std::uint32_t VideoCdPresenter::Process(std::int32_t* state) {
    if (!state) return kBadArgument;
    std::unique_lock lock(m_mutex);
    if (!m_ring || !splitter()) {
        *state = kCdstageNotReady;
        return kOk;
    }
    if (m_turn) m_changed.wait_for(lock, kTurnWait, [&] { return !m_turn; });
    if (m_busy || m_turn) {
        *state = kCdstageRunning;
        return kOk;
    }
    m_busy = true;
    Step step{lock, m_stops};
    const int result = pump(step);
    m_busy = false;
    lock.unlock();
    m_changed.notify_all();
    *state = result;
    return kOk;
}

int VideoCdPresenter::pump(Step& step) {
    // A scan read is parsed by the splitter in this thread, and a paused
    // splitter never makes room for its picture: no scan read while paused.
    // A pause waits (its turn) for a scan read already under way, which the
    // splitter, not paused yet, finishes.
    if (m_feed_armed && m_rate > kNormalRate && m_play_state == kPaused) {
        idle(step);
        return kCdstageRunning;
    }
    if (m_feed_armed) {
        feed(step);
        if (step.lost) return kCdstageRunning;
    }
    // Nothing to feed (stopped, or everything handed over while paused: a
    // paused splitter plays nothing out): the pump idles until an
    // operation comes, rather than have its caller spin.
    if ((!m_feed_armed && !m_end_of_data) || (m_end_of_data && m_play_state == kPaused && m_play_out == PlayOut::None)) {
        idle(step);
        return kCdstageRunning;
    }
    if (!m_end_of_data) return kCdstageRunning;
    // Everything of the item is in the splitter's ring: it plays it out.
    if (m_play_out == PlayOut::Ended) return kCdstageEnded;
    return play_out(step);
}

void VideoCdPresenter::idle(Step& step) {
    const std::uint64_t generation = m_generation.load();
    release(step, false, [&] {
        platform::wait_until(&m_generation, kRoomWaitMs, [&] { return m_generation.load() != generation; });
    });
}

void VideoCdPresenter::feed(Step& step) {
    const int passes = m_rate > kNormalRate ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (!m_feed_armed) return;
        if (!m_read_done) {
            if (m_rate > kNormalRate) scan_read(step);
            else read_ahead(step);
            if (step.lost) return;
        }
        if (m_rate <= kNormalRate) {
            push_packs(step);
            if (step.lost) return;
        }
    }
}

// A run of blocks or raw sectors into the ring, once it has room for one.
// A short or failed read ends the reading: slots a failed disc read left
// unfilled are never handed out.
void VideoCdPresenter::read_ahead(Step& step) {
    if (m_ring->free_slots() <= kReadAheadRoom) return;
    if (m_amount_read >= m_amount_to_read || (!m_disc_mode && !m_file)) {
        m_read_done = true;
        return;
    }
    const std::uint32_t remaining = m_amount_to_read - m_amount_read;
    std::uint32_t got = 0;
    bool stopped = false;
    if (m_disc_mode) {
        const std::uint32_t first = m_base + static_cast<std::uint32_t>(m_next_read) + m_amount_read;
        const std::uint32_t n = std::min(kDiscRun, remaining);
        release(step, true, [&] { stopped = m_ring->read_from_disc(first, n, &got); });
    } else {
        const std::uint32_t n = std::min(kFileRun, remaining);
        const std::int64_t at = m_file->tell();
        const std::uint64_t limit = m_end_byte > at ? static_cast<std::uint64_t>(m_end_byte - at) : 0;
        release(step, true, [&] { stopped = m_ring->read_from_file(*m_file, n, limit, &got); });
    }
    m_amount_read += got;
    if (stopped && m_disc_mode && m_amount_read < m_amount_to_read) m_read_failed = true;
    if (m_ring->sectors_without_sync() > 0) m_read_failed = true;
    if (stopped || m_amount_read >= m_amount_to_read) m_read_done = true;
}

// Copies bytes into the splitter's ring at its write index, wrapping at
// the ring's end, and advances the index.
void VideoCdPresenter::write_to_splitter(const std::uint8_t* bytes, std::uint32_t size) {
    const std::uint32_t w = m_sp->WriteIndex.load();
    const std::uint32_t first = std::min(size, SpInterface::kRingSize - w);
    std::memcpy(m_sp->RingBase + w, bytes, first);
    std::memcpy(m_sp->RingBase, bytes + first, size - first);
    m_sp->WriteIndex = (w + size) & SpInterface::kRingMask;
}

void VideoCdPresenter::push_packs(Step& step) {
    bool written = false;
    while (m_play_state != kStopped) {
        if (m_pack_needed) {
            Pack pack = m_disc_mode ? m_ring->next_pack() : m_ring->next_block();
            // The stream's last bytes, less than a pack, go out as one.
            if (!pack && m_disc_mode && m_read_done) pack = m_ring->take_rest();
            if (!pack) break;
            std::memcpy(m_pack, pack.data, pack.size);
            m_pack_size = pack.size;
            m_pack_needed = false;
        }
        if (splitter_room() / kBlockSize < 2) {
            if (written) {
                written = false;
                if (!release(step, false, [&] { m_sp->DataWritten(); })) return;
                continue;  // the splitter may have made room meanwhile
            }
            if (!wait_for_room(step)) return;
            continue;
        }
        write_to_splitter(m_pack, m_pack_size);
        m_pack_needed = true;
        ++m_packs_sent;
        written = true;
    }
    if (written && !release(step, false, [&] { m_sp->DataWritten(); })) return;
    m_end_of_data = m_read_done && m_ring->empty() && m_pack_needed && m_ring->carry() == 0;
}

// Waits without the lock for room for two packs in the splitter's ring.
// The splitter signals its read index as it reads. Any operation, a stop
// or the time limit ends the wait (false); the pending pack stays for the
// next Process. A paused splitter, or one at rate 0, frees no room: the
// wait then lasts its limit, so the caller neither spins nor stays.
bool VideoCdPresenter::wait_for_room(Step& step) {
    if (m_play_state == kStopped) return false;
    const std::uint64_t generation = m_generation.load();
    const SpInterface& sp = *m_sp;
    bool room = false;
    auto ready = [&] {
        const std::uint32_t used = (sp.WriteIndex.load() - sp.ReadIndex.load()) & SpInterface::kRingMask;
        return (SpInterface::kRingSize - used) / kBlockSize >= 2 || m_generation.load() != generation ||
               m_play_state.load() == kStopped;
    };
    if (!release(step, false, [&] { room = platform::wait_until(&sp.ReadIndex, kRoomWaitMs, ready); })) return false;
    return room && splitter_room() / kBlockSize >= 2;
}

// Scan speed: a little of the item goes straight into the splitter's ring,
// which parses it at once and says when a picture is done.
void VideoCdPresenter::scan_read(Step& step) {
    std::uint32_t answer = kOk;
    bool done = false;
    if (m_disc_mode) {
        const std::int32_t at = m_next_read + static_cast<std::int32_t>(m_amount_read);
        std::uint32_t n = std::min(kScanDiscSectors, m_amount_to_read - std::min(m_amount_read, m_amount_to_read));
        if (at >= m_item_end) n = 0;
        else n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(m_item_end - at));
        if (n == 0) {
            m_read_done = m_end_of_data = true;
            return;
        }
        if (splitter_room() <= n * kRawSectorSize) return;  // the splitter parses what it holds first
        const std::uint32_t first = m_base + static_cast<std::uint32_t>(at);
        std::vector<std::uint8_t> sectors(std::size_t{n} * kRawSectorSize);
        std::uint32_t got = 0;
        release(step, true, [&] {
            got = m_disc->ReadRaw(first, sectors.data(), n) == 0 ? n : 0;
            if (got == 0) return;
            write_to_splitter(sectors.data(), got * kRawSectorSize);
            answer = m_sp->DataWritten();
        });
        m_amount_read += got;
        if (got == 0) {
            // A failed read ends the scan: no jump past a disc that fails.
            m_read_done = m_end_of_data = true;
            return;
        }
        done = m_next_read + static_cast<std::int32_t>(m_amount_read) >= m_item_end;
    } else {
        if (!m_file) {
            m_read_done = m_end_of_data = true;
            return;
        }
        const std::uint32_t w = m_sp->WriteIndex.load();
        const std::int64_t at = m_file->tell();
        const std::uint64_t remaining = std::min<std::uint64_t>(
            std::uint64_t{m_amount_to_read - std::min(m_amount_read, m_amount_to_read)} * kBlockSize,
            m_end_byte > at ? static_cast<std::uint64_t>(m_end_byte - at) : 0);
        const auto n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({kScanFileBytes, SpInterface::kRingSize - w, remaining}));
        if (n == 0) {
            m_read_done = m_end_of_data = true;
            return;
        }
        if (splitter_room() <= n) return;
        std::int64_t got = 0;
        release(step, true, [&] {
            while (got < n) {
                const std::int64_t r = m_file->read(m_sp->RingBase + w + got, n - static_cast<std::size_t>(got));
                if (r <= 0) break;
                got += r;
            }
            m_sp->WriteIndex = (w + static_cast<std::uint32_t>(got)) & SpInterface::kRingMask;
            answer = m_sp->DataWritten();
        });
        m_amount_read += static_cast<std::uint32_t>(got / kBlockSize);
        done = got < n || m_amount_read >= m_amount_to_read;
    }
    if (m_stops == step.stops) take_verdict(answer, done);
    m_end_of_data = m_read_done;
}

// 0xC000B: the splitter wants the next picture, one jump; 0xC000C: the
// same time again, two jumps. Either empties the splitter's ring first.
void VideoCdPresenter::take_verdict(std::uint32_t answer, bool done) {
    const int jumps = answer == sp::kScanPicture ? 1 : answer == sp::kScanPictureSameTime ? 2 : 0;
    if (jumps > 0) {
        {
            std::scoped_lock sp_lock(*m_sp->Lock);
            m_sp->ReadIndex = 0;
            m_sp->WriteIndex = 0;
        }
        for (int i = 0; i < jumps; ++i) {
            if (!scan_step()) {
                m_read_done = true;
                return;
            }
        }
        return;
    }
    if (!done) return;
    // At the end of what was read: one more jump, if the item has room.
    if (answer == kOk && scan_step()) return;
    m_read_done = true;
}

}  // namespace cdstage
