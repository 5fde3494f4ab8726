#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A SCSI (MMC) device that takes command blocks: a real drive through the
// kernel's SG_IO pass-through, or a disc image that answers the same
// commands. Callers build the command blocks; the device only carries them.
namespace platform {

enum class ScsiDirection { None, In, Out };

namespace scsi_status {
inline constexpr std::uint8_t Good = 0x00;
inline constexpr std::uint8_t CheckCondition = 0x02;
inline constexpr std::uint8_t Busy = 0x08;
}  // namespace scsi_status

namespace sense_key {
inline constexpr std::uint8_t NoSense = 0x0;
inline constexpr std::uint8_t RecoveredError = 0x1;
inline constexpr std::uint8_t NotReady = 0x2;
inline constexpr std::uint8_t MediumError = 0x3;
inline constexpr std::uint8_t HardwareError = 0x4;
inline constexpr std::uint8_t IllegalRequest = 0x5;
inline constexpr std::uint8_t UnitAttention = 0x6;
}  // namespace sense_key

// Sense data decoded from either fixed (0x70/0x71) or descriptor (0x72/0x73)
// format; all zero when no sense data came back.
struct SenseInfo {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};
SenseInfo decode_sense(std::span<const std::uint8_t> sense);

// Fixed-format sense data (18 bytes) for a device that makes its own.
void make_fixed_sense(std::uint8_t* out18, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

// The outcome of one command.
struct ScsiResult {
    int os_error = 0;             // errno of the pass-through call; 0 when the command reached the device
    bool transport_failed = false; // the host adapter or driver reported a fault
    std::uint8_t status = scsi_status::Good;
    std::uint8_t sense[32] = {};
    std::uint8_t sense_length = 0;
    std::uint32_t residual = 0;   // bytes asked for but not transferred

    SenseInfo sense_info() const { return decode_sense({sense, sense_length}); }
    // Success: the call ran, the transport is sound, and the status is GOOD
    // or a CHECK CONDITION whose sense key is NO SENSE or RECOVERED ERROR.
    bool ok() const;
};

// One logical unit behind a drive, as an inquiry reports it.
struct ScsiUnit {
    std::uint8_t path_id = 0;
    std::uint8_t target_id = 0;
    std::uint8_t device_type = 5;        // peripheral qualifier and type; 5 = CD or DVD
    bool refuses_events_and_lock = false; // send it no media-event query and no PREVENT
};

class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    // Sends one command block (6 to 16 bytes). For In the device writes up
    // to `length` bytes into `buffer`; for Out it reads them. timeout_ms is
    // the longest wait for the command. Thread-compatible: one command at a
    // time per device.
    virtual ScsiResult execute(std::span<const std::uint8_t> cdb, ScsiDirection direction, void* buffer,
                               std::size_t length, unsigned timeout_ms) = 0;
    // The largest transfer one command may carry, in bytes; callers split
    // longer reads.
    virtual std::size_t max_transfer() const = 0;
    virtual std::vector<ScsiUnit> units() const = 0;
};

// Opens a SCSI generic capable device node (/dev/srN, /dev/sgN): read and
// write access, or read-only when writing is refused, non-blocking so an
// empty drive still opens. Null when the node cannot be opened or does not
// take SG_IO.
std::unique_ptr<ScsiDevice> open_sg_device(const std::string& node);

class CdImage;
// A drive holding a disc image, answering the MMC commands a player sends
// (TEST UNIT READY, INQUIRY, READ(10)/(12), READ CD, READ DVD STRUCTURE
// format 0, GET EVENT STATUS NOTIFICATION, PREVENT/ALLOW MEDIUM REMOVAL,
// START STOP UNIT) as a drive would, with fixed-format sense data. A null
// image is a drive with no medium (a folder drive: files but no sectors).
// An ISO image is a DVD-ROM to READ DVD STRUCTURE and a Mode 1 CD to READ CD;
// a raw CD image is a CD only.
std::unique_ptr<ScsiDevice> open_image_device(std::shared_ptr<const CdImage> image);

}  // namespace platform
