// Layer III Huffman decoding: big values by region, then count1 quadruples.
#include <algorithm>
#include <vector>

#include "Layer3.h"
#include "Layer3HuffmanCodes.h"
#include "Layer3Tables.h"

namespace layerdec {
namespace {

// Two-level lookup: the first kRootBits bits index the root; a code longer
// than that continues in a sub-table indexed by the following bits.
constexpr int kRootBits = 8;

struct LookupEntry {
    std::uint16_t value = 0;  // leaf: x << 4 | y (count1: v w x y); link: sub-table offset
    std::uint8_t bits = 0;    // leaf: code bits used at this level; link: sub-table index bits
    std::uint8_t link = 0;
};

struct LookupTable {
    int root_bits = 0;
    std::vector<LookupEntry> entries;
};

LookupTable build_lookup(const HuffmanTableCodes& t) {
    LookupTable out;
    if (!t.codes) return out;
    const int symbols = t.size == 1 ? 16 : t.size * t.size;
    int max_len = 0;
    for (int i = 0; i < symbols; ++i) max_len = std::max<int>(max_len, t.codes[i].length);
    const int root = std::min(max_len, kRootBits);
    out.root_bits = root;
    out.entries.resize(std::size_t{1} << root);
    auto symbol_of = [&](int i) -> std::uint16_t {
        if (t.size == 1) return static_cast<std::uint16_t>(i);
        return static_cast<std::uint16_t>((i / t.size) << 4 | (i % t.size));
    };
    // Width of the sub-table behind each root prefix.
    std::vector<int> sub_bits(std::size_t{1} << root, 0);
    for (int i = 0; i < symbols; ++i) {
        const int len = t.codes[i].length;
        if (len > root) {
            const std::uint32_t prefix = t.codes[i].code >> (len - root);
            sub_bits[prefix] = std::max(sub_bits[prefix], len - root);
        }
    }
    for (std::uint32_t prefix = 0; prefix < sub_bits.size(); ++prefix) {
        if (sub_bits[prefix] == 0) continue;
        LookupEntry& e = out.entries[prefix];
        e.link = 1;
        e.bits = static_cast<std::uint8_t>(sub_bits[prefix]);
        e.value = static_cast<std::uint16_t>(out.entries.size());
        out.entries.resize(out.entries.size() + (std::size_t{1} << sub_bits[prefix]));
    }
    for (int i = 0; i < symbols; ++i) {
        const int len = t.codes[i].length;
        const std::uint32_t code = t.codes[i].code;
        if (len <= root) {
            const std::uint32_t first = code << (root - len);
            for (std::uint32_t k = 0; k < (1u << (root - len)); ++k)
                out.entries[first + k] = {symbol_of(i), static_cast<std::uint8_t>(len), 0};
        } else {
            const LookupEntry link = out.entries[code >> (len - root)];
            const int rest = len - root;
            const std::uint32_t suffix = code & ((1u << rest) - 1);
            const std::uint32_t first = link.value + (suffix << (link.bits - rest));
            for (std::uint32_t k = 0; k < (1u << (link.bits - rest)); ++k)
                out.entries[first + k] = {symbol_of(i), static_cast<std::uint8_t>(rest), 0};
        }
    }
    return out;
}

// Count1 quadruples by one lookup of the next 10 bits (a code of at most 6
// bits and its sign bits): the four signed values and the bits they take.
struct QuadEntry {
    std::int8_t values[4];
    std::uint8_t bits;
};

// Big-value pairs whose code and sign bits fit in the next kPairBits bits
// and need no linbits, by one lookup: the signed values and the bits they
// take (0: not resolved here, take the general path).
constexpr int kPairBits = 8;
struct PairEntry {
    std::int8_t x = 0;
    std::int8_t y = 0;
    std::uint8_t bits = 0;
};

struct Lookups {
    LookupTable tables[34];
    QuadEntry quads[2][1024];
    PairEntry pairs[32][1 << kPairBits];
    Lookups();
};

// The symbol at the front of `window` (the next 32 bits); `length` gets its
// code length (at most 19 bits).
inline int lookup_symbol(const LookupTable& t, std::uint32_t window, int& length) {
    const LookupEntry* e = &t.entries[window >> (32 - t.root_bits)];
    if (e->link) {
        const std::uint32_t rest = window << t.root_bits;
        const LookupEntry* sub = &t.entries[e->value + (rest >> (32 - e->bits))];
        length = t.root_bits + sub->bits;
        return sub->value;
    }
    length = e->bits;
    return e->value;
}

Lookups::Lookups() {
    for (int i = 0; i < 34; ++i) tables[i] = build_lookup(kHuffmanTableCodes[i]);
    for (int i = 0; i < 32; ++i) {
        if (!kHuffmanTableCodes[i].codes) continue;
        const int linbits = kHuffmanTableCodes[i].linbits;
        for (std::uint32_t index = 0; index < (1u << kPairBits); ++index) {
            const std::uint32_t window = index << (32 - kPairBits);
            int length = 0;
            const int symbol = lookup_symbol(tables[i], window, length);
            int x = symbol >> 4, y = symbol & 15;
            if (linbits && (x == 15 || y == 15)) continue;
            std::uint32_t signs = window << length;
            if (x) {
                if (signs >> 31) x = -x;
                signs <<= 1;
                ++length;
            }
            if (y) {
                if (signs >> 31) y = -y;
                ++length;
            }
            if (length > kPairBits) continue;
            pairs[i][index] = {static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), static_cast<std::uint8_t>(length)};
        }
    }
    for (int q = 0; q < 2; ++q)
        for (std::uint32_t index = 0; index < 1024; ++index) {
            const std::uint32_t window = index << 22;
            int length = 0;
            const int symbol = lookup_symbol(tables[32 + q], window, length);
            QuadEntry& e = quads[q][index];
            std::uint32_t signs = window << length;
            for (int k = 0; k < 4; ++k) {
                int v = (symbol >> (3 - k)) & 1;
                if (v) {
                    if (signs >> 31) v = -v;
                    signs <<= 1;
                    ++length;
                }
                e.values[k] = static_cast<std::int8_t>(v);
            }
            e.bits = static_cast<std::uint8_t>(length);
        }
}

const Lookups& lookups() {
    static const Lookups instance;
    return instance;
}

}  // namespace

void warm_up_huffman() { (void)lookups(); }

int read_huffman(MainDataReader& reader, const GranuleChannel& gc, int rate_index, std::size_t part3_end,
                 int* values) {
    // A local copy keeps the bit window in registers; written back on return.
    MainDataReader bits = reader;
    struct WriteBack {
        MainDataReader& to;
        MainDataReader& from;
        ~WriteBack() { to = from; }
    } write_back{reader, bits};
    const Lookups& lk = lookups();
    const BandLayout& bands = kBandLayouts[rate_index];
    const int big_end = std::min(gc.big_values * 2, 576);
    int region1 = 0, region2 = 0;
    if (gc.window_switching) {
        region1 = gc.block_type == 2 ? 3 * bands.short_start[3] : bands.long_start[8];
        region2 = 576;
    } else {
        // Region counts name band boundaries; values past the table end at 576.
        region1 = bands.long_start[std::min(gc.region0_count + 1, 22)];
        region2 = bands.long_start[std::min(gc.region0_count + gc.region1_count + 2, 22)];
    }
    region1 = std::min(region1, big_end);
    region2 = std::clamp(region2, region1, big_end);
    const int region_end[3] = {region1, region2, big_end};

    int line = 0;
    for (int r = 0; r < 3; ++r) {
        const HuffmanTableCodes& desc = kHuffmanTableCodes[gc.table_select[r]];
        const LookupTable& table = lk.tables[gc.table_select[r]];
        const int linbits = desc.linbits;
        if (!desc.codes) {
            for (; line < region_end[r]; ++line) values[line] = 0;
            continue;
        }
        const PairEntry* pairs = lk.pairs[gc.table_select[r]];
        for (; line < region_end[r]; line += 2) {
            const std::uint32_t window = bits.peek32();
            const PairEntry& pair = pairs[window >> (32 - kPairBits)];
            if (pair.bits) {
                values[line] = pair.x;
                values[line + 1] = pair.y;
                bits.consume(pair.bits);
                continue;
            }
            int length = 0;
            const int symbol = lookup_symbol(table, window, length);
            int x = symbol >> 4, y = symbol & 15;
            if (linbits && (x == 15 || y == 15)) {
                bits.consume(length);
                if (x == 15) x += static_cast<int>(bits.read(linbits));
                if (x && bits.read_bit()) x = -x;
                if (y == 15) y += static_cast<int>(bits.read(linbits));
                if (y && bits.read_bit()) y = -y;
            } else {
                // A code is at most 19 bits of the 32 in the window: the
                // sign bits follow it there.
                std::uint32_t signs = window << length;
                if (x) {
                    if (signs >> 31) x = -x;
                    signs <<= 1;
                    ++length;
                }
                if (y) {
                    if (signs >> 31) y = -y;
                    ++length;
                }
                bits.consume(length);
            }
            values[line] = x;
            values[line + 1] = y;
        }
        if (bits.bit_position() > part3_end) return -1;
    }

    const QuadEntry* quads = lk.quads[gc.count1_table];
    while (line < 576 && bits.bit_position() < part3_end) {
        const QuadEntry& q = quads[bits.peek32() >> 22];
        bits.consume(q.bits);
        // A quadruple that runs past the granule's bits is padding: drop it.
        if (bits.bit_position() > part3_end) break;
        if (line + 4 <= 576) {
            for (int k = 0; k < 4; ++k) values[line + k] = q.values[k];
            line += 4;
        } else {
            for (int k = 0; line < 576; ++k) values[line++] = q.values[k];
        }
    }
    return line;
}

}  // namespace layerdec
