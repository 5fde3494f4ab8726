#pragma once
// A call the sequencer asks of the presentation engine. The sequencer only
// records its calls, under the navigator's lock; the navigator's worker
// makes them afterwards, in order and without the lock, because some of
// them wait: a play request may wait for the last cell to play out, the
// exit for the whole play-out.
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

    const char* name() const;
    // Makes the call. `resume_sector` is the index a ReadResumeSector call
    // read last; `read_sector` receives the one this call reads. Returns
    // the engine's answer (0 for calls whose answer does not matter).
    std::uint32_t make(IPresEngine& engine, std::int32_t resume_sector, std::int32_t* read_sector);
};

}  // namespace helmsman
