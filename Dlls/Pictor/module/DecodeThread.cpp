#include "DecodeThread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "DisplayLock.h"
#include "DropBudget.h"
#include "FrameStore.h"
#include "Headers.h"
#include "Macroblock.h"
#include "MediaTime.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Render.h"
#include "RingSource.h"
#include "RunningTime.h"
#include "Signal.h"

namespace orvex::pictor {

namespace {

using ::pictor::BitReader;
using ::pictor::HeaderStatus;
using ::pictor::PictureContext;
using ::pictor::StreamHeaders;

enum class Start { Picture, SequenceEnd, SizeChanged, Unsupported };

// Every change the decode thread waits for is signalled; the time-outs only
// bound a wake-up that went missing. Ring data comes from the splitter,
// which may not signal yet: that wait re-checks more often.
constexpr std::uint32_t kStateWaitBoundMs = 250;
constexpr std::uint32_t kInputWaitBoundMs = 100;

// A decoded picture the decoder holds until its display turn.
struct Held {
    FrameNode* node = nullptr;
    std::int64_t pts = orvex::kNoTimeStamp;
    bool progressive = true;
    bool repeatFirstField = false;
    bool output = false;  // queued for display already
};

class Decoder {
public:
    void Run();

private:
    bool Stopping() const { return Vm().playState.load() == kStateStop || Vm().decodeQuit.load(); }
    void NewReader();
    std::int64_t StreamPosition() const { return m_readerBase + m_reader->Position(); }
    Start SequenceStart();
    bool SetupSequence();
    void ReleaseSequence(bool keepHeaders = false);
    void TakeFirstPts();
    void ResumePts();
    void DecodePicture(std::int64_t pts);
    void DecodeInto(FrameNode* node, bool secondField, const Held* forward, const Held* backward);
    void Output(Held& h, bool reference);
    // A frame's display slot passes (a repeated first field adds half of
    // one more), without rounding loss.
    void Advance(bool repeatFirstField) {
        m_running.SetRate(m_headers.sequence);
        m_running.AdvanceFrame(repeatFirstField);
    }
    // Decode time of a picture: milliseconds since `start`, less the time
    // spent waiting for ring data meanwhile (the input's pace, not the
    // decoder's).
    struct DecodeClock {
        std::uint64_t startMs, waitedMs;
    };
    DecodeClock StartDecodeClock() const { return {platform::tick_ms64(), m_source.WaitedMs()}; }
    std::uint32_t DecodeMs(const DecodeClock& c) const {
        const std::uint64_t all = platform::tick_ms64() - c.startMs, waited = m_source.WaitedMs() - c.waitedMs;
        return static_cast<std::uint32_t>(all > waited ? all - waited : 0);
    }
    void FlushDecodedFrame();
    void EndRun();
    void RunBudget();
    void ShowFirstPicture();
    // Weave or interpolate, by the property or else by the picture.
    int DisplayModeFor(const Held& h) const;

    RingSource m_source;
    std::unique_ptr<BitReader> m_reader;
    std::int64_t m_readerBase = 0;
    StreamHeaders m_headers;
    std::unique_ptr<PictureContext> m_context = std::make_unique<PictureContext>();
    DropPolicy m_policy;
    LatenessGate m_lateness;
    int m_mbColumns = 0, m_mbRows = 0;
    std::uint32_t m_width = 0, m_height = 0;
    Held m_older, m_newest;
    Held m_pending;          // a frame whose first field is decoded
    bool m_pendingIsB = false;
    int m_pendingParity = 0;
    bool m_pendingDropped = false;  // the first field was dropped: skip the second
    ::pictor::RunningTime m_running;
    std::int64_t m_lastStamp = 0;  // the last picture time stamp seen
    std::int64_t m_pictureStart = 0;  // stream position of the last picture start code
    bool m_failed = false;          // a sequence was refused; idle until stop
    bool m_firstOfRun = false;      // the next reference completed is drawn at once
};

void Decoder::NewReader() {
    m_reader = std::make_unique<BitReader>(&m_source);
    m_readerBase = m_source.Taken();
}

Start Decoder::SequenceStart() {
    BitReader& br = *m_reader;
    if (m_headers.sequence.horizontalSize == 0) {
        for (;;) {
            br.NextStartCode();
            const std::uint32_t code = br.GetBits32();
            if (code == ::pictor::kSequenceEndCode && br.AtEnd()) return Start::SequenceEnd;
            if (code != ::pictor::kSequenceHeaderCode) continue;
            const HeaderStatus st = m_headers.ParseSequenceHeader(br);
            if (st == HeaderStatus::Unsupported) return Start::Unsupported;
            if (st == HeaderStatus::Ok) break;
        }
    }
    for (;;) {
        br.NextStartCode();
        const std::uint32_t code = br.GetBits32();
        switch (code) {
            case ::pictor::kPictureStartCode:
                m_pictureStart = StreamPosition() - 4;
                if (m_headers.ParsePictureHeader(br) != HeaderStatus::Ok) continue;
                if (m_headers.picture.structure != ::pictor::kFramePicture && (m_mbRows & 1)) continue;
                return Start::Picture;
            case ::pictor::kSequenceHeaderCode: {
                const int w = m_headers.sequence.horizontalSize, h = m_headers.sequence.verticalSize;
                const HeaderStatus st = m_headers.ParseSequenceHeader(br);
                if (st == HeaderStatus::Unsupported) return Start::Unsupported;
                if (Vm().sequenceReady.load() &&
                    (w != m_headers.sequence.horizontalSize || h != m_headers.sequence.verticalSize))
                    return Start::SizeChanged;
                break;
            }
            case ::pictor::kSequenceEndCode:
                return Start::SequenceEnd;
            case ::pictor::kGroupStartCode:
                m_headers.ParseGopHeader(br);
                RunBudget();
                break;
            default:
                break;
        }
    }
}

void Decoder::RunBudget() {
    ModuleState& vm = Vm();
    // Lateness counts only where dropping can help (LatenessGate): only the
    // decode times count behind a fast clock or a slow input.
    const bool lateCounts =
        m_lateness.Counts(platform::tick_ms64(), vm.clock.Now(), vm.clock.Rate(), m_source.WaitedMs());
    m_policy.OnGop(*vm.record, m_headers.picture.structure != ::pictor::kFramePicture, m_headers.sequence.framePeriod,
                   vm.speed.load(), Store().WaitingCount(), lateCounts ? vm.latenessMs.load() : 0);
}

bool Decoder::SetupSequence() {
    const ::pictor::SequenceHeader& s = m_headers.sequence;
    m_mbColumns = (s.horizontalSize + 15) / 16;
    m_mbRows = ::pictor::FrameMbRows(s);
    m_width = static_cast<std::uint32_t>(m_mbColumns) * 16;
    m_height = static_cast<std::uint32_t>(m_mbRows) * 16;
    if (m_width == 0 || m_height == 0 || s.framePeriod <= 0) {
        Vm().lastError.store(pictor_result::NoMemory);
        return false;
    }
    if (AllocRenderBuffers(m_width, m_height) != 0) return false;
    m_older = m_newest = m_pending = Held{};
    Vm().sequenceReady.store(true);
    return true;
}

void Decoder::ReleaseSequence(bool keepHeaders) {
    FrameStore& store = Store();
    if (m_pending.node && m_pendingIsB) store.Release(m_pending.node);
    store.DropReference(m_older.node);
    store.DropReference(m_newest.node);
    m_older = m_newest = m_pending = Held{};
    // At the end of a stream its last picture stands (a menu's still is
    // drawn again as its highlight changes); a new size replaces it at once.
    FreeRenderBuffers(!keepHeaders);
    // The next run starts at a sequence header of its own.
    if (!keepHeaders) m_headers.sequence.horizontalSize = m_headers.sequence.verticalSize = 0;
    Vm().sequenceReady.store(false);
}

void Decoder::TakeFirstPts() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    constexpr std::uint32_t kUsed = VmInterface::kPtsQueueUsed;
    // Entries are written before the payload they stamp, so with data in
    // hand an empty queue means the stream carries no stamps.
    std::int64_t first = orvex::kNoTimeStamp;
    const std::uint32_t write = r.PtsWriteIndex.load(std::memory_order_acquire) % kUsed;
    for (std::uint32_t i = r.PtsReadIndex.load() % kUsed; i != write; i = (i + 1) % kUsed) {
        if (r.PtsQueue[i].Pts != orvex::kNoTimeStamp) {
            first = r.PtsQueue[i].Pts;
            break;
        }
    }
    m_running.Set(first == orvex::kNoTimeStamp ? 0 : first);
    std::scoped_lock lock(vm.clockStartLock);
    if (vm.clockStart.load() && !vm.clockRunning.load()) {
        vm.clock.Set(vm.pendingStart.load());
        vm.clockStart.store(false);
    }
}

void Decoder::ResumePts() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    constexpr std::uint32_t kUsed = VmInterface::kPtsQueueUsed;
    const std::uint32_t read = r.PtsReadIndex.load() % kUsed;
    std::int64_t pts = 0;
    if (read != r.PtsWriteIndex.load(std::memory_order_acquire) % kUsed && r.PtsQueue[read].Pts != orvex::kNoTimeStamp) {
        const bool field = m_headers.picture.structure != ::pictor::kFramePicture;
        std::int64_t back = m_headers.sequence.framePeriod * (SkipPictureScan(r, field) + 1);
        if (field) back /= 2;
        pts = std::max<std::int64_t>(0, r.PtsQueue[read].Pts - back);
    }
    m_running.Set(pts);
    DisplayLock lock;
    if (!vm.stillHold.load()) vm.clock.Set(pts);
}

void Decoder::DecodeInto(FrameNode* node, bool secondField, const Held* forward, const Held* backward) {
    const auto planesOf = [](const Held* h) {
        return h && h->node ? ::pictor::FramePlanes{h->node->luma, h->node->chroma} : ::pictor::FramePlanes{};
    };
    PictureContext& c = *m_context;
    ::pictor::StartPicture(c, *m_reader, m_headers, m_mbColumns, m_mbRows, {node->luma, node->chroma},
                           planesOf(forward), planesOf(backward), secondField);
    ::pictor::DecodeSlices(c);
}

int Decoder::DisplayModeFor(const Held& h) const {
    const int setting = Vm().frameDisplayMode.load();
    if (setting == 1) return kDisplayWeave;
    if (setting == 2) return kDisplayInterpolate;
    return m_headers.sequence.progressiveSequence || h.progressive ? kDisplayWeave : kDisplayInterpolate;
}

void Decoder::Output(Held& h, bool reference) {
    if (!h.node || h.output) return;
    if (h.pts != orvex::kNoTimeStamp) {
        m_running.Set(h.pts);
        m_lastStamp = h.pts;
    }
    const std::int64_t lateMs = std::max<std::int64_t>(0, (Vm().clock.Now() - m_running.Ticks()) / 90);
    Store().Queue(h.node, m_running.Ticks(), reference, DisplayModeFor(h), lateMs);
    h.output = true;
    Advance(h.repeatFirstField);
}

void Decoder::DecodePicture(std::int64_t pts) {
    FrameStore& store = Store();
    const ::pictor::PictureHeader& ph = m_headers.picture;
    const int type = ph.codingType;
    const bool isB = type == ::pictor::kPictureB;
    const bool field = ph.structure != ::pictor::kFramePicture;
    const int parity = ph.structure == ::pictor::kBottomField ? 1 : 0;

    if (field && (m_pending.node || m_pendingDropped)) {
        if (parity != m_pendingParity) {
            // The second field of the pending frame.
            if (m_pendingDropped) {
                m_pendingDropped = false;
                return;
            }
            const DecodeClock started = StartDecodeClock();
            DecodeInto(m_pending.node, true, isB ? &m_older : &m_older, isB ? &m_newest : nullptr);
            m_policy.RecordDecodeTime(type, DecodeMs(started));
            if (m_pendingIsB) Output(m_pending, false);
            m_pending = Held{};
            if (!isB) ShowFirstPicture();
            return;
        }
        // Two fields of one parity: the lone first field is given up.
        if (m_pendingIsB && m_pending.node) store.Release(m_pending.node);
        m_pending = Held{};
        m_pendingDropped = false;
    }

    if (m_policy.PicturesSinceBudget() >= 30) RunBudget();
    const bool missing = isB ? (!m_older.node || !m_newest.node) : (type == ::pictor::kPictureP && !m_newest.node);
    const bool drop = m_policy.Decide(type) || missing;

    if (!isB) {
        // A new reference: the newest one so far is now due for display.
        Output(m_newest, true);
        store.DropReference(m_older.node);
        m_older = m_newest;
        m_newest = Held{};
    }
    if (drop) {
        if (isB) Advance(ph.repeatFirstField);  // its display slot passes
        if (field) {
            m_pendingDropped = true;
            m_pendingParity = parity;
        }
        return;
    }
    FrameNode* node = store.GetFree();
    if (!node) return;  // stopping
    Held h{node, pts, ph.progressiveFrame != 0, ph.repeatFirstField != 0, false};
    const DecodeClock started = StartDecodeClock();
    DecodeInto(node, false, &m_older, isB ? &m_newest : nullptr);
    if (!field) m_policy.RecordDecodeTime(type, DecodeMs(started));
    if (!isB) m_newest = h;
    if (!isB && !field) ShowFirstPicture();
    if (field) {
        m_pending = h;
        m_pendingIsB = isB;
        m_pendingParity = parity;
        return;
    }
    if (isB) Output(h, false);
}

// The first picture of a run appears as soon as it is decoded, whatever its
// time, and is not queued again: a still or the start of a scene shows at once.
void Decoder::ShowFirstPicture() {
    if (!m_firstOfRun || !m_newest.node) return;
    m_firstOfRun = false;
    ModuleState& vm = Vm();
    while (!platform::wait_until(StateKey(), kStateWaitBoundMs,
                                 [&] { return Display().overlayReady.load() || Stopping(); })) {
    }
    if (Stopping()) return;
    {
        std::scoped_lock lock(vm.queueLock);
        m_newest.node->mode = DisplayModeFor(m_newest);
    }
    PresentFrameNode(m_newest.node);
    if (m_newest.pts != orvex::kNoTimeStamp) {
        m_running.Set(m_newest.pts);
        m_lastStamp = m_newest.pts;
    }
    vm.lastPosition.store(m_running.Ticks());
    m_newest.output = true;
    Advance(m_newest.repeatFirstField);
}

void Decoder::FlushDecodedFrame() {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    if (m_pending.node && m_pendingIsB) Output(m_pending, false);
    m_pending = Held{};
    FrameNode* flushed = nullptr;
    if (m_newest.node && !m_newest.output) {
        Output(m_newest, true);
        flushed = m_newest.node;
    }
    if (!vm.awaitedFrame.load()) return;
    bool holdEnded = false;
    {
        DisplayLock lock;
        FrameNode* awaited = flushed ? flushed : store.LastWaiting();
        vm.resumeTime.store(m_lastStamp);
        if (awaited) {
            std::scoped_lock q(vm.queueLock);
            // The render thread may have shown the flushed frame already.
            holdEnded = (awaited->flags & kNodeWaiting) == 0;
            if (!holdEnded) {
                awaited->awaited = true;
                store.awaited = awaited;
            }
        } else {
            holdEnded = true;
        }
        if (holdEnded) {
            vm.clock.Set(m_lastStamp);
            vm.stillHold.store(false);
            vm.discontinuity.store(1);
            vm.referencePts.store(vm.pendingReferencePts.load());
        }
    }
    if (holdEnded) SignalStateChange();
}

// A drain that finds no decoded picture to wait for (none had come since
// the last stop) ends its hold at once.
void EndHoldWithNothingToShow() {
    ModuleState& vm = Vm();
    {
        DisplayLock lock;
        if (!vm.stillHold.load()) return;
        vm.stillHold.store(false);
        vm.discontinuity.store(1);
        vm.referencePts.store(vm.pendingReferencePts.load());
    }
    SignalStateChange();
}

// Unread bytes in the video ring.
bool RingHoldsData(const VmInterface& r) {
    return ((r.VideoWriteIndex.load(std::memory_order_acquire) - r.VideoReadIndex.load(std::memory_order_relaxed)) &
            (VmInterface::kVideoRingSize - 1)) != 0;
}

void Decoder::Run() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    NewReader();
    m_policy.Reset();
    bool wasStopped = true;
    auto fail = [&] {
        vm.lastError.store(pictor_result::NoMemory);
        if (r.NotifyCallback) r.NotifyCallback(vm_notify::DecoderError);
        m_failed = true;
    };
    while (!vm.decodeQuit.load()) {
        const std::int32_t state = vm.playState.load();
        if (state == kStatePlay && !m_failed) {
            vm.decoderIdle.store(false);
            if (vm.awaitedFrame.exchange(false)) {
                // Resuming after a drain: only time stamps start again.
                if (!vm.sequenceReady.load()) EndHoldWithNothingToShow();
            } else {
                if (wasStopped) m_policy.Reset();
                m_lateness.Reset();
                vm.latenessMs.store(0);
                m_firstOfRun = true;
            }
            wasStopped = false;
            if (m_reader->AtEnd()) NewReader();
            const bool resumed = vm.sequenceReady.load();
            if (!resumed) {
                const Start st = SequenceStart();
                if (st == Start::Unsupported) {
                    fail();
                    continue;
                }
                if (st != Start::Picture) {
                    // Nothing more to decode and the last run's pictures
                    // were shown before its store was released.
                    if (r.EndOfStream.load() && m_reader->AtEnd()) {
                        vm.endShown.store(true);
                        SignalStateChange();
                    }
                    if (m_reader->AtEnd()) NewReader();
                    // Until the splitter writes again, clears the end of
                    // its input, or the state changes.
                    platform::wait_until(&r.VideoWriteIndex, kInputWaitBoundMs, [&] {
                        return vm.decodeQuit.load() || vm.playState.load() != kStatePlay || vm.awaitedFrame.load() ||
                               !r.EndOfStream.load() || RingHoldsData(r);
                    });
                    continue;
                }
                vm.endShown.store(false);
                if (!SetupSequence()) {
                    if (r.NotifyCallback) r.NotifyCallback(vm_notify::DecoderError);
                    m_failed = true;
                    continue;
                }
                if (!Stopping()) {
                    TakeFirstPts();
                    DecodePicture(FetchPicturePts(r, m_pictureStart));
                }
            } else {
                ResumePts();
            }
            vm.rendering.store(true);
            WakeRender();
            while (!Stopping()) {
                if (vm.playState.load() == kStatePause) {
                    platform::wait_until(StateKey(), kStateWaitBoundMs, [&] {
                        return vm.playState.load() != kStatePause || vm.decodeQuit.load();
                    });
                    continue;
                }
                const Start st = SequenceStart();
                if (st == Start::SequenceEnd) break;
                if (st == Start::Unsupported) {
                    fail();
                    break;
                }
                if (st == Start::SizeChanged) {
                    // New buffers for the new size, after the old frames.
                    FlushDecodedFrame();
                    ReleaseSequence(true);
                    if (!SetupSequence()) {
                        if (r.NotifyCallback) r.NotifyCallback(vm_notify::DecoderError);
                        m_failed = true;
                        break;
                    }
                    // Freeing the old buffers paused the render loop.
                    vm.rendering.store(true);
                    WakeRender();
                    continue;
                }
                const bool secondField = m_pending.node || m_pendingDropped;
                const std::int64_t pts =
                    secondField ? orvex::kNoTimeStamp : FetchPicturePts(r, m_pictureStart);
                DecodePicture(pts);
            }
            EndRun();
            continue;
        }
        if (state == kStateStop) {
            if (!wasStopped) {
                NewReader();
                m_source.ResetTaken();
                m_headers = StreamHeaders{};
                m_failed = false;
                r.EndOfStream.store(0);  // a new stream starts after a stop
                vm.endShown.store(false);
                wasStopped = true;
            }
            vm.decoderIdle.store(true);
            SignalStateChange();
        } else if (m_failed && r.EndOfStream.load() && !vm.endShown.load()) {
            vm.endShown.store(true);  // a failed stream shows nothing more
            SignalStateChange();
        }
        if (m_failed && state == kStatePlay && !r.EndOfStream.load()) {
            // A failed stream waits for its end (or a stop).
            platform::wait_until(&r.VideoWriteIndex, kInputWaitBoundMs, [&] {
                return vm.decodeQuit.load() || vm.playState.load() != state || r.EndOfStream.load();
            });
        } else {
            platform::wait_until(StateKey(), kStateWaitBoundMs,
                                 [&] { return vm.decodeQuit.load() || vm.playState.load() != state; });
        }
    }
}

// The end of a run: the last decoded picture is queued, and unless a drain
// keeps them, the buffers go once every frame was shown. The drain lock
// covers only the decision, not the wait for the frames nor the report.
void Decoder::EndRun() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    bool release;
    {
        std::scoped_lock lock(vm.drainLock);
        vm.drainRunning.store(true);
        const bool stop = Stopping();
        if (!stop) FlushDecodedFrame();
        release = !vm.awaitedFrame.load() || stop;
    }
    bool reportEnd = false;
    if (release) {
        ReleaseSequence();
        if (vm.playState.load() == kStateStop) {
            r.EndOfStream.store(0);
        } else {
            reportEnd = !vm.decodeQuit.load() && !m_failed && r.NotifyCallback;
        }
    }
    vm.drainRunning.store(false);
    SignalStateChange();
    if (reportEnd) r.NotifyCallback(vm_notify::StreamEnded);
}

}  // namespace

void VideoDecodeThread() {
    auto decoder = std::make_unique<Decoder>();
    decoder->Run();
    Vm().decoderIdle.store(true);
    Vm().decodeEnded.store(true);
    SignalStateChange();
}

}  // namespace orvex::pictor
