// Starting a cell, jumps and speed changes: the sequences that drive the
// splitter through several calls, each made without the engine lock.
#include <algorithm>
#include <strings.h>

#include "PresEngine.h"

namespace stagehand {

namespace {
// Passes a seamless start pumps before it waits for the last cell's end:
// as much of the new cell as the splitter's ring takes, so the decoders
// have it while the wait runs (a pass reads 16 sectors at most).
constexpr int kSeamlessPrimePasses = 64;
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
    Sequence seq(*this);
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
    return start(seq, *request, position, true);
}

std::uint32_t PresEngine::PlayAt(const tagPlayRequest* request, std::int32_t* index) {
    Sequence seq(*this);
    if (m_state != kStopping) m_state = kIdle;
    m_wait_played_out = false;
    if (!request || !index) return kBadArgument;
    return start(seq, *request, *index, true);
}

// The request's cell follows the last cell in the same stream: played on
// from it (no user jump, normal speed), in the same title set and domain,
// from its first sector, which comes right after the last cell's last
// sector in the same VOB file. Its time stamps go on where the last cell's
// ended.
bool PresEngine::continues_stream(const tagPlayRequest& request) const {
    if (!m_request || m_entries.empty() || request.UserJump != 0 || request.ItemCount == 0 || !request.Items) return false;
    if (m_speed != kNormalSpeed || m_scan_mode != kScanNone) return false;
    if (request.TitleSetDomain != m_request->TitleSetDomain) return false;
    if (request.StartPosition != 0 && request.StartPosition != -1) return false;
    const tagVobEntry& last = m_entries.back();
    const tagVobEntry& next = request.Items[0];
    const std::size_t n = sizeof next.Path;
    return next.FirstSector == last.LastSector + 1 && strncasecmp(next.Path, last.Path, n) == 0;
}

ResultCode PresEngine::start(Sequence& seq, const tagPlayRequest& request, std::int32_t position, bool take) {
    // A stop under way ends what would start: the splitter is being
    // flushed, and nothing may be written into it or started.
    if (seq.overtaken()) return kNotPlayedOut;
    if (!reopen_splitter(seq)) return kNoSplitter;
    m_time_base_set = false;
    m_pack.reset();
    // A last cell delivered whole at its start ended the splitter's input
    // then: nothing can follow it in the same stream.
    const bool input_ended = m_sp && m_sp->EndOfInput != 0;
    bool seamless = request.Seamless != 0 && request.UserJump == 0 && !input_ended &&
                    !(m_scan_mode != kScanNone && request.NoScanStart != 0);
    // A seamless cell continues the stream of the last one: its sectors
    // follow the last cell's in the rings at once, so the decoders never run
    // dry at the join. Only a non-seamless start waits for the last cell to
    // play out: its end is the end of the splitter's input. A paused
    // splitter plays nothing out (the wait would last until the user
    // resumes, through the navigator that is waiting here), nor does one
    // never run since its start (the navigator left out the Run of a play
    // another play overtook): the rest of the last cell is then dropped.
    if (m_splitter_paused || m_splitter_unrun) m_wait_played_out = false;
    const bool wait = m_wait_played_out && !seamless;
    // A seamless cell writes its first sectors first, then waits until the
    // sound has played to the last cell's end (the end of its last VOBU), so
    // that this start returns as the last cell ends, as a start after a
    // play-out does, with the rings fed across the join.
    const bool follow = m_wait_played_out && seamless && m_pci && m_pci->vobu_end() != 0;
    const std::int32_t last_end_ms = follow ? static_cast<std::int32_t>(m_pci->vobu_end() / 90) : -1;
    // The last cell ran to its end and this one follows it in the same
    // stream: what it shows across the join (a subtitle) stays.
    const bool continues = m_wait_played_out && continues_stream(request);
    m_wait_played_out = false;
    if (wait) {
        m_sp->EndOfInput = 1;
        std::int32_t played = 0;
        seq.call([&] {
            m_ops.data_written();
            played = m_ops.wait_end();
        });
        if (played == 0 || seq.overtaken()) return kNotPlayedOut;
    }
    if (!seamless) {
        m_restarted_time = true;
        // Stopping the splitter drops its ring: a step in flight must not
        // write into it afterwards.
        invalidate_step();
        if (continues) sp_set(::sp::param::KeepSubpicOnStop, 1);
        seq.call([&] { m_ops.stop(); });
        if (seq.overtaken()) return kNotPlayedOut;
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
            sp_set(::sp::param::Speed, m_speed);
        }
    }
    // The time base: one look at the splitter's time.
    SplitterTime time;
    seq.call([&] { time = fetch_time(); });
    std::int32_t ignored = 0;
    apply_time(time, &ignored);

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
        if (!follow) return kOk;
        // A step given up above may still be returning: the ring and the
        // step's buffer are the start's once it has.
        m_changed.wait(seq.lock(), [&] { return m_busy == 0; });
        if (seq.overtaken()) return kNotPlayedOut;
        PumpRun prime{seq.lock(), m_step_buffer.data(), false};
        pump(prime, kSeamlessPrimePasses);
        if (prime.lost || seq.overtaken()) return kNotPlayedOut;
        sp_set(::sp::param::PlayedTo, last_end_ms);
        std::int32_t played = 0;
        seq.call([&] { played = m_ops.wait_end(); });
        if (played == 0 || seq.overtaken()) return kNotPlayedOut;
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
        // A scan starts on an empty ring: the splitter parses each sector as
        // the scan writes it (SP_DataWritten).
        if (m_state != kClosed) result = start_splitter(seq, false);
    } else {
        // The prime: the splitter starts on what the first passes deliver.
        // A step given up after the stop above may still be returning; it
        // writes nothing more, but the ring and the step's buffer are the
        // start's only once it has.
        m_changed.wait(seq.lock(), [&] { return m_busy == 0; });
        if (seq.overtaken()) return kNotPlayedOut;
        PumpRun prime{seq.lock(), m_step_buffer.data(), false};
        pump(prime, 4);
        if (prime.lost || seq.overtaken()) return kNotPlayedOut;
        // A cell delivered whole ends the input before the start, so that
        // the splitter's start finds its end even with an empty cell.
        bool ended = m_end_of_cell;
        if (ended) {
            m_sp->EndOfInput = 1;
            seq.call([&] { m_ops.data_written(); });
        }
        result = start_splitter(seq, true);
    }
    if (m_state == kClosed) return kNotPlayedOut;
    return result == ::sp::kEndOfData ? kOk : result;
}

// SP_Start, unless a stop came: then the splitter is not started (its ring
// is being emptied) and the start ends with kNotPlayedOut, which the
// navigator takes for "not played", not for a fault. A stop arriving while
// SP_Start runs on a primed ring flushes after it.
ResultCode PresEngine::start_splitter(Sequence& seq, bool primed) {
    seq.call([] {});  // the settings go first
    if (seq.overtaken()) return kNotPlayedOut;
    platform::MessageTarget* notify = &m_notify;
    m_committing = primed;
    m_splitter_unrun = true;
    ResultCode result = kOk;
    seq.call([&] { result = m_ops.start(notify); });
    m_committing = false;
    m_changed.notify_all();
    if (seq.overtaken()) return kNotPlayedOut;
    return result;
}

// A new cell's menu starts from nothing: no highlight is taken as already
// shown, and no forced activation is left over from the last cell. A
// highlight the last menu showed is taken off the picture: it would
// otherwise colour the next cell's subtitles inside the old button.
void PresEngine::forget_highlight() {
    if (m_last_shown_button != -1) sp_set(::sp::param::Highlight, HighlightRecord{});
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
    Sequence seq(*this);
    return jump_to(seq, static_cast<std::uint32_t>(index));
}

std::uint32_t PresEngine::jump_to(Sequence& seq, std::uint32_t index) {
    if (!splitter_ready()) return kNoSplitter;
    if (!m_request) return kNoMemory;
    invalidate_step();
    seq.call([&] { m_ops.stop(); });
    if (seq.overtaken()) return kNotPlayedOut;
    m_splitter_paused = false;
    if (m_request->NoScanStart) {
        m_speed = kNormalSpeed;
        m_scan_mode = kScanNone;
    }
    sp_set(::sp::param::Speed, m_speed);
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
    m_commands.run();
    m_splitter_paused = false;
    m_splitter_unrun = false;
    return kOk;
}

bool PresEngine::scan_allowed(int bit) const { return !m_pci || m_pci->prohibited(bit) == 0; }

std::uint32_t PresEngine::SetSpeed(std::int32_t speed) {
    Sequence seq(*this);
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
        sp_set(::sp::param::Speed, m_speed);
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
    const bool scan = m_scan_mode == kScanForward || m_scan_mode == kScanBackward;
    const bool normal_again = speed == kNormalSpeed && old_mode != kScanSlow;
    if (scan || normal_again) {
        seq.call([&] { m_ops.stop(); });
        m_splitter_paused = false;
    }
    sp_set(::sp::param::Speed, m_speed);
    if (scan) {
        m_reposition = true;
        m_ring.clear();
        m_queue.clear();
        return kOk;
    }
    if (normal_again) {
        std::int32_t audio[3] = {0, m_audio_kind, m_audio_stream};
        sp_set(::sp::param::AudioSelect, audio);
        std::int32_t sub[3] = {0, m_subpicture_display, m_subpicture_stream};
        sp_set(::sp::param::SubpicSelect, sub);
    }
    m_ring.clear();
    seek(m_target);
    return kOk;
}

}  // namespace stagehand
