/*
 * Plays the audio tracks of a disc by reading raw sectors through the disc manager and feeding
 * them to a wave device. Play and Pause only check the request, record a command under m_mutex and
 * wake the worker thread; Run carries it out, keeps the chunks filled and looks at the drive while
 * nothing plays. Each command raises m_generation, and work that carries an older number no longer
 * counts as the current play. Done returns each chunk to the pool and wakes the worker.
 * Notifications go out with m_mutex released.
 */
#include "CdAudioDevice.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "Library.h"
#include "Spindle.h"
#include "Thread.h"

namespace {

// One sector holds 2352 / 4 = 588 stereo 16-bit samples, 1/75 second at 44100 Hz.
constexpr std::uint32_t kSectorBytes = 2352;
constexpr auto kMediaPoll = std::chrono::milliseconds(1000);

}  // namespace

// Disc manager calls for this device's drive: under the disc-access lock,
// with the drive made current and the previous current drive restored.
class DiscAccess {
public:
    DiscAccess(IDiscManager& disc, std::mutex* lock, char letter) : m_disc(disc) {
        if (lock) m_lock = std::unique_lock(*lock);
        if (m_disc.GetCurrentDriveLetter(&m_saved) != spindle::kOk) m_saved = 0;
        if (m_saved != letter) m_disc.SetDriveLetter(letter);
        m_letter = letter;
    }
    ~DiscAccess() {
        // Runs before m_lock is released, since members are destroyed after the destructor's body;
        // the next holder of the lock finds the restored drive.
        if (m_saved && m_saved != m_letter) m_disc.SetDriveLetter(m_saved);
    }
    DiscAccess(const DiscAccess&) = delete;
    DiscAccess& operator=(const DiscAccess&) = delete;

private:
    IDiscManager& m_disc;
    std::unique_lock<std::mutex> m_lock;
    char m_saved = 0, m_letter = 0;
};

std::unique_ptr<CdAudioDevice> CdAudioDevice::Open(std::string_view element, const CdAudioOptions& options,
                                                   NotifyFn notify) {
    auto device = std::make_unique<CdAudioDevice>(Key{}, options, std::move(notify));
    if (!device->Bind(element)) return nullptr;
    // The first look at the drive is made before Open returns, so the
    // caller sees the disc at once.
    device->RefreshMedia();
    platform::WaveFormat format;
    format.sample_rate = 44100;
    format.channels = 2;
    format.bits_per_sample = 16;
    CdAudioDevice* self = device.get();
    platform::WaveOpen wave = platform::open_wave_device(
        options.wave_device, format, [self](platform::WaveBuffer& b, platform::WaveDone how) { self->Done(b, how); });
    device->m_wave = std::move(wave.device);  // none: every play fails
    // Started last: the thread uses m_wave without a lock, so the device has to be in place first.
    device->m_thread = std::make_unique<platform::Thread>(
        "CdAudio", [self](std::stop_token stop) { self->Run(std::move(stop)); });
    return device;
}

CdAudioDevice::CdAudioDevice(Key, const CdAudioOptions& options, NotifyFn notify)
    : m_options(options), m_notify(std::move(notify)) {
    for (Chunk& c : m_chunks) {
        c.bytes.resize(std::size_t{kChunkSectors} * kSectorBytes);
        c.buffer.user = &c;
    }
}

CdAudioDevice::~CdAudioDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        // Cleared so that the worker, while it winds down, finds no notification left to take.
        m_pending_notify = 0;
    }
    m_wake.notify_all();
    // The order matters: the worker uses the wave device and the disc manager, and the wave device
    // may still call Done, which needs the chunks and the mutex.
    m_thread.reset();  // joins
    m_wave.reset();    // resets first: every buffer is back
    if (m_disc && m_destroy) m_destroy(m_disc);
}

bool CdAudioDevice::Bind(std::string_view element) {
    m_library = platform::Library::load("Spindle");
    if (!m_library) return false;
    auto create = m_library->function<DvdMgrCreateFn>("DvdMgr_Create");
    m_destroy = m_library->function<DvdMgrDestroyFn>("DvdMgr_Destroy");
    if (!create || !m_destroy) return false;
    if (create(&m_disc) != spindle::kOk || !m_disc) {
        // Null keeps the destructor from destroying a manager that was never made; later failures
        // leave m_disc set and the destructor frees it.
        m_disc = nullptr;
        return false;
    }
    std::int32_t drives = 0;
    if (m_disc->GetNumberOfDrives(&drives) != spindle::kOk || drives == 0) return false;
    std::unique_lock<std::mutex> lock;
    if (m_options.disc_lock) lock = std::unique_lock(*m_options.disc_lock);
    if (!element.empty()) {
        // Only the first character counts, so e: selects drive E. The letter is tested by
        // selecting it, and the drive that was current is put back whatever the result.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(element[0])));
        char current = 0;
        m_disc->GetCurrentDriveLetter(&current);
        const bool known = m_disc->SetDriveLetter(letter) == spindle::kOk;
        if (current) m_disc->SetDriveLetter(current);
        if (!known) return false;
        m_letter = letter;
    } else if (m_disc->GetCurrentDriveLetter(&m_letter) != spindle::kOk) {
        return false;
    }
    return true;
}

bool CdAudioDevice::MediaPresent() const {
    std::lock_guard lock(m_mutex);
    return m_toc.has_value();
}

int CdAudioDevice::NumberOfTracks() const {
    std::lock_guard lock(m_mutex);
    return m_toc ? static_cast<int>(m_toc->tracks.size()) : 0;
}

// The caller holds m_mutex. Track numbers are looked up rather than used as an index, as a disc's
// first track need not be number 1.
int CdAudioDevice::IndexOf(int track) const {
    if (!m_toc) return -1;
    for (std::size_t i = 0; i < m_toc->tracks.size(); ++i)
        if (m_toc->tracks[i].number == track) return static_cast<int>(i);
    return -1;
}

int CdAudioDevice::TrackLength(int track) const {
    std::lock_guard lock(m_mutex);
    const int i = IndexOf(track);
    if (i < 0) return 0;
    const auto index = static_cast<std::size_t>(i);
    return static_cast<int>(m_toc->track_end(index) - m_toc->tracks[index].start);
}

CdMode CdAudioDevice::Mode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

CdTmsf CdAudioDevice::Position() const {
    std::lock_guard lock(m_mutex);
    CdTmsf at;
    if (!m_toc) return at;
    // The track holding the sector; past the last, the end of the last.
    std::size_t i = 0;
    while (i + 1 < m_toc->tracks.size() && m_toc->tracks[i + 1].start <= m_position) ++i;
    // A position before the track's start counts as 0 instead of wrapping below zero. With 75
    // frames a second, 4660 sectors in give 1 minute, 2 seconds and 10 frames.
    const std::uint32_t into = m_position - std::min(m_position, m_toc->tracks[i].start);
    at.track = m_toc->tracks[i].number;
    at.minutes = static_cast<int>(into / (60 * kFramesPerSecond));
    at.seconds = static_cast<int>(into / kFramesPerSecond % 60);
    at.frames = static_cast<int>(into % kFramesPerSecond);
    return at;
}

// The caller holds m_mutex and sends the result after releasing it. Clearing the pending number
// here means a play is answered at most once.
std::optional<CdNotify> CdAudioDevice::TakePending(CdNotify how) {
    if (m_pending_notify == 0) return std::nullopt;
    m_pending_notify = 0;
    return how;
}

bool CdAudioDevice::Play(const CdTmsf& from, bool notify) {
    std::optional<CdNotify> cut;
    {
        std::lock_guard lock(m_mutex);
        const int i = IndexOf(from.track);
        if (i < 0 || from.minutes < 0 || from.seconds < 0 || from.frames < 0) return false;
        const auto index = static_cast<std::size_t>(i);
        const platform::CdTocTrack& track = m_toc->tracks[index];
        // At 75 frames a second, 2 seconds and 10 frames into a track that starts at 1000 is 1000
        // + 150 + 10 = 1160. The sum is 64-bit so that large times do not wrap.
        const std::int64_t lba = std::int64_t{track.start} +
                                 (std::int64_t{from.minutes} * 60 + from.seconds) * kFramesPerSecond + from.frames;
        if (!track.audio || lba > m_toc->track_end(index)) return false;
        // The run of audio tracks from there on.
        std::size_t last = index;
        while (last + 1 < m_toc->tracks.size() && m_toc->tracks[last + 1].audio) ++last;
        // All checks are done by now: a refused Play leaves the running one and its notification
        // untouched.
        cut = TakePending(notify ? CdNotify::Superseded : CdNotify::Aborted);
        ++m_generation;
        if (notify) m_pending_notify = m_generation;
        m_command = Command::Play;
        m_command_from = static_cast<std::uint32_t>(lba);
        m_command_end = m_toc->track_end(last);
        m_mode = CdMode::Play;
        // Set now so that Position answers for the new play before the worker has started it.
        m_position = m_command_from;
    }
    m_wake.notify_all();
    // Called with the mutex released, so a handler can call back into the device without meeting a
    // lock its own thread holds.
    if (cut && m_notify) m_notify(*cut);
    return true;
}

void CdAudioDevice::Pause() {
    std::optional<CdNotify> cut;
    {
        std::lock_guard lock(m_mutex);
        if (m_mode != CdMode::Play) return;
        cut = TakePending(CdNotify::Aborted);
        ++m_generation;
        // A play the thread has not started yet stops where it would have begun.
        m_command_exact = m_command != Command::Play;
        m_command = Command::Pause;
        m_mode = CdMode::Stop;
    }
    m_wake.notify_all();
    if (cut && m_notify) m_notify(*cut);
}

void CdAudioDevice::Run(std::stop_token) {
    std::unique_lock lock(m_mutex);
    auto next_poll = std::chrono::steady_clock::now() + kMediaPoll;
    auto room = [&] { return m_next < m_end && m_queued < kChunks; };
    auto finished = [&] { return m_next >= m_end && m_queued == 0; };
    while (!m_quit) {
        if (m_command != Command::None) {
            const Command command = m_command;
            const std::uint64_t generation = m_generation;
            const std::uint32_t from = m_command_from, end = m_command_end;
            const bool exact = m_command_exact;
            // Cleared before unlocking, so a command that arrives during the work below is kept
            // for the next pass.
            m_command = Command::None;
            lock.unlock();
            if (command == Command::Play) StartPlay(from, end, generation);
            else PausePlay(generation, exact);
            lock.lock();
            continue;
        }
        const bool playing = m_playing != 0 && m_playing == m_generation;
        if (playing && room()) {
            Chunk* chunk = nullptr;
            for (Chunk& c : m_chunks)
                if (!c.queued && !chunk) chunk = &c;
            // Claimed and counted before the write, because Done can run for this chunk before
            // Feed returns.
            chunk->queued = true;
            chunk->generation = m_playing;
            ++m_queued;
            lock.unlock();
            const bool fed = Feed(*chunk);
            lock.lock();
            if (!fed) {
                chunk->queued = false;
                --m_queued;
                const std::uint64_t generation = m_playing;
                lock.unlock();
                FailPlay(generation);
                lock.lock();
            }
            continue;
        }
        if (playing && finished()) {
            m_playing = 0;
            m_mode = CdMode::Stop;
            m_position = m_end;
            const bool notify = m_pending_notify == m_generation;
            if (notify) m_pending_notify = 0;
            lock.unlock();
            if (notify && m_notify) m_notify(CdNotify::Successful);
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!playing && now >= next_poll) {
            lock.unlock();
            RefreshMedia();
            lock.lock();
            next_poll = std::chrono::steady_clock::now() + kMediaPoll;
            continue;
        }
        // Woken by a command, a buffer coming back, or the close; the time-out
        // is the next look at the drive.
        m_wake.wait_until(lock, next_poll, [&] {
            const bool live = m_playing != 0 && m_playing == m_generation;
            return m_quit || m_command != Command::None || (live && (room() || finished()));
        });
    }
}

void CdAudioDevice::RefreshMedia() {
    std::int32_t ejected = 0;
    std::optional<platform::CdToc> toc;
    bool readable = false;
    {
        DiscAccess access(*m_disc, m_options.disc_lock, m_letter);
        m_disc->GetEjected(&ejected);
        if (!ejected) toc = platform::read_cd_toc(m_letter);
        if (toc) {
            // A table of contents alone is not enough: the disc counts as present once a raw
            // sector of its first track can be read.
            std::vector<std::uint8_t> probe(kSectorBytes);
            readable = m_disc->ReadRaw(toc->tracks.front().start, probe.data(), 1) == spindle::kOk;
        }
    }
    // Taken only after the disc calls, so a slow drive does not hold up Position or Mode.
    std::lock_guard lock(m_mutex);
    if (m_mode == CdMode::Play) return;  // a play keeps its own watch on the disc
    if (readable) {
        m_toc = std::move(toc);
        // Only a newly found disc moves the position to its first track; the regular polls leave a
        // paused position alone.
        if (m_mode == CdMode::NotReady || m_mode == CdMode::Open) {
            m_mode = CdMode::Stop;
            m_position = m_toc->tracks.front().start;
        }
    } else {
        m_toc.reset();
        m_mode = ejected ? CdMode::Open : CdMode::NotReady;
    }
}

void CdAudioDevice::StartPlay(std::uint32_t from, std::uint32_t end, std::uint64_t generation) {
    if (!m_wave) return FailPlay(generation);
    // Called without m_mutex, since the buffers it returns go through Done, which locks it.
    m_wave->reset();  // every buffer of an earlier play is back when it returns
    m_next = m_base = from;
    m_end = end;
    {
        std::lock_guard lock(m_mutex);
        // If a newer command came in meanwhile, this number no longer matches m_generation and Run
        // feeds nothing for it.
        m_playing = generation;
    }
    m_wave->restart();
}

void CdAudioDevice::PausePlay(std::uint64_t generation, bool exact) {
    if (!m_wave) return;
    m_wave->pause();
    const std::uint64_t played = m_wave->position() / kSamplesPerFrame;
    std::lock_guard lock(m_mutex);
    // The device's count is finer than the chunk-sized steps of Done: 88200 samples at 588 a
    // sector are 150, so a play from 1000 pauses at 1150. A newer command has already set its own
    // position, which must stay.
    if (exact && m_playing != 0 && generation == m_generation)
        m_position = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_base + played, m_end));
    m_playing = 0;
}

bool CdAudioDevice::Feed(Chunk& chunk) {
    // Run calls this only while m_next is below m_end, so the count is at least 1; the last chunk
    // may be short.
    const std::uint32_t count = std::min(kChunkSectors, m_end - m_next);
    {
        DiscAccess access(*m_disc, m_options.disc_lock, m_letter);
        if (m_disc->ReadRaw(m_next, chunk.bytes.data(), count) != spindle::kOk) return false;
    }
    m_next += count;
    chunk.end = m_next;
    chunk.buffer.data = chunk.bytes.data();
    chunk.buffer.bytes = std::size_t{count} * kSectorBytes;
    return m_wave->write(chunk.buffer) == platform::WaveResult::Ok;
}

void CdAudioDevice::FailPlay(std::uint64_t generation) {
    if (m_wave) m_wave->reset();
    std::optional<CdNotify> failed;
    {
        std::lock_guard lock(m_mutex);
        m_playing = 0;
        if (generation != m_generation) return;  // a newer command took over
        failed = TakePending(CdNotify::Failure);
        // Set before RefreshMedia, which changes nothing while the mode is Play.
        m_mode = CdMode::Stop;
    }
    // The next look at the drive tells whether the disc is still there.
    RefreshMedia();
    if (failed && m_notify) m_notify(*failed);
}

void CdAudioDevice::Done(platform::WaveBuffer& buffer, platform::WaveDone how) {
    auto* chunk = static_cast<Chunk*>(buffer.user);
    {
        std::lock_guard lock(m_mutex);
        chunk->queued = false;
        --m_queued;
        // Buffers flushed by a reset or left from an older play go back to the pool without moving
        // the position.
        if (how == platform::WaveDone::Played && chunk->generation == m_generation && m_mode == CdMode::Play)
            m_position = chunk->end;
    }
    m_wake.notify_all();
}
