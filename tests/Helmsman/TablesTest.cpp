// Hand-made video manager and title set files: parental tables and blocks,
// menu languages, chapters, time maps, cell addresses, and damaged tables.
#include <gtest/gtest.h>

#include "IfoBuilder.h"
#include "IfoFile.h"
#include "VmgInformation.h"
#include "VtsInformation.h"

namespace helmsman {
namespace {

using namespace test;

// The start sector doubles as a label: tests read CellFirstSector(1) to tell which chain was
// picked.
std::vector<std::uint8_t> simple_pgc(std::uint32_t first_sector = 0) {
    PgcLayout s;
    s.first_cells = {1};
    CellLayout c;
    c.first = first_sector;
    c.last = first_sector + 10;
    s.cells = {c};
    return make_pgc(s);
}

// Three chains of one parental block with masks 1, 2 and 4, then a plain one.
std::vector<PointerLayout> parental_block(unsigned kind) {
    // The top two bits of the second value give the place in the block: 0x50 first, 0x90 inside,
    // 0xD0 last, 0x00 none. Bit 0x80 of the kind marks an entry chain; only the first keeps it, so
    // a lookup by menu kind lands on the head of the block and selection walks on from there.
    return {{kind, 0x50, 0x0001, simple_pgc(100)},
            {kind & 0x7F, 0x90, 0x0002, simple_pgc(200)},
            {kind & 0x7F, 0xD0, 0x0004, simple_pgc(300)},
            {kind & 0x7F, 0x00, 0x0000, simple_pgc(400)}};
}

std::vector<std::uint8_t> parental_table(unsigned title_sets) {
    // Countries DE and ZZ; per level 8..1: {manager, set 1 .. set n}.
    Bytes t(8 + 16);
    t.u16(0, 2).u16(2, title_sets);
    // Eight levels, each with a 16-bit mask for the manager and one per title set: 48 bytes for
    // two sets, so the countries start at 24 and 72.
    std::size_t per_country = 8 * (title_sets + 1) * 2;
    const char* names[] = {"DE", "ZZ"};
    for (unsigned c = 0; c < 2; ++c) {
        std::size_t at = 24 + c * per_country;
        t.u16(8 + 8 * c, code(names[c])).u16(12 + 8 * c, static_cast<unsigned>(at));
        // Each mask spells out its own place: country in the top hex digit, then level, then
        // column. DE, level 3, set 1 is 0x1031.
        for (unsigned level = 0; level < 8; ++level)
            for (unsigned k = 0; k <= title_sets; ++k)
                t.u16(at + 2 * (level * (title_sets + 1) + k), (c + 1) * 0x1000 + (8 - level) * 0x10 + k);
    }
    // An end address names the last byte of the table, not the one after it, hence size minus one.
    t.u32(4, static_cast<std::uint32_t>(t.size() - 1));
    return t.data();
}

Bytes video_manager() {
    Bytes f(2048);
    f.text(0, "DVDVIDEO-VMG").u16(0x3E, 2);
    f.u32(0x84, 0x400);
    f.put(0x400, simple_pgc());
    Bytes titles(8 + 3 * 12);
    titles.u16(0, 3);
    // Overall title 3 is title 2 of set 1, so the number within a set differs from the overall
    // one.
    const unsigned sets[] = {1, 2, 1}, numbers[] = {1, 1, 2};
    for (unsigned i = 0; i < 3; ++i)
        titles.u8(8 + 12 * i, 0x3C).u8(9 + 12 * i, 1).u16(10 + 12 * i, 2 + i).u8(14 + 12 * i, sets[i])
            .u8(15 + 12 * i, numbers[i]).u32(16 + 12 * i, sets[i] * 1000);
    titles.u32(4, static_cast<std::uint32_t>(titles.size() - 1));
    // The order of these calls matters: titles, menus and masks land at 2048, 2 * 2048 and 3 *
    // 2048, the offsets that DamagedFilesAreRefused patches.
    place_table(f, 0xC4, titles.data());
    place_table(f, 0xC8, make_menu_table({{code("fr"), {{0x83, 0, 0, simple_pgc()}}},
                                          {code("en"), parental_block(0x82)}}));
    place_table(f, 0xCC, parental_table(2));
    return f;
}

TEST(VideoManager, TitlesMenusAndParentalMasks) {
    Bytes bytes = video_manager();
    IfoFile file = IfoFile::from_bytes(bytes.data());
    VmgInformation vmg(file, "", 5000);
    ASSERT_TRUE(vmg.valid());
    EXPECT_EQ(vmg.title_set_count(), 2u);
    ASSERT_NE(vmg.first_play(), nullptr);
    EXPECT_EQ(vmg.first_play()->cell_count(), 1u);
    EXPECT_EQ(vmg.title_count(), 3u);
    EXPECT_EQ(vmg.chapter_count(2), 3u);
    EXPECT_EQ(vmg.title_type(4), -1);
    EXPECT_EQ(vmg.title_by_title_set(1, 2), 3u);
    EXPECT_EQ(vmg.title_by_title_set(2, 2), 0u);
    // The title entry holds 2000, counted from the disc base: 5000 + 2000.
    EXPECT_EQ(vmg.title_set_sector(2), 7000u);
    EXPECT_EQ(vmg.title_set_sector(9), 5000u);  // named by no title: the disc base sector

    // No "US" entry: the "ZZ" masks; level 8 is the first row.
    EXPECT_EQ(vmg.parental_mask(VmgInformation::kVideoManagerMask, 0), 0x2080);
    EXPECT_EQ(vmg.parental_mask(1, 2), 0x2082);
    vmg.set_country_code(code("DE"));
    vmg.set_parental_level(3);
    EXPECT_EQ(vmg.parental_mask(1, 1), 0x1031);
    EXPECT_EQ(vmg.parental_mask(1, 3), 0);  // beyond the table's title sets
    // Set 0 is no way to the manager's column: it gives 0, not 0x1030.
    EXPECT_EQ(vmg.parental_mask(1, 0), 0);

    // The title menu of "en" lies in a parental block 1, 2, 4.
    vmg.set_country_code(code("US"));
    EXPECT_EQ(vmg.menu_language_count(), 2u);
    EXPECT_EQ(vmg.menu_language_code(1), code("en"));
    EXPECT_EQ(vmg.menu_language_code(2), 0u);
    auto menu = vmg.title_menu(code("en"));  // mask 0x2080 shares no bit: the chain asked for
    EXPECT_EQ(menu.number, 1u);
    ASSERT_NE(menu.chain, nullptr);
    EXPECT_EQ(menu.chain->CellFirstSector(1), 100u);
    // A language the disc lacks uses the first unit, which has no title menu.
    EXPECT_EQ(vmg.title_menu(code("ja")).chain, nullptr);
    // Lookup by number does not depend on the menu kind, so that same first unit has an answer
    // here.
    EXPECT_EQ(vmg.menu_program_chain(code("ja"), 1).number, 1u);
}

TEST(ParentalBlock, SelectionWalksTheBlockOnly) {
    Bytes f(2048);
    f.text(0, "DVDVIDEO-VMG").u16(0x3E, 1);
    place_table(f, 0xC8, make_menu_table({{code("en"), parental_block(0x82)}}));
    IfoFile file = IfoFile::from_bytes(f.data());
    VmgInformation vmg(file, "", 0);
    // Only the menu table was written: a manager without titles, parental masks or a first play
    // chain is still valid.
    ASSERT_TRUE(vmg.valid());
    const ProgramChainTable& table = vmg.menus().unit_for(code("en"))->chains;
    struct Case {
        unsigned asked;
        std::uint16_t mask;
        unsigned number;
        std::uint32_t sector;
    } cases[] = {
        {1, 0x0002, 2, 200},  // the second of the block
        {1, 0x0004, 3, 300},  // the block's last chain can be chosen
        {1, 0x0000, 1, 100},  // no mask: unchanged
        {1, 0x0008, 1, 100},  // no chain matches: the one asked for
        {4, 0x0001, 4, 400},  // not in a block
        {2, 0x0001, 2, 200},  // the walk only goes on from the chain asked for
        {5, 0x0001, 0, 0},
    };
    for (const auto& c : cases) {
        // The walk starts at the chain asked for and goes forward until a chain's mask shares a
        // bit with the given one. From chain 2, mask 1 meets only 2 and 4, so the choice stays at
        // 2.
        ChainChoice choice = table.select(c.asked, c.mask);
        EXPECT_EQ(choice.number, c.number) << c.asked << " " << c.mask;
        EXPECT_EQ(choice.chain ? choice.chain->CellFirstSector(1) : 0u, c.sector);
    }
}

TEST(ParentalBlock, BlockWithoutAnEndStopsAtTheTable) {
    std::vector<PointerLayout> endless;
    // None carries the end mark 0xD0, so a walk that waited for it would run past the fifth chain.
    // Mask 0x0100 matches none of them and so cannot end the walk early.
    for (unsigned i = 0; i < 5; ++i) endless.push_back({0x81, 0x50, 0x0001, simple_pgc(i)});
    auto bytes = make_pgc_table(endless);
    IfoFile file = IfoFile::from_bytes(bytes);
    ProgramChainTable table;
    ASSERT_TRUE(table.read(file, 0, bytes.size()));
    EXPECT_EQ(table.select(2, 0x0100).number, 2u);
}

TEST(VideoManager, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        // Counts are raised past what the table can hold: 40 titles need 8 + 40 * 12 = 488 bytes
        // where the table has 44, and 20 title sets need 8 * 21 * 2 = 336 bytes per country where
        // it has 120.
        void (*damage)(Bytes&);
    } cases[] = {
        {"identifier", [](Bytes& f) { f.text(0, "DVDVIDEO-VTS"); }},
        {"main table cut short", [](Bytes& f) { f.data().resize(1000); }},
        {"title count beyond the table", [](Bytes& f) { f.u16(2048, 40); }},
        {"title table end beyond the file", [](Bytes& f) { f.u32(2048 + 4, 0x100000); }},
        {"parental title sets beyond the table", [](Bytes& f) { f.u16(3 * 2048 + 2, 20); }},
        {"parental masks outside the table", [](Bytes& f) { f.u16(3 * 2048 + 12, 0x7000); }},
        {"first play chain outside the file", [](Bytes& f) { f.u32(0x84, 0x100000); }},
        {"menu unit outside the table", [](Bytes& f) { f.u32(2 * 2048 + 12, 0x9000); }},
        {"menu unit count beyond the table", [](Bytes& f) { f.u16(2 * 2048, 500); }},
    };
    for (const auto& c : cases) {
        Bytes bytes = video_manager();
        c.damage(bytes);
        IfoFile file = IfoFile::from_bytes(bytes.data());
        VmgInformation vmg(file, "", 0);
        EXPECT_FALSE(vmg.valid()) << c.what;
    }
}

// The tables land at 2048 to 4 * 2048 in the order placed: chapters, chains, time map, cell
// addresses. The damage cases below patch them there.
Bytes title_set() {
    Bytes f(2048);
    f.text(0, "DVDVIDEO-VTS").u32(0x22, 0x00000002).u32(0xC4, 3);
    f.u16(0x200, 0x4C00 | 0x0100);  // 16:9, letterbox only
    f.u16(0x202, 2);
    f.u16(0x204, 0x0001).u16(0x206, code("ja")).u8(0x209, 3);   // AC-3 2ch, ja, director's comments
    // The top three bits hold the format, here 2, and the low three the channel count less one, so
    // 5 means six channels.
    f.u16(0x20C, 0x4000 | 0x80 | 0x10 | 5).u16(0x20E, code("xq")).u8(0x211, 2);  // 24-bit 96 kHz 6ch
    f.u16(0x254, 2);
    f.u16(0x258, code("de")).u16(0x25E, code("iw"));
    // Chapters: title 1 has chapters (1,1) (1,2) (2,1); title 2 has (3,1).
    Bytes ptt(8 + 8 + 16);
    // No chapter count is stored. A title's chapters run up to the start of the next title, (28 -
    // 16) / 4 = 3; the last title is bounded by the end address 31 and gets (32 - 28) / 4 = 1.
    ptt.u16(0, 2).u32(8, 16).u32(12, 28);
    ptt.u16(16, 1).u8(19, 1).u16(20, 1).u8(23, 2).u16(24, 2).u8(27, 1).u16(28, 3).u8(31, 1);
    ptt.u32(4, static_cast<std::uint32_t>(ptt.size() - 1));
    place_table(f, 0xC8, ptt.data());
    auto chains = parental_block(0x81);
    chains.resize(3);
    // With the block marks cleared the chains stand alone, so the leftover masks 1, 2 and 4 cannot
    // redirect a chapter.
    chains[0].block = chains[1].block = chains[2].block = 0;
    place_table(f, 0xCC, make_pgc_table(chains));
    Bytes tmap(8 + 4 + 4 + 12);
    // One map with a step of 2 seconds and three entries. The top bit of 0x80000100 is a flag and
    // not part of the sector, so a lookup must give 0x100.
    tmap.u16(0, 1).u32(8, 12).u8(12, 2).u16(14, 3).u32(16, 0x80000100).u32(20, 0x200).u32(24, 0x300);
    tmap.u32(4, static_cast<std::uint32_t>(tmap.size() - 1));
    place_table(f, 0xD4, tmap.data());
    Bytes cadt(8 + 36);
    const unsigned ids[][4] = {{1, 1, 0, 99}, {1, 2, 100, 199}, {2, 1, 200, 299}};
    for (unsigned i = 0; i < 3; ++i)
        cadt.u16(8 + 12 * i, ids[i][0]).u8(10 + 12 * i, ids[i][1]).u32(12 + 12 * i, ids[i][2]).u32(16 + 12 * i, ids[i][3]);
    // The number of cells is not written in the head; it follows from this address: (43 + 1 - 8) /
    // 12 = 3.
    cadt.u32(4, static_cast<std::uint32_t>(cadt.size() - 1));
    place_table(f, 0xE0, cadt.data());
    return f;
}

TEST(TitleSet, ChaptersStreamsTimeMapsAndCells) {
    Bytes bytes = title_set();
    IfoFile file = IfoFile::from_bytes(bytes.data());
    VtsInformation vts(file, 1, 0);
    ASSERT_TRUE(vts.valid());
    EXPECT_EQ(vts.category(), 2u);
    EXPECT_EQ(vts.title_count(), 2u);
    EXPECT_EQ(vts.chapter_count(1), 3u);
    EXPECT_EQ(vts.chapter_count(2), 1u);
    ChainChoice choice;
    // Here 0 means success and other values are errors; choice receives the chain. Chapter 3 of
    // title 1 is program 1 of chain 2.
    EXPECT_EQ(vts.chapter(1, 3, 0, choice), 0u);
    EXPECT_EQ(choice.number, 2u);
    EXPECT_EQ(vts.chapter(2, 1, 0, choice), 0u);
    EXPECT_EQ(choice.chain->CellFirstSector(1), 300u);
    // Emptied first, so that the null check below shows that the failing calls store no chain.
    choice = {};
    EXPECT_EQ(vts.chapter(1, 4, 0, choice), 4u);
    EXPECT_EQ(vts.chapter(3, 1, 0, choice), 3u);
    EXPECT_NE(vts.chapter(0, 1, 0, choice), 0u);
    EXPECT_EQ(choice.chain, nullptr);
    EXPECT_EQ(vts.chapter_program(1, 2), 2u);
    EXPECT_EQ(vts.chapter_of_program(1, 1), 1u);
    // Chain 1 has chapters at programs 1 and 2, so program 5 belongs to the later one.
    EXPECT_EQ(vts.chapter_of_program(1, 5), 2u);
    EXPECT_EQ(vts.chapter_of_program(9, 1), 0u);

    EXPECT_EQ(vts.display_mode(false), 5);
    EXPECT_EQ(vts.display_mode(true), 0);  // no menu VOB
    EXPECT_EQ(vts.audio_description(0), "Japanese (Director's comments1)");
    // No name is known for xq, so that part is empty and the space before the bracket remains.
    EXPECT_EQ(vts.audio_description(1), " (Audio for visually impaired)");
    AudioFormat format;
    EXPECT_EQ(vts.audio_format(1, false, format), 2);
    EXPECT_EQ(format.channels, 6);
    EXPECT_EQ(format.bits_per_sample, 24);
    EXPECT_EQ(format.sample_rate_khz, 96);
    EXPECT_EQ(vts.audio_stream_by_language(code("xq")), 1u);
    // A missing language gives 0, which is also a real stream number, so the result alone does not
    // prove a match.
    EXPECT_EQ(vts.audio_stream_by_language(code("fr")), 0u);
    EXPECT_STREQ(vts.subpicture_description(1), "Hebrew");
    EXPECT_EQ(vts.subpicture_stream_by_language(code("iw")), 1u);

    // The time divided by the 2000 ms step indexes the entries: 1999 gives entry 0, 4000 entry 2,
    // and 6000 entry 3, which is past the end.
    EXPECT_EQ(vts.time_map_sector(1, 1999), 0x100);
    EXPECT_EQ(vts.time_map_sector(1, 4000), 0x300);
    EXPECT_EQ(vts.time_map_sector(1, 6000), -1);
    EXPECT_EQ(vts.time_map_sector(2, 0), -1);

    // The arguments are sector, cell, VOB, while the table stores the VOB first. Cell 2 of VOB 1
    // covers 100 to 199: sector 50 moves up to 100, while 150 is inside and stays.
    EXPECT_EQ(vts.cell_start_at_or_after(50, 2, 1), 100u);
    EXPECT_EQ(vts.cell_start_at_or_after(150, 2, 1), 150u);
    EXPECT_EQ(vts.cell_start_at_or_after(0, 1, 2), 200u);

    // Read without files: a title cell maps onto the title VOB sector.
    CellInfo cell{false, false, false, false, 10, 20, 12, 18, 0};
    auto range = vts.play_range(cell, false);
    EXPECT_FALSE(range);  // neither a file list nor an open sector
    VtsInformation on_disc(file, 1, 1000);
    ASSERT_TRUE(on_disc.valid());
    range = on_disc.play_range(cell, false);
    ASSERT_TRUE(range);
    ASSERT_EQ(range->size(), 1u);
    // Disc base 1000 + title VOB 3 + cell sector 10.
    EXPECT_EQ((*range)[0].first_sector, 1013u);
    EXPECT_EQ((*range)[0].last_sector, 1023u);
    EXPECT_TRUE((*range)[0].path.empty());
    // A successful call also moves these fields of cell itself, 12 to 1015 and 18 to 1021. The
    // sums show too that the refused call before it left them unchanged.
    EXPECT_EQ(cell.first_ilvu_end, 1015u);
    EXPECT_EQ(cell.last_vobu_start, 1021u);
}

TEST(TitleSet, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        // Position 12 for title 2 lies below the 16 of title 1. The head of a table takes 8 bytes,
        // so its last byte cannot be below 7. The final cut leaves 20 of the cell table's 44
        // bytes.
        void (*damage)(Bytes&);
    } cases[] = {
        {"identifier", [](Bytes& f) { f.text(0, "DVDVIDEO-VMG"); }},
        {"no title VOB", [](Bytes& f) { f.u32(0xC4, 0); }},
        {"chapter positions decreasing", [](Bytes& f) { f.u32(2048 + 12, 12); }},
        {"chapter position outside the table", [](Bytes& f) { f.u32(2048 + 12, 0x800); }},
        {"chapter positions inside the head", [](Bytes& f) { f.u32(2048 + 8, 4); }},
        {"chain table end beyond the file", [](Bytes& f) { f.u32(2 * 2048 + 4, 0x7FFFFFFF); }},
        {"chain outside the table", [](Bytes& f) { f.u32(2 * 2048 + 12, 0x7000); }},
        {"chain inside the pointers", [](Bytes& f) { f.u32(2 * 2048 + 12, 8); }},
        {"time map entries beyond the table", [](Bytes& f) { f.u16(3 * 2048 + 14, 300); }},
        {"cell address end below 7", [](Bytes& f) { f.u32(4 * 2048 + 4, 3); }},
        {"cell address ends before it starts", [](Bytes& f) { f.u32(4 * 2048 + 16, 0); f.u32(4 * 2048 + 12, 5); }},
        {"file cut inside a table", [](Bytes& f) { f.data().resize(4 * 2048 + 20); }},
    };
    for (const auto& c : cases) {
        Bytes bytes = title_set();
        c.damage(bytes);
        IfoFile file = IfoFile::from_bytes(bytes.data());
        VtsInformation vts(file, 1, 0);
        EXPECT_FALSE(vts.valid()) << c.what;
    }
}

}  // namespace
}  // namespace helmsman
