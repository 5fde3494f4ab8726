#pragma once
// The one table a resource library (a language library or a skin) holds:
// texts and images by numeric id, and nothing else. The library exports
// the table under kResourceTableSymbol; the platform's resource reader
// looks it up and reads entries by kind and id.
#include <cstdint>

namespace orvex {

enum class ResourceKind : std::uint32_t {
    Text = 1,    // UTF-8, followed by a terminating zero not counted in size
    Bitmap = 2,  // a PNG file
};

struct ResourceEntry {
    ResourceKind kind;
    std::uint32_t id;
    const unsigned char* data;
    std::uint32_t size;  // bytes of data
};

struct ResourceTable {
    std::uint32_t magic;    // kResourceTableMagic
    std::uint32_t version;  // kResourceTableVersion
    std::uint32_t count;    // entries, sorted by kind, then id
    const ResourceEntry* entries;
};

inline constexpr std::uint32_t kResourceTableMagic = 0x5352564Fu;  // "OVRS" in memory
inline constexpr std::uint32_t kResourceTableVersion = 1;
inline constexpr const char* kResourceTableSymbol = "OrvexResourceTable";

}  // namespace orvex
