// The command blocks the disc manager sends, byte for byte, with their
// transfer lengths and time-outs.
#include <gtest/gtest.h>

#include <cstring>

#include "ByteSwap.h"
#include "FakeDevice.h"

using namespace spindle_test;
using platform::ScsiDirection;

namespace {

// One expected command. The call runs on a new manager, and the one block it sends must then match
// the other fields exactly; operation only labels a failure.
struct Row {
    const char* operation;
    std::function<void(IDiscManager&)> call;
    std::vector<std::uint8_t> cdb;
    ScsiDirection direction;
    std::size_t length;
    unsigned timeout_ms;
};

// Target for the reads, with room for 64 raw sectors. The tests that use it ask for three sectors
// at most and compare none of its contents.
std::vector<std::uint8_t> buffer(64 * 2352);

}  // namespace

TEST(CommandBlocks, EachOperationSendsItsBlock) {
    std::int32_t value = 0;
    // Sector numbers go in high byte first, in bytes 2 to 5. Read has its count in bytes 6 to 9
    // and moves 2048 bytes a sector, so 3 sectors give 6144. ReadRaw has its count in bytes 6 to 8
    // and moves 2352 a sector, so 2 give 4704. GetMagicNumber's length 2053 is 0x0805, split over
    // bytes 8 and 9.
    const Row rows[] = {
        {"Read 3 at 0x12345", [](IDiscManager& m) { m.Read(0x12345, buffer.data(), 3); },
         {0xA8, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 0, 3, 0, 0}, ScsiDirection::In, 6144, 5000},
        {"Read 1 at 0xFEDCBA98", [](IDiscManager& m) { m.Read(0xFEDCBA98, buffer.data(), 1); },
         {0xA8, 0, 0xFE, 0xDC, 0xBA, 0x98, 0, 0, 0, 1, 0, 0}, ScsiDirection::In, 2048, 5000},
        {"ReadRaw 2 at 0x12345", [](IDiscManager& m) { m.ReadRaw(0x12345, buffer.data(), 2); },
         {0xBE, 0, 0x00, 0x01, 0x23, 0x45, 0, 0, 2, 0xF8, 0, 0}, ScsiDirection::In, 4704, 5000},
        {"GetMagicNumber", [&](IDiscManager& m) { m.GetMagicNumber(&value); },
         {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x05, 0, 0}, ScsiDirection::In, 2053, 5000},
        {"GetMediaEvent", [&](IDiscManager& m) { m.GetMediaEvent(&value); },
         {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0, 0, 0}, ScsiDirection::In, 8, 3000},
        {"SetLocked 1", [](IDiscManager& m) { m.SetLocked(1); }, {0x1E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"SetLocked 0", [](IDiscManager& m) { m.SetLocked(0); }, {0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"SetEjected 1", [](IDiscManager& m) { m.SetEjected(1); }, {0x1B, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"SetEjected 0", [](IDiscManager& m) { m.SetEjected(0); }, {0x1B, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"SetSpinning 1", [](IDiscManager& m) { m.SetSpinning(1); }, {0x1B, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"SetSpinning 0", [](IDiscManager& m) { m.SetSpinning(0); }, {0x1B, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
        {"GetReady", [&](IDiscManager& m) { m.GetReady(&value); }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         ScsiDirection::None, 0, 5000},
    };
    for (const Row& row : rows) {
        // A new manager for each row keeps flags from leaking into the next one. SetEjected(1)
        // sends one block here, but after SetLocked(1) on the same manager it would send an unlock
        // as well.
        FakeDrives drives({'D'});
        row.call(*drives.manager);
        const auto& sent = drives.states[0]->sent;
        // Has to stop the test on failure, because the next lines index sent[0]. Exactly one block
        // also shows that building the manager sent nothing.
        ASSERT_EQ(sent.size(), 1u) << row.operation;
        EXPECT_EQ(sent[0].cdb, row.cdb) << row.operation;
        EXPECT_EQ(sent[0].direction, row.direction) << row.operation;
        EXPECT_EQ(sent[0].length, row.length) << row.operation;
        EXPECT_EQ(sent[0].timeout_ms, row.timeout_ms) << row.operation;
    }
}

TEST(CommandBlocks, OperationsThatSendNothing) {
    FakeDrives drives({'D'});
    auto& m = *drives.manager;
    std::int32_t v = 0;
    std::uint32_t param = 7;
    char letter = 0;
    m.GetNumberOfDrives(&v);
    m.GetDriveLetter(0, &letter);
    m.GetDriveIndex(&v);
    m.GetCurrentDriveLetter(&letter);
    m.SetDriveIndex(0);
    m.SetDriveLetter('d');
    m.GetEjected(&v);
    m.GetLocked(&v);
    m.IsOpen();
    // Write is part of the interface but puts no block on the wire.
    m.Write(0, buffer.data(), 1);
    m.GetSectorSize();
    m.SetParam(kDiscParamSectorSize, &param);
    m.GetParam(kDiscParamCommandWait, &param);
    // A read of zero sectors ends without a command, so no block with a zero count goes out.
    m.Read(0, buffer.data(), 0);
    // One check after the last call covers the whole run: a block from any of the calls above
    // would still be in the list.
    EXPECT_TRUE(drives.states[0]->sent.empty());
}

// Long reads are cut into transfers the device accepts, each with its own
// block, and land back to back in the caller's buffer.
TEST(CommandBlocks, LongReadsAreSplitToTheDeviceLimit) {
    for (bool raw : {false, true}) {
        const std::size_t sector_bytes = raw ? 2352 : 2048;
        FakeDrives drives({'D'});
        auto& state = *drives.states[0];
        // Two sectors and 100 bytes over, so the limit has to be rounded down to whole sectors.
        // With 2048-byte sectors it is 4196 bytes, and five sectors become transfers of 2, 2 and
        // 1.
        state.max_transfer = 2 * sector_bytes + 100;
        // Fills each sector with its own number, so the data shows where it came from. Sectors 100
        // to 104 fit in one byte.
        state.respond = [&](const Sent& s, std::uint8_t* out) {
            const std::uint32_t first = orvex::be32(&s.cdb[2]);
            // The sector count is taken from the transfer length, since its place and width in the
            // block differ between the two commands.
            for (std::size_t i = 0; i < s.length / sector_bytes; ++i)
                std::memset(out + i * sector_bytes, static_cast<int>(first + i), sector_bytes);
            return platform::ScsiResult{};
        };
        std::vector<std::uint8_t> out(5 * sector_bytes);
        const std::uint32_t code = raw ? drives.manager->ReadRaw(100, out.data(), 5)
                                       : drives.manager->Read(100, out.data(), 5);
        ASSERT_EQ(code, 0u);
        ASSERT_EQ(state.sent.size(), 3u);
        const std::uint32_t starts[] = {100, 102, 104}, counts[] = {2, 2, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(orvex::be32(&state.sent[i].cdb[2]), starts[i]);
            // The raw block holds its count in three bytes, the plain one in four.
            EXPECT_EQ(raw ? orvex::be24(&state.sent[i].cdb[6]) : orvex::be32(&state.sent[i].cdb[6]), counts[i]);
            EXPECT_EQ(state.sent[i].length, counts[i] * sector_bytes);
        }
        // One byte from inside each sector is enough: a transfer that landed at the wrong offset
        // would leave another sector's number or a zero there.
        for (std::size_t s = 0; s < 5; ++s) EXPECT_EQ(out[s * sector_bytes + 7], 100 + s);
    }
}

// A built caller reaches each method through its slot number. Adding, removing or moving a virtual
// method would send such a caller to the wrong one, so these numbers have to stay as they are.
TEST(CommandBlocks, SlotsKeepTheirPositions) {
    // Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte
    // offset of its slot in the table.
    auto slot = [](auto member) {
        std::uintptr_t raw;
        // Such a pointer is two words, the slot word and an adjustment of the object pointer. The
        // copy below takes the first word alone.
        static_assert(sizeof(member) == 2 * sizeof(raw));
        std::memcpy(&raw, &member, sizeof raw);
        // With 8-byte pointers, GetNumberOfDrives holds 9, and (9 - 1) / 8 gives slot 1.
        return static_cast<int>((raw - 1) / sizeof(void*));
    };
    EXPECT_EQ(slot(&IDiscManager::GetLastError), 0);
    EXPECT_EQ(slot(&IDiscManager::GetNumberOfDrives), 1);
    EXPECT_EQ(slot(&IDiscManager::GetDriveLetter), 2);
    EXPECT_EQ(slot(&IDiscManager::GetDriveIndex), 3);
    EXPECT_EQ(slot(&IDiscManager::GetCurrentDriveLetter), 4);
    EXPECT_EQ(slot(&IDiscManager::SetDriveIndex), 5);
    EXPECT_EQ(slot(&IDiscManager::SetDriveLetter), 6);
    EXPECT_EQ(slot(&IDiscManager::SetEjected), 7);
    EXPECT_EQ(slot(&IDiscManager::SetLocked), 8);
    EXPECT_EQ(slot(&IDiscManager::GetEjected), 9);
    EXPECT_EQ(slot(&IDiscManager::IsOpen), 10);
    EXPECT_EQ(slot(&IDiscManager::SetSpinning), 11);
    EXPECT_EQ(slot(&IDiscManager::ReservedA), 12);
    // The step from 12 to 22 means that slots 13 to 21 must stay filled, though they are not
    // checked by name.
    EXPECT_EQ(slot(&IDiscManager::Read), 22);
    EXPECT_EQ(slot(&IDiscManager::ReadRaw), 23);
    EXPECT_EQ(slot(&IDiscManager::Write), 24);
    EXPECT_EQ(slot(&IDiscManager::GetSectorSize), 25);
    EXPECT_EQ(slot(&IDiscManager::GetFileSector), 26);
    EXPECT_EQ(slot(&IDiscManager::GetMagicNumber), 27);
    EXPECT_EQ(slot(&IDiscManager::GetReady), 28);
    EXPECT_EQ(slot(&IDiscManager::GetMediaEvent), 29);
    EXPECT_EQ(slot(&IDiscManager::ReservedB), 30);
    EXPECT_EQ(slot(&IDiscManager::GetLocked), 31);
    EXPECT_EQ(slot(&IDiscManager::SetParam), 32);
    EXPECT_EQ(slot(&IDiscManager::GetParam), 33);
    EXPECT_EQ(slot(&IDiscManager::Reserved35), 35);
}
