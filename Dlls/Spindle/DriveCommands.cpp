// MMC command blocks and their transport to one drive.
#include "DriveCommands.h"

#include <algorithm>

#include "ByteSwap.h"

namespace spindle {

// Builds MMC command blocks and sends them to one drive through its SCSI device. Each drive
// command takes a block from a builder function, passes it to send, and turns the yes or no answer
// into a DriveCode for its kind of failure. Sector reads first go through read_sectors, which
// splits them into transfers. The selected unit's refuse flag can fail a command before anything
// is sent. No lock is taken here, so callers must serialise their calls.
Cdb read12_cdb(std::uint32_t sector, std::uint32_t count) {
    Cdb c{0xA8};
    orvex::put_be32(&c[2], sector);
    orvex::put_be32(&c[6], count);
    return c;
}

Cdb read_cd_cdb(std::uint32_t sector, std::uint32_t count) {
    Cdb c{0xBE};
    orvex::put_be32(&c[2], sector);
    // The count has three bytes here, so bits above 24 are dropped; 0x012345 becomes 01 23 45. The
    // cap in read_sectors keeps counts well below that.
    c[6] = static_cast<std::uint8_t>(count >> 16);
    c[7] = static_cast<std::uint8_t>(count >> 8);
    c[8] = static_cast<std::uint8_t>(count);
    c[9] = 0xF8;  // sync, all headers, user data, EDC/ECC: the whole 2352 bytes
    return c;
}

Cdb read_dvd_structure_cdb(std::uint8_t format, std::uint16_t length) {
    Cdb c{0xAD};
    c[7] = format;
    orvex::put_be16(&c[8], length);
    return c;
}

Cdb event_status_cdb(std::uint16_t length) {
    Cdb c{0x4A, 0x01};
    c[4] = 0x10;
    orvex::put_be16(&c[7], length);
    return c;
}

Cdb prevent_allow_cdb(bool prevent) {
    Cdb c{0x1E};
    c[4] = prevent ? 1 : 0;
    return c;
}

Cdb start_stop_cdb(std::uint8_t operation) {
    // Byte 1 is the immediate bit: the drive answers before the motor or tray has finished, so
    // success means accepted, not completed.
    Cdb c{0x1B, 0x01};
    c[4] = operation;
    return c;
}

Cdb test_unit_ready_cdb() { return Cdb{}; }

DiscDrive::DiscDrive(char letter, std::unique_ptr<platform::ScsiDevice> device)
    : m_letter(letter), m_device(std::move(device)) {
    if (!m_device) return;
    for (const platform::ScsiUnit& u : m_device->units()) {
        if (m_units.size() == kMaxUnits) break;
        // SCSI device type 5 is a CD or DVD unit; others are skipped and do not count towards
        // kMaxUnits.
        if (u.device_type == 5)
            m_units.push_back({u.path_id, u.target_id, static_cast<std::uint16_t>(u.refuses_events_and_lock ? 1 : 0)});
    }
    if (!m_units.empty()) select_unit(0);
}

bool DiscDrive::select_unit(std::uint16_t index) {
    // A bad index leaves the previous selection in place.
    if (index >= m_units.size()) return false;
    m_current_unit = index;
    m_path_id = m_units[index].path_id;
    m_target_id = m_units[index].target_id;
    m_refuse = m_units[index].refuse;
    return true;
}

bool DiscDrive::send(const Cdb& cdb, void* buffer, std::size_t length, unsigned timeout_ms, bool exact) {
    if (!m_device) return false;
    const auto direction = length ? platform::ScsiDirection::In : platform::ScsiDirection::None;
    const platform::ScsiResult r = m_device->execute(cdb, direction, buffer, length, timeout_ms);
    // The residual is the part of the length that did not arrive; without exact, a short reply
    // still succeeds.
    return r.ok() && (!exact || r.residual == 0);
}

std::uint32_t DiscDrive::read_sectors(std::uint32_t sector, void* buffer, std::uint32_t count,
                                      std::size_t sector_bytes, Cdb (*make)(std::uint32_t, std::uint32_t)) {
    if (!m_device) return kDriveReadFailed;
    // Split into transfers the device takes (READ CD counts only 24 bits).
    std::size_t per_command = m_device->max_transfer() / sector_bytes;
    // A device limit below one sector gives zero, and the loop would then never reduce count.
    if (per_command == 0) per_command = 1;
    if (per_command > 0xFFFF) per_command = 0xFFFF;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // With a 65536-byte limit and 2048-byte sectors, 70 sectors go as 32, 32 and 6. A count of
        // zero sends nothing and succeeds.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, per_command));
        // A failure stops the read, but sectors from earlier transfers stay in the buffer.
        if (!send(make(sector, n), out, n * sector_bytes, kCommandTimeoutMs, true)) return kDriveReadFailed;
        sector += n;
        count -= n;
        out += n * sector_bytes;
    }
    return kDriveOk;
}

std::uint32_t DiscDrive::read(std::uint32_t sector, void* buffer, std::uint32_t count) {
    return read_sectors(sector, buffer, count, kSectorBytes, read12_cdb);
}

std::uint32_t DiscDrive::read_raw(std::uint32_t sector, void* buffer, std::uint32_t count) {
    return read_sectors(sector, buffer, count, kRawSectorBytes, read_cd_cdb);
}

std::uint32_t DiscDrive::read_structure(std::uint8_t format, void* buffer, std::uint16_t length) {
    return send(read_dvd_structure_cdb(format, length), buffer, length, kCommandTimeoutMs) ? kDriveOk
                                                                                           : kDriveStructureFailed;
}

std::uint32_t DiscDrive::media_event(void* buffer, std::uint16_t length) {
    if (m_refuse == 1) return kDriveEventFailed;
    return send(event_status_cdb(length), buffer, length, kEventTimeoutMs) ? kDriveOk : kDriveEventFailed;
}

std::uint32_t DiscDrive::lock(bool prevent) {
    // Only locking is refused; an unlock is still sent to such a unit.
    if (prevent && m_refuse == 1) return kDriveLockFailed;
    return send(prevent_allow_cdb(prevent), nullptr, 0, kCommandTimeoutMs) ? kDriveOk : kDriveLockFailed;
}

std::uint32_t DiscDrive::eject(bool eject) {
    return send(start_stop_cdb(eject ? 0x02 : 0x03), nullptr, 0, kCommandTimeoutMs) ? kDriveOk
                                                                                   : kDriveStartStopFailed;
}

std::uint32_t DiscDrive::start() {
    return send(start_stop_cdb(0x01), nullptr, 0, kCommandTimeoutMs) ? kDriveOk : kDriveStartStopFailed;
}

std::uint32_t DiscDrive::stop() {
    return send(start_stop_cdb(0x00), nullptr, 0, kCommandTimeoutMs) ? kDriveOk : kDriveStartStopFailed;
}

std::uint32_t DiscDrive::unit_ready() {
    // Not ready and unreachable give the same code, which media_event also uses.
    return send(test_unit_ready_cdb(), nullptr, 0, kCommandTimeoutMs) ? kDriveOk : kDriveEventFailed;
}

}  // namespace spindle
