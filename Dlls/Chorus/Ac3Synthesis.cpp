// One block's synthesis: downmix (before the transform when no mixed channel
// switched blocks, after it otherwise), inverse transform, window and
// overlap, and the interleaved 16-bit output.
#include <algorithm>
#include <iterator>

#include "Ac3Core.h"
#include "Chorus.h"

namespace chorus {

namespace {

constexpr int kOutLayout[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
constexpr std::int32_t kMixLimit = 1 << 24;

inline std::int16_t ToPcm(std::int32_t q23) {
    std::int64_t v = (std::int64_t{q23} + 128) >> 8;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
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
        // Transform every channel, then mix the unwindowed blocks.
        for (int ch = 0; ch < nfch; ++ch) m_kernels->inverseTransform(m_coef[ch], m_blk.blksw[ch] != 0, m_inTime[ch]);
        for (int k = 0; k < outFull; ++k) {
            const int o = kOutLayout[out][k];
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

    // Window, overlap and interleave.
    std::int32_t samples[256];
    auto emit = [&](int logical) {
        m_kernels->windowOverlap(m_time[logical], m_overlap[logical], samples);
        const std::int32_t pos = m_set.channelMap[logical];
        if (pos < 0 || pos >= N) return;  // a map outside the frame writes nothing
        std::int16_t* dst = pcm + static_cast<std::size_t>(256 * block) * N + pos;
        for (int n = 0; n < 256; ++n) dst[static_cast<std::size_t>(n) * N] = ToPcm(samples[n]);
    };
    for (int k = 0; k < outFull; ++k) emit(kOutLayout[out][k]);
    if (m_set.lfe) emit(5);
}

}  // namespace chorus
