// Every INavigator operation the player calls answers within 50 ms, and
// Stop, Close and the operations that stop the engine first (their answer
// waits for the chain's stop: the splitter's flush and its decoders) within
// 500 ms, whatever the DVD chain is doing: playing,
// paused, its splitter's input ring full, a cell's end waiting for the
// play-out, or a seamless cell being handed over. The real libraries play
// the fixture disc through an image drive (the full ring: a copy of the
// disc whose title 1 is one long cell, on a folder drive). The test drives
// the capture sound device's clock and holds it to keep the chain waiting.
// A table of operations crossed with chain states; the worst answer time of
// each pair is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DvdSession.h"
#include "Helmsman.h"
#include "Navgator.h"
#include "Message.h"
#include "Overlay.h"
#include "Settings.h"
#include "Stagehand.h"
#include "Thread.h"
#include "WaveOut.h"
#include "WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kInstrumented = 3;  // the chain's stop runs instrumented code of several threads
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kInstrumented = 3;
#else
constexpr double kInstrumented = 1;
#endif
#else
constexpr double kInstrumented = 1;
#endif
// The bounds hold in the plain build. Instrumented builds run every thread
// of the chain many times slower, and a call that makes the chain's own
// calls on the way (a stop's flush, the splitter commands it sends) takes
// that much longer: there they check that every call returns within
// bounds that a call waiting for the held chain's play-out would miss.
constexpr bool kInstrumentedBuild = kInstrumented > 1;
constexpr double kAnswerMs = kInstrumentedBuild ? 4000 : 50;     // every operation
constexpr double kFinishMs = kInstrumentedBuild ? 6000 : 500;    // Stop, Close and the operations that stop the engine
// An operation still running after this long gets the chain going again
// (the sound clock runs free), so that a navigator that waits for the chain
// returns and the test reports its time instead of hanging.
constexpr double kReleaseAfterMs = kInstrumentedBuild ? 8000 : 2000;
// A call that has not returned after this long waits for something that
// never comes: the test ends the process with a message instead of hanging.
constexpr double kGiveUpMs = 30000;

double ms_since(SteadyClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
}

fs::path fixtures() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "dvd" : fs::path();
}

std::uint32_t be32(const std::string& b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}
std::size_t be16(const std::string& b, std::size_t at) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}

// A copy of the fixture folder whose title 1 is one cell of all its six
// seconds (4.3 MB). With the sound held and its linear PCM stream chosen
// (which fills the splitter's sound ring first), the chain holds far less
// than that: the engine's pump waits for room in the splitter's input ring.
fs::path long_cell_disc() {
    const fs::path root = fs::temp_directory_path() / ("orvex_e2e_long_cell_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(fixtures() / "folder" / "VIDEO_TS", root / "VIDEO_TS");
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::ifstream in(root / "VIDEO_TS" / name, std::ios::binary);
        std::string ifo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::size_t table = be32(ifo, 0xCC) * 2048u;
        const std::size_t pgc = table + be32(ifo, table + 8 + 4);
        const std::size_t cells = pgc + be16(ifo, pgc + 0xE8);
        const unsigned count = static_cast<unsigned char>(ifo[pgc + 3]);
        const std::size_t last = cells + 24 * (count - 1);
        ifo[pgc + 2] = 1;                                 // one program
        ifo[pgc + 3] = 1;                                 // of one cell
        ifo.replace(cells + 4, 4, ifo.substr(pgc + 4, 4));  // the cell plays the chain's whole time
        ifo.replace(cells + 16, 8, ifo.substr(last + 16, 8));  // and ends where the last cell ended
        std::ofstream(root / "VIDEO_TS" / name, std::ios::binary | std::ios::trunc) << ifo;
    }
    return root;
}

// Worst answer time per operation and state.
using Worst = std::map<std::string, std::map<std::string, double>>;

// Every time taken so far, for the table printed at the end (or when the
// test gives up on a call that never returns).
std::mutex g_table_mutex;
Worst g_table;

void note(Worst& worst, const std::string& op, const std::string& state, double ms) {
    double& w = worst[op][state];
    w = std::max(w, ms);
    std::scoped_lock lock(g_table_mutex);
    double& t = g_table[op][state];
    t = std::max(t, ms);
}

// Prints the table of worst answers (defined with the operations).
void print(const Worst& worst);

// The capture device's clock, played in real time up to a limit; the
// limit holds the chain still where the test wants it.
class SoundClock {
public:
    static constexpr double kFree = std::numeric_limits<double>::infinity();

    SoundClock() : m_thread("e2e sound", [this](std::stop_token stop) { run(stop); }) {}
    ~SoundClock() {
        m_thread.request_stop();
        m_thread.join();
    }
    void play_to(double ms) { m_limit_ms = ms; }
    double played_ms() const { return m_played_ms.load(); }
    // After `after_ms` the clock runs free, unless disarmed first.
    void arm_release(double after_ms) { m_release_at = now_ms() + after_ms; }
    void disarm_release() { m_release_at = kFree; }
    // Ends the process with `what` unless disarmed within after_ms.
    void arm_give_up(double after_ms, std::string what) {
        std::scoped_lock lock(m_what_mutex);
        m_what = std::move(what);
        m_give_up_at = now_ms() + after_ms;
    }
    void disarm_give_up() { m_give_up_at = kFree; }
    // Stops touching the device (before a Stop or Close lets the chain
    // close it); the clock stands still from then on.
    void park() {
        std::scoped_lock driving(m_driving);
        m_parked = true;
    }

private:
    static double now_ms() {
        return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
    }
    void give_up() {
        std::scoped_lock lock(m_what_mutex);
        std::fprintf(stderr, "\n%s has not returned after %.0f s: the chain hangs; giving up.\n", m_what.c_str(),
                     kGiveUpMs / 1000);
        {
            std::scoped_lock table(g_table_mutex);
            print(g_table);
        }
        std::fflush(nullptr);
        std::_Exit(3);
    }
    void run(std::stop_token stop) {
        platform::WaveCaptureDevice* seen = nullptr;
        double earlier_ms = 0, device_ms = 0;
        double owed_ms = 0;  // real time not yet played
        auto last = SteadyClock::now();
        while (!stop.stop_requested()) {
            platform::sleep_ms(2);  // a sound card's period
            const auto now = SteadyClock::now();
            owed_ms = std::min(owed_ms + std::chrono::duration<double, std::milli>(now - last).count(), 200.0);
            last = now;
            if (now_ms() >= m_release_at.load()) m_limit_ms = kFree;
            if (now_ms() >= m_give_up_at.load()) give_up();
            // The device may be closed by the chain at any time; the clock
            // leaves it alone while the test stops or closes the chain.
            std::scoped_lock driving(m_driving);
            if (m_parked) continue;
            platform::WaveCaptureDevice* device = platform::current_capture_device();
            if (device != seen) {
                earlier_ms += device_ms;
                device_ms = 0;
                seen = device;
                if (device) device->keep_captured(false);
            }
            if (!device) continue;
            // Played a period at a time, as a card takes its buffers.
            const double room = std::min(owed_ms, m_limit_ms.load() - (earlier_ms + device_ms));
            const std::uint32_t rate = device->format().sample_rate;
            if (room < kPeriodMs || rate == 0) continue;
            const auto moved = device->advance(static_cast<std::uint64_t>(kPeriodMs * rate / 1000.0));
            device_ms += static_cast<double>(moved) * 1000.0 / rate;
            owed_ms -= kPeriodMs;
            m_played_ms = earlier_ms + device_ms;
        }
    }

    static constexpr double kPeriodMs = 20;

    std::atomic<double> m_limit_ms{kFree};
    std::atomic<double> m_played_ms{0};
    std::atomic<double> m_release_at{kFree};
    std::atomic<double> m_give_up_at{kFree};
    std::mutex m_driving;   // held while the clock touches the device
    bool m_parked = false;  // guarded by m_driving
    std::mutex m_what_mutex;
    std::string m_what;  // the call given up on
    platform::Thread m_thread;  // last: starts once the rest is made
};

std::atomic<std::uint64_t> g_flips{0};

// One navigator on a disc, bound by the player's DVD component, with the real
// engine chain below it and the sound clock in the test's hands.
class Chain {
public:
    explicit Chain(const fs::path& disc) {
        platform::settings().set(platform::Setting::Drives, "V=" + disc.string());
        platform::settings().set(platform::Setting::WaveDevice, "capture");
        platform::SetOverlayFrameSink([](const platform::OverlayFrame&) { g_flips.fetch_add(1); });
        // The player's DVD component binds the navigator on drive V and
        // hands it the window the chain posts to.
        m_navigator.SetDriveLetter('V');
        if (!m_navigator.StartUp()) {
            m_create_result = m_navigator.LastResult();
            return;
        }
        m_nav = m_navigator.Navigator();
        m_navigator.SetDisplayHwnd(static_cast<platform::WindowHandle>(&m_window));
    }
    ~Chain() {
        m_sound.park();
        m_navigator.Terminate();
        platform::SetOverlayFrameSink({});
    }
    bool ready() const { return m_nav != nullptr; }
    std::uint32_t create_result() const { return m_create_result; }
    INavigator& nav() { return *m_nav; }
    SoundClock& sound() { return m_sound; }
    std::int32_t domain() {
        std::int32_t d = 0;
        m_nav->GetDomain(&d);
        return d;
    }
    std::uint32_t title() {
        std::uint32_t t = 0;
        m_nav->GetTitle(&t);
        return t;
    }
    // Waits up to limit_ms for `done`, placing the video window as the
    // player does when the video side reports its picture size.
    template <typename Done>
    bool wait_for(Done done, double limit_ms = 10000) {
        return orvex_test::wait_until(
            [&] {
                follow_window();
                return done();
            },
            std::chrono::milliseconds(static_cast<std::int64_t>(limit_ms)), [] { platform::sleep_ms(5); });
    }
    // True once `count()` has not changed for `quiet_ms`.
    template <typename Count>
    bool stays(Count count, double quiet_ms) {
        auto seen = count();
        auto since = SteadyClock::now();
        return wait_for([&] {
            const auto now = count();
            if (now != seen) {
                seen = now;
                since = SteadyClock::now();
            }
            return ms_since(since) >= quiet_ms;
        });
    }
    bool pictures_stopped(double quiet_ms) {
        return stays([] { return g_flips.load(); }, quiet_ms);
    }

private:
    void follow_window() {
        while (std::optional<platform::Message> m = m_window.try_take()) {
            if (m->id != platform::kMessageFrameBuffersReady) continue;
            const auto size = static_cast<std::uint32_t>(m->lparam);
            const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
            if (width <= 0 || height <= 0) continue;
            stagehand::ZoomRecord zoom{{0, 0, width, height}, {0, 0, width, height}, 0};
            m_nav->SetConfig(helmsman::config::Zoom, &zoom);
        }
    }

    platform::MessageQueue m_window;
    TNavigator m_navigator;
    INavigator* m_nav = nullptr;
    std::uint32_t m_create_result = 0;
    SoundClock m_sound;
};

// The chain states, each reached from a new navigator. reach() says why it
// could not get there (empty: it did).
struct State {
    const char* name;
    bool long_cell;  // on the copy with one long cell
    std::function<std::string(Chain&)> reach;
};

// Title 1 or 2 from the menu, by its button (1 or 3) as a viewer starts it.
// (A TitlePlay while the menu's cell plays out would wait for its sound,
// which is too short to start the wave device, to play out.)
std::string play_title(Chain& c, std::uint32_t title) {
    if (std::uint32_t r = c.nav().ButtonSelectAndActivate(title == 1 ? 1 : 3))
        return "the menu's button failed: " + std::to_string(r);
    if (!c.wait_for([&] { return c.domain() == 6 && c.title() == title; })) return "the title did not start";
    return {};
}

const std::vector<State>& states() {
    static const std::vector<State> table = {
        {"playing", false,
         [](Chain& c) -> std::string {
             const double base = c.sound().played_ms();
             if (auto e = play_title(c, 1); !e.empty()) return e;
             const std::uint64_t flips = g_flips.load();
             if (!c.wait_for([&] { return c.sound().played_ms() >= base + 300 && g_flips.load() > flips; }))
                 return "title 1 did not play";
             return {};
         }},
        {"paused", false,
         [](Chain& c) -> std::string {
             const double base = c.sound().played_ms();
             if (auto e = play_title(c, 1); !e.empty()) return e;
             if (!c.wait_for([&] { return c.sound().played_ms() >= base + 300; })) return "title 1 did not play";
             // Paused once the engine says so (a pause while the chain
             // starts is nothing to pause: asked again).
             std::int32_t rate = -1;
             if (!c.wait_for([&] { return c.nav().PauseOn() == 0 && c.nav().GetRate(&rate) == 0 && rate == 0; }))
                 return "the engine did not pause";
             return {};
         }},
        {"ring full", true,
         [](Chain& c) -> std::string {
             c.sound().play_to(c.sound().played_ms() + 300);
             if (auto e = play_title(c, 1); !e.empty()) return e;
             // The linear PCM stream fills the splitter's sound ring first;
             // then the one long cell fills its input ring, and the pump waits.
             if (std::uint32_t r = c.nav().AudioStreamChange(1)) return "AudioStreamChange failed: " + std::to_string(r);
             if (!c.pictures_stopped(300)) return "the pictures went on";
             return {};
         }},
        {"seamless hand-over", false,
         [](Chain& c) -> std::string {
             // Title 1's first cell is delivered within its first second;
             // 1.4 s after it started its seamless second cell is sent, and
             // the engine may wait for the first to play out, which the held
             // sound does not let happen.
             c.sound().play_to(c.sound().played_ms() + 500);
             const auto t0 = SteadyClock::now();
             if (auto e = play_title(c, 1); !e.empty()) return e;
             if (!c.wait_for([&] { return ms_since(t0) >= 1550; })) return "no play";
             return {};
         }},
        {"play-out at cell end", false,
         [](Chain& c) -> std::string {
             // Title 2's one cell is delivered at once; after its playing
             // time the post-commands call the menu, whose request waits for
             // the title to play out, which the held sound never lets happen.
             c.sound().play_to(c.sound().played_ms() + 500);
             if (auto e = play_title(c, 2); !e.empty()) return e;
             if (!c.wait_for([&] { return c.domain() == 4; })) return "the menu was not called";
             if (!c.pictures_stopped(200)) return "the pictures went on";
             return {};
         }},
    };
    return table;
}

enum class Kind {
    Query,  // changes nothing: asked in every state, several times
    Keep,   // changes navigation but does not stop the engine: once, after the queries
    Alone,  // stops, pauses or scans the engine: on a navigator of its own
    Finish, // Stop and Close: on a navigator of their own, with the larger bound
};

struct Operation {
    const char* name;
    Kind kind;
    std::function<std::uint32_t(INavigator&)> call;
    // It stops the engine before it answers (the stop protocol, or a speed
    // change that stops the splitter): it waits for the chain's stop.
    bool stops_engine = false;
};

const std::vector<Operation>& operations() {
    static platform::MessageQueue window;
    static stagehand::ZoomRecord zoom{{0, 0, 720, 576}, {0, 0, 720, 576}, 0};
    static std::uint32_t u = 0, v = 0;
    static std::int32_t i = 0;
    static std::uint16_t code = 0;
    static const char* text = nullptr;
    static Helmsman::tagDvdTime time{};
    static Helmsman::tagCodeName name{};
    static char line[256];
    static const std::vector<Operation> table = {
        {"GetLastError", Kind::Query, [](INavigator& n) { return n.GetLastError(); }},
        {"GetDomain", Kind::Query, [](INavigator& n) { return n.GetDomain(&i); }},
        {"GetNumberOfTitles", Kind::Query, [](INavigator& n) { return n.GetNumberOfTitles(&u); }},
        {"GetTitle", Kind::Query, [](INavigator& n) { return n.GetTitle(&u); }},
        {"GetNumberOfPartOfTitles", Kind::Query, [](INavigator& n) { return n.GetNumberOfPartOfTitles(1, &u); }},
        {"GetPartOfTitle", Kind::Query, [](INavigator& n) { return n.GetPartOfTitle(&u); }},
        {"GetNumberOfAudioStreams", Kind::Query, [](INavigator& n) { return n.GetNumberOfAudioStreams(&u); }},
        {"GetAudioStream", Kind::Query, [](INavigator& n) { return n.GetAudioStream(&u); }},
        {"GetAudioStreamString", Kind::Query, [](INavigator& n) { return n.GetAudioStreamString(0, &text); }},
        {"GetAudioFormat", Kind::Query, [](INavigator& n) { return n.GetAudioFormat(&i); }},
        {"GetNumberOfSubpictureStreams", Kind::Query, [](INavigator& n) { return n.GetNumberOfSubpictureStreams(&u); }},
        {"GetSubpictureStream", Kind::Query, [](INavigator& n) { return n.GetSubpictureStream(&u, &v); }},
        {"GetSubpictureStreamString", Kind::Query, [](INavigator& n) { return n.GetSubpictureStreamString(0, &text); }},
        {"GetNumberOfAngles", Kind::Query, [](INavigator& n) { return n.GetNumberOfAngles(&u); }},
        {"GetAngle", Kind::Query, [](INavigator& n) { return n.GetAngle(&u); }},
        {"GetNumberOfMenuLanguages", Kind::Query, [](INavigator& n) { return n.GetNumberOfMenuLanguages(&u); }},
        {"GetMenuLanguage", Kind::Query, [](INavigator& n) { return n.GetMenuLanguage(0, &code); }},
        {"GetMenuLanguageString", Kind::Query, [](INavigator& n) { return n.GetMenuLanguageString(0, &text); }},
        {"GetPosition", Kind::Query, [](INavigator& n) { return n.GetPosition(&time); }},
        {"GetLength", Kind::Query, [](INavigator& n) { return n.GetLength(&time); }},
        {"GetRate", Kind::Query, [](INavigator& n) { return n.GetRate(&i); }},
        {"GetPlaybackState", Kind::Query, [](INavigator& n) { return n.GetPlaybackState(&i); }},
        {"GetIsStill", Kind::Query, [](INavigator& n) { return n.GetIsStill(&i); }},
        {"GetIsResumeAvailable", Kind::Query, [](INavigator& n) { return n.GetIsResumeAvailable(&i); }},
        {"GetDisabledUOPs", Kind::Query, [](INavigator& n) { return n.GetDisabledUOPs(&u); }},
        {"GetConfig", Kind::Query, [](INavigator& n) { return n.GetConfig(helmsman::config::TvSystem, &i) | n.GetConfig(helmsman::config::Mute, &i); }},
        {"GetLanguageName", Kind::Query, [](INavigator& n) { return n.GetLanguageName(0, &name); }},
        {"GetCountryName", Kind::Query, [](INavigator& n) { return n.GetCountryName(0, &name); }},
        {"GetCCIData", Kind::Query, [](INavigator& n) { return n.GetCCIData(line, &time); }},
        {"SetConfig", Kind::Keep,
         [](INavigator& n) { return n.SetConfig(helmsman::config::Zoom, &zoom) | n.SetConfig(helmsman::config::NotifyWindow, static_cast<platform::WindowHandle>(&window)); }},
        {"SetAspectRatio", Kind::Keep, [](INavigator& n) { return n.SetAspectRatio(2, 1); }},
        {"KaraokeAudioMixChange", Kind::Keep, [](INavigator& n) { return n.KaraokeAudioMixChange(0); }},
        {"MenuLanguageSelect", Kind::Keep, [](INavigator& n) { return n.MenuLanguageSelect(0x656E); }},
        {"SetParentalCountry", Kind::Keep, [](INavigator& n) { return n.SetParentalCountry(0x5553); }},
        {"SetParentalLevel", Kind::Keep, [](INavigator& n) { return n.SetParentalLevel(6); }},
        {"AudioStreamChange", Kind::Keep, [](INavigator& n) { return n.AudioStreamChange(0); }},
        {"SubpictureStreamChange", Kind::Keep, [](INavigator& n) { return n.SubpictureStreamChange(0, 0); }},
        {"AngleChange", Kind::Keep, [](INavigator& n) { return n.AngleChange(1); }},
        {"StillOff", Kind::Keep, [](INavigator& n) { return n.StillOff(); }},
        {"InitCCI", Kind::Keep, [](INavigator& n) { return n.InitCCI(); }},
        {"CloseCCI", Kind::Keep, [](INavigator& n) { return n.CloseCCI(); }},
        {"UpperButtonSelect", Kind::Keep, [](INavigator& n) { return n.UpperButtonSelect(); }},
        {"LowerButtonSelect", Kind::Keep, [](INavigator& n) { return n.LowerButtonSelect(); }},
        {"LeftButtonSelect", Kind::Keep, [](INavigator& n) { return n.LeftButtonSelect(); }},
        {"RightButtonSelect", Kind::Keep, [](INavigator& n) { return n.RightButtonSelect(); }},
        {"SelectAtPoint", Kind::Keep, [](INavigator& n) { return n.SelectAtPoint(100, 100); }},
        {"ActivateAtPoint", Kind::Keep, [](INavigator& n) { return n.ActivateAtPoint(100, 100); }},
        {"ButtonActivate", Kind::Keep, [](INavigator& n) { return n.ButtonActivate(); }},
        {"ButtonSelectAndActivate", Kind::Keep, [](INavigator& n) { return n.ButtonSelectAndActivate(1); }},
        {"GoUp", Kind::Keep, [](INavigator& n) { return n.GoUp(); }},
        {"Resume", Kind::Keep, [](INavigator& n) { return n.Resume(); }},
        {"TopPGSearch", Kind::Keep, [](INavigator& n) { return n.TopPGSearch(); }},
        {"TimeSearch", Kind::Keep,
         [](INavigator& n) {
             const Helmsman::tagDvdTime at{0, 0, 1, 0};
             return n.TimeSearch(&at);
         }},
        {"PartOfTitleSearch", Kind::Keep, [](INavigator& n) { return n.PartOfTitleSearch(2); }},
        {"PartOfTitlePlay", Kind::Keep, [](INavigator& n) { return n.PartOfTitlePlay(1, 3); }},
        {"TimePlay", Kind::Keep,
         [](INavigator& n) {
             const Helmsman::tagDvdTime at{0, 0, 2, 0};
             return n.TimePlay(1, &at);
         }},
        {"TitlePlay", Kind::Keep, [](INavigator& n) { return n.TitlePlay(2); }},
        {"PauseOn", Kind::Alone, [](INavigator& n) { return n.PauseOn(); }},
        {"PauseOff", Kind::Alone, [](INavigator& n) { return n.PauseOff(); }},
        {"SetRate", Kind::Alone, [](INavigator& n) { return n.SetRate(2000); }, true},
        {"ForwardScan", Kind::Alone, [](INavigator& n) { return n.ForwardScan(2); }, true},
        {"BackwardScan", Kind::Alone, [](INavigator& n) { return n.BackwardScan(2); }, true},
        {"PrevPGSearch", Kind::Alone, [](INavigator& n) { return n.PrevPGSearch(); }, true},
        {"NextPGSearch", Kind::Alone, [](INavigator& n) { return n.NextPGSearch(); }, true},
        {"MenuCall", Kind::Alone, [](INavigator& n) { return n.MenuCall(2); }, true},
        {"Stop", Kind::Finish, [](INavigator& n) { return n.Stop(); }},
        {"Close", Kind::Finish, [](INavigator& n) { return n.Close(); }},
    };
    return table;
}

void print(const Worst& worst) {
    std::printf("\nworst answer in ms (bound %.0f; Stop, Close and the operations that stop the engine %.0f)\n%-30s",
                kAnswerMs, kFinishMs, "operation");
    for (const State& s : states()) std::printf(" %14.14s", s.name);
    std::printf(" %9s\n", "worst");
    for (const Operation& op : operations()) {
        const auto row = worst.find(op.name);
        if (row == worst.end()) continue;
        std::printf("%-30s", op.name);
        double all = 0;
        for (const State& s : states()) {
            const auto cell = row->second.find(s.name);
            if (cell == row->second.end()) {
                std::printf(" %14s", "-");
                continue;
            }
            all = std::max(all, cell->second);
            std::printf(" %14.2f", cell->second);
        }
        std::printf(" %9.2f\n", all);
    }
}

// Times one operation. One that took much longer than its bound waited for
// the chain, which has then left the state (its wait ended, or was ended by
// the release): `spoiled` says so, and the next operation gets a new chain.
double timed(Chain& chain, const Operation& op, bool* spoiled = nullptr) {
    if (op.kind == Kind::Finish) chain.sound().park();  // the chain closes its sound device
    chain.sound().arm_release(kReleaseAfterMs);
    chain.sound().arm_give_up(kGiveUpMs, op.name);
    const auto t0 = SteadyClock::now();
    op.call(chain.nav());
    const double ms = ms_since(t0);
    chain.sound().disarm_give_up();
    chain.sound().disarm_release();
    if (spoiled) *spoiled = ms >= 4 * kAnswerMs;
    return ms;
}

class Responsiveness : public ::testing::TestWithParam<std::size_t> {
public:
    // The table of every state run so far, printed once at the end.
    static void TearDownTestSuite() {
        std::scoped_lock lock(g_table_mutex);
        print(g_table);
    }

protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(fixtures() / "dvd.iso")) GTEST_SKIP() << "no DVD fixture (tools/make-fixtures.sh)";
        if (state().long_cell) m_long_cell = long_cell_disc();
    }
    void TearDown() override {
        if (!m_long_cell.empty()) fs::remove_all(m_long_cell);
    }
    const State& state() const { return states()[GetParam()]; }

    // A new navigator brought into the state, or null (with a failure noted).
    std::unique_ptr<Chain> chain_in() {
        auto chain = std::make_unique<Chain>(state().long_cell ? m_long_cell : fixtures() / "dvd.iso");
        if (!chain->ready()) {
            ADD_FAILURE() << "Helmsman_Create failed with " << chain->create_result();
            return nullptr;
        }
        // The menu is shown and its second of sound has played out: its
        // buttons are there. (A stop while the sound host starts or drains
        // the device leaves the title it leads to without sound.)
        const std::uint64_t flips = g_flips.load();
        if (!chain->wait_for([&] { return chain->domain() == 4 && g_flips.load() > flips && chain->sound().played_ms() >= 1000; }) ||
            !chain->stays([&] { return chain->sound().played_ms(); }, 300)) {
            ADD_FAILURE() << "the disc did not reach its menu: domain " << chain->domain() << ", pictures "
                          << g_flips.load() - flips << ", sound " << chain->sound().played_ms() << " ms";
            return nullptr;
        }
        chain->sound().arm_give_up(kGiveUpMs, std::string("bringing the chain into the state ") + state().name);
        const std::string why = state().reach(*chain);
        chain->sound().disarm_give_up();
        if (!why.empty()) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        return chain;
    }
    // Times `op` in the state, on `chain` while it is still in it, else on a
    // new one.
    void time_in_state(std::unique_ptr<Chain>& chain, const Operation& op) {
        if (!chain) chain = chain_in();
        if (!chain) return;
        bool spoiled = false;
        note(m_worst, op.name, state().name, timed(*chain, op, &spoiled));
        if (spoiled) finish(chain);
    }
    // Closes the navigator, noting the time Close took.
    void finish(std::unique_ptr<Chain>& chain) {
        static const Operation close{"Close", Kind::Finish, [](INavigator& n) { return n.Close(); }};
        if (chain) note(m_worst, "Close", state().name, timed(*chain, close));
        chain.reset();
    }
    // Checks this state's times against the bounds and adds them to the table.
    void judge() {
        for (const auto& [op, by_state] : m_worst) {
            const auto& all = operations();
            const auto it = std::find_if(all.begin(), all.end(), [&](const Operation& o) { return op == o.name; });
            const bool waits_for_stop = op == "Close" || (it != all.end() && (it->kind == Kind::Finish || it->stops_engine));
            const double bound = waits_for_stop ? kFinishMs : kAnswerMs;
            for (const auto& [name, ms] : by_state) {
                EXPECT_LT(ms, bound) << op << " (" << name << ")";
            }
        }
    }

    fs::path m_long_cell;
    Worst m_worst;
};

TEST_P(Responsiveness, EveryOperationAnswersAtOnce) {
    // The queries, three rounds, then the operations that leave the engine
    // running, once each, on one navigator (a new one once an operation had
    // to be let go).
    std::unique_ptr<Chain> chain;
    for (int round = 0; round < 3; ++round)
        for (const Operation& op : operations())
            if (op.kind == Kind::Query) time_in_state(chain, op);
    for (const Operation& op : operations())
        if (op.kind == Kind::Keep) time_in_state(chain, op);
    finish(chain);
    // Each operation that stops, pauses or scans the engine, and Stop and
    // Close, on a navigator of its own.
    for (const Operation& op : operations()) {
        if (op.kind != Kind::Alone && op.kind != Kind::Finish) continue;
        time_in_state(chain, op);
        finish(chain);
    }
    judge();
}

INSTANTIATE_TEST_SUITE_P(States, Responsiveness, ::testing::Range<std::size_t>(0, states().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = states()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
