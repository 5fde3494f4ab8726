// Layer II allocation tables (ISO/IEC 11172-3 Tables B.2a-d, ISO/IEC
// 13818-3 Table B.1) and the requantisation and degrouping tables.
#include <cmath>
#include <cstring>

#include "Layer12.h"

namespace layerdec {
namespace {

// Builds the five Layer II allocation tables at compile time and the scale, step and degrouping
// tables on first use. The row constants list quantiser levels by allocation code; they are
// assigned to subbands first, then each level count becomes a code width and a grouping flag. The
// decoder looks up that class with the allocation bits it read and scales the sample codes through
// the run-time tables.
constexpr std::uint16_t kRowA0[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
constexpr std::uint16_t kRowA1[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
constexpr std::uint16_t kRowA2[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
constexpr std::uint16_t kRowA3[4] = {0, 3, 5, 65535};
constexpr std::uint16_t kRowC0[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr std::uint16_t kRowC1[8] = {0, 3, 5, 9, 15, 31, 63, 127};
constexpr std::uint16_t kRowL0[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
constexpr std::uint16_t kRowL2[4] = {0, 3, 5, 9};

// A row must hold 1 << nbal entries, since with_classes walks that many: 4 bits go with 16 levels,
// 3 with 8 and 2 with 4.
constexpr AllocTable make_ab(int sblimit) {
    AllocTable t{};
    t.sblimit = sblimit;
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < 3) t.nbal[sb] = 4, t.levels[sb] = kRowA0;
        else if (sb < 11) t.nbal[sb] = 4, t.levels[sb] = kRowA1;
        else if (sb < 23) t.nbal[sb] = 3, t.levels[sb] = kRowA2;
        else t.nbal[sb] = 2, t.levels[sb] = kRowA3;
    }
    return t;
}

constexpr AllocTable make_cd(int sblimit) {
    AllocTable t{};
    t.sblimit = sblimit;
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < 2) t.nbal[sb] = 4, t.levels[sb] = kRowC0;
        else t.nbal[sb] = 3, t.levels[sb] = kRowC1;
    }
    return t;
}

constexpr AllocTable make_lsf() {
    AllocTable t{};
    t.sblimit = 30;
    for (int sb = 0; sb < 30; ++sb) {
        if (sb < 4) t.nbal[sb] = 4, t.levels[sb] = kRowL0;
        else if (sb < 11) t.nbal[sb] = 3, t.levels[sb] = kRowC1;
        else t.nbal[sb] = 2, t.levels[sb] = kRowL2;
    }
    return t;
}

// With 3, 5 or 9 levels one code word carries three samples: 27, 125 and 729 combinations fit in
// 5, 7 and 10 bits.
constexpr QuantClass class_of_levels(int levels) {
    switch (levels) {
        case 3: return {3, 5, true};
        case 5: return {5, 7, true};
        case 9: return {9, 10, true};
        case 0: return {0, 0, false};
        default: {
            // The remaining level counts are 2^n - 1, so the loop ends on an exact fit: 7 levels
            // give 3 bits, 65535 give 16.
            int bits = 0;
            while ((1 << bits) - 1 < levels) ++bits;
            return {levels, bits, false};
        }
    }
}

constexpr AllocTable with_classes(AllocTable t) {
    for (int sb = 0; sb < t.sblimit; ++sb)
        for (int a = 0; a < (1 << t.nbal[sb]); ++a) t.classes[sb][a] = class_of_levels(t.levels[sb][a]);
    return t;
}

constexpr AllocTable kAllocTables[5] = {with_classes(make_ab(27)), with_classes(make_ab(30)), with_classes(make_cd(8)),
                                    with_classes(make_cd(12)), with_classes(make_lsf())};

}  // namespace

// The index is not checked and must be 0 to 4, in the order of kAllocTables.
const AllocTable& layer2_alloc_table(int index) { return kAllocTables[index]; }

Layer12Tables::Layer12Tables() {
    for (int i = 0; i < 63; ++i) scale[i] = std::pow(2.0, 1.0 - i / 3.0);
    // Index 63 means silence; decode_layer2 presets every scale factor to it.
    scale[63] = 0;
    std::memset(step, 0, sizeof step);
    // The scale factor is folded into the step: 3 bits at index 3 (scale 1) give 2/7, so codes -3
    // to 3 span -6/7 to 6/7.
    for (int bits = 2; bits <= 16; ++bits)
        for (int i = 0; i < 64; ++i) step[bits][i] = 2.0 / ((1 << bits) - 1) * scale[i];
    const int kGroupLevels[3] = {3, 5, 9};
    for (int g = 0; g < 3; ++g) {
        const int n = kGroupLevels[g];
        for (int level = 0; level < 9; ++level) grouped_value[g][level] = level < n ? (2.0 * level - (n - 1)) / n : 0.0;
    }
    // Base-3 digits, lowest first: code 14 gives 2, 1, 1. Codes 27 to 31 are filled as well, so a
    // 5-bit read stays inside the table.
    for (int c = 0; c < 32; ++c)
        for (int k = 0, v = c; k < 3; ++k, v /= 3) degroup3[c][k] = static_cast<std::uint8_t>(v % 3);
    for (int c = 0; c < 128; ++c)
        for (int k = 0, v = c; k < 3; ++k, v /= 5) degroup5[c][k] = static_cast<std::uint8_t>(v % 5);
    for (int c = 0; c < 1024; ++c)
        for (int k = 0, v = c; k < 3; ++k, v /= 9) degroup9[c][k] = static_cast<std::uint8_t>(v % 9);
    // Reads grouped_value and the digit tables, so it has to come after them.
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 32; ++c) degrouped3[c][k] = grouped_value[0][degroup3[c][k]];
        for (int c = 0; c < 128; ++c) degrouped5[c][k] = grouped_value[1][degroup5[c][k]];
        for (int c = 0; c < 1024; ++c) degrouped9[c][k] = grouped_value[2][degroup9[c][k]];
    }
}

const Layer12Tables& layer12_tables() {
    static const Layer12Tables instance;
    return instance;
}

// Zeroes the subbands from first_subband to 31, so that samples of an earlier frame do not reach
// the synthesis.
void SampleStore::clear(int first, int count, int first_subband) {
    if (first_subband >= 32) return;
    for (int ch = first; ch < first + count; ++ch)
        std::memset(&s[ch][first_subband][0], 0, sizeof(s[0][0]) * static_cast<std::size_t>(32 - first_subband));
}

Layer12State& layer12_state() {
    static Layer12State instance;
    return instance;
}

}  // namespace layerdec
