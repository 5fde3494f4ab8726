#pragma once
// One CD or DVD drive below the disc manager: its SCSI unit and the MMC
// command blocks the manager sends it. Command blocks are 12 bytes with
// big-endian fields; every command's outcome is the device's (see
// ScsiResult::ok): a command that did not reach the drive never succeeds.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Scsi.h"

namespace spindle {

using Cdb = std::array<std::uint8_t, 12>;

// Drive-level results; the manager maps them to its own codes.
enum DriveCode : std::uint32_t {
    kDriveOk = 0,
    kDriveStructureFailed = 10,
    kDriveStartStopFailed = 11,
    kDriveReadFailed = 12,
    kDriveEventFailed = 22,
    kDriveLockFailed = 23,
};

inline constexpr unsigned kCommandTimeoutMs = 5000;
inline constexpr unsigned kEventTimeoutMs = 3000;
inline constexpr std::size_t kSectorBytes = 2048;
inline constexpr std::size_t kRawSectorBytes = 2352;
inline constexpr std::size_t kMaxUnits = 26;

// The command blocks, exactly as sent.
Cdb read12_cdb(std::uint32_t sector, std::uint32_t count);
Cdb read_cd_cdb(std::uint32_t sector, std::uint32_t count);  // whole 2352-byte sectors of any type
Cdb read_dvd_structure_cdb(std::uint8_t format, std::uint16_t length);
Cdb event_status_cdb(std::uint16_t length);  // polled, media class
Cdb prevent_allow_cdb(bool prevent);
Cdb start_stop_cdb(std::uint8_t operation);  // byte 4: 0 stop, 1 start, 2 eject, 3 load
Cdb test_unit_ready_cdb();

class DiscDrive {
public:
    // device may be null (the drive could not be opened): every command then fails.
    DiscDrive(char letter, std::unique_ptr<platform::ScsiDevice> device);

    char letter() const { return m_letter; }
    bool select_unit(std::uint16_t index);

    std::uint32_t read(std::uint32_t sector, void* buffer, std::uint32_t count);
    std::uint32_t read_raw(std::uint32_t sector, void* buffer, std::uint32_t count);
    std::uint32_t read_structure(std::uint8_t format, void* buffer, std::uint16_t length);
    std::uint32_t media_event(void* buffer, std::uint16_t length);
    std::uint32_t lock(bool prevent);
    std::uint32_t eject(bool eject);
    std::uint32_t start();
    std::uint32_t stop();
    std::uint32_t unit_ready();

    struct Unit {
        std::uint8_t path_id;
        std::uint8_t target_id;
        std::uint16_t refuse;
    };
    std::uint16_t current_unit() const { return m_current_unit; }
    std::uint16_t unit_count() const { return static_cast<std::uint16_t>(m_units.size()); }
    std::uint8_t path_id() const { return m_path_id; }
    std::uint8_t target_id() const { return m_target_id; }

private:
    // exact: the whole length must arrive (sector reads), not just a reply
    // that may be shorter than its allocation.
    bool send(const Cdb& cdb, void* buffer, std::size_t length, unsigned timeout_ms, bool exact = false);
    std::uint32_t read_sectors(std::uint32_t sector, void* buffer, std::uint32_t count, std::size_t sector_bytes,
                               Cdb (*make)(std::uint32_t, std::uint32_t));

    char m_letter;
    std::uint16_t m_current_unit = 0;
    std::uint8_t m_path_id = 255;
    std::uint8_t m_target_id = 255;
    std::uint16_t m_refuse = 0;
    std::unique_ptr<platform::ScsiDevice> m_device;
    std::vector<Unit> m_units;
};

}  // namespace spindle
