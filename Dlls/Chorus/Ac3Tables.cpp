/*
 * Supplies the decoder's constant data: frame sizes, sample rates, band layouts, CRC tables, and
 * the twiddles, window and quantiser levels for synthesis. The synthesis tables are computed in
 * floating point on the first call to SynthesisTables and shared from then on, while the
 * bin-to-band and CRC tables are worked out at compile time. Within BuildTables order matters,
 * because the reordered tables are copied from the plain ones filled before them.
 */
#include "Ac3Tables.h"

#include <cmath>
#include <numbers>

namespace chorus {

namespace {

// In kbit/s, indexed by frmsizecod >> 1, so two neighbouring codes share a rate and 19 entries
// cover codes 0..37.
constexpr int kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};

// Rounds to nearest and saturates, so 1.0 becomes exactly 2^30 and the representable range is -2
// up to just under 2.
std::int32_t Q30(double x) {
    double v = std::floor(x * 1073741824.0 + 0.5);
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    return static_cast<std::int32_t>(v);
}

// Has no saturation, so x must stay below 1.0. The largest level used, 14/15, gives 30583.
std::int16_t Q15(double x) { return static_cast<std::int16_t>(std::floor(x * 32768.0 + 0.5)); }

// Zeroth-order modified Bessel function of the first kind.
double BesselI0(double x) {
    // Term k is ((x/2)^k / k!)^2, built from the term before it. The largest x here is 5 pi, so
    // terms shrink from about k = 8 and are negligible long before the loop ends.
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

SynthesisTablesData BuildTables() {
    SynthesisTablesData t{};
    const double pi = std::numbers::pi;
    for (int k = 0; k < 128; ++k) {
        // The angle is (k + 1/8)/512 of a turn, and both parts are negated: entry 0 is close to
        // -2^30 in the cosine table. Long uses the same pair before and after its FFT.
        t.cos512[k] = Q30(-std::cos(2.0 * pi * (8 * k + 1) / (8.0 * 512)));
        t.sin512[k] = Q30(-std::sin(2.0 * pi * (8 * k + 1) / (8.0 * 512)));
    }
    for (int k = 0; k < 64; ++k) {
        t.cos256[k] = Q30(-std::cos(2.0 * pi * (8 * k + 1) / (8.0 * 256)));
        t.sin256[k] = Q30(-std::sin(2.0 * pi * (8 * k + 1) / (8.0 * 256)));
        // Half a turn of roots is enough, because a butterfly gets the other half by subtracting
        // instead of adding.
        t.rootCos[k] = Q30(std::cos(2.0 * pi * k / 128.0));
        t.rootSin[k] = Q30(std::sin(2.0 * pi * k / 128.0));
    }
    // Kaiser-Bessel derived window: cumulative Kaiser kernel over 257 points.
    double kernel[257];
    double total = 0.0;
    const double alpha = 5.0;
    for (int n = 0; n <= 256; ++n) {
        // r runs from -1 to 1, so the kernel is symmetric about n = 128; fmax keeps the square
        // root's argument from going negative.
        double r = (2.0 * n / 256.0) - 1.0;
        kernel[n] = BesselI0(pi * alpha * std::sqrt(std::fmax(0.0, 1.0 - r * r)));
        total += kernel[n];
    }
    double running = 0.0;
    for (int n = 0; n < 256; ++n) {
        running += kernel[n];
        // The total includes kernel[256], which the running sum never reaches. By the kernel's
        // symmetry, window[n]^2 + window[255 - n]^2 is then 1 up to rounding, which overlapping
        // blocks need to add back to the original level.
        t.window[n] = Q30(std::sqrt(running / total));
    }
    for (int n = 0; n < 256; ++n) t.windowReversed[n] = t.window[255 - n];
    // Packs the roots of each stage contiguously, the stage of half-size h starting at h - 4:
    // offsets 0, 4, 12, 28 and 60. For h = 8 and k = 3, slot 7 takes root 24.
    for (int h = 4; h <= 64; h <<= 1)
        for (int k = 0; k < h; ++k) {
            t.stageCos[h - 4 + k] = t.rootCos[k * 64 / h];
            t.stageSin[h - 4 + k] = t.rootSin[k * 64 / h];
        }
    // Spaces the levels evenly and symmetrically about zero: three levels give -21845, 0 and
    // 21845.
    auto fill = [](std::int16_t* out, int levels) {
        for (int i = 0; i < levels; ++i) out[i] = Q15(static_cast<double>(2 * i - (levels - 1)) / levels);
    };
    for (int i = 0; i < 128; ++i) {
        int r = 0;
        // Mirrors seven bits, so 6 (0000110) becomes 48 (0110000).
        for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
        t.reverse128[i] = static_cast<std::uint8_t>(r);
        // Below 64 the top bit of i is clear, so the lowest bit of r is too and the shift yields
        // the six-bit reversal: 6 gives 24.
        if (i < 64) t.reverse64[i] = static_cast<std::uint8_t>(r >> 1);
    }
    // Gives, for each FFT slot k, the coefficient pair and twiddle that belong there, so input can
    // be filled in slot order. Bit reversal is its own inverse, so this matches Long's scattered
    // writes: slot 1 has j = 64 and takes X[127] and X[128].
    for (int k = 0; k < 128; ++k) {
        const int j = t.reverse128[k];
        t.longInRe[k] = 255 - 2 * j;
        t.longInIm[k] = 2 * j;
        t.cos512Rev[k] = t.cos512[j];
        t.sin512Rev[k] = t.sin512[j];
    }
    for (int k = 0; k < 64; ++k) {
        const int j = t.reverse64[k];
        for (int half = 0; half < 2; ++half) {
            // The half offset picks even or odd coefficients: slot 1 has j = 32 and takes 126 and
            // 128 for the first half, 127 and 129 for the second.
            t.shortInRe[half][k] = 2 * (127 - 2 * j) + half;
            t.shortInIm[half][k] = 2 * (2 * j) + half;
        }
        t.cos256Rev[k] = t.cos256[j];
        t.sin256Rev[k] = t.sin256[j];
    }
    fill(t.level3, 3);
    fill(t.level5, 5);
    fill(t.level7, 7);
    fill(t.level11, 11);
    fill(t.level15, 15);
    return t;
}

}  // namespace

// Returns the frame length in 16-bit words, or 0 for a code out of range, so callers must test for
// 0 before using it as a size.
int FrameWords(int fscod, int frmsizecod) {
    if (fscod < 0 || fscod > 2 || frmsizecod < 0 || frmsizecod > 37) return 0;
    int rate = kBitRates[frmsizecod >> 1];
    switch (fscod) {
    case 0: return rate * 2;
    case 2: return rate * 3;
    // A frame of 1536 samples is not a whole number of words at 44.1 kHz, so the low bit of the
    // code adds one: at 32 kbit/s, 69.66 truncates to 69 and the odd code gives 70. The product
    // peaks at 983040000, within int.
    default: return rate * 1000 * 1536 / (44100 * 16) + (frmsizecod & 1);
    }
}

int SampleRate(int fscod) {
    static constexpr int kRates[3] = {48000, 44100, 32000};
    return fscod >= 0 && fscod < 3 ? kRates[fscod] : 0;
}

// The local static is built once, even with concurrent first callers, and the reference stays
// valid until program exit.
const SynthesisTablesData& SynthesisTables() {
    static const SynthesisTablesData tables = BuildTables();
    return tables;
}

const std::uint8_t kBandStart[kBands] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
    25, 26, 27, 28, 31, 34, 37, 40, 43, 46, 49, 55, 61, 67, 73, 79, 85, 97, 109, 121, 133, 157, 181, 205, 229};

// Each start plus its size is the next band's start, and the last band ends at 253; edit both
// tables together.
const std::uint8_t kBandSize[kBands] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,
                                        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3,  3,  3,  3,  3,
                                        3, 6, 6, 6, 6, 6, 6, 12, 12, 12, 12, 24, 24, 24, 24, 24};

namespace {
struct BinToBandTable {
    std::uint8_t v[256]{};
    constexpr BinToBandTable() {
        // A second copy of kBandStart, usable at compile time; the two must stay identical.
        constexpr std::uint8_t start[kBands] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,
            25, 26, 27, 28, 31, 34, 37, 40, 43, 46, 49, 55, 61, 67, 73, 79, 85, 97, 109, 121, 133, 157, 181, 205, 229};
        for (int b = 0; b < kBands; ++b) {
            // The last band has no successor, so its end is given. Bins 253..255 are in no band
            // and keep the value 0; bin 30 maps to band 28.
            int end = b + 1 < kBands ? start[b + 1] : 253;
            for (int i = start[b]; i < end; ++i) v[i] = static_cast<std::uint8_t>(b);
        }
    }
};
constexpr BinToBandTable kBinToBandData;
}  // namespace

const std::uint8_t kBinToBand[256] = {
#define ROW16(o) kBinToBandData.v[o + 0], kBinToBandData.v[o + 1], kBinToBandData.v[o + 2], kBinToBandData.v[o + 3], \
    kBinToBandData.v[o + 4], kBinToBandData.v[o + 5], kBinToBandData.v[o + 6], kBinToBandData.v[o + 7],            \
    kBinToBandData.v[o + 8], kBinToBandData.v[o + 9], kBinToBandData.v[o + 10], kBinToBandData.v[o + 11],          \
    kBinToBandData.v[o + 12], kBinToBandData.v[o + 13], kBinToBandData.v[o + 14], kBinToBandData.v[o + 15]
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
};

const std::int16_t kHearingThreshold[3][kBands] = {
    {0x04d0, 0x04d0, 0x0440, 0x0400, 0x03e0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0,
     0x03a0, 0x03a0, 0x03a0, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0370, 0x0370,
     0x0360, 0x0360, 0x0350, 0x0350, 0x0340, 0x0340, 0x0330, 0x0320, 0x0310, 0x0300,
     0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0310, 0x0340, 0x0390, 0x03e0, 0x0420,
     0x0460, 0x0490, 0x04a0, 0x0460, 0x0440, 0x0440, 0x0520, 0x0800, 0x0840, 0x0840},
    {0x04f0, 0x04f0, 0x0460, 0x0410, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03a0,
     0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0380,
     0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350, 0x0340, 0x0340, 0x0320, 0x0310,
     0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0320, 0x0350, 0x0390, 0x03e0,
     0x0420, 0x0450, 0x04a0, 0x0490, 0x0460, 0x0440, 0x0480, 0x0630, 0x0840, 0x0840},
    {0x0580, 0x0580, 0x04b0, 0x0450, 0x0420, 0x03f0, 0x03e0, 0x03d0, 0x03c0, 0x03b0,
     0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x0390, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0380, 0x0370, 0x0360, 0x0350,
     0x0340, 0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0310,
     0x0330, 0x0350, 0x03c0, 0x0410, 0x0470, 0x04a0, 0x0460, 0x0440, 0x0450, 0x04e0}};

const std::int16_t kSlowDecay[4] = {0x0f, 0x11, 0x13, 0x15};
const std::int16_t kFastDecay[4] = {0x3f, 0x53, 0x67, 0x7b};
const std::int16_t kSlowGain[4] = {0x540, 0x4d8, 0x478, 0x410};
const std::int16_t kDbPerBit[4] = {0x000, 0x700, 0x900, 0xb00};
// The last entry is negative, so the element type must stay signed.
const std::int16_t kFloor[8] = {0x2f0, 0x2b0, 0x270, 0x230, 0x1f0, 0x170, 0x0f0, -0x800};
const std::int16_t kFastGain[8] = {0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400};

namespace {
// Entry i is the remainder of byte i followed by 16 zero bits, top bit first, for polynomial x^16
// + x^15 + x^2 + 1. Entry 1 shifts up to 0x8000, then the eighth step gives 0x8005.
struct CrcTableData {
    std::uint16_t v[256]{};
    constexpr CrcTableData() {
        for (int i = 0; i < 256; ++i) {
            std::uint16_t r = static_cast<std::uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                r = static_cast<std::uint16_t>((r & 0x8000) ? ((r << 1) ^ 0x8005) : (r << 1));
            v[i] = r;
        }
    }
};
constexpr CrcTableData kCrcData;
struct CrcHighTableData {
    std::uint16_t v[256]{};
    constexpr CrcHighTableData() {
        for (int i = 0; i < 256; ++i) {
            const std::uint16_t r = kCrcData.v[i];
            // Pushes one more zero byte through the register, for a byte with another after it.
            // Entry 1 goes from 0x8005 to 0x0500 ^ 0x8303 = 0x8603.
            v[i] = static_cast<std::uint16_t>((r << 8) ^ kCrcData.v[r >> 8]);
        }
    }
};
constexpr CrcHighTableData kCrcHighData;
}  // namespace

// Step16 looks up the register's high byte here and its low byte in kCrcTable, advancing 16 bits
// with two lookups.
const std::uint16_t kCrcTableHigh[256] = {
#define ROW16(o) kCrcHighData.v[o + 0], kCrcHighData.v[o + 1], kCrcHighData.v[o + 2], kCrcHighData.v[o + 3], \
    kCrcHighData.v[o + 4], kCrcHighData.v[o + 5], kCrcHighData.v[o + 6], kCrcHighData.v[o + 7],            \
    kCrcHighData.v[o + 8], kCrcHighData.v[o + 9], kCrcHighData.v[o + 10], kCrcHighData.v[o + 11],          \
    kCrcHighData.v[o + 12], kCrcHighData.v[o + 13], kCrcHighData.v[o + 14], kCrcHighData.v[o + 15]
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
};

const std::uint16_t kCrcTable[256] = {
#define ROW16(o) kCrcData.v[o + 0], kCrcData.v[o + 1], kCrcData.v[o + 2], kCrcData.v[o + 3], kCrcData.v[o + 4], \
    kCrcData.v[o + 5], kCrcData.v[o + 6], kCrcData.v[o + 7], kCrcData.v[o + 8], kCrcData.v[o + 9],             \
    kCrcData.v[o + 10], kCrcData.v[o + 11], kCrcData.v[o + 12], kCrcData.v[o + 13], kCrcData.v[o + 14],        \
    kCrcData.v[o + 15]
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
};

}  // namespace chorus
