// A track of the fixture disc played end to end through the real chain
// (presenter, splitter, video decoder, audio host) with the headless
// display, pumped as the navigator's worker pumps it, in disc mode and in
// file mode. The pictures shown are compared with ffmpeg's decode of the
// track's MPEG data (the user data of its sectors, as dd reads them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "Cdstage.h"
#include "Library.h"
#include "Message.h"
#include "Overlay.h"
#include "Reference.h"
#include "Settings.h"
#include "Signal.h"
#include "SoundDriver.h"
#include "WaveOut.h"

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
    // With `capture`, sound goes to the capture device, played by the
    // session tool's sound driver at half real time (its clock paces the
    // pictures); otherwise to the null device. Without `named_window` the
    // presenter hears of its window only when name_window() says it.
    explicit Chain(bool disc_mode, bool capture = false, bool named_window = true)
        : m_optical(platform::Setting::OpticalDevices, std::string()),
          m_drives(platform::Setting::Drives, "V=" + fixture("vcd.cue")),
          m_sound(platform::Setting::WaveDevice, std::string(capture ? "capture" : "null")) {
        platform::set_library_search_path({});
        if (capture) sound = std::make_unique<dvdplay::SoundDriver>(m_log, dvdplay::SoundPace{0.5, 120, 0}, [] {});
        platform::SetOverlayFrameSink([this, capture](const platform::OverlayFrame& f) {
            if (!f.visible) {
                shown.hidden_size = f.width << 16 | (f.height & 0xFFFF);
                return;
            }
            m_log->count.fetch_add(1);
            if (capture) platform::signal(platform::capture_device_key());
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
        if (presenter && named_window) name_window();
    }
    void name_window() { presenter->SetParam(kCdstageParamWindow, static_cast<platform::WindowHandle>(&window)); }
    ~Chain() {
        stop_worker();
        close();
        if (sound) sound->stop();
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
    std::unique_ptr<dvdplay::SoundDriver> sound;
    platform::MessageQueue window;
    IVideoCdPresenter* presenter = nullptr;
    std::mutex navigator;
    std::atomic<std::int32_t> last_state{0};

private:
    std::shared_ptr<dvdplay::PictureLog> m_log = std::make_shared<dvdplay::PictureLog>();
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

// The navigator starts its first item before its owner names the window:
// the picture size, announced while no window was known, reaches the
// window once it is named, and so does the end of the stream.
TEST_P(CdstageEndToEnd, AWindowNamedAfterTheStartHearsThePictureSize) {
    const bool disc_mode = GetParam();
    if (!std::filesystem::exists(fixture("vcd.bin"))) GTEST_SKIP() << "no Video CD fixture";
    Chain chain(disc_mode, false, false);
    ASSERT_TRUE(chain.presenter) << platform::last_library_error();
    chain.open_track(disc_mode);
    ASSERT_EQ(chain.presenter->Play(0, 0), cdstage::kOk);
    chain.start_worker();
    // The overlay exists, unplaced: its flips are hidden ones.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (chain.shown.hidden_size == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(chain.shown.hidden_size.load(), 0u) << "no picture was decoded";

    chain.name_window();
    std::optional<platform::Message> size;
    bool ended = false;
    while (!ended) {
        const auto m = chain.window.take(20000);
        if (!m) break;
        if (m->id == platform::kMessageFrameBuffersReady && m->lparam != 0 && !size) size = m;
        ended = m->id == platform::kMessageEndOfStream;
    }
    ASSERT_TRUE(size) << "the window never heard the picture size";
    EXPECT_EQ(static_cast<std::uint32_t>(size->lparam), 352u << 16 | 288u);
    EXPECT_TRUE(ended) << "the window never heard the end of the stream";
    chain.stop_worker();
}

// The track's MPEG audio as the capture device played it, against
// ffmpeg's decode of the same stream.
TEST_P(CdstageEndToEnd, ATrackSoundsLikeFfmpeg) {
    const bool disc_mode = GetParam();
    if (!std::filesystem::exists(fixture("vcd.bin"))) GTEST_SKIP() << "no Video CD fixture";
    std::vector<std::int16_t> ours;
    {
        Chain chain(disc_mode, true);
        ASSERT_TRUE(chain.presenter);
        chain.open_track(disc_mode);
        ASSERT_EQ(chain.presenter->Play(0, 0), cdstage::kOk);
        chain.start_worker();
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < until) ended = chain.pump_window(50);
        EXPECT_TRUE(ended) << "no end of stream";
        chain.stop_worker();
        chain.close();
        chain.sound->stop();
        ASSERT_EQ(chain.sound->format().channels, 2);
        const std::vector<std::byte>& pcm = chain.sound->pcm();
        ours.resize(pcm.size() / 2);
        std::memcpy(ours.data(), pcm.data(), ours.size() * 2);
    }
    const std::string stream = track_stream();
    ASSERT_FALSE(stream.empty());
    const auto out = e2e::run_output("ffmpeg -v error -i '" + stream + "' -map 0:a:0 -ac 2 -f s16le -");
    std::remove(stream.c_str());
    ASSERT_TRUE(out && !out->empty());
    std::vector<std::int16_t> reference(out->size() / 2);
    std::memcpy(reference.data(), out->data(), reference.size() * 2);
    // Leave out a frame's worth at each end (a decoder's first frame).
    constexpr std::size_t kEdge = 2048;
    ASSERT_GT(ours.size(), 4 * kEdge * 2);
    const std::vector<std::int16_t> middle(ours.begin() + kEdge * 2, ours.end() - kEdge * 2);
    const e2e::SoundMatch m = e2e::match_sound(middle, reference, 2, static_cast<long>(kEdge), 1200);
    // The level that best maps ours onto the reference at that lag, and the
    // SNR once ours is brought to it: Layer II comes out of the audio
    // decoder about 1.15 dB below ffmpeg's level.
    const long lag = m.lag - static_cast<long>(kEdge);
    double oo = 0, orr = 0, rr = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const long j = static_cast<long>(i) + lag * 2;
        if (j < 0 || static_cast<std::size_t>(j) >= reference.size()) continue;
        const double o = ours[i], r = reference[static_cast<std::size_t>(j)];
        oo += o * o;
        orr += o * r;
        rr += r * r;
    }
    ASSERT_GT(oo, 0);
    const double gain = orr / oo;
    const double error = std::max(rr - 2 * gain * orr + gain * gain * oo, 1e-9);
    const double snr = 10 * std::log10(rr / error), gain_db = 20 * std::log10(gain);
    std::printf("%s mode: SNR %.1f dB at lag %ld, level %+.2f dB; %zu sample frames, reference %zu\n",
                disc_mode ? "disc" : "file", snr, lag, gain_db, ours.size() / 2, reference.size() / 2);
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GE(snr, 30.0);
    EXPECT_LE(std::fabs(gain_db), 1.5);
    EXPECT_GE(m.frames, reference.size() / 2 / 2);
    const long difference = static_cast<long>(ours.size() / 2) - static_cast<long>(reference.size() / 2);
    EXPECT_LE(std::labs(difference), 4800) << "ours " << ours.size() / 2 << ", reference " << reference.size() / 2;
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
