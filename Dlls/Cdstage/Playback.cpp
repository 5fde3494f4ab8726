// Opening an item, playing, pausing, stopping, seeking, rate changes and
// the scan's sector jumps.
#include <algorithm>
#include <cstring>
#include <string>

#include "Presenter.h"
#include "SplitterIds.h"

namespace cdstage {
namespace {

bool scan_rate(std::int32_t rate) { return rate > kNormalRate; }
bool backward(std::int32_t rate) { return rate > kBackwardBase; }

// Sectors jumped per scan step: 37 at the slowest scan, twice and four
// times as many at the faster ones, either way.
std::int32_t jump_for(std::int32_t rate) {
    switch (rate) {
    case 4000: case 54000: return 74;
    case 8000: case 58000: return 148;
    default: return 37;
    }
}

bool known_rate(std::int32_t rate) {
    switch (rate) {
    case 500: case 1000: case 2000: case 4000: case 8000: case 52000: case 54000: case 58000: return true;
    default: return false;
    }
}

}  // namespace

void VideoCdPresenter::reset_counters() {
    m_amount_read = 0;
    m_packs_sent = 0;
}

void VideoCdPresenter::reset_feed() {
    new_item_serial();
    if (m_ring) m_ring->clear();
    reset_counters();
    m_read_done = false;
    m_read_failed = false;
    m_end_of_data = false;
    m_pack_needed = true;
    m_pack_size = 0;
    if (m_sp) m_sp->EndOfInput = 0;
}

// Blocks of the file between two byte offsets, the end cut to the file's
// size; a last short block counts as one.
std::uint32_t VideoCdPresenter::file_blocks(std::int64_t first_byte, std::int64_t end_byte) {
    end_byte = std::min(end_byte, m_file_size);
    m_end_byte = end_byte;
    if (end_byte <= first_byte) return 0;
    return static_cast<std::uint32_t>((end_byte - first_byte + kBlockSize - 1) / kBlockSize);
}

std::int32_t VideoCdPresenter::position() {
    if (scan_rate(m_rate)) {
        m_position = m_scan_position;
    } else {
        const std::uint64_t bytes = std::uint64_t{m_packs_sent} * kBlockSize;
        m_position = m_next_read + static_cast<std::int32_t>((bytes + kRawSectorSize - 1) / kRawSectorSize);
    }
    return m_position;
}

std::uint32_t VideoCdPresenter::Open(const Cdstage::tagPlayItem* item) {
    if (!item) return kBadArgument;
    Turn turn(*this);
    if (splitter()) turn.call([&] {
        m_sp->Stop();
        m_sp->SetParameter(sp::param::ClearOverlay, nullptr);
    });
    reset_feed();
    m_feed_armed = false;
    m_replay_still = true;
    m_position = 0;
    m_play_state = kStopped;
    video_mode(turn, item->VideoMode);
    m_file.reset();
    m_file_size = 0;
    std::uint32_t result = kOk;
    if (m_disc_mode) {
        m_base = item->StartSector;
        const std::uint32_t length = item->EndSector > item->StartSector ? item->EndSector - item->StartSector : 0;
        m_item_start = 0;
        m_next_read = 0;
        m_item_length = m_item_end = static_cast<std::int32_t>(std::min<std::uint32_t>(length, 0x7FFFFFFF));
        m_amount_to_read = static_cast<std::uint32_t>(m_item_end);
    } else {
        const std::string path(item->Path, strnlen(item->Path, sizeof item->Path));
        std::unique_ptr<platform::File> file;
        turn.call([&] { file = platform::open_file(path); });
        m_file = std::move(file);
        if (m_file) {
            m_file_size = std::max<std::int64_t>(m_file->size(), 0);
            const std::int64_t length = (m_file_size + kRawSectorSize - 1) / kRawSectorSize;
            m_item_length = static_cast<std::int32_t>(std::min<std::int64_t>(length, 0x7FFFFFFF));
            // The end sector is the first one after the item; the file's
            // last sector, however short, belongs to it.
            m_item_end = static_cast<std::int32_t>(std::min<std::int64_t>(item->EndSector, m_item_length));
            m_item_start = static_cast<std::int32_t>(std::min<std::int64_t>(item->StartSector, std::max(m_item_end - 1, 0)));
            m_next_read = m_item_start;
            m_amount_to_read = file_blocks(std::int64_t{m_item_start} * kRawSectorSize,
                                           std::int64_t{m_item_end} * kRawSectorSize);
        } else {
            // Nothing will come: the item ends at once, and says why.
            m_item_length = m_item_start = m_item_end = m_next_read = 0;
            m_amount_to_read = 0;
            m_read_done = m_end_of_data = true;
            m_status = result = kItemUnreadable;
        }
    }
    m_rate = kNormalRate;
    if (splitter()) turn.call([&] {
        const std::int32_t rate = kNormalRate;
        m_sp->SetParameter(sp::param::Speed, &rate);
    });
    return result;
}

std::uint32_t VideoCdPresenter::Play(std::uint32_t from, std::uint32_t to) {
    Turn turn(*this);
    return play(turn, static_cast<std::int32_t>(std::min<std::uint32_t>(from, 0x7FFFFFFF)),
                static_cast<std::int32_t>(std::min<std::uint32_t>(to, 0x7FFFFFFF)));
}

std::uint32_t VideoCdPresenter::play(Turn& turn, std::int32_t from, std::int32_t to) {
    if (from == 0) from = m_item_start;
    if (to == 0) to = m_item_end;
    reset_feed();
    m_feed_armed = true;
    m_play_state = kPlaying;
    m_scan_position = from;
    std::uint32_t result = kOk;
    if (m_disc_mode) {
        // The range always runs to the item's end.
        m_next_read = from;
        m_amount_to_read = m_item_end > from ? static_cast<std::uint32_t>(m_item_end - from) : 0;
    } else if (m_file) {
        const std::int64_t first = std::int64_t{from} * kRawSectorSize;
        if (m_file->seek(first, platform::Seek::Begin) < 0) m_file_size = 0;
        m_next_read = std::max(from, m_item_start);
        m_amount_to_read = file_blocks(first, std::int64_t{std::min(to, m_item_end)} * kRawSectorSize);
    } else {
        m_amount_to_read = 0;
        m_read_done = m_end_of_data = true;
        result = kItemUnreadable;
    }
    if (!splitter() || turn.overtaken()) return result;
    platform::MessageTarget* window = m_window;
    std::uint32_t answer = kOk;
    turn.call([&] {
        m_sp->SetParameter(sp::param::RiffInput, nullptr);
        answer = m_sp->Start(window);
        if (answer == kOk || answer == sp::kEndOfData) m_sp->Run();
    });
    if (answer == sp::kEndOfData) {
        m_end_of_data = m_read_done = true;
        m_amount_read = m_amount_to_read;
    } else if (answer != kOk) {
        return answer;
    }
    return result;
}

std::uint32_t VideoCdPresenter::Pause() {
    Turn turn(*this);
    if (!splitter()) return kOk;
    turn.call([&] { m_sp->Pause(); });
    m_play_state = kPaused;
    return kOk;
}

std::uint32_t VideoCdPresenter::Resume() {
    Turn turn(*this);
    if (!splitter()) return kOk;
    turn.call([&] { m_sp->Run(); });
    m_play_state = kPlaying;
    return kOk;
}

std::uint32_t VideoCdPresenter::Stop(std::uint32_t clear) {
    Turn turn(*this);
    stop(turn, clear != 0);
    return kOk;
}

void VideoCdPresenter::stop(Turn& turn, bool clear) {
    if (splitter()) turn.call([&] {
        m_sp->Stop();
        m_sp->Reset();
        if (clear) m_sp->SetParameter(sp::param::ClearOverlay, nullptr);
    });
    m_feed_armed = false;
    m_play_state = kStopped;
    new_item_serial();
}

// May come from any thread, before the caller takes a lock a pump may
// hold: it ends the pump's waits (the room wait here, the play-out wait in
// the splitter) and makes a turn under way give up before it starts the
// splitter again. The flush waits for a turn's splitter call under way
// (bounded: the splitter's own stop ends whatever that call waits for),
// and the turn's next call waits for the flush.
std::uint32_t VideoCdPresenter::StopNow() {
    {
        std::unique_lock lock(m_mutex);
        m_play_state = kStopped;
        m_feed_armed = false;
        ++m_stops;
        new_item_serial();
        interrupt();
        if (!splitter()) return kOk;
        m_changed.wait(lock, [&] { return !m_calling && !m_flushing; });
        m_flushing = true;
    }
    m_sp->Flush(1);
    {
        std::lock_guard lock(m_mutex);
        m_flushing = false;
    }
    m_changed.notify_all();
    return kOk;
}

std::uint32_t VideoCdPresenter::Seek(std::uint32_t sector) {
    Turn turn(*this);
    if (sector > 0x7FFFFFFF) return kBadArgument;
    const auto s = static_cast<std::int32_t>(sector);
    if (s < m_item_start || s > m_item_end) return kBadArgument;
    const std::int32_t state = m_play_state;
    if (state == kPlaying) {
        stop(turn, false);
        return play(turn, s, 0);
    }
    const std::uint32_t result = play(turn, s, 0);
    if (state == kPaused) {
        if (splitter()) turn.call([&] { m_sp->Pause(); });
        m_play_state = kPaused;
    } else {
        stop(turn, true);
    }
    return result;
}

std::uint32_t VideoCdPresenter::SetVideoMode(std::uint32_t mode) {
    Turn turn(*this);
    video_mode(turn, mode);
    return kOk;
}

// Modes 0-2: NTSC motion, still, high-resolution still; 3-5 the same for
// PAL. The splitter takes the video standard and the stream (0xE0 plus the
// mode mod 3).
void VideoCdPresenter::video_mode(Turn& turn, std::uint32_t mode) {
    m_still_mode = mode <= 5 ? static_cast<std::int32_t>(mode % 3) : 0;
    if (!splitter()) return;
    const std::int32_t standard = (mode >= 3 && mode <= 5) ? 1 : 0;
    const auto stream = static_cast<std::int32_t>(mode);
    turn.call([&] {
        m_sp->SetParameter(sp::param::VideoStandard, &standard);
        m_sp->SetParameter(sp::param::VideoStream, &stream);
    });
}

std::uint32_t VideoCdPresenter::SetRate(std::int32_t rate, std::int32_t at) {
    Turn turn(*this);
    // Everything of the item handed over: too late for a change, except
    // the way out of a scan. A scan reads far ahead of the pictures it
    // shows and may reach the item's edge long before they do; normal play
    // then starts again where the scan shows (`at`), as asked.
    const bool leaving_scan = scan_rate(m_rate) && rate != 0 && !scan_rate(rate);
    if (m_end_of_data && !leaving_scan) return kDataEnded;
    if (rate == 0) {
        if (splitter()) turn.call([&] { m_sp->SetParameter(sp::param::Speed, &rate); });
        m_rate = 0;
        return kOk;
    }
    if (!known_rate(rate)) return kBadArgument;
    const std::int32_t wanted = m_still_mode != 0 ? kNormalRate : rate;
    if (wanted == m_rate) return kOk;
    // Where the item stands now, by the rate it was read at.
    const std::int32_t current = position();
    m_rate = wanted;
    if (wanted == kSlowRate) {
        if (splitter()) turn.call([&] { m_sp->SetParameter(sp::param::Speed, &wanted); });
        return kOk;
    }
    reposition(turn, current);
    if (!splitter()) return kOk;
    turn.call([&] {
        m_sp->Stop();
        m_sp->SetParameter(sp::param::Speed, &wanted);
    });
    if (at != -1) return play(turn, at, 0);
    if (turn.overtaken()) return kOk;
    platform::MessageTarget* window = m_window;
    std::uint32_t answer = kOk;
    turn.call([&] {
        answer = m_sp->Start(window);
        if (answer == kOk || answer == sp::kEndOfData) m_sp->Run();
    });
    return answer == sp::kEndOfData ? kOk : answer;
}

// Starts the feed afresh from the current position: at scan rates with a
// scan step, otherwise from the position to the item's end, and in file
// mode with the ring read ahead.
void VideoCdPresenter::reposition(Turn& turn, std::int32_t from) {
    reset_feed();
    if (scan_rate(m_rate)) {
        m_scan_position = from;
        scan_step();
        return;
    }
    m_next_read = from;
    if (m_disc_mode) {
        m_amount_to_read = m_item_end > from ? static_cast<std::uint32_t>(m_item_end - from) : 0;
        return;
    }
    if (!m_file) return;
    const std::int64_t first = std::int64_t{from} * kRawSectorSize;
    if (m_file->seek(first, platform::Seek::Begin) < 0) return;
    m_amount_to_read = file_blocks(first, std::int64_t{m_item_end} * kRawSectorSize);
    Step step{turn.lock(), m_stops};
    for (int i = 0; i < 128 && m_amount_read <= 255 && !m_read_done && !step.lost; ++i) {
        const std::uint32_t before = m_amount_read;
        read_ahead(step);
        if (m_amount_read == before) break;  // the ring is full
    }
}

// One jump of the scan from the current scan position. False when the
// jump would reach or cross the item's start or end: the scan position
// stops there.
bool VideoCdPresenter::scan_step() {
    reset_counters();
    const std::int32_t p = position();
    const std::int32_t jump = jump_for(m_rate);
    const bool back = backward(m_rate);
    std::int32_t target = 0;
    std::int64_t byte = 0;
    if (m_disc_mode) {
        m_next_read = p;
        if (!back) target = p + jump;
        else target = m_item_start + jump < p ? p - jump : m_item_start;
    } else {
        m_next_read = p;
        if (!back) byte = std::min(std::int64_t{p + jump}, std::int64_t{m_item_end}) * kRawSectorSize;
        else byte = std::max(std::int64_t{p - jump}, std::int64_t{m_item_start}) * kRawSectorSize;
        target = static_cast<std::int32_t>((byte + kRawSectorSize - 1) / kRawSectorSize);
        m_amount_to_read = file_blocks(std::int64_t{target} * kRawSectorSize, std::int64_t{m_item_end} * kRawSectorSize);
    }
    if (m_item_start < target && target < m_item_end) {
        m_scan_position = target;
        if (!m_disc_mode && m_file) m_file->seek(byte, platform::Seek::Begin);
        return true;
    }
    m_scan_position = target >= m_item_end ? m_item_end : m_item_start;
    return false;
}

}  // namespace cdstage
