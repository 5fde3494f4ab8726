#pragma once
// State of one picture's slice and macroblock decoding, shared by the slice
// loop, the macroblock layer of the three picture paths (MPEG-1, MPEG-2
// frame pictures, MPEG-2 field pictures) and their reconstruction.
#include <cstdint>
#include <cstring>

#include "BitReader.h"
#include "Blocks.h"
#include "Headers.h"
#include "Kernels.h"
#include "Motion.h"

namespace pictor {

// The pixel kernels a picture is decoded with: the routine tables and the
// processor group that indexes them.
using DecoderKernels = orvex::pictor::KernelSet;
using orvex::pictor::ProcessKernels;

// A decoded picture's planes: luma (width x height bytes) and one
// interleaved CbCr plane (height / 2 rows of width bytes, Cb first).
struct FramePlanes {
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
};

enum MotionType { kMotionField = 1, kMotionFrame = 2, kMotion16x8 = 2, kMotionDualPrime = 3 };

struct PictureContext {
    // Fixed for the picture by the picture path.
    BitReader* br = nullptr;
    const StreamHeaders* headers = nullptr;
    const DecoderKernels* kernels = &ProcessKernels();
    CoefficientParams coefficients;
    int width = 0;   // coded width: bytes per luma and per chroma line
    int height = 0;  // coded frame height in lines
    int mbColumns = 0;
    // 2^32 / mbColumns rounded up: a macroblock address divided by the
    // columns in one multiply, exact for every address of a picture (its
    // product with mbColumns stays below 2^32).
    uint64_t columnReciprocal = 0;
    int mbRows = 0;   // macroblock rows of this picture (a field has half)
    int mbCount = 0;  // macroblocks of this picture
    int codingType = 0;
    int structure = kFramePicture;
    int parity = 0;  // field pictures: 0 top, 1 bottom
    bool secondField = false;
    bool mpeg1 = false;
    FramePlanes current;
    FramePlanes forward;   // null planes: no such reference
    FramePlanes backward;

    // Slice state.
    int qscale = 0;
    int dcPred[3] = {};
    int pmv[2][2][2] = {};          // [r][s][t]: vector r, forward/backward, horizontal/vertical
    int mv[2][2][2] = {};           // the vectors the prediction uses (field lines for field vectors)
    int fieldSelect[2][2] = {};     // [r][s]: 0 top, 1 bottom reference field
    int dmv[2] = {};                // dual-prime differentials
    int mbType = 0;
    int motionType = kMotionFrame;
    int dctType = 0;
    int codedBlocks = 0;  // bit (5 - b) set when block b carries a residual
    bool error = false;

    // Counters for tests and the decode statistics.
    int macroblocksDecoded = 0;
    int slicesAbandoned = 0;
    int vectorsRejected = 0;

    // The residual of the macroblock: six 8x8 blocks in the order Y0, Y2,
    // Y1, Y3, Cb, Cr (the left luma half, then the right half), as the
    // reconstruction kernels read them; Block(b) finds block b (0-3 luma in
    // raster order, 4 Cb, 5 Cr).
    alignas(32) int16_t residual[384] = {};
    int16_t* Block(int b) { return residual + kResidualBlockOffset[b]; }
};

// Decodes every slice of the picture whose header was just parsed; returns
// with the reader at the first start code that is not a slice.
void DecodeSlices(PictureContext& c);

// Macroblock rows of a sequence's frames: a whole number of field pairs in
// interlaced MPEG-2 sequences, where each field holds half of them.
inline int FrameMbRows(const SequenceHeader& s) {
    return (s.mpeg2 && !s.progressiveSequence) ? 2 * ((s.verticalSize + 31) / 32) : (s.verticalSize + 15) / 16;
}

// 2^32 / mbColumns rounded up (PictureContext::columnReciprocal).
inline uint64_t ColumnReciprocal(int mbColumns) {
    return mbColumns > 0 ? ((uint64_t{1} << 32) + mbColumns - 1) / static_cast<uint64_t>(mbColumns) : 0;
}
// The row and the column of a macroblock address in c's picture.
inline int MacroblockRow(const PictureContext& c, int address) {
    return static_cast<int>((static_cast<uint64_t>(address) * c.columnReciprocal) >> 32);
}
inline int MacroblockColumn(const PictureContext& c, int address) {
    return address - MacroblockRow(c, address) * c.mbColumns;
}

// Readies c for DecodeSlices on the picture whose headers were just read
// from br into frames of mbColumns x mbRows macroblocks: coefficient tables,
// sizes, structure, kernels, the planes (forward and backward empty when the picture
// has no such reference) and cleared vectors and counters.
void StartPicture(PictureContext& c, BitReader& br, const StreamHeaders& headers, int mbColumns, int mbRows,
                  const DecoderKernels& kernels, const FramePlanes& current, const FramePlanes& forward, const FramePlanes& backward,
                  bool secondField);

// Macroblock layer of MPEG-1 and MPEG-2 frame pictures: reads the
// macroblock and decodes its blocks; false on an invalid code.
bool DecodeFrameMacroblock(PictureContext& c);
// The same for field pictures.
bool DecodeFieldMacroblock(PictureContext& c);

// Skipped-macroblock set-up of each path.
void SetUpSkippedFrameMacroblock(PictureContext& c);
void SetUpSkippedFieldMacroblock(PictureContext& c);

// Forms the prediction (or stores an intra macroblock) and adds the
// residual of the macroblock at the address.
void ReconstructFrameMacroblock(PictureContext& c, int address);
void ReconstructFieldMacroblock(PictureContext& c, int address);
// The skipped macroblocks first .. first + count - 1 of a P or B frame
// picture, set up and predicted: the same bytes and state as
// SetUpSkippedFrameMacroblock and ReconstructFrameMacroblock on each in turn.
void ReconstructSkippedFrameRun(PictureContext& c, int first, int count);

// Shared by the macroblock layers.
int DecodeMacroblockType(PictureContext& c, BitWindow& w);
int DecodeDualPrimeDifferential(PictureContext& c, BitWindow& w);
bool DecodeCodedBlocks(PictureContext& c, BitWindow& w, int pattern);
void AddResidual(PictureContext& c, uint8_t* luma, uint8_t* chroma, int lumaStep, int chromaStep, bool fieldDct);
int QuantiserScale(const PictureContext& c, int code);
// A skipped macroblock with `motionType`: no blocks; in P pictures a zero
// forward vector, in B pictures the previous macroblock's directions and
// vectors.
void SetUpSkippedMacroblock(PictureContext& c, int motionType);

// motion_code, its sign and motion_residual of one vector component, from
// the 24 bits at the front of the window (peek), added to the predictor and
// wrapped into the range of f_code; *length gets the bits it took. An
// invalid code sets c.error, takes no bits and returns the predictor.
inline int MotionComponentFromPeek(PictureContext& c, uint32_t peek, int predictor, int fCode, int* length) {
    const Vlc& e = Tables().motionCode[peek >> 14];
    if (e.length == 0) {
        c.error = true;
        *length = 0;
        return predictor;
    }
    // A zero motion_code (no sign, no residual, the predictor unchanged)
    // and the others follow each other unpredictably: both are worked out
    // and the result picked without a branch. The codes take at most 10
    // bits, so sign and residual (fCode 1..9) lie within the 24 bits peeked.
    const bool moving = e.value != 0;
    const int rSize = fCode - 1;
    const bool negative = (peek >> (23 - e.length)) & 1;
    const int residual = static_cast<int>((peek >> (23 - e.length - rSize)) & ((1u << rSize) - 1));
    *length = moving ? e.length + 1 + rSize : e.length;
    const int delta = ((e.value - 1) << rSize) + residual + 1;
    int v = predictor + (negative ? -delta : delta);
    const int high = 16 << rSize;
    if (v >= high) v -= 2 * high;
    if (v < -high) v += 2 * high;
    return moving ? v : predictor;
}

// One component from the window. Inline: up to eight calls a macroblock.
inline int DecodeMotionComponent(PictureContext& c, BitWindow& w, int predictor, int fCode) {
    const uint32_t peek = BitReader::Show(w, *c.br, 24);
    int length;
    const int v = MotionComponentFromPeek(c, peek, predictor, fCode, &length);
    BitReader::Consume(w, length);
    return v;
}

// Both components of a vector (horizontal, then vertical) from one look at
// the window: each takes at most 19 bits, so one refill serves both and the
// window is written back once.
inline void DecodeMotionVector(PictureContext& c, BitWindow& w, int predictorX, int predictorY, int fCodeX, int fCodeY,
                               int* x, int* y) {
    if (w.count < 38) BitReader::Refill(w, *c.br);
    uint64_t bits = w.bits;
    int taken;
    *x = MotionComponentFromPeek(c, static_cast<uint32_t>(bits >> 40), predictorX, fCodeX, &taken);
    bits <<= taken;
    int used = taken;
    *y = MotionComponentFromPeek(c, static_cast<uint32_t>(bits >> 40), predictorY, fCodeY, &taken);
    used += taken;
    w.bits = bits << taken;
    w.count -= used;
}

// After a macroblock's type and vectors: false when they set c.error, else
// coded_block_pattern (all six blocks for intra) and the coded blocks; false
// on an invalid pattern code or block. Inline: once a macroblock.
inline bool DecodePatternAndBlocks(PictureContext& c, BitWindow& w, int type) {
    if (c.error) return false;
    int pattern = (type & kMbIntra) ? 63 : 0;
    if (type & kMbPattern) {
        const Vlc& e = Tables().codedBlockPattern[BitReader::Show(w, *c.br, 9)];
        if (e.length == 0) return false;
        BitReader::Skip(w, *c.br, e.length);
        pattern = e.value;
    }
    return DecodeCodedBlocks(c, w, pattern);
}

// The predictor resets after a decoded macroblock: a non-intra one resets the
// DC predictors, and in P pictures without a forward vector also the motion
// vectors (zero-vector prediction: frame motion, or field motion from the
// field of the same parity in field pictures); an intra one without
// concealment vectors resets the motion vector predictors.
inline void ResetPredictorsAfterMacroblock(PictureContext& c, int type, bool concealment, bool fieldPicture) {
    if (!(type & kMbIntra)) {
        std::memset(c.dcPred, 0, sizeof c.dcPred);
        if (c.codingType == kPictureP && !(type & kMbForward)) {
            std::memset(c.pmv, 0, sizeof c.pmv);
            std::memset(c.mv, 0, sizeof c.mv);
            if (fieldPicture) {
                c.motionType = kMotionField;
                c.fieldSelect[0][0] = c.fieldSelect[1][0] = c.parity;
            } else {
                c.motionType = kMotionFrame;
            }
        }
    } else if (!concealment) {
        std::memset(c.pmv, 0, sizeof c.pmv);
    }
}

}  // namespace pictor
