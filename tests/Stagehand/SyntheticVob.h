#pragma once
// Builders of VOB sectors for tests: NAV packs with chosen PCI and DSI
// fields, and video packs that carry their own sector number.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace stagehand_test {

using Sector = std::array<std::uint8_t, 2048>;

void put32(std::uint8_t* p, std::uint32_t v);
void put16(std::uint8_t* p, std::uint16_t v);

// PCI payload (979 bytes as on the disc, kept in 980) and DSI payload.
struct PciFields {
    std::array<std::uint8_t, 980> raw{};
    std::uint8_t* at(int offset) { return raw.data() + offset; }
};
struct DsiFields {
    std::array<std::uint8_t, 1017> raw{};
    std::uint8_t* at(int offset) { return raw.data() + offset; }
};

// One button record of a PCI (index 0..35).
void put_button(PciFields& pci, int index, int colour, int x0, int y0, int x1, int y1, int up, int down,
                int left, int right, int auto_action, std::uint8_t command_tag);

Sector nav_pack(const PciFields& pci, const DsiFields* dsi);
// A video pack whose payload holds `tag` at offset 100 (and a PTS when pts
// is not negative).
Sector video_pack(std::uint32_t tag, std::int64_t pts = -1);
std::uint32_t video_tag(const std::uint8_t* sector);

void write_file(const std::string& path, const std::vector<Sector>& sectors);
std::vector<std::uint8_t> read_file(const std::string& path);
std::string temp_folder();  // a fresh folder for this test process

}  // namespace stagehand_test

namespace stagehand_test {

// VOBUs of `per_vobu` sectors (a NAV pack, then video packs tagged with
// their sector number in the file, the first with a PTS). The DSI carries
// the VOBU end, the first reference end (2) and the 1- and 2-VOBU search
// pointers; pci_edit, when given, changes each PCI.
std::vector<Sector> plain_vobus(int vobus, int per_vobu, std::uint32_t first_sector = 0,
                                void (*pci_edit)(PciFields&) = nullptr);

}  // namespace stagehand_test
