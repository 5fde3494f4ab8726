#include "DecodeThread.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "DropBudget.h"
#include "FrameStore.h"
#include "Headers.h"
#include "Macroblock.h"
#include "MediaTime.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Render.h"
#include "RingSource.h"
#include "Thread.h"

namespace orvex::pictor {

namespace {

using ::pictor::BitReader;
using ::pictor::HeaderStatus;
using ::pictor::PictureContext;
using ::pictor::StreamHeaders;

enum class Start { Picture, SequenceEnd, SizeChanged, Unsupported };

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
    void Advance(bool repeatFirstField) {
        const std::int64_t period = m_headers.sequence.framePeriod;
        m_running += period + (repeatFirstField ? period / 2 : 0);
    }
    void FlushDecodedFrame();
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
    int m_mbColumns = 0, m_mbRows = 0;
    std::uint32_t m_width = 0, m_height = 0;
    Held m_older, m_newest;
    Held m_pending;          // a frame whose first field is decoded
    bool m_pendingIsB = false;
    int m_pendingParity = 0;
    bool m_pendingDropped = false;  // the first field was dropped: skip the second
    std::int64_t m_running = 0;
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
    m_policy.OnGop(*vm.record, m_headers.picture.structure != ::pictor::kFramePicture, m_headers.sequence.framePeriod,
                   vm.speed.load(), Store().WaitingCount(), vm.latenessMs.load());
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
    FreeRenderBuffers();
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
    m_running = first == orvex::kNoTimeStamp ? 0 : first;
    std::scoped_lock lock(vm.displayLock);
    if (vm.clockStart.load() && !vm.clockRunning.load()) {
        vm.clock.store(vm.pendingStart.load());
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
    m_running = pts;
    std::scoped_lock lock(vm.displayLock);
    if (!vm.stillHold.load()) vm.clock.store(pts);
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
        m_running = h.pts;
        m_lastStamp = h.pts;
    }
    Store().Queue(h.node, m_running, reference, DisplayModeFor(h));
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
            const std::uint32_t t0 = platform::tick_ms();
            DecodeInto(m_pending.node, true, isB ? &m_older : &m_older, isB ? &m_newest : nullptr);
            m_policy.RecordDecodeTime(type, platform::elapsed_ms(t0, platform::tick_ms()));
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
    const std::uint32_t t0 = platform::tick_ms();
    DecodeInto(node, false, &m_older, isB ? &m_newest : nullptr);
    if (!field) m_policy.RecordDecodeTime(type, platform::elapsed_ms(t0, platform::tick_ms()));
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
    while (!Display().overlayReady.load() && !Stopping()) platform::sleep_ms(10);
    if (Stopping()) return;
    {
        std::scoped_lock lock(vm.queueLock);
        m_newest.node->mode = DisplayModeFor(m_newest);
    }
    PresentFrameNode(m_newest.node);
    if (m_newest.pts != orvex::kNoTimeStamp) {
        m_running = m_newest.pts;
        m_lastStamp = m_newest.pts;
    }
    vm.lastPosition.store(m_running);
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
    std::scoped_lock lock(vm.displayLock);
    FrameNode* awaited = flushed ? flushed : store.LastWaiting();
    vm.resumeTime.store(m_lastStamp);
    if (awaited) {
        std::scoped_lock q(vm.queueLock);
        awaited->awaited = true;
        store.awaited = awaited;
    } else {
        vm.clock.store(m_lastStamp);
        vm.stillHold.store(false);
        vm.discontinuity.store(1);
        vm.referencePts.store(vm.pendingReferencePts.load());
    }
}

// A drain that finds no decoded picture to wait for (none had come since
// the last stop) ends its hold at once.
void EndHoldWithNothingToShow() {
    ModuleState& vm = Vm();
    std::scoped_lock lock(vm.displayLock);
    if (!vm.stillHold.load()) return;
    vm.stillHold.store(false);
    vm.discontinuity.store(1);
    vm.referencePts.store(vm.pendingReferencePts.load());
}

void Decoder::Run() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    NewReader();
    m_policy.Reset();
    bool wasStopped = true;
    while (!vm.decodeQuit.load()) {
        const std::int32_t state = vm.playState.load();
        if (state == kStatePlay && !m_failed) {
            vm.decoderIdle.store(false);
            if (vm.awaitedFrame.exchange(false)) {
                // Resuming after a drain: only time stamps start again.
                if (!vm.sequenceReady.load()) EndHoldWithNothingToShow();
            } else {
                if (wasStopped) m_policy.Reset();
                m_firstOfRun = true;
            }
            wasStopped = false;
            if (m_reader->AtEnd()) NewReader();
            const bool resumed = vm.sequenceReady.load();
            if (!resumed) {
                const Start st = SequenceStart();
                if (st == Start::Unsupported) {
                    vm.lastError.store(pictor_result::NoMemory);
                    if (r.NotifyCallback) r.NotifyCallback(vm_notify::DecoderError);
                    m_failed = true;
                    continue;
                }
                if (st != Start::Picture) {
                    // Nothing more to decode and the last run's pictures
                    // were shown before its store was released.
                    if (r.EndOfStream.load() && m_reader->AtEnd()) vm.endShown.store(true);
                    if (m_reader->AtEnd()) NewReader();
                    platform::sleep_ms(10);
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
            if (vm.rendering) vm.rendering->set();
            while (!Stopping()) {
                if (vm.playState.load() == kStatePause) {
                    platform::sleep_ms(10);
                    continue;
                }
                const Start st = SequenceStart();
                if (st == Start::SequenceEnd) break;
                if (st == Start::Unsupported) {
                    vm.lastError.store(pictor_result::NoMemory);
                    if (r.NotifyCallback) r.NotifyCallback(vm_notify::DecoderError);
                    m_failed = true;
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
                    if (vm.rendering) vm.rendering->set();  // freeing the old buffers paused the render loop
                    continue;
                }
                const bool secondField = m_pending.node || m_pendingDropped;
                const std::int64_t pts =
                    secondField ? orvex::kNoTimeStamp : FetchPicturePts(r, m_pictureStart);
                DecodePicture(pts);
            }
            {
                std::scoped_lock lock(vm.drainLock);
                vm.drainRunning.store(true);
                const bool stop = Stopping();
                if (!stop) FlushDecodedFrame();
                if (!vm.awaitedFrame.load() || stop) {
                    ReleaseSequence();
                    if (vm.playState.load() == kStateStop) {
                        r.EndOfStream.store(0);
                    } else if (!vm.decodeQuit.load() && !m_failed && r.NotifyCallback) {
                        r.NotifyCallback(vm_notify::StreamEnded);
                    }
                }
                vm.drainRunning.store(false);
            }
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
        } else if (m_failed && r.EndOfStream.load()) {
            vm.endShown.store(true);  // a failed stream shows nothing more
        }
        platform::sleep_ms(10);
    }
}

}  // namespace

void VideoDecodeThread() {
    auto decoder = std::make_unique<Decoder>();
    decoder->Run();
    Vm().decoderIdle.store(true);
    Vm().decodeEnded.store(true);
}

}  // namespace orvex::pictor
