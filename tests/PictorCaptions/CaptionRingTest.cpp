// The caption ring (order, wrap, waits of the writer and the reader, reset
// under its lock) and the caption operations with the subtitle hand-off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "CaptionRing.h"
#include "CaptionSlots.h"
#include "SubpictureUnit.h"

using namespace orvex::pictor::captions;
using namespace std::chrono_literals;

namespace {

constexpr auto kGenerous = 20s;  // an upper bound only; the waits end on conditions

// Every index gives a different text, so a lost, repeated or reordered entry shows up as a
// mismatch.
std::string TextOf(int i) { return "line " + std::to_string(i) + "\n"; }

template <class F>
bool FinishesWithin(std::future<F>& f) {
    return f.wait_for(kGenerous) == std::future_status::ready;
}

}  // namespace

TEST(CaptionRing, KeepsOrderAcrossTheWrapAndHoldsAtMost999Unread) {
    CaptionRing ring([] { return false; });
    ring.SetDelivery(true);
    // The extra char is for the closing zero, since a text may fill all kMaxText characters.
    char text[CaptionRing::kMaxText + 1];
    std::int32_t time = -1;
    int next = 0, expected = 0;
    // Three passes round the ring, filling it up each time.
    for (int pass = 0; pass < 3; ++pass) {
        // The loop must stop at 999 unread: with delivery on and no stop, one more Append would
        // wait for a reader, and this thread is the only one.
        while (ring.Unread() < CaptionRing::kEntries - 1) {
            ASSERT_TRUE(ring.Append(next, TextOf(next)));
            ++next;
        }
        EXPECT_EQ(ring.Unread(), 999u);
        // Taking 600 of 999 leaves 399 unread, so each later pass appends 600 more and starts at
        // another place in the ring. After three passes next is 999 + 600 + 600 = 2199.
        for (int i = 0; i < 600; ++i) {
            ASSERT_EQ(ring.Take(text, &time), 1);
            EXPECT_EQ(std::string(text), TextOf(expected));
            EXPECT_EQ(time, expected);
            ++expected;
        }
    }
    EXPECT_GT(next, 2000);  // the indexes wrapped
}

TEST(CaptionRing, AFullRingWithoutAReaderDropsItsOldestTextAndNeverStallsTheWriter) {
    std::atomic<bool> stopped{false};
    for (int variant = 0; variant < 2; ++variant) {
        // The ring asks through this callback, so a later change of the flag reaches a ring that
        // already exists.
        CaptionRing ring([&] { return stopped.load(); });
        ring.SetDelivery(true);
        for (int i = 0; i < 999; ++i) ASSERT_TRUE(ring.Append(i, TextOf(i)));
        // Either state alone, delivery off or the side stopped, means that no reader will make
        // room, so the append must not wait.
        if (variant == 0) ring.SetDelivery(false);
        else stopped.store(true);
        auto writer = std::async(std::launch::async, [&] { return ring.Append(5000, "newest\n"); });
        ASSERT_TRUE(FinishesWithin(writer)) << variant;
        // False reports that a text was dropped, not that the new one was refused: "newest" is
        // found at the end of the ring below.
        EXPECT_FALSE(writer.get());  // the oldest text made room
        EXPECT_EQ(ring.Unread(), 999u);
        // A reader that comes later finds the newest 999, in order.
        ring.SetDelivery(true);
        stopped.store(false);
        char text[CaptionRing::kMaxText + 1];
        std::int32_t time = -1;
        ASSERT_EQ(ring.Take(text, &time), 1);
        // Text 0 was the one dropped. Texts 1 to 998 and then "newest" make up the 999.
        EXPECT_EQ(std::string(text), TextOf(1)) << variant;
        for (int i = 2; i < 999; ++i) ASSERT_EQ(ring.Take(text, &time), 1);
        ASSERT_EQ(ring.Take(text, &time), 1);
        EXPECT_EQ(std::string(text), "newest\n");
        EXPECT_EQ(time, 5000);
    }
}

TEST(CaptionRing, WaitingWriterGoesOnOnceTheReaderTakesOrTheRingIsReset) {
    for (bool reset : {false, true}) {
        CaptionRing ring([] { return false; });
        ring.SetDelivery(true);
        for (int i = 0; i < 999; ++i) ASSERT_TRUE(ring.Append(i, TextOf(i)));
        // The append may run before or after the Take or Reset below. Both orders end with the
        // same counts, so the test needs no sleep to make the writer wait first.
        auto writer = std::async(std::launch::async, [&] { return ring.Append(7777, "late\n"); });
        char text[CaptionRing::kMaxText + 1];
        std::int32_t time = 0;
        if (reset) ring.Reset();
        else ASSERT_EQ(ring.Take(text, &time), 1);
        ASSERT_TRUE(FinishesWithin(writer));
        EXPECT_TRUE(writer.get());
        // A reset empties the ring, leaving only "late"; a Take frees one place, which "late"
        // fills again (999 - 1 + 1).
        EXPECT_EQ(ring.Unread(), reset ? 1u : 999u);
        if (reset) {
            ASSERT_EQ(ring.Take(text, &time), 1);
            EXPECT_EQ(std::string(text), "late\n");
            EXPECT_EQ(time, 7777);
        }
    }
}

TEST(CaptionRing, ReaderWaitsForATextUntilDeliveryStopsOrTheSideStops) {
    std::atomic<bool> stopped{false};
    CaptionRing ring([&] { return stopped.load(); });
    ring.SetDelivery(true);
    char text[CaptionRing::kMaxText + 1];
    std::int32_t time = -1;
    // The reader thread writes text and time, so this thread looks at them only once the future is
    // ready.
    auto reader = std::async(std::launch::async, [&] { return ring.Take(text, &time); });
    ring.Append(42, "arrived\n");
    ASSERT_TRUE(FinishesWithin(reader));
    EXPECT_EQ(reader.get(), 1);
    EXPECT_EQ(std::string(text), "arrived\n");
    EXPECT_EQ(time, 42);

    // The only text has been taken, so this Take finds an empty ring, and only the end of delivery
    // can finish it.
    auto second = std::async(std::launch::async, [&] { return ring.Take(text, &time); });
    ring.SetDelivery(false);
    ASSERT_TRUE(FinishesWithin(second));
    EXPECT_EQ(second.get(), 0);
    // The buffers still held "arrived" and 42, so these checks show that a Take without a text
    // clears both.
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(time, 0);

    ring.SetDelivery(true);
    auto third = std::async(std::launch::async, [&] { return ring.Take(text, &time); });
    stopped.store(true);  // the stop state need not signal: the ring looks again
    ASSERT_TRUE(FinishesWithin(third));
    EXPECT_EQ(third.get(), 0);
}

TEST(CaptionRing, ResetRacesWithWriterAndReaderSafely) {
    CaptionRing ring([] { return false; });
    ring.SetDelivery(true);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The results are ignored, because whether an append waits or meets a reset depends on
        // timing.
        for (int i = 0; i < 5000; ++i) ring.Append(i, TextOf(i));
        done.store(true);
        ring.WakeAll();
    });
    std::thread reader([&] {
        char text[CaptionRing::kMaxText + 1];
        std::int32_t time;
        while (!done.load()) ring.Take(text, &time);
    });
    for (int i = 0; i < 200; ++i) ring.Reset();
    // The writer is joined while delivery is still on and the reader still takes, since an append
    // to a full ring waits for room. The reader's loop ends only after the writer has set done.
    writer.join();
    ring.SetDelivery(false);  // ends the reader's last wait
    reader.join();
    // How many texts remain depends on the race; only the upper bound is certain.
    EXPECT_LE(ring.Unread(), 999u);
}

TEST(CaptionRing, LongTextsAreCut) {
    CaptionRing ring([] { return false; });
    ring.SetDelivery(true);
    ring.Append(1, std::string(3000, 'x'));
    char text[CaptionRing::kMaxText + 1];
    std::int32_t time;
    ASSERT_EQ(ring.Take(text, &time), 1);
    EXPECT_EQ(std::string(text).size(), CaptionRing::kMaxText);
}

namespace {

// A subtitle of `rows` visible rows from row 100: white bars on black.
struct MadeSubtitle {
    static constexpr int kWidth = 64;
    std::vector<std::uint32_t> colours = std::vector<std::uint32_t>(kWidth, 0);
    std::vector<std::uint8_t> contrasts = std::vector<std::uint8_t>(kWidth, 0);
    // The two callbacks below hold this object's address, so a copy would still read the vectors
    // of the original. Use it where it was made.
    SubtitleRows rows;
    explicit MadeSubtitle(int span) {
        for (int x = 0; x < kWidth; ++x) {
            // Columns 0 to 2 of every eight are bar and 3 to 7 background, which gives eight bars
            // over the 64 columns.
            const bool bar = x % 8 < 3;
            colours[static_cast<std::size_t>(x)] = bar ? 235u : 16u;
            contrasts[static_cast<std::size_t>(x)] = 16;
        }
        rows.x1 = 10;
        // x2 is one past the last column: 74 - 10 gives the image's stride of 64.
        rows.x2 = 10 + kWidth;
        rows.first = 100;
        rows.last = 100 + span;
        // The row number is ignored: all rows share one pattern.
        rows.colours = [this](int) { return colours.data(); };
        rows.contrasts = [this](int) { return contrasts.data(); };
    }
};

}  // namespace

TEST(CaptionHandOff, ImageIsMadeOnlyForTenToThreeHundredRows) {
    // The spans are the two limits and their nearest neighbours outside, so a limit moved by one
    // row fails here.
    for (auto [span, made] : {std::pair{9, false}, {10, true}, {300, true}, {301, false}}) {
        MadeSubtitle s(span);
        int stride = 0, height = 0;
        const auto image = SubtitleImage(s.rows, &stride, &height);
        EXPECT_EQ(!image.empty(), made) << span;
        if (!made) continue;
        EXPECT_EQ(stride, 64);
        EXPECT_EQ(height, span + 1);
        EXPECT_EQ(image[0], 235);  // a bar: the colour's luma
        EXPECT_EQ(image[4], 16);
        // Column 0 lies in a bar, so a zero here can't come from the pattern. For a span of 10 the
        // image has 11 rows, and this is the first pixel of row 10.
        EXPECT_EQ(image[static_cast<std::size_t>(span) * 64], 0);  // the closing blank row
    }
}

TEST(CaptionHandOff, RecognisedTextReachesTheCallerWithItsTimeInMilliseconds) {
    ASSERT_EQ(VM_CaptionStart(), 0);
    MadeSubtitle s(24);
    // The time is in 90 kHz ticks: 900000 / 90 = 10000 ms. The span of 24 lies within the 10 to
    // 300 rows that give an image.
    QueueRecognisedText(s.rows, 900000);
    char text[CaptionRing::kMaxText + 1];
    std::int32_t time = 0;
    ASSERT_EQ(VM_CaptionGetText(text, &time), 1);
    EXPECT_EQ(time, 10000);
    const std::string read(text);
    // Bars are not a known sentence, so only a non-empty text with its line end is asked for.
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), '\n');
    VM_CaptionStop();
    // Delivery off with an empty ring: no text, and no wait.
    EXPECT_EQ(VM_CaptionGetText(text, &time), 0);
    EXPECT_EQ(text[0], 0);
    // The caption calls share one state across tests, so leftovers are dropped here.
    ForgetCaptions();
}

// Subtitles recognised before the reader starts (a title's first captions
// are decoded ahead of their time) wait for it; a new play position drops
// what was left unread.
TEST(CaptionHandOff, TextsRecognisedBeforeTheReaderStartsWaitForIt) {
    // Anything an earlier test left unread would be taken first below.
    ForgetCaptions();
    MadeSubtitle s(24);
    // A decoded entry of the same bars, handed off by the subpicture thread.
    orvex::pictor::SubpictureEntry e;
    // The right and bottom edges are inclusive here, unlike rows.x2: columns 10 to 73 and rows 100
    // to 124, so 25 rows of 64 values.
    e.area = {10, 100, 10 + MadeSubtitle::kWidth - 1, 124};
    e.stride = MadeSubtitle::kWidth;
    for (int y = 100; y <= 124; ++y) {
        e.colour.insert(e.colour.end(), s.colours.begin(), s.colours.end());
        e.contrast.insert(e.contrast.end(), s.contrasts.begin(), s.contrasts.end());
    }
    e.code.assign(e.contrast.size(), 1);
    e.rowVisible.assign(25, 1);
    e.evenX1 = 10;
    e.evenX2 = 10 + MadeSubtitle::kWidth;
    e.firstRow = 100;
    e.lastRow = 124;
    e.opaque = true;
    RecogniseSubpictureEntry(e, 90 * 1000);
    // The second text comes by the other route, straight from rows; both must land in one queue,
    // in order.
    QueueRecognisedText(s.rows, 90 * 2000);
    ASSERT_EQ(VM_CaptionStart(), 0);
    char text[CaptionRing::kMaxText + 1];
    std::int32_t time = 0;
    ASSERT_EQ(VM_CaptionGetText(text, &time), 1);
    EXPECT_EQ(time, 1000);
    ASSERT_EQ(VM_CaptionGetText(text, &time), 1);
    EXPECT_EQ(time, 2000);
    VM_CaptionStop();
    // This text is queued after the stop and never read, so the 0 below shows that ForgetCaptions
    // dropped it.
    QueueRecognisedText(s.rows, 90 * 3000);
    ForgetCaptions();
    EXPECT_EQ(VM_CaptionGetText(text, &time), 0);
}
