/*
 * Connects the subpicture decoder, the recogniser and the caption ring. RecogniseSubpictureEntry
 * wraps a decoded entry as row accessors, SubtitleImage copies its visible pixels into a grey
 * image, and QueueRecognisedText reads that image and appends the joined lines to the ring. The
 * recogniser and the ring are process-wide, each under its own lock. Subtitles that arrive while
 * no recogniser exists are dropped.
 */
#include "CaptionSlots.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "CaptionRecognizer.h"
#include "CaptionRing.h"
#include "Pictor.h"
#include "Subpicture.h"
#include "SubpictureUnit.h"

namespace orvex::pictor::captions {
namespace {

constexpr std::int32_t kStopState = 4;
constexpr std::int64_t kTicksPerMs = 90;

// Built on first use, which C++ makes thread-safe for a local static. The ring calls the lambda
// while holding its own lock, so SubpicturePlayState must not call back into the ring.
CaptionRing& Ring() {
    static CaptionRing ring([] { return SubpicturePlayState() == kStopState; });
    return ring;
}

// The recognition lock guards the recogniser; nothing waits under it.
std::mutex& RecognitionLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<CaptionRecognizer>& Recognizer() {  // guarded by RecognitionLock()
    static std::unique_ptr<CaptionRecognizer> recognizer;
    return recognizer;
}

}  // namespace

bool BuildRecognitionTables() {
    std::scoped_lock guard(RecognitionLock());
    // A repeated call keeps the existing recogniser, and with it the body height learnt so far.
    if (Recognizer()) return true;
    try {
        Recognizer() = std::make_unique<CaptionRecognizer>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FreeRecognitionTables() {
    // Waits for a recognition in progress to end, so the recogniser is not destroyed while in use.
    std::scoped_lock guard(RecognitionLock());
    Recognizer().reset();
}

bool CaptionDeliveryOn() { return Ring().Delivery(); }

void WakeCaptionWaiters() { Ring().WakeAll(); }

void ForgetCaptions() { Ring().Reset(); }

orvex::ResultCode VM_CaptionStart() {
    // The subpicture side builds the tables at its open; one that did not
    // leaves them to the first start. What was recognised before the
    // reader came stays for it.
    if (!BuildRecognitionTables()) return pictor_result::NoMemory;
    Ring().SetDelivery(true);
    return 0;
}

std::int32_t VM_CaptionGetText(char* text, std::int32_t* time) {
    if (!text || !time) return 0;
    return Ring().Take(text, time);
}

// Only turns delivery off: a reader waiting on an empty ring wakes and gets 0, and unread texts
// stay in the ring.
void VM_CaptionStop() { Ring().SetDelivery(false); }

std::vector<std::uint16_t> SubtitleImage(const SubtitleRows& rows, int* stride, int* height) {
    const int h = rows.last - rows.first;
    const int width = rows.x2 - rows.x1;
    // An empty result leaves `stride` and `height` unset, so callers must test the image before
    // using them.
    if (h < kMinTextRows || h > kMaxTextRows || width <= 0) return {};
    // Rounds the row length up to a multiple of 16, so 100 columns become 112; the added columns
    // stay 0, the background value.
    const int w = (width + 15) / 16 * 16;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* colours = rows.colours ? rows.colours(rows.first + y) : nullptr;
        const std::uint8_t* contrasts = rows.contrasts ? rows.contrasts(rows.first + y) : nullptr;
        // A row without data stays background instead of ending the copy.
        if (!colours || !contrasts) continue;
        std::uint16_t* out = &image[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < width; ++x)
            if (contrasts[x]) out[x] = static_cast<std::uint16_t>(colours[x] & 0xFF);
    }
    *stride = w;
    *height = h + 1;
    return image;
}

void QueueRecognisedText(const SubtitleRows& rows, std::int64_t pts) {
    std::string text;
    {
        std::scoped_lock guard(RecognitionLock());
        // Tested under the lock, since FreeRecognitionTables may have run since the last subtitle.
        if (!Recognizer()) return;
        int stride = 0, height = 0;
        const std::vector<std::uint16_t> image = SubtitleImage(rows, &stride, &height);
        if (image.empty()) return;
        std::vector<std::string> lines;
        // The image's stride is passed as its width, so the padding columns are read as
        // background.
        if (!Recognizer()->Recognize(image.data(), stride, height, lines)) return;
        for (const std::string& line : lines) text += line;
    }
    // Waiting for room happens outside the recognition lock.
    Ring().Append(static_cast<std::int32_t>(pts / kTicksPerMs), text);
}

void RecogniseSubpictureEntry(const SubpictureEntry& entry, std::int64_t pts) {
    if (entry.transparent || entry.firstRow > entry.lastRow) return;
    SubtitleRows rows;
    // The even-rounded columns lie inside the area's own: x1 is rounded up
    // and x2 - 1 is at most the area's last column.
    rows.x1 = entry.evenX1;
    rows.x2 = entry.evenX2;
    rows.first = entry.firstRow;
    rows.last = entry.lastRow;
    // Row data begins at the area's first column. With area.x1 101 and evenX1 102 the pointers
    // move on by one, so index 0 is column x1 of `rows`.
    const std::int32_t skip = entry.evenX1 - entry.area.x1;
    // The range test comes first, so RowVisible is asked only about rows inside the area. The
    // lambdas refer to `entry`, which is sound because QueueRecognisedText finishes with `rows`
    // before it returns.
    auto visible = [&entry](int row) { return row >= entry.area.y1 && row <= entry.area.y2 && entry.RowVisible(row); };
    rows.colours = [&entry, skip, visible](int row) -> const std::uint32_t* {
        return visible(row) ? entry.ColourRow(row) + skip : nullptr;
    };
    rows.contrasts = [&entry, skip, visible](int row) -> const std::uint8_t* {
        return visible(row) ? entry.ContrastRow(row) + skip : nullptr;
    };
    QueueRecognisedText(rows, pts);
}

}  // namespace orvex::pictor::captions
