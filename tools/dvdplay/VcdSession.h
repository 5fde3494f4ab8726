#pragma once
// One Video CD played the way the player's Video CD component runs it: the
// navigator library (Cdpilot) bound by name with a create record for a
// drive of the drive table, the display window handed over, and the
// navigator's worker left to play the disc's first list (or first track).
// SessionOptions::title chooses a track (a disc of plain tracks) or a
// selection of the first menu (a disc with playback control); each of
// SessionOptions::buttons is a selection number chosen once the navigator
// waits on a selection. The outputs are those of a DVD session. It ends
// when the navigator stops (the last track of a plain disc), after the
// seconds of sound asked for, or at the wall-time limit.
#include <string>
#include <vector>

#include "DvdSession.h"

namespace dvdplay {

// A Video CD image (.cue, or its .bin).
bool is_video_cd_image(const std::string& path);

// Libraries the Video CD chain needs that are not where the program finds them.
std::vector<std::string> missing_video_cd_libraries();

SessionResult play_video_cd(const SessionOptions& options);

}  // namespace dvdplay
