/*
 * Reads tables of pointers to program chains and picks a chain by number, menu id and parental
 * mask. A menu table is a list of language units, each holding a chain table that is read by the
 * same code with its own start and size limit. A menu request first settles on a unit, then on a
 * chain number, and ends in the parental selection of that unit's table. Loading stops at the
 * first damaged entry, so the result of a read must be checked before the table is used.
 */
#include "ProgramChainTable.h"

#include <map>

#include "IfoFile.h"

namespace helmsman {
namespace {

constexpr std::size_t kHeadSize = 8;
constexpr std::size_t kPointerSize = 8;
// A table holds at most 999 chains and a menu table at most 99 languages.
constexpr unsigned kMaxChains = 999;
constexpr unsigned kMaxUnits = 99;

}  // namespace

bool ProgramChainTable::read(IfoFile& file, std::uint64_t position, std::uint64_t limit) {
    m_pointers.clear();
    m_chains.clear();
    auto table = file.read_table(position);
    if (!table || table->size() > limit) return false;
    ByteView view(*table);
    unsigned count = view.u16(0);
    // The whole pointer list is checked once, so the loop can read entries without further tests.
    // The product is taken in 64 bits.
    if (count > kMaxChains || !view.has(kHeadSize, std::uint64_t{count} * kPointerSize)) return false;
    // Pointers with the same position get the same ProgramChain object and so also share its
    // command cursors.
    std::map<std::uint32_t, std::shared_ptr<ProgramChain>> by_position;
    for (unsigned i = 0; i < count; ++i) {
        std::size_t at = kHeadSize + i * kPointerSize;
        ChainPointer p{view.u8(at), view.u8(at + 1), view.u16(at + 2), view.u32(at + 4)};
        // The chain's header lies inside the table, behind the pointers.
        if (p.position < kHeadSize + count * kPointerSize || !view.has(p.position, ProgramChain::kHeaderSize))
            return false;
        auto& chain = by_position[p.position];
        if (!chain) {
            chain = std::make_shared<ProgramChain>();
            if (!chain->read(file, position + p.position)) return false;
        }
        // Both vectors grow together, so pointer(n) and chain(n) describe the same entry.
        m_pointers.push_back(p);
        m_chains.push_back(chain);
    }
    return true;
}

const ChainPointer* ProgramChainTable::pointer(unsigned number) const {
    if (number == 0 || number > m_pointers.size()) return nullptr;
    return &m_pointers[number - 1];
}

ProgramChain* ProgramChainTable::chain(unsigned number) const {
    if (number == 0 || number > m_chains.size()) return nullptr;
    return m_chains[number - 1].get();
}

// If chains 4 to 6 form a parental block with masks 1, 2 and 4, asking for 4 with mask 4 gives 6,
// and with mask 8 gives 4 itself. The search never goes back: asking for 5 with mask 1 gives 5.
ChainChoice ProgramChainTable::select(unsigned number, std::uint16_t mask) const {
    if (number == 0 || number > m_pointers.size()) return {};
    if (mask != 0) {
        for (unsigned n = number; n <= m_pointers.size(); ++n) {
            const ChainPointer& p = m_pointers[n - 1];
            // A chain outside a parental block ends the search at once, so its own mask is not
            // looked at.
            if (!p.in_parental_block()) break;
            if ((p.parental_mask & mask) != 0) return {n, chain(n)};
            if (p.last_of_block()) break;
        }
    }
    return {number, chain(number)};
}

bool MenuTable::read(IfoFile& file, std::uint64_t position) {
    m_units.clear();
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    unsigned count = view.u16(0);
    if (count > kMaxUnits || !view.has(kHeadSize, std::uint64_t{count} * kPointerSize)) return false;
    m_units.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        std::size_t at = kHeadSize + i * kPointerSize;
        LanguageUnit& unit = m_units[i];
        unit.language = view.u16(at);
        unit.flags = view.u8(at + 3);
        std::uint32_t unit_at = view.u32(at + 4);
        if (unit_at < kHeadSize + count * kPointerSize || !view.has(unit_at, kHeadSize)) return false;
        // Chain positions in a unit count from the unit's start. The limit is what remains of the
        // menu table, so a unit cannot reach beyond it.
        if (!unit.chains.read(file, position + unit_at, table->size() - unit_at)) return false;
    }
    return true;
}

const LanguageUnit* MenuTable::unit_for(std::uint16_t language) const {
    if (m_units.empty()) return nullptr;
    for (const auto& unit : m_units)
        if (unit.language == language) return &unit;
    // A language that is not on the disc still gets a menu, that of the first unit.
    return &m_units.front();
}

ChainChoice MenuTable::entry_menu(std::uint16_t language, unsigned menu_id, std::uint16_t mask) const {
    const LanguageUnit* unit = unit_for(language);
    if (!unit) return {};
    for (unsigned n = 1; n <= unit->chains.count(); ++n) {
        const ChainPointer* p = unit->chains.pointer(n);
        // The entry flag and menu id are tested on the first match only; the parental selection
        // may then move on to a later chain of the block.
        if (p->is_entry() && p->menu_id() == menu_id) return unit->chains.select(n, mask);
    }
    return {};
}

ChainChoice MenuTable::menu_by_number(std::uint16_t language, unsigned number, std::uint16_t mask) const {
    const LanguageUnit* unit = unit_for(language);
    return unit ? unit->chains.select(number, mask) : ChainChoice{};
}

unsigned MenuTable::menus_present(std::uint16_t language) const {
    const LanguageUnit* unit = unit_for(language);
    if (!unit) return 0;
    unsigned bits = 0;
    for (unsigned n = 1; n <= unit->chains.count(); ++n) {
        const ChainPointer* p = unit->chains.pointer(n);
        // Only ids 3 to 7 are reported; a unit with menus 3 and 7 gives 0x88.
        if (p->is_entry() && p->menu_id() >= 3 && p->menu_id() <= 7) bits |= 1u << p->menu_id();
    }
    return bits;
}

}  // namespace helmsman
