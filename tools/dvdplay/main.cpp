// dvdplay: plays a DVD headless through the engine libraries, as the
// player's DVD component drives them, and writes what came out.
//
// Exit status: 0 when the play ended (played out, the navigator exited, or
// the --seconds asked for were played), 1 when it could not start, 2 for a
// usage or file error, 3 when the chain is not built, 4 when the --limit
// passed before the play ended, 5 when an engine reported an error (the
// play ends there, as the player releases the disc).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "DvdSession.h"
#include "FileSession.h"
#include "OptionValues.h"
#include "VcdSession.h"
#include "StartFailure.h"
#include "WavFile.h"

namespace {

// Printed for --help and for an unknown option; the caller sets the exit status. The defaults
// named here are plain text and must be kept in step with SessionOptions and the option loop by
// hand.
void usage() {
    std::fprintf(stderr,
                 "usage: dvdplay [options] [DISC | FILE]\n"
                 "  DISC              an .iso image, a folder holding VIDEO_TS, or a /dev/sr device;\n"
                 "                    a .cue image plays as a Video CD\n"
                 "  FILE              a media file (.mpg .vob .ts .dat .m1v .m2v .mp2 .mp3 .ac3 ...), played\n"
                 "                    through the file player; --file FILE for any other name\n"
                 "  --drive X         drive letter to play (the disc is declared under it; default V)\n"
                 "  --title N         play title N (default: the disc's first play); Video CD: track N,\n"
                 "                    or selection N of the first menu\n"
                 "  --chapter N       start at chapter N of the title\n"
                 "  --audio N         audio stream N (0-based)\n"
                 "  --subpicture N    subpicture stream N (0-based) shown from the title's start\n"
                 "  --no-subtitles    subtitles off from the title's start\n"
                 "  --button N        press menu button N when a menu waits (repeatable); Video CD:\n"
                 "                    choose selection N when a selection list waits\n"
                 "  --menu-wait S     press once the menu has been still for S seconds (default 0.3)\n"
                 "  --press-after S   press S seconds after the menu appeared, still or not\n"
                 "  --linger S        play on S seconds after the play ended, then stop\n"
                 "  --sound DEV       capture (default: as fast as the chain plays) or null (real time)\n"
                 "  --speed X         capture device: play the sound at X times real time (default: as fast as pictures follow)\n"
                 "  --lead MS         capture device: how far the sound may lead the pictures (default 120)\n"
                 "  --every-picture   show every decoded picture, however late (none dropped)\n"
                 "  --pause-at S      pause after S seconds of sound, play on a second later\n"
                 "  --seconds S       stop after S seconds of sound (default: until the play is over)\n"
                 "  --limit S         give up after S seconds of wall time (default 60)\n"
                 "  --yuv FILE        write every shown picture (packed YUYV 4:2:2, as displayed)\n"
                 "  --pictures FILE   one line per shown picture: index, sequence, sound clock in ms\n"
                 "  --wav FILE        write the sound played (capture device)\n"
                 "  --messages FILE   write the notification messages received\n"
                 "  --cpu             print CPU time and context switches per second of playback\n"
                 "  --trace           print domain and title changes and button presses\n");
}

// Receives pictures through options.on_picture while the play runs. The lock keeps the rows of one
// picture together and its list line in step with them, should calls come from more than one
// thread.
struct PictureWriter {
    // Either file may be null, meaning it was not asked for. main opens and closes both; this type
    // only writes to them.
    std::FILE* yuv = nullptr;
    std::FILE* list = nullptr;
    std::mutex lock;
    // Numbers the calls from 0, which makes it the picture's position in the YUV file as well when
    // both files are written.
    std::uint64_t index = 0;
    void write(const platform::OverlayFrame& frame, double audio_ms) {
        std::scoped_lock guard(lock);
        if (yuv) {
            // Written row by row because the pitch may be larger than the visible row. A pixel
            // takes 2 bytes in YUYV, so a picture 352 wide gives 704 bytes a row, and the padding
            // stays out of the file. The row number is widened before it is multiplied, so the
            // offset is not computed in 32 bits.
            for (std::uint32_t y = 0; y < frame.height; ++y)
                std::fwrite(frame.bytes + static_cast<std::ptrdiff_t>(y) * frame.pitch, 1, frame.width * 2u, yuv);
        }
        if (list)
            std::fprintf(list, "%llu %llu %.1f %ux%u\n", static_cast<unsigned long long>(index),
                         static_cast<unsigned long long>(frame.sequence), audio_ms, frame.width, frame.height);
        // Outside both tests, so the number means the same whichever files are open.
        ++index;
    }
};

}  // namespace

// Titles, chapters and buttons are far below this; streams below that.
constexpr std::uint32_t kMaxNumber = 65535;
constexpr std::uint32_t kMaxStream = 255;

// The order protects the user's files: all options are read, the libraries looked for and the disc
// checked before an output file is opened, since opening one for writing empties it. Then come the
// play, the sound and message files, the printed summary and the exit status.
int main(int argc, char** argv) {
    dvdplay::SessionOptions options;
    std::string yuv_path, list_path, wav_path, messages_path;
    bool print_cpu = false;
    bool media_file = false;
    // An option given twice keeps its last value, except --button, which adds to a list in the
    // order given. The lambdas below belong to one argument and are made anew for each.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value it returns, so an option must call it exactly once. The value is
        // taken as it stands, even with a leading dash: in "--yuv --trace" the file is named
        // --trace. At the end of the line the program exits with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "dvdplay: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Does not return. The callers below rely on that, because they dereference the parsed
        // number right after the test.
        auto bad_value = [&](const std::string& v, const char* kind) {
            std::fprintf(stderr, "dvdplay: %s %s: needs %s\n", arg.c_str(), v.c_str(), kind);
            std::exit(2);
        };
        // A count (title, chapter, button) or a 0-based stream number.
        auto whole = [&](std::uint32_t max) -> std::uint32_t {
            const std::string v = value();
            // For "--audio x" the message reads "dvdplay: --audio x: needs a whole number from 0
            // to 255"; the range printed comes from `max`.
            const auto n = dvdplay::parse_whole(v, max);
            if (!n) bad_value(v, ("a whole number from 0 to " + std::to_string(max)).c_str());
            return *n;
        };
        auto decimal = [&]() -> double {
            const std::string v = value();
            // Only the form of the number is tested here. No range is applied, so whoever uses the
            // option must cope with zero or an extreme value.
            const auto n = dvdplay::parse_decimal(v);
            if (!n) bad_value(v, "a number");
            return *n;
        };
        if (arg == "--drive") {
            const std::string v = value();
            // Only the first character counts, in upper case, so "v" and "v:" both give V; an
            // empty value gives V too.
            options.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(v.empty() ? 'V' : v[0])));
        } else if (arg == "--file") {
            options.disc = value();
            // Needed besides the path, because the test by name further down may not recognise the
            // file.
            media_file = true;
        } else if (arg == "--title") {
            options.title = whole(kMaxNumber);
        } else if (arg == "--chapter") {
            options.chapter = whole(kMaxNumber);
        } else if (arg == "--audio") {
            options.audio_stream = static_cast<int>(whole(kMaxStream));
        } else if (arg == "--subpicture") {
            options.subpicture_stream = static_cast<int>(whole(kMaxStream));
        } else if (arg == "--no-subtitles") {
            options.subpicture_display = 0;
        } else if (arg == "--button") {
            options.buttons.push_back(whole(kMaxNumber));
        } else if (arg == "--menu-wait") {
            options.menu_wait = decimal();
        } else if (arg == "--press-after") {
            options.press_after = decimal();
        } else if (arg == "--linger") {
            options.linger = decimal();
        } else if (arg == "--sound") {
            const std::string v = value();
            if (v == "capture") {
                options.sound = dvdplay::SoundDevice::Capture;
            } else if (v == "null") {
                options.sound = dvdplay::SoundDevice::Null;
            } else {
                std::fprintf(stderr, "dvdplay: unknown sound device %s (capture or null)\n", v.c_str());
                return 2;
            }
        } else if (arg == "--speed") {
            options.speed = decimal();
        } else if (arg == "--lead") {
            options.lead_ms = decimal();
        } else if (arg == "--every-picture") {
            options.every_picture = true;
        } else if (arg == "--pause-at") {
            options.pause_at = decimal();
        } else if (arg == "--seconds") {
            options.seconds = decimal();
        } else if (arg == "--limit") {
            options.wall_limit = decimal();
        } else if (arg == "--yuv") {
            yuv_path = value();
        } else if (arg == "--pictures") {
            list_path = value();
        } else if (arg == "--wav") {
            wav_path = value();
        } else if (arg == "--messages") {
            messages_path = value();
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--cpu") {
            print_cpu = true;
        } else if (arg == "-h" || arg == "--help") {
            // Takes effect as soon as it is met: options before it are dropped and those after it
            // are not read.
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // Comes after all known options, so anything else with a leading dash ends here, a
            // lone "-" included. A disc whose name starts with a dash can be given with a folder
            // in front, as in ./-disc.iso.
            std::fprintf(stderr, "dvdplay: unknown option %s\n", arg.c_str());
            usage();
            return 2;
        } else {
            // With several plain arguments the last one is played.
            options.disc = arg;
        }
    }
    // The file player takes precedence: a .bin named with --file is played as a media file, while
    // the same name as a plain argument is tested for a media file first and then for a Video CD.
    // What is neither, an empty name included unless is_media_file accepts it, goes to the DVD
    // session.
    media_file = media_file || dvdplay::is_media_file(options.disc);
    const bool video_cd = !media_file && dvdplay::is_video_cd_image(options.disc);

    // Asks for the libraries of the chain that will be used. The choice has the same three
    // branches as the play call below, and the two must stay in step.
    if (const std::vector<std::string> missing =
            media_file ? dvdplay::missing_file_libraries()
            : video_cd ? dvdplay::missing_video_cd_libraries()
                       : dvdplay::missing_libraries();
        !missing.empty()) {
        std::string names;
        for (const std::string& m : missing) names += " " + m;
        std::fprintf(stderr, "dvdplay: these libraries are not built yet:%s\n", names.c_str());
        return 3;
    }

    // With no disc named there is nothing to test, and the session relies on the drive table.
    // errno is read in the same statement that reports the failure, before another call can change
    // it.
    if (!options.disc.empty() && access(options.disc.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "dvdplay: cannot read %s: %s\n", options.disc.c_str(), std::strerror(errno));
        return 2;
    }

    // The callback set below holds a reference to this object, so it must live until the play has
    // returned.
    PictureWriter writer;
    // Opened inside the condition, so that no file is created when no path was given.
    if (!yuv_path.empty() && !(writer.yuv = std::fopen(yuv_path.c_str(), "wb"))) {
        std::fprintf(stderr, "dvdplay: cannot write %s\n", yuv_path.c_str());
        return 2;
    }
    if (!list_path.empty() && !(writer.list = std::fopen(list_path.c_str(), "w"))) {
        std::fprintf(stderr, "dvdplay: cannot write %s\n", list_path.c_str());
        return 2;
    }
    // The sound itself is kept only to be written.
    options.keep_sound = !wav_path.empty();
    // With neither file wanted, on_picture stays empty, and play_video_cd's sink then skips the
    // call.
    if (writer.yuv || writer.list)
        options.on_picture = [&writer](const platform::OverlayFrame& f, double ms) { writer.write(f, ms); };

    const dvdplay::SessionResult r = media_file ? dvdplay::play_file(options)
                                     : video_cd ? dvdplay::play_video_cd(options)
                                                : dvdplay::play(options);
    // Closed before the result is examined, so pictures written before a failure are flushed on
    // that path as well.
    if (writer.yuv) std::fclose(writer.yuv);
    if (writer.list) std::fclose(writer.list);
    // An error text means that the play did not start. No sound or message file is written then,
    // and no summary is printed.
    if (!r.error.empty()) {
        std::fprintf(stderr, "dvdplay: %s\n", r.error.c_str());
        return 1;
    }

    if (!wav_path.empty()) {
        // A rate of 0 means that there is no sound format to put into a header. This is only
        // noted: the summary follows, and the exit status still tells how the play ended.
        if (r.sample_rate == 0) {
            std::fprintf(stderr, "dvdplay: no sound to write (%s)\n",
                         options.sound == dvdplay::SoundDevice::Null ? "the null device keeps none"
                                                                      : "the audio host opened no sound device");
        } else if (!dvdplay::write_wav(wav_path, r.pcm, r.sample_rate, r.channels, r.bits)) {
            // A sound file that was asked for but cannot be written ends the program with 2,
            // before the summary.
            std::fprintf(stderr, "dvdplay: cannot write %s\n", wav_path.c_str());
            return 2;
        }
    }
    if (!messages_path.empty()) {
        std::FILE* f = std::fopen(messages_path.c_str(), "w");
        if (!f) {
            std::fprintf(stderr, "dvdplay: cannot write %s\n", messages_path.c_str());
            return 2;
        }
        // One line per message: id, wparam, lparam. The casts make the arguments fit the format
        // whatever the width of the platform's types.
        for (const platform::Message& m : r.messages)
            std::fprintf(f, "%u %lld %lld\n", m.id, static_cast<long long>(m.wparam), static_cast<long long>(m.lparam));
        std::fclose(f);
    }

    std::printf("pictures: %llu (%ux%u)\n", static_cast<unsigned long long>(r.pictures), r.width, r.height);
    // The rate is tested first; only when it is 0 does the chosen device tell whether silence was
    // expected or no sound device was opened.
    if (r.sample_rate)
        std::printf("sound: %.2f s (%u Hz, %u channels, %u bits)\n", r.sound_seconds, r.sample_rate, r.channels, r.bits);
    else if (options.sound == dvdplay::SoundDevice::Null)
        std::printf("sound: %.2f s on the null device\n", r.sound_seconds);
    else
        std::printf("sound: none (the audio host opened no sound device)\n");
    std::printf("messages:");
    for (const platform::Message& m : r.messages) std::printf(" %u", m.id);
    std::printf("%s\n", r.messages.empty() ? " none" : "");
    std::printf("end: %s; end of stream %s; domain %d, title %u, last error %s\n",
                dvdplay::end_reason_text(r.end_reason), r.end_of_stream ? "yes" : "no", r.final_domain, r.final_title,
                dvdplay::describe_result(r.last_error).c_str());
    // Only refusals are printed, counted from 1. For a Video CD started with --title, the title's
    // own choice is entry 1, so the first --button appears as press 2.
    for (std::size_t i = 0; i < r.button_results.size(); ++i)
        if (r.button_results[i] != 0)
            std::printf("button press %zu: %s\n", i + 1, dvdplay::describe_result(r.button_results[i]).c_str());
    // The disc path is passed along so that an unreadable title set in a folder can be traced to
    // its files.
    for (const std::uint32_t e : r.engine_errors)
        std::printf("engine error reported: %s\n", dvdplay::describe_engine_error(e, options.disc).c_str());
    // A negative time marks a session in which no pause was timed.
    if (r.pause_on_seconds >= 0)
        std::printf("pause: PauseOn 0x%X took %.3f s, PauseOff 0x%X took %.3f s\n", r.pause_on_result,
                    r.pause_on_seconds, r.pause_off_result, r.pause_off_seconds);
    if (print_cpu) {
        // Without measured sound the playing time is estimated at 25 pictures a second: 250
        // pictures count as 10 s. With neither sound nor pictures it is 0, and the division below
        // is skipped.
        const double played = r.sound_seconds > 0 ? r.sound_seconds : r.pictures / 25.0;
        std::printf("wall %.2f s, CPU %.2f s, CPU per second of playback %.3f s\n", r.wall_seconds, r.cpu_seconds,
                    played > 0 ? r.cpu_seconds / played : 0.0);
        // Falls back to 1 second to avoid dividing by zero, so the figures below are then plain
        // totals. The driver's share is capped at the total before it is subtracted: 120 against a
        // total of 100 gives 0 rather than a negative or wrapped count.
        const double span = r.play_seconds > 0 ? r.play_seconds : 1.0;
        std::printf("context switches while playing: %.0f/s in all, %.0f/s without the session's own threads\n",
                    static_cast<double>(r.context_switches) / span,
                    static_cast<double>(r.context_switches - std::min(r.context_switches, r.driver_context_switches)) /
                        span);
    }
    // Failed starts have already returned 1, so this tells an engine error (5) and the wall-time
    // limit (4) from the remaining ends, which all count as success.
    if (r.end_reason == dvdplay::EndReason::EngineError) return 5;
    return r.end_reason == dvdplay::EndReason::WallLimit ? 4 : 0;
}
