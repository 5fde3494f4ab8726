#pragma once
// Caption files: the caption lines recognised from a title's subpictures,
// kept one file per disc and title so the caption browser can show, search
// and replay them later.
//
// Layout (little-endian, no padding): a 28-byte header
//   "DVDCCI__", u32 version 1, u32 disc number, u32 title, u32 kind 1,
//   i32 record count -1 (readers read to the end of the file)
// then records back to back:
//   u32 key (the caption's time: hours, minutes, seconds, frames bytes),
//   u32 size (the bytes after this field: text length + 4),
//   2 bytes language "en", u16 text length (with its NUL), the text.
// A text holds at most 1024 characters before its NUL.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr char kCaptionMagic[8] = {'D', 'V', 'D', 'C', 'C', 'I', '_', '_'};
inline constexpr std::uint32_t kCaptionHeaderSize = 28;
inline constexpr std::uint32_t kCaptionVersion = 1;
inline constexpr std::uint32_t kCaptionKind = 1;
inline constexpr std::uint32_t kCaptionRecordHead = 8;       // key and size
inline constexpr std::uint32_t kCaptionMaxText = 1024;      // characters before the NUL
// The size field of the largest record: language, text length, text and NUL.
inline constexpr std::uint32_t kCaptionMaxRecordSize = 4 + kCaptionMaxText + 1;

// A file stream. Opening creates a missing file; nothing is truncated.
class CFinFout {
public:
    enum Mode { kRead = 0, kWrite = 1, kReadWrite = 2 };

    CFinFout() = default;
    ~CFinFout() { Close(); }
    CFinFout(const CFinFout&) = delete;
    CFinFout& operator=(const CFinFout&) = delete;

    bool Open(const std::string& path, int mode);
    void Close();
    // Bytes read; 0 without a file or on failure. Reading 0 bytes at the end
    // sets the end-of-file flag.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    std::uint32_t Write(const void* buffer, std::uint32_t count);
    bool Seek(std::uint32_t offset);  // from the beginning
    bool Truncate(std::uint32_t length);
    bool IsEof() const { return m_eof; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    bool m_eof = false;
};

// One caption line in memory: its key and a buffer it owns.
class CCaptUnit {
public:
    CCaptUnit(std::uint32_t key, std::uint32_t size) : m_key(key), m_data(size, '\0') {}
    const std::uint32_t* GetKey() const { return &m_key; }
    void SetKey(std::uint32_t key) { m_key = key; }
    char* Data() { return m_data.data(); }
    const char* Text() const { return m_data.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_data.size()); }

private:
    std::uint32_t m_key;
    std::vector<char> m_data;
};

struct CaptionHeader {
    char magic[8] = {};
    std::uint32_t version = 0;
    std::uint32_t disc_number = 0;
    std::uint32_t title = 0;
    std::uint32_t kind = 0;
    std::int32_t record_count = 0;
};

// Reads and writes one caption file.
class CCaptManager {
public:
    // Closes the stream and opens `path` for reading and writing (created
    // when missing).
    bool Open(const std::string& path);
    void Close() { m_stream.Close(); }

    CaptionHeader& Header() { return m_header; }
    // Writes the header at offset 0 and cuts the file there, so a shorter
    // rewrite leaves none of the old records behind. The caller sets disc
    // number, title and kind beforehand.
    bool WriteHeader();
    // Appends one record. False when the text is longer than a record holds
    // (nothing is written) or the write failed.
    bool WriteUnit(const char language[2], const std::uint32_t* key, std::string_view text);

    bool ReadHeader();  // false when the file has no whole header
    // Reads the next record's key and size. False at the end of the file and
    // for a size no record can have (the reading then ends).
    bool ReadUnitHead();
    std::uint32_t GetUnitKey() const { return m_unit_key; }
    std::uint32_t GetUnitSize() const { return m_unit_size; }
    // Reads language, text length and text into `buffer` of `capacity`
    // bytes (a unit made with GetUnitSize() bytes). False when the file ends
    // inside the record or its text length exceeds its size; the buffer then
    // holds no partial text.
    bool ReadUnitData(char* buffer, std::uint32_t capacity);

    // Reads every whole record after the header: a file that ends inside a
    // record, or a damaged record, keeps the records before it.
    std::vector<CCaptUnit> ReadAll();

private:
    CFinFout m_stream;
    CaptionHeader m_header;
    std::uint32_t m_unit_key = 0;
    std::uint32_t m_unit_size = 0;
    char m_unit_language[2] = {};
    std::uint16_t m_unit_text_length = 0;
};

}  // namespace engine
