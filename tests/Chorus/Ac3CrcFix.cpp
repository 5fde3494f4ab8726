#include "Ac3CrcFix.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "Ac3Tables.h"

namespace chorus::test {

namespace {
std::uint16_t CrcRun(std::uint16_t crc, const std::uint16_t* f, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        std::uint16_t w = f[i];
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ (w >> 8)]);
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ (w & 0xFF)]);
    }
    return crc;
}
}  // namespace

void FixCrcs(std::uint16_t* f, std::size_t words) {
    const std::size_t f58 = (words >> 1) + (words >> 3);
    // crc1 leads its region: the register over [crc1, data] is linear in
    // crc1, so solve for the value that leaves 0.
    f[1] = 0;
    std::uint16_t base = CrcRun(0, f, 1, f58);
    // The register each bit of crc1 alone leaves, per region length (a
    // handful of frame sizes occur, so they are kept).
    static std::map<std::size_t, std::array<std::uint16_t, 16>> columns;
    auto found = columns.find(f58);
    if (found == columns.end()) {
        std::array<std::uint16_t, 16> c{};
        for (int bit = 0; bit < 16; ++bit) {
            std::vector<std::uint16_t> probe(f58, 0);
            probe[1] = static_cast<std::uint16_t>(1u << bit);
            c[static_cast<std::size_t>(bit)] = CrcRun(0, probe.data(), 1, f58);
        }
        found = columns.emplace(f58, c).first;
    }
    const std::array<std::uint16_t, 16>& column = found->second;
    // Solve column * crc1 = base over GF(2) by elimination.
    std::uint32_t rows[16];  // per bit of the register: the columns (16 bits) | that bit of base (bit 16)
    for (int r = 0; r < 16; ++r) {
        std::uint32_t row = 0;
        for (int bit = 0; bit < 16; ++bit) row |= ((column[static_cast<std::size_t>(bit)] >> r) & 1u) << bit;
        rows[r] = row | (((base >> r) & 1u) << 16);
    }
    int rank = 0;
    int pivotOf[16];
    for (int bit = 0; bit < 16; ++bit) {
        int pivot = -1;
        for (int r = rank; r < 16; ++r)
            if (rows[r] & (1u << bit)) pivot = r;
        if (pivot < 0) continue;
        std::swap(rows[rank], rows[pivot]);
        for (int r = 0; r < 16; ++r)
            if (r != rank && (rows[r] & (1u << bit))) rows[r] ^= rows[rank];
        pivotOf[rank++] = bit;
    }
    std::uint16_t crc1 = 0;
    for (int r = 0; r < rank; ++r)
        if (rows[r] & (1u << 16)) crc1 = static_cast<std::uint16_t>(crc1 | (1u << pivotOf[r]));
    f[1] = crc1;
    // crc2 ends its region: the usual appended CRC.
    f[words - 1] = CrcRun(0, f, f58, words - 1);
}

}  // namespace chorus::test
