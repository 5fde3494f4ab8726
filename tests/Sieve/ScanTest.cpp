// Scan speeds: the producer writes one sector at a time from each scan
// target (a sequence header's sector) and calls SP_DataWritten; every
// finished picture must be one whole frame that ffmpeg decodes alone, and
// backward scans queue mirrored, rising times.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "ByteRing.h"
#include "CriticalSection.h"
#include "Harness.h"
#include "Sieve.h"

using namespace sieve_test;

namespace {

constexpr std::size_t kSector = 2048;

// Gives the start offset of each sector in which a sequence header code (00 00 01 B3) begins, in
// rising order: a code at byte 5000 gives 4096. A second code in the same sector adds nothing, so
// the result has no duplicates.
std::vector<std::size_t> sequence_header_sectors(const std::vector<std::uint8_t>& data) {
    std::vector<std::size_t> sectors;
    for (std::size_t i = 0; i + 4 <= data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) {
            std::size_t sector = i / kSector * kSector;
            if (sectors.empty() || sectors.back() != sector) sectors.push_back(sector);
        }
    }
    return sectors;
}

// Frames ffmpeg decodes from each picture on its own (one input and one
// output stream per picture, in one run).
std::vector<std::size_t> frames_decoded(const std::vector<std::vector<std::uint8_t>>& pictures) {
    // The inputs and the -map options are gathered apart because the maps belong to the output and
    // must follow the last -i. Mapping input i in order makes output stream i stand for picture i.
    std::string command = "ffmpeg -v error";
    std::string maps;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        auto file = temp_dir() / ("picture" + std::to_string(i) + ".m2v");
        write_file(file, pictures[i]);
        command += " -f mpegvideo -i '" + file.string() + "'";
        maps += " -map " + std::to_string(i) + ":v";
    }
    std::istringstream lines(run(command + maps + " -f framecrc - 2>/dev/null"));
    std::vector<std::size_t> frames(pictures.size());
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // A framecrc line begins with its stream index, so "2, ..." adds one to frames[2]. A
        // picture that gives no frame has no line and keeps its 0.
        std::size_t stream = std::stoul(line.substr(0, line.find(',')));
        if (stream < frames.size()) ++frames[stream];
    }
    return frames;
}

// Empties the ring by setting both indices to 0 under the record's lock, so no other holder of
// that lock sees one changed without the other.
void zero_indices(SpInterface& r) {
    std::scoped_lock guard(*r.Lock);
    r.ReadIndex = 0;
    r.WriteIndex = 0;
}

// The parameter is the raw speed value; above 50000 the test expects a backward scan.
class Scan : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Scan, DeliversWholePicturesThatFfmpegDecodesToOneFrameEach) {
    const std::int32_t speed = GetParam();
    auto path = fixture("streams/ps_mpeg2_lpcm.vob");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    auto data = read_file(path);
    auto targets = sequence_header_sectors(data);
    ASSERT_GE(targets.size(), 4u);
    // Targets to advance per picture: 2000 gives 1, 8000 gives 4, and 58000 also gives 4 because
    // the backward offset of 50000 drops out.
    const std::size_t step = static_cast<std::size_t>((speed % 50000) / 2000);
    // Time stamps of the I pictures, one for each target, from ffprobe.
    std::istringstream keys(run("ffprobe -v error -select_streams v -show_entries packet=pts,flags -of csv=p=0 '" +
                                path.string() + "' | grep K"));
    std::vector<std::int64_t> key_pts;
    for (std::string line; std::getline(keys, line);) key_pts.push_back(std::stoll(line));
    // Times and targets are paired by position alone, so unequal counts would compare the wrong
    // pictures.
    ASSERT_EQ(key_pts.size(), targets.size());
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < targets.size(); i += step) indices.push_back(i);
    if (speed > 50000) std::reverse(indices.begin(), indices.end());
    std::vector<std::size_t> order;
    for (std::size_t i : indices) order.push_back(targets[i]);

    std::vector<std::vector<std::uint8_t>> pictures;
    {
        Producer producer;
        SpInterface& r = producer.record;
        r.SetParameter(sieve::param::Speed, &speed);
        // Start gets the first target's sector to look at. The indices are cleared afterwards
        // because the loop writes that target again from its beginning.
        producer.write(data, order[0], order[0] + kSector);
        ASSERT_EQ(r.Start(&producer.window), 0u);
        zero_indices(r);
        r.Run();
        // Bytes of video already assigned to earlier pictures; the double's video keeps growing,
        // so each picture is the part past this mark.
        std::size_t seen = 0;
        for (std::size_t target : order) {
            orvex::ResultCode code = 0;
            // Some speeds get pieces smaller than a pack, so that units are cut
            // short and parsed again from their start code.
            const std::size_t piece = speed == 4000 || speed == 52000 ? 700 : kSector;
            for (std::size_t at = target; at < data.size(); at += piece) {
                producer.write(data, at, at + piece);
                code = r.DataWritten();
                if (code == sieve::kScanPicture || code == sieve::kScanPictureSameTime) break;
            }
            // The loop also ends when the file runs out, which leaves a code that is neither of
            // the two picture results.
            ASSERT_TRUE(code == sieve::kScanPicture || code == sieve::kScanPictureSameTime) << std::hex << code;
            std::int32_t verdict = 0;
            r.GetParameter(sieve::param::ScanVerdict, &verdict);
            EXPECT_EQ(verdict, 3);
            // Draining has to come before the read: bytes taken later would land in the next
            // picture's slice.
            doubles.pictor->function<void (*)()>("PictorDouble_DrainNow")();
            auto video = doubles.video();
            pictures.emplace_back(video.begin() + static_cast<std::ptrdiff_t>(seen), video.end());
            seen = video.size();
            // Whatever the last piece held beyond the finished picture is dropped, as the next
            // target does not follow on from it.
            zero_indices(r);
        }
    }
    ASSERT_EQ(pictures.size(), order.size());
    auto frames = frames_decoded(pictures);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        ASSERT_GE(p.size(), 8u);
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3) << "picture " << i << " lacks its sequence header";
        EXPECT_EQ(frames[i], 1u) << "picture " << i;
    }

    auto pts = doubles.pts();
    ASSERT_EQ(pts.size(), order.size());
    const std::int64_t first = key_pts[indices[0]];
    for (std::size_t i = 0; i < pts.size(); ++i) {
        std::int64_t t = key_pts[indices[i]];
        // Backward times are mirrored around the first picture's: with first 900000, a picture at
        // 864000 is expected at 936000, so falling stream times still give a rising queue.
        EXPECT_EQ(pts[i].Pts, speed > 50000 ? 2 * first - t : t) << "entry " << i;
        if (i > 0) {
            EXPECT_GT(pts[i].Pts, pts[i - 1].Pts) << "entry " << i;
            EXPECT_GT(pts[i].BytePosition, pts[i - 1].BytePosition);
        }
    }
}

// 4000 and 52000 take the 700-byte pieces, so cut units are met in one forward and one backward
// scan.
INSTANTIATE_TEST_SUITE_P(Speeds, Scan, ::testing::Values(2000, 4000, 8000, 52000, 54000, 58000));

}  // namespace
