// Making one recorded engine call.
#include "EngineCall.h"

namespace helmsman {

const char* EngineCall::name() const {
    switch (kind) {
    case Kind::VideoStandard: return "video standard";
    case Kind::Play: return resume ? "PlayAt" : "PlayItems";
    case Kind::Run: return "Run";
    case Kind::Highlight: return "highlight";
    case Kind::QueueAudio: return "QueueAudioStream";
    case Kind::QueueSubpicture: return "QueueSubpictureStream";
    case Kind::ReadResumeSector: return "GetSectorIndex";
    case Kind::PlayOut: return "play-out";
    case Kind::Close: return "Close";
    case Kind::Speed: return "SetSpeed";
    case Kind::Angle: return "SetAngle";
    }
    return "?";
}

// Runs the one engine method that the kind selects. It is not const because Play and Angle write
// into the stored request first. Kinds whose answer is dropped return 0, so a failure shows only
// for those that pass on the engine's own result.
std::uint32_t EngineCall::make(IPresEngine& engine, std::int32_t resume_sector, std::int32_t* read_sector) {
    switch (kind) {
    case Kind::VideoStandard: {
        std::int32_t standard = value;
        engine.Control(stagehand::control::VideoStandard, &standard);
        return 0;
    }
    case Kind::Play: {
        // The pointer is taken at the last moment, because a copy of the recorded call has its own
        // vector storage and an earlier pointer would still aim at the old one.
        request.Items = items.data();
        if (!resume) return engine.PlayItems(&request);
        // With resume_index 40 the engine gets 40; with -1 it gets resume_sector, say 1200, which
        // an earlier ReadResumeSector call delivered.
        std::int32_t index = resume_index == kSectorFromEngine ? resume_sector : resume_index;
        return engine.PlayAt(&request, &index);
    }
    case Kind::Run: return engine.Run();
    case Kind::Highlight: {
        stagehand::tagButtonRequest highlight{};
        highlight.Kind = stagehand::button::Select;
        highlight.CurrentButton = static_cast<std::uint16_t>(previous);
        highlight.Button = static_cast<std::uint16_t>(value);
        engine.ButtonCommand(&highlight);
        return 0;
    }
    case Kind::QueueAudio: return engine.QueueAudioStream(value, previous);
    case Kind::QueueSubpicture: return engine.QueueSubpictureStream(value, previous);
    case Kind::ReadResumeSector: {
        std::int32_t index = 0;
        engine.GetSectorIndex(0, &index);
        // The index starts at 0, so that is what the caller gets if the engine writes nothing.
        if (read_sector) *read_sector = index;
        return 0;
    }
    case Kind::PlayOut: return engine.Control(stagehand::control::WaitPlayedOut, nullptr);
    case Kind::Close: return engine.Close();
    case Kind::Speed: return engine.SetSpeed(value);
    case Kind::Angle:
        request.Items = items.data();
        return engine.SetAngle(value, items.empty() ? nullptr : &request);
    }
    return 0;
}

}  // namespace helmsman
