// Single-thread decode speed in frames per second on 720x576 and 1920x1080
// MPEG-2 streams and a 352x288 MPEG-1 stream, beside ffmpeg (-threads 1) and
// mpeg2dec decoding the same files; prints the ratios. Each figure is the
// best of several runs, in processor (user) time so that other load on the
// machine disturbs the comparison less: ours measured around the decode
// loop, ffmpeg's from its -benchmark report (utime=), mpeg2dec's as the
// process's user time (its start-up is a few milliseconds).
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "Pictures.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs a command and returns the best decode time that it reports itself
// (the number after `key` in its output, in seconds), 0 when it fails.
double ReportedSeconds(const std::string& cmd, const char* key, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        FILE* p = popen((cmd + " 2>&1").c_str(), "r");
        if (!p) return 0;
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        if (pclose(p) != 0) return 0;
        size_t at = out.rfind(key);
        if (at == std::string::npos) return 0;
        best = std::min(best, std::atof(out.c_str() + at + std::char_traits<char>::length(key)));
    }
    return best;
}

void Bench(const std::string& fixture, int repeat, int runs) {
    std::ifstream in(fixture, std::ios::binary);
    std::vector<uint8_t> one{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (one.empty()) {
        std::printf("%s: missing (run tools/make-fixtures.sh)\n", fixture.c_str());
        return;
    }
    // The fixture repeated: a longer elementary stream (one sequence after
    // another), so that every decoder's timer resolution is negligible.
    std::vector<uint8_t> data;
    for (int i = 0; i < repeat; ++i) data.insert(data.end(), one.begin(), one.end());
    const std::string path = "/tmp/pictor_bench_" + std::to_string(getpid()) + fixture.substr(fixture.rfind('.'));
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    int frames = 0;
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        pictor::MemorySource src(data.data(), data.size());
        pictor::StreamDecoder dec(src);
        frames = 0;
        const double t0 = CpuSeconds();
        dec.Run([&](const pictor::DecodedPicture&) { ++frames; });
        best = std::min(best, CpuSeconds() - t0);
    }
    const double ours = frames / best;
    const double ff = ReportedSeconds("ffmpeg -nostdin -benchmark -threads 1 -i '" + path + "' -f null -", "utime=", runs);
    const double m2 = ReportedSeconds("bash -c 'TIMEFORMAT=user=%3U; time mpeg2dec -o null \"" + path + "\" >/dev/null 2>&1'",
                                      "user=", runs);
    std::remove(path.c_str());
    std::printf("%s x %d: %d frames\n", fixture.c_str(), repeat, frames);
    std::printf("  Pictor   %8.1f fps\n", ours);
    if (ff > 0) std::printf("  ffmpeg   %8.1f fps   Pictor/ffmpeg   %.2f\n", frames / ff, ours / (frames / ff));
    if (m2 > 0) std::printf("  mpeg2dec %8.1f fps   Pictor/mpeg2dec %.2f\n", frames / m2, ours / (frames / m2));
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("ORVEX_FIXTURES");
    std::string dir = argc > 1 ? argv[1] : std::string(env ? env : "fixtures");
    // Best of five runs each: a loaded machine disturbs single runs a lot.
    Bench(dir + "/video/bench_d1.m2v", 8, 5);
    Bench(dir + "/video/bench_1080.m2v", 4, 5);
    Bench(dir + "/video/bench_cif.m1v", 8, 5);
    return 0;
}
