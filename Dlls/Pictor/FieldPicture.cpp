// Macroblock layer and prediction of MPEG-2 field pictures: field-based,
// 16x8 and dual-prime prediction, with the first field of the frame as a
// reference for the second.
#include <cstring>

#include "Macroblock.h"
#include "VlcTables.h"

namespace pictor {
namespace {

// motion_vectors(s) of a field picture.
void DecodeFieldVectors(PictureContext& c, BitWindow& w, int s) {
    const PictureHeader& ph = c.headers->picture;
    BitReader& br = *c.br;
    int fh = ph.fCode[s][0], fv = ph.fCode[s][1];
    if (fh < 1 || fh > 9 || fv < 1 || fv > 9) {
        c.error = true;
        return;
    }
    if (c.motionType == kMotion16x8) {
        for (int r = 0; r < 2; ++r) {
            c.fieldSelect[r][s] = static_cast<int>(BitReader::Get(w, br, 1));
            c.pmv[r][s][0] = DecodeMotionComponent(c, w, c.pmv[r][s][0], fh);
            c.pmv[r][s][1] = DecodeMotionComponent(c, w, c.pmv[r][s][1], fv);
            c.mv[r][s][0] = c.pmv[r][s][0];
            c.mv[r][s][1] = c.pmv[r][s][1];
        }
        return;
    }
    int vx, vy;
    if (c.motionType == kMotionDualPrime) {
        vx = DecodeMotionComponent(c, w, c.pmv[0][s][0], fh);
        c.dmv[0] = DecodeDualPrimeDifferential(c, w);
        vy = DecodeMotionComponent(c, w, c.pmv[0][s][1], fv);
        c.dmv[1] = DecodeDualPrimeDifferential(c, w);
    } else {
        c.fieldSelect[0][s] = c.fieldSelect[1][s] = static_cast<int>(BitReader::Get(w, br, 1));
        vx = DecodeMotionComponent(c, w, c.pmv[0][s][0], fh);
        vy = DecodeMotionComponent(c, w, c.pmv[0][s][1], fv);
    }
    // Copied from locals, not read back from the vector just stored (a wide
    // load the processor cannot forward from two narrow stores).
    c.mv[0][s][0] = c.mv[1][s][0] = c.pmv[1][s][0] = c.pmv[0][s][0] = vx;
    c.mv[0][s][1] = c.mv[1][s][1] = c.pmv[1][s][1] = c.pmv[0][s][1] = vy;
}

// The reference frame that field select `sel` names for direction s: in
// the second field of a P frame the field of the other parity is the
// frame's own first field.
const FramePlanes& ReferenceFor(const PictureContext& c, int s, int sel) {
    if (s == 1) return c.backward;
    if (c.codingType == kPictureP && c.secondField && sel != c.parity) return c.current;
    return c.forward;
}

bool PredictFieldBlock(PictureContext& c, const FramePlanes& ref, int sel, int x, int y, int mx, int my, int rows,
                       bool average) {
    if (!ref.luma) return false;
    const int w = c.width, h = c.height;
    uint8_t* dstL = c.current.luma + c.parity * w + y * 2 * w + x;
    uint8_t* dstC = c.current.chroma + c.parity * w + (y / 2) * 2 * w + x;
    PlaneRef luma{ref.luma + sel * w, 2 * w, h / 2, w}, chroma{ref.chroma + sel * w, 2 * w, h / 4, w};
    if (!PredictVector(*c.kernels, dstL, luma, x, y, mx, my, rows, false, average)) return false;
    return PredictVector(*c.kernels, dstC, chroma, x / 2, y / 2, ChromaVector(mx), ChromaVector(my), rows / 2, true,
                         average);
}

bool PredictFieldDirection(PictureContext& c, int s, int x, int y, bool average) {
    if (c.motionType == kMotion16x8) {
        return PredictFieldBlock(c, ReferenceFor(c, s, c.fieldSelect[0][s]), c.fieldSelect[0][s], x, y, c.mv[0][s][0],
                                 c.mv[0][s][1], 8, average) &&
               PredictFieldBlock(c, ReferenceFor(c, s, c.fieldSelect[1][s]), c.fieldSelect[1][s], x, y + 8,
                                 c.mv[1][s][0], c.mv[1][s][1], 8, average);
    }
    if (c.motionType == kMotionDualPrime) {
        const int mx = c.mv[0][s][0], my = c.mv[0][s][1];
        const int dx = ((mx + (mx > 0)) >> 1) + c.dmv[0];
        const int dy = ((my + (my > 0)) >> 1) + c.dmv[1] + (c.parity == 0 ? -1 : 1);
        const FramePlanes& opposite = c.secondField ? c.current : c.forward;
        return PredictFieldBlock(c, c.forward, c.parity, x, y, mx, my, 16, false) &&
               PredictFieldBlock(c, opposite, 1 - c.parity, x, y, dx, dy, 16, true);
    }
    return PredictFieldBlock(c, ReferenceFor(c, s, c.fieldSelect[0][s]), c.fieldSelect[0][s], x, y, c.mv[0][s][0],
                             c.mv[0][s][1], 16, average);
}

bool PredictFieldMacroblock(PictureContext& c, int x, int y) {
    const bool fwd = c.mbType & kMbForward, bwd = c.mbType & kMbBackward;
    if (!fwd && !bwd) return PredictFieldDirection(c, 0, x, y, false);
    if (fwd && !PredictFieldDirection(c, 0, x, y, false)) return false;
    if (bwd && !PredictFieldDirection(c, 1, x, y, fwd)) return false;
    return true;
}

}  // namespace

bool DecodeFieldMacroblock(PictureContext& c) {
    BitReader& br = *c.br;
    // The reader's own window, not a copy: a copy would be loaded in one
    // wide read just after the previous macroblock stored its fields one by
    // one, a load the processor cannot forward from those stores.
    BitWindow& w = br.Window();
    const PictureHeader& ph = c.headers->picture;
    c.error = false;
    int type = DecodeMacroblockType(c, w);
    if (type == 0) return false;
    c.mbType = type;
    c.dctType = 0;
    const bool intra = type & kMbIntra;
    const bool concealment = intra && ph.concealmentMotionVectors;
    if (type & (kMbForward | kMbBackward)) {
        c.motionType = static_cast<int>(BitReader::Get(w, br, 2));
        if (c.motionType == 0) return false;
    } else if (concealment) {
        c.motionType = kMotionField;
    }
    if (type & kMbQuant) c.qscale = QuantiserScale(c, static_cast<int>(BitReader::Get(w, br, 5)));
    if ((type & kMbForward) || concealment) DecodeFieldVectors(c, w, 0);
    if (type & kMbBackward) DecodeFieldVectors(c, w, 1);
    if (concealment) BitReader::Skip(w, br, 1);  // marker
    const bool ok = DecodePatternAndBlocks(c, w, type);
    if (!ok) return false;
    ResetPredictorsAfterMacroblock(c, type, concealment, true);
    return true;
}

void SetUpSkippedFieldMacroblock(PictureContext& c) {
    SetUpSkippedMacroblock(c, kMotionField);
    c.fieldSelect[0][0] = c.fieldSelect[1][0] = c.fieldSelect[0][1] = c.fieldSelect[1][1] = c.parity;
}

void ReconstructFieldMacroblock(PictureContext& c, int address) {
    const int x = MacroblockColumn(c, address) * 16;
    const int y = MacroblockRow(c, address) * 16;  // in field lines
    const int w = c.width;
    uint8_t* luma = c.current.luma + c.parity * w + y * 2 * w + x;
    uint8_t* chroma = c.current.chroma + c.parity * w + (y / 2) * 2 * w + x;
    if (!(c.mbType & kMbIntra)) {
        if (!(c.mbType & (kMbForward | kMbBackward))) {
            std::memset(c.mv, 0, sizeof c.mv);
            c.motionType = kMotionField;
            c.fieldSelect[0][0] = c.parity;
        }
        if (!PredictFieldMacroblock(c, x, y)) {
            ++c.vectorsRejected;
            std::memset(c.pmv, 0, sizeof c.pmv);
            std::memset(c.mv, 0, sizeof c.mv);
            std::memset(c.dmv, 0, sizeof c.dmv);
            if (c.motionType == kMotionDualPrime) {
                c.motionType = kMotionField;
                c.fieldSelect[0][0] = c.fieldSelect[1][0] = c.parity;
            }
            PredictFieldMacroblock(c, x, y);
        }
    }
    AddResidual(c, luma, chroma, 2 * w, 2 * w, false);
}

}  // namespace pictor
