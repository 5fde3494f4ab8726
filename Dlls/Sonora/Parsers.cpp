/*
 * Recognises stream units and audio frame headers from raw bytes and returns each result by value,
 * starting from an invalid default that is marked valid at the end. parse_pack goes from start
 * code to length, then to the PES header through parse_pes_header, and for private stream 1 to the
 * sub-stream header, narrowing the payload at each step. The AC-3 and MPEG audio parsers are
 * independent of it and derive the frame size from the header's rate codes. No state is kept
 * between calls.
 */
#include "Parsers.h"

namespace sonora {
namespace {

// The 33 bits are spread over five bytes as 3, 8, 7, 8 and 7 bits, with marker bits between them
// that are dropped unchecked. 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000, one second.
std::uint64_t read_time_stamp(const std::uint8_t* p) {
    return (static_cast<std::uint64_t>((p[0] >> 1) & 0x07) << 30) |
           (static_cast<std::uint64_t>(p[1]) << 22) | (static_cast<std::uint64_t>(p[2] >> 1) << 15) |
           (static_cast<std::uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

// The PES header of a packet of `total` bytes (all present). False when a
// length inside it runs past the packet.
bool parse_pes_header(const std::uint8_t* data, std::size_t total, bool mpeg2_form, bool is_video,
                      PackInfo& info) {
    if (mpeg2_form) {
        // The fixed part is 9 bytes: start code, 2 length bytes, 2 flag bytes and the length of
        // the optional header data at offset 8.
        if (total < 9) return false;
        const std::size_t header_data = data[8];
        if (9 + header_data > total) return false;
        info.payload_offset = 9 + header_data;
        // The length test keeps the five stamp bytes inside the header data, so a flag set without
        // room for them is ignored and payload is not read as a stamp.
        if ((data[7] & 0x80) != 0 && header_data >= 5) {
            info.has_pts = true;
            info.pts = read_time_stamp(data + 9);
        }
        if (is_video && (data[7] & 0xC0) == 0xC0 && header_data >= 10) {
            info.has_dts = true;
            info.dts = read_time_stamp(data + 14);
        }
    } else {
        std::size_t at = 6;
        while (at < total && (data[at] & 0x80) != 0) ++at;  // stuffing
        if (at < total && data[at] > 0x3F) at += 2;         // STD buffer field
        if (at >= total) return false;
        // The high nibble tells what is left of an MPEG-1 header: 2 is a PTS of 5 bytes, 3 a PTS
        // and a DTS of 10, and any other value is taken as a single byte.
        const std::uint8_t marker = data[at] >> 4;
        std::size_t field = 1;
        if (marker == 2) field = 5;
        else if (marker == 3) field = 10;
        if (at + field > total) return false;
        if (field >= 5) {
            info.has_pts = true;
            info.pts = read_time_stamp(data + at);
        }
        if (field == 10 && is_video) {
            info.has_dts = true;
            info.dts = read_time_stamp(data + at + 5);
        }
        info.payload_offset = at + field;
    }
    info.payload_length = total - info.payload_offset;
    return true;
}

}  // namespace

PackInfo parse_pack(const std::uint8_t* data, std::size_t size) {
    PackInfo info;
    if (size < 4) {
        info.too_short = true;
        return info;
    }
    // Without a start code prefix `needed` stays 0, which tells the caller that no unit begins
    // here.
    if (data[0] != 0 || data[1] != 0 || data[2] != 1) return info;
    const std::uint8_t id = data[3];
    if (id == 0xBA) {
        if (size < 5) {
            info.too_short = true;
            return info;
        }
        info.kind = PacketKind::PackHeader;
        // The first byte after an MPEG-2 start code begins with bits 01, so it is at least 0x40;
        // an MPEG-1 pack header begins with 0010 and is two bytes shorter.
        info.header_length = data[4] < 0x40 ? 12 : 14;
        info.needed = info.header_length;
        info.payload_offset = info.header_length;
        info.valid = size >= info.needed;
        return info;
    }
    const bool known = id == 0xBB || id == 0xBD || id == 0xBE || id == 0xBF || (id >= 0xC0 && id <= 0xEF);
    if (!known) return info;
    if (size < 6) {
        info.too_short = true;
        return info;
    }
    // The length field counts the bytes after itself, hence the 6: 07 EC is 2028, so the packet
    // takes 2034 bytes.
    const std::size_t total = 6 + ((static_cast<std::size_t>(data[4]) << 8) | data[5]);
    info.needed = total;
    // An incomplete packet returns with only `needed` set, so the caller can learn how many bytes
    // to gather before parsing again.
    if (size < total) return info;

    if (id == 0xBB || id == 0xBE || id == 0xBF) {
        info.kind = id == 0xBB ? PacketKind::SystemHeader : id == 0xBE ? PacketKind::Padding : PacketKind::Private2;
        info.header_length = total;
        info.payload_offset = total;
        info.valid = true;
        return info;
    }
    // The top bits 10 mark the MPEG-2 header. MPEG-1 stuffing (11), STD field (01) and stamps (00)
    // cannot be mistaken for it.
    const bool mpeg2_form = total > 6 && (data[6] & 0xC0) == 0x80;
    if (id >= 0xC0 && id <= 0xCF) {
        info.kind = PacketKind::MpegAudio;
        // Three bits are kept, so 0xC0 and 0xC8 both become number 0.
        info.number = id & 7;
    } else if (id >= 0xD0 && id <= 0xDF) {
        info.kind = PacketKind::MpegAudioHigh;
        info.number = id & 7;
    } else if (id >= 0xE0) {
        info.kind = PacketKind::Video;
        info.number = id & 0x0F;
    } else {
        info.kind = PacketKind::PrivateOther;
    }
    // A fresh result is returned because `info` is partly filled by now; this also sets `needed`
    // back to 0.
    if (!parse_pes_header(data, total, mpeg2_form, info.kind == PacketKind::Video, info)) return {};

    if (id == 0xBD && mpeg2_form) {
        if (info.payload_length < 1) return {};
        const std::uint8_t sub = data[info.payload_offset];
        std::size_t skip = 0;
        if (sub >= 0x80 && sub <= 0x8F) {
            info.kind = PacketKind::Ac3;
            info.number = sub & 7;
            skip = 4;
        } else if (sub >= 0xA0 && sub <= 0xAF) {
            info.kind = PacketKind::Lpcm;
            info.number = sub & 7;
            skip = 7;
            // The attribute byte is read only if the 7-byte sub-stream header is present, since
            // the check that rejects a cut header comes later.
            if (info.payload_length >= skip) info.lpcm_attributes = data[info.payload_offset + 5];
        } else if (sub >= 0x20 && sub <= 0x3F) {
            info.kind = PacketKind::Subpicture;
            info.number = sub & 0x1F;
            skip = 1;
        }
        // A sub-stream header cut by the end of the packet is not a packet.
        if (info.payload_length < skip) return {};
        info.payload_offset += skip;
        info.payload_length -= skip;
    }
    info.needed = total;
    // The payload runs to the end of the packet, so this also counts the sub-stream header skipped
    // above.
    info.header_length = total - info.payload_length;
    info.valid = true;
    return info;
}

Ac3SyncInfo parse_ac3_sync(const std::uint8_t* data, std::size_t size, bool words_swapped) {
    // Bit rates in kbit/s by frame size code / 2 (ATSC A/52 Table 5.18).
    static constexpr int kBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
    Ac3SyncInfo info;
    if (size < 6) return info;
    const std::uint8_t s0 = words_swapped ? 0x77 : 0x0B;
    const std::uint8_t s1 = words_swapped ? 0x0B : 0x77;
    const std::uint8_t rate_byte = words_swapped ? data[5] : data[4];
    const std::uint8_t bsid_byte = words_swapped ? data[4] : data[5];
    // The bit-stream id is the top five bits of its byte, so a limit of 71 (8 * 8 + 7) admits ids
    // up to 8 whatever the low three bits hold.
    if (data[0] != s0 || data[1] != s1 || bsid_byte > 71) {
        info.result = 1;
        return info;
    }
    const int code = rate_byte & 0x3F;
    const int fscod = rate_byte >> 6;
    // Codes above 37 would index past the 19 rates, and sampling code 3 is reserved.
    if (code > 37 || fscod == 3) {
        info.result = 2;
        return info;
    }
    const int kbps = kBitRates[code / 2];
    int words = 0;
    switch (fscod) {
    case 0:
        info.sample_rate = 48000;
        // A frame is 1536 samples, 32 ms at 48 kHz, so each kbit/s adds 32 bits, or 2 words: 448
        // kbit/s gives 896 words, 1792 bytes.
        words = kbps * 2;
        break;
    case 1:
        // 1536 samples at 44.1 kHz: the table rounds down and the odd code of
        // each pair carries the extra word.
        info.sample_rate = 44100;
        // At 448 kbit/s, code 30 gives 975 words and code 31 gives 976.
        words = kbps * 96000 / 44100 + (code & 1);
        break;
    default:
        info.sample_rate = 32000;
        words = kbps * 3;
        break;
    }
    info.frame_bytes = words * 2;
    info.bit_rate = kbps;
    info.result = 0;
    info.valid = true;
    return info;
}

MpegHeader parse_mpeg_header(const std::uint8_t* data, std::size_t size) {
    static constexpr int kMpeg1Rates[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static constexpr int kMpeg2Rates[3][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr int kSampleRates[3] = {44100, 48000, 32000};

    MpegHeader h;
    if (size < 4) {
        h.status = 2;
        return h;
    }
    // Early returns below keep status 1 but may leave some fields filled, so the fields count only
    // when `valid` is set.
    h.status = 1;
    if (data[0] != 0xFF || data[1] < 0xE0) return h;
    const int version = (data[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layer_bits = (data[1] >> 1) & 3;
    if (version == 1 || layer_bits == 0) return h;
    h.layer = 4 - layer_bits;
    h.mpeg25 = version == 0;
    h.low_sampling = version != 3;
    if (h.mpeg25 && h.layer != 3) return h;
    const int rate_index = data[2] >> 4;
    const int sampling_index = (data[2] >> 2) & 3;
    const int padding = (data[2] >> 1) & 1;
    h.mode = data[3] >> 6;
    h.mode_extension = (data[3] >> 4) & 3;
    h.emphasis = data[3] & 3;
    // Rate index 0 is free format, which gives no frame size, and 15 lies outside the tables.
    if (rate_index == 0 || rate_index == 15 || sampling_index == 3 || h.emphasis == 2) return h;
    h.bit_rate = h.low_sampling ? kMpeg2Rates[h.layer - 1][rate_index] : kMpeg1Rates[h.layer - 1][rate_index];
    h.sample_rate = kSampleRates[sampling_index];
    if (version == 2) h.sample_rate /= 2;
    if (version == 0) h.sample_rate /= 4;
    switch (h.layer) {
    case 1:
        h.frame_bytes = (h.bit_rate * 12000 / h.sample_rate + padding) * 4;
        h.samples = 384;
        break;
    case 2:
        h.frame_bytes = h.bit_rate * 144000 / h.sample_rate + padding;
        h.samples = 1152;
        break;
    default:
        // Low sampling rates halve the Layer III frame to 576 samples, hence the extra 2: 64
        // kbit/s at 24 kHz gives 192 bytes before padding.
        h.frame_bytes = h.low_sampling ? h.bit_rate * 144000 / (2 * h.sample_rate) + padding
                                       : h.bit_rate * 144000 / h.sample_rate + padding;
        h.samples = h.low_sampling ? 576 : 1152;
        break;
    }
    h.status = 0;
    h.valid = true;
    return h;
}

}  // namespace sonora
