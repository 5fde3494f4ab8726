#pragma once
// Plays the capture device on a thread of its own, as a sound card would:
// it never calls into the navigator, so a navigator call that blocks the
// session's thread cannot stop the sound clock (and with it the chain).
//
// It waits on the capture device's key (platform::capture_device_key):
// the device signals it when buffers are written or it opens, closes,
// pauses or restarts, and the picture sink signals it at every flip. Time
// only bounds the waits where the clock itself is timed (a speed, a stall).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Thread.h"
#include "WaveOut.h"

namespace dvdplay {

// Pictures the session has seen, shared with the render thread's sink.
struct PictureLog {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint32_t> width{0}, height{0};
    std::atomic<double> audio_ms{0};  // the driven sound clock, read at each flip
    std::atomic<std::uint64_t> hidden{0};       // flips of a hidden overlay
    std::atomic<std::uint32_t> hidden_size{0};  // its surface size: width << 16 | height
};

struct SoundPace {
    double speed = 0;     // 0: as fast as the pictures follow; else that multiple of real time
    double lead_ms = 120; // speed 0: how far the sound may run ahead of the pictures shown
    double seconds = 0;   // stop playing after this much sound (0: no limit)
    // Speed 0: flips of a hidden overlay count as pictures too. A chain that
    // starts playing before its window is placed then waits for its clock
    // instead of seeing it run off while the pictures are not yet shown; and
    // the sound runs no more than lead_ms ahead before the first picture
    // (waiting a few seconds for it at most), so a slow start of the video
    // side does not see the whole item's sound played before it.
    bool follow_hidden = false;
    // Keep every byte played for pcm(); without it only their count is
    // kept, so a long play as fast as it goes spends no time growing (and
    // first touching) a buffer of its whole sound.
    bool keep_sound = true;
};

class SoundDriver {
public:
    // `reached` is called (on the driver's thread) once `seconds` of sound
    // were played.
    SoundDriver(std::shared_ptr<PictureLog> pictures, SoundPace pace, std::function<void()> reached);
    ~SoundDriver();

    // Ends the thread; afterwards no device is touched any more.
    void stop();

    double sound_ms() const { return m_sound_ms.load(); }
    // The device as the last drive found it, for a look at a stalled chain:
    // "no device", or running or paused with the frames still queued.
    std::string device_state() const;
    bool reached_end() const { return m_reached.load(); }

    // After stop(): every byte played, in order (empty unless the pace keeps
    // the sound), their count, and the last device's format.
    std::vector<std::byte>& pcm() { return m_pcm; }
    std::uint64_t played_bytes() const { return m_played_bytes; }
    const platform::WaveFormat& format() const { return m_format; }
    bool had_device() const { return m_device != 0; }
    // After stop(): the driver thread's context switches, voluntary and not.
    std::uint64_t context_switches() const { return m_context_switches; }

private:
    void run(const std::atomic<bool>& stopping);

    const std::shared_ptr<PictureLog> m_pictures;  // the driver writes audio_ms
    const SoundPace m_pace;
    const std::function<void()> m_reached_callback;
    std::vector<std::byte> m_pcm;        // the driver thread's until stop(); a step's scratch unless kept
    std::uint64_t m_played_bytes = 0;    // likewise
    platform::WaveFormat m_format;
    std::uint64_t m_device = 0;          // CaptureDrive::device of the current device
    std::uint64_t m_context_switches = 0;
    std::atomic<double> m_sound_ms{0};
    std::atomic<bool> m_open{false}, m_running{false}, m_holding{false};
    std::atomic<std::uint64_t> m_queued{0};
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_stopping{false};
    platform::Thread m_thread;  // last: starts once the rest is made
};

}  // namespace dvdplay
