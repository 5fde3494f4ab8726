// When pictures are shown and when they are dropped: the render thread
// shows each picture at its time and wakes for pictures, not for a timer;
// a clock that runs ahead of real time (a fast sound device) loses no
// picture, while pictures decoded too late at real time are still dropped;
// no module lock is held while the frame sink or the splitter's callback
// runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

#include "ModuleState.h"
#include "Pictor.h"
#include "ShownFrames.h"

using namespace pictor_module_test;

namespace {

// 100 pictures, GOPs of 12 with two B pictures between references, and
// ffmpeg's decoding of them. Small, so that even an instrumented build on a
// busy machine decodes them faster than real time: only lateness could
// cost pictures.
const MadeStream& GopStream() {
    static const MadeStream made =
        MakeStream("pictor_module_pacing.m2v", "176x144", "-frames:v 100 -pix_fmt yuv420p -g 12 -bf 2 -q:v 4", 176, 144);
    return made;
}

// Voluntary context switches of this process's thread named `name` (Linux);
// -1 while there is none.
long VoluntarySwitches(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

// The same once the thread has named itself (it does so as it starts).
long VoluntarySwitchesOnceNamed(const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long n;
    while ((n = VoluntarySwitches(name)) < 0 && std::chrono::steady_clock::now() < until) platform::sleep_ms(1);
    return n;
}

// Plays like a sound device that runs ahead of real time: the audio clock
// jumps by `stepMs` every few milliseconds, but never more than `leadMs`
// past the picture shown last. Until the stream's end (true) or timeoutMs.
bool DriveFastClock(VmInterface& r, std::int64_t startMs, std::int64_t stepMs, std::int64_t leadMs,
                    std::uint32_t timeoutMs) {
    std::int64_t clockMs = startMs;
    r.SetClock(static_cast<std::int32_t>(clockMs));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Producer::NotifyCount(vm_notify::StreamEnded) == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        const std::int64_t shownMs = orvex::pictor::Vm().lastPosition.load() / 90;
        if (clockMs < shownMs + leadMs) {
            clockMs += stepMs;
            r.SetClock(static_cast<std::int32_t>(clockMs));
        }
        platform::sleep_ms(2);  // the device's pace, not a wait for a result
    }
    return true;
}

TEST(Pacing, EveryPictureIsShownWhenTheClockRunsAhead) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream& made = GopStream();
    ASSERT_FALSE(made.stream.empty());
    struct Case {
        std::int64_t stepMs, leadMs;
        const char* what;
    };
    // Jumps past several pictures at once, and a clock a whole second ahead.
    for (const Case c : {Case{60, 200, "jumping clock"}, Case{40, 1000, "clock far ahead"}}) {
        Producer p;
        p.WriteGopTable(made.stream);
        ASSERT_TRUE(StartPlaying(p, nullptr, 1, made.stream, true, 90000));
        ASSERT_TRUE(DriveFastClock(p.Record(), 1000, c.stepMs, c.leadMs, 60000)) << c.what;
        EXPECT_EQ(Pictures(p).size(), made.reference.size()) << c.what << ": pictures were dropped";
    }
}

// Pictures that come too late at real time are still dropped, when the
// lateness is the video side's own: here a slow display (the sink takes
// 10 ms a frame) behind a clock that runs at real time, two seconds past
// the stream, with the whole stream in the ring.
TEST(Pacing, PicturesShownTooLateAreStillDroppedAtRealTime) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream& made = GopStream();
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    p.WriteGopTable(made.stream);
    std::atomic<std::size_t> pictures{0};
    platform::SetOverlayFrameSink([&](const platform::OverlayFrame& f) {
        // Video black (a cleared overlay) has Y 16 everywhere.
        const std::uint8_t* row = f.bytes + static_cast<std::ptrdiff_t>(f.height / 2) * f.pitch;
        for (std::uint32_t x = 0; x < 2 * f.width; x += 2)
            if (row[x] != 16) {
                pictures.fetch_add(1);
                break;
            }
        platform::sleep_ms(10);  // the display's pace
    });
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.Play();
    r.SetClock(1000 + 4000 + 2000);
    p.StartFeeding(made.stream, 90000, true);
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 60000));
    const std::size_t shown = pictures.load();
    std::printf("shown late at real time: %zu of %zu pictures\n", shown, made.reference.size());
    EXPECT_LT(shown, made.reference.size()) << "late pictures were all shown";
    EXPECT_GE(shown, 9u);  // never the intra pictures
}

// A decoder that waits for its input mid-picture is not slow: the wait is
// not decode time, and no picture is dropped for it. The source here is
// slower than the decoder by far, the pictures come before their time.
TEST(Pacing, WaitingForInputIsNotDecodeTime) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    // Two GOPs of large pictures: each spans several pieces of the feed.
    const MadeStream made = MakeStream("pictor_module_slow_source.m2v", "352x288",
                                       "-frames:v 24 -pix_fmt yuv420p -g 12 -bf 2 -q:v 1", 352, 288);
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    p.WriteGopTable(made.stream);
    // 200 ms of display a picture, more than the source takes for one.
    p.WritePictureStamps(made.stream, 90000, 200);
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.Play();
    r.SetClock(500);  // half a second before the first picture
    p.StartFeeding(made.stream, orvex::kNoTimeStamp, true, 25);
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 60000));
    EXPECT_EQ(Pictures(p).size(), made.reference.size()) << "pictures were dropped while the input was slow";
}

// The splitter holds up (a cell boundary) while the clock runs on, then
// goes on at about real time: the pictures after it come late, but the
// decoder was waiting for them, not slow, and none is dropped.
TEST(Pacing, AHeldUpInputCostsNoPictures) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream& made = GopStream();
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    p.WriteGopTable(made.stream);
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.Play();  // the clock starts at the first picture's time and runs at real time
    const std::size_t half = made.stream.size() / 2;
    p.StartFeeding({made.stream.begin(), made.stream.begin() + half}, 90000, false);
    p.WaitFed();
    ASSERT_TRUE(p.WaitFramesUntil([&] { return Pictures(p).size() >= 20; }, 30000));
    platform::sleep_ms(1500);  // the splitter's hold-up, longer than the pictures in hand
    p.StartFeeding({made.stream.begin() + half, made.stream.end()}, orvex::kNoTimeStamp, true, 30);
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 60000));
    EXPECT_EQ(Pictures(p).size(), made.reference.size()) << "pictures were dropped after the input came back";
}

// A pause holds the decoder in its wait for a free frame (the pictures in
// hand are not shown while the clock stands); that wait is the display's,
// not decode time, and no picture after the pause is dropped for it. The
// clock is the test's own, a sound device running ahead of the pictures;
// it stands while paused, as a paused device's does.
TEST(Pacing, APauseCostsNoPictures) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream& made = GopStream();
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    p.WriteGopTable(made.stream);
    ASSERT_TRUE(StartPlaying(p, nullptr, 1, made.stream, true, 90000));
    VmInterface& r = p.Record();
    std::int64_t clockMs = 1000;
    r.SetClock(static_cast<std::int32_t>(clockMs));
    bool paused = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Producer::NotifyCount(vm_notify::StreamEnded) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the stream did not end";
        if (!paused && Pictures(p).size() >= 20) {
            paused = true;
            r.Pause();
            platform::sleep_ms(3000);  // the length of the pause, not a wait for a result
            r.Play();
        }
        const std::int64_t shownMs = orvex::pictor::Vm().lastPosition.load() / 90;
        // A clock that jumps past pictures, as in the tests above: plainly
        // faster than real time, so lateness against it is never the decoder's.
        if (clockMs < shownMs + 200) {
            clockMs += 60;
            r.SetClock(static_cast<std::int32_t>(clockMs));
        }
        platform::sleep_ms(2);  // the device's pace, not a wait for a result
    }
    EXPECT_TRUE(paused);
    EXPECT_EQ(Pictures(p).size(), made.reference.size()) << "pictures were dropped after the pause";
}

TEST(Pacing, RenderThreadWakesForPicturesNotForATimer) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream& made = GopStream();
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    const long before = VoluntarySwitchesOnceNamed("pictor render");
    ASSERT_GE(before, 0);
    // The first 50 pictures at real time (2 s); the rest are not fed.
    const std::vector<std::uint8_t> part(made.stream.begin(), made.stream.begin() + made.stream.size() / 2);
    r.Play();
    p.StartFeeding(part, 90000, false);
    ASSERT_TRUE(p.WaitFramesUntil([&] { return Pictures(p).size() >= 40; }, 30000));
    const long switches = VoluntarySwitches("pictor render") - before;
    const std::size_t shown = Pictures(p).size();
    std::printf("render thread: %ld voluntary switches for %zu pictures\n", switches, shown);
    // About one wake-up a picture; a 5 ms timer would make 200 a second.
    EXPECT_LE(switches, static_cast<long>(3 * shown + 20));
    r.Stop();
}

// Whether a lock is free for another thread within a generous time: one
// the asking thread holds never is, one another thread holds for a moment
// soon is. The prober thread takes and releases it on each question.
class LockProber {
public:
    explicit LockProber(platform::CriticalSection& lock) : m_lock(lock), m_thread([this] { Run(); }) {}
    ~LockProber() {
        {
            std::scoped_lock guard(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();  // after a lock held by the asker was let go
    }
    bool FreeForOthers() {
        std::unique_lock guard(m_mutex);
        const std::uint64_t asked = ++m_asked;
        m_changed.notify_all();
        return m_changed.wait_for(guard, std::chrono::seconds(5), [&] { return m_answered >= asked; });
    }

private:
    void Run() {
        std::unique_lock guard(m_mutex);
        for (;;) {
            m_changed.wait(guard, [&] { return m_quit || m_answered < m_asked; });
            if (m_answered < m_asked) {
                const std::uint64_t asked = m_asked;
                guard.unlock();
                m_lock.lock();
                m_lock.unlock();
                guard.lock();
                m_answered = asked;
                m_changed.notify_all();
            } else if (m_quit) {
                return;
            }
        }
    }

    platform::CriticalSection& m_lock;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_asked = 0, m_answered = 0;
    bool m_quit = false;
    std::thread m_thread;
};

// No module lock is held while the frame sink runs (it may call back, and
// a slow window must not stall the module), nor while the decode thread
// tells the splitter that the stream has ended.
TEST(Pacing, NoModuleLockIsHeldAcrossTheSinkOrTheCallback) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    orvex::pictor::ModuleState& vm = orvex::pictor::Vm();
    static LockProber* display = nullptr;
    static LockProber* queue = nullptr;
    static LockProber* drain = nullptr;
    static std::atomic<int> heldInSink{0}, heldInCallback{0}, callbacks{0};
    heldInSink = heldInCallback = callbacks = 0;
    LockProber displayProber(vm.displayLock), queueProber(vm.queueLock), drainProber(vm.drainLock);
    display = &displayProber;
    queue = &queueProber;
    drain = &drainProber;
    {
        Producer p;
        VmInterface& r = p.Record();
        platform::SetOverlayFrameSink([](const platform::OverlayFrame&) {
            if (!display->FreeForOthers() || !queue->FreeForOthers()) heldInSink.fetch_add(1);
        });
        r.NotifyCallback = [](std::int32_t code) {
            if (code != vm_notify::StreamEnded) return;
            if (!drain->FreeForOthers() || !display->FreeForOthers()) heldInCallback.fetch_add(1);
            callbacks.fetch_add(1);
        };
        ASSERT_EQ(r.Open(nullptr), 0u);
        r.Play();
        r.SetClock(1000000);  // every picture due at once
        p.StartFeeding(stream, 90000, true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (callbacks.load() == 0 && std::chrono::steady_clock::now() < until) platform::sleep_ms(5);
        EXPECT_EQ(callbacks.load(), 1);
        r.Stop();
        r.Close();
    }  // the producer and its sink go before the probers
    EXPECT_EQ(heldInSink.load(), 0);
    EXPECT_EQ(heldInCallback.load(), 0);
}

}  // namespace
