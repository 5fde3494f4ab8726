// The caption browser's collector thread against a source that waits like
// the engine's caption ring: lines arrive in order, the thread rests while
// the source has nothing, and a stop ends a wait in the source at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "CaptionCollector.h"
#include "WaitUntil.h"

using namespace std::chrono_literals;

namespace {

// Waits in Fetch until a line is pushed or delivery is closed, as the
// engine's GetCCIData does; `answer_at_once` answers "nothing" without
// waiting (a stopped chain).
class RingSource {
public:
    bool Fetch(app::CaptionLine& line) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_lines.empty() || m_closed || m_answer_at_once; });
        --m_waiting;
        if (m_lines.empty()) return false;
        line = std::move(m_lines.front());
        m_lines.pop_front();
        return true;
    }
    void Push(std::string text, std::uint32_t time) {
        { std::scoped_lock lock(m_mutex); m_lines.push_back({std::move(text), time}); }
        m_changed.notify_all();
    }
    void Close() {
        { std::scoped_lock lock(m_mutex); m_closed = true; }
        m_changed.notify_all();
    }
    void AnswerAtOnce() {
        { std::scoped_lock lock(m_mutex); m_answer_at_once = true; }
        m_changed.notify_all();
    }
    // Waits (bounded) until the collector sits in Fetch.
    bool WaitForWaiter() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<app::CaptionLine> m_lines;
    int m_waiting = 0;
    bool m_closed = false;
    bool m_answer_at_once = false;
};

class Received {
public:
    void Add(app::CaptionLine line) {
        { std::scoped_lock lock(m_mutex); m_lines.push_back(std::move(line)); }
        m_changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_lines.size() >= count; });
    }
    std::vector<app::CaptionLine> Lines() {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<app::CaptionLine> m_lines;
};

struct Rig {
    RingSource source;
    Received received;
    app::CaptionCollector collector{[this](app::CaptionLine& l) { return source.Fetch(l); },
                                    [this](app::CaptionLine l) { received.Add(std::move(l)); },
                                    [this] { source.Close(); }};
};

}  // namespace

TEST(CaptionCollector, HandsOnEveryLineInOrderOnceResumed) {
    Rig rig;
    rig.source.Push("first", 1);
    rig.source.Push("second", 2);
    EXPECT_EQ(rig.collector.Fetches(), 0u) << "a suspended collector takes nothing";
    rig.collector.Resume();
    ASSERT_TRUE(rig.received.WaitFor(2));
    rig.source.Push("third", 3);
    ASSERT_TRUE(rig.received.WaitFor(3));
    const auto lines = rig.received.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "first");
    EXPECT_EQ(lines[1].text, "second");
    EXPECT_EQ(lines[2].text, "third");
    EXPECT_EQ(lines[2].time, 3u);
}

TEST(CaptionCollector, StopEndsAWaitInTheSourcePromptly) {
    Rig rig;
    rig.collector.Resume();
    ASSERT_TRUE(rig.source.WaitForWaiter());
    const auto before = std::chrono::steady_clock::now();
    rig.collector.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 2s) << "the stop must not wait for a caption that never comes";
    EXPECT_FALSE(rig.collector.Running());
    rig.collector.Stop();  // a second stop does nothing
}

namespace {
// Waits (bounded) for a condition another thread makes true.
template <class Condition>
bool Eventually(Condition condition) {
    return orvex_test::wait_until(condition, 10s);
}
}  // namespace

TEST(CaptionCollector, RestsWhileTheSourceHasNothingUntilNudged) {
    Rig rig;
    rig.source.AnswerAtOnce();
    rig.collector.Resume();
    // The source answers "nothing" at once (a stopped chain): the collector
    // rests after one fetch instead of asking again and again.
    ASSERT_TRUE(Eventually([&] { return rig.collector.Resting(); }));
    EXPECT_EQ(rig.collector.Fetches(), 1u);
    rig.collector.Nudge();
    ASSERT_TRUE(Eventually([&] { return rig.collector.Fetches() == 2 && rig.collector.Resting(); }));
    rig.collector.Suspend();
    rig.collector.Resume();  // a resume tries the source again too
    ASSERT_TRUE(Eventually([&] { return rig.collector.Fetches() == 3 && rig.collector.Resting(); }));
    rig.collector.Stop();
    EXPECT_EQ(rig.collector.Fetches(), 3u);
}
