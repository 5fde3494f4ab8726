// What the decoder rings hold after a whole program, system or transport
// stream, checked against references the splitter did not make: the video
// ring is ffmpeg's elementary-stream extraction; in program and system
// streams every audio and subpicture packet is a slice of the input file,
// in file order, and the payloads they carry are ffmpeg's extraction of
// that stream; in transport streams the audio packets carry ffmpeg's
// extraction, each behind a PES header with the AC-3 sub-stream header.
#include <gtest/gtest.h>

#include <algorithm>

#include "Harness.h"
#include "Sieve.h"

using namespace sieve_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct RingCase {
    const char* file;
    bool transport;
    const char* audio_format;    // ffmpeg muxer of the audio stream's payload, or null
    bool subpicture;             // subpicture stream 0 selected and present
};

const RingCase kRingCases[] = {
    {"streams/ps_mpeg2_ac3.mpg", false, "ac3", false},
    {"streams/ps_mpeg2_lpcm.vob", false, nullptr, false},
    {"streams/ss_mpeg1_mp2.mpg", false, "mp2", false},
    {"dvd/folder/VIDEO_TS/VTS_01_1.VOB", false, nullptr, true},
    {"streams/ts_mpeg2_ac3.ts", true, "ac3", false},
    {"files/ts_wrap_ac3.ts", true, "ac3", false},
};

// The ring's bytes cut into whole PES packets; empty when one is torn.
std::vector<Bytes> packets_of(const Bytes& ring) {
    std::vector<Bytes> packets;
    std::size_t at = 0;
    while (at + 6 <= ring.size()) {
        if (ring[at] != 0 || ring[at + 1] != 0 || ring[at + 2] != 1) return {};
        const std::size_t end = at + 6 + (ring[at + 4] << 8 | ring[at + 5]);
        if (end > ring.size()) return {};
        packets.emplace_back(ring.begin() + at, ring.begin() + end);
        at = end;
    }
    if (at != ring.size()) return {};
    return packets;
}

// Offset of the payload after the PES header and, in private stream 1, the
// sub-stream header (1 byte for subpictures, 4 for AC-3, 7 for LPCM).
std::size_t payload_at(const Bytes& p) {
    std::size_t at = 6;
    if ((p[6] & 0xC0) == 0x80) {
        at = 9 + p[8];
    } else {
        while (p[at] == 0xFF) ++at;
        if ((p[at] & 0xC0) == 0x40) at += 2;
        at += (p[at] >> 4) == 2 ? 5 : (p[at] >> 4) == 3 ? 10 : 1;
    }
    if (p[3] == 0xBD) {
        const std::uint8_t sub = p[at];
        at += sub < 0x40 ? 1 : (sub & 0xF0) == 0xA0 ? 7 : 4;
    }
    return at;
}

Bytes joined_payloads(const std::vector<Bytes>& packets) {
    Bytes out;
    for (const Bytes& p : packets) out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(payload_at(p)), p.end());
    return out;
}

// Every packet found in `file` after the one before it.
::testing::AssertionResult slices_in_order(const std::vector<Bytes>& packets, const Bytes& file) {
    auto from = file.begin();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        auto hit = std::search(from, file.end(), packets[i].begin(), packets[i].end());
        if (hit == file.end()) return ::testing::AssertionFailure() << "packet " << i << " is not in the file after packet " << i - 1;
        from = hit + static_cast<std::ptrdiff_t>(packets[i].size());
    }
    return ::testing::AssertionSuccess();
}

class RingContents : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingContents, RingsHoldWhatTheFileAndFfmpegSay) {
    const RingCase& c = GetParam();
    const auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    const Bytes file = read_file(path);
    const std::string input = "ffmpeg -v error -i '" + path.string() + "' ";
    Doubles doubles;
    {
        Producer producer;
        if (c.subpicture) {
            const std::int32_t select[3] = {0, 1, 0};
            producer.record.SetParameter(sieve::param::SubpicSelect, select);
        }
        ASSERT_TRUE(play_file(producer, file)) << "no end-of-stream message";
    }
    const Bytes video = doubles.video();
    EXPECT_TRUE(video == run_bytes(input + "-map 0:v -c copy -f mpeg2video -")) << "video ring differs from ffmpeg's extraction";

    const auto audio = packets_of(doubles.audio());
    ASSERT_FALSE(audio.empty()) << "no audio, or a torn audio packet";
    if (!c.transport) {
        EXPECT_TRUE(slices_in_order(audio, file)) << "audio ring";
    } else {
        for (const Bytes& p : audio) {
            ASSERT_EQ(p[3], 0xBD);
            ASSERT_GE(p.size(), 9u + p[8] + 4);
            EXPECT_TRUE(std::equal(p.begin() + 9 + p[8], p.begin() + 13 + p[8], Bytes{0x80, 0x01, 0x00, 0x01}.begin()));
        }
    }
    if (c.audio_format) {
        EXPECT_TRUE(joined_payloads(audio) == run_bytes(input + "-map 0:a:0 -c copy -f " + c.audio_format + " -"))
            << "audio payloads differ from ffmpeg's extraction";
    }

    const Bytes subpicture = doubles.subpicture();
    if (!c.subpicture) {
        EXPECT_TRUE(subpicture.empty());
        return;
    }
    const auto units = packets_of(subpicture);
    ASSERT_FALSE(units.empty()) << "no subpicture, or a torn subpicture packet";
    EXPECT_TRUE(slices_in_order(units, file)) << "subpicture ring";
    EXPECT_TRUE(joined_payloads(units) == run_bytes(input + "-map 0:s:0 -c copy -f data -"))
        << "subpicture payloads differ from ffmpeg's extraction";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RingContents, ::testing::ValuesIn(kRingCases), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.file).filename().string();
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
