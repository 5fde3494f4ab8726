#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace layerdec {

// Reads bits most significant first from one bounded byte segment. A read
// that needs more bits than remain returns 0 and moves one byte on, so data
// missing at the end of a frame reads as zeros and never past its end.
class SegmentReader {
public:
    SegmentReader() = default;
    // [data, data + bytes) is the segment; reading starts at `first_bit`.
    SegmentReader(const std::uint8_t* data, std::size_t bytes, std::size_t first_bit = 0)
        : m_data(data), m_pos(first_bit), m_end(bytes * 8) {}

    // n = 0-16 bits.
    std::uint32_t read(int n) {
        if (n == 0) return 0;
        if (m_pos + static_cast<std::size_t>(n) > m_end) {
            m_pos += 8;
            return 0;
        }
        const std::size_t byte = m_pos >> 3;
        const int offset = static_cast<int>(m_pos & 7);
        m_pos += static_cast<std::size_t>(n);
        if (byte + 8 <= (m_end >> 3)) {
            std::uint64_t window;
            std::memcpy(&window, m_data + byte, 8);
            window = __builtin_bswap64(window);
            return static_cast<std::uint32_t>((window << offset) >> (64 - n));
        }
        // Near the segment end: the n bits lie within three bytes, all inside it.
        const std::size_t last = (byte * 8 + static_cast<std::size_t>(offset + n) - 1) >> 3;
        std::uint32_t window = std::uint32_t{m_data[byte]} << 16;
        if (last > byte) window |= std::uint32_t{m_data[byte + 1]} << 8;
        if (last > byte + 1) window |= m_data[byte + 2];
        return (window >> (24 - offset - n)) & ((1u << n) - 1);
    }

    std::size_t bit_position() const { return m_pos; }
    std::size_t bit_end() const { return m_end; }
    const std::uint8_t* data() const { return m_data; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};

// Reads bits most significant first with no bounds checks, for fields the
// caller has proven to lie inside the buffer; 8 bytes from the byte of any
// bit read must be loadable (the caller pads the buffer).
class UncheckedReader {
public:
    UncheckedReader(const std::uint8_t* data, std::size_t first_bit) : m_data(data), m_pos(first_bit) {}

    // n = 0-32 bits.
    std::uint32_t read(int n) {
        std::uint64_t window;
        std::memcpy(&window, m_data + (m_pos >> 3), 8);
        window = __builtin_bswap64(window) << (m_pos & 7);
        m_pos += static_cast<std::size_t>(n);
        // Two shifts, so that n = 0 gives 0 without a branch.
        return static_cast<std::uint32_t>((window >> 1) >> (63 - n));
    }

    // Three fields of n bits each (n = 1-16) from one load.
    void read3(int n, std::uint32_t* out) {
        std::uint64_t window;
        std::memcpy(&window, m_data + (m_pos >> 3), 8);
        window = __builtin_bswap64(window) << (m_pos & 7);
        m_pos += static_cast<std::size_t>(3 * n);
        for (int k = 0; k < 3; ++k, window <<= n) out[k] = static_cast<std::uint32_t>(window >> (64 - n));
    }

    std::size_t bit_position() const { return m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_pos;
};

// The reader of the multichannel data: up to four segments read as one bit
// string; a field that crosses a segment end takes the rest of its bits
// (the low ones) from the next segment. After the last segment every read
// returns 0. While `crc` is on, every field read goes into a CRC-16
// (generator 0x8005, most significant bit first).
class ChainedReader {
public:
    struct Segment {
        const std::uint8_t* data = nullptr;
        std::size_t first_bit = 0;  // in bits from data
        std::size_t end_bit = 0;    // one past the last usable bit
    };

    void add_segment(const std::uint8_t* data, std::size_t first_bit, std::size_t end_bit) {
        if (m_count < 4 && end_bit > first_bit) m_segments[m_count++] = {data, first_bit, end_bit};
        if (m_count == 1) m_pos = m_segments[0].first_bit;
    }

    std::uint32_t read(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = (value << 1) | read_bit();
        if (m_crc_on) crc_update(value, n);
        return value;
    }

    void set_crc(bool on) { m_crc_on = on; }
    void reset_crc() { m_crc = 0xFFFF; }
    std::uint32_t crc() const { return m_crc & 0xFFFF; }
    bool exhausted() const { return m_current >= m_count; }

    // CRC-16, generator 0x8005, applied to the `bits` low bits of `value`.
    static std::uint32_t crc_step(std::uint32_t crc, std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            const std::uint32_t feedback = ((crc >> 15) ^ (value >> i)) & 1u;
            crc = (crc << 1) & 0xFFFF;
            if (feedback) crc ^= 0x8005;
        }
        return crc;
    }

private:
    std::uint32_t read_bit() {
        while (m_current < m_count && m_pos >= m_segments[m_current].end_bit) {
            if (++m_current < m_count) m_pos = m_segments[m_current].first_bit;
        }
        if (m_current >= m_count) return 0;
        const Segment& s = m_segments[m_current];
        const std::uint32_t bit = (s.data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1u;
        ++m_pos;
        return bit;
    }
    void crc_update(std::uint32_t value, int bits) { m_crc = crc_step(m_crc, value, bits); }

    Segment m_segments[4];
    int m_count = 0;
    int m_current = 0;
    std::size_t m_pos = 0;
    bool m_crc_on = false;
    std::uint32_t m_crc = 0xFFFF;
};

// Layer III main data reader: a 64-bit window refilled 32 bits at a time.
// Bits at or past `bytes` read as zeros; nothing past it is touched.
class MainDataReader {
public:
    MainDataReader(const std::uint8_t* data, std::size_t bytes, std::size_t first_bit = 0)
        : m_data(data), m_bytes(bytes) {
        set_bit_position(first_bit);
    }

    // The next 32 bits without consuming them.
    std::uint32_t peek32() {
        if (m_count < 32) refill();
        return static_cast<std::uint32_t>(m_cache >> 32);
    }
    void skip(std::size_t n) {
        while (n > 32) {
            peek32();
            m_cache <<= 32;
            m_count -= 32;
            n -= 32;
        }
        if (m_count < static_cast<int>(n)) refill();
        m_cache <<= n;
        m_count -= static_cast<int>(n);
    }
    // n = 0-32 bits.
    std::uint32_t read(int n) {
        if (n == 0) return 0;
        const std::uint32_t v = peek32() >> (32 - n);
        m_cache <<= n;
        m_count -= n;
        return v;
    }
    std::uint32_t read_bit() { return read(1); }
    // Consumes n bits (0-32) the caller has seen in the last peek32.
    void consume(int n) {
        m_cache <<= n;
        m_count -= n;
    }
    std::size_t bit_position() const { return m_next * 8 - static_cast<std::size_t>(m_count); }
    void set_bit_position(std::size_t pos) {
        m_next = pos >> 3;
        m_cache = 0;
        m_count = 0;
        refill();
        const int sub = static_cast<int>(pos & 7);
        m_cache <<= sub;
        m_count -= sub;
    }

private:
    void refill() {
        std::uint32_t word = 0;
        if (m_next + 4 <= m_bytes) {
            std::memcpy(&word, m_data + m_next, 4);
            word = __builtin_bswap32(word);
        } else {
            for (std::size_t i = 0; i < 4; ++i)
                word = (word << 8) | (m_next + i < m_bytes ? m_data[m_next + i] : 0u);
        }
        m_cache |= static_cast<std::uint64_t>(word) << (32 - m_count);
        m_next += 4;
        m_count += 32;
    }

    const std::uint8_t* m_data;
    std::size_t m_bytes;
    std::size_t m_next = 0;     // next byte to load
    std::uint64_t m_cache = 0;  // unread bits, left-aligned
    int m_count = 0;            // valid bits in the cache
};

}  // namespace layerdec
