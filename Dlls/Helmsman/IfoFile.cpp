/*
 * Gives the information-file readers all-or-nothing access to a platform file or to a block of
 * memory, both behind the same file interface. Larger reads are built on smaller ones: a table
 * read takes its length from the head, then fetches the whole range through the bounds-checked
 * positioned read, which seeks and reads. The size recorded at opening is what ranges are checked
 * against, and the file position is shared, so a plain read continues wherever the last call left
 * it.
 */
#include "IfoFile.h"

#include <algorithm>
#include <cstring>

#include "File.h"

namespace helmsman {
namespace {

// Keeps m_position between 0 and the size, so the subtraction in read cannot wrap; at the end,
// read returns a short count or 0.
class MemoryFile final : public platform::File {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes) : m_bytes(bytes.begin(), bytes.end()) {}
    std::int64_t read(void* buffer, std::size_t size) override {
        std::size_t n = std::min<std::size_t>(size, m_bytes.size() - m_position);
        if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t seek(std::int64_t offset, platform::Seek from) override {
        std::int64_t base = from == platform::Seek::Begin ? 0
                            : from == platform::Seek::Current ? static_cast<std::int64_t>(m_position)
                                                              : static_cast<std::int64_t>(m_bytes.size());
        std::int64_t target = base + offset;
        // The position just past the last byte is allowed; a refused seek leaves the old position
        // in place.
        if (target < 0 || target > static_cast<std::int64_t>(m_bytes.size())) return -1;
        m_position = static_cast<std::size_t>(target);
        return target;
    }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t tell() const override { return static_cast<std::int64_t>(m_position); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

}  // namespace

// Defined here because the header only forward-declares platform::File, and unique_ptr needs the
// complete type to destroy it.
IfoFile::IfoFile() = default;
IfoFile::~IfoFile() = default;
IfoFile::IfoFile(IfoFile&&) noexcept = default;
IfoFile& IfoFile::operator=(IfoFile&&) noexcept = default;

bool IfoFile::open(std::string_view path, std::uint32_t base_sector) {
    m_file.reset();
    m_size = 0;
    m_base_sector = base_sector;
    if (path.empty()) return false;
    m_file = platform::open_file(path);
    if (!m_file) return false;
    std::int64_t size = m_file->size();
    if (size < 0) {
        m_file.reset();
        return false;
    }
    m_size = static_cast<std::uint64_t>(size);
    return true;
}

IfoFile IfoFile::from_bytes(std::span<const std::uint8_t> bytes) {
    IfoFile file;
    file.m_file = std::make_unique<MemoryFile>(bytes);
    file.m_size = bytes.size();
    return file;
}

bool IfoFile::seek(std::uint64_t position) {
    if (!m_file || position > m_size) return false;
    return m_file->seek(static_cast<std::int64_t>(position), platform::Seek::Begin) ==
           static_cast<std::int64_t>(position);
}

bool IfoFile::read(void* buffer, std::size_t count) {
    if (!m_file || !buffer) return false;
    // Clearing first means a failed read cannot leave the caller's earlier contents in the buffer.
    std::memset(buffer, 0, count);
    if (count == 0) return true;
    return m_file->read(buffer, count) == static_cast<std::int64_t>(count);
}

bool IfoFile::read_at(std::uint64_t position, void* buffer, std::size_t count) {
    // Testing position first keeps the subtraction from wrapping, and comparing count with the
    // remainder avoids an overflowing position + count.
    if (position > m_size || count > m_size - position) return false;
    return seek(position) && read(buffer, count);
}

std::optional<std::vector<std::uint8_t>> IfoFile::read_bytes(std::uint64_t position, std::size_t count) {
    // Checked before the vector is allocated, so a damaged length cannot demand more memory than
    // the file's size.
    if (position > m_size || count > m_size - position) return std::nullopt;
    std::vector<std::uint8_t> bytes(count);
    // An empty vector's data() may be null, which read would refuse.
    if (count == 0) return bytes;
    if (!read_at(position, bytes.data(), count)) return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> IfoFile::read_table(std::uint64_t position) {
    std::uint8_t head[8];
    if (!read_at(position, head, sizeof head)) return std::nullopt;
    // Widened to 64 bits before adding 1, so an end address of 0xFFFFFFFF does not wrap to 0; 0x1F
    // gives 32 bytes.
    std::uint64_t length = std::uint64_t{ByteView(head).u32(4)} + 1;
    if (length < sizeof head) return std::nullopt;
    return read_bytes(position, static_cast<std::size_t>(length));
}

}  // namespace helmsman
