#pragma once
// The subpicture thread: it takes the packets of the displayed and the
// recognised stream from the subpicture ring, assembles units, runs their
// display control sequences against the presentation clock and queues the
// decoded entries for the render thread.
//
// Wake-ups: the thread waits on &VmInterface::SubpicWriteIndex, which the
// splitter signals after writing and the subpicture slots signal after a
// state change; for room in the queue it waits on the queue's RoomKey,
// signalled by the render thread as entries end. It signals
// &SubpicReadIndex after reading and the module's state key when it raises
// its input-exhausted flag for a drain.
#include <cstdint>
#include <functional>

#include "SubpictureQueue.h"

namespace orvex::pictor {

SubpictureQueue& SubpictureEntries();

// VM_SubpicOpen: starts the thread unless it runs; false when it cannot.
bool StartSubpictureDecoder();
// Ends the thread (close).
void StopSubpictureDecoder();
// Wakes the thread to look at the state and the ring again.
void WakeSubpictureDecoder();
// Play from stop: the queue and the partial units go.
void ResetSubpictureDecoding();
// Stop: every entry ends now and the queue empties.
void EndSubpictureEntries();
// Waits (up to boundMs) until the thread has taken and played every packet
// written to the ring before the call, so that a picture drawn next finds
// the units of its time queued (a menu's first picture and its buttons), or
// until giveUp() holds; returns at once while the side does not play. Woken
// by the thread after each packet it played, and by every change of the
// module's state (WakeSubpictureCatchUp).
void WaitSubpictureCaughtUp(std::uint32_t boundMs, const std::function<bool()>& giveUp);
void WakeSubpictureCatchUp();
// Raised while a drain is pending and the ring holds no whole packet.
bool SubpictureInputExhausted();
// The next stop (EndSubpictureEntries) keeps the queued entries for the next
// play (ResetSubpictureDecoding): the stream goes on with the same time
// stamps across the stop.
void KeepSubpictureEntriesOnStop();

// Units of the recognised stream (and of the displayed one when it is also
// recognised) are handed to this hook, set by the caption recognition.
using SubpictureRecognitionHook = void (*)(const SubpictureEntry& entry, std::int64_t time);
void SetSubpictureRecognitionHook(SubpictureRecognitionHook hook);

}  // namespace orvex::pictor
