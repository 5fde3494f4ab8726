// How a session ends, on the playback fixture disc: a title with a cell
// join that drains the splitter plays to the title's end, and a navigator
// that exits without any end of stream ends the session at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DvdSession.h"
#include "EndReasonPrint.h"

namespace {

namespace fs = std::filesystem;

fs::path playback_disc() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "playback" / "folder" : fs::path();
}

std::size_t count_of(const dvdplay::SessionResult& r, std::uint32_t id) {
    return static_cast<std::size_t>(
        std::count_if(r.messages.begin(), r.messages.end(), [id](const platform::Message& m) { return m.id == id; }));
}

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(playback_disc() / "VIDEO_TS" / "VIDEO_TS.IFO"))
            GTEST_SKIP() << "no playback fixtures (tools/make-fixtures.sh)";
    }
};

struct EndCase {
    const char* name;
    std::uint32_t title;
    bool with_until;  // a caller's condition that never holds
    dvdplay::EndReason reason;
    std::size_t ends_of_stream;
    double sound_seconds;  // at least (capture device)
    std::int32_t final_domain;
};

// The wall limit is far above what any case needs, so a session that waits
// for a message that never comes shows as WallLimit, not as a slow pass.
TEST_F(SessionEnd, EndsWhereThePlayEndsNotAtTheFirstDrainNorAtTheWallLimit) {
    const EndCase cases[] = {
        // Two cells of 2 s: the join drains the splitter (the first 2024),
        // the title's end (post command: the menu) the second.
        {"title across a non-seamless cell join", 1, false, dvdplay::EndReason::PlayedOut, 2, 3.95,
         dvdplay::kDomainManagerMenu},
        // The pre command exits: nothing plays, no 2024 comes.
        {"title whose pre command exits", 2, false, dvdplay::EndReason::NavigatorExited, 0, 0,
         dvdplay::kDomainStopped},
        {"the exit ends a session that waits for its own condition", 2, true,
         dvdplay::EndReason::NavigatorExited, 0, 0, dvdplay::kDomainStopped},
        // First play goes to the menu, which plays 1 s and waits.
        {"first play up to the waiting menu", 0, false, dvdplay::EndReason::PlayedOut, 1, 0.95,
         dvdplay::kDomainManagerMenu},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        dvdplay::SessionOptions o;
        o.disc = playback_disc().string();
        o.title = c.title;
        o.wall_limit = 120;
        if (c.with_until) o.until = [](const dvdplay::Progress&) { return false; };
        const dvdplay::SessionResult r = dvdplay::play(o);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.end_reason, c.reason);
        EXPECT_EQ(count_of(r, platform::kMessageEndOfStream), c.ends_of_stream);
        EXPECT_GE(r.sound_seconds, c.sound_seconds);
        EXPECT_EQ(r.final_domain, c.final_domain);
    }
}

}  // namespace
