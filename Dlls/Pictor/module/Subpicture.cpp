#include "Subpicture.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "DisplayLock.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Render.h"
#include "Signal.h"
#include "Thread.h"

namespace orvex::pictor {

namespace {
struct SubpictureState {
    std::atomic<std::int32_t> playState{4};
    std::atomic<bool> opened{false};
    std::atomic<bool> captionDelivery{false};
    std::atomic<std::uint32_t> palette[16] = {};
    std::uint8_t highlight[36] = {};  // display lock
    std::atomic<std::int32_t> forcedOnly{0}, shownStream{255}, recognisedStream{255};
    // The ring reader, from VM_SubpicOpen to VM_SubpicClose (or VM_Close);
    // owned by the splitter's thread, which opens and closes the side.
    std::unique_ptr<platform::Thread> reader;
    std::atomic<bool> readerStop{false};
};
SubpictureState& Sp() {
    static SubpictureState state;
    return state;
}

// The splitter signals each write; until every splitter does, the ring is
// looked at again after this long.
constexpr std::uint32_t kRingWaitBoundMs = 250;

// Takes what the splitter writes to the subpicture ring and drops it (no
// units are made), so the splitter never waits for room there.
void ReadSubpictureRing() {
    SubpictureState& s = Sp();
    VmInterface& r = *Vm().record;
    auto unread = [&] {
        return r.SubpicWriteIndex.load(std::memory_order_acquire) != r.SubpicReadIndex.load(std::memory_order_relaxed);
    };
    while (!s.readerStop.load()) {
        if (unread()) {
            r.SubpicReadIndex.store(r.SubpicWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
            platform::signal(&r.SubpicReadIndex);
        }
        platform::wait_until(&r.SubpicWriteIndex, kRingWaitBoundMs, [&] { return s.readerStop.load() || unread(); });
    }
}

void StartSubpictureReader() {
    SubpictureState& s = Sp();
    if (s.reader) return;
    s.readerStop.store(false);
    try {
        s.reader = std::make_unique<platform::Thread>("pictor subpic", [](std::stop_token) { ReadSubpictureRing(); });
    } catch (const std::exception&) {
        // Without a thread the ring is not read: the splitter's wait for
        // room is its own business then.
    }
}
}  // namespace

void StopSubpictureReader() {
    SubpictureState& s = Sp();
    if (!s.reader) return;
    s.readerStop.store(true);
    if (Vm().record) platform::signal(&Vm().record->SubpicWriteIndex);
    s.reader->join();
    s.reader.reset();
}

orvex::ResultCode VM_SubpicOpen() {
    if (!Vm().open.load()) return pictor_result::NotInitialised;
    SubpictureState& s = Sp();
    s.playState.store(4);
    s.shownStream.store(255);
    s.recognisedStream.store(255);
    s.forcedOnly.store(0);
    s.opened.store(true);
    StartSubpictureReader();
    return 0;
}

orvex::ResultCode VM_SubpicClose() {
    StopSubpictureReader();
    Sp().opened.store(false);
    Sp().playState.store(4);
    return 0;
}

orvex::ResultCode VM_SubpicPlay() {
    Sp().playState.store(2);
    return 0;
}

orvex::ResultCode VM_SubpicPause() {
    Sp().playState.store(3);
    return 0;
}

orvex::ResultCode VM_SubpicStop() {
    Sp().playState.store(4);
    return 0;
}

// Without recognition tables no caption text can be made.
orvex::ResultCode VM_CaptionStart() { return pictor_result::NoMemory; }

std::int32_t VM_CaptionGetText(char* text, std::int32_t* time) {
    if (text) text[0] = '\0';
    if (time) *time = 0;
    return 0;
}

void VM_CaptionStop() { Sp().captionDelivery.store(false); }

void SetSubpicturePalette(const std::uint8_t* entries) {
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* e = entries + 4 * i;
        Sp().palette[i].store(std::uint32_t{e[2]} << 16 | std::uint32_t{e[3]} << 8 | e[1]);
    }
}

void SetSubpictureHighlight(const std::uint8_t* record) {
    DisplayLock lock;
    const bool changed = std::memcmp(Sp().highlight, record, sizeof Sp().highlight) != 0;
    std::memcpy(Sp().highlight, record, sizeof Sp().highlight);
    // A paused picture shows the new highlight at once.
    if (changed && Display().overlayReady.load()) PresentFrame();
}

void SetSubpictureSelection(std::int32_t forcedOnly, std::int32_t shown, std::int32_t recognised) {
    Sp().forcedOnly.store(forcedOnly);
    Sp().shownStream.store(shown);
    Sp().recognisedStream.store(recognised);
}

void ResetSubpictureState() {
    StopSubpictureReader();
    {
        DisplayLock lock;
        std::memset(Sp().highlight, 0, sizeof Sp().highlight);
    }
    Sp().playState.store(4);
    Sp().opened.store(false);
    Sp().captionDelivery.store(false);
}

// No units are ever queued, so the subpicture ring is dry at once.
bool SubpictureHoldsDrain() { return false; }

std::int32_t SubpicturePlayState() { return Sp().playState.load(); }

std::uint32_t SubpicturePaletteWord(int i) { return i >= 0 && i < 16 ? Sp().palette[i].load() : 0; }

}  // namespace orvex::pictor
