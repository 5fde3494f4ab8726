#include "SoundDriver.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "SessionSupport.h"
#include "Signal.h"

namespace dvdplay {

namespace {

constexpr std::uint64_t kStepMs = 20;    // sound played per step of the driven clock
constexpr double kStallSeconds = 0.03;   // then sound goes on without the pictures (stills, no video)
constexpr std::uint32_t kIdleWaitMs = 250;
// With follow_hidden, the sound waits this long at most for the chain's
// first picture (any flip signals the driver at once); a chain that shows
// none by then plays its sound on without pictures.
constexpr double kFirstPictureWaitSeconds = 5;
constexpr std::uint32_t kAheadStepMs = 1;   // a step's pace when the sound goes on without the pictures  // a bound only: whatever the driver waits for signals the key

// The kept sound grows by at least this many steps at a time.
constexpr std::size_t kRoomSteps = 256;

// The capture device appends a step to `pcm` under its own lock, which the
// audio host's writes take too: room for the step is made here beforehand,
// so a growing buffer is copied with no lock held, never under the device's.
void make_room(std::vector<std::byte>& pcm, std::size_t step_bytes) {
    if (pcm.capacity() - pcm.size() >= step_bytes) return;
    pcm.reserve(std::max(pcm.capacity() * 2, pcm.size() + step_bytes * kRoomSteps));
}

std::uint32_t ceil_ms(double ms) { return static_cast<std::uint32_t>(std::max(1.0, std::ceil(ms))); }

}  // namespace

SoundDriver::SoundDriver(std::shared_ptr<PictureLog> pictures, SoundPace pace, std::function<void()> reached)
    : m_pictures(std::move(pictures)), m_pace(pace), m_reached_callback(std::move(reached)),
      m_thread("dvdplay sound", [this](std::stop_token) { run(m_stopping); }) {}

SoundDriver::~SoundDriver() { stop(); }

void SoundDriver::stop() {
    m_stopping.store(true);
    platform::signal(platform::capture_device_key());
    m_thread.join();
}

std::string SoundDriver::device_state() const {
    if (!m_open.load()) return "no capture device open";
    std::string text = m_running.load() ? "capture device running" : "capture device paused";
    text += ", " + std::to_string(m_queued.load()) + " frames queued";
    if (m_holding.load()) text += ", held for the pictures";
    return text;
}

void SoundDriver::run(const std::atomic<bool>& stopping) {
    const void* key = platform::capture_device_key();
    // Speed > 0: the wall time the device has run, which the sound keeps
    // pace with. A pause holds it, as it holds a sound card's clock: after
    // the pause the sound goes on at the pace it had, not at once through
    // the paused time.
    double running_seconds = 0;
    double running_since = -1;  // since when the device runs, as the drives found it; -1 stopped
    double total_ms = 0;           // sound played on every device
    std::uint64_t device_frames = 0;  // frames played on the current device
    std::uint64_t device_first_picture = 0;  // pictures flipped before the current device came
    double device_wall = -1;              // wall time the current device came
    double last_picture_wall = wall_now();
    std::uint64_t last_picture_count = 0;
    while (!stopping.load()) {
        const std::uint64_t changes = platform::capture_device_changes();
        const auto flipped = [this] {
            return m_pictures->count.load() + (m_pace.follow_hidden ? m_pictures->hidden.load() : 0);
        };
        const std::uint64_t shown = flipped();
        const double now = wall_now();
        if (shown != last_picture_count) {
            last_picture_count = shown;
            last_picture_wall = now;
        }
        if (m_pace.seconds > 0 && total_ms >= m_pace.seconds * 1000.0) {
            if (!m_reached.exchange(true) && m_reached_callback) m_reached_callback();
            platform::wait_until(key, platform::kInfinite, [&] { return stopping.load(); });
            continue;
        }

        // Whether the clock must wait, and at most how long.
        std::uint32_t wait_ms = kIdleWaitMs;
        bool hold = false;
        bool ahead = false;  // ahead of stalled pictures: the sound goes on, a step at a time
        const std::uint32_t rate = m_format.sample_rate;
        if (m_pace.speed > 0) {
            if (running_since >= 0) {
                running_seconds += now - running_since;
                running_since = now;
            }
            const double due_ms = running_seconds * 1000.0 * m_pace.speed;
            if (total_ms > due_ms) {
                hold = true;
                wait_ms = ceil_ms((total_ms - due_ms) / m_pace.speed);
            }
        } else {
            const double played_ms = static_cast<double>(device_frames) * 1000.0 / rate;
            const double period_ms = m_pictures->height.load() == 480 ? 1001.0 / 30.0 : 40.0;
            // The pictures since the device came, against its clock (which
            // starts from 0 on each device).
            const std::uint64_t device_shown = shown - std::min(shown, device_first_picture);
            const double pictures_ms = static_cast<double>(device_shown) * period_ms;
            const double since_picture = now - last_picture_wall;
            const double waited_for_first = device_wall < 0 ? 0 : now - device_wall;
            if (device_shown == 0 && m_pace.follow_hidden && played_ms > m_pace.lead_ms &&
                waited_for_first < kFirstPictureWaitSeconds) {
                // The video side is still starting (a slow first decode on a
                // busy machine, a new item): the sound must not play the item
                // out before its first picture.
                hold = true;
                wait_ms = ceil_ms((kFirstPictureWaitSeconds - waited_for_first) * 1000.0);
            } else if (device_shown > 0 && played_ms > pictures_ms + m_pace.lead_ms) {
                if (since_picture < kStallSeconds) {
                    hold = true;
                    wait_ms = ceil_ms((kStallSeconds - since_picture) * 1000.0);
                } else {
                    ahead = true;
                }
            }
        }

        m_holding.store(hold);
        if (!hold) {
            const std::uint64_t step_frames = rate * kStepMs / 1000;
            const std::size_t step_bytes = static_cast<std::size_t>(step_frames) * m_format.block_align();
            if (m_pace.keep_sound) {
                make_room(m_pcm, step_bytes);
            } else {
                m_pcm.clear();  // a step's scratch
                m_pcm.reserve(step_bytes);
            }
            const platform::CaptureDrive drive = platform::drive_capture_device(step_frames, m_pcm);
            m_open.store(drive.open);
            m_running.store(drive.running);
            // The device's clock runs from the drive that found it running
            // to the one that found it paused (or gone).
            const bool running = drive.open && drive.running;
            if (running && running_since < 0) {
                running_since = wall_now();
            } else if (!running && running_since >= 0) {
                running_seconds += wall_now() - running_since;
                running_since = -1;
            }
            m_queued.store(drive.queued);
            if (drive.open && drive.device != m_device) {
                // A new device: the audio host opened another (a stream
                // change); the pictures follow its clock from 0.
                m_device = drive.device;
                m_format = drive.format;
                device_frames = 0;
                device_first_picture = shown;
                device_wall = now;
            }
            if (drive.played > 0) {
                m_played_bytes += drive.played * drive.format.block_align();
                device_frames += drive.played;
                total_ms += static_cast<double>(drive.played) * 1000.0 / drive.format.sample_rate;
                m_sound_ms.store(total_ms);
                m_pictures->audio_ms.store(static_cast<double>(device_frames) * 1000.0 / drive.format.sample_rate);
                // Ahead of pictures that stalled (a still, or a decoder that
                // fell behind), the clock moves a step per millisecond, as a
                // card many times faster than real time would, rather than
                // all at once: a late decoder gets the chance to catch up.
                if (ahead)
                    platform::wait_until(key, kAheadStepMs, [&] {
                        return stopping.load() || flipped() != shown;
                    });
                continue;
            }
        }
        // Nothing to play now: wait for the device (written, restarted,
        // opened), for a picture, or for the time a hold ends.
        platform::wait_until(key, wait_ms, [&] {
            return stopping.load() || platform::capture_device_changes() != changes ||
                   flipped() != shown;
        });
    }
    if (!m_pace.keep_sound) m_pcm.clear();
    rusage own{};
    getrusage(RUSAGE_THREAD, &own);
    m_context_switches = static_cast<std::uint64_t>(own.ru_nvcsw + own.ru_nivcsw);
}

}  // namespace dvdplay
