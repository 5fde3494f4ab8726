// Disc manager behaviour over fake drives: codes, flags, replies, busy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "FakeDevice.h"

using namespace spindle_test;
using namespace spindle;
using platform::sense_key::IllegalRequest;

namespace {
// The blocks of SetLocked(0) and SetEjected(1), which several tests look for in the record. Byte 4
// carries the request: 0 allows removal, 2 ejects.
const std::vector<std::uint8_t> kAllow = {0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kEject = {0x1B, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

TEST(Manager, WithoutDrivesEveryOperationSaysSo) {
    FakeDrives drives({});
    auto& m = *drives.manager;
    EXPECT_EQ(m.GetLastError(), kNoDrive);
    std::int32_t v = 99;
    char letter = '?';
    std::vector<std::uint8_t> buffer(2352);
    EXPECT_EQ(m.GetNumberOfDrives(&v), kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.GetLastError(), kNoDrive);  // unchanged
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t expected;
    };
    // Three groups of codes. Calls that name or choose a drive give kBadDriveIndex, calls that
    // need a device give kNoCurrentDrive, and a file lookup says the file was not found.
    const Case cases[] = {
        {"GetDriveLetter", [&] { return m.GetDriveLetter(0, &letter); }, kBadDriveIndex},
        {"GetDriveIndex", [&] { return m.GetDriveIndex(&v); }, kBadDriveIndex},
        {"GetCurrentDriveLetter", [&] { return m.GetCurrentDriveLetter(&letter); }, kBadDriveIndex},
        {"SetDriveIndex", [&] { return m.SetDriveIndex(0); }, kBadDriveIndex},
        {"SetDriveLetter", [&] { return m.SetDriveLetter('D'); }, kBadDriveIndex},
        {"SetEjected", [&] { return m.SetEjected(1); }, kNoCurrentDrive},
        {"SetLocked", [&] { return m.SetLocked(1); }, kNoCurrentDrive},
        {"IsOpen", [&] { return m.IsOpen(); }, kNoCurrentDrive},
        {"SetSpinning", [&] { return m.SetSpinning(1); }, kNoCurrentDrive},
        {"Read", [&] { return m.Read(0, buffer.data(), 1); }, kNoCurrentDrive},
        {"ReadRaw", [&] { return m.ReadRaw(0, buffer.data(), 1); }, kNoCurrentDrive},
        {"GetMagicNumber", [&] { return m.GetMagicNumber(&v); }, kNoCurrentDrive},
        {"GetMediaEvent", [&] { return m.GetMediaEvent(&v); }, kNoCurrentDrive},
        {"GetFileSector", [&] { return m.GetFileSector("D:\\VIDEO_TS\\VIDEO_TS.IFO", &v); }, kFileNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // Each of these failures is also stored as the last error, unlike the drive count above.
        EXPECT_EQ(m.GetLastError(), c.expected) << c.name;
    }
    // The two failed letter queries must leave the caller's variable alone.
    EXPECT_EQ(letter, '?');
    EXPECT_EQ(m.GetSectorSize(), 0u);
    // Starts at 5 so that the 0 below shows GetReady really wrote its answer. Having no drive
    // counts as not ready, not as an error.
    v = 5;
    EXPECT_EQ(m.GetReady(&v), kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.GetEjected(&v), kOk);
    EXPECT_EQ(v, 0);
}

TEST(Manager, DriveLettersAndTheCurrentDrive) {
    // Mixed case on purpose: the manager reports letters in capitals and accepts either case.
    FakeDrives drives({'d', 'E', 'G'});
    auto& m = *drives.manager;
    EXPECT_EQ(m.GetLastError(), kOk);
    std::int32_t v = 0;
    char letter = '?';
    EXPECT_EQ(m.GetNumberOfDrives(&v), kOk);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(m.GetDriveLetter(0, &letter), kOk);
    EXPECT_EQ(letter, 'D');
    EXPECT_EQ(m.GetDriveLetter(2, &letter), kOk);
    EXPECT_EQ(letter, 'G');
    // Reset so that the check after the failed query can tell an untouched variable from the
    // earlier 'G'.
    letter = '?';
    EXPECT_EQ(m.GetDriveLetter(3, &letter), kBadDriveIndex);
    EXPECT_EQ(letter, '?');
    EXPECT_EQ(m.GetLastError(), kBadDriveIndex);
    EXPECT_EQ(m.GetNumberOfDrives(&v), kOk);
    EXPECT_EQ(m.GetLastError(), kBadDriveIndex);  // not touched by the count
    EXPECT_EQ(m.SetDriveLetter('e'), kOk);
    EXPECT_EQ(m.GetDriveIndex(&v), kOk);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(m.GetCurrentDriveLetter(&letter), kOk);
    EXPECT_EQ(letter, 'E');
    // Two failed choices, by letter and by index, after which drive 1 must still be current. Index
    // 3 is one past the last drive.
    EXPECT_EQ(m.SetDriveLetter('z'), kBadDriveIndex);
    EXPECT_EQ(m.SetDriveIndex(3), kBadDriveIndex);
    EXPECT_EQ(m.GetDriveIndex(&v), kOk);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(m.SetDriveIndex(2), kOk);
    std::vector<std::uint8_t> buffer(2048);
    EXPECT_EQ(m.Read(0, buffer.data(), 1), kOk);
    EXPECT_TRUE(drives.states[0]->sent.empty());
    EXPECT_TRUE(drives.states[1]->sent.empty());
    EXPECT_EQ(drives.states[2]->sent.size(), 1u);  // the current drive only
    EXPECT_EQ(m.GetSectorSize(), 2048u);
    EXPECT_EQ(m.IsOpen(), kOk);
    std::uint32_t param = 1234;
    EXPECT_EQ(m.SetParam(kDiscParamSectorSize, &param), kOk);
    // GetParam answers kOk but writes nothing, so 77 has to survive, and the 1234 given to
    // SetParam does not come back.
    param = 77;
    EXPECT_EQ(m.GetParam(kDiscParamSectorSize, &param), kOk);
    EXPECT_EQ(param, 77u);
    EXPECT_EQ(m.GetFileSector(nullptr, &v), kBadArgument);
    EXPECT_EQ(m.GetFileSector("G:\\A\\B", nullptr), kBadArgument);
    // Null arguments are refused through the return value alone, so the last error still shows the
    // success before them.
    EXPECT_EQ(m.GetLastError(), kOk);  // not stored
}

// Keys 0 and 1 are success; any other key, a bad status or a pass-through
// that did not run is failure.
TEST(Manager, CommandOutcomes) {
    // read_code is what both kinds of read must return, and store, for the given device result.
    struct Case {
        const char* name;
        platform::ScsiResult result;
        std::uint32_t read_code;
    };
    platform::ScsiResult os_failed;
    os_failed.os_error = EIO;
    platform::ScsiResult busy;
    busy.status = platform::scsi_status::Busy;
    platform::ScsiResult descriptor;
    descriptor.status = platform::scsi_status::CheckCondition;
    // Sense data in the descriptor format, marked by 0x72, keeps its key in byte 1, where the
    // fixed format has it in byte 2. Code that looked in byte 2 would find 0 here and take a
    // medium error for success.
    descriptor.sense[0] = 0x72;
    descriptor.sense[1] = 0x03;
    descriptor.sense_length = 8;
    // Good status, but 2048 bytes did not arrive. For two plain sectors that is half of the 4096
    // asked for, so the read must fail.
    platform::ScsiResult short_read;
    short_read.residual = 2048;
    const Case cases[] = {
        {"good", {}, kOk},
        {"no sense", check_condition(0), kOk},
        {"recovered", check_condition(1, 0x17, 0x01), kOk},
        {"not ready", check_condition(2, 0x3A), kReadFailed},
        {"medium error", check_condition(3, 0x11), kReadFailed},
        {"descriptor medium error", descriptor, kReadFailed},
        {"busy", busy, kReadFailed},
        {"ioctl failed", os_failed, kReadFailed},
        {"short transfer", short_read, kReadFailed},
    };
    for (const Case& c : cases) {
        FakeDrives drives({'D'});
        // Answers every command on this drive alike, so one result is tried on both reads and on
        // the ready query.
        drives.states[0]->respond = [&](const Sent&, std::uint8_t*) { return c.result; };
        std::vector<std::uint8_t> buffer(2 * 2352);
        EXPECT_EQ(drives.manager->Read(0, buffer.data(), 2), c.read_code) << c.name;
        EXPECT_EQ(drives.manager->ReadRaw(0, buffer.data(), 2), c.read_code) << c.name;
        EXPECT_EQ(drives.manager->GetLastError(), c.read_code) << c.name;
        std::int32_t ready = -1;
        EXPECT_EQ(drives.manager->GetReady(&ready), kOk);
        // GetReady returns kOk whatever the device says and puts the outcome in its argument. It
        // moves no data, so missing bytes do not matter to it, and the short transfer still counts
        // as ready.
        EXPECT_EQ(ready, c.read_code == kOk || std::string(c.name) == "short transfer" ? 1 : 0) << c.name;
    }
}

TEST(Manager, UnopenableDriveFailsEveryCommand) {
    // The false makes the opening function return no device for a letter that is in the list.
    FakeDrives drives({'D'}, false);
    auto& m = *drives.manager;
    EXPECT_EQ(m.GetLastError(), kOk);
    // IsOpen reports that there is a current drive, not that its device could be opened.
    EXPECT_EQ(m.IsOpen(), kOk);
    std::vector<std::uint8_t> buffer(2352);
    EXPECT_EQ(m.Read(0, buffer.data(), 1), kReadFailed);
    EXPECT_EQ(m.ReadRaw(0, buffer.data(), 1), kReadFailed);
    std::int32_t v = 0;
    EXPECT_EQ(m.GetMagicNumber(&v), kStructureFailed);
    EXPECT_EQ(m.GetMediaEvent(&v), kMediaEventFailed);
    EXPECT_EQ(m.GetReady(&v), kOk);
    EXPECT_EQ(v, 0);
    // Lock and eject return kOk even when nothing could be sent. The failure shows in the flags,
    // which stay 0.
    EXPECT_EQ(m.SetLocked(1), kOk);
    EXPECT_EQ(m.GetLocked(&v), kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.SetEjected(1), kOk);
    EXPECT_EQ(m.GetEjected(&v), kOk);
    EXPECT_EQ(v, 0);
}

TEST(Manager, EjectUnlocksFirstAndFlagsFollowSuccess) {
    FakeDrives drives({'D', 'E'});
    auto& m = *drives.manager;
    auto& state = *drives.states[0];
    std::int32_t v = 0;
    EXPECT_EQ(m.SetLocked(1), kOk);
    EXPECT_EQ(m.GetLocked(&v), kOk);
    EXPECT_EQ(v, 1);
    // Flags belong to a drive.
    EXPECT_EQ(m.SetDriveIndex(1), kOk);
    EXPECT_EQ(m.GetLocked(&v), kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.SetDriveIndex(0), kOk);
    // Drops the lock command, so the two blocks of the eject stand at 0 and 1.
    state.sent.clear();
    EXPECT_EQ(m.SetEjected(1), kOk);
    ASSERT_EQ(state.sent.size(), 2u);
    // The order matters: a drive that is locked refuses to eject, so the unlock has to come first.
    EXPECT_EQ(state.sent[0].cdb, kAllow);
    EXPECT_EQ(state.sent[1].cdb, kEject);
    m.GetLocked(&v);
    EXPECT_EQ(v, 0);
    m.GetEjected(&v);
    EXPECT_EQ(v, 1);

    // Refused commands leave the flags as they were and are not reported.
    state.respond = [](const Sent&, std::uint8_t*) { return check_condition(IllegalRequest, 0x53, 0x02); };
    // The tray flag is 1 from the eject above. The refused close must leave it there, while the
    // call itself still returns kOk.
    EXPECT_EQ(m.SetEjected(0), kOk);
    m.GetEjected(&v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(m.SetLocked(1), kOk);
    m.GetLocked(&v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.GetLastError(), kOk);
}

TEST(Manager, DestroyingUnlocksTheCurrentDrive) {
    // Held by pointer so that the manager can be destroyed in the middle of the test.
    auto drives = std::make_unique<FakeDrives>(std::vector<char>{'D'});
    // This second owner keeps the record alive after the reset, so the last block can still be
    // read.
    auto state = drives->states[0];
    drives->manager->SetLocked(1);
    drives.reset();
    ASSERT_FALSE(state->sent.empty());
    // Looks at the last block, since the lock command comes before it in the record.
    EXPECT_EQ(state->sent.back().cdb, kAllow);
}

TEST(Manager, MagicNumberSumsTheLayerDescriptorWords) {
    FakeDrives drives({'D'});
    drives.states[0]->respond = [](const Sent& s, std::uint8_t* out) {
        if (s.cdb[0] != 0xAD) return platform::ScsiResult{};
        std::memset(out, 0xAA, s.length);  // stale bytes past the reply must not count
        // The first two bytes give the reply's length and the next two are skipped, so the sum
        // starts at byte 4. The remaining 16 bytes make four words, read low byte first: 01 02 01
        // 10 becomes 0x10010201.
        const std::uint8_t reply[20] = {0x08, 0x02, 0, 0, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x03, 0x00,
                                        0x00, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(out, reply, sizeof reply);
        return platform::ScsiResult{};
    };
    std::int32_t magic = 0;
    ASSERT_EQ(drives.manager->GetMagicNumber(&magic), kOk);
    // The first three words add up to 0x66381401. Adding 0xFFFFFFFF wraps round to 0x66381400, so
    // the sum must be unsigned 32-bit arithmetic, and none of the 0xAA filler may enter it.
    const std::uint32_t expected = 0x10010201u + 0x00030000u + 0x56341200u + 0xFFFFFFFFu;  // wraps
    EXPECT_EQ(static_cast<std::uint32_t>(magic), expected);
    drives.states[0]->respond = [](const Sent&, std::uint8_t*) { return check_condition(IllegalRequest, 0x30, 2); };
    EXPECT_EQ(drives.manager->GetMagicNumber(&magic), kStructureFailed);
    EXPECT_EQ(drives.manager->GetLastError(), kStructureFailed);
}

TEST(Manager, MediaEventReplies) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::int32_t event;
        std::int32_t ejected;  // after the query; starts at 0
    };
    // Byte 2 holds the event class, with its top bit set when no event is available; byte 4 holds
    // the event, and bit 0 of byte 5 an open tray. In "tray opened" 3 and 1 give event 3 and set
    // the flag. In the next two rows byte 5 is also 1, but the reply is no media event, so the
    // flag must stay 0.
    const Case cases[] = {
        {"new media", {0, 6, 0x04, 0x10, 0x02, 0x02, 0, 0}, 2, 0},
        {"tray opened", {0, 6, 0x04, 0x10, 0x03, 0x01, 0, 0}, 3, 1},
        {"no event available", {0, 2, 0x84, 0x10, 0x02, 0x01}, 0, 0},
        {"another class", {0, 6, 0x02, 0x10, 0x02, 0x01, 0, 0}, 0, 0},
        {"header only", {0, 2, 0x04, 0x10}, 0, 0},
    };
    for (const Case& c : cases) {
        FakeDrives drives({'D'});
        drives.states[0]->respond = [&](const Sent& s, std::uint8_t* out) {
            if (s.cdb[0] != 0x4A) return platform::ScsiResult{};
            std::memcpy(out, c.reply.data(), c.reply.size());
            platform::ScsiResult r;
            // Tells the manager how much of the 8 bytes is real: the header-only reply of 4 leaves
            // 4, so the bytes after it must not be read as an event.
            r.residual = static_cast<std::uint32_t>(8 - c.reply.size());
            return r;
        };
        std::int32_t event = -1, ejected = -1;
        EXPECT_EQ(drives.manager->GetMediaEvent(&event), kOk) << c.name;
        EXPECT_EQ(event, c.event) << c.name;
        drives.manager->GetEjected(&ejected);
        EXPECT_EQ(ejected, c.ejected) << c.name;
    }
    FakeDrives failing({'D'});
    failing.states[0]->respond = [](const Sent&, std::uint8_t*) { return check_condition(IllegalRequest, 0x20); };
    std::int32_t event = -1;
    EXPECT_EQ(failing.manager->GetMediaEvent(&event), kMediaEventFailed);
    // Even on failure the argument is written, from -1 to 0, so the caller sees no event.
    EXPECT_EQ(event, 0);
}

TEST(Manager, UnitThatRefusesEventsAndLockGetsNeither) {
    FakeDrives drives({'D'});
    drives.states[0]->units = {platform::ScsiUnit{0, 1, 5, true}};
    // Units are read when the drive opens: rebuild with the refusing unit.
    drives.manager = std::make_unique<DiscManager>(std::vector<char>{'D'}, [&](char) {
        return std::make_unique<FakeDevice>(drives.states[0]);
    });
    // The new manager was built before the old one was destroyed, and both used this state, so the
    // old one's last command is in the record.
    auto& state = *drives.states[0];
    state.sent.clear();  // the first manager's farewell unlock
    std::int32_t v = 0;
    EXPECT_EQ(drives.manager->GetMediaEvent(&v), kMediaEventFailed);
    EXPECT_EQ(drives.manager->SetLocked(1), kOk);
    // Both requests were turned away before a block was built. The event query reports it, while
    // the lock returns kOk and leaves its flag at 0.
    EXPECT_TRUE(state.sent.empty());
    drives.manager->GetLocked(&v);
    EXPECT_EQ(v, 0);
    // Unlocking is still sent to such a unit, as the restriction covers setting the lock and not
    // releasing it.
    EXPECT_EQ(drives.manager->SetLocked(0), kOk);
    ASSERT_EQ(state.sent.size(), 1u);
    EXPECT_EQ(state.sent[0].cdb, kAllow);
}

TEST(Manager, UnitsOtherThanCdOrDvdAreIgnored) {
    auto state = std::make_shared<FakeState>();
    // The third number is the device type: 0 is a disk and is dropped, 5 is a CD or DVD drive and
    // is kept.
    state->units = {platform::ScsiUnit{0, 0, 0, false}, platform::ScsiUnit{0, 3, 5, false}};
    DiscDrive drive('D', std::make_unique<FakeDevice>(state));
    EXPECT_EQ(drive.unit_count(), 1);
    EXPECT_EQ(drive.target_id(), 3);
    // Units are numbered after the others are dropped, so the one kept is 0 and index 1 is out of
    // range, though the device listed two.
    EXPECT_FALSE(drive.select_unit(1));
    DiscDrive none('E', nullptr);
    EXPECT_EQ(none.unit_count(), 0);
    // Without a device there are no units, and 255 is returned for both numbers.
    EXPECT_EQ(none.path_id(), 255);
    EXPECT_EQ(none.target_id(), 255);
}

// A media-event query from another thread while an operation runs returns
// at once with no event and sends nothing.
TEST(Manager, MediaEventWhileBusyReturnsAtOnce) {
    FakeDrives drives({'D'});
    auto& m = *drives.manager;
    std::int32_t event = -1;
    std::uint32_t code = 99;
    std::uint8_t busy_during = 0;
    // Runs inside the manager's call to the device, so what it sees is the manager in the middle
    // of an operation.
    drives.states[0]->respond = [&](const Sent& s, std::uint8_t*) {
        if (s.cdb[0] == 0xA8) {
            busy_during = m.busy();
            // Needs its own thread to act as another caller. The join waits inside the read, so a
            // query that waited for the read to finish would hang here.
            std::thread other([&] { code = m.GetMediaEvent(&event); });
            other.join();
        }
        return platform::ScsiResult{};
    };
    std::vector<std::uint8_t> buffer(2048);
    ASSERT_EQ(m.Read(0, buffer.data(), 1), kOk);
    EXPECT_EQ(busy_during, 1);
    EXPECT_EQ(code, kOk);
    // Changed from -1 to 0, so the busy path does write the argument.
    EXPECT_EQ(event, 0);
    ASSERT_EQ(drives.states[0]->sent.size(), 1u);  // only the read
    EXPECT_EQ(m.busy(), 0);
    // Nested operations leave the byte set until the outer one ends.
    drives.states[0]->respond = [&](const Sent& s, std::uint8_t*) {
        if (s.cdb[0] == 0x1B) busy_during = m.busy();
        return platform::ScsiResult{};
    };
    // Locks first so that the eject below has an unlock nested in it. The 0x1B block follows that
    // unlock, and the byte must still be set then.
    m.SetLocked(1);
    // Clears the 1 left from the read above, which would otherwise let the check pass without the
    // eject being seen.
    busy_during = 0;
    m.SetEjected(1);
    EXPECT_EQ(busy_during, 1);
    EXPECT_EQ(m.busy(), 0);
    // With the manager idle again the query reaches the device, so the earlier silence came from
    // the busy state and not from the drive.
    EXPECT_EQ(m.GetMediaEvent(&event), kOk);
    EXPECT_EQ(drives.states[0]->sent.back().cdb[0], 0x4A);
}
