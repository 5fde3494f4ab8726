#pragma once
// Reads fields from a frame given as 16-bit host-order words, most
// significant bit first, through a 64-bit cache. The reader is bounded by
// the frame length: reads past the end yield zero bits and set overrun(),
// which fails the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chorus {

// The 32 bits at bit `pos` of a big-endian byte copy of the frame, which
// must have at least 8 readable bytes from pos / 8: the fast path of the
// loops that read many short fields, and which check the frame's end once
// after them.
inline std::uint32_t PeekBits32(const std::uint8_t* bytes, std::size_t pos) {
    std::uint64_t v;
    std::memcpy(&v, bytes + (pos >> 3), sizeof v);
    return static_cast<std::uint32_t>((__builtin_bswap64(v) << (pos & 7)) >> 32);
}

class Ac3BitReader {
public:
    void Start(const std::uint16_t* words, std::size_t count) {
        m_words = words;
        m_count = count;
        m_limit = count * 16;
        m_overrun = false;
        Seek(0);
    }

    // Reads n bits (0..16) right-aligned.
    std::uint32_t Read(int n) {
        if (n == 0) return 0;
        if (m_avail < n) Refill();
        const std::uint32_t v = static_cast<std::uint32_t>(m_cache >> (64 - n));
        m_cache <<= n;
        m_avail -= n;
        m_pos += static_cast<std::size_t>(n);
        if (m_pos > m_limit) [[unlikely]] {
            m_overrun = true;
            return 0;
        }
        return v;
    }

    // Reads n bits (1..16) as a two's complement number.
    std::int32_t ReadSigned(int n) {
        std::uint32_t v = Read(n);
        return static_cast<std::int32_t>(v << (32 - n)) >> (32 - n);
    }

    void Skip(std::size_t n) {
        if (m_pos + n > m_limit) {
            m_overrun = true;
            Seek(m_limit);
            return;
        }
        Seek(m_pos + n);
    }

    // Bits in the frame.
    std::size_t Limit() const { return m_limit; }

    std::size_t BitPosition() const { return m_pos > m_limit ? m_limit : m_pos; }
    bool overrun() const { return m_overrun; }

private:
    // Tops the cache up to at least 49 bits; words past the frame read as 0.
    void Refill() {
        while (m_avail <= 48) {
            const std::uint64_t word = m_next < m_count ? m_words[m_next] : 0;
            m_cache |= word << (48 - m_avail);
            m_avail += 16;
            ++m_next;
        }
    }

    void Seek(std::size_t pos) {
        m_pos = pos;
        m_next = pos >> 4;
        m_cache = 0;
        m_avail = 0;
        Refill();
        const int drop = static_cast<int>(pos & 15);
        m_cache <<= drop;
        m_avail -= drop;
    }

    const std::uint16_t* m_words = nullptr;
    std::size_t m_count = 0;
    std::size_t m_limit = 0;  // bits in the frame
    std::size_t m_pos = 0;    // bits consumed
    std::size_t m_next = 0;   // next word to load into the cache
    std::uint64_t m_cache = 0;
    int m_avail = 0;          // valid bits at the top of m_cache
    bool m_overrun = false;
};

}  // namespace chorus
