// The disc readers against vcdimager's images and outside views of them:
// track starts against cd-info, entry points against vcd-info, the play
// sequence (every list, its items, links, waits and loops) against
// vcdxrip's XML, an entry's first sector against the image's bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "ByteSwap.h"
#include "File.h"
#include "IVideoCdNavigator.h"
#include "ItemPlan.h"
#include "PsdContext.h"
#include "OracleSupport.h"

namespace cdpilot {
namespace {

using test::fixture;
using test::read_text;

// cd-info's track list: LSN of disc tracks 2.. (the MPEG tracks).
std::vector<std::uint32_t> cd_info_tracks(const std::string& text) {
    std::vector<std::uint32_t> lsn;
    const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) XA)");
    std::istringstream in(text);
    for (std::string s; std::getline(in, s);) {
        std::smatch m;
        if (std::regex_search(s, m, line) && std::stoi(m[1]) >= 2) lsn.push_back(static_cast<std::uint32_t>(std::stoul(m[2])));
    }
    return lsn;
}

// vcd-info's ENTRIES: sequence index and LSN of every entry.
std::vector<EntryPoint> vcd_info_entries(const std::string& text) {
    std::vector<EntryPoint> out;
    const std::regex line(R"(ENTRY\[\d+\]: track#\s+\d+ \(SEQUENCE\[(\d+)\]\), LSN\s+(\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        out.push_back({static_cast<std::uint16_t>(std::stoi((*it)[1])), static_cast<std::uint32_t>(std::stoul((*it)[2]))});
    return out;
}

std::string describe_lists(PsdContext& ctx, char drive) {
    const std::string lot_path = std::string{drive} + (ctx.extended_descriptor() ? ":\\EXT\\LOT_X" : ":\\" + ctx.layout().info + "\\LOT") + ctx.layout().suffix;
    const auto lot = read_user_data(lot_path, 0, 32);
    if (!lot) return "no list table";
    std::map<std::uint16_t, int> lid_of;
    std::vector<std::uint16_t> offsets;
    for (std::size_t lid = 1; 2 * lid + 1 < lot->size(); ++lid) {
        // The top bit marks a list hidden from the user.
        const std::uint16_t entry = orvex::be16(&(*lot)[2 * lid]);
        if (entry == kNoList) break;
        const std::uint16_t offset = entry & 0x7FFF;
        lid_of[offset] = static_cast<int>(lid);
        offsets.push_back(offset);
    }
    // Lists hidden from the user (the end list) are missing from the table:
    // they follow it, in the order of their offsets.
    std::set<std::uint16_t> hidden;
    const auto note = [&](std::uint16_t o) {
        if (names_list(o) && !lid_of.count(o)) hidden.insert(o);
    };
    for (const auto offset : std::vector<std::uint16_t>(offsets)) {
        if (!ctx.load_list(offset)) continue;
        if (const PlayList* p = ctx.play_list()) {
            for (auto o : {p->previous, p->next, p->return_to}) note(o);
        } else if (const SelectionList* s = ctx.selection_list()) {
            for (auto o : {s->previous, s->next, s->return_to, s->default_offset, s->timeout}) note(o);
            for (auto o : s->offsets) note(o);
        }
    }
    for (const auto o : hidden) {
        offsets.push_back(o);
        lid_of[o] = static_cast<int>(offsets.size());
    }
    const auto ref = [&](std::uint16_t o) { return lid_of.count(o) ? std::to_string(lid_of[o]) : std::string("-"); };
    const auto wait = [](std::uint8_t code) {
        const std::uint16_t s = wait_seconds(code);
        return is_infinite_wait(s) ? std::string("-1") : std::to_string(s);
    };
    std::ostringstream out;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        out << "lid=" << i + 1;
        if (!ctx.load_list(offsets[i])) {
            out << " end\n";
            continue;
        }
        if (const PlayList* p = ctx.play_list()) {
            out << " play prev=" << ref(p->previous) << " next=" << ref(p->next) << " return=" << ref(p->return_to)
                << " wait=" << wait(p->wait_code) << " items=";
            for (std::size_t k = 0; k < p->items.size(); ++k) out << (k ? "," : "") << p->items[k];
        } else if (const SelectionList* s = ctx.selection_list()) {
            out << " selection bsn=" << int(s->base) << " prev=" << ref(s->previous) << " next=" << ref(s->next)
                << " return=" << ref(s->return_to) << " default=" << ref(s->default_offset) << " timeout=" << ref(s->timeout)
                << " wait=" << wait(s->timeout_wait_code) << " loop=" << s->loop_count() << " item=" << s->play_item
                << " selects=";
            for (std::size_t k = 0; k < s->offsets.size(); ++k) out << (k ? "," : "") << ref(s->offsets[k]);
        }
        out << "\n";
    }
    return out.str();
}

class VcdOracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::bind_fixture_drives(); }
    void SetUp() override {
        if (!std::filesystem::exists(fixture("vcdnav/pbc.cue"))) GTEST_SKIP() << "run tools/fixtures/vcdnav.sh";
    }
    void expect_tables(const PsdContext& ctx, const std::string& name) {
        const auto tracks = cd_info_tracks(read_text(fixture("vcdnav/" + name + "-cd-info.txt")));
        ASSERT_EQ(ctx.track_count(), tracks.size());
        for (std::size_t t = 0; t < tracks.size(); ++t) EXPECT_EQ(ctx.tracks()[t].start, tracks[t]) << "track " << t;
        const auto entries = vcd_info_entries(read_text(fixture("vcdnav/" + name + "-vcd-info.txt")));
        ASSERT_EQ(ctx.entries().size(), entries.size());
        for (std::size_t e = 0; e < entries.size(); ++e) {
            EXPECT_EQ(ctx.entries()[e].track, entries[e].track) << "entry " << e;
            EXPECT_EQ(ctx.entries()[e].sector, entries[e].sector) << "entry " << e;
        }
    }
};

TEST_F(VcdOracle, VideoCd2TablesAndListsMatchVcdimagersTools) {
    PsdContext ctx('P');
    ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
    expect_tables(ctx, "pbc");
    EXPECT_EQ(ctx.track_count(), 12u);
    EXPECT_GT(ctx.descriptor_size(), kSectorBytes);  // the descriptor spans two sectors
    EXPECT_EQ(describe_lists(ctx, 'P'), read_text(fixture("vcdnav/pbc-lists.txt")));
    // The first list is the menu: its still is segment 0, PAL still.
    ASSERT_TRUE(ctx.load_list(0));
    const ItemPlan still = plan_item(ctx, ctx.item_at(0), 0);
    EXPECT_EQ(still.path, "P:\\SEGMENT\\ITEM0001.DAT");
    EXPECT_EQ(still.video_type, 5u);
    EXPECT_EQ(still.start, 0u);
    EXPECT_EQ(still.end, kSegmentBlockSectors);
}

TEST_F(VcdOracle, EntryStartsAtItsSectorInTheTrackFile) {
    PsdContext ctx('P');
    ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
    const ItemPlan plan = plan_item(ctx, {kVcdItemEntry, 1}, 0);
    EXPECT_EQ(plan.path, "P:\\MPEGAV\\AVSEQ01.DAT");
    ASSERT_GT(plan.start, 0u);
    // The file's sector `start` is the image's sector of entry 1, byte for byte.
    const auto entry = ctx.entry(1);
    ASSERT_TRUE(entry);
    auto file = platform::open_file(plan.path);
    ASSERT_TRUE(file);
    std::vector<char> from_file(kRawSectorBytes), from_image(kRawSectorBytes);
    ASSERT_GE(file->seek(kRawHeaderBytes + std::int64_t{plan.start} * kRawSectorBytes, platform::Seek::Begin), 0);
    ASSERT_EQ(file->read(from_file.data(), from_file.size()), static_cast<std::int64_t>(kRawSectorBytes));
    std::ifstream image(fixture("vcdnav/pbc.bin"), std::ios::binary);
    image.seekg(std::streamoff{entry->sector} * kRawSectorBytes);
    image.read(from_image.data(), from_image.size());
    EXPECT_EQ(from_file, from_image);
    // The whole item ends with its file.
    EXPECT_EQ(plan.end, ctx.tracks()[0].length);
}

TEST_F(VcdOracle, VideoCd11PlaysItsTracks) {
    PsdContext ctx('Q');
    EXPECT_EQ(ctx.type(), DiscType::VideoCd);
    expect_tables(ctx, "vcd11");
    EXPECT_EQ(ctx.item_at(0).kind, kVcdItemTrack);
    EXPECT_EQ(ctx.item_count(), 0u);
}

TEST_F(VcdOracle, SuperVideoCdTablesAndLists) {
    PsdContext ctx('S');
    ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
    EXPECT_EQ(ctx.layout().tracks, "MPEG2");
    expect_tables(ctx, "svcd");
    EXPECT_EQ(describe_lists(ctx, 'S'), read_text(fixture("vcdnav/svcd-lists.txt")));
    EXPECT_EQ(plan_item(ctx, {kVcdItemTrack, 1}, 0).path, "S:\\MPEG2\\AVSEQ02.MPG");
}

TEST_F(VcdOracle, PartlyVisibleDiscIsWalkedThroughRawSectors) {
    // The Video CD 1.1 without a CDI folder: its tracks come from the ISO
    // 9660 directory read through the disc manager, in disc sectors.
    if (!std::filesystem::exists(fixture("vcdplain/vcd11.cue"))) GTEST_SKIP() << "fixture missing: vcdplain/vcd11.cue";
    PsdContext ctx('R');
    ASSERT_EQ(ctx.type(), DiscType::RawVideoCd);
    const std::string info = read_text(fixture("vcdplain/vcd11-vcd-info.txt"));
    const std::regex file(R"(\[LSN\s+(\d+)\]\s+\d+ \(\s*(\d+)\)\s+AVSEQ\d\d\.DAT)");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::sregex_iterator it(info.begin(), info.end(), file), end; it != end; ++it)
        expected.push_back({static_cast<std::uint32_t>(std::stoul((*it)[1])), static_cast<std::uint32_t>(std::stoul((*it)[2]) / kSectorBytes)});
    ASSERT_EQ(ctx.track_count(), expected.size());
    for (std::size_t t = 0; t < expected.size(); ++t) {
        EXPECT_EQ(ctx.tracks()[t].start, expected[t].first);
        EXPECT_EQ(ctx.tracks()[t].length, expected[t].second);
    }
    const ItemPlan plan = plan_item(ctx, {kVcdItemTrack, 1}, 0);
    EXPECT_EQ(plan.start, expected[1].first);
    EXPECT_EQ(plan.end, expected[1].first + expected[1].second);
}

// Discs as people burn them, without a CDI folder, whose INFO file signs
// them a Video CD 2.0 or a Super Video CD: read through their files, they
// follow their playback control as vcdxrip reads it back.
TEST_F(VcdOracle, DiscsWithoutCdiFollowTheirPlaybackControl) {
    if (!std::filesystem::exists(fixture("vcdplain/svcd.cue"))) GTEST_SKIP() << "fixture missing: vcdplain/svcd.cue";
    {
        PsdContext ctx('U');
        ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
        EXPECT_EQ(ctx.layout().tracks, "MPEG2");
        EXPECT_EQ(describe_lists(ctx, 'U'), read_text(fixture("vcdplain/svcd-lists.txt")));
        EXPECT_EQ(plan_item(ctx, ctx.item_at(0), 0).path, "U:\\MPEG2\\AVSEQ02.MPG") << "the list plays track 2 first";
    }
    PsdContext ctx('T');
    ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
    EXPECT_EQ(ctx.track_count(), 2u);
    // vcd-info's view of the disc: the menu is a selection list of three
    // over the segment still.
    const std::string info = read_text(fixture("vcd/vcd-info.txt"));
    ASSERT_NE(info.find("VCD/PSD.VCD"), std::string::npos);
    ASSERT_TRUE(ctx.load_list(0));
    const SelectionList* menu = ctx.selection_list();
    ASSERT_NE(menu, nullptr) << "the first list is not the menu";
    EXPECT_EQ(menu->offsets.size(), 3u);
    const ItemPlan still = plan_item(ctx, ctx.item_at(0), 0);
    EXPECT_EQ(still.path, "T:\\SEGMENT\\ITEM0001.DAT");
    EXPECT_EQ(still.video_type, 5u);  // PAL still
}

TEST_F(VcdOracle, OtherDiscsAreNotVideoCds) {
    // A drive that does not exist, and a DVD folder.
    EXPECT_EQ(PsdContext('Z').type(), DiscType::Other);
}

}  // namespace
}  // namespace cdpilot
