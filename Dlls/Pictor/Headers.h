#pragma once
// Sequence, group-of-pictures, picture and slice headers of MPEG-1
// (ISO/IEC 11172-2) and MPEG-2 (ISO/IEC 13818-2) video, and their
// extensions. Fields persist until the next header of their kind.
#include <cstdint>

#include "BitReader.h"

namespace pictor {

constexpr uint32_t kPictureStartCode = 0x100;
constexpr uint32_t kSliceFirst = 0x101;
constexpr uint32_t kSliceLast = 0x1AF;
constexpr uint32_t kUserDataStartCode = 0x1B2;
constexpr uint32_t kSequenceHeaderCode = 0x1B3;
constexpr uint32_t kExtensionStartCode = 0x1B5;
constexpr uint32_t kSequenceEndCode = 0x1B7;
constexpr uint32_t kGroupStartCode = 0x1B8;

enum PictureType { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };
enum PictureStructure { kTopField = 1, kBottomField = 2, kFramePicture = 3 };

// 90 kHz ticks per frame by frame_rate_code 0..8.
extern const int64_t kFramePeriodTable[9];

struct SequenceHeader {
    int horizontalSize = 0;
    int verticalSize = 0;
    int aspectRatioCode = 0;
    int frameRateCode = 0;
    int64_t framePeriod = 0;
    uint32_t bitRate = 0;
    int vbvBufferSize = 0;
    int constrainedParameters = 0;
    // Sequence extension (MPEG-2 only; MPEG-1 defaults otherwise).
    bool mpeg2 = false;
    int profile = 0;
    int level = 0;
    int progressiveSequence = 1;
    int chromaFormat = 1;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
    int lowDelay = 0;
    int frameRateExtensionN = 0;
    int frameRateExtensionD = 0;
    int scalableMode = 0;
    int layerId = 0;
    // Sequence display extension.
    int videoFormat = 0;
    int colourDescription = 0;
    int colourPrimaries = 0;
    int transferCharacteristics = 0;
    int matrixCoefficients = 0;
    int displayHorizontalSize = 0;
    int displayVerticalSize = 0;
};

// The shape a sequence's pictures are shown at, as a ratio of display
// width to height: MPEG-2 gives the display aspect itself (4:3, 16:9,
// 2.21:1, or square samples), MPEG-1 the samples' height over width, in
// ten-thousandths. A reserved code shows the samples square.
struct DisplayAspect {
    int width = 0;
    int height = 0;
};
DisplayAspect DisplayAspectOf(const SequenceHeader& s);

// Weighting matrices in raster order.
struct QuantMatrices {
    uint8_t intra[64];
    uint8_t nonIntra[64];
    uint8_t chromaIntra[64];
    uint8_t chromaNonIntra[64];
};

struct GopHeader {
    int dropFrame = 0;
    int hours = 0, minutes = 0, seconds = 0, pictures = 0;
    int closedGop = 0;
    int brokenLink = 0;
};

struct PictureHeader {
    int temporalReference = 0;
    int codingType = 0;
    int vbvDelay = 0;
    int fullPelForward = 0;
    int forwardFCode = 0;
    int fullPelBackward = 0;
    int backwardFCode = 0;
    // Picture coding extension.
    int fCode[2][2] = {{15, 15}, {15, 15}};
    int intraDcPrecision = 0;
    int structure = kFramePicture;
    int topFieldFirst = 0;
    int framePredFrameDct = 1;
    int concealmentMotionVectors = 0;
    int qScaleType = 0;
    int intraVlcFormat = 0;
    int alternateScan = 0;
    int repeatFirstField = 0;
    int chroma420Type = 0;
    int progressiveFrame = 1;
    int compositeDisplay = 0;
    int frameCentreOffsets[3][2] = {};
    int frameCentreOffsetCount = 0;
};

struct PictureNumbering {
    int64_t base = 0;
    int lastReferenceTemporal = -1;
    bool wrap = false;
    bool gopReset = false;
    int64_t truePictureNumber = 0;
    int64_t highestPictureNumber = -1;
};

enum class HeaderStatus {
    Ok,
    Unsupported,  // a chroma format, frame rate or size this decoder does not play
    Corrupted,
};

// Largest picture accepted (MPEG-2 high level).
constexpr int kMaxWidth = 1920;
constexpr int kMaxHeight = 1152;

struct StreamHeaders {
    SequenceHeader sequence;
    QuantMatrices matrices;
    GopHeader gop;
    PictureHeader picture;
    PictureNumbering numbering;
    bool sawSequenceExtension = false;  // in the current sequence header group
    bool sawPictureCodingExtension = false;

    // Each parser is called after its start code was consumed; each ends
    // with the extensions and user data that follow, leaving the reader at
    // the next other start code.
    HeaderStatus ParseSequenceHeader(BitReader& br);
    void ParseGopHeader(BitReader& br);
    HeaderStatus ParsePictureHeader(BitReader& br);
    HeaderStatus ParseExtensions(BitReader& br);

private:
    HeaderStatus ParseSequenceExtension(BitReader& br);
    void ParseSequenceDisplayExtension(BitReader& br);
    void ParseQuantMatrixExtension(BitReader& br);
    void ParseSequenceScalableExtension(BitReader& br);
    void ParsePictureDisplayExtension(BitReader& br);
    void ParsePictureCodingExtension(BitReader& br);
    void NumberPicture();
};

}  // namespace pictor
