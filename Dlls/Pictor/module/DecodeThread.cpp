#include "DecodeThread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "DisplayLock.h"
#include "DropBudget.h"
#include "FrameStore.h"
#include "MediaTime.h"
#include "ModuleState.h"
#include "Overlay.h"
#include "Pictor.h"
#include "Pictures.h"
#include "Render.h"
#include "RingSource.h"
#include "Signal.h"
#include "SubpictureDecoder.h"

namespace orvex::pictor {

namespace {

using ::pictor::NextStep;
using ::pictor::OutputPicture;
using ::pictor::PictureOutcome;

enum class Start { Picture, SequenceEnd, SizeChanged, Unsupported };

// Every change the decode thread waits for is signalled; the time-outs only
// bound a wake-up that went missing. Ring data comes from the splitter,
// which may not signal yet: that wait re-checks more often.
constexpr std::uint32_t kStateWaitBoundMs = 250;
constexpr std::uint32_t kInputWaitBoundMs = 100;
// The longest a run's first picture waits for the subpicture units written
// with it (a subpicture thread that does not signal).
constexpr std::uint32_t kSubpictureCatchUpBoundMs = 250;

// The frame store lends the picture layer its frames.
class StoreFrames final : public ::pictor::FrameAllocator {
public:
    bool SetUp(int width, int height) override {
        return AllocRenderBuffers(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)) == 0;
    }
    bool Acquire(::pictor::Frame& frame) override {
        FrameNode* node = Store().GetFree();
        if (!node) return false;
        frame = {{node->luma, node->chroma}, node};
        return true;
    }
    void Release(const ::pictor::Frame& frame) override { Store().Release(NodeOf(frame)); }
    void DropReference(const ::pictor::Frame& frame) override { Store().DropReference(NodeOf(frame)); }
    static FrameNode* NodeOf(const ::pictor::Frame& frame) { return static_cast<FrameNode*>(frame.handle); }
};

class Decoder final : public ::pictor::OutputSink {
public:
    void Run();
    // Queues a picture for display at its time.
    void Output(const OutputPicture& p) override;

private:
    bool Stopping() const { return Vm().playState.load() == kStateStop || Vm().decodeQuit.load(); }
    void NewReader();
    Start SequenceStart();
    bool SetupSequence();
    void ReleaseSequence(bool keepHeaders = false);
    void TakeFirstPts();
    void ResumePts();
    void DecodePicture();
    // Decode time of a picture: milliseconds since `start`, less the time
    // spent waiting meanwhile for ring data (the input's pace) and for a
    // free frame (the display's pace, which a pause stands still): neither
    // is the decoder's.
    struct DecodeClock {
        std::uint64_t startMs, waitedMs;
    };
    std::uint64_t WaitedMs() const { return m_source.WaitedMs() + Store().FreeWaitedMs(); }
    DecodeClock StartDecodeClock() const { return {platform::tick_ms64(), WaitedMs()}; }
    std::uint32_t DecodeMs(const DecodeClock& c) const {
        const std::uint64_t all = platform::tick_ms64() - c.startMs, waited = WaitedMs() - c.waitedMs;
        return static_cast<std::uint32_t>(all > waited ? all - waited : 0);
    }
    void FlushDecodedFrame();
    void EndRun();
    void RunBudget();
    void ShowFirstPicture();
    // Weave or interpolate, by the property or else by the picture.
    int DisplayModeFor(bool progressiveFrame) const;
    const ::pictor::StreamHeaders& Headers() const { return m_pictures.Headers(); }

    RingSource m_source;
    StoreFrames m_frames;
    ::pictor::PictureDecoder m_pictures{m_source, m_frames, *this};
    DropPolicy m_policy;
    LatenessGate m_lateness;
    std::int64_t m_readerBase = 0;    // stream position where the reader started
    std::int64_t m_lastStamp = 0;     // the last picture time stamp seen
    std::uint32_t m_firstFieldMs = 0; // decode time of a pending first field
    FrameNode* m_lastQueued = nullptr;  // the last frame queued for display
    bool m_failed = false;            // a sequence was refused; idle until stop
    bool m_firstOfRun = false;        // the next reference completed is drawn at once
    std::uint32_t m_stateChangesSeen = 0;  // play state changes when the lateness gate last looked
};

void Decoder::NewReader() {
    m_pictures.ResetReader();
    m_readerBase = m_source.Taken();
}

Start Decoder::SequenceStart() {
    for (;;) {
        switch (m_pictures.NextPicture()) {
            case NextStep::Picture: return Start::Picture;
            case NextStep::SequenceEnd: return Start::SequenceEnd;
            case NextStep::SizeChanged:
                if (!Vm().sequenceReady.load()) continue;  // nothing set up for the old size
                return Start::SizeChanged;
            case NextStep::Unsupported: return Start::Unsupported;
            case NextStep::Group: RunBudget(); break;
        }
    }
}

void Decoder::RunBudget() {
    ModuleState& vm = Vm();
    // A window of the lateness gate across a pause (or any change of the
    // play state) would see a clock that stood and judge lateness the
    // decoder's: the first verdict after it comes from time played.
    const std::uint32_t changes = vm.playStateChanges.load(std::memory_order_acquire);
    if (changes != m_stateChangesSeen) {
        m_stateChangesSeen = changes;
        m_lateness.Reset();
    }
    // Lateness counts only where dropping can help (LatenessGate): only the
    // decode times count behind a fast clock or a slow input.
    const bool lateCounts =
        m_lateness.Counts(platform::tick_ms64(), vm.clock.Now(), vm.clock.Rate(), m_source.WaitedMs());
    m_policy.OnGop(*vm.record, Headers().picture.structure != ::pictor::kFramePicture, Headers().sequence.framePeriod,
                   vm.speed.load(), Store().WaitingCount(), lateCounts ? vm.latenessMs.load() : 0);
}

bool Decoder::SetupSequence() {
    if (!m_pictures.SetUpSequence()) {
        // The store reports its own failure; a size it was never asked for
        // is one of ours.
        if (m_pictures.CodedWidth() == 0 || m_pictures.CodedHeight() == 0 || Headers().sequence.framePeriod <= 0)
            Vm().lastError.store(pictor_result::NoMemory);
        return false;
    }
    m_lastQueued = nullptr;
    Vm().sequenceReady.store(true);
    return true;
}

void Decoder::ReleaseSequence(bool keepHeaders) {
    m_pictures.ReleaseSequence(keepHeaders);
    m_lastQueued = nullptr;
    // At the end of a stream its last picture stands (a menu's still is
    // drawn again as its highlight changes); a new size replaces it at once.
    FreeRenderBuffers(!keepHeaders);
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
    m_pictures.Running().Set(first == orvex::kNoTimeStamp ? 0 : first);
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
        const bool field = Headers().picture.structure != ::pictor::kFramePicture;
        std::int64_t back = Headers().sequence.framePeriod * (SkipPictureScan(r, field) + 1);
        if (field) back /= 2;
        pts = std::max<std::int64_t>(0, r.PtsQueue[read].Pts - back);
    }
    m_pictures.Running().Set(pts);
    DisplayLock lock;
    if (!vm.stillHold.load()) vm.clock.Set(pts);
}

int Decoder::DisplayModeFor(bool progressiveFrame) const {
    const int setting = Vm().frameDisplayMode.load();
    if (setting == 1) return kDisplayWeave;
    if (setting == 2) return kDisplayInterpolate;
    return Headers().sequence.progressiveSequence || progressiveFrame ? kDisplayWeave : kDisplayInterpolate;
}

void Decoder::Output(const OutputPicture& p) {
    if (p.stamped) m_lastStamp = p.pts;
    const std::int64_t lateMs = std::max<std::int64_t>(0, (Vm().clock.Now() - p.pts) / 90);
    FrameNode* node = StoreFrames::NodeOf(p.frame);
    node->aspectWidth = p.aspect.width;
    node->aspectHeight = p.aspect.height;
    Store().Queue(node, p.pts, p.reference, DisplayModeFor(p.progressiveFrame), lateMs);
    m_lastQueued = node;
}

// One picture through the picture layer: the drop decision, the decode and
// its time, and the first picture of a run drawn at once.
void Decoder::DecodePicture() {
    const bool secondField = m_pictures.SecondFieldDue();
    const std::int64_t pts =
        secondField ? orvex::kNoTimeStamp : FetchPicturePts(*Vm().record, m_readerBase + m_pictures.PictureStart());
    bool drop = false;
    if (!secondField) {
        if (m_policy.PicturesSinceBudget() >= 30) RunBudget();
        // A capture of every picture keeps them all, however late.
        drop = m_policy.Decide(Headers().picture.codingType) && !platform::OverlayShowsEveryPicture();
    }
    const int type = Headers().picture.codingType;
    const DecodeClock started = StartDecodeClock();
    const PictureOutcome outcome = m_pictures.DecodePicture(pts, drop);
    switch (outcome) {
        case PictureOutcome::FirstField:
            m_firstFieldMs = DecodeMs(started);
            break;
        case PictureOutcome::FrameComplete:
        case PictureOutcome::ReferenceComplete:
            // A field pair's time is that of both fields.
            m_policy.RecordDecodeTime(type, DecodeMs(started) + (secondField ? m_firstFieldMs : 0));
            if (outcome == PictureOutcome::ReferenceComplete) ShowFirstPicture();
            break;
        default:
            break;
    }
}

// The first picture of a run appears as soon as it is decoded, whatever its
// time, and is not queued again: a still or the start of a scene shows at once.
void Decoder::ShowFirstPicture() {
    if (!m_firstOfRun) return;
    m_firstOfRun = false;
    ModuleState& vm = Vm();
    while (!platform::wait_until(StateKey(), kStateWaitBoundMs,
                                 [&] { return Display().overlayReady.load() || Stopping(); })) {
    }
    if (Stopping()) return;
    OutputPicture p;
    if (!m_pictures.TakeNewestReference(p)) return;
    FrameNode* node = StoreFrames::NodeOf(p.frame);
    {
        std::scoped_lock lock(vm.queueLock);
        node->mode = DisplayModeFor(p.progressiveFrame);
        node->aspectWidth = p.aspect.width;
        node->aspectHeight = p.aspect.height;
    }
    // The subpicture units written with it (a menu's buttons) are played
    // first: the subpicture thread may still be decoding them.
    WaitSubpictureCaughtUp(kSubpictureCatchUpBoundMs, [this] { return Stopping(); });
    if (Stopping()) return;
    // Drawn at its own time: the subpicture and the button highlight that
    // came with it (a menu's first picture) are on it from the start. The
    // picture on screen is this one from its flip on (VM_GetTimeMs); one
    // that could not be drawn leaves the one before.
    vm.lastPosition.store(p.pts);
    const std::int64_t before = vm.shownPts.exchange(p.pts);
    if (!PresentFrameNode(node, p.pts)) {
        std::int64_t drawn = p.pts;
        vm.shownPts.compare_exchange_strong(drawn, before);
    }
    if (p.stamped) m_lastStamp = p.pts;
}

void Decoder::FlushDecodedFrame() {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    m_lastQueued = nullptr;
    m_pictures.Flush();
    FrameNode* flushed = m_lastQueued;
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
        // The count first: a change made after it is read is waited out.
        const std::uint32_t changes = vm.playStateChanges.load(std::memory_order_acquire);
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
            if (m_pictures.Reader().AtEnd()) NewReader();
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
                    if (r.EndOfStream.load() && m_pictures.Reader().AtEnd()) {
                        vm.endShown.store(true);
                        SignalStateChange();
                    }
                    if (m_pictures.Reader().AtEnd()) NewReader();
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
                    DecodePicture();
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
                DecodePicture();
            }
            EndRun();
            continue;
        }
        if (state == kStateStop) {
            if (!wasStopped) {
                m_source.ResetTaken();
                NewReader();
                m_pictures.ResetHeaders();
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
        // Until the state changes, even when it changes back before this
        // thread looks: a stop that follows a play at once waits for this
        // thread to say it is idle again.
        auto changed = [&] { return vm.playStateChanges.load(std::memory_order_acquire) != changes; };
        if (m_failed && state == kStatePlay && !r.EndOfStream.load()) {
            // A failed stream waits for its end (or a stop).
            platform::wait_until(&r.VideoWriteIndex, kInputWaitBoundMs,
                                 [&] { return vm.decodeQuit.load() || changed() || r.EndOfStream.load(); });
        } else {
            platform::wait_until(StateKey(), kStateWaitBoundMs, [&] { return vm.decodeQuit.load() || changed(); });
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
