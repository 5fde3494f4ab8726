// Macroblock layer of MPEG-1 pictures and MPEG-2 frame pictures, and the
// pieces every path shares.
#include <algorithm>
#include <cstring>

#include "Macroblock.h"
#include "VlcTables.h"

namespace pictor {

int DecodeMacroblockType(PictureContext& c, BitWindow& w) {
    BitReader& br = *c.br;
    const VlcTables& t = Tables();
    switch (c.codingType) {
    case kPictureI:
        if (BitReader::Get(w, br, 1)) return kMbIntra;
        if (BitReader::Get(w, br, 1)) return kMbIntra | kMbQuant;
        return 0;
    case kPictureP:
    case kPictureB: {
        const Vlc& e = (c.codingType == kPictureP ? t.mbTypeP : t.mbTypeB)[BitReader::Show(w, br, 6)];
        if (e.length == 0) return 0;
        BitReader::Skip(w, br, e.length);
        return e.value;
    }
    case kPictureD:
        return BitReader::Get(w, br, 1) ? kMbIntra : 0;
    default:
        return 0;
    }
}

int DecodeDualPrimeDifferential(PictureContext& c, BitWindow& w) {
    if (!BitReader::Get(w, *c.br, 1)) return 0;
    return BitReader::Get(w, *c.br, 1) ? -1 : 1;
}

bool DecodeCodedBlocks(PictureContext& c, BitWindow& w, int pattern) {
    BitReader& br = *c.br;
    c.codedBlocks = pattern;
    const bool intra = c.mbType & kMbIntra;
    bool ok = true;
    if (c.codingType != kPictureD) {
        ok = intra ? DecodeIntraBlocks(w, br, c.coefficients, c.qscale, pattern, c.dcPred, c.residual)
                   : DecodeInterBlocks(w, br, c.coefficients, c.qscale, pattern, c.residual);
    } else {
        // MPEG-1 D pictures: DC coefficients only.
        for (int rest = pattern & 63; rest && ok;) {
            // Bit 5 - b of the pattern stands for block b.
            const int b = __builtin_clz(static_cast<unsigned>(rest)) - 26;
            rest &= ~(32 >> b);
            const int cc = b < 4 ? 0 : b - 3;
            ok = DecodeDcOnlyBlock(w, br, c.coefficients, cc, c.dcPred[cc], c.Block(b));
        }
    }
    if (!ok) {
        // The macroblock is abandoned with its slice: none of its residual
        // reaches the picture, and the residual area is zero again for the
        // next macroblock.
        std::memset(c.residual, 0, sizeof c.residual);
        c.codedBlocks = 0;
        c.error = true;
    }
    return ok;
}

void AddResidual(PictureContext& c, uint8_t* luma, uint8_t* chroma, int lumaStep, int chromaStep, bool fieldDct) {
    // The kernels take all four luma blocks and both chroma blocks; blocks
    // without coefficients are zero, as every kernel that reads the
    // residual clears it.
    const orvex::pictor::BlockTable& t = *c.kernels->blocks;
    const int g = static_cast<int>(c.kernels->group);
    const int dct = fieldDct ? 1 : 0;
    if (c.mbType & kMbIntra) {
        t.storeLuma[g * 2 + dct](luma, c.residual, lumaStep);
        t.storeChroma[g](chroma, c.Block(4), chromaStep);
        return;
    }
    if (c.codedBlocks & 60) t.addLuma[g * 2 + dct](luma, c.residual, lumaStep);
    if (c.codedBlocks & 3) t.addChroma[g](chroma, c.Block(4), chromaStep);
}

namespace {

bool ValidFCode(int f, bool mpeg1) { return mpeg1 ? (f >= 1 && f <= 7) : (f >= 1 && f <= 9); }

// motion_vectors(s) of a frame picture (MPEG-2) or motion vectors of an
// MPEG-1 picture.
void DecodeFrameVectors(PictureContext& c, BitWindow& w, int s) {
    const PictureHeader& ph = c.headers->picture;
    if (c.mpeg1) {
        int f = s == 0 ? ph.forwardFCode : ph.backwardFCode;
        bool fullPel = s == 0 ? ph.fullPelForward : ph.fullPelBackward;
        if (!ValidFCode(f, true)) {
            c.error = true;
            return;
        }
        const int shift = fullPel ? 1 : 0;
        int v[2];
        DecodeMotionVector(c, w, c.pmv[0][s][0] >> shift, c.pmv[0][s][1] >> shift, f, f, &v[0], &v[1]);
        for (int t = 0; t < 2; ++t) c.pmv[0][s][t] = c.pmv[1][s][t] = c.mv[0][s][t] = v[t] * (1 << shift);
        return;
    }
    int fh = ph.fCode[s][0], fv = ph.fCode[s][1];
    if (!ValidFCode(fh, false) || !ValidFCode(fv, false)) {
        c.error = true;
        return;
    }
    BitReader& br = *c.br;
    if (c.motionType == kMotionField) {
        for (int r = 0; r < 2; ++r) {
            c.fieldSelect[r][s] = static_cast<int>(BitReader::Get(w, br, 1));
            c.pmv[r][s][0] = DecodeMotionComponent(c, w, c.pmv[r][s][0], fh);
            int v = DecodeMotionComponent(c, w, c.pmv[r][s][1] >> 1, fv);
            c.pmv[r][s][1] = v * 2;
            c.mv[r][s][0] = c.pmv[r][s][0];
            c.mv[r][s][1] = v;
        }
        return;
    }
    if (c.motionType == kMotionDualPrime) {
        c.pmv[0][s][0] = DecodeMotionComponent(c, w, c.pmv[0][s][0], fh);
        c.dmv[0] = DecodeDualPrimeDifferential(c, w);
        int v = DecodeMotionComponent(c, w, c.pmv[0][s][1] >> 1, fv);
        c.dmv[1] = DecodeDualPrimeDifferential(c, w);
        c.pmv[0][s][1] = v * 2;
        c.mv[0][s][0] = c.pmv[0][s][0];
        c.mv[0][s][1] = v;
        c.pmv[1][s][0] = c.pmv[0][s][0];
        c.pmv[1][s][1] = c.pmv[0][s][1];
        return;
    }
    // The new vector is copied from locals: a copy read back from the
    // vector just stored would be one wide load over two narrow stores,
    // which the processor cannot forward.
    int vx, vy;
    DecodeMotionVector(c, w, c.pmv[0][s][0], c.pmv[0][s][1], fh, fv, &vx, &vy);
    c.pmv[0][s][0] = c.pmv[1][s][0] = c.mv[0][s][0] = vx;
    c.pmv[0][s][1] = c.pmv[1][s][1] = c.mv[0][s][1] = vy;
}

}  // namespace

bool DecodeFrameMacroblock(PictureContext& c) {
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
    const bool intra = type & kMbIntra;
    const bool moving = type & (kMbForward | kMbBackward);
    if (moving) {
        c.motionType = ph.framePredFrameDct ? kMotionFrame : static_cast<int>(BitReader::Get(w, br, 2));
        if (c.motionType == 0) return false;
    } else {
        c.motionType = kMotionFrame;
    }
    c.dctType = (!ph.framePredFrameDct && (intra || (type & kMbPattern))) ? static_cast<int>(BitReader::Get(w, br, 1)) : 0;
    if (type & kMbQuant) c.qscale = QuantiserScale(c, static_cast<int>(BitReader::Get(w, br, 5)));
    const bool concealment = intra && ph.concealmentMotionVectors && !c.mpeg1;
    if ((type & kMbForward) || concealment) DecodeFrameVectors(c, w, 0);
    if (type & kMbBackward) DecodeFrameVectors(c, w, 1);
    if (concealment) BitReader::Skip(w, br, 1);  // marker
    const bool ok = DecodePatternAndBlocks(c, w, type);
    if (ok && c.codingType == kPictureD) BitReader::Skip(w, br, 1);  // end_of_macroblock
    if (!ok) return false;
    ResetPredictorsAfterMacroblock(c, type, concealment, false);
    return true;
}

void SetUpSkippedFrameMacroblock(PictureContext& c) { SetUpSkippedMacroblock(c, kMotionFrame); }

void SetUpSkippedMacroblock(PictureContext& c, int motionType) {
    c.codedBlocks = 0;
    c.mbType &= ~(kMbIntra | kMbPattern | kMbQuant);
    c.motionType = motionType;
    if (c.codingType == kPictureP) {
        std::memset(c.pmv, 0, sizeof c.pmv);
        std::memset(c.mv, 0, sizeof c.mv);
        c.mbType = kMbForward;
    } else {
        // B: the previous macroblock's directions and vectors.
        for (int s = 0; s < 2; ++s) {
            c.mv[0][s][0] = c.pmv[0][s][0];
            c.mv[0][s][1] = c.pmv[0][s][1];
        }
    }
}

namespace {

// What a pass over a macroblock's predictions does.
enum class PredictMode {
    Check,       // only test that every source block lies inside its plane
    All,         // luma and chroma predictions
    ChromaOnly,  // chroma predictions (the luma went through the kernels)
};

// The frame-picture prediction of one direction; false when a source block
// lies outside its reference (in the predicting modes, nothing is written
// then only if the caller checked first).
bool PredictFrameDirection(PictureContext& c, const FramePlanes& ref, int s, int x, int y, bool average,
                           PredictMode mode = PredictMode::All) {
    if (!ref.luma) return false;
    // Destination lines are as far apart as the reference's.
    auto PredictVector = [mode, &c](uint8_t* dst, const PlaneRef& plane, int px, int py, int mvx, int mvy, int rows,
                                    bool chroma, bool avg) {
        if (mode == PredictMode::Check)
            return SourceInside(plane, px + (mvx >> 1), py + (mvy >> 1), mvx & 1, mvy & 1, rows, chroma);
        if (mode == PredictMode::ChromaOnly && !chroma) return true;
        return pictor::PredictVector(*c.kernels, dst, plane, px, py, mvx, mvy, rows, chroma, avg);
    };
    const int w = c.width, h = c.height;
    uint8_t* dstL = c.current.luma + y * w + x;
    uint8_t* dstC = c.current.chroma + (y / 2) * w + x;
    if (c.motionType == kMotionFrame) {
        PlaneRef luma{ref.luma, w, h, w}, chroma{ref.chroma, w, h / 2, w};
        int mx = c.mv[0][s][0], my = c.mv[0][s][1];
        if (!PredictVector(dstL, luma, x, y, mx, my, 16, false, average)) return false;
        return PredictVector(dstC, chroma, x / 2, y / 2, ChromaVector(mx), ChromaVector(my), 8, true, average);
    }
    if (c.motionType == kMotionField) {
        for (int f = 0; f < 2; ++f) {
            int sel = c.fieldSelect[f][s];
            PlaneRef luma{ref.luma + sel * w, 2 * w, h / 2, w}, chroma{ref.chroma + sel * w, 2 * w, h / 4, w};
            int mx = c.mv[f][s][0], my = c.mv[f][s][1];
            if (!PredictVector(dstL + f * w, luma, x, y / 2, mx, my, 8, false, average)) return false;
            if (!PredictVector(dstC + f * w, chroma, x / 2, y / 4, ChromaVector(mx), ChromaVector(my), 4, true,
                               average))
                return false;
        }
        return true;
    }
    // Dual prime: each field of the macroblock is the average of the
    // prediction from the reference field of its own parity and the one from
    // the other parity with the derived vector.
    const int mx = c.mv[0][s][0], my = c.mv[0][s][1];
    const bool tff = c.headers->picture.topFieldFirst;
    for (int f = 0; f < 2; ++f) {
        int m = (f == 0) == tff ? 1 : 3;
        int e = f == 0 ? -1 : 1;
        int dx = ((mx * m + (mx > 0)) >> 1) + c.dmv[0];
        int dy = ((my * m + (my > 0)) >> 1) + e + c.dmv[1];
        PlaneRef same{ref.luma + f * w, 2 * w, h / 2, w}, other{ref.luma + (1 - f) * w, 2 * w, h / 2, w};
        PlaneRef sameC{ref.chroma + f * w, 2 * w, h / 4, w}, otherC{ref.chroma + (1 - f) * w, 2 * w, h / 4, w};
        if (!PredictVector(dstL + f * w, same, x, y / 2, mx, my, 8, false, false)) return false;
        if (!PredictVector(dstL + f * w, other, x, y / 2, dx, dy, 8, false, true)) return false;
        if (!PredictVector(dstC + f * w, sameC, x / 2, y / 4, ChromaVector(mx), ChromaVector(my), 4, true, false))
            return false;
        if (!PredictVector(dstC + f * w, otherC, x / 2, y / 4, ChromaVector(dx), ChromaVector(dy), 4, true, true))
            return false;
    }
    return true;
}

bool PredictFrameMacroblock(PictureContext& c, int x, int y, PredictMode mode = PredictMode::All) {
    const bool fwd = c.mbType & kMbForward, bwd = c.mbType & kMbBackward;
    if (!fwd && !bwd) return PredictFrameDirection(c, c.forward, 0, x, y, false, mode);  // zero vector (mv cleared)
    if (fwd && !PredictFrameDirection(c, c.forward, 0, x, y, false, mode)) return false;
    if (bwd && !PredictFrameDirection(c, c.backward, 1, x, y, fwd, mode)) return false;
    return true;
}

// The luma of a predicted macroblock through the reconstruction kernels:
// prediction (one or two directions) and residual in one pass, as two calls
// of 8 rows, the even lines (top field) and then the odd lines (bottom
// field). The caller has checked every source block.
void ReconstructLumaWithKernels(PictureContext& c, int x, int y) {
    namespace k = orvex::pictor;
    const k::ProcessorGroup group = c.kernels->group;
    const k::FrameReconTable& frameTable = *c.kernels->frame;
    const k::Mpeg1ReconTable& mpeg1Table = *c.kernels->mpeg1;
    k::ReconFwdFn const* fwdTable = c.mpeg1 ? mpeg1Table.reconFwdLuma : frameTable.reconFwdLuma;
    k::ReconBidirFn const* bidirTable = c.mpeg1 ? mpeg1Table.reconBidirLuma : frameTable.reconBidirLuma;

    const int w = c.width;
    const int dct = c.dctType ? 1 : 0;
    const bool hasFwd = (c.mbType & kMbForward) || !(c.mbType & kMbBackward);
    const bool hasBwd = c.mbType & kMbBackward;
    uint8_t* dst = c.current.luma + y * w + x;
    for (int half = 0; half < 2; ++half) {
        int16_t* residual = c.residual + (half ? (dct ? 64 : 8) : 0);
        const uint8_t* src[2] = {nullptr, nullptr};
        int hx[2] = {0, 0}, hy[2] = {0, 0};
        std::ptrdiff_t below = w;
        for (int s = 0; s < 2; ++s) {
            if (s == 0 ? !hasFwd : !hasBwd) continue;
            const FramePlanes& ref = s == 0 ? c.forward : c.backward;
            int mx, my;
            const uint8_t* base;
            if (c.motionType == kMotionFrame) {
                mx = c.mv[0][s][0];
                my = c.mv[0][s][1];
                base = ref.luma + half * w + (y + (my >> 1)) * w;
            } else if (c.motionType == kMotionField) {
                mx = c.mv[half][s][0];
                my = c.mv[half][s][1];
                base = ref.luma + c.fieldSelect[half][s] * w + (y / 2 + (my >> 1)) * 2 * w;
                below = 2 * w;
            } else {
                // Dual prime: the field of the lines' own parity with the
                // vector, as the first source; the other parity with the
                // derived vector as the second.
                below = 2 * w;
                const int m = (half == 0) == static_cast<bool>(c.headers->picture.topFieldFirst) ? 1 : 3;
                const int e = half == 0 ? -1 : 1;
                const int vx = c.mv[0][0][0], vy = c.mv[0][0][1];
                const int dx = ((vx * m + (vx > 0)) >> 1) + c.dmv[0];
                const int dy = ((vy * m + (vy > 0)) >> 1) + e + c.dmv[1];
                src[0] = ref.luma + half * w + (y / 2 + (vy >> 1)) * 2 * w + x + (vx >> 1);
                hx[0] = vx & 1;
                hy[0] = vy & 1;
                src[1] = ref.luma + (1 - half) * w + (y / 2 + (dy >> 1)) * 2 * w + x + (dx >> 1);
                hx[1] = dx & 1;
                hy[1] = dy & 1;
                break;
            }
            src[s] = base + x + (mx >> 1);
            hx[s] = mx & 1;
            hy[s] = my & 1;
        }
        if (src[0] && src[1]) {
            bidirTable[k::recon_bidir_luma_index(group, hx[0], hy[0], hx[1], hy[1], dct)](dst + half * w, src[0], src[1],
                                                                                           residual, below, 2 * w);
        } else {
            const int s = src[0] ? 0 : 1;
            fwdTable[k::recon_fwd_luma_index(group, hx[s], hy[s], dct)](dst + half * w, src[s], residual, below, 2 * w);
        }
    }
}

// The sources of a frame-motion prediction of n macroblocks side by side on
// one row with the same vectors (n = 1: one macroblock): per direction the
// luma and CbCr blocks at the full-sample part of the vector and the
// half-sample flags. False when a source block lies outside its reference
// or a reference is missing.
struct FrameSources {
    const uint8_t* luma[2] = {nullptr, nullptr};
    const uint8_t* chroma[2] = {nullptr, nullptr};
    int lx[2] = {0, 0}, ly[2] = {0, 0}, cx[2] = {0, 0}, cy[2] = {0, 0};  // half-sample flags
};
[[gnu::always_inline]] inline bool FindFrameSources(const PictureContext& c, int x, int y, int n, FrameSources& f) {
    const int w = c.width, h = c.height;
    const bool hasFwd = (c.mbType & kMbForward) || !(c.mbType & kMbBackward);
    const bool hasBwd = c.mbType & kMbBackward;
    for (int s = 0; s < 2; ++s) {
        if (s == 0 ? !hasFwd : !hasBwd) continue;
        const FramePlanes& ref = s == 0 ? c.forward : c.backward;
        if (!ref.luma || !ref.chroma) return false;
        const int mx = c.mv[0][s][0], my = c.mv[0][s][1];
        const int px = x + (mx >> 1), py = y + (my >> 1);
        if (px < 0 || py < 0 || px + 16 * n + (mx & 1) > w || py + 16 + (my & 1) > h) return false;
        const int vx = ChromaVector(mx), vy = ChromaVector(my);
        const int qx = x / 2 + (vx >> 1), qy = y / 2 + (vy >> 1);  // in CbCr pairs and chroma lines
        if (qx < 0 || qy < 0 || 2 * qx + 16 * n + 2 * (vx & 1) > w || qy + 8 + (vy & 1) > h / 2) return false;
        f.luma[s] = ref.luma + py * w + px;
        f.chroma[s] = ref.chroma + qy * w + 2 * qx;
        f.lx[s] = mx & 1;
        f.ly[s] = my & 1;
        f.cx[s] = vx & 1;
        f.cy[s] = vy & 1;
    }
    return true;
}

// A predicted macroblock with frame motion (every MPEG-1 macroblock, most
// MPEG-2 frame-picture ones): checks every source block against its
// reference and, when all lie inside, forms the luma and chroma predictions
// and adds the residual through the kernels, two calls of 8 luma rows (even
// lines, then odd lines) and two of 4 CbCr rows (even, then odd), each with
// one or two sources. The chroma ranges are those of Mpeg1ReconTable: their
// arithmetic is the same in MPEG-2 frame pictures. False, with nothing
// written, when a source block lies outside or a reference is missing.
bool ReconstructFrameMotion(PictureContext& c, int x, int y) {
    namespace k = orvex::pictor;
    const k::ProcessorGroup group = c.kernels->group;
    const k::FrameReconTable& frameTable = *c.kernels->frame;
    const k::Mpeg1ReconTable& mpeg1Table = *c.kernels->mpeg1;
    const int w = c.width;
    FrameSources f;
    if (!FindFrameSources(c, x, y, 1, f)) return false;
    const uint8_t* const* lumaSrc = f.luma;
    const uint8_t* const* chromaSrc = f.chroma;
    const int *lx = f.lx, *ly = f.ly, *cx = f.cx, *cy = f.cy;
    const int dct = c.dctType ? 1 : 0;
    uint8_t* dst = c.current.luma + y * w + x;
    uint8_t* dstC = c.current.chroma + (y / 2) * w + x;
    // Without coded luma (or chroma) blocks the residual is zero, and the
    // predictors alone give the same bytes in one pass of 16 (8) rows.
    if (!(c.codedBlocks & 63)) {
        using Table = k::McPredictorTable;
        const Table& predictors = *c.kernels->predictors;
        if (lumaSrc[0] && lumaSrc[1]) {
            predictors.twoDirection[Table::two_index(group, lx[0], ly[0], lx[1], ly[1], 0)](dst, lumaSrc[0], lumaSrc[1],
                                                                                             16, w);
            predictors.twoDirection[Table::two_index(group, cx[0], cy[0], cx[1], cy[1], 1)](dstC, chromaSrc[0],
                                                                                             chromaSrc[1], 8, w);
        } else {
            const int s = lumaSrc[0] ? 0 : 1;
            predictors.oneDirection[Table::one_index(group, lx[s], ly[s], 0, 0)](dst, lumaSrc[s], 16, w, w);
            predictors.oneDirection[Table::one_index(group, cx[s], cy[s], 0, 1)](dstC, chromaSrc[s], 8, w, w);
        }
        return true;
    }
    if (lumaSrc[0] && lumaSrc[1]) {
        const k::ReconBidirFn luma = (c.mpeg1 ? mpeg1Table.reconBidirLuma : frameTable.reconBidirLuma)
            [k::recon_bidir_luma_index(group, lx[0], ly[0], lx[1], ly[1], dct)];
        luma(dst, lumaSrc[0], lumaSrc[1], c.residual, w, 2 * w);
        luma(dst + w, lumaSrc[0] + w, lumaSrc[1] + w, c.residual + (dct ? 64 : 8), w, 2 * w);
        const k::ReconBidirFn chroma =
            mpeg1Table.reconBidirChroma[k::chroma_two_index(group, cx[0], cy[0], cx[1], cy[1])];
        chroma(dstC, chromaSrc[0], chromaSrc[1], c.Block(4), w, 2 * w);
        chroma(dstC + w, chromaSrc[0] + w, chromaSrc[1] + w, c.Block(4) + 8, w, 2 * w);
        return true;
    }
    const int s = lumaSrc[0] ? 0 : 1;
    const k::ReconFwdFn luma =
        (c.mpeg1 ? mpeg1Table.reconFwdLuma : frameTable.reconFwdLuma)[k::recon_fwd_luma_index(group, lx[s], ly[s], dct)];
    luma(dst, lumaSrc[s], c.residual, w, 2 * w);
    luma(dst + w, lumaSrc[s] + w, c.residual + (dct ? 64 : 8), w, 2 * w);
    const k::ReconFwdFn chroma = mpeg1Table.reconFwdChroma[k::chroma_one_index(group, cx[s], cy[s])];
    chroma(dstC, chromaSrc[s], c.Block(4), w, 2 * w);
    chroma(dstC + w, chromaSrc[s] + w, c.Block(4) + 8, w, 2 * w);
    return true;
}

// The predictions of n skipped macroblocks side by side on one row (frame
// motion, the same vectors, no residual): full-sample blocks are copied
// row by row across the run, the others go through the predictors
// macroblock by macroblock. False, with nothing written, where
// ReconstructFrameMotion would refuse one of them.
bool PredictSkippedFrameRun(PictureContext& c, int x, int y, int n) {
    namespace k = orvex::pictor;
    using Table = k::McPredictorTable;
    FrameSources f;
    if (!FindFrameSources(c, x, y, n, f)) return false;
    const k::ProcessorGroup group = c.kernels->group;
    const Table& predictors = *c.kernels->predictors;
    const int w = c.width;
    uint8_t* dst = c.current.luma + y * w + x;
    uint8_t* dstC = c.current.chroma + (y / 2) * w + x;
    if (f.luma[0] && f.luma[1]) {
        const k::McPredictTwoFn luma = predictors.twoDirection[Table::two_index(group, f.lx[0], f.ly[0], f.lx[1], f.ly[1], 0)];
        const k::McPredictTwoFn chroma = predictors.twoDirection[Table::two_index(group, f.cx[0], f.cy[0], f.cx[1], f.cy[1], 1)];
        for (int i = 0; i < 16 * n; i += 16) {
            luma(dst + i, f.luma[0] + i, f.luma[1] + i, 16, w);
            chroma(dstC + i, f.chroma[0] + i, f.chroma[1] + i, 8, w);
        }
        return true;
    }
    const int s = f.luma[0] ? 0 : 1;
    auto predict = [&](uint8_t* to, const uint8_t* from, int hx, int hy, int rows, int chroma) {
        if (!hx && !hy) {
            // 16 bytes a copy: the compiler makes each one a vector move,
            // cheaper than a library call for the short runs most are.
            for (int r = 0; r < rows; ++r)
                for (int i = 0; i < 16 * n; i += 16) std::memcpy(to + r * w + i, from + r * w + i, 16);
            return;
        }
        const k::McPredictOneFn one = predictors.oneDirection[Table::one_index(group, hx, hy, 0, chroma)];
        for (int i = 0; i < 16 * n; i += 16) one(to + i, from + i, rows, w, w);
    };
    predict(dst, f.luma[s], f.lx[s], f.ly[s], 16, 0);
    predict(dstC, f.chroma[s], f.cx[s], f.cy[s], 8, 1);
    return true;
}

}  // namespace

void ReconstructFrameMacroblock(PictureContext& c, int address) {
    const int x = MacroblockColumn(c, address) * 16;
    const int y = MacroblockRow(c, address) * 16;
    uint8_t* luma = c.current.luma + y * c.width + x;
    uint8_t* chroma = c.current.chroma + (y / 2) * c.width + x;
    if (c.mbType & kMbIntra) {
        AddResidual(c, luma, chroma, c.width, c.width, c.dctType != 0);
        return;
    }
    if (!(c.mbType & (kMbForward | kMbBackward))) std::memset(c.mv, 0, sizeof c.mv);
    // Every source block is checked before anything is written; a vector
    // reaching outside its reference (or a missing reference) is replaced
    // by zero vectors from the same references, frame-based, and the next
    // vectors are predicted from zero.
    if (c.motionType == kMotionFrame && ReconstructFrameMotion(c, x, y)) return;
    if (c.motionType != kMotionFrame && PredictFrameMacroblock(c, x, y, PredictMode::Check)) {
        // The kernels read all four luma blocks; uncoded ones are zero, as
        // every routine that reads the residual clears it.
        ReconstructLumaWithKernels(c, x, y);
        PredictFrameMacroblock(c, x, y, PredictMode::ChromaOnly);
        if (c.codedBlocks & 3) c.kernels->blocks->addChroma[c.kernels->group](chroma, c.Block(4), c.width);
        return;
    }
    ++c.vectorsRejected;
    std::memset(c.pmv, 0, sizeof c.pmv);
    std::memset(c.mv, 0, sizeof c.mv);
    std::memset(c.dmv, 0, sizeof c.dmv);
    c.motionType = kMotionFrame;
    if (ReconstructFrameMotion(c, x, y)) return;
    // No reference at all: the residual alone, on what the frame held.
    AddResidual(c, luma, chroma, c.width, c.width, c.dctType != 0);
}

}  // namespace pictor

namespace pictor {

void ReconstructSkippedFrameRun(PictureContext& c, int first, int count) {
    const int end = first + count;
    for (int address = first; address < end;) {
        SetUpSkippedFrameMacroblock(c);
        if (!(c.mbType & (kMbForward | kMbBackward))) std::memset(c.mv, 0, sizeof c.mv);
        const int column = MacroblockColumn(c, address);
        const int n = std::min(end - address, c.mbColumns - column);
        if (PredictSkippedFrameRun(c, column * 16, MacroblockRow(c, address) * 16, n)) {
            address += n;
            continue;
        }
        // A source outside its reference: the rest one by one, as a refused
        // vector is replaced for the macroblocks after it too.
        for (; address < end; ++address) {
            SetUpSkippedFrameMacroblock(c);
            ReconstructFrameMacroblock(c, address);
        }
    }
}

}  // namespace pictor
