/*
 * Turns recorded subpicture streams and hand-built units into the packets, times and colours the
 * tests work with. Two routes lead to AssembleUnits: SubpicturePackets cuts packets out of program
 * stream bytes, and Packetise cuts them from a unit laid out by MakeUnit. MakeUnit takes its
 * positions from SequenceOffsets, so a test that patches a unit finds the same places. The
 * functions keep no state between calls.
 */
#include "SubpictureSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace subpicture_test {

using namespace orvex::pictor;

// Without ORVEX_FIXTURES the path is relative, so it depends on the directory the tests run in.
std::filesystem::path Fixture(const std::string& name) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    return std::filesystem::path(root ? root : "fixtures") / "subpic" / name;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that start no packet are stepped over one at a time; a packet cut off by the end of the
// input is dropped.
std::vector<Bytes> SubpicturePackets(const Bytes& ps) {
    std::vector<Bytes> packets;
    std::size_t at = 0;
    while (at + 6 <= ps.size()) {
        if (!(ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1)) {
            ++at;
            continue;
        }
        const std::uint8_t id = ps[at + 3];
        if (id == 0xBA) {  // MPEG-2 pack header with its stuffing
            if (at + 14 > ps.size()) break;
            at += 14 + (ps[at + 13] & 7);
            continue;
        }
        const std::size_t total = 6 + (std::size_t{ps[at + 4]} << 8 | ps[at + 5]);
        if (at + total > ps.size()) break;
        if (id == 0xBD && total > 9) {
            // The byte at offset 8 counts the optional header bytes, so with a 5-byte PTS the
            // substream id is at offset 14.
            const std::size_t sub = at + 9 + ps[at + 8];
            if (sub < at + total && ps[sub] >= 0x20 && ps[sub] <= 0x3F)
                packets.emplace_back(ps.begin() + static_cast<std::ptrdiff_t>(at),
                                     ps.begin() + static_cast<std::ptrdiff_t>(at + total));
        }
        at += total;
    }
    return packets;
}

std::vector<SubpictureUnitBytes> AssembleUnits(const std::vector<Bytes>& packets, std::int32_t stream) {
    std::vector<std::uint8_t> ring(0x10000);
    const RingView view{ring.data(), static_cast<std::uint32_t>(ring.size())};
    std::uint32_t read = 0, write = 0;
    SubpictureAssembler assembler;
    std::vector<SubpictureUnitBytes> units;
    // Each packet is drained before the next is written, so the ring needs room for just one; a
    // packet must be shorter than the ring.
    for (const Bytes& p : packets) {
        for (std::uint8_t b : p) ring[write++ & 0xFFFF] = b;
        write &= 0xFFFF;
        for (;;) {
            auto step = assembler.TakePacket(view, read, write, stream, kNoSubpictureStream);
            // The unit is taken before consumed is checked, so one delivered by the last step is
            // not lost.
            if (step.unit) units.push_back(std::move(*step.unit));
            if (!step.consumed) break;
        }
    }
    return units;
}

// Entries the file does not supply stay 0. White, FFFFFF, gives Y 235 and Cb and Cr 128, packed as
// 0x8080EB.
std::array<std::uint32_t, 16> FixturePalette() {
    std::ifstream in(Fixture("palette.txt"));
    std::string line;
    std::getline(in, line);
    std::array<std::uint32_t, 16> palette{};
    std::stringstream s(line);
    std::string hex;
    for (std::size_t i = 0; i < 16 && std::getline(s, hex, ','); ++i) {
        const unsigned long rgb = std::stoul(hex, nullptr, 16);
        const double r = static_cast<double>(rgb >> 16 & 255), g = static_cast<double>(rgb >> 8 & 255),
                     b = static_cast<double>(rgb & 255);
        auto clip = [](double v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
        const std::uint32_t y = clip(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
        const std::uint32_t cb = clip(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
        const std::uint32_t cr = clip(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
        palette[i] = y | cb << 8 | cr << 16;
    }
    return palette;
}

std::vector<ShownSpan> ProbedSpans(const std::string& csvName) {
    std::ifstream in(Fixture(csvName));
    std::vector<ShownSpan> spans;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream s(line);
        std::string pts, start, end;
        if (!std::getline(s, pts, ',') || !std::getline(s, start, ',') || !std::getline(s, end, ',')) continue;
        const std::int64_t base = std::stoll(pts) * 9 / 100;  // microseconds to 90 kHz
        // The start and end columns are milliseconds after the pts: 1000000, 0, 2000 gives 90000
        // to 270000.
        spans.push_back({base + std::stoll(start) * 90, base + std::stoll(end) * 90});
    }
    return spans;
}

// A sequence takes 4 bytes for its delay and next offset, then its commands. With 3 pixel bytes
// the first is at 7, and after 14 command bytes the second is at 25.
std::vector<std::size_t> SequenceOffsets(const Bytes& pixels, const std::vector<Sequence>& sequences) {
    std::vector<std::size_t> offsets;
    std::size_t at = 4 + pixels.size();
    for (const Sequence& s : sequences) {
        offsets.push_back(at);
        at += 4 + s.commands.size();
    }
    return offsets;
}

Bytes MakeUnit(const Bytes& pixels, const std::vector<Sequence>& sequences) {
    const auto offsets = SequenceOffsets(pixels, sequences);
    std::size_t size = 4 + pixels.size();
    for (const Sequence& s : sequences) size += 4 + s.commands.size();
    Bytes unit(size);
    // Big-endian, keeping the low 16 bits, so the whole unit must stay below 65536 bytes for its
    // size and offsets to hold.
    auto put16 = [&unit](std::size_t at, std::size_t v) {
        unit[at] = static_cast<std::uint8_t>(v >> 8);
        unit[at + 1] = static_cast<std::uint8_t>(v);
    };
    std::copy(pixels.begin(), pixels.end(), unit.begin() + 4);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const std::size_t at = offsets[i];
        put16(at, sequences[i].delay);
        put16(at + 2, offsets[i + 1 < offsets.size() ? i + 1 : i]);
        std::copy(sequences[i].commands.begin(), sequences[i].commands.end(),
                  unit.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    put16(0, size);
    // With no sequences the control offset points at the unit's end.
    put16(2, offsets.empty() ? size : offsets[0]);
    return unit;
}

// piece is the loop's step and must be above 0; an empty unit gives no packets.
std::vector<Bytes> Packetise(const Bytes& unit, std::int64_t pts, std::int32_t stream, std::size_t piece) {
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at < unit.size(); at += piece) {
        const std::size_t n = std::min(piece, unit.size() - at);
        const bool stamped = at == 0 && pts >= 0;
        const std::size_t header = stamped ? 5 : 0;
        Bytes p(10 + header + n);
        p[2] = 1;
        p[3] = 0xBD;
        p[6] = 0x81;
        p[7] = static_cast<std::uint8_t>(stamped ? 0x80 : 0);
        p[8] = static_cast<std::uint8_t>(header);
        if (stamped) {
            // The 33-bit PTS is split into 3, 15 and 15 bits, each group followed by a marker bit
            // of 1. A pts of 9000 gives 21 00 01 46 51.
            p[9] = static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E));
            p[10] = static_cast<std::uint8_t>(pts >> 22);
            p[11] = static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1);
            p[12] = static_cast<std::uint8_t>(pts >> 7);
            p[13] = static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1);
        }
        p[9 + header] = static_cast<std::uint8_t>(0x20 + stream);
        std::copy_n(unit.begin() + static_cast<std::ptrdiff_t>(at), n, p.begin() + static_cast<std::ptrdiff_t>(10 + header));
        // The length field leaves out the 6 bytes up to and including itself: a stamped 2000-byte
        // piece makes a 2015-byte packet with length 2009.
        const std::size_t length = p.size() - 6;
        p[4] = static_cast<std::uint8_t>(length >> 8);
        p[5] = static_cast<std::uint8_t>(length);
        packets.push_back(std::move(p));
    }
    return packets;
}

// length excludes the 6 header bytes, so filling up to 2048 after a 1020-byte packet takes a
// length of 1022.
Bytes PaddingPacket(std::size_t length) {
    Bytes p(6 + length, 0xFF);
    p[0] = p[1] = 0;
    p[2] = 1;
    p[3] = 0xBE;
    p[4] = static_cast<std::uint8_t>(length >> 8);
    p[5] = static_cast<std::uint8_t>(length);
    return p;
}

}  // namespace subpicture_test
