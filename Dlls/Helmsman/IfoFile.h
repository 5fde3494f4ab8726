#pragma once
// Reads one information file. Every read is checked: a read succeeds only
// when all the bytes asked for were inside the file and were read, so a
// truncated or damaged file fails its reader instead of leaving zeros behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {
class File;
}

namespace helmsman {

inline constexpr std::uint64_t kSectorSize = 2048;

class IfoFile {
public:
    IfoFile();
    ~IfoFile();
    IfoFile(IfoFile&&) noexcept;
    IfoFile& operator=(IfoFile&&) noexcept;

    // Opens path (host or drive form) for reading; an empty path leaves the
    // file closed. base_sector is the file's disc sector, kept for the owner.
    bool open(std::string_view path, std::uint32_t base_sector);
    // Reads from a copy of bytes held in memory (tests and fuzzing).
    static IfoFile from_bytes(std::span<const std::uint8_t> bytes);

    bool is_open() const { return m_file != nullptr; }
    std::uint32_t base_sector() const { return m_base_sector; }
    std::uint64_t size() const { return m_size; }

    // Moves to a byte position from the start; false when closed or beyond
    // the end of the file.
    bool seek(std::uint64_t position);
    // Clears buffer, then reads count bytes at the current position; true
    // only when all of them were read. A count of 0 reads nothing.
    bool read(void* buffer, std::size_t count);
    bool read_at(std::uint64_t position, void* buffer, std::size_t count);
    std::optional<std::vector<std::uint8_t>> read_bytes(std::uint64_t position, std::size_t count);

    // Reads a table that starts with the usual 8-byte head {u16 count,
    // u16 reserved, u32 end address}: the whole table, end address + 1 bytes,
    // when that length holds the head and lies inside the file.
    std::optional<std::vector<std::uint8_t>> read_table(std::uint64_t position);

private:
    std::unique_ptr<platform::File> m_file;
    std::uint64_t m_size = 0;
    std::uint32_t m_base_sector = 0;
};

// Bounds-checked big-endian view of bytes read from a file: every accessor
// answers 0 outside the view, and has() says whether a range is inside.
class ByteView {
public:
    ByteView() = default;
    explicit ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::size_t size() const { return m_bytes.size(); }
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const {
        return has(offset, 2) ? static_cast<std::uint16_t>((m_bytes[offset] << 8) | m_bytes[offset + 1]) : 0;
    }
    std::uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) return 0;
        return (std::uint32_t{m_bytes[offset]} << 24) | (std::uint32_t{m_bytes[offset + 1]} << 16) |
               (std::uint32_t{m_bytes[offset + 2]} << 8) | m_bytes[offset + 3];
    }
    std::span<const std::uint8_t> sub(std::size_t offset, std::size_t count) const {
        return has(offset, count) ? m_bytes.subspan(offset, count) : std::span<const std::uint8_t>{};
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

}  // namespace helmsman
