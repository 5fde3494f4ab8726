// The overlay's flips on their way to the video window, without a window:
// a render thread flips while the GUI side takes, as in the program. Built
// in every configuration, ThreadSanitizer's too.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VideoFrames.h"

namespace {

TEST(VideoFrames, FlipsFromAnotherThreadArriveNewestFirstAndNeverQueue) {
    // The GUI side as the window runs it: a wake posts one event, and the
    // event takes what the mailbox holds.
    std::mutex lock;
    std::condition_variable woken;
    int wakes = 0;
    bool done = false;
    auto mailbox = std::make_shared<app::VideoFrameMailbox>([&] {
        {
            std::scoped_lock guard(lock);
            ++wakes;
        }
        woken.notify_one();
    });
    std::uint64_t taken = 0, last = 0;
    bool in_order = true, bytes_as_flipped = true;
    std::thread gui([&] {
        for (int handled = 0;;) {
            {
                std::unique_lock guard(lock);
                woken.wait(guard, [&] { return wakes > handled || done; });
                if (wakes == handled) break;  // done, and every wake answered
                handled = wakes;
            }
            auto picture = mailbox->Take();
            if (!picture) continue;
            ++taken;
            in_order = in_order && picture->sequence > last;
            last = picture->sequence;
            // Each picture carries the flip's number in its first byte.
            bytes_as_flipped = bytes_as_flipped && picture->data[0] == static_cast<std::uint8_t>(picture->sequence);
        }
    });
    constexpr int kFlips = 5000;
    std::uint64_t first = 0;
    {
        app::VideoFrameSinkInstall install(mailbox);
        auto display = platform::OverlayDisplay::open();
        ASSERT_TRUE(display);
        std::unique_ptr<platform::OverlaySurface> surface;
        ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 64, 32, true, surface),
                  platform::OverlayStatus::Ok);
        first = platform::OverlayFlipsMade() + 1;
        std::thread render([&] {
            for (int i = 0; i < kFlips; ++i) {
                std::uint8_t* data = nullptr;
                std::int32_t pitch = 0;
                if (surface->lock(data, pitch) != platform::OverlayStatus::Ok) return;
                data[0] = static_cast<std::uint8_t>(first + static_cast<std::uint64_t>(i));
                surface->unlock();
                surface->flip();
            }
        });
        render.join();
    }
    // The sink is gone: a flip now reaches no mailbox.
    const std::uint64_t received = mailbox->Received();
    {
        std::scoped_lock guard(lock);
        done = true;
    }
    woken.notify_one();
    gui.join();
    EXPECT_EQ(received, static_cast<std::uint64_t>(kFlips));
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(bytes_as_flipped);
    EXPECT_GE(taken, 1u);
    EXPECT_EQ(last, first + kFlips - 1) << "the last flip is the picture left to show";
    EXPECT_LE(static_cast<std::uint64_t>(wakes), received);
    EXPECT_LE(taken, static_cast<std::uint64_t>(wakes)) << "one wake, at most one picture";
}

}  // namespace

// A frame handed to the sink without its buffer (made by hand, not by a
// flip) is valid only during the call: the picture keeps a copy of its
// shown part.
TEST(VideoFrames, AFrameWithoutItsBufferIsCopied) {
    std::vector<std::uint8_t> bytes(16 * 2 * 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    platform::OverlayFrame frame;
    frame.bytes = bytes.data();
    frame.pitch = 16 * 2;
    frame.width = 16;
    frame.height = 8;
    frame.source = {4, 2, 12, 6};
    frame.sequence = 1;
    app::VideoFrameMailbox mailbox({});
    mailbox.Put(frame);
    std::fill(bytes.begin(), bytes.end(), 0);
    const auto picture = mailbox.Take();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 8);
    ASSERT_EQ(picture->height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(picture->Row(y)[x], static_cast<std::uint8_t>((2 + y) * 32 + 8 + x)) << y << "," << x;
}
