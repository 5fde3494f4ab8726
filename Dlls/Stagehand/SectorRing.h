#pragma once
#include <cstdint>
#include <vector>

#include "PackClassifier.h"

namespace platform {
class File;
}

namespace stagehand {

// A ring of whole sectors that the pump reads into and delivers from.
// One thread at a time (the engine's callers are serialised).
// Reads up to n whole sectors from the file's position into `out`
// (n x 2048 bytes); *end_of_file is set when fewer came back than asked.
std::uint32_t read_whole_sectors(platform::File& file, std::uint8_t* out, std::uint32_t n, bool* end_of_file);

class SectorRing {
public:
    explicit SectorRing(std::uint32_t capacity = 32) : m_capacity(capacity), m_buffer(capacity * kSectorSize) {}

    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t count() const { return m_count; }
    std::uint32_t free() const { return m_capacity - m_count; }
    bool full() const { return m_count == m_capacity; }
    bool empty() const { return m_count == 0; }

    bool put(const std::uint8_t* sector);  // false when full
    const std::uint8_t* peek() const;      // oldest sector, or null
    bool take(std::uint8_t* out);          // copies and drops the oldest
    void drop();                           // drops the oldest
    void clear() { m_read = m_write = m_count = 0; }

    // The i-th free slot after the write slot (for sectors read in place),
    // i < free().
    std::uint8_t* free_slot(std::uint32_t i);
    void commit();  // the slot at the write position now holds a sector

    // Reads up to n sectors (n <= free()) from the file into the free slots,
    // splitting at the buffer end; nothing is committed. Returns the whole
    // sectors read; *end_of_file is set when fewer came back than asked.
    std::uint32_t read_from(platform::File& file, std::uint32_t n, bool* end_of_file);

private:
    std::uint32_t m_capacity;
    std::vector<std::uint8_t> m_buffer;
    std::uint32_t m_read = 0, m_write = 0, m_count = 0;
};

}  // namespace stagehand
