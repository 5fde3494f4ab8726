#pragma once
// Helpers of the subpicture tests: spumux-made streams read from the
// fixtures, hand-made units and packets, and the palette both decoders use.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SubpictureUnit.h"

namespace subpicture_test {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path Fixture(const std::string& name);
Bytes ReadFile(const std::filesystem::path& path);

// The whole private_stream_1 subpicture PES packets of a program stream, in
// order, as the splitter writes them to the ring.
std::vector<Bytes> SubpicturePackets(const Bytes& programStream);

// Units of one stream, assembled through a ring as the decoder does.
std::vector<orvex::pictor::SubpictureUnitBytes> AssembleUnits(const std::vector<Bytes>& packets,
                                                              std::int32_t stream = 0);

// The fixtures' palette (palette.txt, RGB) as Y | Cb << 8 | Cr << 16 with
// BT.601 limited-range coefficients.
std::array<std::uint32_t, 16> FixturePalette();

// ffprobe's view of a stream's subtitles: start and end in 90 kHz ticks.
struct ShownSpan {
    std::int64_t start, end;
};
std::vector<ShownSpan> ProbedSpans(const std::string& csvName);

// A hand-made unit: pixel data right after the header, then the control
// sequences, each pointing to the next (the last to itself).
struct Sequence {
    std::uint16_t delay = 0;
    Bytes commands;  // ending with 0xFF
};
Bytes MakeUnit(const Bytes& pixels, const std::vector<Sequence>& sequences);
// Offsets of the sequences in a unit from MakeUnit.
std::vector<std::size_t> SequenceOffsets(const Bytes& pixels, const std::vector<Sequence>& sequences);

// PES packets of a unit for stream `stream`: payloads of at most `piece`
// bytes, the first with the PTS (when pts >= 0).
std::vector<Bytes> Packetise(const Bytes& unit, std::int64_t pts, std::int32_t stream, std::size_t piece);
Bytes PaddingPacket(std::size_t length);

}  // namespace subpicture_test
