// The DVD chain end to end: the dvdauthor disc image on an image drive,
// played through Helmsman as the player's DVD component binds it, with the
// headless display and the capture sound device. Pictures and sound are
// compared with ffmpeg's decode of the same VOB files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "DvdSession.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMinLumaPsnr = 40.0;
constexpr double kMinAc3Snr = 40.0;
constexpr double kMinLpcmSnr = 90.0;

fs::path fixtures() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "dvd" : fs::path();
}

fs::path vob(const char* name) { return fixtures() / "folder" / "VIDEO_TS" / name; }

// One shown picture: its luma and the sound clock when it was flipped.
struct Shown {
    std::vector<std::uint8_t> luma;
    std::uint32_t width = 0, height = 0;
    double audio_ms = 0;
};

// A session that keeps the luma of every picture.
struct Recorded {
    dvdplay::SessionResult result;
    std::vector<Shown> shown;
};

// Unless it plays at a speed of real time, a session shows every picture
// (none dropped however slow the build or busy the machine), the sound
// following them.
Recorded record(dvdplay::SessionOptions options) {
    Recorded r;
    std::mutex lock;
    if (options.disc.empty()) options.disc = (fixtures() / "dvd.iso").string();
    options.drive = 'V';
    options.every_picture = options.speed == 0;
    // A bound for a hung chain, not a pace: the sanitizer builds decoding
    // every picture on a busy machine take several times real time.
    options.wall_limit = e2e::kBuildKeepsRealTime ? 20 : 120;
    options.on_picture = [&](const platform::OverlayFrame& f, double audio_ms) {
        Shown s{e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height), f.width, f.height, audio_ms};
        std::scoped_lock guard(lock);
        r.shown.push_back(std::move(s));
    };
    r.result = dvdplay::play(options);
    return r;
}

// ffmpeg's pictures of a VOB, decoded once per run.
const std::vector<std::vector<std::uint8_t>>& reference_pictures(const char* name, std::uint32_t w, std::uint32_t h) {
    static std::map<std::string, std::vector<std::vector<std::uint8_t>>> cache;
    auto& entry = cache[name];
    if (entry.empty()) entry = e2e::reference_luma(vob(name).string(), w, h);
    return entry;
}

// Squared error over every `step`th sample: a cheap first look.
std::uint64_t sampled_error(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t step) {
    if (a.size() != b.size()) return UINT64_MAX;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); i += step) {
        const int d = int{a[i]} - int{b[i]};
        sum += static_cast<std::uint64_t>(d * d);
    }
    return sum;
}

// The reference picture that `luma` matches best among [from, to): the
// closest few by a sampled error, then the best of those by full PSNR.
std::pair<std::size_t, double> best_match(const std::vector<std::uint8_t>& luma,
                                          const std::vector<std::vector<std::uint8_t>>& reference, std::size_t from,
                                          std::size_t to) {
    constexpr std::size_t kStep = 7, kCandidates = 4;
    std::vector<std::pair<std::uint64_t, std::size_t>> rough;
    for (std::size_t k = from; k < std::min(to, reference.size()); ++k)
        rough.emplace_back(sampled_error(luma, reference[k], kStep), k);
    const std::size_t keep = std::min(kCandidates, rough.size());
    std::partial_sort(rough.begin(), rough.begin() + static_cast<std::ptrdiff_t>(keep), rough.end());
    std::pair<std::size_t, double> best{0, -1};
    for (std::size_t i = 0; i < keep; ++i) {
        const double p = e2e::psnr(luma, reference[rough[i].second]);
        if (p > best.second) best = {rough[i].second, p};
    }
    return best;
}

std::vector<std::int16_t> as_samples(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Seconds of the VOB's first AC-3 stream as ffmpeg decodes it: what a
// title made of that VOB sounds for, to its end.
double title_sound_seconds(const char* name) {
    static std::map<std::string, double> cache;
    auto [entry, added] = cache.try_emplace(name, 0.0);
    if (added) entry->second = static_cast<double>(e2e::reference_pcm(vob(name).string(), 0x80, 2).size()) / 2 / 48000;
    return entry->second;
}

bool has_message(const dvdplay::SessionResult& r, std::uint32_t id) {
    return std::any_of(r.messages.begin(), r.messages.end(), [id](const platform::Message& m) { return m.id == id; });
}

// The display's clear (Pictor fills the surface with video black, Y 16,
// when it makes or releases it) is not a decoded picture.
bool is_clear(const Shown& s) {
    return std::all_of(s.luma.begin(), s.luma.end(), [](std::uint8_t y) { return y == 16; });
}

std::vector<const Shown*> decoded(const Recorded& r) {
    std::vector<const Shown*> out;
    for (const Shown& s : r.shown)
        if (!is_clear(s)) out.push_back(&s);
    return out;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(fixtures() / "dvd.iso")) GTEST_SKIP() << "no DVD fixture (tools/make-fixtures.sh)";
    }
};

TEST_F(EndToEnd, FirstPlayShowsTheAuthoredMenuAndWaitsThere) {
    dvdplay::SessionOptions o;
    o.until = [](const dvdplay::Progress& p) { return p.domain == 4 && p.pictures >= 10 && p.wall_seconds > 1.5; };
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.final_domain, 4) << "first play jumps to the video manager menu";
    const std::vector<const Shown*> pictures = decoded(r);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back()->width, 720u);
    EXPECT_EQ(pictures.back()->height, 576u);
    EXPECT_TRUE(std::any_of(r.result.messages.begin(), r.result.messages.end(), [](const platform::Message& m) {
        return m.id == platform::kMessageFrameBuffersReady && m.lparam == ((720 << 16) | 576);
    }));
    // The menu's background against ffmpeg, which draws no button
    // highlight: the rows of the buttons' rings are left out (the
    // subpicture tests look at them), and the bound is looser.
    const auto& reference = reference_pictures("VIDEO_TS.VOB", 720, 576);
    ASSERT_FALSE(reference.empty());
    std::vector<std::uint8_t> background = pictures.back()->luma;
    std::copy(reference.back().begin() + 390 * 720, reference.back().begin() + 470 * 720, background.begin() + 390 * 720);
    const auto [k, p] = best_match(background, reference, 0, reference.size());
    EXPECT_GT(p, 30.0) << "menu picture vs ffmpeg frame " << k;
    EXPECT_EQ(r.result.last_error, 0u);
}

// Title 1 without the subtitles' rows, as ffmpeg decodes it: the rows of
// the title's two subtitles are left out on both sides (the turn-off
// reaches the video side through the navigator and the splitter, and on a
// busy machine a subtitle may be queued before it).
std::vector<std::uint8_t> without_subtitles(std::vector<std::uint8_t> luma) {
    for (auto [from, to] : {std::pair{60, 100}, std::pair{440, 500}})
        std::fill(luma.begin() + from * 720, luma.begin() + to * 720, std::uint8_t{0});
    return luma;
}

const std::vector<std::vector<std::uint8_t>>& title_one_without_subtitles() {
    static std::vector<std::vector<std::uint8_t>> reference;
    if (reference.empty())
        for (const auto& picture : reference_pictures("VTS_01_1.VOB", 720, 576))
            reference.push_back(without_subtitles(picture));
    return reference;
}

// Each shown picture's ffmpeg frame, in display order from the first frame
// on: a picture matches one of the next few frames (a late picture may have
// been dropped), never an earlier one.
struct FrameWalk {
    std::vector<std::size_t> frames;
    std::size_t dropped = 0;
    double worst_psnr = 99;
};

FrameWalk walk_title_one(const std::vector<const Shown*>& pictures) {
    const auto& reference = title_one_without_subtitles();
    FrameWalk w;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto [k, p] = best_match(without_subtitles(pictures[i]->luma), reference, next, next + 8);
        EXPECT_GE(p, kMinLumaPsnr) << "picture " << i << " matches none of ffmpeg's frames " << next << ".."
                                   << next + 7 << " (best: " << k << ")";
        if (p < kMinLumaPsnr) break;
        w.frames.push_back(k);
        w.dropped += k - next;
        next = k + 1;
        w.worst_psnr = std::min(w.worst_psnr, p);
    }
    return w;
}

// Title 1 with every picture shown, at the pace of the slowest part: every
// picture in display order from the first frame on, each matching ffmpeg's,
// none left out; the sound is the AC-3 stream's from its first sample.
TEST_F(EndToEnd, TitlePicturesAndAc3SoundMatchFfmpeg) {
    dvdplay::SessionOptions o;
    o.title = 1;
    o.seconds = 3.0;
    o.subpicture_display = 0;  // ffmpeg's pictures have no subtitles
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    const std::vector<const Shown*> pictures = decoded(r);
    // 3 s of sound, the pictures at most a lead behind it: 75 frames less a few.
    ASSERT_GE(pictures.size(), 60u);
    ASSERT_GE(title_one_without_subtitles().size(), 140u);
    const FrameWalk w = walk_title_one(pictures);
    ASSERT_EQ(w.frames.size(), pictures.size());
    EXPECT_EQ(w.frames.front(), 0u) << "the title starts with its first picture";
    EXPECT_EQ(w.dropped, 0u) << "a picture was left out";
    std::printf("pictures: %zu shown in order, worst luma PSNR %.2f dB\n", pictures.size(), w.worst_psnr);

    const auto ours = as_samples(r.result.pcm);
    ASSERT_EQ(r.result.channels, 2);
    ASSERT_EQ(r.result.sample_rate, 48000u);
    const auto ac3 = e2e::reference_pcm(vob("VTS_01_1.VOB").string(), 0x80, 2);
    const e2e::SoundMatch m = e2e::match_sound(ours, ac3, 2, 0, 2400);
    EXPECT_GE(m.snr_db, kMinAc3Snr);
    EXPECT_EQ(m.lag, 0) << "the sound starts with the stream's first sample";
    EXPECT_GE(m.frames, 48000u * 2);
    std::printf("AC-3 sound: SNR %.1f dB over %zu frames, lag %ld frames\n", m.snr_db, m.frames, m.lag);
}

// Title 1 at real time, in the release build: the sound's clock reports
// come a buffer (384 ms of AC-3) apart and the picture clock runs on its
// own between them, so only real time lets every picture meet its time.
// Few pictures come late enough to be dropped, and the pictures keep step
// with the sound.
TEST_F(EndToEnd, TitleAtRealTimeKeepsPicturesInStepWithTheSound) {
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "a sanitizer build does not decode in real time";
    dvdplay::SessionOptions o;
    o.title = 1;
    o.seconds = 3.0;
    o.speed = 1.0;
    o.subpicture_display = 0;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    const std::vector<const Shown*> pictures = decoded(r);
    ASSERT_GE(pictures.size(), 40u);
    const FrameWalk w = walk_title_one(pictures);
    ASSERT_EQ(w.frames.size(), pictures.size());
    EXPECT_EQ(w.frames.front(), 0u) << "the title starts with its first picture";
    std::printf("pictures: %zu shown in order, %zu dropped, worst luma PSNR %.2f dB\n", pictures.size(), w.dropped,
                w.worst_psnr);
    EXPECT_LT(w.dropped, pictures.size() / 4);
    // The sound clock when the picture was flipped, less the picture's own
    // time (both streams start at 0.16 s, so frame k belongs 40 ms x k after
    // the first sound): positive means the picture came after its sound.
    // The first second is left out: the sound starts before the first
    // picture is decoded and the video catches up.
    std::vector<double> offsets;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i]->audio_ms >= 1000) offsets.push_back(pictures[i]->audio_ms - 40.0 * static_cast<double>(w.frames[i]));
    ASSERT_GE(offsets.size(), 10u);
    std::sort(offsets.begin(), offsets.end());
    const double median = offsets[offsets.size() / 2];
    std::printf("A/V offset after the first second: median %.0f ms, range [%.0f, %.0f] ms over %zu pictures\n",
                median, offsets.front(), offsets.back(), offsets.size());
    // Step is only to be had while the decoder keeps real time: where the
    // machine was too busy for that (many pictures dropped), the offset is
    // printed, not judged.
    if (w.dropped * 10 <= pictures.size()) {
        EXPECT_LT(std::abs(median), 80.0);
    } else {
        std::printf("the decoder did not keep real time here (%zu pictures dropped): offset not judged\n", w.dropped);
    }
}

// The second audio stream, chosen half a second into the title: the AC-3
// sound already in the audio host's input ring plays out first (up to 2 s
// of it), then the sound is the LPCM stream's, sample for sample. Its tone
// repeats every 1/660 s, so the lag printed is known only up to whole
// periods.
TEST_F(EndToEnd, LpcmStreamChosenWhilePlayingMatchesFfmpeg) {
    dvdplay::SessionOptions o;
    o.title = 1;
    o.audio_stream = 1;
    o.seconds = 4.0;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    ASSERT_EQ(r.result.audio_change_result, 0u);
    ASSERT_EQ(r.result.channels, 2);
    // The last second: well after the switch.
    std::vector<std::int16_t> ours = as_samples(r.result.pcm);
    ASSERT_GT(ours.size(), 2u * 96000);
    const long skipped = static_cast<long>(ours.size() / 2) - 48000;
    ours.erase(ours.begin(), ours.end() - 2 * 48000);
    const auto lpcm = e2e::reference_pcm(vob("VTS_01_1.VOB").string(), 0xA1, 2);
    const e2e::SoundMatch m = e2e::match_sound(ours, lpcm, 2, skipped, 4800);
    std::printf("LPCM sound: SNR %.1f dB over %zu frames, lag %ld frames from the sound's start\n", m.snr_db,
                m.frames, m.lag - skipped);
    EXPECT_GE(m.snr_db, kMinLpcmSnr);
    EXPECT_GE(m.frames, 40000u);
}

// lsdvd's count of titles and chapters.
std::vector<std::uint32_t> lsdvd_chapters() {
    std::ifstream in(fixtures() / "lsdvd.txt");
    std::vector<std::uint32_t> chapters;
    const std::regex title(R"(^Title: \d+, Length: [0-9:.]+ Chapters: (\d+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, title)) chapters.push_back(static_cast<std::uint32_t>(std::stoul(m[1])));
    }
    return chapters;
}

TEST_F(EndToEnd, ChapterPlayStartsAtTheChapterLsdvdNames) {
    dvdplay::SessionOptions o;
    o.title = 1;
    o.chapter = 3;
    // A number of pictures rather than a stretch of sound: a loaded machine
    // may show none in the first half second. The chapter lasts 1.2 s and
    // its post-command then calls the menu, so the count is not tied to the
    // title domain; the first pictures are the chapter's.
    o.until = [](const dvdplay::Progress& p) { return p.pictures >= 8; };
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.chapters, lsdvd_chapters());
    const std::vector<const Shown*> pictures = decoded(r);
    ASSERT_FALSE(pictures.empty());
    // Chapter 3 starts at 4.8 s: frame 120.
    const auto& reference = reference_pictures("VTS_01_1.VOB", 720, 576);
    const auto [k, p] = best_match(pictures.front()->luma, reference, 0, reference.size());
    EXPECT_EQ(k, 120u);
    EXPECT_GE(p, kMinLumaPsnr);
}

// What a press of a menu button led to: the session plays on until ten
// pictures have been shown since the navigator reported the title. A
// short title may be played out, and the navigator back in the menu, well
// before its pictures are: they are counted wherever the navigator is.
struct ButtonOutcome {
    Recorded recorded;
    bool title_reached = false;
};

ButtonOutcome press(std::uint32_t button, std::uint32_t title, double press_after = -1) {
    dvdplay::SessionOptions o;
    o.buttons = {button};
    o.press_after = press_after;
    ButtonOutcome out;
    o.until = [title, &out, seen = std::uint64_t{0}](const dvdplay::Progress& p) mutable {
        if (!out.title_reached && p.domain == 6 && p.title == title) {
            out.title_reached = true;
            seen = p.pictures;
        }
        return out.title_reached && p.pictures >= seen + 10;
    };
    out.recorded = record(o);
    return out;
}

// The first picture of title 1 that a button press led to, as ffmpeg's
// frame number; nullopt when none was shown.
std::optional<std::size_t> first_title_one_frame(const Recorded& r) {
    const auto& reference = reference_pictures("VTS_01_1.VOB", 720, 576);
    for (const Shown& s : r.shown) {
        const auto [k, p] = best_match(s.luma, reference, 0, reference.size());
        if (p >= kMinLumaPsnr) return k;
    }
    return std::nullopt;
}

TEST_F(EndToEnd, MenuButtonsGoWhereTheAuthoredCommandsSay) {
    // b1: g1 = 1, jump title 1: the title from its first picture.
    {
        const ButtonOutcome b1 = press(1, 1);
        ASSERT_EQ(b1.recorded.result.error, "");
        EXPECT_TRUE(b1.title_reached);
        EXPECT_EQ(b1.recorded.result.final_domain, 6);
        EXPECT_EQ(b1.recorded.result.final_title, 1u);
        EXPECT_EQ(first_title_one_frame(b1.recorded), std::optional<std::size_t>(0));
    }
    // b3: jump title 2, an NTSC title set.
    {
        const ButtonOutcome b3 = press(3, 2);
        ASSERT_EQ(b3.recorded.result.error, "");
        EXPECT_TRUE(b3.title_reached);
        const std::vector<const Shown*> pictures = decoded(b3.recorded);
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.back()->width, 720u);
        EXPECT_EQ(pictures.back()->height, 480u);
    }
}

// A button pressed as the menu appears, while the video side is still
// making (or placing) the menu's overlay: the title it jumps to is shown
// whole. Title 2 is NTSC, so its overlay is made anew at its own size and
// stays hidden until the window is placed for it; a clock that ran on
// meanwhile played the title out before its first picture (about one run
// in three pressed 0.06-0.1 s after the menu appeared). Title 1 keeps the
// menu's size and starts at its first picture.
TEST_F(EndToEnd, ButtonPressedAsTheMenuAppearsShowsTheWholeTitle) {
    const auto& title_two = reference_pictures("VTS_02_1.VOB", 720, 480);
    ASSERT_FALSE(title_two.empty());
    constexpr int kRounds = 3;
    int refused = 0, pressed = 0;
    for (const double press_after : {0.0, 0.03, 0.06, 0.08, 0.1, 0.15, 0.2, 0.3}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "button 3 pressed " << press_after << " s after the menu, run " << round);
            dvdplay::SessionOptions o;
            o.buttons = {3};
            o.press_after = press_after;
            o.seconds = 1 + title_sound_seconds("VTS_02_1.VOB");
            const Recorded r = record(o);
            ASSERT_EQ(r.result.error, "");
            // A press before the menu's buttons are known is refused and is
            // made again once the menu has waited again: the last is taken.
            ASSERT_FALSE(r.result.button_results.empty());
            refused += static_cast<int>(std::count_if(r.result.button_results.begin(), r.result.button_results.end(),
                                                      [](std::uint32_t rc) { return rc != 0; }));
            ASSERT_EQ(r.result.button_results.back(), 0u) << "the press was never taken";
            std::set<std::size_t> frames;
            for (const Shown* s : decoded(r)) {
                if (s->width != 720 || s->height != 480) continue;
                const auto [k, p] = best_match(s->luma, title_two, 0, title_two.size());
                if (p >= kMinLumaPsnr) frames.insert(k);
            }
            ++pressed;
            // The title from its first picture on, the most of it: the
            // session ends on the sound's length, which runs ahead of the
            // pictures on a busy machine, so its last pictures may not come.
            EXPECT_TRUE(frames.count(0)) << "the title's first picture was not shown";
            EXPECT_GE(frames.size() * 4, title_two.size() * 3) << frames.size() << " of " << title_two.size()
                                                               << " pictures of title 2 shown";
        }
    }
    std::printf("button 3: %d presses taken, %d refused before the menu's buttons were known\n", pressed, refused);
    for (const double press_after : {0.0, 0.06, 0.1, 0.2}) {
        SCOPED_TRACE(testing::Message() << "button 1 pressed " << press_after << " s after the menu");
        const ButtonOutcome b1 = press(1, 1, press_after);
        ASSERT_EQ(b1.recorded.result.error, "");
        ASSERT_FALSE(b1.recorded.result.button_results.empty());
        ASSERT_EQ(b1.recorded.result.button_results.back(), 0u) << "the press was never taken";
        EXPECT_TRUE(b1.title_reached);
        EXPECT_EQ(first_title_one_frame(b1.recorded), std::optional<std::size_t>(0));
    }
}

// b2: g1 = 2, jump title 1, whose pre-command then sets g3 = 7 with a link
// to chapter 3 (dvdauthor's "71 05 0003 0007 0003"). Chapter 3 (4.8 s to
// the title's end) plays in title 1, then the post-commands call the menu.
// The navigator runs a second ahead of what is shown, so title 1 is current
// only briefly, too briefly for a session that polls on a busy machine to
// be sure to see it: the session plays on until more pictures than the
// menu's own were shown and the menu has been back for 2 s (the menu's
// start waits for the chapter to play out); the pictures tell what played.
TEST_F(EndToEnd, MenuButtonTwoPlaysChapterThreeThroughTheTitlesPreCommand) {
    constexpr std::uint64_t kMenuPictures = 24;  // the menu's own, and a few clears
    dvdplay::SessionOptions o;
    o.buttons = {2};
    double back_in_menu_at = -1;
    o.until = [&](const dvdplay::Progress& p) {
        if (p.pictures <= kMenuPictures + 4 || p.domain != 4) return false;
        if (back_in_menu_at < 0) back_in_menu_at = p.wall_seconds;
        return p.wall_seconds - back_in_menu_at >= 2.0;
    };
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_GE(back_in_menu_at, 0.0) << "the menu never came back after the chapter's pictures";
    EXPECT_EQ(r.result.final_domain, 4) << "the post-commands call the menu";
    const auto& reference = reference_pictures("VTS_01_1.VOB", 720, 576);
    std::vector<std::size_t> frames;
    for (const Shown* s : decoded(r)) {
        const auto [k, p] = best_match(s->luma, reference, 0, reference.size());
        if (p >= kMinLumaPsnr) frames.push_back(k);
    }
    ASSERT_FALSE(frames.empty()) << "no picture of title 1 was shown";
    EXPECT_EQ(frames.front(), 120u) << "chapter 3 starts at 4.8 s";
    // Played out: the chapter's last pictures were shown before the menu.
    EXPECT_GE(frames.back() + 3, reference.size()) << "last picture shown: " << frames.back();
}

// Title 1's cells are short (at most 2.4 s): a pause lands on one, answers at
// once, and the title plays on to its end after PauseOff.
TEST_F(EndToEnd, PauseOnAShortCellPausesAndPlaysOn) {
    dvdplay::SessionOptions o;
    o.title = 1;
    o.pause_at = 1.0;
    o.pause_hold = 0.5;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.pause_on_result, 0u);
    EXPECT_EQ(r.result.pause_off_result, 0u);
    ASSERT_GE(r.result.pause_on_seconds, 0.0);
    ASSERT_GE(r.result.pause_off_seconds, 0.0);
    EXPECT_LT(r.result.pause_on_seconds, 0.4);
    EXPECT_LT(r.result.pause_off_seconds, 0.4);
    // The title played on past the pause at 1 s to its end: every cell's
    // sound was heard before the navigator moved on, the last one's too.
    EXPECT_NEAR(r.result.sound_seconds, title_sound_seconds("VTS_01_1.VOB"), 0.1);
}

// A folder holding VIDEO_TS, declared as a drive, has files but no sectors:
// the navigator opens it with open flags 1 and the title plays from its files.
TEST_F(EndToEnd, AFolderDrivePlaysTheTitle) {
    dvdplay::SessionOptions o;
    o.disc = (fixtures() / "folder").string();
    o.title = 1;
    o.until = [seen = std::uint64_t{0}](const dvdplay::Progress& p) mutable {
        if (p.domain != 6 || p.title != 1) return false;
        if (seen == 0) seen = p.pictures;
        return p.pictures >= seen + 10;
    };
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.final_domain, 6);
    EXPECT_EQ(r.result.final_title, 1u);
    EXPECT_EQ(first_title_one_frame(r), std::optional<std::size_t>(0));
}

// Half a disc image (cut by the fixture script): title 1 plays what the
// image holds, then stops with the read failure reported (message 2027,
// the engine's code) instead of ending as if played out.
TEST_F(EndToEnd, HalfADiscImageReportsItsReadFailure) {
    constexpr std::uint32_t kReadFailed = 0x4000D;
    const fs::path half = fixtures() / "half.iso";
    ASSERT_TRUE(fs::exists(half));
    dvdplay::SessionOptions o;
    o.disc = half.string();
    o.title = 1;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    // The session ends at the error, as the player releases the disc there.
    EXPECT_EQ(r.result.end_reason, dvdplay::EndReason::EngineError);
    EXPECT_FALSE(r.result.end_of_stream) << "the cut title ended as if played out";
    EXPECT_TRUE(has_message(r.result, platform::kMessageEngineError));
    EXPECT_EQ(r.result.last_error, kReadFailed);
    EXPECT_NE(std::find(r.result.engine_errors.begin(), r.result.engine_errors.end(), kReadFailed),
              r.result.engine_errors.end());
    EXPECT_FALSE(decoded(r).empty());  // what the image holds was shown
}

// Title 2 ends and its post-command calls the menu: message 2024 comes once
// the title has been played out, its last picture shown and its last
// sample heard, before the menu replaces it.
TEST_F(EndToEnd, EndOfStreamArrivesAsMessage2024) {
    dvdplay::SessionOptions o;
    o.title = 2;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_TRUE(r.result.end_of_stream);
    EXPECT_TRUE(has_message(r.result, platform::kMessageEndOfStream));
    EXPECT_NEAR(r.result.sound_seconds, title_sound_seconds("VTS_02_1.VOB"), 0.1);
    // The title's pictures are NTSC; the menu's that may follow are PAL.
    const Shown* last = nullptr;
    for (const Shown* s : decoded(r))
        if (s->height == 480) last = s;
    ASSERT_NE(last, nullptr);
    const auto& reference = reference_pictures("VTS_02_1.VOB", 720, 480);
    ASSERT_FALSE(reference.empty());
    const auto [k, p] = best_match(last->luma, reference, 0, reference.size());
    EXPECT_EQ(k, reference.size() - 1) << "the last picture shown is ffmpeg's frame " << k << " of " << reference.size();
    EXPECT_GE(p, kMinLumaPsnr);
}

// The session stops at message 2024 while title 2's post-command starts the
// menu cell: the stop overtakes that start, which then leaves the splitter
// unstarted instead of starting it on the ring the stop emptied (the
// splitter's "unknown stream", 0xC0004, with message 2027).
TEST_F(EndToEnd, StopAtTheTitlesEndReportsNoError) {
    constexpr std::uint32_t kUnknownStream = 0xC0004;
    dvdplay::SessionOptions o;
    o.title = 2;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    ASSERT_TRUE(r.result.end_of_stream);
    EXPECT_FALSE(has_message(r.result, platform::kMessageEngineError));
    EXPECT_NE(r.result.last_error, kUnknownStream);
}

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::vector<std::string> loaded_engines() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"Helmsman.so", "Stagehand.so", "Spindle.so", "Sieve.so", "Pictor.so", "Sonora.so",
                                 "Chorus.so", "Layerdec.so"}) {
            if (line.find(name) != std::string::npos &&
                std::find(found.begin(), found.end(), name) == found.end())
                found.push_back(name);
        }
    }
    return found;
}

TEST_F(EndToEnd, StopAndDestroyLeaveNoThreadOrLibraryBehind) {
    const std::size_t before = thread_count();
    dvdplay::SessionOptions o;
    o.title = 1;
    o.seconds = 1.0;
    const Recorded r = record(o);
    ASSERT_EQ(r.result.error, "");
    EXPECT_GT(r.shown.size(), 0u);
    EXPECT_EQ(thread_count(), before);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer builds give the libraries more STB_GNU_UNIQUE symbols
    // (std::ranges customisation points, std::piecewise_construct), and the
    // dynamic loader never unloads an object whose unique symbol was bound.
    std::printf("still mapped after the session (sanitizer build): %zu engine libraries\n", loaded_engines().size());
#else
    EXPECT_EQ(loaded_engines(), std::vector<std::string>{});
#endif
}

}  // namespace
