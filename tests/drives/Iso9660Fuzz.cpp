// Fuzz target: the input is the start of an ISO 9660 image (seeds: the
// disc fixtures), padded to whole sectors.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Iso9660.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::iso9660;
    const std::size_t kSectors = (size + 2047) / 2048;
    std::vector<std::uint8_t> disc(kSectors * 2048, 0);
    if (size) std::memcpy(disc.data(), data, size);
    SectorReader read = [&](std::uint32_t lba, std::uint8_t* out) {
        if (lba >= kSectors) return false;
        std::memcpy(out, disc.data() + std::size_t{lba} * 2048, 2048);
        return true;
    };
    auto volume = read_volume(read);
    if (!volume) return 0;
    if (auto table = read_path_table(read, *volume)) {
        (void)find_folder_by_path_table(*table, "A\\B");
        (void)find_folder_by_path_table(*table, "");
    }
    (void)find_entry(read, *volume, "A\\B\\C.DAT");
    (void)read_directory(read, volume->root_extent, volume->root_size);
    return 0;
}
