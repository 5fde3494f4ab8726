// Window messages, message boxes and debug output.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Debug.h"
#include "Elapsed.h"
#include "Message.h"
#include "MessageBox.h"
#include "Thread.h"

namespace platform {
namespace {

using platform_test::kGenerousMs;
using platform_test::Stopwatch;

TEST(MessageQueue, KeepsEachSendersOrderAcrossThreads) {
    MessageQueue queue;
    constexpr int kSenders = 4;
    constexpr int kEach = 1000;
    std::vector<std::thread> senders;
    // Each message carries its sender in wparam and a running number in lparam, which is what the
    // order check below reads.
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&queue, s] {
            for (int i = 0; i < kEach; ++i) {
                // Even numbers go through one call and odd ones through the other, so the order
                // holds only if both append to the same queue: a notify message must not overtake
                // an earlier post.
                const bool ok = (i % 2) ? post_message(&queue, kMessageEndOfStream, s, i)
                                        : send_notify_message(&queue, kMessageEndOfStream, s, i);
                EXPECT_TRUE(ok);
            }
        });
    }
    // Take some while the senders run, the rest at the end.
    std::vector<Message> got;
    while (got.size() < kSenders * kEach / 2) {
        // A time-out leaves the loop, so lost messages show as a wrong count below instead of a
        // hang.
        if (auto m = queue.take(kGenerousMs)) got.push_back(std::move(*m)); else break;
    }
    // The senders must be done before the drain, or messages posted after it would be left out of
    // the count.
    for (auto& t : senders) t.join();
    for (Message& m : queue.drain()) got.push_back(std::move(m));

    ASSERT_EQ(got.size(), static_cast<std::size_t>(kSenders * kEach));
    // The next number expected from each sender. Messages of different senders may mix in any
    // order.
    std::array<std::intptr_t, kSenders> next{};
    for (const Message& m : got) {
        ASSERT_EQ(m.id, kMessageEndOfStream);
        ASSERT_GE(m.wparam, 0);
        // wparam is used as an index just below, so a value out of range has to stop the test
        // here.
        ASSERT_LT(m.wparam, kSenders);
        EXPECT_EQ(m.lparam, next[m.wparam]) << "sender " << m.wparam;
        // Taken from the message and not counted up, so a single gap is reported once and not for
        // every message after it.
        next[m.wparam] = m.lparam + 1;
    }
    EXPECT_EQ(queue.size(), 0u);
}

TEST(MessageQueue, TakeWaitsForAPostOrItsTimeOut) {
    MessageQueue queue;
    EXPECT_FALSE(queue.try_take());
    Stopwatch watch;
    // Nothing is posted, so the take must come back empty, and not before the 40 ms are over.
    EXPECT_FALSE(queue.take(40));
    EXPECT_GE(watch.ms(), 40);

    Stopwatch wait;  // started before the sender's sleep
    std::thread sender([&] {
        sleep_ms(30);
        // Two sizes share lparam: 720 in the high 16 bits and 576 in the low ones, unpacked again
        // by the shift and the mask below.
        post_message(&queue, kMessageFrameBuffersReady, 1500, (720 << 16) | 576);
    });
    // With no time-out, only the post can end this wait, so the measured time has to cover the
    // sender's 30 ms sleep.
    auto m = queue.take(kInfinite);
    sender.join();
    ASSERT_TRUE(m);
    EXPECT_GE(wait.ms(), 30);
    EXPECT_EQ(m->id, kMessageFrameBuffersReady);
    EXPECT_EQ(m->wparam, 1500);
    EXPECT_EQ(m->lparam >> 16, 720);
    EXPECT_EQ(m->lparam & 0xFFFF, 576);
    EXPECT_TRUE(m->data.empty());
}

TEST(MessageQueue, NullTargetDropsTheMessage) {
    // With no window to receive it, a message is dropped and the call returns false; callers need
    // no null check of their own.
    EXPECT_FALSE(post_message(nullptr, kMessageEngineError, 0, 0));
    EXPECT_FALSE(send_notify_message(nullptr, kMessageEngineError, 0, 0));
    const char text[] = "x";
    EXPECT_FALSE(post_message_with_data(nullptr, 1, 0, text, sizeof text));
}

TEST(MessageQueue, DataTravelsAsACopy) {
    MessageQueue queue;
    std::vector<std::uint8_t> line = {'L', 'i', 'n', 'e', ' ', '1'};
    ASSERT_TRUE(post_message_with_data(&queue, 2034, 7, line.data(), line.size()));
    // The sender reuses its buffer at once.
    std::memset(line.data(), 'X', line.size());
    line.clear();
    line.shrink_to_fit();

    auto m = queue.try_take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 2034u);
    EXPECT_EQ(m->wparam, 7);
    EXPECT_EQ(m->lparam, 6);
    EXPECT_EQ(std::string(m->data.begin(), m->data.end()), "Line 1");

    // Null with a length of 0 is a valid empty message, but null with a length of 4 is refused and
    // leaves nothing in the queue.
    EXPECT_TRUE(post_message_with_data(&queue, 2035, 0, nullptr, 0));
    m = queue.try_take();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->data.empty());
    EXPECT_FALSE(post_message_with_data(&queue, 2036, 0, nullptr, 4));
    EXPECT_EQ(queue.size(), 0u);
}

TEST(MessageQueue, WakeupRunsOnThePostingThreadAfterEachPost) {
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> on_sender{false};
        std::thread::id sender;
    } seen;
    // Declared after seen, so the queue is destroyed first and its hook never holds a context that
    // is gone.
    MessageQueue queue;
    queue.set_wakeup(
        [](void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            s->on_sender = std::this_thread::get_id() == s->sender;
            ++s->calls;
        },
        &seen);
    std::thread t([&] {
        // Set before the first post: the hook runs inside post_message and compares its own thread
        // with this id.
        seen.sender = std::this_thread::get_id();
        post_message(&queue, 1, 0, 0);
        post_message(&queue, 2, 0, 0);
    });
    t.join();
    EXPECT_EQ(seen.calls.load(), 2);
    EXPECT_TRUE(seen.on_sender.load());
    EXPECT_EQ(queue.size(), 2u);  // the hook only wakes; the messages wait
}

TEST(MessageTarget, AnyTargetCanStandForAWindow) {
    // A target only has to implement post. This one has no lock, which is enough as long as the
    // posts come from the thread that reads the list.
    struct Recorder : MessageTarget {
        std::vector<Message> got;
        void post(Message m) override { got.push_back(std::move(m)); }
    } window;
    WindowHandle handle = &window;
    post_message(handle, kMessageDisplayChange, 1, 2);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].id, kMessageDisplayChange);
    EXPECT_EQ(window.got[0].wparam, 1);
    EXPECT_EQ(window.got[0].lparam, 2);
}

TEST(MessageBox, GoesToTheInstalledSinkOnTheCallersThread) {
    std::string text, caption;
    std::thread::id where;
    // The sink gets views, so it copies them into strings that are still valid after the call
    // returns.
    set_message_box_sink([&](std::string_view t, std::string_view c) {
        text = t;
        caption = c;
        where = std::this_thread::get_id();
    });
    std::thread::id engine;
    // Joining before the checks makes the values written on the other thread visible here.
    std::thread([&] {
        engine = std::this_thread::get_id();
        show_message_box("Parental level too low", "Parental Level Warning");
    }).join();
    // The sink refers to locals of this test, so it has to go before they do. Null brings back the
    // default sink, which the next test relies on.
    set_message_box_sink(nullptr);
    EXPECT_EQ(text, "Parental level too low");
    EXPECT_EQ(caption, "Parental Level Warning");
    EXPECT_EQ(where, engine);
}

TEST(MessageBox, DefaultSinkWritesToStandardError) {
    testing::internal::CaptureStderr();
    show_message_box("Bad picture", "Decode Error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Decode Error] Bad picture\n");
}

TEST(Debug, WritesOneLinePerCallOnlyWhenEnabled) {
    // The switch is shared by the process, so its old value is put back at the end.
    const bool was = debug_output_enabled();
    enable_debug_output(false);
    testing::internal::CaptureStderr();
    debug_output("hidden");
    debug_printf("hidden %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    enable_debug_output(true);
    testing::internal::CaptureStderr();
    debug_output("[AUD] open");
    // A line end is added only where the text has none, so this call gives one line and no blank
    // one.
    debug_output("already ended\n");
    debug_printf("[AUD] rate %d, channels %s", 48000, "2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[AUD] open\nalready ended\n[AUD] rate 48000, channels 2\n");
    enable_debug_output(was);
}

TEST(Debug, LinesFromManyThreadsStayWhole) {
    const bool was = debug_output_enabled();
    enable_debug_output(true);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // One digit for the thread and three for the line number give every line the same
            // length, which the length check below depends on.
            for (int i = 0; i < 200; ++i) debug_printf("thread %d line %03d with some padding text", t, i);
        });
    }
    for (auto& t : threads) t.join();
    const std::string all = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, since a failing ASSERT returns from the test at once.
    enable_debug_output(was);

    std::array<int, 4> next{};
    std::size_t start = 0;
    int lines = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        int t = -1, i = -1;
        const std::string line = all.substr(start, end - start);
        // sscanf returns 2 as soon as both numbers are read, even if the text after them is
        // damaged; the length check below covers that tail. %d reads 007 as decimal 7.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d with some padding text", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        // Threads may interleave line by line, but each one's numbers must come in order.
        EXPECT_EQ(i, next[t]++) << line;
        EXPECT_EQ(line.size(), std::string("thread 0 line 000 with some padding text").size()) << line;
        ++lines;
        start = end + 1;
    }
    // 4 threads with 200 lines each.
    EXPECT_EQ(lines, 800);
}

}  // namespace
}  // namespace platform
