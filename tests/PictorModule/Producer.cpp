/*
 * A feeder thread copies the stream into the record's ring while flipped frames come back through
 * the overlay sink into m_frames and notifications into process-wide counters. Tests wait on those
 * two results, or step the module one frame at a time. Whatever is written to a ring, queue or
 * table goes in first and its write index is stored afterwards with release order, so a reader
 * that sees the index also sees the data. m_framesMutex guards m_frames, which the sink and the
 * tests share.
 */
#include "Producer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Clock.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Signal.h"

namespace pictor_module_test {

namespace {
// The callback gets a code and no object, so the counts live here. Each new Producer zeroes them;
// two alive at once would disturb each other's counts.
std::atomic<int> g_notify[8];
void OnNotify(std::int32_t code) {
    if (code < 0 || code >= 8) return;
    g_notify[code].fetch_add(1);
    platform::signal(&g_notify[code]);
}

// Waits until ready() or the time-out; the last answer.
template <class Ready>
bool WaitWithin(const void* key, std::uint32_t timeoutMs, Ready&& ready) {
    // The deadline is fixed once, so early wake-ups do not stretch the time-out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ready()) return true;
        // Truncated to whole milliseconds: less than 1 ms left counts as timed out. ready() was
        // asked just before, so a late success still wins.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        platform::wait_until(key, static_cast<std::uint32_t>(left.count()), ready);
    }
}
}  // namespace

// The record keeps raw pointers into both vectors, so they must keep their size for as long as the
// module uses it.
Producer::Producer() : m_record(std::make_unique<VmInterface>()), m_videoRing(VmInterface::kVideoRingSize),
                       m_subpicRing(VmInterface::kSubpicRingSize) {
    for (auto& n : g_notify) n.store(0);
    m_record->VideoRing = m_videoRing.data();
    m_record->SubpicRing = m_subpicRing.data();
    m_record->NotifyCallback = OnNotify;
    // Installed before the module is initialised, so that no early flip is missed. The pixels are
    // copied out, and a stored Frame does not depend on the overlay's memory.
    platform::SetOverlayFrameSink([this](const platform::OverlayFrame& f) {
        Frame out;
        out.width = f.width;
        out.height = f.height;
        out.source = f.source;
        out.destination = f.destination;
        out.y.resize(std::size_t{f.width} * f.height);
        // Half size both ways; width and height are taken to be even.
        out.cb.resize(std::size_t{f.width / 2} * (f.height / 2));
        out.cr.resize(out.cb.size());
        const bool uyvy = f.format == platform::OverlayFormat::Uyvy;
        for (std::uint32_t row = 0; row < f.height; ++row) {
            const std::uint8_t* p = f.bytes + static_cast<std::ptrdiff_t>(row) * f.pitch;
            for (std::uint32_t x = 0; x < f.width; ++x) {
                // Two bytes per pixel. In a UYVY row, x = 1 has its luma in byte 3 and its chroma
                // in byte 2, which is Cr sample 0; in the other order the two bytes swap.
                out.y[std::size_t{row} * f.width + x] = p[2 * x + (uyvy ? 1 : 0)];
                if ((row & 1) == 0) {
                    const std::uint8_t c = p[2 * x + (uyvy ? 0 : 1)];
                    std::vector<std::uint8_t>& plane = (x & 1) ? out.cr : out.cb;
                    plane[std::size_t{row / 2} * (f.width / 2) + x / 2] = c;
                }
            }
        }
        {
            // Taken only for the append, so the unpacking above does not hold up tests reading the
            // list.
            std::scoped_lock lock(m_framesMutex);
            m_frames.push_back(std::move(out));
        }
        m_framesChanged.notify_all();
    });
    if (orvex::pictor::InitializeModule(m_record.get()) != 0) return;
    // Display settings belong to the player and outlive a record; every
    // test starts from the defaults, as a splitter sets them up.
    const std::int32_t mode[2] = {0, 0}, neutral = 50 | 50 << 8 | 50 << 16, zero = 0;
    m_record->SetProperty(VmProperty::DisplayMode, mode);
    m_record->SetProperty(VmProperty::ColourAdjust, &neutral);
    m_record->SetProperty(VmProperty::FrameDisplayMode, &zero);
    m_record->SetProperty(VmProperty::DisplayNotify, &zero);
}

Producer::~Producer() {
    // The feeder goes first, since it writes to the record and its rings. The sink goes after
    // Close, because it captures this and must stay valid while the module can still flip.
    m_stopFeeding.store(true);
    if (m_feeder.joinable()) m_feeder.join();
    if (m_record->Close) m_record->Close();
    platform::SetOverlayFrameSink({});
}

void Producer::StartFeeding(std::vector<std::uint8_t> stream, std::int64_t firstPts, bool endOfStream,
                            std::uint32_t pieceMs) {
    // Assigning to a joinable std::thread would terminate the program. The join also means that a
    // second call blocks until the earlier stream has been written.
    if (m_feeder.joinable()) m_feeder.join();
    m_feeder = std::thread([this, s = std::move(stream), firstPts, endOfStream, pieceMs]() mutable {
        Feed(std::move(s), firstPts, endOfStream, pieceMs);
    });
}

void Producer::WriteGopTable(const std::vector<std::uint8_t>& stream) {
    VmInterface& r = *m_record;
    std::uint32_t gops = 0;
    // The bound keeps stream[i + 5], the last byte looked at, inside the stream.
    for (std::size_t i = 0; i + 6 <= stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        const std::uint8_t code = stream[i + 3];
        if (code == 0xB8) {
            // Stops one short of the table size, so the write index stays a valid slot number.
            if (gops + 1 >= VmInterface::kGopTableSize) break;
            ++gops;
            // The slot may hold counts from an earlier stream.
            r.GopI[gops - 1] = r.GopP[gops - 1] = r.GopB[gops - 1] = r.GopRepeatFirstField[gops - 1] = 0;
        } else if (code == 0x00 && gops > 0) {
            // The coding type follows the 10-bit temporal reference: a byte of 0x10 gives 2, a P
            // picture. Pictures ahead of the first GOP header belong to no slot and are not
            // counted.
            switch ((stream[i + 5] >> 3) & 7) {
                case 1: ++r.GopI[gops - 1]; break;
                case 2: ++r.GopP[gops - 1]; break;
                case 3: ++r.GopB[gops - 1]; break;
                default: break;
            }
        }
    }
    r.GopReadIndex.store(0);
    r.GopWriteIndex.store(gops, std::memory_order_release);
}

void Producer::WritePictureStamps(const std::vector<std::uint8_t>& stream, std::int64_t firstPts,
                                  std::int64_t spacingMs) {
    VmInterface& r = *m_record;
    std::uint32_t entries = 0;
    std::int64_t gopBase = 0, inGop = 0;
    for (std::size_t i = 0; i + 6 <= stream.size() && entries + 1 < VmInterface::kPtsQueueUsed; ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        if (stream[i + 3] == 0xB8) {
            // The temporal reference restarts in each GOP, so the base moves on by the pictures
            // counted in the last one.
            gopBase += inGop;
            inGop = 0;
        } else if (stream[i + 3] == 0x00) {
            // Display order within the GOP: the temporal reference.
            const std::int64_t temporal = stream[i + 4] << 2 | stream[i + 5] >> 6;
            // Entries stand in stream order, so their times can step back where pictures are
            // reordered. With firstPts 90000, 12 pictures in earlier GOPs, temporal reference 2
            // and 40 ms spacing, the stamp is 90000 + 14 * 40 * 90 = 140400. The second value is
            // the start code's byte offset in the stream.
            r.PtsQueue[entries++] = VmPtsEntry{firstPts + (gopBase + temporal) * spacingMs * 90, i};
            ++inGop;
        }
    }
    r.PtsReadIndex.store(0);
    r.PtsWriteIndex.store(entries, std::memory_order_release);
}

void Producer::WaitFed() {
    if (m_feeder.joinable()) m_feeder.join();
}

void Producer::Feed(std::vector<std::uint8_t> stream, std::int64_t firstPts, bool endOfStream, std::uint32_t pieceMs) {
    VmInterface& r = *m_record;
    // Wrapping by mask needs a ring size that is a power of two.
    constexpr std::uint32_t kMask = VmInterface::kVideoRingSize - 1;
    // Without a first stamp the queue is left alone, which keeps what WritePictureStamps put
    // there.
    if (firstPts != orvex::kNoTimeStamp) {
        // An entry without a stamp first: the module must skip it.
        const std::uint32_t w = r.PtsWriteIndex.load();
        r.PtsQueue[w] = VmPtsEntry{orvex::kNoTimeStamp, 0};
        // The queue wraps at 1000: with w = 999 the two entries take slots 999 and 0, and the
        // write index becomes 1.
        r.PtsQueue[(w + 1) % 1000] = VmPtsEntry{firstPts, 0};
        r.PtsWriteIndex.store((w + 2) % 1000, std::memory_order_release);
        // From 90 kHz ticks to milliseconds: 90000 becomes 1000.
        r.SetStartTime(static_cast<std::int32_t>(firstPts / 90));
    }
    std::size_t pos = 0;
    std::uint32_t write = r.VideoWriteIndex.load();
    // One byte stays unused so that a full ring differs from an empty one: equal indices give
    // kMask bytes free, and a read index one ahead of write gives 0.
    auto room = [&] { return (r.VideoReadIndex.load(std::memory_order_acquire) - write - 1) & kMask; };
    while (pos < stream.size() && !m_stopFeeding.load()) {
        // A piece is at most 3072 bytes, so asking for more than that keeps write from catching up
        // with the read index.
        if (room() <= 3072) {
            // The module signals each read; a stop empties the ring.
            platform::wait_until(&r.VideoReadIndex, 50, [&] {
                return room() > 3072 || m_stopFeeding.load() || r.VideoWriteIndex.load() != write;
            });
            // A stop may have moved the index; writing on from the old one would put bytes where
            // the module does not look. pos stays, so the stream goes on from where it was.
            write = r.VideoWriteIndex.load();
            continue;
        }
        const std::size_t n = std::min<std::size_t>(3072, stream.size() - pos);
        for (std::size_t i = 0; i < n; ++i) r.VideoRing[(write + i) & kMask] = stream[pos + i];
        write = (write + static_cast<std::uint32_t>(n)) & kMask;
        r.VideoWriteIndex.store(write, std::memory_order_release);
        platform::signal(&r.VideoWriteIndex);
        pos += n;
        if (pieceMs) platform::sleep_ms(pieceMs);  // the source's pace
    }
    // Set after the last index store, so a module that sees the flag can also see every byte
    // written. The signal uses the key that announces new bytes, to wake a reader waiting for
    // them.
    if (endOfStream) {
        r.EndOfStream.store(1);
        platform::signal(&r.VideoWriteIndex);
    }
}

// Counts run from the Producer's construction and are not used up: a notification that already
// came returns true at once. code must be 0 to 7.
bool Producer::WaitNotify(std::int32_t code, std::uint32_t timeoutMs) {
    return WaitWithin(&g_notify[code], timeoutMs, [code] { return g_notify[code].load() > 0; });
}

int Producer::NotifyCount(std::int32_t code) { return g_notify[code].load(); }

bool Producer::StepUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    orvex::pictor::ModuleState& vm = orvex::pictor::Vm();
    const std::int32_t still = 0;
    // Setting speed 0 again asks for another step, so it is set here only when the module is not
    // at 0 yet.
    if (vm.speed.load() != still) m_record->SetProperty(VmProperty::Speed, &still);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Read before settling and before done(), so a frame arriving meanwhile ends the wait
        // below at once.
        const std::size_t seen = FrameCount();
        if (vm.frameStep.load()) {
            // The last step was taken: its frame reaches the sink before
            // done() looks, and only then is the next step asked for.
            if (!SettleStep(timeoutMs)) return false;
            if (done()) return true;
            m_record->SetProperty(VmProperty::Speed, &still);
        } else if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        // A step shows a frame when one is decoded; the decoder may also
        // end the stream, which done() sees (its wake-ups are not ours:
        // look again every 100 ms).
        std::unique_lock lock(m_framesMutex);
        m_framesChanged.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_frames.size() != seen; });
    }
}

bool Producer::SettleStep(std::uint32_t timeoutMs) {
    orvex::pictor::ModuleState& vm = orvex::pictor::Vm();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!vm.frameStep.load()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        platform::sleep_ms(1);
    }
    {
        // The render thread marks the step taken and flips under this lock.
        std::scoped_lock lock(vm.displayLock);
    }
    // The step's flip was made under the lock just passed, so it is already among the flips this
    // call waits for.
    return SettleFlips(timeoutMs);
}

bool Producer::SettleFlips(std::uint32_t timeoutMs) {
    // Deliveries follow the release of the display lock; each one wakes the
    // test's own sink, so the wait looks again at every frame.
    const std::uint64_t made = platform::OverlayFlipsMade();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Compares with the count taken on entry; flips made later do not prolong the wait.
    while (platform::OverlayFlipsDelivered() < made) {
        if (std::chrono::steady_clock::now() >= until) return false;
        platform::sleep_ms(1);
    }
    return true;
}

// A full copy, pixels included, so the caller can examine it while more frames arrive.
std::vector<Frame> Producer::Frames() {
    std::scoped_lock lock(m_framesMutex);
    return m_frames;
}

std::size_t Producer::FrameCount() {
    std::scoped_lock lock(m_framesMutex);
    return m_frames.size();
}

// count is the total since construction; to wait for one more frame, pass FrameCount() + 1.
bool Producer::WaitFrames(std::size_t count, std::uint32_t timeoutMs) {
    std::unique_lock lock(m_framesMutex);
    return m_framesChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return m_frames.size() >= count; });
}

bool Producer::WaitFramesUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Called without the lock, because done() may call Frames() or FrameCount(), which take
        // the same non-recursive mutex.
        if (done()) return true;
        std::unique_lock lock(m_framesMutex);
        const std::size_t seen = m_frames.size();
        if (m_framesChanged.wait_until(lock, until, [&] { return m_frames.size() != seen; })) continue;
        lock.unlock();
        // One last look after the time-out, again unlocked.
        return done();
    }
}

}  // namespace pictor_module_test
