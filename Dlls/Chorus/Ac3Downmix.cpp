// Per-block settings, the downmix matrix from the stream's channels to the
// output layout, and the channel gains (dynamic range, dialogue level,
// output gain).
#include <algorithm>
#include <iterator>
#include <cmath>

#include "Ac3Core.h"
#include "Chorus.h"

namespace chorus {

namespace {

enum Logical { L = 0, C = 1, R = 2, Ls = 3, Rs = 4, Lfe = 5 };
constexpr int S = Ls;  // the single surround of 2/1 and 3/1

constexpr double kMinus3dB = 0.7071067811865476;
constexpr double kCentreLevel[4] = {0.7071067811865476, 0.5946035575013605, 0.5, 0.5946035575013605};
constexpr double kSurroundLevel[4] = {0.7071067811865476, 0.5, 0.0, 0.5};

// Logical channels of each acmod, in bitstream order.
constexpr int kLayout[8][5] = {{L, R}, {C}, {L, R}, {L, C, R}, {L, R, S}, {L, C, R, S}, {L, R, Ls, Rs}, {L, C, R, Ls, Rs}};

bool HasChannel(int acmod, int logical) {
    for (int i = 0; i < kOutputChannels[acmod]; ++i)
        if (kLayout[acmod][i] == logical) return true;
    return false;
}

int FrontCount(int acmod) { return acmod == 1 ? 1 : ((acmod & 1) ? 3 : 2); }
int SurroundCount(int acmod) { return acmod >= 6 ? 2 : (acmod >= 4 ? 1 : 0); }

// Karaoke table: (level, pan) of Ls, Rs and C by StereoDownmix row.
constexpr double kKaraoke[4][3][2] = {{{0, 0}, {0, 0}, {1, 0}},
                                      {{1, 0}, {0, 0}, {1, 0}},
                                      {{0, 0}, {1, 0}, {1, 0}},
                                      {{1, 0}, {1, 1}, {1, -1}}};

// The gain of a dynamic range word: 2^(w >> 12) x (1 + (w & 4095) / 4096).
double WordGain(std::int32_t w) { return std::ldexp(1.0 + (w & 4095) / 4096.0, w >> 12); }

}  // namespace

void Ac3Core::LatchSettings(const Ac3Params& p) {
    m_set.outputMode = p.outputMode;
    m_set.lfe = p.lfe ? 1 : 0;
    m_set.channels = (p.outputMode >= 0 && p.outputMode < 8 ? kOutputChannels[p.outputMode] : 0) + m_set.lfe;
    m_set.compressionMode = p.compressionMode;
    m_set.dualMonoSelect = p.dualMonoSelect;
    m_set.stereoDownmix = p.stereoDownmix;
    m_set.scale1 = p.scale1;
    m_set.scale2 = p.scale2;
    m_set.scale3 = p.scale3;
    std::copy(std::begin(p.channelMap), std::end(p.channelMap), m_set.channelMap);
    for (int ch = 0; ch < m_hdr.nfchans; ++ch) m_inLogical[ch] = kLayout[m_hdr.acmod][ch];
}

void Ac3Core::BuildDownmix() {
    const DownmixKey key{m_hdr.acmod,   m_set.outputMode, m_set.stereoDownmix, m_set.dualMonoSelect,
                         m_hdr.cmixlev, m_hdr.surmixlev,  m_set.lfe,           m_hdr.lfeon,
                         m_hdr.karaoke, m_set.compressionMode};
    if (key == m_downmixKey) return;
    m_downmixKey = key;
    double (&m)[6][6] = m_matrix;
    for (auto& row : m)
        for (auto& v : row) v = 0.0;
    const int in = m_hdr.acmod;
    const int out = m_set.outputMode;
    const int outFront = FrontCount(out);
    const bool karaoke = m_hdr.karaoke && m_set.stereoDownmix >= 0 && m_set.stereoDownmix <= 3;

    if (in == 0) {
        // Two programmes: channel 1 in the L position, channel 2 in R.
        const int sel = m_set.dualMonoSelect;
        if (outFront == 1) {
            m[C][L] = sel == 2 ? 0.0 : (sel == 1 ? 1.0 : 0.5);
            m[C][R] = sel == 1 ? 0.0 : (sel == 2 ? 1.0 : 0.5);
        } else if (sel == 0) {
            m[L][L] = 1.0;
            m[R][R] = 1.0;
        } else if (outFront == 2) {
            double a = sel == 1 ? kMinus3dB : (sel == 2 ? 0.0 : 0.5);
            double b = sel == 2 ? kMinus3dB : (sel == 1 ? 0.0 : 0.5);
            m[L][L] = m[R][L] = a;
            m[L][R] = m[R][R] = b;
        } else {
            m[C][L] = sel == 2 ? 0.0 : (sel == 1 ? 1.0 : 0.5);
            m[C][R] = sel == 1 ? 0.0 : (sel == 2 ? 1.0 : 0.5);
        }
    } else if (karaoke) {
        const auto& row = kKaraoke[m_set.stereoDownmix];
        const double pi4 = std::atan(1.0);
        if (outFront == 1) {
            m[C][L] = m[C][R] = kMinus3dB;
            m[C][C] = row[2][0];
            m[C][Ls] = kMinus3dB * row[0][0];
            m[C][Rs] = kMinus3dB * row[1][0];
        } else {
            m[L][L] = m[R][R] = 1.0;
            if (outFront == 3) {
                m[C][C] = row[2][0];
            } else {
                m[L][C] = m[R][C] = kCentreLevel[m_hdr.cmixlev];
            }
            for (int s = 0; s < 2; ++s) {
                const int ch = s == 0 ? Ls : Rs;
                const double level = row[s][0], pan = row[s][1];
                m[L][ch] = level * std::cos((1.0 - pan) * pi4);
                m[R][ch] = level * std::cos((1.0 + pan) * pi4);
            }
        }
    } else if (out == 0) {
        // Matrix-surround compatible (Lt/Rt) stereo.
        if (in == 1) {
            m[L][C] = m[R][C] = kMinus3dB;
        } else {
            m[L][L] = m[R][R] = 1.0;
            if (HasChannel(in, C)) m[L][C] = m[R][C] = kMinus3dB;
            if (SurroundCount(in) == 1) {
                m[L][S] = -kMinus3dB;
                m[R][S] = kMinus3dB;
            } else if (SurroundCount(in) == 2) {
                m[L][Ls] = m[L][Rs] = -kMinus3dB;
                m[R][Ls] = m[R][Rs] = kMinus3dB;
            }
        }
    } else {
        for (int ch = 0; ch < 5; ++ch)
            if (HasChannel(in, ch) && HasChannel(out, ch)) m[ch][ch] = 1.0;
        const double clev = kCentreLevel[m_hdr.cmixlev];
        const double slev = kSurroundLevel[m_hdr.surmixlev];
        const int inFront = FrontCount(in);
        // Front fold.
        if (outFront == 1 && inFront >= 2) {
            m[C][L] = m[C][R] = kMinus3dB;
            if (inFront == 3) m[C][C] = 2.0 * kMinus3dB * clev;
        } else if (outFront == 2 && inFront == 3) {
            m[L][C] = m[R][C] = clev;
        } else if (outFront >= 2 && inFront == 1) {
            if (outFront == 2) m[L][C] = m[R][C] = kMinus3dB;
        }
        // Surround fold.
        const int inSur = SurroundCount(in), outSur = SurroundCount(out);
        if (outSur == 0 && inSur > 0) {
            if (outFront == 1) {
                if (inSur == 2) m[C][Ls] = m[C][Rs] = slev * kMinus3dB;
                else m[C][S] = slev * kMinus3dB;
            } else if (inSur == 2) {
                m[L][Ls] = slev;
                m[R][Rs] = slev;
            } else {
                m[L][S] = m[R][S] = slev * kMinus3dB;
            }
        } else if (outSur == 1 && inSur == 2) {
            m[S][Ls] = m[S][Rs] = kMinus3dB;
        } else if (outSur == 2 && inSur == 1) {
            m[Ls][S] = m[Rs][S] = kMinus3dB;
        }
    }
    if (m_set.lfe && m_hdr.lfeon) m[Lfe][Lfe] = 1.0;

    double largestSum = 0.0;
    for (int o = 0; o < 5; ++o) {
        double sum = 0.0;
        for (int i = 0; i < 5; ++i) sum += std::fabs(m[o][i]);
        largestSum = std::max(largestSum, sum);
    }
    m_overloaded = m_hdr.karaoke || largestSum > 1.0;
    // Line mode keeps no 11 dB in hand for an overloaded mix (the other
    // modes take it off the channel gains): there the mix itself is scaled
    // so that no output sums its inputs above full scale. One factor for
    // every output, the LFE's gain included, keeps their balance.
    m_mixScale = m_set.compressionMode == 2 && largestSum > 1.0 ? 1.0 / largestSum : 1.0;
    for (int o = 0; o < 5; ++o)
        for (int i = 0; i < 5; ++i) m[o][i] *= m_mixScale;
    for (int o = 0; o < 6; ++o)
        for (int i = 0; i < 6; ++i) m_matrixQ24[o][i] = static_cast<std::int32_t>(std::lround(m[o][i] * 16777216.0));
}

void Ac3Core::ComputeGains() {
    const int programmes = m_hdr.acmod == 0 ? 2 : 1;
    double progGain[2] = {1.0, 1.0};
    for (int p = 0; p < programmes; ++p) {
        // Dynamic range words are held as 2^e x (1 + f/4096) in 16 bits;
        // the arithmetic runs in 32 bits so that RF offsets cannot wrap.
        std::int32_t w = m_blk.dynrng[p];
        constexpr std::int32_t kRfOffset = 7509;  // 11 dB
        switch (m_set.compressionMode) {
        case 3:
            if (m_hdr.compre[p]) w = (m_hdr.compr[p] != 0 ? m_hdr.compr[p] : w) + kRfOffset;
            else if (m_overloaded) w -= kRfOffset;
            break;
        case 2:
            if (w <= 0) {
                if (!m_overloaded) w = static_cast<std::int32_t>(w * m_set.scale1);
            } else {
                w = static_cast<std::int32_t>(w * m_set.scale2);
            }
            break;
        default:
            w = static_cast<std::int32_t>(w * (w <= 0 ? m_set.scale1 : m_set.scale2));
            if (m_overloaded) w -= kRfOffset;
            break;
        }
        double g = WordGain(w);
        if (m_set.compressionMode != 0) {
            int dialnorm = m_hdr.dialnorm[p] == 0 ? 31 : m_hdr.dialnorm[p];
            g *= std::pow(10.0, -(31 - dialnorm) / 20.0);
        }
        progGain[p] = g * m_set.scale3;
    }
    auto store = [this](int slot, double g) {
        int e = 0;
        const double m = std::frexp(std::min(g, 1024.0), &e);  // m in [0.5, 1) or 0
        m_gainMant[slot] = static_cast<std::int32_t>(m * 32768.0);
        m_gainExp[slot] = m_gainMant[slot] == 0 ? 0 : e;
    };
    for (int ch = 0; ch < m_hdr.nfchans; ++ch) store(ch, progGain[programmes == 2 && ch == 1 ? 1 : 0]);
    store(kLfeSlot, progGain[0] * m_mixScale);  // the LFE is mixed with nothing: its share of the scale here
}

}  // namespace chorus
