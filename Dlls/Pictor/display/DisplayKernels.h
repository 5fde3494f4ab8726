#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Kernels.h"
#include "Result.h"

// Display-side kernels of the video decoder: the packers that turn a planar
// picture (luma plane plus one interleaved Cb/Cr plane, see Kernels.h) into
// packed 4:2:2 overlay rows with the user's colour offsets, and the
// nearest-sample resampler with the scale maps it reads.
//
// Nothing here keeps state between calls: the colour offsets and the
// line-keep flags travel in a PackContext that the video module owns and
// passes to every call, so the render thread and a property change never
// share a hidden global.
namespace orvex::pictor {

// ---------------------------------------------------------------------------
// Colour offsets

// Three 8-byte vectors laid out over eight bytes of a source row: `luma`
// holds the luma offset in all eight bytes; `cb` holds the Cb offset in bytes
// 0, 2, 4, 6 and 0 elsewhere; `cr` holds 0 in the even bytes and the Cr
// offset in bytes 1, 3, 5, 7 (byte 0 = least significant). All zero at first.
struct PictureOffsets {
    std::uint64_t luma = 0;
    std::uint64_t cb = 0;
    std::uint64_t cr = 0;

    std::uint8_t luma_offset() const { return static_cast<std::uint8_t>(luma); }
    std::uint8_t cb_offset() const { return static_cast<std::uint8_t>(cb); }
    std::uint8_t cr_offset() const { return static_cast<std::uint8_t>(cr >> 8); }
};

// Fills the three vectors from the offset magnitudes; only the low 8 bits of
// each argument count. Whether an offset is added or subtracted is not stored
// here: the sign pattern chooses the packer.
void SetColourAdjust(PictureOffsets& offsets, std::uint32_t lumaOffset, std::uint32_t cbOffset,
                     std::uint32_t crOffset);

// 4 x luma sign + 2 x Cb sign + Cr sign, 0..7; a sign of 1 adds the offset,
// 0 subtracts it (saturating at 0 and 255 either way).
constexpr int SignPattern(bool lumaAdd, bool cbAdd, bool crAdd) {
    return (lumaAdd ? 4 : 0) + (cbAdd ? 2 : 0) + (crAdd ? 1 : 0);
}

// Everything a packer reads besides its arguments.
struct PackContext {
    PictureOffsets offsets;
    // LineKeepFlags: one word per source luma line, 0 = dropped. Read only by
    // the line-drop packers, which need at least `rows` entries.
    const std::uint32_t* lineKeep = nullptr;
};

// ---------------------------------------------------------------------------
// Packers
//
// Output byte order for luma Y[i] and chroma C[i] of a row (C = Cb, Cr, Cb,
// Cr ...): YUY2 byte 2i = Y[i], 2i+1 = C[i]; UYVY byte 2i = C[i], 2i+1 = Y[i].
// Colour offsets are applied with unsigned saturation after any averaging.
//
// Arguments: dst = first byte of the first output row; luma, chroma = first
// bytes of the first source rows; width = pixels per row, a multiple of 8 and
// at least 8; rows = source rows consumed (even; at least 2 for weave, 4 for
// the interpolating kinds); dstSkip = bytes from the end of one output row to
// the start of the next (pitch - 2 x width); srcSkip = bytes from the end of
// one source row to the next, luma and chroma alike; dupOffset = bytes
// between the starts of two output rows (the pitch). The caller guarantees
// that every row read and written lies in its buffers.
//
// Weave: each chroma row serves two luma rows unchanged. Interpolating:
// output row k averages source rows k and k + 1 (chroma rows j and j + 1);
// the last two source rows give one line (their luma average with the last
// chroma row unaveraged) written twice, the second copy dupOffset further.
// Line drop: lines whose flag is 0 are not written and the output does not
// advance for them; the source advances as without line drop.
using WeavePackFn = void (*)(std::uint8_t* dst, const std::uint8_t* luma, const std::uint8_t* chroma,
                             std::uint32_t width, std::uint32_t rows, std::int32_t dstSkip,
                             std::int32_t srcSkip, const PackContext& context);
using InterpPackFn = void (*)(std::uint8_t* dst, const std::uint8_t* luma, const std::uint8_t* chroma,
                              std::uint32_t width, std::uint32_t rows, std::int32_t dstSkip,
                              std::int32_t srcSkip, std::int32_t dupOffset, const PackContext& context);

// Interpolating packers by line drop, processor group, byte order and sign
// pattern. Group 0 averages with truncated halves ((a >> 1) + (b >> 1));
// groups 1, 2 and 3 with the byte average ((a + b + 1) >> 1). Group 3 holds
// the group 1 routines; group 2 (3DNow!, absent on x86-64) gives the same
// bytes as group 1 and runs the same routines.
struct OverlayPackTable {
    std::array<InterpPackFn, 128> entries{};

    static constexpr int index(bool lineDrop, ProcessorGroup group, bool uyvy, int signs) {
        return (lineDrop ? 64 : 0) + static_cast<int>(group & 3) * 16 + (uyvy ? 8 : 0) + signs;
    }
};

// Weave packers by line drop, byte order and sign pattern; the processor
// group does not enter. Slots 16-31 and 48-63 are empty and never chosen.
struct WeavePackTable {
    std::array<WeavePackFn, 64> entries{};

    static constexpr int index(bool lineDrop, bool uyvy, int signs) {
        return (lineDrop ? 32 : 0) + (uyvy ? 8 : 0) + signs;
    }
};

// Built once on first use, never written afterwards.
const OverlayPackTable& GetOverlayPackTable();
const WeavePackTable& GetWeavePackTable();

// ---------------------------------------------------------------------------
// Scale maps and the resampler

// The maps that shrink a picture into a smaller output: a keep flag per
// source luma line and per source chroma line, and column maps naming the
// source byte of every output luma pixel and of every output Cb byte (the Cr
// byte follows it). Sized from the picture, so any picture up to
// kMaxDimension in both directions fits.
class ScaleMaps {
public:
    static constexpr std::uint32_t kMaxDimension = 4096;
    // 20-bit fixed point: one output line per 0x100000.
    static constexpr std::uint32_t kOne = 0x100000;

    // Builds the maps for a source of sourceWidth x sourceHeight shown as
    // outputWidth x outputHeight. Lines are dropped when the output is lower
    // than the source, columns resampled when it is narrower. Sizes: source
    // even and 2..kMaxDimension; output width even and 2..kMaxDimension;
    // output height 1..kMaxDimension. Invalid sizes leave the maps as they
    // were and return ErrorKind::Invalid.
    Result<void> build(std::uint32_t outputWidth, std::uint32_t outputHeight, std::uint32_t sourceWidth,
                       std::uint32_t sourceHeight);

    bool line_drop() const { return m_lineDrop; }
    bool resample() const { return m_resample; }
    std::uint32_t output_width() const { return m_outputWidth; }
    std::uint32_t source_width() const { return m_sourceWidth; }
    std::uint32_t source_height() const { return m_sourceHeight; }

    // LineKeepFlags: source_height() words. Chroma: source_height() / 2.
    const std::uint32_t* line_keep() const { return m_lineKeep.data(); }
    const std::uint32_t* chroma_line_keep() const { return m_chromaLineKeep.data(); }
    // output_width() + 1 entries, each a byte index inside a source luma row.
    const std::uint32_t* luma_columns() const { return m_lumaColumns.data(); }
    // output_width() / 2 + 1 entries, each the even byte index of a Cb byte
    // inside a source chroma row.
    const std::uint32_t* chroma_columns() const { return m_chromaColumns.data(); }
    // Lines the maps keep (the height of a resampled picture).
    std::uint32_t kept_luma_lines() const { return m_keptLuma; }
    std::uint32_t kept_chroma_lines() const { return m_keptChroma; }

private:
    std::vector<std::uint32_t> m_lineKeep;
    std::vector<std::uint32_t> m_chromaLineKeep;
    std::vector<std::uint32_t> m_lumaColumns;
    std::vector<std::uint32_t> m_chromaColumns;
    std::uint32_t m_outputWidth = 0;
    std::uint32_t m_sourceWidth = 0;
    std::uint32_t m_sourceHeight = 0;
    std::uint32_t m_keptLuma = 0;
    std::uint32_t m_keptChroma = 0;
    bool m_lineDrop = false;
    bool m_resample = false;
};

// Copies the shown part of a picture into a gap-free picture of outWidth
// bytes a row (luma rows, then chroma rows of outWidth / 2 Cb, Cr pairs),
// taking each output sample from the source position the maps name and
// skipping the lines they drop; luma and chroma are chosen independently and
// nothing is averaged. srcRows source luma rows (srcRows / 2 chroma rows) are
// walked, srcStride bytes apart. The destination needs
// kept luma lines x outWidth and kept chroma lines x outWidth bytes.
// Returns false and writes nothing when the call does not fit the maps
// (outWidth odd, zero or wider than their output, srcRows odd, zero or more
// than their source height, or a stride narrower than their source).
bool ResamplePictureNearest(std::uint8_t* dstLuma, std::uint8_t* dstChroma, std::uint32_t outWidth,
                            const std::uint8_t* srcLuma, const std::uint8_t* srcChroma, std::uint32_t srcRows,
                            std::int32_t srcStride, const ScaleMaps& maps);

}  // namespace orvex::pictor
