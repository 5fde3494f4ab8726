// The navigator as the viewer meets it, through INavigator on the whole
// chain: chapter skips that play on, a title played to its last picture
// before the navigator says it stopped, and a panel position and chapter
// that tell the picture on screen. The disc (fixtures/chapters) has no
// menus and one title of 150 pictures in four cells and three chapters;
// each picture shows its own number, so every check is made against the
// picture that was shown, never against the wall clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "DvdSession.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 150;       // the title's pictures, 0..149
constexpr int kPictureMs = 40;       // 25 a second
constexpr int kChapterStart[] = {0, 50, 100};  // first picture of chapters 1..3
constexpr std::uint32_t kPositionSlackMs = 250;

fs::path disc() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "chapters" / "folder" : fs::path();
}

int chapter_of(int picture) {
    int chapter = 1;
    for (int c = 1; c < 3; ++c)
        if (picture >= kChapterStart[c]) chapter = c + 1;
    return chapter;
}

// The number a picture shows: eight stripes of 90 pixels in the band across
// the middle, least significant bit on the left, white for a 1. -1 for a
// picture that is not one of the title's (a clear, another size).
int picture_number(const platform::OverlayFrame& f) {
    if (f.width != 720 || f.height != 576) return -1;
    auto luma = [&f](int x, int y) { return f.bytes[static_cast<std::ptrdiff_t>(y) * f.pitch + x * 2]; };
    // The display's clear is video black all over; the title's pictures
    // have a test pattern above and below the band.
    bool black = true;
    for (int y : {40, 120, 440, 520})
        for (int x = 20; x < 720; x += 100) black = black && luma(x, y) == 16;
    if (black) return -1;
    const std::uint8_t* row = f.bytes + static_cast<std::ptrdiff_t>(288) * f.pitch;
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const std::uint8_t y = row[(bit * 90 + 45) * 2];  // YUYV: luma at even bytes
        if (y > 60 && y < 190) return -1;
        if (y >= 190) n |= 1 << bit;
    }
    return n < kPictures ? n : -1;
}

std::uint32_t to_ms(const Helmsman::tagDvdTime& t) { return Helmsman::dvd_time_to_ms(t); }

// What the viewer saw: every picture's number in the order shown.
struct Screen {
    std::mutex lock;
    std::vector<int> shown;
    std::atomic<int> last{-1};
    std::atomic<int> count{0};

    void add(const platform::OverlayFrame& f) {
        if (!f.visible) return;
        const int n = picture_number(f);
        if (n < 0) return;
        std::scoped_lock guard(lock);
        shown.push_back(n);
        last.store(n);
        count.fetch_add(1);
    }
    std::vector<int> since(std::size_t from) {
        std::scoped_lock guard(lock);
        return {shown.begin() + static_cast<std::ptrdiff_t>(std::min(from, shown.size())), shown.end()};
    }
};

dvdplay::SessionOptions title_session(Screen& screen) {
    dvdplay::SessionOptions o;
    o.disc = disc().string();
    o.drive = 'V';
    o.title = 1;
    o.wall_limit = 120;  // a hang's bound, far above a play in the slowest build
    o.keep_sound = false;
    o.on_picture = [&screen](const platform::OverlayFrame& f, double) { screen.add(f); };
    return o;
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(disc() / "VIDEO_TS" / "VTS_01_0.IFO")) GTEST_SKIP() << "no chapters fixture (tools/make-fixtures.sh)";
    }
};

// Next and previous chapter, from several places: the pictures jump to the
// chapter's first picture and then play on, with the sound, for a second of
// the new chapter. A freeze shows as a session that reaches its wall limit.
enum class Skip { Next, Previous };
struct SkipCase {
    const char* name;
    int skip_at;      // skip once this picture has been shown
    Skip skip;
    int first;        // the first picture of the chapter skipped to
};

TEST_F(Navigation, ChapterSkipsPlayOnFromTheChaptersFirstPicture) {
    // Played at 1x and judged against the shown picture's time: a
    // sanitizer build does not keep real time.
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "a sanitizer build does not play in real time";
    const SkipCase cases[] = {
        {"next from chapter 1", 10, Skip::Next, 50},
        // In a chapter's last second the navigator has sent the next cell.
        {"next late in chapter 1", 42, Skip::Next, 50},
        {"next from chapter 2", 60, Skip::Next, 100},
        {"previous from chapter 2", 60, Skip::Previous, 0},
        {"previous from chapter 3", 110, Skip::Previous, 50},
        {"next from chapter 2's second cell", 85, Skip::Next, 100},
    };
    int stalls = 0;
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        dvdplay::SessionOptions o = title_session(screen);
        o.speed = 1.0;  // the viewer's pace: the navigator runs its second ahead
        bool skipped = false;
        std::uint32_t skip_result = 0;
        std::size_t shown_at_skip = 0;
        double sound_at_skip = 0;
        o.on_poll = [&](INavigator& nav, const dvdplay::Progress& p) {
            if (skipped || p.domain != 6 || screen.last.load() < c.skip_at) return;
            shown_at_skip = static_cast<std::size_t>(screen.count.load());
            sound_at_skip = p.sound_ms;
            skip_result = c.skip == Skip::Next ? nav.NextPGSearch() : nav.PrevPGSearch();
            skipped = true;
        };
        o.until = [&](const dvdplay::Progress& p) {
            if (!skipped) return false;
            const std::vector<int> after = screen.since(shown_at_skip);
            const bool reached = std::any_of(after.begin(), after.end(), [&](int n) {
                return n >= c.first + 25 && n < c.first + 50;
            });
            return reached && p.sound_ms >= sound_at_skip + 1000;
        };
        const dvdplay::SessionResult r = dvdplay::play(o);
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(skipped);
        EXPECT_EQ(skip_result, 0u);
        if (r.end_reason != dvdplay::EndReason::Until) ++stalls;
        EXPECT_EQ(r.end_reason, dvdplay::EndReason::Until)
            << "playback did not go on after the skip: " << dvdplay::end_reason_text(r.end_reason)
            << ", last picture " << screen.last.load();
        // Pictures already on their way may still come; then the chapter's
        // first picture, then it plays in order.
        const std::vector<int> after = screen.since(shown_at_skip);
        if (std::getenv("NAV_TRACE")) {
            std::printf("skip at %zu shown:", shown_at_skip);
            for (int n : screen.since(0)) std::printf(" %d", n);
            std::printf("\n");
        }
        const auto jump = std::find_if(after.begin(), after.end(), [&](int n) { return n >= c.first && n < c.first + 25; });
        ASSERT_NE(jump, after.end()) << "no picture of the chapter skipped to was shown";
        EXPECT_EQ(*jump, c.first) << "the chapter starts at its first picture";
        EXPECT_TRUE(std::is_sorted(jump, after.end())) << "the new chapter plays in order";
    }
    std::printf("chapter skips: %zu done, %d stalled\n", std::size(cases), stalls);
}

// Played to its end, the title's every picture and all its sound come out
// and the splitter reports the end of the stream before the navigator says
// it stopped (domain 2); the session ends there.
TEST_F(Navigation, ATitleThatEndsWithExitIsPlayedToItsLastPictureFirst) {
    struct EndCase {
        const char* name;
        double lead_ms;  // how far the sound may run ahead of the pictures
    };
    const EndCase cases[] = {{"paced by the pictures", 120}, {"as fast as the chain plays", 1000}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        dvdplay::SessionOptions o = title_session(screen);
        o.lead_ms = c.lead_ms;
        int last_before_stop = -2;
        double stopped_wall = -1, last_picture_wall = -1;  // wall seconds of the session
        int seen_last = -1;
        o.on_poll = [&](INavigator&, const dvdplay::Progress& p) {
            const int last = screen.last.load();
            if (last != seen_last) {
                seen_last = last;
                last_picture_wall = p.wall_seconds;
            }
            if (p.domain == 2 && stopped_wall < 0) {
                stopped_wall = p.wall_seconds;
                last_before_stop = last;
            }
        };
        const dvdplay::SessionResult r = dvdplay::play(o);
        ASSERT_EQ(r.error, "");
        // Played out (2024) before the navigator said it stopped: the
        // session then ends on the exit; a 2024 that comes after the stop
        // ends it as "played out".
        EXPECT_EQ(r.end_reason, dvdplay::EndReason::NavigatorExited)
            << dvdplay::end_reason_text(r.end_reason) << ": the navigator stopped before the title was played out";
        EXPECT_EQ(screen.last.load(), kPictures - 1) << "the title's last picture was shown";
        EXPECT_TRUE(r.end_of_stream) << "no end of stream (2024) came";
        EXPECT_NEAR(r.sound_seconds, kPictures * kPictureMs / 1000.0, 0.1);
        if (stopped_wall >= 0) {
            EXPECT_EQ(last_before_stop, kPictures - 1) << "the navigator said it stopped while the title played";
        }
        // A chain that plays faster than real time is not held back by the
        // cells' playing times: the navigator stops with it.
        const double title_seconds = kPictures * kPictureMs / 1000.0;
        std::printf("%s: last picture after %.2f s, the navigator stopped after %.2f s (wall)\n", c.name,
                    last_picture_wall, r.play_seconds);
        if (last_picture_wall >= 0 && last_picture_wall < title_seconds / 2) {
            EXPECT_LT(r.play_seconds, title_seconds) << "the navigator waited for the cells' times on the wall clock";
        }
    }
}

// The position and chapter the panel polls, against the picture on screen:
// within 250 ms of it, never backwards while playing forward (across cell
// and chapter starts too), kept while paused, and after a previous-chapter
// skip the new chapter's.
TEST_F(Navigation, PositionAndChapterFollowThePictureOnScreen) {
    // Played at 1x and judged against the shown picture's time: a
    // sanitizer build does not keep real time.
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "a sanitizer build does not play in real time";
    struct PositionCase {
        const char* name;
        int pause_at;     // pause once this picture is shown (-1: no pause)
        int previous_at;  // previous chapter once this picture is shown (-1: none)
    };
    const PositionCase cases[] = {
        {"playing through the title", -1, -1},
        {"paused in chapter 1", 30, -1},
        {"paused just before chapter 2", 48, -1},
        {"after previous chapter", -1, 70},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        dvdplay::SessionOptions o = title_session(screen);
        o.speed = 1.0;  // the panel's case: the viewer's pace
        int checked = 0, off = 0, backwards = 0, wrong_chapter = 0, paused_polls = 0, paused_moved = 0;
        std::uint32_t previous_ms = 0;
        int last_picture = -1;
        bool paused = false, skipped = false, done = false;
        std::uint32_t paused_ms = 0;
        int paused_picture = -1;
        std::string first_fault;
        o.on_poll = [&](INavigator& nav, const dvdplay::Progress& p) {
            if (p.domain != 6 || done) return;
            const int before = screen.last.load();
            Helmsman::tagDvdTime t{};
            std::uint32_t part = 0;
            nav.GetPosition(&t);
            nav.GetPartOfTitle(&part);
            const int after = screen.last.load();
            if (before < 0 || before != after) return;  // the picture changed meanwhile
            const std::uint32_t ms = to_ms(t);
            const std::uint32_t shown_ms = static_cast<std::uint32_t>(after * kPictureMs);
            ++checked;
            auto fault = [&](const char* what) {
                if (std::getenv("NAV_TRACE"))
                    std::printf("%s at picture %d: position %u ms, chapter %u\n", what, after, ms, part);
                if (first_fault.empty())
                    first_fault = std::string(what) + " at picture " + std::to_string(after) + ": position " +
                                  std::to_string(ms) + " ms, chapter " + std::to_string(part);
            };
            if ((ms > shown_ms ? ms - shown_ms : shown_ms - ms) > kPositionSlackMs) ++off, fault("off");
            // The screen itself going back (a previous-chapter skip) starts
            // the count again.
            if (after < last_picture) previous_ms = 0;
            last_picture = after;
            if (ms < previous_ms) ++backwards, fault("backwards");
            if (static_cast<int>(part) != chapter_of(after)) ++wrong_chapter, fault("chapter");
            previous_ms = ms;
            if (paused) {
                // Held from the first look after the pause took: the same
                // picture, the same position.
                if (++paused_polls == 1) {
                    paused_ms = ms;
                    paused_picture = after;
                } else if (after == paused_picture && ms != paused_ms) {
                    ++paused_moved;
                }
                if (paused_polls >= 60) {
                    nav.PauseOff();
                    paused = false;
                    done = c.previous_at < 0 && c.pause_at >= 0;
                }
                return;
            }
            if (c.pause_at >= 0 && paused_polls == 0 && after >= c.pause_at) {
                if (nav.PauseOn() == 0) paused = true;
            }
            if (c.previous_at >= 0 && !skipped && after >= c.previous_at) {
                nav.PrevPGSearch();
                skipped = true;
            }
        };
        o.until = [&](const dvdplay::Progress&) {
            if (done) return true;
            const int last = screen.last.load();
            if (c.previous_at >= 0) return skipped && last >= 25 && last < 50;
            return last >= kPictures - 5;
        };
        const dvdplay::SessionResult r = dvdplay::play(o);
        if (std::getenv("NAV_TRACE")) {
            for (int n : screen.since(0)) std::printf(" %d", n);
            std::printf("\n");
        }
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.end_reason, dvdplay::EndReason::Until) << dvdplay::end_reason_text(r.end_reason);
        std::printf("%s: %d looks, %d off by more than %u ms, %d backwards, %d wrong chapter, %d/%d moved while paused\n",
                    c.name, checked, off, kPositionSlackMs, backwards, wrong_chapter, paused_moved, paused_polls);
        EXPECT_GT(checked, 10);
        EXPECT_EQ(off, 0) << first_fault;
        EXPECT_EQ(backwards, 0) << first_fault;
        EXPECT_EQ(wrong_chapter, 0) << first_fault;
        EXPECT_EQ(paused_moved, 0);
    }
}

}  // namespace
