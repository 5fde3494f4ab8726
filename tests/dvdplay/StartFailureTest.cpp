// A session that cannot start says why: the result code, the library it
// comes from and its meaning, and what about the disc or the request
// caused it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DvdSession.h"
#include "EndReasonPrint.h"
#include "StartFailure.h"

namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty path, so fixtures() / "dvd" / "dvd.iso" becomes the relative
// path dvd/dvd.iso.
fs::path fixtures() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return dir ? fs::path(dir) : fs::path();
}

TEST(StartFailure, ResultCodesNameTheirLibraryAndMeaning) {
    // The high bits pick the library and the low bits the meaning: 0x20008 and 0x200FF both name
    // Helmsman, but 0xFF has no text of its own and falls back to "a Helmsman code". 0x7 matches
    // no library, so only the number is printed.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0x20008, "0x20008 (Helmsman: no readable VIDEO_TS.IFO, .INF or .BUP)"},
        {0x40004, "0x40004 (Stagehand: the splitter (Sieve) did not load)"},
        {0x10000007, "0x10000007 (Sonora: the sound device would not open)"},
        {0x200FF, "0x200FF (a Helmsman code)"},
        {0xD0006, "0xD0006 (Filereel: not a media file)"},
        {0xD0004, "0xD0004 (Filereel: the file does not exist or cannot be read)"},
        {0x7, "0x7"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(dvdplay::describe_result(code), text);
}

class FailedStart : public ::testing::Test {
protected:
    // Both checks come before the scratch folders are made, and GTEST_SKIP returns from here, so a
    // skipped test leaves m_scratch empty.
    void SetUp() override {
        if (!dvdplay::missing_libraries().empty()) GTEST_SKIP() << "the DVD chain is not built in full";
        if (!fs::exists(fixtures() / "dvd" / "dvd.iso")) GTEST_SKIP() << "no DVD fixtures (tools/make-fixtures.sh)";
        // The process id keeps test processes that run side by side out of each other's folders.
        m_scratch = fs::temp_directory_path() / ("dvdplay-start-" + std::to_string(getpid()));
        fs::create_directories(m_scratch / "empty");
        fs::create_directories(m_scratch / "bare" / "VIDEO_TS");
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown runs after a skip too, when there is nothing to remove. The error_code form
        // keeps a failed removal from throwing.
        if (!m_scratch.empty()) fs::remove_all(m_scratch, ec);
    }
    fs::path m_scratch;
};

struct FailureCase {
    const char* name;
    // Empty means no disc is declared, so the session depends on the drive letter alone.
    std::string disc;
    std::uint32_t title, chapter;
    std::vector<std::string> says;  // every one appears in the error
    // Last and with a default, so just the case about the drive has to give a letter.
    char drive = 'V';
};

TEST_F(FailedStart, TheErrorNamesTheCodeAndTheCause) {
    const std::string dvd = (fixtures() / "dvd" / "dvd.iso").string();
    const FailureCase cases[] = {
        {"a folder without VIDEO_TS", (m_scratch / "empty").string(), 0, 0,
         {"Helmsman_Create returned 0x20008", "holds no VIDEO_TS folder"}},
        {"a VIDEO_TS without information files", (m_scratch / "bare").string(), 0, 0,
         {"0x20008", "holds no readable VIDEO_TS.IFO"}},
        {"an image that is no DVD-Video disc", (fixtures() / "disc" / "plain.iso").string(), 0, 0,
         {"0x20008", "holds no DVD-Video VIDEO_TS folder"}},
        {"a title beyond the disc's", dvd, 9, 0, {"title 9 was refused", "the disc has 2 titles"}},
        {"a chapter beyond the title's", dvd, 1, 9, {"chapter 9 of title 1", "title 1 has 3 chapters"}},
        // No disc declared: the drive must already be one of the table's.
        {"a drive the table does not hold", "", 0, 0, {"drive Q: is not a drive"}, 'Q'},
    };
    // Each case runs a whole session and looks for fragments of the error text, so the wording
    // between the fragments may change freely. The end reason must be StartFailed: a session that
    // started and then ran into the wall limit would not pass.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        dvdplay::SessionOptions o;
        o.disc = c.disc;
        o.title = c.title;
        o.chapter = c.chapter;
        o.drive = c.drive;
        o.wall_limit = 60;
        const dvdplay::SessionResult r = dvdplay::play(o);
        EXPECT_EQ(r.end_reason, dvdplay::EndReason::StartFailed);
        for (const std::string& part : c.says) EXPECT_NE(r.error.find(part), std::string::npos) << r.error;
    }
}

}  // namespace
