/*
 * Writes high-byte-first fields at given offsets into a buffer that grows on demand, and assembles
 * information-file tables from them. The builders nest: the bytes of a program chain go into a
 * pointer layout, a chain table packs those, a menu table packs one chain table per language, and
 * place_table puts the result into a file image. Offsets stored in a table count from that table's
 * own start, so a finished piece can be embedded anywhere without patching. Values are cut to the
 * width of their field and not checked, so a test can describe layouts that do not hold together.
 */
#pragma once
// Builds information-file bytes by hand for the cases an authoring tool
// cannot make: parental tables and blocks, angle cells, damaged tables.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace helmsman::test {

// Bytes that were not written stay zero, so a field a test leaves out reads as 0. The setters
// return the object so that writes can be chained.
class Bytes {
public:
    explicit Bytes(std::size_t size = 0) : m_b(size, 0) {}
    std::vector<std::uint8_t>& data() { return m_b; }
    const std::vector<std::uint8_t>& data() const { return m_b; }
    std::size_t size() const { return m_b.size(); }
    // Only ever enlarges, so fields may be written in any order without losing later ones.
    void grow(std::size_t size) {
        if (m_b.size() < size) m_b.resize(size, 0);
    }
    Bytes& u8(std::size_t at, unsigned v) {
        grow(at + 1);
        // Keeps the low eight bits. u16 relies on this: 0x1234 becomes 0x12 from the shift and
        // 0x34 from the cut.
        m_b[at] = static_cast<std::uint8_t>(v);
        return *this;
    }
    Bytes& u16(std::size_t at, unsigned v) { return u8(at, v >> 8).u8(at + 1, v); }
    Bytes& u32(std::size_t at, std::uint32_t v) { return u16(at, v >> 16).u16(at + 2, v & 0xFFFF); }
    Bytes& text(std::size_t at, const std::string& s) {
        for (std::size_t i = 0; i < s.size(); ++i) u8(at + i, static_cast<unsigned char>(s[i]));
        return *this;
    }
    Bytes& put(std::size_t at, const std::vector<std::uint8_t>& bytes) {
        // Must come before the iterators are taken, since growing can move the buffer.
        grow(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_b.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }

private:
    std::vector<std::uint8_t> m_b;
};

struct CellLayout {
    unsigned category0 = 0;  // block mode/type, seamless, interleaved, angle bits
    unsigned category1 = 0;  // VOBU still, restricted
    unsigned still = 0;
    unsigned command = 0;
    std::uint32_t time = 0x00000000;  // BCD h, m, s, frames as one word
    std::uint32_t first = 0, last = 0;
    unsigned vob_id = 1, cell_id = 1;
};

struct PgcLayout {
    std::vector<unsigned> first_cells;
    std::vector<CellLayout> cells;
    std::vector<unsigned> audio;        // control bytes 0-1 as a word per stream (8 max)
    std::vector<std::uint32_t> subpictures;  // control bytes 0-3 as a word (32 max)
    std::vector<std::uint64_t> pre, post, cell_commands;
    std::uint32_t time = 0;
    // When false, the offset at 0xEA stays zero and no position table is written.
    bool with_positions = true;
};

// A program chain's bytes: header, commands, program map, cell tables.
inline std::vector<std::uint8_t> make_pgc(const PgcLayout& s) {
    // 236 bytes are the fixed header. The tables follow it directly, each one's offset being
    // stored in the header as it is reached.
    Bytes b(236);
    b.u8(2, static_cast<unsigned>(s.first_cells.size())).u8(3, static_cast<unsigned>(s.cells.size()));
    b.u32(4, s.time);
    for (std::size_t i = 0; i < s.audio.size(); ++i) b.u16(0x0C + 2 * i, s.audio[i]);
    for (std::size_t i = 0; i < s.subpictures.size(); ++i) b.u32(0x1C + 4 * i, s.subpictures[i]);
    std::size_t at = 236;
    std::size_t total = s.pre.size() + s.post.size() + s.cell_commands.size();
    b.u16(0xE4, static_cast<unsigned>(at));
    // The word at 6 is the offset of the table's last byte, not its size: three commands give 8 +
    // 24 - 1 = 31. The table is written even without commands, ending at 7.
    b.u16(at, static_cast<unsigned>(s.pre.size()))
        .u16(at + 2, static_cast<unsigned>(s.post.size()))
        .u16(at + 4, static_cast<unsigned>(s.cell_commands.size()))
        .u16(at + 6, static_cast<unsigned>(8 + 8 * total - 1));
    std::size_t c = at + 8;
    // The lists must be written in the order of their counts, because the counts alone tell a
    // reader where each list starts.
    for (const auto* list : {&s.pre, &s.post, &s.cell_commands})
        for (std::uint64_t cmd : *list) {
            b.u32(c, static_cast<std::uint32_t>(cmd >> 32)).u32(c + 4, static_cast<std::uint32_t>(cmd));
            c += 8;
        }
    at = c;
    b.u16(0xE6, static_cast<unsigned>(at));
    for (std::size_t i = 0; i < s.first_cells.size(); ++i) b.u8(at + i, s.first_cells[i]);
    // Rounds the program map up to an even length: three programs take 4 bytes, two take 2.
    at += (s.first_cells.size() + 1) & ~std::size_t{1};
    b.u16(0xE8, static_cast<unsigned>(at));
    for (const auto& cell : s.cells) {
        b.u8(at, cell.category0).u8(at + 1, cell.category1).u8(at + 2, cell.still).u8(at + 3, cell.command);
        // Four sectors per cell: first, end of first interleaved unit, start of last VOBU, last.
        // The middle two simply repeat the outer ones.
        b.u32(at + 4, cell.time).u32(at + 8, cell.first).u32(at + 12, cell.first).u32(at + 16, cell.last);
        b.u32(at + 20, cell.last);
        at += 24;
    }
    if (s.with_positions) {
        b.u16(0xEA, static_cast<unsigned>(at));
        for (const auto& cell : s.cells) {
            b.u16(at, cell.vob_id).u8(at + 3, cell.cell_id);
            at += 4;
        }
    }
    // Covers the map's padding byte when no cell follows it, as with one program and no cells.
    b.grow(at);
    return b.data();
}

struct PointerLayout {
    unsigned kind = 0x81;
    unsigned block = 0;
    unsigned mask = 0;
    std::vector<std::uint8_t> pgc;
};

// A program chain table (also a menu language unit): head, pointers, chains.
inline std::vector<std::uint8_t> make_pgc_table(const std::vector<PointerLayout>& pointers) {
    Bytes b(8 + 8 * pointers.size());
    b.u16(0, static_cast<unsigned>(pointers.size()));
    std::size_t at = b.size();
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        const auto& p = pointers[i];
        // Each pointer takes 8 bytes after an 8-byte head, so with two pointers the first chain
        // starts at offset 24.
        b.u8(8 + 8 * i, p.kind).u8(9 + 8 * i, p.block).u16(10 + 8 * i, p.mask).u32(12 + 8 * i, static_cast<std::uint32_t>(at));
        b.put(at, p.pgc);
        at += p.pgc.size();
    }
    b.u32(4, static_cast<std::uint32_t>(b.size() - 1));
    return b.data();
}

struct UnitLayout {
    unsigned language;
    std::vector<PointerLayout> chains;
};

inline std::vector<std::uint8_t> make_menu_table(const std::vector<UnitLayout>& units) {
    Bytes b(8 + 8 * units.size());
    b.u16(0, static_cast<unsigned>(units.size()));
    std::size_t at = b.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto unit = make_pgc_table(units[i].chains);
        b.u16(8 + 8 * i, units[i].language).u8(11 + 8 * i, 0x80).u32(12 + 8 * i, static_cast<std::uint32_t>(at));
        b.put(at, unit);
        at += unit.size();
    }
    b.u32(4, static_cast<std::uint32_t>(b.size() - 1));
    return b.data();
}

// Reads exactly two characters, so the string must have at least that many.
inline constexpr unsigned code(const char* two) {
    return (static_cast<unsigned>(two[0]) << 8) | static_cast<unsigned>(two[1]);
}

// Places table bytes at the next whole sector of an information file and
// writes the sector into the main table field at `field`.
inline void place_table(Bytes& file, std::size_t field, const std::vector<std::uint8_t>& table) {
    // Rounds up to a whole sector: 2048 bytes give sector 1, 2049 give sector 2. The file must
    // already cover its header, since an empty one would give sector 0 and put the table over the
    // field.
    std::size_t sector = (file.size() + 2047) / 2048;
    file.u32(field, static_cast<std::uint32_t>(sector));
    file.put(sector * 2048, table);
    // Padding to a full sector keeps the image a whole number of sectors after each table.
    file.grow(((file.size() + 2047) / 2048) * 2048);
}

}  // namespace helmsman::test
