/*
 * Builds program stream packets and audio frame headers byte by byte and checks what the parsers
 * read from them. Two helpers make time stamps and MPEG-2 packets with a correct length field;
 * tests of damaged input then alter a byte or pass too short a body. The pack tests cover header
 * sizes, sub-stream numbers, payload positions and the answers for incomplete data. The AC-3 and
 * MPEG audio tests check frame sizes against worked values, then spoil a header and expect a
 * refusal, in places with a particular code that tells bad data from too little data.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Parsers.h"

namespace {

using sonora::PacketKind;
using Bytes = std::vector<std::uint8_t>;

// 5 stored bytes of a 33-bit time stamp with the given 4-bit prefix.
void put_time_stamp(Bytes& b, std::uint64_t ts, std::uint8_t prefix) {
    // The 33 bits are split 3, 8, 7, 8 and 7, with a marker bit of 1 ending the first, third and
    // fifth bytes. With prefix 2, 90000 is stored as 21 00 05 BF 21 in hex.
    b.push_back(static_cast<std::uint8_t>((prefix << 4) | (((ts >> 30) & 7) << 1) | 1));
    b.push_back(static_cast<std::uint8_t>(ts >> 22));
    b.push_back(static_cast<std::uint8_t>(((ts >> 15) & 0x7F) << 1 | 1));
    b.push_back(static_cast<std::uint8_t>(ts >> 7));
    b.push_back(static_cast<std::uint8_t>((ts & 0x7F) << 1 | 1));
}

// An MPEG-2 PES packet: stream id, optional PTS, then `body`.
Bytes mpeg2_pes(std::uint8_t id, const Bytes& body, bool with_pts, std::uint64_t pts = 0, int extra_header = 0) {
    // The top bits 10 of the seventh byte mark the MPEG-2 form. The ninth byte counts only the
    // header bytes after itself, so the body starts at 9, or at 14 with a PTS.
    Bytes b{0, 0, 1, id, 0, 0, 0x81, static_cast<std::uint8_t>(with_pts ? 0x80 : 0),
            static_cast<std::uint8_t>((with_pts ? 5 : 0) + extra_header)};
    if (with_pts) put_time_stamp(b, pts, 2);
    for (int i = 0; i < extra_header; ++i) b.push_back(0xFF);
    b.insert(b.end(), body.begin(), body.end());
    // The length field counts what follows it, so the six bytes up to its end are taken off. It is
    // filled in last, when the size is known.
    const std::size_t length = b.size() - 6;
    b[4] = static_cast<std::uint8_t>(length >> 8);
    b[5] = static_cast<std::uint8_t>(length);
    return b;
}

TEST(PackParser, PackHeadersOfBothFormsAndHeaderOnlyUnits) {
    // The fifth byte tells the forms apart: 0x44 starts with bits 01 (MPEG-2, 14 bytes), 0x21
    // below with 0010 (MPEG-1, 12 bytes). The low three bits of 0xFA announce the two stuffing
    // bytes.
    const Bytes mpeg2_pack{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xFA, 0xFF, 0xFF};
    auto info = sonora::parse_pack(mpeg2_pack.data(), mpeg2_pack.size());
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.kind, PacketKind::PackHeader);
    EXPECT_EQ(info.header_length, 14u);  // the stuffing after it is not counted
    EXPECT_EQ(info.payload_length, 0u);

    const Bytes mpeg1_pack{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
    info = sonora::parse_pack(mpeg1_pack.data(), mpeg1_pack.size());
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.header_length, 12u);

    const Bytes padding{0, 0, 1, 0xBE, 0, 3, 0xFF, 0xFF, 0xFF};
    info = sonora::parse_pack(padding.data(), padding.size());
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.kind, PacketKind::Padding);
    // Padding counts wholly as header: 6 bytes and the 3 that its length gives.
    EXPECT_EQ(info.header_length, 9u);

    const Bytes other{0, 0, 1, 0xB9, 0, 0};
    EXPECT_FALSE(sonora::parse_pack(other.data(), other.size()).valid);
    // A need of zero means that more data would not help, unlike a packet that is merely cut
    // short.
    EXPECT_EQ(sonora::parse_pack(other.data(), other.size()).needed, 0u);
}

TEST(PackParser, PrivateStreamSubStreams) {
    struct Case {
        std::uint8_t sub;
        PacketKind kind;
        std::uint8_t number;
        std::size_t skipped;
    };
    // The number comes from the low bits of the sub-stream id, three for AC-3 (so 0x88 gives 0
    // again) and five for subpictures. The last column is the size of the sub-stream header
    // including the id; an unknown id has none, so its whole body is payload.
    const Case cases[] = {
        {0x80, PacketKind::Ac3, 0, 4},        {0x88, PacketKind::Ac3, 0, 4},
        {0x83, PacketKind::Ac3, 3, 4},        {0xA1, PacketKind::Lpcm, 1, 7},
        {0x25, PacketKind::Subpicture, 5, 1}, {0x3F, PacketKind::Subpicture, 31, 1},
        {0x90, PacketKind::PrivateOther, 0, 0},
    };
    for (const Case& c : cases) {
        // The sixth byte, 0x81, is where an LPCM header keeps its attributes; the other kinds do
        // not report it.
        Bytes body{c.sub, 1, 0, 1, 0x00, 0x81, 0x80, 9, 9, 9, 9};
        const Bytes packet = mpeg2_pes(0xBD, body, true, 90000);
        const auto info = sonora::parse_pack(packet.data(), packet.size());
        SCOPED_TRACE(static_cast<int>(c.sub));
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.number, c.number);
        EXPECT_EQ(info.payload_length, body.size() - c.skipped);
        // For LPCM the payload starts at 14 + 7 = 21, and the 4 bytes left of the 11-byte body end
        // the 25-byte packet.
        EXPECT_EQ(info.payload_offset, 14 + c.skipped);
        EXPECT_EQ(info.header_length + info.payload_length, packet.size());
        EXPECT_TRUE(info.has_pts);
        EXPECT_EQ(sonora::pts_to_ms(info.pts), 1000u);
        if (c.kind == PacketKind::Lpcm) {
            EXPECT_EQ(info.lpcm_attributes, 0x81);
        }
    }
}

TEST(PackParser, LengthsOutsideThePacketAreRejected) {
    // Header data length pointing past the packet.
    Bytes bad_header = mpeg2_pes(0xC0, {1, 2, 3}, false);
    // The packet is 12 bytes long, but a header of 9 + 40 would end at 49.
    bad_header[8] = 40;
    EXPECT_FALSE(sonora::parse_pack(bad_header.data(), bad_header.size()).valid);
    // An LPCM sub-stream header cut by the end of the packet.
    const Bytes cut_lpcm = mpeg2_pes(0xBD, {0xA0, 1, 0, 1, 0}, false);
    // Five bytes are there of the seven that an LPCM sub-stream header takes.
    EXPECT_FALSE(sonora::parse_pack(cut_lpcm.data(), cut_lpcm.size()).valid);
    // An AC-3 sub-stream header cut likewise.
    const Bytes cut_ac3 = mpeg2_pes(0xBD, {0x80, 1}, false);
    EXPECT_FALSE(sonora::parse_pack(cut_ac3.data(), cut_ac3.size()).valid);
    // A packet length shorter than the fixed MPEG-2 header.
    const Bytes tiny{0, 0, 1, 0xC0, 0, 1, 0x81};
    // A length of 1 covers only the first of the three fixed bytes after it.
    EXPECT_FALSE(sonora::parse_pack(tiny.data(), tiny.size()).valid);
}

TEST(PackParser, IncompletePacketReportsWhatItNeeds) {
    const Bytes packet = mpeg2_pes(0xC0, Bytes(500, 0x55), true, 1234);
    auto info = sonora::parse_pack(packet.data(), 64);
    EXPECT_FALSE(info.valid);
    // The length field is within the first 64 bytes, so the full size, 9 + 5 + 500 = 514, is known
    // before the rest has come.
    EXPECT_EQ(info.needed, packet.size());
    info = sonora::parse_pack(packet.data(), 3);
    EXPECT_FALSE(info.valid);
    // Three bytes end before the stream id, so not even the kind of unit can be told.
    EXPECT_TRUE(info.too_short);
    info = sonora::parse_pack(packet.data(), packet.size());
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.kind, PacketKind::MpegAudio);
    EXPECT_EQ(info.payload_length, 500u);
}

TEST(PackParser, Mpeg1FormHeaders) {
    // Stuffing, an STD buffer field and a PTS.
    Bytes b{0, 0, 1, 0xC1, 0, 0, 0xFF, 0xFF, 0x40, 0x20};
    put_time_stamp(b, 900, 2);
    b.insert(b.end(), {7, 7, 7});
    // Only the low length byte is set, which is enough for a packet this small: 18 - 6 = 12.
    b[5] = static_cast<std::uint8_t>(b.size() - 6);
    auto info = sonora::parse_pack(b.data(), b.size());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.kind, PacketKind::MpegAudio);
    EXPECT_EQ(info.number, 1);
    // Six bytes up to the length, two of stuffing and two of STD buffer field, then five of PTS.
    EXPECT_EQ(info.header_length, 6u + 4 + 5);
    EXPECT_EQ(info.payload_length, 3u);
    EXPECT_EQ(sonora::pts_to_ms(info.pts), 10u);
    // Private stream 1 in MPEG-1 form has no sub-stream header.
    Bytes p{0, 0, 1, 0xBD, 0, 4, 0x0F, 0x80, 1, 2};
    info = sonora::parse_pack(p.data(), p.size());
    ASSERT_TRUE(info.valid);
    // The 0x80 after the header would name an AC-3 sub-stream in the MPEG-2 form; here it is plain
    // payload.
    EXPECT_EQ(info.kind, PacketKind::PrivateOther);
}

TEST(PtsToMs, WrapsAt32Bits) {
    // The top bit of the 33 is dropped before the division by 90, so the milliseconds start again
    // from zero after about 13 hours.
    EXPECT_EQ(sonora::pts_to_ms((1ull << 32) + 90), 1u);
    EXPECT_EQ(sonora::pts_to_ms(90 * 5000), 5000u);
    EXPECT_EQ(sonora::pts_to_ms(0x1FFFFFFFFull), 0xFFFFFFFFu / 90);
}

TEST(Ac3Sync, FrameSizesFollowTheA52Table) {
    struct Case {
        std::uint8_t rate_byte;
        int rate;
        int bytes;
        int kbps;
    };
    // The top two bits of the rate byte choose the sample rate and the low six the frame size.
    // Codes come in pairs of one bit rate; at 44.1 kHz the odd one is a 16-bit word longer, so
    // 0x40 gives 138 bytes and 0x41 gives 140.
    const Case cases[] = {
        {0x00, 48000, 128, 32},   {0x1C, 48000, 1536, 384}, {0x25, 48000, 2560, 640},
        {0x40, 44100, 138, 32},   {0x41, 44100, 140, 32},   {0x55, 44100, 836, 192},
        {0x65, 44100, 2788, 640}, {0x80, 32000, 192, 32},   {0xA5, 32000, 3840, 640},
    };
    for (const Case& c : cases) {
        const std::uint8_t stream[6] = {0x0B, 0x77, 0x12, 0x34, c.rate_byte, 0x40};
        const auto info = sonora::parse_ac3_sync(stream, 6, false);
        SCOPED_TRACE(static_cast<int>(c.rate_byte));
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.frame_bytes, c.bytes);
        EXPECT_EQ(info.bit_rate, c.kbps);
        // The same header with the bytes of each 16-bit word exchanged, which moves the rate byte
        // from fifth to sixth place.
        const std::uint8_t swapped[6] = {0x77, 0x0B, 0x34, 0x12, 0x40, c.rate_byte};
        EXPECT_EQ(sonora::parse_ac3_sync(swapped, 6, true).frame_bytes, c.bytes);
    }
}

TEST(Ac3Sync, Rejections) {
    const std::uint8_t bad_sync[6] = {0x0B, 0x78, 0, 0, 0x10, 0x40};
    EXPECT_EQ(sonora::parse_ac3_sync(bad_sync, 6, false).result, 1);
    // The top five bits of the last byte are the bsid: 0x40 is 8 and is accepted, 0x48 is 9 and
    // gets the same result as a missing sync word.
    const std::uint8_t bad_bsid[6] = {0x0B, 0x77, 0, 0, 0x10, 0x48};
    EXPECT_EQ(sonora::parse_ac3_sync(bad_bsid, 6, false).result, 1);
    // Frame size codes end at 37 (0x25), so 38 is refused. Sync and bsid are right here, hence
    // result 2 and not 1.
    const std::uint8_t bad_code[6] = {0x0B, 0x77, 0, 0, 0x26, 0x40};
    EXPECT_EQ(sonora::parse_ac3_sync(bad_code, 6, false).result, 2);
    const std::uint8_t bad_fscod[6] = {0x0B, 0x77, 0, 0, 0xC0, 0x40};
    EXPECT_EQ(sonora::parse_ac3_sync(bad_fscod, 6, false).result, 2);
    // The length is checked before the fields: the same bad header, one byte short, gives 3.
    EXPECT_EQ(sonora::parse_ac3_sync(bad_fscod, 5, false).result, 3);
    const std::uint8_t wrong_order[6] = {0x0B, 0x77, 0, 0, 0x10, 0x40};
    EXPECT_FALSE(sonora::parse_ac3_sync(wrong_order, 6, true).valid);
}

TEST(MpegHeader, FrameSizesAndRates) {
    struct Case {
        std::uint8_t b1, b2;
        int rate, bytes, kbps, layer, samples;
    };
    const Case cases[] = {
        {0xFD, 0xA4, 48000, 576, 192, 2, 1152},  // MPEG-1 Layer II 192 kbit/s
        {0xFD, 0xB0, 44100, 731, 224, 2, 1152},  // 44.1 kHz: 731.4 rounded down
        {0xFD, 0xB2, 44100, 732, 224, 2, 1152},  // with padding
        {0xFF, 0xA4, 48000, 320, 320, 1, 384},   // Layer I: (320*12000/48000)*4
        {0xFB, 0x90, 44100, 417, 128, 3, 1152},  // MPEG-1 Layer III
        {0xF3, 0x80, 22050, 208, 64, 3, 576},    // MPEG-2 Layer III
        {0xE3, 0x40, 11025, 208, 32, 3, 576},    // MPEG-2.5 Layer III
        {0xF5, 0x80, 22050, 417, 64, 2, 1152},   // MPEG-2 Layer II
    };
    for (const Case& c : cases) {
        const std::uint8_t h[4] = {0xFF, c.b1, c.b2, 0x00};
        const auto info = sonora::parse_mpeg_header(h, 4);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b1) << " " << int(c.b2));
        ASSERT_TRUE(info.valid);
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.frame_bytes, c.bytes);
        EXPECT_EQ(info.bit_rate, c.kbps);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.samples, c.samples);
    }
}

TEST(MpegHeader, Rejections) {
    // The first six headers here each spoil one field of the valid FF FD A4 00. A bit rate index
    // of 0 means free format, which gives no frame size to step by.
    const std::uint8_t free_format[4] = {0xFF, 0xFD, 0x04, 0};
    EXPECT_EQ(sonora::parse_mpeg_header(free_format, 4).status, 1);
    const std::uint8_t bad_rate[4] = {0xFF, 0xFD, 0xF4, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(bad_rate, 4).valid);
    const std::uint8_t bad_sampling[4] = {0xFF, 0xFD, 0xAC, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(bad_sampling, 4).valid);
    const std::uint8_t emphasis2[4] = {0xFF, 0xFD, 0xA4, 0x02};
    EXPECT_FALSE(sonora::parse_mpeg_header(emphasis2, 4).valid);
    const std::uint8_t reserved_version[4] = {0xFF, 0xED, 0xA4, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(reserved_version, 4).valid);
    const std::uint8_t reserved_layer[4] = {0xFF, 0xF9, 0xA4, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(reserved_layer, 4).valid);
    // MPEG-2.5 exists for Layer III only, so the version and layer are each valid but not
    // together.
    const std::uint8_t mpeg25_layer2[4] = {0xFF, 0xE5, 0x84, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(mpeg25_layer2, 4).valid);
    // The sync is eleven set bits; 0xD0 lacks the last of them.
    const std::uint8_t no_sync[4] = {0xFF, 0xD0, 0xA4, 0};
    EXPECT_FALSE(sonora::parse_mpeg_header(no_sync, 4).valid);
    // Too few bytes is reported before the sync is looked at, so a caller can tell a cut header
    // from a wrong one.
    EXPECT_EQ(sonora::parse_mpeg_header(no_sync, 3).status, 2);
}

}  // namespace
