/*
 * Scans a program stream for the private packets of one sub-stream and joins their payloads until
 * a unit has its declared size. The finished unit's control sequences then give colours, contrast,
 * display area and the offsets of two interlaced fields, whose run-length codes fill one pixel
 * array. LumaImage is a separate later step that turns such a bitmap into grey rows.
 */
#include "SpuFile.h"

#include <fstream>
#include <iterator>
#include <map>

namespace orvex::captions_tools {
namespace {

// Reads four bits at a time, high half first. At the end it yields 0 without moving, so a code cut
// short is filled up with zeros.
struct Nibbles {
    const std::vector<std::uint8_t>& data;
    std::size_t byte;
    std::size_t end;
    bool high = true;
    int next() {
        if (byte >= end) return 0;
        int v = high ? data[byte] >> 4 : data[byte] & 15;
        if (!high) ++byte;
        high = !high;
        return v;
    }
    void align() {
        if (!high) {
            high = true;
            ++byte;
        }
    }
};

// One field's rows: every second row from `first`.
void DecodeField(const std::vector<std::uint8_t>& unit, std::size_t start, std::size_t end, SubtitleBitmap& out,
                 int first) {
    Nibbles in{unit, start, end};
    for (int y = first; y < out.height; y += 2) {
        int x = 0;
        while (x < out.width) {
            if (in.byte >= end) return;
            int code = in.next();
            // A code is one to four nibbles long, and leading zeros ask for more. Nibble D is 13:
            // run 3 of value 1. Nibbles 0, 5, 2 make 0x52 = 82, which is not below 0x40, so
            // reading stops with run 20 of value 2.
            if (code < 4) {
                code = code << 4 | in.next();
                if (code < 0x10) {
                    code = code << 4 | in.next();
                    if (code < 0x40) code = code << 4 | in.next();
                }
            }
            int run = code >> 2;
            if (run == 0) run = out.width - x;  // to the end of the row
            const std::uint8_t value = static_cast<std::uint8_t>(code & 3);
            for (int i = 0; i < run && x < out.width; ++i, ++x)
                out.pixels[static_cast<std::size_t>(y) * out.width + x] = value;
        }
        // Each row starts on a whole byte, so a left-over low nibble is skipped.
        in.align();
    }
}

// Fails unless both an area and a field offset command were found; out may already be partly
// filled then. When a command occurs again, the later one wins.
bool DecodeUnit(const std::vector<std::uint8_t>& unit, std::int64_t pts, SubtitleBitmap& out) {
    if (unit.size() < 4) return false;
    const std::size_t table = static_cast<std::size_t>(unit[2] << 8 | unit[3]);
    std::size_t at = table;
    std::size_t top = 0, bottom = 0;
    bool area = false, fields = false;
    // The last sequence names itself as next, which ends the loop; the guard also ends it when the
    // offsets form a longer circle.
    for (int guard = 0; guard < 16 && at + 4 <= unit.size(); ++guard) {
        const std::size_t next = static_cast<std::size_t>(unit[at + 2] << 8 | unit[at + 3]);
        std::size_t c = at + 4;
        while (c < unit.size() && unit[c] != 0xFF) {
            const std::uint8_t cmd = unit[c++];
            if (cmd <= 2) continue;
            if (cmd == 3 && c + 2 <= unit.size()) {
                // The nibbles run from pixel value 3 down to 0: bytes 0x32 0x10 give the entries
                // 0, 1, 2, 3 for values 0 to 3.
                out.colour = {static_cast<std::uint8_t>(unit[c + 1] & 15), static_cast<std::uint8_t>(unit[c + 1] >> 4),
                              static_cast<std::uint8_t>(unit[c] & 15), static_cast<std::uint8_t>(unit[c] >> 4)};
                c += 2;
            } else if (cmd == 4 && c + 2 <= unit.size()) {
                out.contrast = {static_cast<std::uint8_t>(unit[c + 1] & 15), static_cast<std::uint8_t>(unit[c + 1] >> 4),
                                static_cast<std::uint8_t>(unit[c] & 15), static_cast<std::uint8_t>(unit[c] >> 4)};
                c += 2;
            } else if (cmd == 5 && c + 6 <= unit.size()) {
                // Two 12-bit numbers share three bytes: 01 22 CF gives x1 = 0x012 = 18 and x2 =
                // 0x2CF = 719, a width of 702.
                out.x1 = unit[c] << 4 | unit[c + 1] >> 4;
                out.x2 = (unit[c + 1] & 15) << 8 | unit[c + 2];
                out.y1 = unit[c + 3] << 4 | unit[c + 4] >> 4;
                out.y2 = (unit[c + 4] & 15) << 8 | unit[c + 5];
                area = true;
                c += 6;
            } else if (cmd == 6 && c + 4 <= unit.size()) {
                top = static_cast<std::size_t>(unit[c] << 8 | unit[c + 1]);
                bottom = static_cast<std::size_t>(unit[c + 2] << 8 | unit[c + 3]);
                fields = true;
                c += 4;
            } else {
                break;  // nothing else is written by spumux's text mode
            }
        }
        if (next == at) break;
        at = next;
    }
    if (!area || !fields || out.x2 < out.x1 || out.y2 < out.y1) return false;
    out.pts = pts;
    out.width = out.x2 - out.x1 + 1;
    out.height = out.y2 - out.y1 + 1;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    // No field length is stored, so a field ends where the other begins or at the control table.
    // With top 4, bottom 100 and table 180, the top field is 4 to 100 and the bottom one 100 to
    // 180.
    const std::size_t topEnd = bottom > top ? bottom : table;
    const std::size_t bottomEnd = bottom > top ? table : top;
    DecodeField(unit, top, std::min(topEnd, unit.size()), out, 0);
    DecodeField(unit, bottom, std::min(bottomEnd, unit.size()), out, 1);
    return true;
}

}  // namespace

std::vector<SubtitleBitmap> ReadSubtitleBitmaps(const std::string& path, int stream) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<SubtitleBitmap> units;
    std::vector<std::uint8_t> unit;
    std::size_t wanted = 0;
    std::int64_t unitPts = 0;
    for (std::size_t i = 0; i + 9 < file.size();) {
        if (!(file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1)) {
            ++i;
            continue;
        }
        const std::uint8_t id = file[i + 3];
        if (id == 0xBA) {  // pack header (MPEG-2)
            // The low three bits of byte 13 count the stuffing bytes after the 14-byte header.
            i += 14 + (i + 13 < file.size() ? (file[i + 13] & 7) : 0);
            continue;
        }
        // These start codes have no length field, so only the code itself is skipped.
        if (id < 0xBB) {
            i += 4;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(file[i + 4] << 8 | file[i + 5]);
        const std::size_t packetEnd = std::min(file.size(), i + 6 + length);
        if (id == 0xBD && i + 9 < file.size()) {
            const std::size_t headerLength = file[i + 8];
            std::int64_t pts = -1;
            if ((file[i + 7] & 0x80) && i + 14 <= file.size()) {
                const std::uint8_t* p = &file[i + 9];
                // The 33 bits lie in groups of 3, 8, 7, 8 and 7 between marker bits: 21 00 05 BF
                // 21 gives 65536 + 24448 + 16 = 90000, one second.
                pts = (static_cast<std::int64_t>(p[0] >> 1 & 7) << 30) | (p[1] << 22) | ((p[2] >> 1) << 15) |
                      (p[3] << 7) | (p[4] >> 1);
            }
            const std::size_t payload = i + 9 + headerLength;
            if (payload < packetEnd && file[payload] == 0x20 + stream) {
                const std::size_t from = payload + 1;
                // Only a unit's first packet supplies size and time; time stamps on later packets
                // are ignored.
                if (unit.empty() && from + 2 <= packetEnd) {
                    wanted = static_cast<std::size_t>(file[from] << 8 | file[from + 1]);
                    unitPts = pts < 0 ? 0 : pts;
                }
                // The size field stays in the unit, because the offsets inside count from its
                // first byte.
                unit.insert(unit.end(), file.begin() + static_cast<std::ptrdiff_t>(from),
                            file.begin() + static_cast<std::ptrdiff_t>(packetEnd));
                if (wanted && unit.size() >= wanted) {
                    unit.resize(wanted);
                    SubtitleBitmap out;
                    if (DecodeUnit(unit, unitPts, out)) units.push_back(std::move(out));
                    unit.clear();
                    wanted = 0;
                }
            }
        }
        i = packetEnd;
    }
    return units;
}

std::vector<std::uint16_t> LumaImage(const SubtitleBitmap& unit, const std::array<std::uint8_t, 16>& luma,
                                     int* stride) {
    // Width 702 becomes 704; the added columns stay 0, like pixels without contrast.
    const int w = (unit.width + 15) / 16 * 16;
    *stride = w;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * unit.height, 0);
    for (int y = 0; y < unit.height; ++y)
        for (int x = 0; x < unit.width; ++x) {
            const int v = unit.pixels[static_cast<std::size_t>(y) * unit.width + x];
            if (unit.contrast[v]) image[static_cast<std::size_t>(y) * w + x] = luma[unit.colour[v] & 15];
        }
    return image;
}

}  // namespace orvex::captions_tools
