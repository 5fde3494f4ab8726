// The session's video window: the overlay is placed once the video module
// reports its frame buffers (message 2028), and only pictures the viewer
// saw count as shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "DvdSession.h"

namespace {

namespace fs = std::filesystem;

fs::path disc() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "dvd" / "dvd.iso" : fs::path();
}

struct Flips {
    std::mutex lock;
    std::uint64_t visible = 0, hidden = 0;
    std::uint32_t last_width = 0, last_height = 0;
};

TEST(VideoWindow, PicturesOfAPlacedOverlayAreTheOnesCounted) {
    if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
    if (!fs::exists(disc())) GTEST_SKIP() << "no DVD fixture (tools/make-fixtures.sh)";
    Flips flips;
    dvdplay::SessionOptions o;
    o.disc = disc().string();
    o.title = 2;  // NTSC: 720x480, a size the window must follow
    // Every picture shown, however slow the build: the title's pictures
    // all come before the menu's that follow it.
    o.every_picture = true;
    o.wall_limit = 120;
    // The title is short: the navigator may be back in the menu (waiting
    // for the title to play out) well before 20 of its pictures are shown;
    // they are counted from the title on, wherever the navigator is.
    bool title_reached = false;
    std::uint64_t before_title = 0;
    o.until = [&](const dvdplay::Progress& p) {
        if (!title_reached && p.domain == 6 && p.title == 2) {
            title_reached = true;
            before_title = p.pictures;
        }
        return title_reached && p.pictures >= before_title + 20;
    };
    o.on_picture = [&](const platform::OverlayFrame& f, double) {
        std::scoped_lock guard(flips.lock);
        if (!f.visible) {
            ++flips.hidden;
            return;
        }
        ++flips.visible;
        flips.last_width = f.destination.width();
        flips.last_height = f.destination.height();
    };
    const dvdplay::SessionResult r = dvdplay::play(o);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(title_reached);
    std::scoped_lock guard(flips.lock);
    EXPECT_GE(flips.visible, 20u);
    EXPECT_EQ(r.pictures, flips.visible) << flips.hidden << " hidden flips";
    EXPECT_EQ(flips.last_width, 720u);
    EXPECT_EQ(flips.last_height, 480u);
    EXPECT_EQ(r.width, 720u);
    EXPECT_EQ(r.height, 480u);
}

}  // namespace
