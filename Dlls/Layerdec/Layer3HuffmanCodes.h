#pragma once
#include <cstdint>

namespace layerdec {

struct HuffmanCode {
    std::uint8_t length;  // bits, 1-19
    std::uint32_t code;   // the code word in the low `length` bits
};

// One Layer III code table: `size` x `size` symbols (1 for the count1
// tables, which hold 16 symbols), `linbits` extra bits for values of 15.
struct HuffmanTableCodes {
    int size;
    int linbits;
    const HuffmanCode* codes;  // null for tables 0, 4 and 14 (no code words)
};

extern const HuffmanTableCodes kHuffmanTableCodes[34];

}  // namespace layerdec
