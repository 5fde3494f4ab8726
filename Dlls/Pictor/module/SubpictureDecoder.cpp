/*
 * Runs the thread that takes packets from the subpicture ring, assembles them into units and turns
 * each unit's control sequences into timed entries on a queue. Other threads steer it through the
 * atomics of one shared state: they store a flag first and signal afterwards, so that the woken
 * wait finds the change. Ring space is given back before a unit is played, while the played
 * position moves only afterwards, and that is what catching up is measured by. An optional hook
 * receives entries of the recognised stream on the decoding thread.
 */
#include "SubpictureDecoder.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "ModuleState.h"
#include "Render.h"
#include "Signal.h"
#include "Subpicture.h"
#include "Thread.h"

namespace orvex::pictor {

namespace {

// The thread handle is used by the start and stop functions alone; code on other threads has to
// look at the atomics.
struct DecoderState {
    SubpictureQueue queue;
    // Owned by the splitter's thread, which opens and closes the side.
    std::unique_ptr<platform::Thread> thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> inputExhausted{false};
    // The assembler is local to DecodeLoop, so other threads can only ask for its reset through
    // this flag.
    std::atomic<bool> resetAssembly{false};
    // The next stop keeps the queued entries (KeepSubpictureEntriesOnStop),
    // and the last stop kept them for the next play.
    std::atomic<bool> keepOnStop{false};
    std::atomic<bool> kept{false};
    std::atomic<SubpictureRecognitionHook> hook{nullptr};
    // The ring position up to which every packet was taken and its unit
    // played (signalled as it moves).
    std::atomic<std::uint32_t> played{0};
    // The thread runs (read by other threads; `thread` is the opener's).
    std::atomic<bool> running{false};
};
DecoderState& Decoder() {
    static DecoderState state;
    return state;
}

// Every wait is woken by the change it waits for; the bound only covers a
// partner that does not signal.
constexpr std::uint32_t kWaitBoundMs = 250;

bool Playing() { return SubpicturePlayState() == kStatePlay; }
// True for a stop of this thread as well as a stop of playback, so a unit being played gives up in
// both cases.
bool Stopping() { return Decoder().stop.load() || SubpicturePlayState() == kStateStop; }

// Frame length in the 90 kHz ticks of a PTS: 3003 is one frame at 29.97 Hz, 3600 one at 25 Hz.
std::int64_t FramePeriodTicks(std::int32_t standard) { return standard == 0 ? 3003 : 3600; }

std::array<std::uint32_t, 16> CurrentPalette() {
    std::array<std::uint32_t, 16> palette{};
    for (int i = 0; i < 16; ++i) palette[static_cast<std::size_t>(i)] = SubpicturePaletteWord(i);
    return palette;
}

// Queues an entry, waiting for room; false when a stop came first.
bool QueueEntry(std::shared_ptr<const SubpictureEntry> entry, std::int64_t start) {
    SubpictureQueue& q = Decoder().queue;
    for (;;) {
        // The entry is not moved into the call, so it is still held for another try when the queue
        // is full.
        switch (q.Push(entry, start)) {
            case SubpictureQueue::PushResult::Queued: return true;
            case SubpictureQueue::PushResult::Closed: return false;
            case SubpictureQueue::PushResult::Full: break;
        }
        if (Stopping()) return false;
        // Room seen here is only a reason to try again; the next Push decides.
        platform::wait_until(q.RoomKey(), kWaitBoundMs,
                             [&] { return q.Size() < SubpictureQueue::kCapacity || Stopping(); });
    }
}

// Plays the sequences of one unit in order, and can block in QueueEntry while the queue is full.
void PlayUnit(const SubpictureUnitBytes& unit) {
    DecoderState& s = Decoder();
    ModuleState& vm = Vm();
    const std::int32_t standard = vm.videoStandard.load();
    const std::span<const std::uint8_t> bytes(unit.bytes);
    for (const ControlSequence& seq : ParseControlSequences(bytes, standard)) {
        if (Stopping()) {
            s.queue.CutLast(vm.clock.Now() - 1);
            WakeRender();
            return;
        }
        // Must come before the selection is read, so that this same sequence can already see the
        // display enabled.
        if (seq.forced) EnableSubpictureDisplay();
        const SubpictureSelection sel = CurrentSubpictureSelection();
        // The delay is rounded down to whole frames: for standard 0 a delay of 100 gives 102400 /
        // 3003 = 34 frames, 102102 ticks after the unit's PTS.
        const std::int64_t time = unit.pts + SequenceDelayTicks(seq.delay, standard, FramePeriodTicks(standard));
        // Compared again for each sequence, as the selection may have changed since the packets
        // were assembled.
        const bool displayed = !unit.recognised && unit.stream == sel.shown;
        if (!seq.started) {
            if (sel.displayEnabled && displayed) s.queue.CutLast(time);
            WakeRender();
            continue;
        }
        std::shared_ptr<const SubpictureEntry> entry;
        if (sel.displayEnabled && displayed) {
            // The cut comes before the push, while the previous entry is still the last one. It
            // stands even if decoding yields no entry.
            s.queue.CutLast(time);
            entry = DecodeSubpictureEntry(bytes, seq, CurrentPalette());
            if (entry && !QueueEntry(entry, time)) return;
        } else if (!sel.displayEnabled) {
            s.queue.CutLast(vm.clock.Now() - 1);
        }
        WakeRender();
        // Loaded once, so the pointer tested is the one called even if another thread replaces it
        // meanwhile.
        const SubpictureRecognitionHook hook = s.hook.load();
        if (hook && unit.stream == sel.recognised) {
            // An entry decoded for display is reused; otherwise it is decoded for the hook alone
            // and never queued.
            if (!entry) entry = DecodeSubpictureEntry(bytes, seq, CurrentPalette());
            if (entry) hook(*entry, time);
        }
    }
}

void DecodeLoop() {
    DecoderState& s = Decoder();
    ModuleState& vm = Vm();
    // The record must be in place before the thread starts, because it is used here without a
    // test.
    VmInterface& r = *vm.record;
    const RingView ring{r.SubpicRing, VmInterface::kSubpicRingSize};
    SubpictureAssembler assembler;
    while (!s.stop.load()) {
        if (s.resetAssembly.exchange(false)) assembler.Reset();
        if (!Playing()) {
            // A stop drops the half-built unit; in other states that are not play it is kept and
            // continues afterwards.
            if (SubpicturePlayState() == kStateStop) assembler.Reset();
            platform::wait_until(&r.SubpicWriteIndex, kWaitBoundMs, [&] { return s.stop.load() || Playing(); });
            continue;
        }
        const std::uint32_t write = r.SubpicWriteIndex.load(std::memory_order_acquire);
        std::uint32_t read = r.SubpicReadIndex.load(std::memory_order_relaxed);
        SubpictureAssembler::Step step;
        if (r.SubpicRing) {
            const SubpictureSelection sel = CurrentSubpictureSelection();
            step = assembler.TakePacket(ring, read, write, sel.shown, sel.recognised);
        } else {
            // Without a ring, everything written counts as consumed, so the read index keeps up
            // with the write index.
            step.consumed = read != write;
            read = write;
        }
        if (step.consumed) {
            // Published before PlayUnit, which may wait long for queue room; the unit holds its
            // own copy of the bytes, so the ring space can be reused.
            r.SubpicReadIndex.store(read, std::memory_order_release);
            platform::signal(&r.SubpicReadIndex);
            s.inputExhausted.store(false);
        }
        if (step.unit) PlayUnit(*step.unit);
        if (step.consumed) {
            s.played.store(read, std::memory_order_release);
            platform::signal(&s.played);
            continue;
        }
        // Nothing was consumed, but the read index may differ from the last played position, for
        // instance on the first pass; waiters are signalled only if it does.
        if (s.played.exchange(read, std::memory_order_release) != read) platform::signal(&s.played);
        // No whole packet: a pending drain may end as far as we are concerned.
        if (vm.stillHold.load() && !s.inputExhausted.exchange(true)) SignalStateChange();
        // Compares with the write index loaded before the packet was tried, so data that arrived
        // since then ends the wait at once.
        platform::wait_until(&r.SubpicWriteIndex, kWaitBoundMs, [&] {
            return s.stop.load() || !Playing() || s.resetAssembly.load() ||
                   r.SubpicWriteIndex.load(std::memory_order_acquire) != write;
        });
    }
}

}  // namespace

SubpictureQueue& SubpictureEntries() { return Decoder().queue; }

bool StartSubpictureDecoder() {
    DecoderState& s = Decoder();
    if (s.thread) return true;
    // Cleared before the thread exists, or DecodeLoop could see the previous stop and return
    // immediately. If creation fails, the handle stays empty and a later call can try again.
    s.stop.store(false);
    s.inputExhausted.store(false);
    try {
        s.thread = std::make_unique<platform::Thread>("pictor subpic", [](std::stop_token) { DecodeLoop(); });
    } catch (const std::exception&) {
        return false;
    }
    s.running.store(true);
    return true;
}

void StopSubpictureDecoder() {
    DecoderState& s = Decoder();
    if (!s.thread) return;
    s.running.store(false);
    // Set before the wake-up, so that a blocked decoder sees it and the join can finish. The
    // recognition hook must not call this function, since it runs on the thread being joined.
    s.stop.store(true);
    WakeSubpictureDecoder();
    platform::signal(s.queue.RoomKey());
    s.thread->join();
    s.thread.reset();
}

void WaitSubpictureCaughtUp(std::uint32_t boundMs, const std::function<bool()>& giveUp) {
    DecoderState& s = Decoder();
    VmInterface* r = Vm().record;
    if (!r || !s.running.load() || !Playing()) return;
    constexpr std::uint32_t kMask = VmInterface::kSubpicRingSize - 1;
    const std::uint32_t target = r->SubpicWriteIndex.load(std::memory_order_acquire);
    // Caught up once the played position lies between the target and what
    // is written now (the splitter may write on meanwhile).
    auto caughtUp = [&] {
        // Distances are taken modulo the ring size. In a ring of 4096 bytes with target 4000 and
        // written 100, the span is 196: played 4050 is 50 past the target and caught up, played
        // 3990 gives 4086 and is not.
        const std::uint32_t written = r->SubpicWriteIndex.load(std::memory_order_acquire);
        return ((s.played.load(std::memory_order_acquire) - target) & kMask) <= ((written - target) & kMask) ||
               Stopping() || !Playing() || !s.running.load() || giveUp();
    };
    // Returns nothing, so the caller cannot tell catching up from giving up or running out of
    // time.
    platform::wait_until(&s.played, boundMs, caughtUp);
}

// Needed when the answer of a waiter's giveUp changes, as that alone wakes nobody.
void WakeSubpictureCatchUp() { platform::signal(&Decoder().played); }

// Signals all three keys waited on here: new input, queue room and the played position.
void WakeSubpictureDecoder() {
    if (VmInterface* r = Vm().record) platform::signal(&r->SubpicWriteIndex);
    platform::signal(Decoder().queue.RoomKey());
    WakeSubpictureCatchUp();
}

void ResetSubpictureDecoding() {
    Decoder().resetAssembly.store(true);
    // The exchange uses up the kept mark, so entries survive one reopening only.
    Decoder().queue.Open(Decoder().kept.exchange(false));
    WakeSubpictureDecoder();
    WakeRender();
}

void EndSubpictureEntries() {
    DecoderState& s = Decoder();
    s.inputExhausted.store(false);
    // The request holds for one stop; its result goes to kept, where the next
    // ResetSubpictureDecoding picks it up.
    const bool keep = s.keepOnStop.exchange(false);
    s.kept.store(keep);
    if (!keep) s.queue.EndAll(Vm().clock.Now() - 1);
    s.queue.Close(keep);
    WakeSubpictureDecoder();
    WakeRender();
}

void KeepSubpictureEntriesOnStop() { Decoder().keepOnStop.store(true); }

// Becomes true when no whole packet is left while stillHold is set, and false again once input is
// consumed, the decoder starts or the entries are ended.
bool SubpictureInputExhausted() { return Decoder().inputExhausted.load(); }

// Null turns recognition off; a call already under way on the decoding thread may still use the
// earlier hook after this returns.
void SetSubpictureRecognitionHook(SubpictureRecognitionHook hook) { Decoder().hook.store(hook); }

}  // namespace orvex::pictor
