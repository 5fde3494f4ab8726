// The file player's life and its operations.
#include "FilePlayer.h"

#include <algorithm>
#include <cstring>

#include "CriticalSection.h"
#include "File.h"
#include "Library.h"
#include "Signal.h"
#include "SplitterIds.h"
#include "Thread.h"

namespace filereel {
namespace {

// Plays one media file by feeding its bytes into the ring of a splitter loaded from SIEVE.DLL.
// Open probes the file, fills the start of the ring and starts the splitter; Play then only has to
// run it, while a sending thread keeps the ring supplied. Operations that move the file go through
// internal_stop first, because the file position and ring indices are shared with that thread.
// Messages from the splitter return through the relay to the window. Public operations take a
// token, and the private helpers they call expect it to be held already.
constexpr std::int64_t kSector = 2048;
constexpr std::int64_t kTsPacket = 188;

// Rounds down to a multiple of 2048: 5000 gives 4096.
std::int64_t whole_sectors(std::int64_t offset) { return offset - offset % kSector; }

void to_hms(std::int64_t seconds, std::uint8_t out[3]) {
    // The hours must fit one byte, so times stop at 255:59:59 and negative ones become 0. For
    // example, 3725 seconds gives 1, 2, 5.
    seconds = std::clamp<std::int64_t>(seconds, 0, 255 * 3600 + 59 * 60 + 59);
    out[0] = static_cast<std::uint8_t>(seconds / 3600);
    out[1] = static_cast<std::uint8_t>(seconds / 60 % 60);
    out[2] = static_cast<std::uint8_t>(seconds % 60);
}

}  // namespace

// Operations run one at a time; the token is no lock while it is held, so
// a call into the splitter never holds one.
class FilePlayer::OperationToken {
public:
    // The mutex is held only while the busy flag is tested and set, so the sending thread can
    // still take it during an operation. The token is not recursive: an operation that called
    // another public operation taking it would wait for itself forever.
    explicit OperationToken(FilePlayer& player) : m_player(player) {
        std::unique_lock lock(player.m_mutex);
        player.m_changed.wait(lock, [&] { return !player.m_op_busy; });
        player.m_op_busy = true;
    }
    ~OperationToken() {
        {
            std::scoped_lock lock(m_player.m_mutex);
            m_player.m_op_busy = false;
        }
        // Sending thread and waiting operations share this condition variable, so everyone is
        // woken and each checks its own condition.
        m_player.m_changed.notify_all();
    }
    OperationToken(const OperationToken&) = delete;
    OperationToken& operator=(const OperationToken&) = delete;

private:
    FilePlayer& m_player;
};

FilePlayer::FilePlayer() {
    bind_splitter();
    if (m_bound) start_thread();
}

FilePlayer::~FilePlayer() {
    if (m_thread) {
        {
            // The flags change under the mutex so that a thread between testing its condition and
            // going to sleep cannot miss them.
            std::scoped_lock lock(m_mutex);
            m_kill = true;
            m_killing = true;
            m_sending = false;
            m_sending_on = false;
        }
        m_changed.notify_all();
        // The condition variable does not reach a step that waits for room in the ring, so the
        // read index is signalled as well.
        platform::signal(&m_sp.ReadIndex);
        m_thread->join();
        m_thread.reset();
    }
    // The thread has been joined, so nothing uses the splitter's record any more. Close must come
    // before the library is released, since the record's functions live in it.
    if (m_bound && m_sp.Close) m_sp.Close();
    m_sieve.reset();
    close_file();
}

void FilePlayer::bind_splitter() {
    m_sieve = platform::Library::load("SIEVE.DLL");
    if (!m_sieve) {
        m_status = kNoSplitterLibrary;
        return;
    }
    auto initialize = m_sieve->function<SpInitializeFn>("SP_Initialize");
    if (!initialize) {
        m_status = kNoSplitterEntry;
        return;
    }
    const ResultCode r = initialize(&m_sp);
    m_status = r;
    // The entries listed here can be called without a test once m_bound is set. GetParameter and
    // Repaint are not among them, so each use of those two checks the pointer first.
    m_bound = r == kOk && m_sp.RingBase && m_sp.Lock && m_sp.Start && m_sp.Close && m_sp.Run && m_sp.Pause &&
              m_sp.Stop && m_sp.Reset && m_sp.WaitEnd && m_sp.SetWindowRect && m_sp.SetParameter &&
              m_sp.GetTime && m_sp.DataWritten && m_sp.Reserved && m_sp.VideoReserved;
    if (m_bound) m_sp.SetParameter(sp::param::SuppressSubpic, nullptr);
}

void FilePlayer::start_thread() {
    try {
        m_thread = std::make_unique<platform::Thread>("Filereel send", [this](std::stop_token) { thread_body(); });
    } catch (...) {
        m_status = kNoThread;
    }
}

ResultCode FilePlayer::GetLastError() {
    // An error pending in the splitter takes precedence over the player's own status.
    if (m_bound && m_sp.GetParameter) {
        std::int32_t pending = 0;
        m_sp.GetParameter(sp::param::PendingError, &pending);
        if (pending != 0) return static_cast<ResultCode>(pending);
    }
    return m_status;
}

ResultCode FilePlayer::start_answer(ResultCode r) { return r == sp::kEndOfData ? kOk : r; }

ResultCode FilePlayer::start_splitter(bool from_start) {
    // Sectors of a RIFF file: the splitter passes over their framing
    // wherever in the file the ring starts.
    if (m_info.riff) m_sp.SetParameter(sp::param::RiffInput, nullptr);
    // The sound the encoder's tag says is not the encoder's input: its delay
    // when the file plays from its first frame, its padding at the end.
    const MpegAudioInfo& audio = m_info.audio;
    const bool gapless = m_info.kind == kMpegAudio && audio.gapless;
    const std::int32_t trim[2] = {
        gapless && from_start ? static_cast<std::int32_t>(audio.trim_start) : 0,
        gapless ? static_cast<std::int32_t>(audio.trim_end) : 0};
    // Sent on every start, zeros included, so that the trim of an earlier file or start does not
    // carry over.
    m_sp.SetParameter(sp::param::AudioTrim, trim);
    return m_sp.Start(&m_relay);
}

bool FilePlayer::something_decoded() {
    if (m_picture_seen) return true;
    std::int32_t played = 0;
    // Without GetParameter the sound cannot be asked about, and only a picture counts as decoded.
    if (m_sp.GetParameter) m_sp.GetParameter(sp::param::AudioPlayed, &played);
    return played != 0;
}

void FilePlayer::Relay::post(platform::Message message) {
    if (message.id == platform::kMessageFrameBuffersReady && message.lparam != 0) m_player.m_picture_seen = true;
    if (message.id == platform::kMessageEndOfStream && !m_player.something_decoded()) {
        // Played out, but no picture and no sound came: the person learns
        // that the file holds nothing that plays.
        m_player.m_status = kNothingPlayable;
        message = platform::Message{platform::kMessageEngineError, 0, 0, {}};
    }
    // The pointer is loaded once, so the test and the call see the same window even if Control
    // changes it meanwhile. With no window set the message is dropped.
    if (platform::MessageTarget* window = m_player.m_window.load()) window->post(std::move(message));
}

void FilePlayer::close_file() {
    m_file.reset();
    m_size = 0;
}

void FilePlayer::clear_sending_flags() {
    m_end_of_file = false;
    m_short_read_seen = false;
    m_past_end_seen = false;
    m_back_extra = 0;
}

void FilePlayer::internal_stop() {
    // Sending has to end first: a step still running could write to the ring or move its indices
    // while they are being reset. The speed is left as it was, which SetPosition relies on.
    halt_sending();
    m_state = kStopped;
    if (m_sp.Stop) m_sp.Stop();
    if (m_sp.Reset) m_sp.Reset();
    clear_sending_flags();
    m_sp.EndOfInput = 0;
    if (m_bound) reset_ring_indices();
}

void FilePlayer::set_speed_parameter() {
    // SetParameter takes an address, so the atomic speed is copied to a plain integer first.
    const std::int32_t speed = m_speed;
    m_sp.SetParameter(sp::param::Speed, &speed);
}

// Loads the ring from its base and starts the splitter there. Sending must already be off, as
// after internal_stop, because both the file and the ring are used directly. On success sending is
// on, but Run is left to the caller.
ResultCode FilePlayer::fill_at(std::int64_t offset) {
    if (!m_file) return kNoFile;
    const bool from_start = offset <= m_info.start_offset;
    if (from_start) {
        // A play from the start counts from 0, whatever time an earlier
        // search left (the time base of sound files and elementary streams).
        const std::int32_t zero = 0;
        m_sp.SetParameter(sp::param::BaseSeconds, &zero);
    }
    // At least the last 2048 bytes stay ahead of the position: in a file of 1,000,000 bytes, an
    // offset of 1,000,000 becomes 997,952. A file shorter than a sector is read from 0.
    offset = std::clamp<std::int64_t>(offset, 0, std::max<std::int64_t>(0, m_size - kSector));
    std::int64_t got = 0;
    if (m_file->seek(offset, platform::Seek::Begin) == offset) {
        // A read may return less than was asked for, so it is repeated until the first fill is
        // complete or the file gives no more.
        while (got < kFirstFill) {
            const std::int64_t r = m_file->read(m_sp.RingBase + got, static_cast<std::size_t>(kFirstFill - got));
            if (r <= 0) break;
            got += r;
        }
    }
    if (got <= 0) return kNothingRead;
    reset_ring_indices();
    clear_sending_flags();
    m_sp.WriteIndex = static_cast<std::uint32_t>(got);
    if (got < kFirstFill) {
        // The whole rest of the file is in the ring already. These are set after
        // clear_sending_flags, which would otherwise wipe the end-of-file mark again.
        m_end_of_file = true;
        m_sp.EndOfInput = 1;
    }
    const ResultCode r = start_answer(start_splitter(from_start));
    if (r != kOk) {
        internal_stop();
        return r;
    }
    resume_sending();
    return kOk;
}

std::int64_t FilePlayer::offset_of_ms(std::uint64_t ms) const {
    if (!m_info.length_known || m_info.duration_ms == 0) return 0;
    // The product is formed in 128 bits because size times milliseconds can exceed 64. With
    // 1,000,000 bytes lasting 10,000 ms, 2,500 ms gives 250,000, which rounds down to sector
    // offset 249,856.
    const auto product = static_cast<unsigned __int128>(m_size) * ms / m_info.duration_ms;
    const auto offset = static_cast<std::int64_t>(std::min<unsigned __int128>(product, static_cast<unsigned __int128>(m_size)));
    return whole_sectors(offset);
}

std::int64_t FilePlayer::offset_of_seconds(std::int64_t seconds) {
    const std::uint64_t ms = static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)) * 1000;
    if (m_info.kind == kMpegAudio) {
        // Finding a frame goes through the open file itself and can move its position, so sending
        // must be off when the kind is MPEG audio.
        FileSource source(*m_file);
        const std::int64_t at = mpeg_audio_offset(source, m_info.audio, ms);
        return at >= 0 ? at : m_info.start_offset;
    }
    const std::int64_t offset = offset_of_ms(ms);
    // A transport stream is read from a packet's first byte on.
    if (m_info.kind == kTransportStream) return offset - offset % kTsPacket;
    return offset;
}

ResultCode FilePlayer::Open(const char* path) {
    OperationToken token(*this);
    if (!m_bound) return kSplitterOpMissing;
    // The sending thread reads from m_file, so it is halted before the file is closed.
    internal_stop();
    close_file();
    m_path.clear();
    m_info = MediaInfo{};
    m_scan_unit = 0;
    m_picture_seen = false;
    m_status = kOk;
    if (!path) return kCannotOpen;
    m_path.assign(path, strnlen(path, 1024));
    m_state = kOpened;
    // A new file plays at normal speed, whatever the last one was left at.
    m_speed = 1000;
    m_kept_speed = 1000;
    set_speed_parameter();

    auto fail = [&](ResultCode code) {
        close_file();
        m_state = kStopped;
        return code;
    };
    m_file = platform::open_file(m_path);
    if (!m_file) return fail(kCannotOpen);
    m_size = m_file->size();
    if (m_size <= 0) return fail(kNothingRead);
    FileSource source(*m_file);
    m_info = probe_media(source);
    if (m_info.kind == kUnknown) return fail(kUnknownKind);
    // A known length is never zero, so the division holds. A file of 1,000,000 bytes lasting
    // 10,000 ms gives 50,000 bytes for half a second.
    if (m_info.length_known) m_scan_unit = static_cast<std::int64_t>(static_cast<unsigned __int128>(m_size) * 500 / m_info.duration_ms);
    // The ring is filled and the splitter started now, so the state becomes opened rather than
    // stopped and Play need not fill again.
    const ResultCode r = fill_at(m_info.start_offset);
    if (r != kOk) return fail(r);
    m_state = kOpened;
    // Opened and playable; a file whose length is unknown says so, since
    // time search and scanning are not possible on it.
    return m_info.length_known ? kOk : kNoLength;
}

ResultCode FilePlayer::Play() {
    OperationToken token(*this);
    return play_locked();
}

// Needs the token held. A stopped player starts again at the first frame, an opened or paused one
// goes on with what the ring holds, and a program stream at another speed is restarted at its
// current time at normal speed.
ResultCode FilePlayer::play_locked() {
    if (!m_bound) return kSplitterOpMissing;
    if (m_state == kStopped) {
        m_speed = 1000;
        set_speed_parameter();
        if (!m_file) return kNoFile;
        if (const ResultCode r = fill_at(m_info.start_offset); r != kOk) return r;
    } else if (m_state == kPaused && m_speed == 0) {
        m_speed = m_kept_speed;
    }
    if (m_speed != 1000) {
        if (m_info.kind != kProgramStream) return kOk;
        std::int32_t seconds = 0, discontinuity = 0;
        // The time is read before internal_stop resets the splitter, since it decides where
        // reading goes on.
        m_sp.GetTime(&seconds, &discontinuity);
        internal_stop();
        m_speed = 1000;
        set_speed_parameter();
        if (const ResultCode r = fill_at(offset_of_seconds(seconds)); r != kOk) return r;
    }
    // Pause leaves sending off, so it is turned on again here; after a fill it is on already.
    resume_sending();
    m_sp.Run();
    m_state = kPlaying;
    return kOk;
}

ResultCode FilePlayer::Stop() {
    OperationToken token(*this);
    if (!m_bound) return kSplitterOpMissing;
    // The file stays open and the state is stopped, so a later Play begins at the start offset.
    internal_stop();
    m_sp.SetParameter(sp::param::ClearOverlay, nullptr);
    return kOk;
}

ResultCode FilePlayer::Pause() {
    OperationToken token(*this);
    if (!m_bound) return kSplitterOpMissing;
    halt_sending();
    m_sp.Pause();
    m_state = kPaused;
    // A speed of 0 together with the paused state tells play_locked to bring back the kept speed.
    // The splitter is not sent this 0; it has its own Pause.
    m_kept_speed = m_speed;
    m_speed = 0;
    return kOk;
}

ResultCode FilePlayer::Resume() {
    OperationToken token(*this);
    m_speed = m_kept_speed;
    return play_locked();
}

// Stops, moves to `offset` and starts the splitter on an empty ring (it
// tells the stream's kind from the first data sent) at `speed`.
void FilePlayer::reposition(std::int32_t speed, std::int64_t offset) {
    // Nothing is read or started here: the caller sends the speed, starts the splitter, turns
    // sending on and calls Run. The new speed is stored while sending is off, so the first step
    // already sees it.
    internal_stop();
    m_file->seek(offset, platform::Seek::Begin);
    m_speed = speed;
}

ResultCode FilePlayer::SetRate(std::int32_t speed) {
    OperationToken token(*this);
    if (!m_bound) return kSplitterOpMissing;
    if (!m_info.length_known) return kNoLength;
    // Only program streams take other speeds; the remaining kinds accept 1000 alone.
    if (m_info.kind != kProgramStream && speed != 1000) return kNoLength;
    if (!m_file) return kNoFile;
    const std::int32_t now = m_speed;
    auto restart = [&](std::int32_t new_speed) {
        std::int32_t seconds = 0, discontinuity = 0;
        m_sp.GetTime(&seconds, &discontinuity);
        reposition(new_speed, offset_of_seconds(seconds));
        // For speed 0 the splitter is started and run at 1000 first, and the 0 is sent once it
        // runs, at the end of this function.
        const std::int32_t start_speed = new_speed == 0 ? 1000 : new_speed;
        m_sp.SetParameter(sp::param::Speed, &start_speed);
        start_answer(start_splitter(false));
        resume_sending();
        m_sp.Run();
        m_state = kPlaying;
        if (new_speed == 0) set_speed_parameter();
    };
    if (speed == 0) {
        // Below 2000 the splitter can be halted where it stands; from 2000 up the ring is dropped
        // and refilled from the current time.
        if (now < 2000) {
            m_speed = 0;
            set_speed_parameter();
        } else {
            restart(0);
        }
        return kOk;
    }
    if (speed == now) return kOk;
    if (speed == 1000) return play_locked();
    // These steps need only the new parameter and keep the data in the ring. Other changes, such
    // as 1000 to 2000, restart at the current time.
    if ((now == 1000 && speed == 500) || (now == 2000 && speed == 4000) || (now == 4000 && speed == 8000)) {
        m_speed = speed;
        set_speed_parameter();
        return kOk;
    }
    restart(speed);
    return kOk;
}

ResultCode FilePlayer::SetPosition(const std::uint8_t hms[3]) {
    OperationToken token(*this);
    if (!m_file) return kNoFile;
    if (!m_info.length_known) return kNoLength;
    if (!m_sp.GetTime) return kSplitterOpMissing;
    // Outside playing, or with no time given, the call succeeds without moving.
    if (m_state != kPlaying || !hms) return kOk;
    const std::int32_t seconds = hms[0] * 3600 + hms[1] * 60 + hms[2];
    internal_stop();
    // Computed after the stop, because for MPEG audio the search reads the same file as the
    // sending thread.
    const std::int64_t offset = offset_of_seconds(seconds);
    set_speed_parameter();
    // The splitter counts from the time searched for, for example 1:02:05 as 3725 seconds. If the
    // offset is at or before the start offset, fill_at sets the base back to 0.
    m_sp.SetParameter(sp::param::BaseSeconds, &seconds);
    if (m_speed < 2000) {
        if (const ResultCode r = fill_at(offset); r != kOk) return r;
    } else {
        // At 2000 and above the ring starts empty and the sending steps supply it from this
        // position.
        m_file->seek(offset, platform::Seek::Begin);
        start_answer(start_splitter(false));
    }
    resume_sending();
    m_sp.Run();
    m_state = kPlaying;
    return kOk;
}

ResultCode FilePlayer::GetLength(std::uint8_t out[3]) {
    OperationToken token(*this);
    if (!m_info.length_known) return kNoLength;
    // Rounded to the nearest second: 7,499 ms gives 7 and 7,500 ms gives 8.
    if (out) to_hms(static_cast<std::int64_t>((m_info.duration_ms + 500) / 1000), out);
    return kOk;
}

ResultCode FilePlayer::GetPosition(std::uint8_t out[3]) {
    if (!m_sp.GetTime) return kSplitterOpMissing;
    std::uint8_t zero[3]{};
    if (!out) out = zero;
    bool known = false;
    {
        // The token covers only the look at m_info, which Open rewrites. The splitter is asked for
        // the time after the token is given back.
        OperationToken token(*this);
        known = m_info.length_known;
    }
    if (!known) {
        to_hms(0, out);
        return kNoLength;
    }
    if (m_state == kStopped) {
        to_hms(0, out);
        return kOk;
    }
    std::int32_t seconds = 0, discontinuity = 0;
    m_sp.GetTime(&seconds, &discontinuity);
    to_hms(seconds, out);
    return kOk;
}

ResultCode FilePlayer::Control(std::uint32_t id, void* data) {
    OperationToken token(*this);
    // Handled before the m_bound test, so a window can be set even without a splitter. The player
    // does not own it: it must outlive its use here, until another window or null replaces it.
    if (id == kControlWindow) {
        m_window = static_cast<platform::MessageTarget*>(data);
        return kOk;
    }
    if (!m_bound) return kOk;
    switch (id) {
    case kControlWindowRect:
        if (data) {
            const auto* zoom = static_cast<const ZoomRecord*>(data);
            m_sp.SetWindowRect(1, &zoom->Dest, zoom->Flag);
        } else {
            m_sp.SetWindowRect(0, nullptr, 0);
        }
        break;
    case kControlRepaint:
        if (m_sp.Repaint) m_sp.Repaint(static_cast<const orvex::Rect*>(data));
        break;
    case kControlDisplayNotify: m_sp.SetParameter(sp::param::DisplayNotify, data); break;
    case kControlScreenMode: m_sp.SetParameter(sp::param::ScreenMode, data); break;
    case kControlColourAdjust: m_sp.SetParameter(sp::param::ColourAdjust, data); break;
    case kControlDestRect: m_sp.SetParameter(sp::param::DestRect, data); break;
    case kControlStereoMode: m_sp.SetParameter(sp::param::StereoMode, data); break;
    // Unknown ids are ignored and still answered with kOk.
    default: break;
    }
    return kOk;
}

}  // namespace filereel
