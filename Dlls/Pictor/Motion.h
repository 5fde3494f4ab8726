#pragma once
// Motion-compensated prediction of 16-byte-wide blocks: 16 luma samples or
// 8 CbCr pairs of the interleaved chroma plane. Every source block is
// checked against its plane before it is read.
#include <cstdint>

#include "Kernels.h"

namespace pictor {

// A reference plane as one prediction sees it: a frame plane, or one field
// of it (every second line).
struct PlaneRef {
    const uint8_t* base;  // first sample of the first line
    int lineStep;         // bytes from one line to the next
    int lines;            // lines in the plane (or field)
    int widthBytes;       // bytes in a line
};

// Forms rows x 16 bytes of prediction at sample position (x, y) of ref
// (x in samples: bytes for luma, pairs for chroma), with half-sample flags
// hx, hy, through the predictor of McPredictorTable that the group, the
// half-sample flags, average and chroma select; stores it at dst or
// averages it into what dst holds. The destination's lines are as far
// apart as the reference's. Returns false, touching nothing, when the
// source block (with the extra column and row half samples read) does not
// lie inside the plane.
bool Predict(const orvex::pictor::KernelSet& kernels, uint8_t* dst, const PlaneRef& ref, int x, int y, int hx, int hy,
             int rows, bool chroma, bool average);

// Whether Predict would accept the block.
inline bool SourceInside(const PlaneRef& ref, int x, int y, int hx, int hy, int rows, bool chroma) {
    const int h = chroma ? 2 : 1, xb = x * h;
    return ref.base && xb >= 0 && y >= 0 && xb + 16 + hx * h <= ref.widthBytes && y + rows + hy <= ref.lines;
}

// The same but for a vector in half samples relative to the sample at
// (x, y): integer part and half flags are split off here.
inline bool PredictVector(const orvex::pictor::KernelSet& kernels, uint8_t* dst, const PlaneRef& ref, int x, int y,
                          int mvx, int mvy, int rows, bool chroma, bool average) {
    return Predict(kernels, dst, ref, x + (mvx >> 1), y + (mvy >> 1), mvx & 1, mvy & 1, rows, chroma, average);
}

// Chroma vector component of a 4:2:0 luma component: halved, truncated
// towards zero.
inline int ChromaVector(int v) { return v / 2; }

}  // namespace pictor
