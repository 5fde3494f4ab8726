// Real drives through the Linux SCSI generic pass-through (SG_IO), which
// both the sr and sg drivers accept.
#include "Scsi.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

// The SCSI address query that sr answers (linux/scsi/scsi_ioctl.h).
constexpr unsigned long kScsiIoctlGetIdLun = 0x5382;
constexpr std::size_t kDefaultMaxTransfer = 64 * 1024;

// Owns the open descriptor from construction and closes it in the destructor. The transfer limit
// and unit list are fixed at construction, so their getters make no system call. A command can
// fail on three levels, kept apart in the result: os_error when the ioctl itself fails,
// transport_failed when the host or driver reports trouble, and status with sense bytes for the
// drive's own answer.
class SgDevice final : public ScsiDevice {
public:
    SgDevice(int fd, std::size_t max_transfer, std::vector<ScsiUnit> units)
        : m_fd(fd), m_max_transfer(max_transfer), m_units(std::move(units)) {}
    ~SgDevice() override { ::close(m_fd); }

    ScsiResult execute(std::span<const std::uint8_t> cdb, ScsiDirection direction, void* buffer, std::size_t length,
                       unsigned timeout_ms) override {
        ScsiResult result;
        // Refused here, before the kernel sees anything. A null buffer is accepted only with
        // length 0.
        if (cdb.empty() || cdb.size() > 16 || length > m_max_transfer || (length > 0 && !buffer)) {
            result.os_error = EINVAL;
            return result;
        }
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(cdb.size());
        io.cmdp = const_cast<unsigned char*>(cdb.data());
        // Length decides before direction does: a zero-length command is sent as having no data
        // phase, whichever direction the caller gave.
        io.dxfer_direction = length == 0 ? SG_DXFER_NONE
                             : direction == ScsiDirection::Out ? SG_DXFER_TO_DEV
                                                               : SG_DXFER_FROM_DEV;
        io.dxfer_len = static_cast<unsigned>(length);
        io.dxferp = length ? buffer : nullptr;
        // The kernel writes sense bytes straight into the result, up to the size of that array;
        // sb_len_wr later tells how many are valid.
        io.mx_sb_len = sizeof(result.sense);
        io.sbp = result.sense;
        io.timeout = timeout_ms;
        if (::ioctl(m_fd, SG_IO, &io) < 0) {
            result.os_error = errno ? errno : EIO;
            return result;
        }
        result.status = io.status;
        result.sense_length = io.sb_len_wr;
        // The residual is the part of the request that was not transferred: 2048 bytes asked and
        // 2000 moved gives 48. A negative count is reported as 0, since the field is unsigned.
        result.residual = io.resid > 0 ? static_cast<std::uint32_t>(io.resid) : 0;
        // A driver status that only says "sense data follows" is no fault.
        constexpr unsigned kDriverSense = 0x08;
        // The sense bit is masked out first: a driver status of 0x08 leaves 0 and passes, while
        // 0x0E leaves 0x06 and counts as a transport failure.
        result.transport_failed = io.host_status != 0 || (io.driver_status & ~kDriverSense) != 0;
        // Sense data can arrive with a status of zero. It is turned into a check condition so that
        // a caller testing only the status still notices the sense.
        if (io.status == 0 && io.masked_status == 0 && (io.driver_status & kDriverSense) != 0 && io.sb_len_wr > 0)
            result.status = scsi_status::CheckCondition;
        return result;
    }
    std::size_t max_transfer() const override { return m_max_transfer; }
    std::vector<ScsiUnit> units() const override { return m_units; }

private:
    int m_fd;
    std::size_t m_max_transfer;
    std::vector<ScsiUnit> m_units;
};

}  // namespace

std::unique_ptr<ScsiDevice> open_sg_device(const std::string& node) {
    // O_NONBLOCK lets a CD drive be opened with no disc in it.
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only a refusal of write access is retried read-only; other errors, such as a missing node,
    // end in null.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int version = 0;
    // Also filters out nodes that are not SCSI devices, as they fail the query. Until the SgDevice
    // is built, each early return has to close the descriptor itself.
    if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        ::close(fd);
        return nullptr;
    }
    // The block layer's limit (in 512-byte units) for sr; the reserved
    // buffer for sg. Whole 2352-byte raw sectors fit either way.
    std::size_t max_transfer = kDefaultMaxTransfer;
    int max_sectors = 0;
    if (::ioctl(fd, BLKSECTGET, &max_sectors) == 0 && max_sectors > 0) {
        max_transfer = static_cast<std::size_t>(max_sectors) * 512;
    } else {
        int reserved = 0;
        // A reserve too small for one raw sector is ignored and the 65536-byte default stays,
        // which holds 27 whole raw sectors (63504 bytes).
        if (::ioctl(fd, SG_GET_RESERVED_SIZE, &reserved) == 0 && reserved >= 2352)
            max_transfer = static_cast<std::size_t>(reserved);
    }
    std::vector<ScsiUnit> units;
    sg_scsi_id id{};
    if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
        units.push_back({static_cast<std::uint8_t>(id.channel), static_cast<std::uint8_t>(id.scsi_id),
                         static_cast<std::uint8_t>(id.scsi_type), false});
    } else {
        // sr nodes answer only the older address query; they are CD/DVD units.
        struct { int dev_id; int host_unique_id; } idlun{};
        ScsiUnit unit;
        // The query packs the address into one integer: target in the low byte, channel in bits 16
        // to 23. A dev_id of 0x00010003 gives target 3 on path 1. If the query fails, the unit is
        // still added with its default values, so the list has one entry either way.
        if (::ioctl(fd, kScsiIoctlGetIdLun, &idlun) == 0) {
            unit.target_id = static_cast<std::uint8_t>(idlun.dev_id & 0xFF);
            unit.path_id = static_cast<std::uint8_t>((idlun.dev_id >> 16) & 0xFF);
        }
        units.push_back(unit);
    }
    return std::make_unique<SgDevice>(fd, max_transfer, std::move(units));
}

}  // namespace platform
