#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonora {

// The host's input ring: the feed thread appends stream payloads, the decode
// thread takes frames. Counts are bytes. It has no lock: every use is under
// the host lock.
class ByteRing {
public:
    explicit ByteRing(std::size_t capacity);
    bool ok() const { return !m_storage.empty(); }

    // Copies min(n, fill) bytes from the read position; nothing is consumed.
    // With nothing held the first n bytes of `dest` are zeroed.
    std::size_t peek(std::uint8_t* dest, std::size_t n) const;
    // As peek, then consumes what was copied.
    std::size_t read(std::uint8_t* dest, std::size_t n);
    // Stores min(n, free) bytes; returns the count stored.
    std::size_t write(const std::uint8_t* src, std::size_t n);
    void drop_one();
    void clear();

    std::size_t fill() const { return m_fill; }
    std::size_t free_space() const { return m_storage.size() - m_fill; }
    std::size_t capacity() const { return m_storage.size(); }

private:
    std::vector<std::uint8_t> m_storage;
    std::size_t m_read = 0;
    std::size_t m_write = 0;
    std::size_t m_fill = 0;
};

}  // namespace sonora
