#pragma once
// Block coefficient decoding: each 8x8 block's codes are read, dequantised
// (with saturation, and mismatch control for MPEG-2, oddification for
// MPEG-1) and folded straight into the row stage of the inverse DCT as
// they arrive; the column stage then yields the block's spatial residual.
#include <cstdint>

#include "BitReader.h"
#include "Kernels.h"
#include "VlcTables.h"

namespace pictor {

// The block decoders of one processor group, by MPEG-1 (1) or MPEG-2 (0)
// syntax, and the accumulation of their fused row stage.
struct CoefficientParams;
struct BlockDecoders {
    bool (*intra[2])(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc, int& dcPred,
                     int16_t out[64]);
    bool (*inter[2])(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]);
    void (*add)(int32_t* rowSums, int n, int value);  // rowSums 32-byte aligned
    // Every coded block of a non-intra macroblock in one call (see
    // DecodeInterBlocks).
    bool (*interBlocks[2])(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern,
                           int16_t* residual);
    // Every coded block of an intra macroblock (see DecodeIntraBlocks).
    bool (*intraBlocks[2])(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern,
                           int dcPred[3], int16_t* residual);
};

// Where block b of a macroblock's residual starts: the luma blocks in
// line-interleaved pairs (0 and 1 side by side, then 2 and 3), then Cb, Cr.
inline constexpr int kResidualBlockOffset[6] = {0, 128, 64, 192, 256, 320};
const BlockDecoders& BlockDecodersOfGroup(unsigned group);
const BlockDecoders& Sse2BlockDecoders();
const BlockDecoders& Avx2BlockDecoders();

// What a picture's headers fix for its blocks.
struct CoefficientParams {
    const DctTable* intraTable = nullptr;  // B.14 or B.15 by intra_vlc_format
    const uint8_t* scan = kZigzagScan;     // scan position -> raster index
    const uint8_t* intraMatrix = nullptr;
    const uint8_t* nonIntraMatrix = nullptr;
    int intraDcMultiplier = 8;  // 8 >> intra_dc_precision
    bool mpeg1 = false;
    // The inverse DCT of the processor group: the fused row sums end in
    // its finish routine.
    const orvex::pictor::IdctForms* idct = &orvex::pictor::SelectIdct(0);
    // The block decoders of the same group.
    const BlockDecoders* decoders = &BlockDecodersOfGroup(0);
};

// Intra block: dcPred is the DC predictor of the block's colour component,
// relative to mid-grey (0 at a slice start); the output is the residual
// relative to 128. cc: 0 luma, 1 Cb, 2 Cr. False on an invalid code or a
// run past the block's end; the window then stands after the bad code.
inline bool DecodeIntraBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc,
                             int& dcPred, int16_t out[64]) {
    return p.decoders->intra[p.mpeg1](w, br, p, qscale, cc, dcPred, out);
}
// Non-intra block (table B.14 with its first-coefficient form).
inline bool DecodeInterBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]) {
    return p.decoders->inter[p.mpeg1](w, br, p, qscale, out);
}
// The coded blocks of a non-intra macroblock, pattern bit 5 - b standing
// for block b, each into residual + kResidualBlockOffset[b]: the window stays
// in registers from block to block. False at the first invalid block, as
// DecodeInterBlock; the blocks before it are decoded.
inline bool DecodeInterBlocks(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern,
                              int16_t* residual) {
    return p.decoders->interBlocks[p.mpeg1](w, br, p, qscale, pattern, residual);
}
// The coded blocks of an intra macroblock in the same way, with the DC
// predictors of the three colour components (as DecodeIntraBlock's dcPred).
inline bool DecodeIntraBlocks(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int pattern,
                              int dcPred[3], int16_t* residual) {
    return p.decoders->intraBlocks[p.mpeg1](w, br, p, qscale, pattern, dcPred, residual);
}
// Block of an MPEG-1 D picture: DC coefficient only.
bool DecodeDcOnlyBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int cc, int& dcPred,
                       int16_t out[64]);

// The whole inverse DCT of a coefficient block (raster order, the
// standard's F[v][u] scale) by one processor group's form: the same
// arithmetic as the fused decoders.
void InverseDct(const int16_t coefficients[64], int16_t out[64],
                const orvex::pictor::IdctForms& idct = orvex::pictor::SelectIdct(0));

}  // namespace pictor
