#pragma once
#include <cstdint>
#include <cstring>

// Position arithmetic of the chain's byte rings (input 1 MiB, video 1 MiB,
// subpicture 64 KiB, audio 128 KiB). Read and write positions wrap at the
// ring's size, which is a power of two. A producer's free room is
// (read - write) mod size, where an equal pair counts as the whole ring; the
// consumer's fill is (write - read) mod size.
namespace orvex::ring {

inline constexpr std::uint32_t free_room(std::uint32_t read, std::uint32_t write, std::uint32_t size) {
    std::uint32_t room = (read - write) & (size - 1);
    return room == 0 ? size : room;
}
inline constexpr std::uint32_t filled(std::uint32_t read, std::uint32_t write, std::uint32_t size) {
    return (write - read) & (size - 1);
}
inline constexpr std::uint32_t advance(std::uint32_t pos, std::uint32_t count, std::uint32_t size) {
    return (pos + count) & (size - 1);
}

// Copies count bytes into the ring at pos, wrapping at its end.
inline void write_wrapped(std::uint8_t* ring, std::uint32_t size, std::uint32_t pos, const void* src, std::uint32_t count) {
    const auto* s = static_cast<const std::uint8_t*>(src);
    std::uint32_t first = size - pos < count ? size - pos : count;
    std::memcpy(ring + pos, s, first);
    if (count > first) std::memcpy(ring, s + first, count - first);
}

// Copies count bytes out of the ring from pos, wrapping at its end.
inline void read_wrapped(const std::uint8_t* ring, std::uint32_t size, std::uint32_t pos, void* dst, std::uint32_t count) {
    auto* d = static_cast<std::uint8_t*>(dst);
    std::uint32_t first = size - pos < count ? size - pos : count;
    std::memcpy(d, ring + pos, first);
    if (count > first) std::memcpy(d + first, ring, count - first);
}

}  // namespace orvex::ring
