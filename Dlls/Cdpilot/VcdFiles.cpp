/*
 * Turns the disc's information and entry tables into structures and reads user data out of its
 * files. The parsers work on bytes already in memory and check size and signature before using
 * counts or addresses. The readers open a file by path, tell its layout from its size alone, and
 * return bare 2048-byte sectors either way, so their output can be handed to the parsers.
 */
#include "VcdFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ByteSwap.h"
#include "File.h"

namespace cdpilot {
namespace {

constexpr std::size_t kInfoPalFlags = 0x1E;
constexpr std::size_t kInfoPsdSize = 0x2C;
constexpr std::size_t kInfoFirstSegment = 0x30;
constexpr std::size_t kInfoOffsetMultiplier = 0x33;
constexpr std::size_t kInfoMaxListId = 0x34;
constexpr std::size_t kInfoSegmentCount = 0x36;
constexpr std::size_t kInfoSegmentContent = 0x38;

// Compares as many bytes as text has, so p must have at least that many readable; the callers
// check the size first.
bool equals_ignoring_case(const std::uint8_t* p, const char* text) {
    for (; *text; ++p, ++text)
        if (std::toupper(*p) != std::toupper(static_cast<unsigned char>(*text))) return false;
    return true;
}

}  // namespace

bool InfoVcd::is_pal(std::uint32_t track) const {
    // The 13 flag bytes cover tracks 0 to 103. Track 9, for example, is bit 1 of byte 1.
    if (track >= pal_flags.size() * 8) return false;
    return (pal_flags[track / 8] >> (track % 8)) & 1;
}

bool InfoVcd::with_playback_control() const {
    if (!read) return false;
    if (super_vcd) return version == kVersionSuperVcd;
    return video_cd && version == kVersionVcd2;
}

InfoVcd parse_info(std::span<const std::uint8_t> s) {
    InfoVcd info;
    // The segment table ends at byte 56 + 1980 = 2036, the furthest any field reaches, so this one
    // test covers every read below.
    if (s.size() < kInfoSegmentContent + kMaxSegments) return info;
    info.read = true;
    info.video_cd = equals_ignoring_case(s.data(), "VIDEO_CD");
    info.super_vcd = equals_ignoring_case(s.data(), "SUPERVCD") || equals_ignoring_case(s.data(), "HQ-VCD");
    info.version = orvex::be16(&s[8]);
    std::memcpy(info.pal_flags.data(), &s[kInfoPalFlags], info.pal_flags.size());
    info.psd_size = orvex::be32(&s[kInfoPsdSize]);
    info.first_segment_sector = msf_to_sector(&s[kInfoFirstSegment]);
    info.offset_multiplier = s[kInfoOffsetMultiplier];
    info.max_list_id = orvex::be16(&s[kInfoMaxListId]);
    // Clamped so that the count never runs past the segment_content array.
    info.segment_count = static_cast<std::uint16_t>(std::min<std::uint32_t>(orvex::be16(&s[kInfoSegmentCount]), kMaxSegments));
    std::memcpy(info.segment_content.data(), &s[kInfoSegmentContent], kMaxSegments);
    return info;
}

std::vector<EntryPoint> parse_entries(std::span<const std::uint8_t> s) {
    std::vector<EntryPoint> entries;
    if (s.size() < 12) return entries;
    if (!equals_ignoring_case(s.data(), "ENTRYVCD") && !equals_ignoring_case(s.data(), "ENTRYSVD")) return entries;
    // One sector holds at most (2048 - 12) / 4 = 509 entries, even when the span is longer; a
    // stored count of 600 is cut to 509.
    const std::uint32_t fits = static_cast<std::uint32_t>((std::min<std::size_t>(s.size(), kSectorBytes) - 12) / 4);
    const std::uint32_t count = std::min<std::uint32_t>(orvex::be16(&s[10]), fits);
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &s[12 + 4 * i];
        EntryPoint entry;
        // 0x02 gives track 0 and 0x12 gives track 10. 0x01 and the non-BCD 0x1A keep kNoTrack, but
        // the entry is still added so that later entries keep their index.
        if (is_bcd(e[0]) && from_bcd(e[0]) >= 2) entry.track = static_cast<std::uint16_t>(from_bcd(e[0]) - 2);
        entry.sector = msf_to_sector(e + 1);
        entries.push_back(entry);
    }
    return entries;
}

// A plain file of whole sectors never matches: its size is a multiple of 16, while 44 plus any
// number of 2352-byte sectors leaves 12.
bool is_raw_layout(std::uint64_t size) {
    return size >= kRawHeaderBytes && (size - kRawHeaderBytes) % kRawSectorBytes == 0;
}

std::uint32_t file_sectors(std::uint64_t size) {
    // A short last sector of a plain file still counts.
    const std::uint64_t n = is_raw_layout(size) ? (size - kRawHeaderBytes) / kRawSectorBytes
                                                : (size + kSectorBytes - 1) / kSectorBytes;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
}

std::optional<std::vector<std::uint8_t>> read_user_data(std::string_view path, std::uint32_t first,
                                                        std::uint32_t count) {
    auto file = platform::open_file(path);
    if (!file) return std::nullopt;
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(file->size(), 0));
    const std::uint32_t length = file_sectors(size);
    std::vector<std::uint8_t> out;
    // A start at or past the end gives an empty vector, not nullopt, which is kept for a file that
    // does not open. The test also keeps length - first from wrapping.
    if (first >= length) return out;
    count = std::min(count, length - first);
    out.resize(std::size_t{count} * kSectorBytes);
    std::size_t got = 0;
    if (is_raw_layout(size)) {
        std::vector<std::uint8_t> raw(kRawSectorBytes);
        if (file->seek(kRawHeaderBytes + std::int64_t{first} * kRawSectorBytes, platform::Seek::Begin) < 0) return out.clear(), out;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A raw sector that comes back short is dropped whole, and the sectors before it are
            // kept.
            if (file->read(raw.data(), raw.size()) != static_cast<std::int64_t>(raw.size())) break;
            std::memcpy(&out[got], &raw[kRawUserDataOffset], kSectorBytes);
            got += kSectorBytes;
        }
    } else {
        if (file->seek(std::int64_t{first} * kSectorBytes, platform::Seek::Begin) < 0) return out.clear(), out;
        const std::int64_t n = file->read(out.data(), out.size());
        got = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Cuts off what was not read. A plain file's short last sector leaves a size that is no
    // multiple of 2048.
    out.resize(got);
    return out;
}

std::optional<std::uint32_t> file_length_sectors(std::string_view path) {
    auto file = platform::open_file(path);
    if (!file) return std::nullopt;
    return file_sectors(static_cast<std::uint64_t>(std::max<std::int64_t>(file->size(), 0)));
}

}  // namespace cdpilot
