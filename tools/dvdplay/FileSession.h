#pragma once
// One media file played the way the player's file play component runs it:
// the file player library bound by name, the display window handed over as
// its notification window, Open, then Play. The same outputs as a DVD
// session: pictures from the headless overlay's frame sink, sound from the
// wave device the audio host opens, notifications from the message queue.
// It ends when the splitter reports the end of stream (2024), after the
// seconds of sound asked for, or at the wall-time limit.
#include <string>
#include <vector>

#include "DvdSession.h"

namespace dvdplay {

// Extensions of the media files a session plays through the file player.
bool is_media_file(const std::string& path);

// Libraries the file chain needs that are not where the program finds them.
std::vector<std::string> missing_file_libraries();

// Plays options.disc (a media file); the DVD-only options are ignored.
SessionResult play_file(const SessionOptions& options);

}  // namespace dvdplay
