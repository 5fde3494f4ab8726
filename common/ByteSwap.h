#pragma once
#include <cstddef>
#include <cstdint>

// Disc data and SCSI replies are big-endian. Fields are read through these
// helpers, or reversed in place field by field after a record is read.
namespace orvex {

inline constexpr std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline constexpr std::uint32_t be24(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline constexpr std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline constexpr std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline constexpr std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline constexpr void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline constexpr void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Reverses a field of even length up to 64 bytes in place; other lengths are
// left untouched (returns false).
inline bool swap_in_place(void* field, std::size_t length) {
    if (length == 0 || length > 64 || (length & 1) != 0) return false;
    auto* b = static_cast<std::uint8_t*>(field);
    for (std::size_t i = 0, j = length - 1; i < j; ++i, --j) {
        std::uint8_t t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
    return true;
}

}  // namespace orvex
