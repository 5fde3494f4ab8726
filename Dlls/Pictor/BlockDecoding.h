#pragma once
// The block decoders written once over the fused row stage of the inverse
// DCT (`Sums`: clear(sums); add(sums, n, value), value times the row basis
// of coefficient n into its row's sums; finish(sums, rowMask, out), the
// group's IdctForms::finish) and instantiated per
// processor group: Blocks.cpp holds the portable set, BlocksSse2.cpp the
// SSE2 one, BlocksAvx2.cpp the SSE2 one built for AVX2 processors.
// Included by those files only.
#include <algorithm>
#include <cstring>

#include "Blocks.h"
#include "IdctPrimitives.h"

// Files built for AVX2 processors define PICTOR_SIMD_FLAVOUR as avx2 before
// including this: the decoders and their helpers then have names of their
// own there (see Sse2RowSums.h).
#ifndef PICTOR_SIMD_FLAVOUR
#define PICTOR_SIMD_FLAVOUR sse2
#endif

namespace pictor::block_decoding {
inline namespace PICTOR_SIMD_FLAVOUR {


// dct_dc_size and dct_dc_differential of an intra block: the differential.
inline int DecodeDcDifferential(BitWindow& w, BitReader& br, int cc) {
    const VlcTables& t = Tables();
    int size;
    if (cc == 0) {
        const Vlc& e = t.dcSizeLuma[BitReader::Show(w, br, 9)];
        size = e.value;
        BitReader::Skip(w, br, e.length);
    } else {
        const Vlc& e = t.dcSizeChroma[BitReader::Show(w, br, 10)];
        size = e.value;
        BitReader::Skip(w, br, e.length);
    }
    if (size == 0) return 0;
    int bits = static_cast<int>(BitReader::Get(w, br, size));
    return (bits >> (size - 1)) ? bits : bits - ((1 << size) - 1);
}

// A caller's copy of the window's bits and count, refilled to at least 56
// valid bits (at any count up to 63: a count already above 55 gains none): the staging pointer advances in the window itself, and the
// slow path goes through it (the copy is written back and read again).
[[gnu::always_inline]] inline void RefillCopy(uint64_t& bits, int& count, BitWindow& win, BitReader& br) {
    const uint8_t* ptr = win.ptr;
    if (win.end - ptr >= 8) [[likely]] {
        uint64_t word;
        std::memcpy(&word, ptr, 8);
        word = __builtin_bswap64(word);
        bits |= count == 0 ? word : word >> count;
        win.ptr = ptr + ((63 - count) >> 3);
        count |= 56;
    } else {
        win.bits = bits;
        win.count = count;
        br.RefillSlow(win);
        bits = win.bits;
        count = win.count;
    }
}

// DecodeDcDifferential on a caller's copy of the window: a size code of up
// to 10 bits and up to 11 bits of value.
[[gnu::always_inline]] inline int DcDifferentialFromCopy(uint64_t& bits, int& count, BitWindow& win, BitReader& br,
                                                         int cc) {
    if (count < 21) RefillCopy(bits, count, win, br);
    const VlcTables& t = Tables();
    const Vlc& e = cc == 0 ? t.dcSizeLuma[bits >> (64 - 9)] : t.dcSizeChroma[bits >> (64 - 10)];
    bits <<= e.length;
    count -= e.length;
    const int size = e.value;
    if (size == 0) return 0;
    const int v = static_cast<int>(bits >> (64 - size));
    bits <<= size;
    count -= size;
    return (v >> (size - 1)) ? v : v - ((1 << size) - 1);
}

// One lookup for the common codes: the 11 bits at the front of the window
// hold any code of up to 10 bits with its sign bit. magnitude[0] is |level|
// (intra blocks), magnitude[1] is 2 |level| + 1 (non-intra blocks), negative
// is 0 or -1 (all ones); step is run + 1 and length counts the sign bit.
// Markers in step: the end of block (length without a sign), the escape
// (length of its 6-bit prefix), the codes of 11 bits and more (all begin
// with six zeros: a second lookup by the 11 bits after those zeros, in the
// same form, with the length counting the zeros), and invalid codes.
struct FastDct {
    uint16_t magnitude[2];
    uint8_t step;
    uint8_t length;
    int8_t negative;
    uint8_t unused;
};
constexpr uint8_t kFastEndOfBlock = 100;
constexpr uint8_t kFastEscape = 101;
constexpr uint8_t kFastLong = 102;
constexpr uint8_t kFastInvalid = 103;
constexpr int kFastBits = 11;
constexpr int kLongPrefixBits = 6;  // the zeros every long code begins with

struct FastDctTable {
    FastDct e[1 << kFastBits];
    // Codes of 11 to 16 bits by the 11 bits after their six leading zeros.
    FastDct longCodes[1 << kFastBits];
    explicit FastDctTable(const DctTable& t) {
        // A code of `length` bits whose sign bit is bit `signBit` of idx.
        auto entry = [](const DctVlc& d, uint32_t idx, int signBit, int length) {
            const bool negative = (idx >> signBit) & 1;
            return FastDct{{d.level, static_cast<uint16_t>(2 * d.level + 1)}, static_cast<uint8_t>(d.run + 1),
                           static_cast<uint8_t>(length + 1), static_cast<int8_t>(negative ? -1 : 0), 0};
        };
        for (uint32_t idx = 0; idx < (1u << kFastBits); ++idx) {
            const DctVlc& d = t.Lookup(idx << (16 - kFastBits));
            FastDct f{{0, 0}, kFastInvalid, 0, 0, 0};
            if (d.length != 0 && d.length < kFastBits && d.run < 64) {
                f = entry(d, idx, kFastBits - 1 - d.length, d.length);
            } else if (d.length != 0 && d.length < kFastBits && d.run == kDctEndOfBlock) {
                f = {{0, 0}, kFastEndOfBlock, d.length, 0, 0};
            } else if (d.length != 0 && d.run == kDctEscape) {
                f = {{0, 0}, kFastEscape, d.length, 0, 0};
            } else if ((idx >> (kFastBits - kLongPrefixBits)) == 0) {
                f = {{0, 0}, kFastLong, 0, 0, 0};
            }
            e[idx] = f;
            // The long form: idx is bits 6..16 of the window, so the code's
            // first 16 bits are six zeros and the top 10 bits of idx.
            const DctVlc& l = t.Lookup(idx >> 1);
            FastDct g{{0, 0}, kFastInvalid, 0, 0, 0};
            if (l.length > 10 && l.run < 64) g = entry(l, idx, 16 - l.length, l.length);
            longCodes[idx] = g;
        }
    }
};

struct FastDctTables {
    FastDctTable zero{Tables().dctZero};
    FastDctTable one{Tables().dctOne};
};
// Built on first use: the code tables are only ready after static
// initialisation.
inline const FastDctTables& FastTables() {
    static const FastDctTables tables;
    return tables;
}

// Coefficient decoding, dequantisation and the fused row stage of one block.
// The bits of the window and their count live in locals for the whole block
// (row-sum stores through a pointer could otherwise alias them), as do the
// row sums; the long codes take a second lookup and escapes are read
// directly. Returns false at an invalid code (left unread), a zero escape
// level or a run past the block's end (both read). Intra blocks start with
// the DC value dc at position 0 already known.
// Inlined into each caller, so that a caller decoding several blocks keeps
// the tables, the window and the parameters in registers from one to the next.
// The row sums are left in acc (32-byte aligned) for the caller's finish;
// the result is the row mask to finish them with (1: only row 0 has
// coefficients, 0xFF), 0 when the block is bad.
// bits and count are the caller's copy of the window's (see RefillCopy),
// kept in registers from block to block; win is written only on a failure.
template <class Sums, bool kMpeg1, bool kIntra>
[[gnu::always_inline]] inline unsigned AccumulateCoefficients(uint64_t& bits, int& count, BitWindow& win, BitReader& br,
                                                              const CoefficientParams& p, const uint16_t weights[64],
                                                              int dc, int32_t acc[64]) {
    const DctTable& table = (kIntra && !kMpeg1) ? *p.intraTable : Tables().dctZero;
    const FastDctTable& fastTable = &table == &Tables().dctOne ? FastTables().one : FastTables().zero;
    const FastDct* fast = fastTable.e;
    const uint8_t* const scan = p.scan;
    Sums::clear(acc);
    int below = 0;  // raster indices ORed: bits 3-5 set once a row below row 0 has a coefficient
    // Mismatch control needs the parity of the sum of the coefficients and
    // the value at position 63 (only ever the last one of a block).
    int parity = dc;
    int f = 0;
    int i = -1;
    if (kIntra) {
        Sums::add(acc, 0, dc);
        i = 0;
    }

    auto store = [&] {
        win.bits = bits;
        win.count = count;
    };
    auto refill = [&] { RefillCopy(bits, count, win, br); };
    // magnitude: |level| (intra) or 2 |level| + 1; negative: 0 or -1.
    auto add = [&](int magnitude, int negative) {
        const int n = scan[i];
        // The magnitude times the weight and the scale, divided with
        // truncation towards zero, made odd (MPEG-1), saturated to
        // -2048..2047.
        int v = magnitude * weights[n];
        v >>= (kMpeg1 ? 3 : 4) + (kIntra ? 0 : 1);
        if (kMpeg1) v = std::max((v - 1) | 1, 0);
        v = std::min(v, 2047 - negative);
        f = (v ^ negative) - negative;
        parity ^= f;
        Sums::add(acc, n, f);
        below |= n;
    };
    auto fail = [&] {
        store();
        return 0u;
    };

    if (!kIntra) {
        // The first coefficient: "1s" is run 0, level 1 here.
        if (count < 2) refill();
        if (bits >> 63) {
            const int negative = (bits >> 62) & 1 ? -1 : 0;
            bits <<= 2;
            count -= 2;
            i = 0;
            add(3, negative);
        }
    }
    // Up to four codes after every refill: a refill leaves at least 56
    // bits, enough for four codes of up to 11, so no bit count is tested
    // (and mispredicted) between them. A long code refills again and
    // leaves enough for the rest of the four; an escape ends them.
    for (bool more = true; more;) {
        refill();
        for (int k = 0; k < 4; ++k) {
            FastDct e = fast[bits >> (64 - kFastBits)];
            if (e.step > 64) [[unlikely]] {
                if (e.step == kFastEndOfBlock) {
                    bits <<= e.length;
                    count -= e.length;
                    if (i < 0) return fail();  // a block without coefficients
                    more = false;
                    break;
                }
                // The longest of the rest, an MPEG-1 escape with a 16-bit
                // level, takes 28 bits; a long code at most 17.
                refill();
                if (e.step == kFastLong) {
                    e = fastTable.longCodes[(bits >> (64 - kLongPrefixBits - kFastBits)) & ((1u << kFastBits) - 1)];
                    if (e.step > 64) return fail();  // an invalid code, left unread
                } else if (e.step == kFastEscape) {
                    int run, level;
                    if (!kMpeg1) {
                        // Escape, 6-bit run and 12-bit level: 24 bits.
                        const uint32_t peek = static_cast<uint32_t>(bits >> 40);
                        run = static_cast<int>((peek >> 12) & 63);
                        const int l = static_cast<int>(peek & 0xFFF);
                        level = l >= 2048 ? l - 4096 : l;
                        bits <<= 24;
                        count -= 24;
                    } else {
                        // MPEG-1: an 8-bit level, or 0x00 / 0x80 and 8 more bits.
                        run = static_cast<int>((bits >> 52) & 63);
                        int l = static_cast<int>((bits >> 44) & 0xFF);
                        bits <<= 20;
                        count -= 20;
                        if (l == 0 || l == 128) {
                            const int next = static_cast<int>(bits >> 56);
                            bits <<= 8;
                            count -= 8;
                            l = l == 0 ? next : next - 256;
                        } else if (l > 128) {
                            l -= 256;
                        }
                        level = l;
                    }
                    if (level == 0) return fail();
                    i += run + 1;
                    if (i > 63) return fail();
                    const int magnitude = level < 0 ? -level : level;
                    add(kIntra ? magnitude : 2 * magnitude + 1, level < 0 ? -1 : 0);
                    break;
                } else {
                    return fail();  // an invalid code, left unread
                }
            }
            bits <<= e.length;
            count -= e.length;
            i += e.step;
            if (i > 63) return fail();
            add(e.magnitude[kIntra ? 0 : 1], e.negative);
        }
    }
    if (!kMpeg1 && !(parity & 1)) {
        Sums::add(acc, 63, ((i == 63 ? f : 0) & 1) ? -1 : 1);
        below |= 63;
    }
    return (below & 0x38) ? 0xFFu : 1u;
}

template <class Sums, bool kMpeg1, bool kIntra>
[[gnu::always_inline]] inline bool DecodeCoefficients(BitWindow& win, BitReader& br, const CoefficientParams& p,
                                                      const uint16_t weights[64], int dc, int16_t out[64]) {
    alignas(32) int32_t acc[64];
    uint64_t bits = win.bits;
    int count = win.count;
    const unsigned rows = AccumulateCoefficients<Sums, kMpeg1, kIntra>(bits, count, win, br, p, weights, dc, acc);
    win.bits = bits;
    win.count = count;
    if (rows == 0) return false;
    Sums::finish(acc, rows, out);
    return true;
}

// The end of two blocks with every row: at once where the group's sums can
// (two blocks fill the lanes of one vector), else one after the other.
template <class Sums>
[[gnu::always_inline]] inline void FinishPair(const int32_t* a, int16_t* outA, const int32_t* b, int16_t* outB) {
    if constexpr (requires { Sums::finish_pair(a, outA, b, outB); }) {
        Sums::finish_pair(a, outA, b, outB);
    } else {
        Sums::finish(a, 0xFF, outA);
        Sums::finish(b, 0xFF, outB);
    }
}

// Finishes the blocks of a macroblock as they are decoded: one with only
// row 0 at once, one with every row once a second such block can share its
// column stage (or at the end, or before a bad block ends the macroblock).
template <class Sums>
class PairedFinish {
public:
    // The sums to decode the next block into.
    int32_t* Next() { return m_acc[m_pending ? 1 - m_slot : 0]; }
    // The block just decoded into Next() with its row mask.
    void Done(unsigned rows, int16_t* out) {
        int32_t* acc = Next();
        if (rows != 0xFF) {
            Sums::finish(acc, rows, out);
        } else if (m_pending) {
            FinishPair<Sums>(m_acc[m_slot], m_pending, acc, out);
            m_pending = nullptr;
        } else {
            m_pending = out;
            m_slot = acc == m_acc[0] ? 0 : 1;
        }
    }
    void Flush() {
        if (m_pending) Sums::finish(m_acc[m_slot], 0xFF, m_pending);
        m_pending = nullptr;
    }

private:
    alignas(32) int32_t m_acc[2][64];
    int16_t* m_pending = nullptr;
    int m_slot = 0;
};

// The weights of a matrix times the quantiser scale (at most 255 x 112, so
// 16 bits hold them), for every block of a macroblock at once.
[[gnu::always_inline]] inline void ScaleWeights(const uint8_t matrix[64], int qscale, uint16_t weights[64]) {
    for (int n = 0; n < 64; ++n) weights[n] = static_cast<uint16_t>(matrix[n] * qscale);
}

template <class Sums, bool kMpeg1>
bool IntraCoefficients(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc, int& dcPred,
                       int16_t out[64]) {
    alignas(32) uint16_t weights[64];
    ScaleWeights(p.intraMatrix, qscale, weights);
    dcPred += DecodeDcDifferential(w, br, cc);
    return DecodeCoefficients<Sums, kMpeg1, true>(w, br, p, weights, dcPred * (kMpeg1 ? 8 : p.intraDcMultiplier), out);
}

template <class Sums, bool kMpeg1>
bool InterCoefficients(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]) {
    alignas(32) uint16_t weights[64];
    ScaleWeights(p.nonIntraMatrix, qscale, weights);
    return DecodeCoefficients<Sums, kMpeg1, false>(w, br, p, weights, 0, out);
}

// Every coded block of a macroblock, the bit window kept in registers
// throughout; an intra macroblock adds each block's DC differential to its
// component's predictor first (`dcPred` is unused otherwise).
template <class Sums, bool kMpeg1, bool kIntra>
bool CodedBlocks(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern, int dcPred[3],
                 int16_t* residual) {
    alignas(32) uint16_t weights[64];
    ScaleWeights(kIntra ? p.intraMatrix : p.nonIntraMatrix, qscale, weights);
    PairedFinish<Sums> finish;
    uint64_t bits = w.bits;
    int count = w.count;
    for (int rest = pattern & 63; rest;) {
        // Bit 5 - b of the pattern stands for block b.
        const int b = __builtin_clz(static_cast<unsigned>(rest)) - 26;
        rest &= ~(32 >> b);
        int dc = 0;
        if constexpr (kIntra) {
            const int cc = b < 4 ? 0 : b - 3;
            dcPred[cc] += DcDifferentialFromCopy(bits, count, w, br, cc);
            dc = dcPred[cc] * (kMpeg1 ? 8 : p.intraDcMultiplier);
        }
        const unsigned rows =
            AccumulateCoefficients<Sums, kMpeg1, kIntra>(bits, count, w, br, p, weights, dc, finish.Next());
        if (rows == 0) {
            finish.Flush();
            return false;
        }
        finish.Done(rows, residual + kResidualBlockOffset[b]);
    }
    w.bits = bits;
    w.count = count;
    finish.Flush();
    return true;
}

template <class Sums, bool kMpeg1>
bool InterBlocks(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern,
                 int16_t* residual) {
    return CodedBlocks<Sums, kMpeg1, false>(w, br, p, qscale, pattern, nullptr, residual);
}

template <class Sums>
constexpr BlockDecoders MakeBlockDecoders() {
    return {{&IntraCoefficients<Sums, false>, &IntraCoefficients<Sums, true>},
            {&InterCoefficients<Sums, false>, &InterCoefficients<Sums, true>},
            &Sums::add,
            {&InterBlocks<Sums, false>, &InterBlocks<Sums, true>},
            {&CodedBlocks<Sums, false, true>, &CodedBlocks<Sums, true, true>}};
}

}  // namespace PICTOR_SIMD_FLAVOUR
}  // namespace pictor::block_decoding
