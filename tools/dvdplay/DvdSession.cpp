#include "DvdSession.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Discman.h"
#include "Helmsman.h"
#include "Navgator.h"
#include "SessionSupport.h"
#include "SessionWindow.h"
#include "Settings.h"
#include "Signal.h"
#include "SoundDriver.h"
#include "Stagehand.h"
#include "StartFailure.h"
#include "VideoWindow.h"
#include "WaveOut.h"

namespace dvdplay {

namespace {

// The chain below the navigator, in load order: each engine loads the next
// by its plain name from the program folder.
constexpr const char* kChain[] = {"Helmsman", "Stagehand", "Spindle", "Sieve", "Pictor", "Sonora", "Chorus", "Layerdec"};

// How often the session looks at the navigator between messages: often
// while it has something timed to do (buttons, a pause, a stream choice, a
// caller's condition), else seldom, since every message wakes it at once
// and only an exit without one needs the look.
constexpr std::uint32_t kBusyPollMs = 5;
constexpr std::uint32_t kIdlePollMs = 100;
// How often a button press that the navigator refuses for its present
// state (the menu's buttons not there yet) is made before it counts.
constexpr int kPressTries = 10;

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

// Makes the disc manager's drive `letter` its current drive, as the panel
// picks a drive, and gives the letter it then holds (0: no such drive).
char pick_drive(TDiscManager& drives, char letter) {
    const int count = drives.GetNumberOfDrives();
    for (int index = 0; index < count; ++index) {
        if (drives.GetDriveLetter(index) != letter) continue;
        drives.SetDriveIndex(index);
        return drives.CurrentDriveLetter()[0];
    }
    return 0;
}

bool busy(const SessionOptions& o) {
    return o.until || o.on_poll || !o.buttons.empty() || o.pause_at > 0 || o.audio_stream >= 0 || o.subpicture_stream >= 0 ||
           o.subpicture_display >= 0 || o.trace;
}

std::uint32_t ms_until(double now, double deadline) {
    return static_cast<std::uint32_t>(std::clamp((deadline - now) * 1000.0 + 1.0, 0.0, 1e9));
}

}  // namespace

std::vector<std::string> missing_libraries() {
    std::vector<std::string> missing;
    for (const char* name : kChain) {
        const std::filesystem::path file = std::filesystem::path(platform::program_folder()) / (std::string(name) + ".so");
        if (!std::filesystem::exists(file)) missing.push_back(name);
    }
    return missing;
}

// Stops the sound driver (when there is one) and takes the sound it kept
// into the result, with its format and length.
void collect_sound(SoundDriver* driver, SessionResult& result) {
    std::uint64_t played_bytes = 0;
    if (driver) {
        driver->stop();
        result.driver_context_switches += driver->context_switches();
        if (driver->had_device()) {
            result.sample_rate = driver->format().sample_rate;
            result.channels = driver->format().channels;
            result.bits = driver->format().bits_per_sample;
        }
        const std::vector<std::byte>& pcm = driver->pcm();
        result.pcm.resize(pcm.size());
        if (!pcm.empty()) std::memcpy(result.pcm.data(), pcm.data(), pcm.size());
        played_bytes = driver->played_bytes();
    }
    if (result.sample_rate) {
        const double bytes_per_second = static_cast<double>(result.sample_rate) * result.channels * (result.bits / 8);
        result.sound_seconds = static_cast<double>(played_bytes) / bytes_per_second;
    }
}

SessionResult play(const SessionOptions& options) {
    SessionResult result;
    // The disc becomes a drive of the drive table, as a disc in a drive.
    if (!options.disc.empty()) {
        const std::string drives = std::string(1, options.drive) + "=" + options.disc;
        platform::settings().set(platform::Setting::Drives, drives);
    }
    platform::settings().set(platform::Setting::WaveDevice, options.sound == SoundDevice::Capture ? "capture" : "null");

    auto pictures = std::make_shared<PictureLog>();
    const bool capture = options.sound == SoundDevice::Capture;
    FrameSinkGuard sink_guard(options.every_picture);
    platform::SetOverlayFrameSink([pictures, capture, on_picture = options.on_picture](const platform::OverlayFrame& frame) {
        // Flips of a hidden overlay (the clear before placement, the black
        // left after a stop) are not pictures the viewer saw.
        if (frame.visible) {
            pictures->count.fetch_add(1);
            pictures->width.store(frame.width);
            pictures->height.store(frame.height);
            if (capture) platform::signal(platform::capture_device_key());  // the sound driver follows the pictures
        } else {
            pictures->hidden_size.store(frame.width << 16 | (frame.height & 0xFFFF));
            pictures->hidden.fetch_add(1);
        }
        if (on_picture) on_picture(frame, pictures->audio_ms.load());
    });

    SessionWindow window;
    TDiscManager drives;
    TNavigator navigator;
    // The codes the component reports, as the player's error box gets them.
    std::uint32_t reported = 0;
    QObject::connect(&navigator, &TNavigator::OnNavError, [&reported](TNavigator*, std::int32_t code) {
        if (reported == 0) reported = static_cast<std::uint32_t>(code);
    });
    // Runs one command of the component and gives the first code it reported.
    auto command = [&reported](auto&& call) {
        reported = 0;
        call();
        return reported;
    };

    const char letter = pick_drive(drives, options.drive);
    if (letter == 0) {
        result.error = std::string("drive ") + options.drive + ": is not a drive of the disc manager's table";
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    navigator.SetDriveLetter(letter);

    const double wall_start = wall_now();
    const double cpu_start = cpu_now();
    const std::uint64_t switches_start = context_switches(RUSAGE_SELF);
    const std::uint64_t own_switches_start = context_switches(RUSAGE_THREAD);
    if (!navigator.StartUp()) {
        // Unbound: either the library did not load or Helmsman_Create
        // refused, whose code is the last one the component kept.
        result.create_result = navigator.LastResult();
        result.error = result.create_result != 0
                           ? describe_create_failure(result.create_result, options.disc, letter)
                           : "cannot load the navigator library (Helmsman): " +
                                 library_load_problem(navigator.ProgramFolder() + "HELMSMAN.DLL");
        result.end_reason = EndReason::StartFailed;
        return result;
    }
    INavigator& nav = *navigator.Navigator();
    const std::uint32_t titles = navigator.GetNumberOfTitles();
    // Every title's chapter count, for the caller to check against the
    // disc's; the component counts the current title's only.
    for (std::uint32_t t = 1; t <= titles && t <= 99; ++t) {
        std::uint32_t parts = 0;
        nav.GetNumberOfPartOfTitles(t, &parts);
        result.chapters.push_back(parts);
    }
    window.watch(&nav);
    navigator.SetDisplayHwnd(static_cast<platform::WindowHandle>(&window));
    if (options.title != 0) {
        PlayRequest request{options.title, options.chapter, titles, 0, 0};
        if (options.title <= result.chapters.size()) request.chapters = result.chapters[options.title - 1];
        std::uint32_t rc = 0;
        if (options.title > titles) {
            // The component ignores a title beyond the disc's, as the panel
            // never offers one.
            result.error = describe_play_failure(0, request);
        } else if (options.chapter > 1) {
            // A chapter of a title not yet playing: the component has no one
            // command for it, the navigator has.
            rc = nav.PartOfTitlePlay(options.title, options.chapter);
        } else {
            rc = command([&] { navigator.SetTitle(options.title); });
        }
        // The component reads the title's context after the play; a title
        // whose commands end the navigator at once reports the exit there,
        // which the session ends on as on any exit.
        if (rc != 0 && rc != helmsman::kExited) {
            request.domain = navigator.GetDomain();
            result.error = describe_play_failure(rc, request);
        }
        if (!result.error.empty()) result.end_reason = EndReason::StartFailed;
    }

    // The capture clock follows every flip, placed or not, and waits for the
    // first picture after each new sound device: a title's overlay is made
    // anew (a new size) and shows nothing until the window is placed again,
    // and a sound that ran on meanwhile would play the whole title out
    // before its first picture, as no sound card does.
    std::unique_ptr<SoundDriver> driver;
    if (capture && result.error.empty())
        driver = std::make_unique<SoundDriver>(pictures, SoundPace{options.speed, options.lead_ms, options.seconds, true,
                                                                   options.keep_sound},
                                               [&window] { window.wake(); });
    PlayEnd play_end;
    play_end.set_buttons_left(!options.buttons.empty());
    std::size_t next_button = 0;
    double menu_since = -1;
    double last_picture_wall = wall_now();
    std::uint64_t last_picture_count = 0;
    bool audio_chosen = false;
    bool subpicture_chosen = false;
    double paused_at = -1;
    double ended_at = -1;  // when the play was over (options.linger)
    int refused_presses_left = kPressTries;  // of the button due
    Progress traced;
    double progress_wall = wall_now();  // when pictures or sound last moved (tracing)
    double progress_sound = 0;
    VideoWindow video;
    const std::uint32_t poll_ms = busy(options) ? kBusyPollMs : kIdlePollMs;
    std::vector<SessionWindow::Posted> posted;

    while (result.error.empty()) {
        for (SessionWindow::Posted& p : posted) {
            const platform::Message& m = p.message;
            if (m.id == platform::kMessageEndOfStream) {
                result.end_of_stream = true;
                play_end.end_of_stream(p.end_of_stream);
            } else if (m.id == platform::kMessageFrameBuffersReady) {
                video.follow(navigator, m);
            } else if (m.id == platform::kMessageEngineError) {
                result.engine_errors.push_back(navigator.GetLastError());
            }
            result.messages.push_back(std::move(p.message));
        }
        posted.clear();
        video.show_hidden(navigator, *pictures);

        const double now = wall_now();
        const std::uint64_t shown = pictures->count.load();
        if (shown != last_picture_count) {
            last_picture_count = shown;
            last_picture_wall = now;
        }
        Progress progress;
        const std::uint64_t serial = window.end_of_stream_count();
        progress.domain = navigator.GetDomain();
        progress.title = navigator.GetTitle();
        const bool exited = navigator.LastResult() == helmsman::kExited;
        play_end.polled(serial, progress.domain, progress.title, exited);
        progress.pictures = shown;
        progress.sound_ms = driver ? driver->sound_ms() : 0;
        progress.wall_seconds = now - wall_start;
        if (options.trace && (progress.domain != traced.domain || progress.title != traced.title)) {
            std::fprintf(stderr, "%.3f s: domain %d, title %u, pictures %llu, sound %.0f ms\n", progress.wall_seconds,
                         progress.domain, progress.title, static_cast<unsigned long long>(progress.pictures),
                         progress.sound_ms);
            traced = progress;
        }
        if (options.trace) {
            if (shown != traced.pictures || progress.sound_ms != progress_sound) {
                traced.pictures = shown;
                progress_sound = progress.sound_ms;
                progress_wall = now;
            } else if (now - progress_wall >= kStallReportSeconds) {
                std::fprintf(stderr, "%.3f s: nothing new for %.0f s: domain %d, title %u, pictures %llu, sound %.0f ms; %s\n",
                             progress.wall_seconds, now - progress_wall, progress.domain, progress.title,
                             static_cast<unsigned long long>(shown), progress.sound_ms,
                             driver ? driver->device_state().c_str() : "null sound device");
                progress_wall = now;
            }
        }

        // The end: an engine's error and the navigator's exit end every
        // session (the player releases the disc at an error); the play's
        // end (after the linger) only one that has no condition of its own.
        if (std::any_of(result.engine_errors.begin(), result.engine_errors.end(), [](std::uint32_t e) { return e != 0; })) {
            result.end_reason = EndReason::EngineError;
            break;
        }
        if (play_end.reason() == EndReason::NavigatorExited) {
            result.end_reason = EndReason::NavigatorExited;
            break;
        }
        if (!options.until && play_end.reason() != EndReason::None) {
            if (ended_at < 0) ended_at = now;
            if (now - ended_at >= options.linger) {
                result.end_reason = play_end.reason();
                break;
            }
        }
        if (options.on_poll) options.on_poll(nav, progress);
        if (options.until && options.until(progress)) {
            result.end_reason = EndReason::Until;
            break;
        }
        if ((driver && driver->reached_end()) ||
            (!driver && options.seconds > 0 && now - wall_start >= options.seconds)) {
            result.end_reason = EndReason::SoundSeconds;
            break;
        }
        if (now - wall_start > options.wall_limit) {
            result.end_reason = EndReason::WallLimit;
            break;
        }

        const std::int32_t domain = progress.domain;
        // Streams are chosen while a title plays, as the user does from the
        // panel: once half a second of it has been heard (or seen).
        if (!audio_chosen && options.audio_stream >= 0 && domain == kDomainTitle &&
            (progress.sound_ms >= 500 || (!driver && now - wall_start >= 1.0))) {
            // The panel lists the title's streams before one is chosen.
            navigator.GetNumberOfAudioStreams();
            result.audio_change_result =
                command([&] { navigator.SetAudioStream(static_cast<std::uint32_t>(options.audio_stream)); });
            audio_chosen = true;
        }
        // Subtitles are chosen as a title starts, before its first one.
        if (!subpicture_chosen && (options.subpicture_stream >= 0 || options.subpicture_display >= 0) &&
            domain == kDomainTitle) {
            result.subpicture_change_result = command([&] {
                navigator.SetSubpictureEnabled(options.subpicture_display != 0);
                if (options.subpicture_stream >= 0)
                    navigator.SetSubpictureStream(static_cast<std::uint32_t>(options.subpicture_stream));
            });
            subpicture_chosen = true;
        }
        if (options.pause_at > 0 && domain == kDomainTitle) {
            if (paused_at < 0 && progress.sound_ms >= options.pause_at * 1000.0) {
                const double t0 = wall_now();
                result.pause_on_result = command([&] { navigator.SetPause(true); });
                paused_at = wall_now();
                result.pause_on_seconds = paused_at - t0;
            } else if (paused_at >= 0 && result.pause_off_seconds < 0 && now - paused_at >= options.pause_hold) {
                const double t0 = wall_now();
                result.pause_off_result = command([&] { navigator.SetPause(false); });
                result.pause_off_seconds = wall_now() - t0;
            }
        }
        if (next_button < options.buttons.size() && (domain == kDomainManagerMenu || domain == kDomainTitleSetMenu)) {
            if (menu_since < 0) menu_since = now;
            const bool due = options.press_after >= 0 ? now - menu_since >= options.press_after
                                                      : now - menu_since >= options.menu_wait &&
                                                            now - last_picture_wall >= options.menu_wait;
            if (due) {
                const std::uint32_t rc = command([&] {
                    navigator.SelectButton(TNavigator::kButtonSelectAndActivate, options.buttons[next_button]);
                });
                result.button_results.push_back(rc);
                if (options.trace)
                    std::fprintf(stderr, "%.3f s: button %u pressed: 0x%X\n", now - wall_start,
                                 options.buttons[next_button], rc);
                if (rc == helmsman::kNotPossible && --refused_presses_left > 0) {
                    // Pressed before the menu's buttons came (a slow machine
                    // shows the menu's pictures far apart): pressed again
                    // once the menu has waited again, as a person would.
                    menu_since = now;
                } else {
                    ++next_button;
                    refused_presses_left = kPressTries;
                    play_end.pressed(window.end_of_stream_count());
                    play_end.set_buttons_left(next_button < options.buttons.size());
                    menu_since = -1;
                }
            }
        } else {
            menu_since = -1;
        }

        // Sleep until a message comes, the next look is due, or a deadline.
        std::uint32_t wait_ms = std::min(poll_ms, ms_until(now, wall_start + options.wall_limit));
        if (ended_at >= 0) wait_ms = std::min(wait_ms, ms_until(now, ended_at + options.linger));
        if (!driver && options.seconds > 0) wait_ms = std::min(wait_ms, ms_until(now, wall_start + options.seconds));
        posted = window.wait_and_take(std::chrono::milliseconds(wait_ms));
    }
    result.play_seconds = wall_now() - wall_start;
    result.play_cpu_seconds = cpu_now() - cpu_start;
    result.context_switches = context_switches(RUSAGE_SELF) - switches_start;
    result.driver_context_switches = context_switches(RUSAGE_THREAD) - own_switches_start;

    collect_sound(driver.get(), result);

    // With the sound device held still, a cell start waiting for the sound
    // to play out would wait until a stop, and so would every call that
    // needs the navigator's lock: only calls that never wait for it come
    // before Stop.
    result.final_domain = navigator.GetDomain();
    result.final_title = navigator.GetTitle();
    navigator.Stop();
    result.last_error = navigator.GetLastError();
    window.watch(nullptr);
    navigator.Terminate();
    result.cpu_seconds = cpu_now() - cpu_start;
    result.wall_seconds = wall_now() - wall_start;
    if (options.sound == SoundDevice::Null) result.sound_seconds = result.play_seconds;
    platform::SetOverlayFrameSink({});
    for (SessionWindow::Posted& p : window.take()) result.messages.push_back(std::move(p.message));
    result.pictures = pictures->count.load();
    result.width = pictures->width.load();
    result.height = pictures->height.load();
    return result;
}

}  // namespace dvdplay
