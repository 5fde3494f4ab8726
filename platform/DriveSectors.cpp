// Disc sectors read from a drive, for the file view of an optical drive.
#include <cstring>
#include <mutex>

#include "ByteSwap.h"
#include "CdImage.h"
#include "Scsi.h"

namespace platform {
namespace {

constexpr unsigned kTimeoutMs = 5000;

// Turns each sector request into one 12-byte command for the drive it owns. Nothing is cached, so
// asking for the kind of a sector and then for its data reads the disc twice.
class DriveSectors final : public DiscSectors {
public:
    explicit DriveSectors(std::unique_ptr<ScsiDevice> device) : m_device(std::move(device)) {}

    bool read_user(std::uint32_t lba, std::uint8_t* out) const override {
        // READ(12): the block address is big-endian at byte 2, the number of blocks at byte 6.
        std::uint8_t cdb[12] = {0xA8};
        orvex::put_be32(cdb + 2, lba);
        orvex::put_be32(cdb + 6, 1);
        return run(cdb, out, kUserSectorBytes);
    }
    bool read_raw(std::uint32_t lba, std::uint8_t* out) const override {
        std::uint8_t cdb[12] = {0xBE};
        orvex::put_be32(cdb + 2, lba);
        cdb[8] = 1;
        // Selects sync, headers, user data and EDC/ECC, which together make up the 2352 bytes
        // expected.
        cdb[9] = 0xF8;
        return run(cdb, out, kRawSectorBytes);
    }
    SectorKind kind(std::uint32_t lba) const override {
        std::uint8_t raw[kRawSectorBytes];
        if (!read_raw(lba, raw)) return SectorKind::Unreadable;
        if ((raw[15] & 3) == 1) return SectorKind::Mode1;
        if ((raw[15] & 3) != 2) return SectorKind::Unreadable;
        return (raw[18] & 0x20) ? SectorKind::Mode2Form2 : SectorKind::Mode2Form1;
    }
    bool is_raw() const override { return true; }

private:
    bool run(const std::uint8_t* cdb, std::uint8_t* out, std::size_t length) const {
        // One command at a time per device, since callers on several threads may share this
        // object.
        std::lock_guard lock(m_mutex);
        const ScsiResult r = m_device->execute({cdb, 12}, ScsiDirection::In, out, length, kTimeoutMs);
        // A short transfer counts as failure, so success means that `out` is completely filled.
        return r.ok() && r.residual == 0;
    }

    mutable std::mutex m_mutex;
    std::unique_ptr<ScsiDevice> m_device;
};

}  // namespace

std::shared_ptr<const DiscSectors> drive_sectors(std::unique_ptr<ScsiDevice> device) {
    if (!device) return nullptr;
    return std::make_shared<DriveSectors>(std::move(device));
}

}  // namespace platform
