/*
 * Keeps read-ahead data in a circular store of fixed slots, filled by read_from_file or
 * read_from_disc and drained by next_block or next_pack, depending on the mode. Fills go through
 * commit, and m_used tells a full ring from an empty one when the read and write slots coincide.
 * In disc mode the tail of each sector waits in a carry, which next_pack joins to the following
 * sector and take_rest empties at the end.
 */
#include "RawSectorRing.h"

#include <algorithm>
#include <cstring>

#include "File.h"
#include "IDiscManager.h"

namespace cdstage {

RawSectorRing::RawSectorRing(std::uint32_t capacity, bool disc_mode, IDiscManager* disc)
    : m_capacity(capacity == 0 ? 1 : capacity), m_disc_mode(disc_mode), m_disc(disc) {
    m_store.resize(std::size_t{m_capacity} * (disc_mode ? kRawSectorSize : kBlockSize));
    if (!disc_mode) m_lengths.resize(m_capacity);
}

void RawSectorRing::clear() {
    m_write = m_read = m_used = 0;
    m_carry = 0;
    m_without_sync = 0;
}

// Callers cut count to the free slots first; a larger one would push m_used past the capacity.
void RawSectorRing::commit(std::uint32_t count) {
    m_write = (m_write + count) % m_capacity;
    m_used += count;
}

bool RawSectorRing::read_from_file(platform::File& file, std::uint32_t n, std::uint64_t limit, std::uint32_t* got) {
    *got = 0;
    if (m_disc_mode) return true;
    n = std::min(n, free_slots());
    while (n > 0) {
        // A read needs contiguous memory, so a run ends at the store's end: with capacity 8, write
        // slot 6 and n = 5, it takes 2 slots, then 3 from slot 0.
        const std::uint32_t run = std::min(n, m_capacity - m_write);
        std::uint8_t* out = slot(m_write, kBlockSize);
        const std::size_t full = std::size_t{run} * kBlockSize;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(full, limit));
        limit -= want;
        std::size_t bytes = 0;
        while (bytes < want) {
            const std::int64_t r = file.read(out + bytes, want - bytes);
            if (r <= 0) break;
            bytes += static_cast<std::size_t>(r);
        }
        // Whole blocks, then a short last one with its length.
        const std::uint32_t blocks = static_cast<std::uint32_t>((bytes + kBlockSize - 1) / kBlockSize);
        for (std::uint32_t i = 0; i < blocks; ++i) {
            // 5000 bytes make three blocks, with lengths 2048, 2048 and 904.
            const std::size_t left = bytes - std::size_t{i} * kBlockSize;
            m_lengths[(m_write + i) % m_capacity] = static_cast<std::uint32_t>(std::min<std::size_t>(left, kBlockSize));
        }
        commit(blocks);
        *got += blocks;
        if (bytes < full) return true;
        n -= run;
    }
    return false;
}

bool RawSectorRing::read_from_disc(std::uint32_t first, std::uint32_t n, std::uint32_t* got) {
    *got = 0;
    if (!m_disc_mode || !m_disc) return true;
    n = std::min(n, free_slots());
    while (n > 0) {
        const std::uint32_t run = std::min(n, m_capacity - m_write);
        // A failed run leaves its slots as they were: nothing is committed.
        if (m_disc->ReadRaw(first + *got, slot(m_write, kRawSectorSize), run) != 0) return true;
        static constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        for (std::uint32_t i = 0; i < run; ++i)
            if (std::memcmp(slot(m_write + i, kRawSectorSize), kSync, sizeof kSync) != 0) ++m_without_sync;
        commit(run);
        *got += run;
        n -= run;
    }
    return false;
}

Pack RawSectorRing::next_block() {
    if (m_disc_mode || empty()) return {};
    Pack pack{slot(m_read, kBlockSize), m_lengths[m_read]};
    m_read = (m_read + 1) % m_capacity;
    --m_used;
    return pack;
}

Pack RawSectorRing::next_pack() {
    if (!m_disc_mode) return {};
    // Each sector leaves 304 bytes more than one pack takes. After seven sectors the carry holds
    // 2128, so the eighth pack comes from it alone and leaves 80. Serving it first keeps the carry
    // under one block when a sector is split below.
    if (m_carry >= kBlockSize) {
        std::memcpy(m_pack, m_carry_bytes, kBlockSize);
        m_carry -= kBlockSize;
        std::memmove(m_carry_bytes, m_carry_bytes + kBlockSize, m_carry);
        return {m_pack, kBlockSize};
    }
    if (empty()) return {};
    const std::uint8_t* sector = slot(m_read, kRawSectorSize);
    m_read = (m_read + 1) % m_capacity;
    --m_used;
    const std::uint32_t head = kBlockSize - m_carry;
    std::memcpy(m_pack, m_carry_bytes, m_carry);
    std::memcpy(m_pack + m_carry, sector, head);
    m_carry = kRawSectorSize - head;
    std::memcpy(m_carry_bytes, sector + head, m_carry);
    return {m_pack, kBlockSize};
}

Pack RawSectorRing::take_rest() {
    // Refuses while a sector or a whole pack is still waiting, as the rest would otherwise
    // overtake earlier bytes of the stream.
    if (!m_disc_mode || !empty() || m_carry == 0 || m_carry >= kBlockSize) return {};
    std::memcpy(m_pack, m_carry_bytes, m_carry);
    Pack pack{m_pack, m_carry};
    m_carry = 0;
    return pack;
}

}  // namespace cdstage
