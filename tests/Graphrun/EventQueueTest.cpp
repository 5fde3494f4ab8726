// The hand-over of graph events from the graph's threads to the owner:
// several threads push while the owner drains on each message; every event
// arrives once, in each thread's order, and a group pushed together is
// taken together.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Events.h"
#include "IGraphPlayer.h"

namespace {

using graphrun::EventQueue;
using graphrun::GraphEvent;

TEST(EventQueue, EveryEventReachesTheOwnerOnceInOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    platform::MessageQueue owner;
    EventQueue queue;
    queue.set_owner(&owner);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 2 == 0) {
                    queue.push({t, i});
                } else {
                    // A title change and its chapter, as one group.
                    queue.push_all({{t, i}, {kGraphEventChapterStart, t}});
                }
            }
        });
    }

    std::vector<int> next(kThreads, 0);
    int taken = 0;
    std::size_t messages = 0;
    while (taken < kThreads * kEach) {
        auto message = owner.take(30000);
        ASSERT_TRUE(message);
        ASSERT_EQ(message->id, platform::kMessageGraphEvent);
        ++messages;
        const std::vector<GraphEvent> events = queue.take_all();
        for (std::size_t k = 0; k < events.size(); ++k) {
            const GraphEvent& e = events[k];
            if (e.code == kGraphEventChapterStart) continue;  // checked with its group
            ASSERT_GE(e.code, 0);
            ASSERT_LT(e.code, kThreads);
            EXPECT_EQ(e.param, next[e.code]);
            next[e.code] = e.param + 1;
            ++taken;
            if (e.param % 2 == 1) {
                ASSERT_LT(k + 1, events.size()) << "a group was split";
                bool found = false;
                for (std::size_t j = k + 1; j < events.size() && !found; ++j)
                    found = events[j].code == kGraphEventChapterStart && events[j].param == e.code;
                EXPECT_TRUE(found);
            }
        }
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
    // One message for each push (a group is one push); the ones left find
    // the queue empty.
    messages += owner.drain().size();
    EXPECT_EQ(messages, static_cast<std::size_t>(kThreads * kEach));
    EXPECT_TRUE(queue.take_all().empty());
}

TEST(EventQueue, WithoutAnOwnerEventsWaitAndClearEmpties) {
    EventQueue queue;
    queue.push({kGraphEventComplete, 0});
    auto events = queue.take_all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, kGraphEventComplete);
    queue.push({kGraphEventTitleChange, 2});
    queue.clear();
    EXPECT_TRUE(queue.take_all().empty());
}

}  // namespace
