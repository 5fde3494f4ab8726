// The dvdauthor-made disc read by our readers and by the oracles: lsdvd's
// XML for titles, chapters, cells, times and streams, libdvdread for the
// fields lsdvd does not print (commands, program maps, cell tables, menus).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "DiscFolder.h"
#include "LanguageTables.h"
#include "Settings.h"

namespace helmsman {
namespace {

namespace fs = std::filesystem;

// Returns the root of all fixtures, as the disc names below carry their own subfolder.
fs::path fixtures() {
    const char* env = std::getenv("ORVEX_FIXTURES");
    return fs::path(env ? env : "fixtures");
}

// The authored discs: our own (two title sets, menus in three languages)
// and the shared DVD fixture (PAL and NTSC titles, LPCM, 5.1).
const char* const kDiscs[] = {"ifo/two_sets", "dvd/folder"};

// What a command prints on its standard output, or nullopt when it fails.
std::optional<std::string> run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A non-zero exit status discards what was printed, so a tool that fails halfway cannot pass
    // for a short but valid answer.
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Values of lsdvd's XML, one track at a time.
struct LsdvdTrack {
    // Track numbers and start cells are kept as lsdvd prints them, counting from 1, while the
    // vectors count from 0.
    unsigned vts = 0, ttn = 0, angles = 0;
    double length = 0;
    struct Stream {
        std::string langcode, format;
        unsigned frequency = 0, channels = 0;
    };
    std::vector<Stream> audio, subp;
    std::vector<std::pair<double, unsigned>> chapters;  // length, start cell
    std::vector<double> cells;
};

// Gives the text of the first such element with the blanks around it removed. The text may hold no
// '<', so this works for elements without children only. A missing element gives an empty string.
// The name goes into the pattern as it is and must hold no regex characters.
std::string tag(const std::string& block, const std::string& name) {
    std::smatch m;
    std::regex re("<" + name + ">\\s*([^<]*?)\\s*</" + name + ">");
    return std::regex_search(block, m, re) ? m[1].str() : std::string();
}

// Gives the inside of each element whose opening tag has no attributes, in document order. A block
// ends at the first closing tag after it, so elements nested in one of the same name would be cut
// short.
std::vector<std::string> blocks(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    std::string open = "<" + name + ">", close = "</" + name + ">";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        std::size_t end = text.find(close, at);
        // An element that is not closed ends the list, and the blocks found before it are kept.
        if (end == std::string::npos) break;
        out.push_back(text.substr(at + open.size(), end - at - open.size()));
    }
    return out;
}

std::vector<LsdvdTrack> parse_lsdvd(const std::string& xml) {
    std::vector<LsdvdTrack> tracks;
    for (const std::string& t : blocks(xml, "track")) {
        LsdvdTrack track;
        // std::stoul and std::stod throw on an empty string, so a number missing from lsdvd's
        // output fails the test instead of being read as 0.
        track.vts = std::stoul(tag(t, "vts"));
        track.ttn = std::stoul(tag(t, "ttn"));
        track.angles = std::stoul(tag(t, "angles"));
        track.length = std::stod(tag(t, "length"));
        for (const auto& a : blocks(t, "audio"))
            track.audio.push_back({tag(a, "langcode"), tag(a, "format"), static_cast<unsigned>(std::stoul(tag(a, "frequency"))),
                                   static_cast<unsigned>(std::stoul(tag(a, "channels")))});
        // Subtitle streams share the Stream type but fill in only the language; the format and the
        // numbers stay empty.
        for (const auto& s : blocks(t, "subp")) track.subp.push_back({tag(s, "langcode"), {}, 0, 0});
        for (const auto& c : blocks(t, "chapter"))
            track.chapters.emplace_back(std::stod(tag(c, "length")), static_cast<unsigned>(std::stoul(tag(c, "startcell"))));
        for (const auto& c : blocks(t, "cell")) track.cells.push_back(std::stod(tag(c, "length")));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// Undoes the packing of a language code: 0x656E gives "en". A code of 0 gives two zero characters,
// not an empty string, so the comparisons with lsdvd test for 0 first.
std::string letters(std::uint16_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Opens the same folder twice, through drive V for our readers and by its path for libdvdread, so
// that each test can compare the two. The handles start as null because TearDown also runs after a
// skip or a failed open.
class AuthoredDisc : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        root = fixtures() / GetParam();
        if (!fs::exists(root / "VIDEO_TS" / "VIDEO_TS.IFO")) GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
        platform::settings().set(platform::Setting::Drives, "V=" + root.string());
        ASSERT_EQ(disc.open("V:\\", 0, 1, ('e' << 8) | 'n'), kOk);
        dvd = DVDOpen(root.c_str());
        ASSERT_NE(dvd, nullptr);
        // Number 0 asks libdvdread for the video manager; title sets use their own numbers from 1.
        vmgi = ifoOpen(dvd, 0);
        ASSERT_NE(vmgi, nullptr);
    }
    void TearDown() override {
        // Information handles are closed before the reader they were opened from.
        if (vmgi) ifoClose(vmgi);
        if (dvd) DVDClose(dvd);
    }
    fs::path root;
    DiscFolder disc;
    dvd_reader_t* dvd = nullptr;
    ifo_handle_t* vmgi = nullptr;
};

// lsdvd times count frames at 29.97 a second, ours at 30: allow 2 ms.
constexpr double kTimeTolerance = 0.002;

TEST_P(AuthoredDisc, TitlesChaptersCellsAndStreamsMatchLsdvd) {
    // Only standard output is captured, so warnings on the error stream are dropped and cannot mix
    // with the XML.
    auto xml = run("lsdvd -x -Ox '" + root.string() + "' 2>/dev/null");
    ASSERT_TRUE(xml) << "lsdvd failed";
    auto tracks = parse_lsdvd(*xml);
    VmgInformation* vmg = disc.video_manager();
    // Guards against a parse that finds nothing, with which the loop below would pass without
    // comparing anything.
    ASSERT_GE(tracks.size(), 2u);
    ASSERT_EQ(vmg->title_count(), tracks.size());
    for (unsigned t = 1; t <= tracks.size(); ++t) {
        SCOPED_TRACE("title " + std::to_string(t));
        const LsdvdTrack& track = tracks[t - 1];
        const TitleEntry* title = vmg->title(t);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->title_set, track.vts);
        EXPECT_EQ(title->title_in_set, track.ttn);
        EXPECT_EQ(title->angle_count, track.angles);
        EXPECT_EQ(vmg->chapter_count(t), track.chapters.size());
        VtsInformation* vts = disc.title_set(track.vts);
        ASSERT_NE(vts, nullptr);
        // Inside a title set a title goes by its number within that set, not by its number on the
        // disc.
        ASSERT_EQ(vts->chapter_count(track.ttn), track.chapters.size());
        ChainChoice choice;
        ASSERT_EQ(vts->chapter(track.ttn, 1, 0, choice), 0u);
        // The chain of chapter 1 is used for the whole title, so these comparisons hold for titles
        // that keep all their chapters in one chain.
        ProgramChain* pgc = choice.chain;
        EXPECT_NEAR(pgc->PlaybackTime() / 1000.0, track.length, kTimeTolerance);
        for (unsigned c = 1; c <= track.chapters.size(); ++c) {
            unsigned program = vts->chapter_program(track.ttn, c);
            EXPECT_EQ(pgc->ProgramFirstCell(program), track.chapters[c - 1].second) << "chapter " << c;
            // A chapter's length is the sum over the cells of its program, from first to last
            // inclusive, in milliseconds turned into seconds.
            double length = 0;
            for (unsigned cell = pgc->ProgramFirstCell(program); cell <= pgc->ProgramLastCell(program); ++cell)
                length += pgc->CellPlaybackTime(cell) / 1000.0;
            EXPECT_NEAR(length, track.chapters[c - 1].first, kTimeTolerance) << "chapter " << c;
        }
        ASSERT_EQ(pgc->cell_count(), track.cells.size());
        for (unsigned c = 1; c <= track.cells.size(); ++c) {
            EXPECT_NEAR(pgc->CellPlaybackTime(c) / 1000.0, track.cells[c - 1], kTimeTolerance) << "cell " << c;
            // A cell starts where the one before it ends. Both sides are our own whole
            // milliseconds, so no tolerance is needed. The first cell has no predecessor and is
            // left out.
            if (c > 1) {
                EXPECT_EQ(pgc->CellStartTime(c), pgc->CellStartTime(c - 1) + pgc->CellPlaybackTime(c - 1));
            }
        }
        // Streams: lsdvd lists the ones the chain makes available, in order.
        std::vector<unsigned> audio, subp;
        // The top bit of the first control byte says that the chain makes the stream available.
        // The numbers collected may have gaps.
        for (unsigned s = 0; s < 8; ++s)
            if (pgc->audio_control(s)[0] & 0x80) audio.push_back(s);
        for (unsigned s = 0; s < 32; ++s)
            if (pgc->subpicture_control(s)[0] & 0x80) subp.push_back(s);
        EXPECT_EQ(pgc->AudioStreamCount(), audio.size());
        ASSERT_EQ(audio.size(), track.audio.size());
        ASSERT_EQ(subp.size(), track.subp.size());
        // The index follows lsdvd's list while audio[i] is the stream number on the disc: with
        // streams 0 and 2 available, index 1 asks for stream 2.
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const auto& expected = track.audio[i];
            // lsdvd writes "xx" for a stream without a language.
            std::uint16_t language = vts->audio_language(audio[i]);
            EXPECT_EQ(language == 0 ? "xx" : letters(language), expected.langcode);
            AudioFormat format;
            int coding = vts->audio_format(audio[i], false, format);
            // Coding numbers index this list, which uses lsdvd's spellings. Masking with 7 keeps
            // the index inside the array whatever number comes back.
            const char* names[] = {"ac3", "?", "mpeg1", "mpeg2ext", "lpcm", "?", "dts", "?"};
            EXPECT_EQ(names[coding & 7], expected.format);
            // Ours is in kilohertz and lsdvd's in hertz: 48 becomes 48000.
            EXPECT_EQ(format.sample_rate_khz * 1000u, expected.frequency);
            EXPECT_EQ(static_cast<unsigned>(format.channels), expected.channels);
            // The name is null for an unknown language, and the description is then expected to be
            // empty.
            const char* name = language_name(vts->audio_language(audio[i]));
            EXPECT_EQ(vts->audio_description(audio[i]), name ? name : "");
        }
        for (std::size_t i = 0; i < subp.size(); ++i)
            EXPECT_EQ(vts->subpicture_language(subp[i]) == 0 ? "xx" : letters(vts->subpicture_language(subp[i])),
                      track.subp[i].langcode);
    }
}

// A failed ASSERT here returns from this helper only, and the caller goes on with its next chain.
// The counts are asserted first because the loops index libdvdread's arrays by our counts.
void expect_same_chain(ProgramChain* ours, pgc_t* theirs) {
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(ours->program_count(), theirs->nr_of_programs);
    ASSERT_EQ(ours->cell_count(), theirs->nr_of_cells);
    EXPECT_EQ(ours->next_chain(), theirs->next_pgc_nr);
    EXPECT_EQ(ours->previous_chain(), theirs->prev_pgc_nr);
    EXPECT_EQ(ours->go_up_chain(), theirs->goup_pgc_nr);
    EXPECT_EQ(ours->still_time(), theirs->still_time);
    EXPECT_EQ(ours->playback_mode(), theirs->pg_playback_mode);
    // Programs and cells count from 1 on our side and from 0 in libdvdread's arrays, hence the
    // minus one throughout.
    for (unsigned p = 1; p <= ours->program_count(); ++p) EXPECT_EQ(ours->ProgramFirstCell(p), theirs->program_map[p - 1]);
    for (unsigned c = 1; c <= ours->cell_count(); ++c) {
        const cell_playback_t& cell = theirs->cell_playback[c - 1];
        EXPECT_EQ(ours->CellFirstSector(c), cell.first_sector);
        EXPECT_EQ(ours->CellLastSector(c), cell.last_sector);
        EXPECT_EQ(ours->CellFirstIlvuEnd(c), cell.first_ilvu_end_sector);
        EXPECT_EQ(ours->CellLastVobuStart(c), cell.last_vobu_start_sector);
        EXPECT_EQ(ours->CellCommandNumber(c), cell.cell_cmd_nr);
        EXPECT_EQ(ours->CellIsSeamless(c), cell.seamless_play != 0);
        unsigned cell_id = 0, vob_id = 0;
        // The cell id is the first result and the VOB id the second.
        ASSERT_TRUE(ours->CellPosition(c, cell_id, vob_id));
        EXPECT_EQ(cell_id, theirs->cell_position[c - 1].cell_nr);
        EXPECT_EQ(vob_id, theirs->cell_position[c - 1].vob_id_nr);
        // Every sector of the cell, its last included, answers the cell.
        EXPECT_EQ(ours->CellOfSector(cell.last_sector, 1).cell, c);
    }
    // The table is null for a chain without commands. Our counts must then be 0, which also keeps
    // the loops below from reading through the null pointer.
    const pgc_command_tbl_t* commands = theirs->command_tbl;
    ASSERT_EQ(ours->pre_command_count(), commands ? commands->nr_of_pre : 0);
    ASSERT_EQ(ours->post_command_count(), commands ? commands->nr_of_post : 0);
    ASSERT_EQ(ours->cell_command_count(), commands ? commands->nr_of_cell : 0);
    // The pre and post loops step through their lists, so both must begin at the first command
    // whatever was asked of this chain before.
    ours->ResetCommandCursor(CommandList::All);
    // A null command counts as different, so a list that ends too early fails the check instead of
    // crashing it.
    auto same = [](const NavCommand* a, const vm_cmd_t& b) {
        return a && std::equal(a->bytes.begin(), a->bytes.end(), b.bytes);
    };
    for (unsigned i = 0; i < ours->pre_command_count(); ++i)
        EXPECT_TRUE(same(ours->NextPreCommand(0, false), commands->pre_cmds[i])) << "pre " << i;
    for (unsigned i = 0; i < ours->post_command_count(); ++i)
        EXPECT_TRUE(same(ours->NextPostCommand(0, false), commands->post_cmds[i])) << "post " << i;
    // Cell commands are asked for by number, counting from 1, unlike the two lists above that are
    // walked in turn.
    for (unsigned i = 0; i < ours->cell_command_count(); ++i)
        EXPECT_TRUE(same(ours->NextCellCommand(i + 1, true), commands->cell_cmds[i])) << "cell " << i;
}

// A null table means that this part of the disc has no menus, and our side must then show no
// language units.
void expect_same_menus(const MenuTable& ours, pgci_ut_t* theirs) {
    ASSERT_EQ(ours.unit_count(), theirs ? theirs->nr_of_lus : 0);
    for (unsigned u = 0; u < ours.unit_count(); ++u) {
        EXPECT_EQ(ours.language_code(u), theirs->lu[u].lang_code);
        // The unit is looked up by its language code and not by its index, so this also checks the
        // lookup. It needs each code to appear once in the table.
        const ProgramChainTable& chains = ours.unit_for(ours.language_code(u))->chains;
        pgcit_t* table = theirs->lu[u].pgcit;
        ASSERT_EQ(chains.count(), table->nr_of_pgci_srp);
        for (unsigned n = 1; n <= chains.count(); ++n) {
            // The raw byte is compared, so the entry flag and the menu id are checked together.
            EXPECT_EQ(chains.pointer(n)->kind, table->pgci_srp[n - 1].entry_id);
            expect_same_chain(chains.chain(n), table->pgci_srp[n - 1].pgc);
        }
    }
}

TEST_P(AuthoredDisc, VideoManagerMatchesLibdvdread) {
    VmgInformation* vmg = disc.video_manager();
    EXPECT_EQ(vmg->title_set_count(), vmgi->vmgi_mat->vmg_nr_of_title_sets);
    ASSERT_NE(vmgi->first_play_pgc, nullptr);
    expect_same_chain(vmg->first_play(), vmgi->first_play_pgc);
    for (unsigned t = 1; t <= vmg->title_count(); ++t) {
        // libdvdread's title array counts from 0, our titles from 1.
        const title_info_t& title = vmgi->tt_srpt->title[t - 1];
        EXPECT_EQ(vmg->title(t)->title_set_sector, title.title_set_sector);
        EXPECT_EQ(vmg->title(t)->parental_mask, title.parental_id);
        EXPECT_EQ(vmg->chapter_count(t), title.nr_of_ptts);
    }
    expect_same_menus(vmg->menus(), vmgi->pgci_ut);
    // Each language's title menu is its unit's first entry chain of menu
    // id 2; a language the disc lacks gets the first unit's.
    ASSERT_NE(vmgi->pgci_ut, nullptr);
    ChainChoice first_unit_menu;
    for (unsigned u = 0; u < vmgi->pgci_ut->nr_of_lus; ++u) {
        const pgci_lu_t& lu = vmgi->pgci_ut->lu[u];
        // Stays 0 when the unit has no title menu, which is then also the number our choice has to
        // show.
        unsigned expected = 0;
        for (unsigned n = 1; n <= lu.pgcit->nr_of_pgci_srp && expected == 0; ++n)
            if (lu.pgcit->pgci_srp[n - 1].entry_id == 0x82) expected = n;
        ChainChoice menu = vmg->title_menu(lu.lang_code);
        EXPECT_EQ(menu.number, expected) << letters(lu.lang_code);
        if (u == 0) first_unit_menu = menu;
    }
    EXPECT_EQ(disc.has_title_menu(), first_unit_menu.chain != nullptr);
    // No language has the code "qq", so this request takes the path for a language that the disc
    // lacks.
    ChainChoice en = vmg->title_menu(('q' << 8) | 'q');
    EXPECT_EQ(en.chain, first_unit_menu.chain);
    ASSERT_NE(en.chain, nullptr);
    CellInfo cell;
    ASSERT_TRUE(en.chain->CellInfo(1, cell));
    auto range = vmg->menu_play_range(cell);
    ASSERT_TRUE(range);
    // A menu cell lies within the single menu VOB, so one entry is expected, where a title cell
    // could be split over several files.
    ASSERT_EQ(range->size(), 1u);
    EXPECT_EQ(std::string((*range)[0].path), "V:\\VIDEO_TS\\Video_ts.vob");
}

TEST_P(AuthoredDisc, TitleSetsMatchLibdvdread) {
    for (unsigned n = 1; n <= disc.title_set_count(); ++n) {
        SCOPED_TRACE("title set " + std::to_string(n));
        // Opened for one pass of the loop and closed at its end, so each title set has its own
        // handle.
        ifo_handle_t* vtsi = ifoOpen(dvd, static_cast<int>(n));
        ASSERT_NE(vtsi, nullptr);
        VtsInformation* vts = disc.title_set(n);
        ASSERT_NE(vts, nullptr);
        EXPECT_EQ(vts->audio_stream_count(), vtsi->vtsi_mat->nr_of_vts_audio_streams);
        EXPECT_EQ(vts->subpicture_stream_count(), vtsi->vtsi_mat->nr_of_vts_subp_streams);
        // Asserted, not just expected, because the loop below indexes libdvdread's titles by our
        // count.
        ASSERT_EQ(vts->title_count(), vtsi->vts_ptt_srpt->nr_of_srpts);
        for (unsigned t = 1; t <= vts->title_count(); ++t) {
            const ttu_t& title = vtsi->vts_ptt_srpt->title[t - 1];
            ASSERT_EQ(vts->chapter_count(t), title.nr_of_ptts);
            for (unsigned c = 1; c <= title.nr_of_ptts; ++c) {
                ChainChoice choice;
                ASSERT_EQ(vts->chapter(t, c, 0, choice), 0u);
                // A chapter is addressed by a pair, the number of its chain and the program inside
                // that chain, so both halves are compared.
                EXPECT_EQ(choice.number, title.ptt[c - 1].pgcn);
                EXPECT_EQ(vts->chapter_program(t, c), title.ptt[c - 1].pgn);
            }
        }
        ASSERT_EQ(vts->chains().count(), vtsi->vts_pgcit->nr_of_pgci_srp);
        for (unsigned p = 1; p <= vts->chains().count(); ++p)
            expect_same_chain(vts->chains().chain(p), vtsi->vts_pgcit->pgci_srp[p - 1].pgc);
        expect_same_menus(vts->menus(), vtsi->pgci_ut);
        const c_adt_t* cells = vtsi->vts_c_adt;
        // last_byte is the offset of the final byte, so adding 1 gives the table's size. With the
        // 8-byte head removed, the rest is 12-byte entries: a last_byte of 31 gives (32 - 8) / 12
        // = 2.
        unsigned cell_count = (cells->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
        for (unsigned i = 0; i < cell_count; ++i) {
            const cell_adr_t& a = cells->cell_adr_table[i];
            // Asking from a cell's own start must give that same sector back: the search includes
            // the sector it starts from.
            EXPECT_EQ(vts->cell_start_at_or_after(a.start_sector, a.cell_id, a.vob_id), a.start_sector);
        }
        // The time map is optional, so a title set without one skips this check.
        if (vtsi->vts_tmapt && vtsi->vts_tmapt->nr_of_tmaps > 0) {
            const vts_tmap_t& map = vtsi->vts_tmapt->tmap[0];
            if (map.tmu > 0 && map.nr_of_entries > 1) {
                // tmu is the seconds between entries. Asking for exactly one such step, in
                // milliseconds, must answer the second entry, hence the test for more than one.
                // The entry's top bit is a flag and is masked off to leave the sector.
                EXPECT_EQ(vts->time_map_sector(1, map.tmu * 1000u), static_cast<std::int32_t>(map.map_ent[1] & 0x7FFFFFFF));
            }
        }
        ifoClose(vtsi);
    }
}

// dvdunauthor's view of every program chain, in its order: video manager
// menus by language unit, then per title set its menus and its titles.
struct UnauthoredChain {
    // Commands are recorded only as present or absent, since dvdunauthor prints them as text;
    // their bytes are compared with libdvdread instead.
    bool pre = false, post = false;
    std::string entry;
    std::vector<std::string> cells;  // each cell element's attributes
};

// Returns the chains in document order and puts the inside of the first-play element into
// first_play, or an empty string when there is none.
std::vector<UnauthoredChain> parse_unauthored(const std::string& xml, std::string& first_play) {
    std::vector<UnauthoredChain> chains;
    auto fpc = blocks(xml, "fpc");
    first_play = fpc.empty() ? std::string() : fpc.front();
    // Searches for the start of the tag because these elements can carry attributes, which
    // blocks() does not match.
    for (std::size_t at = xml.find("<pgc"); at != std::string::npos; at = xml.find("<pgc", at + 1)) {
        std::size_t end = xml.find("</pgc>", at);
        std::string body = xml.substr(at, end - at);
        UnauthoredChain chain;
        std::smatch m;
        // Limits the search for the entry name to the chain's opening tag, so that no attribute
        // further inside can be taken for it.
        std::string head = body.substr(0, body.find('>'));
        if (std::regex_search(head, m, std::regex("entry=\"([a-z]+)\""))) chain.entry = m[1].str();
        chain.pre = body.find("<pre>") != std::string::npos;
        chain.post = body.find("<post>") != std::string::npos;
        for (std::size_t c = body.find("<cell "); c != std::string::npos; c = body.find("<cell ", c + 1))
            chain.cells.push_back(body.substr(c, body.find('>', c) - c));
        chains.push_back(std::move(chain));
    }
    return chains;
}

// The menu id is 0 for title chains and for menu chains that are not entries; no entry name is
// expected for those.
void expect_as_unauthored(ProgramChain* ours, const UnauthoredChain& theirs, unsigned menu_id) {
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->pre_command_count() > 0, theirs.pre);
    EXPECT_EQ(ours->post_command_count() > 0, theirs.post);
    // Indexed by menu id. 0 and 1 name no menu and are empty, as is the answer for an id of 8 or
    // more.
    static const char* const kEntries[] = {"", "", "title", "root", "subtitle", "audio", "angle", "ptt"};
    EXPECT_EQ(theirs.entry, menu_id < 8 ? kEntries[menu_id] : "");
    ASSERT_EQ(ours->cell_count(), theirs.cells.size());
    // Counts the program marks seen so far, which is the number of the program the current cell
    // belongs to.
    unsigned program = 0;
    for (unsigned c = 1; c <= ours->cell_count(); ++c) {
        const std::string& cell = theirs.cells[c - 1];
        // A cell that starts a program carries a chapter or program mark.
        bool starts = cell.find("chapter=") != std::string::npos || cell.find("program=") != std::string::npos;
        if (starts) ++program;
        // A cell carries a mark exactly when it is the first cell of its own program, so a missing
        // mark and an extra one both fail.
        EXPECT_EQ(ours->ProgramFirstCell(ours->ProgramOfCell(c)) == c, starts) << "cell " << c;
        EXPECT_EQ(ours->ProgramOfCell(c), program) << "cell " << c;
        std::smatch m;
        if (std::regex_search(cell, m, std::regex("pause=\"([0-9a-z]+)\""))) {
            // The pause is in seconds and ours in milliseconds, so "5" becomes 5000; "inf"
            // corresponds to our largest value.
            std::uint32_t still = m[1].str() == "inf" ? 0x7FFFFFFFu : std::stoul(m[1].str()) * 1000u;
            EXPECT_EQ(ours->CellStillTime(c), still) << "cell " << c;
        } else {
            EXPECT_EQ(ours->CellStillTime(c), 0u) << "cell " << c;
        }
    }
    // The last check on programs: one that our reader counts but no cell starts would show up
    // here.
    EXPECT_EQ(ours->program_count(), program);
}

TEST_P(AuthoredDisc, ChainsMatchDvdunauthor) {
    fs::path work = fs::temp_directory_path() / ("orvex_unauthor_" + std::to_string(::getpid()));
    fs::create_directories(work);
    // dvdunauthor writes dvdauthor.xml into the current directory, so the command changes to the
    // work folder first.
    auto xml_written = run("cd '" + work.string() + "' && dvdunauthor '" + root.string() + "' >/dev/null 2>&1");
    std::ifstream in(work / "dvdauthor.xml");
    // The whole file is read before the work folder is removed, and the folder goes before the
    // assertion so that a failure leaves nothing behind.
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(work);
    ASSERT_TRUE(xml_written && !xml.empty()) << "dvdunauthor failed";
    std::string first_play;
    auto chains = parse_unauthored(xml, first_play);
    VmgInformation* vmg = disc.video_manager();
    ASSERT_NE(vmg->first_play(), nullptr);
    EXPECT_EQ(vmg->first_play()->pre_command_count() > 0, !first_play.empty());
    // One position runs through all menus and titles. The order of the walk must match
    // dvdunauthor's, because a chain too many or too few shifts each comparison after it.
    std::size_t next = 0;
    // An ASSERT inside returns from the lambda only, so the bounds check on next is repeated
    // before each use of chains.
    auto check_menus = [&](const MenuTable& menus) {
        for (unsigned u = 0; u < menus.unit_count(); ++u) {
            const ProgramChainTable& table = menus.unit_for(menus.language_code(u))->chains;
            for (unsigned n = 1; n <= table.count(); ++n) {
                SCOPED_TRACE("menu unit " + std::to_string(u) + " chain " + std::to_string(n));
                ASSERT_LT(next, chains.size());
                const ChainPointer* p = table.pointer(n);
                expect_as_unauthored(table.chain(n), chains[next++], p->is_entry() ? p->menu_id() : 0);
            }
        }
    };
    check_menus(vmg->menus());
    for (unsigned s = 1; s <= disc.title_set_count(); ++s) {
        SCOPED_TRACE("title set " + std::to_string(s));
        VtsInformation* vts = disc.title_set(s);
        ASSERT_NE(vts, nullptr);
        check_menus(vts->menus());
        for (unsigned n = 1; n <= vts->chains().count(); ++n) {
            SCOPED_TRACE("title chain " + std::to_string(n));
            ASSERT_LT(next, chains.size());
            expect_as_unauthored(vts->chains().chain(n), chains[next++], 0);
        }
    }
    // Also catches chains that dvdunauthor found and our readers did not.
    EXPECT_EQ(next, chains.size());
}

// Parental data patched into a copy of the disc, read by libdvdread too.
TEST(PatchedDisc, ParentalMasksAndBlocksMatchLibdvdread) {
    fs::path root = fixtures() / "ifo" / "parental";
    if (!fs::exists(root / "VIDEO_TS" / "VIDEO_TS.IFO")) GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
    platform::settings().set(platform::Setting::Drives, "V=" + root.string());
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:\\", 0, 1, ('e' << 8) | 'n'), kOk);
    dvd_reader_t* dvd = DVDOpen(root.c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmgi = ifoOpen(dvd, 0);
    ifo_handle_t* vtsi = ifoOpen(dvd, 1);
    ASSERT_NE(vmgi, nullptr);
    ASSERT_NE(vtsi, nullptr);
    // libdvdread may have read the parental table while opening the file; if not, it is read now.
    ASSERT_TRUE(vmgi->ptl_mait || ifoRead_PTL_MAIT(vmgi));
    const ptl_mait_t* table = vmgi->ptl_mait;
    ASSERT_EQ(table->nr_of_countries, 2);

    VmgInformation* vmg = disc.video_manager();
    VtsInformation* vts = disc.title_set(1);
    ASSERT_NE(vts, nullptr);
    const pgcit_t* chains = vtsi->vts_pgcit;
    std::set<unsigned> chosen_chains;
    // The table has two country rows and three codes are asked, so at least one of them must use
    // the fallback row.
    for (const char* country : {"DE", "ZZ", "US"}) {
        std::uint16_t code = static_cast<std::uint16_t>((country[0] << 8) | country[1]);
        // The country's row, else "ZZ"'s.
        const ptl_mait_country_t* expected = nullptr;
        for (unsigned c = 0; c < table->nr_of_countries && !expected; ++c)
            if (table->countries[c].country_code == code) expected = &table->countries[c];
        for (unsigned c = 0; c < table->nr_of_countries && !expected; ++c)
            if (table->countries[c].country_code == (('Z' << 8) | 'Z')) expected = &table->countries[c];
        ASSERT_NE(expected, nullptr);
        vmg->set_country_code(code);
        for (unsigned level = 1; level <= 8; ++level) {
            SCOPED_TRACE(std::string(country) + " level " + std::to_string(level));
            vmg->set_parental_level(level);
            // In libdvdread's table index 0 is the video manager and the title sets follow from 1,
            // while levels count from 0.
            EXPECT_EQ(vmg->parental_mask(VmgInformation::kVideoManagerMask, 0), expected->pf_ptl_mai[0][level - 1]);
            for (unsigned set = 1; set <= table->nr_of_vtss; ++set)
                EXPECT_EQ(vmg->parental_mask(1, set), expected->pf_ptl_mai[set][level - 1]);
            // A set one past the last has no masks, and 0 is the answer.
            EXPECT_EQ(vmg->parental_mask(1, table->nr_of_vtss + 1), 0);

            // Title 1 of the set starts a parental block: its chain is the
            // first of the block whose mask shares a bit with the player's.
            std::uint16_t mask = vmg->parental_mask(1, 1);
            // Stays 1 when the mask is 0 or no chain of the block shares a bit with it, so the
            // block's first chain is the fallback.
            unsigned chosen = 1;
            // With chain masks 0x00F0 and 0x000F, a player mask of 0x0001 skips chain 1 and picks
            // chain 2. The walk ends at a chain outside the block, or after the block's last
            // chain, whose own mask is tested before the break.
            for (unsigned n = 1; n <= chains->nr_of_pgci_srp && mask != 0; ++n) {
                const pgci_srp_t& p = chains->pgci_srp[n - 1];
                if (p.block_type != 1) break;
                if (p.ptl_id_mask & mask) {
                    chosen = n;
                    break;
                }
                if (p.block_mode == 3) break;
            }
            ChainChoice choice;
            ASSERT_EQ(vts->chapter(1, 1, mask, choice), 0u);
            EXPECT_EQ(choice.number, chosen);
            // The pointer has to agree with the number, so the choice cannot name one chain and
            // hand out another.
            EXPECT_EQ(choice.chain, vts->chains().chain(chosen));
            chosen_chains.insert(chosen);
        }
    }
    // Two different picks over all countries and levels prove that the mask really steers the
    // choice; a reader stuck on chain 1 would give one.
    EXPECT_EQ(chosen_chains.size(), 2u) << "the block's second chain is never chosen";
    ifoClose(vtsi);
    ifoClose(vmgi);
    DVDClose(dvd);
}

// Test names may hold only letters, digits and underscores, so the part before the slash is used:
// "ifo/two_sets" becomes "ifo". Discs added to the list need different first parts, as names must
// be unique.
INSTANTIATE_TEST_SUITE_P(Discs, AuthoredDisc, ::testing::ValuesIn(kDiscs),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('/')); });

}  // namespace
}  // namespace helmsman
