// Starting a cell, reading its sectors, delivering them to the splitter,
// speeds and time.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <thread>

#include "Clock.h"
#include "CriticalSection.h"
#include "DiscSectors.h"
#include "Message.h"
#include "PresEngine.h"

namespace stagehand {
namespace {

constexpr std::uint32_t kSectors = kSectorSize;
// The deliver step never waits longer than this for room in the
// splitter's ring, so a caller of Process is never held without bound.
constexpr std::uint32_t kDeliverWaitLimitMs = 500;
// The current VOB path while disc sectors are read (no file has this name).
constexpr const char* kDiscSectorsPath = "\\disc sectors";

bool stopping(std::uint8_t state) { return state == kClosed || state == kStopping; }

}  // namespace

bool PresEngine::copy_entries(const tagPlayRequest& request, std::vector<tagVobEntry>* out) {
    if (request.ItemCount == 0 || request.ItemCount > PlayList::kMaxItems || request.Items == nullptr) return false;
    out->assign(request.Items, request.Items + request.ItemCount);
    for (tagVobEntry& e : *out) e.Path[sizeof e.Path - 1] = '\0';
    return true;
}

bool PresEngine::take_request(const tagPlayRequest& request) {
    std::vector<tagVobEntry> entries;
    if (!copy_entries(request, &entries)) return false;
    m_entries = std::move(entries);
    m_request = request;
    m_request->Items = nullptr;
    if (request.Angle >= 1 && request.Angle <= 9) m_angle = request.Angle - 1;
    return rebuild_play_list();
}

bool PresEngine::rebuild_play_list() {
    invalidate_step();
    if (!m_request) {
        m_play_list.reset();
        return false;
    }
    return m_play_list.build(*m_request, m_entries);
}

std::uint32_t PresEngine::PlayItems(const tagPlayRequest* request) {
    std::lock_guard lock(m_mutex);
    if (m_state != kStopping) m_state = kIdle;
    if (!request) return kOk;
    std::int32_t position = request->StartPosition;
    if (m_scan_mode == kScanBackward && request->NoScanStart == 0 && request->StartPosition == 0) {
        std::int32_t a = request->FirstVobuStart, b = request->LastVobuEnd, c = request->LastVobuStart;
        if (a <= c && c <= b) {
            position = c - a;
        } else {
            std::int32_t n = b - a + 1;
            position = n < 256 ? std::max(n / 2, 0) : b - a - 255;
        }
    } else if (position == -1) {
        position = static_cast<std::int32_t>(m_target);
    }
    // A play request always names a new cell: -1 only leaves where in it to
    // start to the engine (its target index), it never means "keep the last
    // request", which would replay the old cell or, at the first cell, none.
    return start(*request, position, true);
}

std::uint32_t PresEngine::PlayAt(const tagPlayRequest* request, std::int32_t* index) {
    std::lock_guard lock(m_mutex);
    if (m_state != kStopping) m_state = kIdle;
    m_wait_played_out = false;
    if (!request || !index) return kBadArgument;
    return start(*request, *index, true);
}

ResultCode PresEngine::start(const tagPlayRequest& request, std::int32_t position, bool take) {
    if (!reopen_splitter()) return kNoSplitter;
    m_time_base_set = false;
    m_pack.reset();
    bool seamless = request.Seamless != 0 && request.UserJump == 0 && !(m_scan_mode != kScanNone && request.NoScanStart != 0);
    // A paused splitter plays nothing out: the wait would last until the
    // user resumes, through the navigator that is waiting here. The rest of
    // the last cell is then dropped (a non-seamless start stops the
    // splitter) or follows with this one (seamless).
    if (m_splitter_paused) m_wait_played_out = false;
    if (seamless) {
        if (m_wait_played_out) {
            m_wait_played_out = false;
            if (m_sp->WaitEnd() == 0) return kNotPlayedOut;
        }
    } else {
        if (m_wait_played_out) {
            m_wait_played_out = false;
            m_sp->EndOfInput = 1;
            if (m_sp->WaitEnd() == 0) return kNotPlayedOut;
        }
        m_sp->Stop();
        m_splitter_paused = false;
        m_scan_last_nav = 0xFFFFFFFF;
        if (request.Speed > 51999 && scan_allowed(9) && !m_short_cell) {
            m_speed = request.Speed;
            m_scan_mode = kScanBackward;
            m_target = 0;
        } else if (request.Speed >= 2000 && request.Speed <= 51999 && scan_allowed(8) && !m_short_cell) {
            m_speed = request.Speed;
            m_scan_mode = kScanForward;
        }
        if (m_speed != kNormalSpeed) {
            if (request.NoScanStart == 1) {
                m_speed = kNormalSpeed;
                m_scan_mode = kScanNone;
            }
            sp_set(sp::kSpeed, &m_speed);
        }
    }
    std::int32_t ignored = 0;
    get_time(&ignored);

    if (take) {
        if (!take_request(request)) return kBadArgument;
        // A seamless angle change still waiting belonged to the last cell;
        // the navigator builds the new cell for the new angle itself.
        m_pending_angle = -1;
        m_pending_request.reset();
        m_pending_entries.clear();
        std::uint32_t at = position < 0 || static_cast<std::uint32_t>(position) >= m_play_list.total()
                               ? 0 : static_cast<std::uint32_t>(position);
        seek(at);
        m_queue.load_current(request);
        m_short_cell = false;
        m_suppress = request.SubpictureSuppress;
        m_vobu_still = m_play_list.vobu_still();
        m_still_hold = false;
        m_end_of_cell = false;
        m_button = 255;
        m_button_activated = 0;
    }
    if (request.TitleSetDomain != m_title_domain) m_title_domain = request.TitleSetDomain;

    if (seamless) {
        apply_current_record();
        return kOk;
    }
    m_short_cell = m_play_list.total() <= 511 && m_request && m_request->CellTime < 3000;
    m_ring.clear();
    m_queue.clear();
    m_highlight_changed = true;
    m_highlight_status = 0;
    forget_highlight();
    apply_current_record();
    ResultCode result = kOk;
    if (m_speed > kNormalSpeed || m_state == kClosed) {
        if (m_state != kClosed) result = m_sp->Start(m_notify);
    } else {
        pump(4, false);
        result = m_sp->Start(m_notify);
        if (m_end_of_cell) m_sp->EndOfInput = 1;
    }
    if (m_state == kClosed) return kNotPlayedOut;
    return result == sp::kEndOfData ? kOk : result;
}

// A new cell's menu starts from nothing: no highlight is taken as already
// shown, and no forced activation is left over from the last cell.
void PresEngine::forget_highlight() {
    m_highlight_pci.reset();
    m_last_shown_button = -1;
    m_last_shown_activated = -1;
}

void PresEngine::destroy_nav_records() {
    m_pci.reset();
    m_dsi.reset();
    m_unit_dsi.reset();
}

void PresEngine::seek(std::uint32_t index) {
    invalidate_step();
    bool backward = m_scan_mode == kScanBackward;
    if (index >= m_play_list.total()) {
        if (index != static_cast<std::uint32_t>(kEndOfCell)) {
            destroy_nav_records();
            m_play_list.reset();
        }
        m_open_next = true;
        m_no_more_items = true;
        return;
    }
    rebuild_play_list();
    destroy_nav_records();
    m_play_list.seek(index, backward);
    m_open_next = true;
    m_no_more_items = false;
    m_position = index;
    if (m_play_list.interleaved()) m_unit_index = index;
    m_target = index;
}

std::uint32_t PresEngine::JumpToSector(std::int32_t index) {
    std::lock_guard lock(m_mutex);
    return jump_to(static_cast<std::uint32_t>(index));
}

std::uint32_t PresEngine::jump_to(std::uint32_t index) {
    if (!splitter_ready()) return kNoSplitter;
    if (!m_request) return kNoMemory;
    m_sp->Stop();
    m_splitter_paused = false;
    if (m_request->NoScanStart) {
        m_speed = kNormalSpeed;
        m_scan_mode = kScanNone;
    }
    sp_set(sp::kSpeed, &m_speed);
    rebuild_play_list();
    seek(index);
    m_end_of_cell = false;
    m_queue.load_current(*m_request);
    m_vobu_still = m_play_list.vobu_still();
    m_still_hold = false;
    m_ring.clear();
    m_queue.clear();
    m_title_domain = m_request->TitleSetDomain;
    m_button = 255;
    m_button_activated = 0;
    m_highlight_changed = true;
    m_highlight_status = 0;
    forget_highlight();
    m_short_cell = false;
    m_sp->Run();
    m_splitter_paused = false;
    return kOk;
}

std::uint32_t PresEngine::Process(std::int32_t* result) {
    std::unique_lock lock(m_mutex);
    if (m_busy != 0) {
        // Another thread's step is waiting or reading without the lock: one
        // step at a time, this caller just finds more to do.
        if (result) *result = kMoreToDo;
        return kOk;
    }
    m_busy = 1;
    m_step_lock = &lock;
    m_step_lost = false;
    int r = pump(8, true);
    m_step_lock = nullptr;
    m_busy = 0;
    if (result) *result = r;
    return kOk;
}

// Runs `io` (a wait, a file open or a read that touches no engine field but
// what the step owns) without the engine lock when this is a Process step,
// so that the other operations answer meanwhile. True when the engine was
// not repositioned in between; otherwise the step is lost and must return
// without using anything it looked at before.
template <class Io>
bool PresEngine::release_for(bool step, Io&& io) {
    if (!step || !m_step_lock) {
        io();
        return true;
    }
    const std::uint64_t generation = m_generation;
    m_step_lock->unlock();
    io();
    m_step_lock->lock();
    if (generation == m_generation) return true;
    m_step_lost = true;
    return false;
}

// Reads up to n sectors of the current item at `out`. A step takes the file
// while it reads unlocked. When the step is lost nothing counts as read: the
// file goes back to where it was, unless another pump opened one meanwhile.
bool PresEngine::read_item(bool step, std::uint8_t* out, std::uint32_t n, std::uint32_t* got, bool* end_of_file) {
    std::unique_ptr<platform::File> file = std::move(m_file);
    const std::int64_t at = file->tell();
    std::uint32_t count = 0;
    bool eof = false;
    if (!release_for(step, [&] { count = read_whole_sectors(*file, out, n, &eof); })) {
        if (!m_file && file->seek(at, platform::Seek::Begin) == at) m_file = std::move(file);
        return false;
    }
    m_file = std::move(file);
    *got = count;
    *end_of_file = eof;
    return true;
}

int PresEngine::pump(int passes, bool step) {
    if (m_play_list.size() == 0 || !splitter_ready()) return kNoPlayList;
    bool scan = m_scan_mode == kScanForward || m_scan_mode == kScanBackward;
    if (m_play_list.vobu_still() && m_still_hold) {
        // The still holds: what is left of its VOBU still goes out.
        if (!m_ring.empty() && !scan) deliver_step(false);
        return kMoreToDo;
    }
    for (int pass = 0; pass < passes; ++pass) {
        if (m_end_of_cell || stopping(m_state)) break;
        open_step(step);
        if (m_step_lost) return kMoreToDo;
        int read = scan ? scan_read_step(step) : read_step(step);
        if (m_step_lost) return kMoreToDo;
        bool delivered = true;
        if (!scan) delivered = deliver_step(step) != 0;
        else if (m_no_more_items) m_end_of_cell = true;
        if (m_step_lost || read == 0 || !delivered) return kMoreToDo;
    }
    if (m_end_of_cell) {
        m_wait_played_out = true;
        m_position = 0;
        if (m_short_cell) apply_last_button();
        return kCellDelivered;
    }
    return kMoreToDo;
}

void PresEngine::open_step(bool step) {
    if (m_reposition) {
        m_reposition = false;
        destroy_nav_records();
        seek(m_target);
    }
    if (!m_open_next || m_no_more_items) return;
    m_open_next = false;
    const PlayItem* item = m_play_list.take_next(m_scan_mode == kScanBackward);
    if (!item) {
        m_no_more_items = true;
        return;
    }
    m_item_position = item->offset;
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
        if (!release_for(step, [&] { file = platform::open_file(path); })) return;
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

int PresEngine::read_step(bool step) {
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
        if (step) {
            // Read aside without the lock, then into the ring's free slots.
            if (!read_item(step, m_step_buffer.data(), n, &got, &end_of_file)) return 1;
            for (std::uint32_t i = 0; i < got; ++i)
                std::memcpy(m_ring.free_slot(i), m_step_buffer.data() + i * kSectorSize, kSectorSize);
        } else {
            got = m_ring.read_from(*m_file, n, &end_of_file);
        }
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
int PresEngine::scan_read_step(bool step) {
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
        if (!read_item(step, sector, 1, &got, &end_of_file)) return 1;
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
        if (m_pack.kind == kPackVideo) {
            std::uint32_t w = m_sp->WriteIndex;
            std::uint32_t room = (m_sp->ReadIndex - w) & SpInterface::kRingMask;
            if (room == 0) room = SpInterface::kRingSize;
            if (room >= 2 * kSectorSize) {
                std::uint32_t first = std::min<std::uint32_t>(kSectorSize, SpInterface::kRingSize - w);
                std::memcpy(m_sp->RingBase + w, sector, first);
                std::memcpy(m_sp->RingBase, sector + first, kSectorSize - first);
                m_sp->WriteIndex = (w + kSectorSize) & SpInterface::kRingMask;
                if (m_sp->DataWritten() != kOk) {
                    std::int32_t verdict = 0;
                    m_sp->GetParameter(sp::kScanVerdict, &verdict);
                    if (verdict == 2) {
                        m_skip = 0x7FFFFFFF;
                    } else {
                        std::scoped_lock sp_lock(*m_sp->Lock);
                        m_sp->ReadIndex = 0;
                        m_sp->WriteIndex = 0;
                        m_skip = 1;
                    }
                }
            }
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
    std::int32_t next = time_code_ms(pci.elapsed_time()) + m_play_list.time_base() - info.first_time;
    if (next == m_time_offset) ++next;
    m_next_time_offset = next;
    m_time_base_set = true;
}

int PresEngine::deliver_step(bool step) {
    apply_queue();
    while (const std::uint8_t* sector = m_ring.peek()) {
        classify_pack(sector, m_pack);
        if (m_pack.is_nav()) update_time_offset(m_pack);
        std::uint32_t waited = 0;
        for (;;) {
            std::uint32_t w = m_sp->WriteIndex;
            std::uint32_t room = (m_sp->ReadIndex - w) & SpInterface::kRingMask;
            if (room == 0) room = SpInterface::kRingSize;
            if (room / kSectorSize >= 2) break;
            std::uint8_t state = m_state;
            if (!step || stopping(state) || state == kPaused || waited >= kDeliverWaitLimitMs) return 0;
            // The sector stays in the ring: unless the step is lost, the
            // ring is as it was when the lock comes back.
            if (!release_for(step, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); })) return 0;
            waited += 20;
        }
        std::uint32_t w = m_sp->WriteIndex;
        std::uint32_t first = std::min<std::uint32_t>(kSectorSize, SpInterface::kRingSize - w);
        std::memcpy(m_sp->RingBase + w, sector, first);
        std::memcpy(m_sp->RingBase, sector + first, kSectorSize - first);
        m_sp->WriteIndex = (w + kSectorSize) & SpInterface::kRingMask;
        m_ring.drop();
    }
    if (m_no_more_items && m_ring.empty()) m_end_of_cell = true;
    return 1;
}

bool PresEngine::scan_allowed(int bit) const { return !m_pci || m_pci->prohibited(bit) == 0; }

std::uint32_t PresEngine::SetSpeed(std::int32_t speed) {
    std::lock_guard lock(m_mutex);
    m_skip = 0;
    if (!splitter_ready()) return kOk;
    if (speed > 51999) {
        if (!scan_allowed(9) || m_short_cell) return kOk;
    } else if (speed >= 2000) {
        if (!scan_allowed(8) || m_short_cell) return kOk;
    }
    if (speed == 0 && (m_scan_mode == kScanNone || m_scan_mode == kScanSlow)) {
        m_scan_mode = kScanNone;
        m_speed = 0;
        sp_set(sp::kSpeed, &m_speed);
        return kOk;
    }
    if (speed == m_speed) return kOk;
    invalidate_step();
    std::int32_t old_mode = m_scan_mode;
    m_speed = speed;
    m_reposition = false;
    m_scan_mode = speed > 51999 ? kScanBackward : speed >= 2000 ? kScanForward : speed == kSlowSpeed ? kScanSlow : kScanNone;
    m_target = m_unit_index != 0 ? m_unit_index : m_nav_index;
    m_scan_last_nav = 0xFFFFFFFF;
    if (m_scan_mode == kScanForward || m_scan_mode == kScanBackward) {
        m_sp->Stop();
        m_splitter_paused = false;
        sp_set(sp::kSpeed, &m_speed);
        m_reposition = true;
        m_ring.clear();
        m_queue.clear();
        return kOk;
    }
    bool normal_again = speed == kNormalSpeed && old_mode != kScanSlow;
    if (normal_again) {
        m_sp->Stop();
        m_splitter_paused = false;
    }
    sp_set(sp::kSpeed, &m_speed);
    if (normal_again) {
        std::int32_t audio[3] = {0, m_audio_kind, m_audio_stream};
        sp_set(sp::kAudioSelect, audio);
        std::int32_t sub[3] = {0, m_subpicture_display, m_subpicture_stream};
        sp_set(sp::kSubpictureSelect, sub);
    }
    m_ring.clear();
    seek(m_target);
    return kOk;
}

std::uint32_t PresEngine::GetTime(std::int32_t* ms) {
    std::lock_guard lock(m_mutex);
    if (!ms) return kBadArgument;
    return get_time(ms);
}

std::uint32_t PresEngine::get_time(std::int32_t* ms) {
    if (!splitter_ready()) {
        *ms = 0;
        return kNoSplitter;
    }
    std::int32_t seconds = 0, discontinuity = 0;
    ResultCode rc = m_sp->GetTime(&seconds, &discontinuity);
    if (rc != kOk) {
        *ms = 0;
        return rc;
    }
    if (m_last_time == -1 && !m_time_base_set) {
        *ms = 0;
        return kOk;
    }
    if (discontinuity) m_stopped = false;
    if (!m_stopped && (m_last_time == -1 || discontinuity || m_held_discontinuity)) {
        if (m_next_time_offset != m_time_offset) {
            m_time_offset = m_next_time_offset;
            m_held_discontinuity = false;
        } else {
            m_held_discontinuity = true;
            *ms = std::max(m_last_time, 0);
            return kOk;
        }
    }
    if (seconds != 0 || m_last_time != -1) {
        std::int32_t value = seconds * 1000;
        if (!(m_time_offset < 0 && -m_time_offset > value)) value += m_time_offset;
        *ms = value;
        m_last_time = value;
    } else {
        *ms = 0;
        m_last_time = 0;
    }
    return kOk;
}

}  // namespace stagehand
