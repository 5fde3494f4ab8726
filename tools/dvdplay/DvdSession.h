#pragma once
// One DVD playback through the player's own components: the drive component
// (TDiscManager) picks a drive of the drive table, the DVD component
// (TNavigator) binds the navigator library on it, gets the display window as
// its message target, then plays first play or a title. Pictures come from the headless overlay's frame sink, sound from the
// wave device the audio host opens (the capture device, whose clock this
// session drives, or the null device in real time), notifications from the
// message queue.
//
// A session ends when what it started has been played out (PlayEnd: the
// title, or the first play up to where it waits), when the navigator exits,
// or at a limit the caller set.
//
// One session at a time per process (the navigator, the frame sink and the
// capture device are process-wide). All members run on the caller's thread;
// the picture callback runs on the render thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Helmsman.h"
#include "Message.h"
#include "Overlay.h"
#include "PlayEnd.h"

class IVideoCdNavigator;

namespace dvdplay {

enum class SoundDevice {
    Capture,  // the capture device; the session plays its clock as fast as the pictures follow
    Null,     // the null device: real time
};

// Where a session stands, for SessionOptions::until.
struct Progress {
    std::int32_t domain = 0;     // INavigator::GetDomain: 2 stopped, 3 first play, 4/5 menus, 6 title
    std::uint32_t title = 0;
    std::uint64_t pictures = 0;  // pictures flipped on the placed (visible) overlay
    double sound_ms = 0;         // sound played so far (capture device)
    double wall_seconds = 0;
};

struct SessionOptions {
    // An .iso/.img image, a folder holding VIDEO_TS, or a device node; it is
    // declared as drive `drive` in the drive table. Empty: `drive` must
    // already be a drive of the table.
    std::string disc;
    char drive = 'V';
    std::uint32_t title = 0;    // 0: first play (the disc's own start)
    std::uint32_t chapter = 0;  // with a title: 0 or 1 plays the title from its start
    int audio_stream = -1;      // -1: the disc's choice; else the 0-based stream chosen after 0.5 s of a title
    int subpicture_stream = -1; // -1: the disc's choice; else the 0-based stream shown from a title's start
    int subpicture_display = -1;  // -1: the disc's choice; 0 off, 1 on from a title's start
    SoundDevice sound = SoundDevice::Capture;
    double seconds = 0;         // stop after this much sound was played (0: once the play is over)
    double wall_limit = 60;     // give up after this many seconds of wall time
    // Capture device: 0 plays the sound as fast as the pictures follow it;
    // a positive value plays it at that multiple of real time.
    double speed = 0;
    // With speed 0: how far the sound may run ahead of the pictures shown.
    // The sound's clock reaches the pictures once a buffer (384 ms of AC-3),
    // so a lead below that keeps the chain near real time, and a lead above
    // it lets pictures fall late (the decoder then drops some).
    double lead_ms = 120;
    // The video side shows every picture it decodes, however late, instead
    // of dropping those it cannot decode in time. With the capture device at
    // speed 0 the whole chain then waits for the slowest part: what is shown
    // and heard no longer depends on the machine keeping real time (a
    // sanitizer build, a busy machine), only how long the play takes.
    bool every_picture = false;
    // Capture device: keep the sound played in SessionResult::pcm; without
    // it only its length (sound_seconds) is kept.
    bool keep_sound = true;
    // Stops the session once it returns true (checked every few ms). Without
    // it the session ends once the play is over (see PlayEnd) after every
    // button was pressed. Either way it ends when the navigator exits.
    std::function<bool(const Progress&)> until;
    // Called at every look at the navigator (every few ms) while the play
    // goes on, on the session's thread, with the navigator the DVD
    // component bound: a caller's own operations and queries, as the
    // panel's keys and timer make them.
    std::function<void(INavigator&, const Progress&)> on_poll;
    // Called for every flip, visible or not (OverlayFrame::visible), on the
    // render thread; the frame is valid only during the call.
    std::function<void(const platform::OverlayFrame&, double audio_ms)> on_picture;
    // Button presses given while a menu waits: each entry is an INavigator
    // button number pressed once the session has seen `menu_wait` of a still
    // menu (no pictures and no sound for that long).
    std::vector<std::uint32_t> buttons;
    double menu_wait = 0.3;
    // At 0 or more: press each button this long after its menu appeared,
    // whether the menu's video still plays or not (an early press).
    double press_after = -1;
    // Plays on this long (wall time) after the play is over before stopping,
    // so that the stop lands in whatever follows (the menu after a title).
    double linger = 0;
    // Pauses the title once this much sound was played (0: never), holds the
    // pause for pause_hold seconds, then plays on.
    double pause_at = 0;
    double pause_hold = 1.0;
    bool trace = false;  // print domain and title changes and button presses to stderr
    // Video CD sessions: called on the session's thread at every look it
    // takes (a few times a second, and at each window message) with the
    // navigator, to work it as a person would (pause, scan, seek).
    std::function<void(IVideoCdNavigator&, const Progress&)> video_cd_control;
};

struct SessionResult {
    std::uint32_t create_result = 0;  // Helmsman_Create's code
    std::string error;                // why the session could not start; empty when it ran
    EndReason end_reason = EndReason::None;
    std::uint64_t pictures = 0;       // as Progress::pictures
    std::uint32_t width = 0, height = 0;  // surface size of the last visible picture
    std::vector<std::uint8_t> pcm;    // interleaved, little-endian (capture device only)
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0, bits = 0;
    double sound_seconds = 0;         // sound played (capture: bytes kept; null: device clock unknown, play_seconds)
    std::vector<platform::Message> messages;
    bool end_of_stream = false;       // message 2024 arrived
    double wall_seconds = 0;
    double cpu_seconds = 0;           // process CPU time while playing
    // From the navigator's creation to the end of the play (before the stop):
    double play_seconds = 0;                   // wall time
    double play_cpu_seconds = 0;               // process CPU time
    std::uint64_t context_switches = 0;        // every thread of the process, voluntary and not
    std::uint64_t driver_context_switches = 0; // of those, the session's own threads (this one, the sound driver)
    std::int32_t final_domain = 0;
    std::uint32_t final_title = 0;
    std::uint32_t last_error = 0;     // INavigator::GetLastError after Stop
    // The first code the DVD component reported for a command (0: none).
    std::uint32_t audio_change_result = 0;  // the audio stream choice, when one was asked for
    std::uint32_t subpicture_change_result = 0;  // the subpicture choice, likewise
    std::vector<std::uint32_t> button_results;  // each button press (a press refused before the menu's buttons came is made again)
    std::vector<std::uint32_t> engine_errors;   // INavigator::GetLastError at each message 2027
    std::vector<std::uint32_t> chapters;        // chapters of each title, as the navigator counts them
    double pause_on_seconds = -1;   // how long pause on and off took (-1: not called)
    double pause_off_seconds = -1;
    std::uint32_t pause_on_result = 0, pause_off_result = 0;
};

// Libraries the DVD chain needs that are not where the program finds them
// (empty when all are there).
std::vector<std::string> missing_libraries();

SessionResult play(const SessionOptions& options);

class SoundDriver;
// Stops the sound driver (null: none) and takes its sound into the result.
void collect_sound(SoundDriver* driver, SessionResult& result);

}  // namespace dvdplay
