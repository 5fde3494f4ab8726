// Sense data decoding and the success rule shared by every SCSI backend.
#include "Scsi.h"

#include <cstring>

namespace platform {

SenseInfo decode_sense(std::span<const std::uint8_t> sense) {
    SenseInfo info;
    if (sense.empty()) return info;
    const std::uint8_t code = sense[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        if (sense.size() > 2) info.key = sense[2] & 0x0F;
        if (sense.size() > 12) info.asc = sense[12];
        if (sense.size() > 13) info.ascq = sense[13];
    } else if (code == 0x72 || code == 0x73) {
        if (sense.size() > 1) info.key = sense[1] & 0x0F;
        if (sense.size() > 2) info.asc = sense[2];
        if (sense.size() > 3) info.ascq = sense[3];
    }
    return info;
}

void make_fixed_sense(std::uint8_t* out18, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::memset(out18, 0, 18);
    out18[0] = 0x70;
    out18[2] = key & 0x0F;
    out18[7] = 10;  // additional sense length
    out18[12] = asc;
    out18[13] = ascq;
}

bool ScsiResult::ok() const {
    if (os_error != 0 || transport_failed) return false;
    if (status == scsi_status::Good) return true;
    if (status != scsi_status::CheckCondition) return false;
    const std::uint8_t key = sense_info().key;
    // CHECK CONDITION without sense data tells nothing: a failure.
    return sense_length > 0 && (key == sense_key::NoSense || key == sense_key::RecoveredError);
}

}  // namespace platform
