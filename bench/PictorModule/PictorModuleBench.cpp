// Decode-plus-pack throughput of the video module: a 720x576 MPEG-2 stream
// is fed through the video ring, decoded by the decode thread and packed
// into the overlay by the render thread at scan speed 1000 with the clock
// run far ahead, so every picture is decoded and shown as fast as possible.
// ffmpeg decoding the same stream to packed YUY2 (one thread) is timed
// beside it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModuleState.h"
#include "Overlay.h"
#include "Pictor.h"
#include "Thread.h"

namespace {

std::atomic<int> g_ended{0};
void OnNotify(std::int32_t code) {
    if (code == vm_notify::StreamEnded) g_ended.store(1);
}

double RunModule(const std::vector<std::uint8_t>& stream, std::size_t& frames) {
    auto record = std::make_unique<VmInterface>();
    std::vector<std::uint8_t> ring(VmInterface::kVideoRingSize), sub(VmInterface::kSubpicRingSize);
    record->VideoRing = ring.data();
    record->SubpicRing = sub.data();
    record->NotifyCallback = OnNotify;
    std::atomic<std::size_t> flipped{0};
    // The black fills of a new overlay are not pictures.
    platform::SetOverlayFrameSink([&](const platform::OverlayFrame& f) {
        const std::uint8_t* row = f.bytes + static_cast<std::ptrdiff_t>(f.height / 2) * f.pitch;
        for (std::uint32_t x = 0; x < 2 * f.width; x += 2)
            if (row[x] != 0) {
                flipped.fetch_add(1);
                return;
            }
    });
    if (orvex::pictor::InitializeModule(record.get()) != 0 || record->Open(nullptr) != 0) return -1;
    const std::int32_t weave = 2;
    record->SetProperty(VmProperty::FrameDisplayMode, &weave);
    g_ended.store(0);
    const auto t0 = std::chrono::steady_clock::now();
    record->Play();
    // Every picture is due at once: the clock is far past the stream.
    record->SetClock(1000000);
    std::size_t pos = 0;
    std::uint32_t write = 0;
    constexpr std::uint32_t kMask = VmInterface::kVideoRingSize - 1;
    while (pos < stream.size()) {
        const std::uint32_t free = (record->VideoReadIndex.load() - write - 1) & kMask;
        if (free <= 3072) {
            std::this_thread::yield();
            continue;
        }
        const std::size_t n = std::min<std::size_t>(free - 3072 + 1, stream.size() - pos);
        for (std::size_t i = 0; i < n; ++i) ring[(write + i) & kMask] = stream[pos + i];
        write = (write + static_cast<std::uint32_t>(n)) & kMask;
        record->VideoWriteIndex.store(write);
        pos += n;
    }
    record->EndOfStream.store(1);
    while (!g_ended.load()) platform::sleep_ms(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    record->Stop();
    record->Close();
    platform::SetOverlayFrameSink({});
    frames = flipped.load();
    return seconds;
}

double RunFfmpeg(const std::string& path) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i " + path + " -f rawvideo -pix_fmt yuyv422 -y /dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : (std::getenv("ORVEX_FIXTURES") ? std::getenv("ORVEX_FIXTURES") : "fixtures");
    const std::string path = dir + "/video/bench_d1.m2v";
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (stream.empty()) {
        std::fprintf(stderr, "missing %s (run tools/make-fixtures.sh)\n", path.c_str());
        return 1;
    }
    std::size_t frames = 0;
    const double ours = RunModule(stream, frames);
    std::printf("Pictor module (decode + pack YUY2): %zu pictures flipped in %.3f s, %.1f frames/s\n", frames, ours,
                frames / ours);
    const double ff = RunFfmpeg(path);
    if (ff > 0) std::printf("ffmpeg (decode + yuyv422, 1 thread, process start included): %.3f s\n", ff);
    return 0;
}
