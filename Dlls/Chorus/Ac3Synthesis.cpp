// One block's synthesis: downmix (before the transform when no mixed channel
// switched blocks, after it otherwise), inverse transform, window and
// overlap, and the interleaved 16-bit output.
#include <algorithm>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ac3Core.h"
#include "Chorus.h"

namespace chorus {

namespace {

constexpr int kOutLayout[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
constexpr std::int32_t kMixLimit = 1 << 24;

template <int N>
void Interleave(const std::int16_t* const* planes, std::int16_t* pcm) {
#if defined(__SSE2__)
    if constexpr (N >= 3) {
        // Eight samples of up to eight planes (missing planes read as
        // zeros) by an 8 x 8 transpose; each sample's row is stored 16
        // bytes wide and the next row overwrites the excess, except where
        // the row would pass the block's end.
        const __m128i zero = _mm_setzero_si128();
        for (int n = 0; n < 256; n += 8) {
            __m128i r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = k < N ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + n)) : zero;
            const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
            const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
            const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
            const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
            const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
            const __m128i b2 = _mm_unpacklo_epi32(a4, a6), b3 = _mm_unpackhi_epi32(a4, a6);
            const __m128i b4 = _mm_unpacklo_epi32(a1, a3), b5 = _mm_unpackhi_epi32(a1, a3);
            const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
            const __m128i rows[8] = {_mm_unpacklo_epi64(b0, b2), _mm_unpackhi_epi64(b0, b2),
                                     _mm_unpacklo_epi64(b1, b3), _mm_unpackhi_epi64(b1, b3),
                                     _mm_unpacklo_epi64(b4, b6), _mm_unpackhi_epi64(b4, b6),
                                     _mm_unpacklo_epi64(b5, b7), _mm_unpackhi_epi64(b5, b7)};
            for (int j = 0; j < 8; ++j) {
                std::int16_t* dst = pcm + (n + j) * N;
                if ((n + j) * N + 8 <= 256 * N) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), rows[j]);
                else std::memcpy(dst, &rows[j], N * sizeof(std::int16_t));
            }
        }
        return;
    }
#endif
    for (int n = 0; n < 256; ++n, pcm += N)
        for (int k = 0; k < N; ++k) pcm[k] = planes[k][n];
}

}  // namespace

void Ac3Core::SynthesiseBlock(int block, std::int16_t* pcm) {
    const int out = m_set.outputMode;
    const int nfch = m_hdr.nfchans;
    const int outFull = kOutputChannels[out];
    const int N = m_set.channels;

    if (out != m_prevOutputMode || m_set.lfe != m_prevLfe) {
        for (auto& row : m_overlap)
            for (auto& v : row) v = 0;
        m_prevOutputMode = out;
        m_prevLfe = m_set.lfe;
    }

    bool switched = false;
    for (int ch = 0; ch < nfch; ++ch) {
        if (!m_blk.blksw[ch]) continue;
        for (int k = 0; k < outFull; ++k)
            if (m_matrixQ24[kOutLayout[out][k]][m_inLogical[ch]] != 0) switched = true;
    }

    if (!switched) {
        // Mix the coefficients, then one transform per output channel.
        for (int k = 0; k < outFull; ++k) {
            const int o = kOutLayout[out][k];
            int contributors = 0, only = -1;
            for (int ch = 0; ch < nfch; ++ch)
                if (m_matrixQ24[o][m_inLogical[ch]] != 0) ++contributors, only = ch;
            if (contributors == 0) {
                std::fill(std::begin(m_time[o]), std::end(m_time[o]), 0);
                continue;
            }
            if (contributors == 1 && m_matrixQ24[o][m_inLogical[only]] == (1 << 24)) {
                m_kernels->inverseTransform(m_coef[only], false, m_time[o]);  // a channel passed through
                continue;
            }
            std::int32_t* dst = m_outCoef[o];
            std::int64_t acc[256] = {};
            for (int ch = 0; ch < nfch; ++ch) {
                const std::int64_t f = m_matrixQ24[o][m_inLogical[ch]];
                if (f == 0) continue;
                const std::int32_t* src = m_coef[ch];
                for (int bin = 0; bin < 256; ++bin) acc[bin] += src[bin] * f;
            }
            for (int bin = 0; bin < 256; ++bin)
                dst[bin] = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>((acc[bin] + (1 << 23)) >> 24, -kMixLimit, kMixLimit));
            m_kernels->inverseTransform(dst, false, m_time[o]);
        }
    } else {
        // Transform the channels, then mix the unwindowed blocks. An output
        // that passes one channel through unchanged takes its transform
        // directly: x * 2^24 rounded back by 2^24 is x.
        bool transformed[5] = {};
        for (int k = 0; k < outFull; ++k) {
            const int o = kOutLayout[out][k];
            int contributors = 0, only = -1;
            for (int ch = 0; ch < nfch; ++ch)
                if (m_matrixQ24[o][m_inLogical[ch]] != 0) ++contributors, only = ch;
            if (contributors == 1 && m_matrixQ24[o][m_inLogical[only]] == (1 << 24)) {
                m_kernels->inverseTransform(m_coef[only], m_blk.blksw[only] != 0, m_time[o]);
                continue;
            }
            for (int ch = 0; ch < nfch; ++ch) {
                if (transformed[ch] || m_matrixQ24[o][m_inLogical[ch]] == 0) continue;
                m_kernels->inverseTransform(m_coef[ch], m_blk.blksw[ch] != 0, m_inTime[ch]);
                transformed[ch] = true;
            }
            std::int64_t acc[512] = {};
            for (int ch = 0; ch < nfch; ++ch) {
                const std::int64_t f = m_matrixQ24[o][m_inLogical[ch]];
                if (f == 0) continue;
                for (int n = 0; n < 512; ++n) acc[n] += m_inTime[ch][n] * f;
            }
            for (int n = 0; n < 512; ++n)
                m_time[o][n] = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>((acc[n] + (1 << 23)) >> 24, INT32_MIN, INT32_MAX));
        }
    }

    if (m_set.lfe) {
        if (m_hdr.lfeon) m_kernels->inverseTransform(m_coef[5], false, m_time[5]);
        else std::fill(std::begin(m_time[5]), std::end(m_time[5]), 0);
    }

    // Window, overlap and interleave. Each channel goes to 16 bits in its
    // own plane; the planes are interleaved in one pass when they fill every
    // output position once (the usual map), else each is written on its own
    // and positions no channel maps to keep what the caller had there.
    alignas(32) std::int16_t planes[6][256];
    const std::int16_t* byPosition[6] = {};
    bool fallback = false;
    std::int16_t* const blockPcm = pcm + static_cast<std::size_t>(256 * block) * N;
    auto emit = [&](int logical) {
        m_kernels->windowOverlap(m_time[logical], m_overlap[logical], planes[logical]);
        const std::int32_t pos = m_set.channelMap[logical];
        if (pos < 0 || pos >= N) return;  // a map outside the frame writes nothing
        if (byPosition[pos] != nullptr) fallback = true;
        byPosition[pos] = planes[logical];  // the last channel mapped to a position wins
    };
    for (int k = 0; k < outFull; ++k) emit(kOutLayout[out][k]);
    if (m_set.lfe) emit(5);
    for (int pos = 0; pos < N; ++pos) fallback = fallback || byPosition[pos] == nullptr;
    if (fallback) {
        for (int pos = 0; pos < N; ++pos) {
            if (byPosition[pos] == nullptr) continue;
            std::int16_t* dst = blockPcm + pos;
            for (int n = 0; n < 256; ++n) dst[static_cast<std::size_t>(n) * N] = byPosition[pos][n];
        }
        return;
    }
    switch (N) {
    case 1: Interleave<1>(byPosition, blockPcm); break;
    case 2: Interleave<2>(byPosition, blockPcm); break;
    case 3: Interleave<3>(byPosition, blockPcm); break;
    case 4: Interleave<4>(byPosition, blockPcm); break;
    case 5: Interleave<5>(byPosition, blockPcm); break;
    default: Interleave<6>(byPosition, blockPcm); break;
    }
}

}  // namespace chorus
