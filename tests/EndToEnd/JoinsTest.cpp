// What a viewer sees across cell joins (the joins fixture): a subtitle whose
// span crosses a join stays on screen for the frames of its span, whether
// the join is seamless (title 1) or the next cell starts the splitter
// again within the same stream (title 2's third cell, which carries a cell
// command). Each shown picture is matched to its frame of ffmpeg's decode,
// so the check holds however slowly the chain plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "DvdSession.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;

fs::path joins() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "joins" : fs::path();
}

using Luma = std::vector<std::uint8_t>;

// ffprobe's subtitle spans of the VOB (90 kHz) and its first picture's stamp.
struct SubtitleSpans {
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    std::int64_t first_picture = -1;
};
SubtitleSpans probe_spans(const std::string& vob) {
    SubtitleSpans spans;
    const auto subs = e2e::run_output("ffprobe -v error -select_streams s -show_entries "
                                      "subtitle=pts,start_display_time,end_display_time -of csv=p=0 '" + vob + "'");
    const auto pics = e2e::run_output("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries "
                                      "frame=pts -of csv=p=0 '" + vob + "'");
    if (!subs || !pics) return spans;
    std::istringstream in(std::string(subs->begin(), subs->end()));
    long long pts, start, end;
    char comma;
    while (in >> pts >> comma >> start >> comma >> end)
        spans.shown.emplace_back(pts * 9 / 100 + start * 90, pts * 9 / 100 + end * 90);
    spans.first_picture = std::stoll(std::string(pics->begin(), pics->end()));
    return spans;
}

// Frames at the start of the subtitle's span, and at the title's end,
// that are not judged.
constexpr long kSettleFrames = 15;
constexpr long kEndFrames = 10;

// The bar's inside (white within its 4-pixel black border).
constexpr int kX0 = 208, kY0 = 448, kX1 = 511, kY1 = 491;

double bar_mean(const std::uint8_t* luma) {
    double sum = 0;
    for (int y = kY0; y <= kY1; ++y)
        for (int x = kX0; x <= kX1; ++x) sum += luma[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)];
    return sum / ((kX1 - kX0 + 1) * (kY1 - kY0 + 1));
}

// The frame of `plain` a shown picture is, the bar's rows left out; -1 when
// none is close (not a picture of the title).
long frame_of(const Luma& l, const std::vector<Luma>& plain) {
    long best = -1;
    double best_error = 1e300;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        double e = 0;
        for (std::size_t i = 0; i < l.size(); i += 97) {
            const std::size_t y = i / 720;
            if (y >= 436 && y <= 504) continue;
            const double d = double(l[i]) - double(plain[k][i]);
            e += d * d;
        }
        if (e < best_error) best_error = e, best = static_cast<long>(k);
    }
    return best_error / (static_cast<double>(l.size()) / 97.0) > 20.0 ? -1 : best;
}

struct JoinCase {
    const char* name;
    std::uint32_t title;
    long join_frame;     // the first frame of the cell whose join the subtitle crosses last
    long restart_frame;  // the first frame after a non-seamless join (-1 none)
};

class CellJoins : public ::testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(joins() / "folder" / "VIDEO_TS" / "VTS_01_0.IFO"))
            GTEST_SKIP() << "no joins fixture (tools/make-fixtures.sh)";
    }
};

TEST_P(CellJoins, SubtitleStaysForItsWholeSpanAcrossTheJoins) {
    const JoinCase& c = GetParam();
    const std::string vob = (joins() / "folder" / "VIDEO_TS" / "VTS_01_1.VOB").string();
    const std::vector<Luma> plain = e2e::reference_luma(vob, 720, 576);
    ASSERT_GE(plain.size(), 170u);
    const SubtitleSpans spans = probe_spans(vob);
    ASSERT_EQ(spans.shown.size(), 1u);
    ASSERT_GE(spans.first_picture, 0);
    auto expected = [&](long k) {
        const std::int64_t t = spans.first_picture + 3600 * static_cast<std::int64_t>(k);
        return t >= spans.shown[0].first && t < spans.shown[0].second;
    };

    std::vector<Luma> shown;
    std::mutex lock;
    dvdplay::SessionOptions o;
    o.disc = (joins() / "folder").string();
    o.title = c.title;
    o.subpicture_stream = 0;
    o.wall_limit = 120;
    o.on_picture = [&](const platform::OverlayFrame& f, double) {
        if (!f.visible || f.width != 720 || f.height != 576) return;
        Luma l = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        std::scoped_lock guard(lock);
        shown.push_back(std::move(l));
    };
    const dvdplay::SessionResult r = dvdplay::play(o);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.subpicture_change_result, 0u);
    ASSERT_FALSE(shown.empty());
    // The slower builds play the same joins (for the sanitizer to watch),
    // but show pictures so far behind the sound that a subtitle's unit may
    // have ended on the clock before its frames come: what a frame shows is
    // judged only where the chain keeps real time.
    if (!e2e::kBuildKeepsRealTime) return;

    std::size_t compared = 0, past_join = 0, wrong = 0;
    std::vector<bool> judged(plain.size(), false);
    for (const Luma& l : shown) {
        const long k = frame_of(l, plain);
        // A frame is judged at its first showing: one drawn again (a
        // standing picture, a redraw while the pictures lag the clock)
        // shows the subpicture of the clock's time.
        // The title's last frames stand at its end and are left out too.
        if (k < 0 || judged[static_cast<std::size_t>(k)] || k + kEndFrames >= static_cast<long>(plain.size())) continue;
        judged[static_cast<std::size_t>(k)] = true;
        const bool want = expected(k);
        // Frames next to the subtitle's hide may fall either way; so may
        // the first frames of its span: its unit comes with the second
        // cell, and a start played as fast as the pictures follow shows the
        // first cell's last pictures late and at once, maybe before the
        // unit is in.
        if ((k > 0 && expected(k - 1) != want) || (k + 1 < static_cast<long>(plain.size()) && expected(k + 1) != want))
            continue;
        if (want && !expected(k - kSettleFrames)) continue;
        // The first picture after a restart of the splitter is drawn at
        // once, before the clock runs again: its subpicture is left to the
        // pictures that follow it.
        if (k == c.restart_frame) continue;
        const bool drawn = std::abs(bar_mean(l.data()) - bar_mean(plain[static_cast<std::size_t>(k)].data())) > 20;
        ++compared;
        past_join += want && k >= c.join_frame;
        if (drawn != want) {
            ++wrong;
            ADD_FAILURE() << "frame " << k << ": subtitle expected " << (want ? "shown" : "hidden");
        }
    }
    EXPECT_GT(compared, 120u);
    EXPECT_GT(past_join, 20u) << "too few pictures of the subtitle's span after the join";
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Joins, CellJoins,
                         ::testing::Values(JoinCase{"SeamlessChapters", 1, 120, -1},
                                           JoinCase{"NonSeamlessCellWithCommand", 2, 120, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pause holds the picture wherever it lands in a title of short cells
// played in real time (the null sound device, as a person hears it): in
// the middle of a cell whose data is all delivered, while the next cell is
// on its way to the engine (which waits for the sound to reach the join),
// and in the middle of the next cell (the title's three cells of 2.4 s
// hold 60 pictures each). Held for a second, no picture more is shown
// until the pause ends; then the title plays on to its end.
TEST(PauseInACellOfAJoin, HoldsThePictureUntilResumed) {
    if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
    if (!fs::exists(joins() / "folder" / "VIDEO_TS" / "VTS_01_0.IFO"))
        GTEST_SKIP() << "no joins fixture (tools/make-fixtures.sh)";
    for (const std::uint64_t pause_at : {15u, 35u, 85u}) {
        SCOPED_TRACE(testing::Message() << "paused after picture " << pause_at);
        dvdplay::SessionOptions o;
        o.disc = (joins() / "folder").string();
        o.title = 1;
        o.sound = dvdplay::SoundDevice::Null;
        o.wall_limit = 120;
        enum class Stage { Playing, Paused, Resumed } stage = Stage::Playing;
        std::uint32_t on_result = 1, off_result = 1;
        double paused_wall = 0;
        std::uint64_t paused_pictures = 0, held_pictures = 0;
        o.on_poll = [&](INavigator& nav, const dvdplay::Progress& p) {
            if (stage == Stage::Playing && p.domain == 6 && p.pictures >= pause_at) {
                on_result = nav.PauseOn();
                stage = Stage::Paused;
                paused_wall = p.wall_seconds;
                paused_pictures = p.pictures;
            } else if (stage == Stage::Paused && p.wall_seconds >= paused_wall + 1.0) {
                held_pictures = p.pictures;
                off_result = nav.PauseOff();
                stage = Stage::Resumed;
            }
        };
        const dvdplay::SessionResult r = dvdplay::play(o);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(stage, Stage::Resumed);
        EXPECT_EQ(on_result, 0u);
        EXPECT_EQ(off_result, 0u);
        // A picture or two may have been on their way to the screen when the
        // pause came (the count was read before the call).
        EXPECT_LE(held_pictures, paused_pictures + 2) << "pictures shown while paused";
        // Played on to the title's end (a build that does not keep real time
        // may drop pictures on the way, so their count is not judged).
        EXPECT_TRUE(r.end_of_stream) << "the title did not play on to its end";
        EXPECT_GT(r.pictures, held_pictures);
    }
}

}  // namespace
