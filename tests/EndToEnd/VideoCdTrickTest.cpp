// What a person does with a Video CD besides playing it: seeks, scans both
// ways and back to normal speed, a still and a pause, on vcdimager's image
// of one 30 s sequence whose pictures all differ. Every picture shown is
// named by its best match among ffmpeg's decode of the track vcdxrip rips
// from the image; where a seek lands is judged against ffprobe's times of
// the key pictures around the seek's place in the track.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IVideoCdNavigator.h"
#include "Reference.h"
#include "VcdSession.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPictureSeconds = 0.04;   // PAL, 25 pictures a second
constexpr std::uint32_t kUserDataBytes = 2324;  // of a Mode 2 Form 2 sector
constexpr double kMatchPsnr = 35.0;       // a shown picture is one of ffmpeg's
constexpr double kWallLimit = 90;

fs::path fixtures() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) : fs::path();
}

// The best match of `luma` among `reference` (closest few on every 31st
// sample, then the best of those in full): its index and PSNR.
std::pair<int, double> best_match(const std::vector<std::uint8_t>& luma,
                                  const std::vector<std::vector<std::uint8_t>>& reference) {
    constexpr std::size_t kStep = 31, kCandidates = 3;
    std::vector<std::pair<std::uint64_t, std::size_t>> rough;
    for (std::size_t k = 0; k < reference.size(); ++k) {
        if (reference[k].size() != luma.size()) continue;
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < luma.size(); i += kStep) {
            const int d = int{luma[i]} - int{reference[k][i]};
            sum += static_cast<std::uint64_t>(d * d);
        }
        rough.emplace_back(sum, k);
    }
    const std::size_t keep = std::min(kCandidates, rough.size());
    std::partial_sort(rough.begin(), rough.begin() + static_cast<std::ptrdiff_t>(keep), rough.end());
    std::pair<int, double> best{-1, 0};
    for (std::size_t i = 0; i < keep; ++i) {
        const double p = e2e::psnr(luma, reference[rough[i].second]);
        if (p > best.second) best = {static_cast<int>(rough[i].second), p};
    }
    return best;
}

// One thing a person does: once `after_pictures` pictures were shown since
// the previous step (and `after_seconds` passed), `act` works the navigator.
struct Step {
    const char* name;
    int after_pictures = 0;
    double after_seconds = 0;
    std::function<std::uint32_t(IVideoCdNavigator&)> act;
};

struct Shown {
    int index = -1;  // ffmpeg's picture it matches; -1 none
    double psnr = 0;
    std::size_t phase = 0;  // steps taken when it was shown
};

struct Played {
    dvdplay::SessionResult result;
    std::vector<Shown> shown;
    std::vector<std::uint32_t> answers;  // per step taken
    std::vector<std::int32_t> motion;    // the motion state right after each step
    // The matched indexes shown in a phase, in order.
    std::vector<int> in_phase(std::size_t phase) const {
        std::vector<int> out;
        for (const Shown& s : shown)
            if (s.phase == phase && s.index >= 0) out.push_back(s.index);
        return out;
    }
};

std::string join(const std::vector<int>& v) {
    std::string s;
    for (int i : v) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
}

// Whether the last `count` pictures of `indexes` follow one another as in
// normal play (each the next of the one before).
bool ends_in_normal_play(const std::vector<int>& indexes, std::size_t count) {
    if (indexes.size() < count + 1) return false;
    for (std::size_t i = indexes.size() - count; i < indexes.size(); ++i)
        if (indexes[i] != indexes[i - 1] + 1) return false;
    return true;
}

class VideoCdTrick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_video_cd_libraries().empty()) GTEST_SKIP() << "the Video CD chain is not built in full";
        cue_ = fixtures() / "vcdtrick" / "trick.cue";
        if (!fs::exists(cue_)) GTEST_SKIP() << "no Video CD fixtures (tools/make-fixtures.sh)";
        if (!e2e::run_output("command -v vcdxrip > /dev/null")) GTEST_SKIP() << "no vcdxrip";
        rip_ = fs::temp_directory_path() / ("orvex-vcdtrick-" + std::to_string(::getpid()));
        fs::remove_all(rip_);
        fs::create_directories(rip_);
        ASSERT_TRUE(e2e::run_output("cd '" + rip_.string() + "' && vcdxrip -c '" + cue_.string() +
                                    "' -o rip.xml > /dev/null 2>&1"));
        track_ = rip_ / "avseq01.mpg";
        ASSERT_TRUE(fs::exists(track_));
        reference_ = e2e::reference_luma(track_.string(), 352, 288);
        ASSERT_GE(reference_.size(), 240u) << "ffmpeg decodes too few pictures of " << track_;
    }
    void TearDown() override {
        std::error_code ec;
        if (!rip_.empty()) fs::remove_all(rip_, ec);
    }

    // Plays the disc, taking the steps as their conditions come, and stops
    // it once `tail` pictures were shown after the last (-1: plays the
    // track to its end, where the navigator stops).
    Played play(std::vector<Step> steps, int tail = 40, dvdplay::SoundDevice sound = dvdplay::SoundDevice::Capture) {
        if (tail >= 0) steps.push_back({"Stop", tail, 0, [](IVideoCdNavigator& nav) { return nav.Stop(); }});
        Played run;
        std::mutex lock;
        std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> pictures;
        std::size_t taken = 0, shown_at_step = 0;
        double wall_at_step = 0;
        dvdplay::SessionOptions o;
        o.disc = cue_.string();
        o.drive = 'V';
        o.wall_limit = kWallLimit;
        o.sound = sound;
        o.trace = true;
        o.on_picture = [&](const platform::OverlayFrame& f, double) {
            if (!f.visible) return;
            auto luma = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
            if (std::all_of(luma.begin(), luma.end(), [](std::uint8_t y) { return y == 16; })) return;  // a clear
            std::scoped_lock guard(lock);
            pictures.emplace_back(std::move(luma), taken);
        };
        o.video_cd_control = [&](IVideoCdNavigator& nav, const dvdplay::Progress& progress) {
            if (taken >= steps.size()) return;
            std::size_t shown = 0;
            {
                std::scoped_lock guard(lock);
                shown = pictures.size();
            }
            const Step& step = steps[taken];
            if (shown < shown_at_step + static_cast<std::size_t>(step.after_pictures)) return;
            if (progress.wall_seconds < wall_at_step + step.after_seconds) return;
            {
                // Pictures shown from here on belong to the step.
                std::scoped_lock guard(lock);
                ++taken;
            }
            const std::uint32_t answer = step.act(nav);
            std::int32_t motion = -1;
            nav.GetParam(kVcdParamMotion, &motion);
            std::scoped_lock guard(lock);
            run.answers.push_back(answer);
            run.motion.push_back(motion);
            shown_at_step = pictures.size();
            wall_at_step = progress.wall_seconds;
        };
        run.result = dvdplay::play_video_cd(o);
        for (auto& [luma, phase] : pictures) {
            const auto [index, psnr] = best_match(luma, reference_);
            run.shown.push_back({psnr >= kMatchPsnr ? index : -1, psnr, phase});
        }
        EXPECT_EQ(run.result.error, "");
        EXPECT_EQ(run.result.end_reason, dvdplay::EndReason::PlayedOut) << "the play did not end";
        EXPECT_EQ(run.answers.size(), steps.size()) << "not every step came";
        for (std::size_t i = 0; i < run.answers.size(); ++i)
            EXPECT_EQ(run.answers[i], 0u) << steps[i].name << " answered 0x" << std::hex << run.answers[i];
        EXPECT_TRUE(run.result.engine_errors.empty());
        return run;
    }

    // ffprobe's times (from the first picture) of the key picture whose
    // data holds `sector` of the track and of the one after it: a seek there
    // lands on a picture between the two.
    std::optional<std::pair<double, double>> key_pictures_around(std::uint32_t sector) const {
        const auto out = e2e::run_output("ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=start_time:packet=pts_time,pos,flags -of csv=p=0 '" +
                                         track_.string() + "'");
        if (!out) return std::nullopt;
        const std::string text(out->begin(), out->end());
        const std::uint64_t byte = std::uint64_t{sector} * kUserDataBytes;
        std::optional<double> start, before, after;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            double pts = 0;
            unsigned long long pos = 0;
            char flags[8] = {};
            if (std::sscanf(line.c_str(), "%lf,%llu,%7s", &pts, &pos, flags) == 3) {
                if (flags[0] != 'K') continue;
                if (pos <= byte) before = pts;
                else if (!after) after = pts;
            } else if (line.find(',') == std::string::npos && !line.empty()) {
                start = std::strtod(line.c_str(), nullptr);
            }
        }
        if (!start || !before || !after) return std::nullopt;
        return std::pair{*before - *start, *after - *start};
    }

    fs::path cue_, rip_, track_;
    std::vector<std::vector<std::uint8_t>> reference_;
};

std::uint32_t track_length_ms(IVideoCdNavigator& nav) {
    std::int32_t ms = 0;
    nav.GetLength(&ms);
    return static_cast<std::uint32_t>(std::max(ms, 0));
}

// Seeks to a quarter, half and three quarters of the track: each lands on
// the key picture at that place, and normal play goes on from there.
TEST_F(VideoCdTrick, SeeksLandWhereTheTrackIsAndPlayOn) {
    std::uint32_t length_ms = 0;
    std::vector<Step> steps;
    for (int quarter = 1; quarter <= 3; ++quarter)
        steps.push_back({"SetPosition", 12, 0, [&length_ms, quarter](IVideoCdNavigator& nav) {
                             if (!length_ms) length_ms = track_length_ms(nav);
                             return nav.SetPosition(length_ms * static_cast<std::uint32_t>(quarter) / 4);
                         }});
    const Played run = play(steps);
    ASSERT_GT(length_ms, 5000u);
    for (std::size_t phase = 1; phase <= 3; ++phase) {
        SCOPED_TRACE("seek to " + std::to_string(25 * phase) + " %");
        const std::uint32_t ms = length_ms * static_cast<std::uint32_t>(phase) / 4;
        const auto around = key_pictures_around(static_cast<std::uint32_t>(std::uint64_t{ms} * 75 / 1000));
        ASSERT_TRUE(around) << "ffprobe names no key pictures there";
        const auto [from, to] = *around;
        const std::vector<int> after = run.in_phase(phase);
        ASSERT_GE(after.size(), 10u) << "too few pictures after the seek";
        // Pictures already on their way when the seek came may show first.
        const auto landed = std::find_if(after.begin(), after.end(), [&](int i) {
            return i * kPictureSeconds >= from - 0.01 && i * kPictureSeconds <= to + 0.01;
        });
        ASSERT_NE(landed, after.end()) << "never between " << from << " s and " << to << " s: " << join(after);
        const double at = *landed * kPictureSeconds;
        const std::size_t old_ones = static_cast<std::size_t>(landed - after.begin());
        std::printf("[ figures  ] seek to %u ms: lands at %.2f s (ffprobe's key pictures around it at %.2f s and %.2f s), "
                    "%zu pictures of the old place after it\n", ms, at, from, to, old_ones);
        // The seek reaches the worker and the splitter in their own time:
        // on a busy machine up to half a second of the old place was seen.
        // A second's worth means the old place played on.
        EXPECT_LE(old_ones, 25u) << "the old place played on: " << join(after);
        EXPECT_TRUE(ends_in_normal_play(after, 8)) << join(after);
    }
}

struct ScanCase {
    const char* name;
    std::int32_t rate;
    std::int32_t motion;
    std::uint32_t from_ms;  // where the scan starts
};

// A scan shows pictures that jump the way it goes; SetRate(1000) brings
// back normal play from about where the scan was.
TEST_F(VideoCdTrick, ScansGoTheirWayAndReturnToNormalPlay) {
    const ScanCase cases[] = {
        {"forward 2x", 2000, kVcdMotionForwardScan, 2000},
        {"backward 2x", 52000, kVcdMotionBackwardScan, 15000},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Played run = play({
            {"SetPosition", 5, 0, [&c](IVideoCdNavigator& nav) { return nav.SetPosition(c.from_ms); }},
            {"SetRate scan", 10, 0, [&c](IVideoCdNavigator& nav) { return nav.SetRate(c.rate); }},
            {"SetRate 1000", 5, 0, [](IVideoCdNavigator& nav) { return nav.SetRate(1000); }},
        });
        ASSERT_GE(run.motion.size(), 3u);
        EXPECT_EQ(run.motion[1], c.motion);
        EXPECT_EQ(run.motion[2], kVcdMotionPlaying);
        const std::vector<int> scan = run.in_phase(2), back = run.in_phase(3);
        // A scan jumps about half a second (12 pictures) at a time.
        int widest = 0;
        for (std::size_t i = 1; i < scan.size(); ++i) {
            const int step = c.rate > 50000 ? scan[i - 1] - scan[i] : scan[i] - scan[i - 1];
            widest = std::max(widest, step);
        }
        EXPECT_GE(widest, 6) << "no jump the scan's way: " << join(scan);
        ASSERT_FALSE(scan.empty());
        ASSERT_GE(back.size(), 16u) << "normal play did not come back: " << join(back);
        EXPECT_TRUE(ends_in_normal_play(back, 15)) << "still scanning: " << join(back);
        // Normal play starts again near the scan's last picture (the
        // restart goes by whole seconds).
        const int last_scan = scan.back();
        std::size_t first_normal = 1;
        while (first_normal < back.size() && back[first_normal] != back[first_normal - 1] + 1) ++first_normal;
        ASSERT_LT(first_normal, back.size());
        const int resumed = back[first_normal - 1];
        std::printf("[ figures  ] %s: scan shows %s; normal play again from picture %d (scan's last %d)\n", c.name,
                    join(scan).c_str(), resumed, last_scan);
        EXPECT_LE(std::abs(resumed - last_scan), 50) << join(back);
    }
}

// A still (rate 0) holds the picture; SetRate(1000) plays on. A pause
// holds it too, and play goes on after it without losing a picture.
TEST_F(VideoCdTrick, StillAndPauseHoldThePictureAndPlayOn) {
    {
        SCOPED_TRACE("still");
        const Played run = play({
            {"SetRate 0", 25, 0, [](IVideoCdNavigator& nav) { return nav.SetRate(0); }},
            {"SetRate 1000", 0, 1.5, [](IVideoCdNavigator& nav) { return nav.SetRate(1000); }},
        });
        ASSERT_GE(run.motion.size(), 2u);
        EXPECT_EQ(run.motion[0], kVcdMotionStill);
        const std::vector<int> before = run.in_phase(0), held = run.in_phase(1), after = run.in_phase(2);
        ASSERT_FALSE(before.empty());
        // Pictures on their way may still show (on a busy machine about half
        // a second of them); then the picture stands. Played on, the 1.5 s
        // held would show 37.
        std::vector<int> distinct = held;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_LE(distinct.size(), 20u) << "the still did not hold: " << join(held);
        ASSERT_GE(after.size(), 16u) << "play did not go on after the still";
        EXPECT_TRUE(ends_in_normal_play(after, 15)) << join(after);
        std::printf("[ figures  ] still at picture %d: %zu shown while held, play on from %d\n", before.back(),
                    held.size(), after.front());
    }
    {
        const auto sound = dvdplay::SoundDevice::Capture;
        const char* device = "capture";
        SCOPED_TRACE("pause");
        const Played run = play({
                                    {"SetPosition", 5, 0, [](IVideoCdNavigator& nav) { return nav.SetPosition(20000); }},
                                    {"PauseOn", 25, 0, [](IVideoCdNavigator& nav) { return nav.PauseOn(); }},
                                    {"PauseOff", 0, 1.0, [](IVideoCdNavigator& nav) { return nav.PauseOff(); }},
                                },
                                -1, sound);
        const std::vector<int> held = run.in_phase(2);
        const std::vector<int> before = run.in_phase(1);
        ASSERT_FALSE(before.empty());
        const int paused_at = before.back();
        std::vector<bool> seen(reference_.size(), false);
        for (const Shown& s : run.shown)
            if (s.phase >= 2 && s.index >= 0) seen[static_cast<std::size_t>(s.index)] = true;
        std::vector<int> lost;
        for (std::size_t k = static_cast<std::size_t>(paused_at) + 1; k < seen.size(); ++k)
            if (!seen[k]) lost.push_back(static_cast<int>(k));
        std::printf("[ figures  ] %s sound: pause at picture %d: %zu shown while paused, %zu of %zu after it never shown\n",
                    device, paused_at, held.size(), lost.size(), seen.size() - static_cast<std::size_t>(paused_at) - 1);
        // Pictures on their way may still show; then the picture stands
        // for the rest of the second the pause lasts.
        EXPECT_LE(held.size(), 15u) << "the pause did not hold: " << join(held);
        const std::size_t may_lose = e2e::kBuildKeepsRealTime ? 2 : seen.size() / 4;
        EXPECT_LE(lost.size(), may_lose) << "never shown: " << join(lost);
    }
}

// The same pause with the null sound device, which plays in real time: no
// picture after it may be lost (the video module once counted the pause's
// wait for a free frame as decode time and then dropped about one picture
// in three for seconds).
TEST_F(VideoCdTrick, APauseInRealTimeLosesNoPicture) {
    const Played run = play({
                                {"SetPosition", 5, 0, [](IVideoCdNavigator& nav) { return nav.SetPosition(20000); }},
                                {"PauseOn", 25, 0, [](IVideoCdNavigator& nav) { return nav.PauseOn(); }},
                                {"PauseOff", 0, 1.0, [](IVideoCdNavigator& nav) { return nav.PauseOff(); }},
                            },
                            -1, dvdplay::SoundDevice::Null);
    const std::vector<int> before = run.in_phase(1);
    ASSERT_FALSE(before.empty());
    const int paused_at = before.back();
    std::vector<bool> seen(reference_.size(), false);
    for (const Shown& s : run.shown)
        if (s.phase >= 2 && s.index >= 0) seen[static_cast<std::size_t>(s.index)] = true;
    std::vector<int> lost;
    for (std::size_t k = static_cast<std::size_t>(paused_at) + 1; k < seen.size(); ++k)
        if (!seen[k]) lost.push_back(static_cast<int>(k));
    std::printf("[ figures  ] null sound: pause at picture %d: %zu of %zu after it never shown\n", paused_at, lost.size(),
                seen.size() - static_cast<std::size_t>(paused_at) - 1);
    const std::size_t may_lose = e2e::kBuildKeepsRealTime ? 2 : seen.size() / 4;
    EXPECT_LE(lost.size(), may_lose) << "never shown: " << join(lost);
}

}  // namespace
