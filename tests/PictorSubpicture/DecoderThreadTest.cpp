// The subpicture slots and thread through the video record: units from the
// ring reach the queue with their times, display selection and forced
// starts, the queue's bound, and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ModuleState.h"
#include "CaptionSlots.h"
#include "Pictor.h"
#include "Producer.h"
#include "Signal.h"
#include "Subpicture.h"
#include "SubpictureDecoder.h"
#include "SubpictureSupport.h"

using namespace orvex::pictor;
using namespace subpicture_test;

namespace {

constexpr std::uint32_t kMask = VmInterface::kSubpicRingSize - 1;

// Waits (up to 10 s) for cond, looking again whenever the decoder reads.
template <class Cond>
bool WaitFor(VmInterface& r, Cond cond) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        platform::wait_until(&r.SubpicReadIndex, 20, cond);
    }
    return true;
}

// Writes packets to the ring as the splitter does, waiting for room.
void WritePackets(VmInterface& r, const std::vector<Bytes>& packets) {
    std::uint32_t write = r.SubpicWriteIndex.load();
    for (const Bytes& p : packets) {
        auto room = [&] { return ((r.SubpicReadIndex.load() - write - 1) & kMask) >= p.size(); };
        ASSERT_TRUE(WaitFor(r, room));
        for (std::uint8_t b : p) r.SubpicRing[write++ & kMask] = b;
        write &= kMask;
        r.SubpicWriteIndex.store(write, std::memory_order_release);
        platform::signal(&r.SubpicWriteIndex);
    }
}

struct Side {
    pictor_module_test::Producer producer;
    VmInterface& r = producer.Record();

    explicit Side(std::int32_t display, std::int32_t standard = 1, std::int32_t recognised = 255) {
        EXPECT_EQ(r.Open(nullptr), 0u);
        EXPECT_EQ(r.Pause(), 0u);  // the clock stands at 0
        r.SetClock(0);
        r.SetProperty(VmProperty::VideoStandard, &standard);
        // The fixtures' palette, as the navigator hands it over: 0, Y, Cr, Cb.
        std::uint8_t palette[64] = {};
        const auto words = FixturePalette();
        for (std::size_t i = 0; i < 16; ++i) {
            palette[4 * i + 1] = static_cast<std::uint8_t>(words[i]);
            palette[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
            palette[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        r.SetProperty(VmProperty::Palette, palette);
        EXPECT_EQ(r.SubpicOpen(), 0u);
        // The splitter selects once the side is open.
        const std::int32_t select[3] = {display, 0, recognised};
        r.SetProperty(VmProperty::SubpicSelect, select);
        EXPECT_EQ(r.SubpicPlay(), 0u);
    }
    ~Side() {
        r.SubpicClose();
        r.Close();
    }
};

TEST(SubpictureThread, UnitsFromTheRingAreQueuedWithTheirTimes) {
    Side side(1);
    WritePackets(side.r, SubpicturePackets(ReadFile(Fixture("pal.vob"))));
    SubpictureQueue& q = SubpictureEntries();
    const auto spans = ProbedSpans("pal-times.csv");
    ASSERT_EQ(spans.size(), 2u);
    // Both units queued and the second ended by its stop sequence (the first
    // ended by its own, so the second cut nothing).
    ASSERT_TRUE(WaitFor(side.r, [&] { return q.Size() == 2 && !q.ShownAt(spans[1].end + 3600).entry; }));
    for (const ShownSpan& s : spans) {
        EXPECT_TRUE(q.ShownAt(s.start + 3600).entry);
        EXPECT_FALSE(q.ShownAt(s.end + 3600).entry);
    }
    EXPECT_FALSE(q.ShownAt(spans[0].start - 3600).entry);
    EXPECT_NE(q.ShownAt(spans[0].start + 3600).serial, q.ShownAt(spans[1].start + 3600).serial);
    // Turning display off hides what is queued at once.
    const std::int32_t off[3] = {0, 0, 255};
    side.r.SetProperty(VmProperty::SubpicSelect, off);
    EXPECT_FALSE(q.ShownAt(spans[1].start + 3600).entry);
    EXPECT_EQ(side.r.SubpicStop(), 0u);
    EXPECT_EQ(q.Size(), 0u);
}

// A stop between two cells of one stream (the splitter says so first) keeps
// the units queued, the one on screen included, and the play that follows
// shows them on until their own end; a plain stop (a jump elsewhere) empties
// the queue as before, and so does the stop after a kept one.
TEST(SubpictureThread, StopWithinOneStreamKeepsTheUnitsForTheNextPlay) {
    Side side(1);
    WritePackets(side.r, SubpicturePackets(ReadFile(Fixture("pal.vob"))));
    SubpictureQueue& q = SubpictureEntries();
    const auto spans = ProbedSpans("pal-times.csv");
    ASSERT_EQ(spans.size(), 2u);
    ASSERT_TRUE(WaitFor(side.r, [&] { return q.Size() == 2 && !q.ShownAt(spans[1].end + 3600).entry; }));
    const std::uint64_t shown = q.ShownAt(spans[0].start + 3600).serial;
    const std::int32_t keep = 1;
    EXPECT_EQ(side.r.SetProperty(VmProperty::KeepSubpicOnStop, &keep), 0u);
    EXPECT_EQ(side.r.SubpicStop(), 0u);
    EXPECT_EQ(q.Size(), 2u);
    EXPECT_EQ(side.r.SubpicPlay(), 0u);
    EXPECT_EQ(q.ShownAt(spans[0].start + 3600).serial, shown) << "the unit on screen went at the join";
    EXPECT_FALSE(q.ShownAt(spans[0].end + 3600).entry) << "a kept unit outlived its own end";
    EXPECT_TRUE(q.ShownAt(spans[1].start + 3600).entry);
    // The flag is spent: the next stop empties the queue.
    EXPECT_EQ(side.r.SubpicStop(), 0u);
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(side.r.SubpicPlay(), 0u);
    EXPECT_EQ(q.Size(), 0u);
}

// With display off the shown stream's units are not drawn, unless a unit
// forces its start (menu buttons), which turns display on.
TEST(SubpictureThread, DisplaySelectionAndForcedStarts) {
    {
        Side side(0);
        WritePackets(side.r, SubpicturePackets(ReadFile(Fixture("pal.vob"))));
        const std::uint32_t end = side.r.SubpicWriteIndex.load();
        ASSERT_TRUE(WaitFor(side.r, [&] { return side.r.SubpicReadIndex.load() == end; }));
        side.r.SubpicPause();  // the thread is done with the units once it leaves play
        EXPECT_EQ(SubpictureEntries().Size(), 0u);
    }
    {
        Side side(0);
        WritePackets(side.r, SubpicturePackets(ReadFile(Fixture("menu.vob"))));
        ASSERT_TRUE(WaitFor(side.r, [&] { return SubpictureEntries().Size() == 1; }));
        EXPECT_TRUE(CurrentSubpictureSelection().displayEnabled);
        EXPECT_TRUE(SubpictureEntries().ShownAt(90000).entry);
    }
}

// The queue holds 9 units; the thread waits for room and a stop wakes it.
TEST(SubpictureThread, FullQueueWaitsAndStopEndsTheWait) {
    Side side(1);
    const Bytes pixels{0xD6, 0x00, 0x03};
    const Bytes show{0x01, 0x05, 0x00, 0xA0, 0x0D, 0x01, 0x40, 0x15, 0x06, 0x00, 0x04, 0x00, 0x05, 0xFF};
    const Bytes unit = MakeUnit(pixels, {{0, show}});
    std::vector<Bytes> packets;
    for (int i = 0; i < 12; ++i)
        for (Bytes& p : Packetise(unit, 9000 * (i + 1), 0, 2000)) packets.push_back(std::move(p));
    WritePackets(side.r, packets);
    SubpictureQueue& q = SubpictureEntries();
    ASSERT_TRUE(WaitFor(side.r, [&] { return q.Size() == SubpictureQueue::kCapacity; }));
    // Each unit cut the one before it at its own start.
    EXPECT_EQ(q.ShownAt(9000 + 100).serial + 1, q.ShownAt(18000 + 100).serial);
    EXPECT_EQ(side.r.SubpicStop(), 0u);
    EXPECT_EQ(q.Size(), 0u);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(side.r.SubpicClose(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// The recognised stream's subtitles come back as caption text with their
// start times, whether the stream is shown or not; the texts are the ones
// spumux rendered from its subtitle file.
TEST(SubpictureThread, RecognisedSubtitlesBecomeCaptionTextWithTheirTimes) {
    const std::vector<std::string> written{"Orvex subtitle test", "Second line"};
    const auto spans = ProbedSpans("text-times.csv");
    ASSERT_EQ(spans.size(), written.size());
    for (const std::int32_t display : {1, 0}) {
        SCOPED_TRACE(display ? "shown" : "not shown");
        Side side(display, 1, 0);
        ASSERT_EQ(side.r.CaptionStart(), 0u);
        WritePackets(side.r, SubpicturePackets(ReadFile(Fixture("text.vob"))));
        for (std::size_t i = 0; i < written.size(); ++i) {
            char text[1024] = {};
            std::int32_t time = -1;
            // The reader waits for the text; the thread's recognition ends the wait.
            ASSERT_EQ(side.r.CaptionGetText(text, &time), 1);
            std::string read(text);
            while (!read.empty() && read.back() == '\n') read.pop_back();
            EXPECT_EQ(read, written[i]);
            EXPECT_EQ(time, spans[i].start / 90);
        }
        side.r.CaptionStop();
    }
}

// A stop ends a caption reader's wait at once.
TEST(SubpictureThread, StopEndsAWaitingCaptionReader) {
    Side side(1, 1, 0);
    ASSERT_EQ(side.r.CaptionStart(), 0u);
    std::atomic<bool> returned{false};
    std::int32_t result = -1;
    std::thread reader([&] {
        char text[1024];
        std::int32_t time = 0;
        result = side.r.CaptionGetText(text, &time);
        returned.store(true);
        platform::signal(&returned);
    });
    side.r.SubpicStop();
    EXPECT_TRUE(platform::wait_until(&returned, 5000, [&] { return returned.load(); }));
    reader.join();
    EXPECT_EQ(result, 0);
}

}  // namespace
