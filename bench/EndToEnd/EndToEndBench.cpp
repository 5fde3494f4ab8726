// The whole DVD chain against reference players on one disc, side by side
// in one run (bench/EndToEnd/run.sh makes the disc and runs this):
//
// 1. As fast as the machine allows: title 1 through the chain on the
//    capture sound device, whose clock the driver plays as fast as the
//    pictures follow, until the title's sound has played and its pictures
//    were shown (the navigator's own end of the title follows the cell's
//    playing time in real time, so it is not the chain's speed); against `ffmpeg -threads 1`
//    decoding the same VOB (video and audio) to null. Printed: the wall-time
//    ratio (chain / ffmpeg; at most 1 means at least as fast) and the share
//    of the title's pictures the chain showed.
// 2. In real time: REALTIME seconds of title 1 through the chain on the null
//    sound device, against `mpv --vo=null --ao=null --vd-lavc-threads=1` on
//    the same VOB for as long. Printed: CPU time per second of content
//    (chain / mpv), and context switches per second (every thread's,
//    voluntary and involuntary: each is a wake-up or a preemption) of the
//    chain, of the chain without the driver's own threads, and of mpv.
//
// Usage: end_to_end_bench DISC.iso VOB [REALTIME_SECONDS]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "DvdSession.h"

namespace {

struct ChildRun {
    double wall = 0, cpu = 0;
    std::uint64_t context_switches = 0;
    bool ok = false;
};

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

// Runs a shell command and measures it and its children.
ChildRun run_child(const std::string& command) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    ChildRun r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    r.cpu = seconds_of(after.ru_utime) - seconds_of(before.ru_utime) + seconds_of(after.ru_stime) -
            seconds_of(before.ru_stime);
    r.context_switches = static_cast<std::uint64_t>((after.ru_nvcsw - before.ru_nvcsw) +
                                                    (after.ru_nivcsw - before.ru_nivcsw));
    r.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Seconds of the VOB's first audio stream, as ffprobe reads them.
double sound_seconds(const std::string& vob) {
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 '" +
                                vob + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double seconds = 0;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
    return seconds;
}

// Pictures of the VOB's video stream, as ffprobe decodes them.
long picture_count(const std::string& vob) {
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + vob + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    long count = 0;
    if (std::fscanf(pipe, "%ld", &count) != 1) count = 0;
    pclose(pipe);
    return count;
}

// The last AC-3 frame of a title waits in the audio host until the title's
// end asks for its play-out, which the navigator does only once the cell's
// playing time has passed in real time: the chain's work is done one frame
// before the sound's end.
constexpr double kHeldTailMs = 64;
// Likewise the title's last two pictures: the last one decoded ends only
// where the input ends, and the last reference is shown only once the
// stream is flushed, both at that real-time end of the title.
constexpr std::uint64_t kHeldPictures = 2;
// Pictures the chain dropped never come: once the sound is done, the
// pictures are done when this long passed without one.
constexpr double kPictureQuietSeconds = 0.25;

// Ends an as-fast play once the title's sound has played (but its held tail)
// and every picture was shown (but the held ones) or the pictures stopped
// coming; `shown` keeps
// the pictures shown by then (a stop flips more).
std::function<bool(const dvdplay::Progress&)> title_done(double title_seconds, long pictures,
                                                         std::shared_ptr<std::uint64_t> shown) {
    auto since = std::make_shared<double>(0);
    return [=](const dvdplay::Progress& p) {
        if (p.pictures != *shown) {
            *shown = p.pictures;
            *since = p.wall_seconds;
        }
        if (p.sound_ms < title_seconds * 1000.0 - kHeldTailMs) return false;
        return p.pictures + kHeldPictures >= static_cast<std::uint64_t>(pictures) ||
               p.wall_seconds - *since >= kPictureQuietSeconds;
    };
}

dvdplay::SessionResult play_title(const std::string& disc, dvdplay::SoundDevice sound, double seconds,
                                  std::function<bool(const dvdplay::Progress&)> until = {}) {
    dvdplay::SessionOptions options;
    options.until = std::move(until);
    options.disc = disc;
    options.title = 1;
    options.sound = sound;
    options.seconds = seconds;
    options.wall_limit = 900;
    // Several of the sound clock's reports (a buffer, 384 ms of AC-3), so the
    // driver never holds the chain back where it could run ahead: the
    // decoders' queues hold about this much.
    options.lead_ms = 3000;
    // The length of the sound is all the figures need: keeping a minute of
    // it would cost the driver (and so the sound clock) time of its own.
    options.keep_sound = false;
    return dvdplay::play(options);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: end_to_end_bench DISC.iso VOB [REALTIME_SECONDS]\n");
        return 2;
    }
    const std::string disc = argv[1], vob = argv[2];
    const double realtime = argc > 3 ? std::atof(argv[3]) : 20.0;
    const long pictures = picture_count(vob);
    if (pictures <= 0) {
        std::fprintf(stderr, "end_to_end_bench: ffprobe counts no pictures in %s\n", vob.c_str());
        return 1;
    }

    // 1. As fast as it goes.
    const double title_seconds = sound_seconds(vob);
    auto fast_shown = std::make_shared<std::uint64_t>(0);
    const dvdplay::SessionResult fast =
        play_title(disc, dvdplay::SoundDevice::Capture, 0, title_done(title_seconds, pictures, fast_shown));
    if (!fast.error.empty()) {
        std::fprintf(stderr, "end_to_end_bench: %s\n", fast.error.c_str());
        return 1;
    }
    const ChildRun ffmpeg = run_child("ffmpeg -nostdin -v error -threads 1 -i '" + vob +
                                      "' -map 0:v:0 -map 0:a:0 -f null - > /dev/null");
    if (!ffmpeg.ok) {
        std::fprintf(stderr, "end_to_end_bench: ffmpeg failed\n");
        return 1;
    }
    const double shown = 100.0 * static_cast<double>(*fast_shown) / static_cast<double>(pictures);
    std::printf("as fast as it goes (title 1: %ld pictures, %.1f s of sound):\n", pictures, fast.sound_seconds);
    std::printf("  chain (capture device): %.2f s wall (%.1fx real time), CPU %.2f s, ended: %s\n",
                fast.play_seconds, fast.sound_seconds / fast.play_seconds, fast.play_cpu_seconds,
                dvdplay::end_reason_text(fast.end_reason));
    std::printf("  ffmpeg -threads 1 to null: %.2f s wall, CPU %.2f s\n", ffmpeg.wall, ffmpeg.cpu);
    std::printf("  wall-time ratio chain / ffmpeg: %.2f (target at most 1.00)\n", fast.play_seconds / ffmpeg.wall);
    std::printf("  pictures shown: %llu of %ld = %.1f %% (target at least 98 %%)\n",
                static_cast<unsigned long long>(*fast_shown), pictures, shown);

    // 2. In real time.
    const dvdplay::SessionResult real = play_title(disc, dvdplay::SoundDevice::Null, realtime);
    if (!real.error.empty()) {
        std::fprintf(stderr, "end_to_end_bench: %s\n", real.error.c_str());
        return 1;
    }
    const double content = real.play_seconds;
    const double chain_cpu = real.play_cpu_seconds / content;
    const double chain_switches = static_cast<double>(real.context_switches) / content;
    const double engine_switches =
        static_cast<double>(real.context_switches - std::min(real.context_switches, real.driver_context_switches)) /
        content;
    std::printf("in real time (%.1f s of title 1):\n", realtime);
    std::printf("  chain (null device): CPU %.3f s per second of content, %.0f context switches/s "
                "(%.0f/s without the driver's own threads; target under 300/s)\n",
                chain_cpu, chain_switches, engine_switches);
    if (std::system("command -v mpv > /dev/null 2>&1") != 0) {
        std::printf("  mpv is not installed (tools/deps/bench.txt lists it): no CPU comparison\n");
        return 0;
    }
    char length[32];
    std::snprintf(length, sizeof length, "%.3f", realtime);
    const ChildRun mpv = run_child("mpv --no-config --really-quiet --vo=null --ao=null --vd-lavc-threads=1 --length=" +
                                   std::string(length) + " '" + vob + "' > /dev/null 2>&1");
    if (!mpv.ok) {
        std::fprintf(stderr, "end_to_end_bench: mpv failed\n");
        return 1;
    }
    const double mpv_cpu = mpv.cpu / realtime;
    const double mpv_switches = static_cast<double>(mpv.context_switches) / mpv.wall;
    std::printf("  mpv --vo=null --ao=null --vd-lavc-threads=1: CPU %.3f s per second, %.0f context switches/s "
                "(%.2f s wall)\n", mpv_cpu, mpv_switches, mpv.wall);
    std::printf("  CPU ratio chain / mpv: %.2f (target at most 1.00); context-switch ratio chain / mpv: %.2f\n",
                chain_cpu / mpv_cpu, chain_switches / mpv_switches);
    return 0;
}
