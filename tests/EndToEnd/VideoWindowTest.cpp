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
    o.wall_limit = 20;
    // The title is short: the navigator may be back in the menu (waiting
    // for the title to play out) well before 20 of its pictures are shown.
    bool title_reached = false;
    o.until = [&title_reached](const dvdplay::Progress& p) {
        if (p.domain == 6 && p.title == 2) title_reached = true;
        return title_reached && p.pictures >= 20;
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
