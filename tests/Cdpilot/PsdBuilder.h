#pragma once
// Builds play sequence descriptors byte by byte for the tests: lists are
// placed at 8-byte offsets (multiplier 8), as vcdimager lays them out.
#include <cstdint>
#include <vector>

#include "ByteSwap.h"
#include "VcdFormat.h"

namespace cdpilot::test {

struct PsdBuilder {
    std::vector<std::uint8_t> bytes;

    std::uint16_t next_offset() const { return static_cast<std::uint16_t>((bytes.size() + 7) / 8); }

    // Returns the list's offset (in units of 8 bytes).
    std::uint16_t play(std::vector<std::uint16_t> items, std::uint8_t wait_code, std::uint16_t next = kNoList,
                       std::uint16_t previous = kNoList, std::uint16_t return_to = kNoList, std::uint16_t time = 0) {
        const std::uint16_t at = align();
        put(kPlayListType);
        put(static_cast<std::uint8_t>(items.size()));
        put16(at);  // list id: anything
        put16(previous);
        put16(next);
        put16(return_to);
        put16(time);
        put(wait_code);
        put(0);
        for (auto i : items) put16(i);
        return at;
    }

    struct Selection {
        std::uint8_t base = 1;
        std::uint16_t previous = kNoList, next = kNoList, return_to = kNoList;
        std::uint16_t default_offset = kNoList, timeout = kNoList;
        std::uint8_t wait_code = 0, loop = 1;
        std::uint16_t item = 1000;
        std::vector<std::uint16_t> selections;
        bool extended = false;
        std::vector<std::uint8_t> areas;  // 16 + 4 per selection when extended
    };
    std::uint16_t selection(const Selection& s) {
        const std::uint16_t at = align();
        put(s.extended ? kExtSelectionListType : kSelectionListType);
        put(0);
        put(static_cast<std::uint8_t>(s.selections.size()));
        put(s.base);
        put16(at);
        put16(s.previous);
        put16(s.next);
        put16(s.return_to);
        put16(s.default_offset);
        put16(s.timeout);
        put(s.wait_code);
        put(s.loop);
        put16(s.item);
        for (auto o : s.selections) put16(o);
        for (auto a : s.areas) put(a);
        return at;
    }

    std::uint16_t end_list() {
        const std::uint16_t at = align();
        put(kEndListType);
        for (int i = 0; i < 7; ++i) put(0);
        return at;
    }

    // Pads to the next list position (the descriptor may grow past a sector).
    std::uint16_t align() {
        while (bytes.size() % 8) bytes.push_back(0);
        return static_cast<std::uint16_t>(bytes.size() / 8);
    }
    void put(std::uint8_t b) { bytes.push_back(b); }
    void put16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
};

}  // namespace cdpilot::test
