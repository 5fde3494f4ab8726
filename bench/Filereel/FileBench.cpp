// A media file through the file player against the same streams from a DVD
// image through the navigator, in real time on the null sound device: CPU
// time per second of content of each, and their ratio (file / DVD; at most
// 1 means the file costs no more). The file is the title's own VOB, so the
// streams are the same bytes. Each is played `rounds` times, alternating,
// and the medians are compared.
//
// Usage: file_bench DISC.iso VOB [SECONDS [ROUNDS]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DvdSession.h"
#include "FileSession.h"

namespace {

struct Figures {
    double cpu_per_second = 0;
    double switches_per_second = 0;
};

Figures measure(const dvdplay::SessionResult& r) {
    const double played = r.play_seconds > 0 ? r.play_seconds : 1.0;
    return {r.play_cpu_seconds / played, static_cast<double>(r.context_switches) / played};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: file_bench DISC.iso VOB [SECONDS [ROUNDS]]\n");
        return 2;
    }
    const std::string disc = argv[1], vob = argv[2];
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    std::vector<double> dvd_cpu, file_cpu, dvd_switches, file_switches;
    for (int round = 0; round < rounds; ++round) {
        dvdplay::SessionOptions dvd;
        dvd.disc = disc;
        dvd.title = 1;
        dvd.sound = dvdplay::SoundDevice::Null;
        dvd.seconds = seconds;
        dvd.wall_limit = seconds + 30;
        const dvdplay::SessionResult d = dvdplay::play(dvd);
        if (!d.error.empty()) {
            std::fprintf(stderr, "file_bench: DVD: %s\n", d.error.c_str());
            return 1;
        }
        dvdplay::SessionOptions file;
        file.disc = vob;
        file.sound = dvdplay::SoundDevice::Null;
        file.seconds = seconds;
        file.wall_limit = seconds + 30;
        const dvdplay::SessionResult f = dvdplay::play_file(file);
        if (!f.error.empty()) {
            std::fprintf(stderr, "file_bench: file: %s\n", f.error.c_str());
            return 1;
        }
        const Figures fd = measure(d), ff = measure(f);
        std::printf("round %d: DVD %.4f s CPU/s (%llu pictures in %.1f s), file %.4f s CPU/s (%llu pictures in %.1f s)\n",
                    round + 1, fd.cpu_per_second, static_cast<unsigned long long>(d.pictures), d.play_seconds,
                    ff.cpu_per_second, static_cast<unsigned long long>(f.pictures), f.play_seconds);
        dvd_cpu.push_back(fd.cpu_per_second);
        file_cpu.push_back(ff.cpu_per_second);
        dvd_switches.push_back(fd.switches_per_second);
        file_switches.push_back(ff.switches_per_second);
    }
    const double ratio = median(file_cpu) / std::max(median(dvd_cpu), 1e-9);
    std::printf("CPU per second of content (median of %d): DVD %.4f s, file %.4f s; ratio file / DVD %.2f (target at most 1.00)\n",
                rounds, median(dvd_cpu), median(file_cpu), ratio);
    std::printf("context switches per second: DVD %.0f, file %.0f\n", median(dvd_switches), median(file_switches));
    return 0;
}
