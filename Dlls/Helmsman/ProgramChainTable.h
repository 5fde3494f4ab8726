#pragma once
// Tables of program chains: the title set's program chain table and the menu
// table of language units (each unit a program chain table of its own), with
// the parental block selection that both use.
#include <cstdint>
#include <memory>
#include <vector>

#include "IfoTypes.h"
#include "ProgramChain.h"

namespace helmsman {

class IfoFile;

struct ChainPointer {
    std::uint8_t kind = 0;        // bit 7 entry chain; low bits title number or menu id
    std::uint8_t block = 0;       // bits 7-6 block mode (3 last of block), bits 5-4 block type (1 parental)
    std::uint16_t parental_mask = 0;
    std::uint32_t position = 0;   // bytes from the table's (or unit's) start
    bool is_entry() const { return (kind & 0x80) != 0; }
    unsigned menu_id() const { return kind & 0x0F; }
    bool in_parental_block() const { return ((block >> 4) & 3) == 1; }
    bool last_of_block() const { return ((block >> 6) & 3) == 3; }
};

class ProgramChainTable {
public:
    // Reads the table at a byte position, building every chain; false when
    // the table or any of its chains is damaged. limit: the bytes from
    // position on that the table may occupy.
    bool read(IfoFile& file, std::uint64_t position, std::uint64_t limit);

    unsigned count() const { return static_cast<unsigned>(m_pointers.size()); }
    const ChainPointer* pointer(unsigned number) const;
    ProgramChain* chain(unsigned number) const;
    // Chain `number` (1-based) after parental block selection with mask:
    // inside a parental block the first chain from `number` to the block's
    // end whose mask shares a bit with mask; the asked-for chain when none
    // does or the mask is 0. {0, nullptr} for a bad number.
    ChainChoice select(unsigned number, std::uint16_t mask) const;

private:
    std::vector<ChainPointer> m_pointers;
    std::vector<std::shared_ptr<ProgramChain>> m_chains;  // one per pointer; pointers to one spot share it
};

struct LanguageUnit {
    std::uint16_t language = 0;  // two letters, first in the high byte
    std::uint8_t flags = 0;
    ProgramChainTable chains;
};

class MenuTable {
public:
    bool read(IfoFile& file, std::uint64_t position);
    unsigned unit_count() const { return static_cast<unsigned>(m_units.size()); }
    // The first unit of that language, else the first unit; none when the
    // table is empty.
    const LanguageUnit* unit_for(std::uint16_t language) const;
    std::uint16_t language_code(unsigned index) const {
        return index < m_units.size() ? m_units[index].language : 0;
    }
    // The first entry chain with that menu id in the unit of the language.
    ChainChoice entry_menu(std::uint16_t language, unsigned menu_id, std::uint16_t mask) const;
    ChainChoice menu_by_number(std::uint16_t language, unsigned number, std::uint16_t mask) const;
    // Bits by menu id of the unit's entry chains: 3 → 0x08 ... 7 → 0x80.
    unsigned menus_present(std::uint16_t language) const;

private:
    std::vector<LanguageUnit> m_units;
};

}  // namespace helmsman
