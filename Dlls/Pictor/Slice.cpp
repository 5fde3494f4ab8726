// The slice layer: slice headers, macroblock addresses and skipped
// macroblocks, for all three picture paths.
#include <cstring>

#include "Debug.h"
#include "Macroblock.h"
#include "VlcTables.h"

namespace pictor {

// Fills the context for one picture and has to run before DecodeSlices. The reader and the headers
// are kept as pointers, so both must stay in place until the slices are done.
void StartPicture(PictureContext& c, BitReader& br, const StreamHeaders& headers, int mbColumns, int mbRows,
                  const DecoderKernels& kernels, const FramePlanes& current, const FramePlanes& forward, const FramePlanes& backward,
                  bool secondField) {
    const PictureHeader& ph = headers.picture;
    const bool mpeg1 = !headers.sequence.mpeg2;
    c.br = &br;
    c.headers = &headers;
    c.kernels = &kernels;
    c.coefficients.idct = kernels.idct;
    c.coefficients.decoders = &BlockDecodersOfGroup(kernels.group);
    c.coefficients.intraTable = ph.intraVlcFormat ? &Tables().dctOne : &Tables().dctZero;
    c.coefficients.scan = ph.alternateScan ? kAlternateScan : kZigzagScan;
    c.coefficients.intraMatrix = headers.matrices.intra;
    c.coefficients.nonIntraMatrix = headers.matrices.nonIntra;
    // Precision 0 to 3 gives a multiplier of 8, 4, 2 or 1.
    c.coefficients.intraDcMultiplier = 8 >> ph.intraDcPrecision;
    c.coefficients.mpeg1 = mpeg1;
    c.width = mbColumns * 16;
    c.height = mbRows * 16;
    c.mbColumns = mbColumns;
    c.columnReciprocal = ColumnReciprocal(mbColumns);
    c.structure = ph.structure;
    // A field has half the rows: 36 macroblock rows become 18, and with 45 columns mbCount is 810.
    // c.height stays that of the frame.
    c.mbRows = ph.structure == kFramePicture ? mbRows : mbRows / 2;
    c.mbCount = c.mbColumns * c.mbRows;
    c.codingType = ph.codingType;
    c.parity = ph.structure == kBottomField ? 1 : 0;
    c.secondField = secondField;
    c.mpeg1 = mpeg1;
    c.current = current;
    c.forward = forward;
    c.backward = backward;
    c.mbType = 0;
    c.motionType = ph.structure == kFramePicture ? kMotionFrame : kMotionField;
    std::memset(c.pmv, 0, sizeof c.pmv);
    std::memset(c.mv, 0, sizeof c.mv);
    std::memset(c.fieldSelect, 0, sizeof c.fieldSelect);
    std::memset(c.dmv, 0, sizeof c.dmv);
    c.macroblocksDecoded = c.slicesAbandoned = c.vectorsRejected = 0;
}

namespace {

// macroblock_address_increment with its escapes and stuffing; 0 on an
// invalid code.
int DecodeAddressIncrement(BitReader& br) {
    const VlcTables& t = Tables();
    int increment = 0;
    for (;;) {
        // Looks at 11 bits but consumes only the length of the code found. Length 0 marks a
        // pattern that is no code.
        const Vlc& e = t.addressIncrement[br.ShowBits(11)];
        if (e.length == 0) return 0;
        br.FlushBits(e.length);
        if (e.value == kAddressEscape) {
            // Two escapes and a final value of 5 give 71.
            increment += 33;
            // Bounds a run of escapes in damaged data, which would otherwise add up for as long as
            // the run lasts.
            if (increment > 33 * 200) return 0;
        } else if (e.value != kAddressStuffing) {
            return increment + e.value;
        }
    }
}

void ResetPredictors(PictureContext& c) {
    std::memset(c.dcPred, 0, sizeof c.dcPred);
    std::memset(c.pmv, 0, sizeof c.pmv);
}

// Reads the slice header after its start code; returns the slice's first
// macroblock row.
int ParseSliceHeader(PictureContext& c, uint32_t startCode) {
    BitReader& br = *c.br;
    // The low byte of the start code counts rows from 1.
    int row = static_cast<int>(startCode & 0xFF) - 1;
    // Tall pictures carry three more row bits: a low byte of 1 with an extension of 1 gives row
    // 128.
    if (!c.mpeg1 && c.headers->sequence.verticalSize > 2800) row += static_cast<int>(br.GetBits(3)) << 7;
    if (!c.mpeg1 && c.headers->sequence.scalableMode == 4) br.FlushBits(7);  // priority_breakpoint
    c.qscale = QuantiserScale(c, static_cast<int>(br.GetBits(5)));
    // A set flag is followed by eight more bits, so nine go at once. A clear bit is left for
    // SkipExtraInformation.
    if (!c.mpeg1 && br.ShowBits(1)) br.FlushBits(9);  // intra_slice_flag, intra_slice, reserved bits
    br.SkipExtraInformation();
    return row;
}

// Runs the macroblocks of one slice; returns false when the picture is
// complete (the last macroblock was decoded).
bool DecodeSliceMacroblocks(PictureContext& c, int address) {
    BitReader& br = *c.br;
    const bool field = c.structure != kFramePicture;
    int previousAddress = -1;
    // DecodeSlices has already used the first increment to find the starting address, so the first
    // pass reads none.
    for (bool first = true;; first = false) {
        if (!first) {
            // The bits are only looked at, so the start code is still there for NextStartCode.
            if (br.ShowBits(23) == 0) return true;  // a start code: the slice ends
            int increment = DecodeAddressIncrement(br);
            if (increment == 0) {
                ++c.slicesAbandoned;
                return true;
            }
            // Skipped macroblocks: predicted without residual.
            if (address + increment > c.mbCount) {
                // Stops before any skipped macroblock is written: with 1620 macroblocks, address
                // 1610 and increment 11 would reach 1621.
                ++c.slicesAbandoned;
                return true;
            }
            if (increment > 1) {
                // Skipped macroblocks break the chain of DC prediction, so it starts again. From
                // address 10, an increment of 4 skips 11 to 13 and decodes 14.
                std::memset(c.dcPred, 0, sizeof c.dcPred);
                // Here the samples of skipped macroblocks stay as the buffer held them.
                if (c.codingType == kPictureI || c.codingType == kPictureD) {
                    // nothing to predict from
                } else if (field) {
                    for (int skipped = address + 1; skipped < address + increment; ++skipped) {
                        SetUpSkippedFieldMacroblock(c);
                        ReconstructFieldMacroblock(c, skipped);
                    }
                } else {
                    ReconstructSkippedFrameRun(c, address + 1, increment - 1);
                }
            }
            address += increment;
        }
        // An increment that lands exactly on mbCount passes the test above: the skipped
        // macroblocks are handled up to the last one, and the slice ends here.
        if (address >= c.mbCount || address <= previousAddress) {
            ++c.slicesAbandoned;
            return true;
        }
        bool ok = field ? DecodeFieldMacroblock(c) : DecodeFrameMacroblock(c);
        // A macroblock that fails to decode is not reconstructed. The rest of the slice is given
        // up, and DecodeSlices goes on at the next start code.
        if (!ok) {
            ++c.slicesAbandoned;
            return true;
        }
        if (field) {
            ReconstructFieldMacroblock(c, address);
        } else {
            ReconstructFrameMacroblock(c, address);
        }
        ++c.macroblocksDecoded;
        previousAddress = address;
        if (address == c.mbCount - 1) return false;
    }
}

}  // namespace

void DecodeSlices(PictureContext& c) {
    BitReader& br = *c.br;
    for (;;) {
        br.NextStartCode();
        // Only looked at, so a code that is no slice ends the picture and is left for NextPicture
        // to read.
        uint32_t code = br.ShowBits(32);
        if (code < kSliceFirst || code > kSliceLast) return;
        br.FlushBits(32);
        int row = ParseSliceHeader(c, code);
        int increment = DecodeAddressIncrement(br);
        // A slice has to start within its own row, so the first increment cannot exceed the number
        // of columns.
        if (increment == 0 || row >= c.mbRows || increment > c.mbColumns) {
            // The frame and MPEG-1 paths report a bad first increment on the
            // debug output; the field path skips the slice silently.
            if (increment == 0 && c.structure == kFramePicture) {
                platform::debug_output("start_of_slice(): MBAinc unsuccessful\n");
            }
            ++c.slicesAbandoned;
            continue;
        }
        // Each slice starts with cleared predictors, so damage in one does not reach the next
        // through them.
        ResetPredictors(c);
        c.error = false;
        // With 45 columns, row 2 and increment 3 give address 92.
        if (!DecodeSliceMacroblocks(c, row * c.mbColumns + increment - 1)) {
            // The picture's last macroblock is done; the next start code ends it.
            continue;
        }
    }
}

// For the 5-bit code 10 the scale is 10 in MPEG-1 and 20 on the linear MPEG-2 scale; with
// qScaleType set it comes from the table.
int QuantiserScale(const PictureContext& c, int code) {
    if (c.mpeg1) return code;
    return c.headers->picture.qScaleType ? kNonLinearQuantiserScale[code] : 2 * code;
}

}  // namespace pictor
