// Layer I and II header parse.
#include <algorithm>

#include "Layer12.h"
#include "MpegHeader.h"

namespace layerdec {

bool parse_layer12_header(std::uint32_t h, Layer12Header& out) {
    if (!passes_strict_test(h)) return false;
    if (h == out.word) return true;
    Layer12Header hd;
    hd.id = (h >> 19) & 1;
    hd.layer = layer_of(h);
    if (hd.layer == 3) return false;
    // The bit is inverted: 0 in the stream means a 16-bit CRC follows the header.
    hd.protection = ((h >> 16) & 1) ? 0 : 1;
    hd.bitrate_index = static_cast<int>(bitrate_index(h));
    hd.kbps = kBitrateKbps[hd.id ? 0 : 1][hd.layer - 1][hd.bitrate_index];
    hd.sample_rate = kSampleRateHz[frequency_index(h) + (hd.id ? 0 : 3)];
    // Only the rates whose frames do not divide evenly use the padding slot.
    hd.padding = (hd.sample_rate == 44100 || hd.sample_rate == 22050) ? ((h >> 9) & 1) : 0;
    hd.private_bit = (h >> 8) & 1;
    hd.mode = (h >> 6) & 3;
    hd.mode_extension = (h >> 4) & 3;
    hd.copyright = (h >> 3) & 1;
    hd.original = (h >> 2) & 1;
    hd.emphasis = h & 3;
    hd.channels = hd.mode == 3 ? 1 : 2;
    if (hd.layer == 1) {
        hd.sblimit = 32;
        hd.frame_length = (12000 * hd.kbps / hd.sample_rate + hd.padding) * 4;
    } else {
        if (hd.id == 0) {
            hd.alloc_table = 4;
        } else {
            const int per_channel = hd.kbps / hd.channels;
            if (hd.sample_rate == 48000)
                hd.alloc_table = per_channel > 55 ? 0 : per_channel > 48 ? 3 : 2;
            else if (per_channel >= 56 && per_channel <= 80)
                hd.alloc_table = 0;
            else if (per_channel >= 96)
                hd.alloc_table = 1;
            else
                hd.alloc_table = (hd.sample_rate == 32000 || per_channel > 48) ? 3 : 2;
        }
        // Needs alloc_table settled; bound below is capped by it.
        hd.sblimit = layer2_alloc_table(hd.alloc_table).sblimit;
        hd.frame_length = 144000 * hd.kbps / hd.sample_rate + hd.padding;
    }
    // Joint stereo shares allocations from subband 4, 8, 12 or 16 up; other modes share none.
    hd.bound = hd.mode == 1 ? std::min(4 * hd.mode_extension + 4, hd.sblimit) : hd.sblimit;
    hd.word = h;
    out = hd;
    return true;
}

}  // namespace layerdec
