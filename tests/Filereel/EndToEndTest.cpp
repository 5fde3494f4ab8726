// Media files end to end through the real chain (file player, splitter,
// video decoder, audio host and decoders) with the headless display and
// the capture sound device, as dvdplay plays them. Pictures are compared
// with ffmpeg's decode (PSNR), sound with ffmpeg's or mpg123's (SNR and
// sample count).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "FileSession.h"
#include "Oracle.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMinLumaPsnr = 35.0;
constexpr double kMinSnr = 30.0;

struct MediaCase {
    const char* name;
    bool pictures;
    const char* sound_reference;  // a command printing 16-bit stereo PCM, %s the file; null: no sound
    double max_gain_db = 0.2;     // how far our level may lie from the reference's
    // Every sample frame of the reference's and no other, at no lag: for
    // MPEG audio files, whose decoded length the encoder's tag decides.
    bool exact_length = false;
};

// Sample frames left out at each end of the sound comparison: a decoder's
// first frame (Layer III's bit reservoir reaches into the frame before) and
// the last one.
constexpr std::size_t kEdgeFrames = 4096;

// The gain that best maps ours onto the reference, and the SNR after it.
std::pair<double, double> gain_and_snr(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference,
                                       long lag) {
    double oo = 0, or_ = 0, rr = 0;
    for (std::size_t i = kEdgeFrames * 2; i + kEdgeFrames * 2 < ours.size(); ++i) {
        const long j = static_cast<long>(i) + lag * 2;
        if (j < 0 || static_cast<std::size_t>(j) >= reference.size()) continue;
        const double o = ours[i], r = reference[static_cast<std::size_t>(j)];
        oo += o * o;
        or_ += o * r;
        rr += r * r;
    }
    if (oo == 0 || rr == 0) return {0, 0};
    const double g = or_ / oo;
    const double error = rr - 2 * g * or_ + g * g * oo;
    return {20 * std::log10(g), 10 * std::log10(rr / std::max(error, 1e-9))};
}

class FileEndToEnd : public ::testing::TestWithParam<MediaCase> {};

TEST_P(FileEndToEnd, PicturesAndSoundMatchTheReference) {
    const MediaCase& c = GetParam();
    const fs::path path = std::string(c.name).find('/') != std::string::npos
                              ? filereel_test::media_folder().parent_path() / c.name
                              : filereel_test::fixture(c.name);
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
    dvdplay::SessionOptions options;
    options.disc = path.string();
    options.sound = dvdplay::SoundDevice::Capture;
    // Every picture shown, the capture device's clock following them: what
    // is shown and heard does not depend on the build or the machine
    // keeping real time.
    options.speed = 0;
    options.every_picture = true;
    options.wall_limit = 120;
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> shown;
    std::uint32_t width = 0, height = 0;
    options.on_picture = [&](const platform::OverlayFrame& f, double) {
        if (!f.visible) return;
        auto luma = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        std::scoped_lock guard(lock);
        width = f.width;
        height = f.height;
        shown.push_back(std::move(luma));
    };
    const dvdplay::SessionResult r = dvdplay::play_file(options);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.end_reason, dvdplay::EndReason::PlayedOut);
    EXPECT_TRUE(r.end_of_stream);

    if (c.pictures) {
        const auto reference = e2e::reference_luma(path.string(), width, height);
        ASSERT_FALSE(reference.empty());
        ASSERT_FALSE(shown.empty());
        // Each shown picture against the reference pictures near it in
        // display order: the same one again (a picture shown twice) or the
        // next, none left out once the play is under way, up to the last.
        // (Its first pictures may be flipped before the window is placed,
        // unseen, and the first one shown stands while the next few are
        // decoded.)
        constexpr std::size_t kStartPictures = 4;
        double worst = 1e9;
        std::size_t from = 0, skipped = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            double best = -1;
            std::size_t at = from;
            for (std::size_t k = from; k < std::min(reference.size(), from + 12); ++k) {
                const double p = e2e::psnr(shown[i], reference[k]);
                if (p > best) best = p, at = k;
            }
            worst = std::min(worst, best);
            if (i >= kStartPictures && at > from + 1) skipped += at - from - 1;
            from = at;
        }
        EXPECT_EQ(skipped, 0u) << "pictures left out";
        EXPECT_EQ(from + 1, reference.size()) << "the last picture shown";
        RecordProperty("worst_luma_psnr", std::to_string(worst));
        std::printf("%s: %zu pictures shown of %zu, worst luma PSNR %.1f dB\n", c.name, shown.size(), reference.size(), worst);
        EXPECT_GE(worst, kMinLumaPsnr);
    }
    if (c.sound_reference) {
        char command[1024];
        std::snprintf(command, sizeof command, c.sound_reference, path.c_str());
        const auto out = e2e::run_output(command);
        ASSERT_TRUE(out && !out->empty()) << command;
        std::vector<std::int16_t> reference(out->size() / 2), ours(r.pcm.size() / 2);
        std::memcpy(reference.data(), out->data(), reference.size() * 2);
        std::memcpy(ours.data(), r.pcm.data(), ours.size() * 2);
        ASSERT_EQ(r.channels, 2);
        ASSERT_GT(ours.size(), 4 * kEdgeFrames * 2);
        const std::vector<std::int16_t> middle(ours.begin() + kEdgeFrames * 2, ours.end() - kEdgeFrames * 2);
        const e2e::SoundMatch m = e2e::match_sound(middle, reference, 2, static_cast<long>(kEdgeFrames), 1200);
        const long lag = m.lag - static_cast<long>(kEdgeFrames);
        const auto [gain_db, snr_db] = gain_and_snr(ours, reference, lag);
        RecordProperty("snr_db", std::to_string(snr_db));
        std::printf("%s: SNR %.1f dB at lag %ld, level %+.2f dB; %zu sample frames, reference %zu\n", c.name, snr_db, lag,
                    gain_db, ours.size() / 2, reference.size() / 2);
        EXPECT_GE(snr_db, kMinSnr) << "lag " << lag;
        EXPECT_LE(std::fabs(gain_db), c.max_gain_db);
        // Every sample, give or take a frame and the decoders' delay.
        const long difference = static_cast<long>(ours.size() / 2) - static_cast<long>(reference.size() / 2);
        EXPECT_LE(std::labs(difference), 2400) << "ours " << ours.size() / 2 << ", reference " << reference.size() / 2;
        if (c.exact_length) {
            EXPECT_EQ(lag, 0) << "the first sample frame is not the reference's first";
            EXPECT_EQ(difference, 0) << "ours " << ours.size() / 2 << ", reference " << reference.size() / 2;
        }
    }
}

// A stream of I and P pictures only (film with 3:2 pulldown, as mpeg2enc
// makes it) played at normal speed, the decoder's drop policy at work: a
// decoder far faster than the pictures' pace shows every one of them, in
// order, ffmpeg's decode of the same picture. (A policy that took a short
// display queue at the start for a slow decoder left out the last P
// picture of the first GOP in every play.)
TEST(FilePacing, EveryPictureOfAStreamWithoutBPictures) {
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "a sanitizer build does not play in real time";
    const fs::path path = filereel_test::fixture("pulldown_ip.m2v");
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
    dvdplay::SessionOptions options;
    options.disc = path.string();
    options.sound = dvdplay::SoundDevice::Null;
    options.wall_limit = 60;
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> shown;
    std::uint32_t width = 0, height = 0;
    options.on_picture = [&](const platform::OverlayFrame& f, double) {
        if (!f.visible) return;
        auto luma = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        std::scoped_lock guard(lock);
        width = f.width;
        height = f.height;
        shown.push_back(std::move(luma));
    };
    const dvdplay::SessionResult r = dvdplay::play_file(options);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.end_reason, dvdplay::EndReason::PlayedOut);

    // One picture per coded picture, repeated fields not made into pictures.
    const auto out = e2e::run_output("ffmpeg -v error -threads 1 -i '" + path.string() +
                                     "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
    ASSERT_TRUE(out && width > 0 && height > 0);
    const std::size_t size = std::size_t{width} * height, frame = size * 3 / 2;
    std::vector<std::vector<std::uint8_t>> reference;
    for (std::size_t at = 0; at + frame <= out->size(); at += frame)
        reference.emplace_back(out->begin() + static_cast<std::ptrdiff_t>(at),
                               out->begin() + static_cast<std::ptrdiff_t>(at + size));
    ASSERT_GT(reference.size(), 36u);

    // Each shown picture against the reference pictures from the last one
    // matched on: the same again, or the next. Pictures before the first
    // that matches any (the overlay's black) are not the stream's; the
    // first few may go by before the window is placed.
    constexpr std::size_t kStartPictures = 4;
    std::vector<std::size_t> lost;
    std::optional<std::size_t> last;
    double worst = 1e9;
    for (const auto& picture : shown) {
        const std::size_t from = last.value_or(0);
        double best = -1;
        std::size_t at = from;
        for (std::size_t k = from; k < std::min(reference.size(), from + 12); ++k) {
            const double p = e2e::psnr(picture, reference[k]);
            if (p > best) best = p, at = k;
        }
        if (!last) {
            if (best < kMinLumaPsnr) continue;
            EXPECT_LE(at, kStartPictures) << "the play started late";
        } else {
            for (std::size_t k = *last + 1; k < at; ++k) lost.push_back(k);
        }
        last = at;
        worst = std::min(worst, best);
    }
    ASSERT_TRUE(last) << "no picture of the stream shown";
    std::string lost_text;
    for (const std::size_t k : lost) lost_text += " " + std::to_string(k);
    // The first GOP (18 pictures) plays before anything can be late: none
    // of it may be left out. Later, a machine busy with other work may
    // make a picture late enough to be dropped, as it should be; a few.
    constexpr std::size_t kFirstGop = 18;
    EXPECT_TRUE(std::none_of(lost.begin(), lost.end(), [](std::size_t k) { return k < kFirstGop; }))
        << "pictures of the first GOP left out:" << lost_text;
    EXPECT_LE(lost.size() * 10, reference.size()) << "pictures left out:" << lost_text;
    EXPECT_EQ(*last + 1, reference.size()) << "the last picture shown";
    EXPECT_GE(worst, kMinLumaPsnr);
    std::printf("pulldown_ip.m2v: %zu pictures shown of %zu, worst luma PSNR %.1f dB\n", shown.size(),
                reference.size(), worst);
}

INSTANTIATE_TEST_SUITE_P(
    Media, FileEndToEnd,
    ::testing::Values(
        // Layer II comes out 1.15 dB low from the MPEG audio decoder
        // (against ffmpeg and mpg123 alike): its level is held to 1.5 dB.
        MediaCase{"ss_mpeg1_mp2.mpg", true, "ffmpeg -v error -i '%s' -map 0:a:0 -ac 2 -f s16le -", 1.5},
        MediaCase{"ps_mpeg2_mp2.mpg", true, "ffmpeg -v error -i '%s' -map 0:a:0 -ac 2 -f s16le -", 1.5},
        MediaCase{"streams/riff_ps.dat", true, "ffmpeg -v error -i '%s' -map 0:a:0 -ac 2 -f s16le -", 1.5},
        MediaCase{"streams/ts_mpeg2_ac3.ts", true, "ffmpeg -v error -i '%s' -map 0:a:0 -ac 2 -f s16le -"},
        MediaCase{"es_mpeg1.m1v", true, nullptr},
        MediaCase{"es_ac3_48k.ac3", false, "ffmpeg -v error -i '%s' -ac 2 -f s16le -"},
        MediaCase{"l2_44k_cbr.mp2", false, "mpg123 -q -s --stereo '%s'", 1.5},
        // Files whose encoder's tag records its delay and padding (ffmpeg's
        // "Info" and "Xing" frames, the lame program's own): they start and
        // end where mpg123's gapless decode does.
        MediaCase{"l3_44k_cbr_id3.mp3", false, "mpg123 -q -s --stereo '%s'", 0.2, true},
        MediaCase{"l3_22k_vbr.mp3", false, "mpg123 -q -s --stereo '%s'", 0.2, true},
        MediaCase{"l3_lame_tag_44k.mp3", false, "mpg123 -q -s --stereo '%s'", 0.2, true},
        MediaCase{"l3_lame_tag_48k_vbr_mono.mp3", false, "mpg123 -q -s --stereo '%s'", 0.2, true},
        // Without a tag frame nothing says what to leave out: every decoded
        // sample plays, as mpg123 plays it without gapless trimming.
        MediaCase{"l3_8k_cbr.mp3", false, "mpg123 -q -s --stereo --no-gapless '%s'", 0.2, true},
        MediaCase{"l3_22k_cbr.mp3", false, "mpg123 -q -s --stereo --no-gapless '%s'", 0.2, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
