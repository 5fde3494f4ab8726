// The engine against libdvdread and dd on the dvdauthor fixture discs:
// NAV packs decoded field by field against navRead_PCI / navRead_DSI,
// cells played through the engine against the bytes of their ranges, the
// spumux menu's buttons, and scan pointers against the VOBU address map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
}

#include "CriticalSection.h"
#include "EngineHarness.h"
#include "NavRecords.h"
#include "PackClassifier.h"
#include "Settings.h"

using namespace stagehand;
using namespace stagehand_test;

namespace {

// Gives the folder that holds VIDEO_TS, or an empty string when the variable is unset. The null
// check matters because building a std::string from a null pointer is undefined; have_fixture()
// takes the empty result as a reason to skip.
std::string folder() {
    const char* f = std::getenv("ORVEX_FIXTURES");
    return f ? std::string(f) + "/dvd/folder" : std::string();
}

// The empty check has to come first: without it an unset variable would probe
// /VIDEO_TS/VTS_01_1.VOB at the file system root. Only this one VOB is probed, so tests that need
// the second title set, the cut copy or the image still check those themselves.
bool have_fixture() { return !folder().empty() && std::filesystem::exists(folder() + "/VIDEO_TS/VTS_01_1.VOB"); }

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// indexes the result has to know it holds enough bytes.
std::vector<std::uint8_t> read_all(const std::string& path) {
    std::vector<std::uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// libdvdread's view of one title set (0: the video manager).
class Ifo {
public:
    // Either open can fail and leave m_ifo null; no exception is thrown, so each test asserts
    // get() before it follows any pointer.
    explicit Ifo(int title_set) {
        m_dvd = DVDOpen(folder().c_str());
        if (m_dvd) m_ifo = ifoOpen(m_dvd, title_set);
    }
    // The title set handle was opened through the reader, so it is closed first and the reader
    // last.
    ~Ifo() {
        if (m_ifo) ifoClose(m_ifo);
        if (m_dvd) DVDClose(m_dvd);
    }
    // The pointer is borrowed: it, and every table or program chain reached through it, is valid
    // only while this Ifo lives.
    ifo_handle_t* get() const { return m_ifo; }

private:
    dvd_reader_t* m_dvd = nullptr;
    ifo_handle_t* m_ifo = nullptr;
};

struct CellRange {
    std::uint32_t first, last;
};

// A null program chain gives an empty list, because the loop condition tests the pointer before it
// reads the cell count.
std::vector<CellRange> cells(const pgc_t* pgc) {
    std::vector<CellRange> out;
    for (int i = 0; pgc && i < pgc->nr_of_cells; ++i)
        out.push_back({pgc->cell_playback[i].first_sector, pgc->cell_playback[i].last_sector});
    return out;
}

// Compares one decoded PCI with libdvdread's decoding of the same bytes. Most checks let the test
// go on after a mismatch; the ASSERT ones leave only this function, which is why it returns void,
// and the caller still goes on to the DSI.
void expect_pci_matches(const PciPacket& ours, const pci_t& ref, std::uint32_t sector) {
    SCOPED_TRACE("NAV pack at sector " + std::to_string(sector));
    EXPECT_EQ(ours.nav_sector(), ref.pci_gi.nv_pck_lbn);
    EXPECT_EQ(ours.category(), ref.pci_gi.vobu_cat);
    EXPECT_EQ(ours.vobu_start(), ref.pci_gi.vobu_s_ptm);
    EXPECT_EQ(ours.vobu_end(), ref.pci_gi.vobu_e_ptm);
    EXPECT_EQ(ours.vobu_sequence_end(), ref.pci_gi.vobu_se_e_ptm);
    EXPECT_EQ(ours.elapsed_time()[0], ref.pci_gi.e_eltm.hour);
    EXPECT_EQ(ours.elapsed_time()[1], ref.pci_gi.e_eltm.minute);
    EXPECT_EQ(ours.elapsed_time()[2], ref.pci_gi.e_eltm.second);
    EXPECT_EQ(ours.elapsed_time()[3], ref.pci_gi.e_eltm.frame_u);
    // Angles are numbered from 1 in the decoder and from 0 in libdvdread's array, hence the a - 1.
    for (int a = 1; a <= 9; ++a) EXPECT_EQ(ours.angle_destination(a), ref.nsml_agli.nsml_agl_dsta[a - 1]);
    const hl_gi_t& gi = ref.hli.hl_gi;
    EXPECT_EQ(ours.highlight_status(), gi.hli_ss & 3);
    EXPECT_EQ(ours.highlight_start(), gi.hli_s_ptm);
    EXPECT_EQ(ours.highlight_end(), gi.hli_e_ptm);
    EXPECT_EQ(ours.selection_end(), gi.btn_se_e_ptm);
    EXPECT_EQ(ours.payload_groups(), static_cast<int>(gi.btngr_ns));
    EXPECT_EQ(ours.group_display_type(1), static_cast<int>(gi.btngr1_dsp_ty));
    EXPECT_EQ(ours.group_display_type(2), static_cast<int>(gi.btngr2_dsp_ty));
    EXPECT_EQ(ours.group_display_type(3), static_cast<int>(gi.btngr3_dsp_ty));
    EXPECT_EQ(ours.button_offset(), gi.btn_ofn);
    EXPECT_EQ(ours.forced_select(), gi.fosl_btnn & 0x3F);
    EXPECT_EQ(ours.forced_activate(), gi.foac_btnn & 0x3F);
    int groups = ours.groups();
    // The 36 button slots are shared out among the groups: one group may use 36, two 18 each,
    // three 12 each. With no groups the limit is 0, which also avoids a division by zero. The
    // count on disc is cut to that limit.
    int count = std::min<int>(gi.btn_ns & 0x3F, groups ? 36 / groups : 0);
    EXPECT_EQ(ours.button_count(), count);
    for (int n = 1; n <= count; ++n) {
        // Button numbers start at 1 and table entries at 0. As n never exceeds the share of one
        // group, only the first group's entries are compared.
        const btni_t& b = ref.hli.btnit[n - 1];
        ButtonRect r;
        ASSERT_TRUE(ours.rectangle(n, false, &r));
        EXPECT_EQ(r.x_start, static_cast<int>(b.x_start));
        EXPECT_EQ(r.y_start, static_cast<int>(b.y_start));
        EXPECT_EQ(r.x_end, static_cast<int>(b.x_end));
        EXPECT_EQ(r.y_end, static_cast<int>(b.y_end));
        // A neighbour beyond the group's share is expected to read as 0. With two groups, 18 gives
        // 36 and is kept, while 19 gives 38 and becomes 0. The same rule applies to the right
        // neighbour below.
        EXPECT_EQ(ours.neighbour(n, 0), b.up * groups < 37 ? static_cast<int>(b.up) : 0);
        EXPECT_EQ(ours.neighbour(n, 3), b.right * groups < 37 ? static_cast<int>(b.right) : 0);
        EXPECT_EQ(ours.auto_action(n), b.auto_action_mode == 1);
        std::uint8_t cmd[8];
        ASSERT_TRUE(ours.command(n, cmd));
        EXPECT_EQ(std::memcmp(cmd, b.cmd.bytes, 8), 0);
        // Colour number 0 means the button has no colour entry. The table is counted from 1, so
        // without this test the lookup below would index entry -1.
        if (b.btn_coln != 0) {
            const std::uint8_t* c = ours.colours(n, false);
            ASSERT_NE(c, nullptr);
            // The decoder returns a pointer to the raw bytes, whereas libdvdread has already
            // converted its word to host order. The bytes are joined with the highest first so
            // that both can be compared as numbers; element 0 is the selection colour.
            std::uint32_t word = static_cast<std::uint32_t>(c[0]) << 24 | c[1] << 16 | c[2] << 8 | c[3];
            EXPECT_EQ(word, ref.hli.btn_colit.btn_coli[b.btn_coln - 1][0]);
        }
    }
}

// Compares one decoded DSI with libdvdread's. The decoder exposes several tables through flat
// indexes, so the loops below also pin down how those indexes map to libdvdread's named fields.
void expect_dsi_matches(const DsiPacket& ours, const dsi_t& ref, std::uint32_t sector) {
    SCOPED_TRACE("DSI at sector " + std::to_string(sector));
    EXPECT_EQ(ours.scr(), ref.dsi_gi.nv_pck_scr);
    EXPECT_EQ(ours.nav_sector(), ref.dsi_gi.nv_pck_lbn);
    EXPECT_EQ(ours.vobu_end(), ref.dsi_gi.vobu_ea);
    EXPECT_EQ(ours.first_reference_end(), ref.dsi_gi.vobu_1stref_ea);
    EXPECT_EQ(ours.second_reference_end(), ref.dsi_gi.vobu_2ndref_ea);
    EXPECT_EQ(ours.third_reference_end(), ref.dsi_gi.vobu_3rdref_ea);
    EXPECT_EQ(ours.vob_id(), ref.dsi_gi.vobu_vob_idn);
    EXPECT_EQ(ours.cell_id(), ref.dsi_gi.vobu_c_idn);
    EXPECT_EQ(ours.category(), ref.sml_pbi.category);
    EXPECT_EQ(ours.unit_end(), ref.sml_pbi.ilvu_ea);
    EXPECT_EQ(ours.next_unit_start(), ref.sml_pbi.ilvu_sa);
    EXPECT_EQ(ours.next_unit_size(), ref.sml_pbi.size);
    EXPECT_EQ(ours.vob_start_time(), ref.sml_pbi.vob_v_s_s_ptm);
    EXPECT_EQ(ours.vob_end_time(), ref.sml_pbi.vob_v_e_e_ptm);
    for (int i = 0; i < 8; ++i) {
        // Each audio stream takes four consecutive words: two stop times, then two gap lengths.
        // For stream 2 these are indexes 8 to 11, and the first and last of them are checked.
        EXPECT_EQ(ours.audio_gap(4 * i), ref.sml_pbi.vob_a[i].stp_ptm1);
        EXPECT_EQ(ours.audio_gap(4 * i + 3), ref.sml_pbi.vob_a[i].gap_len2);
        EXPECT_EQ(ours.audio_sync(i), ref.synci.a_synca[i]);
    }
    for (int a = 0; a < 9; ++a) {
        EXPECT_EQ(ours.angle_address(a), ref.sml_agli.data[a].address);
        EXPECT_EQ(ours.angle_size(a), ref.sml_agli.data[a].size);
    }
    // The 42 search pointers are numbered in disc order: 0 is the next video, 1 to 19 the forward
    // steps, 20 and 21 the next and previous VOBU, 22 to 40 the backward steps and 41 the previous
    // video.
    EXPECT_EQ(ours.search(0), ref.vobu_sri.next_video);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(ours.search(1 + i), ref.vobu_sri.fwda[i]);
        EXPECT_EQ(ours.search(22 + i), ref.vobu_sri.bwda[i]);
    }
    EXPECT_EQ(ours.search(20), ref.vobu_sri.next_vobu);
    EXPECT_EQ(ours.search(21), ref.vobu_sri.prev_vobu);
    EXPECT_EQ(ours.search(41), ref.vobu_sri.prev_video);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ours.subpicture_sync(i), ref.synci.sp_synca[i]);
}

}  // namespace

// Walks the VOBs sector by sector, lets the classifier pick out the NAV packs, and decodes each
// one twice, once with the engine's record classes and once with libdvdread, before comparing
// field by field.
TEST(StagehandDvdread, NavPacksDecodeLikeLibdvdread) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    int navs = 0;
    for (const char* name : {"VIDEO_TS.VOB", "VTS_01_1.VOB", "VTS_02_1.VOB"}) {
        std::vector<std::uint8_t> vob = read_all(folder() + "/VIDEO_TS/" + name);
        ASSERT_FALSE(vob.empty()) << name;
        // The bound is on the end of the sector, so a partial sector at the end of the file is
        // never classified.
        for (std::size_t at = 0; at + kSectorSize <= vob.size(); at += kSectorSize) {
            std::uint8_t* s = &vob[at];
            PackInfo info;
            classify_pack(s, info);
            if (info.kind != kPackNav) continue;
            ASSERT_TRUE(info.pci && info.dsi);
            std::uint32_t sector = static_cast<std::uint32_t>(at / kSectorSize);
            pci_t pci;
            dsi_t dsi;
            // libdvdread expects the data after the substream byte. For the PCI that is 14 bytes
            // of pack header, 24 of system header, 6 of packet header and 1 of substream number,
            // 45 or 0x2d in all. The DSI packet starts at 0x400, and its 6 + 1 bytes lead to
            // 0x407.
            navRead_PCI(&pci, s + 0x2d);
            navRead_DSI(&dsi, s + 0x407);
            PciPacket ours_pci(info.pci);
            ours_pci.set_display_mode(2);
            expect_pci_matches(ours_pci, pci, sector);
            expect_dsi_matches(DsiPacket(info.dsi), dsi, sector);
            ++navs;
        }
    }
    // Without a minimum, a classifier that recognised no NAV packs would skip every sector and the
    // test would pass having compared nothing.
    EXPECT_GT(navs, 10);
}

// Plays each cell of the first program chain of both title sets on its own and expects exactly the
// bytes of its sector range, NAV packs included.
TEST(StagehandDvdread, CellsReachTheSplitterAsTheirRangesOnDisc) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    struct Set {
        int title_set;
        const char* vob;
    };
    int played = 0;
    for (const Set& set : {Set{1, "VTS_01_1.VOB"}, Set{2, "VTS_02_1.VOB"}}) {
        Ifo ifo(set.title_set);
        ASSERT_TRUE(ifo.get() && ifo.get()->vts_pgcit);
        std::string path = folder() + "/VIDEO_TS/" + set.vob;
        std::vector<std::uint8_t> vob = read_all(path);
        for (const CellRange& cell : cells(ifo.get()->vts_pgcit->pgci_srp[0].pgc)) {
            SCOPED_TRACE(std::string(set.vob) + " cell " + std::to_string(cell.first) + ".." + std::to_string(cell.last));
            // A new harness for every cell keeps received() down to the bytes of that cell alone.
            EngineHarness h;
            ASSERT_TRUE(h.ready());
            Request r;
            r.add(path, cell.first, cell.last);
            ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
            h.engine->Run();
            EXPECT_EQ(h.run_cell(), kCellDelivered);
            // The last sector is part of the cell, so the end of the copy is the start of sector
            // last + 1.
            std::vector<std::uint8_t> want(vob.begin() + cell.first * kSectorSize,
                                           vob.begin() + (cell.last + 1) * kSectorSize);
            std::vector<std::uint8_t> got = h.received();
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            ++played;
        }
    }
    EXPECT_GE(played, 4);
}

// A VOB cut inside a cell (the disc image or file ends early): what was read
// reaches the splitter whole, and the cell is reported unreadable instead
// of delivered.
TEST(StagehandDvdread, CellCutShortIsReportedUnreadable) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    const std::string cut = folder() + "/../cut/VTS_01_1.VOB";
    ASSERT_TRUE(std::filesystem::exists(cut));
    const std::vector<std::uint8_t> whole = read_all(folder() + "/VIDEO_TS/VTS_01_1.VOB");
    const std::vector<std::uint8_t> left = read_all(cut);
    // The division rounds down, so a sector cut in the middle does not count as readable.
    const std::uint32_t cut_sectors = static_cast<std::uint32_t>(left.size() / kSectorSize);
    ASSERT_LT(left.size(), whole.size());
    Ifo ifo(1);
    ASSERT_TRUE(ifo.get() && ifo.get()->vts_pgcit);
    bool cut_cell_seen = false;
    for (const CellRange& cell : cells(ifo.get()->vts_pgcit->pgci_srp[0].pgc)) {
        SCOPED_TRACE("cell " + std::to_string(cell.first) + ".." + std::to_string(cell.last));
        EngineHarness h;
        ASSERT_TRUE(h.ready());
        Request r;
        r.add(cut, cell.first, cell.last);
        ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
        h.engine->Run();
        const std::int32_t result = h.run_cell();
        const std::vector<std::uint8_t> got = h.received();
        // Sectors count from 0: a file of 1000 whole sectors holds 0 to 999, so a cell ending at
        // 999 is still complete and one ending at 1000 is already cut.
        if (cell.last < cut_sectors) {
            // Wholly before the cut: played as on the whole disc.
            EXPECT_EQ(result, kCellDelivered);
            EXPECT_EQ(got.size(), std::size_t{cell.last - cell.first + 1} * kSectorSize);
            continue;
        }
        cut_cell_seen = true;
        EXPECT_EQ(result, kCellUnreadable);
        // With 1000 sectors left, a cell 900..1099 can deliver 100 of them. A cell that starts at
        // or after the cut delivers none; the comparison keeps the unsigned subtraction from
        // wrapping to a huge count.
        const std::uint32_t readable = cell.first < cut_sectors ? cut_sectors - cell.first : 0;
        ASSERT_EQ(got.size(), std::size_t{readable} * kSectorSize);
        // The expected bytes come from the uncut VOB at the cell's own start. The size is asserted
        // first, so got is known to hold just the readable part before it sets the length of this
        // comparison.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + std::ptrdiff_t{cell.first} * kSectorSize));
    }
    // Makes sure that at least one cell reached past the cut; otherwise only the undamaged path
    // would have been tested.
    EXPECT_TRUE(cut_cell_seen);
}

// Reads the menu's first NAV pack with libdvdread as the reference, then puts the engine through
// its button requests and compares rectangles, commands and neighbours with it.
TEST(StagehandDvdread, MenuButtonsOfSpumux) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    Ifo vmg(0);
    ASSERT_TRUE(vmg.get() && vmg.get()->pgci_ut);
    const pgc_t* menu = vmg.get()->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
    std::vector<CellRange> menu_cells = cells(menu);
    ASSERT_FALSE(menu_cells.empty());
    std::string path = folder() + "/VIDEO_TS/VIDEO_TS.VOB";
    std::vector<std::uint8_t> vob = read_all(path);
    // The reference: the first NAV pack of the cell.
    std::size_t at = menu_cells[0].first * kSectorSize;
    pci_t ref;
    navRead_PCI(&ref, &vob[at + 0x2d]);
    int count = ref.hli.hl_gi.btn_ns & 0x3F;
    // The loop and the out-of-range numbers follow this count, while SelectButton(2) at the end
    // needs at least two buttons.
    ASSERT_EQ(count, 3);

    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(path, menu_cells[0].first, menu_cells[0].last);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Run();
    std::int32_t result = 0;
    // A single step instead of run_cell(): the buttons are what is checked here, so the step's
    // result is not looked at.
    h.engine->Process(&result);
    for (int n = 1; n <= count; ++n) {
        const btni_t& b = ref.hli.btnit[n - 1];
        std::int32_t valid = 0;
        h.engine->IsButtonValid(n, &valid);
        EXPECT_EQ(valid, 1);
        tagButtonRequest q{};
        q.Kind = button::ActivateAt;  // activate the button under a point on its edge
        // The point is the top right corner of the rectangle, x_end with y_start, so it finds the
        // button only if the end column and the start row both count as inside.
        q.X = static_cast<std::uint16_t>(b.x_end);
        q.Y = static_cast<std::uint16_t>(b.y_start);
        ASSERT_EQ(h.engine->ButtonCommand(&q), kOk);
        EXPECT_EQ(q.Button, n);
        EXPECT_EQ(q.Activated, 1);
        EXPECT_EQ(std::memcmp(q.Command, b.cmd.bytes, 8), 0);
        // Calls pile up in the sieve as the loop goes on, so the last record is the one that
        // belongs to this button. Its integers 3 to 6 hold the rectangle, hence the length check
        // before they are read.
        auto shown = h.sieve->calls_of(6);
        ASSERT_FALSE(shown.empty());
        const std::vector<std::int32_t>& rec = shown.back().ints;
        ASSERT_GE(rec.size(), 7u);
        EXPECT_EQ(rec[3], static_cast<std::int32_t>(b.x_start));
        EXPECT_EQ(rec[4], static_cast<std::int32_t>(b.y_start));
        EXPECT_EQ(rec[5], static_cast<std::int32_t>(b.x_end));
        EXPECT_EQ(rec[6], static_cast<std::int32_t>(b.y_end));
        // Moving right follows the button's own neighbour.
        tagButtonRequest move{};
        move.Kind = button::Right;
        // The request itself names the button the move starts from, so the expected result is the
        // right neighbour of button n.
        move.CurrentButton = static_cast<std::uint16_t>(n);
        ASSERT_EQ(h.engine->ButtonCommand(&move), kOk);
        EXPECT_EQ(move.Button, b.right);
    }
    // Numbers the menu does not hold change nothing.
    for (int bad : {0, count + 1, 37, 200}) {
        // The numbers are one below the first button, one past the last, one past the 36 slots,
        // and one too large for the six-bit button field. Activated is preset to 7 so that any
        // write to it by the engine shows up.
        tagButtonRequest q{};
        q.Kind = button::Select;
        q.Button = static_cast<std::uint16_t>(bad);
        q.Activated = 7;
        EXPECT_EQ(h.engine->ButtonCommand(&q), kOk);
        EXPECT_EQ(q.Activated, 7) << bad;
    }
    std::uint8_t command[8] = {};
    // Button 2 is entry 1 of the reference table, as buttons count from 1.
    h.engine->SelectButton(2, command);
    EXPECT_EQ(std::memcmp(command, ref.hli.btnit[1].cmd.bytes, 8), 0);
}

// dvdauthor counts its search pointers in time rather than VOBUs, so a
// pointer need not name the n-th VOBU; every pointer must land on a VOBU of
// the same cell (the address map), in its direction, and a longer step must
// go at least as far.
TEST(StagehandDvdread, ScanPointersLandOnTheVobuAddressMap) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    Ifo ifo(1);
    ASSERT_TRUE(ifo.get() && ifo.get()->vts_vobu_admap);
    const vobu_admap_t* map = ifo.get()->vts_vobu_admap;
    // last_byte is the offset of the table's last byte, so adding one gives its length; taking off
    // the header leaves four bytes per VOBU. With a 4-byte header and last_byte 43 that is (44 -
    // 4) / 4 = 10 entries.
    std::size_t vobus = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    std::vector<std::uint32_t> starts(map->vobu_start_sectors, map->vobu_start_sectors + vobus);
    std::vector<CellRange> title_cells = cells(ifo.get()->vts_pgcit->pgci_srp[0].pgc);
    std::vector<std::uint8_t> vob = read_all(folder() + "/VIDEO_TS/VTS_01_1.VOB");
    // Returns the index of the cell that holds the sector, or -1 for a sector in none. The
    // argument is signed and 64 bits wide, so a backward target before sector 0 stays negative
    // instead of wrapping to a valid-looking number.
    auto cell_of = [&](std::int64_t s) {
        for (std::size_t c = 0; c < title_cells.size(); ++c)
            if (s >= title_cells[c].first && s <= title_cells[c].last) return static_cast<int>(c);
        return -1;
    };
    auto is_vobu = [&](std::int64_t s) { return std::find(starts.begin(), starts.end(), s) != starts.end(); };
    int jumps = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::uint32_t s = starts[k];
        // Checks that the whole sector lies within the file before classify_pack() is given a
        // pointer to it.
        ASSERT_LE((s + 1) * kSectorSize, vob.size());
        PackInfo info;
        classify_pack(&vob[s * kSectorSize], info);
        ASSERT_EQ(info.kind, kPackNav) << "VOBU map entry " << k;
        ASSERT_TRUE(info.dsi);
        DsiPacket dsi(info.dsi);
        // Distances start again at 0 for every VOBU and are kept apart by direction, since forward
        // and backward steps grow independently.
        std::uint32_t last_forward = 0, last_backward = 0;
        // The step counts must stay in ascending order, because each distance is compared with
        // that of the step before it.
        for (int steps : {1, 2, 4, 5, 10, 20, 60, 120}) {
            for (bool forward : {true, false}) {
                std::uint32_t d = forward ? dsi.forward(steps) : dsi.backward(steps);
                // Either value means there is no VOBU to jump to. Skipping it also leaves the last
                // distance as it was, so the next real pointer is compared with the last real one.
                if (d == DsiPacket::kNoVobu || d == 0) continue;
                // Pointers are distances from the VOBU's own NAV pack: from sector 500, a distance
                // of 120 means 620 forwards or 380 backwards.
                std::int64_t target = forward ? std::int64_t{s} + d : std::int64_t{s} - d;
                EXPECT_TRUE(is_vobu(target)) << "VOBU " << k << (forward ? " +" : " -") << steps;
                EXPECT_EQ(cell_of(target), cell_of(s)) << "VOBU " << k << (forward ? " +" : " -") << steps;
                std::uint32_t& last = forward ? last_forward : last_backward;
                // Equality is allowed, as two different step counts may lead to the same VOBU.
                EXPECT_GE(d, last);
                last = d;
                ++jumps;
            }
        }
    }
    EXPECT_GT(jumps, 20);
}

// A forward scan through the engine: only the first reference picture of
// each visited VOBU reaches the splitter, and the VOBUs visited move on
// through the address map, skipping some.
TEST(StagehandDvdread, ForwardScanDeliversFirstPicturesOfMappedVobus) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    Ifo ifo(1);
    ASSERT_TRUE(ifo.get() && ifo.get()->vts_vobu_admap);
    const vobu_admap_t* map = ifo.get()->vts_vobu_admap;
    std::size_t vobus = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    std::vector<std::uint32_t> starts(map->vobu_start_sectors, map->vobu_start_sectors + vobus);
    std::string path = folder() + "/VIDEO_TS/VTS_01_1.VOB";
    std::vector<std::uint8_t> vob = read_all(path);
    // Packs are told apart by their clock reference (and mux rate).
    auto key = [](const std::uint8_t* s) {
        // The key starts right after the 4-byte start code and folds eight bytes into one number,
        // which just fills 64 bits.
        std::uint64_t k = 0;
        for (int i = 4; i < 12; ++i) k = k << 8 | s[i];
        return k;
    };
    // Maps each pack back to its sector in the VOB. Should two packs share a key, the later one
    // wins, and the byte comparison further down would reveal a wrong match.
    std::map<std::uint64_t, std::uint32_t> sector_of;
    for (std::size_t at = 0; at + kSectorSize <= vob.size(); at += kSectorSize)
        sector_of[key(&vob[at])] = static_cast<std::uint32_t>(at / kSectorSize);
    std::vector<CellRange> title_cells = cells(ifo.get()->vts_pgcit->pgci_srp[0].pgc);
    // One item spans from the first title cell to the last, so the scan is not bounded by a single
    // cell.
    CellRange all{title_cells.front().first, title_cells.back().last};

    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(path, all.first, all.last);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Run();
    // PlayItems already reads at normal speed. That data is drained first and then discarded, so
    // that what is left in received() at the end comes from the scan.
    h.sieve->drain();
    h.clear_received();
    ASSERT_EQ(h.engine->SetSpeed(2000), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    std::vector<std::uint8_t> got = h.received();
    ASSERT_FALSE(got.empty());
    std::vector<std::size_t> visited;
    for (std::size_t at = 0; at + kSectorSize <= got.size(); at += kSectorSize) {
        auto it = sector_of.find(key(&got[at]));
        ASSERT_NE(it, sector_of.end());
        std::uint32_t sector = it->second;
        EXPECT_EQ(std::memcmp(&got[at], &vob[sector * kSectorSize], kSectorSize), 0);
        // Finds the VOBU that holds the sector: the last start not greater than it. With starts 0,
        // 100 and 250, sector 180 gives upper bound index 2 and so VOBU 1. This needs the address
        // map to be in ascending order.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), sector) - starts.begin()) - 1;
        PackInfo info;
        classify_pack(&vob[starts[k] * kSectorSize], info);
        ASSERT_TRUE(info.dsi);
        // The reference end is a distance from the NAV pack, so the sector's offset within its
        // VOBU is what must not exceed it.
        EXPECT_LE(sector - starts[k], DsiPacket(info.dsi).first_reference_end());
        EXPECT_EQ(vob[sector * kSectorSize + 17], 0xE0);  // video only
        // Consecutive packs of one VOBU count as one visit. A new visit must have a higher index
        // than the last, so a scan that went back or repeated a VOBU would fail.
        if (visited.empty() || visited.back() != k) {
            if (!visited.empty()) {
                EXPECT_GT(k, visited.back());
            }
            visited.push_back(k);
        }
    }
    // More than one VOBU shows that the scan moved on, and fewer than all of them that it skipped
    // some.
    EXPECT_GT(visited.size(), 1u);
    EXPECT_LT(visited.size(), starts.size());
}

// The image drive through the real disc manager, loaded by name as the
// engine loads it: a cell read as absolute disc sectors (an item without a
// path) and as the drive path of its VOB file gives the bytes of the VOB in
// the fixture folder the image was made from.
TEST(StagehandDvdread, CellFromTheDiscImageThroughTheDiscManager) {
    if (!have_fixture()) GTEST_SKIP() << "fixtures/dvd missing (tools/make-fixtures.sh)";
    std::string iso = std::string(std::getenv("ORVEX_FIXTURES")) + "/dvd/dvd.iso";
    ASSERT_TRUE(std::filesystem::exists(iso));
    // Both settings must be in place before the harness is built: the single drive and its letter
    // V expected below come from this table, with no optical devices added.
    const platform::ScopedSetting drive_table(platform::Setting::Drives, "V=" + iso);
    const platform::ScopedSetting no_optical(platform::Setting::OpticalDevices, "");
    Ifo ifo(1);
    ASSERT_TRUE(ifo.get() && ifo.get()->vts_pgcit);
    std::vector<CellRange> title_cells = cells(ifo.get()->vts_pgcit->pgci_srp[0].pgc);
    ASSERT_GE(title_cells.size(), 2u);
    // The second cell is taken, so its range normally starts away from sector 0 and a dropped cell
    // offset would show up in the bytes.
    CellRange cell = title_cells[1];
    std::vector<std::uint8_t> vob = read_all(folder() + "/VIDEO_TS/VTS_01_1.VOB");
    std::vector<std::uint8_t> want(vob.begin() + cell.first * kSectorSize, vob.begin() + (cell.last + 1) * kSectorSize);
    {
        // The engine is handed the address of this lock through param, so both are declared before
        // the harness and outlive it.
        platform::CriticalSection lock;
        PresEngineParam param{0, &lock};
        EngineHarness h(&param);
        ASSERT_TRUE(h.ready());
        ASSERT_EQ(h.status, kOk);
        std::int32_t drives = 0;
        EXPECT_EQ(h.engine->GetNumberOfDrives(&drives), kOk);
        EXPECT_EQ(drives, 1);
        char letter = 0;
        EXPECT_EQ(h.engine->GetDriveLetter(0, &letter), kOk);
        EXPECT_EQ(letter, 'V');
        std::int32_t start = 0;
        ASSERT_EQ(h.engine->GetFileSector("V:\\VIDEO_TS\\VTS_01_1.VOB", &start), kOk);
        ASSERT_GT(start, 0);

        Request by_sector;
        // Without a path the sectors count from the start of the disc, so the file's own start is
        // added: a file at 5000 and a cell 200..399 give 5200..5399.
        by_sector.add("", static_cast<std::uint32_t>(start) + cell.first, static_cast<std::uint32_t>(start) + cell.last);
        ASSERT_EQ(h.engine->PlayItems(by_sector.get()), kOk);
        EXPECT_EQ(h.run_cell(), kCellDelivered);
        EXPECT_TRUE(h.received() == want);

        // received() accumulates, so without this the second comparison would see the bytes of
        // both plays.
        h.clear_received();
        Request by_path;
        // With a path the sectors count from the start of the file again. The name is in lower
        // case here and in upper case for GetFileSector above, so the lookup has to work whatever
        // the case.
        by_path.add("V:\\VIDEO_TS\\vts_01_1.vob", cell.first, cell.last);
        ASSERT_EQ(h.engine->PlayItems(by_path.get()), kOk);
        EXPECT_EQ(h.run_cell(), kCellDelivered);
        EXPECT_TRUE(h.received() == want);
    }
}
