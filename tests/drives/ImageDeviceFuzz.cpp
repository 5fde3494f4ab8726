// Fuzz target: arbitrary command blocks and buffer sizes sent to an image
// drive holding the Video CD fixture (raw sectors) or the plain ISO.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CdImage.h"
#include "Scsi.h"

namespace {

std::unique_ptr<platform::ScsiDevice> open_fixture(const char* name) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    std::shared_ptr<const platform::CdImage> image =
        platform::CdImage::open(std::string(root ? root : "fixtures") + "/disc/" + name);
    return platform::open_image_device(image);  // an empty drive when the fixture is missing
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto vcd = open_fixture("vcd.cue");
    static auto iso = open_fixture("plain.iso");
    if (size < 3) return 0;
    platform::ScsiDevice& device = (data[0] & 1) ? *vcd : *iso;
    // Buffer sizes up to 16 raw sectors, so reads of small counts fit.
    const std::size_t length = (std::size_t{data[1]} << 8 | data[2]) % (16 * 2352 + 1);
    const std::size_t cdb_length = std::min<std::size_t>(size - 3, 16);
    std::vector<std::uint8_t> cdb(data + 3, data + 3 + cdb_length);
    std::vector<std::uint8_t> buffer(length);
    const auto result = device.execute(cdb, platform::ScsiDirection::In, length ? buffer.data() : nullptr, length, 1000);
    if (result.residual > length) std::abort();
    return 0;
}
