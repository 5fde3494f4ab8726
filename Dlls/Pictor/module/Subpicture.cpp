#include "Subpicture.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "CaptionSlots.h"
#include "DisplayLock.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Render.h"
#include "Signal.h"
#include "SubpictureDecoder.h"

namespace orvex::pictor {

namespace {
struct SubpictureState {
    std::atomic<std::int32_t> playState{4};
    std::atomic<bool> opened{false};
    std::atomic<bool> captionDelivery{false};
    std::atomic<std::uint32_t> palette[16] = {};
    std::uint8_t highlight[36] = {};  // display lock
    std::atomic<std::int32_t> displayEnabled{0}, shownStream{255}, recognisedStream{255};
};
SubpictureState& Sp() {
    static SubpictureState state;
    return state;
}

}  // namespace

void StopSubpictureReader() { StopSubpictureDecoder(); }

orvex::ResultCode VM_SubpicOpen() {
    if (!Vm().open.load()) return pictor_result::NotInitialised;
    SubpictureState& s = Sp();
    s.playState.store(4);
    s.shownStream.store(255);
    s.recognisedStream.store(255);
    s.displayEnabled.store(0);
    // Without the tables captions cannot start; subpictures still show.
    captions::BuildRecognitionTables();
    SetSubpictureRecognitionHook(&captions::RecogniseSubpictureEntry);
    if (!StartSubpictureDecoder()) return pictor_result::ThreadFailed;
    s.opened.store(true);
    return 0;
}

orvex::ResultCode VM_SubpicClose() {
    StopSubpictureDecoder();
    captions::FreeRecognitionTables();
    Sp().opened.store(false);
    Sp().playState.store(kStateStop);
    SubpictureEntries().Clear();
    WakeRender();
    return 0;
}

orvex::ResultCode VM_SubpicPlay() {
    SubpictureState& s = Sp();
    const std::int32_t state = s.playState.load();
    if (state == kStatePlay) return 0;
    // A resume from pause keeps what is queued; a start from stop does not.
    if (state != kStatePause) {
        ResetSubpictureDecoding();
        captions::ForgetCaptions();  // texts of the old position
    }
    s.playState.store(kStatePlay);
    WakeSubpictureDecoder();
    return 0;
}

orvex::ResultCode VM_SubpicPause() {
    Sp().playState.store(kStatePause);
    WakeSubpictureDecoder();
    return 0;
}

orvex::ResultCode VM_SubpicStop() {
    Sp().playState.store(kStateStop);
    EndSubpictureEntries();
    SignalStateChange();  // a drain waiting on the subpicture side looks again
    captions::WakeCaptionWaiters();  // a caption reader and a writer waiting for room
    return 0;
}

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

void SetSubpictureSelection(std::int32_t displayEnabled, std::int32_t shown, std::int32_t recognised) {
    // Display turned off, or another stream shown: what is queued goes at once.
    const bool hide = (Sp().displayEnabled.exchange(displayEnabled) != 0 && displayEnabled == 0) ||
                      Sp().shownStream.exchange(shown) != shown;
    if (hide) {
        SubpictureEntries().EndAll(std::numeric_limits<std::int64_t>::min());
        WakeRender();
    }
    Sp().recognisedStream.store(recognised);
    WakeSubpictureDecoder();  // packets of another stream may wait in the ring
}

SubpictureSelection CurrentSubpictureSelection() {
    const SubpictureState& s = Sp();
    return {s.displayEnabled.load() != 0, s.shownStream.load(), s.recognisedStream.load()};
}

void EnableSubpictureDisplay() { Sp().displayEnabled.store(1); }

bool HighlightActiveAt(std::int64_t clock, HighlightLook& look) {
    const std::uint8_t* h = Sp().highlight;
    auto word = [h](int i) {
        std::uint32_t v;
        std::memcpy(&v, h + 4 * i, 4);
        return v;
    };
    const std::uint32_t now = static_cast<std::uint32_t>(clock);
    if (word(0) == 0 || now < word(1) || now > word(2)) return false;
    look.left = static_cast<std::int32_t>(word(3));
    look.top = static_cast<std::int32_t>(word(4));
    look.right = static_cast<std::int32_t>(word(5));
    look.bottom = static_cast<std::int32_t>(word(6));
    for (std::size_t i = 0; i < 4; ++i) {
        look.colour[i] = h[28 + i] & 15;
        const std::uint8_t k = h[32 + i] & 15;
        look.weight[i] = k == 0 ? 0 : static_cast<std::uint8_t>(k + 1);
    }
    return true;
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

// A drain waits while the subpicture side plays and its ring still holds
// whole packets.
bool SubpictureHoldsDrain() { return Sp().playState.load() == kStatePlay && !SubpictureInputExhausted(); }

std::int32_t SubpicturePlayState() { return Sp().playState.load(); }

std::uint32_t SubpicturePaletteWord(int i) { return i >= 0 && i < 16 ? Sp().palette[i].load() : 0; }

}  // namespace orvex::pictor
