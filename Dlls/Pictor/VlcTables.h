#pragma once
// Variable-length code tables of MPEG-1/MPEG-2 video, built once into
// direct lookup tables indexed by peeked bits.
#include <cstdint>

namespace pictor {

// One lookup entry: the decoded value and the code length in bits
// (0 = no valid code starts with these bits).
struct Vlc {
    int16_t value;
    uint8_t length;
};

// DCT coefficient codes (without their sign bit).
struct DctVlc {
    uint8_t run;     // 0..63, or one of the markers below
    uint8_t level;   // 1..40
    uint8_t length;  // code length without the sign bit; 0 = invalid
};
constexpr uint8_t kDctEndOfBlock = 64;
constexpr uint8_t kDctEscape = 65;
constexpr uint8_t kDctInvalid = 66;  // with length 0

// A DCT table in two parts: codes of up to 10 bits by the top 10 bits of a
// 16-bit peek, and codes beginning with seven zeros by its low 9 bits.
struct DctTable {
    DctVlc shortCodes[1024];
    DctVlc longCodes[512];
    const DctVlc& Lookup(uint32_t peek16) const {
        return (peek16 >> 9) ? shortCodes[peek16 >> 6] : longCodes[peek16 & 511];
    }
};

struct VlcTables {
    Vlc addressIncrement[2048];  // 11-bit peek; value 34 escape (+33), 35 stuffing
    Vlc mbTypeP[64];             // 6-bit peek
    Vlc mbTypeB[64];             // 6-bit peek
    Vlc motionCode[1024];        // 10-bit peek (the longest code), magnitude 0..16 (sign follows)
    Vlc codedBlockPattern[512];  // 9-bit peek
    Vlc dcSizeLuma[512];         // 9-bit peek
    Vlc dcSizeChroma[1024];      // 10-bit peek
    DctTable dctZero;            // table B.14 (first-coefficient form excluded)
    DctTable dctOne;             // table B.15
};

constexpr int16_t kAddressEscape = 34;
constexpr int16_t kAddressStuffing = 35;

// Macroblock type bits.
constexpr int kMbIntra = 1;
constexpr int kMbPattern = 2;
constexpr int kMbBackward = 4;
constexpr int kMbForward = 8;
constexpr int kMbQuant = 16;

// Built during static initialisation; immutable afterwards (safe to share
// between threads). Not for use by other static initialisers.
extern const VlcTables kVlcTables;
inline const VlcTables& Tables() { return kVlcTables; }

// Scan orders: scan position -> raster index.
extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateScan[64];
// quantiser_scale for q_scale_type 1.
extern const uint8_t kNonLinearQuantiserScale[32];
// Default intra matrix in raster order.
extern const uint8_t kDefaultIntraMatrix[64];

}  // namespace pictor
