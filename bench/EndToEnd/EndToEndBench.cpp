// Plays title 1 of a disc image through the whole DVD chain as fast as it
// goes (capture sound device, the sound clock driven as fast as the
// pictures follow) and reports speed, CPU time and peak memory; then the
// same VOB through ffmpeg with one thread for comparison.
//
// Usage: end_to_end_bench DISC.iso VOB [SECONDS]
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DvdSession.h"

namespace {

struct ChildTimes {
    double wall = 0, cpu = 0;
    bool ok = false;
};

ChildTimes time_command(const std::string& command) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    ChildTimes t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6; };
    t.cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    t.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

long peak_rss_kib() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return self.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: end_to_end_bench DISC.iso VOB [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 59.5;
    const long rss_before = peak_rss_kib();

    dvdplay::SessionOptions options;
    options.disc = argv[1];
    options.title = 1;
    options.sound = dvdplay::SoundDevice::Capture;
    options.seconds = seconds;
    // Sound may lead the pictures by more than one of its clock reports, so
    // the chain is never held back by the driver; see the report's note.
    options.lead_ms = 1000;
    options.wall_limit = 600;
    const dvdplay::SessionResult r = dvdplay::play(options);
    if (!r.error.empty()) {
        std::fprintf(stderr, "end_to_end_bench: %s\n", r.error.c_str());
        return 1;
    }
    const double video = r.sound_seconds;  // the title's sound and pictures are equally long
    const long rss = peak_rss_kib();
    std::printf("chain:  %.1f s of title played in %.2f s wall: %.1fx real time; CPU %.2f s = %.2f CPU s per minute\n",
                video, r.wall_seconds, video / r.wall_seconds, r.cpu_seconds, r.cpu_seconds * 60.0 / video);
    std::printf("        pictures shown %llu of %.0f (the rest dropped by the decoder's budget), end of stream %s\n",
                static_cast<unsigned long long>(r.pictures), video * 25.0, r.end_of_stream ? "yes" : "no");
    std::printf("        peak resident memory %.1f MiB (%.1f MiB before playing)\n", rss / 1024.0, rss_before / 1024.0);

    const std::string vob = argv[2];
    const ChildTimes ff = time_command("ffmpeg -nostdin -v error -threads 1 -i '" + vob +
                                       "' -map 0:v:0 -map 0:a:0 -f null - > /dev/null");
    if (!ff.ok) {
        std::fprintf(stderr, "end_to_end_bench: ffmpeg failed\n");
        return 1;
    }
    const double ff_video = seconds > 0 ? std::min(seconds, video) : video;
    std::printf("ffmpeg: %.2f s wall, CPU %.2f s = %.2f CPU s per minute (whole VOB, -threads 1 -f null)\n", ff.wall,
                ff.cpu, ff.cpu * 60.0 / ff_video);
    std::printf("ratio:  chain CPU / ffmpeg CPU = %.2f\n", r.cpu_seconds / ff.cpu);
    return 0;
}
