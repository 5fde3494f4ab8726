#pragma once
// The Helmsman module as the main program uses it, for the navigator's
// tests: created through its exports on a copy or the original of the
// fixture disc, its worker playing against the engine double, with a notify
// window and a look at how often the worker thread wakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Helmsman.h"
#include "Message.h"
#include "TestSupport.h"
#include "WaitUntil.h"

namespace helmsman::test {

using namespace std::chrono_literals;

// Packed record fields, read by value (gtest binds its arguments to references).
template <typename T>
T value(T v) {
    return v;
}

// Milliseconds `call` took.
template <typename Call>
double timed_ms(Call&& call) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The times the navigator's worker thread (the first thread of this
// process named "Helmsman") has blocked so far: its voluntary context
// switches. -1 when there is none.
inline long worker_blocks() {
    std::vector<long> tids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = read_text(task.path() / "comm");
        if (name == "Helmsman\n") tids.push_back(std::stol(task.path().filename().string()));
    }
    if (tids.empty()) return -1;
    std::sort(tids.begin(), tids.end());
    const std::string status = read_text(fs::path("/proc/self/task") / std::to_string(tids.front()) / "status");
    const std::string key = "voluntary_ctxt_switches:";
    const std::size_t at = status.find(key);
    return at == std::string::npos ? -1 : std::stol(status.substr(at + key.size()));
}

class NavigatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fixtures() / "dvd" / "folder" / "VIDEO_TS" / "VIDEO_TS.IFO"))
            GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
        ASSERT_TRUE(engine.loaded());
        module = platform::Library::load(std::string(HELMSMAN_MODULE_DIR) + "/Helmsman.so");
        ASSERT_TRUE(module) << platform::last_library_error();
        create = module->function<HelmsmanCreateFn>("Helmsman_Create");
        destroy = module->function<HelmsmanDestroyFn>("Helmsman_Destroy");
        ASSERT_TRUE(create && destroy);
    }
    void TearDown() override {
        // Whatever the test held in the double lets go, so nothing waits.
        if (engine.loaded()) engine->release = true;
        if (destroy) destroy(nav);
        for (const auto& p : scratch) fs::remove_all(p);
    }
    static Helmsman::tagCreateParam param(const char* folder = "V:\\VIDEO_TS\\") {
        Helmsman::tagCreateParam p{};
        p.MenuLanguage = 0x656E;
        p.AudioLanguage = 0x656E;
        p.SubpictureLanguage = 0x656E;
        p.ParentalCountry = 0x5553;
        p.OpenFlags = 1;
        p.AspectRatio = 2;
        p.ParentalLevel = 6;
        std::strncpy(p.DiscFolder, folder, sizeof p.DiscFolder - 1);
        return p;
    }
    // Creates the navigator on `folder` (holding VIDEO_TS) with `window`
    // as its notify window.
    void start(const fs::path& folder) {
        bind_drives("V=" + folder.string());
        auto p = param();
        ASSERT_EQ(create(&p, &nav), 0u);
        ASSERT_NE(nav, nullptr);
        ASSERT_EQ(nav->SetConfig(helmsman::config::NotifyWindow, static_cast<platform::WindowHandle>(&window)), 0u);
    }
    template <typename Done>
    bool wait_for(Done done, std::chrono::milliseconds limit = 5000ms) {
        return orvex_test::wait_until(done, limit);
    }
    std::int32_t domain() {
        std::int32_t d = -1;
        nav->GetDomain(&d);
        return d;
    }
    std::size_t plays() { return engine->plays_copy().size(); }
    std::size_t count_calls(const std::string& call) {
        const auto calls = engine->calls_copy();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Reaches title 1 from the menu (playing, its cells endless).
    void play_title() {
        ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
        {
            std::scoped_lock lock(engine->mutex);
            engine->pump_calls = 1 << 30;
        }
        ASSERT_EQ(nav->TitlePlay(1), 0u);
        ASSERT_TRUE(wait_for([&] { return domain() == 6 && plays() >= 2; }));
    }
    // A copy of the fixture disc (the folder holding VIDEO_TS) that `change`
    // may damage; removed after the test.
    fs::path disc_copy(const std::function<void(const fs::path& video_ts)>& change) {
        const fs::path root = scratch_copy(fixtures() / "dvd" / "folder" / "VIDEO_TS", "disc" + std::to_string(scratch.size()));
        scratch.push_back(root);
        change(root / "VIDEO_TS");
        return root;
    }
    // A copy of the fixture disc with title 1's chain prohibiting `mask`.
    fs::path disc_prohibiting(std::uint32_t mask) {
        return disc_copy([mask](const fs::path& video_ts) {
            for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
                std::string ifo = read_text(video_ts / name);
                const std::size_t table = be32(ifo, 0xCC) * 2048u;
                const std::size_t pgc = table + be32(ifo, table + 8 + 4);
                for (int i = 0; i < 4; ++i) ifo[pgc + 8 + i] = static_cast<char>(mask >> (24 - 8 * i));
                std::ofstream(video_ts / name, std::ios::binary) << ifo;
            }
        });
    }
    // Messages 2027 the navigator posted so far.
    std::size_t error_messages() {
        for (const platform::Message& m : window.drain()) posted.push_back(m.id);
        return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), platform::kMessageEngineError));
    }

    EngineDouble engine;
    std::unique_ptr<platform::Library> module;
    HelmsmanCreateFn create = nullptr;
    HelmsmanDestroyFn destroy = nullptr;
    INavigator* nav = nullptr;
    platform::MessageQueue window;
    std::vector<std::uint32_t> posted;
    std::vector<fs::path> scratch;
};

}  // namespace helmsman::test
