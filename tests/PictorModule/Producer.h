#pragma once
// Test stand-in for the splitter: owns a video record and its rings,
// initialises the video module on it, feeds an elementary stream into the
// video ring with time stamps, and collects every frame the module flips.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Message.h"
#include "Overlay.h"
#include "VmInterface.h"

namespace pictor_module_test {

// One flipped frame unpacked to planar 4:2:0 (chroma from the even rows).
struct Frame {
    std::uint32_t width = 0, height = 0;  // surface size
    orvex::Rect source{};
    orvex::Rect destination{};
    std::vector<std::uint8_t> y, cb, cr;
};

class Producer {
public:
    Producer();   // VM_Initialize on a fresh record, frame sink installed
    ~Producer();  // closes the module, removes the sink

    VmInterface& Record() { return *m_record; }
    platform::MessageQueue& Window() { return m_window; }

    // Feeds the stream on a thread of its own, in pieces of at most 3072
    // bytes while more than 3072 bytes are free, `pieceMs` apart (a source
    // that delivers at its own pace; 0: as fast as there is room). The
    // first picture gets time stamp firstPts; the start time is set from
    // it. With endOfStream the input is marked ended after the last byte.
    void StartFeeding(std::vector<std::uint8_t> stream, std::int64_t firstPts, bool endOfStream,
                      std::uint32_t pieceMs = 0);
    // Writes the picture counts of every GOP of `stream` (the first 99) to
    // the record's GOP table, as the splitter's picture scan does, so the
    // decoder's drop budget has them. Before StartFeeding.
    void WriteGopTable(const std::vector<std::uint8_t>& stream);
    // Stamps every picture of `stream` (the first 999) in the time-stamp
    // queue, `spacingMs` apart in display order from firstPts, as a
    // splitter does with a stamp on each picture's packet. Before
    // StartFeeding, which is then given no first stamp of its own.
    void WritePictureStamps(const std::vector<std::uint8_t>& stream, std::int64_t firstPts, std::int64_t spacingMs);
    void WaitFed();
    // Waits (up to timeoutMs) for a notification code; true when it came.
    static bool WaitNotify(std::int32_t code, std::uint32_t timeoutMs);
    static int NotifyCount(std::int32_t code);

    // Plays frame by frame (speed 0, one more frame per step) until done()
    // or the time-out: every decoded frame is shown, however slowly the
    // machine decodes, and none is dropped for lateness. True when done.
    bool StepUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);
    bool StepUntilEnded(std::uint32_t timeoutMs) {
        return StepUntil([] { return NotifyCount(vm_notify::StreamEnded) > 0; }, timeoutMs);
    }

    // Waits (up to timeoutMs) until the last frame step has been shown and
    // its frame has reached the sink, so no stepped frame is still on its
    // way. True when settled. Only while frames keep coming (input not
    // ended): at the end of the stream a step may find nothing to show.
    bool SettleStep(std::uint32_t timeoutMs = 10000);
    // Waits (up to timeoutMs) until every frame flipped so far has reached
    // the sink.
    static bool SettleFlips(std::uint32_t timeoutMs = 10000);

    std::vector<Frame> Frames();
    std::size_t FrameCount();
    bool WaitFrames(std::size_t count, std::uint32_t timeoutMs);
    // Waits (up to timeoutMs) until done(frames) holds, checked whenever a
    // frame arrives.
    bool WaitFramesUntil(const std::function<bool()>& done, std::uint32_t timeoutMs);

private:
    void Feed(std::vector<std::uint8_t> stream, std::int64_t firstPts, bool endOfStream, std::uint32_t pieceMs);

    std::unique_ptr<VmInterface> m_record;
    std::vector<std::uint8_t> m_videoRing, m_subpicRing;
    platform::MessageQueue m_window;
    std::thread m_feeder;
    std::atomic<bool> m_stopFeeding{false};
    std::mutex m_framesMutex;
    std::condition_variable m_framesChanged;
    std::vector<Frame> m_frames;
};

}  // namespace pictor_module_test
