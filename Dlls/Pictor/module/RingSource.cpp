/*
 * Takes the coded video out of a ring that a splitter fills, and matches time stamps to the
 * pictures found in it. Fill copies bytes and moves the read index, waiting while the ring is
 * empty, whereas SkipPictureScan looks ahead from that same index and leaves it alone.
 * FetchPicturePts works on a separate queue, tied to the ring by stream byte positions. Equal read
 * and write indices mean empty in both.
 */
#include "RingSource.h"

#include <algorithm>
#include <cstring>

#include "Clock.h"
#include "MediaTime.h"
#include "ModuleState.h"
#include "Signal.h"

namespace orvex::pictor {

namespace {
// The splitter signals every write; until every splitter does, an empty
// ring is looked at again after this long (an idle decoder, a still on
// screen, wakes 20 times a second for it).
constexpr std::uint32_t kDataWaitBoundMs = 50;
}  // namespace

std::uint32_t RingSource::Fill(std::uint8_t* dst, std::uint32_t max) {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    constexpr std::uint32_t kMask = VmInterface::kVideoRingSize - 1;
    auto unread = [&] {
        const std::uint32_t limit =
            vm.awaitedFrame.load() ? vm.drainTarget.load() : r.VideoWriteIndex.load(std::memory_order_acquire);
        // The mask handles wrap-around and needs a power-of-two size: in a 16-byte ring, write 2
        // and read 14 give (2 - 14) & 15 = 4.
        return (limit - r.VideoReadIndex.load(std::memory_order_relaxed)) & kMask;
    };
    auto ended = [&] {
        return r.EndOfStream.load() || vm.playState.load() == kStateStop || vm.awaitedFrame.load() ||
               vm.decodeQuit.load();
    };
    std::uint32_t available = 0;
    for (;;) {
        available = unread();
        if (available) break;
        // Tested only after the ring proved empty, so bytes still queued are delivered before the
        // end is reported.
        if (ended()) return 0;
        // Woken by the splitter's write, its end of input, a drain (VM_WaitDrain)
        // or a stop (signal_all).
        const std::uint64_t since = platform::tick_ms64();
        platform::wait_until(&r.VideoWriteIndex, kDataWaitBoundMs, [&] { return unread() != 0 || ended(); });
        m_waitedMs += platform::tick_ms64() - since;
    }
    const std::uint32_t n = std::min(available, max);
    const std::uint32_t read = r.VideoReadIndex.load(std::memory_order_relaxed) & kMask;
    const std::uint32_t first = std::min(n, VmInterface::kVideoRingSize - read);
    std::memcpy(dst, r.VideoRing + read, first);
    // The rest lies at the ring's start: with 16 bytes, read 14 and n 4, two bytes come from each
    // end.
    if (n > first) std::memcpy(dst + first, r.VideoRing, n - first);
    // Stored after the copies, with release order, so the writer cannot reuse the space while it
    // is being read.
    r.VideoReadIndex.store((read + n) & kMask, std::memory_order_release);
    platform::signal(&r.VideoReadIndex);  // room for a splitter waiting to write
    m_taken += n;
    return n;
}

std::int64_t FetchPicturePts(VmInterface& record, std::int64_t position) {
    constexpr std::uint32_t kUsed = VmInterface::kPtsQueueUsed;
    std::uint32_t read = record.PtsReadIndex.load(std::memory_order_relaxed) % kUsed;
    const std::uint32_t write = record.PtsWriteIndex.load(std::memory_order_acquire) % kUsed;
    std::int64_t result = orvex::kNoTimeStamp;
    // With entries at 100, 200 and 300, position 250 takes the first two; if the second has no
    // stamp, the first one's stands.
    while (read != write && static_cast<std::int64_t>(record.PtsQueue[read].BytePosition) <= position) {
        if (record.PtsQueue[read].Pts != orvex::kNoTimeStamp) result = record.PtsQueue[read].Pts;
        read = (read + 1) % kUsed;
    }
    record.PtsReadIndex.store(read, std::memory_order_release);
    return result;
}

int SkipPictureScan(const VmInterface& record, bool fieldStructure) {
    constexpr std::uint32_t kMask = VmInterface::kVideoRingSize - 1;
    const std::uint32_t write = record.VideoWriteIndex.load(std::memory_order_acquire) & kMask;
    std::uint32_t pos = record.VideoReadIndex.load(std::memory_order_relaxed) & kMask;
    auto at = [&](std::uint32_t p) { return record.VideoRing[p & kMask]; };
    // A reference coded as two fields arrives as two pictures, so both must pass before counting
    // starts.
    int referencesToSkip = fieldStructure ? 2 : 1;
    int count = 0;
    while (((write - pos) & kMask) >= 7) {
        if (at(pos) == 0 && at(pos + 1) == 0 && at(pos + 2) == 1 && at(pos + 3) == 0) {
            // The type follows the ten-bit temporal reference: a byte of 0x1A gives 3, a B
            // picture.
            const int type = (at(pos + 5) >> 3) & 7;
            if (type == 1 || type == 2) {
                // The next reference closes the run: P B B P returns 2 for frame pictures.
                if (referencesToSkip == 0) return count;
                --referencesToSkip;
            } else if (type == 3 && referencesToSkip == 0) {
                ++count;
            }
            pos = (pos + 4) & kMask;
        } else {
            pos = (pos + 1) & kMask;
        }
    }
    return count;
}

}  // namespace orvex::pictor
