// Reading a cell's sectors and delivering them to the splitter: a Process
// step, and the prime of a start.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

#include "CriticalSection.h"
#include "DiscSectors.h"
#include "PresEngine.h"
#include "Signal.h"

namespace stagehand {
namespace {

constexpr std::uint32_t kSectors = kSectorSize;
// The deliver step never waits longer than this for room in the
// splitter's ring, so a caller of Process is never held without bound.
constexpr auto kDeliverWaitLimit = std::chrono::milliseconds(500);
// Each wait for room looks again after this long at most, for a splitter
// that does not signal its read index.
constexpr std::uint32_t kRoomLookMs = 100;
// A full ring is written again once this much of it is free, not at every
// packet the splitter takes out: one wake-up per refill.
constexpr std::uint32_t kRefillRoom = SpInterface::kRingSize / 8;
// A Process call finding a sequence under way waits this long at most for
// it to end before it reports more to do.
constexpr auto kSequenceWait = std::chrono::milliseconds(20);
// The current VOB path while disc sectors are read (no file has this name).
constexpr const char* kDiscSectorsPath = "\\disc sectors";

bool stopping(std::uint8_t state) { return state == kClosed || state == kStopping; }

// Free room in the splitter's input ring; an empty ring counts as all free.
std::uint32_t ring_room(const SpInterface& sp) {
    std::uint32_t room = (sp.ReadIndex.load() - sp.WriteIndex.load()) & SpInterface::kRingMask;
    return room == 0 ? SpInterface::kRingSize : room;
}

}  // namespace

std::uint32_t PresEngine::Process(std::int32_t* result) {
    std::unique_lock lock(m_mutex);
    // One step at a time, none while a sequence drives the splitter (it
    // ends soon or is ended by a stop) and none while a stop waits for the
    // steps to end: this caller finds more to do.
    if (m_busy == 0 && m_sequence && m_state != kStopping)
        m_changed.wait_for(lock, kSequenceWait, [&] { return !m_sequence; });
    if (m_busy != 0 || m_sequence || m_state == kStopping) {
        if (result) *result = kMoreToDo;
        return kOk;
    }
    m_busy = 1;
    PumpRun step{lock, m_step_buffer.data(), true};
    int r = pump(step, 8);
    m_busy = 0;
    lock.unlock();
    m_changed.notify_all();
    if (result) *result = r;
    return kOk;
}

// Runs `io` (a wait, a file open, a read or a splitter call that touches no
// engine field but what the run owns) without the engine lock, so that the
// other operations answer meanwhile. True when the engine was not
// repositioned in between; otherwise the run is lost and must return
// without using anything it looked at before.
template <class Io>
bool PresEngine::release_for(PumpRun& run, Io&& io) {
    const std::uint64_t generation = m_generation;
    run.lock.unlock();
    io();
    run.lock.lock();
    if (generation == m_generation) return true;
    run.lost = true;
    return false;
}

// Reads up to n sectors of the current item at `out`. The run takes the file
// while it reads unlocked. When the run is lost nothing counts as read: the
// file goes back to where it was, unless another run opened one meanwhile.
bool PresEngine::read_item(PumpRun& run, std::uint8_t* out, std::uint32_t n, std::uint32_t* got, bool* end_of_file) {
    std::unique_ptr<platform::File> file = std::move(m_file);
    const std::int64_t at = file->tell();
    std::uint32_t count = 0;
    bool eof = false;
    if (!release_for(run, [&] { count = read_whole_sectors(*file, out, n, &eof); })) {
        if (!m_file && file->seek(at, platform::Seek::Begin) == at) m_file = std::move(file);
        return false;
    }
    m_file = std::move(file);
    *got = count;
    *end_of_file = eof;
    return true;
}

int PresEngine::pump(PumpRun& run, int passes) {
    if (m_play_list.size() == 0 || !splitter_ready()) return kNoPlayList;
    bool scan = m_scan_mode == kScanForward || m_scan_mode == kScanBackward;
    if (m_play_list.vobu_still() && m_still_hold) {
        // The still holds: what is left of its VOBU still goes out.
        if (!m_ring.empty() && !scan) deliver_step(run, false);
        return kMoreToDo;
    }
    for (int pass = 0; pass < passes; ++pass) {
        if (m_end_of_cell || stopping(m_state)) break;
        open_step(run);
        if (run.lost) return kMoreToDo;
        int read = scan ? scan_read_step(run) : read_step(run);
        if (run.lost) return kMoreToDo;
        bool delivered = true;
        if (!scan) delivered = deliver_step(run, run.may_wait) != 0;
        else if (m_no_more_items) m_end_of_cell = true;
        if (run.lost || read == 0 || !delivered) return kMoreToDo;
    }
    if (m_end_of_cell) {
        m_wait_played_out = true;
        m_position = 0;
        if (m_short_cell) apply_last_button();
        return m_read_failed ? kCellUnreadable : kCellDelivered;
    }
    return kMoreToDo;
}

void PresEngine::open_step(PumpRun& run) {
    if (m_reposition) {
        m_reposition = false;
        destroy_nav_records();
        seek(m_target);
    }
    if (!m_open_next || m_no_more_items) return;
    m_open_next = false;
    m_read_failed = false;
    const PlayItem* item = m_play_list.take_next(m_scan_mode == kScanBackward);
    if (!item) {
        m_no_more_items = true;
        return;
    }
    m_item_position = item->offset;
    m_item_to_end = item->to_end_of_file();
    const std::uint32_t length = item->length();
    const std::int64_t sector = std::int64_t{item->offset} + item->first;
    if (item->path.empty()) {
        // Absolute disc sectors, through the disc manager when there is one.
        if (m_vob_path != kDiscSectorsPath || !m_file) m_file = open_disc_sectors(m_disc, m_disc_lock);
        m_vob_path = m_file ? kDiscSectorsPath : "Nothing";
    } else if (!m_file || strcasecmp(item->path.c_str(), m_vob_path.c_str()) != 0) {
        std::string path = item->path;
        m_file.reset();
        m_vob_path = "Nothing";
        std::unique_ptr<platform::File> file;
        if (!release_for(run, [&] { file = platform::open_file(path); })) return;
        m_file = std::move(file);
        if (m_file) m_vob_path = std::move(path);
    }
    m_item_length = m_file ? length : 0;
    if (m_file && m_file->seek(sector * kSectors, platform::Seek::Begin) < 0)
        m_item_length = 0;
}

void PresEngine::finish_item() {
    m_open_next = true;
    if (!m_play_list.items_left()) m_no_more_items = true;
}

void PresEngine::set_end_flags() {
    bool none_left = m_open_next && !m_play_list.items_left();
    m_no_more_items = none_left;
    m_end_of_cell = none_left;
}

int PresEngine::read_step(PumpRun& run) {
    if (m_open_next) return 1;
    while (!m_reposition) {
        if (stopping(m_state) || m_ring.full()) return 1;
        if (!m_file || m_item_position >= m_item_length) {
            finish_item();
            return 1;
        }
        std::uint32_t n = std::min<std::uint32_t>({kStepSectors, m_ring.free(), m_item_length - m_item_position});
        if (m_unit_count > 0) n = std::min(n, m_unit_count + 2);
        bool end_of_file = false;
        std::uint32_t got = 0;
        // Read aside without the lock, then into the ring's free slots.
        if (!read_item(run, run.buffer, n, &got, &end_of_file)) return 1;
        for (std::uint32_t i = 0; i < got; ++i)
            std::memcpy(m_ring.free_slot(i), run.buffer + i * kSectorSize, kSectorSize);
        for (std::uint32_t i = 0; i < got; ++i) {
            SectorResult r = sector_step(m_ring.free_slot(0));
            if (r == kSectorStillHold) return 0;
            if (r == kSectorNewTarget) {
                m_unit_count = 0;
                return 1;
            }
            m_ring.commit();
            if (m_unit_count > 1) --m_unit_count;
            ++m_position;
            ++m_item_position;
        }
        if (got < n && m_item_position < m_item_length && !m_item_to_end) {
            // The file ended (or its read failed) before the item's last
            // sector: a damaged or cut disc, not the end of the cell. What
            // was read goes out, nothing after it is read, and the pump
            // reports the cell unreadable once it is delivered.
            m_read_failed = true;
            m_open_next = true;
            m_no_more_items = true;
            return 1;
        }
        if (got < n || m_item_position >= m_item_length) {
            finish_item();
            return 1;
        }
    }
    return 1;
}

// At scan speed one sector at a time goes straight to the splitter, which
// parses it at once; after each NAV pack only the VOBU's first reference
// picture is read before the jump to the next scan target.
int PresEngine::scan_read_step(PumpRun& run) {
    std::uint8_t sector[kSectorSize];
    while (!m_reposition && !stopping(m_state)) {
        if (m_open_next) return 1;
        if (!m_file || m_item_position >= m_item_length) {
            finish_item();
            set_end_flags();
            return 1;
        }
        std::uint32_t got = 0;
        bool end_of_file = false;
        if (!read_item(run, sector, 1, &got, &end_of_file)) return 1;
        if (got == 0) {
            if (m_scan_mode == kScanForward) {
                finish_item();
                set_end_flags();
            } else {
                m_reposition = true;
                m_target = m_position >= 10 ? m_position - 10 : 0;
                m_skip = 0;
            }
            return 1;
        }
        SectorResult r = sector_step(sector);
        if (r == kSectorStillHold) return 0;
        if (r == kSectorNewTarget) {
            set_end_flags();
            return 1;
        }
        ++m_position;
        ++m_item_position;
        if (r == kSectorScanTarget) {
            m_skip = m_dsi ? m_dsi->first_reference_end() : 0;
            if (m_skip == 0) return 1;  // the jump follows at the next open step
            m_reposition = false;  // the first reference picture comes first
            continue;
        }
        if (m_skip == 0) continue;
        if (m_pack.kind == kPackVideo && ring_room(*m_sp) >= 2 * kSectorSize) {
            const std::uint32_t w = m_sp->WriteIndex;
            const std::uint32_t first = std::min<std::uint32_t>(kSectorSize, SpInterface::kRingSize - w);
            std::memcpy(m_sp->RingBase + w, sector, first);
            std::memcpy(m_sp->RingBase, sector + first, kSectorSize - first);
            m_sp->WriteIndex = (w + kSectorSize) & SpInterface::kRingMask;
            // The splitter parses the picture at once, without the engine
            // lock; its verdict comes with it. Only this step writes into
            // the ring meanwhile (a start waits for it).
            std::uint32_t skip = m_skip;
            if (!release_for(run, [&] {
                    through(m_gate, [&] {
                        if (m_ops.data_written() == kOk) return;
                        std::int32_t verdict = 0;
                        m_ops.get_parameter(::sp::param::ScanVerdict, &verdict);
                        if (verdict == 2) {
                            skip = 0x7FFFFFFF;
                            return;
                        }
                        // Index resets take the splitter's lock.
                        std::scoped_lock sp_lock(*m_sp->Lock);
                        m_sp->ReadIndex = 0;
                        m_sp->WriteIndex = 0;
                        skip = 1;
                    });
                }))
                return 1;
            m_skip = skip;
        }
        if (--m_skip == 0) {
            m_reposition = true;
            return 1;
        }
    }
    return 1;
}

SectorResult PresEngine::sector_step(const std::uint8_t* sector) {
    classify_pack(sector, m_pack);
    if (!m_pack.is_nav()) return kSectorData;
    if (m_play_list.vobu_still()) {
        if (!m_vobu_still) {
            m_still_hold = true;
            return kSectorStillHold;
        }
        m_vobu_still = false;
    }
    m_reposition = false;
    if (m_play_list.interleaved()) {
        if (interleaved_step(m_pack)) {
            take_nav_records(m_pack);
            return kSectorNewTarget;
        }
    } else {
        m_unit_index = 0;
    }
    take_nav_records(m_pack);
    if (m_play_list.interleaved() && m_unit_count == 0 && m_dsi) m_unit_count = m_dsi->unit_end();
    if ((m_scan_mode == kScanForward || m_scan_mode == kScanBackward) && scan_target(m_pack)) {
        m_reposition = true;
        return kSectorScanTarget;
    }
    return kSectorData;
}

void PresEngine::take_nav_records(const PackInfo& info) {
    m_nav_index = m_position;
    m_pci = std::make_unique<PciPacket>(info.pci);
    m_pci->set_display_mode(m_display_flag1 && m_display_flag2 ? m_button_mode : 2);
    if (m_pci->selection_end_within_vobu()) m_highlight_pci = std::make_unique<PciPacket>(*m_pci);
    m_highlight_status = m_pci->highlight_status();
    if (info.dsi) m_dsi = std::make_unique<DsiPacket>(info.dsi);
    else m_dsi.reset();
    if (m_scan_mode != kScanNone) update_time_offset(info);
}

void PresEngine::update_time_offset(const PackInfo& info) {
    if (m_time_base_set || !info.pci || info.first_time == -1) return;
    PciPacket pci(info.pci);
    // The unit's own start time, when its NAV pack gives one: the first
    // stamp seen may be a sound packet's, muxed ahead of its pictures.
    const std::int32_t start = pci.vobu_start() != 0 ? static_cast<std::int32_t>(pci.vobu_start() / 90) : info.first_time;
    std::int32_t next = time_code_ms(pci.elapsed_time()) + m_play_list.time_base() - start;
    if (next == m_time_offset) ++next;
    m_next_time_offset = next;
    m_time_base_set = true;
    if (m_restarted_time) {
        // The time the engine reports follows the new stream from now on.
        m_restarted_time = false;
        m_stopped = false;
        m_last_time = -1;
    }
}

// Tells the splitter that its ring holds more: its parsing thread wakes.
void PresEngine::tell_written() {
    through(m_gate, [&] { m_ops.data_written(); });
}

// Waits, without the engine lock, until the splitter's ring has room for
// two sectors: the splitter signals its read index as it reads. A
// reposition, a stop, a pause or the time limit ends the wait; false then.
bool PresEngine::wait_for_room(PumpRun& run) {
    const auto until = std::chrono::steady_clock::now() + kDeliverWaitLimit;
    for (;;) {
        if (ring_room(*m_sp) >= 2 * kSectorSize) return true;
        const std::uint8_t state = m_state;
        if (stopping(state) || state == kPaused || std::chrono::steady_clock::now() >= until) return false;
        const std::uint64_t generation = m_generation;
        const SpInterface& sp = *m_sp;
        auto ready = [&] {
            const std::uint8_t s = m_state.load();
            return ring_room(sp) >= kRefillRoom || m_generation.load() != generation || stopping(s) ||
                   s == kPaused;
        };
        if (!release_for(run, [&] { platform::wait_until(&sp.ReadIndex, kRoomLookMs, ready); })) return false;
    }
}

int PresEngine::deliver_step(PumpRun& run, bool may_wait) {
    apply_queue();
    // The settings of the records applied go out before the data they
    // come with.
    if (m_commands.pending() && !release_for(run, [&] { issue_commands(true); })) return 0;
    bool written = false;
    while (const std::uint8_t* sector = m_ring.peek()) {
        classify_pack(sector, m_pack);
        if (m_pack.is_nav()) update_time_offset(m_pack);
        if (ring_room(*m_sp) / kSectorSize < 2) {
            if (written) {
                written = false;
                if (!release_for(run, [&] { tell_written(); })) return 0;
                continue;  // the splitter may have made room meanwhile
            }
            // The sector stays in the ring: unless the run is lost, the
            // ring is as it was when the lock comes back.
            if (!may_wait || !wait_for_room(run)) return 0;
            continue;
        }
        const std::uint32_t w = m_sp->WriteIndex;
        const std::uint32_t first = std::min<std::uint32_t>(kSectorSize, SpInterface::kRingSize - w);
        std::memcpy(m_sp->RingBase + w, sector, first);
        std::memcpy(m_sp->RingBase, sector + first, kSectorSize - first);
        m_sp->WriteIndex = (w + kSectorSize) & SpInterface::kRingMask;
        m_ring.drop();
        written = true;
    }
    // The splitter is told of what was written; its parsing thread wakes.
    if (written && !release_for(run, [&] { tell_written(); })) return 0;
    if (m_no_more_items && m_ring.empty()) m_end_of_cell = true;
    return 1;
}

}  // namespace stagehand
