// The Video CD's encodings and files, with the faults the readers must
// survive: BCD track numbers, counts past their sector, truncated lists,
// directory records out of bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "IVideoCdNavigator.h"
#include "IsoWalk.h"
#include "PsdBuilder.h"
#include "PsdContext.h"
#include "VcdFiles.h"

namespace cdpilot {
namespace {

// Codes up to 60 are plain seconds; above that a step is worth ten, (code - 60) * 10 + 60, so 61
// gives 70 and 254 gives 2000. Code 255 stands outside the formula and means a wait without end.
TEST(VcdFormat, WaitCodes) {
    const struct { std::uint8_t code; std::uint16_t seconds; } cases[] = {
        {0, 0}, {1, 1}, {60, 60}, {61, 70}, {62, 80}, {254, 2000}, {255, kWaitInfinite}};
    for (const auto& c : cases) EXPECT_EQ(wait_seconds(c.code), c.seconds) << int(c.code);
    EXPECT_TRUE(is_infinite_wait(0xF000));
    EXPECT_FALSE(is_infinite_wait(2000));
}

// The rows sit on both sides of the range borders: 2 to 99 is a track less 2, 100 to 599 an entry
// less 100, 1000 to 2979 a segment less 1000. Numbers in the gaps decode to the default PlayItem.
TEST(VcdFormat, PlayItemNumbers) {
    const struct { std::uint16_t number; PlayItem item; } cases[] = {
        {0, {}}, {1, {}}, {2, {kVcdItemTrack, 0}}, {99, {kVcdItemTrack, 97}}, {100, {kVcdItemEntry, 0}},
        {599, {kVcdItemEntry, 499}}, {600, {}}, {999, {}}, {1000, {kVcdItemSegment, 0}},
        {2979, {kVcdItemSegment, 1979}}, {2980, {}}, {0xFFFF, {}}};
    for (const auto& c : cases) EXPECT_EQ(decode_play_item(c.number), c.item) << c.number;
}

TEST(VcdFormat, MsfAddresses) {
    // Minutes, seconds and frames are BCD with 75 frames to the second, and sector 0 lies at
    // 00:02:00. So 01:06:42 is 66 * 75 + 42 = 4992 frames, less 150 gives 4842.
    const std::uint8_t start[3] = {0x00, 0x02, 0x00};
    EXPECT_EQ(msf_to_sector(start), 0u);
    const std::uint8_t a[3] = {0x01, 0x06, 0x42};  // vcd-info: LSN 4842 is 01:06:42
    EXPECT_EQ(msf_to_sector(a), 4842u);
    std::uint8_t back[3];
    sector_to_msf(4842, back);
    EXPECT_EQ(std::memcmp(back, a, 3), 0);
}

// The big-endian count is written as given and not tied to the entries passed, so a test can make
// it lie. The signature needs 8 characters and the entries must fit behind the 12 header bytes, as
// both are copied unchecked.
std::vector<std::uint8_t> entries_sector(std::uint16_t count, const std::vector<std::uint8_t>& entries,
                                         const char* signature = "ENTRYVCD") {
    std::vector<std::uint8_t> s(kSectorBytes, 0);
    std::memcpy(s.data(), signature, 8);
    s[8] = 2;
    s[10] = static_cast<std::uint8_t>(count >> 8);
    s[11] = static_cast<std::uint8_t>(count);
    std::copy(entries.begin(), entries.end(), s.begin() + 12);
    return s;
}

TEST(EntriesVcd, TrackNumbersAreBcd) {
    // Disc tracks 2, 11 and 12 (BCD 0x02, 0x11, 0x12) are MPEG tracks 0, 9 and 10.
    const auto s = entries_sector(3, {0x02, 0x00, 0x09, 0x33, 0x11, 0x00, 0x56, 0x36, 0x12, 0x01, 0x01, 0x44});
    // Read as plain binary, 0x11 would give track 15 instead of 9. The addresses are BCD too:
    // 00:09:33 is 9 * 75 + 33 - 150 = 558.
    const auto e = parse_entries(s);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].track, 0);
    EXPECT_EQ(e[0].sector, 558u);
    EXPECT_EQ(e[1].track, 9);
    EXPECT_EQ(e[1].sector, 4086u);
    EXPECT_EQ(e[2].track, 10);
    EXPECT_EQ(e[2].sector, 4469u);
}

TEST(EntriesVcd, CountBoundedBySectorAndSignatureChecked) {
    std::vector<std::uint8_t> many;
    for (std::uint32_t i = 0; i < kMaxEntries; ++i) many.insert(many.end(), {0x02, 0x00, 0x02, 0x00});
    EXPECT_EQ(parse_entries(entries_sector(0xFFFF, many)).size(), kMaxEntries);
    EXPECT_EQ(parse_entries(entries_sector(3, many, "entrysvd")).size(), 3u);
    EXPECT_TRUE(parse_entries(entries_sector(3, many, "ENTRYXXX")).empty());
    EXPECT_TRUE(parse_entries(entries_sector(0, many)).empty());
    const auto full = entries_sector(400, many);
    // The header claims 400 entries, but 100 bytes hold (100 - 12) / 4 = 22, and the bytes present
    // decide.
    EXPECT_EQ(parse_entries(std::span(full).first(100)).size(), (100u - 12) / 4);
    // A track byte that is not BCD names no track.
    EXPECT_EQ(parse_entries(entries_sector(1, {0x1A, 0x00, 0x02, 0x00}))[0].track, kNoTrack);
}

TEST(InfoVcd, FieldsAndBounds) {
    std::vector<std::uint8_t> s(kSectorBytes, 0);
    std::memcpy(s.data(), "VIDEO_CD", 8);
    s[8] = 2;
    s[0x1E] = 0x03;  // tracks 0 and 1 PAL
    // The size is big-endian over four bytes, 0x09E8 being 2536. The three bytes at 0x30 are a BCD
    // address: 00:05:00 gives 5 * 75 - 150 = 225.
    s[0x2C + 2] = 0x09;
    s[0x2C + 3] = 0xE8;  // descriptor 2536 bytes
    s[0x30] = 0x00; s[0x31] = 0x05; s[0x32] = 0x00;
    s[0x33] = 8;
    s[0x35] = 0x9C;
    s[0x36] = 0xFF; s[0x37] = 0xFF;  // more segments than the table holds
    const InfoVcd info = parse_info(s);
    EXPECT_TRUE(info.read);
    EXPECT_EQ(info.version, kVersionVcd2);
    EXPECT_EQ(info.psd_size, 2536u);
    EXPECT_EQ(info.first_segment_sector, 225u);
    EXPECT_EQ(info.offset_multiplier, 8);
    EXPECT_EQ(info.max_list_id, 156);
    EXPECT_EQ(info.segment_count, kMaxSegments);
    EXPECT_TRUE(info.is_pal(0));
    EXPECT_TRUE(info.is_pal(1));
    EXPECT_FALSE(info.is_pal(2));
    EXPECT_FALSE(info.is_pal(104));
    // The fields set above end before byte 0x38, so 100 bytes would hold them, yet a short sector
    // is refused as a whole.
    EXPECT_FALSE(parse_info(std::span(s).first(100)).read);
}

// Without a given length, the 33 fixed bytes plus the name are rounded up to an even size: a
// 13-character name gives 46. Extent and size are filled in their big-endian copies alone, so a
// parser using the little-endian ones would see 0. A given length must be at least 33, since byte
// 32 is written.
std::vector<std::uint8_t> directory_record(const std::string& name, std::uint32_t extent, std::uint32_t size,
                                           std::size_t length = 0) {
    std::vector<std::uint8_t> r(length ? length : ((33 + name.size() + 1) & ~std::size_t{1}), 0);
    r[0] = static_cast<std::uint8_t>(r.size());
    orvex::put_be32(&r[6], extent);
    orvex::put_be32(&r[14], size);
    r[32] = static_cast<std::uint8_t>(name.size());
    if (33 + name.size() <= r.size()) std::memcpy(&r[33], name.data(), name.size());
    return r;
}

TEST(IsoWalk, DirectoryRecordsAreBounded) {
    std::vector<std::uint8_t> sector;
    for (const auto& r : {directory_record("MPEGAV", 20, 2048), directory_record("AVSEQ01.DAT;1", 558, 608256),
                          directory_record(std::string(31, 'X') + ".DAT", 900, 2048)})
        sector.insert(sector.end(), r.begin(), r.end());
    const std::size_t good_end = sector.size();
    // A record that claims to be shorter than its fixed part ends the sector.
    auto tiny = directory_record("EVIL.DAT", 1, 1, 40);
    tiny[0] = 20;
    sector.insert(sector.end(), tiny.begin(), tiny.end());
    sector.resize(kSectorBytes, 0);
    auto records = parse_directory_sector(sector);
    ASSERT_EQ(records.size(), 2u);  // the over-long name is skipped
    EXPECT_EQ(records[0].name, "MPEGAV");
    EXPECT_EQ(records[1].name, "AVSEQ01.DAT");
    EXPECT_EQ(records[1].extent, 558u);
    EXPECT_EQ(records[1].size, 608256u);

    // A record running past the sector's end is not read.
    std::vector<std::uint8_t> edge(kSectorBytes, 0);
    const auto last = directory_record("AVSEQ02.DAT;1", 1005, 1);
    // The record needs 46 bytes and 40 are left, and its length byte then claims 200. The parser
    // is started at the record itself, because the bytes before it are zero and hold no record to
    // step over.
    std::memcpy(&edge[kSectorBytes - 40], last.data(), 40);
    edge[kSectorBytes - 40] = 200;
    EXPECT_TRUE(parse_directory_sector(std::span(edge).subspan(kSectorBytes - 40)).empty());
    // Cut inside the second record: only the first is read.
    EXPECT_EQ(parse_directory_sector(std::span(sector).first(directory_record("MPEGAV", 0, 0).size() + 10)).size(), 1u);
    EXPECT_EQ(parse_directory_sector(std::span(sector).first(good_end)).size(), 2u);
}

TEST(PsdLists, TruncatedListsAreNoLists) {
    test::PsdBuilder b;
    b.play({2, 3, 4}, 0);
    for (std::size_t cut = 1; cut < b.bytes.size(); ++cut)
        EXPECT_EQ(parse_list(std::span(b.bytes).first(cut), 0).kind, ParsedList::Kind::None) << cut;
    EXPECT_EQ(parse_list(b.bytes, 0).kind, ParsedList::Kind::Play);
    test::PsdBuilder s;
    // The 24 bytes are six areas of four coordinates: four fixed ones and one for each of the two
    // selections. Dropping the last byte leaves the area table short, which voids the whole list.
    s.selection({.selections = {1, 2}, .extended = true, .areas = std::vector<std::uint8_t>(24, 1)});
    EXPECT_EQ(parse_list(s.bytes, 0).kind, ParsedList::Kind::Selection);
    EXPECT_EQ(parse_list(std::span(s.bytes).first(s.bytes.size() - 1), 0).kind, ParsedList::Kind::None);
    EXPECT_EQ(parse_list(s.bytes, s.bytes.size()).kind, ParsedList::Kind::None);
}

TEST(PsdLists, AreasAndSelectionNumbers) {
    SelectionList l;
    l.extended = true;
    l.count = 3;
    // Numbers run from base to base + count - 1, here 5 to 7, and index the offsets from 0, so 7
    // gives offsets[2] = 12.
    l.base = 5;
    l.offsets = {10, 11, 12};
    l.next = 40;
    l.fixed_areas[1] = {100, 100, 120, 120};   // next
    l.areas = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
    EXPECT_EQ(l.offset_for_number(4), kNoList);
    EXPECT_EQ(l.offset_for_number(5), 10);
    EXPECT_EQ(l.offset_for_number(7), 12);
    EXPECT_EQ(l.offset_for_number(8), kNoList);
    EXPECT_EQ(l.offset_at(92, 110), 40);       // 8 units left of x1 still hits
    EXPECT_EQ(l.offset_at(91, 110), kNoList);
    EXPECT_EQ(l.offset_at(5, 5), 10);
    EXPECT_EQ(l.offset_at(12, 5), 11);          // x1 20 takes 12..30
    // There is no such slack below an area: y 11 is one past y2 10 and misses.
    EXPECT_EQ(l.offset_at(45, 11), kNoList);
    l.extended = false;
    EXPECT_EQ(l.offset_at(5, 5), kNoList);
}

TEST(PsdContext, WholeDescriptorAcrossSectors) {
    // Lists past the first 1024 bytes and across the sector border load.
    test::PsdBuilder b;
    const std::uint16_t first = b.play({2}, 0, 0);
    std::vector<std::uint16_t> chain;
    while (b.bytes.size() < 2030) chain.push_back(b.play({3}, 1));
    const std::uint16_t across = b.play({4, 5, 6, 7, 8, 9, 10}, 0);  // starts before 2048, ends after
    // List offsets count in units of 8 bytes, hence across * 8. The two asserts prove that the
    // list really straddles the sector border; without that the load below would show nothing.
    ASSERT_LT(std::size_t{across} * 8, kSectorBytes);
    ASSERT_GT(b.bytes.size(), kSectorBytes);
    PsdContext ctx(b.bytes, 8);
    EXPECT_EQ(first, 0);
    ASSERT_TRUE(ctx.load_list(across));
    ASSERT_NE(ctx.play_list(), nullptr);
    EXPECT_EQ(ctx.play_list()->items.size(), 7u);
    // Items are indexed from 0, so index 6 is the seventh number, 10, which decodes to track 10 -
    // 2 = 8.
    EXPECT_EQ(ctx.item_at(6), (PlayItem{kVcdItemTrack, 8}));
    EXPECT_FALSE(ctx.load_list(kFirstNonList));
    EXPECT_FALSE(ctx.load_list(kNoList));
    EXPECT_FALSE(ctx.load_list(static_cast<std::uint16_t>(b.bytes.size() / 8 + 1)));
    EXPECT_EQ(ctx.play_list()->items.size(), 7u);  // a failed load leaves the list
}

}  // namespace
}  // namespace cdpilot
