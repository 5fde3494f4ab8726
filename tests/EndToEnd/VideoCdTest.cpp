// The Video CD chain end to end: vcdimager's images on an image drive,
// played through Cdpilot and Cdstage as the player's Video CD component
// binds them, with the headless display and the capture sound device.
// Pictures and sound are compared with ffmpeg's decode of the tracks
// vcdxrip extracts from the same image; where a disc's playback control
// leads is read from vcdxrip's XML of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "Reference.h"
#include "IVideoCdNavigator.h"
#include "VcdSession.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMinLumaPsnr = 40.0;
constexpr double kMinMpegAudioSnr = 30.0;
// Another track's tone against the expected one: far below a match.
constexpr double kMaxForeignSnr = 10.0;
constexpr unsigned kMpegAudioStream = 0x1C0;  // as ffmpeg numbers MPEG audio stream 0xC0
constexpr unsigned kChannels = 2;
// Layerdec puts out mono layers I and II at full scale on both channels,
// stereo ones at e2e::kLayer12Gain.
using e2e::kLayer12Gain;
// A play of a few seconds that has not ended by then has stalled.
constexpr double kWallLimit = 60;

fs::path fixtures() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) : fs::path();
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// vcdxrip's rip of an image: its tracks and segment items as MPEG files
// (avseqNN.mpg, itemNNNN.mpg) in a fresh folder, removed with the rip.
struct Rip {
    fs::path dir;
    bool ok = false;
    explicit Rip(const fs::path& cue) {
        dir = fs::temp_directory_path() /
              ("orvex-vcde2e-" + cue.stem().string() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ok = e2e::run_output("cd '" + dir.string() + "' && vcdxrip -c '" + cue.string() +
                             "' -o rip.xml > /dev/null 2>&1")
                 .has_value();
    }
    ~Rip() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Rip(const Rip&) = delete;
    Rip& operator=(const Rip&) = delete;
    fs::path file(const std::string& name) const { return dir / name; }
};

// Queries on vcdxrip's XML of a disc's playback control.
class RipXml {
public:
    explicit RipXml(std::string text) : xml_(std::move(text)) {}

    // The body of the selection or play list `id`.
    std::string list(const std::string& id) const {
        std::smatch m;
        const std::regex re("<(selection|playlist) id=\"" + id + "\">([\\s\\S]*?)</\\1>");
        return std::regex_search(xml_, m, re) ? m[2].str() : std::string();
    }
    // The id of the first list of the descriptor (where the disc starts).
    std::string first_list() const {
        std::smatch m;
        return std::regex_search(xml_, m, std::regex("<pbc>\\s*<(?:selection|playlist) id=\"([^\"]+)\""))
                   ? m[1].str()
                   : std::string();
    }
    static std::string ref(const std::string& body, const std::string& tag) {
        std::smatch m;
        return std::regex_search(body, m, std::regex("<" + tag + " ref=\"([^\"]+)\"")) ? m[1].str() : std::string();
    }
    static int wait_seconds(const std::string& body) {
        std::smatch m;
        return std::regex_search(body, m, std::regex("<wait>(-?[0-9]+)</wait>")) ? std::stoi(m[1].str()) : 0;
    }
    // The list selection `number` (from 1) of a selection list leads to.
    static std::string selection(const std::string& body, unsigned number) {
        const std::regex re("<select ref=\"([^\"]+)\"");
        unsigned n = 0;
        for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it)
            if (++n == number) return (*it)[1].str();
        return {};
    }
    // The ripped file that plays item `id` (a sequence, a segment, or an
    // entry of a sequence).
    std::string source_of(const std::string& id) const {
        std::smatch m;
        if (std::regex_search(xml_, m, std::regex("<(?:sequence|segment)-item src=\"([^\"]+)\" id=\"" + id + "\"")))
            return m[1].str();
        const std::regex block("<sequence-item src=\"([^\"]+)\"[^>]*>([\\s\\S]*?)</sequence-item>");
        for (auto it = std::sregex_iterator(xml_.begin(), xml_.end(), block); it != std::sregex_iterator(); ++it)
            if ((*it)[2].str().find("id=\"" + id + "\"") != std::string::npos) return (*it)[1].str();
        return {};
    }
    // The ripped file the list `id` starts with.
    std::string first_item_of(const std::string& id) const { return source_of(ref(list(id), "play-item")); }

private:
    std::string xml_;
};

struct Shown {
    std::vector<std::uint8_t> luma;
    std::uint32_t width = 0, height = 0;
    double audio_ms = 0;  // the sound played when the picture was flipped
};

struct Recorded {
    dvdplay::SessionResult result;
    std::vector<Shown> shown;  // decoded pictures (not the display's clears), in order, placed or not
};

Recorded record(dvdplay::SessionOptions options) {
    Recorded r;
    std::mutex lock;
    options.drive = 'V';
    options.wall_limit = kWallLimit;
    // Unless it plays at a speed of real time, every picture is shown
    // (none dropped, however slow the build or busy the machine).
    options.every_picture = options.speed == 0;
    options.trace = true;  // a stall says where it stands
    options.on_picture = [&](const platform::OverlayFrame& f, double audio_ms) {
        // Flips before the window is placed (the session places it at the
        // first) are decoded pictures all the same.
        Shown s{e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height), f.width, f.height, audio_ms};
        // The display's clear (video black) is not a decoded picture.
        if (std::all_of(s.luma.begin(), s.luma.end(), [](std::uint8_t y) { return y == 16; })) return;
        std::scoped_lock guard(lock);
        r.shown.push_back(std::move(s));
    };
    r.result = dvdplay::play_video_cd(options);
    return r;
}

// ffmpeg's decode of the track's MPEG audio as Layerdec puts it out:
// stereo, at Layerdec's output gain.
std::vector<std::int16_t> reference_sound(const fs::path& track) {
    const auto probed = e2e::run_output("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" +
                                        track.string() + "'");
    const bool mono = probed && !probed->empty() && (*probed)[0] == '1';
    const std::vector<std::int16_t> pcm = e2e::reference_pcm(track.string(), kMpegAudioStream, mono ? 1 : kChannels);
    if (mono) {
        std::vector<std::int16_t> stereo;
        stereo.reserve(pcm.size() * 2);
        for (std::int16_t s : pcm) stereo.push_back(s), stereo.push_back(s);
        return stereo;
    }
    std::vector<std::int16_t> scaled(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) scaled[i] = static_cast<std::int16_t>(std::lround(pcm[i] * kLayer12Gain));
    return scaled;
}

std::vector<std::int16_t> as_samples(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

struct Match {
    std::size_t index = 0;
    double psnr = 0;
};

// The best match of `luma` among `reference`: the closest few by the
// squared error over every 7th sample, then the best of those in full.
Match best_match(const std::vector<std::uint8_t>& luma, const std::vector<std::vector<std::uint8_t>>& reference) {
    constexpr std::size_t kStep = 7, kCandidates = 4;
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
    Match best;
    for (std::size_t i = 0; i < keep; ++i) {
        const double p = e2e::psnr(luma, reference[rough[i].second]);
        if (p > best.psnr) best = {rough[i].second, p};
    }
    return best;
}

// A stream's start time and (for video) frame rate as ffprobe reads them.
struct StreamTiming {
    double start_seconds = 0;
    double frame_seconds = 0;
};

std::optional<StreamTiming> stream_timing(const fs::path& file, const char* stream) {
    const auto out = e2e::run_output(std::string("ffprobe -v error -select_streams ") + stream +
                                     " -show_entries stream=start_time,r_frame_rate -of csv=p=0 '" + file.string() + "'");
    if (!out) return std::nullopt;
    const std::string text(out->begin(), out->end());
    unsigned num = 0, den = 0;
    double start = 0;
    if (std::sscanf(text.c_str(), "%u/%u,%lf", &num, &den, &start) != 3) return std::nullopt;
    return StreamTiming{start, num ? static_cast<double>(den) / num : 0.0};
}

double sound_snr(const dvdplay::SessionResult& r, const fs::path& track) {
    const std::vector<std::int16_t> reference = reference_sound(track);
    return e2e::match_sound(as_samples(r.pcm), reference, kChannels, 0, 2400).snr_db;
}

class VideoCd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_video_cd_libraries().empty()) GTEST_SKIP() << "the Video CD chain is not built in full";
        if (!fs::exists(fixtures() / "vcdnav" / "pbc.cue") || !fs::exists(fixtures() / "vcd" / "vcd.cue"))
            GTEST_SKIP() << "no Video CD fixtures (tools/make-fixtures.sh)";
        if (!e2e::run_output("command -v vcdxrip > /dev/null")) GTEST_SKIP() << "no vcdxrip";
    }
};

struct TrackCase {
    const char* cue;        // under the fixtures folder
    std::uint32_t title;    // 0: the disc's own start
    const char* track;      // the ripped track that plays first
};

// A disc's first track plays to its end: its sound is that of ffmpeg's
// decode of the track for the track's whole length, and every picture shown
// meanwhile is one of ffmpeg's pictures of the disc's tracks.
TEST_F(VideoCd, FirstTrackPlaysToItsEndAsFfmpegDecodesIt) {
    const TrackCase cases[] = {
        {"vcdnav/vcd11.cue", 0, "avseq01.mpg"},  // Video CD 1.1, no playback control
        {"vcdnav/svcd.cue", 0, "avseq01.mpg"},   // Super Video CD, MPEG-2, one play list
        {"vcdnav/pbc.cue", 1, "avseq01.mpg"},    // selection 1 of the menu: the 12-track list
        {"vcd/vcd.cue", 1, "avseq01.mpg"},       // selection 1 of the menu
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.cue);
        const fs::path cue = fixtures() / c.cue;
        const Rip rip(cue);
        ASSERT_TRUE(rip.ok) << "vcdxrip cannot rip " << cue;
        const fs::path track = rip.file(c.track);
        const std::vector<std::int16_t> reference = reference_sound(track);
        ASSERT_FALSE(reference.empty()) << "ffmpeg decodes no MPEG audio from " << track;
        const double track_seconds = static_cast<double>(reference.size()) / kChannels / 44100;

        dvdplay::SessionOptions o;
        o.disc = cue.string();
        o.title = c.title;
        o.seconds = track_seconds;
        // Real time where the build keeps it: the pictures keep step with
        // the sound. Elsewhere every picture, as fast as they follow.
        o.speed = e2e::kBuildKeepsRealTime ? 1.0 : 0;
        const Recorded r = record(o);
        ASSERT_EQ(r.result.error, "");
        EXPECT_NE(r.result.end_reason, dvdplay::EndReason::WallLimit);
        for (std::uint32_t code : r.result.button_results) EXPECT_EQ(code, 0u);
        EXPECT_TRUE(r.result.engine_errors.empty());

        ASSERT_EQ(r.result.sample_rate, 44100u);
        ASSERT_EQ(r.result.channels, kChannels);
        const std::vector<std::int16_t> ours = as_samples(r.result.pcm);
        EXPECT_GE(static_cast<double>(ours.size()) / kChannels / 44100, track_seconds - 0.1)
            << "the track's sound did not play to its end";
        const e2e::SoundMatch m = e2e::match_sound(ours, reference, kChannels, 0, 2400);
        EXPECT_GE(m.snr_db, kMinMpegAudioSnr) << "lag " << m.lag << " over " << m.frames << " frames";
        std::printf("[ figures  ] %s: sound SNR %.1f dB over %zu frames (lag %ld)\n", c.cue, m.snr_db, m.frames, m.lag);

        ASSERT_FALSE(r.shown.empty()) << "no picture shown";
        const Shown& first = r.shown.front();
        const auto pictures = e2e::reference_luma(track.string(), first.width, first.height);
        ASSERT_GT(pictures.size(), 10u) << "ffmpeg decodes no pictures of " << track;
        // The track's pictures, and (its sound ends first) the start of the next.
        auto all = pictures;
        const fs::path next = rip.file("avseq02.mpg");
        if (fs::exists(next))
            for (auto& p : e2e::reference_luma(next.string(), first.width, first.height)) all.push_back(std::move(p));
        // The sound ends the play: the last few pictures (a lead of
        // sound, or a few late ones at real time) may go unshown.
        const std::size_t may_drop = 3;
        EXPECT_GE(r.shown.size() + may_drop, pictures.size()) << "the track's pictures were not all shown";
        // Where the track's pictures all differ, a picture's match names its
        // time, and the sound played when it was flipped shows the step.
        const auto video = stream_timing(track, "v:0");
        const auto audio = stream_timing(track, "a:0");
        ASSERT_TRUE(video && audio && video->frame_seconds > 0) << "ffprobe reads no timing of " << track;
        // (A decoded picture matches its own ffmpeg picture far closer than
        // kDistinctPsnr; neighbours of a moving pattern differ by more.)
        constexpr double kDistinctPsnr = 60.0;
        bool pictures_differ = true;
        for (std::size_t k = 1; k < pictures.size() && pictures_differ; ++k)
            pictures_differ = e2e::psnr(pictures[k - 1], pictures[k]) < kDistinctPsnr;
        double worst = 99;
        std::vector<double> offsets;
        for (std::size_t i = 0; i < r.shown.size(); ++i) {
            ASSERT_EQ(r.shown[i].width, first.width);
            const Match m = best_match(r.shown[i].luma, all);
            worst = std::min(worst, m.psnr);
            EXPECT_GE(m.psnr, kMinLumaPsnr) << "picture " << i << " is none of ffmpeg's";
            // The first second is left out: the sound starts before the
            // first picture is decoded and the video catches up.
            if (pictures_differ && m.psnr >= kDistinctPsnr && m.index < pictures.size() && r.shown[i].audio_ms >= 1000) {
                const double due_ms =
                    1000.0 * (static_cast<double>(m.index) * video->frame_seconds + video->start_seconds - audio->start_seconds);
                offsets.push_back(r.shown[i].audio_ms - due_ms);
            }
        }
        std::printf("[ figures  ] %s: %zu pictures (ffmpeg: %zu in the track), worst luma PSNR %.1f dB\n", c.cue,
                    r.shown.size(), pictures.size(), worst);
        if (!offsets.empty()) {
            std::sort(offsets.begin(), offsets.end());
            const double median = offsets[offsets.size() / 2];
            std::printf("[ figures  ] %s: A/V offset median %.0f ms, range [%.0f, %.0f] ms over %zu pictures\n", c.cue,
                        median, offsets.front(), offsets.back(), offsets.size());
            if (e2e::kBuildKeepsRealTime) {
                EXPECT_LT(std::abs(median), 80.0) << "pictures out of step with the sound";
            }
        }
    }
}

// The pbc disc starts on its menu still; without a choice its time-out
// leads on to the list vcdxrip's XML names for it, no sooner than the wait.
TEST_F(VideoCd, MenuStillTimesOutIntoTheTracks) {
    const fs::path cue = fixtures() / "vcdnav" / "pbc.cue";
    const RipXml xml(read_text(fixtures() / "vcdnav" / "pbc-rip.xml"));
    const Rip rip(cue);
    ASSERT_TRUE(rip.ok);
    const std::string menu = xml.list(xml.first_list());
    ASSERT_NE(menu, "");
    const int wait = RipXml::wait_seconds(menu);
    ASSERT_GT(wait, 0) << "the menu has no time-out";
    const fs::path still = rip.file(xml.source_of(RipXml::ref(menu, "play-item")));
    const fs::path after = rip.file(xml.first_item_of(RipXml::ref(menu, "timeout")));
    const fs::path other = rip.file(xml.first_item_of(RipXml::selection(menu, 2)));
    ASSERT_TRUE(fs::exists(still) && fs::exists(after) && fs::exists(other));

    dvdplay::SessionOptions o;
    o.disc = cue.string();
    o.seconds = 1.0;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.end_reason, dvdplay::EndReason::SoundSeconds);
    EXPECT_GE(r.result.play_seconds, wait) << "the menu timed out before its wait";
    ASSERT_FALSE(r.shown.empty());
    const auto menu_picture = e2e::reference_luma(still.string(), r.shown.front().width, r.shown.front().height);
    ASSERT_FALSE(menu_picture.empty());
    EXPECT_GE(best_match(r.shown.front().luma, menu_picture).psnr, kMinLumaPsnr) << "the first picture is not the menu";
    const double snr = sound_snr(r.result, after);
    EXPECT_GE(snr, kMinMpegAudioSnr) << "the time-out did not lead to " << after.filename();
    EXPECT_LE(sound_snr(r.result, other), kMaxForeignSnr);
    std::printf("[ figures  ] time-out after %.1f s (wait %d s) into %s: sound SNR %.1f dB\n", r.result.play_seconds,
                wait, after.filename().c_str(), snr);
}

// Choosing selection 2 on the menu plays the item vcdxrip's XML says that
// selection leads to, not the time-out's.
// A track or selection number the disc does not have is refused with the
// navigator's code, and nothing plays in its place.
TEST_F(VideoCd, NumberBeyondTheDiscIsRefused) {
    for (const char* disc : {"vcdnav/vcd11.cue", "vcdnav/pbc.cue", "vcd/vcd.cue"}) {
        SCOPED_TRACE(disc);
        dvdplay::SessionOptions o;
        o.disc = (fixtures() / disc).string();
        o.title = 99;
        o.seconds = 1.0;
        const Recorded r = record(o);
        ASSERT_EQ(r.result.button_results.size(), 1u);
        EXPECT_EQ(r.result.button_results[0], cdpilot::kNoSuchNumber);
        EXPECT_EQ(r.result.end_reason, dvdplay::EndReason::StartFailed);
        EXPECT_NE(r.result.error.find("99 refused"), std::string::npos) << r.result.error;
        EXPECT_EQ(r.result.sound_seconds, 0.0);
    }
}

TEST_F(VideoCd, SelectionPlaysTheListItLeadsTo) {
    const fs::path cue = fixtures() / "vcdnav" / "pbc.cue";
    const RipXml xml(read_text(fixtures() / "vcdnav" / "pbc-rip.xml"));
    const Rip rip(cue);
    ASSERT_TRUE(rip.ok);
    const std::string menu = xml.list(xml.first_list());
    constexpr unsigned kSelection = 2;
    const fs::path chosen = rip.file(xml.first_item_of(RipXml::selection(menu, kSelection)));
    const fs::path timeout = rip.file(xml.first_item_of(RipXml::ref(menu, "timeout")));
    ASSERT_TRUE(fs::exists(chosen) && fs::exists(timeout));
    ASSERT_NE(chosen, timeout) << "the fixture cannot tell a choice from the time-out";

    dvdplay::SessionOptions o;
    o.disc = cue.string();
    o.buttons = {kSelection};
    o.seconds = 1.0;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.end_reason, dvdplay::EndReason::SoundSeconds);
    ASSERT_EQ(r.result.button_results.size(), 1u);
    EXPECT_EQ(r.result.button_results[0], 0u);
    const double snr = sound_snr(r.result, chosen);
    EXPECT_GE(snr, kMinMpegAudioSnr) << "selection " << kSelection << " did not lead to " << chosen.filename();
    EXPECT_LE(sound_snr(r.result, timeout), kMaxForeignSnr);
    std::printf("[ figures  ] selection %u into %s after %.1f s: sound SNR %.1f dB\n", kSelection,
                chosen.filename().c_str(), r.result.play_seconds, snr);
}

}  // namespace
