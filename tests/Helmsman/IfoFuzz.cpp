// Feeds arbitrary bytes to the information-file readers as a video manager,
// a title set and a lone program chain, then asks every query of what read.
#include <cstdint>
#include <span>

#include "IfoFile.h"
#include "ProgramChain.h"
#include "VmgInformation.h"
#include "VtsInformation.h"

namespace {

using namespace helmsman;

// Results are thrown away; a run fails only by crashing or by a sanitizer's report. Null is
// accepted because a menu lookup may find no chain.
void exercise(ProgramChain* chain) {
    if (!chain) return;
    chain->ResetCommandCursor(CommandList::All);
    for (unsigned i = 0; i < 4; ++i) {
        chain->NextPreCommand(0, false);
        chain->NextPostCommand(i, true);
        chain->NextCellCommand(0, false);
    }
    // Both loops start at 0 and end one past the count, so the numbers just outside the valid
    // range are asked too.
    for (unsigned p = 0; p <= chain->program_count() + 1; ++p) {
        chain->ProgramFirstCell(p);
        chain->ProgramLastCell(p);
    }
    for (unsigned c = 0; c <= chain->cell_count() + 1; ++c) {
        CellInfo info;
        chain->CellInfo(c, info);
        chain->CellPlaybackTime(c);
        chain->CellStillTime(c);
        chain->ProgramOfCell(c);
        unsigned id = 0, vob = 0;
        chain->CellPosition(c, id, vob);
        // Feeding the cell's own sectors back makes the search work with boundaries that the input
        // chose.
        chain->CellOfSector(info.first_sector, 2);
        chain->CellOfSector(info.last_sector, 1);
    }
    // The stream queries take the register by reference, so it is set again before the second one.
    // 9 lies above the eight audio streams.
    std::uint32_t reg = 9;
    chain->AudioStreamOf(reg, false);
    reg = 0x7F;
    chain->SubpictureStreamOf(reg, 2, false);
    chain->PlaybackTime();
}

void exercise(const MenuTable& menus) {
    for (unsigned u = 0; u < menus.unit_count(); ++u) {
        // Taking the code from the table itself makes sure the lookups below reach real units.
        std::uint16_t language = menus.language_code(u);
        menus.menus_present(language);
        for (unsigned id = 2; id <= 7; ++id) exercise(menus.entry_menu(language, id, 0xFFFF).chain);
    }
}

}  // namespace

// The same bytes are read three times, each time through a file object of its own, so no reading
// depends on another.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    {
        IfoFile file = IfoFile::from_bytes(bytes);
        VmgInformation vmg(file, "", 1);
        if (vmg.valid()) {
            exercise(vmg.first_play());
            exercise(vmg.menus());
            for (unsigned t = 0; t <= vmg.title_count() + 1; ++t) {
                vmg.chapter_count(t);
                vmg.title_set_sector(t);
                vmg.parental_mask(1, t);
            }
            vmg.set_country_code(('Z' << 8) | 'Z');
            // The level is set before each mask and menu query because it selects the mask that
            // decides among parental blocks.
            for (unsigned level = 1; level <= 8; ++level) {
                vmg.set_parental_level(level);
                vmg.parental_mask(3, 0);
                exercise(vmg.title_menu(0).chain);
            }
            CellInfo cell;
            vmg.menu_play_range(cell);
        }
    }
    {
        IfoFile file = IfoFile::from_bytes(bytes);
        VtsInformation vts(file, 1, 100);
        if (vts.valid()) {
            for (unsigned t = 0; t <= vts.title_count() + 1; ++t)
                for (unsigned c = 0; c <= vts.chapter_count(t) + 1; ++c) {
                    ChainChoice choice;
                    // Zero means success; only then is the choice filled in and its chain walked.
                    if (vts.chapter(t, c, 0x00FF, choice) == 0) exercise(choice.chain);
                    vts.chapter_program(t, c);
                }
            for (unsigned n = 1; n <= vts.chains().count(); ++n) exercise(vts.program_chain(n, 0x0F0F).chain);
            for (unsigned s = 0; s < 8; ++s) vts.audio_description(s);
            for (unsigned s = 0; s < 32; ++s) vts.subpicture_description(s);
            vts.time_map_sector(1, 123456);
            // A title call that succeeds moves the cell's sectors, so the menu call after it
            // starts from the moved values.
            CellInfo cell{false, false, false, false, 5, 50, 6, 40, 0};
            vts.play_range(cell, false);
            vts.play_range(cell, true);
        }
    }
    {
        IfoFile file = IfoFile::from_bytes(bytes);
        ProgramChain chain;
        if (chain.read(file, 0)) exercise(&chain);
    }
    return 0;
}
