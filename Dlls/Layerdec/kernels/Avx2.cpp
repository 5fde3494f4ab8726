// AVX2 synthesis kernels: the portable loops with 256-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <immintrin.h>

#include "SynthesisKernels.h"
#include "ImdctKernel.h"
#include "WindowKernel.h"
#include "TransposeStore.h"

namespace layerdec {
namespace {

// Fills the AVX2 kernel table with routines that handle eight time slots, subbands or table
// entries per vector. The synthesis first has the table's vectors routine write eight new columns
// of V, then window weights these with the 15 columns before them to produce PCM. The Layer III
// path is separate: imdct_long hands groups of eight subbands to imdct_long8, which uses
// transpose8 on the way in and out, and leaves a last group of four to the shared lane template.
// No routine keeps state; history and overlap live in the caller's arrays.
void window(const float* rows, int row_stride, const float* window, std::int16_t* out) {
    const __m256 lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
    __m128i block[8];
    for (int j = 0; j < 32; j += 2) {
        __m256 sums[2];
        for (int q = 0; q < 2; ++q) {
            const float* even = rows + (j + q) * row_stride;
            const float* odd = rows + (j + q + 32) * row_stride;
            __m256 sum = _mm256_mul_ps(_mm256_broadcast_ss(window + j + q), _mm256_loadu_ps(even));
            for (int age = 1; age < 16; ++age) {
                // Stepping back by age lines up each slot with its own past: at age 3, lane 0
                // reads column -3 and lane 7 column 4 of the odd row.
                const float* row = ((age & 1) ? odd : even) - age;
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ss(window + 32 * age + j + q), _mm256_loadu_ps(row)));
            }
            sums[q] = sum;
        }
        // The bound must stay the second operand: max returns that one when the sum is NaN, which
        // gives the portable result of -32768.
        const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sums[0], lo), hi));
        const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sums[1], lo), hi));
        // packs works within 128-bit lanes: a0-3 b0-3 a4-7 b4-7, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
        block[j & 7] = _mm256_castsi256_si128(packed);
        block[(j & 7) + 1] = _mm256_extracti128_si256(packed, 1);
        // Eight rows are ready at j = 6, 14, 22 and 30; at j = 14 they hold outputs 8 to 15, so
        // the store starts at out + 8.
        if ((j & 7) == 6) transpose_store(block, out + (j - 6));
    }
}

// Transposes an 8x8 block of floats held as eight row vectors.
inline void transpose8(__m256* r) {
    // Unpack and shuffle stay within 128-bit lanes, so u0 ends up with column 0 of rows 0-3 in its
    // low half and column 4 in its high half.
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    // Selector 0x20 joins the low halves into columns 0-3, 0x31 the high halves into columns 4-7.
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Subbands sb ... sb + 7, one per lane: lines in and time samples out by
// 8x8 transposes (lines and samples 16 and 17 one by one).
void imdct_long8(const ImdctConstants& t, const float* xr, const float* window, float* overlap, float* slots,
                 int slot_stride, int sb) {
    using kernel::Lanes8;
    Lanes8 in[18], ov[18], out[18];
    for (int k0 = 0; k0 < 16; k0 += 8) {
        __m256 r[8];
        for (int lane = 0; lane < 8; ++lane) r[lane] = _mm256_loadu_ps(xr + 18 * (sb + lane) + k0);
        transpose8(r);
        for (int k = 0; k < 8; ++k) in[k0 + k] = r[k];
    }
    for (int k = 16; k < 18; ++k)
        for (int lane = 0; lane < 8; ++lane) in[k][lane] = xr[18 * (sb + lane) + k];
    // Overlap is already stored with neighbouring subbands side by side, so it loads without a
    // transpose.
    for (int i = 0; i < 18; ++i) ov[i] = _mm256_loadu_ps(overlap + 32 * i + sb);
    kernel::imdct_long(t, in, window, ov, out);
    for (int i = 0; i < 18; ++i) _mm256_storeu_ps(overlap + 32 * i + sb, ov[i]);
    const Lanes8 inversion = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
    // Lane parity equals subband parity only because sb is a multiple of 8 here.
    for (int i = 1; i < 18; i += 2) out[i] *= inversion;
    for (int i0 = 0; i0 < 16; i0 += 8) {
        __m256 r[8];
        for (int i = 0; i < 8; ++i) r[i] = out[i0 + i];
        transpose8(r);
        for (int lane = 0; lane < 8; ++lane) _mm256_storeu_ps(slots + (sb + lane) * slot_stride + i0, r[lane]);
    }
    for (int lane = 0; lane < 8; ++lane)
        for (int i = 16; i < 18; ++i) slots[(sb + lane) * slot_stride + i] = out[i][lane];
}

// Eight subbands per vector, then four.
void imdct_long(const ImdctConstants& t, const float* xr, const float* window, float* overlap, float* slots,
                int slot_stride, int end_sb) {
    int sb = 0;
    for (; sb + 8 <= end_sb; sb += 8) imdct_long8(t, xr, window, overlap, slots, slot_stride, sb);
    // With end_sb = 28, three passes of eight cover subbands 0-23 and one pass of four covers
    // 24-27.
    for (; sb < end_sb; sb += 4)
        kernel::imdct_long_lanes<kernel::Lanes4, 4>(t, xr, window, overlap, slots, slot_stride, sb);
}

// Eight table entries per gather.
void requantise(const float* powers, const int* values, float gain, float* out, int count) {
    const __m256 g = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        // Indices are signed and scaled by 4 bytes, so a negative value reads below powers, as the
        // scalar indexing does.
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_i32gather_ps(powers, v, 4), g));
    }
    // The remaining 0 to 7 entries go one by one; for a count of 20, that is the last four.
    kernel::requantise_run(powers, values + i, gain, out + i, count - i);
}

constexpr SynthesisKernels kAvx2{"avx2", window, kernel::synthesis_vectors8, imdct_long, requantise};

}  // namespace

const SynthesisKernels* avx2_synthesis_kernels() { return &kAvx2; }

}  // namespace layerdec
