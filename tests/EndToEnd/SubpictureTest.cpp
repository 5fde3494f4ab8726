// Subpictures through the whole chain: the disc's menu shows its selected
// button's highlight; title 1 with its subtitle
// stream turned on shows each subtitle for the frames ffmpeg's overlay of
// the same title shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Plays the session with every picture shown; `look` sees each picture as
// it is flipped (on the render thread).
std::vector<Luma> Play(dvdplay::SessionOptions options, dvdplay::SessionResult& result,
                       std::function<void(const Luma&)> look = {}) {
    std::vector<Luma> shown;
    std::mutex lock;
    options.disc = (folder().parent_path().parent_path() / "dvd.iso").string();
    options.drive = 'V';
    options.every_picture = true;  // none dropped, however slow the build
    options.wall_limit = e2e::kBuildKeepsRealTime ? 30 : 120;
    options.on_picture = [&](const platform::OverlayFrame& f, double) {
        if (f.width != 720 || f.height != 576) return;
        Luma l = e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height);
        if (look) look(l);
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

// A picture of the menu: the menu's own picture away from the buttons.
bool IsMenuPicture(const Luma& l, const Luma& menu) {
    double e = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < l.size(); i += 53) {
        if (i / 720 >= 380 && i / 720 <= 480) continue;
        e += std::abs(double(l[i]) - double(menu[i]));
        ++n;
    }
    return e / static_cast<double>(n) < 4.0;
}

// Presses button 1 of the disc's menu as a person would: once the menu
// stands, its moving picture played to its last (every picture is shown,
// so that is `menuPictures` pictures of the menu on the screen), with the
// button lit; not after a span of wall time, which a sanitizer build on a
// busy machine may spend before the menu's first picture. Counts with
// Seen() (on the render thread); Poll() from the session's on_poll.
class MenuPress {
public:
    explicit MenuPress(std::size_t menuPictures) : m_menuPictures(menuPictures) {}
    void Seen(bool menuPicture, bool lit) {
        m_menuShown += menuPicture;
        if (lit) m_lit.store(true);
    }
    void Poll(INavigator& nav, const dvdplay::Progress& p) {
        if (m_pressed || p.domain != dvdplay::kDomainManagerMenu || !m_lit.load() || m_menuShown.load() < m_menuPictures)
            return;
        m_result = nav.ButtonSelectAndActivate(1);
        m_pressed = true;
    }
    bool Pressed() const { return m_pressed; }
    std::uint32_t Result() const { return m_result; }

private:
    const std::size_t m_menuPictures;
    std::atomic<std::size_t> m_menuShown{0};
    std::atomic<bool> m_lit{false};
    bool m_pressed = false;
    std::uint32_t m_result = 0;
};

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
    // Selected: button 1 ringed in the highlight colour (yellow, luma 210),
    // the others as the background shows them.
    auto othersPlain = [&](const Luma& l) {
        return std::abs(Ring(l, 2) - background) < 8 && std::abs(Ring(l, 3) - background) < 8;
    };
    auto isSelected = [&](const Luma& l) { return Ring(l, 1) > 180 && othersPlain(l); };
    dvdplay::SessionOptions o;
    MenuPress press(menu.size());
    o.on_poll = [&press](INavigator& nav, const dvdplay::Progress& p) { press.Poll(nav, p); };
    bool reached = false;
    o.until = [&reached](const dvdplay::Progress& p) {
        reached |= p.domain == 6 && p.title == 1;
        return reached;
    };
    dvdplay::SessionResult r;
    const std::vector<Luma> shown =
        Play(o, r, [&](const Luma& l) { press.Seen(IsMenuPicture(l, menu.front()), isSelected(l)); });
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(press.Pressed()) << "the menu never stood with button 1 selected";
    EXPECT_EQ(press.Result(), 0u);
    // Activated: the ring turns to the select picture's red (studio-range
    // luma of 255, 0, 0) until the title starts.
    const double red = 16 + 65.481;
    std::size_t selected = 0, activated = 0, activatedAfterSelected = 0;
    for (const Luma& l : shown) {
        selected += isSelected(l);
        const bool isActivated = std::abs(Ring(l, 1) - red) < 8 && othersPlain(l);
        activated += isActivated;
        activatedAfterSelected += isActivated && selected > 0;
    }
    EXPECT_GT(selected, 0u) << "no menu picture showed button 1 selected";
    EXPECT_GT(activated, 0u) << "no menu picture showed button 1 activated";
    EXPECT_EQ(activatedAfterSelected, activated) << "the activated look came before the selected one";
}

// A button's rectangle (inclusive) as the menu's first NAV pack gives it: the
// PCI's button table after its highlight information and colour table.
struct Rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
Rect NavRectangle(const fs::path& vob, int button) {
    std::ifstream in(vob, std::ios::binary);
    std::vector<char> pack(2048);
    if (!in.read(pack.data(), 2048)) return {};
    constexpr std::size_t kPciData = 0x2D, kButtons = 96 + 22 + 24, kButtonSize = 18;
    const auto* b = reinterpret_cast<const std::uint8_t*>(pack.data()) + kPciData + kButtons +
                    kButtonSize * static_cast<std::size_t>(button - 1);
    std::uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | b[i];
    return {static_cast<int>((v >> 36) & 0x3FF), static_cast<int>((v >> 12) & 0x3FF), static_cast<int>((v >> 24) & 0x3FF),
            static_cast<int>(v & 0x3FF)};
}

// The menu's button picture (tools/fixtures/dvd.sh): a 4-pixel ring on the
// 168 x 68 box of each button; only these pixels carry a pattern code.
bool OnRing(int x, int y) {
    for (int left : {76, 276, 476}) {
        const bool outer = x >= left && x <= left + 167 && y >= 396 && y <= 463;
        const bool inner = x >= left + 4 && x <= left + 163 && y >= 400 && y <= 459;
        if (outer && !inner) return true;
    }
    return false;
}

// Every menu picture with button 1 selected, each time the menu is entered
// (first play, and again after title 1 calls it), the first picture of each
// entry included: exactly the ring pixels inside button 1's NAV rectangle
// are lit in the highlight colour (yellow, studio-range luma 210), and
// nothing else.
TEST_F(Subpictures, HighlightLightsExactlyTheNavRectangleEachTimeTheMenuIsEntered) {
    const auto menu = e2e::reference_luma((folder() / "VIDEO_TS.VOB").string(), 720, 576);
    ASSERT_FALSE(menu.empty());
    const Rect rect = NavRectangle(folder() / "VIDEO_TS.VOB", 1);
    ASSERT_LE(rect.x0, rect.x1);
    dvdplay::SessionOptions o;
    MenuPress press(menu.size());
    o.on_poll = [&press](INavigator& nav, const dvdplay::Progress& p) { press.Poll(nav, p); };
    bool titleSeen = false;
    std::uint64_t backAt = 0;
    o.until = [&](const dvdplay::Progress& p) {
        titleSeen |= p.domain == 6 && p.title == 1;
        if (!titleSeen || p.domain != 4 || p.title != 0) return false;
        if (backAt == 0) backAt = p.pictures;
        return p.pictures >= backAt + 40;
    };
    dvdplay::SessionResult r;
    const std::vector<Luma> shown =
        Play(o, r, [&](const Luma& l) { press.Seen(IsMenuPicture(l, menu.front()), Ring(l, 1) > 180); });
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(press.Pressed()) << "the first menu never stood with button 1 lit";
    EXPECT_EQ(press.Result(), 0u);
    ASSERT_TRUE(titleSeen);
    auto isMenu = [&](const Luma& l) { return IsMenuPicture(l, menu.front()); };
    const double red = 16 + 65.481;
    std::size_t entries = 0, checked = 0, wrongPictures = 0;
    bool inMenu = false, leaving = false;
    // The session's stop takes the highlight off the standing picture: the
    // pictures drawn after the last lit one are that stop's.
    std::size_t end = shown.size();
    while (end > 0 && Ring(shown[end - 1], 1) < 180) --end;
    for (std::size_t k = 0; k < end; ++k) {
        const Luma& l = shown[k];
        if (!isMenu(l)) {
            inMenu = false;
            continue;
        }
        const bool first = !inMenu;
        inMenu = true;
        entries += first;
        if (first) leaving = false;
        // From the press on (the activated look, a red ring, then the
        // highlight taken off as the title starts) the menu is being left.
        leaving |= !first && std::abs(Ring(l, 1) - red) < 8;
        if (leaving) continue;
        std::size_t wrong = 0;
        for (int y = 380; y <= 480; ++y) {
            for (int x = 60; x <= 660; ++x) {
                const bool lit = std::abs(int(l[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)]) - 210) <= 6;
                const bool want = OnRing(x, y) && rect.Contains(x, y);
                if (lit != want && ++wrong <= 4)
                    ADD_FAILURE() << "picture " << k << (first ? " (the menu's first)" : "") << ": pixel " << x << "," << y
                                  << (want ? " not lit" : " lit");
            }
        }
        ++checked;
        wrongPictures += wrong != 0;
    }
    EXPECT_EQ(entries, 2u) << "the menu was not shown, then shown again after the title";
    std::printf("[ figures  ] %zu menu pictures checked over %zu menu entries\n", checked, entries);
    EXPECT_GT(checked, 10u);
    EXPECT_EQ(wrongPictures, 0u);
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
                // A sanitizer build's render clock may put a unit one picture
                // off its time: counted below, not failed one by one.
                if (e2e::kBuildKeepsRealTime)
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
    EXPECT_LE(wrong, e2e::kBuildKeepsRealTime ? 0u : compared / 50);
}

}  // namespace
