/*
 * Plays one media file through the Filereel library and fills a SessionResult with what was seen,
 * heard and measured. play_file loads the library, creates the player, gives it the session's
 * window, opens and plays the file, then loops on the caller's thread over the messages the window
 * receives. Overlay flips reach it by another path: the frame sink counts them in a shared
 * PictureLog, which the loop and the sound driver read. Shutdown order matters: the sound driver
 * stops before the player, and the player is destroyed before its library is unloaded.
 */
#include "FileSession.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Filereel.h"
#include "Sieve.h"
#include "Library.h"
#include "SessionSupport.h"
#include "SessionWindow.h"
#include "Settings.h"
#include "Signal.h"
#include "SoundDriver.h"
#include "StartFailure.h"
#include "WaveOut.h"

namespace dvdplay {

namespace {

constexpr const char* kFileChain[] = {"Filereel", "Sieve", "Pictor", "Sonora", "Chorus", "Layerdec"};
// Kept in lower case with the dot, because is_media_file lowers the path's extension before
// comparing.
constexpr const char* kMediaExtensions[] = {".mpg", ".mpeg", ".vob", ".ts", ".m2ts", ".dat", ".m1v", ".m2v",
                                            ".mpv", ".mp2", ".mp3", ".mpa", ".ac3"};
constexpr std::uint32_t kPollMs = 100;

double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::uint64_t context_switches(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<std::uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// Whole milliseconds left until the deadline. The added 1 makes up for the truncation, so a wait
// doesn't end just short of it: 0.25 s left gives 251. A deadline well past gives 0, and the upper
// clamp keeps the value within 32 bits.
std::uint32_t ms_until(double now, double deadline) {
    return static_cast<std::uint32_t>(std::clamp((deadline - now) * 1000.0 + 1.0, 0.0, 1e9));
}

// Errors after which nothing more of the file plays: the file held nothing
// that decodes, or the splitter refused its stream or lost every decoder.
bool ends_file_play(std::uint32_t code) {
    // Any other code is only recorded in engine_errors, and the play goes on.
    return code == filereel::kNothingPlayable || code == sieve::kUnknownStream || code == sieve::kAllSinksFailed ||
           code == sieve::kVideoStreamFailed || code == sieve::kAudioStreamFailed;
}

// The bound file player; destroys it before unloading.
struct BoundPlayer {
    // The destructor's body runs before the members are released, so the library is still loaded
    // when destroy is called, on early returns too.
    std::unique_ptr<platform::Library> library;
    DvdFPDestroyFn destroy = nullptr;
    filereel::IFilePlayer* player = nullptr;
    ~BoundPlayer() {
        if (player && destroy) destroy(player);
    }
};

// The video window: placed at the picture's size once the video side
// reports its frame buffers (2028) or flips hidden pictures.
struct FileVideoWindow {
    filereel::ZoomRecord zoom{};
    std::uint64_t hidden_seen = 0;
    // The size packs the width in the high 16 bits and the height in the low 16: 720x576 arrives
    // as 47186496. A size with a zero side leaves the previous rectangle in force, and nothing is
    // sent until a first valid size has come.
    void place(filereel::IFilePlayer& player, std::uint32_t size) {
        const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
        if (width > 0 && height > 0) zoom.Source = zoom.Dest = orvex::Rect{0, 0, width, height};
        if (zoom.Dest.width() > 0) player.Control(filereel::kControlWindowRect, &zoom);
    }
    // Places the window once per look, however many hidden flips came since the last one. The sink
    // stores the size before it raises the count, so a new count read here has its size already in
    // place.
    void show_hidden(filereel::IFilePlayer& player, const PictureLog& pictures) {
        const std::uint64_t hidden = pictures.hidden.load();
        if (hidden == hidden_seen) return;
        hidden_seen = hidden;
        place(player, pictures.hidden_size.load());
    }
};

}  // namespace

// Judges by the name alone, without opening the file: "Clip.MPG" passes as ".mpg".
bool is_media_file(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(kMediaExtensions), std::end(kMediaExtensions),
                       [&](const char* e) { return extension == e; });
}

std::vector<std::string> missing_file_libraries() {
    std::vector<std::string> missing;
    for (const char* name : kFileChain) {
        const std::filesystem::path file = std::filesystem::path(platform::program_folder()) / (std::string(name) + ".so");
        if (!std::filesystem::exists(file)) missing.push_back(name);
    }
    return missing;
}

SessionResult play_file(const SessionOptions& options) {
    SessionResult result;
    platform::settings().set(platform::Setting::WaveDevice, options.sound == SoundDevice::Capture ? "capture" : "null");
    auto pictures = std::make_shared<PictureLog>();
    const bool capture = options.sound == SoundDevice::Capture;
    FrameSinkGuard sink_guard(options.every_picture);
    // The sink shares ownership of the log and holds its own copy of on_picture, so neither
    // depends on this function's locals staying alive.
    platform::SetOverlayFrameSink([pictures, capture, on_picture = options.on_picture](const platform::OverlayFrame& frame) {
        if (frame.visible) {
            pictures->count.fetch_add(1);
            pictures->width.store(frame.width);
            pictures->height.store(frame.height);
            if (capture) platform::signal(platform::capture_device_key());
        } else {
            pictures->hidden_size.store(frame.width << 16 | (frame.height & 0xFFFF));
            pictures->hidden.fetch_add(1);
        }
        if (on_picture) on_picture(frame, pictures->audio_ms.load());
    });

    // Declared before the player and the sound driver, so it is destroyed after both: the player
    // holds its handle and the driver's callback wakes it.
    SessionWindow window;
    BoundPlayer bound;
    bound.library = platform::Library::load(platform::program_folder() + "/FILEREEL.DLL");
    if (!bound.library) bound.library = platform::Library::load("FILEREEL.DLL");
    if (!bound.library) {
        result.error = "cannot load the file player library (Filereel): " + platform::last_library_error();
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    auto create = bound.library->function<DvdFPCreateFn>("DvdFP_Create");
    bound.destroy = bound.library->function<DvdFPDestroyFn>("DvdFP_Destroy");
    // Both are required before create is called, so that no player is made that could not be
    // destroyed.
    if (!create || !bound.destroy) {
        result.error = "the file player library " + bound.library->path() + " lacks DvdFP_Create or DvdFP_Destroy";
        result.end_reason = EndReason::StartFailed;
        return result;
    }

    const double wall_start = wall_now();
    const double cpu_start = cpu_now();
    const std::uint64_t switches_start = context_switches(RUSAGE_SELF);
    const std::uint64_t own_switches_start = context_switches(RUSAGE_THREAD);
    result.create_result = create(&bound.player);
    if (result.create_result != 0 || !bound.player) {
        result.error = "the file player did not start: DvdFP_Create returned " + describe_result(result.create_result);
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    filereel::IFilePlayer& player = *bound.player;
    // Set before Open and Play, so that what they report already has a window to go to.
    player.Control(filereel::kControlWindow, static_cast<platform::WindowHandle>(&window));
    // A file without a known length plays all the same (no time search or scan).
    if (const std::uint32_t rc = player.Open(options.disc.c_str()); rc != 0 && rc != filereel::kNoLength) {
        result.error = "the file player cannot open " + options.disc + ": " + describe_result(rc);
        result.end_reason = EndReason::StartFailed;
    } else if (const std::uint32_t rc2 = player.Play(); rc2 != 0) {
        result.error = "the file player cannot play " + options.disc + ": " + describe_result(rc2);
        result.end_reason = EndReason::StartFailed;
    }

    std::unique_ptr<SoundDriver> driver;
    // Unlike a disc session, the pace doesn't wait for a first picture (the false): a file such as
    // an .mp3 may have none, and its sound would never start.
    if (capture && result.error.empty())
        driver = std::make_unique<SoundDriver>(pictures, SoundPace{options.speed, options.lead_ms, options.seconds, false,
                                                                   options.keep_sound},
                                               [&window] { window.wake(); });
    FileVideoWindow video;
    double paused_at = -1;
    std::vector<SessionWindow::Posted> posted;
    // A failed start skips the loop but still runs the shutdown below.
    while (result.error.empty()) {
        // The whole batch is handled before the end reason is tested, so when it holds both an end
        // of stream and a fatal error, the later message sets the reason.
        for (SessionWindow::Posted& p : posted) {
            const platform::Message& m = p.message;
            if (m.id == platform::kMessageEndOfStream) {
                result.end_of_stream = true;
                result.end_reason = EndReason::PlayedOut;
            } else if (m.id == platform::kMessageFrameBuffersReady) {
                video.place(player, static_cast<std::uint32_t>(m.lparam));
            } else if (m.id == platform::kMessageEngineError) {
                const std::uint32_t code = player.GetLastError();
                result.engine_errors.push_back(code);
                if (ends_file_play(code)) result.end_reason = EndReason::EngineError;
            }
            // Moved last, since m refers to this same message.
            result.messages.push_back(std::move(p.message));
        }
        posted.clear();
        video.show_hidden(player, *pictures);
        // Tested before the limits, so a file that ends in the same look as a limit is reached
        // reports its own end.
        if (result.end_reason != EndReason::None) break;
        const double now = wall_now();
        if ((driver && driver->reached_end()) || (!driver && options.seconds > 0 && now - wall_start >= options.seconds)) {
            result.end_reason = EndReason::SoundSeconds;
            break;
        }
        if (now - wall_start > options.wall_limit) {
            result.end_reason = EndReason::WallLimit;
            break;
        }
        // Without a driver, wall time since before the player's creation stands in for the sound
        // played.
        const double sound_ms = driver ? driver->sound_ms() : (now - wall_start) * 1000.0;
        // Each half runs once: paused_at below 0 means not yet paused, pause_off_seconds below 0
        // not yet resumed. With pause_at 2 and pause_hold 1, Pause comes at the first look with
        // 2000 ms of sound, and Resume at the first look at least 1 s after Pause returned.
        if (options.pause_at > 0) {
            if (paused_at < 0 && sound_ms >= options.pause_at * 1000.0) {
                const double t0 = wall_now();
                result.pause_on_result = player.Pause();
                paused_at = wall_now();
                result.pause_on_seconds = paused_at - t0;
            } else if (paused_at >= 0 && result.pause_off_seconds < 0 && now - paused_at >= options.pause_hold) {
                const double t0 = wall_now();
                result.pause_off_result = player.Resume();
                result.pause_off_seconds = wall_now() - t0;
            }
        }
        // A planned pause needs looks every 5 ms to land near its time; otherwise messages and the
        // driver's wake cut the longer wait short.
        std::uint32_t wait_ms = std::min(options.pause_at > 0 ? 5u : kPollMs, ms_until(now, wall_start + options.wall_limit));
        if (!driver && options.seconds > 0) wait_ms = std::min(wait_ms, ms_until(now, wall_start + options.seconds));
        posted = window.wait_and_take(std::chrono::milliseconds(wait_ms));
    }
    // Taken before anything is stopped, so the play figures leave out the shutdown, which
    // cpu_seconds and wall_seconds further down include.
    result.play_seconds = wall_now() - wall_start;
    result.play_cpu_seconds = cpu_now() - cpu_start;
    result.context_switches = context_switches(RUSAGE_SELF) - switches_start;
    // Must be assigned before collect_sound, which adds the driver thread's own switches to it.
    result.driver_context_switches = context_switches(RUSAGE_THREAD) - own_switches_start;

    collect_sound(driver.get(), result);
    // The stop clears the picture: that black flip is no picture of the file.
    platform::SetOverlayFrameSink({});
    player.Stop();
    result.last_error = player.GetLastError();
    bound.destroy(bound.player);
    // Cleared so that BoundPlayer's destructor doesn't destroy the player a second time.
    bound.player = nullptr;
    bound.library.reset();
    result.cpu_seconds = cpu_now() - cpu_start;
    result.wall_seconds = wall_now() - wall_start;
    // With no driver, collect_sound had no played bytes to measure, so the play's wall time is
    // given as the length.
    if (options.sound == SoundDevice::Null) result.sound_seconds = result.play_seconds;
    platform::SetOverlayFrameSink({});
    // Messages that came during the shutdown are kept for the caller but no longer change
    // end_of_stream or the end reason.
    for (SessionWindow::Posted& p : window.take()) result.messages.push_back(std::move(p.message));
    result.pictures = pictures->count.load();
    result.width = pictures->width.load();
    result.height = pictures->height.load();
    return result;
}

}  // namespace dvdplay
