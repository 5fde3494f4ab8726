/*
 * Checks the caption file format from both sides: captions written through the manager are
 * compared with bytes laid out by hand, and bytes written by hand are read back through it. A
 * fixture gives each test its own file and the helpers to fill and read it without the manager.
 * The damage tests put bad bytes after good records and expect the good ones to survive. The last
 * tests cover files without records and streams that were never opened.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Captmgr.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The path is built from the process id and the running test's name, so tests run in parallel
// don't share a file.
class CaptionFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = "/tmp/components-captions-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".CCI";
        // A file left by an earlier run that broke off would otherwise be read as this test's own.
        std::remove(m_path.c_str());
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    Bytes contents() const {
        std::ifstream in(m_path, std::ios::binary);
        // The iterators copy raw bytes, and a file that can't be opened gives an empty vector.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void write_raw(const Bytes& bytes) const {
        // Truncation matters where one test writes several files in turn to the same path.
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Writes a file the way the caption browser does.
    void write_captions(const std::vector<std::pair<std::uint32_t, std::string>>& captions) {
        CCaptManager manager;
        ASSERT_TRUE(manager.Open(m_path));
        manager.Header().disc_number = 0x12345678;
        manager.Header().title = 3;
        manager.Header().kind = kCaptionKind;
        ASSERT_TRUE(manager.WriteHeader());
        // A failed ASSERT leaves only this helper, not the test that called it. The key is passed
        // by address.
        for (const auto& [key, text] : captions) ASSERT_TRUE(manager.WriteUnit("en", &key, text));
    }

    std::string m_path;
};

// The header as the format lays it out, by hand.
const Bytes kHeader = {'D', 'V', 'D', 'C', 'C', 'I', '_', '_', 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12,
                       3, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST_F(CaptionFile, WrittenByteForByte) {
    // Key 00:01:02.03, "Hi"; then 01:00:00.00 with an empty text.
    write_captions({{0x03020100, "Hi"}, {0x00000001, ""}});
    // The size 7 counts what follows it: two language bytes, two length bytes and three text bytes
    // with the NUL. The key's lowest byte comes first, so 0x03020100 is stored as 00 01 02 03.
    const Bytes hi = {0x00, 0x01, 0x02, 0x03, 7, 0, 0, 0, 'e', 'n', 3, 0, 'H', 'i', 0};
    // An empty text still stores its NUL, so the text length is 1 and the size 5. With the eight
    // bytes of key and size that makes 13.
    const Bytes empty = {0x01, 0, 0, 0, 5, 0, 0, 0, 'e', 'n', 1, 0, 0};
    EXPECT_EQ(empty.size(), 13u);
    EXPECT_EQ(contents(), concat({kHeader, hi, empty}));
}

TEST_F(CaptionFile, RoundTripKeepsKeysTextsAndHeader) {
    // The longest text that is still accepted; one character more is refused in
    // TooLongTextIsNotWritten.
    const std::string longest(kCaptionMaxText, 'x');
    write_captions({{1, "first line"}, {2, ""}, {3, longest}});
    CCaptManager reader;
    ASSERT_TRUE(reader.Open(m_path));
    const std::vector<CCaptUnit> units = reader.ReadAll();
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(*units[0].GetKey(), 1u);
    EXPECT_STREQ(units[0].Text(), "first line");
    EXPECT_STREQ(units[1].Text(), "");
    EXPECT_EQ(std::string(units[2].Text()), longest);
    EXPECT_EQ(reader.Header().disc_number, 0x12345678u);
    EXPECT_EQ(reader.Header().title, 3u);
    // The count stays at -1, the four 0xFF bytes in kHeader, even with three records in the file.
    // Readers must go by the records themselves.
    EXPECT_EQ(reader.Header().record_count, -1);
}

TEST_F(CaptionFile, ShorterRewriteLeavesNoOldRecords) {
    write_captions({{1, "one"}, {2, "two"}, {3, "three"}});
    // Without truncation the tail of the longer first file would follow this record and be read as
    // more captions.
    write_captions({{9, "only"}});
    const Bytes only = {9, 0, 0, 0, 9, 0, 0, 0, 'e', 'n', 5, 0, 'o', 'n', 'l', 'y', 0};
    EXPECT_EQ(contents(), concat({kHeader, only}));
    CCaptManager reader;
    ASSERT_TRUE(reader.Open(m_path));
    EXPECT_EQ(reader.ReadAll().size(), 1u);
}

TEST_F(CaptionFile, TooLongTextIsNotWritten) {
    CCaptManager manager;
    ASSERT_TRUE(manager.Open(m_path));
    ASSERT_TRUE(manager.WriteHeader());
    const std::uint32_t key = 1;
    EXPECT_FALSE(manager.WriteUnit("en", &key, std::string(kCaptionMaxText + 1, 'x')));
    // The refusal comes before anything is written, so no half record follows the header.
    EXPECT_EQ(contents().size(), kCaptionHeaderSize);
}

TEST_F(CaptionFile, DamagedFilesKeepTheWholeRecordsBeforeTheDamage) {
    const Bytes good = {1, 0, 0, 0, 6, 0, 0, 0, 'e', 'n', 2, 0, 'A', 0};
    struct Case {
        const char* what;
        Bytes tail;
    };
    // Each tail starts like a third record with key 2 and breaks one rule. In the third case the
    // text length 0x7FFF can't fit into a record of size 6.
    const Case cases[] = {
        {"ends inside a record's head", {2, 0, 0, 0, 6}},
        {"ends inside a record's text", {2, 0, 0, 0, 6, 0, 0, 0, 'e', 'n', 2, 0, 'B'}},
        {"text length above its size", {2, 0, 0, 0, 6, 0, 0, 0, 'e', 'n', 0xFF, 0x7F, 'B', 0}},
        {"size below the smallest record", {2, 0, 0, 0, 2, 0, 0, 0, 'e', 'n'}},
        {"size far above the largest record", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'e', 'n', 2, 0, 'B', 0}},
        {"zero text length", {2, 0, 0, 0, 6, 0, 0, 0, 'e', 'n', 0, 0, 'B', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_raw(concat({kHeader, good, good, c.tail}));
        CCaptManager reader;
        ASSERT_TRUE(reader.Open(m_path));
        const std::vector<CCaptUnit> units = reader.ReadAll();
        // Exactly two: the damaged record is dropped whole, and the ones before it are kept.
        ASSERT_EQ(units.size(), 2u);
        EXPECT_STREQ(units[1].Text(), "A");
    }
}

TEST_F(CaptionFile, TextWithoutItsNulEndsInsideItsBuffer) {
    // Size 6 says two text bytes, neither a NUL.
    write_raw(concat({kHeader, {1, 0, 0, 0, 6, 0, 0, 0, 'e', 'n', 2, 0, 'A', 'B'}}));
    CCaptManager reader;
    ASSERT_TRUE(reader.Open(m_path));
    const std::vector<CCaptUnit> units = reader.ReadAll();
    ASSERT_EQ(units.size(), 1u);
    // If the reader added no end of its own, length() would run past the two text bytes.
    EXPECT_LT(std::char_traits<char>::length(units[0].Text()), units[0].Size());
}

TEST_F(CaptionFile, EmptyFileAndHeaderOnlyFileHoldNoRecords) {
    write_raw({});
    CCaptManager empty;
    ASSERT_TRUE(empty.Open(m_path));
    // Opening an empty file succeeds; the missing header shows only when it is read.
    EXPECT_FALSE(empty.ReadHeader());
    EXPECT_TRUE(empty.ReadAll().empty());

    write_raw(kHeader);
    CCaptManager header_only;
    ASSERT_TRUE(header_only.Open(m_path));
    EXPECT_TRUE(header_only.ReadHeader());
    EXPECT_FALSE(header_only.ReadUnitHead());
    // ReadAll gives the same empty answer after the header and a record head have already been
    // asked for.
    EXPECT_TRUE(header_only.ReadAll().empty());
}

TEST_F(CaptionFile, UnopenedStreamReadsAndWritesNothing) {
    CFinFout stream;
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0u);
    EXPECT_EQ(stream.Write(buffer, 4), 0u);
    EXPECT_FALSE(stream.Seek(0));
    CCaptManager manager;
    // The folder doesn't exist, so the open fails, and the calls after it must cope with a manager
    // that has no file.
    EXPECT_FALSE(manager.Open("/nonexistent-folder-components/x.CCI"));
    EXPECT_FALSE(manager.ReadHeader());
    EXPECT_TRUE(manager.ReadAll().empty());
}
