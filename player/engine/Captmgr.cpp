/*
 * Stores caption lines in a flat binary file over a raw POSIX descriptor and reads them back.
 * Writing starts with WriteHeader, which empties the file, and WriteUnit then adds each record at
 * the descriptor's current offset. Reading starts with ReadHeader, followed by ReadUnitHead and
 * ReadUnitData in turn; the size the head step leaves in m_unit_size is what the data step works
 * from. Both directions share one file offset, and the header methods are the ones that move it
 * back to 0.
 */
#include "Captmgr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace engine {

// Closes first, so reopening the object leaks no descriptor. O_CREAT goes with kRead too: a
// missing path opens as an empty file and returns true, and the failure shows up only at the first
// read.
bool CFinFout::Open(const std::string& path, int mode) {
    Close();
    m_eof = false;
    const int access = mode == kWrite ? O_WRONLY : mode == kReadWrite ? O_RDWR : O_RDONLY;
    m_fd = ::open(path.c_str(), access | O_CREAT | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void CFinFout::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

std::uint32_t CFinFout::Read(void* buffer, std::uint32_t count) {
    if (m_fd < 0) return 0;
    std::uint32_t done = 0;
    // read() may deliver less than asked, so the loop goes on until count is reached, say 20 bytes
    // and then 8 for a 28-byte header.
    while (done < count) {
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        // An error drops the count of bytes already fetched, so a result of 0 does not mean the
        // buffer is untouched.
        if (n < 0) return 0;
        if (n == 0) {
            m_eof = true;
            break;
        }
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

std::uint32_t CFinFout::Write(const void* buffer, std::uint32_t count) {
    if (m_fd < 0) return 0;
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        // Zero counts as failure as well; otherwise a write that makes no progress would loop
        // forever.
        if (n <= 0) return 0;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

bool CFinFout::Seek(std::uint32_t offset) {
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool CFinFout::Truncate(std::uint32_t length) {
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(length)) == 0;
}

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
    // Each byte is widened to 32 bits unsigned before the shift, so a top byte of 0x80 or more
    // never reaches the sign bit of an int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

bool CCaptManager::Open(const std::string& path) {
    m_stream.Close();
    return m_stream.Open(path, CFinFout::kReadWrite);
}

bool CCaptManager::WriteHeader() {
    if (!m_stream.Seek(0)) return false;
    std::memcpy(m_header.magic, kCaptionMagic, sizeof kCaptionMagic);
    m_header.version = kCaptionVersion;
    m_header.record_count = -1;
    std::uint8_t image[kCaptionHeaderSize];
    std::memcpy(image, m_header.magic, 8);
    put32(image + 8, m_header.version);
    put32(image + 12, m_header.disc_number);
    put32(image + 16, m_header.title);
    put32(image + 20, m_header.kind);
    put32(image + 24, static_cast<std::uint32_t>(m_header.record_count));
    // ftruncate() leaves the offset alone, and the seek above already put it at 0, so the header
    // lands at the start and the first record follows at 28. From here the old records are gone
    // even if the write fails.
    if (!m_stream.Truncate(0)) return false;
    return m_stream.Write(image, sizeof image) == sizeof image;
}

bool CCaptManager::WriteUnit(const char language[2], const std::uint32_t* key, std::string_view text) {
    // Counts the NUL. For "Hi" length is 3, m_unit_size 7 and the whole record 8 + 7 = 15 bytes.
    const std::size_t length = text.size() + 1;
    // This limit keeps length at 1025 or less, which fits the 16-bit field, and the size at 1029
    // or less, the largest ReadUnitHead accepts.
    if (text.size() > kCaptionMaxText) return false;
    m_unit_key = *key;
    m_unit_text_length = static_cast<std::uint16_t>(length);
    m_unit_size = static_cast<std::uint32_t>(length + 4);
    std::memcpy(m_unit_language, language, 2);
    std::vector<std::uint8_t> record(kCaptionRecordHead + m_unit_size);
    put32(record.data(), m_unit_key);
    put32(record.data() + 4, m_unit_size);
    std::memcpy(record.data() + 8, language, 2);
    record[10] = static_cast<std::uint8_t>(length);
    record[11] = static_cast<std::uint8_t>(length >> 8);
    std::memcpy(record.data() + 12, text.data(), text.size());  // the NUL is already there
    const auto n = static_cast<std::uint32_t>(record.size());
    return m_stream.Write(record.data(), n) == n;
}

bool CCaptManager::ReadHeader() {
    if (!m_stream.Seek(0)) return false;
    std::uint8_t image[kCaptionHeaderSize];
    if (m_stream.Read(image, sizeof image) != sizeof image) return false;
    std::memcpy(m_header.magic, image, 8);
    m_header.version = get32(image + 8);
    m_header.disc_number = get32(image + 12);
    m_header.title = get32(image + 16);
    m_header.kind = get32(image + 20);
    m_header.record_count = static_cast<std::int32_t>(get32(image + 24));
    return true;
}

bool CCaptManager::ReadUnitHead() {
    std::uint8_t head[kCaptionRecordHead];
    if (m_stream.Read(head, sizeof head) != sizeof head) return false;
    m_unit_key = get32(head);
    m_unit_size = get32(head + 4);
    // The smallest record holds language, length and a NUL; a larger size
    // than the longest text needs is damage, not a caption.
    return m_unit_size >= 5 && m_unit_size <= kCaptionMaxRecordSize;
}

bool CCaptManager::ReadUnitData(char* buffer, std::uint32_t capacity) {
    std::uint8_t head[4];
    if (m_stream.Read(head, sizeof head) != sizeof head) return false;
    std::memcpy(m_unit_language, head, 2);
    m_unit_text_length = static_cast<std::uint16_t>(head[2] | head[3] << 8);
    // Needs a successful ReadUnitHead just before: its minimum size of 5 keeps this subtraction
    // from wrapping below zero.
    const std::uint32_t text_room = m_unit_size - 4;
    if (m_unit_text_length == 0 || m_unit_text_length > text_room || text_room > capacity) return false;
    std::vector<char> text(text_room);
    // Takes the whole room, not just the stated text length, so the stream stands at the next
    // record afterwards. The temporary vector keeps a short read out of the caller's buffer.
    if (m_stream.Read(text.data(), text_room) != text_room) return false;
    std::memcpy(buffer, text.data(), m_unit_text_length);
    buffer[m_unit_text_length - 1] = '\0';  // a text without its NUL ends there all the same
    return true;
}

std::vector<CCaptUnit> CCaptManager::ReadAll() {
    std::vector<CCaptUnit> units;
    if (!ReadHeader()) return units;
    while (ReadUnitHead()) {
        // The unit gets the full record size, 4 bytes more than the text can fill, so the capacity
        // check in ReadUnitData passes.
        CCaptUnit unit(GetUnitKey(), GetUnitSize());
        if (!ReadUnitData(unit.Data(), unit.Size())) break;
        units.push_back(std::move(unit));
    }
    return units;
}

}  // namespace engine
