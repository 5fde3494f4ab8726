#pragma once
// A call the sequencer asks of the presentation engine. The sequencer only
// records its calls, under the navigator's lock; the navigator's worker
// makes them afterwards, in order and without the lock, because some of
// them wait: a play request may wait for the last cell to play out, the
// exit for the whole play-out. An operation's speed or angle change that
// came while the worker was inside such a call is recorded the same way,
// so that the operation does not wait for it.
#include <cstdint>
#include <vector>

#include "Stagehand.h"

namespace helmsman {

struct EngineCall {
    enum class Kind : std::uint8_t {
        VideoStandard,      // Control 0 with `value`
        Play,               // PlayItems, or PlayAt for a resume; the answer goes to Sequencer::play_done
        Run,                // the post-commands restart the engine before an exit
        Highlight,          // ButtonCommand kind 5: `value` the button, `previous` the one before
        QueueAudio,         // QueueAudioStream(value = coding, previous = stream)
        QueueSubpicture,    // QueueSubpictureStream(value = display, previous = stream)
        ReadResumeSector,   // GetSectorIndex: where a resume will start (Sequencer::set_resume_sector)
        PlayOut,            // Control 13: the exit lets what was sent play out
        Close,
        Speed,              // an operation's SetSpeed(value)
        Angle,              // an operation's SetAngle(value, the request of cell `previous`, or none without items)
    };
    // A resume's sector index that is read from the engine when the menu is
    // called (ReadResumeSector) rather than known from a cell.
    static constexpr std::int32_t kSectorFromEngine = -1;

    Kind kind = Kind::Run;
    std::int32_t value = 0;
    std::int32_t previous = 0;
    // Play: the request's number (Sequencer::play_serial), whether it
    // resumes (PlayAt) and at which sector index, the request and its items
    // (request.Items is set when the call is made).
    std::uint64_t serial = 0;
    bool resume = false;
    std::int32_t resume_index = 0;
    stagehand::tagPlayRequest request{};
    std::vector<stagehand::tagVobEntry> items;
    // Speed, Angle: the operation's change number; a later change of the
    // same setting leaves this one out. Angle: `serial` is the play it is for.
    std::uint64_t change = 0;

    const char* name() const;
    // A call that may wait for the chain to play out (the worker's calls
    // during which operations make no engine call of their own that could
    // wait behind it).
    bool waits_for_play_out() const { return kind == Kind::Play || kind == Kind::PlayOut; }
    // Makes the call. `resume_sector` is the index a ReadResumeSector call
    // read last; `read_sector` receives the one this call reads. Returns
    // the engine's answer (0 for calls whose answer does not matter).
    std::uint32_t make(IPresEngine& engine, std::int32_t resume_sector, std::int32_t* read_sector);
};

}  // namespace helmsman
