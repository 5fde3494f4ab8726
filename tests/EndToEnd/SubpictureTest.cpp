// Subpictures through the whole chain: the disc's menu shows its selected
// button's highlight; title 1 with its subtitle
// stream turned on shows each subtitle for the frames ffmpeg's overlay of
// the same title shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "DvdSession.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;

fs::path folder() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "dvd" / "folder" / "VIDEO_TS" : fs::path();
}

using Luma = std::vector<std::uint8_t>;

std::vector<Luma> Play(dvdplay::SessionOptions options, dvdplay::SessionResult& result) {
    std::vector<Luma> shown;
    std::mutex lock;
    options.disc = (folder().parent_path().parent_path() / "dvd.iso").string();
    options.drive = 'V';
    options.every_picture = true;  // none dropped, however slow the build
    options.wall_limit = e2e::kBuildKeepsRealTime ? 30 : 120;
    options.on_picture = [&](const platform::OverlayFrame& f, double) {
        if (f.width != 720 || f.height != 576) return;
        Luma l = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        std::scoped_lock guard(lock);
        shown.push_back(std::move(l));
    };
    result = dvdplay::play(options);
    return shown;
}

// Mean luma over x0..x1, y0..y1 (inclusive).
double Mean(const Luma& l, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) sum += l[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)];
    return sum / ((x1 - x0 + 1) * (y1 - y0 + 1));
}

// The left side of the 4-pixel ring the menu's highlight draws around button b.
double Ring(const Luma& l, int button) {
    const int x = 76 + 200 * (button - 1);
    return Mean(l, x, 400, x + 3, 460);
}

class Subpictures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(folder() / "VIDEO_TS.IFO")) GTEST_SKIP() << "no DVD fixture (tools/make-fixtures.sh)";
    }
};

TEST_F(Subpictures, MenuShowsItsSelectedButton) {
    const auto menu = e2e::reference_luma((folder() / "VIDEO_TS.VOB").string(), 720, 576);
    ASSERT_FALSE(menu.empty());
    const double background = Ring(menu.back(), 1);
    dvdplay::SessionOptions o;
    o.buttons = {1};
    // Pressed as a person would, once the menu has stood a while: in the
    // instrumented builds the highlight reaches the standing picture well
    // after its first still frames.
    o.menu_wait = 2.0;
    bool reached = false;
    o.until = [&reached](const dvdplay::Progress& p) {
        reached |= p.domain == 6 && p.title == 1;
        return reached;
    };
    dvdplay::SessionResult r;
    const std::vector<Luma> shown = Play(o, r);
    ASSERT_EQ(r.error, "");
    // Selected: button 1 ringed in the highlight colour (yellow, luma 210),
    // the others as the background shows them. Activated: the ring turns
    // to the select picture's red (studio-range luma of 255, 0, 0) until
    // the title starts.
    const double red = 16 + 65.481;
    std::size_t selected = 0, activated = 0, activatedAfterSelected = 0;
    for (const Luma& l : shown) {
        const bool othersPlain = std::abs(Ring(l, 2) - background) < 8 && std::abs(Ring(l, 3) - background) < 8;
        selected += Ring(l, 1) > 180 && othersPlain;
        const bool isActivated = std::abs(Ring(l, 1) - red) < 8 && othersPlain;
        activated += isActivated;
        activatedAfterSelected += isActivated && selected > 0;
    }
    EXPECT_GT(selected, 0u) << "no menu picture showed button 1 selected";
    EXPECT_GT(activated, 0u) << "no menu picture showed button 1 activated";
    EXPECT_EQ(activatedAfterSelected, activated) << "the activated look came before the selected one";
}

// ffprobe's subtitle spans of a VOB (90 kHz) and its first picture's stamp.
struct Spans {
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    std::int64_t firstPicture = -1;
};
Spans ProbeSpans(const std::string& vob) {
    Spans spans;
    const auto subs = e2e::run_output("ffprobe -v error -select_streams s -show_entries "
                                      "subtitle=pts,start_display_time,end_display_time -of csv=p=0 '" + vob + "'");
    const auto pics = e2e::run_output("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries "
                                      "frame=pts -of csv=p=0 '" + vob + "'");
    if (!subs || !pics) return spans;
    std::istringstream in(std::string(subs->begin(), subs->end()));
    long long pts, start, end;
    char comma;
    while (in >> pts >> comma >> start >> comma >> end) spans.shown.emplace_back(pts * 9 / 100 + start * 90, pts * 9 / 100 + end * 90);
    spans.firstPicture = std::stoll(std::string(pics->begin(), pics->end()));
    return spans;
}

// Title 1 with its subtitles on: each subtitle box is drawn on exactly the
// frames whose time lies in the span ffprobe gives it (frames next to a show
// or hide may fall either way), and looks as ffmpeg's overlay draws it
// where that shows it too (ffmpeg's overlay starts a subtitle only once its
// packet is read, some frames late, so it is no oracle for the start).
TEST_F(Subpictures, SubtitledTitleShowsEachSubtitleForItsFrames) {
    const std::string vob = (folder() / "VTS_01_1.VOB").string();
    const auto plain = e2e::reference_luma(vob, 720, 576);
    const auto overlay = e2e::run_output("ffmpeg -v error -threads 1 -ifo_palette '" +
                                         (folder() / "VTS_01_0.IFO").string() + "' -i '" + vob +
                                         "' -filter_complex '[0:v:0][0:s:0]overlay' -f rawvideo -pix_fmt yuv420p -");
    ASSERT_TRUE(overlay);
    const std::size_t frame = 720 * 576 * 3 / 2;
    ASSERT_EQ(overlay->size(), plain.size() * frame);
    const Spans spans = ProbeSpans(vob);
    ASSERT_EQ(spans.shown.size(), 2u);
    ASSERT_GE(spans.firstPicture, 0);
    // The two subtitles' boxes (white inside a black border).
    struct Box {
        int x0, y0, x1, y1;
    };
    const Box boxes[2] = {{208, 448, 511, 491}, {128, 68, 591, 91}};
    auto expected = [&](std::size_t k, std::size_t i) {
        const std::int64_t t = spans.firstPicture + 3600 * static_cast<std::int64_t>(k);
        return t >= spans.shown[i].first && t < spans.shown[i].second;
    };
    auto boxMean = [&](const std::uint8_t* luma, const Box& b) {
        double sum = 0;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) sum += luma[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)];
        return sum / ((b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1));
    };

    dvdplay::SessionOptions o;
    o.title = 1;
    o.subpicture_stream = 0;
    dvdplay::SessionResult r;
    const std::vector<Luma> shown = Play(o, r);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.subpicture_change_result, 0u);
    std::size_t compared = 0, wrong = 0, withSubtitle = 0, lookCompared = 0;
    for (const Luma& l : shown) {
        // The picture's frame: the best plain match, the boxes left out.
        std::size_t best = 0;
        double bestError = 1e300;
        for (std::size_t k = 0; k < plain.size(); ++k) {
            double e = 0;
            for (std::size_t i = 0; i < l.size(); i += 97) {
                const std::size_t y = i / 720;
                if ((y >= 440 && y <= 500) || (y >= 60 && y <= 100)) continue;
                const double d = double(l[i]) - double(plain[k][i]);
                e += d * d;
            }
            if (e < bestError) bestError = e, best = k;
        }
        if (bestError / (static_cast<double>(l.size()) / 97.0) > 20.0) continue;  // not a title picture
        const std::uint8_t* with = overlay->data() + best * frame;
        for (std::size_t i = 0; i < 2; ++i) {
            const Box& b = boxes[i];
            const bool want = expected(best, i);
            if ((best > 0 && expected(best - 1, i) != want) || (best + 1 < plain.size() && expected(best + 1, i) != want))
                continue;
            const double ours = boxMean(l.data(), b), bare = boxMean(plain[best].data(), b), theirs = boxMean(with, b);
            const bool drawn = std::abs(ours - bare) > 20;
            ++compared;
            withSubtitle += want;
            if (drawn != want) {
                ++wrong;
                ADD_FAILURE() << "frame " << best << ", subtitle " << i + 1 << ": expected " << want;
            } else if (want && std::abs(theirs - bare) > 20) {
                ++lookCompared;
                EXPECT_LT(std::abs(ours - theirs), 6.0) << "frame " << best << ", subtitle " << i + 1;
            }
        }
    }
    EXPECT_GT(compared, 100u);
    EXPECT_GT(withSubtitle, 30u);
    EXPECT_GT(lookCompared, 20u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
