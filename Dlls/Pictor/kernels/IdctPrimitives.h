#pragma once
#include <algorithm>
#include <cstdint>

// Arithmetic of the separable fixed-point inverse DCT, shared by the whole
// transform (Idct.cpp and its SIMD twin) and by block decoders that fuse
// their own row stage with coefficient decoding and then run the column
// stage.
//
// Row stage: pre-scaled constants, 32-bit multiply-add, (sum + rounder) >> 12,
// saturated to 16 bits; output scaled by 32 (4 fraction bits plus the
// 8-point normalisation folded in). Column stage: 16-bit saturating
// arithmetic with tangent constants, (x * c) >> 16 products, then >> 5.
namespace orvex::pictor::idct {

// w(k) for k = 1..7 (index 0 unused) of the four row tables: factor S = 1
// (rows 0, 4), sqrt2 cos(pi/16) (rows 1, 7), sqrt2 cos(2pi/16) (rows 2, 6),
// sqrt2 cos(3pi/16) (rows 3, 5). w(k) = round(16384 S sqrt2 cos(k pi/16)),
// w(4) = round(16384 S).
inline constexpr std::int16_t kRowWeights[4][8] = {
    {0, 22725, 21407, 19266, 16384, 12873, 8867, 4520},
    {0, 31521, 29692, 26722, 22725, 17855, 12299, 6270},
    {0, 29692, 27969, 25172, 21407, 16819, 11585, 5906},
    {0, 26722, 25172, 22654, 19266, 15137, 10426, 5315},
};
inline constexpr int kRowTableOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Coefficient of input k (0..7) in output n (0..7) of the row stage with
// row table `table`: outputs n < 4 are a(n) + b(n), outputs n >= 4 are
// a(7 - n) - b(7 - n) (see row_stage). Output n of a row is
// (sum over k of coefficient(n, k) * x(k) + rounder) >> 12.
constexpr std::int16_t row_coefficient(int table, int n, int k) {
    const std::int16_t* w = kRowWeights[table];
    auto neg = [](std::int16_t v) { return static_cast<std::int16_t>(-v); };
    const std::int16_t a[4][4] = {
        // x0, x2, x4, x6
        {w[4], w[2], w[4], w[6]},
        {w[4], w[6], neg(w[4]), neg(w[2])},
        {w[4], neg(w[6]), neg(w[4]), w[2]},
        {w[4], neg(w[2]), w[4], neg(w[6])},
    };
    const std::int16_t b[4][4] = {
        // x1, x3, x5, x7
        {w[1], w[3], w[5], w[7]},
        {w[3], neg(w[7]), neg(w[1]), neg(w[5])},
        {w[5], neg(w[1]), w[7], w[3]},
        {w[7], neg(w[5]), w[3], neg(w[1])},
    };
    const int i = n < 4 ? n : 7 - n;
    if (k % 2 == 0) return a[i][k / 2];
    return n < 4 ? b[i][k / 2] : neg(b[i][k / 2]);
}

// Row sums are rounded to nearest and divided by 2048: the row stage's
// output is 64 times the final samples, one bit more than the column stage
// needs, which keeps the transform within the IEEE 1180 limits.
inline constexpr std::int32_t kRowRounder = 1024;
inline constexpr int kRowShift = 11;

// Column constants, used as (x * c + 32768) >> 16: the products round to
// nearest, since truncated products bias some outputs by more than the
// accuracy limits allow.
inline constexpr std::int16_t kTan1 = 13036;   // tan(pi/16) * 65536
inline constexpr std::int16_t kTan2 = 27146;   // tan(2pi/16) * 65536
inline constexpr std::int16_t kTan3m1 = -21746; // (tan(3pi/16) - 1) * 65536
inline constexpr std::int16_t kCos4m1 = -19195; // (cos(4pi/16) - 1) * 65536
// Added to row 0 before the column stage; the final division by 64 then
// rounds half to even (see descale): rounding ties always upwards biases
// the mean error beyond what IEEE 1180 allows. Below 32, so an empty block
// stays zero.
inline constexpr std::int16_t kColumnRounder = 31;
inline constexpr int kColumnShift = 6;

inline std::int16_t saturate16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}
inline std::int16_t adds(std::int16_t a, std::int16_t b) { return saturate16(std::int32_t{a} + b); }
inline std::int16_t subs(std::int16_t a, std::int16_t b) { return saturate16(std::int32_t{a} - b); }
inline std::int16_t mulhi(std::int16_t x, std::int16_t c) {
    return static_cast<std::int16_t>((std::int32_t{x} * c + 32768) >> 16);
}
// 32-bit sums wrap like the SIMD multiply-add does, so every form agrees
// even on inputs far outside the coefficient range.
inline std::uint32_t product(std::int16_t w, std::int16_t x) {
    return static_cast<std::uint32_t>(std::int32_t{w} * x);
}

// Row stage of row `rowIndex` (0..7) of a block, in place on 8 values.
inline void row_stage(std::int16_t* x, int rowIndex) {
    const std::int16_t* w = kRowWeights[kRowTableOfRow[rowIndex]];
    const std::int16_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const std::int16_t x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    const std::int16_t w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7];
    const std::int16_t nw1 = static_cast<std::int16_t>(-w1), nw2 = static_cast<std::int16_t>(-w2);
    const std::int16_t nw4 = static_cast<std::int16_t>(-w4), nw5 = static_cast<std::int16_t>(-w5);
    const std::int16_t nw6 = static_cast<std::int16_t>(-w6), nw7 = static_cast<std::int16_t>(-w7);

    const std::uint32_t a[4] = {
        product(w4, x0) + product(w4, x4) + product(w2, x2) + product(w6, x6),
        product(w4, x0) + product(nw4, x4) + product(w6, x2) + product(nw2, x6),
        product(w4, x0) + product(nw4, x4) + product(nw6, x2) + product(w2, x6),
        product(w4, x0) + product(w4, x4) + product(nw2, x2) + product(nw6, x6),
    };
    const std::uint32_t b[4] = {
        product(w1, x1) + product(w5, x5) + product(w3, x3) + product(w7, x7),
        product(w3, x1) + product(nw1, x5) + product(nw7, x3) + product(nw5, x7),
        product(w5, x1) + product(w7, x5) + product(nw1, x3) + product(w3, x7),
        product(w7, x1) + product(w3, x5) + product(nw5, x3) + product(nw1, x7),
    };
    const std::uint32_t rounder = static_cast<std::uint32_t>(kRowRounder);
    for (int i = 0; i < 4; ++i) {
        x[i] = saturate16(static_cast<std::int32_t>(a[i] + b[i] + rounder) >> kRowShift);
        x[7 - i] = saturate16(static_cast<std::int32_t>(a[i] - b[i] + rounder) >> kRowShift);
    }
}

// The column stage's final division: by 64, a tie going to the even value
// (31 was added ahead of the butterflies).
inline std::int16_t descale(std::int16_t t) {
    return static_cast<std::int16_t>(adds(t, static_cast<std::int16_t>((t >> kColumnShift) & 1)) >> kColumnShift);
}

// Row sums rounded to the row stage's 16-bit output.
inline std::int16_t round_row_sum(std::int32_t sum) { return saturate16((sum + kRowRounder) >> kRowShift); }

// Column stage of `lanes` adjacent columns starting at `column` (row stride
// 8 values), in place.
inline void column_stage(std::int16_t* column, int lanes) {
    for (int lane = 0; lane < lanes; ++lane) {
        std::int16_t* c = column + lane;
        const std::int16_t x0 = c[0], x1 = c[8], x2 = c[16], x3 = c[24];
        const std::int16_t x4 = c[32], x5 = c[40], x6 = c[48], x7 = c[56];

        const std::int16_t s = adds(x0, kColumnRounder);
        const std::int16_t e0 = adds(s, x4), e1 = subs(s, x4);
        const std::int16_t u = adds(x2, mulhi(x6, kTan2)), u2 = subs(mulhi(x2, kTan2), x6);
        const std::int16_t v = adds(x1, mulhi(x7, kTan1)), v2 = subs(mulhi(x1, kTan1), x7);
        const std::int16_t w = adds(adds(x3, x5), mulhi(x5, kTan3m1));
        const std::int16_t w2 = subs(adds(x3, mulhi(x3, kTan3m1)), x5);
        const std::int16_t A = adds(e0, u), B = subs(e0, u), E = adds(e1, u2), F = subs(e1, u2);
        const std::int16_t P = adds(v, w), Q = subs(v, w), R = subs(v2, w2), S = adds(v2, w2);
        const std::int16_t qs = adds(Q, S), qd = subs(Q, S);
        const std::int16_t C = adds(qs, mulhi(qs, kCos4m1)), D = adds(qd, mulhi(qd, kCos4m1));

        c[0] = descale(adds(A, P));
        c[56] = descale(subs(A, P));
        c[24] = descale(adds(B, R));
        c[32] = descale(subs(B, R));
        c[8] = descale(adds(E, C));
        c[48] = descale(subs(E, C));
        c[16] = descale(adds(F, D));
        c[40] = descale(subs(F, D));
    }
}

// The row basis of the fused block decoders: entry v*8+u holds, for x =
// 0..7, the contribution of a unit coefficient at row v, column u to the
// row sums of row v; a block's row sums are the sum of coefficient times
// basis, which is what the row stage computes.
struct RowBasis {
    alignas(16) std::int16_t w[64][8];
};
constexpr RowBasis make_row_basis() {
    RowBasis b{};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) b.w[v * 8 + u][x] = row_coefficient(kRowTableOfRow[v], x, u);
    return b;
}
inline constexpr RowBasis kRowBasis = make_row_basis();

// The end of a fused transform in portable form: rows rounded, then the
// column stage; with only row 0 every output of a column is its first
// value, descaled.
inline void finish_rows(const std::int32_t* sums, unsigned rowMask, std::int16_t* out) {
    if (rowMask == 1) {
        for (int x = 0; x < 8; ++x) {
            const std::int16_t y = descale(adds(round_row_sum(sums[x]), kColumnRounder));
            for (int r = 0; r < 8; ++r) out[r * 8 + x] = y;
        }
        return;
    }
    for (int i = 0; i < 64; ++i) out[i] = (rowMask >> (i >> 3)) & 1 ? round_row_sum(sums[i]) : 0;
    column_stage(out, 8);
}

// The accumulation of the fused row stage in portable form: the sums start
// at zero, and each coefficient adds value times its row basis (value in
// -32768..32767) to the sums of its row; finish is finish_rows.
struct PortableRowSums {
    static void clear(std::int32_t* sums) { std::fill_n(sums, 64, 0); }
    static void add(std::int32_t* sums, int n, int value) {
        std::int32_t* row = sums + (n & ~7);
        const std::int16_t* b = kRowBasis.w[n];
        for (int x = 0; x < 8; ++x) row[x] += value * b[x];
    }
    static void finish(const std::int32_t* sums, unsigned rowMask, std::int16_t* out) {
        finish_rows(sums, rowMask, out);
    }
};

}  // namespace orvex::pictor::idct
