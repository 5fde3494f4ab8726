// READ TOC through the drive's command path: SG_IO for a real drive, the
// image's own answer for an image drive.
#include "CdToc.h"

#include <algorithm>
#include <cctype>

#include "ByteSwap.h"
#include "Drives.h"
#include "Scsi.h"

namespace platform {

std::optional<CdToc> read_cd_toc(ScsiDevice& device) {
    // 4 header bytes and 8 per descriptor: room for every track number and the lead-out.
    std::vector<std::uint8_t> reply(4 + 8 * 256, 0);
    std::uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1};
    orvex::put_be16(cdb + 7, static_cast<std::uint16_t>(reply.size()));
    const ScsiResult r = device.execute(cdb, ScsiDirection::In, reply.data(), reply.size(), 10000);
    if (!r.ok() || reply.size() - r.residual < 4) return std::nullopt;
    const std::size_t got = reply.size() - r.residual;
    const std::size_t length = std::min<std::size_t>(2 + orvex::be16(reply.data()), got);
    CdToc toc;
    bool lead_out = false;
    for (std::size_t at = 4; at + 8 <= length; at += 8) {
        const std::uint8_t* d = reply.data() + at;
        const std::uint32_t start = orvex::be32(d + 4);
        if (d[2] == 0xAA) {
            toc.lead_out = start;
            lead_out = true;
            break;
        }
        if (!toc.tracks.empty() && start < toc.tracks.back().start) return std::nullopt;
        toc.tracks.push_back({d[2], start, (d[1] & 0x04) == 0});
    }
    if (!lead_out || toc.tracks.empty() || toc.lead_out < toc.tracks.back().start) return std::nullopt;
    return toc;
}

std::optional<CdToc> read_cd_toc(char drive_letter) {
    const auto drive = find_drive(static_cast<char>(std::toupper(static_cast<unsigned char>(drive_letter))));
    if (!drive) return std::nullopt;
    const auto device = open_drive_device(*drive);
    return device ? read_cd_toc(*device) : std::nullopt;
}

}  // namespace platform
