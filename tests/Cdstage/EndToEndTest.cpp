// A track of the fixture disc played end to end through the real chain
// (presenter, splitter, video decoder, audio host) with the headless
// display, pumped as the navigator's worker pumps it, in disc mode and in
// file mode. The pictures shown are compared with ffmpeg's decode of the
// track's MPEG data (the user data of its sectors, as dd reads them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "Cdstage.h"
#include "Library.h"
#include "Message.h"
#include "Overlay.h"
#include "Reference.h"
#include "Settings.h"

namespace {

constexpr std::uint32_t kRaw = 2352;
constexpr std::uint32_t kTrackSector = 558;  // MPEGAV/AVSEQ01.DAT (vcd-info.txt)
constexpr std::uint32_t kTrackSectors = 297;
// Mode 2 Form 2 sectors carry 2324 bytes of user data after the 24 bytes
// of sync, header and subheader.
constexpr std::uint32_t kUserDataAt = 24;
constexpr std::uint32_t kUserDataSize = 2324;
constexpr double kMinLumaPsnr = 35.0;

std::string fixture(const char* name) {
    const char* f = std::getenv("ORVEX_FIXTURES");
    return f ? std::string(f) + "/vcd/" + name : std::string();
}

// The track's MPEG program stream: dd of its sectors, user data only.
std::string track_stream() {
    const std::string out = "/tmp/cdstage-track-" + std::to_string(::getpid()) + ".mpg";
    const std::string command = "dd if='" + fixture("vcd.bin") + "' bs=2352 skip=" + std::to_string(kTrackSector) +
                                " count=" + std::to_string(kTrackSectors) + " status=none";
    auto raw = e2e::run_output(command);
    if (!raw || raw->size() != std::size_t{kTrackSectors} * kRaw) return {};
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return {};
    for (std::uint32_t s = 0; s < kTrackSectors; ++s)
        std::fwrite(raw->data() + std::size_t{s} * kRaw + kUserDataAt, 1, kUserDataSize, f);
    std::fclose(f);
    return out;
}

struct Shown {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> luma;
    std::uint32_t width = 0, height = 0;
    std::atomic<std::uint32_t> hidden_size{0};
};

class CdstageEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(CdstageEndToEnd, ATrackShowsFfmpegsPictures) {
    const bool disc_mode = GetParam();
    if (!std::filesystem::exists(fixture("vcd.bin"))) GTEST_SKIP() << "no Video CD fixture";
    platform::ScopedSetting optical(platform::Setting::OpticalDevices, std::string());
    platform::ScopedSetting drives(platform::Setting::Drives, "V=" + fixture("vcd.cue"));
    platform::ScopedSetting sound(platform::Setting::WaveDevice, std::string("null"));
    platform::set_library_search_path({});

    Shown shown;
    platform::SetOverlayFrameSink([&shown](const platform::OverlayFrame& f) {
        if (!f.visible) {
            shown.hidden_size = f.width << 16 | (f.height & 0xFFFF);
            return;
        }
        auto luma = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        std::scoped_lock guard(shown.lock);
        shown.width = f.width;
        shown.height = f.height;
        shown.luma.push_back(std::move(luma));
    });

    auto library = platform::Library::load("CDSTAGE.Dll");
    ASSERT_TRUE(library) << platform::last_library_error();
    auto create = library->function<CdstageEngineCreateFn>("CdstageEngine_Create");
    auto destroy = library->function<CdstageEngineDestroyFn>("CdstageEngine_Destroy");
    ASSERT_TRUE(create && destroy);
    Cdstage::tagCreateParam param{};
    param.DiscMode = disc_mode ? 1 : 0;
    IVideoCdPresenter* presenter = nullptr;
    ASSERT_EQ(create(&param, &presenter), cdstage::kOk);
    platform::MessageQueue window;
    presenter->SetParam(kCdstageParamWindow, static_cast<platform::WindowHandle>(&window));

    Cdstage::tagPlayItem item{};
    if (disc_mode) {
        item.StartSector = kTrackSector;
        item.EndSector = kTrackSector + kTrackSectors;
    } else {
        std::snprintf(item.Path, sizeof item.Path, "%s", "V:\\MPEGAV\\AVSEQ01.DAT");
        item.EndSector = kTrackSectors + 1;
    }
    item.VideoMode = 3;  // PAL motion
    ASSERT_EQ(presenter->Open(&item), cdstage::kOk);
    ASSERT_EQ(presenter->Play(0, 0), cdstage::kOk);

    // The navigator's worker.
    std::atomic<bool> quit{false};
    std::atomic<std::int32_t> last_state{0};
    std::thread worker([&] {
        while (!quit) {
            std::int32_t state = 0;
            presenter->Process(&state);
            last_state = state;
            if (state == kCdstageEnded) break;
        }
    });

    bool ended = false;
    std::size_t shown_at_end = 0;
    std::uint32_t placed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < until) {
        std::uint32_t size = 0;
        if (auto m = window.take(50)) {
            if (m->id == platform::kMessageEndOfStream) {
                ended = true;
                // What the teardown shows after the end (a cleared picture) is not the track's.
                std::scoped_lock guard(shown.lock);
                shown_at_end = shown.luma.size();
            }
            if (m->id == platform::kMessageFrameBuffersReady) size = static_cast<std::uint32_t>(m->lparam);
        }
        if (!size && shown.hidden_size != placed) size = shown.hidden_size;
        if (size && size != placed) {
            // The video window takes the picture's size.
            placed = size;
            const std::int32_t w = static_cast<std::int32_t>(size >> 16), h = static_cast<std::int32_t>(size & 0xFFFF);
            CdstageWindowRecord record{{0, 0, w, h}, {0, 0, w, h}, 0};
            presenter->SetParam(kCdstageParamWindowUpdate, &record);
        }
    }
    // The worker's Process answers the end once the splitter has played out.
    for (int i = 0; i < 1000 && last_state != kCdstageEnded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    quit = true;
    presenter->StopNow();
    worker.join();
    destroy(presenter);
    platform::SetOverlayFrameSink({});
    EXPECT_TRUE(ended) << "no end of stream";
    EXPECT_EQ(last_state.load(), kCdstageEnded);

    const std::string stream = track_stream();
    ASSERT_FALSE(stream.empty());
    std::scoped_lock guard(shown.lock);
    shown.luma.resize(shown_at_end);
    const auto reference = e2e::reference_luma(stream, shown.width, shown.height);
    std::remove(stream.c_str());
    ASSERT_FALSE(reference.empty());
    ASSERT_GE(shown.luma.size(), reference.size() / 3) << "pictures shown of " << reference.size();
    double worst = 1e9;
    std::size_t from = 0;
    for (const auto& luma : shown.luma) {
        double best = -1;
        std::size_t at = from;
        for (std::size_t k = from; k < std::min(reference.size(), from + 12); ++k) {
            const double p = e2e::psnr(luma, reference[k]);
            if (p > best) best = p, at = k;
        }
        worst = std::min(worst, best);
        if (std::getenv("CDSTAGE_E2E_TRACE")) std::printf("picture %zu -> %zu: %.1f dB\n", &luma - &shown.luma[0], at, best);
        from = at;
    }
    RecordProperty("worst_luma_psnr", std::to_string(worst));
    std::printf("%s mode: %zu pictures shown of %zu, worst luma PSNR %.1f dB\n", disc_mode ? "disc" : "file",
                shown.luma.size(), reference.size(), worst);
    EXPECT_GE(worst, kMinLumaPsnr);
}

INSTANTIATE_TEST_SUITE_P(Modes, CdstageEndToEnd, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disc" : "File"; });

}  // namespace
