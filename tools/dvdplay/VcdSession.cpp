/*
 * Plays one Video CD and gathers pictures, sound, messages and errors into a SessionResult.
 * play_video_cd enters the drive and sound settings, installs the frame sink, then binds and
 * creates the navigator. Its loop handles window messages, places the video window, tests for an
 * end, makes due selections and waits for the next messages. The sink reports to the loop through
 * the atomic counters of a shared PictureLog. The teardown order matters: collect the sound,
 * remove the sink, stop and destroy the navigator, and only then unload its library.
 */
#include "VcdSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Geometry.h"
#include "IVideoCdNavigator.h"
#include "Library.h"
#include "SessionSupport.h"
#include "SessionWindow.h"
#include "Settings.h"
#include "Signal.h"
#include "SoundDriver.h"
#include "StartFailure.h"

namespace dvdplay {
namespace {

// Bare names; missing_video_cd_libraries adds the folder and ".so". The session itself binds only
// the first of them.
constexpr const char* kVideoCdChain[] = {"Cdpilot", "Cdstage", "Spindle", "Sieve", "Pictor", "Sonora", "Layerdec"};
// The wait handed to the window each round. The navigator's motion, the time limits and stills are
// looked at once a round, so this sets how late they are noticed.
constexpr std::uint32_t kPollMs = 50;
constexpr std::uint32_t kControlPollMs = 10;

// The bound navigator; destroyed before its library is unloaded.
struct BoundNavigator {
    std::unique_ptr<platform::Library> library;
    CdpilotDestroyFn destroy = nullptr;
    IVideoCdNavigator* navigator = nullptr;
    // The body runs before the members are destroyed, so the library is still loaded when destroy
    // is called. This serves the early returns; a finished session clears `navigator` first, which
    // prevents a second destroy.
    ~BoundNavigator() {
        if (navigator && destroy) destroy(navigator);
    }
};

// The window record the presenter takes with a window update: the source
// and destination rectangles and a flag, as the DVD chain's zoom record.
struct WindowRecord {
    // The record crosses into the library as a bare address, so the order and types of its fields
    // must stay as the receiver reads them.
    orvex::Rect Source;
    orvex::Rect Dest;
    std::int32_t Flag = 0;
};

// Places the video window at the picture's size once the video side
// reports its frame buffers (2028) or flips hidden pictures.
struct VcdVideoWindow {
    WindowRecord record{};
    // The hidden-picture count at the last placing; a difference means there is something new to
    // place.
    std::uint64_t hidden_seen = 0;
    // `size` holds the width in its upper and the height in its lower 16 bits: 0x01600120 is 352
    // by 288. A size with a zero in it keeps the earlier rectangles and sends them again; before
    // any usable size has come, nothing is sent.
    void place(IVideoCdNavigator& nav, std::uint32_t size) {
        const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
        if (width > 0 && height > 0) record.Source = record.Dest = orvex::Rect{0, 0, width, height};
        if (record.Dest.width() > 0) nav.SetParam(kVcdSetWindowUpdate, reinterpret_cast<std::uintptr_t>(&record));
    }
    void show_hidden(IVideoCdNavigator& nav, const PictureLog& pictures) {
        // Several hidden flips between two rounds lead to one placing, with the latest size.
        const std::uint64_t hidden = pictures.hidden.load();
        if (hidden == hidden_seen) return;
        hidden_seen = hidden;
        place(nav, pictures.hidden_size.load());
    }
};

}  // namespace

// Judged by the extension alone, in any case; the file is not opened and need not exist.
bool is_video_cd_image(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".cue" || extension == ".bin";
}

// Tests only that the file exists in the program's folder; whether it loads shows when
// play_video_cd binds it.
std::vector<std::string> missing_video_cd_libraries() {
    std::vector<std::string> missing;
    for (const char* name : kVideoCdChain) {
        const std::filesystem::path file = std::filesystem::path(platform::program_folder()) / (std::string(name) + ".so");
        if (!std::filesystem::exists(file)) missing.push_back(name);
    }
    return missing;
}

// A failure before the loop returns with `error` set and StartFailed; BoundNavigator then releases
// whatever had been made.
SessionResult play_video_cd(const SessionOptions& options) {
    SessionResult result;
    // Builds an entry such as V=/path/to/disc.cue. With no disc given, the drive table stays as it
    // is.
    if (!options.disc.empty())
        platform::settings().set(platform::Setting::Drives, std::string(1, options.drive) + "=" + options.disc);
    platform::settings().set(platform::Setting::WaveDevice, options.sound == SoundDevice::Capture ? "capture" : "null");

    // Shared because the sink and the sound driver are both given it, and either may be the last
    // to let go.
    auto pictures = std::make_shared<PictureLog>();
    const bool capture = options.sound == SoundDevice::Capture;
    FrameSinkGuard sink_guard(options.every_picture);
    // The sink has its own copy of the callback and a share of the log, so it refers to no local
    // of this function. Hidden pictures do not count as shown, but on_picture receives them as
    // well.
    platform::SetOverlayFrameSink([pictures, capture, on_picture = options.on_picture](const platform::OverlayFrame& frame) {
        if (frame.visible) {
            pictures->count.fetch_add(1);
            pictures->width.store(frame.width);
            pictures->height.store(frame.height);
            if (capture) platform::signal(platform::capture_device_key());
        } else {
            // The size is stored before the count rises. show_hidden reads the count first, so it
            // finds a size at least as new as the flip it noticed.
            pictures->hidden_size.store(frame.width << 16 | (frame.height & 0xFFFF));
            pictures->hidden.fetch_add(1);
            if (capture) platform::signal(platform::capture_device_key());
        }
        if (on_picture) on_picture(frame, pictures->audio_ms.load());
    });

    // Locals are destroyed in reverse order, so the window outlives the navigator that holds its
    // handle and the driver whose callback wakes it. Keep this declaration above both.
    SessionWindow window;
    BoundNavigator bound;
    bound.library = platform::Library::load(platform::program_folder() + "/CDPILOT.DLL");
    if (!bound.library) bound.library = platform::Library::load("CDPILOT.DLL");
    auto create = bound.library ? bound.library->function<CdpilotCreateFn>("Cdpilot_Create") : nullptr;
    bound.destroy = bound.library ? bound.library->function<CdpilotDestroyFn>("Cdpilot_Destroy") : nullptr;
    // Also reached when the library loaded but lacks one of the two entry points. No navigator
    // exists yet, so only the library is released.
    if (!create || !bound.destroy) {
        result.error = "cannot bind the Video CD navigator (Cdpilot): " + platform::last_library_error();
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    // Taken after the library is bound, so loading time counts neither toward the limits nor in
    // wall_seconds.
    const double wall_start = wall_now();
    // For drive V the record spells V:\VCD with its closing zero.
    Cdpilot::tagCreateParam param{{options.drive, ':', '\\', 'V', 'C', 'D', 0}};
    result.create_result = create(&param, &bound.navigator);
    // A result of 0 without a navigator is a failed start too, as everything below dereferences
    // the pointer.
    if (result.create_result != 0 || !bound.navigator) {
        result.error = "the Video CD navigator did not start: Cdpilot_Create returned " + describe_result(result.create_result);
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    IVideoCdNavigator& nav = *bound.navigator;
    // The integer carries no type, so the window is first converted to the handle type that the
    // receiver will turn it back into.
    nav.SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(static_cast<platform::WindowHandle>(&window)));
    // The choice is stored as the first button result even when it succeeds: with title 3 and one
    // button, entry 0 is the title and entry 1 the button.
    if (options.title > 0) {
        const std::uint32_t chosen = nav.MenuCall(kVcdMenuSelectNumber, options.title);
        result.button_results.push_back(chosen);
        if (chosen != 0) {
            result.error = "track or selection " + std::to_string(options.title) + " refused: " + describe_result(chosen);
            result.end_reason = EndReason::StartFailed;
            return result;
        }
    }

    std::unique_ptr<SoundDriver> driver;
    if (capture)
        driver = std::make_unique<SoundDriver>(pictures, SoundPace{options.speed, options.lead_ms, options.seconds, true,
                                                                   options.keep_sound},
                                               [&window] { window.wake(); });
    VcdVideoWindow video;
    std::size_t next_button = 0;
    // Two clocks: quiet_since restarts on new pictures and decides when a selection waits;
    // progress_wall restarts on pictures or sound and serves the stall report.
    double quiet_since = wall_now();
    std::uint64_t pictures_seen = 0;
    double progress_wall = wall_now();
    // No sound position is negative, so the first round counts as progress.
    double progress_sound_ms = -1;
    std::vector<SessionWindow::Posted> posted;
    // Messages taken at the bottom of a round are handled at the top of the next, before any test
    // can end the loop.
    for (;;) {
        for (SessionWindow::Posted& p : posted) {
            if (p.message.id == platform::kMessageEndOfStream) result.end_of_stream = true;
            if (p.message.id == platform::kMessageEngineError) result.engine_errors.push_back(nav.GetLastError());
            if (p.message.id == platform::kMessageFrameBuffersReady) video.place(nav, static_cast<std::uint32_t>(p.message.lparam));
            result.messages.push_back(std::move(p.message));
        }
        posted.clear();
        video.show_hidden(nav, *pictures);
        const double now = wall_now();
        // The last error can be 0 when the message is handled. Such an entry stays in the list but
        // does not end the play.
        if (std::any_of(result.engine_errors.begin(), result.engine_errors.end(), [](std::uint32_t e) { return e != 0; })) {
            result.end_reason = EndReason::EngineError;  // as the player releases the disc
            break;
        }
        // Starts as closed, so a query that writes nothing is not taken for a stop.
        std::int32_t motion = kVcdMotionClosed;
        nav.GetParam(kVcdParamMotion, &motion);
        if (motion == kVcdMotionStopped) {
            result.end_reason = EndReason::PlayedOut;
            break;
        }
        // With a driver the sound decides; without one, wall time stands in for it, and 0 seconds
        // sets no end.
        if ((driver && driver->reached_end()) || (!driver && options.seconds > 0 && now - wall_start >= options.seconds)) {
            result.end_reason = EndReason::SoundSeconds;
            break;
        }
        // Computed before the trace and acted on after it, so the last state is still reported
        // when the limit ends the play.
        const bool past_limit = now - wall_start > options.wall_limit;
        // A selection waits: a still (no new pictures) for menu_wait.
        const std::uint64_t shown = pictures->count.load();
        const double sound_ms = driver ? driver->sound_ms() : 0;
        if (shown != pictures_seen || sound_ms != progress_sound_ms) progress_wall = now;
        if (shown != pictures_seen) pictures_seen = shown, quiet_since = now;
        progress_sound_ms = sound_ms;
        if (options.trace && (past_limit || now - progress_wall >= kStallReportSeconds)) {
            std::int32_t track = 0;
            nav.GetParam(kVcdParamCurrentTrack, &track);
            std::fprintf(stderr, "dvdplay: %.3f s%s: nothing new for %.0f s: motion %d, track %d, pictures %llu, sound %.0f ms; %s\n",
                         now - wall_start, past_limit ? " (the wall-time limit)" : "", now - progress_wall, motion, track,
                         static_cast<unsigned long long>(shown), sound_ms,
                         driver ? driver->device_state().c_str() : "null sound device");
            // Restarts the stall clock, or the report would repeat every round.
            progress_wall = now;
        }
        if (past_limit) {
            result.end_reason = EndReason::WallLimit;
            break;
        }
        if (options.video_cd_control) {
            Progress progress;
            progress.pictures = shown;
            progress.sound_ms = sound_ms;
            progress.wall_seconds = now - wall_start;
            options.video_cd_control(nav, progress);
        }
        // If the last new picture came at 10.0 s and menu_wait is 0.3, a selection is due from
        // 10.3 s. Unless the current item is a segment, next_button stays put and the selection
        // waits for a later one.
        if (next_button < options.buttons.size() && now - quiet_since >= options.menu_wait) {
            std::int32_t kind = 0;
            nav.GetParam(kVcdParamItemKind, &kind);
            if (kind == kVcdItemSegment) {
                if (options.trace) std::fprintf(stderr, "dvdplay: selection %u\n", options.buttons[next_button]);
                result.button_results.push_back(nav.MenuCall(kVcdMenuSelectNumber, options.buttons[next_button++]));
                // Makes the next selection wait its own full menu_wait instead of following in the
                // next round.
                quiet_since = now;
            }
        }
        // A session worked by its caller looks more often, so that its steps
        // come close to the pictures they wait for.
        posted = window.wait_and_take(std::chrono::milliseconds(options.video_cd_control ? kControlPollMs : kPollMs));
    }
    result.play_seconds = wall_now() - wall_start;
    collect_sound(driver.get(), result);
    // Removed before the stop, so flips during teardown are neither counted nor passed to
    // on_picture.
    platform::SetOverlayFrameSink({});
    nav.Stop();
    result.last_error = nav.GetLastError();
    bound.destroy(bound.navigator);
    bound.navigator = nullptr;
    bound.library.reset();
    result.wall_seconds = wall_now() - wall_start;
    // The null device yields no sound to measure, so the play time is reported in its place.
    if (options.sound == SoundDevice::Null) result.sound_seconds = result.play_seconds;
    // Messages posted since the last round are recorded only; an end of stream among them no
    // longer sets end_of_stream.
    for (SessionWindow::Posted& p : window.take()) result.messages.push_back(std::move(p.message));
    result.pictures = pictures->count.load();
    result.width = pictures->width.load();
    result.height = pictures->height.load();
    return result;
}

}  // namespace dvdplay
