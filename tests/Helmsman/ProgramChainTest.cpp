// Program chains built by hand: programs, cells, times, streams, commands,
// and damaged chains that must be refused.
#include <gtest/gtest.h>

#include "IfoBuilder.h"
#include "IfoFile.h"
#include "ProgramChain.h"

namespace helmsman {
namespace {

using test::CellLayout;
using test::make_pgc;
using test::PgcLayout;

// The IfoFile is gone when this returns, yet the tests query the chain afterwards, so read must
// leave the chain with all it needs.
bool read_chain(const std::vector<std::uint8_t>& bytes, ProgramChain& chain) {
    IfoFile file = IfoFile::from_bytes(bytes);
    return chain.read(file, 0);
}

// The cells lie end to end, cell n covering (n - 1) * 100 to (n - 1) * 100 + 99, so the eight fill
// sectors 0 to 799. DamagedChainsAreRefused patches single bytes of this layout and depends on its
// values.
PgcLayout eight_cells() {
    PgcLayout s;
    s.first_cells = {1, 4, 6};
    for (unsigned i = 0; i < 8; ++i) {
        CellLayout c;
        c.first = i * 100;
        c.last = i * 100 + 99;
        c.time = 0x00000110;  // 10 s
        c.cell_id = i + 1;
        s.cells.push_back(c);
    }
    return s;
}

TEST(ProgramChain, ProgramsMapToTheirCells) {
    ProgramChain chain;
    ASSERT_TRUE(read_chain(make_pgc(eight_cells()), chain));
    EXPECT_EQ(chain.program_count(), 3u);
    EXPECT_EQ(chain.cell_count(), 8u);
    // A program ends one cell before the next begins, so program 1 ends at 4 - 1 = 3; the last has
    // no successor and runs to cell 8.
    const unsigned first[] = {1, 4, 6}, last[] = {3, 5, 8};
    for (unsigned p = 1; p <= 3; ++p) {
        EXPECT_EQ(chain.ProgramFirstCell(p), first[p - 1]);
        EXPECT_EQ(chain.ProgramLastCell(p), last[p - 1]);
    }
    EXPECT_EQ(chain.ProgramFirstCell(4), 0u);
    EXPECT_EQ(chain.ProgramLastCell(0), 0u);
    const unsigned program_of[] = {0, 1, 1, 1, 2, 2, 3, 3, 3, 0};
    for (unsigned c = 0; c <= 9; ++c) EXPECT_EQ(chain.ProgramOfCell(c), program_of[c]) << "cell " << c;
    unsigned cell_id = 0, vob_id = 0;
    ASSERT_TRUE(chain.CellPosition(5, cell_id, vob_id));
    EXPECT_EQ(cell_id, 5u);
    EXPECT_EQ(vob_id, 1u);
    EXPECT_FALSE(chain.CellPosition(9, cell_id, vob_id));
}

TEST(ProgramChain, CellOfSectorIncludesTheLastSector) {
    ProgramChain chain;
    ASSERT_TRUE(read_chain(make_pgc(eight_cells()), chain));
    struct Case {
        std::uint32_t sector;
        std::uint32_t first;
        unsigned cell;
    } cases[] = {{0, 0, 1}, {99, 0, 1}, {100, 100, 2}, {799, 700, 8}, {800, 0, 8}};
    for (const auto& c : cases) {
        // The answer carries the first sector of the cell found, not the sector asked for: 799
        // gives 700. Past the end, 800 still names cell 8, but with sector 0.
        auto found = chain.CellOfSector(c.sector, 1);
        EXPECT_EQ(found.sector, c.first) << c.sector;
        EXPECT_EQ(found.cell, c.cell) << c.sector;
    }
    ProgramChain empty;
    ASSERT_TRUE(read_chain(make_pgc(PgcLayout{}), empty));
    EXPECT_EQ(empty.CellOfSector(5, 1).cell, 0u);
}

TEST(ProgramChain, AngleBlockCellsCountOnceAndAnswerTheirAngle) {
    PgcLayout s;
    s.first_cells = {1};
    CellLayout a1{0x50, 0, 0, 0, 0x00010000, 0, 999, 1, 1};  // first of an angle block, 00:01:00
    CellLayout a2{0xD0, 0, 0, 0, 0x00010000, 0, 999, 1, 2};  // last of the block
    CellLayout normal{0x00, 0, 0, 0, 0x00003000, 1000, 1999, 1, 3};
    s.cells = {a1, a2, normal};
    // Cell 1 keeps 0 to 999, so sector 10 is found there; angle 2 then answers with this cell's
    // start, 500, while the cell number stays 1.
    s.cells[1].first = 500;  // the second angle's cell starts elsewhere
    ProgramChain chain;
    ASSERT_TRUE(read_chain(make_pgc(s), chain));
    EXPECT_EQ(chain.CellStartTime(1), 0u);
    EXPECT_EQ(chain.CellStartTime(2), 0u);
    // Cells 1 and 2 are alternatives of one minute each, so cell 3 starts after 60000 ms, not
    // 120000.
    EXPECT_EQ(chain.CellStartTime(3), 60000u);
    EXPECT_EQ(chain.CellPlaybackTime(3), 30000u);
    EXPECT_TRUE(chain.CellIsAngleBlock(1));
    EXPECT_FALSE(chain.CellIsAngleBlock(3));
    auto angle2 = chain.CellOfSector(10, 2);
    EXPECT_EQ(angle2.cell, 1u);
    EXPECT_EQ(angle2.sector, 500u);
    // An angle beyond the chain stays on the cell found.
    EXPECT_EQ(chain.CellOfSector(10, 9).sector, 0u);
}

TEST(ProgramChain, CellFieldsAndTimes) {
    // Times are BCD hours, minutes, seconds and frames, with the frame rate in the top two bits of
    // the last byte. 0x45 is 5 frames of 40 ms, or 200; 0xC5 is 5 * 1000 / 30, cut down to 166.
    // Still times are seconds turned into milliseconds, except 255, which has no end and gives the
    // largest signed 32-bit value.
    struct Case {
        unsigned still;
        std::uint32_t time;
        std::uint32_t still_ms;
        std::uint32_t time_ms;
    } cases[] = {
        {255, 0x00000045, 0x7FFFFFFF, 200},       // 25 fps, 5 frames
        {10, 0x000000C5, 10000, 166},             // 30 fps, 5 frames
        {0, 0x01020385, 0, 3723000},              // rate code 2: frames ignored
        {1, 0x00595959, 1000, 3599000 + 19 * 40},  // 25 fps, 19 frames
    };
    for (const auto& c : cases) {
        PgcLayout s;
        s.first_cells = {1};
        CellLayout cell;
        cell.still = c.still;
        cell.time = c.time;
        cell.category0 = 0x0D;  // seamless, interleaved, seamless angle
        cell.category1 = 0x60;  // VOBU still, restricted
        cell.command = 3;
        cell.first = 7;
        cell.last = 7;
        s.cells = {cell};
        ProgramChain chain;
        ASSERT_TRUE(read_chain(make_pgc(s), chain));
        EXPECT_EQ(chain.CellStillTime(1), c.still_ms);
        EXPECT_EQ(chain.CellPlaybackTime(1), c.time_ms) << std::hex << c.time;
        EXPECT_EQ(chain.CellCommandNumber(1), 3u);
        CellInfo info;
        ASSERT_TRUE(chain.CellInfo(1, info));
        EXPECT_TRUE(info.seamless && info.interleaved && info.seamless_angle && info.vobu_still);
        EXPECT_FALSE(chain.CellIsUnrestricted(1));
        EXPECT_EQ(info.first_sector, 7u);
        EXPECT_EQ(info.last_sector, 7u);
        EXPECT_FALSE(chain.CellInfo(2, info));
    }
}

TEST(ProgramChain, StreamRegistersChooseAvailableStreams) {
    PgcLayout s;
    s.audio = {0x0000, 0x0000, 0x8300};  // only control 2 available, stream number 3
    ProgramChain chain;
    ASSERT_TRUE(read_chain(make_pgc(s), chain));
    EXPECT_EQ(chain.AudioStreamCount(), 1u);
    std::uint32_t reg = 9;  // above 7 counts as 0
    // The register is passed by reference and corrected: control 0 is not available, so the choice
    // moves to control 2. The result 3 comes from the low bits of 0x83. With true as the last
    // argument, as below, the register is left alone.
    EXPECT_EQ(chain.AudioStreamOf(reg, false), 3u);
    EXPECT_EQ(reg, 2u);
    reg = 0;
    EXPECT_EQ(chain.AudioStreamOf(reg, true), 0xFFFFu);
    EXPECT_EQ(reg, 0u);

    ProgramChain none;
    ASSERT_TRUE(read_chain(make_pgc(PgcLayout{}), none));
    // With no stream to fall back on, the registers take their values for none, 15 for audio and
    // 62 for subpictures. The display flag 0x40 survives the change.
    reg = 1;
    EXPECT_EQ(none.AudioStreamOf(reg, false), 0xFFFFu);
    EXPECT_EQ(reg, 15u);
    reg = 0x40 | 5;
    EXPECT_EQ(none.SubpictureStreamOf(reg, 1, false), 0xFFFFu);
    EXPECT_EQ(reg, 0x40u | 62u);

    PgcLayout sp;
    sp.subpictures = {0, 0x81020304};  // control 1: 4:3 stream 1, wide 2
    ProgramChain subs;
    ASSERT_TRUE(read_chain(make_pgc(sp), subs));
    EXPECT_EQ(subs.SubpictureStreamCount(), 1u);
    reg = 0x40;
    // Control 0 is not available, so this call moves the register to 0x41 and the next two start
    // from there. The second argument picks the byte of the control word: 1 takes 0x81, stream 1,
    // and 3 takes 0x02, stream 2.
    EXPECT_EQ(subs.SubpictureStreamOf(reg, 1, false), 1u);
    EXPECT_EQ(reg, 0x41u);
    EXPECT_EQ(subs.SubpictureStreamOf(reg, 3, false), 2u);
    EXPECT_EQ(subs.SubpictureStreamOf(reg, 6, false), 0xFFFFFFFFu);
    reg = 0;
    EXPECT_EQ(subs.SubpictureStreamOf(reg, 1, true), 0xFFFFu);
    EXPECT_EQ(reg, 0u);
}

TEST(ProgramChain, CommandCursorsWalkAndWrap) {
    PgcLayout s;
    s.pre = {0x1111, 0x2222};
    s.post = {0x3333};
    s.cell_commands = {0x4444, 0x5555, 0x6666};
    ProgramChain chain;
    ASSERT_TRUE(read_chain(make_pgc(s), chain));
    // Turns the null pointer at the end of a list into -1; other results are the last two bytes of
    // the eight-byte command.
    auto low = [](const NavCommand* c) { return c ? (c->bytes[6] << 8) | c->bytes[7] : -1; };
    EXPECT_EQ(low(chain.NextPreCommand(0, false)), 0x1111);
    EXPECT_EQ(low(chain.NextPreCommand(0, false)), 0x2222);
    EXPECT_EQ(low(chain.NextPreCommand(0, false)), -1);
    EXPECT_EQ(low(chain.NextPreCommand(0, false)), 0x1111);  // back at the first
    // True moves the cursor to the given number, counted from 1, and a call with false goes on
    // from there.
    EXPECT_EQ(low(chain.NextCellCommand(2, true)), 0x5555);
    EXPECT_EQ(low(chain.NextCellCommand(0, false)), 0x6666);
    EXPECT_EQ(low(chain.NextCellCommand(4, true)), -1);
    EXPECT_EQ(low(chain.NextPostCommand(0, false)), 0x3333);
    // Without the reset the post list, whose only command was just given, would answer null, and
    // the pre list would go on at 0x2222.
    chain.ResetCommandCursor(CommandList::All);
    EXPECT_EQ(low(chain.NextPostCommand(0, false)), 0x3333);
    EXPECT_EQ(low(chain.NextPreCommand(0, false)), 0x1111);
}

TEST(ProgramChain, ChainWithoutProgramMapHasNoCells) {
    auto bytes = make_pgc(eight_cells());
    // These two bytes hold the offset of the program map, and zero means there is none. Such a
    // chain is accepted with no cells, whereas a missing playback table is refused below.
    bytes[0xE6] = bytes[0xE7] = 0;
    ProgramChain chain;
    ASSERT_TRUE(read_chain(bytes, chain));
    EXPECT_EQ(chain.cell_count(), 0u);
    EXPECT_EQ(chain.program_count(), 0u);
    EXPECT_EQ(chain.CellFirstSector(1), 0u);
    EXPECT_EQ(chain.CellStartTime(1), 0u);
    EXPECT_EQ(chain.ProgramFirstCell(1), 0u);
}

TEST(ProgramChain, DamagedChainsAreRefused) {
    struct Case {
        const char* what;
        // The map cases index with the low offset byte 0xE7 alone, so the map must start below
        // 256. A cell entry takes 24 bytes, with its first sector at 8 and its last at 20; 100
        // bytes of table hold only four of the eight.
        void (*damage)(std::vector<std::uint8_t>&);
    } cases[] = {
        {"program map decreasing", [](auto& b) { b[b[0xE7] + 1] = 1; }},
        {"program beyond the cells", [](auto& b) { b[b[0xE7] + 2] = 9; }},
        {"first program not at cell 1", [](auto& b) { b[b[0xE7]] = 2; }},
        {"cell ends before it starts", [](auto& b) { b[(b[0xE8] << 8 | b[0xE9]) + 23] = 0; b[(b[0xE8] << 8 | b[0xE9]) + 11] = 5; }},
        {"cell table past the end", [](auto& b) { b.resize((b[0xE8] << 8 | b[0xE9]) + 100); }},
        {"command count beyond the table", [](auto& b) { b[0xEC + 1] = 40; }},
        {"too many commands", [](auto& b) { b[0xEC] = 1; b[0xEC + 6] = 0xFF; b[0xEC + 7] = 0xFF; }},
        {"cells without a playback table", [](auto& b) { b[0xE8] = b[0xE9] = 0; }},
        {"header cut short", [](auto& b) { b.resize(200); }},
    };
    for (const auto& c : cases) {
        // Built anew for each case so that damage does not add up.
        auto bytes = make_pgc(eight_cells());
        c.damage(bytes);
        ProgramChain chain;
        EXPECT_FALSE(read_chain(bytes, chain)) << c.what;
    }
}

}  // namespace
}  // namespace helmsman
