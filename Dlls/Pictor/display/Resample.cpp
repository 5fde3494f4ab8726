// Scale maps and the nearest-sample resampler.
#include <algorithm>

#include "DisplayKernels.h"

namespace orvex::pictor {
namespace {

// Keep flags of `count` source positions shown as `shown` positions, in
// 20-bit fixed point: the accumulator starts just below one and gains the
// step per position; a position that brings it to one or more is kept and
// one is taken off. Returns the number kept.
std::uint32_t mark_kept(std::vector<std::uint32_t>& flags, std::uint32_t shown, std::uint32_t count) {
    flags.assign(count, 0);
    if (count == 0) return 0;
    const std::uint64_t step = (static_cast<std::uint64_t>(shown) << 20) / count;
    std::uint64_t accumulator = ScaleMaps::kOne - 1;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        accumulator += step;
        if (accumulator >= ScaleMaps::kOne) {
            flags[i] = 1;
            accumulator -= ScaleMaps::kOne;
            ++kept;
        }
    }
    return kept;
}

// Map entry j = scale x (index of the (j + 1)-th kept position). Entries past
// the last kept position repeat it, so every entry stays inside the row.
void fill_column_map(std::vector<std::uint32_t>& map, const std::vector<std::uint32_t>& kept, std::uint32_t scale) {
    std::size_t j = 0;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < kept.size() && j < map.size(); ++i) {
        if (kept[i] != 0) {
            last = i;
            map[j++] = scale * i;
        }
    }
    for (; j < map.size(); ++j) map[j] = scale * last;
}

}  // namespace

Result<void> ScaleMaps::build(std::uint32_t ow, std::uint32_t oh, std::uint32_t sw, std::uint32_t sh) {
    const auto in_range = [](std::uint32_t v, std::uint32_t low) { return v >= low && v <= kMaxDimension; };
    if (!in_range(sw, 2) || !in_range(sh, 2) || (sw & 1) || (sh & 1)) {
        return Error{ErrorKind::Invalid, "source size must be even and within the scale map limits"};
    }
    if (!in_range(ow, 2) || (ow & 1) || !in_range(oh, 1)) {
        return Error{ErrorKind::Invalid, "output size outside the scale map limits"};
    }
    m_outputWidth = ow;
    m_sourceWidth = sw;
    m_sourceHeight = sh;

    if (oh < sh) {
        m_keptLuma = mark_kept(m_lineKeep, oh, sh);
        m_keptChroma = mark_kept(m_chromaLineKeep, oh >> 1, sh >> 1);
        m_lineDrop = true;
    } else {
        m_lineKeep.assign(sh, 1);
        m_chromaLineKeep.assign(sh >> 1, 1);
        m_keptLuma = sh;
        m_keptChroma = sh >> 1;
        m_lineDrop = false;
    }

    // The resampler reads outWidth (luma) and outWidth / 2 (chroma) entries;
    // one more of each is kept for callers that look one ahead.
    m_lumaColumns.assign(ow + 1, 0);
    m_chromaColumns.assign(ow / 2 + 1, 0);
    if (ow >= sw) {
        for (std::uint32_t j = 0; j < m_lumaColumns.size(); ++j) m_lumaColumns[j] = std::min(j, sw - 1);
        for (std::uint32_t j = 0; j < m_chromaColumns.size(); ++j) m_chromaColumns[j] = 2 * std::min(j, sw / 2 - 1);
        m_resample = false;
    } else {
        std::vector<std::uint32_t> kept;
        mark_kept(kept, ow, sw);
        fill_column_map(m_lumaColumns, kept, 1);
        mark_kept(kept, ow >> 1, sw >> 1);
        fill_column_map(m_chromaColumns, kept, 2);
        m_resample = true;
    }
    return {};
}

bool ResamplePictureNearest(std::uint8_t* dstLuma, std::uint8_t* dstChroma, std::uint32_t outWidth,
                            const std::uint8_t* srcLuma, const std::uint8_t* srcChroma, std::uint32_t srcRows,
                            std::int32_t srcStride, const ScaleMaps& maps) {
    if (outWidth == 0 || (outWidth & 1) || outWidth > maps.output_width() || srcRows == 0 || (srcRows & 1) ||
        srcRows > maps.source_height() || srcStride < static_cast<std::int32_t>(maps.source_width())) {
        return false;
    }
    const std::uint32_t* keep = maps.line_keep();
    const std::uint32_t* columns = maps.luma_columns();
    for (std::uint32_t r = 0; r < srcRows; ++r, srcLuma += srcStride) {
        if (keep[r] == 0) continue;
        for (std::uint32_t j = 0; j < outWidth; ++j) dstLuma[j] = srcLuma[columns[j]];
        dstLuma += outWidth;
    }
    // A Cb, Cr pair moves as one: the Cr byte follows its Cb byte.
    const std::uint32_t* chromaKeep = maps.chroma_line_keep();
    const std::uint32_t* pairs = maps.chroma_columns();
    for (std::uint32_t c = 0; c < srcRows / 2; ++c, srcChroma += srcStride) {
        if (chromaKeep[c] == 0) continue;
        for (std::uint32_t j = 0; j < outWidth / 2; ++j) {
            dstChroma[2 * j] = srcChroma[pairs[j]];
            dstChroma[2 * j + 1] = srcChroma[pairs[j] + 1];
        }
        dstChroma += outWidth;
    }
    return true;
}

}  // namespace orvex::pictor
