/*
 * Keeps whole sectors in a circular buffer, filled at the write index and emptied at the read
 * index. Sectors enter by copy through put, or in place through free_slot or read_from, and then
 * need one commit each before peek and take can see them. The two indexes are equal both when
 * empty and when full, so only the count tells these apart.
 */
#include "SectorRing.h"

#include <algorithm>
#include <cstring>

#include "File.h"

namespace stagehand {

bool SectorRing::put(const std::uint8_t* sector) {
    if (full()) return false;
    std::memcpy(free_slot(0), sector, kSectorSize);
    commit();
    return true;
}

const std::uint8_t* SectorRing::peek() const {
    return empty() ? nullptr : m_buffer.data() + m_read * kSectorSize;
}

bool SectorRing::take(std::uint8_t* out) {
    if (empty()) return false;
    std::memcpy(out, peek(), kSectorSize);
    drop();
    return true;
}

void SectorRing::drop() {
    if (empty()) return;
    m_read = (m_read + 1) % m_capacity;
    --m_count;
}

std::uint8_t* SectorRing::free_slot(std::uint32_t i) {
    return m_buffer.data() + ((m_write + i) % m_capacity) * kSectorSize;
}

void SectorRing::commit() {
    if (full()) return;
    m_write = (m_write + 1) % m_capacity;
    ++m_count;
}

std::uint32_t read_whole_sectors(platform::File& file, std::uint8_t* out, std::uint32_t n, bool* end_of_file) {
    const std::size_t want = static_cast<std::size_t>(n) * kSectorSize;
    std::size_t got = 0;
    while (got < want) {
        std::int64_t r = file.read(out + got, want - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    *end_of_file = got < want;
    // A trailing partial sector is not counted: 5000 bytes read give 2 sectors.
    return static_cast<std::uint32_t>(got / kSectorSize);
}

std::uint32_t SectorRing::read_from(platform::File& file, std::uint32_t n, bool* end_of_file) {
    if (n > free()) n = free();
    std::uint32_t done = 0;
    *end_of_file = false;
    while (done < n) {
        // One contiguous span: up to the buffer end, then from the start.
        std::uint32_t slot = (m_write + done) % m_capacity;
        // With 32 slots, the write index at 30 and n = 5, this gives 2 sectors for slots 30 and
        // 31, then 3 from slot 0.
        std::uint32_t span = std::min(n - done, m_capacity - slot);
        done += read_whole_sectors(file, m_buffer.data() + slot * kSectorSize, span, end_of_file);
        if (*end_of_file) break;
    }
    return done;
}

}  // namespace stagehand
