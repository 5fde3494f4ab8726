// Arbitrary bytes as sector 0 of INFO.VCD, of ENTRIES.VCD and as a
// directory sector: every parser stays inside the bytes and its tables.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "IsoWalk.h"
#include "VcdFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cdpilot;
    const std::span<const std::uint8_t> bytes(data, size);
    const InfoVcd info = parse_info(bytes);
    if (info.segment_count > kMaxSegments) std::abort();
    for (std::uint32_t t = 0; t < 120; ++t) (void)info.is_pal(t);
    const auto entries = parse_entries(bytes);
    if (entries.size() > kMaxEntries || entries.size() * 4 + 12 > std::max<std::size_t>(size, 12)) std::abort();
    for (const auto& e : entries)
        if (e.track != kNoTrack && e.track > 97) std::abort();
    const auto records = parse_directory_sector(bytes);
    if (records.size() > kMaxDirectoryRecords) std::abort();
    for (const auto& r : records)
        if (r.name.size() > kMaxRecordName) std::abort();
    return 0;
}
