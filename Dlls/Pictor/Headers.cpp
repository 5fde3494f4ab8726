/*
 * Turns the bits of sequence, GOP and picture headers into the persistent StreamHeaders state, and
 * derives the frame period, display aspect and a running picture number. Each header parser reads
 * its fixed part, then calls ParseExtensions, which dispatches by extension id until another start
 * code comes up. Sequence and picture headers are validated only after that, because an extension
 * can change sizes, rates or picture structure. A sequence header has to precede its pictures: its
 * mpeg2 flag decides how a picture header is completed. GOP headers and pictures share the
 * numbering state, so they must be parsed in stream order.
 */
#include "Headers.h"

#include <cstring>

#include "VlcTables.h"

namespace pictor {

const int64_t kFramePeriodTable[9] = {0, 3754, 3750, 3600, 3003, 3000, 1800, 1502, 1500};

namespace {

// The stream sends the weights in zigzag order; storing through the scan table puts them in raster
// order, whichever scan the pictures use.
void LoadMatrix(BitReader& br, uint8_t* matrix) {
    for (int i = 0; i < 64; ++i) matrix[kZigzagScan[i]] = static_cast<uint8_t>(br.GetBits(8));
}

}  // namespace

DisplayAspect DisplayAspectOf(const SequenceHeader& s) {
    const DisplayAspect square{s.horizontalSize, s.verticalSize};
    if (s.mpeg2) {
        switch (s.aspectRatioCode) {
        case 2: return {4, 3};
        case 3: return {16, 9};
        case 4: return {221, 100};
        default: return square;
        }
    }
    // MPEG-1: the height of a sample over its width, in ten-thousandths.
    static constexpr int kSampleShape[15] = {0,    10000, 6735,  7031,  7615,  8055,  8437, 8935,
                                             9157, 9815,  10255, 10695, 10950, 11575, 12015};
    // This test also guards the table: code 15, possible in a 4-bit field, would index past its 15
    // entries.
    if (s.aspectRatioCode < 1 || s.aspectRatioCode > 14) return square;
    // Scaling the width by 10000 keeps the ratio in integers. For 352x240 with code 12 it is
    // 3520000 : 2628000, about 1.34, close to 4:3.
    return {s.horizontalSize * 10000, s.verticalSize * kSampleShape[s.aspectRatioCode]};
}

// On failure the fields already hold the new values; nothing is rolled back.
HeaderStatus StreamHeaders::ParseSequenceHeader(BitReader& br) {
    SequenceHeader& s = sequence;
    s.horizontalSize = static_cast<int>(br.GetBits(12));
    s.verticalSize = static_cast<int>(br.GetBits(12));
    s.aspectRatioCode = static_cast<int>(br.GetBits(4));
    s.frameRateCode = static_cast<int>(br.GetBits(4));
    s.bitRate = br.GetBits(18);
    br.FlushBits(1);  // marker
    s.vbvBufferSize = static_cast<int>(br.GetBits(10));
    s.constrainedParameters = static_cast<int>(br.GetBit());
    if (br.GetBit()) {
        LoadMatrix(br, matrices.intra);
    } else {
        std::memcpy(matrices.intra, kDefaultIntraMatrix, 64);
    }
    if (br.GetBit()) {
        LoadMatrix(br, matrices.nonIntra);
    } else {
        std::memset(matrices.nonIntra, 16, 64);
    }
    // MPEG-1 has no chroma matrices of its own, so chroma starts with the luma weights; a quant
    // matrix extension may replace them later.
    std::memcpy(matrices.chromaIntra, matrices.intra, 64);
    std::memcpy(matrices.chromaNonIntra, matrices.nonIntra, 64);
    // Until a sequence extension says otherwise the stream is MPEG-1.
    s.mpeg2 = false;
    // These defaults must be set before ParseExtensions runs, or they would overwrite what a
    // sequence extension has just stored.
    s.progressiveSequence = 1;
    s.chromaFormat = 1;
    s.frameRateExtensionN = s.frameRateExtensionD = 0;
    sawSequenceExtension = false;
    HeaderStatus st = ParseExtensions(br);
    if (st != HeaderStatus::Ok) return st;
    // Checked before the table lookup below, since codes 9 to 15 would read past its end.
    if (s.frameRateCode < 1 || s.frameRateCode > 8) return HeaderStatus::Unsupported;
    // The extension multiplies the rate by (N + 1) / (D + 1), so the period takes the inverse.
    // Code 4 with N = 1 and D = 0 gives 3003 * 1 / 2 = 1501, truncated.
    s.framePeriod = kFramePeriodTable[s.frameRateCode] * (s.frameRateExtensionD + 1) / (s.frameRateExtensionN + 1);
    if (s.horizontalSize == 0 || s.verticalSize == 0) return HeaderStatus::Corrupted;
    if (s.horizontalSize > kMaxWidth || s.verticalSize > kMaxHeight) return HeaderStatus::Unsupported;
    if (s.chromaFormat != 1) return HeaderStatus::Unsupported;
    return HeaderStatus::Ok;
}

HeaderStatus StreamHeaders::ParseSequenceExtension(BitReader& br) {
    SequenceHeader& s = sequence;
    s.mpeg2 = true;
    sawSequenceExtension = true;
    int pl = static_cast<int>(br.GetBits(8));
    // With the top bit clear the byte is profile, then level: 0x48 gives profile 4, level 8. With
    // it set, only a low nibble of 5 is mapped; other values leave both fields as they were.
    if (!(pl & 0x80)) {
        s.profile = pl >> 4;
        s.level = pl & 15;
    } else if ((pl & 15) == 5) {
        s.profile = 133;
        s.level = 8;
    }
    s.progressiveSequence = static_cast<int>(br.GetBit());
    s.chromaFormat = static_cast<int>(br.GetBits(2));
    // The extension supplies bits 12 and 13 of each size. Masking to the low 12 bits first keeps a
    // repeated extension from mixing its high bits with earlier ones.
    s.horizontalSize = (s.horizontalSize & 0xFFF) | static_cast<int>(br.GetBits(2) << 12);
    s.verticalSize = (s.verticalSize & 0xFFF) | static_cast<int>(br.GetBits(2) << 12);
    s.bitRate = (s.bitRate & 0x3FFFF) | (br.GetBits(12) << 18);
    br.FlushBits(1);  // marker
    s.vbvBufferSize = (s.vbvBufferSize & 0x3FF) | static_cast<int>(br.GetBits(8) << 10);
    s.lowDelay = static_cast<int>(br.GetBit());
    s.frameRateExtensionN = static_cast<int>(br.GetBits(2));
    s.frameRateExtensionD = static_cast<int>(br.GetBits(5));
    s.scalableMode = 0;
    s.layerId = 0;
    return HeaderStatus::Ok;
}

void StreamHeaders::ParseSequenceDisplayExtension(BitReader& br) {
    SequenceHeader& s = sequence;
    s.videoFormat = static_cast<int>(br.GetBits(3));
    s.colourDescription = static_cast<int>(br.GetBit());
    // Without a description the three colour fields keep their earlier values, so they mean
    // something only while colourDescription is set.
    if (s.colourDescription) {
        s.colourPrimaries = static_cast<int>(br.GetBits(8));
        s.transferCharacteristics = static_cast<int>(br.GetBits(8));
        s.matrixCoefficients = static_cast<int>(br.GetBits(8));
    }
    s.displayHorizontalSize = static_cast<int>(br.GetBits(14)) & ~15;
    br.FlushBits(1);
    s.displayVerticalSize = static_cast<int>(br.GetBits(14));
}

// A luma matrix also replaces its chroma counterpart, so the chroma matrices must be read last to
// override that copy. A matrix whose flag is 0, and which is not replaced by such a copy, stays in
// force.
void StreamHeaders::ParseQuantMatrixExtension(BitReader& br) {
    if (br.GetBit()) {
        LoadMatrix(br, matrices.intra);
        std::memcpy(matrices.chromaIntra, matrices.intra, 64);
    }
    if (br.GetBit()) {
        LoadMatrix(br, matrices.nonIntra);
        std::memcpy(matrices.chromaNonIntra, matrices.nonIntra, 64);
    }
    if (br.GetBit()) LoadMatrix(br, matrices.chromaIntra);
    if (br.GetBit()) LoadMatrix(br, matrices.chromaNonIntra);
}

void StreamHeaders::ParseSequenceScalableExtension(BitReader& br) {
    // Stored plus one so that 0, set by ParseSequenceExtension, can mean no scalability.
    sequence.scalableMode = static_cast<int>(br.GetBits(2)) + 1;
    sequence.layerId = static_cast<int>(br.GetBits(4));
}

// The number of offsets is not coded but follows from flags that ParsePictureCodingExtension
// stores, so that extension has to come first. The count is at most 3, the capacity of
// frameCentreOffsets.
void StreamHeaders::ParsePictureDisplayExtension(BitReader& br) {
    const PictureHeader& p = picture;
    int n;
    if (sequence.progressiveSequence) {
        n = p.repeatFirstField ? (p.topFieldFirst ? 3 : 2) : 1;
    } else if (p.structure != kFramePicture) {
        n = 1;
    } else {
        n = p.repeatFirstField ? 3 : 2;
    }
    for (int i = 0; i < n; ++i) {
        // The cast restores the sign of the 16-bit value: 0xFFF0 becomes -16.
        picture.frameCentreOffsets[i][0] = static_cast<int16_t>(br.GetBits(16));
        br.FlushBits(1);
        picture.frameCentreOffsets[i][1] = static_cast<int16_t>(br.GetBits(16));
        br.FlushBits(1);
    }
    picture.frameCentreOffsetCount = n;
}

void StreamHeaders::ParsePictureCodingExtension(BitReader& br) {
    PictureHeader& p = picture;
    sawPictureCodingExtension = true;
    // First index is the direction (0 forward, 1 backward), second the component (0 horizontal, 1
    // vertical). Ranges are checked where vectors are decoded, not here.
    p.fCode[0][0] = static_cast<int>(br.GetBits(4));
    p.fCode[0][1] = static_cast<int>(br.GetBits(4));
    p.fCode[1][0] = static_cast<int>(br.GetBits(4));
    p.fCode[1][1] = static_cast<int>(br.GetBits(4));
    p.intraDcPrecision = static_cast<int>(br.GetBits(2));
    p.structure = static_cast<int>(br.GetBits(2));
    p.topFieldFirst = static_cast<int>(br.GetBit());
    p.framePredFrameDct = static_cast<int>(br.GetBit());
    p.concealmentMotionVectors = static_cast<int>(br.GetBit());
    p.qScaleType = static_cast<int>(br.GetBit());
    p.intraVlcFormat = static_cast<int>(br.GetBit());
    p.alternateScan = static_cast<int>(br.GetBit());
    p.repeatFirstField = static_cast<int>(br.GetBit());
    p.chroma420Type = static_cast<int>(br.GetBit());
    p.progressiveFrame = static_cast<int>(br.GetBit());
    p.compositeDisplay = static_cast<int>(br.GetBit());
    // 1 + 3 + 1 + 7 + 8 = 20 bits.
    if (p.compositeDisplay) br.FlushBits(20);  // v_axis, field_sequence, sub_carrier, burst amplitude and phase
}

HeaderStatus StreamHeaders::ParseExtensions(BitReader& br) {
    for (;;) {
        br.NextStartCode();
        // Only peeked at, so that a start code belonging to another header is left for the caller.
        uint32_t code = br.ShowBits(32);
        if (code == kUserDataStartCode) {
            br.FlushBits(32);
            continue;  // the next start code search skips the user data
        }
        if (code != kExtensionStartCode) return HeaderStatus::Ok;
        br.FlushBits(32);
        switch (br.GetBits(4)) {
        case 1: {
            HeaderStatus st = ParseSequenceExtension(br);
            if (st != HeaderStatus::Ok) return st;
            break;
        }
        case 2: ParseSequenceDisplayExtension(br); break;
        case 3: ParseQuantMatrixExtension(br); break;
        case 4: br.FlushBits(32); br.FlushBits(32); br.FlushBits(8); break;  // copyright: kept by nobody
        case 5: ParseSequenceScalableExtension(br); break;
        case 7: ParsePictureDisplayExtension(br); break;
        case 8: ParsePictureCodingExtension(br); break;
        // An unknown extension needs no skipping here, as the next start code search passes over
        // its payload.
        default: break;
        }
    }
}

void StreamHeaders::ParseGopHeader(BitReader& br) {
    gop.dropFrame = static_cast<int>(br.GetBit());
    gop.hours = static_cast<int>(br.GetBits(5));
    gop.minutes = static_cast<int>(br.GetBits(6));
    br.FlushBits(1);
    gop.seconds = static_cast<int>(br.GetBits(6));
    gop.pictures = static_cast<int>(br.GetBits(6));
    gop.closedGop = static_cast<int>(br.GetBit());
    gop.brokenLink = static_cast<int>(br.GetBit());
    numbering.gopReset = true;
    // Temporal references restart in each group, so numbering continues after the highest number
    // so far: with 14 as the highest, base becomes 15 and a picture with reference 2 gets 17.
    // gopReset keeps NumberPicture from taking the restart for a wrap.
    numbering.base = numbering.highestPictureNumber + 1;
    (void)ParseExtensions(br);
}

HeaderStatus StreamHeaders::ParsePictureHeader(BitReader& br) {
    PictureHeader& p = picture;
    p.temporalReference = static_cast<int>(br.GetBits(10));
    p.codingType = static_cast<int>(br.GetBits(3));
    p.vbvDelay = static_cast<int>(br.GetBits(16));
    if (p.codingType == kPictureP || p.codingType == kPictureB) {
        p.fullPelForward = static_cast<int>(br.GetBit());
        p.forwardFCode = static_cast<int>(br.GetBits(3));
    }
    if (p.codingType == kPictureB) {
        p.fullPelBackward = static_cast<int>(br.GetBit());
        p.backwardFCode = static_cast<int>(br.GetBits(3));
    }
    br.SkipExtraInformation();
    // Cleared first so that the check below concerns this picture's own extension, not an earlier
    // picture's.
    sawPictureCodingExtension = false;
    HeaderStatus st = ParseExtensions(br);
    if (st != HeaderStatus::Ok) return st;
    if (!sequence.mpeg2) {
        // MPEG-1: frame pictures, frame prediction and DCT, zigzag scan.
        p.structure = kFramePicture;
        // Set explicitly because the fields persist and could still hold values from an earlier
        // MPEG-2 sequence.
        p.framePredFrameDct = 1;
        p.progressiveFrame = 1;
        p.intraDcPrecision = 0;
        p.concealmentMotionVectors = 0;
        p.qScaleType = 0;
        p.intraVlcFormat = 0;
        p.alternateScan = 0;
        p.repeatFirstField = 0;
        p.topFieldFirst = 0;
    } else if (!sawPictureCodingExtension || p.structure == 0) {
        return HeaderStatus::Corrupted;
    }
    if (p.codingType < kPictureI || p.codingType > kPictureD) return HeaderStatus::Corrupted;
    // Reached only by accepted pictures, so a refused header leaves the numbering untouched.
    NumberPicture();
    return HeaderStatus::Ok;
}

// Extends the 10-bit temporal reference to a number that keeps growing past 1023. With base 0 and
// last reference 1022, a reference picture with t = 1 sets wrap and gets 1025. B pictures then get
// 1023 for t = 1023 (above 1, not yet wrapped) and 1024 for t = 0. The next reference, t = 4,
// moves base to 1024 and gets 1028.
void StreamHeaders::NumberPicture() {
    PictureNumbering& n = numbering;
    int t = picture.temporalReference;
    // The second field of a reference frame repeats its temporal reference, and must not advance
    // the wrap state again.
    if (picture.codingType != kPictureB && t != n.lastReferenceTemporal) {
        // The base moves only at the following reference picture, because B pictures in between
        // may lie on either side of the wrap.
        if (n.wrap) {
            n.base += 1024;
            n.wrap = false;
        }
        if (t < n.lastReferenceTemporal && !n.gopReset) n.wrap = true;
        n.lastReferenceTemporal = t;
        n.gopReset = false;
    }
    n.truePictureNumber = n.base + t + ((n.wrap && t <= n.lastReferenceTemporal) ? 1024 : 0);
    // Pictures arrive in decoding order, so a B picture may number below the maximum, which must
    // not drop: the next group's base is built on it.
    if (n.truePictureNumber > n.highestPictureNumber) n.highestPictureNumber = n.truePictureNumber;
}

}  // namespace pictor
