#pragma once
// Reads a program stream that spumux wrote through the player's own
// subpicture path: its packets assembled into units as the subpicture
// thread does, each unit's control sequences parsed and its pixels decoded
// with the stream's palette, handed to the caption recognition as a
// recognised unit, and its text taken back from the caption ring. For the
// recognition's error-rate test and benchmark.
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::captions_tools {

struct RecognisedSubtitle {
    std::int64_t pts = 0;  // 90 kHz
    std::string text;      // the ring's text: the lines, each with its "\n"
};

// The units of sub-stream 0x20 in file order; false when the file cannot
// be read or holds no palette. Caption delivery is off afterwards.
bool RecogniseSubtitleStream(const std::string& path, std::vector<RecognisedSubtitle>& out);

}  // namespace orvex::captions_tools
