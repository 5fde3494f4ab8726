#pragma once
// Block coefficient decoding: each 8x8 block's codes are read, dequantised
// (with saturation, and mismatch control for MPEG-2, oddification for
// MPEG-1) and folded straight into the row stage of the inverse DCT as
// they arrive; the column stage then yields the block's spatial residual.
#include <cstdint>

#include "BitReader.h"
#include "VlcTables.h"

namespace pictor {

// What a picture's headers fix for its blocks.
struct CoefficientParams {
    const DctTable* intraTable = nullptr;  // B.14 or B.15 by intra_vlc_format
    const uint8_t* scan = kZigzagScan;     // scan position -> raster index
    const uint8_t* intraMatrix = nullptr;
    const uint8_t* nonIntraMatrix = nullptr;
    int intraDcMultiplier = 8;  // 8 >> intra_dc_precision
    bool mpeg1 = false;
};

// Intra block: dcPred is the DC predictor of the block's colour component,
// relative to mid-grey (0 at a slice start); the output is the residual
// relative to 128. cc: 0 luma, 1 Cb, 2 Cr. False on an invalid code or a
// run past the block's end; the window then stands after the bad code.
bool DecodeIntraBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int cc, int& dcPred,
                      int16_t out[64]);
// Non-intra block (table B.14 with its first-coefficient form).
bool DecodeInterBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int qscale, int16_t out[64]);
// Block of an MPEG-1 D picture: DC coefficient only.
bool DecodeDcOnlyBlock(BitWindow& w, BitReader& br, int cc, int& dcPred, int16_t out[64]);

// The inverse DCT of the fused decoders applied to a whole coefficient
// block (raster order, the standard's F[v][u] scale).
void InverseDct(const int16_t coefficients[64], int16_t out[64]);
// The same without vector instructions: the vector form must match it bit
// for bit.
void InverseDctPortable(const int16_t coefficients[64], int16_t out[64]);

// Residual add and intra store, results clamped to 0..255. step is the byte
// distance between output rows. Like the reconstruction kernels, each sets
// the residual values it reads back to 0, so that the residual area is all
// zero between macroblocks.
void AddBlock(uint8_t* dst, int step, int16_t block[64]);
void StoreIntraBlock(uint8_t* dst, int step, int16_t block[64]);
// The same for the Cb and Cr blocks into the interleaved CbCr plane (Cb at
// even bytes, Cr at odd ones); a null block adds nothing.
void AddChromaBlocks(uint8_t* dst, int step, int16_t* cb, int16_t* cr);
void StoreIntraChromaBlocks(uint8_t* dst, int step, int16_t cb[64], int16_t cr[64]);

}  // namespace pictor
