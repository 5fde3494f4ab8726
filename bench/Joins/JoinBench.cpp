// What a viewer sees at each cell join of a title played at 1x (the capture
// sound device played in real time, as `dvdplay --speed 1 --sound capture`
// does): title 1 of the joins fixture (three chapters, seamless joins) and
// title 2 (a seamless join, then a non-seamless one with a cell command).
//
// Each shown picture is stamped with the sound clock (the capture device's
// played time) and the wall clock. Per join (the end of each cell but the
// last, from lsdvd's cell lengths, on the sound clock from the first
// picture) it looks at the pictures from 100 ms before to 700 ms after it:
//   late     how much longer than one frame period the longest of them
//            waited for its successor: the lateness of the picture after
//            the gap, normally the new cell's first
//   hold     that longest time a picture stayed on screen (sound clock, and
//            wall clock)
//   stood    the longest wall time between two pictures during which the
//            sound clock did not move: at a non-seamless join, the restart
//            after the old cell was played out (the sound device is
//            started again with the new cell's first sound)
//   flash    pictures shown for less than a quarter period (catching up)
//   dropped  pictures the span of sound time should have held, less those
//            shown
// and per run the pictures shown against the pictures the title has.
// Goal at a seamless join: late and hold at most one frame period + 20 ms.
//
// Usage: join_bench JOINS_FIXTURE_FOLDER [RUNS]
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "DvdSession.h"

namespace {

constexpr double kPeriodMs = 40.0;  // PAL
// The pictures around a join that count for it, by the sound clock.
constexpr double kWindowBeforeMs = 100;
constexpr double kWindowAfterMs = 700;

struct Shown {
    double sound_ms;
    double wall_ms;
};

// Cell lengths in ms of title `title`, from lsdvd's view of the disc.
std::vector<double> cell_lengths(const std::string& lsdvd, int title) {
    std::ifstream in(lsdvd);
    std::vector<double> cells;
    std::string line;
    int current = 0;
    while (std::getline(in, line)) {
        int t = 0;
        if (std::sscanf(line.c_str(), "Title: %d", &t) == 1) current = t;
        int n = 0, h = 0, m = 0;
        double s = 0;
        if (current == title && std::sscanf(line.c_str(), " Cell: %d, Length: %d:%d:%lf", &n, &h, &m, &s) == 4)
            cells.push_back(((h * 60.0 + m) * 60.0 + s) * 1000.0);
    }
    return cells;
}

bool play_title(const std::string& folder, int title, const std::vector<double>& cells) {
    std::mutex lock;
    std::vector<Shown> shown;
    const auto t0 = std::chrono::steady_clock::now();
    dvdplay::SessionOptions options;
    options.disc = folder + "/folder";
    options.title = static_cast<std::uint32_t>(title);
    options.sound = dvdplay::SoundDevice::Capture;
    options.speed = 1;
    options.keep_sound = false;
    options.wall_limit = 60;
    options.on_picture = [&](const platform::OverlayFrame& frame, double audio_ms) {
        if (!frame.visible) return;
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::scoped_lock guard(lock);
        shown.push_back({audio_ms, wall});
    };
    const dvdplay::SessionResult result = dvdplay::play(options);
    if (!result.error.empty()) {
        std::fprintf(stderr, "join_bench: title %d: %s\n", title, result.error.c_str());
        return false;
    }
    std::scoped_lock guard(lock);
    double total = 0;
    for (double c : cells) total += c;
    const int expected = static_cast<int>(total / kPeriodMs + 0.5);
    std::printf("  title %d: %zu of %d pictures shown, ended: %s\n", title, shown.size(), expected,
                dvdplay::end_reason_text(result.end_reason));
    if (cells.size() < 2 || shown.empty()) return true;
    // The sound clock of the first picture: the title's time 0.
    const double base = shown.front().sound_ms;
    double at = 0;
    for (std::size_t c = 0; c + 1 < cells.size(); ++c) {
        at += cells[c];
        // The pictures from a little before the join to well after it, by
        // the sound clock (dropped pictures would shift their numbers).
        std::size_t first = 0;
        while (first < shown.size() && shown[first].sound_ms - base < at - kWindowBeforeMs) ++first;
        std::size_t last = first;
        while (last + 1 < shown.size() && shown[last + 1].sound_ms - base <= at + kWindowAfterMs) ++last;
        if (first == 0 || first >= shown.size()) {
            std::printf("    join %zu at %.0f ms: not reached\n", c + 1, at);
            continue;
        }
        double hold = 0, wall_hold = 0, stood = 0;
        int flash = 0;
        for (std::size_t i = first; i <= last; ++i) {
            const Shown& a = shown[i - 1];
            const Shown& b = shown[i];
            hold = std::max(hold, b.sound_ms - a.sound_ms);
            wall_hold = std::max(wall_hold, b.wall_ms - a.wall_ms);
            stood = std::max(stood, (b.wall_ms - a.wall_ms) - (b.sound_ms - a.sound_ms));
            if (b.sound_ms - a.sound_ms < kPeriodMs / 4) ++flash;
        }
        const double span = shown[last].sound_ms - shown[first - 1].sound_ms;
        const long dropped = std::lround(span / kPeriodMs) - static_cast<long>(last - first + 1);
        std::printf("    join %zu at %4.0f ms: first picture late %6.1f ms, longest hold %6.1f ms (wall %6.1f ms), "
                    "sound stood %5.1f ms, %d flashed by, %ld dropped; goal %.0f ms\n",
                    c + 1, at, std::max(0.0, hold - kPeriodMs), hold, wall_hold, std::max(0.0, stood), flash,
                    std::max(0L, dropped), kPeriodMs + 20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: join_bench JOINS_FIXTURE_FOLDER [RUNS]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<std::string> missing = dvdplay::missing_libraries();
    if (!missing.empty()) {
        std::fprintf(stderr, "join_bench: the chain is not built (%s missing)\n", missing.front().c_str());
        return 3;
    }
    for (int title = 1; title <= 2; ++title) {
        const std::vector<double> cells = cell_lengths(folder + "/lsdvd.txt", title);
        if (cells.empty()) {
            std::fprintf(stderr, "join_bench: no cells of title %d in %s/lsdvd.txt\n", title, folder.c_str());
            return 1;
        }
        std::printf("title %d, %zu cells, at 1x:\n", title, cells.size());
        for (int run = 0; run < runs; ++run)
            if (!play_title(folder, title, cells)) return 1;
    }
    return 0;
}
