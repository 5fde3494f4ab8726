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
#include <functional>
#include <future>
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
    std::size_t count() {
        std::scoped_lock guard(lock);
        return luma.size();
    }
};

// The chain as the navigator binds it: the presenter from the program
// folder (which loads the real splitter, and the disc manager over the
// image drive), the headless display's pictures, the null sound device.
class Chain {
public:
    explicit Chain(bool disc_mode)
        : m_optical(platform::Setting::OpticalDevices, std::string()),
          m_drives(platform::Setting::Drives, "V=" + fixture("vcd.cue")),
          m_sound(platform::Setting::WaveDevice, std::string("null")) {
        platform::set_library_search_path({});
        platform::SetOverlayFrameSink([this](const platform::OverlayFrame& f) {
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
        m_library = platform::Library::load("CDSTAGE.Dll");
        if (!m_library) return;
        auto create = m_library->function<CdstageEngineCreateFn>("CdstageEngine_Create");
        m_destroy = m_library->function<CdstageEngineDestroyFn>("CdstageEngine_Destroy");
        if (!create || !m_destroy) return;
        Cdstage::tagCreateParam param{};
        param.DiscMode = disc_mode ? 1 : 0;
        if (create(&param, &presenter) != cdstage::kOk) presenter = nullptr;
        if (presenter) presenter->SetParam(kCdstageParamWindow, static_cast<platform::WindowHandle>(&window));
    }
    ~Chain() {
        stop_worker();
        close();
        platform::SetOverlayFrameSink({});
    }
    void open_track(bool disc_mode) {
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
    }
    // The navigator's worker: Process back to back under the navigator's lock.
    void start_worker() {
        m_worker = std::thread([this] {
            while (!m_quit) {
                std::int32_t state = 0;
                {
                    std::lock_guard lock(navigator);
                    presenter->Process(&state);
                }
                last_state = state;
                if (state == kCdstageEnded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stop_worker() {
        m_quit = true;
        if (presenter) presenter->StopNow();
        if (m_worker.joinable()) m_worker.join();
    }
    void close() {
        if (presenter && m_destroy) m_destroy(presenter);
        presenter = nullptr;
    }
    // Takes the window's messages for up to `ms`, placing the video window
    // at the picture's size; true when an end of stream came.
    bool pump_window(std::uint32_t ms) {
        bool ended = false;
        std::uint32_t size = 0;
        if (auto m = window.take(ms)) {
            if (m->id == platform::kMessageEndOfStream) ended = true;
            if (m->id == platform::kMessageFrameBuffersReady) size = static_cast<std::uint32_t>(m->lparam);
        }
        if (!size && shown.hidden_size != m_placed) size = shown.hidden_size;
        if (size && size != m_placed && presenter) {
            m_placed = size;
            const std::int32_t w = static_cast<std::int32_t>(size >> 16), h = static_cast<std::int32_t>(size & 0xFFFF);
            CdstageWindowRecord record{{0, 0, w, h}, {0, 0, w, h}, 0};
            presenter->SetParam(kCdstageParamWindowUpdate, &record);
        }
        return ended;
    }

    Shown shown;
    platform::MessageQueue window;
    IVideoCdPresenter* presenter = nullptr;
    std::mutex navigator;
    std::atomic<std::int32_t> last_state{0};

private:
    platform::ScopedSetting m_optical, m_drives, m_sound;
    std::unique_ptr<platform::Library> m_library;
    CdstageEngineDestroyFn m_destroy = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_quit{false};
    std::uint32_t m_placed = 0;
};

// Runs `op`; aborts the suite rather than hang when it never returns.
void within(const char* name, const std::function<void()>& op) {
    auto done = std::async(std::launch::async, op);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
    std::fprintf(stderr, "%s never returned\n", name);
    std::fflush(stderr);
    std::abort();
}

class CdstageEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(CdstageEndToEnd, ATrackShowsFfmpegsPictures) {
    const bool disc_mode = GetParam();
    if (!std::filesystem::exists(fixture("vcd.bin"))) GTEST_SKIP() << "no Video CD fixture";
    Chain chain(disc_mode);
    ASSERT_TRUE(chain.presenter) << platform::last_library_error();
    chain.open_track(disc_mode);
    ASSERT_EQ(chain.presenter->Play(0, 0), cdstage::kOk);
    chain.start_worker();

    bool ended = false;
    std::size_t shown_at_end = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < until) {
        if (chain.pump_window(50)) {
            ended = true;
            // What the teardown shows after the end (a cleared picture) is not the track's.
            shown_at_end = chain.shown.count();
        }
    }
    // The worker's Process answers the end once the splitter has played out.
    for (int i = 0; i < 1000 && chain.last_state != kCdstageEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended) << "no end of stream";
    EXPECT_EQ(chain.last_state.load(), kCdstageEnded);
    chain.stop_worker();
    chain.close();

    const std::string stream = track_stream();
    ASSERT_FALSE(stream.empty());
    std::scoped_lock guard(chain.shown.lock);
    auto& shown = chain.shown;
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
        from = at;
    }
    RecordProperty("worst_luma_psnr", std::to_string(worst));
    std::printf("%s mode: %zu pictures shown of %zu, worst luma PSNR %.1f dB\n", disc_mode ? "disc" : "file",
                shown.luma.size(), reference.size(), worst);
    EXPECT_GE(worst, kMinLumaPsnr);
}

// Pause, scans both ways, seeks, a stop, a fresh play and a close while the
// real chain plays: every operation returns, pictures go on after each
// change, and (under TSan) nothing races.
TEST_P(CdstageEndToEnd, TrickPlayOnTheRealChainNeverHangs) {
    const bool disc_mode = GetParam();
    if (!std::filesystem::exists(fixture("vcd.bin"))) GTEST_SKIP() << "no Video CD fixture";
    Chain chain(disc_mode);
    ASSERT_TRUE(chain.presenter);
    chain.open_track(disc_mode);
    ASSERT_EQ(chain.presenter->Play(0, 0), cdstage::kOk);
    chain.start_worker();
    IVideoCdPresenter& p = *chain.presenter;
    auto pictures_go_on = [&](const char* after) {
        const std::size_t before = chain.shown.count();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (chain.shown.count() <= before && std::chrono::steady_clock::now() < until) chain.pump_window(20);
        EXPECT_GT(chain.shown.count(), before) << "no picture after " << after;
    };
    auto locked = [&](auto&& op) {
        return [&chain, op] {
            std::lock_guard lock(chain.navigator);
            op();
        };
    };
    auto position = [&] {
        std::int32_t at = 0;
        p.GetPosition(&at);
        return at;
    };
    // A scan may reach the item's edge and end it: the navigator then opens
    // the next item; here the same one again.
    auto back_to_normal = [&] {
        std::uint32_t r = 0;
        within("SetRate 1000", locked([&] { r = p.SetRate(1000, position()); }));
        EXPECT_TRUE(r == cdstage::kOk || r == cdstage::kDataEnded) << std::hex << r;
        if (r == cdstage::kDataEnded) {
            within("Open", locked([&] { chain.open_track(disc_mode); }));
            within("Play", [&] { p.Play(0, 0); });
        }
    };
    pictures_go_on("the start");
    within("Pause", [&] { p.Pause(); });
    for (int i = 0; i < 10; ++i) chain.pump_window(20);
    within("Resume", [&] { p.Resume(); });
    pictures_go_on("Resume");
    within("SetRate 2000", locked([&] { p.SetRate(2000, position()); }));
    for (int i = 0; i < 10; ++i) chain.pump_window(20);
    back_to_normal();
    pictures_go_on("a forward scan");
    within("SetRate 52000", locked([&] { p.SetRate(52000, position()); }));
    for (int i = 0; i < 10; ++i) chain.pump_window(20);
    back_to_normal();
    pictures_go_on("a backward scan");
    within("Seek", locked([&] { p.Seek(100); }));
    pictures_go_on("Seek");
    within("Pause", [&] { p.Pause(); });
    within("Seek paused", locked([&] { p.Seek(40); }));
    within("Resume", [&] { p.Resume(); });
    pictures_go_on("the paused seek");
    // Near the end all the item's data is soon in the splitter, which plays
    // it out: a pause then holds the play-out, and the navigator's lock must
    // still come free.
    within("Seek near the end", locked([&] { p.Seek(kTrackSectors - 20); }));
    for (int i = 0; i < 10; ++i) chain.pump_window(20);
    within("Pause", [&] { p.Pause(); });
    for (int i = 0; i < 5; ++i) chain.pump_window(20);
    within("Seek after a pause at the end", locked([&] { p.Seek(60); }));
    within("Resume", [&] { p.Resume(); });
    pictures_go_on("the seek after a pause at the end");
    within("Stop", [&] {
        p.StopNow();
        std::lock_guard lock(chain.navigator);
        p.Stop(1);
    });
    within("Play", [&] { p.Play(0, 0); });
    pictures_go_on("a fresh Play");
    within("Close", [&] {
        chain.stop_worker();
        chain.close();
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, CdstageEndToEnd, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disc" : "File"; });

}  // namespace
