#include "DvdSession.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "CriticalSection.h"
#include "Helmsman.h"
#include "Stagehand.h"
#include "Library.h"
#include "Thread.h"
#include "WaveOut.h"

namespace dvdplay {

namespace {

// The chain below the navigator, in load order: each engine loads the next
// by its plain name from the program folder.
constexpr const char* kChain[] = {"Helmsman", "Stagehand", "Spindle", "Sieve", "Pictor", "Sonora", "Chorus", "Layerdec"};

double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint16_t two_letters(const char* code) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(code[0]) << 8) | static_cast<unsigned char>(code[1]));
}

// The DVD component's create record for drive `drive`.
Helmsman::tagCreateParam create_record(const std::string& program_folder, const std::string& disc_folder,
                                       platform::CriticalSection* disc_lock) {
    Helmsman::tagCreateParam p{};
    p.MenuLanguage = p.AudioLanguage = p.SubpictureLanguage = two_letters("en");
    p.ParentalCountry = two_letters("US");
    p.OpenFlags = 1;
    p.AspectRatio = 2;
    p.ParentalLevel = 6;
    p.Reserved = 0;
    std::strncpy(p.ProgramFolder, program_folder.c_str(), sizeof p.ProgramFolder - 1);
    std::strncpy(p.DiscFolder, disc_folder.c_str(), sizeof p.DiscFolder - 1);
    p.DiscLock = disc_lock;
    return p;
}

// The bound navigator library; destroys the navigator before unloading.
struct BoundNavigator {
    std::unique_ptr<platform::Library> library;
    HelmsmanDestroyFn destroy = nullptr;
    INavigator* navigator = nullptr;
    ~BoundNavigator() {
        if (navigator && destroy) destroy(navigator);
    }
};

// Frames the session has seen, shared with the render thread's sink.
struct PictureLog {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint32_t> width{0}, height{0};
    std::atomic<double> audio_ms{0};  // the driven sound clock, read at each flip
    std::atomic<std::uint64_t> hidden{0};  // flips of a hidden overlay
    std::atomic<std::uint32_t> hidden_size{0};  // its surface size: width << 16 | height
};

// The capture device's bytes across the devices the audio host opened in
// turn: earlier devices' bytes, and the last snapshot of the current one.
struct CaptureLog {
    platform::WaveCaptureDevice* device = nullptr;
    std::vector<std::uint8_t> earlier;
    std::vector<std::uint8_t> current;
    std::uint64_t advanced = 0;  // frames played on the current device
    void snapshot() {
        if (!device) return;
        const std::vector<std::byte> bytes = device->captured();
        current.resize(bytes.size());
        if (!bytes.empty()) std::memcpy(current.data(), bytes.data(), bytes.size());
    }
    void switch_to(platform::WaveCaptureDevice* next) {
        earlier.insert(earlier.end(), current.begin(), current.end());
        current.clear();
        device = next;
        advanced = 0;
    }
};

// Plays the capture device on its own thread, as a sound card would: it
// never calls into the navigator, so a navigator call that blocks the
// session's thread cannot stop the sound clock (and with it the chain).
class SoundDriver {
public:
    SoundDriver(std::shared_ptr<PictureLog> pictures, double speed, double lead_ms, double seconds)
        : m_pictures(std::move(pictures)), m_speed(speed), m_lead_ms(lead_ms), m_seconds(seconds),
          m_thread("dvdplay sound", [this](std::stop_token stop) { run(stop); }) {}
    ~SoundDriver() { stop(); }

    // Ends the thread; afterwards the device is not touched again.
    void stop() {
        m_thread.request_stop();
        m_thread.join();
    }
    double sound_ms() const { return m_sound_ms.load(); }
    bool reached_end() const { return m_reached.load(); }
    // After stop(): every byte played and the format.
    CaptureLog& log() { return m_log; }
    const platform::WaveFormat& format() const { return m_format; }
    bool had_device() const { return m_had_device; }

private:
    static constexpr std::uint64_t kStepMs = 20;   // sound played per step of the driven clock
    static constexpr double kStallSeconds = 0.03;  // then sound goes on without them (stills, no video)

    void run(std::stop_token stop) {
        double sound_start = -1;
        double last_picture_wall = wall_now();
        std::uint64_t last_picture_count = 0;
        int steps = 0;
        while (!stop.stop_requested()) {
            const double now = wall_now();
            const std::uint64_t shown = m_pictures->count.load();
            if (shown != last_picture_count) {
                last_picture_count = shown;
                last_picture_wall = now;
            }
            platform::WaveCaptureDevice* device = platform::current_capture_device();
            if (device != m_log.device) {
                // The old device is gone (its pointer is dead): what it
                // played is kept from the last snapshot.
                m_log.switch_to(device);
            }
            if (!device) {
                platform::sleep_ms(1);
                continue;
            }
            m_format = device->format();
            m_had_device = true;
            const double played_ms = static_cast<double>(m_log.advanced) * 1000.0 / m_format.sample_rate;
            const std::uint32_t height = m_pictures->height.load();
            const double period_ms = height == 480 ? 1001.0 / 30.0 : 40.0;
            const double pictures_ms = static_cast<double>(shown) * period_ms;
            const double sound_ms =
                static_cast<double>(m_log.earlier.size()) * 1000.0 / m_format.bytes_per_second() + played_ms;
            m_sound_ms.store(sound_ms);
            if (m_seconds > 0 && sound_ms >= m_seconds * 1000.0) {
                m_reached.store(true);
                platform::sleep_ms(1);
                continue;
            }
            if (sound_start < 0) sound_start = now;
            const bool hold = m_speed > 0 ? sound_ms > (now - sound_start) * 1000.0 * m_speed
                                          : shown > 0 && played_ms > pictures_ms + m_lead_ms &&
                                                now - last_picture_wall < kStallSeconds;
            if (!hold) {
                m_log.advanced += device->advance(m_format.sample_rate * kStepMs / 1000);
                m_pictures->audio_ms.store(static_cast<double>(m_log.advanced) * 1000.0 / m_format.sample_rate);
                if (++steps % 25 == 0) m_log.snapshot();
            }
            platform::sleep_ms(1);
        }
        // Still this device's: the session stops the navigator only after this.
        m_log.snapshot();
    }

    std::shared_ptr<PictureLog> m_pictures;
    double m_speed;
    double m_lead_ms;
    double m_seconds;
    CaptureLog m_log;
    platform::WaveFormat m_format;
    bool m_had_device = false;
    std::atomic<double> m_sound_ms{0};
    std::atomic<bool> m_reached{false};
    platform::Thread m_thread;  // last: starts once the rest is made
};

}  // namespace

std::vector<std::string> missing_libraries() {
    std::vector<std::string> missing;
    for (const char* name : kChain) {
        const std::filesystem::path file = std::filesystem::path(platform::program_folder()) / (std::string(name) + ".so");
        if (!std::filesystem::exists(file)) missing.push_back(name);
    }
    return missing;
}

namespace {

// The video window as the player keeps it: sized to the picture the video
// module reports (message 2028) and handed to the navigator as the zoom
// record, which places and shows the overlay.
// A window handed over after the video side opened misses that 2028; the
// window then also places itself when it sees pictures flipped hidden, as a
// window that is shown or repainted does.
class VideoWindow {
public:
    void follow(INavigator& nav, const platform::Message& m) { place(nav, static_cast<std::uint32_t>(m.lparam)); }

    void show_hidden(INavigator& nav, const PictureLog& pictures) {
        const std::uint64_t hidden = pictures.hidden.load();
        if (hidden == m_hidden_seen) return;
        m_hidden_seen = hidden;
        place(nav, pictures.hidden_size.load());
    }

private:
    // size: width << 16 | height; 0 keeps the window as it is.
    void place(INavigator& nav, std::uint32_t size) {
        const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
        if (width > 0 && height > 0) m_zoom.Source = m_zoom.Dest = orvex::Rect{0, 0, width, height};
        if (m_zoom.Dest.width() > 0) nav.SetConfig(2, &m_zoom);
    }

private:
    stagehand::ZoomRecord m_zoom{};
    std::uint64_t m_hidden_seen = 0;
};

}  // namespace

SessionResult play(const SessionOptions& options) {
    SessionResult result;
    // The disc becomes a drive of the drive table, as a disc in a drive.
    const std::string disc_folder = std::string(1, options.drive) + ":\\VIDEO_TS\\";
    if (!options.disc.empty()) {
        const std::string drives = std::string(1, options.drive) + "=" + options.disc;
        setenv("ORVEX_DRIVES", drives.c_str(), 1);
    }
    setenv("ORVEX_WAVE_DEVICE", options.sound == SoundDevice::Capture ? "capture" : "null", 1);

    auto pictures = std::make_shared<PictureLog>();
    platform::SetOverlayFrameSink([pictures, on_picture = options.on_picture](const platform::OverlayFrame& frame) {
        // Flips of a hidden overlay (the clear before placement, the black
        // left after a stop) are not pictures the viewer saw.
        if (frame.visible) {
            pictures->count.fetch_add(1);
            pictures->width.store(frame.width);
            pictures->height.store(frame.height);
        } else {
            pictures->hidden_size.store(frame.width << 16 | (frame.height & 0xFFFF));
            pictures->hidden.fetch_add(1);
        }
        if (on_picture) on_picture(frame, pictures->audio_ms.load());
    });

    platform::MessageQueue queue;
    platform::CriticalSection disc_lock;
    BoundNavigator bound;
    std::string folder = platform::program_folder() + "/";
    bound.library = platform::Library::load(folder + "HELMSMAN.DLL");
    if (!bound.library) {
        bound.library = platform::Library::load("HELMSMAN.DLL");
        folder.clear();
    }
    if (!bound.library) {
        result.error = "cannot load Helmsman: " + platform::last_library_error();
        platform::SetOverlayFrameSink({});
        return result;
    }
    auto create = bound.library->function<HelmsmanCreateFn>("Helmsman_Create");
    bound.destroy = bound.library->function<HelmsmanDestroyFn>("Helmsman_Destroy");
    if (!create || !bound.destroy) {
        result.error = "Helmsman lacks Helmsman_Create or Helmsman_Destroy";
        platform::SetOverlayFrameSink({});
        return result;
    }

    const double wall_start = wall_now();
    const double cpu_start = cpu_now();
    const Helmsman::tagCreateParam param = create_record(folder, disc_folder, &disc_lock);
    result.create_result = create(&param, &bound.navigator);
    if (result.create_result != 0 || !bound.navigator) {
        char text[96];
        std::snprintf(text, sizeof text, "Helmsman_Create failed with 0x%X", result.create_result);
        result.error = text;
        std::error_code ec;
        if (std::filesystem::is_directory(options.disc, ec))
            result.error += " (a folder drive has no sectors; the navigator needs the information file's sector)";
        bound.navigator = nullptr;
        platform::SetOverlayFrameSink({});
        return result;
    }
    INavigator& nav = *bound.navigator;
    std::uint32_t titles = 0;
    if (nav.GetNumberOfTitles(&titles) == 0) {
        for (std::uint32_t t = 1; t <= titles && t <= 99; ++t) {
            std::uint32_t parts = 0;
            nav.GetNumberOfPartOfTitles(t, &parts);
            result.chapters.push_back(parts);
        }
    }
    nav.SetConfig(1, static_cast<platform::WindowHandle>(&queue));
    if (options.title != 0) {
        const std::uint32_t rc = options.chapter > 1 ? nav.PartOfTitlePlay(options.title, options.chapter)
                                                     : nav.TitlePlay(options.title);
        if (rc != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "title play of title %u failed with 0x%X", options.title, rc);
            result.error = text;
        }
    }

    std::unique_ptr<SoundDriver> driver;
    if (options.sound == SoundDevice::Capture)
        driver = std::make_unique<SoundDriver>(pictures, options.speed, options.lead_ms, options.seconds);
    std::size_t next_button = 0;
    double menu_since = -1;
    double last_picture_wall = wall_now();
    std::uint64_t last_picture_count = 0;
    bool audio_chosen = false;
    double paused_at = -1;
    bool ended = false;  // an end of stream arrived since the last button press
    Progress traced;
    VideoWindow window;

    while (result.error.empty()) {
        const double now = wall_now();
        if (now - wall_start > options.wall_limit) break;
        while (std::optional<platform::Message> m = queue.try_take()) {
            if (m->id == platform::kMessageEndOfStream) result.end_of_stream = ended = true;
            if (m->id == platform::kMessageFrameBuffersReady) window.follow(nav, *m);
            result.messages.push_back(std::move(*m));
        }
        window.show_hidden(nav, *pictures);
        // The end of the stream ends the session unless more is to come: a
        // menu still drains the splitter too, and waits for its buttons.
        if (ended && !options.until && next_button >= options.buttons.size()) break;
        if (driver && driver->reached_end()) break;
        if (!driver && options.seconds > 0 && now - wall_start >= options.seconds) break;

        const std::uint64_t shown = pictures->count.load();
        if (shown != last_picture_count) {
            last_picture_count = shown;
            last_picture_wall = now;
        }
        const double sound_ms = driver ? driver->sound_ms() : 0;

        Progress progress;
        nav.GetDomain(&progress.domain);
        nav.GetTitle(&progress.title);
        progress.pictures = shown;
        progress.sound_ms = sound_ms;
        progress.wall_seconds = now - wall_start;
        if (options.trace && (progress.domain != traced.domain || progress.title != traced.title)) {
            std::fprintf(stderr, "%.3f s: domain %d, title %u, pictures %llu, sound %.0f ms\n", progress.wall_seconds,
                         progress.domain, progress.title, static_cast<unsigned long long>(progress.pictures),
                         progress.sound_ms);
            traced = progress;
        }
        if (options.until && options.until(progress)) break;
        const std::int32_t domain = progress.domain;
        // Streams are chosen while a title plays, as the user does from the
        // panel: once half a second of it has been heard (or seen).
        if (!audio_chosen && options.audio_stream >= 0 && domain == 6 &&
            (sound_ms >= 500 || (!driver && now - wall_start >= 1.0))) {
            result.audio_change_result = nav.AudioStreamChange(static_cast<std::uint32_t>(options.audio_stream));
            audio_chosen = true;
        }
        if (options.pause_at > 0 && domain == 6) {
            if (paused_at < 0 && sound_ms >= options.pause_at * 1000.0) {
                const double t0 = wall_now();
                result.pause_on_result = nav.PauseOn();
                paused_at = wall_now();
                result.pause_on_seconds = paused_at - t0;
            } else if (paused_at >= 0 && result.pause_off_seconds < 0 && now - paused_at >= options.pause_hold) {
                const double t0 = wall_now();
                result.pause_off_result = nav.PauseOff();
                result.pause_off_seconds = wall_now() - t0;
            }
        }
        if (next_button < options.buttons.size() && (domain == 4 || domain == 5)) {
            if (menu_since < 0) menu_since = now;
            if (now - menu_since >= options.menu_wait && now - last_picture_wall >= options.menu_wait) {
                const std::uint32_t rc = nav.ButtonSelectAndActivate(options.buttons[next_button]);
                if (options.trace)
                    std::fprintf(stderr, "%.3f s: button %u pressed: 0x%X\n", now - wall_start,
                                 options.buttons[next_button], rc);
                ++next_button;
                ended = false;  // what the button starts has its own end
                menu_since = -1;
            }
        } else {
            menu_since = -1;
        }
        platform::sleep_ms(5);
    }

    if (driver) {
        driver->stop();
        if (driver->had_device()) {
            result.sample_rate = driver->format().sample_rate;
            result.channels = driver->format().channels;
            result.bits = driver->format().bits_per_sample;
        }
        CaptureLog& log = driver->log();
        result.pcm = std::move(log.earlier);
        result.pcm.insert(result.pcm.end(), log.current.begin(), log.current.end());
    }
    if (result.sample_rate) {
        const double bytes_per_second = static_cast<double>(result.sample_rate) * result.channels * (result.bits / 8);
        result.sound_seconds = static_cast<double>(result.pcm.size()) / bytes_per_second;
    }

    // With the sound device held still, a cell start waiting for the sound
    // to play out would wait until a stop, and so would every call that
    // needs the navigator's lock: only calls that never wait for it come
    // before Stop.
    nav.GetDomain(&result.final_domain);
    nav.GetTitle(&result.final_title);
    nav.Stop();
    result.last_error = nav.GetLastError();
    bound.destroy(bound.navigator);
    bound.navigator = nullptr;
    bound.library.reset();
    result.cpu_seconds = cpu_now() - cpu_start;
    result.wall_seconds = wall_now() - wall_start;
    if (options.sound == SoundDevice::Null) result.sound_seconds = result.wall_seconds;
    platform::SetOverlayFrameSink({});
    while (std::optional<platform::Message> m = queue.try_take()) result.messages.push_back(std::move(*m));
    result.pictures = pictures->count.load();
    result.width = pictures->width.load();
    result.height = pictures->height.load();
    return result;
}

}  // namespace dvdplay
