#pragma once
// What a medium is: the kind of disc in a drive, found from its folders
// the way the panel looks for them, and which player a media file needs.
#include <string_view>

namespace app {

// The kind of disc in the drive with this letter: DVD-Video (a VIDEO_TS
// folder with files), Video CD 2.0 (a SEGMENT folder with .dat files, or
// a Super Video CD's .mpg ones), Video CD 1.x (an MPEGAV folder with files,
// or a Super Video CD's MPEG2 folder), an audio CD (audio tracks in
// the table of contents, the drive's .cda entries) or none; the first that
// fits wins. Answers a MediaType.
int DetectDiscMedium(char drive_letter);

// Whether the file plays through the media graph: every extension but the
// MPEG program and elementary streams and AC-3 ones the file player takes.
bool IsGraphFile(std::string_view file_name);
// Whether the file is sound only (.mp3, .mp2, .ac3): no video window.
bool IsAudioOnlyFile(std::string_view file_name);

}  // namespace app
