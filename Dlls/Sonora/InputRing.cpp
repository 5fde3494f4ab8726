/*
 * Uses a fixed vector as a circle: write appends at one index, read and drop_one take from the
 * other, and both wrap at the storage size. The indexes are equal when the ring is empty and also
 * when it is full, so m_fill is what tells the two apart. read leaves the copying to peek.
 */
#include "InputRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sonora {

ByteRing::ByteRing(std::size_t capacity) {
    // A failed allocation is not thrown on; it leaves the storage empty, which ok() reports.
    try {
        m_storage.resize(capacity);
    } catch (const std::bad_alloc&) {
        m_storage.clear();
    }
}

std::size_t ByteRing::peek(std::uint8_t* dest, std::size_t n) const {
    if (m_fill == 0) {
        if (n != 0) std::memset(dest, 0, n);
        return 0;
    }
    const std::size_t count = std::min(n, m_fill);
    // The copy splits where the storage ends: with 10 bytes of storage, m_read 8 and count 5, 2
    // bytes come from the end and 3 from the start.
    const std::size_t first = std::min(count, m_storage.size() - m_read);
    std::memcpy(dest, m_storage.data() + m_read, first);
    std::memcpy(dest + first, m_storage.data(), count - first);
    return count;
}

std::size_t ByteRing::read(std::uint8_t* dest, std::size_t n) {
    const std::size_t count = peek(dest, n);
    m_read = (m_read + count) % m_storage.size();
    m_fill -= count;
    return count;
}

std::size_t ByteRing::write(const std::uint8_t* src, std::size_t n) {
    const std::size_t count = std::min(n, free_space());
    if (count == 0) return 0;
    const std::size_t first = std::min(count, m_storage.size() - m_write);
    std::memcpy(m_storage.data() + m_write, src, first);
    std::memcpy(m_storage.data(), src + first, count - first);
    m_write = (m_write + count) % m_storage.size();
    m_fill += count;
    return count;
}

void ByteRing::drop_one() {
    if (m_fill == 0) return;
    m_read = (m_read + 1) % m_storage.size();
    --m_fill;
}

void ByteRing::clear() {
    m_read = m_write = m_fill = 0;
}

}  // namespace sonora
