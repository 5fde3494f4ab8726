#include "Blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictor {
namespace {

// Row basis: entry v*8+u holds, for x = 0..7, the contribution of a unit
// coefficient F[v][u] to row v of the row stage, in Q14:
// 16384 * R(v) * A(u) * cos((2x+1) u pi / 16), with the row factor R of the
// tangent-form column stage (R(0) = R(4) = 1, R(1) = R(7) = sqrt2 cos(pi/16),
// R(2) = R(6) = sqrt2 cos(2pi/16), R(3) = R(5) = sqrt2 cos(3pi/16)) and
// A(0) = 1, A(u) = sqrt2.
struct RowBasis {
    alignas(16) int16_t w[64][8];
    RowBasis() {
        const double pi = 3.14159265358979323846;
        const double r[8] = {1.0,
                             std::sqrt(2.0) * std::cos(pi / 16),
                             std::sqrt(2.0) * std::cos(2 * pi / 16),
                             std::sqrt(2.0) * std::cos(3 * pi / 16),
                             1.0,
                             std::sqrt(2.0) * std::cos(3 * pi / 16),
                             std::sqrt(2.0) * std::cos(2 * pi / 16),
                             std::sqrt(2.0) * std::cos(pi / 16)};
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                for (int x = 0; x < 8; ++x) {
                    double a = u == 0 ? 1.0 : std::sqrt(2.0);
                    w[v * 8 + u][x] = static_cast<int16_t>(std::lround(16384.0 * r[v] * a * std::cos((2 * x + 1) * u * pi / 16)));
                }
    }
};
const RowBasis kBasis;

// The basis with a zero after every value, for the multiply-add form.
struct RowBasisPairs {
    alignas(16) int16_t w[64][16];
    RowBasisPairs() {
        for (int n = 0; n < 64; ++n)
            for (int x = 0; x < 8; ++x) {
                w[n][2 * x] = kBasis.w[n][x];
                w[n][2 * x + 1] = 0;
            }
    }
};
const RowBasisPairs kBasisPairs;

inline int Sat16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
// (x * c) / 65536 rounded to nearest: the column stage's tangent products.
inline int MulQ16(int x, int c) { return (x * c + 32768) >> 16; }

constexpr int kT1 = 13036;   // tan(pi/16) * 65536
constexpr int kT2 = 27146;   // tan(2pi/16) * 65536
constexpr int kT3 = -21746;  // (tan(3pi/16) - 1) * 65536
constexpr int kC4 = -19195;  // (cos(4pi/16) - 1) * 65536

// The column stage's final division by 64, rounding half to even (31 was
// added to row 0 ahead of the butterflies): rounding ties always upwards
// biases the mean error beyond what IEEE 1180 allows.
inline int16_t Descale(int t) { return static_cast<int16_t>(Sat16(t + ((t >> 6) & 1)) >> 6); }

// Column stage on the rounded row values; writes the spatial samples.
void Columns(const int16_t rows[64], int16_t out[64]) {
    for (int c = 0; c < 8; ++c) {
        int x0 = rows[c], x1 = rows[8 + c], x2 = rows[16 + c], x3 = rows[24 + c];
        int x4 = rows[32 + c], x5 = rows[40 + c], x6 = rows[48 + c], x7 = rows[56 + c];
        int s = Sat16(x0 + 31);
        int e0 = Sat16(s + x4), e1 = Sat16(s - x4);
        int u = Sat16(x2 + MulQ16(x6, kT2)), u2 = Sat16(MulQ16(x2, kT2) - x6);
        int v = Sat16(x1 + MulQ16(x7, kT1)), v2 = Sat16(MulQ16(x1, kT1) - x7);
        int w = Sat16(Sat16(x3 + x5) + MulQ16(x5, kT3)), w2 = Sat16(Sat16(x3 + MulQ16(x3, kT3)) - x5);
        int a = Sat16(e0 + u), b = Sat16(e0 - u), e = Sat16(e1 + u2), f = Sat16(e1 - u2);
        int pp = Sat16(v + w), q = Sat16(v - w), r = Sat16(v2 - w2), ss = Sat16(v2 + w2);
        int qs = Sat16(q + ss), qd = Sat16(q - ss);
        int cc = Sat16(qs + MulQ16(qs, kC4)), d = Sat16(qd + MulQ16(qd, kC4));
        out[c] = Descale(Sat16(a + pp));
        out[56 + c] = Descale(Sat16(a - pp));
        out[24 + c] = Descale(Sat16(b + r));
        out[32 + c] = Descale(Sat16(b - r));
        out[8 + c] = Descale(Sat16(e + cc));
        out[48 + c] = Descale(Sat16(e - cc));
        out[16 + c] = Descale(Sat16(f + d));
        out[40 + c] = Descale(Sat16(f - d));
    }
}

#if defined(__SSE2__)
// The column stage on all eight columns at once: one 16-bit lane per
// column, saturating adds as in the scalar form, and the rounded tangent
// products (x * c + 32768) >> 16 formed from the high product plus bit 15
// of the low product.
inline __m128i MulQ16x8(__m128i x, __m128i c) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, c), _mm_srli_epi16(_mm_mullo_epi16(x, c), 15));
}
inline __m128i Descale8(__m128i t) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srai_epi16(_mm_adds_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 6), one)), 6);
}
void ColumnsSse2(const int16_t rows[64], int16_t out[64]) {
    auto ld = [&](int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(rows + 8 * r)); };
    auto st = [&](int r, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), Descale8(v)); };
    const __m128i t1 = _mm_set1_epi16(kT1), t2 = _mm_set1_epi16(kT2), t3 = _mm_set1_epi16(kT3),
                  c4 = _mm_set1_epi16(kC4);
    __m128i x0 = ld(0), x1 = ld(1), x2 = ld(2), x3 = ld(3), x4 = ld(4), x5 = ld(5), x6 = ld(6), x7 = ld(7);
    __m128i s = _mm_adds_epi16(x0, _mm_set1_epi16(31));
    __m128i e0 = _mm_adds_epi16(s, x4), e1 = _mm_subs_epi16(s, x4);
    __m128i u = _mm_adds_epi16(x2, MulQ16x8(x6, t2)), u2 = _mm_subs_epi16(MulQ16x8(x2, t2), x6);
    __m128i v = _mm_adds_epi16(x1, MulQ16x8(x7, t1)), v2 = _mm_subs_epi16(MulQ16x8(x1, t1), x7);
    __m128i w = _mm_adds_epi16(_mm_adds_epi16(x3, x5), MulQ16x8(x5, t3));
    __m128i w2 = _mm_subs_epi16(_mm_adds_epi16(x3, MulQ16x8(x3, t3)), x5);
    __m128i a = _mm_adds_epi16(e0, u), b = _mm_subs_epi16(e0, u), e = _mm_adds_epi16(e1, u2), f = _mm_subs_epi16(e1, u2);
    __m128i pp = _mm_adds_epi16(v, w), q = _mm_subs_epi16(v, w), r = _mm_subs_epi16(v2, w2), ss = _mm_adds_epi16(v2, w2);
    __m128i qs = _mm_adds_epi16(q, ss), qd = _mm_subs_epi16(q, ss);
    __m128i cc = _mm_adds_epi16(qs, MulQ16x8(qs, c4)), d = _mm_adds_epi16(qd, MulQ16x8(qd, c4));
    st(0, _mm_adds_epi16(a, pp));
    st(7, _mm_subs_epi16(a, pp));
    st(3, _mm_adds_epi16(b, r));
    st(4, _mm_subs_epi16(b, r));
    st(1, _mm_adds_epi16(e, cc));
    st(6, _mm_subs_epi16(e, cc));
    st(2, _mm_adds_epi16(f, d));
    st(5, _mm_subs_epi16(f, d));
}
#endif

// The fused row stage: coefficients are added into 32-bit row sums as they
// are decoded; Finish rounds the touched rows to 16 bits (a DC coefficient
// 8d becomes 64d in every row value) and runs the column stage, which
// divides by 64. Untouched rows cost nothing in the row stage, and a block
// with coefficients in row 0 only needs no column butterflies.
template <bool kVector>
struct RowAccumulator {
    // The row sums live in a per-thread area that is all zero between
    // blocks: only the rows a block touched are cleared again, when the
    // block is done (or abandoned).
    int32_t* acc;
    unsigned rowMask = 0;

    RowAccumulator() : acc(ZeroedRowSums()) {}
    ~RowAccumulator() {
        for (int v = 0; v < 8; ++v)
            if (rowMask & (1u << v)) std::memset(acc + v * 8, 0, 32);
    }
    RowAccumulator(const RowAccumulator&) = delete;
    RowAccumulator& operator=(const RowAccumulator&) = delete;

    static int32_t* ZeroedRowSums() {
        alignas(32) static thread_local int32_t sums[64] = {};
        return sums;
    }

    void Add(int n, int value) {
        AddTo(acc, n, value);
        rowMask |= 1u << (n >> 3);
    }
    // Adds value (-32768..32767) times the basis of coefficient n to its
    // row's sums; the caller records the row in rowMask.
    static void AddTo(int32_t* sums, int n, int value) {
        int32_t* row = sums + (n & ~7);
#if defined(__SSE2__)
        if (kVector) {
            // The sums start at zero, so no test of the row stands here to
            // be mispredicted.
            // Basis values paired with zeros: one multiply-add of 16-bit
            // pairs gives four 32-bit products (the upper half of each
            // 32-bit copy of value meets a zero).
            const __m128i* pairs = reinterpret_cast<const __m128i*>(kBasisPairs.w[n]);
            const __m128i vv = _mm_shuffle_epi32(_mm_cvtsi32_si128(value), 0);
            __m128i* r = reinterpret_cast<__m128i*>(row);
            _mm_store_si128(r, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(pairs), vv), _mm_load_si128(r)));
            _mm_store_si128(r + 1, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(pairs + 1), vv), _mm_load_si128(r + 1)));
            return;
        }
#endif
        const int16_t* b = kBasis.w[n];
        for (int x = 0; x < 8; ++x) row[x] += value * b[x];
    }
    void Finish(int16_t out[64]) { FinishRows(acc, rowMask, out); }
    // The row rounding and the column stage of the sums acc; rowMask holds
    // at least every row with a non-zero sum (an all-zero row is the same
    // touched or not).
    static void FinishRows(const int32_t* acc, unsigned rowMask, int16_t out[64]) {
        alignas(32) int16_t rows[64];
        if (rowMask == 1) {
            // Only row 0: every output of a column equals its first value.
#if defined(__SSE2__)
            if (kVector) {
                const __m128i round = _mm_set1_epi32(1024);
                const __m128i* a = reinterpret_cast<const __m128i*>(acc);
                __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_load_si128(a), round), 11);
                __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_load_si128(a + 1), round), 11);
                __m128i y = Descale8(_mm_adds_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(31)));
                for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), y);
                return;
            }
#endif
            for (int x = 0; x < 8; ++x) {
                int16_t y = Descale(Sat16(Sat16((acc[x] + 1024) >> 11) + 31));
                for (int r = 0; r < 8; ++r) out[r * 8 + x] = y;
            }
            return;
        }
        for (int v = 0; v < 8; ++v) {
            if (!(rowMask & (1u << v))) {
                std::memset(rows + v * 8, 0, 16);
                continue;
            }
#if defined(__SSE2__)
            if (kVector) {
                const __m128i round = _mm_set1_epi32(1024);
                const __m128i* a = reinterpret_cast<const __m128i*>(acc + v * 8);
                __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_load_si128(a), round), 11);
                __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_load_si128(a + 1), round), 11);
                _mm_store_si128(reinterpret_cast<__m128i*>(rows + v * 8), _mm_packs_epi32(lo, hi));
                continue;
            }
#endif
            for (int x = 0; x < 8; ++x) rows[v * 8 + x] = static_cast<int16_t>(Sat16((acc[v * 8 + x] + 1024) >> 11));
        }
#if defined(__SSE2__)
        if (kVector) {
            ColumnsSse2(rows, out);
            return;
        }
#endif
        Columns(rows, out);
    }
};

#if defined(__SSE2__)
using FastRows = RowAccumulator<true>;
#else
using FastRows = RowAccumulator<false>;
#endif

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

// One lookup for the common codes: the 11 bits at the front of the window
// hold any code of up to 10 bits with its sign bit. magnitude[0] is |level|
// (intra blocks), magnitude[1] is 2 |level| + 1 (non-intra blocks), sign is
// 1 or -1; step is run + 1 and length counts the sign bit. Two markers in
// step: the end of block (length without a sign), and every code left to
// the full table (escapes, the codes of 11 bits and more, invalid codes).
struct FastDct {
    uint16_t magnitude[2];
    uint8_t step;
    uint8_t length;
    int8_t sign;
    uint8_t unused;
};
constexpr uint8_t kFastEndOfBlock = 100;
constexpr uint8_t kFastSlow = 101;
constexpr int kFastBits = 11;

struct FastDctTable {
    FastDct e[1 << kFastBits];
    explicit FastDctTable(const DctTable& t) {
        for (uint32_t idx = 0; idx < (1u << kFastBits); ++idx) {
            const DctVlc& d = t.Lookup(idx << (16 - kFastBits));
            FastDct f{{0, 0}, kFastSlow, 0, 0, 0};
            if (d.length != 0 && d.length < kFastBits) {
                if (d.run < 64) {
                    const bool negative = (idx >> (kFastBits - 1 - d.length)) & 1;
                    f = {{d.level, static_cast<uint16_t>(2 * d.level + 1)}, static_cast<uint8_t>(d.run + 1),
                         static_cast<uint8_t>(d.length + 1), static_cast<int8_t>(negative ? -1 : 1), 0};
                } else if (d.run == kDctEndOfBlock) {
                    f = {{0, 0}, kFastEndOfBlock, d.length, 0, 0};
                }
            }
            e[idx] = f;
        }
    }
};

struct FastDctTables {
    FastDctTable zero{Tables().dctZero};
    FastDctTable one{Tables().dctOne};
};
// Built on first use: the code tables are only ready after static
// initialisation.
const FastDctTables& FastTables() {
    static const FastDctTables tables;
    return tables;
}

// Coefficient decoding, dequantisation and the fused row stage of one block.
// The bits of the window and their count live in locals for the whole block
// (row-sum stores through a pointer could otherwise alias them), as do the
// row sums; codes the one-lookup table does not hold are read through the
// full table. Returns false at an invalid code (left unread), a zero escape
// level or a run past the block's end (both read). Intra blocks start with
// the DC value dc at position 0 already known.
template <bool kMpeg1, bool kIntra>
bool DecodeCoefficients(BitWindow& win, BitReader& br, const CoefficientParams& p, int qscale, int dc,
                        int16_t out[64]) {
    const DctTable& table = (kIntra && !kMpeg1) ? *p.intraTable : Tables().dctZero;
    const FastDct* fast = (&table == &Tables().dctOne ? FastTables().one : FastTables().zero).e;
    const uint8_t* const scan = p.scan;
    const uint8_t* const matrix = kIntra ? p.intraMatrix : p.nonIntraMatrix;
    alignas(16) int32_t acc[64];
#if defined(__SSE2__)
    // Sixteen vector stores: the string store the compiler makes of a
    // zeroing loop has a start-up cost that outweighs 256 bytes, so the
    // zero is hidden from it.
    __m128i zero = _mm_setzero_si128();
    __asm__("" : "+x"(zero));
    for (int k = 0; k < 64; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(acc + k), zero);
#else
    std::memset(acc, 0, sizeof acc);
#endif
    int below = 0;  // raster indices ORed: bits 3-5 set once a row below row 0 has a coefficient
    // Mismatch control needs the parity of the sum of the coefficients and
    // the value at position 63 (only ever the last one of a block).
    int parity = dc;
    int f = 0;
    int i = -1;
    if (kIntra) {
        FastRows::AddTo(acc, 0, dc);
        i = 0;
    }

    uint64_t bits = win.bits;
    int count = win.count;
    auto store = [&] {
        win.bits = bits;
        win.count = count;
    };
    auto load = [&] {
        bits = win.bits;
        count = win.count;
    };
    auto refill = [&] {
        const uint8_t* ptr = win.ptr;
        if (win.end - ptr >= 8) [[likely]] {
            uint64_t word;
            std::memcpy(&word, ptr, 8);
            word = __builtin_bswap64(word);
            bits |= count == 0 ? word : word >> count;
            win.ptr = ptr + ((63 - count) >> 3);
            count |= 56;
        } else {
            store();
            br.RefillSlow(win);
            load();
        }
    };
    // magnitude: |level| (intra) or 2 |level| + 1; sign: 1 or -1.
    auto add = [&](int magnitude, int sign) {
        const int n = scan[i];
        // The magnitude times the weight and the scale, divided with
        // truncation towards zero, made odd (MPEG-1), saturated to
        // -2048..2047.
        int v = magnitude * matrix[n] * qscale;
        v >>= (kMpeg1 ? 3 : 4) + (kIntra ? 0 : 1);
        if (kMpeg1) v = std::max((v - 1) | 1, 0);
        if (v > 2047) [[unlikely]] v = sign < 0 ? 2048 : 2047;
        f = v * sign;
        parity ^= f;
        FastRows::AddTo(acc, n, f);
        below |= n;
    };
    auto fail = [&] {
        store();
        return false;
    };

    if (!kIntra) {
        // The first coefficient: "1s" is run 0, level 1 here.
        if (count < 2) refill();
        if (bits >> 63) {
            const int sign = (bits >> 62) & 1 ? -1 : 1;
            bits <<= 2;
            count -= 2;
            i = 0;
            add(3, sign);
        }
    }
    for (;;) {
        if (count < kFastBits) refill();
        const FastDct e = fast[bits >> (64 - kFastBits)];
        if (e.step <= 64) [[likely]] {
            bits <<= e.length;
            count -= e.length;
            i += e.step;
            if (i > 63) return fail();
            add(e.magnitude[kIntra ? 0 : 1], e.sign);
            continue;
        }
        if (e.step == kFastEndOfBlock) {
            bits <<= e.length;
            count -= e.length;
            if (i < 0) return fail();  // a block without coefficients
            break;
        }
        // Codes of 11 bits and more, escapes (MPEG-2: a 12-bit level,
        // MPEG-1: 8 or 16 bits) and invalid codes, by the full table: the
        // longest, an MPEG-1 escape with a 16-bit level, takes 28 bits.
        if (count < 28) refill();
        const uint32_t peek = static_cast<uint32_t>(bits >> 40);  // 24 bits
        const DctVlc d = table.Lookup(peek >> 8);
        int run, level;
        if (d.run < 64) {
            run = d.run;
            level = ((peek >> (23 - d.length)) & 1) ? -d.level : d.level;
            bits <<= d.length + 1;
            count -= d.length + 1;
        } else if (d.run == kDctEndOfBlock) {
            bits <<= d.length;
            count -= d.length;
            if (i < 0) return fail();
            break;
        } else if (d.run != kDctEscape) {
            return fail();  // an invalid code, left unread
        } else if (!kMpeg1) {
            // Escape, 6-bit run and 12-bit level fill the 24 bits peeked.
            run = static_cast<int>((peek >> 12) & 63);
            const int l = static_cast<int>(peek & 0xFFF);
            level = l >= 2048 ? l - 4096 : l;
            bits <<= 24;
            count -= 24;
            if (level == 0) return fail();
        } else {
            // MPEG-1: an 8-bit level, or 0x00 / 0x80 and 8 more bits.
            run = static_cast<int>((bits >> 52) & 63);
            int l = static_cast<int>((bits >> 44) & 0xFF);
            bits <<= 20;
            count -= 20;
            if (l == 0 || l == 128) {
                const int more = static_cast<int>(bits >> 56);
                bits <<= 8;
                count -= 8;
                l = l == 0 ? more : more - 256;
            } else if (l > 128) {
                l -= 256;
            }
            level = l;
            if (level == 0) return fail();
        }
        i += run + 1;
        if (i > 63) return fail();
        const int magnitude = level < 0 ? -level : level;
        add(kIntra ? magnitude : 2 * magnitude + 1, level < 0 ? -1 : 1);
    }
    store();
    if (!kMpeg1 && !(parity & 1)) {
        FastRows::AddTo(acc, 63, ((i == 63 ? f : 0) & 1) ? -1 : 1);
        below |= 63;
    }
    FastRows::FinishRows(acc, (below & 0x38) ? 0xFF : 1, out);
    return true;
}

template <bool kMpeg1>
bool IntraCoefficients(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc, int& dcPred,
                       int16_t out[64]) {
    dcPred += DecodeDcDifferential(w, br, cc);
    return DecodeCoefficients<kMpeg1, true>(w, br, p, qscale, dcPred * (kMpeg1 ? 8 : p.intraDcMultiplier), out);
}

template <bool kMpeg1>
bool InterCoefficients(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]) {
    return DecodeCoefficients<kMpeg1, false>(w, br, p, qscale, 0, out);
}

[[maybe_unused]] inline uint8_t Clip8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool DecodeIntraBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc, int& dcPred,
                      int16_t out[64]) {
    return p.mpeg1 ? IntraCoefficients<true>(w, br, p, qscale, cc, dcPred, out)
                   : IntraCoefficients<false>(w, br, p, qscale, cc, dcPred, out);
}

bool DecodeInterBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]) {
    return p.mpeg1 ? InterCoefficients<true>(w, br, p, qscale, out) : InterCoefficients<false>(w, br, p, qscale, out);
}

bool DecodeDcOnlyBlock(BitWindow& w, BitReader& br, int cc, int& dcPred, int16_t out[64]) {
    FastRows rows;
    dcPred += DecodeDcDifferential(w, br, cc);
    rows.Add(0, dcPred * 8);
    rows.Finish(out);
    return true;
}

void InverseDct(const int16_t coefficients[64], int16_t out[64]) {
    FastRows rows;
    for (int n = 0; n < 64; ++n)
        if (coefficients[n]) rows.Add(n, coefficients[n]);
    if (!rows.rowMask) rows.Add(0, 0);
    rows.Finish(out);
}

void InverseDctPortable(const int16_t coefficients[64], int16_t out[64]) {
    RowAccumulator<false> rows;
    for (int n = 0; n < 64; ++n)
        if (coefficients[n]) rows.Add(n, coefficients[n]);
    if (!rows.rowMask) rows.Add(0, 0);
    rows.Finish(out);
}

void AddBlock(uint8_t* dst, int step, int16_t block[64]) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += step, block += 8) {
        __m128i* b = reinterpret_cast<__m128i*>(block);
        __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
        __m128i r = _mm_adds_epi16(p, _mm_loadu_si128(b));
        _mm_storeu_si128(b, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(r, r));
    }
#else
    for (int y = 0; y < 8; ++y, dst += step, block += 8)
        for (int x = 0; x < 8; ++x) {
            dst[x] = Clip8(dst[x] + block[x]);
            block[x] = 0;
        }
#endif
}

void StoreIntraBlock(uint8_t* dst, int step, int16_t block[64]) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += step, block += 8) {
        __m128i* b = reinterpret_cast<__m128i*>(block);
        __m128i r = _mm_adds_epi16(bias, _mm_loadu_si128(b));
        _mm_storeu_si128(b, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(r, r));
    }
#else
    for (int y = 0; y < 8; ++y, dst += step, block += 8)
        for (int x = 0; x < 8; ++x) {
            dst[x] = Clip8(block[x] + 128);
            block[x] = 0;
        }
#endif
}

void AddChromaBlocks(uint8_t* dst, int step, int16_t* cb, int16_t* cr) {
    static const int16_t kNone[64] = {};
    const int16_t* b = cb ? cb : kNone;
    const int16_t* r = cr ? cr : kNone;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += step, b += 8, r += 8) {
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi16(vb, vr));
        __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi16(vb, vr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    }
#else
    for (int y = 0; y < 8; ++y, dst += step, b += 8, r += 8)
        for (int x = 0; x < 8; ++x) {
            dst[2 * x] = Clip8(dst[2 * x] + b[x]);
            dst[2 * x + 1] = Clip8(dst[2 * x + 1] + r[x]);
        }
#endif
    if (cb) std::memset(cb, 0, 128);
    if (cr) std::memset(cr, 0, 128);
}

void StoreIntraChromaBlocks(uint8_t* dst, int step, int16_t cb[64], int16_t cr[64]) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += step, cb += 8, cr += 8) {
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
        __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), zero);
        __m128i lo = _mm_adds_epi16(bias, _mm_unpacklo_epi16(vb, vr));
        __m128i hi = _mm_adds_epi16(bias, _mm_unpackhi_epi16(vb, vr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    }
#else
    for (int y = 0; y < 8; ++y, dst += step, cb += 8, cr += 8)
        for (int x = 0; x < 8; ++x) {
            dst[2 * x] = Clip8(cb[x] + 128);
            dst[2 * x + 1] = Clip8(cr[x] + 128);
            cb[x] = cr[x] = 0;
        }
#endif
}

}  // namespace pictor
