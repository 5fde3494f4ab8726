/*
 * Builds DVD-style sectors in memory and stores them in files, so that tests can play content
 * whose every sector is known. plain_vobus fills the PCI and DSI records of each VOBU, has
 * nav_pack copy them into a sector, and adds numbered video packs behind it. Records must be
 * complete before nav_pack is called, as later edits do not reach the sector. The numbers let
 * video_tag check the order of what was delivered.
 */
#include "SyntheticVob.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace stagehand_test {

// Stores the highest byte first, as the stream's fields require, whatever the byte order of the
// machine.
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// Packs each pair of coordinates into three bytes, with the colour or auto action in the top two
// bits. For x0 = 300, x1 = 399 and colour 0 the bytes are 12 C1 8F. x0 and y0 must stay below
// 1024, or they run into those top bits.
void put_button(PciFields& pci, int index, int colour, int x0, int y0, int x1, int y1, int up, int down,
                int left, int right, int auto_action, std::uint8_t command_tag) {
    std::uint8_t* b = pci.at(142 + 18 * index);
    b[0] = static_cast<std::uint8_t>(colour << 6 | x0 >> 4);
    b[1] = static_cast<std::uint8_t>((x0 & 15) << 4 | x1 >> 8);
    b[2] = static_cast<std::uint8_t>(x1);
    b[3] = static_cast<std::uint8_t>(auto_action << 6 | y0 >> 4);
    b[4] = static_cast<std::uint8_t>((y0 & 15) << 4 | y1 >> 8);
    b[5] = static_cast<std::uint8_t>(y1);
    b[6] = static_cast<std::uint8_t>(up);
    b[7] = static_cast<std::uint8_t>(down);
    b[8] = static_cast<std::uint8_t>(left);
    b[9] = static_cast<std::uint8_t>(right);
    // The command bytes count up from the tag, so its first byte tells a test which button it came
    // from.
    for (int i = 0; i < 8; ++i) b[10 + i] = static_cast<std::uint8_t>(command_tag + i);
}

namespace {

void pack_header(std::uint8_t* s) {
    static const std::uint8_t header[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    std::memcpy(s, header, sizeof header);
}

}  // namespace

Sector nav_pack(const PciFields& pci, const DsiFields* dsi) {
    Sector s{};
    pack_header(s.data());
    static const std::uint8_t system_header[24] = {0, 0, 1, 0xBB, 0, 18, 0x80, 0x01, 0x04, 0x01, 0xE1, 0xFF,
                                                   0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::memcpy(&s[14], system_header, sizeof system_header);
    std::uint8_t* p = &s[38];
    // The length 0x03D4 is 980: the sub-stream byte and 979 PCI bytes. The packet thus ends at 38
    // + 6 + 980 = 1024, where the DSI packet starts.
    p[0] = 0; p[1] = 0; p[2] = 1; p[3] = 0xBF; p[4] = 0x03; p[5] = 0xD4; p[6] = 0;
    std::memcpy(&s[45], pci.raw.data(), 979);
    std::uint8_t* d = &s[1024];
    // Without a DSI the packet keeps its place and length (1024 + 6 + 1018 = 2048), but carries
    // sub-stream 2 and zeros.
    d[0] = 0; d[1] = 0; d[2] = 1; d[3] = 0xBF; d[4] = 0x03; d[5] = 0xFA; d[6] = dsi ? 1 : 2;
    if (dsi) std::memcpy(&s[1031], dsi->raw.data(), dsi->raw.size());
    return s;
}

Sector video_pack(std::uint32_t tag, std::int64_t pts) {
    Sector s{};
    pack_header(s.data());
    std::uint8_t* p = &s[14];
    // The length counts what follows it: 2048 less the 14-byte pack header and the 6 bytes up to
    // here.
    p[0] = 0; p[1] = 0; p[2] = 1; p[3] = 0xE0; put16(p + 4, 2048 - 20);
    p[6] = 0x81;
    if (pts >= 0) {
        p[7] = 0x80;
        p[8] = 5;
        std::uint64_t v = static_cast<std::uint64_t>(pts);
        // Spreads the 33-bit PTS over five bytes, with a marker bit at the end of the first, third
        // and fifth: 90000 becomes 21 00 05 BF 21.
        p[9] = static_cast<std::uint8_t>(0x21 | ((v >> 29) & 0x0E));
        p[10] = static_cast<std::uint8_t>(v >> 22);
        p[11] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
        p[12] = static_cast<std::uint8_t>(v >> 7);
        p[13] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
    } else {
        p[7] = 0;
        p[8] = 0;
    }
    // Byte 100 is well clear of the headers, which end at byte 28 at the latest; video_tag reads
    // the same place.
    put32(&s[100], tag);
    return s;
}

std::uint32_t video_tag(const std::uint8_t* s) {
    // The first byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(s[100]) << 24 | s[101] << 16 | s[102] << 8 | s[103];
}

void write_file(const std::string& path, const std::vector<Sector>& sectors) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Sector& s : sectors) out.write(reinterpret_cast<const char*>(s.data()), s.size());
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string temp_folder() {
    // Made on first use, removed with everything in it when the test ends.
    struct Folder {
        std::filesystem::path path;
        // The process id keeps test programs that run at the same time out of each other's folder.
        Folder() : path(std::filesystem::temp_directory_path() / ("stagehand-test-" + std::to_string(::getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            // Taking an error code keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path.string();
}

}  // namespace stagehand_test

namespace stagehand_test {

std::vector<Sector> plain_vobus(int vobus, int per_vobu, std::uint32_t first_sector, void (*pci_edit)(PciFields&)) {
    std::vector<Sector> out;
    const std::uint32_t none = 0x3FFFFFFF;
    for (int v = 0; v < vobus; ++v) {
        std::uint32_t nav = first_sector + static_cast<std::uint32_t>(v * per_vobu);
        PciFields pci;
        put32(pci.at(0), nav);
        put32(pci.at(12), 90000u * static_cast<std::uint32_t>(v));
        put32(pci.at(16), 90000u * static_cast<std::uint32_t>(v + 1));
        pci.raw[27] = 0x40;  // elapsed time frame byte: 25 fps
        pci.raw[26] = static_cast<std::uint8_t>(v);  // seconds (BCD, v < 10)
        // Runs after the defaults are set, so an edit can override them.
        if (pci_edit) pci_edit(pci);
        DsiFields dsi;
        put32(dsi.at(4), nav);
        put32(dsi.at(8), static_cast<std::uint32_t>(per_vobu - 1));
        put32(dsi.at(12), 2);
        // Gives the distance in sectors, with the valid flag set: two VOBUs of 100 sectors give
        // 200 in either direction, since the table slot carries the direction. Targets outside the
        // cell give the end marker.
        auto step = [&](int n) -> std::uint32_t {
            int to = v + n;
            if (to < 0 || to >= vobus) return none;
            return static_cast<std::uint32_t>(std::abs(n) * per_vobu) | 0x80000000u;
        };
        put32(dsi.at(234 + 4 * 19), step(1));    // forward 1
        put32(dsi.at(234 + 4 * 18), step(2));    // forward 2
        put32(dsi.at(234 + 4 * 22), step(-1));   // backward 1
        put32(dsi.at(234 + 4 * 23), step(-2));   // backward 2
        out.push_back(nav_pack(pci, &dsi));
        // Tags continue from the NAV pack's sector number, and the first video pack alone carries
        // a PTS.
        for (int i = 1; i < per_vobu; ++i)
            out.push_back(video_pack(nav + static_cast<std::uint32_t>(i),
                                     i == 1 ? 90000 * static_cast<std::int64_t>(v) + 90000 : -1));
    }
    return out;
}

}  // namespace stagehand_test
