// Damaged media files (tools/fixtures/badfiles.sh: cut short, zeroed,
// randomised, fields patched) through the real chain as dvdplay plays them:
// each one plays, ends with an error the person sees, or is refused at
// opening, and none crashes, hangs or stops without a word.
#include <gtest/gtest.h>

#include <cstdio>

#include "FileSession.h"
#include "Filereel.h"
#include "Oracle.h"

namespace {

namespace fs = std::filesystem;

enum class Outcome {
    Played,   // played out, no error
    Failed,   // refused at opening, or ended with an engine error
    Refused,  // refused at opening with the code given
};

struct DamagedCase {
    const char* file;
    Outcome outcome;
    std::uint32_t code = 0;  // Refused: the code; Failed: 0 any, else the code of the refusal or the error
};

const char* describe(const dvdplay::SessionResult& r) {
    if (!r.error.empty()) return "refused";
    if (!r.engine_errors.empty()) return "error";
    if (r.end_reason == dvdplay::EndReason::PlayedOut) return "played";
    return "stopped silently";
}

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, PlaysFailsOrIsRefusedAndSaysSo) {
    const DamagedCase& c = GetParam();
    const fs::path path = filereel_test::media_folder().parent_path() / "badfiles" / c.file;
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
    dvdplay::SessionOptions options;
    options.disc = path.string();
    options.sound = dvdplay::SoundDevice::Null;
    options.wall_limit = 90;
    const dvdplay::SessionResult r = dvdplay::play_file(options);
    const std::uint32_t code = !r.engine_errors.empty() ? r.engine_errors.front() : 0;
    char said[32] = "";
    if (code) std::snprintf(said, sizeof said, " engine error 0x%X", code);
    std::printf("%-34s %-8s pictures %3llu  %s%s\n", c.file, describe(r), static_cast<unsigned long long>(r.pictures),
                r.error.c_str(), said);
    ASSERT_NE(r.end_reason, dvdplay::EndReason::WallLimit) << c.file << " never ended";
    switch (c.outcome) {
    case Outcome::Played:
        EXPECT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.end_reason, dvdplay::EndReason::PlayedOut) << c.file;
        EXPECT_TRUE(r.engine_errors.empty()) << c.file << ": 0x" << std::hex << code;
        break;
    case Outcome::Failed:
        // Never "played out" with nothing said.
        EXPECT_TRUE(!r.error.empty() || !r.engine_errors.empty()) << c.file << " ended as if played";
        if (c.code && r.error.empty()) {
            EXPECT_EQ(code, c.code) << c.file;
        }
        break;
    case Outcome::Refused: {
        EXPECT_FALSE(r.error.empty()) << c.file << " was not refused";
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", c.code);
        EXPECT_NE(r.error.find(hex), std::string::npos) << r.error;
        // The code's meaning too, not only its number.
        EXPECT_NE(r.error.find("Filereel:"), std::string::npos) << r.error;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    ::testing::Values(
        DamagedCase{"bad_ps_cut1000.mpg", Outcome::Failed, filereel::kNothingPlayable},
        DamagedCase{"bad_mp3_3bytes.mp3", Outcome::Refused, filereel::kUnknownKind},
        DamagedCase{"bad_ac3_cut_first_frame.ac3", Outcome::Failed},
        DamagedCase{"bad_m2v_cut_sequence_header.m2v", Outcome::Failed},
        DamagedCase{"bad_riff_no_sectors.dat", Outcome::Failed},
        DamagedCase{"bad_pack_then_random.mpg", Outcome::Failed},
        DamagedCase{"bad_random0.mpg", Outcome::Refused, filereel::kUnknownKind},
        DamagedCase{"bad_random1.mpg", Outcome::Refused, filereel::kUnknownKind},
        DamagedCase{"bad_random2.mpg", Outcome::Refused, filereel::kUnknownKind},
        DamagedCase{"bad_m2v_size_0x0.m2v", Outcome::Failed},
        DamagedCase{"bad_ps_size_0x0.mpg", Outcome::Failed},
        DamagedCase{"bad_ts_random_pmt.ts", Outcome::Failed},
        DamagedCase{"bad_ts_no_pat_pmt.ts", Outcome::Failed},
        DamagedCase{"bad_ts_section_length_4095.ts", Outcome::Failed},
        DamagedCase{"bad_mp4_as_mpg.mpg", Outcome::Refused, filereel::kUnknownKind},
        // A garbled length drops its packet; the rest plays.
        DamagedCase{"bad_ps_corrupt_pes_lengths.mpg", Outcome::Played},
        // The undamaged files play.
        DamagedCase{"ps.mpg", Outcome::Played}, DamagedCase{"riff.dat", Outcome::Played},
        DamagedCase{"audio.ac3", Outcome::Played}, DamagedCase{"lame.mp3", Outcome::Played}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
