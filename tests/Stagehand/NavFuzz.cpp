// Fuzz target: arbitrary NAV packs through the classifier and every query
// of the PCI and DSI records. An input shorter than a sector fills the PCI
// and DSI of a well-formed NAV pack; a sector-sized one is taken as it is.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NavRecords.h"
#include "PackClassifier.h"

using namespace stagehand;

// Turns the fuzzer's input into one sector, classifies it and runs the queries on whichever
// records the classifier found. Indices run from below zero to large values, so that a missing
// range check shows up as a bad memory access. Results are added into a volatile so the compiler
// cannot drop the calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> sector(kSectorSize, 0);
    if (size >= kSectorSize) {
        std::memcpy(sector.data(), data, kSectorSize);
    } else {
        // A 14-byte pack header, then a system header whose length of 18 ends it at 14 + 6 + 18 =
        // 38, where the PCI packet goes.
        static const std::uint8_t head[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8,
                                            0, 0, 1, 0xBB, 0, 18};
        std::memcpy(sector.data(), head, sizeof head);
        // Length 0x03D4 is 980, so this packet ends at 38 + 6 + 980 = 1024, exactly where the DSI
        // packet starts.
        const std::uint8_t pci_head[] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0};
        const std::uint8_t dsi_head[] = {0, 0, 1, 0xBF, 0x03, 0xFA, 1};
        std::memcpy(&sector[38], pci_head, sizeof pci_head);
        std::memcpy(&sector[1024], dsi_head, sizeof dsi_head);
        if (size > 0) {
            // Room for 979 bytes after the 7-byte head, up to 1024. The same input also fills the
            // DSI from its own start.
            std::memcpy(&sector[45], data, std::min<std::size_t>(size, 979));
            std::memcpy(&sector[1031], data, std::min<std::size_t>(size, kDsiSize));
        }
    }
    PackInfo info;
    classify_pack(sector.data(), info);
    volatile std::uint32_t sink = static_cast<std::uint32_t>(info.kind);
    if (info.pci) {
        PciPacket pci(info.pci);
        for (int mode = 0; mode <= 6; ++mode) {
            pci.set_display_mode(mode);
            for (int n = -3; n <= 70; ++n) {
                std::uint8_t cmd[8];
                ButtonRect rect;
                sink = sink + pci.valid_button(n) + pci.auto_action(n) + pci.command(n, cmd) +
                       pci.rectangle(n, true, &rect) + pci.rectangle(n, false, &rect) +
                       (pci.colours(n, true) != nullptr);
                for (int d = -1; d <= 4; ++d) sink = sink + static_cast<std::uint32_t>(pci.neighbour(n, d));
            }
            // On a built sector both coordinates are 0, from the fixed header; only sector-sized
            // input varies them.
            sink = sink + static_cast<std::uint32_t>(pci.button_at(sector[0], sector[1]));
        }
        for (int bit = -1; bit <= 33; ++bit) sink = sink + static_cast<std::uint32_t>(pci.prohibited(bit));
        for (int a = -1; a <= 10; ++a) sink = sink + pci.angle_destination(a);
        sink = sink + static_cast<std::uint32_t>(time_code_ms(pci.elapsed_time()));
    }
    if (info.dsi) {
        DsiPacket dsi(info.dsi);
        for (int steps = -1; steps <= 241; ++steps) sink = sink + dsi.forward(steps) + dsi.backward(steps);
        for (int a = -1; a <= 9; ++a) sink = sink + dsi.angle_address(a) + dsi.angle_size(a);
        sink = sink + dsi.unit_start() + dsi.unit_end_marked() + dsi.next_unit_start();
    }
    (void)sink;
    return 0;
}
