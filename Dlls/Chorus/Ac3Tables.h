#pragma once
// Constant tables of the A/52 bitstream and bit allocation, and the
// start-up tables of the synthesis (built once, on first use).
#include <cstdint>

namespace chorus {

inline constexpr int kBands = 50;

// Frame size in 16-bit words for fscod 0..2 and frmsizecod 0..37; 0 for a
// reserved code.
int FrameWords(int fscod, int frmsizecod);
int SampleRate(int fscod);

extern const std::uint8_t kBandStart[kBands];   // bndtab
extern const std::uint8_t kBandSize[kBands];    // bndsz
extern const std::uint8_t kBinToBand[256];      // masktab
extern const std::uint8_t kLogAdd[256];         // latab
extern const std::int16_t kHearingThreshold[3][kBands];  // hth
// baptab
inline constexpr std::uint8_t kBapTable[64] = {0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,
                                               6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10,
                                               10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14,
                                               14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15};
extern const std::int16_t kSlowDecay[4];
extern const std::int16_t kFastDecay[4];
extern const std::int16_t kSlowGain[4];
extern const std::int16_t kDbPerBit[4];
extern const std::int16_t kFloor[8];
extern const std::int16_t kFastGain[8];

// CRC-16 (x^16 + x^15 + x^2 + 1), one step per byte, most significant first.
extern const std::uint16_t kCrcTable[256];
// The same for a byte followed by eight zero bits, so that one 16-bit word
// takes one step: crc' = kCrcTableHigh[x >> 8] ^ kCrcTable[x & 0xFF], x = crc ^ word.
extern const std::uint16_t kCrcTableHigh[256];

// Synthesis tables in fixed point, built once by SynthesisTables().
struct SynthesisTablesData {
    // Pre/post twiddles of the 512-point (128 complex) and 256-point (64
    // complex) transforms, Q30: -cos and -sin of 2 pi (8k + 1) / (8 N).
    std::int32_t cos512[128], sin512[128];
    std::int32_t cos256[64], sin256[64];
    // Roots of unity for the 128-point inverse FFT, Q30: e^{+j 2 pi k / 128}.
    std::int32_t rootCos[64], rootSin[64];
    // Twiddles of the FFT stages of size 8..128, stage of half-size h at
    // offset h - 4 (k = 0..h-1): e^{+j 2 pi k / (2h)}, Q30.
    std::int32_t stageCos[124], stageSin[124];
    // The A/52 (Kaiser-Bessel derived, alpha 5) window, 256 values, Q30,
    // and the same reversed.
    std::int32_t window[256], windowReversed[256];
    // Reconstruction levels of the symmetric quantisers (bap 1-5), Q15.
    std::int16_t level3[3], level5[5], level7[7], level11[11], level15[15];
    // Bit-reversed index of 0..127 (7 bits) and of 0..63 (6 bits).
    std::uint8_t reverse128[128], reverse64[64];
    // The pre-twiddle stage read in bit-reversed order, so that its
    // products land where the FFT wants them: coefficient indices of the
    // real and imaginary inputs (long transform; short transform by half),
    // and the pre-twiddles permuted alike.
    std::int32_t longInRe[128], longInIm[128];
    std::int32_t shortInRe[2][64], shortInIm[2][64];
    std::int32_t cos512Rev[128], sin512Rev[128];
    std::int32_t cos256Rev[64], sin256Rev[64];
};
const SynthesisTablesData& SynthesisTables();

}  // namespace chorus
