// A drive that holds a disc image and answers MMC commands the way a real
// drive does, so the code above it runs the same path for images and drives.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ByteSwap.h"
#include "CdImage.h"
#include "Scsi.h"

namespace platform {
namespace {

using orvex::be16;
using orvex::be24;
using orvex::be32;

// The values go unchanged into byte 4 of the event reply, so the numbering must stay.
enum MediaEvent : std::uint8_t { NoChange = 0, EjectRequest = 1, NewMedia = 2, MediaRemoval = 3 };

// execute sets up the reply state for one command, and the handlers append data or record a
// failure through it. The image, tray, lock and pending event carry over between commands. A null
// image makes an empty drive.
class ImageDevice final : public ScsiDevice {
public:
    explicit ImageDevice(std::shared_ptr<const CdImage> image)
        : m_image(std::move(image)), m_event(m_image ? NewMedia : NoChange) {}

    ScsiResult execute(std::span<const std::uint8_t> cdb, ScsiDirection direction, void* buffer, std::size_t length,
                       unsigned) override {
        // Held for the whole command, because the handlers build their result in members that a
        // second caller would overwrite.
        std::lock_guard lock(m_mutex);
        m_result = {};
        // Only an In transfer has room for a reply; for other directions the capacity is zero and
        // nothing is copied.
        m_out = direction == ScsiDirection::In ? static_cast<std::uint8_t*>(buffer) : nullptr;
        m_capacity = m_out ? length : 0;
        m_written = 0;
        if (cdb.empty() || (length > 0 && !buffer)) {
            fail(sense_key::IllegalRequest, 0x24, 0);
        } else {
            dispatch(cdb);
        }
        // The part of the caller's buffer left unfilled: an INQUIRY with a 96-byte buffer and
        // allocation gets 36 bytes and a residual of 60. After a read that fails midway, the
        // sectors already copied still count as written.
        m_result.residual = static_cast<std::uint32_t>(length - std::min(length, m_written));
        return m_result;
    }
    // Equals 512 sectors of 2048 bytes. It is reported to callers; execute does not enforce it.
    std::size_t max_transfer() const override { return 1024 * 1024; }
    std::vector<ScsiUnit> units() const override { return {ScsiUnit{}}; }

private:
    void fail(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
        m_result.status = scsi_status::CheckCondition;
        make_fixed_sense(m_result.sense, key, asc, ascq);
        m_result.sense_length = 18;
    }
    // Copies a reply, cut to the allocation length and the caller's buffer.
    void reply(const std::uint8_t* data, std::size_t size, std::size_t allocation) {
        // A short allocation cuts the reply without an error, unlike check_room, which fails the
        // command. The subtraction cannot wrap, as m_written stays within m_capacity.
        size = std::min({size, allocation, m_capacity - m_written});
        if (size) std::memcpy(m_out + m_written, data, size);
        m_written += size;
    }
    // Handlers must call this before touching m_image, which may be null. An open tray is tested
    // first because the image is kept while the tray is out, ready to be loaded again.
    bool medium_ready() {
        if (m_tray_open) fail(sense_key::NotReady, 0x3A, 0x02);
        else if (!m_image) fail(sense_key::NotReady, 0x3A, 0x01);
        else return true;
        return false;
    }
    bool check_room(std::size_t bytes) {
        if (bytes <= m_capacity) return true;
        fail(sense_key::IllegalRequest, 0x24, 0);
        return false;
    }
    bool check_range(std::uint32_t lba, std::uint32_t count) {
        // Subtracting instead of adding lba and count avoids a 32-bit wrap, and the first test
        // keeps the subtraction from going below zero. With 1000 sectors, lba 990 accepts a count
        // of 10 but not 11.
        if (lba < m_image->sector_count() && count <= m_image->sector_count() - lba) return true;
        fail(sense_key::IllegalRequest, 0x21, 0);
        return false;
    }

    void dispatch(std::span<const std::uint8_t> cdb) {
        // Guards the handlers, which index the command bytes without checking the length
        // themselves.
        auto need = [&](std::size_t n) {
            if (cdb.size() >= n) return true;
            fail(sense_key::IllegalRequest, 0x24, 0);
            return false;
        };
        switch (cdb[0]) {
        case 0x00: medium_ready(); break;
        case 0x12: if (need(6)) inquiry(be16(&cdb[3])); break;
        case 0x1B: if (need(6)) start_stop(cdb[4]); break;
        case 0x1E: if (need(6)) m_prevented = (cdb[4] & 1) != 0; break;
        case 0x25: if (need(10)) read_capacity(); break;
        case 0x28: if (need(10)) read_user(be32(&cdb[2]), be16(&cdb[7])); break;
        case 0xA8: if (need(12)) read_user(be32(&cdb[2]), be32(&cdb[6])); break;
        case 0xBE: if (need(12)) read_cd(cdb); break;
        case 0xAD: if (need(12)) read_dvd_structure(cdb); break;
        case 0x43: if (need(10)) read_toc(cdb); break;
        case 0x4A: if (need(10)) event_status(cdb); break;
        default: fail(sense_key::IllegalRequest, 0x20, 0); break;
        }
    }

    void inquiry(std::size_t allocation) {
        std::uint8_t data[36] = {0x05, 0x80, 0x05, 0x02, 31};
        // Three space-padded fields of 8, 16 and 4 characters fill bytes 8 to 35; the terminator
        // is not copied. The 31 above counts the bytes after byte 4, which is 36 - 5.
        std::memcpy(data + 8, "ORVEX   IMAGE DRIVE     1.0 ", 28);
        reply(data, sizeof data, allocation);
    }

    void start_stop(std::uint8_t control) {
        const bool load_eject = (control & 0x02) != 0, start = (control & 0x01) != 0;
        if (!load_eject) return;  // spinning up or down changes nothing here
        if (!start) {
            // The lock stops only the opening of the tray; closing an open one is still allowed.
            if (m_prevented) return fail(sense_key::IllegalRequest, 0x53, 0x02);
            // Ejecting again, or ejecting an empty drive, reports no removal.
            if (!m_tray_open && m_image) m_event = MediaRemoval;
            m_tray_open = true;
        } else if (m_tray_open) {
            m_tray_open = false;
            // There is one event slot, so an eject and a load between two polls show up as new
            // media only.
            if (m_image) m_event = NewMedia;
        }
    }

    void read_capacity() {
        if (!medium_ready()) return;
        std::uint8_t data[8];
        // The reply holds the last address, not the count: 1000 sectors give 999.
        orvex::put_be32(data, m_image->sector_count() - 1);
        orvex::put_be32(data + 4, 2048);
        reply(data, sizeof data, sizeof data);
    }

    void read_user(std::uint32_t lba, std::uint32_t count) {
        // The room for the whole transfer is checked before the first sector is copied, so a
        // buffer that is too small receives nothing.
        if (!medium_ready() || !check_range(lba, count) || !check_room(std::size_t{count} * kUserSectorBytes)) return;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!m_image->read_user(lba + i, m_out + m_written)) {
                // A sector with no 2048-byte user data (Form 2, audio) cannot be
                // read this way; a read error is a medium error.
                const SectorKind k = m_image->kind(lba + i);
                if (k == SectorKind::Unreadable) fail(sense_key::MediumError, 0x11, 0);
                else fail(sense_key::IllegalRequest, 0x64, 0);
                return;
            }
            m_written += kUserSectorBytes;
        }
    }

    void read_cd(std::span<const std::uint8_t> cdb) {
        const std::uint8_t expected = (cdb[1] >> 2) & 0x07, fields = cdb[9];
        const std::uint32_t lba = be32(&cdb[2]), count = be24(&cdb[6]);
        if (cdb[10] != 0) return fail(sense_key::IllegalRequest, 0x24, 0);  // no sub-channel data
        if (!medium_ready() || !check_range(lba, count)) return;
        std::uint8_t raw[kRawSectorBytes];
        for (std::uint32_t i = 0; i < count; ++i) {
            const SectorKind k = m_image->kind(lba + i);
            // Indexed by the expected type from bits 4-2 of byte 1: 0x08 gives 2, Mode 1. Type 0
            // accepts any sector, so its entry is never compared.
            static constexpr SectorKind kExpected[] = {SectorKind::Unreadable, SectorKind::Audio, SectorKind::Mode1,
                                                       SectorKind::Mode2Formless, SectorKind::Mode2Form1,
                                                       SectorKind::Mode2Form2};
            // The range test must stay first, as it keeps the index inside the table.
            if (expected > 5 || (expected != 0 && kExpected[expected] != k))
                return fail(sense_key::IllegalRequest, 0x64, 0);
            if (!m_image->read_raw(lba + i, raw)) return fail(sense_key::MediumError, 0x11, 0);
            std::uint8_t part[kRawSectorBytes];
            const std::size_t size = select_fields(k, fields, raw, part);
            // Checked sector by sector, since the size depends on the kind of each sector. When
            // room runs out, the earlier sectors stay in the buffer.
            if (!check_room(m_written + size)) return;
            // No fields asked for: nothing to copy, and possibly no buffer.
            if (size) std::memcpy(m_out + m_written, part, size);
            m_written += size;
        }
    }

    // The fields of a raw sector that byte 9 of READ CD asks for: sync (bit 7),
    // header code (bits 6-5: 1 header, 2 sub-header, 3 both), user data (bit
    // 4), EDC and ECC (bit 3).
    static std::size_t select_fields(SectorKind k, std::uint8_t fields, const std::uint8_t* raw, std::uint8_t* out) {
        if (k == SectorKind::Audio) {
            // An audio sector has no header or check fields, so the user data bit alone decides
            // between all 2352 bytes and none.
            if (!(fields & 0x10)) return 0;
            std::memcpy(out, raw, kRawSectorBytes);
            return kRawSectorBytes;
        }
        const bool mode1 = k == SectorKind::Mode1;
        const std::size_t user_begin = mode1 ? 16 : 24;
        // Mode 1 has 2048 bytes after the 16 of sync and header. Mode 2 adds an 8-byte sub-header,
        // so Form 1 ends at 24 + 2048 and Form 2 at 24 + 2324.
        const std::size_t user_end = mode1 ? 2064 : k == SectorKind::Mode2Form2 ? 2348 : 2072;
        std::size_t size = 0;
        auto take = [&](std::size_t begin, std::size_t end) {
            std::memcpy(out + size, raw + begin, end - begin);
            size += end - begin;
        };
        // The fields are taken in disc order without gaps, so 0xF8 rebuilds the full sector: for
        // Mode 1, 12 + 4 + 2048 + 288 = 2352. With 0x10 alone, only the user data is copied.
        if (fields & 0x80) take(0, 12);
        if (fields & 0x20) take(12, 16);
        if ((fields & 0x40) && !mode1) take(16, 24);
        if (fields & 0x10) take(user_begin, user_end);
        if (fields & 0x08) take(user_end, kRawSectorBytes);
        return size;
    }

    // READ TOC/PMA/ATIP format 0: a descriptor per track from the one asked
    // for, then the lead-out (track 0xAA), as LBA or as MSF (bit 1 of byte 1).
    void read_toc(std::span<const std::uint8_t> cdb) {
        const bool msf = (cdb[1] & 0x02) != 0;
        const std::uint8_t format = cdb[2] & 0x0F, first_asked = cdb[6];
        const std::size_t allocation = be16(&cdb[7]);
        if (format != 0) return fail(sense_key::IllegalRequest, 0x24, 0);
        if (!medium_ready()) return;
        const std::vector<CdTrack>& tracks = m_image->tracks();
        // The code below uses the first and last track, so an empty list must stop here.
        if (tracks.empty()) return fail(sense_key::MediumError, 0x57, 0);  // unable to recover the TOC
        std::vector<std::uint8_t> data(4);
        auto add = [&](std::uint8_t number, std::uint32_t lba, bool audio) {
            std::uint8_t d[8] = {0, static_cast<std::uint8_t>(audio ? 0x10 : 0x14), number, 0};
            if (msf) {
                // MSF addresses start two seconds, or 150 sectors, before LBA 0. LBA 16 becomes
                // 166, which is 0 minutes, 2 seconds, frame 16.
                const std::uint32_t address = lba + 150;
                d[5] = static_cast<std::uint8_t>(address / (75 * 60));
                d[6] = static_cast<std::uint8_t>((address / 75) % 60);
                d[7] = static_cast<std::uint8_t>(address % 75);
            } else {
                orvex::put_be32(d + 4, lba);
            }
            data.insert(data.end(), d, d + 8);
        };
        for (const CdTrack& t : tracks)
            if (t.number >= first_asked) add(t.number, t.start, t.audio);
        // Asking for 0xAA is valid and gives the lead-out alone, while 0 gives all tracks.
        if (first_asked > tracks.back().number && first_asked != 0xAA)
            return fail(sense_key::IllegalRequest, 0x24, 0);
        add(0xAA, m_image->sector_count(), tracks.back().audio);
        // The length leaves out its own two bytes: two tracks and the lead-out make 4 + 3 * 8 = 28
        // bytes, stored as 26. It is the full length even when the reply is cut, so the caller can
        // tell how much to ask for.
        orvex::put_be16(data.data(), static_cast<std::uint16_t>(data.size() - 2));
        data[2] = tracks.front().number;
        data[3] = tracks.back().number;
        reply(data.data(), data.size(), allocation);
    }

    void read_dvd_structure(std::span<const std::uint8_t> cdb) {
        const std::uint8_t format = cdb[7], layer = cdb[6];
        const std::size_t allocation = be16(&cdb[8]);
        if (format != 0 || layer != 0) return fail(sense_key::IllegalRequest, 0x24, 0);
        if (!medium_ready()) return;
        if (m_image->is_raw()) return fail(sense_key::IllegalRequest, 0x30, 0x02);  // a CD
        // Physical format information of a single-layer DVD-ROM whose data
        // zone starts at the usual 0x30000.
        std::vector<std::uint8_t> data(4 + 2048, 0);
        // Counts the two remaining header bytes and the 2048 of the structure, but not the length
        // field itself.
        orvex::put_be16(data.data(), 2048 + 2);
        std::uint8_t* d = data.data() + 4;
        d[0] = 0x01;  // DVD-ROM, version 1
        d[1] = 0x02;  // 120 mm, 10.08 Mbit/s
        d[2] = 0x01;  // one layer, embossed
        d[3] = 0x10;
        orvex::put_be32(d + 4, 0x30000);
        // The last sector is inclusive: 1000 sectors end at 0x303E7.
        orvex::put_be32(d + 8, 0x30000 + m_image->sector_count() - 1);
        reply(data.data(), data.size(), allocation);
    }

    void event_status(std::span<const std::uint8_t> cdb) {
        const std::size_t allocation = be16(&cdb[7]);
        if (!(cdb[1] & 0x01)) return fail(sense_key::IllegalRequest, 0x24, 0);  // polled only
        constexpr std::uint8_t kMediaClass = 0x10;
        std::uint8_t data[8] = {};
        data[3] = kMediaClass;  // supported classes
        // A poll for other classes only gets the short header, and the pending media event stays
        // for a later poll.
        if (!(cdb[4] & kMediaClass)) {
            orvex::put_be16(data, 2);
            data[2] = 0x80;  // no event available
            return reply(data, 4, allocation);
        }
        orvex::put_be16(data, 6);
        data[2] = 0x04;  // media class
        data[4] = m_event;
        // Bit 0 means tray open and bit 1 medium present: a loaded disc gives 2, an open tray 1, a
        // closed empty drive 0.
        data[5] = static_cast<std::uint8_t>((m_tray_open ? 1 : 0) | (m_image && !m_tray_open ? 2 : 0));
        // Each event is reported once; the next poll sees no change unless the tray has moved.
        m_event = NoChange;
        reply(data, sizeof data, allocation);
    }

    std::mutex m_mutex;
    std::shared_ptr<const CdImage> m_image;
    std::uint8_t m_event;
    bool m_tray_open = false;
    bool m_prevented = false;
    // This and the three members below belong to the command in progress; execute resets them each
    // time.
    ScsiResult m_result;
    std::uint8_t* m_out = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_written = 0;
};

}  // namespace

std::unique_ptr<ScsiDevice> open_image_device(std::shared_ptr<const CdImage> image) {
    return std::make_unique<ImageDevice>(std::move(image));
}

}  // namespace platform
