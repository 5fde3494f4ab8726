#pragma once
// Reads fields from a frame given as 16-bit host-order words, most
// significant bit first. The reader is bounded by the frame length: reads
// past the end yield zero bits and set overrun(), which fails the block.
#include <cstddef>
#include <cstdint>

namespace chorus {

class Ac3BitReader {
public:
    void Start(const std::uint16_t* words, std::size_t count) {
        m_words = words;
        m_count = count;
        m_limit = count * 16;
        m_pos = 0;
        m_overrun = false;
    }

    // Reads n bits (0..16) right-aligned.
    std::uint32_t Read(int n) {
        if (n == 0) return 0;
        std::size_t word = m_pos >> 4;
        int used = static_cast<int>(m_pos & 15);
        m_pos += static_cast<std::size_t>(n);
        if (m_pos + 16 > m_limit) [[unlikely]] {
            if (m_pos > m_limit) {
                m_overrun = true;
                m_pos = m_limit;
                return 0;
            }
            std::uint32_t window = static_cast<std::uint32_t>(m_words[word]) << 16;
            if (word + 1 < m_count) window |= m_words[word + 1];
            return (window << used) >> (32 - n);
        }
        const std::uint32_t window = (static_cast<std::uint32_t>(m_words[word]) << 16) | m_words[word + 1];
        return (window << used) >> (32 - n);
    }

    // Reads n bits (1..16) as a two's complement number.
    std::int32_t ReadSigned(int n) {
        std::uint32_t v = Read(n);
        return static_cast<std::int32_t>(v << (32 - n)) >> (32 - n);
    }

    void Skip(std::size_t n) {
        m_pos += n;
        if (m_pos > m_limit) {
            m_overrun = true;
            m_pos = m_limit;
        }
    }

    std::size_t BitPosition() const { return m_pos; }
    bool overrun() const { return m_overrun; }

private:
    const std::uint16_t* m_words = nullptr;
    std::size_t m_count = 0;
    std::size_t m_limit = 0;  // bits in the frame
    std::size_t m_pos = 0;
    bool m_overrun = false;
};

}  // namespace chorus
