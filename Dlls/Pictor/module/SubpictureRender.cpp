/*
 * Looks up the entry and highlight for a time, blends them over the picture and remembers the
 * serial and highlight flag of that draw. The two redraw queries repeat the lookup and compare it
 * with this memory; only a draw updates it, so asking again does not lose a pending change.
 */
#include "SubpictureRender.h"

#include "ModuleState.h"
#include "Subpicture.h"
#include "SubpictureDecoder.h"

namespace orvex::pictor {

namespace {

// What the last draw showed (display lock).
struct Drawn {
    std::uint64_t serial = 0;
    bool highlight = false;
};
Drawn& LastDrawn() {
    static Drawn drawn;
    return drawn;
}

struct Now {
    SubpictureQueue::Shown shown;
    bool highlightOn = false;
    HighlightLook highlight;
};

Now LookAt(SubpictureTime time) {
    SubpictureQueue& q = SubpictureEntries();
    // Frees room for the writer; the lookup itself passes over ended entries anyway.
    if (time.expire) q.Expire(time.ticks);
    Now now;
    now.shown = q.ShownAt(time.ticks);
    now.highlightOn = now.shown.entry && HighlightActiveAt(time.ticks, now.highlight);
    return now;
}

}  // namespace

bool SubpictureStill() {
    ModuleState& vm = Vm();
    return vm.stillHold.load() || vm.playState.load() != kStatePlay || vm.endShown.load() || vm.speed.load() == 0;
}

void DrawSubpictureOver(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                        SubpictureTime time) {
    const Now now = LookAt(time);
    // Stored before the early return, so a draw without an entry records serial 0 and is not asked
    // for again.
    LastDrawn() = Drawn{now.shown.serial, now.highlightOn};
    if (!now.shown.entry) return;
    const SubpictureEntry& entry = *now.shown.entry;
    BlendSubpicture(surface, picture, geometry, entry);
    if (!now.highlightOn) return;
    bool weighted = false;
    for (std::uint8_t k : now.highlight.weight) weighted |= k != 0;
    // With all four contrasts 0 the entry adds nothing itself, but its pixel codes can still carry
    // a highlight of non-zero weight.
    if (entry.transparent && !weighted) return;
    std::array<std::uint32_t, 16> palette{};
    for (int i = 0; i < 16; ++i) palette[static_cast<std::size_t>(i)] = SubpicturePaletteWord(i);
    BlendHighlight(surface, picture, geometry, entry, now.highlight, palette);
}

bool SubpictureRedrawDue(std::uint32_t& waitMs) {
    ModuleState& vm = Vm();
    const std::int64_t clock = vm.clock.Now();
    const Now now = LookAt(SubpictureTime{clock, true});  // called for a still picture only
    const std::int64_t next = SubpictureEntries().NextChangeAfter(clock);
    waitMs = next == kOpenEnd ? PresentationClock::kNever : vm.clock.MsUntil(next);
    const Drawn& drawn = LastDrawn();
    // An entry that ended counts too: its serial gives way to 0.
    return now.shown.serial != drawn.serial || now.highlightOn != drawn.highlight;
}

bool SubpictureLateForShownPicture(std::int64_t shownTime) {
    // Only something to add: an entry that ended (a stop, a jump) is taken
    // off by the next picture, as before.
    const Now now = LookAt(SubpictureTime{shownTime, false});
    const Drawn& drawn = LastDrawn();
    // With serial 5 drawn and none shown now, this is false where SubpictureRedrawDue is true.
    return now.shown.entry && (now.shown.serial != drawn.serial || (now.highlightOn && !drawn.highlight));
}

}  // namespace orvex::pictor
