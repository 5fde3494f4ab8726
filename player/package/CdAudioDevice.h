#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "CdToc.h"
#include "WaveOut.h"

class IDiscManager;
namespace platform {
class Library;
class Thread;
}  // namespace platform

// The CD audio device under the CD audio component: plays a drive's audio
// tracks by digital extraction. CD-DA sectors are read through the disc
// manager (READ CD on a real drive, the image on an image drive) and played
// on the wave output, 44.1 kHz 16-bit stereo, on a thread of its own.
//
// Like the system's CD audio device it reports a paused disc as stopped,
// and a play asked to notify ends with exactly one notification:
// Successful when it played to the end, Superseded when another play that
// notifies took over, Aborted when a pause, stop or play without
// notification cut it short, Failure when the disc could not be read.
//
// Commands and queries come from one thread (the GUI's) and never wait for
// the disc: the device's thread reads sectors, feeds the wave output and
// watches the drive for a disc once a second while it does not play.
// Notifications are called on the caller's thread (Superseded, Aborted) or
// on the device's thread (Successful, Failure), with no lock held.

enum class CdMode { NotReady, Open, Stop, Play };
enum class CdNotify { Successful, Superseded, Aborted, Failure };

// A position as track, minutes, seconds and frames (75 a second) into it.
struct CdTmsf {
    int track = 1;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
};

struct CdAudioOptions {
    std::string wave_device;           // "" for the default sound device
    std::mutex* disc_lock = nullptr;   // the disc-access lock, taken around every disc manager call
};

class CdAudioDevice {
    struct Key {
        explicit Key() = default;
    };

public:
    using NotifyFn = std::function<void(CdNotify)>;
    static constexpr int kFramesPerSecond = 75;        // CD frames (sectors) a second
    static constexpr std::uint32_t kSamplesPerFrame = 588;  // stereo samples a sector

    // Opens the device for a drive ("D:"; empty: the disc manager's current
    // drive). Null when the disc manager or the drive is not there.
    static std::unique_ptr<CdAudioDevice> Open(std::string_view element, const CdAudioOptions& options,
                                               NotifyFn notify);
    CdAudioDevice(Key, const CdAudioOptions& options, NotifyFn notify);
    ~CdAudioDevice();  // stops playing; a pending notification is dropped
    CdAudioDevice(const CdAudioDevice&) = delete;
    CdAudioDevice& operator=(const CdAudioDevice&) = delete;

    bool MediaPresent() const;
    int NumberOfTracks() const;
    // A track's length in frames; 0 for no such track.
    int TrackLength(int track) const;
    CdMode Mode() const;
    CdTmsf Position() const;

    // Plays from a position to the end of the run of audio tracks it is in.
    // False (and nothing changes) without a disc or for a position outside
    // an audio track.
    bool Play(const CdTmsf& from, bool notify);
    // Holds playback where it is; the mode becomes Stop.
    void Pause();
    void Stop() { Pause(); }

private:
    enum class Command { None, Play, Pause };
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        platform::WaveBuffer buffer;
        std::uint32_t end = 0;          // the sector after its last
        std::uint64_t generation = 0;   // of the play it belongs to
        bool queued = false;
    };
    static constexpr std::size_t kChunks = 8;
    static constexpr std::uint32_t kChunkSectors = 15;  // 0.2 s

    bool Bind(std::string_view element);
    void Run(std::stop_token stop);
    void RefreshMedia();
    void StartPlay(std::uint32_t from, std::uint32_t end, std::uint64_t generation);
    void PausePlay(std::uint64_t generation, bool exact);
    bool Feed(Chunk& chunk);
    void FailPlay(std::uint64_t generation);
    void Done(platform::WaveBuffer& buffer, platform::WaveDone how);
    // The track index of a track number, or -1.
    int IndexOf(int track) const;
    // Takes the pending notification of the play being cut short.
    std::optional<CdNotify> TakePending(CdNotify how);

    const CdAudioOptions m_options;
    const NotifyFn m_notify;
    std::unique_ptr<platform::Library> m_library;
    IDiscManager* m_disc = nullptr;
    std::uint32_t (*m_destroy)(IDiscManager*) = nullptr;
    char m_letter = 0;
    std::unique_ptr<platform::WaveDevice> m_wave;
    std::array<Chunk, kChunks> m_chunks;

    // Guarded by m_mutex; the device's thread waits on m_wake for commands,
    // room in the wave queue and the end of play.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<platform::CdToc> m_toc;
    CdMode m_mode = CdMode::NotReady;
    std::uint32_t m_position = 0;        // sector
    Command m_command = Command::None;
    std::uint32_t m_command_from = 0, m_command_end = 0;
    bool m_command_exact = true;         // a pause may read the exact position from the wave output
    std::uint64_t m_generation = 0;      // of the latest play or pause
    std::uint64_t m_playing = 0;         // generation of the play the thread carries out; 0 none
    std::uint64_t m_pending_notify = 0;  // generation of the play to notify about; 0 none
    std::size_t m_queued = 0;
    bool m_quit = false;

    // The device's thread alone.
    std::uint32_t m_next = 0, m_end = 0, m_base = 0;

    std::unique_ptr<platform::Thread> m_thread;
};
