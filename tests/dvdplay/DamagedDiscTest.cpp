// Damaged discs, made from dvdauthor's and vcdimager's output by
// tools/fixtures/baddisc.sh, played headless as the player's components
// drive them: each one plays, or ends with the error the engines report, or
// is refused at the start with a code. None crashes, none hangs (the wall
// limit is far above what any case needs), none stops without a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "DvdSession.h"
#include "EndReasonPrint.h"
#include "StartFailure.h"
#include "VcdSession.h"

namespace {

namespace fs = std::filesystem;

fs::path damaged() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) / "baddisc" : fs::path();
}

enum class Outcome { Played, Error, Refused };

const char* outcome_text(Outcome o) {
    switch (o) {
    case Outcome::Played: return "played";
    case Outcome::Error: return "error";
    case Outcome::Refused: return "refused";
    }
    return "?";
}

struct DamageCase {
    const char* name;
    Outcome outcome;
    std::uint32_t code;  // the error's or the refusal's; 0 when it plays
    // Another outcome just as good, where the disc's reading decides which
    // comes (none: Played with code 0 never counts as one).
    Outcome other = Outcome::Played;
    std::uint32_t other_code = 0;
};

// What became of a session: the outcome and its code.
struct Seen {
    Outcome outcome = Outcome::Played;
    std::uint32_t code = 0;
    std::string detail;
};

Seen seen_of(const dvdplay::SessionResult& r) {
    Seen s;
    std::ostringstream detail;
    detail << "end " << dvdplay::end_reason_text(r.end_reason) << ", pictures " << r.pictures << ", create 0x"
           << std::hex << r.create_result << ", last error 0x" << r.last_error << ", errors";
    for (std::uint32_t e : r.engine_errors) detail << " 0x" << e;
    detail << "; " << r.error;
    s.detail = detail.str();
    if (r.end_reason == dvdplay::EndReason::StartFailed) {
        s.outcome = Outcome::Refused;
        s.code = r.create_result;
    } else if (!r.engine_errors.empty() || r.last_error != 0) {
        s.outcome = Outcome::Error;
        s.code = r.engine_errors.empty() ? r.last_error : r.engine_errors.front();
    } else if (r.pictures == 0) {
        // Neither an error nor a picture: the silent stop this guards against.
        s.outcome = Outcome::Error;
        s.code = 0;
    }
    return s;
}

void check(const DamageCase& c, const dvdplay::SessionResult& r) {
    const Seen s = seen_of(r);
    // The table of what became of each disc, for the person reading the log.
    std::printf("%-22s %-8s code 0x%-6X %s\n", c.name, outcome_text(s.outcome), s.code, s.detail.c_str());
    SCOPED_TRACE(std::string(c.name) + ": " + s.detail);
    EXPECT_NE(r.end_reason, dvdplay::EndReason::WallLimit) << "the session did not end by itself";
    const bool other = c.other_code != 0 && s.outcome == c.other && s.code == c.other_code;
    if (!other) {
        EXPECT_EQ(outcome_text(s.outcome), std::string(outcome_text(c.outcome)));
        EXPECT_EQ(s.code, c.code) << std::hex << "0x" << s.code << " instead of 0x" << c.code;
    }
    if (s.outcome == Outcome::Played) {
        EXPECT_GT(r.pictures, 0u);
    }
}

TEST(DamagedDisc, EachDvdPlaysOrSaysWhyNot) {
    if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
    if (!fs::exists(damaged() / "dvd" / "intact")) GTEST_SKIP() << "no baddisc fixtures (tools/make-fixtures.sh)";
    const DamageCase cases[] = {
        {"intact", Outcome::Played, 0},
        {"vob-missing", Outcome::Error, 0x20009},
        {"vob-empty", Outcome::Error, 0x20009},
        {"vob-one-sector", Outcome::Error, 0x20009},
        {"vts-ifo-bup-missing", Outcome::Error, 0x20009},
        {"vts-ifo-bup-zeroed", Outcome::Error, 0x20009},
        {"vts-ifo-bup-random", Outcome::Error, 0x20009},
        {"vmg-missing", Outcome::Refused, 0x20008},
        {"vmg-zeroed", Outcome::Refused, 0x20008},
    };
    for (const DamageCase& c : cases) {
        dvdplay::SessionOptions o;
        o.disc = (damaged() / "dvd" / c.name).string();
        o.sound = dvdplay::SoundDevice::Capture;
        o.wall_limit = 60;
        check(c, dvdplay::play(o));
    }
}

TEST(DamagedDisc, EachVideoCdPlaysOrSaysWhyNot) {
    if (!dvdplay::missing_video_cd_libraries().empty()) GTEST_SKIP() << "the Video CD chain is not built in full";
    if (!fs::exists(damaged() / "vcd" / "intact.cue")) GTEST_SKIP() << "no baddisc fixtures (tools/make-fixtures.sh)";
    const DamageCase cases[] = {
        {"intact", Outcome::Played, 0},
        {"bin-empty", Outcome::Error, 0xE0005},
        {"bin-missing", Outcome::Error, 0xE0005},
        {"cue-empty", Outcome::Error, 0xE0005},
        {"cue-random", Outcome::Error, 0xE0005},
        {"fs-zeroed", Outcome::Error, 0xE0005},
        // Read as a disc of plain tracks (vcdimager writes no CDI folder),
        // the tracks play; read through its play sequence, the lists lead
        // nowhere playable.
        {"psd-zeroed", Outcome::Played, 0, Outcome::Error, 0xE0006},
        {"psd-random", Outcome::Played, 0, Outcome::Error, 0xE0006},
        {"psd-loop-unplayable", Outcome::Played, 0, Outcome::Error, 0xE0006},
        // The track's sectors cannot all be read: what was there plays.
        {"bin-half", Outcome::Error, 0xF0008},
        {"track-zeroed", Outcome::Error, 0xF0008},
        {"track-random", Outcome::Error, 0xF0008},
    };
    for (const DamageCase& c : cases) {
        dvdplay::SessionOptions o;
        o.disc = (damaged() / "vcd" / (std::string(c.name) + ".cue")).string();
        o.sound = dvdplay::SoundDevice::Capture;
        o.wall_limit = 60;
        check(c, dvdplay::play_video_cd(o));
    }
}

}  // namespace
