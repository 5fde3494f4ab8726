// The presenter between the navigator's worker, which pumps it under the
// navigator's lock, and the caller's thread. A paused splitter with a full
// ring frees no room: the pump must still let every operation through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "PresenterHarness.h"

using namespace cdstage_test;
using namespace cdstage;
using namespace std::chrono_literals;

namespace {


// The navigator's worker: Process under the navigator's lock, back to back.
class Worker {
public:
    Worker(IVideoCdPresenter* presenter, std::mutex& navigator) : m_presenter(presenter), m_navigator(navigator) {
        m_thread = std::thread([this] {
            while (!m_quit) {
                std::int32_t state = 0;
                {
                    std::lock_guard lock(m_navigator);
                    m_presenter->Process(&state);
                }
                ++m_calls;
                if (state != kCdstageRunning) std::this_thread::sleep_for(1ms);  // idle: nothing plays
            }
        });
    }
    ~Worker() {
        m_quit = true;
        m_thread.join();
    }
    int calls() const { return m_calls; }

private:
    IVideoCdPresenter* m_presenter;
    std::mutex& m_navigator;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_calls{0};
    std::thread m_thread;
};

// Runs `op` on a thread of its own and fails (instead of hanging the
// suite) when it does not return in time.
bool returns_in_time(const std::function<void()>& op, std::chrono::seconds limit = 10s) {
    auto done = std::async(std::launch::async, op);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    std::fprintf(stderr, "an operation never returned\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

TEST(CdstageConcurrency, PauseWithAFullRingLetsEveryOperationThrough) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    // Over 1 MiB of item: the splitter's ring (never drained here) fills.
    const std::string path = pattern_file("full", 700 * kRaw);
    ASSERT_EQ(h.open(path, 0, 700), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    std::mutex navigator;
    Worker worker(h.presenter, navigator);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (h.sieve->room() >= 2 * 2048 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_LT(h.sieve->room(), 2u * 2048) << "the splitter's ring never filled";
    h.presenter->Pause();

    std::int32_t value = 0;
    std::int32_t screen = 1;
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"Pause", [&] { h.presenter->Pause(); }},
        {"GetPosition", [&] { h.presenter->GetPosition(&value); }},
        {"GetLength", [&] { h.presenter->GetLength(&value); }},
        {"GetRate", [&] { h.presenter->GetRate(&value); }},
        {"GetTime", [&] { h.presenter->GetTime(&value); }},
        {"GetParam", [&] { h.presenter->GetParam(kCdstageParamDataRemaining, &value); }},
        {"SetParam", [&] { h.presenter->SetParam(kCdstageParamScreenMode, &screen); }},
        {"SetVideoMode", [&] { h.presenter->SetVideoMode(3); }},
        {"SetRate 500", [&] { h.presenter->SetRate(500, -1); }},
        {"SetRate 1000", [&] { h.presenter->SetRate(1000, -1); }},
        {"Seek", [&] { h.presenter->Seek(10); }},
        {"Resume", [&] { h.presenter->Resume(); }},
        {"Pause again", [&] { h.presenter->Pause(); }},
        {"SetRate 0", [&] { h.presenter->SetRate(0, -1); }},
        {"Stop", [&] { h.presenter->Stop(1); }},
        {"Play", [&] { h.presenter->Play(0, 0); }},
        {"Open", [&] { h.open(path, 0, 700); }},
    };
    for (const auto& [name, op] : operations) {
        SCOPED_TRACE(name);
        // As the navigator calls: under its lock, which the pump holds
        // while it runs.
        const int before = worker.calls();
        EXPECT_TRUE(returns_in_time([&] {
            std::lock_guard lock(navigator);
            op();
        }));
        // The pump goes on between the operations.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (worker.calls() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_GT(worker.calls(), before);
    }
    // The navigator's stop: StopNow first, then its lock.
    EXPECT_TRUE(returns_in_time([&] {
        h.presenter->StopNow();
        std::lock_guard lock(navigator);
        h.presenter->Stop(1);
    }));
    std::remove(path.c_str());
}

// A splitter thread drains while the caller's thread changes everything
// at random: nothing deadlocks, nothing races (run under TSan).
TEST(CdstageConcurrency, OperationsRaceThePumpSafely) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("race", 900 * kRaw);
    ASSERT_EQ(h.open(path, 0, 900), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    std::atomic<bool> quit{false};
    std::thread splitter([&] {
        while (!quit) {
            h.sieve->drain();
            std::this_thread::sleep_for(200us);
        }
    });
    std::mutex navigator;
    {
        Worker worker(h.presenter, navigator);
        std::mt19937 random(7);
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        std::int32_t value = 0;
        while (std::chrono::steady_clock::now() < until) {
            const auto pick = random() % 11;
            EXPECT_TRUE(returns_in_time([&] {
                if (pick == 10) {
                    h.presenter->StopNow();
                    return;
                }
                std::lock_guard lock(navigator);
                switch (pick) {
                case 0: h.presenter->Pause(); break;
                case 1: h.presenter->Resume(); break;
                case 2: h.presenter->Seek(random() % 900); break;
                case 3: h.presenter->SetRate(2000, -1); break;
                case 4: h.presenter->SetRate(1000, static_cast<std::int32_t>(random() % 900)); break;
                case 5: h.presenter->SetRate(52000, -1); break;
                case 6: h.presenter->Play(0, 0); break;
                case 7: h.presenter->Stop(random() % 2); break;
                case 8: h.presenter->GetPosition(&value); break;
                default: h.open(path, 0, 900); h.presenter->Play(0, 0); break;
                }
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
        }
    }
    quit = true;
    splitter.join();
    // Still whole afterwards: an item plays to its end. (The double keeps
    // what was left in its ring at the stop: it goes first.)
    ASSERT_EQ(h.open(path, 0, 20), kOk);
    h.sieve->drain();
    h.clear_received();
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    EXPECT_EQ(h.received().size(), 20u * kRaw);
    std::remove(path.c_str());
}

// StopNow comes from the user's thread while the navigator's worker may be
// inside a turn's splitter call (an item's start at the end of the one
// before). The splitter takes its stop, start, run and flush one at a time:
// a flush beside a start stops the decoders, the start runs them again
// before they answered, and the flush waits for their answer for good.
// Held at the gate, either call keeps the other waiting until it returns.
TEST(CdstageConcurrency, StopNowAndATurnTakeTheSplitterOneAtATime) {
    struct Case {
        const char* name;
        std::int32_t held;     // the call held at the splitter's gate
        std::int32_t waiting;  // the other side's call, which must wait for it
    };
    const Case cases[] = {
        {"a flush waits for a start under way", FakeSieveState::kCallStart, FakeSieveState::kCallFlush},
        {"a start waits for a flush under way", FakeSieveState::kCallFlush, FakeSieveState::kCallStart},
    };
    // A call that would overlap comes at once; this bounds the look for it.
    constexpr auto kOverlapWouldCome = 300ms;
    const std::string path = pattern_file("one-at-a-time", 20 * kRaw);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterHarness h;
        ASSERT_TRUE(h.ready());
        ASSERT_EQ(h.open(path, 0, 20), kOk);
        h.sieve->reset();
        h.sieve->close_gate(c.held);
        auto play = [&] { h.presenter->Play(0, 0); };
        auto stop_now = [&] { h.presenter->StopNow(); };
        std::thread first(c.held == FakeSieveState::kCallStart ? std::function<void()>(play) : stop_now);
        // (Not ASSERT: the threads must be joined, and opening the gate lets them end.)
        EXPECT_TRUE(h.sieve->gate_holds_a_call());
        std::thread second(c.held == FakeSieveState::kCallStart ? std::function<void()>(stop_now) : play);
        const bool overlapped = h.sieve->call_comes(c.waiting, kOverlapWouldCome);
        h.sieve->open_gate();
        first.join();
        second.join();
        EXPECT_FALSE(overlapped) << "the call came while the held one was under way";
        EXPECT_EQ(h.sieve->control_overlaps, 0);
        // Both calls were made, in order.
        EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallFlush).size(), 1u);
        EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallStart).size(), 1u);
    }
    std::remove(path.c_str());
}
