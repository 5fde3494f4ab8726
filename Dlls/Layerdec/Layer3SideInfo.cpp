// Layer III header and side information.
#include <algorithm>

#include "Layer3.h"
#include "MpegHeader.h"

namespace layerdec {

// Fills a local header and assigns it to out only at the end, so a rejected word leaves the
// caller's header untouched.
bool parse_layer3_header(std::uint32_t h, Layer3Header& out) {
    if (!passes_loose_test(h)) return false;
    Layer3Header hd;
    const bool lowest = (h & 0x00100000u) == 0;  // twelfth sync bit cleared: 8, 11.025, 12 kHz
    const int id = (h >> 19) & 1;
    hd.lsf = (lowest || id == 0) ? 1 : 0;
    // Rates lie in groups of three: MPEG-1 from 0, the lower frequencies from 3, the lowest from
    // 6.
    hd.rate_index = static_cast<int>(frequency_index(h)) + (lowest ? 6 : hd.lsf ? 3 : 0);
    hd.bitrate_index = static_cast<int>(bitrate_index(h));
    if (hd.bitrate_index == 0) return false;  // free format is not supported
    hd.padding = (h >> 9) & 1;
    hd.mode = (h >> 6) & 3;
    hd.mode_extension = (h >> 4) & 3;
    // The header bit is inverted: a cleared bit means a checksum is present.
    hd.protection = ((h >> 16) & 1) ? 0 : 1;
    hd.channels = hd.mode == 3 ? 1 : 2;
    const int kbps = kBitrateKbps[hd.lsf][2][hd.bitrate_index];
    // Length in bytes, rounded down before padding: 128 kbps at 44100 Hz gives 417, or 418 padded.
    // The shift halves it for the lower frequencies.
    hd.frame_length = 144000 * kbps / (kSampleRateHz[hd.rate_index] << hd.lsf) + hd.padding;
    // The two checksum bytes count as side information here, so MPEG-1 stereo with a checksum has
    // 34.
    hd.side_info_length = (hd.lsf ? (hd.channels == 1 ? 9 : 17) : (hd.channels == 1 ? 17 : 32)) + 2 * hd.protection;
    if (hd.frame_length < 4 + hd.side_info_length) return false;
    hd.word = h;
    out = hd;
    return true;
}

// Fields must be read in exactly this order and width. For MPEG-1 stereo they add up to 256 bits,
// the 32 bytes that parse_layer3_header counts without the checksum.
void read_side_info(SegmentReader& bits, const Layer3Header& hd, SideInfo& side) {
    side = SideInfo{};
    const int channels = hd.channels;
    if (hd.lsf) {
        side.main_data_begin = static_cast<int>(bits.read(8));
        bits.read(channels == 1 ? 1 : 2);  // private bits
    } else {
        side.main_data_begin = static_cast<int>(bits.read(9));
        bits.read(channels == 1 ? 5 : 3);
        for (int ch = 0; ch < channels; ++ch)
            for (int g = 0; g < 4; ++g) side.scfsi[ch][g] = static_cast<int>(bits.read(1));
    }
    const int granules = hd.lsf ? 1 : 2;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            GranuleChannel& g = side.gr[gr][ch];
            g.part2_3_length = static_cast<int>(bits.read(12));
            // Counts pairs, so 288 covers all 576 lines; the 9-bit field could name up to 511.
            g.big_values = std::min(static_cast<int>(bits.read(9)), 288);
            g.global_gain = static_cast<int>(bits.read(8));
            g.scalefac_compress = static_cast<int>(bits.read(hd.lsf ? 9 : 4));
            g.window_switching = static_cast<int>(bits.read(1));
            // Both branches take 22 bits, so the fields after them stay aligned either way.
            if (g.window_switching) {
                g.block_type = static_cast<int>(bits.read(2));
                g.mixed_block = static_cast<int>(bits.read(1));
                // Two tables suffice for block types 1 to 3, where read_huffman leaves the third
                // region empty.
                for (int r = 0; r < 2; ++r) g.table_select[r] = static_cast<int>(bits.read(5));
                for (int w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<int>(bits.read(3));
                // A switched granule that names the normal block type is
                // decoded as a normal long block.
                if (g.block_type == 0) g.window_switching = 0;
            } else {
                for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<int>(bits.read(5));
                g.region0_count = static_cast<int>(bits.read(4));
                g.region1_count = static_cast<int>(bits.read(3));
            }
            // The lower frequencies have no such bit; read_lsf derives preflag from
            // scalefac_compress instead.
            if (!hd.lsf) g.preflag = static_cast<int>(bits.read(1));
            g.scalefac_scale = static_cast<int>(bits.read(1));
            g.count1_table = static_cast<int>(bits.read(1));
        }
    }
}

}  // namespace layerdec
