#pragma once
// The caption operations of the video record and the hand-off from the
// subpicture decoder: a decoded subtitle of the recognised stream becomes
// a grey image, the recognition reads it, and its lines joined become one
// entry of the caption ring with the subtitle's time in milliseconds.
//
// The subpicture side calls BuildRecognitionTables at its open,
// FreeRecognitionTables at its close, WakeCaptionWaiters when it stops,
// ForgetCaptions when it starts from a stop (a new position), and
// QueueRecognisedText for each unit of the recognised stream, whether a
// reader is there yet or not: the ring keeps the texts for a reader that
// starts later (the oldest go when it is full and nobody reads). It holds
// none of its own locks across that call, which takes the recognition lock
// itself and, while a reader is there, may wait for room in the ring after
// releasing it.
#include <cstdint>
#include <functional>
#include <vector>

#include "ResultCodes.h"

namespace orvex::pictor {
struct SubpictureEntry;
}

namespace orvex::pictor::captions {

// The rows of a decoded subtitle in frame coordinates.
struct SubtitleRows {
    int x1 = 0;     // area columns, even-rounded; the image takes x1..x2-1
    int x2 = 0;
    int first = 0;  // first and last row with a visible pixel
    int last = 0;
    // Per frame row: the area's colour words (luma in the low byte) and
    // contrasts from column x1, or null for a row without visible pixels.
    std::function<const std::uint32_t*(int row)> colours;
    std::function<const std::uint8_t*(int row)> contrasts;
};

inline constexpr int kMinTextRows = 10;
inline constexpr int kMaxTextRows = 300;

orvex::ResultCode VM_CaptionStart();
std::int32_t VM_CaptionGetText(char* text, std::int32_t* time);
void VM_CaptionStop();

bool BuildRecognitionTables();
void FreeRecognitionTables();
bool CaptionDeliveryOn();
void WakeCaptionWaiters();
// Drops every text not yet read (the play starts afresh elsewhere).
void ForgetCaptions();
// Recognises one subtitle and appends its text; `pts` in 90 kHz ticks.
void QueueRecognisedText(const SubtitleRows& rows, std::int64_t pts);
// The subpicture thread's hand-off: a decoded entry of the recognised stream.
void RecogniseSubpictureEntry(const SubpictureEntry& entry, std::int64_t pts);

// The grey image of a subtitle (empty when its rows are too few or too
// many); `stride` gets the row length.
std::vector<std::uint16_t> SubtitleImage(const SubtitleRows& rows, int* stride, int* height);

}  // namespace orvex::pictor::captions
